// The tournament draw's reply, read as the draw reads it: whatever the server sends, either the
// draw is refused (and the entry given back) or each of the eight teams it stores has an acceptable
// name and a flag and game count in the server's ranges, the last candidate always among them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "velkarn/tournament/bracket.hpp"
#include "velkarn/wire/limits.hpp"
#include "velkarn/wire/names.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velkarn::tournament;
    using namespace velkarn::wire;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const DrawCandidates c = read_draw_candidates(text);
    // One entry per piece at most, and pieces are at least a key long.
    if (static_cast<std::size_t>(c.ranks) + c.flags.size() + c.games.size() + c.names.size() > size / 5 + 1)
        std::abort();
    if (!draw_complete(c)) return 0;
    const int n = static_cast<int>(c.names.size());
    int previous = -1;
    for (int k = 1; k <= kDrawnTeams; ++k) {
        const int i = spread_index(k, n);
        if (i <= previous || i >= n) std::abort();
        previous = i;
        const auto u = static_cast<std::size_t>(i);
        if (check_team_name(c.names[u])) std::abort();
        if (c.flags[u] < 0 || c.flags[u] > kFlagMax || c.games[u] < 0 || c.games[u] > kCountMax) std::abort();
    }
    if (previous != n - 1) std::abort();
    return 0;
}
