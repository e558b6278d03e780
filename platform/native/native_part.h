// platform/native/native_part.h: the native application part: it takes the system's text commands
// and answers by notification or by calling global functions by name, always on the next Pump.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/native/channel.h"
#include "platform/native/game_connection.h"
#include "platform/native/local_notifications.h"

namespace vellory::platform {
class FileSystem;
}

namespace vellory::platform::native {

using NotificationHandler = std::function<void(const std::string& text)>;

struct NativeOptions {
    std::string quenvar_token;   // the answer of "GetQuenvarToken#<id>"; empty by default
    WallClock wall_clock;        // empty: the system's wall clock
};

// A system alert on show, waiting for its button.
struct SystemAlert {
    std::string tag;
    std::string text;
    std::vector<std::string> buttons;   // labels given, blank ones left out
};

class NativePart {
public:
    // `answers` receives every answer; it must outlive this object.
    NativePart(FileSystem& fs, AnswerSink& answers, NativeOptions options);
    ~NativePart();
    NativePart(const NativePart&) = delete;
    NativePart& operator=(const NativePart&) = delete;

    // A command of the system. Never calls back into the caller: answers are queued.
    // An unknown command is logged "Unknown native command <first word>"; a malformed one
    // "Invalid native command <first words>", without the rest of its text.
    void PostNativeCommand(const std::string& text);

    // "Prefix *" matches every text that starts with "Prefix "; any other pattern matches the
    // whole text. The handler gets the whole text. Registering a pattern again replaces its handler.
    void RegisterNotificationHandler(const std::string& pattern, NotificationHandler handler);
    void UnregisterNotificationHandler(const std::string& pattern);
    static bool PatternMatches(const std::string& pattern, const std::string& text);

    // A notification from the system outside (an opened URL, a click): queued like an answer.
    void PostNotification(const std::string& text);
    // Called by the host's Pump: every handler whose pattern matches, in registration order.
    // A handler's error is logged and the others still run.
    void DispatchNotification(const std::string& text);

    // The player pressing button `index` of the shown alert `tag`: answers
    // "SystemAlertButtonClicked <tag> <index>". Throws Error "No system alert '%s' is shown".
    void PressSystemAlertButton(const std::string& tag, int index);
    const std::vector<SystemAlert>& ShownAlerts() const { return alerts_; }

    // The game-server connection; the stand-in until one is installed.
    void SetGameConnection(std::unique_ptr<GameConnection> connection);
    GameConnection& game_connection() { return *connection_; }
    AnswerSink& answers() { return answers_; }
    // Called at the start of each Pump.
    void Poll();

    void SetQuenvarToken(std::string token) { options_.quenvar_token = std::move(token); }
    const std::vector<LocalNotification>& ScheduledNotifications() const { return notifications_.All(); }
    // Every command received, in order, as given (for tests; never logged as such).
    const std::vector<std::string>& ReceivedCommands() const { return commands_; }
    void ClearReceivedCommands() { commands_.clear(); }

    // The command as it may be logged: the JSON of a plugin-0 send is hidden, secrets scrubbed.
    static std::string LoggableCommand(const std::string& text);

private:
    void HandleVornConnection(const std::string& rest);
    void HandleLocalNotifications(const std::string& rest);
    void HandleSystemAlert(const std::string& rest);

    struct Registration {
        std::string pattern;
        NotificationHandler handler;
    };

    FileSystem& fs_;
    AnswerSink& answers_;
    NativeOptions options_;
    LocalNotifications notifications_;
    std::unique_ptr<GameConnection> connection_;
    std::vector<Registration> handlers_;
    std::vector<SystemAlert> alerts_;
    std::vector<std::string> commands_;
};

}  // namespace vellory::platform::native
