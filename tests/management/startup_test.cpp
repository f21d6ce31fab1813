/*
 * Loads the management scene over prepared stores and checks what start-up leaves behind, both in
 * the store and on the screen. A test fills the store first and calls load() afterwards, since
 * start-up reads the profile, resets timers and picks the panels to open in that one step. The
 * content tests go without the fixture: they call the loader or the registration directly, to see
 * that broken files are refused with a reason and that list positions match what the code expects.
 */
#include <cstdlib>
#include <fstream>

#include "fixture.hpp"
#include "velkarn/game/scenes.hpp"
#include "velkarn/management/content.hpp"
#include "velkarn/management/uimanager.hpp"

namespace {
using mt::Scene;
using StartupTest = Scene;

TEST_F(StartupTest, FreshStoreStartsAsNewPlayerWithIdleTimersAndDefaultVolumes) {
    auto& ui = load();
    EXPECT_TRUE(ui.isNewPlayer);
    EXPECT_EQ(store.get_int("soundsVolume"), 30);
    EXPECT_EQ(store.get_int("musicVolume"), 20);
    EXPECT_EQ(ui.soundsVolume, 30);
    EXPECT_EQ(ui.musicVolume, 20);
    EXPECT_EQ(store.get_int("isNewScene"), 1);
    EXPECT_EQ(store.get_int("Relogged"), 1);
    for (const char* role : velkarn::management::kRoles)
        for (int n = 1; n <= 7; ++n) {
            // 1e9 is the idle mark of a training timer. The remaining time and the total are
            // separate keys, and both must be idle, for each role and each of its seven stats.
            EXPECT_EQ(store.get_float(std::string(role) + "StatTimer" + std::to_string(n)), 1e9f);
            EXPECT_EQ(store.get_float(std::string("Total") + role + "StatTimer" + std::to_string(n)), 1e9f);
        }
    EXPECT_TRUE(shown("NewPlayerPanel"));
    EXPECT_TRUE(shown("MainMenu"));
    EXPECT_FALSE(shown("PlayPanel"));
    EXPECT_TRUE(platform.keep_awake);
    // No account flow here, so the creation panel opens by itself.
    EXPECT_TRUE(shown("CreateTeam"));
    EXPECT_EQ(world.find_any("FlagHolder")->child_count(), ui.CountryFlags.size());
}

}  // namespace

namespace {
using StartupTeam = mt::Scene;

TEST_F(StartupTeam, TeamOnTheDeviceIsShownWithRankTiersAndLevels) {
    seed_team();
    store.set_int("MyTeamRank", 745);
    store.set_int("MyTopExp", 1450);
    store.set_int("MyJungExp", 251);
    store.set_int("MyMidExp", 1000);
    store.set_int("adsShown", 3);
    auto& ui = load();
    EXPECT_FALSE(ui.isNewPlayer);
    EXPECT_FALSE(shown("NewPlayerPanel"));
    EXPECT_FALSE(shown("CreateTeam"));
    EXPECT_EQ(text("TeamNameText"), "Red Fox Gaming");
    EXPECT_EQ(text("PlayerName3"), "MidPlayer");
    EXPECT_EQ(ui.myRankLeague, 6);
    // The points are the rest after whole hundreds, so 745 leaves 45.
    EXPECT_EQ(ui.myRankPoints, 45);
    EXPECT_EQ(text("RankText"), "Challenger, 45 pts");
    EXPECT_EQ(ui.curRankLadder, 5);
    EXPECT_EQ(world.find_any("RankIcon")->get<vk::UIImage>()->sprite, ui.RankIcons[5]);
    EXPECT_EQ(world.find_any("TeamFlag")->get<vk::UIImage>()->sprite, ui.CountryFlags[3]);
    // Tier badges by experience: 1450 -> 5, 251 -> 1, 1000 -> 4, 100 -> 0.
    EXPECT_EQ(world.find_any("PlayerTier1")->get<vk::UIImage>()->sprite, ui.RankIcons[5]);
    EXPECT_EQ(world.find_any("PlayerTier2")->get<vk::UIImage>()->sprite, ui.RankIcons[1]);
    EXPECT_EQ(world.find_any("PlayerTier3")->get<vk::UIImage>()->sprite, ui.RankIcons[4]);
    EXPECT_EQ(world.find_any("PlayerTier4")->get<vk::UIImage>()->sprite, ui.RankIcons[0]);
    // A level is a full hundred of experience: 1450 / 100 gives 14.
    EXPECT_EQ(text("PlayerLevel1"), "14");
    EXPECT_EQ(text("GemsText"), "5");
    EXPECT_EQ(text("InfoGoldText"), "2,000") << "as the lower bar shows it";
    EXPECT_EQ(text("StrategyValue7"), "16");
    EXPECT_EQ(text("StrategyValue9"), "No");
    EXPECT_EQ(store.get_int("adsShown"), 0);
    EXPECT_EQ(ui.curPlayerCh, "Top");
    EXPECT_EQ(text("PlayerInfoTier"), "Diamond, 450 pts");
}

// Start-up looks at TopStatTimer1 to decide whether to reset. With it at 500, the other timers
// stay as they are, even the absent ones. With it absent, the timers go to 1e9, running ones
// included, and a value in TotalTopStatTimer1 does not prevent that.
TEST_F(StartupTeam, PresentTimersAreLeftAloneAndAMissingFirstTimerResetsAll) {
    seed_team();
    // The search text also matches the Total keys, so both sets go.
    std::erase_if(store.floats, [](auto& kv) { return kv.first.find("StatTimer") != std::string::npos; });
    store.set_float("TopStatTimer1", 500.f);
    store.set_float("TotalTopStatTimer1", 500.f);
    store.set_float("MidStatTimer4", 3.f);  // the others are missing
    auto& ui = load();
    EXPECT_EQ(ui.TopStatTimers[0], 500.f);
    EXPECT_EQ(ui.MidStatTimers[3], 3.f);
    // A reset would have written 1e9 here; 0 shows that none took place.
    EXPECT_EQ(store.get_float("TotalADCStatTimer7"), 0.f);

    // A profile with the first timer at 0.0 gains nothing: every timer goes idle at load.
    vk::World w2;
    mt::RecordingStore s2;
    s2.set_string("MyTeamName", "T");
    s2.set_string("MyTopStats", "000000000000000000000");
    s2.set_float("TotalTopStatTimer1", 9.f);
    s2.set_float("JungStatTimer2", 4.f);
    w2.services().store = &s2;
    velkarn::management::ManagementOptions opts;
    opts.assets_dir = VELKARN_TEST_ASSETS_DIR;
    ASSERT_TRUE(velkarn::management::register_management_scene(w2, velkarn::game::with_online_parts(opts)));
    w2.load_scene_now(0);
    // Ten seconds outlast the 4 on JungStatTimer2. Were it still counting, the training would
    // finish in that time and MyJungStats would no longer be empty.
    w2.run_seconds(10);
    EXPECT_EQ(s2.get_float("JungStatTimer2"), 1e9f);
    EXPECT_EQ(s2.get_string("MyJungStats"), "");
    EXPECT_EQ(s2.get_string("MyTopStats"), "000000000000000000000");
}

TEST_F(StartupTeam, LoadResetsTheSpeedAndFocusStartsTheReachabilityCheck) {
    seed_team();
    world.set_time_scale(4);
    load();
    EXPECT_EQ(world.time().time_scale, 1);
    world.set_focus(false);
    // Losing focus must not start a check; the one expected below comes from regaining it.
    EXPECT_EQ(online->reach_checks, 0);
    world.set_focus(true);
    EXPECT_EQ(online->reach_checks, 1);
}

TEST(ManagementContent, BrokenContentIsRefusedWithTheReason) {
    std::string dir = ::testing::TempDir() + "/mgmt_broken";
    std::string cmd = "mkdir -p " + dir + "/management";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    {
        // The array is cut off, while layout.json is valid JSON, so the fault has to be pinned on
        // content.json. Each stream is a temporary that closes at the end of its statement, so
        // both files are written out before they are read.
        std::ofstream(dir + "/management/content.json") << "{\"panels\": [1, 2";
        std::ofstream(dir + "/management/layout.json") << "{}";
    }
    vk::World w;
    velkarn::management::ManagementOptions opts;
    opts.assets_dir = dir;
    std::string error;
    EXPECT_FALSE(velkarn::management::register_management_scene(w, opts, &error));
    EXPECT_NE(error.find("content.json"), std::string::npos) << error;

    // A missing folder is a different failure from bad JSON and has its own message.
    opts.assets_dir = dir + "/nowhere";
    EXPECT_FALSE(velkarn::management::register_management_scene(w, opts, &error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
}

// The match scene names flag i "flag_i" and the server's computer teams draw flags 0 to 38, so this
// scene must hold at least those, in the same order, or a team shows another flag in each scene.
TEST(ManagementContent, FlagsAreTheMatchScenesInItsOrder) {
    std::string error;
    const auto content = velkarn::management::load_management_content(
        std::string(VELKARN_TEST_ASSETS_DIR) + "/management", error);
    ASSERT_TRUE(content) << error;
    // Flags 0 to 38 make 39 entries. More are allowed, but the loop below holds them to the same
    // naming.
    ASSERT_GE(content->flags.size(), 39u);
    for (std::size_t i = 0; i < content->flags.size(); ++i)
        EXPECT_EQ(content->flags[i], "flag_" + std::to_string(i));
}

// The code opens panels by name; the content lists them by place. A panel moved in the list (or a
// name moved in the code) would open another panel.
TEST(ManagementContent, NamedPanelsSitWhereTheContentListsThem) {
    using velkarn::management::PanelId;
    std::string error;
    const auto content = velkarn::management::load_management_content(
        std::string(VELKARN_TEST_ASSETS_DIR) + "/management", error);
    ASSERT_TRUE(content) << error;
    // AddStat1 and AddStat7 pin both ends of their run: a panel added or dropped between them in
    // the content would shift AddStat7 and fail here.
    const std::pair<PanelId, const char*> cases[] = {
        {PanelId::NewPlayer, "NewPlayerPanel"},
        {PanelId::MainMenu, "MainMenu"},
        {PanelId::Info, "InfoPanel"},
        {PanelId::Shop, "ShopPanel"},
        {PanelId::Achievements, "AchievementsPanel"},
        {PanelId::Play, "PlayPanel"},
        {PanelId::Settings, "SettingsPanel"},
        {PanelId::Friends, "FriendsPanel"},
        {PanelId::Rank, "RankPanel"},
        {PanelId::Players, "PlayersPanel"},
        {PanelId::History, "HistoryPanel"},
        {PanelId::Strategy, "StrategyPanel"},
        {PanelId::CountryList, "CountryList"},
        {PanelId::LeagueChooser, "LeagueChooser"},
        {PanelId::AddStat1, "AddStat1"},
        {PanelId::AddStat7, "AddStat7"},
        {PanelId::Queue, "QueuePanel"},
        {PanelId::Rename, "RenamePanel"},
        {PanelId::PlayerMarket, "PlayerMarketPanel"},
    };
    for (const auto& [id, name] : cases) {
        const std::size_t i = velkarn::management::index_of(id);
        // Stops the test before an index past the end of the list would be read.
        ASSERT_LT(i, content->panels.size()) << name;
        EXPECT_EQ(content->panels[i], name) << "at " << i;
    }
}

}  // namespace

namespace {
using ScreenAmounts = mt::Scene;

TEST_F(ScreenAmounts, GoldAndEnergyReadAsTheLowerBarsAndARenameShowsAtOnce) {
    seed_team();
    store.set_float("MyGold", 1601.4822f);
    // Amounts are cut, not rounded: 62.6565 shows as 62, where rounding would give 63.
    store.set_float("MyEnergy", 62.6565f);
    load();
    EXPECT_EQ(text("InfoGoldText"), "1,601");
    EXPECT_EQ(text("InfoEnergyText"), "62/100");
    click("OpenShop");
    click("APlayerNamesReset");
    // The inputs follow the order of PlayerName1 to PlayerName5, so the name typed for ADC, Sol,
    // is expected at PlayerName5.
    const char* inputs[5] = {"NewTopNameInput", "NewJungNameInput", "NewMidNameInput", "NewSuppNameInput",
                             "NewADCNameInput"};
    const char* names[5] = {"Nox", "Vale", "Quin", "Rho", "Sol"};
    for (int i = 0; i < 5; ++i) type(inputs[i], names[i]);
    click("SaveNewNames");
    // No reload, no log-in: the new names are on the screen right away.
    EXPECT_EQ(text("PlayerName1"), "Nox");
    EXPECT_EQ(text("PlayerName5"), "Sol");
    // Top is on view after start-up, so the sheet has to take the new Top name as well.
    EXPECT_EQ(text("PlayerInfoName"), "Name: Nox");
}

}  // namespace
