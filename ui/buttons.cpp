// ui/buttons.cpp: the activity indicator and the `buttons` script (ui/buttons.h), and their Lua side.
#include "ui/buttons.h"

#include "core/application.h"
#include "core/screen/game.h"
#include "core/screen/input_zones.h"
#include "core/screen/screen.h"
#include "core/screen/screen_control.h"
#include "core/shell/shell.h"
#include "platform/error.h"
#include "script/binder.h"
#include "script/callback.h"

namespace vellory::ui {

using script::Value;
using script::Values;

// The sprite is set up first and Start comes last, because Start binds a callback to that sprite
// and turns it at once. If Start throws on a null timer, no periodic call has been made, so
// nothing is left to stop although the destructor does not run.
ActivityIndicator::ActivityIndicator(TimerPtr timer, const std::string& timer_name, double size, bool scale_inherit)
    : timer_(std::move(timer)), timer_name_(timer_name), activity_indicator_(platform::Sprite::Create()) {
    activity_indicator_->SetMaterial("activity_indicator");
    activity_indicator_->SetScale({size, size});
    activity_indicator_->SetInheritScale(scale_inherit);
    Start();
}

ActivityIndicator::~ActivityIndicator() { Stop(); }

void ActivityIndicator::Start() {
    // Without this check a second Start would overwrite the only handle to the running periodic
    // call, and Stop could no longer reach it.
    if (activity_indicator_action_) return;
    if (!timer_) Fail("Timer '%s' not found", timer_name_.c_str());
    // The sprite, not this object: the timer's list may outlive the indicator by one update.
    std::weak_ptr<platform::Sprite> sprite = activity_indicator_;
    activity_indicator_action_ =
        timer_->StartPeriodicCall(ACTIVITY_INDICATOR_ROTATION_SPEED, script::Callback::Make([sprite](const Values&) {
                                      // Each tick subtracts from the current angle, so from 0 it
                                      // goes -45, -90 and on past -360 without wrapping here. Once
                                      // the sprite is gone the tick does nothing.
                                      if (auto s = sprite.lock()) s->SetAngle(s->Angle() - 45);
                                      return Value();
                                  }));
}

void ActivityIndicator::Stop() {
    if (!activity_indicator_action_) return;
    activity_indicator_action_->Stop();
    // Dropping the handle makes turning() false and lets a later Start make a new periodic call
    // from the angle the sprite stopped at.
    activity_indicator_action_.reset();
}

// --- the button-state script ---

Buttons::Button* Buttons::Enabled(const std::string& name) {
    // Disabled names are kept apart from the registered buttons, so a name can be disabled before
    // AddButton knows it. Registering it does not lift that: touches stay ignored until
    // SetButtonActive turns it on.
    if (disabled_buttons_.count(name)) return nullptr;
    auto it = buttons_.find(name);
    return it == buttons_.end() ? nullptr : &it->second;
}

void Buttons::ShowLook(Button& button, bool pressed) {
    // The mark is set by SetButtonActive when it hides the elements, and only AddButton clears it.
    // Until then touches may still change is_pressed, but the screen stays as it is.
    if (button.state == STATE_DEACTIVATED) return;
    const Look& off = pressed ? button.active : button.pressed;
    const Look& on = pressed ? button.pressed : button.active;
    // The old look goes off before the new one comes on, so that a name in both stays visible.
    // With active {up, label} and pressed {down, label}, a press turns off up and label, then
    // turns on down and label; the reverse order would leave label off. Each function is tested
    // because calling an empty std::function throws.
    if (screen_.deactivate_sprites) screen_.deactivate_sprites(off.sprites);
    if (screen_.deactivate_text_lines) screen_.deactivate_text_lines(off.text_lines);
    if (screen_.activate_sprites) screen_.activate_sprites(on.sprites);
    if (screen_.activate_text_lines) screen_.activate_text_lines(on.text_lines);
}

void Buttons::AddButton(const std::string& name, std::vector<std::string> active_sprites,
                        std::vector<std::string> active_text_lines, std::vector<std::string> pressed_sprites,
                        std::vector<std::string> pressed_text_lines) {
    auto [it, added] = buttons_.try_emplace(name);
    if (added) {
        it->second.active = {std::move(active_sprites), std::move(active_text_lines)};
        it->second.pressed = {std::move(pressed_sprites), std::move(pressed_text_lines)};
    }
    // The mark has to be cleared before ShowLook, which returns early for a deactivated button.
    it->second.state.clear();
    ShowLook(it->second, false);
}

void Buttons::OnPressed(const std::string& name) {
    if (Button* b = Enabled(name)) {
        b->is_pressed = true;
        ShowLook(*b, true);
    }
}

// A click ends the hold and brings back the normal look; it runs no action of the button itself.
void Buttons::OnClick(const std::string& name) {
    if (Button* b = Enabled(name)) {
        b->is_pressed = false;
        ShowLook(*b, false);
    }
}

// Enter and leave change the look but not is_pressed, so a touch that slides off a held button and
// back shows it pressed again. A touch that began elsewhere finds is_pressed false and changes
// nothing.
void Buttons::OnEnterTouch(const std::string& name) {
    if (Button* b = Enabled(name); b && b->is_pressed) ShowLook(*b, true);
}

void Buttons::OnLeaveTouch(const std::string& name) {
    if (Button* b = Enabled(name); b && b->is_pressed) ShowLook(*b, false);
}

void Buttons::SetButtonActive(const std::string& name, bool state, bool deactivate_elements) {
    if (state) {
        // Enabling only lets touches through again. Elements hidden by an earlier call stay
        // hidden, since the deactivated mark remains until AddButton is called for the name.
        disabled_buttons_.erase(name);
        return;
    }
    // The name is recorded before the lookup, so disabling works for a button not registered yet.
    disabled_buttons_.insert(name);
    auto it = buttons_.find(name);
    if (it == buttons_.end() || !deactivate_elements) return;
    // Both looks are turned off because either one may be showing at this moment.
    for (const Look* look : {&it->second.active, &it->second.pressed}) {
        if (screen_.deactivate_sprites) screen_.deactivate_sprites(look->sprites);
        if (screen_.deactivate_text_lines) screen_.deactivate_text_lines(look->text_lines);
    }
    it->second.state = STATE_DEACTIVATED;
}

void Buttons::OnScreenTouchUp() {
    for (auto& [name, button] : buttons_) {
        // OnLeaveTouch restores the normal look only while is_pressed is true, so the flag is
        // cleared after it. The flag is cleared for disabled buttons too, which OnLeaveTouch
        // skips.
        OnLeaveTouch(name);
        button.is_pressed = false;
    }
}

namespace {

const Value& Arg(const Values& args, std::size_t i) {
    // Static because a reference to it is returned; a missing trailing argument thus reads as none
    // instead of indexing past the end.
    static const Value none;
    return i < args.size() ? args[i] : none;
}

std::string Name(const Values& args, const char* op) {
    const Value& v = Arg(args, 0);
    if (!v.IsText()) Fail("%s: a button name expected", op);
    return v.AsText();
}

// A list of names; a single text is a list of one, anything else none.
std::vector<std::string> Names(const Value& v) {
    std::vector<std::string> out;
    if (v.IsText()) out.push_back(v.AsText());
    // Only the array part is read, in order; keyed entries are not looked at and items that are
    // not text are dropped.
    if (v.IsTable())
        for (const Value& item : v.AsTable()->array)
            if (item.IsText()) out.push_back(item.AsText());
    return out;
}

}  // namespace

void Buttons::DeclareOperations(Operations& ops) {
    // The operations capture a bare `this`, so they must not be called after this object is
    // destroyed.
    ops.Add("AddButton", [this](const Values& a) {
        AddButton(Name(a, "AddButton"), Names(Arg(a, 1)), Names(Arg(a, 2)), Names(Arg(a, 3)), Names(Arg(a, 4)));
        return Value();
    });
    const std::pair<const char*, void (Buttons::*)(const std::string&)> touches[] = {
        {"OnPressed", &Buttons::OnPressed},
        {"OnClick", &Buttons::OnClick},
        {"OnEnterTouch", &Buttons::OnEnterTouch},
        {"OnLeaveTouch", &Buttons::OnLeaveTouch},
    };
    // The init captures copy the name and the method pointer out of the local array, which is gone
    // when the operation runs. The name points to a string literal, so the copied pointer stays
    // valid.
    for (const auto& [op, method] : touches)
        ops.Add(op, [this, op = op, method = method](const Values& a) {
            (this->*method)(Name(a, op));
            return Value();
        });
    ops.Add("SetButtonActive", [this](const Values& a) {
        SetButtonActive(Name(a, "SetButtonActive"), Arg(a, 1).Truthy(), Arg(a, 2).Truthy());
        return Value();
    });
}

namespace {

// The looks act on the screen the script was made for, and on nothing once it is gone.
ButtonScreen ScreenOf(Application& app, std::weak_ptr<AnimationScreen> screen) {
    // Wraps an action so that the screen is looked up at each call, not once at creation. The weak
    // pointer keeps the looks from holding the screen alive; made with no screen, they do nothing.
    auto on = [&app, screen](auto act) {
        return [&app, screen, act](const std::vector<std::string>& names) {
            auto live = screen.lock();
            // ScreenControl is given the game and not a screen, so this first makes sure that the
            // script's own screen is still the current one. HasGame is asked before game() is
            // used.
            if (!live || !app.shell().HasGame() || app.shell().game().current_screen != live) return;
            ScreenControl control(app.shell().game(), app.engine(), app.screen_services());
            act(control, names);
        };
    };
    auto sprites = [](const std::vector<std::string>& names) { return std::vector<SpriteArg>(names.begin(), names.end()); };
    auto lines = [](const std::vector<std::string>& names) { return std::vector<TextLineArg>(names.begin(), names.end()); };
    ButtonScreen out;
    out.activate_sprites = on([sprites](ScreenControl& c, const auto& n) { c.ActivateSprites(sprites(n)); });
    out.deactivate_sprites = on([sprites](ScreenControl& c, const auto& n) { c.DeactivateSprites(sprites(n)); });
    out.activate_text_lines = on([lines](ScreenControl& c, const auto& n) { c.ActivateTextLines(lines(n)); });
    out.deactivate_text_lines = on([lines](ScreenControl& c, const auto& n) { c.DeactivateTextLines(lines(n)); });
    return out;
}

}  // namespace

void RegisterButtons(Application& app) {
    script::Engine& engine = app.engine();
    engine.SetGlobal("ACTIVITY_INDICATOR_ROTATION_SPEED", Value(ACTIVITY_INDICATOR_ROTATION_SPEED));
    engine.SetGlobal("STATE_DEACTIVATED", Value(std::string(STATE_DEACTIVATED)));
    script::Binder bind(engine);
    script::Engine* e = &engine;
    bind.Global("CreateActivityIndicator", [&app, e](double size, std::optional<std::string> timer,
                                                     std::optional<bool> scale_inherit) {
        const std::string timer_name = timer.value_or("default");
        std::shared_ptr<AnimationScreen> screen = app.shell().HasGame() ? app.shell().game().current_screen : nullptr;
        // With no current screen the timer passed is null, and the constructor throws the error
        // that names the timer.
        auto indicator = std::make_shared<ActivityIndicator>(screen ? screen->FindTimer(timer_name) : nullptr,
                                                             timer_name, size, scale_inherit.value_or(false));
        // The table's closures own the indicator; the sprite reads as the current screen's node.
        std::weak_ptr<AnimationScreen> weak_screen = screen;
        script::Binder ops = script::Binder::NewTable(*e);
        // Making the record needs the screen's script objects, so this fails once the screen is
        // gone. Start and Stop use only the indicator and have no such check.
        ops.Function("GetSprite", [e, indicator, weak_screen]() -> Value {
            auto live = weak_screen.lock();
            if (!live) Fail("CreateActivityIndicator - its screen is gone");
            return ScreenRecordValue(*e, *live->script_objects.Record(*e, indicator->GetSprite()));
        });
        ops.Function("Start", [indicator] { indicator->Start(); });
        ops.Function("Stop", [indicator] { indicator->Stop(); });
        return ops.TableValue();
    });

    app.resolver().RegisterNative("buttons", [&app](const platform::NodePtr&, const Value&) {
        std::shared_ptr<AnimationScreen> screen = app.shell().HasGame() ? app.shell().game().current_screen : nullptr;
        auto buttons = std::make_shared<Buttons>(ScreenOf(app, screen));
        if (screen && screen->node) {
            auto sprite = platform::Sprite::Create("buttons_screen_events");
            sprite->SetMaterial("transparent");
            sprite->AttachTo(screen->node);
            // The handler must not own the script: the script owns the sprite that carries the
            // zone. Once the script is gone, a touch-up does nothing.
            std::weak_ptr<Buttons> weak = buttons;
            AttachInputZoneToNode(app.input_zones(), screen->script_objects.input, sprite,
                                  platform::InputNotification::ScreenTouchUp,
                                  [weak](const platform::ViewportPtr&, platform::InputNotification,
                                         const platform::TouchContext&) {
                                      if (auto live = weak.lock()) live->OnScreenTouchUp();
                                  });
            // Moved only here, after the attach calls above have used the pointer.
            buttons->KeepScreenEventsSprite(std::move(sprite));
        }
        return buttons;
    });
}

}  // namespace vellory::ui
