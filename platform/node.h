// platform/node.h: node trees: named nodes, ordered text attributes, ordered children.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellory::platform {

class FileSystem;

class Node;
using NodePtr = std::shared_ptr<Node>;

class Node {
public:
    explicit Node(std::string name = {}) : name_(std::move(name)) {}
    // Frees descendants without recursion: a deep tree from outside data must not overflow the stack.
    ~Node();
    Node(const Node&) = default;
    Node(Node&&) = default;
    Node& operator=(const Node&) = default;
    Node& operator=(Node&&) = default;
    static NodePtr Create(std::string name) { return std::make_shared<Node>(std::move(name)); }

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    // Attributes keep their order; setting an existing one replaces its value in place.
    const std::vector<std::pair<std::string, std::string>>& Attributes() const { return attributes_; }
    const std::string* Attribute(std::string_view name) const;   // nullptr when absent
    std::string AttributeOr(std::string_view name, std::string fallback) const;
    void SetAttribute(std::string name, std::string value);
    // Appends even when the name is taken (JSON arrays of scalars keep their values this way).
    void AddAttribute(std::string name, std::string value);
    bool RemoveAttribute(std::string_view name);
    // Room for `count` more attributes and children: readers that know the counts fill at once.
    void Reserve(std::size_t attributes, std::size_t children) {
        attributes_.reserve(attributes_.size() + attributes);
        children_.reserve(children_.size() + children);
    }

    const std::vector<NodePtr>& Children() const { return children_; }
    NodePtr Child(std::string_view name) const;                   // first of that name
    std::vector<NodePtr> ChildrenNamed(std::string_view name) const;
    NodePtr AddChild(std::string name);
    void AppendChild(NodePtr child);
    bool RemoveChild(const NodePtr& child);
    void ClearChildren() { children_.clear(); }

private:
    std::string name_;
    std::vector<std::pair<std::string, std::string>> attributes_;
    std::vector<NodePtr> children_;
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
NodePtr LoadJsonFile(const FileSystem& fs, const std::string& name);
// Safe save: temporary file, flush, rename over the old one.
void SaveXmlFile(FileSystem& fs, const std::string& name, const Node& root);

}  // namespace vellory::platform
