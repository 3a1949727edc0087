// The equations of force-dependent kinematics on their own: a stand-in study of two coupled
// springs gives them the calls an inverse dynamic analysis would, so the test sees what the
// equations hand on and how they lay out the Jacobian they are given.

#include "KivModelLib/studies/CNonLinEqFDK.h"

#include "RUzod/linalg/MatrixFC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The study's force-dependent coordinates q and the reactions of two springs on them:
// r0 = 3 q0 + q1 - 2 and r1 = 0.5 q0 + 4 q1 + 1, whose Jacobian rows are (3, 1) and (0.5, 4).
// It records what the equations asked of it.
struct SpringStudy {
    bool present = true;
    bool analysisFails = false;
    std::vector<double> offsets = {0.0, 0.0};
    std::vector<double> positions = {0.25, -0.5};
    // Each residual evaluation's time point and small-step flag.
    std::vector<std::pair<int, bool>> evaluations;
    // The reactions and coordinates the Jacobian was asked at, and each analysis at the coordinates.
    std::vector<double> jacobianF, jacobianQ;
    std::vector<std::pair<int, bool>> analyses;
    int saves = 0;

    FDKEquationCalls Calls() {
        FDKEquationCalls calls;
        calls.setOffsets = [this](const double* q) {
            if (present)
                offsets.assign(q, q + 2);
        };
        calls.getPositions = [this](double* out) {
            if (!present)
                return false;
            std::copy(positions.begin(), positions.end(), out);
            return true;
        };
        calls.evaluateResidual = [this](std::vector<double>& f, int step, bool smallStep) {
            evaluations.emplace_back(step, smallStep);
            f[0] = 3.0 * offsets[0] + offsets[1] - 2.0;
            f[1] = 0.5 * offsets[0] + 4.0 * offsets[1] + 1.0;
            return true;
        };
        calls.computeJacobian = [this](const std::vector<double>& f, const std::vector<double>& q0,
                                       std::vector<double>& jac, int) {
            jacobianF = f;
            jacobianQ = q0;
            jac = {3.0, 1.0, 0.5, 4.0};
            return true;
        };
        calls.analyseAtCoordinates = [this](int step, bool smallStep) {
            analyses.emplace_back(step, smallStep);
            return !analysisFails;
        };
        calls.savePositions = [this] { ++saves; };
        return calls;
    }
};

TEST(CNonLinEqFDKTest, UnknownsReachTheStudyAndTheResidualIsItsReactions) {
    SpringStudy study;
    CNonLinEqFDK equation(study.Calls(), 2, 7, 1e-5);
    EXPECT_EQ(equation.nUnknowns, 2u);
    EXPECT_EQ(equation.GetPositionCount(), 7);
    EXPECT_EQ(equation.GetPerturbation(), 1e-5);
    const double at[2] = {1.0, -0.25};
    equation.SetUnknowns(at);
    EXPECT_EQ(study.offsets, (std::vector<double>{1.0, -0.25}));
    // The study's coordinates moved behind the equation's back are set to the unknowns again.
    study.offsets = {9.0, 9.0};
    equation.SetTimeStep(3);
    equation.smallStepHint = true;
    ASSERT_TRUE(equation.EvalResidual());
    EXPECT_EQ(study.offsets, (std::vector<double>{1.0, -0.25}));
    // The springs' values are exact in binary: 3 - 0.25 - 2 and 0.5 - 1 + 1.
    EXPECT_EQ(equation.residual.data[0], 0.75);
    EXPECT_EQ(equation.residual.data[1], 0.5);
    EXPECT_EQ(study.evaluations, (std::vector<std::pair<int, bool>>{{3, true}}));
    equation.SavePositions();
    EXPECT_EQ(study.saves, 1);
}

TEST(CNonLinEqFDKTest, TheJacobianIsTheStudysRowByRowAndTheStudyIsAnalysedAgain) {
    SpringStudy study;
    CNonLinEqFDK equation(study.Calls(), 2, 2, 1e-5);
    const double at[2] = {1.0, -0.25};
    equation.SetUnknowns(at);
    equation.SetTimeStep(4);
    ASSERT_TRUE(equation.EvalResidual());
    ASSERT_TRUE(equation.EvalJacobian());
    // Asked at the last residual and the study's force-dependent positions.
    EXPECT_EQ(study.jacobianF, (std::vector<double>{0.75, 0.5}));
    EXPECT_EQ(study.jacobianQ, study.positions);
    ASSERT_NE(equation.jacDense, nullptr);
    const double expected[2][2] = {{3.0, 1.0}, {0.5, 4.0}};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ((*equation.jacDense)(j, i), expected[j][i]) << j << ", " << i;
    EXPECT_EQ(study.analyses, (std::vector<std::pair<int, bool>>{{4, true}}));
}

TEST(CNonLinEqFDKTest, WithoutAStudyOrWithAFailedAnalysisTheJacobianFails) {
    const struct {
        const char* name;
        bool present;
        bool analysisFails;
        std::size_t analyses;
    } cases[] = {
        {"no study", false, false, 0},
        {"failed analysis", true, true, 1},
    };
    for (const auto& c : cases) {
        SpringStudy study;
        study.present = c.present;
        study.analysisFails = c.analysisFails;
        CNonLinEqFDK equation(study.Calls(), 2, 2, 1e-5);
        EXPECT_FALSE(equation.EvalJacobian()) << c.name;
        EXPECT_EQ(study.analyses.size(), c.analyses) << c.name;
    }
}

} // namespace
