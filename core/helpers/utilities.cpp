// core/helpers/utilities.cpp: the helper library's C++ half (core/helpers/utilities.h).
#include "core/helpers/utilities.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/error.h"
#include "platform/log.h"
#include "script/callback.h"

namespace vellory {
namespace {

// The blanks of the C locale, the one Lua reads numbers in.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Lua's integer reading: hexadecimal wraps around modulo 2^64, a decimal that overflows is left
// to the real reader.
std::optional<std::int64_t> ReadInteger(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    std::uint64_t a = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        for (char c : s) {
            int d = HexDigit(c);
            if (d < 0) return std::nullopt;
            a = a * 16 + static_cast<std::uint64_t>(d);
        }
    } else {
        constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        for (char c : s) {
            if (c < '0' || c > '9') return std::nullopt;
            auto d = static_cast<std::uint64_t>(c - '0');
            if (a > (kMax - d) / 10 && !(negative && a == (kMax + 1) / 10 && d <= 8)) return std::nullopt;
            a = a * 10 + d;
        }
    }
    return static_cast<std::int64_t>(negative ? 0 - a : a);
}

std::string PointerText(const char* kind, const void* p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s: %p", kind, p);
    return buf;
}

// Weights a bit list may carry in a 64-bit signed result.
constexpr std::size_t kMaxBits = 63;

std::uint64_t Normalize(std::int64_t v) {
    constexpr std::int64_t k2To32 = std::int64_t{1} << 32;
    if (v >= 0) return static_cast<std::uint64_t>(v);
    if (v < -k2To32) Fail("Bit operation on a number out of range: %lld", static_cast<long long>(v));
    return static_cast<std::uint64_t>(k2To32 + v);
}

}  // namespace

namespace {

// Everything ParseNumber reads that is no integer, on a trimmed, non-empty text.
std::optional<double> ReadReal(std::string_view s) {
    // As Lua: no "inf" or "nan", and strtod must read the whole text.
    if (s.find_first_of("nN") != std::string_view::npos) return std::nullopt;
    // The common decimal form without a terminated copy; both readers round correctly, so
    // they agree wherever this one reads the whole text. Signs, hex and the rest go to strtod.
    if (s[0] != '+') {
        double quick = 0;
        const auto [quick_end, quick_error] = std::from_chars(s.data(), s.data() + s.size(), quick);
        if (quick_error == std::errc() && quick_end == s.data() + s.size()) return quick;
    }
    // strtod wants a terminated text; numbers fit the stack buffer, longer texts take a copy.
    char buffer[64];
    std::string long_copy;
    const char* start = buffer;
    if (s.size() < sizeof buffer) {
        std::memcpy(buffer, s.data(), s.size());
        buffer[s.size()] = '\0';
    } else {
        long_copy.assign(s);
        start = long_copy.c_str();
    }
    char* end = nullptr;
    double d = std::strtod(start, &end);
    if (end != start + s.size()) return std::nullopt;
    return d;
}

}  // namespace

script::Value ParseNumber(std::string_view text) {
    std::string_view s = Trim(text);
    if (s.empty()) return {};
    if (auto i = ReadInteger(s)) return *i;
    if (std::optional<double> d = ReadReal(s)) return *d;
    return {};
}

std::optional<double> detail::ParseGeneralNumberAsReal(std::string_view text) {
    std::string_view s = Trim(text);
    if (s.empty()) return std::nullopt;
    if (double plain; ReadPlainDecimal(s, plain)) return plain;
    if (auto i = ReadInteger(s)) return static_cast<double>(*i);
    return ReadReal(s);
}

script::Value ToNumber(const script::Value& value) {
    if (value.IsNumber()) return value;
    if (value.IsText()) return ParseNumber(value.AsText());
    return {};
}

script::Values ToNumbers(const script::Values& values) {
    script::Values out;
    out.reserve(values.size());
    for (const auto& v : values) out.push_back(ToNumber(v));
    return out;
}

std::string FormatNumber(double number) {
    // The rule of the log line (platform/log.cpp), so a number reads the same everywhere.
    if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15)
        return std::to_string(static_cast<long long>(number));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14g", number);
    return buf;
}

std::string AnyToString(const script::Value& value) {
    using Kind = script::Value::Kind;
    switch (value.kind()) {
    case Kind::None: return "nil";
    case Kind::Boolean: return value.AsBool() ? "true" : "false";
    case Kind::Integer: return std::to_string(value.AsInteger());
    case Kind::Number: return FormatNumber(value.AsNumber());
    case Kind::Text: return value.AsText();
    case Kind::Vector: {
        const auto& v = value.AsVec();
        std::string out = "(";
        for (int i = 0; i < v.size; ++i) {
            if (i > 0) out += ", ";
            out += FormatNumber(v.v[static_cast<std::size_t>(i)]);
        }
        return out + ")";
    }
    case Kind::Table: return PointerText("table", value.AsTable().get());
    case Kind::Function: return PointerText("function", value.AsFunction().get());
    case Kind::Node: {
        const auto& node = value.AsNode();
        return node ? "node: " + node->Name() : "node: null";
    }
    case Kind::Opaque: return PointerText("userdata", value.AsOpaque().get());
    }
    return "?";
}

std::string Print(const script::Values& args) {
    std::string line;
    for (const auto& a : args)
        if (!a.IsNone()) line += AnyToString(a);
    Log(line);
    return line;
}

std::string FunctionCallString(const std::string& function_name, const script::Values& args) {
    std::string out = function_name + "( ";
    bool first = true;
    for (const auto& a : args) {
        if (a.IsNone()) continue;
        if (!first) out += ", ";
        out += AnyToString(a);
        first = false;
    }
    return out + ")";
}

std::vector<std::string> SplitString(std::string_view str, std::string_view terminal) {
    // An empty separator would match at every position without ever moving on.
    if (terminal.empty()) Fail("SplitString(str, terminal) - empty separator");
    // The documented walk: one separator appended, so the last piece ends at a separator too.
    std::string text(str);
    text.append(terminal);
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    for (;;) {
        std::size_t hit = text.find(terminal, pos);
        if (hit == std::string::npos) break;
        if (hit > pos) pieces.emplace_back(text, pos, hit - pos);
        pos = hit + terminal.size();
    }
    return pieces;
}

script::Vec StringToVec(std::string_view str) {
    // The pieces of SplitString(str, ";"), read in place. The vector ends at the first piece
    // that is no number: a third or fourth piece that is none leaves it shorter, and one of the
    // first two fails it (a vector has no absent component).
    script::Vec vec;
    int count = 0;
    const char* p = str.data();
    const char* const end = p + str.size();
    while (count < 4) {
        while (p != end && *p == ';') ++p;
        if (p == end) break;
        const char* const start = p;
        double number;
        if (detail::ReadPlainDecimalPrefix(p, end, number) && (p == end || *p == ';')) {
            vec.v[static_cast<std::size_t>(count++)] = number;
            continue;
        }
        // Blanks, signs, exponents, hex and the rest: the whole piece to the general reader.
        while (p != end && *p != ';') ++p;
        const std::string_view piece(start, static_cast<std::size_t>(p - start));
        if (std::optional<double> read = detail::ParseGeneralNumberAsReal(piece)) {
            vec.v[static_cast<std::size_t>(count++)] = *read;
        } else {
            break;
        }
    }
    if (count < 2) Fail("StringToVec(str) - unable to convert string: %.*s", int(str.size()), str.data());
    vec.size = count;
    return vec;
}

std::optional<std::string> GetNodeChildAttribute(const platform::NodePtr& node, std::string_view child_name) {
    if (!node) return std::nullopt;
    platform::NodePtr child = node->Child(child_name);
    if (!child || child->Attributes().empty()) return std::nullopt;
    return child->Attributes().front().second;
}

std::string GetNodeChildAttributeOr(const platform::NodePtr& node, std::string_view child_name,
                                    std::string default_value) {
    auto text = GetNodeChildAttribute(node, child_name);
    return text ? std::move(*text) : std::move(default_value);
}

script::Value GetNodeChildAttributeValue(const platform::NodePtr& node, std::string_view child_name,
                                         const script::Value& default_value) {
    auto text = GetNodeChildAttribute(node, child_name);
    return text ? script::Value(std::move(*text)) : default_value;
}

std::optional<std::vector<std::string>> GetNodeChildArray(const platform::NodePtr& node,
                                                          std::string_view child_array_name) {
    if (!node) return std::nullopt;
    platform::NodePtr child = node->Child(child_array_name);
    if (!child || child->Children().empty()) return std::nullopt;
    std::vector<std::string> items;
    for (const auto& [name, text] : child->Children().front()->Attributes()) items.push_back(text);
    return items;
}

script::Value GetNodeChildArrayValue(const platform::NodePtr& node, std::string_view child_array_name,
                                     const script::Value& default_value) {
    auto items = GetNodeChildArray(node, child_array_name);
    if (!items) return default_value;
    script::Values list;
    list.reserve(items->size());
    for (auto& text : *items) list.emplace_back(std::move(text));
    return script::Value::List(std::move(list));
}

AspectFitSize GetAspectFitSize(double object_width, double object_height, double zone_width, double zone_height) {
    if (object_width / object_height > zone_width / zone_height)
        return {zone_width, object_height * zone_width / object_width};
    return {object_width * zone_height / object_height, zone_height};
}

std::vector<int> NumberToBitsTable(std::int64_t v) {
    std::uint64_t n = Normalize(v);
    std::vector<int> bits;
    for (; n > 0; n >>= 1) bits.push_back(static_cast<int>(n & 1));
    return bits;
}

std::int64_t BitsTableToNumber(const std::vector<std::int64_t>& bits) {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] == 0) continue;
        if (i >= kMaxBits) Fail("BitsTableToNumber(bits) - too many bits");
        sum += bits[i] * (std::int64_t{1} << i);
    }
    return sum;
}

std::int64_t BitwiseNot(std::int64_t v) {
    std::uint64_t n = Normalize(v);
    std::size_t width = 32;
    while (width < kMaxBits && (n >> width) != 0) ++width;
    return static_cast<std::int64_t>(((std::uint64_t{1} << width) - 1) - n);
}

std::int64_t BitwiseOr(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(Normalize(a) | Normalize(b));
}

std::int64_t BitwiseAnd(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(Normalize(a) & Normalize(b));
}

std::int64_t BitwiseShiftRight(std::int64_t v, std::int64_t amount) {
    if (amount < 0)
        Fail("BitwiseShiftRight(v, amount) - negative amount: %lld", static_cast<long long>(amount));
    std::uint64_t n = Normalize(v);
    if (amount >= static_cast<std::int64_t>(kMaxBits)) return 0;
    return static_cast<std::int64_t>(n >> amount);
}

}  // namespace vellory
