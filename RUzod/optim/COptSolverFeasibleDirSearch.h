#pragma once
// The gradient-based design optimiser of the design study: a method of feasible directions.
// Each step marks the active constraints, finds a direction that lowers the objective without
// leaving the feasible region to first order (a small linear program), or takes the steepest
// or conjugate descent when nothing is active, and then searches along it.

#include "RUzod/optim/COptSolverGoldenSectionSearch.h"

namespace RUzod::Opt {

// Kinds of search direction.
inline constexpr int kDirectionSubproblem = 0;
inline constexpr int kDirectionSteepest = 1;
inline constexpr int kDirectionConjugate = 2;

class COptSolverFeasibleDirSearch : public COptSolverGoldenSectionSearch {
public:
    // conjugate: conjugate directions when nothing is active (the design study's
    // OptFeasibleDirSearch2); otherwise steepest descent (OptFeasibleDirSearch1).
    COptSolverFeasibleDirSearch(COptProb* problem, bool conjugate);
    ~COptSolverFeasibleDirSearch() override;

    // The base Initialize (false when a variable has no bounds), then a fresh step length and
    // the first line search's bisection tolerance.
    bool Initialize() override;
    // One iteration; false with statusText "analysis failed", "gradient computation failed"
    // (also for gradients that are not finite) or "zero step length".
    bool Step() override;

    // Marks (flags[j] = 1) and counts the constraint functions j = 1..nFun-1 with
    // values[j] >= -activeTol[j].
    int FindActiveSet(const double* values, int* flags);
    // The search direction into direction (nVar); answers its kind. previousDirection is null
    // outside conjugate mode. A subproblem that finds no optimum gives a zero direction.
    int FindDirection(int activeCount, const int* flags, const double* gradients, double* direction,
                      int previousKind, const double* previousDirection, double previousGradNormSq);

    int maxRefinements = 100;
    std::vector<double> direction;
    std::vector<double> unitDirection;
    double stepLength = 0.0;
    std::vector<double> funNormalized;
    std::vector<double> gradNormalized;
    std::vector<int> activeFlags;
    int nActive = 0;
    bool conjugate;
    double prevGradNormSq = 0.0;
    // Only in conjugate mode.
    std::vector<double> prevDirection;
    int prevDirectionKind = kDirectionSubproblem;
    // Bisection tolerance of the first line search.
    double lineTol = 0.0;

private:
    bool Fail(const char* text);
};

} // namespace RUzod::Opt
