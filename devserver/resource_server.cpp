// devserver/resource_server.cpp: the resource server on the HTTP library's server.
#include "devserver/resource_server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/error.h"

namespace vellory::devserver {
namespace {

// Serves files over HTTP or HTTPS from a background thread, with replies a test can change while
// it runs. The constructor binds the port, starts the listening thread and waits for its loop;
// both request handlers then end in Answer, which records the request and replies with a set
// answer, a fault or a file. Handler threads and the test's calls share the fault, answer and log
// containers under one mutex. The destructor raises the stopping flag, stops the server and joins
// the thread, in that order.
bool IsLoopback(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// The file under `root` for a request path, or empty when it leaves the folder or is missing.
std::filesystem::path FileFor(const std::filesystem::path& root, const std::string& path) {
    std::error_code ec;
    const auto base = std::filesystem::weakly_canonical(root, ec);
    // relative_path drops the leading "/", since joining an absolute path would replace root
    // altogether. The canonical form resolves ".." and links even when the file does not exist.
    const auto file = std::filesystem::weakly_canonical(root / std::filesystem::path(path).relative_path(), ec);
    if (ec) return {};
    const auto rel = file.lexically_relative(base);
    // For "/../x" the relative path starts with "..", so the result is empty. The folder itself
    // gives ".", passes here and fails the regular-file test below.
    if (rel.empty() || *rel.begin() == "..") return {};
    if (!std::filesystem::is_regular_file(file, ec)) return {};
    return file;
}

}  // namespace

struct ResourceServer::Impl {
    ResourceServerOptions options;
    std::unique_ptr<httplib::Server> owned_server;
    std::thread thread;
    int port = 0;
    std::atomic<bool> stopping{false};

    // Guards the containers below. It is not recursive, so no caller may hold it while calling
    // FaultOf.
    mutable std::mutex mutex;
    std::map<std::string, ResourceFault> faults;   // "" for every other path
    std::map<std::string, std::pair<int, std::string>> answers;   // status and Location by path
    std::map<std::string, int> counts;
    std::vector<std::string> targets;
    std::vector<std::string> posts;

    // Also logs the request, so it must run once per request. A fault stored for the path wins
    // over the "" one, even when it is None: with ServerError on "" and None on "/a.zip", "/a.zip"
    // is still served normally.
    ResourceFault FaultOf(const std::string& path, const std::string& target) {
        std::lock_guard lock(mutex);
        ++counts[path];
        targets.push_back(target);
        if (auto it = faults.find(path); it != faults.end()) return it->second;
        if (auto it = faults.find(""); it != faults.end()) return it->second;
        return ResourceFault::None;
    }

    void Answer(const httplib::Request& request, httplib::Response& response) {
        // Comes before the lookup of set answers, so that requests answered from there are counted
        // too. A set answer then wins over the fault.
        const ResourceFault fault = FaultOf(request.path, request.target);
        {
            std::lock_guard lock(mutex);
            if (auto it = answers.find(request.path); it != answers.end()) {
                response.status = it->second.first;
                if (!it->second.second.empty()) response.set_header("Location", it->second.second);
                return;
            }
        }
        if (fault == ResourceFault::ServerError) {
            response.status = 500;
            response.set_content("server error", "text/plain");
            return;
        }
        const std::string packs_prefix = "/packs/";
        const bool pack = !options.packs.empty() && request.path.rfind(packs_prefix, 0) == 0;
        // The slash is kept: "/packs/lobby.zip" becomes "/lobby.zip" under the packs folder.
        const auto file = pack ? FileFor(options.packs, request.path.substr(packs_prefix.size() - 1))
                               : FileFor(options.root, request.path);
        if (fault == ResourceFault::NotFound || file.empty()) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        std::ifstream in(file, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        // Shared, because the library calls the provider below after Answer has returned and its
        // locals are gone.
        auto body = std::make_shared<std::string>(content.str());
        response.status = 200;
        if (fault == ResourceFault::None) {
            response.set_content(*body, "application/octet-stream");
            return;
        }
        // For a 1000-byte body, WrongLength announces 1100 and sends 1000; the drop faults
        // announce 1000 and send 500.
        const std::size_t announced = fault == ResourceFault::WrongLength ? body->size() + 100 : body->size();
        const bool slow = fault == ResourceFault::SlowBody || fault == ResourceFault::SlowThenDrop;
        const bool drop = fault == ResourceFault::DropMidBody || fault == ResourceFault::SlowThenDrop;
        const std::size_t cut = drop ? body->size() / 2 : body->size();
        const std::size_t piece = slow ? std::max<std::size_t>(1, options.slow_piece) : body->size() + 1;
        const int pause_ms = slow ? options.slow_pause_ms : 0;
        // The library calls this repeatedly, with offset at the bytes sent so far, until the
        // announced length is reached or it returns false. With a cut at 500 and pieces of 64,
        // seven calls send 448 bytes, the eighth sends 52 and the ninth returns false.
        response.set_content_provider(
            announced, "application/octet-stream",
            [this, body, cut, piece, pause_ms](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset >= cut || stopping) return false;   // closes the link short of the length
                // In short naps, so that stopping the server never waits for a long pause.
                for (int slept = 0; slept < pause_ms && !stopping; slept += 5)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (stopping) return false;
                const std::size_t n = std::min(piece, cut - offset);
                return sink.write(body->data() + offset, n);
            });
    }
};

ResourceServer::ResourceServer(ResourceServerOptions options) : impl_(std::make_unique<Impl>()) {
    if (!IsLoopback(options.host)) Fail("The resource server listens on loopback only, not '%s'", options.host.c_str());
    impl_->options = std::move(options);
    Impl* impl = impl_.get();
    if (!impl->options.cert_file.empty() && !impl->options.key_file.empty())
        impl->owned_server = std::make_unique<httplib::SSLServer>(impl->options.cert_file.c_str(),
                                                                  impl->options.key_file.c_str());
    else
        impl->owned_server = std::make_unique<httplib::Server>();
    if (!impl->owned_server->is_valid()) Fail("The resource server can't use its certificate");
    httplib::Server& server = *impl->owned_server;
    // One request per link: a client's idle keep-alive link would hold up stopping the server.
    server.set_keep_alive_max_count(1);
    server.Get(".*", [impl](const httplib::Request& q, httplib::Response& r) { impl->Answer(q, r); });
    server.Post(".*", [impl](const httplib::Request& q, httplib::Response& r) {
        {
            // Released before Answer, which locks the same mutex.
            std::lock_guard lock(impl->mutex);
            impl->posts.push_back(q.body);
        }
        impl->Answer(q, r);
    });
    const auto& o = impl->options;
    // Binding here and not on the thread makes the port known, and a failure reportable, before
    // the constructor returns.
    impl->port = o.port == 0 ? server.bind_to_any_port(o.host) : (server.bind_to_port(o.host, o.port) ? o.port : -1);
    if (impl->port <= 0) Fail("The resource server can't listen on %s:%d", o.host.c_str(), o.port);
    impl->thread = std::thread([&server] { server.listen_after_bind(); });
    // A stop() that comes before the loop runs is lost: be sure it runs before anyone can stop it.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ResourceServer::~ResourceServer() {
    // Set before stop(), so that a provider in a pause gives up at its next 5 ms nap and the join
    // does not wait for the rest of a slow body. The join must come before Impl is freed, as the
    // handlers use it through a raw pointer.
    impl_->stopping = true;
    impl_->owned_server->stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

int ResourceServer::port() const { return impl_->port; }

std::string ResourceServer::BaseUrl() const {
    const bool tls = !impl_->options.cert_file.empty() && !impl_->options.key_file.empty();
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port) + "/";
}

void ResourceServer::SetFault(ResourceFault fault, const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults[path] = fault;
}

void ResourceServer::ClearFaults() {
    std::lock_guard lock(impl_->mutex);
    // Set answers go as well, but counts, targets and POST bodies stay.
    impl_->faults.clear();
    impl_->answers.clear();
}

void ResourceServer::SetAnswer(const std::string& path, int status, const std::string& location) {
    std::lock_guard lock(impl_->mutex);
    impl_->answers[path] = {status, location};
}

int ResourceServer::RequestCount(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->counts.find(path);
    return it == impl_->counts.end() ? 0 : it->second;
}

std::vector<std::string> ResourceServer::Targets() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->targets;
}

std::vector<std::string> ResourceServer::PostBodies() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->posts;
}

}  // namespace vellory::devserver
