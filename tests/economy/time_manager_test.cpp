// The server clock and the gains while away, against a loopback time server we control.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "velkarn/economy/time_manager.hpp"
#include "velkarn/engine/http_curl.hpp"
#include "velkarn/engine/world.hpp"
#include "velkarn/online/main_screen.hpp"

namespace {

using velkarn::economy::format_server_time;
using velkarn::economy::parse_server_time;
using velkarn::economy::TimeManager;

constexpr std::int64_t kT0 = 1766400000;  // 2025-12-22 10:40:00 UTC

// Each part is read from its fixed place. "1:0:0" fails because its digits are not where two-digit
// fields need them, while "10h40m00" passes with other separators. Impossible days and hours give
// no value rather than rolling over to the next one.
TEST(ServerTime, ParsesTheReplyFormByPosition) {
    struct Case {
        const char* date;
        const char* time;
        std::optional<std::int64_t> epoch;
    } cases[] = {
        {"01-01-1970", "00:00:00", 0},
        {"12-22-2025", "10:40:00", kT0},
        {"02-29-2024", "23:59:59", 1709251199},
        {"02-29-2023", "10:00:00", std::nullopt},  // no such day
        {"13-01-2025", "10:00:00", std::nullopt},
        {"12-22-2025", "24:00:00", std::nullopt},
        {"12-22-2025", "1:0:0", std::nullopt},
        {"1a-22-2025", "10:00:00", std::nullopt},
        {"", "", std::nullopt},
        {"12.22.2025", "10h40m00", kT0},  // the separators are not read
    };
    for (auto& c : cases) EXPECT_EQ(parse_server_time(c.date, c.time), c.epoch) << c.date << " " << c.time;
    // Round trips through both functions: the epoch itself, a plain time, one a second short of a
    // day later, which changes the date, and midnight at the start of 29 February 2000.
    for (std::int64_t t : {std::int64_t{0}, kT0, kT0 + 86399, std::int64_t{951782400}}) {
        auto [d, tm] = format_server_time(t);
        EXPECT_EQ(parse_server_time(d, tm), t) << d << "/" << tm;
    }
    EXPECT_EQ(format_server_time(kT0).first, "12-22-2025");
    EXPECT_EQ(format_server_time(kT0).second, "10:40:00");
}

// A time server answering "MM-DD-YYYY/HH:MM:SS" for a time we set, or any text we choose.
class TimeServer {
  public:
    TimeServer() {
        srv_.set_read_timeout(0, 200000);
        // The handler runs on a thread of the server while the tests call set() and answer() from
        // their own, so m_ guards the reply's fields. hits is atomic because tests read it without
        // the lock.
        srv_.Get("/Velkarn/time.php", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(m_);
            ++hits;
            if (use_raw_) {
                res.set_content(raw_, "text/plain");
            } else {
                auto [d, t] = format_server_time(now_);
                res.set_content(d + "/" + t, "text/plain");
            }
        });
        // Binding comes before the thread starts, so port_ is known by the time url() is called.
        // The constructor then waits until the server is running, so a first request does not come
        // too early.
        port_ = srv_.bind_to_any_port("127.0.0.1");
        th_ = std::thread([this] { srv_.listen_after_bind(); });
        while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TimeServer() {
        // stop() makes listen_after_bind() return. Without it join() would wait for ever, and a
        // thread destroyed unjoined ends the program.
        srv_.stop();
        th_.join();
    }
    void set(std::int64_t t) {
        std::lock_guard lock(m_);
        now_ = t;
        use_raw_ = false;
    }
    // The raw text is sent to every request until the next set(), which goes back to formatted
    // times.
    void answer(std::string raw) {
        std::lock_guard lock(m_);
        raw_ = std::move(raw);
        use_raw_ = true;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/Velkarn/time.php"; }
    std::atomic<int> hits{0};

  private:
    httplib::Server srv_;
    int port_ = 0;
    std::thread th_;
    std::mutex m_;
    std::int64_t now_ = kT0;
    std::string raw_;
    bool use_raw_ = false;
};

// The values a main screen would show, kept in plain fields so that a test can set them beforehand
// and read what the clock wrote.
struct Screen {
    float money = 0, energy = 0;
    int fans = 0, gems = 0;
    std::map<std::string, std::vector<float>> timers;
};

// Passes the clock's reads and writes on to a Screen. It holds a reference to its scene object,
// and attached() turns false once that object is gone or destroyed, as when another scene is
// loaded. StatTimers() hands out the stored vector itself, so changes to it land in the Screen; an
// unknown role gives null.
class ScreenView final : public velkarn::online::MainScreen {
  public:
    ScreenView(vk::GameObject& o, Screen* s) : o_(o.ref()), s_(s) {}
    bool attached() const override { return o_.get() && !o_->destroyed(); }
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

  private:
    vk::Ref<vk::GameObject> o_;
    Screen* s_;
};

class Clock : public ::testing::Test {
  protected:
    void SetUp() override {
        http = std::make_unique<vk::CurlHttpClient>();
        world.services().store = &store;
        world.services().http = http.get();
        // Seven timers for each role, all at 1e9, a value the credit leaves alone: the cases below
        // expect it unchanged after hours away. An hour taken off would show, since floats of this
        // size are 64 apart.
        for (const char* r : {"Top", "Jung", "Mid", "Supp", "ADC"})
            screen.timers[r] = std::vector<float>(7, 1e9f);
        // The factory is global and its lambda captures this fixture, so TearDown() must clear it
        // before the fixture goes.
        velkarn::online::set_main_screen_factory(
            [this](vk::GameObject& o) { return std::make_shared<ScreenView>(o, &screen); });
        world.add_scene(0, [](vk::World& w) { w.create("UIManager"); });
        world.add_scene(1, [](vk::World& w) { w.create("GameManager"); });
        auto& o = world.create("TimeManager");
        // Persistent, so the same clock lives through the scene changes between main screen and
        // match.
        world.set_persistent(&o);
        tm = o.add<TimeManager>();
        // Set before the first scene loads and frames run, so requests go to the loopback server.
        tm->_url = server.url();
        world.load_scene_now(0);
    }
    void TearDown() override { velkarn::online::set_main_screen_factory(nullptr); }

    void save_reading(std::int64_t t) {
        auto [d, tt] = format_server_time(t);
        store.set_string("_currentDate", d);
        store.set_string("_currentTime", tt);
    }
    // What the log-in does, then frames until the first reply is handled.
    void log_in() {
        tm->LoggedIn = true;
        tm->StartItUp();
        tm->DoStartup();
        settle();
    }
    // Waits for replies without running frames, so no ticker time passes meanwhile; then the
    // frame that handles them.
    void settle() {
        // While a request is out only the client is polled; frames run only when none is out and
        // the clock is not done. The limit on passes makes a reply that never comes fail the
        // assertion below instead of hanging. That assertion leaves settle() only, and the calling
        // test goes on.
        for (int i = 0; i < 20000 && (!tm->isDone || http->in_flight() > 0); ++i) {
            if (http->in_flight() > 0) {
                http->poll();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            } else {
                world.step(1.0 / 60.0);
            }
        }
        ASSERT_TRUE(tm->isDone);
    }
    void seconds(double s) { world.run_seconds(s); }

    // Members are destroyed in reverse order, so the world goes before the client, store and
    // server that its components use.
    TimeServer server;
    vk::MemoryStore store;
    std::unique_ptr<vk::CurlHttpClient> http;
    vk::World world;
    Screen screen;
    TimeManager* tm = nullptr;
};

// The figures fit 25 gold an hour plus one for every 39 fans, and 10 energy an hour up to 100.
// With 390 fans an hour gives 25 + 10 = 35 gold. Ten hours without fans give 250, and energy stops
// at 100 instead of reaching 195. A timer has no floor: 500 - 3600 = -3100.
TEST_F(Clock, AwayCreditExamples) {
    struct Case {
        const char* name;
        std::int64_t away;
        int fans;
        float gold, energy, timer;
        float gold_after, energy_after, timer_after;
    } cases[] = {
        {"an hour, 390 fans", 3600, 390, 1000, 40, 1e9f, 1035, 50, 1e9f},
        {"ten hours, energy capped", 36000, 0, 1000, 95, 1e9f, 1250, 100, 1e9f},
        {"training runs down past zero", 3600, 39, 0, 0, 500, 26, 10, -3100},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned in place, so the world's pointer to the store stays good.
        store = vk::MemoryStore{};
        store.set_int("MyFans", c.fans);
        store.set_float("MyGold", c.gold);
        store.set_float("MyEnergy", c.energy);
        store.set_float("TopStatTimer1", c.timer);
        store.set_float("MidStatTimer7", 1e9f);
        screen.timers["Top"][0] = c.timer;
        server.set(kT0);
        save_reading(kT0 - c.away);
        auto& o = world.create("TimeManager");
        world.set_persistent(&o);
        // Each case gets a new clock that carries no state over from the last one. The old one is
        // reached through tm, so it must be destroyed before tm is set again.
        world.destroy(tm->object().get<TimeManager>());
        tm = o.add<TimeManager>();
        tm->_url = server.url();
        world.step(1.0 / 60.0);
        log_in();
        // The frames before the reply are the ticker's, so the credit is a hair under `away`.
        EXPECT_NEAR(store.get_float("MyGold"), c.gold_after, 0.01);
        EXPECT_NEAR(store.get_float("MyEnergy"), c.energy_after, 0.01);
        EXPECT_NEAR(store.get_float("TopStatTimer1"), c.timer_after, 0.5);
        EXPECT_NEAR(screen.timers["Top"][0], c.timer_after, 0.5);
        EXPECT_FLOAT_EQ(store.get_float("MidStatTimer7"), 1e9f);
        EXPECT_NEAR(screen.money, c.gold_after, 0.01);
    }
}

// The saved reading is two hours ahead, so the difference is -7200 s. It must count as 0: applied
// as it is, it would take 70 gold and 20 energy and add two hours to the timer.
TEST_F(Clock, ASavedReadingLaterThanTheServerTakesNothingAway) {
    store.set_int("MyFans", 390);
    store.set_float("MyGold", 500);
    store.set_float("MyEnergy", 60);
    store.set_float("TopStatTimer1", 400);
    screen.timers["Top"][0] = 400;
    server.set(kT0);
    save_reading(kT0 + 7200);
    log_in();
    EXPECT_FLOAT_EQ(store.get_float("MyGold"), 500);
    EXPECT_FLOAT_EQ(store.get_float("MyEnergy"), 60);
    EXPECT_FLOAT_EQ(store.get_float("TopStatTimer1"), 400);
    EXPECT_FLOAT_EQ(tm->SecondsElapsed, 0);
}

TEST_F(Clock, ABadReplyChangesNothingAndIsAskedAgainAtTheNextRefresh) {
    store.set_float("MyGold", 100);
    save_reading(kT0 - 3600);
    for (const char* bad : {"", "garbage", "12-22-2025", "ab-cd-efgh/10:00:00"}) {
        SCOPED_TRACE(bad);
        server.answer(bad);
        log_in();
        tm->Timer = 0;  // each case starts a fresh 30-second period
        // Counted after the log-in's own request, so another one within the next 20 seconds would
        // show.
        const int asked = server.hits;
        seconds(20);  // no hammering while the server is broken
        EXPECT_EQ(server.hits, asked);
        EXPECT_FLOAT_EQ(store.get_float("MyGold"), 100);
        // Still true, so the credit stays owed, and the saved reading is kept for the next good
        // reply.
        EXPECT_TRUE(tm->CheckTimeDifference);
        EXPECT_TRUE(tm->getCurrentTimeNow().empty());
    }
    server.set(kT0);
    // The last case left Timer near 20, so 11 more seconds pass 30 and bring a new request.
    seconds(11);  // past the 30-second refresh
    settle();
    // The whole hour since the saved reading is worth about 25 gold, so the total should be near
    // 125.
    EXPECT_GT(store.get_float("MyGold"), 110);
    EXPECT_FALSE(tm->CheckTimeDifference);
}

TEST_F(Clock, ComingBackFromAMatchCreditsOnlyTheMatchTime) {
    store.set_int("MyFans", 0);
    store.set_float("MyGold", 1000);
    server.set(kT0);
    log_in();  // no saved reading: nothing to credit, the ticker covers from here
    EXPECT_FLOAT_EQ(store.get_float("MyGold"), 1000);
    seconds(60);  // the main screen's ticker credits these
    server.set(kT0 + 60);
    world.load_scene_now(1);  // the match; no focus change
    seconds(600);
    settle();  // no time request of the match still on its way
    // The server's time moves only through set(), so it is put forward by hand to match the frames
    // run.
    server.set(kT0 + 660);
    world.load_scene_now(0);
    world.step(1.0 / 60.0);  // the clock finds the main screen again
    EXPECT_TRUE(tm->CheckTimeDifference);
    world.step(1.0 / 60.0);  // and asks for the time
    settle();
    // 600 s at 25 gold an hour, not the 660 s since the last saved reading.
    EXPECT_NEAR(store.get_float("MyGold"), 1000 + 600 * 25 / 3600.f, 0.05);
}

// Before a log-in there is no server time to save. Writing one anyway would lose the time away
// since the old reading.
TEST_F(Clock, FocusLossSavesTheReadingAndAQuitWithoutOneKeepsTheOld) {
    save_reading(kT0 - 100);
    world.set_focus(false);  // not logged in: nothing happens
    EXPECT_EQ(store.get_string("_currentTime"), format_server_time(kT0 - 100).second);
    world.request_quit();
    world.step(1.0 / 60.0);  // the quit hooks run at the end of the frame
    EXPECT_EQ(store.get_string("_currentTime"), format_server_time(kT0 - 100).second);
}

TEST_F(Clock, FocusLostAfterLogInSavesTheCreditedTime) {
    server.set(kT0);
    log_in();
    world.set_focus(false);
    // Read back through the parser, which also shows that the saved text has the form the next
    // start needs. The two seconds of tolerance cover the frames run during the log-in.
    const auto saved = parse_server_time(store.get_string("_currentDate"), store.get_string("_currentTime"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_NEAR(static_cast<double>(*saved), static_cast<double>(kT0), 2.0);
    EXPECT_EQ(TimeManager::sharedInstance, tm);
}

}  // namespace
