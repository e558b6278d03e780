// ui/player_dialogs/achievement_data.h: one user's achievements as the "user.achievements" reply
// gives them, read whole into local records before anything is shown, the progress fractions the
// bars and page reveals use, and the choice of the group shown beside the player's name
// ("achievement.select"). Other half: ui/player_dialogs/achievement_data.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/node.h"
#include "ui/player_dialogs/player_services.h"
#include "ui/ui_windows.h"

namespace vellory::ui {

struct AchievementRecord {
    std::int64_t id = 0, type = 0;
    double current = 0, total = 0;
    bool complete() const { return current == total; }
};

struct AchievementGroup {
    std::int64_t id = 0;
    double prize = 0;   // diamonds for group 5, hundredths of a coin for the others
    bool selected = false;
    std::vector<AchievementRecord> achievements;
    int total_achievements = 0, completed_achievements = 0;
};

struct AchievementsReply {
    std::int64_t user_id = 0;
    std::vector<AchievementGroup> groups;   // accepted groups, in reply order
    int completed = 0, total = 0;           // over every accepted group
};

// Reads the reply. Groups whose id lies outside 1 .. groups_count are skipped whole. Throws
// Error naming the field for a reply without `userId` or `groups`, a group without `id` or
// `achievements`, an achievement without `id`, or a field of the wrong type.
AchievementsReply ParseUserAchievements(const platform::Node& event, int groups_count);

// done ÷ total for a bar or a reveal; 0 when there is nothing to do (0 ÷ 0), never NaN.
double ProgressFraction(double done, double total);

// The achievements of the user whose window asked for them.
class AchievementsData {
public:
    explicit AchievementsData(PlayerServices services);

    // Awaits the reply for `user_id` and asks the server for it.
    void LoadAchievements(std::int64_t user_id);
    // The reply, when it is the awaited one; read whole in a guarded step: a malformed reply is
    // logged and leaves the data it would have replaced unset. True when accepted.
    bool OnUserAchievementsLoaded(const platform::Node& event);
    // Marks `index` as the shown group when its page shows no mark, else unmarks every group.
    void AchievementsWindowCheck(int index);
    void StopWaiting() { waiting_user_achievements_id_.reset(); }
    // The one "user.details" reply awaited for the card's header, by either tab; none clears it.
    void AwaitUserDetails(std::optional<std::int64_t> user_id) { waiting_user_details_id_ = user_id; }
    // Runs after each accepted reply (the achievements window fills its pages).
    void SetOnLoaded(std::function<void()> on_loaded) { on_loaded_ = std::move(on_loaded); }
    void ClearData() { data_.reset(); }

    const std::optional<AchievementsReply>& achievements_data() const { return data_; }
    std::optional<std::int64_t> waiting_user_achievements_id() const { return waiting_user_achievements_id_; }
    std::optional<std::int64_t> waiting_user_details_id() const { return waiting_user_details_id_; }

private:
    PlayerServices s_;
    std::optional<std::int64_t> waiting_user_achievements_id_, waiting_user_details_id_;
    std::optional<AchievementsReply> data_;
    std::function<void()> on_loaded_;
};

// The one AchievementsData of the screen of `windows`.
AchievementsData& ScreenAchievementsData(UiWindows& windows);

// OnUserAchievementsLoaded and AchievementsWindowCheck.
void DeclareAchievementDataOperations(UiWindows& windows, NativeScript::Operations& ops);

}  // namespace vellory::ui
