// platform/node/node.cpp: node editing and the file helpers. Header: platform/node.h;
// the readers and the writer are in platform/node/xml.cpp and platform/node/json.cpp.
#include "platform/node.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <atomic>
#include <cstring>
#include <list>
#include <mutex>

#include "platform/node/arena.h"
#include "platform/node/same_tree.h"
#include "platform/node/xml_in_place.h"
#include "platform/poison.h"
#include "platform/vfs.h"

namespace vellory::platform {

namespace node_detail {
namespace {

constexpr std::size_t kChunkGrain = 4096;
constexpr std::size_t kStoreBytes = std::size_t{8} << 20;   // what a few screens' documents take
constexpr std::size_t kStoreChunks = 32;

// Idle chunks kept for reuse. `bytes` is the sum of the sizes in `chunks`, and both change
// together under `mutex`.
struct ChunkStore {
    struct Stored {
        std::byte* data;
        std::size_t size;
    };
    std::mutex mutex;
    std::vector<Stored> chunks;
    std::size_t bytes = 0;
};

// Never destroyed: a document may go after static destructors have run.
ChunkStore& Store() {
    static ChunkStore* const store = new ChunkStore;
    return *store;
}

}  // namespace

std::byte* TakeChunk(std::size_t& size) {
    // Rounds up to whole grains: 5000 becomes 8192, while 4096 stays as it is. `size` is also an
    // output, and the caller must hand the same value to GiveBackChunk.
    size = (size + kChunkGrain - 1) / kChunkGrain * kChunkGrain;
    {
        ChunkStore& store = Store();
        const std::lock_guard lock(store.mutex);
        // The smallest that fits, and no more than twice the room: a small document that lives
        // long must not hold a large chunk.
        auto best = store.chunks.end();
        for (auto it = store.chunks.begin(); it != store.chunks.end(); ++it)
            if (it->size >= size && it->size <= 2 * size && (best == store.chunks.end() || it->size < best->size))
                best = it;
        if (best != store.chunks.end()) {
            std::byte* chunk = best->data;
            // A reused chunk may be larger than asked for. Its real size goes to the caller, or
            // `bytes` would drift when the chunk comes back.
            size = best->size;
            store.bytes -= size;
            *best = store.chunks.back();
            // The last entry has just been copied over the chosen one, so dropping the end removes
            // the choice without shifting the rest. Order in the store carries no meaning.
            store.chunks.pop_back();
            UnpoisonMemory(chunk, size);
            return chunk;
        }
    }
    // Reached with the lock already released, so a slow allocation does not hold up other threads.
    return new std::byte[size];
}

void GiveBackChunk(std::byte* chunk, std::size_t size) {
    {
        ChunkStore& store = Store();
        const std::lock_guard lock(store.mutex);
        // Both limits must hold, so many small chunks are bounded by count and a few large ones by
        // bytes. A chunk that does not fit is freed below, outside the lock.
        if (store.bytes + size <= kStoreBytes && store.chunks.size() < kStoreChunks) {
            // Kept poisoned in the sanitizer build, so a node read after its document went is caught.
            PoisonMemory(chunk, size);
            store.chunks.push_back({chunk, size});
            store.bytes += size;
            return;
        }
    }
    delete[] chunk;
}

// Counts idle chunks only; those in use by documents left the sum when TakeChunk handed them out.
std::size_t StoredChunkBytes() {
    ChunkStore& store = Store();
    const std::lock_guard lock(store.mutex);
    return store.bytes;
}

}  // namespace node_detail

NodeTreeBuilder::NodeTreeBuilder(std::size_t bytes) : arena_(new NodeArena(bytes)) {}

NodeTreeBuilder::~NodeTreeBuilder() {
    if (arena_) arena_->Release(1 + spare_references_);
}

NodePtr NodeTreeBuilder::Create(NodeText name) { return NewNode(name); }

char* NodeTreeBuilder::CopyToEdit(std::string_view text) {
    // One byte more than the text for the closing NUL, so "id" takes 3 bytes. Characters need no
    // alignment, hence the 1.
    char* out = static_cast<char*>(arena_->Allocate(text.size() + 1, 1));
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

NodeText NodeTreeBuilder::Copy(std::string_view text) {
    if (text.empty()) return {};
    return {CopyToEdit(text), text.size()};
}

char* NodeTreeBuilder::Adopt(std::string&& text) { return arena_->Adopt(std::move(text)); }

// Call it before filling the node: a list that already has items keeps its storage, and its count
// is treated as 0.
void NodeTreeBuilder::Reserve(Node& node, std::size_t attributes, std::size_t children) {
    if (!node.attributes_.empty()) attributes = 0;
    if (!node.children_.empty()) children = 0;
    if (attributes == 0 && children == 0) return;
    // Both lists share one block, attributes first. With 2 attributes and 3 children, the children
    // start 2 * sizeof(NodeAttribute) bytes in.
    std::byte* room = ListRoom(attributes, children);
    if (attributes > 0) node.attributes_.Borrow(room, attributes);
    if (children > 0) node.children_.Borrow(room + attributes * sizeof(NodeAttribute), children);
}

// Covers nodes and their lists only; the bytes of names and values are not counted.
std::size_t NodeTreeBuilder::Bytes(std::size_t nodes, std::size_t attributes, std::size_t children) {
    return nodes * node_detail::kNodeBlockBytes + attributes * sizeof(NodeAttribute) + children * sizeof(NodePtr);
}

// Makes a heap copy and marks it with kOwned in the size word. An empty text allocates nothing and
// carries no mark.
NodeText NodeText::Own(std::string_view text) {
    if (text.empty()) return {};
    char* out = new char[text.size() + 1];
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return {out, text.size() | kOwned};
}

Node::Node(const Node& other)
    : name_(other.name_.Dup()), name_bits_(other.name_bits_), attributes_(other.attributes_), children_(other.children_) {
    // The copy takes its own reference, since it may outlive the source while its contents still
    // point into that arena.
    HoldArena(other.arena_);
}

Node::Node(Node&& other) noexcept
    : name_(std::exchange(other.name_, {})),
      name_bits_(std::exchange(other.name_bits_, 0)),
      attributes_(std::move(other.attributes_)),
      children_(std::move(other.children_)) {
    // `other` gives up its contents but keeps its arena pointer and any reference it has, so each
    // of the two nodes drops its own.
    HoldArena(other.arena_);
}

Node& Node::operator=(const Node& other) {
    // The full copy is made before this node changes, so a throw while copying leaves it as it
    // was, and `other` may sit inside this node's own subtree.
    if (this != &other) *this = Node(other);
    return *this;
}

Node& Node::operator=(Node&& other) noexcept {
    if (this == &other) return *this;
    // The old contents go with `taken`; what this node now points into is held by it.
    Node taken(std::move(other));
    std::swap(name_, taken.name_);
    std::swap(name_bits_, taken.name_bits_);
    std::swap(attributes_, taken.attributes_);
    std::swap(children_, taken.children_);
    std::swap(arena_, taken.arena_);
    std::swap(holds_arena_, taken.holds_arena_);
    return *this;
}

void Node::HoldArena(NodeArena* arena) {
    DropArena();
    if (arena == nullptr) return;
    arena->Retain();
    arena_ = arena;
    holds_arena_ = true;
}

// arena_ can be set without a reference being held, so only holds_arena_ decides on the release.
// Clearing both makes a second call harmless.
void Node::DropArena() {
    if (holds_arena_) arena_->Release();
    arena_ = nullptr;
    holds_arena_ = false;
}

void Node::SetName(std::string_view name) {
    // Copied before the old name is freed, because `name` may be a view of it.
    NodeText fresh = NodeText::Own(name);
    name_.Free();
    name_ = fresh;
}

Node::~Node() {
    name_.Free();
    // The guard covers the early return too. It is declared before `pending`, so it is destroyed
    // after it, and the arena reference lasts while the children go.
    struct ArenaDrop {
        Node& node;
        ~ArenaDrop() { node.DropArena(); }
    } drop{*this};
    // Children whose last owner is this tree hand their own children over before they go, so
    // each node dies with an empty child list; nodes still held elsewhere keep theirs.
    if (children_.empty()) return;
    std::vector<NodePtr> pending;
    children_.TakeInto(pending);
    while (!pending.empty()) {
        // Each node leaves the list before its children join it, and it dies at the end of the
        // pass with none left. A chain of 100000 nodes thus unwinds in this loop instead of
        // nesting 100000 destructor calls.
        NodePtr node = std::move(pending.back());
        pending.pop_back();
        if (node.use_count() != 1) continue;
        node->children_.TakeInto(pending);
    }
}

// The fallback is for a missing attribute only; one that is present but empty gives an empty
// string.
std::string Node::AttributeOr(std::string_view name, std::string fallback) const {
    const NodeText* value = Attribute(name);
    return value ? std::string(*value) : std::move(fallback);
}

// Replaces the first attribute of that name and leaves later duplicates alone. name_bits_ needs no
// update there, as the name stays.
void Node::SetAttribute(std::string_view name, std::string_view value) {
    NodeAttribute* attributes = attributes_.MutableData();
    for (std::size_t i = 0; i < attributes_.size(); ++i) {
        if (attributes[i].first == name) {
            // Copied before the old text goes: `value` may be that very text.
            NodeText fresh = NodeText::Own(value);
            attributes[i].second.Free();
            attributes[i].second = fresh;
            return;
        }
    }
    AddAttribute(name, value);
}

// Appends without looking for the name, so a repeated name gives two entries. The new name's bit
// must join name_bits_ here.
void Node::AddAttribute(std::string_view name, std::string_view value) {
    name_bits_ |= NameBit(attributes_.EmplaceBack(name, value).first);
}

bool Node::RemoveAttribute(std::string_view name) {
    auto it = std::find_if(attributes_.begin(), attributes_.end(), [&](const auto& a) { return a.first == name; });
    if (it == attributes_.end()) return false;
    attributes_.Erase(static_cast<std::size_t>(it - attributes_.begin()));
    // Recounted rather than cleared, since another attribute of the same name may remain and still
    // need the bit.
    RecountNameBits();
    return true;
}

NodePtr Node::Child(std::string_view name) const {
    for (const auto& child : children_)
        if (child->Name() == name) return child;
    return nullptr;
}

// The result shares the nodes with this tree, so edits through it show in both.
std::vector<NodePtr> Node::ChildrenNamed(std::string_view name) const {
    std::vector<NodePtr> out;
    for (const auto& child : children_)
        if (child->Name() == name) out.push_back(child);
    return out;
}

NodePtr Node::AddChild(std::string_view name) { return children_.EmplaceBack(Create(name)); }

void Node::AppendChild(NodePtr child) {
    // A null child is dropped here, because lookups such as Child() dereference the entries
    // without a check.
    if (child) children_.EmplaceBack(std::move(child));
}

bool Node::RemoveChild(const NodePtr& child) {
    // Matches the pointer, not the content: an equal but separate node is not found. If the same
    // node was added twice, only the first entry goes.
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) return false;
    children_.Erase(static_cast<std::size_t>(it - children_.begin()));
    return true;
}

bool SameTree(const Node& a, const Node& b) {
    std::vector<std::pair<const Node*, const Node*>> pending{{&a, &b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (x->Name() != y->Name() || x->Attributes() != y->Attributes() ||
            x->Children().size() != y->Children().size())
            return false;
        // The child counts were found equal above, so one index is valid for both lists.
        for (std::size_t i = 0; i < x->Children().size(); ++i)
            pending.emplace_back(x->Children()[i].get(), y->Children()[i].get());
    }
    return true;
}

// The file's text is handed over as a temporary, and the tree keeps it as the storage of its names
// and values.
NodePtr LoadXmlFile(const FileSystem& fs, const std::string& name) { return ParseXmlInPlace(fs.ReadFile(name), name); }

NodePtr LoadXmlFile(const FileSystem& fs, const std::string& name, std::string& found_as) {
    // Parse errors carry the requested `name`, not the one stored in `found_as`.
    return ParseXmlInPlace(fs.ReadFile(name, &found_as), name);
}

NodePtr LoadJsonFile(const FileSystem& fs, const std::string& name) { return ParseJson(fs.ReadFile(name), name); }

// WriteXml finishes before the write begins, so a tree with a name that is not valid XML fails
// without touching the file.
void SaveXmlFile(FileSystem& fs, const std::string& name, const Node& root) { fs.WriteFileSafely(name, WriteXml(root)); }

}  // namespace vellory::platform
