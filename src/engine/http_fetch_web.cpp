/*
 * Runs HTTP requests through the browser's fetch and hands over the replies on the game's own
 * schedule. start() creates a Transfer and passes its raw pointer to the fetch, finished() copies
 * the reply into it and marks it done, and poll() then completes the Pending and drops the
 * Transfer. Callers therefore see a result only after poll() has run.
 */
#include <emscripten/fetch.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "velkarn/engine/http_fetch.hpp"

namespace vk {
namespace {

// URL form encoding as curl_easy_escape does it: everything but the unreserved characters escaped.
std::string encode_form(const FormFields& fields) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    auto escape = [&out](const std::string& s) {
        // Bytes are taken as unsigned so that those above 127 give a table index from 0 to 15. A
        // space, 0x20, becomes "%20".
        for (unsigned char c : s) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '_' || c == '.' || c == '~') {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
    };
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += '&';
        escape(fields[i].first);
        out += '=';
        escape(fields[i].second);
    }
    return out;
}

class FetchHttpClient final : public HttpClient {
  public:
    explicit FetchHttpClient(FetchHttpOptions options) : opt_(std::move(options)) {
        while (!opt_.base_url.empty() && opt_.base_url.back() == '/') opt_.base_url.pop_back();
    }
    ~FetchHttpClient() override {
        // A transfer still out when the game ends must not call back into freed memory.
        for (auto& t : live_) {
            if (t->fetch) emscripten_fetch_close(t->fetch);
        }
    }

    Pending<HttpReply> post_form(const std::string& url, const FormFields& fields) override {
        return start("POST", url, encode_form(fields));
    }
    Pending<HttpReply> get(const std::string& url) override { return start("GET", url, {}); }

    void poll() override {
        for (auto it = live_.begin(); it != live_.end();) {
            if ((*it)->done) {
                (*it)->pending.set((*it)->reply);
                it = live_.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::size_t in_flight() const override { return live_.size(); }

  private:
    // Held by shared_ptr so its address stays the same while live_ grows. `body` is kept here
    // because the request only points at its bytes.
    struct Transfer {
        Pending<HttpReply> pending;
        HttpReply reply;
        std::string body;
        emscripten_fetch_t* fetch = nullptr;
        std::size_t max_bytes = 0;
        bool done = false;
    };

    static void finished(emscripten_fetch_t* f) {
        auto* t = static_cast<Transfer*>(f->userData);
        const auto n = static_cast<std::size_t>(f->numBytes);
        t->reply.status = f->status;
        t->reply.bytes_received = n;
        // A reply over the limit keeps its status and size, but its text is not copied and it is
        // not marked ok.
        if (n <= t->max_bytes) {
            t->reply.text.assign(f->data ? f->data : "", n);
            t->reply.ok = f->status >= 200 && f->status < 300;
        }
        t->done = true;
        // Cleared so that the destructor does not close a finished fetch again.
        t->fetch = nullptr;
        emscripten_fetch_close(f);
    }

    Pending<HttpReply> start(const char* method, const std::string& url, std::string body) {
        auto t = std::make_shared<Transfer>();
        t->body = std::move(body);
        t->max_bytes = opt_.max_reply_bytes;
        emscripten_fetch_attr_t a;
        emscripten_fetch_attr_init(&a);
        std::strcpy(a.requestMethod, method);
        a.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
        a.onsuccess = finished;
        // HTTP errors such as 404 arrive here, and sharing the callback lets their status and body
        // reach the caller too.
        a.onerror = finished;
        a.timeoutMSecs = opt_.total_timeout_ms;
        a.userData = t.get();
        // Static, because the request keeps a pointer to the array after this method returns.
        static const char* form_headers[] = {"Content-Type", "application/x-www-form-urlencoded", nullptr};
        if (std::strcmp(method, "POST") == 0) {
            a.requestHeaders = form_headers;
            a.requestData = t->body.data();
            a.requestDataSize = t->body.size();
        }
        // An address with a scheme is used as it is; any other is appended to base_url.
        const std::string full = url.find("://") != std::string::npos ? url : opt_.base_url + url;
        // live_ keeps the Transfer alive once this method returns, since userData holds no
        // ownership.
        live_.push_back(t);
        t->fetch = emscripten_fetch(&a, full.c_str());
        return t->pending;
    }

    FetchHttpOptions opt_;
    std::vector<std::shared_ptr<Transfer>> live_;
};

}  // namespace

std::unique_ptr<HttpClient> make_fetch_http_client(FetchHttpOptions options) {
    return std::make_unique<FetchHttpClient>(std::move(options));
}

}  // namespace vk
