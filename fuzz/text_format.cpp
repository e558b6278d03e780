// fuzz/text_format.cpp: the safe formatter with an outside format and values of every kind.
#include <cstdlib>
#include <string>

#include "core/helpers/text_format.h"
#include "fuzz/fuzz_world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vellory::script::Value;
    // The format is taken first, then each value as one byte for its kind followed by its own
    // bytes.
    vellory::fuzz::InputReader in(data, size);
    const std::string format(in.Text());
    vellory::script::Values values;
    while (!in.Empty() && values.size() < 16) {
        switch (in.Byte() % 5) {
            case 0: values.emplace_back(); break;
            case 1: values.emplace_back(bool(in.Byte() & 1)); break;
            // Going through text lets strtod yield infinities and NaN as well as ordinary numbers.
            case 2: values.emplace_back(std::strtod(std::string(in.Text()).c_str(), nullptr)); break;
            case 3: {
                std::int64_t i = 0;
                // Eight bytes, highest first, reach the full 64-bit range: seven zero bytes and a
                // 5 give 5.
                for (int b = 0; b < 8; ++b) i = i << 8 | in.Byte();
                values.emplace_back(i);
                break;
            }
            default: values.emplace_back(std::string(in.Text())); break;
        }
    }
    // The result is dropped and nothing is caught: an exception that leaves the formatter ends the
    // run.
    vellory::FormatText(format, values);
    return 0;
}
