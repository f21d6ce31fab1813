#pragma once
// The eight-team knockout bracket as plain data: which slots show a lost mark after each stage, who
// our next opponent is, how the draw spreads candidates, and what a placing pays. The Tournament
// component turns these into UI and profile writes.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkarn::tournament {

constexpr int kSlots = 14;  // 0-7 first round, 8-11 semi-finals, 12-13 final
constexpr int kFirstRoundSlots = 8;
constexpr int kDrawnTeams = 8;  // "TEnemy1" to "TEnemy8"

using LostMarks = std::array<bool, kSlots>;
// The first-round opponent of each first-round slot.
constexpr std::array<int, kFirstRoundSlots> kDirectEnemyIndex{1, 0, 3, 2, 5, 4, 7, 6};

// "1" at position i means the second (odd) slot of that pair won. Anything but '1', or a missing
// character, reads as "0" so a damaged results string cannot break the bracket.
bool second_slot_won(std::string_view winners, int i);

// Our half of the bracket is the upper one for first-round slots 0 to 3.
inline bool upper_half(int our_slot) {
    return our_slot <= 3;
}

// Applies the lost marks of a redraw at `stage` on top of `marks` (the marks already shown stay
// unless the stage says otherwise) and returns the drawn team (1 to 8) we meet next, if any.
std::optional<int> redraw(int stage, int our_slot, std::string_view winners, bool won_last, LostMarks& marks);

// Which first-round slot feeds each later slot's flag and initials, after the marks are set.
// Returns for every slot 8..13 the first-round slot whose team it shows (-1: unchanged).
std::array<int, kSlots> advance_sources(int stage, const LostMarks& marks);

// Placing once a tournament has ended: 1 won the final, 2 lost it, 3 lost the semi-final, 4 lost
// the first round. `stage` is the stage after the match just played.
int final_position(int stage, bool won_last);
bool tournament_ended(int stage, bool won_last);

// Candidate index for drawn team k (1 to 8) out of n candidates; below 0 when n < 8.
inline int spread_index(int k, int n) {
    return (k * n) / 8 - 1;
}

// The teams of a draw reply, in reply order: every piece of every record but the last, all but the
// final three pieces, each key read from any piece that holds it. The server's rank is not kept:
// the draw gives every rank piece a value of its own.
struct DrawCandidates {
    int ranks = 0;
    std::vector<int> flags, games;  // a value that is not a whole number reads 0
    std::vector<std::string> names;
    std::optional<std::string> last_value;  // the last field read
};
DrawCandidates read_draw_candidates(std::string_view reply);

// Whether the eight spread candidates can all be stored: each present in every list, with an
// acceptable team name and a flag and game count in the server's ranges.
bool draw_complete(const DrawCandidates& candidates);

struct Prize {
    int gems = 0;
    int gold = 0;
};

// The conclusion text for a placing, from a template with "POSITION", "REWARD" and "TYPE". A
// finalist who was not paid (a resignation) reads the no-reward text.
std::string conclusion_text(std::string text, int position, Prize prize, const std::string& tournament_name,
                            bool rewarded = true);

// Replaces every occurrence of `what` in `text`.
std::string replace_all(std::string text, std::string_view what, std::string_view with);

}  // namespace velkarn::tournament
