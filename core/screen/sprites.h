// core/screen/sprites.h: sprites and sprite groups: their records and the loaders that build them from
// `Sprite` and `SpriteGroup` elements. Other half: core/screen/sprites.cpp. Evaluation per update and the
// control operations are not here.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/screen/input_zones.h"
#include "core/screen/screen.h"
#include "core/timers/timers.h"
#include "core/screen/track_map.h"
#include "core/screen/tracks.h"
#include "platform/input_zones.h"
#include "platform/node.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "script/engine.h"
#include "script/handle.h"
#include "script/snippet.h"
#include "script/value.h"

namespace vellory {

// A touch snippet of a `Sprite` element, compiled at load, waiting to be bound to the sprite's
// input zone (BindSpriteTouchHandlers) once the screen has its zone registry.
struct SpriteTouchHandler {
    platform::InputNotification notification;
    std::string attribute;                            // "OnClick", ...
    std::shared_ptr<const script::Snippet> handler;   // never empty
};

// `sprite`: one per sprite of a screen, held by the screen (shared_ptr, never moved: Lua sees it
// through `exposed`, under its `name`). `is_static` is the documented `static`.
struct Sprite {
    Sprite(script::Engine& engine, std::string_view sprite_name)
        : name(sprite_name), exposed(engine, *this) {}
    Sprite(const Sprite&) = delete;
    Sprite& operator=(const Sprite&) = delete;

    std::string name;
    platform::NodePtr xml_node;   // the element first built from; a later `Layout` copies it
    // Children `Name`, `Material`, `Opacity`, `TexOffset`, `TexSize`, `Left`, `Top`, `Width`,
    // `Height`, each holding its text as its one attribute (GetNodeChildAttribute reads it); or null.
    platform::NodePtr layout;
    std::shared_ptr<platform::Sprite> node;
    double z = 0;
    std::string after_sprite;
    std::string parent;
    std::string way;
    TimerPtr timer;
    script::Snippet on_activate, on_deactivate, on_show, on_hide;   // parameters sprite, event
    // The flags sit together, so the record carries no padding between them.
    bool start_is_active = true;
    bool start_is_visible = true;
    bool is_manual_position = false;
    bool is_manual_orientation = false;
    bool is_manual_scale = false;
    bool is_world_position = true;
    bool is_world_orientation = false;
    bool is_world_scale = false;
    platform::Space bind_space = platform::Space::World;   // Local for `BindSpace` "parent"
    int frames_count = 0;
    double invisible_alpha = 0;
    double alpha = 1;
    double alpha_factor = 1;
    double opacity = 1;   // 1 on every sprite: a layout's Opacity reaches it through its "alpha" track
    platform::Vec2 scale{1, 1};
    platform::Vec2 scale_factor{1, 1};
    double angle = 0;
    double intensity = 0;
    double frame_step = 1;
    double fps = 30;   // already divided by frame_step
    std::string repeat_mode = "clamp_to_end";
    std::optional<std::vector<std::string>> materials;   // a material animation's frames; none for a plain material
    TrackMap tracks;   // always holds "events"
    // Names of the tracks loaded from `Track` elements that animate (not static, or linked). The
    // sprite is static while this is empty and it has at most one frame, whatever element was
    // read last: an update that names no tracks must not freeze the tracks loaded before it.
    TrackNames animated_tracks;
    std::optional<ResourceGroupEntry> resource_group;   // from `ResourceGroup`
    platform::ResourceBindingPtr resource_binding;      // made from resource_group by whoever loads it
    std::vector<SpriteTouchHandler> touch_handlers;     // replaced by every load and update
    platform::Vec2 input_zone_scale{1, 1};
    std::vector<InputHandlerEntryPtr> input_handlers;   // bound (AttachInputZone)
    platform::InputZonePtr input_zone;
    std::shared_ptr<platform::Scene> scene;   // the extra scene of its part, or null

    // Run time.
    bool is_static = true;
    bool is_active = false;
    bool is_shown = false;
    bool static_initialized = false;
    bool is_in_update_sprite_list = false;
    // Set only by scripts that take over a sprite: the evaluation then only reads its position
    // back (manual_updated), or leaves its node's alpha alone (manual_alpha).
    bool manual_updated = false;
    bool manual_alpha = false;
    bool initialized = false;
    bool on_activate_initialized = false;
    double start_time = 0;
    platform::Vec2 position;
    platform::Vec2 size{1, 1};
    platform::Color color;
    std::optional<double> start_way_time;   // none until an evaluation first uses the way
    platform::Vec2 start_position;
    std::weak_ptr<Sprite> parent_sprite;
    std::shared_ptr<platform::Scissor> scissor;
    std::map<std::string, script::Value> fields;   // fields scripts add of their own

    // Made when a script first reaches the sprite: most sprites of a screen never are.
    script::LazyExposed<Sprite> exposed;
};
using SpritePtr = std::shared_ptr<Sprite>;

// `sprite_group`: the frames of one flip-book animation, members counted from 0.
struct SpriteGroup {
    SpriteGroup(script::Engine& engine, const std::string& group_name)
        : name(group_name), exposed(engine, *this, group_name) {}
    SpriteGroup(const SpriteGroup&) = delete;
    SpriteGroup& operator=(const SpriteGroup&) = delete;

    std::string name;
    double fps = 25;
    std::string repeat_mode = "clamp_to_end";
    bool blend_frames = false;
    std::string animation_mode = "pairs";
    TimerPtr timer;
    std::vector<SpritePtr> sprites;
    int frames_count = 0;
    bool start_visible = false;
    bool need_visible = false;
    bool visible = false;

    // Run time.
    double start_time = 0;
    bool need_change_visibility = false;
    bool initialized = false;
    std::map<std::string, script::Value> fields;

    script::Exposed<SpriteGroup> exposed;
};
using SpriteGroupPtr = std::shared_ptr<SpriteGroup>;

// GetAnimationNames: the names of a name series "mask;first;last", in order from first towards
// last by `step` (its sign follows the direction), both ends included when reached. Empty when
// one of the three fields is missing. The mask holds one integer conversion in the printf manner
// ("coin_%d", "frame_%03d"; "%%" is a percent sign). Throws Error
// "Bad name series '%s'" when first or last is no whole number, the step is not a positive whole
// number, or the mask holds no integer conversion or another conversion.
// A series of more than kMaxSeriesNames names is refused the same way.
inline constexpr long double kMaxSeriesNames = 10000;
std::vector<std::string> GetAnimationNames(const std::string& str, double step = 1);

// GetSpriteEventHandler: a sprite snippet with the parameters sprite, event and then the names of
// `params` ("viewport, touch, x, y"); empty for empty code. Throws ScriptError with the
// compiler's message.
script::Snippet GetSpriteEventHandler(script::Engine& engine, const std::string& code, const std::string& params,
                                      const std::string& chunk_name);

// GetSpriteLoopDuration: the longest duration of the sprite's tracks, or the time its frames
// take (frames_count / fps, doubled for "mirror") when longer.
double GetSpriteLoopDuration(const Sprite& sprite);

// LoadSprite: without `sprite`, a new sprite record from the element; with it, that record
// updated from the element (and returned). `default_z` is the depth when the element has no `Z`.
// An update resets what its element leaves out to the defaults, except `OnActivate`,
// `OnDeactivate`, `OnShow` and `OnHide`, which it only replaces, and the frames without a material.
// A `Layout` copy is built from its template's element (default depth: the template's less
// 0.001), then takes this element as an update.
// Errors (they stop the load): "No layout sprite '%s'", "No layout '%s'", "No material in sprite
// '%s'", "Timer '%s' not found", "Sprite '%s': %s '%s' is not a number" (naming the attribute),
// "Sprite '%s': FrameStep '%s' is not a positive whole number", StringToVec's message for a bad
// vector, "Bad name series '%s'", the errors of its tracks, and ScriptError for a snippet that does
// not compile.
SpritePtr LoadSprite(PartLoad& load, const platform::NodePtr& xml_node, double default_z, SpritePtr sprite = nullptr);

// LoadSpriteGroup: a group of the screen's sprites named by `Sprites` (names without a sprite are
// skipped). Each member is updated from the group element, made inactive and invisible at start
// and moved to the end of `sprite_list`. Errors: those of LoadSprite, and
// "SpriteGroup '%s': Fps '%s' is not a number".
SpriteGroupPtr LoadSpriteGroup(PartLoad& load, const platform::NodePtr& xml_node);

// Registers the element loaders of "Sprite" and "SpriteGroup". A `Sprite` naming a known sprite
// updates it (its own depth as default, the cursor untouched) and moves it to the end of
// `sprite_list`; any other is a new sprite at the cursor's depth, stored under its final name.
// Either way a part loaded into an extra scene gives the sprite that scene.
// `after_load` runs on each sprite an element made or updated (the application binds its touch
// handlers there).
void RegisterSpriteLoaders(ElementLoaders& loaders, std::function<void(const SpritePtr&)> after_load = {});

// Binds the sprite's touch handlers to its input zone (AttachInputZone), after disconnecting
// those bound before. `leading_args` gives the snippets' sprite, event and viewport at each call.
void BindSpriteTouchHandlers(platform::InputZones& registry, Sprite& sprite,
                             const std::function<script::Values(const platform::ViewportPtr&)>& leading_args);

}  // namespace vellory
