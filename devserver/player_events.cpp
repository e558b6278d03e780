// devserver/player_events.cpp: the pushes of the player's windows that the stand-in game server
// sends on a test's request (a completed achievement group with its prize), and its answer to
// "user.achievements".
#include "devserver/game_server.h"
#include "devserver/game_server_internal.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace vellory::devserver {

using json = nlohmann::ordered_json;

void DevServer::CompleteGroup(int group_id, std::int64_t prize, int prize_type) {
    Push(json::array({json{{"event", "info.achievements"}, {"id", group_id}, {"prize", prize}, {"prizeType", prize_type}}}));
}

void DevServer::ReachNextLevel() {
    for (auto& [key, p] : players_) {
        p.wagering = std::max(p.wagering, Level(p.level + 1).wagering);
        ++p.level;
        p.money += Level(p.level).bonus_coins;
        p.diamonds += Level(p.level).bonus_diamonds;
        Push(json::array({BalanceEvent(p), LevelEvent(p.level)}));
    }
}

void DevServer::LevelUpOnNextSpin() {
    for (auto& [key, p] : players_) p.wagering = std::max(p.wagering, Level(p.level + 1).wagering - 1);
}

void DevServer::ReachTopLevel() {
    for (auto& [key, p] : players_) {
        p.wagering = std::max(p.wagering, Level(p.level + 1).wagering);
        ++p.level;
        json level = LevelEvent(p.level);
        // The last level names itself as the next one: no record of a level past it.
        level["levels"]["nextLevel"] = level["levels"]["currentLevel"];
        Push(json::array({BalanceEvent(p), std::move(level)}));
    }
}

json DevServer::AchievementsReply(std::int64_t user_id, bool own_player) {
    json groups = json::array();
    for (int g = 1; g <= 5; ++g) {
        // Group 1 done; then fewer done the later the group, a friend one fewer than the player.
        const int done = g == 1 ? 5 : std::max(0, 5 - g - (own_player ? 0 : 1));
        json achievements = json::array();
        for (int k = 1; k <= 5; ++k) {
            const int total = 10 * k;
            achievements.push_back(json{{"id", (g - 1) * 5 + k}, {"type", 0}, {"current", k <= done ? total : k}, {"total", total}});
        }
        groups.push_back(json{{"id", g}, {"prize", g == 5 ? 10 : 100000 * g}, {"selected", own_player && g == 1},
                              {"achievements", std::move(achievements)}});
    }
    return json{{"event", "user.achievements"}, {"userId", user_id}, {"groups", std::move(groups)}};
}

}  // namespace vellory::devserver
