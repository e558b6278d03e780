// The slot template as a pack sees it: a table it can extend, hooks looked up at each call and
// run protected, and a set-up that checks its description and stored answer before anything.
#include "slot_machine/slot_template.h"

#include <gtest/gtest.h>

#include <map>

#include "script/engine.h"
#include "tests/support/expect_error.h"
#include "tests/support/log_oracle.h"

namespace vellory {
namespace {

// A tablet description with every required attribute, three symbols and two paylines.
std::string Description(const std::string& drop = "") {
    // Adjacent raw strings join with nothing between them, so a piece that stops inside a tag must
    // end in a space, or two attributes would run together. The three items give symbol indexes 0
    // to 2: bonus, wild, gold.
    std::string root =
        R"(<GameScript Name="level" Source="gold_rush" MinCameraZone="zone" WinSound="win" FreeSpinsEndSound="fs_end" )"
        R"(FreeSpinsSpinningSound="fs1 fs2" SpinningSound="spin1" ScatterLineMaterial="frame" ScatterLineColor="1;1;0" )"
        R"(LinesTextLine="lines" BetTextLine="bet" TotalBetTextLine="total" WinTextLine="win" )"
        R"(FreeSpinsWinCountTextLine="fs_count" FreeSpinsWinPayoutTextLine="fs_pay" FreeSpinsAutoPlayDelay="0.5" )"
        R"(FreeSpinsResultsSprites="r" FreeSpinsLooseSprites="l" FreeSpinsWinSprites="w" FreeSpinsLooseTextLines="lt" )"
        R"(FreeSpinsWinTextLines="wt" Line1Pivot="l1" Line2Pivot="l2" ReelsAfterSprite="back" Reel1Pivot="r1" )"
        R"(Reel2Pivot="r2" Reel3Pivot="r3" Reel4Pivot="r4" Reel5Pivot="r5" ReelsClipZone="clip" BalanceTextLine="balance">)"
        R"(<PadUI PlayButton.Enabled="p" PlayButton.Disabled="pd" AllLinesButton.Enabled="a" AllLinesButton.Disabled="ad" )"
        R"(BetMoreButton.Enabled="b" BetMoreButton.Disabled="bd" LinesMoreButton.Enabled="m" LinesMoreButton.Disabled="md" )"
        R"(PaymentTableButton.Enabled="t" PaymentTableButton.Disabled="td" PlayButton.TextEnabled="pt" )"
        R"(PlayButton.TextDisabled="ptd" AllLinesButton.TextEnabled="at" AllLinesButton.TextDisabled="atd" )"
        R"(PaymentTableButton.TextEnabled="tt" PaymentTableButton.TextDisabled="ttd" BetLessButton.Enabled="bl" )"
        R"(BetLessButton.Disabled="bld" LinesLessButton.Enabled="ll" LinesLessButton.Disabled="lld" MaxBalanceSymbols="9">)"
        R"(<SymbolsPayTableLines/><PaytablePages/></PadUI>)"
        R"(<Items><Item Id="bonus" Sprite="s0" BluredSprite="b0"/><Item Id="wild" Sprite="s1" BluredSprite="b1"/>)"
        R"(<Item Id="gold" Sprite="s2" BluredSprite="b2"/></Items>)"
        R"(<Lines AfterSprite="lines_back"><Line Material="m" Color="1;0;0"><Points/></Line>)"
        R"(<Line Material="m" Color="0;1;0"><Points/></Line></Lines></GameScript>)";
    // An unknown name leaves the text unchanged, so a misspelt drop gives a complete description
    // and not an error here.
    if (!drop.empty()) {
        // The leading space makes the match a whole attribute name: without it "SpinningSound"
        // would hit "FreeSpinsSpinningSound" first, and "AfterSprite" would hit
        // "ReelsAfterSprite". Only the first match goes, so dropping "BluredSprite" strips the
        // first Item alone.
        const std::size_t at = root.find(" " + drop + "=\"");
        // Erases from the space through the closing quote, found as the second quote after the
        // name. For ` WinSound="win"` the closing quote is 14 places after the space, so 14 + 1 =
        // 15 characters go.
        if (at != std::string::npos) root.erase(at, root.find('"', root.find('"', at) + 1) - at + 1);
    }
    return root;
}

// The stored answer that set-up reads. It has to agree with the rest of the fixture: betId 3 is in
// the bet list, lines is the description's payline count, and the symbols are indexes of its three
// items. Strips may differ in length; the first has four symbols, the others three. The paytable
// has a row for symbol 1 only, so by default there is no bonus row.
std::string Answer(const std::string& symbols = "[[1,2,0,1],[1,2,0],[2,1,0],[0,1,2],[1,1,2]]") {
    return R"({"event":"slot.init","betId":3,"lines":2,"symbols":)" + symbols +
           R"(,"reels":[0,1,2,0,1],"paytable":[{"id":1,"pays":[{"count":3,"win":"5"}]}],)"
           R"("bonus":false,"freeSpins":0,"totalPayout":0,"wins":[]})";
}

// The check returns counts for a complete description and throws at a missing piece. The cases
// take one from the root, from the layout element, from an Item and from Lines, then ask for a
// layout that is absent.
TEST(SlotDescriptionTest, AMissingRequiredPieceIsNamedWithItsElement) {
    // The parsed tree is a temporary that may go at the end of this statement; the counts read
    // below are held in the shape itself.
    const SlotDescriptionShape shape = CheckSlotDescription(*platform::ParseXml(Description(), "test"), false);
    EXPECT_EQ(shape.items_count, 3u);
    EXPECT_EQ(shape.lines_count, 2u);
    // The phone flag selects which layout element is required. The last case passes a complete pad
    // description with the flag set, so it is the element that is missing, not an attribute.
    const struct {
        std::string xml;
        bool phone;
        const char* message;
    } cases[] = {
        {Description("WinSound"), false, "Attribute 'WinSound' not found in 'GameScript'"},
        {Description("BalanceTextLine"), false, "Attribute 'BalanceTextLine' not found in 'GameScript'"},
        {Description("MaxBalanceSymbols"), false, "Attribute 'MaxBalanceSymbols' not found in 'PadUI'"},
        {Description("BluredSprite"), false, "Attribute 'BluredSprite' not found in 'Item'"},
        {Description("AfterSprite"), false, "Attribute 'AfterSprite' not found in 'Lines'"},
        {Description(), true, "Element 'PhoneUI' not found in 'GameScript'"},
    };
    for (const auto& c : cases)
        testing::ExpectErrorMessage([&] { CheckSlotDescription(*platform::ParseXml(c.xml, "test"), c.phone); },
                                    c.message);
    // A phone layout needs no balance text.
    std::string phone = Description("BalanceTextLine");
    // Both tags have to be renamed or the XML no longer parses. The searches cannot meet each
    // other's tag, as the slash in "</PadUI>" keeps it from matching "<PadUI". The attributes
    // stay, so the phone layout has the same buttons as the pad one.
    phone.replace(phone.find("<PadUI"), 6, "<PhoneUI");
    phone.replace(phone.find("</PadUI>"), 8, "</PhoneUI>");
    EXPECT_NO_THROW(CheckSlotDescription(*platform::ParseXml(phone, "test"), true));
}

// Stands in for the game around the template. Tests steer it through the fields and read back what
// the template asked for. Fields read inside a callback (answer, bets, server_money, send_ok, now,
// texts) take effect at the next call; battle and live are copied when the environment is built,
// so set them before Create.
class SlotTemplateTest : public ::testing::Test {
protected:
    SlotTemplateTest() {
        // Takes two functions: one that builds the environment for a slot being created, and one
        // that receives the finished script. The second is not reached when set-up fails, which is
        // how a test can tell by looking at level.
        BindSlotTemplate(
            engine,
            [this] {
                SlotTemplateEnvironment env;
                // An empty text stands for no stored answer and gives a null node. Otherwise the
                // text is parsed afresh at each call, so a test changes the entry by editing
                // answer before Create.
                env.stored_slot_init = [this] { return answer.empty() ? nullptr : platform::ParseJson(answer, "test"); };
                env.leave_slot = [this](const std::string& error) { left.push_back(error); };
                env.slot_id = 1;
                env.bets = [this] { return bets; };
                env.server_money = [this] { return server_money; };
                // The request is recorded before send_ok is returned, so sent grows even when the
                // send is reported as failed. Clear it before counting again after such a case.
                env.send_spin = [this](const SpinRequest& r) {
                    sent.push_back(r);
                    return send_ok;
                };
                env.show_no_money = [this] { dialogs.push_back("no money"); };
                // The play function is kept, not run. A test calls it later to act as the player
                // who accepts the offer in the dialog.
                env.show_not_enough_money = [this](std::function<void()> play) {
                    dialogs.push_back("not enough");
                    not_enough_play = std::move(play);
                };
                env.start_reconnect = [this] { dialogs.push_back("reconnect"); };
                env.now = [this] { return now; };
                // windows and window_args grow together, so the same index in both is one dialog.
                // A test that looks up arguments by index must clear the two together.
                env.call_ui_windows = [this](const std::string& op, const script::Values& args) {
                    windows.push_back(op);
                    window_args.push_back(args);
                    return true;
                };
                env.battle = battle;
                // A key without a text comes back as itself, so an expectation holding a bare key
                // shows which key was looked up.
                env.localize = [this](const std::string& key) {
                    auto it = texts.find(key);
                    return it == texts.end() ? key : it->second;
                };
                env.user_level = [this] { return user_level; };
                env.slots_descs = [this] { return slots_descs; };
                env.battles = [this] { return battles; };
                // Makes both arguments visible in the result: 150000 with 6 symbols reads "1500 in
                // 6". The division is on integers and drops the remainder.
                env.format_money = [](long long money, int symbols) {
                    return std::to_string(money / 100) + " in " + std::to_string(symbols);
                };
                env.live = live;
                env.free_spins_gain = [this] { return gain; };
                env.set_free_spins_gain = [this](const platform::NodePtr& event) { gain = event; };
                return env;
            },
            [this](std::shared_ptr<ScreenScript> script) { level = std::move(script); });
    }
    // Runs the pack's creator over the description; the table it returns, as Lua sees it.
    script::Value Create(const std::string& pack_code, const std::string& xml = Description()) {
        // The description reaches Lua as the global xml_desc, which each pack text passes on to
        // the creator. It has to be set before the chunk runs.
        engine.SetGlobal("xml_desc", script::Value(platform::ParseXml(xml, "test")));
        script::Values out = engine.RunString(pack_code, "=pack");
        // A chunk that returns nothing and one that returns nil both come out as an empty value
        // here.
        return out.empty() ? script::Value() : out[0];
    }
    // Dereferences level with no check, so a test asserts level first. The reference is to the
    // latest slot created; a new Create replaces it.
    SlotTemplate& Slot() { return *level->As<SlotTemplate>(); }

    testing::LogOracle log;
    // Declared before level and the script values below, and members are destroyed in reverse
    // order, so those go while the engine still exists. Keep new script-holding fields after it.
    script::Engine engine;
    std::string answer = Answer();
    std::vector<std::string> left;
    std::shared_ptr<ScreenScript> level;
    // Each entry is a bet id and its price a line: bet 3 costs 10, bet 4 costs 20. On the stored
    // answer's 2 lines that makes stakes of 20 and 40.
    std::vector<SlotBet> bets{{3, 10}, {4, 20}};
    long long server_money = 1000;
    bool send_ok = true;
    std::vector<SpinRequest> sent;
    std::vector<std::string> dialogs;
    std::function<void()> not_enough_play;
    double now = 0;
    std::vector<std::string> windows;   // the dialogs asked for, in order
    std::vector<script::Values> window_args;
    bool battle = false;
    std::map<std::string, std::string> texts;   // localized texts; other keys read as themselves
    std::optional<SlotTemplateEnvironment::LevelInfo> user_level;
    script::Value slots_descs;
    std::vector<std::pair<long long, std::vector<long long>>> battles;
    bool live = true;
    platform::NodePtr gain;             // the application data's FREE_SPINS_GAIN
};

TEST_F(SlotTemplateTest, APackExtendsTheTableAndItsHooksAreLookedUpAtEachCallAndRunProtected) {
    // The hook table is also kept in the global pack_hooks, so a later chunk can change the very
    // table the template holds. Without that, the lookup at each call could not be told from a
    // copy made at creation.
    Create(R"(
        local hooks = { IsFreeSpinsAllowed = function() error("broken hook") end }
        pack_hooks = hooks
        level = CreateLevelTemplateSlots(xml_desc, hooks)
        level.Bonus = function() return "added" end
        level.GetLinesCount = function() return 99 end
        return level)");
    ASSERT_TRUE(level);
    // Calls by name, as the parsers make them, go through the pack's table.
    EXPECT_EQ(level->Call("Bonus").AsText(), "added");
    // The pack's 99 and the shape's 2 differ on purpose: calls by name read the table, which the
    // pack may change, while the shape keeps what the description gave.
    EXPECT_EQ(level->Call("GetLinesCount").AsNumber(), 99) << "the replacement is what callers get";
    EXPECT_EQ(Slot().shape().lines_count, 2u) << "the template's own steps still see C++";

    // The expectation goes in before the call that logs. The text carries chunk name and line, so
    // moving the hook in the pack text above changes the "2".
    log.Expect("Slot hook 'IsFreeSpinsAllowed' failed: pack:2: broken hook");
    EXPECT_TRUE(Slot().hooks().Ask("IsFreeSpinsAllowed", true)) << "a failing hook counts as absent";
    engine.RunString("pack_hooks.IsFreeSpinsAllowed = function() return false end", "=pack");
    EXPECT_FALSE(Slot().hooks().Ask("IsFreeSpinsAllowed", true)) << "a hook set later is found";
    // A hook the table does not hold: Call reports false, so the caller can tell that nothing ran.
    EXPECT_FALSE(Slot().hooks().Call("OnSpinStarted"));

    SlotHooks none;
    EXPECT_TRUE(none.Ask("IsFreeSpinsAllowed", true)) << "no hook table behaves as an empty one";
}

// Runs the entry with and without an open double. The counter is set again by each pack text, so
// the second round does not inherit from the first.
TEST_F(SlotTemplateTest, AnEntryWithAnOpenDoubleTellsThePackOnce) {
    for (bool open : {false, true}) {
        answer = Answer();
        // The stretch `"bonus":false` is 13 characters long; it is put back with the double flag
        // after it. This must precede Create, since set-up reads the answer.
        if (open) answer.replace(answer.find(R"("bonus":false)"), 13, R"("bonus":false,"double":true)");
        // Folds call count and argument count into one number: one call without arguments gives 1,
        // one call with a single argument 101, two bare calls 2. Expecting exactly 1 therefore
        // checks both.
        Create(R"(
            told = 0
            return CreateLevelTemplateSlots(xml_desc, { OnSlotInitDoubleActive = function(...)
                told = told + 1 + select('#', ...) * 100 end }))");
        ASSERT_TRUE(level);
        EXPECT_EQ(engine.RunString("return told", "=test").at(0), script::Value(open ? 1.0 : 0.0)) << open;
    }
}

// Covers the three things set-up checks: the description, the form of the stored answer, and its
// bet against the bet list. A failure in each ends the same way, with a log line, one leave_slot
// call and no script handed over.
TEST_F(SlotTemplateTest, ABadDescriptionOrStoredAnswerLeavesTheSlotBeforeBuildingAnything) {
    // In the second case symbol 7 is outside the three items. In the last the answer is well
    // formed and only its bet is unknown, as the list holds 3 and 4.
    const struct {
        std::string xml, answer;
        const char* error;
    } cases[] = {
        {Description("SpinningSound"), Answer(), "Attribute 'SpinningSound' not found in 'GameScript'"},
        {Description(), Answer("[[1,2,7],[1,2,0],[2,1,0],[0,1,2],[1,1,2]]"), "invalid slot init format"},
        {Description(), "", "invalid slot init format, no stored answer"},
        {Description(), R"({"event":"slot.init","betId":7,"lines":2,"symbols":[[1,2,0],[1,2,0],[2,1,0],[0,1,2],[1,1,2]],)"
                        R"("reels":[0,1,2,0,1],"paytable":[],"bonus":false,"freeSpins":0,"totalPayout":0,"wins":[]})",
         "Bet 7 not found in the bet list"},
    };
    for (const auto& c : cases) {
        log.Expect(std::string("Slot set-up failed: ") + c.error);
        // Both records are reset in each round, so one call to leave_slot and an empty level can
        // only come from this case.
        left.clear();
        level.reset();
        answer = c.answer;
        // The failure is not raised into the pack: the creator returns nil, so a pack that goes on
        // to index the result gets an error of its own.
        const script::Value made = Create("return CreateLevelTemplateSlots(xml_desc, {})", c.xml);
        EXPECT_TRUE(made.IsNone()) << c.error;
        EXPECT_FALSE(level) << c.error;
        ASSERT_EQ(left.size(), 1u) << c.error;
        EXPECT_NE(left[0].find(c.error), std::string::npos) << left[0];
    }
}

// Also creates the slot with no hook argument at all, which is accepted.
TEST_F(SlotTemplateTest, ASpinAnswerThatNoSpinAwaitsIsIgnored) {
    Create("return CreateLevelTemplateSlots(xml_desc)");
    ASSERT_TRUE(level);
    // The answer has no wins or payout either, yet the log speaks of the missing spin: whether a
    // spin waits is settled before the content is judged.
    auto event = platform::ParseJson(R"({"event":"slot.spin","reels":[1,1,1,1,1]})", "test");
    log.Expect("slot.spin answer ignored: no spin waits for one");
    EXPECT_FALSE(level->Call("OnSlotSpinResponse", {script::Value(event)}).Truthy());

}

}  // namespace
}  // namespace vellory

namespace vellory {
namespace {

// What a hostile pack may hand the template: wrong types and a hook table whose metatable raises.
TEST_F(SlotTemplateTest, HostilePackArgumentsFailCleanly) {
    // A wrong first argument raises an error to the caller, unlike a bad description, which leaves
    // the slot and returns nil.
    testing::ExpectErrorMessage([&] { Create("return CreateLevelTemplateSlots('GameScript', {})"); },
                                "CreateLevelTemplateSlots: the GameScript element expected");
    // The metatable raises on any lookup of an absent key. An ordinary index would set it off at
    // the first hook asked for; a raw read finds no key and gives the default.
    Create(R"(
        local trap = setmetatable({}, {__index = function() error("trapped") end})
        return CreateLevelTemplateSlots(xml_desc, trap))");
    ASSERT_TRUE(level);
    EXPECT_TRUE(Slot().hooks().Ask("IsFreeSpinsAllowed", true)) << "hooks are read raw: no metamethod runs";
    Create("return CreateLevelTemplateSlots(xml_desc, 'not a table')");
    EXPECT_FALSE(Slot().hooks().Call("OnSpinStarted"));
}

}  // namespace
}  // namespace vellory

namespace vellory {
namespace {

// Gives a parsed node. The overload further down with one optional argument returns text instead,
// so its result must go through ParseJson. There is no betId here, so these answers leave the bet
// as it is.
platform::NodePtr SpinAnswer(const std::string& reels, const std::string& wins) {
    return platform::ParseJson(R"({"event":"slot.spin","bonus":false,"freeSpins":0,"totalPayout":40,"reels":)" + reels +
                                   R"(,"wins":)" + wins + "}",
                               "test");
}

// Follows one spin from stake to result. The stake is taken at once, the request goes out, and the
// answer sets stops and wins, then ends the spin with the balance read from the server's figure.
TEST_F(SlotTemplateTest, ASpinTakesTheStakeSendsItsRequestAndEndsOnTheServersMoney) {
    Create("return CreateLevelTemplateSlots(xml_desc, {})");
    ASSERT_TRUE(level);
    EXPECT_EQ(Slot().balance(), 1000);
    EXPECT_EQ(Slot().active_lines(), 2);
    // Held reels are numbered from 1 in Play and from 0 in the request, so reel 2 is sent as 1.
    ASSERT_TRUE(Slot().Play({2}));
    EXPECT_EQ(Slot().balance(), 980) << "bet 10 on 2 lines";
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bet_id, 3);
    EXPECT_EQ(sent[0].lines, 2);
    EXPECT_EQ(sent[0].hold, (std::vector<int>{1}));
    EXPECT_FALSE(Slot().Play()) << "one spin at a time";

    // Must change before the answer arrives, since the end of the spin reads it. The figure is the
    // 980 left after the stake plus the payout of 40.
    server_money = 1020;
    EXPECT_TRUE(Slot().OnSlotSpinResponse(
        SpinAnswer("[1,2,0,1,0]", R"([{"type":1,"line":1,"payout":40,"symbols":[0,1,2]}])")));
    EXPECT_EQ(Slot().stops(), (std::vector<int>{1, 2, 0, 1, 0}));
    ASSERT_EQ(Slot().wins().win_lines.size(), 1u);
    EXPECT_FALSE(Slot().spin_started());
    EXPECT_EQ(Slot().balance(), 1020);

    // A malformed answer ends the spin without wins; the reels keep their stops.
    ASSERT_TRUE(Slot().Play());
    log.Expect("slot.spin answer malformed: invalid slot spin format, payline 7 of 2");
    // The result tells whether a spin was waiting, not whether the answer was good: a malformed
    // one is still accepted as this spin's answer, so the slot does not stay locked.
    EXPECT_TRUE(Slot().OnSlotSpinResponse(
        SpinAnswer("[0,0,0,0,0]", R"([{"type":1,"line":7,"payout":40,"symbols":[0,1,2]}])")));
    EXPECT_TRUE(Slot().wins().win_lines.empty());
    EXPECT_EQ(Slot().stops(), (std::vector<int>{1, 2, 0, 1, 0}));
    EXPECT_FALSE(Slot().spin_started());
}

// Three ways a spin comes to nothing: refused before any stake, cancelled because the request did
// not go out, and cancelled for want of an answer. In the last two the stake is taken first and
// has to be returned.
TEST_F(SlotTemplateTest, SpinsThatCannotRunAreRefusedWithoutTouchingTheBalance) {
    Create("return CreateLevelTemplateSlots(xml_desc, {})");
    ASSERT_TRUE(level);

    log.Expect("Spin refused: every reel is held");
    // With the five reels held nothing could turn, so Play stops before it sends anything. The
    // check on sent must come before the failed send below, which is recorded too.
    EXPECT_FALSE(Slot().Play({1, 2, 3, 4, 5}));
    EXPECT_TRUE(sent.empty());

    send_ok = false;   // a pre-send hook dropped it
    log.Expect("Spin cancelled: the request was not sent");
    EXPECT_FALSE(Slot().Play());
    EXPECT_EQ(Slot().balance(), 1000) << "the stake comes back";
    EXPECT_FALSE(Slot().spin_started());
    send_ok = true;

    ASSERT_TRUE(Slot().Play());
    // The spin began at time 0, so this is one past the limit. Time alone cancels nothing; the
    // template notices it in Update.
    now = SPIN_ANSWER_TIMEOUT + 1;
    log.Expect("slot.spin answer timed out: the spin is cancelled");
    Slot().Update();
    EXPECT_EQ(dialogs, (std::vector<std::string>{"reconnect"}));
    EXPECT_EQ(Slot().balance(), 1000);
    EXPECT_FALSE(Slot().spin_started());
    log.Expect("slot.spin answer ignored");
    // The cancelled spin has already given its stake back, so taking the late answer would settle
    // the same spin twice.
    EXPECT_FALSE(Slot().OnSlotSpinResponse(SpinAnswer("[0,0,0,0,0]", "[]"))) << "the late answer waits for no spin";
}

TEST_F(SlotTemplateTest, TheDoubledStakeDecidesAndAShortPlayerFallsBack) {
    // Set before Create, because the opening balance is read from it at set-up.
    server_money = 30;
    Create("return CreateLevelTemplateSlots(xml_desc, {})");
    ASSERT_TRUE(level);
    Slot().SetBet(4, 2);   // 20 a line: 40 on 2 lines
    // The stake of 40 is above the balance of 30, so no request goes out and the player is offered
    // a cheaper bet instead.
    EXPECT_FALSE(Slot().Play());
    EXPECT_EQ(dialogs, (std::vector<std::string>{"not enough"}));
    ASSERT_TRUE(not_enough_play);
    // Accepting lowers the bet and spins at once: bet 3 on 2 lines costs 20, which fits 30 and
    // leaves 10.
    not_enough_play();
    EXPECT_EQ(Slot().bet_id(), 3) << "the next bet down that fits";
    EXPECT_EQ(Slot().balance(), 10);
    ASSERT_EQ(sent.size(), 1u);
    server_money = 25;
    Slot().OnSlotSpinResponse(SpinAnswer("[0,0,0,0,0]", "[]"));
    EXPECT_EQ(Slot().balance(), 25) << "the server's money, with no count";

    Slot().ActivateDoubleBet();   // 20 on 2 lines fits 25, doubled it does not
    dialogs.clear();
    // The stake compared is the doubled one: bet 3 on 2 lines is 20, doubled 40, against a balance
    // of 25. Checking the plain 20 would let the spin through.
    EXPECT_FALSE(Slot().Play());
    EXPECT_EQ(dialogs, (std::vector<std::string>{"not enough"}));
    EXPECT_EQ(Slot().balance(), 25);

    // With an empty list there is no price to compare and no lower bet to pick, so the chosen id
    // has to survive as it is.
    bets.clear();   // the bet list went with a reconnect
    Slot().SetBet(4, 2);
    EXPECT_EQ(Slot().bet_id(), 4) << "nothing to fall back on: kept";
}

}  // namespace
}  // namespace vellory

namespace vellory {
namespace {

// Returns text, so a test can still edit it before parsing. extra goes in just before the closing
// brace and must begin with a comma. The betId is 4 while the stored answer has 3, so a spin ended
// with this text moves the slot to bet 4.
std::string SpinAnswer(const std::string& extra = "") {
    return R"({"event":"slot.spin","betId":4,"reels":[0,0,0,0,0],"bonus":false,"freeSpins":0,"totalPayout":0,"wins":[])" +
           extra + "}";
}

TEST_F(SlotTemplateTest, NoticesThatArriveDuringASpinWaitForItsEndInTheirOrder) {
    Create("return CreateLevelTemplateSlots(xml_desc, {})");
    ASSERT_TRUE(level);
    ASSERT_TRUE(Slot().Play());
    // Notices come as script tables whose numbers are doubles, as they would from Lua.
    script::Value achievement = script::Value::NewTable();
    achievement.Set(script::Value("id"), script::Value(3.0));
    script::Value place = script::Value::NewTable();
    place.Set(script::Value("place"), script::Value(4.0));
    place.Set(script::Value("top_type"), script::Value(1.0));
    EXPECT_TRUE(level->Call("OnAchievementComplete", {achievement}).Truthy());
    EXPECT_EQ(level->Call("OnTopNotification", {place}), script::Value(false)) << "type 1: shown and parked";
    EXPECT_TRUE(level->Call("OnUserLevelUp").Truthy());
    EXPECT_TRUE(windows.empty()) << "nothing interrupts the spin";

    // The level-up drops the five of a kind of its own spin.
    Slot().OnSlotSpinResponse(platform::ParseJson(
        SpinAnswer(R"(,"fiveInRowSymbolId":2,"fiveInRowSymbolPayout":500)"), "test"));
    // The queue is ordered by kind, not by arrival: the achievement came first and shows last, and
    // the level-up came last and shows first. The five of a kind in the answer adds no window.
    EXPECT_EQ(windows, (std::vector<std::string>{"ShowLevelUpWindow", "ShowTopNotificationWindow",
                                                 "ShowAchievementsCompleteWindow"}));
    EXPECT_EQ(Slot().bet_id(), 4) << "the answer's bet becomes the bet";

    // Between spins a notice shows at once; after a battle's result it is refused.
    windows.clear();
    level->Call("OnAchievementGroupComplete", {achievement});
    EXPECT_EQ(windows, std::vector<std::string>{"ShowAchievementsGroupComplete"});
    // From here a notice returns nil, which is distinct from the false that the parked place gave
    // above.
    Slot().SetBattleResultKnown();
    EXPECT_TRUE(level->Call("OnAchievementComplete", {achievement}).IsNone());
    EXPECT_TRUE(level->Call("OnTopNotification", {place}).IsNone());
}

// Plays one winning spin after a gain for another slot and one after a gain for this slot, which
// is number 1 in the fixture.
TEST_F(SlotTemplateTest, AGainEventOfAnotherSlotIsKeptButOffersTheDoubleAllTheSame) {
    Create(R"(
        offers = 0
        return CreateLevelTemplateSlots(xml_desc, {OnDoubleAvailable = function() offers = offers + 1 end}))");
    ASSERT_TRUE(level);
    // The counter is never reset between the rounds, so the expectations are running totals: the
    // gain of slot 7 lets the win offer a double, making 1, and the gain of slot 1 adds no offer,
    // leaving 1.
    const struct {
        long long slot;
        double offers;
    } cases[] = {{7, 1}, {1, 1}};
    for (const auto& c : cases) {
        const auto event = platform::ParseJson(
            R"({"event":"slot.fsgain","slotId":)" + std::to_string(c.slot) + R"(,"count":3,"payout":100})", "test");
        if (c.slot != 1) log.Expect("received free spins gain event for other slot!!!!!");
        level->Call("OnFreeSpinsGain", {script::Value(event)});
        EXPECT_EQ(gain, event) << "stored whatever slot it names";
        // Only a gain for this slot sets the free spins total, although the event itself is stored
        // in both cases.
        EXPECT_EQ(Slot().total_free_spins_count().has_value(), c.slot == 1);
        gain = c.slot == 1 ? event : gain;
        ASSERT_TRUE(Slot().Play());
        std::string answer = SpinAnswer();
        // The helper's answer pays nothing, so it is changed to pay 50. The local string hides the
        // fixture's answer of the same name; the stored one is untouched.
        answer.replace(answer.find("\"totalPayout\":0"), 15, "\"totalPayout\":50");
        Slot().OnSlotSpinResponse(platform::ParseJson(answer, "test"));
        EXPECT_EQ(engine.RunString("return offers", "=t").at(0).AsNumber(), c.offers) << "gain of slot " << c.slot;
    }
}

TEST_F(SlotTemplateTest, AnUnknownBetIdInTheAnswerKeepsTheBet) {
    Create("return CreateLevelTemplateSlots(xml_desc, {})");
    ASSERT_TRUE(level);
    ASSERT_TRUE(Slot().Play());
    std::string answer = SpinAnswer();
    // Bet 9 is in neither entry of the list, so the slot stays on bet 3 from its set-up; the
    // helper's usual 4 would have been taken.
    answer.replace(answer.find("\"betId\":4"), 9, "\"betId\":9");
    Slot().OnSlotSpinResponse(platform::ParseJson(answer, "test"));
    EXPECT_EQ(Slot().bet_id(), 3);
}

TEST_F(SlotTemplateTest, SpinOptionsFromAScriptCountOnlyAsBooleans) {
    // The first answer moves the slot to bet 4, so the mega-lines spin costs 99 * 20 = 1980, more
    // than the fixture's usual 1000. Without this the spin would end in a money dialog and send
    // nothing.
    server_money = 100000;   // a mega-lines stake is 99 lines
    // Assigned to a global as well as returned, so the later chunks can call the table's methods.
    Create("level = CreateLevelTemplateSlots(xml_desc, {}) return level");
    ASSERT_TRUE(level);
    // NaN, 1 and 'yes' are all true in a Lua condition, yet none of them switches the option on.
    // Only a real boolean does; anything else leaves the 2 active lines.
    const struct {
        const char* options;
        int lines;
    } cases[] = {
        {"{mega_lines = 0/0}", 2}, {"{mega_lines = 1}", 2}, {"{mega_lines = 'yes'}", 2}, {"{mega_lines = true}", 99},
    };
    for (const auto& c : cases) {
        sent.clear();
        engine.RunString(std::string("level.Play(nil, true, ") + c.options + ")", "=pack");
        ASSERT_EQ(sent.size(), 1u) << c.options;
        EXPECT_EQ(sent[0].lines, c.lines) << c.options;
        // Ends the spin before the next round, as Play refuses while one is running.
        Slot().OnSlotSpinResponse(platform::ParseJson(SpinAnswer(), "test"));
        ASSERT_FALSE(Slot().spin_started());
    }
    // Options stored for the next spin are used up by it.
    sent.clear();
    // Play gets no options of its own here, so the 99 lines can only come from the stored ones.
    // The second Play, again without options, is back on 2.
    engine.RunString("level.SetNextSpinParams({mega_lines = true}) level.Play() ", "=pack");
    Slot().OnSlotSpinResponse(platform::ParseJson(SpinAnswer(), "test"));
    engine.RunString("level.Play()", "=pack");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].lines, 99);
    EXPECT_EQ(sent[1].lines, 2);
}

// The alpha is 0 at each multiple of half a second and 1 midway between. At 0.75 it is 0.25 into
// the second pulse, hence 1 again. The tolerance allows for rounding in the computation.
TEST(SlotTemplateTiming, TheBonusHighlightPulsesEveryHalfSecondFromTheSpinStart) {
    const struct {
        double t, alpha;
    } cases[] = {{0, 0}, {0.125, 0.5}, {0.25, 1}, {0.375, 0.5}, {0.5, 0}, {0.75, 1}, {1.0, 0}};
    for (const auto& c : cases) EXPECT_NEAR(HighlightAlpha(c.t), c.alpha, 1e-9) << "at " << c.t;
}

TEST_F(SlotTemplateTest, ThePaytableGettersGiveTheEntrysRowsAsCopies) {
    // Row 0 belongs to the bonus, the first item. It has two maxima, so the test can tell the
    // first, 2000, from a later one. Row 1 has none, which must read as nil.
    const std::string rows = R"([{"id":0,"pays":[{"count":3,"win":"1","maxWin":"2000"},{"count":4,"win":"2","maxWin":"9"}]},)"
                             R"({"id":1,"pays":[{"count":3,"win":"5"}]}])";
    const std::size_t at = answer.find(R"([{"id":1)");
    // The first "]," after the start closes the whole paytable: the inner pays list ends in "]}"
    // and does not match. Adding 1 takes that bracket but leaves the comma, and rows brings
    // brackets of its own.
    answer.replace(at, answer.find("],", at) + 1 - at, rows);
    // Puts the created table in a Lua global, as this pack text only returns it.
    engine.SetGlobal("level", Create("return CreateLevelTemplateSlots(xml_desc, {})"));
    ASSERT_TRUE(level);
    // Edits a row and adds a third entry in the first copy, then asks again. If the getter handed
    // out its own table, the length would no longer be 1 and the win would read "edited".
    const script::Values out = engine.RunString(
        "local t = level.GetPayTable() t[1][1].win = 'edited' t[3] = {}"
        " local again = level.GetPayTable()"
        " return level.GetBonusMaxWin(), #again, again[1][1].win, again[1][1].count, again[1][1].max_win",
        "=test");
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], script::Value("2000")) << "the first maximum of the bonus row";
    EXPECT_EQ(out[1], script::Value(1.0)) << "the bonus row is not a symbol row";
    EXPECT_EQ(out[2], script::Value("5")) << "the pack's edit stays in its copy";
    EXPECT_EQ(out[3], script::Value(3.0));
    EXPECT_TRUE(out[4].IsNone());

    answer = Answer();   // no bonus row: no maximum win
    engine.SetGlobal("level", Create("return CreateLevelTemplateSlots(xml_desc, {})"));
    EXPECT_TRUE(engine.RunString("return level.GetBonusMaxWin()", "=test").at(0).IsNone());
}

// Whether the methods exist is settled when the slot is created, so live is set before each
// Create. The loop ends off the live servers, and the calls after it rely on that order.
TEST_F(SlotTemplateTest, TheDebugMethodsExistOnlyOffTheLiveServers) {
    const char* methods[] = {"DebugRequestFreeSpins", "DebugResetFreeSpins", "DebugShowFiveInRow",
                             "DebugShowBonusFinish", "DebugShowFreeSpinsWin", "DebugShowFreeSpinsLoose",
                             "DebugShowAllLines", "DebugShowNewLevel", "DebugShowAllAchievements",
                             "DebugShowTopNotifications", "DebugShowPrizes"};
    for (bool on_live : {true, false}) {
        live = on_live;
        Create("return CreateLevelTemplateSlots(xml_desc, {})");
        ASSERT_TRUE(level);
        for (const char* m : methods) EXPECT_EQ(level->Has(m), !on_live) << m << (on_live ? " on Live" : " off Live");
    }
    windows.clear();
    level->Call("DebugShowAllAchievements");
    EXPECT_EQ(windows.size(), 30u) << "25 achievements and 5 groups";
    // Index 5 is the sixth window, so the first group follows directly on the first five
    // achievements.
    EXPECT_EQ(windows[5], "ShowAchievementsGroupComplete");

    // Three entries fix the table at its start, near it and at its very end, so a lost or shifted
    // row shows. In these samples each value modulo 5 is its place in the entry, as 12 % 5 = 2 for
    // the third.
    const std::vector<std::array<int, 5>> lines = DebugLinesSymbols();
    ASSERT_EQ(lines.size(), 99u);
    EXPECT_EQ(lines[0], (std::array<int, 5>{5, 6, 7, 8, 9}));
    EXPECT_EQ(lines[3], (std::array<int, 5>{0, 6, 12, 8, 4}));
    EXPECT_EQ(lines[98], (std::array<int, 5>{5, 6, 7, 3, 14}));
}

// The debug all-lines answer has one line win a payline, entry k of the 99-line table for payline
// k, read back as an answer from the server is; a slot of fewer paylines gets as many.
TEST_F(SlotTemplateTest, DebugShowAllLinesWinsOnEveryPaylineUpToTheTablesNinetyNine) {
    live = false;
    // Must match the two Line elements in Description character for character, with no gap between
    // them. If that text changes, find returns npos and the replace below throws.
    const std::string two = R"(<Line Material="m" Color="1;0;0"><Points/></Line><Line Material="m" Color="0;1;0"><Points/></Line>)";
    const std::vector<std::array<int, 5>> table = DebugLinesSymbols();
    // 2 is fewer paylines than the table has entries, 99 is exactly as many.
    for (const std::size_t paylines : {std::size_t{2}, std::size_t{99}}) {
        SCOPED_TRACE(paylines);
        std::string lines;
        for (std::size_t k = 0; k < paylines; ++k) lines += R"(<Line Material="m" Color="1;0;0"><Points/></Line>)";
        std::string xml = Description();
        xml.replace(xml.find(two), two.size(), lines);
        Create("return CreateLevelTemplateSlots(xml_desc, {})", xml);
        ASSERT_TRUE(level);
        level->Call("DebugShowAllLines");
        const std::vector<WinLine>& wins = Slot().GetWinLines();
        ASSERT_EQ(wins.size(), paylines);
        for (std::size_t k = 0; k < paylines; ++k) {
            // Paylines count from 1 in a win and the table from 0, so entry 0 belongs to payline
            // 1.
            EXPECT_EQ(wins[k].line, static_cast<int>(k) + 1);
            EXPECT_EQ(wins[k].payout, 100);
            EXPECT_EQ(wins[k].symbols, std::vector<int>(table[k].begin(), table[k].end())) << "payline " << k + 1;
        }
    }
}

// The prize samples come round in a cycle, one a call, from the first again after the last.
TEST_F(SlotTemplateTest, DebugShowPrizesCyclesThroughEverySample) {
    live = false;
    Create("return CreateLevelTemplateSlots(xml_desc, {})");
    ASSERT_TRUE(level);
    windows.clear();
    window_args.clear();
    // One full cycle and two calls more, enough to see the last sample shown and the wrap back to
    // the start.
    for (int i = 0; i < SlotTemplate::kDebugPrizeSamples + 2; ++i) level->Call("DebugShowPrizes");
    const std::vector<std::string> first = {"ShowWelcomeWindow", "ShowAchievementsCompleteWindow",
                                            "ShowAchievementsCompleteWindow", "ShowAchievementsGroupComplete",
                                            "ShowAchievementsGroupComplete", "ShowHelloCombinedWindow"};
    ASSERT_EQ(windows.size(), static_cast<std::size_t>(SlotTemplate::kDebugPrizeSamples + 2));
    EXPECT_EQ(std::vector<std::string>(windows.begin(), windows.begin() + 6), first);
    EXPECT_EQ(windows[SlotTemplate::kDebugPrizeSamples - 2], "ShowNewGameWindow");
    EXPECT_EQ(windows[SlotTemplate::kDebugPrizeSamples - 1], "ShowBonusByLevelWindow") << "the last sample shows too";
    EXPECT_EQ(windows[SlotTemplate::kDebugPrizeSamples], "ShowWelcomeWindow") << "then the first again";
    // The position wraps with the cycle: two calls past its end leave it at 2.
    EXPECT_EQ(Slot().debug_window(), 2);
    EXPECT_EQ(window_args[15].size(), 3u) << "the invitation: mode, opponent, no return to the lobby";
    EXPECT_EQ(window_args[15][1]["first_name"], script::Value("First"));
}

// A pack's OnLostScreen put in before the next update is run by the template's, once and without
// arguments; one put in later is the framework's to call, with the screen.
TEST_F(SlotTemplateTest, APacksScreenLossFunctionIsCapturedOnlyBeforeTheNextUpdate) {
    // Replaces the framework's deferral with a list the test runs by hand, so it decides when the
    // next update comes. It has to be in place before Create for the template's deferred step to
    // land in it.
    engine.RunString("deferred = {} function ExecuteOnNextUpdate(f) deferred[#deferred + 1] = f end", "=test");
    Create(R"(
        level = CreateLevelTemplateSlots(xml_desc, {})
        calls = {}
        level.OnLostScreen = function(...) calls[#calls + 1] = select('#', ...) end
        return level)");
    ASSERT_TRUE(level);
    // Plays the next update: the template takes the pack's function and puts its own in the table.
    engine.RunString("for _, f in ipairs(deferred) do f() end", "=test");
    // Gives 0 if a function is in place and has not run, or false if the entry is gone, so one
    // value shows that capturing neither calls the function nor leaves a gap.
    EXPECT_EQ(engine.RunString("return level.OnLostScreen ~= nil and #calls", "=test").at(0), script::Value(0));
    level->Call("OnLostScreen", {script::Value("screen")});
    EXPECT_EQ(engine.RunString("return #calls, calls[1]", "=test"), (script::Values{script::Value(1), script::Value(0)}));

    // Overwrites the template's function in the table, so this one is called directly and gets the
    // screen. The count stays at 1 because the captured function is no longer reached.
    engine.RunString("level.OnLostScreen = function(screen) later = screen end", "=test");
    level->Call("OnLostScreen", {script::Value("screen")});
    EXPECT_EQ(engine.RunString("return later, #calls", "=test"), (script::Values{script::Value("screen"), script::Value(1)}));

    // A captured function that fails is logged; the screen switch goes on.
    engine.RunString("deferred = {}", "=test");
    // By the time it runs, the pack's function finds the template's own under level.OnLostScreen
    // and calls back into it. If the captured function ran again from there, the two would call
    // each other without end; it then fails, to test the logging as well.
    Create(R"(
        level = CreateLevelTemplateSlots(xml_desc, {})
        level.OnLostScreen = function() level.OnLostScreen() error('broken') end
        return level)");
    engine.RunString("for _, f in ipairs(deferred) do f() end", "=test");
    log.Expect("The slot pack's OnLostScreen failed");
    EXPECT_NO_THROW(level->Call("OnLostScreen", {}));
}

// In a battle each notice is a compact one: a level-up brings the level, the first game it opens
// and every battle mode it opens, in that order, with their texts filled in.
TEST_F(SlotTemplateTest, InABattleTheNoticesAreCompactAndALevelUpNamesWhatItOpens) {
    // Copied into the environment at creation, so it is set before Create.
    battle = true;
    texts = {{"BATTLE_INFO_WINDOW.LEVEL_UP_LINE_1", "Level {level}: {coins} and {diamonds}"},
             {"BATTLE_INFO_WINDOW.NEW_GAME_LINE_1", "Play {game}"},
             {"BATTLE_INFO_WINDOW.NEW_BATTLE_LINE_1", "{battle}: {type}"},
             {"BATTLES_WINDOW.BATTLE_2_TITLE", "Sprint"},
             {"BATTLE_INFO_WINDOW.TOP_LINE_1_2", "Place {place} in {rating_name}"},
             {"WINNER_OF_BEST_PLAYER.RATING_NAME_2", "the week"},
             {"BATTLE_INFO_WINDOW.ACHIEVEMENT_GROUP_LINE_1", "{group} done"},
             {"ACHIEVEMENTS_WINDOW.ACHIEVEMENT_TITLE_5", "Miner"}};
    // Level, coins and diamonds. The coins pass through the fixture's formatter, 150000 becoming
    // "1500 in 6"; the diamonds are printed as they are.
    user_level = SlotTemplateEnvironment::LevelInfo{7, 150000, 3};
    auto desc = [](std::initializer_list<std::pair<const char*, script::Value>> fields) {
        script::Value d = script::Value::NewTable();
        for (const auto& [k, v] : fields) d.Set(script::Value(k), v);
        return d;
    };
    using script::Value;
    // All four entries open at level 7, but the first is still to come and the second has no id,
    // so both are passed over. Gold is the first that counts, and Later is not announced because
    // one game is named at most.
    slots_descs = Value::List({desc({{"id", Value(2.0)}, {"level", Value(7.0)}, {"coming_soon", Value(true)}}),
                               desc({{"level", Value(7.0)}, {"game_name", Value("no id")}}),
                               desc({{"id", Value(3.0)}, {"level", Value(7.0)}, {"game_name", Value("Gold")},
                                     {"icon_material", Value("gold_icon")}, {"xmtl_path", Value("gold.xmtl")}}),
                               desc({{"id", Value(4.0)}, {"level", Value(7.0)}, {"game_name", Value("Later")}})});
    // Each pair is a slot id and the levels at which its modes 1, 2 and 3 open. At level 7 slot 3
    // opens modes 2 and 3, and slot 9 opens mode 1.
    battles = {{3, {1, 7, 7}}, {9, {7, 2, 3}}};
    Create("return CreateLevelTemplateSlots(xml_desc, {})");
    ASSERT_TRUE(level);
    windows.clear();
    window_args.clear();
    level->Call("OnUserLevelUp");
    // The icon argument is either a plain name or a table with the material in it, as for a game
    // that brings its own resources.
    auto icon = [](const script::Values& a) { return a[0].IsText() ? a[0].AsText() : a[0]["material"].AsText(); };
    const struct {
        const char* icon;
        const char* title;
        const char* line;
    } expected[] = {
        {"battle_info_window_level_up", "BATTLE_INFO_WINDOW.LEVEL_UP_TITLE", "Level 7: 1500 in 6 and 3"},
        {"gold_icon", "BATTLE_INFO_WINDOW.NEW_GAME_TITLE", "Play Gold"},
        {"battle_info_window_new_battle", "BATTLE_INFO_WINDOW.NEW_BATTLE_TITLE", "Gold: Sprint"},
        {"battle_info_window_new_battle", "BATTLE_INFO_WINDOW.NEW_BATTLE_TITLE", "Gold: BATTLES_WINDOW.BATTLE_3_TITLE"},
        {"battle_info_window_new_battle", "BATTLE_INFO_WINDOW.NEW_BATTLE_TITLE", ": BATTLES_WINDOW.BATTLE_1_TITLE"},
    };
    ASSERT_EQ(window_args.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(windows[i], "ShowBattleInfoWindow");
        EXPECT_EQ(icon(window_args[i]), expected[i].icon);
        EXPECT_EQ(window_args[i][1], Value(expected[i].title));
        // The third argument is a list of text lines, and script tables count from 1, so this is
        // the first line.
        EXPECT_EQ(window_args[i][2][1], Value(expected[i].line));
    }
    EXPECT_EQ(window_args[1][0]["additional_resources"][1], Value("gold.xmtl"));

    // Leaderboard places by kind and icon; achievements and groups.
    const struct {
        double place;
        const char* icon;
        const char* title;
    } places[] = {
        {3, "battle_info_window_top_3", "BATTLE_INFO_WINDOW.TOP_TITLE_1"},
        {4, "battle_info_window_top_10", "BATTLE_INFO_WINDOW.TOP_TITLE_2"},
        {10, "battle_info_window_top_10", "BATTLE_INFO_WINDOW.TOP_TITLE_2"},
        {11, "battle_info_window_top_100", "BATTLE_INFO_WINDOW.TOP_TITLE_3"},
        {100, "battle_info_window_top_100", "BATTLE_INFO_WINDOW.TOP_TITLE_3"},
    };
    // The places lie on both sides of the limits: up to 3, up to 10 and up to 100, with 4 and 11
    // the first of the next kind.
    for (const auto& p : places) {
        window_args.clear();
        level->Call("OnTopNotification", {desc({{"place", Value(p.place)}, {"top_type", Value(2.0)}})});
        ASSERT_EQ(window_args.size(), 1u) << p.place;
        EXPECT_EQ(icon(window_args[0]), p.icon) << p.place;
        EXPECT_EQ(window_args[0][1], Value(p.title)) << p.place;
    }
    level->Call("OnTopNotification", {desc({{"place", Value(4.0)}, {"top_type", Value(2.0)}})});
    EXPECT_EQ(window_args.back()[2][1], Value("Place 4 in the week"));
    window_args.clear();
    level->Call("OnAchievementComplete", {desc({{"id", Value(1.0)}, {"group_id", Value(5.0)}})});
    level->Call("OnAchievementGroupComplete", {desc({{"id", Value(5.0)}})});
    ASSERT_EQ(window_args.size(), 2u);
    EXPECT_EQ(icon(window_args[0]), "battle_info_window_achievement");
    EXPECT_EQ(icon(window_args[1]), "battle_info_window_achievement_group");
    // The group's name comes from the title text for id 5, so the placeholder is filled by a
    // lookup and not from the notice itself.
    EXPECT_EQ(window_args[1][2][1], Value("Miner done"));
}

}  // namespace
}  // namespace vellory
