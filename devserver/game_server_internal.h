// devserver/game_server_internal.h: what the stand-in's two source files share (game_server.cpp,
// game_events.cpp): the answer being built to one request and the balance event.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "devserver/game_server.h"
#include "platform/log.h"

namespace vellory::devserver {

struct DevServer::Answer {
    struct Frame {
        int plugin;
        nlohmann::ordered_json events;
    };
    std::string event;   // the request's
    int plugin = 1;      // the request's; refusals go back on it
    std::vector<Frame> frames;

    void Add(int frame_plugin, nlohmann::ordered_json e) {
        if (frames.empty() || frames.back().plugin != frame_plugin) frames.push_back({frame_plugin, nlohmann::ordered_json::array()});
        frames.back().events.push_back(std::move(e));
    }
    // The events added next go in a frame of their own.
    void Break() { frames.push_back({1, nlohmann::ordered_json::array()}); }
    void Refuse(int error_id, const char* why) {
        Log("Dev server: refusing '", event, "' with failure ", error_id, " (", why, ")");
        Add(plugin == 0 ? 0 : 1, nlohmann::ordered_json{{"event", "error"}, {"errorId", error_id}});
    }
};


// The game friends every player has at login (gift_events.cpp), besides the player and the rival.
inline constexpr int kGameFriends = 45;
inline constexpr int kGiftFreeSpins = 10;
nlohmann::ordered_json GameFriends();
std::string GameFriendLoginId(int i);   // 1 to kGameFriends

// The player's balances as "user.update".
nlohmann::ordered_json BalanceEvent(const Player& p);
// "user.level" with the level and the next one.
nlohmann::ordered_json LevelEvent(int level);

}  // namespace vellory::devserver
