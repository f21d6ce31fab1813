/*
 * Picks where the profile database lives without creating anything: a command-line value wins,
 * then VELKARN_PROFILE, then XDG_DATA_HOME, then the home directory and last the working
 * directory.
 */
#include "velkarn/profile/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace velkarn {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    // An unset variable and an empty one look alike to the callers, so both fall through.
    return v ? std::string(v) : std::string();
}

std::string home_dir() {
    std::string home = env("HOME");
    if (!home.empty()) return home;
    // No HOME (a service account, a stripped environment): ask the user database.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

}  // namespace

std::string default_profile_path() {
    std::string over = env("VELKARN_PROFILE");
    if (!over.empty()) return over;
    std::string xdg = env("XDG_DATA_HOME");
    // A relative value is skipped: "data" falls through to the home directory, "/data" gives
    // "/data/velkarn/profile.db".
    if (!xdg.empty() && xdg.front() == '/') return xdg + "/velkarn/profile.db";
    std::string home = home_dir();
    if (!home.empty()) return home + "/.local/share/velkarn/profile.db";
    return "velkarn-profile.db";  // nowhere better: the working directory
}

std::string resolve_profile_path(const std::string& cli_value) {
    return cli_value.empty() ? default_profile_path() : cli_value;
}

}  // namespace velkarn
