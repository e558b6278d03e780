// slot_machine/reel_strip.cpp: building a reel's symbol strip.
#include "slot_machine/reel_strip.h"

#include "platform/error.h"

namespace vellory {

namespace {

std::shared_ptr<platform::Sprite> SymbolSprite(const std::string& material, const platform::Vec2& tex_size,
                                               const platform::Vec2& tex_offset, const platform::Vec2& scale,
                                               const platform::Vec3& position, double alpha,
                                               const platform::SceneNodePtr& parent) {
    auto sprite = platform::Sprite::Create();
    sprite->SetMaterial(material);
    sprite->SetTextureSize(tex_size);
    sprite->SetTextureOffset(tex_offset);
    sprite->SetPosition(position);
    sprite->AttachTo(parent);
    sprite->SetWorldScale(scale);
    sprite->SetAlpha(alpha);
    return sprite;
}

}  // namespace

void BuildReelStrip(Reel& reel, const std::vector<SymbolLookPtr>& symbols, double line_interval) {
    const std::size_t n = symbols.size();
    // Checked before anything is detached, so a refused list leaves the former strip as it was.
    if (n < 3) Fail("invalid reel size");
    // The former sprites hang from these group nodes, so detaching the groups takes them along.
    for (auto& group : reel.items_groups) group.node->Detach();
    reel.items.clear();
    reel.items_groups.clear();
    const std::size_t count = n + 3;
    // Rounds up so the repeated rows have a group too: 20 symbols make 23 items and (23 + 19) / 20
    // = 2 groups.
    const std::size_t groups = (count + SYMBOLS_GROUP_SIZE - 1) / SYMBOLS_GROUP_SIZE;
    for (std::size_t g = 1; g <= groups; ++g) {
        CullingGroup group;
        group.node = platform::SceneNode::Create();
        // Bounds are positive distances, while item positions run down from 0. With an interval of
        // 1, group 2 covers 15 to 40: its items start at row 20, less 5 rows of overlap.
        group.min_y = static_cast<double>((g - 1) * SYMBOLS_GROUP_SIZE) * line_interval - SYMBOLS_GROUP_OVERLAP * line_interval;
        group.max_y = static_cast<double>(g * SYMBOLS_GROUP_SIZE) * line_interval;
        reel.items_groups.push_back(std::move(group));
    }
    reel.items.reserve(count);
    for (std::size_t j = 0; j < count; ++j) {
        const SymbolLookPtr& desc = symbols[j % n];
        const auto& parent = reel.items_groups[j / SYMBOLS_GROUP_SIZE].node;
        const double y = -static_cast<double>(j) * line_interval;
        StripItem item;
        item.desc = desc;
        item.sprite = SymbolSprite(desc->material, desc->tex_size, desc->tex_offset, desc->scale, {0, y, 0}, 1, parent);
        // The blurred twin starts at alpha 0, at the same height as the sharp sprite and
        // SPIN_ENGINE_EPS away in depth.
        item.blured_sprite = SymbolSprite(desc->blured_material, desc->blured_tex_size, desc->blured_tex_offset,
                                          desc->blured_scale, {0, y, -SPIN_ENGINE_EPS}, 0, parent);
        reel.items.push_back(std::move(item));
    }
    // Counts the symbols without the three repeats: 10 symbols 100 apart give 1000, though 13
    // items are laid out.
    reel.length = static_cast<double>(n) * line_interval;
}

}  // namespace vellory
