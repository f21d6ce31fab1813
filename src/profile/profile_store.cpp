#include "velkarn/profile/profile_store.hpp"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace velkarn {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Creates the missing folders of a path as the XDG rules ask: mode 0700. Returns why it failed.
std::string make_private_folders(const fs::path& folder) {
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return std::strerror(errno);
    return {};
}

// The variant's index is the type recorded in the file: 0 integer, 1 float, 2 string.
using Value = std::variant<int, float, std::string>;
constexpr std::size_t kInt = 0, kFloat = 1, kString = 2;

constexpr int kSchemaVersion = 1;
constexpr int kApplicationId = 0x564b524e;  // "VKRN": tells our files from other SQLite files
// Writes arriving together (the ticker's burst, one frame's changes) go out in one transaction, at
// most this long after the first of them; well inside the one-second promise.
constexpr auto kGatherWrites = std::chrono::milliseconds(50);
// How often the writer looks for pending changes: with the gathering, a write reaches the file
// within 300 ms.
constexpr auto kLookForWrites = std::chrono::milliseconds(250);
constexpr auto kRetryAfterFailure = std::chrono::milliseconds(500);
constexpr int kBusyTimeoutMs = 1000;
// The write-ahead log is folded into the file by the writer once it has this many pages (SQLite's
// own default) and nothing has been written for a while: a commit, and so a flush, never does it.
constexpr int kCheckpointPages = 1000;
constexpr auto kIdleBeforeCheckpoint = std::chrono::milliseconds(20);
constexpr int kCheckpointPagesAnyway = 8 * kCheckpointPages;
// Pending changes are kept in the order made; past this many entries the repeated keys are merged.
constexpr std::size_t kMergePendingAt = 4096;

// Values are checked against their type when the file is read (see load); a CHECK constraint here
// would do the same on every write and triple the cost of a flush.
constexpr const char* kCreateSchema = R"sql(
CREATE TABLE kv (
  key TEXT PRIMARY KEY NOT NULL,
  type INTEGER NOT NULL,
  value ANY
) STRICT, WITHOUT ROWID;
)sql";

const char* type_name(std::size_t index) {
    switch (index) {
        case kInt:
            return "an integer";
        case kFloat:
            return "a float";
        default:
            return "a string";
    }
}

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbPtr = std::unique_ptr<sqlite3, DbCloser>;
struct StmtFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

StmtPtr prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return nullptr;
    }
    return StmtPtr(s);
}

template <class T>
bool same_value(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, float>)
        return std::memcmp(&a, &b, sizeof a) == 0;  // bitwise: NaN equals itself, -0 differs from 0
    else
        return a == b;
}

// Strings in the file are raw bytes; JSON wants UTF-8. Bad bytes become U+FFFD.
std::string utf8_for_json(const std::string& s) {
    bool ascii = true;
    for (unsigned char c : s) ascii &= c < 0x80;
    if (ascii) return s;
    auto text = nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return nlohmann::json::parse(text).get<std::string>();
}

std::string utc_stamp() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

enum class Outcome { Opened, Created, Corrupt, Unusable };

struct Attempt {
    Outcome outcome = Outcome::Unusable;
    std::string message;
    int code = 0;  // SQLite's result code, when SQLite said no
};

// Changes waiting for the file, oldest first; a key may come more than once (the last one holds).
// A vector rather than a map: the ticker's burst after each write goes into room already there,
// with no allocation per key.
using Changes = std::vector<std::pair<std::string, Value>>;

// Keeps only the last change of each key, in place.
void merge_repeats(Changes& changes) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(changes.size());
    std::size_t out = changes.size();
    for (std::size_t i = changes.size(); i-- > 0;)
        if (seen.insert(changes[i].first).second) {
            if (--out != i) changes[out] = std::move(changes[i]);
        }
    changes.erase(changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(out));
}

Outcome classify(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT ? Outcome::Corrupt : Outcome::Unusable;
}

}  // namespace

const char* to_string(ProfileOpenState state) {
    switch (state) {
        case ProfileOpenState::Opened:
            return "opened";
        case ProfileOpenState::Created:
            return "created";
        case ProfileOpenState::RecoveredFromCorruption:
            return "recovered from corruption";
        case ProfileOpenState::MemoryOnly:
            return "memory only";
    }
    return "?";
}

const char* player_notice(ProfileOpenState state) {
    switch (state) {
        case ProfileOpenState::RecoveredFromCorruption:
            return "Your saved game on this device could not be read. It was set aside and a new one "
                   "started: log in to bring your team back from the game server.";
        case ProfileOpenState::MemoryOnly:
            return "Your progress cannot be saved on this device: it lasts until you close the game.";
        case ProfileOpenState::Opened:
        case ProfileOpenState::Created:
            return nullptr;
    }
    return nullptr;
}

struct ProfileStore::Impl {
    // Main thread only.
    std::unordered_map<std::string, Value> values;
    std::unordered_set<std::string> warned;
#ifdef NDEBUG
    TypeMismatchPolicy policy = TypeMismatchPolicy::LogOnce;
#else
    TypeMismatchPolicy policy = TypeMismatchPolicy::Abort;
#endif
    ProfileOpenStatus status;

    // Shared with the writer thread, under mu.
    std::mutex mu;
    std::condition_variable cv;
    Changes pending;
    std::size_t merge_pending_at = kMergePendingAt;
    Clock::time_point first_pending{};
    int batch_depth = 0;
    bool stop = false;

    // The file, under db_mu. Taking the pending changes and writing them happen under one hold of
    // db_mu, so changes reach the file in the order they were made.
    std::mutex db_mu;
    DbPtr db;
    StmtPtr begin, commit, rollback, upsert;
    bool failing = false;
    Changes taken;  // what write_pending took from pending, its room kept for the next time

    // Folding the WAL into the file is the writer's, on a connection of its own so that a flush
    // waits for none of it. wal_pages is what the last commit left in the log.
    DbPtr checkpointer;
    std::atomic<int> wal_pages{0};

    std::thread writer;

    ~Impl() {
        shut_down();
    }

    // ---- opening -------------------------------------------------------------------------

    // Looks at an existing file through a read-only connection, so a file we turn away is left
    // exactly as it was (a read-write one could fold a stale WAL into it or change its header).
    // Loads the values of a good file.
    Attempt inspect(const fs::path& path, bool& empty) {
        empty = false;
        sqlite3* raw = nullptr;
        int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
        DbPtr handle(raw);
        if (rc != SQLITE_OK) return {classify(rc), raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc), rc};
        sqlite3* h = handle.get();
        sqlite3_busy_timeout(h, kBusyTimeoutMs);
        auto fail = [&](int code) { return Attempt{classify(code), sqlite3_errmsg(h), code}; };
        auto query_int = [&](const char* sql, int& out) -> int {
            StmtPtr st = prepare(h, sql);
            if (!st) return sqlite3_errcode(h);
            int r = sqlite3_step(st.get());
            if (r == SQLITE_ROW) {
                out = sqlite3_column_int(st.get(), 0);
                return SQLITE_OK;
            }
            return r == SQLITE_DONE ? SQLITE_CORRUPT : r;
        };

        int objects = 0, version = 0, app = 0;
        if (int r = query_int("SELECT count(*) FROM sqlite_schema", objects); r != SQLITE_OK) return fail(r);
        {
            StmtPtr st = prepare(h, "PRAGMA quick_check(1)");
            if (!st) return fail(sqlite3_errcode(h));
            int r = sqlite3_step(st.get());
            if (r != SQLITE_ROW) return fail(r);
            auto txt = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
            if (!txt || std::strcmp(txt, "ok") != 0)
                return {Outcome::Corrupt, std::string("integrity check failed: ") + (txt ? txt : "?")};
        }
        if (int r = query_int("PRAGMA user_version", version); r != SQLITE_OK) return fail(r);
        if (int r = query_int("PRAGMA application_id", app); r != SQLITE_OK) return fail(r);

        if (objects == 0 && version == 0 && app == 0) {
            empty = true;  // a file with nothing in it yet (an interrupted first start)
            return {Outcome::Opened, {}};
        }
        if (app != kApplicationId)
            return {Outcome::Corrupt, "not a profile file (another program's database)"};
        if (version > kSchemaVersion)
            return {Outcome::Unusable,
                    "written by a newer version of the game (schema " + std::to_string(version) + ")"};
        if (version != kSchemaVersion)
            return {Outcome::Corrupt, "unknown schema version " + std::to_string(version)};
        if (Attempt a = check_columns(h); !a.message.empty()) return a;
        if (Attempt a = load(h); !a.message.empty()) return a;
        return {Outcome::Opened, {}};
    }

    static void recover(const fs::path& path) {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        DbPtr handle(raw);
        if (!raw) return;
        sqlite3_busy_timeout(raw, kBusyTimeoutMs);
        sqlite3_exec(raw, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    }

    Attempt attach(const fs::path& path) {
        values.clear();
        std::error_code ec;
        fs::path parent = path.parent_path();
        if (!parent.empty() && !fs::exists(parent, ec)) {
            if (std::string why = make_private_folders(parent); !why.empty())
                return {Outcome::Unusable, "cannot create the folder " + parent.string() + ": " + why};
        }
        if (fs::is_directory(path, ec)) return {Outcome::Unusable, "the path is a folder"};
        if (!fs::exists(path, ec)) {
            // The profile holds the account's e-mail address: readable by this user only. SQLite
            // gives its WAL and shared-memory files the same mode.
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) ::close(fd);
        }

        bool empty = true;
        if (fs::exists(path, ec)) {
            Attempt a = inspect(path, empty);
            if ((a.code & 0xff) == SQLITE_READONLY) {
                // A write was cut off (a hot rollback journal or a WAL to recover) and only a
                // read-write connection may put the file back to its last commit. Do that, then look
                // again.
                recover(path);
                a = inspect(path, empty);
            }
            if (a.outcome != Outcome::Opened) return a;
        }

        sqlite3* raw = nullptr;
        int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        DbPtr handle(raw);
        if (rc != SQLITE_OK) return {Outcome::Unusable, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)};
        sqlite3* h = handle.get();
        sqlite3_busy_timeout(h, kBusyTimeoutMs);
        if (sqlite3_db_readonly(h, "main") == 1) return {Outcome::Unusable, "the file is read-only"};
        // The file is known good now; any failure from here on is about the location.
        auto unusable = [&] {
            Attempt a{Outcome::Unusable, sqlite3_errmsg(h)};
            sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
            return a;
        };
#ifdef __EMSCRIPTEN__
        // The browser's storage copies whole files at each save: one file, no WAL beside it.
        constexpr const char* kJournalMode = "PRAGMA journal_mode=DELETE";
#else
        constexpr const char* kJournalMode = "PRAGMA journal_mode=WAL";
#endif
        if (sqlite3_exec(h, kJournalMode, nullptr, nullptr, nullptr) != SQLITE_OK) return unusable();
        // In WAL mode NORMAL still hands every commit to the OS before returning, which a killed
        // process cannot undo; only a power cut may lose the last commits, never the file.
        if (sqlite3_exec(h, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK)
            return unusable();

        Outcome outcome = Outcome::Opened;
        if (empty) {
            std::string sql = std::string("BEGIN IMMEDIATE;") + kCreateSchema +
                              "PRAGMA user_version=" + std::to_string(kSchemaVersion) +
                              ";PRAGMA application_id=" + std::to_string(kApplicationId) + ";COMMIT;";
            if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return unusable();
            outcome = Outcome::Created;
        } else if (sqlite3_exec(h, "BEGIN IMMEDIATE; COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
            return unusable();  // we may not write here (read-only, or another game holds it)
        }

        begin = prepare(h, "BEGIN IMMEDIATE");
        commit = prepare(h, "COMMIT");
        rollback = prepare(h, "ROLLBACK");
        upsert = prepare(h,
                         "INSERT INTO kv (key, type, value) VALUES (?1, ?2, ?3) "
                         "ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value");
        if (!begin || !commit || !rollback || !upsert) return unusable();
#ifndef __EMSCRIPTEN__
        // Our own hook in place of SQLite's automatic checkpoint, which would run inside a commit.
        sqlite3_wal_hook(
            h,
            [](void* self, sqlite3*, const char*, int pages) {
                static_cast<Impl*>(self)->wal_pages.store(pages, std::memory_order_relaxed);
                return SQLITE_OK;
            },
            this);
        sqlite3* ck = nullptr;
        // Its first read tells the new connection that the file is in WAL mode.
        if (sqlite3_open_v2(path.c_str(), &ck, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_busy_timeout(ck, kBusyTimeoutMs) == SQLITE_OK &&
            sqlite3_exec(ck, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) == SQLITE_OK) {
            checkpointer.reset(ck);
        } else {
            // Without it the log is folded the usual way, inside a commit now and then.
            sqlite3_close_v2(ck);
            sqlite3_wal_autocheckpoint(h, kCheckpointPages);
        }
#endif
        db = std::move(handle);
        return {outcome, {}};
    }

    static Attempt check_columns(sqlite3* h) {
        StmtPtr s = prepare(h, "SELECT name FROM pragma_table_info('kv') ORDER BY cid");
        if (!s) return {classify(sqlite3_errcode(h)), sqlite3_errmsg(h)};
        std::string cols;
        int r;
        while ((r = sqlite3_step(s.get())) == SQLITE_ROW) {
            auto txt = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
            cols += std::string(txt ? txt : "") + ",";
        }
        if (r != SQLITE_DONE) return {classify(r), sqlite3_errmsg(h)};
        if (cols != "key,type,value,") return {Outcome::Corrupt, "unexpected tables or columns"};
        return {};
    }

    Attempt load(sqlite3* h) {
        StmtPtr s = prepare(h, "SELECT key, type, value FROM kv");
        if (!s) return {classify(sqlite3_errcode(h)), sqlite3_errmsg(h)};
        int r;
        while ((r = sqlite3_step(s.get())) == SQLITE_ROW) {
            sqlite3_stmt* st = s.get();
            auto kp = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            std::string key(kp ? kp : "", static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
            int type = sqlite3_column_int(st, 1);
            int storage = sqlite3_column_type(st, 2);
            auto bad = [&] { return Attempt{Outcome::Corrupt, "bad value stored for key \"" + key + "\""}; };
            if (type == 0 && storage == SQLITE_INTEGER) {
                sqlite3_int64 v = sqlite3_column_int64(st, 2);
                if (v < INT32_MIN || v > INT32_MAX) return bad();
                values.insert_or_assign(key, Value(std::in_place_index<kInt>, static_cast<int>(v)));
            } else if (type == 1 && (storage == SQLITE_FLOAT || storage == SQLITE_NULL)) {
                // SQLite keeps NaN as NULL.
                double d = storage == SQLITE_NULL ? std::nan("") : sqlite3_column_double(st, 2);
                if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return bad();
                values.insert_or_assign(key, Value(std::in_place_index<kFloat>, static_cast<float>(d)));
            } else if (type == 2 && storage == SQLITE_TEXT) {
                auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
                std::string v(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, 2)));
                values.insert_or_assign(key, Value(std::in_place_index<kString>, std::move(v)));
            } else {
                return bad();
            }
        }
        if (r != SQLITE_DONE) return {classify(r), sqlite3_errmsg(h)};
        return {};
    }

    // ---- writing -------------------------------------------------------------------------

    void start_writer() {
#ifdef __EMSCRIPTEN__
        // A page has no threads without cross-origin isolation: its frame loop calls flush() once
        // a second instead.
        return;
#else
        writer = std::thread([this] { writer_loop(); });
#endif
    }

    bool checkpoint_due() const {
        return checkpointer && wal_pages.load(std::memory_order_relaxed) >= kCheckpointPages;
    }

    // Folds the write-ahead log into the file. PASSIVE: it waits for no reader or writer, and a
    // flush running meanwhile on the other connection goes on undisturbed.
    void checkpoint() {
        int log = 0, done = 0;
        const int rc =
            sqlite3_wal_checkpoint_v2(checkpointer.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &done);
        if (rc == SQLITE_OK && done >= log) {
            wal_pages.store(0, std::memory_order_relaxed);  // the next commit starts the log again
        } else if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_BUSY) {
            spdlog::warn("Profile file {}: folding its write-ahead log failed: {}", status.file.string(),
                         sqlite3_errmsg(checkpointer.get()));
            wal_pages.store(0, std::memory_order_relaxed);  // tried again after the next thousand pages
        }
    }

    void writer_loop() {
        std::unique_lock lk(mu);
        for (;;) {
            if (stop) return;
            if (pending.empty()) {
                // Nothing to write. A long log is folded into the file once no write has come for a
                // moment; otherwise the writer looks again later. A write does not wake it: a
                // wake-up in the middle of the ticker's burst would cost more than the burst.
                const bool due = checkpoint_due();
                if (due && Clock::now() - first_pending >= kIdleBeforeCheckpoint) {
                    lk.unlock();
                    checkpoint();
                    lk.lock();
                    if (!checkpoint_due()) continue;  // else a reader held it back: wait a little
                }
                cv.wait_for(lk, due ? kIdleBeforeCheckpoint : kLookForWrites);
                continue;
            }
            cv.wait_until(lk, first_pending + kGatherWrites, [&] { return stop; });
            cv.wait(lk, [&] { return stop || batch_depth == 0; });
            if (stop) return;
            lk.unlock();
            bool ok = write_pending(false);
            // Writes that never pause still must not let the log grow without end.
            if (ok && checkpointer && wal_pages.load(std::memory_order_relaxed) >= kCheckpointPagesAnyway)
                checkpoint();
            lk.lock();
            if (!ok) cv.wait_for(lk, kRetryAfterFailure, [&] { return stop; });
        }
    }

    // Takes every pending change and writes it in one transaction. On failure the changes go back
    // to pending (behind any newer ones) and are tried again.
    bool write_pending(bool even_inside_batch) {
        std::lock_guard dl(db_mu);
        if (!db) return true;
        taken.clear();
        {
            std::lock_guard l(mu);
            if (batch_depth > 0 && !even_inside_batch) return true;
            taken.swap(pending);  // pending keeps the room taken had
            merge_pending_at = kMergePendingAt;
        }
        if (taken.empty()) return true;
        merge_repeats(taken);
        std::string error;
        if (write_rows(taken, error)) {
            if (failing) spdlog::info("Profile file {} is being written again", status.file.string());
            failing = false;
            return true;
        }
        if (!failing)
            spdlog::error("Cannot write the profile file {}: {} (will keep trying; values stay in memory)",
                          status.file.string(), error);
        failing = true;
        std::lock_guard l(mu);
        bool was_empty = pending.empty();
        // Back in front of whatever came meanwhile, which is newer and so holds.
        taken.insert(taken.end(), std::make_move_iterator(pending.begin()),
                     std::make_move_iterator(pending.end()));
        pending.swap(taken);
        if (was_empty) first_pending = Clock::now();
        return false;
    }

    bool write_rows(const Changes& rows, std::string& error) {
        sqlite3* h = db.get();
        int last = SQLITE_OK;
        auto step = [&](sqlite3_stmt* s) {
            last = sqlite3_step(s);
            sqlite3_reset(s);
            return last == SQLITE_DONE || last == SQLITE_ROW;
        };
        if (!step(begin.get())) {
            error = sqlite3_errmsg(h);
            return false;
        }
        sqlite3_stmt* up = upsert.get();
        for (const auto& [key, value] : rows) {
            sqlite3_bind_text64(up, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
            sqlite3_bind_int(up, 2, static_cast<int>(value.index()));
            switch (value.index()) {
                case kInt:
                    sqlite3_bind_int(up, 3, std::get<kInt>(value));
                    break;
                case kFloat: {
                    float f = std::get<kFloat>(value);
                    if (std::isnan(f))
                        sqlite3_bind_null(up, 3);
                    else
                        sqlite3_bind_double(up, 3, static_cast<double>(f));
                    break;
                }
                default: {
                    const std::string& s = std::get<kString>(value);
                    sqlite3_bind_text64(up, 3, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
                }
            }
            bool ok = step(up);
            sqlite3_clear_bindings(up);
            if (!ok && (last & 0xff) == SQLITE_TOOBIG) {
                // One value too large for the file must not keep every other change out of it.
                spdlog::error(
                    "Profile key \"{}\" is too large to be written to the file; it is kept in memory only",
                    key);
                continue;
            }
            if (!ok) {
                error = sqlite3_errmsg(h);
                step(rollback.get());
                return false;
            }
        }
        if (!step(commit.get())) {
            error = sqlite3_errmsg(h);
            step(rollback.get());
            return false;
        }
        return true;
    }

    void shut_down() {
        if (writer.joinable()) {
            {
                std::lock_guard l(mu);
                stop = true;
            }
            cv.notify_all();
            writer.join();
        }
        write_pending(true);
        std::lock_guard dl(db_mu);
        checkpointer.reset();  // first: closing the last connection folds the log into the file
        begin.reset();
        commit.reset();
        rollback.reset();
        upsert.reset();
        db.reset();
    }

    // ---- the six operations --------------------------------------------------------------

    void mismatch(const std::string& key, const char* what, std::size_t wanted, std::size_t held) {
        if (policy == TypeMismatchPolicy::Abort) {
            // Straight to stderr as well: the log may go elsewhere and we are about to stop.
            std::string line = fmt::format("Profile key \"{}\" holds {} but was {} as {}", key,
                                           type_name(held), what, type_name(wanted));
            spdlog::critical("{}", line);
            spdlog::default_logger()->flush();
            std::fprintf(stderr, "%s\n", line.c_str());
            std::abort();
        }
        if (warned.insert(key).second)
            spdlog::error("Profile key \"{}\" holds {} but was {} as {} (reported once per key)", key,
                          type_name(held), what, type_name(wanted));
    }

    template <std::size_t I>
    std::variant_alternative_t<I, Value> get(const std::string& key) {
        auto it = values.find(key);
        if (it == values.end()) return {};
        if (it->second.index() != I) {
            mismatch(key, "read", I, it->second.index());
            return {};
        }
        return std::get<I>(it->second);
    }

    template <std::size_t I>
    void set(const std::string& key, const std::variant_alternative_t<I, Value>& value) {
        auto it = values.find(key);
        if (it == values.end()) {
            it = values.emplace(key, Value(std::in_place_index<I>, value)).first;
        } else {
            if (it->second.index() != I)
                mismatch(key, "written", I, it->second.index());
            else if (same_value(std::get<I>(it->second), value))
                return;  // nothing new to write
            it->second.template emplace<I>(value);
        }
        if (!db) return;
        {
            std::lock_guard l(mu);
            if (pending.empty()) first_pending = Clock::now();
            pending.emplace_back(key, it->second);
            // A key written in a loop faster than the writer takes it must not grow without end.
            if (pending.size() >= merge_pending_at) {
                merge_repeats(pending);
                merge_pending_at = std::max(kMergePendingAt, 2 * pending.size());
            }
        }
    }
};

ProfileStore::ProfileStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ProfileStore::~ProfileStore() = default;

std::unique_ptr<ProfileStore> ProfileStore::in_memory() {
    auto impl = std::make_unique<Impl>();
    impl->status.state = ProfileOpenState::MemoryOnly;
    return std::unique_ptr<ProfileStore>(new ProfileStore(std::move(impl)));
}

std::unique_ptr<ProfileStore> ProfileStore::open(const fs::path& path) {
    auto impl = std::make_unique<Impl>();
    ProfileOpenStatus& st = impl->status;
    st.file = path;
    Attempt a = path.empty() ? Attempt{Outcome::Unusable, "no path given"} : impl->attach(path);

    if (a.outcome == Outcome::Corrupt) {
        impl->values.clear();
        std::string why = a.message;
        // Keep the damaged file (and its WAL) under a new name; never delete a player's data.
        fs::path aside = path.string() + ".corrupt-" + utc_stamp();
        std::error_code ec;
        for (int n = 2; fs::exists(aside, ec); ++n)
            aside = path.string() + ".corrupt-" + utc_stamp() + "-" + std::to_string(n);
        // Sidecars first: a new file must never meet the old file's WAL, and a kill half-way leaves
        // the damaged file in place to be found again at the next start.
        std::vector<std::pair<fs::path, fs::path>> moved;
        for (const char* side : {"-wal", "-shm", "-journal"}) {
            fs::path from = path.string() + side, to = aside.string() + side;
            std::error_code side_ec;
            if (!fs::exists(from, side_ec)) continue;
            fs::rename(from, to, side_ec);
            if (side_ec) {
                ec = side_ec;
                break;
            }
            moved.emplace_back(from, to);
        }
        if (!ec) fs::rename(path, aside, ec);
        if (ec) {
            for (const auto& [from, to] : moved) {
                std::error_code back_ec;
                fs::rename(to, from, back_ec);
            }
            a = {Outcome::Unusable, why + "; and it could not be moved aside: " + ec.message()};
        } else {
            spdlog::error("Profile file {} is unreadable ({}); moved it to {} and started an empty profile",
                          path.string(), why, aside.string());
            st.moved_to = aside;
            st.message = why;
            a = impl->attach(path);
            if (a.outcome == Outcome::Opened || a.outcome == Outcome::Created) {
                a.outcome = Outcome::Corrupt;  // remembered as a recovery below
            } else {
                a.message = why + "; and a new file could not be made: " + a.message;
                a.outcome = Outcome::Unusable;
            }
        }
    }

    switch (a.outcome) {
        case Outcome::Opened:
            st.state = ProfileOpenState::Opened;
            break;
        case Outcome::Created:
            st.state = ProfileOpenState::Created;
            break;
        case Outcome::Corrupt:
            st.state = ProfileOpenState::RecoveredFromCorruption;
            break;
        case Outcome::Unusable:
            st.state = ProfileOpenState::MemoryOnly;
            st.message = a.message;
            impl->values.clear();
            impl->db.reset();
            spdlog::error("Profile file {} cannot be used ({}); this run keeps the profile in memory only",
                          path.string(), a.message);
            break;
    }
    if (impl->db) impl->start_writer();
    return std::unique_ptr<ProfileStore>(new ProfileStore(std::move(impl)));
}

int ProfileStore::get_int(const std::string& key) {
    return impl_->get<kInt>(key);
}
float ProfileStore::get_float(const std::string& key) {
    return impl_->get<kFloat>(key);
}
std::string ProfileStore::get_string(const std::string& key) {
    return impl_->get<kString>(key);
}
void ProfileStore::set_int(const std::string& key, int value) {
    impl_->set<kInt>(key, value);
}
void ProfileStore::set_float(const std::string& key, float value) {
    impl_->set<kFloat>(key, value);
}
void ProfileStore::set_string(const std::string& key, const std::string& value) {
    impl_->set<kString>(key, value);
}

void ProfileStore::flush() {
    impl_->write_pending(true);
}

namespace {

nlohmann::json dump_values(const std::unordered_map<std::string, Value>& values) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, value] : values) {
        auto& slot = out[utf8_for_json(key)];
        switch (value.index()) {
            case kInt:
                slot = std::get<kInt>(value);
                break;
            case kFloat:
                slot = std::get<kFloat>(value);
                break;
            default:
                slot = utf8_for_json(std::get<kString>(value));
        }
    }
    return out;
}

}  // namespace

nlohmann::json ProfileStore::dump() const {
    return dump_values(impl_->values);
}

std::optional<nlohmann::json> read_profile_dump(const fs::path& path, std::string& error) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        error = "no profile file at " + path.string();
        return std::nullopt;
    }
    ProfileStore::Impl reader;
    bool empty = false;
    Attempt a = reader.inspect(path, empty);
    if ((a.code & 0xff) == SQLITE_READONLY) {
        ProfileStore::Impl::recover(path);
        a = reader.inspect(path, empty);
    }
    if (a.outcome != Outcome::Opened) {
        error = path.string() + ": " + a.message;
        return std::nullopt;
    }
    return dump_values(reader.values);
}

const ProfileOpenStatus& ProfileStore::open_status() const {
    return impl_->status;
}
bool ProfileStore::opened_fresh_after_corruption() const {
    return impl_->status.state == ProfileOpenState::RecoveredFromCorruption;
}
bool ProfileStore::memory_only() const {
    return !impl_->db;
}

void ProfileStore::set_type_mismatch_policy(TypeMismatchPolicy policy) {
    impl_->policy = policy;
}

ProfileStore::Batch::Batch(ProfileStore& store) : store_(store) {
    std::lock_guard l(store_.impl_->mu);
    ++store_.impl_->batch_depth;
}

ProfileStore::Batch::~Batch() {
    Impl& im = *store_.impl_;
    bool done;
    {
        std::lock_guard l(im.mu);
        done = --im.batch_depth == 0;
    }
    if (done) im.cv.notify_one();
}

nlohmann::json dump_store(const vk::KeyValueStore& store) {
    if (auto p = dynamic_cast<const ProfileStore*>(&store)) return p->dump();
    nlohmann::json out = nlohmann::json::object();
    if (auto m = dynamic_cast<const vk::MemoryStore*>(&store)) {
        for (const auto& [k, v] : m->ints) out[utf8_for_json(k)] = v;
        for (const auto& [k, v] : m->floats) out[utf8_for_json(k)] = v;
        for (const auto& [k, v] : m->strings) out[utf8_for_json(k)] = utf8_for_json(v);
    }
    return out;
}

}  // namespace velkarn
