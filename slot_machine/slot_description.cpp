/*
 * Walks a slot description from the root through the phone or tablet layout, the items and the
 * lines, and throws at the first gap. Require and RequireChild do the tests, and the same walk
 * counts the symbols and paylines for the returned shape. SlotScreen::LoadLevel later dereferences
 * these child elements without testing them, so an element it comes to depend on belongs here as
 * well.
 */
#include "slot_machine/slot_description.h"

#include <initializer_list>

#include "platform/error.h"

namespace vellory {
namespace {

// Tests presence only: an attribute that is there but empty passes, and whether it names a real
// sprite or text line is found out when the screen loads.
void Require(const platform::Node& node, const char* where, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (!node.Attribute(name)) Fail("Attribute '%s' not found in '%s'", name, where);
}

// The local handle is gone on return, so the reference is good only while the description tree
// keeps the child.
const platform::Node& RequireChild(const platform::Node& node, const char* where, const char* name) {
    platform::NodePtr child = node.Child(name);
    if (!child) Fail("Element '%s' not found in '%s'", name, where);
    return *child;
}

}  // namespace

SlotDescriptionShape CheckSlotDescription(const platform::Node& desc, bool phone_ui) {
    const char* root = "GameScript";
    Require(desc, root,
            {"MinCameraZone", "WinSound", "FreeSpinsEndSound", "FreeSpinsSpinningSound", "SpinningSound",
             "ScatterLineMaterial", "ScatterLineColor", "LinesTextLine", "BetTextLine", "TotalBetTextLine",
             "WinTextLine", "FreeSpinsWinCountTextLine", "FreeSpinsWinPayoutTextLine", "FreeSpinsAutoPlayDelay",
             "FreeSpinsResultsSprites", "FreeSpinsLooseSprites", "FreeSpinsWinSprites", "FreeSpinsLooseTextLines",
             "FreeSpinsWinTextLines", "Line1Pivot", "Line2Pivot", "ReelsAfterSprite", "Reel1Pivot", "Reel2Pivot",
             "Reel3Pivot", "Reel4Pivot", "Reel5Pivot"});
    // The plain clip zone may be missing only when the full one has a non-empty value.
    if (desc.AttributeOr("ReelsClipZoneFull", "").empty()) Require(desc, root, {"ReelsClipZone"});
    // Phones have no balance text of their own on the slot screen, so only tablets must name it.
    if (!phone_ui) Require(desc, root, {"BalanceTextLine"});

    const char* layout_name = phone_ui ? "PhoneUI" : "PadUI";
    const platform::Node& layout = RequireChild(desc, root, layout_name);
    Require(layout, layout_name,
            {"PlayButton.Enabled", "PlayButton.Disabled", "AllLinesButton.Enabled", "AllLinesButton.Disabled",
             "BetMoreButton.Enabled", "BetMoreButton.Disabled", "LinesMoreButton.Enabled", "LinesMoreButton.Disabled",
             "PaymentTableButton.Enabled", "PaymentTableButton.Disabled"});
    // The phone layout needs neither the less buttons nor these button texts, so it is not asked
    // for them.
    if (!phone_ui)
        Require(layout, layout_name,
                {"PlayButton.TextEnabled", "PlayButton.TextDisabled", "AllLinesButton.TextEnabled",
                 "AllLinesButton.TextDisabled", "PaymentTableButton.TextEnabled", "PaymentTableButton.TextDisabled",
                 "BetLessButton.Enabled", "BetLessButton.Disabled", "LinesLessButton.Enabled",
                 "LinesLessButton.Disabled", "MaxBalanceSymbols"});
    RequireChild(layout, layout_name, "SymbolsPayTableLines");
    RequireChild(layout, layout_name, "PaytablePages");

    SlotDescriptionShape shape;
    for (const platform::NodePtr& item : RequireChild(desc, root, "Items").ChildrenNamed("Item")) {
        Require(*item, "Item", {"Id", "Sprite", "BluredSprite"});
        // A symbol without an animation format is a still picture; once a format is given, the
        // frame range and speed must come with it.
        if (!item->AttributeOr("AnimationFormat", "").empty())
            Require(*item, "Item", {"AnimationFirstFrame", "AnimationLastFrame", "AnimationFps"});
        // Counts only Item elements. ReadSlotInit takes this as its limit: with 12 items, symbols
        // 0 to 11 are accepted.
        ++shape.items_count;
    }
    const platform::Node& lines = RequireChild(desc, root, "Lines");
    Require(lines, "Lines", {"AfterSprite"});
    for (const platform::NodePtr& line : lines.ChildrenNamed("Line")) {
        Require(*line, "Line", {"Material", "Color"});
        RequireChild(*line, "Line", "Points");
        ++shape.lines_count;
    }
    return shape;
}

}  // namespace vellory
