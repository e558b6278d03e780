// script/small_blocks.h: the memory behind the Lua state's small blocks. Other half:
// script/small_blocks.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/poison.h"

namespace vellory::script {

// Lua makes and drops many small blocks (strings, closures, tables, the compiler's arrays). Here
// they come from free lists, one per size class, carved from large chunks that stay until the
// pool goes; larger blocks go to the C library. The caller gives back each block with the size it
// asked for last, as lua_Alloc does, so that no block needs a header.
//
// A free block serves its class only, so the chunks are bounded: past `chunk_bytes_bound` small
// blocks come from the C library too, and a script that fills one class after another cannot make
// the process hold much more than the engine's memory limit.
class SmallBlocks {
public:
    static constexpr std::size_t kGranule = 16;    // class step and alignment
    static constexpr std::size_t kLargest = 512;   // past it, the C library
    static constexpr std::size_t kChunkBytes = std::size_t{64} << 10;

    explicit SmallBlocks(std::size_t chunk_bytes_bound = std::size_t{64} << 20) : chunk_bound_(chunk_bytes_bound) {}
    ~SmallBlocks();
    SmallBlocks(const SmallBlocks&) = delete;
    SmallBlocks& operator=(const SmallBlocks&) = delete;

    // lua_Alloc's realloc for a non-zero `new_size`: `block` (null with `old_size` 0 for a new
    // one) moved or kept to hold `new_size` bytes, its first bytes kept. Null when memory runs out,
    // with `block` untouched; shrinking never fails.
    void* Resize(void* block, std::size_t old_size, std::size_t new_size) {
        if (!block && Small(new_size)) return Take(new_size);
        if (block && Small(old_size) && Small(new_size) && ClassOf(old_size) == ClassOf(new_size)) return block;
        return Move(block, old_size, new_size);
    }
    // Gives back `block` (not null) of `size` bytes.
    void Release(void* block, std::size_t size) {
        if (Small(size) && (!mixed_ || Owns(block)))
            Give(block, size);
        else
            std::free(block);
    }

    std::size_t chunk_bytes() const { return chunks_.size() * kChunkBytes; }

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    static constexpr std::size_t kClasses = kLargest / kGranule;

    static bool Small(std::size_t size) { return size <= kLargest; }
    static std::size_t ClassOf(std::size_t size) { return (size - 1) / kGranule; }   // size >= 1

    // The common cases stay inline: Lua calls the allocator thousands of times a screen load.
    void* Take(std::size_t size) {
        const std::size_t kind = ClassOf(size);
        FreeBlock* block = free_[kind];
        if (!block) return Carve(kind);
        platform::UnpoisonMemory(block, (kind + 1) * kGranule);
        free_[kind] = block->next;
        return block;
    }
    void Give(void* block, std::size_t size) {
        const std::size_t kind = ClassOf(size);
        auto* entry = static_cast<FreeBlock*>(block);
        entry->next = free_[kind];
        free_[kind] = entry;
        platform::PoisonMemory(block, (kind + 1) * kGranule);
    }
    // A new block of class `kind` from the newest chunk, a new chunk, or past the bound the C library.
    void* Carve(std::size_t kind);
    // The rest of Resize: to or from the C library, or to another class.
    void* Move(void* block, std::size_t old_size, std::size_t new_size);
    // True when `block` lies in a chunk (chunks are aligned to their size and kept sorted).
    bool Owns(const void* block) const;

    // Blocks in the free lists stay poisoned in the sanitizer build, so that C++ code holding a
    // pointer into a freed Lua string is still caught there.
    FreeBlock* free_[kClasses] = {};
    char* next_ = nullptr;   // the unused rest of the newest chunk
    char* end_ = nullptr;
    std::vector<std::uintptr_t> chunks_;   // sorted
    std::size_t chunk_bound_;
    // Some small blocks come from the C library (past the bound, or a large block shrunk in place
    // when memory ran out): from then on a small block given back is looked up among the chunks.
    bool mixed_ = false;
};

}  // namespace vellory::script
