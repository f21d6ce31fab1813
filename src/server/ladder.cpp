#include "ladder.hpp"

#include <algorithm>
#include <random>

#include "store.hpp"

namespace velkarn::server {

std::shared_ptr<const LadderSnapshot> Ladder::snapshot() const {
    std::lock_guard lk(snap_mutex_);
    return snap_;
}

std::shared_ptr<const LadderSnapshot> Ladder::build(std::vector<wire::TeamRecord> teams) {
    auto snap = std::make_shared<LadderSnapshot>();
    snap->teams = std::move(teams);
    snap->serialized.reserve(snap->teams.size() * 80 + 8);
    snap->index_by_id.reserve(snap->teams.size());
    for (std::size_t i = 0; i < snap->teams.size(); ++i) {
        auto& t = snap->teams[i];
        t.rank_position = static_cast<int>(i + 1);
        wire::append_team_record(snap->serialized, t);
        snap->index_by_id.emplace(t.id, i);
    }
    snap->serialized += "end";
    return snap;
}

void Ladder::recompute(Store& store) {
    std::unique_lock lk(run_mutex_);
    const std::uint64_t need = started_ + 1;  // a run that starts after this call arrived
    while (completed_ < need) {
        if (running_) {
            run_cv_.wait(lk);
            continue;
        }
        running_ = true;
        const std::uint64_t mine = ++started_;
        lk.unlock();
        try {
            // Writes counted before the read; any that land during it make the next call read again.
            const auto writes = writes_.load(std::memory_order_acquire);
            if (!store.exclusive() || writes != built_at_writes_) {
                auto snap = build(store.ladder());
                {
                    std::lock_guard s(snap_mutex_);
                    snap_ = std::move(snap);
                }
                built_at_writes_ = writes;
            }
        } catch (...) {
            lk.lock();
            running_ = false;
            run_cv_.notify_all();
            throw;
        }
        lk.lock();
        running_ = false;
        completed_ = mine;
        run_cv_.notify_all();
    }
}

int pick_enemy_index(const LadderSnapshot& snap, long long position, std::int64_t asker_id) {
    const auto n = static_cast<long long>(snap.teams.size());
    if (n == 0) return -1;
    const long long at = std::clamp(position, 1LL, n) - 1;
    if (snap.teams[static_cast<std::size_t>(at)].id != asker_id) return static_cast<int>(at);
    if (at + 1 < n) return static_cast<int>(at + 1);
    if (at > 0) return static_cast<int>(at - 1);
    return -1;
}

std::vector<std::size_t> pick_tournament_indexes(const LadderSnapshot& snap, long long rank,
                                                 std::int64_t asker_id, std::size_t want,
                                                 std::uint64_t seed) {
    const auto& t = snap.teams;
    // Ranks descend; find the first team at or below `rank`, then widen both ways by distance.
    auto it =
        std::partition_point(t.begin(), t.end(), [&](const wire::TeamRecord& r) { return r.rank > rank; });
    long long lo = static_cast<long long>(it - t.begin()) - 1;  // above rank
    auto hi = static_cast<std::size_t>(it - t.begin());         // at or below
    std::vector<std::size_t> near;
    const std::size_t pool = want * 2;
    while (near.size() < pool && (lo >= 0 || hi < t.size())) {
        const long long dlo = lo >= 0 ? t[static_cast<std::size_t>(lo)].rank - rank : -1;
        const long long dhi = hi < t.size() ? rank - t[hi].rank : -1;
        std::size_t take;
        if (dhi >= 0 && (dlo < 0 || dhi <= dlo)) {
            take = hi++;
        } else {
            take = static_cast<std::size_t>(lo--);
        }
        if (t[take].id != asker_id) near.push_back(take);
    }
    std::mt19937_64 rng(seed);
    std::shuffle(near.begin(), near.end(), rng);
    if (near.size() > want) near.resize(want);
    std::sort(near.begin(), near.end());
    return near;
}

}  // namespace velkarn::server
