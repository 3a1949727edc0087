/*
 * Supplies the weights of the soft equations and their time derivatives to the base class's
 * evaluators, which ask for them through EnsureWeights. Each array is read from the model on first
 * demand and kept until ResetCache clears its flag.
 */
#include "RUzod/kinsolve/CKinOptProbConstrainedDiagWeightedLeastSquare.h"

#include "RUzod/kinsolve/CKinematicModel.h"

#include <algorithm>

namespace AMech {

CKinOptProbConstrainedDiagWeightedLeastSquare::CKinOptProbConstrainedDiagWeightedLeastSquare(
    CKinematicModel& modelIn)
    : CKinOptProbConstrainedLeastSquare(modelIn), w(nr), wDot(nr), wDDot(nr) {}

CKinOptProbConstrainedDiagWeightedLeastSquare::~CKinOptProbConstrainedDiagWeightedLeastSquare() = default;

void CKinOptProbConstrainedDiagWeightedLeastSquare::ResetCache() {
    CKinOptProbConstrainedLeastSquare::ResetCache();
    wCached = wDotCached = wDDotCached = false;
}

t_ErrVal CKinOptProbConstrainedDiagWeightedLeastSquare::EnsureWeights(int order, Weights& out) {
    // Emptied first, so that a failure leaves the caller with null pointers.
    out = Weights{};
    auto ensure = [](bool& flag, std::vector<double>& target, auto&& eval) -> t_ErrVal {
        if (flag)
            return {};
        std::fill(target.begin(), target.end(), 0.0);
        t_ErrVal err = eval(target.data());
        if (err.IsError())
            return err;
        // Set only after the model succeeded, so a failed array is evaluated again at the next
        // request.
        flag = true;
        return {};
    };
    t_ErrVal err = ensure(wCached, w, [&](double* p) { return model.EvalSoftConstraintWeights(p); });
    if (err.IsError())
        return err;
    if (order >= 1) {
        err = ensure(wDotCached, wDot,
                     [&](double* p) { return model.EvalSoftConstraintWeightsTimeDerivative(p); });
        if (err.IsError())
            return err;
    }
    if (order >= 2) {
        err = ensure(wDDotCached, wDDot,
                     [&](double* p) { return model.EvalSoftConstraintWeightsSecondTimeDerivative(p); });
        if (err.IsError())
            return err;
    }
    // These point into the members, which are never resized. A derivative beyond the requested
    // order stays null even when it is cached.
    out.w = w.data();
    out.wDot = order >= 1 ? wDot.data() : nullptr;
    out.wDDot = order >= 2 ? wDDot.data() : nullptr;
    return {};
}

} // namespace AMech
