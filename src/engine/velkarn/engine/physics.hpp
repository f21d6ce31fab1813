#pragma once
// Colliders that can be switched on, and ray casts against them (taps on the map). Colliders start
// switched off; a ray only meets switched-on colliders on active objects.
#include <optional>
#include <string>

#include "velkarn/engine/math.hpp"
#include "velkarn/engine/render.hpp"
#include "velkarn/engine/world.hpp"

namespace vk {

class Collider : public Component {
  public:
    bool collider_enabled = false;
    Vec3 center{};  // offset from the object's position
    void awake() override;
    void on_destroy() override;
    // Distance along the ray to the first hit, if any.
    virtual std::optional<float> intersect(const Ray& ray) const = 0;
};

// Axis-aligned box (the object's rotation is ignored: arena objects are upright).
class BoxCollider : public Collider {
  public:
    Vec3 size{1, 1, 1};
    std::optional<float> intersect(const Ray& ray) const override;
};

// Upright capsule: a segment along y with a radius; `height` includes both caps.
class CapsuleCollider : public Collider {
  public:
    float radius = 0.5f;
    float height = 2;
    std::optional<float> intersect(const Ray& ray) const override;
};

struct RaycastHit {
    GameObject* object = nullptr;
    std::string name;  // the collider's object's name
    Vec3 point{};
    float distance = 0;
};

// The first switched-on collider along the ray within max_distance.
std::optional<RaycastHit> raycast(World& world, const Ray& ray, float max_distance = 1e6f);
// From the object "Main Camera" through a screen point (pixels, the platform's screen size).
std::optional<RaycastHit> raycast_from_camera(World& world, Vec2 screen_point);

}  // namespace vk
