// core/screen/camera_fit.h: fitting a screen's orthographic camera to the window, the synchronous
// resource loads and the release of unused resources, and whether this system downloads packs.
// Lua side: core/lua_bindings.cpp.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/platform_helpers.h"
#include "platform/resources.h"
#include "script/function_ref.h"

namespace vellory {
namespace platform {
class Camera;
class SystemProperties;
}  // namespace platform
namespace script { class Engine; }
struct Game;
class ApplicationData;

// --- camera fit ---

// A zone of a screen's art in world units: size, centre (world y grows upwards) and aspect ratio.
struct CameraZone {
    double width = 0;
    double height = 0;
    double center_x = 0;
    double center_y = 0;
    double ar = 1;
};

// The zone of a layout rectangle (left, top, width, height; y grows downwards).
CameraZone ZoneFromLayout(double left, double top, double width, double height);

// The height in pixels of the bar that the screen script `script_id` ("bottom_ui", "top_ui")
// draws at a window of `width` by `height`: its OnSizeChanged(width, height), then its
// GetHeight(). 0 when the current screen has no such script.
using BarHeightHook = std::function<double(const std::string& script_id, int width, int height)>;

struct CameraFitOptions {
    // The camera keeps the description's bounds at this window size; when only the height
    // matches, the view is moved sideways pixel for pixel. Absent matches no size.
    std::optional<int> reference_width;
    std::optional<int> reference_height;
    // The minimum zone always touches two opposite sides of the frame between the bars.
    bool min_zone_touch_inside = false;
    // Keep the camera's height; only the width follows the window.
    bool constant_height = false;
};

// Sets the bounds of an orthographic camera for a window of `window_width` by `window_height`
// pixels so that `min_zone` is always seen, centred in the frame between the bars, and the view
// grows no further than `max_zone` (when given). Bounds are whole world units. Writes only the
// bounds that change; an unchanged window writes nothing. Bars are asked for only when the fit
// needs them. Logs "shrink!!!!!!!!!!!!!!!!!!!!!!!!!" when the window is too small for the
// minimum zone at one unit per pixel.
void FitGameCamera(platform::Camera& camera, int window_width, int window_height, const CameraZone& min_zone,
                   const std::optional<CameraZone>& max_zone, const CameraFitOptions& options,
                   const BarHeightHook& bar_height);

// UpdateGameCameraSize with its documented argument order, for the Lua binding. A missing
// maximum zone (any of its numbers absent) means none.
class CameraFit {
public:
    explicit CameraFit(BarHeightHook bar_height = {}) : bar_height_(std::move(bar_height)) {}
    void SetBarHeightHook(BarHeightHook bar_height) { bar_height_ = std::move(bar_height); }

    void UpdateGameCameraSize(int window_width, int window_height, double min_camera_width,
                              double min_camera_height, double min_camera_center_x, double min_camera_center_y,
                              double min_ar, std::optional<double> max_camera_width,
                              std::optional<double> max_camera_height, std::optional<double> max_camera_center_x,
                              std::optional<double> max_camera_center_y, std::optional<double> max_ar,
                              platform::Camera& camera, std::optional<int> reference_width,
                              std::optional<int> reference_height, bool min_zone_touch_inside,
                              bool constant_height) const;

private:
    BarHeightHook bar_height_;
};

// --- resources ---

// The companion resource list of a material library, loaded before it: every "/materials"
// removed and ".xmtl" replaced by ".xreslist" (".png.tga" for the lobby pack's slot icons,
// paths containing "lobby/slot").
std::string MaterialCompanionPath(const std::string& material_path);

// Synchronous loads and the release of unused resources. The manager (and the engine) must
// outlive this object. `game` gives the game object, null before it exists.
class ResourceHelpers {
public:
    ResourceHelpers(platform::ResourceManager& manager, script::Engine& engine, std::function<Game*()> game);

    // LoadResource: one file as one group, loaded before returning; a material library (".xmtl"
    // in the path) comes with its companion list first. Releases what a pending request asks for
    // first. Failed resources are logged; the binding then reads Failed. The caller holds the
    // binding; the resources stay loaded while it does.
    platform::ResourceBindingPtr LoadResource(const std::string& resource_path);
    // LoadResources: the files as one group, in list order, loaded before returning.
    platform::ResourceBindingPtr LoadResources(const std::vector<std::string>& resources_paths);

    // UnloadUnusedResources: asks for a release at the next update (several asks, one release);
    // before the game object exists, releases at once.
    void UnloadUnusedResources();
    // PerformUnloadUnusedResources: carries out a requested release; nothing when the game object
    // exists and none was asked for.
    void PerformUnloadUnusedResources();
    // The release itself, asked for or not: a full Lua collection (so bindings that only dead
    // Lua values held let go), then the manager flushes what no binding holds. Returns how many
    // resources were freed.
    std::size_t ReleaseUnused();

private:
    platform::ResourceBindingPtr LoadGroup(std::string name, std::vector<std::string> files);

    platform::ResourceManager& manager_;
    std::function<Game*()> game_;
    script::FunctionRef collect_;
};

// --- platform ---

// NeedsDownloadLobby, NeedsDownloadSlots: true unless OS_TYPE (application data) names a desktop
// system ("Windows" or "Mac OS X" inside it); the desktop builds carry their content.
bool NeedsDownloadLobby(const ApplicationData& app_data);
bool NeedsDownloadSlots(const ApplicationData& app_data);

// HasUnlimitedInternet: false only when "CellularOnlyInternet" is present with the number 1.
bool HasUnlimitedInternet(const platform::SystemProperties& properties);

}  // namespace vellory
