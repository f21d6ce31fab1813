#include "velkarn/engine/assets.hpp"

#include <cstdlib>

namespace vk {

std::string assets_dir() {
    if (const char* env = std::getenv("VELKARN_ASSETS_DIR"); env && *env) return env;
    return VELKARN_DEFAULT_ASSETS_DIR;
}

}  // namespace vk
