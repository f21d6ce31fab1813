// The front's workers on loopback: requests that wait (marked, as the stores and the hashing pool
// do, or not marked at all) let the others through, and a CPU-bound crowd of connections runs on
// as many workers as the front has turns instead of growing a thread per busy connection.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "http_front.hpp"
#include "test_support.hpp"
#include "waiting.hpp"

namespace {

using namespace std::chrono_literals;
using velkarn::server::FrontOptions;
using velkarn::server::HttpFront;

// A front over a few handlers: /fast answers at once, /spin computes for a while, /wait and
// /stall hold their worker until the gate opens, /wait inside a marked wait and /stall without,
// /later puts its reply off until the test finishes it, and /queue puts its reply off as work for
// the front's workers to start (as the SQLite uploads do), which answers each of a group with its
// size.
class Front final : private velkarn::server::PutOffWork {
  public:
    explicit Front(FrontOptions o) {
        o.put_off = this;
        router_.Get("/fast", [this](const httplib::Request&, httplib::Response& res) {
            ++fast_;
            res.set_content("ok", "text/plain");
        });
        router_.Get("/spin", [](const httplib::Request&, httplib::Response& res) {
            const auto until = std::chrono::steady_clock::now() + 200us;
            unsigned x = 1;
            while (std::chrono::steady_clock::now() < until) x = x * 1664525u + 1013904223u;
            res.set_content(std::to_string(x % 2), "text/plain");
        });
        router_.Get("/wait", [this](const httplib::Request&, httplib::Response& res) {
            const velkarn::server::Waiting w;
            hold();
            res.set_content("waited", "text/plain");
        });
        router_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            hold();
            res.set_content("waited", "text/plain");
        });
        router_.Get("/later", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content("too early", "text/plain");  // never sent
            const std::lock_guard lk(m_);
            later_.push_back(velkarn::server::Router::later());
        });
        router_.Get("/queue", [this](const httplib::Request&, httplib::Response&) {
            const std::lock_guard lk(m_);
            queued_.push_back(velkarn::server::Router::later());
            pending_ = true;
        });
        front_ = std::make_unique<HttpFront>(o, router_);
        std::string why;
        EXPECT_TRUE(front_->bind(&why)) << why;
        thread_ = std::thread([this] { front_->run(); });
    }
    ~Front() {
        open();
        front_->stop();
        thread_.join();
    }
    Front(const Front&) = delete;
    Front& operator=(const Front&) = delete;

    int port() const { return front_->port(); }
    HttpFront::Workers workers() const { return front_->workers(); }
    void open() {
        {
            std::lock_guard lk(m_);
            open_ = true;
        }
        cv_.notify_all();
    }
    int held() const { return held_.load(); }
    std::size_t put_off() {
        const std::lock_guard lk(m_);
        return later_.size();
    }
    // Finishes every reply put off so far, from this thread, numbered in their order.
    void finish_later() {
        const std::lock_guard lk(m_);
        for (std::size_t i = 0; i < later_.size(); ++i) {
            later_[i]->finish(
                [i](httplib::Response& res) { res.set_content("later " + std::to_string(i), "text/plain"); });
        }
        later_.clear();
    }
    void stop() { front_->stop(); }
    // How many /fast requests had been served at each start of the put-off work.
    std::vector<int> starts() {
        const std::lock_guard lk(m_);
        return starts_;
    }

  private:
    bool pending() const override { return pending_.load(); }
    void start() override {
        std::vector<std::shared_ptr<velkarn::server::LaterReply>> group;
        {
            const std::lock_guard lk(m_);
            group.swap(queued_);
            pending_ = false;
            starts_.push_back(fast_.load());
        }
        const auto text = "group of " + std::to_string(group.size());
        for (auto& r : group)
            r->finish([text](httplib::Response& res) { res.set_content(text, "text/plain"); });
    }

    void hold() {
        ++held_;
        std::unique_lock lk(m_);
        cv_.wait_for(lk, 30s, [&] { return open_; });
    }

    velkarn::server::Router router_;
    std::unique_ptr<HttpFront> front_;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
    std::atomic<int> held_{0};
    std::vector<std::shared_ptr<velkarn::server::LaterReply>> later_;
    std::vector<std::shared_ptr<velkarn::server::LaterReply>> queued_;
    std::atomic<bool> pending_{false};
    std::atomic<int> fast_{0};
    std::vector<int> starts_;
};

FrontOptions one_turn() {
    FrontOptions o;
    o.cores = 1;
    o.min_threads = 1;
    o.max_threads = 16;
    return o;
}

// One turn, and three requests that each hold their worker: marked waits hand the turn over at
// once, unmarked ones once the reaper finds them still on the same request; either way a fourth
// client is served while they wait, and they get their replies when the gate opens.
TEST(ServerWorkers, RequestsThatWaitLetOthersThrough) {
    for (const std::string path : {"/wait", "/stall"}) {
        SCOPED_TRACE(path);
        Front f(one_turn());
        std::vector<std::future<vt::Answer>> waiting;
        for (int i = 0; i < 3; ++i) {
            waiting.push_back(std::async(std::launch::async, [&] { return vt::Client(f.port()).get(path); }));
        }
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (f.held() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        ASSERT_EQ(f.held(), 3) << "each waiting request got a worker of its own";
        EXPECT_EQ(vt::Client(f.port()).get("/fast").body, "ok");
        EXPECT_EQ(f.workers().waiting, 3u);
        f.open();
        for (auto& w : waiting) EXPECT_EQ(w.get().body, "waited");
        // Back from their waits, the workers give the one turn back.
        const auto settled = std::chrono::steady_clock::now() + 10s;
        while (f.workers().waiting > 0 && std::chrono::steady_clock::now() < settled)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(f.workers().waiting, 0u);
    }
}

// Sixteen connections of CPU-bound requests on two turns: the pool stays at the two (one more at
// most, for a worker the scheduler left off a core across two of the reaper's passes), where a
// thread per busy connection would have made it sixteen.
TEST(ServerWorkers, ComputingNeverGrowsThePoolPastItsTurns) {
    FrontOptions o = one_turn();
    o.cores = 2;
    o.max_threads = 64;
    Front f(o);
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int i = 0; i < 16; ++i) {
        clients.emplace_back([&] {
            vt::Client c(f.port());
            for (int r = 0; r < 40; ++r) {
                if (c.get("/spin").status == 200) ++answered;
            }
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(answered.load(), 16 * 40);
    const auto w = f.workers();
    EXPECT_EQ(w.turns, 2u);
    EXPECT_LE(w.peak, 3u);
    EXPECT_EQ(w.waiting, 0u);
}

bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    return done();
}

// Replies put off hold no thread: on a front of one worker in all, eight requests waiting for
// theirs leave it free for others, each gets its own reply once finished from another thread
// (one whose client hung up meanwhile only loses its reply), and the connections serve on.
TEST(ServerWorkers, PutOffRepliesHoldNoWorkerAndGoOutWhenFinished) {
    FrontOptions o = one_turn();
    o.max_threads = 1;
    Front f(o);
    std::vector<std::unique_ptr<vt::Raw>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<vt::Raw>(f.port()));
        ASSERT_TRUE(clients.back()->send("GET /later HTTP/1.1\r\nHost: x\r\n\r\n"));
        // One at a time, so that the replies' numbers follow the clients.
        ASSERT_TRUE(eventually([&] { return f.put_off() == clients.size(); }));
    }
    EXPECT_EQ(vt::Client(f.port()).get("/fast").body, "ok");
    EXPECT_EQ(f.workers().live, 1u);
    clients[3].reset();  // gone before its reply
    f.finish_later();
    for (std::size_t i = 0; i < clients.size(); ++i) {
        if (!clients[i]) continue;
        const auto reply = clients[i]->reply();
        EXPECT_EQ(vt::status_of(reply), 200) << i;
        EXPECT_EQ(vt::body_of(reply), "later " + std::to_string(i));
        ASSERT_TRUE(clients[i]->send("GET /fast HTTP/1.1\r\nHost: x\r\n\r\n"));
        EXPECT_EQ(vt::body_of(clients[i]->reply()), "ok") << "the connection serves on";
    }
}

// A stop closes idle connections at once but waits for a reply put off, which still goes out.
TEST(ServerWorkers, AStopWaitsForARepliesPutOff) {
    Front f(one_turn());
    vt::Raw idle(f.port());
    ASSERT_TRUE(idle.send("GET /fast HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_EQ(vt::body_of(idle.reply()), "ok");
    vt::Raw waiting(f.port());
    ASSERT_TRUE(waiting.send("GET /later HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(eventually([&] { return f.put_off() == 1; }));
    f.stop();
    EXPECT_TRUE(idle.closed_by_server()) << "the stop has begun";
    f.finish_later();
    const auto reply = waiting.reply();
    EXPECT_EQ(vt::status_of(reply), 200);
    EXPECT_EQ(vt::body_of(reply), "later 0");
    EXPECT_TRUE(waiting.closed_by_server());
}

// Connections made and served once, so that the front has them all in its poll set.
std::vector<std::unique_ptr<vt::Raw>> connected(const Front& f, int n) {
    std::vector<std::unique_ptr<vt::Raw>> v;
    for (int i = 0; i < n; ++i) {
        v.push_back(std::make_unique<vt::Raw>(f.port()));
        EXPECT_TRUE(v.back()->send("GET /fast HTTP/1.1\r\nHost: x\r\n\r\n"));
        EXPECT_EQ(vt::body_of(v.back()->reply()), "ok");
    }
    return v;
}

// Put-off work waits while requests are ready and no longer: a lone request's is started as
// soon as its worker is done with it (the poll would otherwise sleep for 30 s, past the client's
// wait), and the requests that arrive while the only worker is held share one start.
TEST(ServerWorkers, PutOffWorkStartsWhenTheWorkersRunOutOfRequests) {
    FrontOptions o = one_turn();
    o.max_threads = 1;
    Front f(o);
    {
        vt::Raw lone(f.port());
        ASSERT_TRUE(lone.send("GET /queue HTTP/1.1\r\nHost: x\r\n\r\n"));
        EXPECT_EQ(vt::body_of(lone.reply()), "group of 1");
    }
    auto clients = connected(f, 8);
    vt::Raw holder(f.port());
    ASSERT_TRUE(holder.send("GET /stall HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(eventually([&] { return f.held() == 1; }));
    for (auto& c : clients) ASSERT_TRUE(c->send("GET /queue HTTP/1.1\r\nHost: x\r\n\r\n"));
    f.open();
    EXPECT_EQ(vt::body_of(holder.reply()), "waited");
    for (auto& c : clients) EXPECT_EQ(vt::body_of(c->reply()), "group of 8");
    EXPECT_EQ(f.starts().size(), 2u);
}

// A steady stream of requests cannot hold put-off work off: queued ahead of forty requests that
// all stand ready, it is started before they are all served.
TEST(ServerWorkers, PutOffWorkIsNotHeldOffByASteadyLoad) {
    FrontOptions o = one_turn();
    o.max_threads = 1;
    Front f(o);
    auto queued = connected(f, 1);
    auto stream = connected(f, 40);
    vt::Raw holder(f.port());
    ASSERT_TRUE(holder.send("GET /stall HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(eventually([&] { return f.held() == 1; }));
    ASSERT_TRUE(queued[0]->send("GET /queue HTTP/1.1\r\nHost: x\r\n\r\n"));
    for (auto& c : stream) ASSERT_TRUE(c->send("GET /fast HTTP/1.1\r\nHost: x\r\n\r\n"));
    f.open();
    EXPECT_EQ(vt::body_of(queued[0]->reply()), "group of 1");
    for (auto& c : stream) EXPECT_EQ(vt::body_of(c->reply()), "ok");
    const auto starts = f.starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_LT(starts[0], 41 + 40) << "started only once the stream was served out";
}

// The turns follow the cores the process may run on; the bound on threads caps them.
TEST(ServerWorkers, TurnsAreTheCoresUnlessTheBoundIsLower) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    const auto cores = static_cast<std::size_t>(CPU_COUNT(&set));
    FrontOptions o;
    o.min_threads = 1;
    {
        Front f(o);
        EXPECT_EQ(f.workers().turns, cores);
    }
    o.max_threads = 1;
    Front f(o);
    EXPECT_EQ(f.workers().turns, 1u);
    EXPECT_EQ(vt::Client(f.port()).get("/fast").body, "ok");
}

}  // namespace
