// platform/node/node.cpp: node editing and the file helpers. Header: platform/node.h;
// the readers and the writer are in platform/node/xml.cpp and platform/node/json.cpp.
#include "platform/node.h"

#include <algorithm>

#include "platform/vfs.h"

namespace vellory::platform {

Node::~Node() {
    // Children whose last owner is this tree hand their own children over before they go, so
    // each node dies with an empty child list; nodes still held elsewhere keep theirs.
    std::vector<NodePtr> pending = std::move(children_);
    while (!pending.empty()) {
        NodePtr node = std::move(pending.back());
        pending.pop_back();
        if (node.use_count() != 1) continue;
        for (auto& child : node->children_) pending.push_back(std::move(child));
        node->children_.clear();
    }
}

const std::string* Node::Attribute(std::string_view name) const {
    for (const auto& [key, value] : attributes_)
        if (key == name) return &value;
    return nullptr;
}

std::string Node::AttributeOr(std::string_view name, std::string fallback) const {
    const std::string* value = Attribute(name);
    return value ? *value : std::move(fallback);
}

void Node::SetAttribute(std::string name, std::string value) {
    for (auto& [key, old] : attributes_) {
        if (key == name) {
            old = std::move(value);
            return;
        }
    }
    attributes_.emplace_back(std::move(name), std::move(value));
}

void Node::AddAttribute(std::string name, std::string value) { attributes_.emplace_back(std::move(name), std::move(value)); }

bool Node::RemoveAttribute(std::string_view name) {
    auto it = std::find_if(attributes_.begin(), attributes_.end(), [&](const auto& a) { return a.first == name; });
    if (it == attributes_.end()) return false;
    attributes_.erase(it);
    return true;
}

NodePtr Node::Child(std::string_view name) const {
    for (const auto& child : children_)
        if (child->Name() == name) return child;
    return nullptr;
}

std::vector<NodePtr> Node::ChildrenNamed(std::string_view name) const {
    std::vector<NodePtr> out;
    for (const auto& child : children_)
        if (child->Name() == name) out.push_back(child);
    return out;
}

NodePtr Node::AddChild(std::string name) {
    children_.push_back(Create(std::move(name)));
    return children_.back();
}

void Node::AppendChild(NodePtr child) {
    if (child) children_.push_back(std::move(child));
}

bool Node::RemoveChild(const NodePtr& child) {
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) return false;
    children_.erase(it);
    return true;
}

NodePtr LoadXmlFile(const FileSystem& fs, const std::string& name) { return ParseXml(fs.ReadFile(name), name); }

NodePtr LoadJsonFile(const FileSystem& fs, const std::string& name) { return ParseJson(fs.ReadFile(name), name); }

void SaveXmlFile(FileSystem& fs, const std::string& name, const Node& root) { fs.WriteFileSafely(name, WriteXml(root)); }

}  // namespace vellory::platform
