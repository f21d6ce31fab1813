// store_loop: the reference for the server benches. It runs the statements one request of an
// endpoint runs, straight on SQLite or PostgreSQL (prepared, one connection per thread, no HTTP),
// so a server figure can be given as a share of what its store allows on the same cores.
//   store_loop --db sqlite:PATH|postgresql://... --request getenemy|updateaccount --threads 16
// The database is one a server has made: its live sessions are read first.
#include <sqlite3.h>
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <pqxx/pqxx>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What one request of each endpoint runs once the form is read, as the game sends it (its team's
// name and session token): getenemy reads the session's account; updateaccount checks the session
// and writes the account's players and resources in one statement.
constexpr const char* kSession =
    "SELECT a.id, a.email, a.password_digest, a.platform, a.team_name, a.flag, a.player_names, "
    "a.player_icons, a.player_stats, a.player_exp, a.gems, a.energy, a.gold, a.fans, a.team_rank, "
    "a.tournament_level FROM sessions s JOIN accounts a ON a.id = s.account_id "
    "WHERE s.token_digest = $1 AND s.expires_at > $2";
constexpr const char* kAccount =
    "UPDATE accounts SET player_names = $1, player_icons = $2, player_stats = $3, player_exp = $4, gems = "
    "$5, "
    "energy = $6, gold = $7, fans = $8, team_rank = $9, tournament_level = $10 "
    "WHERE id = (SELECT account_id FROM sessions WHERE token_digest = $11 AND expires_at > $12) "
    "AND team_name = $13";
const std::string kStats =
    "010020030040050060070,010020030040050060070,010020030040050060070,010020030040050060070,"
    "010020030040050060070";

// The same text with SQLite's numbered parameters ($4 is ?4).
std::string sqlite_sql(std::string sql) {
    for (auto at = sql.find('$'); at != std::string::npos; at = sql.find('$', at)) sql[at] = '?';
    return sql;
}

struct Session {
    std::string digest;
    std::string team;
};

// One thread's connection: the statement of a request, bound and run.
class Worker {
  public:
    virtual ~Worker() = default;
    virtual void request(const Session& s, int gems, long long now) = 0;
};

// SQLite takes one writer at a time: writes queue on a mutex, as the server's store does.
std::mutex g_sqlite_writer;

class SqliteWorker final : public Worker {
  public:
    SqliteWorker(const std::string& path, bool enemy) : enemy_(enemy) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error(std::string("cannot open ") + path);
        sqlite3_busy_timeout(db_, 10000);
        sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        st_ = prepare(enemy ? kSession : kAccount);
    }
    ~SqliteWorker() override {
        sqlite3_finalize(st_);
        sqlite3_close(db_);
    }
    void request(const Session& s, int gems, long long now) override {
        auto text = [&](int i, const std::string& v) {
            sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        };
        if (enemy_) {
            // A read: readers run side by side, as in the server's pool.
            text(1, s.digest);
            sqlite3_bind_int64(st_, 2, now);
            if (sqlite3_step(st_) != SQLITE_ROW) throw std::runtime_error("no session row");
            sqlite3_reset(st_);
            return;
        }
        const char* texts[] = {"A,B,C,D,E", "1,2,3,4,5", kStats.c_str(), "150,120,130,110,100"};
        std::lock_guard w(g_sqlite_writer);
        for (int i = 0; i < 4; ++i) sqlite3_bind_text(st_, i + 1, texts[i], -1, SQLITE_STATIC);
        sqlite3_bind_int(st_, 5, gems);
        sqlite3_bind_double(st_, 6, 87);
        sqlite3_bind_double(st_, 7, 2350);
        sqlite3_bind_int(st_, 8, 77);
        sqlite3_bind_int(st_, 9, 140);
        sqlite3_bind_int(st_, 10, 1);
        text(11, s.digest);
        sqlite3_bind_int64(st_, 12, now);
        text(13, s.team);
        if (sqlite3_step(st_) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
        if (sqlite3_changes(db_) != 1) throw std::runtime_error("the session did not match");
        sqlite3_reset(st_);
    }

  private:
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(db_, sqlite_sql(sql).c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        return st;
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
    bool enemy_;
};

class PgWorker final : public Worker {
  public:
    PgWorker(const std::string& url, bool enemy) : c_(url), enemy_(enemy) {
        c_.prepare("request", enemy ? kSession : kAccount);
    }
    void request(const Session& s, int gems, long long now) override {
        pqxx::nontransaction w(c_);
        if (enemy_) {
            if (w.exec_prepared("request", s.digest, now).empty()) throw std::runtime_error("no session row");
            return;
        }
        const auto r = w.exec_prepared("request", "A,B,C,D,E", "1,2,3,4,5", kStats, "150,120,130,110,100",
                                       gems, 87.0, 2350.0, 77, 140, 1, s.digest, now, s.team);
        if (r.affected_rows() != 1) throw std::runtime_error("the session did not match");
    }

  private:
    pqxx::connection c_;
    bool enemy_;
};

std::unique_ptr<Worker> make_worker(const std::string& db, bool enemy) {
    if (db.rfind("sqlite:", 0) == 0) return std::make_unique<SqliteWorker>(db.substr(7), enemy);
    return std::make_unique<PgWorker>(db, enemy);
}

// Live sessions with their teams' names, read from the server's database.
constexpr const char* kLive =
    "SELECT s.token_digest, a.team_name FROM sessions s JOIN accounts a ON a.id = s.account_id WHERE "
    "s.expires_at > $1";
void load(const std::string& db, long long now, std::vector<Session>& sessions) {
    if (db.rfind("sqlite:", 0) == 0) {
        sqlite3* h = nullptr;
        sqlite3_open_v2(db.substr(7).c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(h, sqlite_sql(kLive).c_str(), -1, &st, nullptr);
        sqlite3_bind_int64(st, 1, now);
        while (sqlite3_step(st) == SQLITE_ROW)
            sessions.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                reinterpret_cast<const char*>(sqlite3_column_text(st, 1))});
        sqlite3_finalize(st);
        sqlite3_close(h);
        return;
    }
    pqxx::connection c(db);
    pqxx::nontransaction w(c);
    for (const auto& row : w.exec_params(kLive, now))
        sessions.push_back({row[0].as<std::string>(), row[1].as<std::string>()});
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "store_loop: a request's statements straight on the store, the limit the server is measured against"};
    std::string db;
    std::string request = "getenemy";
    int threads = 16;
    double seconds = 10;
    app.add_option("--db", db, "sqlite:PATH or postgresql://...")->required();
    app.add_option("--request", request, "getenemy or updateaccount")
        ->check(CLI::IsMember({"getenemy", "updateaccount"}));
    app.add_option("--threads", threads, "threads, one connection each")->capture_default_str();
    app.add_option("--seconds", seconds, "how long")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::vector<Session> sessions;
    try {
        load(db, now, sessions);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "store_loop: %s\n", e.what());
        return 1;
    }
    if (sessions.empty()) {
        std::fprintf(stderr, "store_loop: the database holds no live session\n");
        return 1;
    }
    const bool enemy = request == "getenemy";
    std::atomic<bool> stop{false};
    std::atomic<long> failures{0};
    std::vector<std::vector<double>> lat(static_cast<std::size_t>(threads));
    std::vector<std::thread> pool;
    const auto start = Clock::now();
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            try {
                auto w = make_worker(db, enemy);
                std::mt19937 rng(static_cast<unsigned>(t + 1));
                auto& mine = lat[static_cast<std::size_t>(t)];
                while (!stop.load(std::memory_order_relaxed)) {
                    const auto& s = sessions[rng() % sessions.size()];
                    const auto t0 = Clock::now();
                    w->request(s, static_cast<int>(rng() % 500), now);
                    mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "store_loop: %s\n", e.what());
                failures.fetch_add(1);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& th : pool) th.join();
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
    if (all.empty() || failures.load() > 0) return 1;
    std::sort(all.begin(), all.end());
    // This process's own CPU time (a PostgreSQL server's is its own business).
    rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    const double cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                       static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    std::printf(
        "%s %s threads %d: %.0f requests/s, p50 %.2f ms, p99 %.2f ms, cpu %.1f us/request (%.2f cores)\n",
        db.substr(0, db.find(':')).c_str(), request.c_str(), threads, static_cast<double>(all.size()) / secs,
        all[all.size() / 2], all[std::min(all.size() - 1, all.size() * 99 / 100)],
        cpu * 1e6 / static_cast<double>(all.size()), cpu / secs);
    return 0;
}
