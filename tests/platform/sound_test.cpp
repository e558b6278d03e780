// tests/platform/sound_test.cpp: the sound library reader and the headless back end on the
// manual clock (platform/sound.h).
#include "platform/sound.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/error.h"
#include "tests/support/log_oracle.h"

namespace vellory::platform {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

constexpr const char* kLibrary = R"(<Sounds>
  <Sound Name="click" File="s/click.ogg" Duration="0.5"/>
  <Sound Name="theme" File="s/theme.ogg" Duration="10" Loop="true"/>
</Sounds>)";

class SoundBackEnd : public ::testing::Test {
protected:
    SoundBackEnd() { system.library().Load(kLibrary, "sounds.xsnd"); }
    vellory::testing::LogOracle log;
    ManualClockSource clock;
    SoundSystem system{clock};
    std::shared_ptr<Scene> scene = Scene::Create("root");
};

// Each bad file fails with its message and leaves the declarations as they were.
TEST_F(SoundBackEnd, BadLibrariesFailAndDeclareNothing) {
    struct Case { const char* text; const char* message; };
    const Case cases[] = {
        {"<Sound/>", "No 'Sounds' root node in file 'bad.xsnd'"},
        {"<Sounds><Music/></Sounds>", "Unknown element 'Music' in file 'bad.xsnd' (expected Sound)"},
        {R"(<Sounds><Sound Name="" File="a" Duration="1"/></Sounds>)", "Sound without a name in file 'bad.xsnd'"},
        {R"(<Sounds><Sound Name="new" File="a" Duration="1"/><Sound Name="new" File="b" Duration="1"/></Sounds>)",
         "Duplicate sound 'new' in file 'bad.xsnd'"},
        {R"(<Sounds><Sound Name="new" File="a" Duration="0"/></Sounds>)",
         "Sound 'new' has no length in file 'bad.xsnd' (Duration must be above 0)"},
        {R"(<Sounds><Sound Name="new" File="a"/></Sounds>)", "Missing attribute 'Duration' in element 'Sound' of file 'bad.xsnd'"},
        {R"(<Sounds><Sound Name="click" File="a" Duration="1"/><Sound Name="x" Duration="1"/></Sounds>)",
         "Missing attribute 'File' in element 'Sound' of file 'bad.xsnd'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_THAT([&] { system.library().Load(c.text, "bad.xsnd"); }, ThrowsMessage<Error>(StrEq(c.message)));
        EXPECT_EQ(system.library().Size(), 2u);
        EXPECT_EQ(system.library().Find("click")->file, "s/click.ogg");
    }
}

// What plays is heard with its gain, since when and from where, only while bound in a scene; a
// sound that does not loop ends at its length, a looping one wraps; a stop keeps its position.
TEST_F(SoundBackEnd, HeardWhilePlayingInASceneUntilItEnds) {
    SoundEmitterPtr click = system.CreateEmitter("click");
    SoundEmitterPtr theme = system.CreateEmitter("theme");
    click->SetGain(0.5);
    click->Play(0.125);
    EXPECT_TRUE(system.Heard().empty()) << "an unbound emitter has no place to be heard from";
    click->BindTo(scene);
    theme->BindTo(scene);
    theme->Play(9.5);
    clock.Advance(0.25);
    auto heard = system.Heard();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].sound, "click");
    EXPECT_EQ(heard[0].gain, 0.5);
    EXPECT_EQ(heard[0].since, 0);
    EXPECT_EQ(heard[0].from, 0.125);
    EXPECT_EQ(heard[0].position, 0.375);
    clock.Advance(0.25);   // click is over at 0.5 s into it
    EXPECT_FALSE(click->IsPlaying());
    ASSERT_EQ(system.Heard().size(), 1u);
    EXPECT_EQ(system.Heard()[0].position, 0.0) << "the loop wraps at 10 s";
    clock.Advance(1);
    theme->Stop();
    clock.Advance(5);
    EXPECT_EQ(theme->Position(), 1.0);
    EXPECT_TRUE(system.Heard().empty());
    theme->BindTo(SceneNode::Create("detached"));
    theme->Play();
    EXPECT_TRUE(system.Heard().empty()) << "a node out of every scene is silent";
}

// An undeclared name stays silent and says so; the listener is found by its name.
TEST_F(SoundBackEnd, UndeclaredSoundIsSilentAndListenerIsRegistered) {
    SoundEmitterPtr ghost = system.CreateEmitter("ghost");
    ghost->BindTo(scene);
    log.Expect("Sound 'ghost' is not declared");
    ghost->Play();
    EXPECT_FALSE(ghost->IsPlaying());
    SoundListenerPtr listener = system.CreateListener();
    system.RegisterListener("Listener1", listener);
    EXPECT_EQ(system.FindListener("Listener1"), listener);
    EXPECT_EQ(system.FindListener("Listener2"), nullptr);
}

}  // namespace
}  // namespace vellory::platform
