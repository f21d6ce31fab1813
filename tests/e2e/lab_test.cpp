// The strategy lab in the real game: started, cancelled, run to its figures and applied from the
// panel, against a real server; the profile changes only by the applied strategy.
#include <gtest/gtest.h>

#include "e2e_support.hpp"

namespace e2e {
namespace {

using nlohmann::json;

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

    // Apply took the variant's grouping and mid laning, and not the training it was shown with.
    const json& before = r.profile(0);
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
