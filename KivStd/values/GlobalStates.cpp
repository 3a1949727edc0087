#include "KivStd/values/GlobalStates.h"

#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivTreeRoots.h"

KivEnumState* GlobalState(const char* name) {
    KivFolder* root = KivTreeRoots::GetGlobalRoot();
    if (root == nullptr)
        return nullptr;
    return dynamic_cast<KivEnumState*>(root->FindMemberByName(ACollectedStr::Collect(name)));
}

const KivEnumStateTable& GlobalStateTable(KivEnumStateTable& table,
                                          std::initializer_list<const char*> names) {
    KivEnumStateTable now;
    for (const char* name : names) {
        KivEnumState* state = GlobalState(name);
        if (state == nullptr)
            break;
        now.push_back(state);
    }
    if (now.size() != names.size())
        now.clear();
    if (table != now)
        table = std::move(now);
    return table;
}
