// The endpoints' contracts over HTTP against a real server, on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "contract.hpp"
#include "login_limit.hpp"
#include "store.hpp"
#include "velkarn/wire/account_reply.hpp"
#include "velkarn/wire/login.hpp"
#include "velkarn/wire/names.hpp"
#include "velkarn/wire/team_list.hpp"

using velkarn::server::GameServer;
namespace w = velkarn::wire;

namespace {

using vt::Contract;
using vt::is_hex64;
using vt::kStats0;
using vt::matches_shape;

TEST_P(Contract, AccountCreationLogInAndEmailCheck) {
    EXPECT_NE(post("checkaccount", {{"emailPost", "ann@example.com"}}).body.find("Email doesn't exist."),
              std::string::npos);
    auto fields = vt::account_fields("ann@example.com", "s3cret pass", "Red Fox Gaming");
    EXPECT_EQ(post("addaccount", fields).body, "Account created.");

    // The e-mail check now finds it but reveals nothing of the account.
    const auto check = post("checkaccount", {{"emailPost", "ann@example.com"}}).body;
    EXPECT_EQ(check.find("Email doesn't exist."), std::string::npos);
    EXPECT_EQ(check.find(';'), std::string::npos);
    EXPECT_EQ(check.find("Red Fox"), std::string::npos);

    const auto reply = login("ann@example.com", "s3cret pass");
    std::string why;
    const auto acc = w::parse_account_reply(reply, &why);
    ASSERT_TRUE(acc) << why << " in " << reply;
    EXPECT_EQ(acc->password, "s3cret pass");
    EXPECT_EQ(acc->team_name, "Red Fox Gaming");
    EXPECT_EQ(acc->flag, 7);
    EXPECT_EQ(acc->names, (std::array<std::string, 5>{"Ann", "Bo", "Cy", "Di", "Ed"}));
    EXPECT_EQ(acc->icons, (std::array<int, 5>{1, 2, 3, 4, 5}));
    EXPECT_EQ(acc->stats[4], "000000000000000000000");
    EXPECT_EQ(acc->exp, (std::array<int, 5>{100, 100, 100, 100, 100}));
    EXPECT_EQ(acc->gems, 5);
    EXPECT_EQ(acc->energy, 100);
    EXPECT_EQ(acc->gold, 2000);
    EXPECT_EQ(acc->fans, 50);
    EXPECT_EQ(acc->rank, 100);
    EXPECT_EQ(acc->tournament_level, 0);
    EXPECT_EQ(w::split(reply, ';').size(), 14u);
    EXPECT_TRUE(is_hex64(acc->token)) << acc->token;
    // Each log-in is a new session.
    EXPECT_NE(vt::token_of(login("ann@example.com", "s3cret pass")), acc->token);

    // Wrong password, unknown e-mail, empty password: no account data at all.
    for (const auto& [email, pw] : std::vector<std::pair<std::string, std::string>>{
             {"ann@example.com", "wrong"}, {"ann@example.com", ""}, {"bob@example.com", "s3cret pass"}}) {
        const auto r = login(email, pw);
        EXPECT_EQ(r.find(';'), std::string::npos) << r;
        EXPECT_EQ(r.find("Red Fox"), std::string::npos) << r;
        EXPECT_FALSE(r.empty());
    }
    EXPECT_NE(login("bob@example.com", "x").find("Email doesn't exist."), std::string::npos);

    // A second account for the same e-mail or the same team name is refused.
    auto same_email = vt::account_fields("ann@example.com", "other", "Other Team");
    EXPECT_EQ(post("addaccount", same_email).body, "Email already exists.");
    auto same_team = vt::account_fields("cat@example.com", "other", "Red Fox Gaming");
    EXPECT_EQ(post("addaccount", same_team).body, "Team name taken.");
    EXPECT_NE(login("cat@example.com", "other").find("Email doesn't exist."), std::string::npos);
}

TEST_P(Contract, WrongPasswordsHoldBackThatAccountsLogInsOnly) {
    auto o = vt::test_options(store_->db());
    o.login_attempts = 3;
    start(o);
    post("addaccount", vt::account_fields("ann@example.com", "right pw", "Red Fox Gaming"));
    post("addaccount", vt::account_fields("bob@example.com", "bob pw", "Blue Owl"));

    // A log-in that succeeds clears the count, so a player who mistypes now and then is never held.
    login("ann@example.com", "typo 1");
    login("ann@example.com", "typo 2");
    EXPECT_TRUE(is_hex64(vt::token_of(login("ann@example.com", "right pw"))));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(login("ann@example.com", "guess"), "Wrong password.");
    // Now even the right password is held back from this address, and says for how long; other
    // accounts are untouched.
    const auto held = post("checkaccount", {{"emailPost", "ann@example.com"}, {"passwordPost", "right pw"}});
    EXPECT_EQ(held.status, 429);
    const auto wait = w::parse_held_back(held.body);
    ASSERT_TRUE(wait.has_value()) << held.body;
    EXPECT_GE(*wait, 29);
    EXPECT_LE(*wait, 30);
    EXPECT_TRUE(is_hex64(vt::token_of(login("bob@example.com", "bob pw"))));
}

TEST(LoginLimit, FreeAttemptsThenWaitsThatDoubleUpToTheLongest) {
    const velkarn::server::LoginLimit limit{3, 100};
    struct Step {
        std::int64_t at;
        std::int64_t wait;  // what the attempt is told: 0 goes ahead
        const char* what;
    };
    const std::int64_t day = velkarn::server::LoginLimit::kForgetAfter;
    const Step steps[] = {
        {1000, 0, "first of three free attempts"},
        {1000, 0, "second"},
        {1000, 0, "third"},
        {1000, 30, "then 30 s"},
        {1029, 1, "still waiting"},
        {1030, 0, "waited: one more attempt"},
        {1031, 59, "and now 60 s"},
        {1090, 0, "waited"},
        {1090, 100, "120 s is past the longest wait"},
        {1190, 0, "waited"},
        {1290 + day, 0, "a day left alone: forgotten"},
        {1290 + day, 0, "free again"},
        {1290 + day, 0, "free again"},
        {1290 + day, 30, "and the waits start over"},
    };
    velkarn::server::LoginAttempts a;
    for (const auto& step : steps)
        EXPECT_EQ(limit.take(a, step.at), step.wait) << step.what << " at " << step.at;
    const velkarn::server::LoginLimit off{0, 100};
    velkarn::server::LoginAttempts b;
    for (int i = 0; i < 50; ++i) EXPECT_EQ(off.take(b, 1000), 0);
}

TEST_P(Contract, OnlyArgon2idDigestsAreStored) {
    post("addaccount", vt::account_fields("dee@example.com", "plain-text-pw-123", "Digest Team"));
    const auto digests = store_->column("SELECT password_digest FROM accounts");
    ASSERT_EQ(digests.size(), 1u);
    EXPECT_EQ(digests[0].rfind("$argon2id$", 0), 0u) << digests[0];
    EXPECT_NE(digests[0].find("m=19456,t=2,p=1"), std::string::npos) << digests[0];
    EXPECT_EQ(digests[0].find("plain-text-pw-123"), std::string::npos);
    // Tokens are kept only as digests too.
    const auto token = vt::token_of(login("dee@example.com", "plain-text-pw-123"));
    ASSERT_FALSE(token.empty());
    for (const auto& d : store_->column("SELECT token_digest FROM sessions")) EXPECT_NE(d, token);
}

TEST_P(Contract, NameTakenCoversAccountsAndLadderTeams) {
    post("addaccount", vt::account_fields("eve@example.com", "pw", "Blue Owls"));
    ASSERT_EQ(add_ai("Grey Bears", 300).body, "Team added");
    for (const char* taken : {"Blue Owls", "Grey Bears"}) {
        EXPECT_NE(post("checknametaken", {{"teamnamePost", taken}}).body.find("name taken"),
                  std::string::npos);
    }
    EXPECT_EQ(post("checknametaken", {{"teamnamePost", "Free Name"}}).body.find("name taken"),
              std::string::npos);
    // Names with separators never reach the store.
    const auto r = post("checknametaken", {{"teamnamePost", "Bad;Name"}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "Team name may not contain ';'");
}

TEST_P(Contract, UploadsNeedTheOwningSessionToken) {
    const auto ann = player("ann@example.com", "Ann Team");
    const auto bob = player("bob@example.com", "Bob Team");
    const std::string forged(64, 'a');
    for (const auto& token : {std::string(), forged, bob}) {
        SCOPED_TRACE(token);
        auto f = account_update("Ann Team", token, "999");
        if (token.empty()) f.pop_back();
        EXPECT_EQ(post("updateaccount", f).body, "unauthorized");
        auto u = vt::Fields{{"teamnamePost", "Ann Team"}, {"rankPost", "400"}, {"gamesPost", "9"}};
        if (!token.empty()) u.emplace_back("tokenPost", token);
        EXPECT_EQ(post("updateuser", u).body, token == bob ? "ignored" : "unauthorized");
        auto g = vt::Fields{{"teamnamePost", "Ann Team"}, {"gamesPost", "9"}};
        if (!token.empty()) g.emplace_back("tokenPost", token);
        EXPECT_EQ(post("updategames", g).body, "unauthorized");
    }
    // Nothing changed.
    const auto acc = w::parse_account_reply(login("ann@example.com", "pw-Ann Team"));
    ASSERT_TRUE(acc);
    EXPECT_EQ(acc->gems, 5);
    const auto before = ladder();
    const auto* t = find(before, "Ann Team");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rank, 100);
    EXPECT_EQ(t->games, 0);

    // The owner's token works.
    EXPECT_EQ(post("updateaccount", account_update("Ann Team", ann, "42")).body, "Account updated");
    const auto after = w::parse_account_reply(login("ann@example.com", "pw-Ann Team"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->gems, 42);
    EXPECT_EQ(after->energy, 99);
    EXPECT_EQ(after->gold, 2500);
    EXPECT_EQ(after->fans, 61);
    EXPECT_EQ(after->rank, 115);
    EXPECT_EQ(after->tournament_level, 1);
    EXPECT_EQ(after->names[4], "Eve");
    EXPECT_EQ(after->icons, (std::array<int, 5>{5, 4, 3, 2, 1}));
    EXPECT_EQ(after->exp[0], 150);
    // A player team cannot be put on the ladder by someone else's session.
    post("addaccount", vt::account_fields("cat@example.com", "pw", "Cat Team"));
    EXPECT_EQ(post("adduser", {{"teamnamePost", "Cat Team"},
                               {"teamflagPost", "1"},
                               {"isaiPost", "0"},
                               {"rankPost", "100"},
                               {"p1namePost", "A"},
                               {"p2namePost", "B"},
                               {"p3namePost", "C"},
                               {"p4namePost", "D"},
                               {"p5namePost", "E"},
                               {"othersPost", "iOS v3.1"},
                               {"tokenPost", ann}})
                  .body,
              "unauthorized");
}

TEST_P(Contract, ComputerTeamsNeedTheAdminKey) {
    EXPECT_EQ(add_ai("Bot One", 250, "").body, "unauthorized");
    EXPECT_EQ(add_ai("Bot One", 250, "wrong-key").body, "unauthorized");
    EXPECT_EQ(add_ai("Bot One", 250).body, "Team added");
    EXPECT_EQ(add_ai("Bot One", 250).body, "Team name taken.");
    // Without a configured key there is no key that works.
    auto o = vt::test_options(store_->db());
    o.admin_key.clear();
    start(o);
    EXPECT_EQ(add_ai("Bot Two", 250, "").body, "unauthorized");
    EXPECT_EQ(add_ai("Bot Two", 250, vt::kAdminKey).body, "unauthorized");
    EXPECT_EQ(ladder().size(), 1u);
}

TEST_P(Contract, LadderOrderPositionsAndCache) {
    for (const auto& [name, rank] : std::vector<std::pair<std::string, int>>{
             {"Mid A", 350}, {"Top A", 650}, {"Low A", 120}, {"Mid B", 350}, {"Top B", 700}}) {
        ASSERT_EQ(add_ai(name, rank).body, "Team added");
    }
    const auto raw = post("getusersv2", {{"teamnamePost", "x"}}).body;
    EXPECT_TRUE(w::parse_team_list(raw).empty()) << "served from the cache until recomputed";
    EXPECT_EQ(get("updateranks").body, "RanksUpdated");
    const auto text = post("getusersv2", {{"teamnamePost", "x"}}).body;
    EXPECT_NE(text.back(), ';') << "text follows the last ';'";
    const auto l = w::parse_team_list(text);
    ASSERT_EQ(l.size(), 5u);
    const std::vector<std::string> order = {"Top B", "Top A", "Mid A", "Mid B", "Low A"};
    for (std::size_t i = 0; i < l.size(); ++i) {
        EXPECT_EQ(l[i].name, order[i]);
        EXPECT_EQ(l[i].rank_position, static_cast<int>(i + 1));
        EXPECT_GE(l[i].id, 1);
    }
    // Every record carries the six keys, as the game reads them.
    const auto pieces = w::split(text, ';');
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        for (const char* key : {"ID:", "Rank:", "Team Name:", "Team Flag:", "Games:", "RankPosition:"}) {
            EXPECT_NE(pieces[i].find(key), std::string::npos) << pieces[i];
        }
    }
}

// The short ladder: each league's first rows, the asker's own row and the last row, with the
// positions of the whole ladder, so the game can show every view the rules give from it.
TEST_P(Contract, ShortLadderHoldsEachLeaguesTopTheAskersRowAndTheLast) {
    // Gold 30 teams, Silver 5, Bronze 25: tops of 20, 5 and 20.
    for (int i = 0; i < 30; ++i) ASSERT_EQ(add_ai("Gold " + std::to_string(i), 399 - i).body, "Team added");
    for (int i = 0; i < 5; ++i) ASSERT_EQ(add_ai("Silver " + std::to_string(i), 299 - i).body, "Team added");
    for (int i = 0; i < 25; ++i) ASSERT_EQ(add_ai("Bronze " + std::to_string(i), 199 - i).body, "Team added");
    const auto full = ladder();
    ASSERT_EQ(full.size(), 60u);
    auto view = [&](const std::string& team) {
        const auto text = post("getusersv2", {{"teamnamePost", team}, {"ladderviewPost", "1"}}).body;
        EXPECT_EQ(w::split(text, ';').back(), "view");
        std::vector<int> positions;
        for (const auto& r : w::parse_team_list(text)) {
            // Each record as the whole ladder has it at that position.
            EXPECT_EQ(r, full[static_cast<std::size_t>(r.rank_position - 1)]) << r.name;
            positions.push_back(r.rank_position);
        }
        return positions;
    };
    auto range = [](int first, int last) {
        std::vector<int> v;
        for (int p = first; p <= last; ++p) v.push_back(p);
        return v;
    };
    auto concat = [](std::vector<std::vector<int>> parts) {
        std::vector<int> v;
        for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
        return v;
    };
    const auto gold = range(1, 20), silver = range(31, 35), bronze = range(36, 55);
    struct Case {
        std::string team;
        std::vector<int> positions;
    } cases[] = {
        {"Gold 27", concat({gold, {28}, silver, bronze, {60}})},    // below its league's top rows
        {"Gold 3", concat({gold, silver, bronze, {60}})},           // inside them
        {"Bronze 24", concat({gold, silver, bronze, {60}})},        // the last team
        {"Bronze 22", concat({gold, silver, bronze, {58}, {60}})},  // just above it
        {"Nobody", concat({gold, silver, bronze, {60}})},           // not on the ladder
    };
    for (const auto& c : cases) EXPECT_EQ(view(c.team), c.positions) << c.team;
    // Without the field the whole ladder, as before.
    EXPECT_EQ(w::parse_team_list(post("getusersv2", {{"teamnamePost", "Gold 27"}}).body), full);
}

TEST_P(Contract, ShortLadderOfAnEmptyLadderIsTheTrailerAlone) {
    EXPECT_EQ(post("getusersv2", {{"teamnamePost", "x"}, {"ladderviewPost", "1"}}).body, "view");
    EXPECT_EQ(post("getusersv2", {{"teamnamePost", "x"}}).body, "end");
}

// Downloads share the ladder's text with recomputations replacing it meanwhile: every reply is
// one whole ladder, never a mix or freed memory.
TEST_P(Contract, DownloadsDuringRecomputationsAreWholeLadders) {
    for (int i = 0; i < 200; ++i) ASSERT_EQ(add_ai("Bot " + std::to_string(i), 100 + i).body, "Team added");
    ladder();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        vt::Client c(server_->port());
        for (int i = 0; i < 20 && !stop; ++i) {
            c.post(P("adduser"), ai_team("Late " + std::to_string(i), 650));
            c.get(P("updateranks"));
        }
    });
    std::vector<std::thread> readers;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            vt::Client c(server_->port());
            for (int i = 0; i < 25; ++i) {
                const auto text = c.post(P("getusersv2"), {{"teamnamePost", "x"}}).body;
                const auto l = w::parse_team_list(text);
                bool whole = w::split(text, ';').back() == "end" && l.size() >= 200;
                for (std::size_t k = 0; k < l.size(); ++k)
                    whole = whole && l[k].rank_position == static_cast<int>(k + 1);
                if (!whole) ++bad;
            }
        });
    }
    for (auto& r : readers) r.join();
    stop = true;
    writer.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_P(Contract, EnemyNearPositionClampedAndNeverTheAsker) {
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(add_ai("Bot " + std::to_string(i), 600 - i * 100).body, "Team added");
    const auto token = player("ann@example.com", "Ann Team");  // rank 100: last, position 7
    ASSERT_EQ(ladder().size(), 7u);
    auto enemy = [&](const std::string& rank, const std::string& tok, const std::string& team = "") {
        vt::Fields f{{"rank", rank}};
        if (!team.empty()) f.emplace_back("teamnamePost", team);
        if (!tok.empty()) f.emplace_back("tokenPost", tok);
        const auto l = w::parse_team_list(post("getenemy", f).body);
        return l.size() == 1 ? l[0].name : std::string("(none)");
    };
    struct Case {
        std::string rank;
        std::string want;
    };
    const Case anonymous[] = {{"1", "Bot 0"}, {"-14", "Bot 0"},  {"0", "Bot 0"},
                              {"3", "Bot 2"}, {"7", "Ann Team"}, {"40", "Ann Team"}};
    for (const auto& c : anonymous) EXPECT_EQ(enemy(c.rank, ""), c.want) << c.rank;
    // With the asker's session, its own team is never served: the neighbour is. So too when the
    // game also names its team, when the session names another team (the session decides), and
    // with the team's name alone.
    const Case asked[] = {{"7", "Bot 5"}, {"99", "Bot 5"}, {"6", "Bot 5"}, {"1", "Bot 0"}};
    for (const auto& c : asked) {
        EXPECT_EQ(enemy(c.rank, token), c.want) << c.rank;
        EXPECT_EQ(enemy(c.rank, token, "Ann Team"), c.want) << c.rank;
        EXPECT_EQ(enemy(c.rank, token, "Bot 5"), c.want) << c.rank;
        EXPECT_EQ(enemy(c.rank, "", "Ann Team"), c.want) << c.rank;
    }
    EXPECT_EQ(post("getenemy", {{"rank", "abc"}}).status, 400);

    // However it was asked for, with a live session or not, the opponent's result moves nothing.
    const vt::Fields forms[] = {{{"teamnamePost", "Ann Team"}, {"tokenPost", token}},
                                {{"tokenPost", token}},
                                {{"teamnamePost", "Bot 5"}, {"tokenPost", token}},
                                {{"teamnamePost", "Ann Team"}, {"tokenPost", "not-a-token"}},
                                {{"tokenPost", "not-a-token"}}};
    for (const auto& form : forms) {
        vt::Fields f{{"rank", "6"}};
        f.insert(f.end(), form.begin(), form.end());
        const auto served = w::parse_team_list(post("getenemy", f).body);
        ASSERT_EQ(served.size(), 1u);
        ASSERT_EQ(served[0].name, "Bot 5");
        EXPECT_EQ(post("updateuser", {{"teamnamePost", served[0].name},
                                      {"rankPost", std::to_string(served[0].rank + 5)},
                                      {"gamesPost", std::to_string(served[0].games + 1)},
                                      {"tokenPost", token}})
                      .body,
                  "ignored")
            << form.size();
        const auto l = ladder();
        EXPECT_EQ(find(l, served[0].name)->rank, served[0].rank);
        EXPECT_EQ(find(l, served[0].name)->games, served[0].games);
    }
    EXPECT_EQ(post("updateuser",
                   {{"teamnamePost", "Bot 5"}, {"rankPost", "105"}, {"gamesPost", "1"}, {"tokenPost", token}})
                  .body,
              "ignored");
}

TEST_P(Contract, EnemyOnEmptyOrSingleTeamLadder) {
    EXPECT_TRUE(w::parse_team_list(post("getenemy", {{"rank", "5"}}).body).empty());
    const auto token = player("solo@example.com", "Solo Team");
    ladder();
    EXPECT_TRUE(w::parse_team_list(post("getenemy", {{"rank", "1"}, {"tokenPost", token}}).body).empty());
}

TEST_P(Contract, TournamentTeamsNearRankWithThreeTrailingPieces) {
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(add_ai("Bot " + std::to_string(i), 100 + i * 20).body, "Team added");
    ladder();
    const auto text = post("tourneyenemies", {{"rank", "400"}}).body;
    // Read it the way the game does: flatten every piece but the last, skip the last three.
    std::vector<std::string> flat;
    const auto records = w::split(text, ';');
    for (std::size_t i = 0; i + 1 < records.size(); ++i) {
        for (auto& p : w::split(records[i], '|')) flat.push_back(p);
    }
    ASSERT_GE(flat.size(), 3u);
    for (std::size_t i = flat.size() - 3; i < flat.size(); ++i) {
        for (const char* key : {"Rank:", "Team Flag:", "Team Name:", "Games:"}) {
            EXPECT_EQ(flat[i].find(key), std::string::npos) << flat[i];
        }
    }
    std::size_t names = 0;
    for (std::size_t i = 0; i + 3 < flat.size(); ++i)
        names += flat[i].find("Team Name:") != std::string::npos;
    EXPECT_GE(names, 8u);
    const auto teams = w::parse_team_list(text);
    EXPECT_GE(teams.size(), 8u);
    for (const auto& t : teams) EXPECT_LE(std::abs(t.rank - 400), 160) << t.name;
    // Far beyond the ends it still answers eight teams.
    EXPECT_EQ(w::parse_team_list(post("tourneyenemies", {{"rank", "5000"}}).body).size(), 8u);
    EXPECT_EQ(w::parse_team_list(post("tourneyenemies", {{"rank", "-50"}}).body).size(), 8u);
}

// The achievements a device was paid for stay with the account: any later log-in (another device,
// a lost profile) reads them, a list is added to and never taken from, and a reader of the first 14
// fields still reads the reply.
TEST_P(Contract, ClaimedAchievementsAreKeptWithTheAccountAndOnlyEverAddedTo) {
    const auto token = player("cl@example.com", "Claim Team");
    auto claimed_after = [&] {
        const auto acc = w::parse_account_reply(login("cl@example.com", "pw-Claim Team"));
        return acc ? acc->claimed : std::string("<no reply>");
    };
    EXPECT_EQ(claimed_after(), "") << "none claimed: the reply is the 14 fields it always was";
    struct Case {
        const char* sent;  // nullptr: the field left out, as a device with nothing claimed does
        const char* kept;
    };
    const Case cases[] = {
        {"4", "4"}, {"1,9,4", "1,4,9"}, {nullptr, "1,4,9"}, {"", "1,4,9"}, {"2", "1,2,4,9"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent ? c.sent : "(none)");
        auto fields = account_update("Claim Team", token, "7");
        if (c.sent) fields.emplace_back("claimedPost", c.sent);
        EXPECT_EQ(post("updateaccount", fields).body, "Account updated");
        EXPECT_EQ(claimed_after(), c.kept);
    }
    const auto reply = login("cl@example.com", "pw-Claim Team");
    EXPECT_EQ(w::split(reply, ';').size(), 15u);
    EXPECT_FALSE(w::split(reply, ';')[13].empty()) << "the token keeps its place";
    for (const char* bad : {"x", "0", "1,,2", "100", "1;2", "-3"}) {
        SCOPED_TRACE(bad);
        auto fields = account_update("Claim Team", token, "8");
        fields.emplace_back("claimedPost", bad);
        const auto r = post("updateaccount", fields);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(claimed_after(), "1,2,4,9");
        EXPECT_EQ(w::parse_account_reply(login("cl@example.com", "pw-Claim Team"))->gems, 7)
            << "nothing stored";
    }
}

TEST_P(Contract, WholeUploadChainAfterARankedMatch) {
    ASSERT_EQ(add_ai("Rival", 140).body, "Team added");
    const auto token = player("ann@example.com", "Ann Team");
    // Reachability, own upload, then the opponent's and the account, then the recomputation.
    ASSERT_FALSE(client_->get("/").body.empty());
    auto l = ladder();
    ASSERT_NE(find(l, "Rival"), nullptr);
    const auto rival = *find(l, "Rival");
    const auto served = w::parse_team_list(post("getenemy", {{"rank", "1"}, {"tokenPost", token}}).body);
    ASSERT_EQ(served.size(), 1u);
    ASSERT_EQ(served[0].name, "Rival");
    // Ann beat Rival (100 vs 140): she gains 17 and has played one game. The game then sends
    // Rival's values as they were served; a match moves only the player's own team, so they
    // change nothing.
    EXPECT_EQ(
        post("updateuser",
             {{"teamnamePost", "Ann Team"}, {"rankPost", "117"}, {"gamesPost", "1"}, {"tokenPost", token}})
            .body,
        "Updated");
    EXPECT_EQ(post("updateuser", {{"teamnamePost", "Rival"},
                                  {"rankPost", std::to_string(served[0].rank)},
                                  {"gamesPost", std::to_string(served[0].games)},
                                  {"tokenPost", token}})
                  .body,
              "ignored");
    EXPECT_EQ(post("updateaccount", account_update("Ann Team", token, "7")).body, "Account updated");
    l = ladder();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].name, "Rival");
    EXPECT_EQ(l[0].rank, 140);
    EXPECT_EQ(l[0].games, rival.games);
    EXPECT_EQ(l[1].name, "Ann Team");
    EXPECT_EQ(l[1].rank, 117);
    EXPECT_EQ(l[1].games, 1);

    // Other values for the opponent, served or not, within one match's reach or not: ignored.
    for (const auto& [rank, games] : std::vector<std::pair<std::string, std::string>>{
             {"106", "99"}, {"400", "2"}, {"123", "9"}, {"123", std::to_string(rival.games + 1)}}) {
        post("getenemy", {{"rank", "1"}, {"tokenPost", token}});
        EXPECT_EQ(
            post("updateuser",
                 {{"teamnamePost", "Rival"}, {"rankPost", rank}, {"gamesPost", games}, {"tokenPost", token}})
                .body,
            "ignored");
    }
    // Games alone.
    EXPECT_EQ(
        post("updategames", {{"teamnamePost", "Ann Team"}, {"gamesPost", "4"}, {"tokenPost", token}}).body,
        "Updated");
    l = ladder();
    EXPECT_EQ(find(l, "Rival")->rank, 140);
    EXPECT_EQ(find(l, "Ann Team")->games, 4);
    // The team goes on the ladder once.
    EXPECT_EQ(post("adduser", {{"teamnamePost", "Ann Team"},
                               {"teamflagPost", "7"},
                               {"isaiPost", "0"},
                               {"rankPost", "100"},
                               {"p1namePost", "Ann"},
                               {"p2namePost", "Bo"},
                               {"p3namePost", "Cy"},
                               {"p4namePost", "Di"},
                               {"p5namePost", "Ed"},
                               {"othersPost", "iOS v3.1"},
                               {"tokenPost", token}})
                  .body,
              "Team already on the ladder");
    EXPECT_EQ(ladder().size(), 2u);
}

TEST_P(Contract, BadFormsGetAClearReplyAndStoreNothing) {
    const auto token = player("ann@example.com", "Ann Team");
    const auto base = account_update("Ann Team", token, "77");
    auto with = [&](const std::string& key, const std::string& value) {
        auto f = base;
        for (auto& [k, v] : f) {
            if (k == key) v = value;
        }
        return f;
    };
    auto without = [&](const std::string& key) {
        vt::Fields f;
        for (const auto& kv : base) {
            if (kv.first != key) f.push_back(kv);
        }
        return f;
    };
    auto twice = [&](const std::string& key, const std::string& value) {
        auto f = base;
        f.emplace_back(key, value);
        return f;
    };
    struct Case {
        std::string what;
        vt::Fields fields;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"missing", without("GemsPost"), "missing field: GemsPost"},
        {"duplicated", twice("GemsPost", "5"), "duplicated field: GemsPost"},
        {"not a number", with("GemsPost", "lots"), "not a whole number: GemsPost"},
        {"fraction", with("FansPost", "3.5"), "not a whole number: FansPost"},
        {"two signs", with("GemsPost", "+-5"), "not a whole number: GemsPost"},
        {"out of range", with("tournamentPost", "5"), "out of range: tournamentPost (0 to 4)"},
        {"rank below floor", with("teamrankPost", "99"), "out of range: teamrankPost (100 to 100000)"},
        {"oversized", with("playernamesPost", std::string(2000, 'x')), "field too long: playernamesPost"},
        {"four players", with("playernamesPost", "A,B,C,D"),
         "expected five items separated by ',': playernamesPost"},
        {"name with ;", with("playernamesPost", "A,B;x,C,D,E"),
         "Player name may not contain ';': playernamesPost"},
        {"name with |", with("playernamesPost", "A,B|x,C,D,E"),
         "Player name may not contain '|': playernamesPost"},
        {"name with :", with("playernamesPost", "A,B:x,C,D,E"),
         "Player name may not contain ':': playernamesPost"},
        {"empty name", with("playernamesPost", "A,,C,D,E"), "Player name is empty: playernamesPost"},
        {"short stats", with("playerstatsPost", "00000000000000000000,0,0,0,0"),
         "stat strings must be 21 digits: playerstatsPost"},
        {"icon not a number", with("playerniconsPost", "1,2,x,4,5"),
         "items must be whole numbers from 0 to 999: playerniconsPost"},
        {"energy not a number", with("EnergyPost", "1e9"), "not a number: EnergyPost"},
        {"team with |", with("teamnamePost", "Ann|Team"), "Team name may not contain '|'"},
    };
    for (const auto& c : cases) {
        const auto r = post("updateaccount", c.fields);
        EXPECT_EQ(r.status, 400) << c.what;
        EXPECT_EQ(r.body, c.reply) << c.what;
    }
    // The whole form is capped: a clear text, not a dropped connection.
    const auto huge = client_->post_raw(P("updateaccount"), "GemsPost=" + std::string(9000, '1'));
    EXPECT_EQ(huge.status, 413);
    EXPECT_EQ(huge.body, "form too large");

    const auto acc = w::parse_account_reply(login("ann@example.com", "pw-Ann Team"));
    ASSERT_TRUE(acc);
    EXPECT_EQ(acc->gems, 5);
    EXPECT_EQ(acc->names[4], "Ed");

    // Account creation: names with separators, a bad e-mail, a password the reply could not carry.
    struct Create {
        std::string key;
        std::string value;
        std::string reply;
    };
    const Create creates[] = {
        {"teamnamePost", "Semi;Colon", "Team name may not contain ';'"},
        {"teamnamePost", std::string(33, 'T'), "Team name is longer than 32 characters"},
        {"playernamesPost", "A,B,C,D,E,F", "expected five items separated by ',': playernamesPost"},
        {"emailPost", "a@b.cd", "invalid e-mail address"},
        {"passwordPost", "pa;ss", "password may not contain ';'"},
        {"passwordPost", "", "password is empty"},
        {"teamflagPost", "-1", "out of range: teamflagPost (0 to 999)"},
    };
    for (const auto& c : creates) {
        auto f = vt::account_fields("new@example.com", "pw", "New Team");
        for (auto& [k, v] : f) {
            if (k == c.key) v = c.value;
        }
        const auto r = post("addaccount", f);
        EXPECT_EQ(r.status, 400) << c.key;
        EXPECT_EQ(r.body, c.reply) << c.key;
    }
    EXPECT_NE(post("checkaccount", {{"emailPost", "new@example.com"}}).body.find("Email doesn't exist."),
              std::string::npos);
    EXPECT_EQ(post("checknametaken", {{"teamnamePost", "New Team"}}).body, "name available");
}

TEST_P(Contract, NoAccountMovesAnotherTeamWithoutAMatch) {
    // The griefing loop: ask for the victim as the opponent (its ladder position and one's own
    // token), then post it lowered by what one match can take and with its game count as it was,
    // or raised for a friend; several accounts at once, many rounds each.
    ASSERT_EQ(add_ai("Victim", 5000).body, "Team added");
    ASSERT_EQ(add_ai("Friend", 300).body, "Team added");
    constexpr int kPlayers = 6;
    std::vector<std::string> tokens;
    for (int i = 0; i < kPlayers; ++i) {
        tokens.push_back(player("p" + std::to_string(i) + "@example.com", "Player " + std::to_string(i)));
    }
    const auto before = ladder();
    const auto victim = *find(before, "Victim");
    const auto friend_team = *find(before, "Friend");
    std::vector<std::thread> threads;
    std::vector<std::vector<std::string>> replies(kPlayers);
    for (int i = 0; i < kPlayers; ++i) {
        threads.emplace_back([&, i] {
            vt::Client c(server_->port());
            for (int round = 0; round < 15; ++round) {
                const bool lower = round % 2 == 0;
                const auto& target = lower ? victim : friend_team;
                c.post(P("getenemy"),
                       {{"rank", std::to_string(target.rank_position)}, {"tokenPost", tokens[i]}});
                const int games = target.games + (round % 3 == 0 ? 1 : 0);
                replies[i].push_back(
                    c.post(P("updateuser"), {{"teamnamePost", target.name},
                                             {"rankPost", std::to_string(target.rank + (lower ? -250 : 16))},
                                             {"gamesPost", std::to_string(games)},
                                             {"tokenPost", tokens[i]}})
                        .body);
                c.get(P("updateranks"));
            }
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : replies)
        for (const auto& body : r) EXPECT_EQ(body, "ignored");
    const auto after = ladder();
    EXPECT_EQ(find(after, "Victim")->rank, 5000);
    EXPECT_EQ(find(after, "Victim")->games, victim.games);
    EXPECT_EQ(find(after, "Friend")->rank, 300);
    EXPECT_EQ(find(after, "Friend")->games, friend_team.games);
}

TEST_P(Contract, ConcurrentOwnUploadsKeepEveryField) {
    const auto token = player("ann@example.com", "Ann Team");
    std::thread a([&] {
        vt::Client c(server_->port());
        for (int i = 0; i < 10; ++i) {
            c.post(P("updateuser"), {{"teamnamePost", "Ann Team"},
                                     {"rankPost", "250"},
                                     {"gamesPost", "12"},
                                     {"tokenPost", token}});
        }
    });
    std::thread b([&] {
        vt::Client c(server_->port());
        for (int i = 0; i < 10; ++i) c.post(P("updateaccount"), account_update("Ann Team", token, "31"));
    });
    a.join();
    b.join();
    const auto after = ladder();
    const auto* t = find(after, "Ann Team");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rank, 250);
    EXPECT_EQ(t->games, 12);
    const auto acc = w::parse_account_reply(login("ann@example.com", "pw-Ann Team"));
    ASSERT_TRUE(acc);
    EXPECT_EQ(acc->gems, 31);
}

// Uploads of several accounts at once, written together where the store groups writes: each
// lands on its own account only, and one with another team's name is refused without taking
// the others of its group down with it.
TEST_P(Contract, SimultaneousUploadsOfSeveralAccountsEachLandOnTheirOwn) {
    constexpr int kPlayers = 6;
    constexpr int kRounds = 15;
    std::vector<std::string> tokens;
    for (int k = 0; k < kPlayers; ++k)
        tokens.push_back(player("p" + std::to_string(k) + "@example.com", "Team " + std::to_string(k)));
    std::atomic<int> wrong{0};
    std::vector<std::thread> devices;
    for (int k = 0; k < kPlayers; ++k) {
        devices.emplace_back([&, k] {
            vt::Client c(server_->port());
            const auto& token = tokens[static_cast<std::size_t>(k)];
            const auto other = "Team " + std::to_string((k + 1) % kPlayers);
            for (int i = 0; i < kRounds; ++i) {
                const auto gems = std::to_string(100 * k + i);
                if (c.post(P("updateaccount"), account_update("Team " + std::to_string(k), token, gems))
                        .body != "Account updated")
                    ++wrong;
                if (c.post(P("updateaccount"), account_update(other, token, "9999")).body != "unauthorized")
                    ++wrong;
            }
        });
    }
    for (auto& d : devices) d.join();
    EXPECT_EQ(wrong.load(), 0);
    std::vector<std::string> want;
    for (int k = 0; k < kPlayers; ++k) want.push_back(std::to_string(100 * k + kRounds - 1));
    EXPECT_EQ(store_->column("SELECT gems FROM accounts ORDER BY id"), want);
}

// A write the store fails (a trigger's error stands for a full disk) fails every upload of its group
// with the error reply, keeps none of them, and the uploads after the fault land as before. On
// SQLite both kinds of failure: an error, and a RAISE (which SQLite reports as a constraint).
TEST_P(Contract, AFailedUploadWriteAnswersEachUploadWithTheErrorAndKeepsNothing) {
    constexpr int kPlayers = 6;
    std::vector<std::string> tokens;
    for (int k = 0; k < kPlayers; ++k)
        tokens.push_back(player("f" + std::to_string(k) + "@example.com", "Team " + std::to_string(k)));
    auto refused_uploads_land_nowhere = [&](const std::string& sqlite_refusal, int gems) {
        const auto before = store_->column("SELECT gems FROM accounts ORDER BY id");
        if (GetParam() == "sqlite") {
            store_->exec("CREATE TRIGGER refuse BEFORE UPDATE ON accounts BEGIN " + sqlite_refusal + "; END");
        } else {
            store_->exec(
                "CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'disk full'; END $$ "
                "LANGUAGE plpgsql; CREATE TRIGGER refuse BEFORE UPDATE ON accounts FOR EACH ROW "
                "EXECUTE FUNCTION refuse()");
        }
        std::atomic<int> answered{0};
        std::vector<std::thread> devices;
        for (int k = 0; k < kPlayers; ++k) {
            devices.emplace_back([&, k] {
                vt::Client c(server_->port());
                for (int i = 0; i < 5; ++i) {
                    const auto a =
                        c.post(P("updateaccount"),
                               account_update("Team " + std::to_string(k),
                                              tokens[static_cast<std::size_t>(k)], std::to_string(gems)));
                    if (a.status == 500 && a.body == "server error") ++answered;
                }
            });
        }
        for (auto& d : devices) d.join();
        EXPECT_EQ(answered.load(), kPlayers * 5);
        EXPECT_EQ(store_->column("SELECT gems FROM accounts ORDER BY id"), before);
        store_->exec(GetParam() == "sqlite" ? "DROP TRIGGER refuse" : "DROP TRIGGER refuse ON accounts");
        const std::string landed = std::to_string(gems + 1);
        EXPECT_EQ(post("updateaccount", account_update("Team 0", tokens[0], landed)).body, "Account updated");
        EXPECT_EQ(store_->column("SELECT gems FROM accounts ORDER BY id").front(), landed);
    };
    const std::vector<std::string> sqlite_refusals = {"SELECT abs(-9223372036854775807 - 1)",
                                                      "SELECT RAISE(ABORT, 'disk full')"};
    for (std::size_t round = 0; round < (GetParam() == "sqlite" ? sqlite_refusals.size() : 1); ++round) {
        SCOPED_TRACE(GetParam() == "sqlite" ? sqlite_refusals[round] : "RAISE EXCEPTION");
        refused_uploads_land_nowhere(GetParam() == "sqlite" ? sqlite_refusals[round] : "",
                                     777 + 2 * static_cast<int>(round));
    }
}

TEST_P(Contract, ClockNewsReachabilityAndMetrics) {
    const auto time = get("time").body;
    ASSERT_TRUE(matches_shape(time, "99-99-9999/99:99:99")) << time;
    EXPECT_EQ(get("checknotification").body, "Season two starts on Monday!");
    const auto root = client_->get("/");
    EXPECT_EQ(root.status, 200);
    EXPECT_FALSE(root.body.empty());
    post("getenemy", {{"rank", "x"}});
    const auto m = client_->get("/metrics").body;
    EXPECT_NE(m.find("velkarn_requests_total{path=\"/Velkarn/time.php\"} 1"), std::string::npos) << m;
    EXPECT_NE(m.find("velkarn_request_errors_total{path=\"/Velkarn/getenemy.php\"} 1"), std::string::npos);
    EXPECT_NE(m.find("velkarn_request_duration_seconds_bucket{path=\"/Velkarn/time.php\",le=\"+Inf\"} 1"),
              std::string::npos);
    EXPECT_EQ(client_->get("/Velkarn/nothing.php").status, 404);
}

TEST_P(Contract, RestartKeepsAccountsSessionsAndLadder) {
    const auto token = player("ann@example.com", "Ann Team");
    ASSERT_EQ(add_ai("Bot", 300).body, "Team added");
    EXPECT_EQ(post("updateaccount", account_update("Ann Team", token, "64")).body, "Account updated");
    start();  // a new server over the same store
    const auto l = ladder();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].name, "Bot");
    const auto acc = w::parse_account_reply(login("ann@example.com", "pw-Ann Team"));
    ASSERT_TRUE(acc);
    EXPECT_EQ(acc->gems, 64);
    EXPECT_EQ(
        post("updategames", {{"teamnamePost", "Ann Team"}, {"gamesPost", "3"}, {"tokenPost", token}}).body,
        "Updated");
}

TEST_P(Contract, FirstStartSeedsEveryLeagueOnce) {
    auto o = vt::test_options(store_->db());
    o.seed_ladder = 300;
    start(o);
    auto l = ladder();
    ASSERT_EQ(l.size(), 300u);
    std::array<int, 7> per_league{};
    for (const auto& t : l) {
        const int league = t.rank >= 600 ? 6 : t.rank / 100;
        ASSERT_GE(league, 1);
        ++per_league[static_cast<std::size_t>(league)];
        EXPECT_FALSE(w::check_team_name(t.name).has_value()) << t.name;
    }
    for (int league = 1; league <= 6; ++league) EXPECT_EQ(per_league[static_cast<std::size_t>(league)], 50);
    start(o);  // not empty any more: no second seeding
    EXPECT_EQ(ladder().size(), 300u);
}

INSTANTIATE_TEST_SUITE_P(Backends, Contract, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace

namespace {

class StoreSeeding : public ::testing::TestWithParam<std::string> {};

// Many teams in one call (as seeding puts them) over several statements: the names already taken
// by a ladder team, by an account or earlier in the list are skipped; every other team is stored
// once with its own id.
TEST_P(StoreSeeding, ManyTeamsAtOnceSkipTakenNames) {
    vt::TempStore temp(GetParam());
    if (!temp.available()) GTEST_SKIP() << "VELKARN_TEST_PG_URL is not set";
    auto store = velkarn::server::open_store(temp.db());
    velkarn::server::Team ai;
    ai.name = "Taken Ladder";
    ai.is_ai = true;
    ai.rank = 300;
    ASSERT_TRUE(store->add_team(ai));
    velkarn::server::Account acc;
    acc.email = "seed@example.com";
    acc.password_digest = "x";
    acc.team_name = "Taken Account";
    ASSERT_EQ(store->create_account(acc), velkarn::server::CreateResult::created);

    std::vector<velkarn::server::Team> teams;
    auto team = [](std::string name, int rank) {
        velkarn::server::Team t;
        t.name = std::move(name);
        t.flag = rank % 39;
        t.is_ai = true;
        t.rank = rank;
        t.games = rank % 7;
        t.players = {"AI", "AI", "AI", "AI", "AI"};
        t.others = "AI";
        return t;
    };
    constexpr int kFresh = 2500;
    for (int i = 0; i < kFresh; ++i) teams.push_back(team("Seed " + std::to_string(i), 100 + i % 600));
    teams.insert(teams.begin() + 700, team("Taken Ladder", 200));
    teams.insert(teams.begin() + 1500, team("Taken Account", 200));
    teams.push_back(team("Seed 5", 200));
    store->add_teams(teams);

    std::set<std::int64_t> ids;
    for (const auto& t : teams) {
        const bool skipped = t.name.rfind("Taken", 0) == 0 || (&t == &teams.back());
        if (skipped) {
            EXPECT_EQ(t.id, 0) << t.name;
        } else {
            EXPECT_GT(t.id, 0) << t.name;
            ids.insert(t.id);
        }
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kFresh));
    EXPECT_EQ(store->team_count(), kFresh + 1);
    const auto l = store->ladder();
    std::map<std::string, int> seen;
    for (const auto& r : l) ++seen[r.name];
    for (const auto& [name, n] : seen) EXPECT_EQ(n, 1) << name;
    const auto five = store->team_by_name("Seed 5");
    ASSERT_TRUE(five);
    EXPECT_EQ(five->rank, 105);
    EXPECT_EQ(five->flag, 105 % 39);
    EXPECT_EQ(five->players[4], "AI");
    EXPECT_FALSE(five->account_id);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreSeeding, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
