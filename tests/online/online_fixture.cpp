/*
 * Runs a real game server on a temporary database and steps an engine world against it, so tests
 * can watch the online components talk to the server frame by frame. Requests made by the world
 * pass through a recorder that logs them and may fail them or delay their replies, while the
 * set-up helpers speak to the server directly and leave no trace in that log. Tests fill the store
 * and the shared screen state first, then load scene 0 and pump frames until a condition holds.
 * The world borrows the recorder, which borrows the real client, so teardown runs in the reverse
 * order of set-up.
 */
#include "online_fixture.hpp"

#include <httplib.h>

#include <chrono>
#include <random>
#include <thread>

#include "velkarn/engine/ui.hpp"
#include "velkarn/online/attach.hpp"
#include "velkarn/wire/team_list.hpp"

namespace vt {

std::string path_of(const std::string& url) {
    auto p = url.find("://");
    if (p == std::string::npos) return url;
    auto s = url.find('/', p + 3);
    return s == std::string::npos ? "/" : url.substr(s);
}

vk::Pending<vk::HttpReply> RecordingHttp::wrap(const std::string& path, vk::Pending<vk::HttpReply> inner) {
    // The failed reply is a default HttpReply that is already set on return, so it needs no poll
    // and never counts as in flight.
    if (all_failing || failing.count(path)) {
        vk::Pending<vk::HttpReply> failed;
        failed.set(vk::HttpReply{});
        return failed;
    }
    vk::Pending<vk::HttpReply> outer;
    // The stored outer and the returned one must share a single result, because poll() answers the
    // caller through the stored copy.
    waiting_.push_back({path, std::move(inner), outer});
    return outer;
}

vk::Pending<vk::HttpReply> RecordingHttp::post_form(const std::string& url, const vk::FormFields& fields) {
    // Recorded before the failure check, so count() and paths() include requests that never reach
    // the server.
    requests.push_back({"POST", path_of(url), fields});
    // The empty inner is never waited on, since wrap() repeats the same test and returns the
    // failed reply first. The real client is not called, so the server sees nothing.
    if (all_failing || failing.count(path_of(url))) return wrap(path_of(url), {});
    return wrap(path_of(url), inner_.post_form(url, fields));
}

vk::Pending<vk::HttpReply> RecordingHttp::get(const std::string& url) {
    requests.push_back({"GET", path_of(url), {}});
    if (all_failing || failing.count(path_of(url))) return wrap(path_of(url), {});
    return wrap(path_of(url), inner_.get(url));
}

void RecordingHttp::poll() {
    // The real client goes first, so a reply it completes here can be handed on in the same call.
    inner_.poll();
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        // A held path blocks only the reply: the server has already been sent the request. The
        // entry stays in waiting_ and keeps in_flight() above zero until it is released.
        if (it->inner.ready() && !held.count(it->path)) {
            it->outer.set(it->inner.value());
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
}

std::vector<std::string> RecordingHttp::paths() const {
    std::vector<std::string> out;
    for (auto& r : requests) out.push_back(r.path);
    return out;
}

std::size_t RecordingHttp::count(const std::string& path) const {
    std::size_t n = 0;
    for (auto& r : requests) n += r.path == path;
    return n;
}

void OnlineTest::SetUp() {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("velkarn-online-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    velkarn::server::ServerOptions o;
    // Port 0 lets the system choose a free port, so the base URL can be read only after start()
    // succeeds.
    o.port = 0;
    o.db = "sqlite:" + (dir / "server.db").string();
    // A test that wants another ladder size must change seed_teams before SetUp runs, for example
    // in its constructor.
    o.seed_ladder = seed_teams;
    o.admin_key = "online-test-admin";
    o.announcement = "Hello";
    server = std::make_unique<velkarn::server::GameServer>(o);
    std::string error;
    // A failure here leaves SetUp early with the client and world still null. TearDown runs all
    // the same and has to cope with that.
    ASSERT_TRUE(server->start(&error)) << error;
    base = server->base_url();
    vk::CurlHttpOptions co;
    co.base_url = base;
    co.total_timeout_ms = 10000;
    curl = std::make_unique<vk::CurlHttpClient>(co);
    http = std::make_unique<RecordingHttp>(*curl);
    world = std::make_unique<vk::World>(1234);
    world->services().store = &store;
    world->services().http = http.get();
    world->services().platform = &platform;
    screen->serverUrl = base;
    // The factory holds its own share of the state, so counters and values carry over when a scene
    // reload builds a new RecordingScreen.
    auto state = screen;
    velkarn::online::set_main_screen_factory(
        [state](vk::GameObject& ui) { return std::make_shared<RecordingScreen>(ui, state); });
    world->add_scene(0, [](vk::World& w) {
        auto& ui = w.create("UIManager");
        velkarn::online::attach_online_components(w, ui);
    });
    world->add_scene(1, [](vk::World& w) { w.create("GameManager"); });
}

void OnlineTest::TearDown() {
    // The world holds plain pointers to http, store and platform, and the recorder a reference to
    // curl, so each user goes before what it uses.
    world.reset();
    http.reset();
    curl.reset();
    velkarn::online::set_main_screen_factory(nullptr);
    // The server stops before its folder is deleted because its database file lives there.
    if (server) server->stop();
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void OnlineTest::load_management() {
    world->load_scene_now(0);
}

// Tests pred before each step, so a condition that already holds costs no frame, and once more
// after the last step. The default 6000 frames are 100 seconds of game time.
bool OnlineTest::pump(const std::function<bool()>& pred, int max_frames) {
    for (int i = 0; i < max_frames; ++i) {
        if (pred()) return true;
        world->step(1.0 / 60.0);
        // Game time runs faster than real time here; the short sleep gives the server and the
        // network a chance to answer before the frames run out.
        if (http->in_flight() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

void OnlineTest::frames(int n) {
    // There is no sleep between these steps, so use pump() when a network reply must arrive.
    for (int i = 0; i < n; ++i) world->step(1.0 / 60.0);
}

std::string OnlineTest::post(const std::string& path, const vk::FormFields& fields) {
    httplib::Client c("127.0.0.1", server->port());
    httplib::Params params;
    for (auto& [k, v] : fields) params.emplace(k, v);
    auto res = c.Post(path, params);
    // A failed connection gives an empty string. The HTTP status is not looked at, so an error
    // page's body is returned like any other.
    return res ? res->body : std::string();
}

std::string OnlineTest::get(const std::string& path) {
    httplib::Client c("127.0.0.1", server->port());
    auto res = c.Get(path);
    return res ? res->body : std::string();
}

void OnlineTest::create_account(const std::string& email, const std::string& password,
                                const std::string& team) {
    // Tests rely on these starting values: gold 2000, fans 50, rank 100, experience 100 for the
    // first player and icons 1 to 5.
    const std::string r = post("/Velkarn/addaccount.php", {{"emailPost", email},
                                                           {"passwordPost", password},
                                                           {"platformPost", "Android Orvy v1.0"},
                                                           {"teamnamePost", team},
                                                           {"teamflagPost", "7"},
                                                           {"playernamesPost", "Ann,Bo,Cy,Di,Ed"},
                                                           {"playericonsPost", "1,2,3,4,5"},
                                                           {"playerstatsPost",
                                                            "001002003004005006007,000000000000000000000,"
                                                            "000000000000000000000,000000000000000000000,"
                                                            "000000000000000000009"},
                                                           {"playerexpPost", "100,200,300,400,500"},
                                                           {"GemsPost", "5"},
                                                           {"EnergyPost", "100"},
                                                           {"GoldPost", "2000"},
                                                           {"FansPost", "50"},
                                                           {"teamrankPost", "100"}});
    ASSERT_EQ(r, "Account created.") << r;
}

std::vector<std::string> OnlineTest::account(const std::string& email, const std::string& password) {
    return velkarn::wire::split(
        post("/Velkarn/checkaccount.php", {{"emailPost", email}, {"passwordPost", password}}), ';');
}

void OnlineTest::type(const std::string& input, const std::string& text) {
    auto* o = obj(input);
    ASSERT_NE(o, nullptr) << input;
    o->get<vk::UIInput>()->type(text);
}

bool OnlineTest::click(const std::string& button) {
    auto* o = world->find(button);
    if (!o) return false;
    auto* b = o->get<vk::UIButton>();
    return b && b->press();
}

void OnlineTest::put_team_on_device(const std::string& team) {
    store.set_string("MyTeamName", team);
    const char* roles[5] = {"Top", "Jung", "Mid", "Supp", "ADC"};
    // Dev0 to Dev4 differ from the account's Ann to Ed, which shows whether names came from the
    // device or from a log-in.
    for (int i = 0; i < 5; ++i) {
        store.set_string(std::string("My") + roles[i] + "Name", "Dev" + std::to_string(i));
        store.set_string(std::string("My") + roles[i] + "Stats", "000000000000000000000");
        store.set_int(std::string("My") + roles[i] + "Exp", 100);
    }
}

}  // namespace vt

namespace vt {
void insert_team(OnlineTest& t, const std::string& email, const std::string& password,
                 const std::string& team) {
    t.create_account(email, password, team);
    // Field 13 of the log-in reply is the token that adduser.php is sent, hence the check for at
    // least 14 fields.
    const auto f = t.account(email, password);
    ASSERT_GE(f.size(), 14u);
    const std::string r = t.post("/Velkarn/adduser.php", {{"teamnamePost", team},
                                                          {"teamflagPost", "7"},
                                                          {"isaiPost", "0"},
                                                          {"rankPost", "100"},
                                                          {"p1namePost", "Ann"},
                                                          {"p2namePost", "Bo"},
                                                          {"p3namePost", "Cy"},
                                                          {"p4namePost", "Di"},
                                                          {"p5namePost", "Ed"},
                                                          {"othersPost", "Android Orvy v1.0"},
                                                          {"tokenPost", f[13]}});
    ASSERT_EQ(r, "Team added") << r;
}
}  // namespace vt
