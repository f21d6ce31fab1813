/*
 * Works out which lane of a team has been pushed furthest and which team is ahead, and takes
 * minions out of the slot lists. Lane choice runs from one team's building list through an index
 * table into Top, Mid and Bot, then through farthest() to three distances that are compared. The
 * order of the building lists matters, because buildings are picked by position and entry 0 is
 * taken as the nexus.
 */
#include "velkarn/match/all_units.hpp"

#include "velkarn/match/score_script.hpp"
#include "velkarn/match/units.hpp"

namespace velkarn::match {

const std::vector<int>& lane_indices(int lane) {
    static const std::vector<int> top{0, 1, 3, 6, 9, 12}, mid{0, 1, 2, 4, 7, 10, 13}, bot{0, 2, 5, 8, 11, 14};
    return lane == 1 ? top : lane == 2 ? mid : bot;
}

// Matches by pointer and never reads through m; both sides are searched because the caller passes
// no team.
void AllUnits::drop_minion_slot(const minionController* m) {
    for (auto* side : {&blueSlots_, &redSlots_})
        std::erase_if(*side, [m](const MinionSlot& s) { return s.minion == m; });
}

void AllUnits::start() {
    if (auto* s = world().find("Score")) scorescript = s->get<ScoreScript>();
}

namespace {
// Farthest present entry from the list's nexus (entry 0); 999 when none from index 1 on is present.
float farthest(const ObjectList& list, vk::Ref<vk::GameObject>& obj) {
    float best = 0;
    obj.reset();
    bool any = false;
    const vk::GameObject* nexus = list.empty() ? nullptr : list[0].get();
    for (std::size_t i = 1; i < list.size(); ++i) {
        const vk::GameObject* o = list[i].get();
        if (!o) continue;
        any = true;
        const float d = nexus ? vk::distance(o->position(), nexus->position()) : 0;
        if (d > best) {
            best = d;
            obj = list[i];
        }
    }
    return any ? best : 999.f;
}
}  // namespace

int AllUnits::CheckEnemyLanes(int Team) {
    const ObjectList& side = Team == 2 ? blueBuildings : redBuildings;
    for (auto* l : {&Top, &Mid, &Bot}) l->clear();
    auto rebuild = [&](ObjectList& out, int lane) {
        for (int i : lane_indices(lane))
            if (static_cast<std::size_t>(i) < side.size()) out.push_back(side[static_cast<std::size_t>(i)]);
    };
    rebuild(Top, 1);
    rebuild(Mid, 2);
    rebuild(Bot, 3);
    farthestTop = farthest(Top, farthestTopObj);
    farthestMid = farthest(Mid, farthestMidObj);
    farthestBot = farthest(Bot, farthestBotObj);
    const float t = farthestTop, m = farthestMid, b = farthestBot;
    // A tie for the shortest reach keeps lane 2, so distances 90, 120, 90 give 2, while 80, 120,
    // 90 give 1.
    int lane = 2;
    if (t < m && t < b)
        lane = 1;
    else if (m < t && m < b)
        lane = 2;
    else if (b < t && b < m)
        lane = 3;
    worstLane = lane;
    return lane;
}

int AllUnits::CheckWinningTeam() {
    auto standing = [](const ObjectList& list) {
        int n = 0;
        for (const auto& r : list)
            if (auto* u = unit_of(r))
                if (u->Health > 0) ++n;
        return n;
    };
    blueCount += standing(blueBuildings);
    redCount += standing(redBuildings);
    if (redCount < blueCount) return 1;
    if (blueCount < redCount) return 2;
    // Equal gold, or no score script, falls through to team 2.
    if (scorescript && scorescript->RGold < scorescript->BGold) return 1;
    return 2;
}

}  // namespace velkarn::match
