// The shop entry and the money dialogs on a recording screen whose "ui" and "default" timers run
// on a manual clock ("default" stops while the game is paused), with the pack mount in the test's hand.
#include "ui/shop_dialogs.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include <pugixml.hpp>

#include "core/application.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/shell/shell.h"
#include "core/screen/screen_scripts.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "core/timers/timers.h"
#include "platform/clock.h"
#include "platform/scene.h"
#include "script/callback.h"
#include "script/engine.h"
#include "tests/support/core_world.h"
#include "tests/support/log_oracle.h"
#include "tests/support/screen_reads.h"
#include "tests/support/shipped_strings.h"
#include "tests/ui/timed_screen.h"
#include "tests/ui/timer_actions.h"
#include "ui/ui_windows.h"
#include "ui/url_sprite.h"

namespace vellory::ui {

using testing::BorderFrame;
namespace {

struct FakeBorder : BorderAnimation {
    explicit FakeBorder(int& removed) : removed(removed) {}
    void Remove() override { ++removed; }
    int& removed;
};

class ShopDialogsTest : public ::testing::Test {
protected:
    ShopDialogsTest() {
        ShopServices s;
        s.can_buy_products = [this] { return can_buy; };
        s.os_type = [this] { return os; };
        s.has_buy_chips_data = [this] { return has_data; };
        s.localize = [this](const std::string& key) { return strings.count(key) ? strings[key] : key; };
        s.set_text = [this](const std::string& line, const std::string& text) { screen.texts[line] = text; };
        s.default_delayed_action = [this](double delay, std::function<void()> a) {
            return screen.On(screen.game, delay, std::move(a));
        };
        s.show_loading_window = [this](double progress, const std::string& line) {
            loading_shows.push_back(progress);
            ShowRequest r;
            r.window = Loading();
            r.dont_pause_game = true;
            loading_line = line;
            manager.ShowWindow(std::move(r));
        };
        s.loading_window = [this]() -> const WindowDesc* { return loading_shows.empty() ? nullptr : Loading(); };
        s.mount_buy_chips_window = [this](ShopServices::MountHandlers h) {
            ++mounts;
            if (mount_at_once) h.mounted();
            else mount = std::move(h);
        };
        s.load_localization = [this](const std::string& f) { loads.push_back("strings " + f); };
        s.load_layout = [this](const std::string& f) { loads.push_back("layout " + f); };
        s.call_shop = [this](const std::string& op) { shop_calls.push_back(op); };
        s.info_window = [this] { return manager.LoadWindow("info_window", [] { return Desc("info_window", {"info_window_background", "screen_lock"}); }); };
        s.no_current_bet_window = [this] { return manager.LoadWindow("no_current_bet_window", [] { return Desc("no_current_bet_window"); }); };
        s.grant_period = [] { return 7200.0; };
        s.promo_actions = [this] { return promos; };
        s.payments_bonus_money = [this] { return payments; };
        s.format_money = [](double m) { return "$" + std::to_string(static_cast<long long>(m)); };
        s.make_border_animation = [this](const std::vector<std::string>& frames, const std::string& reference) {
            border_frames = frames;
            border_reference = reference;
            ++borders;
            return std::make_unique<FakeBorder>(borders_removed);
        };
        s.promotion_window = [this]() -> const WindowDesc* { return Promotion(); };
        dialogs = std::make_unique<ShopDialogs>(manager, std::move(s));
    }

    WindowDesc* Loading() { return manager.LoadWindow("loading_window", [] { return Desc("loading_window"); }); }
    WindowDesc* Promotion() { return manager.LoadWindow("happy_hour", [] { return Desc("happy_hour"); }); }
    WindowDesc* Other() { return manager.LoadWindow("other", [] { return Desc("other"); }); }
    void ShowOther(bool over = false) {
        ShowRequest r;
        r.window = Other();
        r.params.dont_hide_previous_windows = over;
        manager.ShowWindow(std::move(r));
    }
    std::string TopName() { return manager.Top() ? manager.Top()->name : ""; }

    testing::LogOracle log;
    TimedScreen screen;
    WindowManager manager{screen};
    std::unique_ptr<ShopDialogs> dialogs;
    bool can_buy = true, has_data = true, mount_at_once = false;
    std::string os = "Android";
    std::map<std::string, std::string> strings{{"INFO_WINDOW.ZERO_MONEY_TEXT_LINE2", "back in %d h"},
                                               {"ACTION_ENDED_WINDOW.TEXT_2", "{promoName} is over"},
                                               {"INFO_WINDOW.HAPPY_HOUR_TITLE_DAY_OR_HOUR_2", "Happy day"},
                                               {"TIME_FORMAT_DAY_SUFFIX", "d"}};
    std::vector<double> loading_shows;
    std::string loading_line;
    int mounts = 0, borders = 0, borders_removed = 0;
    ShopServices::MountHandlers mount;
    std::vector<std::string> loads, shop_calls, border_frames;
    std::string border_reference;
    std::vector<PromoAction> promos;
    std::vector<double> payments;
};

// A store that cannot sell and missing pack data end the request with their alert, in the
// player's words; nothing mounts.
TEST_F(ShopDialogsTest, RefusedRequestsShowTheirAlert) {
    struct Case { bool can_buy, has_data; const char* os; std::vector<std::string> keys; };
    const Case cases[] = {
        {false, true, "iOS 7", {"CANT_MAKE_PURCHASES_IOS_LINE_1", "CANT_MAKE_PURCHASES_IOS_LINE_2", "CANT_MAKE_PURCHASES_IOS_LINE_3"}},
        {false, true, "Android", {"CANT_MAKE_PURCHASES_IOS_LINE_1"}},
        {true, false, "Android", {"DOWNLOADING_ERROR_LINE1", "DOWNLOADING_ERROR_LINE2", "DOWNLOADING_ERROR_LINE3",
                                  "DOWNLOADING_ERROR_LINE4", "DOWNLOADING_ERROR_LINE5"}},
    };
    for (const Case& c : cases)
        for (const std::string& key : c.keys) strings[key] = "text of " + key;
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        for (const std::string& key : c.keys) lines.push_back("text of " + key);
        SCOPED_TRACE(c.os);
        can_buy = c.can_buy;
        has_data = c.has_data;
        os = c.os;
        screen.texts.clear();
        dialogs->ShowBuyChipsWindow();
        EXPECT_EQ(manager.Top(), manager.alert_window());
        EXPECT_EQ(mounts, 0);
        for (const std::string& line : lines) {
            bool shown = false;
            for (const auto& [name, text] : screen.texts) shown = shown || text == line;
            EXPECT_TRUE(shown) << line;
        }
        testing::ExpectKeysInEveryLanguage(c.keys);
        EXPECT_TRUE(screen.active.count("alert_window_close_button"));
        EXPECT_FALSE(screen.active.count("alert_window_button_l"));
        manager.HideWindow();
    }
}

// A pack mounted at once opens the shop with no loading window; the layout and strings load once
// per screen however often the shop opens.
TEST_F(ShopDialogsTest, MountedPackOpensTheShopAndLoadsItsPartsOnce) {
    mount_at_once = true;
    dialogs->ShowBuyChipsWindow();
    dialogs->ShowBuyDiamondsWindow();
    screen.Step(1);
    EXPECT_TRUE(loading_shows.empty());
    EXPECT_EQ(shop_calls, (std::vector<std::string>{"ShowBuyChips", "ShowBuyDiamonds"}));
    EXPECT_EQ(loads, (std::vector<std::string>{"strings buy_chips", "layout data/animations/buy_chips.xml"}));
}

// The loading window waits for a running game; the first progress report shows it directly and
// drops the scheduled show, so the percentage never falls back to 0 when the game resumes.
TEST_F(ShopDialogsTest, ScheduledLoadingWindowWaitsAndYieldsToProgress) {
    screen.PauseGame();
    dialogs->ShowBuyChipsWindow();
    screen.Step(0.5);
    EXPECT_TRUE(loading_shows.empty());
    screen.ResumeGame();
    screen.Step(0.02);
    EXPECT_EQ(loading_shows, std::vector<double>{0});
    mount.mounted();

    screen.PauseGame();
    loading_shows.clear();
    dialogs->ShowBuyChipsWindow();
    mount.progress(0.5);
    screen.ResumeGame();
    screen.Step(0.1);
    EXPECT_EQ(loading_shows, std::vector<double>{50});
    EXPECT_EQ(TopName(), "loading_window");
}

// A failed download hides the loading window only when it is on top: before it showed, the
// dialog on top stays; the download-error alert follows either way.
TEST_F(ShopDialogsTest, FailedDownloadHidesOnlyTheLoadingWindow) {
    ShowOther();
    dialogs->ShowBuyChipsWindow();
    mount.failed();
    screen.Step(1);
    EXPECT_TRUE(loading_shows.empty());
    EXPECT_EQ(manager.Top(), manager.alert_window());
    EXPECT_EQ(manager.StackSize(), 2u);
    manager.HideWindow();
    EXPECT_EQ(TopName(), "other");
    manager.HideWindow();
    screen.Step(0.4);   // the game resumes

    dialogs->ShowBuyChipsWindow();
    screen.Step(0.02);
    EXPECT_EQ(loading_line, "DOWNLOADING");
    ASSERT_EQ(TopName(), "loading_window");
    mount.failed();
    EXPECT_EQ(manager.Top(), manager.alert_window());
    EXPECT_EQ(manager.StackSize(), 1u);
}

// The money dialogs: their sprites, the grant period in hours, their material, whether they pause,
// what OK, cancel and back do; an info window on top is replaced, any other is stacked over.
TEST_F(ShopDialogsTest, MoneyDialogs) {
    mount_at_once = true;
    dialogs->ShowNoMoneyWindow();
    EXPECT_TRUE(screen.paused);
    EXPECT_TRUE(screen.active.count("info_window_no_money_overlay1"));
    EXPECT_EQ(screen.texts["info_window_zero_money_text_line_2"], "back in 2 h");
    EXPECT_EQ(manager.Top()->override_resource, "data/res/materials/info_window_no_money_layers.xmtl");
    dialogs->ShowNoDiamondWindow();
    EXPECT_EQ(manager.StackSize(), 1u);
    manager.OnOkPressed();
    EXPECT_EQ(shop_calls, std::vector<std::string>{"ShowBuyDiamonds"});

    int searches = 0;
    ShowOther();
    dialogs->ShowNotHaveCoinsEnoughForBattleWindow([&] { ++searches; });
    EXPECT_EQ(manager.StackSize(), 2u);
    EXPECT_FALSE(manager.Top()->override_resource);
    EXPECT_TRUE(manager.OnBackPressed());
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(TopName(), "other");
}

// Not enough money: buy or play on; the back key only hides; without a play handler the right
// button only hides.
TEST_F(ShopDialogsTest, NotEnoughMoneyPrompt) {
    mount_at_once = true;
    int plays = 0;
    ShowOther();
    dialogs->ShowNotEnoughMoneyWindow([&] { ++plays; });
    EXPECT_EQ(manager.StackSize(), 1u);
    EXPECT_EQ(screen.texts["info_no_current_bet_two_button_left"], "INFO_WINDOW.BUY_CHIPS");
    EXPECT_TRUE(screen.active.count("screen_lock"));
    manager.OnBackPressed();
    EXPECT_EQ(plays, 0);
    EXPECT_EQ(manager.StackSize(), 0u);
    dialogs->ShowNotEnoughMoneyWindow([&] { ++plays; });
    manager.OnCancelPressed();
    EXPECT_EQ(plays, 1);
    dialogs->ShowNotEnoughMoneyWindow(nullptr);
    manager.OnCancelPressed();
    EXPECT_EQ(manager.StackSize(), 0u);
    dialogs->ShowNotEnoughMoneyWindow(nullptr);
    manager.OnOkPressed();
    EXPECT_EQ(shop_calls, std::vector<std::string>{"ShowBuyChips"});
}

// The promotion-ended window shows the overlay of each show's kind (not of its first show), its
// border from 46 frames, ignores a second request while on top, and on hide removes the border
// and runs the close handler once.
TEST_F(ShopDialogsTest, PromotionEndedWindow) {
    int closes = 0;
    dialogs->ShowHappyTimeActionEndedWindow(1, [&] { ++closes; });
    EXPECT_TRUE(screen.active.count("action_ended_window_overlay_1"));
    EXPECT_FALSE(screen.active.count("action_ended_window_overlay_2"));
    EXPECT_TRUE(screen.paused);
    ASSERT_EQ(border_frames.size(), 46u);
    EXPECT_EQ(border_frames.back(), "action_ended_border_anim_45");
    EXPECT_EQ(border_reference, "action_ended_border_anim_0");
    dialogs->ShowHappyTimeActionEndedWindow(2, [&] { closes += 100; });
    EXPECT_EQ(borders, 1);
    EXPECT_TRUE(manager.OnBackPressed());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(borders_removed, 1);
    screen.Step(0.01);
    screen.Step(0.01);

    dialogs->ShowHappyTimeActionEndedWindow(2, nullptr);
    EXPECT_TRUE(screen.active.count("action_ended_window_overlay_2"));
    EXPECT_FALSE(screen.active.count("action_ended_window_overlay_1"));
    EXPECT_EQ(screen.texts["action_ended_window_text_2"], "Happy day is over");
    manager.HideWindow();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(borders_removed, 2);

    // Refused under an error alert: no border is left playing.
    AlertRequest error;
    error.type = &ALERT_TYPE_ERROR;
    manager.ShowAlertWindow(error);
    dialogs->ShowHappyTimeActionEndedWindow(1, nullptr);
    EXPECT_EQ(manager.Top(), manager.alert_window());
    EXPECT_EQ(borders_removed, 3);
}

// The countdown's text, and its close at 0 of the promotion window only, once that is on top.
TEST_F(ShopDialogsTest, Countdown) {
    struct Case { double left; const char* text; };
    for (const Case& c : {Case{93784, "1d 02:03:04"}, Case{3599.5, "00:59:59"}, Case{86400, "1d 00:00:00"},
                          Case{59.99, "00:00:59"}}) {
        dialogs->ShowHappyTimerUpdate(c.left);
        EXPECT_EQ(screen.texts["info_window_happy_hour_time_before_closure_value"], c.text);
    }
    ShowRequest r;
    r.window = Promotion();
    manager.ShowWindow(std::move(r));
    ShowOther(true);
    dialogs->ShowHappyTimerUpdate(0);
    EXPECT_EQ(screen.texts["info_window_happy_hour_time_before_closure_value"], "00:00:00");
    screen.Step(0.1);
    EXPECT_EQ(TopName(), "other");
    EXPECT_EQ(manager.StackSize(), 2u);
    manager.HideWindow();
    screen.Step(0.1);
    EXPECT_EQ(manager.StackSize(), 0u);
}

// Sale coins: the last running sale names the package as 7 - value2; anything else gives "0".
TEST_F(ShopDialogsTest, SaleCoins) {
    payments = {100, 200, 300};
    struct Case { std::vector<PromoAction> promos; const char* coins; };
    const Case cases[] = {
        {{}, "0"},
        {{{28, 4, 5}}, "$200"},
        {{{28, 4, 6}, {28, 4, 4}}, "$300"},
        {{{28, 4, 6}, {27, 4, 4}, {28, 3, 5}}, "$100"},
        {{{28, 4, 0}}, "0"},
        {{{28, 4, 7}}, "0"},
        {{{28, 4, 5.5}}, "0"},
        {{{28, 4, std::nullopt}}, "0"},
    };
    for (const Case& c : cases) {
        promos = c.promos;
        EXPECT_EQ(dialogs->GetSaleCoins(), c.coins) << c.coins;
    }
}

// Every key the money dialogs write and their layouts name reads as text in every shipped language.
TEST(ShopStrings, EveryKeyInEveryLanguage) {
    std::vector<std::string> keys = {"DOWNLOADING", "INFO_WINDOW.PLAY", "ACTION_ENDED_WINDOW.TEXT_2",
                                     "TIME_FORMAT_DAY_SUFFIX", "INFO_WINDOW.HAPPY_HOUR_TITLE_DAY_OR_HOUR_1",
                                     "INFO_WINDOW.HAPPY_HOUR_TITLE_DAY_OR_HOUR_2"};
    for (int i = 1; i <= 3; ++i) keys.push_back("CANT_MAKE_PURCHASES_IOS_LINE_" + std::to_string(i));
    for (int i = 1; i <= 5; ++i) keys.push_back("DOWNLOADING_ERROR_LINE" + std::to_string(i));
    for (const char* kind : {"MONEY", "DIAMOND"})
        for (int i = 2; i <= 3; ++i) keys.push_back(std::string("INFO_WINDOW.ZERO_") + kind + "_TEXT_LINE" + std::to_string(i));
    for (const char* layout : {"info_window", "info_no_current_bet", "action_ended_window"}) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file((std::string(VELLORY_SOURCE_DATA) + "/data/animations/" + layout + ".xml").c_str()));
        for (pugi::xml_node line : doc.child("AnimationScreenPart").children("TextLine"))
            if (const char* key = line.attribute("Text").as_string(); *key) keys.emplace_back(key);
    }
    testing::ExpectKeysInEveryLanguage(keys);
}

// The exported operations on the shipped lobby: the money dialog loads its layout once and shows
// its localized texts; the promotion-ended window shows the overlay of its kind and its border.
class ShopOnLobby : public testing::CoreWorld {
protected:
    void SetUp() override {
        Build(ShippedDataOptions());
        RegisterUiWindows(*app);
        StartOnLobby();
        ASSERT_EQ(CurrentScreenName(), "lobby");
    }
    void TearDown() override { TearDownWorld(); }
    AnimationScreen& Screen() { return *app->shell().game().current_screen; }
    bool Active(const std::string& sprite) {
        Sprite* s = Screen().sprites.Find(sprite);
        return s && s->is_active;
    }
    WindowManager& Manager() { return app->shell().game().scripts->FindScript<UiWindows>("ui_windows")->manager(); }
    // A slot screen's `level` as the info window's hide step reaches it.
    std::shared_ptr<int> CountGiftsSent() {
        auto count = std::make_shared<int>(0);
        script::Ref level = engine.NewTable();
        engine.SetField(level, "OnGiftsSent", script::Value(script::Callback::Make([count](const script::Values&) {
                            ++*count;
                            return script::Value();
                        })));
        app->shell().game().scripts->Add(std::make_shared<ScreenScript>(engine, "level", std::move(level)));
        return count;
    }
};

TEST_F(ShopOnLobby, MoneyAndPromotionEndedWindows) {
    for (const char* op : {"ShowBuyChipsWindow", "ShowBuyDiamondsWindow", "ShowNotEnoughMoneyWindow", "ShowNoMoneyWindow",
                           "ShowNoDiamondWindow", "ShowNotHaveCoinsEnoughForBattleWindow", "ShowHappyTimeActionEndedWindow"})
        EXPECT_TRUE(engine.RunString(std::string("return type(game.scripts.ui_windows.") + op + ") == 'function'", "=op")
                        .at(0).Truthy()) << op;
    engine.RunString("function GetGrantPeriod() return 4 * 3600 end", "=grant");
    engine.RunString("game.scripts.ui_windows.ShowNoMoneyWindow()", "=no money");
    EXPECT_TRUE(Active("info_window_background"));
    EXPECT_TRUE(Active("info_window_no_money_overlay1"));
    EXPECT_FALSE(Active("info_window_no_diamond_overlay1"));
    EXPECT_EQ(Screen().text_lines.Find("info_window_zero_money_text_line_2")->node->Text(), "or come back in 4 hours");
    engine.RunString("game.scripts.ui_windows.OnBackPressed() game.scripts.ui_windows.ShowNoDiamondWindow()", "=again");
    EXPECT_TRUE(Active("info_window_no_diamond_overlay1"));

    engine.RunString("game.scripts.ui_windows.ShowHappyTimeActionEndedWindow(2, function() closed = true end)", "=ended");
    EXPECT_TRUE(Active("action_ended_window_overlay_2"));
    EXPECT_FALSE(Active("action_ended_window_overlay_1"));
    EXPECT_EQ(Screen().text_lines.Find("action_ended_window_text_2")->node->Text(), "Happy Day is over.");
    // The border plays its shipped frames on "ui" under the window's pause: one pass of 46 frames
    // at 30 a second, then 2 s without it, then again.
    ASSERT_TRUE(app->shell().IsGamePaused());
    EXPECT_EQ(BorderFrame(*app, "action_ended_border_anim_"), "action_ended_border_anim_0");
    Step(0.1);
    Step(0.1);
    const std::string later = BorderFrame(*app, "action_ended_border_anim_");
    EXPECT_NE(later, "action_ended_border_anim_0");
    EXPECT_NE(later, "");
    Step(0.1);
    EXPECT_NE(BorderFrame(*app, "action_ended_border_anim_"), later);
    engine.RunString("game.scripts.ui_windows.OnBackPressed()", "=back");
    EXPECT_TRUE(engine.GetGlobal("closed").Truthy());
    EXPECT_EQ(BorderFrame(*app, "action_ended_border_anim_"), "");
}

// The info and not-enough-coins windows are built from their descriptors, with their shipped
// materials: every sprite either window may show is theirs to put away. Every hide of the info
// window, whichever dialog showed it, lets a slot screen go on.
TEST_F(ShopOnLobby, InfoWindowsFromTheirDescriptors) {
    const std::shared_ptr<int> gifts_sent = CountGiftsSent();
    engine.RunString("function GetGrantPeriod() return 4 * 3600 end", "=grant");
    engine.RunString("game.scripts.ui_windows.ShowNoMoneyWindow()", "=no money");
    const WindowDesc* info = Manager().Top();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->name, "info_window");
    EXPECT_EQ(info->resource, "data/res/materials/info_window_layers.xmtl");
    EXPECT_EQ(info->all_sprites.size(), 49u);
    EXPECT_EQ(info->all_text_lines.size(), 3u);
    engine.RunString("game.scripts.ui_windows.OnBackPressed()", "=back");
    EXPECT_EQ(*gifts_sent, 1);
    EXPECT_FALSE(info->override_resource);

    // A promotion on the same window: its own hide step runs these steps too.
    engine.RunString("game.scripts.ui_windows.ShowHappyHourWindowCoins(1, 150000, function() closed = true end, nil, 1e9)",
                     "=promotion");
    ASSERT_EQ(Manager().Top(), info);
    EXPECT_NE(BorderFrame(*app, "Border_anim_"), "");
    Step(0.05);
    engine.RunString("game.scripts.ui_windows.OnBackPressed()", "=back");
    EXPECT_EQ(*gifts_sent, 2);
    EXPECT_TRUE(engine.GetGlobal("closed").Truthy());
    EXPECT_EQ(BorderFrame(*app, "Border_anim_"), "");
    Step(0.05);
    Step(0.05);

    engine.RunString("game.scripts.ui_windows.ShowNotEnoughMoneyWindow(function() played = true end)", "=not enough");
    const WindowDesc* prompt = Manager().Top();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->name, "no_current_bet_window");
    EXPECT_EQ(prompt->resource, "data/res/materials/info_no_current_bet_layers.xmtl");
    EXPECT_EQ(prompt->all_sprites.size(), 8u);
    EXPECT_EQ(prompt->sprites, (std::vector<std::string>{"info_no_current_bet_background", "info_no_current_bet_close_button"}));
    EXPECT_TRUE(Active("info_no_current_bet_background"));
    EXPECT_TRUE(Active("screen_lock"));
    engine.RunString("game.scripts.ui_windows.OnCancelPressed()", "=play");
    EXPECT_TRUE(engine.GetGlobal("played").Truthy());
    EXPECT_EQ(*gifts_sent, 2);
    EXPECT_FALSE(log.Contains("_layers.xmtl")) << log.Joined();
}

}  // namespace
}  // namespace vellory::ui
