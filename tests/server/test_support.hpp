#pragma once
// A real server on a free loopback port over a real store (a temporary SQLite file, or a fresh
// database in the PostgreSQL cluster named by VELKARN_TEST_PG_URL), and a small HTTP client.
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velkarn/server/server.hpp"

namespace vt {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Answer {
    int status = 0;
    std::string body;
};

// A throwaway store: a temp dir for SQLite or a database created (and dropped) on the cluster.
class TempStore {
  public:
    explicit TempStore(const std::string& backend);  // "sqlite" or "postgres"
    ~TempStore();
    TempStore(const TempStore&) = delete;
    TempStore& operator=(const TempStore&) = delete;
    bool available() const { return !db_.empty(); }
    const std::string& db() const { return db_; }
    const std::filesystem::path& dir() const { return dir_; }
    // One text column of the first row of a query (for checks on what is stored).
    std::vector<std::string> column(const std::string& sql) const;
    // Runs SQL (several statements allowed) on the store, as an older server would have left it.
    void exec(const std::string& sql) const;

  private:
    std::string backend_;
    std::filesystem::path dir_;
    std::string db_;
    std::string admin_url_;
    std::string db_name_;
};

class Client {
  public:
    explicit Client(int port);
    // A client whose connections leave from that loopback address (127.0.0.2 and so on): another
    // device, as far as the server can tell.
    Client(int port, const std::string& from);
    Answer post(const std::string& path, const Fields& fields, const httplib::Headers& headers = {});
    Answer post_raw(const std::string& path, const std::string& body);
    Answer get(const std::string& path);

  private:
    httplib::Client cli_;
};

inline constexpr const char* kAdminKey = "test-admin-key-7f3a";

velkarn::server::ServerOptions test_options(const std::string& db);

// Account helpers over HTTP.
Fields account_fields(const std::string& email, const std::string& password, const std::string& team);
std::string token_of(const std::string& login_reply);  // field 13, "" when absent

std::string temp_dir_name();

// A raw TCP connection to the server from a chosen loopback address (127.0.0.0/8 is all local),
// for what a library client would never send: requests in pieces, trickled, or left unfinished.
class Raw {
  public:
    explicit Raw(int port, const char* from = "127.0.0.1");
    ~Raw();
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    bool ok() const { return fd_ >= 0; }
    bool send(std::string_view s) const;
    void half_close() const;
    // One whole reply (head and Content-Length body, or a bare "100 Continue"); "" when none
    // comes within `wait` of quiet.
    std::string reply(std::chrono::milliseconds wait = std::chrono::seconds(5));
    // Whether the server closes the connection (end of stream within `wait`).
    bool closed_by_server(std::chrono::milliseconds wait = std::chrono::seconds(5)) const;

  private:
    int fd_ = -1;
    std::string pending_;
};

int status_of(const std::string& reply);  // 0 when not a reply
std::string body_of(const std::string& reply);

}  // namespace vt
