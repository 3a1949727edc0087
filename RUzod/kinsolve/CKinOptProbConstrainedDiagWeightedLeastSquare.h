#pragma once
// The constrained least-squares problem with a weight per soft equation: the positions minimise
// f = ½ Σ w_i r_i² while the hard equations hold. The weights are the model's weights of its soft
// equations; they may change with time but not with the positions.

#include "RUzod/kinsolve/CKinOptProbConstrainedLeastSquare.h"

namespace AMech {

class CKinOptProbConstrainedDiagWeightedLeastSquare : public CKinOptProbConstrainedLeastSquare {
public:
    explicit CKinOptProbConstrainedDiagWeightedLeastSquare(CKinematicModel& model);
    ~CKinOptProbConstrainedDiagWeightedLeastSquare() override;

    // Also forgets the weights.
    void ResetCache() override;

protected:
    t_ErrVal EnsureWeights(int order, Weights& out) override;

private:
    std::vector<double> w, wDot, wDDot;
    bool wCached = false, wDotCached = false, wDDotCached = false;
};

} // namespace AMech
