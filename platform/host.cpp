// platform/host.cpp: the host's services and its pump.
#include "platform/host.h"

#include <system_error>
#include <thread>

#include "platform/error.h"
#include "platform/log.h"
#include "platform/system/environment.h"
#include "platform/vfs/safe_write.h"

namespace vellory::platform {
namespace {

// Wires the platform services together and runs them in turns. Notifications, global calls and
// lifecycle events share one queue, filled by the Post methods and by the sink handed to the
// native part; Pump empties it through Deliver, which passes a text to the native part or a
// function name to the registered caller. Idle handlers stay outside the queue and run last.
// Nothing queued is delivered until the application calls Pump.
const char* EventName(LifecycleEvent event) {
    switch (event) {
        case LifecycleEvent::Start: return "start";
        case LifecycleEvent::Stop: return "stop";
        case LifecycleEvent::Pause: return "pause";
        case LifecycleEvent::Resume: return "resume";
        case LifecycleEvent::Exit: return "exit";
    }
    return "?";
}

// Memory returns before the folder is made, so it leaves no folder behind; the other two choices
// share one file name.
std::unique_ptr<SecureStorage> MakeSecrets(Host::SecretsChoice choice, const std::filesystem::path& home) {
    if (choice == Host::SecretsChoice::Memory) return CreateMemorySecureStorage();
    auto folder = home / "secure";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) Fail("Can't create folder '%s'", folder.string().c_str());
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    auto file = folder / "secrets";
    return choice == Host::SecretsChoice::File ? CreateFileSecureStorage(file) : CreateSecureStorage(file);
}

}  // namespace

// Only queues: the native part can post in the middle of its own work, and no handler runs until
// Pump delivers.
class Host::Answers final : public native::AnswerSink {
public:
    explicit Answers(std::deque<Event>& queue) : queue_(queue) {}
    void PostNotification(std::string text) override { queue_.push_back(Notification{std::move(text)}); }
    void PostGlobalCall(std::string name, std::vector<HostArg> args) override {
        queue_.push_back(GlobalCall{std::move(name), std::move(args)});
    }

private:
    std::deque<Event>& queue_;
};

// Member order counts: clock_ reads own_clock_ and answers_ refers to queue_, so each is declared
// after the one it uses. The native part and HTTP are made last, in the body, because they take
// references to services built before them.
Host::Host(Options options)
    : own_clock_(options.clock ? nullptr : std::make_unique<RealClockSource>()),
      clock_(options.clock ? options.clock : own_clock_.get()),
      fs_(std::make_unique<FileSystem>(options.roots)),
      secrets_(MakeSecrets(options.secrets, options.roots.home)),
      window_(options.window_width, options.window_height, options.dpi_x, options.dpi_y, options.screen_width,
              options.screen_height),
      answers_(std::make_unique<Answers>(queue_)) {
    // Before the first write: what a kill left of a safe save is stale now.
    detail::SweepStaleTemporaryFiles(options.roots.home);
    FillDefaultSystemProperties(properties_, *fs_, options.roots.home / "secure");
    for (const auto& [name, value] : options.properties) properties_.Set(name, value);
    native_ = std::make_unique<native::NativePart>(
        *fs_, *answers_, native::NativeOptions{std::move(options.quenvar_token), std::move(options.wall_clock)});
    http_ = std::make_unique<Http>(*fs_, std::move(options.http));
}

Host::~Host() = default;

int Host::ConnectIdle(std::function<void()> handler) {
    // Ids only grow, so the map's order is the order of connection and an old id never reaches a
    // newer handler.
    int id = next_idle_id_++;
    idle_.emplace(id, std::move(handler));
    return id;
}

void Host::DisconnectIdle(int id) { idle_.erase(id); }

void Host::SetGlobalCaller(GlobalCaller caller) { caller_ = std::move(caller); }

void Host::PostGlobalCall(std::string name, std::vector<HostArg> args) {
    answers_->PostGlobalCall(std::move(name), std::move(args));
}

void Host::SetLifecycleHandler(LifecycleEvent event, std::string global_name) {
    if (global_name.empty())
        lifecycle_handlers_.erase(event);
    else
        lifecycle_handlers_[event] = std::move(global_name);
}

void Host::PostLifecycleEvent(LifecycleEvent event) { queue_.push_back(event); }

void Host::CallGlobal(const std::string& name, const std::vector<HostArg>& args) {
    // The arguments may carry a token: only the name is ever logged.
    if (!caller_) {
        Log("No global caller: call of '", name, "' dropped");
        return;
    }
    caller_(name, args);
}

void Host::Deliver(const Event& event) {
    if (auto* notification = std::get_if<Notification>(&event)) {
        native_->DispatchNotification(notification->text);
    } else if (auto* call = std::get_if<GlobalCall>(&event)) {
        CallGlobal(call->name, call->args);
    } else {
        auto lifecycle = std::get<LifecycleEvent>(event);
        auto it = lifecycle_handlers_.find(lifecycle);
        if (it == lifecycle_handlers_.end()) {
            LogDebug("No handler for lifecycle event ", EventName(lifecycle));
            return;
        }
        std::string name = it->second;   // the handler may re-register while it runs
        CallGlobal(name, {});
    }
}

void Host::Pump() {
    try {
        // A failure here is logged at once so that HTTP, the queue and the idle handlers still get
        // their turn.
        native_->Poll();
    } catch (const std::exception& e) {
        Log("Error in game connection: ", e.what());
    }
    http_->Pump();

    std::deque<Event> batch;
    // Swapped after Poll and HTTP have run, so what they post goes out in this same turn. Handlers
    // called below post into the emptied queue_, never into the deque being walked.
    batch.swap(queue_);
    for (const auto& event : batch) {
        try {
            Deliver(event);
        } catch (const std::exception& e) {
            const char* what = std::holds_alternative<Notification>(event) ? "notification"
                               : std::holds_alternative<GlobalCall>(event) ? std::get<GlobalCall>(event).name.c_str()
                                                                           : EventName(std::get<LifecycleEvent>(event));
            Log("Error in handler of '", what, "': ", e.what());
        }
    }

    // Handlers may connect or disconnect handlers: walk the ids present now, look each up anew.
    std::vector<int> ids;
    ids.reserve(idle_.size());
    for (const auto& entry : idle_) ids.push_back(entry.first);
    // With ids 1, 2 and 3, if handler 1 disconnects 2 and connects 4, the lookup of 2 fails, 3
    // still runs, and 4 is not in the list and waits.
    for (int id : ids) {
        auto it = idle_.find(id);
        if (it == idle_.end()) continue;
        auto handler = it->second;   // it may disconnect itself while it runs
        try {
            handler();
        } catch (const std::exception& e) {
            Log("Error in idle handler: ", e.what());
        }
    }
}

void Host::Sleep(int milliseconds) {
    // A negative time still counts as one sleep, of 0 ms.
    if (milliseconds < 0) milliseconds = 0;
    ++sleep_count_;
    slept_ms_ += milliseconds;
    // A manual clock is not moved forward here; whoever drives it has to do that.
    if (!dynamic_cast<const ManualClockSource*>(clock_))
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Only records the request: the caller runs on, and a second call replaces the code.
void Host::Exit(int code) {
    Log("Exit requested with code ", code);
    exit_requested_ = true;
    exit_code_ = code;
}

void Host::OpenUrl(const std::string& url) {
    Log("Open URL ", url);
    opened_urls_.push_back(url);
}

std::optional<std::string> Host::Getenv(const std::string& name) const { return platform::Getenv(name); }

}  // namespace vellory::platform
