// A child process writes without pause and is killed (SIGKILL) at a random moment. Afterwards the
// profile must open, hold one consistent moment of the child's writes (never half a batch), never go
// back in time across kills, and hold everything written more than a second before the kill.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_dir.hpp"
#include "velkarn/profile/profile_store.hpp"

using velkarn::ProfileOpenState;
using velkarn::ProfileStore;
using velkarn::testing::TempDir;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBatchInts = 20;
constexpr int kMaxSamples = 1 << 17;

// What the child has written, in memory shared with the parent. CLOCK_MONOTONIC is the same clock
// in both processes.
struct Progress {
    struct Sample {
        std::int64_t at_ns;
        int counter;
    };
    int count;
    Sample samples[kMaxSamples];
};

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

[[noreturn]] void child_writes(const std::filesystem::path& path, Progress* progress) {
    auto store = ProfileStore::open(path);
    auto state = store->open_status().state;
    if (state != ProfileOpenState::Opened && state != ProfileOpenState::Created) _exit(3);
    std::vector<std::string> batch_keys;
    for (int k = 0; k < kBatchInts; ++k) batch_keys.push_back("Batch" + std::to_string(k));
    int c = store->get_int("Counter");
    for (;;) {
        ++c;
        store->set_int("Counter", c);
        {
            // The batch spans a pause, so a write-behind that cut batches would be caught.
            auto batch = store->batch();
            store->set_float("BatchFloat", static_cast<float>(c));
            for (int k = 0; k < kBatchInts; ++k) {
                store->set_int(batch_keys[static_cast<std::size_t>(k)], c);
                if (k == kBatchInts / 2) std::this_thread::sleep_for(200us);
            }
            store->set_string("BatchText", "value " + std::to_string(c));
        }
        if (progress->count < kMaxSamples) {
            progress->samples[progress->count] = {now_ns(), c};
            ++progress->count;
        }
        std::this_thread::sleep_for(100us);
    }
}

struct Trial {
    std::filesystem::path path;
    Progress* progress = nullptr;
    pid_t pid = -1;
    Clock::time_point kill_at;
    std::int64_t killed_ns = 0;
};

// Leaves no child running when a check fails half-way.
struct ReapOnExit {
    std::vector<Trial>& trials;
    ~ReapOnExit() {
        for (Trial& t : trials)
            if (t.pid > 0) {
                ::kill(t.pid, SIGKILL);
                waitpid(t.pid, nullptr, 0);
            }
    }
};

void start(Trial& t) {
    t.progress->count = 0;
    t.pid = fork();
    ASSERT_GE(t.pid, 0) << "fork failed";
    if (t.pid == 0) child_writes(t.path, t.progress);
}

void kill_and_reap(Trial& t) {
    t.killed_ns = now_ns();
    ::kill(t.pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(t.pid, &status, 0), t.pid);
    t.pid = -1;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child ended by itself (exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << ")";
}

// Checks the file after a kill and returns the counter it holds.
int check_after_kill(const Trial& t, int counter_before) {
    auto store = ProfileStore::open(t.path);
    auto state = store->open_status().state;
    EXPECT_TRUE(state == ProfileOpenState::Opened || state == ProfileOpenState::Created)
        << "after the kill the profile opened as: " << velkarn::to_string(state) << " "
        << store->open_status().message;
    const int counter = store->get_int("Counter");
    const int batch = store->get_int("Batch0");
    for (int k = 1; k < kBatchInts; ++k) EXPECT_EQ(store->get_int("Batch" + std::to_string(k)), batch) << k;
    EXPECT_EQ(store->get_float("BatchFloat"), static_cast<float>(batch));
    EXPECT_EQ(store->get_string("BatchText"), batch == 0 ? "" : "value " + std::to_string(batch));
    // The counter is written just before its batch, so the file holds the two equal or one apart.
    EXPECT_TRUE(counter == batch || counter == batch + 1) << counter << " vs batch " << batch;
    EXPECT_GE(counter, counter_before) << "a kill took back values that were already in the file";

    int last_written = counter_before, due = counter_before;
    for (int i = 0; i < t.progress->count; ++i) {
        const auto& s = t.progress->samples[i];
        last_written = s.counter;
        if (s.at_ns <= t.killed_ns - 1'000'000'000) due = s.counter;
    }
    EXPECT_GE(counter, due) << "a write made more than a second before the kill was lost";
    EXPECT_LE(counter, last_written + 1);
    return counter;
}

Progress* shared_progress() {
    void* p = mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(p, MAP_FAILED);
    return static_cast<Progress*>(p);
}

}  // namespace

TEST(ProfileKill, KilledAtRandomMomentsTheProfileStaysWhole) {
    // Short lives, so kills land while opening, creating the file, writing and checkpointing. Four
    // files side by side, each killed 25 times; a file's counter must never go back across kills.
    TempDir dir;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    constexpr int kLanes = 4, kRounds = 25;
    std::uniform_int_distribution<int> life_us(0, 150000);
    // A lane that has not yet lived past its first commit (a slow, loaded machine) gets longer lives,
    // so every file also sees kills after real writes.
    std::uniform_int_distribution<int> long_life_us(150000, 800000);
    std::vector<Trial> lanes(kLanes);
    ReapOnExit reap{lanes};
    std::vector<int> counters(kLanes, 0);
    for (int lane = 0; lane < kLanes; ++lane) {
        lanes[lane].path = dir / ("profile" + std::to_string(lane) + ".db");
        lanes[lane].progress = shared_progress();
        ASSERT_NE(lanes[lane].progress, MAP_FAILED);
    }
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto begin = Clock::now();
        std::vector<Trial*> order;
        for (int lane = 0; lane < kLanes; ++lane) {
            Trial& t = lanes[lane];
            const bool lengthen = round >= kRounds / 2 && counters[lane] == 0;
            t.kill_at = begin + std::chrono::microseconds(lengthen ? long_life_us(rng) : life_us(rng));
            ASSERT_NO_FATAL_FAILURE(start(t));
            order.push_back(&t);
        }
        std::sort(order.begin(), order.end(), [](Trial* a, Trial* b) { return a->kill_at < b->kill_at; });
        for (Trial* t : order) {
            std::this_thread::sleep_until(t->kill_at);
            ASSERT_NO_FATAL_FAILURE(kill_and_reap(*t));
        }
        for (int lane = 0; lane < kLanes; ++lane) {
            SCOPED_TRACE("lane " + std::to_string(lane));
            counters[lane] = check_after_kill(lanes[lane], counters[lane]);
        }
    }
    for (int lane = 0; lane < kLanes; ++lane) {
        EXPECT_GT(counters[lane], 0) << "no kill of lane " << lane << " came after a write reached the file";
        munmap(lanes[lane].progress, sizeof(Progress));
    }
}

TEST(ProfileKill, WritesOlderThanASecondSurviveTheKill) {
    // Longer lives, side by side on separate files, so the one-second bound is really exercised.
    TempDir dir;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> life_ms(1100, 1600);
    std::vector<Trial> trials(6);
    ReapOnExit reap{trials};
    const auto begin = Clock::now();
    for (std::size_t i = 0; i < trials.size(); ++i) {
        trials[i].path = dir / ("profile" + std::to_string(i) + ".db");
        trials[i].progress = shared_progress();
        ASSERT_NE(trials[i].progress, MAP_FAILED);
        trials[i].kill_at = begin + std::chrono::milliseconds(life_ms(rng));
        ASSERT_NO_FATAL_FAILURE(start(trials[i]));
    }
    std::sort(trials.begin(), trials.end(),
              [](const Trial& a, const Trial& b) { return a.kill_at < b.kill_at; });
    for (Trial& t : trials) {
        std::this_thread::sleep_until(t.kill_at);
        ASSERT_NO_FATAL_FAILURE(kill_and_reap(t));
    }
    for (Trial& t : trials) {
        SCOPED_TRACE(t.path.filename().string());
        int counter = check_after_kill(t, 0);
        EXPECT_GT(counter, 0);
        munmap(t.progress, sizeof(Progress));
    }
}
