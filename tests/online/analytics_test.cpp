// tests/online/analytics_test.cpp: analytics events, the service decision at start, the Lua globals.
#include "online/analytics.h"

#include <gtest/gtest.h>

#include "online/social_manager.h"
#include "platform/log.h"
#include "script/binder.h"
#include "tests/support/core_world.h"

namespace vellory::online {
namespace {

using script::Value;

// A service that says it is supported and records what reaches it.
struct RecordingService : AnalyticsService {
    bool IsSupported() const override { return true; }
    void StartSession(const std::string& key) override { sessions.push_back(key); }
    // Flattens an event into one line, "name k=v k=v", with the parameters in the order they
    // arrive, so comparing the line also checks that order.
    void LogEvent(const std::string& event, const FlurryParams& params) override {
        std::string line = event;
        for (const auto& [k, v] : params) line += " " + k + "=" + v;
        events.push_back(line);
    }
    std::vector<std::string> sessions, events;
};

class AnalyticsTest : public testing::CoreWorld {
protected:
    void SetUp() override {
        Build(HostOptions());
        online = std::make_unique<Online>(*app);
    }
    // The debug switch is not a member of the fixture, so it is put back here even when a test
    // ends early with it on.
    void TearDown() override { platform::SetDebugLogging(false); }

    // Analytics over a recording service, in environment `port` on system `os`.
    void Make(std::string port, std::string os) {
        // The raw pointer is taken before the move because the Analytics owns the service from
        // then on. `recorded` is good only while that Analytics lives, and a second call to Make
        // points it at a new, empty recorder.
        auto service = std::make_unique<RecordingService>();
        recorded = service.get();
        Analytics::Settings settings;
        settings.ios_key = "IOSKEY00000000000000";
        settings.android_key = "ANDROIDKEY0000000000";
        // Both lambdas hold copies, since `port` and `os` end with this call while the settings
        // are still asked later.
        settings.vorn_port = [port] { return port; };
        settings.os_type = [os] { return os; };
        analytics = std::make_unique<Analytics>(*online, std::move(service), settings);
    }

    // Members are destroyed in reverse order, so the analytics and the social manager go before
    // the Online they were built on.
    std::unique_ptr<Online> online;
    std::unique_ptr<SocialManager> social;
    std::unique_ptr<Analytics> analytics;
    RecordingService* recorded = nullptr;
};

TEST_F(AnalyticsTest, NetworkInformationPrefixesTheNameAndAddsTheNetwork) {
    Make("Live", "iOS");
    analytics->InitFlurry();
    EXPECT_EQ(recorded->sessions, std::vector<std::string>{"IOSKEY00000000000000"});

    // With no engine to name, the prefix falls back to "auth_" and the network is added with an
    // empty value.
    analytics->LogFlurryEvent("SlotSpin", {}, true);   // no social manager yet
    social = std::make_unique<SocialManager>(*online);
    social->SetEngine("guest");
    analytics->LogFlurryEvent("SlotSpin", {}, true);
    FlurryParams params{{"Reason", "Server error 109"}};
    analytics->LogFlurryEvent("ReconnectPopupShown", params, true);
    // With the last argument false the name gets no prefix and nothing is added; the NetworkName
    // recorded for this event is the caller's own.
    analytics->LogFlurryEvent("LogIn", {{"NetworkName", "GUEST"}}, false);

    EXPECT_EQ(recorded->events, (std::vector<std::string>{
                                    "auth_SlotSpin NetworkName=",
                                    "guest_SlotSpin NetworkName=GUEST",
                                    "guest_ReconnectPopupShown Reason=Server error 109 NetworkName=GUEST",
                                    "LogIn NetworkName=GUEST",
                                }));
    // The network was appended to the caller's own list, not just to what the service received.
    EXPECT_EQ(params.back(), (std::pair<std::string, std::string>{"NetworkName", "GUEST"}));
}

TEST_F(AnalyticsTest, OutsideLiveNothingIsSentButDebugStillShowsEachEvent) {
    for (const char* port : {"QA", "Dev"}) {
        SCOPED_TRACE(port);
        // Without the clear, lines logged in the "QA" pass would satisfy the checks of the "Dev"
        // pass.
        log.Clear();
        Make(port, "iOS");
        analytics->InitFlurry();
        EXPECT_TRUE(log.Contains("Flurry analytics disabled, not live connection"));
        platform::SetDebugLogging(true);
        analytics->LogFlurryEvent("AutoReconnect", {{"A", "1"}, {"B", "x"}}, true);
        platform::SetDebugLogging(false);
        EXPECT_TRUE(log.Contains("LogFlurryEvent ***auth_AutoReconnect*** with params *** / A = 1 / B = x / NetworkName = ***"));
        EXPECT_TRUE(recorded->events.empty());
        EXPECT_TRUE(recorded->sessions.empty());
        // The recording service itself reports support, so the false comes from the port.
        EXPECT_EQ(analytics->is_supported(), std::optional<bool>(false));
    }
}

TEST_F(AnalyticsTest, ASupportedSystemWithoutAKeyWarnsOnceAndStillSends) {
    // "Linux" matches neither of the two keys in the settings.
    Make("Live", "Linux");
    log.Expect("WARNING: Flurry analytics supported on this platform, but no Application Key specified");
    analytics->LogFlurryEvent("Early");   // before InitFlurry: built, not sent
    analytics->InitFlurry();
    analytics->LogFlurryEvent("Late");
    EXPECT_TRUE(recorded->sessions.empty());
    EXPECT_EQ(recorded->events, std::vector<std::string>{"Late"});
}

TEST_F(AnalyticsTest, TheNullServiceSendsNothingQuietly) {
    analytics = std::make_unique<Analytics>(*online);
    analytics->InitFlurry();
    analytics->LogFlurryEvent("SlotSpin", {}, true);
    EXPECT_EQ(analytics->is_supported(), std::optional<bool>(false));
    // Even the "disabled" line of a port other than Live must not appear here.
    EXPECT_TRUE(log.Lines().empty()) << log.Joined();
}

TEST_F(AnalyticsTest, LuaGlobalsConvertValuesAndFillTheCallersTable) {
    Make("Live", "Android");
    social = std::make_unique<SocialManager>(*online);
    social->SetEngine("guest");
    script::Binder bind(engine);
    // The globals are given only the Online, and through it they reach the analytics built by
    // Make.
    BindAnalytics(bind, *online);
    script::Values r = engine.RunString(R"(
        InitFlurry()
        local params = { PackageIndex = 3, Rate = 0.5 }
        LogFlurryEvent("BankBuySucceededcoins", params, true)
        LogFlurryEvent("Plain")
        return params.NetworkName
    )", "=test");
    EXPECT_EQ(r.at(0), Value("GUEST"));
    EXPECT_EQ(recorded->sessions, std::vector<std::string>{"ANDROIDKEY0000000000"});
    ASSERT_EQ(recorded->events.size(), 2u);
    // Lua's table order is its own: compare the parts.
    const std::string& bank = recorded->events[0];
    // A search limited to position 0 is a prefix test; the trailing space makes sure the event
    // name ends there.
    EXPECT_EQ(bank.rfind("guest_BankBuySucceededcoins ", 0), 0u) << bank;
    EXPECT_NE(bank.find("PackageIndex=3"), std::string::npos) << bank;
    EXPECT_NE(bank.find("Rate=0.5"), std::string::npos) << bank;
    EXPECT_NE(bank.find("NetworkName=GUEST"), std::string::npos) << bank;
    EXPECT_EQ(recorded->events[1], "Plain");
}

}  // namespace
}  // namespace vellory::online
