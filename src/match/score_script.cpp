/*
 * Keeps the match's score totals and writes them to the score texts each update; kill totals
 * change only when SomeoneDied recounts them from the heroes.
 */
#include "velkarn/match/score_script.hpp"

#include <cmath>
#include <string>

#include "velkarn/match/all_units.hpp"
#include "velkarn/match/hero_controller.hpp"
#include "velkarn/match/match_feed.hpp"

namespace velkarn::match {

void ScoreScript::start() {
    BGold = 2500;
    RGold = 2500;
}

void ScoreScript::update() {
    const float dt = static_cast<float>(world().time().delta);
    GameTime += dt;
    // True once GameTime passes 9; GoldTime starts from zero there, so the timed gold grows
    // without a jump.
    if (10 * GameTime > 90) {
        GoldTime += dt;
        // Recomputed from the whole GoldTime, so truncation never accumulates: a GoldTime of 1
        // gives 20.
        TimeGenGold = static_cast<float>(std::trunc(static_cast<double>(GoldTime) * 20.4));
    }
    auto set = [](vk::UIText* t, long long v) {
        if (t) t->text = std::to_string(v);
    };
    set(BKillsTxt, BKills);
    set(RKillsTxt, RKills);
    set(BTowersTxt, BTowers);
    set(RTowersTxt, RTowers);
    set(BDragonsTxt, BDragons);
    set(RDragonsTxt, RDragons);
    set(BGoldTxt, shown_gold(1));
    set(RGoldTxt, shown_gold(2));
}

std::int64_t ScoreScript::shown_gold(int team) const {
    // The timed gold is the same for both sides and is added only here, so BGold and RGold don't
    // contain it.
    return static_cast<std::int64_t>(TimeGenGold) + (team == 1 ? BGold : RGold);
}

void ScoreScript::SomeoneDied() {
    if (!unitscript) return;
    auto sum = [](const ObjectList& list) {
        int k = 0;
        for (const auto& r : list)
            if (auto* h = hero_of(r)) k += h->kills;
        return k;
    };
    // Summed afresh rather than incremented, so a repeated call counts no kill twice; a hero's
    // kills must be updated before the call to show.
    BKills = sum(unitscript->blueHeroes);
    RKills = sum(unitscript->redHeroes);
    if (feed) feed->hero_died();
}

}  // namespace velkarn::match
