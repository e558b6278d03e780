// online/pre_send_hooks.cpp
#include "online/pre_send_hooks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/application.h"
#include "core/settings/application_data.h"
#include "core/timers/timers.h"
#include "online/connection.h"
#include "online/event_reader.h"
#include "online/session_data.h"
#include "platform/log.h"

namespace vellory::online {

using script::Callback;
using script::Value;
using script::Values;
using Json = nlohmann::ordered_json;

namespace {

// Reads a field as a number whether the script sent 3 or "3". An absent field, a boolean, null or
// a container gives none.
std::optional<double> JsonNumber(const Json& request, const char* field) {
    auto it = request.find(field);
    if (it == request.end()) return std::nullopt;
    if (it->is_number()) return it->get<double>();
    if (it->is_string()) return ParseNumber(it->get<std::string>());
    return std::nullopt;
}

// A whole number of the request within [lo, hi]; none when absent, fractional or out of range.
// Requests come from scripts and carry whatever a Lua number holds (huge, NaN), which no cast
// may meet unchecked.
std::optional<std::int64_t> JsonInteger(const Json& request, const char* field, std::int64_t lo, std::int64_t hi) {
    auto it = request.find(field);
    if (it == request.end()) return std::nullopt;
    std::optional<std::int64_t> value;
    // In nlohmann's JSON, is_number_integer is true for unsigned values too, so they are excluded
    // here and get their own upper-bound check below.
    if (it->is_number_integer() && !it->is_number_unsigned()) {
        value = it->get<std::int64_t>();
    } else if (it->is_number_unsigned()) {
        const std::uint64_t u = it->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            value = static_cast<std::int64_t>(u);
    } else if (it->is_number_float()) {
        // A real is judged through its JSON text, never through a cast, which would be undefined
        // for huge values. NaN and infinity are dumped as "null", not as digits.
        value = ParseInteger(it->dump());
    } else if (it->is_string()) {
        value = ParseInteger(it->get<std::string>());
    }
    if (!value || *value < lo || *value > hi) return std::nullopt;
    return value;
}

// The bounds are held in 64 bits so that a value can be compared with the limits of int before it
// is narrowed.
constexpr std::int64_t kIntMin = std::numeric_limits<int>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// A whole number as an integer value, so that Lua and the JSON sent see 5, not 5.0.
Value NumberValue(double number) {
    // Below 9.0e15 a double still holds each whole number exactly, since its limit is 2^53, about
    // 9.007e15. NaN fails the first test and infinity the second, so neither reaches the cast.
    if (std::floor(number) == number && std::abs(number) < 9.0e15) return Value(static_cast<std::int64_t>(number));
    return Value(number);
}

// Copies a request into script values, going down into arrays and objects by recursion. Null and
// the remaining kinds become an empty value.
Value JsonToValue(const Json& json) {
    switch (json.type()) {
        case Json::value_t::boolean: return Value(json.get<bool>());
        case Json::value_t::number_integer: return Value(json.get<std::int64_t>());
        case Json::value_t::number_unsigned: return Value(static_cast<std::int64_t>(json.get<std::uint64_t>()));
        case Json::value_t::number_float: return Value(json.get<double>());
        case Json::value_t::string: return Value(json.get<std::string>());
        case Json::value_t::array: {
            std::vector<Value> items;
            for (const auto& item : json) items.push_back(JsonToValue(item));
            return Value::List(std::move(items));
        }
        case Json::value_t::object: {
            Value table = Value::NewTable();
            for (const auto& [key, item] : json.items()) table.Set(Value(key), JsonToValue(item));
            return table;
        }
        default: return Value();
    }
}

// The counterpart of JsonNumber for script values, so that list entries held as 1 or "1" compare
// as the same number.
std::optional<double> NumberOf(const Value& value) {
    if (value.IsNumber()) return value.AsNumber();
    if (value.IsText()) return ParseNumber(value.AsText());
    return std::nullopt;
}

// The `gameLevel` of the slot entry (1 when absent or not a whole number an int holds); none when
// the slot is not listed.
std::optional<int> SlotLevel(const SessionData& session, std::int64_t slot_id) {
    // The two kinds of failure differ on purpose for the level check: a listed slot with unusable
    // data counts as level 1, while an unlisted slot gives none, which the check treats as nothing
    // to report.
    for (const auto& slot : session.GetSlots()) {
        if (slot->id != slot_id) continue;
        if (!slot->data_node) return 1;
        platform::NodePtr level = slot->data_node->Child("gameLevel");
        if (!level || level->Attributes().empty()) return 1;
        // The level is the value of the node's first attribute, whatever that attribute is called.
        const std::optional<std::int64_t> value = ParseInteger(level->Attributes().front().second);
        if (!value || *value < kIntMin || *value > kIntMax) return 1;
        return static_cast<int>(*value);
    }
    return std::nullopt;
}

}  // namespace

PreSendHooks::PreSendHooks(Connection& connection)
    : connection_(connection), search_guid_random_(std::random_device{}()) {}

PreSendHooks::~PreSendHooks() {
    // The pending callbacks hold a raw connection pointer and reach back into these hooks, so they
    // must not fire once this object is gone.
    if (promo_ended_action_) promo_ended_action_->Stop();
    if (open_doors_action_) open_doors_action_->Stop();
}

// Picks at most one branch by event name, and may add fields to the shared request in place. The
// result is false in two cases: a spin after its promotion has ended, and a tutorial step already
// recorded. A request without a text event passes untouched.
bool PreSendHooks::Run(int /*plugin*/, const Request& request) {
    auto event = request->find("event");
    if (event == request->end() || !event->is_string()) return true;
    const std::string name = event->get<std::string>();
    Online& online = connection_.online();

    if (name == "slot.spin") return SlotSpin(request);
    if (name == "bonus.exit") {
        online.app.app_data().Set(BONUS_GAME_COMPLETED, Value(true));
    } else if (name == "slot.init") {
        SlotInit(request);
    } else if (name == "battle.search") {
        // The ping is handed over before the search is prepared. Its own event matches no branch
        // here, so it cannot set off another ping.
        SendPing();
        BattleSearch(request);
    } else if (name == "battle.interrupt") {
        SendPing();
        // Forgets the id that BattleSearch drew, so no search counts as active from here on.
        active_battle_search_id_.reset();
    } else if (name == "powerup.buy") {
        PowerupBuy(request);
    } else if (name == "achievement.select") {
        AchievementSelect(request);
    } else if (name == "tutorial.complete") {
        return TutorialComplete(request);
    } else if (name == "double.exit" || name == "double.init") {
        // One branch serves both ends of the double game: "double.init" passes true and
        // "double.exit" passes false. A missing overlay, or one without the function, is skipped.
        ScreenScript* overlay = connection_.FindScript("boosters_overlay");
        if (overlay && overlay->Has("SetBoostersForceDisabledDuringAutospin"))
            overlay->Call("SetBoostersForceDisabledDuringAutospin", {Value(name == "double.init")});
    } else if (name == "user.authenticate") {
        UserAuthenticate(request);
    } else if (name == "payment.check") {
        // The flag is set as the check is requested, without waiting for its outcome.
        if (online.session) online.session->fields().is_platform_depositor = true;
    }
    return true;
}

void PreSendHooks::SendPing() { connection_.SendMessage(1, NewRequest("user.ping")); }

// The window's callback asks for the lobby. It captures the connection pointer by value, as it
// runs after this function has returned. With no "ui_windows" script nothing is shown.
void PreSendHooks::ShowHappyTimeEnded(int duration) {
    ScreenScript* windows = connection_.FindScript("ui_windows");
    if (!windows) return;
    Connection* connection = &connection_;
    windows->Call("ShowHappyTimeActionEndedWindow",
                  {Value(duration), Value(Callback::Make([connection](const Values&) {
                       connection->RequestScreen("lobby");
                       return Value();
                   }))});
}

bool PreSendHooks::SlotSpin(const Request& request) {
    // The mark stays set after the window is shown, so each further spin shows it again and is
    // refused until ResetPromoEnded clears it. The top bar is not told of a refused spin.
    if (needs_show_promo_ended_) {
        ShowHappyTimeEnded(*needs_show_promo_ended_);
        return false;
    }
    ScreenScript* top = connection_.FindScript("top_ui");
    if (top && top->Has("OnSlotSpin")) top->Call("OnSlotSpin", {JsonToValue(*request)});
    return true;
}

void PreSendHooks::ResetPromoEnded() {
    // Stop comes before the pointers are dropped, since they are this class's only means of
    // stopping the actions.
    if (promo_ended_action_) promo_ended_action_->Stop();
    if (open_doors_action_) open_doors_action_->Stop();
    promo_ended_action_.reset();
    open_doors_action_.reset();
    needs_show_promo_ended_.reset();
    needs_show_open_doors_.reset();
}

void PreSendHooks::SlotInit(const Request& request) {
    Online& online = connection_.online();
    SessionData* session = online.session;
    if (!session) return;
    // The full 64-bit range means only a missing or non-whole slot id is refused. In that case the
    // waiting flag is still set, the current slot keeps its old value and no promotion check is
    // scheduled, but `gameType` is still filled in below.
    const std::optional<std::int64_t> slot_number = JsonInteger(*request, "slotId", kInt64Min, kInt64Max);
    session->fields().waiting_for_slot_init_response = true;
    if (slot_number) session->fields().current_slot_id = *slot_number;
    const std::int64_t slot_id = slot_number.value_or(0);

    // A re-sent entry schedules afresh: the checks of the previous entry must not fire with the
    // data they no longer belong to.
    if (promo_ended_action_) promo_ended_action_->Stop();
    if (open_doors_action_) open_doors_action_->Stop();
    promo_ended_action_.reset();
    open_doors_action_.reset();

    Timer* main = connection_.MainTimer();
    if (main && slot_number) {
        const double now = main->GetTime();
        Connection* connection = &connection_;
        // The check: the player's level against the slot's, both read when it fires.
        auto level_too_low = [connection, slot_id]() -> std::optional<int> {
            // Returns the slot's level only if the player is below it: level 12 against 15 gives
            // 15, while 15 against 15 gives none. Missing session, level or slot also gives none,
            // so the player is not interrupted on incomplete data.
            SessionData* s = connection->online().session;
            if (!s || !s->GetUserLevel()) return std::nullopt;
            std::optional<int> slot_level = SlotLevel(*s, slot_id);
            if (!slot_level || s->GetUserLevel()->id >= *slot_level) return std::nullopt;
            return slot_level;
        };

        // Only the first action of type 5 whose `value1` equals this slot is used. The loop ends
        // there even when its duration is unusable, so there is at most one such check for an
        // entry.
        for (const auto& action : session->GetHappyTimePromoActions()) {
            if (SessionData::AdditionalNumber(*action, "type", 0) != 5) continue;
            if (SessionData::AdditionalNumber(*action, "value1", 0) != static_cast<double>(slot_id)) continue;
            // The duration is passed to the window as an int, so it is checked against that range
            // before narrowing; an absent one counts as 1.
            const std::optional<std::int64_t> code = SessionData::AdditionalInteger(*action, "duration", 1);
            if (!code || *code < kIntMin || *code > kIntMax) {
                Log("WARNING: happy-time promotion ", action->unique_id, " has no usable duration; not checked");
                break;
            }
            const int duration = static_cast<int>(*code);
            // An action already over counts as zero seconds left. The check runs one second before
            // the end: with `time_end` 100 and `now` 40 it waits 59 seconds, and with half a
            // second left it waits 0.01.
            const double left = std::max(0.0, action->time_end - now);
            // Less than a second left would give a negative delay, which never fires.
            promo_ended_action_ = main->DelayedAction(
                std::max(0.01, left - 1), Callback::Make([connection, level_too_low, duration](const Values&) {
                    if (!level_too_low()) return Value();
                    // The mark is set before the screen is looked at. While "loader" is up the
                    // window is skipped, but the mark remains and SlotSpin shows the window at the
                    // next spin.
                    connection->pre_send_hooks().needs_show_promo_ended_ = duration;
                    if (connection->CurrentScreenName() != std::optional<std::string>("loader"))
                        connection->pre_send_hooks().ShowHappyTimeEnded(duration);
                    return Value();
                }));
            break;
        }
        // Unlike the loop above, this one does not compare the action with the slot; the first
        // action with id 26 is taken and only the level decides.
        for (const auto& action : session->GetPromoActions()) {
            if (action->id != 26) continue;
            const double left = std::max(0.0, action->time_end - now);
            // Fires three seconds before the end: 60 seconds left gives a delay of 57, and 2
            // seconds left gives 0.01.
            open_doors_action_ = main->DelayedAction(
                std::max(0.01, left - 3), Callback::Make([connection, level_too_low](const Values&) {
                    std::optional<int> level = level_too_low();
                    if (!level) return Value();
                    // The level is kept even when "loader" prevents the window. This mark does not
                    // hold back spins, as SlotSpin tests only the other one.
                    connection->pre_send_hooks().needs_show_open_doors_ = *level;
                    if (connection->CurrentScreenName() == std::optional<std::string>("loader")) return Value();
                    if (ScreenScript* windows = connection->FindScript("ui_windows"))
                        windows->Call("ShowOpenDoorsActionIsOver", {NumberValue(*level)});
                    return Value();
                }));
            break;
        }
    }

    // A battle entry leaves here, so it never sends the tutorial step below.
    if (online.app.app_data().Get(IS_BATTLE_ACTIVE).Truthy()) {
        (*request)["gameType"] = 2;
        return;
    }
    (*request)["gameType"] = 1;
    // Steps may be stored as numbers or as text, so each goes through NumberOf; an entry that is
    // neither gives none, which is not equal to 1.
    const bool step_one_done = std::any_of(session->GetTutorials().begin(), session->GetTutorials().end(),
                                           [](const Value& step) { return NumberOf(step) == 1.0; });
    if (!step_one_done) {
        // Sent from inside the hook, so it is handed over before the slot entry has finished its
        // own preparation. The step is not recorded here; TutorialComplete does that when such a
        // request runs through Run.
        Request tutorial = NewRequest("tutorial.complete");
        (*tutorial)["step"] = 1;
        connection_.SendMessage(1, tutorial);
    }
}

void PreSendHooks::BattleSearch(const Request& request) {
    // Both ends are included, so the id lies between 1 and 10000. The same number is remembered
    // and written into the request, and each run of this hook draws a new one and replaces both.
    std::uniform_int_distribution<int> guid(1, 10000);
    const int id = guid(search_guid_random_);
    active_battle_search_id_ = id;
    (*request)["guid"] = id;
}

// Takes the price from the local diamond count as the request passes, without waiting for an
// answer. With 500 diamonds, a price of 30 and a count of 4, 380 remain. The count is written only
// at the end, so each early return leaves it unchanged.
void PreSendHooks::PowerupBuy(const Request& request) {
    SessionData* session = connection_.online().session;
    if (!session) return;
    const std::optional<std::int64_t> id = JsonInteger(*request, "id", kInt64Min, kInt64Max);
    const std::optional<std::int64_t> count = JsonInteger(*request, "count", kInt64Min, kInt64Max);
    // Stays zero when the id is unreadable or not in the store, and the subtraction below then
    // changes nothing.
    std::int64_t total = 0;
    for (const auto& item : session->GetPowerupsStore())
        if (id && item->id == *id) {
            // An absent count makes the cost zero, whereas a count that is present but unusable
            // stops the deduction with a warning.
            if (request->contains("count") && !count) {
                Log("WARNING: \"powerup.buy\" with a count that is not a whole number; diamonds left as they are");
                return;
            }
            // The builtin returns true when the product does not fit in 64 bits, where a plain
            // multiplication would be undefined.
            if (__builtin_mul_overflow(item->price, count.value_or(0), &total)) {
                Log("WARNING: \"powerup.buy\" costs more diamonds than can be counted; diamonds left as they are");
                return;
            }
            break;
        }
    std::int64_t left = 0;
    // Checked like the product: taking away a negative total can run past the upper limit.
    if (__builtin_sub_overflow(session->fields().user_diamonds, total, &left)) {
        Log("WARNING: \"powerup.buy\" would take the diamonds past counting; diamonds left as they are");
        return;
    }
    session->fields().user_diamonds = left;
}

void PreSendHooks::AchievementSelect(const Request& request) {
    SessionData* session = connection_.online().session;
    if (session) {
        auto checked = request->find("checked");
        // Only a JSON true counts as checked; an absent field, a number or the text "true" clears
        // the selection.
        const bool on = checked != request->end() && checked->is_boolean() && checked->get<bool>();
        // Group 0 stands for no selection, used when unchecked and also when the id is not a whole
        // number.
        const std::int64_t group = on ? JsonInteger(*request, "id", kInt64Min, kInt64Max).value_or(0) : 0;
        const std::int64_t me = session->GetUserId();
        // The player can appear in both lists, each with an entry of its own to update, so neither
        // search stops at a match.
        for (const auto* list : {&session->fields().top_daily_players, &session->fields().friends})
            for (const auto& person : *list)
                if (person->user_id == me) person->achiev_group_id = group;
    }
    // Called after the lists are updated, so a lobby that reads them sees the new group. It is
    // called without a session too.
    ScreenScript* lobby = connection_.FindScript("lobby");
    if (lobby && lobby->Has("OnPlayerSelectedAchievementUpdated")) lobby->Call("OnPlayerSelectedAchievementUpdated");
}

bool PreSendHooks::TutorialComplete(const Request& request) {
    SessionData* session = connection_.online().session;
    const std::optional<double> step = JsonNumber(*request, "step");
    if (session && step) {
        // Compared as numbers, so a stored "2" matches a requested 2. A repeated step returns
        // before the ping, so it causes no traffic from this hook.
        for (const Value& done : session->GetTutorials())
            if (NumberOf(done) == *step) return false;
    }
    SendPing();
    // Recording the step now, not on an answer, makes a second request for it return false at
    // once. A request without a readable step is let through and leaves no record.
    if (session && step) session->fields().tutorials.push_back(NumberValue(*step));
    return true;
}

void PreSendHooks::UserAuthenticate(const Request& request) {
    // Language and migration state are read afresh at each login. `migration` is true only for the
    // exact text "true"; an unset property gives false.
    Application& app = connection_.online().app;
    (*request)["lang"] = app.localization().GetCurrentLocale();
    (*request)["migration"] = app.config().GetProfileProperty("AccountMigrationInProgress") == "true";
}

}  // namespace vellory::online
