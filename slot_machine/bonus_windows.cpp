// slot_machine/bonus_windows.cpp: the window functions of bonus screens. A bonus pack's windows are
// sets of sprites and text lines of the current screen, switched at once or faded on the
// "default" timer; a hide locks input until its fade is over.
#include "slot_machine/bonus_windows.h"

#include "core/application.h"
#include "core/screen/screen.h"
#include "core/screen/screen_runtime.h"
#include "core/screen/sprites.h"
#include "core/screen/text_helpers.h"
#include "core/screen/text_lines.h"
#include "core/screen/touch_queue.h"
#include "platform/error.h"
#include "platform/log.h"
#include "script/binder.h"
#include "script/callback.h"
#include "script/engine.h"

namespace vellory {
namespace {

using script::Value;

// The sprite is optional: SetBlocker does nothing on a screen without it.
constexpr const char* kBlocker = "blocker";

// Every name of a list; records come as their names from the Lua side.
std::vector<std::string> Names(const Value& list) {
    // A nil list gives no names, so scripts may leave out the lists they don't need. Entries that
    // aren't text are skipped.
    std::vector<std::string> names;
    if (!list.IsTable()) return names;
    for (const Value& entry : list.AsTable()->array)
        if (entry.IsText()) names.push_back(entry.AsText());
    return names;
}

// Checked before anything on the screen changes. 0 and 3600 are accepted; the condition is written
// as a negated range because a NaN fails both comparisons and is thereby refused.
double FadeTime(const Value& time) {
    if (!time.IsNumber()) Fail("show_time: a number expected");
    const double t = time.AsNumber();
    // A fade of a NaN, negative or endless time would never settle.
    if (!(t >= 0 && t <= 3600)) Fail("show_time out of range");
    return t;
}

// Plain pointers into the current screen, used only during the call that resolved them. The
// delayed actions keep names or the script lists instead and look them up again.
struct Window {
    std::vector<Sprite*> sprites;
    std::vector<TextLine*> lines;
};

// Every sprite name must exist (the GetSprite error otherwise); missing text lines are skipped.
Window Resolve(ScreenControl& control, const Value& sprites, const Value& lines) {
    Window w;
    for (const std::string& name : Names(sprites)) w.sprites.push_back(control.GetSprite(SpriteArg(name)));
    for (const std::string& name : Names(lines))
        if (TextLine* line = control.FindTextLine(TextLineArg(name))) w.lines.push_back(line);
    return w;
}

class BonusWindows {
public:
    explicit BonusWindows(Application& app) : app_(app) {}

    // Both sprite lists are resolved before the first switch, so an unknown sprite name leaves the
    // screen unchanged. Switching off comes last: a sprite in both lists ends up inactive.
    void Activate(const Value& sprites, const Value& deactivate, const Value& lines) {
        ScreenControl& c = Control();
        const Window w = Resolve(c, sprites, lines);
        const Window off = Resolve(c, deactivate, Value());
        for (Sprite* s : w.sprites) c.ActivateSprite(s);
        for (TextLine* l : w.lines) c.ActivateTextLine(l);
        for (Sprite* s : off.sprites) c.DeactivateSprite(s);
    }

    void Deactivate(const Value& sprites, const Value& lines) {
        ScreenControl& c = Control();
        const Window w = Resolve(c, sprites, lines);
        for (Sprite* s : w.sprites) c.DeactivateSprite(s);
        for (TextLine* l : w.lines) c.DeactivateTextLine(l);
    }

    // Sets the new elements fading in and switches the `deactivate` sprites off at once, without a
    // fade. With `blocker`, the blocker sprite and on_show follow after the same time as the fade.
    void Show(const Value& sprites, const Value& deactivate, const Value& lines, const Value& time, const Value& on_show,
              bool blocker) {
        ScreenControl& c = Control();
        const double t = FadeTime(time);
        const Window w = Resolve(c, sprites, lines);
        const Window off = Resolve(c, deactivate, Value());
        TextHelpers text = Helpers();
        // A text line has two nodes, the text and its stroke, and both must fade together; FadeIn
        // skips a missing one.
        for (TextLine* l : w.lines) {
            c.ActivateTextLine(l);
            FadeIn(text, l->node, t);
            FadeIn(text, l->stroked_text_line, t);
        }
        for (Sprite* s : w.sprites) {
            c.ActivateSprite(s);
            FadeIn(text, s->node, t);
        }
        for (Sprite* s : off.sprites) c.DeactivateSprite(s);
        // The blocker sprite and the on_show call belong to the blocker variant; the other one is
        // finished here.
        if (!blocker) return;
        script::CallbackPtr done = on_show.IsFunction() ? on_show.AsFunction() : nullptr;
        Later(t, [this, done] {
            // The blocker is on before the script's callback runs, so a callback that hides the
            // window again finds it on and can take it off.
            SetBlocker(true);
            if (done) script::SafeCall(*done, {}, "bonus window");
        });
    }

    // Turns input off, fades the elements out, and after the same time deactivates them, turns
    // input on again and calls on_hide. Names and time are checked before input goes off, since an
    // error after that point would skip the step that restores it.
    void Hide(const Value& sprites, const Value& lines, const Value& time, const Value& on_hide) {
        ScreenControl& c = Control();
        const double t = FadeTime(time);
        // Every name is resolved first: a bad one leaves input on and nothing fading.
        Window w;
        try {
            w = Resolve(c, sprites, lines);
        } catch (const std::exception& e) {
            Log("BonusHideWindowByAlpha: ", e.what());
            throw;
        }
        SetInputState(c.screen(), false);
        TextHelpers text = Helpers();
        // The end action holds the sprite's name, not its pointer: by then the screen may be gone,
        // and the runtime is asked for afresh.
        for (Sprite* s : w.sprites) FadeOut(text, s->node, t, [this, name = s->name] {
            if (ScreenRuntime* r = app_.runtime()) r->control().DeactivateSprite(SpriteArg(name));
        });
        for (TextLine* l : w.lines) {
            FadeOut(text, l->node, t, [this, name = l->name] {
                if (ScreenRuntime* r = app_.runtime())
                    if (r->control().FindTextLine(TextLineArg(name))) r->control().DeactivateTextLine(TextLineArg(name));
            });
            // The stroke needs no end action, because deactivating the line is left to the fade of
            // its main node.
            FadeOut(text, l->stroked_text_line, t, nullptr);
        }
        script::CallbackPtr done = on_hide.IsFunction() ? on_hide.AsFunction() : nullptr;
        // Deactivates the whole window again from the lists. This also catches lines without a
        // node, whose fade never started and so ran no end action.
        Later(t, [this, sprites, lines, done] {
            ScreenRuntime* r = app_.runtime();
            if (!r) return;
            // An error is logged and not passed on here, because the steps after it must still
            // run: otherwise input would stay off.
            try {
                Deactivate(sprites, lines);
            } catch (const std::exception& e) {
                Log("BonusHideWindowByAlpha: ", e.what());
            }
            // Cleared a second time because a Show may have raised the blocker during the fade.
            // With a 2 s Show and a 2 s Hide called 1 s later, the blocker goes off at 1 s, on at
            // 2 s through Show's action, and off for good at 3 s.
            SetBlocker(false);
            SetInputState(r->control().screen(), true);
            if (done) script::SafeCall(*done, {}, "bonus window");
        });
        SetBlocker(false);
    }

private:
    // Fails when there is no current screen. The end actions of Hide ask app_.runtime()
    // themselves, so that they can return quietly in that case.
    ScreenControl& Control() {
        ScreenRuntime* runtime = app_.runtime();
        if (!runtime) Fail("No current screen");
        return runtime->control();
    }
    // Built anew for each call, because it is tied to the screen that is current at that moment;
    // the registry is the application's and outlives the helper object.
    TextHelpers Helpers() {
        TextHelperServices services{&app_.timers(), &app_.app_data(), TextLineFonts{&app_.fonts(), {}}};
        return TextHelpers(Control(), services, app_.text_helper_registry());
    }
    void SetBlocker(bool on) {
        ScreenControl& c = Control();
        if (Sprite* blocker = c.FindSprite(SpriteArg(kBlocker))) c.SetSpriteActive(blocker, on);
    }
    // Runs `action` once on the current screen's "default" timer, the same one the fades use. The
    // timer takes script callbacks, so the action is wrapped in one that returns an empty value.
    void Later(double seconds, std::function<void()> action) {
        TimerPtr timer = Control().screen()->FindTimer("default");
        if (!timer) Fail("Timer 'default' not found");
        // The timer ends with its screen, and the action with it.
        timer->DelayedAction(seconds, script::Callback::Make([action](const script::Values&) {
            action();
            return Value();
        }));
    }
    // Alpha is set to 0 before the change starts, so the element doesn't flash at its old alpha.
    // The colour itself is kept, but the target alpha is 1: an element that had 0.7 ends at 1.
    static void FadeIn(TextHelpers& text, const platform::SceneNodePtr& node, double t) {
        if (!node) return;
        platform::Color c = node->GetColor();
        c.a = 0;
        node->SetColor(c);
        c.a = 1;
        text.ChangeSpriteColorSlowly("default", node, c, t);
    }
    // Alpha is not reset first, so hiding a half-shown window starts from the alpha it has
    // reached. For a missing node neither the fade nor `end` runs.
    static void FadeOut(TextHelpers& text, const platform::SceneNodePtr& node, double t, std::function<void()> end) {
        if (!node) return;
        platform::Color c = node->GetColor();
        c.a = 0;
        script::CallbackPtr cb;
        if (end)
            cb = script::Callback::Make([end](const script::Values&) {
                end();
                return Value();
            });
        text.ChangeSpriteColorSlowly("default", node, c, t, cb);
    }

    Application& app_;
};

}  // namespace

// One native function serves the five script functions, told apart by `op`. The arguments go by
// position and differ per operation: the second is the deactivate list for "activate" and the
// shows, but the text lines for "deactivate" and "hide".
void BindBonusWindowFunctions(Application& app) {
    auto windows = std::make_shared<BonusWindows>(app);
    script::Engine& engine = app.engine();
    script::Binder bind(engine);
    bind.Global("__BonusWindows", [windows](std::string op, Value a, Value b, Value c, Value d, Value e) {
        if (op == "activate") windows->Activate(a, b, c);
        else if (op == "deactivate") windows->Deactivate(a, b);
        else if (op == "show") windows->Show(a, b, c, d, e, false);
        else if (op == "show_blocker") windows->Show(a, b, c, d, e, true);
        else if (op == "hide") windows->Hide(a, b, c, d);
    });
    // Lists may hold records: each becomes its name, read raw so that no pack code runs here.
    const script::FunctionRef& wrap = engine.SharedFunction("bonus_windows.globals", R"(
        return function(call)
          local function names(list)
            if type(list) ~= "table" then return nil end
            local out = {}
            for i = 1, math.min(rawlen(list), 10000) do
              local e = rawget(list, i)
              if type(e) == "string" then out[#out + 1] = e
              elseif type(e) == "userdata" then out[#out + 1] = e.name end
            end
            return out
          end
          return function(sprites, deactivate, textlines)
                   call("activate", names(sprites), names(deactivate), names(textlines))
                 end,
                 function(sprites, textlines) call("deactivate", names(sprites), names(textlines)) end,
                 function(sprites, deactivate, textlines, show_time, on_show)
                   call("show", names(sprites), names(deactivate), names(textlines), show_time, on_show)
                 end,
                 function(sprites, deactivate, textlines, show_time, on_show)
                   call("show_blocker", names(sprites), names(deactivate), names(textlines), show_time, on_show)
                 end,
                 function(sprites, textlines, show_time, on_hide)
                   call("hide", names(sprites), names(textlines), show_time, on_hide)
                 end
        end)");
    script::Values made = engine.CallKeepingTables(wrap, {engine.GetGlobal("__BonusWindows")});
    // The order must match the order in which the script returns its functions, since they are
    // paired by index: the third is "show", without the blocker, and the fourth "show_blocker".
    const char* globals[] = {"BonusActivateWindow", "BonusDeactivateWindow", "BonusShowWindowByAlphaNoBloker",
                             "BonusShowWindowByAlpha", "BonusHideWindowByAlpha"};
    for (std::size_t i = 0; i < 5 && i < made.size(); ++i) engine.SetGlobal(globals[i], made[i]);
    // The wrappers hold the native function as `call`, so its global name is needed only for
    // handing it over and can be cleared now.
    engine.SetGlobal("__BonusWindows", Value());
}

}  // namespace vellory
