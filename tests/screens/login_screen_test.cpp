// tests/screens/login_screen_test.cpp: the login screen's script over a recording screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "platform/error.h"
#include "screens/login_screen.h"
#include "tests/support/log_oracle.h"

namespace vellory::testing {
namespace {

using screens::LoginScreen;
using screens::LoginScreenServices;

// Holds the state behind the services given to a LoginScreen. The lambdas from Services() capture
// this object's address, so it must stay in place and outlive the screen; changes to a copy of the
// struct would not reach that screen.
struct FakeLoginWorld {
    // Keeps the order across the services that record, so comparing the whole vector also catches
    // extra calls. Sprite, text line, profile, position and alert changes leave no entry here.
    std::vector<std::string> calls;
    std::set<std::string> active;
    std::map<std::string, std::string> profile;
    std::map<std::string, std::pair<double, double>> positions;
    std::string environment = "Live", locale = "en-US";
    std::uint64_t free_data = 1ull << 30, free_temp = 1ull << 30;
    screens::CameraEdges camera{-512, 512, -384, 384};
    std::vector<std::vector<std::string>> alerts;

    LoginScreenServices Services() {
        LoginScreenServices s;
        auto rec = [this](std::string c) { calls.push_back(std::move(c)); };
        s.Disconnect = [rec] { rec("disconnect"); };
        s.PostNative = [rec](const std::string& c) { rec("native " + c); };
        s.Environment = [this] { return environment; };
        // Sets environment before recording, so a later Environment() call reports the name just
        // chosen.
        s.SetVornPort = [this, rec](const std::string& e) {
            environment = e;
            rec("port " + e);
        };
        // A name absent from the map reads as nullopt, which is distinct from a stored empty
        // string.
        s.GetProfileProperty = [this](const std::string& n) -> std::optional<std::string> {
            auto it = profile.find(n);
            return it == profile.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        s.SetProfileProperty = [this](const std::string& n, const std::string& v) { profile[n] = v; };
        s.CurrentLocale = [this] { return locale; };
        // The brackets set a looked-up text apart from its bare key, so an expectation such as
        // <DOWNLOADING_ERROR_LINE1> fails if the key is passed on unlocalized.
        s.Localized = [](const std::string& k) { return "<" + k + ">"; };
        // The match is exact, trailing slash included; any other folder name reads free_data.
        s.FreeSpace = [this](const std::string& folder) { return folder == "/system/temp/" ? free_temp : free_data; };
        s.ShowAlert = [this](const std::vector<std::string>& lines) { alerts.push_back(lines); };
        s.LogButtonClick = [rec](const std::string& b) { rec("click " + b); };
        s.PlaySound = [rec](const std::string& snd) { rec("sound " + snd); };
        s.SetSpriteActive = [this](const std::string& n, bool on) {
            if (on) active.insert(n);
            else active.erase(n);
        };
        s.SetTextLineActive = [this](const std::string& n, bool on) {
            if (on) active.insert(n);
            else active.erase(n);
        };
        // Any name gets the same rectangle. The position expected in the size test agrees with it:
        // 30 is 10 + 40 / 2, and -50 is -(20 + 60 / 2).
        s.Layout = [](const std::string&) { return std::optional<screens::LayoutRect>(screens::LayoutRect{10, 20, 40, 60}); };
        s.SetSpritePosition = [this](const std::string& n, double x, double y) { positions[n] = {x, y}; };
        s.Camera = [this] { return std::optional<screens::CameraEdges>(camera); };
        s.SetCameraLeftRight = [this](double l, double r) {
            camera.left = l;
            camera.right = r;
        };
        s.StartButtonAnimation = [rec] { rec("animation"); };
        s.RemoveDownloads = [rec] { rec("remove downloads"); };
        s.ShowChangeLanguageWindow = [rec] { rec("language window"); };
        s.GuestLogin = [rec] { rec("guest login"); };
        s.VKLogin = [rec] { rec("vk login"); };
        s.FacebookLogin = [rec] { rec("facebook login"); };
        return s;
    }
    // rfind with start 0 is a prefix test, and the set yields the names sorted. The prefix also
    // fits language_button_underlay, so that sprite would be listed too if it were made active.
    std::vector<std::string> LanguageButtons() const {
        std::vector<std::string> out;
        for (const std::string& n : active)
            if (n.rfind("language_button_", 0) == 0) out.push_back(n);
        return out;
    }
};

// gtest builds a new fixture for each test, so no recorded call or profile value carries over. The
// screens are locals of the test bodies and are destroyed before world, which their services point
// into.
class LoginScreenTest : public ::testing::Test {
protected:
    LogOracle log;
    FakeLoginWorld world;
};

// Arrival disconnects and drops the bonus reminders; the first-visit look animates the guest
// button; only the current locale's button and the non-Russian VK button show.
TEST_F(LoginScreenTest, CreationShowsLooks) {
    world.locale = "de-DE";
    LoginScreen screen(world.Services());
    // Nothing is called on the screen before these checks, so the constructor alone must produce
    // the calls and the visible sprites. That is why locale is set first.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"disconnect", "native LocalNotifications RemoveAll|Bonus", "animation"}));
    EXPECT_EQ(world.LanguageButtons(), (std::vector<std::string>{"language_button_de-DE_l"}));
    EXPECT_TRUE(world.active.count("device_id_l") && world.active.count("device_id_l_text") && world.active.count("vk_l"));
    EXPECT_FALSE(world.active.count("debug_dev") || world.active.count("debug_qa") || world.active.count("debug_live"));
    EXPECT_FALSE(screen.offers_server_type());

    // A second world is needed because the first one's calls and active set already hold the
    // results of the first visit.
    FakeLoginWorld returning;
    returning.profile["WasLoggedIn"] = "true";
    returning.locale = "ru-RU";
    LoginScreen again(returning.Services());
    EXPECT_EQ(std::count(returning.calls.begin(), returning.calls.end(), "animation"), 0);
    EXPECT_TRUE(returning.active.count("device_id_d") && returning.active.count("vk_l_ru-RU"));
}

// The free-space check: exactly the minimum in one folder refuses (the click is still logged, no
// sound, no reminder, the five lines shown); one byte more in both allows.
TEST_F(LoginScreenTest, FreeSpaceGatesEveryLogin) {
    LoginScreen screen(world.Services());
    // Drops what the constructor recorded, so the comparison below covers the login alone.
    world.calls.clear();
    world.free_temp = screens::MINIMUM_FREE_SPACE_FOR_LOGIN;
    screen.GuestLogin();
    EXPECT_EQ(world.calls, (std::vector<std::string>{"click MainMenuGuestLogin"}));
    // ASSERT stops the test here, since alerts[0] on an empty vector would be undefined behaviour.
    ASSERT_EQ(world.alerts.size(), 1u);
    EXPECT_EQ(world.alerts[0].front(), "<DOWNLOADING_ERROR_LINE1>");
    EXPECT_EQ(world.alerts[0].size(), 5u);

    world.calls.clear();
    world.free_temp = world.free_data = screens::MINIMUM_FREE_SPACE_FOR_LOGIN + 1;
    screen.GuestLogin();
    screen.VKLogin();
    screen.FacebookLogin();
    // The three logins run on one screen, which shows that the reminder belongs to the guest login
    // alone and falls between its sound and the login itself. The period 604800 is 7 * 86400, a
    // week in seconds.
    EXPECT_EQ(world.calls,
              (std::vector<std::string>{"click MainMenuGuestLogin", "sound main_menu_click",
                                        "native LocalNotifications SchedulePeriodic|SocialLogin|<LOCAL_NOTIFICATION_ALERT."
                                        "SOCIAL_LOGIN>|week|604800",
                                        "guest login", "click MainMenuVKLogin", "sound main_menu_click", "vk login",
                                        "click MainMenuFBLogin", "sound main_menu_click", "facebook login"}));
}

// 4:3 to 16:9 keeps the camera's height and centre, its Left rounded down, and pins the panel to
// the new left edge.
TEST_F(LoginScreenTest, SizeChangeWidensCameraAndMovesPanel) {
    world.camera = {-511, 513, -384, 384};   // centre 1
    LoginScreen screen(world.Services());
    screen.OnSizeChanged(1920, 1080);
    // 1920 / 1080 * 768 is about 1365.33. Half of that taken from centre 1 gives about -681.67,
    // which floors to -682; Right is then about 683.33, so rounding Left shifts the camera but
    // keeps its width.
    const double width = 1920.0 / 1080.0 * 768;
    EXPECT_DOUBLE_EQ(world.camera.left, std::floor(1 - width / 2));
    EXPECT_DOUBLE_EQ(world.camera.right, world.camera.left + width);
    // The count must come before the lookup below, because operator[] on the map inserts a missing
    // name. Moving the same sprite twice counts once.
    ASSERT_EQ(world.positions.size(), 15u);
    EXPECT_EQ(world.positions["language_button_underlay"], std::make_pair(30 + world.camera.left, -50.0));
}

// Off the live environment the switch is offered: it removes the downloads, stores the override
// and updates the buttons; an unknown name changes nothing.
TEST_F(LoginScreenTest, EnvironmentSwitch) {
    world.environment = "Dev";
    LoginScreen screen(world.Services());
    EXPECT_TRUE(screen.offers_server_type());
    EXPECT_TRUE(world.active.count("debug_qa") && world.active.count("debug_live") && !world.active.count("debug_dev"));
    world.calls.clear();
    screen.SetServerType("QA");
    EXPECT_EQ(world.calls, (std::vector<std::string>{"remove downloads", "port QA"}));
    EXPECT_EQ(world.profile["OverridePort"], "QA");
    EXPECT_TRUE(world.active.count("debug_dev") && world.active.count("debug_live") && !world.active.count("debug_qa"));

    world.calls.clear();
    // With calls still empty after the throw, the name must be checked before the downloads are
    // removed.
    EXPECT_THROW(screen.SetServerType("Prod"), Error);
    EXPECT_TRUE(world.calls.empty());
    EXPECT_EQ(world.profile["OverridePort"], "QA");
}

}  // namespace
}  // namespace vellory::testing
