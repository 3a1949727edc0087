#pragma once
// Measures made by combining the components of other measures (the measures among the members,
// references followed). p, v and a below are the sub-measures' positions, velocities and
// accelerations, concatenated in member order (N components).
//
//   KivKinMeasureLinComb   Pos = B·p + b with the coefficient matrix B (`Coef`, OutDim × N) and
//                          the constant vector b (`Const`); Vel = B·v, Acc = B·a. Parameter
//                          functions of time (`CoefTimeFun`, `ConstTimeFun`) may add a
//                          time-dependent part to B and b; their rates then enter Vel and Acc.
//                          The pointers accept parameter functions only: a model that points
//                          them at another object is refused when it is linked
//   KivKinMeasureQuadComb  adds one quadratic form per output: Pos_i = b_i + (B·p)_i + pᵀ·Q_i·p,
//                          Q_i the N × N matrices of `CoefQuadTensor`
//
// Both Jacobians follow by the chain rule from the sub-measures' Jacobians: the rows are ∂Vel/∂v
// times the stacked sub-measure rows. Approximate positions cannot be pushed back through a
// combination; a driver that tries gets a warning.

#include "KivModelLib/mechanics/KivKinMeasureOrg.h"

#include <cstdint>
#include <vector>

class KivFloat;
class KivIntArray2;
class KivIntVar;
class KivMatrix;
class KivObjectPtrVar;
class KivParamFun;
class KivVector;

class KivKinMeasureLinComb : public KivKinMeasureCombBase {
    KIV_RUNTIME_CLASS(KivKinMeasureLinComb)
    KivKinMeasureLinComb(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivKinMeasureLinComb() override;

    // At DesignVar: the sizes of Coef and Const against the sub-measures and OutDim.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    void UpdatePos() override;
    void UpdateVel() override;
    void UpdateAcc() override;
    // nDim is OutDim; Coef and Const not given in the model become zeros of their sizes.
    void EvaluateNDim() override;
    // Refused with a warning: a combination cannot be inverted component by component.
    void SetApproxPos(double value, int index) override;

    KivMatrix& GetCoef() const { return *m_coef; }
    KivVector& GetConst() const { return *m_const; }
    // The parameter functions behind CoefTimeFun and ConstTimeFun; null when not given.
    KivParamFun* GetCoefTimeFun() const { return m_coefTimeFun; }
    KivParamFun* GetConstTimeFun() const { return m_constTimeFun; }

protected:
    void ConfigureHook() override;

    // The effective coefficients and constants and their rates at the current step.
    virtual void UpdateCoefPos();
    virtual void UpdateConstPos();
    virtual void UpdateCoefVel();
    virtual void UpdateConstVel();
    virtual void UpdateCoefAcc();
    virtual void UpdateConstAcc();
    // Fatal errors on `blame` when a coefficient matrix of rows × columns does not fit nDim × N,
    // or a constant vector of `count` elements does not fit nDim.
    virtual void CheckCoefSize(const KivObject& blame, int rows, int columns);
    virtual void CheckConstSize(const KivObject& blame, int count);

    // The number of sub-measure components (N) and sub-measures (M).
    int SubComponentCount();
    int OutputCount() const;

    // --- What the measure is (members) ----------------------------------------------------------
    KivIntVar* m_outDim;
    KivMatrix* m_coef;
    KivVector* m_const;
    KivObjectPtrVar* m_coefTimeFunMember;
    KivObjectPtrVar* m_constTimeFunMember;
    // The time functions the pointers resolve to when nDim is evaluated; null when not given or
    // when the pointer refers to something other than a parameter function.
    KivParamFun* m_coefTimeFun = nullptr;
    KivParamFun* m_constTimeFun = nullptr;

    // --- What one step computes ------------------------------------------------------------------
    // The effective coefficients (nDim × N, row-major) and constants, and their rates.
    std::vector<double> m_b, m_c, m_bDot, m_cDot, m_bDDot, m_cDDot;
    bool m_bDotSet = false;
    bool m_bDDotSet = false;
    bool m_cDotSet = false;
    bool m_cDDotSet = false;

private:
    double Time() const;
    // The function's value or derivative of the given order at the current time into target,
    // plus the constant part (order 0 only).
    void EvaluateTimeFun(KivParamFun& function, int order, std::vector<double>& target);
    // The sub-measures' values of one kind into the gathered vector, at their offsets.
    void Gather(std::vector<double>& gathered, void (KivKinMeasureBase::*get)(double*) const);
    // Marks the Jacobians as computed through the velocity routine; never read.
    double m_chainRuleMark = 0.0;
};

class KivKinMeasureQuadComb : public KivKinMeasureLinComb {
    KIV_RUNTIME_CLASS(KivKinMeasureQuadComb)
    KivKinMeasureQuadComb(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivKinMeasureQuadComb() override;

    // After the checks of the linear part: the tensor's shape, the deprecated organiser members.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    void EvaluateNDim() override;
    void SetApproxPos(double value, int index) override;

protected:
    // B += (Q·p), and the deprecated organiser terms; the rates with v and a in place of p.
    void UpdateCoefPos() override;
    void UpdateCoefVel() override;
    void UpdateCoefAcc() override;

private:
    void AddQuadraticTerm(std::vector<double>& target, const std::vector<double>& x);

    KivFloat* m_coefQuadTensor;
    KivIntArray2* m_coefMeasureOrg;
    KivMatrix* m_coefMeasureScaleFactors;
    std::vector<double> m_w; // nDim × N, row stride N
};
