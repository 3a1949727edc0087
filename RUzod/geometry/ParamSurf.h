#pragma once
// Parametric solver surfaces: a map P(u, v) from the parameter square [-1, 1]² to space, with
// the generic closest-point searches, parameter wrapping, tangent frame, normal derivative and
// a lazily built triangle mesh over a grid in the parameter square.

#include "RUzod/geometry/Surface.h"

#include <vector>

namespace AMech {

class ParamSurf : public Surface {
public:
    ParamSurf() = default;
    ~ParamSurf() override;

    void GetParamLowerBounds(double* q) const override;
    void GetParamUpperBounds(double* q) const override;
    // Unit tangent along parameter index (the reference direction is ignored); at a pole,
    // where ∂P/∂q_index vanishes, it is built from the other derivative and the normal.
    double GetTangent(double* t, int index, const double* q, const double* w) const override;
    // ∂P/∂v normalised, or at a pole the direction from P(0, 0) (or P(0, 1)) projected into the
    // tangent plane.
    void GetFrameTangent1(double* t, const double* q) const override;
    // (I − t tᵀ) ∂²P/∂q_i∂q_j / |∂P/∂q_i|, t the unit tangent of q_i.
    void GetTangentDerivative(double* out, int i, int j, const double* q) const override;
    // Newton search on the tangential residual, optionally started from the nearest point of
    // a 10 × 10 grid. Fails with ERR_CP_NEWTON after 50 000 steps and with
    // ERR_CP_SINGULAR_JACOBIAN on a singular Jacobian, writing the last parameters back.
    t_ErrVal FindClosestPoint(const double* p, double* q, bool globalStart) override;
    // Through ∂q/∂p of the closest-point condition; the curvature formula when it is singular.
    void GetNormalDerivative(double* M, const double* q, const double* p) const override;

    int GetNumVertices() override;
    const double* GetVertices() override;
    const double* GetVertexNormals() override;
    int GetNumTriangles() override;
    const std::int32_t* GetTriangles() override;
    const std::int32_t* GetNeighbours() override;
    const double* GetTriangleNormals() override;
    double GetTriangleArea(int triangle) override;
    // Wraps q periodically into [-1, 1)² (written back) and answers the mesh triangle holding it.
    int GetTriangleIndex(double* q) override;

    // Compass search from q with initial step h, to steps of 1e-4; always true.
    virtual bool LocalSearch(const double* p, double* q, double h) const;
    virtual void GetDerivative(double* out, int i, const double* q) const = 0;
    virtual void GetSecondDerivative(double* out, int i, int j, const double* q) const = 0;
    // ∂N/∂q_i of the unit normal.
    virtual void GetNormalParamDerivative(double* out, int i, const double* q) const = 0;
    // Brings q back into the domain: v reflected at the poles (turning u half a revolution),
    // u periodic.
    virtual void WrapParameters(double* q) const;
    virtual void Tessellate();

    // Steps taken by the last generic Newton search.
    int LastNewtonSteps() const { return newtonSteps; }

protected:
    bool Tessellated = false;
    int ParamGridU = 100;
    int ParamGridV = 100;

private:
    // d = p − P(q) and the tangential residual g; answers |g|.
    double Residual(const double* p, const double* q, double* d, double* T0, double* T1, double* g) const;

    int numVertices = 0;
    int numTriangles = 0;
    int newtonSteps = 0;
    std::vector<double> VertexParams;
    std::vector<double> Vertices;
    std::vector<double> VertexNormals;
    std::vector<std::int32_t> Triangles;
    std::vector<std::int32_t> Neighbours;
    std::vector<double> TriangleNormals;
};

// The base of the analytic shapes; it adds nothing.
class ParamSurfAnalytical : public ParamSurf {
public:
    ParamSurfAnalytical() = default;
    ~ParamSurfAnalytical() override;
};

} // namespace AMech
