// devserver/profile_events.cpp: the stand-in's answer to "user.profile": the profile and the
// details of the player or of a game friend, in the order the test asks for.
#include "devserver/game_server.h"
#include "devserver/game_server_internal.h"

#include <nlohmann/json.hpp>

namespace vellory::devserver {

using json = nlohmann::ordered_json;

namespace {

// A game friend's number (1 .. kGameFriends) from its user id; 0 for anyone else (the rival too).
int FriendNumber(std::int64_t user_id) {
    const std::int64_t n = user_id - 700000;
    return n >= 1 && n <= kGameFriends ? static_cast<int>(n) : 0;
}

}  // namespace

json DevServer::ProfileReply(std::int64_t user_id, const Player* own) {
    if (own)
        return json{{"event", "user.profile"}, {"userId", user_id}, {"registerDay", "01.12.2026"},
                    {"lastLoginDay", "28.12.2026"}, {"money", own->money}, {"diamonds", own->diamonds},
                    {"wagering", own->wagering}, {"friendsCount", kGameFriends}, {"friendsRating", 3},
                    {"maxWin", 150000}, {"maxWinSlotId", 1}, {"maxBonusWin", 0}, {"maxBonusWinSlotId", 99},
                    {"favoriteSlotId", 1}, {"achievements", json::array({"1", "6"})}, {"battleWins", 4},
                    {"battleLoses", 2}, {"battleRating", 1200}, {"luck", 7}};
    // A friend's: the optional fields left out, so that their fallbacks show.
    const int n = FriendNumber(user_id);
    return json{{"event", "user.profile"}, {"userId", user_id}, {"money", 100000 * n}, {"diamonds", n},
                {"wagering", 2500000}, {"achievements", json::array({"2", "3"})}};
}

json DevServer::DetailsReply(std::int64_t user_id, const Player* own, const std::string& photo_base) {
    if (own) return json{{"event", "user.details"}, {"userId", user_id}, {"firstName", "Guest"}, {"lastName", ""},
                         {"level", std::to_string(own->level)}, {"photo", ""}};
    const int n = FriendNumber(user_id);
    json friends = GameFriends();
    json details{{"event", "user.details"}, {"userId", user_id}, {"birthday", "14.02"}, {"level", std::to_string(1 + n % 9)}};
    if (n > 0) {
        details["firstName"] = friends[n - 1]["firstName"];
        details["lastName"] = friends[n - 1]["lastName"];
    } else if (user_id == kRivalUserId) {
        details["firstName"] = "Rita";   // as the friends list names her
        details["lastName"] = "Test";
    }
    if (!photo_base.empty()) details["photo"] = photo_base + std::to_string(user_id) + ".png";
    return details;
}

void DevServer::AnswerProfile(Player& player, const json& request, Answer& answer) {
    const auto user = request.find("userId");
    if (user == request.end() || !user->is_number_integer()) return answer.Refuse(kErrorBadRequest, "no user id");
    const std::int64_t id = user->get<std::int64_t>();
    const Player* own = id == player.user_id ? &player : nullptr;
    json profile = ProfileReply(id, own), details = DetailsReply(id, own, photo_base_);
    // Two frames, as two separate server events.
    answer.Add(1, profile_details_first_ ? std::move(details) : std::move(profile));
    answer.Break();
    answer.Add(1, profile_details_first_ ? std::move(profile) : std::move(details));
}

}  // namespace vellory::devserver
