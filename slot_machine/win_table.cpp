// slot_machine/win_table.cpp: the tablet's win table: a header, one row per line win with its
// payline and payout, an optional footer; it slides up from under the close button after a spin
// with line wins and back down at the next spin. A row's click starts that win's own pass.
#include <cmath>
#include <cstdlib>

#include "core/helpers/money.h"
#include "platform/log.h"
#include "platform/resources.h"
#include "slot_machine/slot_template.h"
#include "slot_machine/win_line_cycle.h"

namespace vellory {
namespace {

// Builds the table of line wins from the description and slides it in and out of view past a
// scissor edge. ReadWinTable has to fill the description first; ShowWinTable then creates header,
// rows and footer anew for the current wins and ends by calling OpenWinTable, which moves the
// whole node on the timer. Rows are kept by win-line number, the number the win-line cycle also
// uses, so a click can start that win's pass and SetWinTableRowLook can find the row to mark. The
// measured height of the table is the distance of the slide.
constexpr int WINTABLE_LINE_DIGITS_COUNT = 7;
constexpr const char* FONT = "data/fonts/MyriadPro-BoldCond.xfont";
constexpr const char* STROKED_FONT = "data/fonts/MyriadPro-BoldCond-stroked.xfont";

// The fallback covers a missing or empty attribute and nan or inf. Text is read as far as it is
// numeric: 12px gives 12, and text with no number at its start gives 0, not the fallback.
double Number(const platform::Node& node, const char* name, double fallback = 0) {
    const std::string text = node.AttributeOr(name, "");
    if (text.empty()) return fallback;
    const double v = std::strtod(text.c_str(), nullptr);
    return std::isfinite(v) ? v : fallback;
}

std::optional<platform::Color> ColorOrNil(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return GetColor(text);
}

}  // namespace

void SlotTemplate::ReadWinTable(const platform::Node& desc, bool phone_ui) {
    const platform::NodePtr table = desc.Child("WinTable");
    // An empty win_table_desc_ is what later makes ShowWinTable and OpenWinTable return without
    // doing anything.
    if (!table || phone_ui || !scene_) return;
    WinTableDesc& d = win_table_desc_.emplace();
    const platform::Node& t = *table;
    d.close_button = t.AttributeOr("CloseButtonSprite", "");
    d.open_button = t.AttributeOr("OpenButtonSprite", "");
    d.header = t.AttributeOr("HeaderSprite", "");
    d.line = t.AttributeOr("LineSprite", "");
    d.selected_line = t.AttributeOr("SelectedLineSprite", "");
    d.footer = t.AttributeOr("FooterSprite", "");
    d.after = t.AttributeOr("AfterSprite", "");
    d.open_duration = Number(t, "OpenDuration", 0.25);
    d.open_click_sound = t.AttributeOr("OpenClickSound", "slots_click");
    d.line_click_sound = t.AttributeOr("LineClickSound", "slots_click");
    d.line_offset_y = Number(t, "LineSpriteOffsetY");
    d.header_offset = {Number(t, "HeaderOffsetX"), Number(t, "HeaderOffsetY")};
    d.footer_offset_y = Number(t, "FooterOffsetY");
    d.offset_y = Number(t, "OffsetY");
    d.lines_x = Number(t, "LinesTextOffsetX");
    d.win_x = Number(t, "WinTextOffsetX");
    d.lines_title_y = Number(t, "LinesTitleTextOffsetY");
    d.win_title_y = Number(t, "WinTitleTextOffsetY");
    d.lines_value_y = Number(t, "LinesValueTextOffsetY");
    d.win_value_y = Number(t, "WinValueTextOffsetY");
    // The prefix builds the attribute names: LinesTitle reads LinesTitleColor, LinesTitleSize and
    // LinesTitleStrokeColor.
    auto look = [&t](const std::string& prefix) {
        WinTableTextLook l;
        l.color = GetColor(t.AttributeOr(prefix + "Color", "1;1;1"));
        l.size = Number(t, (prefix + "Size").c_str(), 1);
        l.stroke = ColorOrNil(t.AttributeOr(prefix + "StrokeColor", ""));
        return l;
    };
    d.lines_title = look("LinesTitle");
    d.win_title = look("WinTitle");
    d.lines_value = look("LinesValue");
    d.win_value = look("WinValue");
    // Every named sprite must exist: a description naming another is refused at set-up.
    for (const std::string* name : {&d.close_button, &d.open_button, &d.header, &d.line, &d.selected_line, &d.after})
        scene_->SpriteZ(*name);
    // With the button's center at 100, a height of 40 and an offset of 5, the edge lies at 115,
    // and the scissor spans from 100000 down to it.
    const platform::Vec3 close = scene_->SpriteWorldPosition(d.close_button);
    const double bottom = close.y + scene_->SpriteSize(d.close_button).y / 2 - Number(t, "ScissorOffset");
    // Everything above the close button's top edge is in view; the closed table rests below it.
    win_table_scissor_ = platform::Scissor::Create(-100000, 100000, 200000, 100000 - bottom);
    if (env_.engine_env.screen_node) win_table_scissor_->AttachTo(env_.engine_env.screen_node);
}

std::shared_ptr<platform::TextLine> SlotTemplate::CreateWinTableTextLine(const platform::SceneNodePtr& parent,
                                                                         double x, double y, const std::string& text,
                                                                         const WinTableTextLook& look) {
    const SlotScreenServices& s = scene_->services();
    auto line = platform::TextLine::Create();
    if (s.font)
        if (platform::FontPtr font = s.font(FONT)) line->SetFont(font, FONT);
    line->SetText(text);
    line->SetScale({look.size, look.size});
    line->SetInheritScale(false);
    line->SetColor(look.color);
    line->SetHorizontalAlignment(platform::HorizontalAlignment::Center);
    line->SetVerticalAlignment(platform::VerticalAlignment::BaseLine);
    line->SetMaterial("text_material");
    line->SetScissor(win_table_scissor_);
    line->AttachTo(parent);
    line->SetPosition({x, y, -SLOT_EPS});
    if (look.stroke) {
        auto stroke = platform::TextLine::Create();
        if (s.font)
            if (platform::FontPtr font = s.font(STROKED_FONT)) stroke->SetFont(font, STROKED_FONT);
        stroke->SetText(text);
        stroke->SetColor(*look.stroke);
        stroke->SetHorizontalAlignment(platform::HorizontalAlignment::Center);
        stroke->SetVerticalAlignment(platform::VerticalAlignment::BaseLine);
        stroke->SetMaterial("text_material");
        stroke->SetScissor(win_table_scissor_);
        stroke->AttachTo(line);
        // The position is relative to the text, so half of SLOT_EPS back from it puts the stroke
        // between the text and the parent.
        stroke->SetPosition({0, 0.04, SLOT_EPS / 2});
    }
    return line;
}

// The description must exist; both callers check it first. Hiding both buttons is the state
// without a table.
void SlotTemplate::SetWinTableButtons(bool close_shown, bool open_shown) {
    const WinTableDesc& d = *win_table_desc_;
    scene_->SetSpriteActive(d.close_button, close_shown);
    scene_->SetSpriteActive(d.open_button, open_shown);
    if (scene_->HasScript("buttons", "SetButtonActive")) {
        scene_->CallScript("buttons", "SetButtonActive", {script::Value(d.close_button), script::Value(close_shown), script::Value(true)});
        scene_->CallScript("buttons", "SetButtonActive", {script::Value(d.open_button), script::Value(open_shown), script::Value(true)});
    }
}

// The detach functions are called before the rows go, since clearing the map alone would not call
// them. The row nodes hang on the table node, which the callers detach themselves.
void SlotTemplate::ClearWinTableRows() {
    for (auto& [index, row] : win_table_rows_)
        for (const auto& detach : row.detach_clicks) detach();
    win_table_rows_.clear();
}

void SlotTemplate::ShowWinTable(bool state) {
    if (env_.battle || !win_table_desc_ || !scene_) return;
    const WinTableDesc& d = *win_table_desc_;
    // These are positions in win_lines, not a count of rows: a scatter win followed by two line
    // wins gives 2 and 3.
    std::vector<int> line_wins;   // win-line numbers from 1
    for (std::size_t i = 0; i < wins_.win_lines.size(); ++i)
        if (wins_.win_lines[i].type == WinType::Line) line_wins.push_back(static_cast<int>(i) + 1);
    if (!state || line_wins.empty()) {
        SetWinTableButtons(false, false);
        if (win_table_node_) win_table_node_->Detach();
        win_table_node_.reset();
        ClearWinTableRows();
        return;
    }
    // A table still on screen is taken down first, so rows and click handlers of the last wins
    // cannot mix with the new ones.
    if (win_table_node_) win_table_node_->Detach();
    ClearWinTableRows();
    win_table_node_ = platform::SceneNode::Create("win_table");
    const platform::Vec3 close = scene_->SpriteWorldPosition(d.close_button);
    const double z = scene_->SpriteZ(d.after);
    win_table_position_ = {close.x, close.y, z};
    win_table_node_->SetPosition(win_table_position_);
    if (env_.engine_env.screen_node) win_table_node_->AttachTo(env_.engine_env.screen_node);

    const double row_height = scene_->SpriteSize(d.line).y + d.line_offset_y;
    auto header = scene_->CopySprite(d.header);
    const double header_height = header->Size().y;
    header->SetPosition({d.header_offset.x, d.header_offset.y, -SLOT_EPS});
    header->SetScissor(win_table_scissor_);
    header->AttachTo(win_table_node_);
    CreateWinTableTextLine(header, d.lines_x, d.lines_title_y,
                           scene_->services().localize ? scene_->services().localize("WIN_TABLE.LINES") : "WIN_TABLE.LINES",
                           d.lines_title);
    CreateWinTableTextLine(header, d.win_x, d.win_title_y,
                           scene_->services().localize ? scene_->services().localize("WIN_TABLE.WIN") : "WIN_TABLE.WIN",
                           d.win_title);

    double row_z = 0;
    for (std::size_t k = 0; k < line_wins.size(); ++k) {
        const int index = line_wins[k];
        const WinLine& win = wins_.win_lines[static_cast<std::size_t>(index - 1)];
        WinTableRow row;
        row.node = platform::SceneNode::Create("win_table_row");
        // Rows are placed by their centers: with a header of 40 and rows of 20 the first lies at
        // -30, the second at -50. row_z grows with each row so that no two share a depth.
        row.node->SetPosition({0, -header_height / 2 - row_height * (static_cast<double>(k) + 0.5), row_z});
        row.node->AttachTo(win_table_node_);
        row.line = scene_->CopySprite(d.line);
        row.selected = scene_->CopySprite(d.selected_line);
        // Either look may be the one on show, so both get the scissor and the click; only the
        // plain one is attached at first.
        for (const auto& look : {row.line, row.selected}) {
            look->SetScissor(win_table_scissor_);
            if (scene_->services().attach_node_click)
                if (auto detach = scene_->services().attach_node_click(
                        look, [this, alive = std::weak_ptr<bool>(alive_), index] {
                            // The token is tested before this is used, in case the click handler
                            // outlives the template.
                            if (!alive.expired()) OnWinTableRowClick(index);
                        }))
                    row.detach_clicks.push_back(std::move(detach));
        }
        row.line->AttachTo(row.node);
        // The texts hang on the row node, not on a sprite, so they stay when SetWinTableRowLook
        // swaps the looks.
        CreateWinTableTextLine(row.node, d.lines_x, d.lines_value_y, std::to_string(win.line), d.lines_value);
        CreateWinTableTextLine(row.node, d.win_x, d.win_value_y,
                               FormatMoneyString(MoneyAmount(static_cast<std::int64_t>(win.payout)), WINTABLE_LINE_DIGITS_COUNT),
                               d.win_value);
        win_table_rows_[index] = row;
        row_z += SLOT_EPS;
    }
    // A header of 40, no offset and three rows of 20 make 100; a footer of 30 with no offset
    // raises that to 130 below.
    win_table_height_ = header_height + d.header_offset.y + row_height * static_cast<double>(line_wins.size());
    if (!d.footer.empty()) {
        auto footer = scene_->CopySprite(d.footer);
        const double footer_height = footer->Size().y;
        footer->SetPosition({0, -win_table_height_ + footer_height / 2 + d.footer_offset_y, row_z});
        footer->SetScissor(win_table_scissor_);
        footer->AttachTo(win_table_node_);
        win_table_height_ += footer_height + d.footer_offset_y;
    }
    win_table_height_ += d.offset_y;
    // Comes last, since the slide needs the finished height. It is not user initiated, so no click
    // sound plays and a shown free-spins label does not block it.
    OpenWinTable(true, nullptr, false);
}

void SlotTemplate::OnWinTableRowClick(int index) {
    // A row still sliding away after the next spin began names a win line that is gone.
    if (index < 1 || index > static_cast<int>(wins_.win_lines.size()) || !win_table_rows_.count(index)) return;
    if (free_spins_label_shown_ || wins_.bonus_occured) return;
    if (env_.play_sound && win_table_desc_) env_.play_sound(win_table_desc_->line_click_sound);
    // Stops the running pass and starts this win's own; with a plain win the cycle then goes on
    // from the next win line.
    if (win_cycle_) win_cycle_->AnimateWinLine(index);
}

// A win line without a row, such as a scatter win, is ignored.
void SlotTemplate::SetWinTableRowLook(int index, bool selected) {
    auto it = win_table_rows_.find(index);
    if (it == win_table_rows_.end()) return;
    WinTableRow& row = it->second;
    (selected ? row.line : row.selected)->Detach();
    (selected ? row.selected : row.line)->AttachTo(row.node);
}

void SlotTemplate::OpenWinTable(bool state, std::function<void()> on_end, bool user_initiated) {
    if (!win_table_desc_ || !scene_) return;
    if (user_initiated && free_spins_label_shown_) return;
    if (!win_table_node_) return;
    if (user_initiated && env_.play_sound) env_.play_sound(win_table_desc_->open_click_sound);
    SetWinTableButtons(state, !state);
    win_table_opened_ = state;
    // The slide starts wherever the table is now, but the target is counted from the closed
    // position, so opening twice does not add the height twice. Closed at 100 with a height of
    // 130, the open table stands at 230.
    const platform::Vec3 start = win_table_node_->Position();
    platform::Vec3 target = win_table_position_;
    if (state) target.y += win_table_height_;
    // The buttons and the opened flag have changed by now; without a timer the node stays put and
    // on_end is not called.
    if (!env_.engine_env.timer) return;
    // Weak, so that a slide does not keep a replaced table alive. At the last step on_end still
    // runs if the node is gone but the template lives.
    std::weak_ptr<platform::SceneNode> node = win_table_node_;
    auto step = script::Callback::Make([node, start, target, on_end, alive = std::weak_ptr<bool>(alive_)](const script::Values& args) {
        const double t = args.empty() || !args[0].IsNumber() ? 1 : args[0].AsNumber();
        if (auto n = node.lock())
            n->SetPosition({start.x + (target.x - start.x) * t, start.y + (target.y - start.y) * t,
                            start.z + (target.z - start.z) * t});
        if (t >= 1 && on_end && !alive.expired()) on_end();
        return script::Value();
    });
    env_.engine_env.timer->SlowAction(win_table_desc_->open_duration, step);
}

}  // namespace vellory
