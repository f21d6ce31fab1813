#include "explorer.hpp"

#include <signal.h>
#include <sqlite3.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <pqxx/pqxx>
#include <set>
#include <sstream>
#include <thread>

#include "hold_proxy.hpp"
#include "process.hpp"
#include "server_link.hpp"
#include "velkarn/engine/random.hpp"
#include "velkarn/profile/profile_store.hpp"
#include "velkarn/wire/endpoints.hpp"

namespace velkarn::explore {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// ---- steps ----

json Step::to_json() const {
    json j{{"player", player}, {"kind", kind}};
    if (!name.empty()) j["name"] = name;
    if (!text.empty() || kind == "type") j["text"] = text;
    if (kind == "tap") j["at"] = {x, y};
    if (seconds != 0) j["seconds"] = seconds;
    return j;
}

std::optional<Step> Step::from_json(const json& j) {
    if (!j.is_object() || !j.contains("kind") || !j["kind"].is_string()) return std::nullopt;
    Step s;
    s.player = j.value("player", -1);
    s.kind = j["kind"].get<std::string>();
    s.name = j.value("name", std::string());
    s.text = j.value("text", std::string());
    s.seconds = j.value("seconds", 0.0);
    if (j.contains("at") && j["at"].is_array() && j["at"].size() == 2) {
        s.x = j["at"][0].get<double>();
        s.y = j["at"][1].get<double>();
    }
    return s;
}

std::string Step::script_line() const {
    if (kind == "click") return json{{"click", name}}.dump();
    if (kind == "type") return json{{"type", {name, text}}}.dump();
    if (kind == "tap") return json{{"tap", {x, y}}}.dump();
    if (kind == "wait") return json{{"wait", seconds}}.dump();
    if (kind == "speed") return json{{"speed", seconds}}.dump();
    if (kind == "quit") return R"({"quit":true})";
    return {};
}

std::string Step::describe() const {
    std::string who = player < 0 ? "server" : "player " + std::to_string(player);
    std::string what = kind;
    if (!name.empty()) what += " " + name;
    if (kind == "type") what += " " + json(text).dump();
    if (kind == "tap") what += " " + json{x, y}.dump();
    if (seconds != 0) what += " " + json(seconds).dump() + " s";
    return who + ": " + what;
}

// Faults already filed and being mended: their invariants are reported, not failing. None are open
// now; a fault found and filed goes here (invariant, then the issue and its item) until it is mended.
const char* known_fault(const std::string& invariant) {
    static const std::map<std::string, const char*> known = {};
    const auto it = known.find(invariant);
    return it == known.end() ? nullptr : it->second;
}

namespace {

std::atomic<int> g_runs{0};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string upper_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool has(const json& list, const std::string& name) {
    if (!list.is_array()) return false;
    for (const auto& v : list)
        if (v.is_string() && v.get<std::string>() == name) return true;
    return false;
}

bool shown_in(const json& ui, const std::string& name) {
    if (!ui.is_object()) return false;
    if (name.rfind("scene:", 0) == 0) return ui.value("scene", -1) == std::stoi(name.substr(6));
    return has(ui["panels"], name) || has(ui["buttons"], name) ||
           (ui.contains("texts") && ui["texts"].contains(name)) ||
           (ui.contains("inputs") && ui["inputs"].contains(name));
}

int key_int(const json& profile, const std::string& key) {
    if (!profile.is_object() || !profile.contains(key)) return 0;
    const auto& v = profile[key];
    return v.is_number() ? v.get<int>() : 0;
}

double key_float(const json& profile, const std::string& key) {
    if (!profile.is_object() || !profile.contains(key)) return 0;
    const auto& v = profile[key];
    return v.is_number() ? v.get<double>() : 0;
}

std::string key_string(const json& profile, const std::string& key) {
    if (!profile.is_object() || !profile.contains(key) || !profile[key].is_string()) return {};
    return profile[key].get<std::string>();
}

constexpr const char* kRoles[5] = {"Top", "Jung", "Mid", "Supp", "ADC"};

std::vector<int> device_exps(const json& profile) {
    std::vector<int> out;
    for (const char* r : kRoles) out.push_back(key_int(profile, std::string("My") + r + "Exp"));
    return out;
}

// A word with a lower-case letter followed by a capital: how our object names look and words do not.
bool camel(const std::string& w) {
    for (std::size_t i = 1; i < w.size(); ++i)
        if (std::islower(static_cast<unsigned char>(w[i - 1])) &&
            std::isupper(static_cast<unsigned char>(w[i])))
            return true;
    return false;
}

std::string screen_of(const json& ui) {
    std::string s = "scene " + std::to_string(ui.value("scene", -1));
    // The innermost panels say most; the ever-present frame of the main screen says nothing.
    static const std::set<std::string> frame = {"Canvas",      "MainMenu",    "TopBar",      "GemsBox",
                                                "TeamRoster",  "MenuColumn",  "LowerBar",    "PlayerCard1",
                                                "PlayerCard2", "PlayerCard3", "PlayerCard4", "PlayerCard5"};
    if (ui.contains("panels"))
        for (const auto& p : ui["panels"])
            if (p.is_string() && !frame.count(p.get<std::string>())) s += " " + p.get<std::string>();
    return s;
}

std::string tour_page(const json& ui) {
    if (ui.contains("panels"))
        for (const auto& p : ui["panels"])
            if (p.is_string() && p.get<std::string>().rfind("TutorialPage", 0) == 0)
                return p.get<std::string>();
    return {};
}

// ---- texts typed into fields: good ones and the ones players get wrong ----

const std::vector<std::string>& bad_texts() {
    static const std::vector<std::string> t = {"",
                                               " ",
                                               "a;b",
                                               "x|y",
                                               "k:v",
                                               "one,two",
                                               std::string(40, 'W'),
                                               std::string(200, 'z'),
                                               "tab\there",
                                               "new\nline",
                                               "\xc3\xa9t\xc3\xa9",
                                               "\xe2\x80\x8b",
                                               "'; DROP TABLE accounts; --",
                                               "%s%n",
                                               "..",
                                               "@",
                                               "a@b",
                                               "x@y.z",
                                               "<b>bold</b>",
                                               "0",
                                               "-1"};
    return t;
}

const std::vector<std::string>& good_names() {
    static const std::vector<std::string> t = {"Rook", "Vela", "Orin", "Mara", "Tess",
                                               "Jun",  "Kaz",  "Lio",  "Pim",  "Rhea"};
    return t;
}

// ---- one run ----

struct DeviceDirs {
    fs::path profile, data;
};

struct Session {
    std::unique_ptr<Process> proc;
    int device = 0;
    fs::path err;
    std::vector<std::string> lines;
    long long steps = 0;
    long long first_click = -1;  // step count in this session of its first click
};

struct Player {
    int index = 0;
    std::string email, password, team;
    std::vector<DeviceDirs> devices;
    int device = 0;
    std::unique_ptr<Session> session;
    bool account = false;
    // A diligent player follows the tour and plays matches; the others wander, quit and kill more.
    bool diligent = false;
    json ui, profile;
    std::optional<ServerAccount> server_seen;
    long long matches_at_check = 0;
    // A purchase since the device last settled with nothing unsent: a fall of a player's experience
    // is the bought player's until then.
    bool bought_since_check = false;
    std::set<std::string> claimed;
    std::optional<json> kill_floor;
    int kill_floor_device = -1;
    std::string screen;
    long long same_screen = 0;
    std::string page;
    int page_taps = 0, page_clicks = 0, page_steps = 0;
    long long idle_steps = 0;
    double idle_waited = 0;
    long long scene1_since_frame = -1;
    long long steps_since_match = 1 << 20;
    // Game time played since the server's fans last matched the device's: the main screen's fans
    // drift by one now and then while it runs, and the drift reaches the server with the next upload.
    long long last_frame = 0;
    double played_since_fans_agreed = 0;
    std::vector<Step> pending;  // the rest of a road begun (creation, log-in, a match)
};

struct SessionRecord {
    int player, device;
    std::vector<std::string> lines;
    std::string ended;
};

class Run {
  public:
    Run(const Options& opt, std::uint64_t seed) : opt_(opt), seed_(seed), rng_(seed) {}
    RunResult go(const std::vector<Step>* replay, const std::string& stop_at);
    std::vector<SessionRecord> sessions;

  private:
    // steps
    Step draw();
    Step draw_for(Player& p);
    bool apply(const Step& s);
    bool apply_player(Player& p, const Step& s);
    bool apply_player_step(Player& p, const Step& s);
    bool start_session(Player& p);
    bool exchange(Player& p, const std::vector<std::string>& lines, const Step& s);
    void end_session(Player& p, const std::string& how, int code, bool expected_code_zero);
    void await(Player& p, const Step& s);
    // checks
    void after_step(Player& p, const Step& s, const json& old_ui, const json& old_profile);
    void check_server(Player& p, const Step& s, bool force);
    void check_secrets(Player& p, const std::string& log);
    void fail(const std::string& invariant, const std::string& detail, int player);
    void log(const std::string& line) {
        if (opt_.verbose) std::cerr << "[explore " << seed_ << "] " << line << "\n";
    }

    const Options& opt_;
    std::uint64_t seed_;
    vk::Random rng_;
    fs::path dir_;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<HoldProxy> proxy_;
    std::vector<Player> players_;
    RunResult result_;
    long long step_index_ = 0;
    long long matches_ = 0;
    int down_steps_ = 0;
    std::string held_path_;
    std::set<std::string> tokens_;
    std::set<std::string> reported_;
    std::string stop_at_;
    bool stop_ = false;
    std::string pg_admin_, pg_name_;
    long long proxy_held_ = 0;
};

void Run::fail(const std::string& invariant, const std::string& detail, int player) {
    Violation v{invariant, detail, step_index_, player};
    // One report per invariant and player is enough to act on; the run goes on looking for others.
    const std::string key = invariant + "/" + std::to_string(player);
    if (!reported_.insert(key).second) return;
    result_.violations.push_back(v);
    log("VIOLATION " + invariant + ": " + detail);
    if (!stop_at_.empty() && invariant == stop_at_) stop_ = true;
}

RunResult Run::go(const std::vector<Step>* replay, const std::string& stop_at) {
    stop_at_ = stop_at;
    dir_ = opt_.work / ("run-" + std::to_string(seed_) + "-" + std::to_string(::getpid()) + "-" +
                        std::to_string(g_runs++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::string db = "sqlite:" + (dir_ / "server.db").string();
    if (opt_.db.rfind("postgres", 0) == 0) {
        pg_admin_ = opt_.db;
        pg_name_ = "vk_explore_" + std::to_string(::getpid()) + "_" + std::to_string(g_runs++);
        try {
            pqxx::connection c(pg_admin_);
            pqxx::nontransaction n(c);
            n.exec("DROP DATABASE IF EXISTS " + pg_name_);
            n.exec("CREATE DATABASE " + pg_name_);
        } catch (const std::exception& e) {
            result_.error = std::string("cannot make a database: ") + e.what();
            return result_;
        }
        const auto scheme = pg_admin_.find("://");
        const auto slash = pg_admin_.find('/', scheme + 3);
        const auto q = pg_admin_.find('?');
        db = (slash == std::string::npos ? pg_admin_.substr(0, q) : pg_admin_.substr(0, slash)) + "/" +
             pg_name_ + (q == std::string::npos ? "" : pg_admin_.substr(q));
    }
    server_ = std::make_unique<ServerProcess>(opt_.server_bin, db, dir_);
    std::string error;
    if (!server_->start(error)) {
        result_.error = error;
        return result_;
    }
    proxy_ = std::make_unique<HoldProxy>(server_->url(), false);  // long runs: no log of every exchange
    if (!proxy_->start(&error)) {
        result_.error = error;
        return result_;
    }
    static const char* kTeams[] = {"Iron Owls",  "Salt Foxes",  "Red Herons",  "Blue Moths",  "Gray Lynx",
                                   "Tall Pines", "Quiet Storm", "Night Bells", "Cold Rivers", "Warm Embers"};
    for (int i = 0; i < opt_.players; ++i) {
        Player p;
        p.index = i;
        p.email = "p" + std::to_string(i) + "s" + std::to_string(seed_) + "@example.org";
        p.password = "pw-" + std::to_string(seed_ % 100000) + "-" + std::to_string(i) + "-quokka";
        p.team = std::string(kTeams[i % 10]) + (i >= 10 ? " " + std::to_string(i) : "");
        p.diligent = i == 0 || rng_.chance(0.4f);
        for (int d = 0; d < std::max(1, std::min(2, opt_.devices)); ++d) {
            const fs::path base = dir_ / ("p" + std::to_string(i) + "d" + std::to_string(d));
            fs::create_directories(base / "data");
            p.devices.push_back({base / "profile.db", base / "data"});
        }
        players_.push_back(std::move(p));
    }

    const auto started = Clock::now();
    for (long long i = 0; !stop_; ++i) {
        Step s;
        if (replay) {
            if (i >= static_cast<long long>(replay->size())) break;
            s = (*replay)[static_cast<std::size_t>(i)];
        } else {
            if (opt_.minutes > 0 ? Clock::now() - started > std::chrono::duration<double>(opt_.minutes * 60)
                                 : i >= opt_.steps)
                break;
            if (opt_.minutes > 0 && opt_.steps > 0 && i >= opt_.steps) break;
            s = draw();
        }
        step_index_ = i;
        result_.steps.push_back(s);
        const bool applied = apply(s);
        if (!applied) ++result_.coverage.skipped;
        ++result_.coverage.steps;
        ++result_.coverage.kinds[s.kind];
        if (auto code = server_->ended_by_itself())
            fail("crash", "velkarn-server ended by itself with " + std::to_string(*code), -1);
    }

    // The end: every game quits, the server's copy agrees, nothing secret was written.
    for (auto& p : players_) {
        if (p.session && !stop_) {
            Step q{p.index, "quit"};
            step_index_ = static_cast<long long>(result_.steps.size());
            apply_player(p, q);
        }
        if (!stop_ && server_->up() && p.account) check_server(p, Step{p.index, "end"}, true);
    }
    for (auto& p : players_)
        if (p.session) {
            sessions.push_back({p.index, p.session->device, p.session->lines, "the end of the run"});
            p.session.reset();
        }
    proxy_held_ = proxy_->held_replies();
    proxy_.reset();
    const std::string server_logs = server_->logs();
    server_->stop();
    for (auto& p : players_) check_secrets(p, server_logs);
    if (!pg_name_.empty()) {
        try {
            pqxx::connection c(pg_admin_);
            pqxx::nontransaction n(c);
            n.exec("DROP DATABASE IF EXISTS " + pg_name_ + " WITH (FORCE)");
        } catch (const std::exception&) {
        }
    }
    result_.coverage.held_replies = proxy_held_;
    if (opt_.keep) {
        // What the run did, to read or replay: its steps, and each session's script as its game ran it.
        std::ofstream f(dir_ / "steps.jsonl");
        for (const auto& st : result_.steps) f << st.to_json().dump() << "\n";
        int n = 0;
        for (const auto& sr : sessions) {
            std::ofstream sf(
                dir_ / ("session" + std::to_string(++n) + "-player" + std::to_string(sr.player) + ".jsonl"));
            sf << "# device " << sr.device << "; ended by " << sr.ended << "\n";
            for (const auto& l : sr.lines) sf << l << "\n";
        }
    }
    const bool failed =
        std::any_of(result_.violations.begin(), result_.violations.end(),
                    [&](const Violation& v) { return opt_.strict || !known_fault(v.invariant); });
    if (!opt_.keep && !failed) fs::remove_all(dir_);
    return result_;
}

// ---- drawing steps from what the screen offers ----

Step Run::draw() {
    // World steps: outages and held replies, now and then; an outage lasts a few steps.
    if (!server_->up()) {
        ++down_steps_;
        if (down_steps_ > 2 && rng_.chance(0.3f)) return Step{-1, "start"};
    } else if (rng_.chance(0.025f)) {
        const int r = rng_.range(0, 9);
        if (r < 3) return Step{-1, "stop"};
        if (r < 4) return Step{-1, "crash"};
        namespace ep = wire::endpoints;
        // In this order: a seed draws its index, so a reorder changes every recorded run.
        static const char* kPaths[] = {
            ep::kCheckAccount.path, ep::kUpdateAccount.path, ep::kUpdateUser.path, ep::kGetUsers.path,
            ep::kGetEnemy.path,     ep::kTime.path,          ep::kAddAccount.path, ep::kTourneyEnemies.path,
            ep::kUpdateGames.path,  ep::kAddUser.path};
        Step h{-1, "hold"};
        if (!held_path_.empty() && rng_.chance(0.5f)) return h;  // a hold with no path ends the one in force
        h.name = kPaths[rng_.range(0, 9)];
        h.seconds = rng_.chance(0.3f) ? 20 : rng_.range(2, 10);
        return h;
    }
    // A player with a road under way goes on with it most of the time.
    std::vector<int> busy;
    for (auto& p : players_)
        if (!p.pending.empty()) busy.push_back(p.index);
    Player& p = !busy.empty() && rng_.chance(0.7f)
                    ? players_[static_cast<std::size_t>(
                          busy[static_cast<std::size_t>(rng_.range(0, static_cast<int>(busy.size()) - 1))])]
                    : players_[static_cast<std::size_t>(rng_.range(0, opt_.players - 1))];
    if (!p.session) return Step{p.index, "start"};
    if (!p.pending.empty()) {
        Step s = p.pending.front();
        p.pending.erase(p.pending.begin());
        return s;
    }
    return draw_for(p);
}

Step Run::draw_for(Player& p) {
    const json& ui = p.ui;
    const json pressable = ui.value("pressable", json::array());
    const json typeable = ui.value("typeable", json::array());
    const int scene = ui.value("scene", 0);
    auto pick = [&](const json& list) {
        return list[static_cast<std::size_t>(rng_.range(0, static_cast<int>(list.size()) - 1))]
            .get<std::string>();
    };

    // Roads a player takes on purpose, so a short run gets past the forms: new account, log-in, a match.
    const bool login_form = has(typeable, "LogInEmail") && has(pressable, "LogIn");
    const bool busy = shown_in(ui, "LoggingIn") || ui.value("requests", 0) > 0;
    if (login_form && !busy && server_->up() && rng_.chance(0.6f)) {
        const int pid = p.index;
        auto click = [&](const std::string& n) { p.pending.push_back(Step{pid, "click", n}); };
        auto type = [&](const std::string& n, const std::string& t) {
            p.pending.push_back(Step{pid, "type", n, t});
        };
        auto await_shown = [&](const std::string& n, double s) {
            Step a{pid, "await", n};
            a.seconds = s;
            p.pending.push_back(a);
        };
        if (!p.account && has(pressable, "NewAccount")) {
            click("NewAccount");
            type("CreationEmail", p.email);
            type("CreationPw1", p.password);
            type("CreationPw2", p.password);
            click("AccountCreationCreate");
            await_shown("CreateTeam", 60);
            type("TeamNameInput", p.team);
            static const char* kInputs[] = {"TopNameInput", "JungNameInput", "MidNameInput", "SuppNameInput",
                                            "ADCNameInput"};
            for (int i = 0; i < 5; ++i)
                type(kInputs[i], good_names()[static_cast<std::size_t>(rng_.range(0, 9))]);
            for (int i = 1; i <= 5; ++i) {
                click("Player" + std::to_string(i) + "Icon");
                click("IconButton" + std::to_string(rng_.range(0, 12)));
            }
            click("OpenCountryList");
            click("FlagButton" + std::to_string(rng_.range(0, 20)));
            click("SubmitNewAccount");
            await_shown("AccountLogin", 60);
        }
        // Now and then the address in capitals: the server compares addresses with ASCII case folded.
        type("LogInEmail", rng_.chance(0.2f) ? upper_ascii(p.email) : p.email);
        type("LogInPassword", p.password);
        if (rng_.chance(0.6f)) click("AutoLogIn");
        click("LogIn");
        Step w{pid, "wait"};
        w.seconds = 3;
        p.pending.push_back(w);
        Step s = p.pending.front();
        p.pending.erase(p.pending.begin());
        return s;
    }
    if (scene == 0 && has(pressable, "OpenPlay") && key_int(p.profile, "IsLoggedIn") == 1 &&
        rng_.chance(p.diligent ? 0.25f : 0.05f)) {
        const int pid = p.index;
        static const char* kModes[] = {"Ranked", "Ranked", "Normal", "Tournament"};
        p.pending.push_back(Step{pid, "click", kModes[rng_.range(0, 3)]});
        p.pending.push_back(Step{pid, "click", "StartGame"});
        Step a{pid, "await", "scene:1"};
        a.seconds = 30;
        p.pending.push_back(a);
        return Step{pid, "click", "OpenPlay"};
    }

    // The tour, mostly as designed (a tap, or the button a page waits for), so that runs get past it;
    // the other draws are the detours.
    const std::string page = tour_page(ui);
    const bool tour = !page.empty() || key_int(p.profile, "TutorialRunning") == 1;
    if (tour && page.empty() && p.diligent && rng_.chance(0.9f)) {
        Step w{p.index, "wait"};  // between two pages: the next one comes by itself
        w.seconds = 0.5;
        return w;
    }
    if (!page.empty() && rng_.chance(p.diligent ? 0.95f : 0.6f)) {
        static const std::map<int, std::string> kAwaits = {
            {2, "ToggleLowerBarInfo"}, {3, "OpenPlayers"},   {4, "PlayerJung"},    {7, "AddStat1"},
            {9, "PlayerTop"},          {11, "ClosePlayers"}, {12, "OpenStrategy"}, {14, "CloseStrategy"},
            {16, "OpenPMarket"},       {19, "ClosePMarket"}};
        const auto it = kAwaits.find(std::atoi(page.c_str() + std::string("TutorialPage").size()));
        if (it != kAwaits.end() && has(pressable, it->second)) return Step{p.index, "click", it->second};
        if (it != kAwaits.end()) {
            Step w{p.index, "wait"};  // its button is not offered yet: a player waits a moment
            w.seconds = 0.5;
            return w;
        }
        Step t{p.index, "tap"};
        t.x = 6;
        t.y = 540;
        return t;
    }

    // Otherwise one step of any kind the screen allows.
    struct Choice {
        const char* kind;
        float weight;
    };
    std::vector<Choice> choices = {{"click", pressable.empty() ? 0.f : 50.f},
                                   {"type", typeable.empty() ? 0.f : 12.f},
                                   {"tap", tour ? 30.f : 5.f},
                                   {"wait", 8.f},
                                   {"speed", scene == 1 ? 3.f : 0.5f},
                                   {"focus", 1.f},
                                   {"quit", p.diligent ? 0.15f : 0.5f},
                                   {"kill", p.diligent ? 0.2f : 0.6f},
                                   {"switch", p.devices.size() > 1 ? (p.diligent ? 0.15f : 0.4f) : 0.f}};
    float total = 0;
    for (auto& c : choices) total += c.weight;
    float r = rng_.range(0.f, total);
    const char* kind = "wait";
    for (auto& c : choices) {
        if (c.weight > 0 && r <= c.weight) {
            kind = c.kind;
            break;
        }
        r -= c.weight;
    }
    Step s{p.index, kind};
    const std::string k = kind;
    if (k == "click") {
        s.name = pick(pressable);
    } else if (k == "type") {
        s.name = pick(typeable);
        const bool mail =
            s.name.find("Email") != std::string::npos || s.name.find("Mail") != std::string::npos;
        const bool pw =
            s.name.find("Pw") != std::string::npos || s.name.find("Password") != std::string::npos;
        if (rng_.chance(0.5f))
            s.text = mail ? p.email
                     : pw ? p.password
                          : good_names()[static_cast<std::size_t>(rng_.range(0, 9))];
        else
            s.text = bad_texts()[static_cast<std::size_t>(
                rng_.range(0, static_cast<int>(bad_texts().size()) - 1))];
    } else if (k == "tap") {
        if (tour && rng_.chance(p.diligent ? 0.95f : 0.6f)) {
            s.x = 6;
            s.y = 540;
        } else {
            s.x = rng_.range(0, 1919);
            s.y = rng_.range(0, 1079);
        }
    } else if (k == "wait") {
        s.seconds = rng_.chance(0.12f) ? rng_.range(30, 400) : rng_.range(1, 10) / 2.0;
    } else if (k == "speed") {
        static const double kSpeeds[] = {1, 2, 4, 8};
        s.seconds = kSpeeds[rng_.range(0, 3)];
    }
    return s;
}

// ---- doing steps ----

bool Run::apply(const Step& s) {
    if (s.player < 0) {
        std::string error;
        if (s.kind == "stop" || s.kind == "crash") {
            if (!server_->up()) return false;
            s.kind == "stop" ? server_->stop() : server_->crash();
            ++(s.kind == "stop" ? result_.coverage.server_stops : result_.coverage.server_crashes);
            down_steps_ = 0;
            log(s.describe());
            return true;
        }
        if (s.kind == "start") {
            if (server_->up()) return false;
            if (!server_->start(error)) fail("crash", "velkarn-server did not come back: " + error, -1);
            log(s.describe());
            return true;
        }
        if (s.kind == "hold") {
            if (!held_path_.empty()) proxy_->hold(held_path_, 0);
            held_path_ = s.name;
            if (!s.name.empty()) {
                proxy_->hold(s.name, s.seconds);
                ++result_.coverage.holds;
            }
            return true;
        }
        return false;
    }
    if (s.player >= static_cast<int>(players_.size())) return false;
    return apply_player(players_[static_cast<std::size_t>(s.player)], s);
}

bool Run::start_session(Player& p) {
    auto sess = std::make_unique<Session>();
    sess->device = p.device;
    const auto& dev = p.devices[static_cast<std::size_t>(p.device)];
    sess->err = dir_ / ("game-p" + std::to_string(p.index) + "-s" +
                        std::to_string(result_.coverage.sessions) + ".err");
    std::vector<std::string> argv{
        opt_.game_bin, "--headless",
        "--script",    "-",
        "--profile",   dev.profile.string(),
        "--data-dir",  dev.data.string(),
        "--server",    proxy_->url(),
        "--seed",      std::to_string(seed_ * 131 + static_cast<std::uint64_t>(result_.coverage.sessions))};
    sess->proc = std::make_unique<Process>(argv, sess->err);
    if (!sess->proc->started()) {
        fail("crash", "the game could not be started", p.index);
        return false;
    }
    if (result_.coverage.sessions > 0 && p.kill_floor && p.kill_floor_device != p.device)
        p.kill_floor.reset();
    ++result_.coverage.sessions;
    if (!p.ui.is_null()) ++result_.coverage.restarts;
    p.session = std::move(sess);
    p.pending.clear();
    p.same_screen = p.idle_steps = 0;
    p.page_taps = p.page_clicks = p.page_steps = 0;
    p.idle_waited = 0;
    p.scene1_since_frame = -1;
    p.last_frame = 0;
    p.ui = json();
    p.profile = json();
    return true;
}

void Run::end_session(Player& p, const std::string& how, int code, bool expected_code_zero) {
    if (!p.session) return;
    if (p.ui.is_object() && p.ui.value("scene", 0) == 1)
        ++matches_;  // a match left by a quit or a kill may count
    const std::string err = slurp(p.session->err);
    if (expected_code_zero && code != 0)
        fail("crash",
             "the game ended with " + std::to_string(code) + " after " + how + ": " +
                 err.substr(err.size() > 1500 ? err.size() - 1500 : 0),
             p.index);
    if (err.find("ERROR: AddressSanitizer") != std::string::npos ||
        err.find("runtime error:") != std::string::npos ||
        err.find("ERROR: LeakSanitizer") != std::string::npos)
        fail("crash",
             "a sanitizer report in the game's log: " +
                 err.substr(err.find("ERROR") == std::string::npos ? 0 : err.find("ERROR"), 1500),
             p.index);
    if (const auto at = err.find("script line"); at != std::string::npos)
        fail("script-step",
             "the game refused a step the screen offered: " + err.substr(at, err.find('\n', at) - at),
             p.index);
    check_secrets(p, err);
    sessions.push_back({p.index, p.session->device, p.session->lines, how});
    p.session.reset();
    p.pending.clear();
}

bool Run::exchange(Player& p, const std::vector<std::string>& lines, const Step& s) {
    Session& sess = *p.session;
    for (const auto& l : lines) {
        sess.lines.push_back(l);
        sess.proc->send(l);
    }
    sess.proc->send(R"({"dump":"ui"})");
    sess.proc->send(R"({"dump":"profile"})");
    // While a reply is awaited the game paces its frames to the wall clock, so a wait can take as long
    // as the game time it asks for: that time is the step's own, the limit comes on top.
    const double allowed = opt_.step_timeout_s + (s.kind == "wait" ? s.seconds : 0);
    const auto deadline = Clock::now() + std::chrono::duration<double>(allowed);
    json ui, profile;
    while (ui.is_null() || profile.is_null()) {
        const auto line = sess.proc->read_line(std::chrono::time_point_cast<Clock::duration>(deadline));
        if (!line) {
            if (sess.proc->timed_out()) {
                fail(
                    "hang",
                    "no answer within " + std::to_string(static_cast<int>(allowed)) + " s to " + s.describe(),
                    p.index);
                sess.proc->signal(SIGKILL);
                end_session(p, "a hang", sess.proc->wait(), false);
                return false;
            }
            // The game ended on its own: the quit dialog, or a crash.
            sess.proc->close_input();
            const auto code = sess.proc->wait_until(Clock::now() + std::chrono::seconds(60));
            if (!code) {
                fail("hang", "the game closed its output but did not exit after " + s.describe(), p.index);
                sess.proc->signal(SIGKILL);
            }
            ++result_.coverage.quits;
            end_session(p, "its own quit after " + s.describe(), sess.proc->wait(), true);
            return false;
        }
        auto j = json::parse(*line, nullptr, false);
        if (j.is_discarded() || !j.is_object()) continue;
        (j.contains("scene") && j.contains("pressable") ? ui : profile) = std::move(j);
    }
    const json old_ui = p.ui, old_profile = p.profile;
    p.ui = std::move(ui);
    p.profile = std::move(profile);
    after_step(p, s, old_ui, old_profile);
    return true;
}

void Run::await(Player& p, const Step& s) {
    // Frames in small bites until the object is shown (or the time is up), like wait_until, but
    // without failing the game's script when it does not come.
    double waited = 0;
    while (p.session && !shown_in(p.ui, s.name) && waited < s.seconds) {
        if (!exchange(p, {R"({"frames":30})"}, s)) return;
        waited += 0.5;
    }
    if (!p.session) return;
    // The session's script says what happened: it waited for the object, or for as long as it waited.
    auto& lines = p.session->lines;
    const long long bites = static_cast<long long>(waited / 0.5);
    lines.erase(lines.end() - std::min<long long>(bites, static_cast<long long>(lines.size())), lines.end());
    if (shown_in(p.ui, s.name)) {
        json cond = s.name.rfind("scene:", 0) == 0 ? json{{"scene", std::stoi(s.name.substr(6))}}
                                                   : json{{"shown", s.name}};
        lines.push_back(json{{"wait_until", cond}, {"timeout", s.seconds}}.dump());
    } else {
        lines.push_back(json{{"wait", waited}}.dump());
    }
}

bool Run::apply_player(Player& p, const Step& s) {
    const bool done = apply_player_step(p, s);
    // Let replies that are on their way land before the next step is drawn, so that what the next
    // draw sees, and so a replay of the seed, does not hang on how fast the server answered. A held
    // reply or a dead server is given only a few seconds: players act while waiting too.
    for (double settled = 0; done && p.session && p.ui.value("requests", 0) > 0 && settled < 3;
         settled += 0.1)
        if (!exchange(p, {R"({"frames":6})"}, Step{p.index, "settle"})) break;
    return done;
}

bool Run::apply_player_step(Player& p, const Step& s) {
    if (s.kind == "start") {
        if (p.session) return false;
        if (!start_session(p)) return false;
        return exchange(p, {R"({"frames":2})"}, s);
    }
    if (!p.session) {
        // Replays of shrunk runs: a step for a player whose game is not running starts it first.
        if (s.kind == "quit" || s.kind == "kill") return false;
        if (!start_session(p) || !exchange(p, {R"({"frames":2})"}, Step{p.index, "start"})) return false;
    }
    Session& sess = *p.session;
    ++sess.steps;
    if (s.kind == "click") {
        if (!has(p.ui["pressable"], s.name)) return false;
        if (sess.first_click < 0) sess.first_click = sess.steps;
        return exchange(p, {s.script_line()}, s);
    }
    if (s.kind == "type") {
        if (!has(p.ui["typeable"], s.name)) return false;
        return exchange(p, {s.script_line()}, s);
    }
    if (s.kind == "tap" || s.kind == "wait" || s.kind == "speed") return exchange(p, {s.script_line()}, s);
    if (s.kind == "focus")
        return exchange(p, {R"({"focus":false})", R"({"frames":30})", R"({"focus":true})"}, s);
    if (s.kind == "await") {
        await(p, s);
        return true;
    }
    if (s.kind == "quit" || s.kind == "switch") {
        sess.lines.push_back(R"({"quit":true})");
        sess.proc->send(R"({"quit":true})");
        sess.proc->close_input();
        const auto code = sess.proc->wait_until(std::chrono::time_point_cast<Clock::duration>(
            Clock::now() + std::chrono::duration<double>(opt_.step_timeout_s)));
        if (!code) {
            fail("hang",
                 "the game did not end within " + std::to_string(static_cast<int>(opt_.step_timeout_s)) +
                     " s of quit",
                 p.index);
            sess.proc->signal(SIGKILL);
        }
        ++result_.coverage.quits;
        end_session(p, "quit", sess.proc->wait(), true);
        if (s.kind == "switch") {
            ++result_.coverage.switches;
            p.device = (p.device + 1) % static_cast<int>(p.devices.size());
        }
        return true;
    }
    if (s.kind == "kill") {
        // The store writes within a second of a change; the game is idle on its input, so after a
        // second and a bit the file must hold everything the last dump showed.
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        const json before = p.profile;
        sess.proc->signal(SIGKILL);
        sess.proc->wait();
        ++result_.coverage.kills;
        const fs::path file = p.devices[static_cast<std::size_t>(p.device)].profile;
        end_session(p, "kill", 0, false);
        if (!fs::exists(file)) return true;  // killed before it made its profile
        sqlite3* db = nullptr;
        std::string verdict;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                verdict = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        if (verdict != "ok")
            fail("profile-damaged",
                 "integrity check after a kill: " + (verdict.empty() ? "not readable" : verdict), p.index);
        std::string why;
        const auto after = read_profile_dump(file, why);
        if (!after) {
            fail("profile-damaged", "the profile cannot be read after a kill: " + why, p.index);
            return true;
        }
        std::vector<std::string> lost;
        if (before.is_object())
            for (auto& [k, v] : before.items()) {
                const bool same =
                    after->contains(k) &&
                    ((*after)[k] == v || (v.is_number() && (*after)[k].is_number() &&
                                          std::abs((*after)[k].get<double>() - v.get<double>()) < 1e-3));
                if (!same)
                    lost.push_back(k + " " + v.dump() + " -> " +
                                   (after->contains(k) ? (*after)[k].dump() : "missing"));
            }
        if (!lost.empty()) {
            std::string d;
            for (std::size_t i = 0; i < lost.size() && i < 6; ++i) d += (i ? "; " : "") + lost[i];
            fail("kill-lost-data", "more than the last second was lost: " + d, p.index);
        }
        if (before.is_object() && key_int(before, "IsLoggedIn") == 1) {
            p.kill_floor = before;
            p.kill_floor_device = p.device;
        }
        return true;
    }
    return false;
}

// ---- invariants ----

void Run::after_step(Player& p, const Step& s, const json& old_ui, const json& old_profile) {
    const json& ui = p.ui;
    const json& pr = p.profile;
    auto& cov = result_.coverage;
    const int scene = ui.value("scene", 0);
    const std::string screen = screen_of(ui);
    if (screen != p.screen) ++cov.screens[screen];
    ++p.steps_since_match;

    // A match: how long it has run without its result, and its end.
    const long long frame = ui.value("frame", 0LL);
    if (frame > p.last_frame) p.played_since_fans_agreed += static_cast<double>(frame - p.last_frame) / 60.0;
    p.last_frame = frame;
    const bool result_shown = shown_in(ui, "ToMainMenu");
    if (scene == 1) {
        if (p.scene1_since_frame < 0) {
            p.scene1_since_frame = frame;
            ++matches_;  // the queue's end may already count the game (and a leave, a loss)
        }
        // The draft's out-of-time panel holds the match (its clock frozen) until the player answers.
        if (shown_in(ui, "OutOfTime")) p.scene1_since_frame = frame;
        if (!result_shown && frame - p.scene1_since_frame > 60LL * 60 * 40)
            fail("match-never-ends", "a match has run 40 minutes of game time without a result", p.index);
    } else {
        if (old_ui.is_object() && old_ui.value("scene", 0) == 1) {
            ++matches_;
            ++cov.matches;
            p.steps_since_match = 0;
        }
        p.scene1_since_frame = -1;
    }

    // Every screen has a way on: something to press or type, or it moves on by itself.
    const bool nothing = ui["pressable"].empty() && ui["typeable"].empty();
    if (nothing && ui.value("requests", 0) == 0) {
        ++p.idle_steps;
        if (s.kind == "wait") p.idle_waited += s.seconds;
        if (s.kind == "await") p.idle_waited += s.seconds;
    } else {
        p.idle_steps = 0;
        p.idle_waited = 0;
    }
    if (screen != p.screen) {
        p.screen = screen;
        p.same_screen = 0;
        p.idle_steps = 0;
        p.idle_waited = 0;
    }
    if (p.idle_steps >= 10 && p.idle_waited >= 30 && scene == 0)
        fail(tour_page(ui).empty() ? "stuck" : "stuck-tour",
             "nothing to press or type on \"" + screen + "\" for " + std::to_string(p.idle_steps) + " steps",
             p.index);
    // A tour page moves on by a tap (an explanation) or by its button: one that stays through many of
    // both has no way on. Taps alone prove nothing while presses are offered (an action page under a
    // dialog waits for the dialog's answer first).
    const std::string page = tour_page(ui);
    if (!page.empty() && page == p.page) {
        if (s.kind == "tap" && s.x == 6 && s.y == 540) ++p.page_taps;
        if (s.kind == "click") ++p.page_clicks;
        ++p.page_steps;
        if ((p.page_taps >= 8 && (p.page_clicks >= 8 || ui["pressable"].empty())) ||
            (p.page_steps >= 40 && p.page_taps >= 3 && (p.page_clicks >= 3 || ui["pressable"].empty())))
            fail("stuck-tour",
                 "the tour stays on " + page + " through " + std::to_string(p.page_taps) + " taps and " +
                     std::to_string(p.page_clicks) + " presses (" + screen + ")",
                 p.index);
    } else {
        p.page = page;
        p.page_taps = p.page_clicks = p.page_steps = 0;
    }

    // No shown text carries an object's internal name.
    std::set<std::string> names;
    for (const char* list : {"buttons", "panels", "pressable", "typeable"})
        if (ui.contains(list))
            for (const auto& n : ui[list])
                if (n.is_string() && camel(n.get<std::string>())) names.insert(n.get<std::string>());
    for (const char* obj : {"texts", "inputs"})
        if (ui.contains(obj))
            for (auto& [n, v] : ui[obj].items()) {
                (void)v;
                if (camel(n)) names.insert(n.substr(0, n.find('#')));
            }
    if (ui.contains("texts"))
        for (auto& [n, v] : ui["texts"].items()) {
            if (!v.is_string()) continue;
            const std::string text = v.get<std::string>();
            std::string word;
            for (std::size_t i = 0; i <= text.size(); ++i) {
                const char c = i < text.size() ? text[i] : ' ';
                if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
                    word += c;
                    continue;
                }
                if (word.size() >= 6 && camel(word))
                    for (const auto& name : names)
                        if (name.size() >= 6 && word.rfind(name, 0) == 0) {
                            fail("internal-name",
                                 n + " shows " + json(text).dump() + " (the object " + name + ")", p.index);
                            break;
                        }
                word.clear();
            }
        }

    // Gems change only through a rule that names the change; no reward is paid twice.
    const int gems0 = key_int(old_profile, "MyGems"), gems1 = key_int(pr, "MyGems");
    if (s.kind == "click" &&
        (s.name.find("Buy") != std::string::npos || s.name.find("Purchase") != std::string::npos))
        p.bought_since_check = true;
    if (old_profile.is_object() && old_profile.contains("MyGems") && gems1 > gems0) {
        const bool reward_click =
            s.kind == "click" &&
            (s.name.find("Claim") != std::string::npos || s.name.find("Bonus") != std::string::npos ||
             s.name.find("Reward") != std::string::npos || s.name.find("Buy") != std::string::npos ||
             s.name.find("Gem") != std::string::npos || s.name.find("Results") != std::string::npos ||
             s.name.find("Purchase") != std::string::npos || s.name.find("Prize") != std::string::npos ||
             s.name.find("Sure") != std::string::npos || s.name.find("Yes") != std::string::npos);
        const bool after_match = p.steps_since_match < 30 || key_int(pr, "ComingFromGame") == 1 || scene == 1;
        bool restored = false;
        if (!reward_click && !after_match && server_->up()) {
            bool answered = false;
            const auto acc = server_account(server_->url(), p.email, p.password, answered);
            if (acc && !acc->token.empty()) tokens_.insert(acc->token);
            restored = !answered || (acc && acc->gems == gems1);
        }
        if (!reward_click && !after_match && !restored && server_->up())
            fail("gems-unexplained",
                 "gems " + std::to_string(gems0) + " -> " + std::to_string(gems1) + " on " + s.describe() +
                     " (" + screen + ")",
                 p.index);
        if (s.kind == "click" && s.name.rfind("ClaimAch", 0) == 0 && !p.claimed.insert(s.name).second)
            fail("reward-twice",
                 s.name + " paid gems a second time for the same account (" + std::to_string(gems0) + " -> " +
                     std::to_string(gems1) + ")",
                 p.index);
    }

    // After a kill, the next log-in keeps what the profile held.
    if (p.kill_floor && p.session && p.session->device == p.kill_floor_device) {
        if (p.session->first_click >= 0) {
            p.kill_floor.reset();
        } else if (key_int(pr, "IsLoggedIn") == 1 && ui.value("requests", 0) == 0 && scene == 0) {
            const json& f = *p.kill_floor;
            std::string lost;
            if (key_float(pr, "MyGold") + 0.5 < key_float(f, "MyGold"))
                lost += "gold " + json(key_float(f, "MyGold")).dump() + " -> " +
                        json(key_float(pr, "MyGold")).dump() + " ";
            if (key_int(pr, "MyGems") < key_int(f, "MyGems"))
                lost += "gems " + std::to_string(key_int(f, "MyGems")) + " -> " +
                        std::to_string(key_int(pr, "MyGems")) + " ";
            for (const char* r : kRoles) {
                const std::string k = std::string("My") + r + "Stats";
                if (key_string(pr, k) < key_string(f, k) &&
                    key_string(pr, k).size() == key_string(f, k).size())
                    lost += k + " " + key_string(f, k) + " -> " + key_string(pr, k) + " ";
            }
            if (!lost.empty()) fail("kill-progress-lost", "after a kill and a log-in: " + lost, p.index);
            p.kill_floor.reset();
        }
    }

    // The server's copy: checked when something may have gone to it.
    const bool network = ui.value("requests", 0) > 0 ||
                         (old_ui.is_object() && old_ui.value("requests", 0) > 0) || s.kind == "start" ||
                         s.kind == "await" || s.kind == "quit" || s.kind == "kill" || s.kind == "switch" ||
                         (p.session && p.session->steps % 5 == 0);
    const bool settling = s.kind == "settle" && ui.value("requests", 0) > 0;  // checked once it has settled
    if (network && !settling && server_->up()) check_server(p, s, false);
}

// The devices the player is not using now hold no result the server has not taken.
bool nothing_unsent_on_other_devices(const Player& p) {
    for (std::size_t d = 0; d < p.devices.size(); ++d) {
        if (static_cast<int>(d) == p.device || !fs::exists(p.devices[d].profile)) continue;
        std::string why;
        const auto dump = read_profile_dump(p.devices[d].profile, why);
        if (!dump || key_int(*dump, "AccountUnsent") != 0 || key_int(*dump, "hasToUpdate") != 0) return false;
    }
    return true;
}

void Run::check_server(Player& p, const Step& s, bool force) {
    bool answered = false;
    const auto acc = server_account(server_->url(), p.email, p.password, answered);
    if (!answered || !acc) return;
    if (!p.account) ++result_.coverage.accounts;
    p.account = true;
    if (!acc->token.empty()) tokens_.insert(acc->token);
    if (p.server_seen) {
        const ServerAccount& was = *p.server_seen;
        const bool matches = matches_ > p.matches_at_check;
        std::string back;
        if (acc->tournament_level < was.tournament_level)
            back += "tournament level " + std::to_string(was.tournament_level) + " -> " +
                    std::to_string(acc->tournament_level) + " ";
        if (!matches && acc->rank < was.rank)
            back += "rank " + std::to_string(was.rank) + " -> " + std::to_string(acc->rank) + " ";
        // Each second on the main screen the fans move by one, up or down, with a chance of 1 in
        // 101 each way: a fall within four of that walk's deviations is the rule, not a loss.
        const double drift = 5 + 4 * std::sqrt(p.played_since_fans_agreed / 50.5);
        if (!matches && acc->fans + drift < was.fans)
            back += "fans " + std::to_string(was.fans) + " -> " + std::to_string(acc->fans) + " ";
        if (!p.bought_since_check && acc->exps.size() == was.exps.size())
            for (std::size_t i = 0; i < acc->exps.size(); ++i)
                if (acc->exps[i] < was.exps[i]) {
                    back += "experience of player " + std::to_string(i + 1) + " " +
                            std::to_string(was.exps[i]) + " -> " + std::to_string(acc->exps[i]) + " ";
                    break;
                }
        if (!back.empty())
            fail("server-backwards", "the server's copy moved back: " + back + "after " + s.describe(),
                 p.index);
    }
    // Settled: logged in, nothing awaited, nothing marked unsent. Then the server holds what the device
    // shows.
    // An input's handlers may start routines (an upload) that first run in the next frame, so the
    // dump right after it shows the state from before them.
    const bool input = s.kind == "click" || s.kind == "type" || s.kind == "tap";
    const json& pr = p.profile;
    const bool settled = !input && p.session && p.ui.value("scene", 0) == 0 &&
                         p.ui.value("requests", 0) == 0 && key_int(pr, "IsLoggedIn") == 1 &&
                         key_int(pr, "AccountUnsent") == 0 && key_int(pr, "hasToUpdate") == 0 &&
                         key_int(pr, "isCreating") == 0 && !shown_in(p.ui, "LoggingIn");

    p.server_seen = acc;
    // Read off the other devices' files once, for both uses below.
    const bool others_clear = nothing_unsent_on_other_devices(p);
    if (p.session && key_int(pr, "MyFans") == acc->fans && others_clear) p.played_since_fans_agreed = 0;
    // A match's result or a purchase may reach the server long after it was made (the server was
    // down, the device was put away), so they stay an excuse for a fall until no device of the
    // player holds anything unsent.
    if (settled && others_clear) {
        p.matches_at_check = matches_;
        p.bought_since_check = false;
    }
    if ((settled || force) && p.session && pr.is_object() && pr.contains("MyTopExp")) {
        const auto exps = device_exps(pr);
        if (exps != acc->exps || key_int(pr, "TournamentLevel") != acc->tournament_level) {
            std::string d = "device experience " + json(exps).dump() + ", server " + json(acc->exps).dump() +
                            "; tournament level " + std::to_string(key_int(pr, "TournamentLevel")) + " / " +
                            std::to_string(acc->tournament_level);
            fail("server-differs", "after a confirmed upload the server differs from the device: " + d,
                 p.index);
        }
    }
}

void Run::check_secrets(Player& p, const std::string& text) {
    if (text.find(p.password) != std::string::npos) fail("secret-in-log", "a password in a log", p.index);
    for (const auto& t : tokens_)
        if (t.size() >= 16 && text.find(t) != std::string::npos) {
            fail("secret-in-log", "a session token in a log", p.index);
            break;
        }
    for (const auto& dev : p.devices) {
        if (!fs::exists(dev.profile)) continue;
        std::string why;
        const auto dump = read_profile_dump(dev.profile, why);
        if (!dump) continue;
        for (auto& [k, v] : dump->items()) {
            if (!v.is_string()) continue;
            const std::string s = v.get<std::string>();
            if (s.find(p.password) != std::string::npos)
                fail("secret-in-profile", "the password in the clear in key " + k, p.index);
            for (const auto& t : tokens_)
                if (t.size() >= 16 && s.find(t) != std::string::npos)
                    fail("secret-in-profile", "a session token in key " + k, p.index);
        }
    }
}

}  // namespace

RunResult run(const Options& opt, std::uint64_t seed, const std::vector<Step>* replay,
              const std::string& stop_at) {
    Run r(opt, seed);
    return r.go(replay, stop_at);
}

std::vector<Step> shrink(const Options& opt, std::uint64_t seed, const std::vector<Step>& steps,
                         const std::string& invariant, int player) {
    // Delta debugging over the steps: drop chunks, keep a smaller list whenever the same invariant
    // still breaks. Every try is a whole fresh run, so the budget is counted in runs.
    Options quiet = opt;
    quiet.keep = false;
    std::vector<Step> best = steps;
    auto fails = [&](const std::vector<Step>& cand) {
        const RunResult r = run(quiet, seed, &cand, invariant);
        return std::any_of(r.violations.begin(), r.violations.end(),
                           [&](const Violation& v) { return v.invariant == invariant; });
    };
    int budget = opt.shrink_runs;
    // Big cuts first: the other players, the server's events, the waits; then halves, quarters, ...
    auto keep_if = [&](auto pred) {
        std::vector<Step> cand;
        for (const auto& s : best)
            if (pred(s)) cand.push_back(s);
        if (budget <= 0 || cand.empty() || cand.size() == best.size()) return;
        --budget;
        if (fails(cand)) best = std::move(cand);
    };
    if (player >= 0) {
        keep_if([&](const Step& s) { return s.player == player; });
        keep_if([&](const Step& s) { return s.player == player || s.player < 0; });
    }
    keep_if([&](const Step& s) { return s.player >= 0; });
    keep_if([&](const Step& s) { return s.kind != "wait"; });
    std::size_t chunks = 2;
    while (budget > 0 && best.size() > 1) {
        const std::size_t size = (best.size() + chunks - 1) / chunks;
        bool cut = false;
        for (std::size_t start = 0; start < best.size() && budget > 0; start += size) {
            std::vector<Step> cand(best.begin(), best.begin() + static_cast<long>(start));
            cand.insert(cand.end(), best.begin() + static_cast<long>(std::min(best.size(), start + size)),
                        best.end());
            --budget;
            if (!cand.empty() && fails(cand)) {
                best = std::move(cand);
                chunks = std::max<std::size_t>(2, chunks - 1);
                cut = true;
                break;
            }
        }
        if (!cut) {
            if (size <= 1) break;
            chunks = std::min(best.size(), chunks * 2);
        }
    }
    return best;
}

fs::path write_repro(const Options& opt, std::uint64_t seed, const std::vector<Step>& steps,
                     const std::string& invariant, const fs::path& dir) {
    fs::create_directories(dir);
    {
        std::ofstream f(dir / "steps.jsonl");
        for (const auto& s : steps) f << s.to_json().dump() << "\n";
    }
    // One more replay, kept, to write each device session as the script its game ran.
    Options keep = opt;
    keep.keep = true;
    Run r(keep, seed);
    const RunResult res = r.go(&steps, invariant);
    std::ofstream sh(dir / "repro.sh");
    sh << "#!/bin/sh\n# " << invariant << ": found by velkarn-explore, seed " << seed << ".\n"
       << "# Exact replay (server, proxy, every device):\n#   velkarn-explore --replay "
       << (dir / "steps.jsonl").string() << " --seed " << seed << " --players " << opt.players
       << " --devices " << opt.devices
       << "\n# Each device session as an ordinary script, in the order they ran (each ends with a"
       << " dump of its screen):\n";
    int n = 0;
    for (const auto& s : r.sessions) {
        const fs::path file = dir / ("session" + std::to_string(++n) + "-player" + std::to_string(s.player) +
                                     "-device" + std::to_string(s.device) + ".jsonl");
        std::ofstream f(file);
        f << "# player " << s.player << ", device " << s.device << "; ended by " << s.ended << "\n";
        for (const auto& l : s.lines) f << l << "\n";
        if (s.ended != "quit")
            f << R"({"dump":"ui"})"
              << "\n";
        sh << "#   velkarn --headless --script " << file.string() << " --profile P" << s.player << "D"
           << s.device << ".db --data-dir D" << s.player << "D" << s.device << " --seed " << seed
           << (s.ended == "kill" ? "   (then kill -9)" : "") << "\n";
    }
    if (r.sessions.size() == 1)
        sh << "velkarn --headless --script \"$(dirname \"$0\")/session1-player" << r.sessions[0].player
           << "-device" << r.sessions[0].device
           << ".jsonl\" --profile \"${TMPDIR:-/tmp}/repro-$$.db\" --data-dir \"${TMPDIR:-/tmp}/repro-$$\"\n";
    (void)res;
    return dir;
}

}  // namespace velkarn::explore
