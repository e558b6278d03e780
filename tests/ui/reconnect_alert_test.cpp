// The dialog script against the stand-in game server over loopback, on the manual clock: a dropped
// link shows the reconnect alert over the screen, and the reconnect closes it.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "tests/online/stand_in_world.h"
#include "ui/ui_windows.h"

namespace vellory::testing {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ReconnectAlert : public StandInWorld {
protected:
    ReconnectAlert() {
        std::filesystem::copy(kStandInData, data.path(), std::filesystem::copy_options::recursive);
        // The reconnect passes the loader; a bare one with the dialog script stands in for it.
        const auto screens = data.path() / "data/animations/screens.xml";
        std::string text = ReadFile(screens);
        text.replace(text.rfind("</Screens>"), 10,
                     R"(<AnimationScreen Name="loader" ResourceGroups="loading">)"
                     R"(<Include Source="data/animations/alert_window.xml"/>)"
                     R"(<GameScript Name="ui_windows" Source="ui_windows"/></AnimationScreen></Screens>)");
        std::ofstream(screens, std::ios::trunc) << text;
        StartClient([this] { ui::RegisterUiWindows(*app); });
    }
    AnimationScreen& Screen() { return *app->shell().game().current_screen; }
    bool Active(const std::string& sprite) {
        Sprite* s = Screen().sprites.Find(sprite);
        return s && s->is_active;
    }
    ScreenScript& Windows() { return *app->shell().game().scripts->Find("ui_windows"); }
    bool AlertShown() {
        ScreenScript* w = app->shell().game().scripts ? app->shell().game().scripts->Find("ui_windows") : nullptr;
        return w && w->Call("IsAlertWindowShown").Truthy();
    }
};

// The link drops and the server stays away: the silent reconnect fails and the error alert with
// its RECONNECT button shows (over the loader that the failure leads to); the button brings the
// buttonless waiting alert, and once the link is back nothing of either is left on screen.
TEST_F(ReconnectAlert, ShowsOverTheScreenWhileTheLinkIsDownAndClosesOnReconnect) {
    log.Expect("Connection closed by peer");
    log.Expect("Connection error code");
    log.Expect("Dev server");
    log.Expect("VornConnection");
    GuestLogIn();
    Lua("SetCurrentScreen('lobby')");
    ASSERT_TRUE(Until([&] { return ScreenName() == "lobby"; }, "the lobby"));
    Wait(0.5);
    const int port = server->port();
    server->Stop();
    ASSERT_TRUE(Until([&] { return AlertShown(); }, "the connection-error alert"));
    EXPECT_TRUE(Active("alert_window_background"));
    EXPECT_TRUE(Active("alert_window_error_1"));
    EXPECT_TRUE(Active("alert_window_button_l"));
    EXPECT_EQ(Screen().text_lines.Find("alert_window_line_3")->node->Text(),
              app->localization().GetLocalizedString("CONNECTION_ERROR"));
    EXPECT_TRUE(Windows().Call("IsWindowPausedGame").Truthy());
    EXPECT_TRUE(Windows().Call("OnBackPressed").Truthy());   // swallowed: the alert has no cancel
    EXPECT_TRUE(AlertShown());

    // The server comes back where the client left it.
    devserver::DevServerOptions options;
    options.port = port;
    options.slots.push_back(devserver::LoadSlotData(kStandInData + "/slots/gold_rush/slot.json"));
    server = std::make_unique<devserver::DevServer>(std::move(options));
    server->Start();
    Windows().Call("OnOkPressed");   // RECONNECT
    EXPECT_TRUE(AlertShown());
    EXPECT_EQ(Screen().text_lines.Find("alert_window_line_3")->node->Text(),
              app->localization().GetLocalizedString("RECONNECTING"));
    ASSERT_TRUE(Until([&] { return AllAnswered(); }, "the link back with every stored request answered"));
    Wait(0.5);
    ASSERT_NE(app->shell().game().scripts->Find("ui_windows"), nullptr);
    EXPECT_FALSE(AlertShown());
    EXPECT_FALSE(Active("alert_window_background"));
    EXPECT_FALSE(app->shell().IsGamePaused());
}

}  // namespace
}  // namespace vellory::testing
