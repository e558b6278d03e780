// fuzz/fuzz_world.cpp: the shared world of the fuzz targets. Header: fuzz/fuzz_world.h.
#include "fuzz/fuzz_world.h"

#include "platform/log.h"

namespace vellory::fuzz {

World::World() {
    platform::Host::Options options;
    options.roots = {home.path(), VELLORY_SOURCE_DATA};
    options.clock = &clock;
    options.secrets = platform::Host::SecretsChoice::Memory;
    platform::SetLogSink([](const std::string&) {});
    host = std::make_unique<platform::Host>(options);
    app = std::make_unique<Application>(*host, engine);
}

World::~World() {
    // Finalizers run while all that their functions reach is alive.
    engine.Close();
    app.reset();
    host.reset();
}

void LimitScripts(script::Engine& engine) {
    // The engine's own budget and memory limit, tighter than the client's so runaways end fast.
    engine.SetLimits({.instructions = 2'000'000, .memory_bytes = std::size_t{256} << 20});
    static bool trimmed = false;
    if (trimmed) return;
    trimmed = true;
    // Packs never see these, but fuzzed descriptions of the shipped data compile in the system's
    // environment: whatever they reach, they never reach this machine's shell or files.
    engine.RunString(R"lua(
        for _, name in ipairs {"execute", "exit", "remove", "rename", "tmpname", "getenv"} do os[name] = nil end
        for _, name in ipairs {"popen", "open", "lines", "input", "output"} do io[name] = nil end
        dofile, loadfile, require = nil, nil, nil
        package.loadlib, package.searchers = nil, {}
    )lua", "=fuzz limits");
}

}  // namespace vellory::fuzz
