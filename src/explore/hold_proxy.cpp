/*
 * Relays HTTP requests one per connection, reading each reply whole before passing it back, which
 * is what lets it delay one. An acceptor thread hands each client to a detached thread that reads
 * the request, then either answers from the table of own pages or forwards it, logs the exchange
 * and sleeps out a delay. The tables, log, counters and set of open clients are shared under one
 * mutex, and its condition variable serves both the delays and shutdown. The URL is known only
 * once start() has succeeded.
 */
#include "hold_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>

namespace velkarn::explore {

namespace {

// Bounds each blocking recv and send on the socket, so a silent peer ends in an error return
// instead of pinning its thread forever.
void set_timeouts(int fd, int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool send_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that has
        // gone into an error return; without it SIGPIPE could end the whole process.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

HoldProxy::HoldProxy(const std::string& upstream_url, bool keep_log) : keep_log_(keep_log) {
    const std::string prefix = "http://";
    const std::string hostport = upstream_url.substr(upstream_url.rfind(prefix, 0) == 0 ? prefix.size() : 0);
    const auto colon = hostport.rfind(':');
    upstream_host_ = hostport.substr(0, colon);
    upstream_port_ = std::atoi(hostport.substr(colon + 1).c_str());
}

HoldProxy::~HoldProxy() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stopping_ = true;
        // Only shut down, not closed: a thread blocked in recv wakes up, and serve() closes the
        // descriptor itself, so its number cannot be reused while still in use.
        for (const int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    wake_.notify_all();
    // The acceptor polls listen_, so it must have ended before that descriptor is closed below.
    if (acceptor_.joinable()) acceptor_.join();
    std::unique_lock<std::mutex> lock(mu_);
    // The detached threads use this object's members, so it must outlive the last of them.
    wake_.wait(lock, [this] { return active_ == 0; });
    if (listen_ >= 0) ::close(listen_);
}

bool HoldProxy::start(std::string* error) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is still 0, so the kernel picks a free one; getsockname then writes it back
    // into addr for the URL.
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_, 128) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (error) *error = std::string("proxy: cannot listen: ") + std::strerror(errno);
        return false;
    }
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    acceptor_ = std::thread([this] { accept_loop(); });
    return true;
}

void HoldProxy::answer_itself(const std::string& path, const std::string& page) {
    std::lock_guard<std::mutex> lock(mu_);
    if (page.empty())
        portal_.erase(path);
    else
        portal_[path] = page;
}

// Zero or a negative number of seconds removes the entry. A reply already being held keeps the
// delay it started with, since serve() copies it.
void HoldProxy::hold(const std::string& path, double seconds) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (seconds <= 0)
            holds_.erase(path);
        else
            holds_[path] = seconds;
    }
    wake_.notify_all();
}

long long HoldProxy::held_replies() const {
    std::lock_guard<std::mutex> lock(mu_);
    return held_;
}

std::vector<HoldProxy::Exchange> HoldProxy::log() const {
    std::lock_guard<std::mutex> lock(mu_);
    return log_;
}

std::vector<HoldProxy::Exchange> HoldProxy::log(const std::string& path) const {
    std::vector<Exchange> out;
    // log() takes mu_ and returns a copy; locking here as well would deadlock, as the mutex is not
    // recursive.
    for (auto& e : log())
        if (e.path == path) out.push_back(e);
    return out;
}

void HoldProxy::accept_loop() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (stopping_) return;
        }
        pollfd p{listen_, POLLIN, 0};
        // The 100 ms limit brings the loop back to check stopping_ even when nobody connects.
        if (::poll(&p, 1, 100) <= 0) continue;
        const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard<std::mutex> lock(mu_);
        // Checked again because the destructor may have run through open_ since the last check,
        // and would have missed this client.
        if (stopping_) {
            ::close(client);
            return;
        }
        open_.insert(client);
        // Counted before the thread exists, so the destructor cannot see 0 while a client is about
        // to be served.
        ++active_;
        // Detached: a long run serves many thousands of requests; the destructor waits for active_.
        std::thread([this, client] { serve(client); }).detach();
    }
}

void HoldProxy::serve(int client) {
    set_timeouts(client, 60);
    // Every way out of serve() must pass through here exactly once, without mu_ held, or active_
    // never returns to 0 and the destructor hangs.
    auto done = [&] {
        std::lock_guard<std::mutex> lock(mu_);
        open_.erase(client);
        ::close(client);
        --active_;
        wake_.notify_all();
    };
    // The request: its head, then as many body bytes as it announces.
    std::string in;
    char buf[16384];
    std::size_t head_end;
    while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        // The size is tested before appending, so an unfinished head may pass 1 MiB by at most one
        // buffer.
        if (n <= 0 || in.size() > (1u << 20)) return done();
        in.append(buf, static_cast<std::size_t>(n));
    }
    std::istringstream head(in.substr(0, head_end));
    std::string request_line;
    std::getline(head, request_line);
    if (!request_line.empty() && request_line.back() == '\r') request_line.pop_back();
    Exchange ex;
    {
        std::string target;
        std::istringstream(request_line) >> ex.method >> target;
        // The query is cut off for matching only: "/a.php?x=1" is looked up as "/a.php", while the
        // server still gets the full request line.
        ex.path = target.substr(0, target.find('?'));
    }
    std::size_t length = 0;
    bool expect = false;
    std::string forwarded = request_line + "\r\n";
    for (std::string line; std::getline(head, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string name = lower(line.substr(0, line.find(':')));
        if (name == "content-length")
            length = std::strtoul(line.substr(line.find(':') + 1).c_str(), nullptr, 10);
        if (name == "expect") expect = true;
        // These headers concern the client's own connection. Expect is dropped because the proxy
        // answers it below and sends the body along at once.
        if (name == "connection" || name == "keep-alive" || name == "expect" || name == "proxy-connection")
            continue;
        forwarded += line + "\r\n";
    }
    // Makes the server close after its reply, which is how the read loop below finds the end
    // without parsing lengths.
    forwarded += "Connection: close\r\n\r\n";
    // The reads above may already have taken in part or all of the body; the 4 skips the blank
    // line's "\r\n\r\n".
    std::string body = in.substr(head_end + 4);
    if (expect && body.size() < length && !send_all(client, "HTTP/1.1 100 Continue\r\n\r\n")) return done();
    while (body.size() < length) {
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) return done();
        body.append(buf, static_cast<std::size_t>(n));
    }
    forwarded += body;

    {
        // A portal in the way: it answers 200 with a page of its own and the server sees nothing.
        std::unique_lock<std::mutex> lock(mu_);
        const auto it = portal_.find(ex.path);
        if (it != portal_.end()) {
            ex.reply = it->second;
            if (keep_log_) log_.push_back(ex);
            const std::string page = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                     std::to_string(it->second.size()) + "\r\nConnection: close\r\n\r\n" +
                                     it->second;
            // The page was built under the lock because it reads the table entry; the lock must go
            // before done(), which takes mu_ itself.
            lock.unlock();
            send_all(client, page);
            return done();
        }
    }

    std::string reply;
    const int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(upstream_port_));
    ::inet_pton(AF_INET, upstream_host_.c_str(), &addr.sin_addr);
    if (up >= 0) {
        set_timeouts(up, 60);
        if (::connect(up, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && send_all(up, forwarded))
            for (ssize_t n; (n = ::recv(up, buf, sizeof buf, 0)) > 0;)
                reply.append(buf, static_cast<std::size_t>(n));
        ::close(up);
    }
    if (reply.empty()) return done();  // the server is down: the client sees its connection drop
    const auto body_at = reply.find("\r\n\r\n");
    if (keep_log_) ex.reply = body_at == std::string::npos ? std::string() : reply.substr(body_at + 4);
    {
        // Logged as soon as the server has answered, so a client that gives up first still sees it.
        std::unique_lock<std::mutex> lock(mu_);
        const auto it = holds_.find(ex.path);
        if (it != holds_.end()) {
            ex.held_s = it->second;
            ++held_;
        }
        if (keep_log_) log_.push_back(ex);
        // wait_for releases mu_ while it sleeps, so other connections carry on; only stopping_
        // ends the delay early.
        if (ex.held_s > 0)
            wake_.wait_for(lock, std::chrono::duration<double>(ex.held_s), [this] { return stopping_; });
    }
    send_all(client, reply);  // a game that gave up meanwhile just misses it
    done();
}

}  // namespace velkarn::explore
