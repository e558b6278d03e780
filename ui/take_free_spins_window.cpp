// ui/take_free_spins_window.cpp: the take-free-spins and gift-type choice windows
// (ui/take_free_spins_window.h).
#include "ui/take_free_spins_window.h"

#include <cmath>
#include <map>

#include "core/application.h"
#include "core/screen/sprites.h"
#include "platform/log.h"
#include "script/callback.h"
#include "ui/dialog_calls.h"
#include "ui/gift_state.h"

namespace vellory::ui {

using script::Value;
using script::Values;

namespace {

// The lobby elements the window lifts next to its background, with the offset from it in steps.
struct Lifted {
    const char* sprite;
    int steps;        // depth = background's - steps * EPS
    bool restarted;   // redrawn at its new depth when active ("slots_drag_zone": always)
};
// With the background at depth b and smaller depths nearer, the order from the front is: the "_p"
// sprites at b - 2 EPS, the page buttons with their "_l" and "_d" sprites at b - EPS, the
// background, the slots at b + EPS (set in ShowTakeFreeSpinsWindow), and the drag zone at b + 2
// EPS.
const Lifted kLifted[] = {{"next_page_button", 1, true},      {"next_page_l", 1, true},
                          {"next_page_d", 1, true},           {"next_page_p", 2, false},
                          {"previous_page_button", 1, true},  {"previous_page_l", 1, true},
                          {"previous_page_d", 1, true},       {"previous_page_p", 2, false},
                          {"slots_drag_zone", -2, true}};
constexpr const char* DRAG_ZONE = "slots_drag_zone";

// What the show changed in the lobby and the hide must put back. The hide empties it, so the next
// showing starts afresh.
struct TakeFreeSpinsState {
    std::function<void()> close_handler;
    // Depths from before the lift, by sprite name; sprites the screen lacks have no entry.
    std::map<std::string, double> saved_z;
    // Empty when the lobby could not tell its slots' depth; the hide then leaves that depth alone.
    std::optional<Value> slots_z;
};

struct GiftChoiceState {
    // Written by OnSendGiftsChoosed and read by the OK handler of ShowSendGiftsWindow.
    int chosen = GIFT_TYPE_COINS;
};

// The lobby is the window's screen, yet a pack's lobby may lack an operation (or the screen its
// lobby): each call is skipped then.
std::optional<Value> Lobby(Application& app, const char* op, const Values& args = {}) {
    std::optional<Value> result = CallScreenScript(app, "lobby", op, args);
    if (!result) platform::Log("Take free spins: lobby.", op, " is not available");
    return result;
}

// Used after lifting and again after restoring, because a new z takes effect on a sprite already
// drawn only when it is restarted.
void RestartLifted(Application& app) {
    for (const Lifted& l : kLifted) {
        // Wrapped in a string so that the texts are compared, not the two pointers.
        if (std::string(l.sprite) == DRAG_ZONE) RestartSprite(app, l.sprite);
        else if (l.restarted) RestartIfActive(app, l.sprite);
    }
}

// Undoes ShowTakeFreeSpinsWindow in the lobby and calls the script's close handler last, when the
// lobby is back in its normal state.
void OnTakeFreeSpinsWindowHide(UiWindows& windows) {
    Application& app = windows.app();
    TakeFreeSpinsState& state = windows.DialogState<TakeFreeSpinsState>(TAKE_FREE_SPINS_WINDOW);
    for (const auto& [name, z] : state.saved_z)
        if (Sprite* s = ScreenSprite(app, name)) s->z = z;
    state.saved_z.clear();
    RestartLifted(app);
    if (state.slots_z) Lobby(app, "SetSlotsZ", {*state.slots_z});
    state.slots_z.reset();
    Lobby(app, "SetHappyTimeHelperVisible", {Value(true)});
    SetScreenVector(app, "previous_page_button_offset", 0, 0);
    SetScreenVector(app, "next_page_button_offset", 0, 0);
    // Whatever hid the window (another window, not only its close), a later slot tap launches.
    Lobby(app, "SetStartSlotHandler");
    // Taken out of the state before the call: the handler may show this window again and store a
    // new handler, which clearing afterwards would lose.
    std::function<void()> close = std::move(state.close_handler);
    state.close_handler = nullptr;
    if (close) close();
}

// Starts the hide only; putting the lobby back and calling the close handler is left to the
// window's on_hide.
void CloseTakeFreeSpinsWindow(UiWindows& windows) {
    Lobby(windows.app(), "SetStartSlotHandler");
    windows.manager().HideWindow();
}

// Nothing in the lobby is touched until the window is known to be on top, so a refused show leaves
// nothing to undo.
void ShowTakeFreeSpinsWindow(UiWindows& windows, const Value& gift_id_arg, const Value& close_handler) {
    Application& app = windows.app();
    // This operation serves as the mark of a lobby screen; without it a slot tap could not be
    // redirected.
    if (!ScreenScriptHas(app, "lobby", "SetStartSlotHandler")) {
        platform::Log("ShowTakeFreeSpinsWindow: not on the lobby, not shown");
        return;
    }
    if (!gift_id_arg.IsText() && !gift_id_arg.IsNumber()) {
        platform::Log("ShowTakeFreeSpinsWindow: a gift id expected, got ", gift_id_arg.KindName());
        return;
    }
    const std::string gift_id = TextOf(gift_id_arg);
    WindowDesc* window = windows.manager().LoadWindow(TAKE_FREE_SPINS_WINDOW);
    if (!window) return;
    UiWindows* w = &windows;
    window->on_hide = [w] { OnTakeFreeSpinsWindowHide(*w); };
    ShowRequest request;
    request.window = window;
    // The lobby stays in use as the slot picker, so it must keep running under the window.
    request.dont_pause_game = true;
    request.params.on_back_handler = [w] { CloseTakeFreeSpinsWindow(*w); };
    windows.manager().ShowWindow(std::move(request));
    if (windows.manager().Top() != window) return;   // refused (an error alert stands)
    // Stored after the show: a show over an earlier showing hides that one with its own handler.
    TakeFreeSpinsState& state = windows.DialogState<TakeFreeSpinsState>(TAKE_FREE_SPINS_WINDOW);
    state.close_handler = ProtectedHandler(close_handler, "Take free spins close handler");

    Lobby(app, "SetHappyTimeHelperVisible", {Value(false)});
    const Sprite* background = ScreenSprite(app, "take_free_spins_background");
    // Without a background sprite the lifted elements are placed around depth 0.
    const double b = background ? background->z : 0;
    for (const Lifted& l : kLifted)
        if (Sprite* s = ScreenSprite(app, l.sprite)) {
            // emplace keeps a depth already saved, so a lifted value can never replace the
            // original one.
            state.saved_z.emplace(l.sprite, s->z);
            s->z = b - l.steps * EPS;
        }
    // Must be read before SetSlotsZ below, or the hide would restore the lifted depth.
    if (std::optional<Value> z = Lobby(app, "GetSlotsZ")) state.slots_z = *z;
    Lobby(app, "SetSlotsZ", {Value(b + EPS)});
    RestartLifted(app);

    Application* a = &app;
    // The lobby keeps this callback after the function returns, so the gift id is copied into it.
    auto take = script::Callback::Make([a, gift_id](const Values& args) {
        const std::optional<double> slot_id = NumberOf(ArgAt(args, 0));
        if (!slot_id) {
            platform::Log("Take free spins: a slot id expected");
            return Value();
        }
        Value request = Value::NewTable();
        request.Set(Value("event"), Value("gifts.take"));
        request.Set(Value("giftId"), Value(gift_id));
        const double whole = std::floor(*slot_id);
        // A whole id goes out as an integer: 12.0 becomes 12, while 12.5 stays as it is. The bound
        // lies just under 2^53, up to which a double holds each whole number exactly; it also
        // keeps infinity out of the cast.
        request.Set(Value("slotId"), whole == *slot_id && std::abs(whole) < 9e15 ? Value(static_cast<std::int64_t>(whole)) : Value(*slot_id));
        CallGlobal(*a, "VornConnectionSendMessage", {Value(1), request});
        return Value();
    });
    Lobby(app, "SetStartSlotHandler", {Value(take)});
    for (const char* side : {"previous", "next"}) {
        const std::string name = std::string(side) + "_page_button_offset";
        // Copies, for example, "previous_page_button_take_fs_offset" into
        // "previous_page_button_offset". A screen without such a vector keeps its offset; the hide
        // sets both to 0, 0.
        const Value offset = ScreenVar(app, std::string(side) + "_page_button_take_fs_offset");
        if (offset.kind() == Value::Kind::Vector) SetScreenVector(app, name, offset.AsVec().v[0], offset.AsVec().v[1]);
    }
}

void ShowSendGiftsWindow(UiWindows& windows, const Value& on_ok) {
    WindowDesc* window = windows.manager().LoadWindow(GIFT_WINDOW);
    if (!window) return;
    std::function<void()> handler;
    if (on_ok.IsFunction()) {
        std::shared_ptr<script::Callback> fn = on_ok.AsFunction();
        UiWindows* w = &windows;
        handler = [w, fn] {
            // Read when OK runs and not at the show, since the choice is made in between.
            const int chosen = w->DialogState<GiftChoiceState>(GIFT_WINDOW).chosen;
            script::SafeCall(*fn, {Value(chosen)}, "Gift choice handler");
        };
    }
    ShowRequest request;
    request.window = window;
    request.additional_sprites = {"window_gift_select_btn_1_zone", "window_gift_select_btn_2_zone"};
    request.additional_text_lines = {"gift_window_send_gifts_free_spins", "gift_window_send_gifts_chips",
                                     "gift_window_send_gifts_title_line_1", "gift_window_send_gifts_chips_1",
                                     "gift_window_send_gifts_chips_2", "gift_window_send_gifts_chips_3"};
    request.params.on_ok_handler = std::move(handler);
    request.params.hide_on_back = true;
    windows.manager().ShowWindow(std::move(request));
}

void OnSendGiftsChoosed(UiWindows& windows, const Value& gift_type) {
    const WindowDesc* top = windows.manager().Top();
    // A tap that arrives when another window is on top must not press OK on that one.
    if (!top || top->name != GIFT_WINDOW) return;
    const std::optional<double> type = NumberOf(gift_type);
    // An empty `type` equals neither constant, so non-numeric input is refused here too, as is
    // 0.5.
    if (type != GIFT_TYPE_COINS && type != GIFT_TYPE_FREE_SPINS) {
        platform::Log("OnSendGiftsChoosed: gift type 0 or 1 expected");
        return;
    }
    // Must be stored before OnOkPressed, whose handler reads it.
    windows.DialogState<GiftChoiceState>(GIFT_WINDOW).chosen = static_cast<int>(*type);
    // The OK path: the window hides (the queue runs), then the show's handler gets the choice.
    windows.manager().OnOkPressed();
}

}  // namespace

void DeclareTakeFreeSpinsOperations(UiWindows& windows, NativeScript::Operations& ops) {
    // The operations keep this pointer, so `windows` must outlive them.
    UiWindows* w = &windows;
    ops.Add("ShowTakeFreeSpinsWindow", [w](const Values& a) {
        ShowTakeFreeSpinsWindow(*w, ArgAt(a, 0), ArgAt(a, 1));
        return Value();
    });
    ops.AddAction("CloseTakeFreeSpinsWindow", [w] { CloseTakeFreeSpinsWindow(*w); });
    ops.Add("ShowSendGiftsWindow", [w](const Values& a) {
        ShowSendGiftsWindow(*w, ArgAt(a, 0));
        return Value();
    });
    ops.Add("OnSendGiftsChoosed", [w](const Values& a) {
        OnSendGiftsChoosed(*w, ArgAt(a, 0));
        return Value();
    });
}

}  // namespace vellory::ui
