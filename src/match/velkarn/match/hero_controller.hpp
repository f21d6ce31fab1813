#pragma once
// One hero of the match. The fields keep the names the rest of the match reads and writes directly
// (minions, towers, monsters and the controls touch them). The fixed step runs the decision cycle:
// bookkeeping, recall, grouping, the user's orders, objectives, then the role actions.
#include <array>
#include <string>
#include <vector>

#include "velkarn/engine/nav.hpp"
#include "velkarn/engine/render.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/match/units.hpp"
#include "velkarn/vocab/role.hpp"

namespace velkarn::match {

class AllUnits;
class ScoreScript;
class gamemanager;

// Base values and growth of a hero, from the roster content.
struct HeroBase {
    float Health = 500, Damage = 30, Healing = 0, HealthRegen = 2, AttackSpeed = 0.8f;
};

// A player's seven stats as the match uses them, in the stat strings' order (a stat string's fields
// scaled: see heroController::read_user_stats).
struct Stats {
    float Agression = 0, LastHitting = 0, GameKnowledge = 0, TeamFighting = 0, Laning = 0, Leadership = 0,
          MentalStrength = 0;
};
// Each stat's member, in stat order (0 Agression .. 6 MentalStrength).
inline constexpr std::array<float Stats::*, 7> kStatFields = {
    &Stats::Agression, &Stats::LastHitting, &Stats::GameKnowledge, &Stats::TeamFighting,
    &Stats::Laning,    &Stats::Leadership,  &Stats::MentalStrength};

// A hero's walker. It walks in the heroes' walk pass, after all ten heroes have decided in that
// fixed step: walking in its own hero's turn let the side created second decide on positions the
// first side had already walked, and so take its mid tower sooner and win more matches.
class HeroAgent : public vk::NavAgent {
  public:
    void fixed_update() override { due_ = true; }
    // Walks one fixed step if the step came to this agent (enabled, on an active hero).
    void walk_if_due();

  private:
    bool due_ = false;
};

// The heroes' walk pass: created after every hero, so in each fixed step it runs after every
// hero's decision.
class heroWalk : public vk::Component {
  public:
    std::vector<vk::Ref<vk::GameObject>> heroes;
    void fixed_update() override;
};

// The hero's seven stats are its Stats base, so the rest of the match reads them by name
// (h->LastHitting) and a drawn or read set is given to the hero in one assignment.
class heroController : public MatchUnit, public Stats {
  public:
    heroController() : MatchUnit(UnitKind::Hero) {}

    std::string deathSound = "hero_death";
    bool isControlled = false;
    vk::Vec3 ControlTarget{};
    bool isPlayerTeam = false;
    bool isWithTarget = false;
    vk::Ref<vk::GameObject> AttackTarget;
    bool LineRend = true;  // draws the intention line through the platform's line drawer
    vk::GameObject* Selection = nullptr;
    vk::UIImage* CharImg = nullptr;
    vk::UIImage* CharImgDisp = nullptr;
    // Team (1 Blue, 2 Red) and Health, Damage live in MatchUnit.
    int Role = 1;  // 1 to 5 in role order (velkarn::Role); the lane a grouped hero leads changes it
    std::string RoleName;
    int Level = 1;
    float Experience = 0;
    float TotalHealth = 0;
    float Healing = 0, HealthRegen = 0, AttackSpeed = 0;
    float BaseHealth = 500, BaseDamage = 30, BaseHealing = 0, BaseHealthRegen = 2, BaseAttackSpeed = 0.8f;
    bool isMain = false;
    float GroupingTime = 16;
    int JungleStart = 0;
    bool LaneSwap = false;
    int GameFocus = 0;
    int LaningStyle = 1;
    std::vector<vk::Ref<vk::GameObject>> WayPoints, startingWPs, SwapWayPoints;
    vk::Ref<vk::GameObject> LaneMidPoint;
    vk::Ref<vk::GameObject> Target;
    float MoveTimer = 0;
    bool ReachedLane = false;
    float closestDist = 999;
    vk::Ref<vk::GameObject> newTarget;
    vk::GameObject* BasePosition = nullptr;
    float TPCountdown = 0;
    bool BaseHealingz = false;
    bool isAlive = true;
    float HRtimer = 0;
    float DeathTimer = 0;
    bool ChasingHero = false;
    float LaneReachTimer = 0;
    bool hasBeenHit = false;
    float prevExp = 0;
    float AntiStuckTimer = 0;
    vk::Vec3 StuckPrevPos{};
    float stuckHP = 0;
    bool thisDied = false;
    std::vector<heroController*> HeroesNearDeath;
    float HeroNearDist = 999;
    heroController* DistanceKiller = nullptr;
    heroController* lastHitKiller = nullptr;
    heroController* lastHitHero = nullptr;
    float AttackTimer = 0;
    vk::Ref<vk::GameObject> isGettingTowerHit;
    std::string MainHero;
    float distWP1 = 0, distWP2 = 0;
    vk::Ref<vk::GameObject> WPTarget;
    bool isGrouped = false;
    float TotalGameTime = 0;
    float csPriority = 0, killPriority = 0, buildingPriority = 3;
    bool isFighting = false;
    bool ReturnToBase = false;
    heroController* counterController = nullptr;
    int lastLevelChecked = 0;
    float nextLevel = 0;
    std::vector<vk::Ref<vk::GameObject>> FriendlyHeroes;
    bool isLeader = false, nearLeader = false;
    heroController* ourLeader = nullptr;
    float leaderTimer = 0;
    int enemyHeroesAlive = 0, friendlyHeroesAlive = 0, numberofNearbyHeroes = 0;
    bool allReady = false;
    bool hasTFstats = false;
    int AIPlayerStatsToUse = 0;
    bool LaneToGroup = false;
    int WorstHitEnemyLane = 0;
    std::vector<vk::Ref<vk::GameObject>> JungleTargets, EnemyHeroes;
    std::vector<vk::Ref<vk::GameObject>> Enemies;
    vk::UIImage* healthBar = nullptr;
    vk::UIText* creepScore = nullptr;
    vk::UIText* heroLevel = nullptr;
    vk::UIText* pickText = nullptr;  // the drafted hero's name on the portrait
    int kills = 0, assists = 0, deaths = 0;
    // What the hero did, for the match report: counted as it happens, read by no rule.
    float DamageToHeroes = 0, DamageToStructures = 0, HealingDone = 0;
    int GoldEarned = 0;  // the kill and camp gold credited to this hero
    float CreepScore = 0;
    vk::UIText* KDAText = nullptr;
    vk::NavAgent* MoveScript = nullptr;
    AllUnits* unitscript = nullptr;
    ScoreScript* scorescript = nullptr;
    gamemanager* gamescript = nullptr;
    std::vector<vk::Ref<vk::GameObject>> teamBuildings;
    bool hasGrouped = false, isDefending = false;
    int originalRole = 1;
    bool attackDragon = false, attackBaron = false;
    vk::GameObject* baronTrans = nullptr;
    vk::GameObject* dragonTrans = nullptr;
    vk::GameObject* dragon = nullptr;
    vk::GameObject* baron = nullptr;
    bool gottenIfMain = false;
    float healthTimer = 0;
    float prevCScore = -1;
    std::array<float, 3> prevKDA{-1, -1, -1};
    std::string deathMark;
    vk::Ref<vk::GameObject> curDeathMark;
    float checkEnemiesTimer = 0;

    // Lifecycle.
    void awake() override;
    void start() override { startup(); }
    void fixed_update() override;
    void startup();
    // Gives the hero a drawn or read set of stats.
    void set_stats(const Stats& s) { static_cast<Stats&>(*this) = s; }

    // Attributes and levelling.
    void CheckLevel();
    void LevelUp();
    void increaseTeamStats();
    void decreaseTeamStats();
    void getleaderbuff();
    void isitmainhero();
    // Picks the side's leader; run by the Top hero once all five have their stats.
    void elect_leader();

    // Decisions.
    void groupup();
    void checkifgroupedanddecide();
    void tptobase();
    // The role's own step while not grouped: one function per role, each ending in the shared chase.
    void notgroupaliveactions();
    void Move();
    void UseWaypoints();

    // Combat.
    void Attack();
    void thishasdied();
    void thisRevived();
    void setkdatext();
    void HighLightPlayer();

    // Experience needed for a level (2 to 18); the level an experience value falls in (1 if below 280).
    static float level_threshold(int level);
    static int level_for(float experience);

    // Stats drawn for a computer hero: a = min(rank - 150, 700), ranges lo = a/75 .. hi-1 with hi = a/35.
    struct DrawnStats : Stats {
        int budget = 0;
    };
    static DrawnStats draw_ai_stats(int ai_rank, vk::Random& random);
    // A user's player's stats from the 21-digit stat string; false if the string is malformed.
    static bool read_user_stats(const std::string& stats, vk::Random& random, DrawnStats& out);
    // Sets one stat (0 to 6, stat order) to what a stat-string field of `field` gives; Leadership
    // keeps the fraction it was drawn with.
    static void set_stat_field(DrawnStats& s, int index, int field);

    // Whether the hero now plays role r (its Role, which a grouped side's lane choice can change).
    // In the members' bodies `Role::Support` names the enum: a name before :: is looked up as a type.
    bool plays(velkarn::Role r) const { return Role == role_number(r); }
    bool started_up() const { return started_up_; }
    std::string log_name() const;  // the object's name without its first character
    heroController* friendly(int i) const { return friends_[static_cast<std::size_t>(i)]; }
    heroController* enemy(int i) const { return enemies_[static_cast<std::size_t>(i)]; }

  private:
    void walk_to(vk::Vec3 p);
    void walk_to(const vk::GameObject* o);
    void place_at_base();
    void bookkeeping();
    void recall_step();
    void grouping_clock();
    void follow_order();
    void objective_mode();
    void normal_mode();
    void laner_step(vk::Vec3 here);    // Top, Mid and ADC: move decisions, lane reached, attacks, anti-stuck
    void support_step(vk::Vec3 here);  // follows, heals and guards its ADC
    void jungler_step(vk::Vec3 here);
    // The parts of a laner's move decision.
    void pick_fight(vk::Vec3 here);
    void leave_tower_range(const vk::GameObject& tower, vk::Vec3 here);
    void answer_hitter(vk::Vec3 here);  // walks to its first camp, then hunts heroes and camps
    // Goes after a weak enemy hero in reach. False while resting, dead or chasing: the role's own
    // action then waits for a later step.
    bool free_after_chase(vk::Vec3 here);
    void intention_line();
    void try_leader_election();
    void show_pick();
    float dt() const;
    bool is_dead() const;

    bool started_up_ = false;
    bool leader_elected_ = false;
    std::array<heroController*, 5> friends_{};
    std::array<heroController*, 5> enemies_{};
    vk::Renderable* body_ = nullptr;
    // The intention line last given to the line drawer, and the drawer it went to.
    vk::Platform* line_drawer_ = nullptr;
    int line_team_ = 0;
    vk::Vec3 line_from_{}, line_to_{};
};

// The gold a hero's kill pays the killer's side.
inline constexpr int kKillGold = 300;

heroController* hero_of(const vk::GameObject* o);
inline heroController* hero_of(const vk::Ref<vk::GameObject>& o) {
    return hero_of(o.get());
}

}  // namespace velkarn::match
