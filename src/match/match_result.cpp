/*
 * Turns the end of a match into saved values: rank, fans, experience, counters and a numbered
 * history, all in the key-value store. write_nexus_result() handles a match played out,
 * write_quit_result() one that was left, and skip_winner() draws a winner for a skipped one.
 * GameMode 1 selects the ranked path. That path sets hasToUpdate to 1, and while it stays so the
 * nexus path writes an unranked entry and the quit path writes nothing, so a ranked result is not
 * applied twice.
 */
#include "velkarn/match/match_result.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velkarn::match {
namespace {
constexpr int kRankFloor = 100;
// The order must match that of the tally in give_experience(), which pairs key and hero by index.
const std::array<const char*, 5> kExpKeys = {"MyTopExp", "MyJungExp", "MyMidExp", "MySuppExp", "MyADCExp"};
}  // namespace

// The rank gap counts one point per 20. With 300 against 500 a win gives 10 + 15 = 25 and a loss
// 10 - 13 = -3; with 500 against 300 a win gives 15 - 10 = 5 and a loss -13 - 10 = -23.
int rank_points_unclamped(bool won, int my_rank, int enemy_rank) {
    if (won)
        return my_rank < enemy_rank ? (enemy_rank - my_rank) / 20 + 15 : 15 - (my_rank - enemy_rank) / 20;
    return my_rank < enemy_rank ? (enemy_rank - my_rank) / 20 - 13 : -13 - (my_rank - enemy_rank) / 20;
}

int rank_points(bool won, int my_rank, int enemy_rank) {
    // The gap term alone would let a win against a much weaker team cost points (and a loss against a
    // much stronger one earn them); a result always moves the rank the way it went.
    const int pd = rank_points_unclamped(won, my_rank, enemy_rank);
    // A win with a lead of 400 would come to 15 - 20 = -5 and is lifted to 1.
    return won ? std::max(pd, 1) : std::min(pd, -1);
}

void grow_key(vk::KeyValueStore& store, const std::string& key) {
    const int v = store.get_int(key);
    store.set_int(key, v == 0 ? 1 : v + 1);
}

// The counter grows first and then names the entry, so entries start at H1, with the opponent
// under H1Enemy. The number is returned so that a caller can add keys to the same entry.
int add_history_entry(vk::KeyValueStore& store, int value, const std::string& enemy_name) {
    grow_key(store, "HEntries");
    const int n = store.get_int("HEntries");
    const std::string h = "H" + std::to_string(n);
    store.set_int(h, value);
    store.set_string(h + "Enemy", enemy_name);
    return n;
}

// The value slot gets 999 where a ranked entry holds its rank change, so the outcome needs a key
// of its own, such as H7Won.
int add_unranked_entry(vk::KeyValueStore& store, bool won) {
    const int n = add_history_entry(store, 999, store.get_string("EnemyName"));
    store.set_int("H" + std::to_string(n) + "Won", won ? 1 : 0);
    return n;
}

// Returns the change that really took effect, which is also what the history gets. At rank 110 a
// pd of -23 would lead to 87, so the rank becomes 100 and the change is -10.
int apply_ranked_result(vk::KeyValueStore& store, int pd) {
    const int mr = store.get_int("MyTeamRank");
    const std::string enemy = store.get_string("EnemyName");
    int change = pd;
    if (mr + pd > kRankFloor) {
        store.set_int("MyTeamRank", mr + pd);
    } else {
        change = kRankFloor - mr;
        store.set_int("MyTeamRank", kRankFloor);
    }
    add_history_entry(store, change, enemy);
    // A computer opponent moves the other way by the full pd, even if the user's own change was
    // cut short, and stops at the same floor.
    if (store.get_int("EnemyIsAI") == 1) {
        const int er = store.get_int("EnemyRank") - pd;
        store.set_int("EnemyRank", er > kRankFloor ? er : kRankFloor);
    }
    store.set_int("hasToUpdate", 1);
    return change;
}

int fans_after_nexus(int fans, int pd, vk::Random& random) {
    const float f = static_cast<float>(fans);
    const float p = static_cast<float>(pd);
    if (pd >= 1) return static_cast<int>(f + 3.f * p * random.range(1.5f, 5.f));
    // 10.5 is 3 times the largest factor, 3.5, so this branch is taken only if even the worst draw
    // leaves fans over. With 1000 fans and -10 points the loss lies between 15 and 105. Smaller
    // followings use the milder range below and stop at 0.
    if (10.5f * p + f > 0) return static_cast<int>(f + 3.f * p * random.range(0.5f, 3.5f));
    const int out = static_cast<int>(f + 3.f * p * random.range(0.5f, 2.f));
    return std::max(out, 0);
}

int fans_after_quit(int fans, int pd, vk::Random& random) {
    const float f = static_cast<float>(fans);
    const float p = static_cast<float>(pd);
    int out = fans;
    if (pd > 0)
        out = static_cast<int>(f + p * random.range(1.5f, 3.5f));
    else if (pd < 0)
        out = static_cast<int>(f - 0.75f * std::fabs(p) * random.range(0.5f, 1.5f));
    return std::max(out, 0);
}

void give_experience(vk::KeyValueStore& store, const TeamTally& heroes, vk::Random& random) {
    for (std::size_t i = 0; i < kExpKeys.size(); ++i) {
        const int e = store.get_int(kExpKeys[i]);
        // A player below level 1 (a market signing of level 0) learns as a level-1 player does:
        // skipped, it would never reach a level and never get a skill point.
        const int level = std::max(e / 100, 1);
        // The gain shrinks as the level rises. At 250 experience the level is 2, so a draw of 40
        // with 3 kills and 5 assists adds (40 + 15 + 10) / 2 = 32. Each player has a draw of their
        // own.
        const int r = random.range(30, 59);
        store.set_int(kExpKeys[i], e + (r + 5 * heroes[i].kills + 2 * heroes[i].assists) / level);
    }
}

// A result above 0 means Blue. The richer side's end of the range is stretched: with 20000 against
// 25000 and factor 1 the range runs from -125 to 100, so Blue wins on 100 parts of 225.
float draw_gold_weighted(int blue_gold, int red_gold, float factor, vk::Random& random) {
    const float d = static_cast<float>(blue_gold - red_gold);
    float lo = -100.f, hi = 100.f;
    // Gold starts at 2500 and only grows; an empty purse leaves the draw even rather than dividing by 0.
    if (d <= 0) {
        if (blue_gold != 0) lo = (d / static_cast<float>(blue_gold) * factor - 1.f) * 100.f;
    } else {
        if (red_gold != 0) hi = (d / static_cast<float>(red_gold) * factor + 1.f) * 100.f;
    }
    return random.range(lo, hi);
}

void write_nexus_result(vk::KeyValueStore& store, bool user_lost, const TeamTally& heroes,
                        vk::Random& random) {
    const bool won = !user_lost;
    if (store.get_int("GameMode") != 1 || store.get_int("hasToUpdate") == 1) {
        add_unranked_entry(store, won);
        if (store.get_int("InATournament") == 1) store.set_int("WonTourney", won ? 1 : 0);
    } else {
        if (won)
            grow_key(store, "WinsInARow");
        else
            store.set_int("WinsInARow", 0);
        // Both ranks are read before apply_ranked_result() rewrites them, and the fans below use
        // this same pd rather than the change cut at the rank floor.
        const int pd = rank_points(won, store.get_int("MyTeamRank"), store.get_int("EnemyRank"));
        apply_ranked_result(store, pd);
        store.set_int("MyFans", fans_after_nexus(store.get_int("MyFans"), pd, random));
    }
    grow_key(store, "Games");
    give_experience(store, heroes, random);
    store.set_int("TourneyStarted", 0);
    store.set_int("ComingFromGame", 1);
}

void write_quit_result(vk::KeyValueStore& store, int users_team, int blue_gold, int red_gold,
                       const TeamTally& heroes, vk::Random& random) {
    // Leaving after a ranked result is already stored must not count the match again, so this
    // comes before the draw and any write.
    if (store.get_int("hasToUpdate") == 1) return;
    const float v = draw_gold_weighted(blue_gold, red_gold, 1.f, random);
    // A draw of exactly 0 goes to Red.
    const int winner = v > 0 ? 1 : 2;
    if (store.get_int("GameMode") == 1) {
        const bool won = users_team == winner;
        int pd = rank_points(won, store.get_int("MyTeamRank"), store.get_int("EnemyRank"));
        // A quit moves the rank by at least 5 before the floor applies: a win worth 1 becomes 5
        // and a loss of -3 becomes -5.
        if (won) {
            grow_key(store, "WinsInARow");
            pd = std::max(pd, 5);
        } else {
            store.set_int("WinsInARow", 0);
            pd = std::min(pd, -5);
        }
        apply_ranked_result(store, pd);
        store.set_int("MyFans", fans_after_quit(store.get_int("MyFans"), pd, random));
    } else {
        add_unranked_entry(store, false);  // leaving mid-match is a forfeit
        if (store.get_int("InATournament") == 1) store.set_int("WonTourney", 0);
    }
    grow_key(store, "Games");
    give_experience(store, heroes, random);
    grow_key(store, "MatchesWatched");
}

// The factor 1.5 makes a gold lead weigh more than on a quit: 20000 against 25000 stretches the
// low end to -137.5. Rank, fans and history stay untouched here, and a tournament match counts as
// not won whichever side is drawn.
int skip_winner(vk::KeyValueStore& store, int blue_gold, int red_gold, vk::Random& random) {
    const float v = draw_gold_weighted(blue_gold, red_gold, 1.5f, random);
    grow_key(store, "MatchesWatched");
    if (store.get_int("InATournament") == 1) store.set_int("WonTourney", 0);
    store.set_int("TourneyStarted", 0);
    return v > 0 ? 1 : 2;
}

}  // namespace velkarn::match
