// The profile window on the shipped lobby: the player's own card and a friend's, filled from the
// stand-in's two answers in either order, the gift button and the gift, malformed and foreign
// replies, and the tab switches to the achievements window and back.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/content/sound.h"
#include "devserver/game_server.h"
#include "platform/node.h"
#include "script/engine.h"
#include "tests/support/screen_reads.h"
#include "tests/support/shipped_strings.h"
#include "tests/ui/dialogs_on_lobby.h"
#include "ui/player_dialogs/achievements_window.h"
#include "ui/player_dialogs/profile_window.h"

namespace vellory {
namespace {

using script::Value;

class ProfileOnLobby : public testing::DialogsOnLobby {
protected:
    void SetUp() override {
        DialogsOnLobby::SetUp();
        // The player is user 77 with two friends, the second already given a gift; one slot.
        RecordSentMessages({"event", "userId", "friendsId", "giftType"});
        engine.RunString(R"(
            function GetUserId() return 77 end
            function GetFriends() return {{user_id = 700003, login_id = "f-3"}, {user_id = 700004, login_id = "f-4"}} end
            function GetSentGifts() return {"f-4"} end
            function GetTextLength(text) return utf8.len(text) end
            ApplicationDataSet(SLOTS_DESCS, {{id = 1, game_name = "Gold Rush"}})
        )", "=stubs");
    }
    ui::ProfileWindow& Window() { return ui::ProfileWindowOf(Windows()); }
    void Deliver(const char* op, const nlohmann::ordered_json& reply) {
        const Value event(platform::ParseJson(reply.dump(), "reply"));
        app->shell().game().scripts->Find("ui_windows")->Call(op, {event});
    }
    void Profile(std::int64_t user, const devserver::Player* own) {
        Deliver("OnUserProfileLoaded", devserver::DevServer::ProfileReply(user, own));
    }
    void Details(std::int64_t user, const devserver::Player* own) {
        Deliver("OnUserDetailsLoaded", devserver::DevServer::DetailsReply(user, own, ""));
    }
    std::string Value_(const std::string& x) { return Text("profile_window_text_value_" + x); }
};

TEST_F(ProfileOnLobby, OwnProfileFromBothRepliesInEitherOrder) {
    devserver::Player me;
    me.user_id = 77;
    me.money = 123456789;
    me.diamonds = 12;
    me.wagering = 5000000;
    me.level = 4;
    for (const bool details_first : {false, true}) {
        SCOPED_TRACE(details_first ? "details first" : "profile first");
        engine.RunString("sent = {}", "=reset");
        Run("ShowProfileWindow(77)");
        Step();
        ASSERT_TRUE(Active("profile_window_bg")) << log.Joined();
        EXPECT_EQ(Sent(), std::vector<std::string>{"event=user.profile userId=77"});
        // Before the replies: the value lines empty, the balances' icons and get buttons hidden, no gift.
        EXPECT_EQ(Value_("balance"), "");
        EXPECT_EQ(Text("profile_window_text_name"), "");
        EXPECT_EQ(Text("profile_window_text_balance"), "Balance");
        EXPECT_FALSE(Active("profile_window_get_cons_l"));
        EXPECT_FALSE(Active("profile_window_cons"));
        EXPECT_FALSE(Active("profile_window_send_gift_l"));
        if (details_first) Details(77, &me);
        Profile(77, &me);
        if (!details_first) Details(77, &me);
        // An empty last name leaves the blank at the end.
        EXPECT_EQ(Text("profile_window_text_name"), "Guest ");
        EXPECT_EQ(Text("profile_window_level"), "4");
        EXPECT_EQ(Value_("city"), "-");
        EXPECT_EQ(Value_("balance"), "1,234,567.89");
        EXPECT_EQ(Value_("balance_diamonds"), "12");
        EXPECT_EQ(Value_("experience"), "50,000");
        EXPECT_EQ(Value_("battle_wins_loses"), "4/2");
        EXPECT_EQ(Value_("friends_rating"), "3 of 45");
        EXPECT_EQ(Value_("maximum_gain"), "1,500 in Gold Rush");
        EXPECT_EQ(Value_("maximum_gain_in_bonus"), "0");   // a slot no description has
        EXPECT_EQ(Value_("favorite_slot"), "Gold Rush");
        EXPECT_EQ(Value_("achievements"), "Beginner");     // group 6 is past the count
        EXPECT_TRUE(Active("profile_window_get_cons_l"));
        EXPECT_TRUE(Active("profile_window_get_diamonds_l"));
        EXPECT_TRUE(Active("profile_window_cons"));
        Run("HideWindow()");
        Settle();
        EXPECT_FALSE(Active("profile_window_bg"));
        EXPECT_FALSE(Active("profile_window_cons"));
        EXPECT_FALSE(app->shell().IsGamePaused());
    }
}

// A friend's card: the fallbacks of the fields left out, the gift offered only to a friend without
// one, replies for another user or after the close dropped, and the gift of the chosen kind.
TEST_F(ProfileOnLobby, FriendsCardItsFallbacksAndTheGift) {
    Run("ShowProfileWindow(700004)");
    Step();
    EXPECT_FALSE(Active("profile_window_send_gift_l"));
    Run("ShowProfileWindow(700003)");
    Step();
    EXPECT_TRUE(Active("profile_window_send_gift_l"));
    EXPECT_EQ(Text("profile_window_text_send_gift"), "Send a gift");
    Profile(700004, nullptr);
    Details(700004, nullptr);
    EXPECT_EQ(Value_("balance"), "");
    Profile(700003, nullptr);
    Details(700003, nullptr);
    EXPECT_EQ(Value_("battle_wins_loses"), "1/1");
    EXPECT_EQ(Value_("fortune"), "0");
    EXPECT_EQ(Value_("maximum_gain"), "0 in Gold Rush");   // no win yet, on the default slot
    EXPECT_EQ(Value_("favorite_slot"), "Gold Rush");
    EXPECT_EQ(Value_("friends_rating"), "1 of 0");
    EXPECT_EQ(Value_("achievements"), "Player; Lucky one");
    auto achievements_scale = [&] {
        return app->shell().game().current_screen->text_lines.Find("profile_window_text_value_achievements")->node->Scale().x;
    };
    EXPECT_DOUBLE_EQ(achievements_scale(), 1);
    EXPECT_EQ(Value_("birthday"), "14.02");
    EXPECT_FALSE(Active("profile_window_get_cons_l"));
    EXPECT_TRUE(Active("profile_window_cons"));

    Run("ProfileAchievementsSendGift()");
    Step();
    EXPECT_FALSE(Active("profile_window_bg"));
    ASSERT_TRUE(Active("window_gift_select_btn_1_zone"));
    Run("OnSendGiftsChoosed(1)");
    Step();
    EXPECT_EQ(Sent().back(), "event=gifts.sent friendsId=f-3 giftType=1");
    EXPECT_TRUE(engine.RunString("return game.scripts.ui_windows.IsAlertWindowShown(ALERT_TYPE_GIFT)", "=a").at(0).Truthy());
    // A late answer finds the window closed: nothing fills.
    Settle();
    Profile(700003, nullptr);
    EXPECT_FALSE(Window().is_shown());
    EXPECT_FALSE(Active("profile_window_cons"));

    // Past the layout's 40 characters the titles take the smaller scale.
    Run("HideWindow()");
    Run("ShowProfileWindow(700003)");
    Step();
    nlohmann::ordered_json every_group = devserver::DevServer::ProfileReply(700003, nullptr);
    every_group["achievements"] = {"1", "2", "3", "4", "5"};
    Deliver("OnUserProfileLoaded", every_group);
    EXPECT_EQ(Value_("achievements"), "Beginner; Player; Lucky one; High roller; Legend");
    EXPECT_DOUBLE_EQ(achievements_scale(), 0.75);
}

// A malformed reply is logged by the field it lacks and fills nothing; the good one after it does.
TEST_F(ProfileOnLobby, MalformedRepliesLeaveTheWindowUnfilled) {
    struct Case {
        const char* name;
        const char* op;
        nlohmann::ordered_json reply;
        const char* logged;
    };
    const Case cases[] = {
        {"no money", "OnUserProfileLoaded", {{"event", "user.profile"}, {"userId", 700003}, {"diamonds", 1}, {"wagering", 1}}, "'money'"},
        {"money as words", "OnUserProfileLoaded",
         {{"event", "user.profile"}, {"userId", 700003}, {"money", "lots"}, {"diamonds", 1}, {"wagering", 1}}, "'money'"},
        {"achievements as a number", "OnUserProfileLoaded",
         {{"event", "user.profile"}, {"userId", 700003}, {"money", 1}, {"diamonds", 1}, {"wagering", 1}, {"achievements", 5}},
         "'achievements'"},
        {"luck as a list", "OnUserProfileLoaded",
         {{"event", "user.profile"}, {"userId", 700003}, {"money", 1}, {"diamonds", 1}, {"wagering", 1}, {"luck", {1}}}, "'luck'"},
        {"profile without a user", "OnUserProfileLoaded", {{"event", "user.profile"}, {"money", 1}}, "'userId'"},
        {"details without a user", "OnUserDetailsLoaded", {{"event", "user.details"}, {"firstName", "Ann"}}, "'userId'"},
        {"details name as a list", "OnUserDetailsLoaded", {{"event", "user.details"}, {"userId", 700003}, {"firstName", {1}}},
         "'firstName'"},
    };
    log.Expect("user.profile: ");
    log.Expect("user.details: ");
    Run("ShowProfileWindow(700003)");
    Step();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = log.Lines().size();
        Deliver(c.op, c.reply);
        ASSERT_EQ(log.Lines().size(), before + 1) << log.Joined();
        EXPECT_NE(log.Lines().back().find(c.logged), std::string::npos) << log.Lines().back();
        for (const char* line : {"profile_window_text_value_balance", "profile_window_text_value_fortune",
                                 "profile_window_text_name", "profile_window_text_value_city"})
            EXPECT_EQ(Text(line), "") << line;
        EXPECT_FALSE(Active("profile_window_cons"));
    }
    Profile(700003, nullptr);
    Details(700003, nullptr);
    EXPECT_EQ(Value_("balance"), "3,000");
    EXPECT_EQ(Text("profile_window_text_name"), "Ab Friend3");
}

// The tabs: each replaces the other for the same user; a second press before two updates is
// ignored; a details reply for the achievements tab fills its header.
TEST_F(ProfileOnLobby, TabsSwitchBetweenProfileAndAchievements) {
    // When the window sound last started; -1 for none.
    auto window_sound = [&] {
        double since = -1;
        for (const auto& e : app->sound().system().Emitters())
            if (e->SoundName() == "good_ui_window") since = std::max(since, e->PlayedSince());
        return since;
    };
    Run("ShowProfileWindow(700003)");
    Step();
    Step();
    const double sound = window_sound();
    EXPECT_GE(sound, 0);
    Settle();
    Run("ProfileWindowShowAchievements()");
    Run("ProfileWindowShowAchievements()");
    Run("AchievementsWindowSwitchToProfile()");
    Step();
    Step();
    EXPECT_EQ(window_sound(), sound);   // a tab's show is silent
    Settle();
    EXPECT_TRUE(Active("achievements_window_bg"));
    EXPECT_FALSE(Active("profile_window_bg"));
    EXPECT_EQ(ui::AchievementsWindowOf(Windows()).user_id(), 700003);
    // A friend without a gift gets the button on this tab too.
    EXPECT_TRUE(Active("achievements_window_send_gift_l"));
    EXPECT_EQ(Sent().back(), "event=user.achievements userId=700003");
    Details(700003, nullptr);
    EXPECT_EQ(Text("achievements_window_text_name"), "Ab Friend3");
    EXPECT_EQ(Text("achievements_window_level"), "4");
    Settle();
    Run("AchievementsWindowSwitchToProfile()");
    Settle();
    EXPECT_TRUE(Active("profile_window_bg"));
    EXPECT_FALSE(Active("achievements_window_bg"));
    EXPECT_EQ(Window().user_id(), 700003);
    EXPECT_EQ(Sent().back(), "event=user.profile userId=700003");
}

// On phones the rows, their lines and the balances' icons scroll under one node inside a clip, and
// three titles or more take two lines; the hide hands every node back.
TEST_F(ProfileOnLobby, OnPhonesTheRowsScrollInsideTheClip) {
    Windows().SetPhoneUiForTesting(true);
    devserver::Player me;
    me.user_id = 77;
    Run("ShowProfileWindow(77)");
    Step();
    ASSERT_TRUE(Active("profile_window_drag_zone")) << log.Joined();
    const platform::SceneNodePtr scroll = Window().scroll_node();
    ASSERT_TRUE(scroll && scroll->IsAttached());
    EXPECT_NE(Windows().GetScrollView(ui::DialogScrollView::ProfileWindow), nullptr);
    auto line_node = [&](const char* name) { return app->shell().game().current_screen->text_lines.Find(name)->node; };
    auto sprite_node = [&](const char* name) { return app->shell().game().current_screen->sprites.Find(name)->node; };
    EXPECT_EQ(line_node("profile_window_text_value_balance")->Parent(), scroll);
    EXPECT_TRUE(line_node("profile_window_text_value_balance")->GetScissor());
    EXPECT_EQ(sprite_node("profile_window_profile_line_4")->Parent(), scroll);
    EXPECT_NE(line_node("profile_window_level")->Parent(), scroll);

    nlohmann::ordered_json reply = devserver::DevServer::ProfileReply(77, &me);
    reply["achievements"] = {"1", "2", "3"};
    Deliver("OnUserProfileLoaded", reply);
    EXPECT_EQ(Value_("achievements_1"), "Beginner; Player;");
    EXPECT_EQ(Value_("achievements_2"), "Lucky one");
    EXPECT_EQ(Value_("achievements"), "");
    EXPECT_EQ(sprite_node("profile_window_get_cons_l")->Parent(), scroll);
    EXPECT_FALSE(Active("profile_window_get_cons_l"));

    Run("HideWindow()");
    Step();
    EXPECT_FALSE(scroll->IsAttached());
    EXPECT_EQ(Windows().GetScrollView(ui::DialogScrollView::ProfileWindow), nullptr);
    EXPECT_TRUE(scroll->Children().empty());
    EXPECT_NE(line_node("profile_window_text_value_balance")->Parent(), scroll);
    // Shown again, the content scrolls from the top.
    Run("ShowProfileWindow(77)");
    Step();
    EXPECT_EQ(line_node("profile_window_text_value_balance")->Parent(), scroll);
    EXPECT_DOUBLE_EQ(scroll->Position().y, 0);
}

TEST(ProfileWindowStrings, EveryKeyTheWindowWrites) {
    std::vector<std::string> keys;
    for (const char* k : {"TITLE_PROFILE", "TITLE_ACHIEVEMENTS", "BIRTHDAY", "CITY", "SEND_GIFT", "BALANCE", "REG_DATE",
                          "LAST_VISIT_DAY", "FORTUNE", "EXPERIENCE", "FRIENDS_RATING", "BATTLE_WINS_LOSES", "BATTLE_RATING",
                          "MAXIMUM_GAIN", "MAXIMUM_GAIN_IN_BONUS", "FAVORITE_SLOT", "ACHIEVEMENTS", "RATING", "CONS_IN"})
        keys.push_back(std::string("PROFILE.") + k);
    testing::ExpectKeysInEveryLanguage(keys);
}

}  // namespace
}  // namespace vellory
