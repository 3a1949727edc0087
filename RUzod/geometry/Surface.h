#pragma once
// Solver-side surfaces: the shapes that the geometric algorithms query for closest points,
// normals, tangents, curvature and the derivative of the normal by the reference point, and
// the triangle mesh that drawing reads. Everything is in the surface's own frame.

#include "RUzod/linalg/CMechObject.h"
#include "core/t_ErrVal.h"

#include <cstdint>
#include <memory>

namespace AMech {

// The common interface. "Parameters" is the surface's parameter vector (two doubles for a
// parametric surface); outputs go to caller-owned storage, and an operation this class does not
// implement leaves its output untouched.
class Surface : public CMechObject {
public:
    Surface() = default;
    ~Surface() override;

    virtual void GetParamLowerBounds(double* q) const;
    virtual void GetParamUpperBounds(double* q) const;
    virtual void GetPoint(double* P, const double* q) const;
    virtual void GetNormal(double* N, const double* q) const;
    // The reference direction w without its normal component (turned about the normal when
    // flag is set), normalised; answers its length before normalising.
    virtual double GetTangent(double* t, int flag, const double* q, const double* w) const;
    virtual void GetFrameTangent1(double* t, const double* q) const;
    // Normal × first frame tangent.
    virtual void GetFrameTangent2(double* t, const double* q) const;
    // 2 × 2 curvature matrix (row-major) in the frame of the two frame tangents.
    virtual void GetCurvature(double* K, const double* q) const;
    virtual void GetTangentDerivative(double* out, int i, int j, const double* q) const;
    // Closest point of p: q holds the start and receives the result.
    virtual t_ErrVal FindClosestPoint(const double* p, double* q, bool globalStart);
    // M (3 × 3, row-major) = ∂N/∂p at the closest point q of p: F K (I + s K)⁻¹ Fᵀ.
    virtual void GetNormalDerivative(double* M, const double* q, const double* p) const;

    virtual int GetNumVertices();
    virtual const double* GetVertices();
    virtual const double* GetVertexNormals();
    virtual const double* GetBoundsMax();
    virtual const double* GetBoundsMin();
    virtual int GetNumTriangles();
    virtual const std::int32_t* GetTriangles();
    virtual const std::int32_t* GetNeighbours();
    virtual const double* GetTriangleNormals();
    virtual const double* GetTriangleValues();
    virtual const double* GetTriangleAreas();
    virtual double GetTriangleArea(int triangle);
    virtual int GetTriangleIndex(double* q);
    // True when p may lie within margin of the surface (negative margins count as 0).
    virtual bool IsNear(const double* p, double margin) const;
    virtual double GetBoundingRadius() const;
    virtual std::unique_ptr<Surface> Refine() const;
    // Writes the surface as a KIVSURF file; false when nothing was written.
    virtual bool WriteKivSurf2(const char* path) const;
};

} // namespace AMech
