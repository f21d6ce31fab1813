#pragma once
// How many password guesses one source address gets at one account. Counted per account and
// address, so a stranger who guesses wrong only holds back his own address: the owner, on his own
// device, logs in as ever. Each attempt is counted before its password is checked (and forgotten
// when it was right), so guesses sent all at once cannot slip past the count while they are in
// flight. Past the free attempts each further one waits, and the wait doubles up to the longest.
#include <algorithm>
#include <cstdint>

namespace velkarn::server {

// What the store keeps for one account and address.
struct LoginAttempts {
    int failures = 0;                // attempts counted and not cleared by a right password
    std::int64_t blocked_until = 0;  // no attempt before this time (s since the epoch)
    std::int64_t last_at = 0;        // time of the last attempt counted
};

struct LoginLimit {
    int free_attempts = 10;  // 0: no limit
    std::int64_t longest_wait_s = 900;
    static constexpr std::int64_t kFirstWait = 30;
    // An address that has left an account alone this long starts afresh.
    static constexpr std::int64_t kForgetAfter = 24 * 3600;

    bool off() const { return free_attempts <= 0; }

    // The wait after the n-th counted attempt: none within the free attempts, then 30 s,
    // 60 s, 120 s ... up to the longest wait.
    std::int64_t wait_after(int n) const {
        if (off() || n < free_attempts) return 0;
        const int doublings = std::min(n - free_attempts, 20);
        return std::min(longest_wait_s, kFirstWait << doublings);
    }

    // Counts one attempt at `now`: 0 when it may go ahead, else the seconds it must still wait
    // (and `a` is left as it was).
    std::int64_t take(LoginAttempts& a, std::int64_t now) const {
        if (off()) return 0;
        if (a.last_at != 0 && now - a.last_at >= kForgetAfter && now >= a.blocked_until) a = {};
        if (now < a.blocked_until) return a.blocked_until - now;
        ++a.failures;
        a.last_at = now;
        if (const auto wait = wait_after(a.failures); wait > 0) a.blocked_until = now + wait;
        return 0;
    }
};

}  // namespace velkarn::server
