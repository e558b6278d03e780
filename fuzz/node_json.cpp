// fuzz/node_json.cpp: JSON text to a node tree with the system's mapping. Whatever the direct
// reader reads, the library reads too, into the same tree.
#include <cstdlib>

#include "fuzz/fuzz_world.h"
#include "platform/error.h"
#include "platform/node.h"
#include "platform/node/json_reader.h"
#include "platform/node/same_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vellory::platform;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        ParseJson(text, "fuzz.json");
    } catch (const vellory::Error&) {
    }
    if (text.find('\0') != std::string_view::npos) return 0;
    NodePtr direct = ReadJsonDirect(text);
    if (!direct) return 0;
    NodePtr library;
    try {
        library = ReadJsonWithLibrary(text, "fuzz.json");
    } catch (const vellory::Error&) {
        std::abort();   // the direct reader took a text the library refuses
    }
    if (!SameTree(*direct, *library)) std::abort();
    return 0;
}
