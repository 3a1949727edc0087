/*
 * Solves for the parameters, coordinates and multipliers of a whole motion at once by a damped
 * Newton iteration on the problem's KKT residual. The setters fill the solver's own vectors, and
 * PushIterate hands these to the problem, which computes residual, objective and step from them.
 * Iterate judges the step taken by the call before it, shortens that step if the residual sum
 * grew, tests for convergence and then takes the next step. Solve resets and repeats Iterate; a
 * caller driving Iterate itself calls Reset first, since step control and status carry over
 * between calls.
 */
#include "RUzod/kinsolve/CKinScaleSolver_NewtonRaphson.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/kinsolve/CKinScaleOptProb.h"
#include "RUzod/kinsolve/CKinematicModel.h"
#include "RUzod/linalg/Matrix.h"

#include <algorithm>
#include <cmath>

namespace AMech {

namespace {

// Below this step length a growing residual sum ends the iteration.
constexpr double minStepLength = 1.0e-6;

} // namespace

// --- CKinematicScaleSolver -----------------------------------------------------------------------

CKinematicScaleSolver::CKinematicScaleSolver(Problem& problemIn) : problem(&problemIn) {}

CKinematicScaleSolver::~CKinematicScaleSolver() = default;

void CKinematicScaleSolver::SetCoordinates(const double*) {
    status = ERR_POSITION_INCOMPLETE;
}

// --- CKinScaleSolver_NewtonRaphson ---------------------------------------------------------------

CKinScaleSolver_NewtonRaphson::CKinScaleSolver_NewtonRaphson(Problem& problemIn)
    : CKinematicScaleSolver(problemIn), nq(problemIn.GetNumCoordinates()),
      nc(problemIn.GetNumHardConstraints()), ne(problemIn.GetNumExtraConstraints()),
      np(problemIn.GetNumParameters()),
      nFrames(static_cast<std::uint64_t>(std::max(problemIn.GetNumFrames(), 0))),
      nUnknowns(nFrames * (nq + nc) + np + ne), stepLength(initialStepLength), q(nFrames * nq, 0.0),
      lambda(nFrames * nc, 0.0), p(np, 0.0), mu(ne, 0.0), delta(nUnknowns, 0.0), r(nUnknowns, 0.0),
      previousResidual(nUnknowns, 0.0) {}

CKinScaleSolver_NewtonRaphson::~CKinScaleSolver_NewtonRaphson() = default;

// Expects nFrames * nq values, frame after frame. The problem does not see them until the next
// PushIterate, and the status stays as it is.
void CKinScaleSolver_NewtonRaphson::SetCoordinates(const double* values) {
    std::copy_n(values, q.size(), q.begin());
}

void CKinScaleSolver_NewtonRaphson::SetParameters(const double* values) {
    std::copy_n(values, p.size(), p.begin());
}

void CKinScaleSolver_NewtonRaphson::SetMultipliers(const double* values) {
    std::copy_n(values, lambda.size(), lambda.begin());
}

void CKinScaleSolver_NewtonRaphson::SetExtraMultipliers(const double* values) {
    if (values)
        std::copy_n(values, mu.size(), mu.begin());
    else
        std::fill(mu.begin(), mu.end(), 0.0);
}

// Gives the iterate after the latest step. Unless the status is empty, its residual has not been
// evaluated yet.
void CKinScaleSolver_NewtonRaphson::GetCoordinates(double* out) const {
    std::copy(q.begin(), q.end(), out);
}

void CKinScaleSolver_NewtonRaphson::GetMultipliers(double* out) const {
    std::copy(lambda.begin(), lambda.end(), out);
}

void CKinScaleSolver_NewtonRaphson::GetExtraMultipliers(double* out) const {
    std::copy(mu.begin(), mu.end(), out);
}

void CKinScaleSolver_NewtonRaphson::GetParameters(double* out) const {
    std::copy(p.begin(), p.end(), out);
}

// Keeps q, lambda, p and mu, so a new run starts from the present iterate. The zero iteration
// count makes the first Iterate skip step control, so the zeroed previousResidualSum is not taken
// for a real sum.
t_ErrVal CKinScaleSolver_NewtonRaphson::Reset() {
    previousResidualSum = 0.0;
    stepLength = initialStepLength;
    std::fill(delta.begin(), delta.end(), 0.0);
    std::fill(r.begin(), r.end(), 0.0);
    std::fill(previousResidual.begin(), previousResidual.end(), 0.0);
    iterationCount = 0;
    status = ERR_POSITION_INCOMPLETE;
    objectiveValue = 0.0;
    return {};
}

t_ErrVal CKinScaleSolver_NewtonRaphson::Solve() {
    Reset();
    for (int i = 0; i < maxIterations; ++i) {
        if (t_ErrVal err = Iterate(); err.IsError())
            return err;
        // Iterate tests for convergence before it steps, so a step taken in the last allowed pass
        // goes untested. With a limit of 1, success means that the starting iterate already met
        // the tolerance.
        if (status.IsEmpty())
            return {};
    }
    return ERR_SCALE_POSITION_MAX_ITERATIONS;
}

void CKinScaleSolver_NewtonRaphson::PushIterate() {
    problem->SetParameters(p.data());
    problem->SetCoordinates(q.data());
    problem->SetMultipliers(lambda.data());
    problem->SetExtraMultipliers(mu.data());
}

// The step vector holds nq coordinate and nc multiplier entries per frame, then np parameters and
// ne extra multipliers. With nq = 3, nc = 2, two frames, np = 1 and ne = 1, frame 1 starts at
// entry 5, its multipliers at 8, p at 10 and mu at 11. A negative factor walks back along the same
// step.
void CKinScaleSolver_NewtonRaphson::MoveIterate(double factor) {
    const std::uint64_t frameSize = nq + nc;
    for (std::uint64_t t = 0; t < nFrames; ++t) {
        const double* step = delta.data() + t * frameSize;
        for (std::uint64_t j = 0; j < nq; ++j)
            q[t * nq + j] += factor * step[j];
        for (std::uint64_t k = 0; k < nc; ++k)
            lambda[t * nc + k] += factor * step[nq + k];
    }
    const double* step = delta.data() + nFrames * frameSize;
    for (std::uint64_t j = 0; j < np; ++j)
        p[j] += factor * step[j];
    for (std::uint64_t l = 0; l < ne; ++l)
        mu[l] += factor * step[np + l];
}

t_ErrVal CKinScaleSolver_NewtonRaphson::EvaluateResidual(const char* label) {
    std::fill(r.begin(), r.end(), 0.0);
    CKinematicModel& model = problem->GetModel();
    const int progressSteps = RUzod::LinAlg::CheckedSize(nFrames + np);
    model.BeginProgress(label, static_cast<std::size_t>(progressSteps));
    if (t_ErrVal err = problem->EvalKKTResidual(r.data()); err.IsError()) {
        PrintMessage("%s\n", err.what());
        return ERR_SCALE_POSITION_FAILED;
    }
    model.EndProgress(nullptr);
    // A NaN anywhere makes both norms NaN, so that it can neither converge nor pass the step
    // control as a decrease.
    largestResidual = 0.0;
    residualSum = 0.0;
    for (const double v : r) {
        const double a = std::abs(v);
        // std::max alone would drop a NaN in its second argument, because comparisons with NaN are
        // false.
        largestResidual = std::isnan(a) || std::isnan(largestResidual) ? NAN : std::max(largestResidual, a);
        residualSum += a;
    }
    return {};
}

t_ErrVal CKinScaleSolver_NewtonRaphson::Iterate() {
    PushIterate();
    if (t_ErrVal err = EvaluateResidual("Evaluating KKT conditions"); err.IsError())
        return err;

    // Step control: halve the step while the residual sum grows (a NaN sum counts as growth).
    if (iterationCount > 0) {
        const auto grows = [this] { return !(residualSum <= previousResidualSum); };
        if (grows()) {
            PrintMessage("Previous AbsSumKinError before decrease of step length: %f\n", previousResidualSum);
            while (grows()) {
                if (stepLength < minStepLength) {
                    PrintMessage("Failed to resolve kinematic constraints. Newton relaxation too small. "
                                 "(final kin. error = %E)\n",
                                 largestResidual);
                    for (std::size_t i = 0; i < r.size(); ++i) {
                        if (std::abs(r[i]) > tolerance)
                            PrintMessage("Constraint no. %li above error tolerance %lf, error = %.13lf.\n",
                                         static_cast<long>(i), tolerance, std::abs(r[i]));
                    }
                    MoveIterate(-stepLength);
                    PushIterate();
                    return ERR_SCALE_POSITION_FAILED;
                }
                // The iterate stands a full stepLength along delta, so going back by the halved
                // length leaves it at the halved step: from 1.0 back by 0.5 to 0.5, then back by
                // 0.25 to 0.25. This needs delta and stepLength unchanged since the step was
                // taken.
                stepLength *= 0.5;
                MoveIterate(-stepLength);
                PushIterate();
                if (t_ErrVal err = EvaluateResidual("Evaluating KKT conditions while decreasing step length");
                    err.IsError())
                    return err;
            }
        } else {
            // Reached when the sum fell or stayed equal. The longer length applies to the next
            // step: 0.25 becomes 0.5, and 0.5 becomes 1.0.
            stepLength = 2.0 * stepLength < 1.0 ? 2.0 * stepLength : 1.0;
        }
    }
    previousResidual = r;
    // Stored after step control, so that all halvings of one step compare with the sum before that
    // step.
    previousResidualSum = residualSum;

    CKinematicModel& model = problem->GetModel();
    model.BeginProgress("Evaluating the objective function",
                        static_cast<std::size_t>(RUzod::LinAlg::CheckedSize(nFrames)));
    if (t_ErrVal err = problem->EvalObjective(objectiveValue, true); err.IsError())
        return err;
    model.EndProgress(nullptr);

    // The objective above is evaluated first, so that it also belongs to the converged iterate.
    // The test is strict: a residual equal to the tolerance does not converge.
    if (tolerance > largestResidual) {
        status = t_ErrVal();
        return {};
    }

    // A NaN residual cannot lead anywhere: the Newton step from it would be NaN as well.
    if (std::isnan(largestResidual)) {
        PrintMessage("Failed to resolve kinematic constraints. The KKT residual is not a number.\n");
        return ERR_SCALE_POSITION_FAILED;
    }

    model.BeginProgress("Calculating a new search direction", 0);
    if (t_ErrVal err = problem->ComputeNewtonStep(delta.data()); err.IsError())
        return err;
    model.EndProgress(nullptr);

    // The step is added, so ComputeNewtonStep must deliver it with the sign that reduces the
    // residual.
    MoveIterate(stepLength);
    PushIterate();
    ++iterationCount;
    return {};
}

} // namespace AMech
