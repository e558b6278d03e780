// script/value.h: the one dynamic value, used where arbitrary values pass (application data,
// event flags, screen vars, calls of script operations, requests and notices).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/node.h"

namespace vellory::script {

class Value;
class Callback;
class Ref;

// A table with Lua's reference semantics: copies of a Value share it.
// `array` holds the entries 1..n; `fields` the other keys in insertion order.
struct Table {
    std::vector<Value> array;
    std::vector<std::pair<Value, Value>> fields;

    // Lookup by key: an integer key 1..n reaches `array`.
    const Value* Find(const Value& key) const;
    Value Get(const Value& key) const;
    void Set(const Value& key, Value value);   // a none value removes the key
    // Out of line: Value is still incomplete here.
    std::size_t Size() const;
};
using TablePtr = std::shared_ptr<Table>;

// 2-, 3- or 4-component vector.
struct Vec {
    std::array<double, 4> v{};
    int size = 2;
    bool operator==(const Vec&) const = default;
};

// An opaque Lua value kept alive by a registry reference (userdata of bound records, Lua tables
// that must keep their identity). Pushing it back gives the very same Lua value.
using OpaquePtr = std::shared_ptr<Ref>;

class Value {
public:
    enum class Kind { None, Boolean, Integer, Number, Text, Vector, Table, Function, Node, Opaque };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    Value(int i) : data_(static_cast<std::int64_t>(i)) {}
    Value(std::int64_t i) : data_(i) {}
    Value(unsigned i) : data_(static_cast<std::int64_t>(i)) {}
    Value(double d) : data_(d) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(Vec v) : data_(v) {}
    Value(TablePtr t) : data_(std::move(t)) {}
    Value(std::shared_ptr<Callback> f) : data_(std::move(f)) {}
    Value(platform::NodePtr n) : data_(std::move(n)) {}
    Value(OpaquePtr o) : data_(std::move(o)) {}

    static Value NewTable() { return Value(std::make_shared<Table>()); }
    static Value List(std::vector<Value> items);

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool IsNone() const { return kind() == Kind::None; }
    bool IsNumber() const { return kind() == Kind::Integer || kind() == Kind::Number; }
    bool IsText() const { return kind() == Kind::Text; }
    bool IsTable() const { return kind() == Kind::Table; }
    bool IsFunction() const { return kind() == Kind::Function; }
    // Lua truth: everything but none and false.
    bool Truthy() const;

    bool AsBool() const;                 // throws Error unless boolean
    double AsNumber() const;             // integer or number; throws Error otherwise
    std::int64_t AsInteger() const;      // integer, or a number with no fraction; throws Error
    const std::string& AsText() const;   // throws Error unless text
    const Vec& AsVec() const;
    const TablePtr& AsTable() const;
    const std::shared_ptr<Callback>& AsFunction() const;
    const platform::NodePtr& AsNode() const;
    const OpaquePtr& AsOpaque() const;

    // Table shortcuts: none when this is not a table or the key is absent.
    Value operator[](const Value& key) const;
    void Set(const Value& key, Value value);   // throws Error unless table

    // Texts and numbers by value (an integer equals the same real), the rest by identity.
    bool operator==(const Value& other) const;
    const char* KindName() const;        // Lua's type names: "nil", "boolean", "number", ...

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Vec, TablePtr,
                 std::shared_ptr<Callback>, platform::NodePtr, OpaquePtr>
        data_;
};

using Values = std::vector<Value>;

// A number that fits an int, truncated toward zero; none for anything else (NaN, infinities and
// numbers past the int range included, whose conversion would be undefined).
std::optional<int> IntOf(const Value& value);

}  // namespace vellory::script
