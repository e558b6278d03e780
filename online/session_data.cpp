// online/session_data.cpp: the session reset, the computed getters and the Lua side of the
// session data. Header: online/session_data.h.
#include "online/session_data.h"

#include <algorithm>

#include "core/application.h"
#include "core/screen_scripts.h"
#include "online/event_reader.h"
#include "online/online.h"
#include "script/binder.h"

namespace vellory::online {

SessionData::SessionData(Online& online) : online_(online), engine_(&online.app.engine()) {
    online.session = this;
}

SessionData::~SessionData() {
    if (online_.session == this) online_.session = nullptr;
}

void SessionData::Clear() {
    session_ = Session{};
    session_.migration_details = Make<MigrationDetails>("migration_details");
    ever_cleared_ = true;
    ApplicationData& data = online_.app.app_data();
    for (std::string_view key : {BATTLE_INIT_DATA, NEEDS_SHOW_NO_MONEY_WINDOW_ON_LOBBY_RETURN,
                                 PENDING_ACHIEVEMENTS_COMPLETE_EVENTS, LOBBY_SHOW_FREE_SPINS_TAKE_GIFT_ID})
        data.Set(key, script::Value());
}

UserLevel* SessionData::GetNextUserLevel() const {
    if (!session_.user_level) return nullptr;
    auto it = session_.user_levels.find(session_.user_level->id + 1);
    return it == session_.user_levels.end() ? nullptr : it->second.get();
}

namespace {
// The text of a field of the promotion's additional data; nullptr when absent.
const std::string* AdditionalText(const PromoAction& action, const char* field) {
    // `additional` is the field's node; its single child is the object.
    if (!action.additional || action.additional->Children().empty()) return nullptr;
    platform::NodePtr child = action.additional->Children().front()->Child(field);
    if (!child || child->Attributes().empty()) return nullptr;
    return &child->Attributes().front().second;
}
}  // namespace

double SessionData::AdditionalNumber(const PromoAction& action, const char* field, double fallback) {
    const std::string* text = AdditionalText(action, field);
    return text ? ParseNumber(*text).value_or(fallback) : fallback;
}

std::optional<std::int64_t> SessionData::AdditionalInteger(const PromoAction& action, const char* field,
                                                           std::int64_t fallback) {
    const std::string* text = AdditionalText(action, field);
    return text ? ParseInteger(*text) : fallback;
}

RecordList<PromoAction> SessionData::GetHappyTimePromoActions() const {
    RecordList<PromoAction> found;
    for (const auto& action : session_.promo_actions) {
        if (action->id != 28) continue;
        const double type = AdditionalNumber(*action, "type", 0);
        if (type >= 1 && type <= 5) found.push_back(action);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a->time_left < b->time_left; });
    return found;
}

double SessionData::GetFirstBuyBonus() const {
    for (const auto& action : session_.promo_actions)
        if (action->type == 6) return AdditionalNumber(*action, "value", 100);
    return 100;
}

// ---- Lua ---------------------------------------------------------------------------------------

namespace {

template <typename T>
std::vector<T*> Entries(const RecordList<T>& list) {
    std::vector<T*> entries;
    entries.reserve(list.size());
    for (const auto& record : list) entries.push_back(record.get());
    return entries;
}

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
    return [&session, get]() -> std::optional<R> {
        if (!session.ever_cleared()) return std::nullopt;
        return get();
    };
}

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

template <typename T>
script::Value RecordValue(script::Engine& engine, const T* record) {
    if (!record) return script::Value();
    lua_State* L = engine.state();
    script::Convert<T>::Push(L, *record);
    auto ref = std::make_shared<script::Ref>(engine, L, -1);
    lua_pop(L, 1);
    return script::Value(std::move(ref));
}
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

void AllowSessionGlobals(ScriptEnvironments& environments) { environments.Allow(SessionGlobalNames()); }

void BindSessionData(script::Binder& bind, Online& online) {
    if (!online.session) Fail("BindSessionData needs the session data");
    SessionData& s = *online.session;
    BindRecords(bind);

    bind.Global("GetUserId", UntilReset(s, [&s] { return s.GetUserId(); }));
    bind.Global("GetUserMoney", UntilReset(s, [&s] { return s.GetUserMoney(); }));
    bind.Global("GetUserDiamonds", UntilReset(s, [&s] { return s.GetUserDiamonds(); }));
    bind.Global("GetUserWagering", UntilReset(s, [&s] { return s.GetUserWagering(); }));
    bind.Global("GetUserLevel", [&s] { return s.GetUserLevel(); });
    bind.Global("GetNextUserLevel", [&s] { return s.GetNextUserLevel(); });
    bind.Global("IsDepositor", [&s] { return s.IsDepositor(); });
    bind.Global("IsPlatformDepositor", [&s] { return s.IsPlatformDepositor(); });
    bind.Global("GetBets", UntilReset(s, [&s] { return Entries(s.GetBets()); }));
    bind.Global("GetGrantPeriod", UntilReset(s, [&s] { return s.GetGrantPeriod(); }));
    bind.Global("GetGrantLevel", UntilReset(s, [&s] { return s.GetGrantLevel(); }));
    bind.Global("GetGrantTime", [&s] { return s.GetGrantTime(); });
    bind.Global("GetInstallBonus", [&s] { return s.GetInstallBonus(); });
    bind.Global("SetInstallBonus", [&s](std::optional<double> value) { s.SetInstallBonus(value); });
    bind.Global("GetWelcomeBonus", [&s] {
        const auto& bonus = s.GetWelcomeBonus();
        return bonus ? BonusTable(*bonus) : script::Value();
    });
    bind.Global("SetWelcomeBonus", [&s](script::Values ignored) {
        (void)ignored;
        s.SetWelcomeBonus();
    });
    bind.Global("GetLobbyBonuses", UntilReset(s, [&s] { return Entries(s.GetLobbyBonuses()); }));
    bind.Global("GetMigrationDetails", [&s] { return s.GetMigrationDetails(); });
    bind.Global("GetTutorials", UntilReset(s, [&s] { return script::Value::List(s.GetTutorials()); }));
    bind.Global("GetSlots", UntilReset(s, [&s] { return Entries(s.GetSlots()); }));
    bind.Global("GetBattles", UntilReset(s, [&s] { return Entries(s.GetBattles()); }));
    bind.Global("GetBattlesTimeout", UntilReset(s, [&s] { return s.GetBattlesTimeout(); }));
    bind.Global("GetFriends", UntilReset(s, [&s] { return Entries(s.GetFriends()); }));
    bind.Global("GetSentGifts", UntilReset(s, [&s] { return s.GetSentGifts(); }));
    bind.Global("GetTopDailyPlayers", UntilReset(s, [&s] { return Entries(s.GetTopDailyPlayers()); }));
    bind.Global("GetPayments", UntilReset(s, [&s] { return Entries(s.GetPayments()); }));
    bind.Global("GetPaymentsDataNode", [&s] { return s.GetPaymentsDataNode(); });
    bind.Global("GetPaymentsDiamonds", UntilReset(s, [&s] { return Entries(s.GetPaymentsDiamonds()); }));
    bind.Global("GetPaymentsDiamondsDataNode", [&s] { return s.GetPaymentsDiamondsDataNode(); });
    bind.Global("GetPaymentsLevelBonuses", UntilReset(s, [&s] { return Entries(s.GetPaymentsLevelBonuses()); }));
    bind.Global("GetPowerupsStore", UntilReset(s, [&s] { return Entries(s.GetPowerupsStore()); }));
    bind.Global("GetPowerups", UntilReset(s, [&s] { return Entries(s.GetPowerups()); }));
    bind.Global("GetPrizes", UntilReset(s, [&s] { return Entries(s.GetPrizes()); }));
    bind.Global("GetPromoActions", UntilReset(s, [&s] { return Entries(s.GetPromoActions()); }));
    bind.Global("GetHappyTimePromoActions", [&s] { return Entries(s.GetHappyTimePromoActions()); });
    bind.Global("GetFirstBuyBonus", [&s] { return s.GetFirstBuyBonus(); });
    bind.Global("GetWheelData", [&s] { return s.GetWheelData(); });

    bind.Set("SLOT_FEATURE_DOUBLE_GAME", SLOT_FEATURE_DOUBLE_GAME);
    bind.Set("SLOT_FEATURE_DOUBLE_WILD", SLOT_FEATURE_DOUBLE_WILD);
    bind.Set("SLOT_FEATURE_TRIPLE_WILD", SLOT_FEATURE_TRIPLE_WILD);
    bind.Set("SLOT_FEATURE_BONUS_ANYWHERE", SLOT_FEATURE_BONUS_ANYWHERE);
    bind.Set("SLOT_FEATURE_EXPANDED_WILD", SLOT_FEATURE_EXPANDED_WILD);
    bind.Set("SLOT_FEATURE_FREE_SPINS_SELECT", SLOT_FEATURE_FREE_SPINS_SELECT);
    bind.Set("SLOT_FEATURE_BONUS_SPINS", SLOT_FEATURE_BONUS_SPINS);
}

}  // namespace vellory::online
