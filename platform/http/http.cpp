// platform/http/http.cpp: the transfers on libcurl's multi interface. Curl's own callbacks only
// record what happened; the reports go out after curl_multi_perform has returned, so a handler
// may start or cancel transfers freely.
#include "platform/http/http.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/error.h"
#include "platform/log.h"
#include "platform/vfs.h"

namespace vellory::platform {
namespace {

// Runs HTTP requests and background copies without blocking, one step per Pump. Get, Post and Copy
// only register a Transfer in a map under a fresh id; Pump then lets curl work, marks the ended
// transfers done, and calls their handlers through Deliver, which also removes them. Curl's
// callbacks write straight into the Transfer, so it must stay at one address while curl holds its
// handle. Copies write to a ".part" file that gets its final name only on success. A start that
// fails inside curl's multi handle or in a copy's setup is reported by a later Pump, like any
// other failure.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsUrl(const std::string& source) { return source.find("://") != std::string::npos; }

bool HasScheme(const std::string& url, std::string_view scheme) {
    if (url.size() < scheme.size() + 3) return false;
    // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    return url.compare(scheme.size(), 3, "://") == 0;
}

constexpr int kMaxRedirects = 5;

}  // namespace

struct Http::Impl {
    // Text and CopyUrl run through curl; CopyFile has no easy handle and is done whole by
    // RunFileCopy.
    enum class Kind { Text, CopyUrl, CopyFile };

    // One request and everything curl points to while it runs: the post body, the header list, the
    // error buffer and the Transfer itself. It is held by unique_ptr so that moving the owner
    // leaves these addresses unchanged.
    struct Transfer {
        Kind kind = Kind::Text;
        CURL* easy = nullptr;
        HttpHandler text_handler;
        CopyHandler copy_handler;
        std::string body;        // text: what arrived; a post: what goes out first
        std::string post_body;
        curl_slist* headers = nullptr;
        std::FILE* file = nullptr;
        std::filesystem::path part, final_path;
        std::string source;
        std::string url;         // where the request goes now (after its redirects)
        UrlCheck check;
        bool post = false;
        int redirects = 0;
        // received counts the bytes OnData got since the last redirect; a max_bytes of 0 means no
        // cap.
        std::uint64_t received = 0, max_bytes = 0;
        bool started_reported = false;
        bool progress_dirty = false;
        std::uint64_t size = 0, copied = 0;
        bool done = false;
        std::optional<std::string> failure;   // set when done: why it failed
        char error_buffer[CURL_ERROR_SIZE] = {};

        // The easy handle is not released here, because that needs the multi handle: Discard must
        // run first.
        ~Transfer() {
            if (file) std::fclose(file);
            if (headers) curl_slist_free_all(headers);
        }
    };

    // Holds the service weakly, so a token kept after the service is gone cancels nothing and does
    // no harm. Dropping a token does not stop its copy.
    class CopyToken final : public BackgroundCopy {
    public:
        CopyToken(std::weak_ptr<Impl> impl, std::uint64_t id) : impl_(std::move(impl)), id_(id) {}
        void Cancel() override {
            if (auto impl = impl_.lock()) impl->Cancel(id_);
        }

    private:
        std::weak_ptr<Impl> impl_;
        std::uint64_t id_;
    };

    Impl(FileSystem& file_system, HttpOptions opts) : fs(file_system), options(std::move(opts)) {
        GlobalInit();
        multi = curl_multi_init();
        if (!multi) Fail("Can't start the HTTP service");
    }

    ~Impl() {
        // Handles must leave the multi handle before it is cleaned up. Transfers still open end
        // here without a report, and their partial files are removed.
        for (auto& [id, t] : transfers) Discard(*t);
        transfers.clear();
        curl_multi_cleanup(multi);
    }

    static std::size_t OnData(char* data, std::size_t size, std::size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        // Counted before the check: with a cap of 100 and 90 bytes received, a block of 20 makes
        // 110 and fails before it is written, while a block of 10 makes exactly 100 and passes.
        t->received += bytes;
        // Returning short stops the transfer: a copy past its cap is never written whole.
        if (t->max_bytes && t->received > t->max_bytes) {
            t->failure = "The file is larger than " + std::to_string(t->max_bytes) + " bytes";
            return 0;
        }
        if (t->kind == Kind::Text) {
            t->body.append(data, bytes);
            return bytes;
        }
        // A short count, as on a full disk, makes curl end the transfer with a write error.
        return std::fwrite(data, 1, bytes, t->file);
    }

    // Curl calls this even when nothing has moved, so only changed numbers mark progress. Several
    // changes between two Pumps become one report. A total of 0 means the size is not known.
    static int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
        auto* t = static_cast<Transfer*>(user);
        const auto size = static_cast<std::uint64_t>(total < 0 ? 0 : total);
        const auto copied = static_cast<std::uint64_t>(now < 0 ? 0 : now);
        if (size != t->size || copied != t->copied) {
            t->size = size;
            t->copied = copied;
            t->progress_dirty = true;
        }
        // Any value other than 0 would abort the transfer.
        return 0;
    }

    CURL* NewEasy(Transfer& t, const std::string& url) {
        CURL* easy = curl_easy_init();
        if (!easy) Fail("Can't start the HTTP service");
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed here, hop by hop, so that each one is checked (FollowRedirect).
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        // 2 requires the certificate to name the host asked for.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options.ca_file.c_str());
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
        // No limit on the total time: a transfer is dropped only when it stays under 1 byte per
        // second for stall_timeout_s seconds, so a slow but moving download can finish.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, options.stall_timeout_s);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnData);
        // Curl keeps this raw pointer and the error buffer's below, so t must outlive the handle.
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error_buffer);
        return easy;
    }

    // Registers the transfer even when curl refuses it: marked done with a failure, it reaches its
    // handler in the next Pump and not inside the caller's own call. Ids are not reused, so a late
    // Cancel can't hit a newer transfer.
    std::uint64_t Add(std::unique_ptr<Transfer> t) {
        const std::uint64_t id = next_id++;
        if (t->easy) {
            // The id travels with the handle, and Pump uses it to find the Transfer when curl
            // reports the end.
            curl_easy_setopt(t->easy, CURLOPT_PRIVATE, reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)));
            if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
                curl_easy_cleanup(t->easy);
                t->easy = nullptr;
                t->done = true;
                t->failure = "Can't start the transfer";
            }
        }
        transfers.emplace(id, std::move(t));
        return id;
    }

    // A null post_body makes a GET; an empty one still makes a POST, of 0 bytes. Unlike in Copy, a
    // failure to make the easy handle is thrown to the caller.
    void Text(const std::string& url, const std::string* post_body, const std::string& content_type,
              HttpHandler handler, UrlCheck check) {
        auto t = std::make_unique<Transfer>();
        t->kind = Kind::Text;
        t->text_handler = std::move(handler);
        t->url = url;
        t->check = std::move(check);
        t->post = post_body != nullptr;
        t->easy = NewEasy(*t, url);
        if (post_body) {
            t->post_body = *post_body;
            curl_easy_setopt(t->easy, CURLOPT_POST, 1L);
            // Curl does not copy these bytes, so they must be the Transfer's own and not the
            // caller's.
            curl_easy_setopt(t->easy, CURLOPT_POSTFIELDS, t->post_body.data());
            curl_easy_setopt(t->easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->post_body.size()));
            // Without a type, curl sends its default for posts, application/x-www-form-urlencoded.
            if (!content_type.empty()) {
                t->headers = curl_slist_append(nullptr, ("Content-Type: " + content_type).c_str());
                curl_easy_setopt(t->easy, CURLOPT_HTTPHEADER, t->headers);
            }
        }
        Add(std::move(t));
    }

    // Problems with the target or the start don't throw: the transfer is registered as done, and
    // the handler hears Started and then Failed in a Pump. The token is valid either way.
    BackgroundCopyPtr Copy(const std::string& source, const std::string& target, CopyHandler handler, UrlCheck check,
                           std::uint64_t max_bytes) {
        auto t = std::make_unique<Transfer>();
        t->copy_handler = std::move(handler);
        t->source = source;
        t->url = source;
        t->check = std::move(check);
        t->max_bytes = max_bytes;
        t->kind = IsUrl(source) ? Kind::CopyUrl : Kind::CopyFile;
        try {
            t->final_path = fs.RealPath(target);
            // The partial file sits beside the target, so that the final rename stays within one
            // folder.
            t->part = t->final_path;
            t->part += ".part";
            // The error is not read: if the folder is missing, opening the file fails and that is
            // reported.
            std::error_code ec;
            std::filesystem::create_directories(t->final_path.parent_path(), ec);
            if (t->kind == Kind::CopyUrl) {
                t->file = std::fopen(t->part.c_str(), "wb");
                if (!t->file) Fail("Can't open file '%s'", target.c_str());
                t->easy = NewEasy(*t, source);
                // With a status of 400 or more curl fails before it writes the body, so an error
                // page never lands in the file.
                curl_easy_setopt(t->easy, CURLOPT_FAILONERROR, 1L);
            }
        } catch (const std::exception& e) {
            t->done = true;
            t->failure = e.what();
        }
        const std::uint64_t id = Add(std::move(t));
        return std::make_shared<CopyToken>(self, id);
    }

    // A copy from the file system: the whole file in one turn, through the same temporary name.
    void RunFileCopy(Transfer& t) {
        try {
            const std::string content = fs.ReadFile(t.source);
            if (t.max_bytes && content.size() > t.max_bytes)
                Fail("The file is larger than %llu bytes", static_cast<unsigned long long>(t.max_bytes));
            // Set before Deliver runs in the same Pump, so a file of 500 bytes reports Started
            // with size 500, InProgress with 500 of 500, and Finished, all in one turn.
            t.size = t.copied = content.size();
            t.progress_dirty = true;
            std::FILE* out = std::fopen(t.part.c_str(), "wb");
            if (!out) Fail("Can't open file '%s'", t.part.string().c_str());
            const bool written = std::fwrite(content.data(), 1, content.size(), out) == content.size();
            // Closed even after a short write, and checked, since buffered bytes may reach the
            // disk only now.
            const bool closed = std::fclose(out) == 0;
            if (!written || !closed) Fail("Can't write file '%s'", t.part.string().c_str());
        } catch (const std::exception& e) {
            t.failure = e.what();
        }
        t.done = true;
    }

    // Takes the transfer out of curl and closes its file; removes the partial file unless kept.
    void Discard(Transfer& t) {
        if (t.easy) {
            curl_multi_remove_handle(multi, t.easy);
            curl_easy_cleanup(t.easy);
            t.easy = nullptr;
        }
        if (t.file) {
            std::fclose(t.file);
            t.file = nullptr;
        }
        if (!t.part.empty()) {
            std::error_code ec;
            std::filesystem::remove(t.part, ec);
        }
    }

    // Ends the transfer without calling its handler. An id that has already finished is ignored,
    // so a token may be used at any time.
    void Cancel(std::uint64_t id) {
        auto it = transfers.find(id);
        if (it == transfers.end()) return;
        auto t = std::move(it->second);
        transfers.erase(it);
        Discard(*t);
    }

    // Why the hop to `next` is refused, or null to follow it.
    const char* RedirectRefusal(const Transfer& t, const std::string& next) const {
        if (t.post) return "a request with a body follows no redirect";
        if (t.redirects >= kMaxRedirects) return "too many redirects";
        if (!HasScheme(next, "http") && !HasScheme(next, "https")) return "not an http(s) address";
        if (HasScheme(t.url, "https") && !HasScheme(next, "https")) return "from https to http";
        // The check is asked about redirect targets only, not about the address the transfer
        // started with.
        if (t.check && !t.check(next)) return "not an allowed address";
        return nullptr;
    }

    // A redirect answer with a Location: the same transfer starts again at the new address, what
    // arrived with the redirect thrown away. False when there is nothing to follow, or when the
    // hop is refused (the transfer then fails, saying why).
    bool FollowRedirect(Transfer& t, CURLcode result) {
        // A failure set by OnData, such as a passed cap, is final and must not be wiped out by a
        // new start.
        if (result != CURLE_OK || t.failure || !t.easy) return false;
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        // Curl gives the full address here even when the Location header was relative, such as
        // "/new".
        if (status < 300 || status >= 400 || curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
            !location)
            return false;
        // Copied because the text belongs to the easy handle, which is about to get a new URL.
        const std::string next = location;
        if (const char* refusal = RedirectRefusal(t, next)) {
            t.failure = "Redirect to '" + ScrubSecrets(next) + "' refused: " + refusal;
            return false;
        }
        // An ended handle must be removed and added again to run once more. Its other options
        // stay, the id and the write target among them.
        curl_multi_remove_handle(multi, t.easy);
        curl_easy_setopt(t.easy, CURLOPT_URL, next.c_str());
        t.url = next;
        ++t.redirects;
        t.body.clear();
        t.received = 0;
        if (t.file) {
            std::fflush(t.file);
            // Reopening under the same name with "wb" empties the file, so the redirect's own body
            // can't end up before the real one. When it fails the stream is already closed, and
            // the pointer is dropped to avoid a second close.
            if (std::freopen(nullptr, "wb", t.file) == nullptr) {
                t.file = nullptr;
                t.failure = "Can't write file '" + t.part.string() + "'";
                return false;
            }
        }
        if (curl_multi_add_handle(multi, t.easy) != CURLM_OK) {
            t.failure = "Can't start the transfer";
            return false;
        }
        return true;
    }

    // The ended transfer's last word: the file renamed into place, or why it failed.
    void Finish(Transfer& t, CURLcode result) {
        // The reason noted earlier is the exact one: a copy over its cap ends in curl as a mere
        // write error, which would hide it.
        if (t.failure) return;
        long status = 0;
        if (t.easy) curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        const bool from_network = t.kind != Kind::CopyFile;
        if (result == CURLE_HTTP_RETURNED_ERROR || (result == CURLE_OK && from_network && (status < 200 || status >= 300))) {
            t.failure = "HTTP status " + std::to_string(status);
        } else if (result != CURLE_OK) {
            t.failure = t.error_buffer[0] ? std::string(t.error_buffer) : std::string(curl_easy_strerror(result));
        } else if (t.kind == Kind::CopyUrl && t.received == 0) {
            t.failure = "HTTP status " + std::to_string(status) + " without a body";
        }
        if (t.file) {
            // Closed before Deliver renames the file, and checked, because the last buffered bytes
            // may fail to be written here.
            const bool closed = std::fclose(t.file) == 0;
            t.file = nullptr;
            if (!closed && !t.failure) t.failure = "Can't write file '" + t.part.string() + "'";
        }
    }

    // Reports one transfer in a fixed order: for a copy Started once, then InProgress if the
    // numbers changed, then Finished or Failed; for a text just the response. The flags are
    // changed before each call, so a handler that throws doesn't get the same report again.
    void Deliver(std::uint64_t id) {
        auto it = transfers.find(id);
        if (it == transfers.end()) return;
        Transfer& t = *it->second;
        const bool is_copy = t.kind != Kind::Text;
        if (is_copy && !t.started_reported) {
            t.started_reported = true;
            t.copy_handler({CopyStatus::Started, t.size, 0, {}});
            it = transfers.find(id);   // the handler may have cancelled it
            if (it == transfers.end()) return;
        }
        Transfer& live = *it->second;
        if (is_copy && live.progress_dirty) {
            live.progress_dirty = false;
            live.copy_handler({CopyStatus::InProgress, live.size, live.copied, {}});
            it = transfers.find(id);
            if (it == transfers.end()) return;
        }
        if (!it->second->done) return;

        // Taken out of the map before the last report, so a Cancel from inside that handler finds
        // nothing and Running no longer counts it.
        auto owned = std::move(it->second);
        transfers.erase(it);
        long status = 0;
        // Read before Discard destroys the handle; it stays 0 when the request never started.
        if (owned->easy) curl_easy_getinfo(owned->easy, CURLINFO_RESPONSE_CODE, &status);
        if (!owned->failure && is_copy) {
            std::error_code ec;
            std::filesystem::rename(owned->part, owned->final_path, ec);
            if (ec) owned->failure = "Can't write file '" + owned->final_path.string() + "'";
            else owned->part.clear();
        }
        Discard(*owned);
        if (is_copy) {
            if (owned->failure)
                owned->copy_handler({CopyStatus::Failed, owned->size, owned->copied, *owned->failure});
            else
                owned->copy_handler({CopyStatus::Finished, owned->size, owned->copied, {}});
        } else {
            HttpResponse response;
            response.status = status;
            // The body is passed on even after a failure: a 404 gives ok false, status 404 and the
            // text the server sent.
            response.body = std::move(owned->body);
            response.ok = !owned->failure;
            if (owned->failure) response.error = *owned->failure;
            owned->text_handler(response);
        }
    }

    void Pump() {
        // Taken before any handler runs, so a transfer started by a handler first reports in the
        // next Pump. Reports go out in the order the transfers were started.
        std::vector<std::uint64_t> ids;
        for (auto& [id, t] : transfers) {
            ids.push_back(id);
            if (t->kind == Kind::CopyFile && !t->done) RunFileCopy(*t);
        }
        int running = 0;
        // Does what is possible now and returns without waiting.
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            void* key = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &key);
            auto it = transfers.find(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key)));
            if (it == transfers.end()) continue;
            // A followed redirect is not done: it is back in curl and moves on with the next Pump.
            if (FollowRedirect(*it->second, msg->data.result)) continue;
            it->second->done = true;
            Finish(*it->second, msg->data.result);
        }
        for (std::uint64_t id : ids) {
            try {
                // A handler that throws is logged, and the other transfers still get their
                // reports.
                Deliver(id);
            } catch (const std::exception& e) {
                Log("Error in HTTP handler: ", e.what());
            }
        }
    }

    // Covers work that no network activity would announce, such as a file copy or a copy whose
    // Started is still owed; Wait must not sleep over it.
    bool ReportDue() const {
        for (const auto& [id, t] : transfers)
            if (t->done || t->progress_dirty || !t->easy || (t->kind != Kind::Text && !t->started_reported))
                return true;
        return false;
    }

    FileSystem& fs;
    HttpOptions options;
    CURLM* multi = nullptr;
    std::map<std::uint64_t, std::unique_ptr<Transfer>> transfers;
    std::uint64_t next_id = 1;
    // Lets Copy hand out tokens. A shared_ptr here would make the object own itself and never be
    // freed.
    std::weak_ptr<Impl> self;
};

Http::Http(FileSystem& fs, HttpOptions options) : impl_(std::make_shared<Impl>(fs, std::move(options))) {
    // Set here because no weak_ptr to the object exists while its own constructor runs.
    impl_->self = impl_;
}

Http::~Http() = default;

void Http::Get(const std::string& url, HttpHandler handler, UrlCheck check) {
    impl_->Text(url, nullptr, {}, std::move(handler), std::move(check));
}

void Http::Post(const std::string& url, std::string body, const std::string& content_type, HttpHandler handler,
                UrlCheck check) {
    // Text copies the body during this call, so the pointer to the parameter need not last longer.
    impl_->Text(url, &body, content_type, std::move(handler), std::move(check));
}

BackgroundCopyPtr Http::Copy(const std::string& source, const std::string& target, CopyHandler handler, UrlCheck check,
                             std::uint64_t max_bytes) {
    return impl_->Copy(source, target, std::move(handler), std::move(check), max_bytes);
}

void Http::Pump() {
    auto keep = impl_;   // a handler may drop the last owner
    keep->Pump();
}

// Sleeps until curl has network activity or the time is up, and delivers nothing itself: a Pump
// has to follow.
void Http::Wait(int milliseconds) {
    // curl_multi_poll waits out the full time even with no transfers, so that case returns first.
    if (impl_->transfers.empty() || impl_->ReportDue()) return;
    curl_multi_poll(impl_->multi, nullptr, 0, milliseconds, nullptr);
}

// Also counts transfers that have ended but not yet made their last report.
int Http::Running() const { return static_cast<int>(impl_->transfers.size()); }

}  // namespace vellory::platform
