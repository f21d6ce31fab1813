// The ranked road and the tournament road, step by step, with the real game against a real
// velkarn-server on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e_support.hpp"

namespace e2e {
namespace {

using nlohmann::json;

class Road : public ServerAndDevice, public ::testing::WithParamInterface<std::string> {
  protected:
    Road() : ServerAndDevice("road") {}
    void SetUp() override {
        db_ = backend_db(GetParam(), dir_.path(), pg_);
        if (db_.empty()) GTEST_SKIP() << "VELKARN_TEST_PG_URL is not set";
        start_server(db_);
    }
    GameRun play(const std::string& name, std::uint64_t seed,
                 std::map<std::string, std::string> values = {}) {
        values.emplace("EMAIL", email_);
        values.emplace("PASSWORD", password_);
        values.emplace("TEAM", team_);
        return run_game(device_, server_->url(), script(name, values), seed, dir_.path());
    }

    std::unique_ptr<PgDatabase> pg_;
    std::string db_;
    const std::string email_ = "owl@example.org";
    const std::string password_ = "night-owls-2026";
    const std::string team_ = "Night Owls";
};

TEST_P(Road, RankedMatchFromLogInToTheUploadedResult) {
    // A new manager: account, team, log-in; the team is on the server's ladder at 100.
    const GameRun created = play("new_account.jsonl", 11);
    ASSERT_EQ(created.code, 0) << created.err;
    ASSERT_EQ(created.profiles(), 1u);
    EXPECT_EQ(S(created.profile(0), "MyTeamName"), team_);
    EXPECT_EQ(I(created.profile(0), "MyTeamRank"), 100);
    auto rows = ladder(server_->url());
    ASSERT_TRUE(rows.count(team_)) << "the new team is on the ladder";
    EXPECT_EQ(rows[team_].rank, 100);
    EXPECT_EQ(rows[team_].games, 0);

    const GameRun match = play("road_step1.jsonl", 12);
    ASSERT_EQ(match.code, 0) << match.err;
    ASSERT_EQ(match.profiles(), 4u);
    ASSERT_EQ(match.uis(), 5u);

    // 1. Logged in with the team restored, the ladder downloaded and shown with our row.
    const json& logged = match.profile(0);
    EXPECT_EQ(I(logged, "IsLoggedIn"), 1);
    EXPECT_EQ(S(logged, "MyTeamName"), team_);
    EXPECT_TRUE(has(match.ui(0)["panels"], "RankPanel")) << match.ui(0).dump();
    EXPECT_NE(match.ui(0)["texts"].dump().find(team_), std::string::npos) << "our row is in the ladder view";

    // 2. Ranked chosen, the queue runs.
    EXPECT_EQ(I(match.profile(1), "GameMode"), 1);
    EXPECT_TRUE(has(match.ui(1)["panels"], "QueuePanel"));
    EXPECT_EQ(match.ui(1)["scene"], 0);

    // 3. The queue ended: 10 energy taken, resources saved, started games up, account uploaded.
    // The opponent is the one the server drew for this load: a ladder team, never our own.
    const json& started = match.profile(2);
    const std::string enemy = S(started, "EnemyName");
    ASSERT_FALSE(enemy.empty()) << "an opponent was stored";
    EXPECT_NE(enemy, team_) << "the server drew our own team as the ranked opponent";
    ASSERT_TRUE(rows.count(enemy)) << enemy << " is a ladder team";
    EXPECT_EQ(I(started, "EnemyRank"), rows[enemy].rank);
    EXPECT_EQ(I(started, "EnemyGames"), rows[enemy].games);
    EXPECT_FLOAT_EQ(F(started, "MyEnergy"), F(logged, "MyEnergy") - 10.f);
    EXPECT_EQ(I(started, "MyTotalGames"), I(logged, "MyTotalGames") + 1);
    const auto acc = account(server_->url(), email_, password_);
    ASSERT_GE(acc.size(), 13u);
    EXPECT_EQ(std::stoi(acc[8]), static_cast<int>(F(started, "MyEnergy")))
        << "the account was uploaded at the queue's end";

    // 4. The pick phase with both teams' names.
    const json& pick = match.ui(2);
    EXPECT_EQ(pick["scene"], 1);
    EXPECT_TRUE(has(pick["panels"], "PBPhase")) << pick.dump();
    EXPECT_NE(text(pick, "TimerTxt"), "<none>");

    // 5. The match runs: the match clock moved on past the pick phase.
    const json& playing = match.ui(3);
    EXPECT_FALSE(has(playing["panels"], "PBPhase"));
    EXPECT_NE(text(playing, "GameTimeTxt"), "00:00");

    // 6. A nexus fell: one result, the panel shown, nothing uploaded yet.
    const json& result = match.profile(3);
    const json& panel = match.ui(4);
    EXPECT_TRUE(has(panel["panels"], "WinnerUI"));
    EXPECT_TRUE(has(panel["buttons"], "ToMainMenu"));
    const bool blue_won = panel["texts"].contains("BlueTeamWins");
    EXPECT_NE(blue_won, panel["texts"].contains("RedTeamWins")) << "exactly one winner shown";
    EXPECT_EQ(I(result, "hasToUpdate"), 1);
    EXPECT_EQ(I(result, "ComingFromGame"), 1);
    EXPECT_EQ(I(result, "Games"), I(logged, "Games") + 1);
    EXPECT_EQ(I(result, "HEntries"), I(logged, "HEntries") + 1);
    const std::string h = "H" + std::to_string(I(result, "HEntries"));
    EXPECT_EQ(S(result, (h + "Enemy").c_str()), enemy);
    const int change = I(result, h.c_str());
    EXPECT_EQ(I(result, "MyTeamRank"), std::max(100, I(logged, "MyTeamRank") + change));
    rows = ladder(server_->url());
    EXPECT_EQ(rows[team_].rank, 100) << "the result is not on the server before the scene loads";
    EXPECT_EQ(rows[team_].games, 0);

    // 7. Back on the main screen: the log-in keeps the result, the chain uploads both teams and
    // the account, the history shows the entry.
    const GameRun back = play("road_step7.jsonl", 13);
    ASSERT_EQ(back.code, 0) << back.err;
    ASSERT_EQ(back.profiles(), 1u);
    const json& home = back.profile(0);
    EXPECT_EQ(I(home, "MyTeamRank"), I(result, "MyTeamRank")) << "the log-in restore kept the match's rank";
    // The ticker moves fans by one now and then; the result's fans are kept otherwise.
    EXPECT_NEAR(I(home, "MyFans"), I(result, "MyFans"), 2);
    EXPECT_EQ(I(home, "ComingFromGame"), 0);
    EXPECT_EQ(I(home, "HEntries"), I(result, "HEntries"));
    rows = ladder(server_->url());
    EXPECT_EQ(rows[team_].rank, I(result, "MyTeamRank"));
    EXPECT_EQ(rows[team_].games, I(result, "Games"));
    EXPECT_EQ(rows[enemy].rank, I(result, "EnemyRank"));
    // The device sends the opponent's count as it was served; a second upload must not add to it.
    EXPECT_EQ(rows[enemy].games, I(result, "EnemyGames"));
    const auto after = account(server_->url(), email_, password_);
    ASSERT_GE(after.size(), 13u);
    EXPECT_EQ(std::stoi(after[11]), I(result, "MyTeamRank"));
    EXPECT_NEAR(std::stoi(after[10]), I(result, "MyFans"), 2);
    const json& history = back.ui(0);
    EXPECT_TRUE(has(history["panels"], "HistoryPanel")) << history.dump();
    EXPECT_NE(history.dump().find(enemy), std::string::npos)
        << "the history lists the match against " << enemy;
}

TEST_P(Road, TournamentFromPaymentThroughTheDrawToTheNextStage) {
    const GameRun created = play("new_account.jsonl", 14);
    ASSERT_EQ(created.code, 0) << created.err;
    const int gems = I(created.profile(0), "MyGems");
    const GameRun t = play("tourney_road.jsonl", 15);
    ASSERT_EQ(t.code, 0) << t.err;
    ASSERT_EQ(t.profiles(), 2u);
    ASSERT_EQ(t.uis(), 2u);
    const auto rows = ladder(server_->url());

    // The entry dialog names the price; paying takes it and the draw fills eight slots.
    EXPECT_NE(t.ui(0)["texts"].dump().find("2 gems"), std::string::npos) << t.ui(0).dump();
    const json& drawn = t.profile(0);
    EXPECT_EQ(I(drawn, "MyGems"), gems - 2);
    EXPECT_EQ(I(drawn, "InATournament"), 1);
    EXPECT_EQ(I(drawn, "TourneyStage"), 1) << "the draw's own log-in must not move the bracket on";
    for (int k = 1; k <= 8; ++k) {
        const std::string name = S(drawn, ("TEnemy" + std::to_string(k) + "Name").c_str());
        EXPECT_FALSE(name.empty()) << k;
        EXPECT_NE(name, team_) << "our own team was drawn as an opponent";
        EXPECT_TRUE(rows.count(name)) << name << " is a ladder team";
    }
    EXPECT_TRUE(has(t.ui(1)["buttons"], "ContinueToGame")) << t.ui(1).dump();

    // The match takes its opponent from the draw.
    const json& playing = t.profile(1);
    EXPECT_EQ(I(playing, "GameMode"), 2);
    EXPECT_EQ(I(playing, "TourneyStarted"), 1);
    bool drawn_enemy = false;
    for (int k = 1; k <= 8; ++k)
        drawn_enemy |= S(drawn, ("TEnemy" + std::to_string(k) + "Name").c_str()) == S(playing, "EnemyName");
    EXPECT_TRUE(drawn_enemy) << S(playing, "EnemyName");

    // Closing the game mid-match leaves a result; the next log-in moves the bracket on.
    const GameRun back = play("tourney_back.jsonl", 16);
    ASSERT_EQ(back.code, 0) << back.err;
    ASSERT_EQ(back.profiles(), 1u);
    const json& after = back.profile(0);
    const json& next = back.ui(0);
    EXPECT_EQ(I(after, "TourneyStage"), 2);
    EXPECT_EQ(I(after, "HEntries"), I(drawn, "HEntries") + 1) << "the match is in the history";
    if (I(after, "WonTourney") == 1) {
        EXPECT_EQ(I(after, "InATournament"), 1);
        EXPECT_TRUE(has(next["buttons"], "ContinueToGame")) << next.dump();
    } else {
        // Out in the first round: the placing is shown and no prize is paid.
        EXPECT_TRUE(has(next["buttons"], "ShowConclusion")) << next.dump();
        EXPECT_EQ(I(after, "MyGems"), gems - 2);
    }
}

TEST_P(Road, WholeTournamentToItsPlacingAndPrize) {
    ASSERT_EQ(play("new_account.jsonl", 21).code, 0);
    // One run of the game from the entry to the end: every log-in while a tournament runs moves it
    // on by a stage, so a restart between matches would count as a match lost.
    Child game = start_game(device_, server_->url(), "", 22, dir_.path());
    auto profile_now = [&game] {
        game.send(R"({"dump":"profile"})");
        auto line = game.wait_for_line([](const std::string& l) {
            return !l.empty() && l[0] == '{' && l.find("\"scene\"") == std::string::npos;
        });
        return line ? json::parse(*line, nullptr, false) : json();
    };
    for (const char* step :
         {R"({"frames":1})",
          R"({"wait_until":{"key":"IsLoggedIn","equals":1,"hidden":"LoggingIn"},"timeout":120})",
          R"({"click":"OpenPlay"})", R"({"click":"Tournament"})", R"({"click":"ATourney1"})",
          R"({"click":"TourneySignUp"})", R"({"click":"ASurePayTourney"})",
          R"({"wait_until":{"shown":"TourneyLadderUI"},"timeout":120})", R"({"frames":60})"})
        game.send(step);
    const json before = profile_now();
    ASSERT_EQ(I(before, "InATournament"), 1) << game.err();

    // Each match is played out to a fallen nexus; the log-in back on the main screen moves the
    // bracket on and either offers the next match or ends the event.
    json last = before;
    int stage = 1;
    for (int match = 1; match <= 3; ++match) {
        for (
            const char* step :
            {R"({"click":"ContinueToGame"})", R"({"wait_until":{"scene":1},"timeout":120})",
             R"({"frames":2})", R"({"key":"space"})", R"({"speed":30})",
             R"({"wait_until":{"shown":"ToMainMenu"},"timeout":900})", R"({"click":"ToMainMenu"})",
             R"({"wait_until":{"scene":0},"timeout":60})", R"({"frames":1})",
             R"({"wait_until":{"key":"IsLoggedIn","equals":1,"hidden":"LoggingIn","shown":"TourneyLadderUI"},"timeout":120})",
             R"({"frames":120})"})
            game.send(step);
        last = profile_now();
        ASSERT_TRUE(last.is_object()) << "match " << match << ": " << game.err();
        EXPECT_EQ(I(last, "TourneyStage"), ++stage) << "match " << match;
        EXPECT_EQ(I(last, "TourneyStarted"), 0) << "the result came in";
        if (I(last, "WonTourney") != 1 || stage == 4) break;
    }
    game.send(R"({"click":"ShowConclusion"})");
    game.send(R"({"wait_until":{"shown":"TournamentConclusion"},"timeout":10})");
    game.send(R"({"dump":"ui"})");
    const auto ui_line =
        game.wait_for_line([](const std::string& l) { return l.find("\"scene\"") != std::string::npos; });
    game.send(R"({"quit":true})");
    ASSERT_TRUE(ui_line) << game.err();
    const json ui = json::parse(*ui_line);
    EXPECT_EQ(game.wait(), 0) << game.err();

    // The placing follows the last match; the first event pays 6 gems to its winner, 3 to the
    // runner-up, and its win opens the second event.
    const bool won = I(last, "WonTourney") == 1;
    const int position = stage == 4 ? (won ? 1 : 2) : stage == 3 ? 3 : 4;
    const int prize_gems = position == 1 ? 6 : position == 2 ? 3 : 0;
    EXPECT_EQ(I(last, "MyGems"), I(before, "MyGems") + prize_gems) << "position " << position;
    EXPECT_EQ(I(last, "TournamentLevel"), position == 1 ? 1 : 0);
    const char* placing[] = {"", "first place", "second place", "3rd or 4th", "between the 5th and 8th"};
    EXPECT_NE(ui["texts"].dump().find(placing[position]), std::string::npos) << ui.dump();

    // The server's copy of the account matches the device.
    const auto acc = account(server_->url(), email_, password_);
    ASSERT_GE(acc.size(), 13u);
    EXPECT_EQ(acc[7], std::to_string(I(last, "MyGems")));
    EXPECT_EQ(acc[12], std::to_string(I(last, "TournamentLevel")));
    // Gold keeps growing on the main screen's ticker after the last upload, so the server may lag a little.
    EXPECT_LE(std::stod(acc[9]), F(last, "MyGold") + 1.0);
    EXPECT_GE(std::stod(acc[9]), F(last, "MyGold") - 30.0);
}

INSTANTIATE_TEST_SUITE_P(Backends, Road, ::testing::Values("sqlite", "postgres"),
                         [](const auto& p) { return p.param; });

// The headless game's match dump carries the arena's feed: scripts and bots read the last events
// with their side and lane there, as the player reads them on the screen.
TEST(MatchDump, TheFeedOfAWholeMatchEndsWithTheNexus) {
    TempDir dir("feed");
    const fs::path script_file = dir.path() / "feed.jsonl";
    std::ofstream(script_file)
        << "{\"scene\":1}\n{\"frames\":2}\n{\"key\":\"space\"}\n{\"speed\":16}\n"
           "{\"wait_until\":{\"shown\":\"ToMainMenu\"},\"timeout\":900}\n{\"dump\":\"match\"}\n";
    const GameRun run =
        run_game_args({"--headless", "--script", script_file.string(), "--profile",
                       (dir.path() / "p.db").string(), "--data-dir", dir.path().string(), "--seed", "5"},
                      dir.path());
    ASSERT_EQ(run.code, 0) << run.err;
    ASSERT_FALSE(run.dumps.empty()) << run.out;
    const nlohmann::json& feed = run.dumps.back()["feed"];
    ASSERT_TRUE(feed.is_array()) << run.dumps.back().dump();
    ASSERT_FALSE(feed.empty());
    EXPECT_EQ(feed[0]["kind"], "nexus");
    for (const auto& e : feed) {
        EXPECT_TRUE(e["side"] == "Blue" || e["side"] == "Red") << e.dump();
        EXPECT_FALSE(S(e, "text").empty());
        EXPECT_FALSE(S(e, "clock").empty());
    }
}

}  // namespace
}  // namespace e2e
