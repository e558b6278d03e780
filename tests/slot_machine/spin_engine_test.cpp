// The reel spin engine at exact times of a manual clock. Frames are 1/32 s and every timing a
// binary fraction, so the expected times and offsets below are exact.
#include "slot_machine/spin_engine.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "slot_machine/reel_strip.h"
#include "tests/support/expect_error.h"

namespace vellory {
namespace {

constexpr double kFrame = 1.0 / 32;

struct Event {
    std::string what;
    int reel;
    double time;
    bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Event& e) { return os << e.what << " " << e.reel << " @" << e.time; }

SymbolLookPtr Look(const std::string& name) {
    auto look = std::make_shared<SymbolLook>();
    look->material = name;
    look->blured_material = name + "_blur";
    return look;
}

// Five reels of ten symbols "s0".."s9", one unit apart, reel i at x = i.
class SpinEngineTest : public ::testing::Test {
protected:
    void Build(std::initializer_list<std::pair<const char*, const char*>> attributes = {}) {
        desc.SetAttribute("SpinStartDelay", "125");
        desc.SetAttribute("SpinSpeed", "8");
        desc.SetAttribute("SpinStopDelay", "250");
        desc.SetAttribute("SpinDelay", "1000");
        desc.SetAttribute("BlurShowTime", "0.25");
        desc.SetAttribute("StopSound", "reel_stop");
        desc.SetAttribute("SpinStartAnim", "instantly");
        desc.SetAttribute("SpinStopAnim", "instantly");
        for (const auto& [name, value] : attributes) desc.SetAttribute(name, value);
        std::vector<SymbolLookPtr> strip;
        for (int s = 0; s < 10; ++s) strip.push_back(Look("s" + std::to_string(s)));
        std::vector<ReelPtr> reels;
        for (int i = 0; i < 5; ++i) {
            auto reel = std::make_shared<Reel>();
            reel->start_position = {static_cast<double>(i), 0, 0};
            BuildReelStrip(*reel, strip, 1);
            reel->node->AttachTo(screen);
            reels.push_back(reel);
        }
        events = std::make_shared<SpinEngineEvents>();
        events->OnReelStopInitiated = [this](int r) { log.push_back({"initiated", r, timer->GetTime()}); };
        events->OnReelSpinStopped = [this](int r) { log.push_back({"stopped", r, timer->GetTime()}); };
        SpinEngineEnvironment env{timer, screen, [this](const std::string& s) { sounds.push_back("play " + s); },
                                  [this](const std::string& s) { sounds.push_back("start " + s); },
                                  [this](const std::string& s) { sounds.push_back("stop " + s); }};
        engine = SpinEngine::Create(env, [this] { log.push_back({"finished", 0, timer->GetTime()}); }, events);
        engine->Setup(reels, 1, desc, 3);
        for (int r = 1; r <= 5; ++r) engine->ScrollReel(r, 0);
    }
    // Frames until the clock reads `time`.
    void RunTo(double time) {
        while (timer->GetTime() < time) {
            source.Advance(kFrame);
            timer->Update();
            engine->Update();
        }
    }
    double OffsetOf(int r) const { return engine->Offset(*engine->reels()[r - 1]); }
    std::vector<double> LandTimes() const {
        std::vector<double> times;
        for (const auto& e : log)
            if (e.what == "stopped") times.push_back(e.time);
        return times;
    }

    platform::ManualClockSource source;
    TimerPtr timer = Timer::Create(source, false, true);
    platform::SceneNodePtr screen = platform::SceneNode::Create();
    platform::Node desc{"GameScript"};
    std::shared_ptr<SpinEngineEvents> events;
    SpinEnginePtr engine;
    std::vector<Event> log;
    std::vector<std::string> sounds;
};

TEST_F(SpinEngineTest, TimingSetsFollowTheDescriptionAndTheirDefaults) {
    Build({{"SpinStartDelay", "100"}, {"SpinSpeed", "20"}, {"SpinStopDelay", "300"}, {"SpinStartAnim", "default"}});
    const auto& n = engine->normal();
    const auto& f = engine->fast();
    EXPECT_DOUBLE_EQ(n.spinup_time, 0.9);         // 4 start delays + 0.5 s spin-up
    EXPECT_DOUBLE_EQ(n.spin_min_duration, 1.9);   // + the spin delay
    EXPECT_DOUBLE_EQ(n.spin_speed, -20);
    EXPECT_DOUBLE_EQ(n.reel_spinup_distance, -5);   // speed x 0.25 s
    EXPECT_DOUBLE_EQ(f.spin_start_delay, 0.05);
    EXPECT_DOUBLE_EQ(f.spin_speed, -40);
    EXPECT_DOUBLE_EQ(f.spin_stop_delay, 0.15);
    EXPECT_DOUBLE_EQ(f.spin_delay, 0.25);

    Build();   // "instantly": no spin-up, the last reel is at full speed after four start delays
    EXPECT_DOUBLE_EQ(engine->normal().spinup_time, 0.5);
    EXPECT_DOUBLE_EQ(engine->normal().reel_spinup_distance, 0);
}

TEST_F(SpinEngineTest, BadDescriptionsAreNamed) {
    Build();
    const struct {
        const char* attribute;
        const char* value;   // none removes it
        const char* message;
    } cases[] = {
        {"SpinStartAnim", "bouncy", "Unsupported start animation type bouncy"},
        {"SpinStopAnim", "wobble", "Unsupported stop animation type wobble"},
        {"SpinSpeed", "fast", "Slot description: attribute 'SpinSpeed' is not a number: 'fast'"},
        {"StopSound", nullptr, "Slot description: attribute 'StopSound' not found"},
    };
    for (const auto& c : cases) {
        platform::Node bad = desc;
        if (c.value) bad.SetAttribute(c.attribute, c.value);
        else bad.RemoveAttribute(c.attribute);
        testing::ExpectErrorMessage([&] { engine->Setup(engine->reels(), 1, bad, 3); }, c.message);
    }
}

// Positions for the spin-up, full speed and an upward reel, at exact times: offsets wrap into
// 0..10 with a floored modulo.
TEST_F(SpinEngineTest, PositionsAtExactTimes) {
    Build({{"SpinStartAnim", "default"}});   // acceleration -16 rows/s2 over 0.5 s, distance -2
    engine->SetSpinningDirections({true, false, true, true, true});
    ASSERT_TRUE(engine->StartSpin("spin_loop", false));
    struct Case {
        double time;
        int reel;
        double offset;
    };
    const Case cases[] = {
        {0.25, 1, 9.5},     // accelerating: -16 x 0.25^2 / 2 = -0.5
        {0.25, 2, 0.125},   // upward, own time 0.125: +0.125
        {0.25, 3, 0},       // own time 0: not moved yet
        {0.25, 5, 0},       // own time below 0
        {1.0, 1, 4},        // full speed: -2 - 0.5 x 8 = -6
        {1.0, 2, 5},        // upward: 2 + 0.375 x 8 = 5
        {1.5, 5, 4},        // last reel, own time 1: -2 - 0.5 x 8 = -6
    };
    for (const Case& c : cases) {
        RunTo(c.time);
        EXPECT_DOUBLE_EQ(OffsetOf(c.reel), c.offset) << "reel " << c.reel << " at " << c.time;
    }
    EXPECT_EQ(sounds, std::vector<std::string>{"start spin_loop"});
}

// "instantly" start, speed 8 rows/s, stop gap 0.25 s: the first stop begins in the first frame
// past the minimum duration (1.5 s), every later one a gap after the one before. A stop strip
// starts from where the reel stood in the frame before (on a row here, f = 0), so its run is
// 3 rows long and each reel lands 0.375 s after its stop began.
TEST_F(SpinEngineTest, StaggeredStopsAtExactTimes) {
    Build();
    ASSERT_TRUE(engine->StartSpin("spin_loop", false));
    RunTo(0.5);
    engine->StopSpin({3, 4, 5, 6, 7});
    RunTo(4);
    const std::vector<Event> expected = {
        {"initiated", 1, 1.53125}, {"initiated", 2, 1.53125}, {"initiated", 3, 1.78125},
        {"stopped", 1, 1.90625},   {"initiated", 4, 2.03125}, {"stopped", 2, 2.15625},
        {"initiated", 5, 2.28125}, {"stopped", 3, 2.40625},   {"stopped", 4, 2.65625},
        {"stopped", 5, 2.90625},   {"finished", 0, 2.90625},
    };
    EXPECT_EQ(log, expected);
    for (int r = 1; r <= 5; ++r) {
        const Reel& reel = *engine->reels()[r - 1];
        EXPECT_DOUBLE_EQ(OffsetOf(r), r + 1) << "reel " << r << " rests on its stop position";
        EXPECT_EQ(reel.node->Parent(), screen);
        EXPECT_FALSE(reel.stop_node->IsAttached());
        EXPECT_TRUE(reel.stop_items.empty());
        // Three sharp rows from the stop position, the fourth hidden.
        for (int k = r + 2; k <= r + 4; ++k) EXPECT_EQ(reel.items[k - 1].sprite->Alpha(), 1);
        EXPECT_EQ(reel.items[r + 4].sprite->Alpha(), 0);
    }
    EXPECT_EQ(sounds, (std::vector<std::string>{"start spin_loop", "play reel_stop", "play reel_stop",
                                                "play reel_stop", "play reel_stop", "play reel_stop",
                                                "stop spin_loop"}));
    EXPECT_FALSE(engine->IsSpinning());
}

TEST_F(SpinEngineTest, StopRequestedLateBeginsInTheNextFrame) {
    Build();
    engine->StopSpin({2, 2, 2, 2, 2});   // while idle: waits, and the next start clears it
    ASSERT_TRUE(engine->StartSpin(std::nullopt, false));
    RunTo(3);
    EXPECT_TRUE(log.empty());
    engine->StopSpin({2, 2, 2, 2, 2});
    RunTo(3 + kFrame);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), (Event{"initiated", 1, 3 + kFrame}));
    EXPECT_TRUE(sounds.empty()) << "a spin without a sound name plays none";
}

// Reels 1 and 5 held: they keep their symbols and get no callbacks; reel 2 stops first and
// starts one start delay after the spin; reel 4 is the last.
TEST_F(SpinEngineTest, HeldReelsKeepTheirPlaceInTheStagger) {
    Build();
    engine->ScrollReel(1, 4);
    engine->SetSpinningDirections({std::nullopt, true, true, true, std::nullopt});
    ASSERT_TRUE(engine->StartSpin(std::nullopt, false));
    RunTo(0.125);
    EXPECT_DOUBLE_EQ(OffsetOf(2), 0) << "own time 0";
    RunTo(0.25);
    EXPECT_DOUBLE_EQ(OffsetOf(2), 9);
    engine->StopSpin({3, 3, 3, 3, 3});
    RunTo(4);
    std::vector<int> initiated, stopped;
    for (const auto& e : log) {
        if (e.what == "initiated") initiated.push_back(e.reel);
        if (e.what == "stopped") stopped.push_back(e.reel);
    }
    EXPECT_EQ(initiated, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(stopped, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(log.back().what, "finished");
    EXPECT_DOUBLE_EQ(OffsetOf(1), 4);
    EXPECT_DOUBLE_EQ(OffsetOf(5), 0);
}

TEST_F(SpinEngineTest, ASpinWithEveryReelHeldIsRefused) {
    Build();
    engine->SetSpinningDirections({std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_FALSE(engine->StartSpin("spin_loop", false));
    EXPECT_FALSE(engine->IsSpinning());
    EXPECT_TRUE(sounds.empty());
}

TEST_F(SpinEngineTest, StartDuringASpinChangesNothing) {
    Build();
    ASSERT_TRUE(engine->StartSpin("spin_loop", false));
    RunTo(0.25);
    const double before = OffsetOf(1);
    EXPECT_FALSE(engine->StartSpin("other", true));
    RunTo(0.5);
    EXPECT_DOUBLE_EQ(OffsetOf(1), FlooredMod(before - 2, 10)) << "normal speed, stagger kept";
    EXPECT_EQ(sounds, std::vector<std::string>{"start spin_loop"});
}

// With stop gaps shorter than one row's travel a later reel can land first; the spin ends only
// once every reel has landed, and the landings are reported as they happen.
TEST_F(SpinEngineTest, ShortStopGapsFinishOnlyWhenEveryReelHasLanded) {
    Build({{"SpinStopDelay", "0"}});
    engine->ScrollReel(4, 0.5);   // reel 4 stops with a longer run than reel 5
    ASSERT_TRUE(engine->StartSpin(std::nullopt, false));
    engine->StopSpin({1, 1, 1, 1, 1});
    RunTo(4);
    std::vector<int> stopped;
    for (const auto& e : log)
        if (e.what == "stopped") stopped.push_back(e.reel);
    ASSERT_EQ(stopped.size(), 5u);
    EXPECT_NE(stopped.back(), 5) << "the case needs reel 5 to land before another reel";
    EXPECT_EQ(log.back().what, "finished");
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const Event& e) { return e.what == "finished"; }), 1);
    for (const auto& reel : engine->reels()) EXPECT_FALSE(reel->spinning);
}


TEST_F(SpinEngineTest, BlurCrossFadesOverBlurShowTime) {
    Build();
    ASSERT_TRUE(engine->StartSpin(std::nullopt, false));
    RunTo(0.0625);   // reel 1 own time 0.0625 of 0.25: sharp 0.75
    const Reel& reel = *engine->reels()[0];
    const int top = static_cast<int>(OffsetOf(1)) + 1;   // 9.5 -> item 10 on top
    for (int k = top; k <= 13 && k < top + 4; ++k) {
        EXPECT_DOUBLE_EQ(reel.items[k - 1].sprite->Alpha(), 0.75) << k;
        EXPECT_DOUBLE_EQ(reel.items[k - 1].blured_sprite->Alpha(), 0.25) << k;
    }
    EXPECT_EQ(engine->reels()[1]->items[0].sprite->Alpha(), 1) << "reel 2 has not started";
    RunTo(0.5);
    EXPECT_EQ(reel.items[5].sprite->Alpha(), 0);
    EXPECT_EQ(reel.items[5].blured_sprite->Alpha(), 1);
}

// Stop position 1 on a downward reel: the row above the target comes from the item list's last
// item (the strip's third symbol again), not from the strip's last symbol.
TEST_F(SpinEngineTest, RowAboveStopPositionOneShowsTheListsLastItem) {
    Build();
    ASSERT_TRUE(engine->StartSpin(std::nullopt, false));
    engine->StopSpin({1, 1, 1, 1, 1});
    RunTo(1.53125);
    const Reel& reel = *engine->reels()[0];
    ASSERT_EQ(reel.stop_items.size(), 8u);
    EXPECT_EQ(reel.stop_items[0].sprite->Material(), "s2");
    EXPECT_EQ(reel.stop_items[1].sprite->Material(), "s0") << "the target";
    EXPECT_EQ(reel.stop_items[1].blured_sprite->Material(), "s0_blur");
    EXPECT_EQ(reel.stop_items[0].sprite->Alpha(), 0) << "the stop strip starts blurred";
    EXPECT_TRUE(reel.stop_node->IsAttached());
    EXPECT_FALSE(reel.node->IsAttached());
}

// Keys (0, 0), (0.125, 0.5), (0.25, 0): the strip is held back half a row at the peak and lands
// when the spline time reaches 0.25.
TEST_F(SpinEngineTest, SplineBounceAfterTheRun) {
    auto spline = desc.AddChild("StopSpline");
    for (auto [time, value] : {std::pair{"0", "0"}, {"0.125", "0.5"}, {"0.25", "0"}}) {
        auto key = spline->AddChild("Key");
        key->SetAttribute("Time", time);
        key->SetAttribute("Value", value);
    }
    Build({{"SpinStopAnim", "spline"}});
    ASSERT_TRUE(engine->StartSpin(std::nullopt, false));
    engine->StopSpin({5, 5, 5, 5, 5});
    RunTo(1.90625);   // reel 1's run (0.375 s from 1.53125) ends: landing sound, bounce begins
    EXPECT_EQ(sounds, std::vector<std::string>{"play reel_stop"});
    const Reel& reel = *engine->reels()[0];
    RunTo(1.96875);   // spline 0.25: a quarter row above rest
    EXPECT_DOUBLE_EQ(reel.stop_node->Position().y, 0.25);
    EXPECT_EQ(reel.stop_items[1].sprite->Alpha(), 1) << "sharp during the bounce";
    RunTo(3);
    EXPECT_EQ(LandTimes().front(), 2.15625);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "play reel_stop"), 5) << "one landing sound per reel";
}

// Turbo halves a running stop's duration at once and doubles the free-running reels' speed;
// the turbo sound replaces the spin sound.
TEST_F(SpinEngineTest, TurboSwitchMidSpin) {
    Build({{"TurboSound", "turbo_loop"}});
    ASSERT_TRUE(engine->StartSpin("spin_loop", false));
    engine->StopSpin({5, 5, 5, 5, 5});
    RunTo(1.78125);   // reel 1 is 0.25 s into its 0.375 s run
    engine->ActivateBonusTurboMode();
    engine->ActivateBonusTurboMode();   // once on, it stays as it is
    RunTo(1.8125);
    EXPECT_EQ(LandTimes(), std::vector<double>{1.8125}) << "0.25 s is past the halved run";
    EXPECT_DOUBLE_EQ(OffsetOf(3), 5) << "own time 1.5625 at 16 rows/s";
    EXPECT_EQ(sounds, (std::vector<std::string>{"start spin_loop", "stop spin_loop", "start turbo_loop",
                                                "play reel_stop"}));
    RunTo(4);
    EXPECT_EQ(sounds.back(), "stop turbo_loop");
    EXPECT_FALSE(engine->IsTurboModeActivated() && engine->IsSpinning());
    ASSERT_TRUE(engine->StartSpin(std::nullopt, false));
    EXPECT_FALSE(engine->IsTurboModeActivated()) << "the next spin starts without turbo";
    EXPECT_DOUBLE_EQ(engine->current().spin_speed, -8);
}

// A 2 s gap asked for when reel 3 is announced parts the stops of reels 3 and 4; the gap between
// reels 2 and 3 keeps the value it had when reel 3 was scheduled.
TEST_F(SpinEngineTest, BonusTurboStopGapStartsAfterTheAnnouncedReel) {
    Build();
    events->OnReelStopInitiated = [this](int r) {
        if (r == 3) engine->PrepareForBonusTurboMode();
    };
    ASSERT_TRUE(engine->StartSpin(std::nullopt, false));
    engine->StopSpin({5, 5, 5, 5, 5});
    RunTo(8);
    EXPECT_EQ(LandTimes(), (std::vector<double>{1.90625, 2.15625, 2.40625, 4.40625, 6.40625}));
}

}  // namespace
}  // namespace vellory
