// platform/store/store.h: the platform's in-app stores ("IOSStore", "AndroidStore",
// "AmazonStore") as the upper layer sees them, the null factory of machines without one, and a
// scripted store for tests that keeps its unfinished transactions in a file, as real stores do.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vellory::platform {

enum class TransactionState { Purchasing, Purchased, Restored, Failed };

struct StoreTransaction {
    std::string id;
    std::string product_id;
    TransactionState state = TransactionState::Purchasing;
    std::string status;    // the failure reason
    std::string receipt;
    std::map<std::string, std::string> properties;   // "Signature", "UserId", ...
};

class PlatformStore {
public:
    using UpdateHandler = std::function<void(const StoreTransaction&)>;
    using FinishHandler = std::function<void(bool ok, const std::string& error)>;

    virtual ~PlatformStore() = default;
    virtual bool CanBuy() const = 0;
    // Starts a purchase; the returned transaction is in the state Purchasing.
    virtual StoreTransaction Buy(const std::string& product_id, int quantity,
                                 const std::map<std::string, int>& properties) = 0;
    // Every transaction not finished yet, in the order bought.
    virtual std::vector<StoreTransaction> Unfinished() const = 0;
    virtual int ConnectTransactionUpdates(UpdateHandler handler) = 0;
    virtual void DisconnectTransactionUpdates(int id) = 0;
    // The handler runs later, from the host's turn, never inside the call.
    virtual void Finish(const std::string& transaction_id, FinishHandler handler) = 0;
};
using PlatformStorePtr = std::shared_ptr<PlatformStore>;

class StoreFactory {
public:
    virtual ~StoreFactory() = default;
    // The store of `name`, or null when this machine has none of that kind. `on_initialized`
    // runs once, later, when the store is ready.
    virtual PlatformStorePtr Create(const std::string& name, std::function<void()> on_initialized) = 0;
};

// A machine without a platform store.
class NullStoreFactory : public StoreFactory {
public:
    PlatformStorePtr Create(const std::string&, std::function<void()>) override { return nullptr; }
};

// A store driven by a test. Its unfinished transactions live in `queue_file` (rewritten safely
// at every change), so a store made again on the same file after a restart has them all. Its
// reports and finish answers wait in a queue until Deliver().
class ScriptedStore : public PlatformStore {
public:
    ScriptedStore(std::filesystem::path queue_file, bool can_buy = true);

    bool CanBuy() const override { return can_buy_; }
    StoreTransaction Buy(const std::string& product_id, int quantity,
                         const std::map<std::string, int>& properties) override;
    std::vector<StoreTransaction> Unfinished() const override;
    int ConnectTransactionUpdates(UpdateHandler handler) override;
    void DisconnectTransactionUpdates(int id) override;
    void Finish(const std::string& transaction_id, FinishHandler handler) override;

    // The player paid (or the payment failed): the state changes and a report is queued.
    void Complete(const std::string& transaction_id, TransactionState state, const std::string& status = {});
    // Queues a report of every unfinished transaction (a store's report at start).
    void ReportUnfinished();
    // Runs the queued reports and finish answers; true when something ran.
    bool Deliver();
    // Makes the next Finish fail with this error.
    void FailNextFinish(std::string error) { finish_error_ = std::move(error); }

    int finish_calls() const { return finish_calls_; }
    int buy_calls() const { return buy_calls_; }
    const std::vector<std::map<std::string, int>>& buy_properties() const { return buy_properties_; }

private:
    void Save() const;
    void Report(const StoreTransaction& transaction);

    std::filesystem::path file_;
    bool can_buy_;
    std::vector<StoreTransaction> unfinished_;
    std::map<int, UpdateHandler> handlers_;
    int next_handler_ = 1;
    int next_id_ = 1;
    std::vector<std::function<void()>> queue_;
    std::string finish_error_;
    int finish_calls_ = 0;
    int buy_calls_ = 0;
    std::vector<std::map<std::string, int>> buy_properties_;
};

// A factory of scripted stores: the names it has, each with its can-buy flag; Create queues the
// initialized report, which Deliver() runs.
class ScriptedStoreFactory : public StoreFactory {
public:
    explicit ScriptedStoreFactory(std::filesystem::path folder) : folder_(std::move(folder)) {}
    void Offer(const std::string& name, bool can_buy) { offered_[name] = can_buy; }

    PlatformStorePtr Create(const std::string& name, std::function<void()> on_initialized) override;
    bool Deliver();

    const std::vector<std::string>& created() const { return created_; }
    std::shared_ptr<ScriptedStore> store(const std::string& name) const;

private:
    std::filesystem::path folder_;
    std::map<std::string, bool> offered_;
    std::map<std::string, std::shared_ptr<ScriptedStore>> stores_;
    std::vector<std::string> created_;
    std::vector<std::function<void()>> queue_;
};

}  // namespace vellory::platform
