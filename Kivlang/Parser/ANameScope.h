#pragma once
// ANameScope: one place where model text names an object. While the model grammar reads a model
// it creates no objects; it records every declaration, every component of a written name
// (a.b.c gives three scopes), every reference declaration and the Main block as a scope, and
// hangs the initialising expressions on those scopes. All scopes that name the same object share
// one scope record (ANameScopeRecord), however and wherever the object is named. After the parse
// the construct pass walks the scopes, creates the declared objects through the class registry,
// binds the members that classes make themselves to the scopes that name them, and the tree check
// reports every name that found no object. Scopes also keep where each object was declared,
// initialised and documented, for the model dumps, the browser and the editor.
//
// The scope classes: AGlobalNameScope (the model root, Main written as a name, and the global
// objects), AIdNameScope (a name the user wrote), AConstructNameScope (a declaration) and
// AConstructRefNameScope (a reference declaration). Scopes belong to the parse tree that made
// them.
//
// Names resolve without searching enclosing folders: a plain name denotes a member of the folder
// it is written in (declared for that folder anywhere in the text, or made by the folder's
// class), a global object, or Main; leading dots climb folders explicitly.

#include "Kivlang/Parser/APointerList.h"

#include <cstdint>
#include <iosfwd>

class AExpression3Gen;
class AParseTree;
class AToken;
class ATokenMoves;
class ANameScopeRecord;
class KivObject;

// The bits of a scope's flag word.
enum ANameScopeFlag : uint32_t {
    ScopeUsedAsFolder = 0x1,   // given a body "{ ... }", or the target of a reference
    ScopeUsedAsValue = 0x2,    // given an initialiser or "#default", or read in an expression
    ScopeIntermediate = 0x10,  // a component of a dotted name that more components follow
    ScopeCompleteName = 0x20,  // the last component, a declaration, or the model root
    ScopeInitialised = 0x100,  // the object is initialised here
    ScopeReferenced = 0x200,   // the object is referred to from here
    ScopeIdentifier = 0x1000,  // a name written by the user
    ScopeDeclaration = 0x2000, // the scope constructs its object
    ScopeGlobal = 0x4000,      // a global object or a member of one
    ScopeReferenceDeclaration = 0x8000,
    ScopeModelRoot = 0x10000,
};
// The flag words the grammar gives declarations, reference declarations and the model root.
inline constexpr uint32_t ScopeValueDeclarationUse = 0x122;
inline constexpr uint32_t ScopeFolderDeclarationUse = 0x121;
inline constexpr uint32_t ScopeReferenceDeclarationFlags = 0x8121;
inline constexpr uint32_t ScopeModelRootFlags = 0x14121;

class ANameScope {
public:
    explicit ANameScope(AParseTree& parser);
    ANameScope(const ANameScope&) = delete;
    ANameScope& operator=(const ANameScope&) = delete;
    virtual ~ANameScope();

    // --- What the scope stands for ------------------------------------------------------------

    // The object the scope denotes: its record's object (a reference declaration answers its
    // reference object); null while unbound.
    virtual KivObject* GetObject() const;
    // The construct pass: declarations create their objects, the model root constructs every
    // scope below it; nothing for other scopes.
    virtual void Construct() {}
    // The tree check: reports this scope when its record found no object, then checks the
    // children.
    virtual void CheckTree();
    // Finds the object of this scope and of every unbound scope above it by the names, starting
    // at the nearest ancestor that has an object; a missing name is an unresolved object.
    virtual void ResolveObject();
    // Binds the scope to the member of its parent's object that has its name (when the record has
    // no object yet), then does the same for every child.
    virtual void AttachFromParent();
    // Location dumps of the object tree: the "<FileLoc .../>" line, the "<Comment>" elements and
    // the location text line of this scope; nothing for most scopes.
    virtual void WriteFileLocXml(std::ostream& out, int level) const {}
    virtual void WriteCommentsXml(std::ostream& out, int level) const;
    virtual void WriteLocationText(std::ostream& out, int level) const {}
    // The class name token of a declaration; null for other scopes.
    virtual const AToken* GetClassToken() const { return nullptr; }
    // Passes every token the scope holds through `moves` (see ATokenMoves).
    virtual void MoveTokens(ATokenMoves& moves);
    // True for a name written by the user (AIdNameScope).
    virtual bool IsIdentifierScope() const { return false; }

    // --- Attaching ---------------------------------------------------------------------------

    // Sets the flags (replacing any), the parent and the name token; takes the record of the first
    // same-named child of the parent's record's scopes, else a new record; registers the scope as
    // a child of its parent. The scope does not join its record's scope list here.
    void Attach(ANameScope* parent, AToken* nameToken, uint32_t flags);
    // The reserved-name checks (class names and "Main" may not name objects), then Attach.
    void AttachNamed(ANameScope* parent, AToken* nameToken, uint32_t flags);
    // AttachNamed as an identifier scope, then joins the record's scope list.
    void AttachAsIdentifier(ANameScope* parent, AToken* nameToken, uint32_t flags);
    // Makes a new record bound to the existing object and attaches it to the object (declaration
    // with which 0, construction otherwise). With which 0 the scope becomes the model root's
    // scope: no parent, flags ScopeModelRootFlags, the record's first scope and body scope.
    void AttachRoot(AToken* nameToken, KivObject* object, int which);
    // Attach with a new record bound to the object at once; the scope joins its list.
    void AttachWithObject(ANameScope* parent, AToken* nameToken, KivObject* object, uint32_t flags);

    // --- What the grammar records -------------------------------------------------------------

    void SetVarMark(bool var) { m_varMark = var; }
    void SetDefaultMark() { m_defaultMark = true; }
    // The scope stands in the class-template instance `instance` (a statement of its body).
    void SetTemplateInstance(ANameScope* instance);
    // Sets the use bits and ScopeInitialised on the scope and on each ancestor below the nearest
    // complete name, then moves the documentation comments of the outermost component marked to
    // this scope's token.
    void MarkInitialised(uint32_t use);
    // Sets the use bits and ScopeReferenced on the scope and on each parent that is an
    // intermediate component.
    void MarkReferenced(uint32_t use);
    // The scope's statement initialises the object with `initialiser` (null for "#default" and a
    // "#var" without value); the record applies the reassignment rules.
    void SetInitialiser(AExpression3Gen* initialiser);

    // --- Name checks ------------------------------------------------------------------------

    // A name used for an initialisation, a body, a reference target, an object pointer or in an
    // expression (strict), or written with leading dots (not strict), may not denote the model
    // root's scope itself.
    void CheckGlobalObjectUse(bool strict) const;
    // The scope one level up, for a leading dot; reports AError_NameLookUpOutOfMain at the token
    // above the model root and answers null.
    ANameScope* GetLookupParent(const AToken* token) const;
    // The nearest ancestor that is a complete name.
    ANameScope* FindEnclosingCompleteName() const;

    // --- Construct pass -----------------------------------------------------------------------

    // Reports a member of this scope's name that the parent's object already has: declared in
    // the model (AError_ObjectAlreadyDeclared) or made by its owner
    // (AError_ObjectAlreadyDeclaredByOwner).
    void CheckDuplicateMember() const;
    // Reports this scope as an unresolved object (and, for a reference target, its outermost
    // component that found no object).
    void ReportUnresolved() const;

    // --- Reading ------------------------------------------------------------------------------

    AParseTree& GetParser() const { return m_parser; }
    AToken* GetNameToken() const { return m_nameToken; }
    ANameScope* GetParent() const { return m_parent; }
    ANameScopeRecord* GetRecord() const { return m_record; }
    // The scopes written inside this one (members of a body, the next component of a dotted name),
    // in the order they were read.
    const APointerList<ANameScope*>& GetChildren() const { return m_children; }
    AExpression3Gen* GetInitialiser() const { return m_initialiser; }
    bool HasVarMark() const { return m_varMark; }
    bool HasDefaultMark() const { return m_defaultMark; }
    // The class-template instance whose body holds the scope's statement; null for most scopes.
    ANameScope* GetTemplateInstance() const;
    uint32_t GetFlags() const { return m_flags; }
    bool HasFlags(uint32_t bits) const { return (m_flags & bits) == bits; }
    // The index of the name token in the token stream; scopes are ordered by it.
    int32_t GetTokenIndex() const;
    // The reassignment kind (0 to 11) of the scope's statement; see ANameScopeRecord.
    int GetAssignmentKind() const;
    // Whether one of the children initialised here belongs to `record`.
    bool InitialisesMember(const ANameScopeRecord* record) const;

    // The record's scope list and record links are managed by the records.
    void SetRecord(ANameScopeRecord* record) { m_record = record; }
    void SetInitialiserOnly(AExpression3Gen* initialiser) { m_initialiser = initialiser; }
    void AddFlags(uint32_t bits) { m_flags |= bits; }

protected:
    void SetParentAndToken(ANameScope* parent, AToken* nameToken, uint32_t flags);
    void AddChild(ANameScope* child);
    // At level + 1: `label` and the name token's file location, then a line end.
    void WriteLocationLine(std::ostream& out, int level, const char* label) const;
    // At level + 1: "<FileLoc loc = "<loc>" file = "<index>" line = "<line>"/>".
    void WriteFileLocLine(std::ostream& out, int level, const char* loc) const;
    // The location dumps of an initialised complete name ("INIT"); nothing for other scopes.
    void WriteInitLocationText(std::ostream& out, int level) const;
    void WriteInitFileLocXml(std::ostream& out, int level) const;

private:
    // A model names most objects by a scope without children or with one (a.b.c), so the child
    // list takes one word; the flag word and the marks share the last word. The few scopes inside
    // class-template instances find their instance in the parse tree (m_inTemplateInstance).
    AParseTree& m_parser;
    AToken* m_nameToken = nullptr;
    ANameScope* m_parent = nullptr;
    ANameScopeRecord* m_record = nullptr;
    APointerList<ANameScope*> m_children;
    AExpression3Gen* m_initialiser = nullptr;
    uint32_t m_flags = 0;
    bool m_varMark = false;
    bool m_defaultMark = false;
    bool m_inTemplateInstance = false;
};
