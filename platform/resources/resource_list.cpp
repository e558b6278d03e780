// platform/resources/resource_list.cpp: resource lists (".xreslist"). Header:
// platform/resources.h; format: docs/formats.md.
#include <algorithm>
#include <array>
#include <cctype>
#include <set>

#include "platform/error.h"
#include "platform/resources.h"
#include "platform/resources/format_internal.h"

namespace vellory::platform {
namespace {

// One row ties a kind to the element name that stands for it in a resource list.
struct KindName {
    ResourceKind kind;
    const char* name;
};
// Read in both directions: ResourceKindName goes from kind to name, ParseResourceList from element
// name to kind. The array size must match the number of rows, since a row left over would hold a
// null name that the parser then compares with. A new kind also needs its place in the parser's
// error message and, if it has an extension, in KindOfPath.
constexpr std::array<KindName, 7> kKindNames{{{ResourceKind::List, "List"},
                                              {ResourceKind::Materials, "Materials"},
                                              {ResourceKind::Font, "Font"},
                                              {ResourceKind::Texture, "Texture"},
                                              {ResourceKind::Sound, "Sound"},
                                              {ResourceKind::Scene, "Scene"},
                                              {ResourceKind::File, "File"}}};

// Ignores case on the side of `text` only, so `suffix` must be given in lower case: "ICON.PNG"
// ends with ".png", but no text ends with ".PNG". The size check keeps the start iterator from
// falling before the text, and the cast is there because tolower is undefined for negative char
// values.
bool EndsWith(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char s, char t) { return s == std::tolower(static_cast<unsigned char>(t)); });
}

}  // namespace

const char* ResourceKindName(ResourceKind kind) {
    for (const auto& k : kKindNames)
        if (k.kind == kind) return k.name;
    return "?";
}

// Judges by the ending alone: "a.png.xmtl" is Materials. An unknown ending is no error but a plain
// File, for which loading only checks that the file exists. Used for files a group names directly;
// entries of a resource list get their kind from the element name instead.
ResourceKind KindOfPath(std::string_view path) {
    if (EndsWith(path, ".xreslist")) return ResourceKind::List;
    if (EndsWith(path, ".xmtl")) return ResourceKind::Materials;
    if (EndsWith(path, ".xfont")) return ResourceKind::Font;
    if (EndsWith(path, ".xscene")) return ResourceKind::Scene;
    for (const char* ext : {".png", ".tga", ".jpg", ".jpeg", ".pvr", ".ktx", ".dds", ".etc"})
        if (EndsWith(path, ext)) return ResourceKind::Texture;
    for (const char* ext : {".wav", ".ogg", ".mp3"})
        if (EndsWith(path, ext)) return ResourceKind::Sound;
    return ResourceKind::File;
}

// The pointer leads into `groups`, so the list must outlive it.
const ResourceList::Group* ResourceList::Find(std::string_view name) const {
    for (const auto& g : groups)
        if (g.name == name) return &g;
    return nullptr;
}

// Keeps groups and resources in file order, which ResourceBinding::Expand turns into the order of
// loading. The first fault ends the parse, so a caller gets a whole list or none.
ResourceList ParseResourceList(std::string_view text, const std::string& origin) {
    NodePtr root = format::ParseRoot(text, origin, "ResourceList");
    ResourceList list;
    list.source = origin;
    std::set<std::string, std::less<>> names;
    for (const auto& group_element : root->Children()) {
        if (group_element->Name() != "Group")
            Fail("Unknown element '%s' in file '%s' (expected Group)", group_element->Name().c_str(), origin.c_str());
        ResourceList::Group group;
        group.name = format::Required(*group_element, "Name", origin);
        if (!names.insert(group.name).second)
            Fail("Duplicate group '%s' in file '%s'", group.name.c_str(), origin.c_str());
        for (const auto& element : group_element->Children()) {
            auto it = std::find_if(kKindNames.begin(), kKindNames.end(),
                                   [&](const KindName& k) { return element->Name() == k.name; });
            if (it == kKindNames.end())
                Fail("Unknown resource kind '%s' in file '%s' (expected List, Materials, Font, Texture, Sound, Scene "
                     "or File)",
                     element->Name().c_str(), origin.c_str());
            ResourceRef ref;
            ref.kind = it->kind;
            ref.path = format::Required(*element, "Source", origin);
            if (ref.path.empty())
                Fail("Empty 'Source' of %s in group '%s' of file '%s'", it->name, group.name.c_str(), origin.c_str());
            // Only a nested list can be narrowed to one group. An empty name stands for all groups
            // of that list.
            if (ref.kind == ResourceKind::List) ref.group = element->AttributeOr("Group", "");
            group.resources.push_back(std::move(ref));
        }
        list.groups.push_back(std::move(group));
    }
    return list;
}

}  // namespace vellory::platform
