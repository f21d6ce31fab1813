// Faults on the real programs: the server away or killed mid-chain, the game killed with SIGKILL,
// damaged profile and server files.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "e2e_support.hpp"

namespace e2e {
namespace {

using nlohmann::json;

// Runs the real game against a real server, breaks one of them or a file it keeps, then checks
// what the profile file, the ladder and the next run hold. The tests share one server on a SQLite
// file and one device in the same temporary folder, so state written by one run is what the next
// run opens. Tests about the game call new_account() first, because later runs rely on that
// account. A game that must be interrupted gets an empty script and is fed by send(); waiting for
// its dump line tells the test how far it has got.
class Faults : public ServerAndDevice {
  protected:
    Faults() : ServerAndDevice("faults") {}
    void SetUp() override { start_server(); }
    // Fills the {{NAME}} places in the scripts. The tests repeat the email, password and team name
    // as literals in their checks, so a change here has to be made there too.
    std::map<std::string, std::string> names() const {
        return {{"EMAIL", "fox@example.org"}, {"PASSWORD", "red-fox-2026"}, {"TEAM", "Red Foxes"}};
    }
    GameRun play(const std::string& name, std::uint64_t seed) {
        return run_game(device_, server_->url(), script(name, names()), seed, dir_.path());
    }
    // ASSERT_EQ leaves only this helper when it fails; the calling test is marked failed but runs
    // on.
    void new_account() {
        const GameRun r = play("new_account.jsonl", 21);
        ASSERT_EQ(r.code, 0) << r.err;
    }
    // Plays a ranked match to its result and quits there, as a player closing the game would.
    json ranked_result() {
        const GameRun r = play("road_step1.jsonl", 22);
        EXPECT_EQ(r.code, 0) << r.err;
        // The result is the fourth profile dump, so the script has to print exactly four. Any
        // other count gives an empty object, which I() reads as 0, and the hasToUpdate check in
        // the caller then stops the test.
        return r.profiles() == 4 ? r.profile(3) : json::object();
    }
    // Reads the file without the game. An unreadable file fails the test and returns an empty
    // object, since a function with a return value cannot use ASSERT.
    json profile_file() {
        std::string error;
        auto dump = read_profile(device_.profile, &error);
        EXPECT_TRUE(dump.has_value()) << error;
        return dump ? *dump : json::object();
    }
};

TEST_F(Faults, ServerDownAtLoadShowsNoInternetAndRetryRecovers) {
    new_account();
    server_->stop();
    Child game = start_game(device_, server_->url(), "", 31, dir_.path());
    game.send(R"({"frames":1})");
    game.send(R"({"wait_until":{"shown":"NoInternet"},"timeout":120})");
    game.send(R"({"dump":"ui"})");
    // Blocks until the dump is out, so the server cannot come back before the game has shown
    // NoInternet.
    const auto down = game.wait_for_line(is_ui);
    ASSERT_TRUE(down) << game.err();
    const json ui = json::parse(*down);
    EXPECT_TRUE(has(ui["panels"], "NoInternet")) << ui.dump();
    EXPECT_TRUE(has(ui["buttons"], "RetryInternet"));
    // The log-in got no reply either and its form is back, saying so rather than blaming the
    // password; the retry must still be reachable.
    EXPECT_TRUE(has(ui["panels"], "logInNoAnswerDgd")) << ui.dump();
    EXPECT_FALSE(has(ui["panels"], "wrongPasswordDgd")) << ui.dump();

    std::string error;
    // The game was given its URL at launch, so the retry can succeed only if the restarted server
    // answers on that same address.
    ASSERT_TRUE(server_->start(&error)) << error;
    game.send(R"({"click":"RetryInternet"})");
    game.send(R"({"frames":1})");
    game.send(R"({"wait_until":{"key":"IsLoggedIn","equals":1,"hidden":"LoggingIn"},"timeout":120})");
    game.send(R"({"click":"OpenRank"})");
    game.send(R"({"wait_until":{"shown":"RankRow0","hidden":"NoInternet"},"timeout":120})");
    game.send(R"({"dump":"profile"})");
    const GameRun run = quit_game(game);
    ASSERT_EQ(run.code, 0) << run.err;
    // The earlier UI dump is in the same output but has a "scene" field, so it does not count as a
    // profile.
    ASSERT_EQ(run.profiles(), 1u);
    EXPECT_EQ(S(run.profile(0), "MyTeamName"), "Red Foxes");
    EXPECT_EQ(I(run.profile(0), "IsLoggedIn"), 1);
}

TEST_F(Faults, ServerKilledDuringTheUploadChainLosesNothingAndCountsNothingTwice) {
    new_account();
    const json result = ranked_result();
    ASSERT_EQ(I(result, "hasToUpdate"), 1);
    // Taken after the match but before the next load, as the baseline for the opponent's row,
    // which must not move whatever the upload does.
    const auto before = ladder(server_->url());
    const std::string enemy = S(result, "EnemyName");
    ASSERT_TRUE(before.count(enemy));

    // The next load starts its chain; the server dies somewhere in it and the player quits.
    Child game = start_game(device_, server_->url(), "", 32, dir_.path());
    game.send(R"({"frames":1})");
    game.send(R"({"dump":"ui"})");
    // The dump shows that the game has got through its first frame. Where the kill then lands in
    // the chain is not fixed, so the checks below have to hold for any point.
    ASSERT_TRUE(game.wait_for_line(is_ui)) << game.err();
    server_->kill9();
    game.send(R"({"wait":20})");
    game.send(R"({"dump":"profile"})");
    const GameRun cut = quit_game(game);
    ASSERT_EQ(cut.code, 0) << cut.err;
    ASSERT_EQ(cut.profiles(), 1u);
    EXPECT_EQ(I(cut.profile(0), "MyTeamRank"), I(result, "MyTeamRank"))
        << "the device keeps the match's rank";

    // Started again, the next load uploads what was not confirmed: once.
    std::string error;
    ASSERT_TRUE(server_->start(&error)) << error;
    // The first round sends what is still pending and the second shows that it is not sent again:
    // with Games at 1 after the match, a repeated count would read 2.
    for (int round = 0; round < 2; ++round) {
        const GameRun back = play("road_step7.jsonl", 33 + round);
        ASSERT_EQ(back.code, 0) << back.err;
        ASSERT_EQ(back.profiles(), 1u);
        EXPECT_EQ(I(back.profile(0), "MyTeamRank"), I(result, "MyTeamRank"));
        EXPECT_EQ(I(back.profile(0), "Games"), I(result, "Games"));
        // Not const because operator[] is used on it: a team missing from the ladder becomes a row
        // of zeros and fails the comparison instead of throwing.
        auto rows = ladder(server_->url());
        EXPECT_EQ(rows["Red Foxes"].rank, I(result, "MyTeamRank")) << "round " << round;
        EXPECT_EQ(rows["Red Foxes"].games, I(result, "Games")) << "round " << round;
        EXPECT_EQ(rows[enemy].rank, before.at(enemy).rank) << "round " << round;
        EXPECT_EQ(rows[enemy].games, before.at(enemy).games) << "round " << round;
        const auto acc = account(server_->url(), "fox@example.org", "red-fox-2026");
        // Guards the read of acc[11] below, which holds the team's rank as text.
        ASSERT_GE(acc.size(), 13u);
        EXPECT_EQ(std::stoi(acc[11]), I(result, "MyTeamRank"));
    }
}

// What a SIGKILL leaves: the file opens, and it holds every value written a while before the kill.
TEST_F(Faults, GameKilledDuringAMatchTheTickerOrAPurchaseKeepsAConsistentProfile) {
    new_account();
    // The label also picks the checks after the kill: anything other than "match" or "ticker" is
    // checked as a purchase.
    struct Case {
        const char* what;
        std::vector<std::string> steps;  // the last step dumps the profile: the kill comes after it
        bool settle;                     // wait past the write-behind's second before the kill
    };
    // The cases run in order on one device and account, so each starts from the profile the
    // previous kill and restart left. The purchase dumps twice, before and after the click, to
    // give its check both states.
    const std::vector<Case> cases = {
        {"match",
         {R"({"frames":1})",
          R"({"wait_until":{"key":"IsLoggedIn","equals":1,"hidden":"LoggingIn"},"timeout":120})",
          R"({"click":"OpenPlay"})", R"({"click":"Normal"})", R"({"click":"StartGame"})",
          R"({"wait_until":{"scene":1},"timeout":120})", R"({"key":"space"})", R"({"wait":2})",
          R"({"dump":"profile"})"},
         true},
        {"ticker",
         {R"({"frames":1})",
          R"({"wait_until":{"key":"IsLoggedIn","equals":1,"hidden":"LoggingIn"},"timeout":120})",
          R"({"wait":30})", R"({"dump":"profile"})"},
         true},
        {"purchase",
         {R"({"frames":1})",
          R"({"wait_until":{"key":"IsLoggedIn","equals":1,"hidden":"LoggingIn"},"timeout":120})",
          R"({"click":"OpenPlayers"})", R"({"dump":"profile"})", R"({"click":"AddStat3"})",
          R"({"dump":"profile"})"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Child game = start_game(device_, server_->url(), "", 41, dir_.path());
        for (const auto& s : c.steps) game.send(s);
        std::vector<json> seen;
        // Gives 1, 1 and 2 for the three cases. Any step containing the word "dump" is counted,
        // and wait_for_line() has no time limit, so a step that matches without printing a profile
        // would leave the loop below waiting while the game runs.
        const std::size_t dumps =
            static_cast<std::size_t>(std::count_if(c.steps.begin(), c.steps.end(), [](const std::string& s) {
                return s.find("dump") != std::string::npos;
            }));
        while (seen.size() < dumps) {
            const auto line = game.wait_for_line(is_profile);
            ASSERT_TRUE(line) << game.err();
            seen.push_back(json::parse(*line));
        }
        // Keep it busy (the match and the ticker write on), then kill it.
        game.send(R"({"wait":600})");
        // The purchase skips this pause, so its kill may fall before or after the write reaches
        // the file.
        if (c.settle) std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        game.signal(SIGKILL);
        // SIGKILL is 9, so 137 is expected; another value would mean the game had ended by itself
        // before the kill.
        EXPECT_EQ(game.wait(), 128 + SIGKILL);

        // Read before the game starts again, so these are the values the kill left.
        const json disk = profile_file();
        ASSERT_FALSE(disk.empty());
        const json& last = seen.back();
        if (std::string(c.what) == "match") {
            // Nothing in the match scene writes the hand-over keys again: all of them are there.
            for (const char* k : {"GameMode", "MyTotalGames", "EnemyName", "EnemyRank", "MyGems"})
                EXPECT_EQ(disk[k], last[k]) << k;
            EXPECT_FLOAT_EQ(F(disk, "MyEnergy"), F(last, "MyEnergy"));
        } else if (std::string(c.what) == "ticker") {
            // The game goes on earning after the dump, so the file may be ahead of it but not
            // behind: with 500 in the dump, 500 or 510 passes and 490 fails.
            EXPECT_GE(F(disk, "MyGold"), F(last, "MyGold"))
                << "gold written more than a second before the kill was lost";
            EXPECT_GE(F(disk, "MyEnergy"), F(last, "MyEnergy") - 0.001f);
        } else {
            // The fee and the training go to the file together or not at all.
            const json& pre = seen[0];
            // Only a drop of more than 100 counts as the fee: from 1000, 899 is paid and 900 is
            // not. Both flags true or both false passes, as the kill may come on either side of
            // the write.
            const bool paid = F(disk, "MyGold") < F(pre, "MyGold") - 100.f;
            const bool training = F(disk, "TopStatTimer3") < 1e8f;  // idle timers hold a huge value
            EXPECT_EQ(paid, training) << "gold " << F(pre, "MyGold") << " -> " << F(disk, "MyGold")
                                      << ", timer " << F(disk, "TopStatTimer3");
        }
        // The next start opens it and plays on.
        const GameRun again =
            run_game(device_, server_->url(),
                     "{\"frames\":1}\n{\"wait_until\":{\"key\":\"IsLoggedIn\",\"equals\":1,\"hidden\":"
                     "\"LoggingIn\"},\"timeout\":20000}\n{\"dump\":\"profile\"}\n{\"quit\":true}\n",
                     42, dir_.path());
        ASSERT_EQ(again.code, 0) << again.err;
        // Finds the message by its wording, so this text has to follow any change to it in the
        // game.
        EXPECT_EQ(again.err.find("moved aside"), std::string::npos) << again.err;
        EXPECT_EQ(S(again.profile(0), "MyTeamName"), "Red Foxes");
    }
}

TEST_F(Faults, CorruptProfileIsSetAsideAndTheAccountRestoresTheTeam) {
    new_account();
    {
        // The inner block closes the stream, so the damage is on disk before the game opens the
        // file.
        std::ofstream f(device_.profile, std::ios::binary | std::ios::trunc);
        f << "this is not a profile" << std::string(4096, '\x7f');
    }
    std::error_code ec;
    // SQLite's side files go too, so that no pages from the old write-ahead log can be combined
    // with the damaged file. The error code overload keeps a failed removal from throwing.
    fs::remove(device_.profile.string() + "-wal", ec);
    fs::remove(device_.profile.string() + "-shm", ec);
    // The player is told first, over the log-in; then logs in by hand and the server's copy comes back.
    const std::string told =
        "{\"frames\":2}\n"
        "{\"wait_until\":{\"shown\":\"ProfileNotice\",\"text_contains\":[\"ProfileNoticeText\",\"could not "
        "be "
        "read\"]},\"timeout\":30}\n"
        "{\"click\":\"OkProfileNotice\"}\n"
        "{\"wait_until\":{\"hidden\":\"ProfileNotice\"},\"timeout\":5}\n";
    const GameRun r =
        run_game(device_, server_->url(), told + script("log_in.jsonl", names()), 51, dir_.path());
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(r.profiles(), 1u);
    EXPECT_EQ(S(r.profile(0), "MyTeamName"), "Red Foxes");
    EXPECT_EQ(S(r.profile(0), "MyMidName"), "Cy");
    bool kept = false;
    // Looks for a sibling whose name starts with profile.db but is neither the new profile nor a
    // SQLite side file, so the exact name given to the kept copy does not matter.
    for (const auto& e : fs::directory_iterator(device_.profile.parent_path()))
        if (e.path().filename().string().find("profile.db") == 0 && e.path() != device_.profile &&
            e.path().string().find("-wal") == std::string::npos &&
            e.path().string().find("-shm") == std::string::npos)
            kept = true;
    EXPECT_TRUE(kept) << "the damaged file is kept beside the new one";
}

TEST_F(Faults, ASecondGameOnTheSameProfileStopsAndTheFirstPlaysOn) {
    new_account();
    Child first = start_game(device_, server_->url(), "", 52, dir_.path());
    first.send(R"({"frames":1})");
    first.send(R"({"wait_until":{"key":"IsLoggedIn","equals":1,"hidden":"LoggingIn"},"timeout":120})");
    first.send(R"({"dump":"profile"})");
    // The dump proves that the first game is up with the profile before the second starts; without
    // it, either could get there first.
    ASSERT_TRUE(first.wait_for_line(is_profile)) << first.err();

    const GameRun second =
        run_game(device_, server_->url(), "{\"dump\":\"profile\"}\n{\"quit\":true}\n", 53, dir_.path());
    EXPECT_EQ(second.code, 1);
    EXPECT_NE(second.err.find("already running with the profile " + device_.profile.string()),
              std::string::npos)
        << second.err;
    EXPECT_EQ(second.profiles(), 0u) << "the second game ran its script";

    first.send(R"({"dump":"profile"})");
    const GameRun run = quit_game(first);
    ASSERT_EQ(run.code, 0) << run.err;
    // One dump from before the second game and one from after it; the one already read by
    // wait_for_line() is counted again from the output file.
    ASSERT_EQ(run.profiles(), 2u);
    EXPECT_EQ(S(run.profile(1), "MyTeamName"), "Red Foxes");
    EXPECT_EQ(S(profile_file(), "MyTeamName"), "Red Foxes");

    // Once the first has gone the profile is free again.
    const GameRun later =
        run_game(device_, server_->url(), "{\"dump\":\"profile\"}\n{\"quit\":true}\n", 54, dir_.path());
    EXPECT_EQ(later.code, 0) << later.err;
}

TEST_F(Faults, CorruptServerDatabaseIsRefusedWithAClearMessageAndNotWiped) {
    server_->stop();
    const fs::path db = dir_ / "server.db";
    std::string bytes(8192, '\0');
    // A fixed pattern that begins 0, 131, 11 and repeats every 251 bytes. It has no SQLite header,
    // and any rewrite shows in the byte comparison at the end.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) % 251);
    // The temporary stream closes at the end of this statement, so all 8192 bytes are written
    // before the server opens the file.
    std::ofstream(db, std::ios::binary | std::ios::trunc) << bytes;
    Server broken("sqlite:" + db.string(), dir_.path());
    std::string error;
    EXPECT_FALSE(broken.start(&error));
    EXPECT_NE(error.find(db.string()), std::string::npos) << error;
    std::ifstream in(db, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, bytes) << "the file was changed";
}

}  // namespace
}  // namespace e2e
