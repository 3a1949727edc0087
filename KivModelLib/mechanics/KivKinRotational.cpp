#include "KivModelLib/mechanics/KivKinRotational.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/mechanics/KivKinLinear.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/AData.h"
#include "RUzod/linalg/LUFullPivot.h"
#include "RUzod/linalg/Vec3.h"
#include "core/AUsrMsg.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr std::int32_t kAxisPairs[] = {ADimensions::OpenSize, 2, ADimensions::EndMarker};

using RUzod::Vec3::Cross;
using RUzod::Vec3::Dot;

[[gnu::always_inline]] inline void TransposeTimes(const double* a, const double* v, double* out) {
    for (int m = 0; m < 3; ++m)
        out[m] = a[m] * v[0] + a[3 + m] * v[1] + a[6 + m] * v[2];
}

// out = [w]x·M for 3 × 3 matrices row by row.
void CrossMatrixTimes(const double* w, const double* m, double* out) {
    for (int c = 0; c < 3; ++c) {
        const double col[3] = {m[c], m[3 + c], m[6 + c]};
        double r[3];
        Cross(w, col, r);
        out[c] = r[0];
        out[3 + c] = r[1];
        out[6 + c] = r[2];
    }
}

double Clamp(double c) {
    return c > 1.0 ? 1.0 : c < -1.0 ? -1.0 : c;
}

// The rotation matrix of `angle` about the unit axis `axis` (0, 1, 2), row by row.
void AxisRotation(int axis, double angle, double* out) {
    std::fill_n(out, 9, 0.0);
    const int p = (axis + 1) % 3, m = (axis + 2) % 3;
    const double c = std::cos(angle), s = std::sin(angle);
    out[axis * 3 + axis] = 1.0;
    out[p * 3 + p] = c;
    out[m * 3 + m] = c;
    out[p * 3 + m] = -s;
    out[m * 3 + p] = s;
}

void Multiply(const double* a, const double* b, double* out) {
    double p[9] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                p[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    std::copy_n(p, 9, out);
}

// ½·(0, w) ⊗ e.
[[gnu::always_inline]] inline void HalfOmegaTimes(const double* w, const double* e, double* out) {
    out[0] = -0.5 * (e[1] * w[0] + e[2] * w[1] + e[3] * w[2]);
    out[1] = 0.5 * (e[0] * w[0] + e[3] * w[1] - e[2] * w[2]);
    out[2] = 0.5 * (e[0] * w[1] + e[1] * w[2] - e[3] * w[0]);
    out[3] = 0.5 * (e[0] * w[2] + e[2] * w[0] - e[1] * w[1]);
}

// The rates of the planar angles (the angle about the axis of Euler-parameter component c, then
// the two other vector parts) of the Euler parameters e at the angular velocity w, with the Euler
// parameters' rate on the way.
[[gnu::always_inline]] inline void PlanarRates(const double* e, int c, const double* w, double* eDot,
                                               double* vel) {
    HalfOmegaTimes(w, e, eDot);
    vel[0] = 2.0 * (e[0] * eDot[c] - e[c] * eDot[0]) / (e[0] * e[0] + e[c] * e[c]);
    vel[1] = eDot[c == 1 ? 2 : 1];
    vel[2] = eDot[c == 3 ? 2 : 3];
}

// Two numbers that one instruction multiplies or adds lane by lane, each lane rounded as the same
// operation on one number would be.
using Lanes = double __attribute__((vector_size(16)));

inline void StoreLanes(double* at, Lanes pair) {
    std::memcpy(at, &pair, sizeof pair);
}

// f(c) with the Euler-parameter component c a constant in each of its three values, so that the
// numbers picked by c stay in registers; the same operations as f(c) with c read at run time.
template <class F> [[gnu::always_inline]] inline decltype(auto) WithPlanarComponent(int c, F&& f) {
    switch (c) {
    case 1:
        return f(1);
    case 2:
        return f(2);
    case 3:
        return f(3);
    default:
        return f(c);
    }
}

// The Jacobian rows of planar angles (about the axis of Euler-parameter component c) between two
// frames, at the Euler parameters e: K's columns j, the rates of row j of frame 0's axes a0, with
// columns 0 and 1 in the two lanes of a pair and column 2 alone, each lane taking PlanarRates'
// operations in their order. Frame 0's block takes 0 − K in its angular columns (for every rate
// that passes the check the number of 0 + (−1·K)), frame 1's 0 + K, both +0 in the linear ones,
// as blocks cleared and added to. False, and nothing written, when a rate is not finite.
[[gnu::always_inline]] inline bool WritePlanarFramePairBlocks(const double* e, int c, const double* a0,
                                                              double* block0, double* block1) {
    const Lanes w[3] = {{a0[0], a0[3]}, {a0[1], a0[4]}, {a0[2], a0[5]}};
    const Lanes e0 = {e[0], e[0]}, e1 = {e[1], e[1]}, e2 = {e[2], e[2]}, e3 = {e[3], e[3]};
    const Lanes half = {0.5, 0.5}, minusHalf = {-0.5, -0.5};
    // HalfOmegaTimes in lanes.
    const Lanes eDot[4] = {
        minusHalf * (e1 * w[0] + e2 * w[1] + e3 * w[2]), half * (e0 * w[0] + e3 * w[1] - e2 * w[2]),
        half * (e0 * w[1] + e1 * w[2] - e3 * w[0]), half * (e0 * w[2] + e2 * w[0] - e1 * w[1])};
    // The numbers c picks (c is 1, 2 or 3), chosen among registers rather than read back from memory
    // at c: e[c], the rates eDot[c], eDot[o1] and eDot[o2] (o1, o2 the other two vector parts), and
    // the third column's alike, which take PlanarRates' operations.
    const double eC = c == 1 ? e[1] : c == 2 ? e[2] : e[3];
    const Lanes ec = {eC, eC};
    const double b = e[0] * e[0] + eC * eC;
    const Lanes bb = {b, b}, two = {2.0, 2.0};
    const Lanes eDotC = c == 1 ? eDot[1] : c == 2 ? eDot[2] : eDot[3];
    const Lanes k[3] = {two * (e0 * eDotC - ec * eDot[0]) / bb, c == 1 ? eDot[2] : eDot[1],
                        c == 3 ? eDot[2] : eDot[3]};
    double eDot2[4];
    HalfOmegaTimes(a0 + 6, e, eDot2);
    const double eDot2C = c == 1 ? eDot2[1] : c == 2 ? eDot2[2] : eDot2[3];
    const double third[3] = {2.0 * (e[0] * eDot2C - eC * eDot2[0]) / (e[0] * e[0] + eC * eC),
                             c == 1 ? eDot2[2] : eDot2[1], c == 3 ? eDot2[2] : eDot2[3]};
    // x − x is +0 for a finite x and NaN for any other.
    const Lanes check = (k[0] - k[0]) + (k[1] - k[1]) + (k[2] - k[2]);
    const double checkThird = (third[0] - third[0]) + (third[1] - third[1]) + (third[2] - third[2]);
    if (!(check[0] + check[1] + checkThird == 0.0))
        return false;
    const Lanes zero = {0.0, 0.0};
    for (int m = 0; m < 3; ++m) {
        double* row0 = block0 + m * 6;
        double* row1 = block1 + m * 6;
        StoreLanes(row0, zero);
        row0[2] = 0.0;
        StoreLanes(row0 + 3, zero - k[m]);
        row0[5] = 0.0 - third[m];
        StoreLanes(row1, zero);
        row1[2] = 0.0;
        StoreLanes(row1 + 3, zero + k[m]);
        row1[5] = 0.0 + third[m];
    }
    return true;
}

} // namespace

// --- KivKinRotationalType ------------------------------------------------------------------------

KivKinRotationalType::KivKinRotationalType(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                           const std::int32_t* sizes)
    : KivEnum(owner, name, std::move(spec), sizes) {
    InitStates(&GetEnumStates());
}

const KivEnumStateTable& KivKinRotationalType::GetEnumStates() {
    static KivEnumStateTable states;
    return GlobalStateTable(states,
                            {"RotAxesAngles", "RotVector", "EulerParam", "PlanarAngles", "DirCosines"});
}

// --- KivKinRotational ----------------------------------------------------------------------------

KivKinRotational::KivKinRotational(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinMeasureReal(owner, name, std::move(spec)),
      m_type(
          new KivKinRotationalType(this, ACollectedStr::Collect("Type"),
                                   MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal),
                                   KivValueShapes::Scalar)),
      m_axis1(DeclareRefFrameAxis(this, "Axis1", InitDemand::Optional, EvalMoment::Const)),
      m_axis2(DeclareRefFrameAxis(this, "Axis2", InitDemand::Optional, EvalMoment::Const)),
      m_axis3(DeclareRefFrameAxis(this, "Axis3", InitDemand::Optional, EvalMoment::Const)),
      m_dirCosineAxes(
          DeclareRefFrameAxis(this, "DirCosineAxes", InitDemand::Optional, EvalMoment::Const, kAxisPairs)),
      m_ref(CreateMember<KivVar>(this, "Ref", InitDemand::Optional, EvalMoment::Const)),
      m_angVelOnOff(CreateMember<KivSwitchVar>(this, "AngVelOnOff", InitDemand::Optional, EvalMoment::Const)),
      m_angVelGlobal(
          CreateMember<KivSwitchVar>(this, "AngVelGlobal", InitDemand::Optional, EvalMoment::Const)) {
    m_type->SetRuntimeClass(KivKinRotationalType::GetRuntimeClass());
    // A planar angle's updates read their type, frames, switches and component on the line of the
    // approximate positions, the Euler parameters and the relative angular velocity on the next,
    // and what the velocity update leaves the acceleration update on the one after.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    constexpr std::size_t kApproxLine = offsetof(KivKinRotational, m_approxPos) / 64;
    static_assert(offsetof(KivKinRotational, m_approxPos) % 64 == 0);
    static_assert(offsetof(KivKinRotational, m_omegaPlace) / 64 == kApproxLine);
    static_assert(offsetof(KivKinRotational, m_typeValue) / 64 == kApproxLine);
    static_assert(offsetof(KivKinRotational, m_placesMoves) / 64 == kApproxLine);
    static_assert(offsetof(KivKinRotational, m_axesPlace0) / 64 == kApproxLine + 1);
    static_assert(offsetof(KivKinRotational, m_axesPlace1) / 64 == kApproxLine + 2);
    static_assert((offsetof(KivKinRotational, m_planarComponent) + sizeof(int) - 1) / 64 == kApproxLine);
    static_assert(offsetof(KivKinRotational, m_e) / 64 == kApproxLine + 1);
    static_assert((offsetof(KivKinRotational, m_omegaL) + sizeof m_omegaL - 1) / 64 == kApproxLine + 1);
    static_assert(offsetof(KivKinRotational, m_eDot) / 64 == kApproxLine + 2);
    static_assert((offsetof(KivKinRotational, m_omega0CrossOmegaG) + sizeof m_omega0CrossOmegaG - 1) / 64 ==
                  kApproxLine + 2);
#pragma GCC diagnostic pop
    m_ref->GetMemberSpec().SetAccess(
        AccessLevel::Deprecated,
        "The functionality of 'Ref' has been removed, in order to avoid misunderstandings and confusion with "
        "'Ref' in KivKinLinear. Please modify your model to remove initialization of 'Ref'.");
    const KivEnumStateTable& axes = KivRefFrameAxis::GetEnumStates();
    if (axes.size() == 3) {
        m_axis1->Data()[0] = axes[2];
        m_axis2->Data()[0] = axes[1];
        m_axis3->Data()[0] = axes[0];
    }
    GetExpectedMembers().Expect(KivRefFrame::GetRuntimeClass(), 1, 2, 0);
    GetNDimMember().AddValueDependency(m_type);
    GetNDimMember().AddValueDependency(m_dirCosineAxes);
}

int KivKinRotational::GetType() const {
    return m_type->GetValue();
}

void KivKinRotational::ResetForMoment(EvalMoment moment) {
    KivKinMeasureReal::ResetForMoment(moment);
    if (moment != EvalMoment::Const || m_dirCosineAxes->IsDefinedInModel())
        return;
    const KivEnumStateTable& axes = KivRefFrameAxis::GetEnumStates();
    m_dirCosineAxes->Data().SetDimensions(std::vector<std::int32_t>{9, 2});
    if (axes.size() != 3)
        return;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            m_dirCosineAxes->Data()[2 * (3 * a + b)] = axes[static_cast<std::size_t>(a)];
            m_dirCosineAxes->Data()[2 * (3 * a + b) + 1] = axes[static_cast<std::size_t>(b)];
        }
}

std::uint32_t KivKinRotational::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivKinMeasureReal::EvaluateMembersAtMoment(moment);
    if (moment == EvalMoment::ConfigVar && !m_angVelOnOff->IsOn() && m_angVelGlobal->IsOn())
        AErrorInObject_InitializationWithoutEffect(
            m_angVelGlobal, "'AngVelGlobal' has no effect when 'AngVelOnOff' is not 'On'", true)
            .Report(__FILE__, __LINE__);
    return answer;
}

void KivKinRotational::EvaluateNDim() {
    int n = 3;
    if (GetType() == EulerParam) {
        n = 4;
    } else if (GetType() == DirCosines) {
        const AData& data = m_dirCosineAxes->Data();
        n = data.GetRank() >= 2 ? data.GetSize(0) : data.GetCount() / 2;
    }
    GetNDimMember().Data()[0] = n;
}

void KivKinRotational::ClearUpdateStamps() {
    KivKinMeasureReal::ClearUpdateStamps();
    m_warningArmed = true;
    m_undefinedRateWarningArmed = true;
    // An analysis that starts finds the places as its frames stand.
    if (GetConfigurationState() == 1)
        TakeFramePlaces();
}

inline bool KivKinRotational::FramePlacesStand() {
    if (m_placesMoves == AFloatData::GetStorageMoveCount()) [[likely]]
        return m_axesPlace0 != nullptr;
    return TakeFramePlaces();
}

bool KivKinRotational::TakeFramePlaces() {
    m_placesMoves = AFloatData::GetStorageMoveCount();
    m_axesPlace0 = m_axesPlace1 = nullptr;
    double* const room = GetValueRoom();
    if (!m_planarFramePair || GetConfiguredDim() != 3 || m_posValues != room || m_velValues != room + 3 ||
        m_accValues != room + 6)
        return false;
    const KivRefFrame& first = *m_frames[0];
    std::int8_t omega = 0, omegaDot = 0;
    if (!NumberDistance(first.GetOmega(), first.GetAxes(), omega) ||
        !NumberDistance(first.GetOmegaDot(), first.GetAxes(), omegaDot))
        return false;
    for (const KivRefFrame* frame : m_frames)
        if (frame->GetOmega() != frame->GetAxes() + omega ||
            frame->GetOmegaDot() != frame->GetAxes() + omegaDot)
            return false;
    m_omegaPlace = omega;
    m_omegaDotPlace = omegaDot;
    m_axesPlace0 = m_frames[0]->GetAxes();
    m_axesPlace1 = m_frames[1]->GetAxes();
    return true;
}

void KivKinRotational::Fatal(const std::string& text) {
    FatalObjectError(this, text);
}

void KivKinRotational::ConfigureHook() {
    m_planarFramePair = false;
    m_typeValue = GetType();
    if (m_typeValue == DirCosines) {
        const int n = GetDim();
        m_dirCosineIndices.assign(static_cast<std::size_t>(n), 0);
        for (int r = 0; r < n; ++r) {
            const int a = m_dirCosineAxes->GetStateValue(2 * r),
                      b = m_dirCosineAxes->GetStateValue(2 * r + 1);
            if (a < 0 || a > 2 || b < 0 || b > 2)
                Fatal("'DirCosineAxes' must hold the axes x, y, z.");
            m_dirCosineIndices[static_cast<std::size_t>(r)] = 3 * a + b;
        }
    }
    SetUpValues();

    m_nFrames = AddListedFramePair(m_frames,
                                   "The measure needs one or two reference frames and cannot be configured.");

    m_angularVelocity = m_angVelOnOff->IsOn();
    m_global = m_angularVelocity && m_angVelGlobal->IsOn();
    const auto refuseAngularVelocity = [this](const char* typeName) {
        if (m_angularVelocity)
            Fatal(std::string(m_angVelOnOff->GetName().GetView()) + " cannot be '" +
                  std::string(m_angVelOnOff->GetFirstStateName().GetView()) + "' when " +
                  std::string(m_type->GetName().GetView()) + " is set to '" + typeName + "'");
    };
    switch (m_typeValue) {
    case RotAxesAngles:
        AllocateApproxPos(3);
        m_i = m_axis1->GetValue();
        m_j = m_axis2->GetValue();
        m_k = m_axis3->GetValue();
        if (m_j == m_i)
            Fatal("Axis1 and Axis2 must not be the same");
        if (m_k == m_j)
            Fatal("Axis2 and Axis3 must not be the same");
        m_beta = m_i == m_k ? 0.0 : kPi / 2;
        m_sigma = m_k == (m_i + 2) % 3 ? -1 : 1;
        break;
    case RotVector:
        AllocateApproxPos(3);
        break;
    case PlanarAngles:
        AllocateApproxPos(3);
        m_planarComponent = m_axis1->GetValue() + 1;
        break;
    case EulerParam:
        refuseAngularVelocity("EulerParam");
        break;
    case DirCosines:
        refuseAngularVelocity("DirCosines");
        break;
    default:
        Fatal("The current setting of " + std::string(m_type->GetName().GetView()) +
              " is not implemented yet");
    }
    BuildFrameMaps();
    for (int f = 0; f < 2; ++f)
        m_frameSlots[f] = m_frames[f] != nullptr ? GetDepRefFrameIndex(m_frames[f]) : -1;
    m_planarFramePair = m_typeValue == PlanarAngles && !m_angularVelocity && m_frames[0] != nullptr &&
                        m_frames[1] != nullptr && m_frameSlots[0] >= 0 && m_frameSlots[1] >= 0 &&
                        m_frameSlots[0] != m_frameSlots[1];
    // (With two frames and two slots, the slots are 0 and 1.)
    m_frame0First = m_planarFramePair && m_frameSlots[0] == 0;
    TakeFramePlaces();
    // A type that reads the relative axes finds them for the orientation of the last update from
    // the start, as every type's updates used to keep them.
    if (KeepsRelativeAxes())
        AxesFromEulerParameters(m_e, m_R);
}

const double* KivKinRotational::GetRelativeAxes() const {
    if (!KeepsRelativeAxes())
        AxesFromEulerParameters(m_e, m_R);
    return m_R;
}

void KivKinRotational::Warn(const char* text, int kind) {
    if (!m_warningArmed)
        return;
    m_warningArmed = false;
    AWarningMechSystem_SingularPosition(this, text, kind).Report(__FILE__, __LINE__);
}

void KivKinRotational::WarnUndefinedRates() {
    m_undefinedRateWarningArmed = false;
    AWarningMechSystem_SingularPosition(
        this,
        "The orientation is exactly singular for the chosen coordinates: their "
        "rates are undefined.\nThe undefined components of the velocity or "
        "acceleration are reported as 0.",
        AUsrIO::ImportantWarning)
        .Report(__FILE__, __LINE__);
}

// --- Position ------------------------------------------------------------------------------------

KivMechUpdateTiming KivKinRotational::GetUpdateTiming(int) const {
    return KivMechUpdateTiming::AfterDependencies;
}

void KivKinRotational::UpdatePos() {
    KivKinMeasureReal::UpdatePos();
    if (m_frames[0] == nullptr)
        return;
    const double* p = m_frames[0]->GetEulerParameters();
    double* e = m_e;
    if (m_frames[1] != nullptr) {
        const double* q = m_frames[1]->GetEulerParameters();
        e[0] = p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3];
        e[1] = p[0] * q[1] - p[1] * q[0] + p[3] * q[2] - p[2] * q[3];
        e[2] = p[0] * q[2] - p[2] * q[0] + p[1] * q[3] - p[3] * q[1];
        e[3] = p[0] * q[3] - p[3] * q[0] + p[2] * q[1] - p[1] * q[2];
    } else {
        std::copy_n(p, 4, e);
    }
    const double norm = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3]);
    for (int i = 0; i < 4; ++i)
        e[i] /= norm;
    if (KeepsRelativeAxes())
        AxesFromEulerParameters(e, m_R);
    // In the measure's own room where the places find the values there (planar angles).
    double* pos = FramePlacesStand() ? GetValueRoom() : m_posValues;
    switch (m_typeValue) {
    case RotAxesAngles:
        AxesAnglesPos();
        break;
    case RotVector:
        RotVectorPos();
        break;
    case EulerParam:
        std::copy_n(e, 4, pos);
        break;
    case PlanarAngles:
        WithPlanarComponent(
            m_planarComponent, [&](int c) __attribute__((always_inline)) { PlanarAnglesPos(pos, c); });
        break;
    case DirCosines:
        for (std::size_t r = 0; r < m_dirCosineIndices.size(); ++r)
            pos[r] = m_R[m_dirCosineIndices[r]];
        break;
    default:
        break;
    }
}

void KivKinRotational::AxesAnglesPos() {
    const int i = m_i, j = m_j, k = m_k;
    const int ip = (i + 1) % 3, im = (i + 2) % 3, kp = (k + 1) % 3, km = (k + 2) % 3;
    double* R = m_R;
    for (int r = 0; r < 3; ++r)
        m_a3[r] = R[3 * r + k];
    double s[3];
    s[i] = 0.0;
    s[ip] = -R[3 * im + k];
    s[im] = R[3 * ip + k];
    const double sNorm = std::sqrt(Dot(s, s));
    const double c = Clamp(R[3 * i + k]);
    R[3 * i + k] = c;
    double theta[3];
    // θ2 = σ·(acos(c) − β), taken through atan2 for its precision near the ends of acos.
    theta[1] = i == k ? std::atan2(sNorm, c) : -m_sigma * std::atan2(c, sNorm);
    const double w = m_sigma / sNorm;
    // Below this the first and third axes are parallel to machine precision: their angles are
    // no longer separable.
    const bool locked = !(sNorm > 1e-12);
    if (!locked) {
        for (int r = 0; r < 3; ++r)
            m_n[r] = w * s[r];
        double u[3], m[3];
        u[k] = 0.0;
        u[kp] = R[3 * i + km];
        u[km] = -R[3 * i + kp];
        for (int r = 0; r < 3; ++r)
            m[r] = w * u[r];
        // θ1 from n = cos θ1·u_j + sin θ1·(u_i × u_j), θ3 from m = cos θ3·u_j − sin θ3·(u_k × u_j).
        const int l = 3 - i - j;
        const double ij = (j == (i + 1) % 3) ? 1.0 : -1.0;
        theta[0] = std::atan2(ij * m_n[l], m_n[j]);
        const int lk = 3 - j - k;
        const double jk = (k == (j + 1) % 3) ? 1.0 : -1.0;
        theta[2] = std::atan2(jk * m[lk], m[j]);
        // The second solution, and the one nearer the approximate position.
        double second[3] = {theta[0] < 0.0 ? theta[0] + kPi : theta[0] - kPi, 0.0,
                            theta[2] < 0.0 ? theta[2] + kPi : theta[2] - kPi};
        second[1] = i == k ? -theta[1] : (theta[1] < 0.0 ? kPi - theta[1] : -kPi - theta[1]);
        double d1 = 0.0, d2 = 0.0;
        for (int r = 0; r < 3; ++r) {
            UnwrapAngle(theta[r], m_approxPos[static_cast<std::size_t>(r)]);
            UnwrapAngle(second[r], m_approxPos[static_cast<std::size_t>(r)]);
            d1 += (theta[r] - m_approxPos[static_cast<std::size_t>(r)]) *
                  (theta[r] - m_approxPos[static_cast<std::size_t>(r)]);
            d2 += (second[r] - m_approxPos[static_cast<std::size_t>(r)]) *
                  (second[r] - m_approxPos[static_cast<std::size_t>(r)]);
        }
        if (d2 < d1) {
            std::copy_n(second, 3, theta);
            for (double& x : m_n)
                x = -x;
        }
    } else {
        // Exact gimbal lock: only a combination of the first and third angles is determined.
        // The third keeps its approximate value; the first completes the rotation.
        UnwrapAngle(theta[1], m_approxPos[1]);
        theta[2] = m_approxPos[2];
        double back3[9], back2[9], M[9];
        AxisRotation(k, -theta[2], back3);
        AxisRotation(j, -theta[1], back2);
        Multiply(R, back3, M);
        Multiply(M, back2, M);
        theta[0] = std::atan2(M[3 * im + ip], M[3 * ip + ip]);
        UnwrapAngle(theta[0], m_approxPos[0]);
        double first[9];
        AxisRotation(i, theta[0], first);
        for (int r = 0; r < 3; ++r)
            m_n[r] = first[3 * r + j];
    }
    if (std::fabs(std::fabs(m_a3[i]) - 1.0) < 1e-4)
        Warn("Orientation close to Gimbal Lock, i.e., first and third axis of rotation being parallel",
             AUsrIO::ImportantWarning);
    double ui[3] = {0.0, 0.0, 0.0};
    ui[i] = 1.0;
    Cross(m_n, m_a3, m_nxa3);
    Cross(m_a3, ui, m_a3xui);
    Cross(ui, m_n, m_uixn);
    // At the lock the rates of the first and third angles are undefined.
    m_D = locked ? 0.0 : Dot(ui, m_nxa3);
    std::copy_n(theta, 3, m_posValues);
}

void KivKinRotational::RotVectorPos() {
    const double* e = m_e;
    const double y = std::sqrt(e[1] * e[1] + e[2] * e[2] + e[3] * e[3]);
    double phi = 2.0 * std::atan2(y, e[0]);
    if (y > 1e-6) {
        const double t = (e[1] * m_approxPos[0] + e[2] * m_approxPos[1] + e[3] * m_approxPos[2]) / y;
        UnwrapAngle(phi, t);
        for (int r = 0; r < 3; ++r)
            m_posValues[r] = phi / y * e[r + 1];
        return;
    }
    Warn("Orientation close to singular position for RotVector (i.e. zero angle or a number of complete "
         "rotations). Output values may be discontinous in this range of the motion.",
         AUsrIO::Warning);
    for (int r = 0; r < 3; ++r)
        m_posValues[r] = 2.0 * e[r + 1];
}

[[gnu::always_inline]] inline void KivKinRotational::PlanarAnglesPos(double* pos, int c) {
    const double* e = m_e;
    double phi = 2.0 * std::atan2(e[c], e[0]);
    UnwrapAngle(phi, m_approxPos[0]);
    pos[0] = phi;
    int slot = 1;
    for (int r = 1; r <= 3; ++r)
        if (r != c)
            pos[slot++] = e[r];
    if (std::fabs(e[0]) < 1e-6 && std::fabs(e[c]) < 1e-6)
        Warn("Orientation close to singlar position for PlanarAngles, i.e., when the planes of the expected "
             "rotation are perpendicular",
             AUsrIO::ImportantWarning);
}

// --- Velocity ------------------------------------------------------------------------------------

[[gnu::always_inline]] inline void KivKinRotational::RelativeOmega(double* omegaG) {
    const double* omega0 = m_frames[0]->GetOmega();
    if (m_frames[1] == nullptr) {
        std::copy_n(omega0, 3, omegaG);
        std::copy_n(omega0, 3, m_omegaL);
        return;
    }
    RelativeOmegaOf(omega0, m_frames[1]->GetOmega(), m_frames[0]->GetAxes(), omegaG);
}

[[gnu::always_inline]] inline void KivKinRotational::RelativeOmegaOf(const double* omega0,
                                                                     const double* omega1,
                                                                     const double* axes0, double* omegaG) {
    // Locals first, then the measure's arrays, each in a loop of its own: the stores then need no
    // check against the frames' numbers they are made from.
    double omegaL[3], turn[3];
    for (int r = 0; r < 3; ++r)
        omegaG[r] = omega1[r] - omega0[r];
    TransposeTimes(axes0, omegaG, omegaL);
    // The turn of the relative angular velocity with frame 0, which the acceleration updates at
    // these velocities take from its rate.
    Cross(omega0, omegaG, turn);
    for (int r = 0; r < 3; ++r)
        m_omegaL[r] = omegaL[r];
    for (int r = 0; r < 3; ++r)
        m_omega0CrossOmegaG[r] = turn[r];
}

void KivKinRotational::UpdateVel() {
    KivKinMeasureReal::UpdateVel();
    if (FramePlacesStand()) [[likely]] {
        // Planar angles between two frames, as below.
        double omegaG[3];
        RelativeOmegaOf(m_axesPlace0 + m_omegaPlace, m_axesPlace1 + m_omegaPlace, m_axesPlace0, omegaG);
        double* vel = GetValueRoom() + 3;
        WithPlanarComponent(
            m_planarComponent, [&](int c) __attribute__((always_inline)) {
                PlanarRates(m_e, c, m_omegaL, m_eDot, vel);
            });
        CheckRates(vel, 3);
        return;
    }
    if (m_frames[0] == nullptr)
        return;
    double omegaG[3];
    RelativeOmega(omegaG);
    double* vel = m_velValues;
    if (m_angularVelocity) {
        std::copy_n(m_global ? omegaG : m_omegaL, 3, vel);
        return;
    }
    const double* w = m_omegaL;
    if (m_typeValue == PlanarAngles) {
        // RatesFromOmega's case, inline (a joint's orientation).
        PlanarRates(m_e, m_planarComponent, w, m_eDot, vel);
        CheckRates(vel);
        return;
    }
    if (m_typeValue == RotVector)
        PrepareRotVectorRates();
    if (!RatesFromOmega(w, vel, m_eDot, m_Rdot))
        Fatal(
            "Velocity analysis for KivKinRotational is not operational yet with the given settings - sorry!");
    CheckRates(vel);
}

void KivKinRotational::PrepareRotVectorRates() {
    const double* v = m_posValues;
    const double theta2 = Dot(v, v);
    if (!(theta2 > 1e-12)) {
        m_smallAngle = true;
        return;
    }
    m_smallAngle = false;
    m_theta = std::sqrt(theta2);
    m_sinTheta = std::sin(m_theta);
    m_cosTheta = std::cos(m_theta);
    if (m_theta < 1e-2) {
        // The series avoid the cancellation of the closed forms at small angles.
        m_f = -0.5 + theta2 / 24.0 - theta2 * theta2 / 720.0 + theta2 * theta2 * theta2 / 40320.0;
        m_G = 1.0 / 6.0 - theta2 / 120.0 + theta2 * theta2 / 5040.0 - theta2 * theta2 * theta2 / 362880.0;
    } else {
        m_f = (m_cosTheta - 1.0) / theta2;
        m_G = (1.0 - m_sinTheta / m_theta) / theta2;
    }
    // T = I − f·[v]x + G·[v]x[v]x.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m_T[3 * r + c] = (r == c ? 1.0 - m_G * theta2 : 0.0) + m_G * v[r] * v[c];
    m_T[1] += m_f * v[2];
    m_T[2] -= m_f * v[1];
    m_T[3] -= m_f * v[2];
    m_T[5] += m_f * v[0];
    m_T[6] += m_f * v[1];
    m_T[7] -= m_f * v[0];
    m_rank = RUzod::LinAlg::LUFactorFullPivot(m_T, 3, 3, m_rowPerm, m_colPerm, 2.0, 1e-6);
}

bool KivKinRotational::RatesFromOmega(const double* w, double* vel, double* eDot, double* rDot) const {
    switch (m_typeValue) {
    case RotAxesAngles:
        vel[0] = Dot(m_nxa3, w) / m_D;
        vel[1] = Dot(m_a3xui, w) / m_D;
        vel[2] = Dot(m_uixn, w) / m_D;
        return true;
    case RotVector:
        std::copy_n(w, 3, vel);
        if (!m_smallAngle)
            RUzod::LinAlg::LUSolveFullPivot(m_T, 3, 3, vel, 1, m_rowPerm, m_colPerm, m_rank, 1e-6);
        return true;
    case EulerParam:
        HalfOmegaTimes(w, m_e, vel);
        return true;
    case PlanarAngles:
        PlanarRates(m_e, m_planarComponent, w, eDot, vel);
        return true;
    case DirCosines:
        CrossMatrixTimes(w, m_R, rDot);
        for (std::size_t r = 0; r < m_dirCosineIndices.size(); ++r)
            vel[r] = rDot[m_dirCosineIndices[r]];
        return true;
    default:
        return false;
    }
}

bool KivKinRotational::JacobiansNeedVelocity() const {
    return !m_angularVelocity && m_typeValue == RotVector;
}

const void* KivKinRotational::GetJacobianHint() const {
    return m_frames[0] != nullptr ? m_frames[0]->GetStateLine() : nullptr;
}

KivKinMeasureBase::OwnJacobianComputation KivKinRotational::GetOwnJacobianComputation() const {
    return [](KivKinMeasureBase& measure) {
        auto& rotational = static_cast<KivKinRotational&>(measure);
        rotational.ComputeJacobiansWith(
            rotational.KivKinRotational::JacobiansNeedVelocity(), [&rotational](double* jacobians) {
                return rotational.KivKinRotational::ComputeVelocityJacobians(jacobians);
            });
    };
}

bool KivKinRotational::ComputeVelocityJacobians(double* jacobians) {
    const int dim = GetJacobianDim();
    // The case below that passes every check, told at the configuration.
    if (m_planarFramePair && dim == 3 && GetJacobianFrameCount() == 2) {
        constexpr std::size_t blockSize = 3 * 6;
        // Frame 0's axes where the places find them, on the lines of all else read here.
        const double* axes = m_placesMoves == AFloatData::GetStorageMoveCount() && m_axesPlace0 != nullptr
                                 ? m_axesPlace0
                                 : m_frames[0]->GetAxes();
        double* const first = jacobians;
        double* const second = jacobians + blockSize;
        return WritePlanarFramePairBlocks(m_e, m_planarComponent, axes, m_frame0First ? first : second,
                                          m_frame0First ? second : first);
    }
    return ComputeOtherVelocityJacobians(jacobians);
}

bool KivKinRotational::ComputeOtherVelocityJacobians(double* jacobians) {
    const int dim = GetJacobianDim();
    if (m_frames[0] == nullptr || dim < 1 || dim > 9 || m_frameSlots[0] < 0 ||
        (m_frames[1] != nullptr && m_frameSlots[1] < 0))
        return false;
    // The velocity is K·ω, with ω the angular velocity of frame 1 less that of frame 0 (with one
    // frame, that frame's): K = P·Q, Q taking ω to the velocity routine's input (frame 0's axes
    // with two frames, unless the global angular velocity is asked for) and P the routine's
    // linear map from its input, found from the unit vectors.
    double k[9 * 3];
    const bool local = m_frames[1] != nullptr && !(m_angularVelocity && m_global);
    const double* a0 = m_frames[0]->GetAxes();
    const std::size_t blocks = GetJacobianFrameCount();
    if (m_typeValue == PlanarAngles && !m_angularVelocity && dim == 3 && local && blocks == 2 &&
        m_frameSlots[0] != m_frameSlots[1]) {
        // A joint's orientation between two frames: the rates of each row of frame 0's axes, and
        // the two frames' blocks, which are all the blocks there are.
        const std::size_t blockSize = 3 * 6;
        return WritePlanarFramePairBlocks(m_e, m_planarComponent, a0,
                                          jacobians + static_cast<std::size_t>(m_frameSlots[0]) * blockSize,
                                          jacobians + static_cast<std::size_t>(m_frameSlots[1]) * blockSize);
    }
    for (int j = 0; j < 3; ++j) {
        double input[3] = {0.0, 0.0, 0.0};
        if (local) {
            // Qᵀ's row j: column j of Aᵀ, i.e. row j of A.
            input[0] = a0[3 * j];
            input[1] = a0[3 * j + 1];
            input[2] = a0[3 * j + 2];
        } else {
            input[j] = 1.0;
        }
        double rates[9], eDot[4], rDot[9];
        if (m_angularVelocity)
            std::copy_n(input, 3, rates);
        else if (!RatesFromOmega(input, rates, eDot, rDot))
            return false;
        for (int m = 0; m < dim; ++m) {
            if (!std::isfinite(rates[m]))
                return false;
            k[m * 3 + j] = rates[m];
        }
    }
    const std::size_t blockSize = static_cast<std::size_t>(dim) * 6;
    // The frames' blocks take ±K in their angular columns; every other number is zero. Each is
    // written as the sum of zero and its terms in their order (+0 where the first term is −0), as
    // a cleared block added to.
    const int slots[2] = {m_frameSlots[0], m_frames[1] != nullptr ? m_frameSlots[1] : -1};
    for (std::size_t b = 0; b < blocks; ++b)
        if (static_cast<int>(b) != slots[0] && static_cast<int>(b) != slots[1])
            std::fill_n(jacobians + b * blockSize, blockSize, 0.0);
    for (int f = 0; f < 2; ++f) {
        if (m_frames[f] == nullptr)
            continue;
        const double sign = f == 1 || m_frames[1] == nullptr ? 1.0 : -1.0;
        double* block = jacobians + static_cast<std::size_t>(slots[f]) * blockSize;
        if (f == 1 && slots[0] == slots[1]) {
            // The same frame twice: the second adds its terms to the first's.
            for (int m = 0; m < dim; ++m)
                for (int j = 0; j < 3; ++j)
                    block[m * 6 + 3 + j] += sign * k[m * 3 + j];
            continue;
        }
        for (int m = 0; m < dim; ++m) {
            double* row = block + m * 6;
            for (int j = 0; j < 3; ++j) {
                row[j] = 0.0;
                row[3 + j] = 0.0 + sign * k[m * 3 + j];
            }
        }
    }
    return true;
}

// --- Acceleration --------------------------------------------------------------------------------

[[gnu::always_inline]] inline void KivKinRotational::RelativeOmegaDot(double* alphaG, double* alphaL) const {
    const double* omegaDot0 = m_frames[0]->GetOmegaDot();
    if (m_frames[1] == nullptr) {
        std::copy_n(omegaDot0, 3, alphaG);
        std::copy_n(omegaDot0, 3, alphaL);
        return;
    }
    const double* omegaDot1 = m_frames[1]->GetOmegaDot();
    const double* axes0 = m_frames[0]->GetAxes();
    double relative[3];
    for (int r = 0; r < 3; ++r)
        alphaG[r] = omegaDot1[r] - omegaDot0[r];
    for (int r = 0; r < 3; ++r)
        relative[r] = alphaG[r] - m_omega0CrossOmegaG[r];
    TransposeTimes(axes0, relative, alphaL);
}

[[gnu::always_inline]] inline void KivKinRotational::PlanarAcc(const double* alpha, const double* w, int c,
                                                               double* acc) const {
    double eDDot[4];
    HalfOmegaTimes(alpha, m_e, eDDot);
    const double quarter = 0.25 * Dot(w, w);
    for (int r = 0; r < 4; ++r)
        eDDot[r] -= quarter * m_e[r];
    const double* e = m_e;
    // The Euler parameters' rate as the velocity update found it.
    const double* eDot = m_eDot;
    const double b = e[0] * e[0] + e[c] * e[c];
    const double g = e[0] * eDot[0] + e[c] * eDot[c];
    acc[0] = 2.0 * ((e[0] * eDDot[c] - e[c] * eDDot[0]) / b -
                    2.0 * g * (e[0] * eDot[c] - e[c] * eDot[0]) / (b * b));
    int slot = 1;
    for (int r = 1; r <= 3; ++r)
        if (r != c)
            acc[slot++] = eDDot[r];
}

// Reads what the velocity update left at the same positions and velocities: the relative angular
// velocity and its turn with frame 0, the rates, and the type's own rate terms.
void KivKinRotational::UpdateAcc() {
    KivKinMeasureReal::UpdateAcc();
    if (FramePlacesStand()) [[likely]] {
        // Planar angles between two frames, as below.
        const double* omegaDot0 = m_axesPlace0 + m_omegaDotPlace;
        const double* omegaDot1 = m_axesPlace1 + m_omegaDotPlace;
        double alphaG[3], alphaL[3], relative[3];
        for (int r = 0; r < 3; ++r)
            alphaG[r] = omegaDot1[r] - omegaDot0[r];
        for (int r = 0; r < 3; ++r)
            relative[r] = alphaG[r] - m_omega0CrossOmegaG[r];
        TransposeTimes(m_axesPlace0, relative, alphaL);
        double* acc = GetValueRoom() + 6;
        WithPlanarComponent(
            m_planarComponent, [&](int c)
                                   __attribute__((always_inline)) { PlanarAcc(alphaL, m_omegaL, c, acc); });
        CheckRates(acc, 3);
        return;
    }
    if (m_frames[0] == nullptr)
        return;
    double alphaG[3], alphaL[3];
    RelativeOmegaDot(alphaG, alphaL);
    double* acc = m_accValues;
    if (m_angularVelocity) {
        std::copy_n(m_global ? alphaG : alphaL, 3, acc);
        return;
    }
    const double* w = m_omegaL;
    const double* alpha = alphaL;
    switch (m_typeValue) {
    case RotAxesAngles: {
        const double* rate = m_velValues;
        double wxa3[3], h[3];
        Cross(w, m_a3, wxa3);
        double ui[3] = {0.0, 0.0, 0.0};
        ui[m_i] = 1.0;
        double uixn[3];
        Cross(ui, m_n, uixn);
        for (int r = 0; r < 3; ++r)
            h[r] = alpha[r] - rate[2] * wxa3[r] - rate[0] * rate[1] * uixn[r];
        acc[0] = Dot(m_nxa3, h) / m_D;
        acc[1] = Dot(m_a3xui, h) / m_D;
        acc[2] = Dot(m_uixn, h) / m_D;
        break;
    }
    case RotVector: {
        if (m_smallAngle) {
            std::copy_n(alpha, 3, acc);
            break;
        }
        const double* v = m_posValues;
        const double* vd = m_velValues;
        const double theta = m_theta;
        const double thetaDot = Dot(v, vd) / theta;
        double fDot, gDot;
        if (theta < 1e-2) {
            const double t2 = theta * theta;
            fDot = thetaDot * theta * (1.0 / 12.0 - t2 / 180.0 + t2 * t2 / 6720.0);
            gDot = thetaDot * theta * (-1.0 / 60.0 + t2 / 1260.0 - t2 * t2 / 60480.0);
        } else {
            fDot = -(2.0 * m_f / theta + m_sinTheta / (theta * theta)) * thetaDot;
            gDot =
                (3.0 * m_sinTheta / std::pow(theta, 4) - (m_cosTheta + 2.0) / std::pow(theta, 3)) * thetaDot;
        }
        double P[3], U[3], UxP[3];
        Cross(v, vd, P);
        for (int r = 0; r < 3; ++r)
            U[r] = m_G * vd[r] + gDot * v[r];
        Cross(U, P, UxP);
        for (int r = 0; r < 3; ++r)
            acc[r] = alpha[r] + fDot * P[r] - UxP[r];
        RUzod::LinAlg::LUSolveFullPivot(m_T, 3, 3, acc, 1, m_rowPerm, m_colPerm, m_rank, 1e-6);
        break;
    }
    case EulerParam: {
        double eDDot[4];
        HalfOmegaTimes(alpha, m_e, eDDot);
        const double quarter = 0.25 * Dot(w, w);
        for (int r = 0; r < 4; ++r)
            eDDot[r] -= quarter * m_e[r];
        std::copy_n(eDDot, 4, acc);
        break;
    }
    case PlanarAngles:
        PlanarAcc(alpha, w, m_planarComponent, acc);
        break;
    case DirCosines: {
        double first[9], second[9];
        CrossMatrixTimes(alpha, m_R, first);
        CrossMatrixTimes(w, m_Rdot, second);
        for (std::size_t r = 0; r < m_dirCosineIndices.size(); ++r)
            acc[r] = first[m_dirCosineIndices[r]] + second[m_dirCosineIndices[r]];
        break;
    }
    default:
        Fatal(
            "Acceleration analysis for KivKinRotational with these settings is not operational yet - sorry!");
    }
    CheckRates(acc);
}
