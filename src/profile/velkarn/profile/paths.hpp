#pragma once
// Where the profile file lives.
#include <string>

namespace velkarn {

// $VELKARN_PROFILE when set and non-empty; else $XDG_DATA_HOME/velkarn/profile.db (an absolute
// XDG_DATA_HOME only, as the XDG rules ask); else ~/.local/share/velkarn/profile.db.
std::string default_profile_path();

// A non-empty command-line value (--profile PATH) wins over everything else.
std::string resolve_profile_path(const std::string& cli_value);

inline std::string profile_path(const std::string& cli_value) {
    return resolve_profile_path(cli_value);
}

}  // namespace velkarn
