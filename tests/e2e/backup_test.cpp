// The operator's backups, as the README gives them: taken while velkarn-server runs (sqlite3's
// .backup, pg_dump), restored into a fresh file or database, and a server started on the copy
// serves every account and ladder row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "e2e_support.hpp"

namespace e2e {
namespace {

// The first executable called name in the PATH directories, taken in their order, or an empty
// string when there is none. A PATH that is not set falls back to /usr/bin and /bin. The tests use
// the empty result to skip a backend whose backup tool is not installed.
std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0)
            return (fs::path(dir) / name).string();
    return {};
}

// Runs a tool to its end and gives its exit code. Child starts it without a shell, so each
// argument arrives as written. A tool that cannot be executed shows up as code 127. What it wrote
// to stderr goes into *err on success too, replacing the earlier text.
int run(const std::vector<std::string>& argv, const fs::path& dir, std::string* err) {
    // Counts across all calls in the process, so the first call writes tool1.out and tool1.err,
    // the next tool2.out and tool2.err.
    static int n = 0;
    const std::string tag = std::to_string(++n);
    Child c(argv, dir / ("tool" + tag + ".out"), dir / ("tool" + tag + ".err"));
    const int code = c.wait();
    if (err) *err = c.err();
    return code;
}

// The parameter names the backend. The fixture outlives the test body, so the directory is removed
// only after the servers declared in the body have stopped.
class Backup : public ::testing::TestWithParam<std::string> {
  protected:
    TempDir dir_{"backup"};
};

TEST_P(Backup, ACopyTakenWhileTheServerRunsRestoresEveryAccount) {
    const bool sqlite = GetParam() == "sqlite";
    // Declared ahead of both servers on purpose: locals are destroyed in reverse order, so the
    // servers are down before their databases are dropped.
    std::unique_ptr<PgDatabase> live_db, restored_db;
    const std::string db = backend_db(GetParam(), dir_.path(), live_db);
    if (db.empty()) GTEST_SKIP() << "VELKARN_TEST_PG_URL is not set";
    const std::string tool = find_program(sqlite ? "sqlite3" : "pg_dump");
    if (tool.empty()) GTEST_SKIP() << "no backup tool on PATH";

    Server live(db, dir_.path());
    std::string error;
    ASSERT_TRUE(live.start(&error)) << error;
    std::string stats;
    // Five groups of 21 digits with a comma before each but the first: 5 * 21 + 4 = 109
    // characters.
    for (int i = 0; i < 5; ++i) stats += (i ? "," : "") + std::string(21, '1');
    const Fields form{{"emailPost", "kept@example.org"},
                      {"passwordPost", "kept-pass-1"},
                      {"platformPost", "Android Orvy v1.0"},
                      {"teamnamePost", "Kept Kestrels"},
                      {"teamflagPost", "4"},
                      {"playernamesPost", "Ari,Bo,Cy,Di,Ed"},
                      {"playericonsPost", "1,2,3,4,5"},
                      {"playerstatsPost", stats},
                      {"playerexpPost", "100,200,300,400,500"},
                      {"GemsPost", "9"},
                      {"EnergyPost", "80"},
                      {"GoldPost", "2500"},
                      {"FansPost", "70"},
                      {"teamrankPost", "340"}};
    ASSERT_EQ(post(live.url() + "/Velkarn/addaccount.php", form).status, 200);
    auto acc = account(live.url(), "kept@example.org", "kept-pass-1");
    ASSERT_EQ(acc.size(), 14u);
    const Fields insert{{"teamnamePost", "Kept Kestrels"},
                        {"teamflagPost", "4"},
                        {"isaiPost", "0"},
                        {"rankPost", "340"},
                        {"p1namePost", "Ari"},
                        {"p2namePost", "Bo"},
                        {"p3namePost", "Cy"},
                        {"p4namePost", "Di"},
                        {"p5namePost", "Ed"},
                        {"othersPost", "Android Orvy v1.0"},
                        {"tokenPost", acc[13]}};
    ASSERT_EQ(post(live.url() + "/Velkarn/adduser.php", insert).status, 200);
    // Each log-in renews the token, so it has to go before this reply can be compared with a later
    // one.
    acc.pop_back();  // the session token
    const auto rows = ladder(live.url());
    ASSERT_TRUE(rows.count("Kept Kestrels"));

    // The copy, with the server still running.
    std::string copy;
    const fs::path dump = dir_ / "backup.bin";
    if (sqlite) {
        // The source is the file backend_db named for SQLite. The single quotes are for sqlite3's
        // own command parser, not for a shell.
        ASSERT_EQ(run({tool, (dir_ / "server.db").string(), ".backup '" + dump.string() + "'"}, dir_.path(),
                      &error),
                  0)
            << error;
        copy = "sqlite:" + dump.string();
    } else {
        // -Fc writes pg_dump's custom archive, the kind of file pg_restore reads below.
        ASSERT_EQ(run({tool, "-Fc", "-f", dump.string(), db}, dir_.path(), &error), 0) << error;
        restored_db = std::make_unique<PgDatabase>();
        const std::string restore = find_program("pg_restore");
        ASSERT_FALSE(restore.empty());
        ASSERT_EQ(run({restore, "--no-owner", "-d", restored_db->url(), dump.string()}, dir_.path(), &error),
                  0)
            << error;
        copy = restored_db->url();
    }
    // With the first server down, the answers below can come only from the copy.
    live.stop();

    Server restored(copy, dir_.path());
    ASSERT_TRUE(restored.start(&error)) << error;
    auto back = account(restored.url(), "kept@example.org", "kept-pass-1");
    ASSERT_EQ(back.size(), 14u);
    back.pop_back();
    EXPECT_EQ(back, acc);
    const auto rows_back = ladder(restored.url());
    // Server::start passes --seed-ladder on each start, this one included. Equal sizes, with every
    // old name found below, mean the two ladders hold the same teams.
    ASSERT_EQ(rows_back.size(), rows.size()) << "the seeded ladder is not seeded a second time";
    for (const auto& [name, row] : rows) {
        ASSERT_TRUE(rows_back.count(name)) << name;
        EXPECT_EQ(rows_back.at(name).rank, row.rank) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, Backup, ::testing::Values("sqlite", "postgres"),
                         [](const auto& p) { return p.param; });

}  // namespace
}  // namespace e2e
