// platform/native/local_notifications.h: notifications scheduled for later, kept in a file so
// that they outlive the process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellory::platform {
class FileSystem;
}

namespace vellory::platform::native {

struct LocalNotification {
    std::string group;
    std::string text;
    std::int64_t due = 0;     // wall-clock seconds since the epoch
    std::string repeat;       // "" once, "week" weekly
};

// The commands' fields are "|"-separated, and their texts come from translations: a text goes in
// through EscapeCommandField (a backslash before each "|" and each backslash), so that no text
// can add or shift a field, and SplitCommandFields gives back the fields as they were. A
// backslash that ends the text or stands before anything else makes the split fail (nullopt).
std::string EscapeCommandField(std::string_view text);
std::optional<std::vector<std::string>> SplitCommandFields(std::string_view command);

// Seconds since the epoch; tests pass a fixed one.
using WallClock = std::function<std::int64_t()>;

// Kept in "/system/appdata/local_notifications.json". A file that cannot be read is logged and
// the schedule starts empty; a failed save is logged and the schedule stays in memory.
class LocalNotifications {
public:
    static constexpr const char* kFile = "/system/appdata/local_notifications.json";

    LocalNotifications(FileSystem& fs, WallClock wall_clock);

    // One notification per delay (seconds from now), all of group `group`.
    void Schedule(const std::string& group, const std::string& text, const std::vector<std::int64_t>& delays);
    void SchedulePeriodic(const std::string& group, const std::string& text, const std::string& repeat,
                          std::int64_t delay);
    void RemoveAll(const std::string& group);

    const std::vector<LocalNotification>& All() const { return entries_; }

private:
    void Load();
    void Save();

    FileSystem& fs_;
    WallClock wall_clock_;
    std::vector<LocalNotification> entries_;
};

}  // namespace vellory::platform::native
