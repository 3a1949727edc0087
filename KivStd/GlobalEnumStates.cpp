/*
 * Resolves names to enumeration states in the current global root and updates the caller's table
 * in place, all or nothing.
 */
#include "KivStd/GlobalEnumStates.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivTreeRoots.h"

const KivEnumStateTable& LookUpGlobalEnumStates(KivEnumStateTable& states,
                                                std::initializer_list<const char*> names) {
    KivFolder* root = KivTreeRoots::GetGlobalRoot();
    KivEnumStateTable found;
    if (root != nullptr)
        for (const char* name : names) {
            // The cast also gives null for a member of another type, which then counts as missing.
            auto* state = dynamic_cast<KivEnumState*>(root->FindMemberByName(ACollectedStr::Collect(name)));
            if (state == nullptr)
                break;
            found.push_back(state);
        }
    // A list cut short by the break, or a null root, shows as a smaller size. An unchanged table
    // is not assigned, so its elements stay where they are.
    if (found.size() != names.size())
        states.clear();
    else if (states != found)
        states = std::move(found);
    return states;
}
