// core/content/sound.cpp: sound groups, stored sounds and music. Contracts in core/content/sound.h.
#include "core/content/sound.h"

#include <algorithm>

#include "core/settings/player_config.h"
#include "core/screen/screen.h"
#include "core/shell/shell.h"
#include "core/helpers/utilities.h"
#include "platform/log.h"
#include "platform/vfs.h"

namespace vellory {
namespace {

// Plays the effects of the current screen and one music track through platform emitters, keeping
// records so that gain changes, pauses and fades can reach them later. Screen operations start at
// current() and music ones at music(); both first drop state left from an earlier screen or game.
// Positions are not read from the emitters but worked out on the main timer: a play notes its
// start, a pause turns that into an offset, a resume moves the start. Fades are slow actions on
// the screen's default timer that write a correction and then recompute the gains.
bool IsSpared(const std::string& sound_name) {
    return std::find_if(DONT_PAUSE_SOUNDS.begin(), DONT_PAUSE_SOUNDS.end(),
                        [&](const char* name) { return sound_name == name; }) != DONT_PAUSE_SOUNDS.end();
}

// Accepts the text only if all of it is a number: "0.5" gives 0.5, but "0.5x" uses three of four
// characters and counts as absent, as does text on which stod throws.
std::optional<double> NumberProperty(const PlayerConfig& config, const char* name) {
    std::optional<std::string> text = config.GetGameProperty(name);
    if (!text) return std::nullopt;
    try {
        std::size_t used = 0;
        double value = std::stod(*text, &used);
        if (used == text->size()) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace

// Four of the arguments are kept as references, so they must outlive the player.
SoundPlayer::SoundPlayer(Shell& shell, PlayerConfig& config, platform::SoundSystem& system,
                         const platform::FileSystem& fs, SoundHooks hooks)
    : shell_(shell), config_(config), system_(system), fs_(fs), hooks_(std::move(hooks)) {}

// Fade steps run on a screen's timer, which may outlive this player.
template <typename Fn>
script::CallbackPtr SoundPlayer::Step(Fn&& fn) {
    // The callback holds only a weak pointer to alive_, which dies with the player. Once it has
    // expired, fn is not called, so the `this` captured in fn is not touched.
    std::weak_ptr<bool> alive = alive_;
    return script::Callback::Make([alive, fn = std::forward<Fn>(fn)](const script::Values& args) {
        if (alive.expired()) return script::Value();
        // A missing or non-number argument counts as 1, the end of the fade, so the correction
        // lands on its final value.
        fn(args.empty() || !args[0].IsNumber() ? 1.0 : args[0].AsNumber());
        return script::Value();
    });
}

std::shared_ptr<AnimationScreen> SoundPlayer::CurrentScreen() const {
    return shell_.HasGame() ? shell_.game().current_screen : nullptr;
}

double SoundPlayer::Now() const { return shell_.HasGame() ? shell_.game().main_timer->GetTime() : 0; }

// The pointer does not own the timer, so use it at once. A non-null answer also proves that there
// is a current screen, which the fades rely on.
Timer* SoundPlayer::DefaultTimer() const {
    auto screen = CurrentScreen();
    return screen ? screen->FindTimer("default").get() : nullptr;
}

// The switch to a new screen's records happens at the first call after the change, not at the
// change itself. An expired screen_ locks to null and so also counts as a different screen.
ScreenSounds* SoundPlayer::current() {
    auto screen = CurrentScreen();
    if (!screen) return nullptr;
    // A screen that becomes current starts with no groups: records are per screen record.
    if (screen_.lock() != screen) {
        screen_ = screen;
        sounds_ = {};
    }
    return &sounds_;
}

MusicState& SoundPlayer::music() {
    // A rebuilt game object starts without music; the old track must not play on unheld.
    if (music_game_ != shell_.game_generation()) {
        if (music_.music_emitter) music_.music_emitter->Stop();
        // This also clears the correction and the fade handle, so nothing of the old track's level
        // carries over.
        music_ = {};
        music_game_ = shell_.game_generation();
    }
    return music_;
}

// An SfxVolume that is not wholly a number also gives 1, and the value is not clamped.
double SoundPlayer::EffectFactor() const {
    if (config_.GetGameProperty("SoundEnabled").value_or("") != "true") return 0;
    return NumberProperty(config_, "SfxVolume").value_or(1);
}

void SoundPlayer::InitSoundPlayer() {
    listener_ = system_.CreateListener();
    if (hooks_.root_scene)
        if (platform::SceneNodePtr scene = hooks_.root_scene()) listener_->Node()->AttachTo(scene);
    listener_->Node()->SetPosition({0, 0, -1});
    system_.RegisterListener("Listener1", listener_);
    if (!fs_.Exists(SOUND_LIBRARY_FILE)) return;
    try {
        system_.library().LoadFile(fs_, SOUND_LIBRARY_FILE);
    } catch (const std::exception& e) {
        // A bad library ends in the log and not in the caller; the listener is already registered
        // by then.
        Log("InitSoundPlayer: ", e.what());
    }
}

platform::SoundEmitterPtr SoundPlayer::PlaySound(const std::string& sound_name, std::optional<double> sound_volume,
                                                 std::optional<std::string> sound_group, std::optional<double> offset) {
    ScreenSounds* sounds = current();
    if (!sounds) return nullptr;
    auto screen = CurrentScreen();
    platform::SoundEmitterPtr emitter = system_.CreateEmitter(sound_name);
    emitter->Node()->SetName("SoundEmitter");
    const double volume = sound_volume.value_or(1);
    // The first sound of a group creates it, with gain 1.
    SoundGroup& group = sounds->sound_groups[sound_group.value_or(DEFAULT_SOUND_GROUP_NAME)];
    auto [it, fresh] = group.emitters.try_emplace(sound_name);
    // A name has one record per group, so the earlier emitter leaves it here. It plays on, but
    // gain changes and pauses no longer reach it.
    if (!fresh && it->second.emitter) sounds->orphans.push_back(it->second.emitter);
    it->second = EmitterDesc{emitter, volume, Now(), std::nullopt};
    // Set before Play so that the sound starts at its level: group gain 0.5, volume 0.8 and effect
    // factor 0.5 give 0.2.
    emitter->SetGain(group.gain * volume * EffectFactor());
    emitter->BindTo(screen->node);
    emitter->Play(offset.value_or(0));
    // Drops orphans that are gone or have finished, so the list does not grow with each repeated
    // play.
    std::erase_if(sounds->orphans, [](const auto& weak) {
        auto e = weak.lock();
        return !e || !e->IsPlaying();
    });
    return emitter;
}

// Recomputes from the stored gains and not from the emitter's present one, so repeated calls, as
// in a fade, do not compound.
void SoundPlayer::UpdateSoundsVolume() {
    ScreenSounds* sounds = current();
    if (!sounds) return;
    const double factor = EffectFactor() * CurrentScreen()->sound_volume_correction;
    for (auto& [name, group] : sounds->sound_groups)
        for (auto& [sound, desc] : group.emitters) desc.emitter->SetGain(group.gain * desc.gain * factor);
}

// A group exists only after a sound was played in it; before that the call changes nothing. The
// stored gain also applies to later plays in the group.
void SoundPlayer::SetSoundGroupGain(const std::string& group_name, double gain) {
    ScreenSounds* sounds = current();
    if (!sounds) return;
    auto it = sounds->sound_groups.find(group_name);
    if (it == sounds->sound_groups.end()) return;
    it->second.gain = gain;
    const double factor = EffectFactor();
    for (auto& [sound, desc] : it->second.emitters) desc.emitter->SetGain(desc.gain * gain * factor);
}

void SoundPlayer::PauseSounds(bool dont_pause_music, bool force_pause) {
    const double now = Now();
    MusicState& m = music();
    // Kept for ResumeSounds, which leaves the music alone while this is set.
    m.dont_pause_music = dont_pause_music;
    // A pause on top of a pause (deactivation under a dialog) keeps the first positions.
    if (!dont_pause_music && m.music_emitter && m.music_playing) {
        m.music_offset = now - m.music_start_time;
        m.music_emitter->Stop();
        m.music_playing = false;
    }
    ScreenSounds* sounds = current();
    if (!sounds) return;
    for (auto& [name, group] : sounds->sound_groups)
        for (auto& [sound, desc] : group.emitters) {
            if ((IsSpared(sound) && !force_pause) || desc.offset) continue;
            // Started at 10 and paused at 13, the sound gets offset 3. The offset also marks the
            // record as paused.
            desc.offset = now - desc.start_time;
            desc.emitter->Stop();
        }
}

void SoundPlayer::ResumeSounds() {
    const double now = Now();
    MusicState& m = music();
    if (!m.music_playing && !m.dont_pause_music && m.music_emitter) {
        m.music_emitter->Play(m.music_offset);
        // Moves the start back by the part already played: offset 3 resumed at 20 gives start 17,
        // so a pause at 22 finds offset 5.
        m.music_start_time = now - m.music_offset;
        m.music_playing = true;
    }
    ScreenSounds* sounds = current();
    if (!sounds) return;
    for (auto& [name, group] : sounds->sound_groups)
        for (auto& [sound, desc] : group.emitters) {
            if (!desc.offset) continue;
            desc.emitter->Play(*desc.offset);
            desc.start_time = now - *desc.offset;
            // Without the offset the record counts as playing again, so a second resume skips it.
            desc.offset.reset();
        }
}

void SoundPlayer::PlayStoredSound(const std::string& sound_name, std::optional<double> gain) {
    platform::SoundEmitterPtr emitter = PlaySound(sound_name, gain, std::string(DEFAULT_SOUND_GROUP_NAME));
    // The sound also has its record in the default group, so pauses and gains reach it there; this
    // second entry lets StopStoredSound find it. current() cannot be null here, since PlaySound
    // returned an emitter.
    if (emitter) current()->sound_emitters[sound_name] = emitter;
}

void SoundPlayer::StopStoredSound(const std::string& sound_name) {
    ScreenSounds* sounds = current();
    if (!sounds) return;
    auto it = sounds->sound_emitters.find(sound_name);
    if (it == sounds->sound_emitters.end()) return;
    it->second->Stop();
    auto& group = sounds->sound_groups[DEFAULT_SOUND_GROUP_NAME].emitters;
    // A later PlaySound of the same name may have taken over the record. The comparison keeps that
    // newer sound's record, and only the stored emitter is stopped.
    if (auto rec = group.find(sound_name); rec != group.end() && rec->second.emitter == it->second) group.erase(rec);
    sounds->sound_emitters.erase(it);
}

// The music may be fading by this player's own action or by the screen switch's. Both are stopped,
// so that an old fade does not work against the level set next.
void SoundPlayer::StopMusicFade() {
    MusicState& m = music();
    if (m.music_fade_action) m.music_fade_action->Stop();
    m.music_fade_action.reset();
    if (hooks_.switch_music_fade)
        if (TimerActionPtr fade = hooks_.switch_music_fade()) fade->Stop();
}

void SoundPlayer::PlayMusic(const std::string& sound_name) {
    MusicState& m = music();
    if (m.music_emitter) {
        if (m.music_emitter->SoundName() == sound_name) return;
        m.music_emitter->Stop();
        m.music_playing = false;
    }
    m.music_emitter = system_.CreateEmitter(sound_name);
    m.music_emitter->Node()->SetName("MusicEmitter");
    if (hooks_.root_scene)
        if (platform::SceneNodePtr scene = hooks_.root_scene()) m.music_emitter->BindTo(scene);
    // The old fade must end before the correction goes to 0, and the gain is set before Play, so
    // that the fade-in raises the track from silence as t goes to 1.
    StopMusicFade();
    m.music_volume_correction = 0;
    UpdateMusicVolume();
    auto screen = CurrentScreen();
    if (Timer* timer = DefaultTimer())
        m.music_fade_action = timer->SlowAction(screen->sound_fade_in_time, Step([this](double t) {
                                                    music().music_volume_correction = t;
                                                    UpdateMusicVolume();
                                                }));
    m.music_emitter->Play(0);
    m.music_playing = true;
    m.music_start_time = Now();
}

void SoundPlayer::UpdateMusicVolume() {
    MusicState& m = music();
    if (!m.music_emitter) return;
    std::optional<double> volume = NumberProperty(config_, "MusicVolume");
    // Without a usable MusicVolume the emitter keeps the gain it has, unlike effects, which fall
    // back to 1.
    if (!volume) return;
    const bool enabled = config_.GetGameProperty("SoundEnabled").value_or("") == "true";
    // Volume 0.6 with correction 0.5 gives 0.3. Muting leaves the correction as it is, so an
    // update after sound is enabled again finds the right level.
    m.music_emitter->SetGain(enabled ? *volume * m.music_volume_correction.value_or(1) : 0);
}

void SoundPlayer::FadeOutSound(double duration) {
    auto screen = CurrentScreen();
    Timer* timer = DefaultTimer();
    if (!timer) return;
    const double c0 = screen->sound_volume_correction;
    // Weak, because a shared pointer in a callback on the screen's own timer could keep the screen
    // alive.
    std::weak_ptr<AnimationScreen> weak = screen;
    timer->SlowAction(duration, Step([this, weak, c0](double t) {
                          auto faded = weak.lock();
                          // UpdateSoundsVolume works on the current screen, so the step does
                          // nothing once another has taken over.
                          if (!faded || faded != CurrentScreen()) return;
                          // Scales from the level at the start of the fade: c0 0.8 at t 0.25 gives
                          // 0.6.
                          faded->sound_volume_correction = c0 * (1 - t);
                          UpdateSoundsVolume();
                      }));
}

void SoundPlayer::FadeOutMusic(double duration) {
    MusicState& m = music();
    // Read first so that a fade-out during a fade-in goes on from the level reached: from 0.4,
    // halfway down is 0.2. The fade only lowers the gain; ending the track takes StopMusic.
    const double c0 = m.music_volume_correction.value_or(1);
    StopMusicFade();
    Timer* timer = DefaultTimer();
    if (!timer) return;
    m.music_fade_action = timer->SlowAction(duration, Step([this, c0](double t) {
                                                music().music_volume_correction = c0 * (1 - t);
                                                UpdateMusicVolume();
                                            }));
}

void SoundPlayer::StopMusic() {
    MusicState& m = music();
    if (!m.music_emitter) return;
    m.music_emitter->Stop();
    // With no emitter, ResumeSounds has nothing to restart, PlayMusic starts even the same name
    // afresh, and a fade step still running changes no gain.
    m.music_emitter.reset();
    m.music_playing = false;
}

// Restarts the same emitter from the beginning, even if it was paused, and resets the start time
// so that the next pause measures from here.
void SoundPlayer::ReplayMusic() {
    MusicState& m = music();
    if (!m.music_emitter) return;
    m.music_emitter->Play(0);
    m.music_start_time = Now();
    m.music_playing = true;
}

void SoundPlayer::ReplaySoundGroupsSilently() {
    ScreenSounds* sounds = current();
    if (!sounds) return;
    const double now = Now();
    for (auto& [name, group] : sounds->sound_groups)
        for (auto& [sound, desc] : group.emitters) {
            // Only the emitter is silenced. The stored gains stay, so SetSoundGroupsGainFactor or
            // UpdateSoundsVolume can bring the levels back.
            desc.emitter->SetGain(0);
            desc.emitter->Play(0);
            desc.start_time = now;
        }
}

// The factor takes the place of EffectFactor and is not stored: the sound settings count only if
// the caller works them in, and the next UpdateSoundsVolume overrides it.
void SoundPlayer::SetSoundGroupsGainFactor(double factor) {
    ScreenSounds* sounds = current();
    if (!sounds) return;
    for (auto& [name, group] : sounds->sound_groups)
        for (auto& [sound, desc] : group.emitters) desc.emitter->SetGain(group.gain * desc.gain * factor);
}

void SoundPlayer::OnScreenTeardown(const AnimationScreen& screen) {
    // Acts only while the records still belong to this screen, so it must run before current()
    // sees the next screen and replaces them.
    if (screen_.lock().get() != &screen) return;
    for (const auto& weak : sounds_.orphans)
        if (auto emitter = weak.lock()) emitter->Stop();
    sounds_.orphans.clear();
}

}  // namespace vellory
