#include "velkarn/match/minion_controller.hpp"

#include <algorithm>
#include <cmath>

#include "velkarn/match/building_control.hpp"
#include "velkarn/match/hero_controller.hpp"

namespace velkarn::match {
namespace {

constexpr float kFightReach = 100;
constexpr float kStructureReach = 200;
constexpr float kStrikeReach = 25;
constexpr float kStopDist = 5;
constexpr float kWaypointReach = 45;
constexpr float kStepSeconds = 0.03f;
// A squared distance whose root is surely above both reaches.
constexpr float kBeyondReach2 = kStructureReach * kStructureReach * 1.01f;
static_assert(kStructureReach >= kFightReach);

float dist(const vk::GameObject& a, const vk::GameObject& b) {
    return vk::distance(a.position(), b.position());
}

// The lists a minion of `team` in `lane` seeks: enemy minions of the lane and enemy structures.
// The lane lists are named from the other side's view of the map.
ObjectList& lane_enemy_buildings(AllUnits& u, int team, int lane) {
    if (team == 1) return lane == 1 ? u.redBuildingsB : lane == 2 ? u.redBuildingsM : u.redBuildingsT;
    return lane == 1 ? u.blueBuildingsB : lane == 2 ? u.blueBuildingsM : u.blueBuildingsT;
}
// Lane lists by number: 0 the "T" list, 1 "M", 2 "B".
ObjectList& lane_minions(AllUnits& u, int team, int list) {
    if (team == 1) return list == 0 ? u.blueMinionsT : list == 1 ? u.blueMinionsM : u.blueMinionsB;
    return list == 0 ? u.redMinionsT : list == 1 ? u.redMinionsM : u.redMinionsB;
}
// The lane list a minion of any side sent down `lane` joins, and the enemy lane list a minion in
// `lane` seeks: the same physical lane, named from the other side.
int own_lane_list(int lane) {
    return lane == 1 ? 0 : lane == 2 ? 1 : 2;
}
int sought_lane_list(int lane) {
    return lane == 1 ? 2 : lane == 2 ? 1 : 0;
}

}  // namespace

ObjectList& minionController::enemy_heroes() {
    return unitscr->heroes(Team == 1 ? 2 : 1);
}

void minionController::FindEnemies() {
    if (!unitscr) return;
    const char* enemy_tag = Team == 1 ? "Red" : "Blue";
    vk::GameObject& self = object();
    const vk::Vec3 here = self.position();
    AllUnits& u = *unitscr;
    // Set while the best so far is the way on (Target the waypoint, ClosestDist its distance):
    // from there a valid candidate beyond both reaches only writes the same two values again.
    bool heading_on = false;
    // A candidate at distance d that beats the best so far: every other check, then the choice.
    auto judge = [&](vk::GameObject* o, float d) {
        if (o->destroyed()) return;
        if (o->tag() != enemy_tag && o->name().find("Jung") != std::string::npos) return;
        MatchUnit* mu = unit_of(o);
        if (!mu) return;
        float health = 0;
        heroController* hero = nullptr;
        switch (mu->unit_kind) {
            case UnitKind::Hero:
                hero = static_cast<heroController*>(mu);
                if (!hero->isAlive) return;
                health = hero->Health;
                break;
            case UnitKind::Building:
            case UnitKind::Minion:
                health = mu->Health;
                break;
            default:
                return;
        }
        if (!(health > 0)) return;
        ClosestDist = d;
        heading_on = false;
        if (d <= kFightReach || (mu->unit_kind == UnitKind::Building && d <= kStructureReach)) {
            if (hero && (hero->attackBaron || hero->attackDragon)) return;
            Target = o->ref();
        } else {
            vk::GameObject* wp = nullptr;
            if (!crossedMidway)
                wp = CenterWayPoint.get();
            else if (CenterWayPoint2 && !crossedMidway2)
                wp = CenterWayPoint2.get();
            else
                wp = EnemyNexus.get();
            if (!wp) return;
            Target = wp->ref();
            ClosestDist = vk::distance(here, wp->position());
            heading_on = true;
        }
    };
    // Distance first: a candidate that cannot beat the best so far needs no other check. One
    // plainly beyond it by its square (a margin far above rounding) needs no square root.
    // Heading on, one plainly beyond both reaches changes nothing whatever it is: no root, no checks.
    auto consider_at = [&](vk::GameObject* o, float d2) {
        if (heading_on && d2 > kBeyondReach2) return;
        if (d2 > ClosestDist * ClosestDist * 1.0001f) return;
        const float d = std::sqrt(d2);
        if (d < ClosestDist) judge(o, d);
    };
    auto consider = [&](vk::GameObject* o) { consider_at(o, (here - o->position()).length_squared()); };
    // The candidate walk, in order: enemy heroes, all enemy minions, the lane's enemy minions, the
    // lane's enemy structures. A minion seen twice is judged twice, as the rules say. The minions
    // come from the packed list, whose entries are the lane lists' living ones in the same order;
    // nothing moves during the walk, so the lane's ones keep the distances found the first time.
    thread_local std::vector<std::pair<vk::GameObject*, float>> lane_foes;
    lane_foes.clear();
    for (auto& r : enemy_heroes())
        if (vk::GameObject* o = r.get()) consider(o);
    const int list = sought_lane_list(lane);
    for (const MinionSlot& m : u.minion_slots(Team == 1 ? 2 : 1)) {
        const float d2 = (here - m.object->position()).length_squared();
        if (m.lane_list == list) lane_foes.emplace_back(m.object, d2);
        consider_at(m.object, d2);
    }
    for (const auto& [o, d2] : lane_foes) consider_at(o, d2);
    for (auto& r : lane_enemy_buildings(u, Team, lane))
        if (vk::GameObject* o = r.get()) consider(o);
    RefreshTime = 0;
}

void minionController::on_destroy() {
    // Gone some other way than by dying (the scene unloading): its slot goes with it.
    if (unitscr) unitscr->drop_minion_slot(this);
}

void minionController::note_closest_hero(vk::GameObject* hero_obj, float d) {
    heroController* h = hero_of(hero_obj);
    if (h && d < closestHeroDist && !h->plays(Role::Support)) {
        closestHero = hero_obj->ref();
        closestHeroDist = d;
    }
}

void minionController::die() {
    auto& side = unitscr->minions(Team);
    vk::GameObject* self = &object();
    side.erase(std::remove_if(side.begin(), side.end(),
                              [&](const vk::Ref<vk::GameObject>& r) { return r.get() == self; }),
               side.end());
    unitscr->drop_minion_slot(this);
    for (auto& r : enemy_heroes()) {
        vk::GameObject* o = r.get();
        heroController* h = hero_of(o);
        if (!h) continue;
        const float d = dist(*self, *o);
        curHeroDist = d;
        if (d < kFightReach) {
            h->Experience += MinionExperience;
            note_closest_hero(o, d);
        }
    }
    if (heroController* ch = hero_of(closestHero.get()))
        ch->CreepScore += CreepScore * (1.f - 0.005f * (100.f - ch->LastHitting));
    world().destroy(self);
}

void minionController::GiveOutXPGold() {
    if (!unitscr) return;
    vk::GameObject* self = &object();
    for (auto& r : enemy_heroes()) {
        vk::GameObject* o = r.get();
        heroController* h = hero_of(o);
        if (!h) continue;
        const float d = dist(*self, *o);
        if (d < kFightReach) {
            h->Experience += 50;
            note_closest_hero(o, d);
        }
    }
    if (heroController* ch = hero_of(closestHero.get()))
        ch->CreepScore += 1.f - 0.01f * (100.f - ch->LastHitting);
    CreepScore -= 1;
    MinionExperience -= 50;
}

void minionController::strike() {
    vk::GameObject* t = Target.get();
    MatchUnit* mu = unit_of(t);
    if (!mu) return;
    auto& rng = world().random();
    switch (mu->unit_kind) {
        case UnitKind::Building:
            if (mu->Health > 0) {
                mu->Health -= Damage * rng.range(0.15f, 0.3f);
            } else {
                ClosestDist = 999;
                FindEnemies();
            }
            break;
        case UnitKind::Minion:
            mu->Health -= Damage * rng.range(0.3f, 0.39f);
            break;
        case UnitKind::Hero: {
            auto* h = static_cast<heroController*>(mu);
            if (h->Health > 0 && h->isAlive) {
                h->Health -= 0.03f * Damage;
                if (h->plays(Role::Jungle)) Health -= 0.15f * h->Damage;  // the jungler hits back
            } else {
                ClosestDist = 999;
                FindEnemies();
            }
            break;
        }
        default:
            break;
    }
}

void minionController::update() {
    if (!hasStarted || !unitscr) return;
    const float dt = static_cast<float>(world().time().delta);
    prevHealth = Health;
    if (Health <= 0) {
        die();
        return;
    }
    if (step > kStepSeconds) {
        if (vk::GameObject* t = Target.get()) {
            vk::GameObject& self = object();
            vk::Vec3 pos = self.position();
            vk::Vec3 to = t->position() - pos;
            to.y = 0;
            const float len = to.length();
            if (len > 1e-6f) {
                const vk::Vec3 dir = to / len;
                self.face_along(dir);
                if (ClosestDist > kStopDist) self.set_position(pos + dir * speed);
            }
            step = 0;
            if (ClosestDist < kStrikeReach) strike();
            vk::GameObject* tt = Target.get();
            if (ClosestDist < kWaypointReach && tt && tt->compare_tag("Waypoint")) {
                const vk::Vec3 p = self.position();
                vk::GameObject* w1 = CenterWayPoint.get();
                vk::GameObject* w2 = CenterWayPoint2.get();
                if (!crossedMidway && w1 && vk::distance(p, w1->position()) < kWaypointReach) {
                    crossedMidway = true;
                    ClosestDist = 999;
                    FindEnemies();
                }
                if (w2 && !crossedMidway2 && crossedMidway &&
                    vk::distance(p, w2->position()) < kWaypointReach) {
                    crossedMidway2 = true;
                    ClosestDist = 999;
                    FindEnemies();
                }
            }
        } else {
            ClosestDist = 999;
            FindEnemies();
        }
    }
    if (RefreshTime > RefreshRate) {
        ClosestDist = 999;
        FindEnemies();
    }
    step += dt;
    RefreshTime += dt;
    if (Health != prevHealth) {
        lossHealth += prevHealth - Health;
        if (lossHealth >= StartHealth / 6) {
            lossHealth = 0;
            GiveOutXPGold();
        }
        prevHealth = Health;
    }
}

// Here x is the health of the inhibitor that decides this lane, and y and z are the other two.
// Growth is added before multiplying: at game_time 90 a minion gains 40 Damage and 264 Health, so
// a base Health of 136 becomes 400, then 1000 with only x down, or 2000 if another is down too.
void apply_wave_strength(minionController& m, float game_time, float x, float y, float z) {
    m.Damage += game_time * 4.f / 9.f;
    m.Health += game_time * 22.f / 7.5f;
    if (x <= 0) {
        if (y > 0 && z > 0) {
            m.Health *= 2.5f;
            m.Damage *= 2.f;
        } else {
            m.Health *= 5.f;
            m.Damage *= 3.f;
        }
    }
    // Taken after the multipliers, so the payout threshold of a sixth grows with the wave.
    m.StartHealth = m.Health;
    m.StartDamage = m.Damage;
}

void minionSpawner::update() {
    const float dt = static_cast<float>(world().time().delta);
    GameTime += dt;
    if (hasStarted && SpawnTime >= SpawnWait) {
        SpawnTime = 0;
        SpawnWave();
    }
    // SpawnTime runs ten times faster than GameTime, so a SpawnWait of 300 means 30 seconds. It is
    // not reset when hasStarted turns true, so time spent waiting for the start counts toward the
    // first wave.
    SpawnTime += 10.f * dt;
    if (!hasStarted && SpawnTime >= StartingTime) hasStarted = true;
}

void minionSpawner::SpawnWave() {
    // The sides take turns at going first, because a minion searches for enemies as soon as it
    // spawns, before its opposite number exists.
    const int first = WavesSent % 2 == 0 ? 2 : 1;
    ++WavesSent;
    for (int lane : {2, 1, 3}) {
        SpawnMinion(first, lane);
        SpawnMinion(3 - first, lane);
    }
}

minionController* minionSpawner::SpawnMinion(int team, int lane) {
    vk::GameObject* spawn = (team == 1 ? BlueSpawn : RedSpawn).get();
    vk::GameObject* enemy_spawn = (team == 1 ? RedSpawn : BlueSpawn).get();
    if (!spawn || !unitscr) return nullptr;
    vk::GameObject* o = world().instantiate(team == 1 ? BlueMinion : RedMinion, spawn->position());
    if (!o) return nullptr;
    o->set_euler(spawn->euler());
    auto* m = o->get<minionController>();
    if (!m) return nullptr;
    curSpawn = o->ref();
    minionScr = m;
    m->lane = lane;
    // Waypoints: a side walks its own lane point first, then the other side's.
    if (lane == 2) {
        m->CenterWayPoint = WayPointMid;
    } else if (lane == 1) {
        m->CenterWayPoint = team == 2 ? RWayPointTop : BWayPointTop;
        m->CenterWayPoint2 = team == 2 ? BWayPointTop : RWayPointTop;
    } else {
        m->CenterWayPoint = team == 2 ? RWayPointBot : BWayPointBot;
        m->CenterWayPoint2 = team == 2 ? BWayPointBot : RWayPointBot;
    }
    m->EnemyNexus = enemy_spawn ? enemy_spawn->ref() : vk::Ref<vk::GameObject>();
    m->hasStarted = true;

    // The deciding inhibitor is the opposing side's, named from that side's view of the map.
    auto hp = [](buildingControl* b) { return b ? b->Health : 1.f; };
    buildingControl* x = nullptr;
    buildingControl* y = nullptr;
    buildingControl* z = nullptr;
    if (team == 2) {
        x = lane == 1 ? BBotInhib : lane == 2 ? BMidInhib : BTopInhib;
        y = lane == 1 ? BMidInhib : BBotInhib;
        z = lane == 3 ? BMidInhib : BTopInhib;
    } else {
        x = lane == 1 ? RBotInhib : lane == 2 ? RMidInhib : RTopInhib;
        y = lane == 1 ? RMidInhib : RBotInhib;
        z = lane == 3 ? RMidInhib : RTopInhib;
    }
    apply_wave_strength(*m, GameTime, hp(x), hp(y), hp(z));

    unitscr->minions(team).push_back(o->ref());
    unitscr->add_minion_slot(team, {o, m, own_lane_list(lane)});
    // Lane lists keep every minion ever sent; the gone ones read empty, so dropping them first
    // changes no reader's answer.
    auto& lane_list = lane_minions(*unitscr, team, own_lane_list(lane));
    lane_list.erase(std::remove_if(lane_list.begin(), lane_list.end(),
                                   [](const vk::Ref<vk::GameObject>& r) { return r.expired(); }),
                    lane_list.end());
    lane_list.push_back(o->ref());
    m->unitscr = unitscr;
    m->FindEnemies();
    return m;
}

}  // namespace velkarn::match
