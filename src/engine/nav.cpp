/*
 * Builds a Detour navigation mesh from a flat floor with box walls, answers point and path
 * questions on it, and moves agents along the paths. NavMesh::build cuts the floor into quads,
 * gives them to Detour and then checks a quicker grid lookup against Detour's answers. Questions
 * go through a Query held per thread and mesh, which tries the grid, then its remembered answers,
 * then Detour. NavAgent keeps the corners that find_path returns and walks them in fixed steps.
 */
#include "velkarn/engine/nav.hpp"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_map>

namespace vk {

namespace {
constexpr int kMaxPolys = 1024;
constexpr int kMaxCorners = 64;
constexpr unsigned short kWalk = 1;
// Marks a polygon edge with nothing beyond it, and matches the fill value of unused slots in the
// polygon array.
constexpr unsigned short kNoNeighbour = 0xffff;
}  // namespace

// The mesh is a grid of axis-aligned quads, so the polygon under a point well inside one of them
// is found by two binary searches. Detour gives the same answer there (the one polygon the point
// stands over, and the point itself at the floor's height), and it is asked only near an edge.
struct QuadGrid {
    std::vector<float> xs, zs;   // grid lines as the mesh stores its corners
    std::vector<int> cell_poly;  // polygon index of cell (i, j) at i * nz + j, -1 for a wall
    std::size_t nz = 0;
    dtPolyRef base = 0;  // the only tile's polygon reference base
    float height = 0;    // what Detour reports as the floor's height
    bool ok = false;     // the check at build agreed with Detour on every quad it asked about

    bool inside(float x, float z, dtPolyRef& ref) const {
        auto cell = [](const std::vector<float>& lines, float v, std::size_t& i) {
            // Finds the first line beyond v, so the cell starts one line earlier. The start of the
            // list means v is before the floor, the end that it is on or past the last line.
            const auto it = std::upper_bound(lines.begin(), lines.end(), v);
            if (it == lines.begin() || it == lines.end()) return false;
            i = static_cast<std::size_t>(it - lines.begin()) - 1;
            // Clear of both edges by far more than rounding, so no neighbour can tie.
            const float margin = 1e-3f + 1e-5f * std::abs(v);
            return v > lines[i] + margin && v < lines[i + 1] - margin;
        };
        std::size_t i = 0, j = 0;
        if (!cell(xs, x, i) || !cell(zs, z, j)) return false;
        const int p = cell_poly[i * nz + j];
        // Over a wall the answer is left to Detour, which may still find floor within reach.
        if (p < 0) return false;
        // The polygon index occupies the low bits of a Detour reference, which are zero in the
        // base.
        ref = base | static_cast<dtPolyRef>(p);
        return true;
    }
};

// A query with its scratch. Detour queries are not thread-safe, so each thread that walks agents
// on a mesh gets its own (matches may run side by side in a batch).
struct Query {
    dtNavMeshQuery* query = nullptr;
    std::array<dtPolyRef, kMaxPolys> path{};
    std::array<float, 3 * kMaxCorners> straight{};
    std::array<unsigned char, kMaxCorners> straight_flags{};
    std::array<dtPolyRef, kMaxCorners> straight_refs{};
    // Nearest-polygon answers by exact point and reach: agents ask about the same standing goal
    // frame after frame, and the mesh never changes, so an answer once found holds.
    struct Nearest {
        std::uint32_t x = 0, z = 0, reach = 0;
        bool used = false, found = false;
        dtPolyRef ref = 0;
        float pt[3]{};
    };
    std::array<Nearest, 512> nearest{};
    ~Query() { dtFreeNavMeshQuery(query); }

    // findNearestPoly on the floor plane at (x, floor_y, z) within reach horizontally and 2
    // vertically; false when nothing is there.
    bool nearest_poly(float x, float floor_y, float z, float reach, const dtQueryFilter& filter,
                      dtPolyRef& ref, float* pt, const QuadGrid* grid = nullptr) {
        if (grid && grid->ok && reach > 0 && grid->inside(x, z, ref)) {
            pt[0] = x, pt[1] = grid->height, pt[2] = z;
            return true;
        }
        // The floats are compared by their bits, so only an exact repeat matches; 0.0 and -0.0
        // take separate searches.
        std::uint32_t bx, bz, br;
        std::memcpy(&bx, &x, 4);
        std::memcpy(&bz, &z, 4);
        std::memcpy(&br, &reach, 4);
        const std::uint32_t h = (bx * 0x9E3779B1u) ^ (bz * 0x85EBCA77u) ^ (br * 0xC2B2AE3Du);
        Nearest& e = nearest[(h ^ (h >> 15)) % nearest.size()];
        // Floor height and filter are not part of the key, because a Query serves one mesh and
        // both are fixed for it.
        if (!e.used || e.x != bx || e.z != bz || e.reach != br) {
            const float pos[3] = {x, floor_y, z};
            const float ext[3] = {reach, 2, reach};
            e.used = true;
            e.x = bx, e.z = bz, e.reach = br;
            e.ref = 0;
            // Detour reports success even when nothing is in reach and then leaves the reference
            // at 0, so both are tested. A miss is remembered too.
            e.found = dtStatusSucceed(query->findNearestPoly(pos, ext, &filter, &e.ref, e.pt)) && e.ref;
        }
        ref = e.ref;
        // The point means something only when the result is true.
        std::memcpy(pt, e.pt, sizeof e.pt);
        return e.found;
    }
};

struct NavMesh::Impl {
    dtNavMesh* mesh = nullptr;
    dtQueryFilter filter;
    QuadGrid grid;
    std::uint64_t id = 0;
    ~Impl() { dtFreeNavMesh(mesh); }

    Query* query() const {
        // Keyed by a per-mesh number, never by address: a freed mesh's slot is never reused.
        thread_local std::unordered_map<std::uint64_t, std::unique_ptr<Query>> queries;
        auto& q = queries[id];
        if (!q) {
            q = std::make_unique<Query>();
            q->query = dtAllocNavMeshQuery();
            if (!q->query || dtStatusFailed(q->query->init(mesh, 4096))) {
                // The failed entry is removed so that a later call tries again and does not find a
                // Query that cannot search.
                queries.erase(id);
                return nullptr;
            }
        }
        return q.get();
    }
};

namespace {
// Atomic because meshes may be built on several threads at once.
std::atomic<std::uint64_t> g_next_mesh_id{1};
}

// Defined here, where Impl is complete, as destroying the pointer to it requires.
NavMesh::~NavMesh() = default;

std::shared_ptr<NavMesh> NavMesh::build(const NavFloor& fl, std::string* error) {
    auto fail = [&](const std::string& m) -> std::shared_ptr<NavMesh> {
        if (error) *error = m;
        return nullptr;
    };
    // Written as negated comparisons so that NaN is refused as well.
    if (!(fl.max_x > fl.min_x) || !(fl.max_z > fl.min_z) || !(fl.cell > 0))
        return fail("navigation floor has no area");
    const float cs = fl.cell;
    // Corners are stored as 16-bit cell counts from the minimum, and 60000 keeps them within
    // 65535.
    if ((fl.max_x - fl.min_x) / cs > 60000 || (fl.max_z - fl.min_z) / cs > 60000)
        return fail("navigation floor too large for its cell size");
    // Rounds to the nearest cell line counted from base: with base 0 and cells of 0.5, 1.3 becomes
    // 1.5.
    auto snap = [cs](float v, float base) { return base + std::round((v - base) / cs) * cs; };

    // A grid whose lines run along every wall edge: each free cell becomes one quad, and neighbours
    // share whole edges, which is what Detour's links need.
    std::vector<float> xs{fl.min_x, fl.max_x}, zs{fl.min_z, fl.max_z};
    std::vector<NavBox> grown;
    for (const auto& w : fl.walls) {
        // Walls grow by the agent's radius so that paths can treat the agent as a point. A wall
        // from 2 to 3 with radius 0.5 and cell 0.5 blocks 1.5 to 3.5.
        NavBox g{snap(std::clamp(w.min_x - fl.agent_radius, fl.min_x, fl.max_x), fl.min_x),
                 snap(std::clamp(w.min_z - fl.agent_radius, fl.min_z, fl.max_z), fl.min_z),
                 snap(std::clamp(w.max_x + fl.agent_radius, fl.min_x, fl.max_x), fl.min_x),
                 snap(std::clamp(w.max_z + fl.agent_radius, fl.min_z, fl.max_z), fl.min_z)};
        // A wall outside the floor is clamped to zero width and has nothing to block.
        if (g.max_x <= g.min_x || g.max_z <= g.min_z) continue;
        grown.push_back(g);
        xs.push_back(g.min_x);
        xs.push_back(g.max_x);
        zs.push_back(g.min_z);
        zs.push_back(g.max_z);
    }
    std::sort(xs.begin(), xs.end());
    // Repeated lines would make cells without width.
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(zs.begin(), zs.end());
    zs.erase(std::unique(zs.begin(), zs.end()), zs.end());
    const int nx = static_cast<int>(xs.size()) - 1, nz = static_cast<int>(zs.size()) - 1;

    std::vector<int> cell_poly(static_cast<std::size_t>(nx * nz), -1);
    int npolys = 0;
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < nz; ++j) {
            // Testing the centre is enough: wall edges lie on grid lines, so no wall covers only
            // part of a cell.
            const float cx = (xs[static_cast<std::size_t>(i)] + xs[static_cast<std::size_t>(i) + 1]) / 2;
            const float cz = (zs[static_cast<std::size_t>(j)] + zs[static_cast<std::size_t>(j) + 1]) / 2;
            bool blocked = false;
            for (const auto& g : grown)
                if (cx > g.min_x && cx < g.max_x && cz > g.min_z && cz < g.max_z) {
                    blocked = true;
                    break;
                }
            // Free cells are numbered in scan order, and that number is the polygon's index from
            // here on.
            if (!blocked) cell_poly[static_cast<std::size_t>(i * nz + j)] = npolys++;
        }
    if (npolys == 0) return fail("walls cover the whole navigation floor");
    if (npolys >= 0xfffe) return fail("navigation floor has too many cells");

    auto poly_at = [&](int i, int j) -> int {
        // Beyond the floor counts as wall, so outer edges get no neighbour.
        if (i < 0 || j < 0 || i >= nx || j >= nz) return -1;
        return cell_poly[static_cast<std::size_t>(i * nz + j)];
    };
    std::map<std::pair<int, int>, unsigned short> vert_index;
    std::vector<unsigned short> verts;
    auto vert = [&](int i, int j) -> unsigned short {
        // A corner shared by several quads gets one index, taken from the count before the new
        // corner is added.
        auto [it, fresh] = vert_index.try_emplace({i, j}, static_cast<unsigned short>(verts.size() / 3));
        if (fresh) {
            verts.push_back(
                static_cast<unsigned short>(std::lround((xs[static_cast<std::size_t>(i)] - fl.min_x) / cs)));
            verts.push_back(0);
            verts.push_back(
                static_cast<unsigned short>(std::lround((zs[static_cast<std::size_t>(j)] - fl.min_z) / cs)));
        }
        return it->second;
    };
    constexpr int nvp = 6;
    // Each polygon takes twelve entries, six corners and then six neighbours, so polygon 3 starts
    // at entry 36. A quad uses four of each, and the rest keep the fill value.
    std::vector<unsigned short> polys(static_cast<std::size_t>(npolys) * 2 * nvp, 0xffff);
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < nz; ++j) {
            const int p = poly_at(i, j);
            if (p < 0) continue;
            unsigned short* dst = &polys[static_cast<std::size_t>(p) * 2 * nvp];
            const std::array<std::pair<int, int>, 4> corners{
                {{i, j}, {i, j + 1}, {i + 1, j + 1}, {i + 1, j}}};
            // Must follow the order of the corners: entry k is the cell across the edge from
            // corner k to the next one. Edge 0 runs along the line xs[i], so its neighbour is the
            // cell at i - 1.
            const std::array<int, 4> nb{poly_at(i - 1, j), poly_at(i, j + 1), poly_at(i + 1, j),
                                        poly_at(i, j - 1)};
            for (int k = 0; k < 4; ++k) {
                dst[k] = vert(corners[static_cast<std::size_t>(k)].first,
                              corners[static_cast<std::size_t>(k)].second);
                const int n = nb[static_cast<std::size_t>(k)];
                dst[nvp + k] = n < 0 ? kNoNeighbour : static_cast<unsigned short>(n);
            }
            if (verts.size() / 3 >= 0xfffe) return fail("navigation floor has too many corners");
        }
    std::vector<unsigned short> flags(static_cast<std::size_t>(npolys), kWalk);
    std::vector<unsigned char> areas(static_cast<std::size_t>(npolys), 0);

    dtNavMeshCreateParams params{};
    params.verts = verts.data();
    params.vertCount = static_cast<int>(verts.size() / 3);
    params.polys = polys.data();
    params.polyFlags = flags.data();
    params.polyAreas = areas.data();
    params.polyCount = npolys;
    params.nvp = nvp;
    params.walkableHeight = 2;
    params.walkableRadius = fl.agent_radius;
    params.walkableClimb = 1;
    params.bmin[0] = fl.min_x;
    // One unit below the floor, so a vertex height of 1 with ch = 1 lands on floor_y.
    params.bmin[1] = fl.floor_y - 1;
    params.bmin[2] = fl.min_z;
    params.bmax[0] = fl.max_x;
    params.bmax[1] = fl.floor_y + 1;
    params.bmax[2] = fl.max_z;
    params.cs = cs;
    params.ch = 1;
    params.buildBvTree = true;
    // Vertex heights are cells above bmin; the floor sits one cell up.
    for (std::size_t v = 1; v < verts.size(); v += 3) verts[v] = 1;

    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size)) return fail("navigation mesh data could not be built");

    auto out = std::shared_ptr<NavMesh>(new NavMesh());
    out->impl_ = std::make_unique<Impl>();
    out->floor_ = fl;
    out->polys_ = npolys;
    auto& im = *out->impl_;
    im.mesh = dtAllocNavMesh();
    // With DT_TILE_FREE_DATA the mesh takes over the data and frees it along with the tile.
    if (!im.mesh || dtStatusFailed(im.mesh->init(data, size, DT_TILE_FREE_DATA))) {
        if (!im.mesh) dtFree(data);
        return fail("navigation mesh could not be initialised");
    }
    // Set before the first query() call, because the per-thread table is keyed by it.
    im.id = g_next_mesh_id++;
    if (!im.query()) return fail("navigation query could not be set up");
    // Has to include the flag given to the polygons above, or searches would find no floor.
    im.filter.setIncludeFlags(kWalk);
    im.filter.setExcludeFlags(0);

    // The grid lines as the mesh holds its corners, then a check of quads' centres, spread over
    // the floor, against Detour's own answer: any difference and every question goes to Detour.
    const dtMeshTile* tile = static_cast<const dtNavMesh*>(im.mesh)->getTile(0);
    if (tile && tile->header && tile->header->polyCount == npolys) {
        QuadGrid& g = im.grid;
        auto line = [&](const std::vector<float>& at, float base) {
            std::vector<float> out_lines;
            for (float v : at)
                out_lines.push_back(base + static_cast<float>(std::lround((v - base) / cs)) * cs);
            return out_lines;
        };
        g.xs = line(xs, params.bmin[0]);
        g.zs = line(zs, params.bmin[2]);
        g.cell_poly = cell_poly;
        g.nz = static_cast<std::size_t>(nz);
        g.base = im.mesh->getPolyRefBase(tile);
        // The lines were rounded again, and the binary search in inside() needs them in order.
        const bool ascending =
            std::is_sorted(g.xs.begin(), g.xs.end()) && std::is_sorted(g.zs.begin(), g.zs.end());
        Query* q = im.query();
        bool same = ascending && q;
        bool height_known = false;
        // Limits how many quads are checked on a large floor: 5000 quads give a stride of 9 and
        // 556 checks.
        const int stride = std::max(1, npolys / 512);
        for (int i = 0; same && i < nx; ++i)
            for (int j = 0; same && j < nz; ++j) {
                const int p = cell_poly[static_cast<std::size_t>(i * nz + j)];
                if (p < 0 || p % stride != 0) continue;
                const float cx =
                    (g.xs[static_cast<std::size_t>(i)] + g.xs[static_cast<std::size_t>(i) + 1]) / 2;
                const float cz =
                    (g.zs[static_cast<std::size_t>(j)] + g.zs[static_cast<std::size_t>(j) + 1]) / 2;
                const float pos[3] = {cx, fl.floor_y, cz};
                const float ext[3] = {1, 2, 1};
                dtPolyRef want = 0, got = 0;
                float pt[3];
                if (dtStatusFailed(q->query->findNearestPoly(pos, ext, &im.filter, &want, pt)) || !want) {
                    same = false;
                    break;
                }
                // The first answer sets the height, and the later ones must match it exactly.
                if (!height_known) {
                    g.height = pt[1];
                    height_known = true;
                }
                // inside() must also accept the centre, so one checked quad too narrow for its
                // margins turns the grid off for the whole mesh.
                same =
                    g.inside(cx, cz, got) && got == want && pt[0] == cx && pt[2] == cz && pt[1] == g.height;
            }
        g.ok = same && height_known;
    }
    return out;
}

std::shared_ptr<NavMesh> NavMesh::cached(const NavFloor& fl, std::string* error) {
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<NavMesh>> cache;
    std::ostringstream key;
    // Nine significant digits tell any two floats apart, so different floors get different keys.
    // The order of the walls counts as well.
    key.precision(9);
    key << fl.min_x << ' ' << fl.min_z << ' ' << fl.max_x << ' ' << fl.max_z << ' ' << fl.floor_y << ' '
        << fl.agent_radius << ' ' << fl.cell;
    for (const auto& w : fl.walls)
        key << '|' << w.min_x << ' ' << w.min_z << ' ' << w.max_x << ' ' << w.max_z;
    // Held through the build, so two threads asking for the same floor build it once and share it.
    std::lock_guard<std::mutex> guard(lock);
    auto it = cache.find(key.str());
    if (it != cache.end()) return it->second;
    auto mesh = build(fl, error);
    // A failure is not kept; the next call builds again and reports its own error.
    if (mesh) cache.emplace(key.str(), mesh);
    return mesh;
}

bool NavMesh::nearest(Vec3 p, float reach, Vec3& out) const {
    dtPolyRef ref = 0;
    float pt[3];
    Query* q = impl_->query();
    if (!q || !q->nearest_poly(p.x, floor_.floor_y, p.z, reach, impl_->filter, ref, pt, &impl_->grid))
        return false;
    // The caller's height is kept, since the mesh is flat and answers only for x and z.
    out = {pt[0], p.y, pt[2]};
    return true;
}

bool NavMesh::walkable(Vec3 p) const {
    Vec3 q;
    if (!nearest(p, 0.5f, q)) return false;
    const float dx = q.x - p.x, dz = q.z - p.z;
    // Compares squares: 0.01 stands for a distance of 0.1. A point 0.05 off the mesh gives 0.0025
    // and passes.
    return dx * dx + dz * dz < 0.01f;
}

bool NavMesh::find_path(Vec3 from, Vec3 to, std::vector<Vec3>& corners) const {
    corners.clear();
    auto& im = *impl_;
    Query* qp = im.query();
    if (!qp) return false;
    Query& q = *qp;
    dtPolyRef ra = 0, rb = 0;
    float pa[3], pb[3];
    // Either end may lie off the mesh, inside a grown wall for example, and is pulled to the
    // nearest floor within 40.
    if (!q.nearest_poly(from.x, floor_.floor_y, from.z, 40, im.filter, ra, pa, &im.grid)) return false;
    if (!q.nearest_poly(to.x, floor_.floor_y, to.z, 40, im.filter, rb, pb, &im.grid)) return false;

    // A clear straight line needs no search.
    float t = 0, normal[3];
    int n = 0;
    // Detour sets t to FLT_MAX when the ray reaches its end without meeting a wall.
    if (dtStatusSucceed(q.query->raycast(ra, pa, pb, &im.filter, &t, normal, q.path.data(), &n, kMaxPolys)) &&
        t == FLT_MAX) {
        corners.push_back({pb[0], from.y, pb[2]});
        return true;
    }
    if (dtStatusFailed(q.query->findPath(ra, rb, pa, pb, &im.filter, q.path.data(), &n, kMaxPolys)) || n == 0)
        return false;
    float end[3] = {pb[0], pb[1], pb[2]};
    // When the goal cannot be reached, findPath returns the way to the polygon nearest to it. The
    // path then ends at that polygon's point closest to the goal.
    if (q.path[static_cast<std::size_t>(n) - 1] != rb)
        q.query->closestPointOnPoly(q.path[static_cast<std::size_t>(n) - 1], pb, end, nullptr);
    int ns = 0;
    if (dtStatusFailed(q.query->findStraightPath(pa, end, q.path.data(), n, q.straight.data(),
                                                 q.straight_flags.data(), q.straight_refs.data(), &ns,
                                                 kMaxCorners, 0)))
        return false;
    // Point 0 is the start, where the agent already stands.
    for (int i = 1; i < ns; ++i) {
        const float* s = &q.straight[static_cast<std::size_t>(i) * 3];
        corners.push_back({s[0], from.y, s[2]});
    }
    // The straight path can hold just its start when both ends coincide; callers still get one
    // corner on success.
    if (corners.empty()) corners.push_back({end[0], from.y, end[2]});
    return true;
}

void NavAgent::awake() {
    // find_path yields fewer than kMaxCorners corners, so later plans fit without a new
    // allocation.
    corners_.reserve(kMaxCorners + 1);
}

void NavAgent::set_destination(Vec3 p) {
    if (moving_ && std::abs(p.x - destination_.x) < repath_distance &&
        std::abs(p.z - destination_.z) < repath_distance) {
        // Close to the planned goal: keep the path and nudge its end.
        destination_ = p;
        // A path with bends has its end moved only onto walkable floor; otherwise the old end
        // stays. A single corner, or an agent without a mesh, follows the point directly.
        if (!corners_.empty() && (!mesh || corners_.size() == 1 || mesh->walkable(p)))
            corners_.back() = {p.x, corners_.back().y, p.z};
        return;
    }
    destination_ = p;
    next_ = 0;
    ++plans_;
    const Vec3 here = object().position();
    if (!mesh || !mesh->find_path(here, p, corners_)) {
        corners_.clear();
        // Without a mesh the agent heads straight for the goal. With a mesh but no path, the list
        // stays empty and the agent stands still.
        if (!mesh) corners_.push_back({p.x, here.y, p.z});
    }
    moving_ = !corners_.empty();
}

void NavAgent::reset_path() {
    corners_.clear();
    next_ = 0;
    moving_ = false;
}

void NavAgent::warp(Vec3 p) {
    object().set_position(p);
    // The old corners were planned from the place just left.
    reset_path();
}

void NavAgent::fixed_update() {
    advance(static_cast<float>(world().time().fixed_delta));
}

void NavAgent::advance(float dt) {
    if (!moving_) return;
    Vec3 pos = object().position();
    // The distance this step may cover, shared by all the corners it passes. At speed 10 and dt
    // 0.1 it is 1, so after a corner 0.4 away 0.6 is left for the next.
    float budget = speed * dt;
    while (budget > 0 && next_ < corners_.size()) {
        Vec3 goal = corners_[next_];
        // Levelled with the agent so that only horizontal distance counts and its height does not
        // change.
        goal.y = pos.y;
        const float d = distance(pos, goal);
        const bool last = next_ + 1 == corners_.size();
        // Only the last corner stops the agent early; those before it are walked to exactly, which
        // keeps it from cutting across a wall.
        if (last && d <= stopping_distance) {
            moving_ = false;
            break;
        }
        if (d <= budget) {
            pos = goal;
            budget -= d;
            ++next_;
            if (last) moving_ = false;
        } else {
            pos = move_towards(pos, goal, budget);
            budget = 0;
        }
    }
    if (next_ >= corners_.size()) moving_ = false;
    object().set_position(pos);
}

}  // namespace vk
