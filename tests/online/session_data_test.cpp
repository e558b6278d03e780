// tests/online/session_data_test.cpp: the session reset and getters, and the field readers.
#include <cmath>
#include <optional>

#include <gtest/gtest.h>

#include "core/application.h"
#include "online/event_reader.h"
#include "online/online.h"
#include "online/session_data.h"
#include "script/binder.h"
#include "tests/support/core_world.h"
#include "tests/support/expect_error.h"

namespace vellory::testing {
namespace {

// Checks the session's reset, getters and Lua globals, then the readers that turn a JSON event
// into typed fields. The fixture builds an application, puts Online and SessionData on top and
// binds the session's globals into the script engine, so a test can fill a field through fields()
// in C++ and read it back through Lua(). Session fields are absent until Clear() has run, which is
// why the session tests call it before relying on values. Entries belong to the session's lists,
// and a script that kept one past a reset gets an error on access. The last two tests need no
// fixture.
class SessionWorld : public CoreWorld {
protected:
    void SetUp() override {
        Build(HostOptions());
        app->shell().Main();
        // Drops what start-up logged, so the log holds just the lines of the test itself.
        log.Clear();
        online = std::make_unique<online::Online>(*app);
        session = std::make_unique<online::SessionData>(*online);
        script::Binder bind(engine);
        online::BindSessionData(bind, *online);
    }
    // Takes things down in the reverse order of SetUp: the session was built on `online`, and that
    // on the application which TearDownWorld() ends.
    void TearDown() override {
        session.reset();
        online.reset();
        TearDownWorld();
    }
    // Evaluates one expression and keeps its first result; no result gives an empty value. An
    // expression with several results has to pick the wanted one itself, as with select().
    script::Value Lua(const std::string& code) {
        script::Values results = engine.RunString("return " + code, "=test");
        return results.empty() ? script::Value() : results.front();
    }
    // Appends to the session's list, so the order of calls is the order the getters see. A null
    // `additional_json` leaves `additional` unset, which is a different case from an object
    // lacking the wanted field.
    std::shared_ptr<online::PromoAction> Promo(std::int64_t id, std::int64_t type, double time_left,
                                               const char* additional_json) {
        auto action = session->Make<online::PromoAction>("promo");
        action->id = id;
        action->type = type;
        action->time_left = time_left;
        if (additional_json)
            action->additional =
                platform::ParseJson(std::string(R"({"additional": )") + additional_json + "}", "test")->Child("additional");
        // The list and the returned pointer share the entry, so a test can compare the getters'
        // results with it.
        session->fields().promo_actions.push_back(action);
        return action;
    }

    std::unique_ptr<online::Online> online;
    std::unique_ptr<online::SessionData> session;
};

// Every field is absent until the first reset; the reset gives the documented values.
TEST_F(SessionWorld, ResetGivesTheDocumentedValues) {
    const char* before_reset[] = {"GetUserId()", "GetUserMoney()", "GetBets()", "GetSlots()", "GetUserLevel()",
                                  "GetMigrationDetails()", "GetTutorials()"};
    for (const char* read : before_reset) EXPECT_TRUE(Lua(read).IsNone()) << read;

    session->Clear();
    struct Read {
        const char* lua;
        script::Value expected;
    };
    // An empty script::Value() stands for nil. The reads with '#' also prove that the getter
    // returns a table, as taking the length of nil is an error in Lua.
    const Read after_reset[] = {
        {"GetUserId()", 0},           {"GetUserMoney()", -1},         {"GetUserDiamonds()", -1},
        {"GetUserWagering()", -1},    {"GetUserLevel()", script::Value()}, {"GetNextUserLevel()", script::Value()},
        {"#GetBets()", 0},            {"GetGrantPeriod()", 0},        {"GetGrantTime()", script::Value()},
        {"IsDepositor()", script::Value()}, {"GetWelcomeBonus()", script::Value()},
        {"GetMigrationDetails().success", false}, {"#GetSlots()", 0}, {"GetFirstBuyBonus()", 100},
        {"#GetHappyTimePromoActions()", 0}, {"GetWheelData()", script::Value()},
    };
    for (const Read& read : after_reset) EXPECT_EQ(Lua(read.lua), read.expected) << read.lua;
}

// The reset empties the session, drops the four application-data keys and retires the entries
// that Lua kept, while the connection's own state stays with its owner.
TEST_F(SessionWorld, ClearEmptiesSessionAndRetiresKeptEntries) {
    session->Clear();
    // BONUS_GAME_MONEY is the control: it is set like the other four but must survive, which shows
    // that the reset removes chosen keys and not the whole application data.
    for (std::string_view key : {BATTLE_INIT_DATA, NEEDS_SHOW_NO_MONEY_WINDOW_ON_LOBBY_RETURN,
                                 PENDING_ACHIEVEMENTS_COMPLETE_EVENTS, LOBBY_SHOW_FREE_SPINS_TAKE_GIFT_ID,
                                 BONUS_GAME_MONEY})
        app->app_data().Set(key, "set");
    auto slot = session->Make<online::SlotEntry>("fruits");
    session->fields().slots.push_back(slot);
    // Leaves the session's list as the owner. A pointer still held here would keep the entry alive
    // through Clear(), and the script's handle would not go stale.
    slot.reset();
    session->fields().waiting_for_slot_init_response = true;
    session->fields().ignored_errors.insert("145");
    session->fields().current_slot_id = 11;
    session->fields().tutorials.push_back(script::Value(3));
    engine.RunString("kept = GetSlots()[1]", "=test");
    // Proves that the handle works before the reset, so the later failure comes from Clear() and
    // not from a bad lookup.
    EXPECT_EQ(Lua("kept.id"), 0);

    session->Clear();
    for (std::string_view key : {BATTLE_INIT_DATA, NEEDS_SHOW_NO_MONEY_WINDOW_ON_LOBBY_RETURN,
                                 PENDING_ACHIEVEMENTS_COMPLETE_EVENTS, LOBBY_SHOW_FREE_SPINS_TAKE_GIFT_ID})
        EXPECT_TRUE(app->app_data().Get(key).IsNone()) << key;
    EXPECT_EQ(app->app_data().Get(BONUS_GAME_MONEY), "set");
    const online::Session& f = session->fields();
    EXPECT_EQ(f.waiting_for_slot_init_response, std::nullopt);
    EXPECT_TRUE(f.ignored_errors.empty());
    EXPECT_EQ(f.current_slot_id, std::nullopt);
    EXPECT_TRUE(f.tutorials.empty());
    // pcall returns false and the message, and select(2, ...) picks the message. It names the kind
    // of entry and the name given to Make().
    EXPECT_EQ(Lua("select(2, pcall(function() return kept.id end))"), "slot_entry 'fruits' is gone");
}

// Happy-time promotions: id 28 with an additional type 1..5, by the seconds left as received.
// The first-buy bonus: the first type-6 promotion's additional value, 100 by default.
TEST_F(SessionWorld, PromotionGetters) {
    session->Clear();
    EXPECT_EQ(session->GetFirstBuyBonus(), 100);
    // The list ends up with the indexes late 0, no_additional 1, wrong_type 2, other_kind 3, early
    // 4, buy_default 5 and buy_second 6; the erasures below count on them.
    auto late = Promo(28, 0, 900, R"({"type": 2, "value1": 5})");
    auto no_additional = Promo(28, 0, 10, nullptr);
    auto wrong_type = Promo(28, 0, 20, R"({"type": 6})");
    auto other_kind = Promo(26, 0, 30, R"({"type": 1})");
    auto early = Promo(28, 0, 60, R"({"type": 5, "value1": 11})");
    auto buy_default = Promo(1, 6, 0, nullptr);
    auto buy_second = Promo(1, 6, 0, R"({"value": 250})");

    // Sorted by time left, 60 before 900, although `late` was added first. The entries with 10, 20
    // and 30 seconds would come earlier but are filtered out: no additional object, type 6 outside
    // 1..5, and id 26.
    EXPECT_EQ(session->GetHappyTimePromoActions(), (online::RecordList<online::PromoAction>{early, late}));
    EXPECT_EQ(Lua("GetHappyTimePromoActions()[1].time_left"), 60);
    EXPECT_EQ(session->GetFirstBuyBonus(), 100);   // the first one decides
    // Index 5 is `buy_default`; without it `buy_second` becomes the first of type 6 and its 250
    // counts.
    session->fields().promo_actions.erase(session->fields().promo_actions.begin() + 5);
    EXPECT_EQ(Lua("GetFirstBuyBonus()"), 250);
    Promo(1, 6, 0, R"({"type": 1})");
    EXPECT_EQ(session->GetFirstBuyBonus(), 250);
    // Index 5 is now `buy_second`. The promotion just added remains, and its additional object has
    // no `value`.
    session->fields().promo_actions.erase(session->fields().promo_actions.begin() + 5);
    EXPECT_EQ(session->GetFirstBuyBonus(), 100);   // an object without `value`
}

// The setters content packs may call, and every documented global bound.
TEST_F(SessionWorld, SettersAndBoundNames) {
    session->Clear();
    engine.RunString("SetInstallBonus(1500)", "=test");
    EXPECT_EQ(session->GetInstallBonus(), 1500);
    session->fields().welcome_bonus = online::BonusValue{100, 2};
    EXPECT_EQ(Lua("GetWelcomeBonus().diamonds"), 2);
    // A text as the first argument raises no error, and the bonus of {100, 2} set above is gone
    // afterwards.
    engine.RunString("SetWelcomeBonus('ignored', 3)", "=test");
    EXPECT_FALSE(session->GetWelcomeBonus().has_value());
    // An unbound global has the type "nil" in Lua. Since the names come from the binding's own
    // list, a name added there is checked here too.
    for (const std::string& name : online::SessionGlobalNames()) {
        const std::string type = Lua("type(" + name + ")").AsText();
        EXPECT_TRUE(type == "function" || type == "number") << name << " is " << type;
    }
    EXPECT_EQ(Lua("SLOT_FEATURE_FREE_SPINS_SELECT"), 32);
}

// Numbers are whole texts in JSON form; whole numbers must have no fraction.
TEST(EventNumbers, StrictConversion) {
    struct Case {
        const char* text;
        std::optional<double> number;
        std::optional<std::int64_t> integer;
    };
    // INT64_MAX has no exact double and rounds up to 2^63, so an integer taken by way of the
    // double would be out of range. 1e19 is a valid number but exceeds the 64-bit limit of about
    // 9.22e18. Forms such as "+5", "0x10", "inf" and "nan" are refused although strtod would take
    // them.
    const Case cases[] = {
        {"12", 12, 12},           {"-3", -3, -3},           {"12.0", 12, 12},
        {"1e3", 1000, 1000},      {"1.5", 1.5, std::nullopt}, {"9223372036854775807", 9223372036854775807.0, INT64_MAX},
        {"1e19", 1e19, std::nullopt}, {"", std::nullopt, std::nullopt}, {" 12", std::nullopt, std::nullopt},
        {"12abc", std::nullopt, std::nullopt}, {"+5", std::nullopt, std::nullopt}, {"0x10", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt}, {"nan", std::nullopt, std::nullopt}, {"true", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(online::ParseNumber(c.text), c.number);
        EXPECT_EQ(online::ParseInteger(c.text), c.integer);
    }
}

// The readers' defaults and shapes over one event.
TEST(EventReader, DefaultsFlagsAndShapes) {
    platform::NodePtr event = platform::ParseJson(
        R"({"event": "x.y", "on": "true", "upper": "TRUE", "nothing": null, "n": 4,
            "obj": {"a": 1}, "list": [{"a": 1}, {"a": 2}], "values": ["p", "q"], "empty": []})",
        "test");
    // The reader takes its where() from the "event" field, and the error messages below carry it.
    online::EventReader r = online::EventReader::ForEvent(*event);
    EXPECT_EQ(r.where(), "x.y");
    EXPECT_TRUE(r.Flag("on"));
    // The match is case-sensitive, and a text other than "true" reads as false instead of failing.
    EXPECT_FALSE(r.Flag("upper"));
    EXPECT_TRUE(r.Flag("missing", true));
    EXPECT_EQ(r.OptionalFlag("missing"), std::nullopt);
    // A null is absent: optional fields sent as null take their defaults.
    EXPECT_FALSE(r.Has("nothing"));
    EXPECT_EQ(r.NumberOr("nothing", 3), 3);
    EXPECT_EQ(r.TextOr("nothing", "d"), "d");
    EXPECT_EQ(r.TextOr("missing", "d"), "d");
    EXPECT_EQ(r.IntegerOr("n", 9), 4);
    EXPECT_EQ(r.NumberOr("missing", 2.5), 2.5);
    EXPECT_EQ(r.Object("obj").Integer("a"), 1);
    EXPECT_EQ(r.Objects("list").at(1).Integer("a"), 2);
    // The path counts elements from 1 while at() counts from 0, so at(1) reports list[2].
    EXPECT_EQ(r.Objects("list").at(1).where(), "x.y.list[2]");
    EXPECT_NE(r.Objects("list").at(0).shared(), nullptr);
    EXPECT_EQ(r.Texts("values"), (std::vector<std::string>{"p", "q"}));
    // An empty array passes as a list of objects and as a list of values, as it has no element of
    // the wrong shape.
    EXPECT_TRUE(r.Objects("empty").empty());
    EXPECT_TRUE(r.Texts("empty").empty());
    EXPECT_TRUE(r.OptionalObjects("missing").empty());
    EXPECT_FALSE(r.OptionalObject("missing").has_value());

    struct Bad {
        // The read is stored as a callable because it throws; ExpectErrorMessage has to be the one
        // to run it.
        std::function<void()> read;
        const char* message;
    };
    // A required field sent as null gives the same "not found" as a missing one. The optional
    // readers forgive absence but not a wrong shape, as the last row shows, and an array is never
    // taken for an object even when its elements are objects.
    const Bad bad[] = {
        {[&] { r.Text("missing"); }, "Field 'missing' not found in 'x.y'"},
        {[&] { r.Number("nothing"); }, "Field 'nothing' not found in 'x.y'"},
        {[&] { r.Object("list"); }, "Field 'list' of 'x.y' is not an object"},
        {[&] { r.Object("values"); }, "Field 'values' of 'x.y' is not an object"},
        {[&] { r.Object("n"); }, "Field 'n' of 'x.y' is not an object"},
        {[&] { r.Objects("obj"); }, "Field 'obj' of 'x.y' is not an array of objects"},
        {[&] { r.Objects("values"); }, "Field 'values' of 'x.y' is not an array of objects"},
        {[&] { r.Texts("list"); }, "Field 'list' of 'x.y' is not an array of values"},
        {[&] { r.Text("obj"); }, "Field 'obj' of 'x.y' is not a value"},
        {[&] { r.OptionalInteger("obj"); }, "Field 'obj' of 'x.y' is not a value"},
    };
    for (const Bad& b : bad) ExpectErrorMessage(b.read, b.message);
}

}  // namespace
}  // namespace vellory::testing
