#pragma once
// The arrays of one triangulated surface and the computations on them: merging the loose
// corners of an STL file into shared vertices, normals, edge neighbours, dihedral angles,
// vertex-to-triangle lists, areas, the length scale and the bounds. Surface files hold one
// mesh (shared by the objects that name the same KIVSURF file) and run these after loading and
// after their vertices moved.

#include <cstdint>
#include <set>
#include <vector>

namespace RUzod {

// The value every computation stores per triangle in TriangleValues.
inline constexpr double DefaultTriangleValue = -0.0001;

struct KivSurfMesh {
    std::int32_t NumVertices = 0;
    std::int32_t NumTriangles = 0;
    // Three times the longest triangle edge.
    double LengthScale = 0;
    double BoundsMin[3] = {0, 0, 0};
    double BoundsMax[3] = {0, 0, 0};
    // True: the corners of each triangle are taken in their stored order; false: reversed.
    bool Orientation = true;

    std::vector<double> Vertices;                           // 3 per vertex
    std::vector<double> VertexNormals;                      // 3 per vertex, unit
    std::vector<std::int32_t> Triangles;                    // 3 corner indices per triangle
    std::vector<std::int32_t> Neighbours;                   // across corners 0-1, 1-2, 2-0; -1 for none
    std::vector<double> TriangleNormals;                    // 3 per triangle, unit
    std::vector<double> TriangleValues;                     // 1 per triangle
    std::vector<double> DihedralAngles;                     // 3 per triangle; -1 without a neighbour
    std::vector<double> TriangleAreas;                      // 1 per triangle
    std::vector<std::vector<std::int64_t>> VertexTriangles; // per vertex, ascending

    // Sets the counts and (re)allocates every array zero-filled; the vertex lists empty.
    void Allocate(std::int32_t numVertices, std::int32_t numTriangles);
};

// Merges 3 n raw corners (triangle k owns corners 3k, 3k+1, 3k+2) into shared vertices:
// corners nearer than 1e-4 of the corners' bounding-box diagonal fall together, a cluster
// chained through near corners becomes one vertex, and vertices keep the order in which they
// first appear. Allocates every array of the mesh and fills Vertices and Triangles. Triangles
// whose corners fell together stay, with repeated corner indices.
void MergeVertices(KivSurfMesh& mesh, const double* corners, std::int32_t numTriangles);

// Face normals (by Orientation) and angle-weighted unit vertex normals.
void ComputeNormals(KivSurfMesh& mesh);
// For each edge the lowest-numbered other triangle that shares both of its corners.
void FindNeighbours(KivSurfMesh& mesh);
void ComputeDihedralAngles(KivSurfMesh& mesh);
void BuildVertexTriangles(KivSurfMesh& mesh);
void ComputeTriangleAreas(KivSurfMesh& mesh);
void ComputeLengthScale(KivSurfMesh& mesh);
// Componentwise minimum and maximum of the vertices; both zero for a mesh without vertices.
void ComputeBounds(const double* vertices, std::int32_t count, double* boundsMin, double* boundsMax);
// Normals, triangle values, length scale, areas, bounds, dihedral angles and vertex lists after
// the vertices moved; the neighbours stay.
void UpdateGeometry(KivSurfMesh& mesh);

bool HasOpenEdges(const KivSurfMesh& mesh);
bool HasDegenerateTriangles(const KivSurfMesh& mesh);
// Adds to the set the triangles around vertex v reachable from triangle t (reached from p)
// across edges whose dihedral angle is below the limit.
void CollectSmoothTriangles(const KivSurfMesh& mesh, int v, int t, int p, double angleLimit,
                            std::set<int>& set);

} // namespace RUzod
