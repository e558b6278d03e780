// ui/player_dialogs/profile_window.cpp: the profile window (ui/player_dialogs/profile_window.h).
#include "ui/player_dialogs/profile_window.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/application.h"
#include "core/helpers/money.h"
#include "core/helpers/text_format.h"
#include "core/helpers/utilities.h"
#include "core/screen/cameras.h"
#include "core/screen/screen.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "online/event_reader.h"
#include "platform/error.h"
#include "platform/log.h"
#include "script/callback.h"
#include "ui/dialog_calls.h"
#include "ui/gift_actions.h"
#include "ui/gift_state.h"
#include "ui/player_dialogs/achievement_data.h"
#include "ui/player_dialogs/achievement_windows.h"
#include "ui/player_dialogs/achievements_window.h"
#include "ui/scroll_view.h"
#include "ui/url_photo.h"

namespace vellory::ui {

using script::Value;
using script::Values;

namespace {

// This prefix is joined to the sprite and text line names used here. ValueLines also tests for it
// at the start of a name, so a line named without it would not be picked up there.
const std::string kP = "profile_window_";

// Each name stands for two text lines of the window, a label "text_<name>" and a value
// "text_value_<name>". FillProfile writes the values by the same names, so a name changed here
// must change there too.
const std::vector<std::string>& ValueNames() {
    static const std::vector<std::string> names{"reg_date",     "last_visit_day",        "balance",       "fortune",
                                                "experience",   "friends_rating",        "maximum_gain",  "maximum_gain_in_bonus",
                                                "favorite_slot", "achievements",         "battle_wins_loses", "battle_rating"};
    return names;
}

// The labels and values of the rows; phones split the achievements over two more lines.
std::vector<std::string> RowLines(bool phone) {
    std::vector<std::string> out;
    for (const std::string& x : ValueNames()) out.insert(out.end(), {kP + "text_" + x, kP + "text_value_" + x});
    out.push_back(kP + "text_value_balance_diamonds");
    if (phone) out.insert(out.end(), {kP + "text_value_achievements_1", kP + "text_value_achievements_2"});
    return out;
}

// These lines go into each show request rather than into the layout that Build loads once.
std::vector<std::string> PerShowLines(bool phone) {
    std::vector<std::string> out = RowLines(phone);
    out.push_back(kP + "level");
    return out;
}

// The lines that hold a player's own data, as opposed to fixed labels. The row lines are filtered
// by their start: "profile_window_text_value_balance" passes, "profile_window_text_balance" does
// not. Show hands the result to CleanTextLines so that the last player's values don't stand there
// until the replies arrive.
std::vector<std::string> ValueLines(bool phone) {
    std::vector<std::string> out{kP + "text_name", kP + "text_value_birthday", kP + "text_value_city", kP + "level"};
    for (const std::string& line : RowLines(phone))
        if (line.rfind(kP + "text_value_", 0) == 0) out.push_back(line);
    return out;
}

std::vector<std::string> PhoneLines() {
    std::vector<std::string> out{kP + "drag_zone", kP + "zone_no_pick_bank"};
    for (int i = 1; i <= 11; ++i) out.push_back(kP + "profile_line_" + std::to_string(i));
    return out;
}

// The sprites that scroll with the rows on phones.
std::vector<std::string> ScrollingSprites() {
    // The drag zone is left out on purpose: it stays fixed, because AttachScrolling takes the
    // clipping rectangle from it.
    std::vector<std::string> out;
    for (int i = 1; i <= 3; ++i) out.push_back(kP + "profile_line_" + std::to_string(i));
    out.insert(out.end(), {kP + "hand", kP + "bone_fortune"});
    for (int i = 4; i <= 11; ++i) out.push_back(kP + "profile_line_" + std::to_string(i));
    out.insert(out.end(), {kP + "cons_underlay", kP + "diamond_underlay"});
    return out;
}

// Shown once the profile reply is there; hidden again at the hide.
const std::vector<std::string>& ReplySprites() {
    static const std::vector<std::string> names =
        Prefixed(kP, {"diamond", "cons", "get_cons_l", "get_diamonds_l", "cons_underlay", "diamond_underlay"});
    return names;
}

// True while one tab of the player card is being swapped for the other. SwitchCardTab sets it and
// refuses to run again while it is set; Show reads it to keep the opening silent and schedules its
// reset.
bool& OpenedFromTab(UiWindows& w) { return w.DialogState<bool>("profile_or_achievement_opened_from_tab"); }

// Gifts are addressed by login id while the dialogs know the player by user id, so this maps one
// to the other through the friends list. The first match wins, and a player who is not a friend
// gives no value.
std::optional<std::string> FriendLoginId(UiWindows& windows, std::int64_t user_id) {
    for (const Value& f : PlainRecords(windows.app(), "GetFriends", {"login_id", "user_id"}))
        if (NumberOf(f["user_id"]) == static_cast<double>(user_id)) return TextOf(f["login_id"]);
    return std::nullopt;
}

// The awaited reply's user, or none for a reply that is not awaited (ignored without a word).
template <class Record>
std::optional<Record> ReadAwaited(const char* event_name, const std::optional<std::int64_t>& awaited,
                                  const std::function<Record()>& parse) {
    // With nothing awaited the reply is not even parsed, so a malformed one leaves no log line. A
    // parse error is logged and then treated like a reply for somebody else. The awaited id is
    // left for the caller to clear: when 7 is awaited and a reply for 5 comes, the result is empty
    // and the reply for 7 can still be taken.
    if (!awaited) return std::nullopt;
    try {
        Record record = parse();
        if (record.user_id != *awaited) return std::nullopt;
        return record;
    } catch (const std::exception& e) {
        platform::Log(event_name, ": ", e.what());
        return std::nullopt;
    }
}

}  // namespace

// Only the user id is read without a fallback, since ReadAwaited has to compare it. The texts may
// be absent: they become empty, apart from the city, which becomes "-".
UserDetails ParseUserDetails(const platform::Node& event) {
    const online::EventReader r = online::EventReader::ForEvent(event);
    UserDetails d;
    d.user_id = r.Integer("userId");
    d.first_name = r.TextOr("firstName", "");
    d.last_name = r.TextOr("lastName", "");
    d.birthday = r.TextOr("birthday", "");
    d.city = r.TextOr("city", "-");
    d.level = r.TextOr("level", "");
    d.photo = r.TextOr("photo", "");
    return d;
}

// The user id, money, diamonds and wagering are read without a fallback; the other fields have
// one. Note that the slot ids, the ratings and the battle counts fall back to 1, not 0.
UserProfile ParseUserProfile(const platform::Node& event, int groups_count) {
    const online::EventReader r = online::EventReader::ForEvent(event);
    UserProfile p;
    p.user_id = r.Integer("userId");
    p.register_day = r.TextOr("registerDay", "");
    p.last_login_day = r.TextOr("lastLoginDay", "");
    p.money = r.Number("money");
    p.diamonds = r.Number("diamonds");
    p.wagering = r.Number("wagering");
    p.friends_count = r.NumberOr("friendsCount", 0);
    p.friends_rating = r.NumberOr("friendsRating", 1);
    p.max_bonus_win = r.NumberOr("maxBonusWin", 0);
    p.max_bonus_win_slot_id = r.NumberOr("maxBonusWinSlotId", 1);
    p.max_win = r.NumberOr("maxWin", 0);
    p.max_win_slot_id = r.NumberOr("maxWinSlotId", 1);
    p.favorite_slot_id = r.NumberOr("favoriteSlotId", 1);
    for (const std::string& group : r.OptionalTexts("achievements")) {
        const std::optional<double> id = online::ParseNumber(group);
        // Drops groups numbered above the known count, for which the client would have no title.
        // With a count of 10, "10" stays and "11" goes; a text that is not a number is kept as it
        // is.
        if (!id || *id <= groups_count) p.achievements.push_back(group);
    }
    p.battle_wins = r.NumberOr("battleWins", 1);
    p.battle_loses = r.NumberOr("battleLoses", 1);
    p.battle_rating = r.NumberOr("battleRating", 1);
    p.luck = r.NumberOr("luck", 0);
    return p;
}

// Swaps the shown card window for the other one. A second press during the swap is ignored, click
// sound included, until the flag is cleared two updates after the profile window's Show.
void SwitchCardTab(UiWindows& windows, const std::function<void()>& show_other) {
    bool& from_tab = OpenedFromTab(windows);
    if (from_tab) return;
    windows.services().PlaySound("click");
    // Must come before show_other, because Show copies the flag into its request to suppress the
    // opening sound.
    from_tab = true;
    windows.manager().HideWindow("", true);
    show_other();
}

// One card state per UiWindows, shared by the profile and achievements windows.
// OnUserDetailsLoaded puts the photo of either window here, so dropping it never depends on which
// window was filled.
PlayerCard& PlayerCardOf(UiWindows& windows) { return windows.DialogState<PlayerCard>("player_card"); }

void DropCardPhoto(UiWindows& windows) { DropPhoto(PlayerCardOf(windows).avatar); }

// Decides whether Show offers the gift button. The answer is no for the player himself, for
// someone who is not a friend, and for a friend already in the sent gifts list. That list is
// compared by login id, not by user id.
bool IsUserFriendAndWithoutGift(UiWindows& windows, std::int64_t user_id) {
    if (user_id == ScreenPlayerServices(windows).user_id()) return false;
    const std::optional<std::string> login = FriendLoginId(windows, user_id);
    if (!login) return false;
    for (const Value& id : ListItems(windows.app(), "GetSentGifts"))
        if (TextOf(id) == *login) return false;
    return true;
}

// Nothing is loaded yet; the first Show does that. The reference to the windows is kept, so they
// must outlive this object.
ProfileWindow::ProfileWindow(UiWindows& windows) : windows_(windows), s_(ScreenPlayerServices(windows)) {}

// Loads the window description and is called by Show as long as there is none, so a failed load is
// tried again at the next Show. The phone or desktop choice is made here and then holds for the
// scrolling, the rows and the formatting of later shows.
bool ProfileWindow::Build() {
    WindowLayout layout;
    layout.field = "profile_window";
    layout.stem = "profile_window";
    // An unset phone_ui service counts as not being a phone; calling an empty std::function would
    // throw.
    phone_ = s_.phone_ui && s_.phone_ui();
    layout.sprites = Prefixed(kP, {"bg", "bg_tab_profile_active", "show_profile_window", "screen_lock", "avatar_place",
                                   "close_button", "hand", "bone_fortune", "cons_underlay", "diamond_underlay"});
    if (phone_) {
        for (const std::string& s : PhoneLines()) layout.sprites.push_back(s);
    } else {
        layout.sprites.push_back(kP + "profile_overlay");
    }
    // Copied only after the phone or desktop sprites were added, so the full list has them as
    // well. What is appended below, such as the pressed button looks and the gift button, is in
    // the full list alone.
    layout.all_sprites = layout.sprites;
    for (const std::string& s : Prefixed(kP, {"add_friend_l", "add_friend_p", "send_gift_l", "send_gift_p", "get_cons_l",
                                              "get_cons_p", "get_diamonds_l", "get_diamonds_p", "diamond", "cons",
                                              "close_button_pressed"}))
        layout.all_sprites.push_back(s);
    layout.text_lines = Prefixed(kP, {"title_profile", "text_birthday", "text_city", "title_achievements", "text_name",
                                      "text_value_birthday", "text_value_city"});
    layout.all_text_lines = layout.text_lines;
    layout.all_text_lines.push_back(kP + "text_send_gift");
    window_ = s_.load_window(layout);
    if (!window_) return false;
    window_->on_hide = [this] { OnHide(); };
    // Created once and reused: each hide empties and detaches it, and each show attaches it again.
    if (phone_) scroll_node_ = platform::SceneNode::Create("profile_window_scroll");
    return true;
}

// Opens the window for a player and, once it is shown, asks the server for the data. The values
// are filled later by OnUserDetailsLoaded and OnUserProfileLoaded. The id also goes into the
// dialog state first, which is where SendGift reads its target.
void ProfileWindow::Show(std::int64_t user_id) {
    windows_.DialogState<std::int64_t>("profile_achievements_user_id") = user_id;
    if (!window_ && !Build()) return;
    user_id_ = user_id;
    // Deferred, since the request built below still has to see the flag, and a repeated tab press
    // has to be ignored for a moment longer.
    s_.after_two_updates([this] { OpenedFromTab(windows_) = false; });
    // Applied and hidden: they show their layout state once the profile reply is there.
    for (const std::string& s : Prefixed(kP, {"cons", "diamond", "get_cons_l", "get_diamonds_l"})) {
        s_.set_active(s, true);
        s_.set_active(s, false);
    }
    if (phone_) {
        // Back to the start, so that one player's scroll position doesn't carry over to the next.
        // The range comes from a screen variable and is 0 if that is not a number.
        scroll_node_->SetPosition({0, 0, 0});
        const Value range = ScreenVar(windows_.app(), "profile_window_scroll_range");
        auto view = CreateScreenScrollView(windows_.app(), scroll_node_, false, true, 0,
                                           range.IsNumber() ? range.AsNumber() : 0, kP + "drag_zone", {});
        windows_.SetScrollView(DialogScrollView::ProfileWindow, view);
    }
    ShowRequest r;
    r.window = window_;
    r.additional_text_lines = PerShowLines(phone_);
    // The gift button and its label belong to this request only, so the next player's show decides
    // afresh.
    if (IsUserFriendAndWithoutGift(windows_, user_id)) {
        r.additional_sprites.push_back(kP + "send_gift_l");
        r.additional_text_lines.push_back(kP + "text_send_gift");
    }
    r.dont_pause_game = true;
    r.params.dont_play_sound = OpenedFromTab(windows_);
    r.params.hide_on_back = true;
    // Runs once the window is shown. The scrolling is attached here rather than in Show because it
    // needs the nodes of the row lines, which come with this request. The captured id is stored
    // again so that the object matches the player actually shown, should another Show have run in
    // between.
    r.on_window_shown = [this, user_id] {
        if (phone_) AttachScrolling();
        user_id_ = user_id;
        is_shown_ = true;
        CleanTextLines(s_, ValueLines(phone_));
        // Set before the request is sent: ReadAwaited discards a reply whose id is not awaited.
        waiting_user_profile_id_ = user_id;
        ScreenAchievementsData(windows_).AwaitUserDetails(user_id);
        s_.send(Message("user.profile", {{"userId", Value(user_id)}}));
    };
    windows_.manager().ShowWindow(std::move(r));
}

// Undoes what a show and its replies left behind. Clearing the awaited id makes a late profile
// reply harmless, and is_shown_ does the same for late details. user_id_ is kept, because the
// switch to the achievements tab reads it after the hide.
void ProfileWindow::OnHide() {
    is_shown_ = false;
    waiting_user_profile_id_.reset();
    for (const std::string& s : ReplySprites()) s_.set_active(s, false);
    DropCardPhoto(windows_);
    if (phone_) ReleaseScrolling();
}

// Puts the rows under the scroll node and clips them to the drag zone. With a zone Top of 120 and
// Height of 500 and a camera from -400 to 400, the scissor is created with 0, -120, 800, 500. A
// missing zone or camera gives zeros instead.
void ProfileWindow::AttachScrolling() {
    auto screen = windows_.screen();
    if (!screen || !screen->node) return;
    scroll_node_->AttachTo(screen->node);
    const Sprite* zone = screen->sprites.Find(kP + "drag_zone");
    const auto camera = windows_.services().CameraExtent("modal_window_camera");
    scissor_ = CreateScissor(0, zone ? -LayoutNumber(zone->layout, "Top") : 0, camera ? camera->right - camera->left : 0,
                             zone ? LayoutNumber(zone->layout, "Height") : 0);
    scissor_->AttachTo(screen->node);
    for (const std::string& line : RowLines(true)) ClipIntoScroll(line, false);
    for (const std::string& sprite : ScrollingSprites()) ClipIntoScroll(sprite, true);
}

// Moves one sprite or text line under the scroll node, so that it follows the scrolling, and cuts
// it at the scissor. Names without a node are skipped, and without a scissor nothing happens,
// which is the case before AttachScrolling and after ReleaseScrolling.
void ProfileWindow::ClipIntoScroll(const std::string& name, bool sprite) {
    auto screen = windows_.screen();
    if (!screen || !scissor_) return;
    if (sprite) {
        if (Sprite* s = screen->sprites.Find(name); s && s->node) {
            s->node->AttachTo(scroll_node_);
            s->node->SetScissor(scissor_);
        }
    } else if (TextLine* t = screen->text_lines.Find(name); t && t->node) {
        t->node->AttachTo(scroll_node_);
        t->node->SetScissor(scissor_);
        // The shadow and the outline are separate text lines and need the scissor themselves, or
        // they would stay visible outside the zone.
        if (t->shadow_text_line) t->shadow_text_line->SetScissor(scissor_);
        if (t->stroked_text_line) t->stroked_text_line->SetScissor(scissor_);
    }
}

// Reverses AttachScrolling at the hide. The children have to leave the scroll node before it is
// detached, or they would go with it.
void ProfileWindow::ReleaseScrolling() {
    auto screen = windows_.screen();
    scroll_node_->SetPosition({0, 0, 0});
    // Parked off the window, keeping their depth, until the window manager releases them.
    const std::vector<platform::SceneNodePtr> children = scroll_node_->Children();
    // Walks a copy of the child list, because each step takes a child away from the node. A child
    // at (12, -30, 5) ends at (100, -100, 5).
    for (const platform::SceneNodePtr& child : children) {
        if (screen && screen->node) child->AttachTo(screen->node, platform::Space::World);
        else child->Detach(platform::Space::World);
        const platform::Vec3 at = child->WorldPosition();
        child->SetWorldPosition({100, -100, at.z});
    }
    // With the view and the scissor dropped too, nothing of this show is left to react to
    // dragging, and ClipIntoScroll does nothing until the next show.
    scroll_node_->Detach();
    windows_.SetScrollView(DialogScrollView::ProfileWindow, nullptr);
    if (scissor_) scissor_->Detach();
    scissor_.reset();
}

// Fills the name, birthday, city, level and photo for whichever card window is open. The awaited
// id lives in the shared achievements data, and both windows name these lines alike after their
// prefix, so one handler serves both.
void ProfileWindow::OnUserDetailsLoaded(const platform::Node& event) {
    AchievementsData& data = ScreenAchievementsData(windows_);
    const std::optional<UserDetails> d =
        ReadAwaited<UserDetails>("user.details", data.waiting_user_details_id(), [&] { return ParseUserDetails(event); });
    if (!d) return;
    // Cleared before looking for an open window, so the reply is used up even if both have been
    // closed meanwhile.
    data.AwaitUserDetails(std::nullopt);
    std::string prefix;
    // The achievements window is asked first and wins if both count as shown.
    if (AchievementsWindowOf(windows_).is_shown()) prefix = "achievements_window_";
    else if (is_shown_) prefix = kP;
    else return;
    s_.set_text(prefix + "text_name", d->first_name + " " + d->last_name);
    s_.set_text(prefix + "text_value_birthday", d->birthday);
    s_.set_text(prefix + "text_value_city", d->city);
    s_.set_text(prefix + "level", d->level);

    // The old photo goes before the checks below can return, so it can't remain beside the new
    // player's name.
    DropCardPhoto(windows_);
    UrlSprites* sprites = UrlSpritesOf(windows_.app());
    auto screen = windows_.screen();
    if (!sprites || !screen) return;
    const auto camera = windows_.services().CameraExtent("modal_window_camera");
    const double camera_height = camera ? camera->top - camera->bottom : 0;
    const double scale = PhotoScreenScale(windows_.app(), camera_height);
    PlayerCardOf(windows_).avatar =
        ShowPhotoAt(*sprites, *screen, prefix + "avatar_place", d->photo, PhotoPlaceholder::Transparent, scale);
}

// Gives an empty text for an id missing from the slot list and for a slot without a game name;
// callers test for that and show "0" or "-" instead.
std::string ProfileWindow::SlotName(double slot_id) const {
    for (const SlotDesc& d : s_.slots())
        if (d.id && *d.id == slot_id) return d.game_name.empty() ? std::string() : s_.localize(d.game_name);
    return "";
}

// Takes the awaited profile reply. The awaited id is cleared before the filling, so a repeated
// reply is ignored even when the filling fails part way.
void ProfileWindow::OnUserProfileLoaded(const platform::Node& event) {
    const int groups = s_.groups_count();
    const std::optional<UserProfile> p = ReadAwaited<UserProfile>(
        "user.profile", waiting_user_profile_id_, [&] { return ParseUserProfile(event, groups); });
    if (!p) return;
    waiting_user_profile_id_.reset();
    RunProtected([&] { FillProfile(*p); }, "Profile window fill");
}

// Writes the reply into the value lines and then shows the sprites that wait for it. Money is
// passed on in hundredths, and diamonds are multiplied by 100 to match: 25 diamonds become 2500.
void ProfileWindow::FillProfile(const UserProfile& p) {
    auto set = [this](const std::string& x, const std::string& text) { s_.set_text(kP + "text_value_" + x, text); };
    set("fortune", FormatNumber(p.luck));
    set("reg_date", p.register_day);
    set("last_visit_day", p.last_login_day);
    set("experience", FormatMoneyString(MoneyAmount(WholeAmount(p.wagering)), std::nullopt, false));
    set("battle_wins_loses", FormatNumber(p.battle_wins) + "/" + FormatNumber(p.battle_loses));
    set("battle_rating", FormatNumber(p.battle_rating));
    set("friends_rating", FormatText(s_.localize("PROFILE.RATING"), {Value(p.friends_rating), Value(p.friends_count)}));

    // The buttons for getting coins and diamonds appear only when the player looks at his own
    // profile.
    const bool own = user_id_ == s_.user_id();
    set("balance", FormatMoneyString(MoneyAmount(WholeAmount(p.money)), phone_ ? 8 : 14, std::nullopt, true));
    set("balance_diamonds",
        FormatMoneyString(MoneyAmount(WholeAmount(p.diamonds * 100)), phone_ ? 5 : 7, std::nullopt, true));
    if (phone_) {
        // Shown as part of the scrolling content, not activated.
        for (const std::string& s : Prefixed(kP, {"cons", "diamond"})) ClipIntoScroll(s, true);
        if (own)
            for (const std::string& s : Prefixed(kP, {"get_cons_l", "get_diamonds_l"})) ClipIntoScroll(s, true);
    } else {
        // On desktop the sprites are activated directly, underlays included; on phones the
        // underlays were already put into the scroll by AttachScrolling. OnHide deactivates them
        // in both cases.
        if (own)
            for (const std::string& s : Prefixed(kP, {"get_cons_l", "get_diamonds_l"})) s_.set_active(s, true);
        for (const std::string& s : Prefixed(kP, {"diamond", "cons", "cons_underlay", "diamond_underlay"}))
            s_.set_active(s, true);
    }

    // The win is shown only together with its slot. If the slot has no name the text is "0",
    // whatever the amount.
    auto best = [this](double win, double slot_id) {
        const std::string name = SlotName(slot_id);
        if (name.empty()) return std::string("0");
        return FormatText(s_.localize("PROFILE.CONS_IN"),
                          {Value(FormatMoneyString(MoneyAmount(WholeAmount(win)), 6)), Value(name)});
    };
    set("maximum_gain", best(p.max_win, p.max_win_slot_id));
    set("maximum_gain_in_bonus", best(p.max_bonus_win, p.max_bonus_win_slot_id));
    const std::string favourite = SlotName(p.favorite_slot_id);
    set("favorite_slot", favourite.empty() ? "-" : favourite);

    // Titles are looked up by group id, in the order of the reply, and joined with "; ".
    std::vector<std::string> names;
    for (const std::string& group : p.achievements) names.push_back(s_.localize("ACHIEVEMENTS_WINDOW.ACHIEVEMENT_TITLE_" + group));
    auto joined = [&names](std::size_t from) {
        std::string out;
        for (std::size_t i = from; i < names.size(); ++i) out += (i > from ? "; " : "") + names[i];
        return out;
    };
    // More than two titles don't share a line on phones: A, B, C, D become "A; B;" on the first
    // extra line and "C; D" on the second, and the ordinary line is left as it was cleared. Two or
    // fewer use the ordinary line.
    if (phone_ && names.size() > 2) {
        set("achievements_1", names[0] + "; " + names[1] + ";");
        set("achievements_2", joined(2));
        return;
    }
    const std::string titles = joined(0);
    set("achievements", titles.empty() ? "-" : titles);
    // Only the desktop line is scaled to the length of its text.
    if (phone_) return;
    auto screen = windows_.screen();
    TextLine* line = screen ? screen->text_lines.Find(kP + "text_value_achievements") : nullptr;
    if (!line || !line->node) return;
    const Value size = screen->vars.TryGet("profile_window_achievements_text_size", Value());
    const Value long_length = screen->vars.TryGet("profile_window_achievements_long_text_length", Value());
    const Value long_size = screen->vars.TryGet("profile_window_achievements_long_text_size", Value());
    // Strictly longer: with a limit of 40, a text of 40 characters keeps the normal size and one
    // of 41 gets the long size. If the limit is not a number, the normal size applies.
    const bool is_long = long_length.IsNumber() && static_cast<double>(s_.text_length(titles)) > long_length.AsNumber();
    const Value& scale = is_long ? long_size : size;
    // A size that is missing or not finite leaves the line's scale untouched.
    if (scale.IsNumber() && std::isfinite(scale.AsNumber())) line->node->SetScale({scale.AsNumber(), scale.AsNumber()});
}

// Opens the gift choice for the player of the card; the message goes out only when the choice
// calls back. The login is looked up now and captured by value, and the callback holds the windows
// rather than this object, so it doesn't depend on which player the card shows by then.
void ProfileWindow::SendGift() {
    const std::int64_t target = windows_.DialogState<std::int64_t>("profile_achievements_user_id");
    const std::optional<std::string> login = FriendLoginId(windows_, target);
    UiWindows* w = &windows_;
    auto chosen = script::Callback::Make([w, login](const Values& a) {
        const std::optional<double> kind = a.empty() ? std::nullopt : NumberOf(a[0]);
        Value receivers = Value::NewTable();
        // Scripts count list entries from 1. Without a login the receivers table stays empty.
        if (login) receivers.Set(Value(1), Value(*login));
        Value message = Value::NewTable();
        message.Set(Value("event"), Value("gifts.sent"));
        message.Set(Value("friendsId"), receivers);
        // Anything other than free spins, a missing argument included, is sent as coins.
        message.Set(Value("giftType"), Value(kind == GIFT_TYPE_FREE_SPINS ? GIFT_TYPE_FREE_SPINS : GIFT_TYPE_COINS));
        CallGlobal(w->app(), "VornConnectionSendMessage", {Value(1), message});
        ShowGiftSentAlert(*w);
        return Value();
    });
    if (!CallScreenScript(windows_.app(), "ui_windows", "ShowSendGiftsWindow", {Value(chosen)}))
        platform::Log("ProfileAchievementsSendGift: the gift-kind window is not available");
}

// Creates the window object on first use and keeps it in the dialog state, one per UiWindows. It
// is held by pointer because its constructor needs the windows, and because its callbacks capture
// its address, which must not move.
ProfileWindow& ProfileWindowOf(UiWindows& windows) {
    struct State {
        std::unique_ptr<ProfileWindow> window;
    };
    State& state = windows.DialogState<State>("profile_window");
    if (!state.window) state.window = std::make_unique<ProfileWindow>(windows);
    return *state.window;
}

// Registers what scripts may call. The window is looked up at each call, so registering does not
// create it. The lambdas keep a reference to the windows, which must therefore outlive the
// operations.
void DeclareProfileWindowOperations(UiWindows& windows, NativeScript::Operations& ops) {
    auto window = [&windows]() -> ProfileWindow& { return ProfileWindowOf(windows); };
    // Fails with the operation's name for a missing argument, one of another kind, or an empty
    // node. The returned reference points into the node held by the arguments, so it is good only
    // during the call.
    auto event_arg = [](const Values& a, const char* op) -> const platform::Node& {
        if (a.empty() || a[0].kind() != Value::Kind::Node || !a[0].AsNode()) Fail("%s: an event expected", op);
        return *a[0].AsNode();
    };
    ops.Add("ShowProfileWindow", [window](const Values& a) {
        // A missing or non-finite id is rejected with an error before anything is opened.
        window().Show(WholeAmount(NumberArg(a, 0, "ShowProfileWindow")));
        return Value();
    });
    ops.Add("OnUserDetailsLoaded", [window, event_arg](const Values& a) {
        window().OnUserDetailsLoaded(event_arg(a, "OnUserDetailsLoaded"));
        return Value();
    });
    ops.Add("OnUserProfileLoaded", [window, event_arg](const Values& a) {
        window().OnUserProfileLoaded(event_arg(a, "OnUserProfileLoaded"));
        return Value();
    });
    ops.AddAction("ProfileAchievementsSendGift", [window] { window().SendGift(); });
    ops.AddAction("ProfileWindowShowAchievements", [&windows, window] {
        // The player's id is read when SwitchCardTab calls back, after the profile window has been
        // hidden. Capturing by reference works because that happens before SwitchCardTab returns.
        SwitchCardTab(windows, [&] { AchievementsWindowOf(windows).Show(window().user_id(), 1, false); });
    });
}

}  // namespace vellory::ui
