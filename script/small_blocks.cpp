// script/small_blocks.cpp: size-class pool for the Lua state (script/small_blocks.h).
#include "script/small_blocks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Blocks in the free lists stay poisoned, so that C++ code holding a pointer into a freed Lua
// string is still caught in the sanitizer build.
#define VELLORY_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define VELLORY_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define VELLORY_POISON(block, size) ((void)(block), (void)(size))
#define VELLORY_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

namespace vellory::script {

SmallBlocks::~SmallBlocks() {
    for (void* chunk : chunks_) {
        VELLORY_UNPOISON(chunk, kChunkBytes);
        std::free(chunk);
    }
}

void* SmallBlocks::Take(std::size_t size) {
    const std::size_t kind = ClassOf(size);
    const std::size_t bytes = (kind + 1) * kGranule;
    if (FreeBlock* block = free_[kind]) {
        VELLORY_UNPOISON(block, bytes);
        free_[kind] = block->next;
        return block;
    }
    if (static_cast<std::size_t>(end_ - next_) < bytes) {
        // The rest of the old chunk is too small for this class and stays unused.
        void* chunk = std::malloc(kChunkBytes);
        if (!chunk) return nullptr;
        try {
            chunks_.push_back(chunk);
        } catch (const std::bad_alloc&) {
            std::free(chunk);
            return nullptr;
        }
        VELLORY_POISON(chunk, kChunkBytes);
        next_ = static_cast<char*>(chunk);
        end_ = next_ + kChunkBytes;
    }
    void* block = next_;
    next_ += bytes;
    VELLORY_UNPOISON(block, bytes);
    return block;
}

void SmallBlocks::Give(void* block, std::size_t size) {
    const std::size_t kind = ClassOf(size);
    auto* entry = static_cast<FreeBlock*>(block);
    entry->next = free_[kind];
    free_[kind] = entry;
    VELLORY_POISON(block, (kind + 1) * kGranule);
}

void* SmallBlocks::Resize(void* block, std::size_t old_size, std::size_t new_size) {
    if (!block) return Small(new_size) ? Take(new_size) : std::malloc(new_size);
    if (!Small(old_size) && !Small(new_size)) return std::realloc(block, new_size);
    if (Small(old_size) && Small(new_size) && ClassOf(old_size) == ClassOf(new_size)) return block;
    void* moved = Small(new_size) ? Take(new_size) : std::malloc(new_size);
    if (!moved) {
        // A block shrunk in place is at least as large as the class its new size names, so it may
        // join that class's list when it comes back (a large one then stays in the pool for good).
        return new_size < old_size ? block : nullptr;
    }
    std::memcpy(moved, block, std::min(old_size, new_size));
    if (Small(old_size))
        Give(block, old_size);
    else
        std::free(block);
    return moved;
}

void SmallBlocks::Release(void* block, std::size_t size) {
    if (Small(size))
        Give(block, size);
    else
        std::free(block);
}

}  // namespace vellory::script
