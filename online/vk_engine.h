// online/vk_engine.h: the VK engine: login in the embedded web view (implicit grant with a
// `state` of its own), the game's login token from the native part, requests to the VK web API
// with bounded relogins, shares on the wall and invitations. Other half: online/vk_engine.cpp.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "online/network_environment.h"
#include "online/social_engine.h"
#include "platform/http/http.h"
#include "platform/webview/web_view.h"
#include "script/value.h"

namespace vellory::online {

struct Online;

inline constexpr const char* QUENVAR_TOKEN_ATTRIBUTE = "QuenvarLoginToken";
inline constexpr const char* VK_LOGIN_ID_ATTRIBUTE = "VkLoginId";
inline constexpr const char* VK_LOGIN_TOKEN_ATTRIBUTE = "VkLoginToken";

// Deployment settings of the VK engine.
struct VkSettings {
    std::string oauth_host = "oauth.vk.invalid";
    std::string site_host = "vk.invalid";
    std::string mobile_host = "m.vk.invalid";
    std::string api_base = "https://api.vk.invalid";   // the API host over https
    std::string client_id = "1000001";
    std::string community_id = "1000002";
    std::string share_app_live = "1000003", share_app_qa = "1000004", share_app_dev = "1000005";
    std::string development_photo = "https://vk.invalid/images/camera_a.gif";
    double token_timeout = 30;   // seconds of the main timer the native part has to answer
    int max_relogins = 2;        // per request
};

struct VkEnvironment : NetworkEnvironment {
    VkSettings settings;
};

VkEnvironment VkEnvironmentOf(const NetworkEnvironment& network);

std::shared_ptr<SocialEngine> CreateSocialVKEngine(VkEnvironment environment);

// FindAttribute: the first attribute of the first node named `name` that has one, depth first.
std::optional<std::string> FindAttribute(const platform::Node& node, const std::string& name);

}  // namespace vellory::online
