#include "KivModelLib/mechanics/KivSeg.h"

#include "KivModelLib/mechanics/ForcesAtPoint.h"
#include "KivModelLib/mechanics/KivDrawNode.h"
#include "KivModelLib/mechanics/KivDrawRefFrame.h"
#include "KivModelLib/mechanics/KivDrawSeg.h"
#include "KivModelLib/mechanics/MechStudyGravity.h"
#include "KivModelLib/mechanics/ModelValueChecks.h"
#include "KivStd/functions/RotationMatrices.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivConfigRegistry.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "RUzod/linalg/DenseLinAlg.h"
#include "RUzod/linalg/EulerParameters.h"
#include "RUzod/linalg/MatrixFC.h"
#include "core/AUsrMsg.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

namespace {

constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// out = A·s, A row by row. Inline: the coordinates' updates and the energies turn a few vectors each,
// and a call costs them more than the products.
[[gnu::always_inline]] inline void Rotate(const double a[9], const double s[3], double out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = a[3 * i] * s[0] + a[3 * i + 1] * s[1] + a[3 * i + 2] * s[2];
}

// A segment's velocities or accelerations from its coordinates `in` (linear, then angular in the
// segment's axes): linear := in[0..2], local := in[3..5], global := A·local, the sums of Rotate in
// its order. Every number is read before any is written, so that the stores into the frame's
// storage do not have them read again; a zero coordinate is multiplied as any other, so that the
// zeros keep the signs of the products.
inline void SetMotion(const double in[6], double* linear, double local[3], const double a[9],
                      double* global) {
    // Written out: a loop over the three destinations has the compiler test at run time whether
    // they overlap.
    const double v0 = in[0], v1 = in[1], v2 = in[2];
    const double w0 = in[3], w1 = in[4], w2 = in[5];
    const double g0 = a[0] * w0 + a[1] * w1 + a[2] * w2;
    const double g1 = a[3] * w0 + a[4] * w1 + a[5] * w2;
    const double g2 = a[6] * w0 + a[7] * w1 + a[8] * w2;
    linear[0] = v0;
    linear[1] = v1;
    linear[2] = v2;
    local[0] = w0;
    local[1] = w1;
    local[2] = w2;
    global[0] = g0;
    global[1] = g1;
    global[2] = g2;
}

// The coordinates SetMotion takes: out := (linear, local), every number read before any is
// written.
inline void GetMotion(const double* linear, const double local[3], double out[6]) {
    const double v0 = linear[0], v1 = linear[1], v2 = linear[2];
    const double w0 = local[0], w1 = local[1], w2 = local[2];
    out[0] = v0;
    out[1] = v1;
    out[2] = v2;
    out[3] = w0;
    out[4] = w1;
    out[5] = w2;
}

// out = Aᵀ·s.
void RotateBack(const double a[9], const double s[3], double out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] * s[0] + a[3 + i] * s[1] + a[6 + i] * s[2];
}

// out = J·w, J 3x3 row by row. Inline, as Rotate: the inertia forces of every segment take two at
// every step.
[[gnu::always_inline]] inline void MultiplyJ(const double j[9], const double w[3], double out[3]) {
    Rotate(j, w, out);
}

double Dot(const double a[3], const double b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Refuses Euler parameters that cannot be normalised, with a fatal error on the segment. Out of
// line, so that the setting of coordinates at every step carries no room for the message.
[[noreturn, gnu::cold, gnu::noinline]] void RefuseEulerParameters(const KivSeg* segment) {
    const KivErrorInObject_IncompleteCodedError message(
        segment,
        "Position coordinates refused: the Euler parameters must not all be zero and must be finite.",
        AUsrIO::FatalError);
    message.Report(__FILE__, __LINE__);
    throw message;
}

KivVec3* MakeDesignVec3(KivFolder* owner, const char* name, InitDemand demand) {
    auto* member = CreateMember<KivVec3>(owner, name, demand, EvalMoment::DesignVar);
    member->SetAssignmentState(1);
    return member;
}

} // namespace

KivSeg::KivSeg(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMovingRefFrame(owner, name, std::move(spec)),
      m_nodes(KivPick<KivRefNode, KivPick_PickPolicy<KivRefNode>>::Create(this)),
      m_r0(MakeDesignVec3(this, "r0", InitDemand::Optional)),
      m_rDot0(MakeDesignVec3(this, "rDot0", InitDemand::Optional)),
      m_axes0(CreateMember<KivMat33>(this, CollectedName<"Axes0">(), InitDemand::Optional,
                                     EvalMoment::DesignVar)),
      m_omega0(MakeDesignVec3(this, "omega0", InitDemand::Optional)),
      m_mass(
          CreateMember<KivVar>(this, CollectedName<"Mass">(), InitDemand::Obligatory, EvalMoment::DesignVar)),
      m_jii(MakeDesignVec3(this, "Jii", InitDemand::Obligatory)),
      m_jij(MakeDesignVec3(this, "Jij", InitDemand::Optional)),
      m_sCoM(MakeDesignVec3(this, "sCoM", InitDemand::Optional)),
      m_jAboutCoM(CreateMember<KivSwitchVar>(this, CollectedName<"JaboutCoMOnOff">(), InitDemand::Optional,
                                             EvalMoment::Const)),
      m_jmatrix(CreateMember<KivMat33>(this, CollectedName<"Jmatrix">(), InitDemand::Denied,
                                       EvalMoment::DesignVar)),
      m_ekin(CreateMember<KivVar>(this, CollectedName<"Ekin">(), InitDemand::Denied, EvalMoment::OutputVar)),
      m_epot(CreateMember<KivVar>(this, CollectedName<"Epot">(), InitDemand::Denied, EvalMoment::OutputVar)),
      m_viewInertia(MakeOrPutOffViewInertia()) {
    if (KivDrawRefFrame* view = GetViewRefFrameMade()) {
        const std::array<double, 3> colour = GetDefaultRGB();
        view->SetRGBOn(colour[0], colour[1], colour[2]);
    }
    ComponentClasses().push_back(KivDrawSeg::GetRuntimeClass());
    ComponentClasses().push_back(KivDrawNodes::GetRuntimeClass());
    std::copy(kIdentity, kIdentity + 9, m_axes0->Data().DoubleElements());
    m_axes0->SetAssignmentState(1);
    m_jAboutCoM->SetOn(false);
    for (KivValue* input : std::initializer_list<KivValue*>{m_r0, m_rDot0, m_axes0, m_omega0, m_mass, m_jii,
                                                            m_jij, m_sCoM, m_jAboutCoM})
        GetDesignCounter().AddValueDependency(input);
    m_jmatrix->AddValueDependency(&GetDesignCounter());
    m_ekin->AddValueDependency(&GetOutputCounter());
    m_epot->AddValueDependency(&GetOutputCounter());
    m_jmatrixData = m_jmatrix->Data().DoubleElements();
}

KivSeg* KivSeg::DynamicCast(KivObject* object) {
    if (object == nullptr)
        return nullptr;
    const KivRuntimeClass* runtimeClass = object->GetDynamicRuntimeClass();
    if (runtimeClass == nullptr || !runtimeClass->IsDerivedFrom(KivSeg::GetRuntimeClass()))
        return nullptr;
    return static_cast<KivSeg*>(object);
}

inline double& KivSeg::EkinElement() {
    return m_ekinElement != nullptr ? *m_ekinElement : m_ekin->Data()[0];
}

inline double& KivSeg::EpotElement() {
    return m_epotElement != nullptr ? *m_epotElement : m_epot->Data()[0];
}

// --- Coordinates -------------------------------------------------------------------------------------

void KivSeg::GetPosCoordinates(double out[7]) const {
    // Element by element: the library copy costs more than these few numbers. Read into locals
    // first, as the rates are (GetVelCoordinates).
    double coords[7];
    for (int i = 0; i < 7; ++i)
        coords[i] = m_coords[i];
    for (int i = 0; i < 7; ++i)
        out[i] = coords[i];
}

void KivSeg::SetPosCoordinates(const double in[7]) {
    const double norm = std::sqrt(in[3] * in[3] + in[4] * in[4] + in[5] * in[5] + in[6] * in[6]);
    if (!(norm > 0.0) || !std::isfinite(norm))
        RefuseEulerParameters(this);
    ++gMechPositionState;
    // Every number read into locals before any is written, each array then written in a loop of its
    // own (element by element: the library copy costs more than these few numbers), and the axes
    // made from the locals: written as they are read, the stores would have to be checked against
    // the coordinates given and the Euler parameters read back.
    double coords[7], euler[4];
    for (int i = 0; i < 7; ++i)
        coords[i] = in[i];
    for (int i = 0; i < 4; ++i)
        euler[i] = coords[3 + i] / norm;
    for (int i = 0; i < 7; ++i)
        m_coords[i] = coords[i];
    for (int i = 0; i < 3; ++i)
        m_rData[i] = coords[i];
    for (int i = 0; i < 4; ++i)
        m_ownEuler[i] = euler[i];
    m_currentEuler = m_ownEuler;
    AxesFromEulerParameters(euler, m_axesData);
    EpotElement() = 0.0;
}

void KivSeg::GetPosCoordinateRates(double out[7]) const {
    std::copy_n(m_rDotData, 3, out);
    const double* e = m_ownEuler;
    const double* w = OmegaLocal();
    out[3] = 0.5 * (-e[1] * w[0] - e[2] * w[1] - e[3] * w[2]);
    out[4] = 0.5 * (e[0] * w[0] - e[3] * w[1] + e[2] * w[2]);
    out[5] = 0.5 * (e[3] * w[0] + e[0] * w[1] - e[1] * w[2]);
    out[6] = 0.5 * (-e[2] * w[0] + e[1] * w[1] + e[0] * w[2]);
}

void KivSeg::GetVelCoordinates(double out[6]) const {
    GetMotion(m_rDotData, OmegaLocal(), out);
}

void KivSeg::SetVelCoordinates(const double in[6]) {
    SetMotion(in, m_rDotData, OmegaLocal(), m_axesData, m_omegaData);
}

void KivSeg::SetVelCoordinatesAndZeroAcc(const double in[6]) {
    static constexpr double kZero[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    SetMotion(in, m_rDotData, OmegaLocal(), m_axesData, m_omegaData);
    SetMotion(kZero, m_rDDotData, m_omegaDotLocal, m_axesData, m_omegaDotData);
}

void KivSeg::GetAccCoordinates(double out[6]) const {
    GetMotion(m_rDDotData, m_omegaDotLocal, out);
}

void KivSeg::SetAccCoordinates(const double in[6]) {
    SetMotion(in, m_rDDotData, m_omegaDotLocal, m_axesData, m_omegaDotData);
}

std::array<double, 3> KivSeg::GetCoMPosition() const {
    std::array<double, 3> c{m_rData[0], m_rData[1], m_rData[2]};
    if (m_sCoMData != nullptr) {
        double rho[3];
        Rotate(m_axesData, m_sCoMData, rho);
        for (int i = 0; i < 3; ++i)
            c[i] += rho[i];
    }
    return c;
}

std::array<double, 3> KivSeg::GetCoMVelocity() const {
    std::array<double, 3> v{m_rDotData[0], m_rDotData[1], m_rDotData[2]};
    if (m_sCoMData != nullptr) {
        double rho[3], w[3];
        Rotate(m_axesData, m_sCoMData, rho);
        CrossProduct(m_omegaData, rho, w);
        for (int i = 0; i < 3; ++i)
            v[i] += w[i];
    }
    return v;
}

std::array<double, 3> KivSeg::GetCoMAcceleration() const {
    std::array<double, 3> a{m_rDDotData[0], m_rDDotData[1], m_rDDotData[2]};
    if (m_sCoMData != nullptr) {
        double rho[3], t[3], wr[3], wwr[3];
        Rotate(m_axesData, m_sCoMData, rho);
        CrossProduct(m_omegaDotData, rho, t);
        CrossProduct(m_omegaData, rho, wr);
        CrossProduct(m_omegaData, wr, wwr);
        for (int i = 0; i < 3; ++i)
            a[i] += t[i] + wwr[i];
    }
    return a;
}

int KivSeg::GetNodeCount() {
    return m_nodes->GetSize();
}

KivRefNode* KivSeg::GetNode(int index) {
    return m_nodes->GetAt(index);
}

// --- Dynamics ----------------------------------------------------------------------------------------

double KivSeg::GetMass() const {
    return m_massData != nullptr ? *m_massData : m_mass->Data()[0];
}

const double* KivSeg::GetJmatrix() const {
    return m_jmatrixData;
}

void KivSeg::AddGravityForce(double force[6], const double g[3]) const {
    const double m = GetMass();
    const double weight[3] = {m * g[0], m * g[1], m * g[2]};
    for (int i = 0; i < 3; ++i)
        force[i] += weight[i];
    if (m_sCoMData != nullptr) {
        double local[3], moment[3];
        RotateBack(m_axesData, weight, local);
        CrossProduct(m_sCoMData, local, moment);
        for (int i = 0; i < 3; ++i)
            force[3 + i] += moment[i];
    }
}

// Inline in its callers: each segment's loads of every step take it once.
[[gnu::always_inline]] inline void KivSeg::InertiaForces(double force[6], const double aO[3],
                                                         const double omega[3], const double omegaDot[3],
                                                         const double omegaLocal[3],
                                                         const double omegaDotLocal[3]) const {
    const double m = GetMass();
    double aC[3] = {aO[0], aO[1], aO[2]};
    if (m_sCoMData != nullptr) {
        double rho[3], t[3], wr[3], wwr[3];
        Rotate(m_axesData, m_sCoMData, rho);
        CrossProduct(omegaDot, rho, t);
        CrossProduct(omega, rho, wr);
        CrossProduct(omega, wr, wwr);
        for (int i = 0; i < 3; ++i)
            aC[i] += t[i] + wwr[i];
    }
    for (int i = 0; i < 3; ++i)
        force[i] -= m * aC[i];
    if (m_sCoMData != nullptr) {
        double local[3], moment[3];
        RotateBack(m_axesData, aO, local);
        CrossProduct(m_sCoMData, local, moment);
        for (int i = 0; i < 3; ++i)
            force[3 + i] -= m * moment[i];
    }
    const double* j = m_jmatrixData;
    const double* w = omegaLocal;
    const double* wd = omegaDotLocal;
    if (m_jijData == nullptr && m_sCoMData == nullptr) {
        force[3] += w[1] * w[2] * (j[4] - j[8]) - j[0] * wd[0];
        force[4] += w[2] * w[0] * (j[8] - j[0]) - j[4] * wd[1];
        force[5] += w[0] * w[1] * (j[0] - j[4]) - j[8] * wd[2];
        return;
    }
    double jwd[3], jw[3], gyro[3];
    MultiplyJ(j, wd, jwd);
    MultiplyJ(j, w, jw);
    CrossProduct(w, jw, gyro);
    for (int i = 0; i < 3; ++i)
        force[3 + i] -= jwd[i] + gyro[i];
}

void KivSeg::AddInertiaForces(double force[6]) const {
    InertiaForces(force, m_rDDotData, m_omegaData, m_omegaDotData, OmegaLocal(), m_omegaDotLocal);
}

void KivSeg::AddInertiaForcesInFrame(double force[6], const KivRefFrame* frame) const {
    if (frame == nullptr) {
        // AddInertiaForces, inline: a step's inverse dynamics takes every segment's forces here.
        // With the centre of mass at the origin the forces take no global angular velocity, and
        // the acceleration is read where the segment noted it, beside the inertia.
        if (m_inertiaAcc != nullptr && m_sCoMData == nullptr) {
            InertiaForces(force, m_inertiaAcc, nullptr, nullptr, OmegaLocal(), m_omegaDotLocal);
            return;
        }
        InertiaForces(force, m_rDDotData, m_omegaData, m_omegaDotData, OmegaLocal(), m_omegaDotLocal);
        return;
    }
    const double* rF = frame->GetPosition();
    const double* vF = frame->GetVelocity();
    const double* aF = frame->GetAcceleration();
    const double* wF = frame->GetOmega();
    const double* wdF = frame->GetOmegaDot();
    double dr[3], dv[3], dw[3];
    for (int i = 0; i < 3; ++i) {
        dr[i] = m_rData[i] - rF[i];
        dv[i] = m_rDotData[i] - vF[i];
        dw[i] = m_omegaData[i] - wF[i];
    }
    double wr[3], wwr[3], wv[3], wdr[3];
    CrossProduct(wF, dr, wr);
    CrossProduct(wF, wr, wwr);
    CrossProduct(wF, dv, wv);
    CrossProduct(wdF, dr, wdr);
    double aO[3], omegaDot[3], wdw[3];
    CrossProduct(wF, dw, wdw);
    for (int i = 0; i < 3; ++i) {
        aO[i] = (m_rDDotData[i] - aF[i]) + wwr[i] - 2.0 * wv[i] - wdr[i];
        omegaDot[i] = (m_omegaDotData[i] - wdF[i]) - wdw[i];
    }
    double omegaLocal[3], omegaDotLocal[3];
    RotateBack(m_axesData, dw, omegaLocal);
    RotateBack(m_axesData, omegaDot, omegaDotLocal);
    InertiaForces(force, aO, dw, omegaDot, omegaLocal, omegaDotLocal);
}

void KivSeg::AddForceAtPoint(double force[6], const double point[3], const double* f, const double* n) const {
    if (f != nullptr) {
        double arm[3], moment[3], local[3];
        for (int i = 0; i < 3; ++i) {
            force[i] += f[i];
            arm[i] = point[i] - m_rData[i];
        }
        CrossProduct(arm, f, moment);
        RotateBack(m_axesData, moment, local);
        for (int i = 0; i < 3; ++i)
            force[3 + i] += local[i];
    }
    if (n != nullptr) {
        double local[3];
        RotateBack(m_axesData, n, local);
        for (int i = 0; i < 3; ++i)
            force[3 + i] += local[i];
    }
}

void KivSeg::AddForcesAtPoint(double* forces, const double point[3], const double* rows, int count) const {
    forcesatpoint::Add(m_axesData, m_rData, forces, point, rows, count);
}

void KivSeg::SetForcesAtPoint(double* forces, const double point[3], const double* rows, int count) const {
    forcesatpoint::Set(m_axesData, m_rData, forces, point, rows, count);
}

void KivSeg::GetMassMatrix(double* block, int ld) const {
    const double m = GetMass();
    for (int i = 0; i < 3; ++i)
        block[i * ld + i] = m;
    if (m_jijData != nullptr) {
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                block[(3 + i) * ld + 3 + k] = m_jmatrixData[3 * i + k];
    } else {
        for (int i = 0; i < 3; ++i)
            block[(3 + i) * ld + 3 + i] = m_jmatrixData[4 * i];
    }
    if (m_sCoMData == nullptr)
        return;
    // The centre of mass moves with the origin plus ω × (A·s) = -A·[s]×·ω', so the coupling of
    // the linear and the angular velocity coordinates is C = -m·A·[s]×, and its transpose.
    const double* s = m_sCoMData;
    const double sx[9] = {0, -s[2], s[1], s[2], 0, -s[0], -s[1], s[0], 0};
    const double* a = m_axesData;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) {
            const double c = -m * (a[3 * i] * sx[k] + a[3 * i + 1] * sx[3 + k] + a[3 * i + 2] * sx[6 + k]);
            block[i * ld + 3 + k] = c;
            block[(3 + k) * ld + i] = c;
        }
    }
}

// --- Energies ----------------------------------------------------------------------------------------

double KivSeg::GetEkin() const {
    return *GetEkinElement();
}

double KivSeg::GetEpot() const {
    return *GetEpotElement();
}

const double* KivSeg::GetEkinElement() const {
    return m_ekinElement != nullptr ? m_ekinElement : &m_ekin->Data()[0];
}

const double* KivSeg::GetEpotElement() const {
    return m_epotElement != nullptr ? m_epotElement : &m_epot->Data()[0];
}

// Every step's output update: the small products it takes are written into it, not called.
[[gnu::flatten]] void KivSeg::CountOutputUpdate() {
    // The configuration keeps the segment's state in its own storage: its lines are asked for
    // before the pointers to the values are read, so that the loads overlap.
    __builtin_prefetch(m_ownR);
    __builtin_prefetch(m_ownRDot);
    __builtin_prefetch(m_ownExtra);
    const double m = GetMass();
    // The centre of mass's place and velocity, as GetCoMPosition and GetCoMVelocity give them,
    // from one turned offset.
    std::array<double, 3> c{m_rData[0], m_rData[1], m_rData[2]};
    std::array<double, 3> vC{m_rDotData[0], m_rDotData[1], m_rDotData[2]};
    if (m_sCoMData != nullptr) {
        double rho[3], w[3];
        Rotate(m_axesData, m_sCoMData, rho);
        CrossProduct(m_omegaData, rho, w);
        for (int i = 0; i < 3; ++i) {
            c[i] += rho[i];
            vC[i] += w[i];
        }
    }
    // The gravity of the study that runs the segment, in global axes, the same that its weight
    // in the study's loads uses; zero outside a study.
    double g[3];
    GravityOf(GetGravitySource(), g);
    // Written as a difference from zero, so that no gravity gives 0 and not -0.
    EpotElement() = 0.0 - (c[0] * g[0] + c[1] * g[1] + c[2] * g[2]) * m;
    // ½·m·|v_c|² + ½·ω'ᵀ·J_c·ω': the energy of the centre of mass's motion and of the turning
    // about it, right whatever the origin.
    double jw[3];
    MultiplyJ(m_jCoM, OmegaLocal(), jw);
    EkinElement() = 0.5 * m * Dot(vC.data(), vC.data()) + 0.5 * Dot(OmegaLocal(), jw);
    KivMovingRefFrame::CountOutputUpdate();
}

KivConfigFolder::OutputUpdateFunction KivSeg::GetOutputUpdateFunction() const {
    if (typeid(*this) != typeid(KivSeg))
        return nullptr;
    return [](KivConfigFolder& folder) { static_cast<KivSeg&>(folder).KivSeg::CountOutputUpdate(); };
}

// --- Design update -----------------------------------------------------------------------------------

void KivSeg::CountDesignUpdate() {
    std::copy_n(m_r0->Data().DoubleElements(), 3, m_coords0);
    double axes0[9];
    std::copy_n(m_axes0->Data().DoubleElements(), 9, axes0);
    CheckAxes(*this, axes0);
    RUzod::Amatrix2eulerpar(axes0, m_coords0 + 3);
    std::copy_n(m_rDot0->Data().DoubleElements(), 3, m_rDot0Value);
    RotateBack(m_axes0->Data().DoubleElements(), m_omega0->Data().DoubleElements(), m_omega0Local);
    ComputeMassData();
    KivMovingRefFrame::CountDesignUpdate();
}

void KivSeg::ComputeMassData() {
    // The mass data enter the dynamics here: a NaN or an infinity in them would pass into every
    // result of every step.
    for (const KivFloat* value : std::initializer_list<const KivFloat*>{m_mass, m_jii, m_jij, m_sCoM})
        modelcheck::RequireFinite(*value);
    m_massData = m_mass->Data().DoubleElements();
    m_jiiData = m_jii->Data().DoubleElements();
    const double* jij = m_jij->Data().DoubleElements();
    m_jijData = Dot(jij, jij) != 0.0 ? jij : nullptr;
    const double* s = m_sCoM->Data().DoubleElements();
    m_sCoMData = Dot(s, s) != 0.0 ? s : nullptr;
    m_jmatrixData = m_jmatrix->Data().DoubleElements();

    double* j = m_jmatrixData;
    std::fill_n(j, 9, 0.0);
    for (int i = 0; i < 3; ++i)
        j[4 * i] = m_jiiData[i];
    if (m_jijData != nullptr) {
        j[1] = j[3] = m_jijData[0];
        j[5] = j[7] = m_jijData[1];
        j[2] = j[6] = m_jijData[2];
    }
    std::copy_n(j, 9, m_jCoM);
    const double m = *m_massData;
    if (m_sCoMData != nullptr) {
        const double x = s[0], y = s[1], z = s[2];
        const double p[9] = {m * (y * y + z * z), -m * x * y,          -m * x * z,
                             -m * x * y,          m * (x * x + z * z), -m * y * z,
                             -m * x * z,          -m * y * z,          m * (x * x + y * y)};
        for (int i = 0; i < 9; ++i) {
            if (m_jAboutCoM->IsOn())
                j[i] += p[i];
            else
                m_jCoM[i] -= p[i];
        }
    }
    RUzod::LinAlg::MatrixFC<double> a(3, 3), w(3, 1);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            a(r, c) = m_jCoM[3 * r + c];
    RUzod::LinAlg::SymmetricEigen(a, w, 'V', 'L');
    for (int k = 0; k < 3; ++k) {
        m_principalMoments[k] = w(k, 0);
        for (int r = 0; r < 3; ++r)
            m_principalAxes[3 * r + k] = a(r, k);
    }
    // A proper rotation: the third axis (column) is the cross product of the first two, so that a
    // reflection from the solver turns the third eigenvector round instead of mixing the axes.
    const double first[3] = {a(0, 0), a(1, 0), a(2, 0)};
    const double second[3] = {a(0, 1), a(1, 1), a(2, 1)};
    double third[3];
    CrossProduct(first, second, third);
    for (int r = 0; r < 3; ++r)
        m_principalAxes[3 * r + 2] = third[r];
    WarnNegativeMassData();
    // Without mass there is no radius of gyration: GetDrawSize then answers the model's length.
    double largest = 0.0;
    for (double lambda : m_principalMoments)
        largest = std::max(largest, std::sqrt(std::fabs(lambda / m)));
    m_drawSize = m > 0.0 ? 2.0 * largest : std::numeric_limits<double>::quiet_NaN();
}

void KivSeg::WarnNegativeMassData() {
    // Each design update takes the mass data again: a value already warned about is not repeated.
    const double mass = *m_massData;
    if (mass != m_warnedMass && modelcheck::WarnIfNegative(*m_mass, *this, "mass", mass))
        m_warnedMass = mass;
    // The eigenvalues come within a few rounding errors of the largest one (backward stable
    // symmetric eigensolver): a smaller negative one is a zero moment, not a negative one.
    double largest = 0.0;
    for (double moment : m_principalMoments)
        largest = std::max(largest, std::fabs(moment));
    const double tolerance = 64.0 * std::numeric_limits<double>::epsilon() * largest;
    const double smallest = *std::min_element(m_principalMoments, m_principalMoments + 3);
    if (smallest < -tolerance && smallest != m_warnedMoment &&
        modelcheck::WarnIfNegative(*m_jii, *this, "principal moment of inertia about the centre of mass",
                                   smallest))
        m_warnedMoment = smallest;
}

// --- Reset -------------------------------------------------------------------------------------------

void KivSeg::ClearUpdateStamps() {
    SetPosCoordinates(m_coords0);
    std::copy_n(m_rDot0Value, 3, m_rDotData);
    std::copy_n(m_omega0Local, 3, OmegaLocal());
    Rotate(m_axesData, OmegaLocal(), m_omegaData);
    KivMovingRefFrame::ClearUpdateStamps();
}

// --- Drawing -----------------------------------------------------------------------------------------

KivDrawSegInertia* KivSeg::MakeOrPutOffViewInertia() {
    const std::size_t place = GetPlaceOfNextMember();
    if (place <= UINT16_MAX && PutOffMemberInPlace(kViewInertiaSlot)) {
        m_viewInertiaPlace = static_cast<std::uint16_t>(place);
        const std::size_t registryPlace = KivConfigRegistry::ReservePlace();
        if (registryPlace < UINT32_MAX)
            m_viewInertiaRegistryPlace = static_cast<std::uint32_t>(registryPlace);
        return nullptr;
    }
    return MakeViewInertia();
}

KivDrawSegInertia* KivSeg::MakeViewInertia() {
    if (m_viewInertiaRegistryPlace != UINT32_MAX)
        KivConfigRegistry::TakePlaceNext(m_viewInertiaRegistryPlace);
    auto* view =
        CreateMember<KivDrawSegInertia>(this, "viewInertia", InitDemand::Optional, EvalMoment::Const);
    KivConfigRegistry::TakePlaceNext(SIZE_MAX);
    const std::array<double, 3> colour = GetDefaultRGB();
    view->SetVisibleOn(false);
    view->SetBuiltIn(true);
    view->SetRGBOn(colour[0], colour[1], colour[2]);
    if (m_viewInertiaShownWhenMade)
        view->SetVisibleOn(true);
    return view;
}

std::size_t KivSeg::MakeMemberPutOffInPlace(unsigned slot) {
    if (slot != kViewInertiaSlot)
        return KivMovingRefFrame::MakeMemberPutOffInPlace(slot);
    m_viewInertia = MakeViewInertia();
    return m_viewInertiaPlace;
}

std::string_view KivSeg::GetNameOfMemberPutOffInPlace(unsigned slot) const {
    return slot == kViewInertiaSlot ? "viewInertia" : KivMovingRefFrame::GetNameOfMemberPutOffInPlace(slot);
}

void KivSeg::SetUpViewRefFrame(KivDrawRefFrame& view) const {
    KivMovingRefFrame::SetUpViewRefFrame(view);
    const std::array<double, 3> colour = GetDefaultRGB();
    view.SetRGBOn(colour[0], colour[1], colour[2]);
}

void KivSeg::AddDrawObjects(KivDrawObjectSet& drawObjects) {
    KivMovingRefFrame::AddDrawObjects(drawObjects);
    drawObjects.Insert(&GetViewInertia());
}

namespace {

// Moves the element of a scalar of its own storage into `room` (one that a shared block lends room
// to stays where it is); answers `room` when the element is there, else null.
double* MoveScalarInto(KivFloat& value, double* room) {
    AFloatData& data = value.Data();
    if (data.GetCount() != 1)
        return nullptr;
    if (data.DoubleElements() != room && !data.AreElementsLent())
        data.MoveElementsInto(room, 1);
    return data.DoubleElements() == room ? room : nullptr;
}

} // namespace

void KivSeg::ConfigureHook() {
    KivMovingRefFrame::ConfigureHook();
    // The elements move, not the values: the mass data taken at the last design update follow.
    const bool massTaken = m_massData != nullptr;
    MoveScalarInto(*m_mass, &m_massRoom);
    if (massTaken)
        m_massData = m_mass->Data().DoubleElements();
    // The energies are recorded with the frame's state: they lie on the last line of it.
    m_ekinElement = MoveScalarInto(*m_ekin, &m_ownExtra[0]);
    m_epotElement = MoveScalarInto(*m_epot, &m_ownExtra[1]);
    // The inertia matrix the step's inertia forces read, its numbers as they stand.
    AFloatData& jmatrix = m_jmatrix->Data();
    if (jmatrix.GetCount() == 9 && jmatrix.DoubleElements() != m_jmatrixRoom && !jmatrix.AreElementsLent())
        jmatrix.MoveElementsInto(m_jmatrixRoom, 9);
    m_jmatrixData = jmatrix.DoubleElements();
    m_inertiaAcc = m_rDDotData;
    // A drawing put off is named by nothing; it is shown when it is made.
    const bool putOff = HasMemberPutOffInPlace(kViewInertiaSlot);
    if (!putOff && m_viewInertia->IsVisibleDefinedInModel())
        return;
    KivDrawObjectSet own;
    CollectOwnDrawObjects(own);
    if (!own.empty() || !IsDefaultVisibilityOn("KivSegOnOff"))
        return;
    if (putOff)
        m_viewInertiaShownWhenMade = true;
    else
        m_viewInertia->SetVisibleOn(true);
}

std::array<double, 3> KivSeg::GetDrawPosition() const {
    return {m_rData[0], m_rData[1], m_rData[2]};
}

std::array<double, 4> KivSeg::GetDrawRotation() const {
    const double* e = GetEulerParameters();
    return {e[0], e[1], e[2], e[3]};
}

double KivSeg::GetDrawSize() const {
    if (!std::isfinite(m_drawSize))
        m_drawSize = KivMovingRefFrame::GetDrawSize();
    return m_drawSize;
}

std::array<double, 3> KivSeg::GetDefaultRGB() const {
    return {0.751171875, 0.676953125, 0.325390625};
}
