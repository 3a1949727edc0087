#pragma once
// Design variables and design measures: what a design study may change in a model and what it
// watches. A design variable names an existing value of the model (or holds a free number) with
// the bounds of the design space; a design measure names a result of the analysis and its role:
//
//   KivDesVar Mass = { Val = Main.Model.Thigh.Mass; Min = 1; Max = 10; };
//   KivDesVar Offset = { Val = Main.Model.r0[1]; };      // one element of a vector
//   KivDesMeasure Peak = { Val = max(.PeakFun()); Type = ObjectiveFun; };
//
//   KivVarRef          the design variable's "Val": a scalar that keeps the link back to the
//                      model value (and element) its expression names
//   KivDesignDef       the common base folder of both
//   KivDesVar          "Val", "Min", "Max"; SetDesignValue is how a design value reaches the model
//   KivDesMeasure      "Val", "Type"
//   KivDesMeasureType  OutputFun, ObjectiveFun, EqualToZero, LessThanZero or GreaterThanZero
//
// The class tests IsKivDesVar and IsKivDesMeasure are in KivLogFormat.h.

#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"

#include <cstdint>
#include <vector>

class AExpression3Gen;

class KivVarRef : public KivVar {
    KIV_RUNTIME_CLASS(KivVarRef)
    KivVarRef(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivVarRef() override;

    // --- The link ---------------------------------------------------------------------------------
    // The model value that the expression names; null for a free number or before linking.
    KivValue* GetTarget() const { return m_target; }
    // The flat index of the linked element in the target's data; -1 before the first link.
    int GetElementIndex() const { return m_elementIndex; }
    bool IsLinked() const { return m_linked; }
    // The subscripts the expression writes, in source order (A[i][j] gives i, j).
    std::vector<std::int32_t> GetSubscripts() const;

    // Establishes the link: the target the expression names, the subscripts and the element
    // index. With `check`, a name that does not stand for one real-number element (a whole vector,
    // too few or too many subscripts, a subscript outside the data, a name that does not resolve)
    // is a fatal AErrorInDesignStudy_WrongVarLink; without, such a reference is left without
    // target. A reference without expression stays unlinked.
    void LinkTarget(bool check);

    // Links at the first evaluation, so that a wrong link is named before the expression fails
    // to fit the scalar.
    void Evaluate(EvalMoment moment, bool once) override;
    // Evaluate links a target that was not linked yet, evaluated or not.
    bool IsDoneOnceEvaluated() const override { return false; }
    // Links when not linked yet, gives the target this value's evaluation moment when it has none,
    // then runs the value's own update.
    void Update() override;
    // The value's identifier linking, then the target found again and registered with it, so that
    // the target becomes a design-time value.
    void DoLoad_LinkIds(int flag) override;

private:
    // The identifier or indexing node the expression reduces to; null for none.
    AExpression3Gen* RootExpression() const;
    [[noreturn]] void ReportWrongLink(const KivObject* target, const char* text) const;

    // --- Link state ---------------------------------------------------------------------------------
    KivValue* m_target = nullptr; // not owned
    int m_elementIndex = -1;
    bool m_linked = false;
    // The subscripts in source order, ended by ADimensions::EndMarker; empty for none.
    std::vector<std::int32_t> m_subscripts;
    int m_subscriptCount = 0;
};

class KivDesMeasureType : public KivEnum {
    KIV_RUNTIME_CLASS(KivDesMeasureType)
    KivDesMeasureType(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                      const std::int32_t* sizes = nullptr);

    // OutputFun, ObjectiveFun, EqualToZero, LessThanZero and GreaterThanZero of the global root,
    // in that order; empty while there is no root.
    static const KivEnumStateTable& GetEnumStates();
};

class KivDesignDef : public KivFolder {
    KIV_RUNTIME_CLASS(KivDesignDef)
    KivDesignDef(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

class KivDesVar : public KivDesignDef {
    KIV_RUNTIME_CLASS(KivDesVar)
    KivDesVar(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivDesVar() override;

    KivVarRef& GetVal() const { return *m_val; }
    KivVar& GetMin() const { return *m_min; }
    KivVar& GetMax() const { return *m_max; }

    // The design value, element 0 of "Val".
    double GetDesignValue() const;
    // The bounds; -1e300 and 1e300 when the model leaves them out.
    double GetLowerBound() const;
    double GetUpperBound() const;
    // Whether the model itself gives the bound (the defaults do not bound the design space).
    bool HasLowerBound() const;
    bool HasUpperBound() const;

    // Sets the design value: into the linked element of the model value with a non-fatal Set Value
    // (a value that refuses it reports its Error and keeps its data; one that loses its expression
    // warns), then into "Val". Without a link only "Val" changes.
    void SetDesignValue(double x);

private:
    KivVarRef* m_val;
    KivVar* m_min;
    KivVar* m_max;
};

class KivDesMeasure : public KivDesignDef {
    KIV_RUNTIME_CLASS(KivDesMeasure)
    KivDesMeasure(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivDesMeasure() override;

    KivVar& GetVal() const { return *m_val; }
    KivDesMeasureType& GetType() const { return *m_type; }

    // The measure's value, element 0 of "Val".
    double GetValue() const;
    // The number of the role that "Type" holds (0 OutputFun to 4 GreaterThanZero).
    std::int32_t GetRole() const;

private:
    KivVar* m_val;
    KivDesMeasureType* m_type;
};
