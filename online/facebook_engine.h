// online/facebook_engine.h: the Facebook engine over the platform's Facebook session: login with
// the saved token, user, friends and invitable friends, the invitation dialog and feed shares.
// Other half: online/facebook_engine.cpp.
#pragma once

#include <memory>
#include <string>

#include "online/network_environment.h"
#include "platform/social/facebook_session.h"
#include "online/social_engine.h"

namespace vellory::online {

inline constexpr const char* FACEBOOK_LOGIN_ID_ATTRIBUTE = "FacebookLoginId";
inline constexpr const char* FACEBOOK_LOGIN_TOKEN_ATTRIBUTE = "FacebookLoginToken";
inline constexpr const char* FACEBOOK_TOKEN_VERSION = "FacebookTokenVersion";
inline constexpr int CURRENT_TOKEN_VERSION = 21;
// The most invited ids one invitation reports.
inline constexpr std::size_t MAX_INVITE_FRIENDS = 200;

// Deployment settings of the Facebook engine.
struct FacebookSettings {
    std::string app_id = "100000000000001";
    std::string app_page = "https://apps.facebook.invalid/vellory/";
    std::string picture_base = "https://static.vellory.invalid";
    double login_timeout = 120;   // seconds of the main timer a session login may take
};

struct FacebookEnvironment : NetworkEnvironment {
    FacebookSettings settings;
    // The session opened at start, handed over once (then none); a login creates one without it.
    std::function<platform::FacebookSessionPtr()> take_start_session;
};
FacebookEnvironment FacebookEnvironmentOf(const NetworkEnvironment& network);

std::shared_ptr<SocialEngine> CreateSocialFacebookEngine(FacebookEnvironment environment);

// The invited ids of an "apprequests" result: "to[0]", "to[1]", ... up to the first absent one,
// numeric ids only, at most MAX_INVITE_FRIENDS.
std::vector<std::string> InvitedIds(const std::string& result);

}  // namespace vellory::online
