// The player's dialogs (level-up and its follow-ups, the update alert, the best-player prize, the
// achievement and group windows, the welcome window) on a recording screen, with the session,
// the social manager and the game server in the test's hand; and their shipped layouts and strings.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <pugixml.hpp>

#include "core/screen/game.h"
#include "devserver/game_server.h"
#include "core/helpers/json.h"
#include "core/screen/screen.h"
#include "core/shell/shell.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "core/helpers/utilities.h"
#include "tests/support/core_world.h"
#include "tests/support/screen_reads.h"
#include "tests/support/shipped_strings.h"
#include "platform/node.h"
#include "ui/player_dialogs/achievement_data.h"
#include "ui/player_dialogs/achievement_windows.h"
#include "ui/player_dialogs/best_player_window.h"
#include "ui/player_dialogs/level_up_window.h"
#include "ui/player_dialogs/top_notification_window.h"
#include "ui/player_dialogs/welcome_window.h"

namespace vellory::ui {
namespace {

using script::Value;
using script::Values;

// Sprites on or off, text lines' texts, and the update steps of the screen.
class Screen : public WindowServices {
public:
    // UiDelayedAction hands one of these back so that a caller has a real object to stop. The
    // callback is dropped, not kept, so whatever a dialog delays by seconds never runs here; only
    // work queued through ExecuteOnNextUpdate does.
    struct Delayed : Action {
        void Stop() override {}
    };
    void PauseGame() override { paused = true; }
    void ResumeGame() override { paused = false; }
    void SetScreenInput(bool) override {}
    void SetCameraInput(const std::string&, bool) override {}
    void SetCameraState(const std::string&, bool) override {}
    // The set holds just the names that are on. Switching off a name that was never on does
    // nothing, so a sprite that was hidden and one that was never touched both read as off through
    // On().
    void SetSpriteActive(const std::string& s, bool on) override {
        if (on) active.insert(s);
        else active.erase(s);
    }
    void SetSpriteTransparent(const std::string&, bool) override {}
    bool IsSpriteTransparent(const std::string&) override { return false; }
    // Writes to the same map as the set_text service in World, so a test finds a line's text in
    // one place whether the window manager or the dialog wrote it. The flag is ignored.
    void SetTextLine(const std::string& line, const std::string& text, bool) override { texts[line] = text; }
    void ExecuteOnNextUpdate(std::function<void()> a) override { next.push_back(std::move(a)); }
    ActionPtr UiDelayedAction(double, std::function<void()>) override { return std::make_shared<Delayed>(); }
    void PlaySound(const std::string&) override {}
    void ClearUrlSpritesCache() override {}
    void ReleaseUnused() override {}
    // Runs what was queued before this call. The queue is moved out first, because an action may
    // queue another while it runs: that one must wait for the next Update, and pushing into the
    // vector being walked would break the loop. The clear() is needed because a moved-from vector
    // has no promised content.
    void Update() {
        auto due = std::move(next);
        next.clear();
        for (auto& a : due) a();
    }
    bool On(const std::string& s) const { return active.count(s) > 0; }

    bool paused = false;
    std::set<std::string> active;
    std::map<std::string, std::string> texts;
    std::vector<std::function<void()>> next;
};

// The world of one screen: what the dialogs asked of the session, the network and the server.
struct World {
    World() {
        // The brackets show that a text went through localization: "<UPDATE>" on a line means the
        // dialog looked the key up, while a bare "UPDATE" would mean it wrote the key itself.
        s.localize = [](const std::string& key) { return "<" + key + ">"; };
        s.set_text = [this](const std::string& line, const std::string& text) { screen.texts[line] = text; };
        s.set_active = [this](const std::string& sprite, bool on) { screen.SetSpriteActive(sprite, on); };
        s.is_active = [this](const std::string& sprite) { return screen.On(sprite); };
        // The first Update only queues the action again and the second runs it. This relies on
        // Screen::Update leaving newly queued work for the following call; otherwise both steps
        // would collapse into one.
        s.after_two_updates = [this](std::function<void()> a) {
            screen.ExecuteOnNextUpdate([this, a] { screen.ExecuteOnNextUpdate(a); });
        };
        // Keeps how many leading characters were coloured, by line, and ignores the colour itself.
        s.color_chars = [this](const std::string& line, std::size_t count, const std::vector<double>&) {
            colored[line] = count;
        };
        // Counts bytes, which equals the number of characters only because the texts in these
        // tests are plain ASCII.
        s.text_length = [](const std::string& text) { return text.size(); };
        // The builder refers to the caller's layout and copies nothing, so it is valid only as
        // long as that layout lives. The window is registered under the layout's field, the name
        // Top() later reports.
        s.load_window = [this](const WindowLayout& layout) {
            return windows.LoadWindow(layout.field, [&] { return BuildWindowDesc(screen, layout); });
        };
        s.user_level = [this] { return level; };
        s.next_level = [this] { return next_level; };
        // Money is in hundredths: the level-progress popup shows these 123456 as "1,234", dropping
        // the rest.
        s.wagering = [] { return 123456.0; };
        s.share_top = [this](int type, int place, const std::string& name) {
            calls.push_back("ShareTop " + std::to_string(type) + " " + std::to_string(place) + " " + name);
        };
        s.screen_name = [this] { return screen_name; };
        s.move_window_camera = [this](double x, double y, double z) {
            calls.push_back("camera " + FormatNumber(x) + "," + FormatNumber(y) + "," + FormatNumber(z));
        };
        // A bet id becomes a sum in hundredths: id 4 gives 4000, shown as "40", and id 5 would
        // give "50". That difference lets a test tell the current level's bet from the next
        // level's.
        s.bet_money = [](std::int64_t id) { return std::optional<double>(id * 1000.0); };
        s.level_bonuses = [this] { return bonuses; };
        s.slots = [this] { return slots; };
        s.grant_period = [this] { return grant_period; };
        s.groups_count = [] { return 5; };
        s.user_id = [] { return std::int64_t{77}; };
        s.user_money = [] { return 12345.0; };
        s.user_diamonds = [] { return 9.0; };
        s.guest_mode = [this] { return guest; };
        // Share types above 100 are the diamond ones in these tests, such as 105, 106, 110 and
        // 112. They get a second count of 5 and the others 1000, so the text on the window shows
        // which kind of type the dialog asked for.
        s.share_values = [](int type) { return ShareCounts{5, type > 100 ? 5 : 1000}; };
        s.share_new_level = [this](const std::string& l, std::int64_t coins) {
            calls.push_back("ShareNewLevel " + l + " " + std::to_string(coins));
        };
        s.share_leader_win = [this](bool d, int place, const std::string& name) {
            calls.push_back("ShareLeaderWin " + std::string(d ? "diamonds " : "coins ") + std::to_string(place) + " " + name);
        };
        s.share_achievement = [this](double id, std::int64_t current, int type) {
            calls.push_back("ShareAchievement " + FormatNumber(id) + " " + std::to_string(current) + " " + std::to_string(type));
        };
        s.share_achievement_group = [this](double g, std::int64_t prize, int type) {
            calls.push_back("ShareAchievementGroup " + FormatNumber(g) + " " + std::to_string(prize) + " " + std::to_string(type));
        };
        s.send = [this](const Value& m) { sent.push_back(ToJson(m).dump()); };
        s.mark_voted = [this](double id) { calls.push_back("voted " + FormatNumber(id)); };
        // Records the call as one string: numbers are formatted, any other true value becomes
        // "true", and nil or false becomes "-". A string argument therefore also reads "true", so
        // its content cannot be checked through this record.
        s.call_script = [this](const std::string& script, const std::string& op, const Values& args) {
            std::string call = script + "." + op;
            for (const Value& a : args) call += " " + (a.IsNumber() ? FormatNumber(a.AsNumber()) : a.Truthy() ? "true" : "-");
            calls.push_back(call);
            // Reports success for every operation but one: with achievements_window off,
            // ShowAchievementsWindow answers false, which is how a test plays a client that lacks
            // that window.
            return script != "ui_windows" || op != "ShowAchievementsWindow" || achievements_window;
        };
        s.hall_of_fame_open = [] { return false; };
        s.phone_ui = [this] { return phone; };
        s.os_type = [this] { return os; };
        s.device_class = [this] { return device; };
        s.open_url = [this](const std::string& url) { calls.push_back("open " + url); };
        s.set_screen = [this](const std::string& name) { calls.push_back("screen " + name); };
    }
    // A plain window of another dialog on the main stack.
    WindowDesc* Other(const std::string& name = "other") {
        return windows.LoadWindow(name, [&] {
            WindowDesc d;
            d.name = name;
            d.sprites = {name + "_bg"};
            d.all_sprites = d.sprites;
            return d;
        });
    }
    // With enqueue set, the window waits in the queue while another is up, so tests use it to see
    // whether a dialog's closing runs the queue. Without it, the window takes the place of the one
    // shown.
    void ShowOther(bool enqueue = false, const std::string& name = "other") {
        ShowRequest r;
        r.window = Other(name);
        r.params.enqueue = enqueue;
        windows.ShowWindow(std::move(r));
    }
    // An empty string means that no window is up, which spares the tests a null check.
    std::string Top() const { return windows.Top() ? windows.Top()->name : ""; }
    // The default of two matches after_two_updates: one call is enough for such an action to have
    // run.
    void Updates(int n = 2) {
        for (int i = 0; i < n; ++i) screen.Update();
    }

    // Must stay declared before windows, which is built from it. Members are created in this order
    // and destroyed in reverse, so the manager never outlives its screen.
    Screen screen;
    WindowManager windows{screen};
    PlayerServices s;
    // Level 8 with bet id 4, a bonus of 500000 hundredths (5,000 coins) and 3 diamonds, then the
    // super bonus of 1,000 and the mega bonus of 2,000. The next level adds a last number, the
    // wagering it needs: 5000000, or 50,000.
    std::optional<PlayerLevel> level = PlayerLevel{8, 4, 500000, 3, 100000, 200000};
    std::optional<PlayerLevel> next_level = PlayerLevel{9, 5, 1200000, 4, 150000, 250000, 5000000};
    std::string screen_name = "lobby";
    std::vector<LevelBonus> bonuses;
    std::vector<SlotDesc> slots;
    // In seconds; the welcome window turns it into hours.
    double grant_period = 4 * 3600;
    bool guest = false, phone = false, achievements_window = true;
    std::string os = "Android", device = "phone";
    std::vector<std::string> calls, sent;
    std::map<std::string, std::size_t> colored;
};

// For calls whose place in the record does not matter. Where the order or the absence of other
// calls counts, the tests compare the whole vector or its last entry.
bool Has(const std::vector<std::string>& v, const std::string& item) {
    return std::find(v.begin(), v.end(), item) != v.end();
}

// ---- level-up window ---------------------------------------------------------------------------

TEST(LevelUpWindow, PlatesFollowTheBonusSize) {
    // The first two rows sit on either side of the limit: 990000 still fits the short plates,
    // while one hundredth more moves to the long plates and the long value line. The texts also
    // show that a whole sum has no decimals and a broken one has two.
    struct Case {
        std::int64_t coins;
        const char* plates;
        const char* coins_line;
        const char* text;
    } cases[] = {{990000, "new_level_window_short_plates", "new_level_window_bonus_value", "9,900"},
                 {990001, "new_level_window_long_plates", "new_level_window_bonus_value_long", "9,900.01"},
                 {123456789, "new_level_window_long_plates", "new_level_window_bonus_value_long", "1,234,567.89"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coins);
        // A new world for each case, since active sprites and texts pile up in the screen and the
        // last case's plates would still read as on.
        World w;
        w.level->bonus_coins = c.coins;
        LevelUpDialogs d(w.windows, w.s);
        d.ShowLevelUpWindow();
        ASSERT_EQ(w.Top(), "level_up_window");
        EXPECT_TRUE(w.screen.On(c.plates));
        EXPECT_EQ(w.screen.texts[c.coins_line], c.text);
        EXPECT_TRUE(w.screen.paused);
    }
    // The values of the window once shown.
    World w;
    LevelUpDialogs d(w.windows, w.s);
    d.ShowLevelUpWindow();
    EXPECT_EQ(w.screen.texts["new_level_window_level_value"], "8");
    // Bet id 4 of the level goes through bet_money: 4 * 1000 = 4000 hundredths, shown as 40.
    EXPECT_EQ(w.screen.texts["new_level_window_max_bet_value"], "40");
    EXPECT_EQ(w.screen.texts["new_level_window_super_bonus_value"], "1,000");
    EXPECT_EQ(w.screen.texts["new_level_window_mega_bonus_value"], "2,000");
    EXPECT_EQ(w.screen.texts["new_level_window_bonus_value_diamonds"], "3");
    EXPECT_EQ(w.screen.texts["new_level_window_share_friends"], "<INFO_WINDOW.SHARE_FRIENDS>");
}

TEST(LevelUpWindow, FollowUpsInOrder) {
    // The bonus comes first, then the social invitation, then the new game. Level 3 as a guest
    // gets all three; levels 4 and 7 show that being a guest is not enough for the invitation, as
    // only 3 and 8 of the tried levels bring it.
    struct Case {
        std::int64_t level;
        bool guest;
        std::vector<std::string> follow_ups;
    } cases[] = {
        {3, true, {"ui_windows.ShowBonusByLevelWindow 3 50", "ui_windows.ShowInfoSocialConnectingWindow",
                   "ui_windows.ShowNewGameWindow 12"}},
        {8, true, {"ui_windows.ShowInfoSocialConnectingWindow"}},
        {13, false, {}},
        {4, true, {}},
        {7, true, {"ui_windows.ShowNewGameWindow 30"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        World w;
        w.level->id = c.level;
        w.guest = c.guest;
        // A bonus of 0 and one of another level give no window.
        w.bonuses = {{3, 0}, {3, 50}, {5, 70}};
        // Two slots open at level 3: the first; at 7 the one coming soon is passed over.
        w.slots = {{12, 3, false}, {13, 3, false}, {29, 7, true}, {30, 7, false}, {std::nullopt, 7, false}};
        LevelUpDialogs d(w.windows, w.s);
        d.ShowLevelUpWindow();
        // The follow-ups are asked for as the level-up window shows, before any OK. The whole
        // vector is compared, so an extra call or a changed order fails as well.
        EXPECT_EQ(w.calls, c.follow_ups);
    }
}

TEST(LevelUpWindow, OkSharesOrRunsTheQueue) {
    {
        World w;
        LevelUpDialogs d(w.windows, w.s);
        d.ShowLevelUpWindow();
        EXPECT_TRUE(w.screen.On("new_level_window_check"));
        w.ShowOther(true);
        w.windows.OnOkPressed();
        // The share gets the bonus as stored, 500000, not the 5,000 the window shows.
        EXPECT_EQ(w.calls, std::vector<std::string>{"ShareNewLevel 8 500000"});
        // The follow-up waits behind the share's windows.
        EXPECT_EQ(w.Top(), "");
        // Still queued: with the share on, OK hides the window without running the queue. In the
        // second half, with the share off, the same OK brings the queued window up at once.
        EXPECT_EQ(w.windows.QueueSize(), 1u);
    }
    World w;
    LevelUpDialogs d(w.windows, w.s);
    d.ShowLevelUpWindow();
    // The share starts ticked, so a single call clears it. The flag and the check sprite must
    // change together, which is why both are read.
    d.NewLevelWindowShare();
    EXPECT_FALSE(d.share_checked());
    EXPECT_FALSE(w.screen.On("new_level_window_check"));
    w.ShowOther(true);
    w.windows.OnOkPressed();
    EXPECT_TRUE(w.calls.empty());
    EXPECT_EQ(w.Top(), "other");
    // The next level-up starts with the share on again.
    d.ShowLevelUpWindow();
    EXPECT_TRUE(d.share_checked());
}

// The level-up window stays on top after the back key, so the player has to answer it with OK,
// where the choice to share is acted on.
TEST(LevelUpWindow, BackKeyIsSwallowed) {
    World w;
    LevelUpDialogs d(w.windows, w.s);
    d.ShowLevelUpWindow();
    w.windows.OnBackPressed();
    EXPECT_EQ(w.Top(), "level_up_window");
}

// ---- update alert ------------------------------------------------------------------------------

TEST(UpdateAlert, LinkByPlatformAndAlwaysAWayOut) {
    const StoreLinks links = DefaultStoreLinks();
    // On iOS the device class picks the pad or the phone link, while Android has one link. Windows
    // has none, so no update button is offered, and the close button then shows even for an alert
    // that may not be cancelled: without it the player would be stuck.
    struct Case {
        const char* os;
        const char* device;
        bool cancellable;
        std::string link;
        bool close;
    } cases[] = {{"iOS", "pad", false, links.ios_pad, false},
                 {"iOS", "phone", true, links.ios_phone, true},
                 {"Android", "phone", false, links.android, false},
                 {"Windows", "pc", true, "", true},
                 {"Windows", "pc", false, "", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.os) + (c.cancellable ? " cancellable" : ""));
        World w;
        w.os = c.os;
        w.device = c.device;
        LevelUpDialogs d(w.windows, w.s, links);
        d.ShowUpdateApplicationWindow(c.cancellable);
        ASSERT_EQ(w.Top(), "alert_window");
        // The update button depends on the link alone and the close button on the cancellable flag
        // or a missing link, so the two are checked separately.
        EXPECT_EQ(w.screen.On("alert_window_button_l"), !c.link.empty());
        EXPECT_EQ(w.screen.On("alert_window_close_button"), c.close);
        EXPECT_EQ(w.screen.texts["alert_window_line_5"], "<NEW_APPLICATION_VERSION_AVAILABLE_LINE5>");
        if (!c.link.empty()) {
            EXPECT_EQ(w.screen.texts["alert_window_ok_button"], "<UPDATE>");
            w.windows.OnOkPressed();
            // OK opens the link first and then goes to the main menu, also when the alert was
            // cancellable.
            EXPECT_EQ(w.calls, (std::vector<std::string>{"open " + c.link, "screen main_menu"}));
        } else {
            w.windows.OnCancelPressed();
            // Cancelling an optional update leaves the player where they are. Closing a required
            // one, possible only without a link, still leads to the main menu.
            EXPECT_EQ(w.calls, c.cancellable ? std::vector<std::string>{} : std::vector<std::string>{"screen main_menu"});
        }
        EXPECT_EQ(w.Top(), "");
    }
}

TEST(NinetyNineLines, ReplacesTheStackAndHidesByItsButton) {
    World w;
    w.ShowOther();
    LevelUpDialogs d(w.windows, w.s);
    d.ShowNinetyNineLinesWindow();
    EXPECT_EQ(w.Top(), "ninety_nine_lines");
    // Two windows were shown and one remains, so this one took the other's place and did not stack
    // on top of it.
    EXPECT_EQ(w.windows.StackSize(), 1u);
    EXPECT_TRUE(w.screen.paused);
}

// ---- best-player prize -------------------------------------------------------------------------

TEST(BestPlayerWindow, OneWindowPerPrizeUntilCollected) {
    World w;
    BestPlayerDialog d(w.windows, w.s);
    w.ShowOther();
    // The arguments are the place, the rating, the kind of prize (1 coins, 2 diamonds), the amount
    // and the id of the prize. The id is what marks a repeated request: the second call adds
    // nothing to the queue.
    d.ShowWinnerOfBestPlayerWindow(1, "0", 1, 150000, 41);
    d.ShowWinnerOfBestPlayerWindow(1, "0", 1, 150000, 41);
    EXPECT_EQ(w.windows.QueueSize(), 1u);
    w.windows.HideWindow();
    ASSERT_EQ(w.Top(), "winner_of_best_player_window");
    // The same prize is now on screen and no longer queued, and a request for it is still dropped.
    // Otherwise the player would meet the window again after collecting.
    d.ShowWinnerOfBestPlayerWindow(1, "0", 1, 150000, 41);
    EXPECT_EQ(w.windows.QueueSize(), 0u);
    // Unticks the share box, so the close below collects the prize without starting a share.
    d.WinnerOfBestPlayerCheck();
    d.CloseWinnerOfBestPlayerWindow();
    // Collecting is one message with the prize's id, sent by the close and not by the show. It
    // also frees the id, so the next request for 41 is taken.
    EXPECT_EQ(w.sent, std::vector<std::string>{R"({"event":"prize.collect","id":41})"});
    EXPECT_TRUE(Has(w.calls, "top_ui.MoneyForceNextUpdate"));
    EXPECT_EQ(w.Top(), "");
    // Collected: a new request for it shows again, with the share box ticked again.
    d.ShowWinnerOfBestPlayerWindow(1, "0", 1, 150000, 41);
    EXPECT_EQ(w.Top(), "winner_of_best_player_window");
    EXPECT_TRUE(d.checked());
}

// Under an error alert the request waits behind it; the prize is not lost for this screen.
TEST(BestPlayerWindow, UnderAnErrorAlertItWaitsAndComesOnce) {
    World w;
    BestPlayerDialog d(w.windows, w.s);
    AlertRequest error;
    error.type = &ALERT_TYPE_ERROR;
    error.on_ok_handler = [] {};
    w.windows.ShowAlertWindow(std::move(error));
    d.ShowWinnerOfBestPlayerWindow(2, "1", 2, 7, 5);
    d.ShowWinnerOfBestPlayerWindow(2, "1", 2, 7, 5);
    EXPECT_EQ(w.Top(), "alert_window");
    // Two requests, one entry: a prize waiting behind the alert already counts as asked for. The
    // OK on the alert then runs the queue and brings it up.
    EXPECT_EQ(w.windows.QueueSize(), 1u);
    w.windows.OnOkPressed();
    EXPECT_EQ(w.Top(), "winner_of_best_player_window");
    EXPECT_EQ(w.windows.QueueSize(), 0u);
    // A window that cannot be built takes nothing: the prize may be asked for again.
    World broken;
    // The service is replaced before the dialog is built, as in the other tests that change one,
    // so the dialog meets the failure on its first load.
    broken.s.load_window = [](const WindowLayout&) -> WindowDesc* { return nullptr; };
    BestPlayerDialog none(broken.windows, broken.s);
    none.ShowWinnerOfBestPlayerWindow(2, "1", 2, 7, 5);
    EXPECT_TRUE(none.shown_prizes().empty());
}

TEST(BestPlayerWindow, OverlaysTextsAndShareByKind) {
    // Kind 1 asks for a coin share, whose count of 1000 reads "1,000"; kind 2 asks for a diamond
    // share with a count of 5. The phone flag changes only the key of the third share line, to its
    // PHONE_ form.
    struct Case {
        int place, kind;
        bool phone;
        const char* share_1;
        const char* share_3_key;
        const char* share_call;
    } cases[] = {
        {1, 1, false, "<WINNER_OF_BEST_PLAYER.SHARE_0> 1,000", "<WINNER_OF_BEST_PLAYER.SHARE_2_1>",
         "ShareLeaderWin coins 1 <WINNER_OF_BEST_PLAYER.RATING_NAME_0>"},
        {3, 2, true, "<WINNER_OF_BEST_PLAYER.SHARE_0> 5", "<WINNER_OF_BEST_PLAYER.PHONE_SHARE_2_2>",
         "ShareLeaderWin diamonds 3 <WINNER_OF_BEST_PLAYER.RATING_NAME_0>"},
        {4, 2, false, "<WINNER_OF_BEST_PLAYER.SHARE_0> 5", "<WINNER_OF_BEST_PLAYER.SHARE_2_2>",
         "ShareLeaderWin diamonds 4 <WINNER_OF_BEST_PLAYER.RATING_NAME_0>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        World w;
        w.phone = c.phone;
        BestPlayerDialog d(w.windows, w.s);
        d.ShowWinnerOfBestPlayerWindow(c.place, "0", c.kind, 7, std::nullopt);
        // Overlays exist for the first three places only, so the case with place 4 must leave all
        // three off.
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(w.screen.On("winner_of_best_player_window_overlay_" + std::to_string(i)), i == c.place) << i;
        EXPECT_TRUE(w.screen.On("winner_of_best_player_window_type_overlay_" + std::to_string(c.kind)));
        EXPECT_EQ(w.screen.texts["winner_of_best_player_window_text_share_1"], c.share_1);
        // Only the localized words are coloured, not the number after them: the count is the 31
        // characters of the bracketed key, without the space and the "5" or "1,000" that follow.
        EXPECT_EQ(w.colored["winner_of_best_player_window_text_share_1"], std::string("<WINNER_OF_BEST_PLAYER.SHARE_0>").size());
        EXPECT_EQ(w.screen.texts["winner_of_best_player_window_text_share_3"], c.share_3_key);
        EXPECT_EQ(w.screen.texts["winner_of_best_player_window_text_win_3_2"], "<WINNER_OF_BEST_PLAYER.WIN_3_2>");
        // The share box's zone comes back two updates after the show.
        w.screen.active.erase("winner_of_best_player_window_button_check_zone");
        w.Updates();
        EXPECT_TRUE(w.screen.On("winner_of_best_player_window_button_check_zone"));
        // With the box ticked: no prize id, nothing sent; hidden without running the queue; shared.
        w.ShowOther(true);
        d.CloseWinnerOfBestPlayerWindow();
        EXPECT_TRUE(w.sent.empty());
        EXPECT_EQ(w.calls.back(), c.share_call);
        EXPECT_EQ(w.Top(), "");
        EXPECT_EQ(w.windows.QueueSize(), 1u);
    }
}

// ---- achievement and group windows -------------------------------------------------------------

TEST(AchievementWindows, LimitsOfIdsAndGroups) {
    // The last accepted achievement id is 26 and the last group is 5. Each refused row breaks just
    // one limit, 27 with a good group and group 6 with a good id, so the two checks are proved
    // apart.
    struct Case {
        double id, group;
        bool shown;
    } cases[] = {{26, 5, true}, {27, 1, false}, {3, 6, false}, {1, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        World w;
        AchievementWindows d(w.windows, w.s);
        d.ShowAchievementsCompleteWindow(c.id, c.group, 10, 0);
        EXPECT_EQ(w.Top(), c.shown ? "achievements_complete_window" : "");
    }
    World w;
    AchievementWindows d(w.windows, w.s);
    // The group window has the same limit of 5 groups; a group beyond it shows nothing at all.
    d.ShowAchievementsGroupComplete(6, 10, 1);
    EXPECT_EQ(w.Top(), "");
    d.ShowAchievementsGroupComplete(5, 10, 1);
    EXPECT_EQ(w.Top(), "achievements_group_complete");
}

TEST(AchievementWindows, QueuedCompletionsKeepTheirOwnTexts) {
    World w;
    w.ShowOther();
    // Only the second line's keys get a template, so both fillings can be read in one text: {x}
    // takes the raw number and {money} the same number as hundredths. 150000 gives "150000|1,500"
    // and 30 gives "30|0.30".
    w.s.localize = [](const std::string& key) { return key.find("ACHIEVEMENTS_2_") != std::string::npos ? "{x}|{money}" : key; };
    AchievementWindows d(w.windows, w.s);
    d.ShowAchievementsCompleteWindow(2, 1, 150000, 0);
    d.ShowAchievementsCompleteWindow(7, 2, 30, 1);
    // Both wait behind the other window. They share one window and its text lines, so each request
    // has to bring its own values and write them when it comes up; writing them at the request
    // would leave the second's texts on the first.
    EXPECT_EQ(w.windows.QueueSize(), 2u);
    w.windows.HideWindow();
    ASSERT_EQ(w.Top(), "achievements_complete_window");
    EXPECT_EQ(w.screen.texts["achievements_complete_window_text_2"], "150000|1,500");
    EXPECT_EQ(w.screen.texts["achievements_complete_window_text_1"], "ACHIEVEMENTS_COMPLETE_WINDOW.ACHIEVEMENTS_1_2");
    EXPECT_TRUE(w.screen.On("achievements_complete_window_group_1"));
    EXPECT_EQ(w.screen.texts["achievements_complete_window_text_share_friends"], "ACHIEVEMENTS_COMPLETE_WINDOW.SHARE_FRIENDS");
    // The back key hides it and runs the queue: the second comes with its own texts and art.
    w.windows.OnBackPressed();
    ASSERT_EQ(w.Top(), "achievements_complete_window");
    EXPECT_EQ(w.screen.texts["achievements_complete_window_text_2"], "30|0.30");
    EXPECT_TRUE(w.screen.On("achievements_complete_window_group_2"));
    // The art of the earlier group must be switched off, not just the new one switched on, because
    // both shows use the same sprites.
    EXPECT_FALSE(w.screen.On("achievements_complete_window_group_1"));
    EXPECT_EQ(w.screen.texts["achievements_complete_window_text_share_friends"],
              "ACHIEVEMENTS_COMPLETE_WINDOW.SHARE_FRIENDS_DIAMONDS");
}

TEST(AchievementWindows, ViewSharesThenOpensTheAchievementsFirst) {
    // With the share ticked, the view button shares first and opens the achievements after. With
    // it cleared, only the opening remains.
    for (bool share : {true, false}) {
        SCOPED_TRACE(share);
        World w;
        AchievementWindows d(w.windows, w.s);
        d.ShowAchievementsCompleteWindow(4, 1, 12, 1);
        w.ShowOther(true, "queued");
        if (!share) d.AchievementCompleteShare();
        d.AchievementCompleteView();
        std::vector<std::string> expected;
        // Type 106 is the diamond kind, as the window was shown with prize type 1.
        if (share) expected.push_back("ShareAchievement 4 12 106");
        expected.push_back("ui_windows.ShowAchievementsWindow 77 1 true");
        EXPECT_EQ(w.calls, expected);
        // The queued window stays where it is, since the achievements window comes next. Running
        // the queue here would put two windows up against each other.
        EXPECT_EQ(w.windows.QueueSize(), 1u);
    }
    // Without the achievements window the queue moves on all the same.
    World w;
    // Makes call_script answer false for ShowAchievementsWindow. The dialog has to look at that
    // answer: if it held the queue back regardless, the queued window would have nothing left to
    // bring it up.
    w.achievements_window = false;
    AchievementWindows d(w.windows, w.s);
    d.ShowAchievementsCompleteWindow(4, 1, 12, 1);
    w.ShowOther(true, "queued");
    d.AchievementCompleteShare();
    d.AchievementCompleteView();
    EXPECT_EQ(w.Top(), "queued");
}

TEST(AchievementWindows, GroupPrizeByKind) {
    // Type 1 is diamonds, and both 0 and 2 count as coins. Diamonds are whole on the window but go
    // to the share in hundredths, 10 * 100 = 1000, with type 105; coins are already in hundredths
    // and go unchanged, with type 5.
    struct Case {
        double prize, prize_type;
        const char* icon;
        const char* chips;
        const char* share;
    } cases[] = {{10, 1, "achievements_group_complete_diamond", "10", "ShareAchievementGroup 3 1000 105"},
                 {150000, 0, "achievements_group_complete_coins", "1,500", "ShareAchievementGroup 3 150000 5"},
                 {150000, 2, "achievements_group_complete_coins", "1,500", "ShareAchievementGroup 3 150000 5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prize_type);
        World w;
        AchievementWindows d(w.windows, w.s);
        d.ShowAchievementsGroupComplete(3, c.prize, c.prize_type);
        EXPECT_TRUE(w.screen.On(c.icon));
        EXPECT_TRUE(w.screen.On("achievements_group_complete_achievement_3"));
        EXPECT_EQ(w.screen.texts["achievements_group_complete_text_chips"], c.chips);
        EXPECT_EQ(w.screen.texts["achievements_group_complete_text_title_2"], "<ACHIEVEMENTS_GROUP_COMPLETE.TITLE_2_3>");
        w.ShowOther(true);
        d.AchievementsGroupCompleteShare();
        // The show box starts ticked, so the button also selects group 3 as the one shown beside
        // the player's name.
        EXPECT_EQ(w.sent, std::vector<std::string>{R"({"event":"achievement.select","id":3,"checked":true})"});
        EXPECT_EQ(w.calls.back(), c.share);
        // The top bar is given the user's current balances, 12345 and 9 from the services, and not
        // the prize.
        EXPECT_TRUE(Has(w.calls, "top_ui.MoneyForceUpdate 12345"));
        EXPECT_TRUE(Has(w.calls, "top_ui.DiamondsForceUpdate 9"));
        // Shared: the queued window waits for the share's own windows.
        EXPECT_EQ(w.Top(), "");
    }
}

TEST(AchievementWindows, GroupSelectionOnlyByThePlayersButton) {
    {
        // Unticked show box: nothing selected; unticked share box: the queue runs at once.
        World w;
        AchievementWindows d(w.windows, w.s);
        d.ShowAchievementsGroupComplete(2, 100, 0);
        d.AchievementsGroupCompleteCheck();
        d.AchievementGroupCompleteWindowShare();
        EXPECT_FALSE(w.screen.On("achievements_group_complete_check"));
        EXPECT_FALSE(w.screen.On("achievements_group_complete_window_check"));
        w.ShowOther(true);
        d.AchievementsGroupCompleteShare();
        EXPECT_TRUE(w.sent.empty());
        EXPECT_EQ(w.Top(), "other");
    }
    // Replaced by another window or the back key: still up or hidden, but never a selection.
    World w;
    AchievementWindows d(w.windows, w.s);
    d.ShowAchievementsGroupComplete(2, 100, 0);
    w.windows.OnBackPressed();
    // The back key leaves the group window up, unlike the single achievement window, which it
    // hides.
    EXPECT_EQ(w.Top(), "achievements_group_complete");
    w.ShowOther();
    EXPECT_EQ(w.Top(), "other");
    EXPECT_TRUE(w.sent.empty());
    // Both boxes come back ticked at the next show.
    d.ShowAchievementsGroupComplete(2, 100, 0);
    EXPECT_TRUE(d.group_checked() && d.group_share_checked());
}

TEST(AchievementWindows, CleanTextLinesSkipsEmptyNames) {
    World w;
    w.screen.texts = {{"a", "x"}, {"b", "y"}};
    CleanTextLines(w.s, {"a", "", "b"});
    // The whole map is compared on purpose: writing to the empty name would add a third entry,
    // which a check of "a" and "b" alone would miss.
    EXPECT_EQ(w.screen.texts, (std::map<std::string, std::string>{{"a", ""}, {"b", ""}}));
}

// ---- leaderboard notice and level-progress popup -----------------------------------------------

TEST(TopNotification, KindsByPlaceAndRating) {
    // Place 3 still takes the first title, 4 the second and 11 the third. The share type follows
    // the same steps, 12, 11 and 10, with 100 added for rating 1, the diamond one: place 2 there
    // gives 112 and place 11 gives 110.
    struct Case {
        double place;
        int top_type;
        int share_type;
        const char* title;
        bool small_lines;
        const char* friends;
    } cases[] = {{3, 0, 12, "<BATTLE_INFO_WINDOW.TOP_NOTIFICATION_TITLE_1>", true, "coins 1000"},
                 {2, 1, 112, "<BATTLE_INFO_WINDOW.TOP_NOTIFICATION_TITLE_1>", true, "diamonds 5"},
                 {4, 2, 11, "<BATTLE_INFO_WINDOW.TOP_NOTIFICATION_TITLE_2>", false, "coins 1000"},
                 {11, 1, 110, "<BATTLE_INFO_WINDOW.TOP_NOTIFICATION_TITLE_3>", false, "diamonds 5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        World w;
        // Templates for the lines that get values, so the test reads what was put in; other keys
        // stay in brackets. The rating's name is itself a localized text placed inside the second
        // line.
        w.s.localize = [](const std::string& key) {
            if (key.find("SHARE_FRIENDS_DIAMONDS") != std::string::npos) return std::string("diamonds {coins}");
            if (key.find("SHARE_FRIENDS_COINS") != std::string::npos) return std::string("coins {coins}");
            if (key.find("LINE_2_") != std::string::npos) return std::string("place {place} in {rating_name}");
            return "<" + key + ">";
        };
        LeaderboardDialogs d(w.windows, w.s);
        d.ShowTopNotificationWindow(c.place, c.top_type);
        ASSERT_EQ(w.Top(), "top_notification_window");
        EXPECT_EQ(w.screen.texts["top_notification_title"], c.title);
        EXPECT_EQ(w.screen.texts["top_notification_text_share_friends"], c.friends);
        EXPECT_EQ(w.screen.texts["top_notification_text_2"],
                  "place " + FormatNumber(c.place) + " in <WINNER_OF_BEST_PLAYER.RATING_NAME_" + std::to_string(c.top_type) + ">");
        // Only the first three places fill the small lines. Reading a missing entry of the map
        // gives an empty string, so a line never written and a line cleared both pass as empty.
        EXPECT_EQ(w.screen.texts["top_notification_text_6_small"].empty(), !c.small_lines);
        w.ShowOther(true);
        d.TopNotificationWindowHide();
        // The box is ticked by default, so hiding shares, and the window queued just before stays
        // back for the share's own windows.
        EXPECT_EQ(w.calls.back(), "ShareTop " + std::to_string(c.share_type) + " " + FormatNumber(c.place) +
                                      " <WINNER_OF_BEST_PLAYER.RATING_NAME_" + std::to_string(c.top_type) + ">");
        EXPECT_EQ(w.Top(), "");
    }
}

TEST(TopNotification, ClearedBoxRunsTheQueueAndTheHookOnce) {
    World w;
    int hooks = 0;
    w.windows.SetHideWindowFunction([&] { ++hooks; });
    LeaderboardDialogs d(w.windows, w.s);
    w.ShowOther();
    d.ShowTopNotificationWindow(5, 0);
    w.windows.HideWindow();
    ASSERT_EQ(w.Top(), "top_notification_window");
    // Counting starts again here, so hiding the window in front does not mix with the hide under
    // test.
    hooks = 0;
    d.TopNotificationCheck();
    EXPECT_FALSE(w.screen.On("top_notification_check"));
    w.ShowOther(true);
    d.TopNotificationWindowHide();
    EXPECT_EQ(w.Top(), "other");
    // One hide runs the hook once, even though the same call also brings up the queued window.
    EXPECT_EQ(hooks, 1);
    EXPECT_TRUE(w.calls.empty());
    // The back key closes it without a share; the next show comes with the box ticked.
    w.windows.HideWindow();
    d.ShowTopNotificationWindow(5, 0);
    EXPECT_TRUE(d.checked());
    w.windows.OnBackPressed();
    EXPECT_EQ(w.Top(), "");
    EXPECT_TRUE(w.calls.empty());
}

TEST(PopupTopWindow, ProgressAndNextLevel) {
    World w;
    LeaderboardDialogs d(w.windows, w.s);
    d.ShowPopupTopWindow();
    ASSERT_EQ(w.Top(), "popup_top_window");
    // The popup does not pause the game, unlike the level-up window.
    EXPECT_FALSE(w.screen.paused);
    // The money wagered so far against the next level's need: 123456 and 5000000 hundredths, both
    // cut to whole coins.
    EXPECT_EQ(w.screen.texts["popup_top_window_text_title"], "1,234/50,000");
    EXPECT_EQ(w.screen.texts["popup_top_window_count_next_level"], "9");
    // This is the current level's bet, id 4. The next level has bet id 5 and would read 50, so the
    // line does not follow its neighbours, which describe level 9.
    EXPECT_EQ(w.screen.texts["popup_top_window_count_max_bet"], "40");
    EXPECT_EQ(w.screen.texts["popup_top_window_count_bonus_next_level_diamond"], "4");
    EXPECT_EQ(w.screen.texts["popup_top_window_count_bonus_next_level_chips"], "12,000");
    EXPECT_EQ(w.screen.texts["popup_top_window_count_mega_bonus_chips"], "2,500");
    // The back key leaves it; its hide puts the camera back on a tablet lobby only.
    w.windows.OnBackPressed();
    EXPECT_EQ(w.Top(), "popup_top_window");
    w.windows.HideWindow();
    EXPECT_EQ(w.calls, std::vector<std::string>{"camera 0,0,0"});
    // The camera moves back only when both conditions hold, a tablet and the lobby. Each pair
    // breaks one of them: a phone in the lobby, then a tablet on a slot.
    for (const auto& [phone, screen] : {std::pair{true, "lobby"}, std::pair{false, "slot"}}) {
        World other;
        other.phone = phone;
        other.screen_name = screen;
        LeaderboardDialogs p(other.windows, other.s);
        p.ShowPopupTopWindow();
        other.windows.HideWindow();
        EXPECT_TRUE(other.calls.empty()) << screen;
    }
}

TEST(PopupTopWindow, AtTheTopLevelTheNextLevelLinesReadADash) {
    World w;
    // No next level stands for a player at the top. The bet line keeps its number because it reads
    // the current level; the lines about the next level have no source and show a dash.
    w.next_level.reset();
    LeaderboardDialogs d(w.windows, w.s);
    d.ShowPopupTopWindow();
    EXPECT_EQ(w.screen.texts["popup_top_window_text_title"], "1,234/-");
    EXPECT_EQ(w.screen.texts["popup_top_window_count_max_bet"], "40");
    for (const char* line : {"count_next_level", "count_bonus_next_level_diamond", "count_bonus_next_level_chips",
                             "count_super_bonus_chips", "count_mega_bonus_chips"})
        EXPECT_EQ(w.screen.texts[std::string("popup_top_window_") + line], "-") << line;
}

// ---- achievement data --------------------------------------------------------------------------

platform::NodePtr Event(const std::string& json) { return platform::ParseJson(json, "test"); }

// Numbers and flags come both plain and as strings here ("77", "150000", "true"), and the reader
// has to take either. Group 1 has six achievements, one of them 0 of 0, group 9 is out of range
// and group 5 is empty.
const char* const kReply = R"({"event": "user.achievements", "userId": "77", "groups": [
  {"id": 1, "prize": "150000", "selected": "true", "achievements": [
     {"id": 1, "current": 3, "total": 3}, {"id": 2, "current": 1, "total": 4}, {"id": 3, "current": 0, "total": 0},
     {"id": 4, "current": 2, "total": 5}, {"id": 5, "current": 5, "total": 5}, {"id": 6, "current": 7, "total": 7}]},
  {"id": 9, "achievements": [{"id": 40, "current": 1, "total": 1}]},
  {"id": 5, "prize": 10, "achievements": []}]})";

TEST(AchievementData, ReadsGroupsAndCountsEveryAchievement) {
    // Created before the parse, so that it catches the line written about the skipped group.
    testing::LogOracle log;
    const AchievementsReply reply = ParseUserAchievements(*Event(kReply), 5);
    EXPECT_EQ(reply.user_id, 77);
    ASSERT_EQ(reply.groups.size(), 2u);   // group 9 lies past the count
    EXPECT_TRUE(log.Contains("user.achievements: group 9 lies outside the 5 groups; left out")) << log.Joined();
    const AchievementGroup& first = reply.groups[0];
    EXPECT_EQ(first.prize, 150000);
    EXPECT_TRUE(first.selected);
    // Beyond the fifth still counts; 0 of 0 is complete.
    EXPECT_EQ(first.total_achievements, 6);
    // Achievements 1, 3, 5 and 6 have current equal to total (3 of 3, 0 of 0, 5 of 5, 7 of 7),
    // while 2 and 4 fall short. Group 9's finished achievement is left out of the overall counts
    // below as well.
    EXPECT_EQ(first.completed_achievements, 4);
    EXPECT_EQ(reply.groups[1].total_achievements, 0);
    EXPECT_EQ(reply.completed, 4);
    EXPECT_EQ(reply.total, 6);
    // An empty group reveals nothing: no NaN.
    EXPECT_EQ(ProgressFraction(reply.groups[1].completed_achievements, reply.groups[1].total_achievements), 0);
    EXPECT_DOUBLE_EQ(ProgressFraction(1, 4), 0.25);
}

// The stand-in's answer reads whole: complete and incomplete groups, the player ahead of a friend.
TEST(AchievementData, TheStandInsAnswerReads) {
    // The answer is written out as text and parsed again, so it passes through the same reader as
    // a reply from the network. A change in the shape of either side shows up here.
    const AchievementsReply own = ParseUserAchievements(*Event(devserver::DevServer::AchievementsReply(77, true).dump()), 5);
    const AchievementsReply friend_of =
        ParseUserAchievements(*Event(devserver::DevServer::AchievementsReply(78, false).dump()), 5);
    ASSERT_EQ(own.groups.size(), 5u);
    EXPECT_EQ(own.groups[0].completed_achievements, 5);
    EXPECT_TRUE(own.groups[0].selected);
    EXPECT_LT(own.groups[1].completed_achievements, 5);
    EXPECT_EQ(friend_of.user_id, 78);
    EXPECT_GT(own.completed, friend_of.completed);
    // Five groups of five achievements.
    EXPECT_EQ(own.total, 25);
}

TEST(AchievementData, OnlyTheAwaitedReplyAndNeverAHalfRead) {
    // Each reply breaks one thing: a missing field at the top, in a group or in an achievement, a
    // word where a number belongs, or an object where the list belongs. The second column is the
    // part of the log line that must name it.
    struct Case {
        const char* reply;
        const char* logged;
    } malformed[] = {
        {R"({"event": "user.achievements", "userId": 77})", "Field 'groups' not found"},
        {R"({"event": "user.achievements", "userId": 77, "groups": [{"achievements": []}]})", "Field 'id' not found"},
        {R"({"event": "user.achievements", "userId": 77, "groups": [{"id": 1}]})", "Field 'achievements' not found"},
        {R"({"event": "user.achievements", "userId": 77, "groups": [{"id": 1, "achievements": [{"total": 1}]}]})",
         "Field 'id' not found"},
        {R"({"event": "user.achievements", "userId": 77, "groups": [{"id": "one", "achievements": []}]})",
         "is not a number"},
        {R"({"event": "user.achievements", "userId": 77, "groups": {"id": 1}})", "is not an array"},
    };
    for (const Case& c : malformed) {
        SCOPED_TRACE(c.reply);
        testing::LogOracle log;
        World w;
        AchievementsData data(w.s);
        // The request has to come first: a reply nobody waits for is turned away before its
        // content matters, and the malformed part would go untested.
        data.LoadAchievements(77);
        EXPECT_EQ(w.sent, std::vector<std::string>{R"({"event":"user.achievements","userId":77})"});
        EXPECT_FALSE(data.OnUserAchievementsLoaded(*Event(c.reply)));
        EXPECT_FALSE(data.achievements_data());
        // A broken reply also ends the wait. Nothing is stored from it, and a later reply is taken
        // only after a new LoadAchievements.
        EXPECT_FALSE(data.waiting_user_achievements_id());
        EXPECT_TRUE(log.Contains(c.logged)) << log.Joined();
        EXPECT_TRUE(log.Contains("user.achievements"));
    }
    World w;
    AchievementsData data(w.s);
    // Nothing awaited, then another user's reply: both ignored; the awaited one taken once.
    EXPECT_FALSE(data.OnUserAchievementsLoaded(*Event(kReply)));
    data.LoadAchievements(78);
    EXPECT_FALSE(data.OnUserAchievementsLoaded(*Event(kReply)));
    // A reply for another user leaves the wait in place, so the right one can still arrive.
    EXPECT_TRUE(data.waiting_user_achievements_id());
    // A new request takes over from the one before: 77 is now awaited in place of 78, and the same
    // reply that was just refused is accepted.
    data.LoadAchievements(77);
    EXPECT_EQ(data.waiting_user_details_id(), 77);
    EXPECT_TRUE(data.OnUserAchievementsLoaded(*Event(kReply)));
    EXPECT_EQ(data.achievements_data()->groups.size(), 2u);
    EXPECT_FALSE(data.OnUserAchievementsLoaded(*Event(kReply)));
}

TEST(AchievementData, OneShownGroupAtATime) {
    World w;
    AchievementsData data(w.s);
    // Group 4 is marked by hand, as if chosen earlier. Checking group 2 must then clear it, so
    // that at most one mark is on.
    w.screen.SetSpriteActive("achievements_window_pages_show_checked_4", true);
    data.AchievementsWindowCheck(2);
    EXPECT_TRUE(w.screen.On("achievements_window_pages_show_checked_2"));
    EXPECT_FALSE(w.screen.On("achievements_window_pages_show_checked_4"));
    data.AchievementsWindowCheck(2);
    for (int g = 1; g <= 5; ++g) EXPECT_FALSE(w.screen.On("achievements_window_pages_show_checked_" + std::to_string(g)));
    // Choosing group 2 sends a single message: nothing is sent to unselect group 4, whose mark is
    // only cleared on screen. Checking the same group again turns it off, and that is sent.
    EXPECT_EQ(w.sent, (std::vector<std::string>{R"({"event":"achievement.select","id":2,"checked":true})",
                                                R"({"event":"achievement.select","id":2,"checked":false})"}));
}

// ---- welcome window ----------------------------------------------------------------------------

TEST(WelcomeWindow, AmountsAndGrantHours) {
    World w;
    // 5400 seconds, a period that is not a whole number of hours, so the text must read 1.5 and
    // not a rounded 1 or 2.
    w.grant_period = 1.5 * 3600;
    w.s.localize = [](const std::string& key) { return key == "WELCOME.BOT_1" ? "every {hours} h" : key; };
    w.ShowOther();
    ShowWelcomeWindow(w.windows, w.s, 2500000, 20);
    EXPECT_EQ(w.Top(), "welcome_window");
    EXPECT_EQ(w.windows.StackSize(), 1u);
    // 2500000 hundredths are 25,000 coins, shortened to "25K". The diamonds below are already
    // whole.
    EXPECT_EQ(w.screen.texts["welcome_window_text_coins"], "25K");
    EXPECT_EQ(w.screen.texts["welcome_window_text_diamonds"], "20");
    EXPECT_EQ(w.screen.texts["welcome_window_text_bot_1"], "every 1.5 h");
    w.windows.OnBackPressed();
    EXPECT_EQ(w.Top(), "");
}

// ---- shipped layouts and strings ---------------------------------------------------------------

TEST(PlayerDialogLayouts, EveryNameIsInItsLayoutAndEveryKeyReads) {
    const WindowLayout* layouts[] = {FindWindowLayout("level_up_window"), FindWindowLayout("ninety_nine_lines"),
                                     &BestPlayerWindowLayout(), &AchievementCompleteLayout(), &GroupCompleteLayout(),
                                     &WelcomeWindowLayout(), &TopNotificationLayout(), &PopupTopLayout()};
    std::vector<std::string> keys;
    // Checks the names in the code against the shipped files, in one direction: every sprite and
    // line a layout lists must be in its file, while the file may hold more. It also gathers the
    // keys the files use for the language check at the end.
    for (const WindowLayout* l : layouts) {
        // The lookup by name may find nothing, and the stem is read on the next line.
        ASSERT_TRUE(l);
        SCOPED_TRACE(l->stem);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file((std::string(VELLORY_SOURCE_DATA) + "/" + WindowLayoutFile(l->stem)).c_str()));
        pugi::xml_document materials;
        ASSERT_TRUE(materials.load_file((std::string(VELLORY_SOURCE_DATA) + "/" + WindowMaterialFile(l->stem)).c_str()));
        std::set<std::string> sprites, lines, material_names;
        for (const pugi::xml_node m : materials.child("Materials").children("Material"))
            material_names.insert(m.attribute("Name").as_string());
        for (const pugi::xml_node s : doc.child("AnimationScreenPart").children("Sprite")) {
            sprites.insert(s.attribute("Name").as_string());
            // A sprite has to find its material in the same window's material file.
            EXPECT_TRUE(material_names.count(s.attribute("Material").as_string())) << s.attribute("Name").as_string();
        }
        for (const pugi::xml_node t : doc.child("AnimationScreenPart").children("TextLine")) {
            lines.insert(t.attribute("Name").as_string());
            // Lines without a text in the file are skipped, as they have no key to look up.
            if (!t.attribute("Text").empty()) keys.push_back(t.attribute("Text").as_string());
        }
        for (const std::string& s : l->all_sprites) EXPECT_TRUE(sprites.count(s)) << s;
        for (const std::string& s : l->all_text_lines) EXPECT_TRUE(lines.count(s)) << s;
    }
    // The keys the dialogs write.
    for (const char* k : {"INFO_WINDOW.SHARE_FRIENDS", "UPDATE", "WINNER_OF_BEST_PLAYER.SHARE_0",
                          "WINNER_OF_BEST_PLAYER.SHARE_1_1", "WINNER_OF_BEST_PLAYER.SHARE_1_2",
                          "WINNER_OF_BEST_PLAYER.SHARE_2_1", "WINNER_OF_BEST_PLAYER.SHARE_2_2",
                          "WINNER_OF_BEST_PLAYER.PHONE_SHARE_2_1", "WINNER_OF_BEST_PLAYER.PHONE_SHARE_2_2",
                          "ACHIEVEMENTS_COMPLETE_WINDOW.SHARE_FRIENDS", "ACHIEVEMENTS_COMPLETE_WINDOW.SHARE_FRIENDS_DIAMONDS",
                          "ACHIEVEMENTS_GROUP_COMPLETE.SHARE_FRIENDS", "ACHIEVEMENTS_GROUP_COMPLETE.SHARE_FRIENDS_DIAMONDS",
                          "WELCOME.BOT_1"})
        keys.push_back(k);
    for (int i = 1; i <= 5; ++i) keys.push_back("NEW_APPLICATION_VERSION_AVAILABLE_LINE" + std::to_string(i));
    for (int i = 0; i <= 2; ++i) keys.push_back("WINNER_OF_BEST_PLAYER.RATING_NAME_" + std::to_string(i));
    for (int i = 1; i <= 3; ++i) {
        keys.push_back("WINNER_OF_BEST_PLAYER.WIN_3_" + std::to_string(i));
        // Runs to 26, the last achievement id the window accepts, with three lines for each. If
        // that limit grows, this bound has to grow with it, or the new keys go unchecked.
        for (int id = 1; id <= 26; ++id)
            keys.push_back("ACHIEVEMENTS_COMPLETE_WINDOW.ACHIEVEMENTS_" + std::to_string(i) + "_" + std::to_string(id));
    }
    // One set for each title of the leaderboard notice (top three, the places after them, and
    // further down), each with a title, a button and seven lines, so 27 keys in all.
    for (int k = 1; k <= 3; ++k) {
        keys.push_back("BATTLE_INFO_WINDOW.TOP_NOTIFICATION_TITLE_" + std::to_string(k));
        keys.push_back("BATTLE_INFO_WINDOW.TOP_NOTIFICATION_BUTTON_" + std::to_string(k));
        for (int i = 1; i <= 7; ++i)
            keys.push_back("BATTLE_INFO_WINDOW.TOP_NOTIFICATION_LINE_" + std::to_string(i) + "_" + std::to_string(k));
    }
    for (const char* k : {"BATTLE_INFO_WINDOW.TOP_NOTIFICATION_LINE_6_1_SMALL", "BATTLE_INFO_WINDOW.TOP_NOTIFICATION_LINE_7_1_SMALL",
                          "BATTLE_INFO_WINDOW.TOP_NOTIFICATION_SHARE_FRIENDS_COINS",
                          "BATTLE_INFO_WINDOW.TOP_NOTIFICATION_SHARE_FRIENDS_DIAMONDS"})
        keys.push_back(k);
    for (int g = 0; g <= 5; ++g)
        for (const char* t : {"TITLE_1_", "TITLE_2_"}) keys.push_back("ACHIEVEMENTS_GROUP_COMPLETE." + std::string(t) + std::to_string(g));
    testing::ExpectKeysInEveryLanguage(keys);
}

// ---- on the shipped lobby -----------------------------------------------------------------------

class PlayerDialogsOnLobby : public testing::CoreWorld {
protected:
    // The windows are registered on the built app and before the lobby starts, because the test
    // reaches them through game.scripts.ui_windows. If the lobby does not come up, the failed
    // assertion here keeps the test body from running.
    void SetUp() override {
        Build(ShippedDataOptions());
        RegisterUiWindows(*app);
        StartOnLobby();
        ASSERT_EQ(CurrentScreenName(), "lobby");
    }
    void TearDown() override { TearDownWorld(); }
    bool Active(const std::string& sprite) { return testing::SpriteShown(*app, sprite); }
    std::string Text(const std::string& line) { return testing::LineText(*app, line); }
};

// Each window's layout loads into the real screen, its key lines read in the player's language
// and its value lines show what the dialog wrote; its control hides it again.
TEST_F(PlayerDialogsOnLobby, EachWindowLoadsShowsAndHides) {
    // Each row is a script call, the sprite that proves the window is up, a few lines with their
    // expected texts, and the call its own control makes to close it. The calls go through the
    // script, so the passing of arguments is covered too, such as a table for the notice.
    struct Case {
        const char* call;
        const char* background;
        std::vector<std::pair<const char*, const char*>> lines;
        const char* close;
    } cases[] = {
        {"ShowWelcomeWindow(2500000, 20)", "welcome_window_bg",
         {{"welcome_window_text_title", "Welcome!"}, {"welcome_window_text_coins", "25K"},
          {"welcome_window_text_diamonds", "20"}},
         "HideWindow()"},
        {"ShowAchievementsGroupComplete(2, 10, 1)", "achievements_group_complete_bg",
         {{"achievements_group_complete_text_chips", "10"},
          {"achievements_group_complete_text_title_2", "You are a Winner"},
          {"achievements_group_complete_text_show_check", "Show beside my name"}},
         "AchievementsGroupCompleteShare()"},
        {"ShowAchievementsCompleteWindow(3, 1, 5, 0)", "achievements_complete_window_bg",
         {{"achievements_complete_window_text_1", "Achievement 3"},
          {"achievements_complete_window_text_2", "You reached 5"},
          {"achievements_complete_window_right_button_text", "View"}},
         "HideWindow()"},
        {"ShowWinnerOfBestPlayerWindow(1, 0, 1, 100, 3)", "winner_of_best_player_window_bg",
         {{"winner_of_best_player_window_text_win_3_2", "in the coins rating"},
          {"winner_of_best_player_window_text_button", "Collect"}},
         "CloseWinnerOfBestPlayerWindow()"},
        {"ShowTopNotificationWindow({place = 2, top_type = 1})", "top_notification_background",
         {{"top_notification_title", "Top three!"}, {"top_notification_text_2", "You are place 2"},
          {"top_notification_text_share_friends", "Share: 5 friends get 3 diamonds"}},
         "TopNotificationWindowHide()"},
        {"ShowPopupTopWindow()", "popup_top_window_bg", {{"popup_top_window_text_next_level", "Next level"}},
         "HideWindow()"},
        {"ShowNinetyNineLinesWindow()", "ninety_nine_lines_window_bg",
         {{"ninety_nine_lines_window_button_text", "OK"}}, "HideWindow()"},
    };
    // All rows run on one lobby, one after the other, so each window must be fully gone before the
    // next is shown.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        engine.RunString(std::string("game.scripts.ui_windows.") + c.call, "=show");
        Step();
        ASSERT_TRUE(Active(c.background)) << log.Joined();
        // The text is a std::string, so this compares the characters and not the pointers of the
        // table.
        for (const auto& [line, text] : c.lines) EXPECT_EQ(Text(line), text) << line;
        engine.RunString(std::string("game.scripts.ui_windows.") + c.close, "=close");
        // Gives the hide, and whatever the close set going such as a share, several steps to
        // settle before the background and the pause are read.
        for (int i = 0; i < 10; ++i) Step();
        EXPECT_FALSE(Active(c.background));
        // Several of these windows pause the game, and a hide that forgot to resume it would leave
        // the lobby frozen.
        EXPECT_FALSE(app->shell().IsGamePaused());
    }
}

}  // namespace
}  // namespace vellory::ui
