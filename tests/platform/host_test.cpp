// tests/platform/host_test.cpp: the host's pump, lifecycle, idle, sleep and exit, and the system
// properties and window it reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/host.h"
#include "platform/system/environment.h"
#include "tests/support/log_oracle.h"
#include "tests/support/temp_dir.h"

namespace vellory::platform {
namespace {

// Runs the host on a manual clock and temporary folders and compares what it delivers, stores and
// reports. Global calls and lifecycle events go through the caller that MakeHost installs, which
// writes each one as a line such as "Name(a,b)" into calls. Notification and idle handlers push
// their own entries into the same vector, so a single comparison shows the order across all kinds.
// Posting only queues, so calls changes when Pump runs. The shared host is built at the first
// host() call, and whatever it must find at its start has to be prepared before that.
std::string Describe(const std::string& name, const std::vector<HostArg>& args) {
    std::string out = name + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) out += ",";
        std::visit([&](const auto& v) {
            // The branch must be decided at compile time, as std::to_string takes no string.
            // Doubles come out with six decimals: 2.5 gives "2.500000".
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
                out += v;
            else
                out += std::to_string(v);
        }, args[i]);
    }
    return out + ")";
}

class HostTest : public ::testing::Test {
protected:
    // The data folder exists before any host is made; the home folder is not created here.
    HostTest() { std::filesystem::create_directories(dir.path() / "data"); }

    Host::Options MakeOptions(const std::filesystem::path& home) {
        Host::Options options;
        options.roots = {home, dir.path() / "data"};
        // The host gets a pointer to the fixture's clock, so it must not outlive the fixture.
        options.clock = &source;
        // Secrets stay in memory unless a test asks for the file store.
        options.secrets = Host::SecretsChoice::Memory;
        return options;
    }
    std::unique_ptr<Host> MakeHost(Host::Options options) {
        auto host = std::make_unique<Host>(std::move(options));
        host->SetGlobalCaller([this](const std::string& name, const std::vector<HostArg>& args) {
            // The call is recorded before the name "Throw" fails, so even a broken handler leaves
            // its entry in calls.
            calls.push_back(Describe(name, args));
            if (name == "Throw") Fail("handler broke");
        });
        return host;
    }
    // Built on first use and kept. After host_.reset() the next call makes a new host on the same
    // folders, which is how a second run is played.
    Host& host() {
        if (!host_) host_ = MakeHost(MakeOptions(dir.path() / "home"));
        return *host_;
    }

    testing::LogOracle log;
    testing::TempDir dir;
    ManualClockSource source;
    std::vector<std::string> calls;
    // Declared last and so destroyed first, while the clock, the call list and the log it may use
    // still exist.
    std::unique_ptr<Host> host_;
};

// Lifecycle events, global calls and notifications wait for the next Pump, arrive in the order
// posted, and the idle handlers run after them.
TEST_F(HostTest, PumpDeliversQueuedEventsInArrivalOrderThenIdle) {
    host().SetLifecycleHandler(LifecycleEvent::Pause, "OnApplicationDeactivate");
    host().SetLifecycleHandler(LifecycleEvent::Resume, "OnApplicationActivate");
    // The pattern matches any text after "Ping ", and the handler receives the whole notification,
    // "Ping 1", not just the matched rest.
    host().native().RegisterNotificationHandler("Ping *", [&](const std::string& text) { calls.push_back(text); });
    host().ConnectIdle([&] { calls.push_back("idle"); });

    // The three kinds of event are mixed on purpose of order: separate queues per kind would
    // deliver them in another sequence.
    host().PostLifecycleEvent(LifecycleEvent::Pause);
    host().native().PostNotification("Ping 1");
    host().PostGlobalCall("OnWindowResize", {std::int64_t{800}, 2.5, std::string("x")});
    host().PostLifecycleEvent(LifecycleEvent::Resume);
    host().PostLifecycleEvent(LifecycleEvent::Exit);   // no handler: dropped
    EXPECT_TRUE(calls.empty());

    host().Pump();
    EXPECT_EQ(calls, (std::vector<std::string>{"OnApplicationDeactivate()", "Ping 1", "OnWindowResize(800,2.500000,x)",
                                               "OnApplicationActivate()", "idle"}));
    calls.clear();
    // The queue is empty now, so only the idle handler runs, as it does once in every turn.
    host().Pump();
    EXPECT_EQ(calls, std::vector<std::string>{"idle"});
}

// What a delivered handler posts waits for the next turn: delivery is never re-entrant.
TEST_F(HostTest, EventsPostedDuringDeliveryWaitForTheNextPump) {
    host().native().RegisterNotificationHandler("First", [&](const std::string& text) {
        calls.push_back(text);
        host().native().PostNotification("Second");
        // Posted after "Second" from within the same handler; both arrive in the next turn, in
        // this order.
        host().PostLifecycleEvent(LifecycleEvent::Start);
    });
    host().native().RegisterNotificationHandler("Second", [&](const std::string& text) { calls.push_back(text); });
    host().SetLifecycleHandler(LifecycleEvent::Start, "OnApplicationActivate");
    host().native().PostNotification("First");

    host().Pump();
    EXPECT_EQ(calls, std::vector<std::string>{"First"});
    host().Pump();
    EXPECT_EQ(calls, (std::vector<std::string>{"First", "Second", "OnApplicationActivate()"}));
}

// A handler's exception is logged and the turn goes on: later events and the idle handlers still run.
TEST_F(HostTest, HandlerExceptionsDoNotEscapePump) {
    log.Expect("Error in handler of 'Throw': handler broke");
    log.Expect("Error in notification handler 'Boom': notification broke");
    log.Expect("Error in idle handler: idle broke");
    host().native().RegisterNotificationHandler("Boom", [](const std::string&) { Fail("notification broke"); });
    host().ConnectIdle([] { Fail("idle broke"); });
    // Connected after the broken idle handler, so its entry proves that the loop over the handlers
    // goes on.
    host().ConnectIdle([&] { calls.push_back("idle"); });
    host().PostGlobalCall("Throw");
    host().native().PostNotification("Boom");
    // Queued behind both failing events to show that neither ends the delivery.
    host().PostGlobalCall("After");

    EXPECT_NO_THROW(host().Pump());
    EXPECT_EQ(calls, (std::vector<std::string>{"Throw()", "After()", "idle"}));
}

TEST_F(HostTest, CallWithoutCallerIsLoggedByNameAndDropped) {
    // An empty function takes away the caller that MakeHost installed.
    host().SetGlobalCaller({});
    host().PostGlobalCall("OnQuenvarTokenObtained", {std::string("secret-value")});
    host().Pump();
    // The log names the call but leaves out its arguments, which may hold a token.
    EXPECT_TRUE(log.Contains("call of 'OnQuenvarTokenObtained' dropped"));
    EXPECT_FALSE(log.Contains("secret-value"));
}

// An idle handler may disconnect another one (not called afterwards), connect one (first runs on
// the next turn) or disconnect itself while it runs.
TEST_F(HostTest, IdleHandlersChangedWhileRunning) {
    // The ids live outside the handlers and are captured by reference, because a handler needs its
    // own id, which ConnectIdle returns only after the handler has been made.
    int first = 0, second = 0;
    bool changed = false;
    first = host().ConnectIdle([&] {
        calls.push_back("first");
        // Tells the turns apart: the first one removes "second" and adds "late", the next one
        // removes the running handler itself.
        if (changed) {
            host().DisconnectIdle(first);
            calls.push_back("first gone");   // still running after its own disconnection
            return;
        }
        changed = true;
        host().DisconnectIdle(second);
        host().ConnectIdle([&] { calls.push_back("late"); });
    });
    second = host().ConnectIdle([&] { calls.push_back("second"); });
    host().Pump();
    // "second" was removed before its place in this very turn came, and "late" was added too late
    // for it.
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
    host().Pump();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "first", "first gone", "late"}));
    host().Pump();
    // Only "late" is still connected in the third turn.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "first", "first gone", "late", "late"}));
}

// An event carries its kind, not the handler's name. Both Stop events were posted under "Old" but
// arrive under the name set before the Pump.
TEST_F(HostTest, LifecycleHandlerIsLookedUpAtDelivery) {
    host().SetLifecycleHandler(LifecycleEvent::Stop, "Old");
    host().PostLifecycleEvent(LifecycleEvent::Stop);
    host().PostLifecycleEvent(LifecycleEvent::Stop);
    host().SetLifecycleHandler(LifecycleEvent::Stop, "OnApplicationDeactivate");
    host().Pump();
    // An empty name removes the handler, so the third Stop event is dropped.
    host().SetLifecycleHandler(LifecycleEvent::Stop, "");
    host().PostLifecycleEvent(LifecycleEvent::Stop);
    host().Pump();
    EXPECT_EQ(calls, (std::vector<std::string>{"OnApplicationDeactivate()", "OnApplicationDeactivate()"}));
}

// Under the manual clock a sleep is only counted, so a test never waits.
// What kills mid-save left behind goes at start; the saved files and look-alike names stay.
TEST_F(HostTest, StartSweepsStaleTemporaryFilesOfSafeSaves) {
    const auto home = dir.path() / "home";
    // The stream is a temporary that closes at the end of its statement, so the text is on disk
    // before the host starts.
    auto put = [](const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    };
    put(home / "profile" / "player_01_profile.xml", "<Profile/>");
    put(home / "profile" / ".player_01_profile.xml.tmp-0123456789ab", "<Prof");
    put(home / "appdata" / "Downloads_1" / ".lobby.zip.tmp-fedcba987654", "PK");
    // A stale file has a leading dot, ".tmp-" and twelve lower-case hex digits. Each of these
    // breaks one part: five digits instead of twelve, no leading dot, a 'Z' that is not hex.
    const char* kept[] = {".notes.tmp-12345", "notes.tmp-0123456789ab", ".x.tmp-0123456789aZ"};
    for (const char* name : kept) put(home / "profile" / name, "mine");

    // The sweep happens while the host is being built, so the files had to be written before this
    // first call.
    host();
    std::set<std::string> left;
    // Only file names are collected, and they are looked up one by one, because the host puts
    // files of its own under home.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        if (entry.is_regular_file()) left.insert(entry.path().filename().string());
    EXPECT_FALSE(left.count(".player_01_profile.xml.tmp-0123456789ab"));
    EXPECT_FALSE(left.count(".lobby.zip.tmp-fedcba987654"));
    EXPECT_TRUE(left.count("player_01_profile.xml"));
    for (const char* name : kept) EXPECT_TRUE(left.count(name)) << name;
    EXPECT_TRUE(log.Contains("Removed stale temporary file"));
}

TEST_F(HostTest, SleepExitAndUrlAreRecorded) {
    host().Sleep(100);
    host().Sleep(100);
    EXPECT_EQ(host().SleepCount(), 2);
    EXPECT_EQ(host().SleptMilliseconds(), 200);
    // Two sleeps of 100 add up to 200 in the host's count, yet the manual clock itself does not
    // move.
    EXPECT_EQ(source.Now(), 0);

    EXPECT_FALSE(host().ExitRequested());
    host().Exit(3);
    EXPECT_TRUE(host().ExitRequested());
    EXPECT_EQ(host().ExitCode(), 3);

    host().OpenUrl("https://h/#access_token=abc&x=1");
    EXPECT_EQ(host().OpenedUrls(), std::vector<std::string>{"https://h/#access_token=abc&x=1"});
    // The opened address is kept whole for the caller, but the token in its fragment must not
    // reach the log.
    EXPECT_FALSE(log.Contains("abc"));
}

TEST_F(HostTest, RealClockSleeps) {
    Host::Options options = MakeOptions(dir.path() / "home");
    // Without a given clock the host uses the real one, so this sleep really waits.
    options.clock = nullptr;
    Host real(std::move(options));
    double before = real.clock().Now();
    real.Sleep(20);
    // The clock counts in seconds, so 20 ms is 0.020; the lower bound of 0.015 leaves room for
    // timer granularity.
    EXPECT_GE(real.clock().Now() - before, 0.015);
}

TEST_F(HostTest, GetenvReadsTheEnvironment) {
    ::setenv("VELLORY_HOST_TEST", "value", 1);
    EXPECT_EQ(host().Getenv("VELLORY_HOST_TEST"), "value");
    ::unsetenv("VELLORY_HOST_TEST");
    // An unset variable gives no value at all, which callers can tell from one that is set but
    // empty.
    EXPECT_EQ(host().Getenv("VELLORY_HOST_TEST"), std::nullopt);
}

TEST_F(HostTest, DefaultPropertiesInWalkingOrder) {
    const char* expected[] = {"Operating System", "UUID", "Language", "Manufacturer", "Device",
                              "CellularOnlyInternet", "ApplicationIconBadgeNumber", "GlDevice00.Extensions"};
    auto& properties = host().properties();
    // Fatal, because the loop below reads properties by index up to the expected count.
    ASSERT_EQ(properties.Count(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(properties.Name(i), expected[i]);
    // These values depend on the machine, so they are compared with the functions that find them
    // and not with fixed texts.
    EXPECT_EQ(properties.Get("Operating System"), SystemName());
    EXPECT_EQ(properties.Get("CellularOnlyInternet"), "false");
    EXPECT_EQ(properties.Get("GlDevice00.Extensions"), "");
    EXPECT_EQ(properties.Get("Language"), SystemLanguage());
    EXPECT_EQ(properties.Get("Missing"), std::nullopt);
}

// The UUID is made once per user folder and read back by every later run.
TEST_F(HostTest, UuidIsStablePerHomeFolder) {
    std::string uuid = *host().properties().Get("UUID");
    // 32 hex digits and 4 hyphens.
    EXPECT_EQ(uuid.size(), 36u);
    // Drops the first host so that the next call starts anew on the same home folder and has to
    // read the stored id.
    host_.reset();
    EXPECT_EQ(host().properties().Get("UUID"), uuid);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "home" / "appdata" / "device_uuid.txt"));

    auto other = MakeHost(MakeOptions(dir.path() / "other-home"));
    EXPECT_NE(other->properties().Get("UUID"), uuid);
}

// Overrides replace a known property in its place and append new ones.
TEST_F(HostTest, PropertyOverridesAndSetters) {
    auto options = MakeOptions(dir.path() / "home");
    // Three of the four names are known and keep their places; "OSVersion" is new and goes to the
    // end, where Name(Count() - 1) finds it.
    options.properties = {{"Operating System", "Android"}, {"Manufacturer", "Amazon"}, {"OSVersion", "7.1"},
                          {"GlDevice00.Extensions", "GL_OES_compressed_ETC1_RGB8_texture"}};
    auto host = MakeHost(std::move(options));
    auto& properties = host->properties();
    EXPECT_EQ(properties.Name(0), "Operating System");
    EXPECT_EQ(properties.Value(0), "Android");
    EXPECT_EQ(properties.Get("Manufacturer"), "Amazon");
    EXPECT_EQ(properties.Name(properties.Count() - 1), "OSVersion");
    EXPECT_EQ(properties.Get("GlDevice00.Extensions"), "GL_OES_compressed_ETC1_RGB8_texture");

    properties.Set("ApplicationIconBadgeNumber", "5");
    EXPECT_EQ(properties.Get("ApplicationIconBadgeNumber"), "5");
    // The result tells whether the property was there, so the second removal returns false.
    EXPECT_TRUE(properties.Remove("UUID"));
    EXPECT_FALSE(properties.Has("UUID"));
    EXPECT_FALSE(properties.Remove("UUID"));
}

TEST(Language, FromLocaleNames) {
    // The three locale settings stand in falling precedence: the first that is not empty decides,
    // and the others are not looked at.
    struct Case { const char* all; const char* messages; const char* lang; const char* language; };
    // Encoding and modifier are cut off and '_' becomes '-': "sr_RS.UTF-8@latin" gives "sr-RS".
    // "C" and "POSIX" stand for en-US, and "POSIX" in the first place wins over a later "de_DE"
    // instead of falling through to it.
    const Case cases[] = {
        {"", "", "de_DE.UTF-8", "de-DE"},
        {"", "", "sr_RS.UTF-8@latin", "sr-RS"},
        {"fr_FR", "ru_RU.UTF-8", "de_DE.UTF-8", "fr-FR"},
        {"", "ru_RU.UTF-8", "de_DE.UTF-8", "ru-RU"},
        {"", "", "C", "en-US"},
        {"", "", "C.UTF-8", "en-US"},
        {"POSIX", "", "de_DE", "en-US"},
        {"", "", "", "en-US"},
        {"", "", "pt", "pt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.all) + "|" + c.messages + "|" + c.lang);
        EXPECT_EQ(LanguageFromLocale(c.all, c.messages, c.lang), c.language);
    }
}

TEST_F(HostTest, WindowFromOptions) {
    // The shared host sets no window options, so these are the defaults.
    EXPECT_STREQ(host().window().Name(), "MainWindow");
    EXPECT_EQ(host().window().ClientWidth(), 1024);
    EXPECT_EQ(host().window().ClientHeight(), 768);
    EXPECT_EQ(host().window().DpiX(), 96);

    auto options = MakeOptions(dir.path() / "home");
    options.window_width = 1136;
    options.window_height = 640;
    // The two densities differ so that a mix-up of the axes would show.
    options.dpi_x = 326;
    options.dpi_y = 320;
    auto phone = MakeHost(std::move(options));
    EXPECT_EQ(phone->window().ClientWidth(), 1136);
    EXPECT_EQ(phone->window().ClientHeight(), 640);
    EXPECT_EQ(phone->window().DpiX(), 326);
    EXPECT_EQ(phone->window().DpiY(), 320);
    phone->window().Minimize();
    EXPECT_TRUE(phone->window().IsMinimized());
    phone->window().Restore();
    EXPECT_FALSE(phone->window().IsMinimized());
}

// The file store keeps secrets under <home>/secure/, outside the profile, across runs.
TEST_F(HostTest, FileSecretsOutliveTheHost) {
    auto options = MakeOptions(dir.path() / "home");
    options.secrets = Host::SecretsChoice::File;
    {
        // The options are copied, not moved, because the second host is built from the same ones.
        Host first(options);
        first.secrets().Set("VKLoginToken", "t0ken");
    }
    // The first host was destroyed at the end of its block, so the secret can only come from disk.
    Host second(options);
    EXPECT_EQ(second.secrets().Get("VKLoginToken"), "t0ken");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "home" / "secure"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "home" / "profile" / "secrets"));
}

}  // namespace
}  // namespace vellory::platform
