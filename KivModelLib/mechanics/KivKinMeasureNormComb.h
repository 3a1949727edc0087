#pragma once
// KivKinMeasureNormComb: a one-component measure, the weighted p-norm of the components of its
// sub-measures with an offset: Pos = (Σ (w_i·p_i + a)^P)^(1/P) − a, P = `Order`, a = `Offset`,
// w = `Weight`. Where the norm has no rate (all terms zero), the velocity and acceleration are
// reported once per analysis and given as 0. Its Jacobian follows by the chain rule from those of
// the sub-measures.

#include "KivModelLib/mechanics/KivKinMeasureOrg.h"

#include <cstdint>
#include <vector>

class KivVar;
class KivVector;

class KivKinMeasureNormComb : public KivKinMeasureCombBase {
    KIV_RUNTIME_CLASS(KivKinMeasureNormComb)
    KivKinMeasureNormComb(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivKinMeasureNormComb() override;

    // At DesignVar: Order 2, Offset 0 and N ones as Weight where the model gives none.
    void ResetForMoment(EvalMoment moment) override;
    // At DesignVar: Order not 0, Weight of N elements.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    void UpdatePos() override;
    void UpdateVel() override;
    void UpdateAcc() override;
    void EvaluateNDim() override;
    void SetApproxPos(double value, int index) override;
    // Re-arms the warning about undefined rates.
    void ClearUpdateStamps() override;

protected:
    void ConfigureHook() override;

private:
    int SubComponentCount();
    void Gather(std::vector<double>& gathered, void (KivKinMeasureBase::*get)(double*) const);
    // Gives 0 for a rate that is not a number, with the warning once per analysis.
    void CheckRate(double& value);

    // --- What the measure is (members) ----------------------------------------------------------
    KivVar* m_order;
    KivVar* m_offset;
    KivVector* m_weight;

    // --- What one step computes ------------------------------------------------------------------
    double m_p = 2.0;
    double m_a = 0.0;
    std::vector<double> m_x; // w_i·p_i + a
    double m_s = 0.0, m_sDot = 0.0;
    double m_factor = 0.0; // S^(1/P − 1)
    bool m_undefinedRateWarningArmed = true;
    double m_chainRuleMark = 0.0;
};
