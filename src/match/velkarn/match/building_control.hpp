#pragma once
// Towers, inhibitors and the nexus. Towers shoot the nearest enemy minion of their lane (a hero only
// when it is clearly nearer) and pay a bounty when they fall; inhibitors fall, hide and come back;
// the nexus is protected while its two towers stand and ends the match when it falls.
#include <string>

#include "velkarn/engine/render.hpp"
#include "velkarn/engine/world.hpp"
#include "velkarn/match/all_units.hpp"
#include "velkarn/match/units.hpp"

namespace velkarn::match {

class ScoreScript;
class gamemanager;

enum class BuildingKind { Tower, Inhibitor, Nexus };

class buildingControl : public MatchUnit {
  public:
    explicit buildingControl(BuildingKind k = BuildingKind::Tower) : MatchUnit(UnitKind::Building), kind(k) {
        Range = 50;
    }
    BuildingKind kind;
    bool canAttack() const { return kind == BuildingKind::Tower; }
    bool isInhibitor() const { return kind == BuildingKind::Inhibitor; }
    bool isNexus() const { return kind == BuildingKind::Nexus; }

    float StartHealth = 0;
    int lane = 0;  // 0 = all lanes
    float Gold = 0;
    std::string deathSound = "structure_down";

    float InhibitorRespawnTime = 3000;
    float RespTimer = 0;

    vk::Ref<vk::GameObject> NexTower1, NexTower2;
    vk::Ref<vk::GameObject> WinnerUI, BlueTeamWins, RedTeamWins, SkipButton;

    ObjectList buildingsBeforeLane;

    float AttackTimer = 0, AttackMaxTime = 0.3f;
    float closestDist = 999;
    vk::Ref<vk::GameObject> target;
    float healingTime = 0;
    int pointDifference = 0, MyRank = 0, EnemyRank = 0;

    ScoreScript* scorescr = nullptr;
    gamemanager* managerscr = nullptr;
    AllUnits* unitscr = nullptr;

    void start() override;
    void update() override;
    // The nexus path of the result; writes once, then only keeps the scene frozen.
    void EndGame();

    bool shown() const override { return shown_ && object().active_in_hierarchy(); }
    void set_shown(bool on);
    // Whether this nexus has ended the match.
    bool ended() const { return ended_; }

  private:
    void fall();
    void shoot();
    bool regenerates() const;
    bool shown_ = true;
    bool ended_ = false;
    bool regenerates_ = false;
    vk::Renderable* body_ = nullptr;
};

// A line for the match's event log, in front of the older ones, stamped with the match clock.
void add_event_line(vk::World& world, const std::string& message);
// The same, and marks what `side` (1 Blue, 2 Red) took on the match report's timeline and in the
// arena's feed; `where` is what was taken, for the lane it stood in.
void add_event_line(vk::World& world, const std::string& message, int side, const char* what,
                    const vk::GameObject* where = nullptr);
// A structure or monster sound, heard from the camera at the user's sound volume.
void play_match_sound(vk::World& world, const std::string& clip);

}  // namespace velkarn::match
