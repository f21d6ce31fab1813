#pragma once
// A management scene on a memory store, a recording audio, a headless platform and an HTTP client
// whose answers the test sets.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "velkarn/engine/services.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"
#include "velkarn/management/scene.hpp"
#include "velkarn/management/uimanager.hpp"

namespace mt {

// Records every post and answers it with the next canned text (empty when none is left).
class CannedHttp final : public vk::HttpClient {
  public:
    struct Request {
        std::string url;
        vk::FormFields fields;
    };
    // The request is noted at once, but its answer stays pending until poll() runs, so the caller
    // goes through a real gap between asking and hearing back.
    vk::Pending<vk::HttpReply> post_form(const std::string& url, const vk::FormFields& fields) override {
        requests.push_back({url, fields});
        return answer();
    }
    vk::Pending<vk::HttpReply> get(const std::string& url) override {
        requests.push_back({url, {}});
        return answer();
    }
    // Settles the waiting requests in the order they were made, each taking one text from the
    // front of replies. While down is set they get a default reply and no canned text is used up,
    // so the texts are still there once down is cleared.
    void poll() override {
        for (auto& p : waiting) p.set(down ? vk::HttpReply{} : vk::HttpReply{next_text(), 0, 200, true});
        waiting.clear();
    }
    bool down = false;  // the server does not answer at all
    std::size_t in_flight() const override { return waiting.size(); }

    std::deque<std::string> replies;
    std::vector<Request> requests;

  private:
    // The check comes first because front() on an empty deque is undefined. The text is copied out
    // before pop_front() destroys it.
    std::string next_text() {
        if (replies.empty()) return {};
        std::string t = replies.front();
        replies.pop_front();
        return t;
    }
    vk::Pending<vk::HttpReply> answer() {
        vk::Pending<vk::HttpReply> p;
        waiting.push_back(p);
        return p;
    }
    std::vector<vk::Pending<vk::HttpReply>> waiting;
};

// Online components as a test wants them to answer.
class FakeOnline final : public velkarn::management::OnlinePort {
  public:
    // The flags are the answers the port gives: turning off enemy or rank_data holds a queue back.
    // The counters tell how often the scene called.
    bool account_flow = false, rank_data = true, enemy = true;
    int get_enemy_calls = 0, ladder_builds = 0, uploads = 0, reach_checks = 0, accounts = 0;
    vk::KeyValueStore* store = nullptr;
    std::vector<float> gold_at_upload;  // "MyGold" as each account upload would send it
    std::vector<std::string> account_args;
    bool has_account_flow() override { return account_flow; }
    bool has_rank_data() override { return rank_data; }
    bool has_enemy() override { return enemy; }
    void get_enemy(bool) override { ++get_enemy_calls; }
    void make_rank_ladder() override { ++ladder_builds; }
    // Gold is read at the moment of the call, so an upload made before the gold is written records
    // the old amount. With no store set, only the count goes up.
    void update_account() override {
        ++uploads;
        if (store) gold_at_upload.push_back(store->get_float("MyGold"));
    }
    void check_internet() override { ++reach_checks; }
    // Each call replaces account_args, so it holds the latest account; the flag is turned into
    // text so that all six values fit one vector.
    void create_account(const std::string& team, int flag, const std::string& names, const std::string& icons,
                        const std::string& stats, const std::string& exp) override {
        ++accounts;
        account_args = {team, std::to_string(flag), names, icons, stats, exp};
    }
};

// A memory store that also keeps the order of writes.
class RecordingStore final : public vk::MemoryStore {
  public:
    // Keys are noted even when the value stays the same, and values are not noted, so writes shows
    // the order of saving but not the amounts.
    void set_int(const std::string& k, int v) override {
        writes.push_back(k);
        MemoryStore::set_int(k, v);
    }
    void set_float(const std::string& k, float v) override {
        writes.push_back(k);
        MemoryStore::set_float(k, v);
    }
    void set_string(const std::string& k, const std::string& v) override {
        writes.push_back(k);
        MemoryStore::set_string(k, v);
    }
    std::vector<std::string> writes;
};

class Scene : public ::testing::Test {
  protected:
    void SetUp() override {
        world.services().store = &store;
        world.services().audio = &audio;
        world.services().http = &http;
        world.services().platform = &platform;
        velkarn::management::ManagementOptions opts;
        opts.assets_dir = VELKARN_TEST_ASSETS_DIR;
        opts.server_url = "http://127.0.0.1:1";
        std::string error;
        ASSERT_TRUE(velkarn::management::register_management_scene(world, opts, &error)) << error;
        // A stand-in match scene, so the hand-over has somewhere to go.
        world.add_scene(1, [](vk::World& w) { w.create("GameManager"); });
        online->store = &store;
    }

    // Loads scene 0 and runs its first frame (start-up). The fake online port goes in first.
    velkarn::management::uimanager& load() {
        // The order matters: loading creates the manager, the fake must be in it before the first
        // frame makes its start-up calls, and clearing writes in between leaves just what is
        // written from that frame on.
        world.load_scene_now(0);
        ui()->online = online;
        store.writes.clear();
        world.step(1.0 / 60.0);
        return *ui();
    }
    velkarn::management::uimanager* ui() {
        auto* o = world.find_any("UIManager");
        return o ? o->get<velkarn::management::uimanager>() : nullptr;
    }
    // A failed ASSERT leaves this helper but not the calling test, which runs on with the press
    // not made.
    void click(const std::string& name) {
        auto* o = world.find(name);
        ASSERT_NE(o, nullptr) << name << " is not shown";
        auto* b = o->get<vk::UIButton>();
        ASSERT_NE(b, nullptr) << name << " is not a button";
        ASSERT_TRUE(b->press()) << name << " did not take the press";
    }
    std::string text(const std::string& name) {
        auto* o = world.find_any(name);
        return o && o->get<vk::UIText>() ? o->get<vk::UIText>()->text : std::string("<none>");
    }
    bool shown(const std::string& name) { return world.find(name) != nullptr; }
    void type(const std::string& name, const std::string& s) {
        auto* o = world.find_any(name);
        ASSERT_TRUE(o && o->get<vk::UIInput>()) << name;
        o->get<vk::UIInput>()->type(s);
    }
    // A team as creation leaves it, written straight into the store.
    void seed_team() {
        // Each call puts these keys back to the same amounts, so a test sets its own values after
        // it. MyTotalGames is not among them and keeps its count.
        store.set_string("MyTeamName", "Red Fox Gaming");
        store.set_int("MyFlag", 3);
        store.set_int("MyTeamRank", 100);
        store.set_int("MyGems", 5);
        store.set_float("MyGold", 2000.f);
        store.set_float("MyEnergy", 100.f);
        store.set_int("MyFans", 50);
        for (const char* r : velkarn::management::kRoles) {
            store.set_string(std::string("My") + r + "Name", std::string(r) + "Player");
            store.set_string(std::string("My") + r + "Stats", "000000000000000000000");
            store.set_int(std::string("My") + r + "Exp", 100);
            store.set_int(std::string("My") + r + "Age", 18);
        }
        store.set_int("MyGrouping", 16);
        for (const char* r : velkarn::management::kRoles)
            for (int n = 1; n <= 7; ++n) {
                // Covers seven timers per role, with keys such as TopStatTimer1 and
                // TotalTopStatTimer1 for "Top". A training puts its own length in the total, 300
                // in the driver test.
                store.set_float(std::string(r) + "StatTimer" + std::to_string(n), 1e9f);
                store.set_float(std::string("Total") + r + "StatTimer" + std::to_string(n), 1e9f);
            }
    }

    vk::World world{1234};
    RecordingStore store;
    vk::RecordingAudio audio;
    CannedHttp http;
    vk::HeadlessPlatform platform;
    // The test holds on to the port as well, so its counts can be read after the scene has changed
    // and add up over several loads until a test resets them.
    std::shared_ptr<FakeOnline> online = std::make_shared<FakeOnline>();
};

}  // namespace mt
