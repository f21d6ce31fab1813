#pragma once
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace vk {

// The content folder: $VELKARN_ASSETS_DIR when set and not empty, else the one this build was
// made with (the source tree's assets/, or the page's packed files in the browser).
std::string assets_dir();

// Reads a content file as JSON. False with "PATH: cannot be read" or "PATH: not valid JSON" in
// `error`; `out` is then left as it was.
bool read_json_file(const std::string& path, nlohmann::json& out, std::string& error);

}  // namespace vk
