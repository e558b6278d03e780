// devserver/resource_server.h: the stand-in resource server: files of one folder over real HTTP on
// loopback, with faults a test can switch on. It answers on a thread of its own (the HTTP library's
// pool) and writes nothing to the process log, so it never races the client's log.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vellory::devserver {

enum class ResourceFault {
    None,
    NotFound,      // 404
    ServerError,   // 500
    DropMidBody,   // the link is closed after half of the body
    SlowBody,      // the body in small pieces with a pause before each
    WrongLength,   // announces more bytes than it sends, then closes the link
    SlowThenDrop,  // half of the body as a slow one, then the link is closed
};

struct ResourceServerOptions {
    std::filesystem::path root;       // the folder served; "/a/b.zip" is <root>/a/b.zip
    std::string host = "127.0.0.1";   // loopback only; anything else fails the constructor
    int port = 0;                     // 0: an ephemeral port
    std::size_t slow_piece = 64;      // bytes per piece of a slow body
    int slow_pause_ms = 20;           // pause before each piece
    // When set, "/packs/<name>" is served from this folder (the zipped packs as the build writes them).
    std::filesystem::path packs;
    // With both set, it speaks https with this certificate and key (PEM files).
    std::filesystem::path cert_file, key_file;
};

class ResourceServer {
public:
    // Listens at once. Throws Error for a host that is not loopback or a port it cannot take.
    explicit ResourceServer(ResourceServerOptions options);
    ~ResourceServer();
    ResourceServer(const ResourceServer&) = delete;
    ResourceServer& operator=(const ResourceServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>/", or "https://..." with a certificate
    std::string BaseUrl() const;

    // The fault of every request for `path` ("/a/b.zip"); an empty path: of every request without
    // a fault of its own.
    void SetFault(ResourceFault fault, const std::string& path = {});
    void ClearFaults();
    // Every request for `path` is answered `status` with no body, and a Location header when
    // `location` is not empty (a redirect, or a redirect without its address).
    void SetAnswer(const std::string& path, int status, const std::string& location = {});

    // GET requests answered so far for `path`, whatever the answer.
    int RequestCount(const std::string& path) const;
    // The targets of every request so far (path and query as sent), in order.
    std::vector<std::string> Targets() const;
    // Bodies of the POST requests so far, in order; a POST is answered like a GET of its path.
    std::vector<std::string> PostBodies() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vellory::devserver
