// The client's start-up login through each network's stand-in reaches the stand-in game server's
// "user.authenticate" with the network's fields: VK through the scripted web view and the VK web
// API stand-in, Facebook through the scripted session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "core/helpers/url_helpers.h"
#include "devserver/online_services.h"
#include "online/store_manager.h"
#include "online/vk_engine.h"
#include "platform/social/facebook_session.h"
#include "platform/store/store.h"
#include "platform/webview/web_view.h"
#include "tests/online/stand_in_world.h"

namespace vellory::testing {
namespace {

class SocialLoginScenario : public StandInWorld {
protected:
    SocialLoginScenario() {
        std::filesystem::copy(kStandInData, data.path(), std::filesystem::copy_options::recursive);
    }

    // A first start whose profile names the network last logged in with, in a build for `environment`.
    void Start(const std::string& network, const std::string& environment = "Live",
               const std::string& os = "") {
        // The stream is a temporary that ends with this statement, so the file is written and
        // closed before StartClient below can read it.
        std::ofstream(data.path() / "data" / "default_profile.xml", std::ios::trunc)
            << "<Profile IsEnabled=\"1\" Name=\"Player\"><Properties><Property Name=\"LastLoggedInNetwork\" Value=\""
            << network << "\"/></Properties></Profile>";
        // `os` and `environment` are captured by value, so the callback doesn't depend on when
        // StartClient runs it. The token set here is the one the VK test finds again in the
        // "token" field.
        StartClient([this, os, environment] {
            host->native().SetQuenvarToken("game-token");
            connection().SetVornPort(environment);   // a development build
            // An empty `os` leaves the host's own value in place; only the Android and iOS tests
            // name one.
            if (!os.empty()) host->properties().Set("Operating System", os);
        });
    }
    // Gives the first "user.authenticate" received, or a null json when there is none. The tests
    // index the result as a const value, where a missing key is undefined behaviour, so they wait
    // for Received to be above 0 first.
    nlohmann::json Authentication() {
        for (const auto& request : server->received())
            if (request.event == "user.authenticate") return nlohmann::json::parse(request.json);
        return {};
    }

    devserver::VkApiServer api;
    platform::ScriptedWebViewFactory views;
    platform::ScriptedFacebookSessionFactory sessions;
    online::VkSettings vk;
};

TEST_F(SocialLoginScenario, VkLoginReachesTheGameServer) {
    vk.api_base = api.BaseUrl();
    services.web_views = &views;
    services.vk_settings = &vk;
    // The three replies are scripted before Start, so they are ready whenever the logged-in client
    // asks for the user, the group and the friends.
    api.Script("users.get", {R"({"response":[{"uid":123,"first_name":"Ann","last_name":"Lee","sex":1,"bdate":"1.2"}]})"});
    api.Script("groups.isMember", {R"({"response":0})"});
    api.Script("friends.get", {R"({"response":[{"uid":5}]})"});
    Start("vk");
    ASSERT_TRUE(Until([&] { return views.last() != nullptr; }, "the VK login view"));
    auto view = views.last();
    // The login page's address carries a state value that the redirect must bring back, so the
    // test reads it from the first address requested. A missing one becomes "" and fails the size
    // check.
    const std::string state = GetRequestParam(view->requested().at(0), "state").value_or("");
    EXPECT_EQ(state.size(), 64u);
    // As in OAuth's implicit flow, the token comes back in the part after '#'. The user_id matches
    // the uid scripted above and ends up as "loginId".
    view->Navigate("https://oauth.vk.invalid/blank.html#access_token=vktok&user_id=123&state=" + state);
    ASSERT_TRUE(Until([&] { return Received("user.authenticate") > 0; }, "the VK user.authenticate"));
    const nlohmann::json auth = Authentication();
    EXPECT_EQ(auth["network"], "VK");
    EXPECT_EQ(auth["loginId"], "123");
    // The message carries the game's own token from Start, not the VK access token "vktok".
    EXPECT_EQ(auth["token"], "game-token");
    EXPECT_EQ(auth["firstName"], "Ann");
    // VK's 1 for a woman becomes 0 in the message; the Facebook test shows "male" becoming 1.
    EXPECT_EQ(auth["sex"], 0);
    EXPECT_EQ(auth["inGroup"], false);
    // The friend's uid is the number 5 in the API's reply but text in the message.
    EXPECT_EQ(auth["friends"], nlohmann::json::array({"5"}));
    // The access token reached the API only, never the log.
    EXPECT_FALSE(log.Contains("vktok"));
    EXPECT_EQ(api.Params().at(0).at("access_token"), "vktok");
}

TEST_F(SocialLoginScenario, FacebookLoginReachesTheGameServer) {
    services.facebook = &sessions;
    // Unlike for VK, the session's own token is what the server gets, so "fbtok" must come back in
    // "token" below.
    sessions.user = {"555", {{"Token", "fbtok"}}};
    Start("facebook");
    EXPECT_EQ(sessions.created(), 0u) << "only Android opens the session at start";
    // Outside Android the session is created some time after Start, so last() is tested for null
    // before it is asked for waiting requests.
    ASSERT_TRUE(Until([&] { return sessions.last() && sessions.last()->waiting() > 0; }, "the Facebook login"));
    auto session = sessions.last();
    session->Reply(platform::SessionStatus::Success);
    ASSERT_TRUE(Until([&] { return session->waiting() > 0; }, "the user's loading"));
    // The first reply gives the user's own record under id 555. The second lists id 7 with no
    // fields at all, and it still has to appear among the friends.
    session->Reply(platform::SessionStatus::Success, "", {{"555", {{"first_name", "Ann"}, {"gender", "male"}}}});
    session->Reply(platform::SessionStatus::Success, "", {{"7", {}}});
    session->Reply(platform::SessionStatus::Success, R"({"data":[]})");
    ASSERT_TRUE(Until([&] { return Received("user.authenticate") > 0; }, "the Facebook user.authenticate"));
    const nlohmann::json auth = Authentication();
    EXPECT_EQ(auth["network"], "FB");
    EXPECT_EQ(auth["loginId"], "555");
    EXPECT_EQ(auth["token"], "fbtok");
    EXPECT_EQ(auth["sex"], 1);
    EXPECT_EQ(auth["friends"], nlohmann::json::array({"7"}));
    EXPECT_FALSE(log.Contains("fbtok"));
}

// On Android the session exists from the start, and the login goes through that one session.
TEST_F(SocialLoginScenario, AndroidOpensTheFacebookSessionAtStartForItsLogin) {
    services.facebook = &sessions;
    Start("facebook", "Live", "Android");
    ASSERT_EQ(sessions.created(), 1u);
    auto session = sessions.last();
    // The session has been created but nothing has been asked of it yet; the login comes later,
    // which is what the next wait is for.
    EXPECT_TRUE(session->calls().empty());
    ASSERT_TRUE(Until([&] { return session->waiting() > 0; }, "the Facebook login"));
    EXPECT_EQ(session->calls().at(0).kind, "Login");
    EXPECT_EQ(sessions.created(), 1u);
}

// A purchase against the game server's payment address: the stand-in's "lobby.init" names the
// payment check stand-in, taken in the development environment.
TEST_F(SocialLoginScenario, PurchaseIsCheckedAtTheAddressOfLobbyInit) {
    devserver::PaymentServer payment;
    // DevServer takes its options when it is built, so naming a payment address means replacing
    // the fixture's server, and doing so before the client starts.
    server.reset();
    devserver::DevServerOptions options;
    options.slots.push_back(devserver::LoadSlotData(kStandInData + "/slots/gold_rush/slot.json"));
    options.payment_url = payment.CheckUrl();
    server = std::make_unique<devserver::DevServer>(std::move(options));
    server->Start();
    platform::ScriptedStoreFactory stores(home.path());
    stores.Offer("IOSStore", true);
    services.stores = &stores;
    Start("guest", "Dev", "iOS");
    stores.Deliver();
    // The address arrives from the server after the start, so the test buys nothing until the
    // store manager holds it.
    ASSERT_TRUE(Until([&] { return module->store().payment_url().has_value(); }, "the payment address"));
    EXPECT_EQ(module->store().GetStoreName(), "IOSStore");
    Lua("BuyProduct('chips_1')");
    auto store = stores.store("IOSStore");
    ASSERT_EQ(store->Unfinished().size(), 1u);
    // Completing the transaction doesn't remove it from Unfinished. It leaves that list once the
    // client has dealt with it, which the poll below waits for.
    store->Complete(store->Unfinished()[0].id, platform::TransactionState::Purchased);
    stores.Deliver();
    ASSERT_TRUE(Until([&] {
        // Deliver is repeated inside the poll because the purchase can finish some turns after the
        // single Deliver above.
        stores.Deliver();
        return store->Unfinished().empty();
    }, "the purchase finished"));
    // Exactly one check is expected, however often the poll called Deliver.
    ASSERT_EQ(payment.Checks().size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(payment.Checks()[0])["network"], "GUEST");
    EXPECT_TRUE(Until([&] { return Received("payment.check") == 1; }, "payment.check at the game server"));
}

// The purchase and push operations that the lobby and buy-chips packs call, on this machine
// without a store or a push centre.
TEST_F(SocialLoginScenario, StoreAndPushOperationsAreBoundForScripts) {
    StartClient(nullptr);
    // Buying counts as possible even without a store; only the names of the store and the push
    // centre are nil.
    EXPECT_EQ(Lua("return CanBuyProducts()"), script::Value(true));
    EXPECT_EQ(Lua("return GetStoreManager().CanBuyProducts()"), script::Value(true));
    EXPECT_TRUE(Lua("return GetStoreManager().GetStoreName()").IsNone());
    EXPECT_TRUE(Lua("return GetStoreName()").IsNone());
    EXPECT_TRUE(Lua("return GetPushNotificationsManager().GetCenterName()").IsNone());
    // Neither call may raise an error here, and the registration must leave no mark in the
    // application data, as the next line checks.
    Lua("GetPushNotificationsManager().RegisterForPushNotifications(); BuyProduct('chips_1')");
    EXPECT_TRUE(Lua("return ApplicationDataGet('RegisteredForPushNotifications')").IsNone());
}

// What packs reach of purchases and push: buying and registering, never the store manager (which
// takes the receipt-check address), the token callback, or a write to the shared push table.
TEST_F(SocialLoginScenario, PacksBuyAndRegisterButReachNoAddress) {
    StartClient(nullptr);
    const script::Ref& env = app->environments().For("/lobby");
    // Returns the error's text, or "went through" when the code ran. That text contains none of
    // the expected errors, so a call that succeeds fails its case.
    auto attack = [&](const std::string& code) {
        try {
            engine.RunChunk(code, "=pack", &env);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("went through");
    };
    // Calling a nil global shows that the name is absent from the pack's environment. The push
    // table is present but refuses writes, and BuyProduct is open but checks its argument's type.
    const std::pair<const char*, const char*> cases[] = {
        {"GetStoreManager().OnPaymentUrlUpdated('https://evil.invalid/')",
         "attempt to call a nil value (global 'GetStoreManager')"},
        {"OnQuenvarTokenObtained('forged')", "attempt to call a nil value (global 'OnQuenvarTokenObtained')"},
        {"GetPushNotificationsManager().RegisterForPushNotifications = print", "'GetPushNotificationsManager' is read-only"},
        {"BuyProduct({})", "bad argument #1 to 'BuyProduct' (string expected, got table)"},
    };
    for (const auto& [code, error] : cases) {
        SCOPED_TRACE(code);
        EXPECT_THAT(attack(code), ::testing::HasSubstr(error));
    }
    // The other half of the rule: refusing the cases above must not take away what packs may use.
    EXPECT_EQ(engine.RunChunk("return CanBuyProducts(), type(GetPushNotificationsManager().GetCenterName)", "=pack", &env),
              (script::Values{script::Value(true), script::Value("function")}));
}

}  // namespace
}  // namespace vellory::testing
