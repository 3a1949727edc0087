/*
 * Implements closest-point queries, refinement and file output for a surface held as a triangle
 * mesh. The base class represents each triangle by its centroid and walks from triangle to
 * triangle towards a point; the barycentric class starts from that result and continues with true
 * point-to-triangle distances and interpolated normals. Mesh data is read through raw pointers,
 * which lead either to the caller's arrays or to storage owned by the surface, and must be set
 * again whenever the owned storage changes. Construction derives the validity flags, vertex
 * tables, bounds and centroid tree in that order, as the later ones use the earlier ones.
 * Refinement splits triangles at edge midpoints and hands the new arrays to a new surface.
 */
#include "RUzod/geometry/STLSurface.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/geometry/KivSurfMesh.h"
#include "RUzod/linalg/Vec3.h"

#include <vtkKdTreePointLocator.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <boost/numeric/conversion/cast.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>

namespace AMech {

namespace {

using RUzod::Vec3::Cross;
using RUzod::Vec3::Distance2;
using RUzod::Vec3::Dot;
using RUzod::Vec3::Normalise;

// A null source gives an empty vector, so an array that was not supplied stays recognisable as
// absent.
template <typename T> std::vector<T> CopyOf(const T* values, std::size_t count) {
    return values != nullptr ? std::vector<T>(values, values + count) : std::vector<T>();
}

// Turns an empty vector back into a null pointer, which the null tests on optional arrays such as
// TriangleValues depend on.
template <typename T> const T* DataOrNull(const std::vector<T>& values) {
    return values.empty() ? nullptr : values.data();
}

} // namespace

// The kd-tree over the triangle centroids; point id i is triangle i.
struct STLSurface::CentroidIndex {
    vtkSmartPointer<vtkPolyData> data;
    // The locator searches the points of data, so these must be in place before the tree is built.
    vtkSmartPointer<vtkKdTreePointLocator> locator;
};

// Storage behind the surface's raw pointers when it owns its mesh. Replacing a vector here can
// move its buffer, so the pointers have to be taken again afterwards.
struct STLSurface::OwnedArrays {
    std::vector<double> Vertices, VertexNormals, TriangleNormals, TriangleValues, ExtraValues, TriangleAreas;
    std::vector<std::int32_t> Triangles, Neighbours;
};

struct STLSurface::RefinedMesh {
    std::uint64_t nV = 0;
    std::uint64_t nT = 0;
    STLSurface::OwnedArrays arrays;
};

// With ownsArrays false nothing is copied: the caller's arrays must outlive the surface or be
// handed over later through TakeArrays. With ownsArrays true the inputs are copied first, and all
// derived tables are then computed from the copies.
STLSurface::STLSurface(std::uint64_t numVertices, const double* vertices, const double* vertexNormals,
                       std::uint64_t numTriangles, const std::int32_t* triangles,
                       const std::int32_t* neighbours, const double* triangleNormals,
                       const double* triangleValues, double lengthScale, const double* extraValues,
                       const double* triangleAreas, bool ownsArrays, bool orientation)
    : nV(numVertices), nT(numTriangles), Vertices(vertices), VertexNormals(vertexNormals),
      Triangles(triangles), Neighbours(neighbours), TriangleNormals(triangleNormals),
      TriangleValues(triangleValues), ExtraValues(extraValues), TriangleAreas(triangleAreas),
      LengthScale(lengthScale), Orientation(orientation), OwnsArrays(ownsArrays) {
    if (ownsArrays) {
        auto arrays = std::make_unique<OwnedArrays>();
        arrays->Vertices = CopyOf(vertices, 3 * nV);
        arrays->VertexNormals = CopyOf(vertexNormals, 3 * nV);
        arrays->Triangles = CopyOf(triangles, 3 * nT);
        arrays->Neighbours = CopyOf(neighbours, 3 * nT);
        arrays->TriangleNormals = CopyOf(triangleNormals, 3 * nT);
        arrays->TriangleValues = CopyOf(triangleValues, nT);
        arrays->ExtraValues = CopyOf(extraValues, nT);
        arrays->TriangleAreas = CopyOf(triangleAreas, nT);
        TakeArrays(std::move(arrays));
    }
    // A triangle with a corner index outside [0, nV) is only flagged, not removed, so triangle
    // numbers keep matching the input arrays.
    ValidTriangles.assign(nT, 1);
    for (std::size_t i = 0; i < 3 * nT; ++i)
        if (Triangles[i] < 0 || static_cast<std::uint64_t>(Triangles[i]) >= nV)
            ValidTriangles[i / 3] = 0;
    // Must run before ComputeBounds, which reads the edge length stored for each vertex here.
    BuildVertexSets();
    ComputeBounds();
    // Invalid triangles keep a centroid at 1e30 in every coordinate. They still occupy their slot,
    // so that point id and triangle index agree, but lie too far out to be the nearest of an
    // ordinary mesh.
    Centroids.assign(3 * nT, 1e30);
    vtkNew<vtkPoints> points;
    points->SetNumberOfPoints(static_cast<vtkIdType>(nT));
    for (std::size_t t = 0; t < nT; ++t) {
        double* c = &Centroids[3 * t];
        for (int k = 0; k < 3 && IsValidTriangle(t); ++k)
            c[k] = (Corner(t, 0)[k] + Corner(t, 1)[k] + Corner(t, 2)[k]) / 3;
        points->SetPoint(static_cast<vtkIdType>(t), c);
    }
    CentroidLocator = std::make_shared<CentroidIndex>();
    CentroidLocator->data = vtkSmartPointer<vtkPolyData>::New();
    CentroidLocator->data->SetPoints(points);
    CentroidLocator->locator = vtkSmartPointer<vtkKdTreePointLocator>::New();
    // An empty mesh gets no tree; LocateNearestCentroid tests for that before using the locator.
    if (nT > 0) {
        CentroidLocator->locator->SetDataSet(CentroidLocator->data);
        CentroidLocator->locator->BuildLocator();
    }
}

STLSurface::~STLSurface() = default;

// Sets every raw pointer from the given storage, so one call after a change leaves none pointing
// at an old buffer. Methods that edit the owned vectors finish by passing the storage through here
// again.
void STLSurface::TakeArrays(std::unique_ptr<OwnedArrays> arrays) {
    owned = std::move(arrays);
    OwnsArrays = true;
    Vertices = DataOrNull(owned->Vertices);
    VertexNormals = DataOrNull(owned->VertexNormals);
    Triangles = DataOrNull(owned->Triangles);
    Neighbours = DataOrNull(owned->Neighbours);
    TriangleNormals = DataOrNull(owned->TriangleNormals);
    TriangleValues = DataOrNull(owned->TriangleValues);
    ExtraValues = DataOrNull(owned->ExtraValues);
    TriangleAreas = DataOrNull(owned->TriangleAreas);
}

// Fills three tables: the triangles around each vertex, the longest edge among those triangles,
// and for each triangle the others that share at least one corner with it. Invalid triangles
// appear in none of them.
void STLSurface::BuildVertexSets() {
    VertexTriangles.assign(nV, {});
    VertexEdgeLength.assign(nV, 0.0);
    for (std::size_t t = 0; t < nT; ++t) {
        if (!IsValidTriangle(t))
            continue;
        double longest = 0;
        for (int j = 0; j < 3; ++j) {
            auto& list = VertexTriangles[static_cast<std::size_t>(Triangles[3 * t + j])];
            // A triangle that names the same vertex twice must be listed once. Triangles are
            // visited in ascending order, so a duplicate can only be the last entry.
            if (list.empty() || list.back() != static_cast<int>(t))
                list.push_back(static_cast<int>(t));
            // Compares squared lengths and takes a single root after the loop.
            longest = std::max(longest, Distance2(Corner(t, j), Corner(t, (j + 1) % 3)));
        }
        longest = std::sqrt(longest);
        for (int j = 0; j < 3; ++j) {
            double& h = VertexEdgeLength[static_cast<std::size_t>(Triangles[3 * t + j])];
            h = std::max(h, longest);
        }
    }
    // The neighbourhoods lie one after another in a flat array; those of triangle t occupy the
    // range from NeighbourhoodStart[t] up to, but not including, NeighbourhoodStart[t + 1]. An
    // invalid triangle gets an empty range.
    NeighbourhoodStart.assign(nT + 1, 0);
    NeighbourhoodTriangles.clear();
    std::vector<int> around;
    for (std::size_t t = 0; t < nT; ++t) {
        around.clear();
        for (int j = 0; j < 3 && IsValidTriangle(t); ++j) {
            const auto& list = VertexTriangles[static_cast<std::size_t>(Triangles[3 * t + j])];
            around.insert(around.end(), list.begin(), list.end());
        }
        // Two triangles sharing an edge meet at two corners and would be listed twice, so the list
        // is sorted and duplicates are dropped.
        std::sort(around.begin(), around.end());
        around.erase(std::unique(around.begin(), around.end()), around.end());
        for (int other : around)
            if (other != static_cast<int>(t))
                NeighbourhoodTriangles.push_back(other);
        NeighbourhoodStart[t + 1] = NeighbourhoodTriangles.size();
    }
}

// Computes the plain vertex box, the largest vertex distance from the origin, and a wider search
// box that IsNear tests against.
void STLSurface::ComputeBounds() {
    BoundingRadius = 0;
    for (int k = 0; k < 3; ++k)
        VertexBoxMin[k] = VertexBoxMax[k] = nV > 0 ? Vertices[k] : 0.0;
    for (std::size_t v = 0; v < nV; ++v) {
        const double* p = &Vertices[3 * v];
        for (int k = 0; k < 3; ++k) {
            VertexBoxMin[k] = std::min(VertexBoxMin[k], p[k]);
            VertexBoxMax[k] = std::max(VertexBoxMax[k], p[k]);
        }
        BoundingRadius = std::max(BoundingRadius, std::sqrt(Dot(p, p)));
    }
    for (int k = 0; k < 3; ++k) {
        SearchBoxMin[k] = VertexBoxMin[k];
        SearchBoxMax[k] = VertexBoxMax[k];
        const double extent = VertexBoxMax[k] - VertexBoxMin[k];
        // A flat mesh would give a box without thickness, so each axis is widened evenly to at
        // least LengthScale. An extent of 0.2 with a LengthScale of 1 gains 0.4 on both sides.
        if (extent < LengthScale) {
            SearchBoxMin[k] -= (LengthScale - extent) / 2;
            SearchBoxMax[k] += (LengthScale - extent) / 2;
        }
    }
    for (std::size_t v = 0; v < nV && VertexNormals != nullptr; ++v)
        for (int k = 0; k < 3; ++k) {
            // Steps from the vertex against its normal by its longest adjoining edge and makes the
            // search box include that point as well.
            const double inner = Vertices[3 * v + k] - VertexEdgeLength[v] * VertexNormals[3 * v + k];
            SearchBoxMin[k] = std::min(SearchBoxMin[k], inner);
            SearchBoxMax[k] = std::max(SearchBoxMax[k], inner);
        }
}

// Numbers each undirected edge once and links it to its vertices and triangles. Triangles with a
// repeated or invalid corner contribute no edges. RefineMesh needs these tables and rebuilds them
// before every use.
void STLSurface::BuildEdges() {
    std::vector<std::vector<int>> adjacent(nV);
    for (std::size_t t = 0; t < nT; ++t) {
        const std::int32_t* c = &Triangles[3 * t];
        if (!IsValidTriangle(t) || c[0] == c[1] || c[1] == c[2] || c[0] == c[2])
            continue;
        for (int j = 0; j < 3; ++j) {
            adjacent[static_cast<std::size_t>(c[j])].push_back(c[(j + 1) % 3]);
            adjacent[static_cast<std::size_t>(c[(j + 1) % 3])].push_back(c[j]);
        }
    }
    Edges.clear();
    for (std::size_t j = 0; j < nV; ++j) {
        auto& list = adjacent[j];
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        for (int k : list)
            if (k > static_cast<int>(j))
                Edges.emplace_back(static_cast<int>(j), k);
    }
    VertexEdges.assign(nV, {});
    EdgeTriangles.assign(Edges.size(), {});
    TriangleEdges.assign(nT, {});
    for (std::size_t e = 0; e < Edges.size(); ++e) {
        const auto [a, b] = Edges[e];
        VertexEdges[static_cast<std::size_t>(a)].push_back(static_cast<int>(e));
        VertexEdges[static_cast<std::size_t>(b)].push_back(static_cast<int>(e));
        // Triangles around a already contain a, so finding b among their corners is enough to
        // prove that they hold the edge. Edges are visited in ascending order, so each
        // TriangleEdges list is ascending too, and a triangle with three distinct corners ends up
        // with exactly three entries.
        for (int t : VertexTriangles[static_cast<std::size_t>(a)]) {
            const std::int32_t* c = &Triangles[3 * static_cast<std::size_t>(t)];
            if (c[0] == b || c[1] == b || c[2] == b) {
                EdgeTriangles[e].push_back(t);
                TriangleEdges[static_cast<std::size_t>(t)].push_back(static_cast<int>(e));
            }
        }
    }
}

void STLSurface::ComputeNormals() {
    // Only a surface that owns its arrays changes them.
    if (!owned)
        return;
    owned->TriangleNormals.assign(3 * nT, 0.0);
    owned->VertexNormals.assign(3 * nV, 0.0);
    std::vector<int> uses(nV, 0);
    // The facet normal follows the corner order by the right-hand rule and is normalised before it
    // is added to the corners. A vertex normal is therefore a mean over its triangles in which
    // large and small ones count alike.
    for (std::size_t t = 0; t < nT; ++t) {
        if (!IsValidTriangle(t))
            continue;
        double e1[3], e2[3];
        for (int k = 0; k < 3; ++k) {
            e1[k] = Corner(t, 1)[k] - Corner(t, 0)[k];
            e2[k] = Corner(t, 2)[k] - Corner(t, 0)[k];
        }
        double* n = &owned->TriangleNormals[3 * t];
        Cross(e1, e2, n);
        Normalise(n);
        for (int j = 0; j < 3; ++j) {
            const std::size_t v = static_cast<std::size_t>(Triangles[3 * t + j]);
            ++uses[v];
            for (int k = 0; k < 3; ++k)
                owned->VertexNormals[3 * v + k] += n[k];
        }
    }
    for (std::size_t v = 0; v < nV; ++v) {
        double* n = &owned->VertexNormals[3 * v];
        for (int k = 0; k < 3 && uses[v] > 0; ++k)
            n[k] /= uses[v];
        Normalise(n);
    }
    // The assignments above may have moved the buffers, so the raw pointers are refreshed before
    // anyone reads normals through them.
    TakeArrays(std::move(owned));
}

// Answers the first triangle in the list of a that also occurs in the list of b, or -1 if there is
// none. Where more than two triangles share an edge, the order of the first list decides.
int STLSurface::FindCommonTriangle(const std::vector<std::vector<int>>& lists, int a, int b, int excluded) {
    const auto& other = lists[static_cast<std::size_t>(b)];
    for (int t : lists[static_cast<std::size_t>(a)])
        if (t != excluded && std::find(other.begin(), other.end(), t) != other.end())
            return t;
    return -1;
}

// Writes the neighbours in the order of edges 0-1, 1-2 and 0-2, with -1 for an open edge. Like
// ComputeNormals, it does nothing on a surface that merely borrows its arrays.
void STLSurface::ComputeNeighbours() {
    if (!owned)
        return;
    std::vector<std::vector<int>> lists(nV);
    for (std::size_t i = 0; i < 3 * nT; ++i)
        if (IsValidTriangle(i / 3))
            lists[static_cast<std::size_t>(Triangles[i])].push_back(static_cast<int>(i / 3));
    owned->Neighbours.assign(3 * nT, -1);
    for (std::size_t t = 0; t < nT; ++t) {
        if (!IsValidTriangle(t))
            continue;
        const std::int32_t* c = &Triangles[3 * t];
        const int ti = static_cast<int>(t);
        owned->Neighbours[3 * t] = FindCommonTriangle(lists, c[0], c[1], ti);
        owned->Neighbours[3 * t + 1] = FindCommonTriangle(lists, c[1], c[2], ti);
        owned->Neighbours[3 * t + 2] = FindCommonTriangle(lists, c[0], c[2], ti);
    }
    TakeArrays(std::move(owned));
}

void STLSurface::GetParamLowerBounds(double* q) const {
    q[0] = 0;
}

// The single parameter is a triangle index; for an empty mesh the upper bound is -1, below the
// lower one.
void STLSurface::GetParamUpperBounds(double* q) const {
    q[0] = static_cast<double>(nT) - 1;
}

// The fraction of q[0] is dropped, so any value in [t, t + 1) means triangle t. For an index out
// of range, NaN or an invalid triangle, P keeps its previous content.
void STLSurface::GetPoint(double* P, const double* q) const {
    const double t = q[0];
    if (!(t >= 0 && t < static_cast<double>(nT)) || !IsValidTriangle(static_cast<std::size_t>(t)))
        return;
    const double* c = &Centroids[3 * static_cast<std::size_t>(t)];
    std::copy(c, c + 3, P);
}

void STLSurface::GetNormal(double* N, const double* q) const {
    const double t = q[0];
    if (!(t >= 0 && t < static_cast<double>(nT)))
        return;
    const double* n = &TriangleNormals[3 * static_cast<std::size_t>(t)];
    std::copy(n, n + 3, N);
}

// The normal is constant over each triangle, so its derivative is taken as zero.
void STLSurface::GetNormalDerivative(double* M, const double*, const double*) const {
    std::fill(M, M + 9, 0.0);
}

double STLSurface::CentroidDistance2(const double* p, std::size_t t) const {
    return Distance2(p, &Centroids[3 * t]);
}

// Visits every triangle, and equal distances go to the lowest index. On an empty mesh it still
// writes index 0, which the callers check against nT afterwards.
void STLSurface::NearestCentroidBruteForce(const double* p, double* q) const {
    double best = 1e300;
    std::size_t index = 0;
    for (std::size_t t = 0; t < nT; ++t) {
        const double d = CentroidDistance2(p, t);
        if (d < best) {
            best = d;
            index = t;
        }
    }
    q[0] = static_cast<double>(index);
}

// Asks the kd-tree, whose point ids are triangle indices. An empty mesh has no tree and is
// answered with an error first.
t_ErrVal STLSurface::LocateNearestCentroid(const double* p, double* q) const {
    if (nT == 0)
        return ERR_CP_STL_NOT_FOUND;
    const double point[3] = {p[0], p[1], p[2]};
    const vtkIdType id = CentroidLocator->locator->FindClosestPoint(point);
    if (id < 0 || static_cast<std::uint64_t>(id) >= nT)
        return ERR_CP_STL_NOT_FOUND;
    q[0] = static_cast<double>(id);
    return {};
}

// Walks downhill over centroid distances from the triangle in q[0]. The walk stops where no
// triangle sharing a corner is closer, which is a local minimum and need not be the global one.
t_ErrVal STLSurface::FindClosestPoint(const double* p, double* q, bool globalStart) {
    // No triangle is nearest to a point that is not one.
    if (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]))
        return ERR_CP_STL_NOT_FOUND;
    if (globalStart)
        NearestCentroidBruteForce(p, q);
    const double start = q[0];
    // Index 0 goes to the kd-tree along with negative, too large and NaN starts, even if the full
    // scan has just found it. Only a start above 0 begins the walk.
    if (!(start > 0 && start < static_cast<double>(nT)))
        return LocateNearestCentroid(p, q);
    std::size_t best = static_cast<std::size_t>(start);
    double d = CentroidDistance2(p, best);
    for (;;) {
        // A pass scans the surroundings of one fixed triangle while best may already move on. Only
        // strictly smaller distances are accepted, so the walk cannot circle among equal ones and
        // has to end.
        const std::size_t passStart = best;
        for (int j = 0; j < 3; ++j)
            for (int t : VertexTriangles[static_cast<std::size_t>(Triangles[3 * passStart + j])]) {
                const double dt = CentroidDistance2(p, static_cast<std::size_t>(t));
                if (dt < d) {
                    d = dt;
                    best = static_cast<std::size_t>(t);
                }
            }
        if (best == passStart)
            break;
    }
    q[0] = static_cast<double>(best);
    return {};
}

// The conversion throws if the count does not fit into an int, rather than answering a truncated
// number.
int STLSurface::GetNumVertices() {
    return boost::numeric_cast<int>(nV);
}
const double* STLSurface::GetVertices() {
    return Vertices;
}
const double* STLSurface::GetVertexNormals() {
    return VertexNormals;
}
const double* STLSurface::GetBoundsMax() {
    return BoundsMax;
}
const double* STLSurface::GetBoundsMin() {
    return BoundsMin;
}
int STLSurface::GetNumTriangles() {
    return boost::numeric_cast<int>(nT);
}
const std::int32_t* STLSurface::GetTriangles() {
    return Triangles;
}
const std::int32_t* STLSurface::GetNeighbours() {
    return Neighbours;
}
const double* STLSurface::GetTriangleNormals() {
    return TriangleNormals;
}
const double* STLSurface::GetTriangleValues() {
    return TriangleValues;
}
const double* STLSurface::GetTriangleAreas() {
    return TriangleAreas;
}

// Half the length of the cross product of two edges. Taking the corners in the other order only
// flips the vector, which its length does not show.
double STLSurface::GetTriangleArea(int triangle) {
    if (triangle < 0 || static_cast<std::uint64_t>(triangle) >= nT ||
        !IsValidTriangle(static_cast<std::size_t>(triangle)))
        return 0;
    const std::size_t t = static_cast<std::size_t>(triangle);
    double a[3], b[3], n[3];
    for (int k = 0; k < 3; ++k) {
        a[k] = Corner(t, 2)[k] - Corner(t, 0)[k];
        b[k] = Corner(t, 1)[k] - Corner(t, 0)[k];
    }
    Cross(a, b, n);
    return 0.5 * std::sqrt(Dot(n, n));
}

// Truncates without a range check, so q[0] has to come from a successful search.
int STLSurface::GetTriangleIndex(double* q) {
    return static_cast<int>(q[0]);
}

// A cheap box test: true means only that p lies within the widened box, not that the surface is
// close. A negative margin counts as 0.
bool STLSurface::IsNear(const double* p, double margin) const {
    const double m = std::max(margin, 0.0);
    for (int k = 0; k < 3; ++k)
        if (!(p[k] >= SearchBoxMin[k] - m && p[k] <= SearchBoxMax[k] + m))
            return false;
    return true;
}

double STLSurface::GetBoundingRadius() const {
    return BoundingRadius;
}

// Splits each triangle into four, with one new vertex per edge: a tetrahedron with 4 vertices, 6
// edges and 4 triangles becomes 10 vertices and 16 triangles. Children of triangle t are numbered
// 4t to 4t + 3, the middle one first. Although const, the method rewrites this object's edge
// tables, so the same surface must not be refined from two threads at once.
STLSurface::RefinedMesh STLSurface::RefineMesh(bool swapCorners) const {
    auto* self = const_cast<STLSurface*>(this);
    self->BuildEdges();
    RefinedMesh r;
    r.nV = nV + Edges.size();
    r.nT = 4 * nT;
    // Counts beyond a 32-bit int cannot be indexed.
    boost::numeric_cast<std::int32_t>(r.nV);
    boost::numeric_cast<std::int32_t>(r.nT);
    OwnedArrays& a = r.arrays;
    a.Vertices.assign(Vertices, Vertices + 3 * nV);
    a.Vertices.resize(3 * r.nV);
    a.VertexNormals.assign(VertexNormals, VertexNormals + 3 * nV);
    a.VertexNormals.resize(3 * r.nV);
    for (std::size_t e = 0; e < Edges.size(); ++e) {
        const std::size_t i = static_cast<std::size_t>(Edges[e].first),
                          j = static_cast<std::size_t>(Edges[e].second);
        // The vertex for edge e has index nV + e, after all the old ones. Old vertices keep their
        // numbers, and triangles sharing an edge find the same midpoint.
        double* v = &a.Vertices[3 * (nV + e)];
        double* n = &a.VertexNormals[3 * (nV + e)];
        for (int k = 0; k < 3; ++k) {
            v[k] = (Vertices[3 * i + k] + Vertices[3 * j + k]) / 2;
            n[k] = (VertexNormals[3 * i + k] + VertexNormals[3 * j + k]) / 2;
        }
        Normalise(n);
    }
    a.Triangles.assign(3 * r.nT, 0);
    a.TriangleNormals.assign(3 * r.nT, 0.0);
    a.Neighbours.assign(3 * r.nT, -1);
    for (std::size_t t = 0; t < nT; ++t) {
        const std::int32_t* c = &Triangles[3 * t];
        const double* parentNormal = &TriangleNormals[3 * t];
        std::int32_t* child = &a.Triangles[12 * t];
        double* childNormal = &a.TriangleNormals[12 * t];
        if (!IsValidTriangle(t) || c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) {
            // A triangle that cannot be split still gets four children, all collapsed onto its
            // first corner, so that the numbering by 4t holds for the triangles after it.
            for (int k = 0; k < 12; ++k) {
                child[k] = c[0];
                childNormal[k] = parentNormal[k % 3];
            }
            continue;
        }
        const std::vector<int>& g = TriangleEdges[t];
        auto mid = [&](int e) { return static_cast<std::int32_t>(nV + static_cast<std::uint64_t>(e)); };
        // The middle child joins the three midpoints in the order of the edge numbers, which need
        // not follow the parent's corner order.
        for (int j = 0; j < 3; ++j)
            child[j] = mid(g[static_cast<std::size_t>(j)]);
        std::copy(parentNormal, parentNormal + 3, childNormal);
        for (int j = 0; j < 3; ++j) {
            std::int32_t* corner = &child[3 + 3 * j];
            corner[0] = c[j];
            int filled = 1;
            // The two edges touching corner j supply the other corners of its child. Corner 0 of
            // the child stays the old vertex, which the neighbour search below relies on.
            for (int e : g)
                if ((Edges[static_cast<std::size_t>(e)].first == c[j] ||
                     Edges[static_cast<std::size_t>(e)].second == c[j]) &&
                    filled < 3)
                    corner[filled++] = mid(e);
        }
        for (int s = 0; s < 4; ++s) {
            std::int32_t* corner = &child[3 * s];
            if (swapCorners) {
                double e1[3], e2[3], n[3];
                for (int k = 0; k < 3; ++k) {
                    e1[k] = a.Vertices[3 * static_cast<std::size_t>(corner[1]) + k] -
                            a.Vertices[3 * static_cast<std::size_t>(corner[0]) + k];
                    e2[k] = a.Vertices[3 * static_cast<std::size_t>(corner[2]) + k] -
                            a.Vertices[3 * static_cast<std::size_t>(corner[0]) + k];
                }
                Cross(e1, e2, n);
                // For the corners (0,0), (1,0), (0,1) numbered 0, 1, 2, the middle child is (½,0),
                // (0,½), (½,½), which runs against the parent. Its cross product is negative along
                // the parent's normal, so the last two corners are swapped. Corner 0 is never
                // moved.
                if (Dot(n, parentNormal) < 0)
                    std::swap(corner[1], corner[2]);
            }
            // The middle child keeps the parent's normal set earlier; the corner children get the
            // mean of the normals at their three vertices.
            if (s == 0)
                continue;
            double* n = &childNormal[3 * s];
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    n[k] += a.VertexNormals[3 * static_cast<std::size_t>(corner[j]) + k] / 3;
        }
    }
    // Neighbours of the children of non-degenerate parents.
    for (std::size_t t = 0; t < nT; ++t) {
        const std::int32_t* c = &Triangles[3 * t];
        if (!IsValidTriangle(t) || c[0] == c[1] || c[1] == c[2] || c[0] == c[2])
            continue;
        const std::int32_t base = static_cast<std::int32_t>(4 * t);
        std::int32_t* centre = &a.Neighbours[12 * t];
        // The middle child borders exactly its three siblings.
        centre[0] = base + 1, centre[1] = base + 2, centre[2] = base + 3;
        for (int j = 0; j < 3; ++j) {
            // A corner child borders the middle child and, across each parent edge that meets at
            // c[j], the neighbour's child at that same vertex. The parent's third neighbour does
            // not contain c[j] and so yields no match. Slots without a partner stay at -1.
            std::int32_t* list = &a.Neighbours[12 * t + 3 + 3 * static_cast<std::size_t>(j)];
            list[0] = base;
            int filled = 1;
            for (int k = 0; k < 3 && Neighbours != nullptr; ++k) {
                const std::int32_t n = Neighbours[3 * t + k];
                if (n < 0 || static_cast<std::uint64_t>(n) >= nT)
                    continue;
                for (int s = 1; s < 4; ++s) {
                    const std::size_t other = 4 * static_cast<std::size_t>(n) + static_cast<std::size_t>(s);
                    if (a.Triangles[3 * other] == c[j] && filled < 3) {
                        list[filled++] = static_cast<std::int32_t>(other);
                        break;
                    }
                }
            }
        }
    }
    return r;
}

// The new surface is built on borrowed pointers while r is still alive, then receives the storage
// itself, which avoids a second copy of the mesh. LengthScale is halved because every split edge
// is.
std::unique_ptr<Surface> STLSurface::Refine() const {
    auto* self = const_cast<STLSurface*>(this);
    self->PrintMessage("refining STL surface...");
    RefinedMesh r = RefineMesh(false);
    auto refined = std::make_unique<STLSurface>(r.nV, r.arrays.Vertices.data(), r.arrays.VertexNormals.data(),
                                                r.nT, r.arrays.Triangles.data(), r.arrays.Neighbours.data(),
                                                r.arrays.TriangleNormals.data(), nullptr, LengthScale / 2,
                                                nullptr, nullptr, false, true);
    refined->TakeArrays(std::make_unique<OwnedArrays>(std::move(r.arrays)));
    self->PrintMessage("                done\n");
    return refined;
}

// Must match what WriteBinaryBlock puts after its header line. The fixed 64 bytes are two 32-bit
// counts and seven doubles; a vertex takes six doubles, and a triangle takes six 32-bit integers
// and four doubles. With 4 vertices and 4 triangles this makes 64 + 192 + 224 = 480.
std::uint64_t STLSurface::GetBinaryBlockSize() const {
    return 64 + 48 * nV + 56 * nT;
}

// Writes a line with the two counts, then one line per vertex with position and normal, then one
// per triangle with corners, normal and value. Both normal arrays must be present, whereas missing
// triangle values are replaced by a default.
void STLSurface::WriteText(std::ostream& out) const {
    char line[256];
    std::snprintf(line, sizeof line, "%llu  %llu\n", static_cast<unsigned long long>(nV),
                  static_cast<unsigned long long>(nT));
    out << line;
    for (std::size_t v = 0; v < nV; ++v) {
        const double* p = &Vertices[3 * v];
        const double* n = &VertexNormals[3 * v];
        std::snprintf(line, sizeof line, "%15.6e %15.6e %15.6e %15.6e %15.6e %15.6e \n", p[0], p[1], p[2],
                      n[0], n[1], n[2]);
        out << line;
    }
    for (std::size_t t = 0; t < nT; ++t) {
        const std::int32_t* c = &Triangles[3 * t];
        const double* n = &TriangleNormals[3 * t];
        const double value = TriangleValues != nullptr ? TriangleValues[t] : RUzod::DefaultTriangleValue;
        std::snprintf(line, sizeof line, "%4d %4d %4d %15.6e %15.6e %15.6e %15.6e \n", c[0], c[1], c[2], n[0],
                      n[1], n[2], value);
        out << line;
    }
}

// Writes one text line with the block size, followed by the raw memory of the arrays. Numbers
// therefore have the byte order of the machine, and a reader has to follow the exact sequence used
// here. Neighbours must be present.
void STLSurface::WriteBinaryBlock(std::ostream& out) const {
    auto put = [&](const auto* values, std::size_t count) {
        out.write(reinterpret_cast<const char*>(values),
                  static_cast<std::streamsize>(count * sizeof(*values)));
    };
    char line[64];
    std::snprintf(line, sizeof line, "BINARY_BLOCK_SIZE %zi\n",
                  static_cast<std::size_t>(GetBinaryBlockSize()));
    out << line;
    // The counts are stored in 32 bits, and a mesh too large for that throws here instead of
    // writing a wrong number.
    const std::int32_t counts[2] = {boost::numeric_cast<std::int32_t>(nV),
                                    boost::numeric_cast<std::int32_t>(nT)};
    put(counts, 2);
    put(BoundsMin, 3);
    put(BoundsMax, 3);
    put(&LengthScale, 1);
    put(Vertices, 3 * nV);
    put(VertexNormals, 3 * nV);
    put(Triangles, 3 * nT);
    put(TriangleNormals, 3 * nT);
    if (TriangleValues != nullptr) {
        put(TriangleValues, nT);
    } else {
        const std::vector<double> values(nT, RUzod::DefaultTriangleValue);
        put(values.data(), nT);
    }
    put(Neighbours, 3 * nT);
}

bool STLSurface::WriteKivSurf2(const char* path) const {
    if (path == nullptr)
        return false;
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::scientific << "KIVSURF\nFORMAT 2\n";
    WriteText(text);
    // Binary mode stops the platform from translating line ends, which would alter bytes within
    // the raw block.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    file << text.str();
    WriteBinaryBlock(file);
    // Closing first flushes the buffer, so an error in the last write is still seen in the
    // returned state.
    file.close();
    return static_cast<bool>(file);
}

// --- the barycentric surface

STLSurfacebarycentric::STLSurfacebarycentric(std::uint64_t numVertices, const double* vertices,
                                             const double* vertexNormals, std::uint64_t numTriangles,
                                             const std::int32_t* triangles, const std::int32_t* neighbours,
                                             const double* triangleNormals, const double* triangleValues,
                                             double lengthScale, const double* extraValues,
                                             const double* triangleAreas, bool ownsArrays, bool orientation)
    : STLSurface(numVertices, vertices, vertexNormals, numTriangles, triangles, neighbours, triangleNormals,
                 triangleValues, lengthScale, extraValues, triangleAreas, ownsArrays, orientation) {
    // Needs the corner pointers and validity flags that the base constructor has set up.
    BuildEdgeVectors();
}

STLSurfacebarycentric::~STLSurfacebarycentric() = default;

// Edge j runs from corner j to corner j + 1, with edge 2 leading back to corner 0. The vectors are
// precomputed because TriangleDistance uses them for every triangle it tests; invalid triangles
// keep zeros.
void STLSurfacebarycentric::BuildEdgeVectors() {
    EdgeVectors.assign(9 * nT, 0.0);
    EdgeLengthsSquared.assign(3 * nT, 0.0);
    for (std::size_t t = 0; t < nT; ++t)
        for (int j = 0; j < 3 && IsValidTriangle(t); ++j) {
            double* e = &EdgeVectors[9 * t + 3 * static_cast<std::size_t>(j)];
            for (int k = 0; k < 3; ++k)
                e[k] = Corner(t, (j + 1) % 3)[k] - Corner(t, j)[k];
            EdgeLengthsSquared[3 * t + static_cast<std::size_t>(j)] = Dot(e, e);
        }
}

// A position takes four numbers: the triangle index, then the weights of its three corners, which
// add up to 1 for a point of the triangle.
void STLSurfacebarycentric::GetParamLowerBounds(double* q) const {
    q[0] = q[1] = q[2] = q[3] = 0;
}

void STLSurfacebarycentric::GetParamUpperBounds(double* q) const {
    q[0] = static_cast<double>(nT) - 1;
    q[1] = q[2] = q[3] = 1;
}

void STLSurfacebarycentric::GetPoint(double* P, const double* q) const {
    const double t = q[0];
    if (!(t >= 0 && t < static_cast<double>(nT)) || !IsValidTriangle(static_cast<std::size_t>(t)))
        return;
    const std::size_t k = static_cast<std::size_t>(t);
    for (int i = 0; i < 3; ++i)
        P[i] = q[1] * Corner(k, 0)[i] + q[2] * Corner(k, 1)[i] + q[3] * Corner(k, 2)[i];
}

// Blends the vertex normals with the corner weights and leaves the result unnormalised. D is
// untouched if the triangle is out of range or invalid.
void STLSurfacebarycentric::GetVertexData(double* D, const double* q) const {
    const double t = q[0];
    if (!(t >= 0 && t < static_cast<double>(nT)) || !IsValidTriangle(static_cast<std::size_t>(t)))
        return;
    const std::size_t k = static_cast<std::size_t>(t);
    double d[3] = {0, 0, 0};
    for (int j = 0; j < 3; ++j) {
        const double* vd =
            &VertexNormals[3 * static_cast<std::size_t>(Triangles[3 * k + static_cast<std::size_t>(j)])];
        for (int i = 0; i < 3; ++i)
            d[i] += q[1 + j] * vd[i];
    }
    std::copy(d, d + 3, D);
}

// The blended normal varies smoothly within a triangle and agrees along an edge shared by two
// triangles, unlike the facet normal of the base class.
void STLSurfacebarycentric::GetNormal(double* N, const double* q) const {
    const double t = q[0];
    if (!(t >= 0 && t < static_cast<double>(nT)) || !IsValidTriangle(static_cast<std::size_t>(t)))
        return;
    double n[3];
    GetVertexData(n, q);
    Normalise(n);
    std::copy(n, n + 3, N);
}

// M is cleared first, so each early return below means that the normal does not change with p. The
// case is chosen by counting zero weights, which works because TriangleDistance writes exact zeros
// for points on an edge or corner.
void STLSurfacebarycentric::GetNormalDerivative(double* M, const double* q, const double*) const {
    std::fill(M, M + 9, 0.0);
    const double t = q[0];
    if (!(t >= 0 && t < static_cast<double>(nT)) || !IsValidTriangle(static_cast<std::size_t>(t)))
        return;
    const std::size_t k = static_cast<std::size_t>(t);
    const double* w = q + 1;
    // dw (3 × 3, row j: ∂w_j/∂p): inside the triangle the closest point follows p in the plane;
    // on an edge it follows p along the edge; at a corner it stays.
    double dw[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    const int zeros = (w[0] <= 0) + (w[1] <= 0) + (w[2] <= 0);
    if (zeros == 0) {
        // X − c0 = w1 e01 + w2 e02: [w1 w2] = G⁻¹ Eᵀ (X − c0), G = EᵀE.
        double e01[3], e02[3];
        for (int i = 0; i < 3; ++i) {
            e01[i] = Corner(k, 1)[i] - Corner(k, 0)[i];
            e02[i] = Corner(k, 2)[i] - Corner(k, 0)[i];
        }
        const double g11 = Dot(e01, e01), g12 = Dot(e01, e02), g22 = Dot(e02, e02);
        const double det = g11 * g22 - g12 * g12;
        if (!(det > 0))
            return;
        for (int i = 0; i < 3; ++i) {
            dw[3 + i] = (g22 * e01[i] - g12 * e02[i]) / det;
            dw[6 + i] = (g11 * e02[i] - g12 * e01[i]) / det;
            // The weights always add up to 1, so their derivatives must cancel.
            dw[i] = -dw[3 + i] - dw[6 + i];
        }
    } else if (zeros == 1) {
        // The edge from corner a (weight 1 − s) to corner b (weight s).
        const int a = w[0] <= 0 ? 1 : (w[1] <= 0 ? 2 : 0);
        const int b = (a + 1) % 3;
        double e[3];
        for (int i = 0; i < 3; ++i)
            e[i] = Corner(k, b)[i] - Corner(k, a)[i];
        const double len2 = Dot(e, e);
        if (!(len2 > 0) || w[b] >= 1 || w[a] >= 1)
            return;
        for (int i = 0; i < 3; ++i) {
            dw[3 * b + i] = e[i] / len2;
            dw[3 * a + i] = -e[i] / len2;
        }
    } else {
        return;
    }
    // N = m / |m|, m = Σ w_j N_j: ∂N/∂p = (I − N Nᵀ) Σ_j N_j ∂w_j/∂p / |m|.
    double m[3] = {0, 0, 0};
    double dm[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int j = 0; j < 3; ++j) {
        const double* vn =
            &VertexNormals[3 * static_cast<std::size_t>(Triangles[3 * k + static_cast<std::size_t>(j)])];
        for (int r = 0; r < 3; ++r) {
            m[r] += w[j] * vn[r];
            for (int c = 0; c < 3; ++c)
                dm[3 * r + c] += vn[r] * dw[3 * j + c];
        }
    }
    const double len = std::sqrt(Dot(m, m));
    if (!(len > 0))
        return;
    const double N[3] = {m[0] / len, m[1] / len, m[2] / len};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Keeps only the part of the change perpendicular to N, since a unit vector cannot
            // change along itself.
            double sum = 0;
            for (int s = 0; s < 3; ++s)
                sum += ((r == s ? 1.0 : 0.0) - N[r] * N[s]) * dm[3 * s + c];
            M[3 * r + c] = sum / len;
        }
}

// Answers the distance from p to triangle t and writes the weights of the closest point into w. It
// first projects p onto the triangle's plane, and only if the projection falls outside does it
// compare the three edges. The plane distance presumes that the stored facet normal has unit
// length.
double STLSurfacebarycentric::TriangleDistance(const double* p, std::size_t t, double* w) {
    w[0] = w[1] = w[2] = 1.0 / 3;
    const std::int32_t* c = &Triangles[3 * t];
    for (int j = 0; j < 3; ++j)
        if (c[j] < 0 || static_cast<std::uint64_t>(c[j]) >= nV)
            return 10000000;
    const double* n = &TriangleNormals[3 * t];
    const double* c0 = Corner(t, 0);
    const double g = (p[0] - c0[0]) * n[0] + (p[1] - c0[1]) * n[1] + (p[2] - c0[2]) * n[2];
    const double projected[3] = {p[0] - g * n[0], p[1] - g * n[1], p[2] - g * n[2]};
    double d[9];
    double a[3];
    for (int j = 0; j < 3; ++j) {
        const double* cj = Corner(t, j);
        for (int k = 0; k < 3; ++k)
            d[3 * j + k] = projected[k] - cj[k];
        double x[3];
        const double* e = &EdgeVectors[9 * t + 3 * static_cast<std::size_t>(j)];
        // Orientation tells whether the stored normals agree with the corner order. Changing the
        // order of the factors keeps the values a[j] positive inside the triangle in both cases.
        if (Orientation)
            Cross(e, &d[3 * j], x);
        else
            Cross(&d[3 * j], e, x);
        a[j] = Dot(n, x);
    }
    const double S = a[0] + a[1] + a[2];
    // a[j] is twice the area between edge j and the projected point, and it belongs to the corner
    // opposite that edge, hence the shifted indices. For corners (0,0,0), (1,0,0), (0,1,0) and p =
    // (0.25, 0.25, 2), a is (0.25, 0.5, 0.25), the weights are (0.5, 0.25, 0.25) and the distance
    // is 2. A triangle without area has S = 0 and goes on to the edges.
    if (a[0] >= 0 && a[1] >= 0 && a[2] >= 0 && S != 0) {
        w[0] = a[1] / S;
        w[1] = a[2] / S;
        w[2] = a[0] / S;
        return std::abs(g);
    }
    double s[3], D[3];
    for (int j = 0; j < 3; ++j) {
        const double* e = &EdgeVectors[9 * t + 3 * static_cast<std::size_t>(j)];
        const double len2 = EdgeLengthsSquared[3 * t + static_cast<std::size_t>(j)];
        // Clamping keeps the foot point on the edge, so corners need no case of their own. An edge
        // of zero length is treated as its first corner.
        s[j] = std::clamp(len2 > 0 ? Dot(&d[3 * j], e) / len2 : 0.0, 0.0, 1.0);
        const double* cj = Corner(t, j);
        const double X[3] = {cj[0] + s[j] * e[0], cj[1] + s[j] * e[1], cj[2] + s[j] * e[2]};
        // Measured from p itself rather than its projection, so the height above the plane is
        // included.
        D[j] = std::sqrt(Distance2(p, X));
    }
    // With the same triangle and p = (0.5, -1, 0), edge 0 gives s = 0.5 and distance 1, the other
    // two about 1.118, so the weights are (0.5, 0.5, 0).
    if (D[0] <= D[1] && D[0] <= D[2]) {
        w[0] = 1 - s[0], w[1] = s[0], w[2] = 0;
        return D[0];
    }
    if (D[1] <= D[0] && D[1] <= D[2]) {
        w[0] = 0, w[1] = 1 - s[1], w[2] = s[1];
        return D[1];
    }
    if (D[2] <= D[0] && D[2] <= D[1]) {
        w[0] = s[2], w[1] = 0, w[2] = 1 - s[2];
        return D[2];
    }
    // One of three ordered numbers is always the smallest, so only a NaN distance leads here.
    GetLogStream() << "==== the unexpected case" << std::endl;
    return 1000;
}

// The nearest centroid is merely a starting point, because a large triangle can be close to p
// while its centroid is far away. From there the search moves through neighbouring triangles by
// true distance. On return q[0] and the three weights belong together.
t_ErrVal STLSurfacebarycentric::FindClosestPoint(const double* p, double* q, bool globalStart) {
    if (globalStart)
        NearestCentroidBruteForce(p, q);
    if (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]))
        return ERR_CP_STL_NOT_FOUND;
    const t_ErrVal result = STLSurface::FindClosestPoint(p, q, false);
    const double start = q[0];
    if (!(start >= 0 && start < static_cast<double>(nT)))
        return result;
    std::size_t current = static_cast<std::size_t>(start);
    // Fills the weights for the starting triangle, so q is complete even if no neighbour is
    // closer.
    double d = TriangleDistance(p, current, q + 1);
    for (;;) {
        bool moved = false;
        double w[3];
        // Scans the whole neighbourhood of the current triangle before moving, so each pass goes
        // to its best member. As in the centroid walk, strict improvement makes the loop end.
        for (std::size_t i = NeighbourhoodStart[current]; i < NeighbourhoodStart[current + 1]; ++i) {
            const std::size_t other = static_cast<std::size_t>(NeighbourhoodTriangles[i]);
            const double dt = TriangleDistance(p, other, w);
            if (dt < d) {
                d = dt;
                q[0] = static_cast<double>(other);
                std::copy(w, w + 3, q + 1);
                moved = true;
            }
        }
        if (!moved)
            break;
        current = static_cast<std::size_t>(q[0]);
    }
    return result;
}

std::unique_ptr<Surface> STLSurfacebarycentric::Refine() const {
    auto* self = const_cast<STLSurfacebarycentric*>(this);
    self->PrintMessage("refining barycentric STL surface (%d nodes)...", boost::numeric_cast<int>(nV));
    // Corner order matters here, unlike in the base class: TriangleDistance takes its signs from
    // it and ComputeNormals derives the normals from it. The children are therefore turned to
    // agree with their parent.
    RefinedMesh r = RefineMesh(true);
    r.arrays.TriangleValues.assign(r.nT, RUzod::DefaultTriangleValue);
    r.arrays.TriangleAreas.resize(r.nT);
    for (std::size_t t = 0; t < r.nT; ++t) {
        const double* v = r.arrays.Vertices.data();
        const std::int32_t* c = &r.arrays.Triangles[3 * t];
        double e1[3], e2[3], n[3];
        for (int k = 0; k < 3; ++k) {
            e1[k] = v[3 * static_cast<std::size_t>(c[1]) + k] - v[3 * static_cast<std::size_t>(c[0]) + k];
            e2[k] = v[3 * static_cast<std::size_t>(c[2]) + k] - v[3 * static_cast<std::size_t>(c[0]) + k];
        }
        Cross(e1, e2, n);
        // Midpoints lie on the straight edges of the parent, so four proper children together have
        // the parent's area.
        r.arrays.TriangleAreas[t] = 0.5 * std::sqrt(Dot(n, n));
    }
    auto refined = std::make_unique<STLSurfacebarycentric>(
        r.nV, r.arrays.Vertices.data(), r.arrays.VertexNormals.data(), r.nT, r.arrays.Triangles.data(),
        r.arrays.Neighbours.data(), r.arrays.TriangleNormals.data(), r.arrays.TriangleValues.data(),
        LengthScale / 2, nullptr, r.arrays.TriangleAreas.data(), false, true);
    refined->TakeArrays(std::make_unique<OwnedArrays>(std::move(r.arrays)));
    // Has an effect only after TakeArrays, because it leaves borrowed arrays alone. It replaces
    // the interpolated normals from RefineMesh by ones computed from the new triangles; the
    // vertices do not move, so the edge vectors built in the constructor stay correct.
    refined->ComputeNormals();
    self->PrintMessage("                  done\n");
    return refined;
}

} // namespace AMech
