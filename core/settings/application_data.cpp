// core/settings/application_data.cpp: the application data store (core/settings/application_data.h).
#include "core/settings/application_data.h"

#include <limits>

#include "core/settings/constants.h"

namespace vellory {
namespace {
// Keeps keyed values in a Lua table and the achievements group count apart from it, in a Lua
// global that is read afresh on each call.
constexpr const char* kAchievementsGroupsCount = "ACHIEVEMENTS_GROUPS_COUNT";
}  // namespace

ApplicationData::ApplicationData(script::Engine& engine) : engine_(engine), store_(engine.NewTable()) {
    // Overwrites a value the global already had, so a count set before construction is lost.
    engine_.SetGlobal(kAchievementsGroupsCount, DEFAULT_ACHIEVEMENTS_GROUPS_COUNT);
}

script::Value ApplicationData::Get(std::string_view key) const { return engine_.GetField(store_, std::string(key)); }

void ApplicationData::Set(std::string_view key, const script::Value& value) {
    engine_.SetField(store_, std::string(key), value);
}

int ApplicationData::AchievementsGroupsCount() const {
    script::Value count = engine_.GetGlobal(kAchievementsGroupsCount);
    if (!count.IsNumber()) return DEFAULT_ACHIEVEMENTS_GROUPS_COUNT;
    const double n = count.AsNumber();
    // Written as a negated range test so that NaN, which fails both comparisons, also gives the
    // default; casting it or an out-of-range double to int is undefined.
    if (!(n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max()))
        return DEFAULT_ACHIEVEMENTS_GROUPS_COUNT;
    // The cast drops the fraction: 7.9 reads as 7.
    return static_cast<int>(n);
}

void ApplicationData::SetAchievementsGroupsCount(int count) { engine_.SetGlobal(kAchievementsGroupsCount, count); }

}  // namespace vellory
