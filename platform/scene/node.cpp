// platform/scene/node.cpp: scene nodes, their transforms and hierarchy, scenes, lights, scissors.
// Header: platform/scene.h.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "platform/error.h"
#include "platform/scene.h"
#include "platform/scene/make_node.h"

namespace vellory::platform {
namespace {

// Keeps a tree of nodes in which parents own their children through shared pointers and children
// refer back weakly. Only local transforms are stored; world values are rebuilt on demand by
// walking up to the root, and the world setters convert back through the parent's frame. Rarely
// used data sits in a block made at the first write. Update runs controllers, then children, then
// handlers, and CollectDrawables flattens a tree into the list of what shows, in depth order.
std::atomic<std::uint64_t> g_next_id{1};

// Positive angles turn from x towards y: (1, 0) by 90 degrees becomes (0, 1).
Vec2 Rotate(const Vec2& v, double degrees) {
    if (degrees == 0) return v;
    double r = degrees * std::numbers::pi / 180.0;
    double c = std::cos(r), s = std::sin(r);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// A zero scale can't be undone, so the result is 0 rather than an infinity that would spread
// through later transforms.
double SafeDivide(double a, double b) { return b == 0 ? 0 : a / b; }

}  // namespace

Color operator*(const Color& a, const Color& b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// A node's place in the world: see the transform note in scene.h.
struct SceneNode::Frame {
    Vec3 position;
    double angle = 0;
    Vec2 scale{1, 1};
    Vec2 pivot;
    bool orientation_pivot = true;
    bool scale_pivot = false;

    // Scales, then rotates, then moves. With pivot (1, 0), scale 2 and angle 90, point (2, 0)
    // becomes (4, 0) and then (1, 3) by default; with scale_pivot set it becomes (3, 0) and then
    // (1, 2).
    Vec3 Apply(const Vec3& p) const {
        Vec2 q{p.x, p.y};
        if (scale_pivot) q = {pivot.x + scale.x * (q.x - pivot.x), pivot.y + scale.y * (q.y - pivot.y)};
        else q = {scale.x * q.x, scale.y * q.y};
        if (orientation_pivot) {
            Vec2 r = Rotate({q.x - pivot.x, q.y - pivot.y}, angle);
            q = {pivot.x + r.x, pivot.y + r.y};
        } else {
            q = Rotate(q, angle);
        }
        // Scale and angle act in the plane only; z is just added up.
        return {position.x + q.x, position.y + q.y, position.z + p.z};
    }

    // Undoes Apply step by step in the opposite order, so the two must change together. On an axis
    // with zero scale the result falls back to the origin, or to the pivot if scale_pivot is set.
    Vec3 Inverse(const Vec3& w) const {
        Vec2 q{w.x - position.x, w.y - position.y};
        if (orientation_pivot) {
            Vec2 r = Rotate({q.x - pivot.x, q.y - pivot.y}, -angle);
            q = {pivot.x + r.x, pivot.y + r.y};
        } else {
            q = Rotate(q, -angle);
        }
        if (scale_pivot)
            q = {pivot.x + SafeDivide(q.x - pivot.x, scale.x), pivot.y + SafeDivide(q.y - pivot.y, scale.y)};
        else
            q = {SafeDivide(q.x, scale.x), SafeDivide(q.y, scale.y)};
        return {q.x, q.y, w.z - position.z};
    }
};

// Declared in the order the node's own members were, so they still go in the reverse order.
struct SceneNode::Extras {
    std::shared_ptr<Scissor> scissor;
    // The transparent comparator lets a string_view be looked up without building a string.
    std::map<std::string, std::string, std::less<>> properties;
    std::unique_ptr<std::map<std::string, Vec4, std::less<>>> render_properties;
    std::vector<std::shared_ptr<const void>> kept;
    // Weak, so a node doesn't keep its controllers alive; Update drops those that have gone.
    std::vector<std::weak_ptr<AnimationController>> controllers;
    Signal<SceneNode&> after_update;
    Signal<SceneNode&> before_detach;
};

// Writers call this; readers test extras_ first, so that merely asking a node for something
// doesn't allocate the block.
SceneNode::Extras& SceneNode::MakeExtras() {
    if (!extras_) extras_ = std::make_unique<Extras>();
    return *extras_;
}

// The atomic counter gives nodes distinct ids even when they're made on several threads. Clones
// pass through here too and get ids of their own.
SceneNode::SceneNode(NodeKind kind, std::string_view name)
    : kind_(kind), id_(g_next_id.fetch_add(1)), name_(name) {}

// Defined here because destroying the extras pointer needs the complete Extras type.
SceneNode::~SceneNode() = default;

SceneNodePtr SceneNode::Create(std::string_view name) {
    return detail::MakeNode<SceneNode>(NodeKind::Node, name);
}

// Moves the node to the end of the parent's child list, also when it was there already. With
// Space::World the local values are recomputed so that position, angle and scale in the world stay
// as they were; otherwise they're kept and the node takes its place relative to the new parent.
void SceneNode::AttachTo(const SceneNodePtr& parent, Space keep) {
    if (!parent) {
        Detach(keep);
        return;
    }
    // Scenes stay at the top of their trees, which GetScene counts on when it looks only at the
    // root.
    if (kind_ == NodeKind::Scene) Fail("Scene '%s' can't be bound below a node", name_.c_str());
    // A loop would make every upward walk, such as Root or WorldFrame, run forever.
    if (parent.get() == this || IsAncestorOf(*parent))
        Fail("Can't bind node '%s' below itself or its descendant '%s'", name_.c_str(), parent->Name().c_str());
    auto self = shared_from_this();
    // Must be read before the detach, while the old parent still contributes to it.
    Frame world = WorldFrame();
    Detach(Space::Local);
    parent->children_.push_back(self);
    parent_ = parent;
    if (keep == Space::World) {
        SetWorldPosition(world.position);
        SetWorldAngle(world.angle);
        SetWorldScale(world.scale);
    }
}

void SceneNode::Detach(Space keep) {
    auto parent = parent_.lock();
    if (!parent) return;
    auto self = shared_from_this();   // the parent's vector may hold the last reference
    if (extras_) extras_->before_detach.Emit(*this);
    parent = parent_.lock();   // a handler may have moved it already
    if (!parent) return;
    // Taken after the handlers, so that changes they made to the transform are kept.
    Frame world = WorldFrame();
    std::erase(parent->children_, self);
    parent_.reset();
    if (keep == Space::World) {
        // With no parent, local and world values are the same, so they can be stored directly.
        position_ = world.position;
        angle_ = world.angle;
        scale_ = world.scale;
    }
}

// Handlers run first, over a snapshot, while the children are still attached, so a handler may
// change the list. Whatever is left is then released with its local values unchanged, not
// converted to world ones.
void SceneNode::DetachChildren() {
    for (const SceneNodePtr& child : std::vector<SceneNodePtr>(children_))
        if (child->extras_) child->extras_->before_detach.Emit(*child);
    auto children = std::move(children_);
    children_.clear();
    for (auto& child : children) child->parent_.reset();
}

// Needs the node to be owned by a shared_ptr. A node without a parent is its own root.
SceneNodePtr SceneNode::Root() {
    SceneNodePtr node = shared_from_this();
    while (auto parent = node->Parent()) node = parent;
    return node;
}

std::shared_ptr<Scene> SceneNode::GetScene() {
    SceneNodePtr root = Root();
    if (root->Kind() != NodeKind::Scene) return nullptr;
    return std::static_pointer_cast<Scene>(root);
}

// Returns the first match in tree order, a parent before its children; the starting node itself
// isn't tested.
SceneNodePtr SceneNode::FindDescendant(std::string_view name) const {
    // Explicit stack, children pushed in reverse so that the walk goes in tree order.
    std::vector<const SceneNode*> stack;
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        const SceneNode* node = stack.back();
        stack.pop_back();
        if (node->name_ == name) return std::const_pointer_cast<SceneNode>(node->shared_from_this());
        for (auto it = node->children_.rbegin(); it != node->children_.rend(); ++it) stack.push_back(it->get());
    }
    return nullptr;
}

// Strict: a node isn't its own ancestor, so AttachTo tests for that separately.
bool SceneNode::IsAncestorOf(const SceneNode& other) const {
    for (auto node = other.Parent(); node; node = node->Parent())
        if (node.get() == this) return true;
    return false;
}

SceneNode::Frame SceneNode::ParentFrame() const {
    if (auto parent = Parent()) return parent->WorldFrame();
    return Frame{};
}

// Nothing is cached, so each call costs a walk to the root but can't be stale after an ancestor
// moves.
SceneNode::Frame SceneNode::WorldFrame() const {
    Frame frame;
    frame.pivot = pivot_;
    frame.orientation_pivot = orientation_pivot_;
    frame.scale_pivot = scale_pivot_;
    auto parent = Parent();
    if (!parent) {
        frame.position = position_;
        frame.angle = angle_;
        frame.scale = scale_;
        return frame;
    }
    Frame p = parent->WorldFrame();
    // The position goes through the parent's full frame even when scale or orientation isn't
    // inherited. Under a parent at x 10 with scale 2, a child at x 3 lands at 16; its own scale of
    // 0.5 becomes 1 if inherited and stays 0.5 if not.
    frame.position = p.Apply(position_);
    frame.angle = inherit_orientation_ ? p.angle + angle_ : angle_;
    frame.scale = inherit_scale_ ? Vec2{p.scale.x * scale_.x, p.scale.y * scale_.y} : scale_;
    return frame;
}

Vec3 SceneNode::WorldPosition() const { return WorldFrame().position; }
double SceneNode::WorldAngle() const { return WorldFrame().angle; }
Vec2 SceneNode::WorldScale() const { return WorldFrame().scale; }

// The parent's frame alone decides the local position, so the node's own angle and scale can be
// set before or after.
void SceneNode::SetWorldPosition(const Vec3& p) {
    position_ = Parent() ? ParentFrame().Inverse(p) : p;
}

// Subtracts the parent's angle only if WorldFrame would add it; the two conditions must match.
void SceneNode::SetWorldAngle(double degrees) {
    angle_ = (Parent() && inherit_orientation_) ? degrees - ParentFrame().angle : degrees;
}

void SceneNode::SetWorldScale(const Vec2& s) {
    if (Parent() && inherit_scale_) {
        Vec2 p = ParentFrame().scale;
        // A world scale of 3 under a parent scale of 2 is stored as 1.5; under a parent scale of 0
        // it's stored as 0.
        scale_ = {SafeDivide(s.x, p.x), SafeDivide(s.y, p.y)};
    } else {
        scale_ = s;
    }
}

Vec3 SceneNode::LocalToWorld(const Vec3& p) const { return WorldFrame().Apply(p); }
Vec3 SceneNode::WorldToLocal(const Vec3& p) const { return WorldFrame().Inverse(p); }

bool SceneNode::VisibleInTree() const {
    if (!visible_) return false;
    for (auto node = Parent(); node; node = node->Parent())
        if (!node->visible_) return false;
    return true;
}

// Alpha multiplies down the tree, so 0.5 under 0.5 gives 0.25, and one ancestor at 0 hides
// everything below it in CollectDrawables.
double SceneNode::WorldAlpha() const {
    double alpha = color_.a;
    for (auto node = Parent(); node; node = node->Parent()) alpha *= node->color_.a;
    return alpha;
}

const std::shared_ptr<Scissor>& SceneNode::GetScissor() const {
    // The function returns a reference, so the empty case needs an object that outlives the call.
    static const std::shared_ptr<Scissor> none;
    return extras_ ? extras_->scissor : none;
}

void SceneNode::SetScissor(std::shared_ptr<Scissor> scissor) {
    // Clearing a scissor on a node without extras has nothing to clear and makes no block.
    if (scissor || extras_) MakeExtras().scissor = std::move(scissor);
}

// The pointer leads into the map itself: it stays valid while the entry exists, and a later
// SetProperty for that name changes the text it points to.
const std::string* SceneNode::Property(std::string_view name) const {
    if (!extras_) return nullptr;
    auto it = extras_->properties.find(name);
    return it == extras_->properties.end() ? nullptr : &it->second;
}

void SceneNode::SetProperty(std::string name, std::string value) {
    MakeExtras().properties[std::move(name)] = std::move(value);
}

const std::map<std::string, std::string, std::less<>>& SceneNode::Properties() const {
    static const std::map<std::string, std::string, std::less<>> none;
    return extras_ ? extras_->properties : none;
}

std::optional<SceneNode::Vec4> SceneNode::RenderProperty(std::string_view name) const {
    if (!HasRenderProperties()) return std::nullopt;
    auto it = extras_->render_properties->find(name);
    if (it == extras_->render_properties->end()) return std::nullopt;
    return it->second;
}

void SceneNode::SetRenderProperty(std::string name, const Vec4& value) {
    auto& properties = MakeExtras().render_properties;
    // The map is made at the first value, so a null pointer is what tells HasRenderProperties that
    // none was set.
    if (!properties) properties = std::make_unique<std::map<std::string, Vec4, std::less<>>>();
    (*properties)[std::move(name)] = value;
}

bool SceneNode::HasRenderProperties() const { return extras_ && extras_->render_properties; }

void SceneNode::KeepAlive(std::shared_ptr<const void> object) { MakeExtras().kept.push_back(std::move(object)); }

// Controllers advance first, then the subtree, and after_update comes last, so a handler sees this
// node and its children already at the new time.
void SceneNode::Update(double time) {
    auto self = shared_from_this();   // a handler may drop the last outside reference
    if (extras_ && !extras_->controllers.empty()) {
        std::erase_if(extras_->controllers, [](const auto& c) { return c.expired(); });
        // Works on a copy because a controller may bind others to this node while it advances;
        // those join at the next update.
        auto controllers = extras_->controllers;
        for (auto& weak : controllers)
            if (auto controller = weak.lock()) controller->AdvanceTo(time);
    }
    // The copy holds the children alive and keeps the loop valid if one of them is attached or
    // detached during the walk.
    auto children = children_;
    for (auto& child : children) child->Update(time);
    // Once made, the block stays for the node's life: a handler connected meanwhile is in it.
    if (extras_) extras_->after_update.Emit(*this);
}

Connection SceneNode::ConnectAfterUpdate(std::function<void(SceneNode&)> handler) {
    return MakeExtras().after_update.Connect(std::move(handler));
}

Connection SceneNode::ConnectBeforeDetach(std::function<void(SceneNode&)> handler) {
    return MakeExtras().before_detach.Connect(std::move(handler));
}

void SceneNode::BindController(const std::shared_ptr<AnimationController>& controller) {
    MakeExtras().controllers.push_back(controller);
}

// Copies each node through its own CloneSelf, so derived types keep their fields, then attaches
// the copied children in the same order.
SceneNodePtr SceneNode::CloneTree() const {
    SceneNodePtr copy = CloneSelf();
    for (const auto& child : children_) child->CloneTree()->AttachTo(copy);
    return copy;
}

SceneNodePtr SceneNode::CloneSelf() const {
    SceneNodePtr copy(new SceneNode(kind_, name_));
    CopyBaseTo(*copy);
    return copy;
}

// Carries over the transform, its flags, the look and both property maps. Scissor, kept objects,
// controllers and handlers stay with the source, and names are left to each CloneSelf.
void SceneNode::CopyBaseTo(SceneNode& other) const {
    other.position_ = position_;
    other.angle_ = angle_;
    other.scale_ = scale_;
    other.inherit_scale_ = inherit_scale_;
    other.inherit_orientation_ = inherit_orientation_;
    other.orientation_pivot_ = orientation_pivot_;
    other.scale_pivot_ = scale_pivot_;
    other.pivot_ = pivot_;
    other.visible_ = visible_;
    other.color_ = color_;
    other.alpha_reference_ = alpha_reference_;
    if (!extras_) return;
    if (!extras_->properties.empty()) other.MakeExtras().properties = extras_->properties;
    // A deep copy: later changes to the clone's render properties don't reach the source.
    if (extras_->render_properties)
        other.MakeExtras().render_properties =
            std::make_unique<std::map<std::string, Vec4, std::less<>>>(*extras_->render_properties);
}

// --- scissor, light, scene ---

Scissor::Scissor() : SceneNode(NodeKind::Scissor, {}) {}

std::shared_ptr<Scissor> Scissor::Create(double left, double top, double width, double height) {
    std::shared_ptr<Scissor> scissor(new Scissor());
    scissor->Set(left, top, width, height);
    return scissor;
}

// Stores the rectangle as a transform: the centre is the position and the size is the scale. Left
// 0, top 100, width 200, height 50 gives centre (100, 75) and scale (200, 50). Sizes are clamped
// before the centre is worked out, so left and top hold even for a tiny rectangle.
void Scissor::Set(double left, double top, double width, double height) {
    width = std::max(width, kMinScissorExtent);
    height = std::max(height, kMinScissorExtent);
    SetWorldPosition({left + width / 2, top - height / 2, 0});
    SetWorldScale({width, height});
}

// Reads the rectangle back from the transform, so a scissor below a moving or scaled parent
// follows it. The angle plays no part, and a mirrored scale still gives ordered edges.
Bounds Scissor::WorldRect() const {
    Vec3 c = WorldPosition();
    Vec2 s = WorldScale();
    double hw = std::abs(s.x) / 2, hh = std::abs(s.y) / 2;
    return {c.x - hw, c.y - hh, c.x + hw, c.y + hh};
}

SceneNodePtr Scissor::CloneSelf() const {
    std::shared_ptr<Scissor> copy(new Scissor());
    CopyBaseTo(*copy);
    // The constructor takes no name, so it has to be set afterwards.
    copy->SetName(Name());
    return copy;
}

SpotLight::SpotLight(std::string name) : SceneNode(NodeKind::SpotLight, std::move(name)) {}

std::shared_ptr<SpotLight> SpotLight::Create(std::string name) {
    return std::shared_ptr<SpotLight>(new SpotLight(std::move(name)));
}

SceneNodePtr SpotLight::CloneSelf() const {
    std::shared_ptr<SpotLight> copy(new SpotLight(Name()));
    CopyBaseTo(*copy);
    copy->direction = direction;
    copy->inner_angle = inner_angle;
    copy->outer_angle = outer_angle;
    copy->range = range;
    return copy;
}

Scene::Scene(std::string name) : SceneNode(NodeKind::Scene, std::move(name)) {}

std::shared_ptr<Scene> Scene::Create(std::string name) { return std::shared_ptr<Scene>(new Scene(std::move(name))); }

std::shared_ptr<Scene> Scene::CreateWithSpotLight(std::string name) {
    auto scene = Create(std::move(name));
    scene->BindLight(SpotLight::Create("spot_light"));
    return scene;
}

void Scene::BindLight(const std::shared_ptr<SpotLight>& light) { light->AttachTo(shared_from_this()); }

// Looks at direct children only and returns the first spot light, so binding a second one doesn't
// change the result while the first stays. The cast relies on the node's kind matching its type.
std::shared_ptr<SpotLight> Scene::Light() const {
    for (const auto& child : Children())
        if (child->Kind() == NodeKind::SpotLight) return std::static_pointer_cast<SpotLight>(child);
    return nullptr;
}

SceneNodePtr Scene::CloneSelf() const {
    std::shared_ptr<Scene> copy(new Scene(Name()));
    CopyBaseTo(*copy);
    return copy;
}

// --- what shows ---

std::vector<SceneNodePtr> CollectDrawables(const SceneNodePtr& root) {
    struct Entry {
        // World depth is worked out once per node, because each reading walks up to the root and
        // the sort compares it many times.
        double z;
        SceneNodePtr node;
    };
    std::vector<Entry> found;
    // Ancestors above the root are checked once here; inside the walk each node's own flag is
    // enough, since hidden parents never push their children.
    if (!root || !root->VisibleInTree()) return {};
    std::vector<SceneNodePtr> stack{root};
    while (!stack.empty()) {
        SceneNodePtr node = stack.back();
        stack.pop_back();
        if (!node->Visible()) continue;   // a hidden node hides its subtree
        bool drawable = false;
        Bounds bounds;
        if (node->Kind() == NodeKind::Sprite) {
            auto& sprite = static_cast<const Sprite&>(*node);
            drawable = !sprite.Material().empty();
            bounds = sprite.WorldBounds();
        } else if (node->Kind() == NodeKind::TextLine) {
            auto& text = static_cast<const TextLine&>(*node);
            drawable = !text.Text().empty();
            bounds = text.WorldBounds();
        }
        if (drawable && node->WorldAlpha() > 0) {
            const auto& scissor = node->GetScissor();
            // Only the node's own scissor is tested, and only to drop what lies wholly outside it.
            if (!scissor || scissor->WorldRect().Intersects(bounds)) found.push_back({node->WorldPosition().z, node});
        }
        const auto& children = node->Children();
        // Children are walked even if the node itself draws nothing, and pushed in reverse so they
        // come off the stack in tree order.
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    // Largest z comes first and equal depths keep tree order: depths 5, 1, 5 give the two 5s as
    // they were found, then the 1.
    std::stable_sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.z > b.z; });
    std::vector<SceneNodePtr> out;
    out.reserve(found.size());
    for (auto& e : found) out.push_back(std::move(e.node));
    return out;
}

}  // namespace vellory::platform
