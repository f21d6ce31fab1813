// transport_bench: the server's connection handling under the loads that used to stop it.
//  - compression asked for: getusersv2 on a 10,000-team ladder with no Accept-Encoding, gzip and br
//    (a reply compressed per request would cost many times a plain one);
//  - slow clients: 2,000 connections that send a large Content-Length and then a byte every 2 s,
//    from 20 addresses and from one, while 100 normal requests in a row (each on a new
//    connection) are timed;
//  - stop: how long stop() takes with and without an idle keep-alive client connected.
// Prints one line per figure.
#include <httplib.h>
#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "velkarn/server/server.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Temp {
    fs::path dir = fs::temp_directory_path() / ("velkarn-transport-bench-" + std::to_string(::getpid()));
    Temp() { fs::create_directories(dir); }
    ~Temp() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

velkarn::server::ServerOptions options(const Temp& t, const char* name, int teams) {
    velkarn::server::ServerOptions o;
    o.db = "sqlite:" + (t.dir / name).string();
    o.seed_ladder = teams;
    return o;
}

void compression(const Temp& t) {
    velkarn::server::GameServer server(options(t, "compression.db", 10000));
    if (!server.start()) return;
    const char* encodings[] = {"", "gzip", "br"};
    // Rounds in turn, best round kept: the machine is shared, and a noisy round says nothing.
    double best[3] = {1e9, 1e9, 1e9};
    std::size_t bytes[3] = {};
    for (int round = 0; round < 5; ++round) {
        for (int e = 0; e < 3; ++e) {
            httplib::Client c("127.0.0.1", server.port());
            c.set_keep_alive(true);
            c.set_decompress(false);
            c.set_tcp_nodelay(true);  // as the game's client
            httplib::Headers h;
            if (*encodings[e] != '\0') h.emplace("Accept-Encoding", encodings[e]);
            constexpr int kRequests = 50;
            const auto t0 = Clock::now();
            for (int i = 0; i < kRequests; ++i) {
                const auto r = c.Post("/Velkarn/getusersv2.php", h, "teamnamePost=x",
                                      "application/x-www-form-urlencoded");
                if (r) bytes[e] = r->body.size();
            }
            best[e] = std::min(best[e], ms_since(t0) / kRequests);
        }
    }
    for (int e = 0; e < 3; ++e) {
        std::printf("getusersv2 10,000 teams, Accept-Encoding '%s': %.2f ms a request, %zu bytes\n",
                    *encodings[e] != '\0' ? encodings[e] : "(none)", best[e], bytes[e]);
    }
    server.stop();
}

int connect_from(int port, const std::string& from) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &src.sin_addr);
    // Unbound, the connection would come from 127.0.0.1 and be counted as another peer's.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void slow_clients(const Temp& t, int addresses) {
    constexpr int kSlow = 2000;
    auto o = options(t, addresses == 1 ? "slow1.db" : "slow20.db", 300);
    velkarn::server::GameServer server(o);
    if (!server.start()) return;
    const std::string head =
        "POST /Velkarn/getenemy.php HTTP/1.1\r\nHost: x\r\nContent-Type: "
        "application/x-www-form-urlencoded\r\n"
        "Content-Length: 60000\r\n\r\n";
    std::vector<int> slow;
    for (int i = 0; i < kSlow; ++i) {
        const int fd = connect_from(server.port(), "127.0.0." + std::to_string(2 + i % addresses));
        if (fd < 0) continue;
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        slow.push_back(fd);
    }
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        while (trickling) {
            for (const int fd : slow) ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            for (int i = 0; i < 20 && trickling; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::vector<double> lat;
    int failed = 0;
    for (int i = 0; i < 100; ++i) {
        httplib::Client c("127.0.0.1", server.port());
        c.set_read_timeout(15, 0);
        c.set_tcp_nodelay(true);
        const auto t0 = Clock::now();
        const auto r = c.Post("/Velkarn/getenemy.php", "rank=1", "application/x-www-form-urlencoded");
        lat.push_back(ms_since(t0));
        if (!r || r->status != 200) ++failed;
    }
    trickling = false;
    trickle.join();
    std::sort(lat.begin(), lat.end());
    std::printf(
        "%d slow connections from %d address(es): 100 normal requests in a row, p50 %.2f ms, max %.2f ms, "
        "%d failed\n",
        kSlow, addresses, lat[50], lat.back(), failed);
    for (const int fd : slow) ::close(fd);
    server.stop();
}

void stopping(const Temp& t) {
    for (const bool idle : {false, true}) {
        std::vector<double> took;
        for (int i = 0; i < 20; ++i) {
            auto o = options(t, "stop.db", 0);
            velkarn::server::GameServer server(o);
            if (!server.start()) return;
            httplib::Client c("127.0.0.1", server.port());
            c.set_keep_alive(true);
            if (idle) c.Get("/Velkarn/time.php");
            const auto t0 = Clock::now();
            server.stop();
            took.push_back(ms_since(t0));
        }
        std::sort(took.begin(), took.end());
        std::printf("stop %s: median %.2f ms, max %.2f ms (20 stops)\n",
                    idle ? "with an idle keep-alive client" : "with no client", took[10], took.back());
    }
}

}  // namespace

int main() {
    spdlog::set_level(spdlog::level::warn);
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
    Temp t;
    compression(t);
    slow_clients(t, 20);
    slow_clients(t, 1);
    stopping(t);
    return 0;
}
