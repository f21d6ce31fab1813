// The log-in as a player meets it, the real game headless against a real velkarn-server: held
// back after wrong passwords (and told so, with the wait), and the e-mail typed in another case.
#include <gtest/gtest.h>

#include "e2e_support.hpp"

namespace e2e {
namespace {

using json = nlohmann::json;

std::string text_of(const json& ui, const std::string& name) {
    return ui["texts"].contains(name) ? ui["texts"][name].get<std::string>() : "<none>";
}

// Each test runs once per backend named in the instantiation below, with a server and an account
// made anew in SetUp.
class LogInRoad : public ServerAndDevice, public ::testing::WithParamInterface<std::string> {
  protected:
    LogInRoad() : ServerAndDevice("login") {}
    void SetUp() override {
        db_ = backend_db(GetParam(), dir_.path(), pg_);
        // GTEST_SKIP returns from SetUp, so no server is started and the test body does not run.
        if (db_.empty()) GTEST_SKIP() << "VELKARN_TEST_PG_URL is not set";
        // start_server's own fatal assertions would end only that call; the wrapper ends SetUp
        // too, before server_ is used.
        ASSERT_NO_FATAL_FAILURE(start_server(db_, {"--login-attempts", "3"}));
        std::string stats;
        // One run of 21 zeros per player, with a comma before all but the first: 5 * 21 + 4 = 109
        // characters.
        for (int i = 0; i < 5; ++i) stats += (i ? "," : "") + std::string(21, '0');
        const Fields account = {{"emailPost", "ann@example.org"},
                                {"passwordPost", "right pass"},
                                {"platformPost", "iOS v3.1"},
                                {"teamnamePost", "Case Foxes"},
                                {"teamflagPost", "3"},
                                {"playernamesPost", "Ari,Bo,Cy,Di,Ed"},
                                {"playericonsPost", "1,2,3,4,5"},
                                {"playerstatsPost", stats},
                                {"playerexpPost", "100,100,100,100,100"},
                                {"GemsPost", "5"},
                                {"EnergyPost", "100"},
                                {"GoldPost", "2000"},
                                {"FansPost", "50"},
                                {"teamrankPost", "100"}};
        // The account is posted straight to the server, so the game first meets it at the log-in
        // under test.
        ASSERT_EQ(post(server_->url() + "/Velkarn/addaccount.php", account).body, "Account created.");
    }
    // Only the e-mail varies: the PASSWORD value is the account's right one in both tests.
    GameRun play(const std::string& name, const std::string& email, std::uint64_t seed) {
        const std::map<std::string, std::string> values = {
            {"EMAIL", email}, {"PASSWORD", "right pass"}, {"TEAM", "Case Foxes"}};
        return run_game(device_, server_->url(), script(name, values), seed, dir_.path());
    }

    std::unique_ptr<PgDatabase> pg_;
    std::string db_;
};

TEST_P(LogInRoad, AfterWrongPasswordsTheGameSaysLogInsAreHeldBackAndForHowLong) {
    const GameRun r = play("held_back.jsonl", "ann@example.org", 61);
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(r.uis(), 1u);
    const std::string shown = text_of(r.ui(0), "logInRefusedDgdText");
    EXPECT_NE(shown.find("held back after too many wrong passwords"), std::string::npos) << shown;
    // The wait counts down, so one second gone still passes; 28 would fail.
    EXPECT_TRUE(shown.find("Try again in 30 seconds.") != std::string::npos ||
                shown.find("Try again in 29 seconds.") != std::string::npos)
        << shown;
    EXPECT_EQ(r.profile(0)["IsLoggedIn"], 0);
    EXPECT_EQ(text_of(r.ui(0), "wrongPasswordDgdText"), "<none>") << "not the wrong-password dialog";
}

TEST_P(LogInRoad, TheEmailTypedInAnotherCaseLogsIn) {
    const GameRun r = play("log_in.jsonl", "ANN@Example.ORG", 62);
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(r.profiles(), 1u);
    EXPECT_EQ(r.profile(0)["IsLoggedIn"], 1);
    EXPECT_EQ(r.profile(0)["MyTeamName"], "Case Foxes");
}

// The parameter doubles as the test name's suffix, so a new backend's name must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, LogInRoad, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace e2e
