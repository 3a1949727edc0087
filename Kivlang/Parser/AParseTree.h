#pragma once
// AParseTree: what one reading of model text builds besides its tokens: the name scopes of every
// declaration and written name, the scope records that the scopes of one object share, and the
// expression nodes of every initialiser. The parser of a model load owns one for as long as the
// loaded model exists, because the model's objects refer to its scopes and expressions (for
// their initialisers, locations and documentation comments); destroying it destroys them all.
//
// It also keeps the registers that the model grammar carries from one statement to the next:
// the saved "=" token of the statement being read, the global scope of the model (made by the
// first Main block) and the stack of open class-template instances.
//
// The parser of a load derives from it and answers the file index of a source file; a tree on
// its own (as tests and the value-file readers use it) knows no files.

#include "Kivlang/Parser/ANameScopeRecord.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class ACollectedStr;
class AData;
class AExpression3Gen;
class AGlobalNameScope;
class ANameScope;
class AToken;
class ATokenMoves;
class KivObject;

class AParseTree {
public:
    AParseTree();
    AParseTree(const AParseTree&) = delete;
    AParseTree& operator=(const AParseTree&) = delete;
    // Destroys the scopes, then the expression nodes, then the records.
    virtual ~AParseTree();

    // A new scope of class T, built with this tree and `args`, registered here and owned by the
    // tree. It is not attached anywhere yet.
    template <typename T, typename... Args> T* NewScope(Args&&... args) {
        auto scope = std::make_unique<T>(*this, std::forward<Args>(args)...);
        T* made = scope.get();
        m_scopes.push_back(std::move(scope));
        return made;
    }
    // A new expression node of class T, built with `args`, owned by the tree.
    template <typename T, typename... Args> T* NewExpression(Args&&... args) {
        auto node = std::make_unique<T>(std::forward<Args>(args)...);
        T* made = node.get();
        m_expressions.push_back(std::move(node));
        return made;
    }
    // A new, cleared scope record owned by the tree.
    ANameScopeRecord* NewScopeRecord();
    // Notes that an object that outlives the tree (the model root, a global object) was given a
    // record of this tree (which 0: its declaration record, else its construction record). The
    // tree takes it back when it is destroyed, so that no object keeps a record that is gone.
    void NoteGlobalBinding(KivObject* object, int which = 0);

    std::size_t GetScopeCount() const { return m_scopes.size(); }
    std::size_t GetExpressionCount() const { return m_expressions.size(); }
    std::size_t GetRecordCount() const { return m_records.size(); }
    // Every scope and expression node of the tree, in the order they were made (for censuses of
    // what a load keeps).
    const std::deque<std::unique_ptr<ANameScope>>& GetScopes() const { return m_scopes; }
    const std::deque<std::unique_ptr<AExpression3Gen>>& GetExpressions() const { return m_expressions; }
    // Passes every token the scopes and expression nodes hold through `moves` (see ATokenMoves);
    // the saved "=" of the last statement is dropped.
    void MoveTreeTokens(ATokenMoves& moves);

    // The position of a source file among the files the load has read; -1 when it is not one
    // of them (and always for a tree without a parser).
    virtual int GetFileIndex(const ACollectedStr& fileName) const;

    // --- Registers of the model grammar -----------------------------------------------------

    // The "=" of the statement being read; the grammar reads again from it after looking ahead.
    AToken* GetSavedToken() const { return m_savedToken; }
    void SetSavedToken(AToken* token) { m_savedToken = token; }
    // The scope of the model root, made by the first Main block; null before it.
    AGlobalNameScope* GetGlobalScope() const { return m_globalScope; }
    void SetGlobalScope(AGlobalNameScope* scope) { m_globalScope = scope; }
    // The open class-template instances, innermost last.
    std::deque<ANameScope*>& GetTemplateInstances() { return m_templateInstances; }
    // The innermost open class-template instance; null outside every instance.
    ANameScope* GetTemplateInstance() const {
        return m_templateInstances.empty() ? nullptr : m_templateInstances.back();
    }
    // The data that equal literals of the tree share: a model repeats the same few numbers in
    // many places, and a literal's data never changes once read (the nodes show it; none owns
    // it). The data held for the `kind` of literal (an element type) whose element has the bits
    // `bits`; null for none.
    AData* FindSharedLiteral(int kind, std::uint64_t bits) const;
    // Makes `data` the data held for `kind` and `bits`, owned by the tree; answers it.
    AData* ShareLiteral(int kind, std::uint64_t bits, std::unique_ptr<AData> data);
    // Lets go of the look-up of the shared data (they stay): the grammar of a load reads no
    // more literals. A literal read later takes data of its own in a new look-up.
    void ForgetLiteralLookup();

    // The class-template instance whose body holds a scope's statement (ANameScope keeps it here,
    // as few scopes have one); null for none.
    void SetTemplateInstanceOf(const ANameScope* scope, ANameScope* instance);
    ANameScope* FindTemplateInstanceOf(const ANameScope* scope) const;

private:
    std::deque<std::unique_ptr<ANameScope>> m_scopes;
    std::deque<std::unique_ptr<AExpression3Gen>> m_expressions;
    // Records in place: a deque keeps their addresses while it grows.
    std::deque<ANameScopeRecord> m_records;
    AToken* m_savedToken = nullptr;
    AGlobalNameScope* m_globalScope = nullptr;
    std::deque<ANameScope*> m_templateInstances;
    std::unordered_map<const ANameScope*, ANameScope*> m_instanceOfScope;
    // The shared literal data, and their look-up by kind and bits while the tree reads literals.
    std::vector<std::unique_ptr<AData>> m_sharedLiterals;
    std::unordered_map<std::uint64_t, AData*> m_literalLookup[2];
    // The objects that outlive the tree and were given its records: declaration records (0) and
    // construction records (1).
    std::unordered_set<KivObject*> m_boundObjects[2];
};
