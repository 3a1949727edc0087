#pragma once
// Solver surfaces made from a triangle mesh: the STL surfaces of a model, the surfaces of the
// STL-based transform and of surface contact. The plain surface takes as closest point the
// centroid of the triangle whose centroid is nearest; the barycentric surface finds the true
// closest point on the triangles and expresses it by barycentric weights of the corners.
//
// The parameter vector of these surfaces is the closest-point record: one double (the triangle
// index) for the plain surface, four (the triangle index and the weights w0, w1, w2 of its
// corners) for the barycentric one. Callers keep a record per query point between calls: it is
// the warm start of the next search.

#include "RUzod/geometry/Surface.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <utility>
#include <vector>

namespace AMech {

class STLSurface : public Surface {
public:
    // The mesh arrays are borrowed (the caller keeps them alive as long as the surface) unless
    // ownsArrays is set, when the surface keeps its own copy. extraValues is a further
    // per-triangle array carried with the mesh; triangleValues and triangleAreas may be null.
    STLSurface(std::uint64_t numVertices, const double* vertices, const double* vertexNormals,
               std::uint64_t numTriangles, const std::int32_t* triangles, const std::int32_t* neighbours,
               const double* triangleNormals, const double* triangleValues, double lengthScale,
               const double* extraValues, const double* triangleAreas, bool ownsArrays, bool orientation);
    ~STLSurface() override;
    STLSurface(const STLSurface&) = delete;
    STLSurface& operator=(const STLSurface&) = delete;

    void GetParamLowerBounds(double* q) const override;
    void GetParamUpperBounds(double* q) const override;
    // The centroid of the record's triangle.
    void GetPoint(double* P, const double* q) const override;
    // The face normal of the record's triangle.
    void GetNormal(double* N, const double* q) const override;
    // Flat facets: the zero matrix.
    void GetNormalDerivative(double* M, const double* q, const double* p) const override;
    // The triangle whose centroid is nearest: from the kd-tree over the centroids when the
    // record holds 0 or no valid triangle, else by a walk over the triangles around the
    // record's corners; with globalStart first by brute force. A coordinate that is not a
    // number gives "Closest point not found on STL surface!" and leaves the record.
    t_ErrVal FindClosestPoint(const double* p, double* q, bool globalStart) override;

    int GetNumVertices() override;
    const double* GetVertices() override;
    const double* GetVertexNormals() override;
    const double* GetBoundsMax() override;
    const double* GetBoundsMin() override;
    int GetNumTriangles() override;
    const std::int32_t* GetTriangles() override;
    const std::int32_t* GetNeighbours() override;
    const double* GetTriangleNormals() override;
    const double* GetTriangleValues() override;
    const double* GetTriangleAreas() override;
    double GetTriangleArea(int triangle) override;
    int GetTriangleIndex(double* q) override;
    // Inside the search box (the vertex box, at least LengthScale thick, widened by each vertex's
    // longest edge inwards along its normal) grown by the margin; a negative margin counts as 0.
    bool IsNear(const double* p, double margin) const override;
    double GetBoundingRadius() const override;
    // Every triangle split into four at its edge midpoints; LengthScale halved.
    std::unique_ptr<Surface> Refine() const override;
    // Writes KIVSURF version 2; false when the file cannot be written.
    bool WriteKivSurf2(const char* path) const override;

    double GetLengthScale() const { return LengthScale; }
    bool GetOrientation() const { return Orientation; }
    std::uint64_t GetBinaryBlockSize() const;

protected:
    // Fills the vertex and triangle sets, then the bounds and the search box.
    void ComputeBounds();
    void BuildVertexSets();
    // The unique edges with their triangles (for Refine).
    void BuildEdges();
    // Face normals (c1 − c0) × (c2 − c0) and the mean of the face normals at each vertex, both
    // normalised; a vertex that no triangle uses keeps a zero normal.
    void ComputeNormals();
    void ComputeNeighbours();
    static int FindCommonTriangle(const std::vector<std::vector<int>>& lists, int a, int b, int excluded);
    void WriteText(std::ostream& out) const;
    void WriteBinaryBlock(std::ostream& out) const;
    t_ErrVal LocateNearestCentroid(const double* p, double* q) const;
    void NearestCentroidBruteForce(const double* p, double* q) const;
    double CentroidDistance2(const double* p, std::size_t t) const;
    const double* Corner(std::size_t t, int j) const {
        return &Vertices[3 * static_cast<std::size_t>(Triangles[3 * t + j])];
    }
    // True when every corner of the triangle names a vertex; other triangles are never chosen.
    bool IsValidTriangle(std::size_t t) const { return ValidTriangles[t] != 0; }

    // The refined mesh (steps shared by both classes); swapCorners orders every child like its
    // parent's face normal.
    struct RefinedMesh;
    RefinedMesh RefineMesh(bool swapCorners) const;

    // --- the mesh, as given (borrowed, or pointing into the owned copies)
    std::uint64_t nV = 0;
    std::uint64_t nT = 0;
    const double* Vertices = nullptr;
    const double* VertexNormals = nullptr;
    const std::int32_t* Triangles = nullptr;
    const std::int32_t* Neighbours = nullptr;
    const double* TriangleNormals = nullptr;
    const double* TriangleValues = nullptr;
    const double* ExtraValues = nullptr;
    const double* TriangleAreas = nullptr;
    double LengthScale = 0;
    bool Orientation = true;
    bool OwnsArrays = false;

    // --- built by the surface
    std::vector<char> ValidTriangles;
    std::vector<std::vector<int>> VertexTriangles;
    std::vector<double> VertexEdgeLength;
    // Per triangle, the other triangles sharing a corner, ascending (compressed rows).
    std::vector<std::size_t> NeighbourhoodStart;
    std::vector<int> NeighbourhoodTriangles;
    std::vector<double> Centroids;
    double VertexBoxMin[3] = {0, 0, 0};
    double VertexBoxMax[3] = {0, 0, 0};
    double SearchBoxMin[3] = {0, 0, 0};
    double SearchBoxMax[3] = {0, 0, 0};
    double BoundingRadius = 0;
    double BoundsMin[3] = {0, 0, 0};
    double BoundsMax[3] = {0, 0, 0};
    struct CentroidIndex;
    std::shared_ptr<CentroidIndex> CentroidLocator;
    std::vector<std::pair<int, int>> Edges;
    std::vector<std::vector<int>> EdgeTriangles;
    std::vector<std::vector<int>> TriangleEdges;
    std::vector<std::vector<int>> VertexEdges;

private:
    // The owned copies (ownsArrays, or a refined mesh).
    struct OwnedArrays;
    std::unique_ptr<OwnedArrays> owned;
    void TakeArrays(std::unique_ptr<OwnedArrays> arrays);

    friend class STLSurfacebarycentric;
};

class STLSurfacebarycentric : public STLSurface {
public:
    STLSurfacebarycentric(std::uint64_t numVertices, const double* vertices, const double* vertexNormals,
                          std::uint64_t numTriangles, const std::int32_t* triangles,
                          const std::int32_t* neighbours, const double* triangleNormals,
                          const double* triangleValues, double lengthScale, const double* extraValues,
                          const double* triangleAreas, bool ownsArrays, bool orientation);
    ~STLSurfacebarycentric() override;

    void GetParamLowerBounds(double* q) const override;
    void GetParamUpperBounds(double* q) const override;
    // w0 c0 + w1 c1 + w2 c2.
    void GetPoint(double* P, const double* q) const override;
    // The same weighting of the corners' entries in the second per-vertex array (the vertex
    // normals), not normalised; D is left as it is for a record without a valid triangle.
    void GetVertexData(double* D, const double* q) const;
    // The corners' vertex normals weighted by the record and normalised.
    void GetNormal(double* N, const double* q) const override;
    // The derivative of that interpolated normal by the reference point: through the weights
    // inside a triangle and along an edge; zero at a corner.
    void GetNormalDerivative(double* M, const double* q, const double* p) const override;
    // The closest point on the triangles: the plain search, then a descent over the triangles
    // that share a corner with the current one. A coordinate that is not a number gives
    // "Closest point not found on STL surface!".
    t_ErrVal FindClosestPoint(const double* p, double* q, bool globalStart) override;
    std::unique_ptr<Surface> Refine() const override;

    // The distance of p from triangle t, writing the weights of its closest point to w.
    double TriangleDistance(const double* p, std::size_t t, double* w);

private:
    void BuildEdgeVectors();

    std::vector<double> EdgeVectors;        // e0 = c1 − c0, e1 = c2 − c1, e2 = c0 − c2 per triangle
    std::vector<double> EdgeLengthsSquared; // |e0|², |e1|², |e2|² per triangle
};

} // namespace AMech
