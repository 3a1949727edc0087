/*
 * Stores each enumeration element as a pointer to a state object, so names and integers are read
 * through that pointer.
 */
#include "Kivlang/KivEnum.h"

void KivEnum::InitStates(const KivEnumStateTable* table) {
    AEnumData& data = Data();
    // The table goes in first because the first state is then looked up in it.
    data.SetStateTable(table);
    KivEnumState* first = data.GetStateAt(0);
    for (int i = 0; i < data.GetCount(); ++i)
        data[i] = first;
}

const ACollectedStr& KivEnum::GetStateName(int i) const {
    KivEnumState* state = nullptr;
    Data().GetElementAt(state, i);
    return state != nullptr ? state->GetName() : ACollectedStr::Empty();
}

// A result of -1 does not prove a missing state: a state built from a member spec carries -1 too.
std::int32_t KivEnum::GetStateValue(int i) const {
    KivEnumState* state = nullptr;
    Data().GetElementAt(state, i);
    return state != nullptr ? state->GetValue() : -1;
}

void KivEnum::GetStateNamesText(std::string& text) const {
    std::vector<std::string> names;
    GetStateNames(names);
    text.clear();
    for (std::size_t k = 0; k < names.size(); ++k)
        text += (k > 0 ? ", " : "") + names[k];
}

KivEnumState::KivEnumState(KivFolder* owner, const ACollectedStr& name, std::int32_t value)
    : KivEnumState(owner, name, MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal)) {
    m_value = value;
}

KivEnumState::KivEnumState(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivEnumVar(owner, name, std::move(spec)), m_value(-1) {
    // The element points at its own object, so GetStateValue(0) on a state returns its own
    // m_value.
    Data()[0] = this;
}
