// platform/resources.h: materials (".xmtl"), resource lists (".xreslist"), fonts (".xfont"),
// scene assets (".xscene"), the font and scene libraries, and the resource manager with its
// groups and bindings. The formats are described in docs/formats.md. Implementation in
// platform/resources/ (scene assets: platform/scene/scene_asset.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene.h"

namespace vellory::platform {

class FileSystem;

// Every parser below reads a whole file's text; `origin` is the file's name. Failures throw Error
// naming the file in single quotes (malformed XML: the node-tree reader's message).

// --- materials ---

enum class BlendMode { None, Alpha, Add };

struct Material {
    std::string name;
    std::string texture;            // a file name, empty for an untextured material
    BlendMode blend = BlendMode::Alpha;
    Color color;                    // multiplies the texture
    std::string source;             // the material library it came from
};

struct MaterialLibrary {
    std::string source;
    std::vector<Material> materials;
    const Material* Find(std::string_view name) const;
};

MaterialLibrary ParseMaterialLibrary(std::string_view text, const std::string& origin);

// --- resource lists ---

enum class ResourceKind { List, Materials, Font, Texture, Sound, Scene, File };
const char* ResourceKindName(ResourceKind kind);   // the element name of the list format
// The kind a file name stands for by its extension: ".xreslist", ".xmtl", ".xfont", ".xscene",
// image and sound extensions; anything else is a plain file.
ResourceKind KindOfPath(std::string_view path);

struct ResourceRef {
    ResourceKind kind = ResourceKind::File;
    std::string path;
    std::string group;   // List only: the one group of that list to take, empty for all
    bool operator==(const ResourceRef&) const = default;
};

struct ResourceList {
    struct Group {
        std::string name;
        std::vector<ResourceRef> resources;
    };
    std::string source;
    std::vector<Group> groups;
    const Group* Find(std::string_view name) const;
};

ResourceList ParseResourceList(std::string_view text, const std::string& origin);

// --- fonts ---

// Metrics in units of the font size: a text line of scale (1, 1) is one unit high per line.
class Font {
public:
    Font(std::string name, double line_height, double ascent, double default_advance,
         std::map<char32_t, double> advances);
    const std::string& Name() const { return name_; }
    double LineHeight() const { return line_height_; }
    double Ascent() const { return ascent_; }
    double DefaultAdvance() const { return default_advance_; }
    bool HasGlyph(char32_t c) const { return advances_.count(c) != 0; }
    double Advance(char32_t c) const;   // the default advance for a missing glyph
    std::size_t GlyphCount() const { return advances_.size(); }

private:
    std::string name_;
    double line_height_;
    double ascent_;
    double default_advance_;
    std::map<char32_t, double> advances_;
};
using FontPtr = std::shared_ptr<const Font>;

FontPtr ParseFont(std::string_view text, const std::string& origin);

// The fonts by name; a font's name is its file name ("data/fonts/title.xfont"). A font lives
// while something holds it (a text line, a resource binding, a font added here); Get loads it
// again after that. The file system must outlive the library.
class FontLibrary {
public:
    explicit FontLibrary(const FileSystem& fs) : fs_(fs) {}
    // The font of that name, loaded through the file system on first use. Throws the file
    // system's or the parser's Error.
    FontPtr Get(const std::string& name);
    FontPtr Find(const std::string& name) const;   // loaded fonts only; none otherwise
    // A font made elsewhere (tests, generated fonts), held by the library from now on.
    void Add(const std::string& name, FontPtr font);
    std::size_t Loads() const { return loads_; }    // files read so far

private:
    const FileSystem& fs_;
    std::map<std::string, std::weak_ptr<const Font>, std::less<>> cache_;
    std::map<std::string, FontPtr, std::less<>> added_;
    std::size_t loads_ = 0;
};

// --- scene assets ---

std::shared_ptr<const SceneAsset> ParseSceneAsset(std::string_view text, const std::string& origin);

// Scene assets by file name, loaded on first use; kept like fonts.
class SceneLibrary {
public:
    explicit SceneLibrary(const FileSystem& fs) : fs_(fs) {}
    std::shared_ptr<const SceneAsset> Get(const std::string& name);
    std::shared_ptr<const SceneAsset> Find(const std::string& name) const;

private:
    const FileSystem& fs_;
    std::map<std::string, std::weak_ptr<const SceneAsset>, std::less<>> cache_;
};

// --- resource manager ---

// A named group of files loaded together. A file is a resource list (".xreslist": all its
// groups, or only `list_group` of each top-level list when that is set) or one resource whose
// kind comes from its extension (KindOfPath).
struct ResourceGroup {
    std::string name;
    std::vector<std::string> files;
    std::string list_group;
};
using ResourceGroupPtr = std::shared_ptr<const ResourceGroup>;

enum class LoadState { Unloaded, Loading, Loaded, Failed };

// One report of a loading binding. `progress` is the share of the binding's resources handled
// so far, 0 to 1, never going back.
struct LoadReport {
    enum class Kind {
        Progress,      // `resource` of `group` loaded (or was loaded already)
        Failed,        // `resource` of `group` failed; `message` says why and names both
        GroupLoaded,   // every resource of `group` loaded
        Done,          // the binding finished; progress 1
    };
    Kind kind = Kind::Progress;
    double progress = 0;
    std::string group;
    std::string resource;
    std::string message;
};

struct LoadResult {
    bool ok = true;
    std::vector<std::string> failures;   // the messages of the Failed reports, in order
};

class ResourceManager;
namespace detail {
struct ResourceManagerState;
}

// A binding keeps its groups' resources loaded while it holds them. Made by
// ResourceManager::CreateBinding; destroying it lets go of what it holds, like Unload.
//
// Loading is asynchronous: Load() only queues; the reports and the completion run inside later
// ResourceManager::Step() calls. A failed resource fails its group, never the process: the
// other resources and groups go on, the binding ends Failed and its completion says why.
class ResourceBinding : public std::enable_shared_from_this<ResourceBinding> {
public:
    using ProgressHandler = std::function<void(const LoadReport&)>;
    using CompletionHandler = std::function<void(const LoadResult&)>;

    ~ResourceBinding();
    ResourceBinding(const ResourceBinding&) = delete;
    ResourceBinding& operator=(const ResourceBinding&) = delete;

    const std::vector<ResourceGroupPtr>& Groups() const { return groups_; }
    LoadState State() const { return state_; }
    double Progress() const;
    const std::vector<std::string>& Failures() const { return failures_; }

    // Starts a load (again after Unload or a failure; resources still held count at once).
    // While a load runs, a second Load does nothing and keeps the first handlers. Handlers may
    // load, unload or drop any binding, this one included. Throws Error
    // "Resource manager is gone" when the manager no longer exists.
    void Load(ProgressHandler on_progress = {}, CompletionHandler on_done = {});
    // The same, done now: every report and the completion run before it returns.
    void LoadNow(ProgressHandler on_progress = {}, CompletionHandler on_done = {});
    // Lets go of every resource held and cancels a running load without further reports. The
    // resources stay in memory until ResourceManager::FlushUnused.
    void Unload();

private:
    friend class ResourceManager;
    struct Item;
    ResourceBinding(std::weak_ptr<detail::ResourceManagerState> manager, std::vector<ResourceGroupPtr> groups);
    std::size_t Advance(detail::ResourceManagerState& manager, std::size_t budget);
    void Expand(detail::ResourceManagerState& manager);
    void CheckGroups(std::uint64_t generation);
    void Report(const LoadReport& report);
    void Complete();

    std::weak_ptr<detail::ResourceManagerState> manager_;
    std::vector<ResourceGroupPtr> groups_;
    LoadState state_ = LoadState::Unloaded;
    std::vector<Item> items_;
    bool expanded_ = false;
    std::size_t done_ = 0;
    std::vector<bool> group_reported_;
    std::set<std::string, std::less<>> held_;
    std::vector<std::string> failures_;
    std::uint64_t generation_ = 0;
    ProgressHandler on_progress_;
    CompletionHandler on_done_;
};
using ResourceBindingPtr = std::shared_ptr<ResourceBinding>;

// Loads, shares and frees resources. Each resource (by file name) is loaded once and shared by
// every binding that holds it; FlushUnused frees what no binding holds. The file system and the
// libraries must outlive the manager; bindings may outlive it (they then hold nothing).
//
// Headless loading: materials and lists are parsed, fonts and scene assets go through their
// libraries, textures, sounds and plain files must exist.
class ResourceManager {
public:
    ResourceManager(const FileSystem& fs, FontLibrary& fonts, SceneLibrary& scenes);
    ~ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    static ResourceGroupPtr CreateGroup(std::string name, std::vector<std::string> files,
                                        std::string list_group = {});
    ResourceBindingPtr CreateBinding(std::vector<ResourceGroupPtr> groups);

    // One pump turn: at most `budget` resources are read from files (see SetStepBudget), across
    // the loading bindings in the order they were loaded. A resource already in memory costs
    // nothing; reading a binding's resource lists, at its first turn, costs one. Returns whether
    // loads remain.
    bool Step();
    void SetStepBudget(int resources_per_step);   // at least 1; 4 at start
    // Steps until no binding loads: the wait for all asynchronous loading.
    void Finish();
    bool Busy() const;

    // Frees every resource that no binding holds; returns how many were freed.
    std::size_t FlushUnused();

    bool IsLoaded(std::string_view path) const;
    int Holders(std::string_view path) const;       // bindings holding it; 0 when not loaded
    std::vector<std::string> Loaded() const;         // file names in load order
    std::size_t Reads() const;                       // resource files read so far (lists not counted)
    // The material of that name from the loaded libraries, the library loaded last first.
    std::shared_ptr<const Material> FindMaterial(std::string_view name) const;

private:
    std::shared_ptr<detail::ResourceManagerState> state_;
};

}  // namespace vellory::platform
