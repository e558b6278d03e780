// fuzz/node_json.cpp: JSON text to a node tree with the system's mapping.
#include "fuzz/fuzz_world.h"
#include "platform/error.h"
#include "platform/node.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        vellory::platform::ParseJson(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.json");
    } catch (const vellory::Error&) {
    }
    return 0;
}
