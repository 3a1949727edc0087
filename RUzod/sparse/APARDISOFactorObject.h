#pragma once
// The direct sparse solver that the kinematic solvers choose with solver number 1 and the
// nonlinear-equation solvers with sparse solver 0: a symmetric indefinite LDL^T factorisation
// (CHOLMOD) of a matrix given by its lower triangle, or an unsymmetric LU factorisation
// (UMFPACK) of a general matrix. It keeps the settings, the diagonal regularisation, the
// outcomes and the diagnostic record of Kivano's PARDISO solver choice.

#include "RUzod/linalg/CMathFactorObject.h"
#include "RUzod/linalg/MatrixForward.h"
#include "core/t_ErrVal.h"

#include <memory>
#include <string>

namespace RUzod {
class UmfpackFactorization;
}

namespace RUzod::APARDISO {

// Construct (the analysis, "phase 11"), Factorize ("phase 22"), then Solve ("phase 33") for
// any number of right-hand sides. The outcome of each phase is recorded in status; a recorded
// error blocks every later phase, which then returns it without calling the library. Outcomes
// are the error values ERR_MEMORY, ERR_SYMBOLIC, ERR_NUMERIC and ERR_SOLVE
// (RUzod/ErrorValues.h).
//
// Symmetric mode reads the lower triangle of A (entries above the diagonal are ignored),
// keeps its own copy with a complete diagonal (a missing diagonal entry becomes eps, counted
// in nEpsAdded) and factorises that copy as L·D·L^T; pivots smaller than the perturbation
// bound are perturbed and the solve refines iteratively. Unsymmetric mode borrows A's arrays
// (A must outlive the object) and factorises the values A holds at each Factorize by LU.
// Either mode solves A X = B. After perturbed pivots, a solve whose refined solution does not
// satisfy the system (a singular matrix with an inconsistent right-hand side) fails with
// ERR_SOLVE; so does a solution that is not finite.
class FactorObject : public CMathFactorObject {
public:
    FactorObject(const LinAlg::MatrixCCS<double>& a, bool symmetric, double eps, bool pivoting,
                 int maxRefinementSteps);
    ~FactorObject() override;

    // Numerical factorisation: of the copy taken at construction (symmetric mode) or of A's
    // current values (unsymmetric mode).
    t_ErrVal Factorize();
    // Solves A X = B for the k columns of B (n x k) into X; A is not read. B is unchanged.
    t_ErrVal Solve(const LinAlg::MatrixCCS<double>& a, LinAlg::MatrixFC<double>& x,
                   const LinAlg::MatrixFC<double>& b);

    // The diagnostic record written to the MATH channel after a phase (11, 22 or 33): at DEBUG
    // when the phase failed, at TRACE when it succeeded.
    std::string PhaseReport(int phase) const;

    int n = 0;
    t_ErrVal status;
    // -2 symmetric indefinite, 11 real unsymmetric.
    int mtype = 0;
    // Settings (inputs) and statistics (outputs) by the solver's parameter numbers: 7 maximum
    // refinement steps, 9 pivot perturbation exponent, 10 scaling, 20 2x2 pivoting (inputs);
    // 6 refinement steps taken, 13 perturbed pivots, 17 factor non-zeros, 18 factorisation
    // Mflops, 21 and 22 positive and negative pivots of D (outputs).
    int iparm[64] = {};
    int maxfct = 1;
    int mnum = 1;
    int msglvl = 0;
    // Row starts (n + 1), column indices and values of the upper triangle by rows, which is
    // the lower triangle by columns: the object's own arrays in symmetric mode, A's arrays in
    // unsymmetric mode.
    int* ia = nullptr;
    int* ja = nullptr;
    double* a = nullptr;
    bool symmetric = false;
    double eps = 0.0;
    int nEpsAdded = 0;

private:
    struct Ldlt;

    bool BuildSymmetricArrays(const LinAlg::MatrixCCS<double>& matrix);
    bool Analyse(const LinAlg::MatrixCCS<double>& matrix);
    bool SolveColumn(const double* b, double* x, double* work);
    void Residual(const double* b, const double* x, double* r) const;
    double MatrixNormInf() const;
    void Report(int phase) const;

    const LinAlg::MatrixCCS<double>* borrowed = nullptr;
    std::unique_ptr<Ldlt> ldlt;
    std::unique_ptr<UmfpackFactorization> lu;
    bool factorised = false;
    // Largest absolute row sum of the matrix factorised (the scale of the backward error).
    double normInf = 0.0;
};

// Constructs an object, factorises and solves A X = B once.
t_ErrVal SolveOnce(const LinAlg::MatrixCCS<double>& a, LinAlg::MatrixFC<double>& x,
                   const LinAlg::MatrixFC<double>& b, bool symmetric, double eps, bool pivoting,
                   int maxRefinementSteps);

} // namespace RUzod::APARDISO
