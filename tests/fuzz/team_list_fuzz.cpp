// Ladder, ranked opponent and tournament candidates: team lists from the server, read the way the
// game reads them. No record with a separator in a field, nothing read past the list, and what is
// read survives a write and a read again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "velkarn/wire/team_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velkarn::wire;
    const std::string text(reinterpret_cast<const char*>(data), size);
    int malformed = 0;
    const auto records = parse_team_list(text, &malformed);
    if (malformed < 0) std::abort();
    for (const auto& r : records) {
        if (r.id == 0) std::abort();  // a record with ID 0 is never taken
        if (r.name.find_first_of(";|") != std::string::npos) std::abort();
    }
    int again_malformed = 0;
    const auto again = parse_team_list(format_team_list(records), &again_malformed);
    // Names holding a key of their own ("Rank:") may read differently; plain ones must round-trip.
    bool plain = true;
    for (const auto& r : records)
        for (auto key : {kKeyId, kKeyRank, kKeyTeamName, kKeyTeamFlag, kKeyGames, kKeyRankPosition})
            if (r.name.find(key) != std::string::npos) plain = false;
    if (plain && (again != records || again_malformed != 0)) std::abort();

    // The field reader of the tournament draw on every piece of every record but the last.
    const auto pieces = split(text, ';');
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
        for (const auto& piece : split(pieces[i], '|'))
            for (auto key : {kKeyRank, kKeyTeamFlag, kKeyTeamName, kKeyGames}) {
                const std::string v = get_data_value(piece, key, "previous");
                if (v.find('|') != std::string::npos) std::abort();
                (void)parse_int(v);
            }
    if (join(split(text, ';'), ';') != text) std::abort();
    return 0;
}
