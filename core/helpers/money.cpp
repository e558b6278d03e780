// core/helpers/money.cpp: the texts of coin amounts (core/helpers/money.h).
#include "core/helpers/money.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/helpers/utilities.h"
#include "platform/error.h"

namespace vellory {
namespace {

std::int64_t ToAmount(const MoneyAmount& value, const char* caller) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
    const std::string& text = std::get<std::string>(value);
    script::Value parsed = ParseNumber(text);
    if (parsed.kind() == script::Value::Kind::Integer) return parsed.AsInteger();
    if (parsed.kind() == script::Value::Kind::Number)
        if (auto whole = WholeAmount(parsed.AsNumber())) return *whole;
    Fail("%s(value) - unable to convert value: %s", caller, text.c_str());
}

std::uint64_t Magnitude(std::int64_t v) {
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// "1234567" -> "1,234,567".
std::string Grouped(std::uint64_t number) {
    std::string digits = std::to_string(number);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// The text under construction and its decimal mark. Drops never run below the empty text, so
// odd limits cannot index out of it.
struct MoneyText {
    std::string s;
    bool decimal = false;

    std::size_t size() const { return s.size(); }
    void DropLast(std::size_t n) { s.resize(s.size() > n ? s.size() - n : 0); }
    void Set(std::size_t from_end, char c) {
        if (s.size() >= from_end) s[s.size() - from_end] = c;
    }
    // The three characters before the last one.
    bool ThreeBeforeLastAre(const char* three) const {
        return s.size() >= 4 && s.compare(s.size() - 4, 3, three) == 0;
    }
};

std::string FormatMagnitude(std::uint64_t value, std::size_t limit, std::optional<bool> force_show_cents,
                            bool exact) {
    if (value == 0) return "0";
    const std::uint64_t cents = value % 100;
    const std::uint64_t coins = value / 100;
    const bool show_cents = force_show_cents ? *force_show_cents : cents != 0;

    MoneyText t;
    t.s = coins == 0 ? "0" : Grouped(coins);
    if (show_cents) {
        char tail[4];
        std::snprintf(tail, sizeof tail, ".%02u", static_cast<unsigned>(cents));
        t.s += tail;
        t.decimal = true;
    }
    // Longer than the limit, or (unless `exact`) as long as it.
    auto reaches = [&] { return exact ? t.size() > limit : t.size() >= limit; };

    if (t.size() > limit && show_cents) {
        t.DropLast(3);
        t.decimal = false;
    }

    // Thousands: "1,234,567" -> "1,234,56K" -> "1,234.56K"; the dropped digit is not rounded.
    if (reaches() && value > (exact ? 100000u : 1000000u)) {
        if (t.decimal) t.DropLast(3);
        t.Set(1, 'K');
        t.Set(4, '.');
        t.decimal = true;
    }
    if (t.size() > limit) {
        t.DropLast(4);
        t.s += 'K';
        t.decimal = false;
    }

    struct Step {
        char suffix;
        std::uint64_t threshold;
    };
    static constexpr Step kSteps[] = {{'M', 100000000u}, {'B', 100000000000u}, {'T', 100000000000000u}};
    for (const Step& step : kSteps) {
        // "1,000K" moves up whatever the value.
        if ((value >= step.threshold && reaches()) || (t.size() > 5 && t.ThreeBeforeLastAre("000"))) {
            // To a "," and two digits, then "1,23" -> "1.23M".
            t.DropLast(t.decimal ? 5 : 2);
            t.Set(3, '.');
            t.s += step.suffix;
            t.decimal = true;
        }
        if (t.size() > limit) {
            t.DropLast(4);
            t.s += step.suffix;
            t.decimal = false;
        }
    }

    // "1.00M" -> "1M", unless the cents were asked for.
    if (t.decimal && force_show_cents != true && t.size() > 4 && t.s[t.size() - 3] == '0' &&
        t.s[t.size() - 2] == '0')
        t.s.erase(t.size() - 4, 3);
    return t.s;
}

}  // namespace

std::optional<std::int64_t> WholeAmount(double value) {
    const double d = std::floor(value);
    // 2^63 is the first real past the 64-bit range.
    if (std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
        return static_cast<std::int64_t>(d);
    return std::nullopt;
}

std::string FormatMoneyString(const std::optional<MoneyAmount>& value, std::optional<int> max_symbols_count,
                              std::optional<bool> force_show_cents, std::optional<bool> dont_round_if_exact_length) {
    if (!value) return "";
    const std::int64_t amount = ToAmount(*value, "FormatMoneyString");
    const std::size_t limit = static_cast<std::size_t>(std::max(max_symbols_count.value_or(99999), 4));
    std::string text =
        FormatMagnitude(Magnitude(amount), limit, force_show_cents, dont_round_if_exact_length.value_or(false));
    return amount < 0 ? "-" + text : text;
}

std::string FormatWageringString(const MoneyAmount& value) {
    const std::int64_t amount = ToAmount(value, "FormatWageringString");
    if (amount == 0) return "0";
    if (amount < 0) return "";
    // Below 1,000 coins the fraction stays, in shortest form; above, whole coins in groups.
    const std::uint64_t coins = static_cast<std::uint64_t>(amount) / 100;
    if (coins < 1000) return FormatNumber(static_cast<double>(amount) / 100.0);
    return Grouped(coins);
}

}  // namespace vellory
