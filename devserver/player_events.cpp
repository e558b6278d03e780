// devserver/player_events.cpp: the pushes of the player's windows that the stand-in game server
// sends on a test's request: a completed achievement group with its prize.
#include "devserver/game_server.h"

#include <nlohmann/json.hpp>

namespace vellory::devserver {

using json = nlohmann::ordered_json;

void DevServer::CompleteGroup(int group_id, std::int64_t prize, int prize_type) {
    Push(json::array({json{{"event", "info.achievements"}, {"id", group_id}, {"prize", prize}, {"prizeType", prize_type}}}));
}

}  // namespace vellory::devserver
