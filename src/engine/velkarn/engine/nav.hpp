#pragma once
// Navigation: a walkable floor with box walls, turned into a Detour mesh, and an agent component
// that walks its object to a destination. Agents plan one path per destination on the shared mesh
// and steer along its corners themselves (no crowd simulation): cheap enough for many fast runs.
#include <memory>
#include <string>
#include <vector>

#include "velkarn/engine/math.hpp"
#include "velkarn/engine/world.hpp"

namespace vk {

// A wall's footprint on the floor (axis-aligned, world units).
struct NavBox {
    float min_x = 0, min_z = 0, max_x = 0, max_z = 0;
};

struct NavFloor {
    float min_x = -100, min_z = -100, max_x = 100, max_z = 100;
    float floor_y = 0;
    std::vector<NavBox> walls;
    float agent_radius = 2;  // walls are grown by this much
    float cell = 0.5f;       // edges snap to this grid
};

class NavMesh {
  public:
    ~NavMesh();
    NavMesh(const NavMesh&) = delete;
    NavMesh& operator=(const NavMesh&) = delete;

    // Builds a mesh; null with a message in `error` when the floor leaves nothing walkable.
    static std::shared_ptr<NavMesh> build(const NavFloor& fl, std::string* error = nullptr);
    // The same floor gives the same mesh for the life of the process.
    static std::shared_ptr<NavMesh> cached(const NavFloor& fl, std::string* error = nullptr);

    // Corners of a walkable path, `from` excluded, ending at the point nearest `to` on the mesh.
    // False when either end is off the mesh or no path joins them.
    bool find_path(Vec3 from, Vec3 to, std::vector<Vec3>& corners) const;
    // The nearest walkable point within `reach` (horizontal); false if none.
    bool nearest(Vec3 p, float reach, Vec3& out) const;
    // Whether p stands on the walkable floor (within a small tolerance).
    bool walkable(Vec3 p) const;
    int polygon_count() const { return polys_; }
    const NavFloor& floor() const { return floor_; }

  private:
    NavMesh() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    NavFloor floor_;
    int polys_ = 0;
};

// Walks its object towards a destination at `speed` units per scaled second, in the fixed step.
// Without a mesh it walks straight. Switched off (disabled) it neither moves nor plans.
class NavAgent : public Component {
  public:
    float speed = 40;
    float stopping_distance = 0.5f;
    // A new destination closer than this to the current one keeps the planned path.
    float repath_distance = 1.5f;
    std::shared_ptr<NavMesh> mesh;

    void awake() override;
    void fixed_update() override;

    void set_destination(Vec3 p);
    Vec3 destination() const { return destination_; }
    bool has_path() const { return moving_; }
    void reset_path();
    // Puts the object at p at once and drops the path.
    void warp(Vec3 p);
    // Advances by dt seconds (the fixed step calls it); exposed for tests and tools.
    void advance(float dt);
    long long plans() const { return plans_; }

  private:
    std::vector<Vec3> corners_;
    std::size_t next_ = 0;
    Vec3 destination_{};
    bool moving_ = false;
    long long plans_ = 0;
};

}  // namespace vk
