/*
 * Solves a convex problem with a nonlinear objective by a primal-dual iteration. Both solve
 * overloads end in Iterate, which hands the shared iteration a set of hooks for the objective, the
 * residuals, the scaling and the KKT solves; the hooks work on this object's own iterates.
 * toleranceStudy repeats the solve under tighter and looser tolerances and logs how far the
 * solution moves.
 */
#include "RUzod/CNonlinearSolver.h"

#include "RUzod/PrimalDualIteration.h"
#include "core/LogStream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>

namespace RUzod::Opt {

using LinAlg::MatrixCCS;
using LinAlg::MatrixFC;

template <class U, class V>
CNonlinearSolver<U, V>::CNonlinearSolver(const U& G, const V& h, const V& A, const V& b)
    : CCvxSolver<U, V>(G, h, A, b), xPrev(G.nCol, 1, 0.0), yPrev(A.nRow, 1, 0.0), zPrev(G.nRow, 1, 0.0),
      sPrev(G.nRow, 1, 0.0) {}

template <class U, class V> CNonlinearSolver<U, V>::~CNonlinearSolver() = default;

// The flag is ignored: the base is reset with true, and then the previous iterates are resized and
// zeroed.
template <class U, class V> void CNonlinearSolver<U, V>::reset(bool /*doIt*/) {
    CCvxSolver<U, V>::reset(true);
    xPrev.SetSize(n, 1, 0.0);
    yPrev.SetSize(p, 1, 0.0);
    zPrev.SetSize(m, 1, 0.0);
    sPrev.SetSize(m, 1, 0.0);
}

template <class U, class V> t_ErrVal CNonlinearSolver<U, V>::solve() {
    return solve(0);
}

// Gives rx = gradient + Gᵀz + Aᵀy, ry = Ax − b and rz = s + Gx − h at the current iterates. Each
// vector gets its starting value first, as the products are accumulated onto it.
template <class U, class V> void CNonlinearSolver<U, V>::residuals(V& rx, V& ry, V& rz) {
    rx.Fill(0.0);
    this->gradient(rx);
    this->multiplyG(z, rx, 'T', 1.0, 1.0);
    this->multiplyA(y, rx, 'T', 1.0, 1.0);
    ry.CopyValues(this->b);
    this->multiplyA(x, ry, 'N', 1.0, -1.0);
    rz.CopyValues(s);
    rz.SubtractElements(this->h);
    this->multiplyG(x, rz, 'N', 1.0, 1.0);
}

template <class U, class V> t_ErrVal CNonlinearSolver<U, V>::solve(int criterion) {
    // The stream lives in this frame for the whole iteration; with debug logging off it is not
    // built and Iterate gets a null pointer.
    std::optional<LogStream> record;
    if (this->GetLogTargets().Debug.IsEnabled())
        record.emplace(this->GetLogTargets().Debug);
    return Iterate(criterion, record ? &*record : nullptr);
}

template <class U, class V> t_ErrVal CNonlinearSolver<U, V>::Iterate(int criterion, std::ostream* out) {
    if (n == 0)
        return this->Finish(t_ErrVal());
    if (out != nullptr)
        *out << "CNonlinearSolver<U,V>::solve(..)\n" << PrimalDual::kColumns << '\n';
    PrimalDualIteration::Hooks hooks;
    hooks.objective = [this] { return objective(); };
    hooks.residuals = [this](V& rx, V& ry, V& rz) { residuals(rx, ry, rz); };
    hooks.scale = [this] {
        // Stores d = sqrt(s / z) per row, so s = 4 and z = 1 give 2. A negative ratio has no real
        // root; the hook then returns false with the later entries of d still old.
        for (int i = 0; i < m; ++i) {
            const double ratio = s.data[i] / z.data[i];
            if (ratio < 0.0)
                return false;
            d.data[i] = std::sqrt(ratio);
        }
        return true;
    };
    hooks.factor = [this] { return this->factorKKT(); };
    hooks.solve = [this](V& bx, V& by, V& bz) { this->solveKKTRefined(bx, by, bz); };
    // Reads back what the scale hook stored, so it depends on a successful scale before it.
    hooks.w = [this](int i) { return d.data[i]; };
    PrimalDualIteration iteration{*this,
                                  std::move(hooks),
                                  criterion,
                                  lineSearchMax,
                                  meritSearch,
                                  xPrev,
                                  yPrev,
                                  zPrev,
                                  sPrev,
                                  Errors::ERR_BACKTRACK,
                                  Errors::ERR_LINESEARCH};
    return iteration.Run(out);
}

template <class U, class V> t_ErrVal CNonlinearSolver<U, V>::toleranceStudy(int criterion) {
    const t_ErrVal first = solve(criterion);
    if (first.IsError())
        return first;
    const V x0(x);
    // The cumulative factors run through 0.1, 0.01 and 0.001, then 10, 100 and 1000.
    for (const double factor : {0.1, 10.0}) {
        double cumulative = 1.0;
        for (int pass = 0; pass < 3; ++pass) {
            reset(true);
            absTol *= factor;
            dualTol *= factor;
            feasTol *= factor;
            relTol *= factor;
            cumulative *= factor;
            const t_ErrVal outcome = solve(criterion);
            std::ostringstream line;
            if (outcome.IsError()) {
                line << "1\n";
            } else {
                // Differences of 3 and −4 from the first solution give a 2-norm of 5 and a largest
                // error of 4.
                double norm = 0.0;
                double largest = 0.0;
                for (int i = 0; i < n; ++i) {
                    const double e = x0.data[i] - x.data[i];
                    norm += e * e;
                    largest = std::max(largest, std::fabs(e));
                }
                line << "for tol change ";
                for (int k = 0; k < 4; ++k)
                    line << cumulative << ";";
                line << "( " << absTol << ", " << dualTol << ", " << feasTol << ", " << relTol << ") "
                     << ": 2-err=" << std::sqrt(norm) << ", maxerr=" << largest << ", iter: " << iter << "\n";
            }
            this->PrintMessage("%s", line.str().c_str());
        }
        // Undoes the three multiplications, up to rounding, so the next factor does not build on
        // this one.
        for (int pass = 0; pass < 3; ++pass) {
            absTol /= factor;
            dualTol /= factor;
            feasTol /= factor;
            relTol /= factor;
        }
    }
    this->PrintMessage("solve done\n");
    // The first solution goes back into x, and the caller gets the first run's result whatever the
    // later runs returned.
    x.CopyValues(x0);
    return first;
}

// The member templates are defined in this source file, so other files can link only against the
// type pairs instantiated here.
template class CNonlinearSolver<MatrixCCS<double>, MatrixFC<double>>;
template class CNonlinearSolver<MatrixFC<double>, MatrixFC<double>>;

} // namespace RUzod::Opt
