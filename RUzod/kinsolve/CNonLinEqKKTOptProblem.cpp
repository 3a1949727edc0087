/*
 * Presents the optimality conditions of a constrained kinematic problem as a square equation
 * system in one vector, positions first and multipliers after them. Setting the unknowns pushes
 * both parts into the problem, and the residual and Jacobian are then evaluated from that state,
 * so the unknowns must be set first. With nq = 6 and nc = 2 the system is 8 × 8, and x[6] and x[7]
 * are the multipliers.
 */
#include "RUzod/kinsolve/CNonLinEqKKTOptProblem.h"

#include "RUzod/kinsolve/CKinOptProblem.h"
#include "RUzod/linalg/MatrixCCS.h"

#include <algorithm>

namespace AMech {

CNonLinEqKKTOptProblem::CNonLinEqKKTOptProblem(CKinOptProblem& problemIn)
    : CNonLinEqWithJac(problemIn.GetNumCoordinates() + problemIn.GetNumHardConstraints(),
                       problemIn.GetNumCoordinates() + problemIn.GetNumHardConstraints(), true),
      problem(problemIn), nq(problemIn.GetNumCoordinates()), nc(problemIn.GetNumHardConstraints()) {
    const int n = static_cast<int>(nUnknowns);
    jacobian.GetDims() = {n, n};
}

CNonLinEqKKTOptProblem::~CNonLinEqKKTOptProblem() = default;

void CNonLinEqKKTOptProblem::SetUnknowns(const double* values) {
    std::copy_n(values, nUnknowns, x.begin());
    problem.SetPositions(x.data());
    // Overwrites the position part of x, so that x agrees with what the problem really holds.
    problem.GetPositions(x.data());
    problem.SetLambda(x.data() + nq);
}

bool CNonLinEqKKTOptProblem::EvalResidual() {
    return problem.EvalOptimalityConditions(residual.Data()).IsEmpty();
}

bool CNonLinEqKKTOptProblem::EvalJacobianAnalytic() {
    // The old matrix and the pointer to it go first, so a failed evaluation leaves no Jacobian of
    // earlier unknowns behind.
    matrix.reset();
    jacSparse = nullptr;
    jacobian.Clear();
    const t_ErrVal err = problem.EvalOptimalityJacobian(jacobian);
    if (err.IsError()) {
        PrintMessage("%s\n", err.what());
        return false;
    }
    // Clearing keeps the vectors' capacity, so repeated Newton steps seldom allocate here.
    tripletRows.clear();
    tripletCols.clear();
    tripletValues.clear();
    for (const auto& [idx, v] : jacobian) {
        tripletRows.push_back(idx[0]);
        tripletCols.push_back(idx[1]);
        tripletValues.push_back(v);
    }
    const auto n = static_cast<std::int64_t>(nUnknowns);
    matrix = std::make_unique<RUzod::LinAlg::MatrixCCS<double>>(
        tripletRows.data(), tripletCols.data(), tripletValues.data(), n, n,
        static_cast<std::int64_t>(tripletValues.size()));
    // The pointer does not own the matrix and holds only until the next evaluation.
    jacSparse = matrix.get();
    return true;
}

} // namespace AMech
