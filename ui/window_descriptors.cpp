// ui/window_descriptors.cpp: the shipped window layouts and the loader recipe (ui/window_descriptors.h).
#include "ui/window_descriptors.h"

#include "platform/log.h"
#include "platform/error.h"

namespace vellory::ui {

namespace {

using Names = std::vector<std::string>;

// "<prefix><first><suffix>" to "<prefix><last><suffix>".
Names Range(const std::string& prefix, int first, int last, const std::string& suffix = "") {
    // Both bounds are included, and a last below first gives an empty list. The prefix carries any
    // separator itself: "battle_result_win_text_" with 1 and 4 gives battle_result_win_text_1 to
    // battle_result_win_text_4.
    Names out;
    for (int i = first; i <= last; ++i) out.push_back(prefix + std::to_string(i) + suffix);
    return out;
}

Names Join(std::initializer_list<Names> parts) {
    Names out;
    for (const Names& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Each row gives WindowLayout's members in order: field, stem, sprites, text_lines,
// all_text_lines, all_sprites. WindowManager::ShowWindow starts the sprites and fills text_lines,
// while the two all_ lists name what a hide must clear, optional parts included. A sprite the
// screen lacks makes the build fail in MakeAllSprites; a text line it lacks is only logged and
// dropped.
std::vector<WindowLayout> MakeLayouts() {
    std::vector<WindowLayout> all;
    // text_lines is empty, so the texts of a ShowRequest have no line to go to and these lines are
    // to be set by name. Parts for a win, a defeat and a draw are listed together: a show starts
    // just the three sprites of the first list, and a hide clears the rest whichever outcome was
    // on screen.
    all.push_back({"battle_result_window", "battle_result_window",
                   {"battle_result_window_bg", "battle_result_window_close_button_l", "screen_lock"},
                   {},
                   Join({{"battle_result_window_one_button_text", "battle_result_win_title",
                          "battle_result_win_coins_count", "battle_result_win_title_interrupted"},
                         Range("battle_result_win_text_", 1, 4),
                         {"battle_result_win_rating", "battle_result_defeat_one_button", "battle_result_defeat_title"},
                         Range("battle_result_defeat_text_", 1, 3),
                         {"battle_result_draw_one_button", "battle_result_draw_title", "battle_result_draw_coins_count"},
                         Range("battle_result_draw_text_", 1, 4),
                         {"battle_result_draw_rating", "battle_result_window_rating_popup_line_1",
                          "battle_result_window_rating_popup_line_2"}}),
                   {"battle_result_window_bg", "battle_result_window_close_button_l",
                    "battle_result_window_close_button_p", "battle_result_window_one_button_l",
                    "battle_result_window_one_button_p", "battle_result_window_one_button_pink_l",
                    "battle_result_window_one_button_pink_p", "battle_result_defeat_overlay_1",
                    "battle_result_win_overlay_1", "battle_result_win_overlay_2", "battle_result_draw_overlay_1",
                    "battle_result_win_rating_popup", "battle_result_window_rating_popup_zone", "screen_lock",
                    "battle_result_win_check_zone", "battle_result_win_check", "battle_result_win_check_bg"}});
    // Two lock sprites start with the background. The buttons and pictures are in all_sprites
    // alone: a show makes them opaque but doesn't start them, so the ones wanted must come through
    // the request's additional_sprites or be started by the caller.
    all.push_back({"locked_functionality_window", "locked_functionality_window",
                   {"locked_functionality_window_background", "locked_functionality_window_screen_lock", "screen_lock"},
                   {},
                   {"locked_functionality_window_text_vk_button", "locked_functionality_window_text_fb_button",
                    "locked_functionality_window_text_center_button"},
                   {"locked_functionality_window_background", "locked_functionality_window_screen_lock",
                    "locked_functionality_window_close_l", "locked_functionality_window_close_p", "screen_lock",
                    "locked_functionality_window_fb_button_l", "locked_functionality_window_fb_button_p",
                    "locked_functionality_window_vk_button_l", "locked_functionality_window_vk_button_p",
                    "locked_functionality_window_center_button_l", "locked_functionality_window_center_button_p",
                    "locked_functionality_window_combined", "locked_functionality_window_hall_of_fame",
                    "locked_functionality_window_gifts", "locked_functionality_window_coins",
                    "locked_functionality_window_social", "locked_functionality_window_battle",
                    "locked_functionality_window_friends", "locked_functionality_window_boosters"}});
    // Names such as info_window_one_button are both a text line and a sprite; the screen is asked
    // for each kind separately, so one name can serve both. The prefixes of the ranges differ:
    // info_window_share_free_spins_overlay gives a name ending in overlay1,
    // info_window_happy_hour_overlay_ one ending in overlay_1.
    all.push_back(
        {"info_window", "info_window",
         {"info_window_background", "screen_lock"},
         {},
         {"info_window_one_button", "info_window_two_button_left", "info_window_two_button_right"},
         Join({{"info_window_background", "info_window_one_button", "info_window_one_button_pressed",
                "info_window_two_button_left", "info_window_two_button_left_pressed", "info_window_two_button_right",
                "info_window_two_button_right_pressed", "info_window_close_button", "info_window_close_button_pressed"},
               Range("info_window_share_free_spins_overlay", 1, 3),
               {"info_window_no_money_overlay1", "info_window_no_money_overlay2", "info_window_new_game_overlay1",
                "info_window_new_game_overlay2", "info_window_bonus_by_level_girl",
                "info_window_bonus_by_level_present", "info_window_share_bonus_overlay1",
                "info_window_share_bonus_overlay2", "info_window_share_bonus_icon", "info_window_share_bonus_check_bg",
                "info_window_share_bonus_check", "info_window_share_bonus_check_zone"},
               Range("info_window_share_five_in_row_overlay", 1, 3),
               {"info_window_share_five_in_row_icon", "info_window_share_five_in_row_check_bg",
                "info_window_share_five_in_row_check", "info_window_share_five_in_row_check_zone",
                "info_window_new_game_icon_zone", "screen_lock", "info_window_no_diamond_overlay1",
                "info_window_no_diamond_overlay2", "info_window_battles_bonus_diamonds", "info_window_screen_lock",
                "info_window_happy_hour_blocker", "info_window_happy_hour_top_overlay_time_1",
                "info_window_happy_hour_top_overlay_time_2"},
               Range("info_window_happy_hour_overlay_", 1, 4),
               {"info_window_happy_hour_icon_zone", "info_window_happy_hour_top_overlay",
                "info_window_get_coins_overlay_1", "info_window_get_coins_overlay_2",
                "info_window_action_is_over_overlay"}})});
    // Field and stem differ: callers ask for gift_window, but the files are
    // data/animations/gift_select_window.xml and
    // data/res/materials/gift_select_window_layers.xmtl.
    all.push_back({"gift_window", "gift_select_window",
                   {"gift_background", "gift_window_close_button", "screen_lock"},
                   {},
                   {"gift_window_send_gifts_title_line_1"},
                   {"gift_background", "window_gift_select_btn_1_zone", "window_gift_select_btn_2_zone",
                    "window_gift_select_btn_1_l", "gift_window_close_button", "gift_window_close_button_pressed",
                    "window_gift_select_btn_2_l", "window_gift_select_btn_1_p", "window_gift_select_btn_2_p",
                    "screen_lock"}});
    // screen_lock is in the last list alone: it has to exist on the screen and is reset on show
    // and hide, but showing this window doesn't start it.
    all.push_back({"no_current_bet_window", "info_no_current_bet",
                   {"info_no_current_bet_background", "info_no_current_bet_close_button"},
                   {},
                   {"info_no_current_bet_no_money_title_line_1"},
                   {"info_no_current_bet_background", "info_no_current_bet_close_button",
                    "info_no_current_bet_close_button_pressed", "info_no_current_bet_two_button_right_pressed",
                    "info_no_current_bet_two_button_right", "info_no_current_bet_two_button_left_pressed",
                    "info_no_current_bet_two_button_left", "screen_lock"}});
    // Two text lines belong to the show itself, so a request with one text fills
    // send_gift_window_friends and leaves the other empty. The send button starts with its _d
    // sprite; the _l and _p ones wait in all_sprites until something starts them.
    all.push_back({"send_gift_friends_window", "send_gift_window",
                   {"send_gift_window_background", "send_gift_window_close_l", "window_gift_screen_lock",
                    "send_gift_window_send_d", "send_gift_window_check_all_friends_zone",
                    "send_gift_window_friends_list_roll_slide_l", "send_gift_window_selected_friends_list_roll_slide_l",
                    "send_gift_window_friends_list_zone", "send_gift_window_selected_friends_list_zone"},
                   {"send_gift_window_friends", "send_gift_window_selected_friends"},
                   {"send_gift_window_friends", "send_gift_window_selected_friends", "send_gift_window_send",
                    "send_gift_window_send_d"},
                   {"send_gift_window_background", "send_gift_window_close_l", "send_gift_window_close_p",
                    "send_gift_window_check_all_friends_zone", "send_gift_window_send_l", "send_gift_window_send_p",
                    "send_gift_window_send_d", "send_gift_window_check_all_friends",
                    "send_gift_window_friends_list_roll_slide_l", "send_gift_window_friends_list_roll_slide_p",
                    "send_gift_window_selected_friends_list_roll_slide_l",
                    "send_gift_window_selected_friends_list_roll_slide_p", "send_gift_window_friends_list_zone",
                    "send_gift_window_selected_friends_list_zone", "window_gift_screen_lock"}});
    // One list serves as text_lines and as the start of all_text_lines, so a line added here is
    // both shown and cleared on hide. Order matters: ShowWindow centres a shorter list of texts
    // over these 13 lines, so a single text lands in the seventh, new_level_window_mega_bonus.
    const Names level_lines = {"new_level_window_title_line_1", "new_level_window_title_line_2",
                               "new_level_window_title_line_2_1", "new_level_window_title_line_2_2",
                               "new_level_window_max_bet", "new_level_window_super_bonus",
                               "new_level_window_mega_bonus", "new_level_window_share_button",
                               "new_level_window_level_value", "new_level_window_max_bet_value",
                               "new_level_window_super_bonus_value", "new_level_window_mega_bonus_value",
                               "new_level_window_share_friends"};
    // The four bonus value lines are added for the hide alone: a show leaves them untouched unless
    // the request names them, and a hide clears whichever was used.
    all.push_back({"level_up_window", "new_level_window",
                   {"new_level_window_background", "new_level_window_one_button", "screen_lock",
                    "new_level_window_check", "new_level_window_check_bg", "new_level_window_check_zone",
                    "new_level_window_girl"},
                   level_lines,
                   Join({level_lines,
                         {"new_level_window_bonus_value_diamonds_long", "new_level_window_bonus_value_long",
                          "new_level_window_bonus_value_diamonds", "new_level_window_bonus_value"}}),
                   {"new_level_window_background", "new_level_window_one_button", "new_level_window_one_button_pressed",
                    "new_level_window_check", "new_level_window_check_bg", "screen_lock", "new_level_window_girl",
                    "new_level_window_long_plates", "new_level_window_short_plates"}});
    // The field has no _window ending but the stem does, so lookups must use ninety_nine_lines.
    all.push_back({"ninety_nine_lines", "ninety_nine_lines_window",
                   {"ninety_nine_lines_window_bg", "ninety_nine_lines_window_button_l",
                    "ninety_nine_lines_window_screen_lock"},
                   {"ninety_nine_lines_window_button_text"},
                   {"ninety_nine_lines_window_button_text"},
                   {"ninety_nine_lines_window_bg", "ninety_nine_lines_window_button_l",
                    "ninety_nine_lines_window_button_p", "ninety_nine_lines_window_screen_lock"}});
    // The four edge backgrounds are in sprites but not in all_sprites, so a hide doesn't make them
    // transparent at once; they are switched off in SecondDeferredStep, two updates later.
    all.push_back({"take_free_spins_window", "take_free_spins",
                   {"take_free_spins_background", "take_free_spins_close", "take_free_spins_background_top",
                    "take_free_spins_background_bottom", "take_free_spins_background_left",
                    "take_free_spins_background_right"},
                   {"take_free_spins_text"},
                   {"take_free_spins_text"},
                   {"take_free_spins_background", "take_free_spins_close"}});
    const Names alert_lines = Range("alert_window_line_", 1, 5);
    // Only the bare frame starts by default. ShowAlertWindow adds the OK button, its caption line
    // and the close button by these same names when the alert has the handlers, and an AlertType
    // adds its picture. A name changed here must change there too.
    all.push_back({"alert_window", "alert_window",
                   {"alert_window_background", "alert_window_screen_lock"},
                   alert_lines,
                   Join({alert_lines, {"alert_window_ok_button"}}),
                   {"alert_window_background", "alert_window_button_l", "alert_window_button_p",
                    "alert_window_close_button", "alert_window_close_button_pressed", "alert_window_close_underlay",
                    "alert_window_error_1", "alert_window_gift_1", "alert_window_question_1", "alert_window_language",
                    "alert_window_screen_lock"}});
    // ShowBattleInfoWindow writes these four by name instead of passing texts, so centring doesn't
    // apply and an unused line stays in its place as empty text.
    const Names notice_lines = {"battle_info_window_title", "battle_info_window_line_1", "battle_info_window_line_2",
                                "battle_info_window_line_3"};
    // No icon is among the sprites that start: each notice adds one through additional_sprites,
    // either battle_info_window_icon for a picture with its own material or the sprite its icon
    // names. No lock sprite is listed either, and the notice doesn't ask for a pause.
    all.push_back({"battle_info_window", "battle_info_window",
                   {"battle_info_window_background", "battle_info_window_close_l"},
                   notice_lines,
                   notice_lines,
                   {"battle_info_window_close_l", "battle_info_window_close_p", "battle_info_window_background",
                    "battle_info_window_achievement", "battle_info_window_new_battle",
                    "battle_info_window_achievement_group", "battle_info_window_level_up", "battle_info_window_icon",
                    "battle_info_window_top_1", "battle_info_window_top_2", "battle_info_window_top_3",
                    "battle_info_window_top_10", "battle_info_window_top_100", "battle_info_window_prize_1",
                    "battle_info_window_prize_2", "battle_info_window_prize_3"}});
    return all;
}

}  // namespace

const std::vector<WindowLayout>& WindowLayouts() {
    // Built once, on the first call, and never changed afterwards, so pointers into it stay valid
    // until the program ends; FindWindowLayout hands out such pointers.
    static const std::vector<WindowLayout> layouts = MakeLayouts();
    return layouts;
}

const WindowLayout* FindWindowLayout(const std::string& field) {
    for (const WindowLayout& l : WindowLayouts())
        if (l.field == field) return &l;
    return nullptr;
}

std::string WindowLayoutFile(const std::string& stem) { return "data/animations/" + stem + ".xml"; }
std::string WindowMaterialFile(const std::string& stem) { return "data/res/materials/" + stem + "_layers.xmtl"; }

std::vector<std::string> MakeAllSprites(WindowServices& screen, const std::vector<std::string>& names) {
    // Fail throws, so a caller gets either the full list or nothing; the screen itself isn't
    // changed here.
    for (const std::string& name : names)
        if (!screen.HasSprite(name)) Fail("GetSprite (%s) - sprite not found", name.c_str());
    return names;
}

std::vector<std::string> GetTextLines(WindowServices& screen, const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& name : names) {
        // A lost line shortens the list, and ShowWindow centres over what is left: with four of
        // the five alert lines found, one text goes to the second of them.
        if (screen.HasTextLine(name))
            out.push_back(name);
        else
            platform::Log("text line '", name, "' not found");
    }
    return out;
}

WindowDesc BuildWindowDesc(WindowServices& screen, const WindowLayout& layout) {
    bool declared = true;
    // The start sprites stand for the whole layout: if one is missing, the layout is loaded, and
    // after the first miss the screen isn't asked again. An empty list counts as declared.
    for (const std::string& s : layout.sprites) declared = declared && screen.HasSprite(s);
    // Has to come before the lists are built, since both builders ask the screen for names that
    // this load brings in.
    if (!declared) screen.LoadScreenPart(WindowLayoutFile(layout.stem));
    WindowDesc d;
    d.name = layout.field;
    d.resource = WindowMaterialFile(layout.stem);
    d.sprites = MakeAllSprites(screen, layout.sprites);
    d.text_lines = GetTextLines(screen, layout.text_lines);
    d.all_text_lines = GetTextLines(screen, layout.all_text_lines);
    d.all_sprites = MakeAllSprites(screen, layout.all_sprites);
    return d;
}

}  // namespace vellory::ui
