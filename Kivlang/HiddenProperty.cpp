/*
 * Makes a folder's "Hidden" switch and later finds it again by searching the members already made,
 * so the question can be answered from the folder alone.
 */
#include "Kivlang/HiddenProperty.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivSwitchVar.h"

namespace {

const ACollectedStr& HiddenName() {
    static const ACollectedStr& name = ACollectedStr::Collect("Hidden");
    return name;
}

} // namespace

HiddenProperty::HiddenProperty(KivFolder* object)
    : m_hidden(new KivSwitchVar(object, HiddenName(),
                                MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal))) {
    // DecisionOf compares this stamp before it casts, so the two must name the same class.
    m_hidden->SetRuntimeClass(KivSwitchVar::GetRuntimeClass());
    object->MarkHiddenSwitch();
}

std::optional<bool> HiddenProperty::DecisionOf(const KivFolder& folder) {
    // The switch was made right after the folder's base, so it stands among the first members.
    for (const KivObject* member : folder.GetMembersMade()) {
        // The name alone is not enough: the cast below relies on the stamped class matching too.
        if (member->GetName() != HiddenName() ||
            member->GetStampedRuntimeClass() != KivSwitchVar::GetRuntimeClass())
            continue;
        const auto* hidden = static_cast<const KivSwitchVar*>(member);
        if (!hidden->HasValue())
            return std::nullopt;
        return hidden->GetValue() != 0;
    }
    return std::nullopt;
}
