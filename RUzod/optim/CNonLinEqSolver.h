#pragma once
// The common base of Kivano's solvers for square nonlinear equation systems F(x) = 0: start
// values, tolerances, norms, logging and the outcome of the last failure.

#include "RUzod/linalg/MatrixFC.h"
#include "core/t_ErrVal.h"

#include <cstddef>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace RUzod::LinAlg {
// The sum of the absolute values of n elements (0 for n = 0).
double SumAbs(const double* v, std::size_t n);
// The largest absolute value of n elements (0 for n = 0).
double MaxAbs(const double* v, std::size_t n);
} // namespace RUzod::LinAlg

namespace RUzod::Opt {

class CNonLinEqWithJac;

// Use: construct on a problem (the solver reads its sizes and keeps a pointer to it), set the
// options, SetStartValues, then Solve. Solve answers true with the solution in the problem's
// unknowns; false with the reason in GetStatus (an error value of RUzod/ErrorValues.h). A
// successful solve does not clear the status of an earlier failure.
class CNonLinEqSolver {
public:
    explicit CNonLinEqSolver(CNonLinEqWithJac* problem);
    CNonLinEqSolver(const CNonLinEqSolver&) = delete;
    CNonLinEqSolver& operator=(const CNonLinEqSolver&) = delete;
    virtual ~CNonLinEqSolver();

    // A norm of the problem's nEquations first elements of v: type 0 the largest absolute
    // value, 1 the sum of absolute values, 2 the root mean square, 3 the largest absolute
    // quotient v_i / w_i with the residual weights; any other type 0.
    virtual double Norm(const double* v, int type) const;
    virtual bool Solve();
    // The convergence norm. Type 3 measures each equation against its own tolerance (weights,
    // nEquations positive values) and sets the tolerance to 1. Without weights, or with a
    // weight that is not positive, it answers false with the reason in status and leaves the
    // norm type and weights as they were.
    virtual bool SetResidualNormType(int type, const double* weights);
    // The norm of the relaxation line search, with the same checks; type 3 divides by its own
    // weights and leaves the tolerance alone.
    virtual bool SetMeritNormType(int type, const double* weights);
    // 0 solves sparse Jacobians with the PARDISO choice, 1 with UMFPACK.
    virtual void SetSparseLinearSolver(int solver);
    virtual void SetLogStamp(double stamp);
    // One line per iteration to the iteration log, when one is open.
    virtual void LogIteration(std::size_t iteration, const LinAlg::MatrixFC<double>& fv,
                              const LinAlg::MatrixFC<double>& xv, double relaxation);

    // Sets the tolerance unless the residual norm type is 3 (per-equation tolerances).
    void SetTolerance(double value);
    void SetMinStep(double value) { minStep = value; }
    // Copies the problem's nUnknowns start values.
    void SetStartValues(const double* values);
    t_ErrVal GetStatus() const { return status; }
    // The merit norm (meritNormType, with the merit weights for type 3).
    double MeritNorm(const double* v) const;

    // Opens (truncating) the iteration log or the Matlab diagnostics file; false when the file
    // cannot be opened.
    bool OpenIterationLog(const std::string& path);
    bool OpenMatlabLog(const std::string& path);

    CNonLinEqWithJac* problem;
    t_ErrVal status;
    LinAlg::MatrixFC<double> x;
    LinAlg::MatrixFC<double> f;
    double tolerance = 1e-6;
    double minStep = 1e-6;
    int residualNormType = 0;
    LinAlg::MatrixFC<double> residualWeights;
    int meritNormType = 1;
    LinAlg::MatrixFC<double> meritWeights;
    double stepTolerance = 1e-5;
    int sparseLinearSolver = 1;
    std::unique_ptr<std::ofstream> iterationLog;
    std::unique_ptr<std::ofstream> matlabLog;
    double logStamp = -1.0;

protected:
    std::size_t nEquations() const;
    std::size_t nUnknowns() const;
    // Remembers the problem's current unknowns as the last good point of this solve.
    void StartEvaluations();
    // Evaluates the residual at the problem's current unknowns and copies it into fv. A
    // successful evaluation makes the point the last good one; on failure the problem's
    // unknowns go back to the last good point and the answer is false.
    bool EvaluateResidual(LinAlg::MatrixFC<double>& fv);
    // Puts the problem back on the last good point.
    void RestoreLastGood();
    // Copies the problem's unknowns into xv.
    void RefreshFromProblem(LinAlg::MatrixFC<double>& xv) const;
    // The Newton direction dx with J*dx = fv at the problem's current point: the Jacobian is
    // evaluated, then a sparse one is factorised as unsymmetric by the chosen sparse solver and
    // a dense one by LU in the work matrices (made on first use). Failures set status: the
    // Jacobian's evaluation ERR_NLEQ_JACOBIAN, its factorisation or solve (a singular Jacobian,
    // an unknown sparse solver choice, a step that is not finite) ERR_NLEQ_DECOMPOSITION.
    bool ComputeNewtonStep(const LinAlg::MatrixFC<double>& fv, LinAlg::MatrixFC<double>& dx,
                           std::unique_ptr<LinAlg::MatrixFC<double>>& jacobianCopy,
                           std::unique_ptr<LinAlg::MatrixFC<int>>& pivots);
    // The same direction for a Jacobian evaluated at the problem's current point already.
    bool SolveNewtonStep(const LinAlg::Matrix<double>& jacobian, const LinAlg::MatrixFC<double>& fv,
                         LinAlg::MatrixFC<double>& dx,
                         std::unique_ptr<LinAlg::MatrixFC<double>>& jacobianCopy,
                         std::unique_ptr<LinAlg::MatrixFC<int>>& pivots);
    // Makes the work matrices of the dense Newton step ahead of the first solve (nEquations x
    // nUnknowns); a sparse problem needs none.
    void ReserveNewtonWork(std::unique_ptr<LinAlg::MatrixFC<double>>& jacobianCopy,
                           std::unique_ptr<LinAlg::MatrixFC<int>>& pivots) const;
    // Evaluates the Jacobian at the problem's current point; null with status ERR_NLEQ_JACOBIAN
    // when that fails or gives none.
    LinAlg::Matrix<double>* EvaluateJacobian();
    // result = J*v, or J^T*v with trans 'T', for the problem's sparse or dense Jacobian J.
    void MultiplyJacobian(const LinAlg::Matrix<double>& jacobian, char trans,
                          const LinAlg::MatrixFC<double>& v, LinAlg::MatrixFC<double>& result) const;
    // Writes the point, residual, step and Jacobian as Matlab statements to the Matlab log,
    // when one is open.
    void WriteMatlab(const LinAlg::MatrixFC<double>& xv, const LinAlg::MatrixFC<double>& fv,
                     const LinAlg::MatrixFC<double>& dx);

    std::vector<double> lastGood;

private:
    bool CheckWeights(int type, const double* weights, LinAlg::MatrixFC<double>& target);
    double NormWith(const double* v, int type, const LinAlg::MatrixFC<double>& weights) const;
};

} // namespace RUzod::Opt
