#pragma once
// A predictor-corrector continuation solver for square nonlinear systems where Newton's method
// fails from the start point: it follows the zero path of H(x, lambda) = F(x) - lambda*F(x0)
// from lambda = 1 (the start point) to lambda = 0 (a root of F) in the space of y = (x, lambda).

#include "RUzod/optim/CNonLinEqSolver.h"

#include <cmath>
#include <string>

namespace RUzod::Opt {

class CNonLinContinuationEq;
class CNonLinEqSolverNewtonRaphsonBase;

// Tangent predictor, Newton corrector in the augmented space and a step length adapted to the
// angle between successive tangents and the size of the first correction. The solver's x holds
// the start point and lambda (1); progress lines go to the numerics log.
class CNonLinEqSolverContinuationMethod : public CNonLinEqSolver {
public:
    explicit CNonLinEqSolverContinuationMethod(CNonLinEqWithJac* problem);
    ~CNonLinEqSolverContinuationMethod() override;

    bool Solve() override;
    // A = [J, -r]^T ((n + 1) x n) and its Householder QR factorisation in place. A QR failure
    // sets "Decomposition of Jacobian matrix failed."; fewer than n diagonal entries of R
    // above 1e-12 set "Algorithm ran into point with singular Jacobian matrix.".
    virtual bool DecomposeAugmented(const LinAlg::MatrixFC<double>& jacobian,
                                    const LinAlg::MatrixFC<double>& r, LinAlg::MatrixFC<double>& a,
                                    LinAlg::MatrixFC<double>& tau);
    // The unit tangent t (n + 1) of the path: the null vector of [J, -r], oriented so that its
    // lambda component has the opposite sign of sigma.
    virtual bool Tangent(const LinAlg::MatrixFC<double>& a, const LinAlg::MatrixFC<double>& tau, double sigma,
                         LinAlg::MatrixFC<double>& t);
    // The minimum-norm solution y (n + 1) of [J, -r]*y = b (n). A failed product sets
    // "Decomposition of Jacobian is invalid.".
    virtual bool SolveAugmented(const LinAlg::MatrixFC<double>& a, const LinAlg::MatrixFC<double>& tau,
                                const LinAlg::MatrixFC<double>& b, LinAlg::MatrixFC<double>& y);
    // Shortens the correction s so that lambda - s_lambda lands on 0 (or on 1 for a negative
    // s_lambda) when it would pass it, or scales it by h when that is smaller; true when s was
    // scaled.
    virtual bool ClampCorrection(double h, double lambda, LinAlg::MatrixFC<double>& s);

    double initialStep = 0.01;
    double nomContraction = 0.1;
    double nomDistance = 0.1;
    double nomAngle = 1.0;
    std::size_t maxSteps = 100;
    std::size_t maxCorrectorSteps = 25;
    double lambdaTolerance = 1e-5;

protected:
    // Puts F on the first n components of y and evaluates H = F - lambda*r0 (lambda the last
    // component) into h; a failure sets "Evaluation of the equation system failed.".
    bool EvaluateAt(const LinAlg::MatrixFC<double>& y, LinAlg::MatrixFC<double>& h);
    // Evaluates F's Jacobian at its current point and decomposes [J, -r0]^T.
    bool DecomposeAtCurrent(LinAlg::MatrixFC<double>& a, LinAlg::MatrixFC<double>& tau);
    // The error of a point: the residual norm of H.
    double Error(const LinAlg::MatrixFC<double>& h) const { return Norm(h.data, residualNormType); }
    // Evaluates F at the start point into r0 (the solver's f); false on failure.
    bool StartPath(LinAlg::MatrixFC<double>& y);
    // The end of a path whose step fell below minStep: near lambda = 0, a final Newton solve of F
    // (golden-section when gss, plain otherwise) with at most iterationsLeft iterations from y.
    // Answers the result and whether the final rule applied.
    bool FinishSmallStep(const LinAlg::MatrixFC<double>& y, double error, std::size_t iterationsLeft,
                         bool gss, const char* message, bool& result);
    // The tangent predictor from y (lambda kept from passing below 0) into yP, evaluated into hP.
    bool Predict(const LinAlg::MatrixFC<double>& a, const LinAlg::MatrixFC<double>& tau,
                 const LinAlg::MatrixFC<double>& y, double step, LinAlg::MatrixFC<double>& t,
                 LinAlg::MatrixFC<double>& yP, LinAlg::MatrixFC<double>& hP);
    enum class Acceptance { Continue, PathEnd, AtZero, Failed };
    // Makes point the current point y: evaluates it (error), ends the path there or stops at
    // lambda = 0, or decomposes it for the next predictor.
    Acceptance AcceptPoint(const LinAlg::MatrixFC<double>& point, LinAlg::MatrixFC<double>& y,
                           LinAlg::MatrixFC<double>& h, double& error, LinAlg::MatrixFC<double>& a,
                           LinAlg::MatrixFC<double>& tau);
    // The outcome at the end of a path after the given number of steps: the final solve when the
    // step fell below minStep or lambda reached 0 without convergence, the step limit, or success.
    bool EndOfPath(const LinAlg::MatrixFC<double>& y, double error, double step, std::size_t steps, bool gss,
                   const char* message);
    // Writes a progress line to the numerics log.
    static void LogLine(const std::string& text);
    static std::string StepReport(double alpha, double delta, double kappa, double phi, double h,
                                  double lambda, double error);
    // Whether a point ends the path: lambda within its tolerance of 0 and the error below the
    // tolerance.
    bool AtPathEnd(double lambda, double error) const {
        return std::fabs(lambda) < lambdaTolerance && error < tolerance;
    }
    // For the variants that correct with a Newton solver on the homotopy at fixed lambda: the
    // solver takes this solver's tolerance (unless it measures per-equation tolerances), minimum
    // step, norm type, sparse solver, maxSteps iterations and steps of at most initialStep.
    void SetUpCorrector(CNonLinEqSolverNewtonRaphsonBase& solver) const;
    // StartPath, and the homotopy's r0 = F(x0).
    bool StartHomotopy(LinAlg::MatrixFC<double>& y, CNonLinContinuationEq& homotopy);
    // Corrects the predicted point yP at its lambda with the Newton corrector; when that fails,
    // with the steepest-descent backup and the Newton corrector again from where the backup
    // ended (as long as the backup succeeds, and once more after its first failure). On success
    // yP holds the corrected point; on failure status takes the corrector's status.
    bool CorrectorSequence(CNonLinContinuationEq& homotopy, CNonLinEqSolverNewtonRaphsonBase& corrector,
                           CNonLinEqSolverNewtonRaphsonBase& backup, LinAlg::MatrixFC<double>& yP);
    // The report values of a corrected step: the angle between the tangents at the predicted
    // point and before it, the distance of the first augmented correction and the contraction
    // of the second (NaN when a report point cannot be evaluated).
    void StepMeasures(const LinAlg::MatrixFC<double>& t, const LinAlg::MatrixFC<double>& aP,
                      const LinAlg::MatrixFC<double>& tauP, double lambdaP,
                      const LinAlg::MatrixFC<double>& hP, const LinAlg::MatrixFC<double>& yC, double& alpha,
                      double& delta, double& kappa);
    // The path of the variants with a tangent predictor: every predicted point is corrected by
    // CorrectorSequence. With a constant step the length stays (at least minStep); with an
    // adaptive step it follows the rule of the base method and a step with the largest factor
    // is rejected.
    bool FollowTangentPath(CNonLinContinuationEq& homotopy, CNonLinEqSolverNewtonRaphsonBase& corrector,
                           CNonLinEqSolverNewtonRaphsonBase& backup, bool adaptiveStep);
    // The step factor of the adaptive rule, between 0.5 and 2.
    double StepFactor(double alpha, double delta) const;
    // The residual norm of F at its current point.
    double SystemResidualNorm() const;

    // The length of a predictor step of length h along t from lambda, shortened so that lambda
    // lands on 0 instead of passing below it.
    static double PredictorLength(double lambda, double tLambda, double h);
};

} // namespace RUzod::Opt
