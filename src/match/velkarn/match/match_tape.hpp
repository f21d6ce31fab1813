#pragma once
// Replays. While a match is played, the tape deck notes what replays it: the generator state its
// draws start from, the
// profile values it read, the user's presses, keys and taps on the map with their frame. When the
// nexus falls it keeps the tape beside the history entry the result wrote, with the score, the
// duration and the date. Played from the history, the same tape runs the match again frame for
// frame against a store of its own: the profile is neither read nor written, and nothing is paid.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "velkarn/engine/physics.hpp"
#include "velkarn/engine/scene_tape.hpp"
#include "velkarn/engine/world.hpp"

namespace velkarn::match {

class tapInput;

// The key families kept beside history entry n: "H" + n + one of these.
inline constexpr const char* kReplaySuffix = "Replay";
inline constexpr const char* kScoreSuffix = "Score";
inline constexpr const char* kDurationSuffix = "Time";
inline constexpr const char* kDateSuffix = "Date";
// What the management scene hands over to play a tape, and what a replay hands back when it is left.
inline constexpr const char* kReplayHandover = "replay";
inline constexpr const char* kAfterReplayHandover = "after_replay";
inline constexpr const char* kAfterReplayLogInHandover = "after_replay_log_in";

class MatchTapeDeck : public vk::Component {
  public:
    bool replaying() const { return replaying_; }
    const vk::SceneTape& tape() const { return tape_; }

    void start() override;
    void update() override;
    void on_destroy() override;

    // A tap that reached the map (recorded), and the recorded taps of this frame (replayed).
    void record_tap(vk::Vec2 screen_point, const vk::RaycastHit& hit);
    void play_taps(tapInput& taps);

  private:
    friend void install_match_tape(vk::World& world);
    void begin(std::optional<std::string> replay_text);
    void before_step();
    bool takes_press(const vk::Component& button) const;
    void record_press(vk::Component& button);
    long long frame() const;
    void save_replay();
    void leave_replay();

    vk::SceneTape tape_;
    bool replaying_ = false;
    bool saved_ = false;
    bool playing_press_ = false;
    long long frame0_ = 0;
    std::size_t next_ = 0;               // the next action to play
    vk::KeyValueStore* real_ = nullptr;  // the services' store before this scene, put back after it
    vk::KeyValueStore* saved_services_store_ = nullptr;
    std::unique_ptr<vk::KeyValueStore> store_;
    std::function<void()> recorded_leave_;  // the leave button's match handler, for recorded presses
};

// Runs before the match scene is built: plays the tape handed over, or records a new one.
void install_match_tape(vk::World& world);
MatchTapeDeck* match_tape(vk::World& world);

}  // namespace velkarn::match
