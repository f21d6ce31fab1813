#include "velkarn/profile/profile_store.hpp"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velkarn {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Creates the missing folders of a path as the XDG rules ask: mode 0700. Returns why it failed.
std::string make_private_folders(const fs::path& folder) {
    // Filled from the deepest folder upwards and created in reverse, so a parent exists before its
    // child: if only /home/u is there, /home/u/.local/share is collected as share, .local and made
    // as .local, share.
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        // The root is its own parent; without this break a root reported as missing would keep the
        // loop running for ever.
        if (p == p.parent_path()) break;
    }
    // EEXIST counts as success, because another process may make the same folder between the check
    // above and this call.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return std::strerror(errno);
    return {};
}

// The types as the file records them, and a slot's before its key has a value (a handle was made
// for it first): it reads as missing and the file and dump() never see it.
constexpr std::uint32_t kInt = 0, kFloat = 1, kString = 2, kNoValue = 3;

constexpr int kSchemaVersion = 1;
constexpr int kApplicationId = 0x564b524e;  // "VKRN": tells our files from other SQLite files
// Once the writer finds changes it waits this long before taking them, so that writes arriving
// together (the ticker's burst, one frame's changes) go out in one transaction.
constexpr auto kGatherWrites = std::chrono::milliseconds(50);
// How often the writer looks for changes: with the gathering, a write reaches the file within
// 300 ms.
constexpr auto kLookForWrites = std::chrono::milliseconds(250);
constexpr auto kRetryAfterFailure = std::chrono::milliseconds(500);
constexpr int kBusyTimeoutMs = 1000;
// The write-ahead log is folded into the file by the writer once it has this many pages (SQLite's
// own default) and nothing has been written for a while: a commit, and so a flush, never does it.
constexpr int kCheckpointPages = 1000;
constexpr auto kIdleBeforeCheckpoint = std::chrono::milliseconds(20);
constexpr int kCheckpointPagesAnyway = 8 * kCheckpointPages;
// Writes made faster than the writer takes them (a loop) are written by the main thread itself
// once this many wait, so that they never pile up without end. Never inside a batch.
constexpr std::uint64_t kWriteBacklogAt = 16 * 1024;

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

// close_v2 accepts null and tolerates statements that are not finalized yet: the connection then
// goes away with the last of them. That matters when attach fails after it has already prepared
// some of the member statements.
struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbPtr = std::unique_ptr<sqlite3, DbCloser>;
struct StmtFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// Returns null on failure and leaves the reason in the connection, so callers fetch
// sqlite3_errcode or sqlite3_errmsg before they use the connection for anything else.
StmtPtr prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return nullptr;
    }
    return StmtPtr(s);
}

// Strings in the file are raw bytes; JSON wants UTF-8. Bad bytes become U+FFFD.
std::string utf8_for_json(const std::string& s) {
    bool ascii = true;
    // Plain ASCII is valid UTF-8 already, so such strings skip the JSON round trip below.
    for (unsigned char c : s) ascii &= c < 0x80;
    if (ascii) return s;
    // Dumping does the replacement of bad bytes, and parsing the result back strips the quotes and
    // escapes that dumping added.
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

// The difference between the last two decides the fate of the file: Corrupt makes open move it
// aside and start anew, Unusable leaves it in place and falls back to memory. A problem of the
// location, such as a full disk or a lock, therefore must not be reported as Corrupt.
enum class Outcome { Opened, Created, Corrupt, Unusable };

// check_columns and load signal success by an empty message while the outcome keeps its default of
// Unusable, so their caller tests the message and not the outcome.
struct Attempt {
    Outcome outcome = Outcome::Unusable;
    std::string message;
    int code = 0;  // SQLite's result code, when SQLite said no
};

std::uint64_t load_word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The last 1 to 7 bytes of a key in one word, without a call out: the game's keys are short and
// this runs on every read and write. In a key of 8 bytes or more it is the key's last 8 bytes.
std::uint64_t load_tail(const char* p, std::size_t n, std::size_t total) {
    if (total >= 8) return load_word(p + n - 8);
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < n; ++i)
        w |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return w;
}

// A key's hash, a word at a time.
std::uint64_t hash_key(std::string_view key) {
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ key.size();
    auto mix = [&h](std::uint64_t w) {
        h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
        h ^= h >> 31;
    };
    const char* p = key.data();
    std::size_t left = key.size();
    for (; left >= 8; p += 8, left -= 8) mix(load_word(p));
    if (left > 0) mix(load_tail(p, left, key.size()));
    h *= 0x94d049bb133111ebull;
    return h ^ (h >> 32);
}

// Two keys of the same hash byte compared a word at a time, for the same reason.
bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const char *p = a.data(), *q = b.data();
    std::size_t left = a.size();
    for (; left >= 8; p += 8, q += 8, left -= 8)
        if (load_word(p) != load_word(q)) return false;
    return left == 0 || load_tail(p, left, a.size()) == load_tail(q, left, a.size());
}

std::uint32_t bits_of(int v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
std::uint32_t bits_of(float v) {
    std::uint32_t b;  // bitwise, so NaN equals itself and -0 differs from 0
    std::memcpy(&b, &v, sizeof b);
    return b;
}
template <class T>
T from_bits(std::uint32_t b) {
    T v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// Every key the profile holds, each interned in a slot of its own for the life of the store (the
// store has no delete). A slot never moves, so a change on its way to the file can point at its
// key while the main thread adds others. The once-a-second burst comes with the caches cold, so
// what a lookup costs is the memory it touches: the index is open-addressed with a byte of each
// key's hash in a table of its own (a few lines for a whole profile, soon all in cache) beside the
// slots' addresses, and slots lie in the order their keys were first seen. Main thread only.
class KeyTable {
  public:
    struct Slot {
        std::string key;
        std::uint32_t type = kNoValue;
        std::uint32_t bits = 0;  // the int's or the float's; a string's value is in text()
        std::uint32_t number = 0;
    };
    struct Found {
        Slot* slot = nullptr;
        std::uint32_t number = 0;
    };

    KeyTable() { clear(); }

    Found find(std::string_view key, std::uint64_t hash) const {
        const std::uint8_t tag = tag_of(hash);
        for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
            const std::uint8_t t = tags_[i];
            if (t == kEmpty) return {};
            if (t == tag) {
                Slot* s = slots_[i];
                if (same_key(s->key, key)) return {s, s->number};
            }
        }
    }

    // A new slot for a key that has none.
    Found add(std::string key, std::uint64_t hash) {
        if (2 * (count_ + 1) > tags_.size()) grow();
        const std::uint32_t n = count_++;
        if ((n & (kBlock - 1)) == 0) blocks_.push_back(std::make_unique<std::array<Slot, kBlock>>());
        Slot& slot = slot_at(n);
        slot.key = std::move(key);
        slot.number = n;
        texts_.emplace_back();
        place(&slot, hash);
        return {&slot, n};
    }

    std::string& text(std::uint32_t number) { return texts_[number]; }
    const std::string& text(std::uint32_t number) const { return texts_[number]; }
    std::uint32_t size() const { return count_; }
    const Slot& slot(std::uint32_t number) const { return slot_at(number); }

    void clear() {
        blocks_.clear();
        texts_.clear();
        count_ = 0;
        tags_.assign(kFirstIndexSize, kEmpty);
        slots_.assign(kFirstIndexSize, nullptr);
    }

  private:
    static constexpr std::uint32_t kBlock = 64;
    static constexpr std::size_t kFirstIndexSize = 512;  // room for the 200-odd keys of a team
    static constexpr std::uint8_t kEmpty = 0;

    static std::uint8_t tag_of(std::uint64_t hash) { return static_cast<std::uint8_t>(0x80 | (hash >> 57)); }
    std::size_t mask() const { return tags_.size() - 1; }
    Slot& slot_at(std::uint32_t n) const { return (*blocks_[n / kBlock])[n % kBlock]; }

    void place(Slot* slot, std::uint64_t hash) {
        std::size_t i = hash & mask();
        while (tags_[i] != kEmpty) i = (i + 1) & mask();
        tags_[i] = tag_of(hash);
        slots_[i] = slot;
    }

    void grow() {
        tags_.assign(2 * tags_.size(), kEmpty);
        slots_.assign(tags_.size(), nullptr);
        for (std::uint32_t n = 0; n < count_; ++n) place(&slot_at(n), hash_key(slot_at(n).key));
    }

    std::vector<std::unique_ptr<std::array<Slot, kBlock>>> blocks_;  // blocks: a new slot moves none
    std::vector<std::string> texts_;
    std::uint32_t count_ = 0;
    std::vector<std::uint8_t> tags_;
    std::vector<Slot*> slots_;
};

// One write on its way to the file.
struct Change {
    const std::string* key = nullptr;  // the slot's key, which never moves or changes
    std::uint32_t slot = 0;
    std::uint32_t type = kInt;
    std::uint32_t bits = 0;
    std::unique_ptr<std::string> text;  // a string's value
};

// The writes from the main thread to whoever writes the file, in the order made, with no lock: the
// main thread fills entries and publishes them with one release store; a taker (one at a time,
// under the file's lock) moves out what was published. Storage comes in chunks, and a used chunk
// goes back to the main thread, so the once-a-second burst lands in memory already there.
class ChangeQueue {
  public:
    static constexpr std::size_t kChunk = 256;

    ChangeQueue() : tail_(new Chunk), head_(tail_) {}
    ~ChangeQueue() {
        for (Chunk* c = head_; c;) delete std::exchange(c, c->next);
        delete spare_.load(std::memory_order_acquire);
    }
    ChangeQueue(const ChangeQueue&) = delete;
    ChangeQueue& operator=(const ChangeQueue&) = delete;

    // The main thread's side. An appended entry reaches a taker at the next publish().
    Change& append() {
        if (tail_used_ == kChunk) {
            Chunk* c = spare_.exchange(nullptr, std::memory_order_acquire);
            if (!c) c = new Chunk;
            c->next = nullptr;
            tail_->next = c;
            tail_ = c;
            tail_used_ = 0;
        }
        ++appended_;
        return tail_->at[tail_used_++];
    }
    void publish() { published_.store(appended_, std::memory_order_release); }
    std::uint64_t appended() const { return appended_; }
    std::uint64_t not_taken() const { return appended_ - taken_.load(std::memory_order_relaxed); }

    // Any thread.
    bool has_published() const {
        return published_.load(std::memory_order_acquire) != taken_.load(std::memory_order_relaxed);
    }

    // A taker's side: moves every published entry onto out, oldest first.
    void take(std::vector<Change>& out) {
        const std::uint64_t end = published_.load(std::memory_order_acquire);
        std::uint64_t n = taken_.load(std::memory_order_relaxed);
        for (; n < end; ++n) {
            if (head_used_ == kChunk) {
                // The entry after this chunk's last was published, so the main thread is past it.
                Chunk* done = std::exchange(head_, head_->next);
                head_used_ = 0;
                delete spare_.exchange(done, std::memory_order_acq_rel);
            }
            out.push_back(std::move(head_->at[head_used_++]));
        }
        taken_.store(n, std::memory_order_release);
    }

  private:
    struct Chunk {
        std::array<Change, kChunk> at;
        Chunk* next = nullptr;
    };

    // The main thread's.
    Chunk* tail_;
    std::size_t tail_used_ = 0;
    std::uint64_t appended_ = 0;
    // The taker's.
    Chunk* head_;
    std::size_t head_used_ = 0;
    // Each on a line of its own: one side writes it, the other reads it.
    alignas(64) std::atomic<std::uint64_t> published_{0};
    alignas(64) std::atomic<std::uint64_t> taken_{0};
    alignas(64) std::atomic<Chunk*> spare_{nullptr};
};

// Keeps only the last change of each slot, in place, in the order of those last changes. seen
// holds a stamp per slot, round the stamp of this pass.
void merge_repeats(std::vector<Change>& changes, std::vector<std::uint32_t>& seen, std::uint32_t& round) {
    if (++round == 0) {
        std::fill(seen.begin(), seen.end(), 0u);
        round = 1;
    }
    std::size_t out = changes.size();
    for (std::size_t i = changes.size(); i-- > 0;) {
        const std::uint32_t s = changes[i].slot;
        if (s >= seen.size()) seen.resize(s + 1, 0u);
        if (seen[s] == round) continue;
        seen[s] = round;
        if (--out != i) changes[out] = std::move(changes[i]);
    }
    changes.erase(changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(out));
}

// The low byte of an extended SQLite code is its primary code: SQLITE_CORRUPT_VTAB is 267, and 267
// & 0xff gives 11, SQLITE_CORRUPT.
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
    // Main thread only; what every read and write touches first, together.
    KeyTable values;
    std::uint64_t id = 0;  // tells this store's handles from any other's
    int batch_depth = 0;   // a batch's writes are published when the outermost one ends
    bool to_file = false;  // writes go to the file (the store has one)
    // Every write, on its way to the file.
    ChangeQueue queue;

    std::unordered_set<std::string> warned;
#ifdef NDEBUG
    // After a mismatch a release build goes on, with a default value for a read and the new type
    // for a write.
    TypeMismatchPolicy policy = TypeMismatchPolicy::LogOnce;
#else
    TypeMismatchPolicy policy = TypeMismatchPolicy::Abort;
#endif
    // The writer thread reads status.file for its log lines, so the path is set before that thread
    // starts and stays unchanged afterwards.
    ProfileOpenStatus status;

    // The writer's sleep, under mu.
    std::mutex mu;
    std::condition_variable cv;
    bool stop = false;

    // The file, under db_mu. Taking the published changes and writing them happen under one hold
    // of db_mu, so changes reach the file in the order they were made.
    std::mutex db_mu;
    DbPtr db;
    StmtPtr begin, commit, rollback, upsert;
    bool failing = false;
    // What write_pending took and has not written yet (kept across a failed write), its room kept
    // for the next time; and the stamps its merging uses.
    std::vector<Change> taken;
    std::vector<std::uint32_t> merge_seen;
    std::uint32_t merge_round = 0;
    // When the file was last written, for the quiet a checkpoint waits for.
    std::atomic<Clock::rep> last_write{0};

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
        // A failed open can still hand back a handle, which carries the error message and has to
        // be closed, so it gets an owner before rc is looked at.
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
            // These queries must yield a row; ending without one is treated as damage.
            return r == SQLITE_DONE ? SQLITE_CORRUPT : r;
        };

        int objects = 0, version = 0, app = 0;
        // Opening alone does not read the header. The first query does, so this is where a file
        // that is no SQLite database shows up as SQLITE_NOTADB.
        if (int r = query_int("SELECT count(*) FROM sqlite_schema", objects); r != SQLITE_OK) return fail(r);
        {
            // quick_check gives the single row "ok" for a sound file and a description otherwise.
            // It skips matching indexes against tables, which makes it cheaper than
            // integrity_check, and the argument stops it at the first problem.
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

        // Tested before the application id, because a file without content has id 0 and would
        // otherwise be turned away as another program's. An ordinary first start comes through
        // here too: attach makes a zero-byte file before it calls inspect.
        if (objects == 0 && version == 0 && app == 0) {
            empty = true;  // a file with nothing in it yet (an interrupted first start)
            return {Outcome::Opened, {}};
        }
        if (app != kApplicationId)
            return {Outcome::Corrupt, "not a profile file (another program's database)"};
        // Unusable and not Corrupt, so the file stays in place for the newer game to open.
        if (version > kSchemaVersion)
            return {Outcome::Unusable,
                    "written by a newer version of the game (schema " + std::to_string(version) + ")"};
        if (version != kSchemaVersion)
            return {Outcome::Corrupt, "unknown schema version " + std::to_string(version)};
        if (Attempt a = check_columns(h); !a.message.empty()) return a;
        // A load that fails half-way leaves the earlier rows in values; open clears them for both
        // failing outcomes.
        if (Attempt a = load(h); !a.message.empty()) return a;
        return {Outcome::Opened, {}};
    }

    // The first query on a read-write connection makes SQLite roll back a hot journal or replay
    // the WAL; its result is of no interest. Errors are dropped here because the callers inspect
    // the file again and get the reason from that.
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

    // Joins the column names in table order, so the expected table gives "key,type,value,". A file
    // without a kv table yields no rows and an empty string, and ends in the same Corrupt result.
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
            std::uint32_t bits = 0;
            std::string text;
            if (type == 0 && storage == SQLITE_INTEGER) {
                sqlite3_int64 v = sqlite3_column_int64(st, 2);
                if (v < INT32_MIN || v > INT32_MAX) return bad();
                bits = bits_of(static_cast<int>(v));
            } else if (type == 1 && (storage == SQLITE_FLOAT || storage == SQLITE_NULL)) {
                // SQLite keeps NaN as NULL.
                double d = storage == SQLITE_NULL ? std::nan("") : sqlite3_column_double(st, 2);
                if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return bad();
                bits = bits_of(static_cast<float>(d));
            } else if (type == 2 && storage == SQLITE_TEXT) {
                auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
                text.assign(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, 2)));
            } else {
                return bad();
            }
            const std::uint64_t hash = hash_key(key);
            KeyTable::Found f = values.find(key, hash);
            if (!f.slot) f = values.add(std::move(key), hash);
            f.slot->type = static_cast<std::uint32_t>(type);
            f.slot->bits = bits;
            values.text(f.number) = std::move(text);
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
        writer = std::thread([this] {
            // Below the game's own thread (a nice of 10 more, this thread only): the writer's
            // wake-ups and its folding of the log never take the CPU from a frame or from a flush
            // the game waits for, and a second is time enough for its writes even so.
            [[maybe_unused]] const int niceness = ::nice(10);
            writer_loop();
        });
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

    bool quiet_for(Clock::duration d) const {
        return Clock::now() -
                   Clock::time_point(Clock::duration(last_write.load(std::memory_order_relaxed))) >=
               d;
    }

    void writer_loop() {
        std::unique_lock lk(mu);
        bool retry = false;  // the last write failed: its changes wait in taken
        for (;;) {
            if (stop) return;
            if (!retry && !queue.has_published()) {
                // Nothing to write. A long log is folded into the file once nothing has been written
                // for a moment; otherwise the writer looks again later. A write does not wake it: a
                // wake-up in the middle of the ticker's burst would cost more than the burst.
                const bool due = checkpoint_due();
                if (due && quiet_for(kIdleBeforeCheckpoint)) {
                    lk.unlock();
                    checkpoint();
                    lk.lock();
                    if (!checkpoint_due()) continue;  // else a reader held it back: wait a little
                }
                cv.wait_for(lk, due ? kIdleBeforeCheckpoint : kLookForWrites);
                continue;
            }
            // A burst may be under way: let it end, so that it goes out in one transaction.
            if (cv.wait_for(lk, kGatherWrites, [&] { return stop; })) return;
            lk.unlock();
            const bool ok = write_pending();
            // Writes that never pause still must not let the log grow without end.
            if (ok && checkpointer && wal_pages.load(std::memory_order_relaxed) >= kCheckpointPagesAnyway)
                checkpoint();
            lk.lock();
            retry = !ok;
            if (!ok) cv.wait_for(lk, kRetryAfterFailure, [&] { return stop; });
        }
    }

    // Takes every published change and writes it, with any a failed write left, in one
    // transaction. On failure they all stay in taken and are tried again.
    bool write_pending() {
        std::lock_guard dl(db_mu);
        if (!db) return true;
        queue.take(taken);
        if (taken.empty()) return true;
        merge_repeats(taken, merge_seen, merge_round);
        std::string error;
        const bool ok = write_rows(taken, error);
        last_write.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        if (ok) {
            taken.clear();
            if (failing) spdlog::info("Profile file {} is being written again", status.file.string());
            failing = false;
            return true;
        }
        if (!failing)
            spdlog::error("Cannot write the profile file {}: {} (will keep trying; values stay in memory)",
                          status.file.string(), error);
        failing = true;
        return false;
    }

    bool write_rows(const std::vector<Change>& rows, std::string& error) {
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
        for (const Change& row : rows) {
            const std::string& key = *row.key;
            sqlite3_bind_text64(up, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
            sqlite3_bind_int(up, 2, static_cast<int>(row.type));
            switch (row.type) {
                case kInt:
                    sqlite3_bind_int(up, 3, from_bits<int>(row.bits));
                    break;
                case kFloat: {
                    const auto f = from_bits<float>(row.bits);
                    if (std::isnan(f))
                        sqlite3_bind_null(up, 3);
                    else
                        sqlite3_bind_double(up, 3, static_cast<double>(f));
                    break;
                }
                default:
                    sqlite3_bind_text64(up, 3, row.text->data(), row.text->size(), SQLITE_STATIC,
                                        SQLITE_UTF8);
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
        queue.publish();  // a batch cannot outlive its store, but its writes must not be lost
        write_pending();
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
            // abort runs no destructors, so log lines still in a buffer would be lost without this
            // flush.
            spdlog::default_logger()->flush();
            std::fprintf(stderr, "%s\n", line.c_str());
            std::abort();
        }
        if (warned.insert(key).second)
            spdlog::error("Profile key \"{}\" holds {} but was {} as {} (reported once per key)", key,
                          type_name(held), what, type_name(wanted));
    }

    // The six operations go by a slot's place when a handle of this store gives it, else by the
    // key's name. Ints and floats share one path, by their bits: the burst after a sleep pays for
    // every line of code it runs, so the int and the float writes run the same lines.
    const KeyTable::Slot* find_slot(void* place, const std::string& key) const {
        return place ? static_cast<const KeyTable::Slot*>(place) : values.find(key, hash_key(key)).slot;
    }
    KeyTable::Found slot_for(void* place, const std::string& key) {
        if (auto* s = static_cast<KeyTable::Slot*>(place)) return {s, s->number};
        const std::uint64_t hash = hash_key(key);
        const KeyTable::Found f = values.find(key, hash);
        return f.slot ? f : values.add(key, hash);
    }

    std::uint32_t get_number(void* place, const std::string& key, std::uint32_t type) {
        const KeyTable::Slot* s = find_slot(place, key);
        if (!s) return 0;  // 0 and 0.0f alike
        if (s->type != type) {
            if (s->type != kNoValue) mismatch(key, "read", type, s->type);
            return 0;
        }
        return s->bits;
    }

    std::string get_string(void* place, const std::string& key) {
        const KeyTable::Slot* s = find_slot(place, key);
        if (!s) return {};
        if (s->type != kString) {
            if (s->type != kNoValue) mismatch(key, "read", kString, s->type);
            return {};
        }
        return values.text(s->number);
    }

    void set_number(void* place, const std::string& key, std::uint32_t type, std::uint32_t bits) {
        const KeyTable::Found f = slot_for(place, key);
        if (f.slot->type != type)
            retype(f, type);
        else if (f.slot->bits == bits)
            return;  // nothing new to write (bitwise: NaN equals itself, -0 differs from 0)
        f.slot->type = type;
        f.slot->bits = bits;
        send(f, nullptr);
    }

    void set_string(void* place, const std::string& key, const std::string& value) {
        const KeyTable::Found f = slot_for(place, key);
        if (f.slot->type != kString)
            retype(f, kString);
        else if (values.text(f.number) == value)
            return;
        f.slot->type = kString;
        values.text(f.number) = value;
        send(f, to_file ? std::make_unique<std::string>(value) : nullptr);
    }

    // A write of another type than the key holds: reported, and then it holds. A key's first value
    // may be of any type.
    void retype(KeyTable::Found f, std::uint32_t type) {
        if (f.slot->type == kNoValue) return;
        mismatch(f.slot->key, "written", type, f.slot->type);
        if (f.slot->type == kString) values.text(f.number).clear();
    }

    // By handle, ints and floats run one copy of the code, kept in the hot section beside the rest
    // of what the ticker's burst runs: after a sleep the burst pays for each line and page of code.
    [[gnu::hot, gnu::noinline]] std::uint32_t get_number_at(void* place, const std::string& key,
                                                            std::uint32_t type) {
        return get_number(place, key, type);
    }
    [[gnu::hot, gnu::noinline]] void set_number_at(void* place, const std::string& key, std::uint32_t type,
                                                   std::uint32_t bits) {
        set_number(place, key, type, bits);
    }

    // Puts a write on its way to the file.
    void send(KeyTable::Found f, std::unique_ptr<std::string> text) {
        if (!to_file) return;
        Change& c = queue.append();
        c.key = &f.slot->key;
        c.slot = f.number;
        c.type = f.slot->type;
        c.bits = f.slot->bits;
        c.text = std::move(text);
        if (batch_depth > 0) return;
        queue.publish();
        // A loop writing faster than the writer takes: write here, once a chunk's worth of
        // entries in, rather than let them pile up.
        if (queue.appended() % ChangeQueue::kChunk == 0 && queue.not_taken() >= kWriteBacklogAt)
            write_pending();
    }
};

ProfileStore::ProfileStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    impl_->id = new_store_id();
}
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
    if (impl->db) {
        impl->to_file = true;
        impl->start_writer();
    }
    return std::unique_ptr<ProfileStore>(new ProfileStore(std::move(impl)));
}

int ProfileStore::get_int(const std::string& key) {
    return from_bits<int>(impl_->get_number(nullptr, key, kInt));
}
float ProfileStore::get_float(const std::string& key) {
    return from_bits<float>(impl_->get_number(nullptr, key, kFloat));
}
std::string ProfileStore::get_string(const std::string& key) {
    return impl_->get_string(nullptr, key);
}
void ProfileStore::set_int(const std::string& key, int value) {
    impl_->set_number(nullptr, key, kInt, bits_of(value));
}
void ProfileStore::set_float(const std::string& key, float value) {
    impl_->set_number(nullptr, key, kFloat, bits_of(value));
}
void ProfileStore::set_string(const std::string& key, const std::string& value) {
    impl_->set_string(nullptr, key, value);
}

// A handle points at its key's slot, which never moves while the store lives; a key with no value
// yet gets a slot that holds none.
vk::KeyValueStore::Key ProfileStore::key(const std::string& name) {
    return placed(name, impl_->id, impl_->slot_for(nullptr, name).slot);
}
[[gnu::hot]] int ProfileStore::get_int(const Key& key) {
    return from_bits<int>(impl_->get_number_at(place_of(key, impl_->id), key.name(), kInt));
}
[[gnu::hot]] float ProfileStore::get_float(const Key& key) {
    return from_bits<float>(impl_->get_number_at(place_of(key, impl_->id), key.name(), kFloat));
}
std::string ProfileStore::get_string(const Key& key) {
    return impl_->get_string(place_of(key, impl_->id), key.name());
}
[[gnu::hot]] void ProfileStore::set_int(const Key& key, int value) {
    impl_->set_number_at(place_of(key, impl_->id), key.name(), kInt, bits_of(value));
}
[[gnu::hot]] void ProfileStore::set_float(const Key& key, float value) {
    impl_->set_number_at(place_of(key, impl_->id), key.name(), kFloat, bits_of(value));
}
void ProfileStore::set_string(const Key& key, const std::string& value) {
    impl_->set_string(place_of(key, impl_->id), key.name(), value);
}

void ProfileStore::flush() {
    impl_->queue.publish();  // inside a batch too: a flush writes what is there
    impl_->write_pending();
}

namespace {

nlohmann::json dump_values(const KeyTable& values) {
    nlohmann::json out = nlohmann::json::object();
    for (std::uint32_t n = 0; n < values.size(); ++n) {
        const KeyTable::Slot& s = values.slot(n);
        if (s.type == kNoValue) continue;
        auto& slot = out[utf8_for_json(s.key)];
        switch (s.type) {
            case kInt:
                slot = from_bits<int>(s.bits);
                break;
            case kFloat:
                slot = from_bits<float>(s.bits);
                break;
            default:
                slot = utf8_for_json(values.text(n));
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
    // Never attached, so its db stays null and no writer runs; its destructor therefore writes
    // nothing. The file is changed only if the recovery below is needed.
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
    // A file without content passes the inspection and gives an empty object, not an error.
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
    ++store_.impl_->batch_depth;
}

ProfileStore::Batch::~Batch() {
    // The writer sees none of the batch's writes before this: they reach the file together.
    if (--store_.impl_->batch_depth == 0) store_.impl_->queue.publish();
}

// Chooses by the actual type; a store of some other kind gives an empty object. A MemoryStore has
// one map per type, so a key found in several shows its string before its float, and its float
// before its integer.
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
