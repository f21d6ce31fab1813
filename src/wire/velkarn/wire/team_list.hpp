#pragma once
// The game server's team lists (ladder, ranked opponent, tournament teams): records separated by
// ";", fields "key:value" separated by "|". Readers never look at the text after the last ";".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkarn::wire {

inline constexpr std::string_view kKeyId = "ID:";
inline constexpr std::string_view kKeyRank = "Rank:";
inline constexpr std::string_view kKeyTeamName = "Team Name:";
inline constexpr std::string_view kKeyTeamFlag = "Team Flag:";
inline constexpr std::string_view kKeyGames = "Games:";
inline constexpr std::string_view kKeyRankPosition = "RankPosition:";

struct TeamRecord {
    std::int64_t id = 0;
    int rank = 0;
    std::string name;
    int flag = 0;
    int games = 0;
    int rank_position = 0;
    friend bool operator==(const TeamRecord&, const TeamRecord&) = default;
};

// "ID:1|Rank:250|Team Name:Red Fox|Team Flag:3|Games:12|RankPosition:7" (no trailing ";").
std::string format_team_record(const TeamRecord& record);
// Appends the record and its ";" to out; cheaper than format_team_record for long lists.
void append_team_record(std::string& out, const TeamRecord& record);

// The short ladder a log-in downloads when the server offers it: each league's first rows, the
// asking team's own record and the ladder's last record, in position order, closed by this trailer
// instead of the full list's "end". Positions are those of the full ladder, so rows may be missing
// between records.
inline constexpr std::string_view kLadderViewTrailer = "view";
inline constexpr std::size_t kLadderViewRows = 20;  // the most rows the rank panel shows of a league

// League of a rank value as the rank panel groups the ladder: rank / 100 below 600, else 6.
int league_of_rank(int rank);

// Each record followed by ";", then the trailer (the piece readers skip).
std::string format_team_list(const std::vector<TeamRecord>& records, std::string_view trailer = "end");

// The field reader the game uses: the text after the first occurrence of key, cut before the
// first "|" after it. An empty key or data, or a key not found, gives `previous` back.
std::string get_data_value(std::string_view data, std::string_view key, std::string_view previous = {});

// Strict integer parse (optional sign, digits only, fits in 64 bits).
std::optional<std::int64_t> parse_int(std::string_view text);

// Reads a team list the way the game does: every piece but the last, a record with ID 0
// skipped. A record that lacks one of the six keys or holds a non-number where a number belongs
// is skipped and counted in *malformed (when given), so one bad record cannot shift the rest.
std::vector<TeamRecord> parse_team_list(std::string_view reply, int* malformed = nullptr);

// Whether a team's flag and game count lie in the ranges the server keeps and its name is an
// acceptable team name: what any team must have to be stored as an opponent.
bool team_fields_in_range(const std::string& name, int flag, int games);
// The same, and its rank in range too: only such a ladder record may be stored as an opponent.
bool team_record_in_range(const TeamRecord& record);

// Splits at every occurrence of sep (empty pieces kept; "" gives one empty piece).
std::vector<std::string> split(std::string_view text, char sep);
std::string join(const std::vector<std::string>& items, char sep);

}  // namespace velkarn::wire
