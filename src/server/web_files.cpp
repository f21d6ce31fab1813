/*
 * Turns a request path into a file body with its content type, and judges whether a client takes
 * gzip. read_web_file strips the /play/ prefix, has plain_name check what is left, then reads
 * NAME.gz or NAME whole through slurp. Nothing is kept between calls, so each one reads the disk
 * again, and a refused name looks the same to the caller as a file that is not there.
 */
#include "velkarn/server/web_files.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace velkarn::server {
namespace {

namespace fs = std::filesystem;

bool plain_name(const std::string& name) {
    if (name.empty() || name.size() > 128 || name.front() == '.') return false;
    // The lambda takes unsigned char because isalnum is undefined for the negative values a plain
    // char can hold.
    return std::all_of(name.begin(), name.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == '_'; });
}

std::string type_of(const std::string& name) {
    struct Kind {
        const char* ext;
        const char* type;
    };
    static const Kind kinds[] = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".wasm", "application/wasm"},         {".data", "application/octet-stream"},
        {".json", "application/json"},         {".png", "image/png"},
        {".css", "text/css; charset=utf-8"},   {".ico", "image/x-icon"},
    };
    for (const auto& k : kinds) {
        const std::string ext = k.ext;
        if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
            return k.type;
    }
    return "application/octet-stream";
}

std::optional<std::string> slurp(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    // An empty file sets the fail bit on out, not on in, so it comes back as an empty body rather
    // than as nothing.
    out << in.rdbuf();
    if (!in && !in.eof()) return std::nullopt;
    return std::move(out).str();
}

}  // namespace

bool accepts_gzip(const std::string& accept_encoding) {
    // Blanks go and letters are lowered first, so "GZIP; Q=0.5" is compared as "gzip;q=0.5".
    std::string v;
    for (char c : accept_encoding) {
        if (c != ' ' && c != '\t') v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::size_t start = 0;
    while (start <= v.size()) {
        std::size_t end = v.find(',', start);
        if (end == std::string::npos) end = v.size();
        const std::string item = v.substr(start, end - start);
        const std::string coding = item.substr(0, item.find(';'));
        if (coding == "gzip" || coding == "*") {
            const auto q = item.find(";q=");
            if (q == std::string::npos) return true;
            return std::strtod(item.c_str() + q + 3, nullptr) > 0;
        }
        start = end + 1;
    }
    return false;
}

std::optional<WebFile> read_web_file(const fs::path& dir, const std::string& path, bool gzip_ok) {
    const std::string root = kWebRoot;
    if (path.compare(0, root.size(), root) != 0) return std::nullopt;
    std::string name = path.substr(root.size());
    if (name.empty()) name = "velkarn.html";
    if (!plain_name(name)) return std::nullopt;
    WebFile out;
    // Taken before .gz is added, so velkarn.wasm.gz still goes out as application/wasm.
    out.content_type = type_of(name);
    if (gzip_ok) {
        if (auto packed = slurp(dir / (name + ".gz"))) {
            out.body = std::move(*packed);
            out.content_encoding = "gzip";
            return out;
        }
    }
    auto body = slurp(dir / name);
    if (!body) return std::nullopt;
    out.body = std::move(*body);
    return out;
}

}  // namespace velkarn::server
