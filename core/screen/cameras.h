// core/screen/cameras.h: cameras with their viewports, timers declared by descriptions, and scissor
// rectangles: the records, their loaders and the scissor operations. Other half: core/screen/cameras.cpp.
// Switching cameras on and evaluating their tracks is the screen run time's.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/timers/timers.h"
#include "core/screen/tracks.h"
#include "platform/node.h"
#include "platform/scene.h"
#include "script/handle.h"
#include "script/value.h"

namespace vellory {

class ElementLoaders;
struct AnimationScreen;

// The text an ortho viewport's `Area` holds to be placed in the middle of the window by the run
// time instead of at a fixed area.
inline constexpr const char* kCenteredArea = "centered";

// `camera`: one per `Camera` element, owned by the screen's `cameras` (shared, never moved: Lua
// sees it through `exposed`). Its viewports show its node; they are on the render screen only
// while the camera is on.
struct Camera {
    std::string name;
    std::string type;              // "ortho" or "perspective"
    bool start_is_active = false;
    TimerPtr timer;                // drives its tracks
    std::shared_ptr<platform::Camera> node;
    std::map<std::string, Track> tracks;
    std::map<platform::CameraParam, double> params;   // last value written per parameter; empty at load
    std::vector<platform::ViewportPtr> viewports;        // document order
    std::vector<platform::ViewportPtr> center_viewports; // those with the "centered" area, no area yet

    // Run time.
    bool is_active = false;
    double start_time = 0;
    script::Vec size{{1, 1, 0, 0}, 2};
    bool initialized = false;
    std::map<std::string, script::Value> fields;   // fields scripts add of their own

    // Set by the loader when an engine is at hand; retires the Lua handle with the record.
    std::optional<script::Exposed<Camera>> exposed;
};
using CameraPtr = std::shared_ptr<Camera>;

// LoadCamera: a camera record from a `Camera` element, its node bound below `parent` (may be
// null). `context` gives the timers, variables and engine of the screen loading it. Throws Error
// "Timer '%s' not found", "unknown camera type '%s'", "Invalid camera '%s' viewport '%s' area
// format" (also for "centered" on a perspective camera), "camera '%s' has no viewports", for a
// missing required attribute "Attribute '%s' not found in camera '%s'" (Type) or
// "Attribute '%s' not found in viewport '%s' of camera '%s'" (RenderPath, ZOrder, Area),
// "Camera '%s' viewport '%s': %s '%s' is not a number" (ZOrder, MinDepth, MaxDepth), and the
// errors of its tracks.
CameraPtr LoadCamera(const platform::Node& node, const platform::SceneNodePtr& parent, TrackLoadContext& context);

// LoadTimer: a new timer from a `Timer` element, a child of the screen timer `Parent` ("screen"
// by default), updating itself, started unless `Started` is "false". Storing it is the caller's.
// Throws Error "Attribute 'Name' not found in 'Timer'" and "Timer '%s' not found" (the parent).
TimerPtr LoadTimer(const platform::Node& xml_node, const AnimationScreen& screen, const platform::ClockSource& clock);

// Registers "Camera" (stored in `cameras` by name, its node below the screen's node, or in the
// part's extra scene when there is one) and "Timer" (stored in `timers` under its `Name`,
// replacing a timer of that name, the built-in ones included).
void RegisterCameraLoaders(ElementLoaders& loaders);

// --- scissors ---

// CreateScissor: a new clipping rectangle, y up (top is the upper edge); extents below 0.0001
// are raised to it.
std::shared_ptr<platform::Scissor> CreateScissor(double left, double top, double width, double height);

// BindOrUpdateScissor over the parts of a model: the first call creates the scissor into `scissor`,
// makes it `node`'s clipping rectangle and, when `is_active`, binds it into the scene `node` is in
// (if any); later calls move and resize the same scissor.
void BindOrUpdateScissor(std::shared_ptr<platform::Scissor>& scissor, const platform::SceneNodePtr& node,
                         bool is_active, double left, double top, double width, double height);

// BindOrUpdateScissor on a sprite or text-line record (fields `scissor`, `node`, `is_active`).
template <typename Model>
void BindOrUpdateScissor(Model& model, double left, double top, double width, double height) {
    BindOrUpdateScissor(model.scissor, model.node, model.is_active, left, top, width, height);
}

}  // namespace vellory
