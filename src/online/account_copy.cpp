/*
 * Reconciles the device's profile with the server's account by a three-way merge. The device's
 * values are gathered into an account record, a base is chosen from copies kept in the store, and
 * what the device changed since that base is laid over the server's values. The store holds two
 * kinds of base: the last confirmed account and a short list of uploads sent since. An upload has
 * to be noted as sent for a lost confirmation to be recognised later, and confirming an account
 * empties that list.
 */
#include "velkarn/online/account_copy.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "velkarn/wire/limits.hpp"
#include "velkarn/wire/team_list.hpp"

namespace velkarn::online {

namespace {

// The position here is the index into an account's names, icons, stats and exp, and the text is
// part of the store keys, as in "MyTopName". Reordering or renaming would detach saved values from
// their player.
constexpr const char* kRoles[5] = {"Top", "Jung", "Mid", "Supp", "ADC"};

std::string key(const char* role, const char* field) {
    return std::string("My") + role + field;
}

// The achievements' claim keys ("hasClaimed" + n) the account carries.
constexpr int kClaimKeys = 16;
std::string claim_key(int n) {
    return "hasClaimed" + std::to_string(n);
}

long long clamp_ll(long long v, long long lo, long long hi) {
    return std::clamp(v, lo, hi);
}

// Adds the device's change since the base to the server's value: server 120, device 130 and base
// 100 give 150. The sum is formed in long long so that it cannot overflow int before the clamp.
int count(int server, int device, int confirmed, long long lo, long long hi) {
    const long long v = static_cast<long long>(server) + device - confirmed;
    return static_cast<int>(clamp_ll(v, lo, hi));
}

// The same delta rule for fractional values; a NaN or infinite result falls back to the server's
// value, which is then not clamped.
double amount(double server, double device, double confirmed, double lo, double hi) {
    const double v = server + (device - confirmed);
    return std::isfinite(v) ? std::clamp(v, lo, hi) : server;
}

// For values that cannot be added up: a device change wins even if the server's value changed too.
// The result refers to one of the arguments, so copy it before they go away.
template <class T>
const T& changed_or(const T& server, const T& device, const T& confirmed) {
    return device == confirmed ? server : device;
}

// Stats are seven three-digit fields; each one moves by what the device trained (or reset).
std::string stats(const std::string& server, const std::string& device, const std::string& confirmed) {
    if (device == confirmed) return server;
    // Without three well-formed strings no per-field difference exists, so the device's string is
    // taken whole.
    if (!wire::is_stat_string(server) || !wire::is_stat_string(device) || !wire::is_stat_string(confirmed))
        return device;
    std::string out;
    for (std::size_t i = 0; i < 21; i += 3) {
        const int s = std::stoi(server.substr(i, 3)), d = std::stoi(device.substr(i, 3)),
                  c = std::stoi(confirmed.substr(i, 3));
        char buf[8];
        // With server 010, device 015 and base 012 the field becomes 013. The clamp keeps each
        // field at three digits, which the fixed offsets above depend on.
        std::snprintf(buf, sizeof buf, "%03d", std::clamp(s + d - c, 0, 999));
        out += buf;
    }
    return out;
}

// Password and token are blanked so that neither reaches the store, and so that a kept copy can
// equal a server account whose two fields were cleared likewise.
std::string as_copy(const wire::AccountReply& account) {
    wire::AccountReply copy = account;
    copy.password.clear();
    copy.token.clear();
    return wire::format_account_reply(copy);
}

}  // namespace

// While the screen is attached, gems, energy, gold and fans come from its live values instead of
// the store. Password and token are left unset.
wire::AccountReply device_account(vk::KeyValueStore& store, MainScreen* screen) {
    const bool on = screen && screen->attached();
    wire::AccountReply a;
    a.team_name = store.get_string("MyTeamName");
    a.flag = store.get_int("MyFlag");
    for (int i = 0; i < 5; ++i) {
        const auto n = static_cast<std::size_t>(i);
        a.names[n] = store.get_string(key(kRoles[i], "Name"));
        a.icons[n] = store.get_int(key(kRoles[i], "Icon"));
        a.stats[n] = store.get_string(key(kRoles[i], "Stats"));
        a.exp[n] = store.get_int(key(kRoles[i], "Exp"));
    }
    a.gems = on ? screen->Gems() : store.get_int("MyGems");
    a.energy = on ? screen->Energy() : store.get_float("MyEnergy");
    a.gold = on ? screen->Money() : store.get_float("MyGold");
    a.fans = on ? screen->Fans() : store.get_int("MyFans");
    a.rank = store.get_int("MyTeamRank");
    a.tournament_level = store.get_int("TournamentLevel");
    for (int n = 1; n <= kClaimKeys; ++n)
        if (store.get_int(claim_key(n)) == 1) a.claimed += (a.claimed.empty() ? "" : ",") + std::to_string(n);
    return a;
}

void write_account(vk::KeyValueStore& store, const wire::AccountReply& a) {
    store.set_string("MyTeamName", a.team_name);
    store.set_int("MyFlag", a.flag);
    for (int i = 0; i < 5; ++i)
        store.set_string(key(kRoles[i], "Name"), a.names[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 5; ++i) store.set_int(key(kRoles[i], "Icon"), a.icons[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 5; ++i)
        store.set_string(key(kRoles[i], "Stats"), a.stats[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 5; ++i) store.set_int(key(kRoles[i], "Exp"), a.exp[static_cast<std::size_t>(i)]);
    store.set_int("MyGems", a.gems);
    store.set_float("MyEnergy", static_cast<float>(a.energy));
    store.set_float("MyGold", static_cast<float>(a.gold));
    store.set_int("MyFans", a.fans);
    store.set_int("MyTeamRank", a.rank);
    store.set_int("TournamentLevel", a.tournament_level);
    const auto claimed = wire::split(a.claimed, ',');
    for (int n = 1; n <= kClaimKeys; ++n) {
        // The list is authoritative: a claim missing from it is reset to 0, so a merge must pass
        // the union of both sides.
        const int want =
            std::find(claimed.begin(), claimed.end(), std::to_string(n)) != claimed.end() ? 1 : 0;
        if (store.get_int(claim_key(n)) != want) store.set_int(claim_key(n), want);
    }
}

// Takes the account as the server holds it, not the merged one; otherwise device changes still to
// be uploaded would no longer show as differences.
void keep_confirmed(vk::KeyValueStore& store, const wire::AccountReply& account) {
    store.set_string(kAccountConfirmedKey, as_copy(account));
    store.set_string(kAccountSentKey, "");
    // Losing this write to a kill would count the confirmed changes again at the next log-in.
    store.flush();
}

std::optional<wire::AccountReply> confirmed_copy(vk::KeyValueStore& store) {
    const std::string text = store.get_string(kAccountConfirmedKey);
    if (text.empty()) return std::nullopt;
    return wire::parse_account_reply(text);
}

void note_sent(vk::KeyValueStore& store, const wire::AccountReply& account) {
    // A few are enough: a later one the server took replaces the earlier ones.
    constexpr std::size_t kKept = 8;
    auto sent = wire::split(store.get_string(kAccountSentKey), '\n');
    // An empty list can split into one empty entry, which would otherwise be kept as a blank line.
    if (sent.size() == 1 && sent[0].empty()) sent.clear();
    sent.push_back(as_copy(account));
    // The oldest entries go first: a ninth copy pushes out the first.
    if (sent.size() > kKept) sent.erase(sent.begin(), sent.end() - kKept);
    store.set_string(kAccountSentKey, wire::join(sent, '\n'));
    store.flush();
}

// Finds the base for a merge, newest upload first. A sent copy equal to the server's account shows
// that the upload arrived even if its confirmation did not. With 5 gems confirmed, 8 sent and 8 on
// the server, the old base would give 8 + 8 - 5 = 11; the sent copy gives 8. The comparison covers
// the whole record, so the caller clears the server's password and token first.
std::optional<wire::AccountReply> merge_base(vk::KeyValueStore& store, const wire::AccountReply& server) {
    const auto sent = wire::split(store.get_string(kAccountSentKey), '\n');
    for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
        if (it->empty()) continue;
        auto copy = wire::parse_account_reply(*it);
        if (copy && *copy == server) return copy;
    }
    return confirmed_copy(store);
}

wire::AccountReply merge_account(const wire::AccountReply& d, const wire::AccountReply& c,
                                 const wire::AccountReply& s) {
    // Starting from the server's record leaves fields not merged below, such as the team name, as
    // the server has them.
    wire::AccountReply m = s;
    m.flag = changed_or(s.flag, d.flag, c.flag);
    for (std::size_t i = 0; i < 5; ++i) {
        m.names[i] = changed_or(s.names[i], d.names[i], c.names[i]);
        m.icons[i] = changed_or(s.icons[i], d.icons[i], c.icons[i]);
        m.stats[i] = stats(s.stats[i], d.stats[i], c.stats[i]);
        m.exp[i] = count(s.exp[i], d.exp[i], c.exp[i], 0, wire::kCountMax);
    }
    m.gems = count(s.gems, d.gems, c.gems, -wire::kCountMax, wire::kCountMax);
    m.fans = count(s.fans, d.fans, c.fans, 0, wire::kCountMax);
    m.rank = count(s.rank, d.rank, c.rank, wire::kRankMin, wire::kRankMax);
    m.tournament_level = changed_or(s.tournament_level, d.tournament_level, c.tournament_level);
    // A reward paid on either side stays paid.
    m.claimed = wire::union_claimed(d.claimed, s.claimed);
    m.gold = amount(s.gold, d.gold, c.gold, -wire::kResourceMax, wire::kResourceMax);
    // Energy is capped at 100 by play; what two devices gained adds up to no more than either had.
    const double energy_cap = std::max({100.0, s.energy, d.energy});
    // Server 90, device 80 and base 50 would make 120, which the cap cuts to 100.
    m.energy = amount(s.energy, d.energy, c.energy, -wire::kResourceMax, energy_cap);
    return m;
}

}  // namespace velkarn::online
