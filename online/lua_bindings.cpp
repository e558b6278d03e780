// online/lua_bindings.cpp: the module assembled, and every global of online/ that Lua sees.
#include "online/module.h"

#include "core/application.h"
#include "core/screen/screen_scripts.h"
#include "online/analytics.h"
#include "online/connection.h"
#include "online/events_battle.h"
#include "online/events_lobby.h"
#include "online/events_promo.h"
#include "online/events_slot.h"
#include "online/events_social.h"
#include "online/session_data.h"
#include "online/social_manager.h"
#include "online/push_notifications.h"
#include "online/store_manager.h"
#include "online/facebook_engine.h"
#include "online/vk_engine.h"
#include "platform/log.h"
#include "script/binder.h"

namespace vellory::online {

// Assembles the online services around one shared Online object and connects them to the rest of
// the application. The constructor creates the services, registers the engine factories and event
// parsers, binds the Lua globals and last wires the shell's hooks, since a hook may reach any
// service. The store and push managers are made only on first use, so bindings and hooks get at
// them through store() and push(). The destructor resets each hook that WireShell set, because
// they all point back to this module.
OnlineModule::OnlineModule(Application& app, OnlineServices services) : online_(app), services_(services) {
    // The session first: the connection sets its login seam; the parsers need both.
    session_ = std::make_unique<SessionData>(online_);
    connection_ = std::make_unique<Connection>(online_);
    social_ = std::make_unique<SocialManager>(online_);
    analytics_ = std::make_unique<Analytics>(online_);
    // Made before the engine factories that use it. The VK environment gets a plain pointer and
    // the module keeps ownership, so an engine holding it must not outlive the module.
    token_slot_ = std::make_unique<QuenvarTokenSlot>();
    social_->RegisterEngine(SOCIAL_MANAGER_VK_ENGINE, [this, views = services.web_views,
                                                       settings = services.vk_settings](Online& o) {
        NetworkEnvironment network = NetworkEnvironmentOf(o);
        network.views = views;
        network.token_slot = token_slot_.get();
        VkEnvironment env = VkEnvironmentOf(network);
        // Settings passed by the caller replace the defaults; a null pointer keeps them. The copy
        // is made each time the factory runs.
        if (settings) env.settings = *settings;
        return CreateSocialVKEngine(std::move(env));
    });
    social_->RegisterEngine(SOCIAL_MANAGER_FACEBOOK_ENGINE, [this, facebook = services.facebook](Online& o) {
        NetworkEnvironment network = NetworkEnvironmentOf(o);
        network.facebook = facebook;
        FacebookEnvironment env = FacebookEnvironmentOf(network);
        // Hands over the session opened at start and leaves null behind, so only the first login
        // that asks gets it and later ones create their own.
        env.take_start_session = [this] { return std::exchange(start_facebook_session_, nullptr); };
        return CreateSocialFacebookEngine(std::move(env));
    });
    // A changed payment address creates the store manager if nothing has needed it yet.
    session_->hooks.on_payment_url_updated = [this](const std::optional<std::string>& url) {
        store().OnPaymentUrlUpdated(url);
    };
    RegisterLobbyEvents(online_);
    RegisterSlotEvents(online_);
    RegisterBattleEvents(online_);
    RegisterPromoEvents(online_);
    RegisterSocialEvents(online_);

    script::Binder bind(app.engine());
    BindSessionData(bind, online_);
    BindConnection(bind, online_);
    BindSocialManager(bind, online_);
    BindAnalytics(bind, online_);
    // What packs may reach of all this is in the one allow-list (core/content/pack_allow_list.cpp).
    BindStoreManager(bind, [this]() -> StoreManager& { return store(); });
    // Given a function instead of the object, so binding the globals doesn't create the push
    // manager; the store binding above does the same.
    BindPushNotifications(bind, [this]() -> PushNotificationsManager& { return push(); });
    // The native part's answer to "GetQuenvarToken#": kept in the profile, then the waiting login.
    bind.Global("OnQuenvarTokenObtained", [this, &app](std::string token) {
        app.config().SetProfileProperty(QUENVAR_TOKEN_ATTRIBUTE, token);
        token_slot_->Obtained();
    });
    WireShell();
}

// Runs before the members are destroyed, so no hook is left calling into a half-dismantled module.
// A hook added in WireShell needs its counterpart here.
OnlineModule::~OnlineModule() {
    // The shell may outlive the module: its hooks go back to doing nothing.
    ShellHooks& hooks = online_.app.shell().hooks();
    // Answers with failure instead of doing nothing, so that whoever asked for a login isn't left
    // waiting.
    hooks.SocialLogin = [](const std::string&, std::function<void()>, std::function<void()> on_failure) {
        if (on_failure) on_failure();
    };
    hooks.CancelLogin = [] {};
    hooks.VornConnectToServer = [] {};
    // Has to return something, so it gives the live port constant.
    hooks.GetVornPort = [] { return std::string(VORN_LIVE_PORT); };
    hooks.SetVornPort = [](const std::string&) {};
    hooks.InitFlurry = [] {};
    hooks.OpenFacebookSession = [] {};
    hooks.GetStoreManager = [] {};
    LocalizationHooks& locale = online_.app.localization().hooks();
    locale.Reconnect = [] {};
    locale.PopStoredMessagesAfterAuth = [] {};
    ActivationHooks& activation = online_.app.activation().hooks();
    // The activation hooks are emptied, unlike the shell and localization hooks above, which get
    // functions that do nothing.
    activation.VornConnectionOnActivate = nullptr;
    activation.VornConnectionOnDeactivate = nullptr;
    activation.SocialOnActivate = nullptr;
    activation.GetLobbyBonuses = nullptr;
    activation.GetStoreName = nullptr;
    activation.VornConnectionSendMessage = nullptr;
}

// Created on the first call and kept for the module's life, so every caller shares one manager and
// the reference stays good that long.
StoreManager& OnlineModule::store() {
    if (!store_) store_ = std::make_unique<StoreManager>(StoreEnvironmentOf(online_, services_.stores));
    return *store_;
}

// Follows the same pattern as store(): the environment is built once, at first use.
PushNotificationsManager& OnlineModule::push() {
    if (!push_) push_ = std::make_unique<PushNotificationsManager>(PushEnvironmentOf(online_, services_.push_centers));
    return *push_;
}

void OnlineModule::WireShell() {
    ShellHooks& hooks = online_.app.shell().hooks();
    // The engine is selected before the login starts. The handlers are moved only after the try
    // block, so on_failure is still intact when SetEngine raises an error.
    hooks.SocialLogin = [this](const std::string& network, std::function<void()> on_success,
                               std::function<void()> on_failure) {
        try {
            social_->SetEngine(network);
        } catch (const Error& e) {   // a network whose engine this build lacks
            Log(e.what());
            if (on_failure) on_failure();
            return;
        }
        social_->Login(std::move(on_success), std::move(on_failure), false);
    };
    hooks.CancelLogin = [this] { social_->CancelLogin(); };
    hooks.VornConnectToServer = [this] { connection_->ConnectToServer(); };
    hooks.GetVornPort = [this] { return connection_->GetVornPort(); };
    hooks.SetVornPort = [this](const std::string& environment) { connection_->SetVornPort(environment); };
    hooks.InitFlurry = [this] { analytics_->InitFlurry(); };
    hooks.OpenFacebookSession = [this] {
        // Keeps a session that no login has taken yet, so a repeated call opens no second one.
        // Without a Facebook service nothing is opened.
        if (!start_facebook_session_ && services_.facebook) start_facebook_session_ = services_.facebook->Create("Facebook");
    };
    LocalizationHooks& locale = online_.app.localization().hooks();
    locale.Reconnect = [this] { connection_->Reconnect(); };
    // Releases only the stored messages filed under AUTH_MESSAGE.
    locale.PopStoredMessagesAfterAuth = [this] { connection_->PopStoredMessages(AUTH_MESSAGE); };
    // Activation tells the connection and the social manager, and collects the recommendation bonus.
    ActivationHooks& activation = online_.app.activation().hooks();
    activation.VornConnectionOnActivate = [this] { connection_->OnActivate(); };
    activation.VornConnectionOnDeactivate = [this] { connection_->OnDeactivate(); };
    activation.SocialOnActivate = [this] { social_->OnActivate(); };
    // Copies just the type and the expired flag of each bonus, so activation doesn't hold on to
    // the session's own objects.
    activation.GetLobbyBonuses = [this] {
        std::vector<LobbyBonusView> bonuses;
        for (const auto& bonus : session_->GetLobbyBonuses()) bonuses.push_back({bonus->type, bonus->expired});
        return bonuses;
    };
    // The request is taken by value and moved into the shared pointer that SendMessage receives,
    // which avoids a second copy.
    activation.VornConnectionSendMessage = [this](int plugin, nlohmann::ordered_json request) {
        connection_->SendMessage(plugin, std::make_shared<nlohmann::ordered_json>(std::move(request)));
    };
    // A store without a name is reported as empty text.
    activation.GetStoreName = [this] { return store().GetStoreName().value_or(""); };
    // Called for its effect: it makes sure the store manager exists and returns nothing.
    hooks.GetStoreManager = [this] { store(); };
}

}  // namespace vellory::online
