// online/events_lobby.cpp: the login, lobby and player events. Header: online/events_lobby.h.
#include "online/events_lobby.h"

#include "core/application.h"
#include "online/connection.h"
#include "online/event_reader.h"
#include "online/service_address.h"
#include "online/session_data.h"
#include "platform/log.h"

namespace vellory::online {
namespace {

using platform::Node;
using script::Value;

// Either amount may be missing and counts as 0; the object itself is demanded by the callers
// through Object.
BonusValue ReadBonusValue(const EventReader& object) {
    return BonusValue{object.IntegerOr("coins", 0), object.IntegerOr("diamonds", 0)};
}

// ParseUserLevel: one level object, read whole before anything is stored.
std::shared_ptr<UserLevel> ReadUserLevel(SessionData& session, const EventReader& object) {
    // The record stays out of the session fields until UserLevelEvent has read both levels. All
    // three bonus objects must be present, though each may be empty.
    auto level = session.Make<UserLevel>("user_level");
    level->id = object.Integer("id");
    level->wagering = object.Integer("wagering");
    level->max_bet_id = object.Integer("maxBetId");
    level->bonus = ReadBonusValue(object.Object("bonus"));
    level->mega_bonus = ReadBonusValue(object.Object("megaBonus"));
    level->super_bonus = ReadBonusValue(object.Object("superBonus"));
    return level;
}

std::vector<Value> TutorialValues(const std::vector<std::string>& steps) {
    return std::vector<Value>(steps.begin(), steps.end());
}

bool GooglePlayServicesOn(Online& online) {
    Value status = online.app.app_data().Get(GOOGLE_PLAY_SERVICES_STATUS);
    // The kind is tested first, so just a boolean true counts; a number or text under this key
    // does not, unlike with AppDataSet.
    return status.kind() == Value::Kind::Boolean && status.AsBool();
}

// Setting nullopt clears the property. Both a completed migration and details without success end
// here.
void RemoveMigrationProperty(Online& online) {
    online.app.config().SetProfileProperty(std::string(ACCOUNT_MIGRATION_IN_PROGRESS_ATTRIBUTE), std::nullopt);
}

class LobbyEvents {
public:
    // One instance serves all the events registered through it and keeps nothing between them but
    // this reference.
    explicit LobbyEvents(Online& online) : online_(online) {}

    SessionData& session() { return *online_.session; }
    Session& fields() { return online_.session->fields(); }

    void UserAuthenticate(const Node& event) {
        EventReader r = EventReader::ForEvent(event);
        const std::int64_t user_id = r.Integer("userId");
        // An absent flag stays nullopt and is stored as such below, replacing an earlier answer;
        // unknown is thus kept apart from false.
        const std::optional<bool> depositor = r.OptionalFlag("depositor");
        const std::optional<bool> platform_depositor = r.OptionalFlag("platformDep");
        fields().user_id = user_id;
        fields().is_depositor = depositor;
        fields().is_platform_depositor = platform_depositor;
        // Runs after the three fields are stored, so the hook sees the new user id in the session.
        // It may be unset, hence the test.
        if (session().hooks.on_authenticated) session().hooks.on_authenticated(event);
    }

    void LobbyInit(const Node& event) {
        EventReader r = EventReader::ForEvent(event);
        // The field must be present but may be empty; the empty case is sorted out after the
        // reading.
        const std::string url = r.Text("loginServerUrl");
        const double grant_time = r.Number("grantTime");
        RecordList<Bet> bets;
        for (const EventReader& element : r.Objects("bets")) {
            auto bet = session().Make<Bet>("bet");
            bet->id = element.Integer("id");
            bet->money = element.Integer("money");
            bets.push_back(std::move(bet));
        }
        // Optionals keep an absent amount apart from a sent 0: the first leaves the session's
        // value alone, the second overwrites it.
        std::optional<double> install_bonus;
        std::optional<std::int64_t> welcome_coins, welcome_diamonds;
        if (std::optional<EventReader> bonus = r.OptionalObject("bonus")) {
            install_bonus = bonus->OptionalNumber("installMobileVersionBonus");
            welcome_coins = bonus->OptionalInteger("welcomeCoins");
            welcome_diamonds = bonus->OptionalInteger("welcomeDiamonds");
        }
        RecordList<LobbyBonus> lobby_bonuses;
        // Asked once before the loop, so all the bonuses of one event are judged by the same
        // answer.
        const bool google_play = GooglePlayServicesOn(online_);
        for (const EventReader& element : r.OptionalObjects("bonuses")) {
            auto bonus = session().Make<LobbyBonus>("lobby_bonus");
            bonus->type = element.Integer("type");
            bonus->coins = element.IntegerOr("coins", 0);
            bonus->diamonds = element.IntegerOr("diamonds", 0);
            bonus->expired = element.Flag("expired");
            // Bonuses of type 3 are kept just with Google Play services on. The test follows the
            // reads, so a malformed one still fails the event even when it would be dropped.
            if (bonus->type == 3 && !google_play) continue;
            lobby_bonuses.push_back(std::move(bonus));
        }
        // The last read of the event: an error up to here leaves the session as it was, and
        // changes start below.
        std::vector<Value> tutorials = TutorialValues(r.OptionalTexts("tutorials"));

        // A JSON null arrives as ""; it counts as no address.
        const std::optional<std::string> payment_url = url.empty() ? std::nullopt : std::optional(url);
        // Photo paths are fetched from this host: only the payment hosts that receipts may reach.
        const bool development = online_.connection && online_.connection->GetVornPort() == VORN_DEV_PORT;
        // An empty or refused address leaves login_server alone, so photo paths go on being joined
        // to the earlier host.
        if (payment_url && IsAllowedServiceUrl(*payment_url, PAYMENT_CHECK_HOSTS, development))
            fields().login_server = LoginServerOf(*payment_url);
        else if (payment_url)
            Log("Login server address refused, the previous one is kept");
        // An empty address reaches the hook as nullopt. The grant period, bets and bonuses are
        // stored after this call, so a hook reading them from the session gets the previous ones.
        if (session().hooks.on_payment_url_updated) session().hooks.on_payment_url_updated(payment_url);
        fields().grant_period = grant_time;
        // The server always sends the whole list; appending doubled every step on a second
        // "lobby.init" in one connection (the login re-send).
        fields().bets = std::move(bets);
        // Without a new amount the earlier install bonus stays, unlike the lobby bonuses, which
        // are replaced even by an empty list.
        if (install_bonus) fields().install_bonus = install_bonus;
        // One of the two is enough: 500 coins without diamonds are stored as 500 and 0. With
        // neither, the earlier welcome bonus stays.
        if (welcome_coins || welcome_diamonds) {
            BonusValue welcome;
            welcome.coins = welcome_coins.value_or(0);
            welcome.diamonds = welcome_diamonds.value_or(0);
            fields().welcome_bonus = welcome;
        }
        fields().lobby_bonuses = std::move(lobby_bonuses);
        fields().tutorials = std::move(tutorials);
    }

    void UserLevelEvent(const Node& event) {
        EventReader r = EventReader::ForEvent(event);
        EventReader levels = r.Object("levels");
        // Both levels are read before either is stored, so a fault in nextLevel does not leave a
        // half-applied event.
        std::shared_ptr<UserLevel> current = ReadUserLevel(session(), levels.Object("currentLevel"));
        std::shared_ptr<UserLevel> next = ReadUserLevel(session(), levels.Object("nextLevel"));

        // A flag and a plain id rather than an optional, which GCC's Release build takes for
        // possibly uninitialized.
        const bool had_level = fields().user_level != nullptr;
        // Copied before user_level is replaced, since the comparison below needs the old id. The 0
        // is just a filler, never compared without had_level.
        const std::int64_t previous = had_level ? fields().user_level->id : 0;
        // The map and user_level share one record. Should both levels carry the same id, the next
        // one takes the map entry while user_level stays with the current one.
        fields().user_levels[current->id] = current;
        fields().user_level = current;
        fields().user_levels[next->id] = next;
        // The user can also appear in the daily top and among the friends; those entries get the
        // new level too, so the lists agree with user_level.
        for (RecordList<Person>* people : {&fields().top_daily_players, &fields().friends})
            for (const auto& person : *people)
                if (person->user_id == fields().user_id) person->level = current->id;

        CallIfPresent(online_, "top_ui", "OnUserLevelUpdated", {RecordValue(online_.app.engine(), current.get())});
        // The first level received is no level-up, nor is a repeat of the same id. Going from 4 to
        // 5 outside the lobby is one.
        if (had_level && previous != current->id && CurrentScreenName(online_) != "lobby") {
            std::optional<Value> taken = CallIfHas(online_, "level", "OnUserLevelUp");
            // Here the script's answer counts: the window is left out just when OnUserLevelUp
            // returns a true value. Without a level script or that operation, taken is empty and
            // the window is shown.
            if (!(taken && taken->Truthy())) CallIfPresent(online_, "ui_windows", "ShowLevelUpWindow");
        }
    }

    void UserUpdate(const Node& event) {
        EventReader r = EventReader::ForEvent(event);
        // All three are optional; an absent one leaves the stored amount untouched and, for
        // diamonds and money, makes no balance call.
        const std::optional<std::int64_t> diamonds = r.OptionalInteger("diamonds");
        const std::optional<std::int64_t> money = r.OptionalInteger("money");
        const std::optional<std::int64_t> wagering = r.OptionalInteger("wagering");
        // Read before the reset further down. It silences just the top bar's balance calls; the
        // session, the lobby and the level script still get the new amounts.
        const bool tell_top_bar = !fields().ignore_next_balance_update.value_or(false);

        if (diamonds) {
            fields().user_diamonds = *diamonds;
            if (tell_top_bar) CallIfPresent(online_, "top_ui", "OnUserDiamondsUpdated", {*diamonds});
            CallIfPresent(online_, "lobby", "OnUserDiamondsUpdated", {*diamonds});
        }
        if (money) {
            fields().user_money = *money;
            CallIfHas(online_, "level", "OnUserMoneyUpdated", {*money});
            if (tell_top_bar) CallIfPresent(online_, "top_ui", "OnUserMoneyUpdated", {*money});
        }
        // The flag covers one event and is used up even by one that carries neither diamonds nor
        // money.
        fields().ignore_next_balance_update.reset();
        if (wagering) fields().user_wagering = *wagering;
        // Called for each update, with or without wagering, and after wagering is stored so that
        // the bar can read the new figure.
        CallIfPresent(online_, "top_ui", "OnUserLevelUpdated",
                      {RecordValue(online_.app.engine(), fields().user_level.get())});
    }

    // No field is read here, so a malformed event is not noticed; the dialog script gets the event
    // as it came.
    void ToDialogs(const std::string& op, const Node& event) {
        CallIfPresent(online_, "ui_windows", op, {EventValue(event)});
    }

    void MigrationDetailsEvent(const Node& event) {
        EventReader r = EventReader::ForEvent(event);
        const std::int64_t money = r.IntegerOr("money", 0);
        const std::int64_t level = r.IntegerOr("level", 0);
        const std::int64_t diamonds = r.IntegerOr("diamonds", 0);
        const bool merged = r.Flag("merged");
        const bool success = r.Flag("success");
        // An existing record is updated in place, so whoever holds it sees the new figures; a new
        // one is made just the first time.
        if (!fields().migration_details) fields().migration_details = session().Make<MigrationDetails>("migration_details");
        MigrationDetails& details = *fields().migration_details;
        details.money = money;
        details.level = level;
        details.diamonds = diamonds;
        details.merged = merged;
        details.success = success;
        // An absent success flag reads as false, so such an event also clears the property. On
        // success it stays until "migration.complete".
        if (!success) RemoveMigrationProperty(online_);
    }

    void TutorialUpdate(const Node& event) {
        EventReader r = EventReader::ForEvent(event);
        // An event without the list empties the stored steps. The lobby is told afterwards and
        // gets no arguments, so it has to fetch the steps itself.
        fields().tutorials = TutorialValues(r.OptionalTexts("tutorials"));
        CallIfPresent(online_, "lobby", "OnTutorialUpdate");
    }

    void WheelUpdate(const Node& event) {
        EventReader r = EventReader::ForEvent(event);
        auto wheel = session().Make<WheelData>("wheel_data");
        // The list is required. If it is missing or holds a text that is no number, the new record
        // is discarded and the session keeps its old wheel.
        wheel->coins = r.Numbers("coins");
        fields().wheel_data = std::move(wheel);
    }

private:
    Online& online_;
};

}  // namespace

std::string LoginServerOf(const std::string& url) {
    if (url.size() <= 9) return url;
    const std::size_t slash = url.find('/', 8);   // the 9th character on
    // The slash itself is cut off along with the path; BattlePhoto puts one back when joining. An
    // address without a path is returned whole.
    return slash == std::string::npos ? url : url.substr(0, slash);
}

void RegisterLobbyEvents(Online& online) {
    // Checked at registration because session() dereferences the pointer without a test each time
    // an event arrives.
    if (!online.session) Fail("RegisterLobbyEvents needs the session data");
    auto events = std::make_shared<LobbyEvents>(online);
    // The stored parser copies the shared pointer and the method pointer, so neither depends on
    // this function's locals. A name entered twice keeps the later parser.
    auto add = [&](const char* name, void (LobbyEvents::*parser)(const Node&)) {
        online.parsers[name] = [events, parser](const Node& event) { ((*events).*parser)(event); };
    };
    add("user.authenticate", &LobbyEvents::UserAuthenticate);
    add("lobby.init", &LobbyEvents::LobbyInit);
    add("user.level", &LobbyEvents::UserLevelEvent);
    add("user.update", &LobbyEvents::UserUpdate);
    add("migration.details", &LobbyEvents::MigrationDetailsEvent);
    add("tutorial.update", &LobbyEvents::TutorialUpdate);
    add("wheel.update", &LobbyEvents::WheelUpdate);
    // These three bypass add because ToDialogs also needs the operation's name, which each lambda
    // supplies.
    online.parsers["user.details"] = [events](const Node& e) { events->ToDialogs("OnUserDetailsLoaded", e); };
    online.parsers["user.profile"] = [events](const Node& e) { events->ToDialogs("OnUserProfileLoaded", e); };
    online.parsers["user.achievements"] = [events](const Node& e) {
        events->ToDialogs("OnUserAchievementsLoaded", e);
    };
    online.parsers["migration.complete"] = [&online](const Node&) { RemoveMigrationProperty(online); };
}

}  // namespace vellory::online
