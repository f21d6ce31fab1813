#include "velkarn/server/server.hpp"
#include "velkarn/server/web_files.hpp"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "auth.hpp"
#include "http_front.hpp"
#include "ladder.hpp"
#include "login_throttle.hpp"
#include "metrics.hpp"
#include "seed.hpp"
#include "store.hpp"
#include "velkarn/wire/account_reply.hpp"
#include "velkarn/wire/fields.hpp"
#include "velkarn/wire/limits.hpp"
#include "velkarn/wire/names.hpp"
#include "velkarn/wire/team_list.hpp"

namespace velkarn::server {
namespace {

using wire::kTokenField;

constexpr std::size_t kMaxField = 1024;  // bytes; the whole form is capped at 8 KiB by the HTTP layer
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
    std::unique_ptr<Metrics> metrics;
    Router http;
    std::unique_ptr<HttpFront> front;
    std::thread thread;
    int port = 0;
    mutable std::mutex state_mutex;
    std::condition_variable stopped_cv;
    bool running = false;
    std::vector<std::string> paths;
    LoginThrottle login_throttle;

    explicit Impl(ServerOptions o)
        : opt(std::move(o)), login_throttle(opt.login_attempts, opt.login_window_s) {}

    std::string path(const char* name) const { return opt.prefix + "/" + name; }

    // The browser version of the game on the same origin as the endpoints it calls.
    void route_web() {
        paths.push_back(kWebRoot);
        http.Get("/play", [](const httplib::Request&, httplib::Response& res) { res.set_redirect(kWebRoot); });
        http.Get(R"(/play/[A-Za-z0-9._-]*)", [this](const httplib::Request& req, httplib::Response& res) {
            auto file = read_web_file(opt.web_dir, req.path, accepts_gzip(req.get_header_value(Router::kAcceptEncoding)));
            if (!file) {
                res.status = 404;
                return;
            }
            if (!file->content_encoding.empty()) res.set_header("Content-Encoding", file->content_encoding);
            res.set_header("Vary", "Accept-Encoding");
            res.set_header("Cache-Control", "no-cache");
            res.set_header("X-Content-Type-Options", "nosniff");
            res.set_content(std::move(file->body), file->content_type);
        });
    }

    // Resolves tokenPost to its account, or nullopt.
    std::optional<Account> session(Form& f) {
        const auto token = f.text(std::string(kTokenField), 128, false);
        if (!token || token->empty()) return std::nullopt;
        return store->account_by_session(token_digest(*token), now_seconds());
    }

    // The ladder id of the asking team (by session, else by posted team name), 0 when unknown.
    // Looked up in the snapshot the opponent is drawn from: a team not in it cannot be drawn.
    std::int64_t asker_id(Form& f, const LadderSnapshot& snap, std::optional<Account>& account) {
        account = session(f);
        std::string name;
        if (account) {
            name = account->team_name;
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
        const auto password = f.text(std::string(wire::kPasswordField), 256, false);
        if (!f.ok()) return bad(f.error());
        const auto account = store->account_by_email(*email);
        if (!password) {
            // The e-mail check of account creation: existence only, never account data.
            return {200, account ? "Email exists." : std::string(wire::kEmailMissing)};
        }
        if (!account) return {200, std::string(wire::kEmailMissing)};
        const auto now = now_seconds();
        if (login_throttle.blocked(*email, now)) return {200, "Too many wrong passwords. Try again later."};
        if (!verify_password(account->password_digest, *password)) {
            login_throttle.failed(*email, now);
            if (login_throttle.blocked(*email, now)) {
                spdlog::warn("account {}: {} wrong passwords, log-ins held back for {} s", account->id,
                             opt.login_attempts, opt.login_window_s);
            }
            return {200, "Wrong password."};
        }
        login_throttle.succeeded(*email);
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
        return {200, wire::format_account_reply(r)};
    }

    Reply add_account(const httplib::Request& req) {
        Form f(req);
        Account a;
        const auto email = f.plain("emailPost", 254);
        const auto password = f.plain(std::string(wire::kPasswordField), 256);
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
        // The log-in reply is split at ";", so such a password could never log in.
        if (password->find(';') != std::string::npos) return bad("password may not contain ';'");
        const auto digest = hash_password(*password);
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
        // The opponent for an asker, and what to remember of its serving so the opponent's result
        // can be checked against it.
        auto draw = [&](std::int64_t asker) -> std::optional<Served> {
            const int at = pick_enemy_index(*snap, *position, asker);
            if (at < 0) return std::nullopt;
            const auto& enemy = snap->teams[static_cast<std::size_t>(at)];
            int asker_rank = enemy.rank;
            if (auto it = snap->index_by_id.find(asker); it != snap->index_by_id.end()) {
                asker_rank = snap->teams[it->second].rank;
            }
            return Served{enemy.id, enemy.rank, enemy.games, asker_rank};
        };
        auto reply = [&](const Served& s) {
            return Reply{200, wire::format_team_list({snap->teams[snap->index_by_id.at(s.team_id)]})};
        };
        // As the game asks (its team's name and session token): one statement records the serving
        // when the session's team is the named one. Any other asking takes the general road below.
        const auto token = f.text(std::string(kTokenField), 128, false);
        const auto posted = f.text("teamnamePost", 256, false);
        if (token && !token->empty() && posted && !posted->empty()) {
            const auto it = snap->index_by_name.find(*posted);
            const auto served = draw(it != snap->index_by_name.end() ? snap->teams[it->second].id : 0);
            if (!served) return {200, "end"};
            if (store->set_served_for_session(token_digest(*token), now_seconds(), *posted, *served)) {
                return reply(*served);
            }
        }
        std::optional<Account> account;
        const auto served = draw(asker_id(f, *snap, account));
        if (!served) return {200, "end"};
        if (account) store->set_served(account->id, *served);
        return reply(*served);
    }

    Reply tourney_enemies(const httplib::Request& req) {
        Form f(req);
        const auto rank = f.integer("rank", -kCountMax, kCountMax);
        if (!f.ok()) return bad(f.error());
        const auto snap = ladder.snapshot();
        std::optional<Account> account;
        const auto asker = asker_id(f, *snap, account);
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
        // The opponent's result: only for the team last served to this account, used once, and
        // only as far as one match can move it. Applied as a change on top of the current values
        // so results uploaded by others meanwhile are kept.
        const auto served = store->take_served(account->id, team->id);
        if (!served) return {200, "ignored"};
        const long long rank_delta = *rank - served->rank;
        const long long games_delta = *games - served->games;
        const long long gap = served->rank > served->asker_rank ? served->rank - served->asker_rank
                                                                : served->asker_rank - served->rank;
        const long long bound = gap / 20 + 16;
        if (rank_delta < -bound || rank_delta > bound || games_delta < 0 || games_delta > 1) {
            spdlog::warn("opponent result for team {} out of bounds; ignored", team->id);
            return {200, "ignored"};
        }
        store->add_rank_games(team->id, static_cast<int>(rank_delta), static_cast<int>(games_delta),
                              kRankFloor);
        ladder.touch();
        return {200, "Updated"};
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
        if (!f.ok()) return bad(f.error());
        const auto token = f.text(std::string(kTokenField), 128, false);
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
        if (!store->update_account_for_session(token_digest(*token), now_seconds(), *name, u))
            return unauthorized();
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
            const auto key = f.text(std::string(wire::kAdminKeyField), 256, false);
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
        Reply r;
        try {
            r = (this->*h)(req);
        } catch (const std::exception& e) {
            metrics->count_store_error();
            spdlog::error("{} failed: {}", req.path, e.what());
            r = {500, "server error"};
        }
        res.status = r.status;
        if (r.shared_body) {
            Router::send_shared(res, std::move(r.shared_body), "text/plain; charset=utf-8");
            return;
        }
        res.set_content(std::move(r.body), "text/plain; charset=utf-8");
    }

    void setup_routes() {
        route_post(path("checknametaken.php"), &Impl::check_name_taken);
        route_get(path("time.php"), &Impl::time_reply);
        route_post(path("checkaccount.php"), &Impl::check_account);
        route_post(path("addaccount.php"), &Impl::add_account);
        route_post(path("getusersv2.php"), &Impl::get_users);
        route_post(path("getenemy.php"), &Impl::get_enemy);
        route_post(path("updateuser.php"), &Impl::update_user);
        route_post(path("updategames.php"), &Impl::update_games);
        route_post(path("updateaccount.php"), &Impl::update_account);
        route_get(path("updateranks.php"), &Impl::update_ranks);
        route_post(path("adduser.php"), &Impl::add_user);
        route_get(path("checknotification.php"), &Impl::notification);
        route_post(path("tourneyenemies.php"), &Impl::tourney_enemies);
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
    try {
        d.store = open_store(d.opt.db);
        d.seed_if_empty();
        d.ladder.recompute(*d.store);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    if (d.paths.empty()) d.setup_routes();

    // Only the reply headers read these two; the front keeps the connections.
    d.http.set_keep_alive_max_count(1000000);
    d.http.set_keep_alive_timeout(d.opt.keep_alive_timeout_s);
    constexpr std::size_t kMaxForm = 64 * 1024;
    d.http.set_payload_max_length(kMaxForm);
    FrontOptions fo;
    fo.host = d.opt.host;
    fo.port = d.opt.port;
    fo.request_timeout = std::chrono::seconds(d.opt.read_timeout_s);
    fo.keep_alive_timeout = std::chrono::seconds(d.opt.keep_alive_timeout_s);
    fo.write_timeout = std::chrono::seconds(d.opt.read_timeout_s);
    fo.max_connections = d.opt.max_connections;
    fo.max_per_address = d.opt.max_connections_per_address;
    fo.max_body = kMaxForm;
    fo.min_threads = d.opt.min_threads;
    fo.max_threads = d.opt.max_threads;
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
