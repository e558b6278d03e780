// core/screen/sprites.cpp: sprite and sprite-group loaders (core/screen/sprites.h).
#include "core/screen/sprites.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include <lua.hpp>

#include "core/screen/element_attributes.h"
#include "core/helpers/utilities.h"
#include "platform/error.h"
#include "platform/record_pool.h"

namespace vellory {
namespace {

using platform::NodePtr;

// --- attribute reading ---

// Every name a `Sprite` element may carry, read in one pass (detail::AttributeValues).
#define VELLORY_SPRITE_ATTRIBUTES(X)                                                                              \
    X(Name) X(Layout) X(Z) X(AfterSprite) X(Active) X(Visible) X(OnActivate) X(OnDeactivate) X(OnShow) X(OnHide)  \
    X(ManualPosition) X(ManualOrientation) X(ManualScale) X(InvisibleAlpha) X(Way) X(ScaleInherit)               \
    X(OrientationInherit) X(OrientationPivotEnabled) X(ScalePivotEnabled) X(PivotPosition) X(BindSpace)          \
    X(PositionSpace) X(OrientationSpace) X(ScaleSpace) X(InputZoneScale) X(OnPressed) X(OnClick) X(OnDrag)       \
    X(OnEnterTouch) X(OnLeaveTouch) X(OnEndTouch) X(OnMouseScreenMove) X(OnMouseScreenDown) X(OnMouseScreenUp)   \
    X(FrameStep) X(FirstFrame) X(LastFrame) X(Fps) X(RepeatMode) X(Parent) X(MaterialAnimation) X(Material)      \
    X(ResourceGroup) X(Offset) X(TexOffset) X(TexSize) X(Position) X(Size) X(Alpha) X(Timer)

// Turns Sprite and SpriteGroup elements into the objects of a screen. The attributes of a sprite
// are read in one pass into slots indexed by this enum. New sprites and updates of known ones
// share ApplyElement, where is_new decides what is required and what is kept; a layout copy is
// first built from its template's element and then updated with its own. A group applies its
// element to sprites already loaded, so it has to come after them. Touch handlers are only
// compiled during the load and are attached to input zones by a separate call.
enum class SpriteAttribute {
#define VELLORY_SLOT(name) name,
    VELLORY_SPRITE_ATTRIBUTES(VELLORY_SLOT)
#undef VELLORY_SLOT
        Count
};
// Count follows the last generated name, so its value is the number of slots. A name added to the
// list grows the enum, this size and the name table together.
constexpr std::size_t kSpriteAttributeCount = static_cast<std::size_t>(SpriteAttribute::Count);
constexpr detail::AttributeNames<kSpriteAttributeCount> kSpriteAttributeNames({
#define VELLORY_NAME(name) #name,
    VELLORY_SPRITE_ATTRIBUTES(VELLORY_NAME)
#undef VELLORY_NAME
});
#undef VELLORY_SPRITE_ATTRIBUTES

using SpriteAttributes = detail::AttributeValues<kSpriteAttributeCount>;
using A = SpriteAttribute;

// Keeps absent and unreadable apart: a null text gives the default, while a text that is not a
// number stops the load with its owner and attribute named. The lengths in the message are needed
// because a string_view need not end in a zero byte.
double NumberText(const std::string_view* text, std::string_view attribute, double default_value, const char* what,
                  const std::string& owner) {
    if (!text) return default_value;
    const std::optional<double> number = ParseNumberAsReal(*text);
    if (!number)
        Fail("%s '%s': %.*s '%.*s' is not a number", what, owner.c_str(), int(attribute.size()), attribute.data(),
             int(text->size()), text->data());
    return *number;
}

// For elements read by name instead of by slot, as sprite groups are; `what` is the kind of
// element shown in the error.
double NumberAttribute(const platform::Node& element, std::string_view attribute, double default_value,
                       const char* what, const std::string& owner) {
    const auto* text = element.Attribute(attribute);
    if (!text) return default_value;
    const std::string_view view(*text);
    return NumberText(&view, attribute, default_value, what, owner);
}

double NumberAttribute(const SpriteAttributes& attributes, A slot, double default_value, const std::string& owner) {
    return NumberText(attributes.Get(slot), kSpriteAttributeNames.NameOf(slot), default_value, "Sprite", owner);
}

// Only the exact word "true" switches a flag on. "True", "1" or an empty text reads as false, even
// where the default is true.
bool Flag(const platform::Node& element, std::string_view attribute, bool default_value) {
    const auto* text = element.Attribute(attribute);
    return text ? std::string_view(*text) == "true" : default_value;
}

bool Flag(const SpriteAttributes& attributes, A slot, bool default_value) {
    const std::string_view* text = attributes.Get(slot);
    return text ? *text == "true" : default_value;
}

platform::Vec2 Vec2Of(const script::Vec& v) { return {v.v[0], v.v[1]}; }
script::Vec VecOf(double x, double y) { return script::Vec{{x, y, 0, 0}, 2}; }

// Most sprites leave these out: the default is taken as it is, not read from a text.
platform::Vec2 Vec2Attribute(const SpriteAttributes& attributes, A slot, platform::Vec2 default_value) {
    const std::string_view* text = attributes.Get(slot);
    return text ? Vec2Of(StringToVec(*text)) : default_value;
}

// The leading "=" makes Lua show the name as it stands instead of as [string "..."]. With origin
// a.xml, owner hero and OnClick, an error begins with: a.xml <Sprite 'hero' OnClick>.
std::string ChunkName(const PartLoad& load, const std::string& owner, std::string_view what) {
    std::string chunk = "=" + load.origin + " <Sprite '" + owner + "' ";
    chunk.append(what).append(">");
    return chunk;
}

// Calls OnAnimationEnd with the name held by the closure, as `OnAnimationEnd(name)` would.
int ReportAnimationEnd(lua_State* L) {
    // Looked up when the event fires, so a function defined or replaced after the load is the one
    // called. When it is nil, the error reads like that of a plain Lua call.
    if (lua_getglobal(L, "OnAnimationEnd") == LUA_TNIL)
        return luaL_error(L, "attempt to call a nil value (global 'OnAnimationEnd')");
    lua_pushvalue(L, lua_upvalueindex(1));
    // An unprotected call: an error in the Lua function passes on to whoever ran this closure.
    lua_call(L, 1, 0);
    return 0;
}

// The event key that reports the end of the animation of `name` (OnAnimationEnd) at `time`.
// Made in its place: a load adds one to every sprite.
void AddEndOfAnimationKey(TrackKeys& keys, script::Engine& engine, double time, std::string_view name) {
    // The key goes to the end of the list whatever its time, and both callers run
    // UpdateAnimationTrack on the track afterwards. Only the engine and the name are stored here;
    // the Lua closure is made by AnimationEndEvent::Get.
    Key& key = keys.emplace_back();
    key.time = time;
    key.type = KeyType::Event;
    key.value.emplace<AnimationEndEvent>(engine, name);
}

// A field of a new sprite already holds its default, which nearly every element leaves as it is.
void SetText(std::string& field, std::string_view text) {
    if (std::string_view(field) != text) field.assign(text.data(), text.size());
}

// A mirrored animation repeats as well, so both words make the events track loop. Any other word,
// such as "clamp_to_end", does not.
bool Loops(std::string_view repeat_mode) { return repeat_mode == "loop" || repeat_mode == "mirror"; }

// Keeps the order of the others and also accepts a sprite that is not in the list yet. `sprite`
// must not refer to an element of `list` itself, since the erase shifts those slots; callers pass
// a pointer of their own.
void MoveToEnd(std::vector<SpritePtr>& list, const SpritePtr& sprite) {
    auto it = std::find(list.begin(), list.end(), sprite);
    if (it != list.end()) list.erase(it);
    list.push_back(sprite);
}

// --- layout ---

void SetLayoutValue(const NodePtr& layout, const char* child_name, const std::string& value) {
    // An existing child is reused, so setting a value twice leaves one child with the last text.
    NodePtr child = layout->Child(child_name);
    if (!child) child = layout->AddChild(child_name);
    child->SetAttribute("value", value);
}

double LayoutNumber(const NodePtr& layout, const char* child_name) {
    return ParseNumber(GetNodeChildAttributeOr(layout, child_name, "0")).AsNumber();
}

// Sprites are placed by their centre with y pointing up, the layout by its top left corner with y
// pointing down. Position (100, 50) with size (40, 20) gives Left 100 - 20 = 80 and Top -50 - 10 =
// -60.
void SetLayoutRect(const NodePtr& layout, const script::Vec& position, const script::Vec& size) {
    const double x = position.v[0], y = position.v[1], width = size.v[0], height = size.v[1];
    SetLayoutValue(layout, "Left", FormatNumber(x - width / 2));
    SetLayoutValue(layout, "Top", FormatNumber(-y - height / 2));
    SetLayoutValue(layout, "Width", FormatNumber(width));
    SetLayoutValue(layout, "Height", FormatNumber(height));
}

// The inverse of SetLayoutRect: Left 80, Top -60, Width 40 and Height 20 give back 80 + 20 = 100
// and 60 - 10 = 50. The two must change together, because the position track is read back from the
// layout.
script::Vec LayoutPosition(const NodePtr& layout) {
    const double left = LayoutNumber(layout, "Left"), top = LayoutNumber(layout, "Top");
    const double width = LayoutNumber(layout, "Width"), height = LayoutNumber(layout, "Height");
    return VecOf(left + width / 2, -top - height / 2);
}

script::Vec LayoutSize(const NodePtr& layout) {
    return VecOf(LayoutNumber(layout, "Width"), LayoutNumber(layout, "Height"));
}

// A layout needs all seven attributes. With one missing the sprite has none, and ApplyElement then
// makes no constant tracks from Position, Size, TexOffset, TexSize or Alpha.
NodePtr BuildLayout(const SpriteAttributes& element, const std::string& name) {
    const A kAll[] = {A::Name, A::Material, A::Position, A::Size, A::TexOffset, A::TexSize, A::Alpha};
    for (const A attribute : kAll)
        if (!element.Has(attribute)) return nullptr;
    NodePtr layout = platform::Node::Create("layout");
    SetLayoutValue(layout, "Name", std::string(*element.Get(A::Name)));
    SetLayoutValue(layout, "Material", std::string(*element.Get(A::Material)));
    const double alpha = NumberAttribute(element, A::Alpha, 1, name);
    // The layout holds opacity on a scale of 0 to 255: an Alpha of 0.5 is stored as 127.5, and
    // ApplyElement divides by 255 again for the track.
    SetLayoutValue(layout, "Opacity", FormatNumber(255 * alpha));
    SetLayoutValue(layout, "TexOffset", std::string(*element.Get(A::TexOffset)));
    SetLayoutValue(layout, "TexSize", std::string(*element.Get(A::TexSize)));
    SetLayoutRect(layout, StringToVec(*element.Get(A::Position)), StringToVec(*element.Get(A::Size)));
    return layout;
}

// A constant track, replacing an element track of that name; it does not animate the sprite.
void SetConstantTrack(Sprite& sprite, const std::string& track_name, const TrackValue& value) {
    sprite.tracks[track_name] = CreateConstantTrack(track_name, value);
    // A name left in this set would keep the sprite from counting as static, although its track is
    // now constant.
    sprite.animated_tracks.erase(track_name);
}

// --- touch handlers ---

struct TouchAttribute {
    A attribute;
    platform::InputNotification notification;
};
// Handlers are compiled and later attached in the order of these rows, not in the order in which
// the element gives them.
const TouchAttribute kTouchAttributes[] = {
    {A::OnPressed, platform::InputNotification::Press},
    {A::OnClick, platform::InputNotification::Click},
    {A::OnDrag, platform::InputNotification::PressMove},
    {A::OnEnterTouch, platform::InputNotification::TouchEnter},
    {A::OnLeaveTouch, platform::InputNotification::TouchLeave},
    {A::OnEndTouch, platform::InputNotification::TouchUp},
    {A::OnMouseScreenMove, platform::InputNotification::ScreenTouchMove},
    {A::OnMouseScreenDown, platform::InputNotification::ScreenTouchDown},
    {A::OnMouseScreenUp, platform::InputNotification::ScreenTouchUp},
};

// --- name series ---

// A mask split around its one integer conversion; the conversion is rebuilt from its parsed
// parts, so no text of the description ever reaches printf as a format.
struct SeriesMask {
    // For "walk_%03d.png" the parts are "walk_", "%03lld" and ".png".
    std::string prefix;
    std::string conversion;   // "%05lld" and the like
    std::string suffix;
};

// Gives nothing for a mask without a conversion, with a second one, or with one that is not a
// whole-number conversion; GetAnimationNames turns that into an error.
std::optional<SeriesMask> ParseMask(const std::string& mask) {
    SeriesMask parsed;
    bool found = false;
    // Literal text goes to the prefix until the conversion is found, then to the suffix.
    std::string* out = &parsed.prefix;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        if (mask[i] != '%') {
            *out += mask[i];
            continue;
        }
        // A doubled percent sign is literal text: "50%%_%d" has the prefix "50%_". A single one at
        // the very end falls through and is refused below for want of a letter.
        if (i + 1 < mask.size() && mask[i + 1] == '%') {
            *out += '%';
            ++i;
            continue;
        }
        // Only one number is passed when a name is made, so a second conversion would have nothing
        // to print.
        if (found) return std::nullopt;
        std::size_t j = i + 1;
        std::string flags;
        while (j < mask.size() && std::string_view("-+ 0").find(mask[j]) != std::string_view::npos)
            flags += mask[j++];
        // Up to two digits each: "%100d" is refused, not cut.
        auto digits = [&](std::string& out_digits) {
            while (j < mask.size() && std::isdigit(static_cast<unsigned char>(mask[j]))) out_digits += mask[j++];
            return out_digits.size() <= 2;
        };
        std::string width, precision;
        if (!digits(width)) return std::nullopt;
        if (j < mask.size() && mask[j] == '.') {
            ++j;
            if (!digits(precision)) return std::nullopt;
            // The dot is kept even without digits after it: "%.d" means a precision of zero, which
            // prints the number 0 as no digits at all.
            precision.insert(0, ".");
        }
        if (j >= mask.size() || (mask[j] != 'd' && mask[j] != 'i')) return std::nullopt;
        // The numbers are long long, so the length "lld" replaces whatever letter the mask had:
        // "%05d" and "%05i" both become "%05lld".
        parsed.conversion = "%" + flags + width + precision + "lld";
        found = true;
        out = &parsed.suffix;
        // Leaves i on the conversion letter; the loop's own increment then moves past it.
        i = j;
    }
    // Without a conversion all names of the series would be the same text.
    if (!found) return std::nullopt;
    return parsed;
}

std::optional<long long> WholeNumber(std::string_view text) {
    script::Value number = ParseNumber(text);
    if (!number.IsNumber()) return std::nullopt;
    const double value = number.AsNumber();
    // NaN differs from its own floor and infinity exceeds the limit, so both are refused here. Up
    // to 1e15 a double holds whole numbers exactly and the cast below is in range.
    if (value != std::floor(value) || std::fabs(value) > 1e15) return std::nullopt;
    return static_cast<long long>(value);
}

// --- building ---

void ApplyElement(PartLoad& load, Sprite& sprite, const platform::Node& element_node, const SpriteAttributes& element,
                  double default_z, bool is_new);

// Makes the layout and the node first, because ApplyElement reads the one and writes to the other.
SpritePtr BuildNewSprite(PartLoad& load, const NodePtr& element, const SpriteAttributes& attributes, double default_z) {
    // Screens make and drop sprites by the hundred: their blocks are kept for the next screen.
    auto sprite = platform::MakeRecord<Sprite>(load.context.engine, attributes.View(A::Name));
    const std::string& name = sprite->name;
    sprite->layout = BuildLayout(attributes, name);
    // Kept so that later sprites can name this one as their Layout. Updates do not replace it, so
    // a copy starts from the element the sprite was first built from.
    sprite->xml_node = element;
    sprite->node = platform::Sprite::Create(name);
    ApplyElement(load, *sprite, *element, attributes, default_z, true);
    return sprite;
}

// An update is not a merge. Flags, spaces, Fps, RepeatMode, Parent, Timer and the like return to
// their defaults when the element leaves them out: an update without Fps goes back to 30. Kept are
// the activation handlers, material, resource group and tracks, and the depth when the caller
// passes it as default_z.
void ApplyElement(PartLoad& load, Sprite& sprite, const platform::Node& element_node, const SpriteAttributes& element,
                  double default_z, bool is_new) {
    script::Engine& engine = load.context.engine;
    const std::string& name = sprite.name;
    auto number = [&](A attribute, double default_value) {
        return NumberAttribute(element, attribute, default_value, name);
    };
    auto handler = [&](A attribute, const char* params) {
        const std::string_view* code = element.Get(attribute);
        if (!code || code->empty()) return script::Snippet();   // most sprites have few handlers
        return GetSpriteEventHandler(engine, std::string(*code), params,
                                     ChunkName(load, name, kSpriteAttributeNames.NameOf(attribute)));
    };

    // Depth, start state, handlers, flags.
    sprite.z = number(A::Z, default_z);
    SetText(sprite.after_sprite, element.View(A::AfterSprite, ""));
    sprite.start_is_active = Flag(element, A::Active, true);
    sprite.start_is_visible = sprite.start_is_active && Flag(element, A::Visible, true);
    // An update that gives no handler keeps the one it has: a layout copy keeps its template's.
    const std::pair<A, script::Snippet*> activation_handlers[] = {
        {A::OnActivate, &sprite.on_activate}, {A::OnDeactivate, &sprite.on_deactivate},
        {A::OnShow, &sprite.on_show},         {A::OnHide, &sprite.on_hide}};
    for (const auto& [attribute, slot] : activation_handlers) {
        if (!element.Has(attribute)) continue;
        script::Snippet compiled = handler(attribute, "");
        // An attribute with empty text compiles to nothing, so it leaves the handler in place just
        // as a missing one does.
        if (!compiled.Empty()) *slot = std::move(compiled);
    }
    sprite.is_manual_position = Flag(element, A::ManualPosition, false);
    sprite.is_manual_orientation = Flag(element, A::ManualOrientation, false);
    sprite.is_manual_scale = Flag(element, A::ManualScale, false);
    sprite.invisible_alpha = number(A::InvisibleAlpha, 0);
    SetText(sprite.way, element.View(A::Way, ""));
    // These running values go back to neutral on updates too, so an alpha or angle reached earlier
    // does not carry over.
    sprite.alpha_factor = 1;
    sprite.opacity = 1;
    sprite.alpha = 1;
    sprite.scale = {1, 1};
    sprite.scale_factor = {1, 1};
    sprite.angle = 0;
    sprite.intensity = 0;

    // The node.
    platform::Sprite& node = *sprite.node;
    // A layout copy depends on this: its node was created under the name of the template.
    if (!is_new) node.SetName(name);   // a new node has it already
    node.SetInheritScale(Flag(element, A::ScaleInherit, true));
    node.SetInheritOrientation(Flag(element, A::OrientationInherit, true));
    node.SetOrientationPivotEnabled(Flag(element, A::OrientationPivotEnabled, true));
    node.SetScalePivotEnabled(Flag(element, A::ScalePivotEnabled, false));
    node.SetPivot(Vec2Attribute(element, A::PivotPosition, {0, 0}));
    // Most sprites give none of the spaces: their defaults are taken without a compare.
    auto is = [&](A attribute, std::string_view word, bool default_value) {
        const std::string_view* text = element.Get(attribute);
        return text ? *text == word : default_value;
    };
    // Only the word "parent" selects the local space; any other text gives the world space, as a
    // missing attribute does.
    sprite.bind_space = is(A::BindSpace, "parent", false) ? platform::Space::Local : platform::Space::World;
    sprite.is_world_position = is(A::PositionSpace, "world", true);
    sprite.is_world_orientation = is(A::OrientationSpace, "world", false);
    sprite.is_world_scale = is(A::ScaleSpace, "world", false);

    // Touch handlers, bound to the zone later (BindSpriteTouchHandlers).
    sprite.touch_handlers.clear();
    sprite.input_zone_scale = Vec2Attribute(element, A::InputZoneScale, {1, 1});
    for (const TouchAttribute& touch : kTouchAttributes) {
        if (!element.Has(touch.attribute)) continue;
        script::Snippet compiled = handler(touch.attribute, "viewport, touch, x, y");
        if (compiled.Empty()) continue;
        sprite.touch_handlers.push_back(
            {touch.notification, std::string(kSpriteAttributeNames.NameOf(touch.attribute)), std::make_shared<const script::Snippet>(std::move(compiled))});
    }

    // Frames. A step that is not a positive whole number would divide by zero and never end a
    // material series.
    const std::string_view step_text = element.View(A::FrameStep, "1");
    const std::optional<long long> step = element.Has(A::FrameStep) ? WholeNumber(step_text) : 1;   // most give none
    if (!step || *step < 1)
        Fail("Sprite '%s': FrameStep '%.*s' is not a positive whole number", name.c_str(), int(step_text.size()),
             step_text.data());
    sprite.frame_step = static_cast<double>(*step);
    const double first_frame = number(A::FirstFrame, 0);
    const double last_frame = number(A::LastFrame, 0);
    // Skipping frames must not change the speed. Frames 0 to 9 at Fps 30 with FrameStep 2 become 5
    // frames at 15 per second, which lasts a third of a second like 10 frames at 30.
    sprite.fps = number(A::Fps, 30) / sprite.frame_step;
    SetText(sprite.repeat_mode, element.View(A::RepeatMode, "clamp_to_end"));
    SetText(sprite.parent, element.View(A::Parent, ""));

    const std::string_view* material_animation = element.Get(A::MaterialAnimation);
    if (material_animation && !material_animation->empty()) {
        // A series takes precedence over Material. A text without its three parts gives an empty
        // list and a count of 0.
        sprite.materials = GetAnimationNames(std::string(*material_animation), sprite.frame_step);
        sprite.frames_count = static_cast<int>(sprite.materials->size());
    } else if (const std::string_view* material = element.Get(A::Material)) {
        // Drops a series left by an earlier element, so the single material counts from now on.
        sprite.materials.reset();
        node.SetMaterial(std::string(*material));
        if (*material == "transparent") node.SetVisible(false);
        // Both ends count and the direction does not matter: FirstFrame 9 and LastFrame 0 with a
        // step of 4 give 10 / 4, cut to 2 frames.
        const double frames = std::floor((std::fabs(last_frame - first_frame) + 1) / sprite.frame_step);
        // Limited before the cast, because converting a double beyond the range of int is
        // undefined.
        sprite.frames_count = static_cast<int>(std::min(frames, static_cast<double>(INT_MAX)));
    } else if (is_new) {
        // Only a new sprite must name a material; an update without one keeps what it has.
        Fail("No material in sprite '%s'", name.c_str());
    }

    if (const std::string_view* group = element.Get(A::ResourceGroup); group && !group->empty())
        sprite.resource_group = LoadResourceGroup(std::string(*group));

    // Tracks of the element.
    PartTrackContext track_context(load);
    const double default_offset = number(A::Offset, 0);
    for (const NodePtr& child : element_node.Children()) {
        if (child->Name() != "Track") continue;
        const Track* loaded = nullptr;
        const platform::NodeText* track_name = child->Attribute("Name");
        if (is_new && track_name) {
            // Built where it is kept: a new sprite that fails to load is dropped whole, so a
            // half-read track cannot outlive the error.
            auto [it, made] = sprite.tracks.try_emplace(std::string_view(*track_name));
            // A second Track child of the same name starts from an empty track, so no keys of the
            // first are mixed into it.
            if (!made) it->second = Track();
            LoadAnimationTrackInto(it->second, *child, default_offset, track_context, it->second.static_spans);
            loaded = &it->second;
        } else {
            // An update keeps the sprite as it was until the track is read whole.
            std::vector<StaticSpan> spans;
            Track track = LoadAnimationTrack(*child, default_offset, track_context, spans);
            track.static_spans = std::move(spans);
            // One search serves both cases: the iterator is either the track to replace or the
            // hint for the insertion.
            auto it = sprite.tracks.lower_bound(track.name);
            if (it != sprite.tracks.end() && it->first == track.name)
                it->second = std::move(track);
            else
                it = sprite.tracks.emplace_hint(it, track.name, std::move(track));
            loaded = &it->second;
        }
        // A track with a link counts as animated even when it is static itself. A track that
        // replaces an animated one and is neither leaves the set, so the sprite may become static
        // again.
        if (!loaded->is_static || !loaded->link.empty())
            sprite.animated_tracks.insert(loaded->name);
        else if (!sprite.animated_tracks.empty())
            sprite.animated_tracks.erase(loaded->name);
    }

    if (sprite.layout) {
        // Runs after the Track children, so in a new sprite with a layout the Position attribute
        // wins over a Track named "position", and likewise for the others.
        if (is_new) {
            SetConstantTrack(sprite, "position", LayoutPosition(sprite.layout));
            SetConstantTrack(sprite, "size", LayoutSize(sprite.layout));
            SetConstantTrack(sprite, "texoffset", StringToVec(GetNodeChildAttributeOr(sprite.layout, "TexOffset", "")));
            SetConstantTrack(sprite, "texsize", StringToVec(GetNodeChildAttributeOr(sprite.layout, "TexSize", "")));
            const double opacity = LayoutNumber(sprite.layout, "Opacity");
            // Full opacity makes no track, so a Track child named "alpha" stays in force; below
            // 255 the constant replaces it.
            if (opacity < 255) SetConstantTrack(sprite, "alpha", opacity / 255);
        } else {
            if (const std::string_view* tex_offset = element.Get(A::TexOffset)) {
                const script::Vec value = StringToVec(*tex_offset);
                SetLayoutValue(sprite.layout, "TexOffset", std::string(*tex_offset));
                SetConstantTrack(sprite, "texoffset", value);
            }
            if (const std::string_view* tex_size = element.Get(A::TexSize)) {
                const script::Vec value = StringToVec(*tex_size);
                SetLayoutValue(sprite.layout, "TexSize", std::string(*tex_size));
                SetConstantTrack(sprite, "texsize", value);
            }
            if (const std::string_view* material = element.Get(A::Material)) {
                SetLayoutValue(sprite.layout, "Material", std::string(*material));
                node.SetMaterial(std::string(*material));
            }
            const std::string_view* position = element.Get(A::Position);
            const std::string_view* size = element.Get(A::Size);
            // The layout's corner is worked out from both values, so an update that gives only one
            // of them changes neither.
            if (position && size) {
                SetLayoutRect(sprite.layout, StringToVec(*position), StringToVec(*size));
                SetConstantTrack(sprite, "position", LayoutPosition(sprite.layout));
                SetConstantTrack(sprite, "size", LayoutSize(sprite.layout));
            }
        }
    }

    // From every track the sprite keeps, not only this element's: an update replaces tracks by
    // name, so an animated track of an earlier element still runs and must not be frozen.
    sprite.is_static = sprite.animated_tracks.empty() && sprite.frames_count <= 1;

    // End of animation: one more key on every load and update.
    auto [events, made] = sprite.tracks.try_emplace("events");
    // A track made by try_emplace knows only its map key; its own name has to be set to match.
    if (made) events->second.name = "events";
    Track& events_track = events->second;
    if (Loops(sprite.repeat_mode)) events_track.loop = true;
    // The duration is worked out before the key joins the track. The key by itself does not put
    // "events" among the animated tracks, so a static sprite stays static with it; LoadSpriteGroup
    // makes an exception for its first member.
    AddEndOfAnimationKey(events_track.keys, engine, GetSpriteLoopDuration(sprite), name);
    UpdateAnimationTrack(events_track);

    const std::string_view timer_name = element.View(A::Timer, "default");
    sprite.timer = load.screen.FindTimer(timer_name);
    if (!sprite.timer) Fail("Timer '%.*s' not found", int(timer_name.size()), timer_name.data());
}

}  // namespace

// A C closure over the name, made straight on the stack, so making it runs no Lua call.
const std::shared_ptr<const script::Snippet>& AnimationEndEvent::Get() const {
    // The closure is made on first use and shared by later calls. An error on the way leaves made_
    // empty, so the next call tries again.
    if (made_) return made_;
    // Has to come before the state is used, since an event key can outlive the engine's open
    // state.
    if (engine_->Closed()) Fail("Lua engine is closed");
    lua_State* L = engine_->state();
    // Reports failure by its result instead of raising a Lua error through this C++ frame.
    if (!lua_checkstack(L, 2)) Fail("Lua stack overflow");
    lua_pushlstring(L, name_.data(), name_.size());
    // Takes the string off the stack and keeps it as upvalue 1, where ReportAnimationEnd reads it.
    lua_pushcclosure(L, ReportAnimationEnd, 1);
    // The reference must be taken before the pop, which then leaves the stack at the height it
    // had.
    script::FunctionRef made(*engine_, L, -1);
    lua_pop(L, 1);
    made_ = std::make_shared<const script::Snippet>(script::Snippet::FromFunction(std::move(made)));
    return made_;
}

// Expands "mask;first;last" into names, both ends included as far as the step reaches them. With a
// step of 3, "walk_%02d;1;8" gives walk_01, walk_04 and walk_07, and "walk_%02d;7;1" gives the
// same names downwards. A text without two separators, or with an empty part, gives an empty list;
// three parts that do not fit raise an error.
std::vector<std::string> GetAnimationNames(const std::string& str, double step) {
    const std::size_t first_sep = str.find(';');
    if (first_sep == std::string::npos) return {};
    const std::size_t second_sep = str.find(';', first_sep + 1);
    if (second_sep == std::string::npos) return {};
    const std::string mask_text = str.substr(0, first_sep);
    const std::string first_text = str.substr(first_sep + 1, second_sep - first_sep - 1);
    const std::string last_text = str.substr(second_sep + 1);
    if (mask_text.empty() || first_text.empty() || last_text.empty()) return {};

    const std::optional<SeriesMask> mask = ParseMask(mask_text);
    const std::optional<long long> first = WholeNumber(first_text);
    const std::optional<long long> last = WholeNumber(last_text);
    // Written as a negated comparison so that a NaN step is refused too.
    if (!mask || !first || !last || !(step >= 1) || step != std::floor(step) || step > 1e15)
        Fail("Bad name series '%s'", str.c_str());

    // Downloaded descriptions name series too: one past any real animation is refused, not built.
    const long double span = std::fabs(static_cast<long double>(*last) - static_cast<long double>(*first));
    // Counted in floating point and checked against the limit before the cast and the reserve: 1
    // to 8 by 3 is floor(7 / 3) + 1 = 3.
    const long double count = std::floor(span / static_cast<long double>(step)) + 1;
    if (count > kMaxSeriesNames) Fail("Bad name series '%s'", str.c_str());

    // Each name's number lies between first and last; unsigned steps cannot overflow on the way.
    const unsigned long long stride = static_cast<unsigned long long>(step);
    const bool down = *last < *first;
    const auto total = static_cast<unsigned long long>(count);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(total));
    // Width and precision have at most two digits each, so the longest number is 99 digits with a
    // sign and fits along with its end mark.
    char buffer[128];
    const bool plain = mask->conversion == "%lld";
    for (unsigned long long n = 0; n < total; ++n) {
        // Stays within the span between first and last, so the product cannot overflow.
        const unsigned long long offset = n * stride;
        // Negative numbers work through unsigned wrap-around: from -2 with an offset of 3 the sum
        // wraps to 1, which the cast returns as 1.
        const auto i = static_cast<long long>(down ? static_cast<unsigned long long>(*first) - offset
                                                   : static_cast<unsigned long long>(*first) + offset);
        // The plain "%d" of nearly every mask needs no printf.
        std::size_t digits = 0;
        // to_chars writes no end mark, so the length comes from the pointer it returns. The other
        // branch bounds snprintf's result, which is negative on error and may exceed the buffer
        // when the text was cut.
        if (plain)
            digits = static_cast<std::size_t>(std::to_chars(buffer, buffer + sizeof buffer, i).ptr - buffer);
        else
            digits = std::min(static_cast<std::size_t>(std::max(std::snprintf(buffer, sizeof buffer, mask->conversion.c_str(), i), 0)),
                              sizeof buffer - 1);
        // Made at its full size and written in place: one construction, no appends.
        const std::size_t prefix = mask->prefix.size();
        // The space reserved above keeps the earlier names from moving while this one is added.
        std::string& made = names.emplace_back(prefix + digits + mask->suffix.size(), '\0');
        mask->prefix.copy(made.data(), prefix);
        std::memcpy(made.data() + prefix, buffer, digits);
        mask->suffix.copy(made.data() + prefix + digits, mask->suffix.size());
    }
    return names;
}

// The code becomes the body of a function whose parameters start with sprite and event. "viewport,
// touch, x, y" adds four more; the activation handlers add none, which matches the two values
// InitScreenObjects passes to OnActivate.
script::Snippet GetSpriteEventHandler(script::Engine& engine, const std::string& code, const std::string& params,
                                      const std::string& chunk_name) {
    if (code.empty()) return {};
    std::vector<std::string> names{"sprite", "event"};
    for (std::string& piece : SplitString(params, ",")) {
        const std::size_t from = piece.find_first_not_of(" \t");
        // Blank pieces are passed over, so empty params or a trailing comma add no parameter.
        if (from == std::string::npos) continue;
        const std::size_t to = piece.find_last_not_of(" \t");
        names.push_back(piece.substr(from, to - from + 1));
    }
    return script::Snippet::Compile(engine, code, chunk_name, names);
}

// The time after which the longest part of the sprite has played once. Ten frames at 5 per second
// take 2 seconds, or 4 when mirrored; beside a track of 3 seconds the result is 3 or 4.
double GetSpriteLoopDuration(const Sprite& sprite) {
    double longest = 0;
    for (const auto& [name, track] : sprite.tracks) longest = std::max(longest, GetTrackDuration(track));
    // A rate of zero or less gives no usable frame time, so the tracks alone decide.
    if (sprite.fps > 0) {
        const double frames_time = sprite.frames_count / sprite.fps * (sprite.repeat_mode == "mirror" ? 2 : 1);
        longest = std::max(longest, frames_time);
    }
    return longest;
}

// Has three ways: a sprite passed in is updated and its Layout attribute is not looked at; without
// a Layout a new one is built; otherwise a copy of the layout sprite is made. Adding the result to
// the screen is left to the caller.
SpritePtr LoadSprite(PartLoad& load, const NodePtr& xml_node, double default_z, SpritePtr sprite) {
    const SpriteAttributes attributes(*xml_node, kSpriteAttributeNames);
    if (sprite) {
        ApplyElement(load, *sprite, *xml_node, attributes, default_z, false);
        return sprite;
    }
    const std::string_view layout_name = attributes.View(A::Layout);
    if (layout_name.empty()) return BuildNewSprite(load, xml_node, attributes, default_z);

    // Looks among the sprites loaded so far, so the template has to come earlier than its copies.
    const Sprite* layout_sprite = load.screen.sprites.Find(layout_name);
    const int size = static_cast<int>(layout_name.size());
    if (!layout_sprite) Fail("No layout sprite '%.*s'", size, layout_name.data());
    if (!layout_sprite->xml_node) Fail("No layout '%.*s'", size, layout_name.data());
    const NodePtr template_node = layout_sprite->xml_node;
    // Built from the template's element, not from its present state; only the depth is taken from
    // the live sprite. A template at depth 5 whose element has no Z gives a copy at 4.999, while a
    // Z in either element wins.
    SpritePtr copy = BuildNewSprite(load, template_node, SpriteAttributes(*template_node, kSpriteAttributeNames),
                                    layout_sprite->z - 0.001);
    if (const std::string name(attributes.View(A::Name)); !name.empty()) {
        // Renamed in both places before the update, so that the node, the chunk names and the
        // errors of this element carry the copy's own name. Without a Name the copy keeps the
        // template's.
        copy->name = name;
        copy->exposed.Rename(name);
    }
    // The rest of this element applies as an update: the copy keeps its own depth by default.
    ApplyElement(load, *copy, *xml_node, attributes, copy->z, false);
    return copy;
}

// Makes a group from sprites that are already loaded, applying the group's element to each as an
// update. The members then start hidden and inactive, leaving it to the group to show them.
SpriteGroupPtr LoadSpriteGroup(PartLoad& load, const NodePtr& xml_node) {
    const platform::Node& element = *xml_node;
    const std::string name = element.AttributeOr("Name", "");
    auto group = std::make_shared<SpriteGroup>(load.context.engine, name);
    group->fps = NumberAttribute(element, "Fps", 25, "SpriteGroup", name);
    group->repeat_mode = element.AttributeView("RepeatMode", "clamp_to_end");
    group->animation_mode = element.AttributeView("AnimationMode", "pairs");
    group->blend_frames = Flag(element, "BlendFrames", false);
    group->start_visible = group->need_visible = group->visible = Flag(element, "Visible", false);
    const std::string timer_name = element.AttributeOr("Timer", "default");
    // Checked before the loop, so a wrong timer name fails while the members are still untouched.
    group->timer = load.screen.FindTimer(timer_name);
    if (!group->timer) Fail("Timer '%s' not found", timer_name.c_str());

    for (const std::string& member_name : GetAnimationNames(element.AttributeOr("Sprites", ""), 1)) {
        SpritePtr member = load.screen.sprites.FindPtr(member_name);
        // Names without a sprite are skipped and not counted: "walk_%d;1;5" without walk_3 makes a
        // group of 4 frames.
        if (!member) continue;
        // The group's Fps, RepeatMode, handlers and Track children thus reach each member. The
        // update path does not read Name, so members keep theirs, and their depth is passed as the
        // default.
        LoadSprite(load, xml_node, member->z, member);
        // Must follow LoadSprite, which has just set both flags from the group's own attributes.
        member->start_is_active = false;
        member->start_is_visible = false;
        group->sprites.push_back(member);
        // Afterwards the members stand at the end of the list in the order of the series.
        MoveToEnd(load.screen.sprite_list, member);
    }
    group->frames_count = static_cast<int>(group->sprites.size());

    if (group->frames_count > 0) {
        Sprite& first = *group->sprites.front();
        // Cannot miss: ApplyElement gives each sprite this track, and the member has just been
        // through it.
        Track& events = first.tracks.at("events");
        // The group has no tracks of its own, so its first member reports the end under the
        // group's name: 4 frames at 25 per second end at 0.16 seconds.
        AddEndOfAnimationKey(events.keys, load.context.engine, group->frames_count / group->fps, name);
        if (Loops(group->repeat_mode)) events.loop = true;
        UpdateAnimationTrack(events);
        first.animated_tracks.insert("events");   // so a later update keeps the group's end firing
        // ApplyElement worked this out before "events" joined the animated tracks, so it is
        // corrected by hand here.
        first.is_static = false;
    }
    return group;
}

// The callback is copied into the loader, so it may outlive this call. It also runs for updates,
// but not for members changed through a group, which go straight to LoadSprite.
void RegisterSpriteLoaders(ElementLoaders& loaders, std::function<void(const SpritePtr&)> after_load) {
    loaders.Register("Sprite", [after_load](PartLoad& load, const NodePtr& element) {
        const platform::NodeText* name = element->Attribute("Name");
        SpritePtr sprite;
        if (SpritePtr known = !name || name->empty() ? nullptr : load.screen.sprites.FindPtr(*name)) {
            // A second element with a known name updates that sprite in place. It keeps its depth
            // by default and takes no new one from the screen, but moves to the end of the list as
            // if just loaded.
            sprite = LoadSprite(load, element, known->z, known);
            MoveToEnd(load.screen.sprite_list, sprite);
        } else {
            // A depth is taken even when the element has its own Z or a Layout, because the
            // argument is evaluated first.
            sprite = LoadSprite(load, element, load.screen.TakeDepth());
            load.screen.sprites.Add(sprite->name, sprite);
            load.screen.sprite_list.push_back(sprite);
        }
        // A load without a scene leaves a known sprite in the scene it had.
        if (load.scene) sprite->scene = load.scene;
        if (after_load) after_load(sprite);
    });
    loaders.Register("SpriteGroup", [](PartLoad& load, const NodePtr& element) {
        SpriteGroupPtr group = LoadSpriteGroup(load, element);
        // Copied first: the order in which arguments are evaluated is not fixed, so group->name
        // could be read after the move.
        const std::string name = group->name;
        load.screen.sprite_groups.Add(name, std::move(group));
    });
}

void BindSpriteTouchHandlers(platform::InputZones& registry, Sprite& sprite,
                             const std::function<script::Values(const platform::ViewportPtr&)>& leading_args) {
    // Earlier connections go first, so binding the same sprite again, say after an update, does
    // not make a handler run twice for one touch.
    DisconnectInputHandlers(sprite.input_handlers);
    for (const SpriteTouchHandler& touch : sprite.touch_handlers)
        AttachInputZone(registry, sprite, touch.notification, SnippetInputHandler(touch.handler, leading_args),
                        sprite.input_zone_scale);
}

}  // namespace vellory
