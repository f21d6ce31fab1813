// The server clock's reply "MM-DD-YYYY/HH:MM:SS/...": split as the clock splits it, then read.
// A reading either fails or gives a time that formats and reads back to itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "velkarn/economy/time_manager.hpp"

// The clock's component reaches the main screen through this; the fuzzer never builds a scene.
namespace velkarn::ports {
std::shared_ptr<MainScreen> find_main_screen(vk::World&) {
    return nullptr;
}
}  // namespace velkarn::ports

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto slash = text.find('/');
    if (slash == std::string::npos) return 0;
    const std::string date = text.substr(0, slash);
    const auto next = text.find('/', slash + 1);
    const std::string time =
        text.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1);
    const auto t = velkarn::economy::parse_server_time(date, time);
    if (!t) return 0;
    const auto [d2, t2] = velkarn::economy::format_server_time(*t);
    const auto back = velkarn::economy::parse_server_time(d2, t2);
    if (!back || *back != *t) std::abort();
    return 0;
}
