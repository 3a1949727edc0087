#include "KivStd/values/GlobalStates.h"

#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivTreeRoots.h"

#include <span>

KivEnumState* GlobalState(const char* name) {
    KivFolder* root = KivTreeRoots::GetGlobalRoot();
    if (root == nullptr)
        return nullptr;
    return dynamic_cast<KivEnumState*>(root->FindMemberByName(ACollectedStr::Collect(name)));
}

const KivEnumStateTable& GlobalStateTable(KivEnumStateTable& table,
                                          std::initializer_list<const char*> names) {
    // Every enumeration value of the type asks at its construction: the table is compared with
    // the root's states in place and made anew only when they differ.
    std::size_t same = 0;
    if (table.size() == names.size()) {
        for (const char* name : names) {
            if (GlobalState(name) != table[same])
                break;
            ++same;
        }
        if (same == names.size())
            return table;
    }
    KivEnumStateTable now;
    now.reserve(names.size());
    now.assign(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(same));
    for (const char* name : std::span(names.begin() + same, names.end())) {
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
