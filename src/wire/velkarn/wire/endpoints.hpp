#pragma once
// The game server's endpoints: each one's name under the server's prefix, and the full path the
// game asks for under the default prefix. The server routes the names under its --prefix.
#include <string_view>

namespace velkarn::wire::endpoints {

inline constexpr std::string_view kPrefix = "/Velkarn";

struct Endpoint {
    const char* name;  // under the prefix, e.g. "time.php"
    const char* path;  // under the default prefix, e.g. "/Velkarn/time.php"
};

inline constexpr Endpoint kCheckNameTaken{"checknametaken.php", "/Velkarn/checknametaken.php"};
inline constexpr Endpoint kTime{"time.php", "/Velkarn/time.php"};
inline constexpr Endpoint kCheckAccount{"checkaccount.php", "/Velkarn/checkaccount.php"};
inline constexpr Endpoint kAddAccount{"addaccount.php", "/Velkarn/addaccount.php"};
inline constexpr Endpoint kGetUsers{"getusersv2.php", "/Velkarn/getusersv2.php"};
inline constexpr Endpoint kGetEnemy{"getenemy.php", "/Velkarn/getenemy.php"};
inline constexpr Endpoint kUpdateUser{"updateuser.php", "/Velkarn/updateuser.php"};
inline constexpr Endpoint kUpdateGames{"updategames.php", "/Velkarn/updategames.php"};
inline constexpr Endpoint kUpdateAccount{"updateaccount.php", "/Velkarn/updateaccount.php"};
inline constexpr Endpoint kUpdateRanks{"updateranks.php", "/Velkarn/updateranks.php"};
inline constexpr Endpoint kAddUser{"adduser.php", "/Velkarn/adduser.php"};
inline constexpr Endpoint kCheckNotification{"checknotification.php", "/Velkarn/checknotification.php"};
inline constexpr Endpoint kTourneyEnemies{"tourneyenemies.php", "/Velkarn/tourneyenemies.php"};

// The path is the name under the default prefix; checked for every endpoint at compile time.
constexpr bool joined(const Endpoint& e) {
    const std::string_view path = e.path, name = e.name;
    return path.size() == kPrefix.size() + 1 + name.size() && path.starts_with(kPrefix) &&
           path[kPrefix.size()] == '/' && path.ends_with(name);
}
static_assert(joined(kCheckNameTaken) && joined(kTime) && joined(kCheckAccount) && joined(kAddAccount) &&
              joined(kGetUsers) && joined(kGetEnemy) && joined(kUpdateUser) && joined(kUpdateGames) &&
              joined(kUpdateAccount) && joined(kUpdateRanks) && joined(kAddUser) &&
              joined(kCheckNotification) && joined(kTourneyEnemies));

}  // namespace velkarn::wire::endpoints
