#pragma once
// The sphere of radius R about the origin: P = R (cos α cos β, sin α cos β, sin β) with α = πu
// and β = πv/2.

#include "RUzod/geometry/ParamSurf.h"

namespace AMech {

class Sphere : public ParamSurfAnalytical {
public:
    explicit Sphere(double radius) : Radius(radius) {}
    ~Sphere() override;

    void GetPoint(double* P, const double* q) const override;
    void GetNormal(double* N, const double* q) const override;
    // (−cos α sin β, −sin α sin β, cos β), defined at the poles as well.
    void GetFrameTangent1(double* t, const double* q) const override;
    void GetCurvature(double* K, const double* q) const override;
    // Closed form; ERR_CP_SPHERE_CENTER for a point at the centre, whose parameters are then
    // written as (0, 0).
    t_ErrVal FindClosestPoint(const double* p, double* q, bool globalStart) override;
    bool IsNear(const double* p, double margin) const override;
    void GetDerivative(double* out, int i, const double* q) const override;
    void GetSecondDerivative(double* out, int i, int j, const double* q) const override;
    void GetNormalParamDerivative(double* out, int i, const double* q) const override;

    double GetRadius() const { return Radius; }

private:
    double Radius;
};

} // namespace AMech
