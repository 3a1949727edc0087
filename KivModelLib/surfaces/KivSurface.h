#pragma once
// Surfaces: rigid obstacles a model declares inside a reference frame (a segment or a node).
// Wrapping lines and sheets slide over them, the point-to-surface measure measures distances to
// them. The language side holds the model's parameters, builds at the design-variable moment a
// solver-side surface (AMech::Surface) from them and answers its users' geometric questions by
// forwarding them to it. Everything is in the coordinates of the owner frame, and the surface
// moves with that frame: users turn their global points into frame coordinates first.
//
//   KivSurface              owner frame, solver-side surface, the geometric operations
//   KivParamSurf            two surface parameters in [-1, 1], the drawing "viewSurface" and a
//                           change count that grows with every rebuild of the solver surface
//   KivParamSurfAnalytical  the base of the closed-form surfaces
//   KivSurfCylinder         a capped cylinder about z from 0 to Length (ellipsoidal or, with
//                           CircularCap/CircularCap2, rounded flat caps of height CapRatio·Radius)
//   KivSurfEllipsoid        the ellipsoid of semi-axes Radius (x, y, z)
//   KivSurfSphere           the sphere of radius Radius
//   KivSurfTorus            the torus about z of MajorRadius and MinorRadius
//
// A closed-form surface has no solver-side surface until its first design-variable evaluation;
// until then ClosestPoint answers false and the point, normal and derivative queries leave their
// outputs untouched and write "not fully equipped" to the log. A closest point that is not unique
// or not found to the required accuracy is an important warning for the object that asked, and
// the parameters the solver reached are used. The warning names the surface and, for a mesh
// surface, its file; each object that asks hears of each reason once per analysis.

#include "KivModelLib/mechanics/KivMechObject.h"

#include <memory>
#include <set>
#include <string>
#include <utility>

namespace AMech {
class Surface;
}

class KivDrawParamSurf;
class KivFloat;
class KivSwitchVar;
class KivVar;
class KivVec3;

class KivSurface : public KivMechObject {
    KIV_RUNTIME_CLASS(KivSurface)
    // Accepts only reference frames as owners; the owner frame is known from here on.
    KivSurface(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivSurface() override;

    static KivSurface* DynamicCast(KivObject* object);

    // Lists the owner frame among the referenced objects, so a study that collects the surface
    // collects its frame. An owner that is not a frame is a fatal error.
    void CountUpdate() override;
    // The owner frame.
    KivRefFrame* GetRefFrame() override { return m_ownerFrame; }
    // The stamps cleared, and the closest-point warnings re-armed for the next analysis.
    void ClearUpdateStamps() override;
    // Where the surface comes from, for messages ("surface file '/models/femur.stl'"); empty for
    // surfaces given by their members alone.
    virtual std::string DescribeSource() const { return {}; }

    // --- Parameters ------------------------------------------------------------------------------
    virtual int GetParamCount() const { return 0; }
    virtual void GetParamLowerBounds(double* q) const;
    virtual void GetParamUpperBounds(double* q) const;

    // --- Geometry in owner-frame coordinates ------------------------------------------------------
    // The point and the unit normal at the parameters q.
    virtual void EvalPoint(double* point, const double* q, const KivObject* requester);
    virtual void EvalNormal(double* normal, const double* q, const KivObject* requester);
    // The parameters of the surface point closest to p; q holds the start (searchStart false)
    // and receives the result. False, q unchanged, without a solver-side surface. A search that
    // fails warns the requester once per analysis for each reason.
    virtual bool ClosestPoint(const double* p, double* q, const KivObject* requester, bool searchStart);
    // ∂N/∂p (3 × 3, row-major) at the closest point q of p.
    virtual void EvalNormalDerivatives(double* m, const double* q, const double* p,
                                       const KivObject* requester);

    // The solver-side surface; null until built.
    AMech::Surface* GetSolverSurface() const { return m_solverSurface.get(); }
    // The valid element indices of a mesh surface (its triangles), each also written to `bound`
    // when given. A surface without elements answers the empty range 0 to -1 and leaves `bound`.
    virtual int GetElementIndexLowerBound(double* bound = nullptr) const;
    virtual int GetElementIndexUpperBound(double* bound = nullptr) const;
    // Whether a mesh surface has holes or degenerate triangles; never for analytic shapes.
    virtual bool CheckOpenSurface() { return false; }
    virtual bool CheckDegenerateTriangles() { return false; }

    // The owner frame's state (global): r, Axes row by row, rDot, rDDot, omega, omegaDot.
    const double* GetFramePos() const;
    const double* GetFrameAxes() const;
    const double* GetFrameVel() const;
    const double* GetFrameAcc() const;
    const double* GetFrameOmega() const;
    const double* GetFrameOmegaDot() const;

protected:
    // The mechanical object's configuration after the owner frame's.
    void ConfigureHook() override;
    // Replaces the solver-side surface.
    void SetSolverSurface(std::unique_ptr<AMech::Surface> surface);
    // "ERROR  :   Surface '<name>' is not fully equipped: ..." on KIVLANG; `what` names the
    // query ("points", "normals", "normal derivatives").
    void ReportNotEquipped(const char* what) const;

private:
    KivRefFrame* m_ownerFrame;
    std::unique_ptr<AMech::Surface> m_solverSurface;
    // The requesters and reasons (the solver's constant texts) warned of since the last re-arm.
    std::set<std::pair<const KivObject*, const char*>> m_closestPointWarnings;
};

class KivParamSurf : public KivSurface {
    KIV_RUNTIME_CLASS(KivParamSurf)
    // Makes "viewSurface", hidden, marked as the surface's default drawing.
    KivParamSurf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivParamSurf() override;

    int GetParamCount() const override { return 2; }
    // (-1, -1) and (1, 1).
    void GetParamLowerBounds(double* q) const override;
    void GetParamUpperBounds(double* q) const override;

    // At DesignVar, after the members: counts the change and builds the solver-side surface
    // anew (BuildSolverSurface).
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    // A design update after the load rebuilds the surface the same way.
    bool MomentHook(EvalMoment moment) override;
    bool ReevaluationHook(EvalMoment moment) override;
    // Adds viewSurface.
    void AddDrawObjects(KivDrawObjectSet& drawObjects) override;

    // The number of design-variable evaluations so far: it grows whenever the solver-side
    // surface is rebuilt, so that users (drawings) can tell.
    std::int64_t GetChangeCount() const { return m_changeCount; }
    KivDrawParamSurf& GetViewSurface() const { return *m_viewSurface; }

protected:
    // The surface's configuration, then the default visibility of viewSurface: shown when the
    // model sets no Visible, the surface holds no drawing of its own and the default visibility
    // (AllOnOff or KivParamSurfOnOff) is On.
    void ConfigureHook() override;
    // The new solver-side surface from the members just evaluated; null keeps the present one
    // (a plain parametric surface has none of its own).
    virtual std::unique_ptr<AMech::Surface> BuildSolverSurface();

private:
    KivDrawParamSurf* m_viewSurface;
    std::int64_t m_changeCount = 0;
};

class KivParamSurfAnalytical : public KivParamSurf {
    KIV_RUNTIME_CLASS(KivParamSurfAnalytical)
    using KivParamSurf::KivParamSurf;
};

class KivSurfCylinder : public KivParamSurfAnalytical {
    KIV_RUNTIME_CLASS(KivSurfCylinder)
    KivSurfCylinder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivVar& GetRadiusMember() const { return *m_radius; }
    KivVar& GetLengthMember() const { return *m_length; }
    KivVar& GetCapRatioMember() const { return *m_capRatio; }
    KivVar& GetCapRatio2Member() const { return *m_capRatio2; }
    // The values the last build read.
    double GetRadius() const { return m_radiusValue; }
    double GetLength() const { return m_lengthValue; }
    double GetCapRatio() const { return m_capRatioValue; }
    double GetCapRatio2() const { return m_capRatio2Value; }
    bool IsCircularCap() const { return m_circularCapValue; }
    bool IsCircularCap2() const { return m_circularCap2Value; }

protected:
    // CapRatio2 and CircularCap2 follow CapRatio and CircularCap unless the model sets them; a
    // circular cap with a ratio of 1 or more is a fatal error (the present surface stays).
    std::unique_ptr<AMech::Surface> BuildSolverSurface() override;

private:
    KivVar* m_radius;
    KivVar* m_length;
    KivVar* m_capRatio;
    KivVar* m_capRatio2;
    KivSwitchVar* m_circularCap;
    KivSwitchVar* m_circularCap2;
    double m_radiusValue = 0.0;
    double m_lengthValue = 0.0;
    double m_capRatioValue = 0.1;
    double m_capRatio2Value = 0.1;
    bool m_circularCapValue = false;
    bool m_circularCap2Value = false;
};

class KivSurfEllipsoid : public KivParamSurfAnalytical {
    KIV_RUNTIME_CLASS(KivSurfEllipsoid)
    KivSurfEllipsoid(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivVec3& GetRadiusMember() const { return *m_radius; }

protected:
    std::unique_ptr<AMech::Surface> BuildSolverSurface() override;

private:
    KivVec3* m_radius;
};

class KivSurfSphere : public KivParamSurfAnalytical {
    KIV_RUNTIME_CLASS(KivSurfSphere)
    KivSurfSphere(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivVar& GetRadiusMember() const { return *m_radius; }
    double GetRadius() const { return m_radiusValue; }

protected:
    std::unique_ptr<AMech::Surface> BuildSolverSurface() override;

private:
    KivVar* m_radius;
    double m_radiusValue = 0.0;
};

class KivSurfTorus : public KivParamSurfAnalytical {
    KIV_RUNTIME_CLASS(KivSurfTorus)
    KivSurfTorus(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivVar& GetMajorRadiusMember() const { return *m_majorRadius; }
    KivVar& GetMinorRadiusMember() const { return *m_minorRadius; }

protected:
    std::unique_ptr<AMech::Surface> BuildSolverSurface() override;

private:
    KivVar* m_majorRadius;
    KivVar* m_minorRadius;
    double m_majorRadiusValue = 0.3;
    double m_minorRadiusValue = 0.2;
};
