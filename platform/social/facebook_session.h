// platform/social/facebook_session.h: the platform's Facebook session (login and logout, the
// current user, users and friends, graph requests, the "apprequests" and "feed" dialogs), the
// null factory of machines without one, and a scripted session for tests.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vellory::platform {

enum class SessionStatus { Success, Failure, Cancelled };

struct FacebookUser {
    std::string id;
    std::map<std::string, std::string> properties;   // "first_name", "picture", "Token", ...
};

class FacebookSession {
public:
    using Properties = std::map<std::string, std::string>;
    // `text` is the error of a failure, the result of a dialog or graph request.
    using Done = std::function<void(SessionStatus status, const std::string& text)>;
    using UserDone = std::function<void(SessionStatus status, const FacebookUser& user)>;
    using FriendsDone = std::function<void(SessionStatus status, const std::vector<FacebookUser>& friends)>;

    virtual ~FacebookSession() = default;
    // Every answer comes later, never inside the call.
    virtual void Login(const Properties& properties, Done done) = 0;
    virtual void Logout() = 0;
    virtual FacebookUser CurrentUser() const = 0;
    virtual void LoadUser(const std::string& id, const Properties& properties, UserDone done) = 0;
    virtual void LoadFriends(const Properties& properties, FriendsDone done) = 0;
    virtual void GraphRequest(const std::string& path, const Properties& properties, Done done) = 0;
    virtual void Dialog(const std::string& name, const Properties& properties, Done done) = 0;
};
using FacebookSessionPtr = std::shared_ptr<FacebookSession>;

class FacebookSessionFactory {
public:
    virtual ~FacebookSessionFactory() = default;
    // Null when this machine has no such session.
    virtual FacebookSessionPtr Create(const std::string& name) = 0;
};

class NullFacebookSessionFactory : public FacebookSessionFactory {
public:
    FacebookSessionPtr Create(const std::string&) override { return nullptr; }
};

// A session driven by a test: each call waits until the test replies to it, oldest first.
class ScriptedFacebookSession : public FacebookSession {
public:
    struct Call {
        std::string kind;   // "Login", "LoadUser", "LoadFriends", "Graph <path>", "Dialog <name>"
        Properties properties;
    };

    void Login(const Properties& properties, Done done) override;
    void Logout() override { ++logouts_; }
    FacebookUser CurrentUser() const override { return current; }
    void LoadUser(const std::string& id, const Properties& properties, UserDone done) override;
    void LoadFriends(const Properties& properties, FriendsDone done) override;
    void GraphRequest(const std::string& path, const Properties& properties, Done done) override;
    void Dialog(const std::string& name, const Properties& properties, Done done) override;

    // Answers the oldest waiting call; false when none waits.
    bool Reply(SessionStatus status, const std::string& text = {}, const std::vector<FacebookUser>& users = {});
    std::size_t waiting() const { return waiting_.size(); }
    const std::vector<Call>& calls() const { return calls_; }
    int logouts() const { return logouts_; }

    FacebookUser current;   // what CurrentUser gives

private:
    using Reply_ = std::function<void(SessionStatus, const std::string&, const std::vector<FacebookUser>&)>;
    void Wait(std::string kind, const Properties& properties, Reply_ reply);

    std::vector<Call> calls_;
    std::deque<Reply_> waiting_;
    int logouts_ = 0;
};

class ScriptedFacebookSessionFactory : public FacebookSessionFactory {
public:
    FacebookSessionPtr Create(const std::string& name) override;
    std::shared_ptr<ScriptedFacebookSession> last() const { return sessions_.empty() ? nullptr : sessions_.back(); }
    std::size_t created() const { return sessions_.size(); }
    // What the next sessions' CurrentUser gives.
    FacebookUser user;

private:
    std::vector<std::shared_ptr<ScriptedFacebookSession>> sessions_;
};

}  // namespace vellory::platform
