// slot_machine/paytable.cpp: the paytable pages of a slot screen. Opening hides the slot field and
// leaves only the paytable button on; forward and back step through the pages and stop at either
// end.
#include "platform/log.h"
#include "slot_machine/slot_controls.h"
#include "slot_machine/slot_template.h"
#include "slot_machine/win_line_cycle.h"

namespace vellory {

void SlotTemplate::ShowPaymentTablePage(bool state) {
    if (!scene_ || !active_paytable_page_) return;
    const std::vector<PaytablePage>& pages = scene_->paytable_pages();
    const int page = *active_paytable_page_;
    if (page < 1 || page > static_cast<int>(pages.size())) return;
    for (const std::string& sprite : pages[static_cast<std::size_t>(page - 1)].sprites) scene_->SetSpriteActive(sprite, state);
    for (const std::string& line : pages[static_cast<std::size_t>(page - 1)].text_lines)
        scene_->SetTextLineActive(line, state);
    if (scene_->phone_ui() && scene_->HasScript("bottom_ui", "AnimatedShow"))
        scene_->CallScript("bottom_ui", "AnimatedShow", {script::Value(!state), script::Value(0.125)});
    hooks_.Call("OnPaymentTablePageActivated", {script::Value(static_cast<double>(page))});
}

void SlotTemplate::PaymentTable() {
    if (!scene_ || scene_->paytable_pages().empty()) return;
    auto boosters = [this](const char* op) -> script::Value {
        if (!env_.screen || !env_.screen->call_script) return script::Value();
        return env_.screen->call_script("boosters_overlay", op, {});
    };
    if (!active_paytable_page_) {
        boosters_panel_shown_before_paytable_ = boosters("IsShown").Truthy();
        if (boosters_panel_shown_before_paytable_) boosters("Show");
        SetUiState(false);
        if (slot_controls_) slot_controls_->EnablePaytableButton();
        active_paytable_page_ = 1;
        ShowPaymentTablePage(true);
        if (win_cycle_) win_cycle_->SetSlotVisible(false);
        hooks_.Call("OnPaymentTableOpened", {script::Value(true)});
        return;
    }
    if (win_cycle_) win_cycle_->SetSlotVisible(true);
    SetUiState(true);
    ShowPaymentTablePage(false);
    active_paytable_page_.reset();
    if (boosters_panel_shown_before_paytable_ && !boosters("IsShown").Truthy()) boosters("Show");
    hooks_.Call("OnPaymentTableOpened", {script::Value(false)});
}

void SlotTemplate::TurnPaymentTablePage(int step) {
    if (!scene_ || !active_paytable_page_) return;
    const int next = *active_paytable_page_ + step;
    // At either end a press changes nothing: there is no page past the last or before the first.
    if (next < 1 || next > static_cast<int>(scene_->paytable_pages().size())) return;
    ShowPaymentTablePage(false);
    active_paytable_page_ = next;
    ShowPaymentTablePage(true);
}

}  // namespace vellory
