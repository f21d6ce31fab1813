#pragma once
// Checks an account reply before anything of it is written to the profile.
#include <string>
#include <vector>

namespace velkarn::online {

// Empty when fields 0 to 12 are all readable (five-item lists, numbers where numbers belong, stat
// strings of 21 digits, acceptable names); otherwise what is wrong, for the log (no values in it).
std::string check_account_reply(const std::vector<std::string>& fields);

}  // namespace velkarn::online
