// The profile store under the game's real load: the main screen's once-a-second burst of 38 writes
// (timed as the game meets it, with the background writer asleep since its last write and the
// caches cold), against the same burst into a plain hash map and into a flat array (what touching
// memory after a sleep costs at least) in the same run; reads by name every frame; and the flushes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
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

// The keys the main screen's ticker writes, made once as it makes them: the 35 remaining-time keys
// it counts down (TopStatTimer1 ... ADCStatTimer7), stat by stat, and gold, energy and fans. The
// game's store gets them as its handles, as the ticker holds them; the references by name.
template <class K>
struct TickerKeys {
    K gold, energy, fans;
    std::vector<std::array<K, velkarn::kRoleCount>> timers;  // [stat][role]
    explicit TickerKeys(const std::function<K(const std::string&)>& make)
        : gold(make("MyGold")), energy(make("MyEnergy")), fans(make("MyFans")) {
        for (int stat = 1; stat <= velkarn::kStatCount; ++stat) {
            auto& row = timers.emplace_back();
            for (int role = 1; role <= velkarn::kRoleCount; ++role)
                row[static_cast<std::size_t>(role - 1)] = make(velkarn::stat_timer_key(role, stat));
        }
    }
};
using KeysByName = TickerKeys<std::string>;
const auto by_name = [](const std::string& name) { return name; };
using Handles = TickerKeys<vk::KeyValueStore::Key>;
Handles handles_of(vk::KeyValueStore& store) {
    return Handles([&store](const std::string& name) { return store.key(name); });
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

// The profile as a run of the game finds it: the team's file, opened at start.
std::unique_ptr<velkarn::ProfileStore> open_a_team(const BenchFile& file) {
    fill_like_a_team(*velkarn::ProfileStore::open(file.path()));
    return velkarn::ProfileStore::open(file.path());
}

// The ticker's second as the game makes it (uimanager::ResourceTick), through the store interface
// the game holds: gold and energy read and written, fans written, and every stat timer read and
// written one second lower (every timer running: the most it writes).
template <class Store, class K>
void ticker_burst(Store& store, const TickerKeys<K>& keys, int second) {
    const float gold = store.get_float(keys.gold);
    const float energy = store.get_float(keys.energy);
    store.set_float(keys.gold, gold + 0.01f);
    store.set_float(keys.energy, energy < 100.0f ? energy + 0.01f : 1.0f);
    store.set_int(keys.fans, 50 + second);
    for (const auto& row : keys.timers) {
        float left[velkarn::kRoleCount];
        for (std::size_t r = 0; r < row.size(); ++r) left[r] = store.get_float(row[r]) - 1;
        for (std::size_t r = 0; r < row.size(); ++r) store.set_float(row[r], left[r] > 0 ? left[r] : 1e6f);
    }
}

// The reference: a plain hash map of values, and one of changes that the writer empties between
// bursts, its room given back.
struct PlainMap {
    using Value = std::variant<int, float, std::string>;
    std::unordered_map<std::string, Value> values, pending;
    void set(const std::string& k, Value v) {
        values.insert_or_assign(k, v);
        pending.insert_or_assign(k, std::move(v));
    }
    float get_float(const std::string& k) {
        auto it = values.find(k);
        return it == values.end() ? 0.0f : std::get<float>(it->second);
    }
    void set_float(const std::string& k, float v) { set(k, v); }
    void set_int(const std::string& k, int v) { set(k, v); }
    void written() { std::unordered_map<std::string, Value>().swap(pending); }
};

// The floor: the same reads and writes into a flat array of floats by fixed places, nothing
// looked up and nothing kept for a writer. What is left is what the cold caches cost.
struct FlatArray {
    std::array<float, 256> values{};
};
void ticker_burst(FlatArray& a, const KeysByName& keys, int second) {
    float* v = a.values.data();
    v[200] += 0.01f;
    v[201] = v[201] < 100.0f ? v[201] + 0.01f : 1.0f;
    v[202] = static_cast<float>(50 + second);
    for (std::size_t stat = 0; stat < keys.timers.size(); ++stat)
        for (std::size_t r = 0; r < velkarn::kRoleCount; ++r) {
            float& t = v[stat * velkarn::kRoleCount + r];
            t = t - 1 > 0 ? t - 1 : 1e6f;
        }
}

// Between bursts the game runs frames. The writer looks for changes every quarter second, so here it
// writes the last few bursts between every fourth pair of them (in the game, each burst before the
// next) and sleeps again: a burst always finds it asleep, as in the game.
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
    auto store = open_a_team(file);
    vk::KeyValueStore& game_store = *store;  // as the game holds it
    const Handles keys = handles_of(game_store);
    int second = 0;
    time_bursts(
        state, [&] { ticker_burst(game_store, keys, ++second); }, [] {});
}
BENCHMARK(BM_TickerBurstAfterTheWriterSlept)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// The same burst by the keys' names, as the ticker made it before it kept handles.
void BM_TickerBurstByNameAfterTheWriterSlept(benchmark::State& state) {
    BenchFile file("burst-by-name");
    auto store = open_a_team(file);
    vk::KeyValueStore& game_store = *store;
    const KeysByName keys(by_name);
    int second = 0;
    time_bursts(
        state, [&] { ticker_burst(game_store, keys, ++second); }, [] {});
}
BENCHMARK(BM_TickerBurstByNameAfterTheWriterSlept)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

// The reference: the same burst into a plain hash map of values and one of changes, the changes
// handed on between bursts as the writer takes them.
void BM_TickerBurstIntoAPlainHashMap(benchmark::State& state) {
    PlainMap map;
    const KeysByName keys(by_name);
    map.set_float(keys.gold, 2000.0f);
    map.set_float(keys.energy, 50.0f);
    for (const auto& row : keys.timers)
        for (const auto& k : row) map.set_float(k, 1e6f);
    int second = 0;
    time_bursts(
        state, [&] { ticker_burst(map, keys, ++second); }, [&] { map.written(); });
    benchmark::DoNotOptimize(map.values.size());
}
BENCHMARK(BM_TickerBurstIntoAPlainHashMap)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_TickerBurstIntoAFlatArray(benchmark::State& state) {
    const KeysByName keys(by_name);
    FlatArray flat;
    int second = 0;
    time_bursts(
        state, [&] { ticker_burst(flat, keys, ++second); }, [] {});
    benchmark::DoNotOptimize(flat.values.data());
}
BENCHMARK(BM_TickerBurstIntoAFlatArray)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_ReadByName(benchmark::State& state) {
    BenchFile file("read");
    auto store = open_a_team(file);
    const std::string key = "TotalSuppStatTimer4";
    for (auto _ : state) benchmark::DoNotOptimize(store->get_float(key));
}
BENCHMARK(BM_ReadByName);

// Every write to the file as the game's road makes them: a burst, written at once (as a focus loss
// or the writer would), then a quiet moment. The log grows by a few pages a write and is folded
// into the file every few hundred; the slowest flush shows whether that lands in one.
void BM_FlushOfABurst(benchmark::State& state) {
    BenchFile file("flush-burst");
    auto store = open_a_team(file);
    const Handles keys = handles_of(*store);
    std::vector<double> us;
    int second = 0;
    for (auto _ : state) {
        ticker_burst(*store, keys, ++second);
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
