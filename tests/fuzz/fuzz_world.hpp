#pragma once
// A world for driving one online component with a fuzzed reply: every request is answered at once
// with the same text, the profile is a memory store, and the main screen is a stub. After the
// component has read the reply, profile_garbage() names the first stored value that lies outside
// what the game can use, or is empty.
#include <spdlog/spdlog.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "velkarn/engine/services.hpp"
#include "velkarn/engine/world.hpp"
#include "velkarn/online/main_screen.hpp"
#include "velkarn/wire/account_reply.hpp"
#include "velkarn/wire/limits.hpp"
#include "velkarn/wire/names.hpp"

namespace fuzz {

class OneReply final : public vk::HttpClient {
  public:
    std::string text;  // the reply to everything
    int requests = 0;
    vk::Pending<vk::HttpReply> post_form(const std::string&, const vk::FormFields&) override {
        return answer();
    }
    vk::Pending<vk::HttpReply> get(const std::string&) override { return answer(); }
    void poll() override {}
    std::size_t in_flight() const override { return 0; }

  private:
    vk::Pending<vk::HttpReply> answer() {
        ++requests;
        vk::Pending<vk::HttpReply> p;
        p.set(vk::HttpReply{text, text.size(), 200, true});
        return p;
    }
};

// Detached: the uploads read the resources from the profile, as they do during a match.
class StubScreen final : public velkarn::online::MainScreen {
  public:
    bool attached() const override { return false; }
    int myRankLeague() const override { return 1; }
};

struct Rig {
    vk::MemoryStore store;
    vk::HeadlessPlatform platform;
    OneReply http;
    std::unique_ptr<vk::World> world;

    Rig() {
        spdlog::set_level(spdlog::level::off);  // a line per refused reply would slow the run tenfold
        world = std::make_unique<vk::World>(7);
        world->services().store = &store;
        world->services().http = &http;
        world->services().platform = &platform;
        velkarn::online::set_main_screen_factory(
            [](vk::GameObject&) { return std::make_shared<StubScreen>(); });
    }
    ~Rig() {
        world.reset();
        velkarn::online::set_main_screen_factory(nullptr);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) world->step(1.0 / 60.0);
    }
};

inline bool ends_with(const std::string& s, const char* tail) {
    const std::string t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

inline bool starts_with(const std::string& s, const char* head) {
    return s.rfind(head, 0) == 0;
}

// The ranges the server keeps and the game reads; names the server would take.
inline std::string profile_garbage(const vk::MemoryStore& store) {
    using namespace velkarn::wire;
    for (const auto& [k, v] : store.floats)
        if (!std::isfinite(v) || std::fabs(v) > kResourceMax) return k + " holds " + std::to_string(v);
    for (const auto& [k, v] : store.ints) {
        long long lo = INT32_MIN, hi = INT32_MAX;
        if (ends_with(k, "Flag")) lo = 0, hi = kFlagMax;
        if (ends_with(k, "Icon")) lo = 0, hi = kIconMax;
        if (ends_with(k, "Exp") || ends_with(k, "Games") || k == "MyFans") lo = 0, hi = kCountMax;
        if (k == "MyGems") lo = -kCountMax, hi = kCountMax;
        if (k == "MyTeamRank" || ends_with(k, "Rank")) lo = kRankMin, hi = kRankMax;
        if (k == "TournamentLevel") lo = 0, hi = kTournamentMax;
        if (v < lo || v > hi) return k + " holds " + std::to_string(v);
    }
    for (const auto& [k, v] : store.strings) {
        const bool team =
            k == "MyTeamName" || k == "EnemyName" || (starts_with(k, "TEnemy") && ends_with(k, "Name"));
        const bool player = !team && starts_with(k, "My") && ends_with(k, "Name");
        if ((team && check_team_name(v)) || (player && check_player_name(v))) return k + " holds a bad name";
        if (starts_with(k, "My") && ends_with(k, "Stats") && !is_stat_string(v))
            return k + " holds a bad stat string";
    }
    return {};
}

inline void require_clean(const vk::MemoryStore& store) {
    const std::string why = profile_garbage(store);
    if (!why.empty()) {
        std::fprintf(stderr, "garbage in the profile: %s\n", why.c_str());
        std::abort();
    }
}

}  // namespace fuzz
