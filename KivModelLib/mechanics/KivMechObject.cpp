#include "KivModelLib/mechanics/KivMechObject.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/ParserMessages.h"

#include <stdexcept>

std::int32_t gMechUpdateStamp = 0;
bool gMechUpdatePropagation = true;
bool gMechHooksFollowPass = false;
std::int32_t gMechPosPlacedStamp = 0;
std::int32_t gMechVelPlacedStamp = 0;
std::uint64_t gMechPositionState = 1;
bool gMechJacobianReuse = false;

namespace {

// Marks one kind of update of an object as under way for its lifetime, also when the update
// ends by an exception.
class UpdatingMark {
public:
    UpdatingMark(unsigned& flags, unsigned bit) : m_flags(flags), m_bit(bit) { m_flags |= m_bit; }
    ~UpdatingMark() { m_flags &= ~m_bit; }
    UpdatingMark(const UpdatingMark&) = delete;
    UpdatingMark& operator=(const UpdatingMark&) = delete;

private:
    unsigned& m_flags;
    unsigned m_bit;
};

} // namespace

KivMechObject::KivMechObject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : Kiv3DObject(owner, name, std::move(spec)),
      m_dependencies(KivPick<KivMechObject, KivPick_PickPolicy<KivMechObject>>::Create(this)),
      m_t(CreateMember<KivVar>(this, "t", InitDemand::Denied, EvalMoment::TimeVar)) {
    GetOutputCounter().AddValueDependency(m_t);
}

KivMechObject::~KivMechObject() = default;

KivMechObject* KivMechObject::DynamicCast(KivObject* object) {
    if (object == nullptr)
        return nullptr;
    const KivRuntimeClass* runtimeClass = object->GetDynamicRuntimeClass();
    if (runtimeClass == nullptr || !runtimeClass->IsDerivedFrom(KivMechObject::GetRuntimeClass()))
        return nullptr;
    return static_cast<KivMechObject*>(object);
}

// --- The update protocol ---------------------------------------------------------------------------

bool KivMechObject::IsCurrentSincePlaced(int kind, std::int32_t stamp) {
    // A stamp above the current one is left from before a stamp reset.
    const std::int32_t placed = kind == Pos ? gMechPosPlacedStamp : kind == Vel ? gMechVelPlacedStamp : 0;
    return placed > 0 && placed <= stamp && stamp <= gMechUpdateStamp;
}

int KivMechObject::GetDependencyCount() {
    return m_dependencies->GetSize();
}

KivMechObject* KivMechObject::GetDependency(int index) {
    return m_dependencies->GetAt(index);
}

void KivMechObject::ResolveDependencies() {
    const int n = m_dependencies->GetSize();
    m_pass.dependencyList.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        m_pass.dependencyList[static_cast<std::size_t>(i)] = m_dependencies->GetAt(i);
    m_pass.dependencyListValid = true;
}

void KivMechObject::MemberListChanged() {
    m_pass.dependencyListValid = false;
    Kiv3DObject::MemberListChanged();
}

void KivMechObject::UpdateDependencies(Kind kind) {
    if (!gMechUpdatePropagation)
        return;
    const unsigned bit = 1u << kind;
    if ((m_pass.updating & bit) != 0)
        throw AError_CircularReference(GetDeclarationToken());
    const UpdatingMark mark(m_pass.updating, bit);
    // The count is taken once; should an update change the member list, each entry is read from
    // the list as it then stands, as the picker answered.
    const std::size_t n = GetDependencies().size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::vector<KivMechObject*>& dependencies = GetDependencies();
        if (i >= dependencies.size())
            throw std::out_of_range("invalid vector<T> subscript");
        KivMechObject* dependency = dependencies[i];
        if (dependency->IsCurrent(kind))
            continue;
        if ((dependency->m_pass.updating & bit) != 0)
            throw AError_CircularReference(dependency->GetDeclarationToken());
        switch (kind) {
        case Pos:
            dependency->UpdatePos();
            break;
        case Vel:
            dependency->UpdateVel();
            break;
        case Acc:
            dependency->UpdateAcc();
            break;
        case Force:
            dependency->UpdateForce();
            break;
        }
    }
    m_pass.stamps[kind] = gMechUpdateStamp;
}

void KivMechObject::UpdatePos() {
    UpdateDependencies(Pos);
}

void KivMechObject::UpdateVel() {
    UpdateDependencies(Vel);
}

void KivMechObject::UpdateAcc() {
    UpdateDependencies(Acc);
}

void KivMechObject::UpdateForce() {
    UpdateDependencies(Force);
}

void KivMechObject::ClearUpdateStamps() {
    ++gMechPositionState;
    m_pass.stamps[Pos] = m_pass.stamps[Vel] = m_pass.stamps[Acc] = m_pass.stamps[Force] = 0;
}

void KivMechObject::ResetForPosVar() {
    ClearUpdateStamps();
}

void KivMechObject::SetTime(double t) {
    m_t->Data()[0] = t;
}

bool KivMechObject::MomentHook(EvalMoment moment) {
    // After a pass a current stamp means the pass has computed the object already.
    const auto stale = [](std::int32_t stamp) { return !gMechHooksFollowPass || stamp != gMechUpdateStamp; };
    switch (moment) {
    case EvalMoment::PosVar:
        if (stale(m_pass.stamps[Pos]))
            UpdatePos();
        return true;
    case EvalMoment::VelVar:
        if (stale(m_pass.stamps[Vel]))
            UpdateVel();
        return true;
    case EvalMoment::AccVar:
        if (stale(m_pass.stamps[Acc]))
            UpdateAcc();
        return true;
    case EvalMoment::ForceVar:
        if (stale(m_pass.stamps[Force]))
            UpdateForce();
        return true;
    default:
        return false;
    }
}

void KivMechObject::ResetForMoment(EvalMoment moment) {
    if (moment == EvalMoment::PosVar)
        ResetForPosVar();
    Kiv3DObject::ResetForMoment(moment);
}

// --- Frame queries ---------------------------------------------------------------------------------

const double* KivMechObject::GetPosition() const {
    const KivRefFrame* frame = const_cast<KivMechObject*>(this)->GetRefFrame();
    return frame != nullptr && frame != static_cast<const KivMechObject*>(this) ? frame->GetPosition()
                                                                                : nullptr;
}

const double* KivMechObject::GetAxes() const {
    const KivRefFrame* frame = const_cast<KivMechObject*>(this)->GetRefFrame();
    return frame != nullptr && frame != static_cast<const KivMechObject*>(this) ? frame->GetAxes() : nullptr;
}

const double* KivMechObject::GetEulerParameters() const {
    const KivRefFrame* frame = const_cast<KivMechObject*>(this)->GetRefFrame();
    return frame != nullptr && frame != static_cast<const KivMechObject*>(this) ? frame->GetEulerParameters()
                                                                                : nullptr;
}

// --- Configuration ---------------------------------------------------------------------------------

void KivMechObject::CountUpdate() {
    m_referencedObjects.clear();
    Kiv3DObject::CountUpdate();
}

void KivMechObject::ConfigureHook() {
    m_componentObjects.clear();
    m_componentObjects.rehash(8);
    for (KivObject* member : GetMembers()) {
        const KivRuntimeClass* runtimeClass = member->GetDynamicRuntimeClass();
        if (runtimeClass == nullptr)
            continue;
        for (const KivRuntimeClass* component : m_componentClasses) {
            if (runtimeClass->IsDerivedFrom(component)) {
                m_componentObjects.insert(member);
                break;
            }
        }
    }
}

void RefreshIfStale(KivMechObject& object, int kind) {
    if (!gMechUpdatePropagation)
        return;
    switch (kind) {
    case 0:
        if (!object.IsCurrent(0))
            object.UpdatePos();
        break;
    case 1:
        if (!object.IsCurrent(1))
            object.UpdateVel();
        break;
    default:
        if (!object.IsCurrent(2))
            object.UpdateAcc();
        break;
    }
}

// --- KivConstitutiveModel --------------------------------------------------------------------------

void KivConstitutiveModel::RefreshDesignConstants() {
    EvaluateMembersAtMoment(EvalMoment::DesignVar);
}

bool KivConstitutiveModel::MomentHook(EvalMoment moment) {
    return KivMechObject::MomentHook(moment) || moment == EvalMoment::DesignVar;
}

bool KivConstitutiveModel::ReevaluationHook(EvalMoment moment) {
    const bool answer = KivMechObject::ReevaluationHook(moment);
    if (moment != EvalMoment::DesignVar)
        return answer;
    RefreshDesignConstants();
    return true;
}
