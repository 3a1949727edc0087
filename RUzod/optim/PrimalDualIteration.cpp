/*
 * Runs a primal-dual interior-point iteration over x, y, z and s, which live in the solver and are
 * changed in place. Each full pass of Run takes residuals from the hooks, tests for convergence,
 * factorises once and solves twice: a predictor gauges how far the gap can fall, then a corrector
 * aims at the resulting centre. The backtracking helpers move the solver's iterate to trial
 * points, because the hooks read it there, and put it back on success, so the step itself is
 * applied in one place. Within a pass, scale, factor and solve must run in that order.
 */
#include "RUzod/optim/PrimalDualIteration.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/DenseLinAlg.h"
#include "RUzod/optim/CCvxSolverBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>

namespace RUzod::Opt {

namespace PrimalDual {

const char* const kColumns = "     pcost      dcost      gap      pres     dres";

// Empty vectors never reach LinAlg::Dot, so a problem without equality or inequality rows gets 0
// from these products.
double Dot(const Vec& a, const Vec& b) {
    return a.n == 0 ? 0.0 : LinAlg::Dot(a, b);
}

double Norm(const Vec& a) {
    return a.n == 0 ? 0.0 : LinAlg::Nrm2(a);
}

double MaxAbs(const Vec& a) {
    double largest = 0.0;
    for (int k = 0; k < a.n; ++k)
        largest = std::max(largest, std::fabs(a.data[k]));
    return largest;
}

void SetSum(Vec& a, const Vec& b, double alpha, const Vec& c) {
    for (int k = 0; k < a.n; ++k)
        a.data[k] = b.data[k] + alpha * c.data[k];
}

// Only a shrinking component can limit the step: s = 2 with ds = -4 reaches zero at 0.5, so an
// alpha of 1 comes back as 0.5. Without any negative change alpha is answered as given.
double StepToBoundary(const Vec& s, const Vec& ds, const Vec& z, const Vec& dz, double alpha) {
    for (int i = 0; i < s.n; ++i) {
        if (ds.data[i] < 0.0)
            alpha = std::min(alpha, -s.data[i] / ds.data[i]);
        if (dz.data[i] < 0.0)
            alpha = std::min(alpha, -z.data[i] / dz.data[i]);
    }
    return alpha;
}

// The relative gap is taken against pcost only when it is negative and against dcost only when it
// is positive, which keeps both quotients from dividing by zero. A gap of 1e-5 with pcost = -100
// is a relative gap of 1e-7.
bool StoppingTest(double primal, double dual, double gap, double pcost, double dcost,
                  const CCvxSolverBase& tol, double scale) {
    return primal < scale * tol.feasTol && dual < scale * tol.dualTol &&
           (gap < scale * tol.absTol || (pcost < 0.0 && -gap / pcost < scale * tol.relTol) ||
            (dcost > 0.0 && gap / dcost < scale * tol.relTol));
}

void PrintRow(std::ostream* out, int k, std::initializer_list<double> values) {
    if (out == nullptr)
        return;
    char text[32];
    std::snprintf(text, sizeof text, "%2d:", k);
    *out << text;
    int column = 0;
    for (const double value : values) {
        std::snprintf(text, sizeof text, column < 2 ? "%11.3e" : "%9.1e", value);
        *out << text;
        ++column;
    }
    *out << '\n';
}

} // namespace PrimalDual

using namespace PrimalDual;

PrimalDualSearch::PrimalDualSearch(int m, int n, int p)
    : xPrev(n, 1, 0.0), yPrev(p, 1, 0.0), zPrev(m, 1, 0.0), sPrev(m, 1, 0.0) {}

void PrimalDualSearch::ResizeSaved(int m, int n, int p) {
    xPrev.SetSize(n, 1, 0.0);
    yPrev.SetSize(p, 1, 0.0);
    zPrev.SetSize(m, 1, 0.0);
    sPrev.SetSize(m, 1, 0.0);
}

namespace {

bool OutsideDomain(double value) {
    return std::isnan(value) || value == std::numeric_limits<double>::infinity();
}

// The solver's objective scale when it is positive and finite, else 1.
double ObjectiveScaleOf(const CCvxSolverBase& solver) {
    // Zero, negative and NaN scales fail the first comparison and infinity fails the second, so
    // callers can divide by the answer.
    const double scale = solver.ObjectiveScale();
    return scale > 0.0 && std::isfinite(scale) ? scale : 1.0;
}

// How far the measures are from the stopping test, in multiples of their tolerances: below 1 where
// StoppingTest passes with scale 1; NaN when a measure is NaN.
double ToleranceMultiple(double primal, double dual, double gap, double pcost, double dcost,
                         const CCvxSolverBase& tol) {
    double gapMultiple = gap / tol.absTol;
    if (pcost < 0.0)
        gapMultiple = std::min(gapMultiple, -gap / pcost / tol.relTol);
    if (dcost > 0.0)
        gapMultiple = std::min(gapMultiple, gap / dcost / tol.relTol);
    // The worst measure decides: multiples 3, 0.5 and 2 answer 3. NaN is tested separately because
    // std::max and std::min may drop it, depending on argument order.
    const double multiple = std::max({primal / tol.feasTol, dual / tol.dualTol, gapMultiple});
    return std::isnan(gap) || std::isnan(primal) || std::isnan(dual)
               ? std::numeric_limits<double>::quiet_NaN()
               : multiple;
}

// The measures of an answer that is reported as nearly optimal: within this multiple of the
// tolerances.
constexpr double kNearlyOptimal = 1000.0;

} // namespace

// The vectors are sized once per run and overwritten in each pass: residuals first, then the
// predictor direction (names ending in a), then the corrector direction. dza and dz hold the
// solve's v until they are divided by w. c1 and c2 weigh the residual and the gap in the merit
// value.
struct PrimalDualIteration::Work {
    Work(int n, int p, int m)
        : rx(n, 1), ry(p, 1), rz(m, 1), dxa(n, 1), dya(p, 1), dza(m, 1), dsa(m, 1), dx(n, 1), dy(p, 1),
          dz(m, 1), ds(m, 1) {}
    Vec rx, ry, rz;
    Vec dxa, dya, dza, dsa;
    Vec dx, dy, dz, ds;
    double c1 = 0.0;
    double c2 = 0.0;
};

// Halves alpha until the objective is usable at x + alpha·dx; only x moves, since the objective
// hook is the sole thing asked. On success x is back at its start and the caller applies the
// accepted alpha, which may already be shorter than the step given.
bool PrimalDualIteration::BacktrackIntoDomain(const Vec& dx, double& alpha) {
    Vec& x = solver.x;
    search.xPrev.CopyValues(x);
    for (int trial = 0; trial < search.lineSearchMax; ++trial) {
        SetSum(x, search.xPrev, alpha, dx);
        // NaN counts as outside the domain as much as +infinity does.
        if (!OutsideDomain(hooks.objective())) {
            x.CopyValues(search.xPrev);
            return true;
        }
        alpha *= 0.5;
    }
    return false;
}

// Accepts a step once the merit value falls a little below phi0 in proportion to the step: with
// sigma = 0 and alpha = 1 it must be under 0.99·phi0, with alpha = 0.5 under 0.995·phi0. The
// strict comparison makes a NaN merit value fail, so the step is halved again.
bool PrimalDualIteration::MeritSearch(Work& w, const Vec& dx, const Vec& dy, const Vec& dz, const Vec& ds,
                                      double& alpha, double phi0, double sigma) {
    Vec &x = solver.x, &y = solver.y, &z = solver.z, &s = solver.s;
    search.xPrev.CopyValues(x);
    search.yPrev.CopyValues(y);
    search.zPrev.CopyValues(z);
    search.sPrev.CopyValues(s);
    for (int trial = 0; trial < search.lineSearchMax; ++trial) {
        SetSum(x, search.xPrev, alpha, dx);
        SetSum(y, search.yPrev, alpha, dy);
        SetSum(z, search.zPrev, alpha, dz);
        SetSum(s, search.sPrev, alpha, ds);
        hooks.residuals(w.rx, w.ry, w.rz);
        const double phi = w.c1 * Norm(w.rx) + w.c2 * Dot(s, z);
        if ((1.0 - 0.01 * (1.0 - sigma) * alpha) * phi0 > phi) {
            x.CopyValues(search.xPrev);
            y.CopyValues(search.yPrev);
            z.CopyValues(search.zPrev);
            s.CopyValues(search.sPrev);
            // The trials overwrote the residuals in w, and the corrector builds its right-hand
            // side from them, so they are recomputed at the restored iterate.
            hooks.residuals(w.rx, w.ry, w.rz);
            return true;
        }
        alpha *= 0.5;
    }
    return false;
}

t_ErrVal PrimalDualIteration::Run(std::ostream* out) {
    const int n = solver.n, p = solver.p, m = solver.m;
    Vec &x = solver.x, &y = solver.y, &z = solver.z, &s = solver.s;
    auto finish = [this](const t_ErrVal& outcome) {
        solver.status = outcome;
        return outcome;
    };
    // The iterate closest to the stopping test among those within kNearlyOptimal of it. When the
    // run ends without converging (iteration limit, a failed factorisation or line search), that
    // iterate is the answer, reported as nearly optimal, rather than whatever the last steps made
    // of it: near the attainable accuracy an ill-conditioned problem may drift away again.
    double bestMultiple = kNearlyOptimal;
    bool haveBest = false;
    Vec xBest(n, 1), yBest(p, 1), zBest(m, 1), sBest(m, 1);
    auto finishUnconverged = [&](const t_ErrVal& outcome) {
        if (!haveBest)
            return finish(outcome);
        x.CopyValues(xBest);
        y.CopyValues(yBest);
        z.CopyValues(zBest);
        s.CopyValues(sBest);
        return finish(ERR_NEARLY_OPTIMAL);
    };
    // The problem is solved as if its objective were divided by the objective scale: multipliers
    // that start at 1 in those units, and dual measures and gaps in them.
    const double scale = ObjectiveScaleOf(solver);
    solver.objectiveScale = scale;
    // A supplied start has its multipliers converted once into the objective's own units; clearing
    // the flag keeps a later run from scaling them again.
    if (solver.startingIterate) {
        z.Scale(scale);
        y.Scale(scale);
        solver.startingIterate = false;
    }
    Work w(n, p, m);
    hooks.residuals(w.rx, w.ry, w.rz);
    // The starting residuals become the yardsticks for the relative measures. Their floors keep a
    // start that is almost feasible from dividing by a tiny number.
    const double resx0 = std::max(scale, Norm(w.rx));
    const double resy0 = std::max(1.0, Norm(w.ry));
    const double resz0 = std::max(1.0, Norm(w.rz));
    // Each half of the merit value starts at no more than 0.5, so residual and gap begin with
    // comparable weight.
    w.c1 = 0.5 / resx0;
    // Without inequality rows there is no gap to weigh.
    const double startGap = Dot(s, z);
    w.c2 = startGap > 0.0 ? 0.5 / startGap : 0.0;
    if (solver.maxIter < 1)
        return finish(ERR_MAX_ITERATIONS);

    for (int k = 0;;) {
        solver.iter = k;
        // The iterate has moved since the previous pass, and the merit search may have left trial
        // residuals in w.
        hooks.residuals(w.rx, w.ry, w.rz);
        const double nrx = Norm(w.rx);
        const double gap = Dot(s, z);
        const double pcost = hooks.objective();
        const double dcost = pcost + Dot(y, w.ry) + Dot(z, w.rz) - gap;
        const double pres = std::max(Norm(w.rz) / resz0, Norm(w.ry) / resy0);
        const double dres = nrx / resx0;
        PrintRow(out, k, {pcost, dcost, gap, pres, dres});

        double primal = pres;
        double dual = dres;
        // Criterion 1 tests absolute norms, criterion 2 adds the largest single components, and
        // other values keep the measures relative to the start.
        if (criterion == 1) {
            primal = std::max(Norm(w.rz), Norm(w.ry));
            dual = nrx / scale;
        } else if (criterion == 2) {
            primal = std::max(MaxAbs(w.ry), MaxAbs(w.rz));
            dual = std::max(dres, MaxAbs(w.rx) / scale);
        }
        const double scaledGap = gap / scale, scaledPcost = pcost / scale, scaledDcost = dcost / scale;
        if (StoppingTest(primal, dual, scaledGap, scaledPcost, scaledDcost, solver, 1.0))
            return finish(t_ErrVal());
        const double multiple = ToleranceMultiple(primal, dual, scaledGap, scaledPcost, scaledDcost, solver);
        // A NaN multiple fails this comparison, so a broken iterate never replaces the saved one.
        if (multiple < bestMultiple) {
            bestMultiple = multiple;
            haveBest = true;
            xBest.CopyValues(x);
            yBest.CopyValues(y);
            zBest.CopyValues(z);
            sBest.CopyValues(s);
        }
        // This exit uses finish directly, so the current iterate stays in the solver even when a
        // better one was saved.
        if (!hooks.scale())
            return finish(ERR_UNSPECIFIED);
        if (hooks.factor() != 0)
            return finishUnconverged(ERR_SINGULAR_KKT);

        // Predictor.
        w.dxa.CopyValues(w.rx);
        w.dya.CopyValues(w.ry);
        w.dza.CopyValues(w.rz);
        w.dza.SubtractElements(s);
        hooks.solve(w.dxa, w.dya, w.dza);
        for (int i = 0; i < m; ++i) {
            const double wi = hooks.w(i);
            // ds must be formed before dza is divided, because it needs v itself. With s = 4, z =
            // 1, w = 2 and v = -1, ds is -2 and dz is -0.5, so s·dz + z·ds = -4 = -s·z, the
            // linearised aim of a zero product.
            w.dsa.data[i] = -(s.data[i] + wi * w.dza.data[i]);
            w.dza.data[i] /= wi;
        }
        double alpha = StepToBoundary(s, w.dsa, z, w.dza, 1.0);
        if (!BacktrackIntoDomain(w.dxa, alpha))
            return finishUnconverged(backtrackError);
        // Both searches of this pass compare with phi0, which is valid because each one starts
        // from the same restored iterate.
        const double phi0 = w.c1 * nrx + w.c2 * gap;
        if (search.meritSearch && !MeritSearch(w, w.dxa, w.dya, w.dza, w.dsa, alpha, phi0, 0.0))
            return finishUnconverged(lineSearchError);

        // Centering.
        double predicted = 0.0;
        for (int i = 0; i < m; ++i)
            predicted += (s.data[i] + alpha * w.dsa.data[i]) * (z.data[i] + alpha * w.dza.data[i]);
        // The share of the gap that would remain after the predictor step; without inequality rows
        // the gap is 0 and must not be divided by.
        const double ratio = m > 0 ? predicted / gap : 0.0;
        // Cubing trusts a good predictor and centres after a poor one: a ratio of 0.1 gives 0.001,
        // a ratio of 0.9 gives 0.729. The merit search caps the latter at 0.45, which keeps 1 -
        // sigma positive for its damping and decrease test.
        double sigma = ratio * ratio * ratio;
        if (search.meritSearch)
            sigma = std::min(sigma, 0.5 * ratio);

        // Corrector.
        const double damping = search.meritSearch ? 1.0 - sigma : 1.0;
        w.dx.CopyValues(w.rx);
        w.dy.CopyValues(w.ry);
        w.dx.Scale(damping);
        w.dy.Scale(damping);
        for (int i = 0; i < m; ++i) {
            // The target is sigma times the average product gap/m, divided by zᵢ to put it in
            // units of s: gap = 2, m = 2, sigma = 0.1 and zᵢ = 0.5 give 0.2. The second-order term
            // corrects for the product of the predictor's own changes.
            const double target = (gap / z.data[i]) * (sigma / m);
            const double secondOrder = search.meritSearch ? 0.0 : (w.dza.data[i] / z.data[i]) * w.dsa.data[i];
            w.dz.data[i] = target + damping * w.rz.data[i] - s.data[i] - secondOrder;
        }
        hooks.solve(w.dx, w.dy, w.dz);
        // Target and second-order term must match those of the right-hand side above, or ds and dz
        // would belong to different equations. As in the predictor, ds is taken while dz still
        // holds v.
        for (int i = 0; i < m; ++i) {
            const double wi = hooks.w(i);
            const double target = (gap / z.data[i]) * (sigma / m);
            const double secondOrder = search.meritSearch ? 0.0 : (w.dza.data[i] / z.data[i]) * w.dsa.data[i];
            w.ds.data[i] = target - (w.dz.data[i] * wi + s.data[i]) - secondOrder;
            w.dz.data[i] /= wi;
        }
        // Stopping at 99% of the way keeps s and z strictly positive, which the divisions by zᵢ
        // and the scaling need: s = 1 with ds = -2 gives 0.495 and leaves s = 0.01.
        alpha = 0.99 * StepToBoundary(s, w.ds, z, w.dz, 1.0);
        if (!BacktrackIntoDomain(w.dx, alpha))
            return finishUnconverged(backtrackError);
        if (search.meritSearch && !MeritSearch(w, w.dx, w.dy, w.dz, w.ds, alpha, phi0, sigma))
            return finishUnconverged(lineSearchError);

        // All four vectors move from the restored iterate by the same final alpha.
        LinAlg::Axpy(w.dx, x, alpha);
        LinAlg::Axpy(w.dy, y, alpha);
        LinAlg::Axpy(w.dz, z, alpha);
        LinAlg::Axpy(w.ds, s, alpha);
        ++k;
        if (k >= solver.maxIter)
            return finishUnconverged(ERR_MAX_ITERATIONS);
    }
}

} // namespace RUzod::Opt
