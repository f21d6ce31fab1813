/*
 * Builds the game's sounds at run time from waves and noise and plays them through SDL_mixer. A
 * clip or track name goes to synthesise_clip or synthesise_music, which add notes into a Buf and
 * turn it into 16-bit samples; to_wav wraps those in a WAV image in memory, and MixerAudio loads
 * that image into the mixer. Clips stay cached by name, while a single music track is held
 * together with the buffer it plays from. make_audio opens the device and falls back to a player
 * that does nothing when that fails.
 */
#include "velkarn/frontend/audio.hpp"

#include <SDL.h>
#include <SDL_mixer.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

namespace velkarn::frontend {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kRate = 44100;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
bool has(const std::string& s, const char* part) {
    return s.find(part) != std::string::npos;
}

// 32-bit FNV-1a: xor the byte in first, then multiply, with unsigned wrap-around as part of the
// method. The result is the same on each run, so a name keeps its sound.
std::uint32_t hash_name(const std::string& s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// Sound built from float samples, then clipped into 16 bits.
struct Buf {
    // Mono samples at kRate. Notes and noise are added to what is already there, so overlapping
    // parts mix and the sum may pass 1 before done() clips it.
    std::vector<float> s;
    explicit Buf(float seconds) : s(static_cast<std::size_t>(seconds * kRate), 0.f) {}
    // A note with a soft attack and an exponential tail; `shape` 0 sine, 1 square-ish, 2 triangle.
    void note(float start, float len, float freq, float amp, int shape = 0, float decay = 6.f,
              float slide = 0.f) {
        const auto a = static_cast<std::size_t>(start * kRate);
        const auto n = static_cast<std::size_t>(len * kRate);
        float phase = 0;
        // The second test cuts off a note that runs past the end of the buffer, so a rounded start
        // or length cannot write outside it.
        for (std::size_t i = 0; i < n && a + i < s.size(); ++i) {
            const float t = static_cast<float>(i) / kRate;
            // The pitch moves in a straight line to freq * (1 + slide) at the end of the note: 70
            // Hz with a slide of -0.5 ends near 35 Hz.
            const float f = freq * (1.f + slide * t / len);
            // Phase is summed step by step instead of computed as f * t, so a sliding pitch stays
            // continuous and does not warp.
            phase += 2 * kPi * f / kRate;
            float v = std::sin(phase);
            if (shape == 1) v = std::tanh(3.f * v);
            if (shape == 2) v = 2.f / kPi * std::asin(v);
            // Three factors: a rise over the first 5 ms (t * 200 reaches 1), the exponential tail,
            // and a straight fade over the last 12.5 ms (1 / 80 s). The two ramps bring both ends
            // to about zero, which avoids clicks.
            const float env =
                std::min(1.f, t * 200.f) * std::exp(-decay * t / len) * std::min(1.f, (len - t) * 80.f);
            s[a + i] += v * amp * env;
        }
    }
    void noise(float start, float len, float amp, std::uint32_t seed, float smooth = 0.f) {
        const auto a = static_cast<std::size_t>(start * kRate);
        const auto n = static_cast<std::size_t>(len * kRate);
        float lp = 0;
        for (std::size_t i = 0; i < n && a + i < s.size(); ++i) {
            // A linear congruential step that relies on wrapping at 32 bits. The same seed gives
            // the same noise; the top 24 bits are then scaled to the range from -1 up to just
            // under 1.
            seed = seed * 1664525u + 1013904223u;
            const float r = static_cast<float>(seed >> 8) / 8388608.f - 1.f;
            // One-pole low-pass: smooth 0 leaves the raw hiss, while values near 1, such as 0.93
            // for explosions, keep mostly the low rumble and also lower the level.
            lp = lp * smooth + r * (1.f - smooth);
            const float t = static_cast<float>(i) / kRate;
            s[a + i] += lp * amp * std::exp(-5.f * t / len) * std::min(1.f, (len - t) * 80.f);
        }
    }
    SynthSound done() const {
        SynthSound out;
        out.rate = kRate;
        out.samples.resize(s.size());
        // Clamping comes before the cast, since a float beyond the range of short has no defined
        // conversion. Full scale is 32000, a little under the limit of 32767.
        for (std::size_t i = 0; i < s.size(); ++i)
            out.samples[i] = static_cast<short>(std::clamp(s[i], -1.f, 1.f) * 32000.f);
        return out;
    }
};

// Note 69 is 440 Hz and 12 steps double the pitch, so 57 gives 220 Hz and 81 gives 880 Hz.
float midi(int n) {
    return 440.f * std::pow(2.f, static_cast<float>(n - 69) / 12.f);
}

// Writes a 44-byte header and then mono 16-bit PCM. A clip of 3528 samples has 7056 data bytes,
// 7100 bytes in all, and a RIFF size field of 7092, as that field leaves out its own first 8
// bytes.
std::vector<std::uint8_t> to_wav(const SynthSound& snd) {
    const std::uint32_t data = static_cast<std::uint32_t>(snd.samples.size() * 2);
    std::vector<std::uint8_t> w(44 + data);
    // Bytes are written lowest first by shifting, so the header is little-endian as WAV demands
    // whatever the host's byte order.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) w[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        w[at] = static_cast<std::uint8_t>(v);
        w[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    std::memcpy(w.data(), "RIFF", 4);
    put32(4, 36 + data);
    std::memcpy(w.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, static_cast<std::uint32_t>(snd.rate));
    // Bytes per second: one channel of two bytes, so 88200 at 44100 Hz. It must agree with the
    // block size of 2 written next.
    put32(28, static_cast<std::uint32_t>(snd.rate * 2));
    put16(32, 2);
    put16(34, 16);
    std::memcpy(w.data() + 36, "data", 4);
    put32(40, data);
    for (std::size_t i = 0; i < snd.samples.size(); ++i)
        put16(44 + 2 * i, static_cast<std::uint16_t>(snd.samples[i]));
    return w;
}

// Takes the same calls as the real player, so callers need no special case when there is no
// device.
class SilentAudio final : public vk::Audio {
  public:
    void play_clip_at(const std::string&, vk::Vec3, float) override {}
    void play_music(const std::string&) override {}
    void set_music_volume(float) override {}
};

class MixerAudio final : public vk::Audio {
  public:
    ~MixerAudio() override {
        // open() undoes its own partial work on failure, so an unopened player has nothing to
        // release here.
        if (!opened_) return;
        // Playback stops before chunks and music are freed, and the device closes last. music_wav_
        // is destroyed after this body, so the music never outlives its bytes.
        Mix_HaltMusic();
        Mix_HaltChannel(-1);
        for (auto& [name, c] : chunks_) Mix_FreeChunk(c);
        if (music_) Mix_FreeMusic(music_);
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    bool open() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        if (Mix_OpenAudio(kRate, AUDIO_S16SYS, 2, 1024) != 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        opened_ = true;
        // At most 24 clips sound at once; play_clip_at drops a further one, because no free
        // channel is found.
        Mix_AllocateChannels(24);
        // The interface sounds are made up front so the first press does not stall.
        for (const char* c :
             {"click", "confirm", "error", "reward", "queue_found", "level_up", "ui_click", "ui_back"})
            chunk(c);
        return true;
    }
    void play_clip_at(const std::string& clip, vk::Vec3, float volume) override {
        Mix_Chunk* c = chunk(clip);
        if (!c) return;
        const int ch = Mix_PlayChannel(-1, c, 0);
        // The volume is set after the start because the channel number is not known before. A
        // volume of 0.5 becomes 64 of 128.
        if (ch >= 0) Mix_Volume(ch, static_cast<int>(std::clamp(volume, 0.f, 1.f) * MIX_MAX_VOLUME));
    }
    void play_music(const std::string& track) override {
        // Asking again for the track that is playing must not restart it. After a failed load
        // nothing plays, so the same name gets another try.
        if (track == track_ && Mix_PlayingMusic()) return;
        // The order matters: the old music reads from music_wav_, so it has to be stopped and
        // freed before that buffer is replaced.
        Mix_HaltMusic();
        if (music_) Mix_FreeMusic(music_);
        music_ = nullptr;
        track_ = track;
        if (track.empty()) return;
        music_wav_ = to_wav(synthesise_music(track));
        SDL_RWops* rw = SDL_RWFromConstMem(music_wav_.data(), static_cast<int>(music_wav_.size()));
        // The 1 passes ownership of rw to the mixer, which closes it, so it is not freed here.
        music_ = rw ? Mix_LoadMUS_RW(rw, 1) : nullptr;
        if (!music_) {
            spdlog::warn("audio: music '{}' could not be loaded: {}", track, Mix_GetError());
            return;
        }
        Mix_VolumeMusic(static_cast<int>(volume_ * MIX_MAX_VOLUME));
        Mix_PlayMusic(music_, -1);
    }
    void set_music_volume(float volume) override {
        volume_ = std::clamp(volume, 0.f, 1.f);
        Mix_VolumeMusic(static_cast<int>(volume_ * MIX_MAX_VOLUME));
    }

  private:
    // Returns the cached chunk or makes it on first use. The key is the name as given, so two
    // spellings that differ in case are stored apart though they sound alike.
    Mix_Chunk* chunk(const std::string& clip) {
        auto it = chunks_.find(clip);
        if (it != chunks_.end()) return it->second;
        // This buffer may be local, unlike the music's, because Mix_LoadWAV_RW converts the whole
        // clip into memory of its own.
        const auto wav = to_wav(synthesise_clip(clip));
        SDL_RWops* rw = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
        Mix_Chunk* c = rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
        if (!c) spdlog::warn("audio: clip '{}' could not be made: {}", clip, Mix_GetError());
        // A failure is stored as null too, so a bad clip is tried and logged once; play_clip_at
        // checks for the null.
        chunks_[clip] = c;
        return c;
    }

    std::map<std::string, Mix_Chunk*> chunks_;
    Mix_Music* music_ = nullptr;
    std::vector<std::uint8_t> music_wav_;  // the music streams from this buffer
    std::string track_;
    float volume_ = 1.f;
    bool opened_ = false;
};

}  // namespace

// Picks a sound by looking for word parts in the name, and the first group that matches wins, so
// the order of the groups is part of the behaviour. "nogem" has to be tested before "gem", and
// "dragon_kill" gets the kill sound because that group comes before the dragon one.
SynthSound synthesise_clip(const std::string& clip) {
    const std::string n = lower(clip);
    // Seeds the noise and chooses the fallback notes, so differently named explosions differ
    // slightly.
    const std::uint32_t h = hash_name(n);
    if (has(n, "click") || has(n, "button") || has(n, "tap") || has(n, "select")) {
        Buf b(0.08f);
        b.note(0, 0.08f, 1320, 0.5f, 2, 9.f);
        return b.done();
    }
    if (has(n, "error") || has(n, "deny") || has(n, "denied") || has(n, "fail") || has(n, "nogem") ||
        has(n, "not")) {
        Buf b(0.3f);
        b.note(0, 0.14f, 220, 0.4f, 1, 2.f);
        b.note(0.15f, 0.15f, 175, 0.4f, 1, 2.f);
        return b.done();
    }
    if (has(n, "buy") || has(n, "coin") || has(n, "gold") || has(n, "gem") || has(n, "purchase")) {
        Buf b(0.35f);
        b.note(0, 0.12f, midi(88), 0.4f, 0, 5.f);
        // Starts at 0.08 s while the first note still sounds and ends at 0.35 s, exactly the
        // length of the buffer.
        b.note(0.08f, 0.27f, midi(95), 0.4f, 0, 5.f);
        return b.done();
    }
    if (has(n, "confirm") || has(n, "open") || has(n, "ok")) {
        Buf b(0.22f);
        b.note(0, 0.1f, midi(79), 0.35f, 2, 6.f);
        b.note(0.07f, 0.15f, midi(86), 0.35f, 2, 6.f);
        return b.done();
    }
    if (has(n, "back") || has(n, "close") || has(n, "cancel")) {
        Buf b(0.22f);
        // The confirm figure turned round: it falls seven semitones, 84 to 77, where confirm rises
        // seven, 79 to 86.
        b.note(0, 0.1f, midi(84), 0.3f, 2, 6.f);
        b.note(0.07f, 0.15f, midi(77), 0.3f, 2, 6.f);
        return b.done();
    }
    if (has(n, "win") || has(n, "victory")) {
        Buf b(1.2f);
        const int seq[] = {72, 76, 79, 84};
        for (int i = 0; i < 4; ++i)
            b.note(0.13f * static_cast<float>(i), i == 3 ? 0.8f : 0.2f, midi(seq[i]), 0.3f, 2, 3.f);
        b.note(0.39f, 0.8f, midi(60), 0.25f, 2, 3.f);
        return b.done();
    }
    if (has(n, "lose") || has(n, "defeat") || has(n, "loss")) {
        Buf b(1.2f);
        const int seq[] = {67, 63, 60, 55};
        for (int i = 0; i < 4; ++i)
            b.note(0.2f * static_cast<float>(i), i == 3 ? 0.6f : 0.25f, midi(seq[i]), 0.3f, 2, 3.f);
        return b.done();
    }
    if (has(n, "level") || has(n, "reward") || has(n, "claim") || has(n, "train") || has(n, "ach")) {
        Buf b(0.6f);
        const int seq[] = {72, 76, 79, 84};
        // All four notes overlap for a moment; at 0.25 each their sum cannot pass 1, so nothing is
        // clipped.
        for (int i = 0; i < 4; ++i) b.note(0.07f * static_cast<float>(i), 0.3f, midi(seq[i]), 0.25f, 0, 4.f);
        return b.done();
    }
    if (has(n, "queue") || has(n, "found") || has(n, "start") || has(n, "ready")) {
        Buf b(0.9f);
        b.note(0, 0.9f, midi(76), 0.3f, 0, 4.f);
        b.note(0.15f, 0.75f, midi(83), 0.3f, 0, 4.f);
        return b.done();
    }
    if (has(n, "tower") || has(n, "explo") || has(n, "destroy") || has(n, "nexus") || has(n, "inhib") ||
        has(n, "structure") || has(n, "_down")) {
        Buf b(1.0f);
        b.noise(0, 1.0f, 0.7f, h, 0.93f);
        b.note(0, 0.6f, 70, 0.5f, 0, 4.f, -0.5f);
        return b.done();
    }
    if (has(n, "kill") || has(n, "death") || has(n, "die") || has(n, "slain")) {
        Buf b(0.5f);
        b.note(0, 0.3f, 160, 0.5f, 1, 5.f, -0.6f);
        b.noise(0, 0.25f, 0.3f, h, 0.6f);
        return b.done();
    }
    if (has(n, "hit") || has(n, "attack") || has(n, "shot") || has(n, "arrow") || has(n, "spell")) {
        Buf b(0.15f);
        b.noise(0, 0.15f, 0.35f, h, 0.4f);
        b.note(0, 0.1f, 300, 0.25f, 1, 6.f, -0.5f);
        return b.done();
    }
    if (has(n, "dragon") || has(n, "baron") || has(n, "roar") || has(n, "monster")) {
        Buf b(1.0f);
        b.note(0, 1.0f, 90, 0.4f, 1, 2.f, 0.3f);
        b.noise(0, 1.0f, 0.25f, h, 0.85f);
        return b.done();
    }
    // Any other name: a short two-note figure of its own, picked from the name.
    Buf b(0.3f);
    // Example: a hash of 100 gives 100 % 12 = 4, so base 68; then 100 >> 4 = 6 and 6 % 5 = 1, so
    // the second note is 68 + 3 + 1 = 72. The step up is between 3 and 7 semitones.
    const int base = 64 + static_cast<int>(h % 12);
    b.note(0, 0.15f, midi(base), 0.3f, 2, 5.f);
    b.note(0.1f, 0.2f, midi(base + 3 + static_cast<int>((h >> 4) % 5)), 0.3f, 2, 5.f);
    return b.done();
}

// Builds a four-bar loop of 16 beats, about 7.7 s in battle and 10.9 s otherwise. The fade at the
// end of each note lets the end meet the start without a click.
SynthSound synthesise_music(const std::string& track) {
    const std::string n = lower(track);
    const bool battle =
        has(n, "match") || has(n, "battle") || has(n, "game") || has(n, "fight") || has(n, "arena");
    const float bpm = battle ? 124.f : 88.f;
    const float beat = 60.f / bpm;
    const int bars = 4;
    Buf b(beat * 4 * bars);
    // Am F C G for the menus, Dm Bb F C (a step darker) in the arena.
    const int roots_menu[4] = {57, 53, 48, 55};
    const int roots_battle[4] = {50, 46, 53, 48};
    const int* roots = battle ? roots_battle : roots_menu;
    // Both progressions open with their one minor chord, so one table serves both. Changing the
    // roots means checking this too.
    const bool minor_first[4] = {true, false, false, false};
    for (int bar = 0; bar < bars; ++bar) {
        const float t0 = static_cast<float>(bar) * 4 * beat;
        const int r = roots[bar];
        const int third = minor_first[bar] ? 3 : 4;
        // Root, third and fifth, an octave above the root: 57 gives 69, 72 and 76.
        const int chord[3] = {r + 12, r + 12 + third, r + 19};
        for (int c : chord) b.note(t0, 4 * beat, midi(c), 0.07f, 0, 1.2f);
        if (battle) {
            for (int e = 0; e < 8; ++e)
                b.note(t0 + static_cast<float>(e) * beat / 2, beat / 2, midi(r - 12), 0.16f, 1, 4.f);
            // Beats alternate between a dull, louder thump (smooth 0.9) and a bright, quieter hiss
            // (0.1). The fixed seeds make the drums the same in each bar.
            for (int s = 0; s < 4; ++s)
                b.noise(t0 + static_cast<float>(s) * beat, 0.06f, s % 2 ? 0.12f : 0.2f,
                        77u + static_cast<std::uint32_t>(s), s % 2 ? 0.1f : 0.9f);
        } else {
            b.note(t0, 2 * beat, midi(r - 12), 0.14f, 0, 2.f);
            b.note(t0 + 2 * beat, 2 * beat, midi(r - 5), 0.12f, 0, 2.f);
        }
        for (int e = 0; e < 8; ++e) {
            const int arp[4] = {chord[0] + 12, chord[1] + 12, chord[2] + 12, chord[1] + 12};
            b.note(t0 + static_cast<float>(e) * beat / 2, beat / 2, midi(arp[e % 4]), battle ? 0.05f : 0.06f,
                   2, 5.f);
        }
    }
    return b.done();
}

// Never returns null. A mixer whose open() failed is destroyed on return, which is harmless as
// opened_ is still false.
std::unique_ptr<vk::Audio> make_audio() {
    auto mixer = std::make_unique<MixerAudio>();
    if (mixer->open()) return mixer;
    spdlog::info("audio: no sound device ({}); the game runs silent", SDL_GetError());
    return std::make_unique<SilentAudio>();
}

bool audio_is_live(const vk::Audio& audio) {
    return dynamic_cast<const MixerAudio*>(&audio) != nullptr;
}

}  // namespace velkarn::frontend
