// platform/resources/resource_manager.cpp: resource groups, bindings and the manager that loads,
// shares and frees resources. Header: platform/resources.h.
//
// Design note. The manager's state is one shared object; bindings know it weakly, so either may
// go first. Every loaded resource is an entry keyed by file name with a count of the bindings
// holding it; an entry whose count is 0 stays in memory until FlushUnused. A binding, when its
// load starts (its first turn), expands its groups into a list of distinct items (resource
// lists read and flattened, each item remembering the groups that need it) and then handles
// items in order, a bounded number of file reads per Step. Handlers run between items; a
// handler may unload or reload the binding, which bumps its generation, and the walk stops when
// it sees a generation other than its own.
#include <algorithm>
#include <deque>
#include <limits>

#include "platform/error.h"
#include "platform/resources.h"
#include "platform/vfs.h"

namespace vellory::platform {

// One distinct file of a load. Items are unique by path, so a file that three groups need is one
// item with three group indexes.
struct ResourceBinding::Item {
    ResourceRef ref;
    std::vector<std::size_t> groups;   // indexes of the binding's groups that need it
    std::string error;                 // set when the item failed (or its list could not be read)
    bool done = false;
};

namespace detail {

// What the manager and its bindings work on together. The file system and the two libraries are
// held by reference and must outlive this state.
struct ResourceManagerState {
    ResourceManagerState(const FileSystem& f, FontLibrary& fl, SceneLibrary& sl) : fs(f), fonts(fl), scenes(sl) {}

    // `materials` is kept apart from `payload` with its type, so FindMaterial can search it.
    // Textures, sounds and plain files leave both pointers empty.
    struct Entry {
        ResourceKind kind = ResourceKind::File;
        int holders = 0;
        std::shared_ptr<const void> payload;               // a font or a scene asset
        std::shared_ptr<const MaterialLibrary> materials;
    };

    const FileSystem& fs;
    FontLibrary& fonts;
    SceneLibrary& scenes;
    std::map<std::string, Entry, std::less<>> loaded;
    // Holds the same paths as `loaded`, once each. Load and FlushUnused change the two together,
    // and FindMaterial relies on it by looking up each path with at().
    std::vector<std::string> order;   // load order
    std::deque<std::weak_ptr<ResourceBinding>> queue;
    std::size_t budget = 4;
    std::size_t reads = 0;

    // Throws on failure before anything is recorded, so a failed file leaves no entry, isn't
    // counted in `reads` and is tried again by the next load. The new entry starts with no
    // holders; the caller must follow up with Hold.
    void Load(const ResourceRef& ref) {
        Entry entry;
        entry.kind = ref.kind;
        switch (ref.kind) {
            case ResourceKind::Materials:
                entry.materials = std::make_shared<MaterialLibrary>(ParseMaterialLibrary(fs.ReadFile(ref.path), ref.path));
                break;
            case ResourceKind::Font: entry.payload = fonts.Get(ref.path); break;
            case ResourceKind::Scene: entry.payload = scenes.Get(ref.path); break;
            case ResourceKind::List:   // lists are expanded, never loaded as such
            case ResourceKind::Texture:
            case ResourceKind::Sound:
            case ResourceKind::File:
                // For these kinds nothing is read: being loaded means that the path exists and is
                // not a folder.
                if (!fs.Exists(ref.path) || fs.IsFolder(ref.path)) Fail("Can't open file '%s'", ref.path.c_str());
                break;
        }
        ++reads;
        loaded.emplace(ref.path, std::move(entry));
        order.push_back(ref.path);
    }

    // The entry must exist, since at() throws otherwise. Advance calls this once per binding and
    // path, guarded by held_.
    void Hold(const std::string& path) { ++loaded.at(path).holders; }

    // Tolerates a path that is gone and never takes the count below 0. The entry stays, even at 0
    // holders.
    void Release(const std::string& path) {
        if (auto it = loaded.find(path); it != loaded.end() && it->second.holders > 0) --it->second.holders;
    }

    // Expired entries lock to null and so match no live binding.
    bool Queued(const ResourceBinding* b) const {
        return std::any_of(queue.begin(), queue.end(), [&](const auto& w) { return w.lock().get() == b; });
    }
};

}  // namespace detail

// --- binding ---

ResourceBinding::ResourceBinding(std::weak_ptr<detail::ResourceManagerState> manager,
                                 std::vector<ResourceGroupPtr> groups)
    : manager_(std::move(manager)), groups_(std::move(groups)) {}

ResourceBinding::~ResourceBinding() { Unload(); }

// Failed items count as done, so a load that ends in failure also reaches 1. With 3 of 8 items
// handled the result is 0.375; before the items are expanded it is 0.
double ResourceBinding::Progress() const {
    if (state_ == LoadState::Loaded || state_ == LoadState::Failed) return 1;
    if (items_.empty()) return 0;
    return static_cast<double>(done_) / static_cast<double>(items_.size());
}

// Only prepares the load and queues it; the work happens in Advance. A call during a running load
// is ignored, its handlers included. held_ is kept on purpose: when a loaded binding loads again,
// Advance finds its paths there and neither reads nor counts them a second time.
void ResourceBinding::Load(ProgressHandler on_progress, CompletionHandler on_done) {
    if (state_ == LoadState::Loading) return;
    auto manager = manager_.lock();
    if (!manager) Fail("Resource manager is gone");
    on_progress_ = std::move(on_progress);
    on_done_ = std::move(on_done);
    state_ = LoadState::Loading;
    ++generation_;
    items_.clear();
    expanded_ = false;
    done_ = 0;
    failures_.clear();
    group_reported_.assign(groups_.size(), false);
    // An entry can be left over from LoadNow or Unload, which don't touch the queue; the check
    // keeps the binding from standing in it twice.
    if (!manager->Queued(this)) manager->queue.push_back(weak_from_this());
}

// If a queued load is already running, Load does nothing and this finishes that load with its
// earlier handlers.
void ResourceBinding::LoadNow(ProgressHandler on_progress, CompletionHandler on_done) {
    Load(std::move(on_progress), std::move(on_done));
    // A handler may drop the last outside pointer to this binding, and the loop still reads its
    // members.
    auto self = shared_from_this();
    while (state_ == LoadState::Loading) {
        auto manager = manager_.lock();
        if (!manager) break;
        // With no practical limit one call handles every item. The loop goes round again only when
        // a handler unloaded and restarted the binding.
        Advance(*manager, std::numeric_limits<std::size_t>::max());
    }
}

// Gives back one hold per path and frees nothing itself. The queue entry may stay, since Step
// discards bindings that are not loading. failures_ is left as it is until the next Load.
void ResourceBinding::Unload() {
    // Tells an Advance or Complete further up the call stack that its load is over.
    ++generation_;
    if (auto manager = manager_.lock())
        for (const auto& path : held_) manager->Release(path);
    held_.clear();
    items_.clear();
    expanded_ = false;
    done_ = 0;
    state_ = LoadState::Unloaded;
    on_progress_ = nullptr;
    on_done_ = nullptr;
}

// Turns the groups into items_, in order of first appearance. Faults in lists don't throw: they
// become items that carry an error, which Advance reports like a failed file. Example: if groups 0
// and 1 both name "a.png", there is one item with groups {0, 1}.
void ResourceBinding::Expand(detail::ResourceManagerState& manager) {
    auto add = [&](const ResourceRef& ref, std::size_t group, std::string error = {}) {
        auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.ref.path == ref.path; });
        if (it == items_.end()) {
            items_.push_back(Item{ref, {group}, std::move(error)});
        } else if (std::find(it->groups.begin(), it->groups.end(), group) == it->groups.end()) {
            it->groups.push_back(group);
        }
    };
    // Lists are flattened depth first; `open` holds the lists being read, to refuse a cycle.
    std::vector<std::string> open;
    std::function<void(const std::string&, const std::string&, std::size_t)> expand_list =
        [&](const std::string& path, const std::string& only_group, std::size_t group) {
            ResourceRef self{ResourceKind::List, path, only_group};
            // Only the path is compared, so a list that refers to another group of its own file is
            // refused too. A list reached twice by separate branches is fine, because `open` holds
            // just the current branch; its resources then merge in `add`.
            if (std::find(open.begin(), open.end(), path) != open.end()) {
                add(self, group, Format("Resource list '%s' includes itself", path.c_str()));
                return;
            }
            ResourceList list;
            try {
                list = ParseResourceList(manager.fs.ReadFile(path), path);
            } catch (const std::exception& e) {
                add(self, group, e.what());
                return;
            }
            // These pointers lead into the local `list`, which stays alive through the recursion
            // below.
            std::vector<const ResourceList::Group*> chosen;
            if (only_group.empty()) {
                for (const auto& g : list.groups) chosen.push_back(&g);
            } else if (const auto* g = list.Find(only_group)) {
                chosen.push_back(g);
            } else {
                add(self, group, Format("No group '%s' in resource list '%s'", only_group.c_str(), path.c_str()));
                return;
            }
            open.push_back(path);
            for (const auto* g : chosen)
                for (const auto& ref : g->resources) {
                    if (ref.kind == ResourceKind::List) expand_list(ref.path, ref.group, group);
                    else add(ref, group);
                }
            open.pop_back();
        };
    for (std::size_t g = 0; g < groups_.size(); ++g)
        for (const auto& file : groups_[g]->files) {
            if (KindOfPath(file) == ResourceKind::List) expand_list(file, groups_[g]->list_group, g);
            else add(ResourceRef{KindOfPath(file), file, {}}, g);
        }
    expanded_ = true;
}

void ResourceBinding::Report(const LoadReport& report) {
    auto handler = on_progress_;   // the handler may replace or clear the member
    if (handler) handler(report);
}

// Reports groups whose items are all done, each once per load. A group with a failed item is
// marked without a GroupLoaded report, as its failures were reported one by one. The state is
// checked again on every round because the report before it may have run a handler that unloaded
// the binding.
void ResourceBinding::CheckGroups(std::uint64_t generation) {
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        if (generation != generation_ || state_ != LoadState::Loading) return;
        if (group_reported_[g]) continue;
        bool complete = true, failed = false;
        for (const auto& item : items_)
            if (std::find(item.groups.begin(), item.groups.end(), g) != item.groups.end()) {
                complete = complete && item.done;
                failed = failed || !item.error.empty();
            }
        if (!complete) continue;
        group_reported_[g] = true;
        if (!failed) Report({LoadReport::Kind::GroupLoaded, Progress(), groups_[g]->name, {}, {}});
    }
}

// The state is set before the handlers run, so they see the final one and can call Load again at
// once.
void ResourceBinding::Complete() {
    state_ = failures_.empty() ? LoadState::Loaded : LoadState::Failed;
    std::uint64_t generation = generation_;
    Report({LoadReport::Kind::Done, 1, {}, {}, {}});
    // The Done handler may have unloaded or reloaded the binding; on_done_ and failures_ would
    // then no longer belong to this load.
    if (generation != generation_) return;
    // Both copies are made before the call, so the handler may clear or replace the members while
    // it runs.
    auto done = on_done_;
    LoadResult result{failures_.empty(), failures_};
    if (done) done(result);
}

// Handles items from done_ onwards until the budget is spent, and returns how much was used. Only
// files not yet in memory cost anything, so shared resources pass freely. With budget 4 and a new
// load, expansion takes 1 and three files can follow.
std::size_t ResourceBinding::Advance(detail::ResourceManagerState& manager, std::size_t budget) {
    auto self = shared_from_this();
    const std::uint64_t generation = generation_;
    std::size_t used = 0;
    if (!expanded_) {
        Expand(manager);
        // A flat price, however many lists were read. Those reads don't show in the manager's
        // `reads` either.
        used = 1;
    }
    while (generation == generation_ && state_ == LoadState::Loading && done_ < items_.size()) {
        Item& item = items_[done_];
        bool held = held_.count(item.ref.path) != 0;
        bool in_memory = manager.loaded.count(item.ref.path) != 0;
        if (!held && !in_memory && item.error.empty()) {
            // Leaves before the item is touched, so the next turn starts with the same one.
            if (used >= budget) break;
            // Counted before the attempt: a failing file uses up budget as well.
            ++used;
            try {
                manager.Load(item.ref);
                in_memory = true;
            } catch (const std::exception& e) {
                item.error = e.what();
            }
        }
        // held_ limits a binding to one hold per path, which Unload pairs with one Release.
        if (item.error.empty() && !held) {
            manager.Hold(item.ref.path);
            held_.insert(item.ref.path);
        }
        // Item and counter are updated before any report, so that Progress() and CheckGroups
        // already include this item.
        item.done = true;
        ++done_;
        // Copies: a handler may unload this binding, which clears the items.
        const ResourceRef ref = item.ref;
        const std::vector<std::size_t> groups = item.groups;
        const std::string error = item.error;
        if (error.empty()) {
            // A success is reported once, under the first group that needs the file, whereas a
            // failure is reported for each group that needs it.
            Report({LoadReport::Kind::Progress, Progress(), groups_[groups.front()]->name, ref.path, {}});
        } else {
            for (std::size_t g : groups) {
                // A handler that unloads after the first failure ends the reports here, before
                // more messages are added to failures_.
                if (generation != generation_) break;
                std::string message = Format("Failed to load resource '%s' of group '%s': %s", ref.path.c_str(),
                                             groups_[g]->name.c_str(), error.c_str());
                failures_.push_back(message);
                Report({LoadReport::Kind::Failed, Progress(), groups_[g]->name, ref.path, message});
            }
        }
        CheckGroups(generation);
    }
    if (generation == generation_ && state_ == LoadState::Loading && done_ == items_.size()) {
        // Needed above all when there are no items at all and the loop above never ran.
        CheckGroups(generation);   // groups without items
        if (generation == generation_ && state_ == LoadState::Loading) Complete();
    }
    return used;
}

// --- manager ---

ResourceManager::ResourceManager(const FileSystem& fs, FontLibrary& fonts, SceneLibrary& scenes)
    : state_(std::make_shared<detail::ResourceManagerState>(fs, fonts, scenes)) {}

ResourceManager::~ResourceManager() = default;

ResourceGroupPtr ResourceManager::CreateGroup(std::string name, std::vector<std::string> files, std::string list_group) {
    return std::make_shared<const ResourceGroup>(ResourceGroup{std::move(name), std::move(files), std::move(list_group)});
}

ResourceBindingPtr ResourceManager::CreateBinding(std::vector<ResourceGroupPtr> groups) {
    // Expand and CheckGroups follow every group pointer without a check, so null ones are dropped
    // first.
    std::erase(groups, nullptr);
    return ResourceBindingPtr(new ResourceBinding(state_, std::move(groups)));
}

// Serves the queue strictly in order: the front binding keeps its place until it stops loading,
// and what is left of the budget goes to the next. With budget 4, a binding that finishes after
// using 1 leaves 3. Returns whether any load is still pending.
bool ResourceManager::Step() {
    auto state = state_;   // a handler may destroy bindings; the state stays for this turn
    std::size_t used = 0;
    while (used < state->budget) {
        ResourceBindingPtr binding;
        while (!state->queue.empty()) {
            binding = state->queue.front().lock();
            // Bindings that were destroyed, unloaded or finished by LoadNow are discarded on the
            // way to the first one still loading.
            if (binding && binding->state_ == LoadState::Loading) break;
            binding.reset();
            state->queue.pop_front();
        }
        if (!binding) break;
        used += binding->Advance(*state, state->budget - used);
        if (binding->state_ != LoadState::Loading)
            std::erase_if(state->queue, [&](const auto& w) { return w.lock() == binding; });
    }
    return Busy();
}

void ResourceManager::SetStepBudget(int resources_per_step) {
    // At least 1: with a budget of 0 Step would do no work, and Finish would never end while a
    // load is pending.
    state_->budget = static_cast<std::size_t>(std::max(1, resources_per_step));
}

void ResourceManager::Finish() {
    while (Step()) {
    }
}

bool ResourceManager::Busy() const {
    return std::any_of(state_->queue.begin(), state_->queue.end(), [](const auto& w) {
        auto b = w.lock();
        return b && b->State() == LoadState::Loading;
    });
}

// Drops entries without holders and returns their number. A font or scene may live on in its
// library or with other owners, since the entry only shares it.
std::size_t ResourceManager::FlushUnused() {
    std::size_t freed = 0;
    for (auto it = state_->loaded.begin(); it != state_->loaded.end();) {
        if (it->second.holders > 0) {
            ++it;
            continue;
        }
        // Must come before the erase below, which destroys the key that `it->first` refers to.
        std::erase(state_->order, it->first);
        it = state_->loaded.erase(it);
        ++freed;
    }
    return freed;
}

bool ResourceManager::IsLoaded(std::string_view path) const { return state_->loaded.find(path) != state_->loaded.end(); }

// Gives 0 both for a path that isn't loaded and for one that is loaded but unused; IsLoaded tells
// them apart.
int ResourceManager::Holders(std::string_view path) const {
    auto it = state_->loaded.find(path);
    return it == state_->loaded.end() ? 0 : it->second.holders;
}

std::vector<std::string> ResourceManager::Loaded() const { return state_->order; }

std::size_t ResourceManager::Reads() const { return state_->reads; }

// Searches the newest library first, so a material loaded later hides an older one of the same
// name. Libraries without holders are searched too until FlushUnused removes them. The result
// stays usable after such a flush.
std::shared_ptr<const Material> ResourceManager::FindMaterial(std::string_view name) const {
    for (auto it = state_->order.rbegin(); it != state_->order.rend(); ++it) {
        const auto& entry = state_->loaded.at(*it);
        if (!entry.materials) continue;
        if (const Material* m = entry.materials->Find(name))
            return std::shared_ptr<const Material>(entry.materials, m);   // shares the library's life
    }
    return nullptr;
}

}  // namespace vellory::platform
