/*
 * Starts real programs as child processes, talks to the server over HTTP, and collects what the
 * programs print for tests to check. Output goes to files rather than pipes, so a child is watched
 * by rereading its file from a remembered offset and collected by reaping it first and reading the
 * file afterwards. A server has to be started before its URL exists, and that URL is then given to
 * the game, to the HTTP helpers or to a proxy placed between them. The proxy handles each client
 * on its own thread, and one mutex guards the holds, log and open sockets those threads share.
 * Destructors end processes, threads, folders and databases.
 */
#include "e2e_support.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/prctl.h>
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

// Handed to execve, so a child runs with the environment of the test process.
extern char** environ;

namespace e2e {

namespace {

// Atomic, so two threads asking for a tag at the same moment still get different numbers.
std::atomic<int> g_counter{0};

// A file that cannot be opened reads as an empty string. Callers lean on this: script() takes
// empty text as a missing script, and next_line() just finds no line yet.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The process id separates test programs running side by side, the counter separates calls within
// one: process 4711 gets "4711_0", then "4711_1".
std::string unique_tag() { return std::to_string(::getpid()) + "_" + std::to_string(g_counter.fetch_add(1)); }

// libcurl aborts the transfer when the callback returns anything but the number of bytes it was
// given, so the full size is reported back.
size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// A null body makes a GET, a non-null one a POST, even if the string is empty. The status stays 0
// unless the whole transfer succeeds, so test it before relying on the body, which may hold part
// of a broken reply.
Reply perform(const std::string& url, const std::string* body) {
    Reply r;
    CURL* c = curl_easy_init();
    if (!c) return r;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    // Keeps libcurl from using signals for its timeouts, which would disturb a process that also
    // runs proxy threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    if (body) {
        // libcurl keeps only this pointer, so the string must live until the transfer is over. The
        // explicit size below lets the body contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    }
    if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_cleanup(c);
    return r;
}

std::string with_database(const std::string& url, const std::string& name) {
    const auto scheme = url.find("://");
    const auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    const auto q = url.find('?');
    const std::string base = slash == std::string::npos ? url.substr(0, q) : url.substr(0, slash);
    const std::string opts = q == std::string::npos ? "" : url.substr(q);
    return base + "/" + name + opts;
}

}  // namespace

TempDir::TempDir(const std::string& tag) {
    path_ = fs::temp_directory_path() / ("velkarn-e2e-" + tag + "-" + unique_tag());
    // Process ids come round again, so a folder kept from an earlier run may have this very name.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    // Setting the variable to any value, even an empty one, keeps the folder for inspection.
    if (std::getenv("VELKARN_E2E_KEEP")) return;
    // The error_code overload reports failure without throwing, which matters in a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// Nothing is thrown when the launch fails. If the pipe or the fork fails, pid_ stays -1 and
// started() is false; if the program cannot be executed, the child exists and exits with 127.
Child::Child(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err, bool input)
    : out_(out), err_(err) {
    if (input) ::signal(SIGPIPE, SIG_IGN);  // a child that died must fail the test, not kill it
    int pipe_fds[2] = {-1, -1};
    // Close-on-exec keeps the write end out of the children. A child holding a copy of its own
    // input's write end would never see the end of input after close_input(). The dup2 onto
    // descriptor 0 clears the flag for the end the child does need.
    if (input && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    // Built before the fork because allocating memory is not allowed between fork and exec in a
    // threaded process. The pointers refer to the strings in argv, and the final null ends the
    // list for execve.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string out_path = out.string(), err_path = err.string();
    // Emptied here, before the child exists, so no reader sees an earlier run's lines.
    std::ofstream(out, std::ios::trunc).flush();
    std::ofstream(err, std::ios::trunc).flush();
    // Taken before the fork so that the child has a value to compare with.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here. A test that dies (a timeout) takes its children along.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl. If it died between the fork
        // and that call, the child already has another parent and must leave by itself.
        if (::getppid() != parent) ::_exit(127);
        const int in = pipe_fds[0] >= 0 ? pipe_fds[0] : ::open("/dev/null", O_RDONLY);
        const int o = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(127);
        ::execve(args[0], args.data(), environ);
        ::_exit(127);
    }
    if (pid > 0) pid_ = pid;
    // The parent gives up its copy of the read end. Once the child is gone no reader remains, so a
    // write fails at once instead of filling the pipe and blocking.
    if (pipe_fds[0] >= 0) {
        ::close(pipe_fds[0]);
        input_ = pipe_fds[1];
    }
}

// Does nothing without an input pipe. A pipe may take only part of the text, so the loop continues
// from the bytes already written and gives up at the first failed write, as when the child has
// exited.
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
    // Forgetting the number makes a second call harmless; otherwise it could close an unrelated
    // file that had since been given the same descriptor.
    input_ = -1;
}

// A child not yet reaped is killed and then waited for, so none outlives its object or stays
// behind as a zombie.
Child::~Child() {
    close_input();
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
}

// The member defaults have already set pid_ and input_ to -1, so the assignment finds no old child
// to end.
Child::Child(Child&& o) noexcept { *this = std::move(o); }

// The target's own child is killed and reaped before its fields are overwritten, since afterwards
// nothing would know its pid.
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
        // The source must forget the pid, or its destructor would kill the process that has just
        // changed hands.
        o.pid_ = -1;
        o.status_ = -1;
    }
    return *this;
}

// After reaping, the system may give the pid to another process, so the signal is sent only while
// status_ is unset.
void Child::signal(int sig) const {
    if (pid_ > 0 && status_ < 0) ::kill(pid_, sig);
}

// A child can be reaped once, so the result is kept in status_ and later calls return it. Exit
// code 3 gives 3, death by SIGKILL (9) gives 137, and a child that never started gives -1. There
// is no time limit.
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

// Noticing the exit also reaps the child, so the status is stored here for a later wait(), in the
// same form.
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

std::string Child::out() const { return slurp(out_); }
std::string Child::err() const { return slurp(err_); }

// Hands out each finished line once. With "a\nbc" in the file, the first call returns "a" and sets
// read_ to 2; the next returns nothing and leaves read_ alone until the newline after "bc"
// arrives. This way a half-written line is never taken for a whole one.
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

Server::~Server() { stop(); }

// Success means the server has printed its "listening " line, so a request made after this returns
// finds an open port. The wait ends early only when the process exits.
bool Server::start(std::string* error) {
    ++runs_;
    // Keep the port of an earlier run so a restarted server is found where the game looks.
    const std::string listen = url_.empty() ? "127.0.0.1:0" : url_.substr(std::string("http://").size());
    std::vector<std::string> argv{VELKARN_SERVER_BIN, "--listen", listen, "--db", db_, "--seed-ladder", "40"};
    argv.insert(argv.end(), extra_.begin(), extra_.end());
    const std::string tag = unique_tag();
    const fs::path out = dir_ / ("server" + tag + ".out");
    const fs::path err = dir_ / ("server" + tag + ".err");
    // The new process is launched before the assignment ends the old one. Call stop() or kill9()
    // before starting again, so the port being reused is free.
    child_ = Child(argv, out, err);
    const auto line = child_.wait_for_line([](const std::string& l) { return l.rfind("listening ", 0) == 0; });
    if (!line) {
        // The process has already exited at this point, so wait() returns its stored status and
        // the error file is complete.
        if (error) *error = "velkarn-server exited with " + std::to_string(child_.wait()) + ": " + child_.err();
        return false;
    }
    url_ = line->substr(std::string("listening ").size());
    return true;
}

// Can be called again, or on a server that never started: then no signal is sent and wait()
// returns at once. A live server is given all the time it needs to shut down.
void Server::stop() {
    if (child_.running()) child_.signal(SIGTERM);
    child_.wait();
}

void Server::kill9() {
    child_.signal(SIGKILL);
    child_.wait();
}

namespace {

// When the time runs out, recv and send return -1, which the loops here treat like a closed
// connection, so a silent peer cannot hold a thread for good.
void set_timeouts(int fd, int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool send_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; the default
        // SIGPIPE would end the test process.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string lower(std::string s) {
    // tolower is undefined for negative values, which a plain char can have, hence the cast
    // through unsigned char.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

SlowProxy::SlowProxy(std::string upstream_url) {
    const std::string prefix = "http://";
    const std::string hostport = upstream_url.substr(upstream_url.rfind(prefix, 0) == 0 ? prefix.size() : 0);
    const auto colon = hostport.rfind(':');
    upstream_host_ = hostport.substr(0, colon);
    upstream_port_ = std::atoi(hostport.substr(colon + 1).c_str());
}

// The lock is released before the joins because workers need it to finish. The acceptor is joined
// first, so workers_ can no longer grow while it is walked, and the listening socket closes once
// nobody polls it. Client sockets are only shut down here, which wakes blocked reads; closing them
// is left to their workers.
SlowProxy::~SlowProxy() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stopping_ = true;
        for (const int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    wake_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& t : workers_) t.join();
    if (listen_ >= 0) ::close(listen_);
}

bool SlowProxy::start(std::string* error) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, and getsockname then tells which it was.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_, 64) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (error) *error = std::string("proxy: cannot listen: ") + std::strerror(errno);
        return false;
    }
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    // Started last, since the thread uses listen_ without a lock.
    acceptor_ = std::thread([this] { accept_loop(); });
    return true;
}

// The path is compared exactly, without a query string. serve() looks it up after the server has
// answered, so a hold set while a request is under way can still apply to it.
void SlowProxy::hold(const std::string& path, double seconds) {
    std::lock_guard<std::mutex> lock(mu_);
    if (seconds <= 0)
        holds_.erase(path);
    else
        holds_[path] = seconds;
}

std::vector<SlowProxy::Exchange> SlowProxy::log() const {
    std::lock_guard<std::mutex> lock(mu_);
    return log_;
}

std::vector<SlowProxy::Exchange> SlowProxy::log(const std::string& path) const {
    std::vector<Exchange> out;
    // Walks the copy returned by log(), so the lock is not held during the filtering.
    for (auto& e : log())
        if (e.path == path) out.push_back(e);
    return out;
}

void SlowProxy::accept_loop() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (stopping_) return;
        }
        pollfd p{listen_, POLLIN, 0};
        // The short timeout brings the loop back to check stopping_ about every 100 ms even when
        // no client connects.
        if (::poll(&p, 1, 100) <= 0) continue;
        const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard<std::mutex> lock(mu_);
        // Checked again because the destructor may have run its shutdown pass since the last
        // check. A client added after that pass would not be woken, and its worker could delay the
        // join.
        if (stopping_) {
            ::close(client);
            return;
        }
        open_.insert(client);
        workers_.emplace_back([this, client] { serve(client); });
    }
}

// Handles one request and one reply, then closes. Every way out goes through done().
void SlowProxy::serve(int client) {
    set_timeouts(client, 60);
    // Erasing and closing under one lock keeps the destructor from shutting down a descriptor
    // number that is already closed or used again.
    auto done = [&] {
        std::lock_guard<std::mutex> lock(mu_);
        open_.erase(client);
        ::close(client);
    };
    // The request: its head, then as many body bytes as it announces.
    std::string in;
    char buf[16384];
    std::size_t head_end = std::string::npos;
    while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) return done();
        in.append(buf, static_cast<std::size_t>(n));
    }
    std::istringstream head(in.substr(0, head_end));
    std::string request_line;
    std::getline(head, request_line);
    if (!request_line.empty() && request_line.back() == '\r') request_line.pop_back();
    Exchange ex;
    {
        std::istringstream words(request_line);
        std::string target;
        words >> ex.method >> target;
        // The query is cut off so that hold() and log() match on the path alone: "/a?b=1" is
        // recorded as "/a". The request sent upstream keeps it.
        ex.path = target.substr(0, target.find('?'));
    }
    std::size_t length = 0;
    bool expect = false;
    std::string forwarded = request_line + "\r\n";
    for (std::string line; std::getline(head, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string name = lower(line.substr(0, line.find(':')));
        if (name == "content-length") length = std::strtoul(line.substr(line.find(':') + 1).c_str(), nullptr, 10);
        if (name == "expect") expect = true;
        // These headers concern only the client's connection. They are replaced by "Connection:
        // close" below, which makes the server end its reply by closing; the upstream read loop
        // depends on that to know when it has everything.
        if (name == "connection" || name == "keep-alive" || name == "expect" || name == "proxy-connection") continue;
        forwarded += line + "\r\n";
    }
    forwarded += "Connection: close\r\n\r\n";
    // The read that completed the head may also have brought the start of the body. The 4 skips
    // the blank line "\r\n\r\n".
    std::string body = in.substr(head_end + 4);
    // A client that sent Expect may hold its body back until told to go on. The proxy answers this
    // itself, and only if part of the body is still to come.
    if (expect && body.size() < length && !send_all(client, "HTTP/1.1 100 Continue\r\n\r\n")) return done();
    while (body.size() < length) {
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) return done();
        body.append(buf, static_cast<std::size_t>(n));
    }
    forwarded += body;

    // Upstream, answered in full before anything goes back.
    std::string reply;
    const int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(upstream_port_));
    ::inet_pton(AF_INET, upstream_host_.c_str(), &addr.sin_addr);
    if (up >= 0) {
        set_timeouts(up, 60);
        if (::connect(up, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && send_all(up, forwarded)) {
            for (ssize_t n; (n = ::recv(up, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
        }
        ::close(up);
    }
    if (reply.empty()) return done();  // upstream down: the client sees the connection drop
    const auto body_at = reply.find("\r\n\r\n");
    ex.reply = body_at == std::string::npos ? std::string() : reply.substr(body_at + 4);

    {
        // Logged as soon as the server has answered, so a client that gives up first still sees it.
        std::unique_lock<std::mutex> lock(mu_);
        const auto it = holds_.find(ex.path);
        if (it != holds_.end()) ex.held_s = it->second;
        log_.push_back(ex);
        // wait_for releases the mutex while it sleeps, so other requests and log() go on during a
        // hold. The destructor's notification ends the wait early.
        if (ex.held_s > 0)
            wake_.wait_for(lock, std::chrono::duration<double>(ex.held_s), [this] { return stopping_; });
    }
    send_all(client, reply);  // a client that gave up meanwhile just misses it
    done();
}

// n goes down only on objects without "scene", because the left test must pass first. With dumps
// ui, profile, profile and n = 1, the second dump lowers n to 0 and the third is returned. The
// reference lives as long as this GameRun.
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

std::size_t GameRun::uis() const { return dumps.size() - profiles(); }

// An empty file counts as missing and throws. Marks with no entry in values stay in the text.
std::string script(const std::string& name, const std::map<std::string, std::string>& values) {
    std::string text = slurp(fs::path(E2E_SCRIPTS_DIR) / name);
    if (text.empty()) throw std::runtime_error("no script " + name);
    for (const auto& [k, v] : values) {
        const std::string mark = "{{" + k + "}}";
        // The search resumes behind the inserted value, so a value that contains its own mark is
        // not replaced endlessly.
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + v.size()))
            text.replace(at, mark.size(), v);
    }
    return text;
}

namespace {

std::vector<std::string> game_argv(const Device& device, const std::string& server_url, const fs::path& script_file,
                                   std::uint64_t seed) {
    std::vector<std::string> argv{VELKARN_GAME_BIN, "--headless", "--script", script_file.string(), "--profile",
                                  device.profile.string(), "--data-dir", device.data_dir.string(), "--seed",
                                  std::to_string(seed)};
    if (!server_url.empty()) {
        argv.push_back("--server");
        argv.push_back(server_url);
    }
    return argv;
}

}  // namespace

// Waits first, so both files are complete when read. Lines that are not JSON, or are JSON but not
// an object, stay in run.out and are left out of dumps, which lets ordinary messages mix with the
// dumps.
GameRun finish_game(Child& child) {
    GameRun run;
    run.code = child.wait();
    run.out = child.out();
    run.err = child.err();
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // With exceptions turned off, bad input yields a discarded value to test for.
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

Child start_game(const Device& device, const std::string& server_url, const std::string& script_text,
                 std::uint64_t seed, const fs::path& work) {
    const std::string tag = unique_tag();
    // "-" stands for standard input and is used exactly when the script is empty, the same
    // condition that gives the child an input pipe below.
    fs::path file = "-";
    if (!script_text.empty()) {
        file = work / ("script" + tag + ".jsonl");
        // The temporary stream closes at the end of this statement, so the script is fully written
        // before the game starts.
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

// Keeps the order of the fields and any repeated keys. {"a","x y"} and {"b","1&2"} become
// "a=x%20y&b=1%262"; unescaped, the inner "&" would start a new field.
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
    // Kept in a local because perform() passes libcurl a pointer into it.
    const std::string body = form_encode(fields);
    return perform(url, &body);
}

Reply post_raw(const std::string& url, const std::string& body) { return perform(url, &body); }

Reply get(const std::string& url) { return perform(url, nullptr); }

std::map<std::string, LadderRow> ladder(const std::string& server_url) {
    std::map<std::string, LadderRow> out;
    // The download serves the last recomputation, as the game's chain sees it after its own.
    get(server_url + "/Velkarn/updateranks.php");
    const Reply r = post(server_url + "/Velkarn/getusersv2.php", {});
    // If a name occurs twice in the list, the later row wins.
    for (const auto& rec : velkarn::wire::parse_team_list(r.body))
        out[rec.name] = LadderRow{rec.rank, rec.games, rec.rank_position};
    return out;
}

std::vector<std::string> account(const std::string& server_url, const std::string& email, const std::string& password) {
    const Reply r =
        post(server_url + "/Velkarn/checkaccount.php", {{"emailPost", email}, {"passwordPost", password}});
    // A reply without a semicolon counts as a failed log-in. That includes the empty body left
    // when no connection was made, so the two cases look alike to the caller.
    if (r.body.find(';') == std::string::npos) return {};
    return velkarn::wire::split(r.body, ';');
}

// With the variable unset or empty, name_ and url_ stay empty and nothing is created. url_ is set
// last, after the database exists.
PgDatabase::PgDatabase() {
    const char* url = std::getenv("VELKARN_TEST_PG_URL");
    if (url == nullptr || *url == '\0') return;
    admin_ = url;
    name_ = "vk_e2e_" + unique_tag();
    pqxx::connection c(admin_);
    // PostgreSQL refuses CREATE DATABASE and DROP DATABASE inside a transaction block, so each
    // statement runs on its own.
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
        // FORCE disconnects sessions still open on the database, which would otherwise make the
        // drop fail.
        n.exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (const std::exception&) {
        // The cluster is thrown away after the run anyway.
    }
}

// Any name other than "sqlite" selects PostgreSQL. The caller must keep pg alive while the URL is
// in use, because destroying it drops the database.
std::string backend_db(const std::string& backend, const fs::path& dir, std::unique_ptr<PgDatabase>& pg) {
    if (backend == "sqlite") return "sqlite:" + (dir / "server.db").string();
    pg = std::make_unique<PgDatabase>();
    return pg->url();
}

}  // namespace e2e
