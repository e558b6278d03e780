// The Facebook engine against the scripted Facebook session.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "online/facebook_engine.h"
#include "online/social_manager.h"
#include "platform/error.h"
#include "platform/log.h"
#include "tests/online/engine_world.h"

namespace vellory::online {
namespace {

using platform::FacebookUser;
using platform::SessionStatus;
using script::Value;

// The fixture joins a profile, a scripted session and the engine between them. A test calls the
// engine, plays Facebook's part with Reply, and then checks callbacks, profile, alerts or calls.
class FacebookWorld : public testing::EngineWorld {
protected:
    FacebookWorld() {
        sessions.user = {"555", {{"Token", "fbtok"}, {"IsFacebookAppInstalled", "1"}}};
        Make();
    }
    // Replaces the engine only; the profile stays, so a new engine meets what an earlier login
    // saved.
    void Make() { engine = CreateSocialFacebookEngine(FacebookEnvironmentOf(Network())); }
    // Looks up the newest session at every call, as a login may open another; a reference kept
    // from before could point to an old one.
    platform::ScriptedFacebookSession& session() { return *sessions.last(); }
    // Logs in and loads the player with one friend and one invitable friend.
    void LoggedIn() {
        engine->Login(nullptr, nullptr);
        session().Reply(SessionStatus::Success);
        bool loaded = false;
        // Loading takes three answers in this order: the user, the friends, the invitable friends.
        // The callback is due once the third is in, so the replies below cannot be swapped or left
        // out.
        engine->LoadUserInfo([&] { loaded = true; });
        session().Reply(SessionStatus::Success, "", {{"555", {{"first_name", "Ann"}, {"last_name", "Lee"}, {"gender", "female"}}}});
        session().Reply(SessionStatus::Success, "", {{"7", {{"first_name", "Bo"}}}});
        // The invitable friends come as raw JSON text; the second has an id alone, so a missing
        // name or picture must not stop the loading.
        session().Reply(SessionStatus::Success,
                        R"({"data":[{"id":"AVx","first_name":"Cy","picture":{"data":{"url":"https://p/c.jpg"}}},{"id":"AVy"}]})");
        ASSERT_TRUE(loaded);
    }
};

// Share places and ids are whole numbers only: a number with a fraction, a text with blanks, a
// tail or a fraction is none.
TEST(WholeNumber, OnlyWholeNumbersAndTheirTexts) {
    // 7.0 passes as 7 because its fraction is zero. 0x1p63 is 9223372036854775808, one more than
    // the largest std::int64_t, so it has to be refused before a cast, which would be undefined;
    // the twenty-digit text is out of range likewise.
    const struct {
        Value value;
        std::optional<std::int64_t> whole;
    } cases[] = {
        {Value(std::int64_t{12}), 12},  {Value(7.0), 7},          {Value(-3.0), -3},
        {Value("12"), 12},              {Value("-5"), -5},        {Value(2.7000000000000002), std::nullopt},
        {Value("12abc"), std::nullopt}, {Value(" 7"), std::nullopt}, {Value("7 "), std::nullopt},
        {Value("2.5"), std::nullopt},   {Value(""), std::nullopt}, {Value(0x1p63), std::nullopt},
        {Value(std::nan("")), std::nullopt}, {Value("99999999999999999999"), std::nullopt}, {Value(true), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.IsText() ? "'" + c.value.AsText() + "'" : std::string(c.value.KindName()));
        EXPECT_EQ(WholeNumberOf(c.value), c.whole);
    }
}

TEST_F(FacebookWorld, LoginStoresTheTokenAndFillsTheAuthenticationFields) {
    int logins = 0;
    engine->Login([&] { ++logins; }, nullptr);
    ASSERT_EQ(session().calls().size(), 1u);
    const auto& properties = session().calls()[0].properties;
    EXPECT_EQ(properties.at("UrlSchemeSuffix"), "livephone");
    EXPECT_EQ(properties.count("Token"), 0u);
    session().Reply(SessionStatus::Success);
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(profile[FACEBOOK_LOGIN_TOKEN_ATTRIBUTE], "fbtok");
    // The version is saved along with the token; OldTokenLeadsToOneMoreLogin shows what a login
    // does when it finds another one there.
    EXPECT_EQ(profile[FACEBOOK_TOKEN_VERSION], "21");
    engine->Logout(nullptr);
    LoggedIn();
    nlohmann::ordered_json message;
    engine->FillAuthMessage(message);
    // The text is compared whole, and ordered_json keeps the order of insertion, so moving a field
    // breaks this check. "female" becomes sex 0, and the friend 7 is listed before the invitable
    // AVx and AVy.
    EXPECT_EQ(message.dump(), R"({"lastName":"Lee","firstName":"Ann","token":"fbtok","photo":"","network":"FB",)"
                              R"("loginId":"555","sex":0,"friends":["7","AVx","AVy"]})");
    EXPECT_EQ(engine->GetFriends()[1].photo, "https://p/c.jpg");
    // The token version 21 with no saved id: "Token" goes, "UserId" does not.
    profile.erase(FACEBOOK_LOGIN_ID_ATTRIBUTE);
    profile[FACEBOOK_LOGIN_TOKEN_ATTRIBUTE] = "saved";
    Make();
    engine->Login(nullptr, nullptr);
    EXPECT_EQ(session().calls().back().properties.at("Token"), "saved");
    EXPECT_EQ(session().calls().back().properties.count("UserId"), 0u);
}

TEST_F(FacebookWorld, OldTokenLeadsToOneMoreLogin) {
    // Version "20", against the "21" that a login writes, marks the saved token as old.
    profile = {{FACEBOOK_LOGIN_TOKEN_ATTRIBUTE, "old"}, {FACEBOOK_TOKEN_VERSION, "20"}, {FACEBOOK_LOGIN_ID_ATTRIBUTE, "555"}};
    int logins = 0;
    engine->Login([&] { ++logins; }, nullptr);
    EXPECT_EQ(session().calls()[0].properties.count("Token"), 0u);
    session().Reply(SessionStatus::Success);
    // The first success does not reach the caller: the engine opens a second session during the
    // next updates, and only the success of that one counts.
    EXPECT_EQ(logins, 0);
    Updates(2);
    ASSERT_EQ(sessions.created(), 2u);
    EXPECT_EQ(session().calls()[0].kind, "Login");
    session().Reply(SessionStatus::Success);
    EXPECT_EQ(logins, 1);
    // More updates must not open a third session, or the login would repeat without end.
    Updates(3);
    EXPECT_EQ(sessions.created(), 2u);
}

// Plays five endings of a login and checks that exactly one of the two callbacks runs, and only
// once, whatever arrives afterwards.
TEST_F(FacebookWorld, EveryLoginEndsOnce) {
    log.Expect("Login error = ");
    log.Expect("The Facebook login never answered");
    struct Case {
        const char* name;
        int how;   // 0 success, 1 failure, 2 cancel, 3 no answer, 4 token in an opening address
        bool logged_in;
        bool alert;
    };
    const Case cases[] = {{"success", 0, true, false},
                          {"failure", 1, false, true},
                          {"cancelled", 2, false, false},
                          {"never answers", 3, false, true},
                          {"opening address", 4, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        Make();
        int logins = 0, cancels = 0;
        engine->Login([&] { ++logins; }, [&] { ++cancels; });
        if (c.how == 0) session().Reply(SessionStatus::Success);
        if (c.how == 1) session().Reply(SessionStatus::Failure, "denied");
        if (c.how == 2) session().Reply(SessionStatus::Cancelled);
        // Long enough for the engine to give up by itself, with no Reply at all.
        if (c.how == 3) Advance(121);
        if (c.how == 4) {
            // The login has set this function to take a token from an opening address; calling it
            // ends the login without a Reply.
            ASSERT_TRUE(url_token);
            url_token("urltok");
        }
        EXPECT_EQ(alerts.empty(), !c.alert);
        if (c.alert) {
            EXPECT_EQ(alerts.back(), "LOGIN_ERROR_LINE_1");
            ok_button->Call();
        }
        // Whatever comes late changes nothing.
        session().Reply(SessionStatus::Success);
        // Runs past the 121 used above, so a timeout still pending after an answered login would
        // show as a second ending.
        Advance(200);
        EXPECT_EQ(logins + cancels, 1);
        EXPECT_EQ(logins == 1, c.logged_in);
        EXPECT_EQ(engine->IsLoggedIn(), c.logged_in);
        if (c.how == 4) {
            EXPECT_EQ(profile[FACEBOOK_LOGIN_TOKEN_ATTRIBUTE], "urltok");
        }
        engine->Logout(nullptr);
    }
}

TEST_F(FacebookWorld, InvitationReportsOnlyNumericIdsWithinTheBound) {
    LoggedIn();
    struct Case {
        std::string result;
        std::vector<std::string> reported;
    };
    std::string many = "fbconnect://success?request=9";
    // Builds 300 ids, 1000 to 1299, to reach the bound: the count reported for them is
    // MAX_INVITE_FRIENDS.
    for (int i = 0; i < 300; ++i) many += "&to[" + std::to_string(i) + "]=" + std::to_string(1000 + i);
    // An entry of `invited` is the request id and the count of ids. In the second case x%26y is
    // "x&y" once decoded and no number, so 11 and 13 stay and the entry is "9:2".
    const Case cases[] = {
        {"fbconnect://success?request=9&to[0]=11&to[1]=12", {"11", "12"}},
        {"fbconnect://success?request=9&to[0]=11&to[1]=x%26y&to[2]=13", {"11", "13"}},
        {"fbconnect://success?request=9", {}},
        {many, {}},
    };
    for (const Case& c : cases) {
        invited.clear();
        engine->ShowInviteFriendsWindow();
        session().Reply(SessionStatus::Success, c.result);
        // `many` has an empty `reported` too, so it must be told apart before the branch that
        // expects no report.
        if (c.result == many) {
            ASSERT_EQ(invited.size(), 1u);
            EXPECT_EQ(invited[0], "9:" + std::to_string(MAX_INVITE_FRIENDS));
        } else if (c.reported.empty()) {
            EXPECT_TRUE(invited.empty());
        } else {
            EXPECT_EQ(invited, std::vector<std::string>{"9:" + std::to_string(c.reported.size())});
            EXPECT_EQ(InvitedIds(c.result), c.reported);
        }
    }
    log.Expect("Invite friends error = ");
    alerts.clear();
    // A failure tells the player with CONNECTION_ERROR, while a cancellation ends with the window
    // hidden, recorded as "HideWindow".
    engine->ShowInviteFriendsWindow();
    session().Reply(SessionStatus::Failure, "net");
    EXPECT_EQ(alerts.back(), "CONNECTION_ERROR");
    engine->ShowInviteFriendsWindow();
    session().Reply(SessionStatus::Cancelled);
    EXPECT_EQ(alerts.back(), "HideWindow");
}

TEST_F(FacebookWorld, SharesPickTheirPictureAndEndOnce) {
    log.Expect("share image = '");
    log.Expect("Share error = ");
    LoggedIn();
    auto table = [](std::initializer_list<std::pair<const char*, Value>> fields) {
        Value t = Value::NewTable();
        for (const auto& [k, v] : fields) t.Set(Value(k), v);
        return t;
    };
    struct Case {
        int type;
        Value info;
        std::string picture;
    };
    // Without a symbol_id the picture falls back to symbol_0. For the top coins, places 3 and 10
    // have pictures of their own, while 11 takes top_100.
    const Case cases[] = {
        {SHARE_FIVE_IN_ROW_TYPE, table({{"vorn_path", Value("x")}, {"symbol_id", Value(4)}}), "/games/x/image/post/symbol_4.png"},
        {SHARE_BONUS_GAME_TYPE, table({{"vorn_path", Value("x")}}), "/games/x/image/post/symbol_0.png"},
        {SHARE_TOP_COINS_10_TYPE, Value(3), "/assets/image/post/fb/top/top_3.jpg"},
        {SHARE_TOP_COINS_10_TYPE, Value(10), "/assets/image/post/fb/top/top_10.jpg"},
        {SHARE_TOP_COINS_10_TYPE, Value(11), "/assets/image/post/fb/top/top_100.jpg"},
        {SHARE_ACHIEVEMENT_COINS_TYPE, Value(26), "/assets/image/post/achiev/achiev_26.png"},
    };
    for (const Case& c : cases) {
        SharePost post;
        post.share_type = c.type;
        post.additional_info = c.info;
        post.post_id = "p1";
        engine->ShareChips(post, nullptr, nullptr);
        session().Reply(SessionStatus::Success);
        EXPECT_EQ(session().calls().back().properties.at("picture"), "https://static.vellory.invalid" + c.picture);
    }
    SharePost post;
    post.share_type = SHARE_NEW_LEVEL_TYPE;
    // The & and = inside the id must come out as %26 and %3D, or they would split the link's
    // query: "1&x=2" becomes "1%26x%3D2".
    post.post_id = "1&x=2";
    post.message = "m";
    engine->ShareChips(post, nullptr, nullptr);
    session().Reply(SessionStatus::Success);
    EXPECT_EQ(session().calls().back().properties.at("link"),
              "https://apps.facebook.invalid/vellory/?post_id=1%26x%3D2%26poster_id=555");
    EXPECT_EQ(session().calls().back().properties.count("description"), 0u);
    post.share_type = SHARE_BATTLE_WIN_TYPE;
    // Success runs the first callback; failure and cancellation both run the second, so the caller
    // cannot tell those two apart.
    for (SessionStatus status : {SessionStatus::Success, SessionStatus::Failure, SessionStatus::Cancelled}) {
        int published = 0, cancelled = 0;
        engine->ShareChips(post, [&] { ++published; }, [&] { ++cancelled; });
        EXPECT_EQ(session().calls().back().properties.at("link"), "https://apps.facebook.invalid/vellory/");
        session().Reply(status, "e");
        EXPECT_EQ(published + cancelled, 1);
        EXPECT_EQ(published, status == SessionStatus::Success ? 1 : 0);
    }
    post.share_type = 99;
    EXPECT_THROW(engine->ShareChips(post, nullptr, nullptr), vellory::Error);
}

TEST_F(FacebookWorld, FailedLoadingReconnectsOrLogsOut) {
    engine->Login(nullptr, nullptr);
    session().Reply(SessionStatus::Success);
    int loaded = 0;
    engine->LoadUserInfo([&] { ++loaded; });
    session().Reply(SessionStatus::Failure);
    EXPECT_EQ(alerts.back(), "CONNECTION_ERROR");
    ok_button->Call();
    EXPECT_EQ(calls.back(), "reconnect");
    // From here a failed loading meets no UI: instead of an alert with a button, the engine logs
    // out and goes to the main menu.
    has_ui = false;
    engine->LoadUserInfo([&] { ++loaded; });
    // The user's answer succeeds and the friends' one is cancelled, so a loading that stops
    // part-way also counts as failed.
    session().Reply(SessionStatus::Success, "", {{"555", {}}});
    session().Reply(SessionStatus::Cancelled);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(calls.back(), "screen main_menu");
    EXPECT_FALSE(engine->IsLoggedIn());
    EXPECT_THROW(engine->LoadUserInfo(nullptr), vellory::Error);
    EXPECT_THROW(engine->GetFirstName(), vellory::Error);
}

// Under DEBUG every session answer is logged by its status, and no line carries the token;
// without DEBUG none of them is written.
TEST_F(FacebookWorld, DebugLogsEachStatusWithoutTheToken) {
    const std::vector<std::string> lines = {"Login status is success", "Load user status is success",
                                            "Load friends status is success", "Load invitable friends status is success",
                                            "Invite friends status is cancelled", "Share status is failure"};
    log.Expect("share image = '");
    log.Expect("Share error = ");
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug" : "no debug");
        platform::SetDebugLogging(debug);
        log.Clear();
        Make();
        LoggedIn();
        engine->ShowInviteFriendsWindow();
        session().Reply(SessionStatus::Cancelled, "fbconnect://cancel");
        SharePost post;
        post.share_type = SHARE_BATTLE_WIN_TYPE;
        engine->ShareChips(post, nullptr, nullptr);
        session().Reply(SessionStatus::Failure, "e");
        // The switch is not part of the fixture, so it is put back here, before the checks, and
        // does not carry over into other tests.
        platform::SetDebugLogging(false);
        // With `debug` as the expected value one check serves both passes: the line must be there
        // when it is true and absent when it is false.
        for (const std::string& line : lines) EXPECT_EQ(log.Contains(line), debug) << line;
        EXPECT_FALSE(log.Contains("fbtok"));
    }
}

}  // namespace
}  // namespace vellory::online
