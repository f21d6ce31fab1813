#pragma once
// A loopback HTTP proxy between the games and the server that can hold replies back: the server
// has answered (and changed what it changes), the game sees the answer late or gives up first.
// One upstream connection per request; an upstream that is down drops the game's connection.
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velkarn::explore {

class HoldProxy {
  public:
    HoldProxy() = default;
    ~HoldProxy();
    HoldProxy(const HoldProxy&) = delete;
    HoldProxy& operator=(const HoldProxy&) = delete;
    // Listens on a free loopback port for the server at upstream_port.
    bool start(int upstream_port, std::string& error);
    const std::string& url() const { return url_; }
    // Replies to `path` ("/Velkarn/checkaccount.php") reach the game `seconds` late; 0 clears.
    void hold(const std::string& path, double seconds);
    long long held_replies() const;

  private:
    void accept_loop();
    void serve(int client);
    int upstream_port_ = 0;
    std::string url_;
    int listen_ = -1;
    bool stopping_ = false;
    long long held_ = 0;
    mutable std::mutex mu_;
    std::condition_variable wake_;
    std::map<std::string, double> holds_;
    std::set<int> open_;
    int active_ = 0;  // connections being served
    std::thread acceptor_;
};

}  // namespace velkarn::explore
