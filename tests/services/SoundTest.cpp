// The sound service: the music and effect preferences, what plays, and silence without a sound device.
// The tests run on SDL's dummy driver (a device that plays into nothing) and on a driver that is not there.
#include <cstdlib>

#include "engine/audio/AudioDevice.h"
#include "engine/core/PlayerPrefs.h"
#include "tests/scripting/ScriptingKit.h"

namespace ScriptingTest {
namespace {

using Engine::AudioDevice;
using Engine::PlayerPrefs;

class Sound : public HostScripts {
protected:
    void SetUp() override {
        HostScripts::SetUp();
        AudioDevice::Instance().Close();
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        PlayerPrefs::Reload();
        Pack();
        AddManagers();
        sound = AppFacade::Instance().AddManager<Quarzel::SoundManager>();
        Startup();
        ASSERT_TRUE(lua->isInit);
    }
    void TearDown() override {
        AudioDevice::Instance().Close();
        HostScripts::TearDown();
    }
    Value Lua(const std::string& code) {
        return Eval(*lua->lua, "local sound = LuaHelper.GetSoundManager() " + code);
    }

    Ref<Quarzel::SoundManager> sound;
};

TEST_F(Sound, PreferencesDecideWhatPlays) {
    // Both on until a player switches them off.
    EXPECT_EQ(Lua("return sound:CanPlayBackSound() and sound:CanPlaySoundEffect()"), Value(true));

    Lua("sound:PlayBacksound('Audio/click.wav', true)");
    ASSERT_TRUE(sound->backSound());
    EXPECT_EQ(AudioDevice::Instance().music(), sound->backSound().Shared()) << "the dummy device plays it";
    EXPECT_EQ(PlayerPrefs::GetInt("Quarzel_BackSound", -1), 1);

    Lua("sound:PlayBacksound('Audio/click.wav', false)");
    EXPECT_FALSE(sound->backSound());
    EXPECT_FALSE(AudioDevice::Instance().music());
    EXPECT_EQ(Lua("return sound:CanPlayBackSound()"), Value(false));

    const long before = AudioDevice::Instance().effectsStarted();
    Lua("local clip = sound:LoadAudioClip('Audio/click.wav') sound:Play(clip, Vector3.zero) "
        "sound:Play(clip)");
    EXPECT_EQ(AudioDevice::Instance().effectsStarted(), before + 2);
    PlayerPrefs::SetInt("Quarzel_SoundEffect", 0);
    Lua("sound:Play(sound:LoadAudioClip('Audio/click.wav'), Vector3.zero)");
    EXPECT_EQ(AudioDevice::Instance().effectsStarted(), before + 2);
    EXPECT_EQ(Lua("return sound:CanPlaySoundEffect()"), Value(false));

    // A missing clip is nil for the script and plays nothing.
    EXPECT_EQ(Lua("return sound:LoadAudioClip('Audio/none.wav') == nil"), Value(true));
    Lua("sound:PlayBacksound('Audio/none.wav', true)");
    EXPECT_FALSE(sound->backSound());
}

TEST_F(Sound, WithoutADeviceEverythingIsSilentAndHarmless) {
    AudioDevice::Instance().Close();
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    const long before = AudioDevice::Instance().effectsStarted();
    Lua("local clip = sound:LoadAudioClip('Audio/click.wav') sound:Play(clip, Vector3.zero)"
        " sound:PlayBacksound('Audio/click.wav', true) sound:Play(clip)");
    EXPECT_EQ(AudioDevice::Instance().effectsStarted(), before);
    EXPECT_FALSE(AudioDevice::Instance().isOpen());
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Warning, "Audio: no sound device, playing nothing"));
    // The preference is kept all the same: the player's choice does not depend on the machine.
    EXPECT_EQ(PlayerPrefs::GetInt("Quarzel_BackSound", -1), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
}

TEST_F(Sound, TheEngineAudioComponentsAreScriptVisible) {
    EXPECT_EQ(Lua("local go = Engine.GameObject.New('Speaker')"
                  " local src = Util.AddAudioSource(go) Util.AddAudioListener(go)"
                  " src.clip = sound:LoadAudioClip('Audio/click.wav') src.loop = true src:Play()"
                  " return src.isPlaying and src.loop and go:GetComponent('AudioListener') ~= nil"),
              Value(true));
}

}  // namespace
}  // namespace ScriptingTest
