/*
 * Runs one hero's figures through a match: it sets up stats, lane and references, then keeps
 * health, death, levels, boosts and the displayed numbers up to date step by step. awake has to
 * come before startup, which reads the manager found there. startup turns a rank or a stored digit
 * string into DrawnStats, and the last hero of a side to finish it sets off the leader election.
 * After that bookkeeping drives the rest: changed experience leads to CheckLevel and LevelUp,
 * whose lasting gains go into the same totals that the grouping and leader boosts scale.
 */
#include "velkarn/match/hero_controller.hpp"

#include <algorithm>
#include <cmath>

#include <spdlog/spdlog.h>

#include "velkarn/match/all_units.hpp"
#include "velkarn/match/gamemanager.hpp"
#include "velkarn/match/score_script.hpp"

namespace velkarn::match {

// The flag is cleared before the step, so one request moves the agent once, by the fixed step and
// not the frame time.
void HeroAgent::walk_if_due() {
    if (!due_) return;
    due_ = false;
    advance(static_cast<float>(world().time().fixed_delta));
}

// Empty references and objects without a HeroAgent are passed over, so the list may hold heroes
// that are gone.
void heroWalk::fixed_update() {
    for (auto& r : heroes)
        if (vk::GameObject* o = r.get())
            if (auto* a = o->get<HeroAgent>()) a->walk_if_due();
}

// Gives null for anything that is not a hero, and callers rely on that to filter mixed lists. The
// cast holds only while units of kind Hero are heroController objects.
heroController* hero_of(const vk::GameObject* o) {
    auto* u = unit_of(o);
    return u && u->is(UnitKind::Hero) ? static_cast<heroController*>(u) : nullptr;
}

float heroController::dt() const {
    return static_cast<float>(world().time().delta);
}

// Either flag alone is enough, so code that brings a hero back has to clear thisDied and set
// isAlive.
bool heroController::is_dead() const {
    return thisDied || !isAlive;
}

// Drops the first character of the object's name; an empty name is returned as it is, since
// substr(1) would throw on it.
std::string heroController::log_name() const {
    const std::string& n = object().name();
    return n.empty() ? n : n.substr(1);
}

// Total experience needed for a level, not the step from the one before: level 1 needs 0, level 2
// needs 280, level 3 needs 660 and level 18 needs 18360.
float heroController::level_threshold(int level) {
    const float n = static_cast<float>(level);
    return 50 * n * n + 130 * n - 180;
}

// Climbs while the next threshold is met and stops at 18, so further experience changes nothing.
// With 700 experience, 660 is passed but 1140 for level 4 is not, which gives level 3.
int heroController::level_for(float experience) {
    if (experience < level_threshold(2)) return 1;
    int level = 2;
    while (level < 18 && experience >= level_threshold(level + 1)) ++level;
    return level;
}

// Turns a rank into stat bounds by integer division. Rank 500 gives a budget of 350, so lo is 4
// and hi is 10, and the draws are asked for 4 to 9. The budget is capped at 700, so ranks above
// 850 draw like 850. The draws share one random stream, so changing their order changes the stats
// a given seed produces.
heroController::DrawnStats heroController::draw_ai_stats(int ai_rank, vk::Random& rnd) {
    DrawnStats s{};
    const int a = std::min(ai_rank - 150, 700);
    s.budget = a;
    const int lo = a / 75, hi = a / 35;
    // Ranks below 150 make a negative budget; such a draw yields 0 rather than a negative stat.
    auto draw = [&](int from, int to) -> float {
        if (to < from) return static_cast<float>(std::max(0, from));
        return static_cast<float>(rnd.range(from, to));
    };
    s.LastHitting = draw(lo, hi - 1);
    s.GameKnowledge = draw(lo, hi - 1);
    s.TeamFighting = draw(lo, hi - 1);
    s.Laning = draw(lo, hi - 1);
    // Leadership starts from 0 instead of lo, so it spreads wider than the other stats. The
    // fraction added below makes equal leaders unlikely.
    float lead = draw(0, hi - 1);
    if (!(lead > 0)) lead = 0;
    s.Leadership = lead + rnd.range(0.f, 0.99f);
    s.MentalStrength = draw(lo, hi - 1);
    s.Agression = draw(lo, hi - 1);
    return s;
}

namespace {
// What a stat-string field is worth in the match: Agression and Leadership count as written, the
// others half again. Leadership also gets a drawn fraction, which breaks leader ties.
constexpr std::array<float, kStatFields.size()> kStatStringScale = {1, 1.5f, 1.5f, 1.5f, 1.5f, 1, 1.5f};
constexpr std::size_t kLeadershipIndex = 5;
}  // namespace

// Reads seven fields of three digits each, in the order of kStatFields. On a malformed string it
// returns false before touching out or drawing a random number.
bool heroController::read_user_stats(const std::string& stats, vk::Random& rnd, DrawnStats& out) {
    // The digit check has to come first: std::stoi throws on text without a number and would
    // accept signs or blanks.
    if (stats.size() != 21 ||
        !std::all_of(stats.begin(), stats.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // The field \"010\" is read as decimal 10 and, at a scale of 1.5, becomes 15.
    for (std::size_t i = 0; i < kStatFields.size(); ++i)
        out.*kStatFields[i] = static_cast<float>(std::stoi(stats.substr(i * 3, 3))) * kStatStringScale[i];
    out.Leadership += rnd.range(0.f, 0.99f);
    out.budget = 0;
    return true;
}

// Replaces one stat with a field written as in the stat string, so it gets the same scale. An
// index outside kStatFields leaves the stats alone.
void heroController::set_stat_field(DrawnStats& s, int index, int field) {
    if (index < 0 || static_cast<std::size_t>(index) >= kStatFields.size()) return;
    const auto i = static_cast<std::size_t>(index);
    const float f = static_cast<float>(field);
    // Keeps the drawn fraction as the tie-breaker: Leadership 40.37 with field 55 becomes 55.37.
    if (i == kLeadershipIndex)
        s.Leadership = f + (s.Leadership - std::floor(s.Leadership));
    else
        s.*kStatFields[i] = f * kStatStringScale[i];
}

// Finds what startup and show_pick need later. Without a GameManager, gamescript stays unset, and
// the code that uses it checks for that.
void heroController::awake() {
    if (auto* gmo = world().find("GameManager")) gamescript = gmo->get<gamemanager>();
    if (gamescript) deathMark = Team == 1 ? gamescript->deathMarkB : gamescript->deathMarkR;
    body_ = object().get<vk::Renderable>();
    if (!MoveScript) MoveScript = object().get<vk::NavAgent>();
}

// Must run after awake. The order inside matters: stats and strategy come first, then the lane
// choices that depend on them, then the base values, and the election last.
void heroController::startup() {
    auto& store = world().store();
    auto& rnd = world().random();
    if (Selection) Selection->set_active(false);
    // Portrait.
    if (gamescript && !gamescript->CharImages.empty()) {
        // The player's side shows the icon saved for the role, the other side a random one. The
        // clamp below keeps a stale saved number or a tiny image list within bounds.
        int icon = 0;
        if (isPlayerTeam) {
            static const char* keys[5] = {"MyTopIcon", "MyJungIcon", "MyMidIcon", "MySuppIcon", "MyADCIcon"};
            icon = store.get_int(keys[std::clamp(Role, 1, kRoleCount) - 1]);
        } else {
            icon = rnd.range(0, static_cast<int>(gamescript->CharImages.size()) - 2);
        }
        const std::size_t i = static_cast<std::size_t>(
            std::clamp(icon, 0, static_cast<int>(gamescript->CharImages.size()) - 1));
        if (CharImg) CharImg->sprite = gamescript->CharImages[i];
        if (CharImgDisp) CharImgDisp->sprite = gamescript->CharImages[i];
    }
    baronTrans = world().find("BaronTrans");
    dragonTrans = world().find("DragonTrans");
    baron = world().find("Baron");
    dragon = world().find("Dragon");
    // Kept because growth and the displayed pick follow the drafted role, even if Role changes
    // later.
    originalRole = Role;
    if (auto* gmo = world().find("GameManager")) unitscript = gmo->get<AllUnits>();
    if (auto* s = world().find("Score")) scorescript = s->get<ScoreScript>();
    if (!MoveScript) MoveScript = object().get<vk::NavAgent>();
    if (unitscript) {
        const auto& b = unitscript->buildings(Team);
        teamBuildings.insert(teamBuildings.end(), b.begin(), b.end());
    }
    // Stats and strategy.
    if (gamescript && gamescript->UsersTeam == Team) {
        // Layout as read here: 0 grouping time, 1 focus, 2 lane swap, 3 to 7 the laning style of
        // roles 1 to 5, 8 the first jungle camp. Entries beyond the end count as 0.
        const auto& u = gamescript->UserAllStats;
        auto entry = [&](int i) {
            return static_cast<std::size_t>(i) < u.size() ? u[static_cast<std::size_t>(i)] : 0.f;
        };
        GroupingTime = entry(0);
        GameFocus = static_cast<int>(entry(1));
        LaneSwap = entry(2) != 0;
        LaningStyle = static_cast<int>(entry(Role + 2));
        JungleStart = static_cast<int>(entry(8));
        const auto& names = gamescript->RoleNameList;
        RoleName = static_cast<std::size_t>(Role - 1) < names.size()
                       ? names[static_cast<std::size_t>(Role - 1)]
                       : "ADC";
        const std::string others = store.get_string("My" + RoleName + "Others");
        // Only the text before the first comma counts; without a comma, find returns npos and the
        // whole string is taken.
        MainHero = others.substr(0, others.find(','));
        DrawnStats s{};
        // A positive rank takes precedence over the stored string, so the user's side can also
        // play with drawn stats.
        if (gamescript->UserRankStats > 0) {
            s = draw_ai_stats(gamescript->UserRankStats, rnd);
        } else if (!read_user_stats(store.get_string("My" + RoleName + "Stats"), rnd, s)) {
            // A player without a readable stat string plays with zero stats.
            spdlog::warn("match: \"My{}Stats\" is not 21 digits; {} plays with zero stats", RoleName,
                         object().name());
            s = DrawnStats{};
        }
        // Applied after either source, so the override wins over both the drawn and the stored
        // value.
        if (gamescript->UserStatIndex >= 0)
            set_stat_field(s, gamescript->UserStatIndex, gamescript->UserStatField);
        set_stats(s);
    } else if (gamescript) {
        const DrawnStats s = draw_ai_stats(gamescript->AIRank, rnd);
        AIPlayerStatsToUse = s.budget;
        set_stats(s);
        GroupingTime = static_cast<float>(gamescript->AIGroupingTime);
        GameFocus = gamescript->AIFocus;
        LaneSwap = gamescript->AILaneSwap;
    }
    closestDist = 999;
    isAlive = true;
    stuckHP = Health;
    // Saved before a lane swap or the support's choice below replaces WayPoints, so the original
    // lane is still known.
    startingWPs = WayPoints;
    if (LaneSwap && (plays(Role::Top) || plays(Role::ADC))) WayPoints = SwapWayPoints;
    // Sends the jungler to its first camp. An index outside the camp list leaves it without that
    // order.
    if (plays(Role::Jungle) && unitscript) {
        const auto& camps = unitscript->jungle(Team);
        if (JungleStart >= 0 && static_cast<std::size_t>(JungleStart) < camps.size()) {
            LaneMidPoint = camps[static_cast<std::size_t>(JungleStart)];
            walk_to(LaneMidPoint.get());
        }
    }
    // Only one priority is raised: laning style 2 goes for kills, 1 for creeps, and buildings
    // count only when neither style is set.
    if (LaningStyle == 2)
        killPriority = 15;
    else if (LaningStyle == 1)
        csPriority = 15;
    else if (buildingPriority == 3)
        buildingPriority = 15;
    // Slots without a hero are stored as null. The enemy with the same Role becomes the
    // counterpart that CheckLevel measures against.
    for (std::size_t i = 0; i < EnemyHeroes.size(); ++i) {
        heroController* e = hero_of(EnemyHeroes[i]);
        if (i < enemies_.size()) enemies_[i] = e;
        if (e && e->Role == Role) counterController = e;
    }
    // The support follows the waypoints of its Target, if that is a hero.
    if (plays(Role::Support))
        if (auto* carry = hero_of(Target)) WayPoints = carry->WayPoints;
    if (unitscript) {
        const auto& side = unitscript->heroes(Team);
        FriendlyHeroes.insert(FriendlyHeroes.end(), side.begin(), side.end());
        // friends_ keeps the side's order, and try_leader_election takes slot 0 as the Top hero.
        for (std::size_t i = 0; i < side.size() && i < friends_.size(); ++i) friends_[i] = hero_of(side[i]);
    }
    Health = TotalHealth = BaseHealth;
    Damage = BaseDamage;
    Healing = BaseHealing;
    HealthRegen = BaseHealthRegen;
    AttackSpeed = BaseAttackSpeed;
    MoveTimer = 1;
    stuckHP = Health;
    StuckPrevPos = object().position();
    show_pick();
    // Has to be set before the election is tried: the last hero to start would otherwise find
    // itself not ready, and no leader would be chosen.
    started_up_ = true;
    try_leader_election();
}

// The drafted hero's name over the figure and on the portrait; the role's name stays where the draft
// gave this side no hero. The object keeps its role name, which the event log and lookups use.
void heroController::show_pick() {
    if (!gamescript) return;
    const std::string name = gamescript->picked_hero(Team, originalRole);
    if (name.empty()) return;
    if (body_) body_->label = name;
    if (pickText) pickText->text = name;
}

// The Top hero chooses once all five of its side have their stats, whichever starts last.
void heroController::try_leader_election() {
    heroController* top = friends_[0];
    if (!top || top->leader_elected_) return;
    for (auto* f : friends_)
        if (!f || !f->started_up_) return;
    top->elect_leader();
}

// Runs on the Top hero, which is the first candidate. A friend must have strictly more Leadership
// to take over, so on a tie the earlier one stays. The winner gets isLeader and the others get
// ourLeader, which getleaderbuff needs.
void heroController::elect_leader() {
    leader_elected_ = true;
    heroController* candidate = this;
    for (auto& r : FriendlyHeroes) {
        heroController* h = hero_of(r);
        if (!h || h->object().name() == object().name()) continue;
        if (h->Leadership > candidate->Leadership) candidate = h;
    }
    if (gamescript)
        gamescript->AddEvent(std::string(Team == 1 ? " Blue team has leader " : " Red team has leader ") +
                             candidate->log_name() + "\n");
    for (auto& r : FriendlyHeroes) {
        heroController* h = hero_of(r);
        if (!h) continue;
        if (h == candidate)
            h->isLeader = true;
        else
            h->ourLeader = candidate;
    }
}

// Compares the hero chosen for this role with MainHero. An empty MainHero never matches, so a
// missing setting cannot match an empty choice.
void heroController::isitmainhero() {
    if (!gamescript) return;
    const auto& c = gamescript->ChosenHeroes;
    const std::size_t i = static_cast<std::size_t>(Role - 1);
    isMain = i < c.size() && !MainHero.empty() && c[i] == MainHero;
}

// Scales the totals by 1 + TeamFighting / 500: with TeamFighting 50, damage 100 becomes 110. A
// dead hero's Health is left alone so that the boost cannot raise it.
void heroController::increaseTeamStats() {
    hasTFstats = true;
    const float k = TeamFighting / 500.f;
    if (!is_dead()) Health += Health * k;
    TotalHealth += TotalHealth * k;
    Damage += Damage * k;
    Healing += Healing * k;
    HealthRegen += HealthRegen * k;
}

// Divides by the factor that increaseTeamStats multiplied by, so 110 goes back to 100. This works
// only while TeamFighting has stayed the same in between.
void heroController::decreaseTeamStats() {
    hasTFstats = false;
    const float k = 1 + TeamFighting / 500.f;
    if (!is_dead()) Health /= k;
    TotalHealth /= k;
    Damage /= k;
    Healing /= k;
    HealthRegen /= k;
}

// Acts only when the hero crosses the distance of 100 to its leader; nearLeader keeps the bonus
// from being added at each check.
void heroController::getleaderbuff() {
    leaderTimer = 0;
    if (!ourLeader) return;
    const float d = vk::distance(object().position(), ourLeader->object().position());
    // With a leader at 60 and this hero at 20, q is 0.4, so damage rises by 0.4 / 6, about 6.7
    // percent. The negative divisor used on leaving turns the same share of the current values
    // into a reduction.
    auto apply = [&](float divisor) {
        const float q = (ourLeader->Leadership - Leadership) / divisor;
        TotalHealth += TotalHealth * q / 6;
        Damage += Damage * q / 6;
        HealthRegen += HealthRegen * q / 10;
        Healing += Healing * q / 6;
    };
    if (d < 100 && !nearLeader) {
        nearLeader = true;
        apply(100);
    } else if (d >= 100 && nearLeader) {
        nearLeader = false;
        apply(-100);
    }
}

// Called when Experience has changed. It may first close part of the gap to the counterpart, and
// then works out the level from the total.
void heroController::CheckLevel() {
    // A hero behind its counterpart gains an eighth of the experience gap, at most once per level:
    // 400 against 1200 becomes 500. The two markers also block the level right after, so a
    // catch-up at level 3 rules out one at level 4, and level 5 may have one again.
    if (Level != lastLevelChecked && nextLevel != static_cast<float>(Level) && counterController &&
        counterController->Level > Level) {
        Experience += (counterController->Experience - Experience) * 0.125f;
        lastLevelChecked = Level;
        nextLevel = static_cast<float>(Level + 1);
    }
    if (Experience < level_threshold(2)) return;
    const int n = level_for(Experience);
    if (n != Level) {
        Level = n;
        LevelUp();
    }
}

namespace {
// A value that grows with game knowledge: per_knowledge * g + base, g = GameKnowledge / 100.
struct Linear {
    float per_knowledge, base;
    float at(float g) const { return per_knowledge * g + base; }
};
// What each level adds to a hero, by the role it was drafted for.
struct LevelGrowth {
    Linear total_health;
    float health;  // healed by the level, if alive
    Linear damage, healing, regen;
};
// What a level adds on top while the hero still lanes (not grouped): each value / (101 - Laning).
struct LaneGrowth {
    float total_health, damage, healing, regen;
};
// Both in role order: Top, Jungle, Mid, Support, ADC.
constexpr std::array<LevelGrowth, kRoleCount> kLevelGrowth = {{
    {{115, 125}, 100, {6.25f, 6}, {0, 0}, {1, 3}},
    {{105, 100}, 90, {7, 8}, {0, 0}, {1, 2}},
    {{80, 85}, 75, {18, 18}, {0, 0}, {1, 1}},
    {{70, 75}, 65, {7.5f, 6}, {5, 3.5f}, {1, 2}},
    {{80, 85}, 75, {15, 14}, {0, 0}, {1, 1}},
}};
constexpr std::array<LaneGrowth, kRoleCount> kLaneGrowth = {{
    {25, 1.2f, 0, 0.6f},
    {20, 1.6f, 0, 0.4f},
    {17, 3.6f, 0, 0.2f},
    {15, 1.2f, 0.4f, 0.2f},
    {17, 2.8f, 0, 0.2f},
}};
// The growth row of a drafted role; a role outside 1 to 4 grows as the ADC.
std::size_t growth_row(int role) {
    return role >= role_number(Role::Top) && role < role_number(Role::ADC)
               ? static_cast<std::size_t>(role - 1)
               : kRoleCount - 1;
}
}  // namespace

// Adds the gains of a level to the current totals. The main-hero factor at the end multiplies
// everything gathered so far, so the order of the blocks affects the result.
void heroController::LevelUp() {
    if (heroLevel) heroLevel->text = std::to_string(Level);
    const float g = GameKnowledge / 100.f;
    const std::size_t row = growth_row(originalRole);
    const LevelGrowth& gr = kLevelGrowth[row];
    // For a Top hero with GameKnowledge 20, g is 0.2 and total health grows by 115 * 0.2 + 125 =
    // 148.
    TotalHealth += gr.total_health.at(g);
    if (!is_dead()) Health += gr.health;
    Damage += gr.damage.at(g);
    Healing += gr.healing.at(g);
    HealthRegen += gr.regen.at(g);
    // The closer Laning comes to 101, the larger the gain: a Top hero gets 0.25 total health at
    // Laning 1, 0.5 at 51 and 1 at 76.
    if (!isGrouped) {
        const float d = 101 - Laning;
        const LaneGrowth& l = kLaneGrowth[row];
        TotalHealth += l.total_health / d;
        Damage += l.damage / d;
        Healing += l.healing / d;
        HealthRegen += l.regen / d;
    }
    if (scorescript) {
        const int b = scorescript->BGold, r = scorescript->RGold;
        // The side behind in gold gets the bonus. Team 1 also passes on a tie, but the difference
        // is then 0 and nothing is added.
        const bool gets = Team == 2 ? b > r : r >= b;
        if (gets) {
            // MentalStrength 20 and a deficit of 5000 give m = 100000: 10 total health, 1 damage,
            // a third of a point of healing and 0.1 regeneration.
            const float m = MentalStrength * static_cast<float>(Team == 2 ? b - r : r - b);
            TotalHealth += m / 10000;
            Damage += m / 100000;
            Healing += m / 300000;
            HealthRegen += m / 1000000;
        }
    }
    // Compounds with each level-up, since it scales the whole totals and not just this level's
    // gain.
    if (isMain) {
        TotalHealth *= 1.025f;
        Damage *= 1.025f;
        Healing *= 1.025f;
        HealthRegen *= 1.025f;
    }
}

void heroController::setkdatext() {
    if (KDAText)
        KDAText->text = std::to_string(kills) + "/" + std::to_string(deaths) + "/" + std::to_string(assists);
    // Stored even without a text element, otherwise bookkeeping would call this again on each
    // step.
    prevKDA = {static_cast<float>(kills), static_cast<float>(deaths), static_cast<float>(assists)};
}

// An order to a missing or disabled agent is dropped, not kept for later.
void heroController::walk_to(vk::Vec3 p) {
    if (MoveScript && MoveScript->enabled()) MoveScript->set_destination(p);
}

void heroController::walk_to(const vk::GameObject* o) {
    if (o) walk_to(o->position());
}

void heroController::place_at_base() {
    if (!BasePosition) return;
    // The agent is switched off for the move and on again.
    if (MoveScript) {
        MoveScript->set_enabled(false);
        MoveScript->warp(BasePosition->position());
        MoveScript->set_enabled(true);
    } else {
        object().set_position(BasePosition->position());
    }
}

// Bookkeeping of every fixed step, before the decisions.
void heroController::bookkeeping() {
    const float step = dt();
    // hasTFstats makes the two calls alternate, so the boost cannot stack and is only taken away
    // after it was given.
    if (hasGrouped) {
        const int n = numberofNearbyHeroes;
        if (n > 4 && !hasTFstats)
            increaseTeamStats();
        else if (n != 5 && hasTFstats)
            decreaseTeamStats();
    }
    // Waits until the fifth choice is filled in, then checks once; an earlier check could compare
    // against an unfinished draft.
    if (!gottenIfMain && gamescript && gamescript->ChosenHeroes.size() >= 5 &&
        !gamescript->ChosenHeroes[4].empty()) {
        isitmainhero();
        gottenIfMain = true;
    }
    healthTimer += step;
    if (healthTimer > 0.25f) {
        const float f = TotalHealth > 0 ? Health / TotalHealth : 0;
        if (healthBar) healthBar->fill_amount = f;
        if (body_) body_->health_fraction = std::clamp(f, 0.f, 1.f);
        healthTimer = 0;
    }
    const float ratio = TotalHealth > 0 ? Health / TotalHealth : 0;
    // A hero counts as dead at 2 percent of its total or less: with 1000 total health that is 20.
    // A total of 0 gives a ratio of 0 and also leads to death.
    if (ratio > 0.02f && !thisDied) {
        if (Health >= TotalHealth) {
            Health = TotalHealth;
        } else {
            HRtimer += step;
            if (HRtimer > 1) {
                HRtimer = 0;
                // May overshoot the total; the next step cuts it back to TotalHealth.
                Health += HealthRegen;
            }
        }
    } else {
        if (!thisDied) thishasdied();
        DeathTimer += step;
        // The wait grows with level and is doubled once grouped: at level 6 it is 7.5 seconds
        // while laning and 15 when grouped.
        if ((!isGrouped && DeathTimer >= static_cast<float>(Level) + 1.5f) ||
            (isGrouped && DeathTimer >= 2.f * static_cast<float>(Level) + 3.f))
            thisRevived();
    }
    if (CreepScore != prevCScore) {
        if (creepScore) creepScore->text = std::to_string(static_cast<long long>(std::trunc(CreepScore)));
        prevCScore = CreepScore;
    }
    if (static_cast<float>(kills) != prevKDA[0] || static_cast<float>(deaths) != prevKDA[1] ||
        static_cast<float>(assists) != prevKDA[2])
        setkdatext();
    if (Experience != prevExp) {
        // Stored before the call, because the catch-up in CheckLevel can change Experience again;
        // the next step then sees the difference and checks once more.
        prevExp = Experience;
        CheckLevel();
    }
    // getleaderbuff sets the timer back to 0, so the distance to the leader is checked about every
    // three seconds.
    if (!isLeader && ourLeader) {
        if (leaderTimer < 3) leaderTimer += step;
        if (leaderTimer >= 3) getleaderbuff();
    }
}

}  // namespace velkarn::match
