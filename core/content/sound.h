// core/content/sound.h: sound groups of the current screen, stored sounds and the one music track, with
// the fades of a screen switch. Lua side: core/lua_bindings.cpp; back end: platform/sound.h.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/timers/timers.h"
#include "platform/sound.h"

namespace vellory {

class Shell;
class PlayerConfig;
struct AnimationScreen;
namespace platform { class FileSystem; }

inline constexpr const char* DEFAULT_SOUND_GROUP_NAME = "Default";
inline constexpr double DEFAULT_SOUND_FADE_IN_TIME = 0.5;
// Sounds an ordinary pause leaves playing.
inline constexpr std::array<const char*, 10> DONT_PAUSE_SOUNDS = {
    "click", "good_ui_window", "click_game", "battle_win_window", "battle_lose_window",
    "battle_draw_window", "lobby_background", "battle_room_click", "spin_click", "booster_buy"};
// The shipped sound library, read by InitSoundPlayer when present.
inline constexpr const char* SOUND_LIBRARY_FILE = "data/sounds.xsnd";

struct EmitterDesc {
    platform::SoundEmitterPtr emitter;
    double gain = 1;                // the volume given to PlaySound
    double start_time = 0;          // main-timer time the sound would have started from its beginning
    std::optional<double> offset;   // where a pause stopped it, until the next resume
};

struct SoundGroup {
    double gain = 1;
    std::map<std::string, EmitterDesc> emitters;   // the latest record per sound name
};

// The music fields of `game`.
struct MusicState {
    platform::SoundEmitterPtr music_emitter;
    bool music_playing = false;
    double music_start_time = 0;
    double music_offset = 0;
    bool dont_pause_music = false;
    std::optional<double> music_volume_correction;   // absent counts as 1 for the gain
    TimerActionPtr music_fade_action;
};

// Sounds of one screen record: its groups, its stored sounds, and the emitters that a later play
// of the same name took out of the records. Those orphans play on as the caller asked, but are
// stopped when the screen is torn down, so none outlives its screen unmanaged.
struct ScreenSounds {
    std::map<std::string, SoundGroup> sound_groups;
    std::map<std::string, platform::SoundEmitterPtr> sound_emitters;
    std::vector<std::weak_ptr<platform::SoundEmitter>> orphans;
};

// What the sound reaches of the screen switch. Empty entries: no root scene, no switch fade.
struct SoundHooks {
    std::function<platform::SceneNodePtr()> root_scene;      // `scene` of game
    std::function<TimerActionPtr()> switch_music_fade;       // the music fade the switch started
};

class SoundPlayer {
public:
    SoundPlayer(Shell& shell, PlayerConfig& config, platform::SoundSystem& system, const platform::FileSystem& fs,
                SoundHooks hooks = {});

    platform::SoundSystem& system() { return system_; }
    platform::SoundListenerPtr listener() const { return listener_; }

    // Creates the listener, binds it to the root scene at (0, 0, -1) and registers it as
    // "Listener1"; reads SOUND_LIBRARY_FILE when it exists (a bad file is logged, nothing declared).
    void InitSoundPlayer();

    // The operations below that need the current screen do nothing without one (PlaySound then
    // answers null).
    platform::SoundEmitterPtr PlaySound(const std::string& sound_name, std::optional<double> sound_volume = {},
                                        std::optional<std::string> sound_group = {},
                                        std::optional<double> offset = {});
    void UpdateSoundsVolume();
    void SetSoundGroupGain(const std::string& group_name, double gain);
    void PauseSounds(bool dont_pause_music, bool force_pause);
    void ResumeSounds();
    void PlayStoredSound(const std::string& sound_name, std::optional<double> gain = {});
    void StopStoredSound(const std::string& sound_name);
    // Nothing when the music of that name is already set, playing or paused.
    void PlayMusic(const std::string& sound_name);
    void UpdateMusicVolume();
    void FadeOutSound(double duration);
    void FadeOutMusic(double duration);
    void StopMusic();

    // The full-screen toggle's replays (ShellHooks).
    void ReplayMusic();
    void ReplaySoundGroupsSilently();
    void SetSoundGroupsGainFactor(double factor);

    // At the teardown of `screen`: stops the emitters its records lost to a later play.
    void OnScreenTeardown(const AnimationScreen& screen);

    // The effect factor E: "SfxVolume" (1 when absent), 0 unless "SoundEnabled" is "true".
    double EffectFactor() const;
    MusicState& music();
    // The current screen's sounds, or null without one.
    ScreenSounds* current();

private:
    std::shared_ptr<AnimationScreen> CurrentScreen() const;
    double Now() const;
    Timer* DefaultTimer() const;
    void StopMusicFade();
    template <typename Fn>
    script::CallbackPtr Step(Fn&& fn);

    Shell& shell_;
    PlayerConfig& config_;
    platform::SoundSystem& system_;
    const platform::FileSystem& fs_;
    SoundHooks hooks_;
    platform::SoundListenerPtr listener_;
    std::weak_ptr<AnimationScreen> screen_;   // whose sounds `sounds_` holds
    ScreenSounds sounds_;
    MusicState music_;
    int music_game_ = -1;   // the shell's game generation the music belongs to
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vellory
