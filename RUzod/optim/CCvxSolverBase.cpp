/*
 * Sets up the primal-dual iterate at construction, restores it on reset, and records each finished
 * solve's outcome as the status.
 */
#include "RUzod/optim/CCvxSolverBase.h"

#include "RUzod/ErrorValues.h"

namespace RUzod::Opt {

CCvxSolverBase::CCvxSolverBase(int m, int n, int p)
    : m(m), n(n), p(p), x(n, 1, 0.0), y(p, 1, 0.0), z(m, 1, 1.0), s(m, 1, 1.0), status(ERR_NOT_RUN) {}

CCvxSolverBase::~CCvxSolverBase() = default;

// Tolerances, iter and objectiveScale keep their values.
void CCvxSolverBase::reset(bool doIt) {
    if (!doIt)
        return;
    x.SetSize(n, 1, 0.0);
    y.SetSize(p, 1, 0.0);
    // Strictly positive z and s keep the scaling √(s/z) defined; it starts at 1.
    z.SetSize(m, 1, 1.0);
    s.SetSize(m, 1, 1.0);
    status = ERR_NOT_RUN;
    startingIterate = true;
}

t_ErrVal CCvxSolverBase::Finish(const t_ErrVal& outcome) {
    status = outcome;
    return outcome;
}

} // namespace RUzod::Opt
