// online/events_social.cpp: the achievement, leaderboard, friend, gift, grant and share events.
// Header: online/events_social.h.
#include "online/events_social.h"

#include "core/application.h"
#include "core/helpers/utilities.h"
#include "online/event_reader.h"
#include "online/events_common.h"
#include "online/session_data.h"
#include "online/social_manager.h"
#include "platform/host.h"
#include "platform/log.h"

namespace vellory::online {
namespace {

using platform::Node;
using script::Value;

// A notice with the operation that shows it and the list it is parked in.
struct Notice {
    // Called with `record` on both the level and the lobby, so the two scripts use the same
    // operation name.
    const char* operation;
    // Only a view: the text must outlive the notice, as the constants used here do.
    std::string_view parked_in;
    Value record;
    // Holds the event's name as well where two kinds of notice share a list, as the two
    // achievement events do. Otherwise it is the record itself.
    Value parked;   // what the list receives
};

// Handles two kinds of event. Notices go through Deliver, which offers them to the level and the
// lobby and parks them when neither takes them. The others replace lists or values in the session,
// after which the lobby or the native side may be told.
class SocialEvents {
public:
    explicit SocialEvents(Online& online) : online_(online) {}

    SessionData& session() { return *online_.session; }
    Session& fields() { return online_.session->fields(); }

    void AchievementComplete(const Node& event) {
        EventReader r = EventReader::ForEvent(event);
        Value data = Value::NewTable();
        data.Set("id", r.Integer("id"));
        data.Set("group_id", r.Integer("groupId"));
        data.Set("current", r.NumberOr("current", 0));
        data.Set("prize_type", r.IntegerOr("prizeType", 0));
        // The table is complete by now, so an event without an id has raised its error before a
        // script was called or anything was parked.
        Deliver({"OnAchievementComplete", PENDING_ACHIEVEMENTS_COMPLETE_EVENTS, data,
                 Pending("achievement.complete", data)});
    }

    void InfoAchievements(const Node& event) {
        EventReader r = EventReader::ForEvent(event);
        Value data = Value::NewTable();
        data.Set("id", r.Integer("id"));
        data.Set("prize", r.NumberOr("prize", 0));
        data.Set("prize_type", r.IntegerOr("prizeType", 0));
        Deliver({"OnAchievementGroupComplete", PENDING_ACHIEVEMENTS_COMPLETE_EVENTS, data,
                 Pending("info.achievements", data)});
        // Set whether the notice was taken or parked, but only for a completed group;
        // AchievementComplete leaves the balance updates alone.
        fields().ignore_next_balance_update = true;
    }

    void TopNotification(const Node& event) {
        EventReader r = EventReader::ForEvent(event);
        const std::int64_t place = r.IntegerOr("place", 100);
        const std::int64_t top_type = r.Integer("topType");
        const std::int64_t top_stage = r.IntegerOr("topStage", 100);
        // Only stage 2 of the types 0 to 2 is announced. An event without "topStage" reads as 100
        // and is therefore dropped without an error.
        if (top_type < 0 || top_type > 2 || top_stage != 2) return;
        Value info = Value::NewTable();
        info.Set("place", place);
        info.Set("top_type", top_type);
        info.Set("top_stage", top_stage);
        Deliver({"OnTopNotification", PENDING_TOP_NOTIFICATIONS_EVENTS, info, info});
    }

    void TopDaily(const Node& event) {
        // SIZE_MAX means no limit: the daily list is taken whole, while the friends below are cut
        // off at MAX_FRIENDS_COUNT.
        RecordList<Person> players = ReadPeople(EventReader::ForEvent(event).Objects("players"), SIZE_MAX);
        fields().top_daily_players = std::move(players);
    }

    void FriendsUpdate(const Node& event) {
        RecordList<Person> friends = ReadPeople(EventReader::ForEvent(event).Objects("friends"), MAX_FRIENDS_COUNT);
        fields().friends = std::move(friends);
    }

    void GiftsSent(const Node& event) { fields().sent_gifts = EventReader::ForEvent(event).Texts("sentGifts"); }

    void GiftsUpdate(const Node& event) {
        EventReader r = EventReader::ForEvent(event);
        std::optional<std::vector<std::string>> sent;
        // Without "sentGifts" the stored list stays as it is, whereas an empty one clears it. It
        // is read into a local first, before the session changes.
        if (r.Has("sentGifts")) sent = r.Texts("sentGifts");
        if (sent) fields().sent_gifts = std::move(*sent);
        const Value value = EventValue(event);
        // The event is stored before the lobby is called, so it remains available when there is no
        // lobby at the moment.
        online_.app.app_data().Set(GIFTS_EVENT, value);
        CallIfPresent(online_, "lobby", "OnGiftsUpdate", {value});
    }

    void GrantUpdate(const Node& event) {
        EventReader r = EventReader::ForEvent(event);
        const double time = r.Number("time");
        const std::int64_t level = r.Integer("level");
        Timer* main = MainTimerOf(online_);
        fields().grant_level = level;
        // Kept as a moment on the main timer, not as a remaining time: 300 left at timer 1000
        // gives 1300. Without that timer the offset is 0.
        fields().grant_time = time + (main ? main->GetTime() : 0);
        CallIfPresent(online_, "lobby", "OnGrantUpdate");
        // A grant that is already due needs no reminder.
        if (time > 0) ScheduleGrantNotifications(time);
    }

    void SharePost(const Node& event) {
        EventReader r = EventReader::ForEvent(event);
        // The fields are read before the test for a social manager, so a malformed event raises
        // its error with or without one.
        const std::string id = r.Text("id");
        const std::optional<std::string> type = r.OptionalText("type");
        if (online_.social) online_.social->OnSharePostIdReceived(id, type ? Value(*type) : Value());
    }

private:
    // Wraps the data with the name of its event, so that whoever reads the shared list can tell
    // the two achievement notices apart.
    static Value Pending(const char* event, const Value& data) {
        Value pending = Value::NewTable();
        pending.Set("event", event);
        pending.Set("data", data);
        return pending;
    }

    // The two scripts count differently. The level takes a notice only by returning a true value,
    // the lobby by giving a result at all, even a false one. The lobby is asked even when the
    // level took it. If the level returns false and there is no lobby, the notice is parked.
    void Deliver(const Notice& notice) {
        bool taken = false;
        if (std::optional<Value> result = CallIfHas(online_, "level", notice.operation, {notice.record}))
            taken = result->Truthy();
        if (CallIfPresent(online_, "lobby", notice.operation, {notice.record})) taken = true;
        if (!taken) AppendToAppDataList(online_, notice.parked_in, notice.parked);
    }

    // ParsePerson for each of the first `limit` elements, read whole before any is stored.
    RecordList<Person> ReadPeople(const std::vector<EventReader>& elements, std::size_t limit) {
        const int groups = online_.app.app_data().AchievementsGroupsCount();
        RecordList<Person> people;
        // Elements past the limit are not read, so a malformed one there does not reject the
        // event.
        for (std::size_t i = 0; i < elements.size() && i < limit; ++i) {
            const EventReader& e = elements[i];
            auto person = session().Make<Person>("person");
            person->first_name = e.TextOr("firstName", "");
            person->last_name = e.TextOr("lastName", "");
            person->photo = e.TextOr("photo", "");
            person->money = e.IntegerOr("money", 0);
            person->level = e.IntegerOr("level", 0);
            person->user_id = e.IntegerOr("userId", 0);
            person->login_id = e.TextOr("loginId", "");
            person->achiev_group_id = e.IntegerOr("achievGroupId", 0);
            // For the player's own entry the session's level replaces the one sent, so the list
            // agrees with the rest of the game.
            if (person->user_id == fields().user_id && fields().user_level) person->level = fields().user_level->id;
            // A group beyond the known count becomes 0: with 5 groups, 5 stays and 6 turns into 0.
            if (person->achiev_group_id > groups) person->achiev_group_id = 0;
            people.push_back(std::move(person));
        }
        return people;
    }

    // Sends one command with four reminders. If it gives up because of the text, the grant stored
    // by GrantUpdate stays valid.
    void ScheduleGrantNotifications(double time) {
        const std::string text = online_.app.localization().GetLocalizedString("LOCAL_NOTIFICATION_ALERT.BONUS_ACTIVE");
        // A "|" in a translation would split the command into other fields.
        if (text.find('|') != std::string::npos) {
            Log("Grant notification not scheduled: its text holds '|'");
            return;
        }
        std::string command = "LocalNotifications Schedule|Bonus|" + text;
        // The native command takes whole seconds; up, so no reminder comes before the grant.
        const double whole = std::ceil(time);
        // The later reminders follow 1, 3 and 7 days after the first. A time of 90.2 rounds up to
        // 91 and gives 91, 86491, 259291 and 604891, each appended as a further field.
        for (double delay : {whole, whole + 86400, whole + 259200, whole + 604800}) command += "|" + FormatNumber(delay);
        online_.app.host().native().PostNativeCommand(command);
    }

    Online& online_;
};

}  // namespace

void RegisterSocialEvents(Online& online) {
    // The parsers use the session without a test, so its absence must show here and not at the
    // first event.
    if (!online.session) Fail("RegisterSocialEvents needs the session data");
    auto events = std::make_shared<SocialEvents>(online);
    auto add = [&](const char* name, void (SocialEvents::*parser)(const Node&)) {
        online.parsers[name] = [events, parser](const Node& event) { ((*events).*parser)(event); };
    };
    add("achievement.complete", &SocialEvents::AchievementComplete);
    add("info.achievements", &SocialEvents::InfoAchievements);
    add("top.notification", &SocialEvents::TopNotification);
    add("top.daily", &SocialEvents::TopDaily);
    add("friends.update", &SocialEvents::FriendsUpdate);
    add("gifts.sent", &SocialEvents::GiftsSent);
    add("gifts.update", &SocialEvents::GiftsUpdate);
    add("grant.update", &SocialEvents::GrantUpdate);
    add("share.post", &SocialEvents::SharePost);
    auto to_lobby = [&](const char* name, const char* op) {
        // These entries need no SocialEvents object. They pass the whole event to the lobby
        // without reading its fields, and when no lobby is there it is not parked.
        online.parsers[name] = [&online, op = std::string(op)](const Node& event) {
            CallIfPresent(online, "lobby", op, {EventValue(event)});
        };
    };
    to_lobby("top.users", "OnTopUsersReceived");
    to_lobby("grant.mega", "OnMegaGrantTaken");
    to_lobby("grant.simple", "OnSimpleGrantTaken");
}

}  // namespace vellory::online
