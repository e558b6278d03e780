// tests/ui/gift_windows_test.cpp: the take-free-spins window and the gift-type choice on the
// shipped lobby, the send button's gift and invitation flows, and the battle result's buttons on a
// stand-in result window, and the slot-event share windows; the game server and the social manager
// are Lua stand-ins that record.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "core/application.h"
#include "core/settings/application_data.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/shell/shell.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "platform/scene.h"
#include "script/engine.h"
#include "tests/support/core_world.h"
#include "tests/support/shipped_strings.h"
#include "ui/gift_state.h"
#include "ui/player_dialogs/battle_operations.h"
#include "ui/ui_windows.h"

namespace vellory {
namespace {

// Requests, launches and social calls land in `calls` as one text each.
constexpr const char* kStandIns = R"(
  calls = {}
  local function note(text) calls[#calls + 1] = text end
  function VornConnectionSendMessage(plugin, m)
    local parts = {m.event}
    for _, k in ipairs({"giftId", "slotId", "giftType"}) do
      if m[k] ~= nil then parts[#parts + 1] = k .. "=" .. tostring(m[k]) end
    end
    if m.friendsId then parts[#parts + 1] = "friendsId=" .. table.concat(m.friendsId, ",") end
    note(table.concat(parts, " "))
  end
  function LaunchSlot(path, id) note("launch " .. tostring(path) .. " " .. tostring(id)) end
  connected = true
  function VornConnectionIsConnected() return connected end
  money = 100000
  function GetUserMoney() return money end
  function GetBattles() return {{slot_id = 1, modes = {{id = 2, coins_fee = 50000}, {id = 3, coins_fee = 900000}}}} end
  guest, invite_result = false, "finish"
  social = {
    IsInGuestMode = function() return guest end,
    InviteFriends = function(ids, finish, failed)
      note("invite " .. table.concat(ids, ","))
      if invite_result == "finish" then finish() elseif invite_result == "fail" then failed() else pending = {finish, failed} end
    end,
    ShareBattleWin = function(on_shared) note("share battle") shared_continue = on_shared end,
  }
  function GetSocialManager() return social end
  friends, sent = {}, {}
  function GetFriends() return friends end
  function GetSentGifts() return sent end
  function GetUserId() return 5 end
)";

class GiftWindowsOnLobby : public testing::CoreWorld {
protected:
    void SetUp() override {
        Build(ShippedDataOptions());
        ui::RegisterUiWindows(*app);
        StartOnLobby();
        ASSERT_EQ(CurrentScreenName(), "lobby");
        Run(kStandIns);
    }
    void TearDown() override { TearDownWorld(); }
    void Run(const std::string& chunk) { engine.RunString(chunk, "=test"); }
    script::Value Lua(const std::string& expression) { return engine.RunString("return " + expression, "=check").at(0); }
    std::string Calls() { return Lua("table.concat(calls, '; ')").AsText(); }
    AnimationScreen& Screen() { return *app->shell().game().current_screen; }
    ui::UiWindows& Windows() {
        return *dynamic_cast<ui::UiWindows*>(app->shell().game().scripts->Find("ui_windows")->native());
    }
    Sprite& SpriteOf(const std::string& name) { return *Screen().sprites.Find(name); }
    std::string Text(const std::string& line) {
        TextLine* t = Screen().text_lines.Find(line);
        return t && t->node && t->is_active ? t->node->Text() : "<not shown>";
    }
    std::string TopName() {
        const ui::WindowDesc* top = Windows().manager().Top();
        return top ? top->name : "";
    }
    // A stand-in for a window shown elsewhere (its own layout and dialog are not these tests').
    void ShowStandIn(const std::string& name) {
        ui::WindowDesc* w = Windows().manager().LoadWindow(name, [] {
            ui::WindowDesc d;
            d.resource = "data/res/materials/alert_window_layers.xmtl";
            return d;
        });
        ui::ShowRequest r;
        r.window = w;
        Windows().manager().ShowWindow(std::move(r));
    }
};

const char* const kLifted[] = {"next_page_button", "next_page_l", "next_page_d", "next_page_p", "previous_page_button",
                               "previous_page_l", "previous_page_d", "previous_page_p", "slots_drag_zone"};

// The window lifts the lobby's paging, drag zone and slot icons next to its background, a slot tap
// takes the gift (each tap one more request), and the back key gives everything back once.
TEST_F(GiftWindowsOnLobby, TakeFreeSpinsTurnsTheLobbyIntoASlotPicker) {
    std::map<std::string, double> before;
    for (const char* s : kLifted) before[s] = SpriteOf(s).z;
    Screen().vars.Set("next_page_button_take_fs_offset", script::Value(script::Vec{{30, 5, 0, 0}, 2}));
    Run("closes = 0 game.scripts.ui_windows.ShowTakeFreeSpinsWindow('gift-7', function() closes = closes + 1 end)");
    ASSERT_EQ(TopName(), "take_free_spins_window");
    EXPECT_FALSE(app->shell().IsGamePaused());
    const double b = SpriteOf("take_free_spins_background").z;
    EXPECT_DOUBLE_EQ(SpriteOf("next_page_d").z, b - ui::EPS);
    EXPECT_DOUBLE_EQ(SpriteOf("previous_page_p").z, b - 2 * ui::EPS);
    EXPECT_DOUBLE_EQ(SpriteOf("slots_drag_zone").z, b + 2 * ui::EPS);
    EXPECT_DOUBLE_EQ(SpriteOf("slot_button_1").z, b + ui::EPS);
    EXPECT_EQ(Screen().vars.Get("next_page_button_offset").AsVec().v[0], 30);

    Run("game.scripts.lobby.OnSlotButton(1) game.scripts.lobby.OnSlotButton(1)");
    EXPECT_EQ(Calls(), "gifts.take giftId=gift-7 slotId=1; gifts.take giftId=gift-7 slotId=1");
    EXPECT_TRUE(Lua("game.scripts.ui_windows.OnBackPressed()").Truthy());
    EXPECT_EQ(TopName(), "");
    for (const char* s : kLifted) EXPECT_DOUBLE_EQ(SpriteOf(s).z, before[s]) << s;
    EXPECT_EQ(Screen().vars.Get("next_page_button_offset").AsVec().v[0], 0);
    EXPECT_EQ(Lua("closes").AsNumber(), 1);
    Run("calls = {} game.scripts.lobby.OnSlotButton(1)");
    EXPECT_EQ(Calls(), "launch gold_rush 1");
}

// However the window goes, a later slot tap launches the slot and sends no "gifts.take".
TEST_F(GiftWindowsOnLobby, EveryWayOutOfTakeFreeSpinsGivesTheSlotStartBack) {
    const char* const ways[] = {
        "game.scripts.ui_windows.CloseTakeFreeSpinsWindow()",
        "game.scripts.ui_windows.HideWindow()",
        "game.scripts.ui_windows.ShowSendGiftsWindow()",   // another window takes its place
        "game.scripts.ui_windows.ShowTakeFreeSpinsWindow('gift-2') game.scripts.ui_windows.HideWindow()",
    };
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        Run("closes = 0 game.scripts.ui_windows.ShowTakeFreeSpinsWindow('gift-1', function() closes = closes + 1 end)");
        Run(way);
        Run("calls = {} game.scripts.lobby.OnSlotButton(1)");
        EXPECT_EQ(Calls(), "launch gold_rush 1");
        EXPECT_EQ(Lua("closes").AsNumber(), 1);
        Run("game.scripts.ui_windows.HideWindow()");
    }
    // A screen switch: the next lobby starts its slots as usual.
    Run("game.scripts.ui_windows.ShowTakeFreeSpinsWindow('gift-1')");
    SwitchToScreen("main_menu");
    SwitchToScreen("lobby");
    Run(kStandIns);
    Run("game.scripts.lobby.OnSlotButton(1)");
    EXPECT_EQ(Calls(), "launch gold_rush 1");
}

// Off the lobby the window has nothing to pick from: it is not shown.
TEST_F(GiftWindowsOnLobby, TakeFreeSpinsOffTheLobbyIsNotShown) {
    SwitchToScreen("main_menu");
    log.Expect("ShowTakeFreeSpinsWindow: not on the lobby, not shown");
    Run("game.scripts.ui_windows.ShowTakeFreeSpinsWindow('gift-1')");
    EXPECT_EQ(TopName(), "");
}

// The choice hides its window before the handler runs; the back key and a window shown without
// a handler end in a hide alone; only 0 and 1 are choices.
TEST_F(GiftWindowsOnLobby, GiftTypeChoice) {
    Run("got = {} game.scripts.ui_windows.ShowSendGiftsWindow(function(t)"
        " got[#got + 1] = t game.scripts.ui_windows.ShowAlertWindow(nil, nil, nil, nil, {'next'}) end)");
    ASSERT_EQ(TopName(), "gift_window");
    EXPECT_NE(Text("gift_window_send_gifts_free_spins"), "<not shown>");
    log.Expect("OnSendGiftsChoosed: gift type 0 or 1 expected");
    Run("game.scripts.ui_windows.OnSendGiftsChoosed(5)");
    EXPECT_EQ(TopName(), "gift_window");
    Run("game.scripts.ui_windows.OnSendGiftsChoosed(1)");
    EXPECT_EQ(Lua("table.concat(got, ',')").AsText(), "1");
    // The handler's window found the stack without the choice.
    EXPECT_EQ(Windows().manager().StackSize(), 1u);
    EXPECT_EQ(TopName(), "alert_window");
    Run("game.scripts.ui_windows.HideWindow()");
    // Not on top: nothing.
    Run("game.scripts.ui_windows.OnSendGiftsChoosed(0)");
    Run("game.scripts.ui_windows.ShowSendGiftsWindow(function(t) got[#got + 1] = 'again' end)"
        " game.scripts.ui_windows.OnBackPressed()");
    Run("game.scripts.ui_windows.ShowSendGiftsWindow() game.scripts.ui_windows.OnSendGiftsChoosed(0)");
    EXPECT_EQ(Lua("#got").AsNumber(), 1);
    EXPECT_EQ(TopName(), "");
}

class SendButton : public GiftWindowsOnLobby {
protected:
    // A stand-in friends window on the main stack, with a selection.
    void OpenFriendsWindow(int gift_type, std::vector<std::string> selected) {
        ShowStandIn(ui::SEND_GIFT_FRIENDS_WINDOW);
        auto& state = Windows().DialogState<ui::SendGiftsState>(ui::SEND_GIFTS_STATE);
        state.gift_type = gift_type;
        state.selected_login_ids = [selected] { return selected; };
    }
};

// A gift goes to the server before the window hides, then the gift alert shows and closes itself.
TEST_F(SendButton, GiftIsSentThenAnnounced) {
    OpenFriendsWindow(1, {"f-2", "f-1"});
    Run("game.scripts.ui_windows.SendGifts()");
    EXPECT_EQ(Calls(), "gifts.sent giftType=1 friendsId=f-2,f-1");
    EXPECT_TRUE(Lua("game.scripts.ui_windows.IsAlertWindowShown(ALERT_TYPE_GIFT)").Truthy());
    EXPECT_EQ(Text("alert_window_line_3"), "Your gift is on its way!");
    for (int i = 0; i < 40; ++i) Step(0.1);
    EXPECT_EQ(TopName(), "");
}

// An invitation shows its progress at once and calls the network a second later on the main
// timer; its end replaces the progress with the invited alert, a failure takes the progress down,
// and a failure after another window came leaves that window alone.
TEST_F(SendButton, InvitationEndsWithOneAlertOrNone) {
    struct Case {
        const char* result;
        const char* after;   // run before the network answers
        bool alert_after;
        const char* line;
    };
    const Case cases[] = {{"finish", "", true, "Your friends are invited!"},
                          {"fail", "", false, ""},
                          {"later", "game.scripts.ui_windows.ShowAlertWindow(ALERT_TYPE_ERROR, function() end, nil, nil, {'X'})"
                                    " pending[2]()", true, "X"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        Run(std::string("calls = {} invite_result = '") + c.result + "'");
        OpenFriendsWindow(-1, {"vk-1", "vk-2"});
        Run("game.scripts.ui_windows.SendGifts()");
        EXPECT_EQ(Text("alert_window_line_3"), "Inviting friends...");
        Step(0.5);
        EXPECT_EQ(Calls(), "");
        Step(0.6);
        EXPECT_EQ(Calls(), "invite vk-1,vk-2");
        if (c.after[0]) Run(c.after);
        if (std::string(c.result) == "fail") log.Expect("Invitation failed");
        if (std::string(c.result) == "later") log.Expect("Invitation failed");
        EXPECT_EQ(Lua("game.scripts.ui_windows.IsAlertWindowShown()").Truthy(), c.alert_after);
        if (c.alert_after) {
            EXPECT_EQ(Text("alert_window_line_3"), c.line);
        }
        Run("game.scripts.ui_windows.HideWindow()");
    }
}

// The social call needs no screen: a switch in the second before it still invites.
TEST_F(SendButton, InvitationSurvivesAScreenSwitch) {
    OpenFriendsWindow(-1, {"vk-9"});
    Run("game.scripts.ui_windows.SendGifts() SetCurrentScreen('main_menu')");
    for (int i = 0; i < 30; ++i) Step(0.1);
    ASSERT_EQ(CurrentScreenName(), "main_menu");
    EXPECT_EQ(Calls(), "invite vk-9");
    EXPECT_TRUE(Lua("game.scripts.ui_windows.IsAlertWindowShown()").Truthy());
}

class BattleResultButtons : public GiftWindowsOnLobby {
protected:
    void SetUp() override {
        GiftWindowsOnLobby::SetUp();
        Run("game.scripts.ui_windows.ShowBattleSearchWindow = function(mode, slot, path, opponent)"
            " calls[#calls + 1] = 'search ' .. mode .. ' ' .. slot .. ' ' .. path .. ' ' .. tostring(opponent) end");
    }
    // The stand-in result window on the main stack, as the result dialogs leave it.
    void ShowResult(bool win_check, bool stay = false) {
        ShowStandIn(ui::BATTLE_RESULT_WINDOW);
        ui::BattleResultState& state = ui::BattleResultOf(Windows());
        state.battle_result_win_check = win_check;
        state.dont_return_to_lobby = stay;
    }
    void SetBattle(bool init, bool players) {
        Run(std::string("ApplicationDataSet(BATTLE_INIT_DATA, ") +
            (init ? "{mode_id = 2, slot_id = 1, slot_path = 'gold_rush'}" : "nil") + ")");
        Run(std::string("ApplicationDataSet(BATTLE_PLAYERS_INFO, ") + (players ? "{opponent = {user_id = 900001}}" : "nil") + ")");
    }
};

TEST_F(BattleResultButtons, TryAgainOpensTheSameSearchAfterTheShare) {
    SetBattle(true, true);
    // An alert over the result window: the button is not the top's.
    ShowResult(false);
    Run("game.scripts.ui_windows.ShowAlertWindow(nil, nil, nil, nil, {'over'}, false, false, false, false, false)");
    Run("game.scripts.ui_windows.BattleResultTryAgain()");
    EXPECT_EQ(Calls(), "");
    Run("game.scripts.ui_windows.HideWindow()");
    // Unticked: the search at once.
    ShowResult(false);
    Run("game.scripts.ui_windows.BattleResultTryAgain()");
    EXPECT_EQ(Calls(), "search 2 1 gold_rush 900001");
    // Ticked: the share first, the search once it is done.
    Run("calls = {}");
    ShowResult(true);
    Run("game.scripts.ui_windows.BattleResultTryAgain()");
    EXPECT_EQ(Calls(), "share battle");
    Run("shared_continue()");
    EXPECT_EQ(Calls(), "share battle; search 2 1 gold_rush 900001");
}

TEST_F(BattleResultButtons, TryAgainWithoutTheFeeOrTheDataGoesToTheLobby) {
    // The fee of mode 3 is above the balance: the flag for the lobby, no search.
    SetBattle(true, true);
    Run("ApplicationDataSet(BATTLE_INIT_DATA, {mode_id = 3, slot_id = 1, slot_path = 'gold_rush'})");
    ShowResult(false);
    Run("game.scripts.ui_windows.BattleResultTryAgain()");
    EXPECT_EQ(Calls(), "");
    EXPECT_TRUE(app->app_data().Get(NEEDS_SHOW_NO_MONEY_WINDOW_ON_LOBBY_RETURN).Truthy());
    // The data gone (a reconnect cleared it): both lines; on the lobby the top window hides.
    SetBattle(false, false);
    ShowResult(false);
    Run("game.scripts.ui_windows.ShowAlertWindow(nil, nil, nil, nil, {'below'}, false, false, false, false, true)");
    log.Expect("ERROR: Battle init data not found!!!!");
    log.Expect("ERROR: Battle players_info not found!!!!");
    Run("game.scripts.ui_windows.BattleResultTryAgain()");
    EXPECT_EQ(Calls(), "");
}

// Closing returns to the lobby unless asked to stay or the connection is down.
TEST_F(BattleResultButtons, CloseReturnsToTheLobbyUnlessToldOtherwise) {
    struct Case {
        bool connected, stay;
        const char* screen;
    };
    for (const Case& c : {Case{false, false, "main_menu"}, Case{true, true, "main_menu"}, Case{true, false, "lobby"}}) {
        SCOPED_TRACE(c.screen);
        // The login screen goes on by itself while connected, and asks the social manager.
        Run("GetSocialManager = nil connected = false");
        SwitchToScreen("main_menu");
        ASSERT_EQ(CurrentScreenName(), "main_menu");
        Run(std::string("connected = ") + (c.connected ? "true" : "false"));
        ShowResult(false, c.stay);
        Run("game.scripts.ui_windows.CloseBattleResultWindow()");
        EXPECT_EQ(TopName(), "");
        // Within the login screen's own wait before it goes on by itself.
        for (int i = 0; i < 10; ++i) Step(0.05);
        if (std::string(c.screen) == "lobby")
            for (int i = 0; i < 40 && CurrentScreenName() != c.screen; ++i) Step(0.05);
        EXPECT_EQ(CurrentScreenName(), std::string(c.screen) == "lobby" ? "lobby" : "main_menu");
    }
}

// The shipped result windows leave the record the buttons read: the share box as the window and
// its toggle left it, and the stay flag of the last show.
TEST_F(BattleResultButtons, TheResultWindowsAndTheirButtonsShareOneRecord) {
    SetBattle(true, true);
    Run("game.scripts.ui_windows.ShowBattleWinWindow(20000, 10, false)");
    ASSERT_EQ(TopName(), ui::BATTLE_RESULT_WINDOW);
    Run("game.scripts.ui_windows.BattleWinWindowShare()");
    Run("game.scripts.ui_windows.BattleResultTryAgain()");
    EXPECT_EQ(Calls(), "search 2 1 gold_rush 900001") << "the box cleared: no share";
    Run("calls = {} game.scripts.ui_windows.ShowBattleWinWindow(20000, 10, false)");
    Run("game.scripts.ui_windows.BattleResultTryAgain()");
    EXPECT_EQ(Calls(), "share battle") << "a new win comes up ticked";

    Run("GetSocialManager = nil connected = false");
    SwitchToScreen("main_menu");
    ASSERT_EQ(CurrentScreenName(), "main_menu");
    Run("connected = true game.scripts.ui_windows.ShowBattleLoseWindow(true)");
    ASSERT_EQ(TopName(), ui::BATTLE_RESULT_WINDOW);
    Run("game.scripts.ui_windows.CloseBattleResultWindow()");
    EXPECT_EQ(TopName(), "");
    for (int i = 0; i < 10; ++i) Step(0.05);
    EXPECT_EQ(CurrentScreenName(), "main_menu") << "asked to stay";
    // A show without the flag clears it: the close goes to the lobby.
    Run("game.scripts.ui_windows.ShowBattleDrawWindow(500)");
    Run("game.scripts.ui_windows.CloseBattleResultWindow()");
    for (int i = 0; i < 50 && CurrentScreenName() != "lobby"; ++i) Step(0.05);
    EXPECT_EQ(CurrentScreenName(), "lobby");
}

class ShareWindows : public GiftWindowsOnLobby {
protected:
    void SetUp() override {
        GiftWindowsOnLobby::SetUp();
        Run(R"(
          friends, sent = {{login_id = "me", user_id = 5}, {login_id = "f-1", user_id = 6}}, {"f-1"}
          social.GetShareValues = function(t) return {players_count = 5, chips_count = 200} end
          social.ShareBonusEnded = function(name, coins, path) calls[#calls + 1] = 'bonus ' .. name .. ' ' .. tostring(coins) .. ' ' .. path end
          social.ShareFiveInRow = function(coins, path, symbol) calls[#calls + 1] = 'five ' .. coins .. ' ' .. path .. ' ' .. symbol end
          local ui = game.scripts.ui_windows
          ui.ShowLockedFunctionalityWindow = function(kind) calls[#calls + 1] = 'locked ' .. kind end
          ui.ShowSendGiftsFriendsWindow = function(t) calls[#calls + 1] = 'friends ' .. t end
        )");
    }
    bool Shown(const std::string& sprite) {
        const Sprite* s = Screen().sprites.Find(sprite);
        return s && s->is_active && s->node && s->node->Material() != "transparent";
    }
};

// Free spins end: no window while every friend has a gift; otherwise its OK offers the friends
// window, or the locked-feature window to a guest.
TEST_F(ShareWindows, FreeSpinsEndedOffersGiftsToFriendsLeft) {
    Run("game.scripts.ui_windows.ShowFreeSpinsEndedWindow()");
    EXPECT_EQ(TopName(), "");
    for (const bool is_guest : {false, true}) {
        SCOPED_TRACE(is_guest);
        Run(std::string("calls = {} sent = {} guest = ") + (is_guest ? "true" : "false"));
        Run("game.scripts.ui_windows.ShowFreeSpinsEndedWindow()");
        ASSERT_EQ(TopName(), "info_window");
        EXPECT_EQ(Text("info_window_one_button"), "Send free spins");
        EXPECT_TRUE(Shown("info_window_share_free_spins_overlay1"));
        Run("game.scripts.ui_windows.OnOkPressed()");
        EXPECT_EQ(Calls(), is_guest ? "locked 7" : "friends 1");
    }
}

// Level 10 with 150 per cent: the bonus reads 150%, coloured on the coloured lines; the window
// waits behind a shown one.
TEST_F(ShareWindows, BonusByLevelTextsAndQueue) {
    Run("game.scripts.ui_windows.ShowAlertWindow(nil, nil, nil, nil, {'first'})");
    Run("game.scripts.ui_windows.ShowBonusByLevelWindow(10, 150)");
    EXPECT_EQ(TopName(), "alert_window");
    Run("game.scripts.ui_windows.HideWindow()");
    ASSERT_EQ(TopName(), "info_window");
    EXPECT_EQ(Text("info_window_bonus_by_level_text_line_1"), "From level 10 on");
    EXPECT_EQ(Text("info_window_bonus_by_level_text_line_4"), "150% more coins");
    const auto& line = *Screen().text_lines.Find("info_window_bonus_by_level_text_line_4")->node;
    EXPECT_NEAR(line.CharColorFactor(0).g, 162.0 / 255, 1e-9);
    EXPECT_NEAR(line.CharColorFactor(5).g, 135.0 / 255, 1e-9);
    EXPECT_EQ(Text("info_window_bonus_by_level_button"), "Buy coins");
}

// The share box starts ticked: OK shares and keeps the queue; cleared, OK runs the queue and
// shares nothing; the back key does nothing on either window.
TEST_F(ShareWindows, ShareBoxDecidesTheOk) {
    Run("ApplicationDataSet(BONUS_GAME_MONEY, '12300')");
    const char* const shows[] = {
        "game.scripts.ui_windows.ShowBonusEndedWindow('Mine', 'm', {x = 1, y = 1}, {x = 0, y = 0}, {x = 200, y = 100}, 'pics/a.png')",
        "game.scripts.ui_windows.ShowFiveInRowWindow('m', {x = 1, y = 1}, {x = 0, y = 0}, {x = 200, y = 100}, 5000, 'pics/a.png', 3)"};
    const char* const boxes[] = {"InfoBonusShare", "InfoFiveInRowShare"};
    const char* const shares[] = {"bonus Mine 12300 pics/a.png", "five 5000 pics/a.png 3"};
    const char* const icons[] = {"info_window_share_bonus_icon", "info_window_share_five_in_row_icon"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(shows[i]);
        Run("calls = {}");
        Run(shows[i]);
        ASSERT_EQ(TopName(), "info_window");
        Run("game.scripts.ui_windows.OnBackPressed()");
        EXPECT_EQ(TopName(), "info_window");
        // The icon keeps its aspect in the 140 by 140 zone, at the zone's centre.
        const Sprite& icon = SpriteOf(icons[i]);
        EXPECT_EQ(icon.node->Material(), "m");
        EXPECT_DOUBLE_EQ(icon.node->WorldScale().x, 140);
        EXPECT_DOUBLE_EQ(icon.node->WorldScale().y, 70);
        Run("game.scripts.ui_windows.ShowAlertWindow(nil, nil, nil, nil, {'queued'}, false, false, false, false, true)");
        Run("game.scripts.ui_windows.OnOkPressed()");
        EXPECT_EQ(Calls(), shares[i]);
        EXPECT_EQ(TopName(), "");
        Run(shows[i]);
        Run(std::string("calls = {} game.scripts.ui_windows.") + boxes[i] + "()");
        Run("game.scripts.ui_windows.OnOkPressed()");
        EXPECT_EQ(Calls(), "");
        EXPECT_EQ(TopName(), "alert_window");   // the queue ran
        Run("game.scripts.ui_windows.HideWindow()");
    }
    Run(shows[0]);
    EXPECT_EQ(Text("info_window_share_bonus_text_line_1"), "Share with friends: 5 friends get 200 coins!");
    EXPECT_EQ(Text("info_window_share_bonus_title_line_2"), "You finished Mine");
}

// A new slot's OK launches it; a slot without its material list shows no icon but launches; an id
// without a slot record shows nothing.
TEST_F(ShareWindows, NewGameLaunchesTheSlotItNames) {
    Run("ApplicationDataSet(SLOTS_DESCS, {{id = '4', game_name = 'Gold Rush', path = 'gold_rush',"
        " icon_material = 'lobby_tile', xmtl_path = 'data/res/materials/lobby.xmtl'},"
        " {id = 5, game_name = 'Far', path = 'far', xmtl_path = 'data/res/materials/none.xmtl'}})");
    Run("game.scripts.ui_windows.ShowNewGameWindow(4)");
    ASSERT_EQ(TopName(), "info_window");
    EXPECT_EQ(Text("info_window_new_game_title_line_2"), "Play Gold Rush now");
    EXPECT_TRUE(Shown("info_window_new_game_icon_zone"));
    Run("game.scripts.ui_windows.OnOkPressed()");
    EXPECT_EQ(Calls(), "launch gold_rush 4");
    Step();
    Step();
    Run("calls = {} game.scripts.ui_windows.ShowNewGameWindow('5')");
    ASSERT_EQ(TopName(), "info_window");
    EXPECT_FALSE(Shown("info_window_new_game_icon_zone"));
    Run("game.scripts.ui_windows.OnOkPressed()");
    EXPECT_EQ(Calls(), "launch far 5");
    log.Expect("ShowNewGameWindow: no slot record for id '9', not shown");
    Run("game.scripts.ui_windows.ShowNewGameWindow(9)");
    EXPECT_EQ(TopName(), "");
}

class SendGiftsWindow : public GiftWindowsOnLobby {
protected:
    void SetUp() override {
        GiftWindowsOnLobby::SetUp();
        Run(R"(
          friends = {{first_name = "You", last_name = "Me", login_id = "me", user_id = 5},
                     {first_name = "Sent", last_name = "Already", login_id = "f-1", user_id = 6},
                     {first_name = "Abc", last_name = "D", login_id = "f-2", user_id = 7},
                     {first_name = "Ab", last_name = "Z", login_id = "f-3", user_id = 8},
                     {first_name = "abe", last_name = "Averyveryverylongname", login_id = "f-4", user_id = 9}}
          sent = {"f-1"}
        )");
    }
    // The names of a list's cells from the top, as drawn.
    std::vector<std::string> Names(const std::string& list) {
        std::vector<std::pair<double, std::string>> rows;
        for (const auto& node : Screen().node->Children()) {
            if (node->Name() != list) continue;
            for (const auto& cell : node->Children())
                for (const auto& part : cell->Children())
                    if (auto line = std::dynamic_pointer_cast<platform::TextLine>(part))
                        rows.emplace_back(-cell->Position().y, line->Text());
        }
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.second);
        return out;
    }
    bool Active(const std::string& sprite) {
        const Sprite* s = Screen().sprites.Find(sprite);
        return s && s->is_active;
    }
};

using NameList = std::vector<std::string>;

// The gift form leaves out the player and every friend sent a gift already, and sorts by the
// first name joined to the last in byte order (AbZ before AbcD, capitals before small letters).
TEST_F(SendGiftsWindow, GiftFormListsFriendsInByteOrder) {
    Run("game.scripts.ui_windows.ShowSendGiftsFriendsWindow(1)");
    ASSERT_EQ(TopName(), "send_gift_friends_window");
    EXPECT_EQ(Names("send_gift_window_friends_cells"), (NameList{"Ab Z", "Abc D", "abe Averyveryverylongname"}));
    EXPECT_TRUE(Names("send_gift_window_selected_friends_cells").empty());
    EXPECT_EQ(Text("send_gift_window_title_line_1"), "Send gifts");
    EXPECT_TRUE(Active("send_gift_window_send_d"));
    EXPECT_FALSE(Active("send_gift_window_send_l"));
    EXPECT_FALSE(Active("send_gift_window_check_all_friends"));
    // A name above the length threshold is drawn smaller.
    for (const auto& node : Screen().node->Children())
        if (node->Name() == "send_gift_window_friends_cells")
            for (const auto& cell : node->Children())
                for (const auto& part : cell->Children())
                    if (auto line = std::dynamic_pointer_cast<platform::TextLine>(part)) {
                        EXPECT_EQ(line->Scale().x, line->Text().size() > 18 ? 15 : 20) << line->Text();
                    }
}

// Select-all moves everybody across and shows the mark, the send control comes on, and the send
// names the selection in its order; a second select-all moves everybody back.
TEST_F(SendGiftsWindow, SelectAllAndSend) {
    Run("game.scripts.ui_windows.ShowSendGiftsFriendsWindow(0)");
    Run("game.scripts.ui_windows.SelectAllFriends()");
    EXPECT_EQ(Names("send_gift_window_selected_friends_cells"), (NameList{"Ab Z", "Abc D", "abe Averyveryverylongname"}));
    EXPECT_TRUE(Names("send_gift_window_friends_cells").empty());
    EXPECT_TRUE(Active("send_gift_window_check_all_friends"));
    EXPECT_TRUE(Active("send_gift_window_send_l"));
    EXPECT_FALSE(Active("send_gift_window_send_d"));
    Run("game.scripts.ui_windows.SelectAllFriends()");
    EXPECT_EQ(Names("send_gift_window_friends_cells").size(), 3u);
    EXPECT_FALSE(Active("send_gift_window_check_all_friends"));
    EXPECT_TRUE(Active("send_gift_window_send_d"));
    Run("game.scripts.ui_windows.SelectAllFriends() game.scripts.ui_windows.SendGifts()");
    EXPECT_EQ(Calls(), "gifts.sent giftType=0 friendsId=f-3,f-2,f-4");
    // The window's parts went with it.
    EXPECT_TRUE(Names("send_gift_window_selected_friends_cells").empty());
    EXPECT_TRUE(Lua("game.scripts.ui_windows.IsAlertWindowShown(ALERT_TYPE_GIFT)").Truthy());
}

// The invite form: the network's first 200 friends, less those who play (counted before the
// exclusion); no candidates at all leaves select-all without effect.
TEST_F(SendGiftsWindow, InviteFormTakesTheFirstTwoHundredLessPlayers) {
    Run(R"(
      local net = {}
      for i = 1, 250 do net[i] = {uid = (i % 20 == 0) and ("f-" .. i) or ("vk-" .. i), first_name = "N", last_name = tostring(i)} end
      for i = 1, 10 do friends[#friends + 1] = {first_name = "P", last_name = tostring(i), login_id = "f-" .. (i * 20), user_id = 100 + i} end
      social.GetFriends = function() return net end
      game.scripts.ui_windows.ShowSendGiftsFriendsWindow(-1)
    )");
    EXPECT_EQ(Names("send_gift_window_friends_cells").size(), 190u);
    EXPECT_EQ(Text("send_gift_window_title_line_1"), "Invite friends");
    Run("game.scripts.ui_windows.HideWindow() social.GetFriends = function() return {} end"
        " game.scripts.ui_windows.ShowSendGiftsFriendsWindow(-1) game.scripts.ui_windows.SelectAllFriends()");
    EXPECT_TRUE(Names("send_gift_window_friends_cells").empty());
    EXPECT_TRUE(Names("send_gift_window_selected_friends_cells").empty());
    EXPECT_TRUE(Active("send_gift_window_send_d"));
}

// Every text these windows write, and every key their layouts name, reads in every shipped language.
TEST(GiftWindowTexts, EveryKeyInEveryLanguage) {
    std::vector<std::string> keys = {
        "FRIENDS_INVITE_IN_PROGRESS", "FRIENDS_INVITED", "LOBBY.GIFT_SENT", "CLOSE", "INFO_WINDOW.BUY_CHIPS",
        "INFO_WINDOW.SHARE_FREE_SPINS_BUTTON", "INFO_WINDOW.SHARE_BONUS_TITLE_LINE2",
        "INFO_WINDOW.SHARE_BONUS_TITLE_LINE_PHONE_1", "INFO_WINDOW.SHARE_BONUS_TITLE_LINE_PHONE_2",
        "INFO_WINDOW.SHARE_FRIENDS", "INFO_WINDOW.NEW_GAME_TITLE_LINE_2", "INFO_WINDOW.NEW_GAME_TITLE_LINE_PHONE_1",
        "INFO_WINDOW.NEW_GAME_TITLE_LINE_PHONE_2", "INVITE_FRIENDS_WINDOW.TITLE_LINE_1", "INVITE_FRIENDS_WINDOW.INVITE",
        "SEND_GIFTS_WINDOW.TITLE_LINE_1", "SEND_GIFTS_WINDOW.SEND"};
    for (int n = 1; n <= 4; ++n) keys.push_back("INFO_WINDOW.BONUS_BY_LEVEL_TEXT_LINE_" + std::to_string(n));
    for (const char* layout : {"take_free_spins", "gift_select_window", "info_window", "send_gift_window", "lobby_slots"}) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file((std::string(VELLORY_SOURCE_DATA) + "/data/animations/" + layout + ".xml").c_str()));
        for (const pugi::xml_node t : doc.child("AnimationScreenPart").children("TextLine"))
            if (*t.attribute("Text").as_string()) keys.emplace_back(t.attribute("Text").as_string());
    }
    testing::ExpectKeysInEveryLanguage(keys);
}

}  // namespace
}  // namespace vellory
