#pragma once
// The endpoint contract suites' fixture: a real server over a fresh store of the backend under
// test, an HTTP client, and helpers for accounts, the ladder and uploads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "velkarn/wire/team_list.hpp"

namespace vt {

namespace w = velkarn::wire;
using velkarn::server::GameServer;

// Digits where the pattern has '9', the same character elsewhere.
inline bool matches_shape(const std::string& text, const std::string& shape) {
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == '9' ? !digit : text[i] != shape[i]) return false;
    }
    return true;
}

inline bool is_hex64(const std::string& t) {
    return t.size() == 64 && t.find_first_not_of("0123456789abcdef") == std::string::npos;
}

inline const std::string kStats0 =
    "000000000000000000000,000000000000000000000,000000000000000000000,000000000000000000000,"
    "000000000000000000000";

class Contract : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        store_ = std::make_unique<vt::TempStore>(GetParam());
        if (!store_->available()) GTEST_SKIP() << "VELKARN_TEST_PG_URL is not set";
        start();
    }
    void TearDown() override {
        client_.reset();
        if (server_) server_->stop();
    }

    void start(velkarn::server::ServerOptions o) {
        client_.reset();
        if (server_) server_->stop();
        server_ = std::make_unique<GameServer>(o);
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
        client_ = std::make_unique<vt::Client>(server_->port());
    }
    void start() { start(vt::test_options(store_->db())); }

    static std::string P(const std::string& name) { return "/Velkarn/" + name + ".php"; }
    vt::Answer post(const std::string& name, const vt::Fields& f) { return client_->post(P(name), f); }
    vt::Answer get(const std::string& name) { return client_->get(P(name)); }

    std::string login(const std::string& email, const std::string& pw) {
        return post("checkaccount", {{"emailPost", email}, {"passwordPost", pw}}).body;
    }

    // Creates an account, logs in, puts its team on the ladder; returns the session token.
    std::string player(const std::string& email, const std::string& team) {
        EXPECT_EQ(post("addaccount", vt::account_fields(email, "pw-" + team, team)).body, "Account created.");
        const auto token = vt::token_of(login(email, "pw-" + team));
        EXPECT_EQ(post("adduser", {{"teamnamePost", team},
                                   {"teamflagPost", "7"},
                                   {"isaiPost", "0"},
                                   {"rankPost", "100"},
                                   {"p1namePost", "Ann"},
                                   {"p2namePost", "Bo"},
                                   {"p3namePost", "Cy"},
                                   {"p4namePost", "Di"},
                                   {"p5namePost", "Ed"},
                                   {"othersPost", "Android Orvy v1.0"},
                                   {"tokenPost", token}})
                      .body,
                  "Team added");
        return token;
    }

    static vt::Fields ai_team(const std::string& name, int rank, const std::string& key = vt::kAdminKey) {
        return {{"teamnamePost", name}, {"teamflagPost", "3"},
                {"isaiPost", "1"},      {"rankPost", std::to_string(rank)},
                {"p1namePost", "AI"},   {"p2namePost", "AI"},
                {"p3namePost", "AI"},   {"p4namePost", "AI"},
                {"p5namePost", "AI"},   {"othersPost", "AI"},
                {"adminkeyPost", key}};
    }
    vt::Answer add_ai(const std::string& name, int rank, const std::string& key = vt::kAdminKey) {
        return post("adduser", ai_team(name, rank, key));
    }

    std::vector<w::TeamRecord> ladder() {
        EXPECT_EQ(get("updateranks").body, "RanksUpdated");
        return w::parse_team_list(post("getusersv2", {{"teamnamePost", "x"}}).body);
    }

    static const w::TeamRecord* find(const std::vector<w::TeamRecord>& l, const std::string& name) {
        for (const auto& r : l) {
            if (r.name == name) return &r;
        }
        return nullptr;
    }

    vt::Fields account_update(const std::string& team, const std::string& token, const std::string& gems) {
        return {{"teamnamePost", team},
                {"playerstatsPost", kStats0},
                {"playerexpPost", "150,100,100,100,120"},
                {"GemsPost", gems},
                {"EnergyPost", "99"},
                {"GoldPost", "2500"},
                {"FansPost", "61"},
                {"teamrankPost", "115"},
                {"playernamesPost", "Ann,Bo,Cy,Di,Eve"},
                {"playerniconsPost", "5,4,3,2,1"},
                {"tournamentPost", "1"},
                {"tokenPost", token}};
    }

    std::unique_ptr<vt::TempStore> store_;
    std::unique_ptr<GameServer> server_;
    std::unique_ptr<vt::Client> client_;
};

}  // namespace vt
