#pragma once
// The Velkarn game server, embeddable: the game starts one in-process on 127.0.0.1 with a free port
// when no outside server is configured; velkarn-server runs the same class as a service.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "velkarn/wire/endpoints.hpp"

namespace velkarn::server {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 0;  // 0 picks a free port; read it back with port()
    // "sqlite:PATH" (default backend) or "postgresql://..." / "postgres://...".
    std::string db = "sqlite:velkarn-server.db";
    std::string prefix{wire::endpoints::kPrefix};
    // Key that computer-team inserts must carry; empty means such inserts are refused.
    std::string admin_key;
    // Computer teams to insert on first start with an empty store (0: none).
    int seed_ladder = 300;
    std::string announcement = "Welcome to Velkarn! Climb the ladder from Bronze to Challenger.";
    // Worker threads kept started, and the most there may be. A request holds a worker only while
    // its handler runs (connections are read and written by one event loop); at most one worker
    // per core this process may use computes at once, and those waiting on the store or a password
    // hash hand their place to another.
    std::size_t min_threads = 8;
    std::size_t max_threads = 1024;
    int keep_alive_timeout_s = 2;
    // A whole request, head and body, must arrive within this; replies must make progress within it.
    int read_timeout_s = 5;
    // Open connections in all (0: as many as the open-file limit allows) and from one address.
    std::size_t max_connections = 0;
    std::size_t max_connections_per_address = 256;
    // Sessions expire this long after log-in.
    long long session_lifetime_s = 30LL * 24 * 3600;
    // Log-in attempts one source address has at one account before each further one waits,
    // 30 s and doubling up to login_window_s (0: no limit). A right password clears the count.
    int login_attempts = 10;
    long long login_window_s = 15 * 60;
    // A folder with the browser version of the game (velkarn.html and its files), served at /play/.
    std::string web_dir;
    // Password hashes run at once (0: one per core) and the most that wait for one; past both,
    // log-ins and sign-ups are answered "busy".
    std::size_t hash_threads = 0;
    std::size_t hash_queue = 0;  // 0: four per hashing thread
    // Addresses of reverse proxies whose X-Forwarded-For names the client: behind a proxy every
    // request comes from the proxy, and the log-in limit must count the players' own addresses.
    std::vector<std::string> trusted_proxies;
};

class GameServer {
  public:
    explicit GameServer(ServerOptions options);
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    // Opens the store (creating or migrating its schema), seeds it when empty, binds and starts
    // serving on a background thread. False with a reason in *error when anything fails; nothing
    // is left running then.
    bool start(std::string* error = nullptr);
    // Stops accepting, lets requests in flight finish, closes the store. Safe to call twice.
    void stop();
    // Blocks until the server has stopped (from stop() on another thread).
    void wait();

    bool running() const;
    int port() const;
    // "http://127.0.0.1:PORT" once started.
    std::string base_url() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// The redacted form of a database setting, safe to log (no password).
std::string describe_db(const std::string& db);

}  // namespace velkarn::server
