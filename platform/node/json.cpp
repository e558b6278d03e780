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
        stack_.back().key = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return false;
    }

    NodePtr root() const { return root_; }
    const std::string& error() const { return error_; }

private:
    struct Frame {
        Node* node;
        bool object;
        std::string key;
    };

    // A scalar inside an object is a child named by its key with one attribute; inside an array
    // it is one more attribute of the array's node.
    bool Scalar(std::string text) {
        if (stack_.empty()) {
            root_ = Node::Create("");
            root_->AddAttribute("", std::move(text));
        } else if (stack_.back().object) {
            stack_.back().node->AddChild(stack_.back().key)->AddAttribute("", std::move(text));
        } else {
            stack_.back().node->AddAttribute("", std::move(text));
        }
        return true;
    }

    // An object or array inside an object is the single child of the key's child; inside an
    // array it is one more child of the array's node.
    bool Open(bool object) {
        NodePtr node = Node::Create("");
        Node* raw = node.get();
        if (stack_.empty())
            root_ = std::move(node);
        else if (stack_.back().object)
            stack_.back().node->AddChild(stack_.back().key)->AppendChild(std::move(node));
        else
            stack_.back().node->AppendChild(std::move(node));
        stack_.push_back({raw, object, {}});
        return true;
    }

    bool Close() {
        stack_.pop_back();
        return true;
    }

    NodePtr root_;
    std::vector<Frame> stack_;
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
