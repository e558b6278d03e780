// fuzz/screen_loader.cpp: a screen description (or a part of one) through the loader with every
// element kind the core registers.
#include "core/screen/screen.h"
#include "fuzz/fuzz_world.h"
#include "platform/error.h"
#include "platform/node.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vellory;
    static fuzz::World world;
    fuzz::LimitScripts(world.engine);
    try {
        platform::NodePtr root =
            platform::ParseXml(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.xml");
        const ScreenLoadContext context = world.app->LoadContext();
        if (root->Name() == "AnimationScreen") {
            LoadAnimationScreen(context, root, "", nullptr, "fuzz.xml");
        } else {
            AnimationScreen screen(world.engine);
            LoadAnimationScreenPart(context, screen, root, nullptr, "fuzz.xml");
        }
    } catch (const Error&) {
    }
    return 0;
}
