#pragma once
// Work off the main thread. A job's work runs on a worker; its done callback is handed back and runs
// on the main thread at the next poll() (the world polls once a frame), so game code never sees a
// second thread. The inline runner does the work inside poll() instead: one slice a poll (tests), or
// as many as fit in a time budget, at least one, so work runs between frames where there are no
// threads (the browser page); a job given in slices (submit_steps) lets a frame stop inside it.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vk {

class JobRunner {
  public:
    using Work = std::function<void()>;
    using Step = std::function<bool()>;  // does a slice of a job; false once the job is done
    virtual ~JobRunner() = default;
    // `work` must not touch the world; `done` (may be empty) runs on the main thread after it.
    virtual void submit(Work work, Work done) = 0;
    // A job in slices: a worker runs them back to back; the inline runner can stop between them.
    virtual void submit_steps(Step step, Work done) {
        submit(
            [step = std::move(step)]() {
                while (step()) {
                }
            },
            std::move(done));
    }
    // Main thread: runs the done callbacks of finished work (the inline runner also does one job).
    virtual void poll() = 0;
    // How many jobs run at once.
    virtual unsigned workers() const = 0;
    // Jobs submitted and not yet handed back: a script's frames keep to the wall clock meanwhile.
    virtual std::size_t in_flight() const = 0;
};

class InlineJobRunner final : public JobRunner {
  public:
    // 0: one job a poll; else jobs run in a poll until this many milliseconds have passed.
    explicit InlineJobRunner(double budget_ms = 0) : budget_ms_(budget_ms) {}
    void submit(Work work, Work done) override;
    void submit_steps(Step step, Work done) override;
    void poll() override;
    unsigned workers() const override { return 1; }
    std::size_t in_flight() const override { return queue_.size(); }
    std::size_t queued() const { return queue_.size(); }

  private:
    double budget_ms_;
    std::deque<std::pair<Step, Work>> queue_;
};

class ThreadJobRunner final : public JobRunner {
  public:
    // 0 threads: one per core.
    explicit ThreadJobRunner(unsigned threads = 0);
    ~ThreadJobRunner() override;  // waits for the work already started; queued work is dropped
    ThreadJobRunner(const ThreadJobRunner&) = delete;
    ThreadJobRunner& operator=(const ThreadJobRunner&) = delete;
    void submit(Work work, Work done) override;
    void poll() override;
    unsigned workers() const override { return static_cast<unsigned>(threads_.size()); }
    std::size_t in_flight() const override { return in_flight_; }
    // Blocks until every submitted job's work has finished (benchmarks and tools; never in a frame).
    void wait_idle();

  private:
    void run();
    std::mutex lock_;
    std::condition_variable wake_, idle_;
    std::deque<std::pair<Work, Work>> queue_;
    std::vector<Work> finished_;
    unsigned busy_ = 0;
    std::atomic<std::size_t> in_flight_{0};
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vk
