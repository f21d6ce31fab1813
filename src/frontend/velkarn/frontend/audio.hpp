#pragma once
// Sound on SDL_mixer. Every clip and music loop is synthesised in code when the audio opens; a clip
// name the game has no recipe for still gets a short tone of its own, so nothing plays silent.
#include <memory>
#include <string>
#include <vector>

#include "velkarn/engine/services.hpp"

namespace velkarn::frontend {

// The SDL_mixer audio, or, with no sound device, a silent one (one log line says so).
std::unique_ptr<vk::Audio> make_audio();

// Whether `audio` came from make_audio() with a real device behind it.
bool audio_is_live(const vk::Audio& audio);

// Mono 16-bit samples of the synthesised sound for a clip or a music track (for tests and tools).
struct SynthSound {
    int rate = 44100;
    std::vector<short> samples;
};
SynthSound synthesise_clip(const std::string& clip);
SynthSound synthesise_music(const std::string& track);

}  // namespace velkarn::frontend
