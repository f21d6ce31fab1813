#pragma once
// The main screen as the online components see it (its interface lives in ports), and the game
// server's paths and texts the client looks for.
#include <string>
#include <string_view>

#include "velkarn/ports/main_screen.hpp"

namespace velkarn::online {

using ports::find_main_screen;
using ports::MainScreen;
using ports::MainScreenFactory;
using ports::make_main_screen;
using ports::set_main_screen_factory;

// The game server's paths and the texts the client looks for.
namespace paths {
inline constexpr const char* kAddAccount = "/Velkarn/addaccount.php";
inline constexpr const char* kCheckAccount = "/Velkarn/checkaccount.php";
inline constexpr const char* kAddUser = "/Velkarn/adduser.php";
inline constexpr const char* kUpdateUser = "/Velkarn/updateuser.php";
inline constexpr const char* kUpdateGames = "/Velkarn/updategames.php";
inline constexpr const char* kUpdateAccount = "/Velkarn/updateaccount.php";
inline constexpr const char* kUpdateRanks = "/Velkarn/updateranks.php";
inline constexpr const char* kGetUsers = "/Velkarn/getusersv2.php";
inline constexpr const char* kGetEnemy = "/Velkarn/getenemy.php";
inline constexpr const char* kTime = "/Velkarn/time.php";
inline constexpr const char* kCheckNotification = "/Velkarn/checknotification.php";
}  // namespace paths

inline constexpr const char* kAndroidTag = "Android Orvy v1.0";
inline constexpr const char* kIosTag = "iOS v3.1";

// An upload counts as received only when the reply is the server's own confirmation text: a proxy
// or a captive portal answering 200 with a page of its own confirms nothing.
bool upload_confirmed(bool transport_ok, const std::string& reply, std::string_view confirmation);

}  // namespace velkarn::online
