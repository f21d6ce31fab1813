// The six operations, their defaults, values across a restart, the write-behind promise and the
// type check.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../common/log_capture.hpp"
#include "test_dir.hpp"
#include "velkarn/profile/profile_store.hpp"

using velkarn::ProfileOpenState;
using velkarn::ProfileStore;
using velkarn::testing::TempDir;
using namespace std::chrono_literals;

namespace {

// A second, read-only connection: what another process would find in the file right now.
struct FileReader {
    // This connection sees only what has been committed to the file, never values the store still
    // holds in memory. It waits up to 1000 ms for a lock, so meeting one of the store's commits
    // does not fail a read.
    explicit FileReader(const std::filesystem::path& path) {
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_busy_timeout(db, 1000);
    }
    ~FileReader() { sqlite3_close_v2(db); }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // type is the number the store recorded, storage is SQLite's own name for how the value is
    // kept, and text is the value cast to text, which lets one comparison serve all three kinds.
    struct Row {
        int type;
        std::string storage;
        std::string text;
    };
    // Returns nothing when the key has no row. The statement is finalized on each call, which ends
    // its read, so the next call sees whatever was committed in the meantime.
    std::optional<Row> row(const std::string& key) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT type, typeof(value), CAST(value AS TEXT) FROM kv WHERE key = ?1", -1,
                           &s, nullptr);
        // A null destructor tells SQLite not to copy the key, so it must stay alive until the
        // statement is finalized. Passing the length keeps keys with zero bytes whole.
        sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), nullptr);
        std::optional<Row> out;
        if (sqlite3_step(s) == SQLITE_ROW) {
            auto col = [&](int i) {
                auto p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
                // The column text is null for an SQL NULL, and a std::string must not be built
                // from a null pointer.
                return std::string(p ? p : "");
            };
            // The texts are copied here because SQLite's pointers end with the statement.
            out = Row{sqlite3_column_int(s, 0), col(1), col(2)};
        }
        sqlite3_finalize(s);
        return out;
    }

    sqlite3* db = nullptr;
};

}  // namespace

TEST(ProfileStore, MissingKeysReadAsZeroValues) {
    TempDir dir;
    std::unique_ptr<ProfileStore> stores[] = {ProfileStore::open(dir / "profile.db"),
                                              ProfileStore::in_memory()};
    for (auto& store : stores) {
        EXPECT_EQ(store->get_int("MyTeamRank"), 0);
        EXPECT_EQ(store->get_float("MyGold"), 0.0f);
        EXPECT_EQ(store->get_string("MyTeamName"), "");
        // Still empty after the three reads: asking for a missing key must not create it.
        EXPECT_EQ(store->dump(), nlohmann::json::object());
    }
}

TEST(ProfileStore, ValuesComeBackExactlyAfterARestart) {
    TempDir dir;
    const auto path = dir / "profile.db";
    // The length is given because a plain literal would end at the zero byte and leave only "a".
    const std::string nul_inside("a\0b", 3);
    const std::string long_text(200000, 'x');
    // If keys were pasted into the SQL text, the quote would end the literal and the rest would
    // run as a statement.
    const std::string hostile_key = "'); DROP TABLE kv; --";
    {
        auto store = ProfileStore::open(path);
        ASSERT_EQ(store->open_status().state, ProfileOpenState::Created);
        store->set_int("MyTeamRank", 100);
        store->set_int("IntMin", INT_MIN);
        store->set_int("IntMax", INT_MAX);
        store->set_float("MyGold", 2000.5f);
        // SQLite keeps a REAL as a 64-bit double, which can hold each float exactly, down to this
        // smallest one.
        store->set_float("Tiny", std::numeric_limits<float>::denorm_min());
        store->set_float("Huge", std::numeric_limits<float>::max());
        store->set_float("NegZero", -0.0f);
        store->set_float("Inf", std::numeric_limits<float>::infinity());
        // SQLite turns a bound NaN into NULL, so this value cannot come back through a plain REAL
        // column and needs handling of its own.
        store->set_float("NaN", std::numeric_limits<float>::quiet_NaN());
        store->set_float("TopStatTimer1", 1e9f);
        store->set_string("MyTeamName", "Red Fox Gaming");
        store->set_string("Empty", "");
        store->set_string("Nul", nul_inside);
        store->set_string("Long", long_text);
        store->set_string("Utf8", "Équipe ÆØÅ 東京");
        store->set_string(hostile_key, "still a key");
        store->set_string("", "empty key");
        store->set_int("Overwritten", 1);
        store->set_int("Overwritten", 2);
    }  // closing writes everything
    auto store = ProfileStore::open(path);
    EXPECT_EQ(store->open_status().state, ProfileOpenState::Opened);
    EXPECT_EQ(store->get_int("MyTeamRank"), 100);
    EXPECT_EQ(store->get_int("IntMin"), INT_MIN);
    EXPECT_EQ(store->get_int("IntMax"), INT_MAX);
    EXPECT_EQ(store->get_float("MyGold"), 2000.5f);
    EXPECT_EQ(store->get_float("Tiny"), std::numeric_limits<float>::denorm_min());
    EXPECT_EQ(store->get_float("Huge"), std::numeric_limits<float>::max());
    // -0.0f equals 0.0f, so EXPECT_EQ would pass even if the sign had been lost.
    EXPECT_TRUE(std::signbit(store->get_float("NegZero")));
    EXPECT_EQ(store->get_float("Inf"), std::numeric_limits<float>::infinity());
    // NaN is unequal to itself, so only isnan can check it.
    EXPECT_TRUE(std::isnan(store->get_float("NaN")));
    EXPECT_EQ(store->get_float("TopStatTimer1"), 1e9f);
    EXPECT_EQ(store->get_string("MyTeamName"), "Red Fox Gaming");
    EXPECT_EQ(store->get_string("Empty"), "");
    EXPECT_EQ(store->get_string("Nul"), nul_inside);
    EXPECT_EQ(store->get_string("Long"), long_text);
    EXPECT_EQ(store->get_string("Utf8"), "Équipe ÆØÅ 東京");
    EXPECT_EQ(store->get_string(hostile_key), "still a key");
    EXPECT_EQ(store->get_string(""), "empty key");
    EXPECT_EQ(store->get_int("Overwritten"), 2);
    EXPECT_EQ(store->get_int("NeverWritten"), 0);
}

TEST(ProfileStore, TheFileRecordsEachKeysType) {
    TempDir dir;
    auto store = ProfileStore::open(dir / "profile.db");
    store->set_int("MyFans", 50);
    store->set_float("MyEnergy", 100.0f);
    // Digits only, on purpose: a column with numeric affinity would store this text as the number
    // 0 and lose its length.
    store->set_string("MyTopStats", "000000000000000000000");
    store->flush();
    FileReader file(dir / "profile.db");
    struct Case {
        const char* key;
        int type;
        const char* storage;
        const char* text;
    };
    // The float must be kept as real with the text "100.0". Stored as the integer 100, it would no
    // longer match its recorded type.
    for (const Case& c : {Case{"MyFans", 0, "integer", "50"}, Case{"MyEnergy", 1, "real", "100.0"},
                          Case{"MyTopStats", 2, "text", "000000000000000000000"}}) {
        auto row = file.row(c.key);
        ASSERT_TRUE(row) << c.key;
        EXPECT_EQ(row->type, c.type) << c.key;
        EXPECT_EQ(row->storage, c.storage) << c.key;
        EXPECT_EQ(row->text, c.text) << c.key;
    }
}

TEST(ProfileStore, AWriteReachesTheFileWithinASecondWithoutFlush) {
    TempDir dir;
    auto store = ProfileStore::open(dir / "profile.db");
    store->set_float("MyGold", 123.25f);
    store->set_string("MyTeamName", "Titans");
    FileReader file(dir / "profile.db");
    // Poll; the bound is generous so a loaded machine does not fail it.
    const auto deadline = std::chrono::steady_clock::now() + 1500ms;
    std::optional<FileReader::Row> gold, name;
    while (std::chrono::steady_clock::now() < deadline) {
        gold = file.row("MyGold");
        name = file.row("MyTeamName");
        // Polling ends only when both keys are there, and a key that has not arrived yet simply
        // gives no row.
        if (gold && name) break;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(gold && name) << "writes did not reach the file within 1.5 s";
    // 123.25 is exact in binary, so its text has no rounding digits. A value like 0.1f would not
    // print back as written.
    EXPECT_EQ(gold->text, "123.25");
    EXPECT_EQ(name->text, "Titans");

    // A later change follows the same way.
    store->set_float("MyGold", 124.25f);
    const auto deadline2 = std::chrono::steady_clock::now() + 1500ms;
    // The row already exists, so its presence proves nothing and the new text is awaited instead.
    // Reading through the optional without a check relies on the assertion above having found the
    // key.
    while (std::chrono::steady_clock::now() < deadline2 && file.row("MyGold")->text != "124.25")
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(file.row("MyGold")->text, "124.25");
}

TEST(ProfileStore, FlushWritesEverythingBeforeReturning) {
    TempDir dir;
    auto store = ProfileStore::open(dir / "profile.db");
    FileReader file(dir / "profile.db");
    for (int i = 0; i < 200; ++i) store->set_int("K" + std::to_string(i), i);
    store->flush();
    // Read once without polling, as flush must have committed before it returned. The first, a
    // middle and the last key stand for the 200.
    for (int i : {0, 117, 199}) {
        auto row = file.row("K" + std::to_string(i));
        ASSERT_TRUE(row) << i;
        EXPECT_EQ(row->text, std::to_string(i));
    }
    // K0 is already in the file, so this checks that a key written once is picked up again when it
    // changes.
    store->set_int("K0", -5);
    store->flush();
    EXPECT_EQ(file.row("K0")->text, "-5");
}

TEST(ProfileStore, DumpMapsEveryKeyToItsValue) {
    TempDir dir;
    auto store = ProfileStore::open(dir / "profile.db");
    store->set_int("MyFans", 50);
    store->set_float("MyGold", 2000.5f);
    store->set_string("MyTeamName", "Red Fox");
    store->set_string("Broken", std::string("ok\xff", 3));  // not UTF-8
    nlohmann::json d = store->dump();
    EXPECT_EQ(d.size(), 4u);
    EXPECT_EQ(d["MyFans"], 50);
    // JSON keeps the number as a double, so it is read back as a float for the comparison.
    EXPECT_EQ(d["MyGold"].get<float>(), 2000.5f);
    EXPECT_EQ(d["MyTeamName"], "Red Fox");
    // The invalid byte FF becomes U+FFFD, which is EF BF BD in UTF-8, and the valid "ok" before it
    // is kept.
    EXPECT_EQ(d["Broken"], "ok\xEF\xBF\xBD");
    // By default the JSON library throws when it serializes a string that is not UTF-8, so this
    // line would fail the test if the byte had not been replaced.
    EXPECT_NO_FATAL_FAILURE((void)d.dump());
    EXPECT_EQ(velkarn::dump_store(*store), d);

    vk::MemoryStore mem;
    mem.set_int("A", 1);
    mem.set_float("B", 0.5f);
    mem.set_string("C", "c");
    // dump_store gives the same mapping for a different store class. 0.5 is exact as float and
    // double, so it equals the parsed number.
    EXPECT_EQ(velkarn::dump_store(mem), nlohmann::json::parse(R"({"A":1,"B":0.5,"C":"c"})"));
}

TEST(ProfileStoreDeathTest, ReadingOrWritingAKeyUnderAnotherTypeStops) {
    // The check sits in front of the file, so an in-memory store shows it and a dying child leaves
    // no folder behind.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [&](auto&& misuse) {
        auto store = ProfileStore::in_memory();
        store->set_type_mismatch_policy(velkarn::TypeMismatchPolicy::Abort);
        store->set_int("MyFans", 50);
        store->set_float("MyGold", 1.0f);
        misuse(*store);
    };
    EXPECT_DEATH(run([](ProfileStore& s) { (void)s.get_float("MyFans"); }),
                 "\"MyFans\" holds an integer but was read as a float");
    EXPECT_DEATH(run([](ProfileStore& s) { (void)s.get_string("MyGold"); }),
                 "\"MyGold\" holds a float but was read as a string");
    EXPECT_DEATH(run([](ProfileStore& s) { s.set_string("MyFans", "50"); }),
                 "\"MyFans\" holds an integer but was written as a string");
    // By handle, the same check.
    EXPECT_DEATH(run([](ProfileStore& s) { (void)s.get_int(s.key("MyGold")); }),
                 "\"MyGold\" holds a float but was read as an integer");
#ifndef NDEBUG
    // Debug builds stop by default, without being told.
    EXPECT_DEATH(
        {
            auto store = ProfileStore::in_memory();
            store->set_int("MyFans", 50);
            (void)store->get_float("MyFans");
        },
        "holds an integer but was read as a float");
#endif
}

TEST(ProfileStore, ReleasePolicyLogsAndReturnsTheDefault) {
    TempDir dir;
    {
        auto store = ProfileStore::open(dir / "profile.db");
        // Set before the first mismatch, because a debug build would otherwise stop the test
        // there.
        store->set_type_mismatch_policy(velkarn::TypeMismatchPolicy::LogOnce);
        store->set_int("MyFans", 50);
        store->set_string("MyTeamName", "Titans");
        EXPECT_EQ(store->get_float("MyFans"), 0.0f);
        EXPECT_EQ(store->get_string("MyFans"), "");
        EXPECT_EQ(store->get_int("MyTeamName"), 0);
        EXPECT_EQ(store->get_int("MyFans"), 50);  // the value itself is untouched
        // A write under another type replaces value and type: the last write wins.
        store->set_float("MyFans", 2.5f);
        EXPECT_EQ(store->get_float("MyFans"), 2.5f);
        // MyFans is a float now, so the integer read is the mismatch and gets the default.
        EXPECT_EQ(store->get_int("MyFans"), 0);
    }
    auto store = ProfileStore::open(dir / "profile.db");
    store->set_type_mismatch_policy(velkarn::TypeMismatchPolicy::LogOnce);
    // The new type must have reached the file along with the value. Had the row kept its integer
    // type, this read would give 0 or the open would report a damaged file.
    EXPECT_EQ(store->get_float("MyFans"), 2.5f);
    EXPECT_EQ(store->get_string("MyTeamName"), "Titans");
}

TEST(ProfileStore, AMemoryOnlyStoreKeepsValuesForTheRun) {
    auto store = ProfileStore::in_memory();
    EXPECT_TRUE(store->memory_only());
    store->set_int("MyGems", 5);
    store->set_float("MyEnergy", 99.5f);
    store->set_string("MyTeamName", "Titans");
    store->flush();
    EXPECT_EQ(store->get_int("MyGems"), 5);
    EXPECT_EQ(store->get_float("MyEnergy"), 99.5f);
    EXPECT_EQ(store->get_string("MyTeamName"), "Titans");
}

TEST(ProfileStore, AFailedWriteKeepsItsChangesForTheNextTry) {
    TempDir dir;
    const auto path = dir / "profile.db";
    auto store = ProfileStore::open(path);
    store->set_int("MyGems", 1);
    // Puts 1 in the file, so finding 2 at the end shows that the change from the failed flush was
    // written later.
    store->flush();

    // Another writer holds the file past the store's patience.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    store->set_int("MyGems", 2);
    store->set_string("MyTeamName", "Titans");
    store->flush();  // fails: the file is busy
    // Added after the failure, so the next flush has to write the two changes kept from before
    // together with this one.
    store->set_int("MyFans", 60);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    store->flush();
    FileReader file(path);
    // Needs no check for the row, because the first flush already created it. The other two keys
    // exist only if the last flush worked, so they are asserted first.
    EXPECT_EQ(file.row("MyGems")->text, "2");
    ASSERT_TRUE(file.row("MyTeamName"));
    EXPECT_EQ(file.row("MyTeamName")->text, "Titans");
    ASSERT_TRUE(file.row("MyFans"));
    EXPECT_EQ(file.row("MyFans")->text, "60");
}

TEST(ProfileStore, TheLastOfManyWritesToAKeyIsTheOneKept) {
    // Writes wait for the file in the order made, a key perhaps many times over, and are merged
    // when they pile up; whatever the pile, the file and a restart see each key's last value.
    struct Case {
        const char* what;
        int rounds;  // each round writes A, then B, then A again
        bool flush_between;
    };
    for (const Case c : {Case{"one round", 1, false}, Case{"a pile far past the merging", 5000, false},
                         Case{"flushed every round", 50, true}}) {
        TempDir dir;
        {
            auto store = ProfileStore::open(dir / "profile.db");
            for (int i = 1; i <= c.rounds; ++i) {
                store->set_int("A", i);
                store->set_string("B", "b" + std::to_string(i));
                store->set_int("A", -i);
                if (c.flush_between) store->flush();
            }
            store->flush();
            FileReader file(dir / "profile.db");
            EXPECT_EQ(file.row("A")->text, std::to_string(-c.rounds)) << c.what;
            EXPECT_EQ(file.row("B")->text, "b" + std::to_string(c.rounds)) << c.what;
        }
        auto again = ProfileStore::open(dir / "profile.db");
        EXPECT_EQ(again->get_int("A"), -c.rounds) << c.what;
        EXPECT_EQ(again->get_string("B"), "b" + std::to_string(c.rounds)) << c.what;
    }
}

TEST(ProfileStore, TheWriteAheadLogIsFoldedIntoTheFileAndStopsGrowing) {
    // Every write adds pages to the log. SQLite's own folding, inside a commit, is off; the store's
    // writer folds the log once it is long and the game is quiet, so it never grows without end.
    TempDir dir;
    const auto wal = dir / "profile.db-wal";
    auto store = ProfileStore::open(dir / "profile.db");
    for (int i = 0; i < 300; ++i) store->set_float("Timer" + std::to_string(i), 1e9f);
    store->flush();
    std::uintmax_t largest = 0;
    int round = 0;
    // Two stretches of about 1,500 pages each (two a write), a quiet pause between them: the writer
    // folds within a few tens of milliseconds of quiet, but a loaded machine may not run it for a
    // while, so the pause is generous.
    for (int stretch = 0; stretch < 2; ++stretch) {
        for (int n = 0; n < 750; ++n) {
            ++round;
            for (int i = 0; i < 300; i += 7)
                store->set_float("Timer" + std::to_string(i), static_cast<float>(round));
            store->flush();
            largest = std::max(largest, std::filesystem::file_size(wal));
        }
        std::this_thread::sleep_for(3s);
    }
    // Never folded, the log would hold about 3,000 pages by now.
    EXPECT_LT(largest, 2400u * 4096u) << "the log grew to " << largest << " bytes";
    FileReader file(dir / "profile.db");
    EXPECT_EQ(file.row("Timer7")->text, "1500.0");
}

TEST(ProfileStore, ManyKeysAndLookAlikeKeysComeBackAfterAReopen) {
    // Thousands of keys of the three types (more than the index, a block of slots and the writer's
    // room first hold, and enough to make the main thread write some itself), and keys that differ
    // from each other in one byte only, at every place, in lengths around the word size.
    std::vector<std::string> keys;
    for (int i = 0; i < 20000; ++i) keys.push_back("Key" + std::to_string(i));
    for (std::size_t len = 1; len <= 24; ++len)
        for (std::size_t at = 0; at < len; ++at) {
            std::string k(len, 'a');
            k[at] = 'b';
            keys.push_back(k);
        }
    auto write_all = [&](ProfileStore& s, int round) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const int v = static_cast<int>(i) * 10 + round;
            switch (i % 3) {
                case 0:
                    s.set_int(keys[i], v);
                    break;
                case 1:
                    s.set_float(keys[i], static_cast<float>(v));
                    break;
                default:
                    s.set_string(keys[i], std::to_string(v));
            }
        }
    };
    auto check_all = [&](ProfileStore& s, int round, const char* when) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const int v = static_cast<int>(i) * 10 + round;
            switch (i % 3) {
                case 0:
                    ASSERT_EQ(s.get_int(keys[i]), v) << keys[i] << " " << when;
                    break;
                case 1:
                    ASSERT_EQ(s.get_float(keys[i]), static_cast<float>(v)) << keys[i] << " " << when;
                    break;
                default:
                    ASSERT_EQ(s.get_string(keys[i]), std::to_string(v)) << keys[i] << " " << when;
            }
        }
        EXPECT_GE(s.dump().size(), keys.size()) << when;
    };
    TempDir dir;
    {
        auto store = ProfileStore::open(dir / "profile.db");
        write_all(*store, 1);
        check_all(*store, 1, "as written");
    }
    {
        // Keys read from the file get slots of their own; writes to them reach the file as well.
        auto store = ProfileStore::open(dir / "profile.db");
        check_all(*store, 1, "after a reopen");
        write_all(*store, 2);
        store->set_int("AddedAfterTheReopen", 7);
    }
    auto store = ProfileStore::open(dir / "profile.db");
    EXPECT_EQ(store->get_int("AddedAfterTheReopen"), 7);
    check_all(*store, 2, "after writing them again");
}

TEST(ProfileStore, AKeyWrittenUnderAnotherTypeReachesTheFileAsThatType) {
    // Even when the new value has the bits or the emptiness of the old one.
    struct Case {
        const char* what;
        void (*first)(ProfileStore&);
        void (*second)(ProfileStore&);
        int type;
        const char* text;
    };
    const Case cases[] = {
        {"an int, then a float of the same bits", [](ProfileStore& s) { s.set_int("K", 0x3f800000); },
         [](ProfileStore& s) { s.set_float("K", 1.0f); }, 1, "1.0"},
        {"a float, then an int of the same bits", [](ProfileStore& s) { s.set_float("K", 0.0f); },
         [](ProfileStore& s) { s.set_int("K", 0); }, 0, "0"},
        {"an empty string, then zero", [](ProfileStore& s) { s.set_string("K", ""); },
         [](ProfileStore& s) { s.set_int("K", 0); }, 0, "0"},
        {"zero, then an empty string", [](ProfileStore& s) { s.set_float("K", 0.0f); },
         [](ProfileStore& s) { s.set_string("K", ""); }, 2, ""},
        {"a string, then a float", [](ProfileStore& s) { s.set_string("K", "text"); },
         [](ProfileStore& s) { s.set_float("K", 2.5f); }, 1, "2.5"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        {
            auto store = ProfileStore::open(dir / "profile.db");
            store->set_type_mismatch_policy(velkarn::TypeMismatchPolicy::LogOnce);
            c.first(*store);
            store->flush();
            c.second(*store);
            store->flush();
            FileReader file(dir / "profile.db");
            auto row = file.row("K");
            ASSERT_TRUE(row) << c.what;
            EXPECT_EQ(row->type, c.type) << c.what;
            EXPECT_EQ(row->text, c.text) << c.what;
        }
        auto store = ProfileStore::open(dir / "profile.db");
        EXPECT_EQ(store->dump()["K"].dump(), nlohmann::json::parse(c.type == 2 ? "\"\"" : c.text).dump())
            << c.what;
    }
}

TEST(ProfileStore, ABatchLargerThanTheWritersRoomReachesTheFileWhole) {
    TempDir dir;
    auto store = ProfileStore::open(dir / "profile.db");
    FileReader file(dir / "profile.db");
    {
        auto batch = store->batch();
        for (int i = 0; i < 1000; ++i) store->set_int("B" + std::to_string(i), i);
        // The writer looks for changes several times meanwhile and must find none.
        std::this_thread::sleep_for(400ms);
        EXPECT_FALSE(file.row("B0")) << "part of a batch reached the file before its end";
        EXPECT_FALSE(file.row("B999"));
    }
    const auto deadline = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < deadline && !file.row("B999"))
        std::this_thread::sleep_for(10ms);
    for (int i : {0, 255, 256, 999}) {
        auto row = file.row("B" + std::to_string(i));
        ASSERT_TRUE(row) << "the batch did not reach the file within 1.5 s after its end: B" << i;
        EXPECT_EQ(row->text, std::to_string(i));
    }
}

TEST(ProfileStore, AHandleOutlivesItsStoreAndServesTheNextByName) {
    // The main screen keeps its handles; the store it made them with may be closed and the file
    // opened again (a new one may even lie at the old one's address). A handle of a store that is
    // gone, or of another kind of store, is then its key's name.
    TempDir dir;
    const auto path = dir / "profile.db";
    vk::KeyValueStore::Key gold, fans;
    {
        auto store = ProfileStore::open(path);
        gold = store->key("MyGold");
        fans = store->key("MyFans");
        // A handle made before its key has a value: the key reads as missing and is nowhere else.
        EXPECT_EQ(store->get_float(gold), 0.0f);
        EXPECT_EQ(store->get_int(fans), 0);
        store->flush();
        EXPECT_EQ(store->dump(), nlohmann::json::object());
        EXPECT_FALSE(FileReader(path).row("MyGold"));
        store->set_float(gold, 2000.5f);
        store->set_int(fans, 50);
    }
    auto store = ProfileStore::open(path);
    EXPECT_EQ(store->get_float(gold), 2000.5f);
    store->set_int(fans, 51);
    EXPECT_EQ(store->get_int(store->key("MyFans")), 51);
    store->flush();
    EXPECT_EQ(FileReader(path).row("MyFans")->text, "51");
    EXPECT_EQ(store->dump(), nlohmann::json::parse(R"({"MyFans":51,"MyGold":2000.5})"));

    // Between kinds of store, both ways.
    vk::MemoryStore mem;
    mem.set_float(gold, 1.5f);
    EXPECT_EQ(mem.get_float("MyGold"), 1.5f);
    const auto mem_fans = mem.key("MyFans");
    EXPECT_EQ(store->get_int(mem_fans), 51);
}

TEST(ProfileStore, AHandleOfAKeyFirstWrittenWithAnotherTypeIsCheckedAsByName) {
    TempDir dir;
    velkarn::testing::LogCapture log;
    {
        auto store = ProfileStore::open(dir / "profile.db");
        store->set_type_mismatch_policy(velkarn::TypeMismatchPolicy::LogOnce);
        const auto k = store->key("K");  // before the key has any value, so of no type yet
        store->set_int("K", 5);
        EXPECT_EQ(store->get_float(k), 0.0f);
        EXPECT_EQ(store->get_string(k), "");
        EXPECT_EQ(store->get_int(k), 5);
        // A write of another type replaces value and type, by handle as by name.
        store->set_float(k, 1.0f);
        EXPECT_EQ(store->get_float("K"), 1.0f);
        EXPECT_EQ(store->get_int(k), 0);
        store->set_string(k, "");
        EXPECT_EQ(store->get_string("K"), "");
        store->flush();
        const auto row = FileReader(dir / "profile.db").row("K");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->type, 2);
        EXPECT_EQ(row->storage, "text");
    }
    // Reported once for the key, whichever way it was reached.
    const std::string text = log.text();
    EXPECT_NE(text.find("\"K\" holds an integer but was read as a float"), std::string::npos) << text;
    std::size_t reports = 0;
    for (std::size_t at = text.find("Profile key \"K\""); at != std::string::npos;
         at = text.find("Profile key \"K\"", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << text;
    EXPECT_EQ(ProfileStore::open(dir / "profile.db")->dump()["K"], "");
}

TEST(ProfileStore, HandlesAndNamesOnOneKeyAreOneKey) {
    // Writes by handle and by name to the same keys, inside and outside a batch: each read sees the
    // last write either way, and so do the file and the next run.
    TempDir dir;
    const auto path = dir / "profile.db";
    {
        auto store = ProfileStore::open(path);
        store->set_float("MyGold", 10.0f);
        const auto gold = store->key("MyGold");
        const auto energy = store->key("MyEnergy");
        EXPECT_EQ(store->get_float(gold), 10.0f);
        store->set_float(gold, 11.0f);
        EXPECT_EQ(store->get_float("MyGold"), 11.0f);
        store->set_float("MyGold", 12.0f);
        EXPECT_EQ(store->get_float(gold), 12.0f);
        FileReader file(path);
        {
            auto batch = store->batch();
            store->set_float(energy, 1.0f);
            store->set_float("MyEnergy", 2.0f);
            store->set_float(gold, 13.0f);
            store->set_float(energy, 3.0f);
            store->flush();  // a flush inside a batch writes what is there
            EXPECT_EQ(file.row("MyEnergy")->text, "3.0");
            store->set_float("MyGold", 14.0f);
            store->set_float(gold, 15.0f);
            EXPECT_EQ(store->get_float("MyGold"), 15.0f);
            EXPECT_EQ(store->get_float(energy), 3.0f);
        }
        store->flush();
        EXPECT_EQ(file.row("MyGold")->text, "15.0");
        EXPECT_EQ(store->dump(), nlohmann::json::parse(R"({"MyGold":15.0,"MyEnergy":3.0})"));
    }
    auto store = ProfileStore::open(path);
    EXPECT_EQ(store->get_float(store->key("MyGold")), 15.0f);
    EXPECT_EQ(store->get_float("MyEnergy"), 3.0f);
}
