// The profile store under the game's real load: the main screen's once-a-second burst of 38 writes
// (timed as the game meets it, with the background writer asleep since its last write), against the
// same burst into a plain hash map in the same run; reads by name every frame; and the flushes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "velkarn/profile/profile_store.hpp"
#include "velkarn/profile/records.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A profile file of its own for one benchmark, removed afterwards.
struct BenchFile {
    explicit BenchFile(const std::string& name)
        : dir(fs::temp_directory_path() /
              ("velkarn-profile-bench-" + std::to_string(getpid()) + "-" + name)) {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~BenchFile() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path path() const { return dir / "profile.db"; }
    fs::path dir;
};

// The 35 remaining-time keys the ticker counts down: TopStatTimer1 ... ADCStatTimer7.
std::vector<std::string> timer_keys() {
    std::vector<std::string> keys;
    for (int role = 1; role <= velkarn::kRoleCount; ++role)
        for (int stat = 1; stat <= velkarn::kStatCount; ++stat)
            keys.push_back(velkarn::stat_timer_key(role, stat));
    return keys;
}

// A profile as the game leaves it after team creation, so lookups run in a full table.
void fill_like_a_team(velkarn::ProfileStore& store) {
    store.set_string("MyTeamName", "Red Fox Gaming");
    store.set_int("MyTeamRank", 100);
    store.set_int("MyGems", 5);
    store.set_float("MyGold", 2000.0f);
    store.set_float("MyEnergy", 100.0f);
    store.set_int("MyFans", 50);
    for (int role = 1; role <= velkarn::kRoleCount; ++role) {
        for (const char* field : {"Name", "Stats", "Others", "Rank"})
            store.set_string(velkarn::player_key(role, field), "000000000000000000000");
        for (const char* field : {"Icon", "Exp", "Age", "Salary", "Level"})
            store.set_int(velkarn::player_key(role, field), 100);
        for (int stat = 1; stat <= velkarn::kStatCount; ++stat) {
            store.set_float(velkarn::stat_timer_key(role, stat), 1e9f);
            store.set_float(velkarn::total_stat_timer_key(role, stat), 1e9f);
        }
    }
    store.flush();
}

// The ticker's second: gold, energy and fans, and every stat timer one second lower.
template <class Store>
void ticker_burst(Store& store, const std::vector<std::string>& timers, int second) {
    const float t = 5000.0f - static_cast<float>(second);
    store.set_float("MyGold", 2000.0f + t);
    store.set_float("MyEnergy", t * 0.01f);
    store.set_int("MyFans", 50 + second);
    for (const auto& key : timers) store.set_float(key, t);
}

// What the store's writer leaves behind it: nothing pending, the room given back.
struct PlainMap {
    using Value = std::variant<int, float, std::string>;
    std::unordered_map<std::string, Value> values, pending;
    void set(const std::string& k, Value v) {
        values.insert_or_assign(k, v);
        pending.insert_or_assign(k, std::move(v));
    }
    void set_float(const std::string& k, float v) { set(k, v); }
    void set_int(const std::string& k, int v) { set(k, v); }
    void written() { std::unordered_map<std::string, Value>().swap(pending); }
};

// Between bursts the game runs frames and the writer writes the last burst (it gathers writes for
// 50 ms) and goes back to sleep; 70 ms is enough for all of that, a second would change nothing.
constexpr auto kBetweenBursts = std::chrono::milliseconds(70);

void report_percentiles(benchmark::State& state, std::vector<double>& us) {
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = us.back();
}

template <class Burst, class Between>
void time_bursts(benchmark::State& state, Burst&& burst, Between&& between) {
    std::vector<double> us;
    for (auto _ : state) {
        between();
        std::this_thread::sleep_for(kBetweenBursts);
        const auto start = Clock::now();
        burst();
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        us.push_back(s * 1e6);
    }
    report_percentiles(state, us);
    state.counters["writes_per_burst"] = 38;
}

void BM_TickerBurstAfterTheWriterSlept(benchmark::State& state) {
    BenchFile file("burst");
    auto store = velkarn::ProfileStore::open(file.path());
    fill_like_a_team(*store);
    const auto timers = timer_keys();
    int second = 0;
    time_bursts(
        state, [&] { ticker_burst(*store, timers, ++second); }, [] {});
}
BENCHMARK(BM_TickerBurstAfterTheWriterSlept)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// The reference: the same burst into a plain hash map of values and one of changes, the changes
// handed on between bursts as the writer takes them.
void BM_TickerBurstIntoAPlainHashMap(benchmark::State& state) {
    PlainMap map;
    const auto timers = timer_keys();
    int second = 0;
    time_bursts(
        state, [&] { ticker_burst(map, timers, ++second); }, [&] { map.written(); });
    benchmark::DoNotOptimize(map.values.size());
}
BENCHMARK(BM_TickerBurstIntoAPlainHashMap)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_ReadByName(benchmark::State& state) {
    BenchFile file("read");
    auto store = velkarn::ProfileStore::open(file.path());
    fill_like_a_team(*store);
    const std::string key = "TotalSuppStatTimer4";
    for (auto _ : state) benchmark::DoNotOptimize(store->get_float(key));
}
BENCHMARK(BM_ReadByName);

// Every write to the file as the game's road makes them: a burst, written at once (as a focus loss
// or the writer would), then a quiet moment. The log grows by a few pages a write and is folded
// into the file every few hundred; the slowest flush shows whether that lands in one.
void BM_FlushOfABurst(benchmark::State& state) {
    BenchFile file("flush-burst");
    auto store = velkarn::ProfileStore::open(file.path());
    fill_like_a_team(*store);
    const auto timers = timer_keys();
    std::vector<double> us;
    int second = 0;
    for (auto _ : state) {
        ticker_burst(*store, timers, ++second);
        const auto start = Clock::now();
        store->flush();
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        us.push_back(s * 1e6);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    report_percentiles(state, us);
}
BENCHMARK(BM_FlushOfABurst)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1200);

void BM_Flush200ChangedKeys(benchmark::State& state) {
    BenchFile file("flush");
    auto store = velkarn::ProfileStore::open(file.path());
    fill_like_a_team(*store);
    std::vector<std::string> keys;
    for (int i = 0; i < 200; ++i) keys.push_back("BenchKey" + std::to_string(i));
    std::vector<double> us;
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int i = 0; i < 200; ++i) {
            switch (i % 3) {
                case 0:
                    store->set_int(keys[i], round * 1000 + i);
                    break;
                case 1:
                    store->set_float(keys[i], static_cast<float>(round) + 0.5f);
                    break;
                default:
                    store->set_string(keys[i], "value " + std::to_string(round));
            }
        }
        // Only the flush is timed; the writes before it are the ticker's business.
        const auto start = Clock::now();
        store->flush();
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        us.push_back(s * 1e6);
    }
    report_percentiles(state, us);
    state.counters["keys_per_flush"] = 200;
}
BENCHMARK(BM_Flush200ChangedKeys)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
