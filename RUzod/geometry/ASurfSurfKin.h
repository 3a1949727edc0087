#pragma once
// The kinematic half of surface-to-surface contact: how deep the vertices of one triangle-mesh
// surface (the vertex surface) lie inside a second one (the target surface), which of them are in
// contact, grouped into connected patches, and the per-triangle pressure elements over them.
// ASurfSurfKin holds the surfaces, their poses and the results and answers the queries; its
// update is left to the concrete search (ASurfSurfKinVertexDist).
//
// Poses: a position p and a row-major rotation R; a point x of a surface's own frame lies at
// p + R·x. Depths are signed, positive for penetration; only depths within [MinDepth, MaxDepth]
// count. Queries marked "updates" bring the results up to date with the poses first.

#include "RUzod/geometry/Element.h"
#include "RUzod/linalg/CMechObject.h"

#include <cstdio>
#include <memory>
#include <set>
#include <vector>

class AParFun;

namespace AMech {

class Surface;

class ASurfSurfKin : public CMechObject {
public:
    ASurfSurfKin(Surface* vertexSurface, Surface* targetSurface, AParFun* pressure, double minDepth,
                 double maxDepth);
    ~ASurfSurfKin() override;
    ASurfSurfKin(const ASurfSurfKin&) = delete;
    ASurfSurfKin& operator=(const ASurfSurfKin&) = delete;

    // A new pose of the vertex surface; reset forces a fresh update with cold closest-point
    // searches. A move further than the large-move threshold also searches afresh.
    virtual void SetVertexSurfacePose(const double* position, const double* rotation, bool reset);
    // A new pose of the target surface; reset as for the vertex surface.
    virtual void SetTargetSurfacePose(const double* position, const double* rotation, bool reset);

    virtual int GetContactPointCount();                  // updates
    virtual int GetPatchCount();                         // updates
    virtual int GetPatchSize(int patch);                 // updates
    virtual int GetPatchPoint(int patch, int k);         // updates
    virtual void GetContactPosition(double* out, int i); // updates; vertex frame
    virtual void GetContactNormal(double* out, int i);   // updates; vertex frame
    virtual double GetContactDepth(int i);               // updates
    virtual int GetContactVertex(int i) const;
    virtual int GetElementCount() const;
    virtual Element* GetElement(int i) const;
    // The drawing arrays of the last update: global positions, global vertex normals, pressures,
    // global unit directions to the closest points, and the distances to them.
    virtual const std::vector<double>& GetPointPositions() const;
    virtual const std::vector<double>& GetPointNormals() const;
    virtual const std::vector<double>& GetPointPressures() const;
    virtual const std::vector<double>& GetPointDirections() const;
    virtual const std::vector<double>& GetPointDistances() const;
    // The largest depth of the contact points (at least 0) and their mean depth (0 without any).
    virtual double GetMaxDepth() const;
    virtual double GetMeanDepth() const;
    virtual void PrintContactVertices();
    // For each vertex of the list (ended by a negative entry) the triangle of its closest-point
    // record, marked by its status.
    virtual void PrintRecords(const int* vertices, std::FILE* file) const;
    virtual void Update() = 0;
    virtual void ClearResults();
    virtual void TargetToVertexPoint(const double* in, double* out) const;
    virtual void VertexToTargetPoint(const double* in, double* out) const;
    virtual void TargetToVertexDirection(const double* in, double* out) const;
    virtual void VertexToTargetDirection(const double* in, double* out) const;
    // The target frame's origin in the vertex frame.
    virtual void GetTargetOrigin(double* out) const;

    double GetLargeMoveThreshold() const { return largeMoveThreshold; }
    bool IsLargeMove() const { return largeMove; }
    const std::set<int>& GetEverInContact() const { return everInContact; }
    int GetStatus(int vertex) const { return status[static_cast<std::size_t>(vertex)]; }
    const ClosestPointRecord& GetRecord(int vertex) const {
        return records[static_cast<std::size_t>(vertex)];
    }

protected:
    void UpdateRelativeTransforms();
    // Appends a contact point to the patch.
    void AddContactPoint(int vertex, int patch, double depth, const double* closestInVertexFrame);
    void FillDrawingArrays();
    double Pressure(double depth) const;

    // --- the surfaces as made
    Surface* vertexSurface;
    const double* vertices;
    const double* vertexNormals;
    const std::int32_t* triangleCorners;
    int nV;
    int nT;
    Surface* targetSurface;
    AParFun* pressure;
    double minDepth;
    double maxDepth;
    double largeMoveThreshold = 0;

    // --- the poses
    double pA[3] = {0, 0, 0};
    double RA[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double pB[3] = {0, 0, 0};
    double RB[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double RRel[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double tRel[3] = {0, 0, 0};
    double RRel2[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double tRel2[3] = {0, 0, 0};
    bool upToDate = false;
    bool vertexPoseSet = false;
    bool targetPoseSet = false;
    bool largeMove = true;

    // --- per vertex, kept from one update to the next
    std::vector<ClosestPointRecord> records;
    std::vector<int> status;
    std::vector<int> previousStatus;
    std::set<int> everInContact;

    // --- the results of one update
    std::vector<std::unique_ptr<Element>> elements; // per triangle, or null
    int pointCount = 0;
    int patchCount = 0;
    std::vector<const double*> pointPositions;
    std::vector<const double*> pointNormals;
    std::vector<double> pointDepths;
    std::vector<int> pointVertices;
    std::vector<double> pointClosest; // 3 per point, vertex frame
    std::vector<Element*> activeElements;
    std::vector<std::vector<int>> patches;
    std::vector<int> patchSizes;
    std::vector<double> drawPositions;
    std::vector<double> drawNormals;
    std::vector<double> drawPressures;
    std::vector<double> drawDirections;
    std::vector<double> drawDistances;
};

} // namespace AMech
