#pragma once
// The browser's HTTP client: the page's fetch through emscripten's fetch API, in place of libcurl.
// The same contract as CurlHttpClient: a request starts at once, its answer is handed over in
// poll() once a frame, every request has a time limit, an error status keeps the server's text.
#include <cstddef>
#include <memory>
#include <string>

#include "velkarn/engine/services.hpp"

namespace vk {

struct FetchHttpOptions {
    // Prefixed to every URL that has no scheme; in a page, the page's own origin.
    std::string base_url;
    unsigned total_timeout_ms = 15000;
    std::size_t max_reply_bytes = 16u << 20;
};

std::unique_ptr<HttpClient> make_fetch_http_client(FetchHttpOptions options);

}  // namespace vk
