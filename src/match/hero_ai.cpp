// The hero's fixed step: decisions, role actions and combat.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "velkarn/match/all_units.hpp"
#include "velkarn/match/gamemanager.hpp"
#include "velkarn/match/hero_controller.hpp"
#include "velkarn/match/score_script.hpp"

namespace velkarn::match {

namespace {
float dist(const vk::GameObject& a, const vk::GameObject& b) {
    return vk::distance(a.position(), b.position());
}
bool monster_shown(const vk::GameObject* m) {
    const MatchUnit* u = unit_of(m);
    return u && u->shown();
}
const vk::Color kLineBlue{0.3f, 0.6f, 1, 0.8f}, kLineRed{1, 0.35f, 0.3f, 0.8f};
}  // namespace

namespace {
constexpr float kRecallTime = 2.5f;  // seconds a resting hero waits for its teleport home
constexpr float kOrderReach = 20;    // the user's order is done this near its point or target
}  // namespace

// One fixed step of the decision cycle: bookkeeping, recall, the grouping clock, the user's
// orders, then objectives, grouping or the role's own step.
void heroController::fixed_update() {
    if (!started_up_) return;
    intention_line();
    if (thisDied) place_at_base();
    bookkeeping();
    recall_step();
    grouping_clock();

    if (isControlled) {
        follow_order();
        return;
    }

    if (attackDragon || attackBaron) {
        objective_mode();
    } else if (isGrouped) {
        // Both sides gather and choose a lane the same way; the user's orders above still come
        // first. Left grouped for good, an unattended user side would idle at base all match.
        if (LaneToGroup) return;
        if (isAlive) walk_to(BasePosition);
        checkifgroupedanddecide();
    } else {
        normal_mode();
    }
}

// Resting heroes count down to the teleport home; a hit starts the count again.
void heroController::recall_step() {
    if (!BaseHealingz) return;
    bool hit_restart = false;
    if (TPCountdown < kRecallTime) {
        if (hasBeenHit) {
            hasBeenHit = false;
            TPCountdown = 0;
            hit_restart = true;
        } else {
            TPCountdown += dt();
        }
    }
    if (!hit_restart && TPCountdown >= kRecallTime && isAlive) tptobase();
}

// The side groups up once its grouping time has passed, or once it has lost a base tower (9 to 11).
void heroController::grouping_clock() {
    if (isGrouped || hasGrouped) return;
    TotalGameTime += 10 * dt();
    if (TotalGameTime >= GroupingTime * 60) {
        groupup();
        return;
    }
    for (std::size_t i = 9; i <= 11; ++i)
        if (i < teamBuildings.size() && !teamBuildings[i]) {
            groupup();
            return;
        }
}

// The user's order: walk to its point, or after its target, until reached, gone or dead.
void heroController::follow_order() {
    const vk::Vec3 here = object().position();
    if (isWithTarget) {
        vk::GameObject* t = AttackTarget.get();
        // A target that is gone ends the order: there is nothing left to walk to.
        if (!t || !isAlive || vk::distance(here, t->position()) < kOrderReach) {
            isControlled = false;
            isWithTarget = false;
        } else {
            walk_to(vk::Vec3{t->position().x, here.y, t->position().z});
        }
    } else if (!isAlive || vk::distance(here, ControlTarget) < kOrderReach) {
        isControlled = false;
    } else {
        walk_to(vk::Vec3{ControlTarget.x, here.y, ControlTarget.z});
    }
}

void heroController::intention_line() {
    if (!LineRend) return;
    vk::Platform* drawer = &world().platform();
    if (!drawer->shows_lines()) return;
    const vk::Vec3 from = object().position();
    vk::Vec3 to = from;
    if (isControlled) {
        if (isWithTarget) {
            if (auto* t = AttackTarget.get()) to = t->position();
        } else {
            to = ControlTarget;
        }
    } else if (BaseHealingz) {
        to = from;
    } else if (attackDragon && dragon) {
        to = dragon->position();
    } else if (attackBaron && baron) {
        to = baron->position();
    } else if (auto* t = Target.get()) {
        to = t->position();
    } else if (plays(Role::Jungle) && LaneMidPoint) {
        to = LaneMidPoint->position();
    } else if (!WayPoints.empty() && WayPoints[0]) {
        to = WayPoints[0]->position();
    }
    // The line drawer keeps each name's last line: a line standing as it was needs no new call.
    auto same = [](vk::Vec3 a, vk::Vec3 b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    if (drawer == line_drawer_ && Team == line_team_ && same(from, line_from_) && same(to, line_to_)) return;
    line_drawer_ = drawer;
    line_team_ = Team;
    line_from_ = from;
    line_to_ = to;
    drawer->draw_line(object().name(), from, to, Team == 1 ? kLineBlue : kLineRed);
}

void heroController::groupup() {
    isGrouped = true;
    hasGrouped = true;
    if (isLeader && gamescript)
        gamescript->AddEvent(Team == 1 ? " Blue leader commands to group up\n"
                                       : " Red leader commands to group up\n");
}

void heroController::checkifgroupedanddecide() {
    BaseHealingz = true;
    for (auto* f : friends_)
        if (f && dist(f->object(), object()) < 100) ++numberofNearbyHeroes;
    if (numberofNearbyHeroes <= 4) {
        numberofNearbyHeroes = 0;
        return;
    }
    allReady = true;
    for (auto* f : friends_)
        if (f && f->numberofNearbyHeroes <= 4) allReady = false;
    if (!allReady) return;
    LaneToGroup = true;
    BaseHealingz = false;
    enemyHeroesAlive = 0;
    friendlyHeroesAlive = 0;
    for (auto* e : enemies_)
        if (e && e->isAlive) ++enemyHeroesAlive;
    for (auto* f : friends_)
        if (f && f->isAlive) ++friendlyHeroesAlive;
    int lane = 2;
    if (!unitscript) {
        lane = 2;
    } else if (enemyHeroesAlive < friendlyHeroesAlive) {
        lane = unitscript->CheckEnemyLanes(Team);
    } else if (unitscript->CheckWinningTeam() == Team) {
        if (isLeader && gamescript)
            gamescript->AddEvent(Team == 1 ? " Blue leader commands to attack\n"
                                           : " Red leader commands to attack\n");
        lane = unitscript->CheckEnemyLanes(Team);
        isDefending = false;
    } else {
        if (isLeader && gamescript)
            gamescript->AddEvent(Team == 1 ? " Blue leader commands to defend\n"
                                           : " Red leader commands to defend\n");
        lane = unitscript->CheckEnemyLanes(Team == 1 ? 2 : 1);
        isDefending = true;
    }
    WorstHitEnemyLane = lane;
    const int role = role_number(lane == 3 ? Role::ADC : lane == 2 ? Role::Mid : Role::Top);
    if (heroController* guide = friends_[static_cast<std::size_t>(role - 1)]) {
        Role = role;
        WayPoints = guide->startingWPs;
        ReachedLane = false;
        isGrouped = false;
        // The route starts afresh: a hero whose old route point is a point of the new route would
        // otherwise never be sent on and stand at base for the rest of the match.
        WPTarget.reset();
        // The new lane role starts its movement pulse afresh: a Support's or Jungler's pulse timer
        // can stand above the laners' limit of 1 and would keep the hero at base for good.
        MoveTimer = 0;
    }
    Target.reset();
}

void heroController::objective_mode() {
    if (!isAlive) {
        attackDragon = false;
        attackBaron = false;
        return;
    }
    MoveTimer += dt();
    if (MoveTimer > 1) {
        walk_to(attackDragon ? dragonTrans : baronTrans);
        MoveTimer = 0;
        for (auto* e : enemies_) {
            if (!e) continue;
            const float d = dist(e->object(), object());
            if (d < closestDist && e->isAlive) {
                closestDist = d;
                newTarget = e->object().ref();
            }
        }
        heroController* foe = hero_of(newTarget);
        if (closestDist < 50 && foe) {
            const float hit = AttackSpeed * Damage * world().random().range(0.5f, 1.f) / 3.5f;
            foe->Health -= hit;
            DamageToHeroes += hit;
            foe->lastHitKiller = this;
            foe->lastHitHero = this;
        } else {
            vk::GameObject* mon = attackDragon ? dragon : baron;
            vk::GameObject* point = attackDragon ? dragonTrans : baronTrans;
            if (MatchUnit* m = monster_shown(mon) ? unit_of(mon) : nullptr) {
                if (point && dist(*point, object()) < 20) {
                    Health -= m->Damage;
                    m->Health -= Damage;
                    if (Health > 0) m->KillerTeam = Team;
                }
            } else if (attackDragon) {
                attackDragon = false;
            } else {
                attackBaron = false;
            }
        }
        closestDist = 999;
    }
    // The objects named "Dragon" and "Baron", found once at start-up.
    if ((attackDragon && !monster_shown(dragon)) || (attackBaron && !monster_shown(baron))) {
        attackDragon = false;
        attackBaron = false;
        ReturnToBase = true;
    }
}

void heroController::normal_mode() {
    // A recall or death ends the hero's part in the group push. Zeroing the count also withdraws
    // the ready mark that teammates read in checkifgroupedanddecide.
    if (LaneToGroup && (BaseHealingz || !isAlive)) {
        LaneToGroup = false;
        numberofNearbyHeroes = 0;
        hasGrouped = true;
        allReady = false;
    }
    const float ratio = TotalHealth > 0 ? Health / TotalHealth : 0;
    // Health 290 of 1000 is a ratio of 0.29 and starts a recall, but only before the first
    // grouping. ReturnToBase starts one at any health. A TotalHealth of zero gives ratio 0 and so
    // counts as low.
    if ((ratio < 0.3f && !BaseHealingz && !hasGrouped) || ReturnToBase) {
        if (isAlive) walk_to(BasePosition);
        BaseHealingz = true;
        ReturnToBase = false;
        if (LaneToGroup) {
            hasGrouped = true;
            numberofNearbyHeroes = 0;
            LaneToGroup = false;
            allReady = false;
        }
    }
    if (isAlive) notgroupaliveactions();
}

void heroController::tptobase() {
    place_at_base();
    isGettingTowerHit.reset();
    lastHitHero = nullptr;
    TPCountdown = 0;
    Health = TotalHealth;
    BaseHealingz = false;
    if (isGrouped) return;
    if (plays(Role::Jungle)) {
        closestDist = 999;
        ReachedLane = false;
        walk_to(LaneMidPoint.get());
    } else if (plays(Role::Support)) {
        ReachedLane = false;
        WPTarget.reset();
        if (friends_[4]) Target = friends_[4]->object().ref();
        walk_to(Target.get());
    } else {
        ReachedLane = false;
        WPTarget.reset();
        Target.reset();
        // Nothing to fight any more; a grouped laner, which no longer searches, would otherwise
        // never walk its route again.
        isFighting = false;
        UseWaypoints();
    }
}

namespace {
// How each role acts on its own (not grouped): seconds of scaled time, distances in arena units.
struct RoleTimings {
    float action_pulse;    // seconds between the role's actions (a laner's: its move decisions)
    float lane_hold;       // a laner's seconds at its route's first point before the lane counts as reached
    float stuck_check;     // seconds between anti-stuck checks (the jungler has none)
    float stuck_distance;  // moved no further than this since the last check counts as stuck
};
// In role order: Top, Jungle, Mid, Support, ADC.
constexpr std::array<RoleTimings, kRoleCount> kRoleTimings = {{
    {1, 0.5f, 2, 10},
    {1, 0, 0, 0},
    {1, 1, 2, 10},
    {1.5f, 0, 1.5f, 20},
    {1, 0.5f, 2, 10},
}};
const RoleTimings& timings(Role r) {
    return kRoleTimings[static_cast<std::size_t>(role_number(r) - 1)];
}

// A laner decides where to go once its pulse has run this long (and before it passes action_pulse).
constexpr float kLanerMoveAfter = 0.5f;
constexpr float kRouteReach = 10;  // at the route's first point

// Every role goes after a weak enemy hero in reach; a healing support only after a weaker, nearer one.
struct ChaseRules {
    float below_health;  // share of the enemy's total health
    float reach;         // plus a quarter of the chaser's Agression
};
constexpr float kChaseCheck = 0.25f;  // seconds between looks for a weak enemy
constexpr ChaseRules kChase{0.35f, 75}, kHealerChase{0.25f, 50};

// The support's pulse: it follows its carry, heals it and hits the enemies around. A healer
// (laning style 1) heals more and hits less.
struct SupportStyle {
    float heal_share, hit_share;  // of its Healing and Damage
};
constexpr SupportStyle kHealer{0.75f, 0.25f}, kFighter{0.25f, 0.75f};
constexpr float kHealReach = 35, kSupportHitReach = 39;
constexpr float kSupportLeash = 200;  // further from base than this, a fallen or resting carry calls it home

// The jungler's pulse: it picks the best enemy hero or live camp and hits what it reached.
constexpr float kCampReach = 25;  // at its first camp, its lane is reached
constexpr float kJungleHitReach = 35;
constexpr float kJungleHeroHit = 1.5f;  // times its Damage, against a hero
}  // namespace

void heroController::notgroupaliveactions() {
    const vk::Vec3 here = object().position();
    if (plays(Role::Top) || plays(Role::Mid) || plays(Role::ADC))
        laner_step(here);
    else if (plays(Role::Support))
        support_step(here);
    else if (plays(Role::Jungle))
        jungler_step(here);
    else
        free_after_chase(here);
}

bool heroController::free_after_chase(vk::Vec3 here) {
    if (BaseHealingz || !isAlive) return false;
    ChasingHero = false;
    if (!ReturnToBase) {
        checkEnemiesTimer += dt();
        if (checkEnemiesTimer > kChaseCheck) {
            const bool support = plays(Role::Support);
            const ChaseRules& rules = support && LaningStyle == 1 ? kHealerChase : kChase;
            for (auto* e : enemies_) {
                if (!e || e->TotalHealth <= 0) continue;
                const float ratio = e->Health / e->TotalHealth;
                const float d = vk::distance(here, e->object().position());
                const float reach = Agression * 0.25f + rules.reach;
                if (ratio < rules.below_health && d < reach && e->isAlive) {
                    if (!support) Target = e->object().ref();
                    walk_to(&e->object());
                    ChasingHero = true;
                }
            }
            checkEnemiesTimer = 0;
        }
    }
    return !ChasingHero;
}

void heroController::laner_step(vk::Vec3 here) {
    if (BaseHealingz) return;
    const float step = dt();
    const RoleTimings& t = timings(static_cast<velkarn::Role>(Role));
    if (MoveTimer <= t.action_pulse && !ChasingHero) {
        MoveTimer += step;
        if (MoveTimer >= kLanerMoveAfter) Move();
    }
    if (!(isDefending && hasGrouped) && !ReachedLane && !WayPoints.empty() && WayPoints[0] &&
        vk::distance(here, WayPoints[0]->position()) < kRouteReach) {
        LaneReachTimer += step;
        if (hasGrouped || LaneReachTimer > t.lane_hold) {
            ReachedLane = true;
            LaneReachTimer = 0;
        }
    }
    const float interval = 1 / AttackSpeed;
    if (AttackTimer < interval) {
        AttackTimer += step;
        if (AttackTimer >= interval) Attack();
    }
    AntiStuckTimer += step;
    if (AntiStuckTimer > t.stuck_check && isAlive) {
        const vk::Vec3 now = object().position();
        if (vk::distance(now, StuckPrevPos) <= t.stuck_distance && Health == stuckHP) {
            if (auto* target = Target.get())
                walk_to(target);
            else if (auto* w = WPTarget.get())
                walk_to(w);
            ReachedLane = true;
        }
        StuckPrevPos = now;
        stuckHP = Health;
        AntiStuckTimer = 0;
    }
    free_after_chase(here);
}

void heroController::support_step(vk::Vec3 here) {
    const float step = dt();
    const RoleTimings& t = timings(Role::Support);
    heroController* adc = friends_[static_cast<std::size_t>(role_number(Role::ADC) - 1)];
    if (isAlive) {
        AntiStuckTimer += step;
        if (AntiStuckTimer > t.stuck_check) {
            if (vk::distance(here, StuckPrevPos) <= t.stuck_distance) {
                if (!Target && adc) Target = adc->object().ref();
                if (adc) walk_to(&adc->object());
            }
            StuckPrevPos = here;
            AntiStuckTimer = 0;
        }
    }
    if (!free_after_chase(here)) return;

    MoveTimer += step;
    if (MoveTimer <= t.action_pulse) return;
    MoveTimer = 0;
    walk_to(Target.get());
    heroController* carry = hero_of(Target);
    const SupportStyle& style = LaningStyle == 1 ? kHealer : kFighter;
    if (carry && carry->Team == Team && vk::distance(here, carry->object().position()) <= kHealReach) {
        const float heal = Healing * style.heal_share;
        carry->Health += heal;
        HealingDone += heal;
    }
    for (auto* e : enemies_)
        if (e && vk::distance(here, e->object().position()) < kSupportHitReach) {
            const float hit = Damage * style.hit_share;
            e->Health -= hit;
            DamageToHeroes += hit;
        }
    if (!isGrouped && BasePosition && vk::distance(here, BasePosition->position()) > kSupportLeash && carry) {
        if ((!carry->isAlive && !hasGrouped) || carry->BaseHealingz) ReturnToBase = true;
    }
}

void heroController::jungler_step(vk::Vec3 here) {
    if (!ReachedLane && LaneMidPoint && vk::distance(here, LaneMidPoint->position()) < kCampReach)
        ReachedLane = true;
    if (!free_after_chase(here) || !ReachedLane) return;

    MoveTimer += dt();
    if (MoveTimer <= timings(Role::Jungle).action_pulse) return;
    MoveTimer = 0;
    for (auto* e : enemies_) {
        if (!e) continue;
        const float d = vk::distance(here, e->object().position());
        if (d < closestDist + Agression / 3 + 2 * killPriority - 2 * csPriority && e->isAlive) {
            closestDist = d - Agression / 3 - 2 * killPriority + 2 * csPriority;
            newTarget = e->object().ref();
        }
    }
    for (auto& c : JungleTargets) {
        vk::GameObject* camp = c.get();
        MatchUnit* u = unit_of(camp);
        if (!u) continue;
        const float d = vk::distance(here, camp->position());
        if (d < closestDist + 2 * csPriority && u->Health > 0) {
            closestDist = d - 2 * csPriority;
            newTarget = c;
        }
    }
    if (!(newTarget == Target) || !Target) {
        Target = newTarget;
        walk_to(Target.get());
    } else if (closestDist < kJungleHitReach) {
        if (heroController* foe = hero_of(Target)) {
            foe->lastHitKiller = this;
            foe->hasBeenHit = true;
            foe->Health -= kJungleHeroHit * Damage;
            DamageToHeroes += kJungleHeroHit * Damage;
        } else if (MatchUnit* camp = unit_of(Target)) {
            Health -= camp->Damage;
            camp->Health -= Damage;
        }
        walk_to(Target.get());
    }
    closestDist = 999;
}

void heroController::Move() {
    const vk::Vec3 here = object().position();
    if (!isGrouped && isAlive) {
        if (!isGettingTowerHit && !lastHitHero && !ChasingHero)
            pick_fight(here);
        else if (vk::GameObject* tower = isGettingTowerHit.get())
            leave_tower_range(*tower, here);
        else if (lastHitHero)
            answer_hitter(here);
    }
    MoveTimer = 0;
    if (!isFighting) UseWaypoints();
}

// The best enemy hero, building or minion within reach, each weighed by the hero's priorities.
void heroController::pick_fight(vk::Vec3 here) {
    closestDist = 150;
    Target.reset();
    MoveTimer = 0;
    auto take = [&](vk::GameObject& o, float score) {
        closestDist = score;
        Target = o.ref();
        walk_to(&o);
        isFighting = true;
    };
    for (auto* e : enemies_) {
        if (!e || !e->isAlive) continue;
        const float d = vk::distance(here, e->object().position());
        const float bias = Agression * 0.25f + 2 * killPriority - 2 * csPriority - 2 * buildingPriority;
        if (d < closestDist + bias) take(e->object(), d - bias);
    }
    if (unitscript) {
        // The other side's tagged buildings and minions, straight from the registry.
        const std::string_view foe_tag = Team == 1 ? "Red" : "Blue";
        for (auto& r : unitscript->buildings(Team == 1 ? 2 : 1)) {
            vk::GameObject* o = r.get();
            if (!o || !o->compare_tag(foe_tag) || !o->active_in_hierarchy()) continue;
            MatchUnit* u = unit_of(o);
            if (!u || !u->is(UnitKind::Building)) continue;
            const float d = vk::distance(here, o->position());
            if (d < closestDist + 2 * buildingPriority + 10) take(*o, d - 2 * buildingPriority - 10);
        }
        for (const MinionSlot& s : unitscript->minion_slots(Team == 1 ? 2 : 1)) {
            vk::GameObject* o = s.object;
            const float d = vk::distance(here, o->position());
            if (d < closestDist + 2 * csPriority && o->compare_tag(foe_tag)) take(*o, d - 2 * csPriority);
        }
    }
    Enemies.clear();
    if (!Target) isFighting = false;
}

// Hit by a tower: back to base until out of its range (and a margin).
void heroController::leave_tower_range(const vk::GameObject& tower, vk::Vec3 here) {
    walk_to(BasePosition);
    const MatchUnit* u = unit_of(&tower);
    const float range = u ? u->Range : 0;
    if (vk::distance(here, tower.position()) > range + 25) isGettingTowerHit.reset();
}

// Hit by a hero: after it while it stays near, else the fight is forgotten.
void heroController::answer_hitter(vk::Vec3 here) {
    if (!Target) Target = lastHitHero->object().ref();
    vk::GameObject* t = Target.get();
    if (t && vk::distance(here, t->position()) < 75) {
        Target = lastHitHero->object().ref();
        walk_to(&lastHitHero->object());
    } else {
        Target.reset();
        lastHitHero = nullptr;
    }
}

// Moves the hero along three route points, with WPTarget remembering the current leg so each walk
// is ordered once. It goes to the first point, waits there until ReachedLane is set, goes on to
// the second, and from within 20 units of that to the third. A missing point stops the whole
// route.
void heroController::UseWaypoints() {
    if (!isAlive || WayPoints.size() < 3) return;
    vk::GameObject* p0 = WayPoints[0].get();
    vk::GameObject* p1 = WayPoints[1].get();
    vk::GameObject* p2 = WayPoints[2].get();
    if (!p0 || !p1 || !p2) return;
    const vk::Vec3 here = object().position();
    const float d1 = vk::distance(here, p0->position()), d2 = vk::distance(here, p1->position());
    distWP1 = d1;
    distWP2 = d2;
    vk::GameObject* cur = WPTarget.get();
    vk::GameObject* next = nullptr;
    if (d1 >= 20 && cur != p0 && cur != p1 && !ReachedLane)
        next = p0;
    else if (d1 <= 20 && cur != p1 && cur != p2 && ReachedLane)
        next = p1;
    else if (d2 <= 20 && cur != p2 && cur != p0)
        next = p2;
    if (next) {
        WPTarget = next->ref();
        walk_to(next);
    }
}

void heroController::Attack() {
    if (!isAlive) return;
    if (vk::GameObject* t = Target.get()) {
        if (vk::distance(object().position(), t->position()) >= 39) {
            walk_to(t);
        } else if (MatchUnit* u = unit_of(t)) {
            switch (u->unit_kind) {
                case UnitKind::Minion:
                    u->Health -= Damage;
                    break;
                case UnitKind::Hero: {
                    auto* h = static_cast<heroController*>(u);
                    const float hit = Damage * world().random().range(0.5f, 1.f) / 3.5f;
                    h->Health -= hit;
                    DamageToHeroes += hit;
                    h->lastHitKiller = this;
                    h->lastHitHero = this;
                    break;
                }
                case UnitKind::Building:
                    u->Health -= Damage / 2.5f;
                    DamageToStructures += Damage / 2.5f;
                    break;
                case UnitKind::Monster:
                    u->Health -= Damage;
                    break;
            }
        }
    }
    AttackTimer = 0;
}

void heroController::thishasdied() {
    const vk::Vec3 here = object().position();
    if (!deathMark.empty() && world().has_template(deathMark)) {
        if (vk::GameObject* mark = world().instantiate(deathMark, here, object().parent())) {
            mark->local_position = object().local_position;
            mark->local_scale = {0.0018f, 0.0018f, 0.0018f};
            mark->local_euler = {90, object().local_euler.y, 0};
            curDeathMark = mark->ref();
        }
    }
    HeroNearDist = 999;
    HeroesNearDeath.clear();
    for (auto* e : enemies_) {
        if (!e) continue;
        const float d = vk::distance(here, e->object().position());
        if (d < 100) {
            HeroesNearDeath.push_back(e);
            if (d < HeroNearDist) {
                DistanceKiller = e;
                HeroNearDist = d;
            }
        }
    }
    if (!lastHitKiller && DistanceKiller) {
        lastHitKiller = DistanceKiller;
        lastHitHero = DistanceKiller;
    }
    if (gamescript)
        gamescript->AddEvent(std::string(Team == 1 ? " Blue " : " Red ") + log_name() + " died\n");
    if (CharImg) CharImg->object().set_active(false);
    ++deaths;
    DeathTimer = 0;
    heroController* killer = lastHitKiller ? lastHitKiller : DistanceKiller;
    DistanceKiller = killer;
    if (killer) {
        ++killer->kills;
        killer->Experience += 300 + 10 * static_cast<float>(Level);
        for (auto* h : HeroesNearDeath) {
            if (h == killer) continue;
            ++h->assists;
            h->Experience += 100 + 5 * static_cast<float>(Level);
        }
        if (scorescript) (Team == 1 ? scorescript->RGold : scorescript->BGold) += kKillGold;
        killer->GoldEarned += kKillGold;
    }
    if (vk::GameObject* cam = world().find("Main Camera"))
        world().audio().play_clip_at(deathSound, cam->position(),
                                     static_cast<float>(world().store().get_int("soundsVolume")) / 50.f);
    if (scorescript) scorescript->SomeoneDied();
    place_at_base();
    attackDragon = false;
    attackBaron = false;
    thisDied = true;
    isAlive = false;
}

void heroController::thisRevived() {
    if (vk::GameObject* m = curDeathMark.get()) world().destroy(m);
    curDeathMark.reset();
    thisDied = false;
    DeathTimer = 0;
    ChasingHero = false;
    ReachedLane = false;
    isGettingTowerHit.reset();
    lastHitKiller = nullptr;
    lastHitHero = nullptr;
    DistanceKiller = nullptr;
    isAlive = true;
    closestDist = 999;
    Health = TotalHealth;
    if (CharImg) CharImg->object().set_active(true);
    WPTarget.reset();
    if (plays(Role::Support))
        walk_to(Target.get());
    else if (plays(Role::Jungle))
        walk_to(LaneMidPoint.get());
    else {
        Target.reset();
        isFighting = false;  // as at a recall: the old fight is over
    }
}

void heroController::HighLightPlayer() {
    if (!gamescript) return;
    vk::GameObject* chooser = Team == 2 ? gamescript->HeroChooserR : gamescript->HeroChooserB;
    if (chooser && CharImgDisp) {
        const vk::GameObject& portrait = CharImgDisp->object();
        chooser->local_position = {chooser->local_position.x, portrait.local_position.y, 0};
        auto* cr = chooser->get<vk::UIRect>();
        auto* pr = portrait.get<vk::UIRect>();
        // Centres the marker on the portrait's height: a portrait at y 100 with height 60 and a
        // marker of height 40 give y 110.
        if (cr && pr) cr->rect.y = pr->rect.y + (pr->rect.h - cr->rect.h) / 2;
    }
    // All selections of the side go off before this hero's own goes on, so the order of the two
    // steps must stay. PlayerControl changes only for the user's own team.
    for (auto* s : Team == 2 ? gamescript->SelectionsR : gamescript->SelectionsB)
        if (s) s->set_active(false);
    if (gamescript->UsersTeam == Team) gamescript->PlayerControl = Role;
    if (Selection) Selection->set_active(true);
}

}  // namespace velkarn::match
