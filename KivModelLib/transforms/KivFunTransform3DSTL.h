#pragma once
// KivFunTransform3DSTL: the radial-basis morphing transform whose landmarks come from surfaces.
// The model names source and target surfaces (surface files, each scaled by its ScaleXYZ, and
// the STL surfaces of the model) and a number of landmarks; the transform takes every h-th
// source vertex as a landmark, finds its partner on the target surfaces (the closest point, or
// the target vertex of the same index), fits the radial-basis interpolation to the pairs and
// maps every point with it:
//
//   KivFunTransform3DSTL Morph = {
//     FileName0 = "femur_generic.stl";  SurfaceObjects1 = {&Main.Subject.Femur};
//     NumPoints = 200;  PolynomDegree = 1;  RBFDef = { Type = RBF_ThinPlate; };
//   };
//
// The surfaces are compared with the state the landmarks were taken from whenever an input may
// have changed; only a vertex moved by more than 1e-5 takes new landmarks and refits. The
// source surfaces go through the pre-transforms first. "PolynomCoefs" is sized like the
// polynomial but never used: the polynomial part always comes from the fit.

#include "KivModelLib/surfaces/STLLandmarks.h"
#include "KivStd/functions/KivFunTransform3D.h"
#include "RUzod/linalg/MatrixFC.h"

#include <memory>
#include <vector>

class KivIntVar;
class KivMatrix;
class KivStyleBoundingBox;
class KivStyleRBFFun;
class KivSurfFile;
class KivSurfSTL;
class KivSwitchVar;

class KivFunTransform3DSTL : public KivFunTransform3D {
    KIV_RUNTIME_CLASS(KivFunTransform3DSTL)
    KivFunTransform3DSTL(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivFunTransform3DSTL() override;

    // At DesignVar: the landmark count and the polynomial degree, "PolynomCoefs" as zeros when
    // the model left it out, and the checks of the surface lists and of "NumPoints".
    bool MomentHook(EvalMoment moment) override;
    bool ReevaluationHook(EvalMoment moment) override;
    // At Const the surface files are loaded and scaled, and the landmarks made to follow the STL
    // surfaces and the pre-transforms; at DesignVar the checks of the matching modes.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    void AddMemberDependencies(KivValue& dependent, bool add) override;
    // Refits when "UpdFunData" changed since the last fit, then maps the point.
    void TransformPoint(double* out, const double* in, KivMonoFunction* caller) override;

    // The evaluation of "_UpdSurfaces": compares the surfaces with those the landmarks were
    // taken from and, when a vertex moved by more than 1e-5, takes the landmarks anew and counts.
    void BuildSurfaceLandmarks();

    KivIntVar& GetUpdSurfaces() const { return *m_updSurfaces; }
    KivMatrix& GetBoundingBoxPoints() const { return *m_boundingBoxPoints; }
    // The source landmarks of the last build: points, stride and count per source mesh.
    const STLLandmarks::SourcePick& GetSourcePick() const { return m_pick; }
    // The landmark targets and the centres of the last fit (landmarks, then box points).
    const RUzod::LinAlg::MatrixFC<double>& GetTargets() const { return Targets; }
    const RUzod::LinAlg::MatrixFC<double>& GetCentres() const { return Centres; }

private:
    using OwnedMeshes = std::vector<std::unique_ptr<RUzod::CKivSurfFile>>;

    // The meshes of the files (scaled copies), then those of the STL surfaces of the list.
    STLLandmarks::Meshes CurrentSurfaces(const OwnedMeshes& files, const KivObjectPtrArray& objects) const;
    // The meshes of the STL surfaces of the list, brought up to date.
    static std::vector<KivSurfSTL*> SurfaceObjects(const KivObjectPtrArray& objects);
    void Fit();

    // --- The model's members ----------------------------------------------------------------
    KivStyleRBFFun* m_rbfDef;
    KivSurfFile* m_fileName0;
    KivVec3* m_scale0;
    KivObjectPtrArray* m_surfaceObjects0;
    KivIntVar* m_updSurfaces;
    KivSurfFile* m_fileName1;
    KivVec3* m_scale1;
    KivObjectPtrArray* m_surfaceObjects1;
    KivIntVar* m_numPoints;
    KivSwitchVar* m_closestPointMatching;
    KivSwitchVar* m_surfaceCorrespondence;
    KivIntVar* m_polynomDegree;
    KivMatrix* m_polynomCoefs;
    KivStyleBoundingBox* m_boundingBox;
    KivMatrix* m_boundingBoxPoints;
    KivSwitchVar* m_boundingBoxOnOff;

    // --- The surfaces -------------------------------------------------------------------------
    OwnedMeshes ScaledSourceFiles, ScaledTargetFiles;
    OwnedMeshes PretransformedSources;
    OwnedMeshes SourceSnapshot, TargetSnapshot;
    bool SourceChanged = true, TargetChanged = true;

    // --- The landmarks and the fit ------------------------------------------------------------
    STLLandmarks::SourcePick m_pick;
    int BoxPointCount = 0;
    int KernelCode = 3;
    int PolyDegree = -1;
    int PolyTermCount = 0;
    RUzod::LinAlg::MatrixFC<double> Centres, Targets, Weights, PolyCoefs;
};
