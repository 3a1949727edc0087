#pragma once
// The torus about the z axis with major radius R and minor radius r:
// P = ((R + r cos β) cos α, (R + r cos β) sin α, r sin β) with α = πu and β = πv.

#include "RUzod/geometry/ParamSurf.h"

namespace AMech {

class Torus : public ParamSurfAnalytical {
public:
    Torus(double majorRadius, double minorRadius) : MajorRadius(majorRadius), MinorRadius(minorRadius) {}
    ~Torus() override;

    void GetPoint(double* P, const double* q) const override;
    void GetNormal(double* N, const double* q) const override;
    // (1/r, 0; 0, cos β / (R + r cos β)): along v first, along u second.
    void GetCurvature(double* K, const double* q) const override;
    // Closed form; never fails.
    t_ErrVal FindClosestPoint(const double* p, double* q, bool globalStart) override;
    // Within the margin of the tube: distance from the centre circle below r + margin.
    bool IsNear(const double* p, double margin) const override;
    void GetDerivative(double* out, int i, const double* q) const override;
    void GetSecondDerivative(double* out, int i, int j, const double* q) const override;
    void GetNormalParamDerivative(double* out, int i, const double* q) const override;

private:
    double MajorRadius;
    double MinorRadius;
};

} // namespace AMech
