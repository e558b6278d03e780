// tests/screens/downloads_manager_test.cpp: the downloads manager against the stand-in resource
// server, on the manual clock: queue order, progress and its throttle, cancels, flags, text loads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/settings/constants.h"
#include "platform/error.h"
#include "screens/downloads_manager.h"
#include "tests/support/expect_error.h"
#include "tests/support/resource_world.h"

namespace vellory::screens {
namespace {

using devserver::ResourceFault;
using script::Value;
using script::Values;

class DownloadsTest : public testing::ResourceWorld {
protected:
    DownloadsTest() { Make(); }

    void Make() {
        manager.reset();
        main_timer = Timer::Create(clock, false, true);
        if (idle) host->DisconnectIdle(idle);
        idle = host->ConnectIdle([this] { main_timer->Update(); });
        manager = std::make_unique<DownloadsManager>(DownloadsManager::Services{*host, [this] { return main_timer; }});
    }

    // An item callback that writes what it hears into `heard` as "<name> <status> [values]".
    script::CallbackPtr Recorder(const std::string& name) {
        return script::Callback::Make([this, name](const Values& args) {
            std::string line = name;
            for (const Value& v : args) line += " " + (v.IsText() ? v.AsText() : std::to_string(v.AsInteger()));
            heard.push_back(line);
            if (args.at(0).AsInteger() == BACKGROUND_COPY_FILE_IN_PROGRESS_STATUS) relay_times.push_back(main_timer->GetTime());
            return Value();
        });
    }
    int Count(const std::string& line) const { return static_cast<int>(std::count(heard.begin(), heard.end(), line)); }
    bool Heard(const std::string& prefix) const {
        for (const auto& line : heard)
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }
    std::string Finished(const std::string& name) const { return name + " " + std::to_string(BACKGROUND_COPY_FILE_FINISHED_STATUS); }
    std::string Target(const std::string& name) const { return "/system/appdata/d/" + name; }
    void Queue(const std::string& name, const std::string& queue = "default", bool local = false, bool first = false) {
        manager->DownloadFile(Url(name), Target(name), Recorder(name), false, queue, local, first);
    }
    bool Idle(const std::string& queue = "default") { return manager->QueueOrder(queue).empty(); }

    TimerPtr main_timer;
    int idle = 0;
    std::unique_ptr<DownloadsManager> manager;
    std::vector<std::string> heard;
    std::vector<double> relay_times;
};

// Waiting items are ordered by the rules: first priority right behind the active item, shipped
// copies behind the last waiting shipped copy, ahead of every remote item.
TEST_F(DownloadsTest, QueueInsertionRules) {
    WriteFile(data.path() / "e.zip", "local e");
    WriteFile(data.path() / "f.zip", "local f");
    for (const char* name : {"a.zip", "b.zip", "c.zip", "d.zip"}) Serve(name, Pattern(500));
    Queue("a.zip");
    Queue("b.zip");
    Queue("c.zip");
    Queue("d.zip", "default", false, true);
    EXPECT_EQ(manager->QueueOrder("default"), (std::vector<std::string>{Url("a.zip"), Url("d.zip"), Url("b.zip"), Url("c.zip")}));
    Queue("e.zip", "default", true);
    Queue("f.zip", "default", true);
    EXPECT_EQ(manager->QueueOrder("default"),
              (std::vector<std::string>{Url("a.zip"), "e.zip", "f.zip", Url("d.zip"), Url("b.zip"), Url("c.zip")}));
    // A local item in an idle queue becomes the active one; a missing shipped file stays remote.
    manager->DownloadFile(Url("e.zip"), Target("e2.zip"), Recorder("e2"), false, "other", true);
    manager->DownloadFile(Url("x.zip"), Target("x.zip"), Recorder("x"), false, "other", true);
    EXPECT_EQ(manager->QueueOrder("other"), (std::vector<std::string>{"e.zip", Url("x.zip")}));
    // Moving to the front: from place 5 to place 2, the rest in order; place 2 and the head stay.
    manager->MoveFileDownloadToFront(Url("b.zip"), Target("b.zip"));
    manager->MoveFileDownloadToFront(Url("a.zip"), Target("a.zip"));
    EXPECT_EQ(manager->QueueOrder("default"),
              (std::vector<std::string>{Url("a.zip"), Url("b.zip"), "e.zip", "f.zip", Url("d.zip"), Url("c.zip")}));
    log.Expect("ERROR: file for moving to front not found");
    manager->MoveFileDownloadToFront(Url("e.zip"), Target("e.zip"));   // matches only by its shipped name

    ASSERT_TRUE(PumpUntil([&] { return Idle() && Idle("other"); }, 0.02));
    for (const char* name : {"a.zip", "b.zip", "c.zip", "d.zip", "e.zip", "f.zip"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Count(Finished(name)), 1);
        EXPECT_TRUE(manager->IsDownloaded(Target(name)));
    }
    EXPECT_EQ(Read(Real(Target("e.zip"))), "local e");
    EXPECT_EQ(server->RequestCount("/e.zip"), 0);
}

// A multi-file download counts each file as an equal share: fractions rise in whole hundredths
// from below one half during the first file to 1; finish comes once, after every file.
TEST_F(DownloadsTest, MultiFileProgressRisesByWholePercents) {
    Serve("one.bin", Pattern(2000));
    Serve("two.bin", Pattern(2000));
    server->SetFault(ResourceFault::SlowBody);
    std::vector<double> fractions;
    int finished = 0, errors = 0;
    const int id = manager->DownloadFiles(
        {DownloadEntry{Url("one.bin"), Target("one.bin")}, DownloadEntry{Url("two.bin"), Target("two.bin")}},
        script::Callback::Make([&](const Values& a) { fractions.push_back(a.at(0).AsNumber()); return Value(); }),
        script::Callback::Make([&](const Values&) { ++finished; return Value(); }),
        script::Callback::Make([&](const Values&) { ++errors; return Value(); }));
    EXPECT_EQ(manager->QueueOrder("default"), std::vector<std::string>{"#" + std::to_string(id)});
    ASSERT_TRUE(PumpUntil([&] { return finished > 0; }, 0.02));
    EXPECT_EQ(errors, 0);
    ASSERT_GE(fractions.size(), 3u);
    EXPECT_LT(fractions.front(), 0.5);
    EXPECT_GE(fractions.back(), 0.5);
    EXPECT_LE(fractions.back(), 1.0);
    for (std::size_t i = 0; i < fractions.size(); ++i) {
        EXPECT_DOUBLE_EQ(fractions[i] * 100, std::round(fractions[i] * 100));
        if (i > 0) {
            EXPECT_GT(fractions[i], fractions[i - 1]);
        }
    }
    for (int i = 0; i < 5; ++i) Step(0.02);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(manager->IsDownloaded(Target("one.bin")));
    EXPECT_TRUE(manager->IsDownloaded(Target("two.bin")));

    // An empty list finishes when its turn comes; a bad entry queues nothing.
    manager->DownloadFiles({}, Recorder("p"), script::Callback::Make([&](const Values&) { ++finished; return Value(); }));
    EXPECT_EQ(finished, 2);
    testing::ExpectErrorMessage([&] { manager->DownloadFiles({DownloadEntry{"", "x"}}, Recorder("p"), Recorder("f")); },
                                "download url not specified");
    testing::ExpectErrorMessage([&] { manager->DownloadFiles({DownloadEntry{"u", ""}}, Recorder("p"), Recorder("f")); },
                                "download save path not specified");
    EXPECT_TRUE(Idle());
}

// One throttle for the whole manager: across two queues running at once, relays are more than
// 1/60 s apart (with a throttle per queue, the two queues' relays would interleave closer).
TEST_F(DownloadsTest, ProgressThrottleIsSharedByAllQueues) {
    Serve("a.bin", Pattern(20000));
    Serve("b.bin", Pattern(20000));
    server->SetFault(ResourceFault::SlowBody);
    Queue("a.bin", "one");
    Queue("b.bin", "two");
    ASSERT_TRUE(PumpUntil([&] { return Idle("one") && Idle("two"); }, 0.005));
    ASSERT_GE(relay_times.size(), 2u);
    for (std::size_t i = 1; i < relay_times.size(); ++i)
        EXPECT_GT(relay_times[i] - relay_times[i - 1], MIN_PROGRESS_CALL_INTERVAL) << "relay " << i;
    EXPECT_EQ(Count(Finished("a.bin")), 1);
    EXPECT_EQ(Count(Finished("b.bin")), 1);
}

// The cancels, as scenarios: what each item heard, what the server was asked, what is on disk.
TEST_F(DownloadsTest, CancelScenarios) {
    for (const char* name : {"a.zip", "b.zip", "c.zip"}) Serve(name, Pattern(3000));
    struct Case {
        const char* name;
        bool cancel_all;
    } cases[] = {{"cancel the active file", false}, {"cancel everything", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        std::filesystem::remove_all(Real("/system/appdata/d"));
        Make();
        server = std::make_unique<devserver::ResourceServer>(ServerOptions(100, 20));
        server->SetFault(ResourceFault::SlowBody, "/a.zip");
        server->SetFault(ResourceFault::SlowBody, "/c.zip");   // still running when the delay ends
        Queue("a.zip");
        Queue("b.zip");
        ASSERT_TRUE(PumpUntil([&] { return server->RequestCount("/a.zip") > 0; }));
        if (c.cancel_all) {
            manager->CancelAllDownloads();
            EXPECT_TRUE(Idle());
        } else {
            manager->CancelDownloadFile(Target("a.zip"));
            EXPECT_EQ(manager->QueueOrder("default"), (std::vector<std::string>{Url("a.zip"), Url("b.zip")}));
        }
        Step(0.1);
        Queue("c.zip");   // within the cancel's delay
        Step(0.1);
        if (c.cancel_all) {
            // The queue was emptied: c is the active item at once, and the delayed step leaves it.
            EXPECT_EQ(manager->QueueOrder("default"), std::vector<std::string>{Url("c.zip")});
        } else {
            // The cancelled item holds the head until the delay ends; nothing new starts before.
            EXPECT_EQ(manager->QueueOrder("default"),
                      (std::vector<std::string>{Url("a.zip"), Url("b.zip"), Url("c.zip")}));
            EXPECT_EQ(server->RequestCount("/b.zip"), 0);
        }
        Step(0.1);
        Step(0.1);   // past the delay: its step took out the cancelled item alone
        const std::vector<std::string> after_delay =
            c.cancel_all ? std::vector<std::string>{Url("c.zip")} : std::vector<std::string>{Url("b.zip"), Url("c.zip")};
        EXPECT_EQ(manager->QueueOrder("default"), after_delay);
        ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 0.1));
        for (int i = 0; i < 5; ++i) Step(0.1);
        EXPECT_FALSE(Heard("a.zip")) << "a cancelled item hears nothing";
        EXPECT_FALSE(manager->IsDownloaded(Target("a.zip")));
        EXPECT_FALSE(std::filesystem::exists(Real(Target("a.zip"))));
        EXPECT_EQ(Count(Finished("b.zip")), c.cancel_all ? 0 : 1);
        EXPECT_EQ(Count(Finished("c.zip")), 1);
        EXPECT_EQ(server->RequestCount("/c.zip"), 1) << "started once";
        EXPECT_EQ(server->RequestCount("/b.zip"), c.cancel_all ? 0 : 1);
    }
    log.Expect("CANCEL DOWNLOAD PATH ");
    log.Expect("CANCEL ALL DOWNLOADS");
}

// A waiting item goes at once and the active copy runs on; ids match multi-file items only, a
// target queued in two queues is cancelled in both.
TEST_F(DownloadsTest, CancelWaitingItems) {
    for (const char* name : {"a.zip", "b.zip", "c.zip"}) Serve(name, Pattern(500));
    Queue("a.zip");
    Queue("b.zip");
    const int id = manager->DownloadFiles({DownloadEntry{Url("c.zip"), Target("c.zip")}}, Recorder("p"), Recorder("c"));
    manager->DownloadFile(Url("a.zip"), Target("x.zip"), Recorder("x"), false, "other");
    manager->DownloadFile(Url("a.zip"), Target("b.zip"), Recorder("b2"), false, "other");
    manager->DownloadFile(Url("a.zip"), Target("b.zip"), Recorder("b3"), false, "other");
    manager->CancelDownload(1000);
    manager->CancelDownload(id);
    manager->CancelDownloadFile(Target("b.zip"));
    EXPECT_EQ(manager->QueueOrder("default"), std::vector<std::string>{Url("a.zip")});
    EXPECT_EQ(manager->QueueOrder("other"), (std::vector<std::string>{Url("a.zip"), Url("a.zip")}));
    ASSERT_TRUE(PumpUntil([&] { return Idle() && Idle("other"); }, 0.3));
    EXPECT_EQ(Count(Finished("a.zip")), 1);
    EXPECT_EQ(Count(Finished("x")), 1);
    EXPECT_EQ(Count(Finished("b3")), 1) << "one match per queue";
    EXPECT_FALSE(Heard("b.zip") || Heard("c") || Heard("b2"));
    log.Expect("CANCEL DOWNLOAD ");
}

// Failures: each item hears one failure with the platform's text; nothing is left at the target
// for a mount to take, no flag, and the queue goes on; a later request copies again.
TEST_F(DownloadsTest, FailedCopiesLeaveNothingDownloaded) {
    const std::string content = Pattern(3000);
    for (const char* name : {"drop.zip", "gone.zip", "short.zip", "next.zip"}) Serve(name, content);
    server->SetFault(ResourceFault::DropMidBody, "/drop.zip");
    server->SetFault(ResourceFault::NotFound, "/gone.zip");
    server->SetFault(ResourceFault::WrongLength, "/short.zip");
    // An older copy of drop.zip was downloaded before; a forced copy drops its flag first.
    WriteFile(Real(Target("drop.zip")), "older");
    WriteFile(Real(Target("drop.zip") + "_downloaded"), "");
    manager->DownloadFile(Url("drop.zip"), Target("drop.zip"), Recorder("drop.zip"), true);
    Queue("gone.zip");
    Queue("short.zip");
    Queue("next.zip");
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 0.02));
    for (const char* name : {"drop.zip", "gone.zip", "short.zip"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Count(Finished(name)), 0);
        EXPECT_TRUE(Heard(std::string(name) + " " + std::to_string(BACKGROUND_COPY_FILE_FAILED_STATUS) + " "));
        EXPECT_FALSE(manager->IsDownloaded(Target(name)));
        for (const char* suffix : {"", "_downloaded", ".part"})
            EXPECT_FALSE(std::filesystem::exists(Real(Target(name) + suffix))) << suffix;
    }
    EXPECT_EQ(Count("gone.zip 3 HTTP status 404"), 1);
    EXPECT_EQ(Count(Finished("next.zip")), 1);
    EXPECT_TRUE(host->ScreenSaverEnabled());

    server->ClearFaults();
    Queue("drop.zip");
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 0.02));
    EXPECT_EQ(Count(Finished("drop.zip")), 1);
    EXPECT_EQ(Read(Real(Target("drop.zip"))), content);
}

// A downloaded target is not copied again: on an idle queue it is finished before DownloadFile
// returns, with the immediate check even on a busy queue; forced, it is copied anew.
TEST_F(DownloadsTest, DownloadedTargetsShortcut) {
    Serve("a.zip", Pattern(800));
    Serve("busy.zip", Pattern(800));
    WriteFile(Real(Target("a.zip")), "kept");
    WriteFile(Real(Target("a.zip") + "_downloaded"), "");
    Queue("a.zip");
    EXPECT_EQ(Count(Finished("a.zip")), 1);
    Queue("busy.zip");
    manager->DownloadFile(Url("a.zip"), Target("a.zip"), Recorder("now"), false, {}, false, false, {true});
    EXPECT_EQ(Count(Finished("now")), 1);
    manager->DownloadFile(Url("a.zip"), Target("a.zip"), Recorder("forced"), true);
    EXPECT_FALSE(host->ScreenSaverEnabled()) << "a queue copy keeps the device awake";
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 0.02));
    EXPECT_EQ(Count(Finished("forced")), 1);
    EXPECT_EQ(Read(Real(Target("a.zip"))), Pattern(800));
    EXPECT_EQ(server->RequestCount("/a.zip"), 1);
    EXPECT_TRUE(host->ScreenSaverEnabled());
}

// An error in a callback is logged and the queue goes on.
TEST_F(DownloadsTest, CallbackErrorsDoNotStallTheQueue) {
    Serve("a.zip", Pattern(100));
    Serve("b.zip", Pattern(100));
    server->SetFault(ResourceFault::NotFound, "/a.zip");
    auto raise = script::Callback::Make([](const Values&) -> Value { Fail("boom"); });
    manager->DownloadFile(Url("a.zip"), Target("a.zip"), raise);
    manager->DownloadFile(Url("b.zip"), Target("b.zip"), raise);
    Queue("b.zip");
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 0.02));
    EXPECT_EQ(Count(Finished("b.zip")), 1);
    log.Expect("Download callback error 'boom'");
}

// Text loads run outside the queues through numbered temporary files, removed afterwards; the
// temporary folder is emptied when the manager is made.
TEST_F(DownloadsTest, LoadStringThroughTemporaryFiles) {
    Serve("settings.json", R"({"a":1})");
    Serve("index.xml", "<index/>");
    std::vector<std::string> texts;
    int errors = 0;
    auto keep = script::Callback::Make([&](const Values& a) { texts.push_back(a.at(0).AsText()); return Value(); });
    auto fail = script::Callback::Make([&](const Values&) { ++errors; return Value(); });
    manager->LoadString(Url("settings.json"), keep, fail);
    manager->LoadString(Url("index.xml"), keep, fail);
    EXPECT_EQ(host->http().Running(), 2) << "both at once";
    server->SetFault(ResourceFault::ServerError, "/bad");
    manager->LoadString(Url("bad"), keep, fail);
    ASSERT_TRUE(PumpUntil([&] { return texts.size() + errors == 3; }));
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"<index/>", R"({"a":1})"}));
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(manager->GetTmpFilePath(), std::string(TMP_PATH) + "/4.tmp");
    EXPECT_TRUE(host->fs().List(std::string(TMP_PATH)).empty());

    host->fs().WriteFile(std::string(TMP_PATH) + "/old.tmp", "x");
    Make();
    EXPECT_TRUE(host->fs().List(std::string(TMP_PATH)).empty());
    EXPECT_EQ(manager->GetTmpFilePath(), std::string(TMP_PATH) + "/1.tmp");
}

// On iOS the downloads folder carries the backup-exclusion mark; elsewhere it carries none. A host
// file system without user attributes cannot show either, so the case is skipped there.
TEST_F(DownloadsTest, DownloadsFolderIsKeptOutOfBackupsOnIosOnly) {
    const std::string downloads(DOWNLOADS_PATH), mark(IOS_BACKUP_EXCLUSION_ATTRIBUTE);
    try {
        host->fs().SetAttribute(downloads, "probe", "1");
    } catch (const Error&) {
        GTEST_SKIP() << "no user attributes on this file system";
    }
    for (const char* os : {"Linux", "iOS 17.2"}) {
        SCOPED_TRACE(os);
        host->fs().Remove(downloads);
        manager.reset();
        manager = std::make_unique<DownloadsManager>(
            DownloadsManager::Services{*host, [this] { return main_timer; }, [os] { return std::string(os); }});
        const auto value = host->fs().GetAttribute(downloads, mark);
        if (std::string(os) == "Linux") EXPECT_FALSE(value);
        else EXPECT_EQ(value, std::string(1, '\x01'));
    }
}

}  // namespace
}  // namespace vellory::screens
