// velkarn-server: the game server as a service.
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <CLI/CLI.hpp>

#include <pthread.h>
#include <sys/resource.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "velkarn/server/server.hpp"

namespace {

// Reads the whole file as raw bytes. If it cannot be opened, the result is false and out is
// untouched. An empty file is a success with an empty out, so a caller that needs content must
// check for it.
bool read_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

// Strips line ends, spaces and tabs from the end only, so a key saved by an editor with a final
// newline still matches. Leading and inner blanks stay.
std::string trim_line_end(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    velkarn::server::ServerOptions opt;
    CLI::App app{
        "velkarn-server: the Velkarn game server (accounts, rank ladder, opponents, server clock, news).\n"
        "Settings from the environment: VELKARN_ADMIN_KEY (key for computer-team inserts, when no\n"
        "--admin-key-file is given), VELKARN_DB (database, when no --db is given).\n"
        "GET /metrics answers Prometheus text; SIGTERM or SIGINT stops cleanly."};
    std::string listen = "127.0.0.1:8080";
    std::string admin_key_file;
    std::string announcement_file;
    std::string log_level = "info";
    std::string db;
    app.add_option("--listen", listen, "HOST:PORT to listen on (port 0 picks a free one)")
        ->capture_default_str();
    app.add_option(
        "--db", db,
        "storage: sqlite:PATH (default sqlite:velkarn-server.db) or postgresql://USER@HOST:PORT/DB");
    app.add_option("--prefix", opt.prefix, "path prefix of the endpoints")->capture_default_str();
    app.add_option("--admin-key-file", admin_key_file,
                   "file holding the key that computer-team inserts must carry (isaiPost 1); without it and "
                   "without VELKARN_ADMIN_KEY such inserts are refused");
    app.add_option(
           "--seed-ladder", opt.seed_ladder,
           "computer teams to insert over the six leagues on first start with an empty store (0: none)")
        ->capture_default_str();
    app.add_option("--announcement", opt.announcement, "news ticker text (checknotification)")
        ->capture_default_str();
    app.add_option("--announcement-file", announcement_file, "read the news ticker text from this file");
    app.add_option(
           "--min-threads", opt.min_threads,
           "worker threads kept started: one polling per core this process may use, the rest ready to "
           "take the place of one that waits on the database or a password hash")
        ->capture_default_str();
    app.add_option(
           "--max-threads", opt.max_threads,
           "most worker threads in all; at most one per core computes at once, the others wait on the "
           "database or a password hash")
        ->capture_default_str();
    app.add_option("--keep-alive-timeout", opt.keep_alive_timeout_s,
                   "seconds an idle keep-alive connection is kept")
        ->capture_default_str();
    app.add_option("--read-timeout", opt.read_timeout_s,
                   "seconds a whole request (head and body) may take to arrive, and a reply to make progress")
        ->capture_default_str();
    app.add_option("--max-connections", opt.max_connections,
                   "open connections in all; at the cap the longest-waiting idle or unfinished one is closed "
                   "(0: the open-file limit less a reserve)")
        ->capture_default_str();
    app.add_option("--max-connections-per-address", opt.max_connections_per_address,
                   "open connections from one client address; more are answered 503 and closed")
        ->capture_default_str();
    app.add_option("--session-lifetime", opt.session_lifetime_s, "seconds a log-in session stays valid")
        ->capture_default_str();
    app.add_option("--login-attempts", opt.login_attempts,
                   "log-in attempts one address has at one account before each further one waits, 30 s "
                   "doubling up to --login-window; a right password clears the count (0: no limit)")
        ->capture_default_str();
    app.add_option("--login-window", opt.login_window_s, "longest wait in seconds between held-back log-ins")
        ->capture_default_str();
    app.add_option("--web", opt.web_dir, "serve the browser version of the game from this folder at /play/")
        ->check(CLI::ExistingDirectory);
    app.add_option("--hash-threads", opt.hash_threads, "password hashes run at once (0: one per core)")
        ->capture_default_str();
    app.add_option("--hash-queue", opt.hash_queue,
                   "log-ins and sign-ups that may wait for a hash before the server answers busy (0: four "
                   "per hashing thread)")
        ->capture_default_str();
    app.add_option("--trusted-proxy", opt.trusted_proxies,
                   "address of a reverse proxy whose X-Forwarded-For names the client (repeatable)");
    app.add_option("--log-level", log_level,
                   "trace, debug, info, warn, error (debug logs every request's path)")
        ->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    // Logs on stderr; stdout carries only the "listening URL" line for scripts.
    spdlog::set_default_logger(spdlog::stderr_color_mt("velkarn-server"));
    spdlog::set_level(spdlog::level::from_str(log_level));

    const auto colon = listen.rfind(':');
    if (colon == std::string::npos) {
        std::cerr << "velkarn-server: --listen needs HOST:PORT, got '" << listen << "'\n";
        return 2;
    }
    opt.host = listen.substr(0, colon);
    try {
        opt.port = std::stoi(listen.substr(colon + 1));
    } catch (const std::exception&) {
        opt.port = -1;
    }
    if (opt.port < 0 || opt.port > 65535) {
        std::cerr << "velkarn-server: bad port in --listen '" << listen << "'\n";
        return 2;
    }
    if (db.empty()) {
        const char* env = std::getenv("VELKARN_DB");
        db = env != nullptr && *env != '\0' ? env : "sqlite:velkarn-server.db";
    }
    opt.db = db;
    if (!admin_key_file.empty()) {
        if (!read_file(admin_key_file, opt.admin_key)) {
            std::cerr << "velkarn-server: cannot read --admin-key-file " << admin_key_file << "\n";
            return 2;
        }
        opt.admin_key = trim_line_end(opt.admin_key);
        if (opt.admin_key.empty()) {
            std::cerr << "velkarn-server: --admin-key-file " << admin_key_file << " is empty\n";
            return 2;
        }
    } else if (const char* env = std::getenv("VELKARN_ADMIN_KEY"); env != nullptr) {
        opt.admin_key = env;
    }
    if (opt.admin_key.empty()) spdlog::info("no admin key set: computer-team inserts are refused");
    if (!announcement_file.empty()) {
        if (!read_file(announcement_file, opt.announcement)) {
            std::cerr << "velkarn-server: cannot read --announcement-file " << announcement_file << "\n";
            return 2;
        }
        opt.announcement = trim_line_end(opt.announcement);
    }

    // Signals go to one waiting thread, never to the workers.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Every connection is a file: take the whole allowance the system grants.
    if (rlimit lim{}; ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }

    velkarn::server::GameServer server(opt);
    std::string error;
    if (!server.start(&error)) {
        std::cerr << "velkarn-server: " << error << "\n";
        return 1;
    }
    // The port line is for scripts that start us with port 0.
    std::cout << "listening " << server.base_url() << std::endl;

    std::thread waiter([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        spdlog::info("signal {} received, stopping", sig);
        server.stop();
    });
    server.wait();
    // The server stopped on its own (not by a signal): wake the waiter.
    if (waiter.joinable()) {
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
    }
    server.stop();
    return 0;
}
