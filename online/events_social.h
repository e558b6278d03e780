// online/events_social.h: the parsers of the achievement, leaderboard, friend, gift, grant and
// share events ("achievement.complete", "info.achievements", "top.notification", "top.daily",
// "top.users", "friends.update", "gifts.sent", "gifts.update", "grant.update", "grant.mega",
// "grant.simple", "share.post"). Other half: online/events_social.cpp.
//
// Notices (achievements, achievement groups, leaderboard places) go to the `level` script when
// it has the operation, then to the `lobby` whatever `level` did; one that neither took is
// parked in its application-data list for the next screen that shows it. A malformed event
// raises vellory::Error and changes nothing.
#pragma once

#include "online/online.h"

namespace vellory::online {

// Enters the parsers above in online.parsers. online.session must be set and outlive them; the
// share post id goes to online.social when set.
void RegisterSocialEvents(Online& online);

}  // namespace vellory::online
