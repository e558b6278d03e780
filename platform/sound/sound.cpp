// platform/sound/sound.cpp: the headless sound back end and the sound library reader.
// Header: platform/sound.h; format: docs/formats.md.
#include <algorithm>
#include <cmath>

#include "platform/error.h"
#include "platform/log.h"
#include "platform/resources/format_internal.h"
#include "platform/sound.h"
#include "platform/vfs.h"

namespace vellory::platform {

void SoundLibrary::Load(std::string_view text, const std::string& origin) {
    NodePtr root = format::ParseRoot(text, origin, "Sounds");
    std::map<std::string, SoundDecl, std::less<>> read;
    for (const auto& element : root->Children()) {
        if (element->Name() != "Sound")
            Fail("Unknown element '%s' in file '%s' (expected Sound)", element->Name().c_str(), origin.c_str());
        SoundDecl decl;
        decl.name = format::Required(*element, "Name", origin);
        if (decl.name.empty()) Fail("Sound without a name in file '%s'", origin.c_str());
        // Duplicates are looked up in the local map and not in sounds_: a name may occur once per
        // file, yet replace one from an earlier file.
        if (read.count(decl.name)) Fail("Duplicate sound '%s' in file '%s'", decl.name.c_str(), origin.c_str());
        decl.file = format::Required(*element, "File", origin);
        decl.duration = format::Number(*element, "Duration", origin);
        // Written as a negation so that NaN is refused along with zero and negatives; Position
        // later divides by this length through fmod.
        if (!(decl.duration > 0))
            Fail("Sound '%s' has no length in file '%s' (Duration must be above 0)", decl.name.c_str(), origin.c_str());
        decl.loop = format::Flag(*element, "Loop", false);
        read.emplace(decl.name, std::move(decl));
    }
    // Built aside: a bad file declares nothing.
    for (auto& [name, decl] : read) sounds_.insert_or_assign(name, std::move(decl));
}

void SoundLibrary::LoadFile(const FileSystem& fs, const std::string& name) { Load(fs.ReadFile(name), name); }

// The pointer leads into the map: a later Load of the same name overwrites what it points to, so
// CreateEmitter copies the declaration.
const SoundDecl* SoundLibrary::Find(std::string_view name) const {
    auto it = sounds_.find(name);
    return it == sounds_.end() ? nullptr : &it->second;
}

SoundEmitter::SoundEmitter(const ClockSource& clock, std::string sound_name, std::optional<SoundDecl> decl)
    : clock_(clock), sound_name_(std::move(sound_name)), decl_(std::move(decl)) {}

void SoundEmitter::Play(double offset) {
    if (!decl_) {
        Log("Sound '", sound_name_, "' is not declared");
        return;
    }
    playing_ = true;
    since_ = clock_.Now();
    from_ = std::max(0.0, offset);
    ++play_count_;
}

void SoundEmitter::Stop() {
    // A repeated Stop doesn't move Position: played from 0 at clock 10 and stopped at 12, it stays
    // at 2.
    if (playing_) stopped_at_ = clock_.Now();
    playing_ = false;
}

bool SoundEmitter::IsPlaying() const {
    if (!playing_) return false;
    // decl_ is set here, as Play raises playing_ only for a declared sound. Running out is worked
    // out from the clock and doesn't clear playing_: 4 seconds long, played from 1 at clock 10, it
    // ends at clock 13.
    return decl_->loop || from_ + (clock_.Now() - since_) < decl_->duration;
}

bool SoundEmitter::IsHeard() const {
    if (!IsPlaying()) return false;
    SceneNodePtr root = node_->Root();
    // An emitter whose node is its own root isn't bound to anything, so it is silent even while it
    // plays.
    return root && root != node_ && root->Kind() == NodeKind::Scene;
}

double SoundEmitter::Position() const {
    if (play_count_ == 0) return 0;
    const double at = from_ + ((playing_ ? clock_.Now() : stopped_at_) - since_);
    if (!decl_) return at;
    // With a length of 4, played from 3 at clock 10 and asked at 16, at is 9: a loop gives 1, a
    // sound without loop stays at 4.
    return decl_->loop ? std::fmod(at, decl_->duration) : std::min(at, decl_->duration);
}

SoundListenerPtr SoundSystem::CreateListener() { return SoundListenerPtr(new SoundListener()); }

void SoundSystem::RegisterListener(const std::string& name, const SoundListenerPtr& listener) {
    listeners_[name] = listener;
}

SoundListenerPtr SoundSystem::FindListener(const std::string& name) const {
    auto it = listeners_.find(name);
    return it == listeners_.end() ? nullptr : it->second;
}

SoundEmitterPtr SoundSystem::CreateEmitter(const std::string& sound_name) {
    std::optional<SoundDecl> decl;
    if (const SoundDecl* found = library_.Find(sound_name)) decl = *found;
    SoundEmitterPtr emitter(new SoundEmitter(clock_, sound_name, std::move(decl)));
    // Expired entries are dropped only here, so the list doesn't grow with each emitter ever made;
    // Emitters just skips them.
    std::erase_if(emitters_, [](const auto& weak) { return weak.expired(); });
    emitters_.push_back(emitter);
    return emitter;
}

std::vector<SoundEmitterPtr> SoundSystem::Emitters() const {
    std::vector<SoundEmitterPtr> alive;
    for (const auto& weak : emitters_)
        if (SoundEmitterPtr e = weak.lock()) alive.push_back(std::move(e));
    return alive;
}

std::vector<HeardSound> SoundSystem::Heard() const {
    std::vector<HeardSound> heard;
    // Emitters hands out owning pointers, so none of them can expire during the loop.
    for (const SoundEmitterPtr& e : Emitters())
        if (e->IsHeard())
            heard.push_back({e->SoundName(), e->Node()->Name(), e->Gain(), e->PlayedSince(), e->PlayedFrom(), e->Position()});
    return heard;
}

}  // namespace vellory::platform
