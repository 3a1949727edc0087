/*
 * Supplies what Newton-type solvers of F(x) = 0 share: weighted norms, guarded residual
 * evaluation, the Newton step for dense and sparse Jacobians, and two optional text logs. A solve
 * first puts its start values into the problem and calls StartEvaluations; after that
 * EvaluateResidual keeps lastGood at the newest point that could be evaluated and returns to it on
 * failure. Step computations work at the problem's current point, so the unknowns must be set
 * before them. Failing steps and rejected weights leave their reason in status, which success does
 * not reset.
 */
#include "RUzod/optim/CNonLinEqSolver.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/DenseLinAlg.h"
#include "RUzod/linalg/MatrixCCS.h"
#include "RUzod/optim/CNonLinEqWithJac.h"
#include "RUzod/sparse/APARDISOFactorObject.h"
#include "RUzod/sparse/UMFPACKFactorObject.h"

#include <algorithm>
#include <cmath>

namespace RUzod::LinAlg {

double SumAbs(const double* v, std::size_t n) {
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        s += std::fabs(v[i]);
    return s;
}

double MaxAbs(const double* v, std::size_t n) {
    double m = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        m = std::max(m, std::fabs(v[i]));
    return m;
}

} // namespace RUzod::LinAlg

namespace RUzod::Opt {

// The weights start at 1, so a type 3 norm taken before weights are set equals the type 0 norm.
// They are sized by nUnknowns but read over nEquations, which agrees because the systems are
// square.
CNonLinEqSolver::CNonLinEqSolver(CNonLinEqWithJac* solved)
    : problem(solved), x(solved->nUnknowns, std::size_t{1}), f(solved->nEquations, std::size_t{1}, 0.0),
      residualWeights(solved->nUnknowns, std::size_t{1}, 1.0),
      meritWeights(solved->nUnknowns, std::size_t{1}, 1.0) {}

CNonLinEqSolver::~CNonLinEqSolver() {
    for (std::ofstream* log : {iterationLog.get(), matlabLog.get()})
        if (log)
            log->close();
}

std::size_t CNonLinEqSolver::nEquations() const {
    return problem->nEquations;
}

std::size_t CNonLinEqSolver::nUnknowns() const {
    return problem->nUnknowns;
}

double CNonLinEqSolver::NormWith(const double* v, int type, const LinAlg::MatrixFC<double>& weights) const {
    const std::size_t n = nEquations();
    switch (type) {
    case 0:
        return LinAlg::MaxAbs(v, n);
    case 1:
        return LinAlg::SumAbs(v, n);
    case 2: {
        // Dividing by n keeps the value comparable between systems of different size: v = (3, 4)
        // gives sqrt(25 / 2), about 3.54, and not 5.
        double s = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            s += v[i] * v[i];
        return std::sqrt(s / static_cast<double>(n));
    }
    case 3: {
        // A result of at most 1 means that each equation is within its own weight. With v =
        // (0.002, 0.5) and weights (0.001, 1) the answer is 2, set by the first equation although
        // its value is smaller.
        double m = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            m = std::max(m, std::fabs(v[i] / weights.data[i]));
        return m;
    }
    default:
        return 0.0;
    }
}

double CNonLinEqSolver::Norm(const double* v, int type) const {
    return NormWith(v, type, residualWeights);
}

double CNonLinEqSolver::MeritNorm(const double* v) const {
    return NormWith(v, meritNormType, meritWeights);
}

void CNonLinEqSolver::StartEvaluations() {
    // The start point counts as good before it has been evaluated, so a failing first evaluation
    // puts the start values back.
    lastGood = problem->x;
}

bool CNonLinEqSolver::EvaluateResidual(LinAlg::MatrixFC<double>& fv) {
    // On failure fv keeps its earlier contents, because the copy comes after this test.
    if (!problem->EvalResidual()) {
        RestoreLastGood();
        return false;
    }
    std::copy(problem->residual.data, problem->residual.data + problem->nEquations, fv.data);
    lastGood = problem->x;
    return true;
}

void CNonLinEqSolver::RestoreLastGood() {
    // Before StartEvaluations lastGood is empty; the size test then leaves the problem's unknowns
    // as they are.
    if (lastGood.size() == problem->nUnknowns)
        problem->SetUnknowns(lastGood.data());
}

void CNonLinEqSolver::RefreshFromProblem(LinAlg::MatrixFC<double>& xv) const {
    std::copy(problem->x.begin(), problem->x.end(), xv.data);
}

bool CNonLinEqSolver::ComputeNewtonStep(const LinAlg::MatrixFC<double>& fv, LinAlg::MatrixFC<double>& dx,
                                        std::unique_ptr<LinAlg::MatrixFC<double>>& jacobianCopy,
                                        std::unique_ptr<LinAlg::MatrixFC<int>>& pivots) {
    const LinAlg::Matrix<double>* jacobian = EvaluateJacobian();
    // A null Jacobian has already set ERR_NLEQ_JACOBIAN, and the short circuit keeps a
    // decomposition error from replacing it.
    return jacobian != nullptr && SolveNewtonStep(*jacobian, fv, dx, jacobianCopy, pivots);
}

bool CNonLinEqSolver::SolveNewtonStep(const LinAlg::Matrix<double>& jacobian,
                                      const LinAlg::MatrixFC<double>& fv, LinAlg::MatrixFC<double>& dx,
                                      std::unique_ptr<LinAlg::MatrixFC<double>>& jacobianCopy,
                                      std::unique_ptr<LinAlg::MatrixFC<int>>& pivots) {
    bool solved = false;
    // The casts below are unchecked: problem->sparse alone decides the matrix type and must match
    // what GetJacobian gave.
    if (problem->sparse) {
        const auto& j = static_cast<const LinAlg::MatrixCCS<double>&>(jacobian);
        // Starting from an error makes a solver choice other than 0 or 1 fail, where dx would
        // otherwise be taken as solved without having been computed.
        t_ErrVal outcome = ERR_NLEQ_DECOMPOSITION;
        // A Jacobian is a general matrix: both choices factorise it as unsymmetric.
        if (sparseLinearSolver == 0)
            outcome = APARDISO::SolveOnce(j, dx, fv, false, 1e-12, true, 10);
        else if (sparseLinearSolver == 1)
            outcome = UMFPACK::SolveOnce(j, dx, fv);
        solved = outcome.IsEmpty();
    } else {
        const auto& j = static_cast<const LinAlg::MatrixFC<double>&>(jacobian);
        if (!jacobianCopy)
            jacobianCopy = std::make_unique<LinAlg::MatrixFC<double>>(j.nRow, j.nCol);
        if (!pivots)
            pivots = std::make_unique<LinAlg::MatrixFC<int>>(j.nRow, j.nCol);
        // The factorisation overwrites its matrix, so it works on a copy and the problem's
        // Jacobian stays usable for products and the Matlab log. dx enters LUSolve as the
        // right-hand side and comes back as the step.
        jacobianCopy->Copy(j);
        dx.CopyValues(fv);
        solved = LinAlg::LUFactor(*jacobianCopy, *pivots) == 0 &&
                 LinAlg::LUSolve(*jacobianCopy, dx, *pivots, 'N') == 0;
    }
    // A nearly singular matrix can pass the factorisation and still yield infinities or NaN, so
    // the step itself is tested as well.
    if (!solved || !std::all_of(dx.data, dx.data + dx.n, [](double v) { return std::isfinite(v); })) {
        status = ERR_NLEQ_DECOMPOSITION;
        return false;
    }
    return true;
}

void CNonLinEqSolver::ReserveNewtonWork(std::unique_ptr<LinAlg::MatrixFC<double>>& jacobianCopy,
                                        std::unique_ptr<LinAlg::MatrixFC<int>>& pivots) const {
    if (problem->sparse)
        return;
    jacobianCopy = std::make_unique<LinAlg::MatrixFC<double>>(problem->nEquations, problem->nUnknowns);
    pivots = std::make_unique<LinAlg::MatrixFC<int>>(problem->nEquations, problem->nUnknowns);
}

LinAlg::Matrix<double>* CNonLinEqSolver::EvaluateJacobian() {
    LinAlg::Matrix<double>* jacobian = nullptr;
    // The matrix is fetched only after a successful evaluation, so a stale one from an earlier
    // point is not handed out.
    if (!problem->EvalJacobian() || problem->GetJacobian(jacobian) == nullptr) {
        status = ERR_NLEQ_JACOBIAN;
        return nullptr;
    }
    return jacobian;
}

void CNonLinEqSolver::MultiplyJacobian(const LinAlg::Matrix<double>& jacobian, char trans,
                                       const LinAlg::MatrixFC<double>& v,
                                       LinAlg::MatrixFC<double>& result) const {
    // The factors 1 and 0 make the product replace whatever result held before.
    if (problem->sparse)
        LinAlg::MultiplySparseDense(static_cast<const LinAlg::MatrixCCS<double>&>(jacobian), v, result, trans,
                                    'N', 1.0, 0.0);
    else
        LinAlg::Gemm(static_cast<const LinAlg::MatrixFC<double>&>(jacobian), v, result, trans, 'N', 1.0, 0.0);
}

namespace {

// The caller supplies the closing text: v = (1, 2) with name "u" and end "];" is written as "u = [
// 1;2;];".
void WriteColumn(std::ostream& out, const char* name, const LinAlg::MatrixFC<double>& v, const char* end) {
    out << name << " = [ ";
    for (int i = 0; i < v.n; ++i)
        out << v.data[i] << ";";
    out << end << "\n";
}

// Row by row: each row's values separated by blanks and ended by ";", then "];".
void WriteMatrix(std::ostream& out, const char* name, const LinAlg::MatrixFC<double>& m) {
    out << name << " = [ ";
    for (int i = 0; i < m.nRow; ++i) {
        for (int j = 0; j < m.nCol; ++j)
            out << (j ? " " : "") << m(i, j);
        out << ";";
    }
    out << "];\n";
}

} // namespace

void CNonLinEqSolver::WriteMatlab(const LinAlg::MatrixFC<double>& xv, const LinAlg::MatrixFC<double>& fv,
                                  const LinAlg::MatrixFC<double>& dx) {
    if (!matlabLog)
        return;
    std::ostream& out = *matlabLog;
    WriteColumn(out, "u", xv, "];");
    WriteColumn(out, "phi", fv, " ];");
    WriteColumn(out, "dq", dx, " ];");
    LinAlg::Matrix<double>* jacobian = nullptr;
    // Nothing is evaluated here: the log shows the Jacobian of the latest evaluation. Without one,
    // the three vectors written above still stay in the log.
    if (problem->GetJacobian(jacobian) == nullptr)
        return;
    if (!problem->sparse) {
        WriteMatrix(out, "J", *static_cast<const LinAlg::MatrixFC<double>*>(jacobian));
        return;
    }
    const auto& j = *static_cast<const LinAlg::MatrixCCS<double>*>(jacobian);
    out << "m = " << j.nRow << ";\n";
    out << "n = " << j.nCol << ";\n";
    out << "nnz = " << j.Size() << ";\n";
    // The sparse matrix goes out as triplets, with 1 added because Matlab counts from 1. Iv, Jv
    // and Sv all follow the storage order, so their k-th entries belong together; colPtr = (0, 1,
    // 3) gives Jv = 1 2 2.
    out << "Iv = [ ";
    for (int c = 0; c < j.nCol; ++c)
        for (int k = j.colPtr[c]; k < j.colPtr[c + 1]; ++k)
            out << j.rowIdx[k] + 1 << " ";
    out << "];\nJv = [ ";
    for (int c = 0; c < j.nCol; ++c)
        for (int k = j.colPtr[c]; k < j.colPtr[c + 1]; ++k)
            out << c + 1 << " ";
    out << "];\nSv = [ ";
    for (int k = 0; k < j.Size(); ++k)
        out << j.values[k] << " ";
    out << "];\n";
    out << "J = sparse(Iv, Jv, Sv, m, n, nnz);\n";
    out << "disp('  det(J):')\ndet(J)\n";
    out << "disp('  std::min(abs(eig(J))):')\nmin(abs(eig(J)))\n";
    out << "disp('  rank(J):')\nrank(J)\n";
    out << "disp('  cond(J):')\ncond(J)\n";
    out << "disp('  norm(phi,1):')\nnorm(phi,1)\n";
    out << "disp('  norm(phi,2):')\nnorm(phi,2)\n";
    out << "disp('  norm(phi,\"inf\"):')\nnorm(phi,'inf')\n";
    WriteMatrix(out, "Jd", *j.ToDense());
}

// The base has no algorithm of its own, so it answers false and leaves status alone.
bool CNonLinEqSolver::Solve() {
    return false;
}

bool CNonLinEqSolver::CheckWeights(int type, const double* weights, LinAlg::MatrixFC<double>& target) {
    // Other norm types ignore the weights argument, and weights stored earlier survive.
    if (type != 3)
        return true;
    if (weights == nullptr) {
        status = ERR_NLEQ_TOLERANCE_MISSING;
        return false;
    }
    // The negated comparison also rejects NaN, which a test for w <= 0 would let through.
    if (std::any_of(weights, weights + nEquations(), [](double w) { return !(w > 0.0); })) {
        status = ERR_NLEQ_TOLERANCE_INVALID;
        return false;
    }
    std::copy(weights, weights + nEquations(), target.data);
    return true;
}

bool CNonLinEqSolver::SetResidualNormType(int type, const double* weights) {
    if (!CheckWeights(type, weights, residualWeights))
        return false;
    residualNormType = type;
    // The weights already contain the tolerances, so 1 is the limit for the largest quotient. A
    // later change to another type keeps this 1 until SetTolerance is called.
    if (type == 3)
        tolerance = 1.0;
    return true;
}

bool CNonLinEqSolver::SetMeritNormType(int type, const double* weights) {
    if (!CheckWeights(type, weights, meritWeights))
        return false;
    meritNormType = type;
    return true;
}

void CNonLinEqSolver::SetSparseLinearSolver(int solver) {
    sparseLinearSolver = solver;
}

void CNonLinEqSolver::SetLogStamp(double stamp) {
    logStamp = stamp;
}

void CNonLinEqSolver::SetTolerance(double value) {
    if (residualNormType != 3)
        tolerance = value;
}

void CNonLinEqSolver::SetStartValues(const double* values) {
    // Exactly nUnknowns entries are written. A derived solver that makes x longer, as the
    // continuation method does for lambda, keeps its extra entry.
    std::copy(values, values + nUnknowns(), x.data);
}

void CNonLinEqSolver::LogIteration(std::size_t iteration, const LinAlg::MatrixFC<double>& fv,
                                   const LinAlg::MatrixFC<double>& xv, double relaxation) {
    if (!iterationLog)
        return;
    std::ostream& out = *iterationLog;
    // One count serves both lists below, so xv needs at least as many entries as fv has rows; any
    // further entry, such as lambda, is not logged.
    const int m = fv.nRow;
    // The norms are written in the order sum, root mean square, largest value. The vectors use ";"
    // between elements so that each stays a single comma-separated field.
    out << logStamp << "," << static_cast<unsigned long>(iteration) << "," << relaxation << ","
        << Norm(fv.data, 1) << "," << Norm(fv.data, 2) << "," << Norm(fv.data, 0) << "," << m << ",";
    for (int i = 0; i < m; ++i)
        out << xv.data[i] << ";";
    out << ",";
    for (int i = 0; i < m; ++i)
        out << fv.data[i] << ";";
    out << "\n";
}

namespace {

// A null pointer is how the writers recognise that no log is open, hence the reset after a failed
// open. A log opened earlier is given up even when the new path fails.
bool OpenLog(std::unique_ptr<std::ofstream>& log, const std::string& path) {
    log = std::make_unique<std::ofstream>(path, std::ios::trunc);
    if (log->is_open())
        return true;
    log.reset();
    return false;
}

} // namespace

bool CNonLinEqSolver::OpenIterationLog(const std::string& path) {
    return OpenLog(iterationLog, path);
}

bool CNonLinEqSolver::OpenMatlabLog(const std::string& path) {
    return OpenLog(matlabLog, path);
}

} // namespace RUzod::Opt
