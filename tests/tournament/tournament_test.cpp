/*
 * Drives the tournament screen from sign-up to conclusion, in a world built from the real assets
 * and with a scripted server. A draw asks the server for candidates, stores eight of them as the
 * TEnemy keys and opens the bracket; from then on the state that counts lies in the key-value
 * store. ContinueTourney reads the stage, our slot, the digits and the last result from there,
 * moves the stage on by one and either names the next opponent or ends the event and pays. The
 * tests therefore set store keys directly to start in the middle of an event.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "velkarn/management/uimanager.hpp"
#include "velkarn/tournament/tournament.hpp"
#include "velkarn/wire/team_list.hpp"

#ifndef VELKARN_TEST_ASSETS_DIR
#error "VELKARN_TEST_ASSETS_DIR must point at assets/"
#endif

using velkarn::management::uimanager;
using velkarn::tournament::Tournament;

namespace {

// Answers every post at once with a set text and remembers what was posted.
class ScriptedHttp : public vk::HttpClient {
  public:
    // The body given to every request until a test changes it; it must be set before the call that
    // draws.
    std::string reply;
    std::vector<std::pair<std::string, vk::FormFields>> posts;
    // The pending reply is set before it is returned, so a draw has ended, well or badly, by the
    // time the call that began it returns, and the tests need no polling. The status is 200 every
    // time, so replies differ only in their body.
    vk::Pending<vk::HttpReply> post_form(const std::string& url, const vk::FormFields& fields) override {
        posts.emplace_back(url, fields);
        vk::Pending<vk::HttpReply> p;
        p.set(vk::HttpReply{reply, reply.size(), 200, true});
        return p;
    }
    // Recorded among the posts too, with no fields, so an empty list of posts means that no
    // request of either kind was made.
    vk::Pending<vk::HttpReply> get(const std::string& url) override { return post_form(url, {}); }
    void poll() override {}
    std::size_t in_flight() const override { return 0; }
};

// A reply as the game server writes it: the records, then a closing record of three key-less pieces.
std::string candidates(int n) {
    std::vector<velkarn::wire::TeamRecord> teams;
    // The values follow from i so that a test can tell which candidate was stored: i = 4 gives
    // "Team 4 Gaming", flag 6 and 40 games.
    for (int i = 0; i < n; ++i)
        teams.push_back({i + 1, 9000 + i, "Team " + std::to_string(i) + " Gaming", i + 2, 10 * i, i + 1});
    return velkarn::wire::format_team_list(teams, "tournament|teams|end;");
}

class TournamentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The world keeps a pointer to the fixture's own client, set here before the screen is
        // built.
        world.services().http = &http;
        auto& canvas = world.create("Canvas");
        auto& obj = world.create("UIManager");
        ui = obj.add<uimanager>();
        auto& no_gems = world.create("NoGems", &canvas);
        no_gems.set_active(false);
        ui->NoGems = no_gems.ref();
        std::string error;
        t = velkarn::tournament::build_tournament_ui(world, canvas, obj, VELKARN_TEST_ASSETS_DIR, &error);
        ASSERT_NE(t, nullptr) << error;
        // The initials of this name, "OOT", are what the bracket tests look for in our slot.
        store().set_string("MyTeamName", "Our Own Team");
        store().set_int("MyFlag", 1);
    }
    vk::KeyValueStore& store() { return world.store(); }
    // Goes the player's way from opening the screen to confirming the payment. The gems are set
    // first, because the price is checked against them on the way.
    void enter(int number, int gems) {
        ui->Gems = gems;
        t->OpenTournaments();
        t->ATourney(number);
        t->TourneySignUp();
        t->ASurePayTourney();
    }

    vk::World world{1234};
    ScriptedHttp http;
    uimanager* ui = nullptr;
    Tournament* t = nullptr;
};

TEST_F(TournamentTest, DrawStoresEightTeamsAndOpensTheBracket) {
    http.reply = candidates(10);
    enter(1, 10);
    ASSERT_EQ(http.posts.size(), 1u);
    EXPECT_NE(http.posts[0].first.find("/Velkarn/tourneyenemies.php"), std::string::npos);
    // This array is read at the event's own number, while the prices and prizes count from 0, so
    // event 1 has its price at JoiningPrices[0].
    const int rank = t->EachTourneyRank[1];
    const int posted = std::stoi(http.posts[0].second.at(0).second);
    EXPECT_GE(posted, rank - 25);
    EXPECT_LE(posted, rank + 24);

    // Eight spread over ten candidates: 3 and 8 are left out, so TEnemy4 is candidate 4 and
    // TEnemy8 is candidate 9.
    const std::vector<int> picked{0, 1, 2, 4, 5, 6, 7, 9};
    for (int k = 1; k <= 8; ++k) {
        const int c = picked[static_cast<std::size_t>(k - 1)];
        const std::string key = "TEnemy" + std::to_string(k);
        EXPECT_EQ(store().get_string(key + "Name"), "Team " + std::to_string(c) + " Gaming");
        EXPECT_EQ(store().get_int(key + "Flag"), c + 2);
        EXPECT_EQ(store().get_int(key + "Games"), 10 * c);
        // The server's rank is not used: the draw's own, near the event's rank.
        EXPECT_GE(store().get_int(key + "Rank"), rank - 50);
        EXPECT_LE(store().get_int(key + "Rank"), rank + 49);
    }
    const int p = store().get_int("OurTeamPos");
    EXPECT_GE(p, 0);
    EXPECT_LE(p, 6);
    // The table holds indexes from 0 and the TEnemy keys count from 1, hence the one added.
    const int k = velkarn::tournament::kDirectEnemyIndex[static_cast<std::size_t>(p)] + 1;
    EXPECT_EQ(store().get_string("EnemyName"), store().get_string("TEnemy" + std::to_string(k) + "Name"));
    EXPECT_EQ(store().get_string("TourneyWinners").find_first_not_of("01"), std::string::npos);
    EXPECT_EQ(store().get_string("TourneyWinners").size(), 6u);
    EXPECT_EQ(store().get_int("InATournament"), 1);
    EXPECT_EQ(store().get_int("MyGems"), 10 - t->JoiningPrices[0]);
    EXPECT_TRUE(t->TourneyLadderUI->active_self());
    EXPECT_EQ(t->TeamInitials[static_cast<std::size_t>(p)]->text, "OOT");
}

TEST_F(TournamentTest, OurSlotIsNeverTheLast) {
    http.reply = candidates(8);
    std::set<int> seen;
    // StartTournament is called directly, past the payment, so the gems do not run out over the
    // draws. With seven slots drawn evenly, 200 draws leave practically no chance of missing one,
    // so the exact set can be asked for.
    for (int i = 0; i < 200; ++i) {
        t->ChosenTourney = 1;
        t->StartTournament();
        seen.insert(store().get_int("OurTeamPos"));
    }
    EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(TournamentTest, FailedDrawGivesTheGemsBack) {
    // Eight teams, the last of which cannot be stored as it came.
    auto eighth = [](const std::string& from, const std::string& to) {
        std::string r = candidates(8);
        // If the text to replace were not in the reply, replace would throw on the npos position,
        // so a change in the wire format fails the test instead of letting an undamaged reply
        // through.
        return r.replace(r.find(from), from.size(), to);
    };
    // The first three are no usable list of eight; each of the others has a single bad field in
    // its last team, so one bad record must undo the whole draw. The escape \x01 ends before the
    // G, which is not a hex digit.
    for (const std::string& reply :
         {std::string(), candidates(7), std::string("garbage;;;|||"), eighth("Games:70", "Games:-70"),
          eighth("Team Flag:9|", "Team Flag:5000|"), eighth("Team 7 Gaming", "Team 7\x01Gaming"),
          eighth("Team 7 Gaming", std::string(40, 'x'))}) {
        http.reply = reply;
        enter(2, 9);
        // Both the gems on screen and the stored ones must be back at 9, or a restart would bring
        // the loss back.
        EXPECT_EQ(ui->Gems, 9) << reply;
        EXPECT_EQ(store().get_int("MyGems"), 9);
        EXPECT_EQ(store().get_int("InATournament"), 0);
        EXPECT_FALSE(t->TourneyLadderUI->active_self());
        ASSERT_TRUE(t->TourneyDrawFailed->active_self());
        EXPECT_NE(t->TourneyDrawFailedText->text.find(std::to_string(t->JoiningPrices[1]) + " gems"),
                  std::string::npos);
        t->CloseDrawFailed();
    }
}

TEST_F(TournamentTest, TooFewGemsShowsNoGemsAndPaysNothing) {
    http.reply = candidates(8);
    // One gem short of the price, the closest case that must be refused.
    enter(5, t->JoiningPrices[4] - 1);
    EXPECT_TRUE(ui->NoGems->active_self());
    EXPECT_EQ(store().get_int("InATournament"), 0);
    // The refusal comes before the server is asked for candidates.
    EXPECT_TRUE(http.posts.empty());
}

TEST_F(TournamentTest, ConfirmationShowsTheChosenPrice) {
    ui->Gems = 100;
    t->ATourney(1);
    t->TourneySignUp();
    t->ANotSureJoinTourney();
    t->ATourney(2);
    t->TourneySignUp();
    // The second sign-up must fill in the price afresh: had the first one overwritten the only
    // copy of the text, no XXX would be left to replace and the price of event 1 would still show.
    EXPECT_NE(t->SureJoinTourneyText->text.find(std::to_string(t->JoiningPrices[1])), std::string::npos);
    EXPECT_EQ(t->SureJoinTourneyText->text.find("XXX"), std::string::npos);
}

TEST_F(TournamentTest, PlacingsPayAndUnlock) {
    struct Case {
        int tourney, level, stage_before;
        // The stage before the step that ContinueTourney takes: 3 with a win becomes stage 4, the
        // final won, and 1 with a loss becomes stage 2, placing 4.
        bool won;
        int position;  // 0: still running
        // Only first place can raise the level, to the event's number but no lower than it was and
        // no higher than 4: event 1 at level 0 gives 1, at level 3 it stays 3.
        int level_after;
    };
    const std::vector<Case> cases = {
        {1, 0, 3, true, 1, 1},   // won the final of the first event: the second opens
        {1, 3, 3, true, 1, 3},   // an earlier event won again
        {5, 4, 3, true, 1, 4},   // the last event never raises past 4
        {3, 2, 3, false, 2, 2},  // second place
        {2, 1, 2, false, 3, 1},  // lost the semi-final
        {2, 1, 1, false, 4, 1},  // lost the first round
        {2, 1, 1, true, 0, 1},   // won the first round: on to the semi-final
    };
    for (const auto& c : cases) {
        const std::string label =
            "tourney " + std::to_string(c.tourney) + " stage " + std::to_string(c.stage_before);
        // All cases share one world and store, so each key a case depends on is set again here.
        store().set_int("InATournament", 1);
        store().set_int("TourneyPlacing", 0);  // each case is a tournament under way
        store().set_int("ChosenTourney", c.tourney);
        store().set_int("TournamentLevel", c.level);
        store().set_int("TourneyStage", c.stage_before);
        store().set_int("WonTourney", c.won ? 1 : 0);
        store().set_int("OurTeamPos", 2);
        store().set_string("TourneyWinners", "010101");
        t->UpdateTournamentLevel();
        ui->Gems = 50;
        ui->Money = 1000;
        t->ContinueTourney();
        const auto i = static_cast<std::size_t>(c.tourney - 1);
        int gems = 50, gold = 1000;
        if (c.position == 1) gems += t->GemPrizesFirst[i], gold += t->GoldPrizesFirst[i];
        if (c.position == 2) gems += t->GemPrizesSecond[i], gold += t->GoldPrizesSecond[i];
        EXPECT_EQ(ui->Gems, gems) << label;
        EXPECT_EQ(static_cast<int>(ui->Money), gold) << label;
        // Checked only where a prize was paid; otherwise the key may still hold what an earlier
        // case left.
        if (c.position == 1 || c.position == 2) {
            EXPECT_EQ(store().get_int("MyGems"), gems) << label;
        }
        EXPECT_EQ(store().get_int("TournamentLevel"), c.level_after) << label;
        EXPECT_EQ(t->TourneyButtons[1]->interactable, c.level_after >= 1) << label;
        EXPECT_EQ(t->LadderButtons[2]->active_self(), c.position != 0) << label;
        EXPECT_EQ(t->LadderButtons[0]->active_self(), c.position == 0) << label;
        // A reference to the live text, which changes with the label; that is why the rerun below
        // compares with a copy.
        const std::string& text = t->TournamentConclusionText->text;
        if (c.position == 3) {
            EXPECT_NE(text.find("3rd or 4th"), std::string::npos) << label;
        }
        if (c.position == 1) {
            EXPECT_NE(text.find(t->TournamentNames[i]), std::string::npos) << label;
        }
        if (c.position != 0) {
            // Started again on the finished bracket: the same placing, shown, not paid again.
            const std::string shown = text;
            t->ContinueTourney();
            EXPECT_EQ(ui->Gems, gems) << label << " again";
            EXPECT_EQ(static_cast<int>(ui->Money), gold) << label << " again";
            // The stage moved on once, in the first call; a second step would take a finished
            // final past stage 4.
            EXPECT_EQ(store().get_int("TourneyStage"), c.stage_before + 1) << label << " again";
            EXPECT_EQ(store().get_int("TournamentLevel"), c.level_after) << label << " again";
            EXPECT_EQ(t->TournamentConclusionText->text, shown) << label << " again";
            EXPECT_TRUE(t->TournamentConclusion->active_self()) << label << " again";
        }
    }
}

TEST_F(TournamentTest, ResignationFillsTheConclusionWithoutPaying) {
    store().set_int("InATournament", 1);
    store().set_int("ChosenTourney", 2);
    store().set_int("TourneyStage", 3);
    ui->Gems = 5;
    t->Resign();
    EXPECT_TRUE(t->SureToResign->active_self());
    t->WasSureToResign();
    EXPECT_EQ(store().get_int("InATournament"), 0);
    EXPECT_EQ(ui->Gems, 5);
    const std::string& text = t->TournamentConclusionText->text;
    // Resigning counts as losing the match that is due: stage 3 is the final, so the placing is
    // second. The text still says there is no reward, although second place has prizes when it is
    // played out.
    EXPECT_NE(text.find("second place"), std::string::npos);
    EXPECT_NE(text.find("no reward"), std::string::npos);
    EXPECT_EQ(text.find("POSITION"), std::string::npos);
    EXPECT_EQ(store().get_int("TourneyStage"), 3);  // the stage keys stay
}

TEST_F(TournamentTest, WorkedExampleThroughLogIns) {
    store().set_int("InATournament", 1);
    store().set_int("ChosenTourney", 1);
    store().set_int("TourneyStage", 1);
    store().set_int("OurTeamPos", 5);
    store().set_string("TourneyWinners", "100000");
    for (int k = 1; k <= 8; ++k)
        store().set_string("TEnemy" + std::to_string(k) + "Name", "T" + std::to_string(k));
    store().set_int("WonTourney", 1);
    // Stage 1 becomes 2: c3 is "0", so slot 6 won its pair and team 7 waits in the semi-final.
    t->ContinueTourney();
    EXPECT_EQ(store().get_string("EnemyName"), "T7");
    EXPECT_EQ(store().get_int("TourneyStage"), 2);
    // WonTourney is still 1, so this counts as the semi-final won. c4 "0" sends slot 8 on, which
    // c0 "1" gave to slot 1, hence team 2.
    t->ContinueTourney();
    EXPECT_EQ(store().get_string("EnemyName"), "T2");
    EXPECT_TRUE(t->LostImages[9]->active_self());   // (8,9) went to slot 8
    EXPECT_TRUE(t->LostImages[11]->active_self());  // our semi-final slot 10 won
    EXPECT_EQ(t->TeamInitials[10]->text, "OOT");
}

}  // namespace

// A layout file that lacks a slot names it, and the screen builds nothing rather than a bracket
// with a team drawn in the corner.
TEST(TournamentLayout, AMissingRectIsRefusedByNameBeforeAnythingIsBuilt) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / "tourney_layout";
    // The temporary directory may still hold files from an earlier run, and copy_file fails if its
    // target exists.
    fs::remove_all(dir);
    fs::create_directories(dir / "tournament");
    fs::copy_file(fs::path(VELKARN_TEST_ASSETS_DIR) / "tournament" / "tournaments.json",
                  dir / "tournament" / "tournaments.json");
    std::ifstream in(fs::path(VELKARN_TEST_ASSETS_DIR) / "tournament" / "layout.json");
    auto layout = nlohmann::json::parse(in);
    layout["rects"].erase("Slot13");
    // The unnamed stream is closed at the end of this statement, so the whole file is on disk
    // before the screen is built from it.
    std::ofstream(dir / "tournament" / "layout.json") << layout.dump();

    vk::World w;
    auto& canvas = w.create("Canvas");
    auto& m = w.create("UIManager");
    m.add<uimanager>();
    // Counted after the test's own objects are made, so any difference later comes from the build.
    const std::size_t before = w.object_count();
    std::string error;
    EXPECT_EQ(velkarn::tournament::build_tournament_ui(w, canvas, m, dir.string(), &error), nullptr);
    // The quotes are part of the search, so only the exact slot name counts.
    EXPECT_NE(error.find("\"Slot13\""), std::string::npos) << error;
    EXPECT_EQ(w.object_count(), before);
    // Only the uimanager added above: the refused build left no component on the object either.
    EXPECT_EQ(m.components().size(), 1u);
}
