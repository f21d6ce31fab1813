#pragma once
// The scoreboard on the object "Score": kills, gold, towers and dragons per side, plus the gold both
// sides earn with time once the scoreboard has run 9 seconds.
#include <cstdint>

#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"

namespace velkarn::match {

class AllUnits;
class MatchFeed;

class ScoreScript : public vk::Component {
  public:
    int BKills = 0, BGold = 2500, BTowers = 0, BDragons = 0;
    int RKills = 0, RGold = 2500, RTowers = 0, RDragons = 0;
    vk::UIText* BKillsTxt = nullptr;
    vk::UIText* BGoldTxt = nullptr;
    vk::UIText* BTowersTxt = nullptr;
    vk::UIText* BDragonsTxt = nullptr;
    vk::UIText* RKillsTxt = nullptr;
    vk::UIText* RGoldTxt = nullptr;
    vk::UIText* RTowersTxt = nullptr;
    vk::UIText* RDragonsTxt = nullptr;
    AllUnits* unitscript = nullptr;
    MatchFeed* feed = nullptr;  // told of every death, for the arena's feed
    float GameTime = 0;
    float GoldTime = 0;
    float TimeGenGold = 0;

    void start() override;
    void update() override;
    // Recounts both kill totals from the heroes' own counts.
    void SomeoneDied();

    // Gold as shown: the side's own gold plus the time gold.
    std::int64_t shown_gold(int team) const;
};

}  // namespace velkarn::match
