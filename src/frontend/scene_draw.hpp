#pragma once
// The 3D scene: every active vk::Renderable seen from the object named "Main Camera", one instanced
// draw per shape, a sun and a sky light, soft blob shadows. Labels, health bars and the platform's
// lines are drawn on top with ImGui.
#include <imgui.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "ui_draw.hpp"
#include "velkarn/engine/render.hpp"
#include "velkarn/engine/world.hpp"

namespace velkarn::frontend {

struct Line3 {
    vk::Vec3 from, to;
    vk::Color color;
};

class SceneDrawer {
  public:
    SceneDrawer() = default;
    SceneDrawer(const SceneDrawer&) = delete;
    SceneDrawer& operator=(const SceneDrawer&) = delete;
    ~SceneDrawer();

    bool init(bool gles);
    void shutdown();
    // Reads the world: the camera and the instances. False when there is no camera to look through.
    bool prepare(vk::World& world);
    // Draws into the current viewport (the letterboxed reference screen).
    void draw();
    // Labels and bars; a label never goes where `covered` (the shown UI, reference pixels) lies.
    void draw_overlays(ImDrawList* dl, const Layout& L, const std::map<std::string, Line3>& lines,
                       const std::vector<vk::Rect>& covered = {});
    std::size_t instance_count() const { return drawn_; }

  private:
    struct Instance {
        float pos[3];
        float rot[4];
        float scale[3];
        float color[4];
    };
    struct Mesh {
        unsigned vao = 0, vbo = 0, ebo = 0, ibo = 0;
        int index_count = 0;
        std::size_t capacity = 0;
    };
    struct Overlay {
        vk::Vec3 at;
        std::string label;
        float health = -1;
        vk::Color color;
        float across = 1;
        vk::Color label_back{0, 0, 0, 0};
        float label_size = 0;
    };
    enum { kBox, kCapsule, kSphere, kCylinder, kPlane, kDisc, kMeshCount };
    bool project(vk::Vec3 p, const Layout& L, ImVec2& out) const;
    void upload_and_draw(Mesh& m, const std::vector<Instance>& list);

    unsigned program_ = 0;
    unsigned sky_ = 0, sky_vao_ = 0;
    int u_viewproj_ = -1, u_eye_ = -1;
    std::array<Mesh, kMeshCount> meshes_{};
    std::array<std::vector<Instance>, kMeshCount> opaque_, clear_;
    std::vector<Overlay> overlays_;
    float viewproj_[16]{};
    vk::Vec3 eye_, cam_right_{1, 0, 0};
    std::size_t drawn_ = 0;
    bool ready_ = false;
};

}  // namespace velkarn::frontend
