#pragma once
// A numerical problem that owns its unknowns: the base of Kivano's nonlinear equation systems
// and optimisation problems.

#include "RUzod/linalg/CMathObject.h"

#include <cstddef>
#include <vector>

namespace RUzod::Opt {

// Holds nUnknowns unknowns (zero at construction). Solvers write trial points through
// SetUnknowns; a problem backed by a model overrides it to push the values into the model too.
class CProbWithUnknowns : public CMathObject {
public:
    // A count above 2147483647 throws boost's numeric positive_overflow.
    explicit CProbWithUnknowns(std::size_t nUnknowns);
    ~CProbWithUnknowns() override;

    // Copies nUnknowns values into the unknowns.
    virtual void SetUnknowns(const double* values);
    // Stores one unknown; answers the unknowns.
    virtual double* SetUnknown(std::size_t i, double value);

    const double* Unknowns() const { return x.data(); }

    std::size_t nUnknowns;
    std::vector<double> x;
};

} // namespace RUzod::Opt
