// platform/native/native_part.cpp: the command interpreter and the notification channel.
#include "platform/native/native_part.h"

#include <charconv>
#include <chrono>

#include "platform/error.h"
#include "platform/log.h"
#include "platform/system/system_properties.h"
#include "platform/vfs.h"

namespace vellory::platform::native {
namespace {

// Interprets text commands and routes notifications to handlers. PostNativeCommand records and
// logs a command, picks a branch by its first word, and passes the rest to the connection, the
// schedule or the alert list, or posts an answer to answers_. Malformed commands are logged and
// dropped, not thrown. In the other direction, DispatchNotification offers a text to the handlers
// registered for matching patterns.
constexpr const char* kAdvertisingIdFile = "/system/appdata/advertising_id.txt";

// Keeps empty parts and returns at least one: "a||b" gives "a", "" and "b", and an empty text
// gives one empty part. HandleSystemAlert reads parts[0] unchecked because of this.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(separator, start);
        // For the last part `end` is npos, and substr clips the huge count to what is left.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

std::string Trim(const std::string& text) {
    auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The whole text must be one number that fits 64 bits: "", "12x", " 5" and "+5" all fail. "-5"
// passes, so callers check the range themselves.
bool ParseInt(std::string_view text, std::int64_t& out) {
    auto end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

bool ParseDelay(const std::string& text, std::int64_t& out) { return ParseInt(text, out) && out >= 0; }

struct SendCommand {
    int plugin = 0;
    std::string json;
};

// "p p '<json>'": both plugin numbers must agree, the JSON is everything between the quotes.
bool ParseSendMessage(const std::string& rest, SendCommand& out) {
    auto first_blank = rest.find(' ');
    if (first_blank == std::string::npos) return false;
    auto second_blank = rest.find(' ', first_blank + 1);
    if (second_blank == std::string::npos) return false;
    std::int64_t p1 = 0, p2 = 0;
    if (!ParseInt(std::string_view(rest).substr(0, first_blank), p1) ||
        !ParseInt(std::string_view(rest).substr(first_blank + 1, second_blank - first_blank - 1), p2))
        return false;
    // The range also keeps the cast to int below from losing anything.
    if (p1 != p2 || p1 < 0 || p1 > 255) return false;
    // Everything after the second blank is taken at once, so blanks and quotes inside the JSON
    // stay part of it. The size test stops a lone quote from counting as both the opening and the
    // closing one.
    std::string quoted = rest.substr(second_blank + 1);
    if (quoted.size() < 2 || quoted.front() != '\'' || quoted.back() != '\'') return false;
    out.plugin = static_cast<int>(p1);
    out.json = quoted.substr(1, quoted.size() - 2);
    return true;
}

// "GetQuenvarToken#7" gives "GetQuenvarToken"; a text with no separator is returned whole.
std::string FirstWord(const std::string& text) { return text.substr(0, text.find_first_of(" #|")); }

bool StartsWith(const std::string& text, std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

WallClock SystemWallClock() {
    return [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
}

}  // namespace

// Members are built in the order the class declares them, so options_ already holds the moved
// options when notifications_ takes its clock from it. Building notifications_ also reads the
// stored schedule.
NativePart::NativePart(FileSystem& fs, AnswerSink& answers, NativeOptions options)
    : fs_(fs),
      answers_(answers),
      options_(std::move(options)),
      notifications_(fs, options_.wall_clock ? options_.wall_clock : SystemWallClock()),
      connection_(std::make_unique<StandInGameConnection>(answers)) {}

NativePart::~NativePart() = default;

std::string NativePart::LoggableCommand(const std::string& text) {
    static constexpr std::string_view kSend = "VornConnection SendMessage ";
    if (StartsWith(text, kSend)) {
        SendCommand send;
        // A send that does not parse may still contain the login, so none of its text is shown.
        if (!ParseSendMessage(text.substr(kSend.size()), send)) return "VornConnection SendMessage <hidden>";
        return ScrubSecrets(DescribeSendMessage(send.plugin, send.json));
    }
    return ScrubSecrets(text);
}

void NativePart::PostNativeCommand(const std::string& text) {
    // The raw text is kept here, a login included; whatever goes to the log must pass through
    // LoggableCommand.
    commands_.push_back(text);
    LogDebug("Native command: ", LoggableCommand(text));
    std::string word = FirstWord(text);
    // Skips exactly one separator, whichever of blank, "#" or "|" ended the word. The branches
    // below that compare `text` instead of `word` accept no arguments at all.
    std::string rest = word.size() < text.size() ? text.substr(word.size() + 1) : "";

    if (word == "VornConnection") {
        HandleVornConnection(rest);
    } else if (word == "LocalNotifications") {
        HandleLocalNotifications(rest);
    } else if (word == "ShowSystemAlert") {
        HandleSystemAlert(rest);
    } else if (text == "GetAdvertisingId") {
        // An id that can't be kept (a full disk) is none: the login goes without it.
        try {
            answers_.PostNotification("AdvertisingIdRecieved " + ReadOrCreateStableId(fs_, kAdvertisingIdFile));
        } catch (const std::exception& e) {
            Log("No advertising id: ", e.what());
        }
    } else if (text == "GetGooglePlayServicesStatus") {
        answers_.PostNotification("GooglePlayServicesStatus 0");   // no such services on this system
    } else if (word == "GetQuenvarToken" && text.size() > word.size() && text[word.size()] == '#') {
        // Only the presence of "#" is checked; what follows it is not read.
        answers_.PostGlobalCall("OnQuenvarTokenObtained", {options_.quenvar_token});
    } else if (word == "DebugMode" || word == "OnWindowFocusChangedAndroid5" || word == "ShowOneButtonActivity") {
        // Nothing to do on this system; the debug line above is all.
    } else {
        Log("Unknown native command ", word);
    }
}

void NativePart::HandleVornConnection(const std::string& rest) {
    std::string sub = rest.substr(0, rest.find(' '));
    std::string args = sub.size() < rest.size() ? rest.substr(sub.size() + 1) : "";
    if (sub == "Connect") {
        auto parts = Split(args, ' ');
        std::int64_t port = 0;
        // Exactly a host and a port: a doubled blank makes a third, empty part, and the command is
        // refused. "host 70000" fails on the range.
        if (parts.size() == 2 && !parts[0].empty() && ParseInt(parts[1], port) && port > 0 && port < 65536) {
            connection_->Connect(parts[0], static_cast<int>(port));
            return;
        }
    } else if (sub == "SendMessage") {
        SendCommand send;
        if (ParseSendMessage(args, send)) {
            connection_->SendMessage(send.plugin, send.json);
            return;
        }
    } else if (sub == "Disconnect" && rest == sub) {
        // Reached only when nothing follows the word; even one trailing blank makes the command
        // invalid.
        connection_->Disconnect();
        return;
    } else if (sub == "Reconnect" && rest == sub) {
        connection_->Reconnect();
        return;
    }
    // Only the first two words: the rest may hold the login.
    Log("Invalid native command VornConnection ", sub);
}

void NativePart::HandleLocalNotifications(const std::string& rest) {
    auto fields = SplitCommandFields(rest);
    if (!fields) {
        Log("Invalid native command LocalNotifications: a broken escape");
        return;
    }
    const std::vector<std::string>& parts = *fields;
    const std::string& sub = parts[0];
    // Four fields at least: the subcommand, the group, the text and one delay.
    if (sub == "Schedule" && parts.size() >= 4) {
        std::vector<std::int64_t> delays;
        for (std::size_t i = 3; i < parts.size(); ++i) {
            std::int64_t delay = 0;
            if (!ParseDelay(parts[i], delay)) break;
            delays.push_back(delay);
        }
        // A bad delay stops the loop early and leaves the counts unequal, so nothing is scheduled
        // from a partly valid command. With delays "60|x|90" one was read out of three.
        if (delays.size() == parts.size() - 3) {
            notifications_.Schedule(parts[1], parts[2], delays);
            return;
        }
    } else if (sub == "SchedulePeriodic" && parts.size() == 5 && parts[3] == "week") {
        std::int64_t delay = 0;
        if (ParseDelay(parts[4], delay)) {
            notifications_.SchedulePeriodic(parts[1], parts[2], parts[3], delay);
            return;
        }
    } else if (sub == "RemoveAll" && parts.size() == 2) {
        notifications_.RemoveAll(parts[1]);
        return;
    }
    Log("Invalid native command LocalNotifications ", sub);
}

void NativePart::HandleSystemAlert(const std::string& rest) {
    auto parts = Split(rest, '|');
    if (parts[0].empty()) {
        Log("Invalid native command ShowSystemAlert");
        return;
    }
    // Fields are the tag, the text, then the labels; a missing text becomes empty. "a|Hi| OK | "
    // shows one button, "OK".
    SystemAlert alert{parts[0], parts.size() > 1 ? parts[1] : "", {}};
    for (std::size_t i = 2; i < parts.size(); ++i)
        if (auto label = Trim(parts[i]); !label.empty()) alert.buttons.push_back(label);
    alerts_.push_back(std::move(alert));
}

void NativePart::PressSystemAlertButton(const std::string& tag, int index) {
    for (auto it = alerts_.begin(); it != alerts_.end(); ++it) {
        if (it->tag != tag) continue;
        // Only the first alert with this tag goes, the oldest one. Another press needs another
        // alert with the same tag, or it fails below.
        alerts_.erase(it);
        answers_.PostNotification("SystemAlertButtonClicked " + tag + " " + std::to_string(index));
        return;
    }
    Fail("No system alert '%s' is shown", tag.c_str());
}

void NativePart::RegisterNotificationHandler(const std::string& pattern, NotificationHandler handler) {
    for (auto& registration : handlers_)
        if (registration.pattern == pattern) {
            // Replaced in place, so the pattern keeps its position in the dispatch order.
            registration.handler = std::move(handler);
            return;
        }
    handlers_.push_back({pattern, std::move(handler)});
}

void NativePart::UnregisterNotificationHandler(const std::string& pattern) {
    std::erase_if(handlers_, [&](const Registration& r) { return r.pattern == pattern; });
}

bool NativePart::PatternMatches(const std::string& pattern, const std::string& text) {
    // Only the star is cut and the blank stays in the prefix: "Url *" matches "Url x" and "Url ",
    // but not "Url" or "Urls x".
    if (pattern.size() >= 2 && pattern.ends_with(" *"))
        return StartsWith(text, std::string_view(pattern).substr(0, pattern.size() - 1));
    return pattern == text;
}

void NativePart::PostNotification(const std::string& text) { answers_.PostNotification(text); }

void NativePart::DispatchNotification(const std::string& text) {
    // A handler may register or replace handlers: walk a copy.
    auto handlers = handlers_;
    bool matched = false;
    // Because of the copy, a handler registered during this loop first runs for the next
    // notification, and one unregistered during it still runs for this one.
    for (const auto& registration : handlers) {
        if (!PatternMatches(registration.pattern, text)) continue;
        // Set before the call, so a handler that throws still counts as found.
        matched = true;
        try {
            registration.handler(text);
        } catch (const std::exception& e) {
            Log("Error in notification handler '", registration.pattern, "': ", e.what());
        }
    }
    if (!matched) LogDebug("No handler for notification ", text);
}

void NativePart::SetGameConnection(std::unique_ptr<GameConnection> connection) {
    connection_ = connection ? std::move(connection) : std::make_unique<StandInGameConnection>(answers_);
}

void NativePart::Poll() { connection_->Poll(); }

}  // namespace vellory::platform::native
