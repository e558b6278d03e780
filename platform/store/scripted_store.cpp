// platform/store/scripted_store.cpp: the scripted store and its factory.
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/store/store.h"
#include "platform/vfs/safe_write.h"

namespace vellory::platform {
namespace {

using nlohmann::json;

const char* StateName(TransactionState state) {
    switch (state) {
        case TransactionState::Purchasing: return "purchasing";
        case TransactionState::Purchased: return "purchased";
        case TransactionState::Restored: return "restored";
        case TransactionState::Failed: return "failed";
    }
    return "purchasing";
}

TransactionState StateOf(const std::string& name) {
    if (name == "purchased") return TransactionState::Purchased;
    if (name == "restored") return TransactionState::Restored;
    if (name == "failed") return TransactionState::Failed;
    return TransactionState::Purchasing;
}

}  // namespace

ScriptedStore::ScriptedStore(std::filesystem::path queue_file, bool can_buy)
    : file_(std::move(queue_file)), can_buy_(can_buy) {
    std::ifstream in(file_);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    const json file = json::parse(text.str(), nullptr, false);
    // A missing, broken or differently shaped file gives an empty queue with ids from 1. A parse
    // error comes back as a discarded value, which is no object, and doesn't throw.
    if (!file.is_object() || !file.contains("unfinished") || !file["unfinished"].is_array()) return;
    next_id_ = file.value("next", 1);
    for (const json& entry : file["unfinished"]) {
        StoreTransaction t;
        t.id = entry.value("id", "");
        t.product_id = entry.value("product", "");
        t.state = StateOf(entry.value("state", ""));
        t.status = entry.value("status", "");
        t.receipt = entry.value("receipt", "");
        t.properties = entry.value("properties", std::map<std::string, std::string>{});
        unfinished_.push_back(std::move(t));
    }
}

// Writes the whole queue with the id counter, so callers change unfinished_ and next_id_ first and
// then save. Handlers and queued reports aren't kept across a restart.
void ScriptedStore::Save() const {
    json kept = json::array();
    for (const StoreTransaction& t : unfinished_)
        kept.push_back({{"id", t.id}, {"product", t.product_id}, {"state", StateName(t.state)},
                        {"status", t.status}, {"receipt", t.receipt}, {"properties", t.properties}});
    const json file = {{"next", next_id_}, {"unfinished", kept}};
    detail::WriteFileAtomically(file_, file.dump(), file_.filename().string());
}

// A first purchase in IOSStore.json gets the id "IOSStore-1" and the receipt "receipt-IOSStore-1",
// and the file then holds next 2. No report is queued here; that is left to Complete.
StoreTransaction ScriptedStore::Buy(const std::string& product_id, int quantity,
                                    const std::map<std::string, int>& properties) {
    (void)quantity;
    ++buy_calls_;
    buy_properties_.push_back(properties);
    StoreTransaction t;
    // The counter is kept with the queue, so ids stay unique across restarts.
    t.id = file_.stem().string() + "-" + std::to_string(next_id_++);
    t.product_id = product_id;
    t.receipt = "receipt-" + t.id;
    unfinished_.push_back(t);
    Save();
    return t;
}

std::vector<StoreTransaction> ScriptedStore::Unfinished() const { return unfinished_; }

int ScriptedStore::ConnectTransactionUpdates(UpdateHandler handler) {
    handlers_[next_handler_] = std::move(handler);
    return next_handler_++;
}

void ScriptedStore::DisconnectTransactionUpdates(int id) { handlers_.erase(id); }

// The transaction is copied when the report is queued, but the handlers when it runs, so one
// connected in between still hears it.
void ScriptedStore::Report(const StoreTransaction& transaction) {
    queue_.push_back([this, transaction] {
        // Handlers may connect or disconnect while being called: the copy keeps the loop valid,
        // and the lookup below skips one removed meanwhile.
        auto handlers = handlers_;
        for (auto& [id, handler] : handlers)
            if (handlers_.count(id)) handler(transaction);
    });
}

// The transaction stays in the queue, even when failed, until Finish takes it out. An unknown id
// changes and reports nothing.
void ScriptedStore::Complete(const std::string& transaction_id, TransactionState state, const std::string& status) {
    for (StoreTransaction& t : unfinished_) {
        if (t.id != transaction_id) continue;
        t.state = state;
        t.status = status;
        Save();
        Report(t);
        return;
    }
}

void ScriptedStore::ReportUnfinished() {
    for (const StoreTransaction& t : unfinished_) Report(t);
}

void ScriptedStore::Finish(const std::string& transaction_id, FinishHandler handler) {
    ++finish_calls_;
    std::string error = std::move(finish_error_);
    finish_error_.clear();
    // On failure the transaction stays in memory and in the file, so a later Finish can succeed.
    // The removal happens at once; only the answer waits for Deliver.
    if (error.empty()) {
        std::erase_if(unfinished_, [&](const StoreTransaction& t) { return t.id == transaction_id; });
        Save();
    }
    queue_.push_back([handler = std::move(handler), error] {
        if (handler) handler(error.empty(), error);
    });
}

bool ScriptedStore::Deliver() {
    bool any = false;
    while (!queue_.empty()) {
        // Steps may queue more steps, so each round runs a detached batch: a report whose handler
        // calls Finish puts its answer in the next round, still within this call.
        auto due = std::move(queue_);
        queue_.clear();
        for (auto& step : due) step();
        any = true;
    }
    return any;
}

PlatformStorePtr ScriptedStoreFactory::Create(const std::string& name, std::function<void()> on_initialized) {
    // Recorded before the lookup, so created() also lists names that were refused.
    created_.push_back(name);
    auto offered = offered_.find(name);
    if (offered == offered_.end()) return nullptr;
    auto store = std::make_shared<ScriptedStore>(folder_ / (name + ".json"), offered->second);
    // Creating the same name again replaces the entry, and Deliver then no longer reaches the
    // earlier store; the new one reads its queue from the same file.
    stores_[name] = store;
    queue_.push_back(std::move(on_initialized));
    return store;
}

bool ScriptedStoreFactory::Deliver() {
    bool any = false;
    while (!queue_.empty()) {
        auto due = std::move(queue_);
        queue_.clear();
        for (auto& step : due)
            if (step) step();
        any = true;
    }
    // Stores come after the initialized callbacks, so what those queue in a store goes out in this
    // call. Deliver stands left of || because the other order would skip stores once any is true.
    for (auto& [name, store] : stores_) any = store->Deliver() || any;
    return any;
}

std::shared_ptr<ScriptedStore> ScriptedStoreFactory::store(const std::string& name) const {
    auto it = stores_.find(name);
    return it == stores_.end() ? nullptr : it->second;
}

}  // namespace vellory::platform
