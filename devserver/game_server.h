// devserver/game_server.h: the stand-in game server on loopback, with the client's framing
// (platform/native/wire.h). One thread: the owner calls Poll, in tests from the same loop that
// pumps the client, so the server shares the process log without a lock. Requests arrive as
// JSON arrays of request objects; every answer is a JSON array of event objects.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "devserver/slot_data.h"

namespace vellory::devserver {

// Error ids the server answers with (field `errorId` of the "error" event).
inline constexpr int kErrorProtocolVersion = 101;     // login with a version below the minimum
inline constexpr int kErrorNotEnoughMoney = 104;
inline constexpr int kErrorBadRequest = 105;          // unknown slot or bet, missing field, not logged in
inline constexpr int kErrorBonusNotActive = 109;
inline constexpr int kErrorSlotLevelTooHigh = 115;
inline constexpr int kErrorSlotNotEntered = 138;      // a spin or bonus request outside the slot it names

struct DevServerOptions {
    std::string host = "127.0.0.1";   // loopback only; anything else fails Start
    int port = 0;                     // 0: an ephemeral port, see port()
    std::vector<SlotData> slots;      // the slots offered; bet steps come from the first
    std::uint32_t seed = 1;           // reel stops and bonus prizes
    std::int64_t start_money = 1000000;   // a new player's coins, hundredths
    std::int64_t start_diamonds = 50;
    std::int64_t welcome_coins = 500000;  // sent once, in a new player's first "lobby.init"
    int min_protocol_version = 2000013;
    int battle_spins = 3;                 // a battle ends with the player's third spin
    // How a search ends: the rival found, nobody found (no answer), or, for a search aimed at the
    // rival, the rival declining ("battle.cancelinvite").
    enum class BattleSearch { kFound, kNotFound, kRivalDeclines };
    BattleSearch battle_search = BattleSearch::kFound;
    // The result's status (0 won, 1 lost, 2 drawn); none: by the scores.
    std::optional<int> battle_result_status;
    bool scripted_outcomes = false;       // a player's first paid spins stop at the slot's scriptedStops
    // "lobby.init" loginServerUrl: the payment check stand-in; empty: this server's port.
    std::string payment_url;
    // Where players' photos are served ("http://127.0.0.1:<port>/", the photo stand-in); empty:
    // photos are paths the client joins to the login server.
    std::string photo_base;
};

// The opponent the stand-in plays in battles and invitations.
inline constexpr int kRivalUserId = 900001;
// A second player who invites (overlapping invitations).
inline constexpr int kSecondRivalUserId = 900002;

// A battle from the found opponent to its result.
struct BattleState {
    int guid = 0;
    int mode_id = 0;
    int slot_id = 0;
    bool started = false;             // "battle.ready" answered
    int spins = 0;
    std::int64_t your_win = 0;        // hundredths won in the battle
    std::int64_t rival_win = 0;
};

// A level of the server's level ladder (the same for every player).
struct LevelInfo {
    int id = 1;
    std::int64_t wagering = 0;        // wagering total at which it is reached, hundredths
    int max_bet_id = 1;
    std::int64_t bonus_coins = 0;     // paid on reaching it
    std::int64_t bonus_diamonds = 0;
};

// Per slot and player: where the reels stand, what the last spin gave, the free-spins series.
struct SlotState {
    bool visited = false;
    std::vector<int> stops;
    SpinOutcome last;                 // stops of `last` are `stops`
    int bet_id = 0;                   // 0: not played yet
    int lines = 0;
    int free_spins_left = 0;
    int free_spins_played = 0;        // running totals of the current series
    std::int64_t free_spins_payout = 0;
    int free_spins_bet_id = 0;        // the series plays the bet and lines that won it
    int free_spins_lines = 0;
    int paid_spins = 0;               // for the scripted outcomes
};

struct BonusState {
    int slot_id = 0;
    int picks_left = 0;
    std::int64_t total_bet = 0;       // prizes are multiples of it
    std::int64_t won = 0;
    std::vector<std::int64_t> picks;  // prize of each pick so far
    bool entered = false;             // "bonus.init" was answered
};

struct Player {
    std::string network;
    std::string login_id;
    int user_id = 0;
    std::int64_t money = 0;
    std::int64_t diamonds = 0;
    std::int64_t wagering = 0;
    int level = 1;
    std::vector<int> tutorials;       // completed steps, in order
    std::optional<int> current_slot;  // from "slot.init" to "slot.exit"
    std::map<int, SlotState> slots;   // by slot id
    std::optional<BonusState> bonus;
    bool welcomed = false;
    std::optional<BattleState> battle;
    std::vector<std::string> sent_gifts;   // login ids
    std::int64_t turbo_boosters = 0;
    int next_post_id = 1;
    std::vector<int> voted_slots;     // "slots.vote" taken, in order
};

// One request as it arrived.
struct ReceivedRequest {
    int plugin = 0;
    std::string event;                // "" when the object had none
    std::string json;                 // the request object's text
};

class DevServer {
public:
    explicit DevServer(DevServerOptions options);
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // Binds and listens. Errors: "Dev server listens on loopback only, not '%s'",
    // "Dev server can't listen on %s:%d: %s".
    void Start();
    int port() const { return port_; }
    // One turn: waits up to timeout_ms (0: not at all, -1: until something happens) for the
    // sockets, accepts, reads, answers, writes. Never throws for what a peer sends.
    void Poll(int timeout_ms);
    // Closes every link and the listening socket.
    void Stop();

    // Test controls. The first four act once, on the next matching request, and are then used up.
    // The next "slot.spin" of any player stops at these positions (one per reel; held reels too).
    // Errors: "Bad stops: ..." when they do not fit the strips of every slot offered.
    void ForceNextStops(std::vector<int> stops);
    // The next request (other than "user.ping", unless `only_event` names it; or only the
    // next one of `only_event`) is answered with [{"event":"error","errorId":id}] instead.
    void FailNextRequest(int error_id, std::string only_event = "");
    // The next login is answered with this status (1: the server is being updated) and without
    // the lobby set-up.
    void RefuseNextLogin(int status = 1);
    // The next "slot.spin" closes its link without an answer; the spin is not played.
    void DropLinkOnNextSpin();
    // While held, requests are read and recorded but not answered (the client's receive time-out).
    void HoldAnswers(bool hold);
    // While held, nothing is read from the links, so a client's writes back up into its own queue.
    void HoldReading(bool hold);
    // Sends to every open link: one well-formed frame with any payload (malformed events,
    // text that is not JSON, another plugin), or raw bytes (a bad header, a bad CRC).
    void SendFrameToAll(int plugin, const std::string& payload);
    void SendBytesToAll(const std::string& bytes);
    // Closes every client link now (the listening socket stays).
    void DropAllLinks();

    // Events the server sends on its own, to every logged-in link at once.
    void Push(const nlohmann::ordered_json& events);
    // A promotion started ("promo.add"); `happy_time_slot`: a happy time of type 5 for that slot.
    void PushPromotion(int unique_id, int promo_id, double time_left, std::optional<int> happy_time_slot = std::nullopt);
    // A happy-time promotion (id 28) of `type` 1..5 with its "value1", "duration" and "value2".
    void PushHappyTime(int unique_id, int type, double value1, double time_left, int duration = 1,
                       std::optional<double> value2 = std::nullopt);
    // The gift of a happy time (from the system itself, "userId" -1): 0 coins, 1 free spins.
    void GiveSystemGift(int type, const std::string& gift_id);               // "gifts.update"
    void RemovePromotion(int unique_id);                                     // "promo.remove"
    void GivePrize(int type, int place, std::int64_t coins, std::int64_t diamonds);   // "prize.update"
    void CompleteAchievement(int id, int group_id);                          // "achievement.complete"
    void CompleteGroup(int group_id, std::int64_t prize, int prize_type);    // "info.achievements"
    // Every player wagers up to the next level and reaches it: the balance and "user.level".
    void ReachNextLevel();
    void ReachPlace(int place, int top_type);                                // daily "top.notification"
    void SendInvite(int mode_id, int user_id = kRivalUserId);                // the rival (or the second one) invites
    void CancelInvite();                                                     // the rival declines
    void InterruptBattle();                                                  // the rival leaves
    void ReceiveGift();                                                      // "gifts.update"
    // The levels' pushes (player_events.cpp): every player's next paid spin wagers past the next
    // level, which "slot.spin" then brings; or the player reaches the last level: "user.level"
    // names it as its own next level.
    void LevelUpOnNextSpin();
    void ReachTopLevel();
    // The level bonuses of "payments.update" at login as level and percent pairs; {5, 10} unless set.
    void SetLevelBonuses(std::vector<std::pair<int, int>> bonuses) { level_bonuses_ = std::move(bonuses); }
    // Whether "slots.update" lists a slot the player has not voted for as voted already (so the
    // lobby asks no rating); true unless set. A player's "slots.vote" marks that slot either way.
    void SetSlotsVoted(bool voted) { slots_voted_ = voted; }

    // Observation.
    std::size_t link_count() const { return links_.size(); }
    const std::vector<ReceivedRequest>& received() const { return received_; }
    std::vector<std::string> ReceivedEvents() const;   // names only, in order
    void ClearReceived() { received_.clear(); }
    Player* FindPlayer(const std::string& login_id);
    const std::vector<SlotData>& slots() const { return options_.slots; }
    static LevelInfo Level(int id);
    // The "user.achievements" answer for a user: five groups of five, the first complete and the
    // others part way (the player's own further than a friend's, group 2 the one selected).
    static nlohmann::ordered_json AchievementsReply(std::int64_t user_id, bool own_player);

    // "user.profile" (profile_events.cpp): the profile answer and the details answer, the profile
    // first unless `details_first`; a game friend's photo is `photo_base` + "<user id>.png"
    // ("" gives friends no photo).
    void SetProfileDetailsFirst(bool details_first) { profile_details_first_ = details_first; }
    void SetPhotoBase(std::string base) { photo_base_ = std::move(base); }
    // The player's own answers from its record (`own`), anyone else's made up from the user id.
    static nlohmann::ordered_json ProfileReply(std::int64_t user_id, const Player* own);
    static nlohmann::ordered_json DetailsReply(std::int64_t user_id, const Player* own, const std::string& photo_base);

private:
    struct Link;
    void Accept();
    void ReadFrom(Link& link);
    void WriteTo(Link& link);
    void CloseLink(Link& link, const char* why);
    void HandlePayload(Link& link, int plugin, const std::string& payload);
    struct Answer;
    void HandleRequest(Link& link, int plugin, const nlohmann::ordered_json& request);
    void AnswerLogin(Link& link, const nlohmann::ordered_json& request, Answer& answer);
    void AnswerSlotInit(Player& player, const nlohmann::ordered_json& request, Answer& answer);
    void AnswerSpin(Link& link, Player& player, const nlohmann::ordered_json& request, Answer& answer);
    void AnswerBonus(Player& player, const nlohmann::ordered_json& request, Answer& answer);
    // devserver/game_events.cpp: the session extras of a login, the battle and every other request.
    void AddLoginExtras(Player& player, Answer& answer);
    void AnswerBattle(Player& player, const nlohmann::ordered_json& request, Answer& answer);
    void AddBattleSpin(Player& player, std::int64_t payout, Answer& answer);
    // False for a request the stand-in does not know.
    bool AnswerOther(Player& player, const nlohmann::ordered_json& request, Answer& answer);
    // "gifts.take": the gift's free spins on the chosen slot (gift_events.cpp).
    void TakeGift(Player& player, const nlohmann::ordered_json& request, Answer& answer);
    void AnswerProfile(Player& player, const nlohmann::ordered_json& request, Answer& answer);
    void SendDeferred();
    const SlotData* FindSlot(std::optional<std::int64_t> id) const;
    void Send(Link& link, int plugin, const std::string& json_array);

    DevServerOptions options_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::vector<std::unique_ptr<Link>> links_;
    std::map<std::string, Player> players_;   // by network + "/" + login id
    int next_user_id_ = 1001;
    bool profile_details_first_ = false;
    std::string photo_base_;
    std::vector<std::pair<int, int>> level_bonuses_ = {{5, 10}};
    bool slots_voted_ = true;
    int next_link_number_ = 1;
    std::mt19937 rng_;
    std::vector<ReceivedRequest> received_;
    // Events sent at the next Poll to the links of a player (the found opponent of a search).
    std::vector<std::pair<std::string, std::string>> deferred_;   // player key, JSON array

    std::optional<std::vector<int>> forced_stops_;
    struct PendingFailure { int error_id; std::string only_event; };
    std::optional<PendingFailure> pending_failure_;
    std::optional<int> refuse_login_status_;
    bool drop_on_spin_ = false;
    bool hold_answers_ = false;
    bool hold_reading_ = false;
};

}  // namespace vellory::devserver
