// platform/social/facebook_session.cpp: the scripted Facebook session.
#include "platform/social/facebook_session.h"

namespace vellory::platform {

// Records the call in calls_, which keeps the whole history, and parks its reply in waiting_,
// which Reply empties from the front. The public requests wrap their own callback in the shared
// Reply_ shape and drop the arguments it doesn't take.
void ScriptedFacebookSession::Wait(std::string kind, const Properties& properties, Reply_ reply) {
    calls_.push_back({std::move(kind), properties});
    waiting_.push_back(std::move(reply));
}

void ScriptedFacebookSession::Login(const Properties& properties, Done done) {
    Wait("Login", properties, [done](SessionStatus s, const std::string& text, const std::vector<FacebookUser>&) {
        if (done) done(s, text);
    });
}

void ScriptedFacebookSession::LoadUser(const std::string& id, const Properties& properties, UserDone done) {
    // The id joins the kind: loading user 42 is recorded as "LoadUser 42".
    Wait("LoadUser " + id, properties,
         [done](SessionStatus s, const std::string&, const std::vector<FacebookUser>& users) {
             // A reply may carry no users, and front() on an empty vector is undefined, so an
             // empty user stands in.
             if (done) done(s, users.empty() ? FacebookUser{} : users.front());
         });
}

void ScriptedFacebookSession::LoadFriends(const Properties& properties, FriendsDone done) {
    Wait("LoadFriends", properties, [done](SessionStatus s, const std::string&, const std::vector<FacebookUser>& users) {
        if (done) done(s, users);
    });
}

void ScriptedFacebookSession::GraphRequest(const std::string& path, const Properties& properties, Done done) {
    Wait("Graph " + path, properties, [done](SessionStatus s, const std::string& text, const std::vector<FacebookUser>&) {
        if (done) done(s, text);
    });
}

void ScriptedFacebookSession::Dialog(const std::string& name, const Properties& properties, Done done) {
    Wait("Dialog " + name, properties, [done](SessionStatus s, const std::string& text, const std::vector<FacebookUser>&) {
        if (done) done(s, text);
    });
}

bool ScriptedFacebookSession::Reply(SessionStatus status, const std::string& text, const std::vector<FacebookUser>& users) {
    if (waiting_.empty()) return false;
    Reply_ reply = std::move(waiting_.front());
    // Popped before the reply runs, because its callback may make a new request or call Reply
    // again, which must then meet the next entry and not this one.
    waiting_.pop_front();
    reply(status, text, users);
    return true;
}

FacebookSessionPtr ScriptedFacebookSessionFactory::Create(const std::string&) {
    auto session = std::make_shared<ScriptedFacebookSession>();
    session->current = user;
    sessions_.push_back(session);
    return session;
}

}  // namespace vellory::platform
