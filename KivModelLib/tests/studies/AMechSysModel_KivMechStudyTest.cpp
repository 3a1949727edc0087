// The kinematic model over a mechanical study: row kinds and counts, coordinates, values and
// Jacobians, the time, and the kinematic solvers running over it.

#include "KivModelLib/tests/DrivenChain.h"
#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/mechanics/KivKinMeasure.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/studies/AMechSysModel_KivMechStudy.h"
#include "KivModelLib/studies/KivDesStudy.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "KivStd/operations/KivTimeStudy.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "RUzod/ErrorValues.h"
#include "RUzod/kinsolve/CKinOptProbConstrainedDiagWeightedLeastSquare.h"
#include "RUzod/kinsolve/CKinSolver_ApproximateVelAccAnal.h"
#include "RUzod/kinsolve/CKinSolver_NewtonRaphson.h"
#include "RUzod/kinsolve/CKinSolver_Optimization_NewtonRaphson.h"
#include "RUzod/sparse/CSparseTensor.h"
#include "RUzod/sparse/SparseRowLU.h"
#include "RUzod/tests/KinematicFitReference.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using AMechStudy::CKivMechStudyModel;

namespace {

class StudyModelTest : public mechtest::MechAppTest {
protected:
    // Loads the fixture and answers its study, reset for a run.
    KivMechStudyBase* LoadStudy(const std::string& fixture, const std::string& study) {
        const auto stopped = Load(CopyFixture(fixture));
        EXPECT_FALSE(stopped.has_value()) << (stopped ? stopped->ToString() : "") << log.Text();
        return PrepareStudy(study);
    }
    KivMechStudyBase* PrepareStudy(const std::string& study) {
        KivMechStudyBase* found = KivMechStudyBase::DynamicCast(Find(("Main." + study).c_str()));
        if (found != nullptr) {
            found->ResetUpdateStamps();
            found->MarkObjects();
        }
        return found;
    }
};

std::vector<double> Evaluate(CKivMechStudyModel& model) {
    std::vector<double> values(model.GetNumConstraintRows());
    EXPECT_TRUE(model.EvalConstraints(values.data()).IsEmpty());
    return values;
}

// The position Jacobian with one entry made exactly zero and one made NaN.
class DamagedJacobianModel : public CKivMechStudyModel {
public:
    using CKivMechStudyModel::CKivMechStudyModel;
    t_ErrVal EvalConstraintJacobianDense(double* out) override {
        const t_ErrVal error = CKivMechStudyModel::EvalConstraintJacobianDense(out);
        const std::size_t nq = GetNumCoordinates();
        out[0 * nq + 0] = 0.0;
        out[1 * nq + 1] = std::numeric_limits<double>::quiet_NaN();
        return error;
    }
};

} // namespace

// --- Rows, kinds and counts ---------------------------------------------------------------------------

TEST_F(StudyModelTest, RowKindsAndCountsFollowTheConstraintTypesOrTheForcedKind) {
    ASSERT_FALSE(Load(CopyFixture("study_model.kiv")).has_value()) << log.Text();
    // Row weights as weight functions would give them.
    auto* constraint = dynamic_cast<KivKinEq*>(Find("Main.Con"));
    ASSERT_NE(constraint, nullptr);
    ASSERT_EQ(constraint->GetWeightPos().Data().GetCount(), 3);
    constraint->GetWeightPos().Data().DoubleElements()[1] = 2.5;
    constraint->GetWeightPos().Data().DoubleElements()[2] = 0.5;
    struct Case {
        const char* study;
        int forcedKind;
        std::vector<int> kinds;
        std::size_t nr, nrv, nc, ncv, forceDep;
        std::vector<double> weights;
    };
    const std::vector<Case> cases = {
        // No constraints: the normalisation row only.
        {"Empty", -1, {0}, 0, 0, 1, 0, 0, {}},
        {"Empty", 1, {0}, 0, 0, 1, 0, 0, {}},
        // Hard, Soft, ForceDep, then the normalisation row.
        {"Mixed", -1, {0, 1, 1, 0}, 2, 2, 2, 1, 1, {2.5, 0.5}},
        // Forced soft: every constraint row soft, the normalisation row stays hard.
        {"Mixed", 1, {1, 1, 1, 0}, 3, 3, 1, 0, 1, {1.0, 2.5, 0.5}},
        {"Mixed", 0, {0, 0, 0, 0}, 0, 0, 4, 3, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.study) + " " + std::to_string(c.forcedKind));
        KivMechStudyBase* study = PrepareStudy(c.study);
        ASSERT_NE(study, nullptr);
        CKivMechStudyModel model(*study, c.forcedKind);
        EXPECT_EQ(model.GetNumCoordinates(), 7u);
        EXPECT_EQ(model.GetNumVelocityCoordinates(), 6u);
        EXPECT_EQ(model.GetNumParameters(), 0u);
        EXPECT_EQ(model.GetNumConstraintRows(), c.kinds.size());
        EXPECT_EQ(model.GetNumVelocityConstraintRows(), c.kinds.size() - 1);
        EXPECT_EQ(model.GetRowKinds(), c.kinds);
        EXPECT_EQ(model.GetNumSoftConstraints(), c.nr);
        EXPECT_EQ(model.GetNumVelocitySoftConstraints(), c.nrv);
        EXPECT_EQ(model.GetNumHardConstraints(), c.nc);
        EXPECT_EQ(model.GetNumVelocityHardConstraints(), c.ncv);
        EXPECT_EQ(model.GetNumForceDepRows(), c.forceDep);
        // The index maps number each kind's rows from 0 in row order.
        int hard = 0, soft = 0;
        for (std::size_t i = 0; i < c.kinds.size(); ++i) {
            EXPECT_EQ(model.GetHardIndexMap()[i], c.kinds[i] == 0 ? hard++ : -1) << i;
            EXPECT_EQ(model.GetSoftIndexMap()[i], c.kinds[i] == 1 ? soft++ : -1) << i;
        }
        std::vector<double> weights(c.nr);
        EXPECT_TRUE(model.EvalSoftConstraintWeights(weights.data()).IsEmpty());
        EXPECT_EQ(weights, c.weights);
        // Hard and soft values are the rows of the full vector, in row order.
        const std::vector<double> all = Evaluate(model);
        std::vector<double> hardValues(c.nc), softValues(c.nr);
        EXPECT_TRUE(model.EvalHardConstraints(hardValues.data()).IsEmpty());
        EXPECT_TRUE(model.EvalSoftConstraints(softValues.data()).IsEmpty());
        for (std::size_t i = 0; i < c.kinds.size(); ++i) {
            const int at = c.kinds[i] == 0 ? model.GetHardIndexMap()[i] : model.GetSoftIndexMap()[i];
            EXPECT_EQ((c.kinds[i] == 0 ? hardValues : softValues)[static_cast<std::size_t>(at)], all[i]) << i;
        }
    }
    // The force-dependent row is the third; the others are listed as not force-dependent.
    CKivMechStudyModel mixed(*PrepareStudy("Mixed"));
    ASSERT_NE(mixed.GetNonForceDepRows(), nullptr);
    EXPECT_EQ(*mixed.GetNonForceDepRows(), (std::vector<int>{0, 1}));
    EXPECT_EQ(*mixed.GetStudyNonForceDepRows(), (std::vector<int>{0, 1}));
}

TEST_F(StudyModelTest, ThePendulumsRowsAreHardUnlessForcedSoft) {
    KivMechStudyBase* study = LoadStudy("study_driven.kiv", "Study");
    ASSERT_NE(study, nullptr);
    CKivMechStudyModel own(*study);
    EXPECT_EQ(own.GetNumConstraintRows(), 7u);
    EXPECT_EQ(own.GetNumVelocityConstraintRows(), 6u);
    EXPECT_EQ(own.GetNumHardConstraints(), 7u);
    EXPECT_EQ(own.GetNumVelocityHardConstraints(), 6u);
    EXPECT_EQ(own.GetNumSoftConstraints(), 0u);
    CKivMechStudyModel forced(*study, 1);
    EXPECT_EQ(forced.GetNumSoftConstraints(), 6u);
    EXPECT_EQ(forced.GetNumVelocitySoftConstraints(), 6u);
    EXPECT_EQ(forced.GetNumHardConstraints(), 1u);
    EXPECT_EQ(forced.GetNumVelocityHardConstraints(), 0u);
    // Functions the study model does not give.
    std::vector<double> out(7);
    AMech::CSparseTensor<2, double> tensor;
    EXPECT_TRUE(own.EvalSoftConstraintTimeDerivative(out.data()) == AMech::ERR_FUNCTION_NOT_AVAILABLE);
    EXPECT_TRUE(own.EvalHardConstraintJacobianTimeDerivative(tensor) == AMech::ERR_FUNCTION_NOT_AVAILABLE);
    EXPECT_TRUE(own.EvalHardConstraintParameterJacobian(tensor) == AMech::ERR_FUNCTION_NOT_AVAILABLE);
    AMech::CSparseTensor<3, double> hessians;
    EXPECT_TRUE(own.EvalHardConstraintHessians(hessians).IsEmpty());
    EXPECT_TRUE(own.EvalSoftConstraintHessians(hessians).IsEmpty());
    EXPECT_TRUE(hessians.Empty());
}

// --- Coordinates and values ---------------------------------------------------------------------------

TEST_F(StudyModelTest, EulerParametersOffUnitLengthComeBackUnchangedAndShowInTheNormalisationRow) {
    KivMechStudyBase* study = LoadStudy("study_model.kiv", "Mixed");
    ASSERT_NE(study, nullptr);
    CKivMechStudyModel model(*study);
    const double c = std::cos(0.35), s = std::sin(0.35);
    const std::vector<double> unit{0.45, -0.1, 0.65, c, 0.0, 0.0, s};
    std::vector<double> scaled = unit;
    for (int i = 3; i < 7; ++i)
        scaled[static_cast<std::size_t>(i)] *= 1.2;
    model.SetPositions(unit.data());
    const std::vector<double> atUnit = Evaluate(model);
    EXPECT_NEAR(atUnit[3], 0.0, 1e-15);
    model.SetPositions(scaled.data());
    std::vector<double> back(7);
    model.GetPositions(back.data());
    EXPECT_EQ(back, scaled);
    const std::vector<double> atScaled = Evaluate(model);
    EXPECT_NEAR(atScaled[3], 1.44 - 1.0, 1e-14);
    // The segment is turned as the normalised parameters say: the constraint rows agree.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(atScaled[static_cast<std::size_t>(i)], atUnit[static_cast<std::size_t>(i)], 1e-14) << i;
}

TEST_F(StudyModelTest, ThePositionJacobianIsTheDerivativeOfTheConstraintValues) {
    struct Case {
        const char* fixture;
        const char* study;
        std::vector<double> q;
    };
    const double c = std::cos(0.35), s = std::sin(0.35);
    const double e[4] = {0.9, 0.2, -0.3, 0.25};
    const double n = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3]);
    const std::vector<Case> cases = {
        {"study_model.kiv", "Mixed", {0.45, -0.1, 0.65, c, 0.0, 0.0, s}},
        {"study_driven.kiv", "Study", {0.2, 1.1, 0.05, e[0] / n, e[1] / n, e[2] / n, e[3] / n}},
        {"marker_fit.kiv", "Study", {0.1, 0.0, 0.3, e[0] / n, e[1] / n, e[2] / n, e[3] / n}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.fixture) + " " + k.study);
        KivMechStudyBase* study = LoadStudy(k.fixture, k.study);
        ASSERT_NE(study, nullptr);
        CKivMechStudyModel model(*study);
        const std::size_t rows = model.GetNumConstraintRows(), nq = 7;
        model.SetPositions(k.q.data());
        std::vector<double> jacobian(rows * nq);
        ASSERT_TRUE(model.EvalConstraintJacobianDense(jacobian.data()).IsEmpty());
        const double h = 1e-6;
        for (std::size_t j = 0; j < nq; ++j) {
            std::vector<double> q = k.q;
            q[j] = k.q[j] + h;
            model.SetPositions(q.data());
            const std::vector<double> plus = Evaluate(model);
            q[j] = k.q[j] - h;
            model.SetPositions(q.data());
            const std::vector<double> minus = Evaluate(model);
            for (std::size_t i = 0; i < rows; ++i)
                EXPECT_NEAR(jacobian[i * nq + j], (plus[i] - minus[i]) / (2 * h), 1e-8) << i << " " << j;
        }
        // The sparse Jacobians hold exactly the non-zero entries of their rows.
        model.SetPositions(k.q.data());
        AMech::CSparseTensor<2, double> hard, soft;
        ASSERT_TRUE(model.EvalHardConstraintJacobian(hard).IsEmpty());
        ASSERT_TRUE(model.EvalSoftConstraintJacobian(soft).IsEmpty());
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < rows; ++i)
            for (std::size_t j = 0; j < nq; ++j) {
                const double value = jacobian[i * nq + j];
                nonZero += value != 0.0;
                const bool isSoft = model.GetRowKinds()[i] == 1;
                const int row = isSoft ? model.GetSoftIndexMap()[i] : model.GetHardIndexMap()[i];
                double stored = -1.0;
                const t_ErrVal found = (isSoft ? soft : hard).GetValue({row, static_cast<int>(j)}, stored);
                EXPECT_EQ(found.IsEmpty(), value != 0.0) << i << " " << j;
                EXPECT_EQ(stored, value) << i << " " << j;
            }
        EXPECT_EQ(hard.Size() + soft.Size(), nonZero);
        Close();
    }
}

TEST_F(StudyModelTest, AJacobianEntryOfZeroGivesNoTensorEntryAndANaNGivesOne) {
    KivMechStudyBase* study = LoadStudy("study_driven.kiv", "Study");
    ASSERT_NE(study, nullptr);
    DamagedJacobianModel model(*study);
    AMech::CSparseTensor<2, double> hard;
    ASSERT_TRUE(model.EvalHardConstraintJacobian(hard).IsEmpty());
    EXPECT_FALSE(hard.Contains({0, 0}));
    ASSERT_TRUE(hard.Contains({1, 1}));
    double value = 0.0;
    EXPECT_TRUE(hard.GetValue({1, 1}, value).IsEmpty());
    EXPECT_TRUE(std::isnan(value));
}

TEST_F(StudyModelTest, SettingTheCurrentTimeClearsTheApproximatePositionsAndAnotherTimeStoresThem) {
    KivMechStudyBase* study = LoadStudy("study_pendulum.kiv", "Study");
    ASSERT_NE(study, nullptr);
    auto* rotation = dynamic_cast<KivKinMeasureReal*>(Find("Main.PivotRot"));
    ASSERT_NE(rotation, nullptr);
    CKivMechStudyModel model(*study);
    // Turned off the lock, so that the measure's angles are not zero.
    const double c = std::cos(0.35), s = std::sin(0.35);
    const std::vector<double> q{0.2, 1.2, 0.0, c, 0.0, 0.0, s};
    model.SetPositions(q.data());
    std::vector<double> pos(3);
    rotation->GetPos(pos.data());
    ASSERT_NE(pos[0], 0.0);
    const double now = study->GetTime().Data()[0];
    model.SetTime(now + 0.1);
    EXPECT_EQ(model.GetTime(), now + 0.1);
    EXPECT_EQ(study->GetTime().Data()[0], now + 0.1);
    EXPECT_EQ(rotation->GetApproxPos(), pos);
    model.SetTime(now + 0.1);
    EXPECT_EQ(rotation->GetApproxPos(), std::vector<double>(3, 0.0));
}

// --- Solvers over the study model -----------------------------------------------------------------------

TEST_F(StudyModelTest, NewtonRaphsonOnTheDrivenPendulumMatchesTheStudysOwnAnalysis) {
    KivMechStudyBase* study = LoadStudy("study_driven.kiv", "Study");
    ASSERT_NE(study, nullptr);
    const int steps = study->GetTimeStepCount();
    ASSERT_GT(steps, 2);
    std::vector<std::vector<double>> own;
    for (int i = 0; i < steps; ++i) {
        study->KinematicAnalysis(study->GetTimePoint(i), 1e-12, 50, 1.0, false, false, false);
        std::vector<double> state(19);
        study->GetPosCoordinates(state.data());
        study->GetVelCoordinates(state.data() + 7);
        study->GetAccCoordinates(state.data() + 13);
        own.push_back(state);
    }
    study = PrepareStudy("Study");
    CKivMechStudyModel model(*study);
    AMech::CKinSolver_NewtonRaphson solver(model);
    std::ostringstream messages;
    solver.SetMessageStream(&messages);
    solver.SetPositionTolerance(1e-12);
    std::vector<double> q(7);
    for (int i = 0; i < steps; ++i) {
        SCOPED_TRACE(i);
        model.GetPositions(q.data());
        solver.SetPositions(q.data());
        solver.SetTime(study->GetTimePoint(i));
        ASSERT_TRUE(solver.DoPositionAnalysis().IsEmpty()) << messages.str();
        ASSERT_TRUE(solver.DoVelocityAnalysis().IsEmpty()) << messages.str();
        ASSERT_TRUE(solver.DoAccelerationAnalysis().IsEmpty()) << messages.str();
        EXPECT_LT(solver.GetKinematicError(), 1e-12);
        std::vector<double> state(19);
        solver.GetPositions(state.data());
        solver.GetVelocities(state.data() + 7);
        solver.GetAccelerations(state.data() + 13);
        for (std::size_t k = 0; k < state.size(); ++k)
            EXPECT_NEAR(state[k], own[static_cast<std::size_t>(i)][k], 1e-10) << k;
    }
}

namespace {

// A chain of n rods of 0.3 m hanging from the ground on revolute joints about z, each joint
// driven (angle 0.02 + 0.05 t + 0.04 t²), in a study over 0 to 1 s.
std::string DrivenChain(int n) {
    const chaintest::DrivenChainText chain = chaintest::DrivenChainLinks(n);
    return chain.objects + "  KivMechStudyBase Study = { tEnd = 1.0; nStep = 5;\n" + chain.studyReferences +
           "  };\n};\n";
}

} // namespace

// The right-hand side of the acceleration solve is minus the constraints' acceleration terms, row
// by row to the bit (the sign of a zero included), every row written whatever was there: at zero
// accelerations (the solve's start) and at the solved ones, at every step of the driven pendulum
// and of a driven chain of three. Asked to negate fewer or more rows than the constraints have,
// the study leaves what the terms and then the negation of those rows leave, past them too.
TEST_F(StudyModelTest, TheAccelerationRightHandSideIsMinusTheConstraintsTermsToTheBit) {
    filetest::WriteFile(folder / "chain.kiv", DrivenChain(3));
    const struct {
        std::string fixture;
        bool written; // a fixture of the test's own
    } cases[] = {{"study_driven.kiv", false}, {(folder / "chain.kiv").string(), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const auto stopped = Load(c.written ? c.fixture : CopyFixture(c.fixture));
        ASSERT_FALSE(stopped.has_value()) << (stopped ? stopped->ToString() : "") << log.Text();
        KivMechStudyBase* study = PrepareStudy("Study");
        ASSERT_NE(study, nullptr);
        CKivMechStudyModel model(*study);
        const std::size_t rows = model.GetNumVelocityConstraintRows();
        ASSERT_GT(rows, 0u);
        std::vector<double> a(static_cast<std::size_t>(study->GetVelCoordinateCount()));
        std::vector<double> zero(a.size(), 0.0);
        int zeros = 0, others = 0;
        for (int i = 0; i < study->GetTimeStepCount(); ++i) {
            SCOPED_TRACE(i);
            study->KinematicAnalysis(study->GetTimePoint(i), 1e-12, 50, 1.0, false, false, false);
            study->GetAccCoordinates(a.data());
            for (const std::vector<double>* accelerations : {&zero, &a}) {
                study->SetAccCoordinates(accelerations->data());
                std::vector<double> terms(rows, 0.0);
                study->GetConstraintAccTerms(terms.data());
                std::vector<double> rhs(rows, std::nan(""));
                ASSERT_TRUE(model.EvalAccelerationRHS(rhs.data()).IsEmpty());
                for (std::size_t k = 0; k < rows; ++k) {
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(rhs[k]), std::bit_cast<std::uint64_t>(-terms[k]))
                        << k << ": " << rhs[k] << " vs " << terms[k];
                    ++(terms[k] == 0.0 ? zeros : others);
                }
                // Other counts of negated rows, over numbers that were there before (two rows past
                // the constraints' own).
                for (const std::size_t negated : {std::size_t{0}, rows - 1, rows + 2}) {
                    SCOPED_TRACE("negated " + std::to_string(negated));
                    std::vector<double> before(rows + 2);
                    for (std::size_t k = 0; k < before.size(); ++k)
                        before[k] = k % 3 == 0 ? -0.0 : 0.5 + static_cast<double>(k);
                    std::vector<double> expected = before;
                    study->GetConstraintAccTerms(expected.data());
                    for (std::size_t k = 0; k < negated; ++k)
                        expected[k] = -expected[k];
                    std::vector<double> written = before;
                    study->GetConstraintAccRhs(written.data(), negated);
                    for (std::size_t k = 0; k < written.size(); ++k)
                        EXPECT_EQ(std::bit_cast<std::uint64_t>(written[k]),
                                  std::bit_cast<std::uint64_t>(expected[k]))
                            << k << ": " << written[k] << " vs " << expected[k];
                }
            }
        }
        // Both kinds of rows met.
        EXPECT_GT(zeros, 0);
        EXPECT_GT(others, 0);
    }
}

TEST_F(StudyModelTest, TheChainsStructuredSparseJacobiansGiveTheDenseFactorisationsMotion) {
    // Eight rods: 56 position and 48 velocity coordinates, square and regular.
    filetest::WriteFile(folder / "chain.kiv", DrivenChain(8));
    ASSERT_FALSE(Load((folder / "chain.kiv").string()).has_value()) << log.Text();
    struct Run {
        std::vector<std::vector<double>> states;
        bool sparsePosition = false, sparseVelocity = false;
    };
    const auto run = [&](bool sparse) {
        Run result;
        KivMechStudyBase* study = PrepareStudy("Study");
        EXPECT_NE(study, nullptr);
        if (study == nullptr)
            return result;
        CKivMechStudyModel model(*study);
        AMech::CKinSolver_NewtonRaphson solver(model);
        solver.SetSparseFactorisation(sparse);
        std::ostringstream messages;
        solver.SetMessageStream(&messages);
        solver.SetPositionTolerance(1e-12);
        std::vector<double> q(56);
        for (int i = 0; i < study->GetTimeStepCount(); ++i) {
            SCOPED_TRACE(i);
            model.GetPositions(q.data());
            solver.SetPositions(q.data());
            solver.SetTime(study->GetTimePoint(i));
            EXPECT_TRUE(solver.DoPositionAnalysis().IsEmpty()) << messages.str();
            result.sparsePosition = solver.LastPositionStepWasSparse();
            EXPECT_TRUE(solver.DoVelocityAnalysis().IsEmpty()) << messages.str();
            result.sparseVelocity = solver.LastVelocityAnalysisWasSparse();
            EXPECT_TRUE(solver.DoAccelerationAnalysis().IsEmpty()) << messages.str();
            EXPECT_LT(solver.GetKinematicError(), 1e-12);
            std::vector<double> state(56 + 48 + 48);
            solver.GetPositions(state.data());
            solver.GetVelocities(state.data() + 56);
            solver.GetAccelerations(state.data() + 104);
            result.states.push_back(state);
        }
        EXPECT_EQ(messages.str(), "");
        return result;
    };
    const Run sparse = run(true);
    const Run dense = run(false);
    EXPECT_TRUE(sparse.sparsePosition);
    EXPECT_TRUE(sparse.sparseVelocity);
    EXPECT_FALSE(dense.sparsePosition);
    EXPECT_FALSE(dense.sparseVelocity);
    ASSERT_EQ(sparse.states.size(), 5u);
    ASSERT_EQ(dense.states.size(), 5u);
    // Both converge to 1e-12 from the same start with Newton steps that agree to rounding (the
    // factorisations differ by their orderings only): the states agree to 1e-12 relative.
    for (std::size_t i = 0; i < sparse.states.size(); ++i)
        for (std::size_t k = 0; k < sparse.states[i].size(); ++k)
            EXPECT_NEAR(sparse.states[i][k], dense.states[i][k], 1e-12 * (1.0 + std::abs(dense.states[i][k])))
                << i << " " << k;
    // The chain moves: the tip's velocity is not zero at the last step.
    EXPECT_GT(std::abs(sparse.states[4][56 + 42]) + std::abs(sparse.states[4][56 + 43]), 1e-3);
}

namespace {

// The study's model without its shared factorisations: a solver over it orders and factorises
// in factorisations of its own.
class UnsharedFactorisationModel : public CKivMechStudyModel {
public:
    using CKivMechStudyModel::CKivMechStudyModel;
    RUzod::SparseRowLU* GetSharedPositionFactorisation() override { return nullptr; }
    RUzod::SparseRowLU* GetSharedVelocityFactorisation() override { return nullptr; }
};

} // namespace

// The solver factorises the position Jacobian in the study's factorisation, and each solver made
// starts there from no factors: a second solver over the same study moves the chain as the first
// did, and both as a solver of its own factorisations does, to the bit.
TEST_F(StudyModelTest, SolversFactoriseTheChainsPositionsInTheStudysFactorisationAsInTheirOwn) {
    filetest::WriteFile(folder / "chain.kiv", DrivenChain(8));
    ASSERT_FALSE(Load((folder / "chain.kiv").string()).has_value()) << log.Text();
    const auto run = [&](bool shared) {
        std::vector<double> states;
        KivMechStudyBase* study = PrepareStudy("Study");
        EXPECT_NE(study, nullptr);
        if (study == nullptr)
            return states;
        const RUzod::SparseRowLU* own = study->GetOrderedJacobian(false);
        EXPECT_NE(own, nullptr);
        if (own == nullptr)
            return states;
        const std::size_t factorisationsBefore = own->FactorisationCount();
        std::unique_ptr<CKivMechStudyModel> model =
            shared ? std::make_unique<CKivMechStudyModel>(*study)
                   : std::make_unique<UnsharedFactorisationModel>(*study);
        AMech::CKinSolver_NewtonRaphson solver(*model);
        std::ostringstream messages;
        solver.SetMessageStream(&messages);
        solver.SetPositionTolerance(1e-12);
        std::vector<double> q(56);
        for (int i = 0; i < study->GetTimeStepCount(); ++i) {
            SCOPED_TRACE(i);
            model->GetPositions(q.data());
            solver.SetPositions(q.data());
            solver.SetTime(study->GetTimePoint(i));
            EXPECT_TRUE(solver.DoPositionAnalysis().IsEmpty()) << messages.str();
            EXPECT_TRUE(solver.LastPositionStepWasSparse());
            EXPECT_TRUE(solver.DoVelocityAnalysis().IsEmpty()) << messages.str();
            EXPECT_TRUE(solver.DoAccelerationAnalysis().IsEmpty()) << messages.str();
            std::vector<double> state(56 + 48 + 48);
            solver.GetPositions(state.data());
            solver.GetVelocities(state.data() + 56);
            solver.GetAccelerations(state.data() + 104);
            states.insert(states.end(), state.begin(), state.end());
        }
        // Every Newton step of a sharing solver factorised in the study's factorisation; the
        // other solver's steps left it as it was.
        const std::size_t factorised = own->FactorisationCount() - factorisationsBefore;
        EXPECT_EQ(factorised, shared ? static_cast<std::size_t>(solver.GetPositionStepCount()) : 0u);
        EXPECT_GT(solver.GetPositionStepCount(), 0);
        return states;
    };
    const std::vector<double> first = run(true);
    const std::vector<double> second = run(true);
    const std::vector<double> unshared = run(false);
    ASSERT_EQ(first.size(), 5u * (56 + 48 + 48));
    EXPECT_EQ(second, first);
    EXPECT_EQ(unshared, first);
}

TEST_F(StudyModelTest, TheOverDeterminateSolverFitsTheMarkersLikeKabschWithEitherSparseSolver) {
    const kiv_test::KinematicFitReference ref = kiv_test::ReadKinematicFitReference();
    KivMechStudyBase* study = LoadStudy("marker_fit.kiv", "Study");
    ASSERT_NE(study, nullptr);
    for (int choice : {AMech::CKinSolver_Optimization_NewtonRaphson::UMFPACK,
                       AMech::CKinSolver_Optimization_NewtonRaphson::PARDISO}) {
        SCOPED_TRACE(choice);
        study = PrepareStudy("Study");
        CKivMechStudyModel model(*study);
        ASSERT_EQ(model.GetNumSoftConstraints(), 12u);
        ASSERT_EQ(model.GetNumHardConstraints(), 1u);
        AMech::CKinOptProbConstrainedDiagWeightedLeastSquare problem(model);
        AMech::CKinSolver_Optimization_NewtonRaphson solver(model, problem);
        std::ostringstream messages;
        solver.SetMessageStream(&messages);
        solver.SetLinearSolver(choice);
        std::vector<double> q(7);
        model.GetPositions(q.data());
        solver.SetPositions(q.data());
        solver.SetTime(0.0);
        ASSERT_TRUE(solver.DoPositionAnalysis().IsEmpty()) << messages.str();
        model.GetPositions(q.data());
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(q[static_cast<std::size_t>(k)], ref.r[static_cast<std::size_t>(k)], 1e-8) << k;
        const auto rotation = kiv_test::RotationOf(&q[3]);
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(rotation[static_cast<std::size_t>(k)], ref.rotation[static_cast<std::size_t>(k)],
                        1e-8)
                << k;
        // Half the sum of the squared soft rows is the fit's cost.
        std::vector<double> soft(12);
        ASSERT_TRUE(model.EvalSoftConstraints(soft.data()).IsEmpty());
        double cost = 0.0;
        for (const double r : soft)
            cost += 0.5 * r * r;
        EXPECT_NEAR(cost, ref.cost, 1e-12);
        // The study model gives no time derivatives of the conditions.
        EXPECT_TRUE(solver.DoVelocityAnalysis() == AMech::ERR_FUNCTION_NOT_AVAILABLE);
    }
}

namespace {

// The global angular velocity of the marker body after a velocity analysis at t with time step h,
// answered as its error against (0, 0, omega).
double TurningVelocityError(KivMechStudyBase& study, double t, double h) {
    constexpr double kOmega = 0.8;
    CKivMechStudyModel model(study);
    AMech::CKinOptProbConstrainedDiagWeightedLeastSquare problem(model);
    AMech::CKinSolver_Optimization_NewtonRaphson inner(model, problem);
    AMech::CKinSolver_ApproximateVelAccAnal solver(inner);
    std::ostringstream messages;
    inner.SetMessageStream(&messages);
    solver.SetMessageStream(&messages);
    solver.SetPerturbation(h);
    std::vector<double> q(7), v(6);
    model.GetPositions(q.data());
    solver.SetTime(t);
    solver.SetPositions(q.data());
    EXPECT_TRUE(solver.DoPositionAnalysis().IsEmpty()) << messages.str();
    EXPECT_TRUE(solver.DoVelocityAnalysis().IsEmpty()) << messages.str();
    model.GetPositions(q.data());
    model.GetVelocities(v.data());
    // ω in the segment's axes, turned to global axes.
    const auto r = kiv_test::RotationOf(&q[3]);
    double w[3];
    for (int i = 0; i < 3; ++i)
        w[i] = r[3 * i] * v[3] + r[3 * i + 1] * v[4] + r[3 * i + 2] * v[5];
    return std::hypot(w[0], w[1], w[2] - kOmega);
}

} // namespace

TEST_F(StudyModelTest, ApproximateVelocitiesOfTurningTargetsConvergeWithTheSquareOfTheStep) {
    KivMechStudyBase* study = LoadStudy("marker_fit.kiv", "Turning");
    ASSERT_NE(study, nullptr);
    const double coarse = TurningVelocityError(*study, 0.3, 0.02);
    const double fine = TurningVelocityError(*study, 0.3, 0.01);
    EXPECT_LT(coarse, 1e-3);
    EXPECT_GT(fine, 1e-10);
    EXPECT_NEAR(coarse / fine, 4.0, 0.2) << coarse << " " << fine;
}

// --- Dynamics ---------------------------------------------------------------------------------------

TEST_F(StudyModelTest, TheRodsMassMatrixWeightAndReactionsReachTheSolvers) {
    KivMechStudyBase* study = LoadStudy("study_driven.kiv", "Study");
    ASSERT_NE(study, nullptr);
    CKivMechStudyModel model(*study);
    std::vector<double> mass(36, -1.0);
    ASSERT_TRUE(model.GetMassMatrix(mass.data()).IsEmpty());
    const double l = 0.8, m = 1.2;
    const std::vector<double> diagonal{m, m, m, m * l * l / 12, 0.001, m * l * l / 12};
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            EXPECT_NEAR(mass[static_cast<std::size_t>(6 * i + j)],
                        i == j ? diagonal[static_cast<std::size_t>(i)] : 0.0, 1e-15)
                << i << " " << j;
    // At rest only the weight acts, at the centre of mass.
    const std::vector<double> zeros(6, 0.0);
    model.SetVelocities(zeros.data());
    model.SetAccelerations(zeros.data());
    std::vector<double> forces(6, -1.0);
    ASSERT_TRUE(model.EvalGeneralizedForces(forces.data()).IsEmpty());
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(forces[static_cast<std::size_t>(i)], i == 1 ? -m * 9.81 : 0.0, 1e-12) << i;
    // The hinge's five reactions and the driver's one are switched on.
    const std::vector<double> reactions{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(model.AssignReactionForces(reactions.data()), 6u);
}

// The drivers of a chain whose first joint is driven twice.
std::string DrivenTwice(int joint, const std::string& plain) {
    return joint == 1
               ? plain + "  KivKinEqSimpleDriver Again = { KivKinMeasure &J = Main.J1; DriverPos = {0.02};"
                         " DriverVel = {0.05}; DriverAcc = {0.08}; };\n"
               : plain;
}

// The generalised forces that the solvers get are the inertia forces, the weights and the applied
// forces summed over the segments each force acts on; they are those of the dense applied-force
// Jacobian, which the model no longer keeps (applied-force components × velocity coordinates).
TEST_F(StudyModelTest, TheGeneralisedForcesAreThoseOfTheDenseAppliedForceJacobian) {
    struct Case {
        const char* name;
        bool closed;      // the tip also held at its place: more constraint rows than coordinates
        bool drivenTwice; // the first joint driven twice
        int forcedKind;   // -1 the rows' own kinds, 1 every row soft (the over-determinate solver)
    };
    const Case cases[] = {{"chain", false, false, -1},
                          {"closed loop", true, false, -1},
                          {"redundant driver", false, true, -1},
                          {"over-determinate", false, false, 1}};
    const int n = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const chaintest::DrivenChainText chain =
            chaintest::DrivenChainLinks(n, 1.0, c.drivenTwice ? DrivenTwice : nullptr);
        // A push at the tip from the ground, and a pull between the first and the third rod.
        std::string text =
            chain.objects +
            "  KivKinLinear TipLin = { KivRefFrame &F0 = Main.Ground.Hook; KivRefFrame &F1 = Main.S4.Bottom; "
            "};\n"
            "  KivForce Push = { KivKinLinear &Lin = Main.TipLin; F = {1.5, -2.0, 0.5}; };\n"
            "  KivKinLinear Span = { KivRefFrame &F0 = Main.S1.Bottom; KivRefFrame &F1 = Main.S3.Top; "
            "Ref = 0; };\n"
            "  KivForce Pull = { KivKinLinear &Lin = Main.Span; F = {-0.7, 3.0, 1.25}; };\n" +
            (c.closed ? "  KivKinEq Close = { KivKinMeasure &Lin = Main.TipLin; };\n" : "") +
            "  KivMechStudyBase Study = { Gravity = {0.0, -9.81, 0.0};\n" + chain.studyReferences +
            "    KivForce &Push = Main.Push; KivForce &Pull = Main.Pull;\n" +
            (c.drivenTwice ? "    KivKinEqSimpleDriver &Again = Main.Again;\n" : "") +
            (c.closed ? "    KivKinEq &Close = Main.Close;\n" : "") + "  };\n};\n";
        const auto stopped = LoadText("forces.kiv", text);
        ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
        KivMechStudyBase* study = PrepareStudy("Study");
        ASSERT_NE(study, nullptr);
        ASSERT_EQ(study->GetAppliedForceComponentCount(), 6);
        CKivMechStudyModel model(*study, c.forcedKind);
        const std::size_t nv = model.GetNumVelocityCoordinates();
        ASSERT_EQ(nv, 6u * n);
        // Moving rods, so that the inertia forces count too.
        std::vector<double> v(nv), a(nv);
        for (std::size_t k = 0; k < nv; ++k) {
            v[k] = 0.3 * std::sin(1.3 * static_cast<double>(k) + 0.2);
            a[k] = 0.8 * std::cos(0.7 * static_cast<double>(k) + 0.1);
        }
        model.SetVelocities(v.data());
        model.SetAccelerations(a.data());
        std::vector<double> forces(nv, -1.0);
        ASSERT_TRUE(model.EvalGeneralizedForces(forces.data()).IsEmpty());

        // The dense way, in the state the model's evaluation left.
        std::vector<double> jacobian(6 * nv), dense(nv), unforced(nv);
        study->GetAppliedForceJacobian(jacobian.data());
        study->GetAppliedLoads(dense.data(), jacobian.data());
        study->GetAppliedLoads(unforced.data(), nullptr);
        double largest = 0.0;
        for (const double value : dense)
            largest = std::max(largest, std::abs(value));
        // Each coordinate takes the same terms in the same order both ways, so the sums agree to the
        // last bit; 1e-12 of the largest load is the bound asked of the replacement.
        for (std::size_t k = 0; k < nv; ++k)
            EXPECT_LE(std::abs(forces[k] + dense[k]), 1e-12 * largest) << k;
        // The forces act: on the first, third and fourth rods, not on the second.
        for (std::size_t s : {0u, 2u, 3u}) {
            double moved = 0.0;
            for (std::size_t r = 0; r < 6; ++r)
                moved += std::abs(dense[6 * s + r] - unforced[6 * s + r]);
            EXPECT_GT(moved, 0.1) << "rod " << s + 1;
        }
        for (std::size_t r = 0; r < 6; ++r)
            EXPECT_EQ(dense[6 + r], unforced[6 + r]) << r;
        Close();
    }
}

// --- The parameter variant ------------------------------------------------------------------------------

namespace {

using AMechStudy::CKivMechStudyModelParStudy;

// The parameter model whose hard rows fail from the `failAt`-th evaluation on.
class FailingParameterModel : public CKivMechStudyModelParStudy {
public:
    FailingParameterModel(KivMechStudyBase& study, KivDesStudy& designStudy, int failAt)
        : CKivMechStudyModelParStudy(study, designStudy), m_failAt(failAt) {}
    t_ErrVal EvalHardConstraints(double* out) override {
        if (++m_calls >= m_failAt)
            return AMech::ERR_FUNCTION_NOT_AVAILABLE;
        return CKivMechStudyModelParStudy::EvalHardConstraints(out);
    }

private:
    int m_failAt;
    int m_calls = 0;
};

// The entries of column `column` of an order-2 tensor: row → value.
std::map<int, double> Column(const AMech::CSparseTensor<2, double>& tensor, int column) {
    std::map<int, double> entries;
    for (const auto& [index, value] : tensor)
        if (index[1] == column)
            entries[index[0]] = value;
    return entries;
}

} // namespace

TEST_F(StudyModelTest, TheParameterModelTakesTheDesignVariablesAsParameters) {
    KivMechStudyBase* study = LoadStudy("study_params.kiv", "Study");
    ASSERT_NE(study, nullptr);
    auto* design = dynamic_cast<KivDesStudy*>(Find("Main.Params"));
    ASSERT_NE(design, nullptr);
    CKivMechStudyModelParStudy model(*study, *design);
    // Watched (LessThanZero) is reported and ignored; the objective is ignored silently.
    const std::string text = log.Text();
    const std::string ignored =
        "Design measures of this type are not used in this optimization problem and are ignored";
    ASSERT_NE(text.find(ignored), std::string::npos) << text;
    EXPECT_EQ(text.find(ignored), text.rfind(ignored)) << "reported once: " << text;
    EXPECT_NE(text.find("Watched"), std::string::npos) << text;
    EXPECT_EQ(model.GetNumParameters(), 2u);
    EXPECT_EQ(model.GetNumParameterConstraints(), 1u);
    EXPECT_EQ(model.GetExtraResidualFrame(), -1);
    EXPECT_EQ(model.GetNumHardConstraints(), 7u);

    // Before any are set, the parameters are the current design values.
    double start[2] = {};
    model.GetParameters(start);
    EXPECT_EQ(std::vector<double>(start, start + 2), (std::vector<double>{1.5, 0.3}));

    // New parameters change the model values, not the positions.
    std::vector<double> q0(model.GetNumCoordinates()), q(q0.size());
    model.GetPositions(q0.data());
    const std::vector<double> before = Evaluate(model);
    const double p[2] = {1.7, 0.35};
    model.SetParameters(p);
    double back[2] = {};
    model.GetParameters(back);
    EXPECT_EQ(std::vector<double>(back, back + 2), std::vector<double>(p, p + 2));
    model.GetPositions(q.data());
    EXPECT_EQ(q, q0);
    EXPECT_DOUBLE_EQ(dynamic_cast<KivVar*>(Find("Main.py"))->Data()[0], 1.7);
    const std::vector<double> after = Evaluate(model);
    double moved = 0.0;
    for (std::size_t i = 0; i < after.size(); ++i)
        moved += std::abs(after[i] - before[i]);
    EXPECT_NEAR(moved, 0.2 + 0.05, 1e-9) << "the pivot 0.2 higher and the drive 0.05 further";
    double gap = 0.0;
    ASSERT_TRUE(model.EvalParameterConstraints(&gap).IsEmpty());
    EXPECT_NEAR(gap, 0.2, 1e-12);

    // Forward differences: the pivot height moves one hinge row by 1, the drive offset the drive
    // row by -1; the equality measure follows the height alone.
    AMech::CSparseTensor<2, double> hard;
    ASSERT_TRUE(model.EvalHardConstraintParameterJacobian(hard).IsEmpty());
    const std::map<int, double> height = Column(hard, 0), offset = Column(hard, 1);
    ASSERT_EQ(height.size(), 1u);
    EXPECT_NEAR(std::abs(height.begin()->second), 1.0, 1e-6);
    ASSERT_EQ(offset.size(), 1u);
    EXPECT_NEAR(offset.begin()->second, -1.0, 1e-6);
    AMech::CSparseTensor<2, double> equality;
    ASSERT_TRUE(model.EvalParameterConstraintJacobian(equality).IsEmpty());
    EXPECT_EQ(Column(equality, 1).size(), 0u);
    ASSERT_EQ(Column(equality, 0).size(), 1u);
    EXPECT_NEAR(Column(equality, 0).at(0), 1.0, 1e-6);
    // The parameters are back afterwards.
    model.GetParameters(back);
    EXPECT_EQ(std::vector<double>(back, back + 2), std::vector<double>(p, p + 2));
    EXPECT_DOUBLE_EQ(dynamic_cast<KivVar*>(Find("Main.py"))->Data()[0], 1.7);
    AMech::CSparseTensor<2, double> soft;
    EXPECT_TRUE(model.EvalSoftConstraintParameterJacobian(soft).IsEmpty());
    EXPECT_TRUE(soft.Empty()) << "the pendulum has no soft rows";
}

// An evaluation that fails while the parameters are perturbed ends the derivative with its error,
// and the parameters are put back.
TEST_F(StudyModelTest, AFailingPerturbedEvaluationEndsTheParameterJacobianWithItsError) {
    KivMechStudyBase* study = LoadStudy("study_params.kiv", "Study");
    ASSERT_NE(study, nullptr);
    auto* design = dynamic_cast<KivDesStudy*>(Find("Main.Params"));
    ASSERT_NE(design, nullptr);
    for (const int failAt : {1, 2, 3}) {
        SCOPED_TRACE(failAt);
        FailingParameterModel model(*study, *design, failAt);
        const double p[2] = {1.6, 0.4};
        model.SetParameters(p);
        AMech::CSparseTensor<2, double> hard;
        EXPECT_TRUE(model.EvalHardConstraintParameterJacobian(hard) == AMech::ERR_FUNCTION_NOT_AVAILABLE);
        double back[2] = {};
        model.GetParameters(back);
        EXPECT_EQ(std::vector<double>(back, back + 2), std::vector<double>(p, p + 2));
        EXPECT_DOUBLE_EQ(dynamic_cast<KivVar*>(Find("Main.py"))->Data()[0], 1.6);
    }
}
