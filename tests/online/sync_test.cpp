// The scene-load chain, the account upload and the log-in restore against values the server has
// not received yet.
#include <algorithm>

#include "online_fixture.hpp"
#include "velkarn/online/account_manager.hpp"
#include "velkarn/online/remembered_password.hpp"
#include "velkarn/online/server_data_loader.hpp"
#include "velkarn/online/server_sync.hpp"
#include "velkarn/wire/team_list.hpp"

namespace vt {
namespace {

using velkarn::online::ServerDataLoader;
using velkarn::online::UploadAI;

// Ladder upload, used for the player's own team and for the opponent's; the account upload has its
// own path below.
constexpr const char* kUpdateUser = "/Velkarn/updateuser.php";
constexpr const char* kUpdateAccount = "/Velkarn/updateaccount.php";

class Sync : public OnlineTest {
  protected:
    // A team on the server and the same team on the device, remembered for automatic log-in.
    void device_and_server(const std::string& email, const std::string& team) {
        // The ladder entry and the device share the team name but not the player names. The
        // password must be sealed with the fixture's platform, because the world opens it with
        // that same platform's key.
        insert_team(*this, email, "sync-password", team);
        put_team_on_device(team);
        store.set_string("AutoEmail", email);
        store.set_string("AutoPassword", velkarn::online::seal_password(platform, "sync-password"));
        store.set_int("AutoLogIn", 1);
    }
    ServerDataLoader* loader() { return on_ui<ServerDataLoader>(); }
    // Index of the first matching request at or after from, or npos. Passing an earlier index plus
    // one finds the next request to the same path.
    std::size_t first(const std::string& path, std::size_t from = 0) {
        for (std::size_t i = from; i < http->requests.size(); ++i)
            if (http->requests[i].path == path) return i;
        return std::string::npos;
    }
    velkarn::wire::TeamRecord ladder_entry(const std::string& team) {
        // Asks the server directly, so the lookup never shows up in http->requests. The reply is
        // searched for the exact name, and an absent team gives a default record with an empty
        // name.
        for (auto& r :
             velkarn::wire::parse_team_list(post("/Velkarn/getusersv2.php", {{"teamnamePost", team}})))
            if (r.name == team) return r;
        return {};
    }
    bool logged_in_here() {
        // Reads the flag on the current scene's component. The stored IsLoggedIn can still be 1
        // from an earlier load, so it can't show that this scene has logged in.
        auto* am = on_ui<velkarn::online::AccountManager>();
        return am && am->LoggedInThisScene;
    }
    // Rank data alone is not enough: other requests may still be running, and held replies count
    // as in flight too.
    bool chain_done() { return loader() && loader()->hasRankData && http->in_flight() == 0; }
};

TEST_F(Sync, AfterARankedResultTheChainUploadsBothTeamsThenTheAccountThenRecomputes) {
    device_and_server("rk@example.com", "Zq Ranked Us");
    // hasToUpdate marks a ranked result that the server has not taken yet. Rank 118 differs from
    // the 100 the team was inserted with, so the ladder check at the end can tell that the upload
    // arrived.
    store.set_int("hasToUpdate", 1);
    store.set_int("MyTeamRank", 118);
    store.set_int("Games", 1);
    store.set_string("EnemyName", "Some Enemy");
    store.set_int("EnemyRank", 140);
    store.set_int("EnemyGames", 6);
    load_management();
    // The opponent is fetched after the ladder download, so hasEnemy has to be awaited separately.
    ASSERT_TRUE(pump([&] { return chain_done() && loader()->hasEnemy; }));

    const auto reach = first("/");
    const auto own = first(kUpdateUser);
    const auto enemy = first(kUpdateUser, own + 1);
    const auto ranks = first("/Velkarn/updateranks.php");
    const auto download = first("/Velkarn/getusersv2.php");
    const auto opponent = first("/Velkarn/getenemy.php");
    ASSERT_NE(reach, std::string::npos);
    // Covers a missing own upload as well: npos plus one wraps to 0, and the search for the second
    // upload then finds nothing either.
    ASSERT_NE(enemy, std::string::npos);
    EXPECT_LT(reach, own);
    EXPECT_LT(own, enemy);
    EXPECT_NE(first(kUpdateAccount, own + 1), std::string::npos);  // beside the opponent's upload
    // Ranks must be recomputed after both teams are stored and before the ladder is downloaded, or
    // the list would show old positions.
    EXPECT_LT(enemy, ranks);
    EXPECT_LT(ranks, download);
    EXPECT_LT(download, opponent);
    EXPECT_EQ(http->requests[own].field("teamnamePost"), "Zq Ranked Us");
    EXPECT_EQ(http->requests[own].field("rankPost"), "118");
    EXPECT_EQ(http->requests[own].field("gamesPost"), "1");
    EXPECT_FALSE(http->requests[own].field("tokenPost").empty());
    EXPECT_EQ(http->requests[enemy].field("teamnamePost"), "Some Enemy");
    EXPECT_EQ(http->requests[enemy].field("rankPost"), "140");
    // The mark is cleared once the result has been uploaded, so the next load does not send it
    // again.
    EXPECT_EQ(store.get_int("hasToUpdate"), 0);
    EXPECT_EQ(ladder_entry("Zq Ranked Us").rank, 118);
    EXPECT_EQ(ladder_entry("Zq Ranked Us").games, 1);
}

TEST_F(Sync, WithoutAResultTheChainUploadsTheGameCountOnly) {
    device_and_server("gm@example.com", "Zq Games Us");
    // hasToUpdate is left unset, so there is a game count to send but no ranked result.
    store.set_int("Games", 4);
    load_management();
    ASSERT_TRUE(pump([&] { return chain_done(); }));
    std::vector<std::string> chain;
    // Drops the log-in, clock, notification and opponent requests, which are not part of the order
    // checked here. Account uploads are not dropped, so one would make the comparison fail.
    for (auto& p : http->paths())
        if (p != "/Velkarn/checkaccount.php" && p != "/Velkarn/time.php" &&
            p != "/Velkarn/checknotification.php" && p != "/Velkarn/getenemy.php")
            chain.push_back(p);
    EXPECT_EQ(chain, (std::vector<std::string>{"/", "/Velkarn/updategames.php", "/Velkarn/updateranks.php",
                                               "/Velkarn/getusersv2.php"}));
    EXPECT_EQ(http->count(kUpdateUser), 0u);
    EXPECT_EQ(ladder_entry("Zq Games Us").games, 4);
}

TEST_F(Sync, AnUnreachableServerShowsNoInternetAndStopsTheChain) {
    device_and_server("nn@example.com", "Zq Offline Us");
    // Only the reachability request fails. The other paths would still answer, so their absence
    // below shows that the chain stopped by itself.
    http->failing.insert("/");
    load_management();
    ASSERT_TRUE(pump([&] { return screen->noInternet > 0; }));
    // Half a second of game time in which a chain that wrongly went on would send its next
    // request.
    frames(30);
    EXPECT_EQ(http->count("/Velkarn/updategames.php"), 0u);
    EXPECT_EQ(http->count("/Velkarn/getusersv2.php"), 0u);
    EXPECT_FALSE(loader()->hasRankData);
}

TEST_F(Sync, AResultWhoseUploadFailedStaysMarkedForTheNextLoad) {
    device_and_server("kp@example.com", "Zq Kept Us");
    store.set_int("hasToUpdate", 1);
    store.set_int("MyTeamRank", 131);
    http->failing.insert(kUpdateUser);
    load_management();
    // Failed requests are recorded but never in flight, so the count is what shows that the
    // uploads were tried.
    ASSERT_TRUE(pump([&] { return http->count(kUpdateUser) >= 2 && http->in_flight() == 0; }));
    // A few more frames let the components act on the failed replies before the mark is checked.
    frames(3);
    EXPECT_EQ(store.get_int("hasToUpdate"), 1);

    http->failing.clear();
    // The rank is not set again: 131 must come from what the first load left in the store.
    load_management();
    ASSERT_TRUE(pump([&] { return store.get_int("hasToUpdate") == 0 && chain_done(); }));
    EXPECT_EQ(ladder_entry("Zq Kept Us").rank, 131);
}

// What a match leaves on the device before the management scene loads again.
void match_result(vk::MemoryStore& s) {
    // Every value differs from the account's own, such as rank 125 against 100, fans 61 against 50
    // and gems 8 against 5, so a log-in that overwrote the device would be noticed.
    s.set_int("ComingFromGame", 1);
    s.set_int("hasToUpdate", 1);
    s.set_int("MyTeamRank", 125);
    s.set_int("Games", 1);
    s.set_int("MyTopExp", 180);
    // The half coin matters: the server keeps whole gold, so a value restored from it would read
    // 2412 and fail the comparison.
    s.set_float("MyGold", 2412.5f);
    s.set_int("MyFans", 61);
    s.set_int("MyGems", 8);
}

void expect_match_values(vk::MemoryStore& s) {
    EXPECT_EQ(s.get_int("MyTeamRank"), 125);
    EXPECT_EQ(s.get_int("Games"), 1);
    EXPECT_EQ(s.get_int("MyTopExp"), 180);
    EXPECT_FLOAT_EQ(s.get_float("MyGold"), 2412.5f);
    EXPECT_EQ(s.get_int("MyFans"), 61);
    EXPECT_EQ(s.get_int("MyGems"), 8);
}

TEST_F(Sync, TheLogInAfterAMatchKeepsTheDeviceValuesAndTheServerReceivesThem) {
    device_and_server("mt@example.com", "Zq Match Us");
    match_result(store);
    // The account upload takes gems, gold, fans and energy from the main screen, not the store, so
    // both must hold the match values.
    screen->gems = 8, screen->money = 2412.5f, screen->fans = 61, screen->energy = 90;
    load_management();
    ASSERT_TRUE(pump([&] { return logged_in_here(); }));
    // Log-in normally restores the server's copy. These values survive only if the upload comes
    // first or the restore leaves them alone.
    expect_match_values(store);
    EXPECT_EQ(store.get_int("ComingFromGame"), 0);
    EXPECT_EQ(store.get_int(velkarn::online::kAccountUnsentKey), 0);
    const auto f = account("mt@example.com", "sync-password");
    // Field 6 is the experience list with the top player first, 9 gold, 10 fans and 11 rank.
    ASSERT_GE(f.size(), 13u);
    EXPECT_EQ(f[11], "125");
    EXPECT_EQ(f[9], "2412");  // uploaded whole
    EXPECT_EQ(f[10], "61");
    EXPECT_EQ(velkarn::wire::split(f[6], ',')[0], "180");
}

TEST_F(Sync, ASlowServerDelaysTheLogInButNeverReplacesTheMatchValues) {
    device_and_server("sl@example.com", "Zq Slow Us");
    match_result(store);
    screen->gems = 8, screen->money = 2412.5f, screen->fans = 61;
    // The server receives this upload at once and only its reply is kept back, so the client can't
    // yet know that its values arrived.
    http->held.insert(kUpdateAccount);
    load_management();
    ASSERT_TRUE(pump([&] { return http->count(kUpdateAccount) >= 1; }));
    // One second of game time, long enough for a log-in that did not wait to show itself.
    frames(60);
    EXPECT_FALSE(logged_in_here());  // the restore waits for the server to take the upload
    expect_match_values(store);
    http->release_all();
    // Log-in can finish before the ladder upload clears hasToUpdate, so all three conditions are
    // needed before the final checks.
    ASSERT_TRUE(pump(
        [&] { return logged_in_here() && store.get_int("hasToUpdate") == 0 && http->in_flight() == 0; }));
    expect_match_values(store);
    EXPECT_EQ(store.get_int(velkarn::online::kAccountUnsentKey), 0);
}

TEST_F(Sync, AServerDownForUploadsLeavesTheDeviceValuesMarkedAsUnsent) {
    device_and_server("dn@example.com", "Zq Down Us");
    match_result(store);
    screen->gems = 8, screen->money = 2412.5f, screen->fans = 61;
    // The log-in path still works, so the old server values do reach the client and must not
    // replace the newer ones.
    http->failing = {kUpdateAccount, kUpdateUser};
    load_management();
    ASSERT_TRUE(pump([&] { return logged_in_here(); }));
    frames(10);
    expect_match_values(store);
    // This mark tells a later log-in that the device is ahead of the server; hasToUpdate does the
    // same for the ladder.
    EXPECT_EQ(store.get_int(velkarn::online::kAccountUnsentKey), 1);
    EXPECT_EQ(store.get_int("hasToUpdate"), 1);

    // The next load reaches the server: it receives the values, the device keeps them.
    http->failing.clear();
    load_management();
    // IsLoggedIn may be left from the first load, so the two cleared marks are the proof that the
    // second load's uploads were accepted.
    ASSERT_TRUE(pump([&] {
        return store.get_int("IsLoggedIn") == 1 && store.get_int(velkarn::online::kAccountUnsentKey) == 0 &&
               store.get_int("hasToUpdate") == 0;
    }));
    expect_match_values(store);
    EXPECT_EQ(account("dn@example.com", "sync-password")[11], "125");
}

TEST_F(Sync, GainsMadeOnTheDeviceSinceTheLastUploadSurviveTheNextLogIn) {
    device_and_server("gn@example.com", "Zq Gains Us");
    load_management();
    ASSERT_TRUE(pump([&] { return logged_in_here() && http->in_flight() == 0; }));
    // The store held no gold before the load, so 2000 can only have come from the account.
    EXPECT_FLOAT_EQ(store.get_float("MyGold"), 2000.f);  // nothing pending: the server's copy
    store.set_float("MyGold", 2100.75f);                 // the ticker, a purchase...
    // Changed in both places because the upload reads the screen while the check below reads the
    // store.
    screen->money = 2100.75f;
    load_management();  // the scene reloads (retry, insert, back from a match)
    ASSERT_TRUE(pump([&] { return logged_in_here() && http->in_flight() == 0; }));
    // The fraction shows that the device value was kept, since the server's copy is the whole
    // 2100.
    EXPECT_FLOAT_EQ(store.get_float("MyGold"), 2100.75f);
    EXPECT_EQ(account("gn@example.com", "sync-password")[9], "2100");
}

TEST_F(Sync, AccountUploadSendsItsFieldsInOrderWithWholeEnergyAndGold) {
    device_and_server("up@example.com", "Zq Upload Us");
    load_management();
    ASSERT_TRUE(pump([&] { return store.get_int("IsLoggedIn") == 1; }));
    store.set_int("MyTopIcon", 3);
    store.set_int("TournamentLevel", 2);
    screen->energy = 99.9f, screen->money = 1234.99f, screen->gems = 11, screen->fans = 70;
    // Loading may already have sent account uploads, so the test waits for the count to rise and
    // then searches backwards for the newest.
    const auto before = http->count(kUpdateAccount);
    on_ui<velkarn::online::ServerDataUpdate>()->StartUpdateAccount();
    ASSERT_TRUE(pump([&] { return http->count(kUpdateAccount) > before && http->in_flight() == 0; }));
    const auto& r = *std::find_if(http->requests.rbegin(), http->requests.rend(),
                                  [](auto& q) { return q.path == kUpdateAccount; });
    std::vector<std::string> keys;
    for (auto& [k, v] : r.fields) keys.push_back(k);
    // Both the order and the exact spelling of the keys are fixed here, including
    // playerniconsPost, which differs from the playericonsPost used to create an account.
    EXPECT_EQ(keys, (std::vector<std::string>{"teamnamePost", "playerstatsPost", "playerexpPost", "GemsPost",
                                              "EnergyPost", "GoldPost", "FansPost", "teamrankPost",
                                              "playernamesPost", "playerniconsPost", "tournamentPost",
                                              "tokenPost"}));
    // Fractions are cut off, not rounded: 99.9 becomes 99 and 1234.99 becomes 1234.
    EXPECT_EQ(r.field("EnergyPost"), "99");
    EXPECT_EQ(r.field("GoldPost"), "1234");
    EXPECT_EQ(r.field("playerniconsPost"), "3,2,3,4,5");  // restored at log-in, then one changed
    EXPECT_EQ(r.field("playernamesPost"), "Ann,Bo,Cy,Di,Ed");
    EXPECT_EQ(r.field("tournamentPost"), "2");
    EXPECT_EQ(account("up@example.com", "sync-password")[12], "2");
}

TEST_F(Sync, ANewTeamIsInsertedOnceTheLadderHasArrivedThenTheSceneReloads) {
    // Only the account is created, so the ladder has no such team until the client inserts it.
    create_account("nw@example.com", "sync-password", "Zq New Team");
    put_team_on_device("Zq New Team");
    store.set_string("AutoEmail", "nw@example.com");
    store.set_string("AutoPassword", velkarn::online::seal_password(platform, "sync-password"));
    store.set_int("AutoLogIn", 1);
    store.set_int("isCreating", 1);
    store.set_int("isNewScene", 1);
    const char* creation[10] = {"Zq New Team", "12", "0",  "100", "T1",
                                "J1",          "M1", "S1", "A1",  "Android Orvy v1.0"};
    // Keys run from Creation1 to Creation10. The second holds flag 12 while the account has flag
    // 7, so the flag check at the end shows which source the insert used.
    for (int i = 0; i < 10; ++i) store.set_string("Creation" + std::to_string(i + 1), creation[i]);
    load_management();
    // Read after the first load, so only the reload that follows the insert can raise the count.
    const auto loads = world->scene_loads();
    ASSERT_TRUE(pump([&] { return world->scene_loads() > loads; }));
    frames(1);
    ASSERT_TRUE(pump([&] { return chain_done(); }));
    EXPECT_EQ(store.get_int("isCreating"), 0);
    // The reloaded scene finds isCreating cleared and must not add the team again.
    EXPECT_EQ(http->count("/Velkarn/adduser.php"), 1u);
    const auto r = ladder_entry("Zq New Team");
    EXPECT_EQ(r.name, "Zq New Team");
    EXPECT_EQ(r.flag, 12);
}

TEST(UploadAILeagues, CountsPerLeagueFillLeagueOneWithOneFewer) {
    const std::vector<int> per{3, 2, 2, 2, 2, 2};
    std::vector<int> got(7, 0);
    int league = 0;
    for (int upload = 1; upload <= 13; ++upload) {
        // Each call is given the league returned by the last one, so the uploads have to be walked
        // in order from 1.
        league = UploadAI::LeagueFor(per, upload, league);
        ++got[static_cast<std::size_t>(league)];
    }
    // Index 0 is never used. League one gets 2 of its 3 and the last league takes the spare:
    // 2+2+2+2+2+3 makes 13.
    EXPECT_EQ(got, (std::vector<int>{0, 2, 2, 2, 2, 2, 3}));
}

TEST_F(Sync, ComputerTeamsNeedTheAdminKey) {
    load_management();
    auto* ai = on_ui<UploadAI>();
    ai->TeamNames = {"Zq Bot A", "Zq Bot B", "Zq Bot C"};
    ai->Total = 3;
    // Must equal the admin_key given to the server in SetUp, or the teams are refused.
    ai->AdminKey = "online-test-admin";
    ai->UploadNow = true;
    ASSERT_TRUE(pump([&] { return ai->repliesIn == 3 && http->in_flight() == 0; }));
    EXPECT_EQ(http->count("/Velkarn/updateranks.php"), 1u);  // after the last team (no log-in, no chain)
    EXPECT_EQ(ladder_entry("Zq Bot B").name, "Zq Bot B");

    auto* again = on_ui<UploadAI>();
    again->TeamNames = {"Zq Bot D"};
    again->Total = 1;
    // The scene has not reloaded, so the same component still carries the first batch's counters,
    // and they must go back to zero before another run.
    again->curUpload = 0;
    again->repliesIn = 0;
    again->AdminKey = "wrong";
    again->UploadNow = true;
    // A refused upload still counts as a reply, so the wait ends; only the ladder lookup shows
    // that the team was not added.
    ASSERT_TRUE(pump([&] { return again->repliesIn == 1 && http->in_flight() == 0; }));
    EXPECT_TRUE(ladder_entry("Zq Bot D").name.empty());
}

}  // namespace
}  // namespace vt
