// The strategy lab: its figures, its verdict, cancelling, and the same results as velkarn-sim; and
// velkarn-sim's stat-effects file, which the game's stat tooltips read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "velkarn/lab/lab.hpp"

namespace lab = velkarn::lab;
using velkarn::sim::MatchOutcome;

namespace {

// A win is told by winner matching users_team, so a lost match names team 2 as winner. Finished is
// set here, and a test that wants a capped match has to clear it afterwards.
MatchOutcome outcome(bool user_won, double minutes = 30) {
    MatchOutcome m;
    m.finished = true;
    m.users_team = 1;
    m.winner = user_won ? 1 : 2;
    m.minutes = minutes;
    return m;
}

// The position in the string stands for the seed, so two strings of equal length pair up character
// by character. Minutes rise from 20 by one a match, which gives each match of a list its own
// length.
std::vector<MatchOutcome> outcomes(const std::string& wins) {  // "1101": won, won, lost, won
    std::vector<MatchOutcome> v;
    for (char c : wins) v.push_back(outcome(c == '1', 20 + static_cast<double>(v.size())));
    return v;
}

// The interval comes from the per-seed differences, not from the two win rates taken apart. That
// is why "1010" against itself has no width at all, while "1100" against "0011", with the same two
// wins a side, has a wide one.
TEST(LabFigures, PairedDifferenceAndItsInterval) {
    struct Case {
        const char *base, *variant;
        double diff, lo, hi;
    };
    // The expected bounds are the mean difference plus or minus 1.96 standard errors, in points
    // with one decimal. For "1100" / "0011" the differences are -1, -1, 1, 1: deviation 1.155,
    // divided by the root of 4 gives 0.577, times 1.96 is 113.2 points. In the last row one seed
    // of ten turned: mean 10, standard error 10, so 10 minus 19.6 and 10 plus 19.6.
    const Case cases[] = {
        {"0000", "0000", 0, 0, 0},           // nothing differs: no doubt either
        {"0000", "1111", 100, 100, 100},     // every seed turned: certain
        {"1010", "1010", 0, 0, 0},           // the same wins on the same seeds: no difference at all
        {"1100", "0011", 0, -113.2, 113.2},  // as many wins, on other seeds: the difference is unsure
        {"0000000000", "1000000000", 10, -9.6, 29.6},
    };
    for (const auto& c : cases) {
        const auto f = lab::figures(outcomes(c.base), outcomes(c.variant));
        EXPECT_DOUBLE_EQ(f.diff, c.diff) << c.base << " / " << c.variant;
        EXPECT_DOUBLE_EQ(f.diff_lo, c.lo) << c.base << " / " << c.variant;
        EXPECT_DOUBLE_EQ(f.diff_hi, c.hi) << c.base << " / " << c.variant;
    }
}

// Wins and the median treat a capped match differently: it is no win, yet its length still counts.
// Lengths 40, 30 and 20 make match 1 the middle one, and that is the capped match.
TEST(LabFigures, AnUnfinishedMatchIsNoWinAndTheMedianMatchIsTheMiddleOne) {
    std::vector<MatchOutcome> ms = outcomes("111");
    // The winner field still says team 1, so the count of 2 comes out only if the finished flag is
    // looked at as well.
    ms[1].finished = false;  // capped: nobody won
    // Each match carries its own index as its gold curve, so the curve that comes back shows which
    // match was picked as the median.
    for (std::size_t i = 0; i < ms.size(); ++i) ms[i].gold_diff_by_minute = {static_cast<int>(i)};
    ms[0].minutes = 40, ms[1].minutes = 30, ms[2].minutes = 20;
    const auto f = lab::figures(ms, ms);
    EXPECT_EQ(f.base.wins, 2);
    EXPECT_DOUBLE_EQ(f.base.median_minutes, 30);
    EXPECT_EQ(f.base.median_match_gold, std::vector<int>{1});
}

// The wording depends on the rounded difference alone: 0.2 rounds to 0 and reads "about as often",
// while 1 reads "more often" although its interval spans zero. Bounds are rounded too, -2.6 to -3
// and 4.4 to 4, and exactly 1 takes the singular "point".
TEST(LabFigures, TheVerdictSaysItInWords) {
    struct Case {
        double diff, lo, hi;
        const char* said;
    };
    const Case cases[] = {
        {6, 2, 10, "the variant wins 6 points more often, 95 % sure it is between 2 and 10"},
        {-6.4, -10.2, -2.6, "the variant wins 6 points less often, 95 % sure it is between -10 and -3"},
        {1, -3, 5, "the variant wins 1 point more often, 95 % sure it is between -3 and 5"},
        {0.2, -4, 4.4, "the variant wins about as often, 95 % sure it is between -4 and 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(lab::verdict(c.diff, c.lo, c.hi), c.said);
}

// A refused setup must still give back a run, already finished and carrying an error, so that a
// caller polling for the end does not wait for matches that were never queued.
TEST(LabSetup, BadAsksAreRefusedInWords) {
    const auto base = [] {
        lab::LabSetup s;
        s.profile = velkarn::sim::default_profile();
        return s;
    };
    struct Case {
        const char* what;
        void (*spoil)(lab::LabSetup&);
    };
    // Each row spoils one thing in an otherwise valid setup, so the refusal can have no other
    // cause.
    const Case cases[] = {
        {"no matches", [](lab::LabSetup& s) { s.matches = 0; }},
        {"grouping off its cycle", [](lab::LabSetup& s) { s.variant.grouping = 11; }},
        {"support style 2", [](lab::LabSetup& s) { s.variant.laning[3] = 2; }},
        {"four picks",
         [](lab::LabSetup& s) {
             s.variant.picks = {"a", "b", "c", "d"};
         }},
        {"stat 8",
         [](lab::LabSetup& s) {
             // Stats are numbered from 1 and a stat string has 21 digits, three a stat, so 7 is
             // the last and 8 would point past the end.
             s.variant.raise = lab::Variant::StatRaise{0, 8, 1};
         }},
        {"short stat string",
         [](lab::LabSetup& s) {
             s.variant.signing = lab::Variant::Signing{1, "X", "123"};
         }},
        {"rank below any league",
         [](lab::LabSetup& s) {
             s.opponent = {lab::Opponent::Kind::Rank, 5, ""};
         }},
        {"no stored opponent", [](lab::LabSetup& s) { s.profile.ints.erase("EnemyRank"); }},
    };
    for (const auto& c : cases) {
        auto s = base();
        // Checked before spoiling: if the default setup were itself refused, every row below would
        // pass without proving anything.
        EXPECT_TRUE(lab::check(s).empty());
        c.spoil(s);
        vk::InlineJobRunner jobs;
        auto run = lab::LabRun::start(s, jobs);
        EXPECT_FALSE(run->error().empty()) << c.what;
        EXPECT_TRUE(run->finished()) << c.what;
        EXPECT_EQ(jobs.queued(), 0u) << c.what << ": nothing may run";
    }
}

// apply_strategy may touch only the tactical keys, whereas apply_variant also trains players and
// signs new ones. The same variant goes through both, to show what the first leaves out.
TEST(LabSetup, OnlyTheStrategyIsApplied) {
    lab::Variant v;
    v.grouping = 12;
    v.laning[1] = 2;
    v.raise = lab::Variant::StatRaise{2, 3, 4};
    v.signing = lab::Variant::Signing{0, "New", std::string(21, '9')};
    vk::MemoryStore profile = velkarn::sim::default_profile();
    vk::MemoryStore applied = profile;
    lab::apply_strategy(v, applied);
    EXPECT_EQ(applied.get_int("MyGrouping"), 12);
    EXPECT_EQ(applied.get_int("MyJ2Laning"), 2);
    // With the two expected changes put back, the whole maps must equal the untouched profile,
    // which catches a write to a key nobody thought to list here.
    applied.set_int("MyGrouping", profile.get_int("MyGrouping"));
    applied.set_int("MyJ2Laning", profile.get_int("MyJ2Laning"));
    EXPECT_EQ(applied.ints, profile.ints);
    EXPECT_EQ(applied.strings, profile.strings);  // names and stats untouched

    vk::MemoryStore copy = profile;
    lab::apply_variant(v, copy);
    // The raise is {2, 3, 4}: role 2 is Mid, stat 3 takes the digits at offsets 6 to 8, and four
    // trainings add 4 to the 3 already there.
    EXPECT_EQ(copy.get_string("MyMidStats").substr(6, 3), "007");  // 3 and four trainings
    EXPECT_EQ(copy.get_string("MyTopName"), "New");
}

// Cancelling does not empty the queue. The jobs left must still be polled through before the run
// counts as finished, and the two matches already played give no partial figures.
TEST(LabRun, ACancelledRunEndsWithoutFigures) {
    lab::LabSetup s;
    s.profile = velkarn::sim::default_profile();
    s.matches = 50;
    s.variant.swap = 1;
    vk::InlineJobRunner jobs;
    auto run = lab::LabRun::start(s, jobs);
    // 50 seeds, each played once with the base and once with the variant.
    EXPECT_EQ(run->total(), 100);
    // This runner has no budget, so a poll plays one slice and a match takes many. The cap on
    // slices keeps a stuck run from looping forever.
    for (int slices = 0; run->done() < 2 && slices < 10000; ++slices) jobs.poll();  // two whole matches
    EXPECT_EQ(run->done(), 2);
    run->cancel();
    while (jobs.queued()) jobs.poll();  // the rest are skipped, not played
    EXPECT_TRUE(run->finished());
    EXPECT_TRUE(run->cancelled());
    EXPECT_EQ(run->figures(), nullptr);
}

// velkarn-sim's per-match lines for the same profile and seeds.
std::vector<bool> sim_wins(const std::string& args, int n) {
    // The seed is fixed at 7 here, so a setup compared with these results needs the same seed and
    // the same number of matches.
    const std::string cmd = std::string(VELKARN_SIM_BIN) + " --seed 7 --matches " + std::to_string(n) +
                            " --jobs 2 --output matches " + args;
    std::vector<bool> wins;
    std::FILE* p = popen(cmd.c_str(), "r");
    // The empty list is not taken for a result: the caller compares its size with the number of
    // matches and stops there.
    if (!p) return wins;
    std::string out;
    char buf[4096];
    for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, got);
    pclose(p);
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        wins.push_back(nlohmann::json::parse(line)["user_won"].get<bool>());
    return wins;
}

// The same seeds must give the same wins whether they are played by the lab on threads, by the
// command-line tool or in slices on one thread. A result that depended on shared state or on
// finishing order would break one of these comparisons.
TEST(LabRun, TheFiguresAreVelkarnSimsForTheSameSeeds) {
    constexpr int n = 6;
    lab::LabSetup s;
    s.profile = velkarn::sim::default_profile();
    s.matches = n;
    s.seed = 7;
    s.variant.grouping = 10;
    s.variant.laning[4] = 2;
    std::string err;
    const auto f = lab::run_and_wait(s, 3, err);
    ASSERT_TRUE(err.empty()) << err;
    // The setup changes only the last lane, but the option spells out all five, so its first four
    // values have to stay equal to what the default profile plays.
    const auto base = sim_wins("", n), variant = sim_wins("--grouping 10 --laning 0,1,0,0,2", n);
    ASSERT_EQ(base.size(), static_cast<std::size_t>(n));
    ASSERT_EQ(variant.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(f.base.wins, std::count(base.begin(), base.end(), true));
    EXPECT_EQ(f.variant.wins, std::count(variant.begin(), variant.end(), true));
    // The figures are whole matches, not a side effect of the order threads finish in.
    EXPECT_EQ(lab::run_and_wait(s, 1, err).to_json(), f.to_json());
    // Nor of the runner: as the browser plays them, in slices between frames on the one thread.
    vk::InlineJobRunner sliced(5);
    // The bound of 1000 polls keeps a run that never ends from hanging the test.
    auto run = lab::LabRun::start(s, sliced);
    int frames = 0;
    for (; !run->finished() && frames < 1000; ++frames) sliced.poll();
    ASSERT_NE(run->figures(), nullptr) << run->error();
    EXPECT_EQ(run->figures()->to_json(), f.to_json());
    EXPECT_GT(frames, 1) << "a 5 ms slice played every match at once";
    // A frame with no time to spare plays a slice of a match, not a whole one.
    vk::InlineJobRunner tight;
    auto one = lab::LabRun::start(s, tight);
    tight.poll();
    EXPECT_EQ(one->done(), 0);
    one->cancel();
}

}  // namespace

namespace {

// velkarn-sim --stat-effects on a scratch copy of a content file: its exit code and the file after.
std::pair<int, std::string> stat_effects(const std::string& content) {
    // A file of each test's own: ctest runs them side by side, and other runs share the folder.
    const std::string file = testing::TempDir() +
                             testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                             std::to_string(getpid()) + "_stat_effects.json";
    { std::ofstream(file, std::ios::trunc) << content; }
    // The content is on disk by now, because the stream that wrote it was a temporary and closed
    // at the end of its statement. The tool writes its result over the same file.
    const std::string cmd =
        std::string(VELKARN_SIM_BIN) + " --stat-effects '" + file + "' --matches 2 --jobs 2 > /dev/null 2>&1";
    // This is the raw status from std::system, where an exit code of 1 usually reads 256 on Linux,
    // so compare it with 0 only.
    const int rc = std::system(cmd.c_str());
    std::ifstream in(file);
    std::stringstream after;
    after << in.rdbuf();
    std::remove(file.c_str());
    return {rc, after.str()};
}

// One described stat goes in and all seven come out: the tool adds those the file lacks and
// carries the label and description over into the new tip.
TEST(StatEffects, TheToolRemeasuresTheTipsAndKeepsTheirDescriptions) {
    const auto [rc, after] = stat_effects(
        R"({"stats":[{"name":"GameKnowledge","label":"Game knowledge","does":"levels count for more"}]})");
    ASSERT_EQ(rc, 0);
    const auto doc = nlohmann::json::parse(after, nullptr, false);
    ASSERT_EQ(doc.value("stats", nlohmann::json::array()).size(), 7u) << after;
    // The entry was first in the input and is third now, so the output follows the tool's own
    // order of stats.
    const auto& gk = doc["stats"][2];
    EXPECT_EQ(gk["name"], "GameKnowledge");
    // Only the start of the tip is compared, since what follows "Measured: " comes from the
    // matches played.
    EXPECT_EQ(gk["tip"].get<std::string>().rfind("Game knowledge: levels count for more. Measured: ", 0), 0u)
        << gk["tip"];
    EXPECT_EQ(doc["stats"][0]["label"], "Agression");  // none written yet: the stat's own name
    EXPECT_EQ(doc["matches"], 2);
}

// The three contents fail at different depths: an object whose stats are no list, text that does
// not parse, and valid JSON that is no object. Each must come back byte for byte.
TEST(StatEffects, AFileThatIsNoStatEffectsFileIsLeftAsItIs) {
    for (const std::string bad : {"{\"stats\": 3}", "not json", "[1, 2]"}) {
        const auto [rc, after] = stat_effects(bad);
        EXPECT_NE(rc, 0) << bad;
        EXPECT_EQ(after, bad) << "its descriptions would be lost";
    }
}

}  // namespace
