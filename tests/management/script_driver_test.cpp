/*
 * Feeds scripts, one JSON object per line, to vk::ScriptDriver and checks the exit code, the error
 * text and the dumps. run() empties both streams and starts a new driver, so dumps() and err speak
 * of the latest run, while the world carries on from one run to the next within a test. The
 * scripts cover a new team's way into its first match, steps that must fail, input by tap and key,
 * quitting, and the guided tour. Other tests build small objects of their own to check what a dump
 * contains.
 */
#include "velkarn/engine/script_driver.hpp"

#include "velkarn/engine/render.hpp"

#include <sstream>

#include "fixture.hpp"
#include "velkarn/management/tutorial_script.hpp"

namespace {

class Driver : public mt::Scene {
  protected:
    // The base class puts the fake only into the manager that load() returns. Scripts change
    // scenes by themselves, so here the scene is registered again with a function that supplies
    // the fake.
    void SetUp() override {
        mt::Scene::SetUp();
        // Every load gets the stand-in online side, the reloads after creation and matches too.
        velkarn::management::ManagementOptions opts;
        opts.assets_dir = VELKARN_TEST_ASSETS_DIR;
        // A local copy lets the lambda hold the port itself, without reaching through the fixture.
        auto fake = online;
        opts.online_port = [fake](vk::GameObject&) { return fake; };
        ASSERT_TRUE(velkarn::management::register_management_scene(world, opts));
    }
    int run(const std::string& script) {
        // Without emptying the streams, an error left by an earlier script could satisfy the
        // search made for a later one.
        out.str("");
        err.str("");
        vk::ScriptDriver driver(world, out, err);
        std::istringstream in(script);
        return driver.run(in);
    }
    // Each dump is one line of JSON. A line that is not JSON makes parse throw, which fails the
    // test.
    std::vector<nlohmann::json> dumps() const {
        std::vector<nlohmann::json> all;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);) all.push_back(nlohmann::json::parse(line));
        return all;
    }
    std::ostringstream out, err;
};

TEST_F(Driver, CreatesATeamTrainsCyclesAStrategyAndQueuesIntoTheMatch) {
    // The first line starting with # and the blank line further down are skipped as steps. The
    // waits after SubmitNewAccount are needed because the new team is stored and shown over the
    // following frames, and the main menu's buttons are pressed after that.
    const std::string script = R"(# a new manager's first minutes
{"scene":0}
{"wait_until":{"shown":"CreateTeam"},"timeout":1}
{"type":["TeamNameInput","Night Owls"]}
{"type":["TopNameInput","Ari"]}
{"type":["JungNameInput","Bo"]}
{"type":["MidNameInput","Cy"]}
{"type":["SuppNameInput","Di"]}
{"type":["ADCNameInput","Ed"]}
{"click":"Player1Icon"}
{"click":"IconButton3"}
{"click":"Player2Icon"}
{"click":"IconButton8"}
{"click":"Player3Icon"}
{"click":"IconButton1"}
{"click":"Player4Icon"}
{"click":"IconButton0"}
{"click":"Player5Icon"}
{"click":"IconButton12"}
{"click":"OpenCountryList"}
{"click":"FlagButton6"}
{"frames":1}
{"click":"SubmitNewAccount"}
{"wait_until":{"key":"MyTeamName","equals":"Night Owls"},"timeout":2}
{"wait_until":{"hidden":"CreateTeam"},"timeout":2}
{"wait_until":{"text":["TeamNameText","Night Owls"]},"timeout":2}

{"click":"OpenPlayers"}
{"click":"AddStat2"}
{"wait":1.5}
{"dump":"ui"}
{"click":"ClosePlayers"}
{"click":"OpenStrategy"}
{"click":"TeamGroup"}
{"click":"TeamSwap"}
{"click":"CloseStrategy"}
{"click":"OpenPlay"}
{"click":"Normal"}
{"click":"StartGame"}
{"wait_until":{"shown":"QueuePanel"},"timeout":1}
{"wait_until":{"scene":1},"timeout":20}
{"dump":"profile"}
)";
    ASSERT_EQ(run(script), 0) << err.str();
    auto all = dumps();
    // The ui dump is taken during the training and the profile dump in the match scene, in that
    // order.
    ASSERT_EQ(all.size(), 2u);
    const auto& ui = all[0];
    EXPECT_EQ(ui["scene"], 0);
    EXPECT_EQ(ui["texts"]["TeamNameText"], "Night Owls");
    EXPECT_EQ(ui["texts"]["FreePointsText"], "4");
    // The number in front depends on the frame of the dump, so just the unit at the end is
    // compared.
    EXPECT_EQ(ui["texts"]["StatLoadText2"].get<std::string>().back(), 's');
    const auto& p = all[1];
    EXPECT_EQ(p["MyTeamName"], "Night Owls");
    EXPECT_EQ(p["MyFlag"], 6);
    EXPECT_EQ(p["MyTopName"], "Ari");
    EXPECT_EQ(p["MyADCName"], "Ed");
    EXPECT_EQ(p["Creation2"], "6");
    EXPECT_EQ(p["isCreating"], 1);
    EXPECT_EQ(p["MyTeamRank"], 100);
    // The training takes 300 s and the script ends long before that, so the total is set while the
    // stats are still all zeros.
    EXPECT_EQ(p["TotalTopStatTimer2"], 300.f);
    EXPECT_EQ(p["MyTopStats"], "000000000000000000000") << "still training";
    EXPECT_EQ(p["MyGrouping"], 18);
    EXPECT_EQ(p["MySwap"], 1);
    EXPECT_EQ(p["GameMode"], 0);
    EXPECT_EQ(p["MyTotalGames"], 1);
    // A match costs 10 of the 100. The margin of 0.1 leaves room for 36 s of growth at 10 an hour.
    EXPECT_NEAR(p["MyEnergy"].get<float>(), 90.f, 0.1f);
    EXPECT_NEAR(p["MyGold"].get<float>(), 1800.f, 0.2f);
}

TEST_F(Driver, AFailingStepStopsWithItsLineAndReason) {
    seed_team();
    struct Case {
        std::string script;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"{\"scene\":0}\n{\"click\":\"StartGame\"}", "script line 2: click: \"StartGame\" is hidden"},
        {"{\"scene\":0}\n\n{\"click\":\"Nowhere\"}", "script line 3: click: no object named \"Nowhere\""},
        {"{\"scene\":0}\n{\"click\":\"TeamNameText\"}", "line 2: click: \"TeamNameText\" is not a button"},
        {"{\"scene\":0}\n{\"click\":\"OpenPlay\"", "line 2: not a JSON object"},
        {"{\"scene\":0}\n{\"fly\":1}", "line 2: unknown action"},
        {"{\"scene\":0}\n{\"wait_until\":{\"scene\":1},\"timeout\":0.5}",
         "line 2: wait_until {\"scene\":1}: not reached"},
        {"{\"scene\":0}\n{\"wait_until\":{\"weather\":1}}", "line 2: wait_until: unknown condition"},
        {"{\"scene\":7}", "line 1: scene 7 is not there"},
        {"{\"speed\":-1}", "line 1: speed needs a factor from 0 to 1000"},
        {"{\"speed\":5000}", "line 1: speed needs a factor from 0 to 1000"},
        {"{\"speed\":\"fast\"}", "line 1: speed needs a factor from 0 to 1000"},
        // A dialog in front takes the input: the main menu behind it cannot be pressed.
        {"{\"scene\":0}\n{\"click\":\"QuitGame\"}\n{\"click\":\"OpenPlay\"}",
         "line 3: click: \"OpenPlay\" is behind \"SureExit\""},
        {"{\"scene\":0}\n{\"click\":\"OpenPlayers\"}\n{\"type\":[\"PlayerInfoName\",\"x\"]}",
         "line 3: type: \"PlayerInfoName\" is not a text input"},
    };
    // The world is shared by all the cases. Those that press or type load scene 0 first, so a
    // dialog left open by one does not cover the buttons of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(run(c.script), 1);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    }
}

TEST_F(Driver, TapsKeysFocusSpeedAndQuit) {
    seed_team();
    // The tap at 1585,240 has to land on the button that opens the play panel. The last step names
    // no object and would fail if it ran, so an exit code of 0 also shows that quit ends the
    // script.
    const std::string script = R"({"scene":0}
{"tap":[1585,240]}
{"wait_until":{"shown":"PlayPanel"},"timeout":1}
{"tap":[10,10]}
{"key":"space"}
{"speed":2}
{"wait":1}
{"focus":false}
{"focus":true}
{"wait_until":{"key":"MyGold","at_least":2000.0},"timeout":1}
{"wait_until":{"key":"MyTeamName","equals":"Red Fox Gaming"},"timeout":1}
{"quit":true}
{"click":"never reached"}
)";
    ASSERT_EQ(run(script), 0) << err.str() << vk::ScriptDriver::dump_ui(world).dump();
    EXPECT_TRUE(world.quit_requested());
    // Speed 2 turns the wait of 1 s into about 2 s of world time, which the check for more than
    // 1.9 below relies on. time_scale stays 1 because each frame keeps its length.
    EXPECT_EQ(world.time().speed, 2);
    EXPECT_EQ(world.time().time_scale, 1) << "speed runs more frames, never longer ones";
    // Counted over the whole run, with the focus going away and coming back once.
    EXPECT_EQ(online->reach_checks, 1);
    EXPECT_GT(world.time().time, 1.9);
}

TEST_F(Driver, MatchDumpWithoutASourceListsSidedUnits) {
    // Takes the place of the fixture's match scene. The tree can be drawn but has no side tag, so
    // it must be left out of the units.
    world.add_scene(1, [](vk::World& w) {
        auto& hero = w.create("Hero1");
        hero.set_tag("Blue");
        hero.local_position = {3, 0, 4};
        auto* r = hero.add<vk::Renderable>();
        r->health_fraction = 0.5f;
        r->label = "Brakka";
        w.create("Tree").add<vk::Renderable>();
    });
    ASSERT_EQ(run("{\"scene\":1}\n{\"dump\":\"match\"}"), 0) << err.str();
    // at() throws when no dump was written, where [] would be undefined.
    auto d = dumps().at(0);
    ASSERT_EQ(d["units"].size(), 1u);
    EXPECT_EQ(d["units"][0]["name"], "Hero1");
    EXPECT_EQ(d["units"][0]["side"], "Blue");
    EXPECT_EQ(d["units"][0]["health"], 0.5);
    EXPECT_EQ(d["units"][0]["position"], nlohmann::json({3.0, 0.0, 4.0}));

    std::ostringstream o2, e2;
    // run() keeps its driver to itself, so a test that sets a dump source needs its own driver and
    // streams. A source that returns an empty text makes the step fail instead of writing an empty
    // line.
    vk::ScriptDriver driver(world, o2, e2);
    driver.set_dump_source("match", [] { return std::string(); });
    std::istringstream in("{\"dump\":\"match\"}");
    EXPECT_EQ(driver.run(in), 1);
    EXPECT_NE(e2.str().find("nothing to dump"), std::string::npos) << e2.str();
}

TEST_F(Driver, UiDumpMasksPasswordsAndListsWhatCanBePressed) {
    seed_team();
    world.load_scene_now(0);
    // Placed under the canvas and given a rect, like a real input, before it is filled.
    auto& in = *world.create("Pw", world.find_any("Canvas")).add<vk::UIInput>();
    in.object().add<vk::UIRect>();
    in.password = true;
    in.type("hunter2");
    auto ui = vk::ScriptDriver::dump_ui(world);
    // Seven characters were typed and three stars come out, so the dump does not give away the
    // length either.
    EXPECT_EQ(ui["inputs"]["Pw"], "***");
    const auto& buttons = ui["buttons"];
    EXPECT_NE(std::find(buttons.begin(), buttons.end(), "OpenPlay"), buttons.end());
    EXPECT_EQ(std::find(buttons.begin(), buttons.end(), "StartGame"), buttons.end()) << "hidden";
    const auto& panels = ui["panels"];
    EXPECT_NE(std::find(panels.begin(), panels.end(), "MainMenu"), panels.end());
    EXPECT_EQ(std::find(panels.begin(), panels.end(), "PlayPanel"), panels.end());
}

TEST_F(Driver, AUiDumpOfTextThatIsNotUtf8ShowsReplacementCharactersAndTheRunGoesOn) {
    seed_team();
    world.load_scene_now(0);
    auto& t = *world.create("Broken", world.find_any("Canvas")).add<vk::UIText>();
    t.object().add<vk::UIRect>();
    // In UTF-8 both bytes open a longer sequence, but a space follows the first and the text ends
    // after the second, so neither is complete.
    t.text = "Caf\xe9 \xc3";
    EXPECT_EQ(run("{\"dump\":\"ui\"}\n{\"frames\":1}\n{\"dump\":\"ui\"}\n"), 0) << err.str();
    const auto all = dumps();
    ASSERT_EQ(all.size(), 2u);
    // Each broken byte becomes one U+FFFD, the bytes EF BF BD, and the text around it stays. The
    // second dump shows that the run went on.
    EXPECT_EQ(all[0]["texts"]["Broken"], "Caf\xEF\xBF\xBD \xEF\xBF\xBD");
}

// Counts the quit hooks the game's components get.
class QuitProbe final : public vk::Component {
  public:
    void on_quit() override { ++quits; }
    int quits = 0;
};

TEST_F(Driver, QuittingThroughTheQuitDialogRunsTheQuitHooksAsTheWindowDoes) {
    seed_team();
    world.load_scene_now(0);
    // Added after the load, since loading builds a new manager. For the same reason the script
    // below has no scene step: the probe would go with the old scene.
    auto* probe = world.find_any("UIManager")->add<QuitProbe>();
    // The window runs the frame in which a button asked to quit; so does a headless run.
    ASSERT_EQ(run("{\"click\":\"QuitGame\"}\n{\"click\":\"ExitApp\"}\n{\"click\":\"never reached\"}\n"), 0)
        << err.str();
    EXPECT_TRUE(world.quit_requested());
    // Exactly one call: a second would save twice, and none would mean that the run stopped before
    // the frame that quits.
    EXPECT_EQ(probe->quits, 1) << "the time of leaving and the profile are saved";
}

TEST_F(Driver, TheTourGoesOnPastATrainingThatEndsAndAPurchaseThatClosesTheMarket) {
    seed_team();
    store.set_float("MyGold", 1000000.f);  // any market player, in gold
    // With the tour not yet seen and the user logged in, it opens by itself after the load, as the
    // script's first wait expects.
    store.set_int("SeenTutorial", 0);
    store.set_int("IsLoggedIn", 1);
    const std::string tap = "{\"tap\":[1280,140]}\n";
    // Given after a page's button has been pressed, since the next page comes up only after a
    // short pause.
    const std::string pause = "{\"wait\":1.7}\n";
    // Further down, waits with a timeout of 0 demand that the state holds already. The wait for
    // the stats allows 400 s, enough for the 300 s training.
    std::string script = "{\"scene\":0}\n{\"wait_until\":{\"shown\":\"TutorialPage0\"},\"timeout\":2}\n";
    script += tap + tap + "{\"click\":\"ToggleLowerBarInfo\"}\n" + pause + "{\"click\":\"OpenPlayers\"}\n" +
              pause + "{\"click\":\"PlayerJung\"}\n" + pause + tap + tap;
    // Page 7: a training of 300 s starts; it will end while the tour is still on.
    script += "{\"click\":\"AddStat1\"}\n" + pause + tap + "{\"click\":\"PlayerTop\"}\n" + pause + tap +
              "{\"click\":\"ClosePlayers\"}\n" + pause + "{\"click\":\"OpenStrategy\"}\n" + pause + tap +
              "{\"click\":\"CloseStrategy\"}\n" + pause + tap;
    // Page 16 waits for the market; the training ends meanwhile and must not turn the page.
    script += R"({"wait_until":{"key":"MyJungStats","equals":"001000000000000000000"},"timeout":400}
{"wait":2}
{"wait_until":{"shown":"TutorialPage16"},"timeout":0}
{"click":"OpenPMarket"}
)";
    // In the pause before page 17 nothing covers the market: a signing there hides it (and shows
    // the players panel), so page 19's button, the market's close button, is gone.
    script += R"({"click":"P6"}
{"click":"PlayerBuyGold"}
{"wait_until":{"shown":"SurePurchasePlayer"},"timeout":1}
{"click":"SurePurchase"}
{"wait_until":{"key":"MarketPlayersBought","equals":1},"timeout":1}
{"wait_until":{"hidden":"PlayerMarketPanel"},"timeout":0}
{"wait_until":{"shown":"TutorialPage17"},"timeout":2}
)" + tap + tap +
              "{\"wait_until\":{\"shown\":\"TutorialPage19\"},\"timeout\":0}\n" + tap + tap + tap;
    // The tour has to end although the button that page 19 points at is hidden; the taps before
    // this carry it on.
    script += "{\"wait_until\":{\"key\":\"TutorialRunning\",\"equals\":0},\"timeout\":2}\n";
    ASSERT_EQ(run(script), 0) << err.str() << vk::ScriptDriver::dump_ui(world).dump();
    auto* t = world.find_any("UIManager")->get<velkarn::management::TutorialScript>();
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->isTutorial);
    // One button, which the script did not press, stands for the rest here.
    EXPECT_TRUE(world.find_any("OpenShop")->get<vk::UIButton>()->interactable)
        << "every button is free again";
}

}  // namespace
