// The equilibrium solve of the mechanical study in the structure of the segment blocks: the
// reactions it finds are those of the dense equilibrium matrix solved as the study always solved
// it (the dense array handed to the sparse factors, or to complete pivoting), and the models it
// refuses are refused with the same messages. Where the equilibrium matrix is the transposed
// velocity Jacobian, the velocity factors of the step solve it instead, to within rounding.

#include "KivModelLib/tests/DrivenChain.h"
#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/forces/KivForce.h"
#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/mechanics/KivMechObject.h"
#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "Kivlang/KivFloat.h"
#include "RUzod/linalg/LUFullPivot.h"
#include "RUzod/sparse/SparseRowLU.h"
#include "core/AUsrMsg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// A chain of n rods of 0.3 m hanging from the ground on revolute joints about z, each joint driven,
// under gravity, with a force pushing the last rod's bottom. The chain bends by the same total angle
// from 10 links on (each joint by 10/n of the 10-link chain's angle), so that the study's own
// Newton-Raphson reaches every time point from the straight chain. `driver` replaces the drivers'
// declarations (given the joint number and the plain text) when set.
std::string ChainModel(int n, const std::string& extraStudy = "",
                       std::string (*driver)(int, const std::string&) = nullptr) {
    const chaintest::DrivenChainText chain = chaintest::DrivenChainLinks(n, n > 10 ? 10.0 / n : 1.0, driver);
    const std::string last = "Main.S" + std::to_string(n) + ".Bottom";
    return chain.objects +
           "  KivKinLinear TipLin = { KivRefFrame &F0 = Main.Ground.Hook; KivRefFrame &F1 = " + last +
           "; };\n" + "  KivForce Push = { KivKinLinear &Lin = Main.TipLin; F = {1.5, -2.0, 0.5}; };\n" +
           "  KivMechStudyBase Study = { Gravity = {0.0, -9.81, 0.0};\n" + chain.studyReferences +
           "    KivKinLinear &TipLin = Main.TipLin; KivForce &Push = Main.Push;\n" + extraStudy +
           "  };\n};\n";
}

class KivMechStudyEquilibriumTest : public mechtest::MechAppTest {
protected:
    KivMechStudyBase* LoadStudy(const std::string& text) {
        const auto stopped = LoadText("model.kiv", text);
        EXPECT_FALSE(stopped.has_value()) << (stopped ? stopped->ToString() : "") << log.Text();
        return KivMechStudyBase::DynamicCast(Find("Main.Study"));
    }
    static std::vector<double> Reactions(const KivMechStudyBase& study) {
        std::vector<double> out;
        for (const KivReacForce* reaction : study.GetReactionForces())
            for (int i = 0; i < reaction->GetFout().Data().GetCount(); ++i)
                out.push_back(reaction->GetFout().Data()[i]);
        return out;
    }
    // Analyses the study at time t and solves its reactions (into `reactions`), which must be those
    // of its dense equilibrium matrix to the last bit: the same values meet the same factorisation.
    static void SolveComparedWithDense(KivMechStudyBase& study, RUzod::SparseRowLU& factors, bool sparse,
                                       double t, std::vector<double>& reactions);
};

// The reactions as the study solved them with the dense equilibrium matrix: the reaction
// Jacobian's On columns copied into a dense velocity-coordinates × reactions array, the loads
// from the dense applied-force Jacobian, the array handed to the sparse factors when square and
// large enough (with `factors` kept from step to step, as the study keeps its own) and to complete
// pivoting otherwise. Called right after the study's own solve, in the state it solved.
std::vector<double> DenseReactions(KivMechStudyBase& study, RUzod::SparseRowLU& factors, bool sparse) {
    study.ClassifyReactions();
    const auto nD = static_cast<std::size_t>(study.GetVelCoordinateCount());
    const int nOn = study.GetReactionKindCount(KivMechStudyBase::ReacOn);
    EXPECT_EQ(static_cast<std::size_t>(nOn), nD);
    const auto nComponents = static_cast<std::size_t>(study.CountReactionComponents());
    std::vector<double> reactionJacobian(nComponents * nD);
    study.GetReactionJacobian(reactionJacobian.data());
    std::vector<double> a(nD * nD, 0.0);
    study.ExtractReactionColumns(KivMechStudyBase::ReacOn, a.data(), reactionJacobian.data());
    std::vector<double> appliedJacobian(static_cast<std::size_t>(study.GetAppliedForceComponentCount()) * nD);
    study.GetAppliedForceJacobian(appliedJacobian.data());
    std::vector<double> x(nD);
    study.GetAppliedLoads(x.data(), appliedJacobian.data());
    if (sparse && factors.Factor(a.data(), nD)) {
        EXPECT_TRUE(factors.Solve(x.data()));
    } else {
        const int n = static_cast<int>(nD);
        std::vector<int> rowPerm(nD), colPerm(nD);
        const int rank =
            RUzod::LinAlg::LUFactorFullPivot(a.data(), n, n, rowPerm.data(), colPerm.data(), 1.05, 1e-16);
        EXPECT_EQ(rank, n);
        RUzod::LinAlg::LUSolveFullPivot(a.data(), n, n, x.data(), 1, rowPerm.data(), colPerm.data(), rank,
                                        1e-16);
    }
    // Into the components' order (all of them On here).
    std::vector<double> out(nComponents, 0.0);
    const std::vector<int>& kinds = study.GetReactionKinds();
    const std::vector<int>& index = study.GetReactionKindIndices();
    for (std::size_t c = 0; c < nComponents; ++c)
        if (kinds[c] == KivMechStudyBase::ReacOn)
            out[c] = x[static_cast<std::size_t>(index[c])];
    return out;
}

void KivMechStudyEquilibriumTest::SolveComparedWithDense(KivMechStudyBase& study, RUzod::SparseRowLU& factors,
                                                         bool sparse, double t,
                                                         std::vector<double>& reactions) {
    ASSERT_LT(study.KinematicAnalysis(t, 1e-12, 50, 1.0, false, false, false), 1e-12);
    ASSERT_TRUE(study.CheckKineticDeterminacy(false));
    ASSERT_FALSE(study.LastReactionsSolvedWithVelocityFactors());
    reactions = Reactions(study);
    const std::vector<double> dense = DenseReactions(study, factors, sparse);
    ASSERT_EQ(reactions.size(), dense.size());
    for (std::size_t k = 0; k < dense.size(); ++k)
        EXPECT_EQ(reactions[k], dense[k]) << k;
}

TEST_F(KivMechStudyEquilibriumTest, ChainReactionsAreThoseOfTheDenseEquilibriumMatrix) {
    // 2 links: 12 coordinates, below the sparse factors' smallest size (complete pivoting either way);
    // 10 and 100 links: the sparse factors, or complete pivoting with sparse factorisation off. The
    // equilibrium matrix factorised here (the velocity factors are the subject of the tests below).
    for (const int n : {2, 10, 100}) {
        for (const bool sparse : {true, false}) {
            SCOPED_TRACE(testing::Message() << n << " links, sparse " << sparse);
            KivMechStudyBase* study = LoadStudy(ChainModel(n));
            ASSERT_NE(study, nullptr);
            study->SetSparseFactorisation(sparse);
            study->SetReactionsWithVelocityFactors(false);
            RUzod::SparseRowLU factors;
            double largest = 0.0;
            for (const double t : {0.0, 0.35, 0.7, 1.0}) {
                ASSERT_LT(study->KinematicAnalysis(t, 1e-12, 50, 1.0, false, false, false), 1e-12);
                ASSERT_TRUE(study->CheckKineticDeterminacy(false));
                const std::vector<double> reactions = Reactions(*study);
                const std::vector<double> dense = DenseReactions(*study, factors, sparse);
                ASSERT_EQ(reactions.size(), dense.size());
                // The same matrix and right-hand side meet the same factorisation (the same kept
                // structure for the sparse factors, the same pivots for complete pivoting), so the
                // numbers agree to the last bit; 1e-12 of the largest reaction is the bound asked of a
                // different but backward-stable solve of this well-conditioned matrix.
                for (std::size_t k = 0; k < dense.size(); ++k)
                    largest = std::max(largest, std::abs(dense[k]));
                for (std::size_t k = 0; k < dense.size(); ++k) {
                    EXPECT_EQ(reactions[k], dense[k]) << k << " at t = " << t;
                    EXPECT_LE(std::abs(reactions[k] - dense[k]), 1e-12 * largest) << k;
                }
            }
            // The chain carries its weight: the top joint's vertical reaction is near n·g.
            EXPECT_GT(largest, 0.9 * 9.81 * n);
            Close();
        }
    }
}

TEST_F(KivMechStudyEquilibriumTest, SwitchingTheSparseFactorsOffAndOnKeepsEveryStepsReactions) {
    // After its first sparse solve the study keeps the equilibrium values in the sparse factors'
    // own slots; a step solved by complete pivoting in between (sparse factorisation switched off)
    // must read that step's values, and the sparse factors must take up again where they left off.
    KivMechStudyBase* study = LoadStudy(ChainModel(100));
    ASSERT_NE(study, nullptr);
    study->SetReactionsWithVelocityFactors(false);
    RUzod::SparseRowLU factors;
    const struct {
        double t;
        bool sparse;
    } steps[] = {{0.0, true}, {0.35, true}, {0.7, false}, {1.0, false}, {0.5, true}, {0.2, true}};
    std::vector<double> previous;
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "t = " << step.t << ", sparse " << step.sparse);
        study->SetSparseFactorisation(step.sparse);
        std::vector<double> reactions;
        ASSERT_NO_FATAL_FAILURE(SolveComparedWithDense(*study, factors, step.sparse, step.t, reactions));
        // Each time point loads the chain differently: a step that solved an earlier step's
        // matrix again would show here.
        EXPECT_NE(reactions, previous);
        previous = reactions;
    }
    Close();
}

TEST_F(KivMechStudyEquilibriumTest,
       StepsOnTheVelocityFactorsThenOnTheEquilibriumMatrixKeepEveryStepsReactions) {
    // Steps whose reactions the velocity factors solve leave the equilibrium matrix by rows unmade;
    // the first step that needs it (its sparse factors, or complete pivoting) fills it whole, and
    // gives the reactions of its own dense matrix to the last bit.
    KivMechStudyBase* study = LoadStudy(ChainModel(100));
    ASSERT_NE(study, nullptr);
    RUzod::SparseRowLU factors;
    const struct {
        double t;
        bool velocityFactors;
        bool sparse;
    } steps[] = {{0.0, true, true}, {0.35, true, true},  {0.7, false, true},
                 {1.0, true, true}, {0.5, false, false}, {0.2, false, true}};
    std::vector<double> previous;
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "t = " << step.t << ", velocity factors " << step.velocityFactors
                                        << ", sparse " << step.sparse);
        study->SetReactionsWithVelocityFactors(step.velocityFactors);
        study->SetSparseFactorisation(step.sparse);
        std::vector<double> reactions;
        if (step.velocityFactors) {
            ASSERT_LT(study->KinematicAnalysis(step.t, 1e-12, 50, 1.0, false, false, false), 1e-12);
            ASSERT_TRUE(study->CheckKineticDeterminacy(false));
            EXPECT_TRUE(study->LastReactionsSolvedWithVelocityFactors());
            reactions = Reactions(*study);
        } else {
            ASSERT_NO_FATAL_FAILURE(SolveComparedWithDense(*study, factors, step.sparse, step.t, reactions));
        }
        EXPECT_NE(reactions, previous);
        previous = reactions;
    }
    Close();
}

// The drivers of a chain that starts straight: each joint turns by 0.05 t from angle 0.
std::string FromStraight(int joint, const std::string&) {
    const std::string k = std::to_string(joint);
    return "  KivKinEqSimpleDriver D" + k + " = { KivKinMeasure &J = Main.J" + k +
           "; DriverPos = {0.0}; DriverVel = {0.05}; DriverAcc = {0.0}; };\n";
}

TEST_F(KivMechStudyEquilibriumTest, EntriesZeroAtTheFirstStepTakeTheirValuesInLaterSteps) {
    // At t = 0 the chain hangs straight and its joints' frames are aligned: entries of the
    // equilibrium matrix that a bent chain fills are zero there, and the sparse factors' structure,
    // made from the non-zeros, leaves them out. A later step finds values outside that structure
    // and solves from the matrix by rows; the steps after it write the factors' slots again. Each
    // step's reactions are those of its own dense matrix, to the last bit.
    for (const int n : {10, 100}) {
        SCOPED_TRACE(testing::Message() << n << " links");
        KivMechStudyBase* study = LoadStudy(ChainModel(n, "", FromStraight));
        ASSERT_NE(study, nullptr);
        study->SetReactionsWithVelocityFactors(false);
        RUzod::SparseRowLU factors;
        std::vector<double> previous;
        for (const double t : {0.0, 0.5, 1.0, 0.7, 0.2}) {
            SCOPED_TRACE(testing::Message() << "t = " << t);
            std::vector<double> reactions;
            ASSERT_NO_FATAL_FAILURE(SolveComparedWithDense(*study, factors, true, t, reactions));
            EXPECT_NE(reactions, previous);
            previous = reactions;
        }
        Close();
    }
}

// What the reaction solve and the outputs of a step give: every reaction and the forces and moments
// every force exerts on its frames.
std::vector<double> ReactionsAndFrameForces(const KivMechStudyBase& study) {
    std::vector<double> out;
    const auto add = [&out](const KivFloat& value) {
        for (int i = 0; i < value.Data().GetCount(); ++i)
            out.push_back(value.Data()[i]);
    };
    for (const KivReacForce* reaction : study.GetReactionForces()) {
        add(reaction->GetFout());
        add(reaction->GetFrameForces());
        add(reaction->GetFrameMoments());
    }
    for (const KivAppliedForce* force : study.GetAppliedForces()) {
        add(force->GetFrameForces());
        add(force->GetFrameMoments());
    }
    return out;
}

std::vector<std::uint64_t> JacobianCounts(const std::vector<KivKinEq*>& measures) {
    std::vector<std::uint64_t> counts;
    for (const KivKinEq* measure : measures)
        counts.push_back(measure->GetJacobianComputationCount());
    return counts;
}

TEST_F(KivMechStudyEquilibriumTest, ReactionsAndOutputsTakeTheJacobiansTheKinematicsComputed) {
    // 2 links: complete pivoting; 10 links: the sparse factors, or complete pivoting with sparse
    // factorisation off. Each chain with a force on its tip.
    const struct {
        int n;
        bool sparse;
    } cases[] = {{2, true}, {10, true}, {10, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " links, sparse " << c.sparse);
        KivMechStudyBase* study = LoadStudy(ChainModel(c.n));
        ASSERT_NE(study, nullptr);
        study->SetSparseFactorisation(c.sparse);
        const std::vector<KivKinEq*>& constraints = study->GetKinConstraints();
        for (const double t : {0.0, 0.35, 1.0}) {
            SCOPED_TRACE(t);
            study->SetJacobianReuse(true);
            ASSERT_LT(study->KinematicAnalysis(t, 1e-12, 50, 1.0, false, false, false), 1e-12);
            // The kinematic analysis leaves every constraint's Jacobians computed at its positions.
            for (const KivKinEq* constraint : constraints)
                EXPECT_TRUE(constraint->AreJacobiansCurrent());
            const std::vector<std::uint64_t> counts = JacobianCounts(constraints);
            ASSERT_TRUE(study->CheckKineticDeterminacy(false));
            study->EvaluateOutputMoments();
            // Neither the reactions nor the outputs computed a constraint's Jacobians again.
            EXPECT_EQ(JacobianCounts(constraints), counts);
            const std::vector<double> reused = ReactionsAndFrameForces(*study);

            // The same state with every Jacobian computed again: the Jacobians of the velocity
            // analysis differ from these only by the rounding of the probes at other velocities
            // (a few units in the last place of the velocities), so the results agree far inside
            // 1e-12 of the largest.
            study->SetJacobianReuse(false);
            ASSERT_TRUE(study->CheckKineticDeterminacy(false));
            study->EvaluateOutputMoments();
            EXPECT_NE(JacobianCounts(constraints), counts);
            const std::vector<double> computed = ReactionsAndFrameForces(*study);
            ASSERT_EQ(reused.size(), computed.size());
            double largest = 0.0;
            for (const double value : computed)
                largest = std::max(largest, std::abs(value));
            EXPECT_GT(largest, 0.9 * 9.81 * c.n);
            for (std::size_t k = 0; k < computed.size(); ++k)
                EXPECT_LE(std::abs(reused[k] - computed[k]), 1e-12 * largest) << k;
        }
        // Positions set anew: no Jacobian stands for them any more.
        std::vector<double> q(static_cast<std::size_t>(study->GetPosCoordinateCount()));
        study->GetPosCoordinates(q.data());
        study->SetPosCoordinates(q.data());
        for (const KivKinEq* constraint : constraints)
            EXPECT_FALSE(constraint->AreJacobiansCurrent());
        Close();
    }
}

TEST_F(KivMechStudyEquilibriumTest, APositionUpdateEndsTheJacobiansOfTheStateTheyWereComputedIn) {
    // A constraint's position update leaves its Jacobians and segment blocks standing for no
    // positions, whether it comes in the very position state they were computed in (an update
    // forced on the measure, its dependencies current) or after the positions moved on; the other
    // constraints keep theirs exactly while the positions stay. A refresh computes them once
    // again, and a second refresh in the same state takes them as they are.
    KivMechStudyBase* study = LoadStudy(ChainModel(3));
    ASSERT_NE(study, nullptr);
    const std::vector<KivKinEq*>& constraints = study->GetKinConstraints();
    ASSERT_GE(constraints.size(), 2u);
    std::vector<double> q(static_cast<std::size_t>(study->GetPosCoordinateCount()));
    const KivMechJacobianReuse reuse;
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "after the positions moved on" : "in the state of the Jacobians");
        ASSERT_LT(study->KinematicAnalysis(0.35, 1e-12, 50, 1.0, false, false, false), 1e-12);
        KivKinEq& updated = *constraints.front();
        // Its dependencies brought up to date first, so that the next update moves no position.
        static_cast<KivMechObject&>(updated).UpdatePos();
        for (KivKinEq* constraint : constraints) {
            constraint->RefreshJacobians();
            constraint->RefreshSegmentJacobians();
            ASSERT_TRUE(constraint->AreJacobiansCurrent());
            ASSERT_TRUE(constraint->AreSegmentJacobiansCurrent());
        }
        if (moved) {
            study->GetPosCoordinates(q.data());
            study->SetPosCoordinates(q.data());
        }
        static_cast<KivMechObject&>(updated).UpdatePos();
        EXPECT_FALSE(updated.AreJacobiansCurrent());
        EXPECT_FALSE(updated.AreSegmentJacobiansCurrent());
        EXPECT_EQ(constraints.back()->AreJacobiansCurrent(), !moved);
        EXPECT_EQ(constraints.back()->AreSegmentJacobiansCurrent(), !moved);
        const std::uint64_t count = updated.GetJacobianComputationCount();
        updated.RefreshJacobians();
        updated.RefreshSegmentJacobians();
        updated.RefreshJacobians();
        EXPECT_EQ(updated.GetJacobianComputationCount(), count + 1);
        EXPECT_TRUE(updated.AreJacobiansCurrent());
        EXPECT_TRUE(updated.AreSegmentJacobiansCurrent());
    }
    Close();
}

// The Jacobians of every reaction and its blocks of segment columns, number after number.
std::vector<double> ReactionJacobians(const KivMechStudyBase& study) {
    std::vector<double> out;
    for (const KivReacForce* reaction : study.GetReactionForces()) {
        const int dim = reaction->GetConfiguredDim();
        const double* j = reaction->GetJacobians();
        out.insert(out.end(), j, j + reaction->GetDepRefFrames().size() * static_cast<std::size_t>(dim) * 6);
        for (std::size_t s = 0; s < reaction->GetSegments().size(); ++s) {
            const double* block = reaction->GetSegmentJacobianBlock(s);
            out.insert(out.end(), block, block + reaction->GetSegmentBlockRowCount(s) * 6);
        }
    }
    return out;
}

TEST_F(KivMechStudyEquilibriumTest, ReactionsTakeTheJacobiansTheirConstraintsHoldAndSolveTheSame) {
    // The same state solved by reactions that take their constraints' numbers (the Jacobians
    // copied, the segment blocks read where the constraints keep them) and by reactions that
    // gather their own: the same Jacobians and reactions to the last bit, and the reactions
    // compute no constraint's Jacobians again.
    const struct {
        int n;
        bool sparse;
    } cases[] = {{2, true}, {10, true}, {10, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " links, sparse " << c.sparse);
        KivMechStudyBase* study = LoadStudy(ChainModel(c.n));
        ASSERT_NE(study, nullptr);
        study->SetSparseFactorisation(c.sparse);
        study->SetJacobianReuse(true);
        // Both solves factorise the equilibrium matrix of what the reactions read.
        study->SetReactionsWithVelocityFactors(false);
        // Every reaction of the chain belongs to a joint or a driver of the study and gathers as
        // it does; a reaction does not gather as another reaction's constraint.
        const std::vector<KivReacForce*>& reactions = study->GetReactionForces();
        ASSERT_EQ(reactions.size(), 2u * static_cast<std::size_t>(c.n));
        for (KivReacForce* reaction : reactions) {
            ASSERT_NE(reaction->GetJacobianMirror(), nullptr) << KivObject::GetCompleteName(reaction);
            EXPECT_EQ(reaction->GetJacobianMirror(),
                      KivKinMeasureBase::DynamicCast(reaction->GetOwningConstraint()));
        }
        KivKinMeasureBase* other = KivKinMeasureBase::DynamicCast(reactions.back()->GetOwningConstraint());
        EXPECT_FALSE(reactions.front()->MirrorJacobiansOf(other));
        EXPECT_EQ(reactions.front()->GetJacobianMirror(), nullptr);
        EXPECT_FALSE(reactions.front()->MirrorJacobiansOf(reactions.front()));
        for (const double t : {0.0, 0.35, 1.0}) {
            SCOPED_TRACE(t);
            for (KivReacForce* reaction : reactions)
                ASSERT_TRUE(reaction->MirrorJacobiansOf(
                    KivKinMeasureBase::DynamicCast(reaction->GetOwningConstraint())));
            ASSERT_LT(study->KinematicAnalysis(t, 1e-12, 50, 1.0, false, false, false), 1e-12);
            const std::vector<std::uint64_t> counts = JacobianCounts(study->GetKinConstraints());
            ASSERT_TRUE(study->CheckKineticDeterminacy(false));
            EXPECT_EQ(JacobianCounts(study->GetKinConstraints()), counts);
            for (const KivReacForce* reaction : reactions) {
                for (std::size_t s = 0; s < reaction->GetSegments().size(); ++s)
                    ASSERT_EQ(reaction->GetSegmentJacobianBlock(s),
                              reaction->GetJacobianMirror()->GetSegmentJacobianBlock(s))
                        << KivObject::GetCompleteName(reaction) << ", segment " << s;
                // The Jacobians member itself shows the constraint's storage.
                EXPECT_EQ(reaction->GetJacobians(), reaction->GetJacobianMirror()->GetJacobians())
                    << KivObject::GetCompleteName(reaction);
                EXPECT_EQ(reaction->GetJacobiansMember().Data().DoubleElements(), reaction->GetJacobians());
            }
            const std::vector<double> copiedJacobians = ReactionJacobians(*study);
            const std::vector<double> copiedReactions = Reactions(*study);

            // The same positions, every reaction gathering its own rows: the solve then reads
            // what they gathered.
            for (KivReacForce* reaction : reactions) {
                const KivKinMeasureBase* constraint = reaction->GetJacobianMirror();
                reaction->MirrorJacobiansOf(nullptr);
                reaction->ComputeJacobians();
                reaction->ComputeSegmentJacobians();
                // Its own blocks and Jacobians now, apart from the constraint's.
                ASSERT_FALSE(reaction->GetSegments().empty());
                ASSERT_NE(reaction->GetSegmentJacobianBlock(0), constraint->GetSegmentJacobianBlock(0));
                ASSERT_NE(reaction->GetJacobians(), constraint->GetJacobians());
                EXPECT_EQ(reaction->GetJacobiansMember().Data().DoubleElements(), reaction->GetJacobians());
            }
            ASSERT_TRUE(study->CheckKineticDeterminacy(false));
            EXPECT_EQ(ReactionJacobians(*study), copiedJacobians);
            EXPECT_EQ(Reactions(*study), copiedReactions);
            double largest = 0.0;
            for (const double value : copiedReactions)
                largest = std::max(largest, std::abs(value));
            EXPECT_GT(largest, 0.9 * 9.81 * c.n);
        }
        Close();
    }
}

TEST_F(KivMechStudyEquilibriumTest, AReactionNoLongerViewingKeepsTheNumbersItShowedInItsOwnStorage) {
    // A reaction that shows its constraint's Jacobians, no longer mirroring (or mirroring another
    // measure, which it does not gather as), holds the very numbers in storage of its own, which
    // the constraint's next computation leaves alone.
    KivMechStudyBase* study = LoadStudy(ChainModel(3));
    ASSERT_NE(study, nullptr);
    study->SetJacobianReuse(true);
    ASSERT_LT(study->KinematicAnalysis(0.35, 1e-12, 50, 1.0, false, false, false), 1e-12);
    ASSERT_TRUE(study->CheckKineticDeterminacy(false));
    const std::vector<KivReacForce*>& reactions = study->GetReactionForces();
    ASSERT_GE(reactions.size(), 2u);
    for (const bool toOther : {false, true}) {
        SCOPED_TRACE(toOther ? "mirroring another measure" : "mirroring none");
        KivReacForce* reaction = reactions.front();
        auto* constraint = KivKinMeasureBase::DynamicCast(reaction->GetOwningConstraint());
        ASSERT_TRUE(reaction->MirrorJacobiansOf(constraint));
        ASSERT_EQ(reaction->GetJacobians(), constraint->GetJacobians());
        const std::size_t count =
            reaction->GetDepRefFrames().size() * static_cast<std::size_t>(reaction->GetConfiguredDim()) * 6;
        const std::vector<double> shown(reaction->GetJacobians(), reaction->GetJacobians() + count);
        KivKinMeasureBase* other = KivKinMeasureBase::DynamicCast(reactions.back()->GetOwningConstraint());
        EXPECT_FALSE(reaction->MirrorJacobiansOf(toOther ? other : nullptr));
        ASSERT_NE(reaction->GetJacobians(), constraint->GetJacobians());
        EXPECT_EQ(std::vector<double>(reaction->GetJacobians(), reaction->GetJacobians() + count), shown);
        // The constraint's storage is its own: overwritten by a computation at other positions, it
        // changes the reaction's numbers no more.
        ASSERT_LT(study->KinematicAnalysis(toOther ? 0.6 : 0.8, 1e-12, 50, 1.0, false, false, false), 1e-12);
        constraint->ComputeJacobians();
        EXPECT_NE(std::vector<double>(constraint->GetJacobians(), constraint->GetJacobians() + count), shown);
        EXPECT_EQ(std::vector<double>(reaction->GetJacobians(), reaction->GetJacobians() + count), shown);
    }
    Close();
}

TEST_F(KivMechStudyEquilibriumTest, ReactionsInsideTheirConstraintsRefreshAreOnlyStampedAndShowTheirValues) {
    // Outside its constraint's refresh a reaction's updates compute (they bring the constraint up
    // to date): no kind is stamp-only but the force, whose update only refreshes the dependencies
    // (the study's solve assigns the reaction's force). Over the study's ordered passes, which only stamp the
    // reactions met inside their constraints' refresh, every reaction comes out stamped by the
    // passes that refreshed its constraint, with its constraint's values, and the reactions solved
    // are those of a study whose passes record their orders anew (calling every object) at every
    // step.
    KivMechStudyBase* study = LoadStudy(ChainModel(4));
    ASSERT_NE(study, nullptr);
    const std::vector<KivReacForce*>& reactions = study->GetReactionForces();
    ASSERT_EQ(reactions.size(), 8u);
    for (const KivReacForce* reaction : reactions)
        EXPECT_EQ(reaction->GetStampOnlyKinds(), 8u) << KivObject::GetCompleteName(reaction);
    std::vector<double> replayed;
    for (const double t : {0.1, 0.35, 0.6}) {
        ASSERT_LT(study->KinematicAnalysis(t, 1e-12, 50, 1.0, false, false, false), 1e-12);
        ASSERT_TRUE(study->CheckKineticDeterminacy(false));
        for (const KivReacForce* reaction : reactions) {
            SCOPED_TRACE(KivObject::GetCompleteName(reaction));
            const auto* constraint = KivKinMeasureBase::DynamicCast(reaction->GetOwningConstraint());
            ASSERT_NE(constraint, nullptr);
            // Stamped in the passes that refreshed the constraint.
            EXPECT_NE(reaction->GetPosStamp(), 0);
            EXPECT_EQ(reaction->GetPosStamp(), constraint->GetPosStamp());
            EXPECT_EQ(reaction->GetVelStamp(), constraint->GetVelStamp());
            EXPECT_EQ(reaction->GetAccStamp(), constraint->GetAccStamp());
            EXPECT_EQ(reaction->GetPosValues(), constraint->GetPosValues());
            EXPECT_EQ(reaction->GetVelValues(), constraint->GetVelValues());
            EXPECT_EQ(reaction->GetAccValues(), constraint->GetAccValues());
        }
        const std::vector<double> reactionsNow = Reactions(*study);
        replayed.insert(replayed.end(), reactionsNow.begin(), reactionsNow.end());
    }
    Close();
    study = LoadStudy(ChainModel(4));
    ASSERT_NE(study, nullptr);
    std::vector<double> recorded;
    for (const double t : {0.1, 0.35, 0.6}) {
        // The records dropped: the first pass of each kind calls every object again, as a
        // recording pass does, and the replays that follow stand on new records.
        ++gMechDependencyVersion;
        ASSERT_LT(study->KinematicAnalysis(t, 1e-12, 50, 1.0, false, false, false), 1e-12);
        ++gMechDependencyVersion;
        ASSERT_TRUE(study->CheckKineticDeterminacy(false));
        const std::vector<double> reactionsNow = Reactions(*study);
        recorded.insert(recorded.end(), reactionsNow.begin(), reactionsNow.end());
    }
    EXPECT_EQ(replayed, recorded);
    Close();
}

// The drivers of a chain where the first joint is driven twice and the second joint's driver
// carries no reaction: the count of active reactions is right, their columns are dependent.
std::string RedundantDriver(int joint, const std::string& plain) {
    const std::string k = std::to_string(joint);
    if (joint == 1)
        return plain + "  KivKinEqSimpleDriver Again = { KivKinMeasure &J = Main.J1; DriverPos = {0.02};"
                       " DriverVel = {0.05}; DriverAcc = {0.08}; };\n";
    if (joint == 2)
        return "  KivKinEqSimpleDriver D2 = { KivKinMeasure &J = Main.J2; DriverPos = {0.02}; DriverVel = "
               "{0.05}; DriverAcc = {0.08}; Reaction = { Type = {Off}; }; };\n";
    return plain;
}

// The drivers of a chain whose first joint is driven twice.
std::string TwiceDriven(int joint, const std::string& plain) {
    return joint == 1 ? RedundantDriver(joint, plain) : plain;
}

TEST_F(KivMechStudyEquilibriumTest, RefusedModelsAreRefusedWithTheirMessagesAndKeepTheirReactions) {
    const std::string dependent =
        "Model is kinetically indeterminate :  The number of independent reaction "
        "forces from kinematic constraints and drivers is smaller than the number of "
        "rigid-body degrees of freedom of the system.";
    const std::string tooFew = "The model is kinetically indeterminate, because the number of active "
                               "reaction forces from kinematic constraints and drivers is smaller than the "
                               "number of rigid-body degrees of freedom of the system.";
    const struct {
        const char* name;
        int n;
        std::string model;
        std::string message;
        bool sparse;
    } cases[] = {
        // Two identical driver columns: the rank falls short (complete pivoting; the sparse
        // factors refuse the singular matrix of 6 links first).
        {"redundant driver, 2 links", 2,
         ChainModel(2, "    KivKinEqSimpleDriver &Again = Main.Again;\n", RedundantDriver), dependent, true},
        {"redundant driver, 6 links", 6,
         ChainModel(6, "    KivKinEqSimpleDriver &Again = Main.Again;\n", RedundantDriver), dependent, true},
        {"redundant driver, 6 links, dense", 6,
         ChainModel(6, "    KivKinEqSimpleDriver &Again = Main.Again;\n", RedundantDriver), dependent, false},
        // The first joint driven twice, every driver with its reaction: one reaction more than the
        // coordinates (over-determinate), which no rank reaches.
        {"over-determinate", 3, ChainModel(3, "    KivKinEqSimpleDriver &Again = Main.Again;\n", TwiceDriven),
         dependent, true},
        {"over-determinate, dense", 3,
         ChainModel(3, "    KivKinEqSimpleDriver &Again = Main.Again;\n", TwiceDriven), dependent, false},
        // A driver without reaction and nothing in its place: too few reactions.
        {"too few reactions", 3,
         ChainModel(3, "",
                    [](int joint, const std::string& plain) {
                        return joint == 3
                                   ? std::string("  KivKinEqSimpleDriver D3 = { KivKinMeasure &J = "
                                                 "Main.J3; DriverPos = {0.02}; DriverVel = {0.05}; "
                                                 "DriverAcc = {0.08}; Reaction = { Type = {Off}; }; };\n")
                                   : plain;
                    }),
         tooFew, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KivMechStudyBase* study = LoadStudy(c.model);
        ASSERT_NE(study, nullptr);
        study->SetSparseFactorisation(c.sparse);
        study->KinematicAnalysis(0.3, 1e-12, 50, 1.0, false, false, false);
        KivReacForce* first = study->GetReactionForces()[0];
        first->GetFout().Data()[0] = 7.5;
        try {
            study->CheckKineticDeterminacy(false);
            ADD_FAILURE() << "solved";
        } catch (const AUsrIO::AStdUsrMsg& message) {
            EXPECT_NE(message.ToString().find(c.message), std::string::npos) << message.ToString();
        }
        // Reaction values are written only after a successful solve.
        EXPECT_EQ(first->GetFout().Data()[0], 7.5);
        Close();
    }
}

// The largest magnitude of the values.
double Largest(const std::vector<double>& values) {
    double largest = 0.0;
    for (const double value : values)
        largest = std::max(largest, std::abs(value));
    return largest;
}

// The reactions of a solve by other factors of the same well-conditioned matrix (a chain's
// equilibrium matrix, whose condition number stays below about 1e3 here) differ by rounding, a
// few units of the last place of the largest reaction times that condition: 1e-12 of the largest
// holds them with a margin.
void ExpectSameWithinRounding(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    const double bound = 1e-12 * Largest(expected);
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_LE(std::abs(actual[k] - expected[k]), bound)
            << k << ": " << actual[k] << " vs " << expected[k];
}

// The Jacobians of every reaction and the forces and moments it exerts on its frames, number after
// number.
std::vector<double> ReactionJacobiansAndFrameForces(const KivMechStudyBase& study) {
    std::vector<double> out;
    for (const KivReacForce* reaction : study.GetReactionForces()) {
        const double* j = reaction->GetJacobians();
        out.insert(out.end(), j,
                   j + reaction->GetDepRefFrames().size() *
                           static_cast<std::size_t>(reaction->GetConfiguredDim()) * 6);
        for (const KivFloat* value : {&reaction->GetFrameForces(), &reaction->GetFrameMoments()})
            for (int i = 0; i < value->Data().GetCount(); ++i)
                out.push_back(value->Data()[i]);
    }
    return out;
}

TEST_F(KivMechStudyEquilibriumTest,
       AReactionShowingItsConstraintsStorageStandsWithItsConstraintAtTheOutputs) {
    // At a step's output moment a reaction whose Jacobians member shows its constraint's storage
    // holds the numbers the constraint's analysis left there: it reads as current with no refresh
    // of its own (its computation count stays), and its Jacobians and frame forces are to the last
    // bit those of every measure gathering its rows anew. A reaction that no longer shows them
    // (mirroring none, its numbers kept in storage of its own), or shows them again after its
    // storage moved back, or whose constraint's Jacobians were ended in the step's state, is
    // refreshed where it must be. At the next step the equilibrium fill reads the segment blocks
    // where the constraint keeps them, the very numbers a reaction computing its own gives.
    // A reaction mirroring none is refreshed by the reaction solve (which then fills the equilibrium
    // matrix): its step goes to the outputs without a solve, as the last step left it.
    enum class Change { None, MirrorNone, ShownAgain, ConstraintUpdated };
    const struct {
        const char* name;
        Change change;
        bool solves;            // the step solves the reactions before its outputs
        bool shows;             // the reactions show their constraints' storage
        bool refreshedOwnCount; // the outputs count a refresh of the reactions' own
    } cases[] = {
        {"showing the constraint's storage", Change::None, true, true, false},
        {"mirroring none", Change::MirrorNone, false, false, true},
        {"shown again after the storage moved", Change::ShownAgain, true, true, false},
        {"the constraint's Jacobians ended in the step's state", Change::ConstraintUpdated, true, true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KivMechStudyBase* study = LoadStudy(ChainModel(10));
        ASSERT_NE(study, nullptr);
        const std::vector<KivReacForce*>& reactions = study->GetReactionForces();
        const std::vector<KivKinEq*>& constraints = study->GetKinConstraints();
        // A step with its outputs, the reactions mirroring as configured.
        ASSERT_LT(study->KinematicAnalysis(0.2, 1e-12, 50, 1.0, false, false, false), 1e-12);
        ASSERT_TRUE(study->CheckKineticDeterminacy(false));
        study->EvaluateOutputMoments();
        for (KivReacForce* reaction : reactions) {
            auto* constraint = KivKinMeasureBase::DynamicCast(reaction->GetOwningConstraint());
            ASSERT_NE(constraint, nullptr);
            ASSERT_EQ(reaction->GetJacobians(), constraint->GetJacobians())
                << KivObject::GetCompleteName(reaction);
            if (c.change == Change::MirrorNone || c.change == Change::ShownAgain) {
                EXPECT_FALSE(reaction->MirrorJacobiansOf(nullptr));
            }
            if (c.change == Change::ShownAgain) {
                ASSERT_TRUE(reaction->MirrorJacobiansOf(constraint));
            }
        }

        // The next step: its outputs refresh the reactions only where they hold numbers of their own.
        ASSERT_LT(study->KinematicAnalysis(0.6, 1e-12, 50, 1.0, false, false, false), 1e-12);
        if (c.solves) {
            ASSERT_TRUE(study->CheckKineticDeterminacy(false));
            ASSERT_TRUE(study->LastReactionsSolvedWithVelocityFactors());
        }
        KivKinEq& updated = *constraints.front();
        if (c.change == Change::ConstraintUpdated) {
            // Its dependencies brought up to date and every measure refreshed first, so that the
            // second update moves no position and ends the constraint's Jacobians alone.
            static_cast<KivMechObject&>(updated).UpdatePos();
            study->EvaluateOutputMoments();
            static_cast<KivMechObject&>(updated).UpdatePos();
            ASSERT_FALSE(updated.AreJacobiansCurrent());
            ASSERT_TRUE(constraints.back()->AreJacobiansCurrent());
        }
        std::vector<std::uint64_t> counts;
        for (const KivReacForce* reaction : reactions)
            counts.push_back(reaction->GetJacobianComputationCount());
        study->EvaluateOutputMoments();
        for (std::size_t k = 0; k < reactions.size(); ++k) {
            const KivReacForce& reaction = *reactions[k];
            SCOPED_TRACE(KivObject::GetCompleteName(&reaction));
            const KivKinMeasureBase* constraint =
                KivKinMeasureBase::DynamicCast(reaction.GetOwningConstraint());
            EXPECT_TRUE(reaction.AreJacobiansCurrent());
            EXPECT_TRUE(constraint->AreJacobiansCurrent());
            EXPECT_EQ(reaction.GetJacobians() == constraint->GetJacobians(), c.shows);
            EXPECT_EQ(reaction.GetJacobianComputationCount(), counts[k] + (c.refreshedOwnCount ? 1 : 0));
        }
        const std::vector<double> atOutputs = ReactionJacobiansAndFrameForces(*study);
        // The same state with every constraint and reaction gathering its rows anew, and the frame
        // forces summed again from them.
        for (KivKinEq* constraint : constraints)
            constraint->ComputeJacobians();
        for (KivReacForce* reaction : reactions) {
            reaction->ComputeJacobians();
            reaction->FrameForces();
        }
        EXPECT_EQ(ReactionJacobiansAndFrameForces(*study), atOutputs);
        EXPECT_GT(Largest(atOutputs), 0.9 * 9.81 * 10);

        // A step that fills the equilibrium matrix: the reactions' own refresh reads the segment
        // blocks where the constraints keep them when they show their storage.
        study->SetReactionsWithVelocityFactors(false);
        ASSERT_LT(study->KinematicAnalysis(0.9, 1e-12, 50, 1.0, false, false, false), 1e-12);
        ASSERT_TRUE(study->CheckKineticDeterminacy(false));
        ASSERT_FALSE(study->LastReactionsSolvedWithVelocityFactors());
        for (const KivReacForce* reaction : reactions) {
            const KivKinMeasureBase* constraint =
                KivKinMeasureBase::DynamicCast(reaction->GetOwningConstraint());
            ASSERT_FALSE(reaction->GetSegments().empty());
            EXPECT_EQ(reaction->GetSegmentJacobianBlock(0) == constraint->GetSegmentJacobianBlock(0), c.shows)
                << KivObject::GetCompleteName(reaction);
        }
        const std::vector<double> filled = ReactionJacobians(*study);
        const std::vector<double> solved = Reactions(*study);
        for (KivReacForce* reaction : reactions) {
            reaction->MirrorJacobiansOf(nullptr);
            reaction->ComputeJacobians();
            reaction->ComputeSegmentJacobians();
        }
        EXPECT_EQ(ReactionJacobians(*study), filled);
        ASSERT_TRUE(study->CheckKineticDeterminacy(false));
        EXPECT_EQ(Reactions(*study), solved);
        Close();
    }
}

TEST_F(KivMechStudyEquilibriumTest, AChainsReactionsAreSolvedWithTheVelocityFactorsOfItsStep) {
    // Every reaction of the chain is that of one joint or driver row and takes its Jacobians: the
    // equilibrium matrix is the transposed velocity Jacobian, whose factors the velocity analysis
    // made. The reactions, and the forces and moments they exert on their frames, are those of the
    // factorised equilibrium matrix to within rounding; after the output moment the reactions'
    // Jacobians stand for the step's positions, as after the equilibrium fill.
    for (const int n : {10, 100}) {
        SCOPED_TRACE(testing::Message() << n << " links");
        KivMechStudyBase* study = LoadStudy(ChainModel(n));
        ASSERT_NE(study, nullptr);
        RUzod::SparseRowLU factors;
        std::vector<double> previous;
        for (const double t : {0.0, 0.35, 0.7, 1.0}) {
            SCOPED_TRACE(testing::Message() << "t = " << t);
            ASSERT_LT(study->KinematicAnalysis(t, 1e-12, 50, 1.0, false, false, false), 1e-12);
            ASSERT_TRUE(study->LastVelocityLevelWasSparse());
            ASSERT_TRUE(study->CheckKineticDeterminacy(false));
            EXPECT_TRUE(study->LastReactionsSolvedWithVelocityFactors());
            study->EvaluateOutputMoments();
            const std::vector<double> reactions = Reactions(*study);
            const std::vector<double> outputs = ReactionsAndFrameForces(*study);
            for (const KivReacForce* reaction : study->GetReactionForces()) {
                const KivKinMeasureBase* constraint = reaction->GetJacobianMirror();
                ASSERT_NE(constraint, nullptr);
                EXPECT_TRUE(reaction->AreJacobiansCurrent()) << KivObject::GetCompleteName(reaction);
                const std::size_t count = reaction->GetDepRefFrames().size() *
                                          static_cast<std::size_t>(reaction->GetConfiguredDim()) * 6;
                EXPECT_TRUE(std::equal(reaction->GetJacobians(), reaction->GetJacobians() + count,
                                       constraint->GetJacobians()))
                    << KivObject::GetCompleteName(reaction);
            }
            // The same state solved by the factorised equilibrium matrix, by the study and densely.
            study->SetReactionsWithVelocityFactors(false);
            ASSERT_TRUE(study->CheckKineticDeterminacy(false));
            EXPECT_FALSE(study->LastReactionsSolvedWithVelocityFactors());
            study->EvaluateOutputMoments();
            ExpectSameWithinRounding(reactions, Reactions(*study));
            ExpectSameWithinRounding(outputs, ReactionsAndFrameForces(*study));
            ExpectSameWithinRounding(reactions, DenseReactions(*study, factors, true));
            study->SetReactionsWithVelocityFactors(true);
            EXPECT_GT(Largest(reactions), 0.9 * 9.81 * n);
            EXPECT_NE(reactions, previous);
            previous = reactions;
        }
        Close();
    }
}

// The numbers of a value.
std::vector<double> Elements(const KivFloat& value) {
    std::vector<double> out;
    for (int i = 0; i < value.Data().GetCount(); ++i)
        out.push_back(value.Data()[i]);
    return out;
}

// Every reaction's Fin, then its Fout, number after number.
std::vector<double> FinAndFout(const KivMechStudyBase& study) {
    std::vector<double> out;
    for (const KivReacForce* reaction : study.GetReactionForces())
        for (const KivVector* vector : {&reaction->GetFin(), &reaction->GetFout()})
            for (int i = 0; i < vector->Data().GetCount(); ++i)
                out.push_back(vector->Data()[i]);
    return out;
}

TEST_F(KivMechStudyEquilibriumTest, SolvedReactionsReachTheirFinAndFoutWhereverAResizeLeftThem) {
    // Between two solves of the same state, each case fills the Fin and Fout of the first, a middle
    // and the last reaction with NaN, after resizing them as the case says (their elements move,
    // are freed or change their number): the second solve gives every reaction its size again and
    // writes each component where its elements now lie. The same loads meet the same factors, so
    // the numbers are the first solve's to the last bit.
    enum class Resize { None, FoutEmptied, FinGrown, BothGrownAndBack };
    const struct {
        const char* name;
        Resize resize;
    } cases[] = {
        {"filled in place", Resize::None},
        {"Fout emptied", Resize::FoutEmptied},
        {"Fin grown by four", Resize::FinGrown},
        {"both grown by one and sized back", Resize::BothGrownAndBack},
    };
    for (const bool velocityFactors : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (velocityFactors ? ", velocity factors" : ""));
            KivMechStudyBase* study = LoadStudy(ChainModel(10));
            ASSERT_NE(study, nullptr);
            study->SetReactionsWithVelocityFactors(velocityFactors);
            ASSERT_LT(study->KinematicAnalysis(0.35, 1e-12, 50, 1.0, false, false, false), 1e-12);
            ASSERT_TRUE(study->CheckKineticDeterminacy(false));
            EXPECT_EQ(study->LastReactionsSolvedWithVelocityFactors(), velocityFactors);
            const std::vector<double> solved = FinAndFout(*study);
            EXPECT_GT(Largest(solved), 0.9 * 9.81 * 10);
            const std::vector<KivReacForce*>& reactions = study->GetReactionForces();
            ASSERT_GE(reactions.size(), 3u);
            for (const std::size_t k : {std::size_t{0}, reactions.size() / 2, reactions.size() - 1}) {
                KivReacForce& reaction = *reactions[k];
                const int dim = reaction.GetConfiguredDim();
                const auto resize = [](KivVector& vector, int count) {
                    vector.Data().SetDimensions(std::vector<std::int32_t>{count});
                };
                if (c.resize == Resize::FoutEmptied)
                    resize(reaction.GetFout(), 0);
                if (c.resize == Resize::FinGrown)
                    resize(reaction.GetFin(), dim + 4);
                if (c.resize == Resize::BothGrownAndBack)
                    for (KivVector* vector : {&reaction.GetFin(), &reaction.GetFout()}) {
                        resize(*vector, dim + 1);
                        resize(*vector, dim);
                    }
                for (KivVector* vector : {&reaction.GetFin(), &reaction.GetFout()})
                    for (int i = 0; i < vector->Data().GetCount(); ++i)
                        vector->Data()[i] = std::nan("");
            }
            ASSERT_TRUE(study->CheckKineticDeterminacy(false));
            EXPECT_EQ(study->LastReactionsSolvedWithVelocityFactors(), velocityFactors);
            for (const KivReacForce* reaction : reactions) {
                EXPECT_EQ(reaction->GetFin().Data().GetCount(), reaction->GetConfiguredDim());
                EXPECT_EQ(reaction->GetFout().Data().GetCount(), reaction->GetConfiguredDim());
            }
            const std::vector<double> again = FinAndFout(*study);
            ASSERT_EQ(again.size(), solved.size());
            for (std::size_t k = 0; k < solved.size(); ++k)
                EXPECT_EQ(again[k], solved[k]) << k;
            Close();
        }
    }
}

// A chain whose last driver carries no reaction: a horizontal reaction of the tip's linear measure
// takes its place, so that the reactions are as many as the coordinates and independent.
std::string LastDriverFree(int joint, const std::string& plain) {
    if (joint != 10)
        return plain;
    return "  KivKinEqSimpleDriver D10 = { KivKinMeasure &J = Main.J10; DriverPos = {0.02}; DriverVel = "
           "{0.05}; DriverAcc = {0.08}; Reaction = { Type = {Off}; }; };\n";
}

// The chain `text` (of 10 links) with a reaction "Hold" of the given types on the tip's linear
// measure.
std::string WithTipReaction(std::string text, const std::string& types) {
    const std::string tip = "  KivKinLinear TipLin = { KivRefFrame &F0 = Main.Ground.Hook; KivRefFrame &F1 = "
                            "Main.S10.Bottom; };\n";
    const std::string held =
        "  KivKinLinear TipLin = { KivRefFrame &F0 = Main.Ground.Hook; KivRefFrame &F1 = "
        "Main.S10.Bottom;\n    KivReacForce Hold = { Type = {" +
        types + "}; }; };\n";
    const std::size_t at = text.find(tip);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
        text.replace(at, tip.size(), held);
    return text;
}

std::string TipHeldModel() {
    return WithTipReaction(ChainModel(10, "", LastDriverFree), "On, Off, Off");
}

TEST_F(KivMechStudyEquilibriumTest, ReactionsThatAreNotTheConstraintRowsFactoriseTheEquilibriumMatrix) {
    // Each case changes what the velocity factors would need; the study then factorises the
    // equilibrium matrix as before, and its reactions are those of the dense equilibrium matrix.
    enum class Change { None, OwnReaction, OwnJacobians, MovedPositions, NoReuse, Dense };
    const struct {
        const char* name;
        std::string model;
        Change change;
        bool withVelocityFactors;
    } cases[] = {
        {"every reaction a constraint row's", ChainModel(10), Change::None, true},
        {"a reaction of its own in place of a driver's", TipHeldModel(), Change::OwnReaction, false},
        {"a reaction that gathers its own Jacobians", ChainModel(10), Change::OwnJacobians, false},
        {"positions moved since the velocity analysis", ChainModel(10), Change::MovedPositions, false},
        {"the Jacobians computed again", ChainModel(10), Change::NoReuse, false},
        {"sparse factorisation off", ChainModel(10), Change::Dense, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KivMechStudyBase* study = LoadStudy(c.model);
        ASSERT_NE(study, nullptr);
        ASSERT_EQ(study->GetVelCoordinateCount(), 60);
        study->SetSparseFactorisation(c.change != Change::Dense);
        study->SetJacobianReuse(c.change != Change::NoReuse);
        RUzod::SparseRowLU factors;
        for (const double t : {0.35, 0.7}) {
            SCOPED_TRACE(testing::Message() << "t = " << t);
            ASSERT_LT(study->KinematicAnalysis(t, 1e-12, 50, 1.0, false, false, false), 1e-12);
            if (c.change == Change::OwnJacobians) {
                KivReacForce& reaction = *study->GetReactionForces()[3];
                reaction.MirrorJacobiansOf(nullptr);
                reaction.ComputeJacobians();
                reaction.ComputeSegmentJacobians();
            }
            if (c.change == Change::MovedPositions) {
                // Every rod a little further on: the velocity Jacobian's factors are of the last
                // positions, the reactions' Jacobians of these.
                std::vector<double> q(static_cast<std::size_t>(study->GetPosCoordinateCount()));
                study->GetPosCoordinates(q.data());
                for (std::size_t s = 0; s < q.size(); s += 7)
                    q[s] += 0.01;
                study->SetPosCoordinates(q.data());
            }
            ASSERT_TRUE(study->CheckKineticDeterminacy(false));
            EXPECT_EQ(study->LastReactionsSolvedWithVelocityFactors(), c.withVelocityFactors);
            const std::vector<double> reactions = Reactions(*study);
            const std::vector<double> dense = DenseReactions(*study, factors, c.change != Change::Dense);
            ExpectSameWithinRounding(reactions, dense);
            EXPECT_GT(Largest(reactions), 0.9 * 9.81 * 10);
            if (c.change == Change::OwnReaction) {
                // The tip's horizontal reaction carries the last joint's load.
                const KivReacForce* hold = nullptr;
                for (const KivReacForce* reaction : study->GetReactionForces())
                    if (KivObject::GetCompleteName(reaction) == "Main.TipLin.Hold")
                        hold = reaction;
                ASSERT_NE(hold, nullptr);
                EXPECT_GT(std::abs(hold->GetFout().Data()[0]), 1e-3);
            }
        }
        Close();
    }
}

TEST_F(KivMechStudyEquilibriumTest, ReactionTypesChangedBetweenSolvesAreClassifiedAgain) {
    // The tip held by a horizontal reaction of its own in place of the last driver's, then the
    // driver's reaction On and the tip's Off between two solves of the same state, then back: each
    // solve classifies the reactions by their types as they are, the Off components take zeros and
    // the reactions are those of the same arrangement loaded as such, to within rounding.
    const auto named = [](const KivMechStudyBase& study, const std::string& name) -> KivReacForce* {
        for (KivReacForce* reaction : study.GetReactionForces())
            if (KivObject::GetCompleteName(reaction) == name)
                return reaction;
        return nullptr;
    };
    // The plain chain at t = 0.35: its reactions, without the tip's.
    KivMechStudyBase* plain = LoadStudy(ChainModel(10));
    ASSERT_NE(plain, nullptr);
    ASSERT_LT(plain->KinematicAnalysis(0.35, 1e-12, 50, 1.0, false, false, false), 1e-12);
    ASSERT_TRUE(plain->CheckKineticDeterminacy(false));
    const std::vector<double> plainReactions = Reactions(*plain);
    Close();

    KivMechStudyBase* study = LoadStudy(TipHeldModel());
    ASSERT_NE(study, nullptr);
    KivReacForce* hold = named(*study, "Main.TipLin.Hold");
    KivReacForce* driver = named(*study, "Main.D10.Reaction");
    ASSERT_NE(hold, nullptr);
    ASSERT_NE(driver, nullptr);
    const KivEnumStateTable& states = KivReacForceType::GetEnumStates();
    ASSERT_GE(states.size(), 2u);
    KivEnumState* off = states[0];
    KivEnumState* on = states[1];
    ASSERT_LT(study->KinematicAnalysis(0.35, 1e-12, 50, 1.0, false, false, false), 1e-12);
    ASSERT_TRUE(study->CheckKineticDeterminacy(false));
    const std::vector<double> held = Reactions(*study);
    const std::vector<double> heldFout = Elements(hold->GetFout());
    EXPECT_GT(std::abs(heldFout[0]), 1e-3);
    EXPECT_EQ(Elements(driver->GetFout()), std::vector<double>{0.0});

    const struct {
        const char* name;
        KivEnumState* driverState;
        KivEnumState* holdState;
    } switches[] = {{"the driver's reaction On, the tip's Off", on, off}, {"back to the tip held", off, on}};
    for (const auto& change : switches) {
        SCOPED_TRACE(change.name);
        driver->GetType().Data()[0] = change.driverState;
        hold->GetType().Data()[0] = change.holdState;
        ASSERT_TRUE(study->CheckKineticDeterminacy(false));
        if (change.holdState == off) {
            EXPECT_EQ(Elements(hold->GetFin()), (std::vector<double>{0.0, 0.0, 0.0}));
            EXPECT_EQ(Elements(hold->GetFout()), (std::vector<double>{0.0, 0.0, 0.0}));
            // The reactions of the plain chain, the tip's zeros left out (it comes last).
            std::vector<double> reactions = Reactions(*study);
            ASSERT_EQ(reactions.size(), plainReactions.size() + 3);
            ASSERT_EQ(study->GetReactionForces().back(), hold);
            reactions.resize(plainReactions.size());
            ExpectSameWithinRounding(reactions, plainReactions);
            EXPECT_GT(std::abs(driver->GetFout().Data()[0]), 1e-3);
        } else {
            EXPECT_EQ(Elements(driver->GetFout()), std::vector<double>{0.0});
            ExpectSameWithinRounding(Reactions(*study), held);
        }
        EXPECT_EQ(Elements(driver->GetFin()), Elements(driver->GetFout()));
        EXPECT_EQ(Elements(hold->GetFin()), Elements(hold->GetFout()));
    }
    Close();
}

TEST_F(KivMechStudyEquilibriumTest, ReactionTypesGivenOtherCountsAreClassifiedAgain) {
    // A reaction's types given another number of states between two classifications, the states
    // they keep unchanged: each classification finds every component's kind from its state as it now is (none
    // past the types' count: Off), whichever reactions' types changed their number before.
    KivMechStudyBase* study = LoadStudy(TipHeldModel());
    ASSERT_NE(study, nullptr);
    ASSERT_LT(study->KinematicAnalysis(0.35, 1e-12, 50, 1.0, false, false, false), 1e-12);
    ASSERT_TRUE(study->CheckKineticDeterminacy(false));
    KivReacForce* driver = nullptr;
    KivReacForce* hold = nullptr;
    for (KivReacForce* reaction : study->GetReactionForces()) {
        if (KivObject::GetCompleteName(reaction) == "Main.D10.Reaction")
            driver = reaction;
        if (KivObject::GetCompleteName(reaction) == "Main.TipLin.Hold")
            hold = reaction;
    }
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(hold, nullptr);
    // The table's states: Off, On, NonPositive, NonNegative.
    const KivEnumStateTable& states = KivReacForceType::GetEnumStates();
    ASSERT_EQ(states.size(), 4u);
    KivEnumState* const off = states[0];
    KivEnumState* const on = states[1];
    KivEnumState* const nonNegative = states[3];
    // The kind each component of the study's reactions takes from its state (none of them lies in
    // a force constraint or a force-dependent row).
    const auto expectedKinds = [&] {
        std::vector<int> kinds;
        for (const KivReacForce* reaction : study->GetReactionForces()) {
            const AEnumData& types = reaction->GetType().Data();
            for (int i = 0; i < reaction->GetConfiguredDim(); ++i) {
                const KivEnumState* s = i < types.GetCount() ? types[i] : nullptr;
                kinds.push_back(s == on            ? KivMechStudyBase::ReacOn
                                : s == nonNegative ? KivMechStudyBase::ReacNonNegative
                                                   : KivMechStudyBase::ReacOff);
            }
        }
        return kinds;
    };
    const struct {
        const char* name;
        KivReacForce* reaction;
        std::vector<KivEnumState*> types;
    } changes[] = {
        {"the driver's one state On", driver, {on}},
        {"the driver's types emptied", driver, {}},
        {"the driver's one state On again", driver, {on}},
        {"the driver's On followed by Off", driver, {on, off}},
        {"the driver's NonNegative followed by Off", driver, {nonNegative, off}},
        {"the driver's types down to none", driver, {}},
        {"the tip's first state alone", hold, {on}},
        {"the tip's three states back", hold, {on, off, off}},
        {"the tip's second state On in place of its first", hold, {off, on, off}},
        {"the driver's NonNegative", driver, {nonNegative}},
        {"the tip's types emptied", hold, {}},
    };
    // The types' data made before the classifications, so that between two of them only the
    // reaction's types change.
    std::vector<std::unique_ptr<AData>> data;
    for (const auto& change : changes) {
        data.push_back(change.reaction->GetType().NewDataCopy());
        data.back()->SetVectorSize(static_cast<int>(change.types.size()));
        for (std::size_t i = 0; i < change.types.size(); ++i)
            static_cast<AEnumData&>(*data.back())[static_cast<int>(i)] = change.types[i];
    }
    study->ClassifyReactions();
    for (std::size_t k = 0; k < std::size(changes); ++k) {
        SCOPED_TRACE(changes[k].name);
        KivReacForceType& type = changes[k].reaction->GetType();
        type.Data().Assign(*data[k]);
        ASSERT_EQ(type.Data().GetCount(), static_cast<int>(changes[k].types.size()));
        study->ClassifyReactions();
        EXPECT_EQ(study->GetReactionKinds(), expectedKinds());
    }
    Close();
}

TEST_F(KivMechStudyEquilibriumTest, AnyOneComponentsStateChangedInPlaceIsClassifiedAgain) {
    // Each component of each reaction in turn takes each other state of the table in place (its
    // types keep their number and their storage), then its own back: each classification finds
    // every component's kind from its state as it now is, whichever component changed.
    KivMechStudyBase* study = LoadStudy(TipHeldModel());
    ASSERT_NE(study, nullptr);
    ASSERT_LT(study->KinematicAnalysis(0.35, 1e-12, 50, 1.0, false, false, false), 1e-12);
    ASSERT_TRUE(study->CheckKineticDeterminacy(false));
    const KivEnumStateTable& states = KivReacForceType::GetEnumStates();
    ASSERT_EQ(states.size(), 4u);
    // The table's states: Off, On, NonPositive, NonNegative, each a kind of its own here (none of
    // the components lies in a force constraint or a force-dependent row).
    KivEnumState* const on = states[1];
    KivEnumState* const nonPositive = states[2];
    KivEnumState* const nonNegative = states[3];
    const auto expectedKinds = [&] {
        std::vector<int> kinds;
        for (const KivReacForce* reaction : study->GetReactionForces()) {
            const AEnumData& types = reaction->GetType().Data();
            for (int i = 0; i < reaction->GetConfiguredDim(); ++i) {
                const KivEnumState* s = i < types.GetCount() ? types[i] : nullptr;
                kinds.push_back(s == on            ? KivMechStudyBase::ReacOn
                                : s == nonNegative ? KivMechStudyBase::ReacNonNegative
                                : s == nonPositive ? KivMechStudyBase::ReacNonPositive
                                                   : KivMechStudyBase::ReacOff);
            }
        }
        return kinds;
    };
    study->ClassifyReactions();
    const std::vector<int> kinds = study->GetReactionKinds();
    ASSERT_EQ(kinds, expectedKinds());
    // The reactions of one, three and five components are all among them.
    std::vector<int> dims;
    for (const KivReacForce* reaction : study->GetReactionForces())
        dims.push_back(reaction->GetType().Data().GetCount());
    for (const int dim : {1, 3, 5})
        ASSERT_NE(std::find(dims.begin(), dims.end(), dim), dims.end()) << dim;
    std::size_t changed = 0;
    for (KivReacForce* reaction : study->GetReactionForces()) {
        AEnumData& types = reaction->GetType().Data();
        for (int i = 0; i < types.GetCount(); ++i) {
            KivEnumState* const own = types[i];
            for (KivEnumState* const state : states) {
                if (state == own)
                    continue;
                SCOPED_TRACE(KivObject::GetCompleteName(reaction) + ", component " + std::to_string(i));
                const KivEnumState* const* const place = &types[0];
                types[i] = state;
                ASSERT_EQ(&types[0], place);
                study->ClassifyReactions();
                EXPECT_EQ(study->GetReactionKinds(), expectedKinds());
                EXPECT_NE(study->GetReactionKinds(), kinds);
                types[i] = own;
                study->ClassifyReactions();
                EXPECT_EQ(study->GetReactionKinds(), kinds);
                ++changed;
            }
        }
    }
    EXPECT_GT(changed, 0u);
    Close();
}

// The chain with a reaction of the tip's linear measure that carries no component.
std::string TipFreeModel() {
    return WithTipReaction(ChainModel(10), "Off, Off, Off");
}

TEST_F(KivMechStudyEquilibriumTest, EachSolvedComponentReachesItsOwnFinAndFout) {
    // The solve writes the components of a kind that lie side by side together: each case breaks
    // the rows of On components in another place (an Off driver between two joints, an Off
    // component after an On one in one reaction, a reaction all Off at the end). With every Fin
    // and Fout NaN before the solve, each On component holds in Fin and Fout, to the bit, one
    // number that is the dense equilibrium's for it to within rounding, and each Off one +0.0.
    const struct {
        const char* name;
        std::string model;
        bool velocityFactors;
        bool someOff;
    } cases[] = {
        {"every component On, velocity factors", ChainModel(10), true, false},
        {"every component On, equilibrium factors", ChainModel(10), false, false},
        {"an Off driver and a reaction On, Off, Off", TipHeldModel(), true, true},
        {"a reaction all Off at the end", TipFreeModel(), true, true},
        {"a reaction all Off at the end, equilibrium factors", TipFreeModel(), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KivMechStudyBase* study = LoadStudy(c.model);
        ASSERT_NE(study, nullptr);
        study->SetReactionsWithVelocityFactors(c.velocityFactors);
        ASSERT_LT(study->KinematicAnalysis(0.35, 1e-12, 50, 1.0, false, false, false), 1e-12);
        for (KivReacForce* reaction : study->GetReactionForces())
            for (KivVector* vector : {&reaction->GetFin(), &reaction->GetFout()})
                for (int i = 0; i < vector->Data().GetCount(); ++i)
                    vector->Data()[i] = std::nan("");
        ASSERT_TRUE(study->CheckKineticDeterminacy(false));
        std::vector<double> fin, fout;
        for (const KivReacForce* reaction : study->GetReactionForces()) {
            const std::vector<double> in = Elements(reaction->GetFin());
            const std::vector<double> out = Elements(reaction->GetFout());
            fin.insert(fin.end(), in.begin(), in.end());
            fout.insert(fout.end(), out.begin(), out.end());
        }
        RUzod::SparseRowLU factors;
        const std::vector<double> dense = DenseReactions(*study, factors, true);
        const std::vector<int>& kinds = study->GetReactionKinds();
        ASSERT_EQ(fin.size(), dense.size());
        ASSERT_EQ(fout.size(), dense.size());
        ASSERT_EQ(kinds.size(), dense.size());
        int off = 0;
        for (std::size_t k = 0; k < dense.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "component " << k);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(fin[k]), std::bit_cast<std::uint64_t>(fout[k]));
            if (kinds[k] == KivMechStudyBase::ReacOff) {
                ++off;
                EXPECT_EQ(std::bit_cast<std::uint64_t>(fout[k]), std::bit_cast<std::uint64_t>(0.0));
            } else {
                EXPECT_EQ(kinds[k], KivMechStudyBase::ReacOn);
            }
        }
        EXPECT_EQ(off > 0, c.someOff);
        ExpectSameWithinRounding(fout, dense);
        EXPECT_GT(Largest(fout), 0.9 * 9.81 * 10);
        Close();
    }
}

TEST_F(KivMechStudyEquilibriumTest, TheInverseDynamicsOperationSolvesWithTheFactorsItsKinematicSolverMade) {
    // The determinate kinematic solver factorises the velocity Jacobian in the study's velocity
    // factorisation, as the study's own Newton-Raphson does, so that the reaction solve of each
    // step finds the factors there; the run's reactions, and the forces and moments they exert on
    // their frames, are those of the factorised equilibrium matrix to within rounding.
    const chaintest::DrivenChainText chain = chaintest::DrivenChainLinks(10);
    for (const char* solver : {"KinSolDeterminate", "KinSolOff"}) {
        SCOPED_TRACE(solver);
        const std::string text =
            chain.objects +
            "  KivMechStudy Study = { Gravity = {0.0, -9.81, 0.0}; tEnd = 1.0; nStep = 4;\n"
            "    Kinematics.SolverType = " +
            solver + ";\n" + chain.studyReferences + "  };\n};\n";
        std::vector<double> runs[2];
        for (const bool withVelocityFactors : {true, false}) {
            SCOPED_TRACE(withVelocityFactors ? "with the velocity factors"
                                             : "the equilibrium matrix factorised");
            auto* study = dynamic_cast<KivMechStudy*>(LoadStudy(text));
            ASSERT_NE(study, nullptr);
            study->SetReactionsWithVelocityFactors(withVelocityFactors);
            ASSERT_NO_THROW(study->GetInverseDynamics().Execute(nullptr)) << log.Text();
            EXPECT_EQ(study->LastReactionsSolvedWithVelocityFactors(), withVelocityFactors);
            runs[withVelocityFactors ? 0 : 1] = ReactionsAndFrameForces(*study);
            EXPECT_GT(Largest(runs[withVelocityFactors ? 0 : 1]), 0.9 * 9.81 * 10);
            Close();
        }
        ExpectSameWithinRounding(runs[0], runs[1]);
    }
}

} // namespace
