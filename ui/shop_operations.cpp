// ui/shop_operations.cpp: the shop and money dialogs on the real screen (ui/shop_operations.h).
#include "ui/shop_operations.h"

#include "core/screen/animated_sprites.h"
#include "core/application.h"
#include "core/settings/application_data.h"
#include "core/screen/game.h"
#include "core/settings/localization.h"
#include "core/content/pack_mount.h"
#include "core/screen/screen.h"
#include "core/screen/screen_control.h"
#include "core/screen/screen_runtime.h"
#include "core/screen/screen_start.h"
#include "core/shell/shell.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "core/timers/timers.h"
#include "core/helpers/utilities.h"
#include "platform/log.h"
#include "script/callback.h"
#include "script/engine.h"
#include "ui/dialog_calls.h"
#include "ui/promotion_dialogs/promotion_operations.h"
#include "ui/shop_dialogs.h"
#include "ui/url_sprite.h"

namespace vellory::ui {

using script::Value;
using script::Values;

namespace {

// Wires the shop and money dialogs to the running screen. A script operation reaches
// ScreenShopDialogs, which makes the dialogs on first use and keeps them in a state held by the
// UiWindows; the dialogs then call back through ShopServices, whose lambdas ask script globals,
// the application or the window manager. The same state remembers the loading window, written when
// that window is shown and read back by the dialogs. Results from scripts are checked for their
// kind, so a wrong one becomes a plain default such as 0 or an empty text.
constexpr const char* BORDER_ANIMATION = "animation";
constexpr double BORDER_FPS = 30;
constexpr double BORDER_PAUSE = 2;

// Lives in the UiWindows under "shop". The service lambdas hold a reference to it, so it must stay
// in place as long as `dialogs` does.
struct ShopState {
    std::unique_ptr<ShopDialogs> dialogs;
    const WindowDesc* loading_window = nullptr;
};


class SpriteBorder : public BorderAnimation {
public:
    explicit SpriteBorder(std::shared_ptr<AnimationSpriteInstance> instance) : instance_(std::move(instance)) {}
    // The instance is dropped after hiding, so a second call does nothing.
    void Remove() override {
        if (instance_) instance_->Hide();
        instance_.reset();
    }

private:
    std::shared_ptr<AnimationSpriteInstance> instance_;
};

}  // namespace

// Needs a current screen and fails without one, before anything is loaded.
void LoadScreenLayout(Application& app, const std::string& layout) {
    ScreenRuntime* runtime = app.runtime();
    if (!runtime) Fail("PrepareAnimationScreenPart (%s) - no current screen", layout.c_str());
    PrepareAnimationScreenPart(runtime->control(), app.LoadContext(), layout, std::nullopt,
                               [&app] { app.resource_helpers().PerformUnloadUnusedResources(); });
}

namespace {

// The lambdas run long after this returns: `windows`, its application and `state` are held by
// reference and must outlive the dialogs. The screen is held weakly, so a late call finds it gone
// and does nothing.
ShopServices ScreenShopServices(UiWindows& windows, ShopState& state) {
    Application& app = windows.app();
    std::weak_ptr<AnimationScreen> screen = windows.screen();
    ShopServices s;
    s.can_buy_products = [&app] { return CallGlobal(app, "CanBuyProducts").Truthy(); };
    s.os_type = [&app] {
        const Value os = app.app_data().Get(OS_TYPE);
        return os.IsText() ? os.AsText() : std::string();
    };
    // Only the presence of the value counts, not what it holds.
    s.has_buy_chips_data = [&app] { return !app.app_data().Get(BUY_CHIPS_RESOURCE_DATA).IsNone(); };
    s.localize = [&app](const std::string& key) { return app.localization().GetLocalizedString(key); };
    s.set_text = [screen](const std::string& line, const std::string& text) {
        auto live = screen.lock();
        // A line missing from this screen, or one without a node, is skipped silently.
        TextLine* record = live ? live->text_lines.Find(line) : nullptr;
        if (record && record->node) record->node->SetText(text);
    };
    s.default_delayed_action = [screen](double delay, std::function<void()> action) -> WindowServices::ActionPtr {
        auto live = screen.lock();
        TimerPtr timer = live ? live->FindTimer("default") : nullptr;
        // Without the timer the caller still gets an action object, but `action` will never run.
        if (!timer) return std::make_shared<ScreenTimerAction>(nullptr);
        return std::make_shared<ScreenTimerAction>(timer->DelayedAction(
            delay, script::Callback::Make([screen, action = std::move(action)](const Values&) {
                // Checked again when the timer fires, since the screen may have gone during the
                // delay.
                if (!screen.expired()) action();
                return Value();
            })));
    };
    // The loading window belongs to the rest of the dialog script: it is reached by name, and
    // known as whatever that show put on top.
    s.show_loading_window = [&app, &windows, &state](double progress, const std::string& first_line) {
        if (!CallScreenScript(app, "ui_windows", "ShowLoadingWindow", {Value(progress), Value(first_line)})) {
            platform::Log("Shop: 'ShowLoadingWindow' is not available");
            return;
        }
        // A show refused under an error alert leaves the alert on top: that is not the loading window.
        const WindowDesc* top = windows.manager().Top();
        if (top && top != windows.manager().alert_window()) state.loading_window = top;
    };
    s.loading_window = [&state] { return state.loading_window; };
    s.mount_buy_chips_window = [&app](ShopServices::MountHandlers h) {
        // Each handler is copied into its callback because `h` ends with this call, while the
        // mount may report later.
        auto mounted = script::Callback::Make([f = h.mounted](const Values&) {
            f();
            return Value();
        });
        auto progress = script::Callback::Make([f = h.progress](const Values& a) {
            // A missing or non-numeric fraction counts as 0.
            f(!a.empty() && a[0].IsNumber() ? a[0].AsNumber() : 0);
            return Value();
        });
        auto failed = script::Callback::Make([f = h.failed](const Values&) {
            f();
            return Value();
        });
        app.pack_mount().MountBuyChipsWindow(mounted, progress, failed);
    };
    s.load_localization = [&app](const std::string& file) { app.localization().LoadLocalizationResource(file, false); };
    s.load_layout = [&app](const std::string& layout) { LoadScreenLayout(app, layout); };
    s.call_shop = [&app](const std::string& op) {
        if (!CallScreenScript(app, "buy_chips_window", op)) platform::Log("Shop: buy_chips_window.", op, " is not available");
    };
    s.info_window = [&windows] { return ScreenInfoWindow(windows); };
    s.no_current_bet_window = [&windows] { return windows.manager().LoadWindow("no_current_bet_window"); };
    s.grant_period = [&app] {
        const Value v = CallGlobal(app, "GetGrantPeriod");
        // Anything but a number gives a period of 0 seconds.
        return v.IsNumber() ? v.AsNumber() : 0.0;
    };
    s.promo_actions = [&app] {
        std::vector<PromoAction> out;
        const Value list = CallGlobal(app, "GetPromoActions");
        if (!list.IsTable()) return out;
        for (const Value& promo : list.AsTable()->array) {
            PromoAction a;
            const Value id = promo[Value("id")];
            // Ids may come as numbers or as text: 28 and "28" both give 28, and text without
            // leading digits gives 0.
            if (id.IsNumber()) a.id = static_cast<int>(id.AsNumber());
            else if (id.IsText()) a.id = std::atoi(id.AsText().c_str());
            const Value extra = promo[Value("additional")];
            // Unlike the id, these must be real numbers: the text "4" leaves `type` empty.
            if (extra[Value("type")].IsNumber()) a.type = extra[Value("type")].AsNumber();
            if (extra[Value("value2")].IsNumber()) a.value2 = extra[Value("value2")].AsNumber();
            out.push_back(a);
        }
        return out;
    };
    s.payments_bonus_money = [&app] {
        std::vector<double> out;
        const Value list = CallGlobal(app, "GetPayments");
        if (!list.IsTable()) return out;
        for (const Value& package : list.AsTable()->array) {
            const Value money = package[Value("total_bonus_money")];
            // A package without a number still adds a 0. Skipping it would shift the later ones,
            // and the sale names its package by position.
            out.push_back(money.IsNumber() ? money.AsNumber() : 0);
        }
        return out;
    };
    s.format_money = [&app](double money) {
        const Value text = CallGlobal(app, "FormatMoneyString", {Value(money)});
        return text.IsText() ? text.AsText() : std::string("0");
    };
    s.make_border_animation = [&windows](const std::vector<std::string>& frames, const std::string& reference) {
        return MakeScreenBorderAnimation(windows, frames, reference);
    };
    s.promotion_window = [&windows] { return ShownPromotionWindow(windows); };
    return s;
}

// Gives an empty function for anything that is not a script function, which the dialogs receive as
// no handler. Otherwise the lambda shares ownership of the callback, so it lives as long as the
// dialog keeps it, and runs it protected.
std::function<void()> Handler(const Value& v) {
    if (!v.IsFunction()) return {};
    std::shared_ptr<script::Callback> fn = v.AsFunction();
    return [fn] { script::SafeCall(*fn, {}, "Dialog handler"); };
}

}  // namespace

std::unique_ptr<BorderAnimation> MakeScreenBorderAnimation(UiWindows& windows, const std::vector<std::string>& frames,
                                                           const std::string& reference) {
    Application& app = windows.app();
    auto screen = windows.screen();
    // A border that cannot be made (frames without a layout) leaves the window without one.
    try {
        auto cls = AnimationSpriteClass::Create(
            [&app]() -> ScreenControl* {
                // Looked up at each request instead of once, so the class gets the runtime current
                // at that time, or null.
                ScreenRuntime* runtime = app.runtime();
                return runtime ? &runtime->control() : nullptr;
            },
            {{BORDER_ANIMATION, frames}}, frames.front(), BORDER_FPS);
        auto instance = cls->CreateInstance(nullptr, std::string("ui"));
        // Without the reference sprite the border is still shown, only with no position set here.
        Sprite* ref = screen ? screen->sprites.Find(reference) : nullptr;
        if (ref) {
            const double left = LayoutNumber(ref->layout, "Left"), top = LayoutNumber(ref->layout, "Top");
            const double width = LayoutNumber(ref->layout, "Width"), height = LayoutNumber(ref->layout, "Height");
            // Layout gives the top left corner with Top growing downwards, while the scene wants
            // the centre with y growing upwards. Left 100, Top 50, Width 200, Height 80 give x =
            // 200 and y = -90. A smaller z is nearer, so one EPS less puts the border in front.
            instance->SetPosition(left + width / 2, -(top + height / 2), ref->z - EPS);
        }
        instance->Show(BORDER_ANIMATION, nullptr, std::nullopt, BORDER_PAUSE);
        return std::make_unique<SpriteBorder>(instance);
    } catch (const std::exception& e) {
        platform::Log("Can't make the border animation: ", e.what());
        return nullptr;
    }
}

WindowDesc* ScreenInfoWindow(UiWindows& windows) {
    WindowDesc* info = windows.manager().LoadWindow("info_window");
    // The hide step of every dialog on it; the promotion dialogs put theirs in its place, with these steps in it.
    if (info && !info->on_hide) {
        Application* app = &windows.app();
        info->on_hide = [info, app] {
            // The window is shared, so an override left here would show up in the next dialog.
            info->override_resource.reset();
            // The result is ignored: a screen without this operation simply has nothing to
            // continue.
            CallScreenScript(*app, "level", "OnGiftsSent");
        };
    }
    return info;
}

ShopDialogs& ScreenShopDialogs(UiWindows& windows) {
    ShopState& state = windows.DialogState<ShopState>("shop");
    // The state must exist before the services are made, as they capture it by reference.
    if (!state.dialogs) state.dialogs = std::make_unique<ShopDialogs>(windows.manager(), ScreenShopServices(windows, state));
    return *state.dialogs;
}

void DeclareShopOperations(UiWindows& windows, NativeScript::Operations& ops) {
    // Looked up at each call, so declaring the operations builds nothing; the first dialog a
    // script asks for does.
    auto dialogs = [&windows]() -> ShopDialogs& { return ScreenShopDialogs(windows); };
    // Scripts may pass fewer arguments; a missing one reads as an empty value, which Handler turns
    // into no handler.
    auto arg = [](const Values& a, std::size_t i) { return i < a.size() ? a[i] : Value(); };
    ops.AddAction("ShowBuyChipsWindow", [dialogs] { dialogs().ShowBuyChipsWindow(); });
    ops.AddAction("ShowBuyDiamondsWindow", [dialogs] { dialogs().ShowBuyDiamondsWindow(); });
    ops.Add("ShowNotEnoughMoneyWindow", [dialogs, arg](const Values& a) {
        dialogs().ShowNotEnoughMoneyWindow(Handler(arg(a, 0)));
        return Value();
    });
    ops.AddAction("ShowNoMoneyWindow", [dialogs] { dialogs().ShowNoMoneyWindow(); });
    ops.AddAction("ShowNoDiamondWindow", [dialogs] { dialogs().ShowNoDiamondWindow(); });
    ops.Add("ShowNotHaveCoinsEnoughForBattleWindow", [dialogs, arg](const Values& a) {
        dialogs().ShowNotHaveCoinsEnoughForBattleWindow(Handler(arg(a, 0)));
        return Value();
    });
    ops.Add("ShowHappyTimeActionEndedWindow", [dialogs, arg](const Values& a) {
        const Value kind = arg(a, 0);
        // A missing or non-numeric kind means 1, so a call without arguments shows kind 1 with no
        // close handler. A number that IntOf cannot turn into an int fails below.
        const std::optional<int> day_or_hour = kind.IsNumber() ? script::IntOf(kind) : 1;
        if (!day_or_hour) Fail("ShowHappyTimeActionEndedWindow: a promotion kind expected");
        dialogs().ShowHappyTimeActionEndedWindow(*day_or_hour, Handler(arg(a, 1)));
        return Value();
    });
}

}  // namespace vellory::ui
