// core/application.cpp
#include "core/application.h"

#include "platform/host.h"
#include "platform/log.h"
#include "script/engine.h"

namespace vellory {

Application::Application(platform::Host& host, script::Engine& engine, ShellHooks hooks)
    : host_(host),
      engine_(engine),
      config_(host.fs(), host.secrets()),
      app_data_(engine),
      shell_(host, engine, config_, app_data_, timers_, std::move(hooks)) {
    BindCore(engine, *this);
    host.SetGlobalCaller([this](const std::string& name, const std::vector<platform::HostArg>& args) {
        script::Values values;
        for (const auto& arg : args)
            std::visit([&](const auto& v) { values.emplace_back(v); }, arg);
        engine_.CallGlobal(name, values);
    });
}

Application::~Application() { host_.SetGlobalCaller(nullptr); }

}  // namespace vellory
