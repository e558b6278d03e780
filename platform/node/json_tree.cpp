// platform/node/json_tree.cpp: the JSON mapping. Header: platform/node/json_tree.h.
#include "platform/node/json_tree.h"

namespace vellory::platform {

// Inside an open object or array a null leaves no trace. At the top level it still makes an empty
// node, so root() is not null after a text that is just `null`.
void JsonTree::Null() {
    if (frames_.empty()) root_ = nodes_.Create({});
}

void JsonTree::Scalar(NodeText text) {
    if (frames_.empty()) {
        root_ = nodes_.Create({});
        nodes_.Reserve(*root_, 1, 0);
        NodeTreeBuilder::AddAttribute(*root_, {}, text);
    } else if (const Frame& top = frames_.back(); top.object) {
        NodePtr child = nodes_.Create(top.key);
        nodes_.Reserve(*child, 1, 0);
        NodeTreeBuilder::AddAttribute(*child, {}, text);
        children_.push_back(std::move(child));
    } else {
        attributes_.push_back(text);
    }
}

void JsonTree::Key(NodeText key) { frames_.back().key = key; }

void JsonTree::Open(bool object) {
    NodePtr node = nodes_.Create({});
    Node* raw = node.get();
    if (frames_.empty()) {
        root_ = std::move(node);
    } else if (const Frame& top = frames_.back(); top.object) {
        NodePtr holder = nodes_.Create(top.key);
        nodes_.Reserve(*holder, 0, 1);
        holder->AppendChild(std::move(node));
        children_.push_back(std::move(holder));
    } else {
        children_.push_back(std::move(node));
    }
    // The marks are taken after the new node, or its holder, has joined children_, so its own slot
    // lies below children_from and stays for the parent.
    frames_.push_back({raw, object, {}, attributes_.size(), children_.size()});
}

// Takes the items above the frame's marks and cuts the shared lists back to them. In [1,[2,3]] the
// inner array opens with marks 1 and 1, takes attributes 2 and 3 at its close and leaves 1 and its
// own node for the outer array.
void JsonTree::Close() {
    const Frame frame = frames_.back();
    frames_.pop_back();
    nodes_.Reserve(*frame.node, attributes_.size() - frame.attributes_from, children_.size() - frame.children_from);
    for (std::size_t i = frame.attributes_from; i < attributes_.size(); ++i)
        NodeTreeBuilder::AddAttribute(*frame.node, {}, attributes_[i]);
    for (std::size_t i = frame.children_from; i < children_.size(); ++i) NodeTreeBuilder::AddChild(*frame.node, std::move(children_[i]));
    attributes_.resize(frame.attributes_from);
    children_.resize(frame.children_from);
}

}  // namespace vellory::platform
