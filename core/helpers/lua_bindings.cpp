// core/helpers/lua_bindings.cpp: the helper library's globals: text, numbers, node trees,
// geometry, bits, the JSON writer, URLs and paths, money texts.
#include "core/application.h"

#include "core/helpers/json.h"
#include "core/helpers/money.h"
#include "core/helpers/url_helpers.h"
#include "core/helpers/utilities.h"
#include "core/helpers/utilities_lua.h"
#include "script/binder.h"
#include "script/engine.h"

namespace vellory {
namespace {

using script::Binder;
using script::CallbackPtr;
using script::Value;
using script::Values;

// A Lua number or numeric text as an amount: reals lose their fraction, as the counters do.
std::optional<MoneyAmount> ToAmount(const Value& value) {
    // A nil amount is no error: FormatMoneyString and FormatWageringString both answer it with "".
    if (value.IsNone()) return std::nullopt;
    // Integers are taken before reals so that amounts past 2^53 never pass through a double and
    // lose digits.
    if (value.kind() == Value::Kind::Integer) return MoneyAmount(value.AsInteger());
    if (value.kind() == Value::Kind::Number) {
        // WholeAmount floors: 150.7 becomes 150 and -150.2 becomes -151.
        if (auto whole = WholeAmount(value.AsNumber())) return MoneyAmount(*whole);
        // No amount (infinities, nan, past 64 bits): its text goes on, and the formatter refuses it
        // naming the function that was called.
        return MoneyAmount(Format("%.14g", value.AsNumber()));
    }
    // The text goes on unread; the formatter parses it and names itself in the error if it is no
    // number.
    if (value.IsText()) return MoneyAmount(value.AsText());
    Fail("FormatMoneyString(value) - unable to convert value: %s", value.KindName());
}

}  // namespace

// The Lua half runs first, so its top-level code cannot use the C++ globals that this function
// sets after it.
void BindHelpers(Binder& bind) {
    script::Engine& engine = bind.engine();

    // Helper library: text, numbers, node trees, geometry, bits. The container helpers are Lua.
    engine.RunString(kUtilitiesLua, "=utilities");
    bind.Global("AnyToString", [](Value v) { return AnyToString(v); });
    // Nil arguments are skipped and nothing separates the rest: print("a", nil, 1) logs and
    // returns "a1".
    bind.Global("print", [](Values args) { return Print(args); });
    bind.Global("FunctionCallString", [](const std::string& name, Values args) { return FunctionCallString(name, args); });
    // Gives one result per argument, nil where it is no number, so positions hold: "1", "x",
    // "0x10" give 1, nil, 16.
    bind.Global("tonumbers", [](Values args) { return ToNumbers(args); });
    bind.Global("SplitString", [](Value str, const std::string& terminal, std::optional<bool> as_table) -> Values {
        // Without this check AnyToString would turn nil into the text "nil" and that would be
        // split.
        if (str.IsNone()) return {Value()};
        std::vector<Value> pieces;
        // Empty pieces are dropped, so "a,,b" split at "," gives two pieces; an empty separator
        // throws.
        for (auto& piece : SplitString(AnyToString(str), terminal)) pieces.emplace_back(std::move(piece));
        if (as_table.value_or(false)) return {Value::List(std::move(pieces))};
        return pieces;
    });
    bind.Global("StringToVec", [](const std::string& str) { return StringToVec(str); });
    // A missing node becomes null, which gives the fallback, as does a child that is absent or has
    // no attributes. Otherwise the result is the child's first attribute value.
    bind.Global("GetNodeChildAttribute", [](std::optional<platform::NodePtr> node, const std::string& child, Value fallback) {
        return GetNodeChildAttributeValue(node.value_or(nullptr), child, fallback);
    });
    // The list holds the attribute values of the named child's own first child. If that one has no
    // attributes the list is empty; the fallback is for a missing level.
    bind.Global("GetNodeChildArray", [](std::optional<platform::NodePtr> node, const std::string& child, Value fallback) {
        return GetNodeChildArrayValue(node.value_or(nullptr), child, fallback);
    });
    // The wider ratio decides which side fills the zone: 200x100 in a 100x100 zone gives x = 100,
    // y = 50.
    bind.Global("GetAspectFitSize", [](double ow, double oh, double zw, double zh) {
        auto size = GetAspectFitSize(ow, oh, zw, zh);
        Value out = Value::NewTable();
        out.Set("x", size.x);
        out.Set("y", size.y);
        return out;
    });
    // Lowest bit first: 6 gives {0, 1, 1} and 0 an empty list. Negatives down to -2^32 have 2^32
    // added first, so -1 gives 32 ones.
    bind.Global("NumberToBitsTable", [](std::int64_t v) {
        std::vector<Value> bits;
        for (int b : NumberToBitsTable(v)) bits.emplace_back(b);
        return Value::List(std::move(bits));
    });
    bind.Global("BitsTableToNumber", [](script::TablePtr bits) {
        std::vector<std::int64_t> list;
        for (const auto& b : bits->array) list.push_back(b.AsInteger());
        return BitsTableToNumber(list);
    });
    // The width is 32 bits or more if the number needs them, so the result is not negative: 0
    // gives 4294967295.
    bind.Global("BitwiseNot", [](std::int64_t v) { return BitwiseNot(v); });
    bind.Global("BitwiseOr", [](std::int64_t a, std::int64_t b) { return BitwiseOr(a, b); });
    bind.Global("BitwiseAnd", [](std::int64_t a, std::int64_t b) { return BitwiseAnd(a, b); });
    // Zeros come in from the left even for negatives: -1 shifted by 28 gives 15.
    bind.Global("BitwiseShiftRight", [](std::int64_t v, std::int64_t n) { return BitwiseShiftRight(v, n); });

    // The JSON writer.
    Binder json = Binder::NewTable(engine);
    json.Function("encode", [](Value value) { return JsonEncode(value); });
    bind.Set("JsonCoder", script::ReadOnlyView(engine, json.TableValue(), "JsonCoder"));

    // URLs and paths.
    bind.Global("GetRequestParam", [](const std::string& request, const std::string& param) {
        return GetRequestParam(request, param);
    });
    bind.Global("GetPercentEscapedUrl", [](const std::string& url) { return GetPercentEscapedUrl(url); });
    bind.Global("UrlToFileName", [](const std::string& url) { return UrlToFileName(url); });
    bind.Global("GetLastPathComponent", [](const std::string& path) { return GetLastPathComponent(path); });
    bind.Global("GetPathExtension", [](const std::string& path) { return GetPathExtension(path); });
    bind.Global("GetPathWithoutExtension", [](const std::string& path) { return GetPathWithoutExtension(path); });

    // Money.
    bind.Global("FormatMoneyString", [](Value value, std::optional<int> limit, std::optional<bool> force,
                                        std::optional<bool> exact) {
        // For 123456789 and limit 6 the text shrinks to "1,234K", exactly the limit; that stays
        // when `exact` is true and otherwise becomes "1.23M".
        return FormatMoneyString(ToAmount(value), limit, force, exact);
    });
    bind.Global("FormatWageringString", [](Value value) {
        auto amount = ToAmount(value);
        // FormatWageringString takes no absent amount, so nil is answered here.
        return amount ? FormatWageringString(*amount) : std::string();
    });
}

}  // namespace vellory
