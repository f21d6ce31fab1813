/*
 * Runs GET requests and form posts side by side on one curl multi handle without blocking the
 * caller. get and post_form resolve the address and pass it to start, which files a Transfer under
 * its easy handle and returns a Pending reply. Data moves only while poll is called; poll passes
 * each completed transfer to finish, which fills in the reply and drops the Transfer. A request
 * that cannot start, or is still open when the client goes, is answered with a default HttpReply.
 */
#include "velkarn/engine/http_curl.hpp"

#include <curl/curl.h>
#include <spdlog/spdlog.h>

#include <map>
#include <mutex>

namespace vk {

namespace {

// curl's global setup belongs to the process, so all clients share this one flag.
std::once_flag g_curl_init;

// What one request needs while in flight. It lives on the heap because curl holds raw pointers to
// it and to its body.
struct Transfer {
    Pending<HttpReply> reply;
    std::string body;  // the posted form; curl keeps a pointer to it
    std::string received;
    std::size_t bytes = 0;
    std::size_t max_bytes = 0;
    bool too_large = false;
};

// curl treats a return value other than n as a write error and ends the transfer. With a limit of
// 1000, 900 bytes held and 200 arriving, the chunk is refused: bytes reads 1100 while received
// stays at 900.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t->bytes += n;
    if (t->received.size() + n > t->max_bytes) {
        t->too_large = true;
        return 0;  // aborts the transfer
    }
    t->received.append(data, n);
    return n;
}

// The path only, for diagnostics: a query string could carry something private.
std::string path_of(const std::string& url) {
    auto q = url.find('?');
    return q == std::string::npos ? url : url.substr(0, q);
}

// Log-in passwords and session tokens go in form posts: over plain HTTP to another machine they
// can be read on the way. Allowed (a LAN server), but said once.
void warn_if_cleartext(const std::string& base) {
    if (base.rfind("http://", 0) != 0) return;
    const std::string rest = base.substr(7);
    for (const char* local : {"127.0.0.1", "localhost", "[::1]"})
        if (rest.rfind(local, 0) == 0) return;
    spdlog::warn(
        "http: {} is plain HTTP; passwords and session tokens cross the network unencrypted (use https)",
        path_of(base));
}

}  // namespace

struct CurlHttpClient::Impl {
    CurlHttpOptions options;
    CURLM* multi = nullptr;
    // Keyed by the easy handle because that is what curl reports when a transfer is done. The
    // entry owns the Transfer, while the handle itself must be cleaned up by hand.
    std::map<CURL*, std::unique_ptr<Transfer>> transfers;

    // A null form means GET. The caller's Pending is taken before the Transfer moves into the map,
    // and finish later answers through the one stored there.
    Pending<HttpReply> start(const std::string& url, const std::string* form) {
        auto t = std::make_unique<Transfer>();
        t->max_bytes = options.max_reply_bytes;
        Pending<HttpReply> result = t->reply;
        // Without a multi handle no easy handle is made either, so the request fails here at once.
        CURL* easy = multi ? curl_easy_init() : nullptr;
        if (!easy) {
            result.set(HttpReply{});
            return result;
        }
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        // Keeps curl from using signals for its timeouts, which would disturb a program with
        // several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, options.total_timeout_ms);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are not followed: a 302 reaches finish with that status and counts as not ok.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent.c_str());
        // Requests to this machine bypass a proxy set in the environment.
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_data);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
        if (form) {
            // The caller's form is a local of post_form and is gone before the transfer runs, and
            // CURLOPT_POSTFIELDS does not copy. So the text is copied here before curl gets the
            // pointer.
            t->body = *form;
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t->body.c_str());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
        } else {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        }
        if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
            curl_easy_cleanup(easy);
            result.set(HttpReply{});
            return result;
        }
        // Moving the unique_ptr leaves the Transfer where it is, so the pointer given to
        // CURLOPT_WRITEDATA stays good.
        transfers.emplace(easy, std::move(t));
        return result;
    }

    void finish(CURL* easy, CURLcode code) {
        auto it = transfers.find(easy);
        if (it == transfers.end()) return;
        Transfer& t = *it->second;
        HttpReply reply;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        reply.status = status;
        reply.bytes_received = t.bytes;
        reply.ok = code == CURLE_OK && status >= 200 && status < 300 && !t.too_large;
        // An answer with an error status still carries the server's text (why it refused); a
        // request that never got a whole answer (no connection, timeout) reads as empty.
        if (code == CURLE_OK && !t.too_large) reply.text = std::move(t.received);
        if (!reply.ok) {
            char* url = nullptr;
            curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
            spdlog::debug("http: {} failed: {} (status {})", url ? path_of(url) : std::string("?"),
                          t.too_large ? "reply too large" : curl_easy_strerror(code), status);
        }
        // Taken out first, because erasing the entry destroys t. The reply is set last, when the
        // request has already left the map and in_flight no longer counts it.
        Pending<HttpReply> pending = t.reply;
        // libcurl wants a handle out of the multi before it is cleaned up.
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
        transfers.erase(it);
        pending.set(std::move(reply));
    }
};

CurlHttpClient::CurlHttpClient(CurlHttpOptions options) : impl_(std::make_unique<Impl>()) {
    std::call_once(g_curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    impl_->options = std::move(options);
    warn_if_cleartext(impl_->options.base_url);
    impl_->multi = curl_multi_init();
    if (!impl_->multi) spdlog::error("http: cannot start the HTTP client; every request will fail");
}

CurlHttpClient::~CurlHttpClient() {
    // Anyone still waiting sees a failed request rather than waiting forever.
    for (auto& [easy, t] : impl_->transfers) {
        curl_multi_remove_handle(impl_->multi, easy);
        curl_easy_cleanup(easy);
        t->reply.set(HttpReply{});
    }
    impl_->transfers.clear();
    if (impl_->multi) curl_multi_cleanup(impl_->multi);
}

const std::string& CurlHttpClient::base_url() const {
    return impl_->options.base_url;
}

void CurlHttpClient::set_base_url(std::string base_url) {
    impl_->options.base_url = std::move(base_url);
}

std::string CurlHttpClient::resolve(const std::string& url) const {
    if (url.find("://") != std::string::npos) return url;
    std::string base = impl_->options.base_url;
    while (!base.empty() && base.back() == '/' && !url.empty() && url.front() == '/') base.pop_back();
    return base + url;
}

// Names and values are escaped separately, so a '&' or '=' inside one cannot split the form: {"a",
// "1 2"}, {"b", "&"} becomes "a=1%202&b=%26".
std::string CurlHttpClient::encode_form(const FormFields& fields) {
    std::string out;
    auto escape = [&out](const std::string& s) {
        char* e = curl_easy_escape(nullptr, s.data(), static_cast<int>(s.size()));
        if (e) {
            out += e;
            curl_free(e);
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

Pending<HttpReply> CurlHttpClient::post_form(const std::string& url, const FormFields& fields) {
    const std::string body = encode_form(fields);
    return impl_->start(resolve(url), &body);
}

Pending<HttpReply> CurlHttpClient::get(const std::string& url) {
    return impl_->start(resolve(url), nullptr);
}

void CurlHttpClient::poll() {
    if (!impl_->multi || impl_->transfers.empty()) return;
    int running = 0;
    curl_multi_perform(impl_->multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(impl_->multi, &left)) {
        // finish removes the handle, after which curl no longer guarantees msg. Both fields are
        // passed by value, and msg is not read again.
        if (msg->msg == CURLMSG_DONE) impl_->finish(msg->easy_handle, msg->data.result);
    }
}

std::size_t CurlHttpClient::in_flight() const {
    return impl_->transfers.size();
}

}  // namespace vk
