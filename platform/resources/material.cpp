// platform/resources/material.cpp: material libraries (".xmtl"). Header: platform/resources.h;
// format: docs/formats.md.
#include <set>

#include "platform/error.h"
#include "platform/resources.h"
#include "platform/resources/format_internal.h"

namespace vellory::platform {

const Material* MaterialLibrary::Find(std::string_view name) const {
    for (const auto& m : materials)
        if (m.name == name) return &m;
    return nullptr;
}

MaterialLibrary ParseMaterialLibrary(std::string_view text, const std::string& origin) {
    NodePtr root = format::ParseRoot(text, origin, "Materials");
    MaterialLibrary library;
    library.source = origin;
    std::set<std::string, std::less<>> names;
    for (const auto& element : root->Children()) {
        if (element->Name() != "Material")
            Fail("Unknown element '%s' in file '%s' (expected Material)", element->Name().c_str(), origin.c_str());
        Material m;
        m.name = format::Required(*element, "Name", origin);
        if (m.name.empty()) Fail("Material without a name in file '%s'", origin.c_str());
        if (!names.insert(m.name).second) Fail("Duplicate material '%s' in file '%s'", m.name.c_str(), origin.c_str());
        m.texture = element->AttributeOr("Texture", "");
        std::string blend = element->AttributeOr("Blend", "alpha");
        if (blend == "none") m.blend = BlendMode::None;
        else if (blend == "alpha") m.blend = BlendMode::Alpha;
        else if (blend == "add") m.blend = BlendMode::Add;
        else
            Fail("Unknown blend '%s' of material '%s' in file '%s' (expected none, alpha or add)", blend.c_str(),
                 m.name.c_str(), origin.c_str());
        m.color = format::ColorOr(*element, "Color", Color{}, origin);
        m.source = origin;
        library.materials.push_back(std::move(m));
    }
    return library;
}

}  // namespace vellory::platform
