#pragma once
// The predictor-corrector iteration that Kivano's interior-point solvers share: the smooth
// convex solver (CNonlinearSolver) and the dense recruitment solver (CMPC) run it over their own
// residuals, objective and Newton systems; the conic solver uses its vector helpers.

#include "RUzod/linalg/MatrixFC.h"
#include "core/t_ErrVal.h"

#include <functional>
#include <iosfwd>

namespace RUzod::Opt {

class CCvxSolverBase;

namespace PrimalDual {

using Vec = LinAlg::MatrixFC<double>;

double Dot(const Vec& a, const Vec& b);
double Norm(const Vec& a);
double MaxAbs(const Vec& a);
// a := b + alpha·c.
void SetSum(Vec& a, const Vec& b, double alpha, const Vec& c);
// The largest step up to alpha that keeps s + step·ds and z + step·dz non-negative.
double StepToBoundary(const Vec& s, const Vec& ds, const Vec& z, const Vec& dz, double alpha);
// The stopping test: both measures below their tolerances and the absolute or a relative gap
// small enough, every tolerance multiplied by scale. The dual measure, the gap and the costs come
// in the units of the objective divided by its scale (CCvxSolverBase::ObjectiveScale). Comparisons
// are strict, so NaN never passes.
bool StoppingTest(double primal, double dual, double gap, double pcost, double dcost,
                  const CCvxSolverBase& tol, double scale);
// One row of an iteration table: the index in width 2 and ":", then the first two values as
// %11.3e and the others as %9.1e, then a line end.
void PrintRow(std::ostream* out, int k, std::initializer_list<double> values);
// The column heads of the iteration tables.
extern const char* const kColumns;

} // namespace PrimalDual

// The line-search settings and the saved iterate of a solver that runs the iteration.
struct PrimalDualSearch {
    PrimalDualSearch(int m, int n, int p);
    // Fresh zero copies for m inequality rows, n variables and p equality rows.
    void ResizeSaved(int m, int n, int p);

    // Step halvings allowed in every backtracking loop.
    int lineSearchMax = 20;
    // The merit line search and the damped centering and corrector rules.
    bool meritSearch = false;
    PrimalDual::Vec xPrev;
    PrimalDual::Vec yPrev;
    PrimalDual::Vec zPrev;
    PrimalDual::Vec sPrev;
};

// One predictor-corrector run over a problem given by its hooks. With w = √(s ⊘ z) the scaling
// of the iterate, the Newton solve answers (Δx, Δy, v) for a right-hand side (bx, by, bz), where
// Δz = v ⊘ w; the solvers differ in how they store the scaling and solve the system.
struct PrimalDualIteration {
    struct Hooks {
        std::function<double()> objective;
        // rx, ry, rz at the current iterate.
        std::function<void(PrimalDual::Vec&, PrimalDual::Vec&, PrimalDual::Vec&)> residuals;
        // Computes the scaling of the current iterate; false when some sᵢ/zᵢ is negative.
        std::function<bool()> scale;
        // 0 when the Newton system is factorised.
        std::function<int()> factor;
        std::function<void(PrimalDual::Vec&, PrimalDual::Vec&, PrimalDual::Vec&)> solve;
        // wᵢ of the current scaling.
        std::function<double(int)> w;
    };

    CCvxSolverBase& solver;
    PrimalDualSearch& search;
    Hooks hooks;
    int criterion;
    const t_ErrVal& backtrackError;
    const t_ErrVal& lineSearchError;

    // Runs from the solver's iterate and leaves the last one in it; records and answers the
    // outcome (the empty value on convergence). A run that ends unconverged (iteration limit, failed
    // factorisation or line search) after some iterate came within 1000 times the tolerances
    // leaves the closest such iterate instead and answers ERR_NEARLY_OPTIMAL. out, when not null,
    // receives the table rows.
    t_ErrVal Run(std::ostream* out);

private:
    struct Work;
    bool BacktrackIntoDomain(const PrimalDual::Vec& dx, double& alpha);
    bool MeritSearch(Work& w, const PrimalDual::Vec& dx, const PrimalDual::Vec& dy, const PrimalDual::Vec& dz,
                     const PrimalDual::Vec& ds, double& alpha, double phi0, double sigma);
};

} // namespace RUzod::Opt
