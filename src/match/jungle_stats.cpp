/*
 * Runs the jungle monsters from first appearance through death and respawn, and the calls that
 * send a team to the dragon or baron. A kill pays the nearest hero and, for dragon and baron, the
 * whole killing side, then hides the monster until its timer runs out. On the calling side, a tap
 * or a computer decision sets attack flags on heroes, and an open call by the user can be answered
 * by the other side. The two parts meet in atAttack, which marks an objective as called and is
 * cleared by a kill or an answer.
 */
#include "velkarn/match/jungle_stats.hpp"

#include "velkarn/engine/render.hpp"
#include "velkarn/match/building_control.hpp"
#include "velkarn/match/gamemanager.hpp"
#include "velkarn/match/hero_controller.hpp"
#include "velkarn/match/score_script.hpp"

namespace velkarn::match {
namespace {

constexpr float kCallReach = 500;

JungleStats* monster_named(vk::World& w, const char* name) {
    vk::GameObject* o = w.find_any(name);
    return o ? o->get<JungleStats>() : nullptr;
}

// Raises the totals for good, as nothing here takes it back. Current Health is not scaled, so the
// hero has to heal into the larger total.
void boost(heroController& h, float factor) {
    h.TotalHealth *= factor;
    h.Damage *= factor;
    h.Healing *= factor;
    h.HealthRegen *= factor;
}

}  // namespace

// The starting values have to be saved before Damage is cleared, since appearing and respawning
// restore them. The monster begins hidden and untagged.
void JungleStats::start() {
    StartHealth = Health;
    StartDamage = Damage;
    set_shown(false);
    object().set_tag("Untagged");
    if (!isDragon && !isBaron) Damage = 0;
    vk::GameObject* score = world().find_any("Score");
    scoreScript = score ? score->get<ScoreScript>() : nullptr;
    if (vk::GameObject* gm = world().find_any("GameManager")) {
        gmScr = gm->get<gamemanager>();
        if ((isDragon || isBaron) && gm->get<AllUnits>()) {
            blueTeam = gm->get<AllUnits>()->blueHeroes;
            redTeam = gm->get<AllUnits>()->redHeroes;
        }
    }
}

// shown_ is the state the game logic goes by, and it changes even if the object has no Renderable
// to hide.
void JungleStats::set_shown(bool on) {
    shown_ = on;
    if (!body_) body_ = object().get<vk::Renderable>();
    if (body_) body_->visible = on;
}

// Does nothing until the match is running, so hero selection does not use up the spawn time.
void JungleStats::update() {
    heroSelOver = gmScr && gmScr->inGame;
    if (!heroSelOver) return;
    const float dt = static_cast<float>(world().time().delta);
    if (!hasStarted) {
        // Timers count ten units per second, so a StartingTime of 150 means 15 seconds.
        // RespawnTime uses the same scale.
        Timer += 10.f * dt;
        if (Timer >= StartingTime) {
            set_shown(true);
            object().set_tag("Jungle");
            Damage = StartDamage;
            Timer = 0;
            hasStarted = true;
        }
        return;
    }
    // The shown_ test matters: Health stays at or below 0 until the respawn, and without it the
    // kill would be paid out on each update.
    if (shown_ && Health <= 0) {
        killed();
        return;
    }
    // killed() set Timer to 0, so the full respawn time runs from the death. Health is restored
    // only now.
    if (!shown_) {
        Timer += 10.f * dt;
        if (Timer >= RespawnTime) {
            set_shown(true);
            object().set_tag("Jungle");
            Health = StartHealth;
            Damage = StartDamage;
        }
    }
    if (body_ && StartHealth > 0) body_->health_fraction = Health / StartHealth;
}

// Pays out the kill first and hides the monster last, which also starts the respawn wait.
void JungleStats::killed() {
    ++kills_;
    const vk::Vec3 here = object().position();
    // The credit goes to the nearest hero ever measured at a kill of this monster: the best distance
    // is never reset, so a later kill changes hands only to someone nearer still.
    for (auto& r : NearbyHeroes) {
        vk::GameObject* o = r.get();
        if (!o) continue;
        const float d = vk::distance(here, o->position());
        if (d < closestDist) {
            closestHero = r;
            closestDist = d;
        }
    }
    // The hero's own side gets the gold in the score as well, whichever team KillerTeam names.
    if (heroController* h = hero_of(closestHero)) {
        h->Experience += static_cast<float>(Experience);
        h->CreepScore += static_cast<float>(creepScore);
        if (scoreScript) (h->Team == 1 ? scoreScript->BGold : scoreScript->RGold) += Gold;
        h->GoldEarned += Gold;
    }
    // The team reward follows KillerTeam and not the nearest hero, so the two payments can go to
    // different sides.
    if (isBaron || isDragon) {
        const int side = KillerTeam == 1 ? 1 : 2;  // no credited side counts as Red
        ObjectList& team = side == 1 ? blueTeam : redTeam;
        const float xp = static_cast<float>(Experience);
        // Baron gives each hero of the side 15 percent and its Experience once; dragon gives 1
        // percent and the Experience twice. With 100 experience that is 100 against 200, on top of
        // what the nearest hero got.
        if (isBaron) {
            for (auto& r : team)
                if (heroController* h = hero_of(r)) {
                    boost(*h, 1.15f);
                    h->Experience += xp;
                }
        } else {
            for (auto& r : team)
                if (heroController* h = hero_of(r)) h->Experience += xp;
            for (auto& r : team)
                if (heroController* h = hero_of(r)) {
                    boost(*h, 1.01f);
                    h->Experience += xp;
                }
        }
        // Five times Gold goes to the side alone and is not added to a hero's GoldEarned. With
        // Gold 100 the side gets 500, plus the 100 from the nearest hero if that hero is on it.
        if (scoreScript) {
            (side == 1 ? scoreScript->BGold : scoreScript->RGold) += 5 * Gold;
            if (isDragon) (side == 1 ? scoreScript->BDragons : scoreScript->RDragons) += 1;
        }
        play_match_sound(world(), side == 1 ? BKilledSound : RKilledSound);
        const char* what = isBaron ? "baron" : "dragon";
        add_event_line(world(), std::string(side == 1 ? " Blue" : " Red") + " team slain the " + what + "\n",
                       side, what);
        // Opens the objective for a new call once the monster is back.
        if (auto* db = get<dragBarScript>()) db->atAttack = false;
    }
    set_shown(false);
    object().set_tag("Untagged");
    Damage = 0;
    Timer = 0;
}

// ---- objectives ----

void dragBarScript::start() {
    startSize = object().local_scale;
    curSize = startSize;
    if (vk::GameObject* gm = world().find_any("GameManager")) {
        gmScr = gm->get<gamemanager>();
        if (auto* u = gm->get<AllUnits>()) {
            blueTeam = u->blueHeroes;
            redTeam = u->redHeroes;
        }
    }
    attackTimeDragonAI = static_cast<float>(world().random().range(3, 17));
    attackTimeBaronAI = static_cast<float>(world().random().range(3, 23));
}

// The side the user does not play; without a manager it is team 1.
int dragBarScript::computer_side() const {
    return gmScr && gmScr->UsersTeam == 1 ? 2 : 1;
}

// Counts only heroes with more than 100 Health, so nearly dead ones do not encourage an attack.
int dragBarScript::alive_above_100(int team) {
    int n = 0;
    for (auto& r : side(team))
        if (heroController* h = hero_of(r); h && h->Health > 100) ++n;
    return n;
}

// Sets the attack flag on the side's heroes, either all of them or only those closer than
// kCallReach. The old path is dropped first so that a hero does not keep walking to its previous
// goal.
void dragBarScript::send_side(int team, bool dragon, bool any_distance) {
    const vk::Vec3 here = object().position();
    for (auto& r : side(team)) {
        heroController* h = hero_of(r);
        if (!h) continue;
        if (!any_distance && !(vk::distance(here, r->position()) < kCallReach)) continue;
        if (h->MoveScript) h->MoveScript->reset_path();
        (dragon ? h->attackDragon : h->attackBaron) = true;
    }
}

static std::string aims_line(int team, const char* what) {
    return std::string(team == 1 ? " Blue" : " Red") + " team aims for " + what + "\n";
}

// Calls only heroes within reach. teamAttackDragon opens the call that answer_calls may later
// respond to.
void dragBarScript::dragonClicked(int attackerTeam) {
    attackingTeam = attackerTeam;
    add_event_line(world(), aims_line(attackerTeam, "dragon"));
    send_side(attackerTeam, true, false);
    teamAttackDragon = true;
}

// Sends the user's side when there is a manager, whatever attackerTeam says, and reaches heroes at
// any distance.
void dragBarScript::baronClicked(int attackerTeam) {
    attackingTeam = attackerTeam;
    const int side_called = gmScr ? gmScr->UsersTeam : attackerTeam;
    add_event_line(world(), aims_line(side_called, "baron"));
    send_side(side_called, false, true);
    teamAttackBaron = true;
}

// Unlike dragonClicked, this leaves teamAttackDragon alone, so a computer call does not open one
// to be answered.
void dragBarScript::dragonClickedAI(int attackerTeam) {
    attackingTeam = attackerTeam;
    add_event_line(world(), aims_line(attackerTeam, "dragon"));
    send_side(attackerTeam, true, false);
}

void dragBarScript::baronClickedAI(int attackerTeam) {
    attackingTeam = attackerTeam;
    add_event_line(world(), aims_line(attackerTeam, "baron"));
    send_side(attackerTeam, false, true);
}

void dragBarScript::OnTapped(vk::Vec2 screen_point) {
    clickPos = screen_point;
    // The ray cast is done by the tap dispatcher, which hands the collider it found.
}

// A call needs a visible monster on this object and no call already under way. atAttack is set on
// the script of the named object, which blocks further taps and stops its pulse.
void dragBarScript::OnTappedCollider(const std::string& collider_name) {
    auto* me = get<JungleStats>();
    const bool alive = me && me->shown();
    const int users = gmScr ? gmScr->UsersTeam : 1;
    if (collider_name == "Dragon" && alive && !atAttack) {
        dragonClicked(users);
        if (vk::GameObject* d = world().find_any("Dragon"))
            if (auto* s = d->get<dragBarScript>()) s->atAttack = true;
    } else if (collider_name == "Baron" && alive && !atAttack) {
        baronClicked(users);
        if (vk::GameObject* b = world().find_any("Baron"))
            if (auto* s = b->get<dragBarScript>()) s->atAttack = true;
    }
}

// One step of the pulse, in width and depth only: growing for the first second, shrinking in the
// next. Going up and down by 5 percent does not cancel out (1.05 * 0.95 = 0.9975), so the size is
// set back to startSize after each cycle to stop it drifting.
void dragBarScript::animateScale() {
    if (timer < 1) {
        curSize.x *= 1.05f;
        curSize.z *= 1.05f;
    } else if (timer > 1 && timer < 2) {
        curSize.x *= 0.95f;
        curSize.z *= 0.95f;
    } else if (timer > 2) {
        curSize = startSize;
        timer = 0;
    }
    object().local_scale = curSize;
}

// Lets the other side respond to the user's open call. Delay and roll are drawn anew on each
// update, so the answer comes at some moment after at least 3 seconds, not at a fixed time.
void dragBarScript::answer_calls(float dt) {
    auto& rng = world().random();
    const int users = gmScr ? gmScr->UsersTeam : 1;
    if (teamAttackDragon) {
        AttackTimer += dt;
        const int a = rng.range(3, 7);
        const int roll = rng.range(1, 14);
        // attackingTeam is overwritten by later calls, so after a computer call in between the
        // user's open call is not answered.
        if (roll >= 5 && attackingTeam == users && AttackTimer > static_cast<float>(a)) {
            const int answering = attackingTeam == 1 ? 2 : 1;
            add_event_line(world(), aims_line(answering, "dragon"));
            send_side(answering, true, false);
            teamAttackDragon = false;
            // The timer starts again from 0 for the next call, and clearing atAttack allows a new
            // tap.
            AttackTimer = 0;
            atAttack = false;
        }
    }
    if (teamAttackBaron) {
        AttackTimer += dt;
        const int a = rng.range(3, 7);
        const int roll = rng.range(1, 14);
        if (roll >= 3 && attackingTeam == users && AttackTimer > static_cast<float>(a)) {
            const int answering = attackingTeam == 1 ? 2 : 1;
            add_event_line(world(), aims_line(answering, "baron"));
            // The answer reaches only heroes nearby, while the baron calls themselves go out at
            // any distance.
            send_side(answering, false, false);
            teamAttackBaron = false;
            AttackTimer = 0;
            atAttack = false;
        }
    }
}

// Decides for the computer side at random intervals. The timer restarts and a new wait is drawn
// after each decision, even if no attack came of it.
void dragBarScript::computer_calls(float dt) {
    auto& rng = world().random();
    AIAttackTimerB += dt;
    AIAttackTimerD += dt;
    const int ai = computer_side();
    if (AIAttackTimerD > attackTimeDragonAI) {
        const int roll = rng.range(1, 14);
        numbAlive = alive_above_100(ai);
        auto* me = get<JungleStats>();
        // Dragon needs a roll of 5 or more, the monster on this object visible and three fit
        // heroes; baron below asks for four and looks its monster up by name.
        if (roll >= 5 && me && me->shown() && numbAlive >= 3) dragonClickedAI(ai);
        AIAttackTimerD = 0;
        attackTimeDragonAI = static_cast<float>(rng.range(30, 47));
    }
    if (AIAttackTimerB > attackTimeBaronAI) {
        const int roll = rng.range(1, 14);
        numbAlive = alive_above_100(ai);
        JungleStats* baron = monster_named(world(), "Baron");
        if (roll >= 5 && baron && baron->shown() && numbAlive >= 4) baronClickedAI(ai);
        AIAttackTimerB = 0;
        attackTimeBaronAI = static_cast<float>(rng.range(30, 54));
    }
}

void dragBarScript::update() {
    const float dt = static_cast<float>(world().time().delta);
    timer += dt;
    animTimer += dt;
    // An inactive object also gets atAttack set, so it stays at rest size until a kill or an
    // answer clears the flag.
    if (!object().active_in_hierarchy() || atAttack) {
        object().local_scale = startSize;
        atAttack = true;
    } else if (animTimer > 0.1f) {
        animateScale();
        animTimer = 0;
    }
    answer_calls(dt);
    // Limited to DragOrBar 1, so that scripts with another value do not make the computer's calls
    // a second time.
    if (DragOrBar == 1) computer_calls(dt);
}

}  // namespace velkarn::match
