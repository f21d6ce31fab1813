// server_bench: drives getenemy and updateaccount (as the game sends them: with the team's name and
// session token) and getusersv2 (whole and short) against a real
// server on loopback, each for a fixed number of requests over 2 and 64 keep-alive connections,
// on ladders of 10,000 and 100,000 teams, SQLite and (when VELKARN_TEST_PG_URL is set)
// PostgreSQL. Prints requests per second and p50/p99 latency.
#include <httplib.h>
#include <spdlog/spdlog.h>
#include <CLI/CLI.hpp>
#include <pqxx/pqxx>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "velkarn/server/server.hpp"
#include "velkarn/wire/team_list.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Outcome of one run. Failed requests are counted in errors but also stay in the rate and the
// percentiles, so a fast-failing endpoint can show a high rps: read the figures together with
// errors.
struct Result {
    double rps = 0;
    double p50_ms = 0;
    double p99_ms = 0;
    long errors = 0;
};

// Five groups of 21 digits parted by commas, one group for each of the five names in
// account_fields. Account creation and the updateaccount load send the same text.
const std::string kStats =
    "010020030040050060070,010020030040050060070,010020030040050060070,010020030040050060070,"
    "010020030040050060070";

// Form fields for creating one account. The password is the same for every account, because the
// checkaccount call in main logs in with that literal; email and team tell the accounts apart. The
// comma lists hold five entries each and must stay in step.
httplib::Params account_fields(const std::string& email, const std::string& team) {
    return {{"emailPost", email},
            {"passwordPost", "bench-pass"},
            {"platformPost", "iOS v3.1"},
            {"teamnamePost", team},
            {"teamflagPost", "4"},
            {"playernamesPost", "A,B,C,D,E"},
            {"playericonsPost", "1,2,3,4,5"},
            {"playerstatsPost", kStats},
            {"playerexpPost", "100,100,100,100,100"},
            {"GemsPost", "5"},
            {"EnergyPost", "100"},
            {"GoldPost", "2000"},
            {"FansPost", "50"},
            {"teamrankPost", "100"}};
}

// `total` requests spread over `connections` threads, each on its own keep-alive connection.
template <typename MakeRequest>
Result run(int port, int connections, int total, MakeRequest&& request) {
    // One latency list per thread, all made before the first thread starts, so the outer vector
    // never moves and each thread can append to its own list without a lock. The lists are read
    // only after the joins.
    std::vector<std::vector<double>> lat(static_cast<std::size_t>(connections));
    std::atomic<long> errors{0};
    std::vector<std::thread> threads;
    // Integer division drops the remainder: 20000 requests over 64 connections give 312 each,
    // 19968 in all. The rate is taken from the samples recorded, so it stays right. total must be
    // at least connections, or no samples exist for the percentiles to index.
    const int per = total / connections;
    // The clock starts before the threads do, so rps includes the time to start them and to open
    // their connections.
    const auto start = Clock::now();
    for (int c = 0; c < connections; ++c) {
        // c is captured by value because the loop goes on changing it while the threads run; the
        // rest is captured by reference and outlives them, as they are joined below.
        threads.emplace_back([&, c] {
            httplib::Client cli("127.0.0.1", port);
            cli.set_keep_alive(true);
            // Turns off Nagle's algorithm, which could hold back small writes and add waits to the
            // latencies that are not the server's work.
            cli.set_tcp_nodelay(true);
            // A minute to wait for data, so a slow reply under load is measured as slow and not
            // counted as an error.
            cli.set_read_timeout(60, 0);
            // A fixed seed per connection (1, 7920, 15839 and so on): connections draw different
            // sequences, yet each run repeats the same ones, which keeps backends comparable.
            std::mt19937 rng(static_cast<unsigned>(c * 7919 + 1));
            auto& mine = lat[static_cast<std::size_t>(c)];
            mine.reserve(static_cast<std::size_t>(per));
            for (int i = 0; i < per; ++i) {
                const auto t0 = Clock::now();
                const bool ok = request(cli, rng, c);
                // Recorded before ok is looked at, so failures are timed too. The client connects
                // on its first request, so that sample includes the connection set-up.
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                if (!ok) errors.fetch_add(1);
            }
        });
    }
    for (auto& t : threads) t.join();
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    Result r;
    r.rps = static_cast<double>(all.size()) / secs;
    // Percentiles are picked by index from the sorted samples, without interpolation: with 400
    // samples p50 is index 200 and p99 is index 396.
    r.p50_ms = all[all.size() / 2];
    r.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    r.errors = errors.load();
    return r;
}

// Makes an empty database through the connection url names, then returns url with its database
// part replaced: an ending of /postgres?sslmode=disable becomes
// /velkarn_bench_10000?sslmode=disable. The name goes into the SQL unquoted, so it must be a plain
// lower-case identifier; PostgreSQL would fold capitals that the returned URL keeps.
std::string fresh_pg_database(const std::string& url, const std::string& name) {
    pqxx::connection c(url);
    // PostgreSQL refuses to create or drop a database inside a transaction block, so these
    // statements run outside one. FORCE ends sessions still open on a leftover database, which
    // would otherwise block the drop.
    pqxx::nontransaction n(c);
    n.exec("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    n.exec("CREATE DATABASE " + name);
    const auto q = url.find('?');
    // The search starts behind the scheme's two slashes, so it finds the one that ends the host
    // part.
    const auto slash = url.find('/', url.find("://") + 3);
    return url.substr(0, slash) + "/" + name + (q == std::string::npos ? "" : url.substr(q));
}

// Clean-up that may fail without ending the benchmark: a database left behind is dropped by
// fresh_pg_database when the same ladder size runs again.
void drop_pg_database(const std::string& url, const std::string& name) {
    try {
        pqxx::connection c(url);
        pqxx::nontransaction n(c);
        n.exec("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    } catch (const std::exception&) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"server_bench: load on getenemy, updateaccount and getusersv2 over loopback"};
    std::vector<int> ladders = {10000, 100000};
    std::vector<int> conns = {2, 64};
    int requests = 20000;
    int list_requests = 400;
    std::vector<std::string> backends = {"sqlite", "postgres"};
    app.add_option("--ladders", ladders, "ladder sizes")->capture_default_str();
    app.add_option("--connections", conns, "connection counts")->capture_default_str();
    app.add_option("--requests", requests, "requests per getenemy/updateaccount run")->capture_default_str();
    app.add_option("--list-requests", list_requests, "requests per getusersv2 run (per 10,000 teams)")
        ->capture_default_str();
    app.add_option("--backends", backends, "sqlite and/or postgres")->capture_default_str();
    CLI11_PARSE(app, argc, argv);
    // Keeps log lines below warning level out of the result table.
    spdlog::set_level(spdlog::level::warn);

    const char* pg = std::getenv("VELKARN_TEST_PG_URL");
    // The process id in the name keeps two benchmarks running at once from sharing SQLite files.
    const auto dir =
        std::filesystem::temp_directory_path() / ("velkarn-server-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::printf("%-9s %8s %-14s %5s %10s %9s %9s %7s\n", "backend", "teams", "endpoint", "conns", "req/s",
                "p50 ms", "p99 ms", "errors");
    for (const auto& backend : backends) {
        // An empty variable counts as unset. The null test must come first, as getenv returns null
        // for a missing variable.
        if (backend == "postgres" && (pg == nullptr || *pg == '\0')) {
            std::printf("postgres: skipped (VELKARN_TEST_PG_URL not set)\n");
            continue;
        }
        for (const int teams : ladders) {
            velkarn::server::ServerOptions o;
            std::string pg_name;
            if (backend == "sqlite") {
                const auto file = dir / ("bench-" + std::to_string(teams) + ".db");
                // A ladder size listed twice gives the same file name, so the earlier file is
                // removed first.
                std::filesystem::remove(file);
                o.db = "sqlite:" + file.string();
            } else {
                pg_name = "velkarn_bench_" + std::to_string(teams);
                o.db = fresh_pg_database(pg, pg_name);
            }
            o.seed_ladder = teams;
            o.min_threads = 8;
            velkarn::server::GameServer server(o);
            std::string error;
            if (!server.start(&error)) {
                std::fprintf(stderr, "cannot start: %s\n", error.c_str());
                return 1;
            }
            const int port = server.port();
            // Sessions for the account uploads: a few accounts, shared round-robin.
            std::vector<std::pair<std::string, std::string>> sessions;
            {
                httplib::Client cli("127.0.0.1", port);
                // The order matters: the account is created, the login returns its token, and
                // adduser then sends that token. The eight teams enter with ranks 100 to 520, in
                // steps of 60.
                for (int a = 0; a < 8; ++a) {
                    const auto team = "Bench Team " + std::to_string(a);
                    const auto email = "bench" + std::to_string(a) + "@example.com";
                    cli.Post("/Velkarn/addaccount.php", account_fields(email, team));
                    auto res =
                        cli.Post("/Velkarn/checkaccount.php",
                                 httplib::Params{{"emailPost", email}, {"passwordPost", "bench-pass"}});
                    // The token is the field at index 13 of the semicolon-separated login reply. A
                    // failed request or a shorter reply leaves it empty, and the set-up carries
                    // on.
                    const auto f = velkarn::wire::split(res ? res->body : "", ';');
                    sessions.emplace_back(team, f.size() > 13 ? f[13] : "");
                    // On the ladder, as the game's first insert puts a new team.
                    cli.Post("/Velkarn/adduser.php",
                             httplib::Params{{"teamnamePost", team},
                                             {"teamflagPost", "4"},
                                             {"isaiPost", "0"},
                                             {"rankPost", std::to_string(100 + a * 60)},
                                             {"p1namePost", "A"},
                                             {"p2namePost", "B"},
                                             {"p3namePost", "C"},
                                             {"p4namePost", "D"},
                                             {"p5namePost", "E"},
                                             {"othersPost", "iOS v3.1"},
                                             {"tokenPost", sessions.back().second}});
                }
                cli.Get("/Velkarn/updateranks.php");
            }
            // The connection counts share one server and ladder, so later runs meet the data that
            // earlier updateaccount runs wrote.
            for (const int c : conns) {
                // As the game asks: a position, its team's name and its session token.
                const auto enemy =
                    run(port, c, requests, [&](httplib::Client& cli, std::mt19937& rng, int conn) {
                        // Connections share the eight sessions by remainder: connection 13 uses
                        // session 5, and 64 connections put eight on each.
                        const auto& s = sessions[static_cast<std::size_t>(conn) % sessions.size()];
                        std::uniform_int_distribution<int> pos(1, teams);
                        auto res = cli.Post("/Velkarn/getenemy.php",
                                            httplib::Params{{"rank", std::to_string(pos(rng))},
                                                            {"teamnamePost", s.first},
                                                            {"tokenPost", s.second}});
                        // res is empty when the request itself failed, so it is tested before it
                        // is used. A reply of 20 bytes or fewer counts as an error even with
                        // status 200.
                        return res && res->status == 200 && res->body.size() > 20;
                    });
                std::printf("%-9s %8d %-14s %5d %10.0f %9.2f %9.2f %7ld\n", backend.c_str(), teams,
                            "getenemy", c, enemy.rps, enemy.p50_ms, enemy.p99_ms, enemy.errors);
                const auto account =
                    run(port, c, requests, [&](httplib::Client& cli, std::mt19937& rng, int conn) {
                        const auto& s = sessions[static_cast<std::size_t>(conn) % sessions.size()];
                        std::uniform_int_distribution<int> gems(0, 500);
                        auto res = cli.Post("/Velkarn/updateaccount.php",
                                            httplib::Params{{"teamnamePost", s.first},
                                                            {"playerstatsPost", kStats},
                                                            {"playerexpPost", "150,120,130,110,100"},
                                                            {"GemsPost", std::to_string(gems(rng))},
                                                            {"EnergyPost", "87"},
                                                            {"GoldPost", "2350"},
                                                            {"FansPost", "77"},
                                                            {"teamrankPost", "140"},
                                                            {"playernamesPost", "A,B,C,D,E"},
                                                            {"playerniconsPost", "1,2,3,4,5"},
                                                            {"tournamentPost", "1"},
                                                            {"tokenPost", s.second}});
                        // Transport failures and other statuses are printed with their cause; a
                        // 200 with an unexpected body only adds to errors.
                        if (!res) {
                            std::fprintf(stderr, "updateaccount: %s\n",
                                         httplib::to_string(res.error()).c_str());
                        } else if (res->status != 200) {
                            std::fprintf(stderr, "updateaccount: %d %s\n", res->status, res->body.c_str());
                        }
                        return res && res->status == 200 && res->body == "Account updated";
                    });
                std::printf("%-9s %8d %-14s %5d %10.0f %9.2f %9.2f %7ld\n", backend.c_str(), teams,
                            "updateaccount", c, account.rps, account.p50_ms, account.p99_ms, account.errors);
                // Fewer requests on larger ladders keep the rows sent about equal: 400 for 10,000
                // teams, 40 for 100,000. The floor of c gives each connection at least one, so 40
                // becomes 64 at 64 connections.
                const int n_list = std::max(c, list_requests * 10000 / teams);
                const auto list = run(port, c, n_list, [&](httplib::Client& cli, std::mt19937&, int) {
                    auto res = cli.Post("/Velkarn/getusersv2.php",
                                        httplib::Params{{"teamnamePost", "Bench Team 0"}});
                    // At least 40 bytes per team are expected, over 400,000 for 10,000 teams, so a
                    // shortened list counts as an error.
                    return res && res->status == 200 &&
                           res->body.size() > static_cast<std::size_t>(teams) * 40;
                });
                std::printf("%-9s %8d %-14s %5d %10.0f %9.2f %9.2f %7ld\n", backend.c_str(), teams,
                            "getusersv2", c, list.rps, list.p50_ms, list.p99_ms, list.errors);
                // The short list uses the full request count. Its upper size bound makes a whole
                // ladder sent by mistake count as an error.
                const auto view = run(port, c, requests, [&](httplib::Client& cli, std::mt19937&, int) {
                    auto res =
                        cli.Post("/Velkarn/getusersv2.php",
                                 httplib::Params{{"teamnamePost", "Bench Team 0"}, {"ladderviewPost", "1"}});
                    return res && res->status == 200 && res->body.size() > 1000 && res->body.size() < 20000;
                });
                std::printf("%-9s %8d %-14s %5d %10.0f %9.2f %9.2f %7ld\n", backend.c_str(), teams,
                            "getusersv2 view", c, view.rps, view.p50_ms, view.p99_ms, view.errors);
                // Piped output is usually buffered in blocks; flushing shows each connection
                // count's rows as soon as they are done.
                std::fflush(stdout);
            }
            // The server stops before its database is dropped or its files are removed.
            server.stop();
            if (!pg_name.empty()) drop_pg_database(pg, pg_name);
        }
    }
    std::filesystem::remove_all(dir);
    return 0;
}
