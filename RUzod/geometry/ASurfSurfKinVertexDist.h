#pragma once
// Surface-to-surface contact by the distance of each vertex of the vertex surface from the target
// surface: the touching vertices are found by growing patches over the mesh from every vertex in
// contact, and each triangle at a touching vertex becomes a pressure element. ComputeResultant
// sums the elements into the contact's force, moment, centre of pressure and area.

#include "RUzod/geometry/ASurfSurfKin.h"

#include <set>
#include <vector>

namespace AMech {

class ASurfSurfKinVertexDist : public ASurfSurfKin {
public:
    // The thresholds are the cosines below which the direction to the closest point does not count
    // as along the target's normal or against the vertex normal; the flag is not used.
    ASurfSurfKinVertexDist(Surface* vertexSurface, Surface* targetSurface, AParFun* pressure, double minDepth,
                           double maxDepth, double vertexNormalThreshold, double targetNormalThreshold,
                           bool flag);
    ~ASurfSurfKinVertexDist() override;

    void Update() override;
    virtual void BuildPatches();
    virtual bool GrowPatch(int seed, int patch, ClosestPointRecord& record);
    virtual double MeasureVertex(int vertex, int patch, ClosestPointRecord& record);
    virtual bool AnyVertexNearTarget();

    // The contact's resultant at refinement level `level`: the force, the moment about the vertex
    // frame's origin and the centre of pressure in the vertex frame (in the target frame with
    // targetFrame), the contact area, the largest and the mean pressure and the pressure integral.
    // Without a pressure function the pressure is the depth and the force and moment are scaled by
    // the module. False, with all outputs zero, when nothing touches.
    bool ComputeResultant(double module, int level, double* F, double* M, double* Cp, double& area,
                          double& largest, double& mean, double& integral, bool targetFrame);

    double GetDistance(int vertex) const { return distances[static_cast<std::size_t>(vertex)]; }

private:
    void MakeElements();

    std::vector<double> distances;
    std::vector<double> targetPositions; // 3 per vertex, target frame
    std::vector<double> targetNormals;   // 3 per vertex, target frame
    std::vector<std::set<int>> vertexTriangles;
    double vertexNormalThreshold;
    double targetNormalThreshold;
    std::vector<int> stack;
};

} // namespace AMech
