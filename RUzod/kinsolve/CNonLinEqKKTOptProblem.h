#pragma once
// The optimality conditions of a kinematic least-squares problem presented as a nonlinear
// equation system, so that the general nonlinear-equation solvers can solve them: the unknowns
// are the positions followed by the multipliers of the hard equations.

#include "RUzod/optim/CNonLinEqWithJac.h"
#include "RUzod/sparse/CSparseTensor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace AMech {

class CKinOptProblem;

class CNonLinEqKKTOptProblem : public RUzod::Opt::CNonLinEqWithJac {
public:
    // The problem must outlive the system; its counts are read once.
    explicit CNonLinEqKKTOptProblem(CKinOptProblem& problem);
    ~CNonLinEqKKTOptProblem() override;

    // Positions to the problem (read back, as the model may adjust them), then the multipliers.
    void SetUnknowns(const double* values) override;
    // The optimality conditions at the current unknowns.
    bool EvalResidual() override;
    // The Newton matrix of the optimality conditions as a compressed-column matrix; on an error
    // of the problem, its text goes to the message stream and the answer is false.
    bool EvalJacobianAnalytic() override;

private:
    CKinOptProblem& problem;
    std::uint64_t nq, nc;
    CSparseTensor<2, double> jacobian;
    std::vector<std::int64_t> tripletRows, tripletCols;
    std::vector<double> tripletValues;
    std::unique_ptr<RUzod::LinAlg::MatrixCCS<double>> matrix;
};

} // namespace AMech
