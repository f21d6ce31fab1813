#pragma once
// What the window needs to draw a 3D scene: simple shapes on objects and a camera. Headless runs
// ignore them. The camera's ray cast lives beside it so taps on the map work without a window.
#include <string>

#include "velkarn/engine/math.hpp"
#include "velkarn/engine/world.hpp"

namespace vk {

enum class Shape { Box, Capsule, Sphere, Cylinder, Plane };

// A shape drawn at the object's transform, `size` in world units (x width, y height, z depth).
class Renderable : public Component {
  public:
    Renderable() = default;
    Renderable(Shape s, Vec3 sz, Color c) : shape(s), size(sz), color(c) {}
    Shape shape = Shape::Box;
    Vec3 size{1, 1, 1};
    Color color{1, 1, 1, 1};
    std::string label;             // shown above the shape when not empty (hero names, health)
    Color label_back{0, 0, 0, 0};  // the label's backing; none (alpha 0) takes the usual dark one
    float label_size = 0;          // the label's height in reference pixels; 0 takes the usual size
    float health_fraction = -1;    // a bar above the shape when 0..1
    bool visible = true;
};

struct Ray {
    Vec3 origin;
    Vec3 direction;  // unit length
};

// A perspective camera looking along its object's forward axis.
class Camera : public Component {
  public:
    float fov_y_degrees = 60;
    float near_plane = 0.5f;
    float far_plane = 2000;

    // The ray from the camera through a screen point (pixels, origin top left).
    Ray screen_ray(Vec2 screen_point, Vec2 screen_size) const {
        const Vec3 pos = object().position();
        const Quat rot = object().rotation();
        const float aspect = screen_size.y > 0 ? screen_size.x / screen_size.y : 1.f;
        const float t = std::tan(fov_y_degrees * 3.14159265358979f / 360.f);
        const float nx = (screen_point.x / screen_size.x) * 2.f - 1.f;
        const float ny = 1.f - (screen_point.y / screen_size.y) * 2.f;
        Vec3 dir_cam{nx * t * aspect, ny * t, 1.f};
        return Ray{pos, rot.rotate(dir_cam).normalized()};
    }
};

}  // namespace vk
