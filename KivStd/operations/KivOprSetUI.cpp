/*
 * Creates the display settings of an operation with their defaults and supplies the table of
 * priority states they choose from. The table is shared by the priority values, which keep a
 * pointer to it, and each call of GetPriorityStates compares it with the constants found under the
 * global root.
 */
#include "KivStd/operations/KivOprSetUI.h"

#include "Kivlang/CreateMember.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivTreeRoots.h"

namespace {

KivSwitchVar* MakeSwitch(KivFolder* owner, const char* name, bool on) {
    auto* flag = CreateMember<KivSwitchVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
    flag->SetOn(on);
    return flag;
}

} // namespace

KivDisplayPriority::KivDisplayPriority(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivEnumVar(owner, name, std::move(spec)) {
    InitStates(&GetPriorityStates());
}

const KivEnumStateTable& KivDisplayPriority::GetPriorityStates() {
    // One table for the whole run (values keep a pointer to it), brought in line with the current
    // global root at every use.
    static KivEnumStateTable states;
    KivEnumStateTable now;
    if (KivFolder* root = KivTreeRoots::GetGlobalRoot()) {
        // The order of the names fixes the positions in the table: 0 low, 1 normal, 2 high.
        for (const char* name : {"PriorityLow", "PriorityNormal", "PriorityHigh"})
            if (auto* state =
                    dynamic_cast<KivEnumState*>(root->FindMemberByName(ACollectedStr::Collect(name))))
                now.push_back(state);
    }
    // All or nothing: with only two constants found, position 1 could be the wrong state, so the
    // table is left empty.
    if (now.size() != 3)
        now.clear();
    // Only the contents are replaced; the table object stays in place for the values pointing to
    // it.
    if (states != now)
        states = now;
    return states;
}

KivOprSetUI::KivOprSetUI(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOprSet(owner, name, std::move(spec)), m_echo(MakeSwitch(this, "Echo", true)),
      m_modelSceneUpdate(MakeSwitch(this, "ModelSceneUpdate", true)),
      m_displayPriority(
          CreateMember<KivDisplayPriority>(this, "DisplayPriority", InitDemand::Optional, EvalMoment::Const)),
      m_selectOnLoad(MakeSwitch(this, "SelectOnLoad", false)) {
    const KivEnumStateTable& priorities = KivDisplayPriority::GetPriorityStates();
    // Position 1 is PriorityNormal. With an empty table the member keeps its initial state.
    if (priorities.size() == 3)
        m_displayPriority->Data()[0] = priorities[1];
}

bool KivOprSetUI::IsEchoOn() const {
    return m_echo->IsOn();
}

bool KivOprSetUI::IsModelSceneUpdateOn() const {
    return m_modelSceneUpdate->IsOn();
}

bool KivOprSetUI::IsSelectOnLoadOn() const {
    return m_selectOnLoad->IsOn();
}
