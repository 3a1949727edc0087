#pragma once
// AConstructNameScope: a declaration of the model text, "KivVar x = 1;" or "KivFolder F = {...};".
// It names the class; the construct pass creates the object through the class registry, once,
// and binds it to the scope's record.

#include "Kivlang/Parser/ANameScope.h"

#include <cstdint>

class KivRuntimeClass;

class AConstructNameScope : public ANameScope {
public:
    using ANameScope::ANameScope;

    // Declares `nameToken` of the class `classToken` under `parent` (the folder whose body is
    // being read); `use` is ScopeValueDeclarationUse or ScopeFolderDeclarationUse. Reports a
    // declaration inside a global object, an abstract class, a name that is no class a model may
    // create, a folder class given a value and a value class given a body; the scope becomes the
    // declaration of its record (a second declaration of one object is reported).
    void Declare(ANameScope* parent, AToken* classToken, AToken* nameToken, uint32_t use);

    // Creates the object, once: the parent's object must not have a member of the name yet; the
    // class's factory makes it with (Obligatory, NotDefinedDemand, Normal or Detailed); then its
    // post-creation hook, the binding to the record and the registration of its members.
    void Construct() override;
    // "<FileLoc loc = "CONS" .../>".
    void WriteFileLocXml(std::ostream& out, int level) const override {
        WriteFileLocLine(out, level, "CONS");
    }
    // "CONSTRUCT CONSTRUCT : " and the location.
    void WriteLocationText(std::ostream& out, int level) const override {
        WriteLocationLine(out, level, "CONSTRUCT CONSTRUCT : ");
    }
    const AToken* GetClassToken() const override { return m_classToken; }

    const KivRuntimeClass* GetClass() const { return m_class; }
    std::int64_t GetConstructCount() const { return m_constructCount; }

    void MoveTokens(ATokenMoves& moves) override;

private:
    AToken* m_classToken = nullptr;
    const KivRuntimeClass* m_class = nullptr;
    std::int64_t m_constructCount = 0;
};

// The MemberSpec a declared object is created with: Obligatory, NotDefinedDemand, and Detailed when the
// owner's class details its members or the created class is declared detailed (else Normal).
class MemberSpec;
MemberSpec DeclaredMemberSpec(const KivObject* owner, const KivRuntimeClass* declaredClass);
