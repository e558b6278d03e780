// online/events_slot.cpp: the slot-machine, bonus-game and double-game events. Header:
// online/events_slot.h.
#include "online/events_slot.h"

#include "core/application.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "online/analytics.h"
#include "online/connection.h"
#include "online/event_reader.h"
#include "online/pre_send_hooks.h"
#include "online/session_data.h"
#include "platform/log.h"
#include "script/callback.h"

namespace vellory::online {
namespace {

using platform::Node;
using script::Value;

// Lua's floored modulo, so that a negative sum reads its bits as Lua would.
bool FeatureBitSet(std::int64_t feature, int bit) {
    // `bit` is the value of the bit, not its index, and must be above 0. The remainder by twice
    // that value keeps this bit and the lower ones, so it reaches `bit` only when the bit is set.
    // Feature 5 with bit 4 gives 5 % 8 = 5, set; with bit 2 it gives 5 % 4 = 1, not set. For -1
    // and bit 4 the remainder -1 becomes 7, set. The sum is widened first so that doubling cannot
    // overflow an int.
    const std::int64_t span = 2 * static_cast<std::int64_t>(bit);
    std::int64_t rest = feature % span;
    if (rest < 0) rest += span;
    return rest >= bit;
}

// Keeps the slot list in the session and passes the play events on to the `level` script, which
// does the actual work. Only the notices of "bonus.pick" need memory between events, held in the
// two Asked members, so the parsers must share one instance.
class SlotEvents {
public:
    explicit SlotEvents(Online& online) : online_(online) {}

    SessionData& session() { return *online_.session; }
    Session& fields() { return online_.session->fields(); }

    void SlotsUpdate(const Node& event) {
        EventReader r = EventReader::ForEvent(event);
        RecordList<SlotEntry> slots;
        for (const EventReader& element : r.Objects("slots")) {
            const std::int64_t id = element.Integer("id");
            std::string path = element.Text("path");
            // Make takes `path` before it is moved into the record below; the other order would
            // hand it an emptied string.
            auto slot = session().Make<SlotEntry>(path);
            slot->id = id;
            slot->path = std::move(path);
            slot->game_name = element.Text("gameName");
            slot->level = element.Integer("level");
            slot->lines = element.Integer("lines");
            slot->voted = element.Flag("isVote", true);
            const std::int64_t feature = element.IntegerOr("feature", 0);
            element.IntegerOr("gameLevel", 1);   // read when "slot.init" is sent; checked here
            for (int bit : SLOT_FEATURES)
                if (FeatureBitSet(feature, bit)) slot->features.insert(bit);
            slot->data_node = element.shared();
            slots.push_back(std::move(slot));
        }
        // The list is replaced only after the last element was read, and the lobby is told
        // afterwards so that it finds the new slots.
        fields().slots = std::move(slots);
        CallIfHas(online_, "lobby", "OnSlotsUpdated");
    }

    void SlotInit(const Node&) {
        // The arrival of the event is what counts; its content is not read. It ends the wait for
        // the response and the ignoring of error "145".
        fields().waiting_for_slot_init_response = false;
        fields().ignored_errors.erase("145");
    }

    void SlotSpin(const Node& event) {
        if (online_.analytics) online_.analytics->LogFlurryEvent("SlotSpin", {}, true);
        ToLevel("OnSlotSpinResponse", event);
    }

    // Without a `level` script that has the operation, the event is dropped and not kept for
    // later.
    void ToLevel(const std::string& op, const Node& event) { CallIfHas(online_, "level", op, {EventValue(event)}); }

    void TimeBonusUpdate(const Node& event) {
        EventReader r = EventReader::ForEvent(event);
        // Read before the first script call, so that a malformed event does not reset the auto
        // spins.
        const bool is_new = r.Object("data").Flag("isNew");
        if (is_new) CallIfHas(online_, "level", "ResetAutoSpins");
        ScreenScript* level = FindScreenScript(online_, "level");
        if (!level) return;
        // A level without its own handler gets the general one, which also needs the event's name.
        // With neither, the event is ignored.
        if (level->Has("OnTimeBonusUpdate"))
            level->Call("OnTimeBonusUpdate", {EventValue(event)});
        else if (level->Has("OnUnsupportedEventReceived"))
            level->Call("OnUnsupportedEventReceived", {EventName(event).value_or(""), EventValue(event)});
    }

    void BonusMoney(const Node& event) {
        EventReader r = EventReader::ForEvent(event);
        const std::string money = r.Text("money");
        // Stored before the level is told, so its handler can already read the new amount. The
        // money stays text, as it was sent.
        online_.app.app_data().Set(BONUS_GAME_MONEY, money);
        ToLevel("OnBonusMoneyResponse", event);
    }

    void BonusPick(const Node& event) {
        // A hook set on the session takes precedence over the connection's. With neither, the
        // value stays empty and no notice is shown.
        const SessionHooks& hooks = session().hooks;
        std::optional<int> happy_time, open_doors;
        if (hooks.needs_show_promo_ended_action)
            happy_time = hooks.needs_show_promo_ended_action();
        else if (online_.connection)
            happy_time = online_.connection->pre_send_hooks().needs_show_promo_ended_action();
        if (hooks.needs_show_open_doors_promo_ended_action)
            open_doors = hooks.needs_show_open_doors_promo_ended_action();
        else if (online_.connection)
            open_doors = online_.connection->pre_send_hooks().needs_show_open_doors_promo_ended_action();

        // The dialogs must be there before the notice is asked for: otherwise it would be
        // remembered as shown and held back later on the same screen.
        if (happy_time && FindScreenScript(online_, "ui_windows") && !happy_time_asked_.Holds(online_, *happy_time)) {
            Online& online = online_;
            // The callback runs when the window closes, perhaps after this object is gone, so it
            // captures Online only.
            auto close = std::make_shared<script::Callback>([&online](const script::Values&) {
                OpenLobby(online);
                return Value();
            });
            CallIfPresent(online_, "ui_windows", "ShowHappyTimeActionEndedWindow", {*happy_time, Value(close)});
            happy_time_asked_.Remember(online_, *happy_time);
        }
        // Has its own memory, so a happy time notice with the same number does not hold this one
        // back.
        if (open_doors && FindScreenScript(online_, "ui_windows") && !open_doors_asked_.Holds(online_, *open_doors)) {
            CallIfPresent(online_, "ui_windows", "ShowOpenDoorsActionIsOver", {*open_doors});
            open_doors_asked_.Remember(online_, *open_doors);
        }
        // The level gets the pick in any case, after the notices.
        ToLevel("OnBonusPickResponse", event);
    }

private:
    // The session is tested again because this runs later, from the window's callback.
    static void OpenLobby(Online& online) {
        if (online.session && online.session->hooks.open_lobby)
            online.session->hooks.open_lobby();
        else
            online.app.shell().SetCurrentScreen("lobby", false, Value());
    }

    // A promotion-ended notice asked of the dialogs of one screen. Every notice leads to the lobby
    // when it closes, so until the screen changes it is shown or still queued: asking again would
    // queue one more copy per bonus pick.
    struct Asked {
        // A weak reference, so that remembering a notice does not keep a closed screen alive.
        std::weak_ptr<AnimationScreen> screen;
        std::optional<int> value;

        bool Holds(Online& online, int wanted) const {
            const auto current = CurrentScreen(online);
            // After value 7 was asked on one screen, 7 is held back there, while 8, or 7 on
            // another screen, is asked anew. Without the test of `current`, an expired screen
            // would equal "no screen" and count as a match.
            return value == wanted && current && screen.lock() == current;
        }
        void Remember(Online& online, int asked) {
            screen = CurrentScreen(online);
            value = asked;
        }
        static std::shared_ptr<AnimationScreen> CurrentScreen(Online& online) {
            // Null when there is no game yet, which Holds treats as "not asked".
            Shell& shell = online.app.shell();
            return shell.HasGame() ? shell.game().current_screen : nullptr;
        }
    };

    Online& online_;
    Asked happy_time_asked_;
    Asked open_doors_asked_;
};

}  // namespace

void RegisterSlotEvents(Online& online) {
    if (!online.session) Fail("RegisterSlotEvents needs the session data");
    // One object for the entries below, so the remembered notices last from one "bonus.pick" to
    // the next.
    auto events = std::make_shared<SlotEvents>(online);
    auto add = [&](const char* name, void (SlotEvents::*parser)(const Node&)) {
        online.parsers[name] = [events, parser](const Node& event) { ((*events).*parser)(event); };
    };
    auto to_level = [&](const char* name, const char* op) {
        // The operation's name is copied into the closure, which outlives this function.
        online.parsers[name] = [events, op = std::string(op)](const Node& event) { events->ToLevel(op, event); };
    };
    add("slots.update", &SlotEvents::SlotsUpdate);
    add("slot.init", &SlotEvents::SlotInit);
    add("slot.spin", &SlotEvents::SlotSpin);
    to_level("slot.fsgain", "OnFreeSpinsGain");
    to_level("select.spins", "OnSelectFreeSpins");
    add("timebonus.update", &SlotEvents::TimeBonusUpdate);
    // An entry that deliberately does nothing, so the event has a parser although no action
    // follows.
    online.parsers["bonus.init"] = [](const Node&) {};
    add("bonus.money", &SlotEvents::BonusMoney);
    add("bonus.pick", &SlotEvents::BonusPick);
    online.parsers["bonus.exit"] = [](const Node&) { Log("Bonus game exit received"); };
    to_level("double.init", "OnDoubleInitResponse");
    to_level("double.try", "OnDoubleTryResponse");
    to_level("double.exit", "OnDoubleExitResponse");
}

}  // namespace vellory::online
