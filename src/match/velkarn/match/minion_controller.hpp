#pragma once
// Lane minions: the spawner sends a wave down each lane on the match clock, and each minion walks its
// lane through its waypoints to the enemy spawn point, fighting whatever valid enemy comes near and
// paying experience and creep score to the enemy heroes around it.
#include <string>

#include "velkarn/engine/world.hpp"
#include "velkarn/match/all_units.hpp"
#include "velkarn/match/units.hpp"

namespace velkarn::match {

class minionController : public MatchUnit {
  public:
    minionController() : MatchUnit(UnitKind::Minion) {}

    int lane = 1;
    float StartHealth = 0, StartDamage = 0;
    float CreepScore = 6;
    float MinionExperience = 0;
    float RefreshRate = 0.3f, RefreshTime = 0;
    float step = 0;
    float speed = 1;

    vk::Ref<vk::GameObject> Target;
    float ClosestDist = 999;
    ObjectList enemies;

    vk::Ref<vk::GameObject> CenterWayPoint, CenterWayPoint2;
    bool crossedMidway = false, crossedMidway2 = false;
    vk::Ref<vk::GameObject> EnemyNexus;

    bool hasStarted = false;
    AllUnits* unitscr = nullptr;

    vk::Ref<vk::GameObject> closestHero;
    float closestHeroDist = 999;
    float curHeroDist = 0;
    float prevHealth = 0, lossHealth = 0;

    void update() override;
    void on_destroy() override;
    void FindEnemies();
    void GiveOutXPGold();

  private:
    void die();
    void strike();
    void note_closest_hero(vk::GameObject* hero, float d);
    ObjectList& enemy_heroes();
};

class buildingControl;

class minionSpawner : public vk::Component {
  public:
    buildingControl* BTopInhib = nullptr;
    buildingControl* BMidInhib = nullptr;
    buildingControl* BBotInhib = nullptr;
    buildingControl* RTopInhib = nullptr;
    buildingControl* RMidInhib = nullptr;
    buildingControl* RBotInhib = nullptr;
    vk::Ref<vk::GameObject> RedSpawn, BlueSpawn;
    std::string RedMinion = "RedMinion", BlueMinion = "BlueMinion";  // template names
    vk::Ref<vk::GameObject> WayPointMid, BWayPointTop, BWayPointBot, RWayPointTop, RWayPointBot;
    float SpawnWait = 300;
    float StartingTime = 600;
    AllUnits* unitscr = nullptr;

    bool hasStarted = false;
    float SpawnTime = 0;
    float GameTime = 0;
    vk::Ref<vk::GameObject> curSpawn;
    minionController* minionScr = nullptr;
    // Waves sent so far. Units act in creation order every frame, so the side created first
    // strikes first; the first side alternates from wave to wave to keep the lanes even.
    int WavesSent = 0;

    void update() override;
    void SpawnWave();
    // One minion of `team` (1 Blue, 2 Red) for `lane`.
    minionController* SpawnMinion(int team, int lane);
};

// Health of the three inhibitors a side must break for its waves to grow, by lane.
// Applies the growth with time and the inhibitor factors to a freshly made minion.
void apply_wave_strength(minionController& m, float game_time, float deciding_inhib_health,
                         float other_inhib_health_1, float other_inhib_health_2);

}  // namespace velkarn::match
