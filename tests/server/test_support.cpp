/*
 * Gives server tests a throwaway SQLite or PostgreSQL store, a base set of server options, and two
 * ways to reach the server: a form-posting HTTP client and a bare socket whose replies are cut out
 * by hand. A test builds a store, passes its address through the options, starts a server and
 * sends requests to that port. The store has to outlive the server, because its destructor removes
 * the database and the directory.
 */
#include "test_support.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>
#include <pqxx/pqxx>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

#include "velkarn/wire/team_list.hpp"

namespace vt {
namespace {
// Numbers both directories and PostgreSQL databases, so a first PostgreSQL store takes 0 for its
// directory and 1 for its database.
std::atomic<int> g_counter{0};

std::string with_database(const std::string& url, const std::string& name) {
    // postgresql://user@host:port/db?opts -> same with db replaced
    const auto scheme = url.find("://");
    const auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    const auto q = url.find('?');
    std::string base = slash == std::string::npos ? url.substr(0, q) : url.substr(0, slash);
    std::string opts = q == std::string::npos ? "" : url.substr(q);
    return base + "/" + name + opts;
}
}  // namespace

std::string temp_dir_name() {
    return "velkarn-server-test-" + std::to_string(::getpid()) + "-" + std::to_string(g_counter.fetch_add(1));
}

// A backend other than "sqlite" is taken as PostgreSQL. Without a URL in the environment db_ stays
// empty, so a test must ask available() before it uses the store.
TempStore::TempStore(const std::string& backend) : backend_(backend) {
    dir_ = std::filesystem::temp_directory_path() / temp_dir_name();
    std::filesystem::create_directories(dir_);
    if (backend == "sqlite") {
        // The prefix is seven characters long; column() and exec() cut it off again with
        // substr(7).
        db_ = "sqlite:" + (dir_ / "server.db").string();
        return;
    }
    const char* url = std::getenv("VELKARN_TEST_PG_URL");
    if (url == nullptr || *url == '\0') return;
    admin_url_ = url;
    db_name_ = "vk_test_" + std::to_string(::getpid()) + "_" + std::to_string(g_counter.fetch_add(1));
    pqxx::connection c(admin_url_);
    // PostgreSQL refuses CREATE DATABASE and DROP DATABASE inside a transaction block, hence the
    // nontransaction.
    pqxx::nontransaction n(c);
    n.exec("DROP DATABASE IF EXISTS " + db_name_);
    n.exec("CREATE DATABASE " + db_name_);
    db_ = with_database(admin_url_, db_name_);
}

TempStore::~TempStore() {
    if (!db_name_.empty()) {
        try {
            pqxx::connection c(admin_url_);
            pqxx::nontransaction n(c);
            // FORCE ends sessions that are still connected, which would otherwise make the drop
            // fail.
            n.exec("DROP DATABASE IF EXISTS " + db_name_ + " WITH (FORCE)");
        } catch (const std::exception&) {
            // The cluster is thrown away after the run anyway.
        }
    }
    // With an error code remove_all reports a filesystem error instead of throwing it out of a
    // destructor, which would end the process.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

// Returns the first column of each row, in result order. NULL and empty text both come back as "",
// so a check that must tell them apart has to do it in the SQL.
std::vector<std::string> TempStore::column(const std::string& sql) const {
    std::vector<std::string> out;
    if (backend_ == "sqlite") {
        sqlite3* db = nullptr;
        sqlite3_open_v2(db_.substr(7).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            // A failed prepare leaves no statement to finalize, only the connection to close.
            sqlite3_close(db);
            throw std::runtime_error("bad test query");
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto* p = sqlite3_column_text(st, 0);
            out.emplace_back(p != nullptr ? reinterpret_cast<const char*>(p) : "");
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
    pqxx::connection c(db_);
    pqxx::nontransaction n(c);
    for (const auto& row : n.exec(sql)) out.push_back(row[0].is_null() ? "" : row[0].as<std::string>());
    return out;
}

void TempStore::exec(const std::string& sql) const {
    if (backend_ == "sqlite") {
        sqlite3* db = nullptr;
        // The create flag lets a test lay out a database before a server has opened the file.
        sqlite3_open_v2(db_.substr(7).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        char* err = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
        // The message is copied before sqlite3_free releases it, and a null one, as after success,
        // must not reach the string constructor.
        const std::string why = err != nullptr ? err : "";
        sqlite3_free(err);
        sqlite3_close(db);
        if (rc != SQLITE_OK) throw std::runtime_error("test SQL failed: " + why);
        return;
    }
    pqxx::connection c(db_);
    pqxx::nontransaction n(c);
    n.exec(sql);
}

Client::Client(int port) : cli_("127.0.0.1", port) {
    cli_.set_keep_alive(true);
    cli_.set_tcp_nodelay(true);  // the head and the form go out at once, not 40 ms apart
    cli_.set_read_timeout(60, 0);
}

Client::Client(int port, const std::string& from) : Client(port) {
    // The source address is applied when a connection opens, so it is set before the first
    // request.
    cli_.set_interface(from);
}

Answer Client::post(const std::string& path, const Fields& fields, const httplib::Headers& headers) {
    httplib::Params params;
    for (const auto& [k, v] : fields) params.emplace(k, v);
    auto res = cli_.Post(path, headers, params);
    // Status 0 stands for no HTTP reply at all, such as a refused connection or a timeout.
    if (!res) return {0, ""};
    return {res->status, res->body};
}

Answer Client::post_raw(const std::string& path, const std::string& body) {
    auto res = cli_.Post(path, body, "application/x-www-form-urlencoded");
    if (!res) return {0, ""};
    return {res->status, res->body};
}

Answer Client::get(const std::string& path) {
    auto res = cli_.Get(path);
    if (!res) return {0, ""};
    return {res->status, res->body};
}

velkarn::server::ServerOptions test_options(const std::string& db) {
    velkarn::server::ServerOptions o;
    o.db = db;
    o.seed_ladder = 0;
    o.admin_key = kAdminKey;
    o.announcement = "Season two starts on Monday!";
    o.min_threads = 4;
    return o;
}

Fields account_fields(const std::string& email, const std::string& password, const std::string& team) {
    return {{"emailPost", email},
            {"passwordPost", password},
            {"platformPost", "Android Orvy v1.0"},
            {"teamnamePost", team},
            {"teamflagPost", "7"},
            {"playernamesPost", "Ann,Bo,Cy,Di,Ed"},
            {"playericonsPost", "1,2,3,4,5"},
            {"playerstatsPost",
             "000000000000000000000,000000000000000000000,000000000000000000000,000000000000000000000,"
             "000000000000000000000"},
            {"playerexpPost", "100,100,100,100,100"},
            {"GemsPost", "5"},
            {"EnergyPost", "100"},
            {"GoldPost", "2000"},
            {"FansPost", "50"},
            {"teamrankPost", "100"}};
}

std::string token_of(const std::string& login_reply) {
    const auto f = velkarn::wire::split(login_reply, ';');
    // The token is the fourteenth piece. "Wrong password." splits into one piece and so gives "".
    return f.size() > 13 ? f[13] : "";
}

Raw::Raw(int port, const char* from) {
    // Close-on-exec keeps a child process from inheriting the socket and holding the connection
    // open.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &src.sin_addr);
    // Not bound to `from`, the connection would come from 127.0.0.1 and a test of one peer's
    // limits would quietly test another's: no connection instead.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
        ::close(fd_);
        // The -1 is what ok() and send() test, and it keeps the destructor from closing the same
        // number twice.
        fd_ = -1;
        return;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

Raw::~Raw() {
    if (fd_ >= 0) ::close(fd_);
}

bool Raw::send(std::string_view s) const {
    // A short send counts as failure. MSG_NOSIGNAL makes writing to a closed connection an error
    // instead of a signal that would kill the test run.
    return fd_ >= 0 && ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
}

void Raw::half_close() const {
    ::shutdown(fd_, SHUT_WR);
}

// Bytes beyond the first whole reply stay in pending_ for the next call, so pipelined replies come
// out one at a time and in order.
std::string Raw::reply(std::chrono::milliseconds wait) {
    for (;;) {
        const auto head = pending_.find("\r\n\r\n");
        if (head != std::string::npos) {
            std::size_t length = 0;
            const auto cl = pending_.find("Content-Length: ");
            // A length found past the head belongs to a later reply and is ignored. With none in
            // the head the length stays 0 and the reply ends at the blank line, as "100 Continue"
            // does.
            if (cl != std::string::npos && cl < head) length = std::stoul(pending_.substr(cl + 16));
            if (pending_.size() >= head + 4 + length) {
                auto r = pending_.substr(0, head + 4 + length);
                pending_.erase(0, r.size());
                return r;
            }
        }
        pollfd p{fd_, POLLIN, 0};
        // The wait starts again on each round: it bounds the silence between pieces, not the time
        // for the whole reply.
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return "";
        char buf[65536];
        const auto n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return "";
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

bool Raw::closed_by_server(std::chrono::milliseconds wait) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    char c = 0;
    // Peeking leaves the byte for reply(). Unread data therefore counts as still open, so read the
    // replies first; an end of stream and a reset both count as closed.
    return ::recv(fd_, &c, 1, MSG_PEEK) <= 0;
}

int status_of(const std::string& reply) {
    // The status follows the nine characters of "HTTP/1.1 ", so "HTTP/1.1 413 ..." gives 413.
    return reply.size() > 12 && reply.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(reply.substr(9, 3)) : 0;
}

std::string body_of(const std::string& reply) {
    const auto at = reply.find("\r\n\r\n");
    return at == std::string::npos ? "" : reply.substr(at + 4);
}

}  // namespace vt
