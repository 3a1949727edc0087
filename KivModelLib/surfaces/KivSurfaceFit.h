#pragma once
// Fitted surfaces: shapes that take their dimensions from a cloud of measured points ("Points",
// one point per row, in the owner frame's coordinates) by least squares, at the design-variable
// moment, before the surface builds its solver-side shape from them. Each also answers where the
// fitted shape lies in the owner frame ("sRel", "ARel"), for the model to place a node that holds
// the surface; the solver-side shape itself stands at the frame's origin in the frame's axes.
//
//   KivSurfCylinderFit   axis: the principal direction of the points (or "Direction" with
//                        "FixedDirection"), taken as z when within 1e-3 rad of ±z; radius: the
//                        algebraic circle fit of the points projected across the axis. sRel is the centre of
//                        one end, L/2 against the axis from the points' mean; the third column of ARel is the
//                        axis.
//   KivSurfEllipsoidFit  the general quadric through the points (or one aligned with the frame's
//                        axes with "FixedAxes", two equal radii about "Axis" with "AxisSymmetry",
//                        a sphere with "Spherical"); sRel the centre, row k of ARel the axis of
//                        Radius[k], in the order LAPACK's general eigen-solver gives them.
//   KivSurfPlaneFit      the plane n·x = -1 of least squares (shifted by 0.1 along z when points
//                        lie at the origin), or through "Point" with "FixedPoint", or of normal
//                        "Normal" with "FixedNormal"; the third column of ARel is the normal and
//                        sRel the points' mean (or Point). The surface is a flat ellipsoid of
//                        "Radius" (0.1, 0.1, 1e-5) by default.
//
// A fit that cannot be computed (no points, a singular system, no eigen-decomposition) is a
// fatal error of the surface. A system that is singular to working precision (coincident or
// collinear points, for instance) counts as singular.
//
// RotationFromDirection (a, b, c) is Rz(azimuth)·Ry(polar angle): its third column is (a, b, c)
// normalised.

#include "KivModelLib/surfaces/KivSurface.h"

class KivMat33;
class KivMatrix;
class KivRefFrameAxis;

// R (3 × 3, row by row) with third column (a, b, c)/|(a, b, c)|; for directions off the z axis.
void RotationFromDirection(double a, double b, double c, double* r);

class KivSurfCylinderFit : public KivSurfCylinder {
    KIV_RUNTIME_CLASS(KivSurfCylinderFit)
    KivSurfCylinderFit(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    virtual void RunFit();
    virtual bool Fit();

    KivMatrix& GetPointsMember() const { return *m_points; }
    KivMatrix& GetPointsProjection() const { return *m_pointsProjection; }
    KivMat33& GetAEig() const { return *m_aEig; }
    KivVec3& GetSMean() const { return *m_sMean; }
    KivVec3& GetSRel() const { return *m_sRel; }
    KivMat33& GetARel() const { return *m_aRel; }

private:
    KivSwitchVar* m_fixedDirection;
    KivVec3* m_direction;
    KivMatrix* m_pointsProjection;
    KivMatrix* m_points;
    KivMat33* m_aEig;
    KivVec3* m_sMean;
    KivVec3* m_sRel;
    KivMat33* m_aRel;
};

class KivSurfEllipsoidFit : public KivSurfEllipsoid {
    KIV_RUNTIME_CLASS(KivSurfEllipsoidFit)
    KivSurfEllipsoidFit(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    virtual void RunFit();
    virtual bool Fit();

    KivMatrix& GetPointsMember() const { return *m_points; }
    KivVec3& GetSRel() const { return *m_sRel; }
    KivMat33& GetARel() const { return *m_aRel; }

private:
    KivSwitchVar* m_fixedAxes;
    KivSwitchVar* m_axisSymmetry;
    KivSwitchVar* m_spherical;
    KivRefFrameAxis* m_axis;
    KivMatrix* m_points;
    KivVec3* m_sRel;
    KivMat33* m_aRel;
};

class KivSurfPlaneFit : public KivSurfEllipsoid {
    KIV_RUNTIME_CLASS(KivSurfPlaneFit)
    KivSurfPlaneFit(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    virtual void RunFit();
    virtual bool Fit();

    KivMatrix& GetPointsMember() const { return *m_points; }
    KivVec3& GetSRel() const { return *m_sRel; }
    KivMat33& GetARel() const { return *m_aRel; }

private:
    KivSwitchVar* m_fixedNormal;
    KivSwitchVar* m_fixedPoint;
    KivVec3* m_point;
    KivVec3* m_normal;
    KivMatrix* m_points;
    KivVec3* m_sRel;
    KivMat33* m_aRel;
};
