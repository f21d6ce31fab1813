// Replays from the history: a match played (normal with orders, ranked played out, a tournament's)
// and then replayed from its history row through the real game ends with the same result and
// report, and leaves the profile as it was; a game killed in the middle of a replay loses nothing.
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

#include "e2e_support.hpp"

namespace e2e {
namespace {

using nlohmann::json;

const json& match_dump(const GameRun& run) {
    for (const auto& d : run.dumps)
        if (d.contains("report")) return d;
    throw std::out_of_range("no match dump");
}

// What every load of the main screen rewrites by itself, replay or not: its count of loads, the
// ranked opponent the synchronisation draws, and what real time pays (gold, energy, training timers,
// the clock reading).
bool rewritten_by_main_screen(const std::string& k) {
    return k == "adsShown" || k.rfind("Enemy", 0) == 0 || k == "MyGold" || k == "MyEnergy" ||
           k.find("StatTimer") != std::string::npos || k == "_currentTime" || k == "_currentDate";
}

// The keys whose values differ between two dumps, but for those.
std::vector<std::string> changed_keys(const json& before, const json& after) {
    std::vector<std::string> out;
    for (const auto* side : {&before, &after})
        for (const auto& [k, v] : side->items())
            if (!rewritten_by_main_screen(k) && before.value(k, json()) != after.value(k, json()) &&
                std::find(out.begin(), out.end(), k) == out.end())
                out.push_back(k);
    return out;
}

class Replay : public ServerAndDevice {
  protected:
    Replay() : ServerAndDevice("replay") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_server());
        const GameRun created = run("new_account.jsonl", 31);
        ASSERT_EQ(created.code, 0) << created.err;
    }
    GameRun run(const std::string& name, std::uint64_t seed, std::map<std::string, std::string> values = {}) {
        values.emplace("EMAIL", "reel@example.org");
        values.emplace("PASSWORD", "night-reels-2026");
        values.emplace("TEAM", "Reel Owls");
        return run_game(device_, server_->url(), script(name, values), seed, dir_.path());
    }
    // Plays a match, replays it, and checks the replay against it.
    void play_and_replay(const std::string& start, const std::string& orders, std::uint64_t seed,
                         bool tournament = false, const std::vector<std::string>& orders_kept = {}) {
        const GameRun played = run("replay_play.jsonl", seed, {{"START", start}, {"ORDERS", orders}});
        ASSERT_EQ(played.code, 0) << played.err;
        const json& original = match_dump(played);
        const int entry = I(played.profile(0), "HEntries");
        ASSERT_GT(entry, 0);
        const std::string record = S(played.profile(0), ("H" + std::to_string(entry) + "Replay").c_str());
        EXPECT_FALSE(record.empty());
        for (const std::string& order : orders_kept)
            EXPECT_NE(record.find(order), std::string::npos) << order << " is not in the record " << record;

        if (!tournament) {
            check_replay(original, run("replay_watch.jsonl", seed + 100), 0);
            return;
        }
        // After a tournament's match the log-in brings up its bracket or its conclusion, over the
        // main screen: the tournament is closed first, by its conclusion or a resignation.
        Child game = start_game(device_, server_->url(), "", seed + 100, dir_.path());
        auto ui_now = [&game] {
            game.send(R"({"dump":"ui"})");
            auto line = game.wait_for_line(
                [](const std::string& l) { return l.find("\"pressable\"") != std::string::npos; });
            return line ? json::parse(*line) : json();
        };
        game.send(R"({"frames":1})");
        game.send(R"({"wait_until":{"key":"IsLoggedIn","equals":1,"hidden":"LoggingIn"},"timeout":120})");
        game.send(R"({"frames":30})");
        const json bracket = ui_now();
        ASSERT_TRUE(bracket.is_object()) << game.err();
        if (has(bracket["pressable"], "ShowConclusion")) {
            game.send(R"({"click":"ShowConclusion"})");
        } else if (has(bracket["pressable"], "Resign")) {
            game.send(R"({"click":"Resign"})");
            game.send(R"({"click":"WasSureToResign"})");
        }
        game.send(R"({"frames":2})");
        const json conclusion = ui_now();
        ASSERT_TRUE(has(conclusion["pressable"], "TourneyFinish")) << conclusion.dump();
        game.send(R"({"click":"TourneyFinish"})");
        std::istringstream steps(script("replay_watch.jsonl"));
        for (std::string step; std::getline(steps, step);)
            if (!step.empty() && step[0] == '{') game.send(step);
        game.close_input();
        check_replay(original, finish_game(game), 2);
    }
    // `uis` dumps of the UI came before the watch script's own.
    void check_replay(const json& original, const GameRun& watched, std::size_t uis) {
        ASSERT_EQ(watched.code, 0) << watched.err;
        EXPECT_TRUE(has(watched.ui(uis)["pressable"], "HistoryRow1Replay")) << watched.ui(uis).dump();
        EXPECT_EQ(text(watched.ui(uis + 1), "WatchCover"), "<none>") << "a replay is watched for free";
        // The screen offers only what a watcher's press does: the rest would change the match.
        for (const auto& name : watched.ui(uis + 1)["pressable"]) {
            const std::string n = name.get<std::string>();
            EXPECT_TRUE(n.rfind("WatchSpeed", 0) == 0 || n == "WatchPause" || n == "AnEventLog" ||
                        n == "BackToMain")
                << n << " is offered during a replay";
        }
        const json& replayed = match_dump(watched);
        EXPECT_EQ(replayed["report"], original["report"]);
        EXPECT_EQ(replayed["texts"].value("ResultLine", json()),
                  original["texts"].value("ResultLine", json()));
        EXPECT_EQ(changed_keys(watched.profile(0), watched.profile(1)), std::vector<std::string>{})
            << "the replay wrote to the profile";
        EXPECT_GE(F(watched.profile(1), "MyGold"), F(watched.profile(0), "MyGold"))
            << "a replay pays nothing";
        // The one after it is the match dump.
        EXPECT_TRUE(has(watched.ui(uis + 3)["panels"], "HistoryPanel")) << "back to the history";
    }
};

TEST_F(Replay, NormalMatchWithOrdersAndASkip) {
    // Watching, a hero selected on either side's portraits (only the user's answers), a tap on the
    // ground that sends it, the dragon and the baron called (their markers at the default camera),
    // then a skip: the gold-weighted draw must fall the same way again.
    play_and_replay(
        R"({"click":"OpenPlay"})"
        "\n"
        R"({"click":"Normal"})"
        "\n"
        R"({"click":"StartGame"})",
        R"({"key":"space"})"
        "\n"
        R"({"frames":5})"
        "\n"
        R"({"click":"Watch"})"
        "\n"
        R"({"speed":4})"
        "\n"
        R"({"wait":3})"
        "\n"
        R"({"tap":[70,350]})"
        "\n"
        R"({"tap":[1850,350]})"
        "\n"
        R"({"frames":1})"
        "\n"
        R"({"tap":[900,500]})"
        "\n"
        R"({"wait":1})"
        "\n"
        R"({"tap":[1296,242]})"
        "\n"
        R"({"wait":1})"
        "\n"
        R"({"tap":[510,820]})"
        "\n"
        R"({"wait":3})"
        "\n"
        R"({"click":"SkipMatch"})"
        "\n"
        R"({"click":"ConfirmSure"})",
        41, false, {R"("tap":"Terrain")", R"("tap":"Dragon")", R"("tap":"Baron")", R"("press":"SkipMatch")"});
}

TEST_F(Replay, RankedMatchPlayedOutToItsNexus) {
    play_and_replay(R"({"click":"OpenPlay"})"
                    "\n"
                    R"({"click":"Ranked"})"
                    "\n"
                    R"({"click":"StartGame"})",
                    R"({"key":"space"})"
                    "\n"
                    R"({"speed":8})",
                    42);
}

TEST_F(Replay, TournamentMatchPlayedOut) {
    play_and_replay(R"({"click":"OpenPlay"})"
                    "\n"
                    R"({"click":"Tournament"})"
                    "\n"
                    R"({"click":"ATourney1"})"
                    "\n"
                    R"({"click":"TourneySignUp"})"
                    "\n"
                    R"({"click":"ASurePayTourney"})"
                    "\n"
                    R"({"wait_until":{"shown":"TourneyLadderUI"},"timeout":120})"
                    "\n"
                    R"({"frames":60})"
                    "\n"
                    R"({"click":"ContinueToGame"})",
                    // A tournament's match cannot be skipped: it is played out.
                    R"({"key":"space"})"
                    "\n"
                    R"({"speed":8})",
                    43, true);
}

TEST_F(Replay, GameKilledDuringAReplayLosesNothingAndAReplayCanBeLeft) {
    const GameRun played = run("replay_play.jsonl", 44,
                               {{"START", R"({"click":"OpenPlay"})"
                                          "\n"
                                          R"({"click":"Normal"})"
                                          "\n"
                                          R"({"click":"StartGame"})"},
                                {"ORDERS", R"({"key":"space"})"
                                           "\n"
                                           R"({"speed":4})"
                                           "\n"
                                           R"({"wait":5})"
                                           "\n"
                                           R"({"click":"SkipMatch"})"
                                           "\n"
                                           R"({"click":"ConfirmSure"})"}});
    ASSERT_EQ(played.code, 0) << played.err;
    Child game = start_game(device_, server_->url(), "", 45, dir_.path());
    for (const char* step :
         {R"({"frames":1})",
          R"({"wait_until":{"key":"IsLoggedIn","equals":1,"hidden":"LoggingIn"},"timeout":120})",
          R"({"frames":30})", R"({"dump":"profile"})"})
        game.send(step);
    auto line = game.wait_for_line([](const std::string& l) { return !l.empty() && l[0] == '{'; });
    ASSERT_TRUE(line) << game.err();
    const json before = json::parse(*line);
    for (const char* step :
         {R"({"click":"OpenHistory"})", R"({"frames":2})", R"({"click":"HistoryRow1Replay"})",
          R"({"wait_until":{"scene":1},"timeout":120})", R"({"speed":4})", R"({"wait":3})",
          R"({"dump":"ui"})"})
        game.send(step);
    ASSERT_TRUE(game.wait_for_line([](const std::string& l) {
        return l.find("\"scene\":1") != std::string::npos;
    })) << game.err();
    game.signal(SIGKILL);
    game.wait();
    std::string error;
    const auto after = read_profile(device_.profile, &error);
    ASSERT_TRUE(after) << error;
    EXPECT_EQ(changed_keys(before, *after), std::vector<std::string>{});

    // Started again, the entry still offers its replay, and leaving one in the middle returns to
    // the history with nothing written.
    const GameRun left = run_game(device_, server_->url(),
                                  R"({"frames":1}
{"wait_until":{"key":"IsLoggedIn","equals":1,"hidden":"LoggingIn"},"timeout":120}
{"frames":30}
{"dump":"profile"}
{"click":"OpenHistory"}
{"frames":2}
{"click":"HistoryRow1Replay"}
{"wait_until":{"scene":1},"timeout":120}
{"wait":2}
{"click":"BackToMain"}
{"wait_until":{"scene":0},"timeout":120}
{"frames":1}
{"wait_until":{"key":"IsLoggedIn","equals":1,"hidden":"LoggingIn","shown":"HistoryPanel"},"timeout":120}
{"frames":30}
{"dump":"profile"}
{"quit":true}
)",
                                  46, dir_.path());
    ASSERT_EQ(left.code, 0) << left.err;
    EXPECT_EQ(changed_keys(left.profile(0), left.profile(1)), std::vector<std::string>{});
}

}  // namespace
}  // namespace e2e
