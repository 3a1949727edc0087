#pragma once
// KivKinMeasureProd: the product of the first component of the sub-measures with a curve of time
// interpolated through data points (`T`, `Data`, `Type`): Pos_j = p_0·f_j(t). A deprecated,
// experimental class: KivKinMeasureLinComb with a time function gives the same and more. Output
// j uses row j of `Data`, so OutDim may exceed 1. `Coef` and `Const` are checked for their sizes
// but do not enter the outputs.

#include "KivModelLib/mechanics/KivKinMeasureOrg.h"

#include <cstdint>
#include <memory>
#include <vector>

class KivIntVar;
class KivInterPolType;
class KivMatrix;
class KivVector;

namespace RUzod {
class AInterpolFunction;
}

class KivKinMeasureProd : public KivKinMeasureCombBase {
    KIV_RUNTIME_CLASS(KivKinMeasureProd)
    KivKinMeasureProd(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivKinMeasureProd() override;

    // The folder's report, then the deprecation of the class itself.
    void ReportDeprecatedMembers() override;
    // At Const: BsplineOrder 4 where the model gives none; at DesignVar: Const of nDim zeros.
    void ResetForMoment(EvalMoment moment) override;
    // At DesignVar: the sizes of Coef, Const, T and Data, then the interpolation is rebuilt.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    void UpdatePos() override;
    void UpdateVel() override;
    void UpdateAcc() override;
    // nDim is OutDim (1 with a warning when the model does not set it).
    void EvaluateNDim() override;
    void SetApproxPos(double value, int index) override;

protected:
    void ConfigureHook() override;

private:
    int SubComponentCount();
    void Gather(std::vector<double>& gathered, void (KivKinMeasureBase::*get)(double*) const);
    void BuildInterpolation();
    // The interpolated rows (or their derivative of the given order) at the current time.
    void Interpolate(int order, std::vector<double>& target);

    // --- What the measure is (members) ----------------------------------------------------------
    KivIntVar* m_outDim;
    KivMatrix* m_coef;
    KivVector* m_const;
    KivInterPolType* m_type;
    KivIntVar* m_bsplineOrder;
    KivVector* m_t;
    KivMatrix* m_data;

    // --- The curve, rebuilt at each DesignVar evaluation ----------------------------------------
    std::unique_ptr<RUzod::AInterpolFunction> m_interpolation;

    // --- What one step computes ------------------------------------------------------------------
    std::vector<double> m_f, m_fDot, m_fDDot; // one value per output
    double m_chainRuleMark = 0.0;
};
