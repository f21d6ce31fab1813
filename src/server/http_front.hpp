#pragma once
// The server's connections. cpp-httplib alone gives every connection a thread for as long as it
// stays open and times out each receive, not a request, so clients that trickle a byte at a time
// hold threads without end. Here the sockets sit in one epoll set: a thread takes a connection
// only when bytes arrive, reads each request whole (head and body) under a deadline, and runs it
// through cpp-httplib's parser and routes only once it is complete; connections per source address
// are capped. A slow or silent client costs a buffer, never a thread, and a stop closes idle
// connections at once.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace velkarn::server {

class PutOffWork;

struct FrontOptions {
    std::string host = "127.0.0.1";
    int port = 0;  // 0 picks a free one
    // A whole request, head and body, from its first byte (from the accept for a new connection).
    std::chrono::milliseconds request_timeout{5000};
    // An idle keep-alive connection between requests.
    std::chrono::milliseconds keep_alive_timeout{2000};
    // A reply that makes no progress for this long is dropped.
    std::chrono::milliseconds write_timeout{5000};
    // Open connections in all; 0 takes it from the open-file limit.
    std::size_t max_connections = 0;
    std::size_t max_per_address = 256;
    std::size_t max_head = 16 * 1024;
    std::size_t max_body = 64 * 1024;
    // Workers kept started: one polling per turn, the rest parked ready to take a waiting one's
    // place. At most `max_threads` in all, waiting ones included.
    std::size_t min_threads = 8;
    std::size_t max_threads = 1024;
    // Workers that poll or compute at once; 0 takes the cores this process may run on.
    std::size_t cores = 0;
    // Work the store puts off until the workers run out of ready connections (waiting.hpp), started
    // by the workers themselves.
    PutOffWork* put_off = nullptr;
    // Told of each reply the front makes itself (408, 413, 431, 503), which no route sees.
    std::function<void(int status)> on_refused;
};

// A reply a handler finishes later, from any thread (the worker that writes the SQLite uploads'
// group, after its commit): meanwhile the connection holds no thread, and on its next turn a
// worker makes the reply.
class LaterReply {
  public:
    using Make = std::function<void(httplib::Response&)>;
    // Once. `make` runs on a worker as the request's handler would, and its reply is sent.
    void finish(Make make);

    // The front's side. park: the connection now waits for finish() to hand it a turn (its
    // descriptor armed for writing); false when finished already, to be resumed at once.
    bool park(int epoll_fd, int fd, std::uint64_t id);
    bool finished();
    Make take();

  private:
    std::mutex m_;
    Make make_;
    bool finished_ = false;
    int epoll_fd_ = -1;
    int fd_ = -1;
    std::uint64_t id_ = 0;
};

// The routes and handlers: a cpp-httplib server that is never run itself. serve() reads one
// whole request from the stream and writes its reply to it, all but a shared body, which it
// hands back in `tail` to be sent after the rest.
class Router : public httplib::Server {
  public:
    // The library compresses any reply whose request carries Accept-Encoding, at a cost a client
    // should not choose: handlers find the client's header under this name instead, for replies
    // they have compressed beforehand.
    static constexpr const char* kAcceptEncoding = "Velkarn-Client-Accept-Encoding";

    bool serve(httplib::Stream& strm, bool close_connection, bool& connection_closed,
               std::shared_ptr<const std::string>& tail, std::shared_ptr<LaterReply>& later);

    // From a handler: its reply is made later (whatever it writes now is dropped), by the
    // function handed to the returned object's finish().
    static std::shared_ptr<LaterReply> later();
    // Runs `make` as the handler of `strm`'s request (the original request line, no body),
    // before any routing.
    bool resume(httplib::Stream& strm, bool close_connection, bool& connection_closed,
                const LaterReply::Make& make);

    Router();
    // Hides the library's: the handler runs before routing, except on a pass that resumes.
    Router& set_pre_routing_handler(HandlerWithResponse handler);

    // From a handler: the reply's body is `body`, sent from where it lies after the head, so any
    // number of downloads share one copy and none holds a thread while it is sent.
    static void send_shared(httplib::Response& res, std::shared_ptr<const std::string> body,
                            const std::string& content_type);

  private:
    HandlerWithResponse pre_routing_;
};

// Where one request ends in a buffer that starts with it.
struct Framing {
    enum class Kind {
        incomplete,      // more bytes needed
        complete,        // the request is the first `total` bytes
        head_too_large,  // no end of head within the limit
        body_too_large,  // the head (first `head` bytes) announces more than the limit
        unframed,        // the head (first `head` bytes) gives no usable length: serve it, then close
    };
    Kind kind = Kind::incomplete;
    std::size_t head = 0;
    std::size_t total = 0;
    bool expect_continue = false;  // the client waits for "100 Continue" before its body
    bool chunked = false;
};
Framing frame_request(std::string_view buf, std::size_t max_head, std::size_t max_body);

class HttpFront {
  public:
    HttpFront(FrontOptions options, Router& router);
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // Binds and listens; false with a reason when the address cannot be used.
    bool bind(std::string* error);
    int port() const;
    // Serves until stop(); then closes idle and half-read connections at once, finishes the
    // requests in flight and writes their replies.
    void run();
    // From any thread, before or during run().
    void stop();

    struct Workers {
        std::size_t turns = 0;  // workers that may compute at once
        std::size_t live = 0;   // started and not retired
        std::size_t peak = 0;   // most live at any time
        std::size_t waiting = 0;
    };
    Workers workers() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velkarn::server
