// core/screen/camera_fit.cpp
#include "core/screen/camera_fit.h"

#include <algorithm>
#include <cmath>

#include "core/settings/application_data.h"
#include "core/screen/game.h"
#include "core/helpers/utilities.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/system/system_properties.h"
#include "script/engine.h"

namespace vellory {
namespace {

using platform::CameraParam;

// Exact comparison is enough here: the same window and zones yield the same numbers, so a repeated
// fit does not write to the camera again.
void SetIfChanged(platform::Camera& camera, CameraParam param, double value) {
    if (camera.Param(param) != value) camera.SetParam(param, value);
}

// Only the left edge is rounded and the right one is derived from it, which keeps the width exact.
// Centre 100 and width 201 give -1 and 200.
void SetLeftRight(platform::Camera& camera, double center_x, double width) {
    const double left = std::floor(center_x - width / 2);
    SetIfChanged(camera, CameraParam::Left, left);
    SetIfChanged(camera, CameraParam::Right, left + width);
}

struct ViewSize {
    double width;
    double height;
};

// The zone touches two opposite sides of a view of aspect ratio `ratio`.
ViewSize FitZone(const CameraZone& zone, double ratio) {
    // The whole zone stays visible and the view grows along the other axis. A zone of 800 by 600
    // gives 1200 by 600 at ratio 2, and 800 by 800 at ratio 1.
    if (ratio > zone.ar) return {zone.height * ratio, zone.height};
    return {zone.width, zone.width / ratio};
}

}  // namespace

// Layout tops grow downwards and world y upwards, so the centre's y is negated: left 10, top 20,
// 100 by 40 give centre (60, -40) and ratio 2.5. The height must not be zero.
CameraZone ZoneFromLayout(double left, double top, double width, double height) {
    return {width, height, left + width / 2, -top - height / 2, width / height};
}

// Picks the first rule that applies, so their order matters: reference size, constant height, then
// the zones. The first two leave the top and bottom of the camera untouched.
void FitGameCamera(platform::Camera& camera, int window_width, int window_height, const CameraZone& min_zone,
                   const std::optional<CameraZone>& max_zone, const CameraFitOptions& options,
                   const BarHeightHook& bar_height) {
    const int w = window_width;
    const int h = window_height;
    // An absent reference size compares unequal to every window size, which switches its rule off.
    const bool same_width = options.reference_width == w;
    const bool same_height = options.reference_height == h;
    if (same_width && same_height) return;

    double center_x = min_zone.center_x;
    if (same_height) {
        SetLeftRight(camera, center_x, w);
        return;
    }
    if (options.constant_height) {
        // The width follows the window's shape at the present camera height: a camera 600 high in
        // a 1000 by 500 window becomes 1200 wide.
        const double camera_height = camera.Param(CameraParam::Top) - camera.Param(CameraParam::Bottom);
        SetLeftRight(camera, center_x, std::floor(camera_height * w / h));
        return;
    }

    // Bar heights are in window pixels, and without a hook the frame between the bars is the whole
    // window.
    const double bottom_bar = bar_height ? bar_height("bottom_ui", w, h) : 0;
    const double top_bar = bar_height ? bar_height("top_ui", w, h) : 0;
    // At least 1, so that bars filling the window cannot lead to a division by zero.
    const double frame_height = std::max(1.0, h - bottom_bar - top_bar);
    const double frame_ar = w / frame_height;
    const double window_ar = static_cast<double>(w) / h;

    // Stands only if no branch below replaces it. The window then holds the minimum zone already,
    // so these are the pixel sizes themselves.
    ViewSize view{std::max<double>(w, min_zone.width), std::max(frame_height, min_zone.height)};
    double center_y = min_zone.center_y;
    bool centre_in_frame = true;
    if (options.min_zone_touch_inside) {
        // With this option the minimum zone is fitted at any window size, so it also fills windows
        // larger than itself.
        view = FitZone(min_zone, frame_ar);
    } else if (w < min_zone.width || frame_height < min_zone.height) {
        // One side too small is enough to get here. A zone of 1000 by 600 in a frame of 800 by 600
        // gives a view of 1000 by 750.
        view = FitZone(min_zone, frame_ar);
        Log("shrink!!!!!!!!!!!!!!!!!!!!!!!!!");
    } else if (max_zone && w > max_zone->width && h > max_zone->height) {
        // Needs a window larger than the maximum zone both ways. The bars are ignored here: the
        // zone is fitted to and centred in the full window, and world units become larger than
        // pixels.
        view = FitZone(*max_zone, window_ar);
        center_x = max_zone->center_x;
        center_y = max_zone->center_y;
        centre_in_frame = false;
    }
    // Otherwise one world unit per pixel.

    // The camera covers the bars too, at the frame's scale.
    if (centre_in_frame) view.height *= h / frame_height;

    const double width = std::floor(view.width);
    const double height = std::floor(view.height);
    SetLeftRight(camera, center_x, width);
    // Puts the zone's centre in the middle of the frame, not of the window. With h = 1000, a top
    // bar of 200, no bottom bar and a camera height of 1000, the top edge lies 200 + 400 = 600
    // above the centre.
    const double top = centre_in_frame ? std::floor(center_y + height * (top_bar + frame_height / 2) / h)
                                       : std::floor(center_y + height / 2);
    SetIfChanged(camera, CameraParam::Top, top);
    SetIfChanged(camera, CameraParam::Bottom, top - height);
}

void CameraFit::UpdateGameCameraSize(int window_width, int window_height, double min_camera_width,
                                     double min_camera_height, double min_camera_center_x,
                                     double min_camera_center_y, double min_ar, std::optional<double> max_camera_width,
                                     std::optional<double> max_camera_height,
                                     std::optional<double> max_camera_center_x,
                                     std::optional<double> max_camera_center_y, std::optional<double> max_ar,
                                     platform::Camera& camera, std::optional<int> reference_width,
                                     std::optional<int> reference_height, bool min_zone_touch_inside,
                                     bool constant_height) const {
    const CameraZone min_zone{min_camera_width, min_camera_height, min_camera_center_x, min_camera_center_y, min_ar};
    std::optional<CameraZone> max_zone;
    // The maximum zone counts only when all five of its values are given; a partial set is treated
    // as none.
    if (max_camera_width && max_camera_height && max_camera_center_x && max_camera_center_y && max_ar)
        max_zone = CameraZone{*max_camera_width, *max_camera_height, *max_camera_center_x, *max_camera_center_y,
                              *max_ar};
    FitGameCamera(camera, window_width, window_height, min_zone, max_zone,
                  {reference_width, reference_height, min_zone_touch_inside, constant_height}, bar_height_);
}

// --- resources ---

std::string MaterialCompanionPath(const std::string& material_path) {
    std::string path = material_path;
    static constexpr std::string_view kMaterials = "/materials";
    // Each search starts from the beginning again, so every occurrence goes, even one formed by
    // joining the text around a removed one.
    for (std::size_t at; (at = path.find(kMaterials)) != std::string::npos;) path.erase(at, kMaterials.size());
    static constexpr std::string_view kExtension = ".xmtl";
    const std::size_t at = path.rfind(kExtension);
    // The last extension is replaced: "a/materials/b.xmtl" gives "a/b.xreslist". The slot test
    // reads the original path, and a path without the extension keeps its ending.
    if (at != std::string::npos)
        path.replace(at, kExtension.size(),
                     material_path.find("lobby/slot") != std::string::npos ? ".png.tga" : ".xreslist");
    return path;
}

// The collection script is loaded once and reused. The game is kept as a function because it is
// asked for at each use and may be null.
ResourceHelpers::ResourceHelpers(platform::ResourceManager& manager, script::Engine& engine,
                                 std::function<Game*()> game)
    : manager_(manager),
      game_(std::move(game)),
      collect_(engine.Load("collectgarbage('collect')", "=PerformUnloadUnusedResources")) {}

// A material is loaded in one group with its companion file, which is listed first.
platform::ResourceBindingPtr ResourceHelpers::LoadResource(const std::string& resource_path) {
    if (resource_path.find(".xmtl") != std::string::npos)
        return LoadGroup(resource_path, {MaterialCompanionPath(resource_path), resource_path});
    return LoadGroup(resource_path, {resource_path});
}

platform::ResourceBindingPtr ResourceHelpers::LoadResources(const std::vector<std::string>& resources_paths) {
    std::string name;
    for (const auto& path : resources_paths) name += (name.empty() ? "" : ",") + path;
    return LoadGroup(std::move(name), resources_paths);
}

platform::ResourceBindingPtr ResourceHelpers::LoadGroup(std::string name, std::vector<std::string> files) {
    // Any pending unload is carried out first, so unused resources go before new ones come in.
    PerformUnloadUnusedResources();
    auto binding = manager_.CreateBinding({platform::ResourceManager::CreateGroup(std::move(name), std::move(files))});
    // Failures are only logged, so the caller gets a binding even when some files did not load.
    binding->LoadNow({}, [](const platform::LoadResult& result) {
        for (const auto& failure : result.failures) Log(failure);
    });
    return binding;
}

// With a game this just raises a flag, so several requests end in one release at the next
// PerformUnloadUnusedResources, which each load calls. Without a game there is nowhere to keep the
// flag, and the release happens at once.
void ResourceHelpers::UnloadUnusedResources() {
    if (Game* game = game_ ? game_() : nullptr)
        game->needs_unload_unused_resources = true;
    else
        ReleaseUnused();
}

void ResourceHelpers::PerformUnloadUnusedResources() {
    Game* game = game_ ? game_() : nullptr;
    if (game) {
        if (!game->needs_unload_unused_resources) return;
        // Lowered before the release, so a request made while it runs stays pending.
        game->needs_unload_unused_resources = false;
    }
    ReleaseUnused();
}

// The script collection must come first: uncollected Lua objects can still hold resources, and the
// flush would count those as used.
std::size_t ResourceHelpers::ReleaseUnused() {
    collect_.engine()->Call(collect_);
    return manager_.FlushUnused();
}

// --- platform ---

namespace {
// A missing or non-text system type counts as not desktop, so both download checks below then
// answer true.
bool DesktopByAppData(const ApplicationData& app_data) {
    const script::Value os = app_data.Get(OS_TYPE);
    return os.IsText() && IsDesktopSystem(os.AsText());
}
}  // namespace

bool NeedsDownloadLobby(const ApplicationData& app_data) { return !DesktopByAppData(app_data); }
bool NeedsDownloadSlots(const ApplicationData& app_data) { return !DesktopByAppData(app_data); }

// Only a value that reads as the number 1 denies unlimited internet; a missing property or
// unreadable text counts as unlimited.
bool HasUnlimitedInternet(const platform::SystemProperties& properties) {
    const auto value = properties.Get("CellularOnlyInternet");
    if (!value) return true;
    const script::Value number = ParseNumber(*value);
    return !(number.IsNumber() && number.AsNumber() == 1);
}

}  // namespace vellory
