#include "KivModelLib/forces/KivReacForce.h"

#include "KivStd/values/GlobalStates.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/Parser/ADimensions.h"

#include <algorithm>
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
      m_type(CreateMember<KivReacForceType>(this, CollectedName<"Type">(), InitDemand::Optional,
                                            EvalMoment::Const)) {}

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
        const std::int32_t sizes[] = {n, ADimensions::EndMarker};
        m_type->Data().SetDimensions(sizes);
        KivEnumState* state = GlobalState(m_defaultTypeName);
        for (int i = 0; i < n; ++i)
            m_type->Data()[i] = state;
        m_type->SetAssignmentState(1);
    }
    if (m_owningConstraint == nullptr)
        m_forceDepRows.assign(static_cast<std::size_t>(n), false);
    CheckForceDepRows();
    KeepForcesInRoom();
}

void KivReacForce::KeepForcesInRoom() {
    // Fin, Fout, F and M, in that order: what the room takes, each array in room of exactly its
    // count, so that none grows into the next.
    AFloatData* const arrays[] = {&GetFin().Data(), &GetFout().Data(), &GetFrameForces().Data(),
                                  &GetFrameMoments().Data()};
    std::size_t total = 0;
    for (const AFloatData* data : arrays)
        total += static_cast<std::size_t>(std::max(data->GetCount(), 0));
    if (GetFin().Data().GetCount() <= 0 || total > kForceRoomSize)
        return;
    // Elements in other lent room stay there, and so do all where a configuration of other sizes
    // left some in this room (each still in room of its own).
    double* room = m_forceRoom;
    for (const AFloatData* data : arrays) {
        if (data->DoubleElements() != room && data->AreElementsLent())
            return;
        room += data->GetCount();
    }
    room = m_forceRoom;
    for (AFloatData* data : arrays) {
        const auto count = static_cast<std::size_t>(data->GetCount());
        if (count > 0 && data->DoubleElements() != room)
            data->MoveElementsInto(room, count);
        room += count;
    }
}

void KivReacForce::CheckForceDepRows() const {
    const int n = std::min(static_cast<int>(m_forceDepRows.size()), m_type->Data().GetCount());
    for (int i = 0; i < n; ++i)
        if (m_forceDepRows[static_cast<std::size_t>(i)] && m_type->GetStateName(i).GetView() != "Off")
            FatalObjectError(
                m_type, "Reactions associated with kinematic constraints set to 'ForceDep' must be 'Off'");
}
