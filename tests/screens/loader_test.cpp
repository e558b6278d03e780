// tests/screens/loader_test.cpp: the loader's gate, its battle reports, the bonus resume and the
// shipped-pack copy, over a recording world with a fake content delivery.
#include <gtest/gtest.h>

#include <memory>

#include "platform/node.h"
#include "screens/loader.h"
#include "tests/support/log_oracle.h"

namespace vellory::testing {
namespace {

using screens::ContentFailure;
using screens::Loader;
using screens::LoaderServices;

// A stored "slot.init" answer as the connection keeps it: scalar fields as children.
platform::NodePtr SlotInitAnswer(std::initializer_list<std::pair<const char*, const char*>> fields) {
    platform::NodePtr event = platform::Node::Create("event");
    for (const auto& [name, value] : fields) event->AddChild(name)->AddAttribute("value", value);
    return event;
}

struct FakeLoaderWorld {
    std::vector<std::string> calls;
    bool connected = true, all_answered = true, needs_download = true, bonus_downloaded = true;
    std::optional<std::string> last_stored, slot_to_download;
    platform::NodePtr slot_init;
    std::vector<LoaderServices::Alert> alerts;
    // Delivery callbacks kept for the test to fire.
    screens::ProgressHandler progress;
    screens::Handler finish, ready, show_download;
    screens::Handler failed;
    screens::FailureHandler content_failed;
    std::function<bool()> is_current;
    bool with_delivery = true;
    double shown_progress = -1;
    int battle_sounds = 0;

    LoaderServices Services() {
        LoaderServices s;
        auto rec = [this](std::string c) { calls.push_back(std::move(c)); };
        s.IsConnected = [this] { return connected; };
        s.IsAllStoredMessagesLoaded = [this] { return all_answered; };
        s.LastStoredMessageId = [this] { return last_stored; };
        s.StoredResponse = [this](const std::string&) { return slot_init; };
        s.SendMessage = [rec](const std::string& j) { rec("send " + j); };
        s.SendStoredMessage = [rec](const std::string& id, const std::string& j, screens::Handler) { rec("stored " + id + " " + j); };
        s.OpenScreenNow = [rec](const std::string& n) {
            if (n == "broken") throw std::runtime_error("Can't load animation screen broken");
            rec("open " + n);
        };
        s.RequestScreen = [rec](const std::string& n) { rec("request " + n); };
        s.SetSlotScreen = [rec](const std::string& n, bool skip) { rec("slot screen " + n + (skip ? " skip" : "")); };
        s.UnmountLobby = [rec] { rec("unmount lobby"); };
        s.NeedsDownloadSlots = [this] { return needs_download; };
        s.SetProfileProperty = [rec](const std::string& n, const std::string& v) { rec("profile " + n + "=" + v); };
        s.TakeSlotToDownload = [this] {
            auto slot = slot_to_download;
            slot_to_download.reset();
            return slot;
        };
        s.Localized = [](const std::string& k) { return k; };
        s.ClearStoredMessages = [rec] { rec("clear stored"); };
        s.ShowAlert = [this](const LoaderServices::Alert& a) { alerts.push_back(a); };
        s.display.UpdateProgress = [this](double p, double) { shown_progress = p; };
        s.display.ShowDownloadDisplay = [rec] { rec("download display"); };
        s.display.PlayBattleSounds = [this] { ++battle_sounds; };
        if (with_delivery) {
            s.delivery.PrepareContent = [this, rec](const std::string& next, screens::ContentSteps steps) {
                rec("prepare " + next);
                is_current = std::move(steps.is_current);
                show_download = std::move(steps.show_download);
                progress = std::move(steps.progress);
                ready = std::move(steps.ready);
                content_failed = std::move(steps.failed);
            };
            s.delivery.IsBonusDownloaded = [this](const std::string&) { return bonus_downloaded; };
            s.delivery.DownloadBonus = [this, rec](const std::string& path, screens::ProgressHandler p, screens::Handler fin,
                                                   screens::Handler fail) {
                rec("download bonus " + path);
                progress = std::move(p);
                finish = std::move(fin);
                failed = std::move(fail);
            };
            s.delivery.DownloadSlotResource = [this, rec](const std::string& path, bool is_bonus, screens::ProgressHandler p,
                                                          screens::Handler fin, screens::Handler fail) {
                rec("copy " + path + (is_bonus ? " bonus" : " slot"));
                progress = std::move(p);
                finish = std::move(fin);
                failed = std::move(fail);
            };
            s.delivery.CancelLobbyDownload = [rec] { rec("cancel lobby download"); };
        }
        return s;
    }
};

class LoaderTest : public ::testing::Test {
protected:
    std::unique_ptr<Loader> Make(bool battle = false, double opponent = 0) {
        return std::make_unique<Loader>(world.Services(), battle, opponent);
    }
    LogOracle log;
    FakeLoaderWorld world;
};

// The gate's checks in order: "main_menu" needs no connection; any other screen waits for the
// connection and every stored answer, and opens on OnAllStoredMessagesReceived.
TEST_F(LoaderTest, GateWaitsForConnectionAndAnswers) {
    world.connected = false;
    auto menu = Make();
    menu->OnResourcesLoaded("main_menu");
    EXPECT_EQ(world.calls, (std::vector<std::string>{"unmount lobby", "open main_menu"}));

    world.calls.clear();
    world.connected = true;
    world.all_answered = false;
    auto slot = Make();
    slot->OnResourcesLoaded("slot_1");
    EXPECT_TRUE(world.calls.empty());
    world.all_answered = true;
    slot->OnAllStoredMessagesReceived();
    EXPECT_EQ(world.calls, (std::vector<std::string>{"open slot_1"}));
}

// The lobby waits for its content; progress reaches the display; a failed switch is logged and
// the loader stays.
TEST_F(LoaderTest, LobbyOpensOnceContentIsReady) {
    auto loader = Make();
    loader->OnResourcesLoaded("lobby");
    EXPECT_EQ(world.calls, (std::vector<std::string>{"prepare lobby"}));
    world.show_download();
    world.progress(0.4);
    EXPECT_DOUBLE_EQ(world.shown_progress, 0.4);
    world.ready();
    EXPECT_EQ(world.calls.back(), "open lobby");

    // A loader that is its own target asks for the lobby once the content is in.
    world.calls.clear();
    auto own = Make();
    own->OnResourcesLoaded("loader");
    world.ready();
    EXPECT_EQ(world.calls, (std::vector<std::string>{"prepare loader", "request lobby"}));

    log.Expect("Can't load animation screen broken");
    auto broken = Make();
    broken->OnResourcesLoaded("broken");
    EXPECT_FALSE(broken->screen_lost());
}

// Callbacks of a loader that is gone do nothing: progress, the content's end and its failure.
TEST_F(LoaderTest, CallbacksOfALostLoaderDoNothing) {
    log.Expect("Content delivery failed after its loader was left");
    auto loader = Make();
    loader->OnResourcesLoaded("lobby");
    EXPECT_TRUE(world.is_current());
    loader->OnLostScreen();
    EXPECT_FALSE(world.is_current());
    EXPECT_EQ(world.calls.back(), "cancel lobby download");
    world.calls.clear();
    world.progress(0.5);
    world.ready();
    world.content_failed(ContentFailure::Connection);
    loader.reset();
    world.progress(0.7);
    world.ready();
    EXPECT_FALSE(world.is_current());
    EXPECT_TRUE(world.calls.empty());
    EXPECT_TRUE(world.alerts.empty());
    EXPECT_EQ(world.shown_progress, -1);
}

// A failed settings fetch shows the connection alert whose OK empties the stored list and goes to
// the login screen; a failed pack download shows the download alert whose OK opens the lobby.
TEST_F(LoaderTest, ContentFailuresShowTheirAlerts) {
    auto loader = Make();
    loader->OnResourcesLoaded("lobby");
    world.content_failed(ContentFailure::Connection);
    ASSERT_EQ(world.alerts.size(), 1u);
    EXPECT_TRUE(world.alerts[0].error_type);
    EXPECT_EQ(world.alerts[0].lines, (std::vector<std::string>{"CONNECTION_ERROR"}));
    world.alerts[0].on_ok();
    EXPECT_EQ(world.calls, (std::vector<std::string>{"prepare lobby", "clear stored", "request main_menu"}));

    world.content_failed(ContentFailure::Download);
    ASSERT_EQ(world.alerts.size(), 2u);
    EXPECT_EQ(world.alerts[1].lines.size(), 5u);
    EXPECT_EQ(world.alerts[1].lines[0], "DOWNLOADING_ERROR_LINE1");
    world.alerts[1].on_ok();
    EXPECT_EQ(world.calls.back(), "request lobby");
}

// Battle reports: 13 at 0.15, 27 at 0.3, 90 at 1; 0 changes nothing. The gate sends 100 on every
// run past the answers and waits for the opponent, who is ready above 1 - EPS.
TEST_F(LoaderTest, BattleReportsAndWaitsForOpponent) {
    auto loader = Make(true, 0.5);
    EXPECT_EQ(world.battle_sounds, 1);
    for (double p : {0.0, 0.05, 0.15, 0.2, 0.3, 1.0}) loader->SetProgress(p);
    EXPECT_EQ(world.calls, (std::vector<std::string>{R"(send {"event":"battle.loading","progress":13})",
                                                     R"(send {"event":"battle.loading","progress":27})",
                                                     R"(send {"event":"battle.loading","progress":90})"}));
    world.calls.clear();
    loader->OnResourcesLoaded("slot_1");
    EXPECT_EQ(world.calls, (std::vector<std::string>{R"(send {"event":"battle.loading","progress":100})"}));
    loader->SetOpponentLoadingProgress(0.9999);
    EXPECT_EQ(world.calls.size(), 1u);
    loader->SetOpponentLoadingProgress(0.99995);
    EXPECT_EQ(world.calls, (std::vector<std::string>{R"(send {"event":"battle.loading","progress":100})",
                                                     R"(send {"event":"battle.loading","progress":100})",
                                                     "open slot_1"}));
}

// An opponent already done counts at creation; an opponent who left blocks the gate for good and
// the alert's close goes to the lobby; the normal loader ignores the interrupt.
TEST_F(LoaderTest, BattleOpponentReadyAtOnceOrLeaving) {
    auto ready = Make(true, 1);
    ready->OnResourcesLoaded("slot_1");
    EXPECT_EQ(world.calls.back(), "open slot_1");

    world.calls.clear();
    auto left = Make(true, 0);
    left->OnBattleInterrupt();
    left->SetOpponentLoadingProgress(1);
    left->OnResourcesLoaded("slot_1");
    EXPECT_EQ(world.calls.back(), R"(send {"event":"battle.loading","progress":100})");
    ASSERT_EQ(world.alerts.size(), 1u);
    world.alerts[0].on_cancel();
    EXPECT_EQ(world.calls.back(), "request lobby");

    auto normal = Make();
    normal->OnBattleInterrupt();
    EXPECT_EQ(world.alerts.size(), 1u);
}

// A slot entry whose stored answer reports a bonus resumes the bonus game: of the slot, or of a
// target that is a bonus screen already; a missing bonus pack is downloaded first.
TEST_F(LoaderTest, BonusResume) {
    world.last_stored = "slot.init";
    world.slot_init = SlotInitAnswer({{"bonus", "true"}, {"slotId", "4"}});
    struct Case {
        const char* target;
        const char* screen;
    };
    for (const Case& c : {Case{"gold", "gold_bonus"}, Case{"gold_bonus", "gold_bonus"}}) {
        SCOPED_TRACE(c.target);
        world.calls.clear();
        auto loader = Make();
        loader->OnResourcesLoaded(c.target);
        EXPECT_EQ(world.calls, (std::vector<std::string>{R"(stored bonus.init {"event":"bonus.init","slotId":4})",
                                                         "profile DontShowBonusTutorial=1",
                                                         std::string("slot screen ") + c.screen}));
    }
    world.calls.clear();
    world.bonus_downloaded = false;
    auto loader = Make();
    loader->OnResourcesLoaded("gold");
    EXPECT_EQ(world.calls, (std::vector<std::string>{"download display", "download bonus gold"}));
    world.progress(0.5);
    EXPECT_DOUBLE_EQ(world.shown_progress, 0.5);
    world.bonus_downloaded = true;
    world.finish();
    EXPECT_EQ(world.calls.back(), "slot screen gold_bonus");
}

// A failed bonus download shows the download alert, whose OK opens the lobby.
TEST_F(LoaderTest, FailedBonusDownloadOffersTheLobby) {
    world.last_stored = "slot.init";
    world.slot_init = SlotInitAnswer({{"bonus", "true"}, {"slotId", "4"}});
    world.bonus_downloaded = false;
    auto loader = Make();
    loader->OnResourcesLoaded("gold");
    world.failed();
    ASSERT_EQ(world.alerts.size(), 1u);
    world.alerts[0].on_ok();
    EXPECT_EQ(world.calls.back(), "request lobby");
}

// Stored answers that are odd: no "bonus" opens the slot; a bonus without "slotId" or a bonus on
// the battle loader opens the lobby.
TEST_F(LoaderTest, OddStoredAnswers) {
    log.Expect("can't be read");
    log.Expect("battle loader");
    world.last_stored = "slot.init";
    struct Case {
        platform::NodePtr answer;
        bool battle;
        const char* opened;
    };
    const Case cases[] = {
        {SlotInitAnswer({{"slotId", "4"}}), false, "open gold"},
        {SlotInitAnswer({{"bonus", "true"}}), false, "open lobby"},
        {SlotInitAnswer({{"bonus", "true"}, {"slotId", "x"}}), false, "open lobby"},
        {SlotInitAnswer({{"bonus", "true"}, {"slotId", "4"}}), true, "open lobby"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        world.calls.clear();
        world.slot_init = c.answer;
        auto loader = Make(c.battle, 1);
        loader->OnResourcesLoaded("gold");
        EXPECT_EQ(world.calls.back(), c.opened);
    }
}

// A shipped pack named by SLOT_TO_DOWNLOAD is copied at creation; its end enters the screen, its
// failure offers the lobby.
TEST_F(LoaderTest, ShippedPackCopy) {
    world.slot_to_download = "gold_bonus";
    auto loader = Make();
    EXPECT_EQ(world.calls, (std::vector<std::string>{"download display", "copy gold bonus"}));
    EXPECT_FALSE(world.slot_to_download);
    world.finish();
    EXPECT_EQ(world.calls.back(), "slot screen gold_bonus");
    world.failed();
    ASSERT_EQ(world.alerts.size(), 1u);
}

}  // namespace
}  // namespace vellory::testing
