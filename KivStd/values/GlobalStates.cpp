#include "KivStd/values/GlobalStates.h"

#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivTreeRoots.h"

#include "core/AFlatPointerMap.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {

// When a table was last found whole among the root's states: the names asked for, the states
// found, the naming of the global root and the root's member-list version then. While the root's
// two stand, it holds the very same states (a state replaced or removed changes the member list),
// so a table that holds those states and is asked for by the same names is answered without
// looking its states up again: every enumeration value of a model asks at its construction.
struct TableCheck {
    std::vector<std::string> names;
    KivEnumStateTable states;
    unsigned long naming = 0;
    std::uint32_t memberListVersion = 0;

    bool Holds(std::initializer_list<const char*> asked) const {
        return names.size() == asked.size() && std::equal(names.begin(), names.end(), asked.begin());
    }
};

// Each thread keeps its own notes: the worker thread builds the model trees.
AFlatPointerMap<KivEnumStateTable, TableCheck>& TableChecks() {
    thread_local AFlatPointerMap<KivEnumStateTable, TableCheck> checks;
    return checks;
}

} // namespace

KivEnumState* GlobalState(const char* name) {
    KivFolder* root = KivTreeRoots::GetGlobalRoot();
    if (root == nullptr)
        return nullptr;
    return dynamic_cast<KivEnumState*>(root->FindMemberByName(ACollectedStr::Collect(name)));
}

const KivEnumStateTable& GlobalStateTable(KivEnumStateTable& table,
                                          std::initializer_list<const char*> names) {
    KivFolder* root = KivTreeRoots::GetGlobalRoot();
    const unsigned long naming = KivTreeRoots::GetGlobalRootNaming();
    const std::uint32_t version = root != nullptr ? root->GetMemberListVersion() : 0;
    TableCheck* const checked = TableChecks().Find(&table);
    if (root != nullptr && checked != nullptr && checked->naming == naming &&
        checked->memberListVersion == version && table == checked->states && checked->Holds(names))
        return table;
    // The table is compared with the root's states in place and made anew only when they differ.
    std::size_t same = 0;
    if (table.size() == names.size()) {
        for (const char* name : names) {
            if (GlobalState(name) != table[same])
                break;
            ++same;
        }
    }
    if (same != names.size()) {
        KivEnumStateTable found;
        found.reserve(names.size());
        found.assign(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(same));
        for (const char* name : std::span(names.begin() + same, names.end())) {
            KivEnumState* state = GlobalState(name);
            if (state == nullptr)
                break;
            found.push_back(state);
        }
        if (found.size() != names.size())
            found.clear();
        if (table != found)
            table = std::move(found);
    }
    if (root != nullptr && table.size() == names.size()) {
        TableCheck& check = *TableChecks().TryEmplace(&table, TableCheck{}).first;
        check.names.assign(names.begin(), names.end());
        check.states = table;
        check.naming = naming;
        check.memberListVersion = version;
    } else if (checked != nullptr) {
        checked->names.clear();
        checked->states.clear();
    }
    return table;
}
