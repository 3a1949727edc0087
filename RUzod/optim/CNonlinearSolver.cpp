/*
 * Connects an objective variant and the KKT layer of the base class to PrimalDualIteration. Both
 * solve entries lead to Iterate, which wraps this object's own methods in hooks and hands them
 * over with the object itself, so the iteration works directly on the shared x, y, z and s. The
 * scale hook writes d, which the w hook reads back. toleranceStudy sits on top and repeats reset
 * and solve with changed tolerances.
 */
#include "RUzod/optim/CNonlinearSolver.h"

#include "RUzod/optim/PrimalDualIteration.h"
#include "core/LogStream.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <sstream>

namespace RUzod::Opt {

using LinAlg::MatrixCCS;
using LinAlg::MatrixFC;

template <class U, class V>
CNonlinearSolver<U, V>::CNonlinearSolver(const U& G, const V& h, const V& A, const V& b)
    : CCvxSolver<U, V>(G, h, A, b), PrimalDualSearch(G.nRow, G.nCol, A.nRow) {}

template <class U, class V> CNonlinearSolver<U, V>::~CNonlinearSolver() = default;

// The saved copies are sized from the current m, n and p, which a derived class may have changed
// since construction, as setInequalities does before it calls reset.
template <class U, class V> void CNonlinearSolver<U, V>::reset(bool /*doIt*/) {
    CCvxSolver<U, V>::reset(true);
    ResizeSaved(this->m, this->n, this->p);
}

template <class U, class V> t_ErrVal CNonlinearSolver<U, V>::solve() {
    return solve(0);
}

// The gradient and the two transposed products add to rx, so it has to be cleared first. ry starts
// as b and the factor -1 turns it into A·x - b.
template <class U, class V> void CNonlinearSolver<U, V>::residuals(V& rx, V& ry, V& rz) {
    rx.Fill(0.0);
    this->gradient(rx);
    this->multiplyG(this->z, rx, 'T', 1.0, 1.0);
    this->multiplyA(this->y, rx, 'T', 1.0, 1.0);
    ry.CopyValues(this->b);
    this->multiplyA(this->x, ry, 'N', 1.0, -1.0);
    rz.CopyValues(this->s);
    rz.SubtractElements(this->h);
    this->multiplyG(this->x, rz, 'N', 1.0, 1.0);
}

template <class U, class V> t_ErrVal CNonlinearSolver<U, V>::solve(int criterion) {
    std::optional<LogStream> record;
    if (this->GetLogTargets().Debug.IsEnabled())
        record.emplace(this->GetLogTargets().Debug);
    // The stream object lives in this frame, so the pointer stays valid for the whole run; null
    // means no trace.
    return Iterate(criterion, record ? &*record : nullptr);
}

template <class U, class V> t_ErrVal CNonlinearSolver<U, V>::Iterate(int criterion, std::ostream* out) {
    if (this->n == 0)
        return this->Finish(t_ErrVal());
    if (out != nullptr)
        *out << "CNonlinearSolver<U,V>::solve(..)\n" << PrimalDual::kColumns << '\n';
    PrimalDualIteration::Hooks hooks;
    hooks.objective = [this] { return objective(); };
    hooks.residuals = [this](V& rx, V& ry, V& rz) { residuals(rx, ry, rz); };
    hooks.scale = [this] {
        // Sets d[i] = sqrt(s[i] / z[i]), for example s = 4 and z = 1 give 2. A negative ratio
        // means that s and z differ in sign: the hook answers false, with the entries before i
        // already overwritten.
        for (int i = 0; i < this->m; ++i) {
            const double ratio = this->s.data[i] / this->z.data[i];
            if (ratio < 0.0)
                return false;
            this->d.data[i] = std::sqrt(ratio);
        }
        return true;
    };
    hooks.factor = [this] { return this->factorKKT(); };
    hooks.solve = [this](V& bx, V& by, V& bz) { this->solveKKTRefined(bx, by, bz); };
    hooks.w = [this](int i) { return this->d.data[i]; };
    PrimalDualIteration iteration{
        *this, *this, std::move(hooks), criterion, Errors::ERR_BACKTRACK, Errors::ERR_LINESEARCH};
    return iteration.Run(out);
}

template <class U, class V> t_ErrVal CNonlinearSolver<U, V>::toleranceStudy(int criterion) {
    const t_ErrVal first = solve(criterion);
    if (first.IsError())
        return first;
    // A copy is needed because reset and the later runs overwrite x.
    const V x0(this->x);
    for (const double factor : {0.1, 10.0}) {
        double cumulative = 1.0;
        for (int pass = 0; pass < 3; ++pass) {
            // Resetting makes each run start afresh instead of from the previous solution. The
            // tolerances survive it, so the factor compounds: 0.1, 0.01, 0.001, then 10, 100,
            // 1000.
            reset(true);
            this->absTol *= factor;
            this->dualTol *= factor;
            this->feasTol *= factor;
            this->relTol *= factor;
            cumulative *= factor;
            const t_ErrVal outcome = solve(criterion);
            std::ostringstream line;
            if (outcome.IsError()) {
                line << "1\n";
            } else {
                double norm = 0.0;
                double largest = 0.0;
                for (int i = 0; i < this->n; ++i) {
                    const double e = x0.data[i] - this->x.data[i];
                    norm += e * e;
                    largest = std::max(largest, std::fabs(e));
                }
                line << "for tol change ";
                for (int k = 0; k < 4; ++k)
                    line << cumulative << ";";
                line << "( " << this->absTol << ", " << this->dualTol << ", " << this->feasTol << ", "
                     << this->relTol << ") "
                     << ": 2-err=" << std::sqrt(norm) << ", maxerr=" << largest << ", iter: " << this->iter
                     << "\n";
            }
            this->PrintMessage("%s", line.str().c_str());
        }
        // Undoes the three multiplications, up to rounding, so that the next factor starts from
        // the original tolerances.
        for (int pass = 0; pass < 3; ++pass) {
            this->absTol /= factor;
            this->dualTol /= factor;
            this->feasTol /= factor;
            this->relTol /= factor;
        }
    }
    this->PrintMessage("solve done\n");
    this->x.CopyValues(x0);
    return first;
}

template class CNonlinearSolver<MatrixCCS<double>, MatrixFC<double>>;
template class CNonlinearSolver<MatrixFC<double>, MatrixFC<double>>;

} // namespace RUzod::Opt
