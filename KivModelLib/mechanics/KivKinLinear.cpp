/*
 * Measures how one reference frame, or the global origin, stands to another: the vector d between
 * the two origins is reported as Cartesian, spherical or cylindrical coordinates, or as distances
 * between lines along the frames' axes, with first and second time derivatives. ConfigureHook
 * turns the model's settings into cached frames, axis indices and Jacobian slots that the updates
 * then rely on. The updates build on each other in the order position, velocity, acceleration,
 * because d, its rate, rho and the records in m_pairs are left in members for the next stage.
 * Cartesian measures can take a shorter path through raw pointers into the frames' state, valid
 * until the storage move count changes. Velocity Jacobians are written here for Cartesian
 * coordinates alone and use the d of the last position update.
 */
#include "KivModelLib/mechanics/KivKinLinear.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/AData.h"
#include "RUzod/linalg/Vec3.h"
#include "core/AUsrMsg.h"

#include <cmath>
#include <cstring>

namespace {

// These stand in for the state of a missing first frame: the global origin, at rest, with unturned
// axes.
constexpr double kZero[3] = {0.0, 0.0, 0.0};
constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// Any number of rows with two axes each, the shape of a list of line pairs.
constexpr std::int32_t kAxisPairs[] = {ADimensions::OpenSize, 2, ADimensions::EndMarker};

using RUzod::Vec3::Cross;
using RUzod::Vec3::Dot;

// Column `axis` of a rotation matrix stored row by row.
void Column(const double* axes, int axis, double* out) {
    // Rows are three numbers long, so axis 2 picks elements 2, 5 and 8: that axis of the frame in
    // global components.
    out[0] = axes[axis];
    out[1] = axes[3 + axis];
    out[2] = axes[6 + axis];
}

// out = Aᵀ·v.
[[gnu::always_inline]] inline void TransposeTimes(const double* a, const double* v, double* out) {
    // The output must not overlap either input: out[0] is stored before v[0] is read again for
    // out[1].
    for (int m = 0; m < 3; ++m)
        out[m] = a[m] * v[0] + a[3 + m] * v[1] + a[6 + m] * v[2];
}

// Two numbers that one instruction multiplies or adds lane by lane, each lane rounded as the same
// operation on one number would be.
using Lanes = double __attribute__((vector_size(16)));

inline Lanes LoadLanes(const double* at) {
    Lanes pair;
    std::memcpy(&pair, at, sizeof pair);
    return pair;
}

// Copying by memcpy puts no alignment demand on the target. The angular columns start three
// doubles into a row, so such a pair can lie 8 bytes off a 16-byte boundary.
inline void StoreLanes(double* at, Lanes pair) {
    std::memcpy(at, &pair, sizeof pair);
}

} // namespace

// --- Enumeration types ---------------------------------------------------------------------------

KivKinLinearType::KivKinLinearType(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                   const std::int32_t* sizes)
    : KivEnum(owner, name, std::move(spec), sizes) {
    InitStates(&GetEnumStates());
}

const KivEnumStateTable& KivKinLinearType::GetEnumStates() {
    // One table for the whole run (values keep a pointer to it), following the global root.
    static KivEnumStateTable states;
    return GlobalStateTable(states,
                            {"CartesianCoord", "LineLineDistance", "SphericalCoord", "CylindricalCoord"});
}

KivRefFrameAxis::KivRefFrameAxis(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                 const std::int32_t* sizes)
    : KivEnum(owner, name, std::move(spec), sizes) {
    InitStates(&GetEnumStates());
}

const KivEnumStateTable& KivRefFrameAxis::GetEnumStates() {
    static KivEnumStateTable states;
    // The order is part of the meaning: the values 0, 1 and 2 are used directly as components of d
    // and as columns of the rotation matrices.
    return GlobalStateTable(states, {"x", "y", "z"});
}

// A null sizes pointer declares a single axis; LineLineDistanceAxes passes its own shape to become
// a list of pairs.
KivRefFrameAxis* DeclareRefFrameAxis(KivFolder* owner, const char* name, InitDemand demand, EvalMoment moment,
                                     const std::int32_t* sizes) {
    auto* member = new KivRefFrameAxis(owner, ACollectedStr::Collect(name),
                                       MemberSpec(demand, moment, AccessLevel::Normal),
                                       sizes != nullptr ? sizes : KivValueShapes::Scalar);
    member->SetRuntimeClass(KivRefFrameAxis::GetRuntimeClass());
    return member;
}

// --- KivKinLinear --------------------------------------------------------------------------------

KivKinLinear::KivKinLinear(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinMeasureReal(owner, name, std::move(spec)),
      m_type(new KivKinLinearType(this, ACollectedStr::Collect("Type"),
                                  MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal),
                                  KivValueShapes::Scalar)),
      m_ref(CreateMember<KivVar>(this, "Ref", InitDemand::Optional, EvalMoment::Const)),
      m_lineLineDistanceAxes(DeclareRefFrameAxis(this, "LineLineDistanceAxes", InitDemand::Optional,
                                                 EvalMoment::Const, kAxisPairs)),
      m_lineLineDistanceAxisLength(CreateMember<KivVar>(this, "LineLineDistanceAxisLength",
                                                        InitDemand::Optional, EvalMoment::DesignVar)),
      m_angularAxis(DeclareRefFrameAxis(this, "AngularAxis", InitDemand::Optional, EvalMoment::Const)) {
    m_type->SetRuntimeClass(KivKinLinearType::GetRuntimeClass());
    // The updates of a joint's position read d and the places of the frames' state on one line,
    // what the velocity update leaves the acceleration update on the next.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    constexpr std::size_t kPlacesLine = offsetof(KivKinLinear, m_d) / 64;
    // These checks concern offsets within the object, so they describe real 64-byte lines for an
    // object that itself starts on such a boundary. Moving or inserting members in the header can
    // break the build here.
    static_assert(offsetof(KivKinLinear, m_d) % 64 == 0);
    static_assert(offsetof(KivKinLinear, m_refIsFrame0) / 64 == kPlacesLine);
    static_assert(offsetof(KivKinLinear, m_twoOmegaCrossDDot) / 64 == kPlacesLine + 1);
    static_assert((offsetof(KivKinLinear, m_omegaCrossOmegaCrossD) + sizeof m_omegaCrossOmegaCrossD - 1) /
                      64 ==
                  kPlacesLine + 1);
#pragma GCC diagnostic pop
    // Neither 0 nor 1, so without a setting of its own the measure reports in global axes.
    m_ref->Data()[0] = -1.0;
    // The full length of the second line; UpdatePos halves it, so by default the line reaches 5 to
    // each side of its frame's origin.
    m_lineLineDistanceAxisLength->Data()[0] = 10.0;
    const KivEnumStateTable& axes = KivRefFrameAxis::GetEnumStates();
    // The default angular axis is z, taken once the table holds its three states.
    if (axes.size() == 3)
        m_angularAxis->Data()[0] = axes[2];
    GetExpectedMembers().Expect(KivRefFrame::GetRuntimeClass(), 1, 2, 0);
    // The number of components follows from both members, as EvaluateNDim shows, so a change in
    // either has to reach the dimension.
    GetNDimMember().AddValueDependency(m_type);
    GetNDimMember().AddValueDependency(m_lineLineDistanceAxes);
}

int KivKinLinear::GetType() const {
    return m_type->GetValue();
}

void KivKinLinear::ResetForMoment(EvalMoment moment) {
    KivKinMeasureReal::ResetForMoment(moment);
    // A list given in the model is left as it is. Otherwise the default is set at the Const moment
    // alone: one pair, x against x, which makes a line distance measure one-dimensional.
    if (moment != EvalMoment::Const || m_lineLineDistanceAxes->IsDefinedInModel())
        return;
    const KivEnumStateTable& axes = KivRefFrameAxis::GetEnumStates();
    m_lineLineDistanceAxes->Data().SetDimensions(std::vector<std::int32_t>{1, 2});
    if (axes.size() == 3)
        m_lineLineDistanceAxes->Data()[0] = m_lineLineDistanceAxes->Data()[1] = axes[0];
}

// The three coordinate types have three components, while a line distance has one per pair of
// axes. A table counts its rows; a flat list is split into twos, so four axes give 2 components
// and an odd last entry is dropped by the integer division.
void KivKinLinear::EvaluateNDim() {
    int n = 3;
    if (GetType() == LineLineDistance) {
        const AData& data = m_lineLineDistanceAxes->Data();
        n = data.GetRank() >= 2 ? data.GetSize(0) : data.GetCount() / 2;
    }
    GetNDimMember().Data()[0] = n;
}

// The updates read the frames' positions, velocities and accelerations directly, so those have to
// be current before this measure runs.
KivMechUpdateTiming KivKinLinear::GetUpdateTiming(int) const {
    return KivMechUpdateTiming::AfterDependencies;
}

// Arms both one-time warnings again, so that each can appear once more after the stamps are
// cleared.
void KivKinLinear::ClearUpdateStamps() {
    KivKinMeasureReal::ClearUpdateStamps();
    m_singularWarningArmed = true;
    m_undefinedRateWarningArmed = true;
    // An analysis that starts finds the places as its frames stand.
    if (GetConfigurationState() == 1)
        TakeFramePlaces();
}

// Order matters here: the type decides which axis settings are read, the frames must be known
// before Ref can select one, and the slots and places are derived from the chosen frames last.
void KivKinLinear::ConfigureHook() {
    // Switched off first, so that an exception further down cannot leave the quick Jacobian route
    // enabled with settings from an earlier configuration.
    m_framePairBlocks = false;
    SetUpValues();
    // The later switches read this copy, so a type change takes effect at the next configuration.
    m_typeValue = GetType();
    switch (m_typeValue) {
    case LineLineDistance: {
        const int pairs = GetDim();
        m_pairAxes.assign(static_cast<std::size_t>(pairs), {0, 0});
        // The pairs lie one after another in the list: pair 1 reads entries 2 and 3. The first
        // axis of a pair belongs to frame 0, the second to frame 1.
        for (int i = 0; i < pairs; ++i) {
            m_pairAxes[static_cast<std::size_t>(i)] = {m_lineLineDistanceAxes->GetStateValue(2 * i),
                                                       m_lineLineDistanceAxes->GetStateValue(2 * i + 1)};
        }
        // Fresh records, one per component. Each carries intermediate results from the position
        // update through to the acceleration update.
        m_pairs.assign(static_cast<std::size_t>(pairs), Pair{});
        break;
    }
    case SphericalCoord:
    case CylindricalCoord: {
        const int axis = m_angularAxis->GetValue();
        m_axisI = axis == 0 ? 1 : axis == 1 ? 2 : 0;
        m_axisJ = axis == 0 ? 2 : axis == 1 ? 0 : 1;
        m_axisK = axis == 0 ? 0 : axis == 1 ? 1 : 2;
        AllocateApproxPos(3);
        break;
    }
    default:
        break;
    }
    // UpdatePairPos uses these values as matrix columns without checking them again, so anything
    // outside 0 to 2 has to stop here.
    for (const auto& axes : m_pairAxes) {
        if (axes[0] < 0 || axes[0] > 2 || axes[1] < 0 || axes[1] > 2)
            throw KivErrorInObject_IncompleteCodedError(
                this, "'LineLineDistanceAxes' must hold the axes x, y, z.", AUsrIO::FatalError);
    }

    // The frames: with one, from the global origin to it; with two, from the first to the second.
    KivRefFrame* listed[2];
    m_nFrames =
        AddListedFramePair(listed, "The measure needs one or two reference frames and cannot be configured.");
    // A null first frame means the global origin. With one listed frame, listed[0] becomes
    // m_frames[1], so d runs toward the last listed frame in both cases.
    m_frames[0] = m_nFrames == 2 ? listed[0] : nullptr;
    m_frames[1] = listed[m_nFrames - 1];

    // Ref, truncated toward zero: 0 or 1 selects that frame's axes, anything else the global ones.
    m_refFrame = RefSelectedFrame(m_ref->Data()[0], m_nFrames);
    BuildFrameMaps();
    // A slot is the position of a frame's block in the Jacobian; -1 marks the global origin or,
    // for Ref, the global axes.
    for (int k = 0; k < 2; ++k)
        m_frameSlots[k] = m_frames[k] != nullptr ? GetDepRefFrameIndex(m_frames[k]) : -1;
    m_refSlot = m_refFrame != nullptr ? GetDepRefFrameIndex(m_refFrame) : -1;
    // The quick route needs two frames with distinct slots and a Ref frame that shares one of
    // them. A single frame, global axes or a frame listed twice goes through
    // ComputeOtherVelocityJacobians instead.
    m_framePairBlocks = m_typeValue == CartesianCoord && m_frames[0] != nullptr && m_frames[1] != nullptr &&
                        m_refFrame != nullptr && m_frameSlots[0] >= 0 && m_frameSlots[1] >= 0 &&
                        m_frameSlots[0] != m_frameSlots[1] &&
                        (m_refSlot == m_frameSlots[0] || m_refSlot == m_frameSlots[1]);
    // (With two frames and two slots, the slots are 0 and 1.)
    m_frame0First = m_framePairBlocks && m_frameSlots[0] == 0;
    m_refIsFrame0 = m_framePairBlocks && m_refSlot == m_frameSlots[0];
    // Has to come last, since it tests the type, frames and Ref frame set above.
    TakeFramePlaces();
}

// While the move count is unchanged the stored answer holds, whether it was yes or no: a null
// m_refAxes records that the short path was refused. A changed count means the pointers may be
// stale, so they are taken anew before anything reads through them.
inline bool KivKinLinear::FramePlacesStand() {
    if (m_placesMoves == AFloatData::GetStorageMoveCount()) [[likely]]
        return m_refAxes != nullptr;
    return TakeFramePlaces();
}

// Decides whether the short path of the three updates applies and stores its pointers. The count
// is recorded and the pointers are cleared before the tests, so each early return leaves a
// remembered refusal that is not retried on every update.
bool KivKinLinear::TakeFramePlaces() {
    m_placesMoves = AFloatData::GetStorageMoveCount();
    m_framePos[0] = m_framePos[1] = m_refAxes = nullptr;
    double* const room = GetValueRoom();
    // The short path writes positions, velocities and accelerations at offsets 0, 3 and 6 of the
    // value room, so the value pointers must agree with exactly that layout.
    if (m_typeValue != CartesianCoord || m_frames[0] == nullptr || m_frames[1] == nullptr ||
        (m_refFrame != m_frames[0] && m_refFrame != m_frames[1]) || GetConfiguredDim() != 3 ||
        m_posValues != room || m_velValues != room + 3 || m_accValues != room + 6)
        return false;
    const KivRefFrame& first = *m_frames[0];
    // Distances within a frame's state, counted in numbers and kept in one byte each. Velocity and
    // acceleration are counted from the position, omega and its derivative from the axes.
    std::int8_t vel = 0, acc = 0, omega = 0, omegaDot = 0;
    if (!NumberDistance(first.GetVelocity(), first.GetPosition(), vel) ||
        !NumberDistance(first.GetAcceleration(), first.GetPosition(), acc) ||
        !NumberDistance(first.GetOmega(), first.GetAxes(), omega) ||
        !NumberDistance(first.GetOmegaDot(), first.GetAxes(), omegaDot))
        return false;
    // One set of distances serves both frames, so both must be laid out alike; a single differing
    // member refuses the short path.
    for (const KivRefFrame* frame : m_frames) {
        const double* r = frame->GetPosition();
        const double* axes = frame->GetAxes();
        if (frame->GetVelocity() != r + vel || frame->GetAcceleration() != r + acc ||
            frame->GetOmega() != axes + omega || frame->GetOmegaDot() != axes + omegaDot)
            return false;
    }
    m_velPlace = vel;
    m_accPlace = acc;
    m_omegaPlace = omega;
    m_omegaDotPlace = omegaDot;
    // Stored after all tests have passed, because a non-null m_refAxes is what tells
    // FramePlacesStand that the places can be used.
    m_framePos[0] = m_frames[0]->GetPosition();
    m_framePos[1] = m_frames[1]->GetPosition();
    m_refAxes = m_refFrame->GetAxes();
    return true;
}

KivKinMeasureBase::OwnJacobianComputation KivKinLinear::GetOwnJacobianComputation() const {
    // The qualified names bind both calls at compile time, so an override in a derived class would
    // not be reached through this function.
    return [](KivKinMeasureBase& measure) {
        auto& linear = static_cast<KivKinLinear&>(measure);
        linear.ComputeJacobiansWith(linear.KivKinLinear::JacobiansNeedVelocity(),
                                    [&linear](double* jacobians) {
                                        return linear.KivKinLinear::ComputeVelocityJacobians(jacobians);
                                    });
    };
}

// Each frame has a 3×6 block stored by rows, with three linear columns followed by three angular
// ones. False means either that the case is not covered here or that a number is not finite, so
// the blocks must not be used then.
bool KivKinLinear::ComputeVelocityJacobians(double* jacobians) {
    const int dim = GetJacobianDim();
    // The case below that passes every check, told at the configuration.
    if (m_framePairBlocks && dim == 3 && GetJacobianFrameCount() == 2) {
        constexpr std::size_t blockSize = 3 * 6;
        // The Ref frame's axes where the places find them, on the line of all else read here.
        const double* axes = m_placesMoves == AFloatData::GetStorageMoveCount() && m_refAxes != nullptr
                                 ? m_refAxes
                                 : m_refFrame->GetAxes();
        // Blocks lie in slot order, so m_frame0First tells which of the two belongs to frame 0.
        double* const first = jacobians;
        double* const second = jacobians + blockSize;
        return WriteFramePairBlocks(axes, m_frame0First ? first : second, m_frame0First ? second : first,
                                    m_refIsFrame0);
    }
    return ComputeOtherVelocityJacobians(jacobians);
}

// Covers the remaining Cartesian cases: one frame from the global origin, global axes, a frame
// listed twice, or extra blocks. Other types and frames without a slot are refused before anything
// is written.
bool KivKinLinear::ComputeOtherVelocityJacobians(double* jacobians) {
    const int dim = GetJacobianDim();
    if (m_typeValue != CartesianCoord || m_frames[1] == nullptr || dim != 3 || m_frameSlots[1] < 0 ||
        (m_frames[0] != nullptr && m_frameSlots[0] < 0) || (m_refFrame != nullptr && m_refSlot < 0))
        return false;
    const std::size_t blockSize = static_cast<std::size_t>(dim) * 6;
    const int linearSlots[2] = {m_frames[0] != nullptr ? m_frameSlots[0] : -1, m_frameSlots[1]};
    const int angularSlot = m_refFrame != nullptr ? m_refSlot : -1;
    const std::size_t blocks = GetJacobianFrameCount();
    // The same situation as the quick route, recognised from the slots, so it goes to the same
    // writer.
    if (m_refFrame != nullptr && m_frames[0] != nullptr && blocks == 2 && linearSlots[0] != linearSlots[1] &&
        (angularSlot == linearSlots[0] || angularSlot == linearSlots[1]))
        return WriteFramePairBlocks(
            m_refFrame->GetAxes(), jacobians + static_cast<std::size_t>(linearSlots[0]) * blockSize,
            jacobians + static_cast<std::size_t>(linearSlots[1]) * blockSize, angularSlot == linearSlots[0]);
    // Row m of Aᵀ is column m of A. The axes are read once into locals: the blocks written
    // below may not be taken to lie elsewhere.
    double a[9];
    std::copy_n(m_refFrame != nullptr ? m_refFrame->GetAxes() : kIdentity, 9, a);
    // The frames' blocks take their terms in the linear columns, the reference frame's block in
    // the angular ones; every other number is zero. Each number is written as the sum of zero and
    // its terms in their order (+0 where the first term is −0), as a cleared block added to.
    for (std::size_t b = 0; b < blocks; ++b) {
        // The buffer is not assumed to be cleared: each block is either zeroed as a whole, zeroed
        // in the half that gets no terms, or left to be overwritten fully below.
        const int slot = static_cast<int>(b);
        const bool linear = slot == linearSlots[0] || slot == linearSlots[1];
        const bool angular = slot == angularSlot;
        double* block = jacobians + b * blockSize;
        if (!linear && !angular) {
            std::fill_n(block, blockSize, 0.0);
            continue;
        }
        if (linear && angular)
            continue;
        // A block with linear terms has its columns 3 to 5 cleared, one with angular terms its
        // columns 0 to 2.
        for (int m = 0; m < 3; ++m)
            std::fill_n(block + m * 6 + (linear ? 3 : 0), 3, 0.0);
    }
    for (int k = 0; k < 2; ++k) {
        if (m_frames[k] == nullptr)
            continue;
        // Since d = r1 − r0, the velocity of frame 1 counts positively and that of frame 0
        // negatively.
        const double sign = k == 1 ? 1.0 : -1.0;
        double* block = jacobians + static_cast<std::size_t>(m_frameSlots[k]) * blockSize;
        if (k == 1 && linearSlots[0] == linearSlots[1]) {
            // The same frame twice: the second adds its terms to the first's.
            for (int m = 0; m < 3; ++m)
                for (int j = 0; j < 3; ++j)
                    block[m * 6 + j] += sign * a[3 * j + m];
            continue;
        }
        for (int m = 0; m < 3; ++m)
            for (int j = 0; j < 3; ++j)
                block[m * 6 + j] = 0.0 + sign * a[3 * j + m];
    }
    // The numbers written are ±(axes) in the linear columns (two frames on one slot add their
    // opposite terms) and the products below in the angular ones; every other number is zero.
    // So the Jacobians are finite exactly when the axes and those products are.
    bool finite = true;
    for (int i = 0; i < 9; ++i)
        finite = finite && std::isfinite(a[i]);
    if (m_refFrame != nullptr) {
        // −ω × d = d × ω = [d]× ω.
        const double d[3] = {m_d[0], m_d[1], m_d[2]};
        const double dCross[9] = {0.0, -d[2], d[1], d[2], 0.0, -d[0], -d[1], d[0], 0.0};
        double* block = jacobians + static_cast<std::size_t>(m_refSlot) * blockSize;
        // Multiplies Aᵀ by [d]×. With unturned axes and d = (0, 0, 2), row 1 gets 2 in its first
        // angular column: turning the Ref frame at 1 about x makes the y coordinate grow at 2.
        for (int m = 0; m < 3; ++m)
            for (int j = 0; j < 3; ++j) {
                const double term = a[m] * dCross[j] + a[3 + m] * dCross[3 + j] + a[6 + m] * dCross[6 + j];
                block[m * 6 + 3 + j] = 0.0 + term;
                finite = finite && std::isfinite(term);
            }
    }
    return finite;
}

// The two blocks must be distinct. They are already filled when the check at the end fails, so on
// false the caller has to discard their contents.
bool KivKinLinear::WriteFramePairBlocks(const double* axes, double* block0, double* block1,
                                        bool refIsFrame0) const {
    // ComputeVelocityJacobians' numbers for two frames in the only two blocks, the reference frame
    // being one of them: the same sums, the first two columns of a row in the two lanes of a pair
    // and the third alone. The axes (a frame's, never among the blocks) are read row by row where
    // they are needed, and d and its cross product's pairs are made in registers once before any
    // number is written: neither goes through the stack.
    const double* __restrict a = axes;
    const double d0 = m_d[0], d1 = m_d[1], d2 = m_d[2];
    // [d]× by rows: {0, -d2, d1}, {d2, 0, -d0}, {-d1, d0, 0}: each row's first two columns in a
    // pair, the third columns apart.
    const Lanes dCross01[3] = {{0.0, -d2}, {d2, 0.0}, {-d1, d0}};
    const double dCross[9] = {0.0, -d2, d1, d2, 0.0, -d0, -d1, d0, 0.0};
    double* refBlock = refIsFrame0 ? block0 : block1;
    double* otherBlock = refIsFrame0 ? block1 : block0;
    const Lanes zero = {0.0, 0.0};
    // x − x is +0 for a finite x and NaN for any other: the sums of these are zero exactly when the
    // products are all finite. The products tell of the axes as well: each axis number meets a
    // +0 of [d]× in one of them (x in the first lane, y in the second, z in the third column), and
    // an infinity or a NaN times +0 is a NaN, so that the axes are finite when the products are.
    Lanes check01 = zero;
    double check2 = 0.0;
    for (int m = 0; m < 3; ++m) {
        // Row m of Aᵀ (column m of A).
        const double x = a[m], y = a[3 + m], z = a[6 + m];
        const Lanes xx = {x, x}, yy = {y, y}, zz = {z, z};
        const Lanes terms01 = xx * dCross01[0] + yy * dCross01[1] + zz * dCross01[2];
        const double term2 = x * dCross[2] + y * dCross[5] + z * dCross[8];
        const Lanes xy = {x, y};
        check01 += terms01 - terms01;
        check2 += term2 - term2;
        double* row0 = block0 + m * 6;
        double* row1 = block1 + m * 6;
        // 0 − x: the number of 0 + (−1·x) for every x but a NaN (whose blocks are refused).
        StoreLanes(row0, zero - xy);
        row0[2] = 0.0 - z;
        StoreLanes(row1, zero + xy);
        row1[2] = 0.0 + z;
        // Turning the Ref frame affects the result whichever end of d it is, so its block takes
        // the cross product terms and the other block's angular columns are zero.
        double* refRow = refBlock + m * 6 + 3;
        double* otherRow = otherBlock + m * 6 + 3;
        StoreLanes(refRow, zero + terms01);
        refRow[2] = 0.0 + term2;
        StoreLanes(otherRow, zero);
        otherRow[2] = 0.0;
    }
    return check01[0] + check01[1] + check2 == 0.0;
}

// Null when the measure uses global axes, since there is then no Ref frame whose state will be
// read.
const void* KivKinLinear::GetJacobianHint() const {
    return m_refFrame != nullptr ? m_refFrame->GetStateLine() : nullptr;
}

// This and the next two give the global origin unturned axes and no rotation, so the line pair
// code needs no separate case for a missing first frame.
const double* KivKinLinear::FrameAxes(int frame) const {
    return m_frames[frame] != nullptr ? m_frames[frame]->GetAxes() : kIdentity;
}

const double* KivKinLinear::FrameOmega(int frame) const {
    return m_frames[frame] != nullptr ? m_frames[frame]->GetOmega() : kZero;
}

const double* KivKinLinear::FrameOmegaDot(int frame) const {
    return m_frames[frame] != nullptr ? m_frames[frame]->GetOmegaDot() : kZero;
}

// Disarms the warning without testing the flag, so the test belongs to the caller;
// ClearUpdateStamps arms it again.
void KivKinLinear::WarnUndefinedRates() {
    m_undefinedRateWarningArmed = false;
    AWarningMechSystem_SingularPosition(
        this,
        "The measure is at a point where its rate of change is undefined (zero distance, or on the angular "
        "axis).\nThe undefined components of the velocity or acceleration are reported as 0.",
        AUsrIO::ImportantWarning)
        .Report(__FILE__, __LINE__);
}

// --- Position ------------------------------------------------------------------------------------

void KivKinLinear::UpdatePos() {
    KivKinMeasureReal::UpdatePos();
    // The base class update comes first on both routes. This one returns early and leaves just d
    // and the three values behind, which is what the Cartesian velocity and Jacobians need.
    if (FramePlacesStand()) [[likely]] {
        // Cartesian coordinates in the axes of one of the two frames, as below.
        const double* r0 = m_framePos[0];
        const double* r1 = m_framePos[1];
        double d[3];
        for (int i = 0; i < 3; ++i)
            d[i] = r1[i] - r0[i];
        for (int i = 0; i < 3; ++i)
            m_d[i] = d[i];
        TransposeTimes(m_refAxes, m_d, GetValueRoom());
        return;
    }
    if (m_frames[1] == nullptr)
        return;
    // These are global components. The spherical and cylindrical cases below use them as they are,
    // so Ref has no influence there.
    const double* r0 = m_frames[0] != nullptr ? m_frames[0]->GetPosition() : kZero;
    const double* r1 = m_frames[1]->GetPosition();
    // In a local first: written straight into the measure, each difference would be checked against
    // the frames' numbers it is made from.
    double d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = r1[i] - r0[i];
    for (int i = 0; i < 3; ++i)
        m_d[i] = d[i];
    double* pos = m_posValues;
    switch (m_typeValue) {
    case CartesianCoord:
        if (m_refFrame != nullptr)
            TransposeTimes(m_refFrame->GetAxes(), m_d, pos);
        else
            std::copy_n(m_d, 3, pos);
        break;
    case SphericalCoord:
    case CylindricalCoord: {
        // For d = (3, 4, 5) about z: rho is 5, the azimuth is atan2(4, 3), about 0.927, and the
        // elevation is atan2(5, 5), about 0.785. Spherical reports (7.07, 0.927, 0.785),
        // cylindrical (5, 0.927, 5).
        const double a = m_d[m_axisI], b = m_d[m_axisJ], c3 = m_d[m_axisK];
        m_rho = std::sqrt(a * a + b * b);
        double azimuth = std::atan2(b, a);
        // atan2 stays within −π to π, so an angle of 3.2 comes out as about −3.083. The
        // approximate position is what tells full turns apart; its entries 1 and 2 belong to
        // azimuth and elevation.
        UnwrapAngle(azimuth, m_approxPos[1]);
        if (m_typeValue == SphericalCoord) {
            // Measured from the I-J plane toward K, not from the K axis. As rho is not negative,
            // the raw value lies between −π/2 and π/2.
            double elevation = std::atan2(c3, m_rho);
            UnwrapAngle(elevation, m_approxPos[2]);
            pos[0] = std::sqrt(Dot(m_d, m_d));
            pos[1] = azimuth;
            pos[2] = elevation;
        } else {
            pos[0] = m_rho;
            pos[1] = azimuth;
            pos[2] = c3;
        }
        break;
    }
    case LineLineDistance:
        // Read at each position update because the length is a design variable; the velocity and
        // acceleration of the pairs reuse this half.
        m_halfLength = 0.5 * m_lineLineDistanceAxisLength->Data()[0];
        for (std::size_t i = 0; i < m_pairs.size(); ++i)
            UpdatePairPos(m_pairs[i], static_cast<int>(i), m_d);
        break;
    default:
        break;
    }
}

// Distance from an endless line along e0 through frame 0 to a segment along e1 that reaches h to
// both sides of frame 1. The case found here is stored, and the rates follow it without deciding
// again.
void KivKinLinear::UpdatePairPos(Pair& pair, int i, const double* d) {
    Column(FrameAxes(0), m_pairAxes[static_cast<std::size_t>(i)][0], pair.e0);
    Column(FrameAxes(1), m_pairAxes[static_cast<std::size_t>(i)][1], pair.e1);
    const double h = m_halfLength;
    pair.c = Dot(pair.e0, pair.e1);
    pair.p0 = Dot(pair.e0, d);
    const double p1 = Dot(pair.e1, d);
    // The squared sine of the angle between the unit axes. Near zero the common normal has no
    // usable direction, so such pairs take the parallel branch instead of dividing by the sine.
    pair.s2 = 1.0 - pair.c * pair.c;
    if (pair.s2 >= 2.220446049250313e-15) {
        // The nearest point on the second line lies g / s2 along e1 from its frame; the test
        // multiplies by s2 instead of dividing. For e0 = x, e1 = y, d = (0, −2, 3) and h = 5, g is
        // 2, which lies on the segment, and the distance along the common normal is 3.
        const double g = pair.c * pair.p0 - p1;
        if (g >= -pair.s2 * h && g <= pair.s2 * h) {
            pair.caseCode = 0;
            Cross(pair.e0, pair.e1, pair.n);
            pair.sn = std::sqrt(pair.s2);
            for (int m = 0; m < 3; ++m)
                pair.nHat[m] = pair.n[m] / pair.sn;
            // The sign is kept in the record because the reported distance drops it and the rates
            // need it back.
            pair.w = Dot(pair.nHat, d);
            m_posValues[i] = std::fabs(pair.w);
            return;
        }
        // The nearest point lies beyond an end, so that end is used: case 2 is the end at +h, case
        // 3 the one at −h. With d = (0, −7, 3) in the example above, g is 7, q becomes (0, −2, 3)
        // and the distance is √13.
        pair.caseCode = g > pair.s2 * h ? 2 : 3;
        const double sign = pair.caseCode == 2 ? 1.0 : -1.0;
        for (int m = 0; m < 3; ++m)
            pair.q[m] = d[m] + sign * h * pair.e1[m];
        pair.c2 = Dot(pair.q, pair.e0);
    } else {
        // For parallel axes the length plays no part: the distance is taken from frame 1's origin
        // to the first line.
        pair.caseCode = 1;
        std::copy_n(d, 3, pair.q);
        pair.c2 = pair.p0;
    }
    // Removing the part of q along e0 leaves the perpendicular from the first line, whose length
    // is the distance.
    for (int m = 0; m < 3; ++m)
        pair.v[m] = pair.q[m] - pair.c2 * pair.e0[m];
    m_posValues[i] = std::sqrt(Dot(pair.v, pair.v));
    if (m_singularWarningArmed) {
        m_singularWarningArmed = false;
        AWarningMechSystem_SingularPosition(this,
                                            "Line-to-line distance measure is applied to parallel or almost "
                                            "parallel axes.\nThe transition between parallel and skewed is a "
                                            "singular case.",
                                            AUsrIO::ImportantWarning)
            .Report(__FILE__, __LINE__);
    }
}

// --- Velocity ------------------------------------------------------------------------------------

inline void KivKinLinear::RefFrameVel(const double* axes, const double* omega, const double* dd,
                                      double* vel) {
    // In turning axes d changes at ḋ − ω × d, which is then expressed in those axes. With ω = (0,
    // 0, 2), d = (1, 0, 0), ḋ = 0 and axes momentarily unturned, the result is (0, −2, 0). The d
    // read here is the one left by the last position update.
    const double* d = m_d;
    double omegaCrossD[3], relative[3], omegaCrossDd[3], twoOmegaCrossDd[3], omegaOmegaD[3];
    Cross(omega, d, omegaCrossD);
    for (int i = 0; i < 3; ++i)
        relative[i] = dd[i] - omegaCrossD[i];
    TransposeTimes(axes, relative, vel);
    // The acceleration's terms at these velocities, which its updates read.
    Cross(omega, dd, omegaCrossDd);
    Cross(omega, omegaCrossD, omegaOmegaD);
    for (int i = 0; i < 3; ++i)
        twoOmegaCrossDd[i] = 2.0 * omegaCrossDd[i];
    for (int i = 0; i < 3; ++i)
        m_twoOmegaCrossDDot[i] = twoOmegaCrossDd[i];
    for (int i = 0; i < 3; ++i)
        m_omegaCrossOmegaCrossD[i] = omegaOmegaD[i];
}

void KivKinLinear::UpdateVel() {
    KivKinMeasureReal::UpdateVel();
    if (FramePlacesStand()) [[likely]] {
        // Cartesian coordinates in the axes of one of the two frames, as below (ḋ is not kept).
        const double* v0 = m_framePos[0] + m_velPlace;
        const double* v1 = m_framePos[1] + m_velPlace;
        double dDot[3];
        for (int i = 0; i < 3; ++i)
            dDot[i] = v1[i] - v0[i];
        double* vel = GetValueRoom() + 3;
        RefFrameVel(m_refAxes, m_refAxes + m_omegaPlace, dDot, vel);
        CheckRates(vel, 3);
        return;
    }
    if (m_frames[1] == nullptr)
        return;
    const double* v0 = m_frames[0] != nullptr ? m_frames[0]->GetVelocity() : kZero;
    const double* v1 = m_frames[1]->GetVelocity();
    double dDot[3];
    for (int i = 0; i < 3; ++i)
        dDot[i] = v1[i] - v0[i];
    // Kept for the spherical, cylindrical and line pair accelerations. The Cartesian ones do
    // without it, so the short path can skip the store.
    for (int i = 0; i < 3; ++i)
        m_dDot[i] = dDot[i];
    double* vel = m_velValues;
    const double* d = m_d;
    const double* dd = m_dDot;
    switch (m_typeValue) {
    case CartesianCoord:
        if (m_refFrame != nullptr) {
            RefFrameVel(m_refFrame->GetAxes(), m_refFrame->GetOmega(), dd, vel);
        } else {
            std::copy_n(dd, 3, vel);
        }
        break;
    case SphericalCoord:
    case CylindricalCoord: {
        const double a = d[m_axisI], b = d[m_axisJ], c3 = d[m_axisK];
        const double da = dd[m_axisI], db = dd[m_axisJ], dc3 = dd[m_axisK];
        // For a = 3, b = 4, da = 1 and db = 0, rho changes at 3 / 5 = 0.6 and the azimuth at −4 /
        // 25 = −0.16. On the angular axis both quotients are 0 / 0 and give NaN, not an exception;
        // the values go through CheckRates at the end.
        m_rhoDot = (a * da + b * db) / m_rho;
        const double azimuthRate = (a * db - b * da) / (a * a + b * b);
        if (m_typeValue == SphericalCoord) {
            // The rate of a length is the part of ḋ along d, so it divides by the distance from
            // the position update.
            vel[0] = Dot(d, dd) / m_posValues[0];
            vel[1] = azimuthRate;
            vel[2] = (m_rho * dc3 - c3 * m_rhoDot) / (c3 * c3 + m_rho * m_rho);
        } else {
            vel[0] = m_rhoDot;
            vel[1] = azimuthRate;
            vel[2] = dc3;
        }
        break;
    }
    case LineLineDistance:
        for (std::size_t i = 0; i < m_pairs.size(); ++i)
            UpdatePairVel(m_pairs[i], static_cast<int>(i), d, dd);
        break;
    default:
        break;
    }
    CheckRates(vel, GetConfiguredDim());
}

// Differentiates the formulas of the case chosen in UpdatePairPos and stores the derivatives that
// UpdatePairAcc reads, so it has to run between those two for the same state.
void KivKinLinear::UpdatePairVel(Pair& pair, int i, const double* d, const double* dd) {
    // The axes are fixed in their frames, so each changes at ω × e; the global origin contributes
    // zero.
    Cross(FrameOmega(0), pair.e0, pair.de0);
    Cross(FrameOmega(1), pair.e1, pair.de1);
    const double dc = Dot(pair.de0, pair.e1) + Dot(pair.e0, pair.de1);
    const double dp0 = Dot(pair.de0, d) + Dot(pair.e0, dd);
    const double h = m_halfLength;
    if (pair.caseCode == 0) {
        const double ds2 = -2.0 * pair.c * dc;
        // From s2 = sn², whose derivative is 2·sn·dsn. The branch was entered with s2 above the
        // threshold, so sn is not zero.
        pair.dsn = ds2 / (2.0 * pair.sn);
        double a[3], b[3];
        Cross(pair.de0, pair.e1, a);
        Cross(pair.e0, pair.de1, b);
        for (int m = 0; m < 3; ++m) {
            pair.dn[m] = a[m] + b[m];
            pair.dnHat[m] = pair.dn[m] / pair.sn - pair.dsn / (pair.sn * pair.sn) * pair.n[m];
        }
        const double rate = Dot(pair.dnHat, d) + Dot(pair.nHat, dd);
        // The distance is |w|. With w = −3 and w rising at 0.5, the distance shrinks, so −0.5 is
        // reported; w = 0 keeps the sign of the rate.
        m_velValues[i] = pair.w < 0.0 ? -rate : rate;
        return;
    }
    if (pair.caseCode == 1) {
        // Follows q = d of the parallel case, where neither the length nor the second axis enters.
        std::copy_n(dd, 3, pair.dq);
        pair.dc2 = dp0;
    } else {
        const double sign = pair.caseCode == 2 ? 1.0 : -1.0;
        for (int m = 0; m < 3; ++m)
            pair.dq[m] = dd[m] + sign * h * pair.de1[m];
        pair.dc2 = Dot(pair.dq, pair.e0) + Dot(pair.q, pair.de0);
    }
    // The product rule applied to v = q − c2·e0, in which c2 and e0 both vary.
    for (int m = 0; m < 3; ++m)
        pair.dv[m] = pair.dq[m] - pair.dc2 * pair.e0[m] - pair.c2 * pair.de0[m];
    // The derivative of |v| is v·dv / |v|. At zero distance this is 0 / 0, and the result reaches
    // CheckRates as NaN.
    m_velValues[i] = Dot(pair.v, pair.dv) / m_posValues[i];
}

// --- Acceleration --------------------------------------------------------------------------------

inline void KivKinLinear::RefFrameAcc(const double* axes, const double* omegaDot, const double* ddd,
                                      double* acc) const {
    // The velocities' terms as the velocity update left them at these velocities.
    double omegaDotCrossD[3], relative[3];
    Cross(omegaDot, m_d, omegaDotCrossD);
    // The second derivative of d as seen in the turning axes. Continuing the velocity example with
    // ω̇ and d̈ zero, the last term is ω × (ω × d) = (−4, 0, 0), the acceleration with which a
    // resting point seems to circle.
    for (int i = 0; i < 3; ++i)
        relative[i] = ddd[i] - omegaDotCrossD[i] - m_twoOmegaCrossDDot[i] + m_omegaCrossOmegaCrossD[i];
    TransposeTimes(axes, relative, acc);
}

// Depends on UpdateVel having run for the same state: Cartesian coordinates take its two stored
// cross terms, the other types its ḋ, rho rate, velocity values or pair records.
void KivKinLinear::UpdateAcc() {
    KivKinMeasureReal::UpdateAcc();
    if (FramePlacesStand()) [[likely]] {
        // Cartesian coordinates in the axes of one of the two frames, as below.
        const double* a0 = m_framePos[0] + m_accPlace;
        const double* a1 = m_framePos[1] + m_accPlace;
        double ddd[3];
        for (int i = 0; i < 3; ++i)
            ddd[i] = a1[i] - a0[i];
        double* acc = GetValueRoom() + 6;
        RefFrameAcc(m_refAxes, m_refAxes + m_omegaDotPlace, ddd, acc);
        CheckRates(acc, 3);
        return;
    }
    if (m_frames[1] == nullptr)
        return;
    const double* a0 = m_frames[0] != nullptr ? m_frames[0]->GetAcceleration() : kZero;
    const double* a1 = m_frames[1]->GetAcceleration();
    double ddd[3];
    for (int i = 0; i < 3; ++i)
        ddd[i] = a1[i] - a0[i];
    double* acc = m_accValues;
    const double* d = m_d;
    const double* dd = m_dDot;
    switch (m_typeValue) {
    case CartesianCoord:
        if (m_refFrame != nullptr) {
            RefFrameAcc(m_refFrame->GetAxes(), m_refFrame->GetOmegaDot(), ddd, acc);
        } else {
            std::copy_n(ddd, 3, acc);
        }
        break;
    case SphericalCoord:
    case CylindricalCoord: {
        const double a = d[m_axisI], b = d[m_axisJ], c3 = d[m_axisK];
        const double da = dd[m_axisI], db = dd[m_axisJ], dc3 = dd[m_axisK];
        const double dda = ddd[m_axisI], ddb = ddd[m_axisJ], ddc3 = ddd[m_axisK];
        const double rho = m_rho, drho = m_rhoDot;
        // From differentiating rho² = a² + b² twice: rho·ddrho + drho² equals da² + db² + a·dda +
        // b·ddb.
        const double ddrho = (a * dda + b * ddb + da * da + db * db - drho * drho) / rho;
        const double den = a * a + b * b, num = a * db - b * da;
        // The quotient rule for num / den. The derivative of num is a·ddb − b·dda, since its da·db
        // terms cancel.
        const double azimuthAcc = ((a * ddb - b * dda) * den - 2.0 * (a * da + b * db) * num) / (den * den);
        if (m_typeValue == SphericalCoord) {
            // The same step as for rho, with the whole of d: the squared rate of the distance is
            // taken from the velocity value already stored.
            acc[0] = (Dot(d, ddd) + Dot(dd, dd) - m_velValues[0] * m_velValues[0]) / m_posValues[0];
            acc[1] = azimuthAcc;
            const double den3 = c3 * c3 + rho * rho, num3 = rho * dc3 - c3 * drho;
            // The quotient rule for the elevation rate; the drho terms in the numerator's
            // derivative cancel as well.
            acc[2] =
                ((rho * ddc3 - c3 * ddrho) * den3 - 2.0 * (c3 * dc3 + rho * drho) * num3) / (den3 * den3);
        } else {
            acc[0] = ddrho;
            acc[1] = azimuthAcc;
            acc[2] = ddc3;
        }
        break;
    }
    case LineLineDistance:
        for (std::size_t i = 0; i < m_pairs.size(); ++i)
            UpdatePairAcc(m_pairs[i], static_cast<int>(i), d, dd, ddd);
        break;
    default:
        break;
    }
    CheckRates(acc, GetConfiguredDim());
}

void KivKinLinear::UpdatePairAcc(Pair& pair, int i, const double* d, const double* dd, const double* ddd) {
    const double* omega0 = FrameOmega(0);
    const double* omega1 = FrameOmega(1);
    double dde0[3], dde1[3], t[3];
    // Each axis has the second derivative ω̇ × e + ω × (ω × e); the inner product is the de that
    // the velocity update stored.
    Cross(FrameOmegaDot(0), pair.e0, dde0);
    Cross(omega0, pair.de0, t);
    for (int m = 0; m < 3; ++m)
        dde0[m] += t[m];
    Cross(FrameOmegaDot(1), pair.e1, dde1);
    Cross(omega1, pair.de1, t);
    for (int m = 0; m < 3; ++m)
        dde1[m] += t[m];
    const double h = m_halfLength;
    if (pair.caseCode == 0) {
        const double dc = Dot(pair.de0, pair.e1) + Dot(pair.e0, pair.de1);
        const double ddc = Dot(dde0, pair.e1) + Dot(pair.e0, dde1) + 2.0 * Dot(pair.de0, pair.de1);
        const double sn = pair.sn, dsn = pair.dsn;
        const double ds2 = -2.0 * pair.c * dc;
        // Second derivative of s2 = 1 − c². The next line differentiates dsn = ds2 / (2·sn), so
        // both sn and ds2 vary in it.
        const double dds2 = -(2.0 * pair.c * ddc + 2.0 * dc * dc);
        const double ddsn = dds2 / (2.0 * sn) - ds2 * dsn / (2.0 * sn * sn);
        double ddn[3], a[3], b[3], c[3], ddnHat[3];
        Cross(dde0, pair.e1, a);
        Cross(pair.de0, pair.de1, b);
        Cross(pair.e0, dde1, c);
        for (int m = 0; m < 3; ++m) {
            ddn[m] = a[m] + 2.0 * b[m] + c[m];
            // Second derivative of n / sn, with the factors 2 coming from the mixed terms of the
            // product rule.
            ddnHat[m] = ddn[m] / sn - 2.0 * dsn * pair.dn[m] / (sn * sn) - ddsn * pair.n[m] / (sn * sn) +
                        2.0 * dsn * dsn * pair.n[m] / (sn * sn * sn);
        }
        const double rate = Dot(ddnHat, d) + 2.0 * Dot(pair.dnHat, dd) + Dot(pair.nHat, ddd);
        // Uses the sign of w from the position update, as the velocity did, so value and rates
        // belong to the same side.
        m_accValues[i] = pair.w < 0.0 ? -rate : rate;
        return;
    }
    double ddq[3], ddc2;
    if (pair.caseCode == 1) {
        std::copy_n(ddd, 3, ddq);
        // Here c2 is e0·d, so its second derivative uses d directly; the clipped cases
        // differentiate q·e0, where q also moves with the second axis.
        ddc2 = Dot(dde0, d) + Dot(pair.e0, ddd) + 2.0 * Dot(pair.de0, dd);
    } else {
        const double sign = pair.caseCode == 2 ? 1.0 : -1.0;
        for (int m = 0; m < 3; ++m)
            ddq[m] = ddd[m] + sign * h * dde1[m];
        ddc2 = Dot(ddq, pair.e0) + 2.0 * Dot(pair.dq, pair.de0) + Dot(pair.q, dde0);
    }
    double ddv[3];
    for (int m = 0; m < 3; ++m)
        ddv[m] = ddq[m] - ddc2 * pair.e0[m] - 2.0 * pair.dc2 * pair.de0[m] - pair.c2 * dde0[m];
    const double vel = m_velValues[i];
    // From distance² = v·v differentiated twice, which is why the squared velocity value is
    // subtracted before dividing by the distance.
    m_accValues[i] = (Dot(pair.v, ddv) + Dot(pair.dv, pair.dv) - vel * vel) / m_posValues[i];
}
