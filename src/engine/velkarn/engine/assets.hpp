#pragma once
#include <string>

namespace vk {

// The content folder: $VELKARN_ASSETS_DIR when set and not empty, else the one this build was
// made with (the source tree's assets/, or the page's packed files in the browser).
std::string assets_dir();

}  // namespace vk
