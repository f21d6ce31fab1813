// A player's progress on the roads off the main one: a second device, a first log-in away from the
// device that made the account, a game killed or stopped by a signal, a proxy or portal answering
// in the server's place, a server gone in the middle of team creation, a base URL with a slash.
// The real game headless against a real velkarn-server on loopback.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include "e2e_support.hpp"
#include "velkarn/wire/team_list.hpp"

namespace e2e {
namespace {

using nlohmann::json;

constexpr const char* kPortalPage = "<html><body>Sign in to use this network</body></html>";

class Progress : public ::testing::Test {
  protected:
    void SetUp() override { start_server({}); }
    void start_server(std::vector<std::string> extra) {
        server_ = std::make_unique<Server>("sqlite:" + (dir_ / "server.db").string(), dir_.path(),
                                           std::move(extra));
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
    }
    Device device(const std::string& name) const { return {dir_ / (name + ".db"), dir_ / (name + "-data")}; }
    std::map<std::string, std::string> names(std::map<std::string, std::string> more = {}) const {
        more.emplace("EMAIL", email_);
        more.emplace("PASSWORD", password_);
        more.emplace("TEAM", team_);
        return more;
    }
    GameRun play(const Device& d, const std::string& name, std::uint64_t seed,
                 std::map<std::string, std::string> more = {}, const std::string& url = "") {
        return run_game(d, url.empty() ? server_->url() : url, script(name, names(std::move(more))), seed,
                        dir_.path());
    }
    std::vector<std::string> server_account() { return account(server_->url(), email_, password_); }

    TempDir dir_{"progress"};
    std::unique_ptr<Server> server_;
    std::string email_ = "kite@example.org";
    std::string password_ = "kite-flyer-2026";
    std::string team_ = "Blue Kites";
};

std::vector<std::string> list(const std::vector<std::string>& acc, std::size_t field) {
    return acc.size() > field ? velkarn::wire::split(acc[field], ',') : std::vector<std::string>{};
}

// Device 1 makes the account and closes; device 2 logs in and plays a ranked match; device 1
// starts again and idles. The server keeps device 2's result: device 1 had nothing unsent of it.
TEST_F(Progress, AStaleDeviceLoggingInNeverMovesTheServersCopyBack) {
    const Device one = device("one"), two = device("two");
    const GameRun created = play(one, "new_account.jsonl", 41);
    ASSERT_EQ(created.code, 0) << created.err;

    const GameRun logged = play(two, "second_device.jsonl", 42);
    ASSERT_EQ(logged.code, 0) << logged.err;
    // What the server does not hold starts as for a new team; the tour was for the new team.
    const json& fresh = logged.profile(0);
    EXPECT_EQ(I(fresh, "MyGrouping"), 16);
    for (const char* age : {"MyTopAge", "MyJungAge", "MyMidAge", "MySuppAge", "MyADCAge"})
        EXPECT_EQ(I(fresh, age), 18) << age;
    EXPECT_EQ(I(fresh, "SeenTutorial"), 1);
    EXPECT_GE(F(fresh, "MidStatTimer3"), 1e8f) << "no training running";
    EXPECT_EQ(I(fresh, "Games"), ladder(server_->url())[team_].games);
    EXPECT_EQ(S(fresh, "MyJungStats"), S(created.profile(0), "MyJungStats"));
    EXPECT_EQ(I(fresh, "hasClaimed4"), 0);
    const GameRun match = play(two, "road_step1.jsonl", 43);
    ASSERT_EQ(match.code, 0) << match.err;
    const GameRun back = play(two, "road_step7.jsonl", 44);
    ASSERT_EQ(back.code, 0) << back.err;
    const auto played = server_account();
    ASSERT_GE(played.size(), 13u);
    ASSERT_NE(played[6], "100,100,100,100,100") << "the ranked result gave experience: something is at stake";

    const GameRun stale = play(one, "idle.jsonl", 45, {{"SECONDS", "5"}});
    ASSERT_EQ(stale.code, 0) << stale.err;
    ASSERT_EQ(stale.profiles(), 1u);
    const auto after = server_account();
    ASSERT_GE(after.size(), 13u);
    EXPECT_EQ(after[11], played[11]) << "rank";
    EXPECT_EQ(after[6], played[6]) << "experience";
    // The ticker moves fans by one now and then on either device.
    EXPECT_NEAR(std::stoi(after[10]), std::stoi(played[10]), 8) << "fans";
    EXPECT_EQ(I(stale.profile(0), "MyTeamRank"), std::stoi(played[11])) << "device 1 shows the server's rank";
    EXPECT_EQ(I(stale.profile(0), "MyTopExp"), std::stoi(list(played, 6).at(0)));
    auto rows = ladder(server_->url());
    EXPECT_EQ(rows[team_].rank, std::stoi(after[11])) << "the ladder row and the account agree";
}

// An achievement paid on one device is paid on the account: a fresh device restores the claim,
// so the reward cannot be claimed there again, and the first device's next log-in keeps it.
TEST_F(Progress, AClaimedRewardIsClaimedOnEveryDevice) {
    const Device one = device("claim1"), two = device("claim2");
    ASSERT_EQ(play(one, "new_account.jsonl", 140).code, 0);
    // Device 1 claims the first signing's reward (the claim flag, as the achievements panel writes
    // it) and the next log-in sends it.
    const GameRun claim = run_game(
        one, server_->url(),
        "{\"frames\":1}\n"
        "{\"wait_until\":{\"key\":\"IsLoggedIn\",\"equals\":1,\"hidden\":\"LoggingIn\"},\"timeout\":120}\n"
        "{\"quit\":true}\n",
        141, dir_.path());
    ASSERT_EQ(claim.code, 0) << claim.err;
    {
        // What the panel's claim leaves in the profile of a closed game.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(one.profile.c_str(), &db), SQLITE_OK);
        const int rc = sqlite3_exec(db,
                                    "INSERT INTO kv (key, type, value) VALUES ('hasClaimed4', 0, 1) "
                                    "ON CONFLICT (key) DO UPDATE SET value = 1",
                                    nullptr, nullptr, nullptr);
        EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    ASSERT_EQ(play(one, "idle.jsonl", 142, {{"SECONDS", "1"}}).code, 0);
    const auto acc = server_account();
    ASSERT_GE(acc.size(), 15u) << "the claim is kept with the account";
    EXPECT_EQ(acc[14], "4");

    const GameRun fresh = play(two, "second_device.jsonl", 143);
    ASSERT_EQ(fresh.code, 0) << fresh.err;
    EXPECT_EQ(I(fresh.profile(0), "hasClaimed4"), 1) << "the fresh device knows the reward was paid";
    EXPECT_FALSE(has(fresh.ui(0)["buttons"], "ClaimAch5"));
    const GameRun again = play(one, "idle.jsonl", 144, {{"SECONDS", "1"}});
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(I(again.profile(0), "hasClaimed4"), 1);
    EXPECT_EQ(server_account().at(14), "4");
}

// The account was made on a device that never logged in with it (closed, lost). Its first log-in
// elsewhere puts the team on the ladder, also when that first insert is lost on the way.
TEST_F(Progress, AnAccountFirstUsedOnAnotherDeviceReachesTheLadder) {
    const Reply made = post(server_->url() + "/Velkarn/addaccount.php",
                            {{"emailPost", email_},
                             {"passwordPost", password_},
                             {"platformPost", "Android Orvy v1.0"},
                             {"teamnamePost", team_},
                             {"teamflagPost", "3"},
                             {"playernamesPost", "Ari,Bo,Cy,Di,Ed"},
                             {"playericonsPost", "1,2,3,4,5"},
                             {"playerstatsPost",
                              "000000000000000000000,000000000000000000000,000000000000000000000,"
                              "000000000000000000000,000000000000000000000"},
                             {"playerexpPost", "100,100,100,100,100"},
                             {"GemsPost", "5"},
                             {"EnergyPost", "100"},
                             {"GoldPost", "2000"},
                             {"FansPost", "50"},
                             {"teamrankPost", "100"}});
    ASSERT_EQ(made.status, 200) << made.body;
    ASSERT_FALSE(ladder(server_->url()).count(team_));

    // The first insert meets a portal: nothing reaches the server, and the game knows it.
    SlowProxy portal(server_->url());
    std::string error;
    ASSERT_TRUE(portal.start(&error)) << error;
    portal.answer_itself("/Velkarn/adduser.php", kPortalPage);
    const Device other = device("other");
    const GameRun lost = play(other, "second_device.jsonl", 51, {}, portal.url());
    ASSERT_EQ(lost.code, 0) << lost.err;
    EXPECT_FALSE(portal.log("/Velkarn/adduser.php").empty())
        << "the log-in tried to put the team on the ladder";
    EXPECT_FALSE(ladder(server_->url()).count(team_));

    // The next load reaches the server: the team is on the ladder, and a ranked result moves it.
    const GameRun match = play(other, "road_step1.jsonl", 52);
    ASSERT_EQ(match.code, 0) << match.err;
    auto rows = ladder(server_->url());
    ASSERT_TRUE(rows.count(team_)) << "the retried insert put the team on the ladder";
    EXPECT_EQ(rows[team_].rank, 100);
    ASSERT_EQ(match.profiles(), 4u);
    const json& result = match.profile(3);
    const GameRun back = play(other, "road_step7.jsonl", 53);
    ASSERT_EQ(back.code, 0) << back.err;
    EXPECT_EQ(I(back.profile(0), "hasToUpdate"), 0);
    rows = ladder(server_->url());
    EXPECT_EQ(rows[team_].rank, I(result, "MyTeamRank"));
    EXPECT_EQ(rows[team_].games, I(result, "Games"));
}

// A training that finished in play (gold paid, the stat raised, the timer cleared) and was never
// uploaded survives the game being killed or stopped, and reaches the server at the next log-in.
TEST_F(Progress, AKilledOrStoppedGameKeepsWhatItHadNotSent) {
    struct Case {
        const char* what;
        int sig;
    };
    const Case cases[] = {{"SIGKILL", SIGKILL}, {"SIGTERM", SIGTERM}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        email_ = "kill" + std::to_string(n) + "@example.org";
        team_ = "Kill Kites " + std::to_string(n);
        const Device d = device("kill" + std::to_string(n));
        const GameRun created = play(d, "new_account.jsonl", 60 + n);
        ASSERT_EQ(created.code, 0) << created.err;
        const json& toured = created.profile(0);
        ASSERT_LT(F(toured, "JungStatTimer1"), 1000.f) << "the tour started a training";
        const std::string before = S(toured, "MyJungStats");

        // The training runs out while the main screen is open; then the game is ended by the signal.
        Child game = start_game(d, server_->url(), "", 70 + n, dir_.path());
        game.send(R"({"frames":1})");
        game.send(R"({"wait_until":{"key":"IsLoggedIn","equals":1,"hidden":"LoggingIn"},"timeout":120})");
        game.send(R"({"wait_until":{"key":"AccountUnsent","equals":0},"timeout":120})");
        game.send(R"({"wait_until":{"key":"JungStatTimer1","at_least":100000000.0},"timeout":400})");
        game.send(R"({"wait":1.5})");
        game.send(R"({"dump":"profile"})");
        const auto line = game.wait_for_line(is_profile);
        ASSERT_TRUE(line) << game.err();
        const json trained = json::parse(*line);
        const std::string raised = S(trained, "MyJungStats");
        ASSERT_NE(raised, before) << "the stat went up in play";
        ::usleep(300000);  // the profile's write-behind second, in wall time
        game.signal(c.sig);
        game.wait();

        const GameRun again = play(d, "idle.jsonl", 80 + n, {{"SECONDS", "1"}});
        ASSERT_EQ(again.code, 0) << again.err;
        ASSERT_EQ(again.profiles(), 1u);
        EXPECT_EQ(S(again.profile(0), "MyJungStats"), raised) << "the trained point is kept";
        EXPECT_GE(F(again.profile(0), "MyGold"), F(trained, "MyGold") - 1.f)
            << "gold from before the end is kept";
        const auto acc = server_account();
        ASSERT_GE(acc.size(), 13u);
        EXPECT_EQ(list(acc, 5).at(1), raised) << "the server received the point";
    }
}

// A proxy or captive portal answering 200 in the server's place confirms no upload.
TEST_F(Progress, OnlyTheServersOwnConfirmationClearsARankedResult) {
    const Device d = device("portal");
    ASSERT_EQ(play(d, "new_account.jsonl", 91).code, 0);
    const GameRun match = play(d, "road_step1.jsonl", 92);
    ASSERT_EQ(match.code, 0) << match.err;
    ASSERT_EQ(match.profiles(), 4u);
    const json& result = match.profile(3);
    ASSERT_EQ(I(result, "hasToUpdate"), 1);

    SlowProxy portal(server_->url());
    std::string error;
    ASSERT_TRUE(portal.start(&error)) << error;
    portal.answer_itself("/Velkarn/updateuser.php", kPortalPage);
    portal.answer_itself("/Velkarn/updateaccount.php", kPortalPage);
    const GameRun caught = run_game(
        d, portal.url(),
        "{\"frames\":1}\n"
        "{\"wait_until\":{\"key\":\"IsLoggedIn\",\"equals\":1,\"hidden\":\"LoggingIn\"},\"timeout\":120}\n"
        "{\"wait\":5}\n{\"dump\":\"profile\"}\n{\"quit\":true}\n",
        93, dir_.path());
    ASSERT_EQ(caught.code, 0) << caught.err;
    ASSERT_EQ(caught.profiles(), 1u);
    EXPECT_EQ(I(caught.profile(0), "hasToUpdate"), 1) << "the result is kept for the next load";
    EXPECT_EQ(I(caught.profile(0), "AccountUnsent"), 1);
    EXPECT_FALSE(portal.log("/Velkarn/updateuser.php").empty());
    EXPECT_EQ(ladder(server_->url())[team_].rank, 100);

    const GameRun back = play(d, "road_step7.jsonl", 94);
    ASSERT_EQ(back.code, 0) << back.err;
    EXPECT_EQ(I(back.profile(0), "hasToUpdate"), 0);
    EXPECT_EQ(ladder(server_->url())[team_].rank, I(result, "MyTeamRank"));
    EXPECT_EQ(server_account().at(11), std::to_string(I(result, "MyTeamRank")));
}

// "--server http://host:port/" works like the URL without the slash.
TEST_F(Progress, ABaseUrlWithATrailingSlashLogsIn) {
    const GameRun created = play(device("slash"), "new_account.jsonl", 95, {}, server_->url() + "/");
    ASSERT_EQ(created.code, 0) << created.err;
    EXPECT_EQ(I(created.profile(0), "IsLoggedIn"), 1);
    EXPECT_TRUE(ladder(server_->url()).count(team_));
}

// The ticker drops one character every 0.1 s of game time: 20 in 2 s at 60 frames a second.
TEST_F(Progress, TheNewsTickerStepsEveryTenthOfASecond) {
    server_->stop();
    const std::string news = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    start_server({"--announcement", news});
    const Device d = device("news");
    ASSERT_EQ(play(d, "new_account.jsonl", 96).code, 0);
    Child game = start_game(d, server_->url(), "", 97, dir_.path());
    game.send(R"({"frames":1})");
    game.send(R"({"wait_until":{"text":["Announcement",")" + news.substr(1) + R"("]},"timeout":120})");
    game.send(R"({"wait":2.0})");
    game.send(R"({"dump":"ui"})");
    const auto line = game.wait_for_line(is_ui);
    ASSERT_TRUE(line) << game.err();
    const GameRun run = quit_game(game);
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string shown = text(json::parse(*line), "Announcement");
    // The wait's start and end fall between fixed steps: one character either way.
    EXPECT_NEAR(static_cast<int>(shown.size()), static_cast<int>(news.size()) - 1 - 20, 1) << shown;
}

// Team creation whose account the server never took writes no team on the device.
TEST_F(Progress, ATeamWhoseAccountWasNotTakenIsNotWrittenOnTheDevice) {
    enum class Fault { ServerStopped, PortalAtAccountUpload };
    struct Case {
        const char* what;
        Fault fault;
    };
    const Case cases[] = {{"server stopped after the e-mail check", Fault::ServerStopped},
                          {"a portal answers the account upload", Fault::PortalAtAccountUpload}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        SlowProxy proxy(server_->url());
        std::string error;
        ASSERT_TRUE(proxy.start(&error)) << error;
        if (c.fault == Fault::PortalAtAccountUpload)
            proxy.answer_itself("/Velkarn/addaccount.php", kPortalPage);
        const Device d = device("create" + std::to_string(n));
        Child game = start_game(d, proxy.url(), "", 100 + n, dir_.path());
        const std::string mail = "new" + std::to_string(n) + "@example.org";
        for (const std::string& step :
             {std::string(R"({"frames":2})"),
              std::string(R"({"wait_until":{"shown":"AccountLogin"},"timeout":30})"),
              std::string(R"({"click":"NewAccount"})"), R"({"type":["CreationEmail",")" + mail + R"("]})",
              std::string(R"({"type":["CreationPw1","gone-server-1"]})"),
              std::string(R"({"type":["CreationPw2","gone-server-1"]})"),
              std::string(R"({"click":"AccountCreationCreate"})"),
              std::string(R"({"wait_until":{"shown":"CreateTeam"},"timeout":120})"),
              std::string(R"({"dump":"ui"})")})
            game.send(step);
        ASSERT_TRUE(game.wait_for_line(is_ui)) << game.err();
        if (c.fault == Fault::ServerStopped) server_->stop();
        for (const char* step : {R"({"type":["TeamNameInput","Lost Kites"]})",
                                 R"({"type":["TopNameInput","Ari"]})",
                                 R"({"type":["JungNameInput","Bo"]})",
                                 R"({"type":["MidNameInput","Cy"]})",
                                 R"({"type":["SuppNameInput","Di"]})",
                                 R"({"type":["ADCNameInput","Ed"]})",
                                 R"({"click":"Player1Icon"})",
                                 R"({"click":"IconButton3"})",
                                 R"({"click":"Player2Icon"})",
                                 R"({"click":"IconButton8"})",
                                 R"({"click":"Player3Icon"})",
                                 R"({"click":"IconButton1"})",
                                 R"({"click":"Player4Icon"})",
                                 R"({"click":"IconButton0"})",
                                 R"({"click":"Player5Icon"})",
                                 R"({"click":"IconButton12"})",
                                 R"({"frames":1})",
                                 R"({"click":"SubmitNewAccount"})",
                                 R"({"wait":3})",
                                 R"({"dump":"profile"})",
                                 R"({"dump":"ui"})"})
            game.send(step);
        const GameRun run = quit_game(game);
        if (c.fault == Fault::ServerStopped) {
            ASSERT_TRUE(server_->start(&error)) << error;
        }
        ASSERT_EQ(run.code, 0) << run.err;
        ASSERT_EQ(run.profiles(), 1u);
        const json& p = run.profile(0);
        EXPECT_EQ(S(p, "MyTeamName"), "");
        EXPECT_EQ(I(p, "isCreating"), 0);
        EXPECT_EQ(I(p, "HasTeam"), 0);
        EXPECT_EQ(S(p, "Creation1"), "");
        const json& ui = run.ui(run.uis() - 1);
        EXPECT_TRUE(has(ui["panels"], "CreateTeam")) << "the form stays as typed";
        if (c.fault == Fault::ServerStopped)
            EXPECT_NE(text(ui, "StatusText").find("not connected"), std::string::npos)
                << text(ui, "StatusText");
        else
            EXPECT_TRUE(has(ui["panels"], "accountNotCreatedDgd")) << ui.dump();

        // The next start shows the log-in form with no team behind it.
        const GameRun next =
            run_game(d, server_->url(), "{\"frames\":3}\n{\"dump\":\"profile\"}\n{\"quit\":true}\n", 110 + n,
                     dir_.path());
        ASSERT_EQ(next.code, 0) << next.err;
        EXPECT_EQ(S(next.profile(0), "MyTeamName"), "");
    }
}

// Without "Log in automatically", a new team's first log-in is the only time the password is asked:
// the reload that follows the ladder insert logs in by itself and says so.
TEST_F(Progress, TheFirstLogInIsNotAskedForTwice) {
    const GameRun run = play(device("once"), "new_account_once.jsonl", 120);
    ASSERT_EQ(run.code, 0) << run.err;
    ASSERT_EQ(run.profiles(), 1u);
    EXPECT_EQ(I(run.profile(0), "IsLoggedIn"), 1);
    EXPECT_EQ(I(run.profile(0), "AutoLogIn"), 0) << "the player's choice stays";
    EXPECT_TRUE(ladder(server_->url()).count(team_));
}

// A tournament lost in its first round (the game closed during the match), and the game then
// closed on the bracket before "Results", again and again: the placing is fixed once, nothing is
// paid for it, and every start shows the same conclusion.
TEST_F(Progress, AFinishedTournamentIsConcludedOnceAndShownAtEveryStart) {
    const Device d = device("tourney");
    ASSERT_EQ(play(d, "new_account.jsonl", 130).code, 0);
    const GameRun entered = play(d, "tourney_road.jsonl", 131);
    ASSERT_EQ(entered.code, 0) << entered.err;
    const std::string back =
        "{\"frames\":1}\n"
        "{\"wait_until\":{\"key\":\"IsLoggedIn\",\"equals\":1,\"hidden\":\"LoggingIn\"},\"timeout\":120}\n"
        "{\"frames\":60}\n{\"dump\":\"profile\"}\n{\"dump\":\"ui\"}\n{\"quit\":true}\n";
    // The log-in after the match ends it; the player looks at the bracket and closes the game there.
    const GameRun ended = run_game(d, server_->url(),
                                   back.substr(0, back.rfind("{\"quit\"")) +
                                       "{\"click\":\"ShowConclusion\"}\n{\"dump\":\"ui\"}\n"
                                       "{\"quit\":true}\n",
                                   132, dir_.path());
    ASSERT_EQ(ended.code, 0) << ended.err;
    ASSERT_EQ(ended.uis(), 2u);
    const json& first = ended.profile(0);
    ASSERT_EQ(I(first, "TourneyStage"), 2);
    ASSERT_EQ(I(first, "WonTourney"), 0) << "closing the game during the match lost it";
    EXPECT_TRUE(has(ended.ui(0)["buttons"], "ShowConclusion")) << ended.ui(0).dump();
    const std::string conclusion = text(ended.ui(1), "TournamentConclusionText");
    ASSERT_NE(conclusion.find("5th and 8th"), std::string::npos) << conclusion;
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        const GameRun again =
            run_game(d, server_->url(), back, 133 + static_cast<std::uint64_t>(start), dir_.path());
        ASSERT_EQ(again.code, 0) << again.err;
        const json& p = again.profile(0);
        EXPECT_EQ(I(p, "TourneyStage"), 2);
        EXPECT_EQ(I(p, "MyGems"), I(first, "MyGems")) << "no prize for a loss";
        EXPECT_EQ(I(p, "InATournament"), 1) << "until the player leaves the conclusion";
        EXPECT_TRUE(has(again.ui(0)["panels"], "TournamentConclusion")) << again.ui(0).dump();
        EXPECT_EQ(text(again.ui(0), "TournamentConclusionText"), conclusion);
        EXPECT_EQ(std::stoi(server_account().at(7)), I(first, "MyGems"));
    }
}

}  // namespace
}  // namespace e2e
