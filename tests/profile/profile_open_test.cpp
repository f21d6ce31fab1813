// Opening a profile: new files, unreadable files moved aside, locations that cannot be used.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "test_dir.hpp"
#include "velkarn/profile/profile_store.hpp"

using velkarn::ProfileOpenState;
using velkarn::ProfileStore;
using velkarn::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Stream-buffer iterators take every byte as it is, without skipping whitespace. A file that
// cannot be opened reads as an empty string.
std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Runs the SQL on its own connection, creating the file if it is missing, which the cases that
// start from no profile rely on. The message is copied before sqlite3_free releases it, and the
// database is closed before the result is asserted, so a failing statement leaves no open handle
// behind.
void exec_sql(const fs::path& p, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << msg;
}

// A real profile with a few keys, closed cleanly (WAL folded back into the file).
void make_profile(const fs::path& p) {
    auto store = ProfileStore::open(p);
    // 300 values of 100 characters are 30,000 bytes of text, enough to spread the table over
    // several pages. The damaged-pages case needs more than 8192 bytes to overwrite.
    for (int i = 0; i < 300; ++i) store->set_string("Key" + std::to_string(i), std::string(100, 'v'));
}

}  // namespace

TEST(ProfileOpen, ANewFileIsCreatedWithItsFolders) {
    TempDir dir;
    const fs::path path = dir / "a/b/c/profile.db";
    {
        auto store = ProfileStore::open(path);
        EXPECT_EQ(store->open_status().state, ProfileOpenState::Created);
        EXPECT_FALSE(store->opened_fresh_after_corruption());
        EXPECT_FALSE(store->memory_only());
        EXPECT_TRUE(fs::exists(path));
        // Private to the user: the folders we made and the file.
        for (const fs::path& made : {dir / "a", dir / "a/b", dir / "a/b/c"})
            EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
        // Only the permission bits are compared: 0700 for each folder above and 0600 for the file.
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        store->set_int("MyGems", 5);
    }
    auto store = ProfileStore::open(path);
    EXPECT_EQ(store->open_status().state, ProfileOpenState::Opened);
    EXPECT_EQ(store->get_int("MyGems"), 5);
}

// SQLite takes a zero-length file for an empty database, so this counts as a first start and not
// as corruption.
TEST(ProfileOpen, AnEmptyFileIsANewProfile) {
    TempDir dir;
    write_bytes(dir / "profile.db", "");
    auto store = ProfileStore::open(dir / "profile.db");
    EXPECT_EQ(store->open_status().state, ProfileOpenState::Created);
}

TEST(ProfileOpen, AnUnreadableFileIsMovedAsideAndTheStoreStartsEmpty) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> damage;
    };
    const Case cases[] = {
        {"garbage bytes",
         [](const fs::path& p) {
             std::string junk;
             // A fixed pattern, so each run sees the same junk. It starts with the bytes 0 and
             // 138, which cannot pass for the text header of an SQLite file.
             for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 7919) % 251);
             write_bytes(p, junk);
         }},
        {"text file", [](const fs::path& p) { write_bytes(p, "MyTeamName=Titans\nMyGems=5\n"); }},
        {"another program's database",
         [](const fs::path& p) { exec_sql(p, "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"); }},
        {"our id but a different table",
         [](const fs::path& p) {
             // The id alone must not be enough: this kv table has the right name but lacks the
             // type column that the store's own rows carry.
             exec_sql(p, "PRAGMA application_id=1447776846; PRAGMA user_version=1; CREATE TABLE kv(k, v);");
         }},
        {"our id but an unknown old schema",
         [](const fs::path& p) { exec_sql(p, "PRAGMA application_id=1447776846; CREATE TABLE t(x);"); }},
        {"a value that does not match its type",
         [](const fs::path& p) {
             make_profile(p);
             // Key7 was written as a string, so its row now claims type 0, an integer, over a text
             // value. The file is still a sound SQLite database, and only a check of the rows can
             // notice.
             exec_sql(p, "UPDATE kv SET type = 0 WHERE key = 'Key7';");
         }},
        {"an unknown type",
         [](const fs::path& p) {
             make_profile(p);
             // The store writes types 0, 1 and 2 for int, float and string, so 7 matches none of
             // them.
             exec_sql(p, "UPDATE kv SET type = 7 WHERE key = 'Key8';");
         }},
        {"an integer beyond 32 bits",
         [](const fs::path& p) {
             make_profile(p);
             // 4294967296 is 2^32, while an int ends at 2147483647. Type and storage agree here,
             // so the range is the only thing wrong, and narrowing the value without a check would
             // turn it into 0.
             exec_sql(p, "INSERT INTO kv VALUES ('Big', 0, 4294967296);");
         }},
        {"damaged pages",
         [](const fs::path& p) {
             make_profile(p);
             std::string bytes = read_bytes(p);
             ASSERT_GT(bytes.size(), 8192u);
             // Overwrites bytes 4104 to 8191. With SQLite's default page size of 4096 that is the
             // second page past its first 8 bytes, so the file header and the schema on the first
             // page stay intact and the damage shows only when the content is read.
             for (std::size_t i = 4096 + 8; i < 8192; ++i) bytes[i] = static_cast<char>(i * 31);
             write_bytes(p, bytes);
         }},
        {"cut short",
         [](const fs::path& p) {
             make_profile(p);
             std::string bytes = read_bytes(p);
             // A database file is a whole number of pages. Half of that plus 100 bytes ends inside
             // a page, so the file is both too short for its header and torn at the end.
             write_bytes(p, bytes.substr(0, bytes.size() / 2 + 100));
         }},
    };
    // profile.db.corrupt-YYYYMMDDTHHMMSSZ
    auto is_aside_name = [](const std::string& n) {
        const std::string prefix = "profile.db.corrupt-";
        // The prefix has 19 characters and the time stamp 16, so a valid name has exactly 35.
        // Checking the length first keeps the indexing below within the string.
        if (n.size() != prefix.size() + 16 || n.compare(0, prefix.size(), prefix) != 0) return false;
        for (std::size_t i = 0; i < 16; ++i) {
            char c = n[prefix.size() + i];
            // Position 8 of the stamp is the T between date and time, position 15 the closing Z,
            // and the other fourteen are digits.
            bool ok = i == 8 ? c == 'T' : i == 15 ? c == 'Z' : (c >= '0' && c <= '9');
            if (!ok) return false;
        }
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path path = dir / "profile.db";
        c.damage(path);
        // Taken after the damage and before the store sees the file, so it is the state the moved
        // copy must match byte for byte.
        const std::string original = read_bytes(path);
        {
            auto store = ProfileStore::open(path);
            const auto& st = store->open_status();
            EXPECT_EQ(st.state, ProfileOpenState::RecoveredFromCorruption);
            EXPECT_TRUE(store->opened_fresh_after_corruption());
            EXPECT_FALSE(store->memory_only());
            EXPECT_FALSE(st.message.empty());
            EXPECT_EQ(st.moved_to.parent_path(), dir.path());
            EXPECT_TRUE(is_aside_name(st.moved_to.filename().string())) << st.moved_to;
            // Compared inside EXPECT_TRUE so that a failure does not print thousands of raw bytes.
            EXPECT_TRUE(read_bytes(st.moved_to) == original) << "the damaged file must be kept as it was";
            // Nothing is salvaged: in the Key7 case the other 299 keys are sound, yet the new
            // store starts without them.
            EXPECT_EQ(store->dump(), nlohmann::json::object());
            store->set_string("MyTeamName", "Titans");
        }
        // The new file is a good one.
        auto again = ProfileStore::open(path);
        // Opened, not RecoveredFromCorruption: the recovery is reported by the open that did it
        // and not again afterwards.
        EXPECT_EQ(again->open_status().state, ProfileOpenState::Opened);
        EXPECT_EQ(again->get_string("MyTeamName"), "Titans");
    }
}

TEST(ProfileOpen, ADamagedFilesWalGoesWithItAndRepeatedDamageKeepsEveryCopy) {
    TempDir dir;
    const fs::path path = dir / "profile.db";
    std::vector<fs::path> moved;
    // The store closes at the end of each round, and the next round then writes fresh damage over
    // the good file it left. Two rounds this close together usually share a second, so a name made
    // from the time alone would be the same for both.
    for (int round = 0; round < 2; ++round) {
        write_bytes(path, "not a database, round " + std::to_string(round) + std::string(600, '#'));
        // SQLite finds a log by the database's name plus "-wal". Left behind, this one would sit
        // beside the new, unrelated profile.
        write_bytes(dir / "profile.db-wal", "stale log " + std::to_string(round));
        auto store = ProfileStore::open(path);
        ASSERT_TRUE(store->opened_fresh_after_corruption());
        moved.push_back(store->open_status().moved_to);
    }
    ASSERT_NE(moved[0], moved[1]);  // same second or not, the first copy is never overwritten
    for (int round = 0; round < 2; ++round) {
        const std::string head = "not a database, round " + std::to_string(round);
        EXPECT_EQ(read_bytes(moved[round]).substr(0, head.size()), head);
        // The log takes the moved file's name plus "-wal", so each copy stays paired with its own
        // log.
        EXPECT_EQ(read_bytes(moved[round].string() + "-wal"), "stale log " + std::to_string(round));
    }
}

TEST(ProfileOpen, AnUnusableLocationGivesAMemoryOnlyStoreAndTouchesNothing) {
    TempDir dir;
    write_bytes(dir / "plain-file", "i am a file");
    fs::create_directories(dir / "a-folder");
    // Carries the same id as the damaged files above but a higher user_version. That makes it a
    // healthy file this build cannot read, which must not be moved aside as corrupt.
    exec_sql(dir / "newer.db",
             "PRAGMA application_id=1447776846; PRAGMA user_version=9; CREATE TABLE future(x);");
    const std::string newer_bytes = read_bytes(dir / "newer.db");
    struct Case {
        const char* what;
        fs::path path;
    };
    for (const Case& c : {Case{"folder under a file", dir / "plain-file/profile.db"},
                          Case{"path is a folder", dir / "a-folder"},
                          Case{"file of a newer game", dir / "newer.db"}, Case{"empty path", fs::path()}}) {
        SCOPED_TRACE(c.what);
        auto store = ProfileStore::open(c.path);
        EXPECT_EQ(store->open_status().state, ProfileOpenState::MemoryOnly);
        EXPECT_TRUE(store->memory_only());
        EXPECT_FALSE(store->opened_fresh_after_corruption());
        EXPECT_FALSE(store->open_status().message.empty());
        store->set_int("MyGems", 7);
        // With no file behind the store, flush must do no harm and the value must still be
        // readable afterwards.
        store->flush();
        EXPECT_EQ(store->get_int("MyGems"), 7);
    }
    EXPECT_EQ(read_bytes(dir / "plain-file"), "i am a file");
    EXPECT_TRUE(fs::is_directory(dir / "a-folder"));
    EXPECT_TRUE(read_bytes(dir / "newer.db") == newer_bytes) << "a newer game's file must stay as it was";
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().string().find(".corrupt-"), std::string::npos) << entry.path();
}

TEST(ProfileOpen, AFileHeldByAnotherWriterIsLeftAlone) {
    TempDir dir;
    const fs::path path = dir / "profile.db";
    {
        auto store = ProfileStore::open(path);
        store->set_int("MyGems", 5);
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once without changing anything. The store meets a
    // busy file, which must not be mistaken for a damaged one and replaced.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        auto store = ProfileStore::open(path);
        EXPECT_EQ(store->open_status().state, ProfileOpenState::MemoryOnly);
        EXPECT_FALSE(store->opened_fresh_after_corruption());
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Once the lock is gone the same file opens with its value, so the memory-only store in
    // between neither moved nor emptied it.
    auto store = ProfileStore::open(path);
    EXPECT_EQ(store->open_status().state, ProfileOpenState::Opened);
    EXPECT_EQ(store->get_int("MyGems"), 5);
}

TEST(ProfileOpen, ReadingADumpChangesNothing) {
    TempDir dir;
    const fs::path good = dir / "good.db", bad = dir / "bad.db", missing = dir / "none/missing.db";
    nlohmann::json expected;
    {
        auto store = ProfileStore::open(good);
        store->set_int("MyGems", 5);
        store->set_float("MyGold", 2000.5f);
        store->set_string("MyTeamName", "Titans");
        expected = store->dump();
    }
    write_bytes(bad, "garbage, not a profile" + std::string(700, '!'));
    // Taken after the store has closed, since closing may still write to the file.
    const std::string good_bytes = read_bytes(good), bad_bytes = read_bytes(bad);

    std::string error;
    auto dump = velkarn::read_profile_dump(good, error);
    ASSERT_TRUE(dump) << error;
    EXPECT_EQ(*dump, expected);

    for (const fs::path& p : {bad, missing}) {
        // Cleared on each pass, so the message checked below comes from this call and not from the
        // file before.
        error.clear();
        EXPECT_FALSE(velkarn::read_profile_dump(p, error)) << p;
        EXPECT_NE(error.find(p.string()), std::string::npos) << error;
    }
    EXPECT_TRUE(read_bytes(good) == good_bytes);
    EXPECT_TRUE(read_bytes(bad) == bad_bytes);
    // Opening a store creates missing folders, but reading a dump must not.
    EXPECT_FALSE(fs::exists(missing.parent_path()));
    // SQLite may leave its empty -wal and -shm beside a file it read; nothing else may appear.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "good.db" || name == "bad.db" || name == "good.db-wal" || name == "good.db-shm")
            << name;
    }
}
