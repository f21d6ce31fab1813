/*
 * Holds the rules of the knock-out bracket as functions without state of their own. Slots 0 to 7
 * are the first round, 8 to 11 the semi-finals, 12 and 13 the final; a set mark means the team in
 * that slot is out. redraw works out the marks and the next opponent, and advance_sources reads
 * such marks to tell which slot fills which. The rest decides the end and the placing, fills in
 * texts, and reads and checks the reply that supplies the opponents.
 */
#include "velkarn/tournament/bracket.hpp"

#include <cstdint>

#include "velkarn/wire/team_list.hpp"

namespace velkarn::tournament {

// A string that is too short counts as a win for the first slot, so an empty one still gives a
// full bracket.
bool second_slot_won(std::string_view winners, int i) {
    return i >= 0 && static_cast<std::size_t>(i) < winners.size() &&
           winners[static_cast<std::size_t>(i)] == '1';
}

namespace {

void show(LostMarks& m, int slot) {
    m[static_cast<std::size_t>(slot)] = true;
}
void hide(LostMarks& m, int slot) {
    m[static_cast<std::size_t>(slot)] = false;
}

// The winner of first-round pair `pair` as a drawn team number (slot s holds team s + 1).
int first_round_winner(std::string_view c, int pair) {
    // Pair 2 holds slots 4 and 5: a '1' gives team 6, anything else team 5.
    return 2 * pair + (second_slot_won(c, pair) ? 2 : 1);
}

}  // namespace

// stage is one more than the number of matches played, and won is the result of the last one.
// Returns the drawn team number of the next opponent, or nothing when no match follows. Marks are
// changed in place, and slots not touched here keep what the caller passed in.
std::optional<int> redraw(int stage, int p, std::string_view c, bool won, LostMarks& marks) {
    const int p2 = kDirectEnemyIndex[static_cast<std::size_t>(p)];
    // Slot 5 leads to semi-final slot 10, whose rival is slot 11.
    const int q = 8 + p / 2;
    const int q2 = q ^ 1;  // 8 with 9, 10 with 11
    const bool upper = upper_half(p);

    // This covers our own pair too, with its drawn result; the branches below then put the
    // player's real result over it.
    for (int m = 0; m < 4; ++m) show(marks, second_slot_won(c, m) ? 2 * m : 2 * m + 1);

    std::optional<int> opponent;
    if (stage == 2) {
        if (won) {
            hide(marks, p);
            show(marks, p2);
            // The pair that meets ours in the semi-final.
            static constexpr std::array<int, 4> kFacingPair{1, 0, 3, 2};
            // From slot 5 we are pair 2, so pair 3 faces us and the opponent is team 7 or 8.
            opponent = first_round_winner(c, kFacingPair[static_cast<std::size_t>(p / 2)]);
        } else {
            show(marks, p);
            hide(marks, p2);
        }
    } else if (stage == 3 || stage == 4) {
        // Getting this far means the first match was won, whatever the drawn string says of our
        // pair.
        hide(marks, p);
        show(marks, p2);
        show(marks, second_slot_won(c, 4) ? 8 : 9);
        show(marks, second_slot_won(c, 5) ? 10 : 11);
        // Stage 4 is reached only through a won semi-final, and there won speaks of the final
        // instead.
        const bool semi_won = stage == 4 || won;
        if (semi_won) {
            hide(marks, q);
            show(marks, q2);
        } else {
            show(marks, q);
            hide(marks, q2);
        }
        // From the upper half with winners "000101", index 5 picks pair 3 and index 3 its second
        // slot, so the opponent is team 8.
        if (stage == 3 && won) {
            // The winner of the other half's semi-final.
            if (upper)
                opponent = second_slot_won(c, 5) ? first_round_winner(c, 3) : first_round_winner(c, 2);
            else
                opponent = second_slot_won(c, 4) ? first_round_winner(c, 1) : first_round_winner(c, 0);
        }
        if (stage == 4) {
            // The upper finalist stands in slot 12. It wins when we are upper and won, or when we
            // are lower and lost.
            const bool upper_won_final = upper == won;
            show(marks, upper_won_final ? 13 : 12);
            hide(marks, upper_won_final ? 12 : 13);
        }
    }
    return opponent;
}

// Entry i is the slot whose team moves into slot i, or -1 for none. Slots 12 and 13 name
// semi-final slots as their source, so a caller that copies must fill 8 to 11 first.
std::array<int, kSlots> advance_sources(int stage, const LostMarks& marks) {
    std::array<int, kSlots> src;
    src.fill(-1);
    for (int j = 0; j < kFirstRoundSlots; ++j)
        if (!marks[static_cast<std::size_t>(j)]) src[static_cast<std::size_t>(8 + j / 2)] = j;
    if (stage == 3 || stage == 4) {
        src[12] = marks[8] ? src[9] : src[8];
        src[13] = marks[10] ? src[11] : src[10];
    }
    return src;
}

bool tournament_ended(int stage, bool won_last) {
    return !won_last || stage == 4;
}

// Position 4 stands for the whole 5th to 8th group, out in the first round; 3 stands for both
// losing semi-finalists.
int final_position(int stage, bool won_last) {
    if (stage == 4) return won_last ? 1 : 2;
    if (stage == 3 && !won_last) return 3;
    return 4;
}

std::string replace_all(std::string text, std::string_view what, std::string_view with) {
    // An empty search text matches everywhere, so the loop below would not end.
    if (what.empty()) return text;
    // The search goes on after the inserted text, so a replacement that contains the searched word
    // is not replaced again.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

std::string conclusion_text(std::string text, int position, Prize prize, const std::string& tournament_name,
                            bool rewarded) {
    std::string reward, placing;
    const std::string amounts = "A reward of " + std::to_string(prize.gems) + " Gems and " +
                                std::to_string(prize.gold) + " Gold has been awarded to your team.";
    switch (position) {
        case 1:
            reward = amounts + " Also, you have now unlocked the next event.";
            placing = "You finished in first place!";
            break;
        case 2:
            reward = amounts;
            placing = "You finished in second place!";
            break;
        case 3:
            reward = "Sadly, there is no reward for finishing in this position.";
            placing = "You finished in 3rd or 4th position.";
            break;
        default:
            reward = "Sadly, there is no reward for finishing in this position.";
            placing = "You finished somewhere between the 5th and 8th positions.";
            break;
    }
    if (!rewarded) reward = "Sadly, there is no reward for finishing in this position.";
    text = replace_all(std::move(text), "REWARD", reward);
    text = replace_all(std::move(text), "POSITION", placing);
    // The name goes in last, so a tournament name containing REWARD or POSITION is left as it is.
    return replace_all(std::move(text), "TYPE", tournament_name);
}

DrawCandidates read_draw_candidates(std::string_view reply) {
    DrawCandidates c;
    std::vector<std::string> pieces;
    const auto records = wire::split(reply, ';');
    for (std::size_t r = 0; r + 1 < records.size(); ++r)
        for (auto& piece : wire::split(records[r], '|')) pieces.push_back(std::move(piece));
    auto read = [&c](const std::string& piece, std::string_view key) {
        c.last_value = wire::get_data_value(piece, key);
        return *c.last_value;
    };
    auto read_int = [&read](const std::string& piece, std::string_view key) {
        const auto v = wire::parse_int(read(piece, key));
        // A value that is no number or does not fit an int becomes 0 but is still added, which
        // keeps the lists in step.
        return v && *v >= INT32_MIN && *v <= INT32_MAX ? static_cast<int>(*v) : 0;
    };
    // The last three pieces are the reply's trailer.
    for (std::size_t i = 0; i + 3 < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        if (piece.find(wire::kKeyRank) != std::string::npos) {
            // Ranks are counted and their values dropped; the caller makes up its own.
            ++c.ranks;
        } else if (piece.find(wire::kKeyTeamFlag) != std::string::npos) {
            c.flags.push_back(read_int(piece, wire::kKeyTeamFlag));
        } else if (piece.find(wire::kKeyTeamName) != std::string::npos) {
            c.names.push_back(read(piece, wire::kKeyTeamName));
        } else if (piece.find(wire::kKeyGames) != std::string::npos) {
            c.games.push_back(read_int(piece, wire::kKeyGames));
        }
    }
    return c;
}

// Checks just the candidates that spread_index will pick, so a bad team elsewhere in the reply
// does not spoil the draw. SaveEnemies indexes the lists unchecked and relies on this.
bool draw_complete(const DrawCandidates& c) {
    const int n = static_cast<int>(c.names.size());
    if (n < kDrawnTeams) return false;
    for (int k = 1; k <= kDrawnTeams; ++k) {
        const int i = spread_index(k, n);
        const auto u = static_cast<std::size_t>(i);
        if (i < 0 || i >= c.ranks || u >= c.flags.size() || u >= c.games.size()) return false;
        if (!wire::team_fields_in_range(c.names[u], c.flags[u], c.games[u])) return false;
    }
    return true;
}

}  // namespace velkarn::tournament
