#pragma once
// ANameScopeRecord: what all the name scopes that name one object of a model share: the object
// (once the construct pass, a member binding or the global lookup has found it), the scope that
// gives it its body "{ ... }", the scope whose statement initialises it, and the list of every
// scope that names it, a declaration first. The object tree keeps the record of each declared
// object as its declaration record; through it the object finds its initialiser, its locations in
// the model files and its documentation comments.
//
// The record also enforces that a model initialises each object once:
//   - two plain initialisations ("x = 1; x = 2;"), a declaration's value and a later
//     initialisation, a body and a value, or two "#var" defaults are illegal reassignments;
//   - a plain initialisation overrides a "#var" default of a class-template instance, whichever
//     comes first in the text.
// Records belong to the parse tree that made them.

#include "Kivlang/Parser/APointerList.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

class ACollectedStr;
class AExpression3Gen;
class ANameScope;
class AParseTree;
class AToken;
class KivObject;

class ANameScopeRecord {
public:
    ANameScopeRecord();
    ANameScopeRecord(const ANameScopeRecord&) = delete;
    ANameScopeRecord& operator=(const ANameScopeRecord&) = delete;
    ~ANameScopeRecord();

    // --- The object -----------------------------------------------------------------------------

    KivObject* GetObject() const { return m_object; }
    // Binds the record to `object`. When it was bound already and exactly one of the old and the
    // new object was declared in the model while the other was made by its owner, reports
    // AError_ObjectAlreadyDeclaredByOwner on the declared one's scope.
    void SetObject(KivObject* object);

    // --- Scopes -------------------------------------------------------------------------------

    const APointerList<ANameScope*>& GetScopes() const { return m_scopes; }
    // Appends a scope that names the object.
    void AddScope(ANameScope* scope);
    // Makes `scope` the declaration of the object: the first scope of the list. A record that has
    // a declaration already reports AError_ObjectAlreadyDeclared on the new one.
    void AddDeclaringScope(ANameScope* scope);
    // The first scope when it is a declaration, else null.
    ANameScope* GetDeclaringScope() const;
    // Whether some scope of the record carries "#var" (computed once).
    bool HasVarScope();

    // --- Initialisation -----------------------------------------------------------------------

    ANameScope* GetBodyScope() const { return m_bodyScope; }
    // The scope that defines the object by a body; for the model root the Main block.
    ANameScope* GetDefiningScope() const { return m_bodyScope; }
    ANameScope* GetAssigningScope() const { return m_assigningScope; }
    // The assigning scope's initialiser; null when none.
    AExpression3Gen* GetInitialiser() const;
    // `scope`'s statement initialises the object with `initialiser` (null for "#default" and a
    // "#var" without value), under the reassignment rules.
    void SetAssignment(ANameScope* scope, AExpression3Gen* initialiser);
    // `scope` gives the object a body. An object with an initialiser reports
    // AError_IllegalReassignment. Of several bodies the one written first counts.
    void SetBodyScope(ANameScope* scope);
    // The token of the statement that initialised the object before `scope`.
    const AToken* FindAssignmentToken(const ANameScope* scope) const;
    // Used by the reference merge: the scope becomes the assigning scope without the rules.
    void SetAssigningScope(ANameScope* scope) { m_assigningScope = scope; }

    // --- Children -----------------------------------------------------------------------------

    // The record of the first child, over all scopes in order, named `name`; null when none.
    // All children of one name share one record, so any of them answers; an index of the names
    // makes the lookup cheap in folders of many members.
    ANameScopeRecord* FindChildRecord(const ACollectedStr& name) const;
    // A child named `name` of a scope of the record; null when none.
    const ANameScope* FindChild(const ACollectedStr& name) const;
    // A scope of the record got a new child.
    void NoteChild(const ANameScope* child);
    // The scopes of the record changed otherwise: the index of the children is made anew.
    void ForgetChildIndex();

    // --- Construct pass and tree check ----------------------------------------------------------

    // Binds `member` to the record of the first child scope named like it, and lets it register
    // its own members; a member that no child names stays unbound.
    void BindMemberByName(KivObject* member);
    // Runs the construct pass on every child of every scope, in order.
    void ConstructChildren();
    // The tree check of every scope of the record.
    void CheckScopes();

    // --- Locations ----------------------------------------------------------------------------

    // The location text lines of every scope.
    void WriteLocationsText(std::ostream& out, int level) const;
    // The "<FileLoc>" lines of every scope, then the "<Comment>" elements of every scope.
    void WriteLocationsXml(std::ostream& out, int level) const;
    // Appends the objects named by a child of a scope of the record on `line` of the file `path`
    // (and named `name` when given), each once; nothing before the construct pass has run.
    void CollectObjectsAtLocation(std::vector<KivObject*>& result, const ACollectedStr* name,
                                  const char* path, int32_t line) const;
    // The name tokens of every scope, ordered by token index.
    void GetTokens(std::vector<const AToken*>& result) const;

    // Scopes that change records (the reference merge) put the list in order themselves: the
    // scopes become `scopes`, in that order.
    void ReplaceScopes(const std::vector<ANameScope*>& scopes);
    // The record names the object by no scope any more.
    void ClearScopes() { m_scopes.clear(); }

private:
    // The children of the scopes by name, made on the first lookup (ChildLookup in the source).
    struct ChildLookup;

    // Most objects are named by one scope, so the scope list takes one word.
    KivObject* m_object = nullptr;
    ANameScope* m_bodyScope = nullptr;
    ANameScope* m_assigningScope = nullptr;
    APointerList<ANameScope*> m_scopes;
    // Built on the first lookup; none while no lookup was made since the scopes last changed.
    mutable std::unique_ptr<ChildLookup> m_childLookup;
    uint16_t m_varCache = 0;
    // Notes a child in the lookup that is being built or was built.
    void IndexChild(const ANameScope* child) const;
};

// Merges the record of a reference (`from`) into the record of its target (`into`), children
// first, so that names reached through the reference and the target share records.
void MergeScopeRecords(ANameScopeRecord* into, ANameScopeRecord* from);
