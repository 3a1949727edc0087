#pragma once
// A nonlinear equation system that can deliver its Jacobian dF/dx: from the model, or by finite
// differences. The kinematic solvers, force-dependent kinematics and the continuation solvers
// state their systems on it.

#include "RUzod/linalg/MatrixForward.h"
#include "RUzod/optim/CNonLinEq.h"

#include <memory>
#include <string>
#include <vector>

namespace RUzod::Opt {

// The Jacobian is dense (MatrixFC) or, for a sparse problem, compressed-column (MatrixCCS). A
// subclass points jacDense or jacSparse at the model's Jacobian and fills it in
// EvalJacobianAnalytic; with useNumericJacobian the solvers get the finite-difference
// Jacobian instead.
class CNonLinEqWithJac : public CNonLinEq {
public:
    // The last argument is not used.
    CNonLinEqWithJac(std::size_t nEquations, std::size_t nUnknowns, bool sparse, bool unused = false);
    ~CNonLinEqWithJac() override;

    // The model's Jacobian at the current unknowns into the object behind jacDense or
    // jacSparse; the base answers false.
    virtual bool EvalJacobianAnalytic();
    // The finite-difference Jacobian (forward or central differences of step fdStep) into
    // numJacDense, and for a sparse problem its non-zero elements into numJacSparse. A failed
    // evaluation answers false; the unknowns are then back at the point of the call.
    virtual bool EvalJacobianNumeric();
    virtual bool CheckUnknowns(const LinAlg::Vector<double>& values);
    // For a sparse problem: the active compressed-column Jacobian into out; otherwise out is
    // left as it is.
    virtual void GetSparseJacobian(LinAlg::MatrixCCS<double>*& out);
    // For a dense problem: the active dense Jacobian into out; otherwise out is left alone.
    virtual void GetDenseJacobian(LinAlg::MatrixFC<double>*& out);
    // The active Jacobian (numeric or the model's; compressed-column for a sparse problem,
    // dense otherwise) into out; answers it.
    virtual LinAlg::Matrix<double>* GetJacobian(LinAlg::Matrix<double>*& out);
    // EvalJacobianNumeric with useNumericJacobian, else EvalJacobianAnalytic.
    virtual bool EvalJacobian();
    // Appends the active and the finite-difference Jacobian, the unknowns and the residual as
    // Matlab statements to the dump file, and marks in rankDeficiencyMarks the equations that
    // take part in a vanishing singular value of the Jacobian.
    virtual bool WriteJacobianCheck();
    virtual bool SetDumpFileName(const std::string& name);
    // Empties the dump file; false when it cannot be opened.
    virtual bool ClearDumpFile();

    // The active Jacobian as a dense matrix: the dense one itself, or a dense copy (kept in
    // holder) of a sparse one.
    const LinAlg::MatrixFC<double>& DenseJacobian(std::unique_ptr<LinAlg::MatrixFC<double>>& holder);
    // The active Jacobian copied into out as a dense matrix (out takes its shape and keeps its
    // buffer when the size fits).
    void CopyDenseJacobian(LinAlg::MatrixFC<double>& out);

    std::unique_ptr<LinAlg::MatrixFC<double>> numJacDense;
    std::unique_ptr<LinAlg::MatrixCCS<double>> numJacSparse;
    LinAlg::MatrixFC<double>* jacDense = nullptr;
    LinAlg::MatrixCCS<double>* jacSparse = nullptr;
    bool sparse;
    LinAlg::MatrixFC<int> rankDeficiencyMarks;
    std::string dumpFileName = "JacOut.m";
    bool useNumericJacobian = false;
    bool centralDifferences = false;
    double fdStep = 0.001;

private:
    // The work of EvalJacobianNumeric, sized on its first call and reused: the point, its
    // residual, the trial point and the residual of the forward trial of central differences.
    std::vector<double> fdPoint;
    std::vector<double> fdResidual;
    std::vector<double> fdTrial;
    std::vector<double> fdPlus;
};

} // namespace RUzod::Opt
