#pragma once
// The real HTTP client: libcurl's multi interface, advanced by poll() once per frame on the main
// thread, so a slow or silent server never blocks a frame. Every request has a time limit; one that
// runs out finishes as failed (empty text), like any other failure. An answer with an error status
// is not ok, but keeps the text the server sent with it.
#include <cstddef>
#include <memory>
#include <string>

#include "velkarn/engine/services.hpp"

namespace vk {

struct CurlHttpOptions {
    // Prefixed to every URL that has no scheme ("/Velkarn/time.php" -> base_url + path).
    std::string base_url;
    long connect_timeout_ms = 5000;
    long total_timeout_ms = 15000;            // the whole request, connection included
    std::size_t max_reply_bytes = 16u << 20;  // a larger reply fails instead of eating memory
    std::string user_agent = "velkarn/0.1";
};

class CurlHttpClient final : public HttpClient {
  public:
    explicit CurlHttpClient(CurlHttpOptions options = {});
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    // URL-encoded form post; fields are sent in the given order.
    Pending<HttpReply> post_form(const std::string& url, const FormFields& fields) override;
    Pending<HttpReply> get(const std::string& url) override;
    void poll() override;
    std::size_t in_flight() const override;

    const std::string& base_url() const;
    void set_base_url(std::string base_url);
    std::string resolve(const std::string& url) const;

    // The form body as it goes on the wire ("a=1&b=x%20y"); exposed for tests.
    static std::string encode_form(const FormFields& fields);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vk
