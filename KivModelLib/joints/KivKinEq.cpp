#include "KivModelLib/joints/KivKinEq.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/forces/KivReacForce.h"
#include "KivStd/functions/KivParamFun.h"
#include "KivStd/values/GlobalStates.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivConfigRegistry.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/ADimensions.h"
#include "core/AUsrMsg.h"

#include <algorithm>
#include <cstdint>
#include <string>

// Every joint holds a constraint: one fills the heap block of 1,536 bytes and no more.
static_assert(sizeof(KivKinEq) <= 1536, "a constraint outgrew its heap block of 1,536 bytes");

namespace {

void SetAll(KivVector& value, int n, double number) {
    const std::int32_t sizes[] = {n, ADimensions::EndMarker};
    value.Data().SetDimensions(sizes);
    for (int i = 0; i < n; ++i)
        value.Data()[i] = number;
    value.SetAssignmentState(1);
}

} // namespace

// --- KivKinEqType ------------------------------------------------------------------------------

KivKinEqType::KivKinEqType(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                           const std::int32_t* sizes)
    : KivEnum(owner, name, std::move(spec), sizes) {
    InitStates(&GetEnumStates());
}

const KivEnumStateTable& KivKinEqType::GetEnumStates() {
    static KivEnumStateTable states;
    return GlobalStateTable(states, {"Hard", "Soft", "ForceDep"});
}

// --- KivKinEq ----------------------------------------------------------------------------------

KivKinEq::KivKinEq(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinMeasureOrg(owner, name, std::move(spec)),
      m_cType(CreateMember<KivKinEqType>(this, CollectedName<"CType">(), InitDemand::Optional,
                                         EvalMoment::Const)),
      m_weightFun(CreateMember<KivObjectPtrArray>(this, CollectedName<"WeightFun">(), InitDemand::Optional,
                                                  EvalMoment::Const)),
      m_reaction(MakeOrPutOffReaction()),
      m_weightPos(CreateMember<KivVector>(this, CollectedName<"WeightPos">(), InitDemand::Denied,
                                          EvalMoment::TimeVar)),
      m_weightVel(CreateMember<KivVector>(this, CollectedName<"WeightVel">(), InitDemand::Denied,
                                          EvalMoment::TimeVar)),
      m_weightAcc(CreateMember<KivVector>(this, CollectedName<"WeightAcc">(), InitDemand::Denied,
                                          EvalMoment::TimeVar)) {
    // A new constraint's switch is off whatever a study set on the others.
    s_forceDepSwitches.fetch_add(1, std::memory_order_relaxed);
    m_weightFun->AllowClass(KivParamFun::GetRuntimeClass());
    KivValue* time = dynamic_cast<KivValue*>(FindMemberByName(ACollectedStr::Collect("t")));
    if (time != nullptr)
        for (KivVector* weight : {m_weightPos, m_weightVel, m_weightAcc})
            weight->AddDependency(time);
}

KivKinEq::~KivKinEq() = default;

std::atomic<std::uint64_t> KivKinEq::s_forceDepSwitches{0};

KivReacForce* KivKinEq::MakeOrPutOffReaction() {
    const std::size_t place = GetPlaceOfNextMember();
    if (place <= UINT16_MAX && PutOffMemberInPlace(kReactionSlot)) {
        m_reactionPlace = static_cast<std::uint16_t>(place);
        // The reaction and its drawing are configuration folders: places for both.
        const std::size_t registryPlace = KivConfigRegistry::ReservePlace();
        KivConfigRegistry::ReservePlace();
        if (registryPlace < UINT32_MAX)
            m_reactionRegistryPlace = static_cast<std::uint32_t>(registryPlace);
        return nullptr;
    }
    return CreateMember<KivReacForce>(this, CollectedName<"Reaction">(), InitDemand::Denied,
                                      EvalMoment::Const);
}

KivReacForce* KivKinEq::MakeReaction() {
    if (m_reactionRegistryPlace != UINT32_MAX)
        KivConfigRegistry::TakePlaceNext(m_reactionRegistryPlace);
    auto* reaction =
        CreateMember<KivReacForce>(this, CollectedName<"Reaction">(), InitDemand::Denied, EvalMoment::Const);
    KivConfigRegistry::TakePlaceNext(SIZE_MAX);
    if (m_reactionDefaultType != nullptr)
        reaction->SetDefaultTypeName(m_reactionDefaultType);
    // What the constraint's configuration gives its reaction, when it came first.
    if (m_forceDepRowsConfigured) {
        std::vector<bool> forceDepRows(m_forceDepMarks.size(), false);
        for (std::size_t i = 0; i < m_forceDepMarks.size(); ++i)
            forceDepRows[i] = (m_forceDepMarks[i] & kForceDepRowMark) != 0;
        reaction->SetOwningConstraint(this, std::move(forceDepRows));
    }
    return reaction;
}

std::size_t KivKinEq::MakeMemberPutOffInPlace(unsigned slot) {
    if (slot != kReactionSlot)
        return KivKinMeasureOrg::MakeMemberPutOffInPlace(slot);
    m_reaction = MakeReaction();
    return m_reactionPlace;
}

std::string_view KivKinEq::GetNameOfMemberPutOffInPlace(unsigned slot) const {
    return slot == kReactionSlot ? "Reaction" : KivKinMeasureOrg::GetNameOfMemberPutOffInPlace(slot);
}

void KivKinEq::SetReactionDefaultType(const char* stateName) {
    m_reactionDefaultType = stateName;
    if (m_reaction != nullptr)
        m_reaction->SetDefaultTypeName(stateName);
}

bool KivKinEq::HasForceDepType() const {
    KivEnumState* forceDep = GlobalState("ForceDep");
    if (forceDep == nullptr || !m_cType->IsDefinedInModel())
        return false;
    for (int i = 0; i < m_cType->Data().GetCount(); ++i)
        if (m_cType->Data()[i] == forceDep)
            return true;
    return false;
}

bool KivKinEq::IsForceDepRow(int i) const {
    if (m_forceDepRowsConfigured)
        return i >= 0 && static_cast<std::size_t>(i) < m_forceDepMarks.size() &&
               (m_forceDepMarks[static_cast<std::size_t>(i)] & kForceDepRowMark) != 0;
    KivEnumState* forceDep = GlobalState("ForceDep");
    return forceDep != nullptr && i < m_cType->Data().GetCount() && m_cType->Data()[i] == forceDep;
}

void KivKinEq::ConfigureHook() {
    // Weights kept in the measure's room leave it before the measure lays its values out anew
    // there; they are set again below.
    for (KivVector* weight : {m_weightPos, m_weightVel, m_weightAcc})
        if (LiesInValueRoom(weight->Data().DoubleElements()))
            weight->Data().SetVectorSize(0);
    KivKinMeasureOrg::ConfigureHook();
    // A wrapping measure reports no acceleration: the kinematic solver would take its zero for
    // the truth.
    if (!CapabilityQuery2())
        FatalObjectError(this, "Kinematic constraints and drivers cannot act on wrapping lines or sheets: "
                               "their acceleration is not computed.");
    const int n = GetDim();
    if (m_cType->IsDefinedInModel()) {
        if (m_cType->Data().GetCount() != n)
            FatalObjectError(m_cType,
                             "Number of elements in CType specification must match number of elements in Pos "
                             "vector (num. elem = " +
                                 std::to_string(n) + ")");
    } else {
        const std::int32_t sizes[] = {n, ADimensions::EndMarker};
        m_cType->Data().SetDimensions(sizes);
        KivEnumState* state = m_defaultCType != nullptr ? m_defaultCType : GlobalState("Hard");
        for (int i = 0; i < n; ++i)
            m_cType->Data()[i] = state;
        m_cType->SetAssignmentState(1);
    }
    m_rowCount = GetKinMeasureArrMember().Data().GetCount();
    // No row is active and the row types are looked up anew below.
    m_forceDepRowsConfigured = false;
    m_forceDepMarks.assign(static_cast<std::size_t>(n), 0);
    SetSwitch(kAnyForceDepActiveSwitch, false);
    m_forceDepOffset.assign(static_cast<std::size_t>(n), 0.0);
    SetAll(*m_weightPos, n, 1.0);
    SetAll(*m_weightVel, n, 0.0);
    SetAll(*m_weightAcc, n, 0.0);
    KeepWeightsBesideValues(n);
    // The row types are fixed from here on: the force-dependent rows are looked up once, against
    // the one "ForceDep" state.
    std::vector<bool> forceDepRows(static_cast<std::size_t>(n), false);
    KivEnumState* const forceDep = GlobalState("ForceDep");
    const int typed = m_cType->Data().GetCount();
    for (int i = 0; i < n; ++i) {
        const bool row = forceDep != nullptr && i < typed && m_cType->Data()[i] == forceDep;
        forceDepRows[static_cast<std::size_t>(i)] = row;
        if (row)
            m_forceDepMarks[static_cast<std::size_t>(i)] = kForceDepRowMark;
    }
    m_forceDepRowsConfigured = true;
    // A reaction put off takes the rows when it is made.
    if (m_reaction == nullptr)
        return;
    m_reaction->SetOwningConstraint(this, std::move(forceDepRows));
    // A reaction configured before its constraint is checked here.
    if (m_reaction->GetType().Data().GetCount() == n)
        m_reaction->CheckForceDepRows();
}

std::uint32_t KivKinEq::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivKinMeasureOrg::EvaluateMembersAtMoment(moment);
    // A load checks the reaction of ForceDep rows in its configuration: it is made with the
    // constants, before the configuration collects the folders to configure.
    if (moment == EvalMoment::Const && HasMemberPutOffInPlace(kReactionSlot) && HasForceDepType())
        MakeMemberInPlace(kReactionSlot);
    if (moment == EvalMoment::DesignVar && m_weightFun->IsDefinedInModel())
        CheckWeightFunctions();
    return answer;
}

void KivKinEq::KeepWeightsBesideValues(int n) {
    std::size_t rest = 0;
    double* room = GetValueRoomRest(rest);
    const auto size = static_cast<std::size_t>(n);
    if (room == nullptr || size == 0 || 3 * size > rest)
        return;
    for (KivVector* weight : {m_weightPos, m_weightVel, m_weightAcc}) {
        AFloatData& data = weight->Data();
        if (data.GetCount() == n && !data.AreElementsLent())
            data.MoveElementsInto(room, size);
        room += size;
    }
}

void KivKinEq::CheckWeightFunctions() {
    int sum = 0;
    for (int i = 0; i < m_weightFun->Data().GetCount(); ++i) {
        auto* function = dynamic_cast<KivParamFun*>(m_weightFun->GetObjectAt(i));
        if (function == nullptr)
            continue;
        if (function->GetOutputSizes().size() != 1) {
            const std::vector<std::int32_t> shape = function->GetOutputShape();
            const AUsrIO::AStdUsrMsg& message = AErrorMechSystem_WrongNumberOfDriverCoord(
                function, this, "Kinematic weight functions must return vectors", &GetPosMember().Data(),
                shape.data());
            message.Report(__FILE__, __LINE__);
            throw message;
        }
        sum += function->GetOutputCount();
    }
    if (sum != GetDim()) {
        const std::int32_t shape[] = {sum, -2};
        const AErrorMechSystem_WrongNumberOfDriverCoord message(
            m_weightFun, this,
            "The kinematic weight function(s) must (all together) return one weight for each kinematic "
            "constraint",
            &GetPosMember().Data(), shape);
        message.Report(__FILE__, __LINE__);
        throw message;
    }
}

void KivKinEq::UpdatePos() {
    KivKinMeasureOrg::UpdatePos();
    // The marks are set apart from the test below, so that the update of a constraint that leaves
    // them saves and restores no more registers than the test needs.
    const auto markActiveRows = [this]() __attribute__((noinline)) {
        const bool forceDepKinematics = GetForceDepKinematics();
        const int n = std::min(GetConfiguredDim(), static_cast<int>(m_forceDepMarks.size()));
        bool anyActive = false;
        for (int i = 0; i < n; ++i) {
            const bool active = forceDepKinematics && IsForceDepRow(i);
            std::uint8_t& mark = m_forceDepMarks[static_cast<std::size_t>(i)];
            mark = static_cast<std::uint8_t>((mark & kForceDepRowMark) | (active ? kForceDepActiveMark : 0));
            anyActive = anyActive || active;
            if (active)
                m_posValues[i] -= m_forceDepOffset[static_cast<std::size_t>(i)];
        }
        SetSwitch(kAnyForceDepActiveSwitch, anyActive);
    };
    // Without force-dependent kinematics no row becomes active: while none is, the marks stay as
    // they are and need not be touched. (The switches are read from the gathering line that the
    // organiser's update has just read, not from the values' line.)
    if ((GetGatherLineSwitches() & (kForceDepKinematicsSwitch | kAnyForceDepActiveSwitch)) == 0)
        return;
    markActiveRows();
}

double KivKinEq::GetMeasuredPos(int i) const {
    const double pos = GetPosValues()[i];
    return (m_forceDepMarks[static_cast<std::size_t>(i)] & kForceDepActiveMark) != 0
               ? pos + m_forceDepOffset[static_cast<std::size_t>(i)]
               : pos;
}

bool KivKinEq::TellsVelAtRest() {
    return GetVelValues() != nullptr && !KivKinMeasureOrg::DependsExplicitlyOnTime();
}

void KivKinEq::GetVelAtRest(double* out) const {
    std::fill_n(out, GetConfiguredDim(), 0.0);
}

void KivKinEq::ClearUpdateStamps() {
    KivKinMeasureOrg::ClearUpdateStamps();
    std::fill(m_forceDepOffset.begin(), m_forceDepOffset.end(), 0.0);
}

void KivKinEq::SetTime(double t) {
    KivKinMeasureOrg::SetTime(t);
    UpdateWeightPos();
    UpdateWeightVel();
    UpdateWeightAcc();
}

bool KivKinEq::SetTimeOnlyStores() const {
    // UpdateWeights reads nothing without weight functions.
    return m_weightFun->Data().GetCount() == 0;
}

void KivKinEq::UpdateWeightPos() {
    UpdateWeights(*m_weightPos, 0);
}
void KivKinEq::UpdateWeightVel() {
    UpdateWeights(*m_weightVel, 1);
}
void KivKinEq::UpdateWeightAcc() {
    UpdateWeights(*m_weightAcc, 2);
}

void KivKinEq::UpdateWeights(KivVector& target, int order) {
    // Constant weights (no functions) follow no time: the weights and the time are not read.
    if (m_weightFun->Data().GetCount() == 0)
        return;
    const int n = target.Data().GetCount();
    const double t = GetTimeMember().Data()[0];
    int start = 0;
    for (int i = 0; i < m_weightFun->Data().GetCount(); ++i) {
        auto* function = dynamic_cast<KivParamFun*>(m_weightFun->GetObjectAt(i));
        if (function == nullptr)
            continue;
        const int count = function->GetOutputCount();
        // The sizes were checked at DesignVar; a function that grew since then is not written past
        // the end of the weights.
        if (start + count > n)
            break;
        function->EvaluateDerivative(target.Data().DoubleElements() + start, t, order);
        start += count;
    }
}
