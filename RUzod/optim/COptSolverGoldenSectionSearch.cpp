/*
 * Searches for a step alpha along basePoint + alpha·u, with the variable bounds turned into extra
 * normalised constraints. LineSearch first shortens the interval by the bounds, then bisects it if
 * its end is infeasible, and finally refines it by comparing objective values. Each trial goes
 * through EvaluateAlongLine, which moves the shared problem, evaluates it and normalises the
 * result. SetBasePoint must therefore be called before a search, and the problem is left at a
 * trial point afterwards.
 */
#include "RUzod/optim/COptSolverGoldenSectionSearch.h"

#include "RUzod/optim/COptProb.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

namespace RUzod::Opt {

namespace {
constexpr double kGolden = 0.381966;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
} // namespace

COptSolverGoldenSectionSearch::COptSolverGoldenSectionSearch(COptProb* problem)
    : COptSolver(problem, true), basePoint(nVar, 0.0) {
    for (std::vector<double>& values : lineValues)
        values.assign(nFun, 0.0);
}

COptSolverGoldenSectionSearch::~COptSolverGoldenSectionSearch() = default;

void COptSolverGoldenSectionSearch::SetBasePoint(const double* values) {
    std::copy(values, values + nVar, basePoint.begin());
}

// The output needs nFun entries: the problem's own functions unscaled, then a lower and an upper
// bound row for each variable. A bound row above 0 means that the bound is violated.
void COptSolverGoldenSectionSearch::NormalizedConstraints(double* output) const {
    const std::uint64_t own = problem->nFun;
    std::copy(problem->funValues.begin(), problem->funValues.begin() + static_cast<std::ptrdiff_t>(own),
              output);
    for (std::uint64_t k = 0; k < nVar; ++k) {
        const double x = problem->x[k];
        const double l = problem->lowerBound[k];
        const double u = problem->upperBound[k];
        // The sign of the bound picks the form, so that a violation stays positive and 0 is never
        // a divisor: l = 2 with x = 1 gives 1 - 0.5 = 0.5, and l = -2 with x = -3 gives 1.5 - 1 =
        // 0.5.
        output[own + 2 * k] = l > 0 ? 1 - x / l : (l < 0 ? x / l - 1 : -x);
        output[own + 2 * k + 1] = u > 0 ? x / u - 1 : (u < 0 ? 1 - x / u : x);
    }
}

void COptSolverGoldenSectionSearch::NormalizedGradients(double* output) const {
    const std::uint64_t own = problem->nFun;
    std::copy(problem->gradients.begin(),
              problem->gradients.begin() + static_cast<std::ptrdiff_t>(own * nVar), output);
    // A bound row depends on its own variable alone, so only that entry is written and the caller
    // must have zeroed the others. The branches are the derivatives of those in
    // NormalizedConstraints and must change with them.
    for (std::uint64_t k = 0; k < nVar; ++k) {
        const double l = problem->lowerBound[k];
        const double u = problem->upperBound[k];
        output[(own + 2 * k) * nVar + k] = l > 0 ? -1 / l : (l < 0 ? 1 / l : -1.0);
        output[(own + 2 * k + 1) * nVar + k] = u > 0 ? 1 / u : (u < 0 ? -1 / u : 1.0);
    }
}

double COptSolverGoldenSectionSearch::LargestConstraint(const double* values) const {
    // Without constraints the answer is -1, which the line search reads as feasible.
    if (nFun <= 1)
        return -1.0;
    return *std::max_element(values + 1, values + nFun);
}

void COptSolverGoldenSectionSearch::LogValues(const char* text, const double* values, std::size_t count,
                                              const char* separator) {
    if (log == nullptr)
        return;
    *log << text;
    for (std::size_t k = 0; k < count; ++k)
        *log << separator << values[k];
    *log << '\n';
}

double COptSolverGoldenSectionSearch::EvaluateAlongLine(double alpha, const double* u, double* buffer,
                                                        double& largestConstraint) {
    for (std::uint64_t i = 0; i < nVar; ++i)
        problem->SetVariable(i, alpha * u[i] + basePoint[i]);
    const bool ok = problem->Evaluate();
    NormalizedConstraints(buffer);
    largestConstraint = LargestConstraint(buffer);
    LogValues("Golden section analysis evaluation return (objective, constraints ...) :", buffer, nFun);
    // Infinity in both results makes a failed analysis count as infeasible and rank behind every
    // finite objective, so the search can go on without a separate error path.
    if (!ok) {
        largestConstraint = kInfinity;
        return kInfinity;
    }
    return buffer[0];
}

double COptSolverGoldenSectionSearch::LineSearch(int maxRefinements, double tolerance, const double* g0,
                                                 const double* u, double previousStep) {
    const double f0 = g0[0];
    const double gmax0 = LargestConstraint(g0);
    std::copy(g0 + 1, g0 + nFun, lineValues[0].begin() + 1);
    // x refers to the problem's live variables, so the bound calculations below must be finished
    // before the first EvaluateAlongLine moves them.
    const std::vector<double>& x = problem->x;
    const std::vector<double>& lower = problem->lowerBound;
    const std::vector<double>& upper = problem->upperBound;

    // A start outside its bounds is only reported; the search continues.
    for (std::uint64_t i = 0; i < nVar; ++i) {
        if (x[i] >= lower[i] && x[i] <= upper[i])
            continue;
        PrintMessage("\nError: Design variable %d with value %lf violates its allowable interval:\n",
                     static_cast<int>(i), x[i]);
        PrintMessage("Allowable range = %lf - %lf\n", lower[i], upper[i]);
    }

    // The interval end, clipped so that no variable leaves its bounds.
    double b = 10.0 * previousStep;
    // Without a previous step the interval follows the ranges: two variables with ranges of 2 give
    // b = sqrt(8) / (2 * sqrt(2)) = 1.
    if (previousStep <= 0.0) {
        double sum = 0.0;
        for (std::uint64_t i = 0; i < nVar; ++i)
            sum += (upper[i] - lower[i]) * (upper[i] - lower[i]);
        b = std::sqrt(sum) / (2.0 * std::sqrt(static_cast<double>(nVar)));
    }
    double d = -kInfinity;
    std::uint64_t e = 0;
    // Finds the variable that would pass one of its bounds by the largest amount at b; a negative
    // d means that there is room left.
    for (std::uint64_t i = 0; i < nVar; ++i) {
        const double di = std::max(x[i] + b * u[i] - upper[i], lower[i] - x[i] - b * u[i]);
        if (di > d) {
            d = di;
            e = i;
        }
    }
    // Shortens b so that this variable, starting within its bounds, lands on the bound: x = 0, u =
    // 0.5, b = 10 and an upper bound of 4 give d = 1, reach = 5 and b = 10 * 4 / 5 = 8.
    if (d > 0.0) {
        const double reach = std::fabs(b * u[e]);
        b = b * (reach - d) / reach;
    }
    if (log != nullptr)
        *log << "Golden section parameter search interval (side constraints only): " << 0 << " .. " << b
             << '\n';

    double gb = 0.0;
    double fb = EvaluateAlongLine(b, u, lineValues[3].data(), gb);
    if (gb > 0.0) {
        // Bisection back to the feasible region.
        // The bisection stops at a hundredth of the previous step (or at the tolerance); while it
        // has found no feasible point it goes on, down to a millionth of a millionth of the
        // interval, rather than answer a step of zero, which would pass for convergence.
        const double threshold = previousStep > 0.0 ? 0.01 * previousStep : tolerance;
        const double finest = 1e-12 * b;
        double a = 0.0;
        bool found = false;
        // Each feasible midpoint becomes a and leaves its values in fb and gb, ready for when a is
        // made the interval end; an infeasible one becomes b.
        while (b - a > threshold || (!found && b > finest)) {
            const double m = 0.5 * (a + b);
            double gm = 0.0;
            const double fm = EvaluateAlongLine(m, u, lineValues[2].data(), gm);
            if (gm <= 0.0) {
                a = m;
                fb = fm;
                gb = gm;
                found = true;
            } else {
                b = m;
            }
        }
        b = a;
        // With no feasible point found, the interval has collapsed to 0 and its end takes the
        // values of the start.
        if (!found) {
            fb = f0;
            gb = gmax0;
        }
    }
    if (log != nullptr)
        *log << "Golden section parameter search interval (final: all constraints): " << 0 << " .. " << b
             << '\n';

    double a = 0.0;
    double l = a + kGolden * (b - a);
    double o = b - kGolden * (b - a);
    double gl = 0.0;
    double go = 0.0;
    double fl = EvaluateAlongLine(l, u, lineValues[1].data(), gl);
    double fo = EvaluateAlongLine(o, u, lineValues[2].data(), go);
    double fa = f0;
    double ga = gmax0;
    // The end must be strictly feasible: one lying exactly on a constraint (gb = 0) goes through
    // the refinement instead.
    if (gb < 0.0 && fb < f0 && fb < fl && fb < fo) {
        LogLine("Golden section search stopped after going \"straight downhill\"");
        return b;
    }

    double count = 15.0;
    // A previousStep of 0.1 and b = 1 give 2.078 * ln(0.0001) = -19.1, truncated to -19, hence 20
    // refinements before the clamp.
    if (previousStep > 0.0)
        count = 1.0 - std::trunc(2.078 * std::log(0.001 * previousStep / b));
    // The clamp must come before the conversion to int, because b = 0 makes the count minus
    // infinity and a negative b makes it NaN.
    count =
        std::isnan(count) ? 1.0 : std::clamp(count, 1.0, static_cast<double>(std::max(maxRefinements, 1)));
    const int refinements = static_cast<int>(count);
    if (log != nullptr)
        *log << "Golden section refinement loop (N=" << refinements << "): " << '\n';

    for (int k = 0; k < refinements; ++k) {
        // Only objective values steer the loop; feasibility is checked in the final choice. Values
        // 5, 3, 4, 6 at a, l, o, b give v = w = 3, and fl < fo sends it left. Values 5, 4, 3, 2
        // give v = 3 and w = 2, so it goes right.
        const double v = std::min({fa, fl, fo});
        const double w = std::min({fl, fo, fb});
        const bool left = v < w || (v == w && fl < fo);
        if (log != nullptr) {
            *log << "  Refinement step: " << k << '\n';
            *log << "    Alpha = " << a << "  " << l << "  " << o << "  " << b << '\n';
            *log << "    f_Alpha = " << fa << "  " << fl << "  " << fo << "  " << fb << '\n';
            // This test only selects the logged text; the loop runs through all its refinements
            // either way.
            bool converged = std::max({fa, fl, fo, fb}) - std::min({fa, fl, fo, fb}) < objectiveTol;
            for (std::uint64_t i = 0; i < nVar && converged; ++i)
                converged = std::fabs((b - a) * u[i]) / range[i] < designTol[i];
            *log << "    Decision : "
                 << (converged ? "Converged in design vars and objective" : (left ? "Go Left" : "Go Right"))
                 << '\n';
        }
        // Drops the part beyond o. The old l takes over the role of o with its values and buffer,
        // so only the new l needs an analysis; b must be copied from o before o is overwritten.
        if (left) {
            b = o;
            fb = fo;
            gb = go;
            o = l;
            fo = fl;
            go = gl;
            lineValues[2] = lineValues[1];
            l = a + kGolden * (o - a);
            fl = EvaluateAlongLine(l, u, lineValues[1].data(), gl);
        } else {
            // The mirror case drops the part before l, and only the new o is analysed.
            a = l;
            fa = fl;
            ga = gl;
            l = o;
            fl = fo;
            gl = go;
            lineValues[1] = lineValues[2];
            o = b - kGolden * (b - l);
            fo = EvaluateAlongLine(o, u, lineValues[2].data(), go);
        }
    }

    // A candidate must be feasible and strictly better than the start and the candidates before
    // it, so ties keep the earlier one. When none qualifies, the answer is a, the left end of the
    // last interval.
    double best = f0;
    double result = a;
    if (ga <= 0.0 && fa < f0)
        best = fa;
    if (gl <= 0.0 && fl < best) {
        best = fl;
        result = l;
    }
    if (go <= 0.0 && fo < best) {
        best = fo;
        result = o;
    }
    if (gb <= 0.0 && fb < best)
        result = b;
    return result;
}

} // namespace RUzod::Opt
