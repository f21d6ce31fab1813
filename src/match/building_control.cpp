/*
 * Runs a tower, inhibitor or nexus through its life: healing, shooting at enemies, falling, and
 * for the nexus ending the match. update() drives it each step and calls fall() for as long as
 * Health is zero or less, so the branches of fall() must cope with being entered again. The
 * object's tag carries state between these methods: "Untagged" marks an inhibitor that is down or
 * a nexus still covered by its towers. The free functions at the top pass news of a fall to the
 * event log, the reporter, the feed and the audio.
 */
#include "velkarn/match/building_control.hpp"

#include <algorithm>
#include <cmath>

#include "velkarn/engine/render.hpp"
#include "velkarn/match/gamemanager.hpp"
#include "velkarn/match/hero_controller.hpp"
#include "velkarn/match/match_feed.hpp"
#include "velkarn/match/match_report.hpp"
#include "velkarn/match/match_result.hpp"
#include "velkarn/match/minion_controller.hpp"
#include "velkarn/match/score_script.hpp"

namespace velkarn::match {

void add_event_line(vk::World& world, const std::string& message) {
    if (vk::GameObject* gm = world.find_any("GameManager"))
        if (auto* g = gm->get<gamemanager>()) g->AddEvent(message);
}

// The side passed here is the one that took the building, so callers turn the building's own Team
// round: a fallen Team 1 tower is reported for side 2.
void add_event_line(vk::World& world, const std::string& message, int side, const char* what,
                    const vk::GameObject* where) {
    add_event_line(world, message);
    if (MatchReporter* r = match_reporter(world)) r->mark(side, what);
    if (MatchFeed* f = match_feed(world)) f->taken(side, what, where);
}

void play_match_sound(vk::World& world, const std::string& clip) {
    vk::Vec3 at{};
    if (vk::GameObject* cam = world.find_any("Main Camera")) at = cam->position();
    // The stored volume is divided by 50, so a setting of 50 plays at 1.0 and 25 at 0.5. Without a
    // camera the clip plays at the origin.
    world.audio().play_clip_at(clip, at, static_cast<float>(world.store().get_int("soundsVolume")) / 50.f);
}

void buildingControl::start() {
    vk::GameObject* score = world().find_any("Score");
    scorescr = score ? score->get<ScoreScript>() : nullptr;
    if (vk::GameObject* gm = world().find_any("GameManager")) {
        managerscr = gm->get<gamemanager>();
        unitscr = gm->get<AllUnits>();
    }
    // Health has to hold its full value before start() runs: healing, the health bar and the
    // inhibitor's return are all measured against this copy.
    StartHealth = Health;
    AttackMaxTime = world().random().range(0.25f, 0.35f);
    regenerates_ = regenerates();
    body_ = object().get<vk::Renderable>();
}

void buildingControl::set_shown(bool on) {
    shown_ = on;
    if (!body_) body_ = object().get<vk::Renderable>();
    if (body_) body_->visible = on;
}

// Matches parts of the object's name, so a name with a suffix still counts. start() keeps the
// answer, and a later rename changes nothing.
bool buildingControl::regenerates() const {
    const std::string& n = object().name();
    for (const char* part : {"NexTowers", "Nexus", "InhibTowers", "Inhibitor"})
        if (n.find(part) != std::string::npos) return true;
    return false;
}

void buildingControl::fall() {
    switch (kind) {
        case BuildingKind::Tower: {
            // A tower already marked destroyed must not pay its bounty or be announced a second
            // time.
            if (object().destroyed()) return;
            if (scorescr) {
                // Gold is cut to a whole number before the multiplication: 30.9 pays 5 * 30 = 150,
                // to the team opposing the tower.
                const int bounty = 5 * static_cast<int>(Gold);
                if (Team == 1) {
                    scorescr->RGold += bounty;
                    scorescr->RTowers += 1;
                } else {
                    scorescr->BGold += bounty;
                    scorescr->BTowers += 1;
                }
            }
            add_event_line(world(),
                           Team == 1 ? " Red team destroyed a tower\n" : " Blue team destroyed a tower\n",
                           Team == 1 ? 2 : 1, "tower", &object());
            play_match_sound(world(), deathSound);
            world().destroy(&object());
            break;
        }
        case BuildingKind::Inhibitor:
            // The tag makes the announcement happen once per fall. Later calls find "Untagged" and
            // just advance the respawn timer below.
            if (!object().compare_tag("Untagged")) {
                set_shown(false);
                play_match_sound(world(), deathSound);
                add_event_line(
                    world(),
                    Team == 1 ? " Red team destroyed an inhibitor\n" : " Blue team destroyed an inhibitor\n",
                    Team == 1 ? 2 : 1, "inhibitor", &object());
                object().set_tag("Untagged");
            }
            // The timer runs at ten times scene time, the same rate as the match clock, so an
            // InhibitorRespawnTime of 300 lasts 30 scene seconds.
            RespTimer += 10.f * static_cast<float>(world().time().delta);
            if (RespTimer >= InhibitorRespawnTime) {
                RespTimer = 0;
                Health = StartHealth;
                set_shown(true);
                object().set_tag(Team == 1 ? "Blue" : "Red");
            }
            break;
        case BuildingKind::Nexus:
            EndGame();
            break;
    }
}

void buildingControl::update() {
    const float dt = static_cast<float>(world().time().delta);
    if (Health <= 0) fall();
    // fall() may just have destroyed this tower, and a destroyed one must not go on to heal or
    // shoot.
    if (object().destroyed()) return;

    // The tag test keeps a fallen inhibitor from healing back early and a nexus from healing while
    // its towers cover it.
    if (regenerates_ && !object().compare_tag("Untagged")) {
        healingTime += dt;
        if (healingTime > 1 && Health < StartHealth) {
            healingTime = 0;
            // One tick restores a quarter of a percent: 10 points for a StartHealth of 4000. The
            // last tick can pass StartHealth slightly, which the clamp on the health bar hides.
            Health += 0.0025f * StartHealth;
        }
    }
    // The nexus takes its team tag once neither tower reference is set; until then it stays
    // "Untagged".
    if (isNexus()) object().set_tag(!NexTower1 && !NexTower2 ? (Team == 1 ? "Blue" : "Red") : "Untagged");
    if (body_ && StartHealth > 0) body_->health_fraction = std::clamp(Health / StartHealth, 0.f, 1.f);
    if (!canAttack() || Health <= 0) return;

    AttackTimer += dt;
    if (AttackTimer >= AttackMaxTime) shoot();
}

// Picks one target and damages it at once. closestDist is deliberately not the true distance:
// minions are stored 15 nearer and heroes 15 farther, which makes the tower prefer minions. With a
// minion at 100 the stored value is 85, so a hero must be nearer than 70 to take the shot.
void buildingControl::shoot() {
    AttackTimer = 0;
    closestDist = 999;
    target.reset();
    if (!unitscr) return;
    const vk::Vec3 here = object().position();
    const int enemy = Team == 1 ? 2 : 1;
    bool target_is_minion = false;
    for (const MinionSlot& s : unitscr->minion_slots(enemy)) {
        // A building with lane 0 considers minions of every lane. The slot's pointers are used
        // unchecked, so a slot has to be dropped before its minion goes away.
        if (lane != 0 && s.minion->lane != lane) continue;
        const float d = vk::distance(here, s.object->position());
        if (d < closestDist + 15) {
            target = s.object->ref();
            target_is_minion = true;
            closestDist = d - 15;
        }
    }
    for (auto& r : unitscr->heroes(enemy)) {
        heroController* h = hero_of(r);
        if (!h || !h->isAlive) continue;
        const float d = vk::distance(here, r->position());
        if (d < closestDist - 15) {
            target = r;
            target_is_minion = false;
            closestDist = d + 15;
        }
    }
    // Range is compared with the shifted value: with Range 50, a minion is hit out to just under
    // 65 and a hero just under 35.
    if (!(closestDist < Range)) return;
    vk::GameObject* t = target.get();
    if (!t) return;
    if (target_is_minion) {
        if (auto* m = t->get<minionController>()) {
            m->Health -= Damage;
            // Shooting a minion wears the building down by a tenth of the minion's StartHealth, 50
            // for one of 500. If that empties Health, the next update() calls fall().
            Health -= 0.1f * m->StartHealth;
        }
    } else if (heroController* h = hero_of(t)) {
        h->Health -= Damage;
        h->isGettingTowerHit = object().ref();
    }
}

void buildingControl::EndGame() {
    // update() gets here on every step while the nexus is down, so ended_ keeps the result from
    // being written twice. A winner panel already on screen also means the match is decided.
    if (ended_) return;
    vk::GameObject* panel = WinnerUI.get();
    if (panel && panel->active_self()) return;
    ended_ = true;
    auto& store = world().store();
    play_match_sound(world(), deathSound);
    const int users_team = managerscr ? managerscr->UsersTeam : 1;
    const bool lost = users_team == Team;
    TeamTally tally{};
    if (unitscr) {
        auto& mine = unitscr->heroes(users_team);
        // Tally entries follow hero list order, and a place without a hero keeps its zeros.
        for (std::size_t i = 0; i < tally.size() && i < mine.size(); ++i)
            if (heroController* h = hero_of(mine[i])) tally[i] = {h->kills, h->assists};
    }
    // Both ranks are read before write_nexus_result() is handed the store, so the points are
    // worked out from the ranks held before the result.
    MyRank = store.get_int("MyTeamRank");
    EnemyRank = managerscr ? managerscr->AIRank : store.get_int("EnemyRank");
    const bool ranked = store.get_int("GameMode") == 1 && store.get_int("hasToUpdate") != 1;
    if (ranked) pointDifference = rank_points(!lost, MyRank, EnemyRank);
    write_nexus_result(store, lost, tally, world().random());

    add_event_line(world(),
                   Team == 1 ? " Red team destroyed the nexus\n" : " Blue team destroyed the nexus\n",
                   Team == 1 ? 2 : 1, "nexus");
    if (panel) panel->set_active(true);
    if (vk::GameObject* caption = (Team == 1 ? RedTeamWins : BlueTeamWins).get()) caption->set_active(true);
    // Time is slowed to a thousandth rather than stopped, so the step delta stays above zero.
    world().set_time_scale(0.001);
    if (vk::GameObject* skip = SkipButton.get()) skip->set_active(false);
}

}  // namespace velkarn::match
