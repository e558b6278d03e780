// platform/node/json.cpp: JSON text to node trees. Header: platform/node.h (the mapping).
// The SAX interface hands over each number's own text, so floats keep their JSON form and
// integers stay exact however large.
#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/node.h"

namespace vellory::platform {
namespace {

class TreeBuilder {
public:
    using json = nlohmann::json;

    bool null() { return Scalar(""); }
    bool boolean(bool v) { return Scalar(v ? "true" : "false"); }
    bool number_integer(json::number_integer_t v) { return Scalar(std::to_string(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return Scalar(std::to_string(v)); }
    bool number_float(json::number_float_t, const json::string_t& text) { return Scalar(text); }
    bool string(json::string_t& v) { return Scalar(std::move(v)); }
    bool binary(json::binary_t&) { return false; }   // never produced by the JSON reader
    bool start_object(std::size_t) { return Open(true); }
    bool start_array(std::size_t) { return Open(false); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool key(json::string_t& k) {
        Top().key = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return false;
    }

    NodePtr root() const { return root_; }
    const std::string& error() const { return error_; }

private:
    // An open object or array. Its items wait here and go into the node at its end, in one
    // allocation of the exact size, rather than growing the node's lists item by item. Frames
    // stay in place once made, so their lists keep their room for the next container at that depth.
    struct Frame {
        Node* node = nullptr;
        bool object = false;
        std::string key;
        std::vector<std::pair<std::string, std::string>> attributes;
        std::vector<NodePtr> children;
    };

    Frame& Top() { return frames_[depth_ - 1]; }

    // A scalar inside an object is a child named by its key with one attribute; inside an array
    // it is one more attribute of the array's node.
    bool Scalar(std::string text) {
        if (depth_ == 0) {
            root_ = Node::Create("");
            root_->AddAttribute("", std::move(text));
        } else if (Frame& top = Top(); top.object) {
            NodePtr child = Node::Create(std::move(top.key));
            child->AddAttribute("", std::move(text));
            top.children.push_back(std::move(child));
        } else {
            top.attributes.emplace_back(std::string(), std::move(text));
        }
        return true;
    }

    // An object or array inside an object is the single child of the key's child; inside an
    // array it is one more child of the array's node.
    bool Open(bool object) {
        NodePtr node = Node::Create("");
        Node* raw = node.get();
        if (depth_ == 0) {
            root_ = std::move(node);
        } else if (Frame& top = Top(); top.object) {
            NodePtr holder = Node::Create(std::move(top.key));
            holder->AppendChild(std::move(node));
            top.children.push_back(std::move(holder));
        } else {
            top.children.push_back(std::move(node));
        }
        if (depth_ == frames_.size()) frames_.emplace_back();
        Frame& frame = frames_[depth_++];
        frame.node = raw;
        frame.object = object;
        return true;
    }

    bool Close() {
        Frame& frame = Top();
        frame.node->Reserve(frame.attributes.size(), frame.children.size());
        for (auto& [name, value] : frame.attributes) frame.node->AddAttribute(std::move(name), std::move(value));
        for (auto& child : frame.children) frame.node->AppendChild(std::move(child));
        frame.attributes.clear();
        frame.children.clear();
        frame.node = nullptr;
        --depth_;
        return true;
    }

    NodePtr root_;
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
    std::string error_;
};

}  // namespace

NodePtr ParseJson(std::string_view text, std::string_view origin) {
    TreeBuilder builder;
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    if (!ok || !builder.root()) {
        std::string reason = builder.error().empty() ? "not a JSON value" : builder.error();
        Fail("Can't parse JSON '%.*s': %s", int(origin.size()), origin.data(), reason.c_str());
    }
    return builder.root();
}

}  // namespace vellory::platform
