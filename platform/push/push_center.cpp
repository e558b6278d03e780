// platform/push/push_center.cpp: the null and scripted push centres.
#include "platform/push/push_center.h"

#include "platform/error.h"

namespace vellory::platform {

// The null factory refuses each name with an error, while the scripted one makes centres for
// offered names, whose registrations queue until Answer() completes them in arrival order.
PushCenterPtr NullPushCenterFactory::Create(const std::string& name) {
    Fail("No push notifications center '%s' on this machine", name.c_str());
}

void ScriptedPushCenter::Register(const std::map<std::string, std::string>& properties, RegisterHandler handler) {
    registrations_.push_back(properties);
    waiting_.push_back(std::move(handler));
}

bool ScriptedPushCenter::Answer(bool ok, const std::string& status, const std::string& token) {
    if (waiting_.empty()) return false;
    // The handler leaves the queue before it runs, so one that calls Register() or Answer() again
    // finds its own entry already gone.
    RegisterHandler handler = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    if (handler) handler(ok, status, token);
    return true;
}

PushCenterPtr ScriptedPushCenterFactory::Create(const std::string& name) {
    // Noted before the check, so tried() also lists refused names.
    tried_.push_back(name);
    if (!offered_.count(name)) Fail("No push notifications center '%s' on this machine", name.c_str());
    auto center = std::make_shared<ScriptedPushCenter>();
    // Creating the same name again replaces this entry, so center() finds the newest.
    centers_[name] = center;
    return center;
}

std::shared_ptr<ScriptedPushCenter> ScriptedPushCenterFactory::center(const std::string& name) const {
    auto it = centers_.find(name);
    return it == centers_.end() ? nullptr : it->second;
}

}  // namespace vellory::platform
