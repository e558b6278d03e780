// slot_machine/slot_init.cpp: reading and checking the "slot.init" answer.
#include "slot_machine/slot_init.h"

#include "online/event_reader.h"
#include "platform/error.h"

namespace vellory {

namespace {

// The values of one inner array of an array of arrays.
std::vector<int> InnerIntegers(const platform::Node& element, const std::string& where) {
    const platform::Node* values = &element;
    // A lone child with no attributes beside it is a wrapper around the array, so the values are
    // read one level deeper. The array's members are held as attributes.
    if (values->Attributes().size() == 0 && values->Children().size() == 1) values = values->Children()[0].get();
    std::vector<int> out;
    for (const auto& [name, text] : values->Attributes()) {
        // The range is checked on the wide integer before the cast, so the value is sure to fit an
        // int.
        auto n = online::ParseInteger(text);
        if (!n || *n < 0 || *n > 1000000) Fail("invalid slot init format, %s holds '%s'", where.c_str(), text.c_str());
        out.push_back(static_cast<int>(*n));
    }
    return out;
}

}  // namespace

// Reads the fields in a fixed order. The strips must come before the stop positions, which are
// checked against their lengths.
SlotInitAnswer ReadSlotInit(const platform::Node& event, std::size_t items_count) {
    const online::EventReader in(event, "slot.init");
    SlotInitAnswer a;
    a.bonus_mode = static_cast<int>(in.IntegerOr("bonusMode", 0));
    // The flag wins over the number: with `showBonusIcons` set, the mode is 1 whatever `bonusMode`
    // says.
    if (in.Flag("showBonusIcons")) a.bonus_mode = 1;
    a.double_occured = in.Flag("double");
    a.bet_id = in.Integer("betId");
    a.lines = static_cast<int>(in.Integer("lines"));
    if (a.lines < 1) in.Malformed("lines", "is below 1");
    a.is_first = in.Flag("isFirst");

    // The strips sit inside one wrapping child. A "symbols" child of another shape is passed over
    // and ends in the error below.
    const platform::Node* symbols = nullptr;
    for (const auto& child : event.Children())
        if (child->Name() == "symbols" && child->Children().size() == 1) symbols = child->Children()[0].get();
    if (!symbols) in.Malformed("symbols", "is not an array");
    if (symbols->Children().size() != SLOT_REELS_COUNT)
        Fail("invalid slot init format, unsupported symbols array count");
    for (std::size_t r = 0; r < SLOT_REELS_COUNT; ++r) {
        auto strip = InnerIntegers(*symbols->Children()[r], "reel " + std::to_string(r + 1));
        // The window shows three rows, so a shorter strip could not fill it without repeating a
        // symbol.
        if (strip.size() < 3) Fail("invalid reel size");
        for (int s : strip)
            if (static_cast<std::size_t>(s) >= items_count)
                Fail("invalid slot init format, unknown symbol id %d on reel %zu", s, r + 1);
        a.symbols.push_back(std::move(strip));
    }

    for (const std::string& text : in.Texts("reels")) {
        auto n = online::ParseInteger(text);
        // The number of positions read so far is also the index of the reel this one belongs to.
        // Testing it first keeps `a.symbols[r]` in range; a strip of 30 symbols then accepts 0 to
        // 29.
        const std::size_t r = a.reels.size();
        if (r >= SLOT_REELS_COUNT) Fail("invalid slot init format, more reel positions than reels");
        if (!n || *n < 0 || static_cast<std::size_t>(*n) >= a.symbols[r].size())
            Fail("invalid slot init format, reel position '%s' out of range on reel %zu", text.c_str(), r + 1);
        a.reels.push_back(static_cast<int>(*n));
    }
    // The loop catches only surplus positions, so a list that is too short is caught here.
    if (a.reels.size() != SLOT_REELS_COUNT)
        Fail("invalid slot init format, %zu reel positions for %zu reels", a.reels.size(), SLOT_REELS_COUNT);

    for (const auto& row_in : in.Objects("paytable")) {
        PaytableRow row;
        row.id = static_cast<int>(row_in.Integer("id"));
        for (const auto& pay_in : row_in.Objects("pays")) {
            PaytablePay pay;
            pay.count = static_cast<int>(pay_in.Integer("count"));
            pay.win = pay_in.Text("win");
            pay.max_win = pay_in.OptionalText("maxWin");
            // Row id 0 is the bonus game. Only the counts 3 to 5 are accepted for it, the ones
            // SlotScreen keeps text lines for.
            if (row.id == 0) {
                if (pay.count < 3 || pay.count > 5) Fail("Unsupported count for bonus game");
                if (!pay.max_win) pay_in.Text("maxWin");   // required for the bonus game: raises
            }
            row.pays.push_back(std::move(pay));
        }
        a.paytable.push_back(std::move(row));
    }
    return a;
}

}  // namespace vellory
