#pragma once
// Worker pool for the HTTP server. cpp-httplib gives each connection a worker for as long as it
// stays open, idle keep-alive time included; a fixed pool is therefore starved by a handful of
// idle clients. This pool keeps a few workers ready and grows (up to a bound) whenever a
// connection arrives and no worker is free; workers above the minimum retire after a quiet spell.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace velkarn::server {

class ElasticPool final : public httplib::TaskQueue {
  public:
    ElasticPool(std::size_t min_threads, std::size_t max_threads)
        : min_(std::max<std::size_t>(1, min_threads)), max_(std::max(min_, max_threads)) {
        std::lock_guard lk(m_);
        for (std::size_t i = 0; i < min_; ++i) spawn_locked();
    }
    ~ElasticPool() override { shutdown(); }
    ElasticPool(const ElasticPool&) = delete;
    ElasticPool& operator=(const ElasticPool&) = delete;

    void enqueue(std::function<void()> fn) override {
        {
            std::lock_guard lk(m_);
            reap_locked();
            jobs_.push_back(std::move(fn));
            if (idle_ < jobs_.size() && live_ < max_) spawn_locked();
        }
        cv_.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard lk(m_);
            if (stopping_) return;
            stopping_ = true;
        }
        cv_.notify_all();
        std::list<std::thread> all;
        {
            std::lock_guard lk(m_);
            all.swap(threads_);
        }
        for (auto& t : all) t.join();
    }

    std::size_t live_threads() const {
        std::lock_guard lk(m_);
        return live_;
    }

  private:
    void spawn_locked() {
        ++live_;
        threads_.emplace_back([this] { work(); });
    }

    void reap_locked() {
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (std::find(exited_.begin(), exited_.end(), it->get_id()) != exited_.end()) {
                it->join();
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
        exited_.clear();
    }

    void work() {
        std::unique_lock lk(m_);
        for (;;) {
            ++idle_;
            const bool woke =
                cv_.wait_for(lk, std::chrono::seconds(30), [&] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty()) {
                if (stopping_ || (!woke && live_ > min_)) break;
                continue;
            }
            auto fn = std::move(jobs_.front());
            jobs_.pop_front();
            lk.unlock();
            fn();
            lk.lock();
        }
        --live_;
        if (!stopping_) exited_.push_back(std::this_thread::get_id());
    }

    const std::size_t min_;
    const std::size_t max_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::list<std::thread> threads_;
    std::vector<std::thread::id> exited_;
    std::size_t live_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace velkarn::server
