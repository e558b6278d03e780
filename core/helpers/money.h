// core/helpers/money.h: the texts of coin amounts. Lua side: core/lua_bindings.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vellory {

// An amount in hundredths of a coin, as a number or as a text holding one (the server sends texts).
// Whole-number arithmetic throughout, so amounts up to 5e15 and beyond stay exact.
using MoneyAmount = std::variant<std::int64_t, std::string>;

// FormatMoneyString: thousands separators, cents when asked for (or when not zero while
// `force_show_cents` is absent), and the suffixes K, M, B, T while the text is longer than
// `max_symbols_count` (no limit when absent). With `dont_round_if_exact_length` a text exactly
// as long as the limit stays as it is. An absent value gives "".
// A text that is not a number throws Error "FormatMoneyString(value) - unable to convert value: "
// followed by the text; a fraction is dropped. A negative amount gives "-" and the text of its
// magnitude (the sign not counted in the limit); limits below 4 count as 4.
std::string FormatMoneyString(const std::optional<MoneyAmount>& value,
                              std::optional<int> max_symbols_count = std::nullopt,
                              std::optional<bool> force_show_cents = std::nullopt,
                              std::optional<bool> dont_round_if_exact_length = std::nullopt);

// FormatWageringString: whole coins with thousands separators from 1,000 coins up; below that
// the coins in shortest form with their fraction ("0.5", "12.34"). A negative amount gives "".
// Same conversion of texts (and the same error text, naming FormatWageringString).
std::string FormatWageringString(const MoneyAmount& value);

// A real as a whole amount, its fraction dropped; none for NaN, the infinities and reals outside
// the 64-bit range, which no cast may take.
std::optional<std::int64_t> WholeAmount(double value);

}  // namespace vellory
