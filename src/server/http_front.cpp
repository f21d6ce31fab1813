#include "http_front.hpp"

#include <sched.h>

#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "waiting.hpp"

namespace velkarn::server {

namespace {
// The shared body a handler on this thread has given its reply, if any.
thread_local std::shared_ptr<const std::string> t_shared_body;
// The reply a handler on this thread has put off, and the maker of one being resumed.
thread_local std::shared_ptr<LaterReply> t_later;
thread_local const LaterReply::Make* t_resumed = nullptr;
}  // namespace

void LaterReply::finish(Make make) {
    const std::lock_guard lk(m_);
    make_ = std::move(make);
    finished_ = true;
    if (fd_ >= 0) {
        // The connection waits disarmed, so this is its only event: writable at once after the
        // reply before it, or the reaper resumes it.
        epoll_event ev{};
        ev.events = EPOLLOUT | EPOLLONESHOT;
        ev.data.u64 = id_;
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd_, &ev);
    }
}

bool LaterReply::park(int epoll_fd, int fd, std::uint64_t id) {
    const std::lock_guard lk(m_);
    if (finished_) return false;
    epoll_fd_ = epoll_fd;
    fd_ = fd;
    id_ = id;
    return true;
}

bool LaterReply::finished() {
    const std::lock_guard lk(m_);
    return finished_;
}

LaterReply::Make LaterReply::take() {
    const std::lock_guard lk(m_);
    return std::move(make_);
}

std::shared_ptr<LaterReply> Router::later() {
    t_later = std::make_shared<LaterReply>();
    return t_later;
}

Router::Router() {
    httplib::Server::set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (t_resumed != nullptr) {
            (*t_resumed)(res);
            return HandlerResponse::Handled;
        }
        return pre_routing_ ? pre_routing_(req, res) : HandlerResponse::Unhandled;
    });
}

Router& Router::set_pre_routing_handler(HandlerWithResponse handler) {
    pre_routing_ = std::move(handler);
    return *this;
}

bool Router::resume(httplib::Stream& strm, bool close_connection, bool& connection_closed,
                    const LaterReply::Make& make) {
    t_resumed = &make;
    std::shared_ptr<const std::string> tail;
    std::shared_ptr<LaterReply> later;
    const bool ok = serve(strm, close_connection, connection_closed, tail, later);
    t_resumed = nullptr;
    return ok;
}

void Router::send_shared(httplib::Response& res, std::shared_ptr<const std::string> body,
                         const std::string& content_type) {
    // An explicit length and no body of its own: the library writes the head only.
    res.set_header("Content-Type", content_type);
    res.set_header("Content-Length", std::to_string(body->size()));
    t_shared_body = std::move(body);
}

bool Router::serve(httplib::Stream& strm, bool close_connection, bool& connection_closed,
                   std::shared_ptr<const std::string>& tail, std::shared_ptr<LaterReply>& later) {
    t_shared_body.reset();
    t_later.reset();
    bool head_only = false;
    const bool ok = process_request(strm, close_connection, connection_closed, [&](httplib::Request& req) {
        head_only = req.method == "HEAD";
        // "Expect" is answered before the body is read. Replies are never compressed per request:
        // one header would otherwise make a client cost the server a hundred times a plain reply.
        req.headers.erase("Expect");
        if (req.has_header("Accept-Encoding")) {
            auto accepted = req.get_header_value("Accept-Encoding");
            req.headers.erase("Accept-Encoding");
            req.headers.emplace(kAcceptEncoding, std::move(accepted));
        }
    });
    tail = std::move(t_shared_body);
    if (head_only) tail.reset();
    later = std::move(t_later);
    return ok;
}

namespace {

using Clock = std::chrono::steady_clock;

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool ends_with_chunked(std::string_view v) {
    v = trim(v);
    constexpr std::string_view kChunked = "chunked";
    return v.size() >= kChunked.size() && iequals(v.substr(v.size() - kChunked.size()), kChunked);
}

// Where a chunked body that starts at `at` ends: 0 while incomplete, npos when malformed or over
// `max_body` decoded bytes.
std::size_t chunked_end(std::string_view buf, std::size_t at, std::size_t max_body, bool& too_large) {
    constexpr auto npos = std::string_view::npos;
    std::size_t body = 0;
    for (;;) {
        const auto eol = buf.find("\r\n", at);
        if (eol == npos) return buf.size() - at > 1024 ? npos : 0;
        std::size_t size = 0;
        std::size_t digits = 0;
        for (std::size_t i = at; i < eol && buf[i] != ';'; ++i, ++digits) {
            const char c = buf[i];
            const int v = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (v < 0 || digits >= 8) return npos;
            size = size * 16 + static_cast<std::size_t>(v);
        }
        if (digits == 0) return npos;
        at = eol + 2;
        if (size == 0) {
            // Trailer lines, then an empty line.
            for (;;) {
                const auto end = buf.find("\r\n", at);
                if (end == npos) return buf.size() - at > 8192 ? npos : 0;
                if (end == at) return end + 2;
                at = end + 2;
            }
        }
        body += size;
        if (body > max_body) {
            too_large = true;
            return npos;
        }
        if (buf.size() < at + size + 2) return 0;
        if (buf.compare(at + size, 2, "\r\n") != 0) return npos;
        at += size + 2;
    }
}

}  // namespace

Framing frame_request(std::string_view buf, std::size_t max_head, std::size_t max_body) {
    Framing f;
    auto head_end = buf.find("\r\n\r\n");
    std::size_t head = head_end == std::string_view::npos ? 0 : head_end + 4;
    if (const auto lf = buf.find("\n\n"); lf != std::string_view::npos && (head == 0 || lf + 2 < head)) {
        head = lf + 2;  // bare line feeds: let the parser judge the head
    }
    if (head == 0 || head > max_head) {
        f.kind = head > max_head || buf.size() > max_head ? Framing::Kind::head_too_large
                                                          : Framing::Kind::incomplete;
        return f;
    }
    f.head = head;
    std::optional<unsigned long long> length;
    bool chunked = false;
    bool unframed = false;
    const auto first_eol = buf.find('\n');
    for (std::size_t at = first_eol + 1; at < head;) {
        const auto eol = std::min(buf.find('\n', at), head);
        const auto line = buf.substr(at, eol - at);
        at = eol + 1;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const auto name = line.substr(0, colon);
        const auto value = trim(line.substr(colon + 1));
        if (iequals(name, "Content-Length")) {
            unsigned long long n = 0;
            bool ok = !value.empty() && value.size() <= 18;
            for (const char c : value) {
                if (c < '0' || c > '9') ok = false;
                n = n * 10 + static_cast<unsigned long long>(c - '0');
            }
            if (!ok || (length && *length != n)) unframed = true;
            length = n;
        } else if (iequals(name, "Transfer-Encoding")) {
            if (ends_with_chunked(value)) {
                chunked = true;
            } else {
                unframed = true;
            }
        } else if (iequals(name, "Expect")) {
            f.expect_continue = iequals(value, "100-continue");
        }
    }
    if (unframed) {
        f.kind = Framing::Kind::unframed;
        return f;
    }
    if (chunked) {
        f.chunked = true;
        bool too_large = false;
        const auto end = chunked_end(buf, head, max_body, too_large);
        if (end == std::string_view::npos) {
            f.kind = too_large ? Framing::Kind::body_too_large : Framing::Kind::unframed;
        } else if (end != 0) {
            f.kind = Framing::Kind::complete;
            f.total = end;
        }
        return f;
    }
    const auto body = length.value_or(0);
    if (body > max_body) {
        f.kind = Framing::Kind::body_too_large;
        return f;
    }
    if (buf.size() >= head + body) {
        f.kind = Framing::Kind::complete;
        f.total = head + static_cast<std::size_t>(body);
    }
    return f;
}

namespace {

std::string plain_reply(int status, const char* reason, std::string_view body) {
    std::string r =
        "HTTP/1.1 " + std::to_string(status) + " " + reason +
        "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n";
    r.append(body);
    return r;
}

// One whole request, read from memory; the reply collects in memory and is sent without a
// thread waiting on it (a shared body follows it from where it lies).
class RequestStream final : public httplib::Stream {
  public:
    RequestStream(std::string_view request, std::string& out, int fd, const std::string& peer, int peer_port,
                  const std::string& local, int local_port)
        : in_(request),
          out_(out),
          fd_(fd),
          peer_(peer),
          peer_port_(peer_port),
          local_(local),
          local_port_(local_port) {}

    bool is_readable() const override { return at_ < in_.size(); }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        const auto n = std::min(size, in_.size() - at_);
        std::memcpy(ptr, in_.data() + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        out_.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = peer_;
        port = peer_port_;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = local_;
        port = local_port_;
    }
    socket_t socket() const override { return fd_; }

  private:
    std::string_view in_;
    std::size_t at_ = 0;
    std::string& out_;
    int fd_;
    const std::string& peer_;
    int peer_port_;
    const std::string& local_;
    int local_port_;
};

void address_of(const sockaddr_storage& a, std::string& ip, int& port) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        ::inet_ntop(AF_INET, &v4.sin_addr, buf, sizeof buf);
        port = ntohs(v4.sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, buf, sizeof buf);
        port = ntohs(v6.sin6_port);
    }
    ip = buf;
}

}  // namespace

// Every connection is registered one-shot: an event hands it to exactly one thread, which
// reads, runs a whole request's handler, writes the reply and arms it again. So no request
// changes threads, and a thread is held only while a handler runs or bytes move.
//
// Workers take turns, one per core the process may use: only a worker with a turn polls or
// computes, so a CPU-bound load runs on as many threads as cores and the scheduler never slices
// a crowd of runnable ones (which made the tail of every reply). A worker that waits (a marked
// wait, or a request the reaper finds still running at two passes, so waits nobody marked are
// covered too) gives its turn to a parked spare, or starts one up to the bound, so slow handlers
// cannot stop the others from serving. Back from its wait it finishes its request and parks if
// the turns are taken; spares above the minimum retire after a quiet spell.
struct HttpFront::Impl {
    // waiting: a handler's reply is made later (LaterReply); the connection is disarmed and
    // holds no thread until then.
    enum class State { reading, waiting, writing, lingering, closed };
    static constexpr std::uint64_t kListenId = 0;
    static constexpr std::uint64_t kWakeId = 1;

    struct Conn {
        std::mutex m;  // held by the thread driving it; others only try it
        int fd = -1;
        std::uint64_t id = 0;
        std::string peer;
        int peer_port = 0;
        std::string local;
        int local_port = 0;
        State state = State::reading;
        std::string in;
        std::string out;
        std::size_t out_at = 0;
        std::shared_ptr<const std::string> tail;  // a shared body sent after `out`
        std::size_t tail_at = 0;
        std::shared_ptr<LaterReply> later;  // while waiting
        std::string request_line;           // the waiting request's, for the pass that replies
        Clock::time_point since;            // entered its state (the oldest reader is dropped at the cap)
        Clock::time_point deadline;         // closes (or answers 408) when passed
        bool started = false;               // the current request's first byte has arrived
        bool continue_sent = false;
        bool close_after = false;
        bool eof = false;
    };
    using ConnPtr = std::shared_ptr<Conn>;

    FrontOptions opt;
    Router& router;
    int listen_fd = -1;
    int epoll_fd = -1;
    int wake_fd = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<bool> quitting{false};
    std::atomic<bool> accept_paused{false};
    std::atomic<std::uint64_t> next_id{2};

    std::mutex m;  // guards conns and per_address; never held while waiting for a connection's lock
    std::condition_variable all_closed;
    std::unordered_map<std::uint64_t, ConnPtr> conns;
    std::unordered_map<std::string, std::size_t> per_address;

    // One worker thread. `mode` says how the pool counts it: with a turn, in a marked wait, or
    // taken off its turn by the reaper while one request ran long.
    enum Mode : int { kTurn, kWaiting, kTaken };
    struct Worker final : WaitHooks {
        Impl& front;
        std::thread thread;
        std::atomic<std::uint64_t> serving{0};  // odd while it handles an event
        std::uint64_t seen = 0;                 // `serving` at the reaper's last pass
        std::atomic<int> mode{kTurn};
        unsigned since_put_off = 0;  // events taken while put-off work was pending
        bool exited = false;
        explicit Worker(Impl& f) : front(f) {}
        void begin_wait() override { front.begin_wait(*this); }
        void end_wait() override { front.end_wait(*this); }
    };

    std::size_t turns = 1;                // workers that poll or compute at once
    std::atomic<std::size_t> active{0};   // workers with a turn
    std::atomic<std::size_t> waiters{0};  // workers in a wait or taken off their turn
    std::atomic<std::size_t> polling{0};  // workers inside epoll_wait
    std::mutex threads_m;                 // guards workers, parked, offered, live, peak
    std::condition_variable spare_cv;
    std::list<Worker> workers;
    std::size_t parked = 0;   // spares waiting for a turn
    std::size_t offered = 0;  // turns given to parked spares not yet taken
    std::size_t live = 0;
    std::size_t peak = 0;
    std::thread reaper;
    std::mutex reaper_m;
    std::condition_variable reaper_cv;

    Impl(FrontOptions o, Router& r) : opt(std::move(o)), router(r) {
        if (opt.max_connections == 0) {
            // Room for the store, logs and the handlers' files besides the sockets.
            rlimit lim{};
            ::getrlimit(RLIMIT_NOFILE, &lim);
            const auto files = lim.rlim_cur == RLIM_INFINITY ? 65536 : lim.rlim_cur;
            opt.max_connections = files > 256 ? static_cast<std::size_t>(files) - 128 : 64;
        }
        opt.max_per_address = std::max<std::size_t>(1, opt.max_per_address);
        opt.min_threads = std::max<std::size_t>(1, opt.min_threads);
        opt.max_threads = std::max(opt.min_threads, opt.max_threads);
        std::size_t cores = opt.cores;
        if (cores == 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            cores = ::sched_getaffinity(0, sizeof set, &set) == 0
                        ? static_cast<std::size_t>(CPU_COUNT(&set))
                        : std::max(1u, std::thread::hardware_concurrency());
        }
        turns = std::clamp<std::size_t>(cores, 1, opt.max_threads);
    }

    ~Impl() {
        for (const int fd : {listen_fd, epoll_fd, wake_fd}) {
            if (fd >= 0) ::close(fd);
        }
    }

    ConnPtr find(std::uint64_t id) {
        std::lock_guard lk(m);
        const auto it = conns.find(id);
        return it == conns.end() ? nullptr : it->second;
    }

    std::vector<ConnPtr> all_conns() {
        std::lock_guard lk(m);
        std::vector<ConnPtr> v;
        v.reserve(conns.size());
        for (auto& [id, c] : conns) v.push_back(c);
        return v;
    }

    void arm(Conn& c, std::uint32_t events) {
        epoll_event ev{};
        ev.events = events | EPOLLONESHOT;
        ev.data.u64 = c.id;
        ::epoll_ctl(epoll_fd, EPOLL_CTL_MOD, c.fd, &ev);
    }

    void close_conn(Conn& c) {
        if (c.state == State::closed) return;
        ::close(c.fd);  // also leaves the epoll set
        c.state = State::closed;
        std::lock_guard lk(m);
        if (const auto a = per_address.find(c.peer); a != per_address.end() && --a->second == 0) {
            per_address.erase(a);
        }
        conns.erase(c.id);
        if (conns.empty()) all_closed.notify_all();
    }

    // The connection's turn: does all that can be done now, then leaves it armed or closed.
    // `readable` says whether the socket may hold new bytes.
    void drive(Conn& c, bool readable) {
        for (;;) {
            switch (c.state) {
                case State::closed:
                case State::waiting:
                    return;
                case State::lingering:
                    discard(c);
                    return;
                case State::writing:
                    if (!send_pending(c)) return;
                    after_reply(c);
                    readable = false;
                    continue;
                case State::reading:
                    if (readable && !receive(c)) return;
                    readable = false;
                    if (!next_request(c)) return;
                    continue;
            }
        }
    }

    // Reads what has arrived; false when the connection had to be closed.
    bool receive(Conn& c) {
        char buf[16384];
        for (;;) {
            const auto n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                if (!c.started) {
                    c.started = true;
                    c.deadline = Clock::now() + opt.request_timeout;
                }
                c.in.append(buf, static_cast<std::size_t>(n));
                // A short read has emptied the socket (re-arming reports anything newer); and never
                // buffer more than one request's worth, the framing decides well before.
                if (static_cast<std::size_t>(n) < sizeof buf ||
                    c.in.size() > opt.max_head + opt.max_body + sizeof buf)
                    return true;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (n < 0) {
                close_conn(c);
                return false;
            }
            c.eof = true;
            return true;
        }
    }

    // Serves the first request in the buffer once it is whole; false when the connection waits
    // (armed) or is closed.
    bool next_request(Conn& c) {
        const auto f = frame_request(c.in, opt.max_head, opt.max_body);
        using K = Framing::Kind;
        switch (f.kind) {
            case K::incomplete:
                if (c.eof || stopping) {
                    close_conn(c);  // nothing whole to answer, or no time left to wait for it
                    return false;
                }
                if (f.expect_continue && f.head != 0 && !c.continue_sent) {
                    // The body is within the limit (a larger one gets its 413 instead): ask for it.
                    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
                    c.continue_sent = true;
                    (void)::send(c.fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL);
                }
                arm(c, EPOLLIN | EPOLLRDHUP);
                return false;
            case K::head_too_large:
                refuse(c, 431, "Request Header Fields Too Large", "request head too large");
                return true;
            case K::complete: {
                auto request = c.in.substr(0, f.total);
                c.in.erase(0, f.total);
                // A client that has finished sending still gets its answer, then the close.
                serve(c, request, c.eof);
                return true;
            }
            case K::body_too_large:
                if (f.chunked) {
                    // The parser would only see a cut-off chunk: refuse it here.
                    refuse(c, 413, "Payload Too Large", "form too large");
                    return true;
                }
                [[fallthrough]];
            case K::unframed: {
                // The parser answers from the head alone (413, or what it makes of the head), and
                // the rest of the connection cannot be read as requests.
                auto head = c.in.substr(0, f.head);
                c.in.clear();
                serve(c, head, true);
                return true;
            }
        }
        return false;
    }

    void serve(Conn& c, const std::string& request, bool close) {
        c.out.clear();
        c.out_at = 0;
        c.tail_at = 0;
        RequestStream s(request, c.out, c.fd, c.peer, c.peer_port, c.local, c.local_port);
        bool closed = false;
        const bool ok = router.serve(s, close, closed, c.tail, c.later);
        c.close_after = close || closed || !ok;
        if (c.later) {
            // What the handler wrote stands for nothing; the reply is made when it is finished.
            c.out.clear();
            c.tail.reset();
            c.request_line = request.substr(0, request.find_first_of("\r\n"));
            c.state = State::waiting;
            c.since = Clock::now();
            c.deadline = c.since + opt.write_timeout;
            if (!c.later->park(epoll_fd, c.fd, c.id)) resume(c);
            return;
        }
        start_writing(c);
    }

    // The pass that makes a put-off reply: the request line again, so that the log and the
    // reply's framing see the same request, answered by the finished maker before any routing.
    void resume(Conn& c) {
        const auto make = c.later->take();
        c.later.reset();
        const auto request = c.request_line + "\r\nContent-Length: 0\r\n\r\n";
        c.request_line.clear();
        RequestStream s(request, c.out, c.fd, c.peer, c.peer_port, c.local, c.local_port);
        bool closed = false;
        const bool ok = router.resume(s, c.close_after, closed, make);
        c.close_after = c.close_after || closed || !ok;
        start_writing(c);
    }

    // A short reply of our own (timeout, oversized head or body), then close.
    void refuse(Conn& c, int status, const char* reason, std::string_view body) {
        if (opt.on_refused) opt.on_refused(status);
        c.out = plain_reply(status, reason, body);
        c.out_at = 0;
        c.tail.reset();
        c.close_after = true;
        c.in.clear();
        start_writing(c);
    }

    void start_writing(Conn& c) {
        c.state = State::writing;
        c.since = Clock::now();
        c.deadline = c.since + opt.write_timeout;
    }

    // Sends what is left of the reply; false when the connection waits (armed) or is closed.
    bool send_pending(Conn& c) {
        for (;;) {
            const bool head = c.out_at < c.out.size();
            const bool tail = c.tail && c.tail_at < c.tail->size();
            if (!head && !tail) return true;
            const char* data = head ? c.out.data() + c.out_at : c.tail->data() + c.tail_at;
            const auto size = head ? c.out.size() - c.out_at : c.tail->size() - c.tail_at;
            const auto n = ::send(c.fd, data, size, MSG_NOSIGNAL | (head && tail ? MSG_MORE : 0));
            if (n > 0) {
                (head ? c.out_at : c.tail_at) += static_cast<std::size_t>(n);
                c.deadline = Clock::now() + opt.write_timeout;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                arm(c, EPOLLOUT);
                return false;
            }
            close_conn(c);
            return false;
        }
    }

    void after_reply(Conn& c) {
        c.out.clear();
        c.out_at = 0;
        c.tail.reset();
        c.tail_at = 0;
        if (stopping) {
            close_conn(c);  // the whole reply is out; nothing is lost by closing now
        } else if (c.close_after || c.eof) {
            linger(c);
        } else {
            // Ready for the next request; pipelined bytes may hold it already.
            c.state = State::reading;
            c.since = Clock::now();
            c.started = !c.in.empty();
            c.continue_sent = false;
            c.deadline = c.since + (c.started ? opt.request_timeout : opt.keep_alive_timeout);
        }
    }

    // Ends a connection after a last reply: stop sending, and read what the client still sends
    // for a moment so the reply is not lost to a reset.
    void linger(Conn& c) {
        ::shutdown(c.fd, SHUT_WR);
        c.state = State::lingering;
        c.in.clear();
        c.since = Clock::now();
        c.deadline = c.since + std::chrono::seconds(2);
        if (c.eof) {
            close_conn(c);
            return;
        }
        arm(c, EPOLLIN | EPOLLRDHUP);
    }

    void discard(Conn& c) {
        char buf[16384];
        for (;;) {
            const auto n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                arm(c, EPOLLIN | EPOLLRDHUP);
                return;
            }
            close_conn(c);
            return;
        }
    }

    void accept_all() {
        for (;;) {
            sockaddr_storage peer{};
            socklen_t len = sizeof peer;
            const int fd =
                ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of files: wait a moment rather than spin on the pending connection.
                    spdlog::warn("cannot accept connections: {}", std::strerror(errno));
                    accept_paused = true;
                    return;
                }
                arm_listener();
                return;
            }
            auto c = std::make_shared<Conn>();
            c->fd = fd;
            c->id = next_id++;
            address_of(peer, c->peer, c->peer_port);
            sockaddr_storage local{};
            len = sizeof local;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
            address_of(local, c->local, c->local_port);
            if (!admit(*c)) {
                ::close(fd);
                continue;
            }
            int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            c->since = Clock::now();
            c->deadline = c->since + opt.request_timeout;
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
            ev.data.u64 = c->id;
            {
                std::lock_guard lk(m);
                ++per_address[c->peer];
                conns.emplace(c->id, c);
            }
            ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev);
        }
    }

    // Whether a new connection may stay: refused past the per-address cap; at the total cap the
    // longest-waiting idle or half-read connection makes room, so a crowd of slow clients cannot
    // lock out a new one.
    bool admit(const Conn& c) {
        std::size_t open = 0;
        {
            std::lock_guard lk(m);
            const auto a = per_address.find(c.peer);
            if (a != per_address.end() && a->second >= opt.max_per_address) {
                static constexpr std::string_view kBusy =
                    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
                    "Content-Length: 38\r\nConnection: close\r\n\r\ntoo many connections from this address";
                (void)::send(c.fd, kBusy.data(), kBusy.size(), MSG_NOSIGNAL);
                if (opt.on_refused) opt.on_refused(503);
                return false;
            }
            open = conns.size();
        }
        if (open < opt.max_connections) return true;
        ConnPtr oldest;
        std::unique_lock<std::mutex> held;
        for (auto& other : all_conns()) {
            std::unique_lock lk(other->m, std::try_to_lock);
            if (!lk.owns_lock() || (other->state != State::reading && other->state != State::lingering))
                continue;
            if (!oldest || other->since < oldest->since) {
                oldest = other;
                held = std::move(lk);
            }
        }
        if (!oldest) return false;
        close_conn(*oldest);
        return true;
    }

    void arm_listener() {
        if (stopping) return;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLONESHOT;
        ev.data.u64 = kListenId;
        ::epoll_ctl(epoll_fd, EPOLL_CTL_MOD, listen_fd, &ev);
    }

    // Starts a worker with a turn of its own.
    void spawn_locked() {
        for (auto it = workers.begin(); it != workers.end();) {
            if (it->exited) {
                it->thread.join();
                it = workers.erase(it);
            } else {
                ++it;
            }
        }
        ++live;
        peak = std::max(peak, live);
        ++active;
        auto& w = workers.emplace_back(*this);
        w.thread = std::thread([this, &w] { poll_loop(w); });
    }

    // Gives out the free turns: parked spares take them, or new workers while under the bound.
    void fill_turns_locked() {
        while (!quitting && active.load() + offered < turns) {
            if (parked > offered) {
                ++offered;
                spare_cv.notify_one();
            } else if (live < opt.max_threads) {
                spawn_locked();
            } else {
                break;
            }
        }
    }

    // Off a turn (into a wait, or taken by the reaper). The turn is given out at once only when
    // no worker polls: a worker standing idle in the poll already is the capacity it would add,
    // and waking a spare for nothing costs two context switches. The last poller to take an
    // event gives it out instead.
    void leave_turn() {
        ++waiters;
        --active;
    }

    void begin_wait(Worker& w) {
        int expected = kTurn;
        if (!w.mode.compare_exchange_strong(expected, kWaiting)) return;  // taken off already
        leave_turn();
        if (polling.load() == 0) {
            std::lock_guard lk(threads_m);
            fill_turns_locked();
        }
    }

    // Back from a wait: the request finishes at once, even on more threads than turns for a
    // moment; the worker parks before it polls again if the turns are taken.
    void end_wait(Worker& w) {
        int expected = kWaiting;
        if (!w.mode.compare_exchange_strong(expected, kTurn)) return;
        --waiters;
        ++active;
    }

    // Before each poll: false when the worker is to end.
    bool keep_turn(Worker& w) {
        auto a = active.load();
        if (a > turns && put_off_pending()) start_put_off(w);  // never parked with it left
        while (a > turns) {
            if (active.compare_exchange_weak(a, a - 1)) return park(w);
        }
        return !quitting;
    }

    // A spare: waits for a turn, or retires after a quiet spell when above the minimum.
    bool park(Worker& w) {
        std::unique_lock lk(threads_m);
        ++parked;
        for (;;) {
            if (quitting) {
                --parked;
                return false;
            }
            if (offered > 0) {
                --offered;
                --parked;
                ++active;
                return true;
            }
            if (spare_cv.wait_for(lk, std::chrono::seconds(30)) == std::cv_status::timeout && offered == 0 &&
                live > opt.min_threads) {
                --parked;
                --live;
                w.exited = true;  // joined by the next start or at the end
                return false;
            }
        }
    }

    // Put-off work (FrontOptions::put_off) waits while connections are ready, and is started
    // before a worker waits for more: before a blocking poll, before parking, and after a run of
    // kPutOffEvery events, so that a steady load cannot hold it off.
    static constexpr unsigned kPutOffEvery = 16;

    bool put_off_pending() const { return opt.put_off != nullptr && opt.put_off->pending(); }

    // Counted as serving, so that work which runs long loses its turn as a long request does.
    template <typename F>
    void serve_one(Worker& w, F&& f) {
        w.serving.fetch_add(1);
        f();
        w.serving.fetch_add(1);
        int expected = kTaken;
        if (w.mode.compare_exchange_strong(expected, kTurn)) {
            --waiters;
            ++active;
        }
    }

    void start_put_off(Worker& w) {
        w.since_put_off = 0;
        serve_one(w, [this] { opt.put_off->start(); });
    }

    void poll_loop(Worker& w) {
        set_thread_wait_hooks(&w);
        set_thread_put_off_work(opt.put_off);
        epoll_event ev{};
        while (keep_turn(w)) {
            const bool put_off = put_off_pending();
            if (put_off && ++w.since_put_off >= kPutOffEvery) {
                start_put_off(w);
                continue;
            }
            ++polling;
            const int n = ::epoll_wait(epoll_fd, &ev, 1, put_off ? 0 : 30000);
            if (--polling == 0 && n > 0 && active.load() < turns) {
                std::lock_guard lk(threads_m);
                fill_turns_locked();
            }
            if (quitting) break;
            if (n == 0 && put_off) {
                start_put_off(w);
                continue;
            }
            if (n <= 0 || ev.data.u64 == kWakeId) continue;
            serve_one(w, [&] { handle(ev); });
        }
        set_thread_wait_hooks(nullptr);
        set_thread_put_off_work(nullptr);
    }

    void handle(const epoll_event& ev) {
        if (ev.data.u64 == kListenId) {
            if (!stopping) accept_all();
            return;
        }
        const auto c = find(ev.data.u64);
        if (!c) return;
        std::lock_guard lk(c->m);
        if (c->state == State::waiting) {
            // Finished: the reply is made now, and sent (or dropped if the client has gone).
            if (c->later->finished()) resume(*c);
            drive(*c, false);
        } else if (c->state == State::writing && (ev.events & EPOLLOUT) == 0) {
            close_conn(*c);  // hung up while its reply waited
        } else {
            drive(*c, c->state == State::reading);
        }
    }

    // A worker still on the request it had at the last pass waits on something nobody marked
    // (or computes for long): it is taken off its turn, so the others keep being served.
    void retake_long_requests() {
        std::lock_guard lk(threads_m);
        for (auto& w : workers) {
            const auto now = w.serving.load();
            if ((now & 1) != 0 && now == w.seen) {
                int expected = kTurn;
                if (w.mode.compare_exchange_strong(expected, kTaken)) leave_turn();
            }
            w.seen = now;
        }
        if (polling.load() == 0) fill_turns_locked();
    }

    HttpFront::Workers snapshot() {
        std::lock_guard lk(threads_m);
        return {turns, live, peak, waiters.load()};
    }

    // Deadlines, a few times a second: 408 for a request not whole in time, close for an idle
    // keep-alive, a stalled reply or the end of a linger.
    void reap_loop() {
        std::unique_lock lk(reaper_m);
        while (!quitting) {
            reaper_cv.wait_for(lk, std::chrono::milliseconds(100));
            if (quitting) break;
            if (accept_paused.exchange(false)) arm_listener();
            retake_long_requests();
            const auto now = Clock::now();
            for (auto& c : all_conns()) {
                std::unique_lock cl(c->m, std::try_to_lock);
                if (!cl.owns_lock() || c->state == State::closed || c->deadline > now) continue;
                if (c->state == State::waiting) {
                    // Never dropped before its reply is made (the write behind it may have
                    // happened); finished but never handed a turn (a full send buffer), it
                    // is resumed here and its reply falls under the write deadline.
                    if (c->later->finished()) {
                        resume(*c);
                        drive(*c, false);
                    }
                    continue;
                }
                if (c->state == State::reading && c->started) {
                    refuse(*c, 408, "Request Timeout", "request not received in time");
                    drive(*c, false);
                } else {
                    close_conn(*c);
                }
            }
        }
    }

    void run() {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLONESHOT;
        ev.data.u64 = kListenId;
        ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, listen_fd, &ev);
        ev.events = EPOLLIN;  // stays readable once written: wakes every thread
        ev.data.u64 = kWakeId;
        ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_fd, &ev);
        {
            std::lock_guard lk(threads_m);
            // One polling worker a turn; the rest of the minimum park as spares.
            for (std::size_t i = 0; i < std::max(opt.min_threads, turns); ++i) spawn_locked();
        }
        reaper = std::thread([this] { reap_loop(); });

        // Until stop(): then no new connections, idle and half-read ones closed at once, and the
        // requests in flight finish and are answered (a stalled reply ends at its deadline).
        std::unique_lock lk(m);
        all_closed.wait(lk, [&] { return stopping.load(); });
        lk.unlock();
        ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, listen_fd, nullptr);
        for (;;) {
            // Again until none is left: one busy at the first pass, or accepted just then, may
            // have become idle since.
            for (auto& c : all_conns()) {
                std::unique_lock cl(c->m, std::try_to_lock);
                if (cl.owns_lock() && (c->state == State::reading || c->state == State::lingering)) {
                    close_conn(*c);
                }
            }
            lk.lock();
            const bool done =
                all_closed.wait_for(lk, std::chrono::milliseconds(5), [&] { return conns.empty(); });
            lk.unlock();
            if (done) break;
        }

        {
            // Under the workers' lock: no worker starts after this.
            std::lock_guard tl(threads_m);
            quitting = true;
        }
        const std::uint64_t one = 1;
        (void)::write(wake_fd, &one, sizeof one);
        reaper_cv.notify_all();
        reaper.join();
        {
            std::lock_guard tl(threads_m);
            spare_cv.notify_all();
        }
        // No worker starts once quitting is set, so the list is complete.
        for (auto& w : workers) w.thread.join();
        workers.clear();
    }

    void stop() {
        {
            std::lock_guard lk(m);
            stopping = true;
        }
        all_closed.notify_all();
    }
};

HttpFront::HttpFront(FrontOptions options, Router& router)
    : impl_(std::make_unique<Impl>(std::move(options), router)) {}

HttpFront::~HttpFront() = default;

bool HttpFront::bind(std::string* error) {
    auto& d = *impl_;
    const auto where = d.opt.host + ":" + std::to_string(d.opt.port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const auto port_text = std::to_string(d.opt.port);
    if (::getaddrinfo(d.opt.host.c_str(), port_text.c_str(), &hints, &found) != 0 || found == nullptr) {
        if (error != nullptr) *error = "cannot listen on " + where + " (unknown address)";
        return false;
    }
    std::string why = "no usable address";
    for (auto* a = found; a != nullptr && d.listen_fd < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // SO_REUSEADDR for quick restarts, but never SO_REUSEPORT: a second server must not
        // silently share the port.
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 1024) == 0) {
            d.listen_fd = fd;
        } else {
            why = std::strerror(errno);
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    if (d.listen_fd < 0) {
        if (error != nullptr) *error = "cannot listen on " + where + " (" + why + ")";
        return false;
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(d.listen_fd, reinterpret_cast<sockaddr*>(&bound), &len);
    std::string ip;
    address_of(bound, ip, d.port);
    d.epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    d.wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (d.epoll_fd < 0 || d.wake_fd < 0) {
        if (error != nullptr)
            *error = std::string("cannot start the connection loop: ") + std::strerror(errno);
        return false;
    }
    return true;
}

int HttpFront::port() const {
    return impl_->port;
}

HttpFront::Workers HttpFront::workers() const {
    return impl_->snapshot();
}

void HttpFront::run() {
    impl_->run();
}

void HttpFront::stop() {
    impl_->stop();
}

}  // namespace velkarn::server
