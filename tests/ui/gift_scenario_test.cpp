// tests/ui/gift_scenario_test.cpp: gifts on the shipped lobby against the stand-in game server, with
// presses as a player's: the friends button, the gift-type choice, a friend tapped in the scrolling
// list, the send; a received free-spins gift taken on the slot tapped, and the lobby's slot start
// back once the window is closed.
#include <filesystem>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "app/scripted_presses.h"
#include "core/screen/screen.h"
#include "core/screen/sprites.h"
#include "tests/online/stand_in_world.h"
#include "ui/ui_windows.h"

namespace vellory::testing {
namespace {

class GiftScenario : public StandInWorld {
protected:
    GiftScenario() {
        std::filesystem::copy(kStandInData, data.path(), std::filesystem::copy_options::recursive);
        StartClient([this] { ui::RegisterUiWindows(*app); });
    }
    ~GiftScenario() override { presses.reset(); }
    bool Active(const std::string& sprite) {
        Sprite* s = ScreenName().empty() ? nullptr : app->shell().game().current_screen->sprites.Find(sprite);
        return s && s->is_active;
    }
    // A finger down and up on the sprite's centre.
    void Press(const std::string& sprite) {
        presses.reset();
        presses.emplace(*app, std::vector<ScriptedPress>{{sprite, 0}});
        Until([&] { return presses->Pending() == 0; }, "the press on " + sprite);
        Wait(0.1);
        EXPECT_FALSE(log.Contains("skipped")) << log.Joined();
    }
    // The text of the last request of that event the stand-in received.
    std::string LastRequest(const std::string& event) {
        std::string last;
        for (const auto& r : server->received())
            if (r.event == event) last = r.json;
        return last;
    }

    std::optional<ScriptedPresses> presses;
};

TEST_F(GiftScenario, FriendsButtonToGiftSentAndAFreeSpinsGiftTakenOnTheSlotTapped) {
    log.Expect("Press '");
    GuestLogIn();
    Lua("SetCurrentScreen('lobby')");
    ASSERT_TRUE(Until([&] { return ScreenName() == "lobby"; }, "the lobby"));
    Wait(0.5);
    ASSERT_GE(Lua("return #GetFriends()").AsNumber(), 40);

    Press("friends_button");
    ASSERT_TRUE(Until([&] { return Active("window_gift_select_btn_1_zone"); }, "the gift-type choice"));
    Press("window_gift_select_btn_1_zone");
    ASSERT_TRUE(Until([&] { return Active("send_gift_window_background"); }, "the send-gifts window"));
    EXPECT_TRUE(Active("send_gift_window_send_d"));
    // A tap in the friends list: the friend under the finger moves to the selection.
    Press("send_gift_window_friends_list_zone");
    ASSERT_TRUE(Until([&] { return Active("send_gift_window_send_l"); }, "the send control enabled"));
    Press("send_gift_window_send_l");
    ASSERT_TRUE(Until([&] { return Received("gifts.sent") == 1; }, "gifts.sent at the stand-in"));
    EXPECT_NE(LastRequest("gifts.sent").find("\"giftType\":1"), std::string::npos) << LastRequest("gifts.sent");
    EXPECT_TRUE(Lua("return game.scripts.ui_windows.IsAlertWindowShown(ALERT_TYPE_GIFT)").Truthy());
    Wait(4);

    server->ReceiveGift();
    Wait(0.3);
    Lua("game.scripts.ui_windows.ShowTakeFreeSpinsWindow('gift-1')");
    ASSERT_TRUE(Active("take_free_spins_background"));
    Press("slot_button_1");
    ASSERT_TRUE(Until([&] { return Received("gifts.take") == 1; }, "gifts.take at the stand-in"));
    EXPECT_NE(LastRequest("gifts.take").find("\"giftId\":\"gift-1\""), std::string::npos) << LastRequest("gifts.take");
    EXPECT_NE(LastRequest("gifts.take").find("\"slotId\":1"), std::string::npos) << LastRequest("gifts.take");
    EXPECT_EQ(ScreenName(), "lobby");
    Press("take_free_spins_close");
    EXPECT_FALSE(Active("take_free_spins_background"));
    Press("slot_button_1");
    EXPECT_EQ(Received("gifts.take"), 1u);
    EXPECT_TRUE(log.Contains("Lobby: launching slot 'gold_rush'")) << log.Joined();
}

}  // namespace
}  // namespace vellory::testing
