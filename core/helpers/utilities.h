// core/helpers/utilities.h: the helper library's C++ half: text parsing, log texts, key lookup, node
// readers, aspect fit and bit operations. The container helpers that act on Lua tables in place
// are Lua (data/scripts/common/utilities.lua); everything reaches Lua through core/lua_bindings.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/node.h"
#include "script/value.h"

namespace vellory {

// --- numbers and texts ---

// Lua's own text-to-number rule (tonumber): surrounding blanks allowed; decimal or hexadecimal
// integers become integers (a decimal one too large for 64 bits becomes a real), everything else
// that strtod reads whole becomes a real; "inf" and "nan" are not numbers. None when not a number.
script::Value ParseNumber(std::string_view text);
namespace detail {
inline constexpr double kPlainTens[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Short plain decimals ("12", "-0.25"), the bulk of what descriptions hold, read without the
// general readers: '-'?, digits, then '.' and digits or nothing, 15 digits at most. Up to 15
// digits the digits are exact in a double, and so is a power of ten up to 1e15: one division
// of the two is the correctly rounded value the general readers give. Reads such a number at
// the start of [p, end) and moves `p` past it; false, `p` unchanged, for any other start.
// Inline: loaders read thousands of them.
inline bool ReadPlainDecimalPrefix(const char*& p, const char* end, double& out) {
    const char* at = p;
    const bool negative = at != end && *at == '-';
    if (negative) ++at;
    std::int64_t digits = 0;
    int count = 0;   // 16 at most, so `digits` cannot overflow
    const char* const whole = at;
    for (; at != end && static_cast<unsigned>(*at - '0') < 10 && count < 16; ++at, ++count) digits = digits * 10 + (*at - '0');
    if (at == whole) return false;
    int decimals = 0;
    if (at != end && *at == '.') {
        const char* fraction = at + 1;
        for (; fraction != end && static_cast<unsigned>(*fraction - '0') < 10 && count < 16; ++fraction, ++count, ++decimals)
            digits = digits * 10 + (*fraction - '0');
        if (decimals == 0) return false;
        at = fraction;
    }
    if (count > 15) return false;
    p = at;
    if (decimals == 0) {
        out = static_cast<double>(negative ? -digits : digits);   // "-0" is 0
    } else {
        const double value = static_cast<double>(digits) / kPlainTens[decimals];
        out = negative ? -value : value;
    }
    return true;
}

// The whole of `s` as a plain decimal; false, `out` perhaps changed, for any other text.
inline bool ReadPlainDecimal(std::string_view s, double& out) {
    const char* p = s.data();
    const char* const end = p + s.size();
    return ReadPlainDecimalPrefix(p, end, out) && p == end;
}

// The components after the first of a vector of plain decimals, as StringToVec reads it: `p`
// stands just past the first component `first`, before `end`, and the rest must be one to three
// times ';' and a plain decimal, to the end. False, `out` unchanged, for any other form, which
// the general reader takes.
inline bool ReadPlainVectorRest(const char* p, const char* end, double first, script::Vec& out) {
    script::Vec vec;
    vec.v[0] = first;
    int count = 1;
    do {
        if (*p != ';' || count == 4) return false;
        ++p;
        if (!ReadPlainDecimalPrefix(p, end, vec.v[static_cast<std::size_t>(count)])) return false;
        ++count;
    } while (p != end);
    vec.size = count;
    out = vec;
    return true;
}

// ParseNumberAsReal for every form.
std::optional<double> ParseGeneralNumberAsReal(std::string_view text);
}  // namespace detail

// The same reading as a real, without making a value: ParseNumber's number as a double.
inline std::optional<double> ParseNumberAsReal(std::string_view text) {
    if (double plain; detail::ReadPlainDecimal(text, plain)) return plain;
    return detail::ParseGeneralNumberAsReal(text);
}

// tonumber of one value: a number as it is, a text through ParseNumber, none otherwise.
script::Value ToNumber(const script::Value& value);
// tonumbers (...): one result per argument, in order.
script::Values ToNumbers(const script::Values& values);

// A number in its shortest form with at most 14 significant digits; a whole number as an integer.
std::string FormatNumber(double number);

// AnyToString: a text unchanged, a number in its shortest form, a flag as "true"/"false", none as
// "nil", a vector as "(1, 2)"; a node, table, function or object as its kind and address.
std::string AnyToString(const script::Value& value);

// print (...): the arguments that are not none, through AnyToString, joined with no separator and
// written as one log line, which is returned.
std::string Print(const script::Values& args);

// FunctionCallString: "Load( 1, x)" for the name "Load" and the arguments 1 and "x"; "Load( )"
// without arguments. None arguments are skipped.
std::string FunctionCallString(const std::string& function_name, const script::Values& args);

// SplitString: the pieces of `str` between occurrences of `terminal` (literal text), empty pieces
// dropped. Throws Error "SplitString(str, terminal) - empty separator" for an empty `terminal`.
// (Lua's absent `str` gives one absent result; that is the binding's to do.)
std::vector<std::string> SplitString(std::string_view str, std::string_view terminal);

// StringToVec: "1;2" -> (1, 2), "0.5;1;0" -> (0.5, 1, 0); at most four components. Throws Error
// "StringToVec(str) - unable to convert string: " followed by `str` unless the first two pieces
// are numbers.
script::Vec StringToVec(std::string_view str);

// --- key lookup of tracks ---

// FindKeyRange over keys with a `time` member, in stored order: the indices of the two keys that
// enclose `time` (the last key before it and the first at or after it, for keys in ascending
// time), one index twice at either end, none without keys. The walk is the documented one, so
// unsorted keys and equal times give the documented pair.
template <typename Keys>
std::optional<std::pair<std::size_t, std::size_t>> FindKeyRange(const Keys& keys, double time) {
    const std::size_t n = keys.size();
    if (n == 0) return std::nullopt;
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < n; ++i)
        if (keys[i].time < time && (!first || keys[i].time > keys[*first].time)) first = i;
    if (!first) {
        std::size_t smallest = 0;
        for (std::size_t i = 1; i < n; ++i)
            if (keys[i].time < keys[smallest].time) smallest = i;
        return std::pair{smallest, smallest};
    }
    std::optional<std::size_t> candidate;
    for (std::size_t i = 0; i < n; ++i) {
        if (!candidate) {
            if (keys[i].time > keys[*first].time) candidate = i;
        } else if (keys[i].time > time && keys[i].time < keys[*candidate].time) {
            candidate = i;
        }
    }
    return std::pair{*first, candidate.value_or(*first)};
}

// --- node-tree readers ---

// GetNodeChildAttribute: the first attribute (as text) of the first child named `child_name`;
// none when `node` is null, has no such child, or the child has no attribute.
std::optional<std::string> GetNodeChildAttribute(const platform::NodePtr& node, std::string_view child_name);
std::string GetNodeChildAttributeOr(const platform::NodePtr& node, std::string_view child_name,
                                    std::string default_value);
// The Lua-facing form: `default_value` (of any kind) where the text is missing.
script::Value GetNodeChildAttributeValue(const platform::NodePtr& node, std::string_view child_name,
                                         const script::Value& default_value);

// GetNodeChildArray: the attribute texts, in order, of the first child of the child named
// `child_array_name` (what a JSON array of scalars becomes); none when `node` is null, has no
// such child, or the child has no children. An empty JSON array gives an empty list.
std::optional<std::vector<std::string>> GetNodeChildArray(const platform::NodePtr& node,
                                                          std::string_view child_array_name);
// The Lua-facing form: a new list of texts, or `default_value`.
script::Value GetNodeChildArrayValue(const platform::NodePtr& node, std::string_view child_array_name,
                                     const script::Value& default_value);

// --- geometry ---

struct AspectFitSize {
    double x = 0;
    double y = 0;
};
// GetAspectFitSize: the object's size scaled uniformly to fit the zone; a wider object takes the
// zone's width, otherwise (equal ratios too) the zone's height. All sizes positive.
AspectFitSize GetAspectFitSize(double object_width, double object_height, double zone_width, double zone_height);

// --- bit operations ---
// On whole numbers below 2^32 in magnitude; a negative v stands for 2^32 - |v| (32-bit two's
// complement). A negative below -2^32 throws Error "Bit operation on a number out of range: %lld".
// Results are never negative.

// NumberToBitsTable: least significant bit first, nothing above the highest set bit; 0 -> {}.
std::vector<int> NumberToBitsTable(std::int64_t v);
// BitsTableToNumber: the entries weighted 1, 2, 4, ...; throws Error
// "BitsTableToNumber(bits) - too many bits" for a non-zero entry past the 63rd.
std::int64_t BitsTableToNumber(const std::vector<std::int64_t>& bits);
// BitwiseNot: every bit of at least 32 inverted: 2^32 - 1 - v for 0 <= v < 2^32, |v| - 1 for v < 0.
std::int64_t BitwiseNot(std::int64_t v);
std::int64_t BitwiseOr(std::int64_t a, std::int64_t b);
std::int64_t BitwiseAnd(std::int64_t a, std::int64_t b);
// BitwiseShiftRight: v (a negative one first taken as 2^32 - |v|) divided by 2^amount, rounded
// down; 0 from an amount of 63 up. A negative amount throws Error
// "BitwiseShiftRight(v, amount) - negative amount: %lld".
std::int64_t BitwiseShiftRight(std::int64_t v, std::int64_t amount);

}  // namespace vellory
