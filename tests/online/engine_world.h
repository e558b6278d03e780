// tests/online/engine_world.h: the network engines' environment over recordings: main-timer
// delays and next-update actions queued and run by the test, alerts with their first line and
// OK button, the profile as a map, scripted web views and Facebook sessions.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "online/network_environment.h"
#include "online/social_engine.h"
#include "platform/social/facebook_session.h"
#include "platform/webview/web_view.h"
#include "script/callback.h"
#include "tests/online/service_world.h"

namespace vellory::testing {

class EngineWorld : public ServiceWorld {
protected:
    // The engines' environment over the recordings below.
    online::NetworkEnvironment Network() {
        online::NetworkEnvironment env;
        // The environment points into this fixture, and its lambdas capture it, so neither it nor
        // an engine using it may be called after the fixture is gone.
        env.views = &views;
        env.facebook = &sessions;
        env.token_slot = &slot;
        env.os_type = [this] { return os; };
        // A missing key gives nullopt, which keeps it apart from a key stored with empty text;
        // set_profile with nullopt removes the key again.
        env.profile = [this](const std::string& key) -> std::optional<std::string> {
            auto it = profile.find(key);
            return it == profile.end() ? std::nullopt : std::optional(it->second);
        };
        env.set_profile = [this](const std::string& key, std::optional<std::string> value) {
            if (value) profile[key] = *value; else profile.erase(key);
        };
        env.dev_login_id = [this] { return dev_id; };
        env.dev_login_token = [this] { return dev_token; };
        env.post_native_command = [this](const std::string& c) { commands.push_back(c); };
        // The entry is shared between the list and the returned stop function, so stopping only
        // sets a flag that Advance checks. With now at 2, a delay of 3 is due once now reaches 5.
        env.delay = [this](double seconds, std::function<void()> action) -> std::function<void()> {
            auto entry = std::make_shared<Delayed>(Delayed{now + seconds, std::move(action), false});
            delayed.push_back(entry);
            return [entry] { entry->stopped = true; };
        };
        env.next_update = [this](std::function<void()> action) { next.push_back(std::move(action)); };
        env.get = [this](const std::string& url, platform::HttpHandler handler) { host->http().Get(url, std::move(handler)); };
        env.has_ui = [this] { return has_ui; };
        env.call_ui = [this](const std::string& op, const script::Values& args) {
            // An alert is noted by the first line of the table in its fifth argument; a call
            // without such lines is noted by its operation name. Each call also replaces
            // ok_button, with null when its second argument is no function.
            alerts.push_back(args.size() > 4 && args[4].IsTable() && !args[4].AsTable()->array.empty()
                                 ? args[4].AsTable()->array[0].AsText()
                                 : op);
            ok_button = args.size() > 1 && args[1].IsFunction() ? args[1].AsFunction() : nullptr;
        };
        env.error_alert_type = [] { return script::Value("error"); };
        env.localize = [](const std::string& key) { return key == "INVITE_FRIEND_MESSAGE_VK" ? "Join %s" : key; };
        env.clear_stored_messages = [this] { calls.push_back("clear"); };
        env.pop_stored_to_auth = [this] { calls.push_back("pop"); };
        env.reconnect = [this] { calls.push_back("reconnect"); };
        env.connect_to_server = [this] { calls.push_back("connect"); };
        env.set_screen = [this](const std::string& s) { calls.push_back("screen " + s); };
        env.vorn_port = [] { return std::string("Live"); };
        env.report_invited = [this](const std::string& key, const std::vector<std::string>& ids) {
            invited.push_back(key + ":" + std::to_string(ids.size()));
        };
        // This clock is fixed and separate from the member now: Advance moves the delays but not
        // this value.
        env.now = [] { return 12.5; };
        env.random_state = [] { return std::string("s7a1"); };
        env.device_class = [] { return std::string("phone"); };
        env.log_login = [this](const std::string& event, const std::string& network) {
            calls.push_back(event + " " + network);
        };
        // Only one handler waits at a time: a new wait replaces the old one, and a test plays the
        // arriving token by calling url_token.
        env.await_url_token = [this](std::function<void(const std::string&)> on_token) { url_token = std::move(on_token); };
        env.cancel_url_token = [this] { url_token = nullptr; };
        return env;
    }

    // Main-timer time passes; due delays run.
    void Advance(double seconds) {
        now += seconds;
        // Runs over a copy because an action may add delays, and growing the vector would break
        // the loop. A delay added this way waits for the next Advance, even if it is already due.
        auto due = delayed;
        for (auto& d : due)
            if (!d->stopped && d->at <= now) {
                // Marked before the action runs, so an entry runs once even if the action calls
                // Advance again; finished entries stay in the list.
                d->stopped = true;
                d->action();
            }
    }
    void Updates(int n) {
        for (int i = 0; i < n; ++i) {
            // The queue is taken out first, so an action queued by another action runs in the
            // following round: a chain of two needs Updates(2).
            auto due = std::move(next);
            next.clear();
            for (auto& a : due) a();
        }
    }
    void Settle() { PumpHttp(); }
    struct Delayed {
        double at;
        std::function<void()> action;
        bool stopped;
    };

    platform::ScriptedWebViewFactory views;
    online::QuenvarTokenSlot slot;
    platform::ScriptedFacebookSessionFactory sessions;
    std::function<void(const std::string&)> url_token;
    std::string os = "iOS";
    std::optional<std::string> dev_id, dev_token;
    std::map<std::string, std::string> profile;
    std::vector<std::string> commands, alerts, calls, invited;
    script::CallbackPtr ok_button;
    std::vector<std::shared_ptr<Delayed>> delayed;
    std::vector<std::function<void()>> next;
    double now = 0;
    bool has_ui = true;
    // Declared last and so released first, while the views, sessions and token slot its
    // environment points to still exist.
    std::shared_ptr<online::SocialEngine> engine;
};

}  // namespace vellory::testing
