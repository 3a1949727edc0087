/*
 * Supplies the Jacobian of an equation system from one of two sources, chosen by
 * useNumericJacobian, and in one of two storage forms, chosen by sparse. EvalJacobian fills the
 * active matrix, and the getters then hand out a pointer to it without evaluating anything, so
 * evaluation has to come first. The finite-difference path moves the shared unknowns and
 * overwrites the shared residual while it runs; it puts the unknowns back at the end. The
 * remaining code turns the active matrix into dense form and writes it to a Matlab file.
 */
#include "RUzod/optim/CNonLinEqWithJac.h"

#include "RUzod/linalg/DenseLinAlg.h"
#include "RUzod/linalg/MatrixCCS.h"
#include "RUzod/linalg/Vector.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace RUzod::Opt {

namespace {

void WriteRows(std::ostream& out, const LinAlg::MatrixFC<double>& m) {
    for (int i = 0; i < m.nRow; ++i) {
        for (int j = 0; j < m.nCol; ++j)
            out << m(i, j) << " ";
        out << "\n";
    }
}

// Puts the non-zero elements of the dense matrix into the stored elements of the sparse one when
// they are exactly its pattern; false, with the sparse matrix unchanged, when they are not.
bool RefillNonZeros(LinAlg::MatrixCCS<double>& sparse, const LinAlg::MatrixFC<double>& dense) {
    if (sparse.nRow != dense.nRow || sparse.nCol != dense.nCol)
        return false;
    // The first pass only compares and the second writes, so a mismatch found late leaves no
    // half-updated values. Row indices must ascend within a column. For stored rows 0 and 2, the
    // column (5, 0, 7) fits, (5, 1, 7) fails at row 1, and (5, 0, 0) fails because one stored
    // element is left over.
    for (int pass = 0; pass < 2; ++pass)
        for (int j = 0; j < dense.nCol; ++j) {
            int k = sparse.colPtr[j];
            for (int i = 0; i < dense.nRow; ++i) {
                const double value = dense(i, j);
                if (value == 0.0)
                    continue;
                if (pass == 1)
                    sparse.values[k] = value;
                else if (k == sparse.colPtr[j + 1] || sparse.rowIdx[k] != i)
                    return false;
                ++k;
            }
            if (k != sparse.colPtr[j + 1])
                return false;
        }
    return true;
}

} // namespace

CNonLinEqWithJac::CNonLinEqWithJac(std::size_t equations, std::size_t unknowns, bool sparseJacobian, bool)
    : CNonLinEq(equations, unknowns), sparse(sparseJacobian) {}

CNonLinEqWithJac::~CNonLinEqWithJac() = default;

bool CNonLinEqWithJac::EvalJacobianAnalytic() {
    return false;
}

bool CNonLinEqWithJac::EvalJacobianNumeric() {
    if (!numJacDense)
        numJacDense = std::make_unique<LinAlg::MatrixFC<double>>(nEquations, nUnknowns, 0.0);
    // A copy is needed because the trials below change the unknowns, while each difference has to
    // be taken around the same point.
    fdPoint.assign(x.begin(), x.end());
    const std::vector<double>& x0 = fdPoint;
    SetUnknowns(x0.data());
    if (!EvalResidual())
        return false;
    fdResidual.assign(residual.data, residual.data + nEquations);
    const std::vector<double>& f0 = fdResidual;
    fdTrial.assign(x0.begin(), x0.end());
    std::vector<double>& trial = fdTrial;
    fdPlus.resize(nEquations);
    std::vector<double>& plus = fdPlus;
    const double h = fdStep;
    // Evaluates at the trial point; on failure the unknowns go back to x0.
    const auto evaluate = [&]() {
        SetUnknowns(trial.data());
        if (EvalResidual())
            return true;
        SetUnknowns(x0.data());
        return false;
    };
    for (std::size_t i = 0; i < nUnknowns; ++i) {
        // The dense matrix is stored column by column, so unknown i owns nEquations consecutive
        // values.
        double* column = numJacDense->data + i * nEquations;
        if (!centralDifferences) {
            trial[i] = x0[i] + h;
            if (!evaluate())
                return false;
            for (std::size_t r = 0; r < nEquations; ++r)
                column[r] = (residual.data[r] - f0[r]) / h;
        } else {
            // The two trials lie h apart, hence the division by h and not 2h. For F = x^2 at x = 1
            // and h = 0.001 this gives 2, where the forward difference gives 2.001. The price is
            // two evaluations per unknown instead of one.
            trial[i] = x0[i] + h / 2;
            if (!evaluate())
                return false;
            std::copy(residual.data, residual.data + nEquations, plus.begin());
            trial[i] = x0[i] - h / 2;
            if (!evaluate())
                return false;
            for (std::size_t r = 0; r < nEquations; ++r)
                column[r] = (plus[r] - residual.data[r]) / h;
        }
        // Putting this coordinate back keeps the next column a change in one unknown alone.
        trial[i] = x0[i];
    }
    SetUnknowns(x0.data());
    // While the non-zero pattern holds, the sparse object is reused and pointers from GetJacobian
    // stay valid. An element that becomes zero, or stops being zero, forces a new object, and
    // pointers to the old one then dangle.
    if (sparse && (!numJacSparse || !RefillNonZeros(*numJacSparse, *numJacDense)))
        numJacSparse = std::make_unique<LinAlg::MatrixCCS<double>>(*numJacDense);
    return true;
}

bool CNonLinEqWithJac::CheckUnknowns(const LinAlg::Vector<double>&) {
    return true;
}

void CNonLinEqWithJac::GetSparseJacobian(LinAlg::MatrixCCS<double>*& out) {
    if (sparse)
        out = useNumericJacobian ? numJacSparse.get() : jacSparse;
}

void CNonLinEqWithJac::GetDenseJacobian(LinAlg::MatrixFC<double>*& out) {
    if (!sparse)
        out = useNumericJacobian ? numJacDense.get() : jacDense;
}

LinAlg::Matrix<double>* CNonLinEqWithJac::GetJacobian(LinAlg::Matrix<double>*& out) {
    if (sparse)
        out = useNumericJacobian ? numJacSparse.get() : jacSparse;
    else
        out = useNumericJacobian ? numJacDense.get() : jacDense;
    // This is null for a numeric Jacobian that has not been evaluated yet, or when no model matrix
    // was set, so callers have to test it.
    return out;
}

bool CNonLinEqWithJac::EvalJacobian() {
    return useNumericJacobian ? EvalJacobianNumeric() : EvalJacobianAnalytic();
}

const LinAlg::MatrixFC<double>&
CNonLinEqWithJac::DenseJacobian(std::unique_ptr<LinAlg::MatrixFC<double>>& holder) {
    LinAlg::Matrix<double>* jacobian = nullptr;
    GetJacobian(jacobian);
    if (jacobian == nullptr)
        throw std::logic_error("nonlinear equation system without a Jacobian matrix");
    // The casts here and below rely on GetJacobian choosing the matrix type by sparse; an override
    // has to keep to that. The dense result is the live matrix, which the next evaluation changes,
    // while the sparse result lives as long as holder keeps it.
    if (!sparse)
        return *static_cast<LinAlg::MatrixFC<double>*>(jacobian);
    holder = static_cast<LinAlg::MatrixCCS<double>*>(jacobian)->ToDense();
    return *holder;
}

void CNonLinEqWithJac::CopyDenseJacobian(LinAlg::MatrixFC<double>& out) {
    LinAlg::Matrix<double>* jacobian = nullptr;
    GetJacobian(jacobian);
    if (jacobian == nullptr)
        throw std::logic_error("nonlinear equation system without a Jacobian matrix");
    if (!sparse) {
        out.Copy(*static_cast<LinAlg::MatrixFC<double>*>(jacobian));
        return;
    }
    const auto& s = *static_cast<LinAlg::MatrixCCS<double>*>(jacobian);
    // Only stored elements are written below, so the others have to start at zero.
    out.SetSize(s.nRow, s.nCol, 0.0);
    for (int j = 0; j < s.nCol; ++j)
        for (int k = s.colPtr[j]; k < s.colPtr[j + 1]; ++k)
            out(s.rowIdx[k], j) = s.values[k];
}

bool CNonLinEqWithJac::WriteJacobianCheck() {
    std::unique_ptr<LinAlg::MatrixFC<double>> copy;
    const LinAlg::MatrixFC<double>& jacobian = DenseJacobian(copy);
    const int m = static_cast<int>(nEquations);
    const int n = static_cast<int>(nUnknowns);
    LinAlg::MatrixFC<double> u(m, m, 0.0), vt(n, n, 0.0);
    LinAlg::Vector<double> s(std::max(1, std::min(m, n)), 0.0);
    LinAlg::SVD(jacobian, s, u, vt, 'A', 'A');

    std::ofstream out(dumpFileName, std::ios::app);
    out << "Jac = [ \n";
    WriteRows(out, jacobian);
    out << "];\n";
    out << "q = [";
    for (std::size_t i = 0; i < nUnknowns; ++i)
        out << x[i] << " ";
    out << "]';\n\n";
    out << "res = [";
    for (std::size_t i = 0; i < nUnknowns; ++i)
        out << residual.data[i] << " ";
    out << "]';\n\n";

    // The unknowns and the residual are written before this point because the finite-difference
    // run overwrites the residual with that of its last trial.
    useNumericJacobian = true;
    if (EvalJacobian()) {
        std::unique_ptr<LinAlg::MatrixFC<double>> numericCopy;
        out << "NumJac = [ \n";
        WriteRows(out, DenseJacobian(numericCopy));
        out << "];\n";
    }
    useNumericJacobian = false;
    out.close();

    rankDeficiencyMarks.SetSize(m, n, 0);
    for (int i = 0; i < std::min(m, n); ++i) {
        // Column i of u holds the weight of each equation in singular value i, so a mark at (i, j)
        // ties equation j to the vanishing value i. For a 2x2 Jacobian of ones the values are 2
        // and 0, and the second vector has weights of size 0.71, which marks row 1 in both
        // columns.
        if (!(std::fabs(s.data[i]) < 1e-10))
            continue;
        for (int j = 0; j < m && j < n; ++j)
            if (std::fabs(u(j, i)) > 1e-10)
                rankDeficiencyMarks(i, j) = 1;
    }
    return true;
}

bool CNonLinEqWithJac::SetDumpFileName(const std::string& name) {
    dumpFileName = name;
    return true;
}

bool CNonLinEqWithJac::ClearDumpFile() {
    // Opening with trunc empties the file, or creates it if it does not exist. WriteJacobianCheck
    // appends, so its output piles up until this is called.
    std::ofstream out(dumpFileName, std::ios::trunc);
    return out.is_open();
}

} // namespace RUzod::Opt
