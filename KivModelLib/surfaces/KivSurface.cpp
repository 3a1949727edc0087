/*
 * Ties surfaces to an owner reference frame and answers geometric queries by forwarding them to a
 * solver-side surface. For the parametric shapes, each design-variable evaluation updates the
 * members, raises the change count and asks BuildSolverSurface for a replacement; a null answer
 * keeps the present one. Queries depend on that evaluation having run, since without a solver
 * surface they leave their outputs as they were. The shapes at the end differ mainly in the
 * members they read and the solver type they create.
 */
#include "KivModelLib/surfaces/KivSurface.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/surfaces/KivDrawParamSurf.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "RUzod/geometry/Cylinder.h"
#include "RUzod/geometry/Ellipsoid.h"
#include "RUzod/geometry/Sphere.h"
#include "RUzod/geometry/Torus.h"
#include "core/AUsrMsg.h"
#include "core/Format.h"
#include "core/LogTarget.h"

#include <string>

namespace {

// The initial value is written at creation, so an optional member the model leaves out still has a
// usable number.
KivVar* Scalar(KivFolder* owner, const char* name, InitDemand demand, double initial) {
    auto* member = CreateMember<KivVar>(owner, name, demand, EvalMoment::DesignVar);
    member->Data()[0] = initial;
    return member;
}

// Off is only the starting value; the cylinder build asks IsDefinedInModel to tell an untouched
// switch from one the model set to off.
KivSwitchVar* HiddenSwitch(KivFolder* owner, const char* name) {
    auto* member = CreateMember<KivSwitchVar>(owner, name, InitDemand::Optional, EvalMoment::DesignVar,
                                              AccessLevel::Hidden);
    member->SetOn(false);
    return member;
}

// The state reported without an owner frame: at the global origin, unrotated and at rest.
const double kZero3[3] = {0.0, 0.0, 0.0};
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

} // namespace

// --- KivSurface ------------------------------------------------------------------------------------

KivSurface::KivSurface(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMechObject(owner, name, std::move(spec)), m_ownerFrame(KivRefFrame::DynamicCast(owner)) {
    // A wrong owner doesn't stop construction; m_ownerFrame is then null, and CountUpdate and
    // ConfigureHook raise the error.
    GetAcceptedOwners().Add(KivRefFrame::GetRuntimeClass(), true);
}

KivSurface::~KivSurface() = default;

// The static_cast is valid only after the runtime class check; a null object gives null.
KivSurface* KivSurface::DynamicCast(KivObject* object) {
    const KivRuntimeClass* runtimeClass = object != nullptr ? object->GetDynamicRuntimeClass() : nullptr;
    return runtimeClass != nullptr && runtimeClass->IsDerivedFrom(KivSurface::GetRuntimeClass())
               ? static_cast<KivSurface*>(object)
               : nullptr;
}

int KivSurface::GetElementIndexLowerBound(double*) const {
    return 0;
}

int KivSurface::GetElementIndexUpperBound(double*) const {
    return -1;
}

void KivSurface::CountUpdate() {
    KivMechObject::CountUpdate();
    // Checked before the push, so that a null frame never enters the referenced objects.
    if (m_ownerFrame == nullptr)
        throw AErrorInObject_OwnerNotAccepted(this, KivRefFrame::GetRuntimeClass(), true);
    ReferencedObjects().push_back(m_ownerFrame);
}

void KivSurface::ConfigureHook() {
    KivMechObject::ConfigureHook();
    if (m_ownerFrame == nullptr)
        throw AErrorInObject_OwnerNotAccepted(this, KivRefFrame::GetRuntimeClass(), true);
    ConfigureDependency(*m_ownerFrame);
}

// Nothing to write, as the base has 0 parameters. A class that raises GetParamCount must override
// both bounds, or its callers read unset values.
void KivSurface::GetParamLowerBounds(double*) const {}

void KivSurface::GetParamUpperBounds(double*) const {}

// Destroys the previous surface at once, so pointers from GetSolverSurface end here. KivSurfSTL
// relies on this to free its old mesh copy afterwards.
void KivSurface::SetSolverSurface(std::unique_ptr<AMech::Surface> surface) {
    m_solverSurface = std::move(surface);
}

// Logs and returns without throwing, so the calling query carries on with its output unwritten.
// Unlike the closest-point warnings, it's repeated on each call.
void KivSurface::ReportNotEquipped(const char* what) const {
    const KivRuntimeClass* runtimeClass = GetDynamicRuntimeClass();
    LogTargets::Kivlang.Critical.Log(
        "\nERROR  :   " +
        FormatString("Surface '%s' is not fully equipped: ", KivObject::GetCompleteName(this).c_str()) +
        FormatString("The function for finding '%s' is not ready for this type (%s) of surface yet", what,
                     runtimeClass != nullptr ? runtimeClass->GetClassName().c_str() : "") +
        "\n");
}

void KivSurface::EvalPoint(double* point, const double* q, const KivObject*) {
    if (m_solverSurface == nullptr)
        ReportNotEquipped("points");
    else
        m_solverSurface->GetPoint(point, q);
}

void KivSurface::EvalNormal(double* normal, const double* q, const KivObject*) {
    if (m_solverSurface == nullptr)
        ReportNotEquipped("normals");
    else
        m_solverSurface->GetNormal(normal, q);
}

// False means only that there is no solver surface. A search that reports an error still answers
// true, with the parameters the solver left in q.
bool KivSurface::ClosestPoint(const double* p, double* q, const KivObject* requester, bool searchStart) {
    if (m_solverSurface == nullptr)
        return false;
    // The insertion below runs only on an error and succeeds once per pair of requester and
    // reason: a thousand failing steps of one requester give one warning, while a second requester
    // gets its own. Reasons are compared by pointer, not by text, so this needs what() to return
    // the same address for the same reason.
    const t_ErrVal result = m_solverSurface->FindClosestPoint(p, q, searchStart);
    // Every step of an analysis may ask again: the first failure of each kind is told, with the
    // surface's source, and the rest are not.
    if (result.IsError() && m_closestPointWarnings.insert({requester, result.what()}).second) {
        const std::string source = DescribeSource();
        const std::string text = std::string(result.what()) + (source.empty() ? "" : " (" + source + ")") +
                                 " This warning is given once per analysis.";
        AWarningMechSystem_NonUniqueClosestPoint(requester, this, text.c_str()).Report(__FILE__, __LINE__);
    }
    return true;
}

void KivSurface::ClearUpdateStamps() {
    KivMechObject::ClearUpdateStamps();
    // Without this, a second analysis would stay silent about failures already told in the first.
    m_closestPointWarnings.clear();
}

// The point p is needed besides q because the result depends on distance: around a sphere, the
// same sideways step turns the normal less the farther out p lies.
void KivSurface::EvalNormalDerivatives(double* m, const double* q, const double* p, const KivObject*) {
    if (m_solverSurface == nullptr)
        ReportNotEquipped("normal derivatives");
    else
        m_solverSurface->GetNormalDerivative(m, q, p);
}

// Like the five getters below, falls back to a constant without a frame, so callers need no null
// check for that case.
const double* KivSurface::GetFramePos() const {
    return m_ownerFrame != nullptr ? m_ownerFrame->GetPosition() : kZero3;
}

const double* KivSurface::GetFrameAxes() const {
    return m_ownerFrame != nullptr ? m_ownerFrame->GetAxes() : kIdentity;
}

const double* KivSurface::GetFrameVel() const {
    return m_ownerFrame != nullptr ? m_ownerFrame->GetVelocity() : kZero3;
}

const double* KivSurface::GetFrameAcc() const {
    return m_ownerFrame != nullptr ? m_ownerFrame->GetAcceleration() : kZero3;
}

const double* KivSurface::GetFrameOmega() const {
    return m_ownerFrame != nullptr ? m_ownerFrame->GetOmega() : kZero3;
}

const double* KivSurface::GetFrameOmegaDot() const {
    return m_ownerFrame != nullptr ? m_ownerFrame->GetOmegaDot() : kZero3;
}

// --- KivParamSurf ----------------------------------------------------------------------------------

KivParamSurf::KivParamSurf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivSurface(owner, name, std::move(spec)),
      m_viewSurface(
          CreateMember<KivDrawParamSurf>(this, "viewSurface", InitDemand::Optional, EvalMoment::Const)) {
    // Hidden until ConfigureHook has seen what the model defines.
    m_viewSurface->GetVisible().SetOn(false);
    m_viewSurface->SetBuiltIn(true);
}

KivParamSurf::~KivParamSurf() = default;

void KivParamSurf::GetParamLowerBounds(double* q) const {
    q[0] = -1.0;
    q[1] = -1.0;
}

void KivParamSurf::GetParamUpperBounds(double* q) const {
    q[0] = 1.0;
    q[1] = 1.0;
}

std::uint32_t KivParamSurf::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t result = KivSurface::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::DesignVar)
        return result;
    // Counts evaluations, so it also grows when BuildSolverSurface returns null and the surface
    // stays. Users may redraw needlessly but don't miss a rebuild.
    ++m_changeCount;
    if (std::unique_ptr<AMech::Surface> built = BuildSolverSurface())
        SetSolverSurface(std::move(built));
    return result;
}

bool KivParamSurf::MomentHook(EvalMoment moment) {
    return KivSurface::MomentHook(moment) || moment == EvalMoment::DesignVar;
}

// The base hook runs at every moment, but at DesignVar its answer gives way to true. The
// evaluation is a virtual call, so an override in a derived class takes part.
bool KivParamSurf::ReevaluationHook(EvalMoment moment) {
    const bool answer = KivSurface::ReevaluationHook(moment);
    if (moment != EvalMoment::DesignVar)
        return answer;
    EvaluateMembersAtMoment(EvalMoment::DesignVar);
    return true;
}

std::unique_ptr<AMech::Surface> KivParamSurf::BuildSolverSurface() {
    return nullptr;
}

// Added whether visible or not; visibility is a separate switch on the drawing.
void KivParamSurf::AddDrawObjects(KivDrawObjectSet& drawObjects) {
    KivSurface::AddDrawObjects(drawObjects);
    drawObjects.Insert(m_viewSurface);
}

void KivParamSurf::ConfigureHook() {
    KivSurface::ConfigureHook();
    // A Visible set in the model wins, even when it's off.
    if (m_viewSurface->GetVisible().IsDefinedInModel())
        return;
    KivDrawObjectSet own;
    CollectDrawings(own);
    if (own.empty() && IsDefaultVisibilityOn("KivParamSurfOnOff"))
        m_viewSurface->GetVisible().SetOn(true);
}

// --- The closed-form surfaces ----------------------------------------------------------------------

KivSurfCylinder::KivSurfCylinder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivParamSurfAnalytical(owner, name, std::move(spec)),
      m_radius(CreateMember<KivVar>(this, "Radius", InitDemand::Obligatory, EvalMoment::DesignVar)),
      m_length(CreateMember<KivVar>(this, "Length", InitDemand::Obligatory, EvalMoment::DesignVar)),
      m_capRatio(Scalar(this, "CapRatio", InitDemand::Optional, 0.1)),
      m_capRatio2(Scalar(this, "CapRatio2", InitDemand::Optional, 0.1)),
      m_circularCap(HiddenSwitch(this, "CircularCap")), m_circularCap2(HiddenSwitch(this, "CircularCap2")) {}

std::unique_ptr<AMech::Surface> KivSurfCylinder::BuildSolverSurface() {
    const double radius = m_radius->Data()[0];
    const double length = m_length->Data()[0];
    const double capRatio = m_capRatio->Data()[0];
    // The followed value is written into the member too, so its readers see what was built:
    // CapRatio 0.25 with CapRatio2 unset gives 0.25 at both ends, not the initial 0.1.
    if (!m_capRatio2->IsDefinedInModel())
        m_capRatio2->Data()[0] = capRatio;
    const double capRatio2 = m_capRatio2->Data()[0];
    const bool circularCap = m_circularCap->IsOn();
    // Unlike the ratio, the followed switch isn't written back; IsCircularCap2 gives the effective
    // value, the member doesn't.
    const bool circularCap2 = m_circularCap2->IsDefinedInModel() ? m_circularCap2->IsOn() : circularCap;
    // Tests the resolved values. With CapRatio 0.5, CapRatio2 1.0 and only CircularCap on, the
    // second cap turns circular as well and its ratio of exactly 1.0 is refused. With both
    // switches off, a ratio of 1.5 passes.
    if ((capRatio >= 1.0 && circularCap) || (capRatio2 >= 1.0 && circularCap2))
        FatalObjectError(this,
                         "Circular cap is set and CapRatio is higher than 1.0. Circular cap can't have a "
                         "CapRatio above 1.0.");
    // Stored only after the check, so a refused build leaves the getters describing the surface
    // still in place.
    m_radiusValue = radius;
    m_lengthValue = length;
    m_capRatioValue = capRatio;
    m_capRatio2Value = capRatio2;
    m_circularCapValue = circularCap;
    m_circularCap2Value = circularCap2;
    return std::make_unique<AMech::Cylinder>(radius, length, capRatio, capRatio2, circularCap, circularCap2);
}

KivSurfEllipsoid::KivSurfEllipsoid(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivParamSurfAnalytical(owner, name, std::move(spec)),
      m_radius(CreateMember<KivVec3>(this, "Radius", InitDemand::Obligatory, EvalMoment::DesignVar)) {}

// No copy of the semi-axes is kept, so GetRadiusMember gives the present member, which may be
// newer than the surface.
std::unique_ptr<AMech::Surface> KivSurfEllipsoid::BuildSolverSurface() {
    const double* r = m_radius->Data().DoubleElements();
    return std::make_unique<AMech::Ellipsoid>(r[0], r[1], r[2]);
}

KivSurfSphere::KivSurfSphere(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivParamSurfAnalytical(owner, name, std::move(spec)),
      m_radius(CreateMember<KivVar>(this, "Radius", InitDemand::Obligatory, EvalMoment::DesignVar)) {}

std::unique_ptr<AMech::Surface> KivSurfSphere::BuildSolverSurface() {
    // Keeps the radius used for the build; GetRadius answers 0 before the first one and doesn't
    // follow later edits until the next.
    m_radiusValue = m_radius->Data()[0];
    return std::make_unique<AMech::Sphere>(m_radiusValue);
}

KivSurfTorus::KivSurfTorus(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivParamSurfAnalytical(owner, name, std::move(spec)),
      m_majorRadius(Scalar(this, "MajorRadius", InitDemand::Obligatory, 0.3)),
      m_minorRadius(Scalar(this, "MinorRadius", InitDemand::Obligatory, 0.2)) {}

// Radii of 0.3 and 0.2 give a ring lying between 0.1 and 0.5 from the z axis.
std::unique_ptr<AMech::Surface> KivSurfTorus::BuildSolverSurface() {
    m_majorRadiusValue = m_majorRadius->Data()[0];
    m_minorRadiusValue = m_minorRadius->Data()[0];
    return std::make_unique<AMech::Torus>(m_majorRadiusValue, m_minorRadiusValue);
}
