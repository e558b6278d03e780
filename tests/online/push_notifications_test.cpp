// Push registration against the scripted centres; the token report goes to the push stand-in
// through the real HTTP client on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devserver/online_services.h"
#include "online/push_notifications.h"
#include "platform/host.h"
#include "tests/online/service_world.h"

namespace vellory::online {
namespace {

// Drives a PushNotificationsManager through scripted push centres and a loopback push server, with
// the fixture's members in place of the application's state. Environment() hands those members
// over as callbacks, so a test changes a member and the manager sees it at its next read. Control
// runs from registration to the scripted centre's Answer or Notify, and the results are read from
// the server's requests, `set` and `commands`. The centre is chosen and listened to at
// construction, so `os` and `manufacturer` must be set before a manager is built.
class PushWorld : public testing::ServiceWorld {
protected:
    PushWorld() {
        // With three centres on offer, the system and manufacturer decide which one is used, and
        // tried() tells which were asked for.
        centers.Offer("IOSCenter");
        centers.Offer("GoogleCenter");
        centers.Offer("AmazonCenter");
    }

    // The lambdas capture `this` and read the members when called, so the environment must not
    // outlive the fixture. The managers are locals of the test bodies and go first.
    PushEnvironment Environment() {
        PushEnvironment env;
        env.centers = &centers;
        env.os_type = [this] { return os; };
        env.property = [this](const std::string& name) -> std::optional<std::string> {
            if (name == "Manufacturer") return manufacturer;
            if (name == "UUID") return uuid;
            return std::nullopt;
        };
        env.set_property = [this](const std::string& name, const std::string& value) { set.push_back(name + "=" + value); };
        env.device_class = [this] { return device_class; };
        env.locale = [] { return std::string("en_US"); };
        env.user_id = [] { return std::string("42"); };
        env.network = [] { return std::string("FB"); };
        env.vorn_port = [this] { return vorn_port; };
        env.registered = [this] { return registered; };
        // The flag lives in the fixture, so a test can clear it under the manager to play a
        // logout.
        env.set_registered = [this](bool on) { registered = on; };
        env.server_url = [this] { return server_url; };
        env.get = [this](const std::string& url, platform::HttpHandler handler) {
            host->http().Get(url, std::move(handler));
        };
        env.post_native_command = [this](const std::string& command) { commands.push_back(command); };
        // The CLOSE text carries a '|', the separator of native commands, so the alert test also
        // covers the escaping of localized text.
        env.localize = [](const std::string& key) { return key == "CLOSE" ? std::string("Close|x") : key; };
        env.development = [] { return true; };
        return env;
    }

    // Pumps until the push stand-in has `count` requests or nothing runs any more.
    std::vector<std::string> Reports(std::size_t count) {
        // Real time bounds the wait, because the host runs on a manual clock that does not advance
        // by itself.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (push.Requests().size() < count && std::chrono::steady_clock::now() < end) {
            host->Pump();
            host->http().Wait(10);
        }
        // Drains what still runs, so a surplus request shows up in the list. With a count of 0 the
        // loop above is skipped and this is the whole wait.
        PumpHttp();
        return push.Requests();
    }

    // Declared before `server_url`, whose initializer calls BaseUrl() on it; members are
    // initialized in declaration order.
    devserver::PushServer push;
    platform::ScriptedPushCenterFactory centers;
    std::string os = "iOS 17", manufacturer = "Apple", device_class = "phone", vorn_port = "Live";
    std::optional<std::string> uuid = "u-1";
    bool registered = false;
    std::string server_url = push.BaseUrl();
    std::vector<std::string> set, commands;
};

TEST_F(PushWorld, TokenReportReachesThePushServerEncoded) {
    log.Expect("Creating push notifications center IOSCenter");
    PushNotificationsManager manager(Environment());
    EXPECT_EQ(manager.GetCenterName(), "IOSCenter");
    manager.RegisterForPushNotifications();
    manager.RegisterForPushNotifications();   // once per login
    auto center = centers.center("IOSCenter");
    ASSERT_EQ(center->registrations().size(), 1u);
    EXPECT_EQ(center->registrations()[0].at("Types"), "Badge Sound Alert");
    // Changed after registering: the report reads the UUID when the token arrives. Unescaped, its
    // '&' and '=' would split into a further query parameter.
    uuid = "u 1&x=2";
    center->Answer(true, "ok", "ab+c/d&e=f");
    EXPECT_EQ(Reports(1), std::vector<std::string>{
                              "/online?app=vellory&token=ab%2Bc%2Fd%26e%3Df&locale=en&userid=42&network=FB&env=live"
                              "&uid=u%201%26x%3D2&platform=iphone"});
}

TEST_F(PushWorld, ReportNamesEnvironmentAndPlatform) {
    struct Case {
        const char* os;
        const char* manufacturer;
        const char* device_class;
        const char* port;
        bool has_uuid;
        const char* tail;
    };
    // An unknown port such as "Other" is reported as "dev", a missing UUID drops the `uid`
    // parameter altogether, and "pad" matters on iOS but not on Android.
    const Case cases[] = {
        {"Android", "Amazon", "phone", "QA", true, "&env=qa&uid=u-1&platform=android"},
        {"Android", "Google", "pad", "Dev", false, "&env=dev&platform=android"},
        {"iOS", "Apple", "pad", "Other", false, "&env=dev&platform=ipad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.os);
        os = c.os;
        manufacturer = c.manufacturer;
        device_class = c.device_class;
        vorn_port = c.port;
        uuid = c.has_uuid ? std::optional<std::string>("u-1") : std::nullopt;
        PushNotificationsManager manager(Environment());
        const std::string url = manager.TokenReportUrl("t");
        EXPECT_TRUE(url.ends_with(c.tail)) << url;
    }
    // An Amazon device whose Google centre works never tries the Amazon one.
    EXPECT_EQ(centers.tried(), (std::vector<std::string>{"GoogleCenter", "GoogleCenter", "IOSCenter"}));
    log.Expect("Creating push notifications center");
}

TEST_F(PushWorld, FailureLogoutAndRefusedServerSendNothing) {
    log.Expect("Creating push notifications center");
    log.Expect("Push registration failed, status denied");
    log.Expect("Push server address refused");
    PushNotificationsManager manager(Environment());
    auto center = centers.center("IOSCenter");
    manager.RegisterForPushNotifications();
    center->Answer(false, "denied", "");
    EXPECT_FALSE(registered);   // the next call tries again
    manager.RegisterForPushNotifications();
    // The token that follows finds the flag cleared and is dropped, since it belongs to a login
    // that is over.
    registered = false;   // a logout during the registration
    center->Answer(true, "ok", "t");
    manager.RegisterForPushNotifications();
    // The address is looked up when the token arrives, so changing it after the registration is
    // enough to have this report refused.
    server_url = "http://push.vellory.invalid:5222/";   // plain HTTP from a settings answer
    center->Answer(true, "ok", "t");
    EXPECT_EQ(center->registrations().size(), 3u);
    EXPECT_TRUE(Reports(0).empty());
}

TEST_F(PushWorld, PushInFrontShowsAnEscapedAlertAndEveryPushClearsTheBadge) {
    log.Expect("Creating push notifications center");
    PushNotificationsManager manager(Environment());
    auto center = centers.center("IOSCenter");
    center->Notify(R"({"received_while_active":1,"aps":{"alert":"Bonus|ready"}})");
    center->Notify(R"({"received_while_active":0,"aps":{"alert":"later"}})");
    center->Notify(R"({"received_while_active":1,"aps":{"alert":5}})");
    center->Notify("not json");
    // One command for four pushes: the second came while inactive, the third has a number as its
    // alert, and the fourth does not parse. The '|' inside both texts is preceded by a backslash.
    EXPECT_EQ(commands, std::vector<std::string>{"ShowSystemAlert push_alert|Bonus\\|ready| |Close\\|x"});
    // Even the push that is not JSON resets the badge, so the reset does not depend on parsing.
    EXPECT_EQ(set.size(), 4u);
    EXPECT_EQ(set[0], "ApplicationIconBadgeNumber=0");
}

TEST_F(PushWorld, NoCentreOnThisSystem) {
    os = "Linux";
    PushNotificationsManager manager(Environment());
    EXPECT_EQ(manager.GetCenterName(), std::nullopt);
    // Without a centre the call does nothing and leaves the flag false.
    manager.RegisterForPushNotifications();
    EXPECT_FALSE(registered);
    EXPECT_TRUE(centers.tried().empty());
}

}  // namespace
}  // namespace vellory::online
