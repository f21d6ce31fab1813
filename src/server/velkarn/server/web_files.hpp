#pragma once
// The browser version of the game, served beside the endpoints on the same origin (so the page's
// requests need no CORS): GET /play/ is the page, /play/NAME its files, from one folder.
#include <filesystem>
#include <optional>
#include <string>

namespace velkarn::server {

inline constexpr const char* kWebRoot = "/play/";

struct WebFile {
    std::string body;
    std::string content_type;
    std::string content_encoding;  // "gzip" when the precompressed copy is sent, else empty
};

// The file a GET of `path` asks for, or nothing (not under /play/, not a plain file name, not there).
// Only plain names in the folder itself are served: no sub-folders, no dot files, so no request
// can reach anything outside it. `accepts_gzip` sends NAME.gz in place of NAME when it exists.
std::optional<WebFile> read_web_file(const std::filesystem::path& dir, const std::string& path,
                                     bool accepts_gzip);

// Whether an Accept-Encoding header value takes gzip (not refused with q=0).
bool accepts_gzip(const std::string& accept_encoding);

}  // namespace velkarn::server
