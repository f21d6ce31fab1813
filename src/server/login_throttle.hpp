#pragma once
// Wrong-password limit per e-mail: after `max_failures` wrong passwords within `window_s` seconds,
// log-ins to that account are refused until the window since the first of them has passed. Keeps
// password guessing to a few tries an hour; in memory, so a restart forgets it.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace velkarn::server {

class LoginThrottle {
  public:
    LoginThrottle(int max_failures, std::int64_t window_s) : max_failures_(max_failures), window_s_(window_s) {}

    // True while the e-mail has used up its wrong passwords for the current window.
    bool blocked(const std::string& email, std::int64_t now) {
        if (max_failures_ <= 0) return false;
        std::lock_guard lock(mutex_);
        auto it = failures_.find(email);
        if (it == failures_.end()) return false;
        if (now - it->second.since >= window_s_) {
            failures_.erase(it);
            return false;
        }
        return it->second.count >= max_failures_;
    }

    void failed(const std::string& email, std::int64_t now) {
        if (max_failures_ <= 0) return;
        std::lock_guard lock(mutex_);
        if (failures_.size() > kMaxTracked) forget_expired(now);
        auto& f = failures_[email];
        if (f.count == 0 || now - f.since >= window_s_) f = {0, now};
        ++f.count;
    }

    void succeeded(const std::string& email) {
        std::lock_guard lock(mutex_);
        failures_.erase(email);
    }

  private:
    struct Failures {
        int count = 0;
        std::int64_t since = 0;
    };
    // Bounds the memory a flood of made-up e-mails can take.
    static constexpr std::size_t kMaxTracked = 100000;

    void forget_expired(std::int64_t now) {
        for (auto it = failures_.begin(); it != failures_.end();) {
            it = now - it->second.since >= window_s_ ? failures_.erase(it) : std::next(it);
        }
    }

    const int max_failures_;
    const std::int64_t window_s_;
    std::mutex mutex_;
    std::unordered_map<std::string, Failures> failures_;
};

}  // namespace velkarn::server
