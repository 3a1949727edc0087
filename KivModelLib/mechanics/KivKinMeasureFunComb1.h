#pragma once
// KivKinMeasureFunComb1: a measure made by passing each component of its sub-measures through a
// scalar parameter function of its own: Pos_i = f_i(p_i), with the functions listed in
// `Functions`, one per component (p concatenates the sub-measures' positions in member order).
// An entry that is not a parameter function (None) passes its component through unchanged. Each
// function must return a single value; one with a larger output is refused when the model is
// loaded. The Jacobian follows by the chain rule: row i is f_i'(p_i) times the sub-measure row.

#include "KivModelLib/mechanics/KivKinMeasureOrg.h"

#include <cstdint>
#include <vector>

class KivObjectPtrArray;
class KivParamFun;

class KivKinMeasureFunComb1 : public KivKinMeasureCombBase {
    KIV_RUNTIME_CLASS(KivKinMeasureFunComb1)
    KivKinMeasureFunComb1(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivKinMeasureFunComb1() override;

    // At DesignVar, when the functions' outputs are known: each function returns one value.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    void UpdatePos() override;
    void UpdateVel() override;
    void UpdateAcc() override;
    // nDim is the number of entries of Functions; the functions are resolved here.
    void EvaluateNDim() override;
    // Refused with a warning: the functions are not inverted.
    void SetApproxPos(double value, int index) override;

protected:
    // After the sub-measures are collected: one function per component.
    void ConfigureHook() override;

private:
    void Gather(std::vector<double>& gathered, void (KivKinMeasureBase::*get)(double*) const);

    // --- What the measure is (members) ----------------------------------------------------------
    KivObjectPtrArray* m_functionsMember;
    // The function of each output component; null where the entry passes the component through.
    std::vector<KivParamFun*> m_functions;

    // --- What one step computes ------------------------------------------------------------------
    std::vector<double> m_firstDerivatives; // f_i'(p_i) of the last velocity update
    double m_chainRuleMark = 0.0;
};
