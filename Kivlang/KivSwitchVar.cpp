#include "Kivlang/KivSwitchVar.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivTreeRoots.h"

namespace {

KivEnumState* GlobalState(KivFolder& root, const ACollectedStr& name) {
    return dynamic_cast<KivEnumState*>(root.FindMemberByName(name));
}

} // namespace

KivSwitchVar::KivSwitchVar(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivEnumVar(owner, name, std::move(spec)) {
    InitStates(&GetSwitchStates());
}

const KivEnumStateTable& KivSwitchVar::GetSwitchStates() {
    // One table for the whole run: switch data keeps a pointer to it. Its entries are looked up
    // again at every use, so a global root that was replaced (a new application object, a test)
    // is followed even when the new root took the old one's address.
    static KivEnumStateTable states;
    // Pooled names stay for the whole run.
    static const ACollectedStr& offName = ACollectedStr::Collect("Off");
    static const ACollectedStr& onName = ACollectedStr::Collect("On");
    KivFolder* root = KivTreeRoots::GetGlobalRoot();
    KivEnumState* off = root != nullptr ? GlobalState(*root, offName) : nullptr;
    KivEnumState* on = root != nullptr ? GlobalState(*root, onName) : nullptr;
    if (off == nullptr || on == nullptr)
        states.clear();
    else if (states.size() != 2 || states[0] != off || states[1] != on)
        states = {off, on};
    return states;
}

bool KivSwitchVar::IsOn() const {
    const KivEnumStateTable& states = GetSwitchStates();
    return states.size() == 2 && Data().GetCount() == 1 && Data()[0] == states[1];
}

void KivSwitchVar::SetOn(bool on) {
    const KivEnumStateTable& states = GetSwitchStates();
    if (states.size() == 2 && Data().GetCount() == 1)
        Data()[0] = states[on ? 1 : 0];
}
