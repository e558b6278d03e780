// platform/sound.h: the sound listener, named sound emitters and the sound library (".xsnd",
// docs/formats.md). The back end is headless: it keeps what plays, at what gain, since when and
// from where, so tests hear what a player would. Other half: platform/sound/sound.cpp.
#pragma once

#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/scene.h"

namespace vellory::platform {

class FileSystem;

// One declared sound: the audio file, its length in seconds, and whether it loops.
struct SoundDecl {
    std::string name;
    std::string file;
    double duration = 0;
    bool loop = false;
};

// The sound names the application may play. A library loaded later replaces declarations of the
// same name.
class SoundLibrary {
public:
    // Throws Error with the file's name (docs/formats.md); nothing is declared from a bad file.
    void Load(std::string_view text, const std::string& origin);
    void LoadFile(const FileSystem& fs, const std::string& name);
    const SoundDecl* Find(std::string_view name) const;
    std::size_t Size() const { return sounds_.size(); }

private:
    std::map<std::string, SoundDecl, std::less<>> sounds_;
};

class SoundSystem;

// Where the player hears from; its node is bound to a scene.
class SoundListener {
public:
    const SceneNodePtr& Node() const { return node_; }

private:
    friend class SoundSystem;
    SceneNodePtr node_ = SceneNode::Create("Listener");
};
using SoundListenerPtr = std::shared_ptr<SoundListener>;

// A named emitter of one declared sound. It is heard while it plays and its node sits in a scene
// (an emitter bound to a node that left the scene is silent, yet goes on counting its time).
class SoundEmitter {
public:
    const std::string& SoundName() const { return sound_name_; }
    bool Declared() const { return decl_.has_value(); }
    const SceneNodePtr& Node() const { return node_; }

    double Gain() const { return gain_; }
    void SetGain(double gain) { gain_ = gain; }

    // Binds the emitter's node under `parent` (a node or a scene).
    void BindTo(const SceneNodePtr& parent) { node_->AttachTo(parent); }
    // Plays from `offset` seconds into the sound (a looping sound wraps it). An undeclared sound
    // stays silent and logs "Sound '%s' is not declared".
    void Play(double offset = 0);
    void Stop();

    // True from Play until Stop, or until a sound that does not loop has run out.
    bool IsPlaying() const;
    bool IsHeard() const;
    // Seconds into the sound now, or where the last Stop left it (0 when it never played).
    double Position() const;
    double PlayedSince() const { return since_; }   // clock time of the last Play
    double PlayedFrom() const { return from_; }     // offset of the last Play
    int PlayCount() const { return play_count_; }

private:
    friend class SoundSystem;
    SoundEmitter(const ClockSource& clock, std::string sound_name, std::optional<SoundDecl> decl);

    const ClockSource& clock_;
    std::string sound_name_;
    std::optional<SoundDecl> decl_;
    SceneNodePtr node_ = SceneNode::Create("SoundEmitter");
    double gain_ = 1;
    bool playing_ = false;
    double since_ = 0;
    double stopped_at_ = 0;   // clock time of the last Stop
    double from_ = 0;
    int play_count_ = 0;
};
using SoundEmitterPtr = std::shared_ptr<SoundEmitter>;

// What one emitter gives the player's ears at this moment.
struct HeardSound {
    std::string sound;
    std::string node_name;
    double gain;
    double since;      // clock time of the Play
    double from;       // offset of the Play
    double position;   // seconds into the sound now
};

// The headless back end. Emitters are kept weakly: one that nobody holds is gone and silent.
class SoundSystem {
public:
    explicit SoundSystem(const ClockSource& clock) : clock_(clock) {}
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

    SoundLibrary& library() { return library_; }

    SoundListenerPtr CreateListener();
    // The listener registered under `name` (a later one replaces it), or null.
    void RegisterListener(const std::string& name, const SoundListenerPtr& listener);
    SoundListenerPtr FindListener(const std::string& name) const;

    // An emitter of the declared sound `sound_name`, stopped, gain 1, unbound. The declaration
    // is looked up now: a library loaded later does not change it.
    SoundEmitterPtr CreateEmitter(const std::string& sound_name);

    // Every emitter heard now, in creation order.
    std::vector<HeardSound> Heard() const;
    // Emitters created and still held, heard or not.
    std::vector<SoundEmitterPtr> Emitters() const;

private:
    const ClockSource& clock_;
    SoundLibrary library_;
    std::map<std::string, SoundListenerPtr> listeners_;
    mutable std::vector<std::weak_ptr<SoundEmitter>> emitters_;
};

}  // namespace vellory::platform
