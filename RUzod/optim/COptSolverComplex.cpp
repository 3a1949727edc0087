/*
 * Stores the population of the Complex method and supplies its centroid and its contraction test.
 * Initialize must run first, since it sizes the matrix and vectors that the other methods index,
 * and a derived step must have set best and worst before the test is made.
 */
#include "RUzod/optim/COptSolverComplex.h"

#include "RUzod/optim/COptProb.h"

#include <cmath>

namespace RUzod::Opt {

COptSolverComplex::COptSolverComplex(COptProb* problem, bool boundsAsConstraints)
    : COptSolver(problem, boundsAsConstraints), spread(nVar, 0.0) {}

COptSolverComplex::~COptSolverComplex() = default;

bool COptSolverComplex::Initialize() {
    population = LinAlg::MatrixFR<double>();
    memberValues = LinAlg::Vector<double>();
    centroid = LinAlg::Vector<double>();
    perturbation = LinAlg::Vector<double>();
    if (!COptSolver::Initialize())
        return false;
    // A negative populationSize wraps to a huge count here (-1 becomes 4294967295) and so ends in
    // the overflow exception.
    const std::size_t members = static_cast<std::size_t>(static_cast<unsigned>(populationSize));
    population = LinAlg::MatrixFR<double>(static_cast<std::size_t>(nVar), members);
    memberValues = LinAlg::Vector<double>(members);
    centroid = LinAlg::Vector<double>(static_cast<std::size_t>(nVar));
    perturbation = LinAlg::Vector<double>(static_cast<std::size_t>(nVar));
    LogLine("COptSolverComplex initialized");
    return true;
}

void COptSolverComplex::ComputeCentroid() {
    for (int i = 0; i < population.nRow; ++i) {
        double sum = 0.0;
        for (int j = 0; j < populationSize; ++j)
            if (j != worst)
                sum += population(i, j);
        // The divisor relies on worst being a valid member: values 1, 2 and 6 with worst = 2 give
        // (1 + 2) / 2 = 1.5.
        centroid[i] = sum / (populationSize - 1);
    }
}

bool COptSolverComplex::CheckConvergence() {
    objectiveConverged = objectiveTol > std::fabs(memberValues[best] - memberValues[worst]);
    // The best member is also compared with itself, so each designTol must be above 0 for the test
    // to pass.
    designConverged = true;
    for (int i = 0; i < population.nRow; ++i)
        for (int j = 0; j < populationSize; ++j)
            if (designTol[i] <= std::fabs(population(i, best) - population(i, j)))
                designConverged = false;
    return objectiveConverged && designConverged;
}

} // namespace RUzod::Opt
