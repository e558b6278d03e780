// core/helpers/text_format.h: the one formatter for texts that come from outside the code (localized
// strings, pack strings, description formats). It never hands such a text to printf.
#pragma once

#include <string>
#include <string_view>

#include "script/value.h"

namespace vellory {

// FormatText: `format` with its conversions replaced by `values`, taken in order.
// Understood: %d and %i (a number truncated toward zero; a text that reads as a number counts
// as one), %s (a text as is, a number in its shortest form, a flag as "true"/"false"), %f and
// %.Nf (N decimals, 6 by default, N at most 20), %g, and %% for one "%".
// A conversion without a value, or with a value that does not fit it, gives "". Surplus values
// are ignored. Anything else after "%" (flags, widths, %x, a trailing "%") is kept as written and
// takes no value. Non-finite numbers print as "inf", "-inf" or "nan" for every numeric conversion.
std::string FormatText(std::string_view format, const script::Values& values);

}  // namespace vellory
