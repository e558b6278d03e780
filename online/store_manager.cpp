// online/store_manager.cpp: store choice, purchase intents, the payment check and finishing.
#include "online/store_manager.h"

#include <nlohmann/json.hpp>

#include "core/application.h"
#include "core/settings/constants.h"
#include "online/analytics.h"
#include "online/connection.h"
#include "online/service_address.h"
#include "online/social_manager.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/log.h"
#include "platform/node.h"
#include "script/binder.h"

namespace vellory::online {
namespace {

using platform::Node;
using platform::NodePtr;
using platform::StoreTransaction;
using platform::TransactionState;
using script::Value;

// Names used in the purchase file. LoadIntents takes a file with another root name for unreadable
// and starts an empty one, and elements with another name match no purchase and are not pruned, so
// renaming either cuts off the intents already on disk.
constexpr const char* kRoot = "PendingTransactions";
constexpr const char* kElement = "Transaction";

// The order is the order of preference: CreateStore begins at index 0 and moves on only when a
// store cannot be created or cannot buy. An unknown system gets an empty list, and then no store
// is created.
std::vector<std::string> StoreNamesFor(const std::string& os, const std::optional<std::string>& manufacturer) {
    if (os.find("iOS") != std::string::npos) return {"IOSStore"};
    if (os == "Android") {
        if (manufacturer == "Amazon") return {"AndroidStore", std::string(AMAZON_STORE_NAME)};
        return {"AndroidStore"};
    }
    return {};
}

bool IsIntentOf(const Node& element, const std::string& product) {
    return element.Name() == kElement && element.AttributeOr("Product", "") == product;
}

}  // namespace

// The lambdas hold `online` and its application by reference and read them at call time, so both
// must outlive the manager. A login, connection or screen that appears later is picked up without
// rebuilding the environment.
StoreEnvironment StoreEnvironmentOf(Online& online, platform::StoreFactory* stores) {
    Application& app = online.app;
    StoreEnvironment env;
    env.stores = stores;
    env.fs = &app.host().fs();
    env.pending_file = std::string(APP_DATA_PATH) + PENDING_TRANSACTIONS_FILE;
    env.os_type = [&app] {
        const Value os = app.app_data().Get(OS_TYPE);
        return os.IsText() ? os.AsText() : std::string();
    };
    env.property = [&app](const std::string& name) { return app.host().properties().Get(name); };
    env.device_class = [&app] { return app.shell().device().GetPlatform(); };
    env.login = [&online]() -> std::pair<std::string, std::string> {
        // Without a social engine both parts are empty, and a purchase is still recorded under
        // that empty login.
        if (!online.social || !online.social->engine()) return {"", ""};
        try {
            return {online.social->GetUserId().value_or(""), online.social->GetNetworkName()};
        } catch (const Error&) {   // an engine whose user is not loaded yet
            return {"", online.social->GetNetworkName()};
        }
    };
    env.post = [&app](const std::string& url, std::string body, platform::HttpHandler handler) {
        app.host().http().Post(url, std::move(body), "application/json", std::move(handler));
    };
    env.send = [&online](int plugin, Request message) {
        if (online.connection) online.connection->SendMessage(plugin, message);
    };
    env.notice = [&online](const std::string& line, bool autoclose) {
        // The notice is dropped when no screen can show it; the purchase flow does not depend on
        // it being seen.
        if (!online.social || !online.social->hooks().HasUiWindows()) return;
        auto close = script::Callback::Make([](const script::Values&) { return Value(); });
        online.social->hooks().CallUiWindows("ShowAlertWindow", {Value(), Value(), Value(close), Value(), Value::List({Value(line)}), Value(false),
                                     Value(), Value(autoclose)});
    };
    env.localize = [&app](const std::string& key) { return app.localization().GetLocalizedString(key); };
    env.log_event = [&online](const std::string& event, std::vector<std::pair<std::string, std::string>> params) {
        if (online.analytics) online.analytics->LogFlurryEvent(event, params, true);
    };
    env.buy_event_data = [&app]() -> std::optional<std::pair<std::string, std::string>> {
        const Value data = app.app_data().Get(FLURRY_BUY_EVENT_DATA);
        // No table means that LogBuyEvent logs nothing.
        if (!data.IsTable()) return std::nullopt;
        const Value tab = data["tab_name"], index = data["package_index"];
        auto text = [](const Value& v) {
            if (v.IsText()) return v.AsText();
            // Integers are tested before general numbers because std::to_string on a double prints
            // six decimals: package 3 must become "3", not "3.000000", as the text goes into an
            // event name. Other kinds give an empty text.
            if (v.kind() == Value::Kind::Integer) return std::to_string(v.AsInteger());
            if (v.IsNumber()) return std::to_string(v.AsNumber());
            return std::string();
        };
        return std::pair(text(tab), text(index));
    };
    env.development = [&online] { return online.connection && online.connection->GetVornPort() == VORN_DEV_PORT; };
    return env;
}

// The system type is read once, here, so it must already be in the application data. The store
// itself arrives later through the callback of CreateStore; until then `store_` is null.
StoreManager::StoreManager(StoreEnvironment environment) : env_(std::move(environment)) {
    store_names_ = StoreNamesFor(env_.os_type(), env_.property("Manufacturer"));
    if (!store_names_.empty() && env_.stores) CreateStore(0);
}

StoreManager::~StoreManager() {
    *alive_ = false;
    // The update handler holds a plain `this` without the weak `alive` guard of the other
    // callbacks, so it has to be disconnected before the manager goes.
    if (store_ && update_connection_) store_->DisconnectTransactionUpdates(update_connection_);
}

// Tries the candidate at `index` and hands over to the next one when it fails. The last candidate
// is taken even if it cannot buy, so that CanBuyProducts can then report false. With two names, a
// first store that cannot buy leads to index 1, and that one is taken whatever its CanBuy says.
void StoreManager::CreateStore(std::size_t index) {
    const std::string name = store_names_[index];
    std::weak_ptr<bool> alive = alive_;
    // The callback needs the very store that Create returns, which does not exist yet when the
    // lambda is made, so both share this slot.
    auto slot = std::make_shared<platform::PlatformStorePtr>();
    *slot = env_.stores->Create(name, [this, alive, slot, index, name] {
        if (alive.expired() || !*slot) return;
        platform::PlatformStorePtr store = *slot;
        if (!store->CanBuy() && index + 1 < store_names_.size()) {
            CreateStore(index + 1);
            return;
        }
        TakeStore(store, name);
    });
    if (!*slot) {
        Log("Can't create store " + name);
        if (index + 1 < store_names_.size()) CreateStore(index + 1);
        return;
    }
    // Keeps the store alive while it starts up; TakeStore clears the list once one has been
    // chosen.
    tried_.push_back(*slot);
}

// The old store is disconnected before it is replaced, since the connection belongs to it. The
// whole queue then goes into `pending_` before PruneIntents runs, because pruning removes the
// intents of products that are not there. Only after that is each transaction examined.
void StoreManager::TakeStore(platform::PlatformStorePtr store, const std::string& name) {
    if (store_ && update_connection_) store_->DisconnectTransactionUpdates(update_connection_);
    initialized_ = true;
    store_ = std::move(store);
    store_name_ = name;
    tried_.clear();
    update_connection_ = store_->ConnectTransactionUpdates(
        [this](const StoreTransaction& transaction) { OnTransactionUpdate(transaction); });
    // The store's queue as it stands now is its first report: intents of no unfinished
    // transaction belong to purchases that never happened or were settled.
    for (const StoreTransaction& t : store_->Unfinished()) pending_[t.id] = t;
    PruneIntents();
    for (const StoreTransaction& t : store_->Unfinished()) OnTransactionUpdate(t);
}

// Answers true until a store has been taken, which also keeps the null `store_` from being used. A
// purchase tried in that time ends in the failure notice of BuyProduct.
bool StoreManager::CanBuyProducts() const { return !initialized_ || store_->CanBuy(); }

// Starts a purchase, or takes up an unfinished one of the same product instead of asking the store
// again. `waiting_for_product_transaction_` marks the one transaction whose outcome the player is
// told; a new call moves the mark.
void StoreManager::BuyProduct(const std::string& id) {
    if (!store_) {
        waiting_for_product_transaction_.reset();
        env_.notice(env_.localize("PURCHASING_PRODUCT_FAILED_LINE_1"), env_.os_type() != "Android");
        return;
    }
    for (auto& [tid, transaction] : pending_) {
        if (transaction.product_id != id) continue;
        // Resumed under the login bound to it; no new intent for it.
        waiting_for_product_transaction_ = tid;
        // The mark is set first because the examination may end the transaction and look for it.
        // The return must follow at once: finishing may erase the entry this loop stands on.
        Examine(tid);
        return;
    }
    const auto [login_id, network] = env_.login();
    NodePtr root = LoadIntents();
    NodePtr element = root->AddChild(kElement);
    element->AddAttribute("Product", id);
    element->AddAttribute("LoginId", login_id);
    element->AddAttribute("Network", network);
    // The intent is on disk before the store is asked: a purchase never lacks its login.
    SaveIntents(*root);
    StoreTransaction transaction = store_->Buy(id, 1, {{"Consumable", 1}});
    // The store gives the id only now, so the element on disk does not carry it. This map links
    // the two for the current run; after a restart BindIntent has to find the element again by
    // product and login.
    intents_[transaction.id] = Intent{login_id, network};
    waiting_for_product_transaction_ = transaction.id;
}

// Also serves as a retry: even with no address, or a refused one, every pending transaction is
// examined again under the address kept so far. That picks up those whose check got no usable
// answer.
void StoreManager::OnPaymentUrlUpdated(const std::optional<std::string>& url) {
    if (url) {
        if (IsAllowedServiceUrl(*url, PAYMENT_CHECK_HOSTS, env_.development && env_.development()))
            payment_url_ = url;
        else
            Log("Payment address refused, the previous one is kept");
    }
    // The ids are copied because an examination can finish a transaction and erase it from
    // `pending_`.
    std::vector<std::string> ids;
    for (const auto& [id, transaction] : pending_) ids.push_back(id);
    for (const std::string& id : ids) Examine(id);
}

void StoreManager::OnTransactionUpdate(const StoreTransaction& transaction) {
    // Once finishing has begun, late reports of the same transaction are ignored; OnFinished
    // settles it from the entry already held.
    if (finishing_.count(transaction.id)) return;
    pending_[transaction.id] = transaction;
    Examine(transaction.id);
}

// Moves one transaction a step forward according to its latest state, and may be called again at
// any time: the `finishing_` and `checking_` sets stop a second finish or a second check from
// running beside the first.
void StoreManager::Examine(const std::string& id) {
    auto it = pending_.find(id);
    if (it == pending_.end() || finishing_.count(id)) return;
    // A copy, because FinishTransaction may lead to the entry being erased.
    const StoreTransaction transaction = it->second;
    // Until an address is known everything waits, failed transactions too; OnPaymentUrlUpdated
    // examines them again.
    if (!payment_url_) return;
    switch (transaction.state) {
        case TransactionState::Failed:
            Log("Finishing failed transaction (reason '" + transaction.status + "')");
            // Nothing was paid, so there is no check with the server. The false makes OnFinished
            // tell the player of the failure if this is the awaited transaction.
            FinishTransaction(id, false);
            LogBuyEvent("BankBuyFailed");
            return;
        case TransactionState::Purchased:
        case TransactionState::Restored: {
            if (checking_.count(id)) return;
            std::optional<Intent> intent = BindIntent(transaction);
            if (!intent) {
                // Paid without a recorded intent (another installation, a lost file): checked
                // under the login now, rather than left unpaid.
                const auto [login_id, network] = env_.login();
                intent = Intent{login_id, network};
                // Kept so that a repeated check still uses this login after the player has
                // switched to another.
                intents_[id] = *intent;
            }
            Check(transaction, *intent);
            return;
        }
        // Not decided yet; the store's next update brings it back here.
        case TransactionState::Purchasing: return;
    }
}

// Sends the receipt under the login recorded for the purchase, which need not be the one active
// now. The payment address must be set, as Examine ensures.
void StoreManager::Check(const StoreTransaction& transaction, const Intent& intent) {
    nlohmann::ordered_json request = nlohmann::ordered_json::object();
    request["loginId"] = intent.login_id;
    request["network"] = intent.network;
    request["transactionReceipt"] = transaction.receipt;
    if (env_.os_type() == "Android" && store_name_ != AMAZON_STORE_NAME)
        request["phone"] = env_.device_class() == "phone" ? 1 : 0;
    if (auto s = transaction.properties.find("Signature"); s != transaction.properties.end())
        request["signature"] = s->second;
    if (store_name_ == AMAZON_STORE_NAME)
        if (auto u = transaction.properties.find("UserId"); u != transaction.properties.end())
            request["userId"] = u->second;
    // Marked before posting: if the answer came during the call, a later insert would leave the id
    // in the set and block all further checks of it.
    checking_.insert(transaction.id);
    std::weak_ptr<bool> alive = alive_;
    const std::string id = transaction.id;
    env_.post(*payment_url_, request.dump(), [this, alive, id](const platform::HttpResponse& response) {
        if (alive.expired()) return;
        OnCheckAnswer(id, response);
    });
}

// Sorts the answer into three outcomes. Success finishes the transaction as confirmed; error 10
// finishes it unconfirmed; a failed request, unreadable body or other status leaves `confirmed`
// empty and the transaction pending for another check. For example, status "error" with errorId 7
// finishes nothing, but the waiting player still gets the failure notice.
void StoreManager::OnCheckAnswer(const std::string& id, const platform::HttpResponse& response) {
    checking_.erase(id);
    if (!pending_.count(id) || finishing_.count(id)) return;
    std::optional<bool> confirmed;   // settled: confirmed or finished without confirmation
    if (response.ok) {
        // Parsing without exceptions turns malformed text into a discarded value, which is not an
        // array and so counts as no answer.
        const nlohmann::json answer = nlohmann::json::parse(response.body, nullptr, false);
        if (answer.is_array()) {
            for (const nlohmann::json& element : answer) {
                if (!element.is_object() || element.value("event", nlohmann::json()) != "login.payment") continue;
                const nlohmann::json status = element.value("status", nlohmann::json());
                const nlohmann::json error = element.value("errorId", nlohmann::json());
                if (status == "success")
                    confirmed = true;
                else if (status == "error" && (error == "10" || error == 10))
                    confirmed = false;
                // Only the first "login.payment" element decides; later ones are not looked at.
                break;
            }
        }
    }
    if (confirmed) {
        FinishTransaction(id, *confirmed);
        if (*confirmed) env_.send(1, NewRequest("payment.check"));
    }
    if (!confirmed || !*confirmed) {
        Log("payment check failed");
        // An unconfirmed finish reaches PaymentFailed from OnFinished as well, but the player sees
        // one notice, since the first call clears the waiting mark.
        PaymentFailed(id);
    }
}

void StoreManager::FinishTransaction(const std::string& id, bool confirmed) {
    if (finishing_.count(id) || !pending_.count(id)) return;
    // Marked before the store is asked, so that the callback finds the mark to remove even if it
    // runs inside Finish.
    finishing_.insert(id);
    std::weak_ptr<bool> alive = alive_;
    store_->Finish(id, [this, alive, id, confirmed](bool ok, const std::string& error) {
        if (alive.expired()) return;
        OnFinished(id, confirmed, ok, error);
    });
}

// Settles a transaction after the store's answer. Success is announced and logged only for the one
// the player waits for; others are settled silently. The entry and its intent go in both the
// confirmed and the unconfirmed case.
void StoreManager::OnFinished(const std::string& id, bool confirmed, bool ok, const std::string& error) {
    finishing_.erase(id);
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    if (!ok) {
        // Still in the store's queue: it stays pending and is finished at its next examination.
        Log("Can't finish transaction: " + error);
        PaymentFailed(id);
        return;
    }
    if (!confirmed) {
        PaymentFailed(id);
    } else if (waiting_for_product_transaction_ == id) {
        env_.notice(env_.localize("PURCHASING_PRODUCT_SUCCEEDED_LINE_1"), true);
        waiting_for_product_transaction_.reset();
        LogBuyEvent("BankBuySucceeded");
    }
    // Copied before the erase, since RemoveIntent still needs it.
    const std::string product = it->second.product_id;
    pending_.erase(it);
    // A failed transaction left from an earlier run was never bound and has no entry here; its
    // element stays on disk until PruneIntents.
    if (auto intent = intents_.find(id); intent != intents_.end()) {
        RemoveIntent(product, intent->second);
        intents_.erase(intent);
    }
}

void StoreManager::PaymentFailed(const std::string& id) {
    if (waiting_for_product_transaction_ != id) return;
    env_.notice(env_.localize("PURCHASING_PRODUCT_FAILED_LINE_1"), env_.os_type() != "Android");
    waiting_for_product_transaction_.reset();
}

void StoreManager::LogBuyEvent(const std::string& name) {
    if (!env_.buy_event_data || !env_.log_event) return;
    const auto data = env_.buy_event_data();
    if (!data) return;
    // Logs two events, one for the exact package and one for the tab with the package as
    // parameter. With tab "coins" and index "3", "BankBuyFailed" gives "BankBuyFailedcoins3" and
    // "BankBuyFailedcoins" with PackageIndex 3.
    env_.log_event(name + data->first + data->second, {});
    env_.log_event(name + data->first, {{"PackageIndex", data->second}});
}

// Gives a usable root in every case where it returns: the file's own, or a new empty one when the
// file is absent, unreadable or has another root. The old file is only replaced by the next
// SaveIntents.
NodePtr StoreManager::LoadIntents() {
    if (env_.fs->Exists(env_.pending_file)) {
        try {
            NodePtr root = platform::LoadXmlFile(*env_.fs, env_.pending_file);
            if (root && root->Name() == kRoot) return root;
        } catch (const Error& e) {
            Log(std::string("Unreadable purchase file, kept aside: ") + e.what());
        }
        // Kept for whoever sorts out the purchases it names; the new file starts empty.
        env_.fs->WriteFileSafely(env_.pending_file + ".bad", env_.fs->ReadFile(env_.pending_file));
    }
    return Node::Create(kRoot);
}

void StoreManager::SaveIntents(const Node& root) { platform::SaveXmlFile(*env_.fs, env_.pending_file, root); }

// Searches from the last child backwards, the same order as BindIntent. A null `login` accepts any
// login; the result is null when nothing matches.
NodePtr StoreManager::FindIntent(const Node& root, const std::string& product, const Intent* login) const {
    const auto& children = root.Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const Node& element = **it;
        if (!IsIntentOf(element, product)) continue;
        if (login && (element.AttributeOr("LoginId", "") != login->login_id ||
                      element.AttributeOr("Network", "") != login->network))
            continue;
        return *it;
    }
    return nullptr;
}

// Finds the login under which a transaction was bought. Suppose the file lists logins A, A, B for
// one product and one A is already bound. If A is current, the first pass passes over B, counts
// off the newer A and takes the older one. If C is current, the first pass finds nothing and the
// second takes B.
std::optional<StoreManager::Intent> StoreManager::BindIntent(const StoreTransaction& transaction) {
    if (auto known = intents_.find(transaction.id); known != intents_.end()) return known->second;
    if (!env_.fs->Exists(env_.pending_file)) return std::nullopt;
    NodePtr root = LoadIntents();
    // An element already bound to another unfinished transaction of the same product and login
    // is not this one's: count them off, newest first.
    std::map<std::pair<std::string, std::string>, int> taken;
    for (const auto& [tid, intent] : intents_)
        if (pending_.count(tid) && pending_[tid].product_id == transaction.product_id)
            ++taken[{intent.login_id, intent.network}];
    const auto current = env_.login();
    NodePtr chosen;
    for (int pass = 0; pass < 2 && !chosen; ++pass) {
        // Each pass walks the list from the end again, so it needs the full counts, not those the
        // first pass used up.
        auto skip = taken;
        const auto& children = root->Children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            const Node& element = **it;
            if (!IsIntentOf(element, transaction.product_id)) continue;
            std::pair key{element.AttributeOr("LoginId", ""), element.AttributeOr("Network", "")};
            if (skip[key] > 0) {
                --skip[key];
                continue;
            }
            // The current login's own intent first; then whichever login bought it.
            if (pass == 0 && key != current) continue;
            chosen = *it;
            break;
        }
    }
    if (!chosen) return std::nullopt;
    Intent intent{chosen->AttributeOr("LoginId", ""), chosen->AttributeOr("Network", "")};
    // Remembered so that the next binding counts this element as taken.
    intents_[transaction.id] = intent;
    return intent;
}

// Removes one element only. Elements with equal product, login and network hold the same data, so
// it does not matter which of them goes, and the rest remain for the other purchases.
void StoreManager::RemoveIntent(const std::string& product, const Intent& intent) {
    if (!env_.fs->Exists(env_.pending_file)) return;
    NodePtr root = LoadIntents();
    if (NodePtr element = FindIntent(*root, product, &intent)) {
        root->RemoveChild(element);
        SaveIntents(*root);
    }
}

// Relies on `pending_` already holding the store's whole queue. With an unfinished "a" and
// elements a, a, b, only b is removed.
void StoreManager::PruneIntents() {
    if (!env_.fs->Exists(env_.pending_file)) return;
    NodePtr root = LoadIntents();
    // Elements do not name their transaction: those of a product with an unfinished one all
    // stay, the binding picks among them.
    std::set<std::string> unfinished;
    for (const auto& [id, transaction] : pending_) unfinished.insert(transaction.product_id);
    // Collected first, because removing children while walking the list would disturb the loop.
    std::vector<NodePtr> drop;
    for (const NodePtr& element : root->Children())
        if (element->Name() == kElement && !unfinished.count(element->AttributeOr("Product", "")))
            drop.push_back(element);
    if (drop.empty()) return;
    for (const NodePtr& element : drop) root->RemoveChild(element);
    SaveIntents(*root);
}

// The manager is obtained through the function on each call instead of being held by reference, so
// the script bindings do not depend on one fixed object.
void BindStoreManager(script::Binder& bind, std::function<StoreManager&()> manager) {
    script::Engine& engine = bind.engine();
    script::Binder ops = script::Binder::NewTable(engine);
    ops.Function("BuyProduct", [manager](std::string id) { manager().BuyProduct(id); })
        .Function("CanBuyProducts", [manager] { return manager().CanBuyProducts(); })
        .Function("GetStoreName", [manager] { return manager().GetStoreName(); })
        .Function("OnPaymentUrlUpdated",
                  [manager](std::optional<std::string> url) { manager().OnPaymentUrlUpdated(url); });
    const Value table = script::ReadOnlyView(engine, ops.TableValue(), "GetStoreManager");
    bind.Global("GetStoreManager", [table, manager] {
        // The result is discarded; the call makes sure that obtaining the manager happens, or
        // fails, here and not at the first operation. The table itself is built once and shared by
        // all callers.
        manager();
        return table;
    });
    // The same operations as in the table, offered directly as globals; OnPaymentUrlUpdated is
    // bound in the table alone.
    bind.Global("BuyProduct", [manager](std::string id) { manager().BuyProduct(id); });
    bind.Global("CanBuyProducts", [manager] { return manager().CanBuyProducts(); });
    bind.Global("GetStoreName", [manager] { return manager().GetStoreName(); });
}

}  // namespace vellory::online
