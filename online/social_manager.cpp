// online/social_manager.cpp: the social manager and its Lua table. Interface: online/social_manager.h.
#include "online/social_manager.h"

#include "core/application.h"
#include "core/helpers/json.h"
#include "core/helpers/money.h"
#include "core/helpers/text_format.h"
#include "core/screen/text_helpers.h"
#include "core/helpers/utilities.h"
#include "online/analytics.h"
#include "online/connection.h"
#include "online/guest_engine.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/log.h"
#include "script/binder.h"
#include "script/callback.h"

namespace vellory::online {
namespace {

using script::Value;
using script::Values;

// Profile property that the success handler in PerformLogin writes with the name of the selected
// engine. Changing the key would leave values already saved in profiles under the old name.
constexpr const char* kLastLoggedInNetwork = "LastLoggedInNetwork";
// Passed by PreShareChips as the only argument of "ShowLockedFunctionalityWindow"; the dialog
// script gives the number its meaning, so change both together.
constexpr int kLockedFriendsType = 8;

// Looked up afresh on each call and not kept, because the game and its scripts can be absent now
// and present later. Gives null while there is no game or the game has no script set, so callers
// must test the result.
ScreenScript* FindUiWindows(Application& app) {
    if (!app.shell().HasGame()) return nullptr;
    const auto& scripts = app.shell().game().scripts;
    return scripts ? scripts->Find("ui_windows") : nullptr;
}

// The lambdas hold online by reference, so it has to outlive the manager that keeps them. They
// read the connection and the dialog script when called, not here, which lets the manager be built
// before either exists.
SocialManager::Hooks DefaultHooks(Online& online) {
    SocialManager::Hooks hooks;
    hooks.VornConnectToServer = [&online] {
        if (online.connection) online.connection->ConnectToServer();
    };
    // With no connection the message is logged and lost, not queued. A share begun then gets no
    // post id, and where the dialog script is present the timeout in StartShare ends it.
    hooks.VornConnectionSendMessage = [&online](int plugin, Request message) {
        if (online.connection)
            online.connection->SendMessage(plugin, message);
        else
            Log("No connection for ", (*message)["event"].dump());
    };
    hooks.HasUiWindows = [&online] { return FindUiWindows(online.app) != nullptr; };
    // Gives None when the dialog script is absent, the same as an operation that returns nothing,
    // so code that must tell the two apart asks HasUiWindows first.
    hooks.CallUiWindows = [&online](const std::string& op, const Values& args) -> Value {
        ScreenScript* ui = FindUiWindows(online.app);
        return ui ? ui->Call(op, args) : Value();
    };
    hooks.PostNativeCommand = [&online](const std::string& command) {
        online.app.host().native().PostNativeCommand(command);
    };
    hooks.DelayOnUiTimer = [&online](double delay, std::function<void()> action) {
        online.app.timers().DelayedAction("ui", delay, script::Callback::Make([action](const Values&) {
            action();
            return Value();
        }));
    };
    return hooks;
}

// "{coins}": the amount with its hundredths dropped.
std::string WholeCoins(std::int64_t coins) {
    // Amounts are in hundredths: 12345 - 12345 % 100 = 12345 - 45 = 12300, so 123 whole coins are
    // shown. The remainder takes the sign of the amount, so -150 becomes -100, towards zero.
    return FormatMoneyString(MoneyAmount{coins - coins % 100});
}

// Turns the short token and text pairs of the share methods into the records
// ProcessStringWithReplacements takes, keeping their order. The tokens include their braces, as in
// "{coins}", and must match the localized formats letter for letter.
std::string Replace(const std::string& text, std::initializer_list<std::pair<const char*, std::string>> pairs) {
    std::vector<Replacement> replacements;
    for (const auto& [token, replacement] : pairs) {
        Replacement r;
        r.token = token;
        r.replacement = replacement;
        replacements.push_back(std::move(r));
    }
    return ProcessStringWithReplacements(text, replacements);
}

// Ids come from scripts as text or as another kind of value. Text is used unchanged and the rest
// goes through AnyToString, so both forms can end a localization key or stand in an invite list.
std::string TextOf(const Value& value) { return value.IsText() ? value.AsText() : AnyToString(value); }

}  // namespace

// Built once, on the first call, and then shared, so the reference stays valid while the program
// runs. A type without a row here gives nullopt from GetShareValues and makes StartShare fail, so
// a new share type needs a row before it can be used.
const std::map<int, ShareValues>& ShareValuesTable() {
    static const std::map<int, ShareValues> table = {
        {SHARE_NEW_LEVEL_TYPE, {5, 300}},
        {SHARE_FIVE_IN_ROW_TYPE, {5, 200}},
        {SHARE_BONUS_GAME_TYPE, {5, 200}},
        {SHARE_MEGA_BONUS_TYPE, {5, 200}},
        {SHARE_ACHIEVEMENTS_GROUP_COINS_TYPE, {5, 1000}},
        {SHARE_ACHIEVEMENT_COINS_TYPE, {5, 200}},
        {SHARE_BATTLE_WIN_TYPE, {5, 100}},
        {SHARE_LEADER_WIN_COINS_TYPE, {5, 1000}},
        {SHARE_TOP_COINS_100_TYPE, {5, 200}},
        {SHARE_TOP_COINS_10_TYPE, {5, 300}},
        {SHARE_TOP_COINS_1_TYPE, {5, 500}},
        {SHARE_ACHIEVEMENTS_GROUP_DIAMONDS_TYPE, {5, 10}},
        {SHARE_ACHIEVEMENT_DIAMONDS_TYPE, {5, 3}},
        {SHARE_LEADER_WIN_DIAMONDS_TYPE, {5, 5}},
        {SHARE_TOP_DIAMONDS_100_TYPE, {5, 1}},
        {SHARE_TOP_DIAMONDS_10_TYPE, {5, 2}},
        {SHARE_TOP_DIAMONDS_1_TYPE, {5, 3}},
    };
    return table;
}

// An empty Hooks makes the other constructor fill in every default.
SocialManager::SocialManager(Online& online) : SocialManager(online, Hooks{}) {}

// Each hook the caller left empty gets its default, so a caller can replace one and keep the rest.
// The manager puts itself in online.social at the end, once it is fully set up; BindSocialManager
// reads that pointer, so the manager must be built before the binding.
SocialManager::SocialManager(Online& online, Hooks hooks) : online_(online), hooks_(std::move(hooks)) {
    Hooks defaults = DefaultHooks(online);
    if (!hooks_.VornConnectToServer) hooks_.VornConnectToServer = defaults.VornConnectToServer;
    if (!hooks_.VornConnectionSendMessage) hooks_.VornConnectionSendMessage = defaults.VornConnectionSendMessage;
    if (!hooks_.HasUiWindows) hooks_.HasUiWindows = defaults.HasUiWindows;
    if (!hooks_.CallUiWindows) hooks_.CallUiWindows = defaults.CallUiWindows;
    if (!hooks_.PostNativeCommand) hooks_.PostNativeCommand = defaults.PostNativeCommand;
    if (!hooks_.DelayOnUiTimer) hooks_.DelayOnUiTimer = defaults.DelayOnUiTimer;
    // The guest engine is the one creator registered here. Other names must go through
    // RegisterEngine before SetEngine accepts them.
    RegisterEngine(SOCIAL_MANAGER_GUEST_ENGINE, [](Online& o) { return CreateSocialGuestEngine(o); });
    online_.social = this;
}

SocialManager::~SocialManager() {
    // Another manager may have taken the slot since; its pointer must not be cleared by this one.
    if (online_.social == this) online_.social = nullptr;
}

// A second registration under the same name replaces the first. An engine already selected is not
// rebuilt; the new creator is used the next time SetEngine creates that name.
void SocialManager::RegisterEngine(const std::string& name, EngineCreator creator) {
    creators_[name] = std::move(creator);
}

bool SocialManager::HasEngineCreator(const std::string& name) const { return creators_.count(name) > 0; }

// Swaps the selected engine; nullopt leaves none selected. Naming the current engine does nothing,
// so its login survives. Otherwise the old engine is logged out and released before the new one is
// created, so the two are not both held by the manager at any time.
void SocialManager::SetEngine(const std::optional<std::string>& name) {
    if (name == engine_name_) return;
    // Checked first, so that a refused name leaves the selected engine and its login in place.
    if (name && !HasEngineCreator(*name)) Fail("Unknown social engine %s", name->c_str());
    // Expires the weak references held by a login in progress, so its success handler can't record
    // a network or call back for an engine that is going away.
    login_attempt_.reset();
    // The engine is moved out of engine_ before Logout runs. Handlers that the old engine fires
    // during the logout then fail the Alive test, since engine_ is already null.
    if (std::shared_ptr<SocialEngine> old = std::move(engine_)) old->Logout(nullptr);
    // Cleared before the creator runs: if the creator throws, the manager is left with neither
    // engine nor name, and a retry with the same name is not taken for "already selected".
    engine_name_.reset();
    if (name) engine_ = creators_.at(*name)(online_);
    engine_name_ = name;
}

// False also when no engine is selected, because an empty optional equals no name.
bool SocialManager::IsInGuestMode() const { return engine_name_ == SOCIAL_MANAGER_GUEST_ENGINE; }

// For operations that have no sensible answer without an engine: they fail with a clear error here
// instead of following a null pointer. Queries that may come earlier, such as IsLoggedIn and
// GetUserId, test engine_ themselves.
SocialEngine& SocialManager::Engine() const {
    if (!engine_) Fail("No social engine selected");
    return *engine_;
}

// True only while the engine still exists and is still the selected one; an engine kept alive
// elsewhere after a switch counts as gone. This reads a member of the manager, so late callbacks
// must test their alive token first, and the order of those conditions matters.
bool SocialManager::Alive(const std::weak_ptr<SocialEngine>& engine) const {
    const std::shared_ptr<SocialEngine> locked = engine.lock();
    return locked && locked == engine_;
}

// Reports the attempt to analytics, then logs in, either directly or from the handler of a logout.
// Fails when no engine is selected. The event name is built from the network, so "GUEST" gives
// "LogInToGUEST".
void SocialManager::Login(Handler on_login, Handler on_cancel, bool logout_before_login) {
    SocialEngine& engine = Engine();
    const std::string network = engine.GetNetworkName();
    if (online_.analytics) {
        online_.analytics->LogFlurryEvent("LogIn", FlurryParams{{"NetworkName", network}}, false);
        online_.analytics->LogFlurryEvent("LogInTo" + network);
    }
    // A new token for each attempt. Replacing the old one expires the weak references of an
    // earlier login, so if that login succeeds late it is only logged. CancelLogin and SetEngine
    // end an attempt by dropping the token.
    login_attempt_ = std::make_shared<int>(0);
    if (!logout_before_login) {
        PerformLogin(std::move(on_login), std::move(on_cancel));
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<SocialEngine> weak_engine = engine_;
    std::weak_ptr<int> attempt = login_attempt_;
    // The logout may finish much later. By then the manager may be gone, the engine switched or
    // the login cancelled, and in each case no login must start. The alive token comes first
    // because the last test uses the manager.
    engine.Logout([this, alive, weak_engine, attempt, on_login, on_cancel] {
        if (alive.expired() || attempt.expired() || !Alive(weak_engine)) return;
        PerformLogin(on_login, on_cancel);
    });
}

// Wraps both handlers with validity tests before giving them to the engine. It takes the token
// from login_attempt_, so Login has to set that first.
void SocialManager::PerformLogin(Handler on_login, Handler on_cancel) {
    SocialEngine& engine = Engine();
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<SocialEngine> weak_engine = engine_;
    std::weak_ptr<int> attempt = login_attempt_;
    Handler success = [this, alive, weak_engine, attempt, on_login] {
        if (alive.expired() || attempt.expired() || !Alive(weak_engine)) {
            Log("Social login ended after its engine was dropped; ignored");
            return;
        }
        // Recorded before on_login runs, so code in that handler already reads the new network,
        // and recorded even when no handler was given.
        online_.app.config().SetProfileProperty(kLastLoggedInNetwork, engine_name_);
        if (!on_login) return;
        // Read before on_login, because the handler may select another engine. The native command
        // goes out after the handler, and only when there was one.
        const bool vk = engine_name_ == SOCIAL_MANAGER_VK_ENGINE;
        on_login();
        if (vk) hooks_.PostNativeCommand("OnWindowFocusChangedAndroid5");
    };
    // Stays empty when the caller gave no on_cancel, so engines must accept an empty handler. When
    // set, it does not test the attempt token: CancelLogin drops the token before it asks the
    // engine, and testing it would keep on_cancel from reaching the caller.
    Handler cancel;
    if (on_cancel)
        cancel = [this, alive, weak_engine, on_cancel] {
            if (alive.expired() || !Alive(weak_engine)) return;
            on_cancel();
        };
    engine.Login(std::move(success), std::move(cancel));
}

// The engine remains selected after the logout, so a later Login goes to the same network.
void SocialManager::Logout(Handler handler) { Engine().Logout(std::move(handler)); }

// The token is dropped first, so that a success arriving after the cancel is ignored even for
// engines that have no cancel operation of their own.
void SocialManager::CancelLogin() {
    login_attempt_.reset();
    if (engine_ && engine_->Has(SocialEngine::Optional::CancelLogin)) engine_->CancelLogin();
}

void SocialManager::OnActivate() {
    if (engine_ && engine_->Has(SocialEngine::Optional::OnActivate)) engine_->OnActivate();
}

// The connection asks before any engine may have been chosen (the addresses can come first).
bool SocialManager::IsLoggedIn() const { return engine_ && engine_->IsLoggedIn(); }

void SocialManager::LoadUserInfo(Handler handler) { Engine().LoadUserInfo(std::move(handler)); }

void SocialManager::FillAuthMessage(nlohmann::ordered_json& message) { Engine().FillAuthMessage(message); }

// An empty text when no engine is selected; GetUserId and GetUserInfo likewise answer with nothing
// instead of failing.
std::string SocialManager::GetNetworkName() const { return engine_ ? engine_->GetNetworkName() : ""; }

std::optional<std::string> SocialManager::GetUserId() const {
    return engine_ ? engine_->GetUserId() : std::nullopt;
}

const UserInfo* SocialManager::GetUserInfo() const { return engine_ ? engine_->GetUserInfo() : nullptr; }

// Has must be asked before the call, since the default implementation in SocialEngine throws. No
// engine, no such operation and an unknown gender all look the same to the caller: nullopt.
std::optional<int> SocialManager::GetUserGender() const {
    if (!engine_ || !engine_->Has(SocialEngine::Optional::GetUserGender)) return std::nullopt;
    return engine_->GetUserGender();
}

// This getter and the ones after it go through Engine() and so fail when nothing is selected. The
// share methods depend on that as well, because they put GetFirstName into their descriptions.
std::string SocialManager::GetFirstName() const { return Engine().GetFirstName(); }
std::string SocialManager::GetLastName() const { return Engine().GetLastName(); }
std::string SocialManager::GetPhoto() const { return Engine().GetPhoto(); }
std::vector<SocialFriend> SocialManager::GetFriends() const { return Engine().GetFriends(); }
bool SocialManager::HasInviteFriendsWindow() const { return Engine().HasInviteFriendsWindow(); }
void SocialManager::ShowInviteFriendsWindow() { Engine().ShowInviteFriendsWindow(); }

void SocialManager::InviteFriends(const std::vector<std::string>& ids, Handler on_finish) {
    SocialEngine& engine = Engine();
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<SocialEngine> weak_engine = engine_;
    engine.InviteFriends(ids, [this, alive, weak_engine, on_finish] {
        if (alive.expired() || !Alive(weak_engine) || !on_finish) return;
        on_finish();
    });
}

// All three addresses are required, and the first one missing or malformed, in the order of the
// list, is the one named in the error. Each must split at ":" into exactly two parts, so a host
// that itself contains colons is refused. The port stays text.
void SocialManager::SetServers(const std::optional<std::string>& vk, const std::optional<std::string>& fb,
                               const std::optional<std::string>& guest) {
    const std::pair<const char*, const std::optional<std::string>*> order[] = {
        {SOCIAL_MANAGER_VK_ENGINE, &vk}, {SOCIAL_MANAGER_FACEBOOK_ENGINE, &fb}, {SOCIAL_MANAGER_GUEST_ENGINE, &guest}};
    // Collected apart from servers_, so an error in a later address leaves the earlier set of
    // servers untouched.
    std::map<std::string, Address> parsed;
    for (const auto& [name, address] : order) {
        if (!*address) Fail("Server address of '%s' is missing", name);
        std::vector<std::string> parts = SplitString(**address, ":");
        if (parts.size() != 2) Fail("Invalid server address (%s) format, must be host:port", (*address)->c_str());
        parsed[name] = Address{parts[0], parts[1]};
    }
    // The addresses and the flag are both in place before the connect hook runs, because what it
    // starts may ask for the host and port at once.
    servers_ = std::move(parsed);
    servers_setted_ = true;
    hooks_.VornConnectToServer();
}

// The address follows the selected engine, so switching engines changes the answer without another
// SetServers. Empty when no engine is selected, before SetServers has succeeded, or for an engine
// whose name is not among the three that SetServers stores.
std::string SocialManager::GetNetworkHost() const {
    if (!engine_name_) return "";
    auto it = servers_.find(*engine_name_);
    return it == servers_.end() ? "" : it->second.host;
}

std::string SocialManager::GetNetworkPort() const {
    if (!engine_name_) return "";
    auto it = servers_.find(*engine_name_);
    return it == servers_.end() ? "" : it->second.port;
}

// Gives nullopt for an unknown type and leaves the choice to the caller: StartShare turns it into
// an error, scripts get None.
std::optional<ShareValues> SocialManager::GetShareValues(int share_type) {
    const auto& table = ShareValuesTable();
    auto it = table.find(share_type);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::string SocialManager::Localized(const std::string& key) const {
    return online_.app.localization().GetLocalizedString(key);
}

// Gate that the share methods ending in StartShare call first: the guest sees the locked window
// and the share stops before any text is built or state stored. ShareBattleWin does not use it,
// since its caller has to be told to go on.
bool SocialManager::PreShareChips() {
    if (!IsInGuestMode()) return true;
    if (hooks_.HasUiWindows()) hooks_.CallUiWindows("ShowLockedFunctionalityWindow", {Value(kLockedFriendsType)});
    return false;
}

// The arguments are positional, so the None values hold places: the text list must stay fifth and
// the flag sixth.
void SocialManager::ShowProgressAlert() {
    if (!hooks_.HasUiWindows()) return;
    hooks_.CallUiWindows("ShowAlertWindow", {Value(), Value(), Value(), Value(),
                                              Value::List({Value(Localized("SHARE_IN_PROGRESS"))}), Value(true)});
}

// Makes sure on_hide is reached even without the dialog script, by running it at once. With the
// script it becomes the eleventh argument, or None when absent; the close callback in third place
// does nothing by itself.
void SocialManager::ShowPublishedAlert(Handler on_hide) {
    if (!hooks_.HasUiWindows()) {
        if (on_hide) on_hide();
        return;
    }
    auto close = script::Callback::Make([](const Values&) { return Value(); });
    Value hide;
    if (on_hide)
        hide = Value(script::Callback::Make([on_hide](const Values&) {
            on_hide();
            return Value();
        }));
    hooks_.CallUiWindows("ShowAlertWindow",
                         {Value(), Value(), Value(close), Value(), Value::List({Value(Localized("SHARE_PUBLISHED"))}),
                          Value(false), Value(), Value(true), Value(), Value(), hide});
}

// First half of a share. It stores the prepared post, asks the server for a post id with
// "share.post" and shows the progress window; OnSharePostIdReceived does the publishing. There is
// room for one pending share, so a second one started before the answer replaces the first.
void SocialManager::StartShare(int share_type, std::string description, const std::string& message_key,
                               Value additional_info) {
    // Checked before anything is stored, so an unknown type leaves a pending share as it was. The
    // row's numbers fill the message; for a new level they are 5 and 300.
    std::optional<ShareValues> values = GetShareValues(share_type);
    if (!values) Fail("Unknown share type %d", share_type);
    share_message_ = FormatText(Localized(message_key), {Value(values->players_count), Value(values->chips_count)});
    share_description_ = std::move(description);
    share_type_ = share_type;
    share_additional_info_ = std::move(additional_info);
    Request request = NewRequest("share.post");
    (*request)["type"] = share_type;
    hooks_.VornConnectionSendMessage(1, request);
    ShowProgressAlert();
    // Without the dialog script there is no progress window to close, so no timeout is set. The
    // share then stays pending until an id arrives or another share replaces it.
    if (!hooks_.HasUiWindows()) return;
    // Ties the timer to this share. If share A gets 1, its answer raises the count to 2 and share
    // B gets 3; when A's timer fires, 1 differs from 3 and B is left alone.
    const int generation = ++share_generation_;
    std::weak_ptr<bool> alive = alive_;
    hooks_.DelayOnUiTimer(SHARE_POST_TIMEOUT, [this, alive, generation] {
        if (alive.expired() || !share_type_ || generation != share_generation_) return;
        Log("Share of type ", *share_type_, " dropped: no post id within ", SHARE_POST_TIMEOUT, " s");
        // Clearing the type marks the share as ended, so an id that arrives after the timeout is
        // ignored. Hiding the window frees the player from a progress display that nothing else
        // would close.
        share_type_.reset();
        share_additional_info_ = Value();
        if (hooks_.HasUiWindows()) hooks_.CallUiWindows("HideWindow", {});
    });
}

// The level arrives as text and goes into the description unchanged, while the engine gets it as a
// number through ParseNumber. The coins are in hundredths.
void SocialManager::ShareNewLevel(const std::string& level, std::int64_t coins) {
    if (!PreShareChips()) return;
    std::string description = Replace(
        Localized("SHARE_NEW_LEVEL_DESCRIPTION_FORMAT"),
        {{"{userName}", GetFirstName()}, {"{coins}", WholeCoins(coins)}, {"{level}", level}});
    StartShare(SHARE_NEW_LEVEL_TYPE, std::move(description), "SHARE_NEW_LEVEL_MESSAGE_FORMAT", ParseNumber(level));
}

// The table is additional_info for the engine: the path and the symbol identify what to picture.
// Both keys are read by name, so they must stay as they are.
void SocialManager::ShareFiveInRow(std::int64_t coins, const std::string& vorn_path, const Value& symbol_id) {
    if (!PreShareChips()) return;
    std::string description = Replace(Localized("SHARE_FIVE_IN_ROW_DESCRIPTION_FORMAT"),
                                                            {{"{userName}", GetFirstName()}, {"{coins}", WholeCoins(coins)}});
    Value info = Value::NewTable();
    info.Set("vorn_path", vorn_path);
    info.Set("symbol_id", symbol_id);
    StartShare(SHARE_FIVE_IN_ROW_TYPE, std::move(description), "SHARE_FIVE_IN_ROW_MESSAGE_FORMAT", info);
}

void SocialManager::ShareBonusEnded(const std::string& bonus_name, std::int64_t coins, const std::string& vorn_path) {
    if (!PreShareChips()) return;
    std::string description = Replace(
        Localized("SHARE_BONUS_ENDED_DESCRIPTION_FORMAT"),
        {{"{userName}", GetFirstName()}, {"{coins}", WholeCoins(coins)}, {"{bonusName}", bonus_name}});
    Value info = Value::NewTable();
    info.Set("vorn_path", vorn_path);
    StartShare(SHARE_BONUS_GAME_TYPE, std::move(description), "SHARE_BONUS_ENDED_MESSAGE_FORMAT", info);
}

void SocialManager::ShareMegaBonus(std::int64_t coins) {
    if (!PreShareChips()) return;
    std::string description = Replace(Localized("SHARE_MEGA_BONUS_DESCRIPTION_FORMAT"),
                                                            {{"{userName}", GetFirstName()}, {"{coins}", WholeCoins(coins)}});
    StartShare(SHARE_MEGA_BONUS_TYPE, std::move(description), "SHARE_MEGA_BONUS_MESSAGE_FORMAT", Value());
}

// The share type selects both the values row and the message, whose key ends in the type's number,
// so each type passed here needs its own localized text. Unlike the coin shares, the prize is
// formatted with its hundredths kept.
void SocialManager::ShareAchievementGroup(const Value& group_id, std::int64_t prize, int share_type) {
    if (!PreShareChips()) return;
    std::string description = Replace(
        Localized("SHARE_ACHIEVEMENT_GROUP_DESCRIPTION_FORMAT"),
        {{"{userName}", GetFirstName()},
         {"{coins}", FormatMoneyString(MoneyAmount{prize})},
         {"{groupName}", Localized("ACHIEVEMENTS_WINDOW.ACHIEVEMENT_TITLE_" + TextOf(group_id))}});
    StartShare(share_type, std::move(description), "SHARE_ACHIEVEMENT_GROUP_MESSAGE_FORMAT_" + std::to_string(share_type),
               group_id);
}

// The description key contains the achievement id, so each achievement has its own format. The
// current value is offered twice, as money in {money} and as a plain number in {x}, and the format
// uses the one that suits it.
void SocialManager::ShareAchievement(const Value& achievement_id, std::int64_t current, int share_type) {
    if (!PreShareChips()) return;
    std::string description = Replace(
        Localized("SHARE_ACHIEVEMENT_" + TextOf(achievement_id) + "_DESCRIPTION_FORMAT"),
        {{"{userName}", GetFirstName()},
         {"{money}", FormatMoneyString(MoneyAmount{current}, 5)},
         {"{x}", std::to_string(current)}});
    StartShare(share_type, std::move(description), "SHARE_ACHIEVEMENT_MESSAGE_FORMAT_" + std::to_string(share_type),
               achievement_id);
}

// The prize kind selects the type and the message together: suffix 2 for diamonds, 1 for coins.
// The description is common to both.
void SocialManager::ShareLeaderWin(bool win_diamonds, int place, const std::string& rating_name) {
    if (!PreShareChips()) return;
    std::string description = Replace(
        Localized("SHARE_LEADER_WIN_DESCRIPTION_FORMAT"),
        {{"{userName}", GetFirstName()}, {"{ratingName}", rating_name}, {"{place}", std::to_string(place)}});
    StartShare(win_diamonds ? SHARE_LEADER_WIN_DIAMONDS_TYPE : SHARE_LEADER_WIN_COINS_TYPE, std::move(description),
               std::string("SHARE_LEADER_WIN_MESSAGE_FORMAT_") + (win_diamonds ? "2" : "1"), Value(place));
}

void SocialManager::ShareTop(int share_type, int place, const std::string& rating_name) {
    if (!PreShareChips()) return;
    // Places up to 3 use text 1, places 4 to 10 text 2, and 11 onwards text 3: place 7 fails 7 <
    // 4, passes 7 < 11 and gives "2". Only the place decides this, not the share type; the type
    // decides the message suffix below.
    const char* description_suffix = place < 4 ? "1" : place < 11 ? "2" : "3";
    const bool diamonds = share_type == SHARE_TOP_DIAMONDS_100_TYPE || share_type == SHARE_TOP_DIAMONDS_10_TYPE ||
                          share_type == SHARE_TOP_DIAMONDS_1_TYPE;
    std::string description = Replace(
        Localized(std::string("SHARE_TOP_DESCRIPTION_FORMAT_") + description_suffix),
        {{"{userName}", GetFirstName()}, {"{rating_name}", rating_name}, {"{place}", std::to_string(place)}});
    StartShare(share_type, std::move(description), std::string("SHARE_TOP_MESSAGE_FORMAT_") + (diamonds ? "2" : "1"),
               Value(place));
}

// Publishes directly, with no post id from the server, and leaves the pending share of StartShare
// untouched. on_shared tells the caller to go on: at once when nothing can be published, after the
// published alert is hidden, or when the player cancels. It is not run if the engine is switched
// meanwhile.
void SocialManager::ShareBattleWin(Handler on_shared) {
    // Without the dialog script nothing could show the progress or tell the player it is done,
    // and the guest cannot publish: the caller simply goes on.
    if (!hooks_.HasUiWindows() || !engine_ || !engine_->Has(SocialEngine::Optional::ShareChips)) {
        Log("ShareBattleWin: nothing to publish with, going on");
        if (on_shared) on_shared();
        return;
    }
    SharePost post;
    post.description = Replace(Localized("SHARE_BATTLE_WIN_DESCRIPTION_FORMAT"),
                                                     {{"{userName}", GetFirstName()}});
    post.message = Localized("SHARE_BATTLE_WIN_MESSAGE_FORMAT");
    post.share_type = SHARE_BATTLE_WIN_TYPE;
    ShowProgressAlert();
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<SocialEngine> weak_engine = engine_;
    Handler published = [this, alive, weak_engine, on_shared] {
        if (alive.expired() || !Alive(weak_engine)) return;
        // The manager can go away during this second, so the token is tested again. The engine is
        // not, as the post is already out and the player should still be told.
        hooks_.DelayOnUiTimer(1.0, [this, alive, on_shared] {
            if (!alive.expired()) ShowPublishedAlert(on_shared);
        });
    };
    // A cancelled post still lets the caller go on, but without the published alert.
    Handler cancelled = [this, alive, weak_engine, on_shared] {
        if (alive.expired() || !Alive(weak_engine) || !on_shared) return;
        on_shared();
    };
    engine_->ShareChips(post, std::move(published), std::move(cancelled));
}

// Second half of a share: joins the id with the post that StartShare stored and hands it to the
// engine. The type sent along is ignored; the pending share alone decides what is published, and
// an id with none pending does nothing.
void SocialManager::OnSharePostIdReceived(const std::string& post_id, const Value& /*type*/) {
    if (!share_type_) return;
    SharePost post;
    post.message = share_message_;
    post.share_type = *share_type_;
    post.post_id = post_id;
    post.description = share_description_;
    post.additional_info = share_additional_info_;
    // The pending state is cleared before the engine is called, so a repeated id can't publish the
    // same post twice, and a share begun from inside the engine's call is not wiped afterwards.
    // Raising the generation retires the timeout of this share.
    share_additional_info_ = Value();
    share_type_.reset();
    ++share_generation_;
    // The engine may have been switched, for instance to the guest, between the request and the
    // answer. ShareChips would throw there, so the post is dropped with a log line.
    if (!engine_ || !engine_->Has(SocialEngine::Optional::ShareChips)) {
        Log("Share post ", post_id, " dropped: the selected engine cannot publish");
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<SocialEngine> weak_engine = engine_;
    engine_->ShareChips(
        post,
        [this, alive, weak_engine] {
            if (alive.expired() || !Alive(weak_engine)) return;
            hooks_.DelayOnUiTimer(1.0, [this, alive] {
                if (!alive.expired()) ShowPublishedAlert(nullptr);
            });
        },
        nullptr);
}

// ---- Lua -----------------------------------------------------------------------------------------

namespace {

// A missing callback and a null one both become an empty handler, so the tests such as "if
// (on_login)" work for scripts too. The handler holds its own reference, which keeps the callback
// alive until the engine or timer lets go of it.
SocialManager::Handler ToHandler(const std::optional<script::CallbackPtr>& callback) {
    if (!callback || !*callback) return nullptr;
    script::CallbackPtr cb = *callback;
    return [cb] { cb->Call(); };
}

Value FriendValue(const SocialFriend& f) {
    Value v = Value::NewTable();
    // Passed on with its kind unchanged, so a script can meet the number 0 here as well as a text.
    v.Set("uid", f.uid);
    v.Set("first_name", f.first_name);
    v.Set("last_name", f.last_name);
    v.Set("photo", f.photo);
    return v;
}

Value FriendsValue(const std::vector<SocialFriend>& friends) {
    std::vector<Value> items;
    for (const SocialFriend& f : friends) items.push_back(FriendValue(f));
    return Value::List(std::move(items));
}

// Optional fields are set only when known, so a script can tell an absent sex from 0, which is a
// real value.
Value UserInfoValue(const UserInfo* info) {
    if (!info) return Value();
    Value v = Value::NewTable();
    v.Set("first_name", info->first_name);
    v.Set("last_name", info->last_name);
    if (info->photo) v.Set("photo", *info->photo);
    if (info->sex) v.Set("sex", *info->sex);
    v.Set("friends", FriendsValue(info->friends));
    if (info->is_facebook_app_installed) v.Set("is_facebook_app_installed", *info->is_facebook_app_installed);
    if (info->birthday) v.Set("birthday", *info->birthday);
    if (info->in_group) v.Set("in_group", *info->in_group);
    return v;
}

// Converts recursively, keeping arrays as lists and objects as tables. Null and the kinds not
// named become None. Unsigned numbers are cast to signed, so they keep their value only up to
// 9223372036854775807.
Value JsonToValue(const nlohmann::ordered_json& json) {
    switch (json.type()) {
        case nlohmann::json::value_t::boolean: return Value(json.get<bool>());
        case nlohmann::json::value_t::number_integer: return Value(json.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned: return Value(static_cast<std::int64_t>(json.get<std::uint64_t>()));
        case nlohmann::json::value_t::number_float: return Value(json.get<double>());
        case nlohmann::json::value_t::string: return Value(json.get<std::string>());
        case nlohmann::json::value_t::array: {
            std::vector<Value> items;
            for (const auto& item : json) items.push_back(JsonToValue(item));
            return Value::List(std::move(items));
        }
        case nlohmann::json::value_t::object: {
            Value table = Value::NewTable();
            for (const auto& [key, item] : json.items()) table.Set(Value(key), JsonToValue(item));
            return table;
        }
        default: return Value();
    }
}

// An amount in hundredths as scripts pass it: a number, or a text holding one.
std::int64_t AmountOf(const Value& value) {
    Value number = ToNumber(value);
    if (number.IsNone()) Fail("Amount expected, got %s", value.KindName());
    // A fraction of a hundredth is cut off, not rounded: 150.9 becomes 150.
    return number.kind() == Value::Kind::Integer ? number.AsInteger() : static_cast<std::int64_t>(number.AsNumber());
}

Value ShareValuesValue(const std::optional<ShareValues>& values) {
    if (!values) return Value();
    Value v = Value::NewTable();
    v.Set("players_count", values->players_count);
    v.Set("chips_count", values->chips_count);
    return v;
}

// Copies the fields the engine adds into the caller's table, which C++ sees only as a copy.
constexpr const char* kFillAuthMessageWrapper = R"(
return function(fields_of)
  return function(message)
    for k, v in pairs(fields_of(message)) do message[k] = v end
  end
end)";

}  // namespace

namespace {

// One view per pack over the manager's table: the operations that change where the client
// connects, or hand out what the login sends, fail with a clear error; writes fail too.
constexpr const char* kPackSocialManagerLua = R"lua(
local manager = ...
local refused = { SetServers = true, FillAuthMessage = true }
return function()
  local view = setmetatable({}, {
    __index = function(_, key)
      if refused[key] then
        error("GetSocialManager ()." .. tostring(key) .. " is not open to content packs", 2)
      end
      return manager[key]
    end,
    __newindex = function(_, key)
      error("GetSocialManager ()." .. tostring(key) .. " can't be changed by content packs", 2)
    end,
    __metatable = false,
  })
  return function() return view end
end
)lua";

}  // namespace

// Needs online.social to be set already. The bound functions hold the manager by reference, so it
// must outlive the scripts that can call them.
void BindSocialManager(script::Binder& bind, Online& online) {
    script::Engine& engine = bind.engine();
    SocialManager& m = *online.social;
    script::Binder ops = script::Binder::NewTable(engine);
    ops.Function("SetEngine", [&m](std::optional<std::string> name) { m.SetEngine(name); })
        .Function("IsInGuestMode", [&m] { return m.IsInGuestMode(); })
        .Function("Login",
                  [&m](std::optional<script::CallbackPtr> on_login, std::optional<script::CallbackPtr> on_cancel,
                       bool logout_before_login) { m.Login(ToHandler(on_login), ToHandler(on_cancel), logout_before_login); })
        .Function("Logout", [&m](std::optional<script::CallbackPtr> handler) { m.Logout(ToHandler(handler)); })
        .Function("CancelLogin", [&m] { m.CancelLogin(); })
        .Function("OnActivate", [&m] { m.OnActivate(); })
        .Function("IsLoggedIn", [&m] { return m.IsLoggedIn(); })
        .Function("LoadUserInfo", [&m](std::optional<script::CallbackPtr> handler) { m.LoadUserInfo(ToHandler(handler)); })
        .Function("GetNetworkName", [&m] { return m.GetNetworkName(); })
        .Function("GetUserId", [&m] { return m.GetUserId(); })
        .Function("GetUserInfo", [&m] { return UserInfoValue(m.GetUserInfo()); })
        .Function("GetUserGender", [&m] { return m.GetUserGender(); })
        .Function("GetFirstName", [&m] { return m.GetFirstName(); })
        .Function("GetLastName", [&m] { return m.GetLastName(); })
        .Function("GetPhoto", [&m] { return m.GetPhoto(); })
        .Function("GetFriends", [&m] { return FriendsValue(m.GetFriends()); })
        .Function("HasInviteFriendsWindow", [&m] { return m.HasInviteFriendsWindow(); })
        .Function("ShowInviteFriendsWindow", [&m] { m.ShowInviteFriendsWindow(); })
        .Function("InviteFriends",
                  [&m](script::TablePtr ids, std::optional<script::CallbackPtr> on_finish) {
                      // Only the array part of the table is read; ids under other keys are not
                      // sent.
                      std::vector<std::string> list;
                      for (const Value& id : ids->array) list.push_back(TextOf(id));
                      m.InviteFriends(list, ToHandler(on_finish));
                  })
        .Function("SetServers",
                  [&m](std::optional<std::string> vk, std::optional<std::string> fb, std::optional<std::string> guest) {
                      m.SetServers(vk, fb, guest);
                  })
        .Function("IsServersSetted", [&m] { return m.IsServersSetted(); })
        .Function("GetNetworkHost", [&m] { return m.GetNetworkHost(); })
        .Function("GetNetworkPort", [&m](script::Values) { return m.GetNetworkPort(); })
        .Function("GetShareValues", [](int type) { return ShareValuesValue(SocialManager::GetShareValues(type)); })
        .Function("ShareNewLevel", [&m](std::string level, Value coins) { m.ShareNewLevel(level, AmountOf(coins)); })
        .Function("ShareFiveInRow", [&m](Value coins, std::string vorn_path, Value symbol_id) {
            m.ShareFiveInRow(AmountOf(coins), vorn_path, symbol_id);
        })
        .Function("ShareBonusEnded", [&m](std::string bonus_name, Value coins, std::string vorn_path) {
            m.ShareBonusEnded(bonus_name, AmountOf(coins), vorn_path);
        })
        .Function("ShareMegaBonus", [&m](Value coins) { m.ShareMegaBonus(AmountOf(coins)); })
        .Function("ShareAchievementGroup", [&m](Value group_id, Value prize, int type) {
            m.ShareAchievementGroup(group_id, AmountOf(prize), type);
        })
        .Function("ShareAchievement", [&m](Value id, Value current, int type) {
            m.ShareAchievement(id, AmountOf(current), type);
        })
        .Function("ShareLeaderWin", [&m](bool win_diamonds, int place, std::string rating_name) {
            m.ShareLeaderWin(win_diamonds, place, rating_name);
        })
        .Function("ShareTop", [&m](int type, int place, std::string rating_name) { m.ShareTop(type, place, rating_name); })
        .Function("ShareBattleWin", [&m](std::optional<script::CallbackPtr> on_shared) { m.ShareBattleWin(ToHandler(on_shared)); })
        .Function("OnSharePostIdReceived", [&m](std::string post_id, Value type) { m.OnSharePostIdReceived(post_id, type); });

    // FillAuthMessage changes the caller's table in place.
    script::Binder fields = script::Binder::NewTable(engine);
    // Runs the engine on a JSON copy of the message and returns just the fields that are new or
    // differ from the copy taken before. An engine can therefore add or change fields, but a field
    // it removes stays in the caller's table. Anything but a table counts as an empty message.
    fields.Function("Of", [&m](Value message) {
        nlohmann::ordered_json json = message.IsTable() ? ToJson(message) : nlohmann::ordered_json::object();
        nlohmann::ordered_json before = json;
        m.FillAuthMessage(json);
        nlohmann::ordered_json added = nlohmann::ordered_json::object();
        for (const auto& [key, item] : json.items())
            if (!before.contains(key) || before[key] != item) added[key] = item;
        return JsonToValue(added);
    });
    // The wrapper is called once, here, with "Of", and the Lua function it returns is what scripts
    // see as FillAuthMessage. That function writes into the caller's own table, so "Of" itself is
    // kept off the manager's table.
    const script::FunctionRef& wrapper = engine.SharedFunction("SocialManager.FillAuthMessage", kFillAuthMessageWrapper);
    script::Values made = engine.CallKeepingTables(wrapper, {engine.GetField(fields.table(), "Of")});
    ops.Set("FillAuthMessage", made.at(0));

    // Captured once, so each GetSocialManager call hands out the same table.
    const Value table = ops.TableValue();
    bind.Global("GetSocialManager", [table] { return table; });
    // Packs get a read-only view: no pack points the connection elsewhere or reads the login fields.
    const Value views = engine.Call(engine.Load(kPackSocialManagerLua, "=pack social manager"), {table}).at(0);
    online.app.environments().SetPackVersion("GetSocialManager", [&engine, views](const std::string&, const script::Ref&) {
        return engine.Call(*views.AsFunction()->lua()).at(0);
    });

    // These are the names SetEngine and SetServers work with. Defining them does not register an
    // engine: SetEngine still refuses a name that has no creator.
    bind.Set("SOCIAL_MANAGER_FACEBOOK_ENGINE", Value(SOCIAL_MANAGER_FACEBOOK_ENGINE));
    bind.Set("SOCIAL_MANAGER_VK_ENGINE", Value(SOCIAL_MANAGER_VK_ENGINE));
    bind.Set("SOCIAL_MANAGER_GUEST_ENGINE", Value(SOCIAL_MANAGER_GUEST_ENGINE));
    // The script names of the share types. A new type has to be added here as well as in
    // ShareValuesTable, or scripts see neither its constant nor its entry in SHARE_VALUES.
    const std::pair<const char*, int> types[] = {
        {"SHARE_NEW_LEVEL_TYPE", SHARE_NEW_LEVEL_TYPE},
        {"SHARE_FIVE_IN_ROW_TYPE", SHARE_FIVE_IN_ROW_TYPE},
        {"SHARE_BONUS_GAME_TYPE", SHARE_BONUS_GAME_TYPE},
        {"SHARE_MEGA_BONUS_TYPE", SHARE_MEGA_BONUS_TYPE},
        {"SHARE_ACHIEVEMENTS_GROUP_COINS_TYPE", SHARE_ACHIEVEMENTS_GROUP_COINS_TYPE},
        {"SHARE_ACHIEVEMENT_COINS_TYPE", SHARE_ACHIEVEMENT_COINS_TYPE},
        {"SHARE_BATTLE_WIN_TYPE", SHARE_BATTLE_WIN_TYPE},
        {"SHARE_LEADER_WIN_COINS_TYPE", SHARE_LEADER_WIN_COINS_TYPE},
        {"SHARE_TOP_COINS_100_TYPE", SHARE_TOP_COINS_100_TYPE},
        {"SHARE_TOP_COINS_10_TYPE", SHARE_TOP_COINS_10_TYPE},
        {"SHARE_TOP_COINS_1_TYPE", SHARE_TOP_COINS_1_TYPE},
        {"SHARE_ACHIEVEMENTS_GROUP_DIAMONDS_TYPE", SHARE_ACHIEVEMENTS_GROUP_DIAMONDS_TYPE},
        {"SHARE_ACHIEVEMENT_DIAMONDS_TYPE", SHARE_ACHIEVEMENT_DIAMONDS_TYPE},
        {"SHARE_LEADER_WIN_DIAMONDS_TYPE", SHARE_LEADER_WIN_DIAMONDS_TYPE},
        {"SHARE_TOP_DIAMONDS_100_TYPE", SHARE_TOP_DIAMONDS_100_TYPE},
        {"SHARE_TOP_DIAMONDS_10_TYPE", SHARE_TOP_DIAMONDS_10_TYPE},
        {"SHARE_TOP_DIAMONDS_1_TYPE", SHARE_TOP_DIAMONDS_1_TYPE},
    };
    // Shared with every script, packs included: read-only all the way down, so no pack's write
    // changes what the system or another pack reads.
    Value share_values = Value::NewTable();
    // One pass defines the constant and fills SHARE_VALUES under the type's number, so scripts
    // index it with the constant, as in SHARE_VALUES[SHARE_MEGA_BONUS_TYPE].
    for (const auto& [name, type] : types) {
        bind.Set(name, Value(type));
        const Value values = ShareValuesValue(SocialManager::GetShareValues(type));
        // A type without a row yields None, which has no table to wrap and is stored as it is.
        share_values.Set(Value(type), values.IsNone() ? values : script::ReadOnlyView(engine, values, "SHARE_VALUES"));
    }
    bind.Set("SHARE_VALUES", script::ReadOnlyView(engine, share_values, "SHARE_VALUES"));
}

}  // namespace vellory::online
