// tests/online/events_social_test.cpp: the achievement, leaderboard, friend, gift, grant and
// share events against the session data, the application data and recording fakes.
#include <gtest/gtest.h>

#include "core/application.h"
#include "core/timers/timers.h"
#include "platform/host.h"
#include "tests/online/events_world.h"
#include "tests/support/expect_error.h"

namespace vellory::testing {
namespace {

using events::EventsWorld;
using events::RecordingScript;

const char* kAchievement = R"([{"event": "achievement.complete", "id": 12, "groupId": 3, "current": 500}])";
const char* kGroup = R"([{"event": "info.achievements", "id": 3, "prize": 1000, "prizeType": 1}])";
const char* kPlaceDaily = R"([{"event": "top.notification", "place": 4, "topType": %d, "topStage": 2}])";

// Notices go to the level script when it has the operation, then to the lobby whatever the level
// did; one that neither took is parked in its list.
TEST_F(EventsWorld, NoticeGoesToLevelThenLobbyElseIsParked) {
    struct Case {
        const char* name;
        std::map<std::string, std::vector<std::string>> scripts;
        script::Value level_result;
        std::vector<std::string> expected;
        bool parked;
    };
    const std::vector<std::string> ops = {"OnAchievementComplete", "OnAchievementGroupComplete", "OnTopNotification"};
    const Case cases[] = {
        {"level takes it", {{"level", ops}}, true, {"level.OnAchievementComplete(table)"}, false},
        {"level declines, lobby takes it", {{"level", ops}, {"lobby", ops}}, false,
         {"level.OnAchievementComplete(table)", "lobby.OnAchievementComplete(table)"}, false},
        {"level answers nothing", {{"level", ops}}, script::Value(), {"level.OnAchievementComplete(table)"}, true},
        {"level without the operation", {{"level", {}}}, script::Value(), {}, true},
        {"lobby alone", {{"lobby", ops}}, script::Value(), {"lobby.OnAchievementComplete(table)"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->app_data().Set(PENDING_ACHIEVEMENTS_COMPLETE_EVENTS, script::Value());
        ShowScreen("slot", c.scripts, {{"OnAchievementComplete", c.level_result}});
        calls.clear();
        Deliver(kAchievement);
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(app->app_data().Get(PENDING_ACHIEVEMENTS_COMPLETE_EVENTS).IsTable(), c.parked);
    }
    // The record as documented, reaching the script and the parked entry alike.
    const script::Value& data = recorders["lobby"]->last_args["OnAchievementComplete"].at(0);
    EXPECT_EQ(data[script::Value("id")], 12);
    EXPECT_EQ(data[script::Value("group_id")], 3);
    EXPECT_EQ(data[script::Value("current")], 500);
    EXPECT_EQ(data[script::Value("prize_type")], 0);
}

// A notice parked while no screen could show it is shown by the next screen whose dialogs can,
// after the group notice, which also parks, set the balance skip.
TEST_F(EventsWorld, ParkedNoticeIsShownByTheNextScreenThatCan) {
    ShowScreen("loader", {{"level", {"SetProgress"}}});
    Deliver(kAchievement);
    Deliver(kGroup);
    EXPECT_EQ(fields().ignore_next_balance_update, true);
    EXPECT_EQ(Lua("#ApplicationDataGet('PendingAchievementsCompleteEvents')"), 2);
    EXPECT_EQ(Lua("ApplicationDataGet('PendingAchievementsCompleteEvents')[2].event"), "info.achievements");

    ShowScreen("lobby", {{"ui_windows", {"ShowAchievementsCompleteWindow", "ShowAchievementsGroupComplete"}}});
    calls.clear();
    EXPECT_EQ(Lua("ShowPendingAchievementsCompleteWindows()"), true);
    EXPECT_EQ(calls, (std::vector<std::string>{"ui_windows.ShowAchievementsCompleteWindow(12, 3, 500, 0)",
                                               "ui_windows.ShowAchievementsGroupComplete(3, 1000, 1)"}));
    EXPECT_EQ(Lua("ApplicationDataGet('PendingAchievementsCompleteEvents')"), script::Value());
}

// Only daily places of the three leaderboards are passed on; the slot machine leaves type 1
// untaken, so without a lobby it is both queued and parked.
TEST_F(EventsWorld, LeaderboardPlaceNotices) {
    ShowScreen("slot", {{"level", {"OnTopNotification"}}});
    for (int type : {0, 1}) {
        recorders.clear();
        ShowScreen("slot", {{"level", {"OnTopNotification"}}}, {{"OnTopNotification", type == 0}});
        Deliver(Format(kPlaceDaily, type));
    }
    EXPECT_EQ(calls, std::vector<std::string>(2, "level.OnTopNotification(table)"));
    EXPECT_EQ(Lua("#ApplicationDataGet('PendingTopNotificationsEvents')"), 1);
    EXPECT_EQ(Lua("ApplicationDataGet('PendingTopNotificationsEvents')[1].top_type"), 1);
    EXPECT_EQ(Lua("ApplicationDataGet('PendingTopNotificationsEvents')[1].top_stage"), 2);

    calls.clear();
    Deliver(R"([{"event": "top.notification", "topType": 0}, {"event": "top.notification", "topType": 3, "topStage": 2},
                {"event": "top.notification", "topType": -1, "topStage": 2}])");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Lua("#ApplicationDataGet('PendingTopNotificationsEvents')"), 1);
}

// Friends are cut at 400; the player's own entry shows his current level; achievement groups past
// the count show none. The daily leaderboard reads the same players.
TEST_F(EventsWorld, FriendsAndDailyLeaderboard) {
    Deliver(R"([{"event": "user.authenticate", "userId": 42}])");
    Deliver(Format(R"([{"event": "user.level", "levels": {"currentLevel": {"id": 9, "wagering": 1, "maxBetId": 1,
        "bonus": {}, "megaBonus": {}, "superBonus": {}}, "nextLevel": {"id": 10, "wagering": 2, "maxBetId": 1,
        "bonus": {}, "megaBonus": {}, "superBonus": {}}}}])"));
    std::string friends;
    for (int i = 0; i < 450; ++i)
        friends += Format(R"(%s{"userId": %d, "level": 3, "achievGroupId": %d, "loginId": "f%d"})", i ? "," : "",
                          i == 1 ? 42 : 100 + i, i % 7, i);
    Deliver("[{\"event\": \"friends.update\", \"friends\": [" + friends + "]}, {\"event\": \"top.daily\", \"players\": [" +
            friends.substr(0, friends.find("},{") + 1) + "]}]");
    EXPECT_EQ(Lua("#GetFriends()"), 400);
    EXPECT_EQ(Lua("GetFriends()[2].level"), 9);
    EXPECT_EQ(Lua("GetFriends()[1].level"), 3);
    EXPECT_EQ(Lua("GetFriends()[6].achiev_group_id"), 5);
    EXPECT_EQ(Lua("GetFriends()[7].achiev_group_id"), 0);   // 6 is past ACHIEVEMENTS_GROUPS_COUNT
    EXPECT_EQ(Lua("GetFriends()[400].login_id"), "f399");
    EXPECT_EQ(Lua("GetFriends()[1].first_name"), "");
    EXPECT_EQ(Lua("#GetTopDailyPlayers()"), 1);
}

// Gifts: "gifts.sent" replaces the list; "gifts.update" keeps it without `sentGifts`, always
// replaces the stored event and tells the lobby.
TEST_F(EventsWorld, GiftListsAndTheStoredEvent) {
    ShowScreen("lobby", {{"lobby", {"OnGiftsUpdate"}}});
    Deliver(R"([{"event": "gifts.sent", "sentGifts": ["a", "b"]}, {"event": "gifts.update", "receivedGifts": [{"userId": 1, "type": 0, "giftId": "g1"}]}])");
    EXPECT_EQ(session->GetSentGifts(), (std::vector<std::string>{"a", "b"}));
    const script::Value stored = app->app_data().Get(GIFTS_EVENT);
    ASSERT_EQ(stored.kind(), script::Value::Kind::Node);
    EXPECT_NE(stored.AsNode()->Child("receivedGifts"), nullptr);
    Deliver(R"([{"event": "gifts.update", "sentGifts": ["c"]}])");
    EXPECT_EQ(session->GetSentGifts(), std::vector<std::string>{"c"});
    EXPECT_EQ(calls, std::vector<std::string>(2, "lobby.OnGiftsUpdate(node gifts.update)"));
}

// The grant takes its level and its time on the main timer, tells the lobby and schedules the
// four reminders; a grant due now schedules none.
TEST_F(EventsWorld, GrantSchedulesItsReminders) {
    host->native().ClearReceivedCommands();
    ShowScreen("lobby", {{"lobby", {"OnGrantUpdate", "OnMegaGrantTaken", "OnSimpleGrantTaken"}}});
    Deliver(R"([{"event": "grant.update", "time": 3600, "level": 2}, {"event": "grant.update", "time": 0, "level": 3},
                {"event": "grant.mega"}, {"event": "grant.simple"}])");
    EXPECT_EQ(Lua("GetGrantLevel()"), 3);
    EXPECT_EQ(Lua("GetGrantTime()"), game().main_timer->GetTime());
    const std::string text = app->localization().GetLocalizedString("LOCAL_NOTIFICATION_ALERT.BONUS_ACTIVE");
    EXPECT_EQ(host->native().ReceivedCommands(),
              std::vector<std::string>{"LocalNotifications Schedule|Bonus|" + text + "|3600|90000|262800|608400"});
    EXPECT_EQ(calls, (std::vector<std::string>{"lobby.OnGrantUpdate()", "lobby.OnGrantUpdate()",
                                               "lobby.OnMegaGrantTaken(node grant.mega)",
                                               "lobby.OnSimpleGrantTaken(node grant.simple)"}));
}

// A time that is not whole still schedules its reminders, in whole seconds, none before the grant.
TEST_F(EventsWorld, GrantWithAFractionalTimeSchedulesWholeSeconds) {
    host->native().ClearReceivedCommands();
    ShowScreen("lobby", {{"lobby", {"OnGrantUpdate"}}});
    Deliver(R"([{"event": "grant.update", "time": 3599.25, "level": 2}])");
    const std::string text = app->localization().GetLocalizedString("LOCAL_NOTIFICATION_ALERT.BONUS_ACTIVE");
    EXPECT_EQ(host->native().ReceivedCommands(),
              std::vector<std::string>{"LocalNotifications Schedule|Bonus|" + text + "|3600|90000|262800|608400"});
}

const events::Malformed kMalformedSocial[] = {
    {R"({"event": "achievement.complete", "id": 1})", "Field 'groupId' not found in 'achievement.complete'"},
    {R"({"event": "info.achievements", "prize": 5})", "Field 'id' not found in 'info.achievements'"},
    {R"({"event": "top.notification", "place": 1})", "Field 'topType' not found in 'top.notification'"},
    {R"({"event": "top.daily"})", "Field 'players' not found in 'top.daily'"},
    {R"({"event": "friends.update", "friends": [{"userId": 1}, {"userId": "x"}]})",
     "Field 'userId' of 'friends.update.friends[2]' is not a number: 'x'"},
    {R"({"event": "gifts.sent"})", "Field 'sentGifts' not found in 'gifts.sent'"},
    {R"({"event": "gifts.update", "sentGifts": [{"id": 1}]})", "Field 'sentGifts' of 'gifts.update' is not an array of values"},
    {R"({"event": "grant.update", "time": 10})", "Field 'level' not found in 'grant.update'"},
    {R"({"event": "share.post", "type": "1"})", "Field 'id' not found in 'share.post'"},
};

std::string SocialSnapshot(online::Session& f, Application& app) {
    std::ostringstream o;
    o << f.friends.size() << '|' << f.top_daily_players.size() << '|' << f.sent_gifts.size() << '|' << f.grant_level << '|'
      << f.grant_time.value_or(-1) << '|' << f.ignore_next_balance_update.has_value() << '|';
    for (auto key : {PENDING_ACHIEVEMENTS_COMPLETE_EVENTS, PENDING_TOP_NOTIFICATIONS_EVENTS, GIFTS_EVENT})
        o << app.app_data().Get(key).KindName() << ' ';
    return o.str();
}

// A malformed event of this family raises its message and changes nothing, telling no script.
TEST_F(EventsWorld, MalformedSocialEventsChangeNothing) {
    Deliver(R"([{"event": "friends.update", "friends": [{"userId": 3}]}, {"event": "gifts.sent", "sentGifts": ["a"]},
                {"event": "grant.update", "time": 0, "level": 1}])");
    ShowScreen("lobby", {{"lobby", {"OnGiftsUpdate", "OnGrantUpdate", "OnAchievementComplete", "OnAchievementGroupComplete",
                                    "OnTopNotification"}}});
    ExpectEachMalformed(kMalformedSocial, [&] { return SocialSnapshot(fields(), *app); });
}

}  // namespace
}  // namespace vellory::testing
