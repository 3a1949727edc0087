/*
 * Builds landmark matrices from groups of triangle meshes, such that row k of the source and row k
 * of the target belong together. A group counts as one vertex list, its meshes joined in order,
 * from which PickSourceLandmarks takes vertices at a constant stride. The target rows are either
 * closest points on surfaces (ClosestPointTargets) or the vertices at a given stride
 * (NodeTargets).
 */
#include "KivModelLib/surfaces/STLLandmarks.h"

#include "RUzod/geometry/KivSurfFile.h"
#include "RUzod/geometry/STLSurface.h"
#include "RUzod/geometry/Surface.h"

#include <algorithm>
#include <cmath>

namespace STLLandmarks {

using RUzod::LinAlg::MatrixFC;

namespace {

// Not std::hypot: its three-argument form answers 0 for some points with a coordinate that is
// not a number.
double Distance(const double* a, const double* b) {
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return std::sqrt(x * x + y * y + z * z);
}

} // namespace

int VertexTotal(const Meshes& meshes) {
    int total = 0;
    for (RUzod::CKivSurfFile* mesh : meshes)
        total += mesh->GetNumVertices();
    return total;
}

// Vertex v is compared with vertex v of the mesh at the same position, so the order of meshes and
// vertices matters. Triangles are not compared, and two empty groups are within.
bool SurfacesWithin(const Meshes& a, const Meshes& b, double tolerance) {
    if (a.size() != b.size())
        return false;
    for (std::size_t m = 0; m < a.size(); ++m) {
        const int count = a[m]->GetNumVertices();
        if (count != b[m]->GetNumVertices())
            return false;
        const double* p = a[m]->GetVertices();
        const double* q = b[m]->GetVertices();
        for (int v = 0; v < count; ++v) {
            const double* x = p + 3 * static_cast<std::ptrdiff_t>(v);
            const double* y = q + 3 * static_cast<std::ptrdiff_t>(v);
            // Not within when the distance is above the tolerance or not a number.
            if (!(Distance(x, y) <= tolerance))
                return false;
        }
    }
    return true;
}

// Coordinates are rounded to float, so landmarks taken from here can differ slightly from the
// mesh's own doubles.
std::vector<float> PointSet(const Meshes& meshes) {
    std::vector<float> points;
    points.reserve(3 * static_cast<std::size_t>(VertexTotal(meshes)));
    for (RUzod::CKivSurfFile* mesh : meshes) {
        const double* v = mesh->GetVertices();
        for (int i = 0; i < 3 * mesh->GetNumVertices(); ++i)
            points.push_back(static_cast<float>(v[i]));
    }
    return points;
}

SourcePick PickSourceLandmarks(const Meshes& sources, int n) {
    SourcePick pick;
    pick.Requested = n;
    pick.VertexTotal = VertexTotal(sources);
    // Capping n keeps the stride below at 1 or more. For 10 vertices and n = 3 the stride is 10 /
    // 3 = 3, and the rows are vertices 0, 3 and 6.
    n = std::min(n, pick.VertexTotal);
    if (n < 1) {
        pick.Points.SetSize(0, 3);
        return pick;
    }
    pick.Stride = pick.VertexTotal / n;
    int left = n;
    for (RUzod::CKivSurfFile* mesh : sources) {
        // Rounding down can leave rows uncounted: two meshes of 5 vertices at stride 3 get one row
        // each, and a third row belongs to no block.
        const int c = std::min(left, mesh->GetNumVertices() / pick.Stride);
        pick.Counts.push_back(c);
        left -= c;
    }
    const std::vector<float> points = PointSet(sources);
    pick.Points.SetSize(n, 3);
    for (int k = 0; k < n; ++k)
        for (int c = 0; c < 3; ++c)
            pick.Points(k, c) = points[3 * static_cast<std::size_t>(pick.Stride) * k + c];
    return pick;
}

std::unique_ptr<AMech::Surface> MeshSurface(RUzod::CKivSurfFile& mesh, bool orientation) {
    return std::make_unique<AMech::STLSurfacebarycentric>(
        static_cast<std::uint64_t>(mesh.GetNumVertices()), mesh.GetVertices(), mesh.GetVertexNormals(),
        static_cast<std::uint64_t>(mesh.GetNumTriangles()), mesh.GetTriangles(), mesh.GetNeighbours(),
        mesh.GetTriangleNormals(), mesh.GetTriangleValues(), mesh.GetLengthScale(), nullptr,
        mesh.GetTriangleAreas(), false, orientation);
}

namespace {

// The closest point of p on the surface; false when the search fails.
bool ClosestOn(AMech::Surface& surface, const double* p, double* x) {
    double q[4] = {-1, 0, 0, 0};
    if (surface.FindClosestPoint(p, q, false).IsError())
        return false;
    surface.GetPoint(x, q);
    return true;
}

// The closest point of p over all surfaces; a later surface must be strictly nearer.
bool ClosestOverAll(const std::vector<AMech::Surface*>& surfaces, const double* p, double* best) {
    // best is written only for a distance below this bound, so the caller must set it beforehand;
    // without surfaces it keeps that value and the result is still true.
    double bestDistance = 2e16;
    for (AMech::Surface* surface : surfaces) {
        double x[3];
        if (!ClosestOn(*surface, p, x))
            return false;
        const double d = Distance(x, p);
        if (d < bestDistance) {
            bestDistance = d;
            std::copy(x, x + 3, best);
        }
    }
    return true;
}

} // namespace

bool ClosestPointTargets(MatrixFC<double>& t, const MatrixFC<double>& s,
                         const std::vector<AMech::Surface*>& surfaces, const std::vector<int>& counts,
                         bool correspondence) {
    const int rows = s.nRow;
    t.SetSize(rows, 3);
    // r runs on through both loops. With correspondence, counts {2, 1} and 4 rows, rows 0 and 1 go
    // to surface 0, row 2 to surface 1 and row 3 to the search over all surfaces. A failed search
    // leaves t partly filled.
    int r = 0;
    if (correspondence) {
        if (counts.size() > surfaces.size())
            return false;
        for (std::size_t j = 0; j < counts.size(); ++j)
            for (int k = 0; k < counts[j] && r < rows; ++k, ++r) {
                const double p[3] = {s(r, 0), s(r, 1), s(r, 2)};
                double x[3];
                if (!ClosestOn(*surfaces[j], p, x))
                    return false;
                for (int c = 0; c < 3; ++c)
                    t(r, c) = x[c];
            }
    }
    // The rows without a block (all of them without correspondence).
    for (; r < rows; ++r) {
        const double p[3] = {s(r, 0), s(r, 1), s(r, 2)};
        double x[3] = {p[0], p[1], p[2]};
        if (!ClosestOverAll(surfaces, p, x))
            return false;
        for (int c = 0; c < 3; ++c)
            t(r, c) = x[c];
    }
    return true;
}

void NodeTargets(MatrixFC<double>& t, const Meshes& targets, int stride, int n) {
    const std::vector<float> points = PointSet(targets);
    t.SetSize(n, 3);
    for (int i = 0; i < n; ++i) {
        const std::size_t at = 3 * static_cast<std::size_t>(stride) * i;
        // A vertex past the end gives a row of NaN, so the row numbers keep matching. With stride
        // 3 and 5 target vertices, rows 0 and 1 take vertices 0 and 3, while row 2 asks for vertex
        // 6 and becomes NaN.
        for (int c = 0; c < 3; ++c)
            t(i, c) = at + 2 < points.size() ? points[at + c] : std::nan("");
    }
}

} // namespace STLLandmarks
