// tests/platform/native_test.cpp: the native part: commands, answers on the next pump, local
// notifications on disk, the game-connection hand-off, and what never reaches the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/host.h"
#include "platform/log.h"
#include "tests/support/log_oracle.h"
#include "tests/support/temp_dir.h"

namespace vellory::platform {
namespace {

using native::LocalNotification;
using native::NativePart;

// Fixture for tests that drive the native part through a whole Host. The host is built on first
// use, so a test can write files or set log expectations before it starts. Dropping host_ and
// calling host() again acts as a second run over the same directories and clocks.
class NativeTest : public ::testing::Test {
protected:
    // Only the data root is made here; a test that needs files under home has to create those
    // directories itself before the first host() call.
    NativeTest() { std::filesystem::create_directories(dir.path() / "data"); }
    // Debug logging is a switch outside the fixture, so a test that turned it on would otherwise
    // change what later tests find in their logs.
    ~NativeTest() override { SetDebugLogging(false); }

    // All time comes from the fixture. The wall clock lambda reads wall_now at each call, so a
    // test can move time forward while the host is running.
    Host::Options Options() {
        Host::Options options;
        options.roots = {dir.path() / "home", dir.path() / "data"};
        options.clock = &source;
        options.secrets = Host::SecretsChoice::Memory;
        options.wall_clock = [this] { return wall_now; };
        return options;
    }
    // Builds the host once and installs a global caller that flattens each call into one line of
    // seen. After host_.reset() the next call builds a new host with this caller again, but
    // handlers added through Listen are gone and must be registered anew.
    Host& host() {
        if (!host_) {
            host_ = std::make_unique<Host>(Options());
            host_->SetGlobalCaller([this](const std::string& name, const std::vector<HostArg>& args) {
                std::string line = name;
                // Each argument follows a space, so a call with the number 0 ends in " 0" and a
                // call with an empty string ends in a bare space.
                for (const auto& arg : args)
                    line += " " + std::visit([](const auto& v) -> std::string {
                        // The branch has to be chosen at compile time because std::to_string has
                        // no overload for strings; the lambda's declared return type gives both
                        // branches the same result type.
                        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) return v;
                        else return std::to_string(v);
                    }, arg);
                seen.push_back(line);
            });
        }
        return *host_;
    }
    NativePart& native() { return host().native(); }
    // Sees every notification; tests read `seen`.
    void Listen(const std::string& pattern) {
        // Notifications land in the same vector as global calls, so a test sees both kinds in the
        // order they were delivered. The text is stored whole, including the part the pattern
        // matched.
        native().RegisterNotificationHandler(pattern, [this](const std::string& text) { seen.push_back(text); });
    }
    void Post(const std::string& command) { native().PostNativeCommand(command); }

    testing::LogOracle log;
    testing::TempDir dir;
    ManualClockSource source;
    std::int64_t wall_now = 1'700'000'000;
    std::vector<std::string> seen;
    // Declared last so that it is destroyed first: the host points to source, and its callbacks
    // use wall_now and seen through the fixture.
    std::unique_ptr<Host> host_;
};

// The space before the star is part of what must match, while the rest may be empty: the name with
// a trailing space matches, the bare name does not. Without " *" at the end the whole text must be
// equal, star included.
TEST(NotificationPattern, Matching) {
    struct Case { const char* pattern; const char* text; bool matches; };
    const Case cases[] = {
        {"SystemAlertButtonClicked *", "SystemAlertButtonClicked RateApplication 1", true},
        {"SystemAlertButtonClicked *", "SystemAlertButtonClicked ", true},
        {"SystemAlertButtonClicked *", "SystemAlertButtonClicked", false},
        {"SystemAlertButtonClicked *", "SystemAlertButtonClickedX 1", false},
        {"SystemAlertButtonClicked *", "Other SystemAlertButtonClicked 1", false},
        {"GooglePlusClicked", "GooglePlusClicked", true},
        {"GooglePlusClicked", "GooglePlusClicked 1", false},
        {"GooglePlus*", "GooglePlusClicked", false},   // only " *" is a wildcard
        {"GooglePlus*", "GooglePlus*", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
        EXPECT_EQ(NativePart::PatternMatches(c.pattern, c.text), c.matches);
    }
}

// Each request is answered by its notification on the next pump, never inside the command.
TEST_F(NativeTest, RequestsAnsweredOnTheNextPumpInOrder) {
    // The handlers are registered in the opposite order to the commands below, so the order in
    // seen can only come from the commands.
    Listen("AdvertisingIdRecieved *");
    Listen("GooglePlayServicesStatus *");
    Post("GetGooglePlayServicesStatus");
    Post("GetAdvertisingId");
    EXPECT_TRUE(seen.empty());
    host().Pump();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "GooglePlayServicesStatus 0");
    // Cuts off the notification name and its space, leaving the id to compare with the one a
    // second host gives.
    std::string id = seen[1].substr(std::string("AdvertisingIdRecieved ").size());
    EXPECT_EQ(id.size(), 36u);

    // The id is kept: a later request and a later run give the same one.
    host_.reset();
    seen.clear();
    // The earlier handlers went with the old host. Only this one is registered again, so seen
    // holds just the id answer.
    Listen("AdvertisingIdRecieved *");
    Post("GetAdvertisingId");
    host().Pump();
    EXPECT_EQ(seen, std::vector<std::string>{"AdvertisingIdRecieved " + id});
    // The advertising id is a value of its own, not the UUID property handed out under another
    // name.
    EXPECT_NE(id, host().properties().Get("UUID"));
}

TEST_F(NativeTest, SystemAlertReportsThePressedButtonWithItsTag) {
    Listen("SystemAlertButtonClicked *");
    // The fields are split at "|". The third one is a single space and does not become a button,
    // so the list of buttons holds only "OK".
    Post("ShowSystemAlert push_alert|You have a gift| |OK");
    ASSERT_EQ(native().ShownAlerts().size(), 1u);
    EXPECT_EQ(native().ShownAlerts()[0].tag, "push_alert");
    EXPECT_EQ(native().ShownAlerts()[0].text, "You have a gift");
    EXPECT_EQ(native().ShownAlerts()[0].buttons, std::vector<std::string>{"OK"});

    // Pressing takes the alert away at once, but its notification waits for the next pump like any
    // other answer. The button is given by its index, 0 for "OK", and that index ends the
    // notification.
    native().PressSystemAlertButton("push_alert", 0);
    EXPECT_TRUE(native().ShownAlerts().empty());
    EXPECT_TRUE(seen.empty());
    host().Pump();
    EXPECT_EQ(seen, std::vector<std::string>{"SystemAlertButtonClicked push_alert 0"});

    // The catch lets the test compare the message text as well as the error type. The alert has
    // already been taken away, so a second press must fail and not report the button twice.
    try {
        native().PressSystemAlertButton("push_alert", 0);
        FAIL() << "no alert is shown";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "No system alert 'push_alert' is shown");
    }
}

// A token request is answered once, by a global call; the token never reaches the log, even in debug.
TEST_F(NativeTest, QuenvarTokenAnsweredOnceAndNeverLogged) {
    // With debug on, even the most detailed lines are written, which makes the absence of the
    // token below a stronger check.
    SetDebugLogging(true);
    native().SetQuenvarToken("vk-s3cr3t");
    Post("GetQuenvarToken#12345");
    host().Pump();
    // The second pump shows that the answer left the queue with the first one and is not delivered
    // again.
    host().Pump();
    EXPECT_EQ(seen, std::vector<std::string>{"OnQuenvarTokenObtained vk-s3cr3t"});
    EXPECT_FALSE(log.Contains("vk-s3cr3t")) << log.Joined();

    seen.clear();
    // An empty caller takes away the one host() installed. The host already exists, so later
    // host() calls do not put it back, and the answer has nowhere to go. The log then names the
    // dropped call but not its argument.
    host().SetGlobalCaller({});
    Post("GetQuenvarToken#12345");
    host().Pump();
    EXPECT_TRUE(log.Contains("'OnQuenvarTokenObtained' dropped"));
    EXPECT_FALSE(log.Contains("vk-s3cr3t"));
}

// With no token set the request is still answered, so a caller waiting for it is not left hanging.
// The expected line ends in a space because the argument is an empty string.
TEST_F(NativeTest, DefaultQuenvarTokenIsEmpty) {
    Post("GetQuenvarToken#1");
    host().Pump();
    EXPECT_EQ(seen, std::vector<std::string>{"OnQuenvarTokenObtained "});
}

// Writes each call as one line into a vector the test holds, since the connection object itself is
// handed over to the native part.
struct RecordingConnection final : native::GameConnection {
    explicit RecordingConnection(std::vector<std::string>& out) : out(out) {}
    void Connect(const std::string& host, int port) override { out.push_back("Connect " + host + ":" + std::to_string(port)); }
    void SendMessage(int plugin, const std::string& json) override {
        out.push_back("Send " + std::to_string(plugin) + " " + json);
    }
    void Disconnect() override { out.push_back("Disconnect"); }
    void Reconnect() override { out.push_back("Reconnect"); }
    void Poll() override { out.push_back("Poll"); }
    std::vector<std::string>& out;
};

// Connection commands reach the installed connection parsed; malformed ones are logged by their
// first two words only, so a login in their JSON stays out of the log.
TEST_F(NativeTest, ConnectionCommandsAreParsedForTheConnection) {
    std::vector<std::string> got;
    native().SetGameConnection(std::make_unique<RecordingConnection>(got));
    Post("VornConnection Connect game.example 7001");
    // The JSON holds an apostrophe of its own, so its end is the last quote of the command, not
    // the next one after the opening quote.
    Post("VornConnection SendMessage 1 1 '{\"event\":\"spin\",\"text\":\"it's\"}'");
    Post("VornConnection SendMessage 0 0 '[]'");
    Post("VornConnection Disconnect");
    Post("VornConnection Reconnect");
    // No pump has run yet: these commands reach the connection inside PostNativeCommand, unlike
    // requests, whose answers wait. That is also why no "Poll" appears here.
    EXPECT_EQ(got, (std::vector<std::string>{"Connect game.example:7001", "Send 1 {\"event\":\"spin\",\"text\":\"it's\"}",
                                             "Send 0 []", "Disconnect", "Reconnect"}));

    // In turn: no port, a port above 65535, a port that is no number, two numbers that differ,
    // JSON without quotes, numbers that are words, and an unknown verb.
    const char* malformed[] = {
        "VornConnection Connect game.example",
        "VornConnection Connect game.example 70000",
        "VornConnection Connect game.example port",
        "VornConnection SendMessage 0 1 '{\"password\":\"hunter2\"}'",
        "VornConnection SendMessage 0 0 {\"password\":\"hunter2\"}",
        "VornConnection SendMessage x x '{\"password\":\"hunter2\"}'",
        "VornConnection Explode",
    };
    got.clear();
    log.Expect("Invalid native command VornConnection");
    for (const char* command : malformed) Post(command);
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(log.Contains("hunter2"));
    EXPECT_TRUE(log.Contains("Invalid native command VornConnection Explode"));

    // A pump polls the installed connection once, and this single line also shows that no
    // malformed command was left waiting for it.
    host().Pump();
    EXPECT_EQ(got, std::vector<std::string>{"Poll"});
}

// The stand-in reports "disconnected" for each command; the login JSON of plugin 0 is never logged,
// even in debug, while other plugins' JSON is.
TEST_F(NativeTest, StandInConnectionHidesTheLogin) {
    SetDebugLogging(true);
    Post("VornConnection Connect game.example 7001");
    Post("VornConnection SendMessage 0 0 '{\"login\":\"player\",\"password\":\"hunter2\"}'");
    Post("VornConnection SendMessage 1 1 '{\"event\":\"spin\"}'");
    host().Pump();
    // One pump delivers all three reports, one for each command, through the global caller; the
    // parentheses pick the vector constructor that repeats a value.
    EXPECT_EQ(seen, std::vector<std::string>(3, "OnVornConnectionStateChanged 0"));
    EXPECT_FALSE(log.Contains("hunter2")) << log.Joined();
    EXPECT_FALSE(log.Contains("player")) << log.Joined();
    EXPECT_TRUE(log.Contains("VornConnection SendMessage 0 0 <hidden>"));
    EXPECT_TRUE(log.Contains("VornConnection SendMessage 1 1 '{\"event\":\"spin\"}'"));
    EXPECT_TRUE(log.Contains("VornConnection Connect game.example 7001"));
}

// Plugin 0 loses its whole JSON. When the message can't be parsed, the numbers go too, so "0 0
// broken" leaves only <hidden>. Other plugins keep their JSON with token values masked, and "#77"
// is left as it is.
TEST(NativeLoggableCommand, HidesLoginAndScrubsTokens) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"VornConnection SendMessage 0 0 '{\"pw\":\"x\"}'", "VornConnection SendMessage 0 0 <hidden>"},
        {"VornConnection SendMessage 0 0 broken", "VornConnection SendMessage <hidden>"},
        {"VornConnection SendMessage 2 2 '{\"token\":\"abc\"}'", "VornConnection SendMessage 2 2 '{\"token\":\"***\"}'"},
        {"GetQuenvarToken#77", "GetQuenvarToken#77"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(NativePart::LoggableCommand(c.in), c.out);
    }
}

// Local notifications are kept on disk with wall-clock due times and outlive the host.
TEST_F(NativeTest, LocalNotificationsSurviveANewHost) {
    // After the group and the text comes one or more delays in seconds, each making its own
    // notification, here due at 1'700'003'600 and 1'700'007'200. Both belong to Bonus, so the
    // later RemoveAll drops both.
    Post("LocalNotifications Schedule|Bonus|Your bonus is ready|3600|7200");
    Post("LocalNotifications Schedule|Login|Come back|259200");
    Post("LocalNotifications SchedulePeriodic|Login|We miss you|week|2419200");
    // Due times are fixed when a command arrives: the Login entries keep theirs, while the last
    // Bonus is due at 1'700'000'000 + 10 + 60 = 1'700'000'070.
    wall_now += 10;
    Post("LocalNotifications RemoveAll|Bonus");
    Post("LocalNotifications Schedule|Bonus|Again|60");

    const std::vector<LocalNotification> expected = {
        {"Login", "Come back", 1'700'259'200, ""},
        {"Login", "We miss you", 1'702'419'200, "week"},
        {"Bonus", "Again", 1'700'000'070, ""},
    };
    // The sizes are compared first, so the loop never reads past the shorter list. Order counts
    // too: entries stay in the order they were scheduled.
    auto same = [](const std::vector<LocalNotification>& a, const std::vector<LocalNotification>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].group != b[i].group || a[i].text != b[i].text || a[i].due != b[i].due || a[i].repeat != b[i].repeat)
                return false;
        return true;
    };
    EXPECT_TRUE(same(native().ScheduledNotifications(), expected));
    host_.reset();
    // Checked before native() builds a new host, so the file must come from the old one.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "home" / "appdata" / "local_notifications.json"));
    EXPECT_TRUE(same(native().ScheduledNotifications(), expected));
}

// A malformed command schedules nothing at all, not even its valid delays.
TEST_F(NativeTest, MalformedLocalNotificationsChangeNothing) {
    log.Expect("Invalid native command LocalNotifications Schedule");
    log.Expect("Invalid native command LocalNotifications SchedulePeriodic");
    log.Expect("Invalid native command LocalNotifications RemoveAll");
    log.Expect("Invalid native command LocalNotifications Cancel");
    log.Expect("Invalid native command LocalNotifications: a broken escape");
    // One valid entry goes in first, so the test can tell an untouched list from one that was
    // emptied.
    Post("LocalNotifications Schedule|Bonus|Ready|60");
    // An escaped "|" belongs to the text: it cannot make the text's tail a delay.
    for (const char* command : {"LocalNotifications Schedule|Bonus|Ready\\|60", "LocalNotifications Schedule|Bonus|Re\\ady|60",
                                "LocalNotifications Schedule|Bonus|Ready|60\\",
                                "LocalNotifications Schedule|Bonus|Ready|60|soon", "LocalNotifications Schedule|Bonus|Ready|-5",
                                "LocalNotifications Schedule|Bonus|Ready", "LocalNotifications SchedulePeriodic|Login|x|month|60",
                                "LocalNotifications RemoveAll", "LocalNotifications Cancel|Bonus"})
        Post(command);
    // Several refused commands carry a delay of 60 and would have the same due time, so it is the
    // count that shows none of them got in. "Ready\|60" is one text with no delay after it.
    ASSERT_EQ(native().ScheduledNotifications().size(), 1u);
    EXPECT_EQ(native().ScheduledNotifications()[0].due, wall_now + 60);
}

TEST_F(NativeTest, BrokenNotificationFileStartsEmpty) {
    log.Expect("Can't read local notifications");
    // The file has to be in place before the first native() call below, which builds the host.
    std::filesystem::create_directories(dir.path() / "home" / "appdata");
    {
        // The inner block closes the stream, so the text is on disk before the host reads it.
        std::ofstream out(dir.path() / "home" / "appdata" / "local_notifications.json");
        out << "{\"notifications\": [{\"group\": \"Login\"";
    }
    EXPECT_TRUE(native().ScheduledNotifications().empty());
    // A file that can't be read does not block later scheduling; the new entry is the only one in
    // the list.
    Post("LocalNotifications Schedule|Login|Back|5");
    EXPECT_EQ(native().ScheduledNotifications().size(), 1u);
}

// Every command is recorded in order; known commands without an answer are accepted quietly,
// unknown ones are logged by their first word.
TEST_F(NativeTest, CommandsRecordedUnknownOnesLogged) {
    // The first two commands carry their number directly after the name, with no space, and must
    // still be recognised.
    const std::vector<std::string> commands = {"DebugMode#1", "OnWindowFocusChangedAndroid5", "ShowOneButtonActivity DE",
                                               "LocalNotifications RemoveAll|Login", "Teleport now|please"};
    for (const auto& command : commands) Post(command);
    EXPECT_EQ(native().ReceivedCommands(), commands);
    // The whole log is compared, so the known commands wrote nothing, and the words after
    // "Teleport" are left out. The unknown command is still among the recorded ones above.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Unknown native command Teleport"});
    native().ClearReceivedCommands();
    EXPECT_TRUE(native().ReceivedCommands().empty());
}

// Every matching handler gets the whole text; one failing does not stop the others; registering a
// pattern again replaces its handler.
TEST_F(NativeTest, NotificationHandlersDispatch) {
    // Only the second handler's error is expected: it replaced the first under the same pattern,
    // so "first" must not show up in the log.
    log.Expect("Error in notification handler 'ApplicationOpenURL *': bad url");
    native().RegisterNotificationHandler("ApplicationOpenURL *", [](const std::string&) { Fail("first"); });
    native().RegisterNotificationHandler("ApplicationOpenURL *", [](const std::string&) { Fail("bad url"); });
    Listen("ApplicationOpenURL fb1://x?access_token=abc");
    Listen("ApplicationOpenURL fb1://x?access_token=abc");   // replaced, so one call
    native().PostNotification("ApplicationOpenURL fb1://x?access_token=abc");
    native().PostNotification("Unheard");
    host().Pump();
    EXPECT_EQ(seen, std::vector<std::string>{"ApplicationOpenURL fb1://x?access_token=abc"});
    EXPECT_FALSE(log.Contains("first"));

    // A handler is removed by the exact pattern it was registered under. The failing one stays and
    // still gets the next notification, while seen, which is not cleared, keeps its single entry.
    native().UnregisterNotificationHandler("ApplicationOpenURL fb1://x?access_token=abc");
    native().PostNotification("ApplicationOpenURL fb1://x?access_token=abc");
    host().Pump();
    EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace vellory::platform
