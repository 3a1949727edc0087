/*
 * Computes the contact force between two triangle-mesh surfaces and hands it to the multibody
 * force machinery as twelve generalized components. The constructor creates the outputs,
 * parameters and four kinematic measures, and configuration then resolves the first two surfaces
 * into master and slave and checks them. At each force update the contact is computed in the
 * master frame, turned to global axes, stored in the output members and copied into Fin in the
 * same order as the measure coordinates. The contact objects are built lazily, kept between
 * updates, and dropped at the design moment so that changed parameters take effect.
 */
#include "KivModelLib/forces/KivForceSurfaceContact.h"

#include "KivModelLib/forces/KivDrawForce.h"
#include "KivModelLib/forces/KivDrawForceSurface.h"
#include "KivModelLib/mechanics/KivKinLinear.h"
#include "KivModelLib/mechanics/KivKinRotational.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/surfaces/KivSurfSTL.h"
#include "KivModelLib/surfaces/KivSurface.h"
#include "KivStd/functions/KivParamFun.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/KivSwitchVar.h"
#include "RUzod/geometry/ASurfSurfKinVertexDist.h"
#include "RUzod/geometry/Surface.h"
#include "RUzod/linalg/Vec3.h"
#include "core/Format.h"
#include "core/LogStream.h"
#include "core/LogTarget.h"

#include <algorithm>
#include <cmath>

using RUzod::Vec3::Cross;
using RUzod::Vec3::Dot;
using RUzod::Vec3::Length;
using RUzod::Vec3::MulMat;
using RUzod::Vec3::MulMatT;

namespace {

// Results are created with initialization denied, so a model can read them but not set them, and
// with the ForceVar moment because ComputeContact fills them during the force stage.
KivVec3* Output(KivFolder* owner, const char* name) {
    return CreateMember<KivVec3>(owner, name, InitDemand::Denied, EvalMoment::ForceVar);
}

// The value written here is the starting default, for example 100000 for MaxDepth.
KivVar* Number(KivFolder* owner, const char* name, InitDemand demand, EvalMoment moment, double value) {
    auto* made = CreateMember<KivVar>(owner, name, demand, moment);
    made->Data()[0] = value;
    return made;
}

KivSwitchVar* Switch(KivFolder* owner, const char* name, bool on) {
    auto* made = CreateMember<KivSwitchVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
    made->SetOn(on);
    return made;
}

// Each lookup by name is checked before use, so a member that is absent or of another type simply
// keeps the measure's own default instead of failing.
KivKinMeasure* Orientation(KivFolder* owner, const char* name) {
    auto* orientation = CreateMember<KivKinRotational>(owner, name, InitDemand::Optional, EvalMoment::Const);
    // The rotation vector with the frame's angular velocity in global axes: the moment's work
    // rate is M · omega.
    const KivEnumStateTable& types = KivKinRotationalType::GetEnumStates();
    // The size test guards the index into the state table, since RotVector is used directly as a
    // position in it.
    if (auto* type = dynamic_cast<KivEnum*>(orientation->FindMemberByName(ACollectedStr::Collect("Type")));
        type != nullptr && types.size() > static_cast<std::size_t>(KivKinRotational::RotVector))
        type->Data()[0] = types[static_cast<std::size_t>(KivKinRotational::RotVector)];
    for (const char* onOff : {"AngVelOnOff", "AngVelGlobal"})
        if (auto* value =
                dynamic_cast<KivSwitchVar*>(orientation->FindMemberByName(ACollectedStr::Collect(onOff))))
            value->SetOn(true);
    if (auto* ref = dynamic_cast<KivVar*>(orientation->FindMemberByName(ACollectedStr::Collect("Ref"))))
        ref->Data()[0] = -1.0;
    return orientation;
}

void Zero(KivVec3& vector) {
    for (int k = 0; k < 3; ++k)
        vector.Data()[k] = 0.0;
}

void Store(KivVec3& vector, const double* values) {
    for (int k = 0; k < 3; ++k)
        vector.Data()[k] = values[k];
}

} // namespace

// The initializers run in the order in which the header declares the fields. The four measures are
// created here, before the model can add any, which is what lets ConfigureHook recognize them by
// position.
KivForceSurfaceContact::KivForceSurfaceContact(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivAppliedForce(owner, name, std::move(spec)),
      m_view(CreateMember<KivDrawForceSurface>(this, "viewForceSurface", InitDemand::Optional,
                                               EvalMoment::Const)),
      m_measures{CreateMember<KivKinLinear>(this, "Linear0", InitDemand::Optional, EvalMoment::Const),
                 Orientation(this, "Orientation0"),
                 CreateMember<KivKinLinear>(this, "Linear1", InitDemand::Optional, EvalMoment::Const),
                 Orientation(this, "Orientation1")},
      m_fMaster(Output(this, "Fmaster")), m_fSlave(Output(this, "Fslave")),
      m_mMaster(Output(this, "Mmaster")), m_mSlave(Output(this, "Mslave")), m_mCop(Output(this, "Mcop")),
      m_cop(Output(this, "COP")),
      m_contactArea(CreateMember<KivVar>(this, "ContactArea", InitDemand::Denied, EvalMoment::ForceVar)),
      m_maxPenetration(
          CreateMember<KivVar>(this, "MaxPenetration", InitDemand::Denied, EvalMoment::ForceVar)),
      m_refinementMaster(
          CreateMember<KivIntVar>(this, "MeshRefinementMaster", InitDemand::Optional, EvalMoment::Const)),
      m_refinementSlave(
          CreateMember<KivIntVar>(this, "MeshRefinementSlave", InitDemand::Optional, EvalMoment::Const)),
      m_pressureModule(Number(this, "PressureModule", InitDemand::Obligatory, EvalMoment::DesignVar, 1000.0)),
      m_minDepth(Number(this, "MinDepth", InitDemand::Optional, EvalMoment::DesignVar, 0.0)),
      m_maxDepth(Number(this, "MaxDepth", InitDemand::Optional, EvalMoment::DesignVar, 100000.0)),
      m_singleSided(Switch(this, "SingleSidedOnOff", false)),
      m_forceViewOnOff(Switch(this, "ForceViewOnOff", true)),
      m_thresholdMaster(CreateMember<KivFloatVar>(this, "ProjectionThresholdMaster", InitDemand::Optional,
                                                  EvalMoment::Const)),
      m_thresholdSlave(CreateMember<KivFloatVar>(this, "ProjectionThresholdSlave", InitDemand::Optional,
                                                 EvalMoment::Const)),
      m_surfacePick(KivPick<KivSurface, KivPick_PickPolicy<KivSurface>>::Create(this)),
      m_functionPick(KivPick<KivParamFun, KivPick_PickPolicy<KivParamFun>>::Create(this)),
      m_measurePick(KivPick<KivKinMeasure, KivPick_PickPolicy<KivKinMeasure>>::Create(this)) {
    // The view starts hidden; ConfigureHook may switch it on once it knows whether the model sets
    // the visibility or brings its own drawings.
    m_view->GetVisible().SetOn(false);
    m_view->SetBuiltIn(true);
    m_refinementMaster->Data()[0] = 0;
    m_refinementSlave->Data()[0] = 0;
    m_thresholdMaster->Data()[0] = 0.0;
    m_thresholdSlave->Data()[0] = 0.0;
    // The surfaces are given by the model; more or fewer than two are reported by the
    // configuration with the contact's own messages.
    GetExpectedMembers().Remove(KivKinMeasure::GetRuntimeClass());
    // Frames are not given to the contact directly: CollectRefFrames takes them from the surfaces.
    GetExpectedMembers().Remove(KivRefFrame::GetRuntimeClass());
    GetExpectedMembers().Expect(KivSurface::GetRuntimeClass(), 0, 0, 0);
    GetExpectedMembers().Expect(KivParamFun::GetRuntimeClass(), 0, 1, 0);
    // The measures are internal, so neither they nor their members can be initialized by the
    // model. They share this force's frame collection and expect no frame of their own.
    for (KivKinMeasure* measure : m_measures) {
        measure->GetMemberSpec().SetInitDemand(InitDemand::Denied);
        measure->SetMembersInitDemand(InitDemand::Denied);
        measure->UseRefFrames(&GetRefFramesMember());
        measure->GetExpectedMembers().Remove(KivRefFrame::GetRuntimeClass());
    }
    // The outputs are made dependent on time when the object has a member named t, so anything
    // derived from them is seen as time-varying too.
    if (KivValue* time = dynamic_cast<KivValue*>(FindMemberByName(ACollectedStr::Collect("t"))))
        for (KivValue* output : std::initializer_list<KivValue*>{
                 m_fMaster, m_fSlave, m_mMaster, m_mSlave, m_mCop, m_cop, m_contactArea, m_maxPenetration})
            output->AddDependency(time);
    // During construction this virtual call resolves to this class's own version, even if a
    // derived class overrides it.
    UseKinMeasureArr(nullptr);
    EvaluateKinMeasureArr();
}

KivForceSurfaceContact::~KivForceSurfaceContact() = default;

// Coordinate c of measure m lands at 3 * m + c, so the second component of Linear1 (m = 2, c = 1)
// is number 7. UpdateForce writes Fin in this same order, pairing each force with a translation
// and each moment with a rotation; change one and the other must follow.
void KivForceSurfaceContact::EvaluateKinMeasureArr() {
    SetKinMeasureCount(12);
    for (int m = 0; m < 4; ++m)
        for (int c = 0; c < 3; ++c)
            SetKinMeasure(m_measures[m], c, 3 * m + c);
}

// Reads the surfaces member directly because m_master and m_slave are set only in ConfigureHook.
// Surfaces after the second are ignored.
void KivForceSurfaceContact::CollectRefFrames() {
    KivAppliedForce::CollectRefFrames();
    KivObjectPtrArray& surfaces = GetSurfacesMember();
    const int n = surfaces.Data().GetCount();
    for (int s = 0; s < std::min(n, 2); ++s) {
        auto* surface = KivSurface::DynamicCast(surfaces.GetObjectAt(s));
        if (surface == nullptr)
            continue;
        // Surface 0 feeds measures 0 and 1, surface 1 feeds measures 2 and 3: one translation and
        // one rotation for each frame.
        for (KivKinMeasure* measure : {m_measures[2 * s], m_measures[2 * s + 1]}) {
            measure->SetRefFrameCount(1);
            measure->SetRefFrame(surface->GetRefFrame(), 0);
        }
    }
}

void KivForceSurfaceContact::ConfigureHook() {
    m_surfaceCount = m_surfacePick->GetSize();
    // The GetAt(0) and GetAt(1) calls further down rely on this check, as they do no bounds test
    // of their own.
    if (m_surfaceCount < 2)
        FatalObjectError(this, "At least two Surfaces must be specified for contact definition.");
    if (m_surfaceCount > 2) {
        const std::string objectName = KivObject::GetCompleteName(this);
        LogStream(LogTargets::Kivlang.AtLevel(LogWarning)) << FormatString(
            "WARNING: KivForceSurfaceContact '%s' will only apply force to the first two of the %d defined "
            "points\n",
            objectName.c_str(), m_surfaceCount);
    }
    // Every listed surface is configured and checked, including those beyond the second that
    // receive no force. The surface and its frame are configured before anything below uses them.
    for (int i = 0; i < m_surfaceCount; ++i) {
        KivSurface* surface = m_surfacePick->GetAt(i);
        ConfigureDependency(*surface);
        if (KivRefFrame* frame = surface->GetRefFrame())
            ConfigureDependency(*frame);
        surface->CheckOpenSurface();
        surface->CheckDegenerateTriangles();
    }
    // The order in the model decides the roles: the first surface is the master, the second the
    // slave.
    m_master = m_surfacePick->GetAt(0);
    m_slave = m_surfacePick->GetAt(1);
    // The own four measures come first among the measures; any further one is the model's.
    const int measures = m_measurePick->GetSize();
    // The measures found must match the own four one by one, in order. A fifth one fails at once
    // through the count, and a foreign one among the first four fails the pointer comparison.
    bool own = measures <= 4;
    for (int i = 0; own && i < measures; ++i)
        own = m_measurePick->GetAt(i) == m_measures[i];
    if (!own)
        FatalObjectError(this,
                         "Wrong kinematic measures; measures should not be added to this type of object");
    for (KivKinMeasure* measure : m_measures)
        ConfigureDependency(*measure);
    KivAppliedForce::ConfigureHook();
    // An explicit visibility in the model wins. Otherwise the built-in view is shown only if the
    // contact owns no drawing besides its two standard ones and the default setting allows it.
    if (!m_view->GetVisible().IsDefinedInModel()) {
        KivDrawObjectSet drawings;
        CollectOwnDrawObjects(drawings);
        bool user = false;
        for (KivDrawObject* drawing : drawings)
            user = user || (drawing != m_view && drawing != &GetViewForce());
        if (!user && IsDefaultVisibilityOn("KivForceSurfaceOnOff"))
            m_view->GetVisible().SetOn(true);
    }
    // Null means no parametric function was given. The pointer is passed on when the contact
    // objects are constructed, so it must be set before the first ComputeContact.
    m_pressure = m_functionPick->GetSize() > 0 ? m_functionPick->GetAt(0) : nullptr;
    if (dynamic_cast<KivSurfSTL*>(m_master) == nullptr)
        FatalObjectError(this, "KivSurfSTL expected as master surface for contact calculation");
    if (dynamic_cast<KivSurfSTL*>(m_slave) == nullptr)
        FatalObjectError(this, "KivSurfSTL surface expected as slave surface for contact calculation");
}

void KivForceSurfaceContact::ResetForMoment(EvalMoment moment) {
    KivAppliedForce::ResetForMoment(moment);
    if (moment == EvalMoment::VelVar)
        for (KivVec3* output : {m_fMaster, m_fSlave, m_mMaster, m_mSlave, m_cop})
            Zero(*output);
}

std::uint32_t KivForceSurfaceContact::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivAppliedForce::EvaluateMembersAtMoment(moment);
    if (moment == EvalMoment::DesignVar) {
        // Written as a negated comparison so that equal limits fail, and so does a NaN in either
        // one.
        if (!(m_minDepth->Data()[0] < m_maxDepth->Data()[0]))
            FatalObjectError(this, "MinDepth has to be less than MaxDepth.");
        DropContacts();
    }
    if (moment == EvalMoment::DesignVar || moment == EvalMoment::VelVar)
        return answer | 1u;
    return answer;
}

// Clearing the geometry pointers along with the contact objects makes ComputeContact fetch the
// solver surfaces again. Until then the contact point accessors return null and PressureScale
// returns 0.
void KivForceSurfaceContact::DropContacts() {
    m_forward.reset();
    m_reverse.reset();
    m_masterGeometry = nullptr;
    m_slaveGeometry = nullptr;
}

// Runs a forward pass with the master's vertices against the slave and, unless single-sided, a
// reverse pass with the roles swapped. Both results are combined in master axes before the global
// outputs are derived. If a surface or its geometry is missing it returns early and leaves the
// outputs as they were.
void KivForceSurfaceContact::ComputeContact() {
    if (m_master == nullptr || m_slave == nullptr)
        return;
    if (m_masterGeometry == nullptr || m_slaveGeometry == nullptr) {
        m_masterGeometry = m_master->GetSolverSurface();
        m_slaveGeometry = m_slave->GetSolverSurface();
    }
    if (m_masterGeometry == nullptr || m_slaveGeometry == nullptr)
        return;
    const bool singleSided = m_singleSided->IsOn();
    m_module = m_pressureModule->Data()[0];
    const double minDepth = m_minDepth->Data()[0];
    const double maxDepth = m_maxDepth->Data()[0];
    const double thresholdMaster = m_thresholdMaster->Data()[0];
    const double thresholdSlave = m_thresholdSlave->Data()[0];
    // Depth limits, thresholds and the pressure function are fixed at construction, so a change
    // reaches an existing object only after DropContacts. The pressure module and mesh refinement
    // are passed anew on each call.
    if (!m_forward)
        m_forward = std::make_unique<AMech::ASurfSurfKinVertexDist>(m_masterGeometry, m_slaveGeometry,
                                                                    m_pressure, minDepth, maxDepth,
                                                                    thresholdMaster, thresholdSlave, true);
    if (!m_reverse && !singleSided)
        m_reverse = std::make_unique<AMech::ASurfSurfKinVertexDist>(m_slaveGeometry, m_masterGeometry,
                                                                    m_pressure, minDepth, maxDepth,
                                                                    thresholdMaster, thresholdSlave, true);
    // r and A are the master's position and axes. MulMat with A takes master components to global
    // ones, and MulMatT takes them back.
    const double* r = m_master->GetFramePos();
    const double* A = m_master->GetFrameAxes();
    const double* rSlave = m_slave->GetFramePos();
    const double* ASlave = m_slave->GetFrameAxes();

    double F[3], M[3], P[3], area = 0, largest = 0, mean = 0, integral = 0;
    m_forward->SetVertexSurfacePose(r, A, false);
    m_forward->SetTargetSurfacePose(rSlave, ASlave, false);
    m_forward->ComputeResultant(m_module, static_cast<int>(m_refinementMaster->Data()[0]), F, M, P, area,
                                largest, mean, integral, false);
    // The largest penetration depth, whatever the pressure law makes of it.
    double penetration = m_forward->GetMaxDepth();
    if (!singleSided && m_reverse) {
        double F2[3], M2[3], P2[3], area2 = 0;
        m_reverse->SetVertexSurfacePose(rSlave, ASlave, false);
        m_reverse->SetTargetSurfacePose(r, A, false);
        m_reverse->ComputeResultant(m_module, static_cast<int>(m_refinementSlave->Data()[0]), F2, M2, P2,
                                    area2, largest, mean, integral, true);
        // The two passes are averaged component by component, which requires both to describe the
        // load on the master in master axes. Forces of 10 and 12 along one axis give 11.
        for (int k = 0; k < 3; ++k) {
            F[k] = 0.5 * (F[k] + F2[k]);
            M[k] = 0.5 * (M[k] + M2[k]);
            P[k] = 0.5 * (P[k] + P2[k]);
        }
        area = 0.5 * (area + area2);
        // Depth takes the larger of the two passes instead of the mean, since a deep vertex may be
        // seen by only one of them.
        penetration = std::max(penetration, m_reverse->GetMaxDepth());
    }

    double fMaster[3], mMaster[3];
    MulMat(A, F, fMaster);
    MulMat(A, M, mMaster);
    const double fSlave[3] = {-fMaster[0], -fMaster[1], -fMaster[2]};
    double p[3];
    // p is the slave's origin in master axes. The slave carries -F, and its moment about the
    // master's origin is -M; moving that to the slave's origin adds p x F, which gives p x F - M.
    m_forward->GetTargetOrigin(p);
    double arm[3];
    Cross(p, F, arm);
    const double local[3] = {arm[0] - M[0], arm[1] - M[1], arm[2] - M[2]};
    double mSlave[3];
    MulMat(A, local, mSlave);

    // Only the part of the moment along the force is kept, because the rest can be removed by
    // shifting the point of application. With force (0, 0, 10) and moment (3, 4, 5) the result is
    // (0, 0, 5). With zero force there is no direction, and the full moment stays.
    double mCop[3] = {mMaster[0], mMaster[1], mMaster[2]};
    const double fLength = Length(fMaster);
    if (fLength > 0) {
        const double u[3] = {fMaster[0] / fLength, fMaster[1] / fLength, fMaster[2] / fLength};
        const double along = Dot(mMaster, u);
        for (int k = 0; k < 3; ++k)
            mCop[k] = along * u[k];
    }

    // Moves the averaged contact point P onto the line where the force alone, together with Mcop,
    // reproduces M. For a force too small to divide by, q stays at P.
    double q[3] = {P[0], P[1], P[2]};
    const double length = Length(F);
    if (length > 1e-15) {
        const double n[3] = {F[0] / length, F[1] / length, F[2] / length};
        double mCopLocal[3];
        MulMatT(A, mCop, mCopLocal);
        // The remaining moment m is perpendicular to the force, so r0 = n x m / |F| satisfies r0 x
        // F = m. With F = (0, 0, 10) and m = (20, 0, 0), r0 is (0, 2, 0).
        const double m[3] = {M[0] - mCopLocal[0], M[1] - mCopLocal[1], M[2] - mCopLocal[2]};
        double r0[3];
        Cross(n, m, r0);
        for (int k = 0; k < 3; ++k)
            r0[k] /= length;
        // Projecting P onto the line picks its nearest point. Continuing the example, P = (1, 2.5,
        // 0.3) gives s = 0.3 and q = (0, 2, 0.3).
        const double d[3] = {P[0] - r0[0], P[1] - r0[1], P[2] - r0[2]};
        const double s = Dot(n, d);
        for (int k = 0; k < 3; ++k)
            q[k] = r0[k] + s * n[k];
    }
    double cop[3];
    MulMat(A, q, cop);
    // The centre of pressure is a point, so it needs the frame's position as well as the rotation;
    // forces and moments need only the rotation.
    for (int k = 0; k < 3; ++k)
        cop[k] += r[k];

    Store(*m_fMaster, fMaster);
    Store(*m_fSlave, fSlave);
    Store(*m_mMaster, mMaster);
    Store(*m_mSlave, mSlave);
    Store(*m_mCop, mCop);
    Store(*m_cop, cop);
    m_contactArea->Data()[0] = area;
    m_maxPenetration->Data()[0] = penetration;
}

// The outputs are filled before the base class runs, so whatever its force stage evaluates can
// already read this update's contact results.
void KivForceSurfaceContact::UpdateForce() {
    ComputeContact();
    KivAppliedForce::UpdateForce();
    double* fin = GetFin().Data().DoubleElements();
    // The copy below writes twelve values, so a missing or shorter Fin is left untouched and is
    // not marked as assigned.
    if (fin == nullptr || GetFin().Data().GetCount() < 12)
        return;
    const KivVec3* parts[4] = {m_fMaster, m_mMaster, m_fSlave, m_mSlave};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            fin[3 * i + k] = parts[i]->Data()[k];
    GetFin().SetAssignmentState(1);
}

namespace {

// Returns the address of the array the getter refers to, not a copy. Callers must not keep it past
// DropContacts, which destroys the contact object.
const std::vector<double>* Points(const AMech::ASurfSurfKin* contact,
                                  const std::vector<double>& (AMech::ASurfSurfKin::*array)() const) {
    return contact != nullptr ? &(contact->*array)() : nullptr;
}

} // namespace

const std::vector<double>* KivForceSurfaceContact::MasterContactPoints() const {
    return Points(m_forward.get(), &AMech::ASurfSurfKin::GetPointPositions);
}

const std::vector<double>* KivForceSurfaceContact::MasterContactNormals() const {
    return Points(m_forward.get(), &AMech::ASurfSurfKin::GetPointNormals);
}

const std::vector<double>* KivForceSurfaceContact::MasterContactPressures() const {
    return Points(m_forward.get(), &AMech::ASurfSurfKin::GetPointPressures);
}

// The slave arrays come from the reverse pass, the one that uses the slave's vertices. A contact
// that has been single-sided since its last rebuild has no such pass, so they are null.
const std::vector<double>* KivForceSurfaceContact::SlaveContactPoints() const {
    return Points(m_reverse.get(), &AMech::ASurfSurfKin::GetPointPositions);
}

const std::vector<double>* KivForceSurfaceContact::SlaveContactNormals() const {
    return Points(m_reverse.get(), &AMech::ASurfSurfKin::GetPointNormals);
}

const std::vector<double>* KivForceSurfaceContact::SlaveContactPressures() const {
    return Points(m_reverse.get(), &AMech::ASurfSurfKin::GetPointPressures);
}

const std::vector<double>* KivForceSurfaceContact::MasterContactDirections() const {
    return Points(m_forward.get(), &AMech::ASurfSurfKin::GetPointDirections);
}

const std::vector<double>* KivForceSurfaceContact::MasterContactDistances() const {
    return Points(m_forward.get(), &AMech::ASurfSurfKin::GetPointDistances);
}

const std::vector<double>* KivForceSurfaceContact::SlaveContactDirections() const {
    return Points(m_reverse.get(), &AMech::ASurfSurfKin::GetPointDirections);
}

const std::vector<double>* KivForceSurfaceContact::SlaveContactDistances() const {
    return Points(m_reverse.get(), &AMech::ASurfSurfKin::GetPointDistances);
}

// With bounding radii 2 and 3 and the default module of 1000 this gives 3000. The module is read
// from the member itself, not from the copy saved by the last ComputeContact.
double KivForceSurfaceContact::PressureScale() const {
    if (m_masterGeometry == nullptr || m_slaveGeometry == nullptr)
        return 0.0;
    return std::max(m_masterGeometry->GetBoundingRadius(), m_slaveGeometry->GetBoundingRadius()) *
           m_pressureModule->Data()[0];
}

// Asks the pick instead of m_master, so it does not depend on ConfigureHook having run and gives
// null when no surface is listed.
KivSurface* KivForceSurfaceContact::MasterSurface() const {
    return m_surfacePick->GetSize() > 0 ? m_surfacePick->GetAt(0) : nullptr;
}

KivSurface* KivForceSurfaceContact::SlaveSurface() const {
    return m_surfacePick->GetSize() > 1 ? m_surfacePick->GetAt(1) : nullptr;
}
