#include "Kivlang/HiddenProperty.h"

#include "Kivlang/KivSwitchVar.h"

HiddenProperty::HiddenProperty(KivFolder* object)
    : m_hidden(new KivSwitchVar(object, ACollectedStr::Collect("Hidden"),
                                MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal))) {
    m_hidden->SetRuntimeClass(KivSwitchVar::GetRuntimeClass());
}

std::optional<bool> HiddenProperty::QueryHiddenProperty() const {
    if (!m_hidden->HasValue())
        return std::nullopt;
    return m_hidden->GetValue() != 0;
}
