// core/content/lua_bindings.cpp: sound, frame-animated sprite classes and the packs in the file
// system, in Lua.
#include "core/application.h"

#include "core/content/pack_mount.h"
#include "core/helpers/lua_function.h"
#include "core/helpers/utilities.h"
#include "core/screen/animated_sprites.h"
#include "core/screen/object_args.h"
#include "core/screen/scene_nodes.h"
#include "core/settings/constants.h"
#include "core/settings/localization.h"
#include "platform/error.h"
#include "platform/host.h"
#include "script/binder.h"
#include "script/engine.h"

namespace vellory {
namespace {

using script::Binder;
using script::CallbackPtr;
using script::Value;
using script::Values;

// An emitter reaches Lua as a table of its operations, sharing the emitter.
Value EmitterTable(script::Engine& engine, const platform::SoundEmitterPtr& emitter) {
    // A null emitter gives an empty Value, so a script can test what PlaySound returned before it
    // calls an operation on it. Without this check the closures below would hold a null pointer
    // and fail at their first use.
    if (!emitter) return Value();
    Binder ops = Binder::NewTable(engine);
    ops.Function("SetGain", [emitter](double gain) { emitter->SetGain(gain); });
    ops.Function("GetGain", [emitter] { return emitter->Gain(); });
    // An omitted offset starts the sound at 0.
    ops.Function("Play", [emitter](std::optional<double> offset) { emitter->Play(offset.value_or(0)); });
    ops.Function("Stop", [emitter] { emitter->Stop(); });
    ops.Function("IsPlaying", [emitter] { return emitter->IsPlaying(); });
    ops.Function("GetSoundName", [emitter] { return emitter->SoundName(); });
    return ops.TableValue();
}

// A parent node as Lua names it: a sprite of the current screen (name or record), else none.
platform::SceneNodePtr ParentNodeOf(Application& app, const SpriteArg& parent) {
    // Null comes back in two cases: no screen is running, or the argument holds neither a record
    // nor a name. CreateInstance and SetParent hand that null on as the parent, so they must
    // accept one.
    ScreenRuntime* runtime = app.runtime();
    if (!runtime || (!parent.record && !parent.by_name)) return nullptr;
    return runtime->control().GetSpriteNode(parent);
}

// Wraps one animation instance in a Lua table. The closures copy the instance pointer, but hold
// the engine and the application by reference, so both must outlive the tables scripts keep.
// Omitted callbacks become null, while omitted numbers stay empty optionals, which lets the
// instance tell a missing value from 0.
Value AnimationInstanceTable(script::Engine& engine, Application& app, const AnimationSpriteInstancePtr& instance) {
    Binder ops = Binder::NewTable(engine);
    auto in = instance;
    ops.Function("Show", [in](const std::string& name, std::optional<CallbackPtr> on_end, std::optional<double> offset,
                              std::optional<double> pause) { in->Show(name, on_end.value_or(nullptr), offset, pause); });
    ops.Function("Hide", [in] { in->Hide(); });
    // The start handler comes before the end handler here, while Show takes an end handler alone.
    // A script that passes a single callback to Enqueue therefore sets the start handler.
    ops.Function("Enqueue", [in](const std::string& name, std::optional<CallbackPtr> on_start, std::optional<CallbackPtr> on_end,
                                 std::optional<double> offset, std::optional<double> pause) {
        in->Enqueue(name, on_start.value_or(nullptr), on_end.value_or(nullptr), offset, pause);
    });
    ops.Function("SetPosition", [in](double x, double y, std::optional<double> z) { in->SetPosition(x, y, z); });
    ops.Function("GetPosition", [in] {
        platform::Vec3 p = in->GetPosition();
        // A script vector has four slots and a count of those in use. A position (10, 20, 5)
        // becomes {10, 20, 5, 0} with count 3; the pivot, scale and size getters below use count
        // 2.
        return script::Vec{{p.x, p.y, p.z, 0}, 3};
    });
    ops.Function("SetPivotPosition", [in](double x, double y) { in->SetPivotPosition(x, y); });
    ops.Function("GetPivotPosition", [in] {
        platform::Vec2 p = in->GetPivotPosition();
        return script::Vec{{p.x, p.y, 0, 0}, 2};
    });
    ops.Function("SetScale", [in](double sx, double sy) { in->SetScale(sx, sy); });
    ops.Function("GetScale", [in] {
        platform::Vec2 p = in->GetScale();
        return script::Vec{{p.x, p.y, 0, 0}, 2};
    });
    ops.Function("GetSize", [in] {
        platform::Vec2 p = in->GetSize();
        return script::Vec{{p.x, p.y, 0, 0}, 2};
    });
    ops.Function("SetAngle", [in](double angle) { in->SetAngle(angle); });
    ops.Function("GetAngle", [in] { return in->GetAngle(); });
    ops.Function("SetAlpha", [in](double alpha) { in->SetAlpha(alpha); });
    ops.Function("GetAlpha", [in] { return in->GetAlpha(); });
    // Scene nodes have no Lua form: the parent is named by a sprite of the screen.
    ops.Function("SetParent", [in, &app](SpriteArg parent) { in->SetParent(ParentNodeOf(app, parent)); });
    ops.Function("GetNode", [in, &engine, &app] {
        // The game is looked up when the script calls, not when the table is made, and it is asked
        // for only after HasGame() confirms it. Without a game, SceneNodeValue gets a null game
        // pointer.
        return SceneNodeValue(engine, app.shell().HasGame() ? &app.shell().game() : nullptr, in->GetNode());
    });
    ops.Function("GetCurrentAnimationName", [in] { return in->GetCurrentAnimationName(); });
    ops.Function("SetAnimationFps", [in](const std::string& name, double fps) { in->SetAnimationFps(name, fps); });
    ops.Function("SetAnimationDuration", [in](const std::string& name, double d) { in->SetAnimationDuration(name, d); });
    ops.Function("GetAnimationDuration", [in](const std::string& name) { return in->GetAnimationDuration(name); });
    // The scale is taken as a raw Value because two kinds are accepted. The number 2 scales both
    // axes as (2, 2), a vector (2, 3) is used as it is and its further components are ignored;
    // other kinds raise an error.
    ops.Function("SetAnimationScale", [in](const std::string& name, Value scale) {
        if (scale.IsNumber()) in->SetAnimationScale(name, platform::Vec2{scale.AsNumber(), scale.AsNumber()});
        else if (scale.kind() == Value::Kind::Vector)
            in->SetAnimationScale(name, platform::Vec2{scale.AsVec().v[0], scale.AsVec().v[1]});
        else Fail("SetAnimationScale: a number or a vector expected");
    });
    return ops.TableValue();
}

// Reads the array part of the table in order and ignores keyed fields. Entries that are not text
// are converted by AnyToString, and a value that is no table gives an empty list instead of an
// error.
std::vector<std::string> FrameNames(const Value& list) {
    std::vector<std::string> names;
    if (!list.IsTable()) return names;
    for (const Value& v : list.AsTable()->array) names.push_back(AnyToString(v));
    return names;
}

// The packs in the file system: slot screens, the lobby and the buy-chips window.
void BindPackMount(Binder& bind, Application& app) {
    // The closures below keep this reference, so the pack mount must live as long as the globals
    // bound here.
    PackMount& packs = app.pack_mount();
    // This path and the version path below must stay equal to kLobbyZip and kLobbyVersion in
    // pack_mount.cpp, which MountLobby reads. Changing one side alone would make scripts and the
    // mount look at different files.
    bind.Set("LOBBY_DOWNLOAD_PAK_PATH", Value(std::string(DOWNLOADS_PATH) + "lobby_resources/lobby.zip"));
    bind.Set("LOBBY_DOWNLOADED_VERSION_PATH", Value(std::string(DOWNLOADS_PATH) + "lobby_resources/version.txt"));
    bind.Set("MAX_BUY_CHIPS_WINDOWS_HISTORY", Value(MAX_BUY_CHIPS_WINDOWS_HISTORY));
    bind.Global("SetSlotScreen", [&packs](const std::string& name, std::optional<bool> skip) {
        packs.SetSlotScreen(name, skip.value_or(false));
    });
    bind.Global("MountCurrentSlot", [&packs] { packs.MountCurrentSlot(); });
    bind.Global("UnmountCurrentSlot", [&packs] { packs.UnmountCurrentSlot(); });
    bind.Global("UnmountSlotResources", [&packs] { packs.UnmountSlotResources(); });
    // Returns the record of the slot pack, with the fields slot and is_bonus, or nil before one
    // was recorded. Scripts can test it like a flag or read the fields.
    bind.Global("IsSlotMounted", [&packs] { return packs.IsSlotMounted(); });
    bind.Global("MountLobby", [&packs](std::optional<CallbackPtr> handler) { packs.MountLobby(handler.value_or(nullptr)); });
    bind.Global("UnmountLobby", [&packs] { packs.UnmountLobby(); });
    bind.Global("IsLobbyMounted", [&packs] { return packs.IsLobbyMounted(); });
    bind.Global("GetDownloadedLobbyInfo", [&packs] {
        // The result is empty when the version file is missing or does not parse; Lua then gets
        // nil instead of a half-filled table.
        std::optional<SlotInfo> info = packs.GetDownloadedLobbyInfo();
        if (!info) return Value();
        Value record = Value::NewTable();
        record.Set(Value("version"), Value(info->version));
        record.Set(Value("platform"), Value(info->platform));
        record.Set(Value("resolution"), Value(info->resolution));
        record.Set(Value("format"), Value(info->format));
        return record;
    });
    // The three handlers as one list: three optional callbacks in a row trip a false
    // maybe-uninitialized warning in optimized builds.
    bind.Global("MountBuyChipsWindow", [&packs](script::Values handlers) {
        // Missing trailing arguments and nil both count as no handler; another kind of value
        // raises an error. The index starts at 0 but the message counts from 1, so a bad first
        // argument is reported as handler 1. The positions are mounted, progress and error, as
        // MountBuyChipsWindow takes them.
        auto handler = [&handlers](std::size_t i) -> CallbackPtr {
            if (i >= handlers.size() || handlers[i].IsNone()) return nullptr;
            if (!handlers[i].IsFunction()) Fail("MountBuyChipsWindow - handler %zu is not a function", i + 1);
            return handlers[i].AsFunction();
        };
        packs.MountBuyChipsWindow(handler(0), handler(1), handler(2));
    });
    bind.Global("UnmountBuyChipsWindow", [&packs] { packs.UnmountBuyChipsWindow(); });

    // A pack reads text files of its own mount only: its current locale's folder, then its root.
    // Any other name fails alike, found or not, so nothing outside tells a file from a missing one.
    script::Engine* e = &bind.engine();
    Localization& localization = app.localization();
    // Turns the name a pack gives into the file to load, or raises an error. The pack's mount
    // point comes from its environment and not from the script's arguments, so a script cannot
    // name another pack here.
    auto pack_strings = [&app, &localization](const std::string& pack, const std::string& name, bool full_path,
                                             const char* what) {
        // The slash at the end matters: with the pack /pack1 the prefix is "/pack1/", which
        // "/pack10/a.xml" does not match. The rest of a full path is checked too, so
        // "/pack1/../pack2/a.xml" is refused for its ".." segment.
        const std::string prefix = pack + "/";
        const bool own = full_path ? name.compare(0, prefix.size(), prefix) == 0 && IsSafePackPath(name.substr(prefix.size()))
                                   : IsSafePackPath(name);
        if (!own) Fail("%s (%s) - a content pack loads only its own localization", what, name.c_str());
        if (full_path) return name;
        const std::string file = "data/strings/" + name + ".xml";
        const std::string localized = prefix + "locales/" + localization.GetCurrentLocale() + "/" + file;
        // For the pack /pack3, the name "strings" and the locale "en", this tries
        // /pack3/locales/en/data/strings/strings.xml, then falls back to
        // /pack3/data/strings/strings.xml. The fallback is not checked for existence here.
        return app.host().fs().Exists(localized) ? localized : prefix + file;
    };
    // The outer function is a factory that receives a pack's mount point and returns a function
    // bound to it. The allow-list marks this name and the unload below as PackVersion, so without
    // these two calls they would read as nil in packs.
    app.environments().SetPackVersion("LoadLocalizationResource", [e, &localization, pack_strings](const std::string& pack,
                                                                                                  const script::Ref&) {
        return LuaFunction(*e, [&localization, pack_strings, pack](const std::string& name, std::optional<bool> full_path) {
            const std::string file = pack_strings(pack, name, full_path.value_or(false), "LoadLocalizationResource");
            localization.LoadLocalizationResource(file, true);
        });
    });
    app.environments().SetPackVersion("UnloadLocalizationResource", [e, &localization, pack_strings](const std::string& pack,
                                                                                                    const script::Ref&) {
        // Takes the short name alone and resolves it as the load does, so the same name leads to
        // the same file while the locale and the pack's files stay the same.
        return LuaFunction(*e, [&localization, pack_strings, pack](const std::string& name) {
            localization.UnloadLocalizationResource(pack_strings(pack, name, false, "UnloadLocalizationResource"), true);
        });
    });
}

void BindSound(Binder& bind, script::Engine& engine, Application& app) {
    SoundPlayer& sound = app.sound();
    script::Engine* e = &engine;
    bind.Set("DEFAULT_SOUND_GROUP_NAME", Value(DEFAULT_SOUND_GROUP_NAME));
    bind.Set("DEFAULT_SOUND_FADE_IN_TIME", Value(DEFAULT_SOUND_FADE_IN_TIME));
    // The C++ list is copied into a Lua array once, at binding. A script that changes this table
    // does not change the list the C++ code holds.
    auto spared = std::make_shared<script::Table>();
    for (const char* name : DONT_PAUSE_SOUNDS) spared->array.emplace_back(name);
    bind.Set("DONT_PAUSE_SOUNDS", Value(spared));
    bind.Global("InitSoundPlayer", [&sound] { sound.InitSoundPlayer(); });
    bind.Global("PlaySound", [e, &sound](const std::string& name, std::optional<double> volume,
                                         std::optional<std::string> group, std::optional<double> offset) {
        // Volume, group and offset go on as optionals, so the sound player decides what an omitted
        // one means. A null emitter reaches the script as nil through EmitterTable.
        return EmitterTable(*e, sound.PlaySound(name, volume, std::move(group), offset));
    });
    bind.Global("UpdateSoundsVolume", [&sound] { sound.UpdateSoundsVolume(); });
    bind.Global("SetSoundGroupGain", [&sound](const std::string& group, double gain) { sound.SetSoundGroupGain(group, gain); });
    bind.Global("PauseSounds", [&sound](std::optional<bool> dont_pause_music, std::optional<bool> force_pause) {
        sound.PauseSounds(dont_pause_music.value_or(false), force_pause.value_or(false));
    });
    bind.Global("ResumeSounds", [&sound] { sound.ResumeSounds(); });
    bind.Global("PlayStoredSound", [&sound](const std::string& name, std::optional<double> gain) { sound.PlayStoredSound(name, gain); });
    bind.Global("StopStoredSound", [&sound](const std::string& name) { sound.StopStoredSound(name); });
    bind.Global("PlayMusic", [&sound](const std::string& name) { sound.PlayMusic(name); });
    bind.Global("UpdateMusicVolume", [&sound] { sound.UpdateMusicVolume(); });
    bind.Global("FadeOutSound", [&sound](double duration) { sound.FadeOutSound(duration); });
    bind.Global("FadeOutMusic", [&sound](double duration) { sound.FadeOutMusic(duration); });
    bind.Global("StopMusic", [&sound] { sound.StopMusic(); });

    bind.Set("ANIMATION_SPRITE_UPDATE_FREQUENCY", Value(ANIMATION_SPRITE_UPDATE_FREQUENCY));
    bind.Set("DEFAULT_FPS", Value(DEFAULT_FPS));
    bind.Global("CreateAnimationSpriteClass", [e, &app](Value decls, std::optional<std::string> base_frame_name,
                                                        std::optional<double> fps) {
        // Declared animations load by name order: a caller that relies on the base frame names it.
        std::map<std::string, std::vector<std::string>> sorted;
        // Keys are animation names and values are lists of frame names. The map sorts them, so
        // "walk" and "idle" load as idle, walk however the script wrote them. Without a table the
        // class starts with no declared animations.
        if (decls.IsTable())
            for (const auto& [key, list] : decls.AsTable()->fields) sorted[AnyToString(key)] = FrameNames(list);
        std::vector<std::pair<std::string, std::vector<std::string>>> ordered(sorted.begin(), sorted.end());
        auto cls = AnimationSpriteClass::Create(
            [&app]() -> ScreenControl* {
                // The screen control is looked up on each call because the class can outlive the
                // screen it was made on. The class must cope with null while no screen runs.
                ScreenRuntime* runtime = app.runtime();
                return runtime ? &runtime->control() : nullptr;
            },
            ordered, base_frame_name, fps);
        Binder ops = Binder::NewTable(*e);
        ops.Function("LoadAnimation", [cls](std::optional<std::string> name, Value frames, std::optional<double> anim_fps) {
            // An absent frame list and an empty one stay distinct: without a table the optional is
            // left unset, while an empty table passes a list with no names.
            std::optional<std::vector<std::string>> names;
            if (frames.IsTable()) names = FrameNames(frames);
            cls->LoadAnimation(name, names, anim_fps);
        });
        ops.Function("CreateInstance", [e, &app, cls](SpriteArg parent, std::optional<std::string> timer_name) {
            // The parent is resolved now, against the screen running at this moment, and may be
            // null. The instance's table then reaches the class through the instance alone.
            return AnimationInstanceTable(*e, app, cls->CreateInstance(ParentNodeOf(app, parent), std::move(timer_name)));
        });
        return ops.TableValue();
    });
}

}  // namespace

// The globals bound here capture the application or its members by reference, so the application
// must outlive the script engine's use of them.
void BindContent(Binder& bind, Application& app) {
    BindSound(bind, bind.engine(), app);
    BindPackMount(bind, app);
}

}  // namespace vellory
