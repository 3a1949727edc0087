#pragma once
// The equations of force-dependent kinematics as the Complex optimiser of an inverse dynamic
// analysis sees them: one unknown per force-dependent constraint direction (its coordinate) and
// one residual per direction (the reaction the equilibrium leaves in it, wanted at zero).

#include "RUzod/optim/CNonLinEqWithJac.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// What the equations ask of the inverse dynamic analysis that solves them, which fills these in
// when it makes its Complex solver: the study's force-dependent coordinates and the analyses at
// them.
struct FDKEquationCalls {
    // Gives the values to the study as its force-dependent coordinates (nothing without a study).
    std::function<void(const double* offsets)> setOffsets;
    // The study's force-dependent positions into `positions`; false without a study.
    std::function<bool(double* positions)> getPositions;
    // The force-dependent reactions at the study's coordinates into `f`; 1e16 each and false when
    // the analysis fails.
    std::function<bool(std::vector<double>& f, int step, bool smallStep)> evaluateResidual;
    // The finite-difference Jacobian of the reactions `f` at the coordinates `q0` into `jac`, row
    // by row; false when an evaluation fails.
    std::function<bool(const std::vector<double>& f, const std::vector<double>& q0, std::vector<double>& jac,
                       int step)>
        computeJacobian;
    // The kinematics and the equilibrium at the study's force-dependent coordinates.
    std::function<bool(int step, bool smallStep)> analyseAtCoordinates;
    // The study's current positions become the start of the small-step evaluations.
    std::function<void()> savePositions;
};

class CNonLinEqFDK : public RUzod::Opt::CNonLinEqWithJac {
public:
    // n force-dependent directions of the study that `calls` reach, which has `positionCount`
    // position coordinates; `perturbation` is the finite-difference step of the Jacobian.
    CNonLinEqFDK(FDKEquationCalls calls, std::size_t n, std::int64_t positionCount, double perturbation);
    ~CNonLinEqFDK() override;

    // Copies the values into the unknowns and gives them to the study as its force-dependent
    // coordinates.
    void SetUnknowns(const double* values) override;
    // The force-dependent reactions at the unknowns (given to the study first), at the time point
    // of the equation; a failed analysis answers false with every residual 1e16.
    bool EvalResidual() override;
    // The finite-difference Jacobian of the reactions at the study's force-dependent positions,
    // with the operation's perturbation settings; afterwards the study is analysed again at those
    // positions. False when an analysis fails.
    bool EvalJacobianAnalytic() override;
    // The study's current positions become the start of the small-step evaluations.
    void SavePositions();

    void SetTimeStep(int step) { m_step = step; }
    int GetTimeStep() const { return m_step; }
    double GetPerturbation() const { return m_perturbation; }
    std::int64_t GetPositionCount() const { return m_positionCount; }

private:
    FDKEquationCalls m_calls;
    // The time point of the evaluations.
    int m_step = 0;
    double m_perturbation;
    std::int64_t m_positionCount;
    std::unique_ptr<RUzod::LinAlg::MatrixFC<double>> m_jacobian;
    // Work vectors of the evaluations, sized at construction.
    std::vector<double> m_f;
    std::vector<double> m_q;
    std::vector<double> m_jac;
};
