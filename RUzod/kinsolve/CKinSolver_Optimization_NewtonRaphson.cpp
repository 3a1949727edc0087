/*
 * Solves for the positions and multipliers at which a problem's optimality conditions vanish, by a
 * damped Newton iteration, then gets velocities and accelerations from linear solves. The unknowns
 * form one vector of size n: nq positions first, then nc multipliers, and `step` is split the same
 * way wherever it is used. Each Newton step tries a sparse factorisation and falls back to a dense
 * one with full pivoting when that fails. The problem evaluates at the state last handed to it, so
 * every change of positions or multipliers must be passed on before the next evaluation. The
 * analyses run in the order position, velocity, acceleration, because the acceleration solve
 * reuses the factors and rank left by the velocity analysis.
 */
#include "RUzod/kinsolve/CKinSolver_Optimization_NewtonRaphson.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/kinsolve/CKinOptProblem.h"
#include "RUzod/kinsolve/CKinematicModel.h"
#include "RUzod/kinsolve/CNonLinEqKKTOptProblem.h"
#include "RUzod/linalg/LUFullPivot.h"
#include "RUzod/linalg/MatrixCCS.h"
#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/optim/CNonLinEqSolverContinuationMethod.h"
#include "RUzod/optim/CNonLinEqSolverContinuationMethodConstRoughStep.h"
#include "RUzod/optim/CNonLinEqSolverContinuationMethodConstStep.h"
#include "RUzod/optim/CNonLinEqSolverContinuationMethodNewtonGSS.h"
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonGSS.h"
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonRelax.h"
#include "RUzod/optim/CNonLinEqSolverTrustRegion.h"
#include "RUzod/sparse/APARDISOFactorObject.h"
#include "RUzod/sparse/UMFPACKFactorObject.h"

#include <boost/numeric/conversion/cast.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace AMech {

using RUzod::LinAlg::MatrixCCS;
using RUzod::LinAlg::MatrixFC;

// The vectors are sized once from the model's counts: with 10 coordinates and 4 hard constraints,
// n is 14 and the Newton matrix is 14 × 14. `velocities` and `accelerations` get nq entries rather
// than nv, since the analyses copy nq solved values into them.
CKinSolver_Optimization_NewtonRaphson::CKinSolver_Optimization_NewtonRaphson(CKinematicModel& modelIn,
                                                                             CKinOptProblem& problemIn)
    : CKinOptSolver(modelIn, problemIn), nq(modelIn.GetNumCoordinates()),
      nv(modelIn.GetNumVelocityCoordinates()), nc(modelIn.GetNumHardConstraints()),
      ncv(modelIn.GetNumVelocityHardConstraints()), n(nq + nc), q(nq), lambda(nc), lambdaDot(nc),
      lambdaDDot(nc), velocities(nq), accelerations(nq), step(n), conditions(n),
      sparseRhs(std::make_unique<MatrixFC<double>>(n, std::size_t{1}, 0.0)),
      sparseSolution(std::make_unique<MatrixFC<double>>(n, std::size_t{1}, 0.0)),
      kktEquations(std::make_unique<CNonLinEqKKTOptProblem>(problemIn)) {
    // The Newton matrix's size must fit the int indices of the tensors and sparse matrices.
    const int size = boost::numeric_cast<int>(n);
    // The conversion above throws when n does not fit an int, so the plain casts of n to int in
    // the dense steps below rely on it having run.
    kkt.GetDims() = {size, size};
    using namespace RUzod::Opt;
    // The general solvers hold this raw pointer while `kktEquations` keeps the ownership, so the
    // system must outlive them all. The analyses below run their own iteration and do not call
    // these solvers.
    CNonLinEqKKTOptProblem* equations = kktEquations.get();
    equationSolvers.push_back(std::make_unique<CNonLinEqSolverNewtonRaphsonRelax>(equations));
    equationSolvers.push_back(std::make_unique<CNonLinEqSolverNewtonRaphsonGSS>(equations));
    equationSolvers.push_back(std::make_unique<CNonLinEqSolverContinuationMethodNewtonGSS>(equations));
    equationSolvers.push_back(std::make_unique<CNonLinEqSolverContinuationMethod>(equations));
    equationSolvers.push_back(std::make_unique<CNonLinEqSolverContinuationMethodConstStep>(equations));
    equationSolvers.push_back(std::make_unique<CNonLinEqSolverContinuationMethodConstRoughStep>(equations));
    equationSolvers.push_back(std::make_unique<CNonLinEqSolverTrustRegion>(equations));
    nonLinEqProblem = equations;
}

// Emptying the list here, before any member is destroyed, keeps the order right wherever the
// members are declared.
CKinSolver_Optimization_NewtonRaphson::~CKinSolver_Optimization_NewtonRaphson() {
    // The general solvers go in the reverse order of their construction, before their system.
    while (!equationSolvers.empty())
        equationSolvers.pop_back();
}

// These values reach only the PARDISO branch of the sparse step; UMFPACK runs without them. They
// are read anew at each factorisation, so a change takes effect at the next Newton step.
void CKinSolver_Optimization_NewtonRaphson::SetSparseSolverSettings(double diagonalEps, int maxRefinements,
                                                                    bool pivoting2x2) {
    sparseDiagonalEps = diagonalEps;
    sparseMaxRefinements = maxRefinements;
    sparsePivoting2x2 = pivoting2x2;
}

// The positions are read back after being set, so `q` starts from what the model reports rather
// than from the caller's array.
void CKinSolver_Optimization_NewtonRaphson::SetPositions(const double* values) {
    model.SetPositions(values);
    model.GetPositions(q.data());
}

// Only the first nv entries are exchanged with callers, though the array holds nq; this needs nv
// to be no larger than nq.
void CKinSolver_Optimization_NewtonRaphson::SetVelocities(const double* v) {
    std::copy_n(v, nv, velocities.begin());
}
void CKinSolver_Optimization_NewtonRaphson::SetAccelerations(const double* a) {
    std::copy_n(a, nv, accelerations.begin());
}
void CKinSolver_Optimization_NewtonRaphson::GetPositions(double* out) const {
    std::copy(q.begin(), q.end(), out);
}
void CKinSolver_Optimization_NewtonRaphson::GetVelocities(double* out) const {
    std::copy_n(velocities.begin(), nv, out);
}
void CKinSolver_Optimization_NewtonRaphson::GetAccelerations(double* out) const {
    std::copy_n(accelerations.begin(), nv, out);
}
double CKinSolver_Optimization_NewtonRaphson::GetKinematicError() const {
    return kinematicError;
}

void CKinSolver_Optimization_NewtonRaphson::SetLambda(const double* v) {
    std::copy_n(v, nc, lambda.begin());
}
// The multiplier rates are exchanged as ncv values but stored in nc slots, so ncv must not exceed
// nc. The velocity analysis overwrites all nc of them.
void CKinSolver_Optimization_NewtonRaphson::SetLambdaDot(const double* v) {
    std::copy_n(v, ncv, lambdaDot.begin());
}
void CKinSolver_Optimization_NewtonRaphson::SetLambdaDDot(const double* v) {
    std::copy_n(v, ncv, lambdaDDot.begin());
}
void CKinSolver_Optimization_NewtonRaphson::GetLambda(double* out) const {
    std::copy(lambda.begin(), lambda.end(), out);
}
void CKinSolver_Optimization_NewtonRaphson::GetLambdaDot(double* out) const {
    std::copy_n(lambdaDot.begin(), ncv, out);
}
void CKinSolver_Optimization_NewtonRaphson::GetLambdaDDot(double* out) const {
    std::copy_n(lambdaDDot.begin(), ncv, out);
}

// --- position analysis ---------------------------------------------------------------------

t_ErrVal CKinSolver_Optimization_NewtonRaphson::DoPositionAnalysis() {
    PrintMessage("CKinSolver_Optimization_NewtonRaphson::DoPositionAnalysis():\n");
    // Zero restarts still means one run, just without the retry loop.
    if (restartAttempts == 0)
        return DoPositionAnalysis_InsideFallbackLoop();
    // Kept because a failed run leaves its last multipliers in `lambda`; every retry starts again
    // from these.
    const std::vector<double> lambda0 = lambda;
    t_ErrVal result;
    for (int attempt = 0;; ++attempt) {
        // The limit counts all runs, the first included: with restartAttempts = 3 there are at
        // most three runs, and the error of the third is returned.
        if (attempt >= restartAttempts) {
            if (result.IsError() && attempt > 0)
                PrintMessage("Failed to solve kinematic optimality conditions and hard constraints after %i "
                             "fallback attemps.\n",
                             attempt);
            break;
        }
        // Only the multipliers are put back. The positions stay where the failed run left them, so
        // a retry pairs the newer positions with the original multipliers and does not simply
        // repeat the first run.
        if (result.IsError()) {
            PrintMessage("Progressing to solve kinematic optimality conditions and hard constraints.\n");
            SetLambda(lambda0.data());
        }
        result = DoPositionAnalysis_InsideFallbackLoop();
        if (result.IsEmpty())
            break;
    }
    return result;
}

// Must be called after each change of `q` or `lambda` and before the next evaluation. As in
// SetPositions, the positions are read back so that `q` agrees with what the problem holds.
void CKinSolver_Optimization_NewtonRaphson::PassState() {
    problem.SetPositions(q.data());
    problem.GetPositions(q.data());
    problem.SetLambda(lambda.data());
}

t_ErrVal CKinSolver_Optimization_NewtonRaphson::EvaluateConditions() {
    const t_ErrVal err = problem.EvalOptimalityConditions(conditions.data());
    if (err.IsError())
        PrintMessage("%s\n", err.what());
    return err;
}

// Computes two measures from the same values: the largest absolute one decides convergence, and
// the sum of absolute ones judges whether a step helped. Values 3, -4 and 1 give an error of 4 and
// a merit of 8.
void CKinSolver_Optimization_NewtonRaphson::MeasureConditions() {
    kinematicError = 0.0;
    merit = 0.0;
    for (double value : conditions) {
        if (std::isnan(value)) {
            // Conditions that cannot be evaluated are infinitely far from holding: a step into
            // them is taken back, and they never count as converged.
            kinematicError = merit = std::numeric_limits<double>::infinity();
            return;
        }
        kinematicError = std::max(kinematicError, std::abs(value));
        merit += std::abs(value);
    }
}

void CKinSolver_Optimization_NewtonRaphson::ReportBadNumbers(const double* values, std::size_t count,
                                                             const char* label) const {
    CMathObject::ReportBadNumbers(GetLogTargets(), values, count, label);
}

// One damped Newton run from the current `q` and `lambda`. The top of the loop judges the previous
// step, shortening it if the merit grew, then tests for convergence; the bottom computes and
// applies the next step. Linear solver failures get a dense second try, while evaluation failures
// end the run.
t_ErrVal CKinSolver_Optimization_NewtonRaphson::DoPositionAnalysis_InsideFallbackLoop() {
    PrintMessage("CKinSolver_Optimization_NewtonRaphson::DoPositionAnalysis_InsideFallbackLoop():\n");
    double factor = relaxation;
    int iteration = 0;
    int rankAttempts = 0;
    double previousMerit = 0.0;
    std::fill(step.begin(), step.end(), 0.0);
    std::fill(conditions.begin(), conditions.end(), 0.0);

    if (maxIterations > 0) {
        PassState();
        if (EvaluateConditions().IsError())
            return ERR_POSITION_INCOMPLETE;
        for (;;) {
            ReportBadNumbers(q.data(), nq, "Positions");
            ReportBadNumbers(lambda.data(), nc, "Lambda");
            ReportBadNumbers(conditions.data(), n, "Phi");
            MeasureConditions();

            // In this mode the full step is taken once and never shortened, whatever it does to
            // the merit.
            if (smallStepFlag) {
                factor = 1.0;
            } else if (iteration > 0 && merit > previousMerit) {
                // The last step made the conditions worse: go back along it until they no longer are.
                while (merit > previousMerit) {
                    // Starting from a factor of 1, the limit is passed after 24 halvings, as 2^-24
                    // is about 6e-8.
                    if (factor < 1e-7) {
                        PrintMessage(
                            "Failed to resolve kinematic optimality conditions and hard constraints. "
                            "Newton relaxation too small. (final error = %E)\n",
                            kinematicError);
                        for (std::size_t k = 0; k < n; ++k)
                            if (std::abs(conditions[k]) > optimalityTolerance)
                                PrintMessage(
                                    "Optimality cond.no. %li above error tolerance %lf, error = %lf.\n",
                                    static_cast<long>(k), optimalityTolerance, std::abs(conditions[k]));
                        // Adding back the part of the step still applied returns to the point
                        // before the step, and passing the state keeps the problem in line with
                        // it.
                        for (std::size_t k = 0; k < nq; ++k)
                            q[k] += factor * step[k];
                        for (std::size_t k = 0; k < nc; ++k)
                            lambda[k] += factor * step[nq + k];
                        PassState();
                        return ERR_POSITION_INCOMPLETE;
                    }
                    // The full old factor has already been subtracted, so adding the halved one
                    // leaves exactly half of the step applied. From 1 to 0.5: q - step + 0.5 step
                    // = q - 0.5 step. No new matrix is needed, only a new evaluation.
                    factor /= 2.0;
                    for (std::size_t k = 0; k < nq; ++k)
                        q[k] += factor * step[k];
                    for (std::size_t k = 0; k < nc; ++k)
                        lambda[k] += factor * step[nq + k];
                    PassState();
                    if (EvaluateConditions().IsError())
                        return ERR_POSITION_INCOMPLETE;
                    ReportBadNumbers(conditions.data(), n, "Phi");
                    MeasureConditions();
                }
            } else if (iteration > 0) {
                // A step accepted without shortening lets the factor recover by doubling, for
                // example 0.25, 0.5, 1. The cap means that a step after the first recovery is
                // never longer than the full Newton step.
                factor = std::min(2.0 * factor, 1.0);
            }
            // Recorded after any shortening, so the next step is measured against the point
            // actually accepted.
            previousMerit = merit;

            // Small-step mode stops after one step without looking at the error. Otherwise a start
            // that already meets the tolerance ends here with no matrix built.
            if (smallStepFlag ? iteration > 0 : kinematicError < optimalityTolerance)
                break;

            kkt.Clear();
            const t_ErrVal kktErr = problem.EvalOptimalityJacobian(kkt);
            if (kktErr.IsError()) {
                PrintMessage("%s\n", kktErr.what());
                return ERR_POSITION_INCOMPLETE;
            }
            ++newtonSteps;
            const t_ErrVal sparseErr = SparseStep();
            // A wrong solver setting is reported at once; any other sparse failure, such as a
            // singular matrix, goes on to the dense step.
            if (sparseErr == ERR_UNKNOWN_LINEAR_SOLVER)
                return sparseErr;
            if (sparseErr.IsEmpty()) {
                // The count of tolerated rank deficiencies starts afresh only when a sparse step
                // succeeds; a dense step of full rank leaves it as it is.
                if (rankAttempts > 0) {
                    PrintMessage(" - attempt successful, kinematic analysis continues.\n");
                    rankAttempts = 0;
                }
            } else {
                const t_ErrVal denseErr = DenseStep(rankAttempts);
                if (denseErr.IsError())
                    return denseErr;
            }

            // The linear system is solved with the conditions themselves as right-hand side, not
            // their negative, hence the subtraction. The shortening code above adds for the same
            // reason.
            for (std::size_t k = 0; k < nq; ++k)
                q[k] -= factor * step[k];
            for (std::size_t k = 0; k < nc; ++k)
                lambda[k] -= factor * step[nq + k];
            PassState();
            ++iteration;
            // Convergence is tested only at the top of the loop, so the step that reaches the
            // limit is not evaluated. A run that needs three steps therefore needs a limit of at
            // least four.
            if (iteration >= maxIterations)
                break;
            if (EvaluateConditions().IsError())
                return ERR_POSITION_INCOMPLETE;
        }
    }

    if (iteration == maxIterations) {
        PrintMessage(
            "Failed to resolve kinematic constraints. Too many iterations used (final kin. error = %E).\n",
            kinematicError);
        return ERR_POSITION_MAX_ITERATIONS;
    }
    // Clearing the status opens the check at the start of the velocity and acceleration analyses.
    positionStatus = t_ErrVal();
    return {};
}

// Solves the Newton system with the chosen sparse library. The factor object lives for this call
// only, so nothing is carried over between steps, and `step` receives the solution only on
// success.
t_ErrVal CKinSolver_Optimization_NewtonRaphson::SparseStep() {
    std::copy(conditions.begin(), conditions.end(), step.begin());
    tripletRows.clear();
    tripletCols.clear();
    tripletValues.clear();
    // The stored entries become row, column and value triplets, from which the compressed column
    // matrix is built.
    for (const auto& [idx, v] : kkt) {
        tripletRows.push_back(idx[0]);
        tripletCols.push_back(idx[1]);
        tripletValues.push_back(v);
    }
    const auto size = static_cast<std::int64_t>(n);
    const MatrixCCS<double> matrix(tripletRows.data(), tripletCols.data(), tripletValues.data(), size, size,
                                   static_cast<std::int64_t>(tripletValues.size()));
    std::copy(conditions.begin(), conditions.end(), sparseRhs->Data());
    ReportBadNumbers(tripletValues.data(), tripletValues.size(), "A");
    ReportBadNumbers(sparseRhs->Data(), n, "b");

    t_ErrVal err;
    if (linearSolver == UMFPACK) {
        RUzod::UMFPACK::FactorObject factors(matrix);
        err = factors.Factorize(matrix);
        if (err.IsEmpty())
            err = factors.Solve(matrix, *sparseSolution, *sparseRhs);
    } else if (linearSolver == PARDISO) {
        RUzod::APARDISO::FactorObject factors(matrix, true, sparseDiagonalEps, sparsePivoting2x2,
                                              sparseMaxRefinements);
        err = factors.Factorize();
        if (err.IsEmpty())
            err = factors.Solve(matrix, *sparseSolution, *sparseRhs);
    } else {
        PrintMessage("unknown solver selected\n");
        return ERR_UNKNOWN_LINEAR_SOLVER;
    }
    ReportBadNumbers(sparseSolution->Data(), n, "x");
    if (err.IsEmpty())
        std::copy_n(sparseSolution->Data(), n, step.begin());
    return err;
}

// Evaluates the matrix again in dense form, as the factorisation overwrites it in place, and
// solves it with full pivoting so that its rank is known. A deficient rank is tolerated a limited
// number of times, because a later iterate may have full rank again.
t_ErrVal CKinSolver_Optimization_NewtonRaphson::DenseStep(int& rankAttempts) {
    ++denseFallbacks;
    const int size = static_cast<int>(n);
    denseKkt.resize(n * n);
    rowPerm.resize(n);
    colPerm.resize(n);
    const t_ErrVal err = problem.EvalOptimalityJacobianDense(denseKkt.data());
    if (err.IsError()) {
        PrintMessage("%s\n", err.what());
        return err;
    }
    const int rank = RUzod::LinAlg::LUFactorFullPivot(denseKkt.data(), size, size, rowPerm.data(),
                                                      colPerm.data(), pivotThreshold, pivotTolerance);
    std::copy(conditions.begin(), conditions.end(), step.begin());
    if (rank < size) {
        // The count is tested before it is raised: with a limit of 5, five deficient
        // factorisations are tolerated and the sixth ends the run.
        if (rankAttempts >= maxRankDeficientAttempts)
            return ERR_KIN_INDETERMINATE;
        ++rankAttempts;
        PrintMessage("Position analysis failed :  %i  independent constraints and %i unknowns\n", rank, size);
        PrintMessage("\n    - attempts to continue (attempt no. %i)\n", rankAttempts);
        // The basic solution of the independent equations: the unknowns beyond the rank stay 0,
        // whether or not the remaining equations are consistent with it.
        RUzod::LinAlg::LUSolveFullPivot(denseKkt.data(), size, size, step.data(), 1, rowPerm.data(),
                                        colPerm.data(), rank, pivotTolerance);
        // The column order tells which unknowns lie beyond the rank: with n = 5 and rank 3, those
        // at colPerm[3] and colPerm[4] take no step. Without this they would keep leftovers of the
        // right-hand side.
        for (int k = rank; k < size; ++k)
            step[colPerm[k]] = 0.0;
        return {};
    }
    const int unsolvable = RUzod::LinAlg::LUSolveFullPivot(
        denseKkt.data(), size, size, step.data(), 1, rowPerm.data(), colPerm.data(), rank, pivotTolerance);
    if (unsolvable >= 1) {
        PrintMessage("Position analysis failed :  %i unsolvable constraint(s) found\n", unsolvable);
        return ERR_KIN_OVERCONSTRAINED;
    }
    return {};
}

// --- velocity and acceleration analysis ----------------------------------------------------

t_ErrVal CKinSolver_Optimization_NewtonRaphson::DoVelocityAnalysis() {
    if (positionStatus.IsError())
        return positionStatus;
    // `step` still holds the last Newton step, so it is cleared before the problem writes the
    // right-hand side.
    std::fill(step.begin(), step.end(), 0.0);
    t_ErrVal err = problem.EvalVelocityRightHandSide(step.data());
    if (err.IsError())
        return err;
    velocityKkt.resize(n * n);
    velocityRowPerm.resize(n);
    velocityColPerm.resize(n);
    err = problem.EvalVelocityJacobianDense(velocityKkt.data());
    if (err.IsError())
        return err;
    const int size = static_cast<int>(n);
    velocityRank = RUzod::LinAlg::LUFactorFullPivot(velocityKkt.data(), size, size, velocityRowPerm.data(),
                                                    velocityColPerm.data(), pivotThreshold, pivotTolerance);
    // Besides full rank, a rank of exactly nq is let through: with nq = 6 and n = 8, ranks 8 and 6
    // go on while 7 is refused.
    if (velocityRank != static_cast<int>(nq) && velocityRank < size) {
        PrintMessage(
            "Velocity and acceleration analysis failed :  %i  independent constraints and %i unknowns\n",
            velocityRank, size);
        return ERR_KIN_INDETERMINATE;
    }
    if (RUzod::LinAlg::LUSolveFullPivot(velocityKkt.data(), size, size, step.data(), 1,
                                        velocityRowPerm.data(), velocityColPerm.data(), velocityRank,
                                        optimalityTolerance) > 0)
        return ERR_KIN_OVERCONSTRAINED;
    std::copy_n(step.begin(), nq, velocities.begin());
    std::copy_n(step.begin() + static_cast<std::ptrdiff_t>(nq), nc, lambdaDot.begin());
    // The problem is given the results before the acceleration analysis asks it for its right-hand
    // side.
    problem.SetVelocities(velocities.data());
    problem.SetLambdaDot(lambdaDot.data());
    velocityStatus = t_ErrVal();
    return {};
}

// Needs a velocity analysis at the same positions first, since it evaluates no matrix of its own
// and solves a new right-hand side with the factors kept from there.
t_ErrVal CKinSolver_Optimization_NewtonRaphson::DoAccelerationAnalysis() {
    if (positionStatus.IsError())
        return positionStatus;
    if (velocityStatus.IsError())
        return velocityStatus;
    std::fill(step.begin(), step.end(), 0.0);
    const t_ErrVal err = problem.EvalAccelerationRightHandSide(step.data());
    if (err.IsError())
        return err;
    const int size = static_cast<int>(n);
    const int unsolvable = RUzod::LinAlg::LUSolveFullPivot(velocityKkt.data(), size, size, step.data(), 1,
                                                           velocityRowPerm.data(), velocityColPerm.data(),
                                                           velocityRank, optimalityTolerance);
    // Unsolvable rows count as a failure only at full rank. With the reduced rank that the
    // velocity analysis lets through, the solution is taken despite them.
    if (unsolvable > 0 && velocityRank >= size)
        return ERR_KIN_OVERCONSTRAINED;
    std::copy_n(step.begin(), nq, accelerations.begin());
    std::copy_n(step.begin() + static_cast<std::ptrdiff_t>(nq), nc, lambdaDDot.begin());
    problem.SetAccelerations(accelerations.data());
    problem.SetLambdaDDot(lambdaDDot.data());
    accelerationStatus = t_ErrVal();
    return {};
}

} // namespace AMech
