// script/small_blocks.cpp: size-class pool for the Lua state (script/small_blocks.h).
#include "script/small_blocks.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vellory::script {

SmallBlocks::~SmallBlocks() {
    for (void* chunk : chunks_) {
        Unpoison(chunk, kChunkBytes);
        std::free(chunk);
    }
}

void* SmallBlocks::Carve(std::size_t kind) {
    const std::size_t bytes = (kind + 1) * kGranule;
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
        Poison(chunk, kChunkBytes);
        next_ = static_cast<char*>(chunk);
        end_ = next_ + kChunkBytes;
    }
    void* block = next_;
    next_ += bytes;
    Unpoison(block, bytes);
    return block;
}

void* SmallBlocks::Move(void* block, std::size_t old_size, std::size_t new_size) {
    if (!block) return std::malloc(new_size);   // large: a small new block is taken inline
    if (!Small(old_size) && !Small(new_size)) return std::realloc(block, new_size);
    void* moved = Small(new_size) ? Take(new_size) : std::malloc(new_size);
    if (!moved) {
        // A block shrunk in place is at least as large as the class its new size names, so it may
        // join that class's list when it comes back (a large one then stays in the pool for good).
        return new_size < old_size ? block : nullptr;
    }
    std::memcpy(moved, block, std::min(old_size, new_size));
    Release(block, old_size);
    return moved;
}

}  // namespace vellory::script
