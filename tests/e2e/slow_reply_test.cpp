// A slow server: a proxy between the game and a real velkarn-server holds replies back while the
// game comes back from a ranked match whose result the server has not yet received. The log-in's
// reply then carries the account as it was before the match; restoring it would wipe the result.
#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "velkarn/wire/team_list.hpp"

namespace e2e {
namespace {

using nlohmann::json;

int I(const json& d, const char* k) {
    return d.contains(k) ? d[k].get<int>() : 0;
}
float F(const json& d, const char* k) {
    return d.contains(k) ? d[k].get<float>() : 0.f;
}
bool is_profile(const std::string& line) {
    return !line.empty() && line[0] == '{' && line.find("\"scene\"") == std::string::npos;
}

constexpr const char* kEmail = "heron@example.org";
constexpr const char* kPassword = "grey-heron-77";
constexpr const char* kTeam = "Grey Herons";
constexpr const char* kRoles[5] = {"Top", "Jung", "Mid", "Supp", "ADC"};

std::string exps_of(const json& profile) {
    std::string out;
    for (int i = 0; i < 5; ++i)
        out += (i ? "," : "") + std::to_string(I(profile, ("My" + std::string(kRoles[i]) + "Exp").c_str()));
    return out;
}

// From the main screen, logged in, to the result panel of a skipped ranked match.
const std::vector<std::string> kToResult = {
    R"({"frames":1})",
    R"({"wait_until":{"key":"IsLoggedIn","equals":1,"hidden":"LoggingIn"},"timeout":120})",
    R"({"click":"OpenRank"})",
    R"({"wait_until":{"shown":"RankRow0"},"timeout":120})",
    R"({"frames":30})",
    R"({"click":"CloseRank"})",
    R"({"click":"OpenPlay"})",
    R"({"click":"Ranked"})",
    R"({"click":"StartGame"})",
    R"({"wait_until":{"scene":1},"timeout":120})",
    R"({"frames":2})",
    R"({"key":"space"})",
    R"({"speed":4})",
    R"({"wait":2})",
    R"({"click":"SkipMatch"})",
    R"({"click":"ConfirmSure"})",
    R"({"wait_until":{"shown":"ToMainMenu"},"timeout":120})",
    R"({"frames":30})",
    R"({"dump":"profile"})",
};

class SlowReplies : public ServerAndDevice {
  protected:
    SlowReplies() : ServerAndDevice("slow") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_server());
        proxy_ = std::make_unique<SlowProxy>(server_->url());
        std::string error;
        ASSERT_TRUE(proxy_->start(&error)) << error;
        const GameRun created = run_game(
            device_, proxy_->url(),
            script("new_account.jsonl", {{"EMAIL", kEmail}, {"PASSWORD", kPassword}, {"TEAM", kTeam}}), 71,
            dir_.path());
        ASSERT_EQ(created.code, 0) << created.err;
    }

    std::unique_ptr<SlowProxy> proxy_;
};

TEST_F(SlowReplies, ALateLogInOrUploadReplyAfterAMatchNeverReplacesItsResult) {
    enum class Then {
        Wait,            // the player waits for the reply
        TimeOut,         // the game gives up on it (15 s) and the player logs in by hand
        CancelAndRetype  // the player cancels and logs in by hand; the first reply still lands later
    };
    struct Case {
        const char* what;
        const char* path;  // whose replies are held
        double seconds;
        Then then;
        double retyped_seconds = 0;  // the hold on the typed log-in's reply
    };
    const std::vector<Case> cases = {
        {"log-in reply 6 s late", "/Velkarn/checkaccount.php", 6, Then::Wait},
        {"account upload reply 6 s late", "/Velkarn/updateaccount.php", 6, Then::Wait},
        {"rank upload reply 6 s late", "/Velkarn/updateuser.php", 6, Then::Wait},
        {"log-in reply past the time limit", "/Velkarn/checkaccount.php", 20, Then::TimeOut},
        {"log-in cancelled, typed again, its first reply landing last", "/Velkarn/checkaccount.php", 12,
         Then::CancelAndRetype},
        {"log-in cancelled, typed again, the typed one landing last", "/Velkarn/checkaccount.php", 8,
         Then::CancelAndRetype, 10},
    };
    std::uint64_t seed = 90;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Child game = start_game(device_, proxy_->url(), "", ++seed, dir_.path());
        for (const auto& s : kToResult) game.send(s);
        const auto result_line = game.wait_for_line(is_profile);
        ASSERT_TRUE(result_line) << game.err();
        const json result = json::parse(*result_line);
        ASSERT_EQ(I(result, "hasToUpdate"), 1) << "a ranked result waits for its upload";
        const std::size_t logged = proxy_->log().size();

        // Back to the main screen with the server slow to answer.
        proxy_->hold(c.path, c.seconds);
        game.send(R"({"click":"ToMainMenu"})");
        game.send(R"({"wait_until":{"scene":0},"timeout":120})");
        game.send(R"({"wait":3})");
        game.send(R"({"dump":"profile"})");
        if (c.then == Then::TimeOut) {
            game.send(R"({"wait_until":{"shown":"logInNoAnswerDgd"},"timeout":120})");
            game.send(R"({"dump":"profile"})");
        }
        std::vector<json> waiting;
        while (waiting.size() < (c.then == Then::TimeOut ? 2u : 1u)) {
            const auto line = game.wait_for_line(is_profile);
            ASSERT_TRUE(line) << game.err();
            waiting.push_back(json::parse(*line));
        }
        proxy_->hold(c.path, c.retyped_seconds);
        if (c.then == Then::CancelAndRetype) game.send(R"({"click":"CancelLogIn"})");
        if (c.then == Then::TimeOut) game.send(R"({"click":"CloseAllDialogues"})");
        if (c.then != Then::Wait) {
            game.send(std::string(R"({"type":["LogInEmail",")") + kEmail + "\"]}");
            game.send(std::string(R"({"type":["LogInPassword",")") + kPassword + "\"]}");
            game.send(R"({"click":"AutoLogIn"})");  // stays remembered for the next round
            game.send(R"({"click":"LogIn"})");
        }
        game.send(R"({"wait_until":{"key":"IsLoggedIn","equals":1,"hidden":"LoggingIn"},"timeout":120})");
        game.send(R"({"wait_until":{"key":"hasToUpdate","equals":0},"timeout":120})");
        game.send(R"({"wait_until":{"key":"AccountUnsent","equals":0},"timeout":120})");
        game.send(R"({"dump":"profile"})");
        if (c.then == Then::CancelAndRetype) {
            // The other log-in's reply, read before the uploads, arrives now.
            game.send(R"({"wait":12})");
            game.send(R"({"wait_until":{"key":"AccountUnsent","equals":0},"timeout":120})");
            game.send(R"({"dump":"profile"})");
        }
        const GameRun run = quit_game(game);
        proxy_->hold(c.path, 0);
        ASSERT_EQ(run.code, 0) << run.err;
        const json after = run.profile(run.profiles() - 1);

        // While the server was slow, and once it answered: the device holds the match's result.
        std::vector<json> seen;  // every dump after the result's own
        for (std::size_t i = 1; i < run.profiles(); ++i) seen.push_back(run.profile(i));
        for (const auto& p : seen) {
            EXPECT_EQ(I(p, "MyTeamRank"), I(result, "MyTeamRank"));
            EXPECT_EQ(I(p, "Games"), I(result, "Games"));
            // The main screen's ticker may move fans by one now and then, before and after the log-in.
            EXPECT_NEAR(I(p, "MyFans"), I(result, "MyFans"), 3);
            EXPECT_EQ(exps_of(p), exps_of(result));
            EXPECT_EQ(I(p, "MyGems"), I(result, "MyGems"));
            EXPECT_GE(F(p, "MyGold"), F(result, "MyGold") - 1.f) << "gold only grows on the main screen";
        }
        if (c.then == Then::TimeOut) {
            EXPECT_EQ(I(waiting.back(), "IsLoggedIn"), 0);
        }

        // The replies held back were real, and the log-in's carried the account from before the match.
        std::vector<SlowProxy::Exchange> round;
        const auto all = proxy_->log();
        round.assign(all.begin() + static_cast<long>(logged), all.end());
        bool held = false, stale_log_in = false;
        for (const auto& e : round) {
            held = held || (e.path == c.path && e.held_s > 0);
            if (e.path == "/Velkarn/checkaccount.php") {
                const auto f = velkarn::wire::split(e.reply, ';');
                stale_log_in = stale_log_in || (f.size() > 11 && f[6] != exps_of(result));
            }
        }
        EXPECT_TRUE(held) << "no reply to " << c.path << " was held";
        EXPECT_TRUE(stale_log_in) << "the log-in reply already held the result: nothing was at stake";

        // The server has the result: the account and the ladder row.
        const auto acc = account(server_->url(), kEmail, kPassword);
        ASSERT_GE(acc.size(), 13u);
        EXPECT_EQ(acc[6], exps_of(result));
        EXPECT_EQ(std::stoi(acc[10]), I(after, "MyFans"));
        EXPECT_EQ(std::stoi(acc[11]), I(result, "MyTeamRank"));
        const auto rows = ladder(server_->url());
        ASSERT_TRUE(rows.count(kTeam));
        EXPECT_EQ(rows.at(kTeam).rank, I(result, "MyTeamRank"));
        EXPECT_EQ(rows.at(kTeam).games, I(result, "Games"));
    }
}

// The entry is paid before the draw is asked for. A game closed while the draw's reply is still out
// gives the gems back at its next start; it used to keep them and move an empty bracket on.
TEST_F(SlowReplies, ATournamentDrawStillAwaitedWhenTheGameClosesGivesTheEntryBack) {
    const std::string enter =
        "{\"frames\":1}\n"
        "{\"wait_until\":{\"key\":\"IsLoggedIn\",\"equals\":1,\"hidden\":\"LoggingIn\"},\"timeout\":120}\n"
        "{\"dump\":\"profile\"}\n"
        "{\"click\":\"OpenPlay\"}\n{\"click\":\"Tournament\"}\n{\"click\":\"ATourney1\"}\n"
        "{\"click\":\"TourneySignUp\"}\n{\"click\":\"ASurePayTourney\"}\n"
        "{\"wait\":3}\n{\"dump\":\"profile\"}\n{\"quit\":true}\n";
    proxy_->hold("/Velkarn/tourneyenemies.php", 600);
    const GameRun closed = run_game(device_, proxy_->url(), enter, 72, dir_.path());
    ASSERT_EQ(closed.code, 0) << closed.err;
    ASSERT_EQ(closed.profiles(), 2u);
    const json before = closed.profile(0), waiting = closed.profile(1);
    ASSERT_LT(I(waiting, "MyGems"), I(before, "MyGems")) << "the entry was not paid";
    ASSERT_EQ(I(waiting, "InATournament"), 1);
    ASSERT_FALSE(waiting.contains("TEnemy1Name")) << "the draw came through: nothing was at stake";
    proxy_->hold("/Velkarn/tourneyenemies.php", 0);

    const GameRun again = run_game(
        device_, proxy_->url(),
        "{\"frames\":1}\n{\"wait_until\":{\"shown\":\"TourneyDrawFailed\"},\"timeout\":10}\n"
        "{\"wait_until\":{\"key\":\"IsLoggedIn\",\"equals\":1,\"hidden\":\"LoggingIn\"},\"timeout\":120}\n"
        "{\"frames\":120}\n{\"dump\":\"profile\"}\n{\"quit\":true}\n",
        73, dir_.path());
    ASSERT_EQ(again.code, 0) << again.err;
    ASSERT_EQ(again.profiles(), 1u);
    const json after = again.profile(0);
    EXPECT_EQ(I(after, "MyGems"), I(before, "MyGems")) << "the log-in took the refund back";
    EXPECT_EQ(I(after, "InATournament"), 0);
    EXPECT_EQ(I(after, "TourneyStage"), 0);
    EXPECT_EQ(I(after, "TourneyDrawPaid"), 0);
    const auto acc = account(server_->url(), kEmail, kPassword);
    ASSERT_GE(acc.size(), 13u);
    EXPECT_EQ(std::stoi(acc[7]), I(before, "MyGems")) << "the server did not get the refund";
}

}  // namespace
}  // namespace e2e
