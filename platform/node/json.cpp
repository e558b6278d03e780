// platform/node/json.cpp: JSON text to node trees. Header: platform/node.h (the mapping).
// The direct reader (platform/node/json_reader.cpp) reads plain valid text; the library reads
// the rest and words the errors. Its SAX interface hands over each number's own text, so floats
// keep their JSON form and integers stay exact however large.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/node.h"
#include "platform/node/json_reader.h"
#include "platform/node/json_tree.h"

namespace vellory::platform {
namespace {

// The library's SAX events fed to the mapping.
class TreeBuilder {
public:
    using json = nlohmann::json;

    explicit TreeBuilder(std::size_t text_bytes) : tree_(text_bytes * 4) {}

    bool null() {
        tree_.Null();
        return true;
    }
    bool boolean(bool v) { return Scalar(v ? NodeText("true", 4) : NodeText("false", 5)); }
    bool number_integer(json::number_integer_t v) { return Number(v); }
    bool number_unsigned(json::number_unsigned_t v) { return Number(v); }
    bool number_float(json::number_float_t, const json::string_t& text) {
        auto overflow = overflow_texts_.find(floats_++);
        return Scalar(tree_.nodes().Copy(overflow == overflow_texts_.end() ? text : overflow->second));
    }
    bool string(json::string_t& v) { return Scalar(tree_.nodes().Copy(v)); }
    bool binary(json::binary_t&) { return false; }   // never produced by the JSON reader
    bool start_object(std::size_t) { return Open(true); }
    bool start_array(std::size_t) { return Open(false); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool key(json::string_t& k) {
        tree_.Key(tree_.nodes().Copy(k));
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return false;
    }

    NodePtr root() const { return tree_.root(); }
    const std::string& error() const { return error_; }
    // The texts of numbers past a double's range, by their place among the float numbers.
    void KeepOverflowTexts(std::map<std::size_t, std::string> texts) { overflow_texts_ = std::move(texts); }

private:
    template <typename T>
    bool Number(T v) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
        return Scalar(tree_.nodes().Copy({digits, static_cast<std::size_t>(end - digits)}));
    }
    bool Scalar(NodeText text) {
        tree_.Scalar(text);
        return true;
    }
    bool Open(bool object) {
        tree_.Open(object);
        return true;
    }
    bool Close() {
        tree_.Close();
        return true;
    }

    JsonTree tree_;
    std::string error_;
    std::size_t floats_ = 0;
    std::map<std::size_t, std::string> overflow_texts_;
};

bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// The reader refuses a number past a double's range ("1e400"), yet its text is as good as any
// other number's. Such numbers are replaced, in a copy of the text, by a zero of the same length
// ("0e000"), and their own texts handed to the builder by their place among the float numbers.
// Only numbers outside strings are looked at; a malformed text stays malformed.
std::string MaskOverflowingNumbers(std::string_view text, std::map<std::size_t, std::string>& texts) {
    std::string masked(text);
    std::size_t floats = 0;
    std::size_t i = 0;
    while (i < masked.size()) {
        const char c = masked[i];
        if (c == '"') {
            for (++i; i < masked.size() && masked[i] != '"'; ++i)
                if (masked[i] == '\\') ++i;
            ++i;
            continue;
        }
        if (c != '-' && !(c >= '0' && c <= '9')) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < masked.size() && IsNumberChar(masked[end])) ++end;
        const std::string number = masked.substr(i, end - i);
        // As the reader counts them: an integer that fits 64 bits is no float.
        bool is_float = number.find_first_of(".eE") != std::string::npos;
        if (!is_float) {
            std::int64_t signed_value = 0;
            std::uint64_t unsigned_value = 0;
            const char* first = number.data();
            const char* last = first + number.size();
            is_float = number[0] == '-' ? std::from_chars(first, last, signed_value).ec != std::errc()
                                        : std::from_chars(first, last, unsigned_value).ec != std::errc();
        }
        if (is_float) {
            const double value = std::strtod(number.c_str(), nullptr);
            if (!std::isfinite(value) && number.size() >= 3) {
                texts[floats] = number;
                masked.replace(i, number.size(), "0e" + std::string(number.size() - 2, '0'));
            }
            ++floats;
        }
        i = end;
    }
    return masked;
}

bool Parse(std::string_view text, TreeBuilder& builder) {
    return nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
}

}  // namespace

NodePtr ParseJson(std::string_view text, std::string_view origin) {
    // The library takes a NUL byte for the end of the text and would drop what follows it; a NUL
    // is never valid JSON outside a string, nor raw inside one.
    if (text.find('\0') != std::string_view::npos)
        Fail("Can't parse JSON '%.*s': a NUL byte in the text", int(origin.size()), origin.data());
    if (NodePtr root = ReadJsonDirect(text)) return root;
    return ReadJsonWithLibrary(text, origin);
}

NodePtr ReadJsonWithLibrary(std::string_view text, std::string_view origin) {
    TreeBuilder builder(text.size());
    bool ok = Parse(text, builder);
    if (!ok && builder.error().find("number overflow") != std::string::npos) {
        std::map<std::size_t, std::string> texts;
        const std::string masked = MaskOverflowingNumbers(text, texts);
        builder = TreeBuilder(masked.size());
        builder.KeepOverflowTexts(std::move(texts));
        ok = Parse(masked, builder);
    }
    if (!ok || !builder.root()) {
        std::string reason = builder.error().empty() ? "not a JSON value" : builder.error();
        Fail("Can't parse JSON '%.*s': %s", int(origin.size()), origin.data(), reason.c_str());
    }
    return builder.root();
}

}  // namespace vellory::platform
