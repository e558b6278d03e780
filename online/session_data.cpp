// online/session_data.cpp: the session reset, the computed getters and the Lua side of the
// session data. Header: online/session_data.h.
#include "online/session_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "core/application.h"
#include "core/screen/screen_scripts.h"
#include "online/event_reader.h"
#include "online/online.h"
#include "script/binder.h"

namespace vellory::online {

// Holds what the server told about the player and shows it to Lua. The constructor enters the
// object as the module's session, Clear starts a fresh set of fields, and the getters compute
// values such as the next level or the running promotions. BindSessionData registers the record
// types first, then one global per getter; many answer nil until the first Clear. Stored lists
// reach Lua as views that read the C++ lists in place, so the session must outlive the scripts
// that use them.
SessionData::SessionData(Online& online) : online_(online), engine_(&online.app.engine()) {
    online.session = this;
}

// Another session may have been entered since, as when a second one is made for the same module;
// its entry must stay.
SessionData::~SessionData() {
    if (online_.session == this) online_.session = nullptr;
}

void SessionData::Clear() {
    // Assigned in place, so the Session and its lists keep their addresses. The Lua views hold
    // references to those lists and go on working after a reset, showing the new contents.
    session_ = Session{};
    // A fresh record at each reset, so values a script wrote into the last one do not carry over.
    session_.migration_details = Make<MigrationDetails>("migration_details");
    ever_cleared_ = true;
    ApplicationData& data = online_.app.app_data();
    // These values live in the application data, outside Session, so the assignment above does not
    // reach them; left alone, they would carry over into the next session.
    for (std::string_view key : {BATTLE_INIT_DATA, NEEDS_SHOW_NO_MONEY_WINDOW_ON_LOBBY_RETURN,
                                 PENDING_ACHIEVEMENTS_COMPLETE_EVENTS, LOBBY_SHOW_FREE_SPINS_TAKE_GIFT_ID})
        data.Set(key, script::Value());
}

// Levels are looked up by id, so the next one is the current id plus 1: at level 7 it is the entry
// with key 8. Null without a current level, at the last level, or when the list has a gap there.
// The record stays owned by `user_levels`.
UserLevel* SessionData::GetNextUserLevel() const {
    if (!session_.user_level) return nullptr;
    auto it = session_.user_levels.find(session_.user_level->id + 1);
    return it == session_.user_levels.end() ? nullptr : it->second.get();
}

namespace {
// The text of a field of the promotion's additional data; nullptr when absent.
const platform::NodeText* AdditionalText(const PromoAction& action, const char* field) {
    // `additional` is the field's node; its single child is the object.
    if (!action.additional || action.additional->Children().empty()) return nullptr;
    // The value sits in the field node's first attribute, whatever that attribute is called. A
    // field without attributes counts as absent.
    platform::NodePtr child = action.additional->Children().front()->Child(field);
    if (!child || child->Attributes().empty()) return nullptr;
    return &child->Attributes().front().second;
}
}  // namespace

// The fallback covers both a missing field and text that is not a number.
double SessionData::AdditionalNumber(const PromoAction& action, const char* field, double fallback) {
    const platform::NodeText* text = AdditionalText(action, field);
    return text ? ParseNumber(*text).value_or(fallback) : fallback;
}

// Differs from AdditionalNumber on bad text: the fallback stands in for a missing field only,
// while a field that is present but is not an integer gives none. Callers can thus tell the two
// apart.
std::optional<std::int64_t> SessionData::AdditionalInteger(const PromoAction& action, const char* field,
                                                           std::int64_t fallback) {
    const platform::NodeText* text = AdditionalText(action, field);
    return text ? ParseInteger(*text) : fallback;
}

RecordList<PromoAction> SessionData::GetHappyTimePromoActions() const {
    RecordList<PromoAction> found;
    for (const auto& action : session_.promo_actions) {
        if (action->id != 28) continue;
        // A missing or unreadable type becomes 0, which falls outside 1 to 5, so such an action is
        // left out.
        const double type = AdditionalNumber(*action, "type", 0);
        if (type >= 1 && type <= 5) found.push_back(action);
    }
    // The action that ends soonest comes first, and equal times keep the session's order: times
    // 300, 60, 300 become 60, then the two 300s as they stood. The sort works on a separate list,
    // so `promo_actions` keeps its own order.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a->time_left < b->time_left; });
    return found;
}

double SessionData::GetFirstBuyBonus() const {
    // The first action of type 6 decides, even when its "value" is missing or unreadable; 100 is
    // then the answer and later actions are not looked at.
    for (const auto& action : session_.promo_actions)
        if (action->type == 6) return AdditionalNumber(*action, "value", 100);
    return 100;
}

// ---- Lua ---------------------------------------------------------------------------------------

namespace {

// Gives bare pointers and keeps no record alive. The records must be held elsewhere until the
// result has been turned into Lua values.
template <typename T>
std::vector<T*> Entries(const RecordList<T>& list) {
    std::vector<T*> entries;
    entries.reserve(list.size());
    for (const auto& record : list) entries.push_back(record.get());
    return entries;
}

// Builds a new table at each call, so a script that writes into it changes its own copy and not
// the record.
script::Value BonusTable(const BonusValue& bonus) {
    script::Value table = script::Value::NewTable();
    table.Set("coins", bonus.coins);
    table.Set("diamonds", bonus.diamonds);
    return table;
}

// Every session field is absent until the first reset: the getters answer nil until then.
template <typename F>
auto UntilReset(const SessionData& session, F get) {
    using R = std::decay_t<decltype(get())>;
    // The return type is spelled out because the two returns differ in type. The session is held
    // by reference and `get` by value, so the wrapper may outlive this call but not the session.
    return [&session, get]() -> std::optional<R> {
        // Checked at each call, not at binding: globals bound before the first reset start to
        // answer once Clear has run.
        if (!session.ever_cleared()) return std::nullopt;
        return get();
    };
}

// ---- the stored lists as Lua sees them ---------------------------------------------------------
//
// A list getter hands out the stored list itself: one Lua table per list (the same at every
// call) whose reads go to the list as it is now, so a reader sees later changes, and whose
// writes change the list. The table is empty; its protected metatable answers indexing, `#`,
// ipairs and pairs. Record lists take no writes (their entries carry the readers' marks).

struct ListAccess {
    std::function<std::size_t()> size;
    std::function<script::Value(std::size_t)> get;                     // 0-based, below size()
    std::function<void(std::size_t, const script::Value&)> set;        // 0-based, up to size()
};

// The table must stay empty: Lua consults __index and __newindex only for keys the table lacks, so
// a value stored in it would hide the list's entry. The pairs iterator counts up from 1 and stops
// at the first nil. With __metatable set, getmetatable returns that text and setmetatable raises
// an error, so scripts cannot take the view apart.
constexpr const char* kStoredListView = R"(
return function(get, set, len)
  return setmetatable({}, {
    __index = function(_, i) return get(i) end,
    __newindex = function(_, i, v) set(i, v) end,
    __len = function() return len() end,
    __pairs = function(t)
      return function(_, i)
        i = (i or 0) + 1
        local v = get(i)
        if v ~= nil then return i, v end
      end, t, nil
    end,
    __metatable = "stored list",
  })
end
)";

// A Lua key as a 0-based position; none for anything but a whole number from 1.
std::optional<std::size_t> Position(const script::Value& key) {
    if (!key.IsNumber()) return std::nullopt;
    const double n = key.AsNumber();
    // Position 1 gives 0, while 0, 2.5 and NaN give none; NaN fails the floor comparison, as it
    // equals nothing. The upper bound lies below 2^53, where a double still holds each whole
    // number exactly, so the cast loses nothing.
    if (n < 1 || n != std::floor(n) || n > 9.0e15) return std::nullopt;
    return static_cast<std::size_t>(n) - 1;
}

script::Value StoredListView(script::Engine& engine, const std::string& key, std::shared_ptr<ListAccess> access) {
    // The chunk is the same for every list; what differs between lists comes in through the three
    // functions passed to it.
    const script::FunctionRef& make = engine.SharedFunction("SessionData.StoredListView", kStoredListView);
    auto get = script::Callback::Make([access](const script::Values& args) {
        const std::optional<std::size_t> at = args.empty() ? std::nullopt : Position(args[0]);
        // A read outside the list, or with a key that is no position, gives nil as for a plain
        // table. The loops depend on this to find their end.
        if (!at || *at >= access->size()) return script::Value();
        return access->get(*at);
    });
    auto set = script::Callback::Make([access, key](const script::Values& args) {
        const std::optional<std::size_t> at = args.empty() ? std::nullopt : Position(args[0]);
        // One past the end is allowed, as that is how a script appends: a list of 3 takes
        // positions 1 to 4. Position 5 would leave a hole and is refused, as are text keys.
        if (!at || *at > access->size()) Fail("The stored list '%s' takes only positions 1 to its length + 1", key.c_str());
        access->set(*at, args.size() > 1 ? args[1] : script::Value());
        return script::Value();
    });
    auto len = script::Callback::Make(
        [access](const script::Values&) { return script::Value(static_cast<std::int64_t>(access->size())); });
    // The order must match the chunk's parameters: get, set, len.
    script::Values made = engine.CallKeepingTables(make, {get, set, len});
    return made.empty() ? script::Value() : made[0];
}

// The getter of one stored list: its view is made at the first call, then handed out as it is.
auto ListGetter(script::Engine& engine, std::string key, std::shared_ptr<ListAccess> access) {
    // Shared, so that copies of this getter hand out the same table. Scripts can then compare two
    // results, and both calls give one identity.
    auto view = std::make_shared<script::Value>();
    return [&engine, key = std::move(key), access = std::move(access), view] {
        if (view->IsNone()) *view = StoredListView(engine, key, access);
        return *view;
    };
}

// Holds the list by reference; the list must stay at its address for as long as Lua can reach the
// view.
template <typename T>
std::shared_ptr<ListAccess> RecordListAccess(script::Engine& engine, const RecordList<T>& list, std::string name) {
    auto access = std::make_shared<ListAccess>();
    access->size = [&list] { return list.size(); };
    // Needs `i` below the size. StoredListView checks that just before the call, since the index
    // here is not checked.
    access->get = [&engine, &list](std::size_t i) { return RecordValue(engine, list[i].get()); };
    access->set = [name](std::size_t, const script::Value&) {
        Fail("The stored list '%s' takes no writes; its entries do", name.c_str());
    };
    return access;
}

// A list of plain values: a write replaces or appends; nil takes the last entry away (as
// table.remove does), anywhere else it would leave a hole and is refused.
template <typename E, typename FromValue>
std::shared_ptr<ListAccess> ValueListAccess(std::vector<E>& list, std::string name, FromValue from_value) {
    auto access = std::make_shared<ListAccess>();
    access->size = [&list] { return list.size(); };
    access->get = [&list](std::size_t i) { return script::Value(list[i]); };
    access->set = [&list, name, from_value](std::size_t i, const script::Value& v) {
        // With 3 entries, setting position 3 to nil removes the last one. Positions 2 and 4 are
        // refused: the first would leave a hole, and at the second there is nothing to remove.
        if (v.IsNone()) {
            if (i + 1 != list.size()) Fail("The stored list '%s' cannot have holes", name.c_str());
            list.pop_back();
            return;
        }
        // Converted before the list is touched, so a value that `from_value` refuses leaves the
        // list as it was.
        E item = from_value(v, name);
        if (i == list.size())
            list.push_back(std::move(item));
        else
            list[i] = std::move(item);
    };
    return access;
}

// Gives each record type its Lua name and fields. Property fields can be written from scripts;
// ReadOnly is used for the data nodes and for tables computed at each read, where a write to the
// result would not reach the record.
void BindRecords(script::Binder& bind) {
    bind.Type<UserLevel>("user_level")
        .Property("id", &UserLevel::id)
        .Property("wagering", &UserLevel::wagering)
        .Property("max_bet_id", &UserLevel::max_bet_id)
        .ReadOnly("bonus", [](const UserLevel& l) { return BonusTable(l.bonus); })
        .ReadOnly("mega_bonus", [](const UserLevel& l) { return BonusTable(l.mega_bonus); })
        .ReadOnly("super_bonus", [](const UserLevel& l) { return BonusTable(l.super_bonus); });
    bind.Type<Bet>("bet").Property("id", &Bet::id).Property("money", &Bet::money);
    bind.Type<Person>("person")
        .Property("first_name", &Person::first_name)
        .Property("last_name", &Person::last_name)
        .Property("photo", &Person::photo)
        .Property("money", &Person::money)
        .Property("level", &Person::level)
        .Property("user_id", &Person::user_id)
        .Property("login_id", &Person::login_id)
        .Property("achiev_group_id", &Person::achiev_group_id);
    bind.Type<BattleMode>("battle_mode")
        .Property("id", &BattleMode::id)
        .Property("time", &BattleMode::time)
        .Property("bet_id", &BattleMode::bet_id)
        .Property("coins_fee", &BattleMode::coins_fee)
        .Property("level", &BattleMode::level)
        .Property("win_type", &BattleMode::win_type)
        .Property("win_money", &BattleMode::win_money);
    // `modes` is built anew at each read from the stored entries, unlike the session's own lists,
    // which Lua sees through one lasting view.
    bind.Type<Battle>("battle")
        .Property("slot_id", &Battle::slot_id)
        .ReadOnly("data_node", &Battle::data_node)
        .ReadOnly("modes", [](const Battle& b) { return Entries(b.modes); });
    bind.Type<SlotEntry>("slot_entry")
        .Property("id", &SlotEntry::id)
        .Property("path", &SlotEntry::path)
        .Property("game_name", &SlotEntry::game_name)
        .Property("level", &SlotEntry::level)
        .Property("lines", &SlotEntry::lines)
        .Property("voted", &SlotEntry::voted)
        .ReadOnly("features",
                  [](const SlotEntry& s) {
                      // The list of bits becomes a set keyed by bit: features 2 and 5 give a table
                      // with [2] = true and [5] = true, so a script tests one with a plain lookup
                      // instead of a search.
                      script::Value set = script::Value::NewTable();
                      for (int bit : s.features) set.Set(bit, true);
                      return set;
                  })
        .ReadOnly("data_node", &SlotEntry::data_node);
    bind.Type<LobbyBonus>("lobby_bonus")
        .Property("type", &LobbyBonus::type)
        .Property("coins", &LobbyBonus::coins)
        .Property("diamonds", &LobbyBonus::diamonds)
        .Property("expired", &LobbyBonus::expired);
    bind.Type<Payment>("payment")
        .Property("money", &Payment::money)
        .Property("bonus", &Payment::bonus)
        .Property("total_money", &Payment::total_money)
        .Property("total_bonus_money", &Payment::total_bonus_money)
        .Property("product_id", &Payment::product_id)
        .Property("network_money", &Payment::network_money)
        .ReadOnly("data_node", &Payment::data_node);
    bind.Type<PaymentsLevelBonus>("payments_level_bonus")
        .Property("level_from", &PaymentsLevelBonus::level_from)
        .Property("bonus", &PaymentsLevelBonus::bonus);
    bind.Type<PowerupsStoreItem>("powerups_store_item")
        .Property("id", &PowerupsStoreItem::id)
        .Property("type", &PowerupsStoreItem::type)
        .Property("price", &PowerupsStoreItem::price)
        .Property("value", &PowerupsStoreItem::value)
        .Property("duration", &PowerupsStoreItem::duration);
    bind.Type<Powerup>("powerup")
        .Property("id", &Powerup::id)
        .Property("count", &Powerup::count)
        .Property("enable", &Powerup::enable)
        .Property("spins_left", &Powerup::spins_left);
    bind.Type<Prize>("prize")
        .Property("id", &Prize::id)
        .Property("type", &Prize::type)
        .Property("place", &Prize::place)
        .Property("coins", &Prize::coins)
        .Property("diamonds", &Prize::diamonds)
        .Property("shown", &Prize::shown)
        .Property("shown_in_battle", &Prize::shown_in_battle);
    bind.Type<PromoAction>("promo_action")
        .Property("unique_id", &PromoAction::unique_id)
        .Property("id", &PromoAction::id)
        .Property("type", &PromoAction::type)
        .Property("time_left", &PromoAction::time_left)
        .Property("time_end", &PromoAction::time_end)
        .ReadOnly("additional", &PromoAction::additional)
        .ReadOnly("data_node", &PromoAction::data_node)
        .Property("priority", &PromoAction::priority);
    bind.Type<MigrationDetails>("migration_details")
        .Property("money", &MigrationDetails::money)
        .Property("level", &MigrationDetails::level)
        .Property("diamonds", &MigrationDetails::diamonds)
        .Property("merged", &MigrationDetails::merged)
        .Property("success", &MigrationDetails::success);
    bind.Type<WheelData>("wheel_data").ReadOnly("coins", &WheelData::coins);
}

}  // namespace

// Turns a record into a Lua value by way of the Lua stack; a null record gives nil.
template <typename T>
script::Value RecordValue(script::Engine& engine, const T* record) {
    if (!record) return script::Value();
    lua_State* L = engine.state();
    script::Convert<T>::Push(L, *record);
    // The reference is taken while the value is still on top of the stack, since -1 names the top.
    // The pop after it leaves the stack as it was found; without it each read of a list entry
    // would leave one value behind.
    auto ref = std::make_shared<script::Ref>(engine, L, -1);
    lua_pop(L, 1);
    return script::Value(std::move(ref));
}
// The template's body is in this source file, so other sources can link only against the types
// instantiated here. A new record type needs a line here as well as its entry in BindRecords.
template script::Value RecordValue(script::Engine&, const UserLevel*);
template script::Value RecordValue(script::Engine&, const Bet*);
template script::Value RecordValue(script::Engine&, const Person*);
template script::Value RecordValue(script::Engine&, const BattleMode*);
template script::Value RecordValue(script::Engine&, const Battle*);
template script::Value RecordValue(script::Engine&, const SlotEntry*);
template script::Value RecordValue(script::Engine&, const LobbyBonus*);
template script::Value RecordValue(script::Engine&, const Payment*);
template script::Value RecordValue(script::Engine&, const PaymentsLevelBonus*);
template script::Value RecordValue(script::Engine&, const PowerupsStoreItem*);
template script::Value RecordValue(script::Engine&, const Powerup*);
template script::Value RecordValue(script::Engine&, const Prize*);
template script::Value RecordValue(script::Engine&, const PromoAction*);
template script::Value RecordValue(script::Engine&, const MigrationDetails*);
template script::Value RecordValue(script::Engine&, const WheelData*);

// Must be kept in step with BindSessionData by hand: each global set there has its name here,
// constants included, and nothing checks that the two agree.
const std::vector<std::string>& SessionGlobalNames() {
    static const std::vector<std::string> names = {
        "GetUserId", "GetUserMoney", "GetUserDiamonds", "GetUserWagering", "GetUserLevel", "GetNextUserLevel",
        "IsDepositor", "IsPlatformDepositor", "GetBets", "GetGrantPeriod", "GetGrantLevel", "GetGrantTime",
        "GetInstallBonus", "SetInstallBonus", "GetWelcomeBonus", "SetWelcomeBonus", "GetLobbyBonuses",
        "GetMigrationDetails", "GetTutorials", "GetSlots", "GetBattles", "GetBattlesTimeout", "GetFriends",
        "GetSentGifts", "GetTopDailyPlayers", "GetPayments", "GetPaymentsDataNode", "GetPaymentsDiamonds",
        "GetPaymentsDiamondsDataNode", "GetPaymentsLevelBonuses", "GetPowerupsStore", "GetPowerups", "GetPrizes",
        "GetPromoActions", "GetHappyTimePromoActions", "GetFirstBuyBonus", "GetWheelData",
        "SLOT_FEATURE_DOUBLE_GAME", "SLOT_FEATURE_DOUBLE_WILD", "SLOT_FEATURE_TRIPLE_WILD",
        "SLOT_FEATURE_BONUS_ANYWHERE", "SLOT_FEATURE_EXPANDED_WILD", "SLOT_FEATURE_FREE_SPINS_SELECT",
        "SLOT_FEATURE_BONUS_SPINS"};
    return names;
}


void BindSessionData(script::Binder& bind, Online& online) {
    // A SessionData must have been constructed for this module first, as its constructor fills
    // `online.session`. The globals below keep a reference to that object.
    if (!online.session) Fail("BindSessionData needs the session data");
    SessionData& s = *online.session;
    // Comes before the getters, so the record types have their Lua names by the time a script can
    // ask for a record.
    BindRecords(bind);

    bind.Global("GetUserId", UntilReset(s, [&s] { return s.GetUserId(); }));
    bind.Global("GetUserMoney", UntilReset(s, [&s] { return s.GetUserMoney(); }));
    bind.Global("GetUserDiamonds", UntilReset(s, [&s] { return s.GetUserDiamonds(); }));
    bind.Global("GetUserWagering", UntilReset(s, [&s] { return s.GetUserWagering(); }));
    bind.Global("GetUserLevel", [&s] { return s.GetUserLevel(); });
    bind.Global("GetNextUserLevel", [&s] { return s.GetNextUserLevel(); });
    bind.Global("IsDepositor", [&s] { return s.IsDepositor(); });
    bind.Global("IsPlatformDepositor", [&s] { return s.IsPlatformDepositor(); });
    script::Engine& engine = online.app.engine();
    // One view per list and session (a test may bind a second session into the same engine).
    char session_key[32];
    // The object's address tells the sessions apart, giving keys such as "GetBets@" followed by
    // the pointer. The same key names the list in error messages.
    std::snprintf(session_key, sizeof session_key, "@%p", static_cast<const void*>(&s));
    // `session_key` is a local buffer captured by reference, so this helper may be used only
    // inside this function. What outlives the call, the getter and its access functions, holds its
    // own copy of the key.
    auto records = [&engine, &session_key](const char* getter, const auto& list) {
        const std::string key = std::string(getter) + session_key;
        auto access = RecordListAccess(engine, list, key);
        return ListGetter(engine, key, std::move(access));
    };
    // A reference to the session's own fields, not a copy: the views made below must see what
    // later answers and resets put there.
    Session& f = s.fields();
    bind.Global("GetBets", UntilReset(s, records("GetBets", f.bets)));
    bind.Global("GetGrantPeriod", UntilReset(s, [&s] { return s.GetGrantPeriod(); }));
    bind.Global("GetGrantLevel", UntilReset(s, [&s] { return s.GetGrantLevel(); }));
    bind.Global("GetGrantTime", [&s] { return s.GetGrantTime(); });
    bind.Global("GetInstallBonus", [&s] { return s.GetInstallBonus(); });
    bind.Global("SetInstallBonus", [&s](std::optional<double> value) { s.SetInstallBonus(value); });
    // Nil while no welcome bonus is set. The table is a copy, so a script's changes to its coins
    // or diamonds do not reach the session.
    bind.Global("GetWelcomeBonus", [&s] {
        const auto& bonus = s.GetWelcomeBonus();
        return bonus ? BonusTable(*bonus) : script::Value();
    });
    // Accepts whatever arguments a script passes and drops them; the setter itself takes none.
    bind.Global("SetWelcomeBonus", [&s](script::Values ignored) {
        (void)ignored;
        s.SetWelcomeBonus();
    });
    bind.Global("GetLobbyBonuses", UntilReset(s, records("GetLobbyBonuses", f.lobby_bonuses)));
    bind.Global("GetMigrationDetails", [&s] { return s.GetMigrationDetails(); });
    {
        const std::string key = std::string("GetTutorials") + session_key;
        // Entries are kept as Lua passed them, with no check on their type. Nil does not get this
        // far, since the access treats it as a removal.
        auto access = ValueListAccess(f.tutorials, key, [](const script::Value& v, const std::string&) { return v; });
        bind.Global("GetTutorials", UntilReset(s, ListGetter(engine, key, std::move(access))));
    }
    bind.Global("GetSlots", UntilReset(s, records("GetSlots", f.slots)));
    bind.Global("GetBattles", UntilReset(s, records("GetBattles", f.battles)));
    bind.Global("GetBattlesTimeout", UntilReset(s, [&s] { return s.GetBattlesTimeout(); }));
    bind.Global("GetFriends", UntilReset(s, records("GetFriends", f.friends)));
    {
        const std::string key = std::string("GetSentGifts") + session_key;
        auto access = ValueListAccess(f.sent_gifts, key, [](const script::Value& v, const std::string& name) {
            // The list stores strings, so another type is refused here, before the list changes. A
            // number is refused too unless the script turns it into text first.
            if (!v.IsText()) Fail("The stored list '%s' holds login ids (texts)", name.c_str());
            return v.AsText();
        });
        bind.Global("GetSentGifts", UntilReset(s, ListGetter(engine, key, std::move(access))));
    }
    bind.Global("GetTopDailyPlayers", UntilReset(s, records("GetTopDailyPlayers", f.top_daily_players)));
    bind.Global("GetPayments", UntilReset(s, records("GetPayments", f.payments)));
    bind.Global("GetPaymentsDataNode", [&s] { return s.GetPaymentsDataNode(); });
    bind.Global("GetPaymentsDiamonds", UntilReset(s, records("GetPaymentsDiamonds", f.payments_diamonds)));
    bind.Global("GetPaymentsDiamondsDataNode", [&s] { return s.GetPaymentsDiamondsDataNode(); });
    bind.Global("GetPaymentsLevelBonuses", UntilReset(s, records("GetPaymentsLevelBonuses", f.payments_level_bonuses)));
    bind.Global("GetPowerupsStore", UntilReset(s, records("GetPowerupsStore", f.powerups_store)));
    bind.Global("GetPowerups", UntilReset(s, records("GetPowerups", f.powerups)));
    bind.Global("GetPrizes", UntilReset(s, records("GetPrizes", f.prizes)));
    bind.Global("GetPromoActions", UntilReset(s, records("GetPromoActions", f.promo_actions)));
    // No view here, because the filtered and sorted list is not stored anywhere: each call gives a
    // new result that does not follow later changes. The pointers from Entries stay valid after
    // the temporary list is gone, as `promo_actions` shares the same records.
    bind.Global("GetHappyTimePromoActions", [&s] { return Entries(s.GetHappyTimePromoActions()); });
    bind.Global("GetFirstBuyBonus", [&s] { return s.GetFirstBuyBonus(); });
    bind.Global("GetWheelData", [&s] { return s.GetWheelData(); });

    // Set as plain values, so scripts can read them before the first reset, unlike the getters
    // wrapped in UntilReset.
    bind.Set("SLOT_FEATURE_DOUBLE_GAME", SLOT_FEATURE_DOUBLE_GAME);
    bind.Set("SLOT_FEATURE_DOUBLE_WILD", SLOT_FEATURE_DOUBLE_WILD);
    bind.Set("SLOT_FEATURE_TRIPLE_WILD", SLOT_FEATURE_TRIPLE_WILD);
    bind.Set("SLOT_FEATURE_BONUS_ANYWHERE", SLOT_FEATURE_BONUS_ANYWHERE);
    bind.Set("SLOT_FEATURE_EXPANDED_WILD", SLOT_FEATURE_EXPANDED_WILD);
    bind.Set("SLOT_FEATURE_FREE_SPINS_SELECT", SLOT_FEATURE_FREE_SPINS_SELECT);
    bind.Set("SLOT_FEATURE_BONUS_SPINS", SLOT_FEATURE_BONUS_SPINS);
}

}  // namespace vellory::online
