#pragma once
// The Complex method on the polynomial penalty form of a design problem: the design study's
// OptComplexPenalty and the Complex path of force-dependent kinematics.

#include "RUzod/optim/COptSolverComplex.h"

namespace RUzod::Opt {

// Random numbers come from the process-wide generator (core/RuntimeRandom.h), which the
// constructor seeds with the current time in seconds (or KIVANO_RANDOM_SEED, see
// RuntimeSeedFromClock); reseed it after construction for a repeatable run.
class COptSolverComplexPenalty : public COptSolverComplex {
public:
    // problem: the penalty form (bounds are not constraints here). failedValue: the objective
    // recorded for a member whose analysis fails.
    COptSolverComplexPenalty(COptProb* problem, double failedValue);
    ~COptSolverComplexPenalty() override;

    bool Initialize() override;
    // Replaces the worst member: reflected through the centroid of the others, or, when the
    // member replaced last is still the worst, pulled towards the best member and the centroid
    // with a random perturbation that shrinks with the repeats. Always true.
    bool Step() override;
    // A failed analysis records failedValue and sets statusText, and still answers true.
    bool EvaluateMember(int member) override;
    // Member 0 is the problem's current design; the others are spread at random around it
    // within ±spread.
    bool InitPopulation() override;

    double failedValue;

private:
    // 2u - 1 for the next u = RuntimeRand()/32767, in [-1, 1].
    static double RandomSign();
};

} // namespace RUzod::Opt
