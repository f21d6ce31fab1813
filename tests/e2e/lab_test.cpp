// The strategy lab in the real game: started, cancelled, run to its figures and applied from the
// panel, against a real server; the figures are velkarn-sim's for the same team, opponent and
// variant, and the profile changes only by the applied strategy.
#include <gtest/gtest.h>

#include <cstdio>

#include "e2e_support.hpp"

namespace e2e {
namespace {

using nlohmann::json;

// velkarn-sim's standard output; each argument is quoted for the shell.
std::string run_sim(const std::vector<std::string>& args) {
    std::string cmd = VELKARN_SIM_BIN;
    for (const auto& a : args) {
        std::string q = "'";
        for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        cmd += " " + q + "'";
    }
    std::string out;
    if (std::FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, got);
        pclose(p);
    }
    return out;
}

std::string first_field(const std::string& list) {
    return list.substr(0, list.find(','));
}

TEST(Lab, CancelRunAndApplyChangeOnlyTheStrategy) {
    TempDir dir("lab");
    Server server("sqlite:" + (dir / "server.db").string(), dir.path());
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    const Device device{dir / "profile.db", dir / "device"};
    const std::map<std::string, std::string> names{
        {"EMAIL", "lab@example.org"}, {"PASSWORD", "lab-rat-2026"}, {"TEAM", "Lab Rats"}};
    const GameRun created =
        run_game(device, server.url(), script("new_account.jsonl", names), 41, dir.path());
    ASSERT_EQ(created.code, 0) << created.err;

    const GameRun r = run_game(device, server.url(), script("lab.jsonl", names), 42, dir.path());
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(r.profiles(), 2u);
    ASSERT_EQ(r.uis(), 2u);

    const json& cancelled = r.ui(0);
    EXPECT_EQ(text(cancelled, "LabTeamLine"), "") << "a cancelled run shows no figures";
    const json& done = r.ui(1);
    EXPECT_NE(text(done, "LabTeamLine").find("of 50"), std::string::npos) << text(done, "LabTeamLine");
    EXPECT_NE(text(done, "LabVariantLine").find("of 50"), std::string::npos) << text(done, "LabVariantLine");
    EXPECT_EQ(text(done, "LabVerdict").rfind("The variant wins ", 0), 0u) << text(done, "LabVerdict");
    EXPECT_NE(text(done, "LabVerdict").find("95 % sure it is between"), std::string::npos);

    // The same figures from velkarn-sim: the team as it was before Apply, the ladder team chosen and
    // the variant shown (grouping, mid laning, Top's Agression trained, Mid on another hero and the
    // others on their main heroes).
    const json& before = r.profile(0);
    // "NAME, rank R (ladder)"
    const std::string opponent = text(done, "LabOpponentValue");
    const std::size_t comma = opponent.rfind(", rank "), tail = opponent.rfind(" (ladder)");
    ASSERT_TRUE(comma != std::string::npos && tail != std::string::npos && tail > comma) << opponent;
    const std::string team = opponent.substr(0, comma) + ":" + opponent.substr(comma + 7, tail - comma - 7);
    const std::string mid = text(done, "LabPickValue");
    const std::string picks =
        first_field(S(before, "MyTopOthers")) + "," + first_field(S(before, "MyJungOthers")) + "," + mid +
        "," + first_field(S(before, "MySuppOthers")) + "," + first_field(S(before, "MyADCOthers"));
    EXPECT_NE(mid, first_field(S(before, "MyMidOthers")));
    const auto laning = [&](int mid_style) {
        return std::to_string(I(before, "MyTLaning")) + "," + std::to_string(I(before, "MyJ2Laning")) + "," +
               std::to_string(mid_style) + "," + std::to_string(I(before, "MySLaning")) + "," +
               std::to_string(I(before, "MyALaning"));
    };
    const int grouping = I(before, "MyGrouping");
    const std::string sim = run_sim({"--profile",
                                     device.profile.string(),
                                     "--lab",
                                     "--matches",
                                     "50",
                                     "--jobs",
                                     "3",
                                     "--seed",
                                     "1",
                                     "--grouping",
                                     std::to_string(grouping),
                                     "--laning",
                                     laning(I(before, "MyMLaning")),
                                     "--vs-team",
                                     team,
                                     "--variant-grouping",
                                     std::to_string(grouping == 20 ? 10 : grouping + 2),
                                     "--variant-laning",
                                     "-,-," + std::to_string((I(before, "MyMLaning") + 1) % 3) + ",-,-",
                                     "--variant-train",
                                     "1:1",
                                     "--variant-picks",
                                     picks});
    const json lab = json::parse(sim, nullptr, false);
    ASSERT_TRUE(lab.contains("lab")) << sim;
    std::string verdict = lab["lab"]["verdict"].get<std::string>();
    verdict[0] = 'T';
    EXPECT_EQ(text(done, "LabVerdict"), verdict + ".");
    char rate[32];
    std::snprintf(rate, sizeof rate, "wins %.1f %%", lab["lab"]["team"]["win_rate_pct"].get<double>());
    EXPECT_NE(text(done, "LabTeamLine").find(rate), std::string::npos) << text(done, "LabTeamLine");
    std::snprintf(rate, sizeof rate, "wins %.1f %%", lab["lab"]["variant"]["win_rate_pct"].get<double>());
    EXPECT_NE(text(done, "LabVariantLine").find(rate), std::string::npos) << text(done, "LabVariantLine");

    // Apply took the variant's grouping and mid laning, and not the training or picks it was shown with.
    const json& after = r.profile(1);
    EXPECT_EQ(I(after, "MyGrouping"), I(before, "MyGrouping") == 20 ? 10 : I(before, "MyGrouping") + 2);
    EXPECT_EQ(I(after, "MyMLaning"), (I(before, "MyMLaning") + 1) % 3);
    // Gold and training timers run on with time, lab or not.
    const auto moves_with_time = [](const std::string& key) {
        return key == "MyGold" || key == "MyEnergy" || key.find("StatTimer") != std::string::npos;
    };
    for (const auto& [key, value] : before.items()) {
        if (key == "MyGrouping" || key == "MyMLaning" || moves_with_time(key)) continue;
        EXPECT_EQ(after.value(key, json()), value) << key << " changed";
    }
    for (const auto& [key, value] : after.items()) EXPECT_TRUE(before.contains(key)) << key << " appeared";
}

}  // namespace
}  // namespace e2e
