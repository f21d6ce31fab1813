#pragma once
// The match result: rank points, the ranked and non-ranked history entries, fans, players'
// experience, and the three ways a match ends (its nexus falls, the user skips, the game quits).
// Everything is written straight to the profile store; nothing here keeps state between calls.
#include <array>
#include <string>

#include "velkarn/engine/random.hpp"
#include "velkarn/engine/services.hpp"

namespace velkarn::match {

// Points a ranked result moves the team's rank value by. A won match always gains at least one
// point and a lost one always costs at least one, whatever the rank gap.
int rank_points(bool won, int my_rank, int enemy_rank);

// The raw table the points come from, kept for the computer-opponent update and for tests.
int rank_points_unclamped(bool won, int my_rank, int enemy_rank);

// A key that counts from nothing: a missing or zero value becomes 1.
void grow_key(vk::KeyValueStore& store, const std::string& key);

// Appends one history entry and returns its number.
int add_history_entry(vk::KeyValueStore& store, int value, const std::string& enemy_name);
// A non-ranked entry: 999 and whether the user won.
int add_unranked_entry(vk::KeyValueStore& store, bool won);

// Moves "MyTeamRank" by pd (never below 100), writes the entry with the change that really happened,
// raises "hasToUpdate". Returns the recorded change.
int apply_ranked_result(vk::KeyValueStore& store, int pd);

// Fans after a ranked result: the nexus (and skip) table and the quit table.
int fans_after_nexus(int fans, int pd, vk::Random& random);
int fans_after_quit(int fans, int pd, vk::Random& random);

// What one of the user's heroes did in the match, for experience.
struct HeroTally {
    int kills = 0;
    int assists = 0;
};
using TeamTally = std::array<HeroTally, 5>;  // role order

// Grows "My<role>Exp" for the five players; a player below level 1 gains nothing.
void give_experience(vk::KeyValueStore& store, const TeamTally& heroes, vk::Random& random);

// The gold-weighted draw: positive means Blue. `factor` is 1.5 for a skip and 1 when quitting.
float draw_gold_weighted(int blue_gold, int red_gold, float factor, vk::Random& random);

// The nexus path's writes (the display and the freeze are the caller's). `user_lost` is whether the
// fallen nexus was the user's.
void write_nexus_result(vk::KeyValueStore& store, bool user_lost, const TeamTally& heroes,
                        vk::Random& random);

// The quit path's writes: does nothing while a ranked result still waits for upload.
void write_quit_result(vk::KeyValueStore& store, int users_team, int blue_gold, int red_gold,
                       const TeamTally& heroes, vk::Random& random);

// The skip path's bookkeeping before the drawn loser's nexus falls; returns the side that wins.
int skip_winner(vk::KeyValueStore& store, int blue_gold, int red_gold, vk::Random& random);

}  // namespace velkarn::match
