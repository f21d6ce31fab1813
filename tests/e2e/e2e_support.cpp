/*
 * Starts the real server and game as child processes, talks to the server over HTTP and turns what
 * comes back into values the tests can compare. Child owns one process, its stdin pipe and the two
 * files its output goes to; Server and the game functions build on it. A server is ready once it
 * prints its listening line, which also gives the address for later requests and restarts. A
 * game's output is read after it has exited, and the JSON objects in it become the dumps of a
 * GameRun. Directories, logs and databases get names from one shared tag source, so parallel runs
 * do not collide.
 */
#include "e2e_support.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pqxx/pqxx>
#include <sstream>
#include <stdexcept>

#include "velkarn/profile/profile_store.hpp"
#include "velkarn/wire/team_list.hpp"

extern char** environ;

namespace e2e {

namespace {

std::atomic<int> g_counter{0};

// The whole file as bytes. A file that cannot be opened gives an empty string, the same as an
// empty one.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The process id keeps test programs running side by side apart, the counter the calls within one.
// Only digits and an underscore come out, so the tag can stand unquoted in a database name.
std::string unique_tag() {
    return std::to_string(::getpid()) + "_" + std::to_string(g_counter.fetch_add(1));
}

// libcurl may deliver a body in several pieces, so each is appended. Returning fewer bytes than
// were given would make it abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// A null body sends a GET, any other a POST, even when it is empty. When the transfer fails,
// status keeps its initial value.
Reply perform(const std::string& url, const std::string* body) {
    Reply r;
    CURL* c = curl_easy_init();
    if (!c) return r;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    if (body) {
        // libcurl keeps this pointer and does not copy the text, so body has to live until the
        // transfer is done. The explicit size makes it send exactly that many bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    }
    if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_cleanup(c);
    return r;
}

// The same connection address with another database name, its options kept: host/main?x=1 with the
// name t gives host/t?x=1. An address without a path gets one.
std::string with_database(const std::string& url, const std::string& name) {
    const auto scheme = url.find("://");
    // The search for the path starts after the scheme, whose own two slashes would otherwise be
    // found first.
    const auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    const auto q = url.find('?');
    const std::string base = slash == std::string::npos ? url.substr(0, q) : url.substr(0, slash);
    const std::string opts = q == std::string::npos ? "" : url.substr(q);
    return base + "/" + name + opts;
}

}  // namespace

TempDir::TempDir(const std::string& tag) {
    path_ = fs::temp_directory_path() / ("velkarn-e2e-" + tag + "-" + unique_tag());
    // Process ids are reused, so a directory kept from an earlier run may have this very name.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    // Setting the variable, to whatever value, keeps the files for a look after a failure. The
    // removal below takes an error code because a destructor must not throw.
    if (std::getenv("VELKARN_E2E_KEEP")) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

Child::Child(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err, bool input)
    : out_(out), err_(err) {
    if (input) ::signal(SIGPIPE, SIG_IGN);  // a child that died must fail the test, not kill it
    int pipe_fds[2] = {-1, -1};
    // Close-on-exec keeps the write end out of this child and of those started later. A copy left
    // open there would keep the game from seeing the end of its input after close_input().
    if (input && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    // Built before the fork because allocating memory is not allowed in the child. The pointers
    // refer to the strings in argv, which outlive the execve call.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string out_path = out.string(), err_path = err.string();
    // Emptied here, before the child exists, so no reader sees an earlier run's lines.
    std::ofstream(out, std::ios::trunc).flush();
    std::ofstream(err, std::ios::trunc).flush();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here. A test that dies (a timeout) takes its children along.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and then no death signal would come.
        // A changed parent id reveals that.
        if (::getppid() != parent) ::_exit(127);
        // Without a pipe, stdin is /dev/null and reads as ended at once, so a child cannot wait
        // for the terminal.
        const int in = pipe_fds[0] >= 0 ? pipe_fds[0] : ::open("/dev/null", O_RDONLY);
        const int o = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0)
            ::_exit(127);
        ::execve(args[0], args.data(), environ);
        ::_exit(127);
    }
    if (pid > 0) pid_ = pid;
    // The parent gives up its copy of the read end, so that a write after the child's death fails
    // instead of filling the pipe.
    if (pipe_fds[0] >= 0) {
        ::close(pipe_fds[0]);
        input_ = pipe_fds[1];
    }
}

// A pipe may take only part of the text, so the loop goes on from what was written. An error ends
// it quietly; without a pipe nothing is sent.
void Child::send(const std::string& line) {
    if (input_ < 0) return;
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

void Child::close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

// A negative status_ means the process has not been reaped. After that its id may belong to
// another process, so it is not signalled again.
Child::~Child() {
    close_input();
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
}

Child::Child(Child&& o) noexcept {
    *this = std::move(o);
}

// This object's own child is killed and reaped before its fields are overwritten. The source is
// left without process or pipe, so its destructor touches neither.
Child& Child::operator=(Child&& o) noexcept {
    if (this != &o) {
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        close_input();
        pid_ = o.pid_;
        status_ = o.status_;
        input_ = o.input_;
        o.input_ = -1;
        out_ = std::move(o.out_);
        err_ = std::move(o.err_);
        read_ = o.read_;
        o.pid_ = -1;
        o.status_ = -1;
    }
    return *this;
}

void Child::signal(int sig) const {
    if (pid_ > 0 && status_ < 0) ::kill(pid_, sig);
}

// Blocks until the child ends, then keeps the status, because a process can be reaped only once.
// Death by a signal reads as 128 plus its number: SIGKILL gives 137.
int Child::wait() {
    if (pid_ <= 0) return -1;
    if (status_ < 0) {
        int st = 0;
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    return status_;
}

// Asks without blocking. If the child has just ended, this call reaps it and stores the status for
// a later wait().
bool Child::running() {
    if (pid_ <= 0 || status_ >= 0) return false;
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

std::string Child::out() const {
    return slurp(out_);
}
std::string Child::err() const {
    return slurp(err_);
}

// The next complete line of stdout, or nullopt while its newline is not there yet. With "a\nbc" in
// the file it gives "a", then nothing until bc is finished.
std::optional<std::string> Child::next_line() {
    const std::string all = slurp(out_);
    const auto nl = all.find('\n', read_);
    if (nl == std::string::npos) return std::nullopt;
    std::string line = all.substr(read_, nl - read_);
    read_ = nl + 1;
    return line;
}

Server::Server(const std::string& db, const fs::path& dir, std::vector<std::string> extra)
    : db_(db), dir_(dir), extra_(std::move(extra)) {}

Server::~Server() {
    stop();
}

bool Server::start(std::string* error) {
    ++runs_;
    // Keep the port of an earlier run so a restarted server is found where the game looks.
    const std::string listen = url_.empty() ? "127.0.0.1:0" : url_.substr(std::string("http://").size());
    // On the first run port 0 lets the system pick a free port; later runs pass the one remembered
    // in url_.
    std::vector<std::string> argv{VELKARN_SERVER_BIN, "--listen", listen, "--db", db_, "--seed-ladder", "40"};
    argv.insert(argv.end(), extra_.begin(), extra_.end());
    const std::string tag = unique_tag();
    const fs::path out = dir_ / ("server" + tag + ".out");
    const fs::path err = dir_ / ("server" + tag + ".err");
    // The assignment kills a child that is still running, which also frees the port the new one is
    // told to use.
    child_ = Child(argv, out, err);
    const auto line =
        child_.wait_for_line([](const std::string& l) { return l.rfind("listening ", 0) == 0; });
    if (!line) {
        if (error)
            *error = "velkarn-server exited with " + std::to_string(child_.wait()) + ": " + child_.err();
        return false;
    }
    url_ = line->substr(std::string("listening ").size());
    return true;
}

// Asks the server to shut down and waits until it has, so its files and port are free on return.
// Calling it again does no harm.
void Server::stop() {
    if (child_.running()) child_.signal(SIGTERM);
    child_.wait();
}

void Server::kill9() {
    child_.signal(SIGKILL);
    child_.wait();
}

// n counts profile dumps only: && leaves it alone for dumps with a scene. In the order ui,
// profile, profile, n = 1 gives the third dump.
const nlohmann::json& GameRun::profile(std::size_t n) const {
    for (const auto& d : dumps)
        if (!d.contains("scene") && n-- == 0) return d;
    throw std::out_of_range("no such profile dump");
}

const nlohmann::json& GameRun::ui(std::size_t n) const {
    for (const auto& d : dumps)
        if (d.contains("scene") && n-- == 0) return d;
    throw std::out_of_range("no such ui dump");
}

std::size_t GameRun::profiles() const {
    std::size_t n = 0;
    for (const auto& d : dumps) n += d.contains("scene") ? 0 : 1;
    return n;
}

std::size_t GameRun::uis() const {
    return dumps.size() - profiles();
}

std::string script(const std::string& name, const std::map<std::string, std::string>& values) {
    std::string text = slurp(fs::path(E2E_SCRIPTS_DIR) / name);
    if (text.empty()) throw std::runtime_error("no script " + name);
    for (const auto& [k, v] : values) {
        const std::string mark = "{{" + k + "}}";
        // The search resumes after the inserted value, so a value that contains its own mark
        // cannot loop forever.
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + v.size()))
            text.replace(at, mark.size(), v);
    }
    return text;
}

namespace {

std::vector<std::string> game_argv(const Device& device, const std::string& server_url,
                                   const fs::path& script_file, std::uint64_t seed) {
    std::vector<std::string> argv{VELKARN_GAME_BIN, "--headless",
                                  "--script",       script_file.string(),
                                  "--profile",      device.profile.string(),
                                  "--data-dir",     device.data_dir.string(),
                                  "--seed",         std::to_string(seed)};
    if (!server_url.empty()) {
        argv.push_back("--server");
        argv.push_back(server_url);
    }
    return argv;
}

}  // namespace

// Waits before reading, so the files hold all the game wrote. Lines that are not JSON objects stay
// in out but give no dump.
GameRun finish_game(Child& child) {
    GameRun run;
    run.code = child.wait();
    run.out = child.out();
    run.err = child.err();
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_discarded() && j.is_object()) run.dumps.push_back(std::move(j));
    }
    return run;
}

GameRun quit_game(Child& child) {
    child.send(R"({"quit":true})");
    child.close_input();
    return finish_game(child);
}

// With a script text the game reads a file; with an empty one it gets "-" and a pipe, and the test
// feeds it through send().
Child start_game(const Device& device, const std::string& server_url, const std::string& script_text,
                 std::uint64_t seed, const fs::path& work) {
    const std::string tag = unique_tag();
    fs::path file = "-";
    if (!script_text.empty()) {
        file = work / ("script" + tag + ".jsonl");
        std::ofstream(file) << script_text;
    }
    fs::create_directories(device.data_dir);
    return Child(game_argv(device, server_url, file, seed), work / ("game" + tag + ".out"),
                 work / ("game" + tag + ".err"), script_text.empty());
}

GameRun run_game(const Device& device, const std::string& server_url, const std::string& script_text,
                 std::uint64_t seed, const fs::path& work) {
    Child child = start_game(device, server_url, script_text, seed, work);
    return finish_game(child);
}

GameRun run_game_args(const std::vector<std::string>& args, const fs::path& work) {
    std::vector<std::string> argv{VELKARN_GAME_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string tag = unique_tag();
    Child child(argv, work / ("game" + tag + ".out"), work / ("game" + tag + ".err"));
    return finish_game(child);
}

std::optional<nlohmann::json> read_profile(const fs::path& file, std::string* error) {
    std::string why;
    auto dump = velkarn::read_profile_dump(file, why);
    if (error) *error = why;
    return dump;
}

// Keeps order and repeated names, which the tests of duplicated fields need. The fields a = 1;2
// and b = nothing give a=1%3B2&b=.
std::string form_encode(const Fields& fields) {
    std::string body;
    CURL* c = curl_easy_init();
    for (const auto& [k, v] : fields) {
        if (!body.empty()) body += '&';
        char* ek = curl_easy_escape(c, k.c_str(), static_cast<int>(k.size()));
        char* ev = curl_easy_escape(c, v.c_str(), static_cast<int>(v.size()));
        body += std::string(ek) + "=" + ev;
        curl_free(ek);
        curl_free(ev);
    }
    curl_easy_cleanup(c);
    return body;
}

Reply post(const std::string& url, const Fields& fields) {
    const std::string body = form_encode(fields);
    return perform(url, &body);
}

Reply post_raw(const std::string& url, const std::string& body) {
    return perform(url, &body);
}

Reply get(const std::string& url) {
    return perform(url, nullptr);
}

// Rows by team name; should a name occur twice, the later row replaces the earlier.
std::map<std::string, LadderRow> ladder(const std::string& server_url) {
    std::map<std::string, LadderRow> out;
    // The download serves the last recomputation, as the game's chain sees it after its own.
    get(server_url + "/Velkarn/updateranks.php");
    const Reply r = post(server_url + "/Velkarn/getusersv2.php", {});
    for (const auto& rec : velkarn::wire::parse_team_list(r.body))
        out[rec.name] = LadderRow{rec.rank, rec.games, rec.rank_position};
    return out;
}

std::vector<std::string> account(const std::string& server_url, const std::string& email,
                                 const std::string& password) {
    const Reply r =
        post(server_url + "/Velkarn/checkaccount.php", {{"emailPost", email}, {"passwordPost", password}});
    // A reply without a semicolon is a message and not an account, hence the empty list.
    if (r.body.find(';') == std::string::npos) return {};
    return velkarn::wire::split(r.body, ';');
}

// Without the variable no database is made and url() stays empty, the sign for tests to skip.
PgDatabase::PgDatabase() {
    const char* url = std::getenv("VELKARN_TEST_PG_URL");
    if (url == nullptr || *url == '\0') return;
    admin_ = url;
    name_ = "vk_e2e_" + unique_tag();
    pqxx::connection c(admin_);
    // PostgreSQL refuses CREATE DATABASE and DROP DATABASE inside a transaction block.
    pqxx::nontransaction n(c);
    n.exec("DROP DATABASE IF EXISTS " + name_);
    n.exec("CREATE DATABASE " + name_);
    url_ = with_database(admin_, name_);
}

PgDatabase::~PgDatabase() {
    if (name_.empty()) return;
    try {
        pqxx::connection c(admin_);
        pqxx::nontransaction n(c);
        // FORCE ends sessions still open on the database, which would otherwise make the drop
        // fail.
        n.exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (const std::exception&) {
        // The cluster is thrown away after the run anyway.
    }
}

// For PostgreSQL the caller receives the owner in pg and must keep it as long as a server uses the
// address. SQLite leaves pg as it was.
std::string backend_db(const std::string& backend, const fs::path& dir, std::unique_ptr<PgDatabase>& pg) {
    if (backend == "sqlite") return "sqlite:" + (dir / "server.db").string();
    pg = std::make_unique<PgDatabase>();
    return pg->url();
}

}  // namespace e2e
