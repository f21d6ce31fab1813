#pragma once
// What the explorer asks the server itself (straight, not through the proxy), and the server
// process it stops, kills and starts again on the same port.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process.hpp"

namespace velkarn::explore {

struct Reply {
    long status = 0;  // 0: no connection
    std::string body;
};
Reply http_post(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields);

// The account as the log-in reply gives it, for the checks.
struct ServerAccount {
    std::vector<int> exps;
    int gems = 0, fans = 0, rank = 0, tournament_level = 0;
    double gold = 0;
    std::string token;
};
// Nothing when the log-in fails or the server does not answer; `answered` tells which.
std::optional<ServerAccount> server_account(const std::string& server_url, const std::string& email,
                                            const std::string& password, bool& answered);

class ServerProcess {
  public:
    ServerProcess(std::string bin, std::string db, std::filesystem::path dir);
    ~ServerProcess();
    bool start(std::string& error);  // on the port of the first start
    void stop();                     // SIGTERM and wait
    void crash();                    // SIGKILL and wait
    bool up() const { return proc_ != nullptr; }
    // The server ended without being told to: its exit status.
    std::optional<int> ended_by_itself();
    const std::string& url() const { return url_; }
    int port() const { return port_; }
    std::string logs() const;  // every run's standard error

  private:
    std::string bin_, db_;
    std::filesystem::path dir_;
    std::unique_ptr<Process> proc_;
    std::string url_;
    int port_ = 0;
    int runs_ = 0;
};

}  // namespace velkarn::explore
