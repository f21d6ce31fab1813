#pragma once
// What every fighting unit of the match shows the others. Heroes, minions, structures and monsters
// all derive from MatchUnit, so a hero's target search, a minion's re-target and a tower's shot can
// read health and kind through one lookup instead of knowing each other's classes.
#include "velkarn/engine/world.hpp"

namespace velkarn::match {

enum class UnitKind { Hero, Minion, Building, Monster };

class MatchUnit : public vk::Component {
  public:
    explicit MatchUnit(UnitKind k) : unit_kind(k) {}
    const UnitKind unit_kind;

    int Team = 0;  // 1 Blue, 2 Red, 0 neutral
    float Health = 0;
    float Damage = 0;
    // Structures: how far the structure shoots (heroes flee beyond it plus 25).
    float Range = 0;
    // Dragon and baron: the side credited with the kill (written by heroes).
    int KillerTeam = 0;

    // Monsters are hidden while dead; the others are shown while their object is active.
    virtual bool shown() const { return object().active_in_hierarchy(); }

    bool is(UnitKind k) const { return unit_kind == k; }
};

// The unit on an object, or null. Cheap enough for target searches (one pass over few components).
inline MatchUnit* unit_of(const vk::GameObject* o) {
    return o ? o->get<MatchUnit>() : nullptr;
}
inline MatchUnit* unit_of(const vk::Ref<vk::GameObject>& o) {
    return unit_of(o.get());
}

}  // namespace velkarn::match
