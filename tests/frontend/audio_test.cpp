/*
 * Checks the sounds the game computes from a name, and the audio object that plays them. Samples
 * are compared as data, so the first test needs no device. The second picks the SDL driver through
 * the environment and makes the same calls with and without a device.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "velkarn/frontend/audio.hpp"

using velkarn::frontend::synthesise_clip;
using velkarn::frontend::synthesise_music;

TEST(Audio, ClipsAreMadeInCodeAndEveryNameSoundsDifferent) {
    for (const char* name :
         {"click", "buy", "win", "lose", "tower", "kill", "levelup", "some clip nobody planned"}) {
        const auto s = synthesise_clip(name);
        ASSERT_GT(s.samples.size(), 1000u) << name;
        int peak = 0;
        // Widened to int before taking the absolute value, and compared with 3000 so that near
        // silence fails too.
        for (short v : s.samples) peak = std::max(peak, std::abs(static_cast<int>(v)));
        EXPECT_GT(peak, 3000) << name << " is silent";
        // Rate times two is two seconds of samples.
        EXPECT_LE(s.samples.size(), static_cast<std::size_t>(s.rate * 2))
            << name << " is too long for an effect";
    }
    // The name alone decides the samples: two names differ, and the same name twice gives equal
    // data.
    EXPECT_NE(synthesise_clip("alpha").samples, synthesise_clip("beta").samples);
    EXPECT_EQ(synthesise_clip("beta").samples, synthesise_clip("beta").samples);
    const auto menu = synthesise_music("management"), match = synthesise_music("match");
    EXPECT_GT(menu.samples.size(), static_cast<std::size_t>(menu.rate * 5));
    EXPECT_NE(menu.samples.size(), match.samples.size()) << "each scene has its own loop";
}

TEST(Audio, OpensADeviceOrRunsSilent) {
    // The dummy driver is a device that plays nowhere; a driver that does not exist is no device at all.
    struct Case {
        const char* driver;
        bool live;
    } cases[] = {{"dummy", true}, {"no-such-driver", false}};
    for (const auto& c : cases) {
        // Has to be set before make_audio, which opens the device.
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        auto audio = velkarn::frontend::make_audio();
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(velkarn::frontend::audio_is_live(*audio), c.live) << c.driver;
        // Either way the game can call it.
        audio->play_music("management");
        audio->set_music_volume(0.5f);
        audio->play_clip_at("click", {1, 2, 3}, 0.8f);
        // An unknown clip name and a volume above 1 must be accepted as well.
        audio->play_clip_at("unheard of", {}, 2.f);
        audio->play_music("match");
    }
    unsetenv("SDL_AUDIODRIVER");
}
