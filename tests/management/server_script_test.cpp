// The whole road of a new manager, driven by a script against a real game server on loopback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "velkarn/engine/script_driver.hpp"
#include "velkarn/engine/services.hpp"
#include "velkarn/engine/world.hpp"
#include "velkarn/game/scenes.hpp"
#include "velkarn/management/scene.hpp"

#include "velkarn/engine/http_curl.hpp"
#include "velkarn/server/server.hpp"

namespace {

// Runs the management scene against a live GameServer, with a real curl client and a script
// playing the player's part. The server has to be up before the scene is registered, because its
// base URL goes into the options. The driver turns the script into JSON lines, and the checks
// compare two state dumps: one after log-in, one after training and queueing.
TEST(ServerScript, NewManagerCreatesTrainsCyclesAndQueuesIntoTheMatch) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / "velkarn_mgmt_server";
    // A database left by an earlier run would bring its accounts along, so the folder is emptied
    // before the server opens it.
    fs::remove_all(dir);
    fs::create_directories(dir);
    velkarn::server::ServerOptions so;
    so.db = "sqlite:" + (dir / "server.db").string();
    so.seed_ladder = 40;
    velkarn::server::GameServer server(so);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;

    vk::World world(99);
    vk::MemoryStore store;
    vk::CurlHttpClient http;
    vk::HeadlessPlatform platform;
    vk::RecordingAudio audio;
    world.services().store = &store;
    world.services().http = &http;
    world.services().platform = &platform;
    world.services().audio = &audio;
    velkarn::management::ManagementOptions mo;
    mo.server_url = server.base_url();
    mo.assets_dir = VELKARN_TEST_ASSETS_DIR;
    ASSERT_TRUE(
        velkarn::management::register_management_scene(world, velkarn::game::with_online_parts(mo), &error))
        << error;
    // Scene 1 is the match. Here it holds a lone GameManager object, so queueing can enter it
    // without match content being loaded.
    world.add_scene(1, [](vk::World& w) { w.create("GameManager"); });

    std::ifstream script(std::getenv("MGMT_SCRIPT")
                             ? std::string(std::getenv("MGMT_SCRIPT"))
                             : std::string(VELKARN_TEST_SCRIPTS_DIR) + "/new_manager.jsonl");
    ASSERT_TRUE(script.good());
    std::ostringstream out, err;
    vk::ScriptDriver driver(world, out, err);
    ASSERT_EQ(driver.run(script), 0) << err.str() << out.str();
    server.stop();
    // The raw output is saved before the dumps are checked, so it is there to read when one of
    // those checks fails.
    if (const char* keep = std::getenv("MGMT_SCRIPT_OUT")) std::ofstream(keep) << out.str();

    std::vector<nlohmann::json> dumps;
    std::istringstream lines(out.str());
    // Each output line has to be one complete JSON value; parse throws on anything else, an empty
    // line included.
    for (std::string line; std::getline(lines, line);) dumps.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(dumps.size(), 2u);
    const auto& in = dumps[0];  // logged in, the team restored from the account
    EXPECT_EQ(in["MyTeamName"], "Night Owls");
    EXPECT_EQ(in["MyFlag"], 6);
    EXPECT_EQ(in["MyMidName"], "Cy");
    EXPECT_EQ(in["MyTopIcon"], 3);
    EXPECT_EQ(in["MySuppIcon"], 0);
    EXPECT_EQ(in["MyADCIcon"], 12);
    EXPECT_EQ(in["Creation1"], "Night Owls");
    EXPECT_EQ(in["Creation10"], "Android Orvy v1.0");
    EXPECT_EQ(in["MyGrouping"], 16);
    const auto& after = dumps[1];
    // 300 seconds is the length of a training that starts from a stat of 0.
    EXPECT_EQ(after["TotalTopStatTimer2"], 300.f);
    EXPECT_EQ(after["MyGrouping"], 18);
    EXPECT_EQ(after["MyJ1Laning"], 1);
    EXPECT_EQ(after["GameMode"], 0);
    EXPECT_EQ(after["MyTotalGames"], 1);
    EXPECT_FALSE(after["EnemyName"].get<std::string>().empty()) << "an opponent from the ladder";
    EXPECT_LT(after["MyEnergy"].get<float>(), 91.f);
    EXPECT_LT(after["MyGold"].get<float>(), 1801.f);
}

}  // namespace
