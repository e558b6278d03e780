// platform/node/arena.h: the arena a document's nodes live in, and the builder steps that readers
// call once a node (platform/node.h). Defined here, not in node.cpp, so that a reader's loop
// inlines them; only the readers and node.cpp include it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/node.h"

namespace vellory::platform {

namespace node_detail {
// Arena chunks go back to a small process-wide store when their document goes, so the next
// document of about the same size takes memory already mapped and warm instead of faulting in
// fresh pages. `size` is rounded up; a chunk comes back with its real size.
std::byte* TakeChunk(std::size_t& size);
void GiveBackChunk(std::byte* chunk, std::size_t size);
// The bytes the store holds now (for tests).
std::size_t StoredChunkBytes();
}  // namespace node_detail

// Bump allocation in chunks; nothing is freed before the whole arena goes. Each node's shared
// block holds one reference, taken when the block is allocated and dropped when it is freed, so
// the arena goes with the last of its nodes (and its builder) without a shared pointer per copy
// of the allocator.
class NodeArena {
public:
    explicit NodeArena(std::size_t bytes) : next_chunk_(std::max<std::size_t>(bytes, kMinChunk)) {}
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;
    ~NodeArena() {
        for (const Chunk& chunk : chunks_) node_detail::GiveBackChunk(chunk.data, chunk.size);
    }

    void Retain(std::size_t count = 1) { refs_.fetch_add(count, std::memory_order_relaxed); }
    // Nodes of one document may go on different threads: the last release sees every other one.
    void Release(std::size_t count = 1) {
        if (refs_.fetch_sub(count, std::memory_order_acq_rel) == count) delete this;
    }

    char* Adopt(std::string&& text) {
        buffers_.push_back(std::move(text));
        return buffers_.back().data();
    }

    // `align` is a power of two.
    void* Allocate(std::size_t bytes, std::size_t align) {
        std::size_t pad = (0 - reinterpret_cast<std::uintptr_t>(cursor_)) & (align - 1);
        if (pad + bytes > left_) [[unlikely]] {
            NewChunk(bytes + align);
            pad = (0 - reinterpret_cast<std::uintptr_t>(cursor_)) & (align - 1);
        }
        void* p = cursor_ + pad;
        cursor_ += pad + bytes;
        left_ -= pad + bytes;
        return p;
    }

    // A node's shared block takes the room of its lists at its end (`tail` bytes, set before the
    // block is allocated), so a node costs one step of the arena. `tail_room` is where they go.
    static constexpr std::size_t kTailAlign = std::max(alignof(NodeAttribute), alignof(NodePtr));
    void* AllocateBlock(std::size_t bytes, std::size_t align) {
        const std::size_t head = (bytes + kTailAlign - 1) & ~(kTailAlign - 1);
        auto* block = static_cast<std::byte*>(Allocate(head + tail, std::max(align, kTailAlign)));
        tail_room = block + head;
        tail = 0;
        return block;
    }
    std::size_t tail = 0;
    std::byte* tail_room = nullptr;

private:
    static constexpr std::size_t kMinChunk = 1024;
    static constexpr std::size_t kMaxChunk = std::size_t{1} << 20;

    void NewChunk(std::size_t at_least) {
        std::size_t size = std::max(next_chunk_, at_least);
        chunks_.reserve(chunks_.size() + 1);   // so that a taken chunk is never lost to a throw
        std::byte* chunk = node_detail::TakeChunk(size);   // left uninitialized: every slot is constructed in place
        chunks_.push_back({chunk, size});
        cursor_ = chunk;
        left_ = size;
        next_chunk_ = std::min(size * 2, kMaxChunk);
    }

    struct Chunk {
        std::byte* data;
        std::size_t size;
    };

    std::atomic<std::size_t> refs_{1};   // the builder's
    std::vector<Chunk> chunks_;
    std::list<std::string> buffers_;   // adopted document texts: a list, so they never move
    std::byte* cursor_ = nullptr;
    std::size_t left_ = 0;
    std::size_t next_chunk_;
};

namespace node_detail {

// Copies are free; the one block each allocation makes holds a reference to the arena, which
// the builder took for it beforehand (NodeTreeBuilder::NewNode).
template <typename T>
struct ArenaAllocator {
    using value_type = T;
    explicit ArenaAllocator(NodeArena* a) : arena(a) {}
    template <typename U>
    ArenaAllocator(const ArenaAllocator<U>& other) : arena(other.arena) {}
    T* allocate(std::size_t n) { return static_cast<T*>(arena->AllocateBlock(n * sizeof(T), alignof(T))); }
    void deallocate(T*, std::size_t) { arena->Release(); }
    template <typename U>
    bool operator==(const ArenaAllocator<U>& other) const { return arena == other.arena; }

    NodeArena* arena;
};

// The size of a node's shared block as allocate_shared makes it, with room for alignment.
inline constexpr std::size_t kNodeBlockBytes = sizeof(Node) + 64;

}  // namespace node_detail

inline NodePtr NodeTreeBuilder::NewNode(NodeText name, std::size_t attributes, std::size_t children) {
    // References for the nodes to come are taken a batch at a time, ahead of the nodes, so the
    // count never falls short of the holders and a document costs a few atomic steps, not one a node.
    if (spare_references_ == 0) [[unlikely]] {
        constexpr std::size_t kBatch = 256;
        arena_->Retain(kBatch);
        spare_references_ = kBatch;
    }
    static_assert(sizeof(NodeAttribute) % alignof(NodePtr) == 0);
    arena_->tail = attributes * sizeof(NodeAttribute) + children * sizeof(NodePtr);
    NodePtr node = std::allocate_shared<Node>(node_detail::ArenaAllocator<Node>(arena_), Node::ArenaTag{}, arena_, name,
                                              arena_->tail_room, static_cast<std::uint32_t>(attributes),
                                              static_cast<std::uint32_t>(children));
    --spare_references_;
    return node;
}

// One piece of the arena for both lists of a node: the attributes first, then the children.
inline std::byte* NodeTreeBuilder::ListRoom(std::size_t attributes, std::size_t children) {
    return static_cast<std::byte*>(
        arena_->Allocate(attributes * sizeof(NodeAttribute) + children * sizeof(NodePtr), NodeArena::kTailAlign));
}

[[gnu::always_inline]] inline void NodeTreeBuilder::Make(NodeText name, const AttributeTexts* attributes, std::size_t attribute_count,
                                  std::vector<NodePtr>& nodes, std::size_t first_child) {
    const std::size_t child_count = nodes.size() - first_child;
    NodePtr node = NewNode(name, attribute_count, child_count);
    Node& made = *node;
    if (attribute_count > 0) {
        NodeAttribute* slots = made.attributes_.MutableData();
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < attribute_count; ++i) {
            new (slots + i) NodeAttribute(NodeAttribute::Views{}, attributes[i].name, attributes[i].value);
            bits |= Node::NameBit(attributes[i].name);
        }
        made.name_bits_ = bits;
    }
    if (child_count > 0) {
        NodePtr* slots = made.children_.MutableData();
        NodePtr* from = nodes.data() + first_child;
        for (std::size_t i = 0; i < child_count; ++i) new (slots + i) NodePtr(std::move(from[i]));
        nodes.resize(first_child);
    }
    nodes.push_back(std::move(node));
}

}  // namespace vellory::platform
