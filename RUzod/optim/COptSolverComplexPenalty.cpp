/*
 * Runs the Complex method on a single penalised objective. Initialize sizes the population,
 * InitPopulation fills it, and each Step then ranks the members by memberValues, moves the worst
 * one and evaluates it again. Every evaluation writes the member into the shared problem, so after
 * a step the problem holds the member moved last, not necessarily the best one.
 */
#include "RUzod/optim/COptSolverComplexPenalty.h"

#include "RUzod/optim/COptProb.h"
#include "core/RuntimeRandom.h"

#include <algorithm>
#include <cmath>

namespace RUzod::Opt {

namespace {
const char* const kAnalysisFailed = "analysis failed";
}

COptSolverComplexPenalty::COptSolverComplexPenalty(COptProb* problem, double failedValue)
    : COptSolverComplex(problem, false), failedValue(failedValue) {
    RuntimeSeedFromClock();
}

COptSolverComplexPenalty::~COptSolverComplexPenalty() = default;

double COptSolverComplexPenalty::RandomSign() {
    return 2.0 * (RuntimeRand() / static_cast<double>(RuntimeRandMax)) - 1.0;
}

bool COptSolverComplexPenalty::Initialize() {
    if (!COptSolverComplex::Initialize())
        return false;
    // No member has index -1, so the first Step takes the reflection branch, which also resets
    // repeatCount.
    worst = -1;
    LogLine("COptSolverComplexPenalty initialized");
    return true;
}

bool COptSolverComplexPenalty::EvaluateMember(int member) {
    for (std::uint64_t i = 0; i < nVar; ++i)
        problem->SetVariable(i, population(static_cast<int>(i), member));
    if (problem->Evaluate()) {
        memberValues[member] = problem->funValues[0];
    } else {
        statusText = kAnalysisFailed;
        if (log != nullptr)
            *log << "COptSolverComplexPenalty : " << kAnalysisFailed << '\n';
        memberValues[member] = failedValue;
    }
    return true;
}

bool COptSolverComplexPenalty::InitPopulation() {
    for (std::uint64_t k = 0; k < nVar; ++k)
        population(static_cast<int>(k), 0) = problem->x[k];
    EvaluateMember(0);
    // The spread is centred on column 0, because problem->x no longer keeps the start design once
    // other members are evaluated.
    for (int j = 1; j < populationSize; ++j) {
        for (int k = 0; k < population.nRow; ++k)
            population(k, j) = RandomSign() * spread[k] + population(k, 0);
        EvaluateMember(j);
    }
    return true;
}

bool COptSolverComplexPenalty::Step() {
    LogLine("COptSolverComplexPenalty :  Optimization step started");
    best = 0;
    int w = 0;
    for (int j = 1; j < populationSize; ++j) {
        if (memberValues[j] < memberValues[best])
            best = j;
        if (memberValues[j] > memberValues[w])
            w = j;
    }
    if (w == worst) {
        ++repeatCount;
        ComputeCentroid();
        const double c = std::max(repeatConstant, 1);
        // With c = 4 the first repeat gives q = 1 and r = 1, so the member moves halfway to the
        // centroid without perturbation. The fifth gives q = 4 / 8 = 0.5 and r = 0.25, so it moves
        // halfway to 0.75 best + 0.25 centroid, plus the perturbation.
        const double q = c / (repeatCount + c - 1.0);
        const double r = std::pow(q, 1.0 / q);
        const double sign = RandomSign();
        for (int i = 0; i < population.nRow; ++i) {
            perturbation[i] = (centroid[i] - population(i, best)) * (1.0 - r) * sign;
            population(i, worst) =
                ((1.0 - r) * population(i, best) + r * centroid[i] + population(i, worst)) * 0.5 +
                perturbation[i];
        }
    } else {
        worst = w;
        repeatCount = 0;
        ComputeCentroid();
        // With reflection 1.3, centroid 2 and a worst value of 5, the new value is 2.3 * 2 - 1.3 *
        // 5 = -1.9, on the far side of the centroid.
        for (int i = 0; i < population.nRow; ++i)
            population(i, worst) = (reflection + 1.0) * centroid[i] - reflection * population(i, worst);
    }
    EvaluateMember(worst);
    CheckConvergence();
    LogLine("COptSolverComplexPenalty : Optimization step finished");
    return true;
}

} // namespace RUzod::Opt
