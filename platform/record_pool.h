// platform/record_pool.h: keeps the blocks of records that a screen makes and drops by the
// hundred (sprite records, scene nodes), so that the next screen takes them back at the cost of a
// pop. The general allocator serves such sizes through its slow path: at each load it splits and
// merges again the room the last screen freed.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "platform/poison.h"

namespace vellory::platform {

namespace record_pool_detail {

// What one thread keeps of one block size: about what a few large screens hold.
constexpr std::size_t kShelfBytes = std::size_t{4} << 20;

struct FreeBlock {
    FreeBlock* next;
};

// Trivially destructible, so a record freed while its thread ends still finds it.
struct Shelf {
    FreeBlock* head;
    std::size_t count;
    bool closed;
};

inline void* NewBlock(std::size_t size, std::size_t align) {
    if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) return ::operator new(size);
    return ::operator new(size, std::align_val_t{align});
}

inline void DeleteBlock(void* block, std::size_t align) noexcept {
    if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__)
        ::operator delete(block);
    else
        ::operator delete(block, std::align_val_t{align});
}

// One shelf per thread and block size: a record freed on another thread goes to that thread's.
template <std::size_t Size, std::size_t Align>
class Pool {
public:
    static Shelf& Mine() {
        thread_local constinit Shelf shelf{nullptr, 0, false};
        return shelf;
    }

    static void* Take() {
        Shelf& mine = Mine();
        if (FreeBlock* block = mine.head) {
            UnpoisonMemory(block, Size);
            mine.head = block->next;
            --mine.count;
            return block;
        }
        return NewBlock(Size, Align);
    }

    static void Give(void* memory) noexcept {
        static_assert(Size >= sizeof(FreeBlock));   // blocks come from operator new, aligned for it
        Shelf& mine = Mine();
        if (mine.closed || mine.count >= kShelfBytes / Size) {
            DeleteBlock(memory, Align);
            return;
        }
        // Made with the thread's first kept block: hands the kept blocks back when the thread ends.
        thread_local Drain drain;
        auto* block = new (memory) FreeBlock{mine.head};
        // Kept poisoned in the sanitizer build, so a record read after it went is caught.
        PoisonMemory(block, Size);
        mine.head = block;
        ++mine.count;
    }

private:
    struct Drain {
        ~Drain() {
            Shelf& mine = Mine();
            mine.closed = true;
            while (FreeBlock* block = mine.head) {
                UnpoisonMemory(block, Size);
                mine.head = block->next;
                DeleteBlock(block, Align);
            }
            mine.count = 0;
        }
    };
};

}  // namespace record_pool_detail

// An allocator for records made one at a time (through std::allocate_shared): single blocks come
// from the calling thread's shelf for their size, anything else from the general allocator.
template <typename T>
class RecordAllocator {
public:
    using value_type = T;

    RecordAllocator() noexcept = default;
    template <typename U>
    RecordAllocator(const RecordAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n != 1) return std::allocator<T>().allocate(n);
        return static_cast<T*>(record_pool_detail::Pool<sizeof(T), alignof(T)>::Take());
    }
    void deallocate(T* memory, std::size_t n) noexcept {
        if (n != 1) {
            std::allocator<T>().deallocate(memory, n);
            return;
        }
        record_pool_detail::Pool<sizeof(T), alignof(T)>::Give(memory);
    }

    template <typename U>
    friend bool operator==(const RecordAllocator&, const RecordAllocator<U>&) noexcept {
        return true;
    }
};

template <typename T, typename... Args>
std::shared_ptr<T> MakeRecord(Args&&... args) {
    return std::allocate_shared<T>(RecordAllocator<T>(), std::forward<Args>(args)...);
}

// How many blocks of T's size the calling thread keeps.
template <typename T>
std::size_t KeptRecordBlocks() {
    return record_pool_detail::Pool<sizeof(T), alignof(T)>::Mine().count;
}

template <typename T>
constexpr std::size_t kMaxKeptRecordBlocks = record_pool_detail::kShelfBytes / sizeof(T);

}  // namespace vellory::platform
