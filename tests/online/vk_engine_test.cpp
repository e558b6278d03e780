// The VK engine against the scripted web view and the VK web API stand-in (real HTTP on
// loopback). Main-timer delays and next-update actions are queued here and run by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/helpers/url_helpers.h"
#include "platform/error.h"
#include "script/callback.h"
#include "devserver/online_services.h"
#include "online/social_manager.h"
#include "online/vk_engine.h"
#include "platform/host.h"
#include "platform/log.h"
#include "platform/node.h"
#include "tests/online/engine_world.h"

namespace vellory::online {
namespace {

using script::Value;

// Plays every party around the VK engine by hand: the login view, the bridge that reports the game
// token, the alert's button and the API server. A test sets the world's state first (os, has_ui,
// profile), calls Make, then starts an operation on the engine. Since queued work moves only
// through Settle, Updates and Advance, the test decides what has happened at each check. Outcomes
// are read from shared records such as commands, alerts, profile and the API's request list.
// LoggedIn is the shortcut for tests whose subject starts after the login.
class VkWorld : public testing::EngineWorld {
protected:
    void Make() {
        VkEnvironment env = VkEnvironmentOf(Network());
        // The base address has to be set before the environment is moved into the engine; it sends
        // the API calls to the loopback server.
        env.settings.api_base = api.BaseUrl();
        engine = CreateSocialVKEngine(std::move(env));
    }
    // The answer sits behind the '#', as a fragment. The extra text lands directly after the user
    // id, so it must bring its own "&"; an empty state leaves that parameter out. Redirect("s7a1")
    // ends in "user_id=123&state=s7a1".
    std::string Redirect(const std::string& state, const std::string& extra = "") {
        return "https://oauth.vk.invalid/blank.html#expires_in=0&access_token=tok&user_id=123" + extra +
               (state.empty() ? "" : "&state=" + state);
    }
    // A login that has finished: saved keys, user information loaded.
    void LoggedIn() {
        // With the id and token already saved, Login opens no view, so no redirect has to be
        // played here.
        profile = {{QUENVAR_TOKEN_ATTRIBUTE, "game"}, {VK_LOGIN_ID_ATTRIBUTE, "123"}, {VK_LOGIN_TOKEN_ATTRIBUTE, "tok"}};
        Make();
        engine->Login(nullptr, nullptr);
        // Reports the game token, which the login waits for after the VK keys are in place.
        slot.Obtained();
        // The first name holds '&', '=' and '#', so tests that pass it on can see whether a text
        // is cut or split at such characters.
        api.Script("users.get", {R"({"response":[{"uid":123,"first_name":"Ann&b=1#x","last_name":"Lee","sex":2}]})"});
        api.Script("groups.isMember", {R"({"response":{"member":1}})"});
        api.Script("friends.get", {R"({"response":[{"uid":5,"first_name":"Bo"}]})"});
        bool loaded = false;
        engine->LoadUserInfo([&] { loaded = true; });
        Settle();
        // A fatal assertion leaves only this helper. The calling test goes on and fails at its own
        // checks.
        ASSERT_TRUE(loaded);
    }
    // Finishes the login view that a relogin opened.
    void AnswerLoginView() {
        auto view = views.last();
        ASSERT_TRUE(view);
        // The state must be the one the engine put into its login address.
        view->Navigate(Redirect("s7a1"));
    }


    devserver::VkApiServer api;
};

// Two answers are needed before the login callback runs: the redirect gives the VK id and token,
// then the game token has to arrive. The test checks the state between them as well as the end.
TEST_F(VkWorld, WebLoginTakesTheRedirectOnceAndWaitsForTheGameToken) {
    Make();
    int logins = 0, cancels = 0;
    engine->Login([&] { ++logins; }, [&] { ++cancels; });
    auto view = views.last();
    ASSERT_TRUE(view);
    const std::string address = view->requested().at(0);
    // The redirect address is percent-encoded because it is itself a parameter value. Only the
    // beginning is compared, so further parameters may follow the state.
    EXPECT_TRUE(address.starts_with("https://oauth.vk.invalid/authorize?client_id=1000001&scope=friends,wall,messages,groups"
                                    "&redirect_uri=https%3A%2F%2Foauth.vk.invalid%2Fblank.html&display=touch"
                                    "&response_type=token&state=s7a1"))
        << address;
    EXPECT_FALSE(view->visible());
    EXPECT_TRUE(view->Navigate("https://oauth.vk.invalid/grant_access?x=1"));   // a silent grant
    // False stops the view from loading the page: the engine takes the id and token from the
    // address itself, and the profile holds them as soon as the call returns.
    EXPECT_FALSE(view->Navigate(Redirect("s7a1")));
    EXPECT_EQ(profile[VK_LOGIN_ID_ATTRIBUTE], "123");
    EXPECT_EQ(profile[VK_LOGIN_TOKEN_ATTRIBUTE], "tok");
    // This is already true while the login callback is still waiting for the game token.
    EXPECT_TRUE(engine->IsLoggedIn());
    // A second load of the redirect, or a load-start after the cancel, captures nothing more.
    view->Navigate(Redirect("s7a1"));
    Advance(2);
    EXPECT_FALSE(view->visible());   // never shown
    // The whole list is compared, so a second token request caused by the repeated redirect would
    // fail here. The user id follows the '#'.
    EXPECT_EQ(commands, (std::vector<std::string>{"LocalNotifications RemoveAll|SocialLogin", "GetQuenvarToken#123"}));
    EXPECT_EQ(logins, 0);
    Updates(2);
    EXPECT_EQ(view->registrations(), 0u);
    slot.Obtained();
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(cancels, 0);
    // 60 is far beyond the limit, which LoginThatNeverGetsItsTokenEndsInTheAlert places between 29
    // and 31, so a timer left running would raise its alert here.
    Advance(60);   // the token came: no time-out
    EXPECT_TRUE(alerts.empty());
}

// Each row sends one address through the check of a fresh login. Refusing an address and ending
// the login are separate outcomes: "app123" is refused while the login stays open.
TEST_F(VkWorld, RequestCheckOfEachAddress) {
    struct Case {
        // The verdict depends on the system too: m.vk.invalid/feed is refused on Android and
        // allowed on iOS.
        std::string os;
        std::string url;
        bool allowed;
        // The login ends through the cancel callback, at once or, with error_alert, after the
        // alert's button.
        bool cancelled;
        bool error_alert;
    };
    const Case cases[] = {
        {"iOS", "https://oauth.vk.invalid/blank.html#state=s7a1&user_id=123", false, true, true},   // no token
        {"iOS", "https://oauth.vk.invalid/blank.html#error=access_denied&state=s7a1", false, true, false},
        {"iOS", "https://vk.invalid/login?act=blocked", false, true, false},
        {"iOS", "https://vk.invalid/app123", false, false, false},
        {"Android", "https://m.vk.invalid/feed", false, false, false},
        {"iOS", "https://m.vk.invalid/feed", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The rows share one fixture, so saved keys and alerts are wiped before the next engine is
        // made. A login left in the profile would open no view, and an old alert would spoil the
        // exact comparison below.
        os = c.os;
        profile.clear();
        alerts.clear();
        Make();
        int cancels = 0;
        engine->Login([] {}, [&] { ++cancels; });
        auto view = views.last();
        EXPECT_EQ(view->Navigate(c.url), c.allowed);
        if (c.error_alert) {
            ASSERT_EQ(alerts, std::vector<std::string>{"LOGIN_ERROR_LINE_1"});
            EXPECT_EQ(cancels, 0);   // the alert's button ends it
            ok_button->Call();
        }
        EXPECT_EQ(cancels, c.cancelled ? 1 : 0);
        // Whatever the verdict, none of these addresses may leave a token in the profile.
        EXPECT_FALSE(profile.count(VK_LOGIN_TOKEN_ATTRIBUTE));
        EXPECT_FALSE(engine->IsLoggedIn());
    }
    log.Expect("VK login answer refused");
}

TEST_F(VkWorld, LoginThatNeverGetsItsTokenEndsInTheAlert) {
    log.Expect("The login token never came");
    profile = {{QUENVAR_TOKEN_ATTRIBUTE, "game"}, {VK_LOGIN_ID_ATTRIBUTE, "123"}, {VK_LOGIN_TOKEN_ATTRIBUTE, "tok"}};
    Make();
    int logins = 0, cancels = 0;
    engine->Login([&] { ++logins; }, [&] { ++cancels; });
    EXPECT_EQ(views.created(), 0u);   // a saved login opens no view
    EXPECT_EQ(commands.back(), "GetQuenvarToken#123");
    // 29 is still within the limit and 29 + 2 = 31 is past it, which pins the time-out between the
    // two without naming its exact value.
    Advance(29);
    EXPECT_TRUE(alerts.empty());
    Advance(2);
    ASSERT_EQ(alerts, std::vector<std::string>{"LOGIN_ERROR_LINE_1"});
    ok_button->Call();
    slot.Obtained();   // too late
    // Once the alert has ended the login, a late token revives nothing: the caller hears one
    // cancel and no login.
    EXPECT_EQ(logins, 0);
    EXPECT_EQ(cancels, 1);
}

TEST_F(VkWorld, WindowsWithoutAnIdPostsNothing) {
    log.Expect("No VK user id");
    os = "Windows 10";
    has_ui = false;
    Make();
    int cancels = 0;
    engine->Login([] {}, [&] { ++cancels; });
    // No update or delay runs between the call and this check, so the cancel comes from inside
    // Login.
    EXPECT_EQ(cancels, 1);
    for (const std::string& c : commands) EXPECT_FALSE(c.starts_with("GetQuenvarToken")) << c;
    // With the development login it asks for that id, and its fields stop after loginId.
    dev_id = "77";
    dev_token = "dev";
    // The engine made before the development id was set is used again, so the values are taken at
    // login and not at creation.
    engine->Login([] {}, [] {});
    EXPECT_EQ(commands.back(), "GetQuenvarToken#77");
    // An ordered object keeps its fields in the order they were added, which makes the field order
    // part of the string comparison.
    nlohmann::ordered_json message;
    engine->FillAuthMessage(message);
    EXPECT_EQ(message.dump(),
              R"({"lastName":"Windows","firstName":"Windows","token":"dev","photo":"https://vk.invalid/images/camera_a.gif","network":"VK","loginId":"77"})");
    engine->Logout(nullptr);
    // On Windows a logout leaves the web view's cookies alone;
    // UserInfoFillsTheAuthenticationFields counts one clearing for its logout.
    EXPECT_EQ(views.cookie_clears(), 0);
}

TEST_F(VkWorld, UserInfoFillsTheAuthenticationFields) {
    LoggedIn();
    nlohmann::ordered_json message;
    engine->FillAuthMessage(message);
    // The token is the game's "game", not VK's "tok". VK's sex 2 becomes 1, the friend's numeric
    // uid 5 becomes the string "5", and the photo and birthday missing from the answer are sent as
    // empty strings.
    EXPECT_EQ(message.dump(), R"({"lastName":"Lee","firstName":"Ann&b=1#x","token":"game","photo":"","network":"VK",)"
                              R"("loginId":"123","sex":1,"birthday":"","inGroup":true,"friends":["5"]})");
    // VK's sex 0 is "not given"; a 125 on the membership check goes on without it.
    engine->Logout(nullptr);
    EXPECT_EQ(views.cookie_clears(), 1);
    profile = {{QUENVAR_TOKEN_ATTRIBUTE, "game"}, {VK_LOGIN_ID_ATTRIBUTE, "123"}, {VK_LOGIN_TOKEN_ATTRIBUTE, "tok"}};
    engine->Login(nullptr, nullptr);
    api.Script("users.get", {R"({"response":[{"uid":123,"first_name":"A","last_name":"B","sex":0}]})"});
    api.Script("groups.isMember", {R"({"error":{"error_code":125}})"});
    bool loaded = false;
    // No game token was reported after this second login; loading the user information does not
    // wait for it.
    engine->LoadUserInfo([&] { loaded = true; });
    Settle();
    ASSERT_TRUE(loaded);
    nlohmann::ordered_json second;
    engine->FillAuthMessage(second);
    // An unknown sex leaves the field out, whereas the membership stays in the message as false.
    EXPECT_FALSE(second.contains("sex"));
    EXPECT_EQ(second["inGroup"], false);
}

// A request gets at most three attempts, and its result depends on the attempt as well as on the
// error code. The rows count callbacks, requests and alerts together, because a retry fault could
// show in just one of them.
TEST_F(VkWorld, EveryRequestEndsInExactlyOneCallback) {
    const std::string ok = R"({"response":1})";
    // Builds an error answer: err(5) gives {"error":{"error_code":5}}.
    auto err = [](int code) { return R"({"error":{"error_code":)" + std::to_string(code) + "}}"; };
    struct Case {
        const char* name;
        std::string os;
        bool ui;
        std::vector<std::string> answers;
        // True when the success callback is expected, false when the failure callback is.
        bool published;
        // Requests that reach the server for this share, retries included.
        std::size_t sent;
        bool reconnect_alert;
    };
    // Code 9 counts as published on the first attempt but fails on the third: {9} sends 1 request,
    // {5, 5, 9} sends 3 and alerts. Rows without dialogs also stop at 3, only without the alert.
    const Case cases[] = {
        {"ok", "iOS", true, {ok}, true, 1, false},
        {"flood is an answer", "iOS", true, {err(9)}, true, 1, false},
        {"5 then ok", "iOS", true, {err(5), ok}, true, 2, false},
        {"5, 5, ok", "iOS", true, {err(5), err(5), ok}, true, 3, false},
        {"third error alerts", "iOS", true, {err(5), err(5), err(5)}, false, 3, true},
        {"flood on the third attempt alerts", "iOS", true, {err(5), err(5), err(9)}, false, 3, true},
        {"bad group on the third attempt alerts", "iOS", true, {err(5), err(5), err(125)}, false, 3, true},
        {"7 relogs in", "iOS", true, {err(7), ok}, true, 2, false},
        {"no dialogs: bounded", "iOS", false, {err(1)}, false, 3, false},
        {"windows loops no more", "Windows", false, {err(7)}, false, 3, false},
    };
    log.Expect("VK request wall.post");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        os = c.os;
        has_ui = c.ui;
        alerts.clear();
        // The Windows row logs in with the development id and loads no user information.
        if (c.os == "Windows") {
            dev_id = "77";
            dev_token = "dev";
            profile = {{VK_LOGIN_TOKEN_ATTRIBUTE, "tok"}};
            Make();
            engine->Login(nullptr, nullptr);
        } else {
            LoggedIn();
        }
        api.Script("wall.post", c.answers);
        // LoggedIn has already sent requests of its own, so only the difference from here on
        // belongs to the share.
        const std::size_t before = api.Requests().size();
        int published = 0, failed = 0;
        SharePost post;
        post.share_type = SHARE_BATTLE_WIN_TYPE;
        post.message = "m";
        post.description = "d";
        engine->ShareChips(post, [&] { ++published; }, [&] { ++failed; });
        // Ten turns are more than three attempts need, so a retry without a bound would show up as
        // extra requests instead of hanging the test.
        for (int i = 0; i < 10; ++i) {
            Settle();
            // Registrations mean the engine still listens to that view, so a relogin is waiting
            // for its redirect. A view that was answered stays the last one but has none.
            if (views.last() && views.last()->registrations() > 0) AnswerLoginView();
            Updates(2);
        }
        // The sum catches silence (0) as well as a doubled or mixed report (2 or more).
        EXPECT_EQ(published + failed, 1);
        EXPECT_EQ(published == 1, c.published);
        EXPECT_EQ(api.Requests().size() - before, c.sent);
        EXPECT_EQ(!alerts.empty() && alerts.back() == "CONNECTION_ERROR", c.reconnect_alert);
    }
}

TEST_F(VkWorld, SharesAndInvitationsCarryTheirTextsWhole) {
    LoggedIn();
    const std::size_t before = api.Params().size();
    SharePost post;
    post.share_type = SHARE_NEW_LEVEL_TYPE;
    post.message = engine->GetFirstName() + " won";
    post.description = "Level 5";
    // The id carries '&' and '=' to show that it stays one value inside the link.
    post.post_id = "9&x=1";
    int published = 0;
    engine->ShareChips(post, [&] { ++published; }, nullptr);
    Settle();
    EXPECT_EQ(published, 1);
    auto params = api.Params();
    ASSERT_EQ(params.size(), before + 1);
    // The text is the description, a blank line, the message and the link. In the link the
    // separator before loc is written as %26, and the id "9&x=1" becomes "9%26x%3D1", so
    // everything after from_id= remains a single parameter value.
    EXPECT_EQ(params.back().at("message"),
              "Level 5\n\nAnn&b=1#x won http://vk.invalid/app1000003?from_id=123%26loc=9%26x%3D1");
    EXPECT_EQ(params.back().at("attachments"), "photo-1000002_457239001");
    // A parameter named "b" would appear if the "&b=1" in the first name had split the request.
    EXPECT_EQ(params.back().count("b"), 0u);
    EXPECT_EQ(params.back().at("access_token"), "tok");

    SharePost unknown;
    unknown.share_type = 99;
    // An unknown share type is thrown to the caller from the call itself, not reported through a
    // callback.
    EXPECT_THROW(engine->ShareChips(unknown, nullptr, nullptr), vellory::Error);

    int finished = 0, failed = 0;
    // A single friend gets a direct message. For several, a chat is created first and the message
    // goes to the chat id in that answer, here 77.
    engine->InviteFriends({"5"}, [&] { ++finished; }, [&] { ++failed; });
    Settle();
    api.Script("messages.createChat", {R"({"response":77})"});
    engine->InviteFriends({"5", "6"}, [&] { ++finished; }, [&] { ++failed; });
    Settle();
    EXPECT_EQ(finished, 2);
    params = api.Params();
    // The last three requests are the direct message, the chat creation and the chat message. The
    // assertion also keeps the unsigned size() - 3 from wrapping round.
    ASSERT_GE(params.size(), 3u);
    const auto& one = params[params.size() - 3];
    EXPECT_EQ(one.at("uid"), "5");
    // The key is read back from the sent message because the test cannot know it beforehand; only
    // its range is fixed, and the upper bound fits a signed 32-bit integer.
    const std::string key = *GetRequestParam(one.at("message"), "request_key");
    EXPECT_GE(std::stoll(key), 1);
    EXPECT_LE(std::stoll(key), 2000000000);
    EXPECT_EQ(params[params.size() - 2].at("uids"), "5,6");
    EXPECT_EQ(params.back().at("chat_id"), "77");
    // Each report is the key and the number of friends invited. Both invitations carry the same
    // key.
    EXPECT_EQ(invited, (std::vector<std::string>{key + ":1", key + ":2"}));
    // A chat that is not made ends as a failure, without a report.
    api.Script("messages.createChat", {R"({"response":{}})"});
    engine->InviteFriends({"5", "6"}, [&] { ++finished; }, [&] { ++failed; });
    Settle();
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(failed, 1);
    // Nobody to invite is done at once.
    engine->InviteFriends({}, [&] { ++finished; }, [&] { ++failed; });
    // There is no Settle before this check, so the callback ran inside the call.
    EXPECT_EQ(finished, 3);
    // A request the network does not answer ends as a failure, once.
    log.Expect("VK request messages.send failed");
    api.Fail("messages.send");
    engine->InviteFriends({"5"}, [&] { ++finished; }, [&] { ++failed; });
    Settle();
    EXPECT_EQ(finished, 3);
    EXPECT_EQ(failed, 2);
    // Still the two reports from before: neither the failed invitations nor the empty one added
    // any.
    EXPECT_EQ(invited.size(), 2u);
    log.Expect("VK chat for the invitation not made");
}

// Under DEBUG the login view's addresses, the check's verdicts and each API call and answer are
// logged, with the token's value left out of every line; without DEBUG none of them is.
TEST_F(VkWorld, DebugLogsTheRoadWithoutTheToken) {
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug" : "no debug");
        platform::SetDebugLogging(debug);
        // Lines from the debug round would otherwise be found in the round without it.
        log.Clear();
        // Android is needed for the "request blocked" line, since the feed address is allowed on
        // iOS.
        os = "Android";
        profile.clear();
        Make();
        engine->Login([] {}, [] {});
        auto view = views.last();
        view->Navigate("https://m.vk.invalid/feed");
        view->Navigate("https://oauth.vk.invalid/grant_access?x=1");
        view->Navigate(Redirect("s7a1"));
        slot.Obtained();
        api.Script("users.get", {R"({"response":[{"uid":123,"first_name":"Ann"}]})"});
        api.Script("groups.isMember", {R"({"response":{"member":1}})"});
        api.Script("friends.get", {R"({"response":[]})"});
        engine->LoadUserInfo(nullptr);
        Settle();
        // The switch is not tied to the engine, so it is put back before the checks and does not
        // stay on for later tests.
        platform::SetDebugLogging(false);
        for (const char* line : {"request = https://m.vk.invalid/feed", "request blocked", "request allowed",
                                 "request = https://oauth.vk.invalid/blank.html", "Sending request to VK to url ",
                                 "/method/users.get?", "Answer from VK: {\"response\":[{\"uid\":123"})
            EXPECT_EQ(log.Contains(line), debug) << line;
        // The redirect carries this very text, so it would surface here if an address were logged
        // whole.
        for (const std::string& line : log.Lines()) {
            EXPECT_EQ(line.find("access_token=tok"), std::string::npos) << line;
        }
    }
}

TEST(VkFindAttribute, DepthFirstSkippingEmptyNodes) {
    auto root = platform::ParseJson(R"({"a":{"error_code":{"x":1}},"b":[{"error_code":14}],"error_code":5})", "t");
    // The first error_code holds an object, not a value, and is passed over. The 14 inside the
    // array comes before the root's own 5, although that one is less deep.
    EXPECT_EQ(FindAttribute(*root, "error_code"), "14");
    EXPECT_EQ(FindAttribute(*root, "missing"), std::nullopt);
}

}  // namespace
}  // namespace vellory::online
