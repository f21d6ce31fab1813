/*
 * Checks the player market: its price rules, the loading of its name list, the daily offer and
 * buying with gems or gold. The offer lives in the store, so a test either writes it beforehand
 * with offer_all or lets the screen draw one from its seed. Buying runs in two steps, a price
 * button that opens a question and a confirmation that pays, and the balance is checked at both.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <set>

#include "fixture.hpp"
#include "velkarn/economy/market_player.hpp"

using namespace velkarn::economy;
using extras_test::Screen;

namespace {

// The profile in write order, to check that a purchase pays before it writes the player.
class LoggingStore : public vk::MemoryStore {
  public:
    // Keys only, in call order and with repeats. Clear it just before the action of interest,
    // since building the screen may write too.
    std::vector<std::string> writes;
    void set_int(const std::string& k, int v) override {
        writes.push_back(k);
        // Passes the value on, so that reads from this store still see it.
        MemoryStore::set_int(k, v);
    }
    void set_float(const std::string& k, float v) override {
        writes.push_back(k);
        MemoryStore::set_float(k, v);
    }
    void set_string(const std::string& k, const std::string& v) override {
        writes.push_back(k);
        MemoryStore::set_string(k, v);
    }
};

// Gives every slot the same player number, so a test knows the price whichever slot is selected.
// The day has to match the device's day, or loading replaces the offer with a fresh draw. Call it
// before load.
void offer_all(vk::KeyValueStore& s, int n, int day) {
    s.set_int("MarketNewDay", day);
    for (int j = 0; j < kMarketSlots; ++j) {
        s.set_int("MarketP" + std::to_string(j) + "PlayerNumb", n);
        s.set_int("MarketP" + std::to_string(j) + "IconNumb", 3);
    }
}

}  // namespace

TEST(MarketRules, LevelLeagueAndPricesFollowTheNameIndex) {
    struct Case {
        int n, level, league, gems, gold;
    } cases[] = {
        {0, 25, 5, 5000, 500000}, {60, 10, 3, 800, 32000}, {99, 0, 0, 0, 0},      {100, 0, 0, 0, 0},
        {72, 7, 2, 392, 10976},   {88, 3, 1, 72, 864},     {84, 4, 1, 128, 2048},
    };
    // The rows fit d = 100 - n with level d / 4, gems d² / 2 and gold d³ / 2, fractions dropped.
    // For n = 72, d is 28: level 7, 392 gems, 10976 gold. For n = 99, d is 1 and everything falls
    // to 0, so a higher index means a cheaper player.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(market_level(c.n), c.level);
        EXPECT_EQ(market_league_index(market_level(c.n)), c.league);
        EXPECT_EQ(market_gem_price(c.n), c.gems);
        EXPECT_EQ(market_gold_price(c.n), c.gold);
    }
    // League edges on the level: 2/3 Bronze-Silver, 5/6, 8/9, 12/13, 17/18.
    int edges[][2] = {{2, 0},  {3, 1},  {5, 1},  {6, 2},  {8, 2}, {9, 3},
                      {12, 3}, {13, 4}, {17, 4}, {18, 5}, {-1, 0}};
    // The last pair covers a level below zero, which must land in the lowest league and not become
    // a negative index.
    for (auto& e : edges) EXPECT_EQ(market_league_index(e[0]), e[1]) << e[0];
}

TEST(MarketRules, StatFieldsHaveAtLeastThreeDigits) {
    EXPECT_EQ(stat_field(7), "007");
    EXPECT_EQ(stat_field(42), "042");
    EXPECT_EQ(stat_field(0), "000");
    EXPECT_EQ(stat_field(124), "124");
    // Three digits are a minimum: a larger value is not cut, so its field gets wider than the
    // others.
    EXPECT_EQ(stat_field(1000), "1000");
}

TEST(MarketContentFile, ShippedListHas101DistinctNamesAndEnoughPortraits) {
    std::ifstream in(std::string(VELKARN_TEST_ASSETS_DIR) + "/economy/market.json");
    auto doc = nlohmann::json::parse(in);
    std::string err;
    auto c = parse_market_content(doc, err);
    ASSERT_TRUE(c) << err;
    // Indices run from 0 to 100, and d = 100 - n in the prices reaches 0 exactly at the last name.
    EXPECT_EQ(c->names.size(), 101u);
    std::set<std::string> distinct(c->names.begin(), c->names.end());
    EXPECT_EQ(distinct.size(), 101u);
    EXPECT_GE(c->icons.size(), 12u);
}

TEST(MarketContentFile, BadListsAreRefusedWithAReason) {
    nlohmann::json good = {{"names", {"A", "B"}},
                           {"icon_count", 4},
                           {"positions", {"Top", "Jungle", "Mid", "Support", "ADC"}},
                           {"position_sprites", {"a", "b", "c", "d", "e"}},
                           {"medals", {"1", "2", "3", "4", "5", "6"}}};
    std::string err;
    // The base list has to pass first. Each bad list is a copy with one change, so a refusal can
    // then be put down to that change.
    ASSERT_TRUE(parse_market_content(good, err)) << err;
    auto too_many = good;
    // One name more than the 101 of the shipped list.
    too_many["names"] = std::vector<std::string>(102, "X");
    auto no_medals = good;
    no_medals.erase("medals");
    auto one_name = good;
    one_name["names"] = {"A"};
    auto four_positions = good;
    four_positions["positions"] = {"Top", "Jungle", "Mid", "Support"};
    for (const auto& bad : {too_many, no_medals, one_name, four_positions}) {
        // Emptied each time, so that the reason left by an earlier list cannot satisfy the check.
        err.clear();
        EXPECT_FALSE(parse_market_content(bad, err));
        EXPECT_FALSE(err.empty());
    }
}

TEST(Market, OfferIsKeptForTheDayOfTheMonthAndRedrawnOnAnotherDay) {
    // Carries the stored values from the first screen to the two later ones, which stand for later
    // visits with the same profile.
    std::map<std::string, int> first;
    {
        Screen s(1);
        s.platform.day = 12;
        s.load();
        ASSERT_TRUE(s.built) << s.error;
        EXPECT_EQ(s.store.get_int("MarketNewDay"), 12);
        first = s.store.ints;
    }
    {
        // The same day of a later month, another seed: the stored offer stays.
        Screen s(99);
        // Copied in before load, because loading is what decides between keeping and redrawing.
        s.store.ints = first;
        s.platform.day = 12;
        s.load();
        auto* m = s.comp<playerMarket>();
        for (int j = 0; j < kMarketSlots; ++j) {
            EXPECT_EQ(m->chosenPlayersNumb[static_cast<std::size_t>(j)],
                      first["MarketP" + std::to_string(j) + "PlayerNumb"]);
            EXPECT_LE(m->chosenPlayersNumb[static_cast<std::size_t>(j)],
                      99);  // the last name is never offered
        }
    }
    {
        Screen s(99);
        s.store.ints = first;
        s.platform.day = 13;
        s.load();
        EXPECT_EQ(s.store.get_int("MarketNewDay"), 13);
        // A new draw may repeat a number in some slot, so the test asks for at least one change
        // and not for all slots to differ.
        int same = 0;
        for (int j = 0; j < kMarketSlots; ++j)
            same += s.store.get_int("MarketP" + std::to_string(j) + "PlayerNumb") ==
                    first["MarketP" + std::to_string(j) + "PlayerNumb"];
        EXPECT_LT(same, kMarketSlots);
    }
}

TEST(Market, StoredSlotsOutsideTheListsAreDrawnAfresh) {
    Screen s;
    offer_all(s.store, 60, 1);
    // 500 is past the end of the names and -3 is below the first portrait. Just these values
    // should be replaced: slot 0 keeps its 60.
    s.store.set_int("MarketP4PlayerNumb", 500);
    s.store.set_int("MarketP5IconNumb", -3);
    s.load();
    auto* m = s.comp<playerMarket>();
    EXPECT_EQ(m->chosenPlayersNumb[0], 60);
    EXPECT_GE(m->chosenPlayersNumb[4], 0);
    EXPECT_LE(m->chosenPlayersNumb[4], 99);
    // The fresh number is also written back, so the next visit on the same day finds a valid
    // offer.
    EXPECT_EQ(s.store.get_int("MarketP4PlayerNumb"), m->chosenPlayersNumb[4]);
    EXPECT_GE(m->chosenIconNumb[5], 0);
}

TEST(Market, StatPointsAreTheLevelsPointsSplitByCounting) {
    // Levels 25, 10 and 0, the two ends of the range and one between.
    for (int n : {0, 60, 99}) {
        SCOPED_TRACE(n);
        Screen s(static_cast<std::uint64_t>(n) + 3);
        offer_all(s.store, n, 1);
        s.load();
        auto* m = s.comp<playerMarket>();
        // Ten players with eight entries each: entry 0 of a group holds the points left over,
        // entries 1 to 7 the seven stats.
        ASSERT_EQ(m->AllPlayerStats.size(), 80u);
        for (std::size_t i = 0; i < 10; ++i) {
            const int remainder = m->AllPlayerStats[8 * i];
            const int stats = std::accumulate(m->AllPlayerStats.begin() + static_cast<long>(8 * i + 1),
                                              m->AllPlayerStats.begin() + static_cast<long>(8 * i + 8), 0);
            // Nothing is lost in the split. For n = 60 the level is 10, so left-over and stats add
            // up to 50.
            EXPECT_EQ(remainder + stats, 5 * market_level(n));
            if (n == 99) {
                EXPECT_EQ(remainder, 0);
            }
            if (n == 0) {
                EXPECT_GE(remainder, 1);  // at most 124 of the 125 points are drawn
            }
            EXPECT_GE(m->AllPlayerAge[i], 18);
            EXPECT_LE(m->AllPlayerAge[i], 24);
            EXPECT_LE(m->AllPlayerPoints[i], 98);
        }
    }
}

TEST(Market, DetailPanelShowsTheSelectedSlot) {
    Screen s;
    offer_all(s.store, 60, 1);
    s.load();
    auto* m = s.comp<playerMarket>();
    // The slot buttons sit on this panel and click finds only what is shown.
    s.ui->ShowPanel(33, true);
    ASSERT_TRUE(s.click("P3"));
    // The chosen index counts from 1 like the button names, while the arrays count from 0; hence
    // the [2] for P3 below.
    EXPECT_EQ(m->chosenPlayerIndex, 3);
    EXPECT_EQ(m->ChosePlayerUIText[0]->text, "Name: " + m->chosenPlayers[2]);
    EXPECT_EQ(m->ChosePlayerUIText[3]->text, "Platinum, " + std::to_string(m->AllPlayerPoints[2]) + " pts");
    EXPECT_EQ(m->ChosePlayerUIText[4]->text, "Level 10");
    EXPECT_EQ(m->ChosePlayerUIText[13]->text, "800 Gems");
    EXPECT_EQ(m->ChosePlayerUIText[14]->text, "32000 Gold");
    EXPECT_EQ(m->AllUIText[6]->text, "10");
    EXPECT_EQ(m->AllUIIcons[4]->sprite, "rank_platinum");
}

TEST(Market, GemsBelowThePriceOpenTheNoGemsPanelOnly) {
    // One gem below the price of player 0 and exactly the price, to pin that an equal balance is
    // enough.
    for (int gems : {4999, 5000}) {
        SCOPED_TRACE(gems);
        Screen s;
        s.new_team();
        offer_all(s.store, 0, 1);
        s.store.set_int("MyGems", gems);
        s.load();
        s.ui->ShowPanel(33, true);
        // The fixture creates this panel active, so without hiding it the check for 4999 gems
        // would pass even if nothing had opened it.
        s.ui->NoGems->set_active(false);
        ASSERT_TRUE(s.click("PlayerBuyGems"));
        EXPECT_EQ(s.ui->NoGems->active_self(), gems < 5000);
        EXPECT_EQ(s.shown("SurePurchasePlayer") != nullptr, gems >= 5000);
        EXPECT_EQ(s.store.get_int("MyGems"), gems);  // asking never pays
    }
}

TEST(Market, GoldPurchaseWritesInOrderAndStoresLevelAndPointsAsExperience) {
    Screen s;
    LoggingStore log;
    // Swapped before load, so everything the screen reads and writes goes through the logging
    // store.
    s.world.services().store = &log;
    s.new_team();
    // new_team wrote into the memory store; move it over.
    log.ints = s.store.ints;
    log.floats = s.store.floats;
    log.strings = s.store.strings;
    offer_all(log, 72, 1);  // level 7
    // Set after the copy, which would otherwise bring back the 2000 gold of new_team, too little
    // for a price of 10976.
    log.set_float("MyGold", 20000.f);
    s.load();
    auto* m = s.comp<playerMarket>();
    // Slot 2 as a level-7 support with 45 points.
    m->AllPlayerPositions[1] = 3;
    // Changed after load, because loading draws these values at random. Slot 2 is array index 1,
    // and its stats begin at 8 + 1, after its left-over entry at 8.
    m->AllPlayerPoints[1] = 45;
    m->AllPlayerAge[1] = 21;
    m->AllPlayerStats[8 + 1] = 7;
    m->AllPlayerStats[8 + 2] = 42;
    s.ui->ShowPanel(33, true);
    ASSERT_TRUE(s.click("P2"));
    ASSERT_TRUE(s.click("PlayerBuyGold"));
    ASSERT_TRUE(s.shown("SurePurchasePlayer"));
    // Drops what building and opening the screen wrote, leaving the purchase alone to be examined.
    log.writes.clear();
    ASSERT_TRUE(s.click("SurePurchase"));
    EXPECT_FALSE(s.shown("SurePurchasePlayer"));
    EXPECT_FLOAT_EQ(log.get_float("MyGold"), 20000.f - 10976.f);
    // Level times 100 plus points: 7 * 100 + 45.
    EXPECT_EQ(log.get_int("MySuppExp"), 745);
    EXPECT_EQ(log.get_int("MySuppAge"), 21);
    EXPECT_EQ(log.get_string("MySuppName"), m->chosenPlayers[1]);
    EXPECT_EQ(log.get_int("MySuppIcon"), 3);
    const std::string stats = log.get_string("MySuppStats");
    ASSERT_EQ(stats.size(), 21u);
    // The first two stats, 7 and 42, as fields of three digits joined without separators.
    EXPECT_EQ(stats.substr(0, 6), "007042");
    std::vector<std::string> order;
    for (auto& k : log.writes)
        if (k == "MyGold" || k.rfind("MySupp", 0) == 0)
            if (std::find(order.begin(), order.end(), k) == order.end()) order.push_back(k);
    std::vector<std::string> want = {"MyGold",      "MySuppName", "MySuppIcon",
                                     "MySuppStats", "MySuppExp",  "MySuppAge"};
    // Fatal when too few keys were written, since the next line takes the first six.
    ASSERT_GE(order.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 6), want);
    // The screen shows the players panel and leaves the market; the offer is unchanged.
    EXPECT_FALSE(s.ui->Panel(33)->active_self());
    EXPECT_EQ(m->chosenPlayersNumb[1], 72);
    EXPECT_EQ(log.get_int("MarketPlayersBought"), 1);
}

TEST(Market, CancelledPurchaseChangesNothing) {
    Screen s;
    s.new_team();
    offer_all(s.store, 90, 1);
    s.load();
    s.ui->ShowPanel(33, true);
    // The team's 2000 gold covers this cheap player, so the question opens and there is something
    // to cancel.
    ASSERT_TRUE(s.click("PlayerBuyGold"));
    ASSERT_TRUE(s.click("NotSurePurchase"));
    EXPECT_FALSE(s.shown("SurePurchasePlayer"));
    EXPECT_FLOAT_EQ(s.store.get_float("MyGold"), 2000.f);
    EXPECT_EQ(s.store.get_string("MyTopName"), "Ama");
}

TEST(Market, GemsSpentWhileAskingAreNotTakenTwice) {
    Screen s;
    s.new_team();
    offer_all(s.store, 90, 1);  // 50 gems
    // Enough for the first check, which lets the question open.
    s.store.set_int("MyGems", 60);
    s.load();
    s.ui->ShowPanel(33, true);
    ASSERT_TRUE(s.click("PlayerBuyGems"));
    s.store.set_int("MyGems", 20);  // a restore lowered the balance meanwhile
    // Hidden again, so that finding it active afterwards proves the confirmation opened it.
    s.ui->NoGems->set_active(false);
    ASSERT_TRUE(s.click("SurePurchase"));
    // The balance is read again on confirming: 20 is below the price, so nothing is taken and the
    // old player keeps the place.
    EXPECT_EQ(s.store.get_int("MyGems"), 20);
    EXPECT_TRUE(s.ui->NoGems->active_self());
    EXPECT_EQ(s.store.get_string("MyTopName"), "Ama");
}
