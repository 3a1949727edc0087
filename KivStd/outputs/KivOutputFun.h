#pragma once
// The two functions a model declares to reach recorded and named values:
//
// KivOutputFun: turns a variable into its recorded history. Declared inside a study with the
// variable as "Val" (Val = .x;), the call OutputFun() returns every value "Val" took, row by row:
// the study's recorded output of "Val", whose shape is the abscissa dimensions followed by those
// of "Val". Until the study has an output for it, the call returns "DummyReturn" (ones for the
// abscissa dimensions), and tries again at its next evaluation.
//
// KivSearchFun: collects float values by the name patterns of "Search" ("Seg*.r", "?" for one
// character, "*" for a run of characters within a name, leading dots to climb, "Main..." from the
// model root). The call returns the one value found as it is, or the elements of all values found
// one after the other in a vector. A search whose first pattern finds nothing is a fatal error.

#include "Kivlang/KivFunction.h"

#include <vector>

class KivFloat;
class KivString;
class OutputStudy;

class KivOutputFun : public KivFunction {
    KIV_RUNTIME_CLASS(KivOutputFun)
    KivOutputFun(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivFloat& GetVal() const { return *m_val; }
    KivFloat& GetDummyReturn() const { return *m_dummyReturn; }
    OutputStudy* GetStudy() const { return m_study; }
    // What a call returns: the recorded output of "Val" once found, "DummyReturn" until then.
    KivFloat& GetResultObject() const { return *m_result; }
    bool IsResolved() const { return m_resolved; }

    // Finds the study (the nearest among the owners; none is a fatal error) and the recorded
    // output of "Val" at the same place below the study's "Output". Without one, "DummyReturn"
    // takes the shape ones for the abscissa dimensions and then "Val"'s.
    void Resolve();

    // "Val" is the value whose history the function returns.
    bool IsDesignatedOutputValue(const KivFloat& value) const override { return &value == m_val; }

private:
    KivFloat* m_val;
    KivFloat* m_dummyReturn;
    OutputStudy* m_study = nullptr;
    KivFloat* m_result;
    bool m_resolved = false;
};

class KivSearchFun : public KivFunction {
    KIV_RUNTIME_CLASS(KivSearchFun)
    KivSearchFun(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivString& GetSearch() const { return *m_search; }
    // The float values the last search found, in order; a value matched twice is listed twice.
    const std::vector<KivFloat*>& GetFound() const { return m_found; }

    // Runs the patterns of "Search" anew (see the class comment).
    void Search();
    // The patterns are constant texts: the declaration makes "Search" a preprocessor value.
    void AfterDeclaredCreation() override;
    // The members' dependencies, then a new search whose values, with `add`, become dependencies
    // of `dependent`.
    void AddMemberDependencies(KivValue& dependent, bool add) override;
    // A new search, then the extra dependencies (which hold every value found).
    void AddExtraDependencies(KivValue& dependent) override;

private:
    KivString* m_search;
    std::vector<KivFloat*> m_found;
};

// Walks the float values `value` depends on, depth first; then marks `value` (classification mark
// 1) when it is the "Val" of an output function. The design studies use it.
void MarkOutputFunValues(KivValue& value);
