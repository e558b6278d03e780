// online/session_data.h: what the client knows of the logged-in player and the server's offers
// during one connection: the records, the session fields, and the global getters. The parsers
// (events_lobby.cpp, events_slot.cpp and the later event files), the error handling and a few
// pre-send hooks write it; everyone else reads it. Other half: online/session_data.cpp.
//
// Records are plain structs kept in shared_ptr, so an entry has one address for its whole life:
// Lua sees each entry as one userdata (a mark a reader sets, such as a slot's `voted`, is seen by
// every later reader of the same entry) until the list is replaced by the next event of its kind
// or by Clear(). A record is neither copied nor moved; make one with SessionData::Make<T>().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/node.h"
#include "script/handle.h"
#include "script/value.h"

namespace vellory {
class ScriptEnvironments;
}
namespace vellory::script {
class Binder;
class Engine;
}  // namespace vellory::script

namespace vellory::online {

struct Online;

// Bits of the `feature` number of "slots.update" and keys of SlotEntry::features.
inline constexpr int SLOT_FEATURE_DOUBLE_GAME = 1;
inline constexpr int SLOT_FEATURE_DOUBLE_WILD = 2;
inline constexpr int SLOT_FEATURE_TRIPLE_WILD = 4;
inline constexpr int SLOT_FEATURE_BONUS_ANYWHERE = 8;
inline constexpr int SLOT_FEATURE_EXPANDED_WILD = 16;
inline constexpr int SLOT_FEATURE_FREE_SPINS_SELECT = 32;
inline constexpr int SLOT_FEATURE_BONUS_SPINS = 64;
inline constexpr int SLOT_FEATURES[] = {1, 2, 4, 8, 16, 32, 64};

inline constexpr std::size_t MAX_FRIENDS_COUNT = 400;

// Makes a record visible to Lua for as long as it lives. Not copyable, not movable: the record
// that holds it stays where it was made.
class LuaToken {
public:
    LuaToken() = default;
    LuaToken(const LuaToken&) = delete;
    LuaToken& operator=(const LuaToken&) = delete;
    template <typename T>
    void Expose(script::Engine& engine, T& record, std::string name) {
        token_ = std::make_shared<script::Exposed<T>>(engine, record, std::move(name));
    }

private:
    std::shared_ptr<void> token_;
};

// ---- records (fields in the documented order) ----------------------------------------------------

// A pair of coins (hundredths) and diamonds; a value, not an entry (Lua reads it as a table).
struct BonusValue {
    std::int64_t coins = 0;
    std::int64_t diamonds = 0;
};

struct UserLevel {
    std::int64_t id = 0;
    std::int64_t wagering = 0;     // hundredths
    std::int64_t max_bet_id = 0;
    BonusValue bonus, mega_bonus, super_bonus;
    LuaToken lua;
};

struct Bet {
    std::int64_t id = 0;
    std::int64_t money = 0;        // hundredths
    LuaToken lua;
};

struct Person {
    std::string first_name, last_name, photo;
    std::int64_t money = 0;
    std::int64_t level = 0;
    std::int64_t user_id = 0;
    std::string login_id;
    std::int64_t achiev_group_id = 0;
    LuaToken lua;
};

struct BattleMode {
    std::int64_t id = 0;
    double time = 0;
    std::int64_t bet_id = 0;
    std::int64_t coins_fee = 0;
    std::int64_t level = 0;
    std::int64_t win_type = 0;
    std::int64_t win_money = 0;
    LuaToken lua;
};

struct Battle {
    std::int64_t slot_id = 0;
    platform::NodePtr data_node;
    std::vector<std::shared_ptr<BattleMode>> modes;   // exactly three
    LuaToken lua;
};

struct SlotEntry {
    std::int64_t id = 0;
    std::string path, game_name;
    std::int64_t level = 0;
    std::int64_t lines = 0;
    bool voted = true;             // readers set it once the player rated the slot
    std::set<int> features;        // SLOT_FEATURE_* bits set
    platform::NodePtr data_node;
    LuaToken lua;
};

struct LobbyBonus {
    std::int64_t type = 0;
    std::int64_t coins = 0;
    std::int64_t diamonds = 0;
    bool expired = false;
    LuaToken lua;
};

struct Payment {
    std::int64_t money = 0, bonus = 0, total_money = 0, total_bonus_money = 0;
    std::string product_id;
    double network_money = 0;
    platform::NodePtr data_node;
    LuaToken lua;
};

struct PaymentsLevelBonus {
    std::int64_t level_from = 0;
    std::int64_t bonus = 0;
    LuaToken lua;
};

struct PowerupsStoreItem {
    std::int64_t id = 0, type = 0, price = 0, value = 0;
    double duration = 0;
    LuaToken lua;
};

struct Powerup {
    std::int64_t id = 0, count = 0;
    bool enable = false;
    std::int64_t spins_left = 0;
    LuaToken lua;
};

struct Prize {
    std::int64_t id = 0, type = 0, place = 0, coins = 0, diamonds = 0;
    bool shown = false;            // readers' marks
    bool shown_in_battle = false;
    LuaToken lua;
};

struct PromoAction {
    std::int64_t unique_id = 0;
    std::int64_t id = 0;           // 26 open doors, 28 happy time
    std::int64_t type = 0;         // 6 first-buy bonus
    double time_left = 0;          // as received; negative: no end
    double time_end = 0;           // main-timer time
    platform::NodePtr additional;  // the event's `additional` field node (its child is the object), or none
    platform::NodePtr data_node;
    double priority = 0;
    LuaToken lua;
};

struct MigrationDetails {
    std::int64_t money = 0, level = 0, diamonds = 0;
    bool merged = false;
    bool success = false;
    LuaToken lua;
};

struct WheelData {
    std::vector<double> coins;
    LuaToken lua;
};

template <typename T>
using RecordList = std::vector<std::shared_ptr<T>>;

// ---- the session fields ------------------------------------------------------------------------

// Every field with the value Clear() gives it. Writers are the parsers, the server-error handling
// and the pre-send hooks of the connection module; nothing else writes.
struct Session {
    std::int64_t user_id = 0;
    std::optional<bool> is_depositor;
    std::optional<bool> is_platform_depositor;
    std::int64_t user_money = -1;
    std::int64_t user_diamonds = -1;
    std::int64_t user_wagering = -1;
    std::map<std::int64_t, std::shared_ptr<UserLevel>> user_levels;
    std::shared_ptr<UserLevel> user_level;
    RecordList<Bet> bets;
    double grant_period = 0;
    std::int64_t grant_level = 0;
    std::optional<double> grant_time;
    std::optional<double> install_bonus;
    std::optional<BonusValue> welcome_bonus;
    RecordList<LobbyBonus> lobby_bonuses;
    // Texts from events, numbers added when "tutorial.complete" is sent: compare as numbers.
    std::vector<script::Value> tutorials;
    std::optional<std::string> login_server;
    std::shared_ptr<MigrationDetails> migration_details;   // never null once Clear() ran
    RecordList<SlotEntry> slots;
    std::optional<std::int64_t> current_slot_id;
    std::optional<bool> waiting_for_slot_init_response;
    std::set<std::string> ignored_errors;
    RecordList<Battle> battles;
    double battles_timeout = 0;
    RecordList<Person> friends;
    RecordList<Person> top_daily_players;
    std::vector<std::string> sent_gifts;
    RecordList<Payment> payments;
    platform::NodePtr payments_data_node;
    RecordList<PaymentsLevelBonus> payments_level_bonuses;
    RecordList<Payment> payments_diamonds;
    platform::NodePtr payments_diamonds_data_node;
    RecordList<PowerupsStoreItem> powerups_store;
    RecordList<Powerup> powerups;
    RecordList<Prize> prizes;
    RecordList<PromoAction> promo_actions;   // ascending priority
    std::shared_ptr<WheelData> wheel_data;
    std::optional<bool> ignore_next_balance_update;
};

// Seams to the neighbours of the parsers, set by whoever builds them; each may stay empty.
struct SessionHooks {
    // The login outcome (status of "user.authenticate"), called after its session fields are read.
    std::function<void(const platform::Node& event)> on_authenticated;
    // The store manager's OnPaymentUrlUpdated, with the "lobby.init" `loginServerUrl` or none.
    std::function<void(const std::optional<std::string>& url)> on_payment_url_updated;
    // The promotion-ended flags of the pre-send hooks. Empty: read from online.connection.
    std::function<std::optional<int>()> needs_show_promo_ended_action;
    std::function<std::optional<int>()> needs_show_open_doors_promo_ended_action;
    // Switches to the screen "lobby" (the close handler of the happy-time-ended window). Empty:
    // the shell's SetCurrentScreen("lobby").
    std::function<void()> open_lobby;
};

class SessionData {
public:
    // Sets `online.session = this`. Lua exposure uses the application's engine.
    explicit SessionData(Online& online);
    SessionData(const SessionData&) = delete;
    SessionData& operator=(const SessionData&) = delete;
    virtual ~SessionData();

    // The fields, for the module's writers.
    Session& fields() { return session_; }
    const Session& fields() const { return session_; }
    // Seams to the neighbours; public so the assembly and tests set them.
    SessionHooks hooks;

    // A new record, visible to Lua while it lives; `name` appears in "is gone" messages.
    template <typename T>
    std::shared_ptr<T> Make(std::string name = {}) {
        auto record = std::make_shared<T>();
        if (engine_) record->lua.Expose(*engine_, *record, std::move(name));
        return record;
    }

    // ClearVornConnectionData: waiting_for_slot_init_response absent, ignored_errors empty, every
    // field as after a reset, and the application data BATTLE_INIT_DATA,
    // NEEDS_SHOW_NO_MONEY_WINDOW_ON_LOBBY_RETURN, PENDING_ACHIEVEMENTS_COMPLETE_EVENTS and
    // LOBBY_SHOW_FREE_SPINS_TAKE_GIFT_ID set to nothing. Entries Lua kept read as gone afterwards.
    virtual void Clear();
    // False until the first Clear(): the Lua getters then answer nil, as every field is absent.
    bool ever_cleared() const { return ever_cleared_; }

    // ---- getters (the global ones of the same names) ----
    std::int64_t GetUserId() const { return session_.user_id; }
    std::int64_t GetUserMoney() const { return session_.user_money; }
    std::int64_t GetUserDiamonds() const { return session_.user_diamonds; }
    std::int64_t GetUserWagering() const { return session_.user_wagering; }
    UserLevel* GetUserLevel() const { return session_.user_level.get(); }
    // The stored level whose id follows the current one; nullptr without a current level or when
    // that level is unknown.
    UserLevel* GetNextUserLevel() const;
    std::optional<bool> IsDepositor() const { return session_.is_depositor; }
    std::optional<bool> IsPlatformDepositor() const { return session_.is_platform_depositor; }
    const RecordList<Bet>& GetBets() const { return session_.bets; }
    double GetGrantPeriod() const { return session_.grant_period; }
    std::int64_t GetGrantLevel() const { return session_.grant_level; }
    std::optional<double> GetGrantTime() const { return session_.grant_time; }
    std::optional<double> GetInstallBonus() const { return session_.install_bonus; }
    void SetInstallBonus(std::optional<double> value) { session_.install_bonus = value; }
    const std::optional<BonusValue>& GetWelcomeBonus() const { return session_.welcome_bonus; }
    void SetWelcomeBonus() { session_.welcome_bonus.reset(); }
    const RecordList<LobbyBonus>& GetLobbyBonuses() const { return session_.lobby_bonuses; }
    MigrationDetails* GetMigrationDetails() const { return session_.migration_details.get(); }
    const std::vector<script::Value>& GetTutorials() const { return session_.tutorials; }
    const RecordList<SlotEntry>& GetSlots() const { return session_.slots; }
    const RecordList<Battle>& GetBattles() const { return session_.battles; }
    double GetBattlesTimeout() const { return session_.battles_timeout; }
    const RecordList<Person>& GetFriends() const { return session_.friends; }
    const std::vector<std::string>& GetSentGifts() const { return session_.sent_gifts; }
    const RecordList<Person>& GetTopDailyPlayers() const { return session_.top_daily_players; }
    const RecordList<Payment>& GetPayments() const { return session_.payments; }
    const platform::NodePtr& GetPaymentsDataNode() const { return session_.payments_data_node; }
    const RecordList<Payment>& GetPaymentsDiamonds() const { return session_.payments_diamonds; }
    const platform::NodePtr& GetPaymentsDiamondsDataNode() const { return session_.payments_diamonds_data_node; }
    const RecordList<PaymentsLevelBonus>& GetPaymentsLevelBonuses() const { return session_.payments_level_bonuses; }
    const RecordList<PowerupsStoreItem>& GetPowerupsStore() const { return session_.powerups_store; }
    const RecordList<Powerup>& GetPowerups() const { return session_.powerups; }
    const RecordList<Prize>& GetPrizes() const { return session_.prizes; }
    const RecordList<PromoAction>& GetPromoActions() const { return session_.promo_actions; }
    // A new list: the happy-time promotions (id 28, additional type 1..5) by time_left ascending.
    RecordList<PromoAction> GetHappyTimePromoActions() const;
    // The additional `value` of the first type-6 promotion in list order (100 when it has none);
    // 100 without such a promotion.
    double GetFirstBuyBonus() const;
    WheelData* GetWheelData() const { return session_.wheel_data.get(); }

    // A number field of a promotion's additional object; `fallback` when the promotion has no
    // additional data or the field is missing or no number.
    static double AdditionalNumber(const PromoAction& action, const char* field, double fallback);
    // The same field as a whole number: `fallback` when absent, none when not a whole number
    // within 64 bits.
    static std::optional<std::int64_t> AdditionalInteger(const PromoAction& action, const char* field,
                                                         std::int64_t fallback);

private:
    Online& online_;
    script::Engine* engine_ = nullptr;
    Session session_;
    bool ever_cleared_ = false;
};

// Every global getter and setter above, the slot feature constants, and the record types, bound
// into Lua (one line each). online.session must be set and outlive the engine's use of them.
// List getters give a fresh sequence of the stored entries (the same userdata each time).
void BindSessionData(script::Binder& bind, Online& online);
// A record as a script value: its one userdata (none for nullptr). Defined for every record type
// above; BindSessionData must have bound the types.
template <typename T>
script::Value RecordValue(script::Engine& engine, const T* record);

// The names BindSessionData binds; all of them are readable by content-pack scripts.
const std::vector<std::string>& SessionGlobalNames();
void AllowSessionGlobals(ScriptEnvironments& environments);

}  // namespace vellory::online
