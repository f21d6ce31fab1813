/*
 * Records how a match went and shows it as a table, an MVP line and charts. start() notes the
 * team's stored values, then mark() and update() gather events and one sample per full match
 * minute while the game runs. Once the result panel is active, update() calls fill(), which reads
 * the heroes, the score and the same store keys again, picks the MVP and draws. The flag filled_
 * closes the report, so neither mark() nor update() adds to it afterwards. The match's results
 * must be in the store before the panel shows, or the "after" values would equal the "before"
 * ones.
 */
#include "velkarn/match/match_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <tuple>

#include "velkarn/match/all_units.hpp"
#include "velkarn/match/gamemanager.hpp"
#include "velkarn/match/hero_controller.hpp"
#include "velkarn/match/score_script.hpp"

namespace velkarn::match {

namespace {

// These strings serve twice: as the middle of store keys, where "My" + "Top" + "Exp" gives
// "MyTopExp", and as the shown names of players outside the user's team. Changing an entry
// therefore changes which saved values are read. The index is the role number minus one.
constexpr const char* kRoleKeys[5] = {"Top", "Jung", "Mid", "Supp", "ADC"};

// snprintf stops at the buffer's size, so a very long number is cut off at 47 characters instead
// of running past the end.
std::string fixed(double v, int decimals) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The minus comes from the number itself, so just the plus is added: 12 gives "+12", -3 gives "-3"
// and 0 stays "0". The sign is chosen before rounding, so 0.3 without decimals reads "+0".
std::string signed_text(double v, int decimals = 0) {
    return (v > 0 ? "+" : "") + fixed(v, decimals);
}

}  // namespace

// The divisors are doubles, so small amounts still count: 30 creep score adds 1.5. Five kills, 4
// assists, 2 deaths, 100 creep score, 8000 damage to heroes, 1600 to structures and 400 healing
// give 15 + 8 - 3 + 5 + 20 + 2 + 1 = 48. draw() spells out these weights for the player, so a
// change here needs one there.
double mvp_score(const HeroLine& h) {
    return 3.0 * h.kills + 2.0 * h.assists - 1.5 * h.deaths + h.creep_score / 20.0 +
           h.damage_to_heroes / 400.0 + h.damage_to_structures / 800.0 + h.healing / 400.0;
}

// Returns an index into the list, not a role number, and -1 when no hero of the winning side is in
// it. The strict comparison keeps the earlier hero on equal scores.
int pick_mvp(const std::vector<HeroLine>& heroes, int winner) {
    int best = -1;
    for (std::size_t i = 0; i < heroes.size(); ++i) {
        if (heroes[i].side != winner) continue;
        if (best < 0 || mvp_score(heroes[i]) > mvp_score(heroes[static_cast<std::size_t>(best)]))
            best = static_cast<int>(i);
    }
    return best;
}

// Rounding happens on the way out, while the report keeps its full values. Damage and healing
// become whole numbers, and the MVP score keeps two decimals.
nlohmann::json MatchReport::to_json() const {
    using nlohmann::json;
    json h = json::array();
    for (const HeroLine& l : heroes)
        h.push_back({{"side", l.side},
                     {"role", l.role},
                     {"player", l.player},
                     {"hero", l.hero},
                     {"level", l.level},
                     {"kills", l.kills},
                     {"deaths", l.deaths},
                     {"assists", l.assists},
                     {"creep_score", l.creep_score},
                     {"gold", l.gold},
                     {"damage_to_heroes", std::round(l.damage_to_heroes)},
                     {"damage_to_structures", std::round(l.damage_to_structures)},
                     {"healing", std::round(l.healing)},
                     {"mvp_score", std::round(mvp_score(l) * 100) / 100}});
    json players = json::array();
    // A level is 100 experience and the integer division drops the rest, so 250 experience is
    // level 2.
    for (std::size_t i = 0; i < 5; ++i)
        players.push_back({{"name", team.players[i]},
                           {"exp_before", team.exp_before[i]},
                           {"exp_after", team.exp_after[i]},
                           {"level_before", team.exp_before[i] / 100},
                           {"level_after", team.exp_after[i] / 100}});
    json m = json::array();
    for (const MinuteSample& s : minutes)
        m.push_back({{"minute", s.minute},
                     {"gold_difference", s.gold_difference},
                     {"kills", s.kills},
                     {"towers", s.towers},
                     {"inhibitors", s.inhibitors}});
    json k = json::array();
    // Two decimals are kept, so a mark at minute 12.3456 is written as 12.35.
    for (const Mark& x : marks)
        k.push_back({{"minute", std::round(x.minute * 100) / 100}, {"side", x.side}, {"what", x.what}});
    // Each pair of numbers is "before, after" and comes out as a JSON array. The league is the
    // rank in hundreds, held at 6: 385 points are league 3, while 730 points are league 6 and not
    // 7.
    return {{"users_team", users_team},
            {"winner", winner},
            {"time", clock},
            {"heroes", h},
            {"mvp", mvp},
            {"team",
             {{"players", players},
              {"fans", {team.fans_before, team.fans_after}},
              {"rank", {team.rank_before, team.rank_after}},
              {"league", {std::min(team.rank_before / 100, 6), std::min(team.rank_after / 100, 6)}},
              {"gold", {std::round(team.gold_before), std::round(team.gold_after)}},
              {"gems", {team.gems_before, team.gems_after}}}},
            {"minutes", m},
            {"marks", k}};
}

// Callers must expect null: the world may hold no object of this name, or one without a reporter.
// build_match_scene() creates the object under exactly this name.
MatchReporter* match_reporter(vk::World& world) {
    vk::GameObject* g = world.find_any("GameManager");
    return g ? g->get<MatchReporter>() : nullptr;
}

// These are the "before" halves of the values fill() reads later from the same keys. If this ran
// after the results were written, the changes shown would come out as zero.
void MatchReporter::start() {
    auto& store = world().store();
    TeamChange& t = report_.team;
    for (std::size_t i = 0; i < 5; ++i) {
        const std::string my = std::string("My") + kRoleKeys[i];
        t.players[i] = store.get_string(my + "Name");
        t.exp_before[i] = store.get_int(my + "Exp");
    }
    t.fans_before = store.get_int("MyFans");
    t.rank_before = store.get_int("MyTeamRank");
    t.gold_before = store.get_float("MyGold");
    t.gems_before = store.get_int("MyGems");
}

// Nothing is recorded after fill() or without a game manager, whose clock dates the marks.
void MatchReporter::mark(int side, const std::string& what) {
    if (filled_ || !gm) return;
    if (what == "inhibitor") {
        // Inhibitors are counted here and reach the report through sample(), not as marks. Sides
        // are 1 and 2 and the array starts at 0, so the check keeps another side number from
        // indexing outside it.
        if (side == 1 || side == 2) ++inhibitors_[static_cast<std::size_t>(side - 1)];
        return;
    }
    if (what == "tower") return;  // the scoreboard counts them
    // The mark is kept in fractional minutes: a gameTime of 90 becomes 1.5, which the charts turn
    // into a position between two samples.
    report_.marks.push_back({gm->gameTime / 60.f, side, what});
}

// A sample holds the running totals at the moment of the call, not what happened within that
// minute. The gold difference is Blue minus Red, so a positive one means Blue leads.
void MatchReporter::sample(int minute) {
    MinuteSample s;
    s.minute = minute;
    if (score) {
        s.gold_difference = score->shown_gold(1) - score->shown_gold(2);
        s.kills = {score->BKills, score->RKills};
        s.towers = {score->BTowers, score->RTowers};
    }
    s.inhibitors = inhibitors_;
    report_.minutes.push_back(s);
}

void MatchReporter::update() {
    if (filled_ || !gm) return;
    if (gm->inGame) {
        // The cast drops the fraction, so minute 1 is sampled at 60 and minute 2 not before 120.
        // The loop catches up if one update passes several minutes: with sampled_ at 3 and
        // gameTime at 365 it takes samples 4, 5 and 6, all with the current totals.
        const int minute = static_cast<int>(gm->gameTime / 60.f);
        while (sampled_ < minute) sample(++sampled_);
    }
    // This stands outside the inGame test so that the report is still filled when play has already
    // stopped by the time the panel shows.
    if (result_panel && result_panel->active_self()) fill();
}

// update() has checked gm before calling, and the code here uses it without another test.
void MatchReporter::fill() {
    filled_ = true;
    // There is no draw: if the Blue victory object is absent or inactive, Red is the winner.
    const bool blue_won = blue_wins && blue_wins->active_self();
    report_.winner = blue_won ? 1 : 2;
    report_.users_team = gm->UsersTeam;
    report_.clock = gm->clock_text();
    sample(sampled_ + 1);  // the last, partial minute
    // The number is taken from the clock and rounded up: a match that ends at 1510 has 25 full
    // minutes, and its last sample is labelled 26.
    report_.minutes.back().minute = static_cast<int>(std::ceil(gm->gameTime / 60.f));
    auto& store = world().store();
    if (AllUnits* u = gm->units()) {
        for (int side = 1; side <= 2; ++side) {
            const auto& list = u->heroes(side);
            for (std::size_t i = 0; i < list.size(); ++i) {
                // An entry that yields no hero is skipped, so the report can hold fewer than ten
                // lines. That is why the role is taken from the place in the side's list and not
                // from the place in the report.
                heroController* h = hero_of(list[i]);
                if (!h) continue;
                HeroLine l;
                l.side = side;
                l.role = static_cast<int>(i) + 1;
                // Only the user's side has stored player names; the others are shown by role, such
                // as "Mid". The remainder keeps the role index within the five keys for a longer
                // list.
                l.player =
                    side == gm->UsersTeam && i < 5 ? report_.team.players[i] : std::string(kRoleKeys[i % 5]);
                l.hero = gm->picked_hero(side, l.role);
                if (l.hero.empty()) l.hero = "-";  // a side the draft gave no named pick
                l.level = h->Level;
                l.kills = h->kills;
                l.deaths = h->deaths;
                l.assists = h->assists;
                l.creep_score = static_cast<int>(h->CreepScore);
                l.gold = h->GoldEarned;
                l.damage_to_heroes = h->DamageToHeroes;
                l.damage_to_structures = h->DamageToStructures;
                l.healing = h->HealingDone;
                report_.heroes.push_back(l);
            }
        }
    }
    // The side's gold no hero earned alone (time, structures, dragon, baron) is shared by five.
    for (int side = 1; side <= 2; ++side) {
        // The sum is finished before the next loop adds to the same lines; adding while summing
        // would count handed-out shares as the heroes' own gold.
        long long credited = 0;
        for (const HeroLine& l : report_.heroes)
            if (l.side == side) credited += l.gold;
        // With 30000 shown for the side and 25000 credited to its heroes, 5000 is left and each
        // hero gets 1000. The division drops a remainder of up to 4. Without a score object the
        // heroes keep just what they earned.
        const long long shared = score ? score->shown_gold(side) - credited : 0;
        for (HeroLine& l : report_.heroes)
            if (l.side == side) l.gold += static_cast<int>(shared / 5);
    }
    // The result is an index into the finished hero list, so no line may be inserted, removed or
    // reordered after this. draw() compares the same index with its rows.
    report_.mvp = pick_mvp(report_.heroes, report_.winner);
    TeamChange& t = report_.team;
    for (std::size_t i = 0; i < 5; ++i)
        t.exp_after[i] = store.get_int(std::string("My") + kRoleKeys[i] + "Exp");
    t.fans_after = store.get_int("MyFans");
    t.rank_after = store.get_int("MyTeamRank");
    t.gold_after = store.get_float("MyGold");
    t.gems_after = store.get_int("MyGems");
    draw();
}

// Panel, table, MVP line and team text are each optional: a missing one is passed over and the
// rest is still drawn.
void MatchReporter::draw() {
    if (panel) panel->set_active(true);
    if (table) {
        // One text per cell: the font is not monospaced, so columns are placed, not padded.
        struct Col {
            const char* head;
            float x, w;
        };
        // The ten entries match the cells array below by index, since put() looks up the place of
        // a cell by its column number. A cell added there without a column here would read past
        // the end of this array.
        const Col cols[] = {{"", 0, 70},           {"Player", 75, 205},     {"Hero", 285, 190},
                            {"Lv", 480, 50},       {"K/D/A", 535, 115},     {"CS", 655, 75},
                            {"Gold", 735, 100},    {"To heroes", 840, 130}, {"To build.", 975, 120},
                            {"Healing", 1100, 100}};
        // Row 0 is the header and each row is 44 high, so row 3 starts at 132. The cells become
        // children of the table.
        auto put = [&](std::size_t row, std::size_t col, const std::string& t, vk::Color c) {
            auto& o = world().create("Cell" + std::to_string(row) + "_" + std::to_string(col), table);
            o.add<vk::UIRect>(vk::Rect{cols[col].x, 44.f * static_cast<float>(row), cols[col].w, 44});
            auto* tx = o.add<vk::UIText>(t);
            tx->font_size = 26;
            tx->color = c;
        };
        const vk::Color head{0.7f, 0.74f, 0.82f, 1}, blue{0.55f, 0.72f, 1, 1}, red{1, 0.6f, 0.55f, 1},
            gold{1, 0.82f, 0.3f, 1};
        for (std::size_t c = 0; c < std::size(cols); ++c) put(0, c, cols[c].head, head);
        for (std::size_t i = 0; i < report_.heroes.size(); ++i) {
            const HeroLine& l = report_.heroes[i];
            // The MVP's gold wins over the side's colour, and the first cell says "MVP" in place
            // of "B" or "R".
            const vk::Color c = static_cast<int>(i) == report_.mvp ? gold : l.side == 1 ? blue : red;
            const std::string cells[] = {
                static_cast<int>(i) == report_.mvp ? "MVP" : (l.side == 1 ? "B" : "R"),
                l.player,
                l.hero,
                std::to_string(l.level),
                std::to_string(l.kills) + "/" + std::to_string(l.deaths) + "/" + std::to_string(l.assists),
                std::to_string(l.creep_score),
                std::to_string(l.gold),
                fixed(l.damage_to_heroes, 0),
                fixed(l.damage_to_structures, 0),
                fixed(l.healing, 0)};
            for (std::size_t col = 0; col < std::size(cells); ++col) put(i + 1, col, cells[col], c);
        }
    }
    if (mvp_line) {
        // mvp is -1 when the winning side has no hero in the report, and it must not be used as an
        // index then.
        if (report_.mvp >= 0) {
            const HeroLine& m = report_.heroes[static_cast<std::size_t>(report_.mvp)];
            mvp_line->text = "MVP: " + m.player + " (" + m.hero + "), " + fixed(mvp_score(m), 1) +
                             " points, the most of the winning side\n"
                             "Points: 3 a kill, 2 an assist, -1.5 a death, 1 per 20 creep score,\n"
                             "1 per 400 damage to heroes, 1 per 800 to structures, 1 per 400 healing";
        } else {
            mvp_line->text = "MVP: none";
        }
    }
    const TeamChange& t = report_.team;
    std::string lines = "Your team\n";
    for (std::size_t i = 0; i < 5; ++i) {
        lines += t.players[i] + ": " + signed_text(t.exp_after[i] - t.exp_before[i]) + " exp";
        // The note appears only if a full hundred was passed: 295 to 310 shows "+15 exp, level
        // 3!", while 210 to 250 stays within level 2 and shows only "+40 exp".
        if (t.exp_after[i] / 100 > t.exp_before[i] / 100)
            lines += ", level " + std::to_string(t.exp_after[i] / 100) + "!";
        lines += "\n";
    }
    lines += "Fans " + std::to_string(t.fans_before) + " -> " + std::to_string(t.fans_after) + "\n";
    // Points are shown within the league, so a rise can look like a fall: 395 to 410 reads "95 ->
    // 10, league 3 -> 4". Above league 6 the points still start again at each hundred.
    lines += "Rank points " + std::to_string(t.rank_before % 100) + " -> " +
             std::to_string(t.rank_after % 100) + ", league " +
             std::to_string(std::min(t.rank_before / 100, 6)) + " -> " +
             std::to_string(std::min(t.rank_after / 100, 6)) + "\n";
    lines += "Gold " + signed_text(t.gold_after - t.gold_before) + ", gems " +
             signed_text(t.gems_after - t.gems_before);
    if (team_lines) team_lines->text = lines;
    draw_charts();
}

namespace {

const vk::Color kBlueLine{0.35f, 0.6f, 1, 1}, kRedLine{0.95f, 0.35f, 0.3f, 1};

// The rectangle is relative to the chart, as the part becomes its child; the callers measure from
// the chart's left and top edges.
vk::GameObject& chart_part(vk::World& w, const std::string& name, vk::GameObject* chart, vk::Rect r,
                           vk::Color c) {
    auto& o = w.create(name, chart);
    o.add<vk::UIRect>(r);
    o.add<vk::UIImage>()->color = c;
    return o;
}

// The dragon, baron and nexus as upright ticks at their match time, the same on every chart.
void draw_marks(vk::World& w, vk::GameObject* chart, const vk::Rect& cr, float minute_width,
                const std::vector<MatchReport::Mark>& marks) {
    for (const auto& m : marks) {
        // A chart 600 wide with 30 samples gives 20 per minute, so a mark at minute 12.5 stands at
        // 250. One at 29.9 would stand at 598 and is held at 596, which keeps the tick, 3 wide,
        // inside the chart.
        const float x = std::min(cr.w - 4, minute_width * m.minute);
        chart_part(w, "Mark" + m.what, chart, {x, 0, 3, cr.h},
                   m.what == "nexus"   ? vk::Color{1, 1, 1, 1}
                   : m.what == "baron" ? vk::Color{0.7f, 0.4f, 0.9f, 1}
                                       : vk::Color{1, 0.75f, 0.2f, 1});
    }
}

// A count that only grows, per side, as a step line from 0 at the start: Red's drawn wider under
// Blue's, so equal counts still show both.
void draw_counts(vk::World& w, vk::GameObject* chart, const std::string& name,
                 const std::vector<std::array<int, 2>>& counts) {
    const vk::UIRect* r = chart ? chart->get<vk::UIRect>() : nullptr;
    if (!r || counts.empty()) return;
    const vk::Rect cr = r->rect;
    // Starting at 1 avoids dividing by zero in y_of() while neither side has scored.
    int most = 1;
    for (const auto& c : counts) most = std::max({most, c[0], c[1]});
    const float mw = cr.w / static_cast<float>(counts.size());
    const float top = 6, height = cr.h - 12;  // the line stays clear of the chart's edges
    // Screen y grows downwards, so a larger count gives a smaller y. In a chart 212 high, with 10
    // as the largest count, 0 lies at 206, 5 at 106 and 10 at 6.
    auto y_of = [&](int v) {
        return top + height - height * static_cast<float>(v) / static_cast<float>(most);
    };
    // The index here is that of the count arrays, 0 for Blue and 1 for Red, unlike the side
    // numbers 1 and 2 of the report.
    for (int side : {1, 0}) {
        const float thick = side == 1 ? 6.f : 3.f;
        const vk::Color col = side == 1 ? kRedLine : kBlueLine;
        const std::string part = name + (side == 1 ? "Red" : "Blue");
        int before = 0;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            const int v = counts[i][static_cast<std::size_t>(side)];
            const float x = mw * static_cast<float>(i);
            // An upright piece joins the old level to the new one. It reaches half the line's
            // thickness beyond both ends to fill the corners: from 106 up to 86 with thickness 3
            // it starts at 84.5 and is 23 high.
            if (v != before) {
                const float a = y_of(before), b = y_of(v);
                chart_part(w, part + "Rise" + std::to_string(i + 1), chart,
                           {x - thick / 2, std::min(a, b) - thick / 2, thick, std::abs(b - a) + thick}, col);
            }
            chart_part(w, part + std::to_string(i + 1), chart, {x, y_of(v) - thick / 2, mw, thick}, col);
            before = v;
        }
    }
}

}  // namespace

void MatchReporter::draw_charts() {
    vk::World& w = world();
    const std::size_t n = report_.minutes.size();
    std::vector<std::array<int, 2>> kills(n), structures(n);
    for (std::size_t i = 0; i < n; ++i) {
        const MinuteSample& s = report_.minutes[i];
        kills[i] = s.kills;
        // The line shows towers and inhibitors as one sum, while the title below keeps them apart.
        structures[i] = {s.towers[0] + s.inhibitors[0], s.towers[1] + s.inhibitors[1]};
    }
    if (!report_.minutes.empty()) {
        // Samples hold running totals, so the last one already carries the final counts.
        const MinuteSample& last = report_.minutes.back();
        if (kills_title)
            kills_title->text = "Kills by minute: Blue " + std::to_string(last.kills[0]) + ", Red " +
                                std::to_string(last.kills[1]);
        if (structures_title)
            structures_title->text = "Towers + inhibitors: Blue " + std::to_string(last.towers[0]) + " + " +
                                     std::to_string(last.inhibitors[0]) + ", Red " +
                                     std::to_string(last.towers[1]) + " + " +
                                     std::to_string(last.inhibitors[1]);
    }
    // The tuples point to the two local vectors instead of copying them. Both count charts are
    // handled before the gold chart is tested, so they appear even without it, and the test on n
    // keeps the minute width from being divided by zero.
    for (auto [c, counts, name] :
         {std::tuple{kills_chart, &kills, "Kills"}, std::tuple{structures_chart, &structures, "Taken"}}) {
        draw_counts(w, c, name, *counts);
        if (const vk::UIRect* r = c ? c->get<vk::UIRect>() : nullptr; r && n > 0)
            draw_marks(w, c, r->rect, r->rect.w / static_cast<float>(n), report_.marks);
    }
    if (!chart) return;
    // Gold difference per minute as bars from the middle line: Blue's lead up, Red's down.
    const vk::UIRect* cr = chart->get<vk::UIRect>();
    if (!cr || report_.minutes.empty()) return;
    // The floor of 1 keeps the scale valid when both sides had equal gold in every sample.
    long long most = 1;
    for (const MinuteSample& s : report_.minutes) most = std::max(most, std::llabs(s.gold_difference));
    const float mw = cr->rect.w / static_cast<float>(report_.minutes.size());
    const float mid = cr->rect.h / 2;
    for (std::size_t i = 0; i < report_.minutes.size(); ++i) {
        const long long d = report_.minutes[i].gold_difference;
        // With half the chart being 100 and the largest lead 4000, a Red lead of 1000 gives a bar
        // 25 high below the middle. An equal minute still gets a bar 1 high, in Blue's colour.
        const float h = std::max(1.f, mid * static_cast<float>(std::llabs(d)) / static_cast<float>(most));
        const float x = mw * static_cast<float>(i);
        // The bar starts 1 in from its slot and is 2 narrower, which leaves a gap between
        // neighbours. The lower limit keeps bars visible when a long match makes the slots very
        // narrow.
        chart_part(w, "GoldBar" + std::to_string(i + 1), chart,
                   {x + 1, d >= 0 ? mid - h : mid, std::max(1.f, mw - 2), h}, d >= 0 ? kBlueLine : kRedLine);
    }
    draw_marks(w, chart, cr->rect, mw, report_.marks);
}

}  // namespace velkarn::match
