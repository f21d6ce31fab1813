/*
 * Carries the user's commands into a running match: the watch, skip and leave buttons, the watch
 * speed and taps on the map, plus two small display helpers. A tap goes from tapInput, which casts
 * a ray from the camera, to the Clickable on the object hit, which writes an order into the
 * selected hero's fields. During a replay the deck supplies the taps and live input is ignored.
 * Leaving and skipping pass through a question whose pending answer is kept in SureAction. A skip
 * ends the match by bringing a nexus to zero health, while a quit writes its result straight to
 * the store.
 */
#include "velkarn/match/match_controls.hpp"

#include <spdlog/spdlog.h>

#include <iterator>

#include "velkarn/engine/ui.hpp"
#include "velkarn/match/all_units.hpp"
#include "velkarn/match/building_control.hpp"
#include "velkarn/match/gamemanager.hpp"
#include "velkarn/match/hero_controller.hpp"
#include "velkarn/match/jungle_stats.hpp"
#include "velkarn/match/match_result.hpp"
#include "velkarn/match/match_tape.hpp"
#include "velkarn/match/score_script.hpp"

namespace velkarn::match {
namespace {

ScoreScript* score_of(vk::World& w) {
    vk::GameObject* s = w.find_any("Score");
    return s ? s->get<ScoreScript>() : nullptr;
}

// t starts at zero, so a slot without a hero, or a match without units, counts as no kills and no
// assists. The loop stops at the shorter of the two lists.
TeamTally users_tally(gamemanager& gm) {
    TeamTally t{};
    if (AllUnits* u = gm.units()) {
        auto& mine = u->heroes(gm.UsersTeam);
        for (std::size_t i = 0; i < t.size() && i < mine.size(); ++i)
            if (heroController* h = hero_of(mine[i])) t[i] = {h->kills, h->assists};
    }
    return t;
}

// An object that does not exist is passed over, so scenes without the selection markers can share
// this code.
void set_shown(vk::World& w, const char* name, bool on) {
    if (vk::GameObject* o = w.find_any(name)) o->set_active(on);
}

// Keeps the object's own height, so a marker placed just above the ground stays there whatever the
// height of the target.
void move_xz(vk::World& w, const char* name, vk::Vec3 to) {
    if (vk::GameObject* o = w.find_any(name)) {
        vk::Vec3 p = o->position();
        p.x = to.x;
        p.z = to.z;
        o->set_position(p);
    }
}

}  // namespace

// ---- gamemanager: watching, leaving, skipping ----

void gamemanager::Watch() {
    // Exactly 3 gems are enough and leave 0. With fewer, the cover stays up and neither the
    // balance nor the count of watched matches changes.
    if (Gems < 3) {
        spdlog::info("Sorry, but you don't have enough gems to watch this game");
        // The player sees why nothing happened, on the cover itself.
        if (UITxtList.size() > 4 && UITxtList[4])
            UITxtList[4]->text =
                "Not enough gems to watch: it costs 3, you have " + std::to_string(Gems) + ".";
        return;
    }
    if (WatchCover) WatchCover->set_active(false);
    Gems -= 3;
    // The member and the stored value have to change together, or the spent gems would be back at
    // the next read of the store.
    world().store().set_int("MyGems", Gems);
    grow_key(world().store(), "MatchesWatched");
}

void gamemanager::BackToMain() {
    // SureAction says what a yes will do: 1 leaves for the main menu, 2 skips to the result, 0
    // means nothing is pending. The act itself waits for ConfirmSure.
    SureAction = 1;
    if (areyousure) areyousure->set_active(true);
}

void gamemanager::SkipMatch() {
    SureAction = 2;
    if (areyousure) areyousure->set_active(true);
}

void gamemanager::ConfirmSure() {
    // A skip stays in the match scene, so the dialog has to be closed here; leaving loads another
    // scene instead.
    if (SureAction == 2) {
        if (areyousure) areyousure->set_active(false);
        GetWinnerAutomatically(*this);
    } else if (SureAction == 1) {
        ToMainMenu();
    }
}

void gamemanager::CancelSure() {
    SureAction = 0;
    if (areyousure) areyousure->set_active(false);
}

void gamemanager::ToMainMenu() {
    world().load_scene(0);
    world().store().set_int("ComingFromGame", 1);
}

void gamemanager::SetWatchSpeed(double steps_per_frame) {
    world().set_speed(steps_per_frame);
    show_watch_speed();
}

// Reads the speed back from the world instead of trusting the requested one, and notes it in
// shown_speed_. Buttons pair with speeds by index, so the third stands for 2. A speed outside the
// table, such as 3, lights none of them.
void gamemanager::show_watch_speed() {
    const double speed = shown_speed_ = world().time().speed;
    const double kSpeeds[] = {0, 1, 2, 4};
    for (std::size_t i = 0; i < speedButtons.size() && i < std::size(kSpeeds); ++i)
        if (speedButtons[i])
            speedButtons[i]->color =
                speed == kSpeeds[i] ? vk::Color{0.85f, 0.65f, 0.2f, 1} : vk::Color{0.25f, 0.28f, 0.36f, 1};
}

// Decides a winner from the store, both gold totals and the world's random source, then sets the
// loser's nexus to zero health. No result is written here. Without a score both sides count as
// holding 2500 gold, so neither has an edge from it.
void GetWinnerAutomatically(gamemanager& gm) {
    ScoreScript* s = score_of(gm.world());
    const int winner =
        skip_winner(gm.world().store(), s ? s->BGold : 2500, s ? s->RGold : 2500, gm.world().random());
    // Winner 1 is blue, so red's nexus falls; any other value brings down blue's.
    vk::GameObject* loser = winner == 1 ? gm.RNexus : gm.BNexus;
    if (loser)
        if (auto* b = loser->get<buildingControl>()) b->Health = 0;
}

// Runs when the match is quit. It writes nothing without a GameManager, or once either nexus has
// ended, so a decided match keeps its result.
void WriteQuitResult(vk::World& world) {
    vk::GameObject* o = world.find_any("GameManager");
    gamemanager* gm = o ? o->get<gamemanager>() : nullptr;
    if (!gm) return;
    // A match already decided has written its result.
    for (vk::GameObject* n : {gm->BNexus, gm->RNexus})
        if (n)
            if (auto* b = n->get<buildingControl>(); b && b->ended()) return;
    ScoreScript* s = score_of(world);
    write_quit_result(world.store(), gm->UsersTeam, s ? s->BGold : 2500, s ? s->RGold : 2500,
                      users_tally(*gm), world.random());
}

void matchQuitResult::on_quit() {
    WriteQuitResult(world());
}

// ---- taps on the map ----

void Clickable::start() {
    if (vk::GameObject* gm = world().find_any("GameManager")) GMScript = gm->get<gamemanager>();
}

void Clickable::update() {
    // Once the collider is on (or for an object that never gets one) there is nothing left to do
    // each frame: fifty of these on the map would otherwise be visited every frame of the match.
    if (!(isPlayer || isJungle || isTerrain)) {
        stop_updates();
        return;
    }
    if (WaitTimer < 2) {
        WaitTimer += static_cast<float>(world().time().delta);
    } else if (WaitTimer < 2.5f) {
        WaitTimer = 3;
        // Only one collider is switched on: the box is looked for only when there is no capsule.
        if (auto* c = object().get<vk::CapsuleCollider>())
            c->collider_enabled = true;
        else if (auto* b = object().get<vk::BoxCollider>())
            b->collider_enabled = true;
        stop_updates();
    }
}

// PlayerControl counts from 1, so 3 picks the hero at index 2 of the user's side. Values outside 1
// to 5 mean that no hero is selected, and the callers then give no order.
heroController* Clickable::selected_hero() const {
    if (!GMScript || GMScript->PlayerControl < 1 || GMScript->PlayerControl > 5) return nullptr;
    AllUnits* u = GMScript->units();
    if (!u) return nullptr;
    auto& list = u->heroes(GMScript->UsersTeam);
    const auto i = static_cast<std::size_t>(GMScript->PlayerControl - 1);
    return i < list.size() ? hero_of(list[i]) : nullptr;
}

void Clickable::OnTapped(vk::Vec2 screen_point, const std::optional<vk::RaycastHit>& hit) {
    clickPos = screen_point;
    vk::World& w = world();
    heroController* sel = selected_hero();
    if (isTerrain) {
        // The order needs the point on the ground, so a terrain tap without a hit is dropped.
        if (!hit) return;
        set_shown(w, "TerrainSel", true);
        set_shown(w, "ThingSel", false);
        move_xz(w, "TerrainSelector", hit->point);
        if (sel) {
            sel->ControlTarget = hit->point;
            sel->isControlled = true;
            // AttackTarget is left as it is; this flag being false is what marks the order as one
            // to a place.
            sel->isWithTarget = false;
        }
        return;
    }
    if (isPlayer) {
        if (!GMScript || !GMScript->inGame || !sel) return;
        set_shown(w, "TerrainSel", false);
        set_shown(w, "ThingSel", false);
        heroController* h = hero_of(&object());
        if (!h) return;
        // A hero of the user's own side is only highlighted. One of the other side becomes the
        // selected hero's target.
        if (h->Team == GMScript->UsersTeam) {
            h->HighLightPlayer();
            return;
        }
        sel->AttackTarget = object().ref();
        sel->isControlled = true;
        sel->isWithTarget = true;
        return;
    }
    // Structures behind others and the nexus cannot be ordered at.
    if (object().name() == "Nexus") return;
    if (auto* b = object().get<buildingControl>(); b && !b->buildingsBeforeLane.empty()) return;
    // The marker moves to the object even when no hero is selected; only the order below needs
    // one.
    set_shown(w, "TerrainSel", false);
    set_shown(w, "ThingSel", true);
    move_xz(w, "ThingSelector", object().position());
    if (sel) {
        sel->AttackTarget = object().ref();
        sel->isControlled = true;
        sel->isWithTarget = true;
    }
}

void tapInput::start() {
    // The deck is made before the rest of the match scene, or not at all: one look is enough, and
    // a match without one (the simulator's) does not search every object for it each frame.
    deck_ = match_tape(world());
}

void tapInput::update() {
    if (deck_ && deck_->replaying()) {
        deck_->play_taps(*this);  // the recorded taps, not the watcher's
        return;
    }
    const vk::Input& in = world().input();
    // A press on a button or dialog is not a tap on the map behind it.
    if (!in.primary_pressed || in.press_on_ui) return;
    // With a finger on the screen the first touch counts, and the mouse position is used only
    // without one.
    tap(in.touch_count > 0 ? in.first_touch : in.mouse);
}

void tapInput::tap(vk::Vec2 screen_point) {
    auto hit = vk::raycast_from_camera(world(), screen_point);
    if (!hit || !hit->object) return;
    if (!deck_) deck_ = match_tape(world());
    // Recorded before delivery, so the tape holds the tap ahead of whatever it sets off. deliver
    // itself records nothing, so calling it directly does not add to the tape.
    if (deck_) deck_->record_tap(screen_point, *hit);
    deliver(screen_point, *hit);
}

void tapInput::deliver(vk::Vec2 screen_point, const vk::RaycastHit& hit) {
    // The two tests are independent: an object that carries both components gets the tap in both.
    if (auto* c = hit.object->get<Clickable>()) c->OnTapped(screen_point, hit);
    if (auto* d = hit.object->get<dragBarScript>()) {
        d->OnTapped(screen_point);
        d->OnTappedCollider(hit.name);
    }
}

// ---- small displays ----

void arrowControl::update() {
    isInteract = button && button->interactable;
    if (!Arrowz) return;
    if (!isInteract) {
        Arrowz->set_active(false);
        return;
    }
    if (!Arrowz->active_self()) Arrowz->set_active(true);
    // Pulses the arrow in steps of 0.01 and turns round just beyond 0.95 and 1.2. Note the sense
    // of goUp: while it is true, the arrow shrinks.
    size += goUp ? -0.01f : 0.01f;
    if (size < 0.95f) goUp = false;
    if (size > 1.2f) goUp = true;
    Arrowz->local_scale = {size, size, size};
}

// Picks a camera offset in three steps by aspect ratio: 2340 by 1080 is about 2.17 and gives -600,
// 1920 by 1080 is about 1.78 and gives -560, 4 by 3 gives -530. A ratio of 1.95 belongs to the
// widest step, and height must not be zero.
float cameraPositionRes::x_for(float width, float height) {
    const double aspect = static_cast<double>(width) / static_cast<double>(height);
    if (aspect >= 1.95) return -600;
    if (aspect > 1.7) return -560;
    return -530;
}

void cameraPositionRes::start() {
    const vk::Vec2 s = world().platform().screen_size();
    // Stored with height in x and width in y, the reverse of screen_size. The height test below
    // keeps x_for from dividing by zero.
    screenRes = {s.y, s.x};
    if (s.y <= 0) return;
    vk::Vec3 p = object().local_position;
    p.x = x_for(s.x, s.y);
    object().local_position = p;
}

}  // namespace velkarn::match
