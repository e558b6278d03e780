// tests/screens/session_flow_test.cpp: the session operations over a recording world: deferred
// logins and logout handlers, the push logout address, slot launch, prizes and the back key.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "online/connection.h"
#include "online/module.h"
#include "screens/module.h"
#include "screens/session_flow.h"
#include "tests/support/core_world.h"
#include "tests/support/log_oracle.h"

namespace vellory::testing {
namespace {

using screens::PendingPrize;
using screens::SessionFlow;
using screens::SessionServices;
using script::Value;

// Records every effect in order; the queue of next-update actions is run by the test.
struct FakeSession {
    std::vector<std::string> calls;
    std::vector<std::function<void()>> queued;
    std::map<std::string, std::string> profile;
    std::function<void()> logout_done, login_ok, login_cancel;
    std::string environment = "Live", os = "iOS", platform = "phone";
    std::optional<std::string> uuid;
    bool guest_mode = false, battle = false, throw_on_get = false;
    std::optional<std::string> screen = "lobby";
    std::vector<screens::SlotAvailability> slots;
    std::vector<std::pair<std::int64_t, std::int64_t>> bets;
    std::vector<std::unique_ptr<bool>> shown;
    std::vector<PendingPrize> prizes;
    // script -> op -> answer of its OnBackPressed etc.
    std::map<std::string, std::map<std::string, Value>> scripts;

    SessionServices Services() {
        SessionServices s;
        auto rec = [this](std::string c) { calls.push_back(std::move(c)); };
        s.PostNative = [rec](const std::string& c) { rec("native " + c); };
        s.Disconnect = [rec] { rec("disconnect"); };
        s.ClearStoredMessages = [rec] { rec("clear stored"); };
        s.PopStoredMessages = [rec](const std::string& to) { rec("pop " + to); };
        s.SendStoredMessage = [this, rec](const std::string& id, const std::string& json, std::function<void()> again) {
            rec("stored " + id + " " + json);
            reconnect = std::move(again);
        };
        s.SocialLogout = [this, rec](std::function<void()> done) {
            rec("social logout");
            logout_done = std::move(done);
        };
        s.SocialLogin = [this, rec](std::function<void()> ok, std::function<void()> cancel) {
            rec("social login");
            login_ok = std::move(ok);
            login_cancel = std::move(cancel);
        };
        s.CancelLogin = [rec] { rec("cancel login"); };
        s.IsInGuestMode = [this] { return guest_mode; };
        s.SetEngine = [rec](const std::string& e) { rec("engine " + e); };
        s.ConnectToServer = [rec] { rec("connect"); };
        s.RemoveAppData = [rec](const std::string& k) { rec("remove " + k); };
        s.GetProfileProperty = [this](const std::string& n) -> std::optional<std::string> {
            auto it = profile.find(n);
            return it == profile.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        s.SetProfileProperty = [this](const std::string& n, const std::optional<std::string>& v) {
            if (v) profile[n] = *v;
            else profile.erase(n);
        };
        s.RequestScreen = [rec](const std::string& n) { rec("screen " + n); };
        s.SetSlotScreen = [rec](const std::string& n, bool skip) { rec("slot screen " + n + (skip ? " skip" : "")); };
        s.IsKnownSlot = [](const std::string& n) { return n != "unknown"; };
        s.ExecuteOnNextUpdateSurviving = [this](std::function<void()> a) { queued.push_back(std::move(a)); };
        s.NeedsDownloadLobby = [] { return true; };
        s.PushServerUrl = [] { return std::string("http://127.0.0.1:9/"); };
        s.Environment = [this] { return environment; };
        s.OsType = [this] { return os; };
        s.DevicePlatform = [this] { return platform; };
        s.Uuid = [this] { return uuid; };
        s.HttpGet = [this, rec](const std::string& url, std::function<void(const std::string&)>) {
            if (throw_on_get) throw std::runtime_error("no route");
            rec("get " + url);
        };
        s.Slots = [this] { return slots; };
        s.UserLevel = [] { return std::optional<std::int64_t>(10); };
        s.Bets = [this] { return bets; };
        s.Prizes = [this] { return prizes; };
        s.IsBattleActive = [this] { return battle; };
        s.CurrentScreenName = [this] { return screen; };
        s.HasScriptOp = [this](const std::string& id, const std::string& op) {
            auto it = scripts.find(id);
            return it != scripts.end() && (op.empty() || it->second.count(op));
        };
        s.CallScriptOp = [this, rec](const std::string& id, const std::string& op, const script::Values& args) {
            std::string line = id + "." + op;
            for (const Value& a : args) line += " " + (a.IsNumber() ? std::to_string(a.AsInteger()) : a.Truthy() ? "true" : "false");
            rec(line);
            return scripts[id][op];
        };
        return s;
    }
    // One run of the queued actions, as the main loop makes it.
    void RunQueued() {
        std::vector<std::function<void()>> now;
        now.swap(queued);
        for (auto& a : now) a();
    }
    std::function<void()> reconnect;
};

class SessionFlowTest : public ::testing::Test {
protected:
    LogOracle log;
    FakeSession world;
    SessionFlow flow{world.Services()};
};

// The logout empties the session in order, and its handler runs at the second run of queued
// actions after the network logout finished, not at the first.
TEST_F(SessionFlowTest, LogoutRunsHandlerTwoUpdatesAfterNetworkLogout) {
    world.profile = {{"LastLoggedInNetwork", "vk"}, {"ADXReferrer", "r"}};
    int handler_runs = 0;
    flow.PerformLogOut([&] { ++handler_runs; });
    EXPECT_EQ(world.calls, (std::vector<std::string>{"native LocalNotifications RemoveAll|Bonus", "disconnect",
                                                     "clear stored", "remove GiftsEvent", "remove PromoActionsShown",
                                                     "remove LobbyRoom", "remove SlotsDescs",
                                                     "remove RegisteredForPushNotifications", "screen loader",
                                                     "social logout"}));
    EXPECT_EQ(world.profile.count("LastLoggedInNetwork"), 0u);
    EXPECT_EQ(world.profile.count("ADXReferrer"), 1u);
    world.logout_done();
    EXPECT_EQ(world.profile.count("ADXReferrer"), 0u);
    world.RunQueued();
    EXPECT_EQ(handler_runs, 0);
    world.RunQueued();
    EXPECT_EQ(handler_runs, 1);
}

// A push logout that fails is logged; the rest of the logout still runs.
TEST_F(SessionFlowTest, FailingPushLogoutIsLoggedAndLogoutGoesOn) {
    log.Expect("LogOut event error: no route");
    world.throw_on_get = true;
    int handler_runs = 0;
    flow.PerformLogOut([&] { ++handler_runs; });
    world.logout_done();
    world.RunQueued();
    world.RunQueued();
    EXPECT_EQ(handler_runs, 1);
}

// The push logout address by environment and device; the UUID is percent-encoded, so a value
// holding "&" or "=" cannot add parameters.
TEST_F(SessionFlowTest, PushLogoutAddress) {
    struct Case {
        const char* env;
        const char* os;
        const char* platform;
        std::optional<std::string> uuid;
        const char* url;
    };
    const Case cases[] = {
        {"Live", "Android", "pad", "abc", "http://127.0.0.1:9/logout?app=vellory&env=live&uid=abc&platform=android"},
        {"QA", "iOS", "pad", std::nullopt, "http://127.0.0.1:9/logout?app=vellory&env=qa&platform=ipad"},
        {"Dev", "iOS", "phone", "a&env=live=#+ x", "http://127.0.0.1:9/logout?app=vellory&env=dev&uid=a%26env%3Dlive%3D%23%2B%20x&platform=iphone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        world.environment = c.env;
        world.os = c.os;
        world.platform = c.platform;
        world.uuid = c.uuid;
        EXPECT_EQ(flow.PushLogOutUrl(), c.url);
    }
}

// A network login requests the loader, starts the social login two queue runs later, connects on
// success; a cancel forgets the network and goes to the login screen. Facebook from guest mode
// marks the migration, a guest login removes the mark.
TEST_F(SessionFlowTest, LoginsAreDeferredAndMarkMigration) {
    world.guest_mode = true;
    flow.FacebookLogin();
    EXPECT_EQ(world.profile["AccountMigrationInProgress"], "true");
    EXPECT_EQ(world.calls, (std::vector<std::string>{"engine facebook", "screen loader"}));
    world.RunQueued();
    EXPECT_EQ(world.calls.size(), 2u);
    world.RunQueued();
    EXPECT_EQ(world.calls.back(), "social login");
    world.login_ok();
    EXPECT_EQ(world.calls.back(), "connect");

    world.calls.clear();
    world.profile["LastLoggedInNetwork"] = "guest";
    flow.GuestLogin();
    EXPECT_EQ(world.profile.count("AccountMigrationInProgress"), 0u);
    world.RunQueued();
    world.RunQueued();
    world.login_cancel();
    EXPECT_EQ(world.calls, (std::vector<std::string>{"engine guest", "screen loader", "social login", "cancel login",
                                                     "screen main_menu"}));
    EXPECT_EQ(world.profile.count("LastLoggedInNetwork"), 0u);
}

// A slot launch cuts the stored list back to the login, stores "slot.init" whose reconnect
// re-enters the slot without the loading screen, and enters the slot.
TEST_F(SessionFlowTest, LaunchSlotStoresSlotInitAndEntersSlot) {
    flow.LaunchSlot("gold_rush", 7);
    EXPECT_EQ(world.calls, (std::vector<std::string>{"remove FreeSpinsGain", "pop user.authenticate",
                                                     R"(stored slot.init {"event":"slot.init","slotId":7})",
                                                     "slot screen gold_rush"}));
    EXPECT_EQ(world.profile["CurrentSlotId"], "7");
    world.reconnect();
    EXPECT_EQ(world.calls.back(), "slot screen gold_rush skip");

    // A slot the list refuses gets its refusal only: no "slot.init" goes out, nothing is stored.
    world.calls.clear();
    flow.LaunchSlot("unknown", 8);
    EXPECT_EQ(world.calls, (std::vector<std::string>{"slot screen unknown"}));
    EXPECT_EQ(world.profile["CurrentSlotId"], "7");
}

// Availability by level and coming-soon; bet money by id.
TEST_F(SessionFlowTest, SlotAvailabilityAndBetMoney) {
    world.slots = {{std::nullopt, 1, false}, {1, 10, false}, {2, 11, false}, {3, 1, true}, {4, std::nullopt, false}};
    EXPECT_EQ(flow.IsSlotAvailable(1), true);    // level equal to the player's
    EXPECT_EQ(flow.IsSlotAvailable(2), false);
    EXPECT_EQ(flow.IsSlotAvailable(3), false);   // coming soon
    EXPECT_EQ(flow.IsSlotAvailable(4), std::nullopt);
    EXPECT_EQ(flow.IsSlotAvailable(9), std::nullopt);
    world.bets = {{1, 100}, {5, 2500}};
    EXPECT_EQ(flow.GetBetMoney(5), 2500);
    EXPECT_EQ(flow.GetBetMoney(6), std::nullopt);
}

// Two unshown prizes show two windows (coins, then diamonds); a second call shows nothing and
// still answers true. Without the dialog script, on the loader and in a battle nothing shows.
TEST_F(SessionFlowTest, PendingPrizesShowOnce) {
    for (int i = 0; i < 2; ++i) world.shown.push_back(std::make_unique<bool>(false));
    world.prizes = {{1, 0, 3, 300, 0, world.shown[0].get()}, {2, 1, 1, 100, 5, world.shown[1].get()}};
    EXPECT_FALSE(flow.ShowPendingPrizes());   // no dialog script
    world.scripts["ui_windows"]["ShowWinnerOfBestPlayerWindow"] = Value();
    world.screen = "loader";
    EXPECT_FALSE(flow.ShowPendingPrizes());
    world.screen = "lobby";
    world.battle = true;
    world.scripts["level"]["ShowPendingPrizesInBattle"] = Value();
    EXPECT_FALSE(flow.ShowPendingPrizes());
    EXPECT_EQ(world.calls, (std::vector<std::string>{"level.ShowPendingPrizesInBattle"}));
    world.battle = false;
    world.calls.clear();
    EXPECT_TRUE(flow.ShowPendingPrizes());
    EXPECT_EQ(world.calls, (std::vector<std::string>{"ui_windows.ShowWinnerOfBestPlayerWindow 3 0 1 300 1",
                                                     "ui_windows.ShowWinnerOfBestPlayerWindow 1 1 2 5 2"}));
    world.calls.clear();
    EXPECT_TRUE(flow.ShowPendingPrizes());
    EXPECT_TRUE(world.calls.empty());
}

// The back key goes down the chain until a script takes it.
TEST_F(SessionFlowTest, BackKeyStopsAtFirstTaker) {
    flow.OnBackPressed();   // no scripts: nothing
    EXPECT_TRUE(world.calls.empty());
    world.scripts["ui_windows"]["OnBackPressed"] = Value(false);
    world.scripts["level"]["OnBackPressed"] = Value(true);
    world.scripts["lobby"]["OnBackPressed"] = Value(true);
    flow.OnBackPressed();
    EXPECT_EQ(world.calls, (std::vector<std::string>{"ui_windows.OnBackPressed", "level.OnBackPressed"}));
}

TEST(SpriteOffset, CentreToCentre) {
    const std::vector<double> d = screens::GetSpriteOffset({10, 20, 100, 40}, {50, 60, 20, 20});
    EXPECT_EQ(d, (std::vector<double>{0, -30, 0}));
}


// The session globals from Lua over the running client.
class SessionGlobals : public CoreWorld {
protected:
    void SetUp() override {
        Build(HostOptions());
        online = std::make_unique<online::OnlineModule>(*app);
        screens = std::make_unique<screens::ScreensModule>(*app, *online);
        app->shell().Main();
    }
    void TearDown() override {
        engine.Close();
        screens.reset();
        online.reset();
        TearDownWorld();
    }
    script::Value Lua(const std::string& code) {
        script::Values out = engine.RunString(code, "=test");
        return out.empty() ? script::Value() : out[0];
    }
    std::unique_ptr<online::OnlineModule> online;
    std::unique_ptr<screens::ScreensModule> screens;
};

// Text lengths count characters, offsets run centre to centre, and a slot id that is no whole
// number is refused before anything is sent.
TEST_F(SessionGlobals, HelpersAndRefusedSlotId) {
    EXPECT_EQ(Lua("return GetTextLength('a\\xC3\\xB1b')").AsNumber(), 3);
    EXPECT_TRUE(Lua("local v = GetSpriteOffset({Left = 10, Top = 20, Width = 100, Height = 40},"
                    " {Left = 50, Top = 60, Width = 20, Height = 20}) return v.x == 0 and v.y == -30")
                    .Truthy());
    EXPECT_TRUE(Lua("return GetBetMoney('5') == nil and IsSlotAvailable(1) == nil").Truthy());
    const std::string message = Lua("local ok, e = pcall(LaunchSlot, 'gold', '1.5') return e").AsText();
    EXPECT_NE(message.find("is not a whole number"), std::string::npos) << message;
    EXPECT_EQ(online->connection().stored().entries().size(), 0u);
    // A numeric text is an id: the entry is stored with the number.
    Lua("ApplicationDataSet(SLOTS_DESCS, {{path = 'gold', id = 7}}) LaunchSlot('gold', '7')");
    ASSERT_EQ(online->connection().stored().entries().size(), 1u);
    EXPECT_EQ(app->config().GetProfileProperty("CurrentSlotId"), "7");
}

}  // namespace
}  // namespace vellory::testing
