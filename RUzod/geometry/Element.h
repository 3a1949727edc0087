#pragma once
// One triangle of the vertex surface of a surface-to-surface contact, seen against the target
// surface: it measures the signed depth of its corners in the target, turns the depths into a
// pressure (linear in the depth, or a pressure function of it) and integrates the pressure over
// its area into a force, a moment, a centre of pressure and a contact area. To integrate more
// finely it refines itself, level by level, into a child whose triangles are the four midpoint
// subtriangles of each of its own.
//
// Depths are signed: positive inside the target. Only depths within [MinDepth, MaxDepth] carry
// pressure and area; a corner out of contact carries the marker MinDepth − 1.

#include "RUzod/linalg/CMechObject.h"

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

class AParFun;

namespace AMech {

class Surface;

// The warm start of a closest-point search on a triangle-mesh surface: the triangle index held
// as a double, then the barycentric weights of its corners.
using ClosestPointRecord = std::array<double, 4>;

// What every contact element shares: the transform from the vertex surface's frame into the
// target's frame, x_target = R_rel·x + t_rel (owned by the contact).
class ElementBase : public CMechObject {
public:
    ~ElementBase() override;

protected:
    const double* tRel = nullptr;
    const double* RRel = nullptr;
};

// The integrated result of an element: everything in the vertex frame, or in the target frame
// when asked.
struct ElementResult {
    double area = 0;
    double integral = 0; // the pressure integrated over the area
    double force[3] = {0, 0, 0};
    double moment[3] = {0, 0, 0};
    double centre[3] = {0, 0, 0};
    double largest = 0;
    double mean = 0;
};

class Element : public ElementBase {
public:
    // A triangle of the vertex surface with its three corners (positions and normals in the vertex
    // frame), their depths and closest-point records as the vertex search left them.
    Element(Surface* target, const double* tRel, const double* RRel, int numCorners,
            const double* const* positions, const double* const* normals, const double* distances,
            const ClosestPointRecord* const* records, double triangleArea, const int* vertexIndices,
            AParFun* pressure, double minDepth, double maxDepth);
    // An empty refined child of vertexCount vertices and triangleCount triangles.
    Element(Surface* target, const double* tRel, const double* RRel, int vertexCount, int triangleCount,
            AParFun* pressure, double minDepth, double maxDepth);
    ~Element() override;
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    // The results at refinement level `level`: refines while the level is below it and the
    // child's force differs from this element's by at least the tolerance.
    virtual void GetResult(double* F, double* M, double* Cp, double& area, double& largest, double& mean,
                           double& integral, double tolerance, int level, bool targetFrame);
    // For each of the three surface corners its vertex index when its depth is positive, else −1.
    virtual std::array<int, 3> GetVertexIndices() const;
    // A new pose: clears the results and measures the vertices again (a child keeps those it
    // shares with its parent).
    virtual void SetPose(const double* tRel, const double* RRel);
    // The finest level as STL facets (no "solid" lines).
    virtual void WriteSTL(std::FILE* file, bool verbose);
    virtual void Refine();
    virtual void Integrate(bool targetFrame);
    // The signed depth of vertex k in the target (searching from its record), clamped to the band.
    virtual double MeasureVertex(int k);

    int GetLevel() const { return level; }
    int GetVertexCount() const { return n; }
    int GetTriangleCount() const { return m; }
    Element* GetChild() const { return child.get(); }
    const double* GetVertex(int k) const { return &positions[3 * static_cast<std::size_t>(k)]; }
    double GetDistance(int k) const { return distances[static_cast<std::size_t>(k)]; }
    const int* GetTriangle(int t) const { return &triangles[3 * static_cast<std::size_t>(t)]; }
    const int* GetNeighbours(int t) const { return &neighbours[3 * static_cast<std::size_t>(t)]; }
    double GetArea() const { return triangleArea; }
    const ElementResult& GetIntegrated() const { return result; }
    bool IsIntegrated() const { return integrated; }

private:
    void CopyResult(double* F, double* M, double* Cp, double& area, double& largest, double& mean,
                    double& integral) const;
    double Pressure(double s) const;

    // --- the element as made
    int level = 0;
    Surface* target;
    int n;
    int m;
    std::vector<double> positions;
    std::vector<double> normals;
    std::vector<int> triangles;
    std::vector<int> neighbours;
    double triangleArea = 0;
    Element* parent = nullptr;
    double faceNormal[3] = {0, 0, 0};
    int surfaceVertices[3] = {-1, -1, -1};
    AParFun* pressure;
    double minDepth;
    double maxDepth;

    // --- the state of one pose
    std::vector<double> distances;
    std::vector<ClosestPointRecord> records;
    std::unique_ptr<Element> child;
    ElementResult result;
    bool integrated = false;
};

} // namespace AMech
