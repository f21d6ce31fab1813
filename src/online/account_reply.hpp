#pragma once
// Reads the log-in reply: checks an account reply before anything of it is written to the
// profile, and says what to tell the player when the reply is a refusal of another kind.
#include <string>
#include <vector>

#include "velkarn/engine/services.hpp"

namespace velkarn::online {

// Empty when fields 0 to 12 are all readable (five-item lists, numbers where numbers belong, stat
// strings of 21 digits, acceptable names); otherwise what is wrong, for the log (no values in it).
std::string check_account_reply(const std::vector<std::string>& fields);

// The message for a log-in reply that holds no account because the server held the log-in back,
// was busy or failed; empty for any other reply (a wrong password, an unknown e-mail, no answer).
std::string login_refusal(const vk::HttpReply& reply);

}  // namespace velkarn::online
