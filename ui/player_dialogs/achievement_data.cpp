// ui/player_dialogs/achievement_data.cpp: one user's achievements
// (ui/player_dialogs/achievement_data.h).
#include "ui/player_dialogs/achievement_data.h"

#include <cmath>

#include "online/event_reader.h"
#include "platform/error.h"
#include "platform/log.h"

namespace vellory::ui {

using script::Value;
using script::Values;

// Turns a "user.achievements" event into local records and keeps the latest accepted reply for the
// achievement windows. LoadAchievements notes whose reply is awaited and sends the request;
// OnUserAchievementsLoaded lets through a matching reply, has it parsed, stores it and then runs
// the loaded callback. AchievementsWindowCheck works apart from that path, on the page marks and
// the server alone. Script operations reach one shared AchievementsData through
// ScreenAchievementsData.
AchievementsReply ParseUserAchievements(const platform::Node& event, int groups_count) {
    const online::EventReader r = online::EventReader::ForEvent(event);
    AchievementsReply reply;
    reply.user_id = r.Integer("userId");
    for (const online::EventReader& g : r.Objects("groups")) {
        const std::int64_t id = g.Integer("id");
        if (id < 1 || id > groups_count) {
            platform::Log("user.achievements: group ", id, " lies outside the ", groups_count, " groups; left out");
            continue;
        }
        AchievementGroup group;
        group.id = id;
        group.prize = g.NumberOr("prize", 0);
        group.selected = g.Flag("selected");
        for (const online::EventReader& a : g.Objects("achievements")) {
            AchievementRecord record;
            record.id = a.Integer("id");
            record.type = a.IntegerOr("type", 0);
            record.current = a.NumberOr("current", 0);
            record.total = a.NumberOr("total", 0);
            if (record.complete()) ++group.completed_achievements;
            group.achievements.push_back(record);
        }
        group.total_achievements = static_cast<int>(group.achievements.size());
        // Added after the range check, so a skipped group counts in neither sum: with 5 groups, a
        // reply holding groups 2 and 7 totals group 2 alone.
        reply.completed += group.completed_achievements;
        reply.total += group.total_achievements;
        reply.groups.push_back(std::move(group));
    }
    return reply;
}

// Not clamped: 3 of 4 gives 0.75, and 5 of 4 gives 1.25. An infinite or NaN argument gives 0.
double ProgressFraction(double done, double total) {
    if (total == 0 || !std::isfinite(done) || !std::isfinite(total)) return 0;
    return done / total;
}

AchievementsData::AchievementsData(PlayerServices services) : s_(std::move(services)) {}

// Both ids are set before sending, so a reply handled during the send would already match.
void AchievementsData::LoadAchievements(std::int64_t user_id) {
    waiting_user_achievements_id_ = user_id;
    waiting_user_details_id_ = user_id;
    s_.send(Message("user.achievements", {{"userId", Value(user_id)}}));
}

bool AchievementsData::OnUserAchievementsLoaded(const platform::Node& event) {
    if (!waiting_user_achievements_id_) return false;
    const online::EventReader r = online::EventReader::ForEvent(event);
    const std::optional<double> user = r.OptionalNumber("userId");
    if (!user || *user != static_cast<double>(*waiting_user_achievements_id_)) return false;
    // Cleared before parsing, so a duplicate reply is refused, and after a malformed one
    // LoadAchievements must be called again. The callback below may also start a new load without
    // its id being wiped.
    waiting_user_achievements_id_.reset();
    data_.reset();
    try {
        data_ = ParseUserAchievements(event, s_.groups_count());
    } catch (const std::exception& e) {
        platform::Log("user.achievements: ", e.what());
        return false;
    }
    if (on_loaded_) on_loaded_();
    return true;
}

void AchievementsData::AchievementsWindowCheck(int index) {
    // The mark on screen is the state: it is read before the loop changes it. With group 2
    // unmarked, the first call sends checked = true and leaves 2 as the one mark; a second call
    // sends false and unmarks all.
    const bool checked = !s_.is_active("achievements_window_pages_show_checked_" + std::to_string(index));
    s_.send(Message("achievement.select", {{"id", Value(index)}, {"checked", Value(checked)}}));
    for (int i = 1; i <= s_.groups_count(); ++i)
        s_.set_active("achievements_window_pages_show_checked_" + std::to_string(i), checked && i == index);
}

AchievementsData& ScreenAchievementsData(UiWindows& windows) {
    struct State {
        std::unique_ptr<AchievementsData> data;
    };
    State& state = windows.DialogState<State>("achievement_data");
    if (!state.data) state.data = std::make_unique<AchievementsData>(ScreenPlayerServices(windows));
    return *state.data;
}

void DeclareAchievementDataOperations(UiWindows& windows, NativeScript::Operations& ops) {
    // Looked up at each call, so declaring the operations creates nothing; `windows` must outlive
    // them.
    auto data = [&windows]() -> AchievementsData& { return ScreenAchievementsData(windows); };
    ops.Add("OnUserAchievementsLoaded", [data](const Values& a) {
        if (a.empty() || a[0].kind() != Value::Kind::Node || !a[0].AsNode())
            Fail("OnUserAchievementsLoaded: an event expected");
        data().OnUserAchievementsLoaded(*a[0].AsNode());
        return Value();
    });
    ops.Add("AchievementsWindowCheck", [data](const Values& a) {
        const double index = NumberArg(a, 0, "AchievementsWindowCheck");
        // NaN fails the first test because it never equals itself, and infinity fails the last, so
        // the cast to int below is always in range.
        if (index != std::floor(index) || index < 0 || index > 1e6) Fail("AchievementsWindowCheck: a group number expected");
        data().AchievementsWindowCheck(static_cast<int>(index));
        return Value();
    });
}

}  // namespace vellory::ui
