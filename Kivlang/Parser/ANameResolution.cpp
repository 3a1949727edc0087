/*
 * Decides what a written name component denotes and builds the matching scope.
 * MakeNameComponentScope tries its rules in a fixed order, and the first match wins: a member of
 * the global object before it, a global object, the model root, then an ordinary identifier. The
 * last case goes through AttachAsIdentifier, which consults IsReservedName, so that check runs
 * during parsing and keeps its answers per thread.
 */
#include "Kivlang/Parser/ANameResolution.h"

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/Parser/AGlobalNameScope.h"
#include "Kivlang/Parser/AIdNameScope.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/Parser/AParseTree.h"
#include "Kivlang/Parser/AToken.h"
#include "Kivlang/ParserMessages.h"
#include "core/ARecentTable.h"

#include <cstdint>

const ACollectedStr& ModelRootName() {
    static const ACollectedStr& name = ACollectedStr::Collect("Main");
    return name;
}

KivObject* FindGlobalObject(const ACollectedStr& name) {
    KivFolder* global = KivTreeRoots::GetGlobalRoot();
    return global != nullptr ? global->FindMemberByName(name) : nullptr;
}

bool IsReservedName(const ACollectedStr& name) {
    if (name == ModelRootName())
        return true;
    // A creatable or an abstract class name. A load asks of the same member names object after
    // object: each thread keeps its last answers by pooled name, each good for the filling of the
    // registry it was found in.
    struct Answer {
        const ACollectedStr* name = nullptr;
        const ALibraryRegistry* registry = nullptr;
        std::uint64_t fillCount = 0;
        bool reserved = false;
    };
    thread_local ARecentTable<Answer, 256> answers;
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    const ACollectedStr* pooled = name.GetCanonical();
    const std::uint64_t fillCount = registry.GetFillCount();
    return answers
        .Find(
            AHashAddress(pooled),
            [&](const Answer& answer) {
                // The address hash alone does not identify a name, so the pooled pointer is
                // compared as well. A changed fill count makes an older answer miss and be looked
                // up again.
                return answer.name == pooled && answer.registry == &registry && answer.fillCount == fillCount;
            },
            [&] {
                return Answer{pooled, &registry, fillCount,
                              registry.FindDeclarable(name.GetView()) != nullptr};
            })
        .reserved;
}

void CheckNameNotGlobal(const AToken* nameToken) {
    const ACollectedStr& name = nameToken->GetText();
    if (name == ModelRootName() || FindGlobalObject(name) != nullptr)
        AError_IncorrectGlobalObjectUse(nameToken).Report(__FILE__, __LINE__);
}

namespace {

// A global object, or a member of one: its scope denotes it directly.
ANameScope* MakeGlobalComponent(AParseTree& parser, ANameScope* parent, AToken* nameToken, unsigned kind,
                                KivObject* object) {
    // In a.sin the parent a has neither bit, so it is reported. A folder whose body is being read
    // passes as a complete name.
    if (parent != nullptr && !parent->HasFlags(ScopeCompleteName) && !parent->HasFlags(ScopeGlobal))
        AError_IncorrectGlobalObjectUse(nameToken).Report(__FILE__, __LINE__);
    auto* scope = parser.NewScope<AGlobalNameScope>();
    // Attach comes first because it gives the scope the record that the next calls use; it does
    // not add the scope to that record's list.
    scope->Attach(parent, nameToken, kind | ScopeGlobal);
    scope->GetRecord()->AddScope(scope);
    scope->GetRecord()->SetObject(object);
    object->AttachScope(scope->GetRecord(), nullptr, 0);
    parser.NoteGlobalBinding(object);
    return scope;
}

} // namespace

ANameScope* MakeNameComponentScope(AParseTree& parser, ANameScope* parent, AToken* nameToken, unsigned kind) {
    const ACollectedStr& name = nameToken->GetText();
    // The model root's flags, 0x14121, contain ScopeGlobal (0x4000) too, so it is excluded here;
    // its members are ordinary names.
    if (parent != nullptr && parent->HasFlags(ScopeGlobal) && !parent->HasFlags(ScopeModelRoot)) {
        KivFolder* folder = KivFolder::DynamicCast(parent->GetObject());
        if (KivObject* member = folder != nullptr ? folder->FindMemberByName(name) : nullptr)
            return MakeGlobalComponent(parser, parent, nameToken, kind, member);
    }
    // Also reached when the global parent is no folder or lacks such a member, so G.sin can still
    // denote the global sin.
    if (KivObject* global = FindGlobalObject(name))
        return MakeGlobalComponent(parser, parent, nameToken, kind, global);
    // Without a model root, "Main" falls through to the identifier case, where it is reported as a
    // reserved name.
    if (name == ModelRootName() && KivTreeRoots::GetModelRoot() != nullptr) {
        auto* scope = parser.NewScope<AGlobalNameScope>();
        scope->AttachToObject(parent, nameToken, kind, KivTreeRoots::GetModelRoot());
        return scope;
    }
    auto* scope = parser.NewScope<AIdNameScope>();
    scope->AttachAsIdentifier(parent, nameToken, kind);
    return scope;
}
