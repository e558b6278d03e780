// fuzz/resource_formats.cpp: one text through the readers of our own formats: material libraries,
// resource lists, fonts and scene assets. A font that reads has sane metrics.
#include <cmath>
#include <cstdlib>

#include "fuzz/fuzz_world.h"
#include "platform/error.h"
#include "platform/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vellory::platform;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        ParseMaterialLibrary(text, "fuzz.xmtl");
    } catch (const vellory::Error&) {
    }
    try {
        ParseResourceList(text, "fuzz.xreslist");
    } catch (const vellory::Error&) {
    }
    try {
        FontPtr font = ParseFont(text, "fuzz.xfont");
        if (!(font->LineHeight() > 0) || !std::isfinite(font->LineHeight())) std::abort();
    } catch (const vellory::Error&) {
    }
    try {
        ParseSceneAsset(text, "fuzz.xscene");
    } catch (const vellory::Error&) {
    }
    return 0;
}
