// Linear, quadratic and norm combinations of measures in loaded models: values against their sub-measures,
// rates against central differences along an analytic motion, chain-rule Jacobians against
// differences of the velocity and against B·J, the size refusals and the refused approximate
// positions.

#include "KivModelLib/tests/MechTestSupport.h"
#include "KivModelLib/tests/SegmentMotion.h"

#include "KivModelLib/mechanics/KivKinLinear.h"
#include "KivModelLib/mechanics/KivKinMeasureFunComb1.h"
#include "KivModelLib/mechanics/KivKinMeasureLinComb.h"
#include "KivModelLib/mechanics/KivKinMeasureNormComb.h"
#include "KivModelLib/mechanics/KivKinMeasureProd.h"
#include "KivModelLib/mechanics/KivKinRotational.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivStd/functions/KivParamFun.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using mechtest::Add;
using mechtest::Cross;
using mechtest::Smooth;
using mechtest::Times;
using mechtest::TransposeTimes;
using mechtest::Vec;
using mechtest::Vec3;

using mechtest::Values;

// Loads combined.kiv once per test, so the tests built on this fixture look up their measures by
// name in a fresh model. The usual path is Measure to find a combination, At to bring it to a
// time, and Values to copy out position, velocity or acceleration for comparison. Jacobians are
// not read after At alone: ComputeJacobiansDeep runs first, at the same time t. ComputeVelDeep
// serves the tests that change a frame's velocity by hand and want the measure to answer without
// At setting the motion again.
class KivKinMeasureLinCombTest : public mechtest::MeasureTest {
protected:
    void SetUp() override {
        MeasureTest::SetUp();
        // A fatal failure inside LoadMoving returns only from LoadMoving. The macro makes SetUp
        // notice the failure and return as well.
        ASSERT_NO_FATAL_FAILURE(LoadMoving("combined.kiv"));
    }
    // Gives null when the cast of the found object does not succeed, so the callers assert on the
    // pointer before they use it.
    KivKinMeasureBase* Measure(const char* name) { return KivKinMeasureBase::DynamicCast(Find(name)); }
    // The Jacobians of the measure after those of its sub-measures, as a study's engine orders them.
    static void ComputeJacobiansDeep(KivKinMeasureBase& measure) {
        // Depth first: the recursion ends at a measure with no sub-measures, and a parent is
        // computed only when everything below it is up to date. A sub-measure reached along two
        // paths is simply computed twice.
        for (int i = 0; i < measure.GetSubMeasureCount(); ++i)
            ComputeJacobiansDeep(*measure.GetSubMeasure(i));
        measure.ComputeJacobians();
    }
    // The velocity from the frames' current velocities, through the sub-measures, nothing else
    // recomputed.
    static void ComputeVelDeep(KivKinMeasureBase& measure) {
        // Same descent as for the Jacobians. It calls ComputeVel directly and leaves
        // gMechUpdateStamp alone, so positions stay as At left them and the result depends only on
        // the velocities now stored in the frames.
        for (int i = 0; i < measure.GetSubMeasureCount(); ++i)
            ComputeVelDeep(*measure.GetSubMeasure(i));
        measure.ComputeVel();
    }

    KivSeg* segA = nullptr;
    KivSeg* segB = nullptr;
};

} // namespace

// Compares two combinations of L1 with formulas written out here: Sum is x + y + z + 0.5 and
// Square is x² + y². The expected values are built from L1's own values after At, so an error in
// the motion itself would not show up here, only an error in combining.
TEST_F(KivKinMeasureLinCombTest, SumAndSquareGiveTheirClosedForms) {
    KivKinMeasureBase* sum = Measure("Sum");
    KivKinMeasureBase* square = Measure("Square");
    KivKinMeasureBase* l1 = Measure("L1");
    ASSERT_TRUE(sum && square && l1);
    ASSERT_EQ(sum->GetDim(), 1);
    ASSERT_EQ(square->GetDim(), 1);
    // Both combinations are brought to the same t before L1 is read, so one reading of L1 serves
    // as reference for both.
    for (const double t : {0.0, 0.8}) {
        At(*sum, t);
        At(*square, t);
        const Vec p = Values(*l1, &KivKinMeasureBase::GetPos);
        const Vec v = Values(*l1, &KivKinMeasureBase::GetVel);
        const Vec a = Values(*l1, &KivKinMeasureBase::GetAcc);
        EXPECT_NEAR(Values(*sum, &KivKinMeasureBase::GetPos)[0], p[0] + p[1] + p[2] + 0.5, 1e-12);
        // The constant 0.5 is part of the position only and drops out of both rates.
        EXPECT_NEAR(Values(*sum, &KivKinMeasureBase::GetVel)[0], v[0] + v[1] + v[2], 1e-12);
        EXPECT_NEAR(Values(*sum, &KivKinMeasureBase::GetAcc)[0], a[0] + a[1] + a[2], 1e-12);
        EXPECT_NEAR(Values(*square, &KivKinMeasureBase::GetPos)[0], p[0] * p[0] + p[1] * p[1], 1e-12);
        EXPECT_NEAR(Values(*square, &KivKinMeasureBase::GetVel)[0], 2 * (p[0] * v[0] + p[1] * v[1]), 1e-12);
        // Differentiating 2·(p·v) once more gives a p·a part and a v·v part. Leaving out the
        // second would still pass for a motion at rest, which is why the segments must be moving
        // here.
        EXPECT_NEAR(Values(*square, &KivKinMeasureBase::GetAcc)[0],
                    2 * (p[0] * a[0] + p[1] * a[1] + v[0] * v[0] + v[1] * v[1]), 1e-12);
        // The Jacobian of the square is 2·pᵀ·J of the organised components.
        ComputeJacobiansDeep(*square);
        // The columns can be compared index by index only if both measures list the same frames in
        // the same order.
        ASSERT_EQ(square->GetDepRefFrames(), l1->GetDepRefFrames());
        // Covers the six columns of the first frame. Rows are stored one after another, so for c =
        // 4 the x row is read at element 4 and the y row at element 10.
        for (int c = 0; c < 6; ++c)
            EXPECT_NEAR(square->GetJacobians()[c],
                        2 * (p[0] * l1->GetJacobians()[c] + p[1] * l1->GetJacobians()[6 + c]), 1e-12);
    }
}

// NormOffset adds 1 to each component before the root and subtracts 1 after it. With p = (1, 0, 1)
// the plain norm is √2, while the offset one is √(4 + 1 + 4) − 1 = 2, so mixing up the inner and
// outer offset cannot go unnoticed.
TEST_F(KivKinMeasureLinCombTest, NormsGiveTheLengthWithAndWithoutOffset) {
    KivKinMeasureBase* norm = Measure("Norm");
    KivKinMeasureBase* offset = Measure("NormOffset");
    KivKinMeasureBase* l1 = Measure("L1");
    ASSERT_TRUE(norm && offset && l1);
    ASSERT_EQ(norm->GetDim(), 1);
    At(*norm, 0.6);
    At(*offset, 0.6);
    const Vec p = Values(*l1, &KivKinMeasureBase::GetPos);
    const Vec v = Values(*l1, &KivKinMeasureBase::GetVel);
    const double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    EXPECT_NEAR(Values(*norm, &KivKinMeasureBase::GetPos)[0], length, 1e-12);
    // The rate of a length is the velocity's share along the vector, p·v / |p|. It needs a length
    // other than zero; the zero case has its own test.
    EXPECT_NEAR(Values(*norm, &KivKinMeasureBase::GetVel)[0],
                (p[0] * v[0] + p[1] * v[1] + p[2] * v[2]) / length, 1e-12);
    const double shifted =
        std::sqrt((p[0] + 1) * (p[0] + 1) + (p[1] + 1) * (p[1] + 1) + (p[2] + 1) * (p[2] + 1)) - 1;
    EXPECT_NEAR(Values(*offset, &KivKinMeasureBase::GetPos)[0], shifted, 1e-12);
}

// At zero length the rate formula p·v / |p| becomes 0/0. The test pins down what is given instead:
// rates of exactly 0, Jacobian entries that are finite numbers, and a warning that does not repeat
// with every evaluation.
TEST_F(KivKinMeasureLinCombTest, ANormAtZeroHasZeroRatesAndOneWarning) {
    KivKinMeasureBase* zero = Measure("NormZero");
    ASSERT_NE(zero, nullptr);
    for (const double t : {0.2, 0.9}) {
        At(*zero, t);
        ComputeJacobiansDeep(*zero);
        // Compared exactly and not within a tolerance, which also rules out NaN, since NaN equals
        // nothing.
        EXPECT_EQ(Values(*zero, &KivKinMeasureBase::GetPos), Vec{0.0});
        EXPECT_EQ(Values(*zero, &KivKinMeasureBase::GetVel), Vec{0.0});
        EXPECT_EQ(Values(*zero, &KivKinMeasureBase::GetAcc), Vec{0.0});
        // One row of six numbers for each frame the measure depends on.
        const std::size_t count = zero->GetDepRefFrames().size() * 6;
        for (std::size_t c = 0; c < count; ++c)
            EXPECT_TRUE(std::isfinite(zero->GetJacobians()[c]));
    }
    // Two times were evaluated, with position, velocity and acceleration at both, yet the text is
    // in the log once.
    EXPECT_EQ(log.Count("The norm is at a point where its rate of change is undefined"), 1);
    // Clearing the stamps arms the warning again. The log still holds the first message, so the
    // count goes to 2 and not back to 1.
    zero->ClearUpdateStamps();
    At(*zero, 0.2);
    EXPECT_EQ(log.Count("The norm is at a point where its rate of change is undefined"), 2);
}

// Checks rates and Jacobians without knowing any combination's formula. Velocity and acceleration
// are compared with differences of neighbouring positions and velocities in time; the Jacobian is
// compared with the change in velocity when one frame velocity component is altered. A new measure
// in combined.kiv can be covered by adding its name to the list.
TEST_F(KivKinMeasureLinCombTest, RatesAndJacobiansAlongAMotion) {
    // A compromise between two errors. The central difference is off by about h², here 1e-8, while
    // the second difference of positions divides rounding errors near 1e-16 by h² and so carries
    // noise of about 1e-8 times the size of the value.
    const double h = 1e-4;
    for (const char* name : {"Sum", "Mixed", "Square", "Quad", "Norm", "NormOffset", "NormWeighted"}) {
        SCOPED_TRACE(name);
        KivKinMeasureBase* measure = Measure(name);
        ASSERT_NE(measure, nullptr);
        const auto n = static_cast<std::size_t>(measure->GetDim());
        for (const double t : {0.3, 1.1}) {
            SCOPED_TRACE(t);
            At(*measure, t);
            // The values at t are copied before the measure is moved to t + h and t − h, because
            // it holds one state at a time.
            const Vec pos = Values(*measure, &KivKinMeasureBase::GetPos);
            const Vec vel = Values(*measure, &KivKinMeasureBase::GetVel);
            const Vec acc = Values(*measure, &KivKinMeasureBase::GetAcc);
            At(*measure, t + h);
            const Vec posPlus = Values(*measure, &KivKinMeasureBase::GetPos);
            const Vec velPlus = Values(*measure, &KivKinMeasureBase::GetVel);
            At(*measure, t - h);
            const Vec posMinus = Values(*measure, &KivKinMeasureBase::GetPos);
            const Vec velMinus = Values(*measure, &KivKinMeasureBase::GetVel);
            for (std::size_t k = 0; k < n; ++k) {
                EXPECT_NEAR(vel[k], (posPlus[k] - posMinus[k]) / (2 * h), 1e-6 * (1 + std::fabs(vel[k])));
                // The second difference loses digits through the division by h², so its tolerance
                // is a hundred times wider than for the differences that divide by 2h.
                EXPECT_NEAR(acc[k], (posPlus[k] - 2 * pos[k] + posMinus[k]) / (h * h),
                            1e-4 * (1 + std::fabs(acc[k])));
                // Links acceleration to velocity with the tighter tolerance. Together with the
                // line above it catches a velocity and an acceleration that agree with each other
                // but not with the position.
                EXPECT_NEAR(acc[k], (velPlus[k] - velMinus[k]) / (2 * h), 1e-6 * (1 + std::fabs(acc[k])));
            }
            // Frame Jacobians against the velocity's response to each frame's velocity; together
            // they give the velocity itself.
            At(*measure, t);
            // The last At left the measure at t − h, so the return to t has to come first;
            // otherwise the Jacobians would belong to another time than the saved vel.
            ComputeJacobiansDeep(*measure);
            const std::vector<KivRefFrame*>& frames = measure->GetDepRefFrames();
            ASSERT_FALSE(frames.empty());
            const double* jacobians = measure->GetJacobians();
            // Collects J times the frames' velocities, one frame column at a time, for the closing
            // check against vel.
            Vec fromJacobians(n, 0.0);
            // A large step is fine here, because velocity is linear in the frame velocities and a
            // central difference of a linear function has no truncation error. A tiny step would
            // only add rounding noise.
            const double delta = 0.5;
            for (std::size_t f = 0; f < frames.size(); ++f)
                for (int c = 0; c < 6; ++c) {
                    // Writes straight into the frame's stored velocity, since the point is to
                    // change it without moving anything else. Columns 0 to 2 belong to the linear
                    // velocity and 3 to 5 to the angular one: c = 4 selects omega[1].
                    auto* velocity =
                        const_cast<double*>(c < 3 ? frames[f]->GetVelocity() : frames[f]->GetOmega());
                    const double saved = velocity[c % 3];
                    // The Jacobians lie in one block per frame, each with n rows of six. With n =
                    // 2, frame 1, component 0 and column 3, the index is (1·2 + 0)·6 + 3 = 15.
                    for (std::size_t k = 0; k < n; ++k)
                        fromJacobians[k] += jacobians[(f * n + k) * 6 + static_cast<std::size_t>(c)] * saved;
                    // The sub-measures follow the frame, then the combination follows them.
                    Vec response[2];
                    for (int side = 0; side < 2; ++side) {
                        // Both sides start from the saved value, not from the side before, so the
                        // two responses lie exactly 2·delta apart.
                        velocity[c % 3] = saved + (side == 0 ? delta : -delta);
                        ComputeVelDeep(*measure);
                        response[side] = Values(*measure, &KivKinMeasureBase::GetVel);
                    }
                    // The stored number itself is put back, not computed back by adding delta, so
                    // the frame ends with the same bits as before. The exact comparison after the
                    // loops depends on this.
                    velocity[c % 3] = saved;
                    for (std::size_t k = 0; k < n; ++k)
                        EXPECT_NEAR(jacobians[(f * n + k) * 6 + static_cast<std::size_t>(c)],
                                    (response[0][k] - response[1][k]) / (2 * delta), 1e-8)
                            << "frame " << f << " column " << c << " component " << k;
                }
            ComputeVelDeep(*measure);
            // Shows that the probing left no trace: with the frame velocities restored, the
            // recomputed velocity is identical to the one At gave.
            EXPECT_EQ(Values(*measure, &KivKinMeasureBase::GetVel), vel);
            // J times the frame velocities is the whole velocity only because these combinations
            // have constant coefficients. With time functions attached, the rates of the
            // coefficients would add a term that no Jacobian contains.
            for (std::size_t k = 0; k < n; ++k)
                EXPECT_NEAR(fromJacobians[k], vel[k], 1e-9) << "component " << k;
        }
    }
}

TEST_F(KivKinMeasureLinCombTest, ApproximatePositionsAreNotPushedIntoTheSubMeasures) {
    // A plain warning is not written; what matters is that the angles keep their own branch.
    auto* angles = dynamic_cast<KivKinMeasureReal*>(Find("R2"));
    ASSERT_NE(angles, nullptr);
    // The model is evaluated first, so that the angles have a current position when StoreApproxPos
    // is called.
    At(*Measure("Quad"), 0.4);
    angles->StoreApproxPos();
    // A copy of the vector, not a reference; a reference would change along with the object and
    // make the comparison at the end meaningless.
    const std::vector<double> before = angles->GetApproxPos();
    // Two empty vectors would compare equal and the test would prove nothing.
    ASSERT_FALSE(before.empty());
    for (const char* name : {"Sum", "Mixed", "Square", "Quad", "Norm"}) {
        SCOPED_TRACE(name);
        auto* measure = dynamic_cast<KivKinMeasure*>(Find(name));
        ASSERT_NE(measure, nullptr);
        // 100 is far from any angle the model would hold, so a value passed down to R2 would
        // change its stored approximation visibly. Every component is tried, since each index
        // could take its own path.
        for (int i = 0; i < measure->GetDim(); ++i)
            EXPECT_NO_THROW(measure->SetApproxPos(100.0, i));
    }
    EXPECT_EQ(angles->GetApproxPos(), before);
}

namespace {

// Loads no model in its setup, unlike the combination fixture: the tests here write their own
// small files and expect the load itself to fail.
class KivKinMeasureLinCombErrorTest : public mechtest::MechAppTest {};

} // namespace

TEST_F(KivKinMeasureLinCombErrorTest, SizeErrorsStopTheLoadWithTheirTexts) {
    // L measures the fixed frame G and has three components. That is where the "3 components in 1
    // sub-measures" in the expected texts comes from.
    const std::string frames = "KivFixedRefFrame G = { Origin = {1, 2, 3}; };\n"
                               "KivKinLinear L = { KivRefFrame &F = Main.G; };\n";
    struct Case {
        // Used only in the trace, to tell which entry failed.
        const char* what;
        const char* measure;
        // Searched for as part of the full message, so anything the loader puts around it, such as
        // a location, does not matter. The OutDim entry asks for no more than the member's name.
        const char* text;
    };
    // For one output over three components the fitting sizes are a 1 by 3 Coef, a Const of 1, a 1
    // by 3 by 3 CoefQuadTensor and a Weight of 3. The size entries break one of these at a time
    // and keep the rest valid, so the expected message cannot be hidden by another refusal.
    const Case cases[] = {
        {"Coef with N + 1 columns",
         "KivKinMeasureLinComb C = { OutDim = 1; Coef = {{1, 1, 1, 1}}; KivKinMeasure &M = Main.L; };",
         "The number of columns in the coefficient matrices (named Coef*) must match the number of "
         "components in "
         "the sub-measures (there are 3 components in 1 sub-measures)"},
        {"Coef with too many rows",
         "KivKinMeasureLinComb C = { OutDim = 1; Coef = {{1, 1, 1}, {0, 0, 0}}; KivKinMeasure &M = Main.L; "
         "};",
         "The number of rows in the coefficient matrices (named Coef*) must match the number of components "
         "in the "
         "new measure (there are 1 components in the output measure)"},
        {"Const of the wrong length",
         "KivKinMeasureLinComb C = { OutDim = 1; Coef = {{1, 1, 1}}; Const = {1, 2}; KivKinMeasure &M = "
         "Main.L; };",
         "The number of elements in the constant vector (named Const*) must match the number of components "
         "in the "
         "new measure, i.e., the number of rows in 'Coef' (there are 1 components in the output measure)"},
        {"CoefQuadTensor as a matrix",
         "KivKinMeasureQuadComb C = { OutDim = 1; CoefQuadTensor = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; "
         "KivKinMeasure &M = Main.L; };",
         "The coefficient tensor must be a 3-dimensional tensor (in this case, the dimension must be 1 by 3 "
         "by 3 )"},
        {"CoefQuadTensor with two matrices for one output",
         "KivKinMeasureQuadComb C = { OutDim = 1; CoefQuadTensor = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, "
         "{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; KivKinMeasure &M = Main.L; };",
         "The number of matrices inside the coefficient tensor must match the number of components in the "
         "new "
         "measure (there are 1 components in the output measure)"},
        {"CoefQuadTensor not square",
         "KivKinMeasureQuadComb C = { OutDim = 1; CoefQuadTensor = {{{1, 0}, {0, 1}, {0, 0}}}; "
         "KivKinMeasure &M = Main.L; };",
         "The matrices inside the coefficient tensor must be square and the dimension must match the number "
         "of "
         "components in the sub-measures (there are 3 components in 1 sub-measures)"},
        {"OutDim 0",
         "KivKinMeasureLinComb C = { OutDim = 0; Coef = {{1, 1, 1}}; KivKinMeasure &M = Main.L; };",
         "OutDim"},
        // A time function must be a parameter function: another object is refused, not ignored.
        {"CoefTimeFun at a frame",
         "KivKinMeasureLinComb C = { OutDim = 1; Coef = {{1, 1, 1}}; CoefTimeFun = &Main.G; KivKinMeasure &M "
         "= "
         "Main.L; };",
         "Type restricted object-pointer has been linked with object 'G' of unacceptable class "
         "'KivFixedRefFrame'\n  Allowed classes are: 'KivParamFun'"},
        {"Order 0", "KivKinMeasureNormComb C = { Order = 0; KivKinMeasure &M = Main.L; };",
         "The 'Order', must be a non-zero number"},
        {"Weight of the wrong length",
         "KivKinMeasureNormComb C = { Weight = {1, 2}; KivKinMeasure &M = Main.L; };",
         "The number of elements in the weight vector, 'Weight', must match the number of components in the "
         "input measures (there are 3 components in the 1 input measures)"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A file name of its own for each case: error0.kiv, error1.kiv and so on.
        const std::string file = "error" + std::to_string(index++) + ".kiv";
        filetest::WriteFile(folder / file, "Main = {\n" + frames + c.measure + "\n};\n");
        const auto error = Load((folder / file).string());
        // Must be a fatal assertion, because the next line dereferences the optional.
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->ToString().find(c.text), std::string::npos) << error->ToString();
        // Closes what the failed load left behind, so the next case starts from an empty
        // application.
        Close();
    }
}

namespace {

// A parameter function of time for the tests: element i is c_i·g(t), g(t) = sin(1.3·t) + 0.5·t²,
// with its first two derivatives; the output has as many elements as c.
class ScaledWave : public KivParamFun {
public:
    // The number of outputs follows from the length of c: {1.0, -0.5, 2.0} makes a function of
    // three values. The size is taken from the member scale, because c has been moved from by the
    // time the body runs.
    ScaledWave(KivFolder* owner, const char* name, std::vector<double> c)
        : KivParamFun(owner, ACollectedStr::Collect(name),
                      MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal)),
          scale(std::move(c)) {
        SetOutputSizes({static_cast<std::int32_t>(scale.size())});
    }
    // The wave and its derivatives in closed form, shared by the function and by the expected
    // values in the tests. Order 0 is the value, 1 the first derivative, and any other order gives
    // the second. At t = 0 these are 0, 1.3 and 1; the factor 1.69 is 1.3².
    static double G(double t, int order) {
        return order == 0   ? std::sin(1.3 * t) + 0.5 * t * t
               : order == 1 ? 1.3 * std::cos(1.3 * t) + t
                            : -1.69 * std::sin(1.3 * t) + 1.0;
    }
    void Evaluate(double* out, double t) override { EvaluateDerivative(out, t, 0); }
    // Writes scale.size() numbers, so out must have room for that many. The argument need not be
    // time: the function combination test passes a measure's component through it.
    void EvaluateDerivative(double* out, double t, int order) override {
        for (std::size_t i = 0; i < scale.size(); ++i)
            out[i] = scale[i] * G(t, order);
    }

    std::vector<double> scale;
};

// The text of the message the call throws; a note when it throws none.
std::string ThrownText(const std::function<void()>& call) {
    // Only AStdUsrMsg is turned into text. Any other exception passes through to the caller.
    try {
        call();
    } catch (const AUsrIO::AStdUsrMsg& message) {
        return message.ToString();
    }
    // Contains none of the expected texts, so a call that fails to throw makes the caller's search
    // fail and prints this note.
    return "(no message thrown)";
}

// Adds time functions to the measures of combined.kiv after loading, so one model file serves both
// the constant and the time-dependent checks.
class KivKinMeasureTimeFunTest : public KivKinMeasureLinCombTest {
protected:
    // Points the measure's time-function member at a new function and evaluates the measure's
    // size and DesignVar steps again, as a load does.
    ScaledWave* Attach(const char* measure, const char* member, std::vector<double> scale) {
        auto* combination = dynamic_cast<KivKinMeasureLinComb*>(Find(measure));
        // Members are found by their path, for example "Sum.CoefTimeFun".
        auto* pointer = dynamic_cast<KivObjectPtrVar*>(Find((std::string(measure) + "." + member).c_str()));
        EXPECT_TRUE(combination && pointer);
        // Constructed with the main folder as owner; the tests do not delete it themselves.
        auto* function = new ScaledWave(&app->GetMainFolder(), member, std::move(scale));
        pointer->Data().ObjectPtrElements()[0].object = function;
        // Size first, then the DesignVar members. A function of the wrong size is refused during
        // these steps, when the pointer already refers to it, so a caller that catches the refusal
        // has to clear the pointer.
        combination->EvaluateNDim();
        combination->EvaluateMembersAtMoment(EvalMoment::DesignVar);
        return function;
    }
    void AtTime(KivKinMeasureBase& measure, double t) {
        // The coefficients take their time from this member, so it must be set before At evaluates
        // the measure. Otherwise the frames would be at the new t and the coefficients still at
        // the old one.
        measure.GetTimeMember().Data()[0] = t;
        At(measure, t);
    }
};

} // namespace

// With functions attached, position is B(t)·p + b(t), where B is Coef plus CoefTimeFun and b is
// Const plus ConstTimeFun. The first part checks this and the Jacobian against closed forms for
// Sum; the second checks rates by differences for Sum and Mixed.
TEST_F(KivKinMeasureTimeFunTest, TimeDependentCoefficientsEnterValuesRatesAndJacobians) {
    const double h = 1e-4;
    Attach("Sum", "CoefTimeFun", {1.0, -0.5, 2.0});
    Attach("Sum", "ConstTimeFun", {0.7});
    KivKinMeasureBase* sum = Measure("Sum");
    KivKinMeasureBase* l1 = Measure("L1");
    ASSERT_TRUE(sum && l1);
    const Vec coef{1.0, 1.0, 1.0}, scale{1.0, -0.5, 2.0};
    for (const double t : {0.3, 1.1}) {
        SCOPED_TRACE(t);
        AtTime(*sum, t);
        const Vec p = Values(*l1, &KivKinMeasureBase::GetPos);
        // The function is added to the constant and does not replace it. At t = 0.3, g is about
        // 0.4252, so b is about 0.5 + 0.7·0.4252 = 0.7976.
        double expected = 0.5 + 0.7 * ScaledWave::G(t, 0);
        Vec b(3);
        for (std::size_t j = 0; j < 3; ++j) {
            // At t = 0.3 the three coefficients come to about 1.4252, 0.7874 and 1.8504.
            b[j] = coef[j] + scale[j] * ScaledWave::G(t, 0);
            expected += b[j] * p[j];
        }
        EXPECT_NEAR(Values(*sum, &KivKinMeasureBase::GetPos)[0], expected, 1e-12);
        // The Jacobian is B(t) times the sub-measure's rows, whatever the rates of B and b.
        ComputeJacobiansDeep(*sum);
        ASSERT_EQ(sum->GetDepRefFrames(), l1->GetDepRefFrames());
        for (int c = 0; c < 6; ++c)
            EXPECT_NEAR(sum->GetJacobians()[c],
                        b[0] * l1->GetJacobians()[c] + b[1] * l1->GetJacobians()[6 + c] +
                            b[2] * l1->GetJacobians()[12 + c],
                        1e-12);
    }
    // Rates against central differences in time, the functions' own rates included.
    Attach("Mixed", "CoefTimeFun",
           {0.1, 0.2, -0.3, 0.4, 0.5, -0.6, 0.7, 0.8, 0.9, 1, -1, 0.5, 0, 0, 2, 1, 0.3, -0.2});
    // Two constants stand for two outputs, so the eighteen coefficients above fill a matrix of 2
    // rows by 9 columns.
    Attach("Mixed", "ConstTimeFun", {1.5, -2.0});
    for (const char* name : {"Sum", "Mixed"}) {
        SCOPED_TRACE(name);
        KivKinMeasureBase* measure = Measure(name);
        const auto n = static_cast<std::size_t>(measure->GetDim());
        for (const double t : {0.3, 1.1}) {
            SCOPED_TRACE(t);
            AtTime(*measure, t);
            const Vec pos = Values(*measure, &KivKinMeasureBase::GetPos);
            const Vec vel = Values(*measure, &KivKinMeasureBase::GetVel);
            const Vec acc = Values(*measure, &KivKinMeasureBase::GetAcc);
            // Time and motion move together by h. Shifting only one of them would lose either the
            // functions' share of the rate or the motion's.
            AtTime(*measure, t + h);
            const Vec posPlus = Values(*measure, &KivKinMeasureBase::GetPos);
            const Vec velPlus = Values(*measure, &KivKinMeasureBase::GetVel);
            AtTime(*measure, t - h);
            const Vec posMinus = Values(*measure, &KivKinMeasureBase::GetPos);
            const Vec velMinus = Values(*measure, &KivKinMeasureBase::GetVel);
            for (std::size_t k = 0; k < n; ++k) {
                // Velocity is now B·v + B'·p + b', so a missing derivative of either function
                // appears as a difference here.
                EXPECT_NEAR(vel[k], (posPlus[k] - posMinus[k]) / (2 * h), 1e-6 * (1 + std::fabs(vel[k])));
                EXPECT_NEAR(acc[k], (posPlus[k] - 2 * pos[k] + posMinus[k]) / (h * h),
                            1e-4 * (1 + std::fabs(acc[k])));
                // Acceleration gains 2·B'·v, B''·p and b'' in the same way. The factor 2 is the
                // part most easily lost.
                EXPECT_NEAR(acc[k], (velPlus[k] - velMinus[k]) / (2 * h), 1e-6 * (1 + std::fabs(acc[k])));
            }
        }
    }
}

// Sum has one output over three components, so CoefTimeFun needs three values and ConstTimeFun
// one. Both are given two.
TEST_F(KivKinMeasureTimeFunTest, TimeFunctionsOfTheWrongSizeAreRefused) {
    struct Case {
        const char* member;
        std::vector<double> scale;
        const char* text;
    };
    const Case cases[] = {
        {"CoefTimeFun",
         {1.0, 2.0},
         "The number of elements returned by the function 'CoefTimeFun' must match the number of components "
         "in the 'Coef' matrix (1 by 3, or in total 3)"},
        {"ConstTimeFun",
         {1.0, 2.0},
         "The number of elements in the constant vector (named Const*) must match the number of components "
         "in the new measure, i.e., the number of rows in 'Coef' (there are 1 components in the output "
         "measure)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        const std::string thrown = ThrownText([&] { Attach("Sum", c.member, c.scale); });
        EXPECT_NE(thrown.find(c.text), std::string::npos) << thrown;
        auto* pointer = dynamic_cast<KivObjectPtrVar*>(Find((std::string("Sum.") + c.member).c_str()));
        // Attach stored the function before the refusal. If it stayed, the next case could meet
        // the refusal of this one instead of its own.
        pointer->Data().ObjectPtrElements()[0].object = nullptr;
    }
}

// Each component of the sub-measure goes through its own function of one variable, f(p), and a
// null pointer lets the component through unchanged. The test goes from no functions to one
// function to one that is refused, on the same measure.
TEST_F(KivKinMeasureTimeFunTest, FunctionCombinationsPassComponentsThroughTheirFunctions) {
    const double h = 1e-4;
    auto* fun = dynamic_cast<KivKinMeasureFunComb1*>(Find("Fun"));
    KivKinMeasureBase* xy = Measure("XY");
    ASSERT_TRUE(fun && xy);
    ASSERT_EQ(fun->GetDim(), 2);
    // Without functions both components pass through unchanged.
    At(*fun, 0.4);
    // Exact equality, since passing through involves no arithmetic.
    EXPECT_EQ(Values(*fun, &KivKinMeasureBase::GetPos), Values(*xy, &KivKinMeasureBase::GetPos));
    EXPECT_EQ(Values(*fun, &KivKinMeasureBase::GetVel), Values(*xy, &KivKinMeasureBase::GetVel));
    EXPECT_EQ(Values(*fun, &KivKinMeasureBase::GetAcc), Values(*xy, &KivKinMeasureBase::GetAcc));
    // The first component through 2·g(p); the second still passes through.
    auto* pointer = dynamic_cast<KivObjectPtrArray*>(Find("Fun.Functions"));
    ASSERT_NE(pointer, nullptr);
    pointer->Data().ObjectPtrElements()[0].object = new ScaledWave(&app->GetMainFolder(), "G", {2.0});
    // The size step is run again after the pointer has changed, as after a load. The second
    // pointer stays null, so its component must still pass through.
    fun->EvaluateNDim();
    for (const double t : {0.3, 1.1}) {
        SCOPED_TRACE(t);
        At(*fun, t);
        const Vec p = Values(*xy, &KivKinMeasureBase::GetPos);
        const Vec v = Values(*xy, &KivKinMeasureBase::GetVel);
        const Vec a = Values(*xy, &KivKinMeasureBase::GetAcc);
        const Vec pos = Values(*fun, &KivKinMeasureBase::GetPos);
        const Vec vel = Values(*fun, &KivKinMeasureBase::GetVel);
        const Vec acc = Values(*fun, &KivKinMeasureBase::GetAcc);
        EXPECT_NEAR(pos[0], 2 * ScaledWave::G(p[0], 0), 1e-12);
        EXPECT_NEAR(vel[0], 2 * ScaledWave::G(p[0], 1) * v[0], 1e-12);
        // Chain rule for f(p(t)): f'·a + f''·v². The second term uses order 2 of the wave at the
        // component's value, not at the time.
        EXPECT_NEAR(acc[0], 2 * ScaledWave::G(p[0], 1) * a[0] + 2 * ScaledWave::G(p[0], 2) * v[0] * v[0],
                    1e-12);
        EXPECT_EQ(pos[1], p[1]);
        EXPECT_EQ(vel[1], v[1]);
        EXPECT_EQ(acc[1], a[1]);
        // The Jacobian rows are f_i'(p_i) times the sub-measure's rows.
        ComputeJacobiansDeep(*fun);
        ASSERT_EQ(fun->GetDepRefFrames(), xy->GetDepRefFrames());
        const std::size_t columns = xy->GetDepRefFrames().size() * 6;
        for (std::size_t c = 0; c < columns; ++c) {
            EXPECT_NEAR(fun->GetJacobians()[c], 2 * ScaledWave::G(p[0], 1) * xy->GetJacobians()[c], 1e-12);
            EXPECT_NEAR(fun->GetJacobians()[6 + c], xy->GetJacobians()[6 + c], 1e-12);
        }
        // Rates against central differences of the position along the motion.
        At(*fun, t + h);
        const Vec posPlus = Values(*fun, &KivKinMeasureBase::GetPos);
        const Vec velPlus = Values(*fun, &KivKinMeasureBase::GetVel);
        At(*fun, t - h);
        const Vec posMinus = Values(*fun, &KivKinMeasureBase::GetPos);
        const Vec velMinus = Values(*fun, &KivKinMeasureBase::GetVel);
        for (std::size_t k = 0; k < 2; ++k) {
            EXPECT_NEAR(vel[k], (posPlus[k] - posMinus[k]) / (2 * h), 1e-6 * (1 + std::fabs(vel[k])));
            EXPECT_NEAR(acc[k], (velPlus[k] - velMinus[k]) / (2 * h), 1e-6 * (1 + std::fabs(acc[k])));
        }
    }
    // A function of more than one value is refused.
    pointer->Data().ObjectPtrElements()[1].object = new ScaledWave(&app->GetMainFolder(), "V", {1.0, 2.0});
    // Runs outside the catching helper, so the size step must accept the two-valued function. The
    // refusal is expected from the DesignVar step that follows.
    fun->EvaluateNDim();
    const std::string thrown = ThrownText([&] { fun->EvaluateMembersAtMoment(EvalMoment::DesignVar); });
    EXPECT_NE(thrown.find(
                  "The function 'Main.V' in 'Functions' must return a single value, but it returns 2 values"),
              std::string::npos)
        << thrown;
    // A position suggestion is accepted quietly even while the measure still holds the refused
    // function.
    EXPECT_NO_THROW(fun->SetApproxPos(1.0, 0));
}

// Two null entries in Functions still count as two, against three components of L. Null means pass
// through and does not make up for a missing entry.
TEST_F(KivKinMeasureLinCombErrorTest, FunctionCountMustMatchTheComponents) {
    filetest::WriteFile(
        folder / "funcount.kiv",
        "Main = {\nKivFixedRefFrame G = { Origin = {1, 2, 3}; };\n"
        "KivKinLinear L = { KivRefFrame &F = Main.G; };\n"
        "KivKinMeasureFunComb1 C = { Functions = {&None, &None}; KivKinMeasure &M = Main.L; };\n"
        "};\n");
    const auto error = Load((folder / "funcount.kiv").string());
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(
        error->ToString().find("The number of input measures must match the number of functions provide "
                               "by pointers to the 'Functions' member."),
        std::string::npos)
        << error->ToString();
}

namespace {

// Products of a measure's first component with an interpolated curve of time, on a frame that
// moves along x.
class KivKinMeasureProdTest : public mechtest::MechAppTest {
protected:
    // Puts the given product text into a model with one segment A and its three-component measure
    // L. Returns the load's error, or an empty optional when the load succeeded, so the tests for
    // good and bad data share it.
    std::optional<AUsrIO::AStdUsrMsg> LoadProd(const std::string& file, const std::string& prod) {
        filetest::WriteFile(folder / file, "Main = {\n"
                                           "KivSeg A = { Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };\n"
                                           "KivKinLinear L = { KivRefFrame &F = Main.A; };\n" +
                                               prod + "\n};\n");
        return Load((folder / file).string());
    }
};

} // namespace

// Data has one row per output and one column per point of T: the first output's curve runs through
// 1, 3, 4 and the second's through 0, −2, −2. Coef is all zero, so the expected values below
// contain the product alone.
TEST_F(KivKinMeasureProdTest, ProductsFollowTheirCurveRowByRow) {
    ASSERT_FALSE(LoadProd("prod.kiv",
                          "KivKinMeasureProd P = { OutDim = 2; Coef = {{0, 0, 0}, {0, 0, 0}}; "
                          "Type = PiecewiseLinear; T = {0, 1, 2}; Data = {{1, 3, 4}, {0, -2, -2}}; "
                          "KivKinMeasure &M = Main.L; };")
                     .has_value())
        << log.Text();
    auto* prod = KivKinMeasureBase::DynamicCast(Find("P"));
    auto* segment = dynamic_cast<KivSeg*>(Find("A"));
    ASSERT_TRUE(prod && segment);
    ASSERT_EQ(prod->GetDim(), 2);
    // x = 0.5 + t², moving and accelerating; on [0, 1] f = (1 + 2t, −2t).
    const double t = 0.25, x = 0.5 + t * t, v = 2 * t, a = 2.0;
    // Position takes seven numbers, the last four for the orientation (1, 0, 0, 0 is no rotation),
    // while velocity and acceleration take six. At t = 0.25 this gives x = 0.5625, v = 0.5, a = 2
    // and f = (1.5, −0.5).
    const double q[7] = {x, 0, 0, 1, 0, 0, 0}, qd[6] = {v, 0, 0, 0, 0, 0}, qdd[6] = {a, 0, 0, 0, 0, 0};
    segment->SetPosCoordinates(q);
    segment->SetVelCoordinates(qd);
    segment->SetAccCoordinates(qdd);
    prod->GetTimeMember().Data()[0] = t;
    // The stamp moves before each update so that the update is not taken for one already done.
    // Position comes before velocity and velocity before acceleration, as the product's rates need
    // the lower orders.
    ++gMechUpdateStamp;
    prod->UpdatePos();
    ++gMechUpdateStamp;
    prod->UpdateVel();
    ++gMechUpdateStamp;
    prod->UpdateAcc();
    double pos[2], vel[2], acc[2];
    prod->GetPos(pos);
    prod->GetVel(vel);
    prod->GetAcc(acc);
    EXPECT_NEAR(pos[0], x * (1 + 2 * t), 1e-12);
    EXPECT_NEAR(pos[1], x * (-2 * t), 1e-12);
    // Product rule, v·f + x·f'. In numbers: 0.5·1.5 + 0.5625·2 = 1.875, and −1.375 for the second
    // output.
    EXPECT_NEAR(vel[0], v * (1 + 2 * t) + x * 2, 1e-12);
    EXPECT_NEAR(vel[1], v * (-2 * t) + x * -2, 1e-12);
    // The curve is straight between its points, so the x·f'' term vanishes and a·f + 2·v·f'
    // remains: 2·1.5 + 2·0.5·2 = 5, and −3 for the second output.
    EXPECT_NEAR(acc[0], a * (1 + 2 * t) + 2 * v * 2, 1e-12);
    EXPECT_NEAR(acc[1], a * (-2 * t) + 2 * v * -2, 1e-12);
    // The Jacobian is f times the first component's row.
    prod->GetSubMeasure(0)->ComputeJacobians();
    prod->ComputeJacobians();
    // With a single frame the second output's row starts at element 6, which the loop below relies
    // on.
    ASSERT_EQ(prod->GetDepRefFrames().size(), 1u);
    for (int c = 0; c < 6; ++c) {
        // Only the curve's value enters, here 1.5 and −0.5. Its rate belongs to the velocity and
        // has no place in the Jacobian.
        EXPECT_NEAR(prod->GetJacobians()[c], (1 + 2 * t) * prod->GetSubMeasure(0)->GetJacobians()[c], 1e-12);
        EXPECT_NEAR(prod->GetJacobians()[6 + c], -2 * t * prod->GetSubMeasure(0)->GetJacobians()[c], 1e-12);
    }
    EXPECT_NO_THROW(dynamic_cast<KivKinMeasure*>(prod)->SetApproxPos(1.0, 0));
}

// One point in T is tolerated with a warning, while data that do not fit together end the load.
// The two outcomes are kept apart: the first load must give no error at all.
TEST_F(KivKinMeasureProdTest, AShortCurveIsConstantAndBadDataStopsTheLoad) {
    ASSERT_FALSE(LoadProd("short.kiv",
                          "KivKinMeasureProd P = { OutDim = 1; Coef = {{0, 0, 0}}; Type = Bspline; "
                          "T = {0}; Data = {{2}}; KivKinMeasure &M = Main.L; };")
                     .has_value())
        << log.Text();
    EXPECT_EQ(
        log.Count("The time array T must have at least two elements for a proper interpolation. A constant "
                  "function will be used instead"),
        1);
    Close();
    // The common tail of the bad products, including the brace that closes P.
    const std::string measure = "KivKinMeasure &M = Main.L; };";
    struct Case {
        const char* what;
        // A string and not a literal pointer, because the entries are joined with the common tail
        // at run time.
        std::string prod;
        const char* text;
    };
    // A fitting product has Coef with OutDim rows and three columns, and Data with OutDim rows and
    // as many columns as T. The last entry, T = {0, 1, 1}, shows that equal neighbours are refused
    // too, so T must rise strictly.
    const Case cases[] = {
        {"Coef columns",
         "KivKinMeasureProd P = { OutDim = 1; Coef = {{0, 0}}; Type = PiecewiseLinear; T = {0, 1}; Data = "
         "{{1, "
         "2}}; " +
             measure,
         "The number of columns in the coefficient matrix, 'Coef', must match the number of components in "
         "the "
         "sub-measures (there are 3 components in 1 sub-measures)"},
        {"Const length",
         "KivKinMeasureProd P = { OutDim = 1; Coef = {{0, 0, 0}}; Const = {1, 2}; Type = PiecewiseLinear; T "
         "= {0, "
         "1}; Data = {{1, 2}}; " +
             measure,
         "The number of elements in the constant vector, 'Const', must match the number of components in the "
         "new "
         "measure"},
        {"Data columns",
         "KivKinMeasureProd P = { OutDim = 1; Coef = {{0, 0, 0}}; Type = PiecewiseLinear; T = {0, 1, 2}; "
         "Data = "
         "{{1, 2}}; " +
             measure,
         "The matrix must contain the same number of columns as T has elements, i.e., data points and time "
         "must "
         "match"},
        {"Data rows",
         "KivKinMeasureProd P = { OutDim = 2; Coef = {{0, 0, 0}, {0, 0, 0}}; Type = PiecewiseLinear; T = {0, "
         "1}; "
         "Data = {{1, 2}}; " +
             measure,
         "The matrix must contain the same number of rows as there are coordinates to be driven"},
        {"BsplineOrder 3",
         "KivKinMeasureProd P = { OutDim = 1; Coef = {{0, 0, 0}}; Type = Bspline; BsplineOrder = 3; T = {0, "
         "1, 2, "
         "3}; Data = {{1, 2, 3, 4}}; " +
             measure,
         "The order of the B-spline interpolation must be at least 4 for a kinematic driver "
         "(BsplineOrder>=4)."},
        {"BsplineOrder with PiecewiseLinear",
         "KivKinMeasureProd P = { OutDim = 1; Coef = {{0, 0, 0}}; Type = PiecewiseLinear; BsplineOrder = 4; "
         "T = "
         "{0, 1}; Data = {{1, 2}}; " +
             measure,
         "'BsplineOrder' can only be set for Type=Bspline."},
        {"T not increasing",
         "KivKinMeasureProd P = { OutDim = 1; Coef = {{0, 0, 0}}; Type = PiecewiseLinear; T = {0, 1, 1}; "
         "Data = "
         "{{1, 2, 3}}; " +
             measure,
         "Parameter values are not monotonically increasing."},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto error = LoadProd("prod" + std::to_string(index++) + ".kiv", c.prod);
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->ToString().find(c.text), std::string::npos) << error->ToString();
        Close();
    }
}

// The range of T cannot be checked against the time at load, so the refusal comes from UpdatePos:
// t = 1.5 lies within 0 to 3 and is accepted, t = 5 is not.
TEST_F(KivKinMeasureProdTest, ABsplineCurveRefusesTimesOutsideItsPoints) {
    ASSERT_FALSE(LoadProd("bspline.kiv",
                          "KivKinMeasureProd P = { OutDim = 1; Coef = {{0, 0, 0}}; Type = Bspline; "
                          "T = {0, 1, 2, 3}; Data = {{1, 2, 3, 4}}; KivKinMeasure &M = Main.L; };")
                     .has_value())
        << log.Text();
    auto* prod = KivKinMeasureBase::DynamicCast(Find("P"));
    ASSERT_NE(prod, nullptr);
    prod->GetTimeMember().Data()[0] = 1.5;
    ++gMechUpdateStamp;
    EXPECT_NO_THROW(prod->UpdatePos());
    prod->GetTimeMember().Data()[0] = 5.0;
    // Without a new stamp the second UpdatePos could count as already done, and nothing would be
    // thrown.
    ++gMechUpdateStamp;
    const std::string thrown = ThrownText([&] { prod->UpdatePos(); });
    EXPECT_NE(thrown.find("Time, 't', has an invalid value for this interpolation"), std::string::npos)
        << thrown;
}
