/*
 * Answers what the desktop can tell the engine: where its data lives, whether a network interface
 * is up, the local day of the month, and small secrets kept as files. The constructor settles the
 * data folder first, because secret_path builds every path from it. Saving and loading work as a
 * pair: save_secret writes a file with mode 0600, and load_secret refuses one that others could
 * open. Failures come back as false, nullopt or a fallback value.
 */
#include "velkarn/engine/desktop_platform.hpp"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace vk {

namespace fs = std::filesystem;

namespace {

// The name becomes a file name in the secrets folder, so '/' is refused and with it any path out.
// Refusing a leading dot rules out ".." and keeps names apart from the ".name.tmp" files of
// save_secret.
bool plain_name(const std::string& name) {
    if (name.empty() || name.size() > 64 || name.front() == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// write may take fewer bytes than it was given, so the loop moves on by what was taken until
// nothing is left.
bool write_all(int fd, const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

DesktopPlatform::DesktopPlatform(DesktopPlatformOptions options) : options_(std::move(options)) {
    if (options_.data_dir.empty()) options_.data_dir = default_data_dir();
}

fs::path DesktopPlatform::default_data_dir() {
    // The XDG rules call for an absolute path, so a relative one is passed over and HOME is tried
    // next.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return fs::path(xdg) / "velkarn";
    if (const char* home = std::getenv("HOME"); home && home[0])
        return fs::path(home) / ".local/share/velkarn";
    return fs::path("velkarn-data");
}

bool DesktopPlatform::network_reachable() const {
    if (forced_reachable_) return *forced_reachable_;
    // A server on this machine needs no outside interface, and the loop below would not count
    // loopback.
    if (options_.server_is_local) return true;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* a = list; a && !found; a = a->ifa_next) {
        // getifaddrs may list an interface without an address.
        if (!a->ifa_addr) continue;
        const unsigned flags = a->ifa_flags;
        found = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return found;
}

int DesktopPlatform::day_of_month() const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return 1;
    return local.tm_mday;
}

fs::path DesktopPlatform::secret_path(const std::string& name) const {
    return options_.data_dir / "secrets" / name;
}

std::optional<std::vector<std::uint8_t>> DesktopPlatform::load_secret(const std::string& name) {
    if (!plain_name(name)) return std::nullopt;
    const fs::path path = secret_path(name);
    // O_NOFOLLOW refuses a symlink in place of the file. The checks below use the open descriptor,
    // so they describe the same file that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // 077 picks out the group and other bits: 0600 & 077 is 0 and passes, 0640 & 077 is 040 and is
    // refused.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        // Someone else may have read it: a key like that protects nothing.
        spdlog::warn("platform: secret '{}' is not private to this user; ignored", name);
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    // A short read gives nothing rather than part of a key.
    if (got != bytes.size()) return std::nullopt;
    return bytes;
}

bool DesktopPlatform::save_secret(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    if (!plain_name(name)) return false;
    const fs::path dir = options_.data_dir / "secrets";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || ::chmod(dir.c_str(), 0700) != 0) {
        spdlog::warn("platform: cannot prepare the secrets folder {}", dir.string());
        return false;
    }
    // Written beside the final file, then renamed over it: a crash leaves the old key or the new.
    const fs::path tmp = dir / ("." + name + ".tmp");
    ::unlink(tmp.c_str());
    // O_EXCL insists on creating the file, which is why a leftover from an earlier run is unlinked
    // first.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // fsync comes before the rename, so the new name never points at contents not yet flushed.
    const bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), secret_path(name).c_str()) != 0) {
        ::unlink(tmp.c_str());
        spdlog::warn("platform: cannot save secret '{}'", name);
        return false;
    }
    return true;
}

}  // namespace vk
