#pragma once
// Runs a script of JSON lines (the script driver's language) in the open window: clicks, taps,
// keys and typing become real SDL events, so they take the same path as a user's; waits run
// frames that are drawn. Steps that need no input go to the script driver itself.
#include <iosfwd>
#include <string>

#include "velkarn/engine/script_driver.hpp"
#include "velkarn/frontend/window.hpp"

namespace velkarn::frontend {

// 0 when every step passed (or the script quit), 1 when a step failed ("script line N: ..." on
// `err`) or the window could not open. The window closes when the script ends.
int run_script_in_window(vk::World& world, WindowOptions options, vk::ScriptDriver& driver,
                         std::istream& script, std::ostream& err);
// "-" reads standard input. A file that cannot be read is a failure with a message.
int run_script_file_in_window(vk::World& world, const WindowOptions& options, vk::ScriptDriver& driver,
                              const std::string& path, std::ostream& err);

}  // namespace velkarn::frontend
