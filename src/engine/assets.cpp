/*
 * Finds the asset folder and loads JSON files, reporting failure through a return value and a
 * message.
 */
#include "velkarn/engine/assets.hpp"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

namespace vk {

std::string assets_dir() {
    // An empty variable counts as unset.
    if (const char* env = std::getenv("VELKARN_ASSETS_DIR"); env && *env) return env;
    return VELKARN_DEFAULT_ASSETS_DIR;
}

bool read_json_file(const std::string& path, nlohmann::json& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    // With exceptions off, bad text gives a discarded value, and `out` stays untouched.
    auto parsed = nlohmann::json::parse(in, nullptr, false);
    if (parsed.is_discarded()) {
        error = path + ": not valid JSON";
        return false;
    }
    out = std::move(parsed);
    return true;
}

}  // namespace vk
