// devserver/game_events.cpp: the stand-in's battles (with the rival it plays), the events it
// sends on its own or at a test's request, and the answers to every other request. The sockets
// and the slot machine are in game_server.cpp.
#include <algorithm>

#include "devserver/game_server.h"
#include "devserver/game_server_internal.h"

namespace vellory::devserver {

using json = nlohmann::ordered_json;

namespace {

// Battle modes of every offer: a timed one, a race and a high-stake timed one.
struct Mode {
    // In kModes only the race has a time of 0, and only it carries a win_type of 1 and a
    // win_money.
    int id, time, bet_id;
    std::int64_t coins_fee;
    int level, win_type;
    std::int64_t win_money;
};
// AddLoginExtras offers these modes, AnswerBattle falls back on the first one, and AddBattleSpin
// works out the prize from coins_fee. The race's win_money of 100000 equals twice its fee of
// 50000, which is what a win pays, so change the two together.
constexpr Mode kModes[] = {{1, 120, 1, 10000, 1, 0, 0}, {2, 0, 2, 50000, 1, 1, 100000}, {3, 180, 3, 100000, 3, 0, 0}};

// Null for an unknown id. The result points into the constant table, so it stays valid for the
// whole run.
const Mode* FindMode(std::int64_t id) {
    for (const Mode& m : kModes)
        if (m.id == id) return &m;
    return nullptr;
}

// Only the second rival's id selects the second set of data. Every other id gets the first
// rival's, with the given id still sent as userId.
json Rival(const std::string& photo_base, int user_id = kRivalUserId) {
    const bool second = user_id == kSecondRivalUserId;
    const std::string photo = std::string("avatars/") + (second ? "sam" : "rita") + ".png";
    // The base is joined without a separator, so it must end with its own slash. An empty base
    // leaves the relative path.
    return json{{"userId", user_id}, {"firstName", second ? "Sam" : "Rita"}, {"lastName", second ? "Spin" : "Reel"},
                {"photo", photo_base.empty() ? photo : photo_base + photo}, {"level", second ? 7 : 4},
                {"wins", second ? 30 : 12}, {"loses", second ? 2 : 9}};
}

// The texts are copied into the JSON, so the pointers need to live only for the call.
json PersonJson(int user_id, const char* first, int level, std::int64_t money, const char* login_id, int group) {
    return json{{"userId", user_id}, {"firstName", first}, {"lastName", "Test"}, {"photo", ""}, {"money", money},
                {"level", level}, {"loginId", login_id}, {"achievGroupId", group}};
}

// Reads a number leniently: a fraction is cut towards zero (2.9 gives 2), while a missing key, a
// string, a boolean or null gives nullopt. Callers choose their default with value_or, so a value
// of the wrong type acts like an absent one.
std::optional<std::int64_t> Int(const json& request, const char* key) {
    auto it = request.find(key);
    if (it == request.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number()) return static_cast<std::int64_t>(it->get<double>());
    return std::nullopt;
}

json Ping() { return json{{"event", "user.ping"}}; }

}  // namespace

// Adds the state a client gets at login besides the player's own. The battle offer names the first
// configured slot, so options_.slots must not be empty.
void DevServer::AddLoginExtras(Player& p, Answer& answer) {
    json modes = json::array();
    for (const Mode& m : kModes)
        modes.push_back(json{{"id", m.id}, {"time", m.time}, {"betId", m.bet_id}, {"coinsFee", m.coins_fee},
                             {"level", m.level}, {"winType", m.win_type}, {"winMoney", m.win_money}});
    answer.Add(1, json{{"event", "battle.init"}, {"timeout", 30},
                       {"battles", json::array({json{{"slotId", options_.slots.front().id}, {"modes", modes}}})}});
    json people = json::array({PersonJson(p.user_id, "You", p.level, p.money, p.login_id.c_str(), 0),
                               PersonJson(kRivalUserId, "Rita", 4, 2500000, "rival-1", 2)});
    // A copy, because the daily top below sends the same two people without the game friends.
    json friends = people;
    for (auto& f : GameFriends()) friends.push_back(std::move(f));
    answer.Add(1, json{{"event", "friends.update"}, {"friends", friends}});
    answer.Add(1, json{{"event", "top.daily"}, {"players", people}});
    // Sent gifts come from the player's record, so those added by gifts.sent are listed again at a
    // later login. The received list starts empty; ReceiveGift and GiveSystemGift push theirs
    // separately.
    answer.Add(1, json{{"event", "gifts.update"}, {"sentGifts", p.sent_gifts}, {"receivedGifts", json::array()}});
    answer.Add(1, json{{"event", "grant.update"}, {"time", 3600}, {"level", 1}});
    answer.Add(1, json{{"event", "prize.update"}, {"prizes", json::array()}});
}

void DevServer::AnswerBattle(Player& player, const json& request, Answer& answer) {
    const std::string& event = answer.event;
    if (event == "battle.search") {
        // No answer to the request itself: the found opponent comes on its own, a moment later.
        const Mode* mode = FindMode(Int(request, "modeId").value_or(1));
        // A missing modeId becomes 1 and an unknown one becomes the first mode, so the stored
        // mode_id is one that FindMode knows when the prize is worked out.
        if (!mode) mode = &kModes[0];
        BattleState battle;
        // The client's guid is kept and sent back in the found event.
        battle.guid = static_cast<int>(Int(request, "guid").value_or(0));
        battle.mode_id = mode->id;
        battle.slot_id = static_cast<int>(Int(request, "slotId").value_or(options_.slots.front().id));
        const auto outcome = options_.battle_search;
        // A request with a userId is aimed at one opponent. Under kRivalDeclines only such a
        // request is declined; an open search still finds the rival.
        const bool aimed = Int(request, "userId").has_value();
        // Nothing is queued and nothing is said to the client. The player's battle is left as it
        // was, since it is replaced only further down.
        if (outcome == DevServerOptions::BattleSearch::kNotFound) return;
        if (outcome == DevServerOptions::BattleSearch::kRivalDeclines && aimed) {
            json declined{{"event", "battle.cancelinvite"}, {"userId", kRivalUserId}};
            // A deferred entry is the player's key, network and login id joined by a slash, with
            // an array of events already written out as text.
            deferred_.emplace_back(player.network + "/" + player.login_id, json::array({declined}).dump());
            return;
        }
        // The battle is stored before the found event is delivered, so it is in place when the
        // client's next requests arrive.
        player.battle = battle;
        json you{{"userId", player.user_id}, {"firstName", "You"}, {"level", player.level}};
        json found{{"event", "battle.search"}, {"guid", battle.guid}, {"status", 1}, {"modeId", mode->id},
                   {"slotId", battle.slot_id}, {"you", you}, {"opponent", Rival(options_.photo_base)}};
        deferred_.emplace_back(player.network + "/" + player.login_id, json::array({found}).dump());
    } else if (event == "battle.interrupt") {
        // No result is sent and no coins are moved, unlike a battle that AddBattleSpin ends.
        player.battle.reset();   // unanswered; the ping before it carried the traffic
    } else if (event == "battle.loading") {
        answer.Add(1, json{{"event", "battle.loading"}, {"progress", 100}});   // the rival is ready at once
    } else if (event == "battle.ready") {
        // The start is answered even when no battle is stored; only the flag needs one.
        if (player.battle) player.battle->started = true;
        answer.Add(1, json{{"event", "battle.start"}});
    } else if (event == "battle.cancelinvite") {
        answer.Add(1, Ping());
    } else {
        answer.Refuse(kErrorBadRequest, "unknown battle request");
    }
}

// Counts one spin of a running battle and settles the battle after the last. The player must have
// a battle, as it is dereferenced unchecked. The payout is only added to the battle's total here;
// the player's money changes only by the prize.
void DevServer::AddBattleSpin(Player& player, std::int64_t payout, Answer& answer) {
    BattleState& battle = *player.battle;
    ++battle.spins;
    battle.your_win += payout;
    // The remainder is 0 to 4, so the rival wins 0 to 4000 coins in steps of 1000.
    battle.rival_win += static_cast<std::int64_t>(rng_() % 5) * 1000;   // the rival's spin
    // Both sums are totals of the battle so far, not the win of this spin.
    answer.Add(1, json{{"event", "battle.info"},
                       {"users", json::array({json{{"userId", player.user_id}, {"money", battle.your_win}},
                                              json{{"userId", kRivalUserId}, {"money", battle.rival_win}}})}});
    // The count already includes this spin: with battle_spins at 3, the first two spins return
    // here and the third goes on to the result.
    if (battle.spins < options_.battle_spins) return;
    const Mode* mode = FindMode(battle.mode_id);
    // 0 won, 1 lost, 2 drawn: a draw gives the fee back.
    const int status = options_.battle_result_status.value_or(
        battle.your_win > battle.rival_win ? 0 : battle.your_win < battle.rival_win ? 1 : 2);
    const std::int64_t fee = mode ? mode->coins_fee : 0;
    // For a fee of 10000 a win pays 20000, a loss 0 and a draw 10000. The prize follows the
    // status, so a forced battle_result_status decides it whatever the totals say.
    const std::int64_t prize = status == 0 ? fee * 2 : status == 1 ? 0 : fee;
    player.money += prize;
    answer.Add(1, json{{"event", "battle.result"}, {"status", status}, {"money", prize},
                       {"rating", status == 0 ? 10 : status == 1 ? -5 : 0}, {"interrupted", false}});
    // Built after the prize is added, so the client sees the new balance.
    answer.Add(1, BalanceEvent(player));
    // Has to stay last: battle refers to the object inside player.battle, which this destroys.
    player.battle.reset();
}

// Returns true when the event is known, even if the request was refused. False leaves the answer
// untouched, so the caller can deal with the event itself.
bool DevServer::AnswerOther(Player& player, const json& request, Answer& answer) {
    const std::string& event = answer.event;
    if (event == "powerup.buy") {
        // A negative count becomes 0, which keeps the price from turning negative and adding
        // diamonds. A missing count buys one.
        const std::int64_t count = std::max<std::int64_t>(Int(request, "count").value_or(1), 0);
        const std::int64_t price = 5 * count;   // the one booster of "powerup.store"
        // Checked before anything changes, so a refused purchase leaves diamonds and boosters as
        // they were. With 12 diamonds, a count of 2 costs 10 and passes, while 3 costs 15 and is
        // refused.
        if (Int(request, "id").value_or(0) != 1 || player.diamonds < price) {
            answer.Refuse(kErrorNotEnoughMoney, "unknown booster or not enough diamonds");
            return true;
        }
        player.diamonds -= price;
        player.turbo_boosters += count;
        // The count sent is everything the player now owns, not just the number bought.
        answer.Add(1, json{{"event", "powerup.update"},
                           {"powerups", json::array({json{{"id", 1}, {"count", player.turbo_boosters},
                                                          {"enable", player.turbo_boosters > 0}, {"spinsLeft", 0}}})}});
        answer.Add(1, BalanceEvent(player));
    } else if (event == "payment.check") {
        // Every check credits the coins anew; nothing here remembers an earlier one.
        player.money += 1000000;
        answer.Add(1, json{{"event", "payment.check"}});
        answer.Add(1, BalanceEvent(player));
    } else if (event == "share.post") {
        // The type is sent back as its JSON text inside a string: the number 3 becomes "3", and a
        // string keeps its quotes as part of the text. Without a type the string is empty.
        json type = request.contains("type") ? json(request["type"].dump()) : json("");
        answer.Add(1, json{{"event", "share.post"}, {"id", "post-" + std::to_string(player.next_post_id++)}, {"type", type}});
    } else if (event == "gifts.sent") {
        // Entries that are not strings are skipped, and an id sent twice is kept twice. A missing
        // list adds nothing, and the reply still carries the whole list so far.
        if (auto it = request.find("friendsId"); it != request.end() && it->is_array())
            for (const auto& id : *it)
                if (id.is_string()) player.sent_gifts.push_back(id.get<std::string>());
        answer.Add(1, json{{"event", "gifts.sent"}, {"sentGifts", player.sent_gifts}});
    } else if (event == "gifts.take") {
        TakeGift(player, request, answer);
    } else if (event == "bonus.collect" || event == "prize.collect") {
        player.money += 100000;
        answer.Add(1, BalanceEvent(player));
    } else if (event == "user.achievements") {
        // Without a userId the player asks about themselves. The player record is passed to
        // DetailsReply only in that case; for another user it gets null.
        const std::int64_t user = Int(request, "userId").value_or(player.user_id);
        answer.Add(1, AchievementsReply(user, user == player.user_id));
        answer.Add(1, DetailsReply(user, user == player.user_id ? &player : nullptr, photo_base_));
    } else if (event == "user.profile") {
        AnswerProfile(player, request, answer);
    } else if (event == "user.details") {
        answer.Add(1, json{{"event", event}, {"userId", Int(request, "userId").value_or(player.user_id)}, {"level", player.level}});
    } else if (event == "double.init" || event == "double.try" || event == "double.exit") {
        // The three requests share one reply, with slot 0 when the player has no current slot.
        answer.Add(1, json{{"event", event}, {"slotId", player.current_slot.value_or(0)}, {"money", 0}});
    } else if (event == "migration.complete") {
        answer.Add(1, json{{"event", "migration.complete"}});
    } else if (event == "debug.freeSpin") {
        // Without a current slot there is nothing to give the spins to, and the request gets just
        // the ping.
        if (player.current_slot) {
            SlotState& state = player.slots[*player.current_slot];
            // Limited to 0 to 1000: -5 gives 0 and 5000 gives 1000. A missing count is 0, which
            // ends a running series.
            const int count = static_cast<int>(std::clamp<std::int64_t>(Int(request, "freeSpinsCount").value_or(0), 0, 1000));
            // Only a new series sets its bet, lines and totals. While one is running, these stay
            // and just the number of spins left changes.
            if (state.free_spins_left == 0 && count > 0) {
                // A series given by hand plays the last paid bet and lines, or the first bet on every line.
                const SlotData* slot = FindSlot(*player.current_slot);
                state.free_spins_played = 0;
                state.free_spins_payout = 0;
                // A bet id of 0 counts as no paid bet yet. The slot's first bet then stands in, or
                // 0 when the slot is unknown or has no bets.
                state.free_spins_bet_id = state.bet_id ? state.bet_id : (slot && !slot->bets.empty() ? slot->bets.front().id : 0);
                state.free_spins_lines = state.lines ? state.lines : (slot ? slot->lines : 0);
            }
            // Replaces the number left and does not add to it: 3 left and a request for 10 gives
            // 10.
            state.free_spins_left = count;
        }
        answer.Add(1, Ping());
    } else if (event == "slots.vote") {
        if (const auto slot = Int(request, "slotId")) player.voted_slots.push_back(static_cast<int>(*slot));
        answer.Add(1, Ping());
    } else if (event == "achievement.select" || event == "promo.check" || event == "user.invite") {
        // Nothing the client reads comes back; the ping keeps the link's traffic going.
        answer.Add(1, Ping());
    } else {
        return false;
    }
    return true;
}

// The unique_id is what RemovePromotion takes to withdraw this promotion, so it should differ
// between promotions shown together. The additional block is sent only when a slot is given.
void DevServer::PushPromotion(int unique_id, int promo_id, double time_left, std::optional<int> happy_time_slot) {
    json promo{{"id", unique_id}, {"promoId", promo_id}, {"type", 1}, {"time", time_left}};
    if (happy_time_slot) promo["additional"] = json{{"type", 5}, {"value1", *happy_time_slot}, {"value2", 0}, {"duration", 2}};
    Push(json::array({json{{"event", "promo.add"}, {"promoActions", json::array({promo})}}}));
}

void DevServer::PushHappyTime(int unique_id, int type, double value1, double time_left, int duration,
                              std::optional<double> value2) {
    json additional{{"type", type}, {"value1", value1}, {"duration", duration}};
    // Without a value2 the key is left out altogether, not sent as 0, so both forms of the message
    // can be produced.
    if (value2) additional["value2"] = *value2;
    json promo{{"id", unique_id}, {"promoId", 28}, {"type", 1}, {"time", time_left}, {"additional", additional}};
    Push(json::array({json{{"event", "promo.add"}, {"promoActions", json::array({promo})}}}));
}

// A userId of -1 stands where ReceiveGift puts the rival's id, so this gift names no player as its
// sender.
void DevServer::GiveSystemGift(int type, const std::string& gift_id) {
    Push(json::array({json{{"event", "gifts.update"},
                           {"receivedGifts", json::array({json{{"userId", -1}, {"type", type}, {"giftId", gift_id}}})}}}));
}

void DevServer::RemovePromotion(int unique_id) {
    Push(json::array({json{{"event", "promo.remove"}, {"ids", json::array({unique_id})}}}));
}

// The id is made from place and type: place 2 with type 1 gives 21. It stays unique only while
// type is 0 to 9, since place 1 with type 11 would give 21 too.
void DevServer::GivePrize(int type, int place, std::int64_t coins, std::int64_t diamonds) {
    Push(json::array({json{{"event", "prize.update"},
                           {"prizes", json::array({json{{"id", place * 10 + type}, {"type", type}, {"place", place},
                                                        {"coins", coins}, {"diamonds", diamonds}}})}}}));
}

void DevServer::CompleteAchievement(int id, int group_id) {
    Push(json::array({json{{"event", "achievement.complete"}, {"id", id}, {"groupId", group_id}, {"current", 1}, {"prizeType", 0}}}));
}

void DevServer::ReachPlace(int place, int top_type) {
    Push(json::array({json{{"event", "top.notification"}, {"place", place}, {"topType", top_type}, {"topStage", 2}}}));
}

// Only announces the invitation. No battle is stored until a client sends battle.search, which
// AnswerBattle handles.
void DevServer::SendInvite(int mode_id, int user_id) {
    json opponent = Rival(options_.photo_base, user_id);
    // Added here and not in Rival, so the opponent of a found battle comes without a rating.
    opponent["rating"] = 1500;
    Push(json::array({json{{"event", "battle.invite"}, {"modeId", mode_id}, {"opponent", opponent}}}));
}

// The same event that AnswerBattle queues when the rival declines an aimed search.
void DevServer::CancelInvite() { Push(json::array({json{{"event", "battle.cancelinvite"}, {"userId", kRivalUserId}}})); }

void DevServer::InterruptBattle() {
    // Drops the battle of every known player before the event goes out. No result is worked out,
    // so no prize or fee is paid.
    for (auto& [key, player] : players_) player.battle.reset();
    Push(json::array({json{{"event", "battle.interrupt"}}}));
}

void DevServer::ReceiveGift() {
    Push(json::array({json{{"event", "gifts.update"},
                           {"receivedGifts", json::array({json{{"userId", kRivalUserId}, {"type", 1}, {"giftId", "gift-1"}}})}}}));
}

}  // namespace vellory::devserver
