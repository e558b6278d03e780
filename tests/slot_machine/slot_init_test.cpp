// The "slot.init" answer is checked whole before anything of it is used, and the reel strips
// built from it wrap seamlessly.
#include "slot_machine/slot_init.h"

#include <gtest/gtest.h>

#include "slot_machine/reel_strip.h"
#include "tests/support/expect_error.h"

namespace vellory {
namespace {

// Builds the JSON text of an answer by splicing the three arguments in raw, so a test can break
// one part and keep the rest valid. By default reel 1 has four symbols and the others three, and 7
// is the highest symbol id. The second paytable entry has no maxWin.
std::string Answer(const std::string& symbols = "[[4,7,0,2],[1,2,3],[1,2,3],[1,2,3],[1,2,3]]",
                   const std::string& reels = "[0,1,2,0,0]",
                   const std::string& bonus_pays = R"([{"count":3,"win":"10","maxWin":"100"},{"count":5,"win":"50","maxWin":"2000"}])") {
    return R"({"event":"slot.init","betId":3,"lines":20,"showBonusIcons":true,"symbols":)" + symbols +
           R"(,"reels":)" + reels + R"(,"paytable":[{"id":0,"pays":)" + bonus_pays +
           R"(},{"id":1,"pays":[{"count":3,"win":"5"}]}]})";
}

TEST(SlotInitTest, AWellFormedAnswerIsReadWhole) {
    // The 10 is the number of known symbol items, so ids must stay below it; the highest id here
    // is 7.
    const SlotInitAnswer a = ReadSlotInit(*platform::ParseJson(Answer(), "test"), 10);
    EXPECT_EQ(a.bonus_mode, 1) << "showBonusIcons forces the anticipation on";
    EXPECT_EQ(a.bet_id, 3);
    EXPECT_EQ(a.lines, 20);
    ASSERT_EQ(a.symbols.size(), 5u);
    EXPECT_EQ(a.symbols[0], (std::vector<int>{4, 7, 0, 2}));
    EXPECT_EQ(a.reels, (std::vector<int>{0, 1, 2, 0, 0}));
    ASSERT_EQ(a.paytable.size(), 2u);
    EXPECT_EQ(a.paytable[0].pays[1].max_win, "2000");
    // maxWin is optional for an ordinary symbol, and its absence must stay distinguishable from a
    // value. The bonus entry, id 0, has to carry it.
    EXPECT_FALSE(a.paytable[1].pays[0].max_win);
}

// Each row holds an answer, the item count to check it against and the expected error. Reels and
// paytable entries are counted from 1 in the messages: id 12 sits at index 2 and is reported on
// reel 3. Position 3 is refused on reel 2, whose three symbols allow 0 to 2, though it would fit
// the four symbols of reel 1.
TEST(SlotInitTest, MalformedAnswersAreRefusedWithTheirError) {
    const struct {
        std::string json;
        std::size_t items;
        // Null marks a row that must be accepted.
        const char* message;
    } cases[] = {
        {Answer("[[1,2,3],[1,2,3],[1,2,3],[1,2,3]]"), 10,
         "invalid slot init format, unsupported symbols array count"},
        {Answer("[[1,2,3],[1,2],[1,2,3],[1,2,3],[1,2,3]]"), 10, "invalid reel size"},
        {Answer("[[1,2,3],[1,2,3],[1,2,12],[1,2,3],[1,2,3]]"), 10,
         "invalid slot init format, unknown symbol id 12 on reel 3"},
        {Answer(), 7, "invalid slot init format, unknown symbol id 7 on reel 1"},
        {Answer(), 10, nullptr},
        {Answer("[[4,7,0,2],[1,2,3],[1,2,3],[1,2,3],[1,2,3]]", "[0,3,0,0,0]"), 10,
         "invalid slot init format, reel position '3' out of range on reel 2"},
        {Answer("[[4,7,0,2],[1,2,3],[1,2,3],[1,2,3],[1,2,3]]", "[-1,0,0,0,0]"), 10,
         "invalid slot init format, reel position '-1' out of range on reel 1"},
        {Answer("[[4,7,0,2],[1,2,3],[1,2,3],[1,2,3],[1,2,3]]", "[0,0,0,0,0,0]"), 10,
         "invalid slot init format, more reel positions than reels"},
        {Answer("[[4,7,0,2],[1,2,3],[1,2,3],[1,2,3],[1,2,3]]", "[0,0,0,0]"), 10,
         "invalid slot init format, 4 reel positions for 5 reels"},
        {Answer("[[4,7,0,2],[1,2,3],[1,2,3],[1,2,3],[1,2,3]]", "[0,0,0,0,0]", R"([{"count":2,"win":"1","maxWin":"1"}])"),
         10, "Unsupported count for bonus game"},
        {Answer("[[4,7,0,2],[1,2,3],[1,2,3],[1,2,3],[1,2,3]]", "[0,0,0,0,0]", R"([{"count":3,"win":"1"}])"), 10,
         "Field 'maxWin' not found in 'slot.init.paytable[1].pays[1]'"},
        {R"({"event":"slot.init","lines":20})", 10, "Field 'betId' not found in 'slot.init'"},
    };
    for (const auto& c : cases) {
        const auto event = platform::ParseJson(c.json, "test");
        // The accepted row is the default answer with 10 items, right after the same answer
        // refused with 7. Together they show that id 7 needs at least 8 items.
        if (!c.message) {
            EXPECT_NO_THROW(ReadSlotInit(*event, c.items));
            continue;
        }
        testing::ExpectErrorMessage([&] { ReadSlotInit(*event, c.items); }, c.message);
    }
}

TEST(ReelStripTest, StripsRepeatTheirFirstThreeSymbolsAndGroupByTwenty) {
    std::vector<SymbolLookPtr> looks;
    // Eighteen looks are the fewest that overflow one group of twenty, since the strip adds three
    // repeats: 18 + 3 = 21.
    for (int s = 0; s < 18; ++s) {
        auto look = std::make_shared<SymbolLook>();
        look->material = "s" + std::to_string(s);
        looks.push_back(look);
    }
    Reel reel;
    BuildReelStrip(reel, {looks[4], looks[7], looks[0], looks[2]}, 2);
    ASSERT_EQ(reel.items.size(), 7u);
    std::vector<std::string> shown;
    for (const auto& item : reel.items) shown.push_back(item.sprite->Material());
    EXPECT_EQ(shown, (std::vector<std::string>{"s4", "s7", "s0", "s2", "s4", "s7", "s0"}));
    ASSERT_EQ(reel.items_groups.size(), 1u);
    EXPECT_EQ(reel.items_groups[0].min_y, -10);
    EXPECT_EQ(reel.items_groups[0].max_y, 40);
    // The length counts the four distinct symbols at a step of 2 and leaves out the three repeats,
    // so moving by 8 shows the same picture again.
    EXPECT_EQ(reel.length, 8);
    // Items are laid out downwards from zero: index 3 at a step of 2 gives -6.
    EXPECT_EQ(reel.items[3].sprite->Position().y, -6);
    EXPECT_EQ(reel.items[3].blured_sprite->Position().z, -SPIN_ENGINE_EPS);
    EXPECT_EQ(reel.items[3].blured_sprite->Alpha(), 0);

    const std::vector<SymbolLookPtr> seventeen(looks.begin(), looks.begin() + 17);
    // The same reel is built again, so the new strip must replace the old items: 17 + 3 = 20
    // exactly fills one group.
    BuildReelStrip(reel, seventeen, 1);
    EXPECT_EQ(reel.items.size(), 20u);
    EXPECT_EQ(reel.items_groups.size(), 1u);
    BuildReelStrip(reel, looks, 1);
    EXPECT_EQ(reel.items.size(), 21u);
    ASSERT_EQ(reel.items_groups.size(), 2u);
    // Index 20 is the first item past the full group, so it hangs on the second group's node.
    EXPECT_EQ(reel.items[20].sprite->Parent(), reel.items_groups[1].node);
    EXPECT_EQ(reel.items_groups[1].min_y, 15);

    // Two symbols cannot supply the three repeats that the wrap needs.
    testing::ExpectErrorMessage([&] { BuildReelStrip(reel, {looks[0], looks[1]}, 1); }, "invalid reel size");
}

}  // namespace
}  // namespace vellory
