// The store manager against the scripted store and the payment check stand-in, through the real
// HTTP client on loopback. A restart drops the manager, the store and the host and builds them
// again on the same folders, as a killed process would come back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/settings/constants.h"
#include "devserver/online_services.h"
#include "online/service_address.h"
#include "online/store_manager.h"
#include "platform/host.h"
#include "platform/node.h"
#include "tests/online/service_world.h"
#include "tests/support/temp_dir.h"

namespace vellory::online {
namespace {

using devserver::PaymentMode;
using platform::TransactionState;

// Takes a purchase through its stages on one manager. BuyProduct opens a transaction in the
// scripted store and writes an intent to disk, Complete settles it in the store, and Deliver
// reports it to the manager. The manager posts a check to `payment` once LobbyInit has given it
// the address, and the pumped answer decides whether the transaction is finished. Tests then
// compare the store's unfinished list, the intent file, the server's checks and the recorded
// `sent`, `notices` and `events`. Those records and the server stay in place over a Restart, so
// counts run on from one run to the next.
class StoreWorld : public testing::ServiceWorld {
protected:
    StoreWorld() { Start(); }
    // Stops here, while the derived members still live: the callbacks given to the manager use
    // them through `this`.
    ~StoreWorld() override { Stop(); }

    // The lambdas capture both strings by value, because they are called long after the parameters
    // are gone.
    void Start(const std::string& os = "iOS", const std::string& manufacturer = "Apple") {
        BuildHost();
        factory = std::make_unique<platform::ScriptedStoreFactory>(home.path());
        factory->Offer("IOSStore", true);
        factory->Offer("AndroidStore", true);
        factory->Offer("AmazonStore", true);
        for (const auto& [name, can_buy] : offers) factory->Offer(name, can_buy);
        StoreEnvironment env;
        env.stores = factory.get();
        // A raw pointer into the host, as `stores` is into the factory, so the manager must be
        // destroyed before either of them.
        env.fs = &host->fs();
        env.pending_file = std::string(APP_DATA_PATH) + PENDING_TRANSACTIONS_FILE;
        env.os_type = [os] { return os; };
        env.property = [manufacturer](const std::string& name) -> std::optional<std::string> {
            if (name == "Manufacturer") return manufacturer;
            return std::nullopt;
        };
        env.device_class = [] { return std::string("phone"); };
        // Reads the member at each call, so a test can change who is logged in without building a
        // new manager.
        env.login = [this] { return login; };
        env.post = [this](const std::string& url, std::string body, platform::HttpHandler handler) {
            host->http().Post(url, std::move(body), "application/json", std::move(handler));
        };
        // Joins the plugin number and the event name into one string: plugin 1 with
        // "payment.check" is recorded as "1payment.check".
        env.send = [this](int plugin, Request message) { sent.push_back(std::to_string(plugin) + (*message)["event"].get<std::string>()); };
        env.notice = [this](const std::string& line, bool) { notices.push_back(line); };
        // Hands the key back as its own text, so the expected notices are keys and not translated
        // lines.
        env.localize = [](const std::string& key) { return key; };
        env.log_event = [this](const std::string& event, std::vector<std::pair<std::string, std::string>>) {
            events.push_back(event);
        };
        // The pair ends up in the event names: a successful purchase logs "BankBuySucceededChips2"
        // and then "BankBuySucceededChips".
        env.buy_event_data = [] { return std::optional(std::pair<std::string, std::string>("Chips", "2")); };
        env.development = [] { return true; };
        manager = std::make_unique<StoreManager>(std::move(env));
        // The manager takes its store only when the factory's queue runs; until then GetStoreName
        // is empty.
        factory->Deliver();
    }
    void Stop() {
        // The manager goes first because it holds raw pointers to the factory and to the host's
        // file system.
        manager.reset();
        factory.reset();
        host.reset();
    }
    void Restart() {
        Stop();
        // Uses Start's defaults, so the new run is again an Apple device on iOS, but with whatever
        // `login` holds by now.
        Start();
    }
    // The reference belongs to the current factory, so fetch it again after a Restart and don't
    // keep it.
    platform::ScriptedStore& store() { return *factory->store(manager->GetStoreName().value_or("IOSStore")); }

    // Runs the store's queue and the HTTP answers until nothing moves (bounded in real time).
    void Settle() {
        // Real time, not the manual clock, since the HTTP answers come over real sockets.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            bool moved = factory->Deliver();
            host->Pump();
            // While a request runs, the loop never reaches the exit test below, so a slow answer
            // is not taken for a settled purchase.
            if (host->http().Running() > 0) {
                host->http().Wait(10);
                continue;
            }
            // The pump may have handled an answer that queued new store work, such as a finish.
            // Deliver stands left of the ||, so it runs even when `moved` is already true.
            moved = factory->Deliver() || moved;
            if (!moved && host->http().Running() == 0) return;
        }
        ADD_FAILURE() << "the purchase never settled";
    }
    // Passes on the payment address as a "lobby.init" answer would. Calling it again also makes
    // the manager retry purchases whose check failed.
    void LobbyInit() { manager->OnPaymentUrlUpdated(payment.CheckUrl()); }
    // The only unfinished transaction's id.
    std::string OnlyTransaction() {
        auto unfinished = store().Unfinished();
        // EXPECT does not stop the function, so the next line still has to guard front() against
        // an empty list.
        EXPECT_EQ(unfinished.size(), 1u);
        return unfinished.empty() ? "" : unfinished.front().id;
    }
    // Reads the file itself and not the manager's memory, so it shows what a new process would
    // find. Each entry reads product/login/network, as in "chips_1/A/FB"; no file means no
    // intents.
    std::vector<std::string> IntentLogins() {
        std::vector<std::string> out;
        const std::string name = std::string(APP_DATA_PATH) + PENDING_TRANSACTIONS_FILE;
        if (!host->fs().Exists(name)) return out;
        auto root = platform::LoadXmlFile(host->fs(), name);
        for (const auto& child : root->ChildrenNamed("Transaction"))
            out.push_back(child->AttributeOr("Product", "") + "/" + child->AttributeOr("LoginId", "") + "/" +
                          child->AttributeOr("Network", ""));
        return out;
    }
    // Parses the body of the i-th check the server received; assert the number of checks before
    // calling it.
    nlohmann::json Check(std::size_t i) { return nlohmann::json::parse(payment.Checks().at(i)); }

    // Not touched by Stop: like a real server it outlives the client, and keeps its mode, checks
    // and credits over a Restart.
    devserver::PaymentServer payment;
    std::vector<std::pair<std::string, bool>> offers;
    std::unique_ptr<platform::ScriptedStoreFactory> factory;
    std::unique_ptr<StoreManager> manager;
    // Login id and network, in the order the intent and the check carry them.
    std::pair<std::string, std::string> login{"A", "FB"};
    std::vector<std::string> sent, notices, events;
};

TEST_F(StoreWorld, PurchaseIsCheckedFinishedAndNoticedOnce) {
    LobbyInit();
    manager->BuyProduct("chips_1");
    // The intent is on disk before the store has completed anything, which is what lets a killed
    // purchase keep its login.
    EXPECT_EQ(IntentLogins(), std::vector<std::string>{"chips_1/A/FB"});
    ASSERT_EQ(store().buy_properties().size(), 1u);
    EXPECT_EQ(store().buy_properties()[0].at("Consumable"), 1);
    store().Complete(OnlyTransaction(), TransactionState::Purchased);
    Settle();
    ASSERT_EQ(payment.Checks().size(), 1u);
    const nlohmann::json check = Check(0);
    EXPECT_EQ(check["loginId"], "A");
    EXPECT_EQ(check["network"], "FB");
    EXPECT_TRUE(check["transactionReceipt"].get<std::string>().starts_with("receipt-"));
    EXPECT_FALSE(check.contains("phone"));   // iOS
    EXPECT_EQ(payment.Credited().size(), 1u);
    EXPECT_TRUE(store().Unfinished().empty());
    EXPECT_EQ(notices, std::vector<std::string>{"PURCHASING_PRODUCT_SUCCEEDED_LINE_1"});
    EXPECT_EQ(sent, std::vector<std::string>{"1payment.check"});
    EXPECT_TRUE(IntentLogins().empty());
    EXPECT_EQ(events, (std::vector<std::string>{"BankBuySucceededChips2", "BankBuySucceededChips"}));
    EXPECT_EQ(manager->pending_count(), 0u);
}

// ErrorTen is a final refusal, so the transaction is finished although the purchase failed. The
// other failures leave the transaction and its intent in place for a later check. Slow only delays
// a success.
TEST_F(StoreWorld, AnswersDecideWhetherTheTransactionIsFinished) {
    struct Case {
        PaymentMode mode;
        bool finished;
        const char* notice;
    };
    const Case cases[] = {
        {PaymentMode::ErrorTen, true, "PURCHASING_PRODUCT_FAILED_LINE_1"},
        {PaymentMode::OtherError, false, "PURCHASING_PRODUCT_FAILED_LINE_1"},
        {PaymentMode::Drop, false, "PURCHASING_PRODUCT_FAILED_LINE_1"},
        {PaymentMode::NotJson, false, "PURCHASING_PRODUCT_FAILED_LINE_1"},
        {PaymentMode::Slow, true, "PURCHASING_PRODUCT_SUCCEEDED_LINE_1"},
    };
    log.Expect("payment check failed");
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        payment.SetMode(c.mode, 200);
        // All rows share one fixture, so the records compared below must start empty for each.
        notices.clear();
        sent.clear();
        LobbyInit();
        manager->BuyProduct("chips_1");
        const std::string id = OnlyTransaction();
        store().Complete(id, TransactionState::Purchased);
        Settle();
        EXPECT_EQ(store().Unfinished().empty(), c.finished);
        EXPECT_EQ(IntentLogins().empty(), c.finished);
        EXPECT_EQ(notices, std::vector<std::string>{c.notice});
        // "payment.check" goes out only after a successful check, so of these modes only Slow
        // sends it.
        EXPECT_EQ(sent.size(), c.mode == PaymentMode::Slow ? 1u : 0u);
        if (!c.finished) {
            EXPECT_TRUE(log.Contains("payment check failed"));
            // The next "lobby.init" checks it again; the notice was shown already.
            payment.SetMode(PaymentMode::Success);
            LobbyInit();
            Settle();
            // The retry also clears the fixture for the next row, whose OnlyTransaction expects
            // exactly one unfinished transaction.
            EXPECT_TRUE(store().Unfinished().empty());
            EXPECT_TRUE(IntentLogins().empty());
            EXPECT_EQ(notices.size(), 1u);
        }
    }
}

// A transaction that failed in the store has nothing to credit, so it is finished without asking
// the payment server.
TEST_F(StoreWorld, FailedTransactionIsFinishedWithTheFailureNotice) {
    LobbyInit();
    manager->BuyProduct("chips_1");
    log.Expect("Finishing failed transaction (reason 'cancelled')");
    store().Complete(OnlyTransaction(), TransactionState::Failed, "cancelled");
    Settle();
    EXPECT_TRUE(payment.Checks().empty());
    EXPECT_TRUE(store().Unfinished().empty());
    EXPECT_TRUE(IntentLogins().empty());
    EXPECT_EQ(notices, std::vector<std::string>{"PURCHASING_PRODUCT_FAILED_LINE_1"});
    EXPECT_TRUE(log.Contains("Finishing failed transaction (reason 'cancelled')"));
    EXPECT_EQ(events, (std::vector<std::string>{"BankBuyFailedChips2", "BankBuyFailedChips"}));
}

TEST_F(StoreWorld, PurchaseWaitsForThePaymentAddress) {
    manager->BuyProduct("chips_1");
    store().Complete(OnlyTransaction(), TransactionState::Purchased);
    Settle();
    // Without an address the paid transaction simply stays unfinished. No notice is shown, since
    // the outcome is not known yet.
    EXPECT_TRUE(payment.Checks().empty());
    EXPECT_TRUE(notices.empty());
    LobbyInit();
    Settle();
    EXPECT_EQ(payment.Checks().size(), 1u);
    EXPECT_TRUE(store().Unfinished().empty());
}

// A kill after any step of a purchase, then a new process on the same files: the purchase is
// credited exactly once, under the login that made it, and nothing is left behind.
TEST_F(StoreWorld, KillAtEveryStepLosesNoPurchaseAndCreditsNoneTwice) {
    // The order matters: `kill >= AfterPaid` below covers that step and each later one, and Count
    // only ends the loop.
    enum Step { AfterIntent, AfterBuy, AfterPaid, AfterCheckPosted, AfterAnswer, Count };
    for (int kill = AfterIntent; kill < Count; ++kill) {
        SCOPED_TRACE(kill);
        // The server keeps its credits over all rounds, so each round compares against these
        // starting numbers.
        const auto credited_before = payment.Credited().size();
        const int answers_before = payment.CreditCount();
        LobbyInit();
        bool bought = true;
        if (kill == AfterIntent) {
            // The intent reached the disk, the store was never asked.
            manager->BuyProduct("chips_1");
            store().Finish(OnlyTransaction(), {});   // as if the store never had it
            store().Deliver();
            bought = false;
        } else {
            manager->BuyProduct("chips_1");
            // AfterPaid stops here with the report still undelivered, so the first manager never
            // hears of the payment.
            if (kill >= AfterPaid) store().Complete(OnlyTransaction(), TransactionState::Purchased);
            if (kill == AfterCheckPosted) {
                // The delay opens a gap between the credit and its answer for the kill to fall
                // into.
                payment.SetMode(PaymentMode::Slow, 100);
                store().Deliver();   // the report posts the check; the process dies before the answer
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                // Leaves as soon as the server has counted the credit, without delivering anything
                // more to the store. The deadline keeps a lost request from hanging the test.
                while (payment.CreditCount() == answers_before && std::chrono::steady_clock::now() < end) {
                    host->Pump();
                    host->http().Wait(10);
                }
            }
            if (kill == AfterAnswer) {
                log.Expect("Can't finish transaction: killed");
                store().FailNextFinish("killed");   // answered and credited, never finished
                Settle();
            }
        }
        login = {"B", "VK"};   // the next run logs in as someone else
        Restart();
        // The server still has the Slow mode of the AfterCheckPosted round, so it is set back
        // before the new run checks.
        payment.SetMode(PaymentMode::Success);
        if (kill == AfterBuy) {
            // In the AfterBuy round the store completes the purchase only now, in the second run,
            // so its transaction must have outlived the restart.
            store().Complete(OnlyTransaction(), TransactionState::Purchased);
        }
        store().ReportUnfinished();
        LobbyInit();
        Settle();
        EXPECT_TRUE(store().Unfinished().empty());
        EXPECT_TRUE(IntentLogins().empty()) << IntentLogins().size();
        const auto credited = payment.Credited();
        EXPECT_EQ(credited.size(), credited_before + (bought ? 1 : 0));
        // Catches a resumed purchase checked under the current login, which would be credited to
        // B.
        for (const auto& [receipt, who] : credited) EXPECT_EQ(who, "A") << receipt;
        // A repeat of a credited receipt only where the process died after the credit.
        const int repeats = payment.CreditCount() - answers_before - (bought ? 1 : 0);
        // For AfterAnswer the first run credits once and the second run again: the count rises by
        // 2, less the 1 bought leaves 1 repeat. Credited still gains only one receipt.
        EXPECT_EQ(repeats, kill == AfterAnswer || kill == AfterCheckPosted ? 1 : 0);
        // Puts A back, since the next round buys as A and expects that name on the credit.
        login = {"A", "FB"};
        Restart();
    }
}

TEST_F(StoreWorld, ResumedPurchaseIsCheckedUnderTheLoginThatMadeIt) {
    manager->BuyProduct("chips_1");
    store().Complete(OnlyTransaction(), TransactionState::Purchased);
    Settle();   // no address yet: it waits
    login = {"B", "VK"};
    manager->BuyProduct("chips_1");   // B resumes A's transaction
    // The store is not asked again: the open transaction for the product is taken up, and its
    // intent keeps A's login.
    EXPECT_EQ(store().buy_calls(), 1);
    EXPECT_EQ(IntentLogins(), std::vector<std::string>{"chips_1/A/FB"});
    LobbyInit();
    Settle();
    ASSERT_EQ(payment.Checks().size(), 1u);
    EXPECT_EQ(Check(0)["loginId"], "A");
    EXPECT_EQ(Check(0)["network"], "FB");
    EXPECT_TRUE(IntentLogins().empty());
    EXPECT_EQ(notices, std::vector<std::string>{"PURCHASING_PRODUCT_SUCCEEDED_LINE_1"});
}

TEST_F(StoreWorld, TransactionWithoutIntentIsCheckedUnderTheCurrentLogin) {
    LobbyInit();
    manager->BuyProduct("chips_1");
    // Removes the record of who bought, leaving the transaction with no intent on disk.
    host->fs().Remove(std::string(APP_DATA_PATH) + PENDING_TRANSACTIONS_FILE);
    payment.SetMode(PaymentMode::Slow, 100);
    store().Complete(OnlyTransaction(), TransactionState::Purchased);
    store().Deliver();
    EXPECT_TRUE(notices.empty());   // nothing said before the check settles
    Settle();
    ASSERT_EQ(payment.Checks().size(), 1u);
    EXPECT_EQ(Check(0)["loginId"], "A");
    EXPECT_EQ(notices, std::vector<std::string>{"PURCHASING_PRODUCT_SUCCEEDED_LINE_1"});
}

TEST_F(StoreWorld, FirstReportDropsIntentsOfNoTransaction) {
    manager->BuyProduct("chips_1");
    manager->BuyProduct("gems_1");
    // Takes the last unfinished transaction as the newest purchase, here gems_1.
    store().Finish(store().Unfinished().back().id, {});   // gems_1 went without a report
    store().Deliver();
    // Start delivers the new store's first report. It names only chips_1, so the gems_1 intent is
    // dropped, while the intent of the still open transaction stays.
    Restart();
    EXPECT_EQ(IntentLogins(), std::vector<std::string>{"chips_1/A/FB"});
}

// A second store report, a second "lobby.init" and a second buy all arrive while the first check
// is unanswered. Nothing pumps the host before Settle, so that check cannot complete in between.
TEST_F(StoreWorld, OneCheckInFlightPerTransaction) {
    payment.SetMode(PaymentMode::Slow, 200);
    LobbyInit();
    manager->BuyProduct("chips_1");
    store().Complete(OnlyTransaction(), TransactionState::Purchased);
    store().Deliver();
    store().ReportUnfinished();
    store().Deliver();
    LobbyInit();
    manager->BuyProduct("chips_1");
    Settle();
    EXPECT_EQ(payment.Checks().size(), 1u);
    EXPECT_EQ(store().finish_calls(), 1);
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(StoreWorld, PaymentAddressOnlyFromTheAllowList) {
    log.Expect("Payment address refused");
    LobbyInit();
    const std::string kept = payment.CheckUrl();
    // A refused address must leave the previous one in force. The rows are a listed host without
    // https, an unlisted host, a listed name placed before "@" where it is only user info, and a
    // foreign scheme.
    for (const char* refused : {"http://pay.vellory.invalid/check", "https://evil.example/check",
                                "https://pay.vellory.invalid@evil.example/", "ftp://pay.vellory.invalid/"}) {
        manager->OnPaymentUrlUpdated(std::string(refused));
        EXPECT_EQ(manager->payment_url(), kept) << refused;
    }
    manager->OnPaymentUrlUpdated(std::string("https://pay.vellory.invalid/check"));
    EXPECT_EQ(manager->payment_url(), "https://pay.vellory.invalid/check");
    EXPECT_TRUE(log.Contains("Payment address refused"));
    // Loopback only in the development environment.
    EXPECT_FALSE(IsAllowedServiceUrl(kept, PAYMENT_CHECK_HOSTS, false));
    EXPECT_TRUE(IsAllowedServiceUrl(kept, PAYMENT_CHECK_HOSTS, true));
    // The host is on the list, but "44x3" is not a port number, so the whole address is refused.
    EXPECT_FALSE(IsAllowedServiceUrl("https://pay.vellory.invalid:44x3/", PAYMENT_CHECK_HOSTS, false));
}

TEST(StoreChoice, EachSystemTakesItsStore) {
    struct Case {
        const char* os;
        const char* manufacturer;
        bool android_can_buy;
        // The stores in the order they were tried, ending with the one taken.
        std::vector<std::string> created;
        std::optional<std::string> taken;
        bool can_buy;
    };
    // Amazon's store is tried only when the Android store can't buy and the maker is Amazon. On a
    // Google device the Android store is kept although it can't buy, so CanBuyProducts turns
    // false. "iOS 17" shows that the system name may carry a version.
    const Case cases[] = {
        {"iOS 17", "Apple", true, {"IOSStore"}, "IOSStore", true},
        {"Android", "Amazon", true, {"AndroidStore"}, "AndroidStore", true},
        {"Android", "Amazon", false, {"AndroidStore", "AmazonStore"}, "AmazonStore", true},
        {"Android", "Google", false, {"AndroidStore"}, "AndroidStore", false},
        {"Linux", "", true, {}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.os) + " " + c.manufacturer);
        testing::TempDir home;
        platform::FileSystem fs({home.path(), home.path()});
        platform::ScriptedStoreFactory factory(home.path());
        factory.Offer("IOSStore", true);
        factory.Offer("AndroidStore", c.android_can_buy);
        factory.Offer("AmazonStore", true);
        std::vector<std::string> notices;
        StoreEnvironment env;
        env.stores = &factory;
        env.fs = &fs;
        env.pending_file = "/system/appdata/p.xml";
        env.os_type = [&c] { return std::string(c.os); };
        env.property = [&c](const std::string&) { return std::optional<std::string>(c.manufacturer); };
        env.login = [] { return std::pair<std::string, std::string>("A", "FB"); };
        env.notice = [&notices](const std::string& line, bool) { notices.push_back(line); };
        env.localize = [](const std::string& key) { return key; };
        // Declared after the factory, file system and notices it refers to, so it is destroyed
        // before them.
        StoreManager manager(std::move(env));
        EXPECT_TRUE(manager.CanBuyProducts());   // nothing taken yet
        factory.Deliver();
        EXPECT_EQ(factory.created(), c.created);
        EXPECT_EQ(manager.GetStoreName(), c.taken);
        EXPECT_EQ(manager.CanBuyProducts(), c.can_buy);
        // With no store CanBuyProducts stays true, and it is the purchase itself that fails, with
        // its notice shown at once and no further Deliver.
        if (!c.taken) {
            manager.BuyProduct("chips_1");
            EXPECT_EQ(notices, std::vector<std::string>{"PURCHASING_PRODUCT_FAILED_LINE_1"});
        }
    }
}

}  // namespace
}  // namespace vellory::online
