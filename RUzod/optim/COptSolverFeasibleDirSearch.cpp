/*
 * Improves a design by one search direction and one line search per step. Step evaluates the
 * design, marks the active constraints, evaluates the gradients and hands both to FindDirection;
 * the unit direction then goes to LineSearch, whose result is applied and evaluated again.
 * stepLength is carried over to size the next search interval, and conjugate mode also carries
 * over the last direction and squared gradient norm. Entry 0 of the function arrays is the
 * objective, and gradients hold one row of nVar values per function.
 */
#include "RUzod/optim/COptSolverFeasibleDirSearch.h"

#include "RUzod/optim/COptProb.h"
#include "RUzod/optim/SolveLinearProgram.h"

#include <cmath>
#include <cstdint>
#include <ostream>

namespace RUzod::Opt {

COptSolverFeasibleDirSearch::COptSolverFeasibleDirSearch(COptProb* problem, bool conjugate)
    : COptSolverGoldenSectionSearch(problem), direction(nVar, 0.0), unitDirection(nVar, 0.0),
      funNormalized(nFun, 0.0), gradNormalized(nFun * nVar, 0.0), activeFlags(nFun, 0), conjugate(conjugate) {
    if (conjugate)
        prevDirection.assign(nVar, 0.0);
}

COptSolverFeasibleDirSearch::~COptSolverFeasibleDirSearch() = default;

bool COptSolverFeasibleDirSearch::Initialize() {
    if (!COptSolver::Initialize())
        return false;
    // A previous step of 0 makes the first LineSearch derive its interval from the variable
    // ranges.
    stepLength = 0.0;
    double sum = 0.0;
    for (std::uint64_t i = 0; i < nVar; ++i) {
        const double width = problem->upperBound[i] - problem->lowerBound[i];
        sum += width * width;
    }
    lineTol = 1e-5 * std::sqrt(sum);
    LogLine("COptSolverFeasibleDirSearch initialized");
    return true;
}

int COptSolverFeasibleDirSearch::FindActiveSet(const double* values, int* flags) {
    int count = 0;
    for (std::uint64_t j = 1; j < nFun; ++j) {
        if (log != nullptr)
            *log << "DefActive = " << values[j] << "  " << activeTol[j] << '\n';
        // With an activeTol of 0.05, a value of -0.03 counts as active although the constraint is
        // still met, and -0.08 does not.
        flags[j] = values[j] >= -activeTol[j] ? 1 : 0;
        count += flags[j];
    }
    return count;
}

int COptSolverFeasibleDirSearch::FindDirection(int activeCount, const int* flags, const double* gradients,
                                               double* dir, int previousKind, const double* previousDirection,
                                               double previousGradNormSq) {
    const int n = static_cast<int>(nVar);
    std::vector<double> g(gradients, gradients + nFun * nVar);
    // One variable leaves only the sign to choose: a gradient of -3 gives +1. Constraints are left
    // to the line search in this case.
    if (n == 1) {
        // A stationary point gives no direction.
        dir[0] = g[0] == 0.0 ? 0.0 : -(g[0] / std::fabs(g[0]));
        return kDirectionSteepest;
    }
    if (activeCount > 0) {
        if (log != nullptr) {
            *log << activeCount
                 << "active constraints - Finding search direction from active constraints and variable box "
                    "constraints\n";
            *log << "Active constraints (zero based indices): ";
            for (std::uint64_t j = 1; j < nFun; ++j)
                if (flags[j] != 0)
                    *log << "  " << (j - 1);
            *log << '\n';
        }
        double norm = 0.0;
        for (int i = 0; i < n; ++i)
            norm += g[i] * g[i];
        norm = std::sqrt(norm);
        // Only the objective row is scaled to unit length, and a zero gradient is left alone to
        // avoid dividing by zero. g is a copy, so the caller's gradients, needed later for the
        // conjugate norm, stay untouched.
        if (norm > 0.0)
            for (int i = 0; i < n; ++i)
                g[i] /= norm;

        // Variables y = (d + 1, z + 1) >= 0; every row r·(d, z) <= b becomes r·y <= b + Σr.
        const int columns = n + 1;
        std::vector<double> A;
        std::vector<double> b;
        // Appends one row in the shifted form: gradient (0.6, 0.8) with z coefficient -1 and bound
        // 0 has the coefficient sum 0.4, so the stored bound is 0.4.
        auto addRow = [&](const double* gradient, double zCoefficient, double rhs) {
            double sum = zCoefficient;
            for (int i = 0; i < n; ++i) {
                A.push_back(gradient[i]);
                sum += gradient[i];
            }
            A.push_back(zCoefficient);
            b.push_back(rhs + sum);
        };
        // Each gradient row keeps gradient·d at or below z, so a negative z means that the
        // objective and the active constraints all fall to first order.
        addRow(g.data(), -1.0, 0.0);
        for (std::uint64_t j = 1; j < nFun; ++j)
            if (flags[j] != 0)
                addRow(g.data() + j * nVar, -1.0, 0.0);
        std::vector<double> unit(n, 0.0);
        // These rows cap each component at d <= 1, stored as y <= 2, while y >= 0 already keeps it
        // at -1 or above. Without the cap a descent direction could be scaled up without end.
        for (int i = 0; i < n; ++i) {
            unit[i] = 1.0;
            addRow(unit.data(), 0.0, 1.0);
            unit[i] = 0.0;
        }
        const int rows = static_cast<int>(b.size());
        std::vector<std::int16_t> kinds(rows, 1);
        std::vector<double> c(columns, 0.0);
        c[n] = 1.0;
        std::vector<double> y(columns, 0.0);
        const int status =
            SolveLinearProgram(columns, rows, kinds.data(), y.data(), b.data(), c.data(), A.data());
        // Any other status yields a zero direction, which Step reports as a failure.
        const bool solved = status == kLPOptimal || status == kLPOptimalNegative;
        for (int i = 0; i < n; ++i)
            dir[i] = solved ? y[i] - 1.0 : 0.0;
        return kDirectionSubproblem;
    }

    double gradNormSq = 0.0;
    for (int i = 0; i < n; ++i) {
        dir[i] = -g[i];
        gradNormSq += g[i] * g[i];
    }
    // After a subproblem direction the conjugate sequence starts afresh, and a zero previous norm
    // is excluded because it divides beta. A squared norm that falls from 16 to 4 gives beta =
    // 0.25.
    if (previousKind != kDirectionSubproblem && previousGradNormSq != 0.0 && previousDirection != nullptr) {
        const double beta = gradNormSq / previousGradNormSq;
        double slope = 0.0;
        for (int i = 0; i < n; ++i) {
            dir[i] += beta * previousDirection[i];
            slope += dir[i] * g[i];
        }
        // The combined direction is kept only if it still points downhill; otherwise the loop
        // below restores steepest descent.
        if (slope < 0.0) {
            if (log != nullptr)
                *log << "No active constraints - using conjugate descent direction (beta = " << beta << ")\n";
            return kDirectionConjugate;
        }
        for (int i = 0; i < n; ++i)
            dir[i] = -g[i];
    }
    LogLine("No active constraints - using steepest descent direction");
    return kDirectionSteepest;
}

bool COptSolverFeasibleDirSearch::Fail(const char* text) {
    // Only the pointer is kept, so the text must stay alive, as the string literals passed by Step
    // do.
    statusText = text;
    if (log != nullptr)
        *log << "COptSolverFeasibleDirSearch : " << text << '\n';
    return false;
}

bool COptSolverFeasibleDirSearch::Step() {
    LogLine("COptSolverFeasibleDirSearch :  Optimization step started");
    RecordStart();
    if (!problem->Evaluate())
        return Fail("analysis failed");
    NormalizedConstraints(funNormalized.data());
    SetBasePoint(problem->x.data());
    nActive = FindActiveSet(funNormalized.data(), activeFlags.data());
    if (!problem->EvaluateGradients())
        return Fail("gradient computation failed");
    for (double value : problem->gradients)
        if (!std::isfinite(value))
            return Fail("gradient computation failed");
    // NormalizedGradients writes a single entry in each bound row, so the remaining entries must
    // already be 0.
    std::fill(gradNormalized.begin(), gradNormalized.end(), 0.0);
    NormalizedGradients(gradNormalized.data());
    LogValues("Gradient (normalized) : ", gradNormalized.data(), gradNormalized.size());

    // Outside conjugate mode these arguments switch the conjugate branch off. The old
    // prevDirectionKind is read for the call before the result replaces it.
    prevDirectionKind =
        FindDirection(nActive, activeFlags.data(), gradNormalized.data(), direction.data(),
                      conjugate ? prevDirectionKind : kDirectionSubproblem,
                      conjugate ? prevDirection.data() : nullptr, conjugate ? prevGradNormSq : 0.0);
    LogValues("Search vector : ", direction.data(), direction.size(), " ");
    double length = 0.0;
    for (double component : direction)
        length += component * component;
    length = std::sqrt(length);
    // The negated comparison rejects NaN along with zero.
    if (!(length > 0.0) || !std::isfinite(length))
        return Fail("zero step length");

    for (std::uint64_t i = 0; i < nVar; ++i)
        unitDirection[i] = direction[i] / length;
    // LineSearch measures the room to the bounds from problem->x, so the variables must stand at
    // the base point when it starts.
    problem->SetVariables(basePoint.data());
    stepLength = LineSearch(maxRefinements, lineTol, funNormalized.data(), unitDirection.data(), stepLength);

    if (log != nullptr)
        *log << "Updating design, new values : ";
    // The line search leaves the problem at a trial point, so the chosen step has to be set and
    // evaluated again before convergence is tested.
    for (std::uint64_t j = 0; j < nVar; ++j) {
        const double value = unitDirection[j] * stepLength + basePoint[j];
        problem->SetVariable(j, value);
        if (log != nullptr)
            *log << "  " << value;
    }
    if (log != nullptr)
        *log << '\n';
    if (!problem->Evaluate())
        return Fail("analysis failed");
    NormalizedConstraints(funNormalized.data());
    stepLength = std::fabs(stepLength);
    CheckConvergence();
    // The direction is stored unscaled, because beta is a ratio of unscaled gradient norms.
    if (conjugate) {
        prevDirection = direction;
        prevGradNormSq = 0.0;
        for (std::uint64_t i = 0; i < nVar; ++i)
            prevGradNormSq += gradNormalized[i] * gradNormalized[i];
    }
    LogLine("COptSolverFeasibleDirSearch : Optimization step finished");
    return true;
}

} // namespace RUzod::Opt
