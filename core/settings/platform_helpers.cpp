// core/settings/platform_helpers.cpp
#include "core/settings/platform_helpers.h"

#include <algorithm>
#include <cmath>

#include "platform/host.h"
#include "platform/log.h"

namespace vellory {

// Sorts the device into "pad" or "phone" and turns that class, the window size and a texture
// format into art folder names. GetPlatform decides by window height on desktops and by screen
// diagonal elsewhere, keeping only the measured result; ResolutionFolders then picks an art set of
// that class.
bool IsDesktopSystem(const std::string& os_type) {
    return os_type.find("Windows") != std::string::npos || os_type.find("Mac OS X") != std::string::npos;
}

std::string DevicePlatform::GetPlatform() {
    if (!kept_.empty()) return kept_;
    std::string os = host_.properties().Get("Operating System").value_or("");
    auto& window = host_.window();
    // Not kept, so a resized window is judged afresh: height 640 is a phone, 641 a pad.
    if (IsDesktopSystem(os)) return window.ClientHeight() > 640 ? "pad" : "phone";
    if (os == "TabletOS") return "pad";
    // The diagonal of the screen that holds the window, whatever the window's own size. A screen
    // that reports no density gives no measure: taken as a phone (the smaller art), not kept.
    if (!(window.DpiX() > 0) || !(window.DpiY() > 0)) {
        Log("GetPlatform: the screen reports no dots per inch; taken as a phone");
        return "phone";
    }
    double w = window.ScreenWidth() / window.DpiX();
    double h = window.ScreenHeight() / window.DpiY();
    kept_ = std::sqrt(w * w + h * h) > LARGEST_PHONE_SCREEN_DIAGONAL ? "pad" : "phone";
    return kept_;
}

std::vector<std::string> ResolutionFolders(int client_width, int client_height, const std::string& device_class,
                                           const std::string& texture_format) {
    struct ArtSet { int width; const char* device_class; const char* folder; };
    static constexpr ArtSet kArtSets[] = {
        {480, "phone", "480x320"}, {960, "phone", "960x640"}, {1024, "pad", "1024x768"}};
    // The longer side is used, so turning the device does not change the art.
    const int side = std::max(client_width, client_height);
    const ArtSet* chosen = &kArtSets[std::size(kArtSets) - 1];
    const ArtSet* last_of_class = nullptr;
    const ArtSet* first_wide_enough = nullptr;
    for (const auto& set : kArtSets) {
        if (device_class != set.device_class) continue;
        last_of_class = &set;
        // Relies on widths rising within a class: a phone side of 800 takes 960x640, and 1136
        // exceeds both sets and falls back to the last, also 960x640.
        if (!first_wide_enough && set.width >= side) first_wide_enough = &set;
    }
    if (last_of_class) chosen = last_of_class;
    if (first_wide_enough) chosen = first_wide_enough;
    return {"resolutions/" + device_class + "-" + texture_format + "-" + chosen->folder,
            "resolutions/" + device_class + "-generic-" + chosen->folder};
}

}  // namespace vellory
