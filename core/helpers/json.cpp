// core/helpers/json.cpp
#include "core/helpers/json.h"

#include <cmath>
#include <set>

#include "core/helpers/utilities.h"
#include "platform/error.h"

namespace vellory {
namespace {

using script::Value;

// Turns a script value into JSON by recursion. `open` holds the tables on the path from the root
// to the value at hand, so a cycle ends in Fail and not in endless recursion. A table with only an
// array part becomes a JSON array; an empty or mixed one becomes an object.
nlohmann::ordered_json Convert(const Value& value, std::set<const script::Table*>& open) {
    switch (value.kind()) {
        case Value::Kind::None: return nullptr;
        case Value::Kind::Boolean: return value.AsBool();
        case Value::Kind::Integer: return value.AsInteger();
        case Value::Kind::Number: {
            double d = value.AsNumber();
            // JSON has no NaN or infinity.
            if (!std::isfinite(d)) Fail("JsonCoder.encode: number %g has no JSON form", d);
            return d;
        }
        case Value::Kind::Text: return value.AsText();
        case Value::Kind::Vector: {
            const auto& v = value.AsVec();
            auto out = nlohmann::ordered_json::array();
            for (int i = 0; i < v.size; ++i) out.push_back(v.v[static_cast<std::size_t>(i)]);
            return out;
        }
        case Value::Kind::Table: {
            const script::Table* table = value.AsTable().get();
            if (!open.insert(table).second) Fail("JsonCoder.encode: a table contains itself");
            nlohmann::ordered_json out;
            if (table->fields.empty() && !table->array.empty()) {
                out = nlohmann::ordered_json::array();
                for (const auto& item : table->array) out.push_back(Convert(item, open));
            } else {
                out = nlohmann::ordered_json::object();
                // Array items get their one-based index as key: items a and b beside a field x
                // give "1", "2" and "x". An empty item here becomes null, while an empty field is
                // left out.
                for (std::size_t i = 0; i < table->array.size(); ++i)
                    out[std::to_string(i + 1)] = Convert(table->array[i], open);
                for (const auto& [key, item] : table->fields)
                    if (!item.IsNone()) out[AnyToString(key)] = Convert(item, open);
            }
            // Closed again, so a table used twice side by side is written twice and not taken for
            // a cycle.
            open.erase(table);
            return out;
        }
        default: Fail("JsonCoder.encode: a %s has no JSON form", value.KindName());
    }
}

}  // namespace

nlohmann::ordered_json ToJson(const Value& value) {
    std::set<const script::Table*> open;
    return Convert(value, open);
}

std::string JsonEncode(const Value& value) { return ToJson(value).dump(); }

}  // namespace vellory
