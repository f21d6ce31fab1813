#pragma once
// Password hashing on a few threads of its own. Each Argon2id check takes 19 MiB while it runs:
// run on the request's own thread, a burst of log-ins or sign-ups would take a worker and 19 MiB
// each, up to the worker cap. Here at most `threads` hashes run at once and at most `queue` more
// wait; a request past that is told the server is busy before anything was counted or checked.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "waiting.hpp"

namespace velkarn::server {

class HashPool {
  public:
    HashPool(std::size_t threads, std::size_t queue)
        : threads_(std::max<std::size_t>(1, threads)), capacity_(threads_ + queue) {
        for (std::size_t i = 0; i < threads_; ++i) workers_.emplace_back([this] { work(); });
    }
    ~HashPool() {
        {
            std::lock_guard lk(m_);
            stopping_ = true;
        }
        cv_.notify_all();
        for (auto& t : workers_) t.join();
    }
    HashPool(const HashPool&) = delete;
    HashPool& operator=(const HashPool&) = delete;

    // A place in the pool, held from before the attempt is counted until its hash is done.
    class Ticket {
      public:
        Ticket(Ticket&& o) noexcept : pool_(o.pool_) { o.pool_ = nullptr; }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        Ticket& operator=(Ticket&&) = delete;
        ~Ticket() {
            if (pool_ != nullptr) pool_->release();
        }
        // Runs f on a pool thread and waits for its result; the ticket is used up.
        template <typename F>
        auto run(F&& f) -> decltype(f()) {
            std::packaged_task<decltype(f())()> task(std::forward<F>(f));
            auto done = task.get_future();
            pool_->push([&task] { task(); });
            const Waiting waiting;
            auto r = done.get();
            return r;
        }

      private:
        friend class HashPool;
        explicit Ticket(HashPool* p) : pool_(p) {}
        HashPool* pool_;
    };

    // A ticket, or nullopt when every thread is busy and the queue is full.
    std::optional<Ticket> reserve() {
        std::lock_guard lk(m_);
        if (admitted_ >= capacity_) return std::nullopt;
        ++admitted_;
        return Ticket(this);
    }

    std::size_t threads() const { return threads_; }
    std::size_t capacity() const { return capacity_; }

  private:
    void push(std::function<void()> job) {
        {
            std::lock_guard lk(m_);
            jobs_.push_back(std::move(job));
        }
        cv_.notify_one();
    }
    void release() {
        std::lock_guard lk(m_);
        --admitted_;
    }
    void work() {
        std::unique_lock lk(m_);
        for (;;) {
            cv_.wait(lk, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lk.unlock();
            job();
            lk.lock();
        }
    }

    const std::size_t threads_;
    const std::size_t capacity_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> workers_;
    std::size_t admitted_ = 0;
    bool stopping_ = false;
};

}  // namespace velkarn::server
