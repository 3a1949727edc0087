#include "Kivlang/Parser/AParseTree.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/Parser/AExpression3Gen.h"
#include "Kivlang/Parser/ANameScope.h"
#include "Kivlang/Parser/ANameScopeRecord.h"

AParseTree::AParseTree() = default;

namespace {

// Whether `object` is the model root, a member of the global root or a member of one of those;
// decided by pointers alone, so that objects destroyed meanwhile are never touched.
bool IsLiveRootObject(const KivObject* object) {
    if (object == KivTreeRoots::GetModelRoot())
        return true;
    const KivFolder* global = KivTreeRoots::GetGlobalRoot();
    if (global == nullptr)
        return false;
    for (const KivObject* member : global->GetMembers()) {
        if (member == object)
            return true;
        if (const auto* folder = dynamic_cast<const KivFolder*>(member))
            for (const KivObject* inner : folder->GetMembers())
                if (inner == object)
                    return true;
    }
    return false;
}

} // namespace

AParseTree::~AParseTree() {
    for (const GlobalBinding& binding : m_globalBindings) {
        if (!IsLiveRootObject(binding.object))
            continue;
        const ANameScopeRecord* current = binding.which == 0 ? binding.object->GetDeclarationScope()
                                                             : binding.object->GetConstructionScope();
        if (current == binding.record)
            binding.object->DetachScope(binding.which);
    }
    m_scopes.clear();
    m_expressions.clear();
    m_records.clear();
}

ANameScopeRecord* AParseTree::NewScopeRecord() {
    m_records.push_back(std::make_unique<ANameScopeRecord>());
    return m_records.back().get();
}

void AParseTree::NoteGlobalBinding(KivObject* object, ANameScopeRecord* record, int which) {
    m_globalBindings.push_back({object, record, which});
}

int AParseTree::GetFileIndex(const ACollectedStr& fileName) const {
    return -1;
}
