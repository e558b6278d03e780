// platform/resources/format.cpp: readers shared by our XML formats. Header: format_internal.h.
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/error.h"
#include "platform/resources/format_internal.h"

namespace vellory::platform::format {
namespace {

// Turns attribute text into numbers, vectors, flags and colours for the XML parsers. ToNumber and
// ToNumbers answer bad text with an empty optional, and the readers that take a node turn that
// into an Error naming the attribute and the file. A fallback stands in only for an absent
// attribute, so malformed numeric text still throws where a default exists.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<double> ToNumber(std::string_view text) {
    // The copy supplies the terminating NUL that strtod needs and a string_view does not promise.
    std::string s(Trim(text));
    if (s.empty()) return std::nullopt;
    // strtod also reads hexadecimal, "inf" and "nan": only plain decimal text is a number here.
    for (char c : s)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(s.c_str(), &end);
    // Text made of allowed characters can still be malformed: "1-2" stops strtod at the minus, and
    // "1e999" overflows to infinity. Both are refused.
    if (end != s.c_str() + s.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::vector<double>> ToNumbers(std::string_view text) {
    std::vector<double> out;
    while (true) {
        std::size_t cut = text.find(';');
        // At the last piece `cut` is npos and substr takes all that remains. An empty piece is no
        // number, so "1;2;" is refused instead of passing as two values.
        auto n = ToNumber(text.substr(0, cut));
        if (!n) return std::nullopt;
        out.push_back(*n);
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 1);
    }
    return out;
}

NodePtr ParseRoot(std::string_view text, const std::string& origin, const char* root_name) {
    NodePtr root = ParseXml(text, origin);
    if (root->Name() != root_name) Fail("No '%s' root node in file '%s'", root_name, origin.c_str());
    return root;
}

const NodeText& Required(const Node& node, const char* attribute, const std::string& origin) {
    const platform::NodeText* value = node.Attribute(attribute);
    // An attribute that is present but empty passes here; Number and Numbers then refuse it as
    // malformed.
    if (!value)
        Fail("Missing attribute '%s' in element '%s' of file '%s'", attribute, node.Name().c_str(), origin.c_str());
    return *value;
}

double Number(const Node& node, const char* attribute, const std::string& origin) {
    const std::string& text = Required(node, attribute, origin);
    auto n = ToNumber(text);
    if (!n) Fail("Bad number '%s' in attribute '%s' of file '%s'", text.c_str(), attribute, origin.c_str());
    return *n;
}

double NumberOr(const Node& node, const char* attribute, double fallback, const std::string& origin) {
    return node.Attribute(attribute) ? Number(node, attribute, origin) : fallback;
}

std::vector<double> Numbers(const Node& node, const char* attribute, std::size_t min_count, std::size_t max_count,
                            const std::string& origin) {
    const std::string& text = Required(node, attribute, origin);
    auto v = ToNumbers(text);
    if (!v || v->size() < min_count || v->size() > max_count)
        Fail("Bad vector '%s' in attribute '%s' of file '%s'", text.c_str(), attribute, origin.c_str());
    return *v;
}

bool Flag(const Node& node, const char* attribute, bool fallback) {
    const platform::NodeText* value = node.Attribute(attribute);
    // The match is exact: "True" or "1" gives false even where the fallback is true.
    return value ? *value == "true" : fallback;
}

Color ColorOr(const Node& node, const char* attribute, const Color& fallback, const std::string& origin) {
    if (!node.Attribute(attribute)) return fallback;
    // The bounds of 3 and 4 keep the indexing below valid. "1;0;0" has no fourth value and gets
    // alpha 1.
    auto v = Numbers(node, attribute, 3, 4, origin);
    return Color{v[0], v[1], v[2], v.size() == 4 ? v[3] : 1.0};
}

}  // namespace vellory::platform::format
