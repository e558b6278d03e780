// platform/push/push_center.h: the platform's push-notification centres ("IOSCenter",
// "GoogleCenter", "AmazonCenter"), the null factory of machines without one, and scripted
// centres for tests.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vellory::platform {

class PushCenter {
public:
    using NotificationHandler = std::function<void(const std::string& notification)>;
    using RegisterHandler = std::function<void(bool ok, const std::string& status, const std::string& token)>;

    virtual ~PushCenter() = default;
    virtual void SetNotificationHandler(NotificationHandler handler) = 0;
    // The handler runs later, never inside the call.
    virtual void Register(const std::map<std::string, std::string>& properties, RegisterHandler handler) = 0;
};
using PushCenterPtr = std::shared_ptr<PushCenter>;

class PushCenterFactory {
public:
    virtual ~PushCenterFactory() = default;
    // Throws Error when the centre cannot be made on this machine.
    virtual PushCenterPtr Create(const std::string& name) = 0;
};

// A machine without push centres.
class NullPushCenterFactory : public PushCenterFactory {
public:
    PushCenterPtr Create(const std::string& name) override;
};

// A centre driven by a test: registrations wait until Answer(); Notify() delivers a push.
class ScriptedPushCenter : public PushCenter {
public:
    void SetNotificationHandler(NotificationHandler handler) override { notify_ = std::move(handler); }
    void Register(const std::map<std::string, std::string>& properties, RegisterHandler handler) override;

    // Completes the oldest registration waiting; false when none waits.
    bool Answer(bool ok, const std::string& status, const std::string& token);
    void Notify(const std::string& notification) {
        if (notify_) notify_(notification);
    }
    const std::vector<std::map<std::string, std::string>>& registrations() const { return registrations_; }
    std::size_t waiting() const { return waiting_.size(); }

private:
    NotificationHandler notify_;
    std::vector<std::map<std::string, std::string>> registrations_;
    std::vector<RegisterHandler> waiting_;
};

class ScriptedPushCenterFactory : public PushCenterFactory {
public:
    void Offer(const std::string& name) { offered_.insert(name); }
    PushCenterPtr Create(const std::string& name) override;
    std::shared_ptr<ScriptedPushCenter> center(const std::string& name) const;
    const std::vector<std::string>& tried() const { return tried_; }

private:
    std::set<std::string> offered_;
    std::map<std::string, std::shared_ptr<ScriptedPushCenter>> centers_;
    std::vector<std::string> tried_;
};

}  // namespace vellory::platform
