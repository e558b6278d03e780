// The achievements window on the shipped lobby: pages slid by the buttons and by drags, the
// overview, the picture reveals and bars, the fill from the stand-in's answer and a selection.
#include <gtest/gtest.h>

#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/sprites.h"
#include "core/shell/shell.h"
#include "devserver/game_server.h"
#include "platform/node.h"
#include "script/engine.h"
#include "tests/support/screen_reads.h"
#include "tests/support/shipped_strings.h"
#include "tests/ui/dialogs_on_lobby.h"
#include "ui/player_dialogs/achievements_window.h"

namespace vellory {
namespace {

using script::Value;

class AchievementsOnLobby : public testing::DialogsOnLobby {
protected:
    void SetUp() override {
        DialogsOnLobby::SetUp();
        // The connection and the session as the window reaches them: the player is user 77.
        RecordSentMessages({"event", "userId", "id", "checked"});
        engine.RunString("function GetUserId() return 77 end", "=stubs");
    }
    ui::AchievementsWindow& Window() { return ui::AchievementsWindowOf(Windows()); }
    void Reply(std::int64_t user, bool own) {
        const Value event(platform::ParseJson(devserver::DevServer::AchievementsReply(user, own).dump(), "reply"));
        app->shell().game().scripts->Find("ui_windows")->Call("OnUserAchievementsLoaded", {event});
    }
};

TEST_F(AchievementsOnLobby, OpensAtItsPageAndFillsFromTheAnswer) {
    Run("ShowAchievementsWindow(77, 9)");
    Step();
    ASSERT_TRUE(Active("achievements_window_bg")) << log.Joined();
    // Above the count: the last page, reached at once; before the reply the picture stays covered.
    EXPECT_EQ(Window().current_page(), 5);
    EXPECT_DOUBLE_EQ(Window().pages_x(), -4 * 600);
    EXPECT_TRUE(Active("achievements_window_next_button_d"));
    EXPECT_FALSE(Active("achievements_window_next_button_l"));
    EXPECT_TRUE(Active("achievements_window_back_button_l"));
    EXPECT_EQ(Text("achievements_window_current_achievement_title"), "Legend");
    EXPECT_EQ(Sent(), std::vector<std::string>{"event=user.achievements userId=77"});
    Settle();
    EXPECT_EQ(Window().page_image_height(5), 0);

    Reply(77, true);
    Settle();
    // 5 + 3 + 2 + 1 + 0 of 25; group 1 complete and selected on the player's own card.
    EXPECT_EQ(Text("achievements_window_all_achievements_count"), "11/25");
    EXPECT_EQ(Text("achievements_window_pages_progress_1"), "Done: 5/5");
    EXPECT_EQ(Text("achievements_window_pages_progress_5"), "Done: 0/5");
    EXPECT_EQ(Text("achievements_window_pages_reward_1"), "Reward: 1,000 coins");
    EXPECT_EQ(Text("achievements_window_pages_reward_5"), "Reward: 10 diamonds");
    // A money target is in hundredths.
    EXPECT_EQ(Text("achievements_window_pages_achievement_title_2_line_2_1"), "Win 0.20");
    EXPECT_EQ(Text("achievements_window_pages_achievement_title_1_line_2_1"), "Reach 10");
    EXPECT_TRUE(Active("achievements_window_pages_achievement_3_checked_1"));
    EXPECT_TRUE(Active("achievements_window_pages_achievement_3_checked_2"));
    EXPECT_FALSE(Active("achievements_window_pages_achievement_4_checked_2"));
    EXPECT_TRUE(Active("achievements_window_pages_show_checked_1"));
    EXPECT_EQ(Text("achievements_window_pages_show_1"), "Show beside my name");
    EXPECT_FALSE(Active("achievements_window_pages_show_empty_2"));   // incomplete group
    // Achievement 15 (group 3, fifth, 5 of 50) has a bar and a count; 8 is done and has none.
    EXPECT_TRUE(Active("achievements_window_pages_achievement_15_progress_bar_fill"));
    EXPECT_EQ(Text("achievements_window_pages_achievement_15_progress"), "5/50");
    EXPECT_FALSE(Active("achievements_window_pages_achievement_8_progress_bar"));
    EXPECT_EQ(Text("achievements_window_all_achiev_text_progress_2"), "Done: 3/5");
    EXPECT_EQ(Text("achievements_window_all_achiev_text_coin_5"), "10");
    EXPECT_TRUE(Active("achievements_window_overlay_bg"));
    // Group 5 has none done: its picture stays covered; page 1 is uncovered whole.
    EXPECT_EQ(Window().page_image_height(5), 0);
    Run("AchievementsWindowSetPage(1)");
    EXPECT_FALSE(Active("achievements_window_overlay_bg"));
    Settle();
    EXPECT_DOUBLE_EQ(Window().pages_x(), 0);
    EXPECT_NEAR(Window().page_image_height(1), 120, 1e-9);

    Run("AchievementsWindowCheck(1)");
    EXPECT_FALSE(Active("achievements_window_pages_show_checked_1"));
    EXPECT_EQ(Sent().back(), "event=achievement.select id=1 checked=false");
    Run("HideWindow()");
    Settle();
    EXPECT_FALSE(Active("achievements_window_bg"));
    EXPECT_FALSE(app->shell().IsGamePaused());
}

// A friend's card: no show-on-profile box and no action buttons; a late or foreign reply is dropped.
TEST_F(AchievementsOnLobby, FriendsCardAndLateReplies) {
    Run("ShowAchievementsWindow(78)");
    Step();
    Reply(79, false);
    Settle();
    EXPECT_EQ(Text("achievements_window_all_achievements_count"), "");
    Reply(78, false);
    Settle();
    EXPECT_EQ(Text("achievements_window_all_achievements_count"), "8/25");
    EXPECT_FALSE(Active("achievements_window_pages_show_empty_1"));
    EXPECT_FALSE(Active("achievements_window_pages_achievement_7_button"));
    Run("HideWindow()");
    Settle();
    Reply(78, false);
    Step();
    EXPECT_FALSE(Active("achievements_window_bg"));
    EXPECT_FALSE(Active("achievements_window_pages_achievement_1_checked_1"));
}

TEST_F(AchievementsOnLobby, ButtonsAndDragsTurnOnePageAtATime) {
    Run("ShowAchievementsWindow(77, 0)");
    Step();
    EXPECT_EQ(Window().current_page(), 1);
    // Previous on page 1 does nothing; next slides, and drags are ignored during the slide.
    Run("AchievementsWindowPreviousPage()");
    EXPECT_FALSE(Window().drag_locked());
    Run("AchievementsWindowNextPage()");
    EXPECT_TRUE(Window().drag_locked());
    Run("OnDragAchievementsStarted(100)");
    Run("OnDragAchievements(50)");
    EXPECT_EQ(Window().current_page(), 2);
    Settle();
    EXPECT_FALSE(Window().drag_locked());
    EXPECT_DOUBLE_EQ(Window().pages_x(), -600);
    // Steps of 6 or less never turn a page, however far they add up.
    Run("OnDragAchievementsStarted(300)");
    for (int x = 294; x >= 200; x -= 6) Run("OnDragAchievements(" + std::to_string(x) + ")");
    EXPECT_EQ(Window().current_page(), 2);
    // A step past the threshold turns one page and ends the tracking.
    Run("OnDragAchievements(190)");
    EXPECT_EQ(Window().current_page(), 3);
    Settle();
    Run("OnDragAchievements(100)");
    EXPECT_EQ(Window().current_page(), 3);
    Run("OnDragAchievementsStarted(100)");
    Run("OnDragAchievements(120)");
    EXPECT_EQ(Window().current_page(), 2);
    Settle();
    // A page past the count is ignored; hiding mid-slide leaves no slide behind.
    Run("AchievementsWindowSetPage(6)");
    EXPECT_EQ(Window().current_page(), 2);
    Run("AchievementsWindowSetPage(5)");
    Run("HideWindow()");
    Settle();
    EXPECT_FALSE(Window().drag_locked());
    Run("ShowAchievementsWindow(77, 2)");
    Step();
    EXPECT_DOUBLE_EQ(Window().pages_x(), -600);
    // The profile tab replaces the achievements with the same user's profile.
    Run("AchievementsWindowSwitchToProfile()");
    Settle();
    EXPECT_FALSE(Active("achievements_window_bg"));
    EXPECT_TRUE(Active("profile_window_bg"));
}

// Every key the window writes reads in every shipped language, the phone variants included.
TEST(AchievementsWindowStrings, EveryKeyTheFillWrites) {
    std::vector<std::string> keys;
    for (const char* k : {"PAGE_PROGRESS_TITLE", "PAGE_REWARD_START", "PAGE_REWARD_END_DIAMONDS", "PAGE_REWARD_END_COINS",
                          "SHOW_ON_PROFILE", "ACHIEVEMENT_BUTTON_7", "ACHIEVEMENT_BUTTON_19"})
        keys.push_back(std::string("ACHIEVEMENTS_WINDOW.") + k);
    for (int g = 1; g <= 5; ++g) keys.push_back("ACHIEVEMENTS_WINDOW.ACHIEVEMENT_TITLE_" + std::to_string(g));
    for (int t = 1; t <= 25; ++t)
        for (int n = 1; n <= 3; ++n)
            for (const char* phone : {"", "_PHONE"})
                keys.push_back("ACHIEVEMENTS_WINDOW.ACHIEVEMENT_TITLE_" + std::to_string(t) + "_LINE_" + std::to_string(n) + phone);
    testing::ExpectKeysInEveryLanguage(keys);
}

}  // namespace
}  // namespace vellory
