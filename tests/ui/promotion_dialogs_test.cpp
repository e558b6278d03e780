// The promotion and bonus dialogs on a recording screen with a manual clock: the dispatch by
// promotion type, the countdown, the OK action of each kind, the frames sent and the close handlers.
#include "ui/promotion_dialogs/promotion_window.h"

#include <gtest/gtest.h>

#include "script/value.h"
#include "tests/support/log_oracle.h"
#include "tests/ui/timed_screen.h"

namespace vellory::ui {
namespace {

using script::Value;

// Flattens a sent message into one string the tests can compare whole. A text id is quoted and a
// number is not, so "giftId='17'" and "id=42" also pin the type of the value; an id that is absent
// or of another type is left out.
std::string Frame(const Value& m) {
    std::string out = m["event"].AsText();
    for (const char* key : {"id", "giftId"}) {
        const Value v = m[Value(key)];
        if (v.IsText()) out += std::string(" ") + key + "='" + v.AsText() + "'";
        else if (v.IsNumber()) out += std::string(" ") + key + "=" + std::to_string(static_cast<long long>(v.AsNumber()));
    }
    return out;
}

// The services are lambdas that record into the fixture's members: texts and icons hold the last
// value written per name, while calls and frames keep the order. A test steps the screen's clock
// by hand, presses the manager's buttons and reads those members back.
class PromotionDialogsTest : public ::testing::Test {
protected:
    PromotionDialogsTest() {
        ShopServices shop_services;
        shop_services.localize = [](const std::string& key) { return key; };
        shop_services.set_text = [this](const std::string& line, const std::string& text) { screen.texts[line] = text; };
        // The shop is built before the dialogs, so the pointer is looked up at each call and the
        // answer is null until the dialogs exist.
        shop_services.promotion_window = [this] { return dialogs ? dialogs->promotion_window() : nullptr; };
        shop = std::make_unique<ShopDialogs>(manager, std::move(shop_services));

        PlayerServices p;
        // A key without an entry in strings comes back as itself, which is why many expectations
        // below are bare keys. Only the lines whose placeholders are under test have an entry.
        p.localize = [this](const std::string& key) { return strings.count(key) ? strings[key] : key; };
        p.set_text = [this](const std::string& line, const std::string& text) { screen.texts[line] = text; };
        p.send = [this](const Value& m) { frames.push_back(Frame(m)); };
        // Records "script.op" and drops the arguments, so the tests check which operation was
        // called and not what it was given.
        p.call_script = [this](const std::string& script, const std::string& op, const script::Values&) {
            calls.push_back(script + "." + op);
            return true;
        };
        p.user_level = [this] { return std::optional<PlayerLevel>(PlayerLevel{player_level}); };
        p.screen_name = [this] { return screen_name; };
        p.set_screen = [this](const std::string& name) { calls.push_back("screen " + name); };

        PromotionServices s;
        // Slot 7 is the only one known. Any other id, such as the 99 in SlotPromotionLines, takes
        // the path of a slot missing from the list.
        s.find_slot = [](double id) -> std::optional<PromotionSlot> {
            if (id != 7) return std::nullopt;
            return PromotionSlot{"Seven Seas", "seas_icon", "slots/seas", "data/res/materials/seas.xmtl"};
        };
        s.file_exists = [](const std::string&) { return true; };
        s.launch_slot = [this](const std::string& path, double id) {
            calls.push_back("launch " + path + " " + std::to_string(static_cast<int>(id)));
        };
        s.show_buy_chips = [this] { calls.push_back("buy chips"); };
        s.received_gifts = [this] { return gifts; };
        s.store_free_spins_gift = [this](const Value& id) { calls.push_back("store gift " + id.AsText()); };
        // The close callback is stored and not run, so the case that takes the spins on the lobby
        // sees the call itself and neither handler counted.
        s.take_free_spins = [this](const Value& id, std::function<void()> close) {
            calls.push_back("take free spins " + id.AsText());
            take_close = std::move(close);
        };
        // Amounts are in hundredths and the division drops the remainder: 150000 gives "$1500" and
        // 250000 gives "$2500". The optional second argument has no effect here.
        s.format_money = [](std::int64_t coins, std::optional<int>) { return "$" + std::to_string(coins / 100); };
        s.sale_coins = [] { return "500"; };
        // The happy timer goes to the shop, which in turn asks the dialogs for the promotion
        // window through the service set above, so the two objects call each other.
        s.happy_timer_update = [this](double left) { shop->ShowHappyTimerUpdate(left); };
        // The time is the screen's manual clock, so the end times given to Promo are points on
        // that clock and not lengths.
        s.now = [this] { return screen.clock.Now(); };
        s.info_window = [this] {
            return manager.LoadWindow("info_window", [] { return Desc("info_window", {"info_window_background"}); });
        };
        s.bonus_google_window = [this] {
            return manager.LoadWindow("bonus_google_window", [] {
                WindowDesc d = Desc("bonus_google_window", {"bonus_google_background"});
                d.all_text_lines = {"bonus_google_text_line_4"};
                return d;
            });
        };
        // Keeps only the last request's frames and reference. Each border returned adds its
        // removals to the same counter.
        s.make_border_animation = [this](const std::vector<std::string>& f, const std::string& reference) {
            border_frames = f;
            border_reference = reference;
            return std::make_unique<Border>(borders_removed);
        };
        s.set_icon = [this](const std::string& sprite, const std::string& material) { icons[sprite] = material; };
        dialogs = std::make_unique<PromotionDialogs>(manager, screen, std::move(p), std::move(s));
    }

    struct Border : BorderAnimation {
        explicit Border(int& removed) : removed(removed) {}
        void Remove() override { ++removed; }
        int& removed;
    };

    // Builds a promotion with the fixed id 42, hence "promo.check id=42" in the expectations. The
    // meaning of value1 depends on the type: an amount, a number of spins, a percentage or, for
    // type 5, a slot id. Without value2 the key is absent from the table rather than zero, which
    // for a slot means no level limit.
    PromoActionRecord Promo(double type, double value1, double time_end, std::optional<double> value2 = std::nullopt) {
        PromoActionRecord r;
        r.unique_id = Value(42);
        r.time_end = time_end;
        r.additional = Value::NewTable();
        r.additional.Set(Value("type"), Value(type));
        r.additional.Set(Value("value1"), Value(value1));
        r.additional.Set(Value("duration"), Value(2));
        if (value2) r.additional.Set(Value("value2"), Value(*value2));
        return r;
    }
    // The counter is captured by reference, so it has to outlive any run of the handler.
    std::function<void()> Count(int& n) {
        return [&n] { ++n; };
    }
    // The window is stacked over whatever is open instead of hiding it. With nothing open it
    // simply occupies the screen, which makes a promotion shown next wait in the queue.
    void ShowOther() {
        ShowRequest r;
        r.window = manager.LoadWindow("other", [] { return Desc("other"); });
        r.params.dont_hide_previous_windows = true;
        manager.ShowWindow(std::move(r));
    }
    bool Active(const std::string& s) { return screen.active.count(s) > 0; }
    // Gives an empty string when no window is open, so a table can expect "" for a closed stack.
    std::string TopName() { return manager.Top() ? manager.Top()->name : ""; }

    testing::LogOracle log;
    TimedScreen screen;
    // The manager is built from the screen, and the dialogs below from both, so the declaration
    // order matters: members are built downwards and destroyed upwards.
    WindowManager manager{screen};
    std::unique_ptr<ShopDialogs> shop;
    std::unique_ptr<PromotionDialogs> dialogs;
    std::map<std::string, std::string> strings{{"INFO_WINDOW.HAPPY_HOUR_TITLE_2_4", "up to {coins}"},
                                               {"INFO_WINDOW.HAPPY_HOUR_LEVEL_2", "from level {level}"},
                                               {"BONUS_GOOGLE.TEXT_LINE_4", "get {amount}"}};
    std::vector<std::string> frames, calls, border_frames;
    std::string border_reference, screen_name = "lobby";
    std::map<std::string, std::string> icons;
    // No value stands for no gift list at all, which differs from a list that is present but
    // empty; OkActionsByKind has cases for both.
    std::optional<std::vector<ReceivedGift>> gifts;
    std::function<void()> take_close;
    // The slot cases compare this with value2: a required 20 is above it, and a required 10 is
    // just met.
    std::int64_t player_level = 10;
    int borders_removed = 0;
};

// Each server type opens its kind: value line, button, countdown and close button as the kind has them.
TEST_F(PromotionDialogsTest, EachTypeOpensItsKind) {
    struct Case {
        double type, value1;
        const char* overlay;
        const char* value_text;
        const char* button;
        bool countdown, close;
    };
    // The overlay number does not follow the type: type 1 uses overlay 2, type 2 uses 3 and type 3
    // uses 1. Only the two percentage kinds count down, and only the coins gift has no close
    // button, so it has to be collected.
    const Case cases[] = {
        {1, 150000, "info_window_happy_hour_overlay_2", "$1500", "LOBBY.MEGA_BONUS_COLLECT", false, false},
        {2, 25, "info_window_happy_hour_overlay_3", "25", "LOBBY.TAKE_GIFT_SPIN", false, true},
        {3, 50, "info_window_happy_hour_overlay_1", "50%", "INFO_WINDOW.BUY_CHIPS", true, true},
        {4, 30, "info_window_happy_hour_overlay_4", "30%", "INFO_WINDOW.BUY_CHIPS", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Cleared for each case because the countdown check asks whether this show wrote the line
        // at all, and the frame check expects exactly one message.
        screen.texts.clear();
        frames.clear();
        EXPECT_TRUE(dialogs->ShowHappyHourWindowAction(Promo(c.type, c.value1, 100), {}, {}));
        EXPECT_EQ(TopName(), "info_window");
        EXPECT_TRUE(Active(c.overlay));
        EXPECT_TRUE(Active("info_window_happy_hour_top_overlay_time_2"));
        EXPECT_EQ(Active("info_window_close_button"), c.close);
        EXPECT_EQ(screen.texts["info_window_happy_hour_blocker_text_1_1"], c.value_text);
        EXPECT_EQ(screen.texts["info_window_happy_hour_text_button"], c.button);
        EXPECT_EQ(screen.texts.count("info_window_happy_hour_time_before_closure_value") > 0, c.countdown);
        EXPECT_EQ(frames, std::vector<std::string>{"promo.check id=42"});
        EXPECT_EQ(border_frames.size(), 46u);
        EXPECT_EQ(border_reference, "Border_anim_1");
        manager.HideWindow();
        // Two updates run between cases so that work the show or hide leaves for a later update
        // does not land in the next case.
        screen.Step(0.01);
        screen.Step(0.01);
    }
    // The texts still hold the last case, the sale. Its title key has no entry and stays as it is,
    // followed by the percentage, while "up to {coins}" takes the 500 from sale_coins.
    EXPECT_EQ(screen.texts["info_window_happy_hour_text_in_tag"], "INFO_WINDOW.HAPPY_HOUR_TITLE_SALE 30%");
    EXPECT_EQ(screen.texts["info_window_happy_hour_blocker_text_1_3"], "up to 500");
}

// An unsupported type is still told as seen, at once; a promotion queued behind a window is told
// only when its window shows, and never when it does not.
TEST_F(PromotionDialogsTest, PromoCheckGoesWhenTheWindowShows) {
    log.Expect("WARNING: unsupported happy time action type 9");
    EXPECT_FALSE(dialogs->ShowHappyHourWindowAction(Promo(9, 1, 100), {}, {}));
    EXPECT_EQ(frames, std::vector<std::string>{"promo.check id=42"});
    EXPECT_EQ(manager.StackSize(), 0u);

    frames.clear();
    ShowOther();
    // The result is true even though the window is only queued: it says the type is supported, not
    // that anything is visible yet.
    EXPECT_TRUE(dialogs->ShowHappyHourWindowAction(Promo(3, 50, 100), {}, {}));
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(manager.QueueSize(), 1u);
    // Hiding the blocking window shows the queued one within the same call; no update is needed
    // before the check.
    manager.HideWindow();
    EXPECT_EQ(TopName(), "info_window");
    EXPECT_EQ(frames, std::vector<std::string>{"promo.check id=42"});
}

// The countdown ticks each second on "ui" (also under a pause); at 0 it closes its own window,
// running the close handler; a window stacked above waits, and the promotion goes once it is top.
TEST_F(PromotionDialogsTest, CountdownClosesItsOwnWindowAtZero) {
    int closed = 0;
    // The time left is rounded down. From 2.5 it shows 2; after the short step and one second 1.49
    // is left and shows 1; a second later 0.49 shows 0. The tick after that finds the time over.
    dialogs->ShowHappyHourWindowAction(Promo(4, 30, 2.5), Count(closed), {});
    EXPECT_EQ(screen.texts["info_window_happy_hour_time_before_closure_value"], "00:00:02");
    screen.Step(0.01);   // the close handler is attached
    screen.PauseGame();
    screen.Step(1);
    EXPECT_EQ(screen.texts["info_window_happy_hour_time_before_closure_value"], "00:00:01");
    ShowOther();
    screen.Step(1);
    EXPECT_EQ(screen.texts["info_window_happy_hour_time_before_closure_value"], "00:00:00");
    screen.Step(1);   // the end: the window above stays
    EXPECT_EQ(TopName(), "other");
    EXPECT_EQ(closed, 0);
    manager.HideWindow();
    // Once the promotion is on top again a short update is enough to close it; it does not wait
    // for another full second.
    screen.Step(0.01);
    EXPECT_EQ(manager.StackSize(), 0u);
    EXPECT_EQ(closed, 1);
    // At least one removal is required, without fixing how often the border may be removed.
    EXPECT_GE(borders_removed, 1);
}

// An ended promotion shows 00:00:00 and closes at the first tick, a second later; gift kinds have
// no countdown and stay past their end.
TEST_F(PromotionDialogsTest, EndedPromotionClosesAtTheFirstTick) {
    int closed = 0;
    // The clock passes the end time of 5 before the show, so the time left starts at minus 5 and
    // the line has to stop at zero.
    screen.Step(10);
    dialogs->ShowHappyHourWindowAction(Promo(3, 50, 5), Count(closed), {});
    EXPECT_EQ(screen.texts["info_window_happy_hour_time_before_closure_value"], "00:00:00");
    // Two half seconds show that the close belongs to the one-second tick: the first update leaves
    // the window open, the second completes the second and closes it.
    screen.Step(0.5);
    EXPECT_EQ(TopName(), "info_window");
    screen.Step(0.5);
    EXPECT_EQ(manager.StackSize(), 0u);
    EXPECT_EQ(closed, 1);

    dialogs->ShowHappyHourWindowAction(Promo(2, 5, 5), {}, {});
    screen.Step(3);
    EXPECT_EQ(TopName(), "info_window");
}

// The OK action of each kind, the frames it sends and which handlers run.
TEST_F(PromotionDialogsTest, OkActionsByKind) {
    // The leading -1 marks a gift from the system; the friend's gift in the table carries 5 there.
    // Type 0 is used for coins and type 1 for free spins.
    auto gift = [](double type, Value id) { return ReceivedGift{-1, type, id}; };
    struct Case {
        const char* name;
        double type, value1;
        std::optional<double> level;
        std::optional<std::vector<ReceivedGift>> gifts;
        std::string screen;
        std::vector<std::string> calls, frames;
        int closed, closed_ok;
        const char* top;
    };
    // In the first coins case the friend's gift is passed over for its sender and "s" for its
    // type, which leaves "a" and 17. The later one wins, and its numeric id is sent as the text
    // '17'. Free spins depend on the screen: on a slot the gift is stored before the switch to the
    // lobby, on the lobby it is taken at once, and without a gift the window only closes.
    const std::vector<Case> cases = {
        {"deposit opens the shop", 3, 50, {}, {}, "lobby", {"buy chips"}, {}, 0, 1, ""},
        {"sale opens the shop", 4, 30, {}, {}, "lobby", {"buy chips"}, {}, 0, 1, ""},
        {"coins gift takes the last system gift, id as text", 1, 150000, {},
         std::vector<ReceivedGift>{gift(0, Value("a")), ReceivedGift{5, 0, Value("friend")}, gift(0, Value(17)), gift(1, Value("s"))},
         "lobby", {"top_ui.MoneyForceNextUpdate"}, {"gifts.take giftId='17'"}, 0, 0, "info_window"},
        {"coins gift with an empty id sends nothing", 1, 150000, {}, std::vector<ReceivedGift>{gift(0, Value(""))}, "lobby",
         {}, {}, 0, 0, "info_window"},
        {"coins gift without gifts sends nothing", 1, 150000, {}, {}, "lobby", {}, {}, 0, 0, "info_window"},
        {"free spins on the slot go to the lobby", 2, 5, {}, std::vector<ReceivedGift>{gift(1, Value("g1"))}, "slot",
         {"store gift g1", "screen lobby"}, {}, 0, 1, ""},
        {"free spins on the lobby take the gift", 2, 5, {}, std::vector<ReceivedGift>{gift(1, Value("g1"))}, "lobby",
         {"take free spins g1"}, {}, 0, 0, ""},
        {"free spins without a gift close", 2, 5, {}, std::vector<ReceivedGift>{}, "lobby", {}, {}, 1, 0, ""},
        {"slot below the player's level only closes", 5, 7, 20, {}, "lobby", {}, {}, 1, 0, ""},
        {"slot at the player's level launches", 5, 7, 10, {}, "lobby", {"launch slots/seas 7"}, {}, 0, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gifts = c.gifts;
        screen_name = c.screen;
        calls.clear();
        int closed = 0, closed_ok = 0;
        dialogs->ShowHappyHourWindowAction(Promo(c.type, c.value1, 100, c.level), Count(closed), Count(closed_ok));
        // The close handler is attached in this update, so the cases that expect a close to be
        // counted need it before the button is pressed.
        screen.Step(0.01);
        // Drops the promo.check sent by the show, leaving only what the button sends.
        frames.clear();
        manager.OnOkPressed();
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(closed, c.closed);
        EXPECT_EQ(closed_ok, c.closed_ok);
        EXPECT_EQ(TopName(), c.top);
        // Only the coins gift leaves a window open: its OK replaces the promotion with the
        // collected-coins window. That window appears with the full amount even in the cases where
        // no gifts.take was sent.
        if (manager.Top()) {
            EXPECT_EQ(screen.texts["info_window_get_coins_text_1"], "$1500");
            manager.OnOkPressed();   // the collected-coins OK hands the close handler on
            EXPECT_EQ(closed, 1);
        }
        screen.Step(0.01);
        screen.Step(0.01);
    }
}

// The slot promotion: the slot's name, icon and level lines; a slot missing from the list shows
// an empty name and no icon.
TEST_F(PromotionDialogsTest, SlotPromotionLines) {
    // Here value1 is the slot id and value2 the required level. The player is at 10, below 20, so
    // the button reads CLOSE; the promotion further down has no level and offers PLAY, even though
    // its slot is unknown.
    dialogs->ShowHappyHourWindowAction(Promo(5, 7, 100, 20), {}, {});
    EXPECT_EQ(screen.texts["info_window_happy_hour_blocker_text_2_1"], "Seven Seas");
    EXPECT_EQ(screen.texts["info_window_happy_hour_blocker_text_2_3"], "from level 20");
    EXPECT_EQ(screen.texts["info_window_happy_hour_text_button"], "CLOSE");
    EXPECT_EQ(icons["info_window_happy_hour_icon_zone"], "seas_icon");
    manager.HideWindow();
    screen.Step(0.01);
    screen.Step(0.01);
    // The first promotion's icon would otherwise still be in the map and hide whether the second
    // one set any.
    icons.clear();
    dialogs->ShowHappyHourWindowAction(Promo(5, 99, 100), {}, {});
    EXPECT_EQ(screen.texts["info_window_happy_hour_blocker_text_2_1"], "");
    EXPECT_EQ(screen.texts["info_window_happy_hour_text_button"], "INFO_WINDOW.PLAY");
    EXPECT_TRUE(icons.empty());
}

// The close handler is attached to its own show only: a dialog that replaced the promotion in the
// update of its show does not run it at its own close; a promotion closed after that update does.
TEST_F(PromotionDialogsTest, CloseHandlerStaysWithItsShow) {
    int closed = 0;
    dialogs->ShowHappyHourWindowAction(Promo(3, 50, 100), Count(closed), {});
    // Hidden before any update, so the handler was never attached. The next dialog uses the same
    // "info_window", where a handler kept by window name would wrongly run.
    manager.HideWindow();
    dialogs->ShowBonusCoinsWindow(100, {});
    EXPECT_EQ(TopName(), "info_window");
    screen.Step(0.01);
    manager.HideWindow();   // the collected-coins window, closed without OK
    EXPECT_EQ(closed, 0);

    screen.Step(0.01);
    screen.Step(0.01);
    dialogs->ShowHappyHourWindowAction(Promo(3, 50, 100), Count(closed), {});
    screen.Step(0.01);
    EXPECT_TRUE(manager.OnBackPressed());
    EXPECT_EQ(closed, 1);
}

// The open-doors notice returns to the lobby however it closes.
TEST_F(PromotionDialogsTest, OpenDoorsNoticeReturnsToTheLobby) {
    dialogs->ShowOpenDoorsActionIsOver(12);
    EXPECT_EQ(screen.texts["info_window_action_is_over_text_2"], "INFO_WINDOW.ACTION_IS_OVER_TEXT_2");
    // No update runs between the show and the back key, so the return to the lobby must be in
    // place from the show itself, unlike the promotion's close handler.
    EXPECT_TRUE(manager.OnBackPressed());
    EXPECT_EQ(calls, std::vector<std::string>{"screen lobby"});
}

// A queued recommend-for-bonus window gets its amount when it shows, and ignores the back key.
TEST_F(PromotionDialogsTest, BonusGoogleAmountWrittenWhenShown) {
    ShowOther();
    dialogs->ShowBonusGoogle(250000);
    // Uses count because indexing the map would insert an empty line and blur the difference
    // between unwritten and empty.
    EXPECT_EQ(screen.texts.count("bonus_google_text_line_4"), 0u);
    manager.HideWindow();
    EXPECT_EQ(TopName(), "bonus_google_window");
    EXPECT_EQ(screen.texts["bonus_google_text_line_4"], "get $2500");
    // The key counts as handled although the window stays open, so true here does not mean that
    // something closed.
    EXPECT_TRUE(manager.OnBackPressed());
    EXPECT_EQ(TopName(), "bonus_google_window");
}

}  // namespace
}  // namespace vellory::ui
