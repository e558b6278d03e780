// ui/share_windows.cpp: the slot-event info windows (ui/share_windows.h).
#include "ui/share_windows.h"

#include <algorithm>

#include "core/application.h"
#include "core/settings/application_data.h"
#include "core/settings/localization.h"
#include "core/screen/screen.h"
#include "core/screen/screen_control.h"
#include "core/shell/shell.h"
#include "core/screen/sprites.h"
#include "core/helpers/text_format.h"
#include "core/screen/text_helpers.h"
#include "core/screen/text_lines.h"
#include "core/helpers/utilities.h"
#include "platform/log.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/vfs.h"
#include "script/callback.h"
#include "ui/dialog_calls.h"
#include "ui/shop_operations.h"

namespace vellory::ui {

using script::Value;
using script::Values;

namespace {

// Puts five different messages into the current screen's one info window. A builder writes its
// texts and icon, gathers resource, sprite and line names in a Variant, and hands it to Show,
// which turns it into a request for the window manager. The two share windows also keep a tick in
// ShareState: the builder sets it, the share operations flip it, and the OK handler reads it at
// the moment of the press. The handlers run long after the builder has returned, so they hold
// copies of the values and pointers to the application or to UiWindows, which have to outlive the
// window.
constexpr int SHARE_FIVE_IN_ROW_TYPE = 2;
constexpr int SHARE_BONUS_GAME_TYPE = 3;
constexpr int LOCKED_GIFTS = 7;
const char* const MATERIALS = "data/res/materials/";

// Separate flags, so flipping one window's box leaves the other's alone. The defaults matter
// little, because both builders set their flag to true before showing.
struct ShareState {
    bool bonus_check = true;
    bool five_in_row_check = true;
};

// Returns a reference into the stored state. SetCheck writes through it, and the OK handlers look
// it up again when pressed, so a copy here would lose the player's choice.
ShareState& Share(UiWindows& w) { return w.DialogState<ShareState>("share_windows"); }

Application& App(UiWindows& w) { return w.app(); }

std::string Localized(UiWindows& w, const std::string& key) { return App(w).localization().GetLocalizedString(key); }

// Null when there is no current screen. A found record may still have no node, so callers test
// both.
TextLine* Line(UiWindows& w, const std::string& name) {
    AnimationScreen* screen = CurrentScreen(App(w));
    return screen ? screen->text_lines.Find(name) : nullptr;
}

// A missing line or node is skipped silently, so builders can write texts without first checking
// the layout.
void SetText(UiWindows& w, const std::string& line, const std::string& text) {
    TextLine* record = Line(w, line);
    if (record && record->node) record->node->SetText(text);
}

// Title line 2, formatted with `name`: on the phone layout split over lines 2 and 3 (the phone
// keys end in 1 and 2). Gives whether the phone layout is on.
bool SetTitle(UiWindows& w, const std::string& line_prefix, const std::string& phone_key_prefix,
              const std::string& key, const std::string& name) {
    const bool phone = w.phone_ui();
    if (!phone) {
        SetText(w, line_prefix + "2", FormatText(Localized(w, key), {Value(name)}));
        return false;
    }
    for (int n = 1; n <= 2; ++n)
        SetText(w, line_prefix + std::to_string(n + 1), FormatText(Localized(w, phone_key_prefix + std::to_string(n)), {Value(name)}));
    return true;
}

// What differs between the windows. The defaults pause the game, hide the windows below, skip the
// queue and let the back key hide the window; a builder sets only what departs from that. The
// flags are worded positively, while several request fields are negative, so Show inverts them.
struct Variant {
    std::vector<std::string> resources, sprites, lines;
    bool pause = true, hide_below = true, enqueue = false, hide_on_back = true, keep_queue_on_ok = false;
    std::function<void()> on_ok;
};

void Show(UiWindows& w, Variant v) {
    WindowDesc* window = ScreenInfoWindow(w);
    // The builders make this same test before touching texts or sprites; here it guards the
    // pointer that goes into the request.
    if (!window) return;
    ShowRequest r;
    r.window = window;
    r.additional_sprites = std::move(v.sprites);
    r.additional_text_lines = std::move(v.lines);
    r.additional_resources = std::move(v.resources);
    r.dont_pause_game = !v.pause;
    r.params.dont_hide_previous_windows = !v.hide_below;
    r.params.enqueue = v.enqueue;
    r.params.hide_on_back = v.hide_on_back;
    // OK is the only way out of a share window: the back key is taken and does nothing.
    if (!v.hide_on_back) r.params.on_back_handler = [] {};
    // With this set, OK does not resume the window queue by itself, so the on_ok handler has to
    // call ProcessWindowQueue when it ends without sharing.
    r.params.dont_process_queue_on_ok = v.keep_queue_on_ok;
    r.params.on_ok_handler = std::move(v.on_ok);
    w.manager().ShowWindow(std::move(r));
}

// Material("info_window_new_game") gives "data/res/materials/info_window_new_game_layers.xmtl".
std::string Material(const std::string& stem) { return std::string(MATERIALS) + stem + "_layers.xmtl"; }

// Layout attributes are text. A missing field reads as 0, and so does one that std::stod rejects
// as no number or as out of range; a number followed by other characters gives its leading part.
double LayoutNumber(const Sprite& s, const char* field) {
    try {
        return std::stod(GetNodeChildAttributeOr(s.layout, field, "0"));
    } catch (const std::exception&) {
        return 0;
    }
}

ScreenControl Control(UiWindows& w) {
    return ScreenControl(App(w).shell().game(), App(w).engine(), App(w).screen_services());
}

// Removes the layout's animation tracks for values that code sets by hand, so that playing them
// cannot overwrite the new ones. The size track goes only when the caller also takes over the
// size.
void DropRegionTracks(Sprite& s, bool size_too) {
    if (size_too) s.tracks.erase("size");
    s.tracks.erase("texsize");
    s.tracks.erase("texoffset");
}

// Script may pass a native vector or a table with numeric x and y. Anything else, including a
// table with only one of the two, gives nothing, and FitIcon then skips the step that needed it.
std::optional<platform::Vec2> Vec2Of(const Value& v) {
    if (v.kind() == Value::Kind::Vector) return platform::Vec2{v.AsVec().v[0], v.AsVec().v[1]};
    if (v.IsTable()) {
        const std::optional<double> x = NumberOf(v["x"]), y = NumberOf(v["y"]);
        if (x && y) return platform::Vec2{*x, *y};
    }
    return std::nullopt;
}

// Fits the icon into the zone's rectangle, keeping its aspect, at the zone's centre.
void FitIcon(UiWindows& w, const std::string& icon, const std::string& zone, const Value& material,
             const Value& tex_size, const Value& tex_offset, const Value& natural) {
    Sprite* s = ScreenSprite(App(w), icon);
    const Sprite* z = ScreenSprite(App(w), zone);
    // The zone is read only for its layout numbers, so it needs no node, unlike the icon.
    if (!s || !s->node || !z) return;
    // Material, texture size and texture offset are independent: one of the wrong kind leaves the
    // icon's present value in place.
    if (material.IsText()) s->node->SetMaterial(material.AsText());
    if (auto size = Vec2Of(tex_size)) s->node->SetTextureSize(*size);
    if (auto offset = Vec2Of(tex_offset)) s->node->SetTextureOffset(*offset);
    const double zw = LayoutNumber(*z, "Width"), zh = LayoutNumber(*z, "Height");
    const double left = LayoutNumber(*z, "Left"), top = LayoutNumber(*z, "Top");
    const std::optional<platform::Vec2> n = Vec2Of(natural);
    // Without a natural size, or when no fit can be computed, the icon keeps its scale but is
    // still centred below.
    if (const auto size = n ? FitIntoZone(n->x, n->y, zw, zh) : std::nullopt) {
        s->node->SetWorldScale({size->first, size->second});
        s->is_manual_scale = true;   // the fitted size holds over the layout's
    }
    DropRegionTracks(*s, true);
    // Layout coordinates run down from the top while sprite positions run up, hence the minus
    // signs. A zone with Left 100, Top 50, Width 80 and Height 40 puts the icon at x = 100 + 40 =
    // 140 and y = -50 - 20 = -70.
    Control(w).SetSpritePosition(icon, left + zw / 2, -top - zh / 2);
}

// The reward numbers are asked from the social manager for the given share type at each show, then
// put into one offer text used by both share windows.
std::string ShareOffer(UiWindows& w, int share_type) {
    const Value values = CallSocialManager(App(w), "GetShareValues", {Value(share_type)});
    return ProcessStringWithReplacements(Localized(w, "INFO_WINDOW.SHARE_FRIENDS"),
                                         {{"{friends}", TextOf(values["players_count"]), std::nullopt},
                                          {"{coins}", TextOf(values["chips_count"]), std::nullopt}});
}

// The check mark follows the box.
void SetCheck(UiWindows& w, bool& box, const char* mark, bool on) {
    // The box is a reference into ShareState, so flag and sprite change together. Setting only one
    // of them would let the window show a tick that OK does not follow.
    box = on;
    SetSpriteActive(App(w), mark, on);
}

// True when at least one friend has no gift from this player yet and is not the player. Sent gifts
// are matched by login_id, the player by user_id; the two ids must not be swapped. Ids are
// compared as text, so a number and a string with the same spelling match. An empty friend list
// gives false.
bool HasGiftableFriend(UiWindows& w) {
    Application& app = App(w);
    std::vector<std::string> sent;
    for (const Value& id : ListItems(app, "GetSentGifts")) sent.push_back(TextOf(id));
    const std::string me = TextOf(CallGlobal(app, "GetUserId"));
    for (const Value& f : PlainRecords(app, "GetFriends", {"login_id", "user_id"})) {
        const std::string login = TextOf(f["login_id"]);
        if (std::find(sent.begin(), sent.end(), login) == sent.end() && TextOf(f["user_id"]) != me) return true;
    }
    return false;
}

void ShowFreeSpinsEndedWindow(UiWindows& w) {
    // With nobody left to send to, the window does not appear at all.
    if (!HasGiftableFriend(w) || !ScreenInfoWindow(w)) return;
    // This button line is shared with the two share windows, which label it CLOSE, so it has to be
    // written again before each show.
    SetText(w, "info_window_one_button", Localized(w, "INFO_WINDOW.SHARE_FREE_SPINS_BUTTON"));
    Variant v;
    v.resources = {Material("info_window_share_free_spins")};
    v.sprites = {"info_window_one_button", "info_window_close_button", "info_window_share_free_spins_overlay1",
                 "info_window_share_free_spins_overlay2", "info_window_share_free_spins_overlay3", "info_window_screen_lock"};
    v.lines = {"info_window_share_free_spins_title_line_1", "info_window_share_free_spins_title_line_2",
               "info_window_share_free_spins_text_line_1", "info_window_one_button"};
    Application* app = &App(w);
    v.on_ok = [app] {
        // Guest mode is asked at the press, not at the show, so a login made in between counts. A
        // guest gets the locked-functionality window, other players the friend picker.
        if (CallSocialManager(*app, "IsInGuestMode").Truthy())
            CallScreenScript(*app, "ui_windows", "ShowLockedFunctionalityWindow", {Value(LOCKED_GIFTS)});
        else if (!CallScreenScript(*app, "ui_windows", "ShowSendGiftsFriendsWindow", {Value(1)}))
            platform::Log("Dialogs: 'ShowSendGiftsFriendsWindow' is not available");
    };
    Show(w, std::move(v));
}

void ShowBonusByLevelWindow(UiWindows& w, const Value& level, const Value& percent) {
    // Checked before anything is written, so a bad call leaves the window's texts untouched.
    if (!level.IsNumber() || !percent.IsNumber()) Fail("ShowBonusByLevelWindow: a level and a percent expected");
    if (!ScreenInfoWindow(w)) return;
    const platform::Color white{1, 1, 1, 1}, green{126.0 / 255, 162.0 / 255, 14.0 / 255, 1};
    const std::vector<Replacement> plain = {{"{level}", TextOf(level), std::nullopt}, {"{bonus}", TextOf(percent) + "%%", std::nullopt}};
    const std::vector<Replacement> coloured = {{"{level}", TextOf(level), white}, {"{bonus}", TextOf(percent) + "%%", green}};
    for (int n = 1; n <= 4; ++n) {
        const std::string line = "info_window_bonus_by_level_text_line_" + std::to_string(n);
        const std::string text = Localized(w, "INFO_WINDOW.BONUS_BY_LEVEL_TEXT_LINE_" + std::to_string(n));
        if (n <= 2) {
            SetText(w, line, ProcessStringWithReplacements(text, plain));
        } else if (TextLine* record = Line(w, line); record && record->node) {
            SetTextLineTextWithReplacements(*record->node, text, coloured,
                                            platform::Color{146.0 / 255, 135.0 / 255, 153.0 / 255, 1});
        }
    }
    SetText(w, "info_window_bonus_by_level_button", Localized(w, "INFO_WINDOW.BUY_CHIPS"));
    Variant v;
    v.resources = {Material("info_window_bonus_by_level")};
    v.sprites = {"info_window_one_button", "info_window_close_button", "info_window_bonus_by_level_girl",
                 "info_window_bonus_by_level_present"};
    v.lines = {"info_window_bonus_by_level_title", "info_window_bonus_by_level_button"};
    for (int n = 1; n <= 4; ++n) v.lines.push_back("info_window_bonus_by_level_text_line_" + std::to_string(n));
    // Unlike the other four windows, this one lets the game run on and leaves the windows below it
    // visible.
    v.pause = false;
    v.hide_below = false;
    v.enqueue = true;
    Application* app = &App(w);
    v.on_ok = [app] {
        if (!CallScreenScript(*app, "top_ui", "BuyGold")) platform::Log("Dialogs: top_ui.BuyGold is not available");
    };
    Show(w, std::move(v));
}

// Arguments by position: 0 the name, 1 the icon material, 2 its texture size, 3 its texture
// offset, 4 its natural size, 5 the path passed on when sharing.
void ShowBonusEndedWindow(UiWindows& w, const Values& a) {
    if (!ScreenInfoWindow(w)) return;
    const std::string name = TextOf(ArgAt(a, 0));
    // The state outlasts a single show, so the tick is put back on here; otherwise a box cleared
    // last time would still be cleared.
    SetCheck(w, Share(w).bonus_check, "info_window_share_bonus_check", true);
    const bool phone = SetTitle(w, "info_window_share_bonus_title_line_", "INFO_WINDOW.SHARE_BONUS_TITLE_LINE_PHONE_",
                                "INFO_WINDOW.SHARE_BONUS_TITLE_LINE2", name);
    SetText(w, "info_window_one_button", Localized(w, "CLOSE"));
    SetText(w, "info_window_share_bonus_text_line_1", ShareOffer(w, SHARE_BONUS_GAME_TYPE));
    FitIcon(w, "info_window_share_bonus_icon", "info_window_share_bonus_icon_zone", ArgAt(a, 1), ArgAt(a, 2),
            ArgAt(a, 3), ArgAt(a, 4));
    Variant v;
    v.resources = {Material("info_window_share_bonus")};
    v.sprites = {"info_window_one_button", "info_window_share_bonus_overlay1", "info_window_share_bonus_overlay2",
                 "info_window_share_bonus_icon", "info_window_share_bonus_check", "info_window_share_bonus_check_zone",
                 "info_window_share_bonus_check_bg", "info_window_screen_lock"};
    v.lines = {"info_window_share_bonus_title_line_1", "info_window_share_bonus_title_line_2",
               "info_window_share_bonus_text_line_1", "info_window_one_button"};
    if (phone) v.lines.push_back("info_window_share_bonus_title_line_3");
    v.hide_on_back = false;
    v.keep_queue_on_ok = true;
    const std::string vorn_path = TextOf(ArgAt(a, 5));
    UiWindows* win = &w;
    v.on_ok = [win, name, vorn_path] {
        Application& app = App(*win);
        // With the box cleared nothing is shared, and the queue held back by keep_queue_on_ok has
        // to be resumed here, or waiting windows would stay waiting.
        if (!Share(*win).bonus_check) {
            win->manager().ProcessWindowQueue();
            return;
        }
        // The winnings are read at the press, not captured at the show. When none are stored, 0 is
        // sent.
        const Value money = app.app_data().Get(BONUS_GAME_MONEY);
        CallSocialManager(app, "ShareBonusEnded", {Value(name), money.IsNone() ? Value(0) : money, Value(vorn_path)});
    };
    Show(w, std::move(v));
}

// Arguments by position: 0 to 3 are the icon's material, texture size, texture offset and natural
// size, 4 the coins, 5 the path, 6 the symbol id. Only the coins are checked, and before the
// window is touched.
void ShowFiveInRowWindow(UiWindows& w, const Values& a) {
    if (!ArgAt(a, 4).IsNumber()) Fail("ShowFiveInRowWindow: coins expected");
    if (!ScreenInfoWindow(w)) return;
    SetCheck(w, Share(w).five_in_row_check, "info_window_share_five_in_row_check", true);
    SetText(w, "info_window_one_button", Localized(w, "CLOSE"));
    SetText(w, "info_window_share_five_in_row_text_line_2", ShareOffer(w, SHARE_FIVE_IN_ROW_TYPE));
    FitIcon(w, "info_window_share_five_in_row_icon", "info_window_share_five_in_row_icon_zone", ArgAt(a, 0), ArgAt(a, 1),
            ArgAt(a, 2), ArgAt(a, 3));
    Variant v;
    v.resources = {Material("info_window_share_five_in_row")};
    v.sprites = {"info_window_one_button", "info_window_share_five_in_row_overlay1", "info_window_share_five_in_row_icon",
                 "info_window_share_five_in_row_overlay2", "info_window_share_five_in_row_overlay3",
                 "info_window_share_five_in_row_check", "info_window_share_five_in_row_check_zone",
                 "info_window_share_five_in_row_check_bg", "info_window_screen_lock"};
    v.lines = {"info_window_share_five_in_row_title_line_1", "info_window_share_five_in_row_text_line_1",
               "info_window_share_five_in_row_text_line_2", "info_window_one_button"};
    v.hide_on_back = false;
    v.keep_queue_on_ok = true;
    const Value coins = ArgAt(a, 4), vorn_path = Value(TextOf(ArgAt(a, 5))), symbol_id = ArgAt(a, 6);
    UiWindows* win = &w;
    v.on_ok = [win, coins, vorn_path, symbol_id] {
        // The same contract as in ShowBonusEndedWindow: a cleared box resumes the queue here
        // instead of sharing.
        if (!Share(*win).five_in_row_check) {
            win->manager().ProcessWindowQueue();
            return;
        }
        CallSocialManager(App(*win), "ShareFiveInRow", {coins, vorn_path, symbol_id});
    };
    Show(w, std::move(v));
}

// The slot record of an id, compared as numbers.
std::optional<Value> SlotDesc(UiWindows& w, const Value& slot_id) {
    const std::optional<double> id = NumberOf(slot_id);
    // This return also protects the comparison below: two empty optionals compare equal, so
    // without it a non-numeric id would match the first record that has no numeric id.
    if (!id) return std::nullopt;
    const Value descs = App(w).app_data().Get(SLOTS_DESCS);
    if (!descs.IsTable()) return std::nullopt;
    for (const Value& d : descs.AsTable()->array)
        if (d.IsTable() && NumberOf(d["id"]) == id) return d;
    return std::nullopt;
}

// A material list named by slot data is a relative ".xmtl" path inside the data.
bool IsDataMaterialFile(const std::string& path) {
    // The length test rejects a bare ".xmtl", and because it is evaluated first, path[0] is not
    // read on an empty string. "slots/a.xmtl" passes; "/a.xmtl", "../a.xmtl" and "c:a.xmtl" do
    // not.
    const bool ends = path.size() > 5 && path.compare(path.size() - 5, 5, ".xmtl") == 0;
    return ends && path[0] != '/' && path.find("..") == std::string::npos && path.find(':') == std::string::npos &&
           path.find('\\') == std::string::npos;
}

void ShowNewGameWindow(UiWindows& w, const Value& slot_id) {
    const std::optional<Value> desc = SlotDesc(w, slot_id);
    // Without its record the window would name no slot and its OK launch nothing.
    if (!desc) {
        platform::Log("ShowNewGameWindow: no slot record for id '", TextOf(slot_id), "', not shown");
        return;
    }
    if (!ScreenInfoWindow(w)) return;
    const Value record = *desc;
    const std::string game_name = TextOf(record["game_name"]);
    const std::string xmtl = TextOf(record["xmtl_path"]);
    Variant v;
    // The slot's own material list is optional. If its path is refused or the file is absent, the
    // window still opens, only without the icon.
    const bool has_list = IsDataMaterialFile(xmtl) && App(w).host().fs().Exists(xmtl);
    if (has_list) v.resources.push_back(xmtl);
    v.resources.push_back(Material("info_window_new_game"));
    const bool phone = SetTitle(w, "info_window_new_game_title_line_", "INFO_WINDOW.NEW_GAME_TITLE_LINE_PHONE_",
                                "INFO_WINDOW.NEW_GAME_TITLE_LINE_2", game_name);
    v.sprites = {"info_window_two_button_right", "info_window_close_button", "info_window_two_button_left",
                 "info_window_new_game_overlay1", "info_window_new_game_overlay2", "info_window_screen_lock"};
    if (has_list) {
        if (Sprite* icon = ScreenSprite(App(w), "info_window_new_game_icon_zone"); icon && icon->node) {
            icon->node->SetMaterial(TextOf(record["icon_material"]));
            icon->node->SetTextureSize({1, 1});
            icon->node->SetTextureOffset({0, 0});
            // The size track stays, because here the icon fills its zone as laid out and only the
            // texture region is replaced.
            DropRegionTracks(*icon, false);
            // Added only once the material is set, so an icon without its picture is not shown.
            v.sprites.push_back("info_window_new_game_icon_zone");
        }
    }
    v.lines = {"info_window_new_game_title_line_1", "info_window_new_game_title_line_2",
               "info_window_new_game_right_button", "info_window_new_game_left_button"};
    if (phone) v.lines.push_back("info_window_new_game_title_line_3");
    v.enqueue = true;
    Application* app = &App(w);
    // The record's path and the id as the script passed it are copied, since the handler runs
    // after this call has ended.
    const Value path = record["path"], id = slot_id;
    v.on_ok = [app, path, id] { CallGlobal(*app, "LaunchSlot", {path, id}); };
    Show(w, std::move(v));
}

}  // namespace

// The operations keep a bare pointer to the windows object, which therefore has to outlive them.
// Entries made with Add take script arguments and return an empty value.
void DeclareShareWindowOperations(UiWindows& windows, NativeScript::Operations& ops) {
    UiWindows* w = &windows;
    ops.AddAction("ShowFreeSpinsEndedWindow", [w] { ShowFreeSpinsEndedWindow(*w); });
    ops.Add("ShowBonusByLevelWindow", [w](const Values& a) {
        ShowBonusByLevelWindow(*w, ArgAt(a, 0), ArgAt(a, 1));
        return Value();
    });
    ops.Add("ShowBonusEndedWindow", [w](const Values& a) {
        ShowBonusEndedWindow(*w, a);
        return Value();
    });
    ops.AddAction("InfoBonusShare", [w] {
        // The negated value is computed before SetCheck assigns through the reference, so each
        // call flips the tick exactly once.
        SetCheck(*w, Share(*w).bonus_check, "info_window_share_bonus_check", !Share(*w).bonus_check);
    });
    ops.Add("ShowFiveInRowWindow", [w](const Values& a) {
        ShowFiveInRowWindow(*w, a);
        return Value();
    });
    ops.AddAction("InfoFiveInRowShare", [w] {
        SetCheck(*w, Share(*w).five_in_row_check, "info_window_share_five_in_row_check", !Share(*w).five_in_row_check);
    });
    ops.Add("ShowNewGameWindow", [w](const Values& a) {
        ShowNewGameWindow(*w, ArgAt(a, 0));
        return Value();
    });
}

}  // namespace vellory::ui
