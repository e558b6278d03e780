// The dialog script on the shipped lobby: its alert shows on the screen's own sprites.
#include "ui/ui_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "core/application.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/shell/shell.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "script/engine.h"
#include "core/screen/screen_scripts.h"
#include "platform/node.h"
#include "platform/scene.h"
#include "platform/vfs.h"
#include "tests/support/zip_folder.h"
#include "tests/ui/dialogs_on_lobby.h"
#include "ui/window_descriptors.h"

namespace vellory {
namespace {

class DialogScriptOnLobby : public testing::DialogsOnLobby {
protected:
    bool Active(const std::string& sprite) {
        Sprite* s = app->shell().game().current_screen->sprites.Find(sprite);
        return s && s->is_active;
    }
    bool Lua(const std::string& chunk) { return engine.RunString("return " + chunk, "=check").at(0).Truthy(); }
    void Run(const std::string& chunk) { engine.RunString(chunk, "=test"); }
    script::Value Var(const std::string& name) { return app->shell().game().current_screen->vars.Get(name); }
    void SetVar(const std::string& name, double v) { app->shell().game().current_screen->vars.Set(name, script::Value(v)); }
};

TEST_F(DialogScriptOnLobby, ErrorAlertShowsAndOkClosesIt) {
    engine.RunString(R"(
        ok_pressed = false
        game.scripts.ui_windows.ShowAlertWindow(ALERT_TYPE_ERROR, function() ok_pressed = true end, nil, "OK",
                                                {"CONNECTION_ERROR"})
    )", "=alert");
    EXPECT_TRUE(Active("alert_window_background"));
    EXPECT_TRUE(Active("alert_window_button_l"));
    EXPECT_TRUE(Lua("game.scripts.ui_windows.IsAlertWindowShown(ALERT_TYPE_ERROR)"));
    EXPECT_FALSE(Lua("game.scripts.ui_windows.IsAlertWindowShown(ALERT_TYPE_GIFT)"));
    engine.RunString("game.scripts.ui_windows.OnOkPressed()", "=ok");
    EXPECT_TRUE(Lua("ok_pressed"));
    EXPECT_FALSE(Lua("game.scripts.ui_windows.IsAlertWindowShown()"));
    Step(0.05);
    Step(0.05);
    EXPECT_FALSE(Active("alert_window_background"));
}

// A script builds its own window from the screen's names, shows it through the exported ShowWindow
// with its params, and the OK button closes it and runs the handler of its params.
TEST_F(DialogScriptOnLobby, ScriptWindowThroughShowWindow) {
    log.Expect("text line 'lobby_missing' not found");
    Run(R"(
        local w = game.scripts.ui_windows
        lines = w.GetTextLines({"lobby_missing", "lobby_title"})
        window = {resource = "data/res/materials/lobby.xmtl", sprites = {"lobby_tile"}, text_lines = lines,
                  all_text_lines = lines, all_sprites = w.MakeAllSprites({"lobby_tile"})}
        ok_runs, shown = 0, false
        w.ShowWindow(window, {}, {}, {"Hello"}, function() shown = true end, false, false,
                     {on_ok_handler = function() ok_runs = ok_runs + 1 end})
    )");
    EXPECT_TRUE(Lua("#lines == 1 and lines[1] == 'lobby_title'"));
    EXPECT_TRUE(Lua("shown and game.scripts.ui_windows.IsWindowPausedGame()"));
    EXPECT_EQ(app->shell().game().current_screen->text_lines.Find("lobby_title")->node->Text(), "Hello");
    Run("game.scripts.ui_windows.OnOkPressed()");
    EXPECT_TRUE(Lua("ok_runs == 1 and not game.scripts.ui_windows.IsWindowPausedGame()"));
    // A sprite the screen lacks is an error at the build, with the name.
    EXPECT_TRUE(Lua(R"(select(2, pcall(game.scripts.ui_windows.MakeAllSprites, {"nope"})) ==
                    "GetSprite (nope) - sprite not found")"));
    EXPECT_TRUE(Lua(R"(not pcall(game.scripts.ui_windows.ShowWindow, {sprites = {}}, {}, {}, {}))"));
}

// A hide just before the switch leaves its resume on the old screen's timer: the game resumes all
// the same, and the new screen's dialog script starts empty.
TEST_F(DialogScriptOnLobby, ResumePendingAtTheSwitchIsNotLost) {
    Run("game.scripts.ui_windows.ShowAlertWindow(nil, nil, nil, nil, {'RECONNECTING'}) "
        "game.scripts.ui_windows.HideWindow() SetCurrentScreen('main_menu')");
    ASSERT_TRUE(app->shell().IsGamePaused());
    for (int i = 0; i < 60 && CurrentScreenName() != "main_menu"; ++i) Step(0.05);
    ASSERT_EQ(CurrentScreenName(), "main_menu");
    EXPECT_FALSE(app->shell().IsGamePaused());
    SwitchToScreen("lobby");
    ASSERT_EQ(CurrentScreenName(), "lobby");
    EXPECT_FALSE(Lua("game.scripts.ui_windows.IsWindowPausedGame()"));
    EXPECT_EQ(Windows().manager().StackSize(), 0u);
}

// A window whose layout cannot be loaded is logged by name and its show refused: the flow around
// it goes on. Every shipped window's stem names a shipped layout.
TEST_F(DialogScriptOnLobby, WindowWithoutItsLayoutIsARefusedShow) {
    log.Expect("Can't build window 'missing_window'");
    const ui::WindowLayout missing{"missing_window", "missing_window", {"missing_window_background"}, {}, {}, {}};
    ui::WindowManager& manager = Windows().manager();
    ui::ShowRequest request;
    request.window = manager.LoadWindow(missing.field, [&] { return ui::BuildWindowDesc(Windows().services(), missing); });
    EXPECT_EQ(request.window, nullptr);
    manager.ShowWindow(std::move(request));
    EXPECT_EQ(manager.StackSize(), 0u);
    for (const ui::WindowLayout& layout : ui::WindowLayouts()) EXPECT_NE(manager.LoadWindow(layout.field), nullptr) << layout.stem;
}

// The battle notice loads its layout at the first use, slides in by the screen's offset, leaves
// after its show time and its slide-out, and the next notice follows.
TEST_F(DialogScriptOnLobby, BattleNoticeSlidesAndFollows) {
    SetVar("battle_info_window_animation_duration", 0.5);
    SetVar("battle_info_window_max_offset", 200);
    SetVar("battle_info_window_show_duration", 2);
    Run(R"(
        local w = game.scripts.ui_windows
        w.ShowBattleInfoWindow("battle_info_window_level_up", "Level 7", {"one"})
        w.ShowBattleInfoWindow("battle_info_window_prize_2", "Second", {"a", "b"})
    )");
    EXPECT_TRUE(Active("battle_info_window_background"));
    EXPECT_TRUE(Active("battle_info_window_level_up"));
    EXPECT_EQ(Var("battle_info_window_offset").AsVec().v[1], 200);   // starts out of view
    EXPECT_FALSE(Lua("game.scripts.ui_windows.IsWindowPausedGame()"));
    for (int i = 0; i < 6; ++i) Step(0.1);
    EXPECT_EQ(Var("battle_info_window_offset").AsVec().v[1], 0);     // slid in
    for (int i = 0; i < 22; ++i) Step(0.1);                          // show time, then the slide-out
    EXPECT_TRUE(Active("battle_info_window_prize_2"));
    EXPECT_EQ(app->shell().game().current_screen->text_lines.Find("battle_info_window_title")->node->Text(), "Second");
    Step(0.1);
    Step(0.1);
    EXPECT_FALSE(Active("battle_info_window_level_up"));
}

// A picture icon is fitted into its zone by its natural aspect, times the multiplier, with the
// texture region of the screen's sprite named like its material (else the whole texture); the
// layout's size and region tracks no longer drive it.
TEST_F(DialogScriptOnLobby, BattleNoticePictureFitsItsZone) {
    struct Case {
        const char* icon;
        double width, height, tex_width, tex_height;
    };
    const Case cases[] = {
        {"{material = 'battle_info_window_prize_1', scale = {x = 200, y = 100}}", 88, 44, 1, 1},
        {"{material = 'battle_info_window_prize_1', scale = {x = 50, y = 100}}", 44, 88, 1, 1},
        {"{material = 'battle_info_window_prize_1', scale = {x = 200, y = 100}, force_scale_multiplier = {x = 0.5, y = 2, z = 1}}",
         44, 88, 1, 1},
        {"{material = 'battle_info_window_icon_zone', scale = {x = 1, y = 1}}", 88, 88, 0.5, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icon);
        if (Sprite* zone = app->shell().game().current_screen->sprites.Find("battle_info_window_icon_zone"))
            zone->layout->Child("TexSize")->SetAttribute("value", "0.5;0.25");
        Run(std::string("game.scripts.ui_windows.ShowBattleInfoWindow(") + c.icon + ", 'Prize', {'one'})");
        Step(0.05);
        Sprite* icon = app->shell().game().current_screen->sprites.Find("battle_info_window_icon");
        ASSERT_TRUE(icon && icon->is_active);
        auto picture = std::dynamic_pointer_cast<platform::Sprite>(icon->node);
        ASSERT_TRUE(picture);
        EXPECT_DOUBLE_EQ(picture->WorldScale().x, c.width);
        EXPECT_DOUBLE_EQ(picture->WorldScale().y, c.height);
        EXPECT_DOUBLE_EQ(picture->TextureSize().x, c.tex_width);
        EXPECT_DOUBLE_EQ(picture->TextureSize().y, c.tex_height);
        EXPECT_FALSE(icon->tracks.count("size") || icon->tracks.count("texsize") || icon->tracks.count("texoffset"));
        Step(0.05);
        EXPECT_DOUBLE_EQ(picture->WorldScale().x, c.width);   // the layout does not take it back
        Run("game.scripts.ui_windows.HideBattleInfoWindow()");
        Step(0.05);
        Step(0.05);
    }
}

// Leaving the screen while an autoclosing alert shows and a notice slides: nothing of the old
// screen runs later (no handler, no use after free under the sanitizers), and the pause the alert
// held does not outlive it (regression: the next screen stayed paused).
TEST_F(DialogScriptOnLobby, ScreenSwitchUnderDialogAndNotice) {
    SetVar("battle_info_window_animation_duration", 1);
    SetVar("battle_info_window_max_offset", 200);
    SetVar("battle_info_window_show_duration", 0.2);
    Run(R"(
        calls = 0
        local w = game.scripts.ui_windows
        w.ShowAlertWindow(nil, nil, function() calls = calls + 1 end, nil, {"RECONNECTING"}, true, false, true,
                          false, false, function() calls = calls + 10 end)
        w.ShowBattleInfoWindow("battle_info_window_level_up", "Level 7", {"one"})
        old_windows = w
    )");
    Step(0.3);   // the notice is sliding out
    SwitchToScreen("main_menu");
    ASSERT_EQ(CurrentScreenName(), "main_menu");
    for (int i = 0; i < 50; ++i) Step(0.1);
    EXPECT_TRUE(Lua("calls == 0"));
    EXPECT_FALSE(Lua("pcall(old_windows.HideBattleInfoWindow)"));   // the old table reads as gone
    EXPECT_FALSE(app->shell().IsGamePaused());
}

// A content pack on the lobby calls the dialog script with what it likes: paths that leave the
// data, tables that contain themselves and runaway handlers each fail clearly, and the client
// goes on with no window left half shown.
// Two dialogs that pick the same key for different records would read each other's memory.
TEST_F(DialogScriptOnLobby, DialogStateKeepsOneTypePerKey) {
    auto& windows = *app->shell().game().scripts->Find("ui_windows")->As<ui::UiWindows>();
    windows.DialogState<int>("shared") = 3;
    EXPECT_EQ(windows.DialogState<int>("shared"), 3);
    EXPECT_THROW(windows.DialogState<double>("shared"), std::logic_error);
}

// The phone flag of the dialog script comes from the screen's variable at set-up: none or 0 is a
// tablet screen, any other value a phone screen; a later change of the variable does not move it.
TEST_F(DialogScriptOnLobby, PhoneFlagFromTheScreenVariable) {
    auto screen = app->shell().game().current_screen;
    EXPECT_FALSE(app->shell().game().scripts->Find("ui_windows")->As<ui::UiWindows>()->phone_ui());
    struct Case {
        const char* name;
        std::optional<script::Value> value;
        bool phone;
    };
    const Case cases[] = {
        {"none", std::nullopt, false},
        {"0", script::Value(0.0), false},
        {"1", script::Value(1.0), true},
        {"-2.5", script::Value(-2.5), true},
        {"text", script::Value("yes"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.value) screen->vars.Set("phone_ui", *c.value);
        else screen->vars.Set("phone_ui", script::Value());
        ui::UiWindows windows(*app, screen);
        EXPECT_EQ(windows.phone_ui(), c.phone);
        screen->vars.Set("phone_ui", script::Value(c.phone ? 0.0 : 1.0));
        EXPECT_EQ(windows.phone_ui(), c.phone);
    }
}

class DialogScriptFromPack : public DialogScriptOnLobby {
protected:
    void SetUp() override {
        DialogScriptOnLobby::SetUp();
        engine.SetLimits({.instructions = 5'000'000, .memory_bytes = engine.MemoryInUse() + (std::size_t{32} << 20)});
        testing::ZipFolder(std::string(VELLORY_FIXTURES) + "/packs/hostile", home.path() / "appdata/hostile.zip");
        host->fs().Mount("/system/appdata/hostile.zip", "/pack1");
        host->fs().AddSearchPath("/pack1");
        platform::NodePtr element = platform::ParseXml("<GameScript Name=\"hostile\" Source=\"hostile\"/>", "pack");
        pack = CreateScript(engine, app->resolver().Load(element), script::Value("screen"));
    }
    void TearDown() override {
        pack.reset();
        DialogScriptOnLobby::TearDown();
    }
    ScreenScriptPtr pack;
};

TEST_F(DialogScriptFromPack, HostileCallsFailClearly) {
    struct Attack {
        const char* name;
        const char* code;
        const char* error;
    };
    const Attack attacks[] = {
        {"window material from the profile", "game.scripts.ui_windows.ShowWindow({resource = '/profile/x.xmtl'}, {}, {}, {})",
         "ShowWindow (/profile/x.xmtl) - not a material file of the data"},
        {"window material climbing out", "game.scripts.ui_windows.ShowWindow({resource = 'data/../../x.xmtl'}, {}, {}, {})",
         "ShowWindow (data/../../x.xmtl) - not a material file of the data"},
        {"override that is no material",
         "game.scripts.ui_windows.ShowWindow({resource = 'a.xmtl', override_resource = '../profile/stolen.xml'}, {}, {}, {})",
         "ShowWindow (../profile/stolen.xml) - not a material file of the data"},
        {"notice icon resource from the profile",
         "game.scripts.ui_windows.ShowBattleInfoWindow({material = 'm', additional_resources = {'/profile/x.xmtl'}}, 't', {})",
         "ShowBattleInfoWindow (/profile/x.xmtl) - not a material file of the data"},
        {"self-containing sprite list", "local t = {} t[1] = t game.scripts.ui_windows.MakeAllSprites(t)",
         "A table that contains itself cannot be passed"},
        {"sprites the screen lacks", "game.scripts.ui_windows.MakeAllSprites({'/profile/stolen.xml'})",
         "GetSprite (/profile/stolen.xml) - sprite not found"},
        {"endless shown step",
         "game.scripts.ui_windows.ShowWindow({resource = 'data/res/materials/lobby.xmtl', sprites = {'lobby_tile'}}, {}, {}, "
         "{}, function() while true do end end)",
         "script ran too long"},
    };
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.name);
        const std::size_t lines_before = log.Lines().size();
        std::string failure;
        try {
            pack->Call("Run", {script::Value(attack.code)});
        } catch (const std::exception& e) {
            failure = e.what();
        }
        Step();
        Step();
        const auto& lines = log.Lines();
        const bool logged = std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(lines_before), lines.end(),
                                        [&](const std::string& l) { return l.find(attack.error) != std::string::npos; });
        if (logged) log.Expect(attack.error);
        if (!(failure.empty() && logged)) {
            EXPECT_NE(failure.find(attack.error), std::string::npos) << failure;
        }
        ASSERT_EQ(CurrentScreenName(), "lobby");
    }
    // Only the window whose shown step ran away is up; the refused ones left nothing behind.
    EXPECT_EQ(Windows().manager().StackSize(), 1u);
    Run("game.scripts.ui_windows.HideWindow()");
    EXPECT_FALSE(Lua("game.scripts.ui_windows.IsWindowPausedGame()"));
}

}  // namespace
}  // namespace vellory
