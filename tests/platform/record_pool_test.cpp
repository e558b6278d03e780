#include "platform/record_pool.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace vellory::platform;

// Sizes no other record has, so that these shelves are the tests' own.
struct Probe {
    std::byte bytes[5008];
};

struct Counted {
    explicit Counted(int& alive) : alive(alive) { ++alive; }
    ~Counted() { --alive; }
    int& alive;
    std::byte room[6000];
};

TEST(RecordPool, BlocksAreKeptForTheNextRecordWithinABound) {
    RecordAllocator<Probe> allocator;
    Probe* first = allocator.allocate(1);
    const std::size_t kept = KeptRecordBlocks<Probe>();
    allocator.deallocate(first, 1);
    EXPECT_EQ(KeptRecordBlocks<Probe>(), kept + 1);
    EXPECT_EQ(allocator.allocate(1), first);
    allocator.deallocate(first, 1);

    // Past the bound, freed blocks go back to the general allocator.
    std::vector<Probe*> many(kMaxKeptRecordBlocks<Probe> + 20);
    for (Probe*& block : many) block = allocator.allocate(1);
    for (Probe* block : many) allocator.deallocate(block, 1);
    EXPECT_EQ(KeptRecordBlocks<Probe>(), kMaxKeptRecordBlocks<Probe>);

    // Arrays are never kept.
    Probe* pair = allocator.allocate(2);
    allocator.deallocate(pair, 2);
    EXPECT_EQ(KeptRecordBlocks<Probe>(), kMaxKeptRecordBlocks<Probe>);
}

// A record may go on another thread than the one that made it, and outlive its last strong
// reference while a weak one lasts; what a thread keeps goes when it ends (the leak check sees it).
TEST(RecordPool, RecordsLiveTheirWholeLifeAcrossThreads) {
    int alive = 0;
    std::shared_ptr<Counted> record = MakeRecord<Counted>(alive);
    std::weak_ptr<Counted> watch = record;
    EXPECT_EQ(alive, 1);
    std::thread([moved = std::move(record)]() mutable { moved.reset(); }).join();
    EXPECT_EQ(alive, 0);
    EXPECT_TRUE(watch.expired());
    watch.reset();

    std::thread([&alive] {
        std::vector<std::shared_ptr<Counted>> records;
        for (int i = 0; i < 50; ++i) records.push_back(MakeRecord<Counted>(alive));
        records.clear();
        EXPECT_EQ(alive, 0);
        auto again = MakeRecord<Counted>(alive);
        EXPECT_EQ(alive, 1);
    }).join();
    EXPECT_EQ(alive, 0);
}

}  // namespace
