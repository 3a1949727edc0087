/*
 * Walks lambda from 1 down to 0 without using a tangent: each attempt keeps the last accepted x,
 * lowers lambda and lets the corrector pull x back onto the path. y holds the last accepted point
 * and yT the attempt. Success copies yT into y; failure restores yT from y and halves the step,
 * which never grows again. EndOfPath settles the result when the loop ends.
 */
#include "RUzod/optim/CNonLinEqSolverContinuationMethodConstRoughStep.h"

#include "RUzod/ErrorValues.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace RUzod::Opt {

// The corrector and the backup take a raw pointer to eq, so eq must stay declared before them in
// the class.
CNonLinEqSolverContinuationMethodConstRoughStep::CNonLinEqSolverContinuationMethodConstRoughStep(
    CNonLinEqWithJac* solved)
    : CNonLinEqSolverContinuationMethod(solved), eq(std::make_unique<CNonLinContinuationEq>(solved)),
      corrector(std::make_unique<CNonLinEqSolverNewtonRaphsonGSS>(eq.get())),
      backup(std::make_unique<CNonLinEqSolverSteepestDescend>(eq.get())) {
    // Without a failure two corrections suffice: lambda goes from 1 to 0.2, then to 0 because 0.2
    // - 0.8 is negative.
    initialStep = 0.8;
}

CNonLinEqSolverContinuationMethodConstRoughStep::~CNonLinEqSolverContinuationMethodConstRoughStep() = default;

bool CNonLinEqSolverContinuationMethodConstRoughStep::Solve() {
    const int n = static_cast<int>(nUnknowns());
    const int m = static_cast<int>(nEquations());
    LinAlg::MatrixFC<double> y(n + 1, 1), yT(n + 1, 1), h(m, 1, 0.0);
    SetUpCorrector(*corrector);
    double step = initialStep;
    if (!StartHomotopy(y, *eq))
        return false;
    if (Norm(f.data, residualNormType) < tolerance)
        return true;
    yT.CopyValues(y);
    double lambda = 1.0;
    double error = 0.0;
    std::size_t i = 0;
    for (; i < maxSteps; ++i) {
        // Lower lambda by the step, landing on 0 rather than passing below it.
        yT.data[n] = std::max(yT.data[n] - step, 0.0);
        const double lambdaT = yT.data[n];
        if (!EvaluateAt(yT, h))
            return false;
        corrector->SetStartValues(yT.data);
        eq->SetLambda(lambdaT);
        std::ostringstream line;
        if (corrector->Solve()) {
            line << "Corrector done. Final error: " << Norm(eq->residual.data, residualNormType) << "\n";
            LogLine(line.str());
            // Only the n unknowns are copied, so the lambda stored behind them in yT survives.
            std::copy(problem->x.begin(), problem->x.end(), yT.data);
            y.CopyValues(yT);
            lambda = lambdaT;
            if (!EvaluateAt(y, h))
                return false;
            error = Error(h);
            if (AtPathEnd(lambda, error) || std::fabs(lambda) < lambdaTolerance)
                break;
            continue;
        }
        line << "Corrector with Newton algorithm failed( " << SystemResidualNorm() << "). Halving stepsize ("
             << step << ")" << (corrector->status.IsError() ? "1" : "0") << "\n";
        LogLine(line.str());
        // Set before the step test so that giving up reports non-convergence. A failed attempt
        // also counts towards maxSteps.
        status = ERR_NLEQ_NOT_CONVERGED;
        if (step < 1e-8)
            return false;
        yT.CopyValues(y);
        step /= 2.0;
    }
    return EndOfPath(y, error, step, i, true, "backup solver\n");
}

} // namespace RUzod::Opt
