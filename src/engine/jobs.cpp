/*
 * Runs queued work and then its `done` callback, either in slices on the polling thread or on
 * worker threads. In both runners `done` runs inside poll(), so callbacks stay on the thread that
 * polls.
 */
#include "velkarn/engine/jobs.hpp"

#include <chrono>

namespace vk {

void InlineJobRunner::submit(Work work, Work done) {
    submit_steps(
        [work = std::move(work)] {
            if (work) work();
            return false;
        },
        std::move(done));
}

void InlineJobRunner::submit_steps(Step step, Work done) {
    queue_.emplace_back(std::move(step), std::move(done));
}

void InlineJobRunner::poll() {
    const auto start = std::chrono::steady_clock::now();
    while (!queue_.empty()) {
        // A step may submit more: a deque keeps its elements in place as it grows at the back.
        auto& [step, done] = queue_.front();
        // A step that returns true stays at the front and runs again. `done` is moved out before
        // the pop destroys it.
        if (!step || !step()) {
            Work finished = std::move(done);
            queue_.pop_front();
            if (finished) finished();
        }
        const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
        // Tested after a step, so each poll of a filled queue makes some progress even with a
        // budget of zero.
        if (!(spent.count() < budget_ms_)) break;
    }
}

ThreadJobRunner::ThreadJobRunner(unsigned threads) {
    if (threads == 0) threads = std::thread::hardware_concurrency();
    // hardware_concurrency may itself return 0 when the count is unknown.
    if (threads == 0) threads = 1;
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

ThreadJobRunner::~ThreadJobRunner() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stopping_ = true;
        // Work not yet started is dropped; work already running is finished before the join
        // returns.
        queue_.clear();
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void ThreadJobRunner::submit(Work work, Work done) {
    // Counted before it is queued, so a fast worker cannot lower the count first.
    ++in_flight_;
    {
        std::lock_guard<std::mutex> g(lock_);
        queue_.emplace_back(std::move(work), std::move(done));
    }
    wake_.notify_one();
}

void ThreadJobRunner::poll() {
    std::vector<Work> ready;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Swapped out so the callbacks run without the lock and may submit more work.
        ready.swap(finished_);
    }
    for (auto& d : ready) {
        d();
        --in_flight_;
    }
}

void ThreadJobRunner::wait_idle() {
    std::unique_lock<std::mutex> g(lock_);
    // Waits for the work only; the `done` callbacks still need a poll().
    idle_.wait(g, [this] { return queue_.empty() && busy_ == 0; });
}

void ThreadJobRunner::run() {
    std::unique_lock<std::mutex> g(lock_);
    while (true) {
        wake_.wait(g, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        auto [work, done] = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
        g.unlock();
        if (work) work();
        g.lock();
        --busy_;
        if (done)
            finished_.push_back(std::move(done));
        else
            --in_flight_;
        if (queue_.empty() && busy_ == 0) idle_.notify_all();
    }
}

}  // namespace vk
