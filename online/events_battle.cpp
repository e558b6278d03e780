// online/events_battle.cpp: the battle events. Header: online/events_battle.h.
#include "online/events_battle.h"

#include "core/application.h"
#include "online/connection.h"
#include "online/event_reader.h"
#include "online/events_common.h"
#include "online/pre_send_hooks.h"
#include "online/session_data.h"
#include "platform/log.h"
#include "script/callback.h"

namespace vellory::online {
namespace {

using platform::Node;
using script::Value;

// player_info: one side of a found battle.
struct PlayerInfo {
    std::int64_t user_id = 0;
    std::string first_name, last_name, photo;
    std::int64_t level = 1;
    std::int64_t wins = 0, loses = 0;

    // Builds a fresh table on each call, so a caller may add keys to the result without changing
    // the struct; InviteData::ToValue does so with the rating.
    Value ToValue() const {
        Value t = Value::NewTable();
        t.Set("user_id", user_id);
        t.Set("first_name", first_name);
        t.Set("last_name", last_name);
        t.Set("photo", photo);
        t.Set("level", level);
        t.Set("wins", wins);
        t.Set("loses", loses);
        return t;
    }
};

// invite_data: a battle invitation.
struct InviteData {
    std::int64_t mode_id = 0;
    PlayerInfo opponent;
    std::int64_t rating = 0;

    // The rating goes into the opponent's table, beside the player fields, and not next to
    // mode_id: a script finds it under opponent.
    Value ToValue() const {
        Value o = opponent.ToValue();
        o.Set("rating", rating);
        Value t = Value::NewTable();
        t.Set("mode_id", mode_id);
        t.Set("opponent", o);
        return t;
    }
};

// The fields both player readers share; `photo` as received.
PlayerInfo ReadPlayer(const EventReader& player) {
    // Just userId is required, and without it the read raises. A player sent with userId alone
    // gets empty names and photo, level 1 and no wins or loses.
    PlayerInfo info;
    info.user_id = player.Integer("userId");
    info.first_name = player.TextOr("firstName", "");
    info.last_name = player.TextOr("lastName", "");
    info.photo = player.TextOr("photo", "");
    info.level = player.IntegerOr("level", 1);
    info.wins = player.IntegerOr("wins", 0);
    info.loses = player.IntegerOr("loses", 0);
    return info;
}

class BattleEvents {
public:
    // Keeps a reference and no event state of its own; what outlasts an event goes to the session
    // fields or the application data.
    explicit BattleEvents(Online& online) : online_(online) {}

    SessionData& session() { return *online_.session; }
    Session& fields() { return online_.session->fields(); }

    void BattleInit(const Node& event) {
        EventReader r = EventReader::ForEvent(event);
        const double timeout = r.NumberOr("timeout", 0);
        // Filled locally and moved into the session at the end, so an error in a late element
        // leaves the earlier offers in place.
        RecordList<Battle> battles;
        std::vector<std::size_t> left_out;
        for (const EventReader& element : r.Objects("battles")) {
            // Read before the mode count is checked, so a missing slotId fails the whole event
            // even for a battle that would be left out.
            const std::int64_t slot_id = element.Integer("slotId");
            const std::vector<EventReader> modes = element.Objects("modes");
            // A battle needs three modes. With 2 it is skipped and the others still load; with 5
            // the first three are taken and the fields of the last two are never read.
            if (modes.size() < 3) {
                left_out.push_back(modes.size());
                continue;
            }
            auto battle = session().Make<Battle>("battle");
            battle->slot_id = slot_id;
            // Keeps the element's node through its shared pointer, so the record can use it after
            // the event is gone.
            battle->data_node = element.shared();
            for (std::size_t i = 0; i < 3; ++i) {
                const EventReader& m = modes[i];
                auto mode = session().Make<BattleMode>("battle_mode");
                // The ids, level and winType must be present; time, coinsFee and winMoney read as
                // 0 when absent.
                mode->id = m.Integer("id");
                mode->time = m.NumberOr("time", 0);
                mode->bet_id = m.Integer("betId");
                mode->coins_fee = m.IntegerOr("coinsFee", 0);
                mode->level = m.Integer("level");
                mode->win_type = m.Integer("winType");
                mode->win_money = m.IntegerOr("winMoney", 0);
                battle->modes.push_back(std::move(mode));
            }
            battles.push_back(std::move(battle));
        }
        // Logged after the loop, so an event that fails halfway reports no ignored battles.
        for (std::size_t count : left_out) Log("Battle with modes count ", count, " ignored");
        // Replaces the whole list: an empty "battles" array clears the offers, and an absent
        // timeout is stored as 0.
        fields().battles = std::move(battles);
        fields().battles_timeout = timeout;
    }

    void BattleSearch(const Node& event) {
        EventReader r = EventReader::ForEvent(event);
        const std::int64_t guid = r.IntegerOr("guid", 0);
        const std::int64_t status = r.IntegerOr("status", 0);
        PreSendHooks* hooks = online_.connection ? &online_.connection->pre_send_hooks() : nullptr;
        const std::optional<int> pending = hooks ? hooks->active_battle_search_id() : std::nullopt;
        // A search counts as ours when an id is pending and equals the event's guid. Without a
        // connection there is no pending id, so the answer is no.
        const bool ours = pending && *pending == guid;
        const bool dialogs = FindScreenScript(online_, "ui_windows") != nullptr;

        std::optional<std::pair<PlayerInfo, PlayerInfo>> players;
        // The two players are read just when they will be used; an event for another search, or
        // with another status, needs no "you" or "opponent".
        if (ours && status == 1 && dialogs) {
            PlayerInfo you = ReadPlayer(r.Object("you"));
            PlayerInfo opponent = ReadPlayer(r.Object("opponent"));
            you.photo = BattlePhoto(you.photo, fields().login_server);
            opponent.photo = BattlePhoto(opponent.photo, fields().login_server);
            players.emplace(std::move(you), std::move(opponent));
        }
        // Read whole: from here on nothing can fail on the event's data.
        if (hooks) hooks->ClearActiveBattleSearchId();
        if (!ours || !dialogs) return;
        // Set exactly when the search is ours, status is 1 and the dialogs were found, so those
        // conditions need no second test here.
        if (players) {
            Value pair = Value::NewTable();
            pair.Set("you", players->first.ToValue());
            pair.Set("opponent", players->second.ToValue());
            // Stored before the dialogs are told, so a script can already find both players in the
            // application data during the call.
            online_.app.app_data().Set(BATTLE_PLAYERS_INFO, pair);
            CallIfPresent(online_, "ui_windows", "OnBattleSearchSucceeded", {EventValue(event)});
        } else if (status == 2) {
            CallIfPresent(online_, "ui_windows", "HideWindow");
            // HideWindow runs script code, so the script is looked up again instead of relying on
            // the earlier test.
            ScreenScript* windows = FindScreenScript(online_, "ui_windows");
            if (!windows) return;
            std::vector<std::string> lines;
            // Makes the keys BATTLES_LOCKED_ERROR_LINE1 to BATTLES_LOCKED_ERROR_LINE5, one text
            // line for each.
            for (int i = 1; i <= 5; ++i)
                lines.push_back(online_.app.localization().GetLocalizedString("BATTLES_LOCKED_ERROR_LINE" +
                                                                              std::to_string(i)));
            // Does nothing and captures nothing, so it may be called after this handler has
            // returned.
            auto close = script::Callback::Make([](const script::Values&) { return Value(); });
            // Arguments go by position: the callback is third and the list of lines fifth, with
            // empty values holding the places between.
            windows->Call("ShowAlertWindow",
                          {Value(), Value(), Value(close), Value(), Value::List(std::vector<Value>(lines.begin(), lines.end()))});
        }
    }

    void BattleInvite(const Node& event) {
        const std::string screen = CurrentScreenName(online_);
        // Tested before any field is read, so an invitation that is not wanted on this screen is
        // dropped without its fields being checked.
        if (screen != "lobby" && !AppDataSet(online_, IS_BATTLE_ACTIVE)) return;
        EventReader r = EventReader::ForEvent(event);
        InviteData invite;
        invite.mode_id = r.Integer("modeId");
        const EventReader opponent = r.Object("opponent");
        invite.opponent = ReadPlayer(opponent);
        invite.rating = opponent.IntegerOr("rating", 0);

        const Value value = invite.ToValue();
        // The test is whether a call was made, not what the script answered: a level script that
        // returns false has still taken the invitation, and the lobby is not asked.
        if (CallIfHas(online_, "level", "OnBattleInvite", {value})) return;
        if (CallIfPresent(online_, "lobby", "OnBattleInvite", {value})) return;
        // Reached on the loader just while IS_BATTLE_ACTIVE is set, given the first test. A second
        // invitation overwrites the parked one; on other screens it is dropped.
        if (screen == "loader") online_.app.app_data().Set(BATTLE_INVITE_DATA, value);
    }

    void BattleCancelInvite(const Node& event) {
        const std::int64_t user_id = EventReader::ForEvent(event).IntegerOr("userId", 0);
        CallIfPresent(online_, "ui_windows", "OnBattleInviteCanceled", {user_id});
    }

    void BattleLoading(const Node& event) {
        // Percent to fraction: 45 becomes 0.45, and an absent field gives 0.
        const double progress = EventReader::ForEvent(event).NumberOr("progress", 0) / 100;
        // Stored whether or not a level script can take the call, so the value can be picked up
        // later.
        online_.app.app_data().Set(BATTLE_OPPONENT_LOADING_PROGRESS, progress);
        CallIfHas(online_, "level", "SetOpponentLoadingProgress", {progress});
    }

    void BattleResult(const Node& event) {
        EventReader r = EventReader::ForEvent(event);
        const std::int64_t status = r.IntegerOr("status", 0);
        const std::int64_t money = r.IntegerOr("money", 0);
        const double rating = r.NumberOr("rating", 0);
        const bool interrupted = r.Flag("interrupted");
        CallIfHas(online_, "level", "OnBattleResult", {status, money, rating, interrupted});
    }

    void BattleInterrupt(const Node&) {
        // An unset flag counts as not waiting; then just the interrupt flag and the script call
        // below apply.
        if (fields().waiting_for_slot_init_response.value_or(false)) {
            fields().ignored_errors.insert("145");
            // Stands in for the request text when there is no connection or no stored slot request
            // with a message.
            std::string pending = "slot.init";
            if (online_.connection) {
                StoredMessages& stored = online_.connection->stored();
                for (const StoredMessage& entry : stored.entries())
                    if (entry.message_id == SLOT_INIT_MESSAGE && entry.message) {
                        // The text has to be taken before RemoveFirst below drops an entry from
                        // the store.
                        pending = entry.message->dump();
                        break;
                    }
                stored.RemoveFirst(SLOT_INIT_MESSAGE);
            }
            fields().ignored_error_requests["145"] = pending;
            fields().current_slot_id.reset();
        }
        // Set before the script call, so OnBattleInterrupt already sees the flag.
        online_.app.app_data().Set(BATTLE_INTERRUPTED, true);
        CallIfHas(online_, "level", "OnBattleInterrupt");
    }

private:
    Online& online_;
};

}  // namespace

std::string BattlePhoto(const std::string& photo, const std::optional<std::string>& login_server) {
    // Searching backwards from position 0 can match just at the start, so this is a prefix test.
    // The early return also ensures that the photo has a first character and the server a value
    // below.
    if (photo.empty() || photo.rfind("http", 0) == 0 || !login_server) return photo;
    // An empty server text has no last character, so it is tested before back().
    const bool server_slash = !login_server->empty() && login_server->back() == '/';
    const bool photo_slash = photo.front() == '/';
    // Both sides bring a slash and one is cut: "host/" and "/a.png" give "host/a.png".
    if (server_slash && photo_slash) return *login_server + photo.substr(1);
    // "host" and "a.png" get a slash put between them; if one side has it already, nothing is
    // added.
    return *login_server + (server_slash || photo_slash ? "" : "/") + photo;
}

void RegisterBattleEvents(Online& online) {
    if (!online.session) Fail("RegisterBattleEvents needs the session data");
    auto events = std::make_shared<BattleEvents>(online);
    // Each stored parser holds its own copy of the shared pointer, which keeps the BattleEvents
    // object alive after this function returns. The Online object is held by reference and must
    // outlive the parsers.
    auto add = [&](const char* name, void (BattleEvents::*parser)(const Node&)) {
        online.parsers[name] = [events, parser](const Node& event) { ((*events).*parser)(event); };
    };
    add("battle.init", &BattleEvents::BattleInit);
    add("battle.search", &BattleEvents::BattleSearch);
    add("battle.invite", &BattleEvents::BattleInvite);
    add("battle.cancelinvite", &BattleEvents::BattleCancelInvite);
    add("battle.loading", &BattleEvents::BattleLoading);
    add("battle.result", &BattleEvents::BattleResult);
    add("battle.interrupt", &BattleEvents::BattleInterrupt);
    // Needs no field of the event, so it bypasses BattleEvents; a level script without the
    // operation is passed over.
    online.parsers["battle.start"] = [&online](const Node&) { CallIfHas(online, "level", "OnBattleStart"); };
    online.parsers["battle.info"] = [&online](const Node& event) {
        CallIfHas(online, "level", "OnBattleInfoUpdated", {EventValue(event)});
    };
}

}  // namespace vellory::online
