// devserver/online_services.cpp: the payment check and push server stand-ins.
#include "devserver/online_services.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/image.h"

namespace vellory::devserver {
namespace {

// One httplib server on a loopback ephemeral port, run on its own thread.
struct LoopbackServer {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Atomic because Stop sets it on the owner's thread while a handler reads it on one of the
    // server's.
    std::atomic<bool> stopping{false};

    // Binds on the caller's thread, so the port is known on return, then serves on its own thread.
    // The wait at the end makes sure the server is running before the owner can call Stop, as
    // httplib's stop acts only on a running server. Routes must be registered before this call.
    void Start(const char* what) {
        // One request per link: an idle keep-alive link would hold up stopping the server.
        server.set_keep_alive_max_count(1);
        port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0) Fail("The %s stand-in can't listen on loopback", what);
        // The thread keeps a pointer to this object, so it must not move while serving; each owner
        // holds it in a heap-allocated Impl.
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The flag goes up first so that a slow payment answer stops sleeping; the join then waits for
    // the serving thread to finish. A second call, or one without a started thread, finds nothing
    // to join.
    void Stop() {
        stopping = true;
        server.stop();
        if (thread.joinable()) thread.join();
    }
    // Ends in a slash, so callers append a path without a leading one.
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
};

}  // namespace

struct PaymentServer::Impl {
    LoopbackServer http;
    // Guards all the fields below: handlers run on the server's threads while the owner sets the
    // mode and reads the records.
    mutable std::mutex mutex;
    PaymentMode mode = PaymentMode::Success;
    int slow_ms = 300;
    std::vector<std::string> checks;
    // Receipt to login id, one entry per receipt.
    std::map<std::string, std::string> credited;
    // Counts successful checks, repeats included: the same receipt sent twice leaves one entry in
    // `credited` and a count of 2.
    int credit_count = 0;

    void Answer(const httplib::Request& request, httplib::Response& response) {
        PaymentMode m;
        int pause;
        {
            // The body is recorded whatever the mode, dropped requests included. Mode and pause
            // are copied so that the lock is free during a slow answer, and SetMode or the getters
            // need not wait for it.
            std::lock_guard lock(mutex);
            checks.push_back(request.body);
            m = mode;
            pause = slow_ms;
        }
        if (m == PaymentMode::Drop) {
            // Announces 100 bytes and then fails to supply them, so the client sees the link close
            // in the middle of the body.
            response.set_content_provider(100, "application/json",
                                          [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        if (m == PaymentMode::NotJson) {
            response.set_content("<html>busy</html>", "text/html");
            return;
        }
        nlohmann::json payment = {{"event", "login.payment"}};
        if (m == PaymentMode::Success || m == PaymentMode::Slow) {
            // With exceptions off, a body that is not JSON yields a discarded value, which is no
            // object. Receipt and login then stay empty, and the answer is error "3", the same as
            // for a missing receipt.
            const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
            const std::string receipt = body.is_object() ? body.value("transactionReceipt", "") : "";
            const std::string login = body.is_object() ? body.value("loginId", "") : "";
            if (receipt.empty()) {
                payment["status"] = "error";
                payment["errorId"] = "3";
            } else {
                std::lock_guard lock(mutex);
                // emplace leaves an existing entry alone, so a repeated receipt keeps the login id
                // it came with first and still gets "success".
                credited.emplace(receipt, login);
                ++credit_count;
                payment["status"] = "success";
            }
        } else {
            payment["status"] = "error";
            // Error ids are sent as strings, not numbers.
            payment["errorId"] = m == PaymentMode::ErrorTen ? "10" : "3";
        }
        // Settled first, answered late: a client that gives up waiting has been credited.
        if (m == PaymentMode::Slow)
            for (int slept = 0; slept < pause && !http.stopping; slept += 5)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The payment result is the second event of the array, behind a balance event that carries
        // no amount.
        const nlohmann::json answer = nlohmann::json::array({{{"event", "user.balance"}}, payment});
        response.set_content(answer.dump(), "application/json");
    }
};

PaymentServer::PaymentServer() : impl_(std::make_unique<Impl>()) {
    // The handler captures the Impl itself, whose address stays the same for as long as the server
    // runs.
    Impl* impl = impl_.get();
    impl->http.server.Post("/payment/check",
                           [impl](const httplib::Request& q, httplib::Response& r) { impl->Answer(q, r); });
    impl->http.Start("payment check");
}

// Stopping first is required: the handlers use the Impl, and destroying a thread that is still
// joinable would end the process.
PaymentServer::~PaymentServer() { impl_->http.Stop(); }

int PaymentServer::port() const { return impl_->http.port; }
std::string PaymentServer::CheckUrl() const { return impl_->http.Base() + "payment/check"; }

// Applies to requests that arrive from now on; one already being answered keeps the mode it
// copied. The pause has an effect only in Slow mode.
void PaymentServer::SetMode(PaymentMode mode, int slow_ms) {
    std::lock_guard lock(impl_->mutex);
    impl_->mode = mode;
    impl_->slow_ms = slow_ms;
}

// Returns a copy made under the lock, since a handler may append while the caller is still looking
// at the list.
std::vector<std::string> PaymentServer::Checks() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->checks;
}

std::map<std::string, std::string> PaymentServer::Credited() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->credited;
}

int PaymentServer::CreditCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->credit_count;
}

struct PushServer::Impl {
    LoopbackServer http;
    mutable std::mutex mutex;
    std::vector<std::string> requests;
};

PushServer::PushServer() : impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    // The pattern matches any path, so each GET is recorded and answered "ok".
    impl->http.server.Get(".*", [impl](const httplib::Request& q, httplib::Response& r) {
        {
            std::lock_guard lock(impl->mutex);
            // The target includes the query string, which the path alone would lose.
            impl->requests.push_back(q.target);
        }
        r.set_content("ok", "text/plain");
    });
    impl->http.Start("push server");
}

PushServer::~PushServer() { impl_->http.Stop(); }

int PushServer::port() const { return impl_->http.port; }
std::string PushServer::BaseUrl() const { return impl_->http.Base(); }

std::vector<std::string> PushServer::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

struct VkApiServer::Impl {
    LoopbackServer http;
    mutable std::mutex mutex;
    // Answers still to give, by method name; the last one left is repeated.
    std::map<std::string, std::vector<std::string>> scripts;
    std::vector<std::string> requests;
    // Runs parallel to `requests`: the entry at an index belongs to the request at the same index.
    std::vector<std::map<std::string, std::string>> params;
    std::set<std::string> failing;
};

namespace {

std::string VkFriendsAnswer() {
    nlohmann::json items = nlohmann::json::array();
    for (int i = 1; i <= kVkFriends; ++i) {
        // Every tenth friend plays already: its id is a game friend's login id.
        const std::string uid = i % 10 == 0 ? "friend-" + std::to_string(i / 10) : "vk-" + std::to_string(i);
        // Odd numbers are "Vera" and even ones "anton", so the list mixes upper and lower case and
        // repeats first names; the numbered last name tells them apart.
        items.push_back({{"uid", uid}, {"first_name", i % 2 ? "Vera" : "anton"}, {"last_name", "Net" + std::to_string(i)},
                         {"photo", ""}});
    }
    return nlohmann::json{{"response", items}}.dump();
}

}  // namespace

VkApiServer::VkApiServer() : impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    // Default answers, a single one per method, so each is repeated until Script replaces it.
    impl->scripts["friends.get"] = {VkFriendsAnswer()};
    impl->scripts["messages.createChat"] = {R"({"response": 1})"};
    impl->scripts["messages.send"] = {R"({"response": 1})"};
    impl->scripts["wall.post"] = {R"({"response": {"post_id": 1}})"};
    // The captured part, letters and dots, is the method name that picks the script or the
    // failure.
    impl->http.server.Get(R"(/method/([A-Za-z.]+))", [impl](const httplib::Request& q, httplib::Response& r) {
        // Stays the answer for a method that has no script or an empty one.
        std::string answer = R"({"response": []})";
        {
            std::lock_guard lock(impl->mutex);
            if (impl->failing.count(q.matches[1])) {
                impl->requests.push_back(q.target);
                // An empty entry keeps `params` in step with `requests` even though the call
                // fails.
                impl->params.emplace_back();
                r.status = 500;
                return;
            }
            impl->requests.push_back(q.target);
            std::map<std::string, std::string> p;
            // A parameter given twice keeps its later value.
            for (const auto& [key, value] : q.params) p[key] = value;
            impl->params.push_back(std::move(p));
            auto& queue = impl->scripts[q.matches[1]];
            if (!queue.empty()) {
                answer = queue.front();
                // The last answer is never removed: a script of "a", "b" gives a, b, b and so on.
                if (queue.size() > 1) queue.erase(queue.begin());
            }
        }
        r.set_content(answer, "application/json");
    });
    impl->http.Start("VK web API");
}

VkApiServer::~VkApiServer() { impl_->http.Stop(); }

std::string VkApiServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->http.port); }

// Replaces whatever was left of the method's earlier script. An empty list brings back the empty
// "response" array.
void VkApiServer::Script(const std::string& method, std::vector<std::string> answers) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts[method] = std::move(answers);
}

// While a method fails, its calls get status 500 and use up none of its scripted answers, which
// resume when the failure is lifted.
void VkApiServer::Fail(const std::string& method, bool fail) {
    std::lock_guard lock(impl_->mutex);
    if (fail) impl_->failing.insert(method);
    else impl_->failing.erase(method);
}

std::vector<std::string> VkApiServer::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::vector<std::map<std::string, std::string>> VkApiServer::Params() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->params;
}

}  // namespace vellory::devserver

namespace vellory::devserver {

struct PhotoServer::Impl {
    LoopbackServer http;
    mutable std::mutex mutex;
    std::vector<std::string> requests;
};

PhotoServer::PhotoServer() : impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    // The name may hold letters, digits, "_" and "-" only; any other path matches no route, so it
    // gets no picture and is not recorded.
    impl->http.server.Get(R"(/avatars/([A-Za-z0-9_-]+)\.png)", [impl](const httplib::Request& q, httplib::Response& r) {
        {
            std::lock_guard lock(impl->mutex);
            impl->requests.push_back(q.path);
        }
        // Each name its own colour, so two photos on one screen differ.
        const std::string name = q.matches[1];
        // A 32-bit FNV-1a hash of the name. Unsigned arithmetic wraps on overflow, so a name gives
        // the same colour in every run.
        std::uint32_t h = 2166136261u;
        for (unsigned char c : name) h = (h ^ c) * 16777619u;
        platform::Image picture = platform::Image::Blank(128, 96);
        for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
            // The three low bytes become red, green and blue: a hash of 0x00A1B2C3 paints C3, B2,
            // A1. The top byte is not used.
            picture.rgba[i] = static_cast<std::uint8_t>(h);
            picture.rgba[i + 1] = static_cast<std::uint8_t>(h >> 8);
            picture.rgba[i + 2] = static_cast<std::uint8_t>(h >> 16);
            // Fully opaque; the hash has no say in the alpha.
            picture.rgba[i + 3] = 255;
        }
        r.set_content(platform::EncodePng(picture), "image/png");
    });
    impl->http.Start("photo server");
}

// Joins the serving thread before the Impl that its handler records into is destroyed.
PhotoServer::~PhotoServer() { impl_->http.Stop(); }

std::string PhotoServer::BaseUrl() const { return impl_->http.Base(); }

std::vector<std::string> PhotoServer::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

}  // namespace vellory::devserver
