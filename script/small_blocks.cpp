// script/small_blocks.cpp: size-class pool for the Lua state (script/small_blocks.h).
#include "script/small_blocks.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vellory::script {

SmallBlocks::~SmallBlocks() {
    for (std::uintptr_t chunk : chunks_) {
        platform::UnpoisonMemory(reinterpret_cast<void*>(chunk), kChunkBytes);
        std::free(reinterpret_cast<void*>(chunk));
    }
}

bool SmallBlocks::Owns(const void* block) const {
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(block) & ~(std::uintptr_t{kChunkBytes} - 1);
    return std::binary_search(chunks_.begin(), chunks_.end(), base);
}

void* SmallBlocks::Carve(std::size_t kind) {
    const std::size_t bytes = (kind + 1) * kGranule;
    if (static_cast<std::size_t>(end_ - next_) < bytes) {
        if (chunk_bytes() + kChunkBytes > chunk_bound_) {
            mixed_ = true;
            return std::malloc(bytes);
        }
        // The rest of the old chunk is too small for this class and stays unused.
        void* chunk = std::aligned_alloc(kChunkBytes, kChunkBytes);
        if (!chunk) return nullptr;
        const auto address = reinterpret_cast<std::uintptr_t>(chunk);
        try {
            chunks_.insert(std::upper_bound(chunks_.begin(), chunks_.end(), address), address);
        } catch (const std::bad_alloc&) {
            std::free(chunk);
            return nullptr;
        }
        platform::PoisonMemory(chunk, kChunkBytes);
        next_ = static_cast<char*>(chunk);
        end_ = next_ + kChunkBytes;
    }
    void* block = next_;
    next_ += bytes;
    platform::UnpoisonMemory(block, bytes);
    return block;
}

void* SmallBlocks::Move(void* block, std::size_t old_size, std::size_t new_size) {
    if (!block) return std::malloc(new_size);   // large: a small new block is taken inline
    if (!Small(old_size) && !Small(new_size)) return std::realloc(block, new_size);
    void* moved = Small(new_size) ? Take(new_size) : std::malloc(new_size);
    if (!moved) {
        if (new_size >= old_size) return nullptr;
        // Shrinking never fails: the block stays, at least as large as its new class asks.
        if (!Small(old_size)) mixed_ = true;
        return block;
    }
    std::memcpy(moved, block, std::min(old_size, new_size));
    Release(block, old_size);
    return moved;
}

}  // namespace vellory::script
