/*
 * Draws the 3D world with instanced OpenGL and lays health bars, labels and lines over it through
 * an ImGui draw list. init builds the shaders and the unit meshes and needs a current GL context.
 * For a frame, prepare comes first: it turns the world's renderables into instance lists, split by
 * mesh and by opaque or see-through, and stores the camera matrix and the overlay anchors. draw
 * then sends those lists to the GPU, and draw_overlays projects the anchors with the same matrix,
 * so picture and labels agree. shutdown frees the GL objects and needs the context too.
 */
#include "scene_draw.hpp"

#include <epoxy/gl.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velkarn::frontend {
namespace {

constexpr float kPi = 3.14159265358979f;

// Has no #version line, because init puts the right one in front. Locations 0 and 1 advance per
// vertex, 2 to 5 per instance, and must match the pointers set in init. Normals are divided by the
// scale so that they stay square to a stretched surface; the 0.0001 floor avoids a division by
// zero on a flat axis. Their length is no longer 1, so the fragment shader normalizes them.
const char* kVertex = R"(
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_nrm;
layout(location = 2) in vec3 i_pos;
layout(location = 3) in vec4 i_rot;
layout(location = 4) in vec3 i_scale;
layout(location = 5) in vec4 i_col;
uniform mat4 u_viewproj;
out vec3 v_nrm;
out vec4 v_col;
out vec3 v_world;
vec3 qrot(vec4 q, vec3 v) { vec3 t = 2.0 * cross(q.xyz, v); return v + q.w * t + cross(q.xyz, t); }
void main() {
    vec3 w = i_pos + qrot(i_rot, a_pos * i_scale);
    v_nrm = qrot(i_rot, a_nrm / max(abs(i_scale), vec3(0.0001)));
    v_col = i_col;
    v_world = w;
    gl_Position = u_viewproj * vec4(w, 1.0);
}
)";

const char* kFragment = R"(
in vec3 v_nrm;
in vec4 v_col;
in vec3 v_world;
uniform vec3 u_eye;
out vec4 frag;
void main() {
    vec3 n = normalize(v_nrm);
    vec3 sun = normalize(vec3(0.35, 0.85, -0.4));
    float diffuse = max(dot(n, sun), 0.0);
    float sky = 0.5 + 0.5 * n.y;
    vec3 view = normalize(u_eye - v_world);
    float rim = pow(1.0 - max(dot(n, view), 0.0), 3.0);
    float specular = pow(max(dot(reflect(-sun, n), view), 0.0), 24.0);
    vec3 c = v_col.rgb * (0.30 + 0.28 * sky + 0.62 * diffuse) + vec3(0.10 * rim + 0.12 * specular);
    frag = vec4(c, v_col.a);
}
)";

// The sky behind the arena: a full-screen gradient, darker at the top.
const char* kSkyVertex = R"(
out float v_y;
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    v_y = p.y * 0.5 + 0.5;
    gl_Position = vec4(p, 0.9999, 1.0);
}
)";

// v_y runs from 0 at the bottom of the screen to 1 at the top; the oversized triangle reaches 2,
// but that part is outside the screen.
const char* kSkyFragment = R"(
in float v_y;
out vec4 frag;
void main() {
    vec3 low = vec3(0.16, 0.23, 0.34);
    vec3 high = vec3(0.04, 0.07, 0.14);
    frag = vec4(mix(low, high, clamp(v_y, 0.0, 1.0)), 1.0);
}
)";

// Returns 0 when compiling fails, after logging the reason and deleting the shader. GL does not
// use 0 as a shader name, so callers can test the result directly.
unsigned compile(unsigned kind, const std::string& src) {
    const unsigned s = glCreateShader(kind);
    const char* p = src.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    int ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        spdlog::error("window: shader failed: {}", log);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// Six floats with no gap: init reads the position at byte 0 and the normal at byte 12, so a new or
// moved field needs the attribute pointers changed too.
struct Vtx {
    float p[3], n[3];
};
struct MeshData {
    std::vector<Vtx> v;
    std::vector<unsigned> i;
};

// A cube of side 1 around the origin. Corners are not shared between faces, since each face needs
// its own flat normal: 6 * 4 = 24 vertices and 36 indices.
MeshData box() {
    MeshData m;
    const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (auto& f : n) {
        // Two axes across the face.
        float u[3] = {f[1] != 0 ? 1.f : 0.f, 0, f[1] != 0 ? 0.f : 1.f};
        // On the z faces the default axis (0, 0, 1) would be parallel to the normal and the cross
        // product below would be zero, folding the face into a line. The x axis is used there
        // instead.
        if (f[2] != 0) {
            u[0] = 1;
            u[2] = 0;
        }
        // The cross product of normal and u gives the second axis. For the +x face, (1, 0, 0) and
        // (0, 0, 1) give (0, -1, 0).
        const float w[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
        const auto base = static_cast<unsigned>(m.v.size());
        for (int k = 0; k < 4; ++k) {
            // Walks around the face: (-, -), (+, -), (+, +), (-, +). The two triangles 0 1 2 and 0
            // 2 3 rely on this order.
            const float su = (k == 1 || k == 2) ? 0.5f : -0.5f, sw = k >= 2 ? 0.5f : -0.5f;
            Vtx v{};
            for (int d = 0; d < 3; ++d) {
                v.p[d] = f[d] * 0.5f + u[d] * su + w[d] * sw;
                v.n[d] = f[d];
            }
            m.v.push_back(v);
        }
        for (unsigned k : {0u, 1u, 2u, 0u, 2u, 3u}) m.i.push_back(base + k);
    }
    return m;
}

// A surface of revolution around Y from a profile of (radius, y, normal r, normal y).
MeshData lathe(const std::vector<std::array<float, 4>>& prof, int seg) {
    MeshData m;
    // The last column repeats the first at a full turn, so a ring has seg + 1 vertices and the
    // surface closes without wrapping indices. Sharp edges come from profiles that list a point
    // twice with different normals.
    for (std::size_t r = 0; r < prof.size(); ++r)
        for (int s = 0; s <= seg; ++s) {
            const float a = 2 * kPi * static_cast<float>(s) / static_cast<float>(seg);
            const float c = std::cos(a), sn = std::sin(a);
            m.v.push_back({{prof[r][0] * c, prof[r][1], prof[r][0] * sn},
                           {prof[r][2] * c, prof[r][3], prof[r][2] * sn}});
        }
    const auto row = static_cast<unsigned>(seg + 1);
    for (unsigned r = 0; r + 1 < prof.size(); ++r)
        for (unsigned s = 0; s < static_cast<unsigned>(seg); ++s) {
            // a is on this ring and b is straight above it on the next profile row. With 18
            // segments a row is 19 long, so the first quad is 0, 19, 1 and 1, 19, 20.
            const unsigned a = r * row + s, b = a + row;
            for (unsigned k : {a, b, a + 1, a + 1, b, b + 1}) m.i.push_back(k);
        }
    return m;
}

// The profile runs from the bottom pole to the top one. rings must be even when there is a gap,
// because rings / 2 has to be the equator. The capsule call (0.5, 0.5, 10) reaches from -1 to 1,
// so it is 2 tall and 1 wide.
MeshData sphere_like(float half_gap, float radius, int rings) {
    // Two hemispheres of `radius` split by a straight part of 2*half_gap (0 for a sphere).
    std::vector<std::array<float, 4>> prof;
    for (int r = 0; r <= rings; ++r) {
        const float t = -kPi / 2 + kPi * static_cast<float>(r) / static_cast<float>(rings);
        const float y = std::sin(t), x = std::cos(t);
        // The equator ring becomes two, one at each end of the straight part, both with a level
        // normal so the side is shaded as a cylinder.
        if (half_gap > 0 && r == rings / 2) {
            prof.push_back({radius, -half_gap, 1, 0});
            prof.push_back({radius, half_gap, 1, 0});
            continue;
        }
        const float off = t < 0 ? -half_gap : half_gap;
        prof.push_back({x * radius, y * radius + off, x, y});
    }
    return lathe(prof, 18);
}

// Height and diameter are 1. The rim points appear twice, once with the cap's normal and once with
// the side's, which keeps the edge sharp; the band between such a pair has no area.
MeshData cylinder() {
    return lathe({{0, -0.5f, 0, -1},
                  {0.5f, -0.5f, 0, -1},
                  {0.5f, -0.5f, 1, 0},
                  {0.5f, 0.5f, 1, 0},
                  {0.5f, 0.5f, 0, 1},
                  {0, 0.5f, 0, 1}},
                 20);
}

// A unit square at height 0. Its vertices have no y extent, so the y of a plane's size has no
// visible effect.
MeshData plane() {
    MeshData m;
    for (int k = 0; k < 4; ++k)
        m.v.push_back({{(k == 1 || k == 2) ? 0.5f : -0.5f, 0, k >= 2 ? 0.5f : -0.5f}, {0, 1, 0}});
    m.i = {0, 1, 2, 0, 2, 3};
    return m;
}

MeshData disc() {
    return lathe({{0, 0, 0, 1}, {0.5f, 0, 0, 1}}, 20);
}

// out = a * b for column-major matrices, where element (row, column) sits at column * 4 + row. out
// must not be a or b, as it is written while both are still being read.
void mat_mul(const float* a, const float* b, float* out) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = s;
        }
}

// Multiplies the scales axis by axis up to the root, without the rotations between levels: 2 under
// a parent of 3 gives 6.
vk::Vec3 world_scale(const vk::GameObject& o) {
    vk::Vec3 s = o.local_scale;
    for (const vk::GameObject* p = o.parent(); p; p = p->parent()) s = vk::scale(s, p->local_scale);
    return s;
}

}  // namespace

// Does nothing more if shutdown was already called. Otherwise it makes GL calls, so the context
// must still be current.
SceneDrawer::~SceneDrawer() {
    shutdown();
}

// The scene program is required and the sky is not. On false ready_ stays unset, so draw returns
// at once. The same shader bodies serve both headers; the ES one adds a float precision, which ES
// fragment shaders do not have by default.
bool SceneDrawer::init(bool gles) {
    const std::string head = gles ? "#version 300 es\nprecision highp float;\n" : "#version 330 core\n";
    const unsigned vs = compile(GL_VERTEX_SHADER, head + kVertex);
    const unsigned fs = compile(GL_FRAGMENT_SHADER, head + kFragment);
    if (!vs || !fs) return false;
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glLinkProgram(program_);
    // The shaders are attached, so this merely marks them; GL frees them together with the
    // program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    int ok = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    if (!ok) {
        spdlog::error("window: the scene shader did not link");
        return false;
    }
    const unsigned svs = compile(GL_VERTEX_SHADER, head + kSkyVertex);
    const unsigned sfs = compile(GL_FRAGMENT_SHADER, head + kSkyFragment);
    // If either sky shader fails, sky_ is left unset and draw skips the gradient, but init goes
    // on.
    if (svs && sfs) {
        sky_ = glCreateProgram();
        glAttachShader(sky_, svs);
        glAttachShader(sky_, sfs);
        glLinkProgram(sky_);
        // The sky has no vertex data, its corners come from gl_VertexID, yet a core profile still
        // wants a vertex array bound to draw.
        glGenVertexArrays(1, &sky_vao_);
    }
    if (svs) glDeleteShader(svs);
    if (sfs) glDeleteShader(sfs);
    u_viewproj_ = glGetUniformLocation(program_, "u_viewproj");
    u_eye_ = glGetUniformLocation(program_, "u_eye");
    // data[k] goes into meshes_[k], so this order has to match kBox, kCapsule, kSphere, kCylinder,
    // kPlane and kDisc as used by prepare and draw.
    const MeshData data[kMeshCount] = {
        box(), sphere_like(0.5f, 0.5f, 10), sphere_like(0, 0.5f, 12), cylinder(), plane(), disc()};
    for (int k = 0; k < kMeshCount; ++k) {
        Mesh& m = meshes_[static_cast<std::size_t>(k)];
        glGenVertexArrays(1, &m.vao);
        // The vertex array records the attribute pointers and the index buffer set below, so
        // upload_and_draw has just this one object to bind for them.
        glBindVertexArray(m.vao);
        glGenBuffers(1, &m.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data[k].v.size() * sizeof(Vtx)),
                     data[k].v.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vtx), reinterpret_cast<void*>(0));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vtx),
                              reinterpret_cast<void*>(3 * sizeof(float)));
        glGenBuffers(1, &m.ebo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ebo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(data[k].i.size() * sizeof(unsigned)),
                     data[k].i.data(), GL_STATIC_DRAW);
        m.index_count = static_cast<int>(data[k].i.size());
        glGenBuffers(1, &m.ibo);
        // An attribute pointer remembers the buffer bound when it is set, so the instance buffer
        // must be bound before the loop. It gets its storage later, in upload_and_draw.
        glBindBuffer(GL_ARRAY_BUFFER, m.ibo);
        // Position, rotation, scale and colour, in the field order of Instance. The byte offsets
        // come out as 0, 12, 28 and 40.
        const int sizes[4] = {3, 4, 3, 4};
        std::size_t off = 0;
        for (unsigned a = 0; a < 4; ++a) {
            glEnableVertexAttribArray(2 + a);
            glVertexAttribPointer(2 + a, sizes[a], GL_FLOAT, GL_FALSE, sizeof(Instance),
                                  reinterpret_cast<void*>(off));
            // Advances the attribute once per instance instead of once per vertex.
            glVertexAttribDivisor(2 + a, 1);
            off += static_cast<std::size_t>(sizes[a]) * sizeof(float);
        }
    }
    glBindVertexArray(0);
    ready_ = true;
    return true;
}

// A second call is harmless because ready_ is cleared at the end.
void SceneDrawer::shutdown() {
    if (!ready_) return;
    for (Mesh& m : meshes_) {
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ebo);
        glDeleteBuffers(1, &m.ibo);
        glDeleteVertexArrays(1, &m.vao);
    }
    glDeleteProgram(program_);
    if (sky_) glDeleteProgram(sky_);
    if (sky_vao_) glDeleteVertexArrays(1, &sky_vao_);
    sky_ = sky_vao_ = 0;
    ready_ = false;
}

// Collects one frame for draw and draw_overlays. The lists are emptied before the camera is looked
// up, so without a "Main Camera" that has a Camera it returns false and nothing from the last
// frame is left in them.
bool SceneDrawer::prepare(vk::World& world) {
    for (auto& l : opaque_) l.clear();
    for (auto& l : clear_) l.clear();
    overlays_.clear();
    drawn_ = 0;
    vk::GameObject* cam_obj = world.find("Main Camera");
    vk::Camera* cam = cam_obj ? cam_obj->get<vk::Camera>() : nullptr;
    if (!cam) return false;

    // View: the camera looks along its +Z with +Y up; GL looks down -Z, so Z flips.
    eye_ = cam_obj->position();
    const vk::Quat q = cam_obj->rotation();
    // Kept for draw_overlays, which steps along it to measure how wide a unit appears on screen.
    cam_right_ = q.rotate({1, 0, 0});
    // For a unit quaternion the conjugate is the inverse, so this turns world directions into
    // camera ones.
    const vk::Quat inv{q.w, -q.x, -q.y, -q.z};
    const vk::Vec3 ax = inv.rotate({1, 0, 0}), ay = inv.rotate({0, 1, 0}), az = inv.rotate({0, 0, 1});
    // Columns of the inverse rotation are the images of the world axes.
    float view[16] = {ax.x, ax.y, -ax.z, 0, ay.x, ay.y, -ay.z, 0, az.x, az.y, -az.z, 0, 0, 0, 0, 1};
    // Moves the eye to the origin, in the rotated frame. Its z is negated like the rotation's z
    // row, so a point 10 ahead of the camera ends up at z = -10.
    const vk::Vec3 t = inv.rotate(-eye_);
    view[12] = t.x;
    view[13] = t.y;
    view[14] = -t.z;
    // The shape of the reference screen, not of the window; project maps to the same reference
    // size.
    const float aspect = vk::kReferenceWidth / vk::kReferenceHeight;
    // Dividing by 360 gives half the angle in radians: a field of view of 50 degrees gives 1 / tan
    // 25 = about 2.14.
    const float f = 1.f / std::tan(cam->fov_y_degrees * kPi / 360.f);
    // The two planes must differ, as the projection divides by n - fa. Depth n maps to -1 and fa
    // to 1.
    const float n = cam->near_plane, fa = cam->far_plane;
    float proj[16] = {
        f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (fa + n) / (n - fa), -1, 0, 0, 2 * fa * n / (n - fa), 0};
    mat_mul(proj, view, viewproj_);

    for (const auto& o : world.all_objects()) {
        if (o->destroyed() || !o->active_in_hierarchy()) continue;
        auto* r = o->get<vk::Renderable>();
        if (!r || !r->visible || !r->enabled()) continue;
        const vk::Vec3 p = o->position();
        const vk::Quat rq = o->rotation();
        const vk::Vec3 ws = world_scale(*o);
        vk::Vec3 s = vk::scale(r->size, ws);
        int mesh = kBox;
        switch (r->shape) {
            case vk::Shape::Box:
                mesh = kBox;
                break;
            case vk::Shape::Capsule:
                mesh = kCapsule;
                s.y *= 0.5f;
                break;  // the mesh is 2 tall
            case vk::Shape::Sphere:
                mesh = kSphere;
                break;
            case vk::Shape::Cylinder:
                mesh = kCylinder;
                break;
            case vk::Shape::Plane:
                mesh = kPlane;
                break;
        }
        // The rotation is stored x, y, z, w, the order the shader's qrot expects. An alpha under
        // 0.99 sends the shape to the see-through lists, as with a river of 0.85.
        Instance in{{p.x, p.y, p.z},
                    {rq.x, rq.y, rq.z, rq.w},
                    {s.x, s.y, s.z},
                    {r->color.r, r->color.g, r->color.b, r->color.a}};
        (r->color.a < 0.99f ? clear_ : opaque_)[static_cast<std::size_t>(mesh)].push_back(in);
        ++drawn_;
        // Taken from r->size and not from s, whose y was halved for capsules. A hero 3.2 tall
        // gives 1.6 either way up and down from its centre.
        const float half = r->shape == vk::Shape::Plane ? 0.f : r->size.y * ws.y * 0.5f;
        const float across = std::max(r->size.x * ws.x, r->size.z * ws.z);
        if (r->shape != vk::Shape::Plane && r->color.a > 0.5f && across < 40.f) {
            // A soft shadow where the shape stands, turned with it; large slabs and walls need none.
            const vk::Quat yaw = vk::Quat::from_euler({0, o->euler().y, 0});
            // The disc is 1 across, so a tower 3 wide gets a shadow of 3 * 1.35 = 4.05. Using the
            // yaw alone keeps it flat when the shape is tipped, and the 0.03 lifts it off the
            // floor.
            clear_[kDisc].push_back({{p.x, p.y - half + 0.03f, p.z},
                                     {yaw.x, yaw.y, yaw.z, yaw.w},
                                     {r->size.x * ws.x * 1.35f, 1, r->size.z * ws.z * 1.35f},
                                     {0, 0, 0, 0.26f}});
        }
        // A health outside 0 to 1 means no bar is wanted, so such a shape gets an overlay just for
        // its label.
        if (!r->label.empty() || (r->health_fraction >= 0 && r->health_fraction <= 1))
            overlays_.push_back({{p.x, p.y + half + 0.2f, p.z},
                                 r->label,
                                 r->health_fraction,
                                 r->color,
                                 across,
                                 r->label_back,
                                 r->label_size});
    }
    return true;
}

// Replaces the mesh's instance data and draws the list in one call. draw may use the same mesh
// several times in a frame; GL runs commands in order, so earlier draws keep the data they were
// given.
void SceneDrawer::upload_and_draw(Mesh& m, const std::vector<Instance>& list) {
    if (list.empty()) return;
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.ibo);
    const std::size_t bytes = list.size() * sizeof(Instance);
    // Capacity is in bytes and grows to twice the need: 10 instances of 56 bytes reserve 1120, so
    // up to 20 fit before the next allocation. The old content is dropped, which is fine as the
    // whole list is sent next.
    if (bytes > m.capacity) {
        m.capacity = bytes * 2;
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.capacity), nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), list.data());
    glDrawElementsInstanced(GL_TRIANGLES, m.index_count, GL_UNSIGNED_INT, nullptr,
                            static_cast<GLsizei>(list.size()));
}

// The order matters: sky, opaque shapes, opaque planes, shadows, see-through planes, then other
// see-through shapes. The viewport and a cleared depth buffer are expected from the caller, as
// neither is set here.
void SceneDrawer::draw() {
    if (!ready_) return;
    if (sky_) {
        // With the depth test off nothing is written to the depth buffer either, so the sky can't
        // hide the scene.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glUseProgram(sky_);
        glBindVertexArray(sky_vao_);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    glUseProgram(program_);
    glUniformMatrix4fv(u_viewproj_, 1, GL_FALSE, viewproj_);
    glUniform3f(u_eye_, eye_.x, eye_.y, eye_.z);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // The plane mesh winds the opposite way to the box, so culling either side would make one of
    // them disappear from above.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    for (int k = 0; k < kMeshCount; ++k)
        if (k != kPlane)
            upload_and_draw(meshes_[static_cast<std::size_t>(k)], opaque_[static_cast<std::size_t>(k)]);
    // Planes lie on the ground or on each other (lanes on the floor, bases on lanes): each later one
    // is pulled a little nearer so coplanar ones do not fight. There are only a few.
    glEnable(GL_POLYGON_OFFSET_FILL);
    const auto& planes = opaque_[kPlane];
    for (std::size_t i = 0; i < planes.size(); ++i) {
        // The offset can't change within an instanced draw, hence one draw per plane. The first
        // gets -2, the second -4, following the order of the world's objects.
        glPolygonOffset(-1.f, -2.f * static_cast<float>(i + 1));
        upload_and_draw(meshes_[kPlane], std::vector<Instance>{planes[i]});
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // See-through shapes are still hidden by opaque ones but do not write depth, so they don't cut
    // each other out. They are not sorted and blend in list order.
    glDepthMask(GL_FALSE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Continues the planes' steps so shadows win over the floor: with 2 opaque planes shadows get
    // -8 and see-through planes -12.
    glPolygonOffset(-1.f, -2.f * static_cast<float>(planes.size() + 2));
    upload_and_draw(meshes_[kDisc], clear_[kDisc]);
    glDisable(GL_POLYGON_OFFSET_FILL);
    // See-through planes (water, markers) lie over the opaque ones.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1.f, -2.f * static_cast<float>(planes.size() + 4));
    upload_and_draw(meshes_[kPlane], clear_[kPlane]);
    glDisable(GL_POLYGON_OFFSET_FILL);
    for (int k = 0; k < kMeshCount; ++k)
        if (k != kDisc && k != kPlane)
            upload_and_draw(meshes_[static_cast<std::size_t>(k)], clear_[static_cast<std::size_t>(k)]);
    // Clearing the depth buffer obeys this mask, so left off it would make the next depth clear do
    // nothing.
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glBindVertexArray(0);
    glUseProgram(0);
}

// Maps a world point to window pixels. w is the distance ahead of the camera; at 0.01 or less the
// point is beside or behind it, and dividing would give a mirrored or huge position, so it returns
// false and leaves out alone. Points past the screen edges still return true. y is flipped because
// window coordinates grow downward.
bool SceneDrawer::project(vk::Vec3 p, const Layout& L, ImVec2& out) const {
    const float* m = viewproj_;
    const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    if (w <= 0.01f) return false;
    out = L.to_window(
        {(x / w * 0.5f + 0.5f) * vk::kReferenceWidth, (0.5f - y / w * 0.5f) * vk::kReferenceHeight});
    return true;
}

// Needs the matrix and anchors of the last prepare. Sizes are in reference units times L.scale,
// and the covered rectangles come in reference coordinates.
void SceneDrawer::draw_overlays(ImDrawList* dl, const Layout& L, const std::map<std::string, Line3>& lines,
                                const std::vector<vk::Rect>& covered) {
    const float s = L.scale;
    for (const auto& [id, ln] : lines) {
        ImVec2 a, b;
        // A line with one end behind the camera is dropped whole, not clipped.
        if (!project(ln.from, L, a) || !project(ln.to, L, b)) continue;
        const ImU32 c =
            ImGui::ColorConvertFloat4ToU32(ImVec4(ln.color.r, ln.color.g, ln.color.b, ln.color.a));
        dl->AddLine(a, b, IM_COL32(0, 0, 0, 90), 6.f * s);
        dl->AddLine(a, b, c, 3.f * s);
    }
    ImFont* font = ImGui::GetFont();
    // Heroes walk together: a label that would land on one already drawn goes up above it, twice
    // at most; in a bigger crowd it is left out (its bar still shows) rather than piled into a tower.
    std::vector<ImVec4> placed;
    // What the UI shows counts as taken: no label goes under a portrait, the log or the feed.
    std::vector<ImVec4> ui;
    for (const vk::Rect& r : covered) {
        const ImVec2 a = L.to_window({r.x, r.y}), b = L.to_window({r.x + r.w, r.y + r.h});
        ui.push_back(ImVec4(a.x, a.y, b.x, b.y));
    }
    // Finds room for a label and may move p upward; on true the place is recorded with its
    // padding, on false the label must not be drawn.
    auto clear_of_others = [&placed, &ui](ImVec2& p, ImVec2 size, float pad) {
        auto hits = [&](const ImVec4& q) {
            return p.x - pad < q.z && q.x < p.x + size.x + pad && p.y - pad < q.w && q.y < p.y + size.y + pad;
        };
        auto under_ui = [&] {
            for (const ImVec4& q : ui)
                if (p.x < q.z && q.x < p.x + size.x && p.y < q.w && q.y < p.y + size.y) return true;
            return false;
        };
        for (int lifts = 0;; ++lifts) {
            // Tested again after every lift, since moving up can bring the label under a panel.
            if (under_ui()) return false;
            const ImVec4* in_the_way = nullptr;
            for (const ImVec4& q : placed)
                if (hits(q)) in_the_way = &q;
            if (!in_the_way) break;
            if (lifts == 2) return false;
            // With a padding of 6 and a label 20 high, one drawn at y 100 is recorded from 94, so
            // the next goes to 94 - 20 - 6 = 68. The edges then just touch, which hits does not
            // count.
            p.y = in_the_way->y - size.y - pad;
        }
        placed.push_back(ImVec4(p.x - pad, p.y - pad, p.x + size.x + pad, p.y + size.y + pad));
        return true;
    };
    for (const Overlay& o : overlays_) {
        ImVec2 c;
        if (!project(o.at, L, c)) continue;
        // The bottom edge for the next item: the bar moves it up so the label sits above, and
        // without a bar the label takes its place.
        float y = c.y;
        // Bars follow the unit's size on screen, within readable limits.
        ImVec2 side;
        float span = 60 * s;
        // The width follows the projected width of the unit, 40 pixels giving 64; the default of
        // 60 stays if the side point can't be projected.
        if (project(o.at + cam_right_ * o.across, L, side)) span = std::fabs(side.x - c.x) * 1.6f;
        if (o.health >= 0) {
            // At scale 1 a span of 64 gives a bar 64 by 8.3, while a span of 20 is raised to 34 by
            // 6.
            const float w = std::clamp(span, 34 * s, 84 * s), h = std::clamp(w * 0.13f, 6 * s, 11 * s);
            const ImVec2 a(c.x - w / 2, y - h), b(c.x + w / 2, y);
            dl->AddRectFilled(ImVec2(a.x - 2 * s, a.y - 2 * s), ImVec2(b.x + 2 * s, b.y + 2 * s),
                              IM_COL32(10, 12, 20, 220), 4 * s);
            const float f = std::clamp(o.health, 0.f, 1.f);
            // The limits themselves fall to the lower colour: exactly 0.5 is yellow and exactly
            // 0.25 is red.
            const ImU32 col = f > 0.5f    ? IM_COL32(80, 220, 100, 255)
                              : f > 0.25f ? IM_COL32(240, 200, 60, 255)
                                          : IM_COL32(235, 70, 60, 255);
            if (f > 0) dl->AddRectFilled(a, ImVec2(a.x + w * f, b.y), col, 3 * s);
            // The side's colour as a thin stripe on top tells friend from foe.
            dl->AddRectFilled(ImVec2(a.x, a.y), ImVec2(b.x, a.y + 2.5f * s),
                              ImGui::ColorConvertFloat4ToU32(ImVec4(o.color.r, o.color.g, o.color.b, 1)));
            y = a.y - 4 * s;
        }
        if (!o.label.empty()) {
            // A label size of 0 or less means the default of 22.
            const float px = (o.label_size > 0 ? o.label_size : 22) * s;
            const ImVec2 ts = font->CalcTextSizeA(px, 1e9f, 0, o.label.c_str());
            ImVec2 p(c.x - ts.x / 2, y - ts.y);
            if (!clear_of_others(p, ts, 6 * s)) continue;
            // A back colour with zero alpha counts as unset and gives the dark default plate.
            const ImU32 back = o.label_back.a > 0
                                   ? ImGui::ColorConvertFloat4ToU32(ImVec4(o.label_back.r, o.label_back.g,
                                                                           o.label_back.b, o.label_back.a))
                                   : IM_COL32(10, 14, 28, 170);
            dl->AddRectFilled(ImVec2(p.x - 6 * s, p.y - 2 * s),
                              ImVec2(p.x + ts.x + 6 * s, p.y + ts.y + 1 * s), back, 6 * s);
            dl->AddText(font, px, p, IM_COL32(245, 248, 255, 255), o.label.c_str());
        }
    }
}

}  // namespace velkarn::frontend
