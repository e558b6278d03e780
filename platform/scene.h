// platform/scene.h: the headless scene graph: nodes, sprites, text lines, cameras, viewports, the
// render screen, scissors, spot lights and scene assets with their animation controllers.
// Implementation in platform/scene/. Fonts and the libraries live in platform/resources.h.
//
// Headless means full state and no drawing: every value a player would see (position, depth,
// alpha, colour, material, text, what a camera shows) can be read back.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/signal.h"

namespace vellory::platform {

// The render screen spans this many units in x and y over the whole window, whatever its size.
inline constexpr double kRenderScreenSize = 10000;
// Smallest extent of a scissor rectangle.
inline constexpr double kMinScissorExtent = 0.0001;

struct Vec2 {
    double x = 0, y = 0;
    bool operator==(const Vec2&) const = default;
};

struct Vec3 {
    double x = 0, y = 0, z = 0;
    bool operator==(const Vec3&) const = default;
};

struct Color {
    double r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Color&) const = default;
};
Color operator*(const Color& a, const Color& b);   // component by component

// An axis-aligned rectangle in scene units, y up. Edges belong to it.
struct Bounds {
    double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    bool Contains(double x, double y) const { return x >= min_x && x <= max_x && y >= min_y && y <= max_y; }
    bool Intersects(const Bounds& o) const {
        return !(o.max_x < min_x || max_x < o.min_x || o.max_y < min_y || max_y < o.min_y);
    }
    bool operator==(const Bounds&) const = default;
};

class Font;
class Scene;
class Scissor;
class SceneNode;
class AnimationController;
using SceneNodePtr = std::shared_ptr<SceneNode>;

enum class NodeKind { Node, Scene, Sprite, TextLine, Camera, Scissor, SpotLight };

// Which transform survives a bind or unbind: the local values, or the place in the world.
enum class Space { Local, World };

// A scene node. Nodes are owned by shared_ptr: a parent holds its children, a child knows its
// parent weakly, so a detached subtree lives exactly as long as someone holds its root.
//
// Transform: a node has a local position (z is depth: smaller is nearer the viewer), an angle
// about z in degrees and a scale (x, y). The world frame is derived: world position = the
// parent's frame applied to the local position; world angle = parent's + local (unless
// orientation is not inherited); world scale = parent's x local per component (unless scale is
// not inherited). A node's frame maps a point p of its space as
//   world = position + R(angle) S(scale) p, with R about the pivot when the orientation pivot is
//   enabled (default) and S about the pivot when the scale pivot is enabled (default off).
// z is neither rotated nor scaled: world z = parent's world z + local z.
class SceneNode : public std::enable_shared_from_this<SceneNode> {
public:
    static SceneNodePtr Create(std::string_view name = {});
    virtual ~SceneNode();
    SceneNode(const SceneNode&) = delete;
    SceneNode& operator=(const SceneNode&) = delete;

    NodeKind Kind() const { return kind_; }
    std::uint64_t Id() const { return id_; }   // unique in the process, never reused
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    // --- hierarchy ---
    SceneNodePtr Parent() const { return parent_.lock(); }
    const std::vector<SceneNodePtr>& Children() const { return children_; }
    // Binds this node as the last child of `parent`, unbinding it from its old parent first.
    // Space::World keeps the world transform (the local values are recomputed), Space::Local
    // keeps the local values. Throws Error "Can't bind node '%s' below itself or its descendant '%s'"
    // and "Scene '%s' can't be bound below a node".
    void AttachTo(const SceneNodePtr& parent, Space keep = Space::Local);
    // Unbinds from the parent; Space::World makes the world transform the new local one. A node
    // without parent: nothing.
    void Detach(Space keep = Space::Local);
    void DetachChildren();
    bool IsAttached() const { return !parent_.expired(); }
    SceneNodePtr Root();
    // The scene at the root of this node's tree, or none when the root is not a scene.
    std::shared_ptr<Scene> GetScene();
    // First node of that name below this one (depth first, each node before its children).
    SceneNodePtr FindDescendant(std::string_view name) const;
    bool IsAncestorOf(const SceneNode& other) const;

    // --- transform ---
    const Vec3& Position() const { return position_; }
    void SetPosition(const Vec3& p) { position_ = p; }
    double Angle() const { return angle_; }
    void SetAngle(double degrees) { angle_ = degrees; }
    const Vec2& Scale() const { return scale_; }
    void SetScale(const Vec2& s) { scale_ = s; }
    bool InheritScale() const { return inherit_scale_; }
    void SetInheritScale(bool on) { inherit_scale_ = on; }
    bool InheritOrientation() const { return inherit_orientation_; }
    void SetInheritOrientation(bool on) { inherit_orientation_ = on; }
    bool OrientationPivotEnabled() const { return orientation_pivot_; }
    void SetOrientationPivotEnabled(bool on) { orientation_pivot_ = on; }
    bool ScalePivotEnabled() const { return scale_pivot_; }
    void SetScalePivotEnabled(bool on) { scale_pivot_ = on; }
    const Vec2& Pivot() const { return pivot_; }
    void SetPivot(const Vec2& p) { pivot_ = p; }

    Vec3 WorldPosition() const;
    double WorldAngle() const;
    Vec2 WorldScale() const;
    // Each setter changes the local value so that the world value becomes the one given.
    // A parent scale of 0 on an axis leaves that local component at 0.
    void SetWorldPosition(const Vec3& p);
    void SetWorldAngle(double degrees);
    void SetWorldScale(const Vec2& s);
    Vec3 LocalToWorld(const Vec3& p) const;   // a point of this node's space
    Vec3 WorldToLocal(const Vec3& p) const;

    // --- look ---
    bool Visible() const { return visible_; }
    void SetVisible(bool on) { visible_ = on; }
    bool VisibleInTree() const;   // this node and every ancestor visible
    const Color& GetColor() const { return color_; }
    void SetColor(const Color& c) { color_ = c; }
    void SetRgb(double r, double g, double b) { color_.r = r; color_.g = g; color_.b = b; }
    double Alpha() const { return color_.a; }   // the colour's alpha
    void SetAlpha(double a) { color_.a = a; }
    double WorldAlpha() const;    // product of the alphas up to the root
    double AlphaReference() const { return alpha_reference_; }
    void SetAlphaReference(double r) { alpha_reference_ = r; }
    // The clipping rectangle of this node, or none.
    const std::shared_ptr<Scissor>& GetScissor() const;
    void SetScissor(std::shared_ptr<Scissor> scissor);

    // Text properties (a scene asset's "Layout" names a sprite of the screen).
    const std::string* Property(std::string_view name) const;
    void SetProperty(std::string name, std::string value);
    const std::map<std::string, std::string, std::less<>>& Properties() const;
    // Render properties: 4-vectors by name ("render.texture_scroll"). A node starts without a map.
    using Vec4 = std::array<double, 4>;
    std::optional<Vec4> RenderProperty(std::string_view name) const;
    void SetRenderProperty(std::string name, const Vec4& value);
    bool HasRenderProperties() const;

    // Keeps `object` alive as long as this node lives (an input zone bound "holding it alive").
    void KeepAlive(std::shared_ptr<const void> object);

    // --- update ---
    // Brings this subtree to `time` (seconds): each node advances the animation controllers bound
    // to it, then its children, then runs its after-update handlers. Handlers may change the tree.
    void Update(double time);
    Connection ConnectAfterUpdate(std::function<void(SceneNode&)> handler);
    // Called just before this node leaves its parent (Detach, a move to another parent, the
    // parent's DetachChildren), while it is still bound.
    Connection ConnectBeforeDetach(std::function<void(SceneNode&)> handler);
    void BindController(const std::shared_ptr<AnimationController>& controller);

    // A copy of this subtree: transform, look, properties and node-kind state; no parent,
    // scissor, handlers, controllers or kept objects.
    SceneNodePtr CloneTree() const;

protected:
    SceneNode(NodeKind kind, std::string_view name);
    virtual SceneNodePtr CloneSelf() const;
    void CopyBaseTo(SceneNode& other) const;

private:
    struct Frame;
    struct Extras;
    Frame WorldFrame() const;
    Extras& MakeExtras();
    Frame ParentFrame() const;

    NodeKind kind_;
    std::uint64_t id_;
    std::string name_;
    std::weak_ptr<SceneNode> parent_;
    std::vector<SceneNodePtr> children_;
    Vec3 position_;
    double angle_ = 0;
    Vec2 scale_{1, 1};
    bool inherit_scale_ = true;
    bool inherit_orientation_ = true;
    bool orientation_pivot_ = true;
    bool scale_pivot_ = false;
    Vec2 pivot_;
    bool visible_ = true;
    Color color_;
    double alpha_reference_ = 0;
    // The scissor, properties, kept objects, controllers and handlers, made on first use: most
    // nodes of a screen never get any of them.
    std::unique_ptr<Extras> extras_;
};

// A textured rectangle: a quad of `Size` centred on the node's origin, showing the texture
// region (u0, v0)..(u1, v1) of its material. The material is a name (platform/resources.h finds it).
// The world-space box around a rectangle given in the node's own space.
Bounds WorldBoundsOf(const SceneNode& node, const Bounds& local);

class Sprite : public SceneNode {
public:
    static std::shared_ptr<Sprite> Create(std::string_view name = {});

    const std::string& Material() const { return material_; }
    void SetMaterial(std::string name) { material_ = std::move(name); }
    // The region as offset (u0, v0) and size (u1 - u0, v1 - v0); (0, 0) and (1, 1) at start.
    const Vec2& TextureOffset() const { return tex_offset_; }
    void SetTextureOffset(const Vec2& o) { tex_offset_ = o; }
    const Vec2& TextureSize() const { return tex_size_; }
    void SetTextureSize(const Vec2& s) { tex_size_ = s; }
    std::array<double, 4> Region() const;   // u0, v0, u1, v1
    void SetRegion(double u0, double v0, double u1, double v1);
    const Vec2& Size() const { return size_; }
    void SetSize(const Vec2& s) { size_ = s; }
    // The world-space box around the transformed quad.
    Bounds WorldBounds() const;

protected:
    explicit Sprite(std::string_view name);
    SceneNodePtr CloneSelf() const override;

private:
    std::string material_;
    Vec2 tex_offset_{0, 0};
    Vec2 tex_size_{1, 1};
    Vec2 size_{1, 1};
};

enum class HorizontalAlignment { Left, Center, Right };
enum class VerticalAlignment { BaseLine, Center, Top, Bottom };

struct FontCreationParams {
    double size = 60;
    double size_tolerance = 60;
    bool operator==(const FontCreationParams&) const = default;
};

// One line of UTF-8 text in a font. Lengths and character indexes count UTF-8 characters
// (a byte that starts no valid sequence counts as one character). Widths are in the node's
// units, from the font's advances: the node's world scale gives the text its size.
//
// Character colour factors are kept per character index: the colour drawn for character i is
// the node's colour times its factor (white at start). A factor is set only on characters the
// text has; factors stay across SetText for the indexes the new text still has, so a range
// coloured once keeps its colour while a count changes its digits. ClearCharsColorFactors()
// forgets them.
class TextLine : public SceneNode {
public:
    static std::shared_ptr<TextLine> Create(std::string_view name = {});

    // The font in use and the name it was asked by; none until set.
    const std::shared_ptr<const Font>& GetFont() const { return font_; }
    const std::string& FontName() const { return font_name_; }
    void SetFont(std::shared_ptr<const Font> font, std::string name);
    const FontCreationParams& CreationParams() const { return creation_params_; }
    void SetCreationParams(const FontCreationParams& p) { creation_params_ = p; }
    const std::string& Material() const { return material_; }
    void SetMaterial(std::string name) { material_ = std::move(name); }

    const std::string& Text() const { return text_; }
    void SetText(std::string utf8);
    std::size_t Length() const { return char_starts_.size(); }
    std::string Character(std::size_t index) const;   // empty past the end
    // Sum of the advances of the characters (the font's default advance for a missing glyph);
    // 0 without a font.
    double Width() const;
    double LineHeight() const;   // 0 without a font

    HorizontalAlignment HAlign() const { return h_align_; }
    void SetHorizontalAlignment(HorizontalAlignment a) { h_align_ = a; }
    VerticalAlignment VAlign() const { return v_align_; }
    void SetVerticalAlignment(VerticalAlignment a) { v_align_ = a; }

    // Sets the factor of `count` characters from `from` (counted from 0), as far as the text goes.
    void SetCharsColorFactor(std::size_t from, std::size_t count, const Color& factor);
    Color CharColorFactor(std::size_t index) const;
    Color CharColor(std::size_t index) const { return GetColor() * CharColorFactor(index); }
    void ClearCharsColorFactors() { char_factors_.clear(); }

    // The text's box in node space, placed by the alignments: x from 0 (Left), -w/2 (Center) or
    // -w (Right); y from the baseline (font ascent above, the rest of the line height below),
    // the middle (Center), the top edge at 0 (Top) or the bottom edge at 0 (Bottom).
    Bounds LocalBounds() const;
    Bounds WorldBounds() const;

protected:
    explicit TextLine(std::string_view name);
    SceneNodePtr CloneSelf() const override;

private:
    std::shared_ptr<const Font> font_;
    std::string font_name_;
    FontCreationParams creation_params_;
    std::string material_;
    std::string text_;
    std::vector<std::size_t> char_starts_;   // byte offset of each character
    HorizontalAlignment h_align_ = HorizontalAlignment::Center;
    VerticalAlignment v_align_ = VerticalAlignment::BaseLine;
    std::vector<Color> char_factors_;
};

// UTF-8 helpers shared by text lines and the font parser.
std::vector<std::size_t> Utf8CharStarts(std::string_view text);
// The code point of the character at `offset` and its byte length; an invalid byte reads as
// U+FFFD of length 1.
std::pair<char32_t, std::size_t> DecodeUtf8(std::string_view text, std::size_t offset);

enum class Projection { Orthographic, Perspective };
enum class CameraParam { Left, Right, Top, Bottom, ZNear, ZFar, FovX, FovY };
inline constexpr std::array<CameraParam, 8> kCameraParams = {
    CameraParam::Left, CameraParam::Right, CameraParam::Top, CameraParam::Bottom,
    CameraParam::ZNear, CameraParam::ZFar, CameraParam::FovX, CameraParam::FovY};
// "Left", "Right", ..., "FovY".
const char* CameraParamName(CameraParam p);

// A camera looks along +z from its node (smaller z is nearer). An orthographic camera sees
// Left..Right by Bottom..Top in its node's space (its node scale stretches that extent); a
// perspective one has fields of view in degrees and a target point it looks at.
class Camera : public SceneNode {
public:
    static std::shared_ptr<Camera> Create(Projection projection, std::string name = {});

    Projection GetProjection() const { return projection_; }
    double Param(CameraParam p) const { return params_[static_cast<int>(p)]; }
    void SetParam(CameraParam p, double value);
    // How often SetParam wrote the parameter (tests check that unchanged values are not written).
    int ParamWrites(CameraParam p) const { return writes_[static_cast<int>(p)]; }
    // Orthographic extent centred on the node: Left -w/2, Right w/2, Top h/2, Bottom -h/2.
    void SetOrthoSize(double width, double height);
    double OrthoWidth() const;    // |Right - Left|
    double OrthoHeight() const;   // |Top - Bottom|
    const Vec3& Target() const { return target_; }
    void SetTarget(const Vec3& t) { target_ = t; }

    // Orthographic only: the world region the camera shows (none for a perspective camera).
    std::optional<Bounds> WorldView() const;

protected:
    Camera(Projection projection, std::string name);
    SceneNodePtr CloneSelf() const override;

private:
    Projection projection_;
    std::array<double, 8> params_{};
    std::array<int, 8> writes_{};
    Vec3 target_{0, 0, 1};
};

// A clipping rectangle. Set(left, top, width, height) places it: world position at the centre
// (left + width / 2, top - height / 2, 0) and world scale (width, height), y up; extents below
// kMinScissorExtent are raised to it. Bind it into a scene to make it take effect there.
class Scissor : public SceneNode {
public:
    static std::shared_ptr<Scissor> Create(double left, double top, double width, double height);
    void Set(double left, double top, double width, double height);
    Bounds WorldRect() const;   // from the world position and scale

protected:
    Scissor();
    SceneNodePtr CloneSelf() const override;
};

class SpotLight : public SceneNode {
public:
    static std::shared_ptr<SpotLight> Create(std::string name = {});
    Vec3 direction{0, 0, 1};
    double inner_angle = 30;   // degrees
    double outer_angle = 45;
    double range = 1000;

protected:
    explicit SpotLight(std::string name);
    SceneNodePtr CloneSelf() const override;
};

// The root of a tree of nodes. A scene has no parent.
class Scene : public SceneNode {
public:
    static std::shared_ptr<Scene> Create(std::string name = {});
    // A scene with one spot light bound to it.
    static std::shared_ptr<Scene> CreateWithSpotLight(std::string name = {});
    // Binds the light as a child; the first light bound is the scene's spot light.
    void BindLight(const std::shared_ptr<SpotLight>& light);
    std::shared_ptr<SpotLight> Light() const;

protected:
    explicit Scene(std::string name);
    SceneNodePtr CloneSelf() const override;
};

// The drawable nodes (sprites and text lines) below `root` that show: visible up the tree,
// with a non-empty material (sprites) or text (text lines), a world alpha above 0 and not wholly
// clipped by their scissor; ordered far to near (larger world z first), tree order on ties.
std::vector<SceneNodePtr> CollectDrawables(const SceneNodePtr& root);

// --- render screen ---

// A rectangle of the render screen: left, top, width, height in render-screen units (y down).
struct ScreenArea {
    double left = 0, top = 0, width = kRenderScreenSize, height = kRenderScreenSize;
    bool Contains(double x, double y) const {
        return x >= left && x <= left + width && y >= top && y <= top + height;
    }
    bool operator==(const ScreenArea&) const = default;
};

// A viewport shows one camera on a part of the render screen. A viewport without an area
// (a centred one not yet placed) shows nothing and takes no touches.
class Viewport {
public:
    static std::shared_ptr<Viewport> Create(std::shared_ptr<Camera> camera, std::string name = {});

    const std::string& Name() const { return name_; }
    const std::shared_ptr<Camera>& GetCamera() const { return camera_; }
    std::string render_path;
    int z_order = 0;
    double min_depth = 0;
    double max_depth = 1;
    std::optional<ScreenArea> area;
    std::optional<Color> background;   // none: the render screen's background shows through
    bool input_enabled = true;

    // Orthographic camera only: the world point under a render-screen point of this viewport.
    std::optional<Vec2> ScreenToWorld(double screen_x, double screen_y) const;

private:
    Viewport(std::shared_ptr<Camera> camera, std::string name);
    std::string name_;
    std::shared_ptr<Camera> camera_;
};
using ViewportPtr = std::shared_ptr<Viewport>;

// The screen that viewports are attached to: 10000 by 10000 units over the whole window.
class RenderScreen {
public:
    explicit RenderScreen(std::string name = "Screen1") : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }
    Color background{0, 0, 0, 1};
    ScreenArea area;

    // Attaching an attached viewport, or detaching one that is not, does nothing.
    void Attach(const ViewportPtr& viewport);
    void Detach(const ViewportPtr& viewport);
    bool IsAttached(const ViewportPtr& viewport) const;
    // Drawing order: ascending z order, attach order on ties (the last drawn is on top).
    std::vector<ViewportPtr> Viewports() const;
    // The topmost viewport with an area containing the point, optionally only those taking input.
    ViewportPtr ViewportAt(double screen_x, double screen_y, bool input_only = false) const;
    // A window pixel in render-screen units.
    static Vec2 WindowToScreen(double px, double py, double window_width, double window_height);

private:
    std::string name_;
    std::vector<ViewportPtr> viewports_;
};

// --- scene assets ---

// One animated property of a node of a scene asset: keys in time order, values linear between.
struct AnimationChannel {
    enum class Target { Position, Angle, Scale, Alpha };
    std::string node;            // a node name below the asset's root (or the root's own name)
    Target target = Target::Position;
    std::size_t components = 1;  // values per key: position 2 or 3 (z kept when 2), scale 1 or 2
    struct Key {
        double time = 0;
        std::array<double, 3> value{};
    };
    std::vector<Key> keys;
};

// A loaded scene file (".xscene", docs/formats.md): a tree of nodes and one animation.
// Parse with ParseSceneAsset (platform/resources.h) or load through the SceneLibrary.
class SceneAsset {
public:
    SceneAsset(std::string name, SceneNodePtr prototype, std::vector<AnimationChannel> channels, double length);
    const std::string& Name() const { return name_; }
    double Length() const { return length_; }
    const std::vector<AnimationChannel>& Channels() const { return channels_; }
    // A fresh copy of the asset's tree; its root carries the asset's name.
    SceneNodePtr Instantiate() const;

private:
    std::string name_;
    SceneNodePtr prototype_;
    std::vector<AnimationChannel> channels_;
    double length_;
};

// Plays a scene asset's animation on one instance of it. Headless time: Update(dt) advances the
// controller itself; SceneNode::Update(time) of a tree that holds the root advances it by the
// time passed since the previous such update (the first one only sets the base).
// A controller starts stopped at time 0. Reaching the end: a looping controller wraps and
// notifies once per update that wrapped; another one stays on the last frame, stops playing and
// notifies once. Notifications come after the nodes show the new time; a handler may stop,
// play or drop the controller.
class AnimationController : public std::enable_shared_from_this<AnimationController> {
public:
    // Throws Error "Animation '%s' has no node '%s'" for a channel whose node the tree lacks.
    static std::shared_ptr<AnimationController> Create(std::shared_ptr<const SceneAsset> asset,
                                                       const SceneNodePtr& root);

    void Play();     // from the current time; from the start when stopped at the end
    void Stop();     // back to time 0, nodes at the first frame, not playing
    void Pause();
    void Resume();
    void Seek(double time);   // clamped to 0..length; applies at once, no notification
    bool IsPlaying() const { return playing_ && !paused_; }
    bool IsPaused() const { return paused_; }
    double Time() const { return time_; }
    double Length() const;
    bool Looping() const { return looping_; }
    void SetLooping(bool on) { looping_ = on; }
    void Update(double dt);
    // Called by SceneNode::Update.
    void AdvanceTo(double scene_time);
    Connection ConnectFinish(std::function<void()> handler) { return finished_.Connect(std::move(handler)); }
    const std::string& Name() const;

private:
    AnimationController(std::shared_ptr<const SceneAsset> asset);
    void Apply();

    struct Bound {
        const AnimationChannel* channel;
        std::weak_ptr<SceneNode> node;
    };
    std::shared_ptr<const SceneAsset> asset_;
    std::vector<Bound> bound_;
    double time_ = 0;
    bool playing_ = false;
    bool paused_ = false;
    bool looping_ = false;
    std::optional<double> last_scene_time_;
    Signal<> finished_;
};

}  // namespace vellory::platform
