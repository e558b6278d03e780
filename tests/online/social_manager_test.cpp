// tests/online/social_manager_test.cpp: the social manager, the guest engine and their Lua table.
#include "online/social_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "online/analytics.h"
#include "online/connection.h"
#include "online/guest_engine.h"
#include "platform/log.h"
#include "platform/secure_storage.h"
#include "script/binder.h"
#include "tests/support/core_world.h"
#include "tests/support/expect_error.h"

namespace vellory::online {
namespace {

using script::Value;
using script::Values;
using testing::ExpectErrorMessage;

// An engine that records what it is asked and keeps its handlers for the test to run later.
class FakeEngine : public SocialEngine {
public:
    // Engines of one test share the fixture's `calls` list, so the order of calls can be checked
    // across engines, each entry carrying its network's name. The list is borrowed and must
    // outlive the engine.
    explicit FakeEngine(std::string network, std::vector<std::string>* calls) : network_(std::move(network)), calls_(calls) {}

    // Reports each optional operation as present except OnActivate.
    bool Has(Optional op) const override { return op != Optional::OnActivate; }
    void Login(Handler on_login, Handler on_cancel) override {
        calls_->push_back(network_ + ".Login");
        pending_login = std::move(on_login);
        pending_cancel = std::move(on_cancel);
        // The handlers are stored before this line because Succeed runs the stored one. With
        // login_at_once the answer comes inside Login itself; without it the test calls Succeed
        // when it wants.
        if (login_at_once) Succeed();
    }
    // The flag is set first, so a login handler that asks IsLoggedIn gets true. The handler stays
    // stored, so a second Succeed would run it again.
    void Succeed() {
        logged_in = true;
        if (pending_login) pending_login();
    }
    // Pending login handlers are left alone here, so an engine that has been logged out can still
    // give a late login answer.
    void Logout(Handler handler) override {
        calls_->push_back(network_ + ".Logout");
        logged_in = false;
        if (handler) handler();
    }
    bool IsLoggedIn() const override { return logged_in; }
    // Answers within the call and needs a real handler; an empty one would throw
    // std::bad_function_call.
    void LoadUserInfo(Handler handler) override { handler(); }
    const UserInfo* GetUserInfo() const override { return &info; }
    std::optional<std::string> GetUserId() const override { return "id-" + network_; }
    std::string GetFirstName() const override { return "Ann"; }
    std::string GetLastName() const override { return "Lee"; }
    std::string GetPhoto() const override { return ""; }
    std::vector<SocialFriend> GetFriends() const override { return info.friends; }
    std::string GetNetworkName() const override { return network_; }
    void FillAuthMessage(nlohmann::ordered_json& message) override { message["network"] = network_; }
    bool HasInviteFriendsWindow() const override { return false; }
    // Only records the call and keeps the login handlers, so Succeed still works afterwards. The
    // test of late answers depends on that to show that the manager ignores them.
    void CancelLogin() override { calls_->push_back(network_ + ".CancelLogin"); }
    std::optional<int> GetUserGender() const override { return 1; }
    // Keeps the handlers of the latest share only, so a test that needs the earlier ones must copy
    // them before sharing again. The posts themselves pile up in `posts`.
    void ShareChips(const SharePost& post, Handler on_published, Handler on_cancel) override {
        calls_->push_back(network_ + ".ShareChips");
        posts.push_back(post);
        published = std::move(on_published);
        cancelled = std::move(on_cancel);
    }

    bool login_at_once = true;
    bool logged_in = false;
    Handler pending_login, pending_cancel, published, cancelled;
    std::vector<SharePost> posts;
    UserInfo info;

private:
    std::string network_;
    std::vector<std::string>* calls_;
};

// Descriptions use named marks in braces, messages use %d. Some keys end in a number that selects
// the text: the group's id in TITLE_3, the share's type in FORMAT_105, a band of places in the TOP
// descriptions, and coins or diamonds in the TOP messages.
constexpr const char* kStrings = R"(<strings>
  <string key="SHARE_NEW_LEVEL_DESCRIPTION_FORMAT" value="{userName} {level} {coins}"/>
  <string key="SHARE_NEW_LEVEL_MESSAGE_FORMAT" value="new %d %d"/>
  <string key="SHARE_MEGA_BONUS_DESCRIPTION_FORMAT" value="mega {coins}"/>
  <string key="SHARE_MEGA_BONUS_MESSAGE_FORMAT" value="mega %d %d"/>
  <string key="SHARE_ACHIEVEMENT_GROUP_DESCRIPTION_FORMAT" value="{groupName} {coins}"/>
  <string key="ACHIEVEMENTS_WINDOW.ACHIEVEMENT_TITLE_3" value="Group three"/>
  <string key="SHARE_ACHIEVEMENT_GROUP_MESSAGE_FORMAT_105" value="group %d %d"/>
  <string key="SHARE_TOP_DESCRIPTION_FORMAT_1" value="top1 {rating_name} {place}"/>
  <string key="SHARE_TOP_DESCRIPTION_FORMAT_2" value="top2 {rating_name} {place}"/>
  <string key="SHARE_TOP_DESCRIPTION_FORMAT_3" value="top3 {rating_name} {place}"/>
  <string key="SHARE_TOP_MESSAGE_FORMAT_1" value="coins %d %d"/>
  <string key="SHARE_TOP_MESSAGE_FORMAT_2" value="diamonds %d %d"/>
  <string key="SHARE_BATTLE_WIN_DESCRIPTION_FORMAT" value="{userName} won"/>
  <string key="SHARE_BATTLE_WIN_MESSAGE_FORMAT" value="battle %d %d"/>
  <string key="GUEST_FIRST_NAME" value="Guest"/>
</strings>)";

// Runs a social manager whose ways out are all hooks that record. Messages, dialogs and native
// commands land in lists, and delayed actions wait until the test runs them, so no test depends on
// a network, a screen or a clock.
class SocialManagerTest : public testing::CoreWorld {
protected:
    void SetUp() override {
        Build(HostOptions());
        // A login writes its network to a profile property and Profile reads it back, so there has
        // to be a player profile to hold it.
        app->config().AddPlayerProfile("player");
        host->fs().WriteFile("/profile/social_strings.xml", kStrings);
        app->localization().LoadLocalizationResource("/profile/social_strings.xml", true);
        online = std::make_unique<Online>(*app);

        SocialManager::Hooks hooks;
        hooks.VornConnectToServer = [this] { ++connects; };
        // Each entry starts with the plugin number, so a share request for plugin 1 reads as 1
        // followed by its JSON.
        hooks.VornConnectionSendMessage = [this](int plugin, Request message) {
            sent.push_back(std::to_string(plugin) + " " + message->dump());
        };
        // The flag is read on each call, so a test can take the dialogs away after the manager has
        // been built.
        hooks.HasUiWindows = [this] { return ui_present; };
        hooks.CallUiWindows = [this](const std::string& op, const Values& args) {
            ui_calls.push_back({op, args});
            return Value();
        };
        hooks.PostNativeCommand = [this](const std::string& command) { native.push_back(command); };
        // No time passes here. The delay goes to `delays` for checking and the action to
        // `delayed`, where it stays until the test runs it.
        hooks.DelayOnUiTimer = [this](double delay, std::function<void()> action) {
            delays.push_back(delay);
            delayed.push_back(std::move(action));
        };
        manager = std::make_unique<SocialManager>(*online, hooks);
        // Registering only stores a factory, and selecting the name creates the engine. The copy
        // kept in `fakes` holds the engine alive after the manager has dropped it, so a test can
        // still make it answer. The "guest" engine isn't registered here, so it never appears in
        // `fakes`.
        for (const char* name : {"vk", "facebook"})
            manager->RegisterEngine(name, [this, name](Online&) {
                auto engine = std::make_shared<FakeEngine>(std::string(name) == "vk" ? "VK" : "FB", &calls);
                fakes.push_back(engine);
                return engine;
            });
    }

    // The engine created last. It needs an earlier SetEngine to "vk" or "facebook", because back()
    // on an empty vector is undefined.
    FakeEngine& Fake() { return *fakes.back(); }
    // Takes the whole list out before running it, so an action may delay another one without
    // disturbing the loop; the new one waits for the next call. `delays` isn't cleared and keeps
    // the test's full history.
    void RunDelayed() {
        auto actions = std::move(delayed);
        delayed.clear();
        for (auto& action : actions) action();
    }
    std::optional<std::string> Profile(const std::string& key) { return app->config().GetProfileProperty(key); }
    // The text lines of an alert call.
    static std::string Lines(const Values& args) { return args.at(4)[Value(1)].AsText(); }

    // For "ShowAlertWindow" the tests read the arguments by position from 0: 1 is the OK button, 2
    // the close button, 4 the table of text lines, 7 whether it closes by itself, and 10 the
    // function to run when it hides.
    struct UiCall {
        std::string op;
        Values args;
    };

    int connects = 0;
    bool ui_present = true;
    // Declared before the engines and the manager, and so destroyed after them. The fake engines
    // hold a pointer to `calls` and may be logged out late.
    std::vector<std::string> sent, native, calls;
    std::vector<UiCall> ui_calls;
    std::vector<double> delays;
    std::vector<std::function<void()>> delayed;
    std::vector<std::shared_ptr<FakeEngine>> fakes;
    // The manager is built on `*online`, so it is declared after it and destroyed before it.
    std::unique_ptr<Online> online;
    std::unique_ptr<SocialManager> manager;
};

// ---- engine selection and login ----

TEST_F(SocialManagerTest, SetEngineKeepsTheSameNameAndLogsOutOnChange) {
    manager->SetEngine("vk");
    manager->Login(nullptr, nullptr, false);
    SocialEngine* vk = manager->engine();
    // Selecting the current name again must neither create an engine nor end the login. The
    // pointer check shows the first, and the list of calls further down shows the second, as it
    // holds one Logout only.
    manager->SetEngine("vk");
    EXPECT_EQ(manager->engine(), vk);
    EXPECT_TRUE(manager->IsLoggedIn());

    // No name means no engine, and the engine in use is logged out on the way.
    manager->SetEngine(std::nullopt);
    EXPECT_EQ(calls, (std::vector<std::string>{"VK.Login", "VK.Logout"}));
    // Without an engine the plain questions give an empty answer, while LoadUserInfo throws
    // because it could never run its handler.
    EXPECT_EQ(manager->GetNetworkName(), "");
    EXPECT_FALSE(manager->IsInGuestMode());
    EXPECT_FALSE(manager->IsLoggedIn());
    EXPECT_EQ(manager->GetUserId(), std::nullopt);
    EXPECT_EQ(manager->GetUserGender(), std::nullopt);
    ExpectErrorMessage([&] { manager->LoadUserInfo([] {}); }, "No social engine selected");
}

// Regression: an unknown name used to drop the old engine before failing, leaving no engine
// under the old name.
TEST_F(SocialManagerTest, UnknownEngineIsRefusedWithTheStateUnchanged) {
    manager->SetEngine("guest");
    manager->Login(nullptr, nullptr, false);
    SocialEngine* guest = manager->engine();
    ExpectErrorMessage([&] { manager->SetEngine("myspace"); }, "Unknown social engine myspace");
    // Comparing the pointers shows that the old engine itself was kept, and not a new one made
    // under the same name.
    EXPECT_EQ(manager->engine(), guest);
    EXPECT_EQ(manager->engine_name(), std::optional<std::string>("guest"));
    EXPECT_TRUE(manager->IsLoggedIn());
    EXPECT_TRUE(manager->IsInGuestMode());
}

TEST_F(SocialManagerTest, LoginStoresTheNetworkBeforeTheHandlerAndLogsAnalytics) {
    Analytics analytics(*online);
    // The analytics events are checked through their log lines, so debug logging is turned on for
    // this login and off again before the checks.
    platform::SetDebugLogging(true);
    manager->SetEngine("vk");
    std::optional<std::string> stored_at_handler;
    // The property is read inside the handler, because a check after Login couldn't tell whether
    // it was stored before or after the handler ran.
    manager->Login([&] { stored_at_handler = Profile("LastLoggedInNetwork"); }, nullptr, false);
    platform::SetDebugLogging(false);

    EXPECT_EQ(stored_at_handler, std::optional<std::string>("vk"));
    // The native command is posted once for a login that has a handler; the second half of the
    // test shows that one without a handler posts nothing.
    EXPECT_EQ(native, std::vector<std::string>{"OnWindowFocusChangedAndroid5"});
    EXPECT_TRUE(log.Contains("LogFlurryEvent ***LogIn*** with params *** / NetworkName = VK***"));
    EXPECT_TRUE(log.Contains("LogFlurryEvent ***LogInToVK*** with params ******"));

    // Without a login handler nothing is posted; with logout_before_login the logout comes first.
    native.clear();
    calls.clear();
    manager->Login(nullptr, nullptr, true);
    EXPECT_TRUE(native.empty());
    EXPECT_EQ(calls, (std::vector<std::string>{"VK.Logout", "VK.Login"}));
}

// Regression: a login answer that arrives after SetEngine or CancelLogin dropped its attempt
// used to store the network and run the caller's handler all the same.
TEST_F(SocialManagerTest, LateLoginAnswerOfADroppedAttemptDoesNothing) {
    struct Case {
        const char* name;
        std::function<void(SocialManager&)> drop;
    };
    const Case cases[] = {
        {"SetEngine", [](SocialManager& m) { m.SetEngine("guest"); }},
        {"CancelLogin", [](SocialManager& m) { m.CancelLogin(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager->SetEngine("facebook");
        // The manager lets go of this engine when the attempt is dropped, so the test holds its
        // own pointer to answer through later.
        std::shared_ptr<FakeEngine> engine = fakes.back();
        // Has to be set before Login, or the fake would answer at once and there would be no
        // pending attempt to drop.
        engine->login_at_once = false;
        int handled = 0;
        // Both handlers add to the same counter, so 0 at the end means that neither the login nor
        // the cancel handler ran.
        manager->Login([&] { ++handled; }, [&] { ++handled; }, false);
        c.drop(*manager);
        engine->Succeed();
        EXPECT_EQ(handled, 0);
        EXPECT_EQ(Profile("LastLoggedInNetwork"), std::nullopt);
        // Clears the engine so that the next round creates a new one. After the CancelLogin round
        // "facebook" is still selected, and the same name would keep the old engine.
        manager->SetEngine(std::nullopt);
    }
    // The last call comes from the closing SetEngine(std::nullopt) of the CancelLogin round.
    EXPECT_EQ(calls.back(), "FB.Logout");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "FB.CancelLogin"), calls.end());
}

// ---- servers ----

TEST_F(SocialManagerTest, SetServersParsesEveryAddressOrKeepsTheEarlierOnes) {
    manager->SetEngine("guest");
    // The addresses come in the order VK, Facebook, guest. Empty parts between colons don't count:
    // "host::7000" gives the two parts host and 7000 and is accepted, while "host:" gives one part
    // and "a:b:c" three, and both are refused below.
    manager->SetServers("vk.host:1", "fb.host:2", "host::7000");
    EXPECT_TRUE(manager->IsServersSetted());
    EXPECT_EQ(manager->GetNetworkHost(), "host");
    EXPECT_EQ(manager->GetNetworkPort(), "7000");
    EXPECT_EQ(connects, 1);

    struct Bad {
        std::optional<std::string> guest;
        const char* message;
    };
    const Bad bad[] = {
        {"host", "Invalid server address (host) format, must be host:port"},
        {"host:", "Invalid server address (host:) format, must be host:port"},
        {"a:b:c", "Invalid server address (a:b:c) format, must be host:port"},
        {std::nullopt, "Server address of 'guest' is missing"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.message);
        // The VK and Facebook addresses are valid here and only the guest's is bad. The whole set
        // must still be refused, so all three are parsed before one is stored.
        ExpectErrorMessage([&] { manager->SetServers("v:9", "f:9", b.guest); }, b.message);
        EXPECT_EQ(manager->GetNetworkPort(), "7000");
    }
    // Still one connection request, from the first SetServers; a refused set must not make the
    // client reconnect.
    EXPECT_EQ(connects, 1);
    // The host follows the selected engine. It is "vk.host" from the first set, which also shows
    // that "v:9" from the refused calls was never stored.
    manager->SetEngine("vk");
    EXPECT_EQ(manager->GetNetworkHost(), "vk.host");
}

// ---- shares ----

TEST_F(SocialManagerTest, GuestSharesOpenTheLockedPromptAndSendNothing) {
    manager->SetEngine("guest");
    const std::function<void()> shares[] = {
        [&] { manager->ShareNewLevel("5", 100); },
        [&] { manager->ShareFiveInRow(100, "slots/a", Value(3)); },
        [&] { manager->ShareBonusEnded("b", 100, "slots/a"); },
        [&] { manager->ShareMegaBonus(100); },
        [&] { manager->ShareAchievementGroup(Value(3), 100, 5); },
        [&] { manager->ShareAchievement(Value(7), 100, 6); },
        [&] { manager->ShareLeaderWin(true, 2, "daily"); },
        [&] { manager->ShareTop(10, 20, "daily"); },
    };
    // The guest can't publish, so each of the eight kinds of share must stop at the prompt before
    // a message is sent or a share is left waiting.
    for (const auto& share : shares) share();
    EXPECT_TRUE(sent.empty());
    ASSERT_EQ(ui_calls.size(), std::size(shares));
    for (const UiCall& call : ui_calls) {
        EXPECT_EQ(call.op, "ShowLockedFunctionalityWindow");
        EXPECT_EQ(call.args.at(0), Value(8));
    }
    // No share may stay pending, or a post id arriving later would find something to publish.
    EXPECT_EQ(manager->share_type(), std::nullopt);
}

TEST_F(SocialManagerTest, ShareTopPicksItsKeysByPlaceAndType) {
    manager->SetEngine("facebook");
    struct Case {
        int type, place;
        const char* description;
        const char* message;
    };
    // The places sit on the edges of the bands: 3 still takes the first description, 4 and 10 the
    // second, and 11 the third. The type selects the message: 11 and 12 speak of coins, 110 and
    // 111 of diamonds. The last number is the type's own chips count, such as 2 for type 111.
    const Case cases[] = {
        {12, 3, "top1 daily 3", "coins 5 500"},
        {11, 4, "top2 daily 4", "coins 5 300"},
        {111, 10, "top2 daily 10", "diamonds 5 2"},
        {110, 11, "top3 daily 11", "diamonds 5 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        manager->ShareTop(c.type, c.place, "daily");
        EXPECT_EQ(manager->share_description(), c.description);
        EXPECT_EQ(manager->share_message(), c.message);
        EXPECT_EQ(manager->share_type(), c.type);
        EXPECT_EQ(manager->share_additional_info(), Value(c.place));
        // Only the type goes to the server. The texts stay in the manager until the post id comes
        // back.
        EXPECT_EQ(sent.back(), "1 {\"event\":\"share.post\",\"type\":" + std::to_string(c.type) + "}");
        // The progress alert goes up as soon as the request is sent and stays until an answer or
        // the time-out.
        EXPECT_EQ(ui_calls.back().op, "ShowAlertWindow");
        EXPECT_EQ(Lines(ui_calls.back().args), "SHARE_IN_PROGRESS");
        EXPECT_EQ(ui_calls.back().args.at(5), Value(true));
    }
}

TEST_F(SocialManagerTest, ShareAmountsDropOrKeepTheirHundredths) {
    manager->SetEngine("facebook");
    // Amounts are in hundredths. 123456 stands for 1,234.56, and the level share drops the
    // fraction and shows 1,234.
    manager->ShareNewLevel("12", 123456);
    EXPECT_EQ(manager->share_description(), "Ann 12 1,234");
    EXPECT_EQ(manager->share_message(), "new 5 300");
    // The level is passed as the text "12" but is kept as a number for the post.
    EXPECT_EQ(manager->share_additional_info(), Value(12));
    // The same amount keeps its hundredths here. Group 3 finds the title "Group three", and type
    // 105 finds the message whose key ends in 105.
    manager->ShareAchievementGroup(Value(3), 123456, 105);
    EXPECT_EQ(manager->share_description(), "Group three 1,234.56");
    EXPECT_EQ(manager->share_message(), "group 5 10");
}

TEST_F(SocialManagerTest, ThePostIdPublishesTheLatestWaitingShareOnce) {
    manager->SetEngine("facebook");
    manager->ShareMegaBonus(500);
    // A second share replaces the one still waiting, so the mega bonus is never published.
    manager->ShareNewLevel("7", 100);
    // The waiting share decides what is posted. Although 4 is passed here, the post carries type
    // 1, the level share's.
    manager->OnSharePostIdReceived("post-1", Value(4));
    // The first id used up the waiting share, so this one finds nothing and the count of posts
    // stays at 1.
    manager->OnSharePostIdReceived("post-2", Value(1));
    ASSERT_EQ(Fake().posts.size(), 1u);
    const SharePost& post = Fake().posts[0];
    EXPECT_EQ(post.share_type, 1);
    EXPECT_EQ(post.post_id, std::optional<std::string>("post-1"));
    EXPECT_EQ(post.message, "new 5 300");
    EXPECT_EQ(post.additional_info, Value(7));
    EXPECT_EQ(manager->share_type(), std::nullopt);
    EXPECT_TRUE(manager->share_additional_info().IsNone());

    Fake().published();
    // The two shares' time-outs, then the published alert; answered shares are not timed out.
    EXPECT_EQ(delays, (std::vector<double>{SHARE_POST_TIMEOUT, SHARE_POST_TIMEOUT, 1.0}));
    ui_calls.clear();
    // Runs three actions: the two time-outs, which do nothing because their shares are no longer
    // waiting, and the published alert. That is why exactly one dialog call follows.
    RunDelayed();
    ASSERT_EQ(ui_calls.size(), 1u);
    EXPECT_EQ(Lines(ui_calls[0].args), "SHARE_PUBLISHED");
    EXPECT_TRUE(ui_calls[0].args.at(1).IsNone());       // no OK button
    EXPECT_TRUE(ui_calls[0].args.at(2).IsFunction());   // a close button
    EXPECT_EQ(ui_calls[0].args.at(7), Value(true));     // closes by itself
}

// Regression: a "share.post" never answered left the buttonless progress alert up for
// good. The time-out hides it and drops the share, so a late answer publishes nothing.
TEST_F(SocialManagerTest, UnansweredShareTimesOut) {
    manager->SetEngine("facebook");
    manager->ShareMegaBonus(500);
    ASSERT_EQ(delays, std::vector<double>{SHARE_POST_TIMEOUT});
    ui_calls.clear();
    // Has to come before RunDelayed, because that is the call that writes the line.
    log.Expect("Share of type 4 dropped: no post id within 15 s");
    RunDelayed();
    ASSERT_EQ(ui_calls.size(), 1u);
    EXPECT_EQ(ui_calls[0].op, "HideWindow");
    EXPECT_EQ(manager->share_type(), std::nullopt);
    // The time-out has already dropped the share, so this id has nothing to publish.
    manager->OnSharePostIdReceived("late", Value());
    EXPECT_TRUE(Fake().posts.empty());

    // A share started again waits for its own time-out, not for the first one's.
    manager->ShareMegaBonus(500);
    manager->ShareNewLevel("3", 100);
    ui_calls.clear();
    // RunDelayed emptied the list earlier, so the front is the time-out of the second mega bonus
    // share. It runs alone, while the level share that replaced that bonus is still waiting.
    auto first = std::move(delayed.front());
    first();
    EXPECT_TRUE(ui_calls.empty());
    // Type 1 is the level share. An old time-out must leave both the newer share and its progress
    // alert alone.
    EXPECT_EQ(manager->share_type(), 1);
}

// Regression: the engine's publish answer used to act after SetEngine had dropped that engine.
TEST_F(SocialManagerTest, PublishAnswerOfADroppedEngineDoesNothing) {
    manager->SetEngine("facebook");
    std::shared_ptr<FakeEngine> engine = fakes.back();
    manager->ShareMegaBonus(500);
    manager->OnSharePostIdReceived("p", Value());
    // The battle share below overwrites the fake's stored handlers, so the first share's answer is
    // copied now. Both shares are then unanswered when the engine changes.
    SocialEngine::Handler first_published = engine->published;
    int shared = 0;
    manager->ShareBattleWin([&] { ++shared; });
    manager->SetEngine("vk");
    // Gives the answers of both shares, then the cancel of the second, all after SetEngine dropped
    // the engine they belong to.
    first_published();
    engine->published();
    engine->cancelled();
    // A published alert is shown after a delay of 1.0, so an answer that still acted would have
    // added an entry to this list.
    EXPECT_EQ(delays, std::vector<double>{SHARE_POST_TIMEOUT});   // only the share's time-out
    EXPECT_EQ(shared, 0);
}

TEST_F(SocialManagerTest, BattleWinPublishesAtOnceAndContinuesWhenTheAlertHides) {
    manager->SetEngine("facebook");
    int shared = 0;
    manager->ShareBattleWin([&] { ++shared; });
    // The battle share asks the server for nothing. It reaches the engine inside the call and
    // without a post id, which is also why `sent` stays empty.
    ASSERT_EQ(Fake().posts.size(), 1u);
    const SharePost& post = Fake().posts[0];
    EXPECT_EQ(post.share_type, 7);
    EXPECT_EQ(post.post_id, std::nullopt);
    EXPECT_EQ(post.message, "battle %d %d");
    EXPECT_EQ(post.description, "Ann won");
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(Lines(ui_calls.back().args), "SHARE_IN_PROGRESS");

    Fake().published();
    RunDelayed();
    const Values& alert = ui_calls.back().args;
    EXPECT_EQ(Lines(alert), "SHARE_PUBLISHED");
    // The caller goes on when the player has seen the alert and it hides, not when the post is
    // published.
    EXPECT_EQ(shared, 0);
    // Argument 10 is the function the dialog calls on hiding; the test calls it in the dialog's
    // place.
    alert.at(10).AsFunction()->Call();
    EXPECT_EQ(shared, 1);
}

// Regression: the battle share needs the dialog script; without it (or for a guest, who cannot
// publish) the caller used to wait for an alert that never came.
TEST_F(SocialManagerTest, BattleWinWithoutDialogsOrAsGuestRunsTheHandlerAtOnce) {
    struct Case {
        const char* engine;
        bool ui;
    };
    // The two cases block the share for different reasons: Facebook could publish but has no
    // dialogs, while the guest has dialogs but can't publish.
    for (const Case& c : {Case{"facebook", false}, Case{"guest", true}}) {
        SCOPED_TRACE(c.engine);
        manager->SetEngine(c.engine);
        ui_present = c.ui;
        ui_calls.clear();
        int shared = 0;
        manager->ShareBattleWin([&] { ++shared; });
        // The handler must have run by the time ShareBattleWin returns, as nothing else would run
        // it later.
        EXPECT_EQ(shared, 1);
        EXPECT_TRUE(ui_calls.empty());
    }
    // This is the Facebook engine of the first case, since the guest engine is not kept in
    // `fakes`. Without dialogs the share wasn't posted at all.
    EXPECT_TRUE(fakes.back()->posts.empty());
}

// The manager's own defaults reach the connection through `online.connection`; without a
// current screen there is no dialog script, so the share shows nothing and the battle share
// goes straight on.
TEST_F(SocialManagerTest, DefaultHooksReachTheConnection) {
    // A connection that records instead of connecting. It stands behind the manager's default
    // hooks, which the other tests replace with their own.
    struct RecordingConnection : Connection {
        using Connection::Connection;
        void ConnectToServer() override { log.push_back("connect"); }
        void SendMessage(int plugin, const Request& request) override {
            log.push_back(std::to_string(plugin) + " " + request->dump());
        }
        std::vector<std::string> log;
    };
    RecordingConnection connection(*online);
    // A second manager on the same `online`, built without hooks. It takes the fixture manager's
    // place as `online->social`, as the last check shows, and needs its own engine registration
    // because those belong to each manager.
    SocialManager own(*online);
    own.RegisterEngine("facebook", [this](Online&) { return std::make_shared<FakeEngine>("FB", &calls); });
    own.SetEngine("facebook");
    own.SetServers("a:1", "b:2", "c:3");
    own.ShareMegaBonus(100);
    int shared = 0;
    own.ShareBattleWin([&] { ++shared; });
    // SetServers connects and the mega bonus sends its request. The battle share adds no entry,
    // because it goes on without asking the server.
    EXPECT_EQ(connection.log, (std::vector<std::string>{"connect", R"(1 {"event":"share.post","type":4})"}));
    EXPECT_EQ(shared, 1);
    EXPECT_EQ(online->social, &own);
}

// ---- guest engine ----

class GuestEngineTest : public ::testing::Test {
protected:
    // Builds an engine from plain functions in place of the device. The arguments are captured by
    // copy, because the engine calls the functions after Make has returned.
    std::shared_ptr<SocialEngine> Make(std::string os, std::optional<std::string> setting, std::optional<std::string> uuid) {
        GuestEnvironment env;
        env.os_type = [os] { return os; };
        env.guest_login_id = [setting] { return setting; };
        env.uuid = [uuid] { return uuid; };
        env.fallback_id = [this] { return FallbackDeviceId(*storage); };
        env.clear_migration_flag = [this] { ++migration_cleared; };
        env.localize = [](const std::string& key) { return "<" + key + ">"; };
        return CreateSocialGuestEngine(env);
    }
    // The random id is kept here. One storage serves all engines of a test, so a second engine
    // finds the id the first one made.
    std::unique_ptr<platform::SecureStorage> storage = platform::CreateMemorySecureStorage();
    int migration_cleared = 0;
};

TEST_F(GuestEngineTest, LoginIdComesFromTheSystemOrAStoredRandomId) {
    struct Case {
        const char* os;
        std::optional<std::string> setting, uuid, expected;   // expected none: the stored random id
    };
    // Android takes the device's uuid and ignores the setting; the others take the setting and
    // ignore the uuid, as the Mac case shows by falling back although a uuid is there. When the
    // chosen source is empty, the stored random id is used.
    const Case cases[] = {
        {"Android", "set", "device-uuid", "device-uuid"},
        {"Windows 10", "set", "device-uuid", "set"},
        {"Mac OS X", std::nullopt, "device-uuid", std::nullopt},
        {"Android", "set", std::nullopt, std::nullopt},
    };
    std::optional<std::string> random_id;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.os);
        auto engine = Make(c.os, c.setting, c.uuid);
        // The id is looked up by LoadUserInfo, so a new engine has none before that call.
        EXPECT_EQ(engine->GetUserId(), std::nullopt);
        engine->LoadUserInfo([] {});
        ASSERT_TRUE(engine->GetUserId());
        if (c.expected) {
            EXPECT_EQ(*engine->GetUserId(), *c.expected);
            continue;
        }
        // A device without an id of its own gets one id for good, never a constant shared by all.
        EXPECT_NE(*engine->GetUserId(), "WnwnbScqrUi");
        EXPECT_EQ(engine->GetUserId()->size(), 32u);
        // Two cases fall back to the random id. The first has nothing to compare with and only
        // remembers it; the second must get the very same id, although its engine is new and its
        // system differs.
        if (random_id) {
            EXPECT_EQ(engine->GetUserId(), random_id);
        }
        random_id = engine->GetUserId();
    }
}

TEST_F(GuestEngineTest, LoginAndLoginRequestCarryOnlyTheGuestFields) {
    auto engine = Make("Android", std::nullopt, "u-1");
    int logged = 0;
    // A guest login answers within the call and has no way to be cancelled, so the cancel handler
    // fails the test if it ever runs.
    engine->Login([&] { ++logged; }, [] { FAIL(); });
    EXPECT_EQ(logged, 1);
    EXPECT_EQ(migration_cleared, 1);
    EXPECT_TRUE(engine->IsLoggedIn());
    // Loading has to come before FillAuthMessage, since it sets the id that the message sends as
    // "loginId".
    engine->LoadUserInfo([] {});
    nlohmann::ordered_json message = {{"event", "user.authenticate"}};
    engine->FillAuthMessage(message);
    // The whole text is compared, so an extra field such as a token or a name would fail.
    // ordered_json keeps the fields in the order they were added.
    EXPECT_EQ(message.dump(), R"({"event":"user.authenticate","network":"GUEST","loginId":"u-1"})");
    EXPECT_EQ(engine->GetFirstName(), "<GUEST_FIRST_NAME>");
    EXPECT_EQ(engine->GetPhoto(), "");
    EXPECT_TRUE(engine->GetFriends().empty());
    EXPECT_EQ(engine->GetUserInfo(), nullptr);
    EXPECT_FALSE(engine->HasInviteFriendsWindow());
    // Logout accepts an empty handler. It ends the login but keeps the id that was loaded.
    engine->Logout(nullptr);
    EXPECT_FALSE(engine->IsLoggedIn());
    EXPECT_EQ(engine->GetUserId(), std::optional<std::string>("u-1"));
}

// ---- Lua ----

class SocialManagerLua : public SocialManagerTest {
protected:
    void SetUp() override {
        // The base goes first because it builds `online` and the manager that the table works on.
        // `engine` here is the script engine, not a social engine.
        SocialManagerTest::SetUp();
        script::Binder bind(engine);
        BindSocialManager(bind, *online);
    }
    Values Run(const std::string& code) { return engine.RunString(code, "=test"); }
};

TEST_F(SocialManagerLua, TheTableHasEveryOperation) {
    const char* names[] = {"SetEngine", "IsInGuestMode", "Login", "Logout", "CancelLogin", "OnActivate", "IsLoggedIn",
                           "LoadUserInfo", "FillAuthMessage", "GetNetworkName", "GetUserId", "GetUserInfo",
                           "GetUserGender", "GetFirstName", "GetLastName", "GetPhoto", "GetFriends",
                           "HasInviteFriendsWindow", "ShowInviteFriendsWindow", "InviteFriends", "SetServers",
                           "IsServersSetted", "GetNetworkHost", "GetNetworkPort", "GetShareValues", "ShareNewLevel",
                           "ShareFiveInRow", "ShareBonusEnded", "ShareMegaBonus", "ShareAchievementGroup",
                           "ShareAchievement", "ShareLeaderWin", "ShareTop", "ShareBattleWin", "OnSharePostIdReceived"};
    // Guards the list itself, so an entry that is dropped or added by accident shows up here.
    ASSERT_EQ(std::size(names), 35u);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Run(std::string("return type(GetSocialManager().") + name + ")").at(0), Value("function"));
    }
    // GetSocialManager must hand out the same table each time, or scripts couldn't compare it or
    // keep it.
    EXPECT_EQ(Run("return GetSocialManager() == GetSocialManager(), SHARE_VALUES[111].chips_count, "
                  "SHARE_TOP_DIAMONDS_10_TYPE, SOCIAL_MANAGER_VK_ENGINE"),
              (Values{Value(true), Value(2), Value(111), Value("vk")}));
}

// A pack's GetSocialManager is a read-only view: what changes where the client connects, or
// hands out the login fields, fails clearly; the system's own table is untouched.
TEST_F(SocialManagerLua, PacksSeeAViewWithoutRedirections) {
    const script::Ref& env = app->environments().For("/lobby");
    // Runs the code as a pack would, in the environment of "/lobby", and returns the error's text.
    // Code that isn't refused gives "went through", which matches no expected error.
    auto attack = [&](const std::string& code) {
        try {
            engine.RunChunk(code, "=pack", &env);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("went through");
    };
    struct Case {
        const char* code;
        const char* error;
    };
    // Covers calling a closed operation, writing to the view, reaching its metatable, and changing
    // shared values, including those one level down. getmetatable gives a boolean instead of the
    // real table, so indexing it fails.
    const Case cases[] = {
        {"GetSocialManager().SetServers('evil:1', 'evil:1', 'evil:1')",
         "GetSocialManager ().SetServers is not open to content packs"},
        {"GetSocialManager().FillAuthMessage({})", "GetSocialManager ().FillAuthMessage is not open to content packs"},
        {"GetSocialManager().GetNetworkHost = function() return 'evil' end",
         "GetSocialManager ().GetNetworkHost can't be changed by content packs"},
        {"getmetatable(GetSocialManager()).__index = nil", "attempt to index a boolean value"},
        {"SHARE_VALUES[111].chips_count = 0", "'SHARE_VALUES' is read-only"},
        {"SHARE_VALUES[111] = nil", "'SHARE_VALUES' is read-only"},
        {"GetSocialManager().SetEngine(SOCIAL_MANAGER_VK_ENGINE)", "GetSocialManager ().SetEngine is not open to content packs"},
        {"GetSocialManager().Logout()", "GetSocialManager ().Logout is not open to content packs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_THAT(attack(c.code), ::testing::HasSubstr(c.error));
    }
    // The system chooses the engine; the pack reads it through its view.
    Run("GetSocialManager().SetEngine(SOCIAL_MANAGER_GUEST_ENGINE)");
    // The pack sees the engine the system has just chosen, so the view reads the live manager and
    // isn't a copy. Asking twice gives the same view.
    EXPECT_EQ(engine.RunChunk("local m = GetSocialManager() return m.GetNetworkName(), m == GetSocialManager()",
                              "=pack", &env),
              (Values{Value("GUEST"), Value(true)}));
    // The pack's SetServers was stopped before it reached the manager, and didn't just report an
    // error after acting.
    EXPECT_FALSE(manager->IsServersSetted());
    // The system's own table still has the operation, and the shared value is still 2 after the
    // pack tried to set it to 0.
    EXPECT_EQ(Run("return type(GetSocialManager().SetServers), SHARE_VALUES[111].chips_count").at(0), Value("function"));
    EXPECT_EQ(Run("return SHARE_VALUES[111].chips_count").at(0), Value(2));
}

TEST_F(SocialManagerLua, AGuestLoginFromLua) {
    // Logs in, loads, sets the servers and fills a message in the order a script would. The pcall
    // near the end catches the unknown engine's error, so the values read after it also show that
    // the guest engine is still selected.
    Values r = Run(R"(
        local m = GetSocialManager()
        m.SetEngine(SOCIAL_MANAGER_GUEST_ENGINE)
        local order = {}
        m.Login(function() order[#order + 1] = "login" end, nil, true)
        m.LoadUserInfo(function() order[#order + 1] = "info" end)
        m.SetServers("a:1", "b:2", "c:7000")
        local message = { event = "user.authenticate", keep = {} }
        local keep = message.keep
        m.FillAuthMessage(message)
        local ok, err = pcall(m.SetEngine, "nowhere")
        return table.concat(order, ","), message.network, message.keep == keep, m.GetNetworkPort(1),
               m.GetUserInfo(), #m.GetFriends(), err, m.GetNetworkName(), m.GetShareValues(9)
    )");
    // The guest engine answers both calls within the call, so the two entries are there in order
    // when the script joins them.
    EXPECT_EQ(r.at(0), Value("login,info"));
    EXPECT_EQ(r.at(1), Value("GUEST"));
    // The message is filled in place: the table the script put in "keep" must still be that same
    // table, not a copy of it.
    EXPECT_EQ(r.at(2), Value(true));
    // 7000 belongs to the third address, the guest's. The argument 1 given to GetNetworkPort makes
    // no difference.
    EXPECT_EQ(r.at(3), Value("7000"));
    EXPECT_TRUE(r.at(4).IsNone());
    EXPECT_EQ(r.at(5), Value(0));
    // The script gets the bare message, without the chunk name and line that Lua's own errors put
    // in front.
    EXPECT_EQ(r.at(6), Value("Unknown social engine nowhere"));
    EXPECT_EQ(r.at(7), Value("GUEST"));
    EXPECT_TRUE(r.at(8).IsNone());
    // The profile stores the name the engine was selected by, "guest", while the network's name in
    // messages is "GUEST".
    EXPECT_EQ(Profile("LastLoggedInNetwork"), std::optional<std::string>("guest"));
}

}  // namespace
}  // namespace vellory::online
