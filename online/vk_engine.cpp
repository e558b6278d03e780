// online/vk_engine.cpp: the VK engine.
#include "online/vk_engine.h"

#include <random>

#include <nlohmann/json.hpp>

#include "core/helpers/text_format.h"
#include "core/helpers/url_helpers.h"
#include "online/service_address.h"
#include "online/social_manager.h"
#include "platform/error.h"
#include "platform/log.h"
#include "platform/node.h"

namespace vellory::online {
namespace {

using script::Value;
using Params = std::vector<std::pair<std::string, std::string>>;

// The failure text of Need, met when a getter is used before LoadUserInfo has finished.
constexpr const char* kUserInfoMissing = "User info not obtained";

// Share photos: the game's community owns all but the leaderboard-prize photos.
constexpr const char* kPhotoNewLevel = "-1000002_457239001";
constexpr const char* kPhotoFiveInRow = "-1000002_457239002";
constexpr const char* kPhotoBonusGame = "-1000002_457239003";
constexpr const char* kPhotoMegaBonus = "-1000002_457239004";
constexpr const char* kPhotoAchievementGroup = "-1000002_457239005";
constexpr const char* kPhotoBattleWin = "-1000002_457239006";
constexpr const char* kPhotoTop[] = {"-1000002_457239011", "-1000002_457239012", "-1000002_457239013",
                                     "-1000002_457239014", "-1000002_457239015"};   // 1, 2, 3, below 11, other
constexpr const char* kPhotoLeaderPrize[] = {"1000009_457239021", "1000009_457239022", "1000009_457239023"};
// Ids 0 to 26 have a photo of their own. The number must agree with the photos that
// AchievementPhoto can name.
constexpr int kAchievementPhotos = 27;

// The last two digits are the id, padded to two places: id 5 gives -1000002_457239105 and id 26
// gives -1000002_457239126. Id 27 falls back to the group photo.
std::string AchievementPhoto(std::int64_t id) {
    if (id < 0 || id >= kAchievementPhotos) return kPhotoAchievementGroup;   // none of its own
    return "-1000002_4572391" + std::string(id < 10 ? "0" : "") + std::to_string(id);
}

// A value that is no whole number becomes 0, which is below first place, so the place rules in
// SharePhoto choose their last photo for it.
std::int64_t PlaceOf(const Value& info) { return WholeNumberOf(info).value_or(0); }

std::string SharePhoto(const SharePost& post) {
    switch (post.share_type) {
        case SHARE_NEW_LEVEL_TYPE: return kPhotoNewLevel;
        case SHARE_FIVE_IN_ROW_TYPE: return kPhotoFiveInRow;
        case SHARE_BONUS_GAME_TYPE: return kPhotoBonusGame;
        case SHARE_MEGA_BONUS_TYPE: return kPhotoMegaBonus;
        case SHARE_ACHIEVEMENTS_GROUP_COINS_TYPE:
        case SHARE_ACHIEVEMENTS_GROUP_DIAMONDS_TYPE: return kPhotoAchievementGroup;
        case SHARE_ACHIEVEMENT_COINS_TYPE:
        case SHARE_ACHIEVEMENT_DIAMONDS_TYPE: return AchievementPhoto(PlaceOf(post.additional_info));
        case SHARE_BATTLE_WIN_TYPE: return kPhotoBattleWin;
        case SHARE_LEADER_WIN_COINS_TYPE:
        case SHARE_LEADER_WIN_DIAMONDS_TYPE: {
            // Places 1 to 3 map to indexes 0 to 2; the range check must come before the array is
            // read. A place outside it gets the last of the general photos.
            const std::int64_t place = PlaceOf(post.additional_info);
            return place >= 1 && place <= 3 ? kPhotoLeaderPrize[place - 1] : kPhotoTop[4];
        }
        case SHARE_TOP_COINS_100_TYPE:
        case SHARE_TOP_COINS_10_TYPE:
        case SHARE_TOP_COINS_1_TYPE:
        case SHARE_TOP_DIAMONDS_100_TYPE:
        case SHARE_TOP_DIAMONDS_10_TYPE:
        case SHARE_TOP_DIAMONDS_1_TYPE: {
            // Place 2 takes index 1, places 4 to 10 take index 3, and 11 or more, like 0 for an
            // unknown place, takes index 4.
            const std::int64_t place = PlaceOf(post.additional_info);
            if (place >= 1 && place <= 3) return kPhotoTop[place - 1];
            return place >= 1 && place < 11 ? kPhotoTop[3] : kPhotoTop[4];
        }
        default: Fail("Unknown share type %d", post.share_type);
    }
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Logs the player in with saved values or through a web view, then calls the VK web API with the
// token from that login. DoLogin opens the page, CheckRequest picks the answer out of the
// addresses it visits, and AskToken waits for the game's own token. Outside Windows LoadUserInfo
// has to finish before the name, photo and friend getters are used. Callbacks carry a weak pointer
// next to `this`, to be tested before members are touched.
class VkEngine : public SocialEngine, public std::enable_shared_from_this<VkEngine> {
public:
    explicit VkEngine(VkEnvironment env) : env_(std::move(env)) {}
    ~VkEngine() override {
        *alive_ = false;
        DropView();
    }

    bool Has(Optional op) const override { return op != Optional::ShowInviteFriendsWindow; }

    void Login(Handler on_login, Handler on_cancel) override { DoLogin(std::move(on_login), std::move(on_cancel), true); }

    // Clears the three saved values, so the next DoLogin cannot take the saved path, and calls the
    // handler last. TryAgain relies on that order when it passes its new login as the handler.
    void Logout(Handler handler) override {
        is_logged_in_ = false;
        for (const char* key : {QUENVAR_TOKEN_ATTRIBUTE, VK_LOGIN_ID_ATTRIBUTE, VK_LOGIN_TOKEN_ATTRIBUTE})
            env_.set_profile(key, std::nullopt);
        SetLoginInfo(std::nullopt, std::nullopt);
        // The session of the web page lives in its cookies. If they stayed, the next login page
        // could sign the same user in again.
        if (CanLogin() && env_.views) env_.views->DeleteAllCookies();
        if (handler) handler();
    }

    bool IsLoggedIn() const override { return is_logged_in_; }

    void LoadUserInfo(Handler handler) override {
        // A loaded profile is not read again until SetLoginInfo clears it. On Windows the handler
        // runs although nothing is loaded, and GetUserInfo still returns nullptr.
        if (!CanLogin() || user_info_) {
            if (handler) handler();
            return;
        }
        if (!uid_ || !token_) Fail("Can't get user info, VK token and uid not setted");
        auto self = weak_from_this();
        // Three calls follow one another: the user, the group membership, the friends. The handler
        // runs after the last one. Request has no failure handler here, so a failed call ends the
        // chain with its alert.
        Request("users.get", {{"uids", *uid_}, {"fields", "first_name,last_name,photo,sex,bdate"}},
                [this, self, handler](const platform::Node& answer, const nlohmann::json&) {
                    auto info = std::make_shared<UserInfo>();
                    info->first_name = FindAttribute(answer, "first_name").value_or("");
                    info->last_name = FindAttribute(answer, "last_name").value_or("");
                    info->photo = FindAttribute(answer, "photo");
                    info->birthday = FindAttribute(answer, "bdate");
                    // 0 is VK's "not given": no sex rather than -1.
                    if (auto sex = FindAttribute(answer, "sex"); sex && *sex != "0") {
                        try {
                            // "1" becomes 0 and "2" becomes 1. Text that is not a number leaves
                            // the sex unset and does not stop the login.
                            info->sex = std::stoi(*sex) - 1;
                        } catch (const std::exception&) {
                        }
                    }
                    loading_ = info;
                    Request("groups.isMember", {{"extended", "2"}, {"gid", env_.settings.community_id}},
                            [this, self, handler](const platform::Node& member, const nlohmann::json&) {
                                // loading_ is null when SetLoginInfo cleared the login during the
                                // call; the half-read profile is then given up.
                                if (self.expired() || !loading_) return;
                                loading_->in_group = FindAttribute(member, "member");
                                // Anything but "1" or "0" is treated as not known, and
                                // FillAuthMessage then reports false.
                                if (loading_->in_group && *loading_->in_group != "1" && *loading_->in_group != "0")
                                    loading_->in_group.reset();
                                Request("friends.get", {{"fields", "first_name,last_name,photo"}},
                                        [this, self, handler](const platform::Node&, const nlohmann::json& json) {
                                            if (self.expired() || !loading_) return;
                                            ReadFriends(json, *loading_);
                                            // Published only when complete: the getters read
                                            // user_info_ and so do not see a profile that is still
                                            // being filled.
                                            user_info_ = std::move(loading_);
                                            if (handler) handler();
                                        });
                            });
                });
    }

    // The pointer belongs to the engine and is good only until the login is cleared, so callers
    // should not keep it.
    const UserInfo* GetUserInfo() const override { return CanLogin() ? user_info_.get() : nullptr; }
    std::optional<std::string> GetUserId() const override {
        // Windows has no VK login: the development id is used, or an empty string when there is
        // none.
        if (!CanLogin()) return env_.dev_login_id ? env_.dev_login_id().value_or("") : "";
        // Called for its check alone: it fails when the profile has not been loaded, even if the
        // id is already known.
        Need();
        return uid_;
    }
    std::string GetFirstName() const override { return CanLogin() ? Need().first_name : "Windows"; }
    std::string GetLastName() const override { return CanLogin() ? Need().last_name : "Windows"; }
    std::string GetPhoto() const override {
        return CanLogin() ? Need().photo.value_or("") : env_.settings.development_photo;
    }
    std::optional<int> GetUserGender() const override { return CanLogin() ? Need().sex : std::nullopt; }
    std::vector<SocialFriend> GetFriends() const override {
        return CanLogin() ? Need().friends : std::vector<SocialFriend>{};
    }
    std::string GetNetworkName() const override { return "VK"; }
    bool HasInviteFriendsWindow() const override { return false; }

    // The getters used here fail without a loaded profile, so outside Windows LoadUserInfo must
    // have finished. On Windows the message ends after the common fields, with the placeholder
    // name and the development id.
    void FillAuthMessage(nlohmann::ordered_json& message) override {
        message["lastName"] = GetLastName();
        message["firstName"] = GetFirstName();
        message["token"] = env_.profile(QUENVAR_TOKEN_ATTRIBUTE).value_or("");
        message["photo"] = GetPhoto();
        message["network"] = "VK";
        message["loginId"] = GetUserId().value_or("");
        if (!CanLogin()) return;
        const UserInfo& info = Need();
        if (info.sex) message["sex"] = *info.sex;
        message["birthday"] = info.birthday.value_or("");
        // Compares an optional with "1", so an unknown membership is sent as false.
        message["inGroup"] = info.in_group == "1";
        nlohmann::ordered_json friends = nlohmann::ordered_json::array();
        // ReadFriends stores the number 0 for a friend without a usable id. It is not text, so
        // that friend is sent as "0" and the list keeps its length.
        for (const SocialFriend& f : info.friends) friends.push_back(f.uid.IsText() ? f.uid.AsText() : "0");
        message["friends"] = friends;
    }

    // Ends the attempt at once by marking it done, disconnecting the callbacks and stopping the
    // delayed show. The view itself is dropped two updates later, because this is also reached
    // from inside the view's own callbacks.
    void CancelLogin() override {
        if (!view_) return;
        if (attempt_) attempt_->done = true;
        for (int id : view_registrations_) view_->Disconnect(id);
        view_registrations_.clear();
        if (stop_show_action_) stop_show_action_();
        stop_show_action_ = nullptr;
        std::weak_ptr<platform::WebView> weak = view_;
        auto self = weak_from_this();
        env_.next_update([this, self, weak] {
            env_.next_update([this, self, weak] {
                auto view = weak.lock();
                // A new login may have put another view in place during the two updates; that one
                // must not be dropped.
                if (self.expired() || !view || view != view_) return;
                DropView();
            });
        });
    }

    void OnActivate() override {
        auto self = weak_from_this();
        // view_ is tested when the delay ends and not before, since the login may have finished by
        // then.
        env_.delay(0.1, [this, self] {
            if (!self.expired() && view_) view_->Show();
        });
    }

    void ShareChips(const SharePost& post, Handler on_published, Handler on_cancel) override {
        const std::string photo = SharePhoto(post);
        std::string link = "http://" + env_.settings.site_host + "/app" + ShareAppId();
        // The literal "%26" keeps both keys inside the application's own parameter.
        if (post.share_type != SHARE_BATTLE_WIN_TYPE)
            link += "?from_id=" + PercentEncode(uid_.value_or("")) + "%26loc=" + PercentEncode(post.post_id.value_or(""));
        const std::string text = post.share_type == SHARE_BATTLE_WIN_TYPE
                                     ? post.message + "\n\n" + post.description + " " + link
                                     : post.description + "\n\n" + post.message + " " + link;
        // Request encodes the whole text once more, so the "%26" in the link travels as "%2526"
        // and is "%26" again once VK has decoded the parameter.
        Request(
            "wall.post", {{"message", text}, {"attachments", "photo" + photo}},
            [on_published](const platform::Node&, const nlohmann::json&) {
                if (on_published) on_published();
            },
            [on_cancel] {
                if (on_cancel) on_cancel();
            });
    }

    void InviteFriends(const std::vector<std::string>& ids, Handler on_finish, Handler on_failed) override {
        if (ids.empty()) {
            if (on_finish) on_finish();
            return;
        }
        if (!CanLogin()) {
            // Nothing can be sent: the caller still hears the end of it.
            if (on_failed) on_failed();
            return;
        }
        // The result is not needed: the call stops an invitation that is tried before the user
        // info is there.
        Need();
        std::mt19937 random(static_cast<std::uint32_t>(env_.now ? env_.now() : 0));
        // One key for the whole invitation: it goes into the link the friends receive and into the
        // report, which ties the two together.
        const std::string key = std::to_string(std::uniform_int_distribution<std::int64_t>(1, 2000000000)(random));
        const std::string link = "http://" + env_.settings.site_host + "/app" + ShareAppId() + "?request_key=" + key;
        const std::string text = FormatText(env_.localize("INVITE_FRIEND_MESSAGE_VK"), {Value(link)});
        auto self = weak_from_this();
        auto finish = [on_finish] {
            if (on_finish) on_finish();
        };
        auto fail = [on_failed] {
            if (on_failed) on_failed();
        };
        auto report = [this, self, key, ids, finish](const platform::Node&, const nlohmann::json&) {
            if (!self.expired() && env_.report_invited) env_.report_invited(key, ids);
            finish();
        };
        // A single friend gets a direct message. For several, a chat is created first, and the
        // message is sent to it in a second call.
        if (ids.size() == 1) {
            Request("messages.send", {{"uid", ids[0]}, {"message", text}}, report, fail);
            return;
        }
        std::string joined;
        for (const std::string& id : ids) joined += (joined.empty() ? "" : ",") + id;
        Request(
            "messages.createChat", {{"uids", joined}, {"title", env_.localize("INVITE_FRIEND_MESSAGE_VK")}},
            [this, self, text, report, fail](const platform::Node&, const nlohmann::json& json) {
                if (self.expired()) return fail();
                std::string chat;
                // The chat id is taken from the response itself or from the first item of an
                // array, as a number or as text: 12, [12] and ["12"] all give "12".
                if (json.is_object() && json.contains("response")) {
                    const nlohmann::json& r = json["response"];
                    const nlohmann::json& first = r.is_array() && !r.empty() ? r[0] : r;
                    if (first.is_number_integer()) chat = std::to_string(first.get<std::int64_t>());
                    if (first.is_string()) chat = first.get<std::string>();
                }
                // Also reached when Request hands over an error answer as handled, since that has
                // no "response".
                if (chat.empty()) {
                    Log("VK chat for the invitation not made");
                    return fail();
                }
                Request("messages.send", {{"chat_id", chat}, {"message", text}}, report, fail);
            },
            fail);
    }

private:
    using Answer = std::function<void(const platform::Node& answer, const nlohmann::json& json)>;
    // One try at logging in through the web view. attempt_ owns it and the view's callbacks hold
    // it weakly, so callbacks left from an earlier try find it gone or done.
    struct Attempt {
        std::string state;
        std::string address;
        bool done = false;   // captured, cancelled or failed: the check refuses from then on
        Handler on_login, on_cancel;
    };
    // Travels by value with a request through its repeats: retries counts the repeated sends,
    // relogins the logins made for them.
    struct Retry {
        int retries = 0;
        int relogins = 0;
    };

    // False on Windows, where the engine works with development values and fixed names and opens
    // no login page.
    bool CanLogin() const { return env_.os_type().find("Windows") == std::string::npos; }
    const UserInfo& Need() const {
        if (!user_info_) Fail("%s", kUserInfoMissing);
        return *user_info_;
    }
    std::string ShareAppId() const {
        // Without a port function the live application is used. Any name other than "Live" and
        // "QA" selects the development one.
        const std::string port = env_.vorn_port ? env_.vorn_port() : "Live";
        return port == "Live" ? env_.settings.share_app_live
                              : port == "QA" ? env_.settings.share_app_qa : env_.settings.share_app_dev;
    }
    std::string RedirectPage() const { return "https://" + env_.settings.oauth_host + "/blank.html"; }

    void SetLoginInfo(std::optional<std::string> uid, std::optional<std::string> token) {
        uid_ = std::move(uid);
        token_ = std::move(token);
        // Only a missing id throws the profile away. A new token for a login that is still known,
        // as after a repeated login, keeps it.
        if (!uid_) {
            user_info_.reset();
            loading_.reset();
        }
        is_logged_in_ = uid_.has_value();
    }

    static void ReadFriends(const nlohmann::json& json, UserInfo& info) {
        // An error answer has no "response" array; the friend list then stays empty and the
        // loading goes on.
        if (!json.is_object() || !json.contains("response") || !json["response"].is_array()) return;
        for (const nlohmann::json& entry : json["response"]) {
            if (!entry.is_object()) continue;
            SocialFriend f;
            const nlohmann::json uid = entry.value("uid", nlohmann::json());
            if (uid.is_number_integer()) f.uid = Value(std::to_string(uid.get<std::int64_t>()));
            else if (uid.is_string()) f.uid = Value(uid.get<std::string>());
            else f.uid = Value(0);
            // A missing key and a value that is not text both give an empty string, where a direct
            // get would throw on the wrong type.
            auto text = [&entry](const char* key) {
                const nlohmann::json v = entry.value(key, nlohmann::json());
                return v.is_string() ? v.get<std::string>() : std::string();
            };
            f.first_name = text("first_name");
            f.last_name = text("last_name");
            f.photo = text("photo");
            info.friends.push_back(std::move(f));
        }
    }

    // ---- login ----

    void DoLogin(Handler on_login, Handler on_cancel, bool ask_token) {
        env_.post_native_command("LocalNotifications RemoveAll|SocialLogin");
        if (env_.log_login) env_.log_login("SocialLogIn", "VK");
        // The development values are used only when both are there. They are written to the
        // profile, from which the saved path below picks up the id.
        if (!CanLogin() && env_.dev_login_id && env_.dev_login_token) {
            auto id = env_.dev_login_id(), token = env_.dev_login_token();
            if (id && token) {
                env_.set_profile(QUENVAR_TOKEN_ATTRIBUTE, *token);
                env_.set_profile(VK_LOGIN_ID_ATTRIBUTE, *id);
            }
        }
        const bool saved = env_.profile(QUENVAR_TOKEN_ATTRIBUTE) && env_.profile(VK_LOGIN_ID_ATTRIBUTE) &&
                           env_.profile(VK_LOGIN_TOKEN_ATTRIBUTE);
        // A saved login needs all three values. TryAgain removes the VK token, which is what sends
        // a repeated login to the web page, except on Windows.
        if (saved || !CanLogin()) {
            SetLoginInfo(env_.profile(VK_LOGIN_ID_ATTRIBUTE), env_.profile(VK_LOGIN_TOKEN_ATTRIBUTE));
            // TryAgain passes false: it needs only a fresh VK token and asks for the game's token
            // itself when it has to.
            if (ask_token)
                AskToken(std::move(on_login), std::move(on_cancel));
            else if (on_login)
                on_login();
            return;
        }
        platform::WebViewPtr view = env_.views ? env_.views->Create() : nullptr;
        if (!view) {
            Log("No web view for the VK login");
            LoginError(std::move(on_cancel));
            return;
        }
        // A view left from an earlier login is disconnected and hidden before the new one takes
        // its place.
        DropView();
        view_ = view;
        auto attempt = std::make_shared<Attempt>();
        // Sent with the address and expected back in the answer, where CheckRequest compares the
        // two.
        attempt->state = env_.random_state();
        attempt->address = "https://" + env_.settings.oauth_host + "/authorize?client_id=" +
                           PercentEncode(env_.settings.client_id) + "&scope=friends,wall,messages,groups&redirect_uri=" +
                           PercentEncode(RedirectPage()) + "&display=touch&response_type=token&state=" + attempt->state;
        auto self = weak_from_this();
        if (ask_token)
            attempt->on_login = [this, self, on_login, on_cancel] {
                if (!self.expired()) AskToken(on_login, on_cancel);
            };
        else
            attempt->on_login = on_login;
        attempt->on_cancel = on_cancel;
        attempt_ = attempt;
        std::weak_ptr<Attempt> weak = attempt;
        // Runs the address that has begun to load through the same check. The result is not used
        // here, and `done` keeps an answer seen by both callbacks from being handled twice.
        view_registrations_.push_back(view->OnLoadStart([this, self, weak] {
            auto a = weak.lock();
            if (!self.expired() && a && view_) CheckRequest(view_->CurrentUrl(), *a);
        }));
        view_registrations_.push_back(view->OnLoadFailed([this, self, weak] {
            auto a = weak.lock();
            if (self.expired() || !a || a->done) return;
            // Set before the alert appears, so neither a second failure nor a late address can end
            // the same attempt again.
            a->done = true;
            ShowConnectionError(a->on_cancel);
            CancelLogin();
        }));
        // With the engine or the attempt gone the filter answers false, and the view loads nothing
        // more.
        view_registrations_.push_back(view->AddRequestFilter([this, self, weak](const std::string& url) {
            auto a = weak.lock();
            return !self.expired() && a && CheckRequest(url, *a);
        }));
        view->Load(attempt->address);
        // The view stays hidden at first. If VK answers within two seconds without needing the
        // player, CancelLogin stops this action and the page is not shown by it.
        stop_show_action_ = env_.delay(2.0, [this, self] {
            if (!self.expired()) OnActivate();
        });
    }

    // The request filter: whether the view may load `url`.
    bool CheckRequest(const std::string& url, Attempt& attempt) {
        if (attempt.done) return false;
        // The log's scrubber leaves the token's value out of this line.
        LogDebug("request = ", url);
        if (Contains(url, "logout") || Contains(url, "error") || Contains(url, "act=blocked")) {
            attempt.done = true;
            if (attempt.on_cancel) attempt.on_cancel();
            return false;
        }
        // These addresses are refused without ending the attempt: `done` stays false, so the login
        // can go on with the next one.
        if (Contains(url, env_.settings.site_host + "/app") ||
            (env_.os_type() == "Android" && Contains(url, env_.settings.mobile_host + "/"))) {
            LogDebug("request blocked");
            return false;
        }
        // The address must begin with the redirect page. Finding it somewhere inside would not do,
        // since the login address carries it as a parameter.
        if (url.rfind(RedirectPage(), 0) == 0) {
            attempt.done = true;
            const std::optional<std::string> state = GetRequestParam(url, "state");
            const std::optional<std::string> uid = GetRequestParam(url, "user_id");
            const std::optional<std::string> token = GetRequestParam(url, "access_token");
            // A missing state differs from the expected one too, because an empty optional never
            // equals a string. An empty id or token is refused like a missing one.
            if (state != attempt.state || !uid || uid->empty() || !token || token->empty()) {
                // Not the answer to this login: another page may have sent the view there.
                Log("VK login answer refused");
                Handler on_cancel = attempt.on_cancel;
                CancelLogin();
                LoginError(on_cancel);
                return false;
            }
            // Saved before on_login runs, because AskToken reads the VK id from the profile.
            env_.set_profile(VK_LOGIN_ID_ATTRIBUTE, *uid);
            env_.set_profile(VK_LOGIN_TOKEN_ATTRIBUTE, *token);
            SetLoginInfo(uid, token);
            Handler on_login = attempt.on_login;
            CancelLogin();
            if (on_login) on_login();
            return false;
        }
        LogDebug("request allowed");
        // Any page besides the first address and the grant step may need the player, so the view
        // is shown without waiting for the two seconds to end.
        if (!Contains(url, env_.settings.oauth_host + "/grant_access") && url != attempt.address) OnActivate();
        return true;
    }

    // Waits for the game's token for the saved VK id; a native part that never answers ends
    // in the login-error alert.
    void AskToken(Handler on_login, Handler on_cancel) {
        const std::optional<std::string> id = env_.profile(VK_LOGIN_ID_ATTRIBUTE);
        if (!id || id->empty() || !env_.token_slot) {
            Log("No VK user id to ask the login token for");
            LoginError(std::move(on_cancel));
            return;
        }
        // Shared by the two callbacks, as the waiter must be able to stop a time-out that is
        // created only after it. It is still empty if the token arrives before that, hence the
        // test.
        auto stop = std::make_shared<std::function<void()>>();
        auto self = weak_from_this();
        env_.token_slot->Await([stop, on_login] {
            if (*stop) (*stop)();
            if (on_login) on_login();
        });
        const int generation = env_.token_slot->generation();
        *stop = env_.delay(env_.settings.token_timeout, [this, self, generation, on_cancel] {
            // Acts only while the slot still waits in the generation noted above. A token that has
            // come, or a wait that began later, is left alone.
            if (self.expired() || env_.token_slot->generation() != generation || !env_.token_slot->waiting()) return;
            Log("The login token never came");
            env_.token_slot->Clear();
            LoginError(on_cancel);
        });
        // Sent last, when the waiter and the time-out are both in place, so a quick answer finds
        // someone waiting.
        env_.post_native_command("GetQuenvarToken#" + *id);
    }

    // Disconnects the callbacks before the view is hidden and released. Without a view it does
    // nothing, so it may be called twice.
    void DropView() {
        if (!view_) return;
        for (int id : view_registrations_) view_->Disconnect(id);
        view_registrations_.clear();
        view_->Hide();
        view_.reset();
    }

    // ---- alerts ----

    void LoginError(Handler on_cancel) { ShowLoginErrorAlert(env_, std::move(on_cancel), "CLOSE"); }

    void ShowConnectionError(Handler on_cancel) {
        auto self = weak_from_this();
        ShowConnectionErrorAlert(env_, [this, self, on_cancel] {
            // Only the clean-up needs the engine. The caller's cancel handler runs in either case,
            // so whoever waits for the login hears that it ended.
            if (!self.expired()) {
                env_.clear_stored_messages();
                env_.set_screen("main_menu");
            }
            if (on_cancel) on_cancel();
        });
    }

    void ShowReconnectAlert() { online::ShowReconnectAlert(env_); }

    // ---- requests ----

    // One call of the VK web API. Exactly one of `answer` and `failed` runs, unless the engine
    // is gone first.
    void Request(const std::string& method, Params params, Answer answer, Handler failed = nullptr, Retry retry = Retry{0, 0}) {
        std::string url = env_.settings.api_base + "/method/" + method + "?";
        for (const auto& [key, value] : params) url += key + "=" + PercentEncode(value) + "&";
        url += "access_token=" + PercentEncode(token_.value_or(""));
        LogDebug("Sending request to VK to url ", url);
        auto self = weak_from_this();
        env_.get(url, [this, self, method, params, answer, failed, retry](const platform::HttpResponse& response) {
            if (self.expired()) return;
            LogDebug("Answer from VK: ", response.body);
            platform::NodePtr tree;
            nlohmann::json json;
            if (response.ok) {
                // Called with exceptions off, so a bad body gives a discarded value and no throw.
                // The body is read twice: FindAttribute searches the tree, while lists such as the
                // friends are taken from the JSON.
                json = nlohmann::json::parse(response.body, nullptr, false);
                try {
                    tree = platform::ParseJson(response.body, "VK answer");
                } catch (const Error&) {
                    tree = nullptr;
                }
            }
            // A failed transfer and an unreadable body end the same way, with the alert and the
            // failure handler, and are not repeated.
            if (!tree) {
                Log("VK request " + method + " failed");
                ShowReconnectAlert();
                if (failed) failed();
                return;
            }
            const std::optional<std::string> code = FindAttribute(*tree, "error_code");
            if (!code) {
                answer(*tree, json);
                return;
            }
            const bool ui = env_.has_ui && env_.has_ui();
            // The third attempt's error ends here whatever it is, the handled ones (125, 9) too.
            if (retry.retries > 1 && ui) {
                Log("VK request " + method + " answered error " + *code);
                ShowReconnectAlert();
                if (failed) failed();
                return;
            }
            // On the first two attempts these codes go to the answer handler as they are. Handlers
            // therefore have to cope with a tree that holds an error and no result.
            if (retry.retries <= 1 && (*code == "125" || *code == "9")) {
                answer(*tree, json);
                return;
            }
            Log("VK request " + method + " answered error " + *code);
            // Code 5 shows the steps: the first time it brings a new login alone, the second time
            // a full logout before it. If the third attempt fails too, the rule above ends it when
            // there is a UI.
            const bool after_logout = retry.retries > 1 || *code == "7" || *code == "14" || (*code == "5" && retry.retries > 0);
            TryAgain(after_logout, method, params, answer, failed, retry);
        });
    }

    void TryAgain(bool after_logout, const std::string& method, Params params, Answer answer, Handler failed, Retry retry) {
        // Without a UI the third-attempt rule in Request does not apply, and this limit is what
        // stops the repeats.
        if (retry.relogins >= env_.settings.max_relogins) {
            Log("VK request " + method + " given up");
            ShowReconnectAlert();
            if (failed) failed();
            return;
        }
        // Raised before the lambda copies it, so the count goes along with the repeated request.
        ++retry.relogins;
        auto self = weak_from_this();
        auto relogin = [this, self, after_logout, method, params, answer, failed, retry] {
            if (self.expired()) return;
            env_.set_profile(VK_LOGIN_TOKEN_ATTRIBUTE, std::nullopt);
            DoLogin(
                [this, self, after_logout, method, params, answer, failed, retry] {
                    if (self.expired()) return;
                    // Logout has cleared the game's token as well, so a new one is asked for, and
                    // its arrival reconnects to the server and opens the lobby. The repeated VK
                    // request does not wait for that.
                    if (after_logout) {
                        if (env_.token_slot)
                            env_.token_slot->Await([this, self] {
                                if (self.expired()) return;
                                env_.connect_to_server();
                                env_.set_screen("lobby");
                            });
                        env_.post_native_command("GetQuenvarToken#" + env_.profile(VK_LOGIN_ID_ATTRIBUTE).value_or(""));
                    }
                    Retry next = retry;
                    // Only a login that succeeded counts as a new attempt; Request compares this
                    // number on the next error.
                    ++next.retries;
                    Request(method, params, answer, failed, next);
                },
                [this, self, failed] {
                    if (!self.expired()) {
                        env_.clear_stored_messages();
                        env_.set_screen("main_menu");
                    }
                    if (failed) failed();
                },
                false);
        };
        // Logout runs its handler at the end, so the new login starts with the saved values and
        // cookies already gone.
        if (after_logout)
            Logout(relogin);
        else
            relogin();
    }

    VkEnvironment env_;
    std::optional<std::string> uid_, token_;
    bool is_logged_in_ = false;
    std::shared_ptr<UserInfo> user_info_, loading_;
    platform::WebViewPtr view_;
    std::vector<int> view_registrations_;
    std::function<void()> stop_show_action_;
    std::shared_ptr<Attempt> attempt_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

// Searches depth first and returns the value of the matching node's first attribute, whatever that
// attribute is called. A match deep inside an earlier child wins over a later sibling, so for
// repeated names the first one in the document counts.
std::optional<std::string> FindAttribute(const platform::Node& node, const std::string& name) {
    if (node.Name() == name) {
        if (!node.Attributes().empty()) return node.Attributes().front().second;
        return std::nullopt;   // its own subtree is not searched
    }
    for (const platform::NodePtr& child : node.Children()) {
        if (child->Name() == name && child->Attributes().empty()) continue;
        if (auto found = FindAttribute(*child, name)) return found;
    }
    return std::nullopt;
}

// The engine has to be owned by a shared_ptr. Otherwise weak_from_this would give an empty
// pointer, which counts as expired, and the callbacks would take the engine for gone.
std::shared_ptr<SocialEngine> CreateSocialVKEngine(VkEnvironment environment) {
    return std::make_shared<VkEngine>(std::move(environment));
}

VkEnvironment VkEnvironmentOf(const NetworkEnvironment& network) {
    VkEnvironment env;
    // Copies the common part only. What VkEnvironment adds to it keeps its default values until
    // the caller fills it in.
    static_cast<NetworkEnvironment&>(env) = network;
    return env;
}

}  // namespace vellory::online
