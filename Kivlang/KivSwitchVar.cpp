#include "Kivlang/KivSwitchVar.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivTreeRoots.h"

#include <cstdint>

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
    // again whenever the global root was named anew or its members changed, so a global root that
    // was replaced (a new application object, a test) is followed even when the new root took the
    // old one's address.
    static KivEnumStateTable states;
    // Pooled names stay for the whole run.
    static const ACollectedStr& offName = ACollectedStr::Collect("Off");
    static const ACollectedStr& onName = ACollectedStr::Collect("On");
    // The states this thread found last, with the naming of the global root and the root's
    // member-list version then: while both stand, the root holds the very same states (a state
    // replaced or removed changes the member list), and every switch of a model asks at its
    // construction.
    struct Found {
        KivEnumState* off = nullptr;
        KivEnumState* on = nullptr;
        unsigned long naming = 0;
        std::uint32_t memberListVersion = 0;
    };
    thread_local Found found;
    KivFolder* root = KivTreeRoots::GetGlobalRoot();
    const unsigned long naming = KivTreeRoots::GetGlobalRootNaming();
    if (root != nullptr && found.off != nullptr && found.naming == naming &&
        found.memberListVersion == root->GetMemberListVersion() && states.size() == 2 &&
        states[0] == found.off && states[1] == found.on)
        return states;
    const std::uint32_t version = root != nullptr ? root->GetMemberListVersion() : 0;
    KivEnumState* off = root != nullptr ? GlobalState(*root, offName) : nullptr;
    KivEnumState* on = root != nullptr ? GlobalState(*root, onName) : nullptr;
    if (off == nullptr || on == nullptr)
        states.clear();
    else if (states.size() != 2 || states[0] != off || states[1] != on)
        states = {off, on};
    found = states.empty() ? Found{} : Found{off, on, naming, version};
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
