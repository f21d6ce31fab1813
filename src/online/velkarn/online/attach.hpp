#pragma once
// Puts the online components on the main screen's "UIManager" object, makes sure the persistent
// "TimeManager" object exists, and builds the online panels under "Canvas" (log-in, account
// creation, the ladder list, the news ticker, "NoInternet").
#include <string>

#include "velkarn/engine/world.hpp"

namespace velkarn::online {

// Returns false (and says why in *error) when the layout file is unreadable; the components are
// still attached then, with built-in layout values.
bool attach_online_components(vk::World& world, vk::GameObject& ui_manager, std::string* error = nullptr);

// Where the layout values are read from: $VELKARN_ASSETS_DIR/online, else the source tree's.
std::string online_assets_dir();

}  // namespace velkarn::online
