// platform/resources/material.cpp: material libraries (".xmtl"). Header: platform/resources.h;
// format: docs/formats.md.
#include <set>

#include "platform/error.h"
#include "platform/resources.h"
#include "platform/resources/format_internal.h"

namespace vellory::platform {

// A linear scan, so the first match wins; libraries built by the parsers below hold each name
// once. The pointer leads into `materials` and is good only while that vector is neither changed
// nor destroyed.
const Material* MaterialLibrary::Find(std::string_view name) const {
    for (const auto& m : materials)
        if (m.name == name) return &m;
    return nullptr;
}

namespace {

// Common last step of both parsers. `names` lives for one parse, so a name must be unique within a
// file, while two libraries may share one; ResourceManager::FindMaterial then picks the library
// loaded later.
void AddMaterial(MaterialLibrary& library, std::set<std::string, std::less<>>& names, Material m,
                 const std::string& origin) {
    if (m.name.empty()) Fail("Material without a name in file '%s'", origin.c_str());
    // The insert is test and registration in one: `second` is false when the name was there
    // already.
    if (!names.insert(m.name).second) Fail("Duplicate material '%s' in file '%s'", m.name.c_str(), origin.c_str());
    m.source = origin;
    library.materials.push_back(std::move(m));
}

// The exchange form pictures fetched at run time are described in: one `texmap` image per material,
// blended when tagged "transparent".
MaterialLibrary ParseExchangeLibrary(const Node& root, const std::string& origin) {
    MaterialLibrary library;
    library.source = origin;
    std::set<std::string, std::less<>> names;
    for (const auto& group : root.Children()) {
        if (group->Name() != "materials")
            Fail("Unknown element '%s' in file '%s' (expected materials)", group->Name().c_str(), origin.c_str());
        for (const auto& element : group->Children()) {
            if (element->Name() != "material")
                Fail("Unknown element '%s' in file '%s' (expected material)", element->Name().c_str(), origin.c_str());
            Material m;
            m.name = format::Required(*element, "id", origin);
            const std::string tags = element->AttributeOr("tags", "");
            // A substring search, so the tag may stand among others: tags "ui,transparent" give
            // Alpha, and an element without tags gives None.
            m.blend = tags.find("transparent") != std::string::npos ? BlendMode::Alpha : BlendMode::None;
            // Other children are passed over, and when several match, the last one sets the
            // texture.
            for (const auto& map : element->Children())
                if (map->Name() == "texmap" && map->AttributeOr("semantic", "") == "image")
                    m.texture = format::Required(*map, "image", origin);
            AddMaterial(library, names, std::move(m), origin);
        }
    }
    return library;
}

}  // namespace

MaterialLibrary ParseMaterialLibrary(std::string_view text, const std::string& origin) {
    // Parsed here instead of through format::ParseRoot, which accepts a single root name, because
    // two root names are valid.
    NodePtr root = ParseXml(text, origin);
    if (root->Name() == "material_library") return ParseExchangeLibrary(*root, origin);
    if (root->Name() != "Materials") Fail("No '%s' root node in file '%s'", "Materials", origin.c_str());
    MaterialLibrary library;
    library.source = origin;
    std::set<std::string, std::less<>> names;
    for (const auto& element : root->Children()) {
        if (element->Name() != "Material")
            Fail("Unknown element '%s' in file '%s' (expected Material)", element->Name().c_str(), origin.c_str());
        Material m;
        m.name = format::Required(*element, "Name", origin);
        m.texture = element->AttributeOr("Texture", "");
        // A material that doesn't mention blending is alpha blended, unlike in the exchange form,
        // where None is the default. The comparison is exact, so "Alpha" is refused.
        std::string blend = element->AttributeOr("Blend", "alpha");
        if (blend == "none") m.blend = BlendMode::None;
        else if (blend == "alpha") m.blend = BlendMode::Alpha;
        else if (blend == "add") m.blend = BlendMode::Add;
        else
            Fail("Unknown blend '%s' of material '%s' in file '%s' (expected none, alpha or add)", blend.c_str(),
                 m.name.c_str(), origin.c_str());
        // Without the attribute the colour is opaque white, the default of Color. "1;0.5;0" gives
        // r 1, g 0.5, b 0 and alpha 1.
        m.color = format::ColorOr(*element, "Color", Color{}, origin);
        AddMaterial(library, names, std::move(m), origin);
    }
    return library;
}

}  // namespace vellory::platform
