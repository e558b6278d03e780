// platform/scene/scene_asset.cpp: scene assets (".xscene"), their animation controllers and the
// scene library. Headers: platform/scene.h, platform/resources.h; format: docs/formats.md.
#include <algorithm>
#include <cmath>

#include "platform/error.h"
#include "platform/resources.h"
#include "platform/resources/format_internal.h"
#include "platform/scene.h"
#include "platform/vfs.h"

namespace vellory::platform {
namespace {

// Turns scene text into a shared asset, that is a prototype node tree plus animation channels, and
// plays those channels on a node tree. ParseSceneAsset builds and names the prototype first,
// because each channel is checked against the node names in it. Instantiate clones the prototype,
// and AnimationController::Create binds channels to the nodes of a given tree by name. From then
// on the playback calls move time_, and Apply writes the interpolated values to the nodes. A
// controller shares ownership of its asset but holds nodes weakly, and SceneLibrary holds assets
// weakly too, so neither keeps those alive.
void ReadNodeAttributes(const Node& element, SceneNode& node, const std::string& origin) {
    if (element.Attribute("Position")) {
        auto p = format::Numbers(element, "Position", 2, 3, origin);
        node.SetPosition({p[0], p[1], p.size() == 3 ? p[2] : 0});
    }
    node.SetAngle(format::NumberOr(element, "Angle", 0, origin));
    if (element.Attribute("Scale")) {
        auto s = format::Numbers(element, "Scale", 1, 2, origin);
        node.SetScale({s[0], s.size() == 2 ? s[1] : s[0]});
    }
    node.SetColor(format::ColorOr(element, "Color", Color{}, origin));
    if (element.Attribute("Alpha")) node.SetAlpha(format::Number(element, "Alpha", origin));
    node.SetVisible(format::Flag(element, "Visible", true));
}

// The fallback stands in only for an absent attribute; a present one is read as exactly two
// numbers.
Vec2 Vec2Or(const Node& element, const char* attribute, Vec2 fallback, const std::string& origin) {
    if (!element.Attribute(attribute)) return fallback;
    auto v = format::Numbers(element, attribute, 2, 2, origin);
    return {v[0], v[1]};
}

// Builds the node of one element and, through an explicit stack, its subtree.
SceneNodePtr ReadTree(const Node& top, const std::string& origin) {
    struct Pending {
        const Node* element;
        SceneNodePtr parent;
    };
    SceneNodePtr root = SceneNode::Create();
    std::vector<Pending> stack;
    // Children are pushed last to first, so they pop in document order: for A and B the stack
    // holds B, A, and A with its whole subtree is attached before B. The raw pointers hold because
    // top owns the elements throughout the walk.
    for (auto it = top.Children().rbegin(); it != top.Children().rend(); ++it) stack.push_back({it->get(), root});
    while (!stack.empty()) {
        // Copied rather than referenced, since the pop and the later pushes would invalidate a
        // reference into the stack.
        Pending p = stack.back();
        stack.pop_back();
        const Node& element = *p.element;
        // ParseSceneAsset reads the animation itself once the tree is complete. An Animation
        // nested deeper is not skipped and ends in the unknown element failure.
        if (element.Name() == "Animation" && p.parent == root) continue;
        // A property is stored on the parent and makes no node, so it skips the common attributes
        // and its own children are not visited.
        if (element.Name() == "Property") {
            p.parent->SetProperty(format::Required(element, "Name", origin), element.AttributeOr("Value", ""));
            continue;
        }
        SceneNodePtr node;
        if (element.Name() == "Node") {
            node = SceneNode::Create(element.AttributeOr("Name", ""));
        } else if (element.Name() == "Sprite") {
            auto sprite = Sprite::Create(element.AttributeOr("Name", ""));
            sprite->SetMaterial(element.AttributeOr("Material", ""));
            sprite->SetSize(Vec2Or(element, "Size", {1, 1}, origin));
            sprite->SetTextureOffset(Vec2Or(element, "TexOffset", {0, 0}, origin));
            sprite->SetTextureSize(Vec2Or(element, "TexSize", {1, 1}, origin));
            node = sprite;
        } else {
            Fail("Unknown element '%s' in file '%s' (expected Node, Sprite, Property or Animation)",
                 element.Name().c_str(), origin.c_str());
        }
        ReadNodeAttributes(element, *node, origin);
        node->AttachTo(p.parent);
        for (auto it = element.Children().rbegin(); it != element.Children().rend(); ++it)
            stack.push_back({it->get(), node});
    }
    return root;
}

// Checks the node name against the finished tree, so a misspelt name fails at load and not at
// playback. The root must already carry its final name, because a channel may target it too.
AnimationChannel ReadChannel(const Node& element, const SceneNode& root, const std::string& origin) {
    AnimationChannel channel;
    channel.node = format::Required(element, "Node", origin);
    if (root.Name() != channel.node && !root.FindDescendant(channel.node))
        Fail("Animation channel node '%s' not found in file '%s'", channel.node.c_str(), origin.c_str());
    const std::string& target = format::Required(element, "Target", origin);
    // Range of numbers a key may hold: 2 to 3 for position, 1 to 2 for scale, exactly 1 for angle
    // and alpha.
    std::size_t min = 1, max = 1;
    if (target == "position") channel.target = AnimationChannel::Target::Position, min = 2, max = 3;
    else if (target == "angle") channel.target = AnimationChannel::Target::Angle;
    else if (target == "scale") channel.target = AnimationChannel::Target::Scale, max = 2;
    else if (target == "alpha") channel.target = AnimationChannel::Target::Alpha;
    else
        Fail("Unknown channel target '%s' in file '%s' (expected position, angle, scale or alpha)", target.c_str(),
             origin.c_str());
    for (const auto& key : element.ChildrenNamed("Key")) {
        double time = format::Number(*key, "Time", origin);
        auto value = format::Numbers(*key, "Value", min, max, origin);
        // Equal times are allowed and make a step: with keys 0 and 5 both at time 1, the value
        // jumps there. ValueAt needs this ordering for its binary search.
        if (time < 0 || (!channel.keys.empty() && time < channel.keys.back().time))
            Fail("Keys of channel '%s' in file '%s' are not in time order", channel.node.c_str(), origin.c_str());
        // The first key fixes the component count, so a scale of "2" followed by "2 3" is refused.
        // Apply relies on one count for the whole channel.
        if (!channel.keys.empty() && value.size() != channel.components)
            Fail("Keys of channel '%s' in file '%s' differ in size", channel.node.c_str(), origin.c_str());
        channel.components = value.size();
        AnimationChannel::Key k;
        k.time = time;
        std::copy(value.begin(), value.end(), k.value.begin());
        channel.keys.push_back(k);
    }
    if (channel.keys.empty()) Fail("Channel '%s' in file '%s' has no keys", channel.node.c_str(), origin.c_str());
    return channel;
}

// Needs at least one key, which ReadChannel ensures. Times outside the keys hold the first or last
// value instead of extrapolating.
std::array<double, 3> ValueAt(const AnimationChannel& channel, double time) {
    const auto& keys = channel.keys;
    if (time <= keys.front().time) return keys.front().value;
    if (time >= keys.back().time) return keys.back().value;
    // The two returns above leave a time strictly inside the range, so next is neither begin nor
    // end and prev exists.
    auto next = std::upper_bound(keys.begin(), keys.end(), time,
                                 [](double t, const AnimationChannel::Key& k) { return t < k.time; });
    auto prev = next - 1;
    double span = next->time - prev->time;
    // Linear blend: with keys 10 at time 1 and 20 at time 3, time 1.5 gives f = 0.25 and the value
    // 12.5.
    double f = span > 0 ? (time - prev->time) / span : 1;
    std::array<double, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) out[i] = prev->value[i] + f * (next->value[i] - prev->value[i]);
    return out;
}

}  // namespace

std::shared_ptr<const SceneAsset> ParseSceneAsset(std::string_view text, const std::string& origin) {
    NodePtr root = format::ParseRoot(text, origin, "Scene");
    std::string name = root->AttributeOr("Name", origin);
    SceneNodePtr prototype = ReadTree(*root, origin);
    // Must precede ReadChannel, which compares channel nodes with the root's name.
    prototype->SetName(name);
    std::vector<AnimationChannel> channels;
    double length = 0;
    auto animations = root->ChildrenNamed("Animation");
    if (animations.size() > 1) Fail("More than one 'Animation' in file '%s'", origin.c_str());
    if (!animations.empty()) {
        const Node& animation = *animations.front();
        for (const auto& child : animation.Children()) {
            if (child->Name() != "Channel")
                Fail("Unknown element '%s' in file '%s' (expected Channel)", child->Name().c_str(), origin.c_str());
            channels.push_back(ReadChannel(*child, *prototype, origin));
            // Taking back() of the keys is valid because ReadChannel refuses a channel without
            // any.
            length = std::max(length, channels.back().keys.back().time);
        }
        // An explicit Length wins over the last key time. If channels end at 2 and 3.5 the default
        // is 3.5; a Length of 5 holds the last values until 5, and 3 cuts off the later keys.
        length = format::NumberOr(animation, "Length", length, origin);
        if (length < 0) Fail("Negative animation length in file '%s'", origin.c_str());
    }
    return std::make_shared<SceneAsset>(std::move(name), std::move(prototype), std::move(channels), length);
}

SceneAsset::SceneAsset(std::string name, SceneNodePtr prototype, std::vector<AnimationChannel> channels, double length)
    : name_(std::move(name)), prototype_(std::move(prototype)), channels_(std::move(channels)), length_(length) {}

SceneNodePtr SceneAsset::Instantiate() const { return prototype_->CloneTree(); }

// --- controller ---

AnimationController::AnimationController(std::shared_ptr<const SceneAsset> asset) : asset_(std::move(asset)) {}

// Binds by name, so root must contain every node the channels mention; otherwise this fails before
// the controller is attached to root.
std::shared_ptr<AnimationController> AnimationController::Create(std::shared_ptr<const SceneAsset> asset,
                                                                 const SceneNodePtr& root) {
    std::shared_ptr<AnimationController> controller(new AnimationController(asset));
    for (const auto& channel : asset->Channels()) {
        SceneNodePtr node = root->Name() == channel.node ? root : root->FindDescendant(channel.node);
        if (!node) Fail("Animation '%s' has no node '%s'", asset->Name().c_str(), channel.node.c_str());
        // The raw channel pointer stays usable because the controller's asset_ keeps the const
        // asset alive.
        controller->bound_.push_back({&channel, node});
    }
    root->BindController(controller);
    controller->Apply();
    return controller;
}

double AnimationController::Length() const { return asset_->Length(); }
const std::string& AnimationController::Name() const { return asset_->Name(); }

// Restarts from 0 only when playback had ended at the full length; a paused or sought controller
// goes on from its current time.
void AnimationController::Play() {
    if (!playing_ && time_ >= Length()) time_ = 0;
    playing_ = true;
    paused_ = false;
    Apply();
}

// Also puts the nodes back in their pose at time 0, and does not emit finished_.
void AnimationController::Stop() {
    playing_ = false;
    paused_ = false;
    time_ = 0;
    Apply();
}

void AnimationController::Pause() {
    if (playing_) paused_ = true;
}

void AnimationController::Resume() { paused_ = false; }

// Leaves the playing and paused flags alone. The clamp needs a length of at least 0, which
// ParseSceneAsset checks.
void AnimationController::Seek(double time) {
    time_ = std::clamp(time, 0.0, Length());
    Apply();
}

void AnimationController::Update(double dt) {
    // Written as !(dt > 0) so that NaN is rejected along with zero and negative steps.
    if (!IsPlaying() || !(dt > 0)) return;
    auto self = shared_from_this();   // a finish handler may drop the last outside reference
    double length = Length();
    time_ += dt;
    if (time_ < length) {
        Apply();
        return;
    }
    if (looping_) {
        // Keeps the overshoot: length 2 and time 2.2 continue at 0.2. A zero length is handled
        // apart because fmod by 0 gives NaN.
        time_ = length > 0 ? std::fmod(time_, length) : 0;
    } else {
        time_ = length;
        playing_ = false;
    }
    Apply();
    // Emitted last, when time, flags and pose are settled, so a handler may call Play and restart
    // a finished animation. A step spanning several loops still emits once.
    finished_.Emit();
}

void AnimationController::AdvanceTo(double scene_time) {
    if (!last_scene_time_) {
        last_scene_time_ = scene_time;
        return;
    }
    double dt = scene_time - *last_scene_time_;
    last_scene_time_ = scene_time;
    Update(dt);
}

void AnimationController::Apply() {
    for (const auto& b : bound_) {
        auto node = b.node.lock();
        // A node destroyed since binding just drops out; the other channels go on.
        if (!node) continue;
        auto v = ValueAt(*b.channel, time_);
        switch (b.channel->target) {
            case AnimationChannel::Target::Position:
                // Two-component keys leave the node's current z untouched.
                node->SetPosition({v[0], v[1], b.channel->components == 3 ? v[2] : node->Position().z});
                break;
            case AnimationChannel::Target::Angle: node->SetAngle(v[0]); break;
            case AnimationChannel::Target::Scale:
                // A single number scales both axes alike.
                node->SetScale({v[0], b.channel->components == 2 ? v[1] : v[0]});
                break;
            case AnimationChannel::Target::Alpha: node->SetAlpha(v[0]); break;
        }
    }
}

// --- library ---

std::shared_ptr<const SceneAsset> SceneLibrary::Get(const std::string& name) {
    // An expired entry counts as a miss, so the file is parsed again and the entry replaced. If
    // reading or parsing throws, the cache is left as it was.
    if (auto asset = Find(name)) return asset;
    auto asset = ParseSceneAsset(fs_.ReadFile(name), name);
    cache_[name] = asset;
    return asset;
}

// Never loads: null means either not loaded yet or already released by its last holder.
std::shared_ptr<const SceneAsset> SceneLibrary::Find(const std::string& name) const {
    auto it = cache_.find(name);
    return it == cache_.end() ? nullptr : it->second.lock();
}

}  // namespace vellory::platform
