#pragma once
// A world wired to a real game server on a free loopback port (temporary SQLite file), with the
// online components on "UIManager" and a recording main screen in place of the real one.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "velkarn/engine/http_curl.hpp"
#include "velkarn/engine/world.hpp"
#include "velkarn/online/main_screen.hpp"
#include "velkarn/server/server.hpp"

namespace vt {

// What the online components did to the main screen, and the values it shows.
struct ScreenState {
    int startupSettings = 0, toNextScene = 0, noInternet = 0, checkCreate = 0, sameTeam = 0,
        continueTourney = 0;
    int gems = 5;
    float money = 2000, energy = 100;
    int fans = 50;
    int curRankLadder = 0, myRankLeague = 1;
    bool isAndroid = true;
    std::string serverUrl;
    std::map<std::string, std::vector<float>> timers;
    std::vector<std::string> status;
};

class RecordingScreen final : public velkarn::online::MainScreen {
  public:
    RecordingScreen(vk::GameObject& obj, std::shared_ptr<ScreenState> s)
        : obj_(obj.ref()), s_(std::move(s)) {}
    bool attached() const override { return obj_.get() && !obj_->destroyed(); }
    std::string ServerURL() const override { return s_->serverUrl; }
    bool isAndroid() const override { return s_->isAndroid; }
    void StartupSettings() override { ++s_->startupSettings; }
    void CheckCreateIsOk() override { ++s_->checkCreate; }
    void ToNextScene() override { ++s_->toNextScene; }
    int curRankLadder() const override { return s_->curRankLadder; }
    int myRankLeague() const override { return s_->myRankLeague; }
    std::string CountryFlag(int f) const override { return "flag" + std::to_string(f); }
    int Gems() const override { return s_->gems; }
    float Money() const override { return s_->money; }
    float Energy() const override { return s_->energy; }
    int Fans() const override { return s_->fans; }
    void SetMoney(float v) override { s_->money = v; }
    void SetEnergy(float v) override { s_->energy = v; }
    std::vector<float>* StatTimers(std::string_view role) override {
        auto it = s_->timers.find(std::string(role));
        return it == s_->timers.end() ? nullptr : &it->second;
    }
    void ShowNoInternet() override { ++s_->noInternet; }
    void SetStatus(const std::string& t) override { s_->status.push_back(t); }
    void SetSameTeam() override { ++s_->sameTeam; }
    void ContinueTourney() override { ++s_->continueTourney; }

  private:
    vk::Ref<vk::GameObject> obj_;
    std::shared_ptr<ScreenState> s_;
};

// Forwards to a real client and records every request; replies to chosen paths can be held back
// (a slow server) or failed (a server that is down for them).
class RecordingHttp final : public vk::HttpClient {
  public:
    struct Request {
        std::string method, path;
        vk::FormFields fields;
        std::string field(const std::string& k) const {
            for (auto& [a, b] : fields)
                if (a == k) return b;
            return {};
        }
    };
    explicit RecordingHttp(vk::HttpClient& inner) : inner_(inner) {}
    vk::Pending<vk::HttpReply> post_form(const std::string& url, const vk::FormFields& fields) override;
    vk::Pending<vk::HttpReply> get(const std::string& url) override;
    void poll() override;
    std::size_t in_flight() const override { return inner_.in_flight() + waiting_.size(); }

    std::vector<Request> requests;
    std::set<std::string> held;     // paths whose replies wait until released
    std::set<std::string> failing;  // paths answered as failed at once
    bool all_failing = false;
    void release_all() { held.clear(); }
    std::vector<std::string> paths() const;
    std::size_t count(const std::string& path) const;

  private:
    vk::Pending<vk::HttpReply> wrap(const std::string& path, vk::Pending<vk::HttpReply> inner);
    struct Waiting {
        std::string path;
        vk::Pending<vk::HttpReply> inner, outer;
    };
    vk::HttpClient& inner_;
    std::vector<Waiting> waiting_;
};

std::string path_of(const std::string& url);

class OnlineTest : public ::testing::Test {
  public:
    void SetUp() override;
    void TearDown() override;

    // Builds scene 0 (UIManager + online components) and loads it.
    void load_management();
    // Frames of 1/60 s until pred holds; gives up (false) after a generous bound.
    bool pump(const std::function<bool()>& pred, int max_frames = 6000);
    void frames(int n);

    // Server-side set-up over plain HTTP.
    std::string post(const std::string& path, const vk::FormFields& fields);
    std::string get(const std::string& path);
    void create_account(const std::string& email, const std::string& password, const std::string& team);
    // Logs in over plain HTTP; the reply's fields.
    std::vector<std::string> account(const std::string& email, const std::string& password);

    template <class T>
    T* on_ui() {
        auto* o = world->find("UIManager");
        return o ? o->get<T>() : nullptr;
    }
    vk::GameObject* obj(const std::string& name) { return world->find_any(name); }
    bool shown(const std::string& name) {
        auto* o = world->find_any(name);
        return o && o->active_in_hierarchy();
    }
    void type(const std::string& input, const std::string& text);
    bool click(const std::string& button);
    // Puts a known team on the device's profile.
    void put_team_on_device(const std::string& team);

  public:
    std::filesystem::path dir;
    std::unique_ptr<velkarn::server::GameServer> server;
    std::string base;
    std::unique_ptr<vk::CurlHttpClient> curl;
    std::unique_ptr<RecordingHttp> http;
    vk::MemoryStore store;
    vk::HeadlessPlatform platform;
    std::unique_ptr<vk::World> world;
    std::shared_ptr<ScreenState> screen = std::make_shared<ScreenState>();
    int seed_teams = 40;
};

}  // namespace vt

namespace vt {
// Creates an account and puts its team on the ladder (as the game's first insert does).
void insert_team(OnlineTest& t, const std::string& email, const std::string& password,
                 const std::string& team);
}  // namespace vt
