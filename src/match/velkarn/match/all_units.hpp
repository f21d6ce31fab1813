#pragma once
// The registry of everything that fights: heroes, minions and structures of both sides, by side and
// lane. Lists hold weak references; an entry whose object is gone reads empty and is skipped.
//
// Structure index order of blueBuildings / redBuildings (the same for both sides):
//   0 nexus; 1 nexus tower (top/mid); 2 nexus tower (mid/bottom);
//   3, 4, 5 inhibitors of top, mid, bottom; 6, 7, 8 inhibitor towers; 9, 10, 11 inner towers;
//   12, 13, 14 outer towers.
// The lanes own: top 0,1,3,6,9,12; mid 0,1,2,4,7,10,13; bottom 0,2,5,8,11,14.
//
// The lane structure lists are named from the other side's view of the map: the "B" lists hold the
// structures of the physical top lane and the "T" lists those of the bottom lane, so that a lane-1
// minion (walking the top waypoints) seeking redBuildingsB meets Red's top-lane towers.
#include <vector>

#include "velkarn/engine/world.hpp"

namespace velkarn::match {

class ScoreScript;
class minionController;
using ObjectList = std::vector<vk::Ref<vk::GameObject>>;

// A living minion as the searches over a side's minions see it: its object and controller side by
// side, without a weak reference to check, and the lane list it was put in (0 T, 1 M, 2 B).
struct MinionSlot {
    vk::GameObject* object;
    minionController* minion;
    int lane_list;
};
using MinionSlots = std::vector<MinionSlot>;

// Which registry indices each lane owns (1 top, 2 mid, 3 bottom).
const std::vector<int>& lane_indices(int lane);

class AllUnits : public vk::Component {
  public:
    ObjectList blueHeroes, redHeroes;  // index = role - 1
    ObjectList blueMinions, redMinions;
    ObjectList blueMinionsT, blueMinionsM, blueMinionsB, redMinionsT, redMinionsM, redMinionsB;
    ObjectList blueBuildings, redBuildings;  // 15 each, in the index order above
    ObjectList blueBuildingsT, blueBuildingsM, blueBuildingsB, redBuildingsT, redBuildingsM, redBuildingsB;
    ObjectList blueJungle, redJungle;  // camps in the order the jungle-start setting counts them
    ObjectList Top, Mid, Bot;

    float farthestTop = 0, farthestMid = 0, farthestBot = 0;
    vk::Ref<vk::GameObject> farthestTopObj, farthestMidObj, farthestBotObj;
    int worstLane = 0;
    int blueCount = 0, redCount = 0;
    ScoreScript* scorescript = nullptr;

    void start() override;
    // The worst-hit lane of the side opposing `Team`: the lane whose outermost standing structure is
    // nearest its nexus. Ties give mid.
    int CheckEnemyLanes(int Team);
    // The side judged to be winning, from running totals of standing structures, then gold.
    int CheckWinningTeam();

    // Registry lists by side (1 Blue, otherwise Red).
    ObjectList& heroes(int team) { return team == 1 ? blueHeroes : redHeroes; }
    ObjectList& buildings(int team) { return team == 1 ? blueBuildings : redBuildings; }
    ObjectList& jungle(int team) { return team == 1 ? blueJungle : redJungle; }
    ObjectList& minions(int team) { return team == 1 ? blueMinions : redMinions; }
    // The side's minions in the order of minions(team), packed: a minion is put in by the spawner
    // and taken out when it leaves that list or its object goes.
    const MinionSlots& minion_slots(int team) const { return team == 1 ? blueSlots_ : redSlots_; }
    void add_minion_slot(int team, const MinionSlot& s) { (team == 1 ? blueSlots_ : redSlots_).push_back(s); }
    void drop_minion_slot(const minionController* m);

  private:
    MinionSlots blueSlots_, redSlots_;
};

}  // namespace velkarn::match
