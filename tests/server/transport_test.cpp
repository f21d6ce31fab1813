// The server's connections as clients really use them, over raw sockets: requests that arrive in
// pieces, pipelined or chunked, "Expect: 100-continue", oversized heads and bodies, clients that
// never finish or stop sending, a full connection table, compression asked for, and a stop while
// idle keep-alive clients stay connected. (The slow-client crowd against the real binary is in
// server_ops_test.cpp.)
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "test_support.hpp"

namespace {

using namespace std::chrono_literals;
using vt::body_of;
using vt::Raw;
using vt::status_of;

std::string post(const std::string& path, const std::string& body, const std::string& extra = "") {
    return "POST /Velkarn/" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}
const std::string kNotice = "GET /Velkarn/checknotification.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

struct Server {
    vt::TempStore store{"sqlite"};
    velkarn::server::ServerOptions opt = vt::test_options(store.db());
    std::unique_ptr<velkarn::server::GameServer> server;
    void start() {
        server = std::make_unique<velkarn::server::GameServer>(opt);
        ASSERT_TRUE(server->start());
    }
    int port() const { return server->port(); }
};

TEST(ServerTransport, RequestsArriveWholeWhateverTheirPieces) {
    Server s;
    s.start();
    const auto name = post("checknametaken.php", "teamnamePost=Blue+Owls");
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::vector<std::string> bodies;  // the replies expected, in order
    };
    const std::string chunked =
        "POST /Velkarn/checknametaken.php HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n\r\n"
        "7\r\nteamnam\r\nf;ext=1\r\nePost=Blue+Owls\r\n0\r\n\r\n";
    const Case cases[] = {
        {"one byte at a time", {}, {"name available"}},
        {"head and body apart",
         {name.substr(0, name.find("\r\n\r\n") + 4), name.substr(name.find("\r\n\r\n") + 4)},
         {"name available"}},
        {"two pipelined in one send", {name + kNotice}, {"name available", "Season two starts on Monday!"}},
        {"chunked body", {chunked}, {"name available"}},
        {"chunked body in pieces", {chunked.substr(0, 100), chunked.substr(100)}, {"name available"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Raw r(s.port());
        ASSERT_TRUE(r.ok());
        if (c.pieces.empty()) {
            for (const char ch : name) {
                ASSERT_TRUE(r.send(std::string_view(&ch, 1)));
            }
        }
        for (const auto& p : c.pieces) {
            ASSERT_TRUE(r.send(p));
            std::this_thread::sleep_for(20ms);
        }
        for (const auto& want : c.bodies) {
            const auto got = r.reply();
            EXPECT_EQ(status_of(got), 200) << got;
            EXPECT_EQ(body_of(got), want);
        }
        // The connection stays open for the next request.
        ASSERT_TRUE(r.send(kNotice));
        EXPECT_EQ(body_of(r.reply()), "Season two starts on Monday!");
    }
}

TEST(ServerTransport, ExpectContinueOnlyForABodyThatWillBeRead) {
    Server s;
    s.start();
    {
        Raw r(s.port());
        const auto whole = post("checknametaken.php", "teamnamePost=Blue+Owls", "Expect: 100-continue\r\n");
        const auto head = whole.substr(0, whole.find("\r\n\r\n") + 4);
        ASSERT_TRUE(r.send(head));
        EXPECT_EQ(r.reply(), "HTTP/1.1 100 Continue\r\n\r\n");
        ASSERT_TRUE(r.send(whole.substr(head.size())));
        const auto got = r.reply();
        EXPECT_EQ(status_of(got), 200) << got;
        EXPECT_EQ(body_of(got), "name available");
        ASSERT_TRUE(r.send(kNotice));  // no second "100 Continue" in between
        EXPECT_EQ(status_of(r.reply()), 200);
    }
    {
        // Too large: refused at once, never invited.
        Raw r(s.port());
        ASSERT_TRUE(
            r.send("POST /Velkarn/getenemy.php HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                   "Content-Length: 1000000\r\n\r\n"));
        const auto got = r.reply();
        EXPECT_EQ(status_of(got), 413) << got;
        EXPECT_EQ(body_of(got), "form too large");
        EXPECT_TRUE(r.closed_by_server());
    }
}

TEST(ServerTransport, BadFramingIsRefusedAndOthersAreServed) {
    Server s;
    s.opt.read_timeout_s = 1;
    s.start();
    struct Case {
        const char* what;
        std::string bytes;
        int status;
    };
    const Case cases[] = {
        {"head over the limit", "GET / HTTP/1.1\r\nX-Fill: " + std::string(20000, 'a') + "\r\n\r\n", 431},
        {"body over the limit", post("getenemy.php", std::string(70000, 'a')), 413},
        {"chunked body over the limit",
         "POST /Velkarn/getenemy.php HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n20000\r\n" +
             std::string(0x20000, 'a') + "\r\n0\r\n\r\n",
         413},
        {"head never finished", "GET / HTTP/1.1\r\nHost: x\r\n", 408},
        {"body never finished",
         "POST /Velkarn/getenemy.php HTTP/1.1\r\nContent-Length: 10\r\n\r\nrank=", 408},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Raw r(s.port());
        r.send(c.bytes);
        const auto got = r.reply();
        EXPECT_EQ(status_of(got), c.status) << got.substr(0, 200);
        EXPECT_TRUE(r.closed_by_server());
        vt::Client other(s.port());
        EXPECT_EQ(other.get("/").body, "Velkarn game server\n");
    }
    // The refusals made before any route saw the request are counted too (the 413 with a
    // length went through the route's own count).
    const auto metrics = vt::Client(s.port()).get("/metrics").body;
    EXPECT_NE(metrics.find("velkarn_request_errors_total{path=\"other\"} 4\n"), std::string::npos) << metrics;
}

TEST(ServerTransport, AClientThatStopsSendingStillGetsItsReply) {
    Server s;
    s.start();
    Raw r(s.port());
    ASSERT_TRUE(r.send(post("checknametaken.php", "teamnamePost=Blue+Owls")));
    r.half_close();
    EXPECT_EQ(body_of(r.reply()), "name available");
    EXPECT_TRUE(r.closed_by_server());
}

// At the connection cap the longest-waiting idle connection makes room for a new client.
TEST(ServerTransport, AFullConnectionTableStillLetsANewClientIn) {
    Server s;
    s.opt.max_connections = 8;
    s.opt.read_timeout_s = 60;
    s.opt.keep_alive_timeout_s = 60;
    s.start();
    std::vector<std::unique_ptr<Raw>> silent;
    for (int i = 0; i < 8; ++i) silent.push_back(std::make_unique<Raw>(s.port(), "127.0.0.3"));
    std::this_thread::sleep_for(50ms);  // all accepted before the newcomer
    vt::Client newcomer(s.port());
    EXPECT_EQ(newcomer.get("/Velkarn/checknotification.php").body, "Season two starts on Monday!");
    EXPECT_TRUE(silent.front()->closed_by_server());
}

TEST(ServerTransport, RepliesAreNeverCompressedOnRequest) {
    Server s;
    s.opt.seed_ladder = 300;
    s.start();
    for (const char* enc : {"gzip", "br", "gzip, deflate, br"}) {
        SCOPED_TRACE(enc);
        Raw plain(s.port());
        Raw asked(s.port());
        plain.send(post("getusersv2.php", "teamnamePost=x"));
        asked.send(post("getusersv2.php", "teamnamePost=x", std::string("Accept-Encoding: ") + enc + "\r\n"));
        const auto a = asked.reply();
        EXPECT_EQ(a.find("Content-Encoding"), std::string::npos) << a.substr(0, 300);
        EXPECT_EQ(body_of(a), body_of(plain.reply()));
        EXPECT_GT(body_of(a).size(), 1000u);
    }
}

// The browser version's packed copies are the one compression there is: sent as they are, never
// packed again.
TEST(ServerTransport, PackedWebFilesAreSentAsTheyAre) {
    Server s;
    const auto web = s.store.dir() / "web";
    std::filesystem::create_directories(web);
    std::ofstream(web / "velkarn.html") << "<html>";
    std::ofstream(web / "velkarn.html.gz") << "packed html";
    s.opt.web_dir = web.string();
    s.start();
    struct Case {
        const char* accept;
        const char* body;
        bool gzip;
    };
    for (const Case& c : {Case{"gzip, deflate, br", "packed html", true}, Case{"br", "<html>", false},
                          Case{nullptr, "<html>", false}}) {
        SCOPED_TRACE(c.accept != nullptr ? c.accept : "(none)");
        Raw r(s.port());
        r.send(std::string("GET /play/velkarn.html HTTP/1.1\r\nHost: x\r\n") +
               (c.accept != nullptr ? std::string("Accept-Encoding: ") + c.accept + "\r\n" : "") + "\r\n");
        const auto got = r.reply();
        EXPECT_EQ(status_of(got), 200) << got;
        EXPECT_EQ(body_of(got), c.body);
        const auto head = got.substr(0, got.find("\r\n\r\n"));
        const auto first = head.find("Content-Encoding");
        EXPECT_EQ(first != std::string::npos, c.gzip) << head;
        if (first != std::string::npos) {
            EXPECT_NE(head.find("Content-Encoding: gzip"), std::string::npos) << head;
            EXPECT_EQ(head.find("Content-Encoding", first + 1), std::string::npos) << head;
        }
    }
}

// Clients that ask for a big reply and then stop reading it hold no thread: with two workers and
// a long write deadline, a normal client is still served while they stall.
TEST(ServerTransport, ReadersThatStallOnABigReplyHoldNoThread) {
    Server s;
    const auto web = s.store.dir() / "web";
    std::filesystem::create_directories(web);
    std::ofstream(web / "velkarn.wasm") << std::string(16 << 20, 'w');
    s.opt.web_dir = web.string();
    s.opt.min_threads = 2;
    s.opt.max_threads = 2;
    s.opt.read_timeout_s = 60;
    s.start();
    std::vector<std::unique_ptr<Raw>> stalled;
    for (int i = 0; i < 4; ++i) {
        stalled.push_back(std::make_unique<Raw>(s.port()));
        stalled.back()->send("GET /play/velkarn.wasm HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    std::this_thread::sleep_for(200ms);  // their replies fill the socket buffers and stop
    Raw normal(s.port());
    normal.send(kNotice);
    EXPECT_EQ(body_of(normal.reply(10s)), "Season two starts on Monday!");
    // And a stalled reader that reads again gets its whole reply.
    EXPECT_EQ(body_of(stalled.front()->reply(10s)).size(), std::size_t{16} << 20);
}

// A quit must not wait for an idle keep-alive client; the bound only keeps a fault from hanging.
TEST(ServerTransport, StopDoesNotWaitForIdleKeepAliveClients) {
    Server s;
    s.opt.keep_alive_timeout_s = 60;
    s.start();
    vt::Client idle(s.port());
    ASSERT_EQ(idle.get("/Velkarn/time.php").status, 200);
    Raw half(s.port());
    half.send("GET / HTTP/1.1\r\n");
    auto stopped = std::async(std::launch::async, [&] { s.server->stop(); });
    ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(half.closed_by_server());
    EXPECT_EQ(idle.get("/Velkarn/time.php").status, 0);
    // And the same port serves again at once after a restart.
    s.opt.port = s.port();
    s.start();
    EXPECT_EQ(vt::Client(s.opt.port).get("/").body, "Velkarn game server\n");
}

}  // namespace
