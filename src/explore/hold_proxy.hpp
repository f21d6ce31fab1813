#pragma once
// A loopback HTTP proxy in front of a velkarn-server that holds back the replies to chosen paths:
// the server has already answered (and changed what it changes), the client sees the answer late or
// gives up first. Each request goes upstream on a connection of its own; a server that is down drops
// the client's connection. The end-to-end tests and the road explorer both use it.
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
    // upstream_url: "http://127.0.0.1:PORT". keep_log: remember every exchange for log().
    explicit HoldProxy(const std::string& upstream_url, bool keep_log = true);
    ~HoldProxy();
    HoldProxy(const HoldProxy&) = delete;
    HoldProxy& operator=(const HoldProxy&) = delete;
    bool start(std::string* error = nullptr);  // on a free loopback port
    const std::string& url() const { return url_; }
    // Replies to `path` (e.g. "/Velkarn/checkaccount.php") reach the client `seconds` late; 0 clears.
    void hold(const std::string& path, double seconds);
    // Requests to `path` are answered by the proxy itself, 200 with `page`, and never reach the
    // server (a captive portal); an empty page clears.
    void answer_itself(const std::string& path, const std::string& page);
    long long held_replies() const;

    struct Exchange {
        std::string method, path;
        std::string reply;  // the body as the server sent it
        double held_s = 0;
    };
    std::vector<Exchange> log() const;
    std::vector<Exchange> log(const std::string& path) const;

  private:
    void accept_loop();
    void serve(int client);
    std::string upstream_host_;
    int upstream_port_ = 0;
    bool keep_log_ = true;
    std::string url_;
    int listen_ = -1;
    bool stopping_ = false;
    long long held_ = 0;
    int active_ = 0;  // connections being served
    mutable std::mutex mu_;
    std::condition_variable wake_;
    std::map<std::string, double> holds_;
    std::map<std::string, std::string> portal_;
    std::vector<Exchange> log_;
    std::set<int> open_;
    std::thread acceptor_;
};

}  // namespace velkarn::explore
