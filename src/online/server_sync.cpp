/*
 * Sends the player's results and account to the server and has the ladder refreshed afterwards. On
 * start, CheckInternet tests the connection, waits for the log-in and uploads either a pending
 * match result or just the games count; both paths lead to ServerRankUpdate, which makes
 * ServerDataLoader download the ladder again. ServerDataInsert creates a new team and reloads the
 * scene, and UploadAI fills the server with generated teams. The components find each other
 * through get and share the world's key-value store, whose flags hasToUpdate and kAccountUnsentKey
 * mark what the server has not yet confirmed.
 */
#include "velkarn/online/server_sync.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "velkarn/online/account_manager.hpp"
#include "velkarn/online/server_data_loader.hpp"
#include "velkarn/wire/limits.hpp"

namespace velkarn::online {

namespace {

// These names build the store keys, such as MyTopStats, and their order is the order of values in
// the uploaded lists.
constexpr const char* kRoles[5] = {"Top", "Jung", "Mid", "Supp", "ADC"};

// Reads a leading number and ignores the rest: "12abc" gives 12. Empty, non-numeric or overflowing
// text gives 0, because from_chars leaves v untouched on failure.
int to_int(const std::string& s) {
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Gives five comma-separated values in role order, with a place for each role even if its key is
// missing, since the position alone tells whose value it is.
std::string joined(vk::KeyValueStore& store, const char* field, bool integer) {
    std::string out;
    for (int i = 0; i < 5; ++i) {
        if (i) out += ',';
        const std::string key = std::string("My") + kRoles[i] + field;
        out += integer ? std::to_string(store.get_int(key)) : store.get_string(key);
    }
    return out;
}

// Gold or energy as the server takes it: whole units toward zero, within its range (a float past
// the range of int, such as a restored 1e12, must not be cast to one).
std::string whole(float v) {
    // NaN and infinity become 0 before the clamp, which could not bring a NaN into range. 12.9 is
    // sent as 12 and -3.7 as -3.
    const double d = std::isfinite(v) ? std::clamp(static_cast<double>(v), -wire::kResourceMax, wire::kResourceMax) : 0.0;
    return std::to_string(static_cast<long long>(d));
}

// Prefers the screen already held by ServerDataUpdate on the same object and builds a temporary
// one only without that component.
std::string base_of(vk::GameObject& obj) {
    if (auto* u = obj.get<ServerDataUpdate>()) return u->Url("");
    return make_main_screen(obj)->ServerURL();
}

}  // namespace

// ---------------------------------------------------------------- ServerDataUpdate

std::shared_ptr<MainScreen> ServerDataUpdate::screen() {
    if (!managerscript) managerscript = make_main_screen(object());
    return managerscript;
}

std::string ServerDataUpdate::Url(const char* path) const {
    return (managerscript ? managerscript->ServerURL() : std::string()) + path;
}

// Empty both without an AccountManager and before log-in; the account upload treats the two alike.
std::string ServerDataUpdate::Token() const {
    auto* am = get<AccountManager>();
    return am ? am->SessionToken() : std::string();
}

void ServerDataUpdate::awake() {
    screen();
}

void ServerDataUpdate::start() {
    StartCheckInternet();
}

void ServerDataUpdate::StartCheckInternet() {
    start_routine(CheckInternet());
}

void ServerDataUpdate::StartUpdateAccount() {
    start_routine(UpdateAccount());
}

vk::Routine ServerDataUpdate::CheckInternet() {
    auto pending = world().http().get(Url("/"));
    const vk::HttpReply reply = co_await pending;
    // Any received byte counts as a connection, even in an error reply, since reply.ok is not
    // looked at.
    reachable = reply.bytes_received > 0;
    if (!reachable) {
        screen()->ShowNoInternet();
        co_return;
    }
    if (chainRunning_) co_return;  // a check on regained focus while the chain still runs
    // No suspension lies between the test and this line, so two checks cannot both enter the
    // chain.
    chainRunning_ = true;
    // Uploads carry the session of this scene's log-in, and read the values its restore left.
    if (auto* am = get<AccountManager>()) {
        auto ref = am->ref<AccountManager>();
        // Holds a reference instead of the raw pointer because the component may be destroyed
        // during the wait; the wait then ends instead of hanging.
        auto loggedIn = vk::wait_until([ref] { return !ref || ref->LoggedInThisScene; });
        co_await loggedIn;
    }
    auto& store = world().store();
    if (store.get_int("hasToUpdate") != 0) {
        // The values are read only after the log-in and passed as copies, so changes to the store
        // during the upload don't reach this request.
        vk::Routine up = UpdateUser(store.get_int("MyTeamRank"), store.get_string("MyTeamName"),
                                    store.get_int("EnemyRank"), store.get_string("EnemyName"),
                                    store.get_int("Games"), store.get_int("EnemyGames"));
        co_await std::move(up);
    } else {
        vk::Routine up = UpdateGames(store.get_string("MyTeamName"), store.get_int("Games"));
        co_await std::move(up);
    }
    // The follow-up uploads that UpdateUser starts are not awaited, so they may still be running
    // here.
    chainRunning_ = false;
}

// The names are taken by value because a coroutine outlives the caller's temporaries once it
// suspends.
vk::Routine ServerDataUpdate::UpdateUser(int myRank, std::string myName, int enemyRank, std::string enemyName,
                                         int myGames, int enemyGames) {
    vk::FormFields form{{"teamnamePost", myName},
                        {"rankPost", std::to_string(myRank)},
                        {"gamesPost", std::to_string(myGames)},
                        {"tokenPost", Token()}};
    auto pending = world().http().post_form(Url(paths::kUpdateUser), form);
    const vk::HttpReply reply = co_await pending;
    // The result stays marked until the server has taken it; the next load sends it again.
    if (upload_confirmed(reply.ok, reply.text))
        world().store().set_int("hasToUpdate", 0);
    else
        spdlog::info("sync: rank upload not confirmed; kept for the next load");
    // Both follow-ups start even if our own upload was not confirmed.
    start_routine(UpdateEnemy(enemyRank, std::move(enemyName), enemyGames));
    start_routine(UpdateAccount());
}

// Sends the opponent's result to the same address as ours, under our session token. The reply is
// not examined; the ranks are updated afterwards, when both results have been sent.
vk::Routine ServerDataUpdate::UpdateEnemy(int enemyRank, std::string enemyName, int enemyGames) {
    vk::FormFields form{{"teamnamePost", enemyName},
                        {"rankPost", std::to_string(enemyRank)},
                        {"gamesPost", std::to_string(enemyGames)},
                        {"tokenPost", Token()}};
    auto pending = world().http().post_form(Url(paths::kUpdateUser), form);
    co_await pending;
    if (auto* r = get<ServerRankUpdate>()) r->StartUpdateRanks();
}

// Used when no match result is pending, so it sends no rank.
vk::Routine ServerDataUpdate::UpdateGames(std::string myName, int myGames) {
    vk::FormFields form{
        {"teamnamePost", myName}, {"gamesPost", std::to_string(myGames)}, {"tokenPost", Token()}};
    auto pending = world().http().post_form(Url(paths::kUpdateGames), form);
    co_await pending;
    if (auto* r = get<ServerRankUpdate>()) r->StartUpdateRanks();
}

vk::Routine ServerDataUpdate::UpdateAccount() {
    // For callers that don't need the outcome: the flag is created here and dropped.
    vk::Routine upload = UpdateAccountConfirmed(std::make_shared<bool>(false));
    co_await std::move(upload);
}

// Reports its outcome through the shared flag, which stays alive for whichever side finishes last.
// It is false from the start, so an early exit reads as not confirmed.
vk::Routine ServerDataUpdate::UpdateAccountConfirmed(std::shared_ptr<bool> confirmed) {
    *confirmed = false;
    const std::string token = Token();
    if (token.empty()) {
        // Not logged in yet: the server would refuse it, and the log-in restores the account anyway.
        spdlog::debug("sync: account upload skipped before log-in");
        co_return;
    }
    auto& store = world().store();
    auto s = screen();
    // An attached screen supplies gems, energy, gold and fans; without one they come from the
    // store. The remaining values come from the store in both cases.
    const bool onScreen = s->attached();
    const int gems = onScreen ? s->Gems() : store.get_int("MyGems");
    const float energy = onScreen ? s->Energy() : store.get_float("MyEnergy");
    const float money = onScreen ? s->Money() : store.get_float("MyGold");
    const int fans = onScreen ? s->Fans() : store.get_int("MyFans");
    const vk::FormFields fields{
        {"teamnamePost", store.get_string("MyTeamName")},
        {"playerstatsPost", joined(store, "Stats", false)},
        {"playerexpPost", joined(store, "Exp", true)},
        {"GemsPost", std::to_string(gems)},
        {"EnergyPost", whole(energy)},
        {"GoldPost", whole(money)},
        {"FansPost", std::to_string(fans)},
        {"teamrankPost", std::to_string(store.get_int("MyTeamRank"))},
        {"playernamesPost", joined(store, "Name", false)},
        {"playerniconsPost", joined(store, "Icon", true)},
        {"tournamentPost", std::to_string(store.get_int("TournamentLevel"))},
        {"tokenPost", token},
    };
    // Numbers the uploads so that replies can overlap. If upload 4 is confirmed while 5 is still
    // out, 4 differs from the counter and the mark stays; only the reply to 5 can clear it.
    const long long mine = ++accountUploads;
    // Set before the request goes out, so an upload cut short leaves the account marked as unsent.
    store.set_int(kAccountUnsentKey, 1);
    auto pending = world().http().post_form(Url(paths::kUpdateAccount), fields);
    const vk::HttpReply reply = co_await pending;
    *confirmed = upload_confirmed(reply.ok, reply.text);
    // Only the newest upload may say the server holds the device's values.
    if (*confirmed && mine == accountUploads) world().store().set_int(kAccountUnsentKey, 0);
    if (!*confirmed) {
        // Not tied to the newest number: a late failure of an older upload sets the mark too.
        world().store().set_int(kAccountUnsentKey, 1);
        spdlog::info("sync: account upload not confirmed; the device keeps its values");
    }
}

// ---------------------------------------------------------------- ServerRankUpdate

void ServerRankUpdate::StartUpdateRanks() {
    start_routine(UpdateRanks());
}

vk::Routine ServerRankUpdate::UpdateRanks() {
    auto pending = world().http().get(base_of(object()) + paths::kUpdateRanks);
    const vk::HttpReply reply = co_await pending;
    // Needs the exact text; with any other reply the current ladder stays as it is.
    if (reply.text != "RanksUpdated") co_return;
    if (auto* loader = get<ServerDataLoader>()) {
        // Cleared before the download, so a ladder asked for meanwhile waits for the new data
        // instead of showing the emptied arrays.
        loader->hasRankData = false;
        loader->start_routine(loader->GetRanks());
    }
}

// ---------------------------------------------------------------- ServerDataInsert

void ServerDataInsert::update() {
    // Runs each frame until its conditions hold together: a creation is pending in a new scene,
    // the ladder has arrived and, where there is an AccountManager, a session exists.
    if (inserting) return;
    auto& store = world().store();
    if (store.get_int("isCreating") != 1 || store.get_int("isNewScene") != 1) return;
    auto* loader = get<ServerDataLoader>();
    if (!loader || !loader->hasRankData) return;
    auto* am = get<AccountManager>();
    if (am && am->SessionToken().empty()) return;  // the insert belongs to the logged-in account
    // Cleared before the request, so the scene reload at the end of CreateUser does not insert the
    // same team again.
    store.set_int("isCreating", 0);
    playerInfo.clear();
    // Always yields ten entries, Creation1 to Creation10, which CreateUser reads as p[0] to p[9]
    // without a size check.
    for (int i = 1; i <= 10; ++i) playerInfo.push_back(store.get_string("Creation" + std::to_string(i)));
    inserting = true;
    start_routine(CreateUser());
}

vk::Routine ServerDataInsert::CreateUser() {
    auto* am = get<AccountManager>();
    const std::string token = am ? am->SessionToken() : std::string();
    const auto& p = playerInfo;
    vk::FormFields form{{"teamnamePost", p[0]},
                        {"teamflagPost", std::to_string(to_int(p[1]))},
                        {"isaiPost", std::to_string(to_int(p[2]))},
                        {"rankPost", std::to_string(to_int(p[3]))},
                        {"p1namePost", p[4]},
                        {"p2namePost", p[5]},
                        {"p3namePost", p[6]},
                        {"p4namePost", p[7]},
                        {"p5namePost", p[8]},
                        {"othersPost", p[9]},
                        {"tokenPost", token}};
    auto pending = world().http().post_form(base_of(object()) + paths::kAddUser, form);
    co_await pending;
    // Reloads the current scene whatever the server replied.
    world().load_scene(world().scene_index());
}

// ---------------------------------------------------------------- UploadAI

int UploadAI::LeagueFor(const std::vector<int>& numberPerLeague, int upload, int previous) {
    int sum = 0;
    for (int league = 1; league <= 6; ++league) {
        if (static_cast<std::size_t>(league - 1) < numberPerLeague.size())
            sum += numberPerLeague[static_cast<std::size_t>(league - 1)];
        if (upload < sum) return league;
    }
    return previous;
}

void UploadAI::start() {
    // Taken once, because UploadOurAI removes names from the list while Total stays its loop
    // limit.
    Total = static_cast<int>(TeamNames.size());
    if (AdminKey.empty())
        if (const char* k = std::getenv("VELKARN_ADMIN_KEY")) AdminKey = k;
}

void UploadAI::update() {
    if (!UploadNow) return;
    // Reset at once, so setting UploadNow starts one run and not one per frame.
    UploadNow = false;
    start_routine(UploadOurAI());
}

// Draws names at random and removes each from the list, so no entry is used twice. Requests start
// a quarter second apart without waiting for replies, so 100 names take about 25 seconds to send.
vk::Routine UploadAI::UploadOurAI() {
    for (int n = 0; n < Total && !TeamNames.empty(); ++n) {
        ++curUpload;
        curLeague = LeagueFor(NumberPerLeague, curUpload, curLeague);
        const int pick = world().random().range(0, static_cast<int>(TeamNames.size()) - 1);
        curTeamName = TeamNames[static_cast<std::size_t>(pick)];
        TeamNames.erase(TeamNames.begin() + pick);
        start_routine(CreateUser(curTeamName));
        auto pause = vk::wait_seconds(0.25);
        co_await pause;
    }
}

vk::Routine UploadAI::CreateUser(std::string teamName) {
    const int flag = world().random().range(0, 38);
    // League 3 gives ranks from 300 to 349, which ladder_league turns back into league 3 with at
    // most 49 points.
    const int rankValue = curLeague * 100 + world().random().range(0, 49);
    vk::FormFields form{{"teamnamePost", teamName}, {"teamflagPost", std::to_string(flag)},
                        {"isaiPost", "1"},          {"rankPost", std::to_string(rankValue)},
                        {"p1namePost", "AI"},       {"p2namePost", "AI"},
                        {"p3namePost", "AI"},       {"p4namePost", "AI"},
                        {"p5namePost", "AI"},       {"othersPost", "AI"},
                        {"adminkeyPost", AdminKey}};
    auto pending = world().http().post_form(base_of(object()) + paths::kAddUser, form);
    co_await pending;
    ++repliesIn;
    // Holds the rank update back until the last team has been sent, so replies to earlier ones
    // don't each start it.
    if (curUpload == Total)
        if (auto* r = get<ServerRankUpdate>()) r->StartUpdateRanks();
}

}  // namespace velkarn::online
