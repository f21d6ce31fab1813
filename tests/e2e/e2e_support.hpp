#pragma once
// Drives the real programs for the end-to-end suite: velkarn-server as a child process on a free
// loopback port, the game headless with a script, plain HTTP posts to the server, and throwaway
// PostgreSQL databases in the cluster named by VELKARN_TEST_PG_URL.
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "hold_proxy.hpp"

namespace e2e {

namespace fs = std::filesystem;

// A fresh folder under the test temp dir, removed when the object dies.
class TempDir {
  public:
    explicit TempDir(const std::string& tag);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

// A child process with its standard output and error in files.
class Child {
  public:
    Child() = default;
    // With input, standard input is a pipe fed by send(); otherwise it is /dev/null.
    Child(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err, bool input = false);
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    // One line to the child's standard input; close_input() ends it.
    void send(const std::string& line);
    void close_input();
    pid_t pid() const { return pid_; }
    // Sends the signal to this child only.
    void signal(int sig) const;
    // Waits for the exit; the exit status, or 128 + signal number when killed.
    int wait();
    // Still running (not yet reaped)?
    bool running();
    std::string out() const;
    std::string err() const;
    // Waits (polling the output file) until a line of standard output satisfies pred or the
    // child exits; the line, or nothing when it exited first.
    template <class Pred>
    std::optional<std::string> wait_for_line(Pred pred);

  private:
    std::optional<std::string> next_line();
    pid_t pid_ = -1;
    int status_ = -1;
    int input_ = -1;
    fs::path out_, err_;
    std::size_t read_ = 0;
};

// velkarn-server on 127.0.0.1 with a free port.
class Server {
  public:
    // db: "sqlite:PATH" or a postgresql:// URL. Extra arguments are appended.
    Server(const std::string& db, const fs::path& dir, std::vector<std::string> extra = {});
    ~Server();
    // Starts and reads the port line; false with the error output when it did not come up.
    bool start(std::string* error = nullptr);
    void stop();   // SIGTERM and wait
    void kill9();  // SIGKILL and wait
    int exit_code() { return child_.wait(); }
    const std::string& url() const { return url_; }
    std::string err() const { return child_.err(); }

  private:
    std::string db_;
    fs::path dir_;
    std::vector<std::string> extra_;
    Child child_;
    std::string url_;
    int runs_ = 0;
};

// The loopback proxy that holds replies back (shared with the road explorer).
using SlowProxy = velkarn::explore::HoldProxy;

struct GameRun {
    int code = -1;
    std::vector<nlohmann::json> dumps;  // every JSON line of standard output, in order
    std::string out, err;
    // The n-th dump of a profile (objects without a "scene" field) and of the UI.
    const nlohmann::json& profile(std::size_t n) const;
    const nlohmann::json& ui(std::size_t n) const;
    std::size_t profiles() const;
    std::size_t uis() const;
};

// One device: a profile file and a data folder (its sealed-secret key) kept across runs.
struct Device {
    fs::path profile;
    fs::path data_dir;
};

// How most road tests start: a server and one device in a folder of their own. A test that
// needs more (a proxy, a first account) does it after `start_server` in its own SetUp.
class ServerAndDevice : public ::testing::Test {
  protected:
    explicit ServerAndDevice(const std::string& tag) : dir_(tag) {}
    // `db` as Server takes it, a SQLite file in the folder when empty; a failure fails the test.
    void start_server(std::string db = {}, std::vector<std::string> extra = {}) {
        if (db.empty()) db = "sqlite:" + (dir_ / "server.db").string();
        server_ = std::make_unique<Server>(db, dir_.path(), std::move(extra));
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
    }
    // The server stops first: what a test keeps beside it (a database, a proxy) outlives it.
    void TearDown() override { server_.reset(); }

    TempDir dir_;
    std::unique_ptr<Server> server_;
    Device device_{dir_ / "profile.db", dir_ / "device"};
};

// Reads a script from tests/e2e/scripts and replaces every "{{NAME}}" with its value.
std::string script(const std::string& name, const std::map<std::string, std::string>& values = {});

// Runs the game headless to the end of the script.
GameRun run_game(const Device& device, const std::string& server_url, const std::string& script_text,
                 std::uint64_t seed, const fs::path& work);
// Starts the game and returns at once, for kills in the middle. An empty script reads the steps
// from standard input instead (Child::send), so a test can act between them.
Child start_game(const Device& device, const std::string& server_url, const std::string& script_text,
                 std::uint64_t seed, const fs::path& work);
// Waits for a started game to end and reads its output.
GameRun finish_game(Child& child);
// Ends a game driven on standard input: the quit step, then the end of input, then finish_game.
GameRun quit_game(Child& child);
// The game with any arguments (for option checks).
GameRun run_game_args(const std::vector<std::string>& args, const fs::path& work);

// The profile file's keys as the store reads them, without changing the file.
std::optional<nlohmann::json> read_profile(const fs::path& file, std::string* error = nullptr);

struct Reply {
    long status = 0;  // 0: no connection
    std::string body;
};
using Fields = std::vector<std::pair<std::string, std::string>>;
std::string form_encode(const Fields& fields);
Reply post(const std::string& url, const Fields& fields);
Reply post_raw(const std::string& url, const std::string& body);
Reply get(const std::string& url);

// The server's ladder, recomputed first, as a map from team name to its row.
struct LadderRow {
    int rank = 0;
    int games = 0;
    int position = 0;
};
std::map<std::string, LadderRow> ladder(const std::string& server_url);
// The account fields as the log-in reply gives them (empty when the log-in fails).
std::vector<std::string> account(const std::string& server_url, const std::string& email,
                                 const std::string& password);

// A database of its own in the test PostgreSQL cluster, dropped at the end; url() empty when no
// cluster is configured.
class PgDatabase {
  public:
    PgDatabase();
    ~PgDatabase();
    PgDatabase(const PgDatabase&) = delete;
    PgDatabase& operator=(const PgDatabase&) = delete;
    const std::string& url() const { return url_; }

  private:
    std::string admin_, name_, url_;
};

// "sqlite:<dir>/server.db" or a fresh PostgreSQL database's URL; empty when the backend is missing.
std::string backend_db(const std::string& backend, const fs::path& dir, std::unique_ptr<PgDatabase>& pg);

// Reading dumps: a profile key as the game wrote it (0, 0.0 or "" when missing), a name in a UI
// list, a text element ("<none>" when not shown), and which output lines are which dump.
inline int I(const nlohmann::json& d, const char* k) {
    return d.contains(k) ? d[k].get<int>() : 0;
}
inline float F(const nlohmann::json& d, const char* k) {
    return d.contains(k) ? d[k].get<float>() : 0.f;
}
inline std::string S(const nlohmann::json& d, const char* k) {
    return d.contains(k) ? d[k].get<std::string>() : "";
}
inline bool has(const nlohmann::json& list, const std::string& name) {
    for (const auto& e : list)
        if (e == name) return true;
    return false;
}
inline std::string text(const nlohmann::json& ui, const std::string& name) {
    return ui["texts"].contains(name) ? ui["texts"][name].get<std::string>() : std::string("<none>");
}
inline bool is_ui(const std::string& line) {
    return line.find("\"scene\"") != std::string::npos;
}
inline bool is_profile(const std::string& line) {
    return !line.empty() && line[0] == '{' && !is_ui(line);
}

// ---- template body ----
template <class Pred>
std::optional<std::string> Child::wait_for_line(Pred pred) {
    for (;;) {
        if (auto line = next_line()) {
            if (pred(*line)) return line;
            continue;
        }
        if (!running()) {
            while (auto line = next_line())
                if (pred(*line)) return line;
            return std::nullopt;
        }
        ::usleep(20000);
    }
}

}  // namespace e2e
