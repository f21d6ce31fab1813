// The libcurl client against real loopback servers: a tiny echo server, one that accepts and never
// answers, and a port where nothing listens.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "velkarn/engine/http_curl.hpp"
#include "velkarn/engine/world.hpp"

namespace {

// Drives a libcurl-backed HTTP client over loopback sockets and checks the replies it hands back.
// A request returns a Pending reply at once; in most tests frames_until then steps a World until
// that reply is ready, so values are read after it. The world reaches the client through
// services().http, which has to be set before the first step. Servers are declared before the
// client that talks to them, so they are destroyed after it.
class EchoServer {
  public:
    EchoServer() {
        srv_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.body, "text/plain");
        });
        srv_.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hi there", "text/plain");
        });
        srv_.Post("/refuse", [](const httplib::Request&, httplib::Response& res) {
            res.status = 409;
            res.set_content("Team name taken.", "text/plain");
        });
        // Binding happens before the thread starts, so port_ is settled by the time anyone can
        // call base().
        port_ = srv_.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks until stop(), hence the thread. The wait below keeps the
        // constructor from returning before requests can be served.
        thread_ = std::thread([this] { srv_.listen_after_bind(); });
        while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~EchoServer() {
        // stop() makes listen_after_bind return, which lets join() finish. Destroying a thread
        // that is still joinable would end the process.
        srv_.stop();
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    httplib::Server srv_;
    int port_ = 0;
    std::thread thread_;
};

// A listening socket nobody reads from: connections complete in the kernel, no answer ever comes.
class SilentServer {
  public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zero-initialised, so sin_port stays 0 and bind lets the kernel choose a free port.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0)
            ADD_FAILURE() << "the silent server cannot listen on loopback";
        // Reads the chosen port back from the socket; it arrives in network byte order, hence
        // ntohs.
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

int free_port() {
    SilentServer s;  // bound then closed: nothing listens there afterwards
    return s.port();
}

// Steps the world until the reply is in; returns the frames it took.
long long frames_until(vk::World& w, const vk::Pending<vk::HttpReply>& p, long long max = 200000) {
    long long n = 0;
    // Stepping only helps if the world uses the client the test installed.
    EXPECT_EQ(&w.http(), w.services().http);
    // The cap means a reply that never comes ends the loop after at least 40 s (200000 sleeps of
    // 200 µs) with p still not ready, so callers check ready() themselves.
    while (!p.ready() && n < max) {
        w.step(1.0 / 60.0);
        ++n;
        // A step advances game time only; the sleep gives the sockets real time to make progress.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return n;
}

TEST(CurlHttpClient, FormFieldsAreSentUrlEncodedInTheGivenOrder) {
    EchoServer echo;
    vk::CurlHttpClient http({echo.base()});
    vk::World w;
    w.services().http = &http;
    auto p = http.post_form("/echo",
                            {{"zeta", "1"}, {"alpha", "a b&c=d"}, {"emailPost", "x@y.io"}, {"empty", ""}});
    frames_until(w, p);
    ASSERT_TRUE(p.ready());
    EXPECT_TRUE(p.value().ok);
    // "zeta" stays ahead of "alpha", so fields are not sorted. Space, & , = and @ inside values
    // become %20, %26, %3D and %40, and an empty value still sends its key and equals sign.
    EXPECT_EQ(p.value().text, "zeta=1&alpha=a%20b%26c%3Dd&emailPost=x%40y.io&empty=");
    EXPECT_EQ(p.value().bytes_received, p.value().text.size());
    EXPECT_EQ(http.in_flight(), 0u);
}

TEST(CurlHttpClient, GetAndSeveralRequestsInFlightAtOnce) {
    EchoServer echo;
    vk::CurlHttpClient http({echo.base()});
    vk::World w;
    w.services().http = &http;
    auto a = http.get("/hello");
    auto b = http.post_form(echo.base() + "/echo", {{"k", "v"}});  // a full URL is used as it is
    auto c = http.get("/hello");
    // Requests count as in flight from the call itself, before any frame has run.
    EXPECT_EQ(http.in_flight(), 3u);
    frames_until(w, a);
    // A reply that came in during an earlier wait costs no frames here, as the loop tests ready()
    // first.
    frames_until(w, b);
    frames_until(w, c);
    EXPECT_EQ(a.value().text, "hi there");
    EXPECT_EQ(b.value().text, "k=v");
    EXPECT_EQ(c.value().text, "hi there");
}

TEST(CurlHttpClient, RefusalKeepsItsTextButIsNotOk) {
    EchoServer echo;
    vk::CurlHttpClient http({echo.base()});
    vk::World w;
    w.services().http = &http;
    auto p = http.post_form("/refuse", {});
    frames_until(w, p);
    EXPECT_FALSE(p.value().ok);
    EXPECT_EQ(p.value().status, 409);
    EXPECT_EQ(p.value().text, "Team name taken.");
}

TEST(CurlHttpClient, NothingListeningGivesAnEmptyFailedReply) {
    vk::CurlHttpClient http({"http://127.0.0.1:" + std::to_string(free_port())});
    vk::World w;
    w.services().http = &http;
    auto p = http.get("/");
    frames_until(w, p);
    ASSERT_TRUE(p.ready());
    EXPECT_FALSE(p.value().ok);
    EXPECT_TRUE(p.value().text.empty());
    EXPECT_EQ(p.value().bytes_received, 0u);
}

TEST(CurlHttpClient, ASilentServerTimesOutWhileTheGameKeepsRunningFrames) {
    SilentServer silent;
    vk::CurlHttpOptions o;
    o.base_url = "http://127.0.0.1:" + std::to_string(silent.port());
    // This limit is real time, not game time, so many short frames fit into its 300 ms.
    o.total_timeout_ms = 300;
    vk::CurlHttpClient http(o);
    vk::World w;
    w.services().http = &http;
    auto p = http.post_form("/Velkarn/checkaccount.php", {{"emailPost", "a@b.cd"}});
    const long long before = w.time().frame;
    const long long took = frames_until(w, p);
    ASSERT_TRUE(p.ready()) << "the request never finished";
    EXPECT_GT(took, 1);  // frames ran while the request hung
    // Each step must advance the frame counter by exactly one, even with a request hanging.
    EXPECT_EQ(w.time().frame - before, took);
    EXPECT_FALSE(p.value().ok);
    EXPECT_TRUE(p.value().text.empty());
    EXPECT_EQ(http.in_flight(), 0u);
}

TEST(CurlHttpClient, ARequestStillInFlightWhenTheClientGoesReadsAsFailed) {
    SilentServer silent;
    // Declared outside the block so that it outlives the client.
    vk::Pending<vk::HttpReply> p;
    {
        vk::CurlHttpClient http({"http://127.0.0.1:" + std::to_string(silent.port())});
        p = http.get("/");
        http.poll();
    }
    // Nothing polls after the block, so the reply has to be settled by the time the client is
    // gone.
    ASSERT_TRUE(p.ready());
    EXPECT_TRUE(p.value().text.empty());
}

TEST(CurlHttpClient, BaseUrlIsJoinedWithoutDoubleSlash) {
    vk::CurlHttpClient http({"http://127.0.0.1:9/"});
    // The slash ending the base and the one starting the path become one; a full URL ignores the
    // base.
    EXPECT_EQ(http.resolve("/Velkarn/time.php"), "http://127.0.0.1:9/Velkarn/time.php");
    EXPECT_EQ(http.resolve("http://other/x"), "http://other/x");
    http.set_base_url("http://h:1");
    EXPECT_EQ(http.resolve("/"), "http://h:1/");
}

}  // namespace
