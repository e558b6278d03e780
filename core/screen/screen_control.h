// core/screen/screen_control.h: the operations that scripts, snippets and the framework use to drive the
// objects of the current screen: look up, activate, show, move and re-parent sprites, show text
// lines and sprite groups, switch cameras, and the render screen the cameras draw into.
// Other half: core/screen/screen_control.cpp; Lua side: core/lua_bindings.cpp.
//
// By-name operations do nothing without a current screen or for a name the screen lacks, except
// GetSprite (and what builds on it), GetSpriteNode and ShowSprite, which raise.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/scene.h"
#include "script/engine.h"
#include "script/snippet.h"
#include "script/value.h"

namespace vellory {

namespace platform {
class Window;
}

struct AnimationScreen;
struct Camera;
struct Fsm;
struct FsmState;
struct Game;
struct Sprite;
struct SpriteGroup;
struct SceneNodeRecord;
struct TextLine;

// A screen object given by name (looked up in the current screen) or as the record itself. An
// absent argument (neither) is a missing object.
template <typename T>
struct ObjectArg {
    ObjectArg() = default;
    ObjectArg(T& r) : record(&r) {}
    ObjectArg(T* r) : record(r) {}
    ObjectArg(std::string n) : name(std::move(n)), by_name(true) {}
    ObjectArg(const char* n) : name(n), by_name(true) {}

    T* record = nullptr;
    std::string name;
    bool by_name = false;
};
using SpriteArg = ObjectArg<Sprite>;
using TextLineArg = ObjectArg<TextLine>;
using SpriteGroupArg = ObjectArg<SpriteGroup>;
using CameraArg = ObjectArg<Camera>;

// Per-frame evaluation of sprites, text lines, cameras and event keys belongs to the screen's
// update. Until it exists, these steps go through hooks whose defaults do the least: nothing,
// except that AddSpriteToUpdateList sets the sprite's list mark. ResetEvents is done here.
struct ScreenHooks {
    std::function<void(Sprite&, double time)> eval_sprite_state;     // EvalSpriteState, no event keys
    std::function<void(Sprite&, double time)> eval_sprite_events;    // EvalSpriteEvents
    std::function<void(Sprite&)> add_sprite_to_update_list;          // AddSpriteToUpdateList
    std::function<void(Sprite&)> update_sprite_full_alpha;           // UpdateSpriteFullAlpha
    std::function<void(TextLine&, double time)> eval_text_line_state;   // EvalTextLineState
    std::function<void(Camera&, double time)> eval_camera_state;        // EvalCameraState
    // GetLocalizedString for a text line's key; default: the key itself.
    std::function<std::string(const std::string& key)> localize;
    // `events` of game, handed to the sprite handlers; none by default.
    std::function<script::Value()> events;
};

// `render_state` of game: the render screen into which active cameras' viewports are attached.
struct RenderState {
    std::shared_ptr<platform::RenderScreen> screen;
};

// InitRender: a render screen "Screen1" with background (0, 0, 0, 1) and the area 0, 0, 10000, 10000.
RenderState InitRender();

// What the operations reach besides the game: it outlives games (the bindings keep one).
struct ScreenServices {
    ScreenHooks hooks;
    RenderState render_state;
    const platform::Window* window = nullptr;   // WINDOW_NAME, for centred viewports
};

// Lua values of records, for handler arguments and scripts (core/lua_bindings.cpp, where the
// types are bound). None while the record's type is not bound into `engine`.
script::Value ScreenRecordValue(script::Engine& engine, Sprite& record);
script::Value ScreenRecordValue(script::Engine& engine, TextLine& record);
script::Value ScreenRecordValue(script::Engine& engine, Camera& record);
script::Value ScreenRecordValue(script::Engine& engine, SpriteGroup& record);
script::Value ScreenRecordValue(script::Engine& engine, SceneNodeRecord& record);

// The control operations over `game.current_screen`, read at every call (an operation may switch
// the screen). Cheap to make: it holds references only, which must outlive it. Handlers run
// (OnActivate and the rest) raise through the operation that ran them.
class ScreenControl {
public:
    ScreenControl(Game& game, script::Engine& engine, ScreenServices& services)
        : game_(game), engine_(engine), services_(services) {}

    AnimationScreen* screen() const;
    Game& game() const { return game_; }
    script::Engine& engine() const { return engine_; }
    ScreenServices& services() const { return services_; }

    // Lookups without errors: null without a current screen, for an unknown name and for none.
    Sprite* FindSprite(const SpriteArg& sprite) const;
    TextLine* FindTextLine(const TextLineArg& line) const;
    SpriteGroup* FindSpriteGroup(const SpriteGroupArg& group) const;
    Camera* FindCamera(const CameraArg& camera) const;

    // GetSprite: a record passed in comes back unchanged. Throws Error "GetSprite (<name>) -
    // sprite not found" for an unknown name (also without a current screen) unless
    // `ignore_errors`, then null. An absent argument gives null.
    Sprite* GetSprite(const SpriteArg& sprite, bool ignore_errors = false) const;
    // GetTextLine: null for an unknown name.
    TextLine* GetTextLine(const TextLineArg& line) const { return FindTextLine(line); }
    // GetSpriteNode: throws GetSprite's error, and Error "GetSpriteNode (nil) - sprite not found"
    // for an absent argument.
    std::shared_ptr<platform::Sprite> GetSpriteNode(const SpriteArg& sprite) const;

    // Activation restarts the sprite's time and event keys; activating an active sprite first
    // deactivates it (its OnDeactivate runs). OnActivate is skipped with `no_on_activate` only.
    void SetSpriteActive(const SpriteArg& sprite, bool state, bool no_on_activate = false);
    void ActivateSprite(const SpriteArg& sprite, bool no_on_activate = false) { SetSpriteActive(sprite, true, no_on_activate); }
    void DeactivateSprite(const SpriteArg& sprite) { SetSpriteActive(sprite, false); }
    void SetSpritesActive(bool state, const std::vector<SpriteArg>& sprites);
    void ActivateSprites(const std::vector<SpriteArg>& sprites);
    void DeactivateSprites(const std::vector<SpriteArg>& sprites);
    // False for an unknown name.
    bool IsSpriteActive(const SpriteArg& sprite) const;

    // ShowSprite binds the sprite into the scene (nothing when already shown). An unknown name
    // makes a scene node of that name below the screen's node visible; with none, throws Error
    // "ShowSprite (<name>) - sprite not found". Binding throws "After sprite '%s' not found" and
    // "Parent sprite '%s' not found for sprite '%s'", leaving `is_shown` as it was.
    void ShowSprite(const SpriteArg& sprite);
    // HideSprite: an unknown name hides a scene node of that name below the screen's node, if any.
    void HideSprite(const SpriteArg& sprite);
    void ShowSprites(const std::vector<SpriteArg>& sprites);
    void HideSprites(const std::vector<SpriteArg>& sprites);
    // ShowNode / HideNode: binding and unbinding of a sprite record, without the shown mark.
    void ShowNode(Sprite* sprite);
    void HideNode(Sprite* sprite);

    // The group's evaluation applies these at its next update.
    void ShowSpriteGroup(const SpriteGroupArg& group);
    void HideSpriteGroup(const SpriteGroupArg& group);

    // The setters below look the sprite up with GetSprite and throw its error.
    // SetSpriteParent: hides the child, re-binds it under `parent` and shows it (a hidden child
    // ends up shown). An absent child: nothing.
    void SetSpriteParent(const SpriteArg& child, const std::string& parent);
    void SetSpriteVariablesByItsNode(const SpriteArg& sprite);
    // Places the node (z kept) and stops its "position" and "offset" tracks and its way.
    void SetSpritePosition(const SpriteArg& sprite, double x, double y, bool is_world = false);
    // Turns the node about z and stops its "angle" track.
    void SetSpriteAngle(const SpriteArg& sprite, double angle, bool is_world = false);
    void SetSpriteScaleFactor(const SpriteArg& sprite, double sx, double sy);

    // GetSpritesByPosition: the active sprites, bound under a parent node, that meet the
    // rectangle of that centre and size by IsRectIntersectSprite (edges included), in the order
    // visited; `sprites` defaults to the screen's sprites. Empty without a current screen.
    std::vector<Sprite*> GetSpritesByPosition(double x, double y, double width = 0, double height = 0,
                                              const std::optional<std::vector<Sprite*>>& sprites = std::nullopt) const;

    // Text lines have no shown mark: showing again binds again. ShowTextLine throws "After sprite
    // '%s' not found" and "Parent sprite '%s' not found for text-line '%s'".
    void ShowTextLine(const TextLineArg& line);
    void HideTextLine(const TextLineArg& line);
    void ActivateTextLine(const TextLineArg& line);
    void DeactivateTextLine(const TextLineArg& line);
    void SetTextLineActive(const TextLineArg& line, bool state);
    void SetTextLinesActive(bool state, const std::vector<TextLineArg>& lines);
    void ActivateTextLines(const std::vector<TextLineArg>& lines);
    void DeactivateTextLines(const std::vector<TextLineArg>& lines);

    // SetCameraState: its viewports go on (or off) the render screen, in list order; switched on,
    // its centred viewports are placed.
    void SetCameraState(const CameraArg& camera, bool state);
    // Places the centred viewports in the middle of the window, one camera unit to the pixel.
    // A window of no width or height leaves them as they are.
    void UpdateCameraViewports(Camera& camera) const;

private:
    void RunSpriteHandler(Sprite& sprite, const script::Snippet& handler);
    double TimeOf(const Sprite& sprite) const;

    Game& game_;
    script::Engine& engine_;
    ScreenServices& services_;
};

}  // namespace vellory
