/*
 * Draws a parametric surface by standing between its owner, the surface, and the scene's grid,
 * which samples points and normals through this object. Nearly everything goes through GetSurface,
 * and each query has a fallback for when there is none, so callers need not check first. The mesh
 * getters keep a triangulated copy that is renewed by comparing change counts. BuildSceneComposite
 * creates the scene objects and hands them this drawing as their source.
 */
#include "KivModelLib/surfaces/KivDrawParamSurf.h"

#include "KivModelLib/surfaces/KivSurface.h"
#include "KivModelLib/surfaces/ZEPDrawParamSurf.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/interaction/ZEPSceneBuild.h"

KivDrawParamSurf::KivDrawParamSurf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObjectRigidFormatted(owner, name, std::move(spec)),
      m_wireFrameOnOff(
          CreateMember<KivSwitchVar>(this, "WireFrameOnOff", InitDemand::Optional, EvalMoment::Const)) {
    m_wireFrameOnOff->SetOn(false);
    for (int i = 0; i < 3; ++i)
        GetRGB().Data()[i] = 0.65;
    // The inherited list is emptied first, since adding alone would leave the owners accepted by
    // the base class in place.
    GetAcceptedOwners().Clear();
    GetAcceptedOwners().Add(KivParamSurf::GetRuntimeClass(), true);
}

// The run-time class is checked before the static_cast, so a missing owner or one of another class
// gives null instead of a wrongly typed pointer.
KivParamSurf* KivDrawParamSurf::GetSurface() const {
    KivObject* owner = GetOwner();
    const KivRuntimeClass* runtimeClass = owner != nullptr ? owner->GetDynamicRuntimeClass() : nullptr;
    return runtimeClass != nullptr && runtimeClass->IsDerivedFrom(KivParamSurf::GetRuntimeClass())
               ? static_cast<KivParamSurf*>(owner)
               : nullptr;
}

std::array<double, 3> KivDrawParamSurf::GetScaleXYZValues() const {
    const KivVec3& scale = GetScaleXYZ();
    return {scale.Data()[0], scale.Data()[1], scale.Data()[2]};
}

// The box has no extent and ignores the size of the surface: a frame at (1, 2, 3) gives {1, 2, 3,
// 1, 2, 3}. Nothing is sampled for it.
std::array<double, 6> KivDrawParamSurf::GetBoundingBox() const {
    const KivParamSurf* surface = GetSurface();
    const double* r = surface != nullptr ? surface->GetPosition() : nullptr;
    if (r == nullptr)
        return {0, 0, 0, 0, 0, 0};
    return {r[0], r[1], r[2], r[0], r[1], r[2]};
}

// Either mesh getter brings points and normals up to date together, so calling both samples once
// while the count stands still. The reference is to the member itself, whose contents a later
// refresh replaces.
const std::vector<float>& KivDrawParamSurf::GetMeshPoints() {
    RefreshMesh();
    return m_meshPoints;
}

const std::vector<float>& KivDrawParamSurf::GetMeshNormals() {
    RefreshMesh();
    return m_meshNormals;
}

void KivDrawParamSurf::RefreshMesh() {
    // While the surface cannot be sampled the previous mesh stays, which is empty if there never
    // was one.
    if (!IsSampleable())
        return;
    // A stored count of -1 forces the first sampling even at change count 0. After sampling at 5,
    // a count of 5 keeps the mesh and 6 renews it.
    if (m_meshChangeCount >= 0 && GetChangeCount() <= m_meshChangeCount)
        return;
    // The tessellation calls back into this object for the parameter bounds, points and normals.
    ZEP::ParamSurfaceMesh mesh = ZEP::TessellateParamSurface(*this);
    m_meshPoints = std::move(mesh.points);
    m_meshNormals = std::move(mesh.normals);
    // Read after the sampling, so an increase caused by the sampling itself does not trigger
    // another one.
    m_meshChangeCount = GetChangeCount();
}

const double* KivDrawParamSurf::GetPosition() const {
    const KivParamSurf* surface = GetSurface();
    return surface != nullptr ? surface->GetPosition() : nullptr;
}

const double* KivDrawParamSurf::GetAxes() const {
    const KivParamSurf* surface = GetSurface();
    return surface != nullptr ? surface->GetAxes() : nullptr;
}

bool KivDrawParamSurf::IsSampleable() const {
    const KivParamSurf* surface = GetSurface();
    return surface != nullptr && surface->GetSolverSurface() != nullptr;
}

// Without a surface the parameter box runs from -1 to 1 in both directions, a range that is not
// empty.
std::array<double, 2> KivDrawParamSurf::GetParamLowerBounds() const {
    std::array<double, 2> q{-1.0, -1.0};
    if (const KivParamSurf* surface = GetSurface())
        surface->GetParamLowerBounds(q.data());
    return q;
}

std::array<double, 2> KivDrawParamSurf::GetParamUpperBounds() const {
    std::array<double, 2> q{1.0, 1.0};
    if (const KivParamSurf* surface = GetSurface())
        surface->GetParamUpperBounds(q.data());
    return q;
}

ZEP::Vec3d KivDrawParamSurf::GetPoint(double u, double v) {
    double point[3] = {0.0, 0.0, 0.0};
    const double q[2] = {u, v};
    if (KivParamSurf* surface = GetSurface())
        surface->EvalPoint(point, q, this);
    return {point[0], point[1], point[2]};
}

// Without a surface the result is the zero vector, so a caller cannot count on unit length in that
// case.
ZEP::Vec3d KivDrawParamSurf::GetNormal(double u, double v) {
    double normal[3] = {0.0, 0.0, 0.0};
    const double q[2] = {u, v};
    if (KivParamSurf* surface = GetSurface())
        surface->EvalNormal(normal, q, this);
    return {normal[0], normal[1], normal[2]};
}

std::int64_t KivDrawParamSurf::GetChangeCount() const {
    const KivParamSurf* surface = GetSurface();
    return surface != nullptr ? surface->GetChangeCount() : 0;
}

ZEP::ZEPObject* KivDrawParamSurf::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                      ZEP::ZEPCompositeObject* parent, bool part) {
    const ZEP::Vec3d colour(GetRGB().Data()[0], GetRGB().Data()[1], GetRGB().Data()[2]);
    const ZEP::Vec3d unit(1.0, 1.0, 1.0);
    // Both scene objects get a unit scale here, not the "ScaleXYZ" values.
    auto* sceneObject = new ZEP::ZEPDrawParamSurf(container, parent, this, unit, colour, false, part);
    sceneObject->SetObject(this);
    SetSceneComposite(sceneObject);
    // The leaf is given this drawing as its source and not a finished mesh, so the drawing has to
    // exist for as long as the leaf samples it.
    auto* grid = new ZEP::ZEPPrimitiveParamGeometry(container, sceneObject, this, unit, colour, true);
    grid->SetOpacity(GetOpacity().Data()[0], ZEP::CommonView, ZEP::FilterAll);
    grid->SetWireframe(m_wireFrameOnOff->IsOn(), ZEP::CommonView);
    sceneObject->AddChild(grid);
    sceneObject->SetSurfacePrimitive(grid);
    // An invisible drawing is still built in full and only hidden, so its scene objects exist
    // either way.
    if (!GetVisible().IsOn())
        sceneObject->SetVisible(false, ZEP::CommonView, ZEP::FilterAll);
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    return sceneObject;
}
