// ui/ui_windows.cpp: the dialog script `ui_windows` (ui/ui_windows.h).
#include "ui/ui_windows.h"

#include <tuple>

#include "core/application.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/shell/shell.h"
#include "core/helpers/utilities.h"
#include "platform/log.h"
#include "script/callback.h"
#include "script/engine.h"
#include "ui/scroll_view.h"
#include "ui/text_input.h"
#include "ui/window_descriptors.h"
#include "ui/shop_operations.h"
#include "ui/player_dialogs/battle_operations.h"
#include "ui/player_dialogs/language_window.h"
#include "ui/loading_window.h"
#include "ui/gift_actions.h"
#include "ui/send_gifts_window.h"
#include "ui/share_windows.h"
#include "ui/take_free_spins_window.h"
#include "ui/promotion_dialogs/promotion_operations.h"
#include "ui/player_dialogs/achievement_data.h"
#include "ui/player_dialogs/achievements_window.h"
#include "ui/player_dialogs/rating_window.h"
#include "ui/player_dialogs/profile_window.h"
#include "ui/player_dialogs/achievement_windows.h"
#include "ui/player_dialogs/best_player_window.h"
#include "ui/player_dialogs/level_up_window.h"
#include "ui/player_dialogs/top_notification_window.h"
#include "ui/player_dialogs/welcome_window.h"
#include "ui/player_dialogs/options_window.h"
#include "ui/player_dialogs/account_dialogs.h"

namespace vellory::ui {

using script::Value;
using script::Values;

namespace {

// A missing argument reads as one shared none value, so operations can index optional trailing
// arguments without checking the count first. The result refers either to that static or into
// `args`, so it must not outlive `args`.
const Value& Arg(const Values& args, std::size_t i) {
    static const Value none;
    return i < args.size() ? args[i] : none;
}

// Goes by truthiness, not by a boolean kind, and a missing argument takes the truth of none.
bool Flag(const Values& args, std::size_t i) { return Arg(args, i).Truthy(); }

// Anything but a function gives an empty std::function, which must be tested before it is called.
// The captured shared pointer keeps the script's function alive as long as some copy of the
// handler exists. The call passes no arguments and drops the result.
std::function<void()> Handler(const Value& v) {
    if (!v.IsFunction()) return {};
    std::shared_ptr<script::Callback> fn = v.AsFunction();
    return [fn] { fn->Call(); };
}

// Numbers are turned into text and entries of other kinds are skipped, so later ones move up:
// {"a", true, 5} gives two texts, "a" and the formatted 5.
std::vector<std::string> Texts(const Value& v) {
    std::vector<std::string> out;
    if (!v.IsTable()) return out;
    for (const Value& item : v.AsTable()->array) {
        if (item.IsText()) out.push_back(item.AsText());
        else if (item.IsNumber()) out.push_back(FormatNumber(item.AsNumber()));
    }
    return out;
}

// (x, y) of a vector or of a table with numbers `x` and `y`.
std::optional<std::pair<double, double>> PairOf(const Value& v) {
    // A vector gives its first two components; further ones are ignored.
    if (v.kind() == Value::Kind::Vector) return std::pair{v.AsVec().v[0], v.AsVec().v[1]};
    // Both keys must be numbers: a table with only `x` gives no pair at all, so callers never set
    // one axis alone.
    if (v.IsTable() && v["x"].IsNumber() && v["y"].IsNumber()) return std::pair{v["x"].AsNumber(), v["y"].AsNumber()};
    return std::nullopt;
}

// Ties the Lua global of an alert type to its native record. The pointers are kept, not copies, so
// the records must outlive this table.
struct NamedType {
    const char* global;
    const AlertType* type;
};
// Used in both directions: RegisterUiWindows publishes these records to Lua and TypeOf recognises
// them when they come back. A type added here gets both.
const NamedType kAlertTypes[] = {{"ALERT_TYPE_ERROR", &ALERT_TYPE_ERROR},
                                 {"ALERT_TYPE_GIFT", &ALERT_TYPE_GIFT},
                                 {"ALERT_TYPE_LANGUAGE", &ALERT_TYPE_LANGUAGE},
                                 {"ALERT_TYPE_QUESTION", &ALERT_TYPE_QUESTION}};

// Lua hands the type records back as copies, so a type is known by its material file.
const AlertType* TypeOf(const Value& v) {
    // Null stands for "not a known type", whether the value is no table, has no text `resource` or
    // names another file.
    if (!v.IsTable()) return nullptr;
    const Value resource = v.AsTable()->Get(Value("resource"));
    if (!resource.IsText()) return nullptr;
    // The first match wins, so each type needs a `resource` of its own. The result is the native
    // record, not the script's copy: other changes a script makes to its table don't reach the
    // alert.
    for (const NamedType& t : kAlertTypes)
        if (t.type->resource == resource.AsText()) return t.type;
    return nullptr;
}

// Unlike Texts, this doesn't convert a number: it counts as no text.
std::string Text(const Value& v) { return v.IsText() ? v.AsText() : ""; }

// Names from a list of names or of records carrying `name` (the items of MakeAllSprites).
std::vector<std::string> Names(const Value& v) {
    // Numbers are skipped here, though Texts would format them, and so are records whose `name`
    // isn't text. The order of the rest is kept.
    std::vector<std::string> out;
    if (!v.IsTable()) return out;
    for (const Value& item : v.AsTable()->array) {
        if (item.IsText()) out.push_back(item.AsText());
        else if (item.IsTable() && item["name"].IsText()) out.push_back(item["name"].AsText());
    }
    return out;
}

// For the name "a" the plain form gives {"a"} and the item form gives {{name = "a"}}. Names reads
// both, so a script can hand either result back as an argument.
Value NameList(const std::vector<std::string>& names, bool as_items) {
    std::vector<Value> out;
    for (const std::string& n : names) {
        if (!as_items) {
            out.emplace_back(n);
            continue;
        }
        Value item = Value::NewTable();
        item.Set(Value("name"), Value(n));
        out.push_back(item);
    }
    return Value::List(std::move(out));
}

// Material files named by scripts (packs among them) bind through the search paths: only a
// relative ".xmtl" path that stays inside them, never one that reaches other folders or names a
// scheme or drive (":").
std::string MaterialPath(const Value& v, const char* op) {
    // `v` must already be text; the callers check this before the call. `op` only names the
    // operation in the error.
    const std::string& path = v.AsText();
    // Only whole ".." segments count: "../a.xmtl" and "a/../b.xmtl" are refused, while "a..b.xmtl"
    // passes. rfind with position 0 is a prefix test.
    const bool climbs = path == ".." || path.rfind("../", 0) == 0 || path.find("/../") != std::string::npos ||
                        (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0);
    // The size must exceed 5, so a bare ".xmtl" without a name is refused. The comparison is
    // case-sensitive.
    const bool ends_xmtl = path.size() > 5 && path.compare(path.size() - 5, 5, ".xmtl") == 0;
    // The length 3 is spelled out because the set holds a NUL, where a plain C string would end. A
    // NUL in a path could meet the suffix test yet cut the name short for code that reads it as a
    // C string. Refusing the backslash leaves "/" as the only separator the climbing test has to
    // know.
    const bool odd = path.find_first_of(std::string("\\:\0", 3)) != std::string::npos;
    if (path.empty() || path[0] == '/' || climbs || !ends_xmtl || odd)
        Fail("%s (%s) - not a material file of the data", op, path.c_str());
    return path;
}

// A descriptor a script built: known by its material file, which names its window.
WindowDesc DescFromTable(const Value& t) {
    // `resource` is the one required key. The others may be absent, and a missing `camera` or
    // `override_resource` keeps the default of WindowDesc.
    if (!t.IsTable() || !t["resource"].IsText()) Fail("ShowWindow: the window has no 'resource'");
    WindowDesc d;
    // The name is built from this path, so two script tables with the same `resource` stand for
    // the same window.
    d.resource = MaterialPath(t["resource"], "ShowWindow");
    d.name = "script:" + d.resource;   // apart from the shipped windows' names
    if (t["camera"].IsText()) d.camera = t["camera"].AsText();
    if (t["override_resource"].IsText()) d.override_resource = MaterialPath(t["override_resource"], "ShowWindow");
    // These lists take plain names or the items that MakeAllSprites returned.
    d.sprites = Names(t["sprites"]);
    d.text_lines = Names(t["text_lines"]);
    d.all_text_lines = Names(t["all_text_lines"]);
    d.all_sprites = Names(t["all_sprites"]);
    d.on_hide = Handler(t["on_hide"]);
    d.dont_play_sound = t["dont_play_sound"].Truthy();
    return d;
}

// Turns the options table of ShowWindow into native parameters. Without a table the defaults of
// ShowParams stand; with one, each field below is overwritten, absent keys included.
ShowParams ParamsFromTable(const Value& p) {
    ShowParams out;
    if (!p.IsTable()) return out;
    out.dont_hide_previous_windows = p["dont_hide_previous_windows"].Truthy();
    out.on_ok_handler = Handler(p["on_ok_handler"]);
    out.on_cancel_handler = Handler(p["on_cancel_handler"]);
    out.on_back_handler = Handler(p["on_back_handler"]);
    out.before_window_show = Handler(p["before_window_show"]);
    out.enqueue = p["enqueue"].Truthy();
    out.enqueue_first = p["enqueue_first"].Truthy();
    out.stack_name = Text(p["stack_name"]);
    out.dont_process_queue_on_ok = p["dont_process_queue_on_ok"].Truthy();
    out.hide_on_back = p["hide_on_back"].Truthy();
    out.dont_restore_sprites_materials = p["dont_restore_sprites_materials"].Truthy();
    out.dont_play_sound = p["dont_play_sound"].Truthy();
    return out;
}

// Builds a fresh table on each call, so a script that edits it can't alter the native type.
// `resource` must be carried over, because TypeOf finds the way back by it.
Value TypeValue(const AlertType& type) {
    Value record = Value::NewTable();
    record.AsTable()->Set(Value("resource"), Value(type.resource));
    std::vector<Value> sprites;
    for (const std::string& s : type.sprites) sprites.emplace_back(s);
    record.AsTable()->Set(Value("sprite"), Value::List(std::move(sprites)));
    return record;
}

}  // namespace

// Needs a live screen that has the modal camera and fails before anything is built otherwise. Only
// a weak reference to the screen is kept, so these windows don't hold it alive; the lock holds it
// just during construction.
UiWindows::UiWindows(Application& app, std::weak_ptr<AnimationScreen> screen) : app_(app), screen_(std::move(screen)) {
    auto locked = screen_.lock();
    if (!locked || !locked->cameras.Contains("modal_window_camera"))
        Fail("Camera 'modal_window_camera' not found");
    phone_ui_ = locked->vars.PhoneUi();
    // The manager is given a reference to the services, so they must exist before it and outlive
    // it.
    services_ = std::make_unique<ScreenWindowServices>(app_, screen_);
    manager_ = std::make_unique<WindowManager>(*services_);
    manager_->MeasureCamera("modal_window_camera");
    // Starts the clock at the present time, so the first Update measures from construction: built
    // at 40.0 and updated at 40.5, the views get 0.5 rather than 40.5.
    if (app_.shell().HasGame() && app_.shell().game().main_timer)
        last_update_time_ = app_.shell().game().main_timer->GetTime();
}

// The manager goes first: its teardown may still stop actions through the services.
UiWindows::~UiWindows() { manager_.reset(); }

// Binds the script's operations to the manager. The lambdas hold `this` or the raw manager
// pointer, so none may run once this object is gone. Arguments are positional, and the indices
// below are the contract with the scripts.
void UiWindows::DeclareOperations(Operations& ops) {
    WindowManager* m = manager_.get();
    ops.AddAction("Update", [this] { Update(); });
    // Passing anything but a function sets an empty one.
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
    // Without an argument the question is put to the manager with no type; with one, the argument
    // is first resolved through TypeOf.
    ops.Add("IsAlertWindowShown", [m](const Values& a) {
        const std::optional<bool> shown =
            Arg(a, 0).IsNone() ? m->IsAlertWindowShown() : m->IsAlertWindowShown(TypeOf(Arg(a, 0)));
        // A type that is not one of the four never matches.
        if (shown && !Arg(a, 0).IsNone() && !TypeOf(Arg(a, 0))) return Value(false);
        // Scripts can get three answers: true, false, or none when the manager gives no answer. An
        // unknown type turns only an actual answer into false; none stays none.
        return shown ? Value(*shown) : Value();
    });
    ops.Add("IsWindowPausedGame", [m](const Values&) { return Value(m->IsWindowPausedGame()); });
    ops.Add("OnBackPressed", [m](const Values&) { return Value(m->OnBackPressed()); });
    ops.AddAction("OnOkPressed", [m] { m->OnOkPressed(); });
    ops.AddAction("OnCancelPressed", [m] { m->OnCancelPressed(); });
    // A script that wants a late argument, such as the hide handler at index 10, must fill the
    // earlier places, with nil where it has nothing to say.
    ops.Add("ShowAlertWindow", [m](const Values& a) {
        AlertRequest r;
        r.type = TypeOf(Arg(a, 0));
        r.on_ok_handler = Handler(Arg(a, 1));
        r.on_cancel_handler = Handler(Arg(a, 2));
        // Left unset unless text is given, so the request can tell "no text passed" from a given
        // one.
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
    // The screen's variables are read on every call, so a changed duration or offset applies from
    // the next notice. If the screen is gone or a variable isn't a number, the default of
    // BattleNoticeTiming stays.
    ops.Add("ShowBattleInfoWindow", [this, m](const Values& a) {
        BattleNoticeTiming timing;
        if (auto screen = screen_.lock()) {
            const Value slide = screen->vars.TryGet("battle_info_window_animation_duration", Value());
            if (slide.IsNumber()) timing.animation_duration = slide.AsNumber();
            const Value show = screen->vars.TryGet("battle_info_window_show_duration", Value());
            if (show.IsNumber()) timing.show_duration = show.AsNumber();
            const Value max = screen->vars.TryGet("battle_info_window_max_offset", Value());
            if (max.IsNumber()) timing.max_offset = max.AsNumber();
        }
        // A duration for this one notice, passed apart from the screen-wide timing and left unset
        // unless the script gives a number.
        std::optional<double> duration;
        if (Arg(a, 3).IsNumber()) duration = Arg(a, 3).AsNumber();
        BattleNoticeIcon icon;
        // The first argument is either a sprite name or a table with a `material`; with neither,
        // the icon keeps its defaults.
        if (Arg(a, 0).IsText()) icon.sprite = Arg(a, 0).AsText();
        else if (Arg(a, 0)["material"].IsText()) {
            icon.material = Arg(a, 0)["material"].AsText();
            for (const std::string& file : Texts(Arg(a, 0)["additional_resources"]))
                icon.additional_resources.push_back(MaterialPath(Value(file), "ShowBattleInfoWindow"));
            // Any numbers: the fit leaves out what it cannot use.
            if (auto scale = PairOf(Arg(a, 0)["scale"])) std::tie(icon.scale_x, icon.scale_y) = *scale;
            // Both multipliers change together or not at all: a table with only `x` leaves both at
            // their defaults.
            if (auto factor = PairOf(Arg(a, 0)["force_scale_multiplier"]))
                std::tie(icon.multiplier_x, icon.multiplier_y) = *factor;
        }
        m->ShowBattleInfoWindow(icon, Text(Arg(a, 1)), Texts(Arg(a, 2)), duration, timing);
        return Value();
    });
    ops.AddAction("HideBattleInfoWindow", [m] { m->HideBattleInfoWindow(); });
    // While the application is away its activation decides on the pause (it asks the next screen).
    ops.AddAction("OnLostScreen", [this, m] {
        if (app_.shell().HasGame() && app_.shell().game().application_active) m->ReleasePause();
    });
    ops.Add("OnSizeChanged", [m](const Values& a) {
        // Both sizes must be numbers; otherwise the call does nothing.
        if (Arg(a, 0).IsNumber() && Arg(a, 1).IsNumber()) m->OnSizeChanged(Arg(a, 0).AsNumber(), Arg(a, 1).AsNumber());
        return Value();
    });
    ops.Add("GetTextLines", [this](const Values& a) { return NameList(GetTextLines(*services_, Names(Arg(a, 0))), false); });
    ops.Add("MakeAllSprites", [this](const Values& a) { return NameList(MakeAllSprites(*services_, Names(Arg(a, 0))), true); });
    ops.Add("ShowWindow", [m](const Values& a) {
        // A bad table fails here, before the manager is touched.
        WindowDesc made = DescFromTable(Arg(a, 0));
        // The factory copies `made` instead of moving it, since its contents are still needed for
        // the assignment below.
        WindowDesc* window = m->LoadWindow(made.name, [&] { return made; });
        // The script's table is the truth: a later show sees what the script changed on it.
        const bool ok_pressed = window->ok_pressed;
        *window = std::move(made);
        // `ok_pressed` is state of the window, not of the script's table. The assignment above
        // would reset it to the value of a fresh descriptor, so it is saved before and put back
        // after. Assigning in place also keeps the descriptor's address, which the request below
        // carries.
        window->ok_pressed = ok_pressed;
        ShowRequest r;
        r.window = window;
        r.additional_sprites = Names(Arg(a, 1));
        r.additional_text_lines = Names(Arg(a, 2));
        r.text_lines = Texts(Arg(a, 3));
        r.on_window_shown = Handler(Arg(a, 4));
        r.dont_disable_camera = Flag(a, 5);
        r.dont_pause_game = Flag(a, 6);
        r.params = ParamsFromTable(Arg(a, 7));
        m->ShowWindow(std::move(r));
        return Value();
    });
    // The dialogs add their operations to the same set as the ones above, so a new name must not
    // clash with those.
    DeclareDialogOperations(*this, ops);
}

// Replaces the slot's view and drops this object's share of the old one; a null pointer empties
// the slot.
void UiWindows::SetScrollView(DialogScrollView which, std::shared_ptr<ScrollView> view) {
    scroll_views_[static_cast<int>(which)] = std::move(view);
}

// Null for an empty slot. The pointer is borrowed: SetScrollView on the same slot may end its
// life, so it shouldn't be stored.
ScrollView* UiWindows::GetScrollView(DialogScrollView which) const { return scroll_views_[static_cast<int>(which)].get(); }

void UiWindows::Update() {
    if (!app_.shell().HasGame() || !app_.shell().game().main_timer) return;
    const double now = app_.shell().game().main_timer->GetTime();
    const double dt = now - last_update_time_;
    // Stored before the views run, so a callback that leads back into Update measures from now and
    // doesn't apply the same step twice.
    last_update_time_ = now;
    // Copies: a view's callback may replace the slots.
    for (std::shared_ptr<ScrollView> view : scroll_views_)
        if (view) view->Update(dt);
}

// A dialog's operations reach scripts through its line here, so a new dialog file needs one too.
void DeclareDialogOperations(UiWindows& windows, NativeScript::Operations& ops) {
    // One line per dialog file.
    DeclareShopOperations(windows, ops);
    DeclareLanguageWindowOperations(windows, ops);
    DeclareLoadingWindowOperations(windows, ops);
    DeclareGiftActionOperations(windows, ops);
    DeclareTakeFreeSpinsOperations(windows, ops);
    DeclareShareWindowOperations(windows, ops);
    DeclareSendGiftsWindowOperations(windows, ops);
    DeclareLevelUpOperations(windows, ops);
    DeclareBestPlayerOperations(windows, ops);
    DeclareAchievementWindowOperations(windows, ops);
    DeclareWelcomeWindowOperations(windows, ops);
    DeclareLeaderboardOperations(windows, ops);
    DeclareAchievementDataOperations(windows, ops);
    DeclareAchievementsWindowOperations(windows, ops);
    DeclareRatingWindowOperations(windows, ops);
    DeclareBattleDialogOperations(windows, ops);
    DeclareOptionsWindowOperations(windows, ops);
    DeclareAccountDialogOperations(windows, ops);
    DeclarePromotionOperations(windows, ops);
    DeclareProfileWindowOperations(windows, ops);
}

// Sets up what scripts need before they ask for `ui_windows`: the scroll view and text input
// bindings, the alert type globals, then the factory. The factory keeps a reference to `app`,
// which must outlive the resolver's use of it.
void RegisterUiWindows(Application& app) {
    RegisterScrollView(app);
    RegisterTextInput(app);
    script::Engine& engine = app.engine();
    for (const NamedType& t : kAlertTypes) engine.SetGlobal(t.global, TypeValue(*t.type));
    app.resolver().RegisterNative("ui_windows", [&app](const platform::NodePtr&, const Value&) {
        // The screen is looked up when the script is created, not at registration, so each
        // instance belongs to the screen current at that moment. Without a game the pointer stays
        // empty and the UiWindows constructor fails with its camera error.
        std::weak_ptr<AnimationScreen> screen;
        if (app.shell().HasGame()) screen = app.shell().game().current_screen;
        return std::make_shared<UiWindows>(app, screen);
    });
}

}  // namespace vellory::ui
