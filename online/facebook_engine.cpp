// online/facebook_engine.cpp: the Facebook engine.
#include "online/facebook_engine.h"

#include <nlohmann/json.hpp>

#include "core/helpers/url_helpers.h"
#include "online/service_address.h"
#include "online/social_manager.h"
#include "platform/error.h"
#include "platform/log.h"
#include "platform/social/facebook_session.h"
#include "script/callback.h"

namespace vellory::online {
namespace {

using platform::FacebookUser;
using platform::SessionStatus;
using script::Value;

// Carries a player from Facebook login through profile loading to invitations and feed shares.
// Login settles on one of three competing answers and stores the id and token; LoadUserInfo must
// follow, since the getters and FillAuthMessage raise an error until its three chained requests
// have filled user_info_. Logout clears all of that and makes late answers harmless. Callbacks
// hold a weak reference to the engine and test it before touching any member, because the platform
// may answer after the engine is gone. Windows are shown through the environment's UI calls, and
// InvitedIds reads the invitation dialog's result.
constexpr const char* kUserInfoMissing = "User info not obtained";
constexpr const char* kFields = "first_name,last_name,picture.type(large)";

const char* const kTopPictures[] = {"/assets/image/post/fb/top/top_1.jpg", "/assets/image/post/fb/top/top_2.jpg",
                                    "/assets/image/post/fb/top/top_3.jpg", "/assets/image/post/fb/top/top_10.jpg",
                                    "/assets/image/post/fb/top/top_100.jpg"};
const char* const kLeaderPictures[] = {"/assets/image/post/fb/leader_1st.jpg", "/assets/image/post/fb/leader_2nd.jpg",
                                       "/assets/image/post/fb/leader_3rd.jpg"};
constexpr const char* kAchievementMain = "/assets/image/post/achiev/achiev_main.png";

// Gives -1 for a value that holds no whole number. Callers rely on -1 lying outside their ranges,
// so unreadable info lands on the general picture instead of indexing an array.
std::int64_t NumberOf(const Value& v) { return WholeNumberOf(v).value_or(-1); }

const char* StatusName(SessionStatus status) {
    switch (status) {
        case SessionStatus::Success: return "success";
        case SessionStatus::Failure: return "failure";
        case SessionStatus::Cancelled: return "cancelled";
    }
    // Reached only by a value outside the enumerators. With no default above, a compiler can still
    // warn when a new status is left out.
    return "unknown";
}

// Lets a path part arrive from the script as text or as a number: "abc" stays "abc", 12 becomes
// "12", and any other kind gives an empty string.
std::string TextOf(const Value& v) {
    if (v.IsText()) return v.AsText();
    if (v.IsNumber()) return std::to_string(NumberOf(v));
    return "";
}

// Chooses the picture by share type and returns a path that ShareChips puts after picture_base, so
// each result starts with a slash. What additional_info holds depends on the type: a table for the
// game pictures, a plain number for achievements and places.
std::string PicturePath(const SharePost& post) {
    const Value& info = post.additional_info;
    // Indexes only a real table; for any other value each key reads as nil.
    auto field = [&info](const char* key) { return info.IsTable() ? info[Value(key)] : Value(); };
    switch (post.share_type) {
        case SHARE_NEW_LEVEL_TYPE: return "/assets/image/post/levels/level_cleared.jpg";
        case SHARE_FIVE_IN_ROW_TYPE:
            return "/games/" + TextOf(field("vorn_path")) + "/image/post/symbol_" +
                   std::to_string(NumberOf(field("symbol_id"))) + ".png";
        case SHARE_BONUS_GAME_TYPE: return "/games/" + TextOf(field("vorn_path")) + "/image/post/symbol_0.png";
        case SHARE_MEGA_BONUS_TYPE: return "/assets/image/post/fb/mega_bonus_finish.jpg";
        case SHARE_ACHIEVEMENTS_GROUP_COINS_TYPE:
        case SHARE_ACHIEVEMENTS_GROUP_DIAMONDS_TYPE: return kAchievementMain;
        case SHARE_ACHIEVEMENT_COINS_TYPE:
        case SHARE_ACHIEVEMENT_DIAMONDS_TYPE: {
            // Ids 0 to 26 have their own file: 5 gives achiev_5.png, while 27 and the -1 of an
            // unreadable id give the main picture.
            const std::int64_t id = NumberOf(info);
            // An id without a picture of its own shows the group's.
            return id >= 0 && id <= 26 ? "/assets/image/post/achiev/achiev_" + std::to_string(id) + ".png"
                                       : kAchievementMain;
        }
        case SHARE_BATTLE_WIN_TYPE: return "/assets/image/post/fb/battles_winner.jpg";
        case SHARE_LEADER_WIN_COINS_TYPE:
        case SHARE_LEADER_WIN_DIAMONDS_TYPE: {
            // Places count from 1 and the array from 0, so place 1 takes leader_1st. Place 4 and
            // beyond, and an unreadable place, share the top_100 picture.
            const std::int64_t place = NumberOf(info);
            return place >= 1 && place <= 3 ? kLeaderPictures[place - 1] : kTopPictures[4];
        }
        case SHARE_TOP_COINS_100_TYPE:
        case SHARE_TOP_COINS_10_TYPE:
        case SHARE_TOP_COINS_1_TYPE:
        case SHARE_TOP_DIAMONDS_100_TYPE:
        case SHARE_TOP_DIAMONDS_10_TYPE:
        case SHARE_TOP_DIAMONDS_1_TYPE: {
            // The place decides here, not which of the six types was posted: 2 gives top_2, 7
            // gives top_10, and 11 or -1 gives top_100.
            const std::int64_t place = NumberOf(info);
            if (place >= 1 && place <= 3) return kTopPictures[place - 1];
            return place >= 1 && place < 11 ? kTopPictures[3] : kTopPictures[4];
        }
        // Raises before ShareChips has opened its dialog, so a new share type needs a case here
        // before it can be posted.
        default: Fail("Unknown share type %d", post.share_type);
    }
}

// An absent property reads as empty text; callers that must tell absent from empty look in the map
// themselves.
std::string Property(const FacebookUser& user, const std::string& key) {
    auto it = user.properties.find(key);
    return it == user.properties.end() ? "" : it->second;
}

// Must be owned by a shared_ptr: weak_from_this gives an expired reference otherwise, and every
// callback guarded by it would return without acting.
class FacebookEngine : public SocialEngine, public std::enable_shared_from_this<FacebookEngine> {
public:
    explicit FacebookEngine(FacebookEnvironment env) : env_(std::move(env)) {}
    ~FacebookEngine() override {
        // The waiter for an opening address lives in the environment, not in this object, so a
        // login still under way has to withdraw it here.
        if (login_pending_ && env_.cancel_url_token) env_.cancel_url_token();
    }

    bool Has(Optional op) const override {
        // Must match the optional operations overridden below. Those not named here, such as
        // CancelLogin and InviteFriends, keep the base versions, which raise an error.
        return op == Optional::GetUserGender || op == Optional::ShowInviteFriendsWindow || op == Optional::ShareChips;
    }

    void Login(Handler on_login, Handler on_cancel) override {
        env_.post_native_command("LocalNotifications RemoveAll|SocialLogin");
        if (env_.log_login) env_.log_login("SocialLogIn", "FB");
        auto self = weak_from_this();
        // A session left from an earlier login is logged out first. Logout empties session_ before
        // it runs this handler, so the second pass skips this branch and the calls don't repeat
        // without end.
        if (session_) {
            Logout([this, self, on_login, on_cancel] {
                if (!self.expired()) Login(on_login, on_cancel);
            });
            return;
        }
        is_logged_in_ = false;
        // The session opened at start is preferred; a new one is created only when none is handed
        // over. If both give null, the player sees the alert and on_cancel is passed to it.
        session_ = env_.take_start_session ? env_.take_start_session() : nullptr;
        if (!session_) session_ = env_.facebook ? env_.facebook->Create("Facebook") : nullptr;
        if (!session_) {
            Log("No Facebook session on this machine");
            ShowLoginErrorAlert(env_, on_cancel, "OK");
            return;
        }
        // Without a device class the suffix is "livephone". Token and UserId are added further
        // down only when a saved token is current.
        platform::FacebookSession::Properties properties{
            {"AppId", env_.settings.app_id},
            {"Permissions", "user_friends"},
            {"UrlSchemeSuffix", "live" + (env_.device_class ? env_.device_class() : std::string("phone"))}};
        const std::optional<std::string> saved = env_.profile(FACEBOOK_LOGIN_TOKEN_ATTRIBUTE);
        int version = 0;
        try {
            // A missing version counts as 0, and text that is no number leaves 0 in place, so
            // either makes a saved token old.
            version = std::stoi(env_.profile(FACEBOOK_TOKEN_VERSION).value_or("0"));
        } catch (const std::exception&) {
        }
        // With a saved token and version "20", 20 < 21 makes it old and the login goes out without
        // it; version "21" sends it along. With no saved token the version doesn't matter.
        const bool old_token = saved && version < CURRENT_TOKEN_VERSION;
        if (saved && !old_token) {
            properties["Token"] = *saved;
            if (auto id = env_.profile(FACEBOOK_LOGIN_ID_ATTRIBUTE)) properties["UserId"] = *id;
        }
        // One end per attempt: the session's answer, a token in an opening address, or the
        // time-out, whichever comes first.
        auto attempt = std::make_shared<bool>(false);
        // Each attempt remembers its own number. If attempt 1 is dropped by Logout the counter
        // becomes 2, and the next login makes it 3, so a late answer to attempt 1 no longer
        // matches.
        ++attempt_generation_;
        const int generation = attempt_generation_;
        login_pending_ = true;
        // Claims the attempt for one answer. The first caller gets true and stops the timer and
        // the address waiter; later callers get false and must do nothing. The expiry test comes
        // first because the other tests read members through this.
        auto end = [this, self, attempt, generation]() {
            if (self.expired() || *attempt || generation != attempt_generation_) return false;
            *attempt = true;
            login_pending_ = false;
            if (stop_timeout_) stop_timeout_();
            stop_timeout_ = nullptr;
            if (env_.cancel_url_token) env_.cancel_url_token();
            return true;
        };
        // Stores the new login in the profile, then either finishes or, after an old token, logs
        // out and logs in once more. That Logout clears the saved token, so the second login takes
        // the ordinary path and can't loop.
        auto success = [this, self, on_login, on_cancel, old_token](const std::string& token) {
            if (self.expired()) return;
            uid_ = session_ ? session_->CurrentUser().id : "";
            token_ = token;
            env_.set_profile(FACEBOOK_LOGIN_ID_ATTRIBUTE, uid_);
            env_.set_profile(FACEBOOK_LOGIN_TOKEN_ATTRIBUTE, token_);
            env_.set_profile(FACEBOOK_TOKEN_VERSION, std::to_string(CURRENT_TOKEN_VERSION));
            if (old_token) {
                // Waiting for the next update lets the session's own callback return before Logout
                // drops the session. The login that follows is put off in the same way.
                env_.next_update([this, self, on_login, on_cancel] {
                    if (self.expired()) return;
                    Logout([this, self, on_login, on_cancel] {
                        env_.next_update([this, self, on_login, on_cancel] {
                            if (!self.expired()) Login(on_login, on_cancel);
                        });
                    });
                });
                return;
            }
            // Set before the handler runs, so that a handler asking IsLoggedIn gets true.
            is_logged_in_ = true;
            if (on_login) on_login();
        };
        // The session is kept until the alert's callback runs, and on_cancel waits for the same
        // moment. The callback still reports the cancellation if the engine has gone by then.
        auto failed = [this, self, on_cancel] {
            ShowLoginErrorAlert(env_, [this, self, on_cancel] {
                if (!self.expired()) session_.reset();
                if (on_cancel) on_cancel();
            }, "OK");
        };
        if (env_.await_url_token)
            env_.await_url_token([end, success](const std::string& token) {
                // Ending the attempt drops this waiter: work on copies.
                auto finish = end;
                auto take = success;
                if (finish()) take(token);
            });
        // The timer is armed before the session login starts, so that even an immediate answer
        // finds stop_timeout_ set and can stop it.
        if (env_.delay)
            stop_timeout_ = env_.delay(env_.settings.login_timeout, [end, failed] {
                if (!end()) return;
                Log("The Facebook login never answered");
                failed();
            });
        session_->Login(properties, [this, self, end, success, failed, on_cancel](SessionStatus status,
                                                                               const std::string& error) {
            if (!end()) return;
            LogDebug("Login status is ", StatusName(status));
            // Three outcomes: success takes the token from the session's current user, failure
            // shows the alert, and a cancelled login drops the session and calls on_cancel without
            // an alert.
            if (status == SessionStatus::Success) {
                success(Property(session_->CurrentUser(), "Token"));
            } else if (status == SessionStatus::Failure) {
                Log("Login error = " + error);
                failed();
            } else {
                session_.reset();
                if (on_cancel) on_cancel();
            }
        });
    }

    // Works in any state, including halfway through a login or with no session at all. The handler
    // runs last because it may call Login, which must find the session and the saved token already
    // cleared.
    void Logout(Handler handler) override {
        uid_.clear();
        token_.clear();
        user_info_.reset();
        loading_.reset();
        is_logged_in_ = false;
        if (login_pending_) {
            ++attempt_generation_;   // a late answer of the dropped attempt does nothing
            login_pending_ = false;
            if (stop_timeout_) stop_timeout_();
            stop_timeout_ = nullptr;
            if (env_.cancel_url_token) env_.cancel_url_token();
        }
        // With no session open, one is created just to carry the platform logout. The local copy
        // keeps it alive through the call even if session_ changes meanwhile.
        platform::FacebookSessionPtr session = session_ ? session_ : (env_.facebook ? env_.facebook->Create("Facebook") : nullptr);
        if (session) session->Logout();
        session_.reset();
        env_.set_profile(FACEBOOK_LOGIN_ID_ATTRIBUTE, std::nullopt);
        env_.set_profile(FACEBOOK_LOGIN_TOKEN_ATTRIBUTE, std::nullopt);
        if (handler) handler();
    }

    bool IsLoggedIn() const override { return is_logged_in_; }

    // Asks for the user, then the friends, then the invitable friends, each request sent from the
    // answer before it. The handler runs only after the third succeeds; a failure at any step goes
    // to RequestFailed instead. Once loaded, the data is reused until Logout, and the handler is
    // called at once.
    void LoadUserInfo(Handler handler) override {
        if (!session_) Fail("Can't get user info, not logged in");
        if (user_info_) {
            if (handler) handler();
            return;
        }
        auto self = weak_from_this();
        // Keeps the session that was asked. Comparing it with session_ in each answer drops those
        // that arrive after a logout or a new login, which would otherwise mix two players' data.
        auto session = session_;
        session->LoadUser(uid_, {{"Fields", "first_name,last_name,picture.type(large),gender"}},
                          [this, self, session, handler](SessionStatus status, const FacebookUser& user) {
            if (self.expired() || session != session_) return;
            LogDebug("Load user status is ", StatusName(status));
            if (status != SessionStatus::Success) return RequestFailed();
            auto info = std::make_shared<UserInfo>();
            info->first_name = Property(user, "first_name");
            info->last_name = Property(user, "last_name");
            // The photo stays unset when the user has no picture property, and GetPhoto then gives
            // an empty string.
            if (user.properties.count("picture")) info->photo = Property(user, "picture");
            const std::string installed = Property(session->CurrentUser(), "IsFacebookAppInstalled");
            // Only a non-empty value other than "0" counts as installed.
            info->is_facebook_app_installed = !installed.empty() && installed != "0";
            const std::string gender = Property(user, "gender");
            // Male is 1 and female 0; anything else leaves sex unset, and FillAuthMessage then
            // omits the field.
            if (gender == "male") info->sex = 1;
            if (gender == "female") info->sex = 0;
            // Partial data waits in loading_, so the getters can't see a user whose friends
            // haven't arrived yet.
            loading_ = info;
            session->LoadFriends({{"Fields", kFields}}, [this, self, session, handler](
                                                            SessionStatus status, const std::vector<FacebookUser>& friends) {
                if (self.expired() || session != session_ || !loading_) return;
                LogDebug("Load friends status is ", StatusName(status));
                if (status != SessionStatus::Success) return RequestFailed();
                for (const FacebookUser& f : friends)
                    loading_->friends.push_back(
                        {Value(f.id), Property(f, "first_name"), Property(f, "last_name"), Property(f, "picture")});
                session->GraphRequest("me/invitable_friends", {{"fields", kFields}},
                                      [this, self, session, handler](SessionStatus status, const std::string& text) {
                    if (self.expired() || session != session_ || !loading_) return;
                    LogDebug("Load invitable friends status is ", StatusName(status));
                    if (status != SessionStatus::Success) return RequestFailed();
                    ReadInvitable(text, *loading_);
                    // The move publishes the finished data and empties loading_ in one step,
                    // before the handler that may read it.
                    user_info_ = std::move(loading_);
                    if (handler) handler();
                });
            });
        });
    }

    const UserInfo* GetUserInfo() const override { return user_info_.get(); }
    // Raises until the user info is loaded, although uid_ is known from the login on. GetUserInfo
    // is the one to ask without risking an error, as it gives null.
    std::optional<std::string> GetUserId() const override {
        Need();
        return uid_;
    }
    std::string GetFirstName() const override { return Need().first_name; }
    std::string GetLastName() const override { return Need().last_name; }
    std::string GetPhoto() const override { return Need().photo.value_or(""); }
    std::optional<int> GetUserGender() const override { return Need().sex; }
    std::vector<SocialFriend> GetFriends() const override { return Need().friends; }
    std::string GetNetworkName() const override { return "FB"; }
    bool HasInviteFriendsWindow() const override { return true; }

    // Needs loaded user info. The JSON type keeps insertion order, so the order of these lines is
    // the order of the keys in the message.
    void FillAuthMessage(nlohmann::ordered_json& message) override {
        message["lastName"] = GetLastName();
        message["firstName"] = GetFirstName();
        message["token"] = token_;
        message["photo"] = GetPhoto();
        message["network"] = "FB";
        message["loginId"] = uid_;
        const UserInfo& info = Need();
        if (info.sex) message["sex"] = *info.sex;
        nlohmann::ordered_json friends = nlohmann::ordered_json::array();
        // A friend whose uid isn't text is sent as "0", which keeps one array entry for each
        // friend.
        for (const SocialFriend& f : info.friends) friends.push_back(f.uid.IsText() ? f.uid.AsText() : "0");
        message["friends"] = friends;
    }

    // Shows a progress window where there is a UI, then opens the dialog. Each outcome deals with
    // that window: success shows the invited notice, failure the connection alert, and cancelling
    // hides the top window.
    void ShowInviteFriendsWindow() override {
        if (!session_) Fail("User is not logged in");
        if (env_.has_ui && env_.has_ui())
            env_.call_ui("ShowAlertWindow", {Value(), Value(), Value(), Value(),
                                             Value::List({Value(env_.localize("FRIENDS_INVITE_IN_PROGRESS"))}), Value(true)});
        auto self = weak_from_this();
        session_->Dialog("apprequests", {{"message", env_.localize("INVITE_FRIEND_MESSAGE_FACEBOOK")}},
                         [this, self](SessionStatus status, const std::string& result) {
            if (self.expired()) return;
            LogDebug("Invite friends status is ", StatusName(status), " ", result);
            if (status == SessionStatus::Success) {
                ShowInvited();
                const std::vector<std::string> ids = InvitedIds(result);
                // The request id is looked up only when the text holds "request=". The report goes
                // out only with both a request id and at least one invited id.
                const std::optional<std::string> request = result.find("request=") != std::string::npos
                                                               ? GetRequestParam(result, "request")
                                                               : std::nullopt;
                if (request && !ids.empty() && env_.report_invited) env_.report_invited(*request, ids);
            } else if (status == SessionStatus::Failure) {
                Log("Invite friends error = " + result);
                ShowConnectionErrorAlert(env_, nullptr);
            } else {
                HideTopWindow();
            }
        });
    }

    void ShareChips(const SharePost& post, Handler on_published, Handler on_cancel) override {
        if (!session_) Fail("User is not logged in");
        // With post id "7" and uid "42" the page address gains "?post_id=7%26poster_id=42", which
        // decodes to a single post_id value of "7&poster_id=42". A battle win links to the bare
        // page.
        std::string link = env_.settings.app_page;
        // The literal "%26" keeps both keys inside the page's own parameter.
        if (post.share_type != SHARE_BATTLE_WIN_TYPE)
            link += "?post_id=" + PercentEncode(post.post_id.value_or("")) + "%26poster_id=" + PercentEncode(uid_);
        const std::string path = PicturePath(post);
        Log("share image = '" + path + "'");
        platform::FacebookSession::Properties properties{
            {"name", post.message}, {"link", link}, {"picture", env_.settings.picture_base + path}};
        // The description is left out when empty, so no blank property is sent.
        if (!post.description.empty()) properties["description"] = post.description;
        auto self = weak_from_this();
        session_->Dialog("feed", properties, [this, self, on_published, on_cancel](SessionStatus status,
                                                                                 const std::string& error) {
            if (self.expired()) return;
            LogDebug("Share status is ", StatusName(status));
            if (status == SessionStatus::Success) {
                if (on_published) on_published();
                return;
            }
            if (status == SessionStatus::Failure) {
                Log("Share error = " + error);
                ShowConnectionErrorAlert(env_, nullptr);
            } else {
                HideTopWindow();
            }
            // Every share ends with one callback: a failed one as the cancelled one does.
            if (on_cancel) on_cancel();
        });
    }

private:
    // The one gate to user_info_ for the getters. The reference stays good only until Logout or a
    // new load replaces the data.
    const UserInfo& Need() const {
        if (!user_info_) Fail("%s", kUserInfoMissing);
        return *user_info_;
    }

    // Adds the invitable friends to those already in info. Text that isn't JSON parses to a
    // discarded value, which is no object, so it adds nothing and the load still completes.
    static void ReadInvitable(const std::string& text, UserInfo& info) {
        const nlohmann::json answer = nlohmann::json::parse(text, nullptr, false);
        if (!answer.is_object() || !answer.contains("data") || !answer["data"].is_array()) return;
        // The key is tested before it is read, because indexing a const JSON object with an absent
        // key is undefined. A value that isn't a string reads as empty.
        auto text_of = [](const nlohmann::json& o, const char* key) {
            if (!o.is_object() || !o.contains(key)) return std::string();
            const nlohmann::json& v = o[key];
            return v.is_string() ? v.get<std::string>() : std::string();
        };
        for (const nlohmann::json& entry : answer["data"]) {
            if (!entry.is_object()) continue;
            std::string photo;
            if (entry.contains("picture") && entry["picture"].is_object() && entry["picture"].contains("data"))
                photo = text_of(entry["picture"]["data"], "url");
            info.friends.push_back({Value(text_of(entry, "id")), text_of(entry, "first_name"), text_of(entry, "last_name"),
                                    photo});
        }
    }

    // With a UI the player is offered a reconnect and the session stays. Without one there is
    // nowhere to show the alert, so the engine logs out and goes to the main menu.
    void RequestFailed() {
        if (env_.has_ui && env_.has_ui()) {
            ShowReconnectAlert(env_);
            return;
        }
        auto self = weak_from_this();
        Logout([this, self] {
            if (!self.expired()) env_.set_screen("main_menu");
        });
    }

    // The arguments are positional, with nil for those not used. The close callback does nothing
    // itself.
    void ShowInvited() {
        if (!env_.has_ui || !env_.has_ui()) return;
        auto close = script::Callback::Make([](const script::Values&) { return Value(); });
        env_.call_ui("ShowAlertWindow", {Value(), Value(), Value(close), Value(),
                                         Value::List({Value(env_.localize("FRIENDS_INVITED"))}), Value(false), Value(),
                                         Value(true)});
    }

    void HideTopWindow() {
        if (env_.has_ui && env_.has_ui()) env_.call_ui("HideWindow", {});
    }

    FacebookEnvironment env_;
    // Set from the start of a login attempt, so a non-null session alone doesn't mean logged in;
    // is_logged_in_ tells that.
    platform::FacebookSessionPtr session_;
    std::string uid_, token_;
    // user_info_ is complete or null; loading_ holds a load in progress.
    std::shared_ptr<UserInfo> user_info_, loading_;
    bool is_logged_in_ = false;
    bool login_pending_ = false;
    // Raised by each login attempt and by a Logout that interrupts one; it never goes back.
    int attempt_generation_ = 0;
    // Stops the running login timer; empty when no timer is armed.
    std::function<void()> stop_timeout_;
};

// Accepts 1 to 20 digits, with no sign or spaces. Ids stay text, so a long one can't overflow.
bool IsNumeric(const std::string& id) {
    if (id.empty() || id.size() > 20) return false;
    for (char c : id)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// From "request=9&to[0]=12&to[1]=34" the result is "12" and "34". An id that isn't numeric is
// skipped but its index is used up, so the search goes on with the next; the limit counts accepted
// ids, not indexes.
std::vector<std::string> InvitedIds(const std::string& result) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; ids.size() < MAX_INVITE_FRIENDS; ++i) {
        const std::string key = "to[" + std::to_string(i) + "]";
        const std::size_t at = result.find(key + "=");
        // A match counts only at the start of the text or right after a separator, so a longer key
        // that merely ends in "to[0]" is not taken for it.
        if (at == std::string::npos || (at > 0 && result[at - 1] != '?' && result[at - 1] != '&' && result[at - 1] != '#'))
            break;
        // The extra 1 steps over the equals sign: "to[0]" has five characters, so a key at 0 has
        // its value at 6. For the last value no separator is found, and substr takes the rest of
        // the text.
        const std::size_t start = at + key.size() + 1;
        const std::string id = result.substr(start, result.find_first_of("&#", start) - start);
        if (IsNumeric(id)) ids.push_back(id);
    }
    return ids;
}

// Copies the shared network part and leaves the Facebook settings at their defaults and
// take_start_session empty; the caller fills those in afterwards.
FacebookEnvironment FacebookEnvironmentOf(const NetworkEnvironment& network) {
    FacebookEnvironment env;
    static_cast<NetworkEnvironment&>(env) = network;
    return env;
}

std::shared_ptr<SocialEngine> CreateSocialFacebookEngine(FacebookEnvironment environment) {
    return std::make_shared<FacebookEngine>(std::move(environment));
}

}  // namespace vellory::online
