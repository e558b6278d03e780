// platform/http/http.h: HTTP GET and POST of a text and background copies (URL or file to file),
// on one libcurl multi handle that the host's pump drives. No thread of its own: every report
// arrives from Pump(), on the main loop, never inside the call that started the work.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vellory::platform {

class FileSystem;

struct HttpOptions {
    long connect_timeout_ms = 15000;   // a link not made by then fails
    long stall_timeout_s = 30;         // a transfer that moves no byte for this long fails
    std::string ca_file;               // extra certificate authorities (tests); empty: the system's
};

// The answer of a GET or POST. Only a 2xx status is a success: a refused link, a time-out, any
// other status (a redirect without a Location among them) and a refused redirect are failures:
// `ok` false and `error` says why; `status` and `body` keep what the server sent.
struct HttpResponse {
    bool ok = false;
    long status = 0;
    std::string body;
    std::string error;
};
using HttpHandler = std::function<void(const HttpResponse&)>;
// Asked of every address a redirect leads to: false refuses the hop (a service allow-list).
using UrlCheck = std::function<bool(const std::string& url)>;

enum class CopyStatus { Started, InProgress, Finished, Failed };

// A report of a background copy: Started once, then InProgress with the size (0 when unknown) and
// the bytes copied so far, then exactly one of Finished and Failed (with `error`).
struct CopyReport {
    CopyStatus status = CopyStatus::Started;
    std::uint64_t size = 0;
    std::uint64_t copied = 0;
    std::string error;
};
using CopyHandler = std::function<void(const CopyReport&)>;

// A running copy. Cancel() stops it for good: its handler is never called again (also when the
// copy had already ended but its report was not delivered yet). Safe after the Http is gone.
class BackgroundCopy {
public:
    virtual ~BackgroundCopy() = default;
    virtual void Cancel() = 0;
};
using BackgroundCopyPtr = std::shared_ptr<BackgroundCopy>;

class Http {
public:
    Http(FileSystem& fs, HttpOptions options = {});
    ~Http();
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    // Only http and https; https certificates and host names are verified. Redirects: at most
    // five, never from https to http, none at all for a POST (its body goes where it was sent or
    // nowhere), and each address they lead to must pass `check` when one is given.
    void Get(const std::string& url, HttpHandler handler, UrlCheck check = {});
    void Post(const std::string& url, std::string body, const std::string& content_type, HttpHandler handler,
              UrlCheck check = {});

    // Copies `source` to the virtual file `target` (a writable root). A source with "://" is a
    // URL; any other is a file name of the file system (search paths and mounts apply). The data
    // goes to "<target>.part" and is renamed over `target` only once all of it arrived, so a
    // failed or cancelled copy leaves no file under the target's name (a finished one before it
    // stays until the rename). A URL copy succeeds only with a 2xx answer that has a body; its
    // redirects follow the rules of Get. `max_bytes` (0: none) ends a copy that grows past it, as
    // a failure that leaves nothing behind.
    BackgroundCopyPtr Copy(const std::string& source, const std::string& target, CopyHandler handler,
                           UrlCheck check = {}, std::uint64_t max_bytes = 0);

    // One turn: moves every transfer along and delivers what is due.
    void Pump();
    // Waits up to `milliseconds` for network activity; returns at once when nothing is running
    // on the network but some report is due.
    void Wait(int milliseconds);
    // Transfers and copies started and not yet reported as ended.
    int Running() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace vellory::platform
