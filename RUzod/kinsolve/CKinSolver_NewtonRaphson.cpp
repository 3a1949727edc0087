#include "RUzod/kinsolve/CKinSolver_NewtonRaphson.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/kinsolve/CKinematicModel.h"
#include "RUzod/linalg/LUFullPivot.h"
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonRelax.h"

#include <boost/numeric/conversion/cast.hpp>

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace AMech {

namespace {

int ToInt(std::size_t count) {
    return boost::numeric_cast<int>(count);
}

bool FitsInt(std::size_t count) {
    return count <= static_cast<std::size_t>(std::numeric_limits<int>::max());
}

// The largest magnitude of the values, NaN (the first NaN's magnitude) when one of them is NaN so
// that a NaN never passes for convergence, and the sum of the magnitudes in their order: both in
// one walk over the values, two at a time, kept in registers (each magnitude is its value with the
// sign bit cleared, as std::abs makes it). The magnitudes are never negative, so their sum is NaN
// exactly when one of them is (no two infinities of opposite signs meet): only then is the first
// NaN looked for.
void Magnitudes(const double* values, std::size_t count, double& largest, double& sum) {
    const __m128d signCleared = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    __m128d tops = _mm_setzero_pd();
    double total = 0.0;
    std::size_t k = 0;
    for (; k + 1 < count; k += 2) {
        const __m128d magnitudes = _mm_and_pd(_mm_loadu_pd(values + k), signCleared);
        total += _mm_cvtsd_f64(magnitudes);
        total += _mm_cvtsd_f64(_mm_unpackhi_pd(magnitudes, magnitudes));
        tops = _mm_max_pd(tops, magnitudes);
    }
    double top = std::max(_mm_cvtsd_f64(tops), _mm_cvtsd_f64(_mm_unpackhi_pd(tops, tops)));
    if (k < count) {
        const double magnitude = std::abs(values[k]);
        total += magnitude;
        top = std::max(top, magnitude);
    }
    if (std::isnan(total)) {
        for (std::size_t j = 0; j < count; ++j) {
            const double magnitude = std::abs(values[j]);
            if (std::isnan(magnitude)) {
                top = magnitude;
                break;
            }
        }
    }
    largest = top;
    sum = total;
}

// x[k] -= s · d[k] for k < n, two at a time: each number by the same product and difference.
void SubtractScaled(double* x, double s, const double* d, std::size_t n) {
    const __m128d scale = _mm_set1_pd(s);
    std::size_t k = 0;
    for (; k + 1 < n; k += 2)
        _mm_storeu_pd(x + k, _mm_sub_pd(_mm_loadu_pd(x + k), _mm_mul_pd(scale, _mm_loadu_pd(d + k))));
    if (k < n)
        x[k] -= s * d[k];
}

// What `solve` answers; when it fails or throws, `undo` runs first.
template <typename Solve, typename Undo> t_ErrVal UndoneOnFailure(Solve&& solve, Undo&& undo) {
    t_ErrVal solved;
    try {
        solved = solve();
    } catch (...) {
        undo();
        throw;
    }
    if (solved.IsError())
        undo();
    return solved;
}

} // namespace

CKinSolver_NewtonRaphson::CKinSolver_NewtonRaphson(CKinematicModel& kinematicModel)
    : CKinematicSolver(kinematicModel), nq(kinematicModel.GetNumCoordinates()),
      nv(kinematicModel.GetNumVelocityCoordinates()), m(kinematicModel.GetNumConstraintRows()),
      mv(kinematicModel.GetNumVelocityConstraintRows()), mPos(std::max(m, nq)), q(nq, 0.0), v(nv, 0.0),
      a(nv, 0.0), zeroAccelerations(nv, 0.0), qBeforeStep(nq, 0.0), step(std::max(nq + m, nv + mv), 0.0),
      constraints(m, 0.0), nonLinEqModel(kinematicModel) {
    // The dense routines take int sizes: a system whose dense Jacobians exceed them is solved through
    // the structured sparse factorisations only, and one without a structure cannot be solved.
    denseFits = FitsInt(mPos * nq) && FitsInt(mv * nv);
    nonLinEqProblem = &nonLinEqModel;
    // A square system whose model knows its Jacobians' structure is ordered once here and
    // assembled straight into the sparse factorisation's values; the dense Jacobians are formed
    // only when the sparse factorisation refuses a matrix (or is switched off).
    // The ordering of a structure that the model holds ordered already is copied: ordering a long
    // chain's structure afresh costs as much as many factorisations.
    const auto order = [&kinematicModel](RUzod::SparseRowLU& lu, bool velocity, std::size_t n,
                                         const std::vector<int>& starts, const std::vector<int>& cols) {
        const RUzod::SparseRowLU* ordered = kinematicModel.GetOrderedConstraintJacobian(velocity);
        if (ordered != nullptr && ordered->HasStructure(n, starts, cols) && lu.SetStructureAs(*ordered))
            return true;
        return lu.SetStructure(n, starts, cols);
    };
    std::vector<int> rowStarts, columns;
    // The position Jacobian is factorised where the model offers it a place with its structure,
    // starting from no factors, as in a factorisation of the solver's own.
    if (m == nq && kinematicModel.GetConstraintJacobianStructure(rowStarts, columns)) {
        RUzod::SparseRowLU* shared = kinematicModel.GetSharedPositionFactorisation();
        if (shared != nullptr && shared->HasStructure(nq, rowStarts, columns)) {
            shared->ForgetFactors();
            positionFactors = shared;
            positionStructured = true;
        } else {
            positionStructured = order(positionLU, false, nq, rowStarts, columns);
        }
    }
    // The velocity Jacobian is factorised where the model offers it a place with its structure,
    // so that the model keeps the step's factors.
    if (mv == nv && kinematicModel.GetVelocityConstraintJacobianStructure(rowStarts, columns)) {
        RUzod::SparseRowLU* shared = kinematicModel.GetSharedVelocityFactorisation();
        if (shared != nullptr && shared->HasStructure(nv, rowStarts, columns)) {
            velocityFactors = shared;
            velocityStructured = true;
        } else {
            velocityStructured = order(velocityLU, true, nv, rowStarts, columns);
        }
    }
    if (!positionStructured)
        SizeDensePosition();
    if (!velocityStructured)
        SizeDenseVelocity();
}

void CKinSolver_NewtonRaphson::SizeDensePosition() {
    jacobian.resize(static_cast<std::size_t>(ToInt(mPos * nq)));
    rowPerm.resize(nq + m + 1);
    colPerm.resize(nq + m + 1);
}

void CKinSolver_NewtonRaphson::SizeDenseVelocity() {
    velocityJacobian.resize(static_cast<std::size_t>(ToInt(mv * nv)));
    velocityRowPerm.resize(nv + mv + 1);
    velocityColPerm.resize(nv + mv + 1);
}

CKinSolver_NewtonRaphson::~CKinSolver_NewtonRaphson() = default;

RUzod::Opt::CNonLinEqSolverNewtonRaphsonRelax& CKinSolver_NewtonRaphson::GetNonLinEqSolver() {
    if (nonLinEqSolver == nullptr)
        nonLinEqSolver = std::make_unique<RUzod::Opt::CNonLinEqSolverNewtonRaphsonRelax>(&nonLinEqModel);
    return *nonLinEqSolver;
}

void CKinSolver_NewtonRaphson::SetPositions(const double* positions) {
    CKinematicSolver::SetPositions(positions);
    std::copy(positions, positions + nq, q.begin());
}

void CKinSolver_NewtonRaphson::SetVelocities(const double* velocities) {
    CKinematicSolver::SetVelocities(velocities);
    std::copy(velocities, velocities + nv, v.begin());
}

void CKinSolver_NewtonRaphson::SetAccelerations(const double* accelerations) {
    CKinematicSolver::SetAccelerations(accelerations);
    std::copy(accelerations, accelerations + nv, a.begin());
}

void CKinSolver_NewtonRaphson::GetPositions(double* out) const {
    std::copy(q.begin(), q.end(), out);
}

void CKinSolver_NewtonRaphson::GetVelocities(double* out) const {
    std::copy(v.begin(), v.end(), out);
}

void CKinSolver_NewtonRaphson::GetAccelerations(double* out) const {
    std::copy(a.begin(), a.end(), out);
}

void CKinSolver_NewtonRaphson::WritePositions() {
    model.SetPositions(q.data());
}

t_ErrVal CKinSolver_NewtonRaphson::EvaluateConstraints() {
    t_ErrVal err = model.EvalConstraints(constraints.data());
    if (err.IsError())
        return err;
    Magnitudes(constraints.data(), m, kinematicError, kinematicErrorSum);
    return {};
}

void CKinSolver_NewtonRaphson::ClearPositionStepTail() {
    // Rows beyond the constraints' up to the factorised rows and the coordinates are zero; the
    // solves read no further.
    const std::size_t used = std::max(mPos, nq);
    if (used > m)
        std::fill(step.begin() + static_cast<std::ptrdiff_t>(m),
                  step.begin() + static_cast<std::ptrdiff_t>(used), 0.0);
}

void CKinSolver_NewtonRaphson::ClearVelocityStep(std::size_t from) {
    // The right-hand side of the velocity and acceleration solves: the constraint rows, and room
    // for the coordinates when they outnumber the rows. The solves read no further.
    const std::size_t used = std::max(mv, nv);
    if (used > from)
        std::fill(step.begin() + static_cast<std::ptrdiff_t>(from),
                  step.begin() + static_cast<std::ptrdiff_t>(used), 0.0);
}

int CKinSolver_NewtonRaphson::SolveWithPositionFactors() {
    if (positionSparse)
        return positionFactors->Solve(step.data()) ? 0 : 1;
    return RUzod::LinAlg::LUSolveFullPivot(jacobian.data(), ToInt(mPos), ToInt(nq), step.data(), 1,
                                           rowPerm.data(), colPerm.data(), positionRank, solveTolerance);
}

t_ErrVal CKinSolver_NewtonRaphson::PolishPositions() {
    constexpr int kMaxRounds = 3;
    const double target = 1e-6 * positionTolerance;
    for (int round = 0; round < kMaxRounds && kinematicError > target; ++round) {
        const double before = kinematicError;
        const double beforeSum = kinematicErrorSum;
        std::copy(constraints.begin(), constraints.end(), step.begin());
        ClearPositionStepTail();
        if (SolveWithPositionFactors() > 0)
            return {};
        qBeforeStep = q;
        for (std::size_t k = 0; k < nq; ++k)
            q[k] -= step[k];
        WritePositions();
        if (t_ErrVal err = EvaluateConstraints(); err.IsError())
            return err;
        if (kinematicError < 0.1 * before)
            continue;
        if (!(kinematicError <= before)) {
            // No gain: the converged positions stand.
            q = qBeforeStep;
            WritePositions();
            kinematicError = before;
            kinematicErrorSum = beforeSum;
        }
        break;
    }
    return {};
}

t_ErrVal CKinSolver_NewtonRaphson::FinishPositionAnalysis(int iterations) {
    if (iterations == maxIterations) {
        PrintMessage("Failed to resolve kinematic constraints. Too many iterations used (final kin. error = "
                     "%E).\n",
                     kinematicError);
        return ERR_POSITION_MAX_ITERATIONS;
    }
    positionStatus = t_ErrVal();
    return positionStatus;
}

t_ErrVal CKinSolver_NewtonRaphson::DenseNewtonStep(int& attempts) {
    const int rows = ToInt(mPos);
    const int cols = ToInt(nq);
    const int rank = RUzod::LinAlg::LUFactorFullPivot(jacobian.data(), rows, cols, rowPerm.data(),
                                                      colPerm.data(), pivotThreshold, pivotTolerance);
    positionRank = rank;
    if (rank == cols) {
        if (attempts > 0) {
            PrintMessage(" - attempt successfull, kinematic analysis continues.\n");
            attempts = 0;
        }
    } else {
        if (attempts >= maxAttempts)
            return ERR_KIN_INDETERMINATE;
        PrintMessage("Position analysis failed :  %i  independent constraints and %i unknowns\n", rank, cols);
        ++attempts;
        PrintMessage("    - attemps to continue (attempt no. %i)\n", attempts);
    }

    const int unsolvable = RUzod::LinAlg::LUSolveFullPivot(
        jacobian.data(), rows, cols, step.data(), 1, rowPerm.data(), colPerm.data(), rank, solveTolerance);
    if (unsolvable > 0) {
        PrintMessage("Position analysis failed :  %i unsolvable constraint(s) found\n", unsolvable);
        if (rank < cols) {
            PrintMessage("WARNING  :  System is kinematically indeterminate\n");
            return ERR_KIN_INDETERMINATE;
        }
        return ERR_KIN_OVERCONSTRAINED;
    }
    return {};
}

t_ErrVal CKinSolver_NewtonRaphson::DenseTooLarge(const char* analysis, std::size_t rows, std::size_t cols) {
    PrintMessage(
        "%s analysis failed :  the Jacobian needs the dense factorisation, and its %i x %i entries are "
        "too many for it\n",
        analysis, ToInt(rows), ToInt(cols));
    return ERR_KIN_INDETERMINATE;
}

t_ErrVal CKinSolver_NewtonRaphson::FactorPositionJacobian() {
    if (sparseFactorisation && positionStructured) {
        if (t_ErrVal err = model.EvalConstraintJacobianValues(positionFactors->Values()); err.IsError())
            return err;
        positionSparse = positionFactors->FactorValues();
        if (!positionSparse) {
            if (!denseFits)
                return DenseTooLarge("Position", mPos, nq);
            SizeDensePosition();
            positionFactors->ScatterDense(jacobian.data());
        }
        return {};
    }
    if (!denseFits)
        return DenseTooLarge("Position", mPos, nq);
    SizeDensePosition();
    if (t_ErrVal err = model.EvalConstraintJacobianDense(jacobian.data()); err.IsError())
        return err;
    std::fill(jacobian.begin() + static_cast<std::ptrdiff_t>(m * nq), jacobian.end(), 0.0);
    positionSparse =
        sparseFactorisation && !positionStructured && m == nq && positionLU.Factor(jacobian.data(), nq);
    return {};
}

t_ErrVal CKinSolver_NewtonRaphson::FactorVelocityJacobian() {
    if (sparseFactorisation && velocityStructured) {
        if (t_ErrVal err = model.EvalVelocityConstraintJacobianValues(velocityFactors->Values());
            err.IsError())
            return err;
        velocitySparse = velocityFactors->FactorValues();
        if (!velocitySparse) {
            if (!denseFits)
                return DenseTooLarge("Velocity", mv, nv);
            SizeDenseVelocity();
            velocityFactors->ScatterDense(velocityJacobian.data());
        }
        return {};
    }
    if (!denseFits)
        return DenseTooLarge("Velocity", mv, nv);
    SizeDenseVelocity();
    if (t_ErrVal err = model.EvalVelocityConstraintJacobianDense(velocityJacobian.data()); err.IsError())
        return err;
    velocitySparse = sparseFactorisation && !velocityStructured && mv == nv &&
                     velocityLU.Factor(velocityJacobian.data(), nv);
    return {};
}

t_ErrVal CKinSolver_NewtonRaphson::DoPositionAnalysis() {
    // Only a successful analysis marks the positions as solved.
    positionStatus = ERR_POSITION_INCOMPLETE;
    double s = relaxation;
    // The step vector is written before it is read: each Newton step fills it afresh.
    int i = 0;
    int attempts = 0;
    double previousSum = 0.0;
    if (maxIterations <= 0)
        return FinishPositionAnalysis(0);

    for (;;) {
        // After a step the model holds the new positions already.
        if (i == 0)
            WritePositions();
        if (t_ErrVal err = EvaluateConstraints(); err.IsError())
            return err;

        // Step control.
        if (smallStepFlag) {
            s = 1.0;
        } else if (i > 0 && !(kinematicErrorSum <= previousSum)) {
            // The last step made the constraint error grow (or undefined): go back along it.
            while (!(kinematicErrorSum <= previousSum)) {
                if (s < 1e-5) {
                    PrintMessage("Failed to resolve kinematic constraints (final kin. error = %E)\n",
                                 kinematicError);
                    // Back to the positions before the step, exactly.
                    q = qBeforeStep;
                    WritePositions();
                    return ERR_POSITION_CONSTRAINTS;
                }
                s /= 2.0;
                for (std::size_t k = 0; k < nq; ++k)
                    q[k] += s * step[k];
                WritePositions();
                if (t_ErrVal err = EvaluateConstraints(); err.IsError())
                    return err;
            }
        } else if (i > 0) {
            s = std::min(2.0 * s, 1.0);
        }
        previousSum = kinematicErrorSum;

        // Convergence is tested before a step only.
        if (smallStepFlag ? i > 0 : kinematicError < positionTolerance && (i > 0 || !predictedStart)) {
            if (predictedStart && !smallStepFlag)
                if (t_ErrVal err = PolishPositions(); err.IsError())
                    return err;
            return FinishPositionAnalysis(i);
        }

        std::copy(constraints.begin(), constraints.end(), step.begin());
        ClearPositionStepTail();
        ++positionSteps;
        if (t_ErrVal err = FactorPositionJacobian(); err.IsError())
            return err;
        if (positionSparse) {
            if (attempts > 0) {
                PrintMessage(" - attempt successfull, kinematic analysis continues.\n");
                attempts = 0;
            }
            positionFactors->Solve(step.data());
        } else if (t_ErrVal err = DenseNewtonStep(attempts); err.IsError()) {
            return err;
        }

        qBeforeStep = q;
        SubtractScaled(q.data(), s, step.data(), nq);
        WritePositions();
        ++i;
        if (i >= maxIterations)
            return FinishPositionAnalysis(i);
    }
}

t_ErrVal CKinSolver_NewtonRaphson::DoVelocityAnalysis() {
    if (positionStatus.IsError())
        return positionStatus;
    velocityStatus = ERR_VELOCITY_INCOMPLETE;
    accelerationStatus = ERR_ACCELERATION_INCOMPLETE;
    // The rows at rest, told by the model (every row written) without moving it where it can;
    // otherwise the zero velocities are set and the rows evaluated there. The velocities are
    // zeros wherever they are set before they are solved.
    ClearVelocityStep(mv);
    const bool told = model.EvalVelocityConstraintsAtRest(step.data());
    if (!told) {
        ClearVelocityStep(0);
        std::fill(v.begin(), v.end(), 0.0);
        model.SetVelocities(v.data());
        if (t_ErrVal err = model.EvalVelocityConstraints(step.data()); err.IsError())
            return err;
    }
    const auto setAtRest = [this, told] {
        if (!told)
            return;
        std::fill(v.begin(), v.end(), 0.0);
        model.SetVelocities(v.data());
    };
    // A failed analysis leaves the model at rest, as the evaluation at rest would have.
    if (t_ErrVal solved = UndoneOnFailure([this] { return SolveVelocityStep(); }, setAtRest);
        solved.IsError())
        return solved;
    return FinishVelocityAnalysis();
}

t_ErrVal CKinSolver_NewtonRaphson::SolveVelocityStep() {
    if (t_ErrVal err = FactorVelocityJacobian(); err.IsError())
        return err;
    const int rows = ToInt(mv);
    const int cols = ToInt(nv);
    if (velocitySparse) {
        velocityRank = cols;
        velocityFactors->Solve(step.data());
        return {};
    }
    velocityRank =
        RUzod::LinAlg::LUFactorFullPivot(velocityJacobian.data(), rows, cols, velocityRowPerm.data(),
                                         velocityColPerm.data(), pivotThreshold, pivotTolerance);
    if (velocityRank < cols) {
        PrintMessage(
            "Velocity and acceleration analysis failed :  %i  independent constraints and %i unknowns\n",
            velocityRank, cols);
        return ERR_KIN_INDETERMINATE;
    }
    const int unsolvable = RUzod::LinAlg::LUSolveFullPivot(velocityJacobian.data(), rows, cols, step.data(),
                                                           1, velocityRowPerm.data(), velocityColPerm.data(),
                                                           velocityRank, solveTolerance);
    if (unsolvable > 0)
        return ERR_KIN_OVERCONSTRAINED;
    return {};
}

t_ErrVal CKinSolver_NewtonRaphson::FinishVelocityAnalysis() {
    // Two at a time: the negation flips the sign bit alone, as unary minus does.
    const __m128d sign = _mm_set1_pd(-0.0);
    std::size_t k = 0;
    for (; k + 1 < nv; k += 2)
        _mm_storeu_pd(v.data() + k, _mm_xor_pd(_mm_loadu_pd(step.data() + k), sign));
    if (k < nv)
        v[k] = -step[k];
    // The acceleration analysis starts from zero accelerations.
    model.SetVelocitiesBeforeZeroAccelerations(v.data());
    velocityStatus = t_ErrVal();
    return velocityStatus;
}

t_ErrVal CKinSolver_NewtonRaphson::DoAccelerationAnalysis() {
    if (positionStatus.IsError())
        return positionStatus;
    if (velocityStatus.IsError())
        return velocityStatus;
    accelerationStatus = ERR_ACCELERATION_INCOMPLETE;
    // The accelerations are zeros from the analysis' start until the solve gives them; a failed
    // analysis leaves them so.
    const auto leaveAtZero = [this] { std::fill(a.begin(), a.end(), 0.0); };
    if (t_ErrVal solved = UndoneOnFailure([this] { return SolveAccelerations(); }, leaveAtZero);
        solved.IsError())
        return solved;

    if (m > nq || mv > nv) {
        const std::size_t redundant = std::max(m > nq ? m - nq : 0, mv > nv ? mv - nv : 0);
        PrintMessage(
            "WARNING  :  %s. Additional constraints appear to be dependent (%i redundant constraint(s) "
            "found), so analysis completed successfully.\n",
            ERR_KIN_INDETERMINATE.what(), ToInt(redundant));
    }
    accelerationStatus = t_ErrVal();
    return accelerationStatus;
}

t_ErrVal CKinSolver_NewtonRaphson::SolveAccelerations() {
    ClearVelocityStep(0);
    model.SetZeroAccelerations(zeroAccelerations.data());

    if (t_ErrVal err = model.EvalAccelerationRHS(step.data()); err.IsError())
        return err;
    const int rows = ToInt(mv);
    const int cols = ToInt(nv);
    if (velocitySparse) {
        velocityFactors->Solve(step.data());
    } else {
        const int unsolvable = RUzod::LinAlg::LUSolveFullPivot(
            velocityJacobian.data(), rows, cols, step.data(), 1, velocityRowPerm.data(),
            velocityColPerm.data(), velocityRank, solveTolerance);
        if (unsolvable > 0 && velocityRank >= cols)
            return ERR_KIN_OVERCONSTRAINED;
    }

    std::copy(step.begin(), step.begin() + static_cast<std::ptrdiff_t>(nv), a.begin());
    model.SetAccelerations(a.data());
    return {};
}

} // namespace AMech
