// tests/script/small_blocks_test.cpp: the pool behind the Lua state's blocks, and the engine's
// memory count over it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "script/small_blocks.h"
#include "tests/script/lua_fixture.h"

namespace vellory::script {
namespace {

// Every move between sizes keeps the block's first bytes and its alignment, whichever side of the
// small-block bound each size is on.
TEST(SmallBlocksTest, ResizeKeepsContentAcrossClassesAndTheBound) {
    struct Case {
        std::size_t from, to;
    };
    const Case cases[] = {{1, 16}, {17, 31}, {24, 200}, {200, 24}, {512, 513}, {513, 512},
                          {100, 4000}, {4000, 100}, {3000, 9000}, {9000, 3000}};
    SmallBlocks pool;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
        auto* block = static_cast<unsigned char*>(pool.Resize(nullptr, 0, c.from));
        ASSERT_NE(block, nullptr);
        for (std::size_t i = 0; i < c.from; ++i) block[i] = static_cast<unsigned char>(i * 7 + 1);
        auto* moved = static_cast<unsigned char*>(pool.Resize(block, c.from, c.to));
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(moved) % SmallBlocks::kGranule, 0u);
        for (std::size_t i = 0; i < std::min(c.from, c.to); ++i)
            ASSERT_EQ(moved[i], static_cast<unsigned char>(i * 7 + 1)) << "byte " << i;
        std::memset(moved, 0xab, c.to);   // the whole new size is writable
        pool.Release(moved, c.to);
    }
}

// Blocks given back are handed out again in their class and never overlap live ones.
TEST(SmallBlocksTest, ReleasedBlocksAreReusedWithoutOverlap) {
    SmallBlocks pool;
    std::vector<void*> live;
    for (int i = 0; i < 10000; ++i) live.push_back(pool.Resize(nullptr, 0, 40));   // past one chunk
    void* given = live[123];
    pool.Release(given, 40);
    EXPECT_EQ(pool.Resize(nullptr, 0, 33), given);   // same class of 48 bytes
    live[123] = given;
    std::vector<std::uintptr_t> sorted;
    for (void* block : live) sorted.push_back(reinterpret_cast<std::uintptr_t>(block));
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 1; i < sorted.size(); ++i) ASSERT_GE(sorted[i] - sorted[i - 1], 40u);
    for (void* block : live) pool.Release(block, 40);
}

// Filling one class after another never takes chunks past the bound: the rest comes from the C
// library and goes back there (the sanitizer build sees a block given to the wrong owner as a leak
// or a bad free).
TEST(SmallBlocksTest, ChunksStayWithinTheirBound) {
    SmallBlocks pool(2 * SmallBlocks::kChunkBytes);
    for (std::size_t size : {40u, 100u, 500u}) {
        SCOPED_TRACE(size);
        std::vector<unsigned char*> live;
        for (std::size_t i = 0; i < 3 * SmallBlocks::kChunkBytes / size; ++i) {
            auto* block = static_cast<unsigned char*>(pool.Resize(nullptr, 0, size));
            ASSERT_NE(block, nullptr);
            std::memset(block, static_cast<int>(i), size);
            live.push_back(block);
        }
        EXPECT_LE(pool.chunk_bytes(), 2 * SmallBlocks::kChunkBytes);
        for (std::size_t i = 0; i < live.size(); ++i) {
            ASSERT_EQ(live[i][size - 1], static_cast<unsigned char>(i)) << "block " << i << " overlaps another";
            // Every other block moves to the next class before it goes back.
            if (i % 2) live[i] = static_cast<unsigned char*>(pool.Resize(live[i], size, size + SmallBlocks::kGranule));
            pool.Release(live[i], i % 2 ? size + SmallBlocks::kGranule : size);
        }
    }
}

// The engine counts what Lua holds exactly as Lua does, through growth, shrinking and collection.
using EngineMemory = LuaTest;

TEST_F(EngineMemory, MemoryInUseIsWhatLuaCounts) {
    engine.RunString(R"(
        local t = {}
        for i = 1, 5000 do t[i] = string.rep("x", i % 700) .. i end
        for i = 1, 5000, 2 do t[i] = nil end
        keep = t
        collectgarbage("collect")
        local s = {}
        for i = 1, 300 do s[#s + 1] = tostring(i) end
        keep2 = table.concat(s)
    )", "=m");
    const Values count = engine.RunString("return collectgarbage('count') * 1024", "=m");
    EXPECT_EQ(count.at(0), Value(static_cast<double>(engine.MemoryInUse())));
}

}  // namespace
}  // namespace vellory::script
