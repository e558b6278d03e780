// tests/core/sound_test.cpp: sound groups, the pause and resume of the game, music across screen
// switches and the volume settings (core/content/sound.h), heard through the headless back end.
#include "core/content/sound.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "tests/support/core_world.h"

namespace vellory {
namespace {

class SoundWorld : public testing::CoreWorld {
protected:
    SoundWorld() {
        Build(HostOptions("core/sound"));
        app->shell().Main();
        Step();
        log.Clear();
    }
    SoundPlayer& sound() { return app->sound(); }
    Activation& activation() { return app->activation(); }
    void SwitchTo(const std::string& name) {
        app->shell().SetCurrentScreen(name, true, {});
        Step(0);
        ASSERT_EQ(app->shell().game().current_screen->name, name);
    }
    // Sound name -> (gain, seconds into it) of what the player hears now.
    std::map<std::string, std::pair<double, double>> Heard() {
        std::map<std::string, std::pair<double, double>> heard;
        for (const auto& h : sound().system().Heard()) heard[h.sound] = {h.gain, h.position};
        return heard;
    }
    void Set(const char* property, const char* value) { app->config().SetGameProperty(property, value); }
};

// A dialog pause stops every sound but the spared names, which play on; the resume restarts the
// stopped ones where they stopped. A deactivation stops the spared ones too, and the activation
// brings all back at their positions; the music resumes where its pause left it.
TEST_F(SoundWorld, PauseAndResumeKeepPlayOffsetsAndSpareNames) {
    sound().PlayMusic("theme");
    sound().PlaySound("reel");
    sound().PlaySound("click");
    Step(2);
    activation().PauseGame(false);
    Step(10);
    EXPECT_EQ(Heard().count("reel"), 0u);
    EXPECT_EQ(Heard().count("theme"), 0u);
    EXPECT_EQ(Heard().at("click").second, 12) << "a spared name plays on under a dialog";
    activation().ResumeGame();
    EXPECT_EQ(Heard().at("reel").second, 2);
    EXPECT_EQ(Heard().at("theme").second, 2) << "the music resumes where it was, however long the pause";

    Step(1);
    activation().OnApplicationDeactivate();
    EXPECT_TRUE(Heard().empty()) << "a deactivation stops the spared names as well";
    Step(30);
    activation().PauseGame(false);   // a dialog on top keeps the positions of the first pause
    activation().OnApplicationActivate();
    auto heard = Heard();
    EXPECT_EQ(heard.at("reel").second, 3);
    EXPECT_EQ(heard.at("click").second, 13);
    EXPECT_EQ(heard.at("theme").second, 3);

    // After that round trip a dialog pause again leaves the spared name alone.
    activation().PauseGame(true);
    EXPECT_EQ(Heard().count("click"), 1u);
    EXPECT_EQ(Heard().count("reel"), 0u);
    EXPECT_EQ(Heard().count("theme"), 1u) << "a pause that spares the music";
    activation().ResumeGame();
    EXPECT_EQ(Heard().at("theme").second, 3) << "and its resume does not restart it";
}

// The music fades in over the screen's fade-in time, a second PlayMusic of the same name does
// nothing, and a switch brings a music that was at 0.25 to full over 0.75 of the new fade-in.
TEST_F(SoundWorld, MusicFadesAcrossASwitchAndIsNotRestarted) {
    sound().PlayMusic("theme");
    EXPECT_EQ(Heard().at("theme").first, 0);
    Step(0.25);
    EXPECT_DOUBLE_EQ(Heard().at("theme").first, 0.5);
    activation().PauseGame(false);
    sound().PlayMusic("theme");
    EXPECT_TRUE(Heard().empty()) << "the paused music is neither restarted nor faded";
    activation().ResumeGame();

    sound().FadeOutMusic(1);
    Step(0.75);
    EXPECT_DOUBLE_EQ(sound().music().music_volume_correction.value_or(-1), 0.125);
    sound().music().music_volume_correction = 0.25;
    SwitchTo("slow");   // fade-in 2 s: the music takes 1.5 s from 0.25 to 1
    Step(0.75);
    EXPECT_DOUBLE_EQ(Heard().at("theme").first, 0.625);
    Step(0.75);
    EXPECT_DOUBLE_EQ(Heard().at("theme").first, 1);
    EXPECT_EQ(Heard().at("theme").second, 2.5) << "the switch does not touch the music";
    sound().PlayMusic("other_theme");
    EXPECT_EQ(Heard().count("theme"), 0u);
}

// "SoundEnabled", "SfxVolume" and "MusicVolume" govern every gain, with the group gain and the
// screen's fade factor.
TEST_F(SoundWorld, SettingsGovernEveryGain) {
    SwitchTo("slow");
    Set("SoundEnabled", "false");
    sound().PlayMusic("theme");
    sound().PlaySound("reel", 0.5, std::string("reels"));
    Step(2);
    EXPECT_EQ(Heard().at("reel").first, 0);
    EXPECT_EQ(Heard().at("theme").first, 0);
    sound().SetSoundGroupGain("reels", 0.5);
    EXPECT_EQ(Heard().at("reel").first, 0) << "a group gain keeps a silenced group silent";

    Set("SoundEnabled", "true");
    Set("SfxVolume", "0.5");
    Set("MusicVolume", "0.75");
    sound().UpdateSoundsVolume();
    sound().UpdateMusicVolume();
    EXPECT_EQ(Heard().at("reel").first, 0.125);
    EXPECT_EQ(Heard().at("theme").first, 0.75);
    Set("SfxVolume", "");   // no number: as if absent
    sound().PlaySound("click", 0.5, std::string("reels"));
    EXPECT_EQ(Heard().at("click").first, 0.25) << "an effect volume that is no number counts as 1";

    // A fresh screen starts silent and comes to full over its 2 s fade-in.
    SwitchTo("slow");
    sound().PlaySound("click");
    sound().UpdateSoundsVolume();
    EXPECT_EQ(Heard().at("click").first, 0);
    Step(1);
    EXPECT_DOUBLE_EQ(Heard().at("click").first, 0.5);
}

// A sound played again under its name replaces the record and leaves the first emitter playing,
// beyond the reach of pause; the screen's teardown stops it.
TEST_F(SoundWorld, ReplacedEmitterIsStoppedAtTeardown) {
    auto first = sound().PlaySound("reel");
    Step(1);
    auto second = sound().PlaySound("reel");
    sound().PlayStoredSound("click");
    auto stored = sound().current()->sound_emitters.at("click");
    sound().PlayStoredSound("click");
    activation().PauseGame(false);
    EXPECT_TRUE(first->IsPlaying());
    EXPECT_TRUE(stored->IsPlaying());
    EXPECT_FALSE(second->IsPlaying());
    activation().ResumeGame();
    sound().StopStoredSound("click");
    EXPECT_TRUE(stored->IsPlaying()) << "the stop reaches the stored emitter of now only";
    SwitchTo("slow");
    EXPECT_FALSE(first->IsPlaying());
    EXPECT_FALSE(stored->IsPlaying());
    EXPECT_TRUE(sound().current()->sound_groups.empty());
}

}  // namespace
}  // namespace vellory
