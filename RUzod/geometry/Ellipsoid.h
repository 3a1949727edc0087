#pragma once
// The ellipsoid with semi-axes (a, b, c) along x, y, z about the origin:
// P = (a cos α cos β, b sin α cos β, c sin β) with α = πu and β = πv/2.

#include "RUzod/geometry/ParamSurf.h"

namespace AMech {

class Ellipsoid : public ParamSurfAnalytical {
public:
    Ellipsoid(double a, double b, double c) : Radius{a, b, c} {}
    ~Ellipsoid() override;

    void GetPoint(double* P, const double* q) const override;
    void GetNormal(double* N, const double* q) const override;
    // K_ij = t_iᵀ D t_j / |D P| with D = diag(1/a², 1/b², 1/c²) over the frame tangents.
    void GetCurvature(double* K, const double* q) const override;
    // Robust bisection on the Lagrange condition over the axes sorted by decreasing radius;
    // never fails.
    t_ErrVal FindClosestPoint(const double* p, double* q, bool globalStart) override;
    bool IsNear(const double* p, double margin) const override;
    void GetDerivative(double* out, int i, const double* q) const override;
    void GetSecondDerivative(double* out, int i, int j, const double* q) const override;
    void GetNormalParamDerivative(double* out, int i, const double* q) const override;

    // The closest point X of p itself (the bisection), without the parameters.
    void ClosestSurfacePoint(const double* p, double* X) const;
    const double* GetRadius() const { return Radius; }

private:
    double Radius[3];
};

} // namespace AMech
