// tests/core/pack_mount_test.cpp: slot, lobby and buy-chips packs zipped from fixture folders at
// test time, mounted through the file system with their search paths and after-mount scripts.
// The downloads manager and the dialogs are recording stand-ins on the hooks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/settings/application_data.h"
#include "core/content/pack_mount.h"
#include "platform/vfs.h"
#include "tests/support/core_world.h"
#include "tests/support/zip_folder.h"

namespace vellory {
namespace {

using script::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kPacks = std::string(VELLORY_FIXTURES) + "/packs/";
constexpr const char* kRecord =
    "<?xml version='1.0' encoding='utf-8'?> <info version='%s' platform='phone' resolution='960x640' format='png'/>";

std::string Record(const std::string& version) {
    std::string text = kRecord;
    return text.replace(text.find("%s"), 2, version);
}

class PackMounts : public testing::CoreWorld {
protected:
    void SetUp() override {
        Build(HostOptions());
        app->shell().Main();
        Step();
        log.Clear();
        app->app_data().Set(OS_TYPE, Value("Android"));
        std::vector<Value> descs;
        for (const char* path : {"gold", "silver", "copper", "broken"}) {
            Value desc = Value::NewTable();
            desc.Set(Value("path"), Value(path));
            desc.Set(Value("id"), Value(std::string(path) + "_id"));
            descs.push_back(desc);
        }
        app->app_data().Set(SLOTS_DESCS, Value::List(descs));

        PackMountHooks& h = packs().hooks();
        h.GetSlotPath = [](const std::string& path, bool is_bonus) {
            return "/system/appdata/slots/" + path + (is_bonus ? "/bonus.zip" : "/slot.zip");
        };
        h.IsSlotResourceDownloaded = [this](const std::string& path, bool is_bonus) {
            return host->fs().Exists(packs().hooks().GetSlotPath(path, is_bonus));
        };
        h.HasLocalSlotResource = [this](const std::string& path, bool) { return path == shipped; };
        h.GetDownloadedSlotInfo = [](const std::string&, bool) {
            return std::optional<SlotInfo>(SlotInfo{2, "phone", "960x640", "png"});
        };
        h.DeleteSlotResource = [this](const std::string& path, bool is_bonus) {
            ui.push_back("delete " + path);
            host->fs().Remove(packs().hooks().GetSlotPath(path, is_bonus));
        };
        h.DownloadSlotResource = [this](const std::string&, bool, SlotDownloadCallbacks cb) { registrations.push_back(cb); };
        h.MoveSlotDownloadToFront = [this](const std::string&, SlotDownloadCallbacks cb, bool ignore) {
            EXPECT_TRUE(ignore);
            registrations.push_back(cb);
        };
        h.ShowLoadingWindow = [this](double percent, const Value& id) {
            ui.push_back("loading " + std::to_string(static_cast<int>(percent)) + " " + id.AsText());
        };
        h.HideWindow = [this] { ui.push_back("hide"); };
        h.ShowDownloadErrorAlert = [this] { ui.push_back("download error"); };
        h.ShowConnectionErrorAlert = [this](std::function<void()>) { ui.push_back("connection error"); };
        h.IsAlertShown = [this] { return alert_shown; };
        h.ResumeGame = [this] { ui.push_back("resume"); };
    }
    void TearDown() override { TearDownWorld(); }

    PackMount& packs() { return app->pack_mount(); }
    platform::FileSystem& fs() { return host->fs(); }
    void ZipSlot(const std::string& fixture, const std::string& path, bool is_bonus = false) {
        testing::ZipFolder(kPacks + fixture,
                           home.path() / "appdata/slots" / path / (is_bonus ? "bonus.zip" : "slot.zip"));
    }
    std::string Requested() {
        const auto& request = app->shell().PendingScreenRequest();
        return request ? request->name : "";
    }
    // The update carries out the request; the fixture has no slot screens, which the switch logs.
    void Enter(const std::string& name) {
        packs().SetSlotScreen(name, false);
        EXPECT_EQ(Requested(), name);
        log.Expect(") failed");
        Step();
    }
    bool HasPath(const std::string& prefix) {
        const auto& paths = fs().SearchPaths();
        return std::any_of(paths.begin(), paths.end(), [&](const std::string& p) { return p.rfind(prefix, 0) == 0; });
    }
    std::vector<std::string> SlotPaths(const std::string& mount) {
        const std::string locale = mount + "/locales/en-US";
        return {mount, mount + "/resolutions/phone-png-960x640", mount + "/resolutions/phone-generic-960x640",
                locale, locale + "/resolutions/phone-png-960x640", locale + "/resolutions/phone-generic-960x640"};
    }

    std::vector<std::string> ui;
    std::vector<SlotDownloadCallbacks> registrations;
    std::string shipped;
    bool alert_shown = false;
};

// Three entries and a language switch: at most two slot packs mounted, numbers only grow, the
// bonus screen mounts the bonus pack, every pack's paths (its locale folder included) leave with it.
TEST_F(PackMounts, EntriesKeepTwoPacksAndNumbersOnlyGrow) {
    ZipSlot("slot_gold", "gold");
    ZipSlot("slot_gold", "silver");
    ZipSlot("slot_gold", "gold", true);

    Enter("gold");
    EXPECT_EQ(app->config().GetGameProperty("AfterMount"), "gold");
    EXPECT_EQ(app->app_data().Get(IS_SLOT_SCREEN_LOADING), Value(true));
    EXPECT_EQ(packs().slot_pathes(), SlotPaths("/pack1"));
    EXPECT_EQ(fs().Resolve("data/animations/gold.xml"), "/pack1/data/animations/gold.xml");

    Enter("silver");
    Enter("gold_bonus");
    EXPECT_EQ(app->config().GetGameProperty("AfterMount"), "gold_bonus");
    EXPECT_EQ(packs().IsSlotMounted()[Value("is_bonus")], Value(true));
    EXPECT_FALSE(fs().IsMounted("/pack1"));
    EXPECT_FALSE(HasPath("/pack1"));
    EXPECT_TRUE(fs().IsMounted("/pack2"));
    EXPECT_TRUE(fs().IsMounted("/pack3"));
    EXPECT_THAT(packs().slot_previous_mount_points(), ElementsAre("/pack2"));
    EXPECT_EQ(packs().slot_previous_pathes(), SlotPaths("/pack2"));
    EXPECT_EQ(packs().slot_pathes(), SlotPaths("/pack3"));

    // The switch re-mounts the current pack at 4 and leaves neither pack of before mounted.
    app->localization().ChangeLocale("de-DE");
    Step();   // the switch's own request
    EXPECT_EQ(packs().mount_point_index(), 4);
    for (const char* gone : {"/pack2", "/pack3"}) {
        SCOPED_TRACE(gone);
        EXPECT_FALSE(fs().IsMounted(gone));
        EXPECT_FALSE(HasPath(gone));
    }
    EXPECT_TRUE(fs().IsMounted("/pack4"));
    EXPECT_TRUE(HasPath("/pack4/locales/de-DE"));
    // The next entry meets the unmounted previous pack and takes it calmly.
    Enter("silver");
    EXPECT_THAT(packs().slot_mount_points(), ElementsAre("/pack5"));
    EXPECT_TRUE(fs().IsMounted("/pack4"));
}

// What goes wrong at entry gives its failure, keeps the valid pack mounted and on disk, and leaves
// no mount or search path of the failed one.
TEST_F(PackMounts, FailedEntriesLeaveNothingHalfMounted) {
    ZipSlot("slot_gold", "gold");
    Enter("gold");
    const std::vector<std::string> paths_before = fs().SearchPaths();

    // A corrupt zip: deleted for a new download, the lobby requested.
    fs().WriteFile("/system/appdata/slots/silver/slot.zip", "not a zip at all");
    log.Expect("Can't mount pack");
    packs().SetSlotScreen("silver", false);
    EXPECT_EQ(Requested(), "lobby");
    EXPECT_THAT(ui, ElementsAre("delete silver"));
    EXPECT_FALSE(fs().Exists("/system/appdata/slots/silver/slot.zip"));
    EXPECT_FALSE(fs().IsMounted("/pack2"));
    EXPECT_EQ(fs().SearchPaths(), paths_before);
    EXPECT_TRUE(fs().IsMounted("/pack1"));
    EXPECT_TRUE(fs().Exists("/system/appdata/slots/gold/slot.zip"));
    Step();
    ui.clear();

    // Unknown names and paths that would leave the downloads folder: the download-error alert,
    // nothing mounted, unmounted or requested.
    Value descs = app->app_data().Get(SLOTS_DESCS);
    for (const char* path : {"../../profile", "slots/../x", "/abs", "a\\b", "a//b"}) {
        Value desc = Value::NewTable();
        desc.Set(Value("path"), Value(path));
        descs.AsTable()->array.push_back(desc);
    }
    for (const char* name : {"platinum", "../../profile", "slots/../x", "/abs", "a\\b", "a//b"}) {
        SCOPED_TRACE(name);
        ui.clear();
        packs().SetSlotScreen(name, false);
        EXPECT_THAT(ui, ElementsAre("download error"));
        EXPECT_EQ(Requested(), "");
    }
    EXPECT_EQ(packs().mount_point_index(), 2);
    EXPECT_TRUE(fs().IsMounted("/pack1"));

    // An after-mount script that raises is logged; the pack stays mounted and the screen comes.
    ZipSlot("slot_raising", "broken");
    log.Expect("Slot after mount error ");
    log.Expect("no reels here");
    Enter("broken");
    EXPECT_TRUE(fs().IsMounted("/pack3"));
    EXPECT_EQ(packs().slot_pathes(), SlotPaths("/pack3"));
}

TEST(PackPaths, OnlyPlainRelativeSegmentsAreSafe) {
    for (const char* good : {"gold", "gold_rush-2", "a/b.c", "v1.2"}) EXPECT_TRUE(IsSafePackPath(good)) << good;
    for (const char* bad : {"", ".", "..", "../x", "a/../b", "a/./b", "/a", "a/", "a//b", "a\\b", "a b", "a:b", "%2e%2e"})
        EXPECT_FALSE(IsSafePackPath(bad)) << bad;
}

// A download reaches the callbacks through two registrations: the loading window moves once per
// new value, an error hides and alerts once, a finish reported twice enters once.
TEST_F(PackMounts, DownloadCallbacksActOncePerRequest) {
    packs().SetSlotScreen("gold", false);
    ASSERT_EQ(registrations.size(), 2u);
    for (auto& cb : registrations) cb.progress(0.5);
    for (auto& cb : registrations) cb.error("Copy failed");
    for (auto& cb : registrations) cb.progress(0.75);
    EXPECT_THAT(ui, ElementsAre("loading 0 gold_id", "loading 50 gold_id", "hide", "download error"));
    EXPECT_EQ(Requested(), "");

    ui.clear();
    registrations.clear();
    packs().SetSlotScreen("gold", false);
    ZipSlot("slot_gold", "gold");
    for (auto& cb : registrations) cb.finish();
    for (auto& cb : registrations) cb.error("late");
    EXPECT_THAT(ui, ElementsAre("loading 0 gold_id", "resume"));
    EXPECT_EQ(Requested(), "gold");
    EXPECT_EQ(packs().mount_point_index(), 1);
    log.Expect(") failed");
    Step();

    // A download that still fails its version check is deleted and reported: no second download.
    ui.clear();
    registrations.clear();
    packs().SetSlotScreen("copper", false);
    ASSERT_EQ(registrations.size(), 2u);
    registrations.front().finish();
    log.Expect("fails its version check after its download");
    EXPECT_THAT(ui, ElementsAre("loading 0 copper_id", "resume", "delete copper", "download error"));
    EXPECT_EQ(registrations.size(), 2u);
    EXPECT_EQ(Requested(), "");

    // A copy shipped with the application goes through the loader, without the loading screen.
    shipped = "silver";
    packs().SetSlotScreen("silver", false);
    EXPECT_EQ(app->app_data().Get(SLOT_TO_DOWNLOAD), Value("silver"));
    ASSERT_TRUE(app->shell().PendingScreenRequest());
    EXPECT_EQ(app->shell().PendingScreenRequest()->name, "loader");
    EXPECT_TRUE(app->shell().PendingScreenRequest()->skip_loading_screen);
}

class LobbyMounts : public PackMounts {
protected:
    void WriteLobby(const std::string& version, const std::string& fixture = "lobby") {
        testing::ZipFolder(kPacks + fixture, home.path() / "appdata/Quenvar/Vellory/Downloads_1/lobby_resources/lobby.zip");
        fs().WriteFile("/system/appdata/Quenvar/Vellory/Downloads_1/lobby_resources/version.txt", Record(version));
    }
    script::CallbackPtr Handler(std::function<void()> fn) {
        return script::Callback::Make([fn](const script::Values&) {
            fn();
            return Value();
        });
    }
    const std::string zip = "/system/appdata/Quenvar/Vellory/Downloads_1/lobby_resources/lobby.zip";
};

// The lobby mounts with its own order of paths, its strings and after-mount script; a handler
// that raises is only logged and the pack stays; the same version mounts nothing again.
TEST_F(LobbyMounts, HandlerErrorKeepsTheLobbyPack) {
    WriteLobby("7");
    log.Expect("Lobby mount handler");
    log.Expect("the loader's switch broke");
    packs().MountLobby(script::Callback::Make([](const script::Values&) -> Value {
        throw std::runtime_error("the loader's switch broke");
    }));
    EXPECT_TRUE(ui.empty());
    EXPECT_TRUE(fs().Exists(zip));
    EXPECT_TRUE(fs().IsMounted("/lobby"));
    EXPECT_EQ(app->app_data().Get(LOBBY_MOUNTED_VERSION), Value(7.0));
    std::vector<std::string> recorded;
    const Value list = app->app_data().Get(LOBBY_SEARCH_PATHES);
    for (const Value& path : list.AsTable()->array) recorded.push_back(path.AsText());
    EXPECT_THAT(recorded, ElementsAre("/lobby", "/lobby/resolutions/phone-generic-960x640",
                                      "/lobby/resolutions/phone-png-960x640",
                                      "/lobby/locales/en-US/resolutions/phone-generic-960x640"));
    EXPECT_EQ(app->localization().GetLocalizedString("LOBBY_TITLE"), "Lobby from the pack");
    EXPECT_EQ(app->config().GetGameProperty("AfterMount"), "lobby");
    EXPECT_TRUE(packs().IsLobbyMounted());

    int calls = 0;
    app->config().SetGameProperty("AfterMount", "");
    packs().MountLobby(Handler([&] { ++calls; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(app->config().GetGameProperty("AfterMount"), "");

    packs().UnmountLobby();
    EXPECT_FALSE(fs().IsMounted("/lobby"));
    EXPECT_FALSE(HasPath("/lobby/resolutions"));
    EXPECT_FALSE(packs().IsLobbyMounted());
}

// An alert of any type on top holds the handler back, and only until it hides.
TEST_F(LobbyMounts, AnAlertHoldsTheHandlerUntilItHides) {
    WriteLobby("7");
    int calls = 0;
    alert_shown = true;
    packs().MountLobby(Handler([&] { ++calls; }));
    Step();
    EXPECT_EQ(calls, 0);
    alert_shown = false;
    Step();
    EXPECT_EQ(calls, 1);
    Step();
    EXPECT_EQ(calls, 1);
}

// A lobby pack that cannot be mounted: the connection-error alert, its files removed, no version
// kept, so the next attempt mounts afresh.
TEST_F(LobbyMounts, FailedMountForgetsTheVersion) {
    fs().WriteFile(zip, "broken");
    fs().WriteFile("/system/appdata/Quenvar/Vellory/Downloads_1/lobby_resources/version.txt", Record("7"));
    const std::vector<std::string> paths_before = fs().SearchPaths();
    log.Expect("Lobby mount error ");
    int calls = 0;
    packs().MountLobby(Handler([&] { ++calls; }));
    EXPECT_THAT(ui, ElementsAre("connection error"));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(fs().Exists(zip));
    EXPECT_TRUE(app->app_data().Get(LOBBY_MOUNTED_VERSION).IsNone());
    EXPECT_TRUE(packs().IsLobbyMounted());
    EXPECT_EQ(fs().SearchPaths(), paths_before);

    WriteLobby("7");
    packs().MountLobby(Handler([&] { ++calls; }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(fs().IsMounted("/lobby"));
}

class BuyChipsMounts : public PackMounts {
protected:
    void SetUp() override {
        PackMounts::SetUp();
        packs().hooks().DownloadFile = [this](const std::string& url, const std::string& save_path,
                                              const std::string& queue, PackMountHooks::FileReports reports) {
            EXPECT_EQ(queue, "buy_chips_window");
            downloads.push_back(url);
            if (url.find("fail") != std::string::npos) return reports.failed();
            reports.progress(200, 100);
            if (url.find("corrupt") != std::string::npos)
                fs().WriteFile(save_path, "corrupt");
            else
                testing::ZipFolder(kPacks + "lobby", fs().RealPath(save_path));
            fs().WriteFile(save_path + "_downloaded", "");
            reports.finished();
        };
    }
    void SetPack(int version, const std::string& url = "https://res.invalid/bc.zip") {
        Value record = Value::NewTable();
        record.Set(Value("version"), Value(version));
        record.Set(Value("url"), Value(url));
        record.Set(Value("platform"), Value("phone"));
        record.Set(Value("resolution"), Value("960x640"));
        Value data = Value::NewTable();
        data.Set(Value("default"), record);
        app->app_data().Set(BUY_CHIPS_RESOURCE_DATA, data);
    }
    std::string Mount() {
        std::string result;
        auto make = [&result](const char* what) {
            return script::Callback::Make([&result, what](const script::Values& args) {
                result += what;
                if (!args.empty() && args[0].IsText()) result += ":" + args[0].AsText().substr(0, 16);
                if (!args.empty() && args[0].IsNumber()) result += ":" + std::to_string(args[0].AsNumber()).substr(0, 3);
                result += " ";
                return Value();
            });
        };
        packs().MountBuyChipsWindow(make("mounted"), make("progress"), make("error"));
        return result;
    }
    std::vector<std::string> downloads;
    const std::string folder = "/system/appdata/Quenvar/Vellory/Downloads_1/buy_chips/";
};

// The history keeps three versions, oldest first; the zip that falls out is deleted. A zip that
// cannot be mounted reaches on_error with its message, a failed download on_error alone.
TEST_F(BuyChipsMounts, HistoryAndFailures) {
    struct Case {
        const char* history;
        int version;
        const char* after;
    };
    const Case cases[] = {{"3 5 7", 9, "5 7 9"}, {"5 7 9", 5, "7 9 5"}};
    for (const char* old : {"3", "5", "7"}) fs().WriteFile(folder + old + ".zip", "old");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.history);
        app->config().SetGameProperty("DownloadedBuyChips", c.history);
        SetPack(c.version);
        EXPECT_EQ(Mount(), "progress:0.5 mounted ");
        EXPECT_EQ(app->config().GetGameProperty("DownloadedBuyChips"), c.after);
        EXPECT_FALSE(fs().Exists(folder + "3.zip"));
        for (const char* kept : {"5", "7", "9"}) EXPECT_TRUE(fs().Exists(folder + kept + ".zip")) << kept;
        EXPECT_EQ(packs().buy_chips_mounted_version(), c.version);
        EXPECT_THAT(packs().buy_chips_pathes(),
                    ElementsAre("/buy_chips", "/buy_chips/resolutions/phone-generic-960x640",
                                "/buy_chips/locales/en-US/resolutions/phone-generic-960x640"));
    }
    // The same version again: mounted without a download.
    downloads.clear();
    EXPECT_EQ(Mount(), "mounted ");
    EXPECT_TRUE(downloads.empty());

    SetPack(11, "https://res.invalid/fail.zip");
    EXPECT_EQ(Mount(), "error ");
    EXPECT_FALSE(packs().buy_chips_mounted_version());
    EXPECT_EQ(app->config().GetGameProperty("DownloadedBuyChips"), "7 9 5");

    SetPack(12, "https://res.invalid/corrupt.zip");
    log.Expect("Buy chips mount error ");
    EXPECT_THAT(Mount(), HasSubstr("error:Can't mount pack"));
    EXPECT_FALSE(fs().IsMounted("/buy_chips"));
    EXPECT_FALSE(HasPath("/buy_chips/resolutions"));
    // The pack that failed goes with its flag: the next opening downloads it again.
    EXPECT_FALSE(fs().Exists(folder + "12.zip"));
    EXPECT_FALSE(fs().Exists(folder + "12.zip_downloaded"));
    downloads.clear();
    EXPECT_THAT(Mount(), HasSubstr("error:Can't mount pack"));
    EXPECT_EQ(downloads, std::vector<std::string>{"https://res.invalid/corrupt.zip"});
}

}  // namespace
}  // namespace vellory
