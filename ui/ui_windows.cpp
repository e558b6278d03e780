// ui/ui_windows.cpp: the dialog script `ui_windows` (ui/ui_windows.h).
#include "ui/ui_windows.h"

#include "core/application.h"
#include "core/game.h"
#include "core/screen.h"
#include "core/shell.h"
#include "core/utilities.h"
#include "platform/log.h"
#include "script/callback.h"
#include "script/engine.h"
#include "ui/shop_operations.h"

namespace vellory::ui {

using script::Value;
using script::Values;

namespace {

const Value& Arg(const Values& args, std::size_t i) {
    static const Value none;
    return i < args.size() ? args[i] : none;
}

bool Flag(const Values& args, std::size_t i) { return Arg(args, i).Truthy(); }

std::function<void()> Handler(const Value& v) {
    if (!v.IsFunction()) return {};
    std::shared_ptr<script::Callback> fn = v.AsFunction();
    return [fn] { fn->Call(); };
}

std::vector<std::string> Texts(const Value& v) {
    std::vector<std::string> out;
    if (!v.IsTable()) return out;
    for (const Value& item : v.AsTable()->array) {
        if (item.IsText()) out.push_back(item.AsText());
        else if (item.IsNumber()) out.push_back(FormatNumber(item.AsNumber()));
    }
    return out;
}

struct NamedType {
    const char* global;
    const AlertType* type;
};
const NamedType kAlertTypes[] = {{"ALERT_TYPE_ERROR", &ALERT_TYPE_ERROR},
                                 {"ALERT_TYPE_GIFT", &ALERT_TYPE_GIFT},
                                 {"ALERT_TYPE_LANGUAGE", &ALERT_TYPE_LANGUAGE},
                                 {"ALERT_TYPE_QUESTION", &ALERT_TYPE_QUESTION}};

// Lua hands the type records back as copies, so a type is known by its material file.
const AlertType* TypeOf(const Value& v) {
    if (!v.IsTable()) return nullptr;
    const Value resource = v.AsTable()->Get(Value("resource"));
    if (!resource.IsText()) return nullptr;
    for (const NamedType& t : kAlertTypes)
        if (t.type->resource == resource.AsText()) return t.type;
    return nullptr;
}

Value TypeValue(const AlertType& type) {
    Value record = Value::NewTable();
    record.AsTable()->Set(Value("resource"), Value(type.resource));
    std::vector<Value> sprites;
    for (const std::string& s : type.sprites) sprites.emplace_back(s);
    record.AsTable()->Set(Value("sprite"), Value::List(std::move(sprites)));
    return record;
}

}  // namespace

UiWindows::UiWindows(Application& app, std::weak_ptr<AnimationScreen> screen) : app_(app), screen_(std::move(screen)) {
    auto locked = screen_.lock();
    if (!locked || !locked->cameras.Contains("modal_window_camera"))
        Fail("Camera 'modal_window_camera' not found");
    services_ = std::make_unique<ScreenWindowServices>(app_, screen_);
    manager_ = std::make_unique<WindowManager>(*services_);
    if (app_.shell().HasGame() && app_.shell().game().main_timer)
        last_update_time_ = app_.shell().game().main_timer->GetTime();
}

// The manager goes first: its teardown may still stop actions through the services.
UiWindows::~UiWindows() { manager_.reset(); }

void UiWindows::DeclareOperations(Operations& ops) {
    WindowManager* m = manager_.get();
    ops.Add("Update", [this](const Values&) {
        if (app_.shell().HasGame() && app_.shell().game().main_timer)
            last_update_time_ = app_.shell().game().main_timer->GetTime();
        return Value();
    });
    ops.Add("SetHideWindowFunction", [m](const Values& a) {
        m->SetHideWindowFunction(Handler(Arg(a, 0)));
        return Value();
    });
    ops.Add("HideWindow", [m](const Values& a) {
        m->HideWindow(Arg(a, 0).IsText() ? Arg(a, 0).AsText() : "", Flag(a, 1));
        return Value();
    });
    ops.Add("ProcessWindowQueue", [m](const Values& a) {
        m->ProcessWindowQueue(Arg(a, 0).IsText() ? Arg(a, 0).AsText() : "");
        return Value();
    });
    ops.Add("IsAlertWindowShown", [m](const Values& a) {
        const std::optional<bool> shown =
            Arg(a, 0).IsNone() ? m->IsAlertWindowShown() : m->IsAlertWindowShown(TypeOf(Arg(a, 0)));
        // A type that is not one of the four never matches.
        if (shown && !Arg(a, 0).IsNone() && !TypeOf(Arg(a, 0))) return Value(false);
        return shown ? Value(*shown) : Value();
    });
    ops.Add("IsWindowPausedGame", [m](const Values&) { return Value(m->IsWindowPausedGame()); });
    ops.Add("OnBackPressed", [m](const Values&) { return Value(m->OnBackPressed()); });
    ops.Add("OnOkPressed", [m](const Values&) {
        m->OnOkPressed();
        return Value();
    });
    ops.Add("OnCancelPressed", [m](const Values&) {
        m->OnCancelPressed();
        return Value();
    });
    ops.Add("ShowAlertWindow", [m](const Values& a) {
        AlertRequest r;
        r.type = TypeOf(Arg(a, 0));
        r.on_ok_handler = Handler(Arg(a, 1));
        r.on_cancel_handler = Handler(Arg(a, 2));
        if (Arg(a, 3).IsText()) r.ok_text = Arg(a, 3).AsText();
        r.text_lines = Texts(Arg(a, 4));
        r.show_progress_indicator = Flag(a, 5);
        r.dont_disable_camera = Flag(a, 6);
        r.autoclose = Flag(a, 7);
        r.dont_pause_game = Flag(a, 8);
        r.enqueue = Flag(a, 9);
        r.on_hide_handler = Handler(Arg(a, 10));
        m->ShowAlertWindow(std::move(r));
        return Value();
    });
    ops.Add("ShowBattleInfoWindow", [this, m](const Values& a) {
        BattleNoticeTiming timing;
        if (auto screen = screen_.lock()) {
            const Value slide = screen->vars.TryGet("battle_info_window_animation_duration", Value());
            if (slide.IsNumber()) timing.animation_duration = slide.AsNumber();
            const Value show = screen->vars.TryGet("battle_info_window_show_duration", Value());
            if (show.IsNumber()) timing.show_duration = show.AsNumber();
        }
        std::optional<double> duration;
        if (Arg(a, 3).IsNumber()) duration = Arg(a, 3).AsNumber();
        m->ShowBattleInfoWindow(Arg(a, 1).IsText() ? Arg(a, 1).AsText() : "", Texts(Arg(a, 2)), duration, timing);
        return Value();
    });
    ops.Add("HideBattleInfoWindow", [m](const Values&) {
        m->HideBattleInfoWindow();
        return Value();
    });
    DeclareDialogOperations(*this, ops);
}

void DeclareDialogOperations(UiWindows& windows, NativeScript::Operations& ops) {
    DeclareShopOperations(windows, ops);
}

void RegisterUiWindows(Application& app) {
    script::Engine& engine = app.engine();
    for (const NamedType& t : kAlertTypes) {
        engine.SetGlobal(t.global, TypeValue(*t.type));
        app.environments().Allow(t.global);
    }
    app.resolver().RegisterNative("ui_windows", [&app](const platform::NodePtr&, const Value&) {
        std::weak_ptr<AnimationScreen> screen;
        if (app.shell().HasGame()) screen = app.shell().game().current_screen;
        return std::make_shared<UiWindows>(app, screen);
    });
}

}  // namespace vellory::ui
