// fuzz/fuzz_world.cpp: the shared world of the fuzz targets. Header: fuzz/fuzz_world.h.
#include "fuzz/fuzz_world.h"

#include <lua.hpp>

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
    app.reset();
    host.reset();
}

namespace {

constexpr int kHookEvery = 1000;
constexpr long kInstructionBudget = 2'000'000;
constexpr std::ptrdiff_t kMemoryLimit = 256 * 1024 * 1024;

struct Limits {
    lua_Alloc inner = nullptr;
    void* inner_ud = nullptr;
    std::ptrdiff_t used = 0;
    long instructions = 0;
};
Limits limits;

void CountHook(lua_State* L, lua_Debug*) {
    limits.instructions += kHookEvery;
    if (limits.instructions > kInstructionBudget) {
        limits.instructions = 0;
        luaL_error(L, "instruction budget exceeded");
    }
}

void* LimitedAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    std::ptrdiff_t before = ptr ? std::ptrdiff_t(osize) : 0;
    if (nsize > 0 && limits.used - before + std::ptrdiff_t(nsize) > kMemoryLimit) return nullptr;
    void* out = limits.inner(limits.inner_ud, ptr, osize, nsize);
    if (out || nsize == 0) limits.used += std::ptrdiff_t(nsize) - before;
    return out;
}

}  // namespace

void LimitScripts(script::Engine& engine) {
    lua_State* L = engine.state();
    limits.instructions = 0;
    if (lua_getallocf(L, nullptr) != LimitedAlloc) {
        limits.inner = lua_getallocf(L, &limits.inner_ud);
        lua_setallocf(L, LimitedAlloc, nullptr);
        // Whatever a mutated script reaches, it never reaches this machine's shell or files.
        engine.RunString(R"lua(
            for _, name in ipairs {"execute", "exit", "remove", "rename", "tmpname", "getenv"} do os[name] = nil end
            for _, name in ipairs {"popen", "open", "lines", "input", "output"} do io[name] = nil end
            dofile, loadfile, require = nil, nil, nil
            package.loadlib, package.searchers = nil, {}
        )lua", "=fuzz limits");
    }
    lua_sethook(L, CountHook, LUA_MASKCOUNT, kHookEvery);
}

}  // namespace vellory::fuzz
