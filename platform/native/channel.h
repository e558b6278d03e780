// platform/native/channel.h: how the native part answers the system. Answers never run inside
// the command that caused them: they wait in the host's queue for its next Pump.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vellory::platform {

// An argument of a global function called by name (OnVornConnectionStateChanged(2), ...).
using HostArg = std::variant<std::int64_t, double, std::string>;

namespace native {

class AnswerSink {
public:
    virtual ~AnswerSink() = default;
    // A text for the handler registered for its pattern ("AdvertisingIdRecieved <id>").
    virtual void PostNotification(std::string text) = 0;
    // A call of the global function `name` through the caller the upper layer installed.
    virtual void PostGlobalCall(std::string name, std::vector<HostArg> args) = 0;
};

}  // namespace native
}  // namespace vellory::platform
