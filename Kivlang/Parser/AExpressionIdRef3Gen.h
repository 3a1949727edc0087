#pragma once
// AExpressionIdRef3Gen: a name read in an expression ("a", ".b", "Main.Model.c"). Linking binds it
// to the value its name scope denotes; its result is that value's data, and the value becomes a
// dependency of the value whose expression reads it. A folder's name in an expression is an
// error (a folder is pointed at with "&").

#include "Kivlang/Parser/AExpressionAssign3Gen.h"

class AExpressionIdRef3Gen : public AExpressionAssign3Gen {
public:
    // `nameScope` is the scope of the name's last component; `token` its token.
    AExpressionIdRef3Gen(ANameScope* ownerScope, const AToken* token, ANameScope* nameScope);

    // The linked object's complete name; before linking "NoLinkedObject( Main.F.a ) ".
    void Print(std::ostream& out) const override;
    // The linked value's moment, after the value has settled it; NotDefined before linking.
    EvalMoment GetEvalMoment(KivMomentDecision& record) override;
    // The value the name's record assigns, evaluated at once, or else the value's present data.
    void EvaluateImmediate() override;
    // Evaluates the linked value.
    void Evaluate(EvalMoment moment, bool once, bool refreshTarget) override;
    void Link(bool tolerant) override;
    void AddDependencies(KivValue& value) override;
    void CheckCircular(KivDependencyChain* chain, bool registerDependencies, bool skipUnlinked) override;
    bool IsIdRef() const override { return true; }

    ANameScope* GetNameScope() const { return m_nameScope; }
    KivValue* GetLinkedValue() const { return m_linked; }

private:
    ANameScope* m_nameScope;
    KivValue* m_linked = nullptr;
};
