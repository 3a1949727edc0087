#pragma once
// A linear recursive filter in direct form II transposed: filters a sampled signal once, or forward
// and then backward for zero phase, from a given state, the steady state of a constant input scaled
// by the first sample, or zero. The general linear filter and the Butterworth filters of a model use
// it.

#include "RUzod/interp/CFilterBase.h"

#include <vector>

namespace RUzod::DataIO {

class CFilterDirectFormIITransposed : public CFilterBase {
public:
    // Denominator a (na values) and numerator b (nb values), with the initial state z0 (n values).
    CFilterDirectFormIITransposed(int na, const double* a, int nb, const double* b, const double* z0,
                                  bool forwardBackward);
    // With automaticInitialConditions the initial state is the steady state of a unit input; a failure
    // to find it goes to the status and leaves the state at zero.
    CFilterDirectFormIITransposed(int na, const double* a, int nb, const double* b,
                                  bool automaticInitialConditions, bool forwardBackward);
    ~CFilterDirectFormIITransposed() override = default;

    // Single pass. Always succeeds.
    t_ErrVal Filter(int count, const double* in, double* out, const double* z0, int stride) override;
    // Zero-phase filtering: the signal, padded at both ends by 3·(na − 1) samples of odd reflection,
    // is filtered forward, then backward. Fails, leaving out unchanged, unless count > 3·(na − 1).
    t_ErrVal FilterForwardBackward(int count, const double* in, double* out, const double* z0, int stride);
    // The state that a constant unit input leaves in the filter (n values into out).
    t_ErrVal ComputeSteadyStateState(double* out) const;

protected:
    // For the design classes: coefficients are set after construction.
    CFilterDirectFormIITransposed() = default;

    void SetCoefficients(int na, const double* a, int nb, const double* b, const double* z0);
    void SetCoefficientsZeroState(int na, const double* a, int nb, const double* b);
    // Computes the steady state into the template; a failure goes to the status.
    void UseSteadyStateAsInitialState();

private:
    void StoreCoefficients(int na, const double* a, int nb, const double* b);
    void Normalise();
    // The recursion over count samples from the state in z, which it leaves in z.
    void RunAnyOrder(long count, const double* in, double* out, long step);
    template <int N>
    static void RunFixedOrder(const double* b, const double* a, double* z, long count, const double* in,
                              double* out, long step);

    // Workspaces of the zero-phase filtering: the padded signal and the forward pass's output.
    std::vector<double> padded;
    std::vector<double> forward;
};

} // namespace RUzod::DataIO
