#include "ladder.hpp"

#include <algorithm>
#include <random>

#include "store.hpp"

namespace velkarn::server {
namespace {

// The store leaves positions 0; the snapshot's are index + 1.
bool same_teams(const std::vector<wire::TeamRecord>& shown, const std::vector<wire::TeamRecord>& read) {
    if (shown.size() != read.size()) return false;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto& a = shown[i];
        const auto& b = read[i];
        if (a.id != b.id || a.rank != b.rank || a.games != b.games || a.flag != b.flag || a.name != b.name) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::shared_ptr<const LadderSnapshot> Ladder::snapshot() const {
    std::lock_guard lk(snap_mutex_);
    return snap_;
}

std::shared_ptr<const LadderSnapshot> Ladder::build(std::vector<wire::TeamRecord> teams) {
    auto snap = std::make_shared<LadderSnapshot>();
    snap->teams = std::move(teams);
    const std::size_t n = snap->teams.size();
    snap->serialized.reserve(n * 80 + 8);
    snap->offsets.reserve(n + 1);
    snap->index_by_id.reserve(n);
    snap->index_by_name.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto& t = snap->teams[i];
        t.rank_position = static_cast<int>(i + 1);
        snap->offsets.push_back(snap->serialized.size());
        wire::append_team_record(snap->serialized, t);
        snap->index_by_id.emplace(t.id, i);
        snap->index_by_name.emplace(t.name, i);
        const int league = wire::league_of_rank(t.rank);
        if (i == 0 || league != wire::league_of_rank(snap->teams[i - 1].rank)) {
            snap->leagues.emplace_back(i, i + 1);
        } else {
            snap->leagues.back().second = i + 1;
        }
    }
    snap->offsets.push_back(snap->serialized.size());
    snap->serialized += "end";
    return snap;
}

std::string ladder_view(const LadderSnapshot& snap, std::string_view team_name) {
    const std::size_t n = snap.teams.size();
    std::vector<std::pair<std::size_t, std::size_t>> parts;  // index ranges, merged below
    parts.reserve(snap.leagues.size() + 2);
    for (const auto& [first, end] : snap.leagues)
        parts.emplace_back(first, std::min(end, first + wire::kLadderViewRows));
    if (const auto it = snap.index_by_name.find(team_name); it != snap.index_by_name.end()) {
        parts.emplace_back(it->second, it->second + 1);
    }
    if (n > 0) parts.emplace_back(n - 1, n);
    std::sort(parts.begin(), parts.end());
    std::string out;
    std::size_t done = 0;  // records before this index are written
    for (auto [first, end] : parts) {
        first = std::max(first, done);
        if (first >= end) continue;
        out.append(snap.serialized, snap.offsets[first], snap.offsets[end] - snap.offsets[first]);
        done = end;
    }
    out += wire::kLadderViewTrailer;
    return out;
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
                auto teams = store.ladder();
                if (!same_teams(snapshot()->teams, teams)) {
                    auto snap = build(std::move(teams));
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
