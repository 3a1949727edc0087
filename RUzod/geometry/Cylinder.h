#pragma once
// The capped cylinder about the z axis, its side from z = 0 to z = Length. Each end is either
// half an ellipsoid (R, R, CapRatio·R) or, with its circular-cap flag, a rounded edge (a torus
// of minor radius CapRatio·R) closed by a flat disc. The parameter v runs along the axis: the
// side for |v| < 0.5, the ends beyond; u is the angle about the axis.

#include "RUzod/geometry/ParamSurf.h"

#include <memory>

namespace AMech {

class Cylinder : public ParamSurfAnalytical {
public:
    // A circular cap with a ratio of 1 or more becomes an ellipsoid cap.
    Cylinder(double radius, double length, double capRatio, double capRatio2, bool circularCap,
             bool circularCap2);
    ~Cylinder() override;

    void GetPoint(double* P, const double* q) const override;
    void GetNormal(double* N, const double* q) const override;
    void GetCurvature(double* K, const double* q) const override;
    // Case analysis by the position of p along the axis; ERR_CP_CYLINDER_AXIS for a point
    // inside on the axis whose nearest points form a circle.
    t_ErrVal FindClosestPoint(const double* p, double* q, bool globalStart) override;
    // Within the margin of the bounding cylinder of both ends.
    bool IsNear(const double* p, double margin) const override;
    void GetDerivative(double* out, int i, const double* q) const override;
    void GetSecondDerivative(double* out, int i, int j, const double* q) const override;
    void GetNormalParamDerivative(double* out, int i, const double* q) const override;

    // True when p lies inside the solid capped cylinder.
    bool IsInside(const double* p) const;

private:
    enum class Region { Side, TopCap, BottomCap, TopDisc, BottomDisc };
    // Which piece holds v: for points, normals and curvature v = ±0.5 is cap (capBoundary),
    // for derivatives it is side.
    Region RegionOf(double v, bool capBoundary) const;
    // Minimises |p − P(u, v)| over v in [lo, hi]; answers the best v, its distance in dist.
    double GoldenSectionSearch(const double* p, double u, double lo, double hi, double& dist) const;

    double Radius;
    double Length;
    double CapRatio;
    double CapRatio2;
    bool CircularCap;
    bool CircularCap2;
    double EdgeRadius[2];  // top, bottom
    double InnerRadius[2]; // top, bottom
    std::unique_ptr<ParamSurf> TopCapSurface;
    std::unique_ptr<ParamSurf> BottomCapSurface;
};

} // namespace AMech
