#pragma once
// The ladder as the endpoints serve it: an immutable snapshot (teams in position order and the
// serialised list) rebuilt by each recomputation and shared by every reader until the next one.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velkarn/wire/team_list.hpp"

namespace velkarn::server {

class Store;

struct LadderSnapshot {
    std::vector<wire::TeamRecord> teams;  // highest rank first; rank_position = index + 1
    std::string serialized;               // the full list reply, served as it is to every reader
    std::vector<std::size_t> offsets;     // where record i starts in serialized; one more for the end
    // Runs of teams of one league (first index, end index), in ladder order.
    std::vector<std::pair<std::size_t, std::size_t>> leagues;
    std::unordered_map<std::int64_t, std::size_t> index_by_id;
    std::unordered_map<std::string_view, std::size_t> index_by_name;  // views into teams' names
};

// The short ladder for the team named `team_name` (which may be absent): each league's first
// rows, that team's record and the last record, in ladder order, as the game's rank panel and
// opponent request need them.
std::string ladder_view(const LadderSnapshot& snap, std::string_view team_name);

class Ladder {
  public:
    std::shared_ptr<const LadderSnapshot> snapshot() const;
    // Recomputes from the store. Callers arriving while one runs wait for the next, which then
    // serves them all: a burst of requests costs at most two recomputations. A ladder read that
    // equals the current one keeps the current snapshot, so readers share one per change.
    void recompute(Store& store);

    static std::shared_ptr<const LadderSnapshot> build(std::vector<wire::TeamRecord> teams);

    // Called after every write to a ladder team through this process.
    void touch() { writes_.fetch_add(1, std::memory_order_acq_rel); }

  private:
    mutable std::mutex snap_mutex_;
    std::shared_ptr<const LadderSnapshot> snap_ = build({});

    std::mutex run_mutex_;
    std::condition_variable run_cv_;
    bool running_ = false;
    std::uint64_t started_ = 0;
    std::uint64_t completed_ = 0;
    std::atomic<std::uint64_t> writes_{0};
    std::uint64_t built_at_writes_ = ~std::uint64_t{0};  // none built yet
};

// Position (1-based) nearest to `position` that is not the asking team; -1 when none.
int pick_enemy_index(const LadderSnapshot& snap, long long position, std::int64_t asker_id);
// Indexes of up to `want` teams drawn from the 2*want teams nearest to `rank`, highest rank first.
std::vector<std::size_t> pick_tournament_indexes(const LadderSnapshot& snap, long long rank,
                                                 std::int64_t asker_id, std::size_t want, std::uint64_t seed);

}  // namespace velkarn::server
