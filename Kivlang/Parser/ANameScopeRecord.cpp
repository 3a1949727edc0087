/*
 * Keeps, for one named object, the list of scopes that name it, and settles which of them declares
 * it, initialises it or gives it a body. Scopes enter through AddScope or AddDeclaringScope, and
 * GetDeclaringScope relies on a declaration standing at index 0. SetAssignment and SetBodyScope
 * each look at what the other stored, so a clash of body and value is reported whichever is called
 * first. FindChild builds the name lookup on first use; NoteChild keeps it current until
 * ForgetChildIndex drops it. MergeScopeRecords folds one record into another, same-named children
 * first, and leaves the source without scopes.
 */
#include "Kivlang/Parser/ANameScopeRecord.h"

#include "Kivlang/ANamePath.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/Parser/AExpression3Gen.h"
#include "Kivlang/Parser/ANameScope.h"
#include "Kivlang/Parser/AToken.h"
#include "Kivlang/ParserMessages.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <utility>

// The children of a record's scopes by name (interned text); the first child noted under a name
// keeps it. Most records name a few children: a list searched in order holds them until it is
// longer than kListLength, a hash index from then on.
struct ANameScopeRecord::ChildLookup {
    static constexpr std::size_t kListLength = 16;
    using Entry = std::pair<const ACollectedStr*, const ANameScope*>;
    // Exactly one container is in use: `list` while `index` is null, and `index` afterwards, when
    // `list` is empty.
    std::vector<Entry> list;
    std::unique_ptr<std::unordered_map<const ACollectedStr*, const ANameScope*>> index;
};

namespace {

// A scope without a name token counts as having the empty name, so callers can compare and index
// names without a null test.
const ACollectedStr& NameOf(const ANameScope* scope) {
    return scope->GetNameToken() != nullptr ? scope->GetNameToken()->GetText() : ACollectedStr::Empty();
}

// ReassignmentTable[new kind][old kind]: 0 illegal reassignment, 1 keep the earlier assignment,
// 2 the new one replaces it. A plain initialisation (kind 4) overrides every "#var" default
// (kinds 6, 7, 9, 10, 11), whichever comes first.
int Reassignment(int newKind, int oldKind) {
    auto isVarDefault = [](int kind) {
        return kind == 6 || kind == 7 || kind == 9 || kind == 10 || kind == 11;
    };
    // Example: old kind 9 and new kind 4 give 2; with the order turned round, old 4 and new 9 give
    // 1. The plain initialisation wins both times.
    if (newKind == 4 && isVarDefault(oldKind))
        return 2;
    if (isVarDefault(newKind) && oldKind == 4)
        return 1;
    // Every other pair is illegal, equal kinds included: 4 after 4, or default 6 after default 7.
    return 0;
}

// The names of the scope and its ancestors, outermost first, joined with ".".
std::string CompleteScopeName(const ANameScope* scope) {
    std::vector<const ANameScope*> chain;
    for (; scope != nullptr; scope = scope->GetParent())
        chain.push_back(scope);
    std::string name;
    // The chain was gathered from the inside out, so it is read backwards to put the outermost
    // name first.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin())
            name += '.';
        name += NameOf(*it).GetView();
    }
    return name;
}

} // namespace

// Constructor and destructor are defined here because the header only declares ChildLookup, and
// unique_ptr needs the complete type to delete it.
ANameScopeRecord::ANameScopeRecord() = default;
ANameScopeRecord::~ANameScopeRecord() = default;

void ANameScopeRecord::SetObject(KivObject* object) {
    // A first binding or a repeat of the same object is not checked. Null counts as an object
    // without a declaration. If both objects are declared, or neither is, the binding changes
    // without a report; a report does not stop the rebinding either.
    if (m_object != nullptr && m_object != object) {
        const ANameScope* oldDeclared = m_object->GetDeclaringScope();
        const ANameScope* newDeclared = object != nullptr ? object->GetDeclaringScope() : nullptr;
        if (oldDeclared != nullptr && newDeclared == nullptr)
            AError_ObjectAlreadyDeclaredByOwner(oldDeclared->GetNameToken(), object)
                .Report(__FILE__, __LINE__);
        else if (oldDeclared == nullptr && newDeclared != nullptr)
            AError_ObjectAlreadyDeclaredByOwner(newDeclared->GetNameToken(), m_object)
                .Report(__FILE__, __LINE__);
    }
    m_object = object;
}

// The children are noted as well, because a lookup built earlier has not seen them. The scope's
// own record pointer is not set here.
void ANameScopeRecord::AddScope(ANameScope* scope) {
    m_scopes.push_back(scope);
    for (const ANameScope* child : scope->GetChildren())
        NoteChild(child);
}

void ANameScopeRecord::AddDeclaringScope(ANameScope* scope) {
    if (ANameScope* earlier = GetDeclaringScope())
        AError_ObjectAlreadyDeclared(scope->GetNameToken(), earlier->GetNameToken())
            .Report(__FILE__, __LINE__);
    // The insertion happens even after the report above, so the newest declaration is the one
    // GetDeclaringScope returns from then on.
    m_scopes.insert(m_scopes.begin(), scope);
    for (const ANameScope* child : scope->GetChildren())
        NoteChild(child);
}

ANameScope* ANameScopeRecord::GetDeclaringScope() const {
    // Only the front is examined; a declaration placed further back would not be found, so code
    // that reorders the list must keep it first.
    if (m_scopes.empty() || !m_scopes.front()->HasFlags(ScopeDeclaration))
        return nullptr;
    return m_scopes.front();
}

bool ANameScopeRecord::HasVarScope() {
    // Bit 0x100 says the answer is known and bit 0 holds it: 0x101 is yes, 0x100 is no, and the
    // initial 0 means not asked yet.
    if ((m_varCache & 0x100) == 0) {
        const bool var = std::any_of(m_scopes.begin(), m_scopes.end(),
                                     [](const ANameScope* s) { return s->HasVarMark(); });
        m_varCache = static_cast<uint16_t>(0x100 | (var ? 1 : 0));
    }
    return (m_varCache & 1) != 0;
}

AExpression3Gen* ANameScopeRecord::GetInitialiser() const {
    return m_assigningScope != nullptr ? m_assigningScope->GetInitialiser() : nullptr;
}

void ANameScopeRecord::SetAssignment(ANameScope* scope, AExpression3Gen* initialiser) {
    // Stored before the rules are applied, so a scope whose assignment is refused or overridden
    // still carries its own initialiser.
    if (initialiser != nullptr)
        scope->SetInitialiserOnly(initialiser);
    if (m_bodyScope != nullptr) {
        const ANameScope* earlier = m_assigningScope != nullptr ? m_assigningScope : m_bodyScope;
        AError_IllegalReassignment(scope->GetNameToken(), earlier->GetNameToken()).Report(__FILE__, __LINE__);
    }
    if (m_assigningScope != nullptr) {
        switch (Reassignment(scope->GetAssignmentKind(), m_assigningScope->GetAssignmentKind())) {
        case 0:
            AError_IllegalReassignment(scope->GetNameToken(), m_assigningScope->GetNameToken())
                .Report(__FILE__, __LINE__);
            return;
        case 1:
            // The earlier plain initialisation outranks this "#var" default, so m_assigningScope
            // stays as it is and nothing is reported.
            return;
        default:
            break;
        }
    }
    // Repeats the call above for a null initialiser, which that call skips; the null reaches the
    // scope only once the assignment is accepted.
    scope->SetInitialiserOnly(initialiser);
    m_assigningScope = scope;
}

void ANameScopeRecord::SetBodyScope(ANameScope* scope) {
    if (GetInitialiser() != nullptr)
        AError_IllegalReassignment(scope->GetNameToken(), FindAssignmentToken(scope))
            .Report(__FILE__, __LINE__);
    // The token index decides, not the order of calls: bodies at tokens 50 and then 20 leave the
    // one at 20, and so do 20 and then 50.
    if (m_bodyScope == nullptr || scope->GetTokenIndex() < m_bodyScope->GetTokenIndex())
        m_bodyScope = scope;
}

const AToken* ANameScopeRecord::FindAssignmentToken(const ANameScope* scope) const {
    const ACollectedStr& name = NameOf(scope);
    const ANameScope* declaration = GetDeclaringScope();
    // A declaration under another name than the scope's cannot be the statement looked for, so it
    // is left out of the search.
    if (declaration != nullptr && !(NameOf(declaration) == name))
        declaration = nullptr;
    for (const ANameScope* other : m_scopes) {
        if (other == declaration)
            continue;
        // The declaration stands first in the list whatever its place in the text, so its turn
        // comes by token index. With a declaration at 40, a matching scope at 10 is returned if
        // the loop meets it first, while a scope at 60 ends the search with the declaration's
        // token.
        if (declaration != nullptr && other->GetTokenIndex() > declaration->GetTokenIndex())
            return declaration->GetNameToken();
        if (NameOf(other) == name && other->HasFlags(ScopeCompleteName | ScopeInitialised))
            return other->GetNameToken();
    }
    // With no match the scope's own token is the last resort.
    return declaration != nullptr ? declaration->GetNameToken() : scope->GetNameToken();
}

const ANameScope* ANameScopeRecord::FindChild(const ACollectedStr& name) const {
    if (m_childLookup == nullptr) {
        std::size_t count = 0;
        for (const ANameScope* scope : m_scopes)
            count += scope->GetChildren().size();
        m_childLookup = std::make_unique<ChildLookup>();
        // The count includes repeated names, so it is an upper bound for the list. Above the limit
        // nothing is reserved, as the entries may move to the hash index.
        if (count <= ChildLookup::kListLength)
            m_childLookup->list.reserve(count);
        for (const ANameScope* scope : m_scopes)
            for (const ANameScope* child : scope->GetChildren())
                IndexChild(child);
    }
    // Keys are compared as pointers, so the lookup must use the canonical text, just as IndexChild
    // does when it stores them.
    const ACollectedStr* key = name.GetCanonical();
    if (m_childLookup->index) {
        const auto found = m_childLookup->index->find(key);
        return found != m_childLookup->index->end() ? found->second : nullptr;
    }
    for (const ChildLookup::Entry& entry : m_childLookup->list)
        if (entry.first == key)
            return entry.second;
    return nullptr;
}

ANameScopeRecord* ANameScopeRecord::FindChildRecord(const ACollectedStr& name) const {
    const ANameScope* child = FindChild(name);
    return child != nullptr ? child->GetRecord() : nullptr;
}

void ANameScopeRecord::NoteChild(const ANameScope* child) {
    // Without a lookup there is nothing to update: the first FindChild will read all children from
    // the scopes.
    if (m_childLookup != nullptr)
        IndexChild(child);
}

void ANameScopeRecord::IndexChild(const ANameScope* child) const {
    const ACollectedStr* key = NameOf(child).GetCanonical();
    ChildLookup& lookup = *m_childLookup;
    if (lookup.index) {
        // A name indexed already keeps its first child; nothing is made for it.
        lookup.index->try_emplace(key, child);
        return;
    }
    // Repeats are dropped before the length is tested, so 40 children sharing 10 names still fit
    // in the list.
    for (const ChildLookup::Entry& entry : lookup.list)
        if (entry.first == key)
            return;
    if (lookup.list.size() < ChildLookup::kListLength) {
        lookup.list.emplace_back(key, child);
        return;
    }
    // The list is full: its children, then this one, move into the hash index.
    lookup.index = std::make_unique<std::unordered_map<const ACollectedStr*, const ANameScope*>>();
    // Reached by the 17th distinct name: 16 entries move over and one is added, with room for 32
    // before the table has to grow.
    lookup.index->reserve(2 * ChildLookup::kListLength);
    for (const ChildLookup::Entry& entry : lookup.list)
        lookup.index->emplace(entry.first, entry.second);
    lookup.index->emplace(key, child);
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<ChildLookup::Entry>().swap(lookup.list);
}

void ANameScopeRecord::ForgetChildIndex() {
    m_childLookup.reset();
}

// Only the list changes. The child lookup still describes the old scopes, so the caller has to
// follow with ForgetChildIndex.
void ANameScopeRecord::ReplaceScopes(const std::vector<ANameScope*>& scopes) {
    m_scopes.clear();
    for (ANameScope* scope : scopes)
        m_scopes.push_back(scope);
}

void ANameScopeRecord::BindMemberByName(KivObject* member) {
    const ANameScope* child = FindChild(member->GetName());
    if (child == nullptr)
        return;
    ANameScopeRecord* record = child->GetRecord();
    // The record learns its object before the member attaches to it, and the member is attached
    // before it registers its own members, which repeats the binding one level down.
    record->SetObject(member);
    member->AttachScope(record, nullptr, 0);
    member->RegisterMembersInScope();
}

void ANameScopeRecord::ConstructChildren() {
    // Sizes are read again at each step, so scopes or children appended while Construct runs are
    // visited too.
    for (size_t i = 0; i < m_scopes.size(); ++i) {
        const APointerList<ANameScope*>& children = m_scopes[i]->GetChildren();
        for (size_t j = 0; j < children.size(); ++j)
            children[j]->Construct();
    }
}

void ANameScopeRecord::CheckScopes() {
    for (size_t i = 0; i < m_scopes.size(); ++i)
        m_scopes[i]->CheckTree();
}

void ANameScopeRecord::WriteLocationsText(std::ostream& out, int level) const {
    for (const ANameScope* scope : m_scopes)
        scope->WriteLocationText(out, level);
}

void ANameScopeRecord::WriteLocationsXml(std::ostream& out, int level) const {
    for (const ANameScope* scope : m_scopes)
        scope->WriteFileLocXml(out, level);
    for (const ANameScope* scope : m_scopes)
        scope->WriteCommentsXml(out, level + 1);
}

void ANameScopeRecord::CollectObjectsAtLocation(std::vector<KivObject*>& result, const ACollectedStr* name,
                                                const char* path, int32_t line) const {
    const auto* root = dynamic_cast<const KivMainFolder*>(KivTreeRoots::GetModelRoot());
    if (root == nullptr || root->GetLoadState() < KivMainFolder::TreeConstructed)
        return;
    for (const ANameScope* scope : m_scopes) {
        for (const ANameScope* child : scope->GetChildren()) {
            const AToken* token = child->GetNameToken();
            // The line number is compared first because it is cheap; the path test below has to
            // ask the file system.
            if (token == nullptr || token->GetLine() != line)
                continue;
            // Compares the files themselves rather than the text of the paths, so a relative and
            // an absolute spelling of one file match.
            if (!std::filesystem::equivalent(token->GetFileName().GetString(), path))
                continue;
            if (name != nullptr && !(NameOf(child) == *name))
                continue;
            KivObject* object = nullptr;
            // An identifier scope is resolved by its full dotted name first; the object bound to
            // its record serves only when that finds nothing.
            if (child->IsIdentifierScope())
                object = ANamePath(CompleteScopeName(child)).Resolve();
            if (object == nullptr)
                object = child->GetObject();
            if (object != nullptr && std::find(result.begin(), result.end(), object) == result.end())
                result.push_back(object);
        }
    }
}

void ANameScopeRecord::GetTokens(std::vector<const AToken*>& result) const {
    // Sorts a copy, since the record's own list must keep the declaration in front. Scopes with
    // equal indexes stay in list order, and a scope without a name token yields a null entry.
    std::vector<const ANameScope*> scopes(m_scopes.begin(), m_scopes.end());
    std::stable_sort(scopes.begin(), scopes.end(), [](const ANameScope* a, const ANameScope* b) {
        return a->GetTokenIndex() < b->GetTokenIndex();
    });
    for (const ANameScope* scope : scopes)
        result.push_back(scope->GetNameToken());
}

void MergeScopeRecords(ANameScopeRecord* into, ANameScopeRecord* from) {
    if (into == nullptr || from == nullptr || into == from)
        return;
    // A name that refers to itself through a reference can lead a merge back to a record that is
    // being merged already; that pair is left to the merge in progress.
    static thread_local std::vector<const ANameScopeRecord*> merging;
    if (std::find(merging.begin(), merging.end(), into) != merging.end() ||
        std::find(merging.begin(), merging.end(), from) != merging.end())
        return;
    merging.push_back(into);
    merging.push_back(from);
    // Removes this call's two entries on leaving the function. Nested merges have removed theirs
    // by then, so the last two are its own.
    struct Leave {
        ~Leave() { merging.resize(merging.size() - 2); }
    } leave;
    // Same-named children of both records name the same objects: merge their records first. The
    // merges below leave both records as they are (a merge never reaches a pair in progress), so
    // the scope list is read in place.
    for (const ANameScope* source : from->GetScopes()) {
        for (const ANameScope* sourceChild : source->GetChildren()) {
            // When two source children share a record, the first merge points both at the target's
            // record, and the second call ends at once because `into` equals `from`.
            if (const ANameScope* targetChild = into->FindChild(NameOf(sourceChild)))
                MergeScopeRecords(targetChild->GetRecord(), sourceChild->GetRecord());
        }
    }

    ANameScope* declaring = from->GetDeclaringScope();
    if (declaring != nullptr)
        into->AddDeclaringScope(declaring);
    // The other scopes join the target's list in token order; a moved scope goes before a target
    // scope with the same index.
    // Both lists are read in place and merged into a buffer that no nested merge uses any more.
    const APointerList<ANameScope*>& moved = from->GetScopes();
    const APointerList<ANameScope*>& list = into->GetScopes();
    static thread_local std::vector<ANameScope*> merged;
    merged.clear();
    merged.reserve(list.size() + moved.size());
    size_t i = 0;
    if (into->GetDeclaringScope() != nullptr)
        merged.push_back(list[i++]); // the declaration stays first
    size_t j = 0;
    // The source's declaration already went into the target through AddDeclaringScope, so it is
    // passed over here; otherwise it would be listed twice.
    auto skipDeclaring = [&] {
        while (j < moved.size() && moved[j] == declaring)
            ++j;
    };
    skipDeclaring();
    while (i < list.size() || j < moved.size()) {
        // Example without declarations: target indexes 5 and 9, source indexes 3 and 9, give 3, 5,
        // 9 from the source, then 9 from the target.
        if (j < moved.size() && (i == list.size() || moved[j]->GetTokenIndex() <= list[i]->GetTokenIndex())) {
            merged.push_back(moved[j++]);
            skipDeclaring();
        } else {
            merged.push_back(list[i++]);
        }
    }
    into->ReplaceScopes(merged);
    // Must run before ClearScopes below, which empties the list that tells which scopes to
    // redirect.
    for (ANameScope* scope : from->GetScopes())
        scope->SetRecord(into);
    // Both lookups were built from the former lists, and the child merges above may have built the
    // target's; the next FindChild starts afresh.
    into->ForgetChildIndex();
    from->ForgetChildIndex();

    // Still available after the move, because it is reached through the source's assigning scope
    // and not through its list.
    if (AExpression3Gen* initialiser = from->GetInitialiser()) {
        ANameScope* owner = initialiser->GetOwnerScope();
        if (into->GetAssigningScope() != nullptr || into->GetBodyScope() != nullptr) {
            const ANameScope* earlier =
                into->GetAssigningScope() != nullptr ? into->GetAssigningScope() : into->GetBodyScope();
            AError_IllegalReassignment(owner != nullptr ? owner->GetNameToken() : nullptr,
                                       earlier->GetNameToken())
                .Report(__FILE__, __LINE__);
        }
        // Set even after a report, so the source's initialiser takes over from the target's.
        into->SetAssigningScope(owner != nullptr ? owner : from->GetAssigningScope());
    }
    // Comes after the initialiser has moved, so a body from one record and a value from the other
    // are seen together and reported.
    if (from->GetBodyScope() != nullptr)
        into->SetBodyScope(from->GetBodyScope());
    // Empties the list alone; the source keeps its object, body and assigning pointers.
    from->ClearScopes();
}
