// What an operator relies on: a damaged database is refused and kept, idle and slow clients cannot
// starve the server, the real binary starts, answers and stops cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "test_support.hpp"
#include "velkarn/wire/team_list.hpp"

extern char** environ;

namespace {

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(ServerStore, DamagedDatabaseFileIsRefusedAndLeftUntouched) {
    vt::TempStore store("sqlite");
    const auto file = store.dir() / "server.db";
    struct Case {
        std::string what;
        std::string bytes;
    };
    std::string header_then_garbage = std::string("SQLite format 3") + '\0' + std::string(4000, '\x5a');
    const Case cases[] = {{"not a database", std::string(4096, 'x') + "hello"},
                          {"damaged header", header_then_garbage}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << c.bytes;
        }
        velkarn::server::GameServer server(vt::test_options(store.db()));
        std::string error;
        EXPECT_FALSE(server.start(&error));
        EXPECT_NE(error.find(file.string()), std::string::npos) << error;
        EXPECT_NE(error.find("left untouched"), std::string::npos) << error;
        EXPECT_EQ(read_all(file), c.bytes);
        EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
    }
}

TEST(ServerStore, UnknownDatabaseSettingIsRefused) {
    auto o = vt::test_options("mysql://nowhere");
    velkarn::server::GameServer server(o);
    std::string error;
    EXPECT_FALSE(server.start(&error));
    EXPECT_NE(error.find("sqlite:PATH"), std::string::npos) << error;
    EXPECT_EQ(velkarn::server::describe_db("postgresql://bob:hunter2@db.local:5432/velkarn?sslmode=require"),
              "postgresql://db.local:5432/velkarn");
}

TEST(ServerHttp, IdleKeepAliveClientsDoNotStarveTheServer) {
    vt::TempStore store("sqlite");
    auto o = vt::test_options(store.db());
    // Few ready workers and timeouts long enough that a server giving each open connection a
    // worker would stay starved for the whole test.
    o.min_threads = 2;
    o.max_threads = 256;
    o.keep_alive_timeout_s = 120;
    o.read_timeout_s = 120;
    velkarn::server::GameServer server(o);
    ASSERT_TRUE(server.start());
    std::vector<std::unique_ptr<vt::Raw>> silent;
    for (int i = 0; i < 12; ++i) {
        silent.push_back(std::make_unique<vt::Raw>(server.port()));
        ASSERT_TRUE(silent.back()->ok());
    }
    std::vector<std::unique_ptr<vt::Client>> idle;
    for (int i = 0; i < 12; ++i) {
        idle.push_back(std::make_unique<vt::Client>(server.port()));
        ASSERT_EQ(idle.back()->get("/Velkarn/time.php").status, 200);
    }
    {
        vt::Client late(server.port());
        EXPECT_EQ(late.post("/Velkarn/getenemy.php", {{"rank", "1"}}).status, 200);
    }
    EXPECT_EQ(idle.front()->get("/Velkarn/checknotification.php").status, 200);
    silent.clear();
    idle.clear();
    server.stop();
}

TEST(ServerHttp, SecondServerCannotShareThePort) {
    vt::TempStore a("sqlite");
    vt::TempStore b("sqlite");
    velkarn::server::GameServer first(vt::test_options(a.db()));
    ASSERT_TRUE(first.start());
    auto o = vt::test_options(b.db());
    o.port = first.port();
    velkarn::server::GameServer second(o);
    std::string error;
    EXPECT_FALSE(second.start(&error));
    EXPECT_NE(error.find(std::to_string(first.port())), std::string::npos) << error;
    vt::Client c(first.port());
    EXPECT_EQ(c.get("/Velkarn/updateranks.php").body, "RanksUpdated");
}

TEST(ServerHttp, PrefixIsConfigurable) {
    vt::TempStore store("sqlite");
    auto o = vt::test_options(store.db());
    o.prefix = "/game/v2";
    velkarn::server::GameServer server(o);
    ASSERT_TRUE(server.start());
    vt::Client c(server.port());
    EXPECT_EQ(c.get("/game/v2/updateranks.php").body, "RanksUpdated");
    EXPECT_EQ(c.get("/Velkarn/updateranks.php").status, 404);
    auto bad = vt::test_options(store.db());
    bad.prefix = "no-slash";
    velkarn::server::GameServer refused(bad);
    std::string error;
    EXPECT_FALSE(refused.start(&error));
    EXPECT_NE(error.find("prefix"), std::string::npos);
}

// The real program, started as an operator would.
struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

Child spawn_server(const std::vector<std::string>& args, const std::vector<std::string>& env_extra = {}) {
    int out_pipe[2];
    int err_pipe[2];
    EXPECT_EQ(::pipe(out_pipe), 0);
    EXPECT_EQ(::pipe(err_pipe), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
    posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
    posix_spawn_file_actions_addclose(&fa, err_pipe[0]);
    std::vector<std::string> all = {VELKARN_SERVER_BIN};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_store;
    for (char** e = environ; *e != nullptr; ++e) env_store.emplace_back(*e);
    for (const auto& e : env_extra) env_store.push_back(e);
    std::vector<char*> envp;
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);
    Child c;
    EXPECT_EQ(posix_spawn(&c.pid, VELKARN_SERVER_BIN, &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    c.out = out_pipe[0];
    c.err = err_pipe[0];
    return c;
}

std::string read_line(int fd) {
    std::string line;
    char ch = 0;
    while (::read(fd, &ch, 1) == 1 && ch != '\n') line += ch;
    return line;
}

std::string read_rest(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    return s;
}

int wait_exit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ServerBinary, StartsServesAndStopsOnSigterm) {
    vt::TempStore store("sqlite");
    const auto key_file = store.dir() / "admin.key";
    {
        std::ofstream k(key_file);
        k << "file-admin-key\n";
    }
    auto c = spawn_server({"--listen", "127.0.0.1:0", "--db", store.db(), "--seed-ladder", "12",
                           "--admin-key-file", key_file.string(), "--announcement", "Hello from the binary"});
    const auto line = read_line(c.out);
    ASSERT_EQ(line.rfind("listening http://127.0.0.1:", 0), 0u) << line;
    const int port = std::stoi(line.substr(line.rfind(':') + 1));
    {
        vt::Client cl(port);
        EXPECT_EQ(cl.get("/Velkarn/checknotification.php").body, "Hello from the binary");
        EXPECT_EQ(cl.get("/Velkarn/updateranks.php").body, "RanksUpdated");
        EXPECT_EQ(
            velkarn::wire::parse_team_list(cl.post("/Velkarn/getusersv2.php", {{"teamnamePost", "x"}}).body)
                .size(),
            12u);
        EXPECT_EQ(cl.post("/Velkarn/adduser.php", {{"teamnamePost", "Key Team"},
                                                   {"teamflagPost", "1"},
                                                   {"isaiPost", "1"},
                                                   {"rankPost", "200"},
                                                   {"p1namePost", "AI"},
                                                   {"p2namePost", "AI"},
                                                   {"p3namePost", "AI"},
                                                   {"p4namePost", "AI"},
                                                   {"p5namePost", "AI"},
                                                   {"othersPost", "AI"},
                                                   {"adminkeyPost", "file-admin-key"}})
                      .body,
                  "Team added");
        // Log in so the log could hold secrets; it must not.
        cl.post("/Velkarn/addaccount.php",
                vt::account_fields("log@example.com", "never-logged-pw", "Log Team"));
        cl.post("/Velkarn/checkaccount.php",
                {{"emailPost", "log@example.com"}, {"passwordPost", "never-logged-pw"}});
    }
    ::kill(c.pid, SIGTERM);
    EXPECT_EQ(wait_exit(c.pid), 0);
    const auto log = read_rest(c.err) + read_rest(c.out);
    EXPECT_NE(log.find("stopped"), std::string::npos) << log;
    EXPECT_EQ(log.find("never-logged-pw"), std::string::npos);
    EXPECT_EQ(log.find("file-admin-key"), std::string::npos);
    ::close(c.out);
    ::close(c.err);
}

// Slow clients hold only buffers: with two workers, a crowd that trickles bytes of bodies it never
// finishes (and more connections from one address than the cap) leaves others served, and each
// trickler is cut off at the whole-request deadline although it never falls silent.
TEST(ServerBinary, TricklingClientsAreCutOffAndOthersAreServed) {
    vt::TempStore store("sqlite");
    auto c = spawn_server({"--listen", "127.0.0.1:0", "--db", store.db(), "--seed-ladder", "12",
                           "--min-threads", "2", "--max-threads", "2", "--read-timeout", "1",
                           "--max-connections-per-address", "40", "--log-level", "warn"});
    const auto line = read_line(c.out);
    ASSERT_EQ(line.rfind("listening http://127.0.0.1:", 0), 0u) << line;
    const int port = std::stoi(line.substr(line.rfind(':') + 1));
    const std::string head =
        "POST /Velkarn/getenemy.php HTTP/1.1\r\nHost: x\r\nContent-Type: "
        "application/x-www-form-urlencoded\r\n"
        "Content-Length: 60000\r\n\r\n";
    std::vector<std::unique_ptr<vt::Raw>> slow;
    for (int a = 2; a <= 6; ++a) {
        const auto from = "127.0.0." + std::to_string(a);
        for (int i = 0; i < 40; ++i) {
            slow.push_back(std::make_unique<vt::Raw>(port, from.c_str()));
            ASSERT_TRUE(slow.back()->ok());
            slow.back()->send(head);
        }
    }
    // Over the cap for this address: refused, and the ones already in are kept.
    vt::Raw extra(port, "127.0.0.2");
    const auto busy = extra.reply();
    EXPECT_EQ(vt::status_of(busy), 503) << busy;
    EXPECT_EQ(vt::body_of(busy), "too many connections from this address");

    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        while (trickling) {
            for (auto& r : slow) r->send("a");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    vt::Client normal(port);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(normal.post("/Velkarn/getenemy.php", {{"rank", "1"}}).status, 200);
    }
    int timed_out = 0;
    for (auto& r : slow) timed_out += vt::status_of(r->reply(std::chrono::seconds(5))) == 408 ? 1 : 0;
    trickling = false;
    trickle.join();
    EXPECT_EQ(timed_out, static_cast<int>(slow.size()));
    slow.clear();
    ::kill(c.pid, SIGTERM);
    EXPECT_EQ(wait_exit(c.pid), 0);
    ::close(c.out);
    ::close(c.err);
}

TEST(ServerBinary, HelpDocumentsOptionsAndBadSettingsFail) {
    auto h = spawn_server({"--help"});
    const auto help = read_rest(h.out);
    EXPECT_EQ(wait_exit(h.pid), 0);
    for (const char* opt : {"--listen", "--db", "--prefix", "--admin-key-file", "--seed-ladder",
                            "--announcement", "VELKARN_ADMIN_KEY", "--max-threads", "--keep-alive-timeout",
                            "--read-timeout", "--max-connections", "--max-connections-per-address"}) {
        EXPECT_NE(help.find(opt), std::string::npos) << opt;
    }
    ::close(h.out);
    ::close(h.err);

    vt::TempStore store("sqlite");
    const auto file = store.dir() / "server.db";
    {
        std::ofstream out(file, std::ios::binary);
        out << std::string(2048, 'q');
    }
    auto c = spawn_server({"--listen", "127.0.0.1:0", "--db", store.db()});
    const auto err = read_rest(c.err);
    EXPECT_EQ(wait_exit(c.pid), 1);
    EXPECT_NE(err.find(file.string()), std::string::npos) << err;
    ::close(c.out);
    ::close(c.err);

    auto m = spawn_server({"--listen", "nonsense"});
    EXPECT_EQ(wait_exit(m.pid), 2);
    ::close(m.out);
    ::close(m.err);
}

}  // namespace
