// devserver/gift_events.cpp: the stand-in's friends of every player and the gifts between them:
// enough friends for the friends window's lists to scroll, and a free-spins gift taken on the slot
// the player chose. The VK stand-in's friends that do not play yet: online_services.cpp.
#include "devserver/game_server_internal.h"

namespace vellory::devserver {

using json = nlohmann::ordered_json;

namespace {

// First names in no sorted order, some sharing a prefix and a case, so that sorting shows.
const char* const kFirstNames[] = {"Zoe", "adam", "Ben", "Ab", "Abc", "Mila", "Oskar", "ida", "Lena", "Karl"};

}  // namespace

json GameFriends() {
    json friends = json::array();
    for (int i = 1; i <= kGameFriends; ++i) {
        const std::string n = std::to_string(i);
        const char* first = kFirstNames[i % (sizeof kFirstNames / sizeof *kFirstNames)];
        friends.push_back(json{{"userId", 700000 + i}, {"firstName", first}, {"lastName", "Friend" + n}, {"photo", ""},
                               {"money", 100000 * i}, {"level", 1 + i % 9}, {"loginId", GameFriendLoginId(i)},
                               {"achievGroupId", 0}});
    }
    return friends;
}

std::string GameFriendLoginId(int i) { return "friend-" + std::to_string(i); }

void DevServer::TakeGift(Player& player, const json& request, Answer& answer) {
    auto gift = request.find("giftId");
    auto slot = request.find("slotId");
    if (gift == request.end() || !gift->is_string() || gift->get<std::string>().empty()) {
        answer.Refuse(kErrorBadRequest, "gift id missing");
        return;
    }
    // A gift taken without a slot is coins (a collected system gift).
    if (slot == request.end()) {
        player.money += 100000;
        answer.Add(1, BalanceEvent(player));
        return;
    }
    if (!slot->is_number_integer()) {
        answer.Refuse(kErrorBadRequest, "slot id not a number");
        return;
    }
    const int slot_id = slot->get<int>();
    bool known = false;
    for (const auto& s : options_.slots) known = known || s.id == slot_id;
    if (!known) {
        answer.Refuse(kErrorBadRequest, "no such slot");
        return;
    }
    player.slots[slot_id].free_spins_left += kGiftFreeSpins;
    answer.Add(1, json{{"event", "gifts.update"}, {"sentGifts", player.sent_gifts}, {"receivedGifts", json::array()}});
}

}  // namespace vellory::devserver
