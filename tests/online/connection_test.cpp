// tests/online/connection_test.cpp: connect and login, send, state reports, the two-pass dispatch
// with its per-message abort, and the pre-send hooks, against a recording native connection.
#include "online/connection.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/settings/application_data.h"
#include "online/event_reader.h"
#include "online/guest_engine.h"
#include "platform/secure_storage.h"
#include "online/stored_messages.h"
#include "tests/online/connection_world.h"
#include "tests/support/shipped_strings.h"

namespace vellory {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Json = nlohmann::json;

class ConnectionTest : public testing::ConnectionWorld {};

// The connect posts the address, stores the placeholder and the login, and sends the login with
// the documented fields; a second connect while one is initiated does nothing.
TEST_F(ConnectionTest, ConnectStoresAndSendsTheLogin) {
    connection->ConnectToServer();
    Step();
    ASSERT_EQ(wire.size(), 2u);
    EXPECT_EQ(wire[0], "Connect 127.0.0.1 7001");
    const Json login = LastSent();
    EXPECT_EQ(wire[1].substr(0, 7), "Send 0 ");
    EXPECT_EQ(login["event"], "user.authenticate");
    EXPECT_EQ(login["mobile"], 1);
    EXPECT_EQ(login["version"], 2000013);
    EXPECT_EQ(login["loginId"], "guest-1");
    EXPECT_EQ(login["migration"], false);
    EXPECT_TRUE(login.contains("lang"));
    EXPECT_FALSE(login.contains("referrer"));
    EXPECT_FALSE(login.contains("adid"));
    // Without "UUID": a generated id, kept, never the shared constant.
    const std::string device = login["deviceId"];
    EXPECT_NE(device, "WnwnbScqrUi");
    EXPECT_FALSE(device.empty());
    EXPECT_EQ(connection->DeviceId(), device);

    const auto& entries = connection->stored().entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message_id, "lobby.init");
    EXPECT_FALSE(entries[0].message);
    EXPECT_EQ(entries[1].message_id, "user.authenticate");
    EXPECT_TRUE(connection->IsAuthenticating());
    EXPECT_THAT(input, ElementsAre(true));

    connection->ConnectToServer();
    Step();
    EXPECT_EQ(wire.size(), 2u);
    EXPECT_EQ(connection->stored().entries().size(), 2u);
}

// A device id that can't be kept (no room on the disk) ends the login in an alert that says so,
// whose CANCEL leads to the login screen; nothing is left connected.
TEST_F(ConnectionTest, ALoginWithoutAKeptDeviceIdEndsInAnAlert) {
    class FullStorage final : public platform::SecureStorage {
    public:
        std::optional<std::string> Get(const std::string&) override { return std::nullopt; }
        void Set(const std::string&, const std::string&) override { Fail("Can't write file 'secrets': No space left on device"); }
        void Remove(const std::string&) override {}
    } full;
    try {
        online::FallbackDeviceId(full);
        ADD_FAILURE() << "an id that is not kept was handed out";
    } catch (const Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("The device id can't be kept: Can't write file 'secrets'"));
    }

    log.Expect("The login can't be made: The device id can't be kept");
    user_info_error = "The device id can't be kept: Can't write file 'secrets'";
    connection->ConnectToServer();
    Step();
    EXPECT_THAT(ui_calls, ElementsAre("ShowAlertWindow error|fn||CANCEL|[CONNECTION_ERROR/DEVICE_ID_NOT_KEPT]|false"));
    EXPECT_FALSE(connection->IsConnectInitiated());
    EXPECT_TRUE(connection->stored().empty());
    windows->PressOk();
    Step();
    EXPECT_EQ(switches.back(), "main_menu");
    testing::ExpectKeysInEveryLanguage({"DEVICE_ID_NOT_KEPT"});
}

TEST_F(ConnectionTest, ConnectWithoutLoginDoesNothing) {
    logged_in = false;
    connection->ConnectToServer();
    Step();
    EXPECT_TRUE(wire.empty());
    EXPECT_FALSE(connection->IsConnectInitiated());
    EXPECT_TRUE(connection->stored().empty());
}

// A quote reaches the command as \u0027 and integers stay integers; a request without an event
// runs no hook. A send while not connected is logged and still posted (the native part answers
// it with an error, which reconnects).
TEST_F(ConnectionTest, SendEncodesOneEventArray) {
    auto request = std::make_shared<nlohmann::ordered_json>(nlohmann::ordered_json::object());
    (*request)["name"] = "O'Brien";
    (*request)["count"] = 3;
    connection->SendMessage(1, request);
    const std::string& command = host->native().ReceivedCommands().back();
    EXPECT_EQ(command, "VornConnection SendMessage 1 1 '[{\"name\":\"O\\u0027Brien\",\"count\":3}]'");
    EXPECT_TRUE(log.Contains("Request '' sent while not connected"));
    Step();
    ASSERT_EQ(wire.size(), 1u);
    EXPECT_EQ(LastSent()["name"], "O'Brien");
}

// The login leaves before the native part has reported its connecting state; it is queued, not
// lost, so nothing says otherwise. After a disconnect a send is really lost.
TEST_F(ConnectionTest, OnlyALostSendIsLoggedAsNotConnected) {
    connection->ConnectToServer();
    Step();
    EXPECT_FALSE(log.Contains("sent while not connected"));
    connection->Disconnect();
    connection->SendMessage(1, online::NewRequest("slot.exit"));
    EXPECT_TRUE(log.Contains("Request 'slot.exit' sent while not connected"));
}

// The documented names and the log line of each state; was_connected stays once set.
TEST_F(ConnectionTest, StateReports) {
    struct Row {
        int state;
        const char* name;
        bool connecting, connected;
    };
    const Row rows[] = {{1, "Connecting", true, false}, {2, "Connected", false, true},
                        {0, "Disconnected", false, false}, {7, "Unknown", false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        app->app_data().Set(LAST_GAMES_RESOURCES_DOWNLOAD_TIME, script::Value(5));
        NativeState(row.state);
        Step();
        EXPECT_TRUE(log.Contains(std::string("Connection state changed ") + row.name));
        EXPECT_EQ(connection->IsConnecting(), row.connecting);
        EXPECT_EQ(connection->IsConnected(), row.connected);
        EXPECT_TRUE(connection->WasConnected() || row.state == 1);
        EXPECT_EQ(app->app_data().Get(LAST_GAMES_RESOURCES_DOWNLOAD_TIME).IsNone(), !row.connected);
        if (row.connected) {
            EXPECT_EQ(app->app_data().Get(PROMO_ACTIONS_SHOWN), script::Value(false));
        }
    }
    EXPECT_EQ(engine.RunString("return VornConnectionIsConnected()", "=t").at(0), script::Value(false));
}

// Every documented global of the connection is a bound function.
TEST_F(ConnectionTest, GlobalsAreBound) {
    for (const char* name :
         {"GetVornPort", "SetVornPort", "VornConnectionIsConnected", "VornConnectToServer", "VornConnectionSendMessage",
          "VornConnectionSendStoredMessage", "VornConnectionClearStoredMessages", "VornConnectionPopStoredMessages",
          "VornConnectionGetStoredResponse", "VornConnectionGetLastStoredMessageId",
          "VornConnectionIsAllStoredMessagesLoaded", "VornConnectionDisconnect", "VornConnectionReconnect",
          "VornConnectionOnActivate", "VornConnectionOnDeactivate", "VornConnectionOnLobbyOpen",
          "VornReportFriendsInvited", "OnVornConnectionStateChanged", "OnVornConnectionMessage",
          "OnVornConnectionError"}) {
        EXPECT_TRUE(engine.GetGlobal(name).IsFunction()) << name;
    }
    // A Lua request keeps its integers, and a stored one is re-sent as the same map.
    engine.RunString("SetVornPort(VORN_QA_PORT); VornConnectionSendStoredMessage(SLOT_INIT_MESSAGE, 1, "
                     "{event = 'bonus.init', slotId = 4})",
                     "=t");
    Step();
    EXPECT_EQ(connection->GetVornPort(), "QA");
    EXPECT_EQ(LastSent(), Json::parse(R"({"event":"bonus.init","slotId":4})"));
    EXPECT_TRUE(LastSent()["slotId"].is_number_integer());
    EXPECT_EQ(engine.RunString("return VornConnectionGetLastStoredMessageId()", "=t").at(0),
              script::Value("slot.init"));
}

// ---- dispatch --------------------------------------------------------------------------------

class DispatchTest : public testing::ConnectionWorld {
protected:
    DispatchTest() {
        // Strict test parsers over the field readers: what each read is recorded.
        online->parsers["user.update"] = [this](const platform::Node& event) {
            money.push_back(online::EventReader::ForEvent(event).Integer("money"));
        };
        online->parsers["user.level"] = [this](const platform::Node& event) {
            auto reader = online::EventReader::ForEvent(event);
            levels.push_back(reader.Object("bonus").Integer("coins"));
        };
        online->parsers["slot.init"] = [this](const platform::Node&) {
            order.push_back(std::string("parse slot.init, recorded: ") +
                            (connection->GetStoredResponse("user.authenticate") ? "yes" : "no"));
        };
        online->parsers["user.authenticate"] = [this](const platform::Node&) { order.push_back("parse auth"); };
    }
    std::vector<std::int64_t> money;
    std::vector<std::int64_t> levels;
    std::vector<std::string> order;
};

// Every parser of a message runs before any of its answers is recorded.
TEST_F(DispatchTest, AnswersAreRecordedAfterEveryParser) {
    NativeMessage(1, R"([{"event":"user.authenticate"},{"event":"slot.init"}])");
    Step();
    EXPECT_THAT(order, ElementsAre("parse auth", "parse slot.init, recorded: no"));
    EXPECT_TRUE(connection->GetStoredResponse("user.authenticate"));
    EXPECT_TRUE(connection->GetStoredResponse("slot.init"));
}

// Malformed events: an abort leaves what the earlier parsers did, drops the rest of the message
// and records none of its answers; events without a parser or without `event` are passed over.
TEST_F(DispatchTest, MalformedEvents) {
    struct Row {
        const char* name;
        int plugin;
        const char* bad;       // the second event of the message, or the whole text when it starts with '!'
        const char* logged;    // declared log fragment, "" for none
        bool rest_handled;
    };
    const Row rows[] = {
        {"missing required field", 1, R"({"event":"user.update"})",
         "Event 'user.update' failed, rest of the message dropped: Field 'money' not found in 'user.update'", false},
        {"non-number", 1, R"({"event":"user.update","money":"lots"})",
         "Field 'money' of 'user.update' is not a number", false},
        {"wrong shape", 1, R"({"event":"user.level","bonus":5})",
         "Field 'bonus' of 'user.level' is not an object", false},
        {"unknown event", 1, R"({"event":"user.dance"})", "Received unsupported event user.dance", true},
        {"no event child", 0, R"({"money":9})", "", true},
        {"plugin 2", 2, R"({"event":"user.update","money":8})", "Received message for unsupported plugin 2", false},
        {"not JSON", 1, "!{[not json", "not JSON", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        money.clear();
        level_calls.clear();
        connection->ClearStoredMessages();
        if (*row.logged) log.Expect(row.logged);
        const std::string text = row.bad[0] == '!'
                                     ? std::string(row.bad + 1)
                                     : std::string(R"([{"event":"user.update","money":5},)") + row.bad +
                                           R"(,{"event":"user.update","money":7},{"event":"slot.init"}])";
        NativeMessage(row.plugin, text);
        Step();
        const bool dispatched = row.plugin != 2 && row.bad[0] != '!';
        if (row.rest_handled) {
            EXPECT_THAT(money, ElementsAre(5, 7));
            EXPECT_TRUE(connection->GetStoredResponse("slot.init"));
        } else {
            EXPECT_EQ(money, dispatched ? std::vector<std::int64_t>{5} : std::vector<std::int64_t>{});
            EXPECT_FALSE(connection->GetStoredResponse("slot.init"));
        }
        if (std::string(row.name) == "unknown event") {
            ASSERT_FALSE(level_calls.empty());
            EXPECT_EQ(level_calls[0], "OnUnsupportedEventReceived user.dance|userdata");
        }
    }
    // Nothing escaped into the host: the pump logged no handler failure.
    EXPECT_FALSE(log.Contains("escap"));
}

// ---- pre-send hooks --------------------------------------------------------------------------

class HooksTest : public testing::ConnectionWorld {
protected:
    HooksTest() { ConnectAndLogIn(); }
    void Send(const std::string& event, nlohmann::ordered_json fields = nlohmann::ordered_json::object()) {
        online::Request request = online::NewRequest(event);
        for (auto& [k, v] : fields.items()) (*request)[k] = v;
        connection->SendMessage(1, request);
        Step();
    }
    std::shared_ptr<online::PromoAction> Promo(std::int64_t id, double time_end, const std::string& additional) {
        auto promo = session->Make<online::PromoAction>();
        promo->id = id;
        promo->time_end = time_end;
        if (!additional.empty()) promo->additional = platform::ParseJson(additional, "t")->Children().at(0);
        return promo;
    }
    // Booster 9 at 15 diamonds, 100 diamonds owned.
    void StockBoosterAndDiamonds() {
        auto booster = session->Make<online::PowerupsStoreItem>();
        booster->id = 9;
        booster->price = 15;
        session->fields().powerups_store = {booster};
        session->fields().user_diamonds = 100;
    }
    void SlotsAtLevel(std::int64_t level) {
        auto slot = session->Make<online::SlotEntry>();
        slot->id = 4;
        slot->data_node = platform::ParseJson(R"({"gameLevel":)" + std::to_string(level) + "}", "t");
        session->fields().slots = {slot};
        auto user = session->Make<online::UserLevel>();
        user->id = 2;
        session->fields().user_level = user;
    }
};

// A slot entry outside a battle puts ping, tutorial step 1 and the entry on the wire in that
// order; once step 1 is done only the entry leaves; in a battle the type is 2 and no step is sent.
TEST_F(HooksTest, SlotEntryOrder) {
    Send("slot.init", {{"slotId", 4}});
    EXPECT_THAT(SentEvents(), ElementsAre("user.ping", "tutorial.complete", "slot.init"));
    EXPECT_EQ(LastSent()["gameType"], 1);
    EXPECT_EQ(session->fields().current_slot_id, 4);
    EXPECT_EQ(session->fields().waiting_for_slot_init_response, true);

    wire.clear();
    Send("slot.init", {{"slotId", 4}});
    EXPECT_THAT(SentEvents(), ElementsAre("slot.init"));

    wire.clear();
    session->fields().tutorials.clear();
    app->app_data().Set(IS_BATTLE_ACTIVE, script::Value(true));
    Send("slot.init", {{"slotId", 4}});
    EXPECT_THAT(SentEvents(), ElementsAre("slot.init"));
    EXPECT_EQ(LastSent()["gameType"], 2);
}

// Hooks that change or drop a request, one row each.
TEST_F(HooksTest, RequestHooks) {
    session->fields().tutorials = {script::Value("1"), script::Value("2")};
    Send("tutorial.complete", {{"step", 2}});
    EXPECT_TRUE(SentEvents().empty()) << "a completed step is dropped";

    Send("tutorial.complete", {{"step", 3}});
    EXPECT_THAT(SentEvents(), ElementsAre("user.ping", "tutorial.complete"));
    EXPECT_EQ(session->fields().tutorials.back(), script::Value(3));

    wire.clear();
    Send("battle.search");
    EXPECT_THAT(SentEvents(), ElementsAre("user.ping", "battle.search"));
    const int guid = LastSent()["guid"];
    EXPECT_GE(guid, 1);
    EXPECT_LE(guid, 10000);
    EXPECT_EQ(connection->pre_send_hooks().active_battle_search_id(), guid);
    Send("battle.interrupt");
    EXPECT_FALSE(connection->pre_send_hooks().active_battle_search_id());

    StockBoosterAndDiamonds();
    Send("powerup.buy", {{"id", 9}, {"count", 2}});
    Send("powerup.buy", {{"id", 77}, {"count", 2}});
    EXPECT_EQ(session->fields().user_diamonds, 70);

    Send("payment.check");
    EXPECT_EQ(session->fields().is_platform_depositor, true);
    Send("bonus.exit");
    EXPECT_EQ(app->app_data().Get(BONUS_GAME_COMPLETED), script::Value(true));
}

// Numbers past what the session counts in (from a script or the server) meet no unchecked cast:
// a slot id or count that is no whole 64-bit number is not taken, a cost past counting leaves
// the diamonds alone, and a promotion's huge duration or a slot's huge level are not used.
TEST_F(HooksTest, HugeNumbersAreReadWithinBounds) {
    log.Expect("costs more diamonds than can be counted");
    log.Expect("with a count that is not a whole number");
    log.Expect("has no usable duration");
    StockBoosterAndDiamonds();
    Send("powerup.buy", {{"id", 9}, {"count", 1e300}});
    Send("powerup.buy", {{"id", 9}, {"count", 9223372036854775807LL}});
    Send("powerup.buy", {{"id", 1e300}, {"count", 2}});
    EXPECT_EQ(session->fields().user_diamonds, 100);

    Send("slot.init", {{"slotId", 1e300}});
    EXPECT_FALSE(session->fields().current_slot_id);
    Send("slot.init", {{"slotId", 18446744073709551615ULL}});
    EXPECT_FALSE(session->fields().current_slot_id);

    auto slot = session->Make<online::SlotEntry>();
    slot->id = 4;
    slot->data_node = platform::ParseJson(R"({"gameLevel":1e300})", "t");
    session->fields().slots = {slot};
    auto user = session->Make<online::UserLevel>();
    user->id = 2;
    session->fields().user_level = user;
    const double now = game().main_timer->GetTime();
    session->fields().promo_actions = {Promo(28, now + 5, R"({"a":{"type":5,"value1":4,"duration":1e300}})"),
                                       Promo(26, now + 5, "")};
    Send("slot.init", {{"slotId", 4}});
    EXPECT_EQ(session->fields().current_slot_id, 4);
    Step(10);
    EXPECT_FALSE(connection->pre_send_hooks().needs_show_promo_ended_action());
    EXPECT_FALSE(connection->pre_send_hooks().needs_show_open_doors_promo_ended_action())
        << "a level no int holds reads as the default 1";
}

// The happy-time check of a promotion ending within a second still runs (0.01 s later); once it
// found the level too low, every spin is replaced by the window.
TEST_F(HooksTest, HappyTimeEndingWithinASecondIsChecked) {
    SlotsAtLevel(5);
    const double now = game().main_timer->GetTime();
    session->fields().promo_actions = {Promo(28, now + 0.5, R"({"a":{"type":5,"value1":4,"duration":2}})")};
    Send("slot.init", {{"slotId", 4}});
    Step(0.05);
    EXPECT_EQ(connection->pre_send_hooks().needs_show_promo_ended_action(), 2);
    EXPECT_THAT(ui_calls, ElementsAre("ShowHappyTimeActionEndedWindow 2|fn"));

    wire.clear();
    Send("slot.spin");
    EXPECT_TRUE(SentEvents().empty());
    connection->OnLobbyOpen();
    EXPECT_FALSE(connection->pre_send_hooks().needs_show_promo_ended_action());
    Step();
    EXPECT_THAT(SentEvents(), ElementsAre("slot.exit"));
    EXPECT_FALSE(session->fields().current_slot_id);
}

// A repeated entry stops the checks of the previous one: only the fresh check fires.
TEST_F(HooksTest, RepeatedEntryReplacesPendingChecks) {
    SlotsAtLevel(5);
    const double now = game().main_timer->GetTime();
    session->fields().promo_actions = {Promo(26, now + 10, "")};
    Send("slot.init", {{"slotId", 4}});
    auto first = connection->pre_send_hooks().open_doors_promo_ended_action();
    session->fields().promo_actions = {Promo(26, now + 20, "")};
    Send("slot.init", {{"slotId", 4}});
    EXPECT_TRUE(first->IsStopped());
    Step(8);
    EXPECT_FALSE(connection->pre_send_hooks().needs_show_open_doors_promo_ended_action());
    Step(10);
    EXPECT_EQ(connection->pre_send_hooks().needs_show_open_doors_promo_ended_action(), 5);
    EXPECT_THAT(ui_calls, ElementsAre("ShowOpenDoorsActionIsOver 5"));
}

}  // namespace
}  // namespace vellory
