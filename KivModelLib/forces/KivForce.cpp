#include "KivModelLib/forces/KivForce.h"

#include "KivModelLib/forces/KivDrawForce.h"
#include "KivModelLib/mechanics/KivKinLinear.h"
#include "KivModelLib/mechanics/KivKinRotational.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/ADimensions.h"
#include "core/AUsrMsg.h"
#include "core/Format.h"
#include "core/LogStream.h"
#include "core/LogTarget.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

// The sizes of a force's values (one or two dimensions) are listed on the stack.
void Resize(KivFloat& value, std::initializer_list<std::int32_t> sizes) {
    constexpr std::size_t kListed = 2;
    if (sizes.size() > kListed) {
        value.Data().SetDimensions(std::vector<std::int32_t>(sizes));
        return;
    }
    std::int32_t list[kListed + 1] = {ADimensions::EndMarker, ADimensions::EndMarker, ADimensions::EndMarker};
    std::copy(sizes.begin(), sizes.end(), list);
    value.Data().SetDimensions(list);
}

void SetAll(KivFloat& value, double number) {
    for (int i = 0; i < value.Data().GetCount(); ++i)
        value.Data()[i] = number;
}

// Two numbers that one instruction multiplies or adds lane by lane, each lane rounded as the same
// operation on one number would be.
using Pair = double __attribute__((vector_size(16)));

inline Pair LoadPair(const double* at) {
    Pair pair;
    std::memcpy(&pair, at, sizeof pair);
    return pair;
}

// Writes a frame's sums, kept as pairs (F x and y, F z and M x, M y and z), to its three force and
// three moment components.
inline void StoreFrameSums(double* toF, double* toM, Pair fxy, Pair fzmx, Pair myz) {
    toF[0] = fxy[0];
    toF[1] = fxy[1];
    toF[2] = fzmx[0];
    toM[0] = fzmx[1];
    toM[1] = myz[0];
    toM[2] = myz[1];
}

// The sums of one frame: over the `rows` rows of 6 from `row` on (coordinate l's row times
// f[l]), the force in toF[0..2] and the moment in toM[0..2]. Each sum adds its terms in coordinate
// order from 0, as one sum per component would: the six sums are kept in three pairs (F x and y,
// F z and M x, M y and z), each pair summed lane by lane as two separate sums would be, so that a
// row costs three products and three sums.
inline void SumFrame(const double* f, const double* row, int rows, double* toF, double* toM) {
    Pair fxy = {0.0, 0.0}, fzmx = {0.0, 0.0}, myz = {0.0, 0.0};
    for (int l = 0; l < rows; ++l, row += 6) {
        const Pair fl = {f[l], f[l]};
        fxy += fl * LoadPair(row);
        fzmx += fl * LoadPair(row + 2);
        myz += fl * LoadPair(row + 4);
    }
    StoreFrameSums(toF, toM, fxy, fzmx, myz);
}

// SumFrame over `frames` frames whose rows start `frameRows` numbers apart, for forces of Rows
// components (a joint's reaction): the rows of a frame laid out one after the other, without the
// count of the loop over them.
template <int Rows>
void SumFramesOf(const double* f, const double* row, std::ptrdiff_t frameRows, int frames, double* toF,
                 double* toM) {
    for (int frame = 0; frame < frames; ++frame, row += frameRows, toF += 3, toM += 3) {
        Pair fxy = {0.0, 0.0}, fzmx = {0.0, 0.0}, myz = {0.0, 0.0};
#pragma GCC unroll 8
        for (int l = 0; l < Rows; ++l) {
            const Pair fl = {f[l], f[l]};
            fxy += fl * LoadPair(row + 6 * l);
            fzmx += fl * LoadPair(row + 6 * l + 2);
            myz += fl * LoadPair(row + 6 * l + 4);
        }
        StoreFrameSums(toF, toM, fxy, fzmx, myz);
    }
}

// SumFrame over every frame of a force whose Jacobians hold rows zero at every state, from the
// places (frame · dim + row, ascending) of the others alone: a zero row adds nothing to a sum that
// starts at +0.0, so that each sum is SumFrame's. False, and nothing written, when a force is not
// finite (its product with a zero row is not zero: SumFrame then shows it in every frame).
bool SumNonZeroRows(const double* f, int nf, const double* jacobians, int dim, int frames,
                    const std::vector<std::uint32_t>& places, double* toF, double* toM) {
    for (int l = 0; l < nf; ++l)
        if (!std::isfinite(f[l]))
            return false;
    auto place = places.begin();
    const auto end = places.end();
    for (int frame = 0; frame < frames; ++frame, toF += 3, toM += 3) {
        const auto first = static_cast<std::uint32_t>(frame) * static_cast<std::uint32_t>(dim);
        const std::uint32_t last = first + static_cast<std::uint32_t>(dim);
        Pair fxy = {0.0, 0.0}, fzmx = {0.0, 0.0}, myz = {0.0, 0.0};
        for (; place != end && *place < last; ++place) {
            const std::uint32_t l = *place - first;
            if (l >= static_cast<std::uint32_t>(nf))
                continue;
            const double* row = jacobians + 6 * std::size_t{*place};
            const Pair fl = {f[l], f[l]};
            fxy += fl * LoadPair(row);
            fzmx += fl * LoadPair(row + 2);
            myz += fl * LoadPair(row + 4);
        }
        StoreFrameSums(toF, toM, fxy, fzmx, myz);
    }
    return true;
}

// One component (a muscle, a one-dimensional force) with a row on every frame: each sum is the
// one product added to +0.0, as SumFrame adds it.
inline void SumOneComponent(const double* f, const double* row, int frames, double* toF, double* toM) {
    const Pair fl = {f[0], f[0]};
    for (int frame = 0; frame < frames; ++frame, row += 6) {
        const Pair fxy = Pair{0.0, 0.0} + fl * LoadPair(row);
        const Pair fzmx = Pair{0.0, 0.0} + fl * LoadPair(row + 2);
        const Pair myz = Pair{0.0, 0.0} + fl * LoadPair(row + 4);
        StoreFrameSums(toF + frame * 3, toM + frame * 3, fxy, fzmx, myz);
    }
}

// The sums of every frame of a force with a row for each of its nf components on every frame:
// frame f's rows start at row f · dim.
[[gnu::always_inline]] inline void SumEveryRow(const double* f, int nf, const double* row, int dim,
                                               int frames, double* toF, double* toM) {
    const std::ptrdiff_t frameRows = static_cast<std::ptrdiff_t>(dim) * 6;
    switch (nf) {
    case 2:
        return SumFramesOf<2>(f, row, frameRows, frames, toF, toM);
    case 3:
        return SumFramesOf<3>(f, row, frameRows, frames, toF, toM);
    case 4:
        return SumFramesOf<4>(f, row, frameRows, frames, toF, toM);
    case 5:
        return SumFramesOf<5>(f, row, frameRows, frames, toF, toM);
    case 6:
        return SumFramesOf<6>(f, row, frameRows, frames, toF, toM);
    default:
        for (int frame = 0; frame < frames; ++frame, row += frameRows, toF += 3, toM += 3)
            SumFrame(f, row, nf, toF, toM);
    }
}

// The power Fout · Vel of `n` components, the first `moving` with a velocity, the others at rest
// (each term f · 0.0, so that an infinite or NaN force still shows).
inline double SumPower(const double* f, const double* vel, int moving, int n) {
    double power = 0.0;
    for (int i = 0; i < moving; ++i)
        power += f[i] * vel[i];
    for (int i = std::max(moving, 0); i < n; ++i)
        power += f[i] * 0.0;
    return power;
}

} // namespace

// --- KivForceBase ------------------------------------------------------------------------------

KivForceBase::KivForceBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinMeasureUsr(owner, name, std::move(spec)),
      m_viewForce(CreateMember<KivDrawForce>(this, CollectedName<"viewForce">(), InitDemand::Optional,
                                             EvalMoment::Const)),
      m_fin(CreateMember<KivVector>(this, CollectedName<"Fin">(), InitDemand::Denied, EvalMoment::ForceVar,
                                    AccessLevel::Detailed)),
      m_fout(CreateMember<KivVector>(this, CollectedName<"Fout">(), InitDemand::Denied, EvalMoment::OutputVar,
                                     AccessLevel::Detailed)) {
    m_viewForce->SetVisibleOn(false);
    m_viewForce->SetBuiltIn(true);
    KivFolder* output = &GetRefFrameOutputFolder();
    m_frameF =
        CreateMember<KivFloat>(output, CollectedName<"F">(), InitDemand::Denied, EvalMoment::OutputVar);
    m_frameM =
        CreateMember<KivFloat>(output, CollectedName<"M">(), InitDemand::Denied, EvalMoment::OutputVar);
    // The object's own time member "t".
    KivValue* time = &GetTimeMember();
    m_fin->AddDependency(time);
    m_fout->AddDependency(time);
    m_frameF->AddValueDependency(m_fout);
    m_frameF->SetEvaluationFunction(this, &KivForceBase::FrameForces);
    m_frameM->AddValueDependency(m_frameF);
}

KivForceBase::~KivForceBase() = default;

void KivForceBase::ConfigureHook() {
    KivKinMeasureUsr::ConfigureHook();
    if (!m_viewForce->IsVisibleDefinedInModel()) {
        KivDrawObjectSet own;
        CollectOwnDrawObjects(own);
        if (own.empty() && IsDefaultVisibilityOn("KivForceOnOff"))
            m_viewForce->SetVisibleOn(true);
    }
    const int n = GetDim();
    Resize(*m_fin, {n});
    Resize(*m_fout, {n});
    const auto frames = static_cast<std::int32_t>(GetDepRefFrames().size());
    Resize(*m_frameF, {frames, 3});
    Resize(*m_frameM, {frames, 3});
    m_stepPlan = StepPlan{};
}

void KivForceBase::ComponentTablesChanged(bool filled) {
    KivKinMeasureUsr::ComponentTablesChanged(filled);
    m_stepPlan = StepPlan{};
}

void KivForceBase::ResetForMoment(EvalMoment moment) {
    KivKinMeasureUsr::ResetForMoment(moment);
    if (moment == EvalMoment::ForceVar && !m_fin->IsDefinedInModel())
        SetAll(*m_fin, 0.0);
    else if (moment == EvalMoment::OutputVar)
        SetAll(*m_fout, 0.0);
}

// Inline here, in the two computations that read the plan; the noting is out of their way.
inline const KivForceBase::StepPlan* KivForceBase::CurrentStepPlan() const {
    if (m_stepPlan.moves == AFloatData::GetStorageMoveCount())
        return m_stepPlan.dim >= 0 ? &m_stepPlan : nullptr;
    return NoteStepPlan();
}

void KivForceBase::FrameForces() {
    // The Jacobians of the current state, also when "F" is read outside a study step (after a
    // load, in an output of a single evaluation): the measures first, then this force's rows;
    // within a study's step those computed at these positions stand. The sums below read only
    // this force's rows, so where those stand the measures are not visited at all. The plan names
    // the stamp that tells (the constraint's, for a reaction showing its constraint's storage), so
    // that a step reads it without the line of the force's own stamp. Every other way out is a
    // call the computation ends with, so that the sums of a standing plan run without saving the
    // caller's registers.
    const StepPlan* plan = CurrentStepPlan();
    if (!gMechJacobianReuse || plan == nullptr || *plan->jacobianStamp != gMechPositionState) [[unlikely]]
        return FrameForcesRefreshing();
    SumFramesOfPlan(*plan);
}

inline void KivForceBase::SumFramesOfPlan(const StepPlan& plan) {
    if (plan.dim == 1 && plan.nf == 1)
        return SumOneComponent(plan.fout, plan.jacobians, plan.frames, plan.frameF, plan.frameM);
    // A force over many joints (a driver's reaction) sums the rows that can be other than zero.
    if (plan.rowsZero)
        return SumFramesOfPlanOverRows(plan);
    SumEveryRow(plan.fout, plan.nf, plan.jacobians, plan.dim, plan.frames, plan.frameF, plan.frameM);
}

void KivForceBase::SumFramesOfPlanOverRows(const StepPlan& plan) {
    if (!SumNonZeroRows(plan.fout, plan.nf, plan.jacobians, plan.dim, plan.frames, GetNonZeroRowPlaces(),
                        plan.frameF, plan.frameM))
        SumEveryRow(plan.fout, plan.nf, plan.jacobians, plan.dim, plan.frames, plan.frameF, plan.frameM);
}

void KivForceBase::FrameForcesRefreshing() {
    if (!gMechJacobianReuse || !AreJacobiansCurrent()) {
        for (int i = 0; i < GetSubMeasureCount(); ++i)
            if (KivKinMeasure* measure = GetSubMeasure(i))
                measure->RefreshJacobians();
        RefreshJacobians();
    }
    if (const StepPlan* plan = CurrentStepPlan())
        return SumFramesOfPlan(*plan);
    FrameForcesLookingUp();
}

void KivForceBase::FrameForcesLookingUp() {
    const int n = StepDim();
    AFloatData& frameF = m_frameF->Data();
    AFloatData& frameM = m_frameM->Data();
    const int frames = frameF.GetCount() / 3;
    if (frames <= 0)
        return;
    // The frame Jacobians of the protocol: frames × nDim rows of 6, frame-major.
    const double* j = GetJacobians();
    const int available = static_cast<int>(GetDepRefFrames().size()) * n * 6;
    const double* f = m_fout->Data().DoubleElements();
    const int nf = std::min(n, m_fout->Data().GetCount());
    double* outF = frameF.DoubleElements();
    double* outM = frameM.DoubleElements();
    const int framesWithRows = j == nullptr ? 0 : available / 6;
    if (n == 1 && nf == 1 && framesWithRows >= frames) {
        SumOneComponent(f, j, frames, outF, outM);
        return;
    }
    for (int frame = 0; frame < frames; ++frame) {
        // The coordinates whose rows lie within the Jacobians: (frame · n + l) · 6 + 6 <= available.
        const int rows = std::min(nf, framesWithRows - frame * n);
        const double* row = rows > 0 ? j + static_cast<std::ptrdiff_t>(frame * n) * 6 : nullptr;
        SumFrame(f, row, rows, outF + frame * 3, outM + frame * 3);
    }
}

const KivForceBase::StepPlan* KivForceBase::NoteStepPlan() const {
    StepPlan plan;
    plan.moves = AFloatData::GetStorageMoveCount();
    m_stepPlan = plan;
    // nDim looked up at every use, or rows missing from the Jacobians: no plan.
    const int n = GetConfiguredDim();
    if (!IsDimConstant() || n < 0)
        return nullptr;
    const int frames = std::max(m_frameF->Data().GetCount() / 3, 0);
    const double* j = GetJacobians();
    const int nf = std::max(std::min(n, m_fout->Data().GetCount()), 0);
    if (frames > 0 && nf > 0) {
        const int framesWithRows = j == nullptr ? 0 : static_cast<int>(GetDepRefFrames().size()) * n;
        if (framesWithRows - (frames - 1) * n < nf)
            return nullptr;
    }
    // Components without velocities: no plan either.
    const double* vel = GetVelValues();
    if (vel == nullptr && nf > 0)
        return nullptr;
    // Counts the plan does not hold: none.
    const int foutCount = std::max(m_fout->Data().GetCount(), 0);
    if (n > kMaxPlanCount || frames > kMaxPlanCount || foutCount > kMaxPlanCount)
        return nullptr;
    plan.dim = static_cast<std::int16_t>(n);
    plan.nf = static_cast<std::int16_t>(nf);
    plan.frames = static_cast<std::int16_t>(frames);
    plan.rowsZero = HasRowsZeroAtEveryState() ? 1 : 0;
    plan.fout = m_fout->Data().DoubleElements();
    plan.jacobians = j;
    plan.frameF = m_frameF->Data().DoubleElements();
    plan.frameM = m_frameM->Data().DoubleElements();
    plan.vel = vel;
    plan.jacobianStamp = GetJacobianStandingStamp();
    plan.foutCount = static_cast<std::uint16_t>(foutCount);
    m_stepPlan = plan;
    return &m_stepPlan;
}

void KivForceBase::CollectForceAtPointEntries(AForceAtPointList& out, KivObject* body) {
    const std::vector<KivRefFrame*>& frames = GetDepRefFrames();
    if (std::none_of(frames.begin(), frames.end(),
                     [body](KivRefFrame* frame) { return frame->GetRigidBody() == body; }))
        return;
    const int n = std::min(GetKinMeasureArrMember().Data().GetCount(), m_fout->Data().GetCount());
    const KivIntArray& indices = GetKinMeasureIndexArrMember();
    std::vector<KivKinMeasure*> done;
    for (int i = 0; i < n; ++i) {
        KivKinMeasure* measure = GetKinMeasure(i);
        if (measure == nullptr || std::find(done.begin(), done.end(), measure) != done.end())
            continue;
        done.push_back(measure);
        // The force along each coordinate of this measure.
        std::vector<double> along(static_cast<std::size_t>(std::max(measure->GetDim(), 0)), 0.0);
        for (int l = i; l < n; ++l) {
            const int k = l < indices.Data().GetCount() ? indices.Data()[l] : -1;
            if (GetKinMeasure(l) == measure && k >= 0 && static_cast<std::size_t>(k) < along.size())
                along[static_cast<std::size_t>(k)] += m_fout->Data()[l];
        }
        const std::size_t first = out.size();
        measure->CollectForceAtPointEntries(out, body);
        for (std::size_t e = first; e < out.size(); ++e) {
            AForceAtPointMeasure& entry = *out[e];
            for (std::size_t k = 0; k < along.size() && k < static_cast<std::size_t>(entry.nDim); ++k)
                for (std::size_t j = 0; j < 3; ++j) {
                    entry.linear[k * 3 + j] *= along[k];
                    entry.angular[k * 3 + j] *= along[k];
                }
            entry.owner = this;
        }
    }
}

double KivForceBase::MechanicalPower() const {
    if (const StepPlan* plan = CurrentStepPlan())
        return SumPower(plan->fout, plan->vel, plan->nf, plan->nf);
    return MechanicalPowerLookingUp();
}

bool KivForceBase::GetPowerFactors(const double*& fout, const double*& vel, int& n) const {
    const StepPlan* plan = CurrentStepPlan();
    if (plan == nullptr)
        return false;
    fout = plan->fout;
    vel = plan->vel;
    n = plan->nf;
    return true;
}

std::span<const double> KivForceBase::GetFoutElements() const {
    if (const StepPlan* plan = CurrentStepPlan())
        return {plan->fout, static_cast<std::size_t>(plan->foutCount)};
    return FoutElementsLookingUp();
}

std::span<const double> KivForceBase::FoutElementsLookingUp() const {
    const AFloatData& fout = m_fout->Data();
    return {fout.DoubleElements(), static_cast<std::size_t>(std::max(fout.GetCount(), 0))};
}

double KivForceBase::MechanicalPowerLookingUp() const {
    const int n = std::min(StepDim(), m_fout->Data().GetCount());
    // Every step sums the power of every force: the velocities are read where the last update
    // left them, without a copy. A component without a velocity of its own (none computed, or
    // beyond the components the configuration sized) moves at 0.
    const double* vel = GetVelValues();
    const int moving = vel != nullptr ? std::min(n, GetConfiguredDim()) : 0;
    return SumPower(m_fout->Data().DoubleElements(), vel, moving, n);
}

// --- KivAppliedForce ---------------------------------------------------------------------------

KivAppliedForce::KivAppliedForce(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivForceBase(owner, name, std::move(spec)) {
    GetFout().AddValueDependency(&GetOutputCounter());
}

void KivAppliedForce::CountOutputUpdate() {
    KivForceBase::CountOutputUpdate();
    const int n = std::min(GetFin().Data().GetCount(), GetFout().Data().GetCount());
    for (int i = 0; i < n; ++i)
        GetFout().Data()[i] = GetFin().Data()[i];
    GetFout().SetAssignmentState(1);
}

// --- KivForce ----------------------------------------------------------------------------------

KivForce::KivForce(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivAppliedForce(owner, name, std::move(spec)),
      m_f(CreateMember<KivVector>(this, "F", InitDemand::Obligatory, EvalMoment::VelVar)) {}

void KivForce::ResetForMoment(EvalMoment moment) {
    KivAppliedForce::ResetForMoment(moment);
    if (moment == EvalMoment::VelVar && !m_f->IsDefinedInModel()) {
        Resize(*m_f, {GetDim()});
        SetAll(*m_f, 0.0);
    }
}

std::uint32_t KivForce::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivAppliedForce::EvaluateMembersAtMoment(moment);
    if (moment == EvalMoment::VelVar && m_f->IsDefinedInModel()) {
        const int size = m_f->Data().GetRank() > 0 ? m_f->Data().GetSize(0) : m_f->Data().GetCount();
        if (size != GetDim()) {
            LogStream(LogTargets::Kivlang.AtLevel(LogInfo)) << size << "   " << GetDim() << '\n';
            FatalObjectError(
                m_f, "Size of F does not match the number of force components in this KivForce objects");
        }
    }
    return answer;
}

void KivForce::UpdateForce() {
    const int n = std::min(GetFin().Data().GetCount(), m_f->Data().GetCount());
    for (int i = 0; i < n; ++i)
        GetFin().Data()[i] = m_f->Data()[i];
    GetFin().SetAssignmentState(1);
}

// --- KivVectorForce3D --------------------------------------------------------------------------

namespace {

KivKinMeasure* CreateOwnMeasure(KivFolder* force, KivVectorForce3D::Kind kind) {
    if (kind == KivVectorForce3D::Kind::Force)
        return CreateMember<KivKinLinear>(force, "Linear", InitDemand::Denied, EvalMoment::Const);
    auto* orientation =
        CreateMember<KivKinRotational>(force, "Orientation", InitDemand::Denied, EvalMoment::Const);
    // The rotation vector with the frame's angular velocity in global axes: the moment's work
    // rate is M · omega.
    const KivEnumStateTable& types = KivKinRotationalType::GetEnumStates();
    if (auto* type = dynamic_cast<KivEnum*>(orientation->FindMemberByName(ACollectedStr::Collect("Type")));
        type != nullptr && types.size() > static_cast<std::size_t>(KivKinRotational::RotVector))
        type->Data()[0] = types[static_cast<std::size_t>(KivKinRotational::RotVector)];
    for (const char* name : {"AngVelOnOff", "AngVelGlobal"})
        if (auto* onOff =
                dynamic_cast<KivSwitchVar*>(orientation->FindMemberByName(ACollectedStr::Collect(name))))
            onOff->SetOn(true);
    if (auto* ref = dynamic_cast<KivVar*>(orientation->FindMemberByName(ACollectedStr::Collect("Ref"))))
        ref->Data()[0] = -1.0;
    return orientation;
}

} // namespace

KivVectorForce3D::KivVectorForce3D(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, Kind kind)
    : KivAppliedForce(owner, name, std::move(spec)), m_kind(kind), m_ownMeasure(CreateOwnMeasure(this, kind)),
      m_global(CreateMember<KivVec3>(this, kind == Kind::Force ? "F" : "M", InitDemand::Optional,
                                     EvalMoment::VelVar)),
      m_local(CreateMember<KivVec3>(this, kind == Kind::Force ? "Flocal" : "Mlocal", InitDemand::Optional,
                                    EvalMoment::VelVar)),
      m_framePick(KivPick<KivRefFrame, KivPick_PickPolicy<KivRefFrame>>::Create(this)),
      m_measurePick(KivPick<KivKinMeasure, KivPick_PickPolicy<KivKinMeasure>>::Create(this)) {
    // One frame and no measures: the force brings its own measure.
    GetExpectedMembers().Remove(KivKinMeasure::GetRuntimeClass());
    GetExpectedMembers().Expect(KivRefFrame::GetRuntimeClass(), 1, 1, 0);
    // The own measure takes the force's frames; the model sets nothing in it.
    m_ownMeasure->GetExpectedMembers().Remove(KivRefFrame::GetRuntimeClass());
    m_ownMeasure->GetExpectedMembers().Expect(KivRefFrame::GetRuntimeClass(), 0, 0, 0);
    m_ownMeasure->UseRefFrames(&GetRefFramesMember());
    FrameCopyTargets()[m_ownMeasure] = 1;
    m_ownMeasure->SetMembersInitDemand(InitDemand::Denied);
    // The components are the own measure's three, whatever the members hold.
    UseKinMeasureArr(nullptr);
    EvaluateKinMeasureArr();
}

void KivVectorForce3D::EvaluateKinMeasureArr() {
    SetKinMeasureCount(3);
    for (int c = 0; c < 3; ++c)
        SetKinMeasure(m_ownMeasure, c, c);
}

void KivVectorForce3D::ResetForMoment(EvalMoment moment) {
    KivAppliedForce::ResetForMoment(moment);
    if (moment != EvalMoment::VelVar)
        return;
    for (KivVec3* vector : {m_global, m_local})
        if (!vector->IsDefinedInModel())
            SetAll(*vector, 0.0);
}

std::uint32_t KivVectorForce3D::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivAppliedForce::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::VelVar)
        return answer;
    const bool global = m_global->IsDefinedInModel();
    const bool local = m_local->IsDefinedInModel();
    const bool force = m_kind == Kind::Force;
    if (global && local)
        FatalObjectError(this, force
                                   ? "Local (Flocal) and global (F) force cannot be defined simultaneously"
                                   : "Local (Mlocal) and global (M) moment cannot be defined simultaneously");
    if (!global && !local)
        FatalObjectError(
            this, force ? "Either local (Flocal) or global (F) components of the force must be defined"
                        : "Either local (Mlocal) or global (M) components of the moment must be defined");
    m_useLocal = local;
    return answer;
}

void KivVectorForce3D::ConfigureHook() {
    const bool force = m_kind == Kind::Force;
    m_nFrames = m_framePick->GetSize();
    if (m_nFrames == 0)
        FatalObjectError(
            this, force ? "At least one point of force application must be specified by an KivRefFrame"
                        : "At least one point of moment application must be specified by an KivRefFrame");
    if (m_nFrames > 1) {
        const std::string objectName = KivObject::GetCompleteName(this);
        if (force) {
            LogStream(LogTargets::Kivlang.AtLevel(LogWarning)) << FormatString(
                "WARNING: KivForce3D '%s' will only apply force to the first of the %d defined "
                "points\n",
                objectName.c_str(), m_nFrames);
        } else {
            KivErrorInObject_IncompleteCodedError(
                this,
                FormatString(
                    "KivMoment3D '%s' will only apply moment to the first of the %zu defined points\n",
                    objectName.c_str(), static_cast<std::size_t>(m_nFrames))
                    .c_str(),
                AUsrIO::ImportantWarning)
                .Report(__FILE__, __LINE__);
        }
    }
    for (int i = 0; i < m_nFrames; ++i)
        ConfigureDependency(*m_framePick->GetAt(i));
    m_firstFrame = m_framePick->GetAt(0);
    if (m_measurePick->GetSize() >= 2)
        FatalObjectError(this,
                         "Wrong kinematic measures; measures should not be added to this type of object");
    KivAppliedForce::ConfigureHook();
}

void KivVectorForce3D::UpdateForce() {
    KivAppliedForce::UpdateForce();
    double* fin = GetFin().Data().DoubleElements();
    if (fin == nullptr || GetFin().Data().GetCount() < 3)
        return;
    if (m_useLocal && m_firstFrame != nullptr) {
        const double* a = m_firstFrame->GetAxes();
        const double* local = m_local->Data().DoubleElements();
        for (int r = 0; r < 3; ++r)
            fin[r] = a[r * 3] * local[0] + a[r * 3 + 1] * local[1] + a[r * 3 + 2] * local[2];
    } else {
        std::copy_n(m_global->Data().DoubleElements(), 3, fin);
    }
    GetFin().SetAssignmentState(1);
}

// --- KivForce3D and KivMoment3D ------------------------------------------------------------------

KivForce3D::KivForce3D(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivVectorForce3D(owner, name, std::move(spec), Kind::Force) {}

KivKinLinear& KivForce3D::GetLinear() const {
    return static_cast<KivKinLinear&>(GetOwnMeasure());
}

KivMoment3D::KivMoment3D(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivVectorForce3D(owner, name, std::move(spec), Kind::Moment) {}

KivKinRotational& KivMoment3D::GetOrientation() const {
    return static_cast<KivKinRotational&>(GetOwnMeasure());
}
