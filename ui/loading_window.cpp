// ui/loading_window.cpp: the loading window (ui/loading_window.h).
#include "ui/loading_window.h"

#include "core/application.h"
#include "core/settings/application_data.h"
#include "core/settings/localization.h"
#include "core/screen/screen.h"
#include "core/screen/sprites.h"
#include "core/helpers/text_format.h"
#include "core/screen/text_lines.h"
#include "core/helpers/utilities.h"
#include "platform/host.h"
#include "script/callback.h"
#include "ui/buttons.h"
#include "ui/window_descriptors.h"

namespace vellory::ui {

namespace {

using script::Value;
using script::Values;

// Shows, refreshes and closes the loading window. Each show writes the text lines, picks the
// background and either a slot icon or the circle, and passes a request to the window manager. The
// shown step raises a counter and starts the spinner; the hide step lowers it and stops the
// spinner at zero. Counter, spinner and close handler live together in the dialog state, so they
// carry over from one progress step to the next.
const std::string kLines[4] = {"loading_window_line_0", "loading_window_line_1", "loading_window_line_2",
                               "loading_window_line_3"};
// The material file used when no slot description matches the requested id.
constexpr const char* kNewGameMaterials = "data/res/materials/info_window_new_game_layers.xmtl";

struct LoadingState {
    // Stays at zero or above, as the hide step tests it before lowering it.
    int show_counter = 0;
    // Set while the circle turns and null otherwise; starting and stopping both decide by it.
    TimerActionPtr spinner;
    // Replaced at each show, also by an empty one, so a handler from an earlier show does not
    // linger.
    std::function<void()> close_handler;
};

LoadingState& State(UiWindows& w) { return w.DialogState<LoadingState>(LOADING_WINDOW); }

WindowLayout Layout() {
    WindowLayout d;
    d.field = LOADING_WINDOW;
    d.stem = LOADING_WINDOW;
    d.text_lines.assign(std::begin(kLines), std::end(kLines));
    d.all_text_lines = d.text_lines;
    // The plain sprite list stays empty: these are all the sprites the window can have, and each
    // show adds the ones it wants to its request.
    d.all_sprites = {"loading_window_background", LOADING_WINDOW_CIRCLE, "loading_window_background_closable",
                     "loading_window_close_l", "loading_window_close_p"};
    return d;
}

// The text key of a line: the framework shows it, localized, when the show activates the line.
void SetLineKey(AnimationScreen& screen, const std::string& line, const std::string& text) {
    if (TextLine* record = screen.text_lines.Find(line)) record->text = text;
}

std::optional<double> NumberOf(const Value& v) {
    // Numeric text counts as a number, so a slot id given as "12" matches a description whose id
    // is 12.
    const Value n = ToNumber(v);
    return n.IsNumber() ? std::optional<double>(n.AsNumber()) : std::nullopt;
}

void StopSpinner(LoadingState& state) {
    if (!state.spinner) return;
    // The field is emptied before Stop, so anything that Stop leads to already sees no spinner and
    // can't stop it twice.
    TimerActionPtr action = std::move(state.spinner);
    state.spinner = nullptr;
    action->Stop();
}

void StartSpinner(UiWindows& w, LoadingState& state) {
    // The window may be shown again while the circle turns. A second periodic call would overwrite
    // the first one's handle, leaving that one running with no way to stop it.
    if (state.spinner) return;
    auto screen = w.screen();
    TimerPtr ui = screen ? screen->FindTimer("ui") : nullptr;
    if (!ui) return;
    // The screen's own timer holds the callback, so a strong reference here could keep the screen
    // alive through its own timer.
    std::weak_ptr<AnimationScreen> weak = screen;
    state.spinner = ui->StartPeriodicCall(ACTIVITY_INDICATOR_ROTATION_SPEED, script::Callback::Make([weak](const Values&) {
        auto live = weak.lock();
        Sprite* circle = live ? live->sprites.Find(LOADING_WINDOW_CIRCLE) : nullptr;
        // The angle drops by 45 at each call, from 0 to -45, then -90 and so on; it is not brought
        // back into a range.
        if (circle && circle->node) circle->node->SetAngle(circle->node->Angle() - 45);
        return Value();
    }));
}

// The slot's icon on its place: the slot descriptions give its material and material file.
std::optional<std::string> PlaceSlotIcon(UiWindows& w, AnimationScreen& screen, const Value& slot_id,
                                         const std::string& first_line, std::vector<std::string>& resources) {
    const std::optional<double> id = NumberOf(slot_id);
    // Defaults for an id that is missing or not described: a transparent material, with the
    // new-game file.
    std::string material = "transparent";
    std::optional<std::string> file = std::string(kNewGameMaterials);
    const Value descs = w.app().app_data().Get(SLOTS_DESCS);
    if (id && descs.IsTable()) {
        for (const Value& desc : descs.AsTable()->array) {
            // id is known to be set here, so a description whose own id is no number can't match
            // it.
            if (!desc.IsTable() || NumberOf(desc["id"]) != id) continue;
            material = desc["icon_material"].IsText() ? desc["icon_material"].AsText() : "transparent";
            // A matching description without a path clears the default file as well, so its slot
            // gets the circle and not the new-game file.
            file = desc["xmtl_path"].IsText() ? std::optional<std::string>(desc["xmtl_path"].AsText()) : std::nullopt;
            break;
        }
    }
    // An empty result makes the caller show the circle. The test comes before the file joins the
    // resources, so a file that does not exist is not requested.
    if (!file || file->empty() || !w.app().host().fs().Exists(*file)) return std::nullopt;
    resources.push_back(*file);
    // An empty first line selects the small zone, any text in it the normal one; the caller must
    // therefore have set that line already.
    const std::string place = first_line.empty() ? "loading_window_icon_zone_small" : "loading_window_icon_zone";
    if (Sprite* sprite = screen.sprites.Find(place)) {
        if (auto node = std::dynamic_pointer_cast<platform::Sprite>(sprite->node)) {
            node->SetMaterial(material);
            node->SetTextureSize({1, 1});
            node->SetTextureOffset({0, 0});
        }
        // Its animation must not move the texture again.
        sprite->tracks.erase("texsize");
        sprite->tracks.erase("texoffset");
        sprite->animated_tracks.erase("texsize");
        sprite->animated_tracks.erase("texoffset");
    }
    return place;
}

}  // namespace

// The state is made on first use, so asking before any show gives 0.
int LoadingWindowShowCounter(UiWindows& windows) { return State(windows).show_counter; }
bool LoadingWindowSpinning(UiWindows& windows) { return State(windows).spinner != nullptr; }

void ShowLoadingWindow(UiWindows& w, LoadingWindowRequest r) {
    auto screen = w.screen();
    if (!screen) return;
    UiWindows* self = &w;
    // The recipe holds the windows object by pointer. Without a window the function ends before it
    // has changed a line or the stored handler.
    WindowDesc* window = w.manager().LoadWindow(LOADING_WINDOW, [self] {
        // No sprite shows with every showing, so the recipe cannot tell a declared layout by them.
        if (!self->services().HasSprite("loading_window_background"))
            self->services().LoadScreenPart(WindowLayoutFile(LOADING_WINDOW));
        WindowDesc d = BuildWindowDesc(self->services(), Layout());
        d.dont_play_sound = true;
        d.on_hide = [self] {
            LoadingState& state = State(*self);
            if (state.show_counter > 0) --state.show_counter;
            // With shows outstanding the circle keeps turning: going from 2 to 1 leaves it alone,
            // going from 1 to 0 stops it.
            if (state.show_counter == 0) StopSpinner(state);
        };
        return d;
    });
    if (!window) return;
    Localization& text = w.app().localization();
    if (r.first_line_text) {
        SetLineKey(*screen, kLines[0], *r.first_line_text);
    } else {
        // Without a title the first three lines take the keys ending in LINE0 to LINE2; the fourth
        // is kept for the progress.
        for (int i = 0; i < 3; ++i)
            SetLineKey(*screen, kLines[i], text.GetLocalizedString("PLEASE_WAIT_GAME_DOWNLOADING_LINE" + std::to_string(i)));
    }
    SetLineKey(*screen, kLines[3], FormatText(text.GetLocalizedString("PLEASE_WAIT_GAME_DOWNLOADING_PROGRESS"),
                                              {Value(r.progress)}));
    ShowRequest request;
    request.window = window;
    request.additional_sprites = r.closable ? std::vector<std::string>{"loading_window_background_closable", "loading_window_close_l"}
                                            : std::vector<std::string>{"loading_window_background"};
    // Stored ahead of the show, so the close button finds it as soon as the window is up.
    State(w).close_handler = r.close_handler;
    std::optional<std::string> icon;
    if (!r.slot_id.IsNone()) {
        // Read back after the lines were written above, because the icon's place depends on
        // whether this one is empty.
        const TextLine* line0 = screen->text_lines.Find(kLines[0]);
        icon = PlaceSlotIcon(w, *screen, r.slot_id, line0 ? line0->text : "", request.additional_resources);
    }
    // Either the icon's place or the circle is shown, not both, though the shown step starts the
    // spinner in both cases.
    request.additional_sprites.push_back(icon ? *icon : LOADING_WINDOW_CIRCLE);
    // Only a closable window gets this handler; it follows the same path as the close operation,
    // so the close handler runs for the back key too.
    if (r.closable) request.params.on_back_handler = [self] { CloseLoadingWindow(*self); };
    request.dont_pause_game = true;
    // Counted only once shown: an error alert on top refuses the show, and nothing would undo it.
    request.on_window_shown = [self] {
        LoadingState& state = State(*self);
        ++state.show_counter;
        StartSpinner(*self, state);
    };
    w.manager().ShowWindow(std::move(request));
}

void CloseLoadingWindow(UiWindows& w) {
    LoadingState& state = State(w);
    if (state.close_handler) {
        // Moved out and cleared before the call: a handler that shows the window again can store a
        // new one without losing it, and a second close does not run the old one twice.
        const std::function<void()> handler = std::move(state.close_handler);
        state.close_handler = nullptr;
        handler();
    }
    w.manager().HideWindow();
}

void DeclareLoadingWindowOperations(UiWindows& windows, NativeScript::Operations& ops) {
    UiWindows* w = &windows;
    ops.Add("ShowLoadingWindow", [w](const Values& a) {
        // Arguments left off at the end read as none, so a script may pass only the first few.
        auto arg = [&a](std::size_t i) { return i < a.size() ? a[i] : Value(); };
        LoadingWindowRequest r;
        const std::optional<double> progress = NumberOf(arg(0));
        // A progress that is no number is shown as 0.
        r.progress = progress.value_or(0);
        if (arg(1).IsText()) r.first_line_text = arg(1).AsText();
        r.closable = arg(2).Truthy();
        if (arg(3).IsFunction()) {
            // The handler shares ownership of the script function, which therefore lives until the
            // handler is replaced or used.
            std::shared_ptr<script::Callback> fn = arg(3).AsFunction();
            r.close_handler = [fn] { script::SafeCall(*fn, {}, "Loading window close handler"); };
        }
        r.slot_id = arg(4);
        ShowLoadingWindow(*w, std::move(r));
        return Value();
    });
    ops.AddAction("CloseLoadingWindow", [w] { CloseLoadingWindow(*w); });
}

}  // namespace vellory::ui
