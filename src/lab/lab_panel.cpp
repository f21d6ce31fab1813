/*
 * Drives the strategy lab on the main screen, where the player sets up a comparison, runs it and
 * reads the result. Row clicks reach Cycle(), which changes one field and has RefreshValues()
 * rewrite the texts from the fields and the world's store. RunLab() freezes those choices into a
 * setup through MakeSpec() and keeps the started run in `run`, which update() polls until it can
 * show figures, a cancellation or an error. register_lab_panel() must have filled the widget
 * references first, since the other methods reach the screen only through them.
 */
#include "velkarn/lab/lab_panel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <spdlog/spdlog.h>

#include "velkarn/economy/market_player.hpp"
#include "velkarn/engine/ui_builder.hpp"
#include "velkarn/management/scene.hpp"
#include "velkarn/management/tutorial_script.hpp"
#include "velkarn/management/uimanager.hpp"
#include "velkarn/match/match_assets.hpp"
#include "velkarn/online/server_data_loader.hpp"
#include "velkarn/profile/profile_store.hpp"
#include "velkarn/profile/records.hpp"

namespace velkarn::lab {
namespace {

// The panel's rows, in the order of LabPanel::Values; each row's button is named after it.
const std::vector<std::string> kRows = {"LabOpponent", "LabGrouping", "LabLaneT",   "LabLaneJ",
                                        "LabLaneM",    "LabLaneS",    "LabLaneA",   "LabJungle",
                                        "LabFocus",    "LabSwap",     "LabTrainer", "LabTrainStat",
                                        "LabSign",     "LabPickRole", "LabPick",    "LabMatches"};
// How many ladder teams the opponent row offers: those nearest the team's own rank.
constexpr std::size_t kLadderChoices = 8;
const std::array<int, 4> kMatchChoices{50, 100, 200, 500};
// For display only, in the same role order as kRoleInfix. Store keys are built from kRoleInfix,
// which spells Jungle and Support differently.
const std::array<const char*, 5> kRoleNames{"Top", "Jungle", "Mid", "Support", "ADC"};

std::string pct(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %%", x);
    return buf;
}

// Whole numbers lose their decimals and others keep one: 31 gives "31", 31.5 gives "31.5".
std::string num(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, x == std::floor(x) ? "%.0f" : "%.1f", x);
    return buf;
}

// A value outside the list is shown as its number, so an odd value in the store never indexes past
// the end.
std::string option(const std::vector<std::string>& list, int v) {
    return v >= 0 && static_cast<std::size_t>(v) < list.size() ? list[static_cast<std::size_t>(v)]
                                                               : std::to_string(v);
}

// The next value of a cycle from `now`: lo, lo + step .. hi, then lo again.
int next_in(int now, int lo, int hi, int step = 1) {
    // A value below `lo`, such as an unset key read as 0, also starts at `lo`. For grouping (10 to
    // 20 by 2), 0 gives 10, 18 gives 20 and 20 gives 10.
    return now + step > hi || now < lo ? lo : now + step;
}

// The market's offer of the day is drawn once it was opened; before that there is nobody to sign.
bool market_ready(const economy::playerMarket& m) {
    // Exactly one level per slot marks a drawn offer. The other lists need only be long enough for
    // each slot to be indexed.
    return m.AllPlayerLevels.size() == static_cast<std::size_t>(economy::kMarketSlots) &&
           m.chosenPlayers.size() >= m.AllPlayerLevels.size() &&
           m.AllPlayerPositions.size() >= m.AllPlayerLevels.size() &&
           m.AllPlayerStats.size() >=
               static_cast<std::size_t>(economy::kMarketSlots * economy::kStatsPerSlot);
}

// The heroes the draft offers for a role (0 Top .. 4 ADC), in the roster's order.
std::vector<std::string> role_heroes(int role) {
    // HeroPosition counts from 1 while roles count from 0, hence role + 1 below: Mid is role 2 and
    // matches position 3. Without loaded assets the list is empty, which callers must handle.
    std::vector<std::string> out;
    if (const match::MatchAssets* a = match::shared_match_assets())
        for (std::size_t i = 0; i < a->roster.AllHeroList.size() && i < a->roster.HeroPosition.size(); ++i)
            if (a->roster.HeroPosition[i] == role + 1) out.push_back(a->roster.AllHeroList[i]);
    return out;
}

}  // namespace

// Filters the downloaded ladder, sorts it by distance from the team's own rank and keeps the
// nearest few. The list is cleared first, so it stays empty when there is no loader.
void LabPanel::ReadLadder() {
    // Only what the main screen already downloaded: the lab never asks the server for anything.
    ladder_teams.clear();
    auto* loader = world().find_component<online::ServerDataLoader>();
    if (!loader) return;
    auto& store = world().store();
    const std::string mine = store.get_string("MyTeamName");
    const int my_rank = store.get_int("MyTeamRank");
    // Names and ranks are parallel lists, so only the length both share can be read.
    const std::size_t n = std::min(loader->userTeamNames.size(), loader->userRank.size());
    std::vector<Opponent> all;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& name = loader->userTeamNames[i];
        const int rank = loader->userRank[i];
        // The first entry of a name wins. CycleOpponent() finds its place by name, and a repeated
        // name would send it back to the earlier entry.
        const bool seen =
            std::any_of(all.begin(), all.end(), [&](const Opponent& o) { return o.name == name; });
        // 100 is the lowest rank used throughout the panel; the rank buttons and the stored
        // opponent are held to the same floor.
        if (name.empty() || name == mine || rank < 100 || seen) continue;
        all.push_back({Opponent::Kind::Team, rank, name});
    }
    // Stable, so teams equally far away keep their ladder order: with own rank 300, teams at 280
    // and 320 stay as they were listed.
    std::stable_sort(all.begin(), all.end(), [my_rank](const Opponent& a, const Opponent& b) {
        return std::abs(a.rank - my_rank) < std::abs(b.rank - my_rank);
    });
    if (all.size() > kLadderChoices) all.resize(kLadderChoices);
    ladder_teams = std::move(all);
}

// Moves one step along stored, rank, first team .. last team, and back to stored. Without a stored
// opponent the round closes at the rank step instead.
void LabPanel::CycleOpponent() {
    // The stored opponent (when there is one), a rank of the player's choosing, then the ladder's teams.
    auto& store = world().store();
    const bool stored = store.get_int("EnemyRank") >= 100;
    // The rank step starts from the stored opponent's rank if there is one, else from the team's
    // own, raised to 100 if lower.
    const Opponent rank{Opponent::Kind::Rank,
                        stored ? store.get_int("EnemyRank") : std::max(100, store.get_int("MyTeamRank")), ""};
    // The list is rebuilt at each click, so the current team is looked up by name and not by a
    // kept index. A team that has dropped out falls through to the last branch and the cycle
    // starts over.
    ReadLadder();
    auto at = std::find_if(ladder_teams.begin(), ladder_teams.end(),
                           [&](const Opponent& o) { return o.name == opponent.name; });
    if (opponent.kind == Opponent::Kind::Stored)
        opponent = rank;
    else if (opponent.kind == Opponent::Kind::Rank && !ladder_teams.empty())
        opponent = ladder_teams.front();
    else if (opponent.kind == Opponent::Kind::Team && at != ladder_teams.end() &&
             at + 1 != ladder_teams.end())
        opponent = *(at + 1);
    else
        opponent = stored ? Opponent{} : rank;
}

// Returns either nothing or exactly five entries in role order. Choosing a hero for a single role
// therefore fixes the other four as well, each to a main hero or a substitute.
std::vector<std::string> LabPanel::VariantPicks() {
    if (std::all_of(picks.begin(), picks.end(), [](const std::string& p) { return p.empty(); })) return {};
    std::vector<std::string> out;
    for (int r = 0; r < 5; ++r) {
        const auto i = static_cast<std::size_t>(r);
        if (!picks[i].empty()) {
            out.push_back(picks[i]);
            continue;
        }
        // A role left alone plays its player's main hero, when the draft offers it for the role.
        const std::string others = world().store().get_string(std::string("My") + kRoleInfix[i] + "Others");
        // The key holds a comma-separated list with the main hero first. With no comma, find()
        // gives npos and substr() takes the whole string.
        const std::string main = others.substr(0, others.find(','));
        // A main hero not offered for the role gives way to the first hero that is. With no heroes
        // for the role the entry is an empty string, which keeps the later roles at their index.
        const auto heroes = role_heroes(r);
        out.push_back(std::find(heroes.begin(), heroes.end(), main) != heroes.end() ? main
                      : heroes.empty()                                              ? std::string()
                                                                                    : heroes.front());
    }
    return out;
}

// Goes from no pick through the role's heroes and back to no pick. A pick that is not among the
// role's heroes also returns to none.
void LabPanel::CyclePick() {
    const auto heroes = role_heroes(pick_role);
    std::string& pick = picks[static_cast<std::size_t>(pick_role)];
    auto it = std::find(heroes.begin(), heroes.end(), pick);
    if (pick.empty())
        pick = heroes.empty() ? std::string() : heroes.front();
    else
        pick = it == heroes.end() || it + 1 == heroes.end() ? std::string() : *(it + 1);
}

// The message is dropped silently when the scene has no UIManager object or component.
void LabPanel::Say(const std::string& what) {
    if (auto* m = world().find_any("UIManager"))
        if (auto* ui = m->get<management::uimanager>()) ui->SetStatus(what);
}

void LabPanel::OpenLab() {
    if (auto* p = Panel.get()) p->set_active(true);
    shown_ = true;
    // Whom to play: the stored ranked opponent when there is one.
    if (opponent.kind == Opponent::Kind::Stored && world().store().get_int("EnemyRank") < 100)
        opponent = {Opponent::Kind::Rank, std::max(100, world().store().get_int("MyTeamRank")), ""};
    ReadLadder();
    RefreshValues();
}

// The run is only flagged here. LabPanel sits on its own "Lab" object, not inside Panel, so hiding
// the panel does not switch off the component whose update() clears the run.
void LabPanel::CloseLab() {
    // A run nobody watches is not worth the machine's cores.
    if (run && !run->finished()) CancelLab();
    if (auto* p = Panel.get()) p->set_active(false);
    shown_ = false;
}

// Letting go of the shared pointer would not set the cancel flag, so it is set explicitly.
void LabPanel::on_destroy() {
    if (run) run->cancel();
}

// Turns any kind of opponent into a computer team of a given rank, starting from the rank it had:
// a ladder team at 340 becomes rank 290. A default stored opponent carries rank 0 and lands on
// 100.
void LabPanel::LabRankDown() {
    opponent = {Opponent::Kind::Rank, std::max(100, opponent.rank - 50), ""};
    RefreshValues();
}

// The rank is lifted to 100 before the step, so a stored opponent with rank 0 goes to 150 and not
// to 50. The top is 699: 680 goes to 699.
void LabPanel::LabRankUp() {
    opponent = {Opponent::Kind::Rank, std::min(699, std::max(100, opponent.rank) + 50), ""};
    RefreshValues();
}

// Each branch tests a name from kRows, and the lane rows are matched last by their letter. An
// unknown name changes nothing but still refreshes the texts.
void LabPanel::Cycle(const std::string& row) {
    auto& store = world().store();
    // The first click on a row steps on from the team's own value, later ones from the variant's.
    // The field then stays set even when the cycle comes round to the team's value again.
    auto now = [&](const std::optional<int>& v, const char* key) { return v ? *v : store.get_int(key); };
    if (row == "LabOpponent") {
        CycleOpponent();
    } else if (row == "LabPickRole") {
        pick_role = next_in(pick_role, 0, 4);
    } else if (row == "LabPick") {
        CyclePick();
    } else if (row == "LabGrouping") {
        variant.grouping = next_in(now(variant.grouping, "MyGrouping"), 10, 20, 2);
    } else if (row == "LabJungle") {
        variant.jungle_start = next_in(now(variant.jungle_start, "MyJ1Laning"), 0, 7);
    } else if (row == "LabFocus") {
        variant.focus = next_in(now(variant.focus, "MyFocus"), 0, 1);
    } else if (row == "LabSwap") {
        variant.swap = next_in(now(variant.swap, "MySwap"), 0, 1);
    } else if (row == "LabTrainer") {
        // Not next_in() with a low end of 0, because "none" (-1) is part of the round: -1, 0 .. 4,
        // then -1.
        train_role = train_role >= 4 ? -1 : train_role + 1;
    } else if (row == "LabTrainStat") {
        train_stat = next_in(train_stat, 1, 7);
    } else if (row == "LabSign") {
        // Without a drawn offer a click puts the row back to nobody. The last slot does the same,
        // which closes the cycle.
        auto* market = world().find_component<economy::playerMarket>();
        signing_slot = market && market_ready(*market) && signing_slot < economy::kMarketSlots - 1
                           ? signing_slot + 1
                           : -1;
    } else if (row == "LabMatches") {
        // The default of 200 goes to 500, then 50. A number that is not among the choices restarts
        // at 50.
        auto it = std::find(kMatchChoices.begin(), kMatchChoices.end(), matches);
        matches = it == kMatchChoices.end() || it + 1 == kMatchChoices.end() ? kMatchChoices[0] : *(it + 1);
    } else {
        // The letters follow the role order of kLaningKeys, so "LabLaneS" is r = 3. That role
        // cycles through two styles, 0 and 1, the others through three.
        for (std::size_t r = 0; r < 5; ++r)
            if (row == std::string("LabLane") + "TJMSA"[r])
                variant.laning[r] = next_in(now(variant.laning[r], kLaningKeys[r]), 0, r == 3 ? 1 : 2);
    }
    RefreshValues();
}

// Rewrites every row from the current fields, so each handler that changes one ends here. It also
// changes state: a signing the market no longer offers is withdrawn.
void LabPanel::RefreshValues() {
    auto& store = world().store();
    management::uimanager* ui = nullptr;
    if (auto* m = world().find_any("UIManager")) ui = m->get<management::uimanager>();
    auto set = [&](const char* name, const std::string& text) {
        // The position in kRows is also the index into Values. An unknown name gives kRows.size(),
        // which the bounds test below rejects once Values holds one entry per row.
        const auto row =
            static_cast<std::size_t>(std::find(kRows.begin(), kRows.end(), name) - kRows.begin());
        if (row < Values.size())
            if (auto* t = Values[row].get()) t->text = text;
    };
    // "team's -> variant's", or the team's value alone when the variant keeps it.
    auto pair = [&](const std::optional<int>& v, const char* key, auto shown) {
        // With a team value of 10, a variant of 14 shows "10  ->  14". An unset variant, or one of
        // 10, shows "10 (as now)".
        const int mine = store.get_int(key);
        return !v || *v == mine ? shown(mine) + " (as now)" : shown(mine) + "  ->  " + shown(*v);
    };
    auto plain = [](int v) { return std::to_string(v); };
    // Makes a formatter for one of the UIManager's option lists. `ui` and `field` are captured by
    // value because the returned lambda outlives this call; without a UIManager it shows the bare
    // number.
    const auto list = [&](const std::vector<std::string> management::uimanager::*field) {
        return [ui, field](int v) { return ui ? option(ui->*field, v) : std::to_string(v); };
    };
    if (opponent.kind == Opponent::Kind::Stored)
        set("LabOpponent",
            store.get_string("EnemyName") + ", rank " + std::to_string(store.get_int("EnemyRank")));
    else if (opponent.kind == Opponent::Kind::Team)
        set("LabOpponent", opponent.name + ", rank " + std::to_string(opponent.rank) + " (ladder)");
    else
        set("LabOpponent", "a computer team of rank " + std::to_string(opponent.rank));
    set("LabGrouping", pair(variant.grouping, "MyGrouping", plain));
    const auto tma = list(&management::uimanager::TMAStrategies);
    set("LabLaneT", pair(variant.laning[0], kLaningKeys[0], tma));
    set("LabLaneJ", pair(variant.laning[1], kLaningKeys[1], list(&management::uimanager::J2Strategy)));
    set("LabLaneM", pair(variant.laning[2], kLaningKeys[2], tma));
    set("LabLaneS", pair(variant.laning[3], kLaningKeys[3], list(&management::uimanager::SStrategy)));
    set("LabLaneA", pair(variant.laning[4], kLaningKeys[4], tma));
    set("LabJungle", pair(variant.jungle_start, "MyJ1Laning", list(&management::uimanager::J1Strategy)));
    set("LabFocus", pair(variant.focus, "MyFocus", list(&management::uimanager::TeamStrategy)));
    set("LabSwap", pair(variant.swap, "MySwap", [](int v) { return std::string(v ? "Yes" : "No"); }));
    if (train_role < 0) {
        set("LabTrainer", "none");
    } else {
        // The store's keys use the short role names: role 1 reads "MyJungName".
        const std::string key = std::string("My") + kRoleInfix[static_cast<std::size_t>(train_role)];
        set("LabTrainer",
            store.get_string(key + "Name") + " (" + kRoleNames[static_cast<std::size_t>(train_role)] + ")");
    }
    const std::string stat(stat_name(train_stat));
    if (train_role < 0) {
        set("LabTrainStat", stat);
    } else {
        const std::string key =
            std::string("My") + kRoleInfix[static_cast<std::size_t>(train_role)] + "Stats";
        // Previews a single training, as MakeSpec() asks for, and stops at kStatMax: a stat
        // already there shows the same number on both sides.
        const int v = stat_value(store.get_string(key), train_stat);
        set("LabTrainStat",
            stat + " " + std::to_string(v) + "  ->  " + std::to_string(std::min(v + 1, kStatMax)));
    }
    auto* market = world().find_component<economy::playerMarket>();
    if (signing_slot < 0 || !market || !market_ready(*market)) {
        signing_slot = -1;
        set("LabSign", "none");
    } else {
        const auto i = static_cast<std::size_t>(signing_slot);
        const int pos = i < market->AllPlayerPositions.size() ? market->AllPlayerPositions[i] : 0;
        set("LabSign", (i < market->chosenPlayers.size() ? market->chosenPlayers[i] : std::string("?")) +
                           " for " + kRoleNames[static_cast<std::size_t>(std::clamp(pos, 0, 4))]);
    }
    set("LabPickRole", kRoleNames[static_cast<std::size_t>(pick_role)]);
    // Three cases follow: no pick in any role means the usual draft, a role left alone shows the
    // hero filled in for it, and a chosen hero is shown by name.
    const auto chosen = VariantPicks();
    const std::string& pick = picks[static_cast<std::size_t>(pick_role)];
    set("LabPick", chosen.empty() ? std::string("as drafted")
                   : pick.empty() ? chosen[static_cast<std::size_t>(pick_role)] + " (main hero)"
                                  : pick);
    set("LabMatches", std::to_string(matches) + " a side");
}

// Builds a setup that stands apart from the panel, so clicks made during a run do not alter it.
// The training and the signing go into the setup's variant only; the member `variant` keeps just
// the strategy choices.
LabSetup LabPanel::MakeSpec() {
    LabSetup setup;
    std::string err;
    // Going through a dump gives the run its own copy of the profile, apart from the live store.
    sim::load_profile_dump(dump_store(world().store()), setup.profile, err);
    setup.opponent = opponent;
    setup.variant = variant;
    if (train_role >= 0) setup.variant.raise = Variant::StatRaise{train_role, train_stat, 1};
    if (auto* market = world().find_component<economy::playerMarket>();
        market && market_ready(*market) && signing_slot >= 0) {
        // The market player's stats as the purchase would write them: slot i owns 8i .. 8i + 7,
        // the remainder first.
        const auto k = static_cast<std::size_t>(signing_slot);
        std::string stats;
        // Starts at 1 to skip the remainder. Slot 2 reads entries 17 to 23, seven stats, each
        // joined on as one field of the stat string.
        for (std::size_t e = 1; e < economy::kStatsPerSlot; ++e) {
            const std::size_t at = economy::kStatsPerSlot * k + e;
            stats += economy::stat_field(at < market->AllPlayerStats.size() ? market->AllPlayerStats[at] : 0);
        }
        // The position is clamped to 0 .. 4 because it is used as a role index.
        const int pos = k < market->AllPlayerPositions.size() ? market->AllPlayerPositions[k] : 0;
        setup.variant.signing = Variant::Signing{
            std::clamp(pos, 0, 4), k < market->chosenPlayers.size() ? market->chosenPlayers[k] : "", stats};
    }
    // setup.picks is left empty, so the base side keeps its usual draft and only the variant plays
    // the chosen heroes.
    setup.variant.picks = VariantPicks();
    setup.matches = matches;
    setup.seed = 1;  // the same figures each time, and the same as velkarn-sim --lab --seed 1
    return setup;
}

// Starts a run and returns at once; the result is collected in update(). Old figures are cleared
// first, so they cannot be read as belonging to the new run.
void LabPanel::RunLab() {
    if (run && !run->finished()) return;  // one run at a time
    vk::JobRunner* jobs = world().services().jobs;
    if (!jobs) {
        Say("The lab cannot run matches in this version of the game.");
        return;
    }
    ClearFigures();
    run = lab::LabRun::start(MakeSpec(), *jobs);
    // A setup that is refused comes back as a run with its error set. It is dropped here so that
    // update() does not report it a second time.
    if (!run->error().empty()) {
        Say("Lab: " + run->error() + ".");
        run.reset();
    }
}

// Only raises the flag. `run` stays until its count of matches handed back reaches the total, and
// until then RunLab() refuses to start another.
void LabPanel::CancelLab() {
    if (!run || run->finished()) return;
    run->cancel();
}

void LabPanel::ApplyLab() {
    if (!variant.changes_strategy()) {
        Say("The variant plays the team's own strategy: there is nothing to apply.");
        return;
    }
    // Must come before the texts are refreshed, because they compare the variant with what the
    // store holds.
    apply_strategy(variant, world().store());
    if (auto* m = world().find_any("UIManager"))
        if (auto* ui = m->get<management::uimanager>()) ui->StrategyTexts();
    Say("The variant's strategy is now the team's. Stats and players change only by training and the "
        "market.");
    RefreshValues();
}

// Empties the texts and hides the bars without removing them; ShowFigures() switches on again the
// bars it needs.
void LabPanel::ClearFigures() {
    for (auto* r : {&TeamLine, &VariantLine, &Verdict, &TeamMedians, &VariantMedians})
        if (auto* t = r->get()) t->text.clear();
    for (auto& b : GoldBars)
        if (auto* img = b.get()) img->object().set_active(false);
}

void LabPanel::ShowFigures(const LabFigures& f) {
    auto set = [](vk::Ref<vk::UIText>& r, const std::string& text) {
        if (auto* t = r.get()) t->text = text;
    };
    // Gives for example "The variant wins 54.5 % (95 %: 47.6 to 61.3) of 200".
    auto wins = [](const char* who, const SideFigures& s) {
        return std::string(who) + " wins " + pct(s.win_rate) + " (95 %: " + num(s.win_lo) + " to " +
               num(s.win_hi) + ") of " + std::to_string(s.matches);
    };
    auto medians = [](const char* who, const SideFigures& s) {
        return std::string(who) + ": " + num(s.median_minutes) + " min, " + num(s.median_kills) + " kills, " +
               num(s.median_dragons) + " dragons, " + num(s.median_barons) + " barons";
    };
    set(TeamLine, wins("As it is, the team", f.base));
    set(VariantLine, wins("The variant", f.variant));
    std::string v = f.verdict;
    // The empty test guards v[0]. The cast to unsigned char is needed because toupper() is
    // undefined for negative values other than EOF.
    if (!v.empty()) v[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
    set(Verdict, v + ".");
    set(TeamMedians, medians("Median team", f.base));
    set(VariantMedians, medians("Median variant", f.variant));
    // Two bars a minute, the team's then the variant's, up for gold ahead and down for behind.
    const std::size_t per_side = GoldBars.size() / 2;
    // One scale serves both sides, so their bars can be compared. Starting at 1 avoids a division
    // by zero when both curves are flat or empty.
    int top = 1;
    for (const auto* s : {&f.base, &f.variant})
        for (std::size_t m = 0; m < std::min(per_side, s->median_match_gold.size()); ++m)
            top = std::max(top, std::abs(s->median_match_gold[m]));
    for (std::size_t side = 0; side < 2; ++side) {
        const auto& curve = side == 0 ? f.base.median_match_gold : f.variant.median_match_gold;
        for (std::size_t m = 0; m < per_side; ++m) {
            // The team's bars fill the first half of GoldBars and the variant's the second: with
            // 60 a side, the variant's m = 2 is bar 62.
            auto* img = GoldBars[side * per_side + m].get();
            if (!img) continue;
            auto* rect = img->object().get<vk::UIRect>();
            // Bars past the end of the curve are hidden, as the two median matches may differ in
            // length.
            const bool has = m < curve.size() && rect;
            img->object().set_active(has);
            if (!has) continue;
            const float half = gold_area.h / 2;
            // The largest lead fills half the area's height. With half = 100 and top = 5000, a
            // lead of 2500 is 50 high; a level minute still gets 1, so it remains visible.
            const float h =
                std::max(1.f, half * static_cast<float>(std::abs(curve[m])) / static_cast<float>(top));
            // Each minute gets a slot that the two sides share. An area 600 wide with 60 bars a
            // side gives slots of 10, holding bars 4 wide at offsets 0 and 5, so a gap of 1 stays
            // between them.
            const float w = gold_area.w / static_cast<float>(per_side);
            rect->rect = {gold_area.x + w * static_cast<float>(m) + (side == 0 ? 0 : w / 2),
                          curve[m] >= 0 ? gold_area.y + half - h : gold_area.y + half, w / 2 - 1, h};
        }
    }
}

// Does nothing without a run. Otherwise it refreshes the progress and, once all matches are handed
// back, reports the outcome exactly once.
void LabPanel::update() {
    if (!run) return;
    // At least 1, since it divides the progress below.
    const int total = std::max(1, run->total());
    if (auto* bar = ProgressBar.get())
        bar->fill_amount = static_cast<float>(run->done()) / static_cast<float>(total);
    if (auto* t = ProgressText.get())
        t->text = std::to_string(run->done()) + " / " + std::to_string(run->total()) + " matches" +
                  (run->cancelled() ? ", cancelling" : "");
    if (!run->finished()) return;
    // Tested before the figures, because a cancelled run has none and would otherwise be reported
    // as an error.
    if (run->cancelled()) {
        if (auto* t = ProgressText.get())
            t->text = "Cancelled after " + std::to_string(run->done()) + " matches";
        Say("The lab run was cancelled.");
    } else if (const LabFigures* f = run->figures()) {
        ShowFigures(*f);
        if (auto* t = ProgressText.get()) t->text = std::to_string(run->total()) + " matches played";
    } else {
        Say("Lab: " + run->error());
    }
    // Comes last because `f` points into the run. Clearing it ends the polling and lets RunLab()
    // start again.
    run.reset();
}

// Reads the layout once and registers a builder for the main scene. With an unusable layout
// nothing is registered, and the game goes on without the lab.
void register_lab_panel(vk::World& world, const std::string& assets_dir) {
    const std::string& dir = assets_dir;
    nlohmann::json layout;
    {
        std::ifstream in(dir + "/lab/panel.json");
        std::stringstream text;
        text << in.rdbuf();
        // With exceptions turned off, a parse failure yields a discarded value that is not an
        // object. The test below thus catches a missing, empty or malformed file alike.
        layout = nlohmann::json::parse(text.str(), nullptr, false);
    }
    if (!layout.is_object() || !layout.contains("button") || !layout.contains("panel")) {
        spdlog::error("lab: {}/lab/panel.json is missing or not a layout with \"button\" and \"panel\"", dir);
        return;
    }
    // The layout is captured by value because the builder runs after this function has returned.
    world.add_scene_extension(management::kManagementScene, [layout](vk::World& w) {
        vk::GameObject* canvas = w.find_any("Canvas");
        vk::GameObject* column = w.find_any("MenuColumn");
        if (!canvas || !column) {
            spdlog::error("lab: the main screen has no Canvas or MenuColumn");
            return;
        }
        auto& holder = w.create("Lab");
        auto* lab = holder.add<LabPanel>();
        // Handlers hold a Ref and not a raw pointer, and check it on each click, since a button's
        // handler could otherwise outlive the component.
        vk::Ref<LabPanel> self = lab->ref<LabPanel>();
        auto call = [self](void (LabPanel::*fn)()) {
            return [self, fn] {
                if (auto* l = self.get()) (l->*fn)();
            };
        };
        // The keys are the handler names the layout has to use. The rows of kRows are added below,
        // each passing its own name to Cycle().
        vk::UiHandlers handlers{
            {"OpenLab", call(&LabPanel::OpenLab)},    {"CloseLab", call(&LabPanel::CloseLab)},
            {"RunLab", call(&LabPanel::RunLab)},      {"CancelLab", call(&LabPanel::CancelLab)},
            {"ApplyLab", call(&LabPanel::ApplyLab)},  {"LabRankDown", call(&LabPanel::LabRankDown)},
            {"LabRankUp", call(&LabPanel::LabRankUp)}};
        for (const auto& row : kRows)
            handlers.emplace(row, [self, row] {
                if (auto* l = self.get()) l->Cycle(row);
            });
        std::string error;
        vk::GameObject* panel = vk::build_ui_tree(w, layout["panel"], canvas, handlers, error);
        // The button is built only if the panel was. If either fails, both the panel and the
        // holder are removed, so no half-built lab is left in the scene.
        if (!panel || !vk::build_ui_tree(w, layout["button"], column, handlers, error)) {
            spdlog::error("lab: panel.json: {}", error);
            if (panel) w.destroy(panel);
            w.destroy(&holder);
            return;
        }
        lab->Panel = panel->ref();
        // The tour holds every main-screen button but the one its page asks for: LAB is held too, or
        // its panel could cover the button a tour page waits for.
        if (vk::GameObject* open = w.find_any("OpenLab"))
            if (auto* b = open->get<vk::UIButton>())
                for (auto& sp : w.all_objects())
                    if (auto* tour = sp->get<management::TutorialScript>()) {
                        tour->AllUIButtons.push_back(b->ref<vk::UIButton>());
                        if (w.store().get_int("TutorialRunning") == 1) b->interactable = false;
                    }
        // A missing text gives an empty Ref. Users of these references test get() first, so a
        // layout may leave a text out.
        auto text = [&w](const std::string& name) {
            vk::GameObject* o = w.find_any(name);
            auto* t = o ? o->get<vk::UIText>() : nullptr;
            return t ? t->ref<vk::UIText>() : vk::Ref<vk::UIText>();
        };
        // A row without a text still adds its empty Ref; skipping it would shift all later rows
        // against kRows.
        for (std::size_t r = 0; r < kRows.size(); ++r) lab->Values.push_back(text(kRows[r] + "Value"));
        lab->ProgressText = text("LabProgressText");
        lab->TeamLine = text("LabTeamLine");
        lab->VariantLine = text("LabVariantLine");
        lab->Verdict = text("LabVerdict");
        lab->TeamMedians = text("LabTeamMedians");
        lab->VariantMedians = text("LabVariantMedians");
        if (vk::GameObject* bar = w.find_any("LabProgressBar"))
            if (auto* img = bar->get<vk::UIImage>()) {
                img->fill_amount = 0;
                lab->ProgressBar = img->ref<vk::UIImage>();
            }
        if (vk::GameObject* area = w.find_any("LabGoldArea")) {
            // Only the size is taken and the origin is 0, because the bars are placed in the space
            // of the area itself.
            if (auto* r = area->get<vk::UIRect>()) lab->gold_area = {0, 0, r->rect.w, r->rect.h};
            // The order of the two names matters: ShowFigures() splits GoldBars in the middle, so
            // the team comes first and both sides need the same number of bars.
            for (const char* side : {"LabGoldTeam", "LabGoldVariant"})
                for (int m = 1;; ++m) {
                    // Bars are numbered from 1 and the first missing number ends the side, so a
                    // gap in the layout's numbering cuts off the bars after it.
                    vk::GameObject* b = w.find_any(side + std::to_string(m));
                    auto* img = b ? b->get<vk::UIImage>() : nullptr;
                    if (!img) break;
                    b->set_active(false);
                    lab->GoldBars.push_back(img->ref<vk::UIImage>());
                }
        }
    });
}

}  // namespace velkarn::lab
