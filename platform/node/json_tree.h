// platform/node/json_tree.h: the system's mapping of JSON onto node trees (platform/node.h), fed
// value by value by either JSON reader (platform/node/json_reader.cpp, platform/node/json.cpp),
// so both build the same tree.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/node.h"

namespace vellory::platform {

class JsonTree {
public:
    // `arena_bytes` is a guess of the room the tree takes.
    explicit JsonTree(std::size_t arena_bytes) : nodes_(arena_bytes) {}

    // Where the texts handed below live (or static storage).
    NodeTreeBuilder& nodes() { return nodes_; }

    // A null is an absent value: no child in an object, no element in an array, so readers give
    // their defaults rather than fail on an empty text.
    void Null();
    // A scalar inside an object is a child named by its key with one attribute; inside an array
    // it is one more attribute of the array's node.
    void Scalar(NodeText text);
    // The key of the open object's next value.
    void Key(NodeText key);
    // An object or array inside an object is the single child of the key's child; inside an
    // array it is one more child of the array's node.
    void Open(bool object);
    void Close();

    std::size_t depth() const { return frames_.size(); }
    bool InObject() const { return !frames_.empty() && frames_.back().object; }
    // Null until the first value.
    const NodePtr& root() const { return root_; }

private:
    // An open object or array. Its items wait on the shared lists from these marks and go into
    // the node at its end, so each list is one piece of the arena of its exact size.
    struct Frame {
        Node* node;
        bool object;
        NodeText key;
        std::size_t attributes_from;
        std::size_t children_from;
    };

    NodeTreeBuilder nodes_;
    NodePtr root_;
    std::vector<Frame> frames_;
    std::vector<NodeText> attributes_;
    std::vector<NodePtr> children_;
};

}  // namespace vellory::platform
