#pragma once
// The Complex method after Box: a population of design points in which the worst member is
// reflected through the centroid of the others, step by step, until the population contracts.

#include "RUzod/linalg/MatrixFR.h"
#include "RUzod/linalg/Vector.h"
#include "RUzod/optim/COptSolver.h"

namespace RUzod::Opt {

class COptSolverComplex : public COptSolver {
public:
    COptSolverComplex(COptProb* problem, bool boundsAsConstraints);
    ~COptSolverComplex() override;

    // Rebuilds the population storage for populationSize members (releasing that of a previous
    // run); false when the base Initialize fails. Sizes above 2147483647 throw boost's numeric
    // positive_overflow.
    bool Initialize() override;
    // The objective spread between the best and the worst member below objectiveTol, and every
    // member within designTol[i] of the best member in every variable i (absolute spreads).
    bool CheckConvergence() override;

    // Evaluates member j into memberValues[j].
    virtual bool EvaluateMember(int member) = 0;
    // Fills and evaluates the whole population.
    virtual bool InitPopulation() = 0;

    // The centroid of all members but the worst.
    void ComputeCentroid();

    // Number of members: at least nVar + 1 (the owner checks).
    int populationSize = 0;
    // Half-width of the random initial population per variable.
    std::vector<double> spread;
    // Positive constant of the repeat factor; a value below 1 counts as 1.
    int repeatConstant = 0;
    // Consecutive steps in which the same member stayed the worst.
    int repeatCount = 0;
    // Reflection coefficient.
    double reflection = 0.0;
    // Member j's variable i at row i, column j.
    LinAlg::MatrixFR<double> population;
    LinAlg::Vector<double> memberValues;
    LinAlg::Vector<double> centroid;
    LinAlg::Vector<double> perturbation;
    int best = -1;
    // The member replaced in the last step.
    int worst = -1;
};

} // namespace RUzod::Opt
