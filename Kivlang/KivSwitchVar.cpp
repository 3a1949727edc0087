#include "Kivlang/KivSwitchVar.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivTreeRoots.h"

namespace {

KivEnumState* GlobalState(KivFolder& root, const char* name) {
    return dynamic_cast<KivEnumState*>(root.FindMemberByName(ACollectedStr::Collect(name)));
}

} // namespace

KivSwitchVar::KivSwitchVar(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivEnumVar(owner, name, std::move(spec)) {
    InitStates(&GetSwitchStates());
}

const KivEnumStateTable& KivSwitchVar::GetSwitchStates() {
    // One table for the whole run: switch data keeps a pointer to it. It is filled again only
    // when the global root was replaced (a new application object, a test).
    static KivEnumStateTable states;
    static const KivFolder* fetchedFrom = nullptr;
    KivFolder* root = KivTreeRoots::GetGlobalRoot();
    if (root == fetchedFrom && !states.empty())
        return states;
    states.clear();
    fetchedFrom = nullptr;
    if (root == nullptr)
        return states;
    KivEnumState* off = GlobalState(*root, "Off");
    KivEnumState* on = GlobalState(*root, "On");
    if (off == nullptr || on == nullptr)
        return states;
    states = {off, on};
    fetchedFrom = root;
    return states;
}
