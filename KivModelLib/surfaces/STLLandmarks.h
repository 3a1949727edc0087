#pragma once
// The landmark pairs of the STL-based 3-D transform: source landmarks picked at a fixed stride
// among the vertices of the source meshes, their partners on the target meshes (the closest
// points, or the vertices of the same index), and the comparison that tells whether a set of
// meshes moved since the landmarks were last taken.
//
//   std::vector<RUzod::CKivSurfFile*> sources = ..., targets = ...;
//   STLLandmarks::SourcePick pick = STLLandmarks::PickSourceLandmarks(sources, 100);
//   // pick.Points: every pick.Stride-th vertex through all sources, pick.Counts per source mesh

#include "RUzod/linalg/MatrixFC.h"

#include <memory>
#include <vector>

namespace RUzod {
class CKivSurfFile;
}
namespace AMech {
class Surface;
}

namespace STLLandmarks {

using Meshes = std::vector<RUzod::CKivSurfFile*>;

// The total vertex count of the meshes.
int VertexTotal(const Meshes& meshes);

// True when both lists hold the same number of meshes, each pair the same number of vertices,
// and every pair of corresponding vertices lies within `tolerance`. Two empty lists are within.
bool SurfacesWithin(const Meshes& a, const Meshes& b, double tolerance);

// The vertices of all meshes, in list order, as points of single precision.
std::vector<float> PointSet(const Meshes& meshes);

struct SourcePick {
    int Requested = 0; // the landmarks asked for
    int VertexTotal = 0;
    int Stride = 0;                         // vertices between two landmarks
    RUzod::LinAlg::MatrixFC<double> Points; // n × 3
    std::vector<int> Counts;                // landmarks per source mesh
    // Fewer vertices than landmarks asked for: every vertex becomes one.
    bool Reduced() const { return VertexTotal < Requested; }
};

// Every Stride-th vertex through all meshes (Stride = total / n after n is cut to the vertex
// total), and how many of them each mesh holds by its own count. Needs n ≥ 1 and at least one
// vertex; otherwise no landmark (Stride 0).
SourcePick PickSourceLandmarks(const Meshes& sources, int n);

// The barycentric solver surface over the mesh's arrays, which it borrows (the mesh must outlive
// it); `orientation` tells whether the triangles' corners run counter-clockwise about their
// normals (false for a mirrored mesh).
std::unique_ptr<AMech::Surface> MeshSurface(RUzod::CKivSurfFile& mesh, bool orientation = true);

// T receives one target per row of S. With correspondence, the rows are taken in blocks of
// `counts` and block j is matched on surface j; rows past the last block take the closest point
// over all surfaces. Without it, each row takes the closest point over all surfaces (a later
// surface must be strictly nearer). False when a closest-point search fails or a block has no
// surface.
bool ClosestPointTargets(RUzod::LinAlg::MatrixFC<double>& t, const RUzod::LinAlg::MatrixFC<double>& s,
                         const std::vector<AMech::Surface*>& surfaces, const std::vector<int>& counts,
                         bool correspondence);

// Row i of T is the target vertex of index stride·i, counted through all meshes (single
// precision); rows past the target vertices are not numbers.
void NodeTargets(RUzod::LinAlg::MatrixFC<double>& t, const Meshes& targets, int stride, int n);

} // namespace STLLandmarks
