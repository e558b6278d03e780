// ui/promotion_dialogs/promotion_operations.cpp: the promotion and bonus dialogs on the real screen
// (ui/promotion_dialogs/promotion_operations.h).
#include "ui/promotion_dialogs/promotion_operations.h"

#include <algorithm>
#include <cmath>

#include "core/application.h"
#include "core/helpers/money.h"
#include "core/helpers/utilities.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/sprites.h"
#include "core/settings/application_data.h"
#include "core/shell/shell.h"
#include "core/timers/timers.h"
#include "online/event_reader.h"
#include "platform/host.h"
#include "platform/log.h"
#include "platform/vfs.h"
#include "script/callback.h"
#include "script/engine.h"
#include "ui/dialog_calls.h"
#include "ui/promotion_dialogs/promotion_window.h"
#include "ui/shop_dialogs.h"
#include "ui/shop_operations.h"

namespace vellory::ui {

using script::Value;
using script::Values;

namespace {

// Script calls for the promotion and bonus dialogs are turned into calls on one PromotionDialogs
// object, made on first use and kept here with the compiled record reader. The operations check
// and convert their arguments, wrap script functions as handlers and pass the result on. The
// dialogs reach the game only through PromotionServices, whose functions look up slots, gifts,
// time and shop state at the moment they are called. A promotion record takes a longer path: a
// small Lua chunk reads its fields first, and its `additional` part is then flattened into a
// table.
struct PromotionState {
    std::unique_ptr<PromotionDialogs> dialogs;
    script::FunctionRef reader;
};

// A promotion reaches scripts as a session record (or a table a pack made): its fields are read
// by Lua, whose indexing knows both; a record that raises reads as empty.
const char* const kPromotionReader =
    "local a = ... local ok, id, te, ad = pcall(function() return a.unique_id, a.time_end, a.additional end)\n"
    "if ok then return id, te, ad end";

// The `additional` object: the record's node of the server's object, or a table.
Value AdditionalTable(const Value& v) {
    // A table passes through with whatever fields it has; a node gives only the four names listed
    // below.
    if (v.IsTable()) return v;
    Value out = Value::NewTable();
    // Anything else, or a node without children, gives an empty table rather than an empty Value,
    // so the fields can still be looked up.
    if (v.kind() != Value::Kind::Node || !v.AsNode() || v.AsNode()->Children().empty()) return out;
    // The fields sit one level down: the record's node wraps the object, and only its first child
    // is read.
    const platform::NodePtr object = v.AsNode()->Children().front();
    for (const char* key : {"type", "value1", "value2", "duration"}) {
        // The value is the child's first attribute, whatever that attribute is called, and is
        // stored as text even when it looks like a number. Names without a child or an attribute
        // are left out.
        platform::NodePtr child = object->Child(key);
        if (child && !child->Attributes().empty())
            out.Set(Value(key), Value(std::string(std::string_view(child->Attributes().front().second))));
    }
    return out;
}

// Anything but a function gives an empty handler that callers can test for. The lambda shares
// ownership of the callback, so it stays usable after the script call that passed it has returned.
std::function<void()> Handler(const Value& v) {
    if (!v.IsFunction()) return {};
    std::shared_ptr<script::Callback> fn = v.AsFunction();
    return [fn] { script::SafeCall(*fn, {}, "Dialog handler"); };
}

// Trailing arguments a script leaves out read as an empty Value instead of running past the end of
// the list.
Value Arg(const Values& a, std::size_t i) { return i < a.size() ? a[i] : Value(); }

// Drops the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2. The clamp comes before the
// cast because converting a double beyond the int range is undefined: 3e12 becomes 1000000000.
int WholeArg(const Values& a, std::size_t i, const char* op) {
    return static_cast<int>(std::clamp(std::trunc(NumberArg(a, i, op)), -1e9, 1e9));
}

// `day_or_hour` absent reads as 1.
int PeriodArg(const Values& a, std::size_t i, const char* op) { return Arg(a, i).IsNone() ? 1 : WholeArg(a, i, op); }

// The functions hold references to the application and the windows, so both must outlive the
// dialogs that keep these services.
PromotionServices ScreenPromotionServices(UiWindows& windows) {
    Application& app = windows.app();
    PromotionServices s;
    s.find_slot = [&app](double id) -> std::optional<PromotionSlot> {
        const Value list = app.app_data().Get(SLOTS_DESCS);
        if (!list.IsTable()) return std::nullopt;
        for (const Value& d : list.AsTable()->array) {
            // An id must already be a number here; a text id is passed over. The first match is
            // returned, and fields that are not text keep their defaults.
            if (!d.IsTable() || !d["id"].IsNumber() || d["id"].AsNumber() != id) continue;
            PromotionSlot slot;
            if (d["game_name"].IsText()) slot.game_name = d["game_name"].AsText();
            if (d["icon_material"].IsText()) slot.icon_material = d["icon_material"].AsText();
            if (d["path"].IsText()) slot.path = d["path"].AsText();
            if (d["xmtl_path"].IsText()) slot.xmtl_path = d["xmtl_path"].AsText();
            return slot;
        }
        return std::nullopt;
    };
    s.file_exists = [&app](const std::string& file) { return app.host().fs().Exists(file); };
    s.launch_slot = [&app](const std::string& path, double id) {
        CallGlobal(app, "LaunchSlot", {Value(path), Value(id)}, "Promotion");
    };
    s.show_buy_chips = [&windows] { ScreenShopDialogs(windows).ShowBuyChipsWindow(); };
    s.received_gifts = [&app]() -> std::optional<std::vector<ReceivedGift>> {
        const Value event = app.app_data().Get(GIFTS_EVENT);
        // No event at all is told apart from an event without gifts: the first gives no list, the
        // second an empty one.
        if (event.kind() != Value::Kind::Node || !event.AsNode()) return std::nullopt;
        std::vector<ReceivedGift> out;
        // A gift the reader cannot read is no gift; the rest stay.
        try {
            for (const online::EventReader& g : online::EventReader::ForEvent(*event.AsNode()).OptionalObjects("receivedGifts")) {
                ReceivedGift gift;
                // A gift that lacks fields is still kept, with user 0, type -1 and no gift id.
                gift.user_id = g.OptionalNumber("userId").value_or(0);
                gift.type = g.OptionalNumber("type").value_or(-1);
                if (std::optional<std::string> id = g.OptionalText("giftId")) gift.gift_id = Value(*id);
                out.push_back(gift);
            }
        } catch (const std::exception& e) {
            platform::Log("Promotion: received gifts unreadable: ", e.what());
        }
        return out;
    };
    s.store_free_spins_gift = [&app](const Value& id) { app.app_data().Set(LOBBY_SHOW_FREE_SPINS_TAKE_GIFT_ID, id); };
    s.take_free_spins = [&app](const Value& id, std::function<void()> close_handler) {
        // Stays empty when there is no close handler, so the script gets an empty Value in that
        // place.
        Value handler;
        if (close_handler)
            handler = Value(script::Callback::Make([close_handler](const Values&) {
                close_handler();
                return Value();
            }));
        // Without the take-free-spins window the player is not left waiting on it.
        if (!CallScreenScript(app, "ui_windows", "ShowTakeFreeSpinsWindow", {id, handler})) {
            platform::Log("Promotion: 'ShowTakeFreeSpinsWindow' is not available");
            // Runs the handler directly, as there is no window whose closing would do it.
            if (close_handler) close_handler();
        }
    };
    s.format_money = [](std::int64_t coins, std::optional<int> max) {
        return FormatMoneyString(MoneyAmount(coins), max, false, true);
    };
    s.sale_coins = [&windows] { return ScreenShopDialogs(windows).GetSaleCoins(); };
    s.happy_timer_update = [&windows](double left) { ScreenShopDialogs(windows).ShowHappyTimerUpdate(left); };
    s.now = [&app] {
        // Reads as 0 while there is no game or the game has no main timer.
        return app.shell().HasGame() && app.shell().game().main_timer ? app.shell().game().main_timer->GetTime() : 0.0;
    };
    s.info_window = [&windows] { return ScreenInfoWindow(windows); };
    s.bonus_google_window = [&windows, &app]() -> WindowDesc* {
        // The layout file is read inside the function given to LoadWindow, just before the
        // description that names its sprites and lines.
        return windows.manager().LoadWindow("bonus_google_window", [&windows, &app] {
            LoadScreenLayout(app, "data/animations/bonus_google_window.xml");
            WindowDesc d;
            d.name = "bonus_google_window";
            d.resource = "data/res/materials/bonus_google_window_layers.xmtl";
            d.sprites = {"bonus_google_background", "google_label", "recommend_btn", "close",
                         "bonus_google_window_screen_lock"};
            d.all_text_lines = {"bonus_google_title_line",  "bonus_google_text_line_1", "bonus_google_text_line_2",
                                "bonus_google_text_line_3", "bonus_google_text_line_4", "bonus_google_text_line_5",
                                "bonus_google_text_button"};
            d.all_sprites = {"bonus_google_background", "google_label", "recommend_btn", "close"};
            return d;
        });
    };
    s.make_border_animation = [&windows](const std::vector<std::string>& frames,
                                         const std::string& reference) -> std::unique_ptr<BorderAnimation> {
        // Frames without a measured layout give no border; the window shows without one, each time.
        auto screen = windows.screen();
        // Looks at the first frame only, so `frames` must hold at least one name.
        Sprite* first = screen ? screen->sprites.Find(frames.front()) : nullptr;
        if (!first || !first->layout) return nullptr;
        return MakeScreenBorderAnimation(windows, frames, reference);
    };
    // A pointer is taken so that the lambda below can copy it; a reference to this local would
    // dangle once the function returns.
    WindowServices* screen = &windows.services();
    s.set_icon = [screen](const std::string& sprite, const std::string& material) {
        screen->SetSpriteMaterial(sprite, material);
    };
    s.gifts_sent = [&app] { CallScreenScript(app, "level", "OnGiftsSent"); };
    return s;
}

// Creates the dialogs when first asked. Later calls return the same object, so the operations work
// on shared dialog state.
PromotionDialogs& Dialogs(UiWindows& windows) {
    PromotionState& state = windows.DialogState<PromotionState>("promotion");
    if (!state.dialogs)
        state.dialogs = std::make_unique<PromotionDialogs>(windows.manager(), windows.services(),
                                                           ScreenPlayerServices(windows), ScreenPromotionServices(windows));
    return *state.dialogs;
}

}  // namespace

const WindowDesc* ShownPromotionWindow(UiWindows& windows) {
    // Asks without creating the dialogs: until some operation has made them, the answer is null.
    PromotionState& state = windows.DialogState<PromotionState>("promotion");
    return state.dialogs ? state.dialogs->promotion_window() : nullptr;
}

void DeclarePromotionOperations(UiWindows& windows, NativeScript::Operations& ops) {
    auto dialogs = [&windows]() -> PromotionDialogs& { return Dialogs(windows); };
    ops.Add("ShowHappyHourWindowAction", [dialogs, &windows](const Values& a) {
        const Value action = Arg(a, 0);
        // Checked before the reader runs, because its `pcall` would turn a missing promotion into
        // an empty record instead of an error.
        if (action.IsNone()) Fail("ShowHappyHourWindowAction: a promotion expected");
        PromotionState& state = windows.DialogState<PromotionState>("promotion");
        // Compiled on the first promotion and reused afterwards.
        if (state.reader.Empty()) state.reader = windows.app().engine().Load(kPromotionReader, "=promotion reader");
        const Values fields = windows.app().engine().Call(state.reader, {action});
        // When reading the record raises, the chunk returns nothing and `fields` is shorter than
        // three; the missing ones then read as empty.
        auto field = [&fields](std::size_t i) { return i < fields.size() ? fields[i] : Value(); };
        PromoActionRecord record;
        record.unique_id = field(0);
        const Value end = field(1);
        // An end time that is missing, infinite or not a number becomes 0, so the record carries a
        // finite value.
        record.time_end = end.IsNumber() && std::isfinite(end.AsNumber()) ? end.AsNumber() : 0;
        record.additional = AdditionalTable(field(2));
        // The result goes back to the script, unlike in the other operations here, which return an
        // empty Value.
        return Value(dialogs().ShowHappyHourWindowAction(record, Handler(Arg(a, 1)), Handler(Arg(a, 2))));
    });
    ops.Add("ShowHappyHourWindow", [dialogs](const Values& a) {
        const char* op = "ShowHappyHourWindow";
        // The order is level, period, kind, value, slot id, two handlers and end time. Kind and
        // slot id are looked at first because one of them has to be present.
        const Value kind = Arg(a, 2), slot = Arg(a, 4);
        std::optional<int> k;
        if (!kind.IsNone()) {
            // A given kind must lie between 1 and 4 once its fraction is dropped, so 4.7 passes as
            // 4 and 5 fails.
            k = WholeArg(a, 2, op);
            if (*k < 1 || *k > 4) Fail("ShowHappyHourWindow: kind %d is not a promotion kind", *k);
        } else if (!slot.IsNumber()) {
            Fail("ShowHappyHourWindow: a kind or a slot id expected");
        }
        const int level = Arg(a, 0).IsNone() ? 1 : WholeArg(a, 0, op);
        const int period = PeriodArg(a, 1, op);
        const double value = Arg(a, 3).IsNone() ? 0 : NumberArg(a, 3, op);
        // The slot id counts only without a kind: with kind 2 and slot 15, the 15 is ignored.
        const std::optional<double> slot_id = k ? std::nullopt : std::optional<double>(NumberArg(a, 4, op));
        // Has no default, while level, period and value may be left out.
        const double time_end = NumberArg(a, 7, op);
        dialogs().ShowHappyHourWindow(level, period, k, value, slot_id, Handler(Arg(a, 5)), Handler(Arg(a, 6)), time_end);
        return Value();
    });
    struct Wrapper {
        const char* name;
        int kind;
    };
    // Four shorthands for ShowHappyHourWindow, differing only in name and fixed kind. Each
    // operation copies its `w`, since the loop variable is gone by the time a script calls it; the
    // names are string literals and stay valid.
    for (const Wrapper w : {Wrapper{"ShowHappyHourWindowCoins", 2}, Wrapper{"ShowHappyHourWindowFreeSpins", 3},
                            Wrapper{"ShowHappyHourWindowDeposit", 1}, Wrapper{"ShowHappyHourWindowDiscount", 4}}) {
        ops.Add(w.name, [dialogs, w](const Values& a) {
            // In order: the first bad argument is the one named.
            const int period = PeriodArg(a, 0, w.name);
            // Reading into locals fixes the order, which C++ does not do for the arguments of one
            // call.
            const double value = NumberArg(a, 1, w.name), time_end = NumberArg(a, 4, w.name);
            // The level is passed as 0 here, whereas the other two forms use 1 when a script gives
            // none. There is no slot id, as the kind decides.
            dialogs().ShowHappyHourWindow(0, period, w.kind, value, std::nullopt, Handler(Arg(a, 2)), Handler(Arg(a, 3)),
                                          time_end);
            return Value();
        });
    }
    ops.Add("ShowHappyHourWindowSlot", [dialogs](const Values& a) {
        const char* op = "ShowHappyHourWindowSlot";
        const int period = PeriodArg(a, 0, op);
        // Required, because this form passes no kind and the slot id alone tells what is promoted.
        const double slot = NumberArg(a, 1, op);
        const int level = Arg(a, 2).IsNone() ? 1 : WholeArg(a, 2, op);
        const double time_end = NumberArg(a, 5, op);
        // The value is fixed at 0, as a slot promotion takes no amount from the script.
        dialogs().ShowHappyHourWindow(level, period, std::nullopt, 0, slot, Handler(Arg(a, 3)), Handler(Arg(a, 4)), time_end);
        return Value();
    });
    ops.Add("ShowBonusCoinsWindow", [dialogs](const Values& a) {
        // The amount goes through WholeAmount, not WholeArg, so the limit of 1e9 applied there is
        // not imposed on it here.
        dialogs().ShowBonusCoinsWindow(WholeAmount(NumberArg(a, 0, "ShowBonusCoinsWindow")), Handler(Arg(a, 1)));
        return Value();
    });
    ops.Add("ShowOpenDoorsActionIsOver", [dialogs](const Values& a) {
        // Cut to a whole number within plus or minus 1e9 before it reaches the dialog.
        dialogs().ShowOpenDoorsActionIsOver(WholeArg(a, 0, "ShowOpenDoorsActionIsOver"));
        return Value();
    });
    ops.Add("ShowBonusGoogle", [dialogs](const Values& a) {
        dialogs().ShowBonusGoogle(WholeAmount(NumberArg(a, 0, "ShowBonusGoogle")));
        return Value();
    });
}

}  // namespace vellory::ui
