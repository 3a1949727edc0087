/*
 * Owns what reading model text builds and takes it apart in a set order. Scopes, expression nodes
 * and records are added one by one and stay until the destructor, while bindings noted by
 * NoteGlobalBinding tell the destructor which longer-lived objects to release from this tree's
 * records. Literal data are shared through a look-up by bits that can be dropped earlier than the
 * data.
 */
#include "Kivlang/Parser/AParseTree.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AExpression3Gen.h"
#include "Kivlang/Parser/ANameScope.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/Parser/AToken.h"

AParseTree::AParseTree() = default;

namespace {

// The objects that a tree's records may have been given and that are alive: the model root, the
// members of the global root and their members. Found by pointers alone, so that objects
// destroyed meanwhile are never touched.
std::unordered_set<const KivObject*> LiveRootObjects() {
    std::unordered_set<const KivObject*> live;
    if (const KivObject* root = KivTreeRoots::GetModelRoot())
        live.insert(root);
    if (const KivFolder* global = KivTreeRoots::GetGlobalRoot()) {
        for (const KivObject* member : global->GetMembers()) {
            live.insert(member);
            if (const auto* folder = dynamic_cast<const KivFolder*>(member))
                live.insert(folder->GetMembers().begin(), folder->GetMembers().end());
        }
    }
    return live;
}

} // namespace

// Objects are detached before anything is freed, since the test below compares against the
// addresses in m_records. A noted object may be destroyed by now, so it is looked up by address
// among the live ones before it is dereferenced.
AParseTree::~AParseTree() {
    if (!m_boundObjects[0].empty() || !m_boundObjects[1].empty()) {
        const std::unordered_set<const KivObject*> live = LiveRootObjects();
        std::unordered_set<const ANameScopeRecord*> own;
        for (const ANameScopeRecord& record : m_records)
            own.insert(&record);
        for (int which = 0; which < 2; ++which) {
            for (KivObject* object : m_boundObjects[which]) {
                if (live.count(object) == 0)
                    continue;
                const ANameScopeRecord* current =
                    which == 0 ? object->GetDeclarationScope() : object->GetConstructionScope();
                // An object may meanwhile hold a record of another tree; only a record out of this
                // tree is taken away.
                if (own.count(current) != 0)
                    object->DetachScope(which);
            }
        }
    }
    m_scopes.clear();
    m_expressions.clear();
    m_records.clear();
}

ANameScopeRecord* AParseTree::NewScopeRecord() {
    return &m_records.emplace_back();
}

void AParseTree::NoteGlobalBinding(KivObject* object, int which) {
    m_boundObjects[which == 0 ? 0 : 1].insert(object);
}

void AParseTree::SetTemplateInstanceOf(const ANameScope* scope, ANameScope* instance) {
    if (instance != nullptr)
        m_instanceOfScope[scope] = instance;
    else
        m_instanceOfScope.erase(scope);
}

ANameScope* AParseTree::FindTemplateInstanceOf(const ANameScope* scope) const {
    const auto found = m_instanceOfScope.find(scope);
    return found != m_instanceOfScope.end() ? found->second : nullptr;
}

int AParseTree::GetFileIndex(const ACollectedStr& fileName) const {
    return -1;
}

namespace {

// The look-up of shared literals of an element type: integers and numbers have one each.
int LiteralLookupOf(int kind) {
    return kind == ADataInt ? 0 : 1;
}

} // namespace

AData* AParseTree::FindSharedLiteral(int kind, std::uint64_t bits) const {
    const auto& lookup = m_literalLookup[LiteralLookupOf(kind)];
    const auto found = lookup.find(bits);
    return found != lookup.end() ? found->second : nullptr;
}

// With a key that is already present the look-up moves on to the new data, while the earlier data
// stay in m_sharedLiterals, so nodes that show them keep valid pointers.
AData* AParseTree::ShareLiteral(int kind, std::uint64_t bits, std::unique_ptr<AData> data) {
    AData* shared = data.get();
    m_sharedLiterals.push_back(std::move(data));
    m_literalLookup[LiteralLookupOf(kind)].insert_or_assign(bits, shared);
    return shared;
}

void AParseTree::ForgetLiteralLookup() {
    // Swapping with an empty map gives back the bucket storage too, which clear() need not do.
    for (auto& lookup : m_literalLookup)
        std::unordered_map<std::uint64_t, AData*>().swap(lookup);
    m_sharedLiterals.shrink_to_fit();
}

void AParseTree::MoveTreeTokens(ATokenMoves& moves) {
    for (const auto& scope : m_scopes)
        scope->MoveTokens(moves);
    for (const auto& node : m_expressions)
        node->MoveToken(moves);
    m_savedToken = nullptr;
}
