// platform/native/local_notifications.cpp: the schedule and its file.
#include "platform/native/local_notifications.h"

#include <nlohmann/json.hpp>

#include "platform/log.h"
#include "platform/vfs.h"

namespace vellory::platform::native {

// Escapes and splits "|"-separated command fields, and keeps a notification schedule in memory
// with a JSON file as its mirror. The constructor loads the file; after that every change edits
// entries_ and rewrites the whole file through Save. Nothing here drops an entry once its due time
// has passed: it stays until RemoveAll takes its group.
std::string EscapeCommandField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '|') out += '\\';
        out += c;
    }
    return out;
}

std::optional<std::vector<std::string>> SplitCommandFields(std::string_view command) {
    // One empty field from the start, so an empty command gives one empty field and callers may
    // read the first field unchecked.
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == '|') {
            fields.emplace_back();
        } else if (c == '\\') {
            // The end test comes first, so command[i + 1] is read only when it exists. "a\|b|c"
            // gives "a|b" and "c".
            if (i + 1 == command.size() || (command[i + 1] != '\\' && command[i + 1] != '|')) return std::nullopt;
            fields.back() += command[++i];
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

LocalNotifications::LocalNotifications(FileSystem& fs, WallClock wall_clock)
    : fs_(fs), wall_clock_(std::move(wall_clock)) {
    Load();
}

void LocalNotifications::Schedule(const std::string& group, const std::string& text,
                                  const std::vector<std::int64_t>& delays) {
    // Read once, so the entries of one call keep their exact distances: at 1000, delays 60 and
    // 3600 fall due at 1060 and 4600.
    std::int64_t now = wall_clock_();
    for (auto delay : delays) entries_.push_back({group, text, now + delay, ""});
    Save();
}

void LocalNotifications::SchedulePeriodic(const std::string& group, const std::string& text,
                                          const std::string& repeat, std::int64_t delay) {
    entries_.push_back({group, text, wall_clock_() + delay, repeat});
    Save();
}

void LocalNotifications::RemoveAll(const std::string& group) {
    std::erase_if(entries_, [&](const LocalNotification& n) { return n.group == group; });
    Save();
}

void LocalNotifications::Load() {
    auto stored = fs_.TryReadFile(kFile);
    if (!stored) return;
    // Build aside and swap in, so a broken file leaves nothing half-read.
    std::vector<LocalNotification> loaded;
    try {
        auto json = nlohmann::json::parse(*stored);
        // A missing or mistyped group, text or due throws, and one such entry rejects the whole
        // file. Only "repeat" may be absent, as Save leaves it out for one-time entries.
        for (const auto& item : json.at("notifications"))
            loaded.push_back({item.at("group").get<std::string>(), item.at("text").get<std::string>(),
                              item.at("due").get<std::int64_t>(), item.value("repeat", std::string())});
    } catch (const std::exception& e) {
        Log("Can't read local notifications from '", kFile, "': ", e.what());
        return;
    }
    entries_ = std::move(loaded);
}

void LocalNotifications::Save() {
    auto list = nlohmann::json::array();
    for (const auto& n : entries_) {
        nlohmann::json item = {{"group", n.group}, {"text", n.text}, {"due", n.due}};
        if (!n.repeat.empty()) item["repeat"] = n.repeat;
        list.push_back(std::move(item));
    }
    // dump throws on text that is not valid UTF-8, so it belongs inside the try with the write.
    try {
        fs_.WriteFileSafely(kFile, nlohmann::json{{"notifications", list}}.dump(2) + "\n");
    } catch (const std::exception& e) {
        Log("Can't save local notifications to '", kFile, "': ", e.what());
    }
}

}  // namespace vellory::platform::native
