#include "KivModelLib/forces/KivReacForce.h"

#include "KivStd/values/GlobalStates.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivFolder.h"

#include <string>
#include <type_traits>
#include <typeinfo>

namespace {} // namespace

// --- KivReacForceType --------------------------------------------------------------------------

KivReacForceType::KivReacForceType(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                   const std::int32_t* sizes)
    : KivEnum(owner, name, std::move(spec), sizes) {
    InitStates(&GetEnumStates());
}

const KivEnumStateTable& KivReacForceType::GetEnumStates() {
    // One table for the run (enumeration data keeps a pointer to it), refreshed when the global
    // root was replaced.
    static KivEnumStateTable states;
    return GlobalStateTable(states, {"Off", "On", "NonPositive", "NonNegative"});
}

// --- KivReacForce ------------------------------------------------------------------------------

unsigned KivReacForce::GetStampOnlyKinds() const {
    using UsrUpdate = void (KivKinMeasureUsr::*)();
    static_assert(std::is_same_v<decltype(&KivReacForce::UpdatePos), UsrUpdate> &&
                      std::is_same_v<decltype(&KivReacForce::UpdateVel), UsrUpdate> &&
                      std::is_same_v<decltype(&KivReacForce::UpdateAcc), UsrUpdate>,
                  "a reaction's updates are those of the measure user");
    // Its force update is the base one: the reaction's force is what the study's solve assigns.
    constexpr unsigned kForce = KivMechBaseUpdateKinds<KivReacForce>() & 8u;
    static_assert(kForce != 0, "a reaction's force update only refreshes its dependencies");
    return typeid(*this) == typeid(KivReacForce) ? KindsServedByOwnerRefresh() | kForce : 0u;
}

KivReacForce::KivReacForce(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivForceBase(owner, name, std::move(spec)),
      m_type(CreateMember<KivReacForceType>(this, "Type", InitDemand::Optional, EvalMoment::Const)) {}

KivReacForce::~KivReacForce() = default;

void KivReacForce::SetOwningConstraint(KivObject* constraint, std::vector<bool> forceDepRows) {
    m_owningConstraint = constraint;
    m_forceDepRows = std::move(forceDepRows);
}

void KivReacForce::ConfigureHook() {
    KivForceBase::ConfigureHook();
    const int n = GetDim();
    if (m_type->IsDefinedInModel()) {
        if (m_type->Data().GetCount() != n)
            FatalObjectError(
                m_type, "Number of elements in type specification must match number of elements in force "
                        "vector (num. elem = " +
                            std::to_string(n) + ")");
    } else {
        m_type->Data().SetDimensions({n});
        KivEnumState* state = GlobalState(m_defaultTypeName);
        for (int i = 0; i < n; ++i)
            m_type->Data()[i] = state;
        m_type->SetAssignmentState(1);
    }
    if (m_owningConstraint == nullptr)
        m_forceDepRows.assign(static_cast<std::size_t>(n), false);
    CheckForceDepRows();
}

void KivReacForce::CheckForceDepRows() const {
    const int n = std::min(static_cast<int>(m_forceDepRows.size()), m_type->Data().GetCount());
    for (int i = 0; i < n; ++i)
        if (m_forceDepRows[static_cast<std::size_t>(i)] && m_type->GetStateName(i).GetView() != "Off")
            FatalObjectError(
                m_type, "Reactions associated with kinematic constraints set to 'ForceDep' must be 'Off'");
}
