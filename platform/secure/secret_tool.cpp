// platform/secure/secret_tool.cpp: `secret-tool` as a child process. Header: platform/secure/secret_tool.h.
#include "platform/secure/secret_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "platform/error.h"

// Keeps secrets by running a command-line program once per operation and judging it by its exit
// code. SecretToolStorage builds the arguments, and RunProcess starts the child, feeds its input,
// collects its output and enforces a time limit. FindOnPath can supply the program's path, and
// CreateSecretToolStorage hands out a storage only after a trial value has made the round trip.
// Calls block until the child has been reaped.
extern char** environ;

namespace vellory::platform::detail {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Applies to each run, not to a whole sequence such as the probe, which can take three runs.
constexpr auto kTimeLimit = std::chrono::seconds(15);
// Part of the lookup attributes as well as of storing, so entries stored under another value would
// no longer be found.
constexpr const char* kApplication = "vellory";

// Sole owner of a descriptor, so every early return closes it. Reset may be repeated, and -1 means
// none.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void Reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

class SecretToolStorage : public SecureStorage {
public:
    explicit SecretToolStorage(fs::path program) : program_(std::move(program)) {}

    // A missing key, a failed run and a timeout all read as nullopt; a successful run with no
    // output gives an empty string.
    std::optional<std::string> Get(const std::string& key) override {
        ProcessResult r = Run({"lookup", "application", kApplication, "key", key}, "");
        if (!r.finished || r.exit_code != 0) return std::nullopt;
        return std::move(r.out);
    }

    void Set(const std::string& key, const std::string& value) override {
        // The value travels through stdin, because arguments show up in process listings.
        ProcessResult r = Run({"store", "--label=Vellory " + key, "application", kApplication, "key", key}, value);
        if (!r.finished || r.exit_code != 0) Fail("Can't store secret '%s' in the secret service", key.c_str());
    }

    // Best effort: the result is dropped, so a failed removal goes unreported.
    void Remove(const std::string& key) override {
        Run({"clear", "application", kApplication, "key", key}, "");
    }

private:
    ProcessResult Run(std::vector<std::string> args, const std::string& input) {
        args.insert(args.begin(), program_.string());
        return RunProcess(args, input, std::chrono::duration_cast<std::chrono::milliseconds>(kTimeLimit));
    }

    fs::path program_;
};

}  // namespace

// The first argument must be a path, since posix_spawn does not search PATH. If setup or the start
// fails, the untouched result is returned.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         std::chrono::milliseconds limit) {
    ProcessResult result;
    // stdin is a socket so that a child that quits early gives EPIPE (MSG_NOSIGNAL), not SIGPIPE.
    int in_pair[2];
    // Close-on-exec keeps the parent's ends out of the child, which could otherwise hold its own
    // stdin open and never see its end. The dup2 copies on 0 and 1 do not inherit the flag.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0) return result;
    Fd in_parent(in_pair[0]), in_child(in_pair[1]);
    int out_pair[2];
    if (::pipe2(out_pair, O_CLOEXEC) != 0) return result;
    Fd out_parent(out_pair[0]), out_child(out_pair[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_child.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_child.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return result;
    in_child.Reset();
    // The parent's copy of the write end must go, or reading would never reach end of file and
    // would last until the deadline.
    out_child.Reset();

    ::fcntl(in_parent.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(out_parent.get(), F_SETFL, O_NONBLOCK);
    size_t written = 0;
    if (input.empty()) in_parent.Reset();
    const auto deadline = Clock::now() + limit;
    bool timed_out = false;
    // Input and output are served in one loop, so a child blocked on a full output pipe cannot
    // deadlock with a parent still sending.
    while (out_parent.get() >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        pollfd fds[2];
        int n = 0;
        fds[n++] = {out_parent.get(), POLLIN, 0};
        if (in_parent.get() >= 0) fds[n++] = {in_parent.get(), POLLOUT, 0};
        int ready = ::poll(fds, nfds_t(n), int(left));
        if (ready < 0 && errno != EINTR) break;
        // A timeout or an interrupted poll goes back to the top, where the remaining time is
        // worked out afresh.
        if (ready <= 0) continue;
        if (n == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = ::send(in_parent.get(), input.data() + written, input.size() - written, MSG_NOSIGNAL);
            if (w > 0) written += size_t(w);
            // Closing after the last byte gives the child its end of input. On an error such as
            // EPIPE only the sending stops; output is still read.
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) in_parent.Reset();
        }
        // A hang-up can leave data in the pipe, so reading goes on until read returns 0.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[4096];
            ssize_t r = ::read(out_parent.get(), buf, sizeof buf);
            if (r > 0)
                result.out.append(buf, size_t(r));
            else if (r == 0 || (errno != EAGAIN && errno != EINTR))
                out_parent.Reset();
        }
    }
    in_parent.Reset();
    out_parent.Reset();
    // The pid still belongs to this child because it has not been waited for yet.
    if (timed_out) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal leaves finished unset, just like a timeout.
    if (!timed_out && WIFEXITED(status)) {
        result.finished = true;
        result.exit_code = WEXITSTATUS(status);
    }
    return result;
}

std::optional<fs::path> FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string all = path;
    size_t i = 0;
    // The bound is inclusive, but i = j + 1 passes it after the last entry: "/a:/b" yields "/a" at
    // 0, "/b" at 3, then stops at 6.
    while (i <= all.size()) {
        size_t j = all.find(':', i);
        if (j == std::string::npos) j = all.size();
        std::string folder = all.substr(i, j - i);
        i = j + 1;
        if (folder.empty()) continue;   // an empty entry would mean the working folder: not trusted
        fs::path candidate = fs::path(folder) / program;
        std::error_code ec;
        // Directories can pass the X_OK test too, hence the file check; with ec an unreadable
        // folder is skipped instead of throwing.
        if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::unique_ptr<SecureStorage> CreateSecretToolStorage(const fs::path& program) {
    auto storage = std::make_unique<SecretToolStorage>(program);
    // A stored, returned and cleared probe proves the service is there and unlocked.
    const std::string key = "vellory-probe";
    // A random value keeps a probe left by an earlier run from passing as this one's answer.
    std::string value = std::to_string(std::random_device{}());
    try {
        storage->Set(key, value);
    } catch (const Error&) {
        return nullptr;
    }
    bool answers = storage->Get(key) == value;
    storage->Remove(key);
    if (!answers) return nullptr;
    return storage;
}

}  // namespace vellory::platform::detail
