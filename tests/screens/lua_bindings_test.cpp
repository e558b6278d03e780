// tests/screens/lua_bindings_test.cpp: the globals of screens/ from Lua, over the running core.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "devserver/resource_server.h"
#include "core/settings/constants.h"
#include "screens/module.h"
#include "tests/support/core_world.h"

namespace vellory::testing {
namespace {

// Runs Lua snippets against a started application with the screens module attached. Lua()
// evaluates an expression and hands back its value, while Run() executes statements; globals such
// as heard carry results from one snippet to the next within a test.
class ScreensLua : public CoreWorld {
protected:
    void SetUp() override {
        Build(HostOptions());
        app->shell().Main();
        log.Clear();
        // Built after Main() on the running app, and after the log is cleared, so lines from
        // startup are already gone.
        module = std::make_unique<screens::ScreensModule>(*app);
    }
    void TearDown() override {
        // The module was constructed on *app, so it goes before the world that owns the app is
        // taken down.
        module.reset();
        TearDownWorld();
    }
    // The "return " prefix means code must be an expression. Only the first result is kept, and no
    // result at all gives a default Value.
    script::Value Lua(const std::string& code) {
        script::Values results = engine.RunString("return " + code, "=test");
        return results.empty() ? script::Value() : results.front();
    }
    void Run(const std::string& code) { engine.RunString(code, "=test"); }

    std::unique_ptr<screens::ScreensModule> module;
};

// Every operation and constant of the downloads manager is reachable from Lua.
TEST_F(ScreensLua, DocumentedNamesAreBound) {
    EXPECT_TRUE(Lua("GetDownloadsManager() == GetDownloadsManager()").Truthy());
    for (const char* op : {"CancelDownload", "CancelDownloadFile", "CancelAllDownloads", "DownloadFile", "DownloadFiles",
                           "LoadString", "MoveFileDownloadToFront", "DeleteSlotResource", "DownloadBonus", "DownloadSlot",
                           "DownloadSlotResource", "GetDownloadedSlotInfo", "GetGamesResourcesServerPath", "GetSlotPath",
                           "HasLocalSlotResource", "IsSlotResourceDownloaded", "IsBonusDownloaded", "IsSlotDownloaded",
                           "MoveSlotDownloadToFront"}) {
        SCOPED_TRACE(op);
        EXPECT_TRUE(Lua(std::string("type(GetDownloadsManager().") + op + ") == 'function'").Truthy());
    }
    // The right-hand sides are Lua source, hence the inner quotes around strings. Lua evaluates
    // 1/60 itself, so the comparison is with the full double and not a rounded decimal. A global
    // that is not bound reads as nil and fails the comparison without raising an error.
    const std::pair<const char*, const char*> constants[] = {
        {"DEFAULT_QUEUE_NAME", "'default'"},
        {"MIN_PROGRESS_CALL_INTERVAL", "1/60"},
        {"BACKGROUND_COPY_FILE_CANCELED_STATUS", "-1"},
        {"TMP_PATH", "'/system/temp/Quenvar/Vellory'"},
        {"BACKGROUND_COPY_FILE_IN_PROGRESS_STATUS", "1"},
        {"BACKGROUND_COPY_FILE_FINISHED_STATUS", "2"},
        {"BACKGROUND_COPY_FILE_FAILED_STATUS", "3"},
    };
    for (const auto& [name, value] : constants) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Lua(std::string(name) + " == " + value).Truthy());
    }
}

// A download asked from Lua reports to its Lua callback and leaves its flag; a bad list entry
// raises the documented message.
TEST_F(ScreensLua, DownloadFromLua) {
    TempDir served;
    std::ofstream(served.path() / "f.txt") << "content";
    devserver::ResourceServerOptions options;
    options.root = served.path();
    devserver::ResourceServer server(options);
    // BaseUrl() is joined directly to the file name, so it has to end in a slash. The callback
    // appends each status to a global, where later snippets can read it.
    Run("heard = {}; GetDownloadsManager().DownloadFile('" + server.BaseUrl() +
        "f.txt', '/system/appdata/d/f.txt', function(status) table.insert(heard, status) end)");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Before the first callback #heard is 0 and heard[0] is nil, so the condition is false and the
    // loop goes on. The deadline uses real time and keeps a stuck download from hanging the test;
    // the check after the loop then fails.
    while (!Lua("heard[#heard] == BACKGROUND_COPY_FILE_FINISHED_STATUS").Truthy() && std::chrono::steady_clock::now() < end) {
        Step(0.02);
        host->http().Wait(10);
    }
    EXPECT_TRUE(Lua("heard[#heard] == BACKGROUND_COPY_FILE_FINISHED_STATUS").Truthy());
    EXPECT_EQ(host->fs().ReadFile("/system/appdata/d/f.txt"), "content");
    EXPECT_TRUE(host->fs().Exists("/system/appdata/d/f.txt_downloaded"));

    // pcall returns false and then the message, and select(2, ...) drops the false. The match is
    // exact, so the message must arrive without a chunk and line prefix.
    EXPECT_EQ(Lua("select(2, pcall(GetDownloadsManager().DownloadFiles, {{url = 'u'}}, print, print))").AsText(),
              "download save path not specified");
    EXPECT_EQ(Lua("select(2, pcall(GetDownloadsManager().DownloadFiles, {{save_path = 'p'}}, print, print))").AsText(),
              "download url not specified");
}

// Slot-pack operations from Lua: a record reads back as a table, "Slot not found" reaches the
// error callback of a move, other errors come with nothing, and is_bonus stands before error.
TEST_F(ScreensLua, SlotPackOperationsFromLua) {
    Run("ApplicationDataSet(SLOTS_DESCS, {{path = 'gold', slot_resource_path = 's.zip', update_from_version = 1}})");
    host->fs().WriteFile(std::string(DOWNLOADS_PATH) + "slots/gold/slot_downloaded_version.txt",
                         "<?xml version='1.0' encoding='utf-8'?> <info version='3' platform='phone' resolution='1x1' format='png'/>");
    // Lua does not treat '3' and 3 as equal, so this also requires version to be converted to a
    // number. With true as second argument the answer is nil, as the file written above is the
    // slot's own record and not the bonus one.
    EXPECT_TRUE(Lua("GetDownloadsManager().GetDownloadedSlotInfo('gold', false).version == 3").Truthy());
    EXPECT_TRUE(Lua("GetDownloadsManager().GetDownloadedSlotInfo('gold', true) == nil").Truthy());
    EXPECT_TRUE(Lua("GetDownloadsManager().GetSlotPath('gold', true) == DOWNLOADS_PATH .. 'slots/gold/bonus/bonus.zip'").Truthy());
    // select('#', ...) counts the arguments passed, nils included, so '1Slot not found' means
    // exactly one argument and 0 means none. The trailing true in the second move keeps its
    // callback from running, which leaves two entries in heard. No Step follows, so the callbacks
    // must have run before Run() returns.
    Run("heard = {} local m = GetDownloadsManager()"
        " m.MoveSlotDownloadToFront('gold', nil, nil, function(...) heard[#heard + 1] = select('#', ...) .. tostring(...) end)"
        " m.MoveSlotDownloadToFront('gold', nil, nil, function() heard[#heard + 1] = 'ignored' end, true)"
        " m.DownloadSlotResource('../x', print, print, true, function(...) heard[#heard + 1] = select('#', ...) end)");
    log.Expect("ERROR: slot for moving to front not found");
    log.Expect("refused");
    EXPECT_TRUE(Lua("#heard == 2 and heard[1] == '1Slot not found' and heard[2] == 0").Truthy());
}

}  // namespace
}  // namespace vellory::testing
