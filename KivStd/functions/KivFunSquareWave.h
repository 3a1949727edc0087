#pragma once
// KivFunSquareWave: the parametric function whose components are smooth square waves. Each
// component starts at its "InitialValues" element and moves to a new value at every transition
// time "Ts" through a smooth step of duration "dT" that ends at that time. Row r of "Values"
// holds the values that component r takes, transition by transition; a row shorter than "Ts",
// and a "dT" shorter than "Ts", are used over again from their start.

#include "KivStd/functions/KivParamFun.h"

#include <memory>
#include <vector>

class KivMatrix;
class KivVector;
namespace RUzod {
class ASquareWaveFunctionOneDim;
}

class KivFunSquareWave : public KivParamFun {
    KIV_RUNTIME_CLASS(KivFunSquareWave)
    KivFunSquareWave(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivFunSquareWave() override;

    void PrepareFunctionData() override;
    // A component whose wave cannot be evaluated at t (t is not a number) is NaN.
    void Evaluate(double* out, double t) override;
    // Orders 0, 1 and 2; higher orders give 0.
    void EvaluateDerivative(double* out, double t, int order) override;

    std::int32_t GetWaveCount() const { return static_cast<std::int32_t>(m_waves.size()); }

protected:
    KivVector* m_initialValues; // "InitialValues"
    KivVector* m_ts;            // "Ts"
    KivMatrix* m_values;        // "Values"
    KivVector* m_dT;            // "dT"

private:
    // One wave per component, and the transition times they read, rebuilt with the data.
    std::vector<double> m_times;
    std::vector<std::unique_ptr<RUzod::ASquareWaveFunctionOneDim>> m_waves;
};
