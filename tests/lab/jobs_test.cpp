// The job runners: work leaves the main thread, done callbacks come back on it, and only at poll().
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "velkarn/engine/jobs.hpp"

namespace {

TEST(ThreadJobRunner, WorkRunsOffTheCallerAndDoneRunsOnlyInPollOnTheCaller) {
    vk::ThreadJobRunner jobs(3);
    const auto me = std::this_thread::get_id();
    std::atomic<int> off_thread{0};
    std::vector<int> done;  // touched only by done callbacks: safe only if they run on this thread
    for (int i = 0; i < 50; ++i)
        jobs.submit([&] { off_thread += std::this_thread::get_id() != me; },
                    [&done, i, me] {
                        EXPECT_EQ(std::this_thread::get_id(), me);
                        done.push_back(i);
                    });
    jobs.wait_idle();
    EXPECT_EQ(off_thread, 50);
    EXPECT_TRUE(done.empty()) << "a done callback ran before poll()";
    jobs.poll();
    EXPECT_EQ(done.size(), 50u);
}

TEST(ThreadJobRunner, StoppingDropsQueuedWorkAndWaitsForStartedWork) {
    std::atomic<int> ran{0};
    {
        vk::ThreadJobRunner jobs(1);
        for (int i = 0; i < 100; ++i)
            jobs.submit([&] { std::this_thread::sleep_for(std::chrono::milliseconds(1)), ++ran; }, {});
    }  // must neither hang nor touch `ran` afterwards
    EXPECT_LT(ran, 100);
}

TEST(InlineJobRunner, OneJobAPollInOrder) {
    vk::InlineJobRunner jobs;
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i)
        jobs.submit([&seen, i] { seen.push_back(i); }, [&seen] { seen.push_back(-1); });
    jobs.poll();
    EXPECT_EQ(seen, (std::vector<int>{0, -1}));
    jobs.poll();
    jobs.poll();
    jobs.poll();  // nothing left: harmless
    EXPECT_EQ(seen, (std::vector<int>{0, -1, 1, -1, 2, -1}));
}

TEST(InlineJobRunner, ABudgetRunsJobsUntilItIsSpentAndAtLeastOne) {
    std::vector<int> seen;
    vk::InlineJobRunner all(1e9);  // more time than any test has: every queued job in one poll
    for (int i = 0; i < 3; ++i) all.submit([&seen, i] { seen.push_back(i); }, {});
    all.poll();
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    vk::InlineJobRunner spent(1);
    for (int i = 0; i < 3; ++i)
        spent.submit([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }, {});
    spent.poll();  // the first job alone spends the budget
    EXPECT_EQ(spent.queued(), 2u);
}

TEST(JobRunners, AJobInSlicesRunsWholeOnAWorkerAndASliceAPollInline) {
    // Three slices, then done; the done callback sees all three.
    auto job = [](std::atomic<int>& slices) { return [&slices] { return ++slices < 3; }; };
    std::atomic<int> on_worker{0}, inline_slices{0};
    int done = 0;
    vk::ThreadJobRunner threads(1);
    threads.submit_steps(job(on_worker), [&] { done += on_worker == 3; });
    threads.wait_idle();
    threads.poll();
    EXPECT_EQ(done, 1);
    vk::InlineJobRunner sliced;  // no budget: one slice a poll
    sliced.submit_steps(job(inline_slices), [&] { done += inline_slices == 3; });
    sliced.poll();
    EXPECT_EQ(inline_slices, 1);
    EXPECT_EQ(sliced.in_flight(), 1u);
    sliced.poll();
    sliced.poll();
    EXPECT_EQ(done, 2);
    EXPECT_EQ(sliced.in_flight(), 0u);
}

}  // namespace
