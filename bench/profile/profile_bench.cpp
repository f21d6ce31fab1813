// The profile store under the game's real load: the main screen's once-a-second burst of 38 writes,
// reads by name every frame, and a flush (focus loss, quit) of 200 changed keys.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "velkarn/profile/profile_store.hpp"
#include "velkarn/profile/records.hpp"

namespace {

namespace fs = std::filesystem;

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

void BM_TickerSecond(benchmark::State& state) {
    BenchFile file("ticker");
    auto store = velkarn::ProfileStore::open(file.path());
    fill_like_a_team(*store);
    const std::vector<std::string> timers = timer_keys();
    const std::string gold = "MyGold", energy = "MyEnergy", fans = "MyFans";
    float t = 5000.0f;
    int f = 50;
    for (auto _ : state) {
        // Every value changes, as it does while training runs.
        t -= 1.0f;
        store->set_float(gold, 2000.0f + t);
        store->set_float(energy, t * 0.01f);
        store->set_int(fans, ++f);
        for (const auto& key : timers) store->set_float(key, t);
    }
    state.counters["writes_per_iteration"] = 38;
}
BENCHMARK(BM_TickerSecond);

void BM_TickerSecondBuildingKeys(benchmark::State& state) {
    // The same burst with the keys built from role and stat each time, as game code may do.
    BenchFile file("ticker-keys");
    auto store = velkarn::ProfileStore::open(file.path());
    fill_like_a_team(*store);
    float t = 5000.0f;
    int f = 50;
    for (auto _ : state) {
        t -= 1.0f;
        store->set_float("MyGold", 2000.0f + t);
        store->set_float("MyEnergy", t * 0.01f);
        store->set_int("MyFans", ++f);
        for (int role = 1; role <= velkarn::kRoleCount; ++role)
            for (int stat = 1; stat <= velkarn::kStatCount; ++stat)
                store->set_float(velkarn::stat_timer_key(role, stat), t);
    }
}
BENCHMARK(BM_TickerSecondBuildingKeys);

void BM_ReadByName(benchmark::State& state) {
    BenchFile file("read");
    auto store = velkarn::ProfileStore::open(file.path());
    fill_like_a_team(*store);
    const std::string key = "TotalSuppStatTimer4";
    for (auto _ : state) benchmark::DoNotOptimize(store->get_float(key));
}
BENCHMARK(BM_ReadByName);

void BM_Flush200ChangedKeys(benchmark::State& state) {
    BenchFile file("flush");
    auto store = velkarn::ProfileStore::open(file.path());
    fill_like_a_team(*store);
    std::vector<std::string> keys;
    for (int i = 0; i < 200; ++i) keys.push_back("BenchKey" + std::to_string(i));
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
        const auto start = std::chrono::steady_clock::now();
        store->flush();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["keys_per_flush"] = 200;
}
BENCHMARK(BM_Flush200ChangedKeys)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
