// ui/screen_window_services.cpp: the window manager on the current screen (ui/screen_window_services.h).
#include "ui/screen_window_services.h"

#include "core/shell/activation.h"
#include "core/application.h"
#include "core/screen/cameras.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "core/screen/touch_queue.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/screen_control.h"
#include "core/screen/screen_scripts.h"
#include "core/shell/shell.h"
#include "core/content/sound.h"
#include "core/timers/timers.h"
#include "core/helpers/utilities.h"
#include "core/screen/screen_start.h"
#include "platform/log.h"
#include "ui/buttons.h"
#include "ui/dialog_calls.h"
#include "platform/scene.h"
#include "script/callback.h"
#include "script/engine.h"

namespace vellory::ui {

namespace {
// Carries out the window manager's requests on one screen, held weakly, and on the application
// around it. Methods that touch sprites, text lines, cameras or variables first ask Current(), and
// a request for a screen that has been left ends quietly, except in LoadScreenPart, which fails
// aloud. State changes that ScreenControl knows go through a short-lived control; materials,
// textures and camera bounds are written straight to the scene nodes. Callbacks handed to the
// shell or the "ui" timer carry weak tokens and test them when they run. The map of saved
// materials links SetSpriteTransparent and SetSpriteMaterial, so both must keep it in step.
constexpr const char* TRANSPARENT_MATERIAL = "transparent";

// Adapts a timer's action to the handle the window manager holds. Stop drops the pointer after
// stopping, so a second Stop, or one on a null action, does nothing.
class TimerActionHandle : public WindowServices::Action {
public:
    explicit TimerActionHandle(TimerActionPtr action) : action_(std::move(action)) {}
    void Stop() override {
        if (action_) action_->Stop();
        action_.reset();
    }

private:
    TimerActionPtr action_;
};

// Returned where no timer action could be made, so callers get a handle they can Stop without
// testing for null.
class NoAction : public WindowServices::Action {
public:
    void Stop() override {}
};
}  // namespace

// The screen is kept as a weak pointer, so these services never prolong its life.
ScreenWindowServices::ScreenWindowServices(Application& app, std::weak_ptr<AnimationScreen> screen)
    : app_(app), screen_(std::move(screen)) {}

// The flag is cleared as well as released: a callback that already locked the token still sees
// false.
ScreenWindowServices::~ScreenWindowServices() { *alive_ = false; }

// Besides being alive, the screen must be the very object the shell's game holds as current. The
// result is a raw pointer taken from a lock that ends here, so fetch it anew in each call and
// don't store it.
AnimationScreen* ScreenWindowServices::Current() const {
    auto screen = screen_.lock();
    if (!screen || !app_.shell().HasGame() || app_.shell().game().current_screen != screen) return nullptr;
    return screen.get();
}

// Both tokens are weak, so a queued action keeps neither the services nor the screen alive. The
// test is made when the action runs, not when it is queued, and it asks whether the screen exists,
// not whether it is still current.
std::function<void()> ScreenWindowServices::Guarded(std::function<void()> action) const {
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<AnimationScreen> screen = screen_;
    return [alive, screen, action = std::move(action)] {
        auto token = alive.lock();
        if (!token || !*token || screen.expired()) return;
        action();
    };
}

// Pause and resume go to the application's activation without asking Current(), so a pause can
// still be lifted after the screen has changed.
void ScreenWindowServices::PauseGame() { app_.activation().PauseGame(false); }
void ScreenWindowServices::ResumeGame() { app_.activation().ResumeGame(); }

void ScreenWindowServices::SetScreenInput(bool on) {
    if (AnimationScreen* screen = Current()) vellory::SetInputState(screen, on);
}

void ScreenWindowServices::SetCameraInput(const std::string& camera, bool on) {
    AnimationScreen* screen = Current();
    if (!screen) return;
    // Input is a flag of the viewport, not of the camera, so a camera shown in several viewports
    // has them all switched together.
    if (Camera* record = screen->cameras.Find(camera))
        for (const auto& viewport : record->viewports) viewport->input_enabled = on;
}

void ScreenWindowServices::SetCameraState(const std::string& camera, bool on) {
    AnimationScreen* screen = Current();
    // Unknown names are filtered out here, before a control is built, so a window may name a
    // camera its screen lacks.
    if (!screen || !screen->cameras.Contains(camera)) return;
    ScreenControl control(app_.shell().game(), app_.engine(), app_.screen_services());
    control.SetCameraState(camera, on);
}

void ScreenWindowServices::SetSpriteActive(const std::string& sprite, bool active) {
    AnimationScreen* screen = Current();
    if (!screen || !screen->sprites.Contains(sprite)) return;
    ScreenControl control(app_.shell().game(), app_.engine(), app_.screen_services());
    control.SetSpriteActive(sprite, active);
}

bool ScreenWindowServices::IsSpriteActive(const std::string& sprite) {
    AnimationScreen* screen = Current();
    const Sprite* record = screen ? screen->sprites.Find(sprite) : nullptr;
    // An unknown sprite, or a screen no longer current, counts as inactive.
    return record && record->is_active;
}

// Buttons are switched by the screen's "buttons" script rather than through the sprite record.
// Without the script collection, that script or its SetButtonActive function, the request has no
// effect.
void ScreenWindowServices::SetButtonActive(const std::string& sprite, bool active) {
    if (!Current() || !app_.shell().game().scripts) return;
    ScreenScript* buttons = app_.shell().game().scripts->Find("buttons");
    if (buttons && buttons->Has("SetButtonActive")) buttons->Call("SetButtonActive", {script::Value(sprite), script::Value(active)});
}

void ScreenWindowServices::SetSpriteTransparent(const std::string& sprite, bool transparent) {
    AnimationScreen* screen = Current();
    if (!screen) return;
    Sprite* record = screen->sprites.Find(sprite);
    if (!record || !record->node) return;
    if (transparent) {
        // Saved on the first hiding alone. If a sprite with material "panel" is hidden twice, the
        // second call finds the entry and leaves "panel" there; saving again would store the
        // transparent material and the sprite could not be shown again.
        if (!saved_materials_.count(sprite)) saved_materials_[sprite] = record->node->Material();
        record->node->SetMaterial(TRANSPARENT_MATERIAL);
        return;
    }
    auto it = saved_materials_.find(sprite);
    // No entry means the sprite was not hidden through here, so its material stays as it is.
    // Erasing the entry after the restore lets the next hiding save afresh.
    if (it == saved_materials_.end()) return;
    record->node->SetMaterial(it->second);
    saved_materials_.erase(it);
}

bool ScreenWindowServices::IsSpriteTransparent(const std::string& sprite) {
    AnimationScreen* screen = Current();
    if (!screen) return false;
    Sprite* record = screen->sprites.Find(sprite);
    // Judged by the node's present material, not by the saved map, so a sprite that was given the
    // transparent material in another way counts too.
    return record && record->node && record->node->Material() == TRANSPARENT_MATERIAL;
}

void ScreenWindowServices::SetTextLine(const std::string& line, const std::string& text, bool active) {
    AnimationScreen* screen = Current();
    if (!screen) return;
    TextLine* record = screen->text_lines.Find(line);
    if (!record) return;
    ScreenControl control(app_.shell().game(), app_.engine(), app_.screen_services());
    // The line's state is set first and the text after it, whatever `active` is, so a line being
    // switched off still takes its new text.
    control.SetTextLineActive(line, active);
    // An empty text leaves the layout's own localized key shown.
    if (record->node && !text.empty()) record->node->SetText(text);
}

// The action is wrapped by Guarded before it is queued, so a window closed together with its
// screen before the next update leaves nothing to run.
void ScreenWindowServices::ExecuteOnNextUpdate(std::function<void()> action) {
    app_.shell().ExecuteOnNextUpdate(script::Callback::Make([run = Guarded(std::move(action))](const script::Values&) {
                                         run();
                                         return script::Value();
                                     }),
                                     false);
}

WindowServices::ActionPtr ScreenWindowServices::UiDelayedAction(double delay, std::function<void()> action) {
    AnimationScreen* screen = Current();
    TimerPtr ui = screen ? screen->FindTimer("ui") : nullptr;
    // With no current screen or no "ui" timer the action is dropped, not run at once; the caller
    // still gets a handle.
    if (!ui) return std::make_shared<NoAction>();
    auto callback = script::Callback::Make([run = Guarded(std::move(action))](const script::Values&) {
        run();
        return script::Value();
    });
    return std::make_shared<TimerActionHandle>(ui->DelayedAction(delay, callback));
}

void ScreenWindowServices::PlaySound(const std::string& sound) {
    if (Current()) app_.sound().PlaySound(sound);
}

void ScreenWindowServices::ClearUrlSpritesCache() {
    // The global is looked up on each call, so a function bound or replaced later is found.
    const script::Value clear = app_.engine().GetGlobal("ClearUrlSpritesCache");
    if (clear.IsFunction()) clear.AsFunction()->Call();
}

void ScreenWindowServices::ReleaseUnused() { app_.resource_helpers().PerformUnloadUnusedResources(); }

bool ScreenWindowServices::HasSprite(const std::string& sprite) {
    AnimationScreen* screen = Current();
    return screen && screen->sprites.Contains(sprite);
}

bool ScreenWindowServices::HasTextLine(const std::string& line) {
    AnimationScreen* screen = Current();
    return screen && screen->text_lines.Contains(line);
}

void ScreenWindowServices::LoadScreenPart(const std::string& file) {
    // A part can't be loaded without a screen to receive it, so this is reported as a failure
    // naming the file instead of being passed over.
    if (!Current()) Fail("PrepareAnimationScreenPart (%s) - no current screen", file.c_str());
    ScreenControl control(app_.shell().game(), app_.engine(), app_.screen_services());
    PrepareAnimationScreenPart(control, app_.LoadContext(), file, std::nullopt);
}

void ScreenWindowServices::SetSpriteMaterial(const std::string& sprite, const std::string& material) {
    AnimationScreen* screen = Current();
    Sprite* record = screen ? screen->sprites.Find(sprite) : nullptr;
    if (!record || !record->node) return;
    // A hidden window's sprite keeps the new material for its return.
    if (auto it = saved_materials_.find(sprite); it != saved_materials_.end()) it->second = material;
    else record->node->SetMaterial(material);
}

std::optional<std::pair<double, double>> ScreenWindowServices::LayoutSize(const std::string& sprite) {
    AnimationScreen* screen = Current();
    Sprite* record = screen ? screen->sprites.Find(sprite) : nullptr;
    // An absent sprite or layout gives nullopt, so the caller can tell it from a size that was
    // read.
    if (!record || !record->layout) return std::nullopt;
    return std::pair{LayoutNumber(record->layout, "Width"), LayoutNumber(record->layout, "Height")};
}

void ScreenWindowServices::SetPicture(const std::string& sprite, const std::string& material,
                                      std::optional<std::pair<double, double>> world_size) {
    AnimationScreen* screen = Current();
    Sprite* record = screen ? screen->sprites.Find(sprite) : nullptr;
    if (!record || !record->node) return;
    // Goes through SetSpriteMaterial so that a hidden sprite stays hidden and gets the picture
    // when it is shown again.
    SetSpriteMaterial(sprite, material);
    platform::Vec2 tex_size{1, 1}, tex_offset{0, 0};
    // The material's name is also tried as a sprite's name: if such a sprite has a layout, its
    // TexSize and TexOffset choose the part of the texture to show. Otherwise size 1;1 and offset
    // 0;0 apply, the whole texture.
    if (const Sprite* named = screen->sprites.Find(material); named && named->layout) {
        try {
            const script::Vec size = StringToVec(GetNodeChildAttributeOr(named->layout, "TexSize", "1;1"));
            const script::Vec offset = StringToVec(GetNodeChildAttributeOr(named->layout, "TexOffset", "0;0"));
            tex_size = {size.v[0], size.v[1]};
            tex_offset = {offset.v[0], offset.v[1]};
        } catch (const std::exception&) {
            // Both values go back to the defaults together, so a readable size is never paired
            // with an offset that failed.
            tex_size = {1, 1};
            tex_offset = {0, 0};
        }
    }
    record->node->SetTextureSize(tex_size);
    record->node->SetTextureOffset(tex_offset);
    if (world_size) {
        record->node->SetWorldScale({world_size->first, world_size->second});
        record->is_manual_scale = true;   // the fitted size holds over the layout's
    }
    // These tracks govern the values just set by hand, so they are removed lest they write over
    // the picture. The size track goes even when no world size was given.
    record->tracks.erase("size");
    record->tracks.erase("texsize");
    record->tracks.erase("texoffset");
}

// The returned pointer owns the spinner through its deleter, which holds the indicator; keep it
// for as long as the spinner should turn. Null means there is no parent node to carry it or the
// indicator could not be made, and the alert can go on without one.
std::shared_ptr<void> ScreenWindowServices::StartSpinner(const std::string& parent_sprite) {
    AnimationScreen* screen = Current();
    Sprite* parent = screen ? screen->sprites.Find(parent_sprite) : nullptr;
    if (!parent || !parent->node) return nullptr;
    const script::Value size = screen->vars.TryGet("activity_indicator_size", script::Value());
    try {
        auto indicator = std::make_shared<ActivityIndicator>(screen->FindTimer("ui"), "ui",
                                                             size.IsNumber() ? size.AsNumber() : 0.2, false);
        indicator->GetSprite()->SetPosition({0, -0.2, -0.01});
        indicator->GetSprite()->AttachTo(parent->node);
        // The handle's end takes the spinner off and stops it.
        return std::shared_ptr<void>(indicator.get(), [indicator](void*) {
            indicator->Stop();
            indicator->GetSprite()->Detach();
        });
    } catch (const std::exception& e) {
        platform::Log("The alert's spinner can't turn: ", e.what());
        return nullptr;
    }
}

std::shared_ptr<void> ScreenWindowServices::LoadResource(const std::string& file) {
    if (file.empty() || !Current()) return nullptr;
    return app_.resource_helpers().LoadResource(file);
}

// Reads the four bounds that SetCameraExtent writes, so an extent taken here can be handed back
// later to restore the camera.
std::optional<WindowServices::Extent> ScreenWindowServices::CameraExtent(const std::string& camera) {
    AnimationScreen* screen = Current();
    Camera* record = screen ? screen->cameras.Find(camera) : nullptr;
    if (!record || !record->node) return std::nullopt;
    using P = platform::CameraParam;
    const auto& n = *record->node;
    return Extent{n.Param(P::Left), n.Param(P::Right), n.Param(P::Bottom), n.Param(P::Top)};
}

void ScreenWindowServices::SetCameraExtent(const std::string& camera, const Extent& e) {
    AnimationScreen* screen = Current();
    Camera* record = screen ? screen->cameras.Find(camera) : nullptr;
    if (!record || !record->node) return;
    using P = platform::CameraParam;
    record->node->SetParam(P::Left, e.left);
    record->node->SetParam(P::Right, e.right);
    record->node->SetParam(P::Bottom, e.bottom);
    record->node->SetParam(P::Top, e.top);
}

void ScreenWindowServices::SetVector(const std::string& name, double x, double y) {
    // The vector has four slots but a length of 2, so x and y count and the zeros are filler.
    if (AnimationScreen* screen = Current()) screen->vars.Set(name, script::Value(script::Vec{{x, y, 0, 0}, 2}));
}

WindowServices::ActionPtr ScreenWindowServices::UiSlowAction(double duration, std::function<void(double)> progress) {
    AnimationScreen* screen = Current();
    TimerPtr ui = screen ? screen->FindTimer("ui") : nullptr;
    if (!ui) return std::make_shared<NoAction>();
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<AnimationScreen> weak = screen_;
    // Guarded wraps actions without arguments, so its two life tests are repeated here for a
    // callback that takes the progress number. A call without a number is ignored.
    auto callback = script::Callback::Make([alive, weak, progress = std::move(progress)](const script::Values& args) {
        auto token = alive.lock();
        if (token && *token && !weak.expired() && !args.empty() && args[0].IsNumber()) progress(args[0].AsNumber());
        return script::Value();
    });
    TimerActionPtr action = ui->SlowAction(duration, callback);
    // The timer may give no action back; the caller still receives a handle it can stop.
    if (!action) return std::make_shared<NoAction>();
    return std::make_shared<TimerActionHandle>(action);
}

}  // namespace vellory::ui
