/*
 * Pins down the answers a kinematic model inherits when a derived class supplies little beyond its
 * sizes and empty state accessors. Two stub models feed the tests: the first reports 14
 * coordinates, and the second adds a velocity count of its own, 12, so the origin of a derived
 * count can be read from its value. Counts and hooks are checked one by one, while the evaluations
 * go through a table of named calls that must all give the same error. That table shares one set
 * of output objects, filled beforehand with known values and inspected after the last call.
 */
#include "RUzod/kinsolve/CKinematicModel.h"
#include "RUzod/ErrorValues.h"
#include "RUzod/kinsolve/CMechSysModel.h"
#include "RUzod/sparse/CSparseTensor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A system model that gives only what every model must: its sizes and its state.
class BareModel : public AMech::CMechSysModel {
public:
    // Fourteen differs from the 12 that VelocityModel reports, so an inherited count shows by its
    // value which of the two it was taken from.
    std::uint64_t GetNumCoordinates() const override { return 14; }
    std::size_t GetNumParameters() const override { return 0; }
    // From here on the setters discard their argument and the getters leave the caller's buffer
    // unwritten, so this stub suits only tests that do not read a state back.
    void SetPositions(const double*) override {}
    void SetVelocities(const double*) override {}
    void SetAccelerations(const double*) override {}
    void SetParameters(const double*) override {}
    void GetPositions(double*) const override {}
    void GetPositionsDot(double*) const override {}
    void GetVelocities(double*) const override {}
    void GetAccelerations(double*) const override {}
    void Refresh() override {}
    std::size_t AssignReactionForces(const double*) override { return 0; }
};

// The same with its own velocity coordinates.
class VelocityModel : public BareModel {
public:
    // The one count overridden here. Whatever else turns from 14 into 12 in the test of the counts
    // does so because the inherited code asks this method.
    std::size_t GetNumVelocityCoordinates() const override { return 12; }
};

} // namespace

// Works by contrast: with 14 coordinates and 12 velocity coordinates, each expected number names
// its source. The second half repeats two of the checks on the model without the override.
TEST(CKinematicModel, CountsDefaultToTheCoordinateCounts) {
    VelocityModel m;
    EXPECT_EQ(m.GetNumVelocityCoordinates(), 12u);
    EXPECT_EQ(m.GetNumConstraintRows(), 14u);
    // The velocity rows follow the velocity coordinates, 12, while the position rows above stay
    // with the 14 coordinates.
    EXPECT_EQ(m.GetNumVelocityConstraintRows(), 12u);
    EXPECT_EQ(m.GetNumSoftConstraints(), 14u);
    EXPECT_EQ(m.GetNumVelocitySoftConstraints(), 12u);
    EXPECT_EQ(m.GetNumHardConstraints(), 14u);
    // Unlike the soft velocity count, the hard one follows the coordinate count: 14 here, not 12.
    // A model that needs another number has to override it.
    EXPECT_EQ(m.GetNumVelocityHardConstraints(), 14u);
    // The remaining groups are absent by default, so their counts are zero.
    EXPECT_EQ(m.GetNumParameterConstraints(), 0u);
    EXPECT_EQ(m.GetNumExtraResiduals(), 0u);
    EXPECT_EQ(m.GetExtraResidualFrame(), 0);
    EXPECT_EQ(m.GetNumForceDepRows(), 0u);
    // The null pointer goes together with the zero count above, so a caller must consult the count
    // before it reads the rows.
    EXPECT_EQ(m.GetNonForceDepRows(), nullptr);

    // With no override the velocity count falls back to the 14 coordinates, and the velocity rows,
    // which derive from it, become 14 as well.
    BareModel bare;
    EXPECT_EQ(bare.GetNumVelocityCoordinates(), 14u);
    EXPECT_EQ(bare.GetNumVelocityConstraintRows(), 14u);
}

TEST(CKinematicModel, StoresTheTimeAndHooksSucceedWithoutAnAnalysis) {
    BareModel m;
    // Read before the first SetTime, which fixes the starting time at zero and not merely at
    // whatever was stored last.
    EXPECT_EQ(m.GetTime(), 0.0);
    m.SetTime(2.5);
    EXPECT_EQ(m.GetTime(), 2.5);
    // An empty t_ErrVal means success. The four hooks run in the order of an analysis, progress
    // around step, and the first gets a null pointer, so the defaults must cope without an
    // analysis object.
    EXPECT_TRUE(m.BeginProgress(nullptr, 10).IsEmpty());
    EXPECT_TRUE(m.BeginStep(0).IsEmpty());
    EXPECT_TRUE(m.EndStep(0, 1, 0).IsEmpty());
    EXPECT_TRUE(m.EndProgress("done").IsEmpty());
}

// Puts each evaluation through the same two checks, error code and message, and afterwards looks
// at the outputs. An evaluation added to the model is covered only once it has its own entry in
// the table.
TEST(CKinematicModel, EvaluationsNotProvidedAnswerFunctionNotAvailable) {
    BareModel m;
    // Room for a dense 14 x 14 matrix, 196 values, so a default that did write a full Jacobian
    // would stay inside the buffer. The filler is not zero, so that clearing the output would be
    // noticed too.
    std::vector<double> out(14 * 14, 3.0);
    double* d = out.data();
    double s = 4.0;
    // The rank follows the kind of derivative: 2 for Jacobians, 3 for Hessians and 4 for third
    // derivatives. The tensors start out empty, which is the state checked at the end.
    AMech::CSparseTensor<2> t2;
    AMech::CSparseTensor<3> t3;
    AMech::CSparseTensor<4> t4;
    // The lambdas give calls with different argument types one signature. They capture by
    // reference, so the entries share the model and outputs above and must not outlive this test.
    const std::vector<std::pair<std::string, std::function<t_ErrVal()>>> calls = {
        {"EvalConstraints", [&] { return m.EvalConstraints(d); }},
        {"EvalVelocityConstraints", [&] { return m.EvalVelocityConstraints(d); }},
        {"EvalAccelerationConstraints", [&] { return m.EvalAccelerationConstraints(d); }},
        {"EvalVelocityRHS", [&] { return m.EvalVelocityRHS(d); }},
        {"EvalAccelerationRHS", [&] { return m.EvalAccelerationRHS(d); }},
        {"EvalSoftVelocityConstraints", [&] { return m.EvalSoftVelocityConstraints(d); }},
        {"EvalHardVelocityConstraints", [&] { return m.EvalHardVelocityConstraints(d); }},
        {"EvalSoftAccelerationRHS", [&] { return m.EvalSoftAccelerationRHS(d); }},
        {"EvalHardAccelerationRHS", [&] { return m.EvalHardAccelerationRHS(d); }},
        {"EvalConstraintJacobianDense", [&] { return m.EvalConstraintJacobianDense(d); }},
        {"EvalVelocityConstraintJacobianDense", [&] { return m.EvalVelocityConstraintJacobianDense(d); }},
        {"EvalSoftVelocityJacobianDense", [&] { return m.EvalSoftVelocityJacobianDense(d); }},
        {"EvalHardVelocityJacobianDense", [&] { return m.EvalHardVelocityJacobianDense(d); }},
        {"EvalHardConstraints", [&] { return m.EvalHardConstraints(d); }},
        {"EvalHardConstraintJacobian", [&] { return m.EvalHardConstraintJacobian(t2); }},
        {"EvalHardConstraintHessians", [&] { return m.EvalHardConstraintHessians(t3); }},
        {"EvalHardConstraintThirdDerivatives", [&] { return m.EvalHardConstraintThirdDerivatives(t4); }},
        {"EvalHardConstraintTimeDerivative", [&] { return m.EvalHardConstraintTimeDerivative(d); }},
        {"EvalHardConstraintSecondTimeDerivative",
         [&] { return m.EvalHardConstraintSecondTimeDerivative(d); }},
        {"EvalHardConstraintJacobianTimeDerivative",
         [&] { return m.EvalHardConstraintJacobianTimeDerivative(t2); }},
        {"EvalHardConstraintJacobianSecondTimeDerivative",
         [&] { return m.EvalHardConstraintJacobianSecondTimeDerivative(t2); }},
        {"EvalHardConstraintHessiansTimeDerivative",
         [&] { return m.EvalHardConstraintHessiansTimeDerivative(t3); }},
        {"EvalHardConstraintParameterJacobian", [&] { return m.EvalHardConstraintParameterJacobian(t2); }},
        {"EvalHardConstraintParameterHessians", [&] { return m.EvalHardConstraintParameterHessians(t3); }},
        {"EvalHardConstraintMixedHessians", [&] { return m.EvalHardConstraintMixedHessians(t3); }},
        {"EvalSoftConstraints", [&] { return m.EvalSoftConstraints(d); }},
        {"EvalSoftConstraintJacobian", [&] { return m.EvalSoftConstraintJacobian(t2); }},
        {"EvalSoftConstraintHessians", [&] { return m.EvalSoftConstraintHessians(t3); }},
        {"EvalSoftConstraintThirdDerivatives", [&] { return m.EvalSoftConstraintThirdDerivatives(t4); }},
        {"EvalSoftConstraintTimeDerivative", [&] { return m.EvalSoftConstraintTimeDerivative(d); }},
        {"EvalSoftConstraintSecondTimeDerivative",
         [&] { return m.EvalSoftConstraintSecondTimeDerivative(d); }},
        {"EvalSoftConstraintJacobianTimeDerivative",
         [&] { return m.EvalSoftConstraintJacobianTimeDerivative(t2); }},
        {"EvalSoftConstraintJacobianSecondTimeDerivative",
         [&] { return m.EvalSoftConstraintJacobianSecondTimeDerivative(t2); }},
        {"EvalSoftConstraintHessiansTimeDerivative",
         [&] { return m.EvalSoftConstraintHessiansTimeDerivative(t3); }},
        {"EvalSoftConstraintParameterJacobian", [&] { return m.EvalSoftConstraintParameterJacobian(t2); }},
        {"EvalSoftConstraintParameterHessians", [&] { return m.EvalSoftConstraintParameterHessians(t3); }},
        {"EvalSoftConstraintMixedHessians", [&] { return m.EvalSoftConstraintMixedHessians(t3); }},
        {"EvalParameterConstraints", [&] { return m.EvalParameterConstraints(d); }},
        {"EvalParameterConstraintJacobian", [&] { return m.EvalParameterConstraintJacobian(t2); }},
        {"EvalParameterConstraintHessians", [&] { return m.EvalParameterConstraintHessians(t3); }},
        {"EvalParameterConstraintThirdDerivatives",
         [&] { return m.EvalParameterConstraintThirdDerivatives(t4); }},
        {"EvalSoftConstraintParameterThirdDerivatives",
         [&] { return m.EvalSoftConstraintParameterThirdDerivatives(t4); }},
        {"EvalHardConstraintParameterThirdDerivatives",
         [&] { return m.EvalHardConstraintParameterThirdDerivatives(t4); }},
        {"EvalSoftConstraintWeights", [&] { return m.EvalSoftConstraintWeights(d); }},
        {"EvalSoftConstraintWeightsTimeDerivative",
         [&] { return m.EvalSoftConstraintWeightsTimeDerivative(d); }},
        {"EvalSoftConstraintWeightsSecondTimeDerivative",
         [&] { return m.EvalSoftConstraintWeightsSecondTimeDerivative(d); }},
        {"EvalExtraResiduals", [&] { return m.EvalExtraResiduals(d); }},
        {"EvalExtraResidualJacobian", [&] { return m.EvalExtraResidualJacobian(t2); }},
        {"EvalExtraResidualHessians", [&] { return m.EvalExtraResidualHessians(t3); }},
        {"EvalExtraResidualParameterJacobian", [&] { return m.EvalExtraResidualParameterJacobian(t2); }},
        {"EvalExtraResidualParameterHessians", [&] { return m.EvalExtraResidualParameterHessians(t3); }},
        {"EvalExtraResidualMixedHessians", [&] { return m.EvalExtraResidualMixedHessians(t3); }},
        {"EvalExtraResidualWeight", [&] { return m.EvalExtraResidualWeight(s); }},
        {"EvalExtraResidualThirdDerivatives", [&] { return m.EvalExtraResidualThirdDerivatives(t4); }},
        {"EvalExtraResidualTimeDerivative", [&] { return m.EvalExtraResidualTimeDerivative(d); }},
        {"EvalExtraResidualSecondTimeDerivative", [&] { return m.EvalExtraResidualSecondTimeDerivative(d); }},
        {"EvalExtraResidualJacobianTimeDerivative",
         [&] { return m.EvalExtraResidualJacobianTimeDerivative(t2); }},
        {"EvalExtraResidualHessiansTimeDerivative",
         [&] { return m.EvalExtraResidualHessiansTimeDerivative(t3); }},
        {"GetMassMatrix", [&] { return m.GetMassMatrix(d); }},
        {"EvalGeneralizedForces", [&] { return m.EvalGeneralizedForces(d); }},
    };
    // The table keeps its order and a failed expectation does not stop the loop, so one run
    // reports each evaluation that answers differently.
    for (const auto& [name, call] : calls) {
        const t_ErrVal err = call();
        // All entries pass through these lines, so only the appended name tells which evaluation
        // failed.
        EXPECT_TRUE(err == AMech::ERR_FUNCTION_NOT_AVAILABLE) << name;
        // Compares the characters and not the pointers, which makes the wording of the message
        // part of what is fixed here.
        EXPECT_STREQ(err.what(), "Function not available") << name;
    }
    // The outputs are left alone.
    for (double v : out)
        EXPECT_EQ(v, 3.0);
    // The scalar went to EvalExtraResidualWeight alone and must still hold its starting value.
    EXPECT_EQ(s, 4.0);
    EXPECT_TRUE(t2.Empty() && t3.Empty() && t4.Empty());
}
