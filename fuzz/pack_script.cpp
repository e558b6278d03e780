// fuzz/pack_script.cpp: a content-pack script run as the resolver runs a file of the lobby pack:
// in the pack's environment, its returned creator called for a screen script.
#include "core/screen/screen_scripts.h"
#include "fuzz/fuzz_world.h"
#include "platform/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vellory;
    static fuzz::World world;
    fuzz::LimitScripts(world.engine);
    ScriptEnvironments& environments = world.app->environments();
    const std::string file = "/lobby/data/scripts/fuzz.lua";
    try {
        const script::Ref& env = environments.For(ScriptEnvironments::PackOf(file));
        script::Values results =
            world.engine.RunChunk(std::string_view(reinterpret_cast<const char*>(data), size), "@" + file, &env);
        ScriptDeclaration declaration;
        declaration.name = "fuzz";
        declaration.source = "fuzz";
        declaration.creator = ScriptCreator{results.empty() ? script::Value() : results.front(), {}, file};
        if (ScreenScriptPtr instance = CreateScript(world.engine, declaration, script::Value()))
            if (instance->Has("Update")) instance->Call("Update", {script::Value(0.1)});
    } catch (const Error&) {
    }
    environments.Forget("/lobby");
    return 0;
}
