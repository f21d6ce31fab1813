// The ladder download, the league views and the ranked opponent.
#include "ladder.hpp"
#include "online_fixture.hpp"
#include "velkarn/online/account_manager.hpp"
#include "velkarn/online/server_data_loader.hpp"
#include "velkarn/wire/team_list.hpp"

namespace vt {
namespace {

using velkarn::online::ServerDataLoader;
using velkarn::wire::TeamRecord;

// Checks how a ladder reply becomes the rank panel and how an opponent is then requested.
// ReadLadder parses the text into parallel lists, MakeRankLadder builds rows for the league the
// screen has on view, and GetEnemy sends a rank position to search around. Some tests feed reply
// text straight in through view(), others pump the world while the loader talks to the fixture's
// server. Our own team is recognised by the stored MyTeamName, so tests that need it set that key
// or log in first.
TEST(LadderLeague, RankValuesSplitIntoLeagueAndPoints) {
    // The hundreds give the league and the remainder the points, up to league 6, which has no
    // upper end: 745 is league 6 with 145 points, not league 7. Rank 0 gives no league and no
    // points.
    struct Case {
        int rank, league, points;
    } cases[] = {{100, 1, 0},  {199, 1, 99},  {599, 5, 99}, {600, 6, 0},
                 {650, 6, 50}, {745, 6, 145}, {0, 0, 0}};
    for (auto& c : cases) {
        const auto lp = velkarn::online::ladder_league(c.rank);
        EXPECT_EQ(lp.league, c.league) << c.rank;
        EXPECT_EQ(lp.points, c.points) << c.rank;
    }
}

// A ladder of `before` teams of league 2 above ours, then ours, then `after` more, then league 1.
std::string ladder(int before, int after, const std::string& me) {
    // Ranks must fall all the way down for the positions to make sense. Ours is 299 - before and
    // the next team has 250, so before has to stay under 49; after may be at most 51, or the lower
    // teams drop out of league 2.
    std::vector<TeamRecord> r;
    int pos = 1;
    for (int i = 0; i < before; ++i)
        r.push_back({pos, 299 - i, "Above " + std::to_string(i), 1, 3, pos}), ++pos;
    r.push_back({pos, 299 - before, me, 2, 4, pos}), ++pos;
    for (int i = 0; i < after; ++i)
        r.push_back({pos, 250 - i, "Below " + std::to_string(i), 1, 3, pos}), ++pos;
    // Ranks 150 to 146, so a view of league 2 has teams below it that it must leave out.
    for (int i = 0; i < 5; ++i) r.push_back({pos, 150 - i, "Bronze " + std::to_string(i), 1, 3, pos}), ++pos;
    return velkarn::wire::format_team_list(r);
}

class Ladder : public OnlineTest {
  protected:
    // Looked up on every call, and null until the scene holding UIManager exists; pump conditions
    // therefore test it before using it.
    ServerDataLoader* loader() { return on_ui<ServerDataLoader>(); }
    // Feeds a reply to the panel without a download. The lists must be filled before the rows are
    // built from them.
    void view(const std::string& reply, int league_on_view) {
        loader()->hasEnemy = true;  // the view alone, no opponent request
        loader()->ReadLadder(reply);
        loader()->hasRankData = true;
        // The screen counts leagues from 0 while the tests count from 1, so league 2 is stored as
        // 1.
        screen->curRankLadder = league_on_view - 1;
        loader()->MakeRankLadder();
        frames(1);
    }
    // Collects one text from every row: item 1 is the number, 2 the name, 3 the points. Empty
    // slots in Rows are skipped, so an index here matches Rows only when no slot before it is
    // empty.
    std::vector<std::string> column(std::size_t item) {
        std::vector<std::string> out;
        for (auto& row : loader()->Rows)
            if (row) out.push_back(row->get<velkarn::online::InstItems>()->Text(item)->text);
        return out;
    }
};

TEST_F(Ladder, OwnLeagueAtPositionTenShowsTwentyRows) {
    store.set_string("MyTeamName", "Us");
    screen->myRankLeague = 2;
    load_management();
    // Our rank is 290, tenth of 25 teams in league 2, so the view is cut at twenty rows and not by
    // running out of teams.
    view(ladder(9, 15, "Us"), 2);
    EXPECT_EQ(loader()->OurLadderPosition, 10);
    const auto numbers = column(1);
    ASSERT_EQ(numbers.size(), 20u);
    EXPECT_EQ(numbers.front(), "1");
    EXPECT_EQ(numbers.back(), "20");
    EXPECT_EQ(column(2)[9], "Us");
    auto* ours = loader()->Rows[9]->get<velkarn::online::InstItems>()->Text(2);
    EXPECT_FLOAT_EQ(ours->color.g, loader()->itsMeColor.g);
    // As many children as rows means that no separator was added.
    EXPECT_EQ(loader()->RankLadderContent->child_count(), 20u);
}

TEST_F(Ladder, OwnLeagueAtPositionElevenShowsTenRowsASeparatorAndOurRow) {
    store.set_string("MyTeamName", "Us");
    screen->myRankLeague = 2;
    load_management();
    // One team more above us than in the test before: at place 11 the long list gives way to the
    // top ten plus our own row.
    view(ladder(10, 15, "Us"), 2);
    EXPECT_EQ(loader()->OurLadderPosition, 11);
    EXPECT_EQ(loader()->ourLeagueRank, 11);
    const auto numbers = column(1);
    ASSERT_EQ(numbers.size(), 11u);
    EXPECT_EQ(numbers[9], "10");
    EXPECT_EQ(numbers[10], "11");  // our row shows our league position
    EXPECT_EQ(column(2)[10], "Us");
    // Eleven rows and the separator, which sits at index 10, between the tenth row and ours. It is
    // a child of the content but not an entry in Rows.
    ASSERT_EQ(loader()->RankLadderContent->child_count(), 12u);
    EXPECT_EQ(loader()->RankLadderContent->child(10)->name(), "RankSeparator");
}

TEST_F(Ladder, AnotherLeagueShowsElevenRowsWithoutRepeatedNames) {
    store.set_string("MyTeamName", "Us");
    screen->myRankLeague = 2;
    std::vector<TeamRecord> r;
    // Sixteen teams share 13 names: Gold 0 to Gold 2 come again at positions 14 to 16. Ranks 399
    // to 384 keep them all in league 3.
    for (int i = 0; i < 16; ++i) r.push_back({i + 1, 399 - i, "Gold " + std::to_string(i % 13), 1, 1, i + 1});
    load_management();
    view(velkarn::wire::format_team_list(r), 3);
    const auto names = column(2);
    ASSERT_EQ(names.size(), 11u);
    // A set drops duplicates, so equal sizes mean that every name shown is different.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 11u);
    EXPECT_EQ(column(1).back(), "11");
}

// The short ladder a server offers must give the rank panel exactly what the whole ladder gives:
// the same rows, numbers, colours and positions, and the same centre for the opponent request.
TEST_F(Ladder, ShortLadderShowsWhatTheWholeLadderShows) {
    struct Case {
        const char* what;
        std::vector<int> league_sizes;  // Challenger down to Bronze
        int our_league, our_place;      // our place in our league from 1; 0: not on the ladder
        int my_rank_league, on_view;    // the profile's league, the league on view
    } cases[] = {
        {"tenth of own league", {3, 0, 25, 40, 30, 25}, 3, 10, 3, 3},
        {"eleventh of own league", {3, 0, 25, 40, 30, 25}, 3, 11, 3, 3},
        {"deep in own league", {3, 0, 25, 80, 30, 25}, 3, 57, 3, 3},
        {"last of the ladder", {3, 4, 25, 40, 30, 25}, 1, 25, 1, 1},
        {"another league on view", {3, 4, 25, 40, 30, 25}, 3, 33, 3, 4},
        {"a small league on view", {3, 4, 25, 40, 30, 25}, 3, 33, 3, 6},
        {"profile league ahead of the ladder", {3, 4, 25, 40, 30, 25}, 3, 33, 4, 4},
        {"not on the ladder", {3, 4, 25, 40, 30, 25}, 3, 0, 3, 3},
    };
    http->failing.insert("/Velkarn/updateranks.php");  // the scene's own download stays out of it
    // Loaded once for all cases, so the loader carries its state from one case into the next.
    load_management();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TeamRecord> teams;
        // Builds leagues 6 down to 1, each starting at its hundred plus 99: a league 3 of 80 teams
        // runs from 399 to 320. A size above 100 would spill into the league below.
        for (int l = 6; l >= 1; --l) {
            const int size = c.league_sizes[static_cast<std::size_t>(6 - l)];
            for (int i = 0; i < size; ++i) {
                // our_place counts from 1 and i from 0; a place of 0 matches no team, which leaves
                // us off the ladder.
                const bool us = l == c.our_league && i + 1 == c.our_place;
                teams.push_back({static_cast<std::int64_t>(teams.size() + 1), l * 100 + 99 - i,
                                 us ? "Us" : "T" + std::to_string(l) + "-" + std::to_string(i), l, 3, 0});
            }
        }
        const auto snap = velkarn::server::Ladder::build(teams);
        const auto whole = snap->serialized;
        const auto part = velkarn::server::ladder_view(*snap, "Us");
        // Were the short reply as long as the whole one, the comparisons below would prove
        // nothing.
        ASSERT_LT(part.size(), whole.size());

        // Copies of everything the panel shows, taken because the next view rebuilds the rows.
        struct Seen {
            std::vector<std::string> numbers, names, points;
            std::vector<float> green;
            std::size_t children = 0;
            int our_ladder_position = 0, our_league_rank = 0, our_league = 0, centre = 0;
        };
        auto see = [&](const std::string& reply) {
            store.set_string("MyTeamName", "Us");
            screen->myRankLeague = c.my_rank_league;
            // Cleared so that values left by the previous reply cannot pass for results of this
            // one, above all when we are not on the ladder.
            loader()->OurLadderPosition = 0;
            loader()->ourLeagueRank = 0;
            loader()->ourTeamsLeague = 0;
            view(reply, c.on_view);
            Seen s{column(1),
                   column(2),
                   column(3),
                   {},
                   loader()->RankLadderContent->child_count(),
                   loader()->OurLadderPosition,
                   loader()->ourLeagueRank,
                   loader()->ourTeamsLeague,
                   0};
            // Fills the list left empty above; the green channel of the name is enough to tell
            // which row has our colour.
            for (auto& row : loader()->Rows)
                s.green.push_back(row->get<velkarn::online::InstItems>()->Text(2)->color.g);
            // The opponent request is centred where the rules centre it.
            loader()->hasEnemy = false;
            // Requests from earlier cases stay in the log, so the wait is for the count to grow,
            // not for it to be above zero.
            const auto asked = http->count("/Velkarn/getenemy.php");
            loader()->GetEnemy(false);
            EXPECT_TRUE(
                pump([&] { return http->count("/Velkarn/getenemy.php") > asked && http->in_flight() == 0; }));
            // Searched from the end to get the request just made.
            for (auto it = http->requests.rbegin(); it != http->requests.rend(); ++it)
                if (it->path == "/Velkarn/getenemy.php") {
                    s.centre = std::stoi(it->field("rank"));
                    break;
                }
            // Without a team on the ladder the search is centred on its last position. With 127
            // teams the value sent must then lie between 113 and 140.
            const int expected = c.our_place > 0 ? [&] {
                for (const auto& t : snap->teams)
                    if (t.name == "Us") return t.rank_position;
                return 0;
            }()
                                                 : static_cast<int>(teams.size());
            EXPECT_GE(s.centre, expected - 14);
            EXPECT_LE(s.centre, expected + 13);
            return s;
        };
        // The whole ladder is shown first, then the short one. Their centres are not compared with
        // each other, as see() holds each only to a range.
        const Seen a = see(whole), b = see(part);
        EXPECT_EQ(a.numbers, b.numbers);
        EXPECT_EQ(a.names, b.names);
        EXPECT_EQ(a.points, b.points);
        EXPECT_EQ(a.green, b.green);
        EXPECT_EQ(a.children, b.children);
        EXPECT_EQ(a.our_ladder_position, b.our_ladder_position);
        EXPECT_EQ(a.our_league_rank, b.our_league_rank);
        EXPECT_EQ(a.our_league, b.our_league);
        // Two empty panels would pass every comparison above.
        EXPECT_FALSE(a.numbers.empty());
    }
}

TEST_F(Ladder, TheDownloadAsksForTheShortLadder) {
    insert_team(*this, "short@example.com", "short-pw", "Zq Short Us");
    // The login keys are stored before the scene loads, so that it signs in by itself and starts
    // the download.
    store.set_string("AutoEmail", "short@example.com");
    store.set_string("AutoPassword", "short-pw");
    store.set_int("AutoLogIn", 1);
    load_management();
    // An opponent is the last step of the chain, so the ladder request is in the log by then.
    ASSERT_TRUE(pump([&] { return loader() && loader()->hasEnemy; }));
    // Overwritten by each matching request, so the latest one decides.
    bool asked = false;
    for (auto& r : http->requests)
        if (r.path == "/Velkarn/getusersv2.php")
            asked = r.field("ladderviewPost") == "1" && r.field("teamnamePost") == "Zq Short Us";
    EXPECT_TRUE(asked);
}

TEST_F(Ladder, RecordWithIdZeroIsSkippedWithoutShiftingTheRest) {
    load_management();
    const std::string reply =
        "ID:1|Rank:300|Team Name:A|Team Flag:1|Games:1|RankPosition:1;"
        "ID:0|Rank:290|Team Name:Ghost|Team Flag:1|Games:1|RankPosition:2;"
        "ID:3|Rank:280|Team Name:C|Team Flag:4|Games:9|RankPosition:3;"
        "Rank:270|Team Name:Broken;"
        "trailer never read|ID:9";
    // Records end at a semicolon, so the trailer after the last one is not read. The Ghost record
    // with ID 0 and the Broken one without an ID add nothing to the lists.
    EXPECT_EQ(loader()->ReadLadder(reply), 1);
    EXPECT_EQ(loader()->userTeamNames, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(loader()->userIDs, (std::vector<int>{1, 3}));
    EXPECT_EQ(loader()->userFlags, (std::vector<int>{1, 4}));
    EXPECT_EQ(loader()->Games, (std::vector<int>{1, 9}));
    // The lists stay parallel, with C at index 1 in each, but its position is the 3 from the
    // record and not its place among the teams kept.
    EXPECT_EQ(loader()->userRankPosition, (std::vector<int>{1, 3}));
    // Derived from the ranks: 300 is league 3 with 0 points, 280 is league 2 with 80.
    EXPECT_EQ(loader()->userLeagues, (std::vector<int>{3, 2}));
    EXPECT_EQ(loader()->userPoints, (std::vector<int>{0, 80}));
}

TEST_F(Ladder, GetDataValueKeepsThePreviousValueForAMissingKey) {
    load_management();
    auto* l = loader();
    // The last value found is kept between calls, so the order of these four checks matters: "Red
    // Fox" comes back until a key is found again.
    EXPECT_EQ(l->GetDataValue("ID:4|Team Name:Red Fox|Games:2", "Team Name:"), "Red Fox");
    EXPECT_EQ(l->GetDataValue("ID:4|Games:2", "Rank:"), "Red Fox");
    EXPECT_EQ(l->GetDataValue("", "Games:"), "Red Fox");
    EXPECT_EQ(l->GetDataValue("ID:4|Games:2", "Games:"), "2");
}

TEST_F(Ladder, TheChainDownloadsTheLadderAndStoresAnOpponent) {
    insert_team(*this, "lad@example.com", "ladder-pw", "Zq Ladder Us");
    store.set_string("AutoEmail", "lad@example.com");
    store.set_int("AutoLogIn", 1);
    load_management();
    store.set_string("AutoPassword", "ladder-pw");
    ASSERT_TRUE(pump([&] { return loader() && loader()->hasEnemy; }));
    const std::size_t teams = loader()->userTeamNames.size();
    // The 40 seeded teams and ours.
    EXPECT_EQ(teams, static_cast<std::size_t>(seed_teams) + 1);
    // An index into the lists, used as one below, so 0 is a valid result.
    EXPECT_GE(loader()->ourGlobalRank, 0);
    EXPECT_EQ(loader()->ourTeamsLeague, 1);
    const std::string enemy = store.get_string("EnemyName");
    EXPECT_FALSE(enemy.empty());
    EXPECT_NE(enemy, "Zq Ladder Us");
    // 100 is the lowest rank of league 1.
    EXPECT_GE(store.get_int("EnemyRank"), 100);
    bool known = false;
    // The opponent must be one of the teams just downloaded.
    for (auto& n : loader()->userTeamNames) known = known || n == enemy;
    EXPECT_TRUE(known);

    // The search is centred on our own place.
    const int ours = loader()->userRankPosition[static_cast<std::size_t>(loader()->ourGlobalRank)];
    for (auto& r : http->requests)
        if (r.path == "/Velkarn/getenemy.php") {
            const int sent = std::stoi(r.field("rank"));
            EXPECT_GE(sent, ours - 14);
            EXPECT_LE(sent, ours + 13);
        }

    // A second download replaces the lists instead of adding to them.
    loader()->start_routine(loader()->GetRanks());
    ASSERT_TRUE(pump([&] { return http->in_flight() == 0 && loader()->userTeamNames.size() == teams; }));
    // A few more frames, so that a late append would show: the lists must still hold 41 entries,
    // not 82.
    frames(3);
    EXPECT_EQ(loader()->userTeamNames.size(), teams);
    EXPECT_EQ(loader()->userRank.size(), teams);
}

TEST_F(Ladder, AFailedOpponentRequestLeavesTheKeysAndIsAskedAgain) {
    insert_team(*this, "opp@example.com", "opp-pw", "Zq Opp Us");
    store.set_string("AutoEmail", "opp@example.com");
    store.set_string("AutoPassword", "opp-pw");
    store.set_int("AutoLogIn", 1);
    // Recognisable values, so that a failed request overwriting them would be noticed.
    store.set_string("EnemyName", "Previous");
    store.set_int("EnemyRank", 321);
    http->failing.insert("/Velkarn/getenemy.php");
    load_management();
    // hasEnemy stays false here, so the wait is on the request having been made and answered.
    ASSERT_TRUE(pump([&] { return http->count("/Velkarn/getenemy.php") >= 1 && http->in_flight() == 0; }));
    frames(3);
    EXPECT_FALSE(loader()->hasEnemy);
    EXPECT_EQ(store.get_string("EnemyName"), "Previous");
    EXPECT_EQ(store.get_int("EnemyRank"), 321);

    // The ranked queue asks again; now the server answers and the match may start.
    http->failing.clear();
    loader()->GetEnemy(true);
    ASSERT_TRUE(pump([&] { return loader()->hasEnemy; }));
    EXPECT_NE(store.get_string("EnemyName"), "Previous");
    // Counted over the whole test: the failed request did not move on to the next scene, and the
    // successful one did so once.
    EXPECT_EQ(screen->toNextScene, 1);
}

}  // namespace
}  // namespace vt
