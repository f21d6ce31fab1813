// SQLite backend: one file in WAL mode, a small pool of connections (readers run side by side),
// and one in-process writer lock so writers queue on a mutex instead of SQLite's sleeping busy
// handler, which would wreck latency under load.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "store.hpp"
#include "velkarn/wire/account_reply.hpp"
#include "waiting.hpp"

namespace velkarn::server {
namespace {

// One SQLite connection together with the prepared statements made on it. It owns both: the
// statements live until the connection closes, and callers borrow them through Stmt. Copying is
// off, since two owners would close the same handle twice.
class Conn {
  public:
    Conn(const std::string& path, bool create) {
        // NOMUTEX turns off SQLite's own locking on this handle, so only one thread may use a
        // connection at a time. In the store a Lease ensures that by holding the connection
        // outside the pool while it is in use.
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
        if (create) flags |= SQLITE_OPEN_CREATE;
        const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            // The message is copied before the close, because the text belongs to the handle.
            // SQLite usually hands back a handle even when opening fails, and it must still be
            // closed; with no handle at all, the text comes from the result code.
            std::string msg = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            db_ = nullptr;
            throw StoreError("cannot open database file " + path + ": " + msg);
        }
        // Extended codes make error values more specific, which is why Stmt::step masks the code
        // down to its low byte before comparing.
        sqlite3_extended_result_codes(db_, 1);
        // The timeout, in milliseconds, matters for locks that the store's writer mutex does not
        // cover, such as one held by another process.
        sqlite3_busy_timeout(db_, 10000);
        // Per connection: in WAL mode NORMAL syncs at checkpoints, not at every commit; and
        // checkpoints run on the store's own thread, not inside a request's commit.
        sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        sqlite3_wal_autocheckpoint(db_, 0);
    }
    ~Conn() {
        // Statements go first: sqlite3_close refuses to close a connection that still has
        // unfinalized statements.
        for (auto& [sql, st] : cache_) sqlite3_finalize(st);
        sqlite3_close(db_);
    }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    sqlite3* db() { return db_; }

    void exec(const std::string& sql) {
        char* err = nullptr;
        // Runs SQL without parameters and discards any rows. The error text is allocated by
        // SQLite, so it is copied into msg and freed before the throw.
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err != nullptr ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            throw StoreError(msg);
        }
    }

    // Returns a statement owned by this connection, compiled once per distinct SQL text. Two live
    // Stmt objects with the same text on one connection would share a single statement and disturb
    // each other, so finish one before starting the next.
    sqlite3_stmt* prepare(const std::string& sql) {
        auto it = cache_.find(sql);
        if (it != cache_.end()) {
            sqlite3_reset(it->second);
            // A reset keeps the old bindings. Without this call, a parameter the next user forgot
            // to bind would silently carry the previous caller's value instead of NULL.
            sqlite3_clear_bindings(it->second);
            return it->second;
        }
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
            throw StoreError(sqlite3_errmsg(db_));
        }
        cache_.emplace(sql, st);
        return st;
    }

  private:
    sqlite3* db_ = nullptr;
    // Keyed by the full SQL text and emptied only when the connection closes. Values belong in
    // bound parameters: text built with values in it would add an entry for each value.
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// A prepared statement with bound parameters, reset when it goes out of scope.
class Stmt {
  public:
    Stmt(Conn& c, const std::string& sql) : c_(c), st_(c.prepare(sql)) {}
    // Resetting ends the statement's read, so an idle connection in the pool does not hold on to
    // an old snapshot. The Stmt must therefore go out of scope before its Lease, which the
    // declaration order in the callers gives.
    ~Stmt() { sqlite3_reset(st_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    // Parameter positions count from 1, while the column positions in the readers below count from
    // 0. Returning *this lets calls be chained, even on a temporary Stmt that lives to the end of
    // the full expression.
    Stmt& bind(int i, std::int64_t v) {
        check(sqlite3_bind_int64(st_, i, v));
        return *this;
    }
    // Without this overload a plain int would be ambiguous between the 64-bit and the double
    // version.
    Stmt& bind(int i, int v) { return bind(i, static_cast<std::int64_t>(v)); }
    Stmt& bind(int i, double v) {
        check(sqlite3_bind_double(st_, i, v));
        return *this;
    }
    Stmt& bind(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so a temporary may be passed, as with
        // email_key(...), which is gone before the statement runs. An empty string is bound as
        // empty text, not NULL, and so satisfies the NOT NULL columns.
        check(sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Stmt& bind_null(int i) {
        check(sqlite3_bind_null(st_, i));
        return *this;
    }
    // True while a row is available.
    bool step() {
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        // The low byte is the primary code. A unique violation, for example, arrives as 2067, and
        // 2067 & 0xff is 19, which is SQLITE_CONSTRAINT. Callers catch Constraint to turn a
        // duplicate into an ordinary result; other failures travel on as StoreError.
        const int code = rc & 0xff;
        if (code == SQLITE_CONSTRAINT) throw Constraint(sqlite3_errmsg(c_.db()));
        throw StoreError(sqlite3_errmsg(c_.db()));
    }
    void run() {
        // Steps to the end so that the statement completes; rows it may return are dropped.
        while (step()) {
        }
    }
    std::int64_t i64(int col) { return sqlite3_column_int64(st_, col); }
    int i32(int col) { return sqlite3_column_int(st_, col); }
    double f64(int col) { return sqlite3_column_double(st_, col); }
    bool is_null(int col) { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
    std::string text(int col) {
        // The text is fetched before its byte count, because fetching may convert the value and
        // change its length. The explicit length keeps embedded zero bytes. NULL comes back as an
        // empty string, so use is_null where the difference matters.
        const auto* p = sqlite3_column_text(st_, col);
        return p != nullptr ? std::string(reinterpret_cast<const char*>(p),
                                          static_cast<std::size_t>(sqlite3_column_bytes(st_, col)))
                            : std::string();
    }

    // A store error like any other where the caller does not expect it (a trigger's RAISE, say).
    struct Constraint : StoreError {
        using StoreError::StoreError;
    };

  private:
    void check(int rc) {
        if (rc != SQLITE_OK) throw StoreError(sqlite3_errmsg(c_.db()));
    }
    Conn& c_;
    sqlite3_stmt* st_;
};

// Run at every start, which is why each statement says IF NOT EXISTS. An existing table is left as
// it is, so a column added here would not reach older files; that needs a migration step, as with
// email_key. team_names holds the names used by accounts and by teams without an account in one
// place, so its primary key keeps them apart.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS schema_version (id INTEGER PRIMARY KEY, version INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS team_names (name TEXT PRIMARY KEY);
CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_digest TEXT NOT NULL,
  platform TEXT NOT NULL,
  team_name TEXT NOT NULL UNIQUE,
  flag INTEGER NOT NULL,
  player_names TEXT NOT NULL,
  player_icons TEXT NOT NULL,
  player_stats TEXT NOT NULL,
  player_exp TEXT NOT NULL,
  gems INTEGER NOT NULL,
  energy REAL NOT NULL,
  gold REAL NOT NULL,
  fans INTEGER NOT NULL,
  team_rank INTEGER NOT NULL,
  tournament_level INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS teams (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  flag INTEGER NOT NULL,
  is_ai INTEGER NOT NULL,
  rank_value INTEGER NOT NULL,
  games INTEGER NOT NULL,
  p1 TEXT NOT NULL, p2 TEXT NOT NULL, p3 TEXT NOT NULL, p4 TEXT NOT NULL, p5 TEXT NOT NULL,
  others TEXT NOT NULL,
  account_id INTEGER);
CREATE INDEX IF NOT EXISTS teams_by_rank ON teams (rank_value DESC, id);
CREATE TABLE IF NOT EXISTS sessions (
  token_digest TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_by_account ON sessions (account_id, created_at);
CREATE TABLE IF NOT EXISTS account_claims (account_id INTEGER PRIMARY KEY, claimed TEXT NOT NULL);
)sql";

// From version 1: e-mail keys (filled in by the migration), log-in attempts, and the served
// opponents gone (an opponent's result is no longer taken from the asker).
const char* const kToVersion2 = R"sql(
ALTER TABLE accounts ADD COLUMN email_key TEXT;
CREATE TABLE IF NOT EXISTS login_attempts (
  account_id INTEGER NOT NULL,
  source TEXT NOT NULL,
  failures INTEGER NOT NULL,
  blocked_until INTEGER NOT NULL,
  last_at INTEGER NOT NULL,
  PRIMARY KEY (account_id, source));
DROP TABLE IF EXISTS served;
)sql";

// The order is a contract with read_account, which reads by position. A change here must also be
// made there and in kAccountBySession.
const char* const kAccountCols =
    "id, email, password_digest, platform, team_name, flag, player_names, player_icons, player_stats, "
    "player_exp, gems, energy, gold, fans, team_rank, tournament_level";
// Read by position in read_team, so the two must change together.
const char* const kTeamCols =
    "id, name, flag, is_ai, rank_value, games, p1, p2, p3, p4, p5, others, account_id";

// The same columns in the same order as kAccountCols, so read_account fits both. The comparison is
// strict: a session with expires_at 1000 is already over when now is 1000.
const char* const kAccountBySession =
    "SELECT a.id, a.email, a.password_digest, a.platform, a.team_name, a.flag, a.player_names, "
    "a.player_icons, "
    "a.player_stats, a.player_exp, a.gems, a.energy, a.gold, a.fans, a.team_rank, a.tournament_level "
    "FROM sessions s JOIN accounts a ON a.id = s.account_id WHERE s.token_digest = ? AND s.expires_at > ?";

// Checks the session and writes the account in one statement, so no expiry or log-out can slip in
// between. With no live session the subquery gives NULL, which equals no id, and no row changes. A
// team name other than the account's own also matches nothing.
const char* const kAccountForSession =
    "UPDATE accounts SET player_names = ?1, player_icons = ?2, player_stats = ?3, player_exp = ?4, gems = "
    "?5, "
    "energy = ?6, gold = ?7, fans = ?8, team_rank = ?9, tournament_level = ?10 "
    "WHERE id = (SELECT account_id FROM sessions WHERE token_digest = ?11 AND expires_at > ?12) "
    "AND team_name = ?13";

Account read_account(Stmt& s) {
    Account a;
    a.id = s.i64(0);
    a.email = s.text(1);
    a.password_digest = s.text(2);
    a.platform = s.text(3);
    a.team_name = s.text(4);
    a.flag = s.i32(5);
    a.player_names = s.text(6);
    a.player_icons = s.text(7);
    a.player_stats = s.text(8);
    a.player_exp = s.text(9);
    a.gems = s.i32(10);
    a.energy = s.f64(11);
    a.gold = s.f64(12);
    a.fans = s.i32(13);
    a.team_rank = s.i32(14);
    a.tournament_level = s.i32(15);
    return a;
}

// Columns 6 to 10 are the five players, in order. A NULL account_id leaves the optional empty,
// which insert_team takes as a team that must claim its own name.
Team read_team(Stmt& s) {
    Team t;
    t.id = s.i64(0);
    t.name = s.text(1);
    t.flag = s.i32(2);
    t.is_ai = s.i32(3) != 0;
    t.rank = s.i32(4);
    t.games = s.i32(5);
    for (int i = 0; i < 5; ++i) t.players[static_cast<std::size_t>(i)] = s.text(6 + i);
    t.others = s.text(11);
    if (!s.is_null(12)) t.account_id = s.i64(12);
    return t;
}

// Every method leases a connection first; writers then take write_mutex_ and, where several
// statements belong together, open a Txn. Destruction runs the other way round: the rollback or
// commit is over before the mutex is freed, and the mutex is freed before the connection returns
// to the pool. Keep that declaration order in new methods.
class SqliteStore final : public Store, private PutOffWork {
  public:
    explicit SqliteStore(std::string path) : path_(std::move(path)) {
        namespace fs = std::filesystem;
        std::error_code ec;
        // Asked before the connection is opened, since opening with the create flag would make a
        // missing file appear and the answer would then be true regardless.
        const bool existed = fs::exists(path_, ec);
        auto c = std::make_unique<Conn>(path_, true);
        try {
            // Any damage shows here, before we write a byte: refuse and leave the file as it is.
            if (existed) integrity_check(*c);
            // WAL mode is stored in the database file, so connections opened later by acquire need
            // not set it again.
            c->exec("PRAGMA journal_mode=WAL");
            migrate(*c);
        } catch (const StoreError& e) {
            throw StoreError("database file " + path_ + " cannot be used (" + e.what() +
                             "); it was left untouched");
        }
        // The checked connection becomes the first one in the pool. The checkpoint thread starts
        // last, when all members exist and the file is ready; nothing after it can throw and leave
        // a joinable thread behind.
        free_.push_back(std::move(c));
        checkpointer_ = std::thread([this] { checkpoint_loop(); });
    }

    ~SqliteStore() override {
        // The front has stopped and answered every upload; anything still queued is written.
        while (pending()) start();
        {
            std::lock_guard lk(cp_mutex_);
            // Set under the mutex so the change cannot fall between the thread's check of the flag
            // and its going to sleep, which would lose the wake-up.
            cp_stop_ = true;
        }
        cp_cv_.notify_all();
        // The thread uses path_, cp_mutex_ and write_mutex_, so it has to be finished before the
        // members are destroyed.
        if (checkpointer_.joinable()) checkpointer_.join();
    }
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    std::optional<Account> account_by_email(const std::string& email) override {
        auto c = acquire();
        // Looks up by the normalized key, not the stored address. Accounts whose key is NULL after
        // the migration are not found this way.
        Stmt s(*c, std::string("SELECT ") + kAccountCols + " FROM accounts WHERE email_key = ?");
        s.bind(1, email_key(email));
        if (!s.step()) return std::nullopt;
        return read_account(s);
    }

    CreateResult create_account(const Account& a) override {
        auto c = acquire();
        const auto w = lock_waiting(write_mutex_);
        // The checks and both inserts share one transaction. Each early return leaves t
        // uncommitted, so its destructor rolls back; in particular, a name claimed just before a
        // failed account insert becomes free again.
        Txn t(*c);
        {
            Stmt s(*c, "SELECT 1 FROM accounts WHERE email_key = ?");
            s.bind(1, email_key(a.email));
            if (s.step()) return CreateResult::email_taken;
        }
        try {
            // Claiming the name by inserting it lets the primary key decide, so there is no gap
            // between asking and taking. The e-mail is checked first, so when both are taken the
            // answer is email_taken.
            Stmt(*c, "INSERT INTO team_names (name) VALUES (?)").bind(1, a.team_name).run();
        } catch (const Stmt::Constraint&) {
            return CreateResult::name_taken;
        }
        try {
            Stmt s(*c,
                   "INSERT INTO accounts (email, password_digest, platform, team_name, flag, player_names, "
                   "player_icons, player_stats, player_exp, gems, energy, gold, fans, team_rank, "
                   "tournament_level, email_key) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            s.bind(1, a.email)
                .bind(2, a.password_digest)
                .bind(3, a.platform)
                .bind(4, a.team_name)
                .bind(5, a.flag);
            s.bind(6, a.player_names).bind(7, a.player_icons).bind(8, a.player_stats).bind(9, a.player_exp);
            s.bind(10, a.gems).bind(11, a.energy).bind(12, a.gold).bind(13, a.fans).bind(14, a.team_rank);
            s.bind(15, a.tournament_level).bind(16, email_key(a.email));
            s.run();
        } catch (const Stmt::Constraint&) {
            return CreateResult::email_taken;
        }
        t.commit();
        return CreateResult::created;
    }

    bool team_name_taken(const std::string& name) override {
        auto c = acquire();
        Stmt s(*c, "SELECT 1 FROM team_names WHERE name = ?");
        s.bind(1, name);
        return s.step();
    }

    void create_session(const std::string& digest, std::int64_t account_id, std::int64_t expires_at,
                        std::int64_t now) override {
        auto c = acquire();
        const auto w = lock_waiting(write_mutex_);
        Txn t(*c);
        // Expired sessions of this account are cleared first, so they take no place among the 16
        // kept below. Sessions of other accounts are left alone.
        Stmt(*c, "DELETE FROM sessions WHERE account_id = ? AND expires_at <= ?")
            .bind(1, account_id)
            .bind(2, now)
            .run();
        Stmt(*c,
             "INSERT INTO sessions (token_digest, account_id, created_at, expires_at) VALUES (?, ?, ?, ?)")
            .bind(1, digest)
            .bind(2, account_id)
            .bind(3, now)
            .bind(4, expires_at)
            .run();
        // Keep the newest few sessions per account: every scene load of the game logs in again.
        Stmt(*c,
             "DELETE FROM sessions WHERE account_id = ? AND token_digest NOT IN (SELECT token_digest FROM "
             "sessions "
             "WHERE account_id = ? ORDER BY created_at DESC, token_digest LIMIT 16)")
            .bind(1, account_id)
            .bind(2, account_id)
            .run();
        // The insert and both deletes become visible together. An account with 16 live sessions
        // that logs in again has 17 for a moment inside the transaction, and one is trimmed; equal
        // created_at values are ordered by token_digest, which makes the choice definite.
        t.commit();
    }

    std::optional<Account> account_by_session(const std::string& digest, std::int64_t now) override {
        auto c = acquire();
        Stmt s(*c, kAccountBySession);
        s.bind(1, digest).bind(2, now);
        if (!s.step()) return std::nullopt;
        return read_account(s);
    }

    std::int64_t take_login_attempt(std::int64_t account_id, const std::string& source, std::int64_t now,
                                    const LoginLimit& limit) override {
        if (limit.off()) return 0;
        auto c = acquire();
        const auto w = lock_waiting(write_mutex_);
        // The read, the decision and the write stay in one transaction under the writer lock.
        // Otherwise two attempts arriving together could both read the same failure count, and one
        // of them would go uncounted.
        Txn t(*c);
        LoginAttempts a;
        {
            Stmt s(
                *c,
                "SELECT failures, blocked_until, last_at FROM login_attempts WHERE account_id = ? AND source "
                "= ?");
            s.bind(1, account_id).bind(2, source);
            // With no row for this account and source, a keeps its default state, as for a first
            // attempt.
            if (s.step()) a = {s.i32(0), s.i64(1), s.i64(2)};
        }
        const auto wait = limit.take(a, now);
        // A refused attempt writes nothing: the transaction is rolled back, so the stored count
        // and blocked_until stay as they were. The caller gets the wait, and 0 means the attempt
        // may go ahead.
        if (wait > 0) return wait;
        Stmt(*c,
             "INSERT INTO login_attempts (account_id, source, failures, blocked_until, last_at) VALUES (?, "
             "?, ?, "
             "?, ?) ON CONFLICT (account_id, source) DO UPDATE SET failures = excluded.failures, "
             "blocked_until = "
             "excluded.blocked_until, last_at = excluded.last_at")
            .bind(1, account_id)
            .bind(2, source)
            .bind(3, a.failures)
            .bind(4, a.blocked_until)
            .bind(5, a.last_at)
            .run();
        // Now and then drop what has been forgotten, so made-up addresses cannot fill the file.
        if (++attempts_taken_ % 1024 == 0) {
            // A row goes only if it is both older than the forgetting period and no longer
            // blocked, so a block that outlasts the period stays in force. The sweep covers all
            // accounts and runs on each 1024th accepted attempt since the store was opened.
            Stmt(*c, "DELETE FROM login_attempts WHERE last_at < ? AND blocked_until <= ?")
                .bind(1, now - LoginLimit::kForgetAfter)
                .bind(2, now)
                .run();
        }
        t.commit();
        return 0;
    }

    void clear_login_attempts(std::int64_t account_id, const std::string& source) override {
        auto c = acquire();
        const auto w = lock_waiting(write_mutex_);
        // A single statement commits by itself, so the writer lock is enough and no Txn is needed.
        Stmt(*c, "DELETE FROM login_attempts WHERE account_id = ? AND source = ?")
            .bind(1, account_id)
            .bind(2, source)
            .run();
    }

    // Account uploads come from many request threads at once, and SQLite takes one writer at a
    // time. Queued on the writer lock, each upload waited for the one before it; handed to a writer
    // thread, each cost a wake-up and the writer found one or two to write. So on the front's
    // workers an upload is queued, holding no thread, and the queue is written, each upload its own
    // statement in one transaction, by the first worker to run out of ready requests (PutOffWork):
    // every upload that arrived while the workers were busy shares that commit, and a lone upload is
    // written as soon as its worker is done with it. Each is told after the commit; a failure fails
    // the whole group, and none of it is kept.
    bool writes_uploads_later() const override { return true; }

    void submit_account_update(std::string digest, std::int64_t now, std::string team_name, AccountUpdate u,
                               UploadDone done) override {
        // Queueing is right only on a thread that will later call start on this store. From
        // another thread the upload might sit in the queue with nobody due to write it.
        if (!thread_starts(this)) {
            // No front starts the queue from this thread: written at once.
            Store::submit_account_update(std::move(digest), now, std::move(team_name), std::move(u),
                                         std::move(done));
            return;
        }
        // Built before the lock is taken, so the mutex covers only the push.
        auto up = std::make_unique<Upload>(std::move(digest), now, std::move(team_name), std::move(u),
                                           std::move(done));
        const std::lock_guard lk(uploads_mutex_);
        uploads_.push_back(std::move(up));
        // A group being written leaves the queue to the next start when it is done.
        if (!writing_) queued_.store(true, std::memory_order_relaxed);
    }

    // PutOffWork is a private base, so this is how code outside the class reaches pending and
    // start.
    PutOffWork* put_off_work() override { return this; }

    bool update_account_for_session(const std::string& digest, std::int64_t now, const std::string& team_name,
                                    const AccountUpdate& u) override {
        auto c = acquire();
        const auto w = lock_waiting(write_mutex_);
        // Returns false when the session is unknown or over, or the team name does not match. The
        // lone UPDATE is its own transaction.
        return write_upload(*c, digest, now, team_name, u);
    }

    std::string claimed(std::int64_t account_id) override {
        auto c = acquire();
        Stmt s(*c, "SELECT claimed FROM account_claims WHERE account_id = ?");
        s.bind(1, account_id);
        return s.step() ? s.text(0) : std::string();
    }

    // Merges into the stored text instead of replacing it. Reading and writing inside one
    // transaction keeps both additions when two requests for the same account arrive together;
    // without it, the later write would erase the earlier one.
    void add_claimed(std::int64_t account_id, const std::string& more) override {
        auto c = acquire();
        const auto w = lock_waiting(write_mutex_);
        Txn t(*c);
        std::string kept;
        {
            Stmt s(*c, "SELECT claimed FROM account_claims WHERE account_id = ?");
            s.bind(1, account_id);
            if (s.step()) kept = s.text(0);
        }
        Stmt(*c,
             "INSERT INTO account_claims (account_id, claimed) VALUES (?, ?) ON CONFLICT (account_id) DO "
             "UPDATE "
             "SET claimed = excluded.claimed")
            .bind(1, account_id)
            .bind(2, wire::union_claimed(kept, more))
            .run();
        t.commit();
    }

    std::vector<Account> accounts_without_email_key() override {
        auto c = acquire();
        std::vector<Account> out;
        // A NULL key marks the accounts that lost a clash of addresses in to_version2.
        Stmt s(*c,
               std::string("SELECT ") + kAccountCols + " FROM accounts WHERE email_key IS NULL ORDER BY id");
        while (s.step()) out.push_back(read_account(s));
        return out;
    }

    std::optional<Team> team_by_name(const std::string& name) override {
        auto c = acquire();
        Stmt s(*c, std::string("SELECT ") + kTeamCols + " FROM teams WHERE name = ?");
        s.bind(1, name);
        if (!s.step()) return std::nullopt;
        return read_team(s);
    }

    bool add_team(Team& team) override {
        auto c = acquire();
        const auto w = lock_waiting(write_mutex_);
        Txn t(*c);
        // Leaving without a commit also undoes the name claim that insert_team may have made
        // before its second insert failed.
        if (!insert_team(*c, team)) return false;
        t.commit();
        return true;
    }

    void add_teams(std::vector<Team>& teams) override {
        auto c = acquire();
        const auto w = lock_waiting(write_mutex_);
        Txn t(*c);
        // One commit serves the whole list, far cheaper than one per team. The result is not
        // looked at, so a team refused as a duplicate does not stop the others; a StoreError of
        // another kind rolls back the entire list.
        for (auto& team : teams) insert_team(*c, team);
        t.commit();
    }

    bool set_rank_games(std::int64_t id, int rank, int games) override {
        auto c = acquire();
        const auto w = lock_waiting(write_mutex_);
        Stmt(*c, "UPDATE teams SET rank_value = ?, games = ? WHERE id = ?")
            .bind(1, rank)
            .bind(2, games)
            .bind(3, id)
            .run();
        // SQLite counts the rows the UPDATE matched, even when the values were already the same,
        // so false means there is no team with this id. The count belongs to the connection and
        // must be read while it is still leased.
        return sqlite3_changes(c->db()) > 0;
    }

    bool set_games(std::int64_t id, int games) override {
        auto c = acquire();
        const auto w = lock_waiting(write_mutex_);
        Stmt(*c, "UPDATE teams SET games = ? WHERE id = ?").bind(1, games).bind(2, id).run();
        return sqlite3_changes(c->db()) > 0;
    }

    std::vector<wire::TeamRecord> ladder() override {
        auto c = acquire();
        std::vector<wire::TeamRecord> out;
        // The teams_by_rank index has this same order, so the rows come out without a separate
        // sort. Ties go to the lower id: ranks 50 (id 7), 80 (id 9) and 50 (id 3) come out as ids
        // 9, 3, 7.
        Stmt s(*c, "SELECT id, rank_value, name, flag, games FROM teams ORDER BY rank_value DESC, id");
        while (s.step()) out.push_back({s.i64(0), s.i32(1), s.text(2), s.i32(3), s.i32(4), 0});
        return out;
    }

    bool exclusive() const override { return true; }

    std::int64_t team_count() override { return count("SELECT COUNT(*) FROM teams"); }
    std::int64_t account_count() override { return count("SELECT COUNT(*) FROM accounts"); }

  private:
    // Returns the connection to the pool when done.
    struct Lease {
        SqliteStore* store;
        std::unique_ptr<Conn> conn;
        Lease(SqliteStore* s, std::unique_ptr<Conn> c) : store(s), conn(std::move(c)) {}
        Lease(Lease&&) = default;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            // A Lease that was moved from holds no connection and must give nothing back.
            if (conn) store->release(std::move(conn));
        }
        Conn& operator*() { return *conn; }
        Conn* operator->() { return conn.get(); }
    };

    struct Txn {
        Conn& c;
        bool done = false;
        // IMMEDIATE takes SQLite's write lock at the start. A plain BEGIN would start as a reader
        // and could fail when it turned to writing, if another connection had committed in the
        // meantime.
        explicit Txn(Conn& conn) : c(conn) { c.exec("BEGIN IMMEDIATE"); }
        void commit() {
            c.exec("COMMIT");
            // Reached only if COMMIT succeeded. If it throws, done stays false and the destructor
            // rolls back.
            done = true;
        }
        ~Txn() {
            // Uses the raw call, which reports errors by return value: Conn::exec could throw out
            // of a destructor and end the program.
            if (!done) sqlite3_exec(c.db(), "ROLLBACK", nullptr, nullptr, nullptr);
        }
        Txn(const Txn&) = delete;
        Txn& operator=(const Txn&) = delete;
    };

    Lease acquire() {
        {
            std::lock_guard lk(pool_mutex_);
            if (!free_.empty()) {
                // Taking the last one returned favours a connection whose statements and page
                // cache are likely still warm.
                auto c = std::move(free_.back());
                free_.pop_back();
                return Lease(this, std::move(c));
            }
        }
        // With none free, a new connection is opened outside pool_mutex_, so callers do not wait
        // for one another. It is opened without the create flag, so a database file that has
        // vanished gives an error instead of a new empty database.
        return Lease(this, std::make_unique<Conn>(path_, false));
    }

    void release(std::unique_ptr<Conn> c) {
        std::lock_guard lk(pool_mutex_);
        // The cap is on idle connections, not on those in use. Beyond 64 the connection is closed
        // when c goes out of scope, after a burst of requests for instance.
        if (free_.size() < 64) free_.push_back(std::move(c));
    }

    struct Upload {
        Upload(std::string d, std::int64_t n, std::string team, AccountUpdate u, UploadDone f)
            : digest(std::move(d)),
              now(n),
              team_name(std::move(team)),
              update(std::move(u)),
              done(std::move(f)) {}
        // The entry owns all its data, because the request that brought it no longer holds a
        // thread while it waits.
        std::string digest;
        std::int64_t now;
        std::string team_name;
        AccountUpdate update;
        UploadDone done;
        // Filled in by write_group; it counts only once the group has been committed.
        bool changed = false;
    };
    using UploadQueue = std::vector<std::unique_ptr<Upload>>;

    // Nothing is pending while a group is written: the workers would only find it busy.
    bool pending() const override { return queued_.load(std::memory_order_relaxed); }

    // Writes the queue as one group; once it is done, what queued meanwhile is pending again.
    void start() override {
        UploadQueue group;
        {
            const std::lock_guard lk(uploads_mutex_);
            // Cleared under the lock before the checks, so other workers stop calling start for a
            // queue that is being taken. If a group is already being written, its own start sets
            // the flag again at the end.
            queued_.store(false, std::memory_order_relaxed);
            if (writing_ || uploads_.empty()) return;
            group.swap(uploads_);
            writing_ = true;
        }
        // Runs without uploads_mutex_, so uploads can keep arriving. Say A and B are taken here
        // and C arrives meanwhile: C sees writing_ and does not raise queued_; the lines below
        // then find the queue non-empty and raise it, and the next start writes C.
        write_group(group);
        const std::lock_guard lk(uploads_mutex_);
        writing_ = false;
        queued_.store(!uploads_.empty(), std::memory_order_relaxed);
    }

    void write_group(const UploadQueue& group) {
        std::exception_ptr error;
        try {
            // All of this lives inside the try block, so the transaction, the writer lock and the
            // connection are released before any callback runs.
            auto c = acquire();
            const auto w = lock_waiting(write_mutex_);
            Txn t(*c);
            for (const auto& up : group)
                up->changed = write_upload(*c, up->digest, up->now, up->team_name, up->update);
            t.commit();
        } catch (...) {
            error = std::current_exception();
        }
        // Some entries may already have changed set to true when a later one throws. The rollback
        // undid them, so on an error each one is told false along with the exception.
        for (const auto& up : group) up->done(error ? false : up->changed, error);
    }

    // One upload's statement: whether it changed the account.
    static bool write_upload(Conn& c, const std::string& digest, std::int64_t now,
                             const std::string& team_name, const AccountUpdate& u) {
        Stmt s(c, kAccountForSession);
        // Parameters 1 to 10 are the new values; 11 to 13 are the conditions: session, time and
        // team name. The numbers must match those in kAccountForSession.
        s.bind(1, u.player_names).bind(2, u.player_icons).bind(3, u.player_stats).bind(4, u.player_exp);
        s.bind(5, u.gems).bind(6, u.energy).bind(7, u.gold).bind(8, u.fans).bind(9, u.team_rank);
        s.bind(10, u.tournament_level).bind(11, digest).bind(12, now).bind(13, team_name);
        s.run();
        return sqlite3_changes(c.db()) > 0;
    }

    std::int64_t count(const char* sql) {
        auto c = acquire();
        Stmt s(*c, sql);
        return s.step() ? s.i64(0) : 0;
    }

    static bool insert_team(Conn& c, Team& team) {
        // A team that belongs to an account skips the claim, because create_account already put
        // that name into team_names and a second insert would be refused. Call this inside a
        // transaction, since it may add two rows.
        if (!team.account_id) {
            try {
                Stmt(c, "INSERT INTO team_names (name) VALUES (?)").bind(1, team.name).run();
            } catch (const Stmt::Constraint&) {
                return false;
            }
        }
        try {
            Stmt s(c,
                   "INSERT INTO teams (name, flag, is_ai, rank_value, games, p1, p2, p3, p4, p5, others, "
                   "account_id) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            s.bind(1, team.name)
                .bind(2, team.flag)
                .bind(3, team.is_ai ? 1 : 0)
                .bind(4, team.rank)
                .bind(5, team.games);
            for (int i = 0; i < 5; ++i) s.bind(6 + i, team.players[static_cast<std::size_t>(i)]);
            s.bind(11, team.others);
            if (team.account_id) {
                s.bind(12, *team.account_id);
            } else {
                s.bind_null(12);
            }
            s.run();
        } catch (const Stmt::Constraint&) {
            return false;
        }
        // The id column is the table's rowid, so this is the new team's id. The value is kept per
        // connection, and the lease keeps other threads from inserting on this one in between.
        team.id = sqlite3_last_insert_rowid(c.db());
        return true;
    }

    void integrity_check(Conn& c) {
        Stmt s(c, "PRAGMA quick_check");
        if (!s.step()) throw StoreError("integrity check gave no answer");
        // A sound file gives a single row saying "ok"; otherwise the rows describe problems, and
        // the first one goes into the error.
        const auto verdict = s.text(0);
        if (verdict != "ok") throw StoreError("integrity check failed: " + verdict);
    }

    void migrate(Conn& c) {
        const auto w = lock_waiting(write_mutex_);
        // Stands before the try block: if BEGIN fails, there is nothing to roll back.
        c.exec("BEGIN IMMEDIATE");
        try {
            c.exec(kSchema);
            // Stays 0 for a new file, which has no version row yet.
            int version = 0;
            {
                Stmt s(c, "SELECT version FROM schema_version WHERE id = 1");
                if (s.step()) version = s.i32(0);
            }
            // An older server must not write to a layout it does not know. The throw also rolls
            // back whatever kSchema has just created.
            if (version > kSchemaVersion) {
                throw StoreError("schema version " + std::to_string(version) +
                                 " is newer than this server (" + std::to_string(kSchemaVersion) + ")");
            }
            // Each step is guarded by the version it moves from; a new file runs them all.
            if (version < 2) to_version2(c);
            Stmt(c,
                 "INSERT INTO schema_version (id, version) VALUES (1, ?) ON CONFLICT (id) DO UPDATE SET "
                 "version = "
                 "excluded.version")
                .bind(1, kSchemaVersion)
                .run();
            c.exec("COMMIT");
        } catch (...) {
            // Table changes are transactional in SQLite, so a step that fails halfway leaves the
            // old schema and data in place. The rollback's own result is ignored so that the first
            // error is the one passed on.
            sqlite3_exec(c.db(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    void to_version2(Conn& c) {
        c.exec(kToVersion2);
        // The oldest account keeps an address that now matches several; the others keep
        // everything but their key, and the server names them at every start.
        std::vector<std::pair<std::int64_t, std::string>> rows;
        {
            Stmt s(c, "SELECT id, email FROM accounts ORDER BY id");
            while (s.step()) rows.emplace_back(s.i64(0), s.text(1));
        }
        std::unordered_map<std::string, std::int64_t> owner;
        for (const auto& [id, email] : rows) {
            // Rows come in id order, so the lowest id wins. If ids 3 and 8 give the same key, the
            // emplace succeeds for 3 and fails for 8, whose key stays NULL.
            if (!owner.emplace(email_key(email), id).second) continue;
            Stmt(c, "UPDATE accounts SET email_key = ? WHERE id = ?")
                .bind(1, email_key(email))
                .bind(2, id)
                .run();
        }
        // Created only after the keys are filled in. SQLite treats NULLs in a unique index as
        // distinct, so several accounts without a key can coexist.
        c.exec("CREATE UNIQUE INDEX IF NOT EXISTS accounts_by_email_key ON accounts (email_key)");
    }

    // Copies the write-ahead log into the database file every quarter second; passive, so it
    // never waits for (or blocks) a writer. A last full checkpoint runs at close.
    void checkpoint_loop() {
        // The thread keeps a connection of its own, outside the pool, for as long as it runs.
        std::unique_ptr<Conn> c;
        try {
            c = std::make_unique<Conn>(path_, false);
        } catch (const StoreError&) {
            return;
        }
        std::unique_lock lk(cp_mutex_);
        // wait_for gives back the predicate's value: false after 250 ms without a stop request,
        // which runs a checkpoint, and true as soon as cp_stop_ is set, which ends the loop.
        while (!cp_cv_.wait_for(lk, std::chrono::milliseconds(250), [&] { return cp_stop_; })) {
            // The mutex is dropped during the file work so the destructor can set cp_stop_ without
            // waiting for it. The result is ignored: what a passive run could not copy is left for
            // the next round.
            lk.unlock();
            sqlite3_wal_checkpoint_v2(c->db(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            lk.lock();
        }
        lk.unlock();
        // Unlike the passive kind, TRUNCATE needs writers out of the way, hence the writer lock.
        // When it succeeds, the log file is cut to zero length.
        const auto w = lock_waiting(write_mutex_);
        sqlite3_wal_checkpoint_v2(c->db(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }

    std::string path_;
    std::mutex cp_mutex_;
    std::condition_variable cp_cv_;
    bool cp_stop_ = false;
    std::thread checkpointer_;
    std::mutex pool_mutex_;
    std::vector<std::unique_ptr<Conn>> free_;
    // Serializes writers within this store only; other processes are held off by BEGIN IMMEDIATE
    // and the busy timeout. It is taken after a connection is leased and not while uploads_mutex_
    // is held.
    std::mutex write_mutex_;
    std::mutex uploads_mutex_;
    UploadQueue uploads_;               // waiting for the next group
    bool writing_ = false;              // a group is being written
    // Only a hint, so relaxed ordering is enough: the uploads themselves are handed over under
    // uploads_mutex_, and start checks the queue again there.
    std::atomic<bool> queued_{false};   // uploads wait for a start (cheap to ask without the lock)
    std::uint64_t attempts_taken_ = 0;  // under write_mutex_
};

}  // namespace

// Throws StoreError when the file cannot be opened, fails the integrity check or has a newer
// schema, so a returned store is ready for use.
std::unique_ptr<Store> open_sqlite_store(const std::string& path) {
    return std::make_unique<SqliteStore>(path);
}

}  // namespace velkarn::server
