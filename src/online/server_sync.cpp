/*
 * Sends what the device holds (match results, game counts, account values, new teams) to the game
 * server as form posts inside coroutines. Once the start check gets bytes back and the scene's
 * log-in is done, one chain runs: a pending match result first, else the game count, with a team
 * unknown to the server put on the ladder on the way. Its posts end in a request to recompute the
 * ranks, whose confirmation makes the loader download the ladder again. The profile store carries
 * the state between loads: hasToUpdate stays set, and isCreating is set again, until the server
 * confirms.
 */
#include "velkarn/online/server_sync.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "velkarn/online/account_copy.hpp"
#include "velkarn/online/account_manager.hpp"
#include "velkarn/online/server_data_loader.hpp"
#include "velkarn/wire/fields.hpp"
#include "velkarn/wire/limits.hpp"
#include "velkarn/wire/team_list.hpp"

namespace velkarn::online {

namespace {

// Text that does not start with a number gives 0, since from_chars leaves v alone on failure, and
// so does a number too large for int. Trailing text is ignored: "12ab" gives 12.
int to_int(const std::string& s) {
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

std::string joined(const std::array<int, 5>& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + std::to_string(values[i]);
    return out;
}

// Gold or energy as the server takes it: whole units toward zero, within its range (a float past
// the range of int, such as a restored 1e12, must not be cast to one).
std::string whole(double v) {
    // clamp would pass a NaN through, and casting one to an integer is undefined, so non-finite
    // values become 0 first. Within the range, 12.9 gives "12" and -3.7 gives "-3".
    const double d = std::isfinite(v) ? std::clamp(v, -wire::kResourceMax, wire::kResourceMax) : 0.0;
    return std::to_string(static_cast<long long>(d));
}

// Prefers the updater's own screen, so both use the same server; an object without an updater asks
// a main screen directly.
std::string base_of(vk::GameObject& obj) {
    if (auto* u = obj.get<ServerDataUpdate>()) return u->Url("");
    return make_main_screen(obj)->ServerURL();
}

}  // namespace

// ---------------------------------------------------------------- ServerDataUpdate

std::shared_ptr<MainScreen> ServerDataUpdate::screen() {
    // A screen assigned beforehand is kept; otherwise one is made on first use and shared from
    // then on.
    if (!managerscript) managerscript = make_main_screen(object());
    return managerscript;
}

// Being const, this cannot make the screen: before screen() has run, the result is the bare path
// without a server.
std::string ServerDataUpdate::Url(const char* path) const {
    return (managerscript ? managerscript->ServerURL() : std::string()) + path;
}

// Read afresh at each call, so a request built after a new log-in carries the new session. Empty
// means no log-in yet or no account manager on the object.
std::string ServerDataUpdate::Token() const {
    auto* am = get<AccountManager>();
    return am ? am->SessionToken() : std::string();
}

void ServerDataUpdate::awake() {
    // Fills managerscript early, because Url() needs it and does not create it.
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
    // Received bytes count, not the status: a server answering with an error page is still
    // reachable.
    reachable = reply.bytes_received > 0;
    if (!reachable) {
        screen()->ShowNoInternet();
        co_return;
    }
    // Comes after the reachability test, so a repeated check still refreshes that state and the
    // no-internet notice without starting a second chain.
    if (chainRunning_) co_return;  // a check on regained focus while the chain still runs
    chainRunning_ = true;
    // Uploads carry the session of this scene's log-in, and read the values its restore left.
    if (auto* am = get<AccountManager>()) {
        auto ref = am->ref<AccountManager>();
        // An emptied ref also ends the wait; otherwise a manager that is gone would hold the chain
        // forever.
        auto loggedIn = vk::wait_until([ref] { return !ref || ref->LoggedInThisScene; });
        co_await loggedIn;
    }
    auto& store = world().store();
    // A pending match result takes precedence over adopting the ladder's count, because its upload
    // must not be put off.
    if (store.get_int("hasToUpdate") == 0 && store.get_int(kGamesFromLadderKey) == 1) {
        // A team new on this device: its game count is the ladder's, not the device's 0.
        if (auto* r = get<ServerRankUpdate>()) r->StartUpdateRanks();
        if (auto* loader = get<ServerDataLoader>()) {
            auto ref = loader->ref<ServerDataLoader>();
            auto ladderIn = vk::wait_until([ref] { return !ref || ref->hasRankData; });
            co_await ladderIn;
            if (!ref) co_return;
            const std::string me = store.get_string("MyTeamName");
            bool onLadder = false;
            // The two lists run in parallel, so one index serves both; the search stops at the
            // first match.
            for (std::size_t i = 0; i < ref->userTeamNames.size() && i < ref->Games.size() && !onLadder; ++i)
                if (ref->userTeamNames[i] == me) {
                    // The larger count wins, so neither side's games are lost: 3 on the device and
                    // 40 on the ladder give 40, while 41 on the device stays 41.
                    store.set_int("Games", std::max(store.get_int("Games"), ref->Games[i]));
                    store.set_int(kGamesFromLadderKey, 0);
                    onLadder = true;
                }
            auto* insert = get<ServerDataInsert>();
            // Absence means something only with a ladder loaded, and a team still being created is
            // left to ServerDataInsert::update.
            if (!onLadder && ref->hasRankData && insert && store.get_int("isCreating") != 1) {
                // Not on the ladder at all: its account was first used here.
                auto added = std::make_shared<bool>(false);
                vk::Routine add = insert->AddToLadder(added);
                co_await std::move(add);
                if (*added) {
                    // Cleared only after a confirmed insert, so a failed one comes through this
                    // branch again at the next load.
                    store.set_int(kGamesFromLadderKey, 0);
                    if (auto* r = get<ServerRankUpdate>()) r->StartUpdateRanks();
                }
            }
        }
        // This load sends no game count; with the key cleared, the next one goes on to
        // UpdateGames.
        chainRunning_ = false;
        co_return;
    }
    if (store.get_int("hasToUpdate") != 0) {
        // The arguments are read here, after the log-in's restore, and passed by value so the
        // strings outlive the suspensions.
        vk::Routine up = UpdateUser(store.get_int("MyTeamRank"), store.get_string("MyTeamName"),
                                    store.get_int("EnemyRank"), store.get_string("EnemyName"),
                                    store.get_int("Games"), store.get_int("EnemyGames"));
        co_await std::move(up);
    } else {
        vk::Routine up = UpdateGames(store.get_string("MyTeamName"), store.get_int("Games"));
        co_await std::move(up);
    }
    chainRunning_ = false;
}

vk::Routine ServerDataUpdate::UpdateUser(int myRank, std::string myName, int enemyRank, std::string enemyName,
                                         int myGames, int enemyGames) {
    vk::FormFields form{{"teamnamePost", myName},
                        {"rankPost", std::to_string(myRank)},
                        {"gamesPost", std::to_string(myGames)},
                        {"tokenPost", Token()}};
    // The routine hands back no value, so PostOwnTeam leaves its final reply in this shared
    // object.
    auto replied = std::make_shared<vk::HttpReply>();
    vk::Routine own = PostOwnTeam(paths::kUpdateUser, std::move(form), replied);
    co_await std::move(own);
    const vk::HttpReply& reply = *replied;
    // The result stays marked until the server has taken it; the next load sends it again.
    if (upload_confirmed(reply.ok, reply.text, wire::kUpdated))
        world().store().set_int("hasToUpdate", 0);
    else
        spdlog::info("sync: rank upload not confirmed; kept for the next load");
    // Both start even when the own result was not confirmed, and neither is awaited, so the chain
    // may finish while they still run.
    start_routine(UpdateEnemy(enemyRank, std::move(enemyName), enemyGames));
    start_routine(UpdateAccount());
}

// Uses the own team's path with the opponent's values and does not read the reply. The ranks are
// recomputed from here because both teams' posts have been answered by then.
vk::Routine ServerDataUpdate::UpdateEnemy(int enemyRank, std::string enemyName, int enemyGames) {
    vk::FormFields form{{"teamnamePost", enemyName},
                        {"rankPost", std::to_string(enemyRank)},
                        {"gamesPost", std::to_string(enemyGames)},
                        {"tokenPost", Token()}};
    auto pending = world().http().post_form(Url(paths::kUpdateUser), form);
    co_await pending;
    if (auto* r = get<ServerRankUpdate>()) r->StartUpdateRanks();
}

// Sends the total rather than a difference, so a lost post needs no mark: the next load's total
// covers it.
vk::Routine ServerDataUpdate::UpdateGames(std::string myName, int myGames) {
    vk::FormFields form{
        {"teamnamePost", myName}, {"gamesPost", std::to_string(myGames)}, {"tokenPost", Token()}};
    vk::Routine own = PostOwnTeam(paths::kUpdateGames, std::move(form), std::make_shared<vk::HttpReply>());
    co_await std::move(own);
    if (auto* r = get<ServerRankUpdate>()) r->StartUpdateRanks();
}

// Sends at most twice. The reply holds the last answer, so when the insert fails the caller still
// sees the first 404 and treats the upload as unconfirmed.
vk::Routine ServerDataUpdate::PostOwnTeam(const char* path, vk::FormFields form,
                                          std::shared_ptr<vk::HttpReply> reply) {
    auto first = world().http().post_form(Url(path), form);
    *reply = co_await first;
    // The server does not know the team: its account was first used on another device, or its
    // insert was lost. Put it on the ladder and send again; a new team's own insert comes later.
    auto* insert = get<ServerDataInsert>();
    // Only a 404 leads to an insert; a refusal or a lost connection says nothing about whether the
    // team exists.
    if (reply->status != 404 || !insert || world().store().get_int("isCreating") == 1) co_return;
    auto added = std::make_shared<bool>(false);
    vk::Routine add = insert->AddToLadder(added);
    co_await std::move(add);
    if (!*added) co_return;
    auto again = world().http().post_form(Url(path), form);
    *reply = co_await again;
}

// For callers that do not need the outcome; the flag they would read is made here and dropped.
vk::Routine ServerDataUpdate::UpdateAccount() {
    vk::Routine upload = UpdateAccountConfirmed(std::make_shared<bool>(false));
    co_await std::move(upload);
}

// The outcome goes into the shared flag, which is false from the start, so a skipped upload reads
// as unconfirmed.
vk::Routine ServerDataUpdate::UpdateAccountConfirmed(std::shared_ptr<bool> confirmed) {
    *confirmed = false;
    const std::string token = Token();
    if (token.empty()) {
        // Not logged in yet: the server would refuse it, and the log-in restores the account anyway.
        spdlog::debug("sync: account upload skipped before log-in");
        co_return;
    }
    // One at a time, so the server takes them in the order they were made: two on their own
    // connections may land the other way round and leave the older values stored.
    {
        auto ref = this->ref<ServerDataUpdate>();
        auto turn = vk::wait_until([ref] { return !ref || !ref->accountUploadOut_; });
        co_await turn;
    }
    accountUploadOut_ = true;
    auto& store = world().store();
    // The values as they are now, when it is this upload's turn.
    const wire::AccountReply sent = device_account(store, screen().get());
    vk::FormFields fields{
        {"teamnamePost", sent.team_name},
        {"playerstatsPost", wire::join({sent.stats.begin(), sent.stats.end()}, ',')},
        {"playerexpPost", joined(sent.exp)},
        {"GemsPost", std::to_string(sent.gems)},
        {"EnergyPost", whole(sent.energy)},
        {"GoldPost", whole(sent.gold)},
        {"FansPost", std::to_string(sent.fans)},
        {"teamrankPost", std::to_string(sent.rank)},
        {"playernamesPost", wire::join({sent.names.begin(), sent.names.end()}, ',')},
        {"playerniconsPost", joined(sent.icons)},
        {"tournamentPost", std::to_string(sent.tournament_level)},
        {"tokenPost", token},
    };
    // Sent only once there is something in it, as a device with nothing claimed always did.
    if (!sent.claimed.empty()) fields.emplace_back("claimedPost", sent.claimed);
    // What the server will hold once it takes this upload: gold and energy whole, as sent.
    wire::AccountReply held = sent;
    // Keeps the confirmed copy equal to what was posted. With 120.7 gold the server gets 120;
    // keeping 120.7 would hide the 0.7 from a later merge, which adds only the difference between
    // device and confirmed copy.
    held.gold = std::trunc(held.gold);
    held.energy = std::trunc(held.energy);
    // Numbers this upload, so its reply can tell below whether a newer one has started since.
    const long long mine = ++accountUploads;
    // The mark and the sent copy are stored before the post, so a game killed while waiting still
    // knows that the server may have taken these values.
    store.set_int(kAccountUnsentKey, 1);
    note_sent(store, held);
    auto pending = world().http().post_form(Url(paths::kUpdateAccount), fields);
    const vk::HttpReply reply = co_await pending;
    // Cleared on every reply, failures included; left set, it would keep all later uploads waiting
    // for their turn.
    accountUploadOut_ = false;
    *confirmed = upload_confirmed(reply.ok, reply.text, wire::kAccountUpdated);
    // Only the newest upload may say what the server holds.
    if (*confirmed && mine == accountUploads) {
        keep_confirmed(world().store(), held);
        world().store().set_int(kAccountUnsentKey, 0);
    }
    if (!*confirmed) {
        store.set_int(kAccountUnsentKey, 1);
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
    // Anything but the exact confirmation text leaves the loaded ladder as it is.
    if (reply.text != "RanksUpdated") co_return;
    if (auto* loader = get<ServerDataLoader>()) {
        // Lowered before the download starts, so code waiting on hasRankData does not take the old
        // ladder for the new one.
        loader->hasRankData = false;
        loader->start_routine(loader->GetRanks());
    }
}

// ---------------------------------------------------------------- ServerDataInsert

void ServerDataInsert::update() {
    // Checked every frame, so the flag keeps a second insert from starting while one is out.
    if (inserting) return;
    auto& store = world().store();
    if (store.get_int("isCreating") != 1 || store.get_int("isNewScene") != 1) return;
    auto* loader = get<ServerDataLoader>();
    // Without a ladder or a session the method returns with isCreating still 1, and a later frame
    // tries again.
    if (!loader || !loader->hasRankData) return;
    auto* am = get<AccountManager>();
    if (am && am->SessionToken().empty()) return;  // the insert belongs to the logged-in account
    store.set_int("isCreating", 0);
    playerInfo.clear();
    // The keys count from 1 and the list from 0: Creation4 lands in p[3], which InsertTeam sends
    // as the rank.
    for (int i = 1; i <= 10; ++i) playerInfo.push_back(store.get_string("Creation" + std::to_string(i)));
    inserting = true;
    start_routine(CreateUser());
}

vk::Routine ServerDataInsert::CreateUser() {
    auto added = std::make_shared<bool>(false);
    vk::Routine insert = InsertTeam(playerInfo, added);
    co_await std::move(insert);
    inserting = false;
    if (!*added) {
        // Refused or lost: the next load that reaches the server tries again.
        world().store().set_int("isCreating", 1);
        spdlog::info("sync: the new team's ladder insert was not confirmed; tried again at the next load");
        co_return;
    }
    // The reload shows the team on the ladder; the player who just logged in is not asked again.
    world().store().set_int(kResumeLogInKey, 1);
    world().load_scene(world().scene_index());
}

vk::Routine ServerDataInsert::AddToLadder(std::shared_ptr<bool> added) {
    auto& store = world().store();
    // Builds the ten values in the order InsertTeam expects: name, flag, "0" for not an AI, rank,
    // five player names, then the platform tag.
    std::vector<std::string> info{store.get_string("MyTeamName"), std::to_string(store.get_int("MyFlag")),
                                  "0", std::to_string(store.get_int("MyTeamRank"))};
    for (const char* role : {"Top", "Jung", "Mid", "Supp", "ADC"})
        info.push_back(store.get_string(std::string("My") + role + "Name"));
    auto s = make_main_screen(object());
    // The iOS tag needs a screen that says it is not Android; without a screen the Android tag is
    // used.
    info.push_back(s && !s->isAndroid() ? kIosTag : kAndroidTag);
    vk::Routine insert = InsertTeam(std::move(info), added);
    co_await std::move(insert);
    if (*added)
        spdlog::info("sync: the team was not on the ladder; added");
    else
        spdlog::info(
            "sync: the team is not on the ladder and the insert was not confirmed; tried again at the next "
            "load");
}

// Shared by team creation and AddToLadder. Fewer than ten values send nothing and leave the flag
// false. A reply that the team is already on the ladder counts as added, so repeating an insert
// whose reply was lost still succeeds.
vk::Routine ServerDataInsert::InsertTeam(std::vector<std::string> p, std::shared_ptr<bool> added) {
    *added = false;
    auto* am = get<AccountManager>();
    const std::string token = am ? am->SessionToken() : std::string();
    if (p.size() < 10) co_return;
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
    const vk::HttpReply reply = co_await pending;
    *added = reply.ok && (reply.text == wire::kTeamAdded || reply.text == wire::kTeamOnLadder);
}

// ---------------------------------------------------------------- UploadAI

int UploadAI::LeagueFor(const std::vector<int>& numberPerLeague, int upload, int previous) {
    // Running total of the league sizes. With sizes {2, 3}, upload 4 is not below 2 but is below
    // 5, so it gets league 2; upload 5 is below neither and keeps the previous league. Leagues
    // missing from the list add nothing.
    int sum = 0;
    for (int league = 1; league <= 6; ++league) {
        if (static_cast<std::size_t>(league - 1) < numberPerLeague.size())
            sum += numberPerLeague[static_cast<std::size_t>(league - 1)];
        if (upload < sum) return league;
    }
    return previous;
}

void UploadAI::start() {
    // Taken before any upload, since UploadOurAI removes names from the list as it goes.
    Total = static_cast<int>(TeamNames.size());
    // A key already set wins; the environment is asked only when it is empty.
    if (AdminKey.empty())
        if (const char* k = std::getenv("VELKARN_ADMIN_KEY")) AdminKey = k;
}

void UploadAI::update() {
    if (!UploadNow) return;
    // Reset at once, so one setting of UploadNow starts one run and not one per frame.
    UploadNow = false;
    start_routine(UploadOurAI());
}

vk::Routine UploadAI::UploadOurAI() {
    for (int n = 0; n < Total && !TeamNames.empty(); ++n) {
        ++curUpload;
        curLeague = LeagueFor(NumberPerLeague, curUpload, curLeague);
        const int pick = world().random().range(0, static_cast<int>(TeamNames.size()) - 1);
        curTeamName = TeamNames[static_cast<std::size_t>(pick)];
        // Removing the picked name keeps it from being uploaded twice.
        TeamNames.erase(TeamNames.begin() + pick);
        // Not awaited: a new post starts every quarter second, whether or not earlier ones were
        // answered.
        start_routine(CreateUser(curTeamName));
        auto pause = vk::wait_seconds(0.25);
        co_await pause;
    }
}

vk::Routine UploadAI::CreateUser(std::string teamName) {
    const int flag = world().random().range(0, 38);
    // Matches how ladder_league splits a rank: league 3 with a draw of 17 gives 317, shown as
    // league 3 with 17 points.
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
    // True once the last upload has started, so each reply from then on asks for new ranks, and
    // the final one does so with every post answered.
    if (curUpload == Total)
        if (auto* r = get<ServerRankUpdate>()) r->StartUpdateRanks();
}

}  // namespace velkarn::online
