#pragma once
// What the user touches during a match besides the draft: taps on the map (select a hero, send it
// somewhere or at something, call the dragon or the baron), the pulsing arrow beside an available
// button, and the camera's placement by screen shape. The watch, leave and skip handlers are
// gamemanager methods defined beside these.
#include <optional>
#include <string>

#include "velkarn/engine/physics.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"

namespace velkarn::match {

class gamemanager;
class heroController;
class MatchTapeDeck;

class Clickable : public vk::Component {
  public:
    bool isPlayer = false, isJungle = false, isTerrain = false;
    float WaitTimer = 0;
    vk::Vec2 clickPos{};
    gamemanager* GMScript = nullptr;

    void start() override;
    void update() override;
    // The object was tapped at `screen_point`; `hit` is what the ray from the camera met.
    void OnTapped(vk::Vec2 screen_point, const std::optional<vk::RaycastHit>& hit);

  private:
    heroController* selected_hero() const;
};

// Routes a press on the map to the tapped object's Clickable or objective marker.
class tapInput : public vk::Component {
  public:
    void start() override;
    void update() override;
    // A tap at a screen point, as the window or a script gives it.
    void tap(vk::Vec2 screen_point);
    // What the tap met, handed to the object's tap handlers.
    void deliver(vk::Vec2 screen_point, const vk::RaycastHit& hit);

  private:
    MatchTapeDeck* deck_ = nullptr;
};

class arrowControl : public vk::Component {
  public:
    vk::GameObject* Arrowz = nullptr;
    vk::UIButton* button = nullptr;  // the button the arrow sits beside
    bool isInteract = false;
    float size = 1;
    bool goUp = false;  // true while shrinking
    void update() override;
};

class cameraPositionRes : public vk::Component {
  public:
    vk::Vec2 screenRes{};  // height, width
    void start() override;
    // The camera's x for a screen of this shape.
    static float x_for(float width, float height);
};

// Writes the quit path's result when the application quits in the middle of a match.
class matchQuitResult : public vk::Component {
  public:
    void on_quit() override;
};

}  // namespace velkarn::match

namespace velkarn::match {
// The skip path: a gold-weighted winner; the loser's nexus falls and ends the match on its next frame.
void GetWinnerAutomatically(gamemanager& gm);
// The quit path's writes, for the component above and for tests.
void WriteQuitResult(vk::World& world);
}  // namespace velkarn::match
