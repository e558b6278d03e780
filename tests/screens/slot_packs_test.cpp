// tests/screens/slot_packs_test.cpp: slot and bonus packs fetched from the stand-in resource
// server (a fixture pack zipped at test time), their version records, and the slot screen's
// download-then-mount road.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/content/pack_mount.h"
#include "core/application.h"
#include "screens/slot_packs.h"
#include "tests/screens/delivery_world.h"

namespace vellory::testing {
namespace {

using devserver::ResourceFault;
using script::Value;
using ::testing::ElementsAre;

struct Desc {
    std::string path;
    std::string slot_resource_path = "slots/gold/slot.zip";
    std::string bonus_resource_path = "slots/gold/bonus.zip";
    double update_from_version = 4;
};

class SlotPacksTest : public DeliveryWorld {
protected:
    void SetDescs(const std::vector<Desc>& descs) {
        std::vector<Value> list;
        for (const Desc& d : descs) {
            Value v = Value::NewTable();
            v.Set(Value("path"), Value(d.path));
            v.Set(Value("id"), Value(std::int64_t{7}));
            v.Set(Value("slot_resource_path"), Value(d.slot_resource_path));
            v.Set(Value("bonus_resource_path"), Value(d.bonus_resource_path));
            v.Set(Value("version"), Value(std::int64_t{5}));
            v.Set(Value("update_from_version"), Value(d.update_from_version));
            v.Set(Value("resolution"), Value("960x640"));
            list.push_back(v);
        }
        app->app_data().Set(SLOTS_DESCS, Value::List(list));
    }
    screens::SlotPacks& packs() { return module->slot_packs(); }
    static void WriteZip(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << "zip";
    }

    // Callbacks that write what they hear into `heard`.
    SlotDownloadCallbacks Recorder(const std::string& name) {
        SlotDownloadCallbacks cb;
        cb.progress = [this, name](double f) { progress[name].push_back(f); };
        cb.finish = [this, name] { heard.push_back(name + " finish"); };
        cb.error = [this, name](const std::string& m) { heard.push_back(name + " error " + m); };
        return cb;
    }
    bool Ended(std::size_t n) { return heard.size() >= n; }
    std::string Record(bool is_bonus = false) {
        return fs().ReadFile(std::string(DOWNLOADS_PATH) + "slots/gold/" +
                             (is_bonus ? "bonus_downloaded_version.txt" : "slot_downloaded_version.txt"));
    }

    std::vector<std::string> heard;
    std::map<std::string, std::vector<double>> progress;
};

// The record is the one-line format for plain values, and a quote, "<" or "&" in a value reads
// back as written instead of making the record unreadable (and the pack fetched every run).
TEST(VersionRecord, PlainValuesKeepTheFormatAndOddValuesReadBack) {
    EXPECT_EQ(screens::FormatVersionRecord("12", "pad", "1024x768", "pvr"),
              "<?xml version='1.0' encoding='utf-8'?> <info version='12' platform='pad' resolution='1024x768' format='pvr'/>");
    const std::string odd = "9'6\"0<&>x";
    std::optional<SlotInfo> info =
        ParseVersionRecord(screens::FormatVersionRecord("3", "phone", odd, "e'tc"), "record");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, 3);
    EXPECT_EQ(info->resolution, odd);
    EXPECT_EQ(info->format, "e'tc");
}

// A pack is usable only with zip, flag and a record newer than update_from_version, for this
// device class and preferred format; the resolution is not compared.
TEST_F(SlotPacksTest, UsableRecordRules) {
    const std::string zip = screens::GetSlotPath("gold", false);
    const std::string record = std::string(DOWNLOADS_PATH) + "slots/gold/slot_downloaded_version.txt";
    const std::string other_platform = Platform() == "pad" ? "phone" : "pad";
    struct Case {
        const char* name;
        std::string version, platform, format, resolution;
        double update_from;
        bool flag;
        bool usable;
    };
    const Case cases[] = {
        {"newer than update_from", "5", Platform(), Format(), "960x640", 4, true, true},
        {"equal to update_from", "5", Platform(), Format(), "960x640", 5, true, false},
        {"other device class", "5", other_platform, Format(), "960x640", 4, true, false},
        {"other format", "5", Platform(), "pvr-not-here", "960x640", 4, true, false},
        {"other resolution alone", "5", Platform(), Format(), "2048x1536", 4, true, true},
        {"no flag", "5", Platform(), Format(), "960x640", 4, false, false},
        {"unreadable version", "five", Platform(), Format(), "960x640", 4, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetDescs({{"gold", "s.zip", "b.zip", c.update_from}});
        fs().WriteFile(zip, "zip");
        fs().Remove(zip + "_downloaded");
        if (c.flag) fs().WriteFile(zip + "_downloaded", "");
        screens::WriteVersionRecord(fs(), record, c.version, c.platform, c.resolution, c.format);
        if (c.version == "five") log.Expect("stod");
        EXPECT_EQ(packs().IsSlotResourceDownloaded("gold", false), c.usable);
    }
    packs().DeleteSlotResource("gold", false);
    EXPECT_FALSE(packs().IsSlotResourceDownloaded("gold", false));
    EXPECT_FALSE(packs().GetDownloadedSlotInfo("gold", false));
    EXPECT_FALSE(fs().Exists(zip));
}

// A pack fetched from the server: whole percents that only rise, from 0.01, the record written
// after the flag; a second request finishes at once without a request to the server.
TEST_F(SlotPacksTest, DownloadWritesRecordAndIsCurrentAfter) {
    ServePack("slot_gold", "slots/gold/slot.zip");
    server->SetFault(ResourceFault::SlowBody, "/slots/gold/slot.zip");
    SetDescs({{"gold"}});
    packs().DownloadSlotResource("gold", false, Recorder("a"));
    ASSERT_TRUE(PumpUntil([&] { return Ended(1); }));
    EXPECT_THAT(heard, ElementsAre("a finish"));
    ASSERT_FALSE(progress["a"].empty());
    EXPECT_GE(progress["a"].front(), 0.01);
    EXPECT_TRUE(std::is_sorted(progress["a"].begin(), progress["a"].end()));
    EXPECT_EQ(std::adjacent_find(progress["a"].begin(), progress["a"].end()), progress["a"].end());
    EXPECT_EQ(Record(), screens::FormatVersionRecord("5", Platform(), "960x640", Format()));
    EXPECT_TRUE(packs().IsSlotResourceDownloaded("gold", false));

    packs().DownloadSlotResource("gold", false, Recorder("b"));
    EXPECT_THAT(heard, ElementsAre("a finish", "b finish"));
    EXPECT_EQ(server->RequestCount("/slots/gold/slot.zip"), 1);
}

// A second request while the copy is queued joins it; moving to the front finds the slot pack
// but never the bonus pack.
TEST_F(SlotPacksTest, RequestsJoinTheQueuedCopy) {
    ServePack("slot_gold", "slots/gold/slot.zip");
    ServePack("slot_gold", "slots/gold/bonus.zip");
    SetDescs({{"gold"}});
    packs().DownloadSlotResource("gold", true, Recorder("bonus"));
    packs().MoveSlotDownloadToFront("gold", Recorder("move-bonus"), false);
    log.Expect("ERROR: slot for moving to front not found");
    EXPECT_THAT(heard, ElementsAre("move-bonus error Slot not found"));

    packs().DownloadSlotResource("gold", false, Recorder("a"));
    packs().DownloadSlotResource("gold", false, Recorder("b"));
    packs().MoveSlotDownloadToFront("gold", Recorder("c"), false);
    ASSERT_TRUE(PumpUntil([&] { return Ended(5); }));
    EXPECT_THAT(heard, ElementsAre("move-bonus error Slot not found", "bonus finish", "a finish", "b finish", "c finish"));
    EXPECT_EQ(server->RequestCount("/slots/gold/slot.zip"), 1);
    EXPECT_TRUE(packs().IsSlotResourceDownloaded("gold", true));
}

// Regression (link dropped mid-body): the error is told, no flag, zip or record stays, and the
// next request fetches the whole pack again.
TEST_F(SlotPacksTest, DroppedLinkLeavesNothingToMount) {
    ServePack("slot_gold", "slots/gold/slot.zip");
    SetDescs({{"gold"}});
    server->SetFault(ResourceFault::DropMidBody, "/slots/gold/slot.zip");
    packs().DownloadSlotResource("gold", false, Recorder("a"));
    ASSERT_TRUE(PumpUntil([&] { return Ended(1); }));
    log.Expect("Download slots/gold/slot.zip failed, error ");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].rfind("a error", 0), 0u);
    const std::string zip = screens::GetSlotPath("gold", false);
    EXPECT_FALSE(fs().Exists(zip));
    EXPECT_FALSE(fs().Exists(zip + "_downloaded"));
    EXPECT_FALSE(packs().GetDownloadedSlotInfo("gold", false));

    server->ClearFaults();
    packs().DownloadSlotResource("gold", false, Recorder("b"));
    ASSERT_TRUE(PumpUntil([&] { return Ended(2); }));
    EXPECT_EQ(heard[1], "b finish");
    EXPECT_EQ(ReadReal(fs().RealPath(zip)), ReadReal(served.path() / "slots/gold/slot.zip"));
}

// The slot screen downloads a missing pack, mounts it and asks for its screen.
TEST_F(SlotPacksTest, SlotScreenDownloadsThenMounts) {
    ServePack("slot_gold", "slots/gold/slot.zip");
    SetDescs({{"gold"}});
    app->pack_mount().SetSlotScreen("gold", true);
    ASSERT_TRUE(PumpUntil([&] { return app->shell().PendingScreenRequest().has_value() || !app->pack_mount().slot_mount_points().empty(); }));
    EXPECT_EQ(app->pack_mount().slot_mount_points(), std::vector<std::string>{"/pack1"});
    EXPECT_TRUE(fs().IsMounted("/pack1"));
    EXPECT_TRUE(fs().Exists("/pack1/data/animations/gold.xml"));
    log.Expect("failed");   // the fixture game declares no slot screens: the switch itself fails
    Step();
}

// Pack data picks no file: a shipped copy counts only as a plain ".zip" name in the shipped data
// folder itself, never a path, another extension, a profile file or a file of a mounted pack.
TEST_F(SlotPacksTest, ShippedCopyIsConfinedToShippedZips) {
    WriteZip(shipped.path() / "gold_slot.zip");
    WriteZip(home.path() / "appdata/inner/pack_only.zip");
    ZipFolder(std::string(VELLORY_FIXTURES) + "/packs/slot_gold", home.path() / "appdata/outer.zip");
    std::filesystem::create_directories(shipped.path() / "sub");
    WriteZip(shipped.path() / "sub/deep.zip");
    fs().Mount("/system/appdata/outer.zip", "/outer");
    fs().AddSearchPath("/outer");
    fs().AddSearchPath("/outer/data/animations");
    fs().AddSearchPath("/system/appdata/inner");
    ASSERT_TRUE(fs().Exists("pack_only.zip"));
    struct Case {
        const char* resource;
        bool shipped;
    };
    const Case cases[] = {
        {"packs/gold_slot.zip", true},      {"gold_slot.zip", true},
        {"../gold_slot.zip", true},         // only the last component counts, and it is shipped
        {"gold.xml", false},                // found through a pack's search path, and no zip
        {"x/player_01_profile.xml", false}, {"deep.zip", false},
        {"a/..", false},                    {"", false},
        {"game.xml", false},                {"pack_only.zip", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resource);
        SetDescs({{"gold", c.resource, c.resource}});
        EXPECT_EQ(packs().HasLocalSlotResource("gold", false), c.shipped);
    }
}

// A shipped pack is copied from the shipped folder, not fetched.
TEST_F(SlotPacksTest, ShippedPackIsCopiedNotFetched) {
    ZipFolder(std::string(VELLORY_FIXTURES) + "/packs/slot_gold", shipped.path() / "gold_slot.zip");
    SetDescs({{"gold", "slots/gold_slot.zip"}});
    packs().DownloadSlotResource("gold", false, Recorder("a"));
    ASSERT_TRUE(PumpUntil([&] { return Ended(1); }));
    EXPECT_THAT(heard, ElementsAre("a finish"));
    EXPECT_EQ(server->RequestCount("/slots/gold_slot.zip"), 0);
    EXPECT_TRUE(packs().IsSlotResourceDownloaded("gold", false));
}

// Slot paths from pack data that would leave the slot folder are refused before anything is
// created, removed or queued.
TEST_F(SlotPacksTest, HostileSlotPathsTouchNothing) {
    for (const char* path : {"../../profile", "/etc", "a/../../b", "gold\\..\\x", ""}) {
        SCOPED_TRACE(path);
        SetDescs({{path}});
        heard.clear();
        packs().DownloadSlotResource(path, false, Recorder("a"));
        log.Expect("refused");
        EXPECT_THAT(heard, ElementsAre(std::string("a error Slot '") + path + "' not found"));
        EXPECT_FALSE(packs().IsSlotResourceDownloaded(path, false));
        EXPECT_TRUE(downloads().QueueOrder("default").empty());
    }
    EXPECT_FALSE(std::filesystem::exists(home.path() / "profile/slot"));
}

}  // namespace
}  // namespace vellory::testing
