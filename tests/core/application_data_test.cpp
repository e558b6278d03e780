// tests/core/application_data_test.cpp: the application data store, its keys and the shared
// constants (core/settings/application_data.h, core/settings/constants.h).
#include "core/settings/application_data.h"

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/settings/constants.h"
#include "script/errors.h"

namespace vellory {
namespace {

using script::Value;

// Each test gets a fresh Lua engine with a data store on it, and drives that store from both
// sides: C++ through Get and Set, Lua through two global functions defined in the constructor.
// Both routes reach one Lua table, so a write on one side must be readable on the other. The later
// tests without this fixture check the key list and the downloads path on their own.
class ApplicationDataTest : public ::testing::Test {
protected:
    ApplicationDataTest() {
        // What the bindings of ApplicationDataGet / ApplicationDataSet do: raw access to the
        // store's table.
        engine_.SetGlobal("store", Value(std::make_shared<script::Ref>(data_.table().Clone())));
        Run(R"(
            function ApplicationDataGet(key) return rawget(store, key) end
            function ApplicationDataSet(key, value) rawset(store, key, value) end
        )");
    }

    // A script error becomes a test failure with its traceback, and the result is then empty.
    // Callers therefore assert the result count before they index it.
    script::Values Run(const std::string& code) {
        try {
            return engine_.RunString(code, "=test");
        } catch (const ScriptError& e) {
            ADD_FAILURE() << e.what() << "\n" << e.traceback();
            return {};
        }
    }

    // Declared before data_, so the engine is built first and destroyed last; the store's
    // reference into Lua needs a live engine.
    script::Engine engine_;
    ApplicationData data_{engine_};
};

TEST_F(ApplicationDataTest, UnsetAndRemovedKeysReadAsAbsent) {
    EXPECT_TRUE(data_.Get(OS_TYPE).IsNone());
    data_.Set(OS_TYPE, "Android");
    EXPECT_EQ(data_.Get(OS_TYPE).AsText(), "Android");
    // An empty Value plays the part of Lua's nil: storing it makes the key read as absent again.
    data_.Set(OS_TYPE, Value());
    EXPECT_TRUE(data_.Get(OS_TYPE).IsNone());

    auto results = Run(R"(
        ApplicationDataSet("IsBattleActive", true)
        local stored = ApplicationDataGet("IsBattleActive")
        ApplicationDataSet("IsBattleActive", nil)
        return stored, ApplicationDataGet("IsBattleActive")
    )");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].AsBool());
    EXPECT_TRUE(results[1].IsNone());
    EXPECT_TRUE(data_.Get(IS_BATTLE_ACTIVE).IsNone());
}

// A value read from the store and changed in place is changed in the store: what the parsers
// that park events rely on.
TEST_F(ApplicationDataTest, LuaGetsBackTheSameTable) {
    // The key starts unset, so "or {}" supplies the table. One insert goes through a fresh read
    // and one through the local, so a length of 2 shows that both reach the same table.
    auto results = Run(R"(
        local key = "PendingTopNotificationsEvents"
        local parked = ApplicationDataGet(key) or {}
        ApplicationDataSet(key, parked)
        table.insert(ApplicationDataGet(key), {place = 1})
        table.insert(parked, {place = 2})
        return ApplicationDataGet(key) == parked, #ApplicationDataGet(key)
    )");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].AsBool());
    EXPECT_EQ(results[1].AsInteger(), 2);
    // C++ sees the same contents.
    Value parked = data_.Get(PENDING_TOP_NOTIFICATIONS_EVENTS);
    ASSERT_TRUE(parked.IsTable());
    ASSERT_EQ(parked.AsTable()->array.size(), 2u);
    // Indexing counts from 1 as in Lua, so 2 picks the item inserted last, through the local.
    EXPECT_EQ(parked[Value(2)][Value("place")].AsInteger(), 2);
}

// C++ converts at the boundary: read, change, store again; Lua then sees the change.
TEST_F(ApplicationDataTest, CppReadChangeStoreAgain) {
    Value list = data_.Get(PENDING_ACHIEVEMENTS_COMPLETE_EVENTS);
    if (list.IsNone()) list = Value::NewTable();
    list.AsTable()->array.push_back(Value("first"));
    data_.Set(PENDING_ACHIEVEMENTS_COMPLETE_EVENTS, list);
    Run(R"(table.insert(ApplicationDataGet("PendingAchievementsCompleteEvents"), "second"))");

    // Read again before changing: the earlier list holds only "first", and storing it back would
    // lose the "second" that Lua added.
    list = data_.Get(PENDING_ACHIEVEMENTS_COMPLETE_EVENTS);
    list.AsTable()->array.push_back(Value("third"));
    data_.Set(PENDING_ACHIEVEMENTS_COMPLETE_EVENTS, list);
    auto results = Run(R"(return table.concat(ApplicationDataGet("PendingAchievementsCompleteEvents"), ","))");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].AsText(), "first,second,third");
}

TEST_F(ApplicationDataTest, ValuesOfEveryKind) {
    auto node = platform::Node::Create("games_resources");
    data_.Set(GAMES_RESOURCES_XML, node);
    data_.Set(LATEST_PROTOCOL_ENGINE_VERSION, 2000014);
    data_.Set(BATTLE_OPPONENT_LOADING_PROGRESS, 0.25);
    data_.Set(GOOGLE_PLAY_SERVICES_STATUS, false);
    EXPECT_EQ(data_.Get(GAMES_RESOURCES_XML).AsNode(), node);   // the same tree, not a copy
    EXPECT_EQ(data_.Get(LATEST_PROTOCOL_ENGINE_VERSION).AsInteger(), 2000014);
    // 0.25 has an exact binary form, so plain equality is enough.
    EXPECT_EQ(data_.Get(BATTLE_OPPONENT_LOADING_PROGRESS).AsNumber(), 0.25);
    EXPECT_FALSE(data_.Get(GOOGLE_PLAY_SERVICES_STATUS).AsBool());   // false is stored, not removed
}

TEST_F(ApplicationDataTest, AchievementsGroupsCountChangesAtRunTime) {
    EXPECT_EQ(data_.AchievementsGroupsCount(), 5);
    EXPECT_EQ(engine_.GetGlobal("ACHIEVEMENTS_GROUPS_COUNT").AsInteger(), 5);
    data_.SetAchievementsGroupsCount(7);
    EXPECT_EQ(engine_.GetGlobal("ACHIEVEMENTS_GROUPS_COUNT").AsInteger(), 7);
    // The script assigns the global directly, without the setter, so the getter has to read the
    // Lua global and not a number kept in C++.
    Run("ACHIEVEMENTS_GROUPS_COUNT = 9");
    EXPECT_EQ(data_.AchievementsGroupsCount(), 9);
}

TEST_F(ApplicationDataTest, StoreRefIsReleasedWithTheStore) {
    // Taken while the fixture's own store is alive, so the difference comes from the inner store
    // alone.
    const int before = engine_.LiveRefCount();
    {
        ApplicationData other(engine_);
        other.Set(SLOTS_DESCS, Value::NewTable());
        EXPECT_GT(engine_.LiveRefCount(), before);
    }
    EXPECT_EQ(engine_.LiveRefCount(), before);
}

TEST(ApplicationDataKeys, ThirtySevenDistinctKeys) {
    std::set<std::string_view> names, texts;
    for (const auto& key : APPLICATION_DATA_KEYS) {
        names.insert(key.name);
        texts.insert(key.text);
    }
    // Sets drop duplicates, so an array of 37 with 37 names and 37 texts means that none repeats.
    EXPECT_EQ(std::size(APPLICATION_DATA_KEYS), 37u);
    EXPECT_EQ(names.size(), 37u);
    EXPECT_EQ(texts.size(), 37u);
    // Pins a position as well as a pair: index 26 is the 27th entry, and a key inserted before it
    // shifts it and fails here.
    EXPECT_EQ(APPLICATION_DATA_KEYS[26].name, "OS_TYPE");
    EXPECT_EQ(APPLICATION_DATA_KEYS[26].text, "OSType");
}

TEST(Constants, DownloadsPathIsBuiltFromDataPathAndVersion) {
    EXPECT_EQ(DOWNLOADS_PATH, "/system/appdata/Quenvar/Vellory/Downloads_1/");
    // With version 1 the parts join to "Downloads_1/", which also requires APP_DATA_PATH to end in
    // a slash.
    EXPECT_EQ(std::string(APP_DATA_PATH) + "Downloads_" + std::to_string(DOWNLOADS_VERSION) + "/", DOWNLOADS_PATH);
}

}  // namespace
}  // namespace vellory
