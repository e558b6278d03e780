/*
 * Builds the slot's scene from its checked description and keeps it up to date: reels, paylines,
 * win frames, markers and money texts. LoadLevel must run first, because ApplySlotInit fills its
 * reels from the symbols, row spacing and clip zone found there. BuildWinLines and CellSymbol then
 * depend on the strips that ApplySlotInit stores. Payline and win bars are created detached, and
 * showing or hiding them means attaching them to `win_animations_node_` or detaching them. Money
 * values are whole hundredths of a coin.
 */
#include "slot_machine/slot_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/screen/cameras.h"
#include "core/screen/game.h"
#include "core/helpers/money.h"
#include "core/screen/screen.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "core/helpers/utilities.h"
#include "platform/error.h"
#include "platform/log.h"
#include "slot_machine/flip_books.h"
#include "slot_machine/reel_strip.h"
#include "slot_machine/win_geometry.h"

namespace vellory {
namespace {

constexpr double kPi = 3.14159265358979323846;

// An absent or empty attribute gives the fallback. Text that does not start with a number throws,
// while anything after the number is ignored, so "12px" reads as 12.
double Number(const platform::Node& node, const char* name, double fallback) {
    const platform::NodeText* text = node.Attribute(name);
    if (!text || text->empty()) return fallback;
    char* end = nullptr;
    const double value = std::strtod(text->c_str(), &end);
    if (end == text->c_str()) Fail("Attribute '%s' is not a number: '%s'", name, text->c_str());
    return value;
}

// Only the exact text "true" counts; "1" or "True" reads as false.
bool Flag(const platform::Node& node, const char* name) { return node.AttributeOr(name, "") == "true"; }

// A variable that holds something other than a number is treated as not set.
std::optional<double> VarNumber(const AnimationScreen& screen, const std::string& name) {
    const script::Value value = screen.vars.Get(name);
    if (value.IsNumber()) return value.AsNumber();
    return std::nullopt;
}

// Cents are asked for only when there are some: 12345 asks for them, 12300 does not.
std::string Money(long long value, int limit, bool dont_round) {
    return FormatMoneyString(MoneyAmount(static_cast<std::int64_t>(value)), limit, value % 100 != 0, dont_round);
}

}  // namespace

// The bar is as long as the segment and `width` thick. From (0, 0) to (30, 40) it is 50 long,
// centred on (15, 20) and turned by about 53 degrees. It is returned detached, so it shows only
// once the caller attaches it.
std::shared_ptr<platform::Sprite> CreateLineSprite(const std::string& material, const platform::Color& color,
                                                   double width, platform::Vec2 from, platform::Vec2 to, double z) {
    auto bar = platform::Sprite::Create();
    bar->SetMaterial(material);
    bar->SetColor(color);
    const double dx = to.x - from.x, dy = to.y - from.y;
    bar->SetSize({std::hypot(dx, dy), width});
    // The bar's middle, turned along the segment: the same as a pivot at its left end on `from`.
    bar->SetPosition({(from.x + to.x) / 2, (from.y + to.y) / 2, z});
    bar->SetAngle(std::atan2(dy, dx) * 180 / kPi);
    return bar;
}

// A colour of two components gets blue 0, and alpha is 1 whatever the text holds.
platform::Color GetColor(const std::string& text) {
    const script::Vec v = StringToVec(text);
    return {v.v[0], v.v[1], v.size > 2 ? v.v[2] : 0, 1};
}

// For sprites the screen can't do without: a missing one throws, so the reference is valid.
// Lookups that may fail use FindSprite instead.
Sprite& SlotScreen::GetSprite(const std::string& name) const {
    Sprite* sprite = services_.control->GetSprite(SpriteArg(name));
    if (!sprite) Fail("GetSprite (%s) - sprite not found", name.c_str());
    return *sprite;
}

// Checks the name once at load time, because SetText later skips an unknown line without a word.
std::string SlotScreen::TextLineName(const platform::Node& node, const char* attribute) const {
    const std::string name = node.AttributeOr(attribute, "");
    if (!services_.control->FindTextLine(TextLineArg(name))) Fail("Text line '%s' not found", name.c_str());
    return name;
}

// A line that does not exist or has no node at the moment is skipped, so callers need not test for
// optional texts.
void SlotScreen::SetText(const std::string& line, const std::string& text) const {
    if (TextLine* record = services_.control->FindTextLine(TextLineArg(line)); record && record->node)
        record->node->SetText(text);
}

// The sprite is activated just to read its place and is inactive when this returns. Without a node
// the result is the origin.
platform::Vec3 SlotScreen::SpritePosition(const std::string& name) const {
    Sprite& sprite = GetSprite(name);
    // Activation changes the control, while this method is const to its callers; the cast bridges
    // the two.
    ScreenControl& control = const_cast<ScreenControl&>(*services_.control);
    control.ActivateSprite(&sprite, true);
    const platform::Vec3 position = sprite.node ? sprite.node->WorldPosition() : platform::Vec3{};
    control.DeactivateSprite(&sprite);
    return position;
}

// Makes an independent, detached sprite with the same picture. The source is activated for the
// reading and inactive afterwards.
std::shared_ptr<platform::Sprite> SlotScreen::CopySprite(const std::string& name) const {
    Sprite& sprite = GetSprite(name);
    ScreenControl& control = const_cast<ScreenControl&>(*services_.control);
    control.ActivateSprite(&sprite, true);
    auto copy = platform::Sprite::Create(name);
    if (sprite.node) {
        copy->SetMaterial(sprite.node->Material());
        // A layout's size may be carried by its scale: the copy takes the drawn size.
        const platform::Vec2 scale = sprite.node->WorldScale();
        copy->SetSize({sprite.node->Size().x * scale.x, sprite.node->Size().y * scale.y});
        copy->SetTextureSize(sprite.node->TextureSize());
        copy->SetTextureOffset(sprite.node->TextureOffset());
    }
    control.DeactivateSprite(&sprite);
    return copy;
}

double SlotScreen::SpriteZ(const std::string& name) const { return GetSprite(name).z; }

platform::Vec2 SlotScreen::SpriteSize(const std::string& name) const {
    Sprite& sprite = GetSprite(name);
    ScreenControl& control = const_cast<ScreenControl&>(*services_.control);
    // Unlike SpritePosition, this puts the sprite back as it was, so it can be asked about a
    // sprite that is on show.
    const bool was = sprite.is_active;
    if (!was) control.ActivateSprite(&sprite, true);
    platform::Vec2 size{};
    if (sprite.node) {
        const platform::Vec2 scale = sprite.node->WorldScale();
        size = {sprite.node->Size().x * scale.x, sprite.node->Size().y * scale.y};
    }
    if (!was) control.DeactivateSprite(&sprite);
    return size;
}

// The rectangle comes from the layout's own numbers when all four are there, otherwise from the
// drawn sprite. `top` is the upper edge in world units, so a centre lies at top - height / 2.
ClipZone SlotScreen::LayoutRect(const std::string& name) const {
    Sprite& sprite = GetSprite(name);
    auto layout = [&](const char* child) { return GetNodeChildAttribute(sprite.layout, child); };
    if (layout("Left") && layout("Top") && layout("Width") && layout("Height")) {
        ClipZone rect;
        rect.left = std::strtod(layout("Left")->c_str(), nullptr);
        // Layouts measure Top downwards while world y grows upwards. Top 50 with Height 80 gives
        // top -50 and a centre at -90.
        rect.top = -std::strtod(layout("Top")->c_str(), nullptr);
        rect.width = std::strtod(layout("Width")->c_str(), nullptr);
        rect.height = std::strtod(layout("Height")->c_str(), nullptr);
        return rect;
    }
    // A sprite placed without a layout: its rectangle is where it shows.
    const platform::Vec3 centre = SpritePosition(name);
    const platform::Vec2 size = sprite.node ? sprite.node->Size() : platform::Vec2{};
    return {centre.x - size.x / 2, centre.y + size.y / 2, size.x, size.y};
}

SymbolLookPtr SlotScreen::LookOf(const std::string& sharp, const std::string& blured) const {
    auto look = std::make_shared<SymbolLook>();
    ScreenControl& control = const_cast<ScreenControl&>(*services_.control);
    // Fills one set of look fields from one sprite. If the sprite has no node, the fields keep
    // their defaults except for what the layout supplies.
    auto read = [&](const std::string& name, std::string& material, platform::Vec2& tex_size,
                    platform::Vec2& tex_offset, platform::Vec2& scale) {
        Sprite& sprite = GetSprite(name);
        control.ActivateSprite(&sprite, true);
        if (sprite.node) {
            material = sprite.node->Material();
            scale = sprite.node->WorldScale();
            tex_size = sprite.node->TextureSize();
            tex_offset = sprite.node->TextureOffset();
            // A symbol picture is as large as its sprite: the strip's sprites take its size as scale.
            const platform::Vec2 size = sprite.node->Size();
            scale = {scale.x * size.x, scale.y * size.y};
        }
        // Comes after the node's values so that a texture size or offset written in the layout
        // replaces them.
        if (auto text = GetNodeChildAttribute(sprite.layout, "TexSize"); text && !text->empty()) {
            const script::Vec v = StringToVec(*text);
            tex_size = {v.v[0], v.v[1]};
        }
        if (auto text = GetNodeChildAttribute(sprite.layout, "TexOffset"); text && !text->empty()) {
            const script::Vec v = StringToVec(*text);
            tex_offset = {v.v[0], v.v[1]};
        }
        control.DeactivateSprite(&sprite);
    };
    read(sharp, look->material, look->tex_size, look->tex_offset, look->scale);
    read(blured, look->blured_material, look->blured_tex_size, look->blured_tex_offset, look->blured_scale);
    return look;
}

// Builds everything the description names, in order of need: the reels need the pivots, and the
// paylines need the reels and the row spacing. The description must have passed
// CheckSlotDescription for the same `phone_ui`, since its children are dereferenced here untested.
void SlotScreen::LoadLevel(const platform::Node& desc, bool phone_ui, SpinEngine& engine) {
    AnimationScreen& screen = *services_.control->screen();
    screen_ = services_.control->game().current_screen;
    phone_ui_ = phone_ui;
    const platform::Node& layout = *desc.Child(phone_ui ? "PhoneUI" : "PadUI");

    const Camera* camera = screen.cameras.Find("slots_camera");
    if (!camera || !camera->node) Fail("Camera 'slots_camera' not found");
    camera_ = camera->node;
    const ClipZone zone = LayoutRect(desc.AttributeOr("MinCameraZone", ""));
    // Keeps the zone as size, centre and aspect ratio. 1600 by 1200 gives a ratio of about 1.33,
    // and a zone without height gets 1 instead of a division by zero.
    min_camera_zone_ = {zone.width, zone.height, zone.left + zone.width / 2, zone.top - zone.height / 2,
                        zone.height > 0 ? zone.width / zone.height : 1};

    // A number set by the screen wins over the built-in limit for phones or tablets. The payout
    // limit works the same way.
    total_bet_max_symbols_ = static_cast<int>(VarNumber(screen, "total_bet_max_symbols_count")
                                                  .value_or(phone_ui ? PHONE_TOTAL_BET_MAX_SYMBOLS_COUNT
                                                                     : PAD_TOTAL_BET_MAX_SYMBOLS_COUNT));
    payout_max_symbols_ = static_cast<int>(
        VarNumber(screen, "payout_max_symbols_count").value_or(phone_ui ? PHONE_PAYOUT_MAX_SYMBOLS_COUNT
                                                                        : PAD_PAYOUT_MAX_SYMBOLS_COUNT));
    line_width_ = VarNumber(screen, "line_width").value_or(0);
    square_size_ = VarNumber(screen, "slot_line_square_size").value_or(0);
    // These two have no default, unlike the symbol limits: with a width or square size of 0 the
    // bars and frames would have no extent, so the load stops.
    if (!VarNumber(screen, "line_width")) Fail("Var 'line_width' not found");
    if (!VarNumber(screen, "slot_line_square_size")) Fail("Var 'slot_line_square_size' not found");

    scatter_material_ = desc.AttributeOr("ScatterLineMaterial", "");
    scatter_color_ = GetColor(desc.AttributeOr("ScatterLineColor", ""));

    // The returned sprites are not kept. The calls are made for their throw, so a button that
    // names no sprite stops the load instead of failing when it is used.
    for (const char* button : {"PlayButton.Enabled", "PlayButton.Disabled", "AllLinesButton.Enabled",
                               "AllLinesButton.Disabled", "BetMoreButton.Enabled", "BetMoreButton.Disabled",
                               "LinesMoreButton.Enabled", "LinesMoreButton.Disabled", "PaymentTableButton.Enabled",
                               "PaymentTableButton.Disabled"})
        GetSprite(layout.AttributeOr(button, ""));
    play_button_ = layout.AttributeOr("PlayButton.Enabled", "");
    lines_text_ = TextLineName(desc, "LinesTextLine");
    bet_text_ = TextLineName(desc, "BetTextLine");
    total_bet_text_ = TextLineName(desc, "TotalBetTextLine");
    win_text_ = TextLineName(desc, "WinTextLine");
    if (!phone_ui) {
        balance_text_ = TextLineName(desc, "BalanceTextLine");
        for (const char* button : {"BetLessButton.Enabled", "BetLessButton.Disabled", "LinesLessButton.Enabled",
                                   "LinesLessButton.Disabled"})
            GetSprite(layout.AttributeOr(button, ""));
        max_balance_symbols_ = static_cast<int>(Number(layout, "MaxBalanceSymbols", 0));
    }
    LoadPaytableLayout(layout);

    // Symbols.
    items_.clear();
    // The flip-books may outlive this record in a pass's timer step: they keep their own control.
    auto control = std::make_shared<ScreenControl>(*services_.control);
    const ScreenControlFn flip_book_control = [control] { return control.get(); };
    int index = 0;
    for (const platform::NodePtr& child : desc.Child("Items")->Children()) {
        // The number advances for children that are not items too, so `item.index` is the place
        // among all children, while the place in `items_` counts items only.
        const int position = index++;
        if (child->Name() != "Item") continue;
        SymbolDesc item;
        item.id = child->AttributeOr("Id", "");
        item.index = position;
        item.look = LookOf(child->AttributeOr("Sprite", ""), child->AttributeOr("BluredSprite", ""));
        item.sound = child->AttributeOr("Sound", "");
        item.wide = Flag(*child, "Wide");
        item.wild = Flag(*child, "Wild");
        item.double_wild = Flag(*child, "DoubleWild");
        item.bonus_spin = Flag(*child, "BonusSpin");
        if (std::string stop = child->AttributeOr("StopSound", ""); !stop.empty()) item.stop_sound = stop;
        // There is one highlighted picture, so it serves as both the sharp and the blurred look.
        if (std::string lit = child->AttributeOr("HighlightedSprite", ""); !lit.empty()) item.highlighted = LookOf(lit, lit);
        item.animation = MakeSymbolFlipBook(*child, flip_book_control);
        items_.push_back(std::move(item));
    }

    // Reels.
    const platform::Vec3 row1 = SpritePosition(desc.AttributeOr("Line1Pivot", ""));
    const platform::Vec3 row2 = SpritePosition(desc.AttributeOr("Line2Pivot", ""));
    // World y grows upwards and row 1 is the upper one, so the spacing is positive: rows at 200
    // and 80 are 120 apart.
    line_interval_ = row1.y - row2.y;
    const double reels_z = GetSprite(desc.AttributeOr("ReelsAfterSprite", "")).z - SLOT_EPS;
    reels_.clear();
    for (int r = 1; r <= static_cast<int>(SLOT_REELS_COUNT); ++r) {
        const std::string pivot = "Reel" + std::to_string(r) + "Pivot";
        const platform::Vec3 at = SpritePosition(desc.AttributeOr(pivot, ""));
        auto reel = std::make_shared<Reel>();
        // Only x comes from the reel's own pivot. The height is that of row 1 for all reels, which
        // keeps them level even if their pivots are not.
        reel->start_position = {at.x, row2.y + line_interval_, reels_z};
        reel->node->AttachTo(screen.node);
        reel->node->SetPosition(reel->start_position);
        reels_.push_back(std::move(reel));
    }
    engine.Setup(reels_, line_interval_, desc, SLOT_ROWS_COUNT);

    // Clip zone: the full one when it names a sprite, else the required one.
    const std::string full = desc.AttributeOr("ReelsClipZoneFull", "");
    // The full zone counts only if its sprite exists on the screen; a name that finds nothing
    // falls back to the required zone.
    const bool has_full = !full.empty() && services_.control->FindSprite(SpriteArg(full));
    clip_zone_ = LayoutRect(has_full ? full : desc.AttributeOr("ReelsClipZone", ""));

    // Must follow the reels, because points given by reel and row are placed from the reels' start
    // positions.
    LoadLines(desc);
    animations_z_ = lines_z_ - SLOT_EPS;
    // Depth falls with each bar, so a line's last bar is its lowest. Taking the minimum over all
    // lines puts the animations one step past every payline.
    for (const Payline& line : lines_)
        if (!line.line_sprites.empty()) animations_z_ = std::min(animations_z_, line.line_sprites.back()->Position().z - SLOT_EPS);
    win_animations_node_ = platform::SceneNode::Create("win_animations");
    win_animations_node_->AttachTo(screen.node);
}

// Takes the scene parts off the screen. Payline and win bars hang under the animations node and go
// with it; the scissor is null until ApplySlotInit has run.
void SlotScreen::Teardown() {
    for (const ReelPtr& reel : reels_) reel->node->Detach();
    if (win_animations_node_) win_animations_node_->Detach();
    if (reels_scissor_) reels_scissor_->Detach();
}

// Collects the text lines and pages of the pay table. The order of the Symbol elements matters:
// the first one belongs to paytable row id 1.
void SlotScreen::LoadPaytableLayout(const platform::Node& layout) {
    symbols_paytable_lines_.clear();
    for (const platform::NodePtr& symbol : layout.Child("SymbolsPayTableLines")->ChildrenNamed("Symbol")) {
        std::map<int, std::string> by_count;
        for (const platform::NodePtr& line : symbol->ChildrenNamed("Line"))
            by_count[static_cast<int>(Number(*line, "Count", 0))] = TextLineName(*line, "Name");
        symbols_paytable_lines_.push_back(std::move(by_count));
    }
    bonus_paytable_lines_.clear();
    if (platform::NodePtr bonus = layout.Child("BonusPayTableLines")) {
        for (int count : {3, 4, 5}) {
            const std::string n = std::to_string(count);
            // These names are not checked, so a missing one stays empty and SetText skips it when
            // the pays are written.
            bonus_paytable_lines_[count] = {bonus->AttributeOr("From" + n, ""), bonus->AttributeOr("To" + n, "")};
        }
    }
    paytable_pages_.clear();
    for (const platform::NodePtr& page : layout.Child("PaytablePages")->Children()) {
        if (page->Name() != "Page") Fail("Unknown node %s in paytable pages", page->Name().c_str());
        PaytablePage shown;
        for (const platform::NodePtr& part : page->Children()) {
            if (part->Name() == "Sprite")
                shown.sprites.push_back(GetSprite(part->AttributeOr("Name", "")).name);
            else if (part->Name() == "TextLine")
                shown.text_lines.push_back(part->AttributeOr("Name", ""));
            else
                Fail("Unknown node %s in paytable page", part->Name().c_str());
        }
        paytable_pages_.push_back(std::move(shown));
    }
}

// Turns each payline's points into straight bars between neighbours, so five points make four
// bars. The bars are left detached until ShowPayline.
void SlotScreen::LoadLines(const platform::Node& desc) {
    AnimationScreen& screen = *services_.control->screen();
    const platform::Node& lines = *desc.Child("Lines");
    lines_z_ = GetSprite(lines.AttributeOr("AfterSprite", "")).z;
    double z = lines_z_;
    lines_.clear();
    // A marker that isn't named gives null, but one that is named and can't be found still throws.
    auto optional_sprite = [&](const platform::Node& node, const char* attribute) -> Sprite* {
        const std::string name = node.AttributeOr(attribute, "");
        return name.empty() ? nullptr : &GetSprite(name);
    };
    for (const platform::NodePtr& element : lines.ChildrenNamed("Line")) {
        Payline line;
        line.left_enabled = optional_sprite(*element, "EnabledLeft");
        line.right_enabled = optional_sprite(*element, "EnabledRight");
        line.left_disabled = optional_sprite(*element, "DisabledLeft");
        line.right_disabled = optional_sprite(*element, "DisabledRight");
        line.material = element->AttributeOr("Material", "");
        line.color = GetColor(element->AttributeOr("Color", ""));
        for (const platform::NodePtr& point : element->Child("Points")->ChildrenNamed("Point")) {
            platform::Vec2 p;
            const std::string sprite = point->AttributeOr("Sprite", "");
            const int reel = static_cast<int>(Number(*point, "Reel", 0));
            // Reel 0 means "not given", which is allowed only when a sprite supplies the position.
            if (reel < 0 || reel > static_cast<int>(SLOT_REELS_COUNT) || (sprite.empty() && reel == 0))
                Fail("Point of line %zu: 'Reel' must be 1 to 5", lines_.size() + 1);
            if (!sprite.empty()) {
                const ClipZone rect = LayoutRect(sprite);
                p = {rect.left + rect.width / 2, rect.top - rect.height / 2};
                // A point with both a sprite and a reel keeps the sprite's height but sits exactly
                // over the reel's column.
                if (reel > 0) p.x = reels_[reel - 1]->start_position.x;
            } else {
                const int row = static_cast<int>(Number(*point, "Line", 0));
                if (row < 1 || row > SLOT_ROWS_COUNT) Fail("Point of line %zu: 'Line' must be 1 to 3", lines_.size() + 1);
                const platform::Vec3& start = reels_[reel - 1]->start_position;
                // Row 1 is at the reel's start, so with rows 120 apart row 3 is 240 below it.
                p = {start.x, start.y - (row - 1) * line_interval_};
            }
            // Both numbers count from 0, the second being the bars made so far. The first two
            // points of the first line therefore share "line_0_0_offset", and the third reads
            // "line_0_1_offset".
            const std::string var = "line_" + std::to_string(lines_.size()) + "_" +
                                    std::to_string(line.line_sprites.size()) + "_offset";
            // Both offsets are fractions of the row spacing: 0.1 with rows 120 apart lifts the
            // point by 12.
            p.y += (Number(*point, "Offset", 0) + VarNumber(screen, var).value_or(0)) * line_interval_;
            if (!line.points.empty()) {
                // Takes the height of the previous point after the offsets are added, so a
                // horizontal point's own offset has no effect.
                if (point->AttributeOr("Horizontal", "0") != "0") p.y = line.points.back().y;
                line.line_sprites.push_back(CreateLineSprite(line.material, line.color, line_width_,
                                                             line.points.back(), p, z));
                // The depth keeps falling across lines as well, so no two payline bars share a
                // depth.
                z -= SLOT_EPS;
            }
            line.points.push_back(p);
        }
        lines_.push_back(std::move(line));
    }
}

// Puts the server's strips, stop positions and pays on the loaded screen. It expects an answer
// checked by ReadSlotInit against the same description, and `at` throws if a symbol or position is
// missing after all.
void SlotScreen::ApplySlotInit(const SlotInitAnswer& init, SpinEngine& engine) {
    for (std::size_t r = 0; r < reels_.size() && r < init.symbols.size(); ++r) {
        std::vector<SymbolLookPtr> strip;
        for (int symbol : init.symbols[r]) strip.push_back(items_.at(static_cast<std::size_t>(symbol)).look);
        BuildReelStrip(*reels_[r], strip, line_interval_);
        // The server counts stops from 0 and the reels from 1, so 7 is stored as 8; ScrollReel
        // below is given the 7 again.
        reels_[r]->stop_position = init.reels.at(r) + 1;
    }
    strip_symbols_ = init.symbols;
    reels_scissor_ = CreateScissor(clip_zone_.left, clip_zone_.top, clip_zone_.width, clip_zone_.height);
    reels_scissor_->AttachTo(services_.control->screen()->node);
    // The engine gets the scissor before the reels are scrolled to their stops.
    engine.SetReelsScissor(reels_scissor_);
    for (int r = 1; r <= engine.ReelsCount(); ++r) engine.ScrollReel(r, reels_[r - 1]->stop_position - 1);

    for (const PaytableRow& row : init.paytable) {
        if (row.id == 0) {
            for (const PaytablePay& pay : row.pays) {
                auto it = bonus_paytable_lines_.find(pay.count);
                if (it == bonus_paytable_lines_.end()) continue;
                const auto hundredths = [](const std::string& coins) {
                    // Rounds instead of cutting off: 0.29 * 100 is slightly under 29 in binary and
                    // would otherwise become 28.
                    return static_cast<long long>(std::llround(std::strtod(coins.c_str(), nullptr) * 100));
                };
                SetText(it->second.first, Money(hundredths(pay.win), 99999, false));
                if (pay.max_win) SetText(it->second.second, Money(hundredths(*pay.max_win), 99999, false));
            }
            continue;
        }
        const std::size_t k = static_cast<std::size_t>(row.id);
        // Row id 1 is the first Symbol element, and rows the layout has no element for are
        // skipped.
        if (k == 0 || k > symbols_paytable_lines_.size()) continue;
        for (const PaytablePay& pay : row.pays) {
            auto it = symbols_paytable_lines_[k - 1].find(pay.count);
            if (it == symbols_paytable_lines_[k - 1].end())
                Log("No line for symbol ", row.id, " count ", pay.count, " !!!!!!!!!!!");
            else
                SetText(it->second, pay.win);
        }
    }
}

// Cells run left to right in rows of five. Cell 7 is reel 3 in row 2, one row spacing below the
// reel's start.
platform::Vec3 SlotScreen::CellCenter(int cell) const {
    const platform::Vec3& start = reels_.at(static_cast<std::size_t>(cell % 5))->start_position;
    return {start.x, start.y - (cell / 5) * line_interval_, 0};
}

// Finds what a cell shows when the reels rest at these stops, counted from 1. The strip is a ring:
// with 30 symbols and stop 30, the bottom cell of reel 1 reads index (29 + 2) % 30 = 1. It gives
// null while there is no strip or stop for the reel.
const SymbolDesc* SlotScreen::CellSymbol(int cell, const std::vector<int>& stop_positions) const {
    const std::size_t reel = static_cast<std::size_t>(cell % 5);
    if (reel >= strip_symbols_.size() || reel >= stop_positions.size() || strip_symbols_[reel].empty()) return nullptr;
    const auto& strip = strip_symbols_[reel];
    const std::size_t at = static_cast<std::size_t>(stop_positions[reel] - 1 + cell / 5) % strip.size();
    const std::size_t symbol = static_cast<std::size_t>(strip[at]);
    return symbol < items_.size() ? &items_[symbol] : nullptr;
}

void SlotScreen::BuildWinLines(const SpinWins& wins, const std::vector<int>& stop_positions, const SpinEngine&) {
    // The old bars must come off the scene before the list is cleared, because afterwards nothing
    // here could reach them to detach them.
    HideWinLines();
    win_line_sprites_.clear();
    // Half the side of a cell's frame: rows 120 apart and a square size of 0.9 give 54.
    const double h = line_interval_ / 2 * square_size_;
    // One wide symbol in any visible row marks its whole reel, and every win that crosses the reel
    // then gets the tall frame.
    std::vector<bool> wide(SLOT_REELS_COUNT, false);
    for (int cell = 0; cell < SLOT_CELLS_COUNT; ++cell)
        if (const SymbolDesc* symbol = CellSymbol(cell, stop_positions); symbol && symbol->wide) wide[cell % 5] = true;

    for (const WinLine& win : wins.win_lines) {
        // A win whose payline number is 0 or beyond the list has no payline, and is drawn in the
        // scatter material and colour with frames only.
        const Payline* payline =
            win.payline > 0 && win.payline <= static_cast<int>(lines_.size()) ? &lines_[win.payline - 1] : nullptr;
        const std::string& material = payline ? payline->material : scatter_material_;
        const platform::Color& color = payline ? payline->color : scatter_color_;
        WinLineSprites shown;
        std::vector<WinFrame> frames;
        double z = lines_z_;
        for (int cell : win.symbols) {
            const platform::Vec3 c = CellCenter(cell);
            // A tall frame spans the reel's top and bottom cells: for cell 7 those are 2 and 12.
            const WinFrame frame =
                wide[cell % 5] ? WideReelFrame({c.x, CellCenter(cell % 5).y}, {c.x, CellCenter(cell % 5 + 10).y}, h)
                               : CellFrame({c.x, c.y}, h);
            frames.push_back(frame);
            const double w = line_width_;
            auto bar = [&](platform::Vec2 a, platform::Vec2 b) {
                shown.line_sprites.push_back(CreateLineSprite(material, color, w, a, b, z));
            };
            // The horizontal bars reach half a bar width past each corner, which fills the corners
            // where they meet the vertical ones.
            bar({frame.top_left.x - w / 2, frame.top_left.y}, {frame.top_right.x + w / 2, frame.top_right.y});
            bar({frame.bottom_left.x - w / 2, frame.bottom_left.y}, {frame.bottom_right.x + w / 2, frame.bottom_right.y});
            bar(frame.top_left, frame.bottom_left);
            bar(frame.top_right, frame.bottom_right);
            z -= SLOT_EPS;
        }
        // Marks where the frames end in the list, four bars for each winning cell; whatever
        // follows is payline pieces.
        shown.frame_bars = shown.line_sprites.size();
        // The payline is cut at the frames so that it does not run through the framed symbols.
        // Each piece's depth falls with its segment number, below the frames.
        if (payline && win.line > 0)
            for (const LinePiece& piece : CutPayline(payline->points, frames))
                shown.line_sprites.push_back(
                    CreateLineSprite(material, color, line_width_, piece.from, piece.to, z - piece.segment * SLOT_EPS));
        // One entry is stored for each win, even without payline pieces, so an index here is the
        // index in `wins.win_lines`.
        win_line_sprites_.push_back(std::move(shown));
    }
}

// Takes an index from 0, unlike SetWinLineAlpha, which counts wins from 1. An index past the end
// is ignored.
void SlotScreen::ShowWinLine(std::size_t index, bool shown) {
    if (index >= win_line_sprites_.size()) return;
    for (const auto& sprite : win_line_sprites_[index].line_sprites) {
        if (shown)
            sprite->AttachTo(win_animations_node_);
        else
            sprite->Detach();
    }
}

void SlotScreen::HideWinLines() {
    for (std::size_t i = 0; i < win_line_sprites_.size(); ++i) ShowWinLine(i, false);
}

// Without a script connection the call is dropped, so the screen also works where no top bar
// exists.
void SlotScreen::CallTopUi(const std::string& op, const script::Values& args) const {
    if (services_.call_script) services_.call_script("top_ui", op, args);
}

bool SlotScreen::HasScript(const std::string& script, const std::string& op) const {
    return services_.has_script && services_.has_script(script, op);
}

void SlotScreen::CallScript(const std::string& script, const std::string& op, const script::Values& args) const {
    if (services_.call_script) services_.call_script(script, op, args);
}

void SlotScreen::SetSpriteActive(const std::string& sprite, bool active) const {
    ScreenControl& control = const_cast<ScreenControl&>(*services_.control);
    // Acts only on a real change, so setting the same state again does not reach the control.
    if (Sprite* record = control.FindSprite(SpriteArg(sprite)); record && record->is_active != active)
        control.SetSpriteActive(record, active);
}

bool SlotScreen::IsSpriteActive(const std::string& sprite) const {
    const Sprite* record = services_.control->FindSprite(SpriteArg(sprite));
    return record && record->is_active;
}

void SlotScreen::SetTextLineActive(const std::string& line, bool active) const {
    ScreenControl& control = const_cast<ScreenControl&>(*services_.control);
    if (control.FindTextLine(TextLineArg(line))) control.SetTextLineActive(TextLineArg(line), active);
}

void SlotScreen::AttachTouch(const std::string& sprite, platform::InputNotification notification,
                             std::function<void()> handler) const {
    Sprite* record = services_.control->FindSprite(SpriteArg(sprite));
    // The handler is dropped when the sprite is unknown or no touches are connected.
    if (record && services_.attach_touch) services_.attach_touch(*record, notification, std::move(handler));
}

void SlotScreen::ShowPayline(int line) {
    // Line numbers start at 1, and ones outside the list are ignored, so ShowPaylines may be given
    // a count larger than the number of lines.
    if (line < 1 || line > static_cast<int>(lines_.size())) return;
    for (const auto& sprite : lines_[static_cast<std::size_t>(line - 1)].line_sprites)
        sprite->AttachTo(win_animations_node_);
}

void SlotScreen::ShowPaylines(int count) {
    for (int line = 1; line <= count; ++line) ShowPayline(line);
}

void SlotScreen::SetPaylineAlpha(int line, double alpha) {
    if (line < 1 || line > static_cast<int>(lines_.size())) return;
    for (const auto& sprite : lines_[static_cast<std::size_t>(line - 1)].line_sprites) sprite->SetAlpha(alpha);
}

void SlotScreen::HideLines() {
    for (const Payline& line : lines_)
        for (const auto& sprite : line.line_sprites) {
            sprite->Detach();
            // SetPaylineAlpha may have left a line half faded; without the reset it would still be
            // faded the next time it is shown.
            sprite->SetAlpha(1);
        }
    HideWinLines();
}

void SlotScreen::SetWinLineAlpha(int win_line, double alpha) {
    if (win_line < 1 || win_line > static_cast<int>(win_line_sprites_.size())) return;
    for (const auto& sprite : win_line_sprites_[static_cast<std::size_t>(win_line - 1)].line_sprites)
        sprite->SetAlpha(alpha);
}

// Shows one look of a line's markers and hides the other, so both are never left on. Lines may
// lack any of the four markers.
void SlotScreen::SetLineMarkers(int line, bool disabled_look) const {
    if (line < 1 || line > static_cast<int>(lines_.size())) return;
    const Payline& p = lines_[static_cast<std::size_t>(line - 1)];
    for (Sprite* marker : {p.left_disabled, p.right_disabled})
        if (marker) SetSpriteActive(marker->name, disabled_look);
    for (Sprite* marker : {p.left_enabled, p.right_enabled})
        if (marker) SetSpriteActive(marker->name, !disabled_look);
}

void SlotScreen::UpdateBetTexts(long long bet, int lines) {
    SetText(bet_text_, Money(bet, 99999, false));
    SetText(lines_text_, std::to_string(lines));
    // The total is the line bet times the lines: a bet of 2500 on 20 lines is 50000 hundredths, or
    // 500 coins.
    SetText(total_bet_text_, Money(bet * lines, total_bet_max_symbols_, false));
}

void SlotScreen::SetWinValue(long long value, bool immediate) {
    const int limit = payout_max_symbols_;
    // Decided from the final value, so cents do not appear and vanish while the number is
    // counting.
    const bool cents = value % 100 != 0;
    auto format = [limit, cents](double v) {
        return FormatMoneyString(MoneyAmount(static_cast<std::int64_t>(v)), limit, cents, true);
    };
    if (immediate || !services_.count_text)
        SetText(win_text_, format(static_cast<double>(value)));
    else if (value != last_win_value_)
        services_.count_text(win_text_, static_cast<double>(last_win_value_), static_cast<double>(value), format,
                             [this, alive = std::weak_ptr<bool>(alive_)] {
                                 // Runs when the count ends, perhaps after the screen record is
                                 // gone, so the weak token is tested before any member is read.
                                 // The text is reset to "0" only if the win value is 0 by then,
                                 // and the token is tested again after the delay.
                                 if (alive.expired() || last_win_value_ != 0 || !later_) return;
                                 later_(0.5, [this, alive] {
                                     if (!alive.expired()) SetText(win_text_, "0");
                                 });
                             });
    // Stored last, because the count above needs the old value as its start.
    last_win_value_ = value;
}

// The top bar is told the new balance on phones and tablets alike, and gets 0 diamonds when no
// source is connected. Only tablets have a balance text here, which counts from `from` to `value`.
void SlotScreen::UpdateBalanceText(long long from, long long value) {
    CallTopUi("MoneyForceUpdate", {script::Value(static_cast<double>(value))});
    CallTopUi("DiamondsForceUpdate",
              {script::Value(static_cast<double>(services_.diamonds ? services_.diamonds() : 0))});
    if (phone_ui_ || balance_text_.empty()) return;
    const int limit = max_balance_symbols_;
    const bool cents = value % 100 != 0;
    auto format = [limit, cents](double v) {
        return FormatMoneyString(MoneyAmount(static_cast<std::int64_t>(v)), limit, cents);
    };
    // With nothing to count, or no counter connected, the final text is written directly.
    if (services_.count_text && from != value)
        services_.count_text(balance_text_, static_cast<double>(from), static_cast<double>(value), format, {});
    else
        SetText(balance_text_, format(static_cast<double>(value)));
}

}  // namespace vellory
