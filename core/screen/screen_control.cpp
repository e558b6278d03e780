// core/screen/screen_control.cpp: the control operations on the current screen's objects.
// Contracts: core/screen/screen_control.h.
#include "core/screen/screen_control.h"
#include "core/screen/touch_queue.h"

#include <cmath>

#include "core/screen/cameras.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "platform/error.h"
#include "platform/system/window.h"

namespace vellory {
namespace {

// Viewport areas use this one extent on both axes, whatever the window's pixel size, so
// UpdateCameraViewports scales x by the window's width and y by its height.
constexpr double kScreenExtent = platform::kRenderScreenSize;   // SCREEN_WIDTH, SCREEN_HEIGHT
// Much finer than the loader's default depth step of 90 / 2000 = 0.045: a sprite placed after one
// at 89.955 gets 89.954 and still stays clear of the next loaded depth, 89.91.
constexpr double kAfterSpriteStep = 0.001;

// Without a screen even a record passed directly gives nullptr. With one, a direct record is
// returned unchecked, whichever screen it belongs to, and a name is looked up in the collection
// the member pointer selects; an empty name finds nothing.
template <typename T>
T* FindIn(const AnimationScreen* screen, NamedCollection<T> AnimationScreen::*collection,
          const ObjectArg<T>& arg) {
    if (!screen) return nullptr;
    if (!arg.by_name) return arg.record;
    return (screen->*collection).Find(arg.name);
}

double TimeOfTimer(const TimerPtr& timer) { return timer ? timer->GetTime() : 0; }

// The z of the sprite named by `after` less one step; throws when the screen has no such sprite.
double AfterSpriteZ(const AnimationScreen& screen, const std::string& after) {
    // Reads the z stored in the other sprite's record, not its node's depth, so in a chain of such
    // sprites the earlier one has to have its z settled first.
    const Sprite* other = screen.sprites.Find(after);
    if (!other) Fail("After sprite '%s' not found", after.c_str());
    return other->z - kAfterSpriteStep;
}

// x and y are read in the same space they are written back in; mixing the spaces would shift a
// node whose parent is moved, turned or scaled.
void SetNodeZ(platform::SceneNode& node, double z, bool world) {
    if (world) {
        const platform::Vec3 p = node.WorldPosition();
        node.SetWorldPosition({p.x, p.y, z});
    } else {
        const platform::Vec3 p = node.Position();
        node.SetPosition({p.x, p.y, z});
    }
}

}  // namespace

RenderState InitRender() {
    RenderState state;
    state.screen = std::make_shared<platform::RenderScreen>("Screen1");
    state.screen->background = {0, 0, 0, 1};
    state.screen->area = {0, 0, kScreenExtent, kScreenExtent};
    return state;
}

// A borrowed pointer, null when no screen is current; it must not be kept across a change of the
// current screen.
AnimationScreen* ScreenControl::screen() const { return game_.current_screen.get(); }

Sprite* ScreenControl::FindSprite(const SpriteArg& sprite) const {
    return FindIn(screen(), &AnimationScreen::sprites, sprite);
}
TextLine* ScreenControl::FindTextLine(const TextLineArg& line) const {
    return FindIn(screen(), &AnimationScreen::text_lines, line);
}
SpriteGroup* ScreenControl::FindSpriteGroup(const SpriteGroupArg& group) const {
    return FindIn(screen(), &AnimationScreen::sprite_groups, group);
}
Camera* ScreenControl::FindCamera(const CameraArg& camera) const {
    return FindIn(screen(), &AnimationScreen::cameras, camera);
}

// A direct record returns before any screen lookup, so it works with no current screen, and a null
// one comes back as null without an error. The exception is for names that are not found.
Sprite* ScreenControl::GetSprite(const SpriteArg& sprite, bool ignore_errors) const {
    if (!sprite.by_name) return sprite.record;
    Sprite* found = FindSprite(sprite);
    if (!found && !ignore_errors) Fail("GetSprite (%s) - sprite not found", sprite.name.c_str());
    return found;
}

std::shared_ptr<platform::Sprite> ScreenControl::GetSpriteNode(const SpriteArg& sprite) const {
    Sprite* found = GetSprite(sprite);
    // GetSprite lets a null record through, so it is stopped here before its node is read.
    if (!found) Fail("GetSpriteNode (nil) - sprite not found");
    return found->node;
}

double ScreenControl::TimeOf(const Sprite& sprite) const { return TimeOfTimer(sprite.timer); }

// The handler gets the sprite's script value and the events value, which is none when no events
// hook is set. A script error passes to the caller and ends the operation that ran the handler.
void ScreenControl::RunSpriteHandler(Sprite& sprite, const script::Snippet& handler) {
    if (handler.Empty()) return;
    script::Value events = services_.hooks.events ? services_.hooks.events() : script::Value();
    handler.Call({ScreenRecordValue(engine_, sprite), events});
}

void ScreenControl::SetSpriteActive(const SpriteArg& arg, bool state, bool no_on_activate) {
    if (!screen()) return;
    Sprite* sprite = FindSprite(arg);
    if (!sprite) return;
    // Deactivating an inactive sprite does nothing, so on_deactivate and the unload happen once
    // per activation.
    if (!state && !sprite->is_active) return;
    // Activating an active sprite restarts it: the nested call runs on_deactivate, hides it and
    // unloads its resources, then the activation below starts afresh. The nested call passes
    // false, so it goes no deeper.
    if (state && sprite->is_active) SetSpriteActive(sprite, false);

    const ScreenHooks& hooks = services_.hooks;
    // Set before any handler runs, so a script called from here already sees the new state, and an
    // on_deactivate that deactivates its own sprite returns at the check above.
    sprite->is_active = state;
    // Taken from the sprite's own timer, or 0 without one. Both evaluation hooks below get this
    // same value, so they evaluate the sprite at the very start of its run.
    sprite->start_time = TimeOf(*sprite);
    sprite->position = {0, 0};
    sprite->size = {1, 1};
    sprite->static_initialized = false;
    if (state) {
        if (auto events = sprite->tracks.find("events"); events != sprite->tracks.end())
            for (Key& key : events->second.keys) key.call_count = 0;
        // The state hook runs before the sprite is shown, on_activate once it is shown and its
        // resources have been told to load, and the event hook after that handler.
        if (hooks.eval_sprite_state) hooks.eval_sprite_state(*sprite, sprite->start_time);
        ShowSprite(sprite);
        if (sprite->resource_binding) sprite->resource_binding->Load();
        if (!no_on_activate) RunSpriteHandler(*sprite, sprite->on_activate);
        if (hooks.eval_sprite_events) hooks.eval_sprite_events(*sprite, sprite->start_time);
        if (hooks.add_sprite_to_update_list)
            hooks.add_sprite_to_update_list(*sprite);
        else
            sprite->is_in_update_sprite_list = true;
    } else {
        // The reverse order of activation: on_deactivate still finds the sprite shown with its
        // resources bound, and the unload waits until the node is detached.
        RunSpriteHandler(*sprite, sprite->on_deactivate);
        HideSprite(sprite);
        if (sprite->resource_binding) sprite->resource_binding->Unload();
    }
}

// Arguments are resolved one at a time, so a handler run for an earlier sprite can affect a later
// name. An exception stops the loop and leaves the earlier sprites changed.
void ScreenControl::SetSpritesActive(bool state, const std::vector<SpriteArg>& sprites) {
    for (const SpriteArg& sprite : sprites) SetSpriteActive(sprite, state);
}
void ScreenControl::ActivateSprites(const std::vector<SpriteArg>& sprites) {
    for (const SpriteArg& sprite : sprites) ActivateSprite(sprite);
}
void ScreenControl::DeactivateSprites(const std::vector<SpriteArg>& sprites) {
    for (const SpriteArg& sprite : sprites) DeactivateSprite(sprite);
}

bool ScreenControl::IsSpriteActive(const SpriteArg& arg) const {
    const Sprite* sprite = FindSprite(arg);
    return sprite && sprite->is_active;
}

void ScreenControl::ShowNode(Sprite* sprite) {
    AnimationScreen* current = screen();
    if (!current || !sprite || !sprite->node) return;
    // Worked out again at each show, replacing the stored z, so the sprite follows a neighbour
    // whose depth has changed since.
    if (!sprite->after_sprite.empty()) sprite->z = AfterSpriteZ(*current, sprite->after_sprite);

    // Resolve the parent before touching the node, so a failed binding changes nothing.
    platform::SceneNodePtr target;
    // A parent name is tried as a sprite first and as a scene node below the screen's node second,
    // so a sprite hides a node of the same name. Without a name the parent is the sprite's extra
    // scene, or else the screen's node.
    SpritePtr parent_sprite;
    if (sprite->parent.empty()) {
        target = sprite->scene ? platform::SceneNodePtr(sprite->scene) : current->node;
    } else if ((parent_sprite = current->sprites.FindPtr(sprite->parent))) {
        target = parent_sprite->node;
    } else if (current->node) {
        target = current->node->FindDescendant(sprite->parent);
    }
    // A parent sprite that has no node ends here too. With no parent named, a missing target is no
    // error: the node just stays unattached.
    if (!target && !sprite->parent.empty())
        Fail("Parent sprite '%s' not found for sprite '%s'", sprite->parent.c_str(), sprite->name.c_str());

    SetNodeZ(*sprite->node, sprite->z, sprite->is_world_position);
    if (target) sprite->node->AttachTo(target, sprite->bind_space);
    // Set when the parent is a sprite record, not when it is a plain scene node; HideNode clears
    // it again.
    if (parent_sprite) sprite->parent_sprite = parent_sprite;
    // The scissor hangs from the scene itself rather than from the sprite, and the scene is asked
    // of the node after the attach above has put it there.
    if (sprite->scissor)
        if (auto scene = sprite->node->GetScene()) sprite->scissor->AttachTo(scene, platform::Space::World);
}

// Detaches in the same space ShowNode attached in. The record keeps the node, so the sprite can be
// shown again.
void ScreenControl::HideNode(Sprite* sprite) {
    if (!sprite || !sprite->node) return;
    sprite->node->Detach(sprite->bind_space);
    sprite->parent_sprite.reset();
}

void ScreenControl::ShowSprite(const SpriteArg& arg) {
    AnimationScreen* current = screen();
    if (!current) return;
    Sprite* sprite = FindSprite(arg);
    if (!sprite) {
        // A null record carries no name to search by. A name that is no sprite may still be a
        // scene node, which is made visible in place, with no handler and no attaching.
        if (!arg.by_name) return;
        platform::SceneNodePtr node = current->node ? current->node->FindDescendant(arg.name) : nullptr;
        if (!node) Fail("ShowSprite (%s) - sprite not found", arg.name.c_str());
        node->SetVisible(true);
        return;
    }
    // A repeated show neither attaches again nor reruns on_show, so a change of parent takes
    // effect only through a hide and a show, as in SetSpriteParent.
    if (sprite->is_shown) return;
    // If the parent or the after-sprite is missing this throws before is_shown is set, so a later
    // call tries again.
    ShowNode(sprite);
    RunSpriteHandler(*sprite, sprite->on_show);
    sprite->is_shown = true;
    if (services_.hooks.update_sprite_full_alpha) services_.hooks.update_sprite_full_alpha(*sprite);
}

void ScreenControl::HideSprite(const SpriteArg& arg) {
    AnimationScreen* current = screen();
    if (!current) return;
    Sprite* sprite = FindSprite(arg);
    if (!sprite) {
        if (!arg.by_name || !current->node) return;
        // Unlike ShowSprite, hiding a name that matches nothing is silently accepted.
        if (platform::SceneNodePtr node = current->node->FindDescendant(arg.name)) node->SetVisible(false);
        return;
    }
    if (!sprite->is_shown) return;
    HideNode(sprite);
    // Runs with the node already detached, as on_show runs with it already attached.
    RunSpriteHandler(*sprite, sprite->on_hide);
    sprite->is_shown = false;
}

void ScreenControl::ShowSprites(const std::vector<SpriteArg>& sprites) {
    for (const SpriteArg& sprite : sprites) ShowSprite(sprite);
}
void ScreenControl::HideSprites(const std::vector<SpriteArg>& sprites) {
    for (const SpriteArg& sprite : sprites) HideSprite(sprite);
}

// Both group calls just leave a request in the record and touch no sprite. Showing also restamps
// the start time; hiding keeps the old one.
void ScreenControl::ShowSpriteGroup(const SpriteGroupArg& arg) {
    SpriteGroup* group = FindSpriteGroup(arg);
    if (!group) return;
    group->need_visible = true;
    group->start_time = TimeOfTimer(group->timer);
    group->need_change_visibility = true;
}

void ScreenControl::HideSpriteGroup(const SpriteGroupArg& arg) {
    SpriteGroup* group = FindSpriteGroup(arg);
    if (!group) return;
    group->need_visible = false;
    group->need_change_visibility = true;
}

void ScreenControl::SetSpriteParent(const SpriteArg& child_arg, const std::string& parent) {
    if (!screen()) return;
    Sprite* child = GetSprite(child_arg);
    if (!child) return;
    // The hide must come first: ShowSprite ignores a sprite that is already shown and would leave
    // it under the old parent. A sprite that was hidden ends up shown as well.
    HideSprite(child);
    child->parent = parent;
    ShowSprite(child);
    if (services_.hooks.add_sprite_to_update_list)
        services_.hooks.add_sprite_to_update_list(*child);
    else
        child->is_in_update_sprite_list = true;
}

void ScreenControl::SetSpriteVariablesByItsNode(const SpriteArg& arg) {
    if (!screen()) return;
    Sprite* sprite = GetSprite(arg);
    if (!sprite || !sprite->node) return;
    // Copies world values, whatever the node's parent, into the record that GetSpritesByPosition
    // tests against.
    const platform::Vec3 p = sprite->node->WorldPosition();
    const platform::Vec2 s = sprite->node->WorldScale();
    sprite->position = {p.x, p.y};
    sprite->size = {s.x, s.y};
}

void ScreenControl::SetSpritePosition(const SpriteArg& arg, double x, double y, bool is_world) {
    if (!screen()) return;
    Sprite* sprite = GetSprite(arg);
    if (!sprite || !sprite->node) return;
    platform::SceneNode& node = *sprite->node;
    if (is_world)
        node.SetWorldPosition({x, y, node.WorldPosition().z});
    else
        node.SetPosition({x, y, node.Position().z});
    // The record takes the world position even when x and y were local: 20 under an unscaled,
    // unturned parent at 100 is stored as 120. The size is refreshed from the world scale too.
    SetSpriteVariablesByItsNode(sprite);
    // Dropped from both maps, together with the way, so that later track evaluation has nothing
    // left that would move the sprite off the position just set.
    for (const char* track : {"position", "offset"}) {
        sprite->tracks.erase(track);
        sprite->animated_tracks.erase(track);
    }
    sprite->way.clear();
}

void ScreenControl::SetSpriteAngle(const SpriteArg& arg, double angle, bool is_world) {
    if (!screen()) return;
    Sprite* sprite = GetSprite(arg);
    if (!sprite || !sprite->node) return;
    if (is_world)
        sprite->node->SetWorldAngle(angle);
    else
        sprite->node->SetAngle(angle);
    // Stored as passed, local or world, unlike the position, which is read back from the node.
    sprite->angle = angle;
    sprite->tracks.erase("angle");
    sprite->animated_tracks.erase("angle");
}

void ScreenControl::SetSpriteScaleFactor(const SpriteArg& arg, double sx, double sy) {
    if (!screen()) return;
    Sprite* sprite = GetSprite(arg);
    if (!sprite) return;
    sprite->scale_factor = {sx, sy};
    // The factor is not applied to the node here; clearing this flag and asking for an update
    // leave that to the evaluation, so a sprite without a node is accepted.
    sprite->static_initialized = false;
    if (services_.hooks.add_sprite_to_update_list)
        services_.hooks.add_sprite_to_update_list(*sprite);
    else
        sprite->is_in_update_sprite_list = true;
}

std::vector<Sprite*> ScreenControl::GetSpritesByPosition(double x, double y, double width, double height,
                                                         const std::optional<std::vector<Sprite*>>& sprites) const {
    std::vector<Sprite*> found;
    const AnimationScreen* current = screen();
    // A list given by the caller is searched even with no current screen.
    if (!current && !sprites) return found;
    // The same test as touches use (the record's position and size), so both agree on a sprite.
    auto visit = [&](Sprite& sprite) {
        if (!sprite.is_active || !sprite.node || !sprite.node->IsAttached()) return;
        // x and y are the centre of the rectangle: 100, 50 with size 20 by 10 covers 90 to 110 and
        // 45 to 55. A zero size tests a single point.
        if (IsRectIntersectSprite(sprite, x - width / 2, y - height / 2, x + width / 2, y + height / 2))
            found.push_back(&sprite);
    };
    if (sprites) {
        for (Sprite* sprite : *sprites)
            if (sprite) visit(*sprite);
    } else {
        // Visits unnamed sprites too, in the order they were stored.
        current->sprites.ForEach([&](const std::string&, Sprite& sprite) { visit(sprite); });
    }
    return found;
}

// There is no shown flag as sprites have, so each call attaches the node and evaluates the line
// again.
void ScreenControl::ShowTextLine(const TextLineArg& arg) {
    AnimationScreen* current = screen();
    if (!current) return;
    TextLine* line = FindTextLine(arg);
    if (!line || !line->node) return;
    if (!line->after_sprite.empty()) line->z = AfterSpriteZ(*current, line->after_sprite);
    platform::SceneNodePtr target;
    if (line->parent.empty()) {
        target = line->scene ? platform::SceneNodePtr(line->scene) : current->node;
    } else {
        // A text line's parent has to be a sprite; scene nodes are not searched as they are in
        // ShowNode.
        const Sprite* parent = current->sprites.Find(line->parent);
        if (!parent) Fail("Parent sprite '%s' not found for text-line '%s'", line->parent.c_str(), line->name.c_str());
        target = parent->node;
    }
    SetNodeZ(*line->node, line->z, true);
    if (target) line->node->AttachTo(target, platform::Space::World);
    line->static_initialized = false;
    if (services_.hooks.eval_text_line_state) services_.hooks.eval_text_line_state(*line, TimeOfTimer(line->timer));
}

void ScreenControl::HideTextLine(const TextLineArg& arg) {
    TextLine* line = FindTextLine(arg);
    if (!line || !line->node) return;
    line->node->Detach(platform::Space::World);
}

// An active line is not skipped: activating it again restarts its time and sets its text anew.
void ScreenControl::ActivateTextLine(const TextLineArg& arg) {
    TextLine* line = FindTextLine(arg);
    if (!line) return;
    line->start_time = TimeOfTimer(line->timer);
    line->is_active = true;
    line->static_initialized = false;
    // The node gets the localized text while the record keeps the source, so each activation
    // localizes afresh. An empty source leaves the node's text alone.
    if (!line->text.empty() && line->node)
        line->node->SetText(services_.hooks.localize ? services_.hooks.localize(line->text) : line->text);
    // Follows SetText because the colour factors belong to the characters now in the node.
    if (line->node) ApplyCharsColorFactors(*line);
    ShowTextLine(line);
}

void ScreenControl::DeactivateTextLine(const TextLineArg& arg) {
    TextLine* line = FindTextLine(arg);
    if (!line) return;
    line->start_time = TimeOfTimer(line->timer);
    line->is_active = false;
    HideTextLine(line);
}

void ScreenControl::SetTextLineActive(const TextLineArg& line, bool state) {
    if (state)
        ActivateTextLine(line);
    else
        DeactivateTextLine(line);
}
void ScreenControl::SetTextLinesActive(bool state, const std::vector<TextLineArg>& lines) {
    for (const TextLineArg& line : lines) SetTextLineActive(line, state);
}
void ScreenControl::ActivateTextLines(const std::vector<TextLineArg>& lines) {
    for (const TextLineArg& line : lines) ActivateTextLine(line);
}
void ScreenControl::DeactivateTextLines(const std::vector<TextLineArg>& lines) {
    for (const TextLineArg& line : lines) DeactivateTextLine(line);
}

void ScreenControl::SetCameraState(const CameraArg& arg, bool state) {
    Camera* camera = FindCamera(arg);
    if (!camera) return;
    camera->is_active = state;
    camera->start_time = TimeOfTimer(camera->timer);
    if (const auto& render = services_.render_state.screen)
        for (const platform::ViewportPtr& viewport : camera->viewports) {
            if (state)
                render->Attach(viewport);
            else
                render->Detach(viewport);
        }
    // The hook runs before the viewports are placed, because UpdateCameraViewports reads the
    // camera's width and height, which the evaluation may change.
    if (services_.hooks.eval_camera_state) services_.hooks.eval_camera_state(*camera, camera->start_time);
    if (state) UpdateCameraViewports(*camera);
}

void ScreenControl::UpdateCameraViewports(Camera& camera) const {
    const platform::Window* window = services_.window;
    if (!window || !camera.node || camera.center_viewports.empty()) return;
    const double w = window->ClientWidth();
    const double h = window->ClientHeight();
    if (w <= 0 || h <= 0) return;   // a minimised window: keep the last placement
    const double cw = camera.node->OrthoWidth();
    const double ch = camera.node->OrthoHeight();
    // Centres the camera's area in the window at one unit per pixel. A 1200 by 900 camera in a
    // 1600 by 900 window starts at (1600 - 1200) / 2 = 200 pixels, an eighth of the extent, and
    // takes three quarters of its width and the full height. A camera larger than the window gets
    // a negative start and overhangs equally on both sides.
    const platform::ScreenArea area{(w - cw) / 2 * kScreenExtent / w, (h - ch) / 2 * kScreenExtent / h,
                                    cw * kScreenExtent / w, ch * kScreenExtent / h};
    for (const platform::ViewportPtr& viewport : camera.center_viewports) viewport->area = area;
}

}  // namespace vellory
