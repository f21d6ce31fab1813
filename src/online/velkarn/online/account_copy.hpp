#pragma once
// The account as three copies: what the device holds now, what the server last confirmed (kept in
// the profile beside the values), and what the server holds at a log-in. What the device changed
// since the confirmed copy is exactly what the server has not had; everything else comes from the
// server. Nothing depends on how the game last ended (quit, kill, focus loss).
#include <optional>
#include <string>

#include "velkarn/engine/world.hpp"
#include "velkarn/online/main_screen.hpp"
#include "velkarn/wire/account_reply.hpp"

namespace velkarn::online {

// The profile key of the last copy the server confirmed (an account reply without password or token).
inline constexpr const char* kAccountConfirmedKey = "AccountConfirmed";

// The account values as the device holds them: the main screen's amounts when it is there (its
// ticker writes them to the profile once a second), else the profile's.
wire::AccountReply device_account(vk::KeyValueStore& store, MainScreen* screen);

// Writes the account's fields 1 to 12 into the profile keys, in the log-in reply's order.
void write_account(vk::KeyValueStore& store, const wire::AccountReply& account);

// The profile key of the copies sent since then whose confirmation never came (newest last): the
// server may have taken one of them all the same (its reply was lost, or the scene changed first).
inline constexpr const char* kAccountSentKey = "AccountSent";

// The confirmed copy: kept (which forgets the unconfirmed ones), read back (nullopt when there is
// none or it cannot be read).
void keep_confirmed(vk::KeyValueStore& store, const wire::AccountReply& account);
std::optional<wire::AccountReply> confirmed_copy(vk::KeyValueStore& store);
// Notes a copy as sent, before its reply.
void note_sent(vk::KeyValueStore& store, const wire::AccountReply& account);
// What the server's copy was made from: a copy this device sent that the server holds exactly,
// else the confirmed copy (nullopt when there is none).
std::optional<wire::AccountReply> merge_base(vk::KeyValueStore& store, const wire::AccountReply& server);

// The server's copy with the device's unsent changes on top: counts (gems, gold, energy, fans,
// experience, rank, each stat) take the server's value plus what the device added or spent since
// the confirmed copy; names, portraits, the flag and the tournament level take the device's value
// where the device changed them, else the server's; an achievement claimed on either side stays
// claimed.
wire::AccountReply merge_account(const wire::AccountReply& device, const wire::AccountReply& confirmed,
                                 const wire::AccountReply& server);

}  // namespace velkarn::online
