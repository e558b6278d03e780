// core/settings/platform_helpers.h: the device class and the art-set folders of the shipped data.
#pragma once

#include <string>
#include <vector>

namespace vellory {
namespace platform { class Host; }

inline constexpr double LARGEST_PHONE_SCREEN_DIAGONAL = 5.4;

// Desktop systems are known only by "Windows" or "Mac OS X" inside the system's name.
bool IsDesktopSystem(const std::string& os_type);

// GetPlatform: "phone" or "pad". Desktop systems decide by the window's height every call; mobile
// systems by the screen's diagonal in inches, kept for the rest of the run.
class DevicePlatform {
public:
    explicit DevicePlatform(platform::Host& host) : host_(host) {}
    std::string GetPlatform();

private:
    platform::Host& host_;
    std::string kept_;
};

// The two resolution folders of the device: "resolutions/<class>-<format>-<set>" and
// "resolutions/<class>-generic-<set>", the art set chosen by the window's longer side.
std::vector<std::string> ResolutionFolders(int client_width, int client_height, const std::string& device_class,
                                           const std::string& texture_format);

}  // namespace vellory
