// online/store_manager.h: in-app purchases through the platform store, each receipt confirmed by
// the payment check before its transaction is finished. Other half: online/store_manager.cpp;
// Lua globals GetStoreManager, BuyProduct, CanBuyProducts (BindStoreManager).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "online/online.h"
#include "platform/http/http.h"
#include "platform/store/store.h"

namespace vellory::platform { class FileSystem; class Node; }
namespace vellory::script { class Binder; }

namespace vellory::online {

inline constexpr const char* PENDING_TRANSACTIONS_FILE = "pending_transactions.xml";

// What the store manager reads and calls in the rest of the system. StoreEnvironmentOf fills it
// from the module; tests give their own.
struct StoreEnvironment {
    platform::StoreFactory* stores = nullptr;   // null: no platform store
    platform::FileSystem* fs = nullptr;
    std::string pending_file;                   // APP_DATA_PATH + PENDING_TRANSACTIONS_FILE
    std::function<std::string()> os_type;
    std::function<std::optional<std::string>(const std::string& name)> property;
    std::function<std::string()> device_class;   // "phone" or "pad"
    // The current social login: login id ("" without one) and network name.
    std::function<std::pair<std::string, std::string>()> login;
    std::function<void(const std::string& url, std::string body, platform::HttpHandler handler)> post;
    std::function<void(int plugin, Request message)> send;
    // A plain alert with one line; `autoclose` closes it by itself.
    std::function<void(const std::string& line, bool autoclose)> notice;
    std::function<std::string(const std::string& key)> localize;
    // LogFlurryEvent with the network information.
    std::function<void(const std::string& event, std::vector<std::pair<std::string, std::string>> params)> log_event;
    // The tab name and package index of FLURRY_BUY_EVENT_DATA, none when unset.
    std::function<std::optional<std::pair<std::string, std::string>>()> buy_event_data;
    // Loopback payment addresses are taken only here.
    std::function<bool()> development;
};
StoreEnvironment StoreEnvironmentOf(Online& online, platform::StoreFactory* stores);

class StoreManager {
public:
    // Picks the platform store at once (the first name's store is asked to initialize).
    explicit StoreManager(StoreEnvironment environment);
    ~StoreManager();
    StoreManager(const StoreManager&) = delete;
    StoreManager& operator=(const StoreManager&) = delete;

    // Buys one unit of a consumable product, or resumes its unfinished transaction. Without a
    // store the purchase-failed notice is shown.
    void BuyProduct(const std::string& id);
    // True while no store has been taken, then the store's own flag.
    bool CanBuyProducts() const;
    const std::optional<std::string>& GetStoreName() const { return store_name_; }
    // The "lobby.init" address. Only an allowed address replaces the one kept (else logged);
    // every unfinished transaction is examined again.
    void OnPaymentUrlUpdated(const std::optional<std::string>& url);

    const std::optional<std::string>& payment_url() const { return payment_url_; }
    std::size_t pending_count() const { return pending_.size(); }

private:
    struct Intent {
        std::string login_id;
        std::string network;
    };

    void CreateStore(std::size_t index);
    void TakeStore(platform::PlatformStorePtr store, const std::string& name);
    void OnTransactionUpdate(const platform::StoreTransaction& transaction);
    void Examine(const std::string& id);
    void Check(const platform::StoreTransaction& transaction, const Intent& intent);
    void OnCheckAnswer(const std::string& id, const platform::HttpResponse& response);
    void FinishTransaction(const std::string& id, bool confirmed);
    void OnFinished(const std::string& id, bool confirmed, bool ok, const std::string& error);
    void PaymentFailed(const std::string& id);
    void LogBuyEvent(const std::string& name);

    // The purchase file: read (a new document when missing), and saved whole.
    std::shared_ptr<platform::Node> LoadIntents();
    void SaveIntents(const platform::Node& root);
    // The newest "Transaction" element of the product, of the given login when one is given.
    std::shared_ptr<platform::Node> FindIntent(const platform::Node& root, const std::string& product,
                                               const Intent* login) const;
    std::optional<Intent> BindIntent(const platform::StoreTransaction& transaction);
    void RemoveIntent(const std::string& product, const Intent& intent);
    void PruneIntents();

    StoreEnvironment env_;
    std::vector<std::string> store_names_;
    std::vector<platform::PlatformStorePtr> tried_;   // kept until the store is taken
    bool initialized_ = false;
    platform::PlatformStorePtr store_;
    std::optional<std::string> store_name_;
    int update_connection_ = 0;
    std::map<std::string, platform::StoreTransaction> pending_;
    std::map<std::string, Intent> intents_;       // transaction id -> the login that bought it
    std::set<std::string> checking_;              // checks in flight
    std::set<std::string> finishing_;
    std::optional<std::string> waiting_for_product_transaction_;
    std::optional<std::string> payment_url_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// GetStoreManager (a table of BuyProduct, CanBuyProducts, GetStoreName, OnPaymentUrlUpdated over
// `manager`), and BuyProduct and CanBuyProducts as globals.
void BindStoreManager(script::Binder& bind, std::function<StoreManager&()> manager);

}  // namespace vellory::online
