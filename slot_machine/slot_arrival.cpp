// slot_machine/slot_arrival.cpp: what follows the slot's entry once its scene stands (the first
// visit's paytable, the mega-lines display, the bonus-ended window after a bonus game, the parked
// achievement notices), the mega-lines display of a 99-line spin, and the dimmed cells of a
// free-spins choice.
#include <algorithm>

#include "core/helpers/utilities.h"
#include "core/screen/sprites.h"
#include "online/session_data.h"
#include "platform/log.h"
#include "slot_machine/slot_controls.h"
#include "slot_machine/slot_template.h"

namespace vellory {

// The four lists are space-separated names. ShowMegaLines turns the show lists on and the hide
// lists off, and EndMegaLines does the reverse.
void SlotTemplate::ReadMegaLines(const platform::Node& desc) {
    auto list = [&desc](const char* name) { return SplitString(desc.AttributeOr(name, ""), " "); };
    mega_lines_.show_sprites = list("MegaLinesShowSprites");
    mega_lines_.show_lines = list("MegaLinesShowTextLines");
    mega_lines_.hide_sprites = list("MegaLinesHideSprites");
    mega_lines_.hide_lines = list("MegaLinesHideTextLines");
}

void SlotTemplate::FinishArrival() {
    if (env_.remove_dont_show_bonus_tutorial) env_.remove_dont_show_bonus_tutorial();
    // A deferred step holds the template weakly, so a slot left before the next update is not kept
    // alive and its step is dropped.
    std::weak_ptr<SlotTemplate> weak = weak_from_this();
    auto later = [this, weak](void (SlotTemplate::*step)()) {
        // Without next_update the step is skipped rather than run at once.
        if (!env_.next_update) return;
        env_.next_update([weak, step] {
            if (auto self = weak.lock()) (self.get()->*step)();
        });
    };
    // A first visit of a slot with bonus spins opens on the paytable's last page, which explains them.
    if (init_.is_first && wins_.free_spins == 0 && env_.slot_features) {
        // An empty optional counts as a slot without bonus spins, so the paytable stays shut.
        const std::optional<std::set<int>> features = env_.slot_features();
        if (features && features->count(online::SLOT_FEATURE_BONUS_SPINS)) later(&SlotTemplate::OpenPaytableAtLastPage);
    }
    // The entry's end lowered 99 lines unless free spins or a choice keep a mega-lines series going.
    if (active_lines_ == 99) later(&SlotTemplate::ShowMegaLines);
    // The window is asked for at once, but the pause waits for the next update.
    if (env_.take_bonus_game_completed && env_.take_bonus_game_completed()) {
        ShowBonusEndedWindow();
        if (env_.next_update && env_.pause_game) env_.next_update(env_.pause_game);
    }
    if (!env_.battle && env_.next_update && env_.show_pending_achievements) env_.next_update(env_.show_pending_achievements);
}

// The window's picture is the look of the scene's first item, so a scene without items shows no
// window.
void SlotTemplate::ShowBonusEndedWindow() {
    if (!env_.call_ui_windows || !scene_ || scene_->items().empty()) return;
    const SymbolLook& look = *scene_->items().front().look;
    auto vec = [](platform::Vec2 v) { return script::Value(script::Vec{{v.x, v.y, 0, 0}, 2}); };
    const std::string key = "BONUS_GAME_NAME." + env_.bonus_screen;
    // Without a localizer the raw key, "BONUS_GAME_NAME." plus the bonus screen, stands in for the
    // name.
    const std::string name = scene_->services().localize ? scene_->services().localize(key) : key;
    env_.call_ui_windows("ShowBonusEndedWindow",
                         {script::Value(name), script::Value(look.material), vec(look.tex_size), vec(look.tex_offset),
                          vec(look.scale), script::Value(env_.share_picture_path ? env_.share_picture_path() : std::string())});
}

// Goes through PaymentTable so that the controls, the boosters panel and the slot field are
// handled as for a button press, then swaps page 1 for the last page.
void SlotTemplate::OpenPaytableAtLastPage() {
    if (!scene_ || scene_->paytable_pages().empty()) return;
    PaymentTable();
    // PaymentTable is a toggle: if the paytable was already open, the call above closed it and
    // there is no page to move.
    if (!active_paytable_page_) return;
    // Page 1 must be hidden before the number changes, because ShowPaymentTablePage works on the
    // active page.
    ShowPaymentTablePage(false);
    active_paytable_page_ = static_cast<int>(scene_->paytable_pages().size());
    ShowPaymentTablePage(true);
}

// Takes all four markers of each payline off, the disabled ones included, before applying the
// lists. It does not set mega_spins_activated_, which EndMegaLines requires.
void SlotTemplate::ShowMegaLines() {
    if (!scene_) return;
    for (const Payline& line : scene_->lines())
        for (Sprite* marker : {line.left_enabled, line.right_enabled, line.left_disabled, line.right_disabled})
            if (marker) scene_->SetSpriteActive(marker->name, false);
    for (const std::string& sprite : mega_lines_.show_sprites) scene_->SetSpriteActive(sprite, true);
    for (const std::string& line : mega_lines_.show_lines) scene_->SetTextLineActive(line, true);
    for (const std::string& sprite : mega_lines_.hide_sprites) scene_->SetSpriteActive(sprite, false);
    for (const std::string& line : mega_lines_.hide_lines) scene_->SetTextLineActive(line, false);
}

void SlotTemplate::EndMegaLines() {
    // The flag makes a repeated call harmless: without it, each call would switch the hide lists
    // back on and refresh the bet texts.
    if (!mega_spins_activated_) return;
    mega_spins_activated_ = false;
    if (scene_) {
        for (const std::string& sprite : mega_lines_.show_sprites) scene_->SetSpriteActive(sprite, false);
        for (const std::string& line : mega_lines_.show_lines) scene_->SetTextLineActive(line, false);
        for (const std::string& sprite : mega_lines_.hide_sprites) scene_->SetSpriteActive(sprite, true);
        for (const std::string& line : mega_lines_.hide_lines) scene_->SetTextLineActive(line, true);
    }
    RefreshBetTexts();   // the markers of the active lines again
}

// Cells run row by row over 5 reels: cell 7 is reel 2, row 1, both from 0. Returns nullptr without
// an engine, for a cell out of range, or for a reel with no stop position or no items.
std::shared_ptr<platform::Sprite> SlotTemplate::CellSprite(int cell) const {
    if (!env_.engine || cell < 0 || cell >= SLOT_CELLS_COUNT) return nullptr;
    const std::vector<int> positions = StopPositions();
    const std::size_t reel = static_cast<std::size_t>(cell % 5);
    const auto& reels = env_.engine->reels();
    if (reel >= reels.size() || reel >= positions.size() || reels[reel]->items.empty()) return nullptr;
    const auto& items = reels[reel]->items;
    // Stop positions count from 1. On a 10-symbol strip stopped at 10, row 2 gives 10 - 1 + 2 =
    // 11, which is one of the repeated rows of the 13 items. The max keeps a stop of 0 from going
    // negative before the cast.
    const std::size_t at = static_cast<std::size_t>(std::max(0, positions[reel] - 1 + cell / 5)) % items.size();
    return items[at].sprite;
}

void SlotTemplate::DimSymbols(const std::vector<int>& cells, bool undim) {
    // The alpha stays: a wide reel's sprites are hidden through it.
    const double grey = undim ? 1 : 0.5;
    for (int cell : cells)
        if (const auto sprite = CellSprite(cell)) sprite->SetRgb(grey, grey, grey);
    // The record is replaced or cleared as a whole, not merged with earlier cells, whatever cells
    // this call lists.
    if (undim)
        dimmed_symbols_.clear();
    else
        dimmed_symbols_ = cells;
}

// Looks through the cells in ascending order, so with several bonus symbols the upper row wins,
// then the leftmost reel. The answer is still nullptr if the cell found has no sprite.
std::shared_ptr<platform::Sprite> SlotTemplate::GetBonusSpinSymbolSprite() const {
    if (!scene_) return nullptr;
    const std::vector<int> positions = StopPositions();
    for (int cell = 0; cell < SLOT_CELLS_COUNT; ++cell)
        if (const SymbolDesc* symbol = scene_->CellSymbol(cell, positions); symbol && symbol->bonus_spin)
            return CellSprite(cell);
    return nullptr;
}

void SlotTemplate::ShowChooseFreeSpins(const std::vector<int>& cells) {
    script::Values list;
    for (int cell : cells) {
        script::Value record = script::Value::NewTable();
        record.Set(script::Value("index"), script::Value(cell));
        const std::shared_ptr<platform::Sprite> sprite = CellSprite(cell);
        // A cell without a sprite keeps its record and index but gets no "node", so the hook must
        // cope with that key being absent.
        if (sprite) record.Set(script::Value("node"), SymbolValue(sprite));
        list.push_back(record);
    }
    hooks_.Call("ShowChooseFreeSpins", {script::Value::List(list), script::Value(scene_ ? scene_->animations_z() : 0.0)});
}

// Gives an empty script value when the scene, its screen, the sprite or the node_value service is
// absent.
script::Value SlotTemplate::SymbolValue(const std::shared_ptr<platform::Sprite>& sprite) const {
    const std::shared_ptr<AnimationScreen> screen = scene_ ? scene_->screen() : nullptr;
    return screen && sprite && env_.node_value ? env_.node_value(*screen, sprite) : script::Value();
}

}  // namespace vellory
