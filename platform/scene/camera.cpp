// platform/scene/camera.cpp: cameras, viewports and the render screen. Header: platform/scene.h.
#include <algorithm>
#include <cmath>

#include "platform/scene.h"

namespace vellory::platform {

// Holds the camera's numeric parameters, maps points between the window, the render screen and
// world space, and orders viewports for drawing and hit tests. A window point goes through
// WindowToScreen to render-screen units, ViewportAt picks the viewport under it, and ScreenToWorld
// carries it through that viewport's camera. View sizes, world views and screen mapping all read
// the same parameter array, so a change to one edge shows in each at the next call.
const char* CameraParamName(CameraParam p) {
    switch (p) {
        case CameraParam::Left: return "Left";
        case CameraParam::Right: return "Right";
        case CameraParam::Top: return "Top";
        case CameraParam::Bottom: return "Bottom";
        case CameraParam::ZNear: return "ZNear";
        case CameraParam::ZFar: return "ZFar";
        case CameraParam::FovX: return "FovX";
        case CameraParam::FovY: return "FovY";
    }
    return "?";
}

// The defaults go straight into params_, not through SetParam, so writes_ doesn't count them as
// writes.
Camera::Camera(Projection projection, std::string name)
    : SceneNode(NodeKind::Camera, std::move(name)), projection_(projection) {
    params_[static_cast<int>(CameraParam::Left)] = -1;
    params_[static_cast<int>(CameraParam::Right)] = 1;
    params_[static_cast<int>(CameraParam::Top)] = 1;
    params_[static_cast<int>(CameraParam::Bottom)] = -1;
    // An orthographic view can start at depth 0, but a perspective projection needs a near plane
    // in front of the eye.
    params_[static_cast<int>(CameraParam::ZNear)] = projection == Projection::Orthographic ? 0 : 0.1;
    params_[static_cast<int>(CameraParam::ZFar)] = 1000;
    params_[static_cast<int>(CameraParam::FovX)] = 60;
    params_[static_cast<int>(CameraParam::FovY)] = 45;
}

std::shared_ptr<Camera> Camera::Create(Projection projection, std::string name) {
    return std::shared_ptr<Camera>(new Camera(projection, std::move(name)));
}

void Camera::SetParam(CameraParam p, double value) {
    params_[static_cast<int>(p)] = value;
    ++writes_[static_cast<int>(p)];
}

// Centres the view on the camera's own origin: 800 by 600 gives left -400, right 400, top 300,
// bottom -300. Each of the four edges counts as one write.
void Camera::SetOrthoSize(double width, double height) {
    SetParam(CameraParam::Left, -width / 2);
    SetParam(CameraParam::Right, width / 2);
    SetParam(CameraParam::Top, height / 2);
    SetParam(CameraParam::Bottom, -height / 2);
}

// The absolute value keeps the size positive when the edges are swapped to mirror the view.
double Camera::OrthoWidth() const { return std::abs(Param(CameraParam::Right) - Param(CameraParam::Left)); }
double Camera::OrthoHeight() const { return std::abs(Param(CameraParam::Top) - Param(CameraParam::Bottom)); }

std::optional<Bounds> Camera::WorldView() const {
    if (projection_ != Projection::Orthographic) return std::nullopt;
    double l = Param(CameraParam::Left), r = Param(CameraParam::Right);
    double t = Param(CameraParam::Top), b = Param(CameraParam::Bottom);
    return WorldBoundsOf(*this, Bounds{l, b, r, t});
}

SceneNodePtr Camera::CloneSelf() const {
    std::shared_ptr<Camera> copy(new Camera(projection_, Name()));
    CopyBaseTo(*copy);
    copy->params_ = params_;
    copy->target_ = target_;
    return copy;
}

// --- viewport ---

Viewport::Viewport(std::shared_ptr<Camera> camera, std::string name) : name_(std::move(name)), camera_(std::move(camera)) {}

std::shared_ptr<Viewport> Viewport::Create(std::shared_ptr<Camera> camera, std::string name) {
    return std::shared_ptr<Viewport>(new Viewport(std::move(camera), std::move(name)));
}

std::optional<Vec2> Viewport::ScreenToWorld(double screen_x, double screen_y) const {
    if (!area || !camera_ || camera_->GetProjection() != Projection::Orthographic) return std::nullopt;
    if (area->width == 0 || area->height == 0) return std::nullopt;
    double u = (screen_x - area->left) / area->width;
    double v = (screen_y - area->top) / area->height;   // render-screen y grows downwards
    double l = camera_->Param(CameraParam::Left), r = camera_->Param(CameraParam::Right);
    double t = camera_->Param(CameraParam::Top), b = camera_->Param(CameraParam::Bottom);
    // v is subtracted from the top edge because world y grows upwards; the camera's own position,
    // angle and scale come in through LocalToWorld.
    Vec3 w = camera_->LocalToWorld({l + u * (r - l), t - v * (t - b), 0});
    return Vec2{w.x, w.y};
}

// --- render screen ---

void RenderScreen::Attach(const ViewportPtr& viewport) {
    // Null and repeated viewports are ignored, so the sort and the hit test can dereference
    // entries unchecked.
    if (viewport && !IsAttached(viewport)) viewports_.push_back(viewport);
}

void RenderScreen::Detach(const ViewportPtr& viewport) { std::erase(viewports_, viewport); }

bool RenderScreen::IsAttached(const ViewportPtr& viewport) const {
    return std::find(viewports_.begin(), viewports_.end(), viewport) != viewports_.end();
}

std::vector<ViewportPtr> RenderScreen::Viewports() const {
    auto sorted = viewports_;
    // Lowest z_order comes first; the stable sort leaves equal ones in the order they were
    // attached.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ViewportPtr& a, const ViewportPtr& b) { return a->z_order < b->z_order; });
    return sorted;
}

ViewportPtr RenderScreen::ViewportAt(double screen_x, double screen_y, bool input_only) const {
    auto sorted = Viewports();
    // Walked backwards to meet the topmost viewport first; among equal z_order the last attached
    // wins. One without an area is never hit.
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        const auto& vp = *it;
        if (input_only && !vp->input_enabled) continue;
        if (vp->area && vp->area->Contains(screen_x, screen_y)) return vp;
    }
    return nullptr;
}

Vec2 RenderScreen::WindowToScreen(double px, double py, double window_width, double window_height) {
    // Each axis scales on its own, so the window's centre maps to half of kRenderScreenSize
    // whatever its shape. A window size of zero or less gives 0 instead of a division.
    return {window_width > 0 ? px * kRenderScreenSize / window_width : 0,
            window_height > 0 ? py * kRenderScreenSize / window_height : 0};
}

}  // namespace vellory::platform
