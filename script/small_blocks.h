// script/small_blocks.h: the memory behind the Lua state's small blocks. Other half:
// script/small_blocks.cpp.
#pragma once

#include <cstddef>
#include <vector>

namespace vellory::script {

// Lua makes and drops many small blocks (strings, closures, tables, the compiler's arrays). Here
// they come from free lists, one per size class, carved from large chunks that stay until the
// pool goes; larger blocks go to the C library. The caller gives back each block with the size it
// asked for last, as lua_Alloc does, so that no block needs a header.
class SmallBlocks {
public:
    static constexpr std::size_t kGranule = 16;    // class step and alignment
    static constexpr std::size_t kLargest = 512;   // past it, the C library

    SmallBlocks() = default;
    ~SmallBlocks();
    SmallBlocks(const SmallBlocks&) = delete;
    SmallBlocks& operator=(const SmallBlocks&) = delete;

    // lua_Alloc's realloc for a non-zero `new_size`: `block` (null with `old_size` 0 for a new
    // one) moved or kept to hold `new_size` bytes, its first bytes kept. Null when memory runs out,
    // with `block` untouched; shrinking never fails.
    void* Resize(void* block, std::size_t old_size, std::size_t new_size);
    // Gives back `block` (not null) of `size` bytes.
    void Release(void* block, std::size_t size);

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    static constexpr std::size_t kClasses = kLargest / kGranule;
    static constexpr std::size_t kChunkBytes = std::size_t{64} << 10;

    static bool Small(std::size_t size) { return size <= kLargest; }
    static std::size_t ClassOf(std::size_t size) { return (size - 1) / kGranule; }   // size >= 1

    void* Take(std::size_t size);
    void Give(void* block, std::size_t size);

    FreeBlock* free_[kClasses] = {};
    char* next_ = nullptr;   // the unused rest of the newest chunk
    char* end_ = nullptr;
    std::vector<void*> chunks_;
};

}  // namespace vellory::script
