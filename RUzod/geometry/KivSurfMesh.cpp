/*
 * Turns the loose triangle corners of an STL file into an indexed mesh and derives the data that
 * follows from vertex positions. MergeVertices finds near corners through a CornerGrid, sizes the
 * arrays and writes vertices and triangles; FindNeighbours then needs only the triangle indices.
 * UpdateGeometry comes last, because its dihedral angles read the neighbours as well as the
 * normals it computes first. The functions keep no state of their own and pass everything through
 * the mesh, so calling them out of order reads stale or zero-filled arrays. Vertex indices are
 * used unchecked and must lie within the vertex count.
 */
#include "RUzod/geometry/KivSurfMesh.h"

#include "RUzod/linalg/Vec3.h"

#include "core/Format.h"
#include "core/LogSystem.h"
#include "core/LogTarget.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

namespace RUzod {

namespace {

using Vec3::Cross;
using Vec3::Length;

void Edge(const double* vertices, std::int32_t from, std::int32_t to, double* out) {
    for (int k = 0; k < 3; ++k)
        out[k] = vertices[3 * to + k] - vertices[3 * from + k];
}

// Corners near one another: a hash of cubic cells two tolerances wide. A corner nearer than
// one tolerance to another lies in the same cell or, along each axis, in the neighbouring cell
// on the side of the cell's middle where the other lies: eight cells hold every candidate.
class CornerGrid {
public:
    // Keeps the corners and origin pointers without copying, so both arrays must outlive the grid.
    // The origin must be the componentwise minimum of the corners, since a corner below it gets no
    // cell.
    CornerGrid(const double* corners, std::size_t count, const double* origin, double tolerance)
        : corners_(corners), origin_(origin), cell_(2 * tolerance), keys_(count) {
        order_.resize(count);
        std::iota(order_.begin(), order_.end(), std::size_t{0});
        for (std::size_t i = 0; i < count; ++i)
            keys_[i] = KeyOf(&corners[3 * i]);
        // Sorting by key brings the corners of one cell together, so a cell is just a range
        // [first, second) of order_ and needs no list of its own. Corners without a cell sort to
        // the front, as their key is negative.
        std::stable_sort(order_.begin(), order_.end(),
                         [&](std::size_t a, std::size_t b) { return keys_[a] < keys_[b]; });
        cells_.reserve(count);
        for (std::size_t k = 0; k < count;) {
            std::size_t end = k;
            while (end < count && keys_[order_[end]] == keys_[order_[k]])
                ++end;
            if (keys_[order_[k]] != NoCell)
                cells_.emplace(keys_[order_[k]], std::make_pair(k, end));
            k = end;
        }
    }

    // Calls f(j) for every corner in the cells that may hold corners near corner i.
    template <typename F> void ForEachNear(std::size_t i, F&& f) const {
        // This test also protects the casts below: a corner with a key has finite, small cell
        // coordinates.
        if (keys_[i] == NoCell)
            return;
        std::int64_t cell[3];
        std::int64_t side[3];
        for (int k = 0; k < 3; ++k) {
            const double t = (corners_[3 * i + k] - origin_[k]) / cell_;
            cell[k] = static_cast<std::int64_t>(std::floor(t));
            // With tolerance 1 the cells are 2 wide. A corner at 2.6 from the origin has t = 1.3,
            // so cells 0 and 1 are searched, covering 0 to 4, and its near corners lie between 1.6
            // and 3.6. At 3.4, t = 1.7 and cells 1 and 2 cover 2 to 6.
            side[k] = t - std::floor(t) < 0.5 ? -1 : 1;
        }
        // Each bit of mask decides for one axis whether to step to the side cell; mask 0 is the
        // corner's own cell, so f also receives i itself.
        for (int mask = 0; mask < 8; ++mask) {
            const std::int64_t x = cell[0] + (mask & 1 ? side[0] : 0);
            const std::int64_t y = cell[1] + (mask & 2 ? side[1] : 0);
            const std::int64_t z = cell[2] + (mask & 4 ? side[2] : 0);
            // A step below cell 0 gives -1, whose sign bits would spoil the packed key.
            if (x < 0 || y < 0 || z < 0 || x > Mask || y > Mask || z > Mask)
                continue;
            // The packing must match KeyOf: x in the top 21 bits, then y, then z.
            const auto found = cells_.find(x << 42 | y << 21 | z);
            if (found == cells_.end())
                continue;
            for (std::size_t k = found->second.first; k < found->second.second; ++k)
                f(order_[k]);
        }
    }

private:
    // The largest cell index in 21 bits. Three of them fill 63 bits, so a packed key is never
    // negative and cannot collide with NoCell.
    static constexpr std::int64_t Mask = (std::int64_t{1} << 21) - 1;
    static constexpr std::int64_t NoCell = -1;

    std::int64_t KeyOf(const double* p) const {
        std::int64_t key = 0;
        for (int k = 0; k < 3; ++k) {
            // The comparison below is written in the negated form so that a NaN index fails it
            // too.
            const double index = std::floor((p[k] - origin_[k]) / cell_);
            // Corners off the grid (not numbers) are near nothing.
            if (!(index >= 0 && index < static_cast<double>(Mask)))
                return NoCell;
            key = key << 21 | static_cast<std::int64_t>(index);
        }
        return key;
    }

    const double* corners_;
    const double* origin_;
    double cell_;
    std::vector<std::int64_t> keys_;
    std::vector<std::size_t> order_;
    // Maps a cell's key to its range of positions in order_, not to corner numbers.
    std::unordered_map<std::int64_t, std::pair<std::size_t, std::size_t>> cells_;
};

} // namespace

// Old contents are discarded, while orientation, bounds and length scale stay. A zero in
// Neighbours names triangle 0 rather than "none", so FindNeighbours has to run before the
// neighbours are read. A negative count gives empty arrays.
void KivSurfMesh::Allocate(std::int32_t numVertices, std::int32_t numTriangles) {
    NumVertices = numVertices;
    NumTriangles = numTriangles;
    const std::size_t nV = static_cast<std::size_t>(std::max(numVertices, 0));
    const std::size_t nT = static_cast<std::size_t>(std::max(numTriangles, 0));
    Vertices.assign(3 * nV, 0.0);
    VertexNormals.assign(3 * nV, 0.0);
    Triangles.assign(3 * nT, 0);
    Neighbours.assign(3 * nT, 0);
    TriangleNormals.assign(3 * nT, 0.0);
    TriangleValues.assign(nT, 0.0);
    DihedralAngles.assign(3 * nT, 0.0);
    TriangleAreas.assign(nT, 0.0);
    VertexTriangles.assign(nV, {});
}

void MergeVertices(KivSurfMesh& mesh, const double* corners, std::int32_t numTriangles) {
    const std::size_t count = 3 * static_cast<std::size_t>(std::max(numTriangles, 0));
    double boxMin[3];
    double boxMax[3];
    ComputeBounds(corners, static_cast<std::int32_t>(count), boxMin, boxMax);
    const double diagonal[3] = {boxMax[0] - boxMin[0], boxMax[1] - boxMin[1], boxMax[2] - boxMin[2]};
    // The tolerance scales with the model: a diagonal of 10 gives 0.001 and cells 0.002 wide. No
    // box side exceeds the diagonal, so an axis spans about 5000 cells at most, far below the
    // grid's 21-bit limit.
    const double tolerance = 1e-4 * Length(diagonal);

    // Each corner stands for itself until a nearer earlier corner takes it; the pairs are taken
    // in ascending order of the earlier corner, so a chain of near corners ends at its first.
    std::vector<std::size_t> representative(count);
    std::iota(representative.begin(), representative.end(), std::size_t{0});
    // When all corners coincide, or the box is not finite, there is no usable cell width; merging
    // is skipped and each corner becomes its own vertex.
    if (tolerance > 0 && std::isfinite(tolerance)) {
        const CornerGrid grid(corners, count, boxMin, tolerance);
        const double tolerance2 = tolerance * tolerance;
        for (std::size_t i = 0; i < count; ++i) {
            const double* a = &corners[3 * i];
            grid.ForEachNear(i, [&](std::size_t j) {
                // A corner that was already taken keeps its first representative. Only later
                // corners are changed, so representative[i] is final once the outer loop reaches
                // i. If 1 is near 0 and 2 is near 1 only, then 1 gets 0, and 2 gets
                // representative[1], which is 0.
                if (j <= i || representative[j] != j)
                    return;
                const double* b = &corners[3 * j];
                const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < tolerance2)
                    representative[j] = representative[i];
            });
        }
    }

    // Compact in order of first appearance.
    std::vector<std::int32_t> newIndex(count, -1);
    std::vector<double> merged;
    merged.reserve(3 * count);
    std::int32_t counter = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (representative[i] == i) {
            newIndex[i] = counter++;
            merged.insert(merged.end(), &corners[3 * i], &corners[3 * i + 3]);
        } else {
            // A representative precedes the corners it stands for, so its new index has already
            // been assigned.
            newIndex[i] = newIndex[representative[i]];
        }
    }

    // Allocation waits until here because the vertex count is known only after compaction; it
    // would also wipe anything written to the mesh earlier.
    mesh.Allocate(counter, numTriangles);
    std::copy(merged.begin(), merged.end(), mesh.Vertices.begin());
    for (std::size_t i = 0; i < count; ++i)
        mesh.Triangles[i] = newIndex[i];
    for (std::int32_t t = 0; t < numTriangles; ++t) {
        const std::int32_t* c = &mesh.Triangles[3 * static_cast<std::size_t>(t)];
        if (c[0] >= counter || c[1] >= counter || c[2] >= counter)
            LogSystem::Instance().Log(LogChannels::Kivlang,
                                      StringPrintf("ERROR in Triangle %i (%i,%i,%i)\n", t, c[0], c[1], c[2]),
                                      LogError);
    }
}

// Vertex normals are summed over the triangles and therefore start from zero on each call.
// Weighting by the corner angle keeps the result independent of how a flat face is split: a
// square's corner counts 90 degrees whether one triangle covers it or two with 45 each.
void ComputeNormals(KivSurfMesh& mesh) {
    const std::size_t nT = static_cast<std::size_t>(mesh.NumTriangles);
    const std::size_t nV = static_cast<std::size_t>(mesh.NumVertices);
    mesh.TriangleNormals.resize(3 * nT, 0.0);
    mesh.VertexNormals.assign(3 * nV, 0.0);
    const double* V = mesh.Vertices.data();
    for (std::size_t t = 0; t < nT; ++t) {
        const std::int32_t* c = &mesh.Triangles[3 * t];
        double e1[3], e2[3];
        Edge(V, c[0], c[1], e1);
        Edge(V, c[0], c[2], e2);
        double* n = &mesh.TriangleNormals[3 * t];
        // For corners (0,0,0), (1,0,0), (0,1,0) the normal is (0,0,1) with Orientation true and
        // (0,0,-1) with it false.
        if (mesh.Orientation)
            Cross(e1, e2, n);
        else
            Cross(e2, e1, n);
        const double len = Length(n);
        // A triangle with a zero cross product keeps a zero normal and so adds nothing to its
        // vertices.
        if (len > 0)
            for (int k = 0; k < 3; ++k)
                n[k] /= len;
        for (int l = 0; l < 3; ++l) {
            double u[3], w[3];
            Edge(V, c[l], c[(l + 1) % 3], u);
            Edge(V, c[l], c[(l + 2) % 3], w);
            const double lu = Length(u), lw = Length(w);
            for (int k = 0; k < 3; ++k) {
                if (lu > 0)
                    u[k] /= lu;
                if (lw > 0)
                    w[k] /= lw;
            }
            // Rounding can push the dot product of two unit vectors slightly past 1, where acos
            // would return NaN.
            const double angle = std::acos(std::clamp(u[0] * w[0] + u[1] * w[1] + u[2] * w[2], -1.0, 1.0));
            double* vn = &mesh.VertexNormals[3 * static_cast<std::size_t>(c[l])];
            for (int k = 0; k < 3; ++k)
                vn[k] += angle * n[k];
        }
    }
    for (std::size_t v = 0; v < nV; ++v) {
        double* vn = &mesh.VertexNormals[3 * v];
        const double len = Length(vn);
        if (len > 0)
            for (int k = 0; k < 3; ++k)
                vn[k] /= len;
    }
}

// Intersects the ascending triangle lists of an edge's two corners. For triangles (0,1,2) and
// (2,1,3) the neighbours become {-1,1,-1} and {0,-1,-1}. Where three triangles 0, 1 and 2 share an
// edge, 0 gets 1 while 1 and 2 both get 0, so the relation need not be mutual.
void FindNeighbours(KivSurfMesh& mesh) {
    const std::size_t nT = static_cast<std::size_t>(mesh.NumTriangles);
    // Per vertex, the triangles using it, ascending (once per corner naming the vertex), as
    // ranges of one flat array.
    std::vector<std::size_t> start(static_cast<std::size_t>(mesh.NumVertices) + 1, 0);
    // Counting one place higher makes the running sum yield the start of each list. The two
    // triangles above give 0, 1, 3, 5, 6, the last entry being the total.
    for (std::size_t i = 0; i < 3 * nT; ++i)
        ++start[static_cast<std::size_t>(mesh.Triangles[i]) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<std::int32_t> lists(3 * nT);
    // Write cursors, one per vertex; start itself must stay intact for the lookups below.
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < 3 * nT; ++i)
        lists[fill[static_cast<std::size_t>(mesh.Triangles[i])]++] = static_cast<std::int32_t>(i / 3);

    mesh.Neighbours.resize(3 * nT);
    for (std::size_t t = 0; t < nT; ++t) {
        const std::int32_t* c = &mesh.Triangles[3 * t];
        for (int k = 0; k < 3; ++k) {
            const std::size_t a = static_cast<std::size_t>(c[k]),
                              b = static_cast<std::size_t>(c[(k + 1) % 3]);
            std::int32_t found = -1;
            std::size_t i = start[a], j = start[b];
            while (i < start[a + 1] && j < start[b + 1]) {
                if (lists[i] < lists[j]) {
                    ++i;
                } else if (lists[j] < lists[i]) {
                    ++j;
                } else if (lists[i] == static_cast<std::int32_t>(t)) {
                    // The triangle itself is in both lists and must not become its own neighbour.
                    ++i, ++j;
                } else {
                    found = lists[i];
                    break;
                }
            }
            mesh.Neighbours[3 * t + k] = found;
        }
    }
}

void ComputeDihedralAngles(KivSurfMesh& mesh) {
    const std::size_t nT = static_cast<std::size_t>(mesh.NumTriangles);
    mesh.DihedralAngles.resize(3 * nT);
    for (std::size_t t = 0; t < nT; ++t) {
        const double* n = &mesh.TriangleNormals[3 * t];
        for (int k = 0; k < 3; ++k) {
            const std::int32_t other = mesh.Neighbours[3 * t + k];
            double angle = -1;
            if (other >= 0 && other < mesh.NumTriangles) {
                const double* m = &mesh.TriangleNormals[3 * static_cast<std::size_t>(other)];
                angle = std::acos(std::clamp(n[0] * m[0] + n[1] * m[1] + n[2] * m[2], -1.0, 1.0));
                // The clamp lets NaN through, so a NaN from the normals is turned into a flat edge
                // here.
                if (std::isnan(angle))
                    angle = 0;
            }
            mesh.DihedralAngles[3 * t + k] = angle;
        }
    }
}

// Going through the triangles in order keeps each list ascending. A triangle that names a vertex
// twice is entered twice.
void BuildVertexTriangles(KivSurfMesh& mesh) {
    mesh.VertexTriangles.assign(static_cast<std::size_t>(mesh.NumVertices), {});
    for (std::int32_t t = 0; t < mesh.NumTriangles; ++t)
        for (int k = 0; k < 3; ++k)
            mesh.VertexTriangles[static_cast<std::size_t>(
                                     mesh.Triangles[3 * static_cast<std::size_t>(t) + k])]
                .push_back(t);
}

// Works from the vertices rather than the unit normals, whose length no longer carries the area;
// orientation has no effect.
void ComputeTriangleAreas(KivSurfMesh& mesh) {
    const std::size_t nT = static_cast<std::size_t>(mesh.NumTriangles);
    mesh.TriangleAreas.resize(nT);
    for (std::size_t t = 0; t < nT; ++t) {
        const std::int32_t* c = &mesh.Triangles[3 * t];
        double e1[3], e2[3], n[3];
        Edge(mesh.Vertices.data(), c[0], c[1], e1);
        Edge(mesh.Vertices.data(), c[0], c[2], e2);
        Cross(e1, e2, n);
        mesh.TriangleAreas[t] = 0.5 * Length(n);
    }
}

void ComputeLengthScale(KivSurfMesh& mesh) {
    double longest = 0;
    for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(mesh.NumTriangles); ++i) {
        const std::int32_t from = mesh.Triangles[i];
        // The corner after the last wraps to the first of the same triangle: 3 leads to 4, 4 to 5,
        // and 5 back to 3.
        const std::int32_t to = mesh.Triangles[i % 3 == 2 ? i - 2 : i + 1];
        double e[3];
        Edge(mesh.Vertices.data(), from, to, e);
        longest = std::max(longest, Length(e));
    }
    // A single triangle with sides 3, 4 and 5 gives 15; a mesh without triangles gives 0.
    mesh.LengthScale = 3 * longest;
}

// With a count of zero or less the vertex pointer is not read. The order of the min and max
// arguments matters: a NaN in a later vertex is ignored, whereas one in the first vertex stays in
// the result.
void ComputeBounds(const double* vertices, std::int32_t count, double* boundsMin, double* boundsMax) {
    for (int k = 0; k < 3; ++k)
        boundsMin[k] = boundsMax[k] = count > 0 ? vertices[k] : 0.0;
    for (std::size_t v = 1; v < static_cast<std::size_t>(std::max(count, 0)); ++v)
        for (int k = 0; k < 3; ++k) {
            boundsMin[k] = std::min(boundsMin[k], vertices[3 * v + k]);
            boundsMax[k] = std::max(boundsMax[k], vertices[3 * v + k]);
        }
}

void UpdateGeometry(KivSurfMesh& mesh) {
    ComputeNormals(mesh);
    // Resets the value of every triangle, so values that a caller stored earlier are lost.
    mesh.TriangleValues.assign(static_cast<std::size_t>(mesh.NumTriangles), DefaultTriangleValue);
    ComputeLengthScale(mesh);
    ComputeTriangleAreas(mesh);
    ComputeBounds(mesh.Vertices.data(), mesh.NumVertices, mesh.BoundsMin, mesh.BoundsMax);
    // Has to follow ComputeNormals, whose face normals it compares.
    ComputeDihedralAngles(mesh);
    BuildVertexTriangles(mesh);
}

// Reads only the neighbours, so the answer depends on FindNeighbours having run; an empty mesh has
// no open edges.
bool HasOpenEdges(const KivSurfMesh& mesh) {
    return std::any_of(mesh.Neighbours.begin(), mesh.Neighbours.end(), [](std::int32_t n) { return n < 0; });
}

// Compares corner indices, not areas: a triangle with three distinct corners on one line is not
// reported.
bool HasDegenerateTriangles(const KivSurfMesh& mesh) {
    for (std::size_t t = 0; t < static_cast<std::size_t>(mesh.NumTriangles); ++t) {
        const std::int32_t* c = &mesh.Triangles[3 * t];
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2])
            return true;
    }
    return false;
}

// Walks from triangle to triangle around v by recursion. The starting triangle is not added at the
// outset, but can enter the set when the walk comes back to it round a closed fan.
void CollectSmoothTriangles(const KivSurfMesh& mesh, int v, int t, int p, double angleLimit,
                            std::set<int>& set) {
    for (int k = 0; k < 3; ++k) {
        const std::int32_t n = mesh.Neighbours[3 * static_cast<std::size_t>(t) + k];
        if (n < 0 || n == p)
            continue;
        const std::int32_t* c = &mesh.Triangles[3 * static_cast<std::size_t>(n)];
        // The insertion comes last so that only triangles passing both tests enter the set. Its
        // result also ends the recursion, since a triangle already in the set is not entered
        // again; triangles left there by the caller block the walk likewise. The comparison is
        // strict, so a limit of 0 collects nothing.
        if ((c[0] == v || c[1] == v || c[2] == v) &&
            angleLimit > mesh.DihedralAngles[3 * static_cast<std::size_t>(t) + k] && set.insert(n).second)
            CollectSmoothTriangles(mesh, v, n, t, angleLimit, set);
    }
}

} // namespace RUzod
