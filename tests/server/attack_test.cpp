// Attacks on the server, each run the way an attacker runs it against a real server on loopback
// (SQLite and PostgreSQL), and what must come of it: password guesses sent all at once, a
// stranger's guesses against an owner, guesses shared out over servers on one database, secrets in
// the URL, e-mail addresses in another case, oversized and badly encoded fields, and hashing under
// a flood.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <latch>
#include <map>
#include <thread>

#include "../common/log_capture.hpp"
#include "auth.hpp"
#include "contract.hpp"
#include "hash_pool.hpp"
#include "velkarn/wire/fields.hpp"
#include "velkarn/wire/login.hpp"

namespace {

using velkarn::server::GameServer;
using vt::is_hex64;
namespace w = velkarn::wire;

class Attack : public vt::Contract {
  protected:
    // What each of n log-ins sent at once from `from` came to: "wrong", "in" (logged in),
    // "held" (429 with a wait), "busy" (503) or the reply itself.
    std::map<std::string, int> guesses_at_once(int port, const std::string& from, const std::string& email,
                                               const std::vector<std::string>& passwords) {
        std::vector<std::string> outcome(passwords.size());
        std::latch go(static_cast<std::ptrdiff_t>(passwords.size()));
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < passwords.size(); ++i) {
            threads.emplace_back([&, i] {
                vt::Client c(port, from);
                go.arrive_and_wait();
                const auto r =
                    c.post(P("checkaccount"), {{"emailPost", email}, {"passwordPost", passwords[i]}});
                outcome[i] = classify(r);
            });
        }
        for (auto& t : threads) t.join();
        std::map<std::string, int> counts;
        for (const auto& o : outcome) ++counts[o];
        return counts;
    }

    static std::string classify(const vt::Answer& r) {
        if (r.status == 200 && r.body == w::kWrongPassword) return "wrong";
        if (r.status == 200 && is_hex64(vt::token_of(r.body))) return "in";
        if (r.status == 429 && w::parse_held_back(r.body)) return "held";
        if (r.status == 503 && r.body == w::kServerBusy) return "busy";
        return std::to_string(r.status) + " " + r.body;
    }

    vt::Answer login_from(const std::string& from, const std::string& email, const std::string& pw,
                          const httplib::Headers& headers = {}) {
        vt::Client c(server_->port(), from);
        return c.post(P("checkaccount"), {{"emailPost", email}, {"passwordPost", pw}}, headers);
    }

    static std::vector<std::string> wrong_guesses(int n) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.push_back("guess " + std::to_string(i));
        return out;
    }
};

TEST_P(Attack, HundredGuessesAtOnceAreAllCountedBeforeAnyIsChecked) {
    auto o = vt::test_options(store_->db());
    o.hash_threads = 2;
    o.hash_queue = 200;  // every guess gets a place: the count alone must hold them
    start(o);
    post("addaccount", vt::account_fields("ann@example.com", "right pw", "Red Fox Gaming"));
    const auto counts = guesses_at_once(server_->port(), "127.0.0.2", "ann@example.com", wrong_guesses(100));
    EXPECT_EQ(counts.at("wrong"), 10) << "ten attempts, then the address waits";
    EXPECT_EQ(counts.at("held"), 90);
    EXPECT_EQ(counts.size(), 2u);
    // The right password from the same address now waits too.
    EXPECT_EQ(classify(login_from("127.0.0.2", "ann@example.com", "right pw")), "held");
}

TEST_P(Attack, AStrangersGuessesNeverLockTheOwnerOut) {
    post("addaccount", vt::account_fields("ann@example.com", "right pw", "Red Fox Gaming"));
    // The owner's phone logged in before, her laptop after the attack; the stranger is elsewhere.
    EXPECT_EQ(classify(login_from("127.0.0.3", "ann@example.com", "right pw")), "in");
    guesses_at_once(server_->port(), "127.0.0.2", "ann@example.com", wrong_guesses(30));
    EXPECT_EQ(classify(login_from("127.0.0.2", "ann@example.com", "right pw")), "held");
    EXPECT_EQ(classify(login_from("127.0.0.3", "ann@example.com", "right pw")), "in");
    EXPECT_EQ(classify(login_from("127.0.0.4", "ann@example.com", "right pw")), "in");
    // The owner mistyping from her own device never costs her more than her own attempts.
    EXPECT_EQ(classify(login_from("127.0.0.4", "ann@example.com", "typo")), "wrong");
    EXPECT_EQ(classify(login_from("127.0.0.4", "ann@example.com", "right pw")), "in");
}

TEST_P(Attack, BehindATrustedProxyTheForwardedAddressIsCounted) {
    auto o = vt::test_options(store_->db());
    o.login_attempts = 3;
    o.trusted_proxies = {"127.0.0.5"};
    start(o);
    post("addaccount", vt::account_fields("ann@example.com", "right pw", "Red Fox Gaming"));
    const httplib::Headers stranger = {{"X-Forwarded-For", "203.0.113.9"}};
    const httplib::Headers owner = {{"X-Forwarded-For", "198.51.100.7"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(classify(login_from("127.0.0.5", "ann@example.com", "guess", stranger)), "wrong");
    }
    EXPECT_EQ(classify(login_from("127.0.0.5", "ann@example.com", "right pw", stranger)), "held");
    EXPECT_EQ(classify(login_from("127.0.0.5", "ann@example.com", "right pw", owner)), "in");
    // Only the proxy's own last entry counts; what the client put before it proves nothing.
    const httplib::Headers forged = {{"X-Forwarded-For", "198.51.100.7, 203.0.113.9"}};
    EXPECT_EQ(classify(login_from("127.0.0.5", "ann@example.com", "right pw", forged)), "held");
    // A peer that is not the proxy is counted under its own address whatever it claims.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(classify(login_from("127.0.0.6", "ann@example.com", "guess", owner)), "wrong");
    }
    EXPECT_EQ(classify(login_from("127.0.0.6", "ann@example.com", "right pw", owner)), "held");
    EXPECT_EQ(classify(login_from("127.0.0.5", "ann@example.com", "right pw", owner)), "in");
}

TEST_P(Attack, ServersOnOneDatabaseShareTheCount) {
    if (GetParam() == "sqlite") GTEST_SKIP() << "one server per SQLite file";
    auto o = vt::test_options(store_->db());
    o.hash_queue = 200;
    start(o);
    GameServer second(o);
    std::string error;
    ASSERT_TRUE(second.start(&error)) << error;
    post("addaccount", vt::account_fields("ann@example.com", "right pw", "Red Fox Gaming"));
    // Half the guesses to each server, all at once.
    std::map<std::string, int> total;
    std::thread other([&] {
        for (const auto& [k, n] :
             guesses_at_once(second.port(), "127.0.0.2", "ann@example.com", wrong_guesses(50)))
            total[k] += n;
    });
    const auto here = guesses_at_once(server_->port(), "127.0.0.2", "ann@example.com", wrong_guesses(50));
    other.join();
    for (const auto& [k, n] : here) total[k] += n;
    EXPECT_EQ(total["wrong"], 10) << "ten in all, not ten per server";
    EXPECT_EQ(total["held"], 90);
    second.stop();
}

TEST(HashPool, PastItsThreadsAndQueueItSaysBusy) {
    velkarn::server::HashPool pool(1, 1);
    std::latch release(1);
    std::latch running(1);
    auto first = pool.reserve();
    ASSERT_TRUE(first.has_value());
    std::thread a([&] {
        first->run([&] {
            running.count_down();
            release.wait();
            return 1;
        });
    });
    running.wait();
    auto queued = pool.reserve();
    ASSERT_TRUE(queued.has_value()) << "one may wait";
    EXPECT_FALSE(pool.reserve().has_value()) << "the thread is busy and the queue is full";
    release.count_down();
    a.join();
    first.reset();
    EXPECT_EQ(queued->run([] { return 7; }), 7);
    queued.reset();
    EXPECT_TRUE(pool.reserve().has_value()) << "places come back when the hashes are done";
}

TEST_P(Attack, AFloodOfSignUpsIsToldBusyAndStoresNothingForThose) {
    auto o = vt::test_options(store_->db());
    o.hash_threads = 1;
    o.hash_queue = 1;
    start(o);
    constexpr int kSignUps = 40;
    std::vector<std::string> outcome(kSignUps);
    std::latch go(kSignUps);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSignUps; ++i) {
        threads.emplace_back([&, i] {
            vt::Client c(server_->port());
            const auto fields = vt::account_fields("p" + std::to_string(i) + "@example.com",
                                                   "pw " + std::to_string(i), "Team " + std::to_string(i));
            go.arrive_and_wait();
            outcome[i] = c.post(P("addaccount"), fields).body;
        });
    }
    for (auto& t : threads) t.join();
    int created = 0;
    int busy = 0;
    for (int i = 0; i < kSignUps; ++i) {
        const std::string email = "p" + std::to_string(i) + "@example.com";
        const auto check = post("checkaccount", {{"emailPost", email}}).body;
        if (outcome[i] == "Account created.") {
            ++created;
            EXPECT_EQ(check, "Email exists.") << email;
        } else {
            EXPECT_EQ(outcome[i], w::kServerBusy) << email;
            EXPECT_EQ(check, w::kEmailMissing) << email << ": told busy, yet stored";
            ++busy;
        }
    }
    EXPECT_GE(created, 1);
    EXPECT_GE(busy, 1) << "forty Argon2id hashes at once on one thread with one waiting";
}

TEST_P(Attack, SecretsInTheUrlAreRefusedNotUsed) {
    const auto token = player("ann@example.com", "Ann Team");
    struct Case {
        std::string path;
        vt::Fields body;
        std::string field;
    };
    auto update = account_update("Ann Team", token, "999");
    update.pop_back();  // the token goes into the URL instead
    const std::vector<Case> cases = {
        {P("checkaccount") + "?passwordPost=pw-Ann%20Team",
         {{"emailPost", "ann@example.com"}},
         "passwordPost"},
        {P("updateaccount") + "?tokenPost=" + token, update, "tokenPost"},
        {P("updateuser") + "?token%50ost=" + token,
         {{"teamnamePost", "Ann Team"}, {"rankPost", "900"}, {"gamesPost", "3"}},
         "tokenPost"},
        {P("adduser") + "?adminkeyPost=" + std::string(vt::kAdminKey),
         {{"teamnamePost", "Bot"},
          {"teamflagPost", "3"},
          {"isaiPost", "1"},
          {"rankPost", "250"},
          {"p1namePost", "AI"},
          {"p2namePost", "AI"},
          {"p3namePost", "AI"},
          {"p4namePost", "AI"},
          {"p5namePost", "AI"},
          {"othersPost", "AI"}},
         "adminkeyPost"},
    };
    for (const auto& c : cases) {
        const auto r = client_->post(c.path, c.body);
        EXPECT_EQ(r.status, 400) << c.path;
        EXPECT_EQ(r.body, "send " + c.field + " in the form body, not in the URL") << c.path;
    }
    const auto l = ladder();
    EXPECT_EQ(l.size(), 1u) << "no computer team was added";
    EXPECT_EQ(find(l, "Ann Team")->rank, 100);
    const auto acc = w::split(login("ann@example.com", "pw-Ann Team"), ';');
    ASSERT_GE(acc.size(), 13u);
    EXPECT_EQ(acc[7], "5") << "the gems were not uploaded";
}

TEST_P(Attack, EmailAddressesMatchWhateverTheCaseOfTheirLetters) {
    EXPECT_EQ(post("addaccount", vt::account_fields("t5@ex.org", "pw five", "Five Team")).body,
              "Account created.");
    EXPECT_TRUE(is_hex64(vt::token_of(login("T5@EX.ORG", "pw five"))));
    EXPECT_EQ(post("checkaccount", {{"emailPost", "T5@Ex.Org"}}).body, "Email exists.");
    const auto again = post("addaccount", vt::account_fields("T5@EX.org", "pw other", "Other Team"));
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body, "Email already exists.");
    EXPECT_EQ(post("checknametaken", {{"teamnamePost", "Other Team"}}).body, "name available");
    // The address is kept as it was typed.
    EXPECT_EQ(store_->column("SELECT email FROM accounts"), std::vector<std::string>{"t5@ex.org"});
}

// The accounts table as a server of the previous schema left it: addresses compared exactly.
std::string old_schema(const std::string& backend) {
    const std::string id = backend == "sqlite" ? "id INTEGER PRIMARY KEY"
                                               : "id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
    return "CREATE TABLE schema_version (id INTEGER PRIMARY KEY, version INTEGER NOT NULL);"
           "INSERT INTO schema_version VALUES (1, 1);"
           "CREATE TABLE team_names (name TEXT PRIMARY KEY);"
           "CREATE TABLE accounts (" +
           id +
           ", email TEXT NOT NULL UNIQUE, password_digest TEXT NOT NULL,"
           " platform TEXT NOT NULL, team_name TEXT NOT NULL UNIQUE, flag INTEGER NOT NULL,"
           " player_names TEXT NOT NULL, player_icons TEXT NOT NULL, player_stats TEXT NOT NULL,"
           " player_exp TEXT NOT NULL, gems INTEGER NOT NULL, energy REAL NOT NULL, gold REAL NOT NULL,"
           " fans INTEGER NOT NULL, team_rank INTEGER NOT NULL, tournament_level INTEGER NOT NULL);"
           "CREATE TABLE served (account_id BIGINT PRIMARY KEY, team_id BIGINT NOT NULL,"
           " rank_value INTEGER NOT NULL, games INTEGER NOT NULL, asker_rank INTEGER NOT NULL);";
}

TEST_P(Attack, MigrationKeepsTheOldestOfAddressesThatNowMatchAndNamesTheOthers) {
    server_->stop();
    client_.reset();
    server_.reset();
    store_ = std::make_unique<vt::TempStore>(GetParam());
    std::string rows = old_schema(GetParam());
    int id = 0;
    for (const auto& [email, team] :
         std::vector<std::pair<std::string, std::string>>{{"Ann@Example.com", "First Ann"},
                                                          {"bob@example.com", "Bob"},
                                                          {"ann@example.com", "Second Ann"},
                                                          {"ANN@EXAMPLE.COM", "Third Ann"}}) {
        const auto digest = *velkarn::server::hash_password("pw " + team);
        rows += "INSERT INTO team_names VALUES ('" + team + "');INSERT INTO accounts VALUES (" +
                std::to_string(++id) + ", '" + email + "', '" + digest + "', 'iOS v3.1', '" + team +
                "', 1, 'A,B,C,D,E', '1,2,3,4,5', '" + vt::kStats0 +
                "', '100,100,100,100,100', 5, 100, 2000, 50, 100, 0);";
    }
    store_->exec(rows);

    velkarn::testing::LogCapture capture;
    start();
    capture.stop();
    const std::string log = capture.text();

    // The oldest keeps the address in any case; the later ones keep everything and are named.
    EXPECT_EQ(w::split(login("ann@example.com", "pw First Ann"), ';').at(1), "First Ann");
    EXPECT_EQ(w::split(login("ANN@example.COM", "pw First Ann"), ';').at(1), "First Ann");
    EXPECT_EQ(login("ann@example.com", "pw Second Ann"), w::kWrongPassword);
    EXPECT_EQ(w::split(login("BOB@example.com", "pw Bob"), ';').at(1), "Bob");
    EXPECT_EQ(store_->column("SELECT team_name FROM accounts ORDER BY id"),
              (std::vector<std::string>{"First Ann", "Bob", "Second Ann", "Third Ann"}));
    EXPECT_NE(log.find("account 3 (team 'Second Ann') cannot log in"), std::string::npos) << log;
    EXPECT_NE(log.find("account 4 (team 'Third Ann') cannot log in"), std::string::npos) << log;
    EXPECT_EQ(log.find("account 1 "), std::string::npos) << log;
}

TEST_P(Attack, OversizedAndBadlyEncodedFieldsAreRefused) {
    const auto token = player("ann@example.com", "Ann Team");
    const std::string big(300, 'x');
    for (const char* name : {"getenemy", "tourneyenemies"}) {
        const auto r = post(name, {{"rank", "1"}, {"teamnamePost", big}});
        EXPECT_EQ(r.status, 400) << name;
        EXPECT_EQ(r.body, "field too long: teamnamePost") << name;
    }
    // Latin-1 where UTF-8 belongs, in every text field a sign-up carries.
    for (const char* field :
         {"emailPost", "passwordPost", "platformPost", "teamnamePost", "playernamesPost"}) {
        auto fields = vt::account_fields("cafe@example.com", "pw", "Cafe Team");
        for (auto& [k, v] : fields) {
            if (k == field) v = k == "playernamesPost" ? "Caf\xe9,Bo,Cy,Di,Ed" : v + "Caf\xe9";
        }
        const auto r = post("addaccount", fields);
        EXPECT_EQ(r.status, 400) << field << ": " << r.body;
    }
    EXPECT_EQ(post("checkaccount", {{"emailPost", "cafe@example.com"}}).body, w::kEmailMissing);
}

TEST_P(Attack, AnAnnouncementThatIsNotUtf8StopsTheStartWithAClearReason) {
    auto o = vt::test_options(store_->db());
    o.announcement = "Caf\xe9 opens at noon";
    server_->stop();
    GameServer s(o);
    std::string error;
    EXPECT_FALSE(s.start(&error));
    EXPECT_NE(error.find("not UTF-8 text (byte 3"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Backends, Attack, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
