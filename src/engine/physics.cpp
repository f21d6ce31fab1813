/*
 * Answers ray queries against the colliders of a world. A collider enters its world's list in
 * awake() and leaves it in on_destroy(); raycast() walks that list, passes over what is disabled,
 * destroyed or inactive, asks the rest for their intersect() distance and keeps the nearest.
 * Distances count in lengths of the ray's direction, which the sphere test takes to be 1.
 */
#include "velkarn/engine/physics.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vk {

namespace {
// Colliders by world; entries of destroyed colliders expire and are dropped on the next cast.
// Worlds run on several threads at once (the lab's matches), so the map is shared under a lock;
// a world's own list is touched only by its own thread, and a map keeps its elements in place.
std::vector<std::weak_ptr<Component>>& colliders_of(const World& world) {
    static std::mutex mu;
    static std::map<const World*, std::vector<std::weak_ptr<Component>>> r;
    std::lock_guard lock(mu);
    return r[&world];
}

// Finds the nearer crossing by a quadratic without its leading term, so d must have length 1. From
// (0, 0, -5) along +z at a unit sphere around the origin: b = -5, cc = 24, disc = 1, result 5 - 1
// = 4. An origin outside and heading away is refused early; one inside gives a negative root,
// raised to 0.
std::optional<float> ray_sphere(Vec3 o, Vec3 d, Vec3 c, float r) {
    const Vec3 m = o - c;
    const float b = dot(m, d);
    const float cc = dot(m, m) - r * r;
    if (cc > 0 && b > 0) return std::nullopt;
    const float disc = b * b - cc;
    if (disc < 0) return std::nullopt;
    return std::max(0.f, -b - std::sqrt(disc));
}
}  // namespace

void Collider::awake() {
    colliders_of(world()).push_back(weak_from_this());
}

void Collider::on_destroy() {
    auto& list = colliders_of(world());
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const std::weak_ptr<Component>& w) {
                                  auto p = w.lock();
                                  return !p || p.get() == this;
                              }),
               list.end());
}

std::optional<float> BoxCollider::intersect(const Ray& ray) const {
    const Vec3 c = object().position() + center;
    const Vec3 h = scale(size, object().local_scale) * 0.5f;
    float tmin = 0, tmax = 1e30f;
    const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const float lo[3] = {c.x - h.x, c.y - h.y, c.z - h.z};
    const float hi[3] = {c.x + h.x, c.y + h.y, c.z + h.z};
    for (int a = 0; a < 3; ++a) {
        // Nearly parallel to this pair of faces: dividing would blow up, so the ray passes only if
        // its origin already lies between them.
        if (std::abs(d[a]) < 1e-9f) {
            if (o[a] < lo[a] || o[a] > hi[a]) return std::nullopt;
            continue;
        }
        // Entry and exit for this axis: from x = -5 along +x, a box from -1 to 1 gives 4 and 6. A
        // negative direction yields them reversed, hence the swap.
        float t1 = (lo[a] - o[a]) / d[a], t2 = (hi[a] - o[a]) / d[a];
        if (t1 > t2) std::swap(t1, t2);
        tmin = std::max(tmin, t1);
        tmax = std::min(tmax, t2);
        if (tmin > tmax) return std::nullopt;
    }
    // Since tmin starts at 0, an origin inside the box gives 0, and a box wholly behind has tmax <
    // 0 and was refused above.
    return tmin;
}

std::optional<float> CapsuleCollider::intersect(const Ray& ray) const {
    const Vec3 c = object().position() + center;
    // Half the straight part: height 2 and radius 0.5 give 0.5. A height below twice the radius
    // gives 0, which leaves a sphere.
    const float half = std::max(0.f, height / 2 - radius);
    const Vec3 a{c.x, c.y - half, c.z}, b{c.x, c.y + half, c.z};
    // The side: a cylinder about y.
    std::optional<float> best;
    const float dx = ray.direction.x, dz = ray.direction.z;
    const float ox = ray.origin.x - c.x, oz = ray.origin.z - c.z;
    const float qa = dx * dx + dz * dz, qb = 2 * (ox * dx + oz * dz),
                qc = ox * ox + oz * oz - radius * radius;
    // A vertical ray never crosses the side, so only the caps can answer for it.
    if (qa > 1e-12f) {
        const float disc = qb * qb - 4 * qa * qc;
        if (disc >= 0) {
            float t = (-qb - std::sqrt(disc)) / (2 * qa);
            if (t < 0 && qc <= 0) t = 0;
            if (t >= 0) {
                const float y = ray.origin.y + ray.direction.y * t;
                if (y >= a.y && y <= b.y) best = t;
            }
        }
    }
    for (Vec3 cap : {a, b})
        if (auto t = ray_sphere(ray.origin, ray.direction, cap, radius))
            if (!best || *t < *best) best = t;
    return best;
}

std::optional<RaycastHit> raycast(World& world, const Ray& ray, float max_distance) {
    auto& list = colliders_of(world);
    std::optional<RaycastHit> hit;
    for (auto it = list.begin(); it != list.end();) {
        auto p = it->lock();
        if (!p) {
            it = list.erase(it);
            continue;
        }
        // Step on before the filters below, whose continue would otherwise test the same entry
        // forever.
        ++it;
        // The cast relies on awake() being what fills this list, so its entries are Colliders.
        auto* c = static_cast<Collider*>(p.get());
        if (!c->collider_enabled || !c->enabled() || c->object().destroyed() ||
            !c->object().active_in_hierarchy())
            continue;
        auto t = c->intersect(ray);
        if (!t || *t > max_distance) continue;
        if (!hit || *t < hit->distance)
            hit = RaycastHit{&c->object(), c->object().name(), ray.origin + ray.direction * *t, *t};
    }
    return hit;
}

std::optional<RaycastHit> raycast_from_camera(World& world, Vec2 screen_point) {
    GameObject* cam_obj = world.find("Main Camera");
    Camera* cam = cam_obj ? cam_obj->get<Camera>() : nullptr;
    if (!cam) return std::nullopt;
    const Ray ray = cam->screen_ray(screen_point, world.platform().screen_size());
    return raycast(world, ray, cam->far_plane);
}

}  // namespace vk
