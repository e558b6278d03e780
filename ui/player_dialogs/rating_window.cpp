// ui/player_dialogs/rating_window.cpp: the slot-rating window (ui/player_dialogs/rating_window.h).
#include "ui/player_dialogs/rating_window.h"

#include <cmath>

#include "core/application.h"
#include "core/settings/application_data.h"
#include "core/settings/constants.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/sprites.h"
#include "core/screen/cameras.h"
#include "core/screen/text_lines.h"
#include "core/shell/shell.h"
#include "platform/log.h"
#include "script/callback.h"
#include "script/engine.h"
#include "core/helpers/utilities.h"
#include "ui/dialog_calls.h"

namespace vellory::ui {

using script::Value;
using script::Values;

namespace {

// Scripts drive the slot-rating window through three operations that share one RatingState, made
// on first use and kept in the dialog state. ShowRatingWindow finds the slot's icon, resets the
// stars and the comment field, and asks the manager to show the window. SetStarCount and
// EditTextRatingWindow then change that state as the player taps and types. The ok and cancel
// handlers finish through the same vote step, which marks the slot, sends the message and leaves
// for the lobby.
const std::string kR = "rating_window_";
const char* const kOwnMaterials = "data/res/materials/rating_window_layers.xmtl";

// The comment field is the text input's editable field, reached as scripts reach it.
struct Field {
    // Stays empty when the script engine has no `CreateAdvancedText`; the window then works
    // without a comment.
    Value table;
    // A missing table or function gives an empty Value instead of an error, so callers need no
    // check of their own. The function gets only `args`: the table itself is not passed as a first
    // argument.
    Value Call(const char* op, const Values& args = {}) const {
        const Value fn = table.IsTable() ? table[Value(op)] : Value();
        if (!fn.IsFunction()) return Value();
        return fn.AsFunction()->Call(args);
    }
};

struct RatingState {
    PlayerServices s;
    Field field;
    int count_star = 0;
    double slot_id = 0;
};

}  // namespace

const WindowLayout& RatingWindowLayout() {
    static const WindowLayout layout = [] {
        WindowLayout l;
        l.field = "rating_window";
        l.stem = "rating_window";
        l.sprites = Prefixed(kR, {"bg", "screen_lock", "button_left", "button_right_disable", "arrow", "game_icon_zone",
                                  "star_l_1", "star_l_2", "star_l_3", "star_l_4", "star_l_5", "edit_text_button"});
        l.all_sprites = l.sprites;
        // These go into `all_sprites` alone. The filled stars and the enabled right button are
        // among them, and SetStarCount switches those on.
        for (const std::string& s : Prefixed(kR, {"button_right", "button_right_pressed", "button_left_pressed", "edit_zone",
                                                   "star_p_1", "star_p_2", "star_p_3", "star_p_4", "star_p_5"}))
            l.all_sprites.push_back(s);
        l.text_lines = Prefixed(kR, {"title", "text_1", "text_2", "send", "cancel", "edit_text"});
        l.all_text_lines = l.text_lines;
        return l;
    }();
    return layout;
}

void DeclareRatingWindowOperations(UiWindows& windows, NativeScript::Operations& ops) {
    // Returns a reference to the stored pointer; the operations copy it, so their handlers keep
    // the state alive on their own.
    auto state = [&windows]() -> std::shared_ptr<RatingState>& {
        auto& slot = windows.DialogState<std::shared_ptr<RatingState>>("rating_window");
        if (!slot) {
            slot = std::make_shared<RatingState>();
            slot->s = ScreenPlayerServices(windows);
        }
        return slot;
    };
    // Without a screen, or with a variable that is absent or not a number, this reads as 0.
    auto screen_number = [&windows](const char* var) {
        auto screen = windows.screen();
        const Value v = screen ? screen->vars.TryGet(var, Value()) : Value();
        return v.IsNumber() ? v.AsNumber() : 0.0;
    };
    // Sends the vote, marks the slot rated and goes to the lobby: the same for send and skip.
    auto vote = [](const std::shared_ptr<RatingState>& st, int stars, const std::string& message) {
        // Marked before the message goes out, so the slot already counts as rated when the send
        // begins.
        st->s.mark_voted(st->slot_id);
        st->s.send(Message("slots.vote", {{"slotId", IdValue(st->slot_id)}, {"stars", Value(stars)}, {"message", Value(message)}}));
        st->s.set_screen("lobby");
    };
    ops.Add("ShowRatingWindow", [&windows, state, vote](const Values& a) {
        const double slot_id = NumberArg(a, 0, "ShowRatingWindow");
        std::shared_ptr<RatingState> st = state();
        WindowDesc* window = st->s.load_window(RatingWindowLayout());
        // Leaving here keeps the earlier field, stars and slot id untouched.
        if (!window) return Value();
        Application& app = windows.app();
        std::string icon = "transparent", materials = kOwnMaterials;
        const Value list = app.app_data().Get(SLOTS_DESCS);
        if (list.IsTable())
            for (const Value& d : list.AsTable()->array) {
                // The id is converted before the comparison, and an entry that yields no number is
                // passed over. The first match ends the search; with no match the transparent icon
                // and the window's own materials stay.
                const Value id = d.IsTable() ? ToNumber(d["id"]) : Value();
                if (!id.IsNumber() || id.AsNumber() != slot_id) continue;
                if (d["icon_material"].IsText()) icon = d["icon_material"].AsText();
                if (d["xmtl_path"].IsText()) materials = d["xmtl_path"].AsText();
                break;
            }
        // A fresh field and no stars at every request.
        if (st->field.table.IsTable()) st->field.Call("StopInput");
        const Value fn = app.engine().GetGlobal("CreateAdvancedText");
        // Emptied before the attempt, so that if no new field can be made the old one, with its
        // old text, is not used again.
        st->field.table = Value();
        if (fn.IsFunction()) {
            // The input takes a key while the line holds no more than its limit: one below 500
            // stops the comment at 500 characters.
            st->field.table = fn.AsFunction()->Call({Value(kR + "edit_text"), Value(RATING_COMMENT_LIMIT - 1)});
        }
        st->count_star = 0;
        st->slot_id = slot_id;
        // StopInput comes before the callbacks are cleared, so an end-of-edit call made while
        // stopping can still bring the camera back.
        window->on_hide = [st] {
            st->field.Call("StopInput");
            st->field.Call("SetOnEdit", {Value()});
            st->field.Call("SetOnEndEdit", {Value()});
        };
        ShowRequest r;
        r.window = window;
        r.additional_resources = {materials};
        windows.services().SetSpriteMaterial(kR + "game_icon_zone", icon);
        // The text is read when the button is pressed, not when the window opens; without a field
        // it is sent as an empty string.
        r.params.on_ok_handler = [st, vote] {
            const Value text = st->field.Call("Text");
            vote(st, st->count_star, text.IsText() ? text.AsText() : "");
        };
        // Stars already picked and text already typed are ignored here.
        r.params.on_cancel_handler = [st, vote] { vote(st, 0, ""); };
        r.on_window_shown = [&windows, st] {
            st->field.Call("SetPlaceholder", {Value(st->s.localize("RATING_WINDOW.FEEDBACK"))});
            auto screen = windows.screen();
            Sprite* zone = screen ? screen->sprites.Find(kR + "edit_zone") : nullptr;
            TextLine* line = screen ? screen->text_lines.Find(kR + "edit_text") : nullptr;
            // Clips the comment line to the edit zone. The layout's Top changes sign on the way: a
            // Top of 120 is passed as -120.
            if (zone && line)
                BindOrUpdateScissor(*line, LayoutNumber(zone->layout, "Left"), -LayoutNumber(zone->layout, "Top"),
                                    LayoutNumber(zone->layout, "Width"), LayoutNumber(zone->layout, "Height"));
        };
        windows.manager().ShowWindow(std::move(r));
        return Value();
    });
    ops.Add("SetStarCount", [state](const Values& a) {
        const double count = NumberArg(a, 0, "SetStarCount");
        // Rejects fractions and values outside 1 to 5, such as 2.5, 0 or 6, before anything on
        // screen changes.
        if (count != std::floor(count) || count < 1 || count > 5) return Value();
        std::shared_ptr<RatingState> st = state();
        st->s.set_active(kR + "button_right", true);
        st->s.set_active(kR + "button_right_disable", false);
        st->s.set_active(kR + "arrow", false);
        st->count_star = static_cast<int>(count);
        // Sets all five, so lowering the choice also works: going from 5 to 3 leaves 1 to 3 filled
        // and turns 4 and 5 off.
        for (int i = 1; i <= 5; ++i) st->s.set_active(kR + "star_p_" + std::to_string(i), i <= st->count_star);
        return Value();
    });
    ops.AddAction("EditTextRatingWindow", [&windows, state, screen_number] {
        std::shared_ptr<RatingState> st = state();
        // A second press while typing would move the camera and replace the callbacks again.
        if (!st->field.table.IsTable() || st->field.Call("IsInputStarted").Truthy()) return;
        st->s.set_active(kR + "arrow", false);
        st->s.move_window_camera(0, screen_number("offset_window"), 0);
        // Both are read once as editing starts and stay fixed for the callbacks made below.
        const double len = screen_number("symbol_count"), offset = screen_number("offset_count");
        // The field holds these callbacks and the state holds the field; a shared pointer here
        // would close a circle and keep the state from being freed.
        std::weak_ptr<RatingState> weak = st;
        auto move_edit_text = script::Callback::Make([&windows, weak, len, offset](const Values&) {
            auto live = weak.lock();
            if (!live) return Value();
            const Value n = live->field.Call("TextLength");
            // With a `symbol_count` of 20, 19 characters stay left-aligned at offset 0, while 20
            // or more align right with the offset. If that variable is missing the threshold is 0,
            // so any length aligns right.
            const bool right = n.IsNumber() && n.AsNumber() >= len;
            windows.services().SetVector(kR + "edit_text_offset", right ? offset : 0, 0);
            auto screen = windows.screen();
            if (TextLine* line = screen ? screen->text_lines.Find(kR + "edit_text") : nullptr; line && line->node)
                line->node->SetHorizontalAlignment(right ? platform::HorizontalAlignment::Right : platform::HorizontalAlignment::Left);
            return Value();
        });
        auto end_edit = script::Callback::Make([weak](const Values&) {
            if (auto live = weak.lock()) live->s.move_window_camera(0, 0, 0);
            return Value();
        });
        // Both callbacks are in place before input starts, so the first key is already handled.
        st->field.Call("SetOnEdit", {Value(move_edit_text)});
        st->field.Call("SetOnEndEdit", {Value(end_edit)});
        st->field.Call("StartInput");
    });
}

}  // namespace vellory::ui
