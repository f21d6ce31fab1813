#pragma once
// Which team a session belongs to, for the requests that only need to know who is asking (the
// opponent draws), so that the game's most frequent request does not read the store each time.
// A session's team never changes (an account keeps its team name), so an entry can only be stale
// in that its session has ended since; entries are kept for a short while only, and such a late
// answer merely keeps that team out of its own draw. Uploads never use this: they check the
// session in the store, in the statement that writes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace velkarn::server {

class SessionTeams {
  public:
    static constexpr std::int64_t kKeepSeconds = 60;
    // Only live sessions are kept, so this bounds memory, not what an asker can make us store.
    static constexpr std::size_t kMaxEntries = 20000;

    std::optional<std::string> find(const std::string& token_digest, std::int64_t now) {
        std::lock_guard lk(m_);
        const auto it = teams_.find(token_digest);
        if (it == teams_.end()) return std::nullopt;
        if (now - it->second.since >= kKeepSeconds || now < it->second.since) {
            teams_.erase(it);
            return std::nullopt;
        }
        return it->second.team;
    }

    void put(const std::string& token_digest, const std::string& team, std::int64_t now) {
        std::lock_guard lk(m_);
        if (teams_.size() >= kMaxEntries) teams_.clear();  // all of it comes back from the store
        teams_.insert_or_assign(token_digest, Entry{team, now});
    }

  private:
    struct Entry {
        std::string team;
        std::int64_t since = 0;
    };
    std::mutex m_;
    std::unordered_map<std::string, Entry> teams_;
};

}  // namespace velkarn::server
