// ui/player_dialogs/player_services.h: what the player's dialogs (level-up, best-player prize,
// achievement and welcome windows) reach beyond the window manager: strings, the session, the
// social manager, the game server and the screen's other scripts. The dialogs run on the real
// screen through ScreenPlayerServices and on recording stand-ins in tests. Other half:
// ui/player_dialogs/player_services.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "script/value.h"
#include "ui/window_descriptors.h"

namespace vellory::ui {

class UiWindows;
class UrlSprite;

struct PlayerLevel {
    std::int64_t id = 0, max_bet_id = 0;
    std::int64_t bonus_coins = 0, bonus_diamonds = 0, super_bonus_coins = 0, mega_bonus_coins = 0;
    std::int64_t wagering = 0;
};

struct LevelBonus {
    std::int64_t level_from = 0;
    double bonus = 0;
};

// An entry of the slot list as the new-game follow-up and the profile read it.
struct SlotDesc {
    std::optional<double> id, level;
    bool coming_soon = false;
    std::string game_name;
};

struct ShareCounts {
    int players_count = 0, chips_count = 0;
};

struct PlayerServices {
    std::function<std::string(const std::string& key)> localize;
    std::function<void(const std::string& line, const std::string& text)> set_text;
    std::function<void(const std::string& sprite, bool active)> set_active;
    std::function<bool(const std::string& sprite)> is_active;
    // Runs `action` two updates from now (a hidden window's late release would undo it sooner).
    std::function<void(std::function<void()> action)> after_two_updates;
    // Colours the first `count` characters of a shown line by `factor` (r, g, b, a).
    std::function<void(const std::string& line, std::size_t count, const std::vector<double>& factor)> color_chars;
    std::function<std::size_t(const std::string& text)> text_length;
    // A shipped window by its state field, built on first use on this screen; null when it can't be.
    std::function<WindowDesc*(const WindowLayout& layout)> load_window;

    std::function<std::optional<PlayerLevel>()> user_level, next_level;
    std::function<double()> wagering;   // the player's wagering total, hundredths
    std::function<std::optional<double>(std::int64_t bet_id)> bet_money;
    std::function<std::vector<LevelBonus>()> level_bonuses;
    std::function<std::vector<SlotDesc>()> slots;
    std::function<double()> grant_period;   // seconds
    std::function<int()> groups_count;
    std::function<std::int64_t()> user_id;
    std::function<double()> user_money, user_diamonds;

    std::function<bool()> guest_mode;
    std::function<ShareCounts(int share_type)> share_values;
    std::function<void(const std::string& level, std::int64_t coins)> share_new_level;
    std::function<void(bool win_diamonds, int place, const std::string& rating_name)> share_leader_win;
    std::function<void(double id, std::int64_t current, int share_type)> share_achievement;
    std::function<void(double group_id, std::int64_t prize, int share_type)> share_achievement_group;
    std::function<void(int share_type, int place, const std::string& rating_name)> share_top;

    // A message on plugin 1 (a table with its "event").
    std::function<void(const script::Value& message)> send;
    // The session's slot entry of this id counts as rated.
    std::function<void(double slot_id)> mark_voted;
    // An operation of another script of the screen ("ui_windows", "top_ui", "lobby"), by name;
    // false when the script or the operation is not there.
    std::function<bool(const std::string& script, const std::string& op, const script::Values& args)> call_script;
    std::function<bool()> hall_of_fame_open;
    std::function<bool()> phone_ui;
    std::function<std::string()> screen_name;
    // The player's photo (the social manager's GetPhoto) in the place and look of `reference`,
    // shown; null without URL sprites or without that sprite.
    std::function<std::shared_ptr<UrlSprite>(const std::string& reference)> show_player_photo;
    // Places the dialog camera ("modal_window_camera").
    std::function<void(double x, double y, double z)> move_window_camera;

    std::function<std::string()> os_type;
    std::function<std::string()> device_class;   // "pad", "phone", ...
    std::function<void(const std::string& url)> open_url;
    std::function<void(const std::string& screen)> set_screen;
};

// The store pages of the update alert, by system; "" where the system has none.
struct StoreLinks {
    std::string ios_pad, ios_phone, android;
};
StoreLinks DefaultStoreLinks();
std::string StoreLinkFor(const StoreLinks& links, const std::string& os_type, const std::string& device_class);

// An amount from a script as whole hundredths (or diamonds): NaN reads as 0, the rest is held
// within the 64-bit range.
std::int64_t WholeAmount(double amount);
// An id as the server writes it: a whole number as an integer.
script::Value IdValue(double id);
// The names "<prefix><part>" for each part.
std::vector<std::string> Prefixed(const std::string& prefix, std::initializer_list<const char*> parts);
// A game-server message: its event and fields in order.
script::Value Message(const std::string& event, std::initializer_list<std::pair<const char*, script::Value>> fields);

// Argument `i` of a script's call as a finite number; throws Error "<op>: a number expected
// at argument <i + 1>" otherwise.
double NumberArg(const script::Values& args, std::size_t i, const char* op);

// The services on the screen of `windows`.
PlayerServices ScreenPlayerServices(UiWindows& windows);

// The text of `key` with each "{token}" replaced by its value, in order.
std::string LocalizedWith(const PlayerServices& s, const std::string& key,
                          const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace vellory::ui
