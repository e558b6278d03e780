// core/helpers/text_format.cpp: the safe formatter. Only fixed format strings of this file reach snprintf.
#include "core/helpers/text_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace vellory {
namespace {

constexpr int kMaxDecimals = 20;

// A number from a value: numbers as they are, texts only when the whole text reads as one.
std::optional<double> NumberOf(const script::Value& value) {
    if (value.IsNumber()) return value.AsNumber();
    if (!value.IsText()) return std::nullopt;
    const std::string& text = value.AsText();
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    double d = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return d;
}

std::optional<std::string> NonFinite(double d) {
    if (std::isnan(d)) return std::string("nan");
    if (std::isinf(d)) return std::string(d < 0 ? "-inf" : "inf");
    return std::nullopt;
}

std::string Printed(const char* fixed_format, double d) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, fixed_format, d);
    return buffer;
}

std::string Integer(const script::Value& value) {
    if (value.kind() == script::Value::Kind::Integer) return std::to_string(value.AsInteger());
    std::optional<double> d = NumberOf(value);
    if (!d) return "";
    if (auto special = NonFinite(*d)) return *special;
    double whole = std::trunc(*d);
    if (whole == 0) return "0";   // no "-0" from -0.5
    // Whole numbers beyond 64 bits still print exactly as the real holds them.
    return Printed("%.0f", whole);
}

std::string Fixed(const script::Value& value, int decimals) {
    std::optional<double> d = NumberOf(value);
    if (!d) return "";
    if (auto special = NonFinite(*d)) return *special;
    // Past this magnitude %f would not fit the buffer; such a value is no amount anyway.
    if (std::fabs(*d) >= 1e300) return Printed("%g", *d);
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, *d);
    return buffer;
}

std::string General(const script::Value& value) {
    std::optional<double> d = NumberOf(value);
    if (!d) return "";
    if (auto special = NonFinite(*d)) return *special;
    return Printed("%g", *d);
}

std::string Text(const script::Value& value) {
    switch (value.kind()) {
    case script::Value::Kind::Text: return value.AsText();
    case script::Value::Kind::Boolean: return value.AsBool() ? "true" : "false";
    case script::Value::Kind::Integer: return std::to_string(value.AsInteger());
    case script::Value::Kind::Number: {
        double d = value.AsNumber();
        if (auto special = NonFinite(d)) return *special;
        return Printed("%.14g", d);
    }
    default: return "";
    }
}

}  // namespace

std::string FormatText(std::string_view format, const script::Values& values) {
    static const script::Value kMissing;
    std::string out;
    out.reserve(format.size());
    std::size_t next_value = 0;
    auto take = [&]() -> const script::Value& {
        return next_value < values.size() ? values[next_value++] : kMissing;
    };
    std::size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%' || i + 1 == format.size()) {
            out += c;
            ++i;
            continue;
        }
        char conv = format[i + 1];
        switch (conv) {
        case '%': out += '%'; i += 2; continue;
        case 'd':
        case 'i': out += Integer(take()); i += 2; continue;
        case 's': out += Text(take()); i += 2; continue;
        case 'f': out += Fixed(take(), 6); i += 2; continue;
        case 'g': out += General(take()); i += 2; continue;
        case '.': {
            std::size_t j = i + 2;
            int decimals = 0;
            while (j < format.size() && format[j] >= '0' && format[j] <= '9' && j - (i + 2) < 3) {
                decimals = decimals * 10 + (format[j] - '0');
                ++j;
            }
            if (j > i + 2 && j < format.size() && format[j] == 'f' && decimals <= kMaxDecimals) {
                out += Fixed(take(), decimals);
                i = j + 1;
                continue;
            }
            break;
        }
        default: break;
        }
        // Not a conversion we understand: keep the "%" as text and go on after it.
        out += '%';
        ++i;
    }
    return out;
}

}  // namespace vellory
