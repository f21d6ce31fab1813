#pragma once
// Neutral monsters: jungle camps, the dragon and the baron. A monster appears on the match clock,
// pays its rewards to the hero credited with the kill, strengthens the killing side after a dragon
// or baron kill and comes back after its respawn time. The dragon and baron also carry
// dragBarScript, which turns them into objectives both sides can be sent to.
#include <array>
#include <string>

#include "velkarn/engine/math.hpp"
#include "velkarn/engine/render.hpp"
#include "velkarn/engine/world.hpp"
#include "velkarn/match/all_units.hpp"
#include "velkarn/match/units.hpp"

namespace velkarn::match {

class ScoreScript;
class gamemanager;
class heroController;

class JungleStats : public MatchUnit {
  public:
    JungleStats() : MatchUnit(UnitKind::Monster) {}

    float StartHealth = 0, StartDamage = 0;
    int Experience = 0, creepScore = 0, Gold = 0;
    float StartingTime = 900, RespawnTime = 1200;
    bool isDragon = false, isBaron = false;
    ObjectList NearbyHeroes;
    std::string BKilledSound = "objective_blue", RKilledSound = "objective_red";

    bool hasStarted = false, heroSelOver = false;
    float Timer = 0;
    float closestDist = 999;
    vk::Ref<vk::GameObject> closestHero;
    ObjectList blueTeam, redTeam;
    ScoreScript* scoreScript = nullptr;
    gamemanager* gmScr = nullptr;

    void start() override;
    void update() override;

    bool shown() const override { return shown_ && object().active_in_hierarchy(); }
    void set_shown(bool on);
    int kills() const { return kills_; }

  private:
    void killed();
    bool shown_ = true;
    int kills_ = 0;
    vk::Renderable* body_ = nullptr;
};

class dragBarScript : public vk::Component {
  public:
    int DragOrBar = 0;  // 1 on the dragon: it also runs the computer side's own timers
    int attackingTeam = 0;
    bool teamAttackDragon = false, teamAttackBaron = false;
    float AttackTimer = 0;
    float AIAttackTimerD = -30, AIAttackTimerB = -120;
    float attackTimeDragonAI = 10, attackTimeBaronAI = 10;
    int numbAlive = 0;
    bool atAttack = false;
    vk::Vec3 startSize{1, 1, 1}, curSize{1, 1, 1};
    float timer = 0, animTimer = 0;
    ObjectList blueTeam, redTeam;
    gamemanager* gmScr = nullptr;
    heroController* heroScr = nullptr;
    vk::Vec3 distanceV3{};
    vk::Vec2 clickPos{};

    void start() override;
    void update() override;

    // The user tapped the screen at `screen_point`; answers when the ray hits "Dragon" or "Baron".
    void OnTapped(vk::Vec2 screen_point);
    // Same, with the collider already found (name and whether anything was hit).
    void OnTappedCollider(const std::string& collider_name);

    void dragonClicked(int attackerTeam);
    void baronClicked(int attackerTeam);
    void dragonClickedAI(int attackerTeam);
    void baronClickedAI(int attackerTeam);
    void animateScale();

  private:
    ObjectList& side(int team) { return team == 1 ? blueTeam : redTeam; }
    void send_side(int team, bool dragon, bool any_distance);
    void answer_calls(float dt);
    void computer_calls(float dt);
    int computer_side() const;
    int alive_above_100(int team);
};

}  // namespace velkarn::match
