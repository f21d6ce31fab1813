#include "velkarn/server/server.hpp"
#include "velkarn/server/web_files.hpp"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "auth.hpp"
#include "hash_pool.hpp"
#include "http_front.hpp"
#include "ladder.hpp"
#include "login_limit.hpp"
#include "metrics.hpp"
#include "seed.hpp"
#include "session_teams.hpp"
#include "store.hpp"
#include "velkarn/wire/account_reply.hpp"
#include "velkarn/wire/endpoints.hpp"
#include "velkarn/wire/fields.hpp"
#include "velkarn/wire/limits.hpp"
#include "velkarn/wire/login.hpp"
#include "velkarn/wire/names.hpp"
#include "velkarn/wire/team_list.hpp"

namespace velkarn::server {
namespace {

using wire::kTokenField;

constexpr std::size_t kMaxField = 1024;  // bytes; the whole body is capped at 64 KiB (kMaxBody)
constexpr std::size_t kMaxBody = 64 * 1024;
constexpr int kRankFloor = static_cast<int>(wire::kRankMin);
using wire::kCountMax;
using wire::kFlagMax;
using wire::kIconMax;
using wire::kRankMax;
using wire::kResourceMax;
using wire::kTournamentMax;

struct Reply {
    Reply() = default;
    Reply(int s, std::string b) : status(s), body(std::move(b)) {}
    // A body shared with other readers (the ladder), sent from where it lies.
    Reply(int s, std::shared_ptr<const std::string> b) : status(s), shared_body(std::move(b)) {}

    int status = 200;
    std::string body;
    std::shared_ptr<const std::string> shared_body;
};

Reply bad(std::string message) {
    return {400, std::move(message)};
}
Reply unauthorized() {
    return {401, std::string(wire::kUnauthorized)};
}
Reply busy() {
    return {503, std::string(wire::kServerBusy)};
}

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Reads and checks form fields; the first problem found becomes the reply.
class Form {
  public:
    explicit Form(const httplib::Request& req) : req_(req) {}

    bool has(const std::string& name) const { return req_.has_param(name); }

    std::optional<std::string> text(const std::string& name, std::size_t max_bytes = kMaxField,
                                    bool required = true) {
        if (!error_.empty()) return std::nullopt;
        const auto n = std::max(req_.get_param_value_count(name), raw_count(name));
        if (n == 0) {
            if (required) error_ = "missing field: " + name;
            return std::nullopt;
        }
        if (n > 1) {
            error_ = "duplicated field: " + name;
            return std::nullopt;
        }
        auto v = req_.get_param_value(name);
        if (v.size() > max_bytes) {
            error_ = "field too long: " + name;
            return std::nullopt;
        }
        return v;
    }

    // Text without control characters and valid as UTF-8.
    std::optional<std::string> plain(const std::string& name, std::size_t max_bytes = kMaxField,
                                     bool required = true) {
        auto v = text(name, max_bytes, required);
        if (v && wire::has_control_chars(*v)) {
            error_ = "field holds control characters or invalid text: " + name;
            return std::nullopt;
        }
        return v;
    }

    // A password, token or key: taken from the form body only. A query string ends up in the
    // access logs of every proxy on the way, so a secret found there is refused, not used.
    std::optional<std::string> secret(const std::string& name, std::size_t max_bytes, bool required = true) {
        if (!error_.empty()) return std::nullopt;
        if (in_query(name)) return fail<std::string>("send " + name + " in the form body, not in the URL");
        return text(name, max_bytes, required);
    }

    std::optional<long long> integer(const std::string& name, long long lo, long long hi) {
        const auto v = text(name, 32);
        if (!v) return std::nullopt;
        const auto n = wire::parse_int(*v);
        if (!n) return fail<long long>("not a whole number: " + name);
        if (*n < lo || *n > hi) {
            return fail<long long>("out of range: " + name + " (" + std::to_string(lo) + " to " +
                                   std::to_string(hi) + ")");
        }
        return *n;
    }

    std::optional<double> decimal(const std::string& name, double lo, double hi) {
        const auto v = text(name, 32);
        if (!v) return std::nullopt;
        const auto d = wire::parse_decimal(*v);
        if (!d) return fail<double>("not a number: " + name);
        if (*d < lo || *d > hi) return fail<double>("out of range: " + name);
        return *d;
    }

    std::optional<std::string> team_name(const std::string& name) {
        auto v = text(name, 256);
        if (!v) return std::nullopt;
        if (auto why = wire::check_team_name(*v)) return fail<std::string>(*why);
        return v;
    }

    std::optional<std::string> player_name(const std::string& name) {
        auto v = text(name, 256);
        if (!v) return std::nullopt;
        if (auto why = wire::check_player_name(*v)) return fail<std::string>(*why);
        return v;
    }

    // Five items joined by ","; each checked by `item`, which returns a reason on failure.
    template <typename Check>
    std::optional<std::string> list5(const std::string& name, Check&& item) {
        auto v = text(name);
        if (!v) return std::nullopt;
        const auto items = wire::split(*v, ',');
        if (items.size() != 5) return fail<std::string>("expected five items separated by ',': " + name);
        for (const auto& i : items) {
            if (auto why = item(i)) return fail<std::string>(*why + ": " + name);
        }
        return v;
    }

    std::optional<std::string> names5(const std::string& name) {
        return list5(name, [](const std::string& i) { return wire::check_player_name(i); });
    }
    std::optional<std::string> ints5(const std::string& name, long long lo, long long hi) {
        return list5(name, [&](const std::string& i) -> std::optional<std::string> {
            const auto n = wire::parse_int(i);
            if (!n || *n < lo || *n > hi)
                return "items must be whole numbers from " + std::to_string(lo) + " to " + std::to_string(hi);
            return std::nullopt;
        });
    }
    std::optional<std::string> stats5(const std::string& name) {
        return list5(name, [](const std::string& i) -> std::optional<std::string> {
            if (!wire::is_stat_string(i)) return "stat strings must be 21 digits";
            return std::nullopt;
        });
    }

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

  private:
    template <typename T>
    std::optional<T> fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
        return std::nullopt;
    }

    // The HTTP layer folds a field sent twice with the same value into one; the raw form still
    // shows both, and a duplicate is refused whatever its value.
    std::size_t raw_count(const std::string& name) const {
        const std::string& b = req_.body;
        std::size_t n = 0;
        for (std::size_t at = 0; at <= b.size();) {
            const auto end = std::min(b.find('&', at), b.size());
            if (end - at > name.size() && b.compare(at, name.size(), name) == 0 && b[at + name.size()] == '=')
                ++n;
            at = end + 1;
        }
        return n;
    }

    bool in_query(const std::string& name) const {
        const auto q = req_.target.find('?');
        if (q == std::string::npos) return false;
        const std::string_view query = std::string_view(req_.target).substr(q + 1);
        for (std::size_t at = 0; at <= query.size();) {
            const auto end = std::min(query.find('&', at), query.size());
            const auto piece = query.substr(at, end - at);
            if (url_decode(piece.substr(0, piece.find('='))) == name) return true;
            at = end + 1;
        }
        return false;
    }

    static std::string url_decode(std::string_view in) {
        std::string out;
        for (std::size_t i = 0; i < in.size(); ++i) {
            if (in[i] == '+') {
                out += ' ';
            } else if (in[i] == '%' && i + 2 < in.size() &&
                       std::isxdigit(static_cast<unsigned char>(in[i + 1])) &&
                       std::isxdigit(static_cast<unsigned char>(in[i + 2]))) {
                out += static_cast<char>(std::stoi(std::string(in.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                out += in[i];
            }
        }
        return out;
    }

    const httplib::Request& req_;
    std::string error_;
};

bool email_ok(const std::string& e) {
    return e.size() >= 7 && e.size() <= 254 && e.find('@') != std::string::npos &&
           e.find('.') != std::string::npos;
}

std::string utc_time_text() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%m-%d-%Y/%H:%M:%S", &tm);
    return buf;
}

thread_local std::chrono::steady_clock::time_point t_request_start;
// Set by a handler whose reply is made later: this pass writes nothing and logs nothing.
thread_local bool t_put_off = false;

// The address a log-in is counted under. IPv6 by its /64, which is what one subscriber holds.
std::string source_key(const std::string& address) {
    in6_addr a6{};
    if (address.find(':') != std::string::npos && ::inet_pton(AF_INET6, address.c_str(), &a6) == 1 &&
        !IN6_IS_ADDR_V4MAPPED(&a6)) {
        for (int i = 8; i < 16; ++i) a6.s6_addr[i] = 0;
        char buf[INET6_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET6, &a6, buf, sizeof buf) != nullptr) return std::string(buf) + "/64";
    }
    return address;
}

}  // namespace

std::string describe_db(const std::string& db) {
    if (db.rfind("sqlite:", 0) == 0) return db;
    // postgresql://user:password@host:port/db?opts -> postgresql://host:port/db
    const auto scheme_end = db.find("://");
    if (scheme_end == std::string::npos) return "(unrecognised database setting)";
    auto rest = db.substr(scheme_end + 3);
    const auto at = rest.rfind('@');
    if (at != std::string::npos) rest = rest.substr(at + 1);
    const auto q = rest.find('?');
    if (q != std::string::npos) rest = rest.substr(0, q);
    return db.substr(0, scheme_end + 3) + rest;
}

struct GameServer::Impl {
    ServerOptions opt;
    std::unique_ptr<Store> store;
    Ladder ladder;
    SessionTeams session_teams;
    std::unique_ptr<Metrics> metrics;
    std::unique_ptr<HashPool> hashing;  // outlives the HTTP server, whose handlers use it
    Router http;
    std::unique_ptr<HttpFront> front;
    std::thread thread;
    int port = 0;
    mutable std::mutex state_mutex;
    std::condition_variable stopped_cv;
    bool running = false;
    std::vector<std::string> paths;
    LoginLimit login_limit;

    explicit Impl(ServerOptions o) : opt(std::move(o)) {
        login_limit.free_attempts = opt.login_attempts;
        login_limit.longest_wait_s = opt.login_window_s;
    }

    // The client's address: the peer, or behind a trusted proxy the last address that proxy put
    // into X-Forwarded-For (anything before it came from the client and proves nothing).
    std::string client_address(const httplib::Request& req) const {
        const auto& trusted = opt.trusted_proxies;
        if (std::find(trusted.begin(), trusted.end(), req.remote_addr) == trusted.end())
            return req.remote_addr;
        const auto n = req.get_header_value_count("X-Forwarded-For");
        if (n == 0) return req.remote_addr;
        const auto chain = req.get_header_value("X-Forwarded-For", n - 1);
        auto last = chain.substr(chain.rfind(',') == std::string::npos ? 0 : chain.rfind(',') + 1);
        last.erase(0, last.find_first_not_of(' '));
        last.erase(last.find_last_not_of(' ') + 1);
        return last.empty() ? req.remote_addr : last;
    }

    std::string path(const char* name) const { return opt.prefix + "/" + name; }

    // The browser version of the game on the same origin as the endpoints it calls.
    void route_web() {
        paths.push_back(kWebRoot);
        http.Get("/play",
                 [](const httplib::Request&, httplib::Response& res) { res.set_redirect(kWebRoot); });
        http.Get(R"(/play/[A-Za-z0-9._-]*)", [this](const httplib::Request& req, httplib::Response& res) {
            auto file = read_web_file(opt.web_dir, req.path,
                                      accepts_gzip(req.get_header_value(Router::kAcceptEncoding)));
            if (!file) {
                res.status = 404;
                return;
            }
            if (!file->content_encoding.empty()) res.set_header("Content-Encoding", file->content_encoding);
            res.set_header("Vary", "Accept-Encoding");
            res.set_header("Cache-Control", "no-cache");
            res.set_header("X-Content-Type-Options", "nosniff");
            res.set_content(file->body, file->content_type);  // copied: httplib 0.11 cannot take it
        });
    }

    // Resolves tokenPost to its account, or nullopt.
    std::optional<Account> session(Form& f) {
        const auto token = f.secret(std::string(kTokenField), 128, false);
        if (!token || token->empty()) return std::nullopt;
        return store->account_by_session(token_digest(*token), now_seconds());
    }

    // The team of a live session, for the draws that only ask who is asking: remembered a short
    // while, since the game asks for an opponent with its session again and again.
    std::optional<std::string> session_team(Form& f) {
        const auto token = f.secret(std::string(kTokenField), 128, false);
        if (!token || token->empty()) return std::nullopt;
        const auto digest = token_digest(*token);
        const auto now = now_seconds();
        if (auto team = session_teams.find(digest, now)) return team;
        const auto account = store->account_by_session(digest, now);
        if (!account) return std::nullopt;
        session_teams.put(digest, account->team_name, now);
        return account->team_name;
    }

    // The ladder id of the asking team (by session, else by posted team name), 0 when unknown.
    // Looked up in the snapshot the opponent is drawn from: a team not in it cannot be drawn.
    std::int64_t asker_id(Form& f, const LadderSnapshot& snap) {
        std::string name;
        if (auto team = session_team(f)) {
            name = std::move(*team);
        } else if (auto posted = f.text("teamnamePost", 256, false)) {
            name = *posted;
        }
        if (name.empty()) return 0;
        const auto it = snap.index_by_name.find(name);
        return it != snap.index_by_name.end() ? snap.teams[it->second].id : 0;
    }

    Reply check_name_taken(const httplib::Request& req) {
        Form f(req);
        const auto name = f.team_name("teamnamePost");
        if (!f.ok()) return bad(f.error());
        if (store->team_name_taken(*name)) return {200, std::string(wire::kNameTaken)};
        return {200, "name available"};
    }

    Reply check_account(const httplib::Request& req) {
        Form f(req);
        const auto email = f.plain("emailPost", 254);
        const auto password = f.secret(std::string(wire::kPasswordField), 256, false);
        if (!f.ok()) return bad(f.error());
        const auto account = store->account_by_email(*email);
        if (!password) {
            // The e-mail check of account creation: existence only, never account data.
            return {200, account ? "Email exists." : std::string(wire::kEmailMissing)};
        }
        if (!account) return {200, std::string(wire::kEmailMissing)};
        // A place for the hash first, then the attempt is counted, then the hash runs: guesses
        // sent all at once are counted before any of them is checked.
        auto ticket = hashing->reserve();
        if (!ticket) return busy();
        const auto source = source_key(client_address(req));
        const auto now = now_seconds();
        if (const auto wait = store->take_login_attempt(account->id, source, now, login_limit); wait > 0) {
            return {429, wire::format_held_back(wait)};
        }
        const auto& digest = account->password_digest;
        if (!ticket->run([&] { return verify_password(digest, *password); })) {
            return {200, std::string(wire::kWrongPassword)};
        }
        store->clear_login_attempts(account->id, source);
        const auto token = new_token();
        store->create_session(token_digest(token), account->id, now + opt.session_lifetime_s, now);
        wire::AccountReply r;
        r.password = *password;  // echoes only what the device sent, after verifying it
        r.team_name = account->team_name;
        r.flag = account->flag;
        auto fill_text = [](const std::string& joined, std::array<std::string, 5>& out) {
            const auto items = wire::split(joined, ',');
            for (std::size_t i = 0; i < 5 && i < items.size(); ++i) out[i] = items[i];
        };
        auto fill_int = [](const std::string& joined, std::array<int, 5>& out) {
            const auto items = wire::split(joined, ',');
            for (std::size_t i = 0; i < 5 && i < items.size(); ++i) {
                out[i] = static_cast<int>(wire::parse_int(items[i]).value_or(0));
            }
        };
        fill_text(account->player_names, r.names);
        fill_int(account->player_icons, r.icons);
        fill_text(account->player_stats, r.stats);
        fill_int(account->player_exp, r.exp);
        r.gems = account->gems;
        r.energy = account->energy;
        r.gold = account->gold;
        r.fans = account->fans;
        r.rank = account->team_rank;
        r.tournament_level = account->tournament_level;
        r.token = token;
        r.claimed = store->claimed(account->id);
        return {200, wire::format_account_reply(r)};
    }

    Reply add_account(const httplib::Request& req) {
        Form f(req);
        Account a;
        const auto email = f.plain("emailPost", 254);
        const auto password = f.secret(std::string(wire::kPasswordField), 256);
        const auto platform = f.plain("platformPost", 64);
        const auto team = f.team_name("teamnamePost");
        const auto flag = f.integer("teamflagPost", 0, kFlagMax);
        const auto names = f.names5("playernamesPost");
        const auto icons = f.ints5("playericonsPost", 0, kIconMax);
        const auto stats = f.stats5("playerstatsPost");
        const auto exp = f.ints5("playerexpPost", 0, kCountMax);
        const auto gems = f.integer("GemsPost", -kCountMax, kCountMax);
        const auto energy = f.decimal("EnergyPost", -kResourceMax, kResourceMax);
        const auto gold = f.decimal("GoldPost", -kResourceMax, kResourceMax);
        const auto fans = f.integer("FansPost", 0, kCountMax);
        const auto rank = f.integer("teamrankPost", kRankFloor, kRankMax);
        if (!f.ok()) return bad(f.error());
        if (!email_ok(*email)) return bad("invalid e-mail address");
        if (password->empty()) return bad("password is empty");
        if (wire::has_control_chars(*password))
            return bad("password holds control characters or invalid text");
        // The log-in reply is split at ";", so such a password could never log in.
        if (password->find(';') != std::string::npos) return bad("password may not contain ';'");
        if (store->account_by_email(*email)) return {409, "Email already exists."};
        auto ticket = hashing->reserve();
        if (!ticket) return busy();
        const auto digest = ticket->run([&] { return hash_password(*password); });
        if (!digest) return {500, "server error"};
        a.email = *email;
        a.password_digest = *digest;
        a.platform = *platform;
        a.team_name = *team;
        a.flag = static_cast<int>(*flag);
        a.player_names = *names;
        a.player_icons = *icons;
        a.player_stats = *stats;
        a.player_exp = *exp;
        a.gems = static_cast<int>(*gems);
        a.energy = *energy;
        a.gold = *gold;
        a.fans = static_cast<int>(*fans);
        a.team_rank = static_cast<int>(*rank);
        a.tournament_level = 0;
        switch (store->create_account(a)) {
            case CreateResult::created:
                spdlog::info("account created for team '{}'", a.team_name);
                return {200, "Account created."};
            case CreateResult::email_taken:
                return {409, "Email already exists."};
            case CreateResult::name_taken:
                return {409, "Team name taken."};
        }
        return {500, "server error"};
    }

    Reply get_users(const httplib::Request& req) {
        auto snap = ladder.snapshot();
        if (req.has_param(std::string(wire::kLadderViewField))) {
            return {200, ladder_view(*snap, req.get_param_value("teamnamePost"))};
        }
        // Every download of one ladder shares its text: the reply holds the snapshot alive
        // until sent, whatever recomputations happen meanwhile.
        const std::string* text = &snap->serialized;
        return {200, std::shared_ptr<const std::string>(std::move(snap), text)};
    }

    Reply get_enemy(const httplib::Request& req) {
        Form f(req);
        const auto position = f.integer("rank", -kCountMax, kCountMax);
        if (!f.ok()) return bad(f.error());
        const auto snap = ladder.snapshot();
        const auto asker = asker_id(f, *snap);
        if (!f.ok()) return bad(f.error());
        const int at = pick_enemy_index(*snap, *position, asker);
        if (at < 0) return {200, "end"};
        return {200, wire::format_team_list({snap->teams[static_cast<std::size_t>(at)]})};
    }

    Reply tourney_enemies(const httplib::Request& req) {
        Form f(req);
        const auto rank = f.integer("rank", -kCountMax, kCountMax);
        if (!f.ok()) return bad(f.error());
        const auto snap = ladder.snapshot();
        const auto asker = asker_id(f, *snap);
        if (!f.ok()) return bad(f.error());
        thread_local std::mt19937_64 rng{std::random_device{}()};
        const auto picks = pick_tournament_indexes(*snap, *rank, asker, 8, rng());
        std::vector<wire::TeamRecord> teams;
        teams.reserve(picks.size());
        for (const auto i : picks) teams.push_back(snap->teams[i]);
        // The reader skips the last three "|" pieces of the list: a closing record of three
        // pieces without keys keeps every real record whole.
        return {200, wire::format_team_list(teams, "tournament|teams|end;")};
    }

    Reply update_user(const httplib::Request& req) {
        Form f(req);
        const auto name = f.team_name("teamnamePost");
        const auto rank = f.integer("rankPost", kRankFloor, kRankMax);
        const auto games = f.integer("gamesPost", 0, kCountMax);
        if (!f.ok()) return bad(f.error());
        const auto account = session(f);
        if (!f.ok()) return bad(f.error());
        if (!account) return unauthorized();
        const auto team = store->team_by_name(*name);
        if (!team) return {404, "unknown team"};
        if (team->account_id && *team->account_id == account->id) {
            store->set_rank_games(team->id, static_cast<int>(*rank), static_cast<int>(*games));
            ladder.touch();
            return {200, "Updated"};
        }
        // Another team's values: the game sends its opponent's rank and game count after a ranked
        // match exactly as they were served, since a match changes only the player's own team. So
        // nothing is taken from them: taking them let any account move any team without a match.
        return {200, "ignored"};
    }

    Reply update_games(const httplib::Request& req) {
        Form f(req);
        const auto name = f.team_name("teamnamePost");
        const auto games = f.integer("gamesPost", 0, kCountMax);
        if (!f.ok()) return bad(f.error());
        const auto account = session(f);
        if (!f.ok()) return bad(f.error());
        if (!account) return unauthorized();
        const auto team = store->team_by_name(*name);
        if (!team) return {404, "unknown team"};
        if (!team->account_id || *team->account_id != account->id) return unauthorized();
        store->set_games(team->id, static_cast<int>(*games));
        ladder.touch();
        return {200, "Updated"};
    }

    Reply update_account(const httplib::Request& req) {
        Form f(req);
        const auto name = f.team_name("teamnamePost");
        const auto stats = f.stats5("playerstatsPost");
        const auto exp = f.ints5("playerexpPost", 0, kCountMax);
        const auto gems = f.integer("GemsPost", -kCountMax, kCountMax);
        const auto energy = f.decimal("EnergyPost", -kResourceMax, kResourceMax);
        const auto gold = f.decimal("GoldPost", -kResourceMax, kResourceMax);
        const auto fans = f.integer("FansPost", 0, kCountMax);
        const auto rank = f.integer("teamrankPost", kRankFloor, kRankMax);
        const auto names = f.names5("playernamesPost");
        const auto icons = f.ints5("playerniconsPost", 0, kIconMax);
        const auto tournament = f.integer("tournamentPost", 0, kTournamentMax);
        // Optional: a device that never claimed an achievement does not send it.
        const auto claimed_text = f.text("claimedPost", wire::kClaimedMaxChars, false);
        if (!f.ok()) return bad(f.error());
        const auto claimed =
            claimed_text ? wire::normalize_claimed(*claimed_text) : std::optional<std::string>("");
        if (!claimed) return bad("claimedPost: not a list of achievement numbers");
        const auto token = f.secret(std::string(kTokenField), 128, false);
        if (!f.ok()) return bad(f.error());
        if (!token || token->empty()) return unauthorized();
        AccountUpdate u;
        u.player_names = *names;
        u.player_icons = *icons;
        u.player_stats = *stats;
        u.player_exp = *exp;
        u.gems = static_cast<int>(*gems);
        u.energy = *energy;
        u.gold = *gold;
        u.fans = static_cast<int>(*fans);
        u.team_rank = static_cast<int>(*rank);
        u.tournament_level = static_cast<int>(*tournament);
        // Only the session of the named team's account changes it, checked in the same statement.
        auto digest = token_digest(*token);
        if (!store->writes_uploads_later()) {
            const bool changed = store->update_account_for_session(digest, now_seconds(), *name, u);
            return uploaded(changed, digest, *claimed);
        }
        // Answered after its group's commit; no thread waits for it meanwhile.
        auto later = Router::later();
        t_put_off = true;
        store->submit_account_update(digest, now_seconds(), *name, std::move(u),
                                     [this, later, digest, claimed = *claimed, path = req.path,
                                      start = t_request_start](bool changed, std::exception_ptr error) {
                                         later->finish([=, this](httplib::Response& res) {
                                             t_request_start =
                                                 start;  // the log and metrics time the whole request
                                             write_reply(res, guarded(path, [&] {
                                                             if (error) std::rethrow_exception(error);
                                                             return uploaded(changed, digest, claimed);
                                                         }));
                                         });
                                     });
        return {};
    }

    // After the upload's commit: the achievements it claims are kept too.
    Reply uploaded(bool changed, const std::string& digest, const std::string& claimed) {
        if (!changed) return unauthorized();
        if (!claimed.empty())
            if (const auto account = store->account_by_session(digest, now_seconds()))
                store->add_claimed(account->id, claimed);
        return {200, "Account updated"};
    }

    Reply update_ranks(const httplib::Request&) {
        ladder.recompute(*store);
        return {200, std::string(wire::kRanksUpdated)};
    }

    Reply add_user(const httplib::Request& req) {
        Form f(req);
        Team t;
        const auto name = f.team_name("teamnamePost");
        const auto flag = f.integer("teamflagPost", 0, kFlagMax);
        const auto is_ai = f.integer("isaiPost", 0, 1);
        const auto rank = f.integer("rankPost", kRankFloor, kRankMax);
        for (int i = 0; i < 5; ++i) {
            const auto p = f.player_name("p" + std::to_string(i + 1) + "namePost");
            if (p) t.players[static_cast<std::size_t>(i)] = *p;
        }
        const auto others = f.plain("othersPost", 64);
        if (!f.ok()) return bad(f.error());
        t.name = *name;
        t.flag = static_cast<int>(*flag);
        t.is_ai = *is_ai == 1;
        t.rank = static_cast<int>(*rank);
        t.games = 0;
        t.others = *others;
        if (t.is_ai) {
            const auto key = f.secret(std::string(wire::kAdminKeyField), 256, false);
            if (!f.ok()) return bad(f.error());
            if (opt.admin_key.empty() || !key || !secrets_equal(*key, opt.admin_key)) return unauthorized();
            if (!store->add_team(t)) return {409, "Team name taken."};
            ladder.touch();
            return {200, "Team added"};
        }
        const auto account = session(f);
        if (!f.ok()) return bad(f.error());
        if (!account || account->team_name != t.name) return unauthorized();
        if (store->team_by_name(t.name)) return {200, "Team already on the ladder"};
        t.account_id = account->id;
        if (!store->add_team(t)) return {200, "Team already on the ladder"};
        ladder.touch();
        spdlog::info("team '{}' joined the ladder", t.name);
        return {200, "Team added"};
    }

    void route_get(const std::string& p, Reply (Impl::*h)(const httplib::Request&)) {
        paths.push_back(p);
        http.Get(p, [this, h](const httplib::Request& req, httplib::Response& res) { answer(req, res, h); });
    }
    void route_post(const std::string& p, Reply (Impl::*h)(const httplib::Request&)) {
        paths.push_back(p);
        http.Post(p, [this, h](const httplib::Request& req, httplib::Response& res) { answer(req, res, h); });
    }

    void answer(const httplib::Request& req, httplib::Response& res,
                Reply (Impl::*h)(const httplib::Request&)) {
        write_reply(res, guarded(req.path, [&] { return (this->*h)(req); }));
    }

    // A handler's reply, or the error reply when the store failed it.
    template <typename Handler>
    Reply guarded(const std::string& path, Handler&& h) {
        try {
            return h();
        } catch (const std::exception& e) {
            metrics->count_store_error();
            spdlog::error("{} failed: {}", path, e.what());
            return {500, "server error"};
        }
    }

    static void write_reply(httplib::Response& res, Reply r) {
        res.status = r.status;
        if (r.shared_body) {
            Router::send_shared(res, std::move(r.shared_body), "text/plain; charset=utf-8");
            return;
        }
        res.set_content(r.body, "text/plain; charset=utf-8");
    }

    void setup_routes() {
        route_post(path(wire::endpoints::kCheckNameTaken.name), &Impl::check_name_taken);
        route_get(path(wire::endpoints::kTime.name), &Impl::time_reply);
        route_post(path(wire::endpoints::kCheckAccount.name), &Impl::check_account);
        route_post(path(wire::endpoints::kAddAccount.name), &Impl::add_account);
        route_post(path(wire::endpoints::kGetUsers.name), &Impl::get_users);
        route_post(path(wire::endpoints::kGetEnemy.name), &Impl::get_enemy);
        route_post(path(wire::endpoints::kUpdateUser.name), &Impl::update_user);
        route_post(path(wire::endpoints::kUpdateGames.name), &Impl::update_games);
        route_post(path(wire::endpoints::kUpdateAccount.name), &Impl::update_account);
        route_get(path(wire::endpoints::kUpdateRanks.name), &Impl::update_ranks);
        route_post(path(wire::endpoints::kAddUser.name), &Impl::add_user);
        route_get(path(wire::endpoints::kCheckNotification.name), &Impl::notification);
        route_post(path(wire::endpoints::kTourneyEnemies.name), &Impl::tourney_enemies);
        paths.push_back("/");
        http.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("Velkarn game server\n", "text/plain; charset=utf-8");
        });
        paths.push_back("/metrics");
        http.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(metrics->render(), "text/plain; version=0.0.4");
        });
        if (!opt.web_dir.empty()) route_web();
        metrics = std::make_unique<Metrics>(paths);

        http.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
            t_request_start = std::chrono::steady_clock::now();
            t_put_off = false;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) return;
            if (res.status == 413) {
                res.set_content("form too large", "text/plain; charset=utf-8");
            } else if (res.status == 404) {
                res.set_content("not found", "text/plain; charset=utf-8");
            } else {
                res.set_content("bad request", "text/plain; charset=utf-8");
            }
        });
        // Paths and statuses only: bodies and fields may hold passwords or tokens.
        http.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
            if (std::exchange(t_put_off, false)) return;  // logged by the pass that replies
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t_request_start).count();
            metrics->observe(req.path, res.status, seconds);
            spdlog::debug("{} {} {} {:.3f} ms", req.method, req.path, res.status, seconds * 1000.0);
        });
    }

    Reply time_reply(const httplib::Request&) { return {200, utc_time_text()}; }
    Reply notification(const httplib::Request&) { return {200, opt.announcement}; }

    void seed_if_empty() {
        if (opt.seed_ladder <= 0) return;
        if (store->team_count() != 0 || store->account_count() != 0) return;
        auto teams = make_seed_teams(opt.seed_ladder);
        store->add_teams(teams);
        ladder.touch();
        spdlog::info("seeded the ladder with {} computer teams", teams.size());
    }
};

GameServer::GameServer(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

GameServer::~GameServer() {
    stop();
}

bool GameServer::start(std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error != nullptr) *error = why;
        spdlog::error("{}", why);
        impl_->store.reset();
        return false;
    };
    auto& d = *impl_;
    {
        std::lock_guard lk(d.state_mutex);
        if (d.running) return fail("server already running");
    }
    if (!crypto_ready()) return fail("libsodium could not start");
    if (d.opt.prefix.empty() || d.opt.prefix.front() != '/' || d.opt.prefix.back() == '/') {
        return fail("path prefix must start with '/' and not end with one: '" + d.opt.prefix + "'");
    }
    // The reply says charset=utf-8; text in another encoding would reach every game broken.
    if (const auto at = wire::first_invalid_utf8(d.opt.announcement)) {
        return fail("the announcement is not UTF-8 text (byte " + std::to_string(*at) +
                    " is not valid there); save it as UTF-8");
    }
    try {
        d.store = open_store(d.opt.db);
        d.seed_if_empty();
        d.ladder.recompute(*d.store);
        for (const auto& a : d.store->accounts_without_email_key()) {
            spdlog::warn(
                "account {} (team '{}') cannot log in: its e-mail address is an older account's in another "
                "case; give it another address (accounts.email and accounts.email_key)",
                a.id, a.team_name);
        }
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    if (!d.hashing) {
        const std::size_t threads =
            d.opt.hash_threads > 0 ? d.opt.hash_threads : std::max(1u, std::thread::hardware_concurrency());
        d.hashing =
            std::make_unique<HashPool>(threads, d.opt.hash_queue > 0 ? d.opt.hash_queue : 4 * threads);
    }
    if (d.paths.empty()) d.setup_routes();

    // Only the reply headers read these two; the front keeps the connections.
    d.http.set_keep_alive_max_count(1000000);
    d.http.set_keep_alive_timeout(d.opt.keep_alive_timeout_s);
    d.http.set_payload_max_length(kMaxBody);
    FrontOptions fo;
    fo.host = d.opt.host;
    fo.port = d.opt.port;
    fo.request_timeout = std::chrono::seconds(d.opt.read_timeout_s);
    fo.keep_alive_timeout = std::chrono::seconds(d.opt.keep_alive_timeout_s);
    fo.write_timeout = std::chrono::seconds(d.opt.read_timeout_s);
    fo.max_connections = d.opt.max_connections;
    fo.max_per_address = d.opt.max_connections_per_address;
    fo.max_body = kMaxBody;
    fo.min_threads = d.opt.min_threads;
    fo.max_threads = d.opt.max_threads;
    fo.put_off = d.store->put_off_work();
    fo.on_refused = [&d](int status) { d.metrics->observe("other", status, 0.0); };
    d.front = std::make_unique<HttpFront>(fo, d.http);
    std::string why;
    if (!d.front->bind(&why)) {
        d.front.reset();
        return fail(why);
    }
    const int port = d.front->port();
    d.port = port;
    {
        std::lock_guard lk(d.state_mutex);
        d.running = true;
    }
    d.thread = std::thread([&d] {
        d.front->run();
        std::lock_guard lk(d.state_mutex);
        d.running = false;
        d.stopped_cv.notify_all();
    });
    spdlog::info("velkarn-server listening on http://{}:{}{}/ with {}", d.opt.host, port, d.opt.prefix,
                 describe_db(d.opt.db));
    return true;
}

void GameServer::stop() {
    auto& d = *impl_;
    if (d.thread.joinable()) {
        d.front->stop();
        d.thread.join();
        d.front.reset();
        d.store.reset();
        spdlog::info("velkarn-server stopped");
    }
}

void GameServer::wait() {
    auto& d = *impl_;
    std::unique_lock lk(d.state_mutex);
    d.stopped_cv.wait(lk, [&] { return !d.running; });
}

bool GameServer::running() const {
    std::lock_guard lk(impl_->state_mutex);
    return impl_->running;
}

int GameServer::port() const {
    return impl_->port;
}

std::string GameServer::base_url() const {
    return "http://" + impl_->opt.host + ":" + std::to_string(impl_->port);
}

}  // namespace velkarn::server
