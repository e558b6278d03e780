// tests/online/events_promo_test.cpp: the promotion, prize, shop and booster events against the
// session data and recording fakes of the screen scripts.
#include <gtest/gtest.h>

#include "core/application.h"
#include "core/timers/timers.h"
#include "tests/online/events_world.h"
#include "tests/support/expect_error.h"

namespace vellory::testing {
namespace {

using events::EventsWorld;
using events::RecordingScript;

std::string Promo(int id, int promo_id, int type, double time, const std::string& extra = "") {
    return Format(R"({"id": %d, "promoId": %d, "type": %d, "time": %g%s})", id, promo_id, type, time, extra.c_str());
}
std::string Promos(const char* event, const std::vector<std::string>& promos) {
    std::string list;
    for (const std::string& p : promos) list += (list.empty() ? "" : ",") + p;
    return std::string("[{\"event\": \"") + event + "\", \"promoActions\": [" + list + "]}]";
}
std::vector<std::int64_t> UniqueIds(const online::Session& f) {
    std::vector<std::int64_t> ids;
    for (const auto& a : f.promo_actions) ids.push_back(a->unique_id);
    return ids;
}

// Priorities default to the place in the list; the list is kept by ascending priority; the lobby
// and a buy-chips window that has the operation are told.
TEST_F(EventsWorld, PromotionListKeepsPriorityOrder) {
    ShowScreen("lobby", {{"lobby", {"OnPromoActionsUpdated", "IsPromoOpened", "OpenPromoActions"}},
                         {"buy_chips_window", {"OnPromoActionsUpdated"}}});
    clock.Advance(5);
    Deliver(Promos("promo.init", {Promo(11, 26, 1, 100), Promo(12, 30, 6, -1), Promo(13, 31, 2, 50)}));
    EXPECT_EQ(UniqueIds(fields()), (std::vector<std::int64_t>{11, 12, 13}));
    EXPECT_EQ(Lua("GetPromoActions()[3].priority"), 2);
    EXPECT_EQ(fields().promo_actions[0]->time_end, game().main_timer->GetTime() + 100);
    EXPECT_EQ(calls, (std::vector<std::string>{"lobby.OnPromoActionsUpdated()", "buy_chips_window.OnPromoActionsUpdated()"}));

    Deliver(Promos("promo.add", {Promo(14, 32, 1, 10), Promo(15, 33, 1, 10, R"(, "priority": -1)")}));
    EXPECT_EQ(UniqueIds(fields()), (std::vector<std::int64_t>{15, 11, 12, 13, 14}));
    EXPECT_EQ(fields().promo_actions[4]->priority, 3);
    EXPECT_EQ(app->app_data().Get(PROMO_ACTIONS_SHOWN), false);

    // promo.remove takes the first entry of each id; an unknown id still tells the lobby, not the shop.
    ShowScreen("lobby", {{"lobby", {"OnPromoActionsUpdated"}}, {"buy_chips_window", {}}});
    calls.clear();
    Deliver(R"([{"event": "promo.remove", "ids": [12, 999, 15]}])");
    EXPECT_EQ(UniqueIds(fields()), (std::vector<std::int64_t>{11, 13, 14}));
    EXPECT_EQ(calls, std::vector<std::string>{"lobby.OnPromoActionsUpdated()"});

    // promo.init starts the list over; without a buy-chips operation only the lobby hears of it.
    calls.clear();
    Deliver(Promos("promo.init", {Promo(20, 26, 1, 5)}));
    EXPECT_EQ(UniqueIds(fields()), std::vector<std::int64_t>{20});
    EXPECT_EQ(calls, std::vector<std::string>{"lobby.OnPromoActionsUpdated()"});
}

// A new happy time is parked on the loader and in a battle, silent in the machine it names, opens
// the lobby's panel when it may, or else the dialog; a broken one is logged and the next goes on.
TEST_F(EventsWorld, NewHappyTimeIsShownWhereItCanBe) {
    const std::string slot_5 = R"(, "additional": {"type": 5, "value1": 5, "duration": 2})";
    struct Case {
        const char* name;
        const char* screen;
        std::map<std::string, std::vector<std::string>> scripts;
        std::map<std::string, script::Value> results;
        std::optional<std::int64_t> current_slot;
        bool battle;
        std::vector<std::string> expected;
        bool parked;
    };
    const std::vector<std::string> lobby_ops = {"IsPromoOpened", "OpenPromoActions", "OnPromoActionsUpdated"};
    const Case cases[] = {
        {"loader parks it", "loader", {{"lobby", lobby_ops}}, {}, std::nullopt, false, {"lobby.OnPromoActionsUpdated()"}, true},
        {"a battle parks it", "slot", {}, {}, std::nullopt, true, {}, true},
        {"in the machine it names", "slot", {{"ui_windows", {"ShowHappyHourWindowAction"}}}, {}, 5, false, {}, false},
        {"in another machine", "slot", {{"ui_windows", {"ShowHappyHourWindowAction", "IsAlertWindowShown"}}}, {}, 6, false,
         {"ui_windows.ShowHappyHourWindowAction(userdata)"}, false},
        {"lobby with its panel closed", "lobby", {{"lobby", lobby_ops}, {"ui_windows", {"IsAlertWindowShown"}}},
         {{"IsPromoOpened", false}, {"IsAlertWindowShown", false}}, std::nullopt, false,
         {"lobby.IsPromoOpened()", "ui_windows.IsAlertWindowShown()", "lobby.OpenPromoActions(boolean)",
          "lobby.OnPromoActionsUpdated()"}, false},
        {"lobby with an alert up", "lobby", {{"lobby", lobby_ops}, {"ui_windows", {"IsAlertWindowShown", "ShowHappyHourWindowAction"}}},
         {{"IsPromoOpened", false}, {"IsAlertWindowShown", true}}, std::nullopt, false,
         {"lobby.IsPromoOpened()", "ui_windows.IsAlertWindowShown()", "ui_windows.ShowHappyHourWindowAction(userdata)",
          "lobby.OnPromoActionsUpdated()"}, false},
        {"lobby with its panel open", "lobby", {{"lobby", lobby_ops}, {"ui_windows", {"ShowHappyHourWindowAction"}}},
         {{"IsPromoOpened", true}}, std::nullopt, false, {"lobby.IsPromoOpened()", "lobby.OnPromoActionsUpdated()"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session->Clear();
        fields().current_slot_id = c.current_slot;
        app->app_data().Set(IS_BATTLE_ACTIVE, c.battle ? script::Value(true) : script::Value());
        app->app_data().Set(PENDING_HAPPY_HOUR_ACTION, script::Value());
        ShowScreen(c.screen, c.scripts, c.results);
        calls.clear();
        Deliver(Promos("promo.add", {Promo(1, 28, 1, 60, slot_5)}));
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(app->app_data().Get(PENDING_HAPPY_HOUR_ACTION).IsNone(), !c.parked);
        EXPECT_EQ(fields().promo_actions.size(), 1u);
    }

    // A second parked one replaces the first.
    ShowScreen("loader", {});
    Deliver(Promos("promo.add", {Promo(2, 28, 1, 60, slot_5)}));
    EXPECT_EQ(Lua("ApplicationDataGet('PendingHappyHourAction').unique_id"), 2);

    // Without `value1` the check inside the machine fails: logged, and the next promotion is added.
    log.Expect("Happy time promotion 3 not shown: Field 'value1' of 'promo_action.additional' is not a number");
    session->Clear();
    fields().current_slot_id = 5;
    ShowScreen("slot", {});
    Deliver(Promos("promo.add", {Promo(3, 28, 1, 60, R"(, "additional": {"type": 1})"), Promo(4, 28, 1, 60, slot_5)}));
    EXPECT_EQ(UniqueIds(fields()), (std::vector<std::int64_t>{3, 4}));
}

// Prizes of the three leaderboards are kept; the winner windows are asked for whenever the
// event had prizes, even when none was kept.
TEST_F(EventsWorld, PrizesKeepTheirLeaderboards) {
    int shown = 0;
    session->hooks.show_pending_prizes = [&] { ++shown; };
    Deliver(R"([{"event": "prize.update", "prizes": [{"id": 1, "type": 0, "place": 3, "coins": 500},
        {"id": 2, "type": 3, "place": 1}, {"id": 3, "type": 2, "place": 9, "diamonds": 4}]}])");
    EXPECT_EQ(Lua("#GetPrizes()"), 2);
    EXPECT_EQ(Lua("GetPrizes()[2].diamonds"), 4);
    EXPECT_EQ(Lua("GetPrizes()[1].coins"), 500);
    EXPECT_EQ(shown, 1);
    Deliver(R"([{"event": "prize.update", "prizes": [{"id": 4, "type": 5, "place": 1}]}])");
    EXPECT_EQ(Lua("#GetPrizes()"), 0);
    EXPECT_EQ(shown, 2);
    Deliver(R"([{"event": "prize.update", "prizes": [{"id": 1, "type": 0, "place": 3}]}, {"event": "prize.update"}])");
    EXPECT_EQ(Lua("#GetPrizes()"), 0);
    EXPECT_EQ(shown, 3);
}

// The shop's packages, the booster shop and the boosters owned, read through the getters; a
// booster update leaves the boosters it does not name alone.
TEST_F(EventsWorld, ShopAndBoostersThroughTheGetters) {
    ShowScreen("lobby", {{"lobby", {"OnPowerupUpdated"}}, {"boosters_overlay", {"OnPowerupUpdated"}}});
    Deliver(R"([{"event": "payments.update", "payments": [{"money": 100000, "bonus": 5000, "totalMoney": 105000,
          "totalBonusMoney": 5000, "networkMoney": 1.99, "productId": "chips_1"}],
          "bonuses": [{"levelFrom": 5, "bonus": 10}, {"levelFrom": 10, "bonus": 20}]},
        {"event": "diamonds.update", "payments": [{"money": 50, "bonus": 0, "totalMoney": 50, "totalBonusMoney": 0,
          "networkMoney": 0.99, "productId": "diamonds_1"}]},
        {"event": "powerup.store", "powerups": [{"id": 1, "type": 1, "price": 5}]},
        {"event": "powerup.update", "powerups": [{"id": 1, "count": 2}, {"id": 2, "count": 7, "enable": "true"}]}])");
    struct Read {
        const char* lua;
        script::Value expected;
    };
    const Read reads[] = {
        {"GetPayments()[1].product_id", "chips_1"},
        {"GetPayments()[1].network_money", 1.99},
        {"GetPaymentsLevelBonuses()[2].level_from", 10},
        {"GetPaymentsDataNode() ~= nil and GetPaymentsDiamondsDataNode() ~= nil", true},
        {"GetPaymentsDiamonds()[1].total_money", 50},
        {"GetPowerupsStore()[1].value + GetPowerupsStore()[1].duration", 2},
        {"GetPowerups()[2].enable", true},
    };
    for (const Read& read : reads) {
        SCOPED_TRACE(read.lua);
        EXPECT_EQ(Lua(read.lua), read.expected);
    }
    EXPECT_EQ(online::EventName(*fields().payments_data_node), "payments.update");

    calls.clear();
    Deliver(R"([{"event": "powerup.update", "powerups": [{"id": 1, "spinsLeft": 4}]}])");
    EXPECT_EQ(Lua("GetPowerups()[1].count"), 0);   // the named booster is a new record
    EXPECT_EQ(Lua("GetPowerups()[1].spins_left"), 4);
    EXPECT_EQ(Lua("GetPowerups()[2].count"), 7);
    EXPECT_EQ(calls, (std::vector<std::string>{"lobby.OnPowerupUpdated()", "boosters_overlay.OnPowerupUpdated()"}));
}

// A confirmed purchase makes the player a depositor and refreshes the top bar 0.1 s later with
// the money known then; without a top bar only the flag changes.
TEST_F(EventsWorld, PaymentCheckRefreshesTheTopBarLater) {
    ShowScreen("lobby", {{"top_ui", {"MoneyForceUpdate"}}});
    Deliver(R"([{"event": "payment.check"}])");
    EXPECT_EQ(session->IsDepositor(), true);
    EXPECT_TRUE(calls.empty());
    fields().user_money = 4200;
    Timer& ui = *game().current_screen->FindTimer("ui");
    clock.Advance(0.09);
    ui.Update();
    EXPECT_TRUE(calls.empty());
    clock.Advance(0.02);
    ui.Update();
    EXPECT_EQ(calls, std::vector<std::string>{"top_ui.MoneyForceUpdate(4200)"});

    session->Clear();
    ShowScreen("lobby", {});
    Deliver(R"([{"event": "payment.check"}])");
    clock.Advance(0.2);
    game().current_screen->FindTimer("ui")->Update();
    EXPECT_EQ(session->IsDepositor(), true);
}

const events::Malformed kMalformedPromo[] = {
    {R"({"event": "promo.init"})", "Field 'promoActions' not found in 'promo.init'"},
    {R"({"event": "promo.add", "promoActions": [{"id": 9, "promoId": 28, "type": 1, "time": 5}, {"id": 10, "promoId": 1, "type": 1}]})",
     "Field 'time' not found in 'promo.add.promoActions[2]'"},
    {R"({"event": "promo.add", "promoActions": [{"id": 9, "promoId": 28, "type": 1, "time": 5, "priority": "top"}]})",
     "Field 'priority' of 'promo.add.promoActions[1]' is not a number: 'top'"},
    {R"({"event": "promo.remove"})", "Field 'ids' not found in 'promo.remove'"},
    {R"({"event": "prize.update", "prizes": [{"id": 1, "type": 0, "place": 1}, {"id": 2, "type": 0}]})",
     "Field 'place' not found in 'prize.update.prizes[2]'"},
    {R"({"event": "payments.update", "payments": []})", "Field 'bonuses' not found in 'payments.update'"},
    {R"({"event": "payments.update", "payments": [{"money": 1, "bonus": 0, "totalMoney": 1, "totalBonusMoney": 0, "networkMoney": 1}], "bonuses": []})",
     "Field 'productId' not found in 'payments.update.payments[1]'"},
    {R"({"event": "diamonds.update"})", "Field 'payments' not found in 'diamonds.update'"},
    {R"({"event": "powerup.store", "powerups": [{"id": 1, "type": 1}]})", "Field 'price' not found in 'powerup.store.powerups[1]'"},
    {R"({"event": "powerup.update", "powerups": [{"id": 3, "count": 1}, {"count": 2}]})",
     "Field 'id' not found in 'powerup.update.powerups[2]'"},
};

std::string PromoSnapshot(const online::Session& f) {
    std::ostringstream o;
    for (const auto& a : f.promo_actions) o << a->unique_id << ' ';
    o << '|' << f.prizes.size() << '|' << f.payments.size() << '|' << f.payments_level_bonuses.size() << '|'
      << f.payments_diamonds.size() << '|' << (f.payments_data_node != nullptr) << '|' << f.powerups_store.size() << '|';
    for (const auto& p : f.powerups) o << p->id << ':' << p->count << ' ';
    return o.str();
}

// A malformed event of this family raises its message and changes nothing, telling no script.
TEST_F(EventsWorld, MalformedShopEventsChangeNothing) {
    session->hooks.show_pending_prizes = [&] { calls.push_back("ShowPendingPrizes"); };
    Deliver(Promos("promo.init", {Promo(1, 26, 1, 100)}));
    Deliver(R"([{"event": "powerup.update", "powerups": [{"id": 3, "count": 5}]},
        {"event": "prize.update", "prizes": [{"id": 1, "type": 0, "place": 1}]}])");
    ShowScreen("lobby", {{"lobby", {"OnPromoActionsUpdated", "IsPromoOpened", "OpenPromoActions", "OnPowerupUpdated"}},
                         {"boosters_overlay", {"OnPowerupUpdated"}}, {"ui_windows", {"ShowHappyHourWindowAction"}}});
    ExpectEachMalformed(kMalformedPromo, [&] { return PromoSnapshot(fields()); });
    EXPECT_TRUE(app->app_data().Get(PROMO_ACTIONS_SHOWN).IsNone());
}

}  // namespace
}  // namespace vellory::testing
