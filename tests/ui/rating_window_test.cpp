// The slot-rating window on the shipped lobby: stars, a comment typed on the screen keyboard up
// to its limit, send and skip as "slots.vote", the slot marked rated either way.
#include <gtest/gtest.h>

#include <string>

#include "core/screen/game.h"
#include "core/shell/shell.h"
#include "platform/input/keyboard.h"
#include "script/engine.h"
#include "tests/support/screen_reads.h"
#include "tests/ui/dialogs_on_lobby.h"

namespace vellory {
namespace {

class RatingOnLobby : public testing::DialogsOnLobby {
protected:
    void SetUp() override {
        DialogsOnLobby::SetUp();
        engine.RunString(R"(
            sent = {}
            function VornConnectionSendMessage(plugin, m)
                sent[#sent + 1] = m.event .. " " .. tostring(m.slotId) .. " " .. tostring(m.stars) .. " [" .. m.message .. "]"
            end
            slots = {{id = 3}, {id = 4}}
            function GetSlots() return slots end
        )", "=stubs");
    }
    std::string Last() { return engine.RunString("return sent[#sent] or ''", "=last").at(0).AsText(); }
    bool Voted(int i) { return engine.RunString("return slots[" + std::to_string(i) + "].voted == true", "=v").at(0).Truthy(); }
};

TEST_F(RatingOnLobby, StarsAndATypedCommentAreSent) {
    Run("ShowRatingWindow(4)");
    Step();
    ASSERT_TRUE(Active("rating_window_bg")) << log.Joined();
    // Until a count is chosen only the disabled send shows; 3 then 1 leaves one star lit.
    EXPECT_TRUE(Active("rating_window_button_right_disable"));
    EXPECT_FALSE(Active("rating_window_button_right"));
    EXPECT_EQ(testing::LineText(*app, "rating_window_edit_text"), "Tell us what you think");
    Run("SetStarCount(3)");
    Run("SetStarCount(1)");
    EXPECT_TRUE(Active("rating_window_star_p_1"));
    EXPECT_FALSE(Active("rating_window_star_p_2"));
    EXPECT_TRUE(Active("rating_window_button_right"));
    EXPECT_FALSE(Active("rating_window_button_right_disable"));
    auto& keyboards = dynamic_cast<platform::HeadlessKeyboards&>(host->keyboards());
    Run("EditTextRatingWindow()");
    Step(0);
    ASSERT_FALSE(keyboards.made().empty());
    // Past 500 characters nothing more is taken.
    for (char c : std::string(498, 'a') + "bcdef") keyboards.Type(c);
    keyboards.Close();
    Step(0);
    Run("OnOkPressed()");
    Settle();
    EXPECT_EQ(Last(), "slots.vote 4 1 [" + std::string(498, 'a') + "bc]");
    EXPECT_TRUE(Voted(2));
    EXPECT_FALSE(Voted(1));
    EXPECT_EQ(CurrentScreenName(), "lobby");
}

TEST_F(RatingOnLobby, SkipOrBackSendsNoStarsAndNoComment) {
    for (const char* close : {"OnCancelPressed()", "OnBackPressed()"}) {
        SCOPED_TRACE(close);
        Run("ShowRatingWindow(3)");
        Step();
        ASSERT_TRUE(Active("rating_window_bg")) << log.Joined();
        Run("SetStarCount(4)");
        Run(close);
        Settle();
        EXPECT_EQ(Last(), "slots.vote 3 0 []");
        EXPECT_TRUE(Voted(1));
        EXPECT_FALSE(Active("rating_window_bg"));
    }
    // An untouched comment sends "", not the placeholder; a slot nowhere in the lists still votes.
    Run("ShowRatingWindow(9)");
    Step();
    Run("SetStarCount(5)");
    Run("OnOkPressed()");
    Settle();
    EXPECT_EQ(Last(), "slots.vote 9 5 []");
}

}  // namespace
}  // namespace vellory
