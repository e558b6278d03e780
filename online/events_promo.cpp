// online/events_promo.cpp: the promotion, prize, shop and booster events. Header:
// online/events_promo.h.
#include "online/events_promo.h"

#include <algorithm>
#include <cmath>

#include "core/application.h"
#include "online/event_reader.h"
#include "online/events_common.h"
#include "online/session_data.h"
#include "platform/log.h"
#include "script/callback.h"
#include "script/engine.h"

namespace vellory::online {
namespace {

using platform::Node;
using script::Value;

// Matched against `PromoAction::id`, which comes from "promoId". "promo.remove" goes by
// `unique_id` instead, which comes from "id".
constexpr std::int64_t kHappyTimePromoId = 28;

// An absent result counts as false, so asking a script that is not there reads as "not open" or
// "not shown".
bool Truthy(const std::optional<Value>& v) { return v && v->Truthy(); }

// Turns each event into new records in local lists and puts them into the session once the reading
// is done. Promotions and prizes may then open something for the player, while the shop lists are
// only stored. The object keeps no state but the reference to Online, so its parsers can share one
// instance.
class PromoEvents {
public:
    explicit PromoEvents(Online& online) : online_(online) {}

    SessionData& session() { return *online_.session; }
    Session& fields() { return online_.session->fields(); }

    void PromoInit(const Node& event) {
        // Read before the clear, so a malformed event keeps the old promotions. The default
        // priorities start at 0 because the list is about to be emptied, and `false` below means
        // that no window opens for promotions the session starts with.
        RecordList<PromoAction> read = ReadPromoActions(event, 0);
        fields().promo_actions.clear();
        AddPromoActions(std::move(read), false);
    }

    void PromoAdd(const Node& event) {
        RecordList<PromoAction> read = ReadPromoActions(event, fields().promo_actions.size());
        AddPromoActions(std::move(read), true);
    }

    // Each id erases at most one record, and an id that matches none is skipped. Erasing keeps the
    // priority order, so no new sort is needed. The lobby is told even when nothing was erased.
    void PromoRemove(const Node& event) {
        const std::vector<double> ids = EventReader::ForEvent(event).Numbers("ids");
        RecordList<PromoAction>& list = fields().promo_actions;
        for (double id : ids) {
            auto it = std::find_if(list.begin(), list.end(),
                                   [id](const auto& action) { return static_cast<double>(action->unique_id) == id; });
            if (it != list.end()) list.erase(it);
        }
        CallIfPresent(online_, "lobby", "OnPromoActionsUpdated");
    }

    void PrizeUpdate(const Node& event) {
        EventReader r = EventReader::ForEvent(event);
        const std::vector<EventReader> elements = r.OptionalObjects("prizes");
        RecordList<Prize> prizes;
        for (const EventReader& element : elements) {
            auto prize = session().Make<Prize>("prize");
            prize->id = element.Integer("id");
            prize->type = element.Integer("type");
            prize->place = element.Integer("place");
            prize->coins = element.IntegerOr("coins", 0);
            prize->diamonds = element.IntegerOr("diamonds", 0);
            // A prize of another type is left out only after its fields were read, so a malformed
            // one still rejects the event.
            if (prize->type >= 0 && prize->type <= 2) prizes.push_back(std::move(prize));
        }
        fields().prizes = std::move(prizes);
        // This tests the elements sent, not the records kept. An event without prizes empties the
        // stored list and shows nothing.
        if (elements.empty()) return;
        ShowPendingPrizes();
    }

    // Both lists are complete before the first assignment, so the node, the payments and the
    // bonuses kept in the session come from the same event.
    void PaymentsUpdate(const Node& event) {
        EventReader r = EventReader::ForEvent(event);
        RecordList<Payment> payments = ReadPayments(r);
        RecordList<PaymentsLevelBonus> bonuses;
        for (const EventReader& element : r.Objects("bonuses")) {
            auto bonus = session().Make<PaymentsLevelBonus>("payments_level_bonus");
            bonus->level_from = element.Integer("levelFrom");
            bonus->bonus = element.Integer("bonus");
            bonuses.push_back(std::move(bonus));
        }
        fields().payments_data_node = std::make_shared<Node>(event);
        fields().payments = std::move(payments);
        fields().payments_level_bonuses = std::move(bonuses);
    }

    void DiamondsUpdate(const Node& event) {
        RecordList<Payment> payments = ReadPayments(EventReader::ForEvent(event));
        fields().payments_diamonds = std::move(payments);
        fields().payments_diamonds_data_node = std::make_shared<Node>(event);
    }

    // The event's content is not read. The depositor flag is set even when there is no "ui" timer
    // to run the refresh on.
    void PaymentCheck(const Node&) {
        fields().is_depositor = true;
        Timer* ui = UiTimerOf(online_);
        if (!ui) return;
        // The callback captures Online rather than `this`, because this object lives only as long
        // as the entries in `online.parsers` hold it.
        Online& online = online_;
        ui->DelayedAction(PAYMENT_CHECK_MONEY_REFRESH_DELAY, script::Callback::Make([&online](const script::Values&) {
            // The session is checked when the timer fires, as it may be gone by then. The money is
            // also read at that moment, so the bar gets the balance of that time and not the one
            // at the event.
            if (online.session)
                CallIfPresent(online, "top_ui", "MoneyForceUpdate", {online.session->GetUserMoney()});
            return Value();
        }));
    }

    // The store list is replaced as a whole, unlike the owned boosters in PowerupUpdate, which are
    // merged.
    void PowerupStore(const Node& event) {
        RecordList<PowerupsStoreItem> items;
        for (const EventReader& element : EventReader::ForEvent(event).Objects("powerups")) {
            auto item = session().Make<PowerupsStoreItem>("powerups_store_item");
            item->id = element.Integer("id");
            item->type = element.Integer("type");
            item->price = element.Integer("price");
            item->value = element.IntegerOr("value", 1);
            item->duration = element.NumberOr("duration", 1);
            items.push_back(std::move(item));
        }
        fields().powerups_store = std::move(items);
    }

    // Merges by id: with boosters 1 and 2 owned, an event with 2 and 3 leaves 1 as it was,
    // replaces 2 and appends 3. A count of 0 does not remove a booster. If an id comes twice in
    // one event, the later element wins.
    void PowerupUpdate(const Node& event) {
        RecordList<Powerup> read;
        for (const EventReader& element : EventReader::ForEvent(event).Objects("powerups")) {
            auto powerup = session().Make<Powerup>("powerup");
            powerup->id = element.Integer("id");
            powerup->count = element.IntegerOr("count", 0);
            powerup->enable = element.Flag("enable");
            powerup->spins_left = element.IntegerOr("spinsLeft", 0);
            read.push_back(std::move(powerup));
        }
        // The merge starts only after the whole event was read, since a failure halfway would
        // leave some boosters updated and others not.
        RecordList<Powerup>& owned = fields().powerups;
        for (auto& powerup : read) {
            auto it = std::find_if(owned.begin(), owned.end(), [&](const auto& p) { return p->id == powerup->id; });
            if (it != owned.end())
                *it = std::move(powerup);
            else
                owned.push_back(std::move(powerup));
        }
        CallIfPresent(online_, "lobby", "OnPowerupUpdated");
        CallIfPresent(online_, "boosters_overlay", "OnPowerupUpdated");
    }

private:
    // Every element of `promoActions`, read whole; priorities default to their place after
    // `already` records.
    RecordList<PromoAction> ReadPromoActions(const Node& event, std::size_t already) {
        EventReader r = EventReader::ForEvent(event);
        Timer* main = MainTimerOf(online_);
        // Without a main timer the clock counts as 0, and `time_end` then equals `time_left`.
        const double now = main ? main->GetTime() : 0;
        RecordList<PromoAction> read;
        for (const EventReader& element : r.Objects("promoActions")) {
            auto action = session().Make<PromoAction>("promo_action");
            action->unique_id = element.Integer("id");
            action->id = element.Integer("promoId");
            action->type = element.Integer("type");
            action->time_left = element.Number("time");
            // Turns the remaining time into a moment on the main timer: 3600 left at timer 120
            // gives 3720.
            action->time_end = now + action->time_left;
            action->additional = element.node().Child("additional");
            action->data_node = element.shared();
            // `read.size()` is taken before the push, so it is this element's index. With 3
            // promotions held, two new ones without a priority get 3 and 4.
            action->priority = element.NumberOr("priority", static_cast<double>(already + read.size()));
            read.push_back(std::move(action));
        }
        return read;
    }

    // Shared by "payments.update" and "diamonds.update", which differ only in where they store the
    // result. It changes no session field itself.
    RecordList<Payment> ReadPayments(const EventReader& r) {
        RecordList<Payment> payments;
        for (const EventReader& element : r.Objects("payments")) {
            auto payment = session().Make<Payment>("payment");
            payment->money = element.Integer("money");
            payment->bonus = element.Integer("bonus");
            payment->total_money = element.Integer("totalMoney");
            payment->total_bonus_money = element.Integer("totalBonusMoney");
            payment->product_id = element.Text("productId");
            payment->network_money = element.Number("networkMoney");
            payment->data_node = element.shared();
            payments.push_back(std::move(payment));
        }
        return payments;
    }

    // Appends the records, restores the priority order and tells the scripts. `add_event` is true
    // for "promo.add" only; it marks the promotions as not yet shown and tries to present each new
    // one.
    void AddPromoActions(RecordList<PromoAction> read, bool add_event) {
        if (add_event) online_.app.app_data().Set(PROMO_ACTIONS_SHOWN, false);
        for (auto& action : read) {
            // The list gets its own reference and the loop keeps `action`, which is still needed
            // below.
            fields().promo_actions.push_back(action);
            if (!add_event) continue;
            if (action->id == kHappyTimePromoId) {
                // A failure to show one promotion is only logged. It stays in the list, and the
                // remaining ones, the sort and the calls to the scripts still take place.
                try {
                    OnNewHappyTime(action);
                } catch (const std::exception& e) {
                    Log("Happy time promotion ", action->unique_id, " not shown: ", e.what());
                }
            } else {
                Online& online = online_;
                // Opening waits for the next update, when the list is sorted and the lobby knows
                // of it. The conditions are tested inside the callback because the screen may have
                // changed in the meantime.
                online_.app.shell().ExecuteOnNextUpdate(script::Callback::Make([&online](const script::Values&) {
                    if (LobbyPanelMayOpen(online)) CallIfPresent(online, "lobby", "OpenPromoActions", {true});
                    return Value();
                }), false);
            }
        }
        // The sort must be stable so that equal priorities keep their order of arrival: A with 2,
        // B with 0 and C with 2 become B, A, C.
        std::stable_sort(fields().promo_actions.begin(), fields().promo_actions.end(),
                         [](const auto& a, const auto& b) { return a->priority < b->priority; });
        CallIfPresent(online_, "lobby", "OnPromoActionsUpdated");
        CallIfHas(online_, "buy_chips_window", "OnPromoActionsUpdated");
    }

    // The lobby is there, its promotions panel closed and no alert up.
    static bool LobbyPanelMayOpen(Online& online) {
        // This test is needed because Truthy would read the missing answer of an absent lobby as
        // "panel closed".
        if (!FindScreenScript(online, "lobby")) return false;
        if (Truthy(CallIfPresent(online, "lobby", "IsPromoOpened"))) return false;
        return !Truthy(CallIfPresent(online, "ui_windows", "IsAlertWindowShown"));
    }

    // Parks the promotion, drops it or shows it at once. It is parked on the loader screen and
    // during a battle, and dropped when the player is already at the slot it is for.
    void OnNewHappyTime(const std::shared_ptr<PromoAction>& action) {
        const Value record = RecordValue(online_.app.engine(), action.get());
        if (CurrentScreenName(online_) == "loader" || AppDataSet(online_, IS_BATTLE_ACTIVE)) {
            online_.app.app_data().Set(PENDING_HAPPY_HOUR_ACTION, record);
            return;
        }
        if (fields().current_slot_id) {
            // NaN stands for a missing number, since a real default could be mistaken for a slot
            // id. With `value1` 12 and current slot 12 no window opens.
            const double slot = SessionData::AdditionalNumber(*action, "value1", std::nan(""));
            if (std::isnan(slot)) Fail("Field 'value1' of 'promo_action.additional' is not a number");
            if (slot == static_cast<double>(*fields().current_slot_id)) return;
        }
        const bool lobby = FindScreenScript(online_, "lobby") != nullptr;
        const bool panel_open = lobby && Truthy(CallIfPresent(online_, "lobby", "IsPromoOpened"));
        // A closed panel opens in the lobby when no alert is up. With an alert up, or outside the
        // lobby, the window of `ui_windows` is used. An open panel needs neither.
        if (lobby && !panel_open && !Truthy(CallIfPresent(online_, "ui_windows", "IsAlertWindowShown")))
            CallIfPresent(online_, "lobby", "OpenPromoActions", {true});
        else if (!panel_open)
            CallIfPresent(online_, "ui_windows", "ShowHappyHourWindowAction", {record});
    }

    void ShowPendingPrizes() {
        // The hook, when set, replaces the script's global function. Without a hook, a global that
        // is not a function is passed over.
        if (session().hooks.show_pending_prizes) return session().hooks.show_pending_prizes();
        script::Engine& engine = online_.app.engine();
        const Value show = engine.GetGlobal("ShowPendingPrizes");
        if (show.IsFunction()) show.AsFunction()->Call();
    }

    Online& online_;
};

}  // namespace

void RegisterPromoEvents(Online& online) {
    // Checked here because the parsers use the session without testing it.
    if (!online.session) Fail("RegisterPromoEvents needs the session data");
    // The entries below share this object and keep it alive; it goes when the last of them is
    // removed.
    auto events = std::make_shared<PromoEvents>(online);
    auto add = [&](const char* name, void (PromoEvents::*parser)(const Node&)) {
        online.parsers[name] = [events, parser](const Node& event) { ((*events).*parser)(event); };
    };
    add("promo.init", &PromoEvents::PromoInit);
    add("promo.add", &PromoEvents::PromoAdd);
    add("promo.remove", &PromoEvents::PromoRemove);
    add("prize.update", &PromoEvents::PrizeUpdate);
    add("payments.update", &PromoEvents::PaymentsUpdate);
    add("diamonds.update", &PromoEvents::DiamondsUpdate);
    add("payment.check", &PromoEvents::PaymentCheck);
    add("powerup.store", &PromoEvents::PowerupStore);
    add("powerup.update", &PromoEvents::PowerupUpdate);
}

}  // namespace vellory::online
