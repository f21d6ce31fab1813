#pragma once
// The main screen as the online components see it (its interface lives in ports), and the game
// server's paths and texts the client looks for.
#include <string>
#include <string_view>

#include "velkarn/ports/main_screen.hpp"
#include "velkarn/wire/endpoints.hpp"

namespace velkarn::online {

using ports::find_main_screen;
using ports::MainScreen;
using ports::MainScreenFactory;
using ports::make_main_screen;
using ports::set_main_screen_factory;

// The game server's paths (shared with the server in wire) and the texts the client looks for.
namespace paths {
inline constexpr const char* kAddAccount = wire::endpoints::kAddAccount.path;
inline constexpr const char* kCheckAccount = wire::endpoints::kCheckAccount.path;
inline constexpr const char* kAddUser = wire::endpoints::kAddUser.path;
inline constexpr const char* kUpdateUser = wire::endpoints::kUpdateUser.path;
inline constexpr const char* kUpdateGames = wire::endpoints::kUpdateGames.path;
inline constexpr const char* kUpdateAccount = wire::endpoints::kUpdateAccount.path;
inline constexpr const char* kUpdateRanks = wire::endpoints::kUpdateRanks.path;
inline constexpr const char* kGetUsers = wire::endpoints::kGetUsers.path;
inline constexpr const char* kGetEnemy = wire::endpoints::kGetEnemy.path;
inline constexpr const char* kTime = wire::endpoints::kTime.path;
inline constexpr const char* kCheckNotification = wire::endpoints::kCheckNotification.path;
}  // namespace paths

inline constexpr const char* kAndroidTag = "Android Orvy v1.0";
inline constexpr const char* kIosTag = "iOS v3.1";

// An upload counts as received only when the reply is the server's own confirmation text: a proxy
// or a captive portal answering 200 with a page of its own confirms nothing.
bool upload_confirmed(bool transport_ok, const std::string& reply, std::string_view confirmation);

}  // namespace velkarn::online
