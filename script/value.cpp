// script/value.cpp: Value and Table (script/value.h). Lua conversion lives in script/convert.cpp.
#include "script/value.h"

#include <cmath>
#include <limits>

#include "platform/error.h"
#include "script/callback.h"
#include "script/function_ref.h"

namespace vellory::script {
namespace {

// Lua normalises float keys with an integral value to integers (t[2.0] is t[2]).
Value NormalKey(const Value& key) {
    if (key.kind() == Value::Kind::Number) {
        double d = key.AsNumber();
        // The range is -2^63 up to but not including 2^63, outside which the cast is undefined.
        // 2.0 becomes 2, while 2.5, infinities and NaN stay as they are.
        if (std::floor(d) == d && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
            return Value(static_cast<std::int64_t>(d));
    }
    return key;
}

bool IntegerKey(const Value& key, std::int64_t& out) {
    if (key.kind() != Value::Kind::Integer) return false;
    out = key.AsInteger();
    return true;
}

}  // namespace

// No holes are counted: Set stores no None in either part.
std::size_t Table::Size() const { return array.size() + fields.size(); }

const Value* Table::Find(const Value& raw_key) const {
    Value key = NormalKey(raw_key);
    std::int64_t i = 0;
    // Lua indices start at 1, so key 1 is array[0]. Zero, negative keys and keys past the end are
    // looked up in fields.
    if (IntegerKey(key, i) && i >= 1 && static_cast<std::uint64_t>(i) <= array.size()) return &array[i - 1];
    for (const auto& [k, v] : fields)
        if (k == key) return &v;
    return nullptr;
}

// Returns a copy, or None for a missing key, while the pointer from Find is good only until the
// table changes.
Value Table::Get(const Value& key) const {
    const Value* v = Find(key);
    return v ? *v : Value();
}

void Table::Set(const Value& raw_key, Value value) {
    if (raw_key.IsNone()) Fail("Table index is nil");
    // NaN is not equal to itself, so a field stored under it could never be found or removed.
    if (raw_key.kind() == Value::Kind::Number && std::isnan(raw_key.AsNumber())) Fail("Table index is NaN");
    Value key = NormalKey(raw_key);
    std::int64_t i = 0;
    const std::int64_t n = static_cast<std::int64_t>(array.size());
    // Set keeps keys 1 to n in array and no copy of them in fields, so this branch need not look
    // at fields.
    if (IntegerKey(key, i) && i >= 1 && i <= n) {
        if (!value.IsNone()) {
            array[i - 1] = std::move(value);
            return;
        }
        // A hole ends the sequence: what follows it becomes keyed fields.
        for (std::int64_t j = i + 1; j <= n; ++j) fields.emplace_back(Value(j), std::move(array[j - 1]));
        // Drops the removed element and the moved-out tail. Clearing key 2 of a, b, c, d leaves a
        // in array, with c and d in fields under 3 and 4.
        array.resize(i - 1);
        return;
    }
    auto it = fields.begin();
    while (it != fields.end() && !(it->first == key)) ++it;
    // Assigning None removes the field, and does nothing when the key is absent.
    if (value.IsNone()) {
        if (it != fields.end()) fields.erase(it);
        return;
    }
    if (it != fields.end()) {
        it->second = std::move(value);
        return;
    }
    // Only the key right after the end extends the sequence; with n = 2, key 3 is appended and key
    // 5 becomes a field.
    if (IntegerKey(key, i) && i == n + 1) {
        array.push_back(std::move(value));
        // The sequence may now reach keys that were stored as fields.
        for (bool moved = true; moved;) {
            moved = false;
            // Worked out again on each pass as array grows. With a in array and fields 3 and 4,
            // setting key 2 appends it, then draws in 3, then 4.
            Value next(static_cast<std::int64_t>(array.size() + 1));
            for (auto f = fields.begin(); f != fields.end(); ++f) {
                if (f->first == next) {
                    array.push_back(std::move(f->second));
                    fields.erase(f);
                    moved = true;
                    // The erase invalidates f, so the search starts over for the following key.
                    break;
                }
            }
        }
        return;
    }
    fields.emplace_back(std::move(key), std::move(value));
}

// Items go through Set, so a None leaves a gap: the list 1, None, 3 puts 1 in array and 3 in
// fields under key 3.
Value Value::List(std::vector<Value> items) {
    auto table = std::make_shared<Table>();
    for (std::size_t i = 0; i < items.size(); ++i)
        table->Set(Value(static_cast<std::int64_t>(i + 1)), std::move(items[i]));
    return Value(std::move(table));
}

// As in Lua, only nil and false are false; zero and the empty string count as true.
bool Value::Truthy() const {
    if (IsNone()) return false;
    if (kind() == Kind::Boolean) return std::get<bool>(data_);
    return true;
}

// Does not convert: unlike Truthy, None or a number fails here.
bool Value::AsBool() const {
    if (kind() != Kind::Boolean) Fail("boolean expected, got %s", KindName());
    return std::get<bool>(data_);
}

double Value::AsNumber() const {
    // Integers beyond 2^53 in magnitude may be rounded by this conversion.
    if (kind() == Kind::Integer) return static_cast<double>(std::get<std::int64_t>(data_));
    if (kind() == Kind::Number) return std::get<double>(data_);
    Fail("number expected, got %s", KindName());
}

std::int64_t Value::AsInteger() const {
    if (kind() == Kind::Integer) return std::get<std::int64_t>(data_);
    if (kind() == Kind::Number) {
        double d = std::get<double>(data_);
        // Tested before the cast, which is undefined out of range: 3.0 gives 3, while 3.5 and 1e19
        // fail.
        if (std::floor(d) == d && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
            return static_cast<std::int64_t>(d);
        Fail("number has no integer representation");
    }
    Fail("number expected, got %s", KindName());
}

// Numbers are not turned into text. The reference points into this Value and lasts only while it
// keeps that text.
const std::string& Value::AsText() const {
    if (kind() != Kind::Text) Fail("string expected, got %s", KindName());
    return std::get<std::string>(data_);
}

const Vec& Value::AsVec() const {
    if (kind() != Kind::Vector) Fail("Vec expected, got %s", KindName());
    return std::get<Vec>(data_);
}

const TablePtr& Value::AsTable() const {
    if (kind() != Kind::Table) Fail("table expected, got %s", KindName());
    return std::get<TablePtr>(data_);
}

const std::shared_ptr<Callback>& Value::AsFunction() const {
    if (kind() != Kind::Function) Fail("function expected, got %s", KindName());
    return std::get<std::shared_ptr<Callback>>(data_);
}

const platform::NodePtr& Value::AsNode() const {
    if (kind() != Kind::Node) Fail("Node expected, got %s", KindName());
    return std::get<platform::NodePtr>(data_);
}

const OpaquePtr& Value::AsOpaque() const {
    if (kind() != Kind::Opaque) Fail("userdata expected, got %s", KindName());
    return std::get<OpaquePtr>(data_);
}

Value Value::operator[](const Value& key) const {
    // Reading is lenient so that lookups can be chained: a missing step gives None, and indexing
    // None gives None again.
    if (kind() != Kind::Table || key.IsNone()) return Value();
    return std::get<TablePtr>(data_)->Get(key);
}

// Writing is strict where operator[] is lenient. The Table is shared, so the change is seen
// through each Value that holds the same pointer.
void Value::Set(const Value& key, Value value) {
    if (kind() != Kind::Table) Fail("table expected, got %s", KindName());
    std::get<TablePtr>(data_)->Set(key, std::move(value));
}

bool Value::operator==(const Value& other) const {
    const Kind a = kind(), b = other.kind();
    // Integer and Number compare by value across the two kinds, so 1 equals 1.0; Table::Find and
    // Set use this operator to match keys.
    if (IsNumber() && other.IsNumber()) {
        if (a == Kind::Integer && b == Kind::Integer) return AsInteger() == other.AsInteger();
        if (a == Kind::Number && b == Kind::Number) return std::get<double>(data_) == std::get<double>(other.data_);
        // Mixed: equal only when the real is exactly that integer.
        const std::int64_t i = a == Kind::Integer ? AsInteger() : other.AsInteger();
        const double d = a == Kind::Number ? std::get<double>(data_) : std::get<double>(other.data_);
        // The real is converted to an integer, not the reverse: 9007199254740993 would round to
        // 9007199254740992.0 as a double and wrongly match it.
        return std::floor(d) == d && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18 &&
               static_cast<std::int64_t>(d) == i;
    }
    if (a != b) return false;
    switch (a) {
        case Kind::None: return true;
        case Kind::Boolean: return std::get<bool>(data_) == std::get<bool>(other.data_);
        case Kind::Text: return std::get<std::string>(data_) == std::get<std::string>(other.data_);
        case Kind::Vector: return std::get<Vec>(data_) == std::get<Vec>(other.data_);
        // Tables are compared by identity, as in Lua: two tables with the same content are not
        // equal.
        case Kind::Table: return std::get<TablePtr>(data_) == std::get<TablePtr>(other.data_);
        case Kind::Function:
            return std::get<std::shared_ptr<Callback>>(data_) == std::get<std::shared_ptr<Callback>>(other.data_);
        case Kind::Node: return std::get<platform::NodePtr>(data_) == std::get<platform::NodePtr>(other.data_);
        case Kind::Opaque: {
            const auto& x = std::get<OpaquePtr>(data_);
            const auto& y = std::get<OpaquePtr>(other.data_);
            // Covers two null pointers too. Different objects may still stand for the same value,
            // which SameValue decides once both are known to be non-null.
            if (x == y) return true;
            return x && y && x->SameValue(*y);
        }
        default: return false;
    }
}

// Gives Lua's type names for the error messages above, so AsVec on a Node reports "Vec expected,
// got userdata".
const char* Value::KindName() const {
    switch (kind()) {
        case Kind::None: return "nil";
        case Kind::Boolean: return "boolean";
        case Kind::Integer:
        case Kind::Number: return "number";
        case Kind::Text: return "string";
        case Kind::Table: return "table";
        case Kind::Function: return "function";
        case Kind::Vector:
        case Kind::Node:
        case Kind::Opaque: return "userdata";
    }
    return "nil";
}

std::optional<int> IntOf(const Value& value) {
    // Text is not parsed, even when it spells a number; it gives no result.
    if (!value.IsNumber()) return std::nullopt;
    // The range test below is written as a negation so that NaN, which fails both comparisons, is
    // refused as well.
    const double n = value.AsNumber();
    // A truncation stays in range for anything strictly between min - 1 and max + 1.
    if (!(n > static_cast<double>(std::numeric_limits<int>::min()) - 1 &&
          n < static_cast<double>(std::numeric_limits<int>::max()) + 1))
        return std::nullopt;
    // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2. 2147483647.5 still
    // gives 2147483647, while 2147483648 was refused above.
    return static_cast<int>(n);
}

}  // namespace vellory::script
