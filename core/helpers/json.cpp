// core/helpers/json.cpp
#include "core/helpers/json.h"

#include <cmath>
#include <set>

#include "core/helpers/utilities.h"
#include "platform/error.h"

namespace vellory {
namespace {

using script::Value;

// A table's sub-tables may be shared (`d = {d, d}`, level after level): each is written once per
// path to it, so what one conversion builds is counted, values and text alike, and bounded.
constexpr std::size_t kMaxJsonValues = 250'000;
constexpr std::size_t kMaxJsonTextBytes = std::size_t{16} << 20;

struct Conversion {
    std::set<const script::Table*> open;
    std::size_t values = 0;
    std::size_t text_bytes = 0;

    void Count(std::size_t bytes) {
        text_bytes += bytes;
        if (++values > kMaxJsonValues || text_bytes > kMaxJsonTextBytes)
            Fail("JsonCoder.encode: the table is too large (more than %zu values or %zu MiB of text)", kMaxJsonValues,
                 kMaxJsonTextBytes >> 20);
    }
};

nlohmann::ordered_json Convert(const Value& value, Conversion& conversion) {
    conversion.Count(value.IsText() ? value.AsText().size() : 0);
    std::set<const script::Table*>& open = conversion.open;
    switch (value.kind()) {
        case Value::Kind::None: return nullptr;
        case Value::Kind::Boolean: return value.AsBool();
        case Value::Kind::Integer: return value.AsInteger();
        case Value::Kind::Number: {
            double d = value.AsNumber();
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
                for (const auto& item : table->array) out.push_back(Convert(item, conversion));
            } else {
                out = nlohmann::ordered_json::object();
                for (std::size_t i = 0; i < table->array.size(); ++i)
                    out[std::to_string(i + 1)] = Convert(table->array[i], conversion);
                for (const auto& [key, item] : table->fields) {
                    if (item.IsNone()) continue;
                    std::string name = AnyToString(key);
                    conversion.Count(name.size());
                    out[std::move(name)] = Convert(item, conversion);
                }
            }
            open.erase(table);
            return out;
        }
        default: Fail("JsonCoder.encode: a %s has no JSON form", value.KindName());
    }
}

}  // namespace

nlohmann::ordered_json ToJson(const Value& value) {
    Conversion conversion;
    return Convert(value, conversion);
}

std::string JsonEncode(const Value& value) { return ToJson(value).dump(); }

}  // namespace vellory
