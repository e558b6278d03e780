// platform/node.h: node trees: named nodes, ordered text attributes, ordered children.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellory::platform {

class FileSystem;

class Node;
using NodePtr = std::shared_ptr<Node>;

// A node's name or attribute text: a view of NUL-terminated characters that the node keeps
// valid while the text is neither set nor removed (and, for a node read from a document, while
// the node or any copy of it lives). It reads like a std::string_view; c_str() is always
// NUL-terminated, though a text set by an edit may hold NUL bytes of its own.
class NodeText {
public:
    constexpr NodeText() = default;
    // `data[size]` is NUL.
    constexpr NodeText(const char* data, std::size_t size) : data_(data), size_(size) {}

    const char* data() const { return data_; }
    const char* c_str() const { return data_; }
    std::size_t size() const { return size_ & ~kOwned; }
    std::size_t length() const { return size(); }
    bool empty() const { return size() == 0; }
    const char* begin() const { return data_; }
    const char* end() const { return data_ + size(); }
    char operator[](std::size_t i) const { return data_[i]; }
    std::size_t find(std::string_view part, std::size_t from = 0) const { return std::string_view(*this).find(part, from); }
    std::size_t find(char c, std::size_t from = 0) const { return std::string_view(*this).find(c, from); }
    bool starts_with(std::string_view prefix) const { return std::string_view(*this).starts_with(prefix); }
    bool ends_with(std::string_view suffix) const { return std::string_view(*this).ends_with(suffix); }

    operator std::string_view() const { return {data_, size()}; }
    operator std::string() const { return {data_, size()}; }

    friend bool operator==(const NodeText& a, const NodeText& b) { return std::string_view(a) == std::string_view(b); }
    friend bool operator==(const NodeText& a, std::string_view b) { return std::string_view(a) == b; }
    friend bool operator==(const NodeText& a, const char* b) { return std::string_view(a) == b; }
    friend bool operator==(const NodeText& a, const std::string& b) { return std::string_view(a) == b; }
    friend auto operator<=>(const NodeText& a, const NodeText& b) { return std::string_view(a) <=> std::string_view(b); }
    friend auto operator<=>(const NodeText& a, std::string_view b) { return std::string_view(a) <=> b; }
    friend auto operator<=>(const NodeText& a, const char* b) { return std::string_view(a) <=> std::string_view(b); }
    friend auto operator<=>(const NodeText& a, const std::string& b) { return std::string_view(a) <=> std::string_view(b); }
    friend std::string operator+(const std::string& a, const NodeText& b) { return std::string(a).append(b.data(), b.size()); }
    friend std::string operator+(const NodeText& a, const std::string& b) { return std::string(a).append(b); }
    friend std::string operator+(const char* a, const NodeText& b) { return std::string(a).append(b.data(), b.size()); }
    friend std::string operator+(const NodeText& a, const char* b) { return std::string(a).append(b); }
    friend std::ostream& operator<<(std::ostream& out, const NodeText& text) { return out << std::string_view(text); }

private:
    friend class Node;
    friend struct NodeAttribute;
    static constexpr std::size_t kOwned = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);

    // A heap copy that its holder frees (the flag rides in the size's top bit, which no real
    // text needs).
    static NodeText Own(std::string_view text);
    bool owned() const { return (size_ & kOwned) != 0; }
    void Free() {
        if (owned()) delete[] data_;
        *this = NodeText();
    }
    NodeText Dup() const { return owned() ? Own(*this) : *this; }

    const char* data_ = "";
    std::size_t size_ = 0;
};

// One attribute: two texts. Texts read from a document are views into it; texts set by an
// edit are owned by the entry, and a copy of the entry copies them.
struct NodeAttribute {
    using first_type = NodeText;
    using second_type = NodeText;

    NodeAttribute(std::string_view name, std::string_view value) : first(NodeText::Own(name)), second(NodeText::Own(value)) {}
    NodeAttribute(const NodeAttribute& other) : first(other.first.Dup()), second(other.second.Dup()) {}
    NodeAttribute(NodeAttribute&& other) noexcept : first(std::exchange(other.first, {})), second(std::exchange(other.second, {})) {}
    NodeAttribute& operator=(const NodeAttribute& other) {
        if (this != &other) *this = NodeAttribute(other);
        return *this;
    }
    NodeAttribute& operator=(NodeAttribute&& other) noexcept {
        std::swap(first, other.first);
        std::swap(second, other.second);
        return *this;
    }
    ~NodeAttribute() {
        first.Free();
        second.Free();
    }
    friend bool operator==(const NodeAttribute& a, const NodeAttribute& b) { return a.first == b.first && a.second == b.second; }
    template <typename A, typename B>
    friend bool operator==(const NodeAttribute& a, const std::pair<A, B>& b) { return a.first == b.first && a.second == b.second; }

    NodeText first;
    NodeText second;

private:
    friend class NodeTreeBuilder;
    struct Views {};

public:
    // Only NodeTreeBuilder can name the tag: texts that live in a document.
    NodeAttribute(Views, NodeText name, NodeText value) : first(name), second(value) {}
};

class NodeArena;
class NodeTreeBuilder;

// The ordered list of a node's attributes or children: read like a vector. A node read from a
// document starts with its list in the document's arena; an edit past its room moves it to the
// heap, so editing never touches the arena's other nodes.
template <typename T>
class NodeList {
public:
    using value_type = T;
    using size_type = std::size_t;
    using const_iterator = const T*;
    using iterator = const T*;
    using const_reference = const T&;
    using reference = const T&;
    using const_reverse_iterator = std::reverse_iterator<const T*>;

    NodeList() = default;
    // `count` slots of arena room, which the list's maker constructs at once.
    NodeList(T* room, std::uint32_t count) : data_(room), size_(count), capacity_(count) {}
    NodeList(const NodeList& other) { CopyFrom(other.data_, other.size_); }
    NodeList(NodeList&& other) noexcept { MoveFrom(other); }
    NodeList& operator=(const NodeList& other) {
        if (this != &other) {
            NodeList copy(other);
            Release();
            MoveFrom(copy);
        }
        return *this;
    }
    NodeList& operator=(NodeList&& other) noexcept {
        if (this != &other) {
            Release();
            MoveFrom(other);
        }
        return *this;
    }
    ~NodeList() { Release(); }

    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    const T& at(std::size_t i) const {
        if (i >= size_) throw std::out_of_range("NodeList::at");
        return data_[i];
    }
    const T& front() const { return data_[0]; }
    const T& back() const { return data_[size_ - 1]; }

    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }
    template <typename U>
    friend bool operator==(const NodeList& a, const std::vector<U>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const T& x, const U& y) { return x == y; });
    }
    friend bool operator==(const NodeList& a, const NodeList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    friend class Node;
    friend class NodeTreeBuilder;

    T* MutableData() { return data_; }
    // Room borrowed from an arena: the arena frees the memory, this list its elements.
    void Borrow(void* memory, std::size_t capacity) {
        Release();
        data_ = static_cast<T*>(memory);
        capacity_ = static_cast<std::uint32_t>(capacity);
        heap_ = false;
    }
    void Reserve(std::size_t capacity) {
        if (capacity > capacity_) Grow(capacity);
    }
    template <typename... Args>
    T& EmplaceBack(Args&&... args) {
        if (size_ == capacity_) Grow(capacity_ < 4 ? 4 : std::size_t{capacity_} * 2);
        T* slot = new (data_ + size_) T(std::forward<Args>(args)...);
        ++size_;
        return *slot;
    }
    void Erase(std::size_t i) {
        for (std::size_t j = i + 1; j < size_; ++j) data_[j - 1] = std::move(data_[j]);
        data_[--size_].~T();
    }
    // Takes the elements out, leaving the list empty with its room.
    void TakeInto(std::vector<T>& out) {
        for (std::size_t i = 0; i < size_; ++i) {
            out.push_back(std::move(data_[i]));
            data_[i].~T();
        }
        size_ = 0;
    }
    void Clear() {
        for (std::size_t i = 0; i < size_; ++i) data_[i].~T();
        size_ = 0;
    }
    void Grow(std::size_t capacity) {
        T* fresh = static_cast<T*>(::operator new(capacity * sizeof(T), std::align_val_t{alignof(T)}));
        for (std::size_t i = 0; i < size_; ++i) {
            new (fresh + i) T(std::move(data_[i]));
            data_[i].~T();
        }
        if (heap_) ::operator delete(data_, std::align_val_t{alignof(T)});
        data_ = fresh;
        capacity_ = static_cast<std::uint32_t>(capacity);
        heap_ = true;
    }
    void CopyFrom(const T* from, std::size_t n) {
        if (n == 0) return;
        Grow(n);
        for (std::size_t i = 0; i < n; ++i) new (data_ + i) T(from[i]);
        size_ = static_cast<std::uint32_t>(n);
    }
    // A list in an arena is copied out: the arena may go before the list's new owner.
    void MoveFrom(NodeList& other) {
        if (other.heap_) {
            data_ = other.data_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            heap_ = true;
            other.data_ = nullptr;
            other.size_ = other.capacity_ = 0;
            other.heap_ = false;
            return;
        }
        if (other.size_ == 0) return;
        Grow(other.size_);
        for (std::size_t i = 0; i < other.size_; ++i) new (data_ + i) T(std::move(other.data_[i]));
        size_ = other.size_;
        other.Clear();
    }
    void Release() {
        Clear();
        if (heap_) ::operator delete(data_, std::align_val_t{alignof(T)});
        data_ = nullptr;
        capacity_ = 0;
        heap_ = false;
    }

    T* data_ = nullptr;
    std::uint32_t size_ = 0;
    // A list is sixteen bytes: a node holds two.
    std::uint32_t capacity_ : 31 = 0;
    std::uint32_t heap_ : 1 = 0;
};

class Node {
    struct ArenaTag {};

public:
    explicit Node(std::string_view name = {}) : name_(NodeText::Own(name)) {}
    // Frees descendants without recursion: a deep tree from outside data must not overflow the stack.
    ~Node();
    // A copy or a moved-to node holds the document its texts point into, so it stays whole
    // after the document's tree is gone; texts set by edits are copied.
    Node(const Node& other);
    Node(Node&& other) noexcept;
    Node& operator=(const Node& other);
    Node& operator=(Node&& other) noexcept;
    static NodePtr Create(std::string_view name) { return std::make_shared<Node>(name); }
    // Only NodeTreeBuilder can name the tag: nodes made in a document's arena, with lists of
    // exactly these sizes at `room`, which is read once the node's block is allocated (the
    // lists' room comes with it); their maker constructs the elements.
    Node(ArenaTag, NodeArena* arena, NodeText name, std::byte* const& room, std::uint32_t attributes, std::uint32_t children)
        : name_(name),
          attributes_(reinterpret_cast<NodeAttribute*>(room), attributes),
          children_(reinterpret_cast<NodePtr*>(room + std::size_t{attributes} * sizeof(NodeAttribute)), children),
          arena_(arena) {}

    const NodeText& Name() const { return name_; }
    void SetName(std::string_view name);

    // Attributes keep their order; setting an existing one replaces its value in place.
    const NodeList<NodeAttribute>& Attributes() const { return attributes_; }
    // nullptr when absent. Loaders ask for dozens of names per element, most of them absent:
    // a one-word summary of the names held turns most of those away before the list is read,
    // and lengths and first letters settle nearly every remaining comparison without a call.
    // Inlined, so a literal name's bit is worked out at compile time. The text stays valid
    // while the attribute is neither set nor removed.
    [[gnu::always_inline]] const NodeText* Attribute(std::string_view name) const {
        if ((name_bits_ & NameBit(name)) == 0) return nullptr;
        return FindAttribute(name);
    }
    std::string AttributeOr(std::string_view name, std::string fallback) const;
    // The same without a copy: valid while the attribute is neither set nor removed.
    [[gnu::always_inline]] std::string_view AttributeView(std::string_view name, std::string_view fallback = {}) const {
        const NodeText* value = Attribute(name);
        return value ? std::string_view(*value) : fallback;
    }
    void SetAttribute(std::string_view name, std::string_view value);
    // Appends even when the name is taken (JSON arrays of scalars keep their values this way).
    void AddAttribute(std::string_view name, std::string_view value);
    bool RemoveAttribute(std::string_view name);
    // Room for `count` more attributes and children: readers that know the counts fill at once.
    void Reserve(std::size_t attributes, std::size_t children) {
        attributes_.Reserve(attributes_.size() + attributes);
        children_.Reserve(children_.size() + children);
    }

    const NodeList<NodePtr>& Children() const { return children_; }
    NodePtr Child(std::string_view name) const;                   // first of that name
    std::vector<NodePtr> ChildrenNamed(std::string_view name) const;
    NodePtr AddChild(std::string_view name);
    void AppendChild(NodePtr child);
    bool RemoveChild(const NodePtr& child);
    void ClearChildren() { children_.Clear(); }

private:
    friend class NodeTreeBuilder;

    const NodeText* FindAttribute(std::string_view name) const {
        const std::size_t size = name.size();
        for (const auto& attribute : attributes_) {
            const NodeText& key = attribute.first;
            if (key.size() == size && (size == 0 || (key.data()[0] == name[0] && std::char_traits<char>::compare(key.data(), name.data(), size) == 0)))
                return &attribute.second;
        }
        return nullptr;
    }
    // One bit of 64 per attribute name, from its length and its first and last letters.
    [[gnu::always_inline]] static std::uint64_t NameBit(std::string_view name) {
        if (name.empty()) return 1;
        const auto first = static_cast<unsigned char>(name.front()), last = static_cast<unsigned char>(name.back());
        return std::uint64_t{1} << ((first * 7u + last * 3u + static_cast<unsigned>(name.size())) & 63u);
    }
    void RecountNameBits() {
        name_bits_ = 0;
        for (const auto& attribute : attributes_) name_bits_ |= NameBit(attribute.first);
    }
    void HoldArena(NodeArena* arena);
    void DropArena();

    NodeText name_;
    std::uint64_t name_bits_ = 0;   // the NameBit of every attribute held
    NodeList<NodeAttribute> attributes_;
    NodeList<NodePtr> children_;
    // The document whose text the views point into. A node made in the arena needs no reference
    // of its own (its shared block holds one); a copy or a moved-to node takes one.
    NodeArena* arena_ = nullptr;
    bool holds_arena_ = false;
};

// Makes the nodes of one document in one arena: each node, its attribute list and its child
// list come from the arena, which lives as long as any node made here. Readers give each node
// its exact counts, so reading a document allocates nothing per node beyond long texts.
class NodeTreeBuilder {
public:
    // `bytes` is a guess of the room the whole tree takes; more is taken as needed.
    explicit NodeTreeBuilder(std::size_t bytes);
    ~NodeTreeBuilder();
    NodeTreeBuilder(NodeTreeBuilder&& other) noexcept
        : arena_(std::exchange(other.arena_, nullptr)), spare_references_(std::exchange(other.spare_references_, 0)) {}
    NodeTreeBuilder& operator=(NodeTreeBuilder&& other) noexcept {
        std::swap(arena_, other.arena_);
        std::swap(spare_references_, other.spare_references_);
        return *this;
    }
    // Two texts that live in the arena (or in static storage).
    struct AttributeTexts {
        NodeText name;
        NodeText value;
    };

    // `name` points into the arena (Copy, Adopt) or at static storage.
    NodePtr Create(NodeText name);
    // A node complete at once, for readers that meet an element's end before they make its node:
    // its attributes, and as its children the nodes of `nodes` from `first_child` on, taken out;
    // the new node then ends `nodes`. Its lists are of exactly their size, and it costs one call.
    // Defined in platform/node/arena.h, which a reader that calls it includes.
    inline void Make(NodeText name, const AttributeTexts* attributes, std::size_t attribute_count,
                     std::vector<NodePtr>& nodes, std::size_t first_child);
    // Room in the arena for exactly this many attributes and children of a node made here.
    void Reserve(Node& node, std::size_t attributes, std::size_t children);
    // Appends an attribute whose texts live in the arena (or in static storage).
    static void AddAttribute(Node& node, NodeText name, NodeText value) {
        node.attributes_.EmplaceBack(NodeAttribute::Views{}, name, value);
        node.name_bits_ |= Node::NameBit(name);
    }
    // Appends a child to a node whose room Reserve made.
    static void AddChild(Node& node, NodePtr&& child) { node.children_.EmplaceBack(std::move(child)); }
    // A NUL-terminated copy of `text` in the arena.
    NodeText Copy(std::string_view text);
    // The same, for a reader that works inside the copy (its texts then point into it).
    char* CopyToEdit(std::string_view text);
    // The arena keeps `text` for the tree's life; the returned characters are the string's own.
    char* Adopt(std::string&& text);
    // Arena room a document of `nodes` nodes, `attributes` attributes and `children` children takes.
    static std::size_t Bytes(std::size_t nodes, std::size_t attributes, std::size_t children);

private:
    // A node whose shared block has room at its end for lists of these sizes.
    inline NodePtr NewNode(NodeText name, std::size_t attributes = 0, std::size_t children = 0);
    inline std::byte* ListRoom(std::size_t attributes, std::size_t children);

    NodeArena* arena_;   // holds one reference, and the spare ones
    std::size_t spare_references_ = 0;   // taken for nodes not made yet
};

// XML: element name, attributes in order, element children (text and comments dropped).
// The root is the document element. Throws Error with the parser's message and the origin.
NodePtr ParseXml(std::string_view text, std::string_view origin);
std::string WriteXml(const Node& root);

// JSON with the mapping of the system: the root node is unnamed; a key becomes a child named by the
// key; a scalar value is that child's first attribute (as text: numbers in their JSON form,
// also past a double's range, booleans "true"/"false"); a null is absent (no child, no element);
// an object or array value is that child's single child (named ""); an array of objects has one
// child per element and an array of scalars keeps its values as attributes (named ""). The whole
// text must be one JSON value: a NUL byte or anything after the value is refused.
NodePtr ParseJson(std::string_view text, std::string_view origin);

// File helpers through the virtual file system. Throw Error on a missing or malformed file.
NodePtr LoadXmlFile(const FileSystem& fs, const std::string& name);
// The same, with the virtual name the file was read under (FileSystem::TryReadFile).
NodePtr LoadXmlFile(const FileSystem& fs, const std::string& name, std::string& found_as);
NodePtr LoadJsonFile(const FileSystem& fs, const std::string& name);
// Safe save: temporary file, flush, rename over the old one.
void SaveXmlFile(FileSystem& fs, const std::string& name, const Node& root);

}  // namespace vellory::platform
