// fuzz/money_format.cpp: the money texts of amounts as numbers and as texts from the server; a
// number and its decimal text give the same result.
#include <cstdlib>
#include <string>

#include "core/helpers/money.h"
#include "fuzz/fuzz_world.h"
#include "platform/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vellory;
    fuzz::InputReader in(data, size);
    // Bits 1, 2 and 8 decide whether each option is given, bits 4 and 16 hold the values of the
    // last two, and bit 32 selects the number comparison.
    const std::uint8_t flags = in.Byte();
    std::optional<int> max_symbols;
    // The shift gives limits from -8 to 247, so zero and negative ones are tried too.
    if (flags & 1) max_symbols = int(in.Byte()) - 8;
    std::optional<bool> cents, exact;
    if (flags & 2) cents = bool(flags & 4);
    if (flags & 8) exact = bool(flags & 16);
    if (flags & 32) {
        std::int64_t amount = 0;
        // The first byte is the highest; an exhausted input fills the rest with zeros.
        for (int b = 0; b < 8; ++b) amount = amount << 8 | in.Byte();
        const std::string as_number = FormatMoneyString(MoneyAmount(amount), max_symbols, cents, exact);
        const std::string as_text = FormatMoneyString(MoneyAmount(std::to_string(amount)), max_symbols, cents, exact);
        if (as_number != as_text) std::abort();
        if (FormatWageringString(MoneyAmount(amount)) != FormatWageringString(MoneyAmount(std::to_string(amount))))
            std::abort();
        return 0;
    }
    // Arbitrary text may be refused with Error. Separate try blocks let the second formatter run
    // after the first refuses.
    const std::string text(in.Rest());
    try {
        FormatMoneyString(MoneyAmount(text), max_symbols, cents, exact);
    } catch (const Error&) {
    }
    try {
        FormatWageringString(MoneyAmount(text));
    } catch (const Error&) {
    }
    return 0;
}
