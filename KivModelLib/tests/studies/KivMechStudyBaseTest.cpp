// The mechanical study: time points, collection into typed lists, counts, recording, the services
// for the solvers, its own kinematic analysis, the equilibrium solve and the energies.

#include "KivModelLib/tests/DrivenChain.h"
#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/forces/KivForce.h"
#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/joints/KivJoint.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/mechanics/KivKinRotational.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/mechanics/MechStudyGravity.h"
#include "KivModelLib/studies/AMechTimeBlock.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/AExpressionHandler.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "Kivlang/tests/HandlerTestSupport.h"
#include "RUzod/sparse/SparseRowLU.h"
#include "core/AUsrMsg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kG = 9.81;
constexpr double kL = 0.8;
constexpr double kM = 1.2;
constexpr double kTheta0 = 0.4;

class KivMechStudyBaseTest : public mechtest::MechAppTest {
protected:
    KivMechStudyBase* Study(const char* path) { return KivMechStudyBase::DynamicCast(Find(path)); }
    // Loads the pendulum fixture; fails the test when the load stops.
    KivMechStudyBase* LoadPendulum(const char* study = "Study") {
        const auto stopped = Load(CopyFixture("study_pendulum.kiv"));
        EXPECT_FALSE(stopped.has_value()) << (stopped ? stopped->ToString() : "") << log.Text();
        return Study(study);
    }
    // Loads `body` inside Main (with the pendulum's objects from the fixture text around it): the
    // text of the message that stopped the load, or the empty text.
    std::string LoadModel(const std::string& text) {
        filetest::WriteFile(folder / "model.kiv", text);
        const auto stopped = Load((folder / "model.kiv").string());
        return stopped.has_value() ? stopped->ToString() : std::string();
    }
    // Step i of the study's inverse dynamics as its operation runs it (the kinematics, the
    // reactions, the output values), recorded.
    static void StepAndRecord(KivMechStudyBase* study, int i) {
        study->GetStepCounter().Data()[0] = i;
        study->KinematicAnalysis(study->GetTimePoint(i), 1e-12, 50, 1.0, false, false, false);
        study->CheckKineticDeterminacy(false);
        study->EvaluateOutputMoments();
        study->SetStateIndex(0, i);
        study->RecordStep(true);
    }
    static std::vector<double> Values(const KivFloat& v) {
        std::vector<double> out;
        for (int i = 0; i < v.Data().GetCount(); ++i)
            out.push_back(v.Data()[i]);
        return out;
    }
    static std::vector<std::string> Names(const std::vector<KivMechObject*>& list) {
        std::vector<std::string> names;
        for (KivMechObject* o : list)
            names.push_back(o->GetName().GetView().data());
        return names;
    }
    template <typename T> static std::vector<std::string> Names(const std::vector<T*>& list) {
        std::vector<KivMechObject*> objects(list.begin(), list.end());
        return Names(objects);
    }
};

// A small study model: the pendulum's objects and a study whose body is given.
std::string StudyModel(const std::string& studyBody, const std::string& extra = "") {
    return "Main = {\n"
           "  KivFixedRefFrame Ground = { KivRefNode Pivot = { sRel = {0.0, 1.5, 0.0}; }; };\n"
           "  KivSeg Rod = { r0 = {0.0, 1.1, 0.0}; Mass = 1.2; Jii = {0.064, 0.001, 0.064};\n"
           "    KivRefNode Top = { sRel = {0.0, 0.4, 0.0}; }; };\n"
           "  KivKinLinear PivotLin = { KivRefFrame &F0 = Main.Ground.Pivot; KivRefFrame &F1 = Main.Rod.Top; "
           "};\n"
           "  KivKinEq Hinge = { KivKinMeasure &Lin = Main.PivotLin; };\n" +
           extra + "  KivMechStudyBase Study = { " + studyBody + " };\n};\n";
}

// --- Time points ------------------------------------------------------------------------------------

TEST_F(KivMechStudyBaseTest, TimePointsFollowTheTimeSettings) {
    const struct {
        const char* body;
        std::vector<double> expected; // empty: check the count only
        int count;
        const char* logged;
    } cases[] = {
        {"", {}, 101, nullptr},
        {"tEnd = 1.0; nStep = 11;", {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0}, 11, nullptr},
        {"tStart = 0.25; tEnd = 2.0; nStep = 1;", {0.25}, 1, nullptr},
        {"tStart = 0.5; nStep = 0;",
         {0.5},
         1,
         "Less than 1 analysis step is not allowed. The study will be initialized with a single step."},
        {"nStep = 5; tArray = {0.0, 0.3, 0.35, 2.0};",
         {0.0, 0.3, 0.35, 2.0},
         4,
         "When tArray is initialized, tStart, tEnd and nStep is ignored."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string stopped = LoadModel(StudyModel(c.body));
        ASSERT_EQ(stopped, "") << log.Text();
        KivMechStudyBase* study = Study("Main.Study");
        ASSERT_NE(study, nullptr);
        const std::vector<double> t = Values(study->GetTArray());
        ASSERT_EQ(static_cast<int>(t.size()), c.count);
        EXPECT_EQ(study->GetTimeStepCount(), c.count);
        if (c.expected.empty()) {
            EXPECT_EQ(t.front(), 0.0);
            EXPECT_EQ(t.back(), 1.0);
            EXPECT_NEAR(t[37], 0.37, 1e-15);
        }
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(t[i], c.expected[i], 1e-15) << i;
        if (!c.expected.empty()) {
            EXPECT_EQ(t.back(), c.expected.back());
        }
        if (c.logged != nullptr) {
            EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
        }
        Close();
    }
}

TEST_F(KivMechStudyBaseTest, TimesThatDoNotGrowStopTheLoad) {
    const struct {
        const char* body;
        const char* text;
    } cases[] = {
        {"tArray = {0.0, 0.5, 0.5, 1.0};", "tArray must contain growning numbers."},
        {"tStart = 2.0; tEnd = 1.0;", "tEnd is smaller than tStart."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string stopped = LoadModel(StudyModel(c.body));
        EXPECT_NE(stopped.find(c.text), std::string::npos) << stopped << log.Text();
        Close();
    }
}

// --- Collection and counts ----------------------------------------------------------------------------

TEST_F(KivMechStudyBaseTest, ThePendulumIsCountedAndSortedIntoTheTypedLists) {
    KivMechStudyBase* study = LoadPendulum();
    ASSERT_NE(study, nullptr);
    EXPECT_TRUE(study->IsPrepared());
    EXPECT_EQ(study->GetPosCoordinateCount(), 7);
    EXPECT_EQ(study->GetVelCoordinateCount(), 6);
    EXPECT_EQ(study->GetPosRowCount(), 7);
    EXPECT_EQ(study->GetVelRowCount(), 6);
    EXPECT_EQ(study->CountReactionComponents(), 6);
    EXPECT_EQ(Names(study->GetSegments()), (std::vector<std::string>{"Rod"}));
    EXPECT_EQ(Names(study->GetKinConstraints()), (std::vector<std::string>{"Hinge", "Lock"}));
    EXPECT_EQ(Names(study->GetReactionForces()), (std::vector<std::string>{"Reaction", "Reaction"}));
    EXPECT_EQ(study->GetReactionKindCount(KivMechStudyBase::ReacOn), 6);
    EXPECT_TRUE(study->GetMissingSegments().empty());
    // The measures the constraints use are measures of the study too.
    const std::vector<std::string> measures = Names(study->GetKinMeasures());
    for (const char* name : {"Hinge", "Lock", "PivotLin", "PivotRot", "Angle"})
        EXPECT_NE(std::find(measures.begin(), measures.end(), name), measures.end()) << name;

    KivMechStudyBase* free = Study("Main.Free");
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(free->GetPosRowCount(), 6);
    EXPECT_EQ(free->CountReactionComponents(), 5);
    EXPECT_NE(log.Text().find("Model Warning: Study 'Main.Free' contains too few kinematic constraints to be "
                              "kinematically determinate."),
              std::string::npos)
        << log.Text();
}

TEST_F(KivMechStudyBaseTest, TheTimeReachesEveryObjectAlsoAfterItsElementsMoved) {
    KivMechStudyBase* study = LoadPendulum();
    ASSERT_NE(study, nullptr);
    const auto* rod = KivMechObject::DynamicCast(Find("Rod"));
    const auto* hinge = KivMechObject::DynamicCast(Find("Hinge"));
    ASSERT_NE(rod, nullptr);
    ASSERT_NE(hinge, nullptr);
    std::vector<KivMechObject*> objects = study->GetMechObjects();
    objects.insert(objects.end(), study->GetRecordedObjects().begin(), study->GetRecordedObjects().end());
    ASSERT_GE(objects.size(), 8u);
    const auto timeOf = [](const KivMechObject* object) { return object->GetTimeMember().Data()[0]; };
    const auto expectTime = [&](double t) {
        for (const KivMechObject* object : objects)
            EXPECT_EQ(timeOf(object), t) << object->GetName().GetView();
    };

    study->SetTime(0.37);
    expectTime(0.37);
    // The objects that only store the time have it side by side in the study's block, a constraint
    // without weight functions among them; one that computes weights at the new time is called.
    const AMechTimeBlock& block = study->GetTimeBlock();
    std::vector<const double*> stored;
    for (const KivMechObject* object : objects) {
        EXPECT_EQ(block.Stores(*object), object->SetTimeOnlyStores()) << object->GetName().GetView();
        if (object->SetTimeOnlyStores())
            stored.push_back(object->GetTimeMember().Data().ElementVector().data());
    }
    EXPECT_TRUE(block.Stores(*rod));
    EXPECT_TRUE(block.Stores(*hinge));
    ASSERT_GE(stored.size(), 4u);
    EXPECT_EQ(block.GetStoredCount(), stored.size());
    std::sort(stored.begin(), stored.end());
    for (std::size_t i = 1; i < stored.size(); ++i)
        EXPECT_EQ(stored[i] - stored[i - 1], 1) << "element " << i;

    // Another block takes the elements into its own room: the study's next time lays them out again.
    {
        AMechTimeBlock other;
        other.Set(study->GetMechObjects(), {}, 0.5);
        EXPECT_TRUE(other.Stores(*rod));
        EXPECT_FALSE(block.Stores(*rod));
        EXPECT_EQ(timeOf(rod), 0.5);
        study->SetTime(0.9);
        expectTime(0.9);
        EXPECT_TRUE(block.Stores(*rod));
        EXPECT_FALSE(other.Stores(*rod));
    }
    // A time member that grew leaves the room: the object is called, the others stay in the block.
    rod->GetTimeMember().Data().SetVectorSize(2);
    study->SetTime(1.25);
    expectTime(1.25);
    EXPECT_FALSE(block.Stores(*rod));
    EXPECT_EQ(block.GetStoredCount(), stored.size() - 1);
    // Back to one element outside the room: still called, still timed.
    rod->GetTimeMember().Data().SetVectorSize(1);
    study->SetTime(2.0);
    expectTime(2.0);
    EXPECT_FALSE(block.Stores(*rod));
}

// A block of n elements, for every n from none to past two runs of eight (the block stores them
// in runs, then in pairs, then one), gives each of its objects the time and no object outside it.
TEST_F(KivMechStudyBaseTest, ATimeBlockReachesEachOfItsElementsWhateverTheirNumber) {
    const chaintest::DrivenChainText chain = chaintest::DrivenChainLinks(3);
    ASSERT_EQ(LoadModel(chain.objects + "  KivMechStudyBase Study = { nStep = 2;\n" + chain.studyReferences +
                        "  };\n};\n"),
              "")
        << log.Text();
    KivMechStudyBase* study = Study("Main.Study");
    ASSERT_NE(study, nullptr);
    std::vector<KivMechObject*> storing;
    for (const auto* list : {&study->GetMechObjects(), &study->GetRecordedObjects()})
        for (KivMechObject* object : *list)
            if (object->SetTimeOnlyStores() && object->GetTimeMember().Data().GetCount() == 1 &&
                std::find(storing.begin(), storing.end(), object) == storing.end())
                storing.push_back(object);
    constexpr std::size_t kMost = 19;
    ASSERT_GE(storing.size(), kMost);
    constexpr double kOutside = -1.0;
    for (std::size_t n = 0; n <= kMost; ++n) {
        SCOPED_TRACE("elements " + std::to_string(n));
        for (KivMechObject* object : storing)
            object->SetTime(kOutside);
        const std::vector<KivMechObject*> some(storing.begin(),
                                               storing.begin() + static_cast<std::ptrdiff_t>(n));
        const double t = 0.5 + 0.25 * static_cast<double>(n);
        AMechTimeBlock block;
        block.Set(some, {}, t);
        EXPECT_EQ(block.GetStoredCount(), n);
        for (std::size_t i = 0; i < storing.size(); ++i)
            EXPECT_EQ(storing[i]->GetTimeMember().Data()[0], i < n ? t : kOutside) << "object " << i;
    }
}

TEST_F(KivMechStudyBaseTest, ExcludedObjectsReachNoList) {
    const std::string extra = "  KivKinEq Spare = { KivKinMeasure &Lin = Main.PivotLin; };\n"
                              "  KivKinEq Other = { KivKinMeasure &Lin = Main.PivotLin; };\n";
    const struct {
        const char* body;
        std::vector<std::string> constraints;
    } cases[] = {
        {"KivSeg &Rod = Main.Rod; KivKinEq &Hinge = Main.Hinge; KivKinEq &Spare = Main.Spare; "
         "KivKinEq &Other = Main.Other;",
         {"Hinge", "Spare", "Other"}},
        {"KivSeg &Rod = Main.Rod; KivKinEq &Hinge = Main.Hinge; KivKinEq &Spare = Main.Spare; "
         "KivKinEq &Other = Main.Other; MechObjectExclude = {&Main.Spare};",
         {"Hinge", "Other"}},
        {"KivSeg &Rod = Main.Rod; KivKinEq &Hinge = Main.Hinge; KivKinEq &Spare = Main.Spare; "
         "KivKinEq &Other = Main.Other; KivFolder Deep = { KivMechObjectExcluder Skip = { Objects = "
         "{&Main.Other}; }; };",
         {"Hinge", "Spare"}},
        {"KivSeg &Rod = Main.Rod; KivKinEq &Hinge = Main.Hinge; KivKinEq &Other = Main.Other; "
         "KivMechObjectExcluder Skip = { KivKinEq &Spare = Main.Spare; };",
         {"Hinge", "Other"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        ASSERT_EQ(LoadModel(StudyModel(c.body, extra)), "") << log.Text();
        KivMechStudyBase* study = Study("Main.Study");
        ASSERT_NE(study, nullptr);
        EXPECT_EQ(Names(study->GetKinConstraints()), c.constraints);
        const std::vector<std::string> all = Names(study->GetMechObjects());
        const std::vector<std::string> collected = Names(study->GetCollectedObjects());
        for (const char* name : {"Spare", "Other"}) {
            const bool listed =
                std::find(c.constraints.begin(), c.constraints.end(), name) != c.constraints.end();
            EXPECT_EQ(std::find(all.begin(), all.end(), name) != all.end(), listed) << name;
        }
        EXPECT_EQ(study->GetPosRowCount(), 1 + 3 * static_cast<int>(c.constraints.size()));
        Close();
    }
}

TEST_F(KivMechStudyBaseTest, ASegmentAConstraintUsesButTheStudyDoesNotHoldIsReportedMissing) {
    ASSERT_EQ(LoadModel(StudyModel("KivKinEq &Hinge = Main.Hinge;")), "") << log.Text();
    KivMechStudyBase* study = Study("Main.Study");
    ASSERT_NE(study, nullptr);
    EXPECT_TRUE(study->GetSegments().empty());
    EXPECT_EQ(Names(study->GetMissingSegments()), (std::vector<std::string>{"Rod"}));
    EXPECT_NE(log.Text().find("A segment appears to be missing in this study. The missing segment :  <kv:obj "
                              "name=\"Main.Rod\">Main.Rod"),
              std::string::npos)
        << log.Text();
    EXPECT_EQ(study->GetPosCoordinateCount(), 0);
    // Without coordinates the constraints are met where the segment stands: nothing to solve.
    EXPECT_EQ(study->GetPosRowCount(), 3);
    EXPECT_LT(study->KinematicAnalysis(0.0, 1e-12, 10, 1.0, false, false, false), 1e-12);
}

// --- Services -------------------------------------------------------------------------------------------

// The rod turned `theta` about z around the pivot, tilted by `tilt` about x (0 keeps the hinge).
std::vector<double> RodCoordinates(double theta, double tilt = 0.0) {
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    const double ct = std::cos(tilt / 2), st = std::sin(tilt / 2);
    // e = e_z(theta) * e_x(tilt)
    const double e[4] = {c * ct, c * st, s * st, s * ct};
    return {0.5 * kL * std::sin(theta), 1.5 - 0.5 * kL * std::cos(theta), 0.0, e[0], e[1], e[2], e[3]};
}

TEST_F(KivMechStudyBaseTest, JacobiansAreTheDerivativesOfTheConstraintValues) {
    KivMechStudyBase* study = LoadPendulum();
    ASSERT_NE(study, nullptr);
    const int rows = 7, cols = 7;
    // Off the solution: turned, tilted and displaced.
    std::vector<double> q = RodCoordinates(0.7, 0.2);
    q[0] += 0.03;
    q[2] -= 0.02;
    study->SetTime(0.0);
    study->SetPosCoordinates(q.data());
    std::vector<double> jac(rows * cols);
    study->GetPosJacobian(jac.data());
    const double h = 1e-6;
    for (int j = 0; j < cols; ++j) {
        std::vector<double> plus = q, minus = q, fPlus(rows), fMinus(rows);
        plus[j] += h;
        minus[j] -= h;
        study->SetPosCoordinates(plus.data());
        study->GetConstraintPos(fPlus.data());
        study->SetPosCoordinates(minus.data());
        study->GetConstraintPos(fMinus.data());
        for (int i = 0; i < rows; ++i)
            EXPECT_NEAR(jac[i * cols + j], (fPlus[i] - fMinus[i]) / (2 * h), 1e-7)
                << "row " << i << " column " << j;
    }
    // The velocity Jacobian maps the velocity coordinates onto the constraint velocities.
    study->SetPosCoordinates(q.data());
    std::vector<double> vjac(6 * 6), zero(6, 0.0), base(6), moved(6);
    study->GetVelJacobian(vjac.data());
    study->SetVelCoordinates(zero.data());
    study->GetConstraintVel(base.data());
    for (int j = 0; j < 6; ++j) {
        std::vector<double> v(6, 0.0);
        v[j] = 1.0;
        study->SetVelCoordinates(v.data());
        study->GetConstraintVel(moved.data());
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(vjac[i * 6 + j], moved[i] - base[i], 1e-9) << "row " << i << " column " << j;
    }
}

TEST_F(KivMechStudyBaseTest, GravityIsTurnedByTheInertialFrame) {
    const std::string extra = "  KivFixedRefFrame Tilted = { Axes = RotMat(0.3, z); };\n";
    const struct {
        const char* reference;
        double angle;
    } cases[] = {{"", 0.0},
                 {"ReferenceFrame = { InertialRef = &Main.Tilted; };", 0.3},
                 {"ReferenceFrame = { InertialRef = &Main.PivotLin; };", 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        ASSERT_EQ(
            LoadModel(StudyModel(
                std::string("KivSeg &Rod = Main.Rod; Gravity = {0.0, -9.81, 0.0}; ") + c.reference, extra)),
            "")
            << log.Text();
        KivMechStudyBase* study = Study("Main.Study");
        ASSERT_NE(study, nullptr);
        double g[3];
        study->GetGravity(g);
        EXPECT_NEAR(g[0], 9.81 * std::sin(c.angle), 1e-12);
        EXPECT_NEAR(g[1], -9.81 * std::cos(c.angle), 1e-12);
        EXPECT_EQ(g[2], 0.0);
        EXPECT_EQ(study->GetInertialRefFrame() != nullptr, c.angle != 0.0);
        Close();
    }
}

TEST_F(KivMechStudyBaseTest, RowTypesAndReactionTypesAreClassifiedInComponentOrder) {
    const std::string body =
        "KivSeg &Rod = Main.Rod; KivKinEq &Hinge = Main.Hinge; KivKinEq &Mixed = Main.Mixed;";
    const std::string extra =
        "  KivKinEq Mixed = { CType = {Hard, Soft, ForceDep}; Reaction = { Type = {On, Off, Off}; };\n"
        "    KivKinMeasure &Lin = Main.PivotLin; };\n";
    ASSERT_EQ(LoadModel(StudyModel(body, extra)), "") << log.Text();
    KivMechStudyBase* study = Study("Main.Study");
    ASSERT_NE(study, nullptr);
    std::vector<int> flags(static_cast<std::size_t>(study->GetPosRowCount()));
    study->GetConstraintSoftFlags(flags.data());
    EXPECT_EQ(flags, (std::vector<int>{0, 0, 0, 0, 1, 1, 0}));
    EXPECT_EQ(study->GetReactionKinds(), (std::vector<int>{1, 1, 1, 1, 0, 5}));
    EXPECT_EQ(study->GetReactionKindIndices(), (std::vector<int>{0, 1, 2, 3, 0, 0}));
    EXPECT_EQ(study->GetForceDepReactionCount(), 1);
    EXPECT_EQ(study->GetForceDepConstraintRows(), (std::vector<int>{5}));
    EXPECT_EQ(study->GetOtherConstraintRows(), (std::vector<int>{0, 1, 2, 3, 4}));
    KivReacForce* mixed = study->GetReactionForces()[1];
    EXPECT_EQ(study->GetReactionFirstIndex(mixed), 3);
    // Without values the components of a kind become zeros; the count is answered all the same.
    const double values[4] = {1.0, 2.0, 3.0, 4.0};
    EXPECT_EQ(study->AssignForceValues(KivMechStudyBase::ReacOn, values), 4);
    EXPECT_EQ(Values(mixed->GetFout()), (std::vector<double>{4.0, 0.0, 0.0}));
    EXPECT_EQ(study->AssignForceValues(KivMechStudyBase::ReacOn, nullptr), 4);
    EXPECT_EQ(Values(mixed->GetFout()), (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(study->AssignForceValues(KivMechStudyBase::ReacNonNegative, nullptr), 0);
}

// --- The study's own kinematic analysis -------------------------------------------------------------------

TEST_F(KivMechStudyBaseTest, NewtonRaphsonFindsTheLockedPendulumAndStepsOnceAtTheSolution) {
    KivMechStudyBase* study = LoadPendulum();
    ASSERT_NE(study, nullptr);
    std::vector<double> q = RodCoordinates(0.5, 0.1);
    q[1] += 0.05;
    study->SetPosCoordinates(q.data());
    const double error = study->KinematicAnalysis(0.0, 1e-12, 50, 1.0, false, false, false);
    EXPECT_LT(error, 1e-12);
    EXPECT_EQ(study->GetKinematicError().Data()[0], error);
    std::vector<double> solved(7);
    study->GetPosCoordinates(solved.data());
    const std::vector<double> expected = RodCoordinates(kTheta0);
    const double sign = solved[3] * expected[3] < 0 ? -1.0 : 1.0;
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(solved[i], (i < 3 ? 1.0 : sign) * expected[i], 1e-9) << i;
    std::vector<double> v(6), a(6);
    study->GetVelCoordinates(v.data());
    study->GetAccCoordinates(a.data());
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(v[i], 0.0, 1e-12);
        EXPECT_NEAR(a[i], 0.0, 1e-12);
    }
    EXPECT_EQ(log.Text().find("Too many iterations"), std::string::npos);
    // At the solution one Newton step is still taken: with room for one step only, the analysis
    // runs out of iterations.
    study->KinematicAnalysis(0.0, 1e-12, 1, 1.0, false, false, false);
    EXPECT_NE(log.Text().find(
                  "Failed to resolve kinematic constraints. Too many iterations used (final kin. error = "),
              std::string::npos)
        << log.Text();
}

TEST_F(KivMechStudyBaseTest, TheSingleStepSwitchTakesExactlyOneFullNewtonStep) {
    KivMechStudyBase* study = LoadPendulum();
    ASSERT_NE(study, nullptr);
    std::vector<double> q = RodCoordinates(0.5, 0.1);
    q[1] += 0.05;
    study->SetTime(0.0);
    study->SetPosCoordinates(q.data());
    // One Newton step by hand, from the services.
    std::vector<double> jac(49), phi(7);
    study->GetPosJacobian(jac.data());
    study->GetConstraintPos(phi.data());
    // Gaussian elimination with partial pivoting on the 7 x 7 system.
    std::vector<double> m = jac, x = phi;
    for (int k = 0; k < 7; ++k) {
        int p = k;
        for (int i = k + 1; i < 7; ++i)
            if (std::fabs(m[i * 7 + k]) > std::fabs(m[p * 7 + k]))
                p = i;
        for (int j = 0; j < 7; ++j)
            std::swap(m[k * 7 + j], m[p * 7 + j]);
        std::swap(x[k], x[p]);
        for (int i = k + 1; i < 7; ++i) {
            const double f = m[i * 7 + k] / m[k * 7 + k];
            for (int j = k; j < 7; ++j)
                m[i * 7 + j] -= f * m[k * 7 + j];
            x[i] -= f * x[k];
        }
    }
    for (int k = 6; k >= 0; --k) {
        for (int j = k + 1; j < 7; ++j)
            x[k] -= m[k * 7 + j] * x[j];
        x[k] /= m[k * 7 + k];
    }
    const double error = study->KinematicAnalysis(0.0, 1e-12, 2, 0.25, true, false, true);
    EXPECT_GT(error, 1e-9);
    std::vector<double> stepped(7);
    study->GetPosCoordinates(stepped.data());
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(stepped[i], q[i] - x[i], 1e-12) << i;
    EXPECT_EQ(log.Text().find("Too many iterations"), std::string::npos) << log.Text();
}

// The study's own kinematic analysis at time point i, converged; its solved velocities and
// accelerations read into v and a.
void AnalyseTimePoint(KivMechStudyBase& study, int i, const registrytest::LogCapture& log,
                      std::vector<double>& v, std::vector<double>& a) {
    ASSERT_LT(study.KinematicAnalysis(study.GetTimePoint(i), 1e-12, 50, 1.0, false, false, false), 1e-12)
        << log.Text();
    study.GetVelCoordinates(v.data());
    study.GetAccCoordinates(a.data());
}

// Every bit of what a velocity or acceleration pass leaves for the analysis to read: the
// constraints' rates and terms, each measure's rates, each frame's and segment's velocities and
// accelerations.
std::vector<std::uint64_t> PassResults(KivMechStudyBase& study) {
    std::vector<std::uint64_t> bits;
    const auto add = [&bits](const double* values, int count) {
        for (int i = 0; values != nullptr && i < count; ++i)
            bits.push_back(std::bit_cast<std::uint64_t>(values[i]));
    };
    const auto rows = static_cast<std::size_t>(std::max(study.GetVelRowCount(), study.GetPosRowCount()) +
                                               6 * study.GetSegments().size());
    std::vector<double> terms(rows, 0.0);
    study.GetConstraintVel(terms.data());
    add(terms.data(), static_cast<int>(rows));
    std::fill(terms.begin(), terms.end(), 0.0);
    study.GetConstraintAccTerms(terms.data());
    add(terms.data(), static_cast<int>(rows));
    for (const KivKinMeasureBase* measure : study.GetKinMeasures()) {
        add(measure->GetVelValues(), measure->GetConfiguredDim());
        add(measure->GetAccValues(), measure->GetConfiguredDim());
    }
    for (KivMechObject* object : study.GetMechObjects())
        if (const auto* frame = dynamic_cast<const KivRefFrame*>(object))
            for (const double* values :
                 {frame->GetVelocity(), frame->GetOmega(), frame->GetAcceleration(), frame->GetOmegaDot()})
                add(values, 3);
    return bits;
}

// Setting the velocity or acceleration coordinates runs the pass that brings every object to
// them: a pass run again right after it leaves every value the analysis reads as it was, to the
// bit (the sign of a zero included), at rest and at the solved motion, at every step of a driven
// chain and of the pendulum; so the analysis runs each of its passes once.
TEST_F(KivMechStudyBaseTest, APassRunAgainAfterSettingTheCoordinatesChangesNoBit) {
    const chaintest::DrivenChainText chain = chaintest::DrivenChainLinks(3);
    const std::string models[] = {
        chain.objects + "  KivMechStudyBase Study = { Gravity = {0.0, -9.81, 0.0}; nStep = 5;\n" +
            chain.studyReferences + "  };\n};\n",
        std::string()};
    for (const std::string& model : models) {
        SCOPED_TRACE(model.empty() ? "pendulum" : "chain");
        KivMechStudyBase* study = nullptr;
        if (model.empty()) {
            study = LoadPendulum();
        } else {
            ASSERT_EQ(LoadModel(model), "") << log.Text();
            study = Study("Main.Study");
        }
        ASSERT_NE(study, nullptr);
        const auto nv = static_cast<std::size_t>(study->GetVelCoordinateCount());
        ASSERT_GT(nv, 0u);
        std::vector<double> zero(nv, 0.0), v(nv), a(nv);
        int checked = 0;
        for (int i = 0; i < study->GetTimeStepCount(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            ASSERT_NO_FATAL_FAILURE(AnalyseTimePoint(*study, i, log, v, a));
            for (const bool acceleration : {false, true}) {
                std::vector<std::vector<std::uint64_t>> states;
                for (const std::vector<double>* coordinates : {&zero, acceleration ? &a : &v}) {
                    if (acceleration)
                        study->SetAccCoordinates(coordinates->data());
                    else
                        study->SetVelCoordinates(coordinates->data());
                    states.push_back(PassResults(*study));
                    if (acceleration)
                        study->UpdateAccAll();
                    else
                        study->UpdateVelAll();
                    EXPECT_EQ(states.back(), PassResults(*study))
                        << (acceleration ? "acceleration" : "velocity");
                }
                // The values compared are those the pass sets: the driven chain's are others at rest
                // (the locked pendulum stays at rest).
                if (!model.empty()) {
                    EXPECT_NE(states[0], states[1]) << (acceleration ? "acceleration" : "velocity");
                }
                ++checked;
            }
            // The solved motion is where the analysis left it.
            std::vector<double> after(nv);
            study->GetVelCoordinates(after.data());
            EXPECT_EQ(after, v);
            study->GetAccCoordinates(after.data());
            EXPECT_EQ(after, a);
        }
        EXPECT_EQ(checked, 2 * study->GetTimeStepCount());
    }
}

// The position values of a step pass by the hooks of the objects that the pass placing the model
// brought to the moment (the rods, their nodes, the joints and the drivers), and only those: a
// measure that only the study refers to is brought there by its hook after every pass. Where the
// pass no longer holds (the update stamp moved on, some object's stamps were cleared, the study's
// stamps were reset), every hook runs and brings its object to the current pass.
TEST_F(KivMechStudyBaseTest, AStepsValuesPassByOnlyTheHooksOfTheObjectsThePassBroughtToTheMoment) {
    const chaintest::DrivenChainText chain = chaintest::DrivenChainLinks(3);
    ASSERT_EQ(LoadModel(chain.objects + "  KivKinLinear Tip = { KivRefFrame &A = Main.S3.Bottom; };\n" +
                        "  KivMechStudyBase Study = { Gravity = {0.0, -9.81, 0.0}; nStep = 4;\n" +
                        chain.studyReferences + "    KivKinLinear &Tip = Main.Tip;\n  };\n};\n"),
              "")
        << log.Text();
    KivMechStudyBase* study = Study("Main.Study");
    ASSERT_NE(study, nullptr);
    KivMechObject* tip = KivMechObject::DynamicCast(Find("Main.Tip"));
    ASSERT_NE(tip, nullptr);
    AExpressionHandler& positions = study->GetPosHandler();
    const auto hooked = [&positions] {
        std::vector<KivMechObject*> objects;
        for (KivFolder* folder : positions.GetHookFolders())
            if (KivMechObject* object = KivMechObject::DynamicCast(folder))
                objects.push_back(object);
        return objects;
    };
    const auto allCurrent = [&hooked] {
        for (const KivMechObject* object : hooked())
            if (object->GetPosStamp() != gMechUpdateStamp)
                return std::string(object->GetName().GetView());
        return std::string();
    };
    study->ResetUpdateStamps();
    EXPECT_EQ(positions.GetPassableVersion(), 0u);
    // The first pass records its order, the next replays it.
    for (int pass = 0; pass < 2; ++pass) {
        study->UpdatePosAll();
        study->EvaluateHandler(positions);
        EXPECT_NE(positions.GetPassableVersion(), 0u);
        EXPECT_EQ(allCurrent(), "");
    }
    const std::vector<KivFolder*> passable = positions.GetPassableHookFolders();
    const auto isPassable = [&passable](const KivObject* object) {
        return std::find(passable.begin(), passable.end(), object) != passable.end();
    };
    for (const char* path : {"Main.S1", "Main.S2.Top", "Main.S3.Bottom", "Main.J1", "Main.J3", "Main.D2"}) {
        const KivObject* object = Find(path);
        ASSERT_NE(object, nullptr) << path;
        const std::vector<KivMechObject*> objects = hooked();
        EXPECT_NE(std::find(objects.begin(), objects.end(), object), objects.end()) << path;
        EXPECT_TRUE(isPassable(object)) << path;
    }
    EXPECT_FALSE(isPassable(tip));
    const std::vector<KivMechObject*> objects = hooked();
    EXPECT_NE(std::find(objects.begin(), objects.end(), tip), objects.end());

    KivSeg* middle = KivSeg::DynamicCast(Find("Main.S2"));
    ASSERT_NE(middle, nullptr);
    const struct {
        const char* what;
        std::function<void()> between;
    } cases[] = {
        {"the stamp moved on", [] { ++gMechUpdateStamp; }},
        {"a rod's stamps cleared", [middle] { middle->ClearUpdateStamps(); }},
        {"the measure's stamps cleared", [tip] { tip->ClearUpdateStamps(); }},
        {"the stamps reset", [study] { study->ResetUpdateStamps(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        study->UpdatePosAll();
        c.between();
        study->EvaluateHandler(positions);
        EXPECT_EQ(allCurrent(), "");
    }
}

// Whether every segment's acceleration stamp is the one after the current pass: the zero
// accelerations were computed with the velocities, ahead of their own pass.
bool AccelerationsComputedAhead(const KivMechStudyBase& study) {
    return std::all_of(study.GetSegments().begin(), study.GetSegments().end(),
                       [](const KivSeg* segment) { return segment->GetAccStamp() == gMechUpdateStamp + 1; });
}

// The velocities set before zero accelerations (the start of the acceleration analysis), with the
// velocity values between, leave every bit as the velocity pass and the acceleration pass apart
// do: with the zero accelerations that follow (computed with the velocities, in one pass over the
// model), and with accelerations that are not those zeros (negative zeros, the solved ones: a
// pass of their own); zero accelerations set without a vector of them (SetZeroAccCoordinates)
// leave the bits of the zeros set from one. A pass of another kind in between leaves the accelerations
// computed ahead stale. Where the study's velocity values compute something of their own, the velocities are
// set alone.
TEST_F(KivMechStudyBaseTest, VelocitiesSetBeforeZeroAccelerationsLeaveEveryBitAsTwoPasses) {
    const chaintest::DrivenChainText chain = chaintest::DrivenChainLinks(3);
    const std::string head = chain.objects +
                             "  KivMechStudyBase Study = { Gravity = {0.0, -9.81, 0.0}; nStep = 4;\n" +
                             chain.studyReferences;
    const struct {
        std::string studyExtra;
        bool together;
    } cases[] = {{"", true}, {"    KivVar Rate = 3.0 * Main.J2.Vel[0];\n", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.studyExtra);
        ASSERT_EQ(LoadModel(head + c.studyExtra + "  };\n};\n"), "") << log.Text();
        KivMechStudyBase* study = Study("Main.Study");
        ASSERT_NE(study, nullptr);
        const auto nv = static_cast<std::size_t>(study->GetVelCoordinateCount());
        std::vector<double> v(nv), a(nv), zero(nv, 0.0), negativeZero(nv, -0.0);
        for (int i = 0; i < study->GetTimeStepCount(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            ASSERT_NO_FATAL_FAILURE(AnalyseTimePoint(*study, i, log, v, a));
            const std::vector<std::uint64_t> solved = PassResults(*study);
            for (const std::vector<double>* accelerations : {&zero, &negativeZero, &a}) {
                study->SetVelCoordinates(v.data());
                study->EvaluateHandler(study->GetVelHandler());
                study->SetAccCoordinates(accelerations->data());
                const std::vector<std::uint64_t> apart = PassResults(*study);

                study->SetVelCoordinatesBeforeZeroAcc(v.data());
                EXPECT_EQ(AccelerationsComputedAhead(*study), c.together);
                study->EvaluateHandler(study->GetVelHandler());
                study->SetAccCoordinates(accelerations->data());
                for (const KivSeg* segment : study->GetSegments())
                    EXPECT_TRUE(segment->IsCurrent(2));
                EXPECT_EQ(PassResults(*study), apart);
                if (accelerations != &zero)
                    continue;
                // Zero accelerations set without a vector of them: the same bits, after the
                // velocities set either way (from accelerations that are not zero).
                for (const bool beforeZero : {false, true}) {
                    SCOPED_TRACE(beforeZero ? "zeros without a vector, velocities before zero"
                                            : "zeros without a vector");
                    study->SetAccCoordinates(a.data());
                    if (beforeZero)
                        study->SetVelCoordinatesBeforeZeroAcc(v.data());
                    else
                        study->SetVelCoordinates(v.data());
                    study->EvaluateHandler(study->GetVelHandler());
                    study->SetZeroAccCoordinates();
                    for (const KivSeg* segment : study->GetSegments())
                        EXPECT_TRUE(segment->IsCurrent(2));
                    EXPECT_EQ(PassResults(*study), apart);
                }
            }
            // A position pass before the accelerations: they are stale, and their pass computes them.
            study->SetVelCoordinatesBeforeZeroAcc(v.data());
            study->UpdatePosAll();
            for (const KivSeg* segment : study->GetSegments())
                EXPECT_FALSE(segment->IsCurrent(2));
            study->UpdateVelAll();
            study->SetAccCoordinates(a.data());
            EXPECT_EQ(PassResults(*study), solved);
        }
    }
}

// The constraints' rates at rest (every segment's velocity zero) that the study tells without a
// pass are, row by row, those the pass at rest leaves: the drivers' rates of time, zero elsewhere.
// Where a constraint's rates at rest come from a measure that moves with time itself (a driver
// organised by a constraint) or from a frame that may move while the segments rest, the study does
// not tell them and writes nothing; the pass at rest gives them.
TEST_F(KivMechStudyBaseTest, RatesAtRestToldWithoutAPassAreThoseOfThePassAtRest) {
    const auto study = [](const std::string& references) {
        return "  KivMechStudyBase Study = { Gravity = {0.0, -9.81, 0.0}; nStep = 4;\n" + references +
               "  };\n};\n";
    };
    const chaintest::DrivenChainText simple = chaintest::DrivenChainLinks(3);
    // Link 2 driven by a Fourier series, link 3 by a polynomial.
    chaintest::DrivenChainText series =
        chaintest::DrivenChainLinks(3, 1.0, [](int i, const std::string& plain) {
            if (i == 2)
                return std::string(
                    "  KivKinEqFourierDriver D2 = { KivKinMeasure &J = Main.J2; Type = CosSin; Freq = 0.5; "
                    "A = {{0.0, 0.02}}; B = {{0.0, 0.1}}; };\n");
            if (i == 3)
                return std::string("  KivKinEqPolynomialDriver D3 = { KivKinMeasure &J = Main.J3; "
                                   "PolyCoef = {{0.0, 0.3, -0.2}}; };\n");
            return plain;
        });
    const auto retype = [](std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    std::string seriesReferences =
        retype(retype(series.studyReferences, "KivKinEqSimpleDriver &D2", "KivKinEqFourierDriver &D2"),
               "KivKinEqSimpleDriver &D3", "KivKinEqPolynomialDriver &D3");
    // Link 3's drive reaches the study through a constraint that organises a driver the study
    // does not hold.
    const std::string followed =
        retype(simple.objects, "KivKinEqSimpleDriver D3", "KivKinEqSimpleDriver Drive3") +
        "  KivKinEq Follow3 = { KivKinMeasure &D = Main.Drive3; };\n";
    const std::string followedReferences = retype(
        simple.studyReferences, "KivKinEqSimpleDriver &D3 = Main.D3", "KivKinEq &Follow3 = Main.Follow3");
    const std::string lockExtra =
        "  KivKinRotational PivotRot = { Type = RotAxesAngles; KivRefFrame &F0 = Main.Ground.Pivot;"
        " KivRefFrame &F1 = Main.Rod.Top; };\n"
        "  KivKinEq Turn = { KivKinMeasure &Rot = Main.PivotRot; };\n";
    const std::string lockReferences =
        "KivSeg &Rod = Main.Rod; KivKinEq &Hinge = Main.Hinge; KivKinEq &Turn = Main.Turn;";
    // The pivot on a rod the study does not hold: nothing brings that rod to rest.
    const std::string cart = "  KivSeg Cart = { r0 = {0.0, 1.5, 0.0}; Mass = 1.0; Jii = {0.1, 0.1, 0.1};\n"
                             "    KivRefNode Pivot = { sRel = {0.0, 0.0, 0.0}; }; };\n";
    std::string onCart = StudyModel(lockReferences, cart + lockExtra);
    onCart = retype(retype(onCart, "F0 = Main.Ground.Pivot", "F0 = Main.Cart.Pivot"),
                    "F0 = Main.Ground.Pivot", "F0 = Main.Cart.Pivot");
    const struct {
        const char* name;
        std::string model;
        bool told;
        bool moving;
    } cases[] = {
        {"simple drivers", simple.objects + study(simple.studyReferences), true, true},
        {"series and polynomial drivers", series.objects + study(seriesReferences), true, true},
        {"no drivers", StudyModel(lockReferences, lockExtra), true, false},
        {"a drive through an organising constraint", followed + study(followedReferences), false, true},
        {"a frame that need not rest with the segments", onCart, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(LoadModel(c.model), "") << log.Text();
        KivMechStudyBase* mech = Study("Main.Study");
        ASSERT_NE(mech, nullptr);
        const auto nv = static_cast<std::size_t>(mech->GetVelCoordinateCount());
        const auto rows = static_cast<std::size_t>(mech->GetVelRowCount());
        ASSERT_GT(rows, 0u);
        std::vector<double> v(nv), a(nv), zero(nv, 0.0);
        bool anyMoving = false;
        for (int i = 0; i < mech->GetTimeStepCount(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            ASSERT_NO_FATAL_FAILURE(AnalyseTimePoint(*mech, i, log, v, a));
            std::vector<double> told(rows, std::nan("")), pass(rows, 0.0);
            EXPECT_EQ(mech->GetConstraintVelAtRest(told.data()), c.told);
            mech->SetVelCoordinates(zero.data());
            mech->GetConstraintVel(pass.data());
            for (std::size_t r = 0; r < rows; ++r) {
                if (c.told) {
                    EXPECT_EQ(told[r], pass[r]) << "row " << r;
                } else {
                    EXPECT_TRUE(std::isnan(told[r])) << "row " << r;
                }
                anyMoving = anyMoving || pass[r] != 0.0;
            }
        }
        EXPECT_EQ(anyMoving, c.moving);
    }
}

TEST_F(KivMechStudyBaseTest, AnUndrivenPendulumWarnsFiveTimesAndFailsOnTheSixthAttempt) {
    KivMechStudyBase* study = LoadPendulum("Free");
    ASSERT_NE(study, nullptr);
    std::vector<double> q = RodCoordinates(0.5, 0.1);
    q[1] += 0.05;
    study->SetPosCoordinates(q.data());
    // A small first step keeps the model away from the solution for more than six steps.
    try {
        study->KinematicAnalysis(0.0, 1e-12, 50, 1e-3, false, false, false);
        ADD_FAILURE() << "the analysis went through";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_EQ(message.GetKind(), AUsrIO::FatalError);
        EXPECT_NE(message.ToString().find("Model is kinematically indeterminate :  Position analysis failed"),
                  std::string::npos)
            << message.ToString();
    }
    const std::string text = log.Text();
    EXPECT_NE(text.find("Position analysis failed :  6 independent constraints and 7 unknowns"),
              std::string::npos);
    for (int attempt = 1; attempt <= 5; ++attempt)
        EXPECT_NE(text.find("- attemps to continue (attempt no. " + std::to_string(attempt) + ")"),
                  std::string::npos)
            << attempt << text;
    EXPECT_EQ(text.find("(attempt no. 6)"), std::string::npos);
}

TEST_F(KivMechStudyBaseTest, AConsistentRedundantRowEndsWithTheRedundancyNotice) {
    const std::string extra =
        "  KivVar theta0 = 0.4;\n"
        "  KivKinRotational PivotRot = { Type = RotAxesAngles; KivRefFrame &F0 = Main.Ground.Pivot;"
        " KivRefFrame &F1 = Main.Rod.Top; };\n"
        "  KivKinEq Turn = { MeasureOrganizer = {1, 2}; KivKinMeasure &Rot = Main.PivotRot; };\n"
        "  KivKinMeasureLinComb Angle = { OutDim = 1; Coef = {{1, 0, 0}}; Const = {-Main.theta0};"
        " KivKinMeasure &Rot = Main.PivotRot; };\n"
        "  KivKinEq Lock = { KivKinMeasure &A = Main.Angle; };\n"
        "  KivKinEq Extra = { MeasureOrganizer = {1}; KivKinMeasure &Lin = Main.PivotLin; };\n";
    ASSERT_EQ(LoadModel(StudyModel(
                  "KivSeg &Rod = Main.Rod; KivKinEq &Hinge = Main.Hinge; KivKinEq &Turn = Main.Turn; "
                  "KivKinEq &Lock = Main.Lock; KivKinEq &Extra = Main.Extra;",
                  extra)),
              "")
        << log.Text();
    KivMechStudyBase* study = Study("Main.Study");
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(study->GetPosRowCount(), 8);
    const double error = study->KinematicAnalysis(0.0, 1e-12, 50, 1.0, false, false, false);
    EXPECT_LT(error, 1e-12);
    EXPECT_NE(
        log.Text().find("Model is kinematically over-constrained :  Additional constraints appear to be "
                        "dependent (1 redundant constraint(s) found), so analysis completed successfully."),
        std::string::npos)
        << log.Text();
}

// --- Equilibrium -------------------------------------------------------------------------------------------

TEST_F(KivMechStudyBaseTest, TheLockedPendulumCarriesItsWeightInTheHingeAndTheLock) {
    KivMechStudyBase* study = LoadPendulum();
    ASSERT_NE(study, nullptr);
    study->KinematicAnalysis(0.0, 1e-12, 50, 1.0, false, false, false);
    EXPECT_TRUE(study->CheckKineticDeterminacy(false));
    KivReacForce* hinge = study->GetReactionForces()[0];
    KivReacForce* lock = study->GetReactionForces()[1];
    // The reactions are the generalised forces the constraints apply along their measures: the
    // hinge holds the weight up, the lock turns the rod against gravity's moment about the pivot.
    const std::vector<double> h = Values(hinge->GetFout());
    ASSERT_EQ(h.size(), 5u);
    EXPECT_NEAR(h[0], 0.0, 1e-8);
    EXPECT_NEAR(h[1], kM * kG, 1e-8);
    EXPECT_NEAR(h[2], 0.0, 1e-8);
    EXPECT_NEAR(h[3], 0.0, 1e-8);
    EXPECT_NEAR(h[4], 0.0, 1e-8);
    EXPECT_NEAR(lock->GetFout().Data()[0], kM * kG * 0.5 * kL * std::sin(kTheta0), 1e-8);
}

TEST_F(KivMechStudyBaseTest, TooFewOrDependentReactionsStopTheEquilibrium) {
    const std::string lock =
        "  KivVar theta0 = 0.4;\n"
        "  KivKinRotational PivotRot = { Type = RotAxesAngles; KivRefFrame &F0 = Main.Ground.Pivot;"
        " KivRefFrame &F1 = Main.Rod.Top; };\n"
        "  KivKinEq Turn = { MeasureOrganizer = {1, 2}; KivKinMeasure &Rot = Main.PivotRot; };\n"
        "  KivKinMeasureLinComb Angle = { OutDim = 1; Coef = {{1, 0, 0}}; Const = {-Main.theta0};"
        " KivKinMeasure &Rot = Main.PivotRot; };\n";
    const struct {
        const char* lockReaction;
        const char* text;
    } cases[] = {
        {"Reaction = { Type = {Off}; };", "The model is kinetically indeterminate, because the number of "
                                          "active reaction forces from kinematic "
                                          "constraints and drivers is smaller than the number of rigid-body "
                                          "degrees of freedom of the system."},
        {"Reaction = { Type = {NonNegative}; };", "The model is kinetically indeterminate, because"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lockReaction);
        ASSERT_EQ(
            LoadModel(StudyModel("KivSeg &Rod = Main.Rod; KivKinEq &Hinge = Main.Hinge; KivKinEq &Turn = "
                                 "Main.Turn; KivKinEq &Lock = Main.Lock; Gravity = {0.0, -9.81, 0.0};",
                                 lock + "  KivKinEq Lock = { " + c.lockReaction +
                                     " KivKinMeasure &A = Main.Angle; };\n")),
            "")
            << log.Text();
        KivMechStudyBase* study = Study("Main.Study");
        ASSERT_NE(study, nullptr);
        study->KinematicAnalysis(0.0, 1e-12, 50, 1.0, false, false, false);
        KivReacForce* lockReaction = study->GetReactionForces()[2];
        lockReaction->GetFout().Data()[0] = 7.5;
        try {
            study->CheckKineticDeterminacy(false);
            ADD_FAILURE() << "solved";
        } catch (const AUsrIO::AStdUsrMsg& message) {
            EXPECT_NE(message.ToString().find(c.text), std::string::npos) << message.ToString();
        }
        // Reaction values are written only after a successful solve.
        EXPECT_EQ(lockReaction->GetFout().Data()[0], 7.5);
        Close();
    }
    // Six active reactions of which two are the same row: dependent.
    ASSERT_EQ(LoadModel(StudyModel(
                  "KivSeg &Rod = Main.Rod; KivKinEq &Hinge = Main.Hinge; KivKinEq &Turn = Main.Turn; "
                  "KivKinEq &Twice = Main.Twice; Gravity = {0.0, -9.81, 0.0};",
                  lock + "  KivKinEq Twice = { MeasureOrganizer = {1}; KivKinMeasure &Rot = "
                         "Main.PivotRot; };\n")),
              "")
        << log.Text();
    KivMechStudyBase* study = Study("Main.Study");
    ASSERT_NE(study, nullptr);
    try {
        study->CheckKineticDeterminacy(false);
        ADD_FAILURE() << "solved";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_NE(message.ToString().find(
                      "Model is kinetically indeterminate :  The number of independent reaction "
                      "forces from kinematic constraints and drivers is smaller than the number of "
                      "rigid-body degrees of freedom of the system."),
                  std::string::npos)
            << message.ToString();
    }
}

TEST_F(KivMechStudyBaseTest, NonNegativeAndNonPositiveReactionsKeepTheirValues) {
    const std::string extra =
        "  KivVar theta0 = 0.4;\n"
        "  KivKinRotational PivotRot = { Type = RotAxesAngles; KivRefFrame &F0 = Main.Ground.Pivot;"
        " KivRefFrame &F1 = Main.Rod.Top; };\n"
        "  KivKinEq Turn = { MeasureOrganizer = {1, 2}; KivKinMeasure &Rot = Main.PivotRot; };\n"
        "  KivKinMeasureLinComb Angle = { OutDim = 1; Coef = {{1, 0, 0}}; Const = {-Main.theta0};"
        " KivKinMeasure &Rot = Main.PivotRot; };\n"
        "  KivKinEq Lock = { KivKinMeasure &A = Main.Angle; };\n"
        "  KivKinEq Spare = { Reaction = { Type = {NonNegative, NonPositive, Off}; };"
        " KivKinMeasure &Lin = Main.PivotLin; };\n";
    ASSERT_EQ(LoadModel(StudyModel(
                  "KivSeg &Rod = Main.Rod; KivKinEq &Hinge = Main.Hinge; KivKinEq &Turn = Main.Turn; "
                  "KivKinEq &Lock = Main.Lock; KivKinEq &Spare = Main.Spare; "
                  "Gravity = {0.0, -9.81, 0.0};",
                  extra)),
              "")
        << log.Text();
    KivMechStudyBase* study = Study("Main.Study");
    ASSERT_NE(study, nullptr);
    study->KinematicAnalysis(0.0, 1e-12, 50, 1.0, false, false, false);
    KivReacForce* spare = study->GetReactionForces()[3];
    spare->GetFout().Data()[0] = 3.0;
    spare->GetFout().Data()[1] = -4.0;
    spare->GetFout().Data()[2] = 5.0;
    EXPECT_TRUE(study->CheckKineticDeterminacy(false));
    EXPECT_EQ(Values(spare->GetFout()), (std::vector<double>{3.0, -4.0, 0.0}));
    EXPECT_NEAR(study->GetReactionForces()[0]->GetFout().Data()[1], kM * kG, 1e-8);
}

// A chain of n rods of 0.3 m hanging from the ground on revolute joints about z, each joint driven
// (angle 0.02 + 0.05 t + 0.04 t²), under gravity.
std::string HangingChainModel(int n) {
    const chaintest::DrivenChainText chain = chaintest::DrivenChainLinks(n);
    return chain.objects + "  KivMechStudyBase Study = { Gravity = {0.0, -9.81, 0.0};\n" +
           chain.studyReferences + "  };\n};\n";
}

// A chain of n links with a segment of no joint among the study's segments: the first, and one
// after the chain's.
std::string ChainWithFreeSegmentsModel(int n) {
    const chaintest::DrivenChainText chain = chaintest::DrivenChainLinks(n);
    const auto free = [](const char* name, double x) {
        return std::string("  KivSeg ") + name + " = { Mass = 1.0; Jii = {0.0075, 0.001, 0.0075}; r0 = {" +
               std::to_string(x) + ", 0.5, 0.0}; Axes0 = RotMat(0.4, y); };\n";
    };
    return chain.objects + free("FreeA", 1.0) + free("FreeB", -1.0) +
           "  KivMechStudyBase Study = { Gravity = {0.0, -9.81, 0.0};\n    KivSeg &FreeA = Main.FreeA;\n" +
           chain.studyReferences + "    KivSeg &FreeB = Main.FreeB;\n  };\n};\n";
}

TEST_F(KivMechStudyBaseTest, LongChainsMoveAndCarryAlikeWithSparseAndDenseFactors) {
    // Six segments: 42 position and 36 velocity coordinates, 36 reaction components.
    ASSERT_EQ(LoadModel(HangingChainModel(6)), "") << log.Text();
    KivMechStudyBase* study = Study("Main.Study");
    ASSERT_NE(study, nullptr);
    std::vector<double> start(42);
    study->GetPosCoordinates(start.data());
    struct State {
        std::vector<double> q = std::vector<double>(42), v = std::vector<double>(36),
                            a = std::vector<double>(36), reactions;
        bool sparse = false;
    };
    const auto run = [&](bool sparse) {
        State state;
        study->SetSparseFactorisation(sparse);
        study->SetPosCoordinates(start.data());
        EXPECT_LT(study->KinematicAnalysis(0.4, 1e-12, 50, 1.0, false, false, false), 1e-12);
        state.sparse = study->LastVelocityLevelWasSparse();
        EXPECT_TRUE(study->CheckKineticDeterminacy(false));
        study->GetPosCoordinates(state.q.data());
        study->GetVelCoordinates(state.v.data());
        study->GetAccCoordinates(state.a.data());
        for (KivReacForce* reaction : study->GetReactionForces())
            for (const double value : Values(reaction->GetFout()))
                state.reactions.push_back(value);
        return state;
    };
    const State sparse = run(true);
    const State dense = run(false);
    EXPECT_TRUE(sparse.sparse);
    EXPECT_FALSE(dense.sparse);
    const auto expectNear = [](const std::vector<double>& x, const std::vector<double>& y, double tolerance) {
        ASSERT_EQ(x.size(), y.size());
        for (std::size_t k = 0; k < x.size(); ++k)
            EXPECT_NEAR(x[k], y[k], tolerance) << k;
    };
    expectNear(sparse.q, dense.q, 1e-12);
    expectNear(sparse.v, dense.v, 1e-10);
    expectNear(sparse.a, dense.a, 1e-10);
    ASSERT_EQ(sparse.reactions.size(), 36u);
    expectNear(sparse.reactions, dense.reactions, 1e-8);
    // A moving chain that carries its weight: the tip moves and some reaction is near the total
    // weight of the six rods.
    EXPECT_GT(std::abs(sparse.v[30]) + std::abs(sparse.v[31]), 1e-3);
    double largest = 0.0;
    for (const double value : sparse.reactions)
        largest = std::max(largest, std::abs(value));
    EXPECT_GT(largest, 6.0 * kG * 0.9);
}

TEST_F(KivMechStudyBaseTest, TheJacobiansStructureIsOrderedOnceWhenTheFactorisationsAreFirstNeeded) {
    ASSERT_EQ(LoadModel(HangingChainModel(6)), "") << log.Text();
    KivMechStudyBase* study = Study("Main.Study");
    ASSERT_NE(study, nullptr);
    const RUzod::SparseRowLU* position = study->GetOrderedJacobian(false);
    const RUzod::SparseRowLU* velocity = study->GetOrderedJacobian(true);
    ASSERT_NE(position, nullptr);
    ASSERT_NE(velocity, nullptr);
    const KivKinJacobianAssembly& jacobians = study->GetKinJacobians();
    EXPECT_TRUE(position->HasStructure(42, jacobians.GetPosRowStarts(), jacobians.GetPosColumns()));
    EXPECT_TRUE(velocity->HasStructure(36, jacobians.GetVelRowStarts(), jacobians.GetVelColumns()));
    EXPECT_EQ(study->GetSharedVelocityFactorisation(), velocity);
    EXPECT_EQ(study->GetOrderedJacobian(false), position);
    // The analysis factorises in the ordered structures: nothing is ordered a second time.
    study->SetSparseFactorisation(true);
    EXPECT_LT(study->KinematicAnalysis(0.4, 1e-12, 50, 1.0, false, false, false), 1e-12);
    EXPECT_TRUE(study->LastVelocityLevelWasSparse());
    EXPECT_EQ(position->AnalysisCount(), 1u);
    EXPECT_EQ(velocity->AnalysisCount(), 1u);
    EXPECT_GT(position->FactorisationCount(), 0u);
    EXPECT_GT(velocity->FactorisationCount(), 0u);
}

// The chain with its tip held at its hanging place by a linear measure to the ground as well: a
// closed loop with more constraint rows than coordinates.
std::string ClosedChainModel(int n) {
    std::string text = HangingChainModel(n);
    const std::string hook = "KivRefNode Hook = { sRel = {0.0, 0.0, 0.0}; };";
    text.replace(text.find(hook), hook.size(),
                 hook + " KivRefNode Tip = { sRel = {0.0, " + std::to_string(-0.3 * n) + ", 0.0}; };");
    const std::string study = "  KivMechStudyBase Study = {";
    text.replace(text.find(study), study.size(),
                 "  KivKinLinear TipLin = { KivRefFrame &F0 = Main.Ground.Tip; KivRefFrame &F1 = Main.S" +
                     std::to_string(n) +
                     ".Bottom; };\n  KivKinEq Close = { KivKinMeasure &Lin = Main.TipLin; };\n" + study +
                     " KivKinEq &Close = Main.Close;");
    return text;
}

// A chain of three whose study lists first a constraint from the third rod's bottom to the first
// rod's top that keeps an orientation row before a translational one, and whose third driver
// drives the third joint and then the first: constraints that reach their segments out of the
// study's order, a block whose rows are of both kinds with the angular one first, and a driver
// whose blocks keep some of its rows only.
std::string CrossedChainModel() {
    const chaintest::DrivenChainText chain =
        chaintest::DrivenChainLinks(3, 1.0, [](int i, const std::string& plain) -> std::string {
            if (i != 3)
                return plain;
            return "  KivKinEqSimpleDriver D3 = { KivKinMeasure &J3 = Main.J3; KivKinMeasure &J1 = Main.J1; "
                   "DriverPos = {0.02, 0.03}; DriverVel = {0.05, 0.04}; DriverAcc = {0.08, 0.06}; };\n";
        });
    return chain.objects +
           "  KivKinRotational CrossRot = { Type = RotVector; KivRefFrame &F0 = Main.S3.Bottom; "
           "KivRefFrame &F1 = Main.S1.Top; };\n"
           "  KivKinLinear CrossLin = { KivRefFrame &F0 = Main.S3.Bottom; KivRefFrame &F1 = Main.S1.Top; };\n"
           "  KivKinMeasureOrg CrossRows = { KivKinMeasure &A = Main.CrossRot; "
           "KivKinMeasure &B = Main.CrossLin; MeasureOrganizer = {0, 4}; };\n"
           "  KivKinEq Cross = { KivKinMeasure &M = Main.CrossRows; };\n"
           "  KivMechStudyBase Study = { KivKinEq &Cross = Main.Cross; Gravity = {0.0, -9.81, 0.0};\n" +
           chain.studyReferences + "  };\n};\n";
}

// The dense rows × cols matrix of values in a structure of compressed rows.
std::vector<double> Scatter(const std::vector<int>& rowStarts, const std::vector<int>& columns,
                            const std::vector<double>& values, std::size_t cols) {
    std::vector<double> dense((rowStarts.size() - 1) * cols, 0.0);
    for (std::size_t i = 0; i + 1 < rowStarts.size(); ++i)
        for (int p = rowStarts[i]; p < rowStarts[i + 1]; ++p)
            dense[i * cols + static_cast<std::size_t>(columns[static_cast<std::size_t>(p)])] =
                values[static_cast<std::size_t>(p)];
    return dense;
}

// A 3-link driven chain with one more constraint of `rows` rows, picked from the components of an
// orientation and two translations between its end segments.
std::string ChainWithConstraintOfRows(int rows) {
    const chaintest::DrivenChainText chain = chaintest::DrivenChainLinks(3);
    std::string organizer;
    for (int i = 0; i < rows; ++i)
        organizer += (i > 0 ? ", " : "") + std::to_string(i);
    return chain.objects +
           "  KivKinRotational XRot = { Type = RotVector; KivRefFrame &F0 = Main.S3.Bottom; "
           "KivRefFrame &F1 = Main.S1.Top; };\n"
           "  KivKinLinear XLin = { KivRefFrame &F0 = Main.S3.Bottom; KivRefFrame &F1 = Main.S1.Top; };\n"
           "  KivKinLinear XLin2 = { KivRefFrame &F0 = Main.S3.Top; KivRefFrame &F1 = Main.S1.Bottom; };\n"
           "  KivKinMeasureOrg XRows = { KivKinMeasure &A = Main.XRot; KivKinMeasure &B = Main.XLin; "
           "KivKinMeasure &C = Main.XLin2; MeasureOrganizer = {" +
           organizer +
           "}; };\n"
           "  KivKinEq X = { KivKinMeasure &M = Main.XRows; };\n"
           "  KivMechStudyBase Study = { KivKinEq &X = Main.X; Gravity = {0.0, -9.81, 0.0};\n" +
           chain.studyReferences + "  };\n};\n";
}

// The constraint values are each constraint's values in the study's order, then each segment's
// e·e - 1 of its coordinates as set: for constraints of one row to more than six, away from the
// load-time positions with Euler parameters off unit length.
TEST_F(KivMechStudyBaseTest, TheConstraintValuesAreEachConstraintsValuesThenTheUnitLengthErrors) {
    for (const int rows : {1, 2, 3, 4, 5, 6, 7, 9}) {
        SCOPED_TRACE(rows);
        ASSERT_EQ(LoadModel(ChainWithConstraintOfRows(rows)), "") << log.Text();
        KivMechStudyBase* study = Study("Main.Study");
        ASSERT_NE(study, nullptr);
        const auto nq = static_cast<std::size_t>(study->GetPosCoordinateCount());
        std::vector<double> q(nq);
        study->GetPosCoordinates(q.data());
        for (std::size_t k = 0; k < nq; ++k)
            q[k] += 0.05 * std::sin(1.3 * static_cast<double>(k) + 0.7);
        study->SetPosCoordinates(q.data());
        std::vector<double> values(static_cast<std::size_t>(study->GetPosRowCount()), -7.0);
        study->GetConstraintPos(values.data());
        std::vector<double> expected;
        bool extraMet = false;
        for (const KivKinEq* constraint : study->GetKinConstraints()) {
            std::vector<double> own(static_cast<std::size_t>(constraint->GetDim()));
            constraint->GetPos(own.data());
            expected.insert(expected.end(), own.begin(), own.end());
            extraMet = extraMet || static_cast<int>(own.size()) == rows;
        }
        EXPECT_TRUE(extraMet);
        for (std::size_t s = 0; s < study->GetSegments().size(); ++s) {
            const double* e = q.data() + 7 * s + 3;
            expected.push_back(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3] - 1.0);
        }
        EXPECT_EQ(values, expected);
        Close();
    }
}

// The constraint values follow constraints configured again after a first read (the values of
// the larger ones then lie elsewhere), with and without the study configured again: each read
// gives each constraint's values where they lie now, then the unit-length errors, at
// coordinates set after the change; the acceleration rows likewise.
TEST_F(KivMechStudyBaseTest, TheConstraintValuesFollowConstraintsConfiguredAgain) {
    struct Case {
        const char* name;
        int rows;
        bool studyAgain;
    };
    const Case cases[] = {
        {"six rows, constraints again", 6, false},
        {"nine rows, constraints again", 9, false},
        {"seven rows, constraints and study again", 7, true},
        {"nine rows, constraints and study again", 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(LoadModel(ChainWithConstraintOfRows(c.rows)), "") << log.Text();
        KivMechStudyBase* study = Study("Main.Study");
        ASSERT_NE(study, nullptr);
        const auto nq = static_cast<std::size_t>(study->GetPosCoordinateCount());
        std::vector<double> q(nq);
        study->GetPosCoordinates(q.data());
        const std::vector<double> q0 = q;
        const auto readAt = [&](double phase) {
            for (std::size_t k = 0; k < nq; ++k)
                q[k] = q0[k] + 0.05 * std::sin(1.3 * static_cast<double>(k) + phase);
            study->SetPosCoordinates(q.data());
            std::vector<double> values(static_cast<std::size_t>(study->GetPosRowCount()), -7.0);
            study->GetConstraintPos(values.data());
            std::vector<double> expected;
            for (const KivKinEq* constraint : study->GetKinConstraints()) {
                std::vector<double> own(static_cast<std::size_t>(constraint->GetDim()));
                constraint->GetPos(own.data());
                expected.insert(expected.end(), own.begin(), own.end());
            }
            for (std::size_t s = 0; s < study->GetSegments().size(); ++s) {
                const double* e = q.data() + 7 * s + 3;
                expected.push_back(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3] - 1.0);
            }
            EXPECT_EQ(values, expected);
            // The acceleration rows at accelerations set likewise, all negated.
            const auto nv = static_cast<std::size_t>(study->GetVelCoordinateCount());
            std::vector<double> a(nv);
            for (std::size_t k = 0; k < nv; ++k)
                a[k] = 0.3 * std::cos(0.9 * static_cast<double>(k) + phase);
            study->SetAccCoordinates(a.data());
            std::vector<double> negatedAcc;
            for (const KivKinEq* constraint : study->GetKinConstraints()) {
                std::vector<double> own(static_cast<std::size_t>(constraint->GetDim()));
                constraint->GetAcc(own.data());
                for (const double value : own)
                    negatedAcc.push_back(-value);
            }
            std::vector<double> rhs(negatedAcc.size(), -7.0);
            study->GetConstraintAccRhs(rhs.data(), rhs.size());
            EXPECT_EQ(rhs, negatedAcc);
        };
        readAt(0.7);
        std::vector<const double*> before;
        for (const KivKinEq* constraint : study->GetKinConstraints())
            before.push_back(constraint->GetPosValues());
        // Configured again, as a change of the model does, after the positions grew (which moves
        // the values of those kept in storage of their own).
        const auto configureAgain = [](KivConfigFolder& folder) { folder.ConfigureHook(); };
        for (KivKinEq* constraint : study->GetKinConstraints()) {
            constraint->GetPosMember().Data().SetVectorSize(64);
            configureAgain(*constraint);
        }
        if (c.studyAgain)
            configureAgain(*study);
        std::size_t moved = 0;
        for (std::size_t i = 0; i < before.size(); ++i)
            moved += study->GetKinConstraints()[i]->GetPosValues() != before[i] ? 1 : 0;
        EXPECT_GT(moved, 0u);
        readAt(1.9);
        readAt(-0.4);
        Close();
    }
}

TEST_F(KivMechStudyBaseTest, TheSparseJacobiansHoldExactlyTheDenseJacobiansEntries) {
    struct Case {
        const char* name;
        std::string model; // empty: the pendulum fixture
        int maxSegmentsPerRow;
        // The entries of the structures (0: not counted). A joint's translational rows hold all 6
        // velocity (7 position) coordinates of each of its segments, its orientation rows and
        // its driver's the 3 angular ones (the 4 Euler parameters); the first joint reaches one
        // segment; each segment's normalisation row holds its 4 Euler parameters. Closed: the
        // tip's translational rows as well, on one segment.
        std::size_t posEntries, velEntries;
    };
    const Case cases[] = {
        {"chain", HangingChainModel(6), 2, 33 + 5 * 66 + 6 * 4, 27 + 5 * 54},
        {"closed chain", ClosedChainModel(6), 2, 33 + 5 * 66 + 6 * 4 + 3 * 7, 27 + 5 * 54 + 3 * 6},
        // Crossed: the third driver's row of the first joint on its one segment, the crossing
        // constraint's orientation and translational rows on two.
        {"crossed chain", CrossedChainModel(), 2, 33 + 2 * 66 + 4 + (2 * 4 + 2 * 7) + 3 * 4,
         27 + 2 * 54 + 3 + (2 * 3 + 2 * 6)},
        {"pendulum", "", 1, 0, 0},
        // Segments of no joint: their normalisation rows alone, before and after the chain's.
        {"chain with free segments", ChainWithFreeSegmentsModel(3), 2, 33 + 2 * 66 + 5 * 4, 27 + 2 * 54},
        // One more constraint between the end segments, gathered from an orientation and two
        // translations: after its orientation rows, translation rows of all six columns on each
        // segment one after another in its block, 2, 4 and 6 of them.
        {"chain with a constraint of 5 rows", ChainWithConstraintOfRows(5), 2, 0, 0},
        {"chain with a constraint of 7 rows", ChainWithConstraintOfRows(7), 2, 0, 0},
        {"chain with a constraint of 9 rows", ChainWithConstraintOfRows(9), 2, 0, 0}};
    // Every number that the structures leave out is checked to be zero on the way.
    struct CheckOn {
        bool was = KivKinJacobianAssembly::IsStructureCheckOn();
        CheckOn() { KivKinJacobianAssembly::SetStructureCheck(true); }
        ~CheckOn() { KivKinJacobianAssembly::SetStructureCheck(was); }
    } checkOn;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KivMechStudyBase* study = nullptr;
        if (c.model.empty()) {
            study = LoadPendulum();
        } else {
            ASSERT_EQ(LoadModel(c.model), "") << log.Text();
            study = Study("Main.Study");
        }
        ASSERT_NE(study, nullptr);
        const auto nq = static_cast<std::size_t>(study->GetPosCoordinateCount());
        const auto nv = static_cast<std::size_t>(study->GetVelCoordinateCount());
        const auto posRows = static_cast<std::size_t>(study->GetPosRowCount());
        const auto velRows = static_cast<std::size_t>(study->GetVelRowCount());
        const KivKinJacobianAssembly& jacobians = study->GetKinJacobians();
        ASSERT_EQ(jacobians.GetPosRowCount(), posRows);
        ASSERT_EQ(jacobians.GetVelRowCount(), velRows);
        // A row holds the blocks of the segments it acts on only: the structure grows with the
        // rows, not with rows × coordinates.
        EXPECT_LE(jacobians.GetPosColumns().size(), posRows * 7 * c.maxSegmentsPerRow);
        EXPECT_LE(jacobians.GetVelColumns().size(), velRows * 6 * c.maxSegmentsPerRow);
        if (c.posEntries != 0) {
            EXPECT_EQ(jacobians.GetPosColumns().size(), c.posEntries);
            EXPECT_EQ(jacobians.GetVelColumns().size(), c.velEntries);
        }
        // Away from the load-time positions, Euler parameters off unit length included.
        std::vector<double> q(nq);
        study->GetPosCoordinates(q.data());
        for (std::size_t k = 0; k < nq; ++k)
            q[k] += 0.05 * std::sin(1.7 * static_cast<double>(k) + 0.3);
        study->SetPosCoordinates(q.data());
        std::vector<double> dense(posRows * nq), values(jacobians.GetPosColumns().size());
        study->GetPosJacobian(dense.data());
        study->GetPosJacobianValues(values.data());
        EXPECT_EQ(Scatter(jacobians.GetPosRowStarts(), jacobians.GetPosColumns(), values, nq), dense);
        dense.assign(velRows * nv, 0.0);
        values.assign(jacobians.GetVelColumns().size(), 0.0);
        study->GetVelJacobian(dense.data());
        study->GetVelJacobianValues(values.data());
        EXPECT_EQ(Scatter(jacobians.GetVelRowStarts(), jacobians.GetVelColumns(), values, nv), dense);
        Close();
    }
}

// --- Recording and energies --------------------------------------------------------------------------------

// Runs the study over its time points the way the mechanical operations do.
void RunStudy(KivMechStudyBase& study, bool equilibrium) {
    study.ResetUpdateStamps();
    study.BeginRun(nullptr);
    study.MarkObjects();
    for (int i = 0; i < study.GetTimeStepCount(); ++i) {
        study.GetStepCounter().Data()[0] = i;
        study.KinematicAnalysis(study.GetTimePoint(i), 1e-12, 50, 1.0, false, false, false);
        if (equilibrium)
            study.CheckKineticDeterminacy(false);
        study.EvaluateOutputMoments();
        study.SetStateIndex(0, i);
        study.RecordStep(true);
    }
    study.FinishRun();
}

// The real numbers of every value in the handler's range of its folder tree (each folder once,
// references to folders followed), members in order: those it evaluates and those its objects
// write.
std::vector<std::vector<double>> NumbersOf(const AExpressionHandler& handler) {
    std::vector<std::vector<double>> numbers;
    for (KivValue* value : handlertest::ValuesInRange(handler))
        if (const auto* data = dynamic_cast<const AFloatData*>(value->GetData()))
            numbers.emplace_back(data->DoubleElements(), data->DoubleElements() + data->GetCount());
    return numbers;
}

// Every value of the handler computed again in full, each after what it reads.
void EvaluateInFull(const AExpressionHandler& handler) {
    for (KivValue* value : handler.GetValuesToEvaluate())
        value->Evaluate(handler.GetTargetMoment(), false);
}

// A step of the study evaluates only what its outputs need, the plain counters by their shortcut;
// its values are then those a full evaluation of every value gives, to the bit, and every recorded
// row holds its value's numbers. Also with a value set by hand (which then keeps its numbers,
// counter included) and after it is reset, and in a second run of the same study.
TEST_F(KivMechStudyBaseTest, AStepsValuesAndRowsAreThoseOfAFullEvaluation) {
    const chaintest::DrivenChainText chain = chaintest::DrivenChainLinks(3);
    ASSERT_EQ(LoadModel(chain.objects + "  KivForce Push = { KivKinMeasure &J = Main.J2; F = {0.5}; };\n" +
                        "  KivMechStudyBase Study = { Gravity = {0.0, -9.81, 0.0}; nStep = 6;\n" +
                        chain.studyReferences +
                        "    KivForce &Push = Main.Push;\n"
                        "    KivVar Angles = Main.J1.Pos[0] + Main.J2.Pos[0] + Main.J3.Pos[0];\n"
                        "    KivVar Rate = 3.0 * Main.J2.Vel[0];\n  };\n};\n"),
              "")
        << log.Text();
    KivMechStudyBase* study = Study("Main.Study");
    ASSERT_NE(study, nullptr);
    auto* push = dynamic_cast<KivForce*>(Find("Main.Push"));
    ASSERT_NE(push, nullptr);
    KivIntVar* pushCounter = &push->GetOutputCounter();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        study->ResetUpdateStamps();
        study->BeginRun(nullptr);
        study->MarkObjects();
        for (int i = 0; i < study->GetTimeStepCount(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            // Step 2 runs with the force's counter set by hand, step 3 with it reset.
            if (i == 2) {
                ASSERT_EQ(pushCounter->SetValue(nullptr, false, false), 0);
            }
            if (i == 3)
                pushCounter->ResetValue();
            const std::int32_t counted = pushCounter->Data()[0];
            StepAndRecord(study, i);
            EXPECT_EQ(pushCounter->Data()[0] == counted, i == 2) << "a set counter keeps its count";
            for (KivOutputFloat* output : study->GetOutputFolder().GetRegisteredOutputs()) {
                const auto* data = dynamic_cast<const AFloatData*>(output->GetVariable()->GetData());
                ASSERT_NE(data, nullptr) << output->GetName().GetView();
                const double* row = output->GetRowElements(i);
                ASSERT_NE(row, nullptr) << output->GetName().GetView();
                EXPECT_EQ(
                    std::vector<double>(row, row + data->GetCount()),
                    std::vector<double>(data->DoubleElements(), data->DoubleElements() + data->GetCount()))
                    << output->GetName().GetView();
            }
            for (AExpressionHandler* handler : {&study->GetOutputHandler(), &study->GetRuntimeHandler()}) {
                const std::vector<std::vector<double>> stepped = NumbersOf(*handler);
                EvaluateInFull(*handler);
                EXPECT_EQ(stepped, NumbersOf(*handler));
            }
        }
        study->FinishRun();
    }
    // The step took the shortcut for some value: the comparison covered it.
    const AExpressionHandler& outputs = study->GetOutputHandler();
    bool shortcut = false;
    for (std::size_t i = 0; i < outputs.GetStepValues().size(); ++i)
        shortcut = shortcut || outputs.IsStepShortcut(i);
    EXPECT_TRUE(shortcut);
}

// A step's resultants per frame are each force's Jacobian rows times its Fout, every component
// summed over the coordinates in order from +0, each segment's potential energy is -(c · g) · m
// with the study's gravity of that moment and its kinetic energy that of its centre of mass's
// motion and of its turning about it: to the bit at every step and in every
// recorded row, over two runs with the gravity changed between them (the step's gravity is not
// kept past its output values).
TEST_F(KivMechStudyBaseTest, EachStepsFrameResultantsAndEnergiesAreItsOwnSums) {
    const chaintest::DrivenChainText chain = chaintest::DrivenChainLinks(3);
    ASSERT_EQ(LoadModel(chain.objects + "  KivForce Push = { KivKinMeasure &J = Main.J2; F = {0.5}; };\n" +
                        "  KivFixedRefFrame Tilted = { Axes = RotMat(0.3, z); };\n" +
                        "  KivMechStudyBase Study = { Gravity = {0.7, -9.81, 0.4}; nStep = 5;\n" +
                        "    ReferenceFrame = { InertialRef = &Main.Tilted; };\n" + chain.studyReferences +
                        "    KivForce &Push = Main.Push;\n  };\n};\n"),
              "")
        << log.Text();
    KivMechStudyBase* study = Study("Main.Study");
    ASSERT_NE(study, nullptr);
    std::vector<KivForceBase*> forces(study->GetReactionForces().begin(), study->GetReactionForces().end());
    forces.insert(forces.end(), study->GetAppliedForces().begin(), study->GetAppliedForces().end());
    ASSERT_EQ(study->GetSegments().size(), 3U);
    ASSERT_GE(forces.size(), 7U);
    const KivOutputFolder& output = study->GetOutputFolder();
    const auto numbers = [](const KivFloat& value) {
        const AFloatData& data = value.Data();
        return std::vector<double>(data.DoubleElements(), data.DoubleElements() + data.GetCount());
    };
    const auto recordedRow = [&output](KivValue& value, int row) {
        auto* recorded = dynamic_cast<KivOutputFloat*>(output.FindOutputOf(&value));
        const double* at = recorded != nullptr ? recorded->GetRowElements(row) : nullptr;
        const int count = recorded != nullptr ? recorded->GetVariableElementCount() : 0;
        return at != nullptr ? std::vector<double>(at, at + count) : std::vector<double>{};
    };
    const double gravities[2][3] = {{0.7, -9.81, 0.4}, {-1.5, -9.0, 2.25}};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        for (int k = 0; k < 3; ++k)
            study->GetGravityMember().Data()[k] = gravities[run][k];
        study->ResetUpdateStamps();
        study->BeginRun(nullptr);
        study->MarkObjects();
        // What each step computed, by step: per force F then M, per segment Epot then Ekin.
        std::vector<std::vector<std::vector<double>>> stepped;
        const int steps = study->GetTimeStepCount();
        for (int i = 0; i < steps; ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            StepAndRecord(study, i);
            std::vector<std::vector<double>> step;
            for (KivForceBase* force : forces) {
                SCOPED_TRACE(KivObject::GetCompleteName(force));
                const int n = force->GetDim();
                const int frames = static_cast<int>(force->GetDepRefFrames().size());
                const double* j = force->GetJacobians();
                ASSERT_NE(j, nullptr);
                ASSERT_EQ(force->GetFout().Data().GetCount(), n);
                ASSERT_EQ(force->GetFrameForces().Data().GetCount(), 3 * frames);
                const double* f = force->GetFout().Data().DoubleElements();
                std::vector<double> expectedF, expectedM;
                mechtest::PlainFrameSums(f, j, n, frames, expectedF, expectedM);
                EXPECT_EQ(numbers(force->GetFrameForces()), expectedF);
                EXPECT_EQ(numbers(force->GetFrameMoments()), expectedM);
                step.push_back(expectedF);
                step.push_back(expectedM);
            }
            double g[3];
            study->GetGravity(g);
            double epot = 0.0;
            for (KivSeg* segment : study->GetSegments()) {
                SCOPED_TRACE(KivObject::GetCompleteName(segment));
                const std::array<double, 3> c = segment->GetCoMPosition();
                const double expected = 0.0 - (c[0] * g[0] + c[1] * g[1] + c[2] * g[2]) * segment->GetMass();
                EXPECT_EQ(segment->GetEpot(), expected);
                EXPECT_NE(expected, 0.0);
                // ½·m·|v_c|² + ½·ω'ᵀ·J_c·ω', each product summed in axis order.
                const std::array<double, 3> v = segment->GetCoMVelocity();
                const double* w = segment->GetOmegaLocal();
                const double* jc = segment->GetJCoM();
                double jw[3];
                for (int k = 0; k < 3; ++k)
                    jw[k] = jc[3 * k] * w[0] + jc[3 * k + 1] * w[1] + jc[3 * k + 2] * w[2];
                const double ekin = 0.5 * segment->GetMass() * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) +
                                    0.5 * (w[0] * jw[0] + w[1] * jw[1] + w[2] * jw[2]);
                EXPECT_EQ(segment->GetEkin(), ekin);
                EXPECT_NE(ekin, 0.0);
                step.push_back({expected});
                step.push_back({ekin});
                epot += expected;
            }
            EXPECT_EQ(study->GetEpotMember().Data()[0], epot);
            stepped.push_back(step);
        }
        study->FinishRun();
        // Outside the step the study answers its gravity as it stands, also one set after the run.
        const double other[3] = {gravities[run][2], gravities[run][0], gravities[run][1]};
        for (int k = 0; k < 3; ++k)
            study->GetGravityMember().Data()[k] = other[k];
        double felt[3], given[3];
        GravityOf(static_cast<const KivObject*>(study), felt);
        study->GetGravity(given);
        EXPECT_EQ(std::vector<double>(felt, felt + 3), std::vector<double>(given, given + 3));
        for (int i = 0; i < steps; ++i) {
            SCOPED_TRACE("row " + std::to_string(i));
            std::size_t at = 0;
            for (KivForceBase* force : forces) {
                EXPECT_EQ(recordedRow(force->GetFrameForces(), i), stepped[i][at++])
                    << KivObject::GetCompleteName(force);
                EXPECT_EQ(recordedRow(force->GetFrameMoments(), i), stepped[i][at++])
                    << KivObject::GetCompleteName(force);
            }
            for (KivSeg* segment : study->GetSegments()) {
                EXPECT_EQ(recordedRow(segment->GetEpotMember(), i), stepped[i][at++])
                    << KivObject::GetCompleteName(segment);
                EXPECT_EQ(recordedRow(segment->GetEkinMember(), i), stepped[i][at++])
                    << KivObject::GetCompleteName(segment);
            }
        }
    }
}

TEST_F(KivMechStudyBaseTest, MechanicalValuesAreRecordedAndFiledAndConstantsAreNot) {
    KivMechStudyBase* study = LoadPendulum();
    ASSERT_NE(study, nullptr);
    RunStudy(*study, true);
    const KivOutputFolder& output = study->GetOutputFolder();
    const auto member = [this](const char* path) { return dynamic_cast<KivValue*>(Find(path)); };
    const struct {
        const char* path;
        bool recorded;
    } values[] = {{"Main.Rod.r", true},
                  {"Main.PivotLin.Pos", true},
                  {"Main.Hinge.Reaction.Fout", true},
                  {"Main.Study.KinematicError", true},
                  {"Main.Study.Ekin", true},
                  {"Main.Study.Emech", true},
                  {"Main.Rod.Mass", false},
                  {"Main.Study.Gravity", false}};
    for (const auto& v : values) {
        SCOPED_TRACE(v.path);
        KivValue* value = member(v.path);
        ASSERT_NE(value, nullptr);
        KivOutputFloatLink* recorded = output.FindOutputOf(value);
        EXPECT_EQ(recorded != nullptr, v.recorded);
    }
    auto* fout = dynamic_cast<KivOutputFloat*>(output.FindOutputOf(member("Main.Hinge.Reaction.Fout")));
    ASSERT_NE(fout, nullptr);
    ASSERT_EQ(fout->GetRowCount(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_NEAR(fout->GetRowElements(i)[1], kM * kG, 1e-8) << i;
    const std::string written = filetest::ReadFile(folder / "study_out.txt");
    for (const char* column : {"Main.Rod.r[0]", "Main.PivotLin.Pos[2]", "Main.Hinge.Reaction.Fout[4]",
                               "Main.Study.KinematicError", "Main.Study.Ekin"})
        EXPECT_NE(written.find(column), std::string::npos) << column << written;
    EXPECT_NE(written.find("Main.Rod.Mass ="), std::string::npos) << written;
}

TEST_F(KivMechStudyBaseTest, OneGravityMovesTheEnergyAndTheLoadsAlsoInATurnedInertialFrame) {
    // With the study's frame turned, gravity leans sideways: the lock must hold the rod against
    // exactly the moment whose work the potential energy stores.
    const std::string extra =
        "  KivFixedRefFrame Tilted = { Axes = RotMat(0.3, z); };\n"
        "  KivVar theta0 = 0.4;\n"
        "  KivKinRotational PivotRot = { Type = RotAxesAngles; KivRefFrame &F0 = Main.Ground.Pivot;"
        " KivRefFrame &F1 = Main.Rod.Top; };\n"
        "  KivKinEq Turn = { MeasureOrganizer = {1, 2}; KivKinMeasure &Rot = Main.PivotRot; };\n"
        "  KivKinMeasureLinComb Angle = { OutDim = 1; Coef = {{1, 0, 0}}; Const = {-Main.theta0};"
        " KivKinMeasure &Rot = Main.PivotRot; };\n"
        "  KivKinEq Lock = { KivKinMeasure &A = Main.Angle; };\n";
    ASSERT_EQ(LoadModel(StudyModel(
                  "KivSeg &Rod = Main.Rod; KivKinEq &Hinge = Main.Hinge; KivKinEq &Turn = Main.Turn; "
                  "KivKinEq &Lock = Main.Lock; Gravity = {0.0, -9.81, 0.0}; "
                  "ReferenceFrame = { InertialRef = &Main.Tilted; };",
                  extra)),
              "")
        << log.Text();
    KivMechStudyBase* study = Study("Main.Study");
    ASSERT_NE(study, nullptr);
    study->MarkObjects();
    study->KinematicAnalysis(0.0, 1e-12, 50, 1.0, false, false, false);
    study->CheckKineticDeterminacy(false);
    const double lockReaction = study->GetReactionForces()[2]->GetFout().Data()[0];
    const auto energyAt = [&](double theta) {
        const std::vector<double> q = RodCoordinates(theta);
        study->SetPosCoordinates(q.data());
        study->EvaluateOutputMoments();
        EXPECT_EQ(study->GetEmechMember().Data()[0],
                  study->GetEkinMember().Data()[0] + study->GetEpotMember().Data()[0]);
        return study->GetEpotMember().Data()[0];
    };
    const double h = 1e-5;
    const double slope = (energyAt(kTheta0 + h) - energyAt(kTheta0 - h)) / (2 * h);
    EXPECT_NEAR(lockReaction, slope, 1e-6);
    // g = (9.81 sin 0.3, -9.81 cos 0.3, 0): the centre of mass at pivot + (l/2)(sin θ, -cos θ).
    const double g[2] = {kG * std::sin(0.3), -kG * std::cos(0.3)};
    const double c[2] = {0.5 * kL * std::sin(kTheta0), 1.5 - 0.5 * kL * std::cos(kTheta0)};
    EXPECT_NEAR(energyAt(kTheta0), -kM * (g[0] * c[0] + g[1] * c[1]), 1e-12);
    EXPECT_NE(lockReaction, 0.0);
}

// --- The driven pendulum on its revolute joint
// ---------------------------------------------------------------

// The hinge angle the driver prescribes, and its rates.
double Phi(double t) {
    return 0.3 + 0.5 * t + 0.6 * t * t;
}
double PhiDot(double t) {
    return 0.5 + 1.2 * t;
}
constexpr double kPhiDDot = 1.2;

class DrivenPendulumTest : public KivMechStudyBaseTest {
protected:
    KivMechStudyBase* LoadDriven(const char* study = "Study") {
        const auto stopped = Load(CopyFixture("study_driven.kiv"));
        EXPECT_FALSE(stopped.has_value()) << (stopped ? stopped->ToString() : "") << log.Text();
        return Study((std::string("Main.") + study).c_str());
    }
    // One step at t: the kinematics, the equilibrium and the output values.
    static void StepAt(KivMechStudyBase& study, double t) {
        study.KinematicAnalysis(t, 1e-12, 50, 1.0, false, false, false);
        study.CheckKineticDeterminacy(false);
        study.EvaluateOutputMoments();
    }
};

TEST_F(DrivenPendulumTest, TheDrivenPendulumIsCountedWithItsJointAndDriver) {
    KivMechStudyBase* study = LoadDriven();
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(study->GetPosCoordinateCount(), 7);
    EXPECT_EQ(study->GetVelCoordinateCount(), 6);
    EXPECT_EQ(study->GetPosRowCount(), 7);
    EXPECT_EQ(study->CountReactionComponents(), 6);
    EXPECT_EQ(Names(study->GetJoints()), (std::vector<std::string>{"Hinge"}));
    EXPECT_EQ(Names(study->GetDrivers()), (std::vector<std::string>{"Drive"}));
    // The joint's rows are its constraint's; the driver is a constraint itself.
    EXPECT_EQ(Names(study->GetKinConstraints()), (std::vector<std::string>{"Constraints", "Drive"}));
    EXPECT_EQ(study->GetKinConstraints()[0]->GetOwner(), Find("Main.Hinge"));
    EXPECT_EQ(study->GetKinConstraints()[0]->GetDim(), 5);
    EXPECT_EQ(study->GetKinConstraints()[1]->GetDim(), 1);
}

TEST_F(DrivenPendulumTest, TheStudysOwnAnalysisFollowsTheDriveAndSolvesTheReactions) {
    KivMechStudyBase* study = LoadDriven();
    ASSERT_NE(study, nullptr);
    study->ResetUpdateStamps();
    study->MarkObjects();
    KivSeg* rod = study->GetSegments()[0];
    KivReacForce* hinge = study->GetReactionForces()[0];
    KivReacForce* drive = study->GetReactionForces()[1];
    ASSERT_EQ(hinge->GetDim(), 5);
    ASSERT_EQ(drive->GetDim(), 1);
    const double half = 0.5 * kL;
    const double inertia = kM * kL * kL / 3.0;
    for (int i = 0; i < study->GetTimeStepCount(); ++i) {
        const double t = study->GetTimePoint(i);
        SCOPED_TRACE(t);
        StepAt(*study, t);
        EXPECT_LT(study->GetKinematicError().Data()[0], 1e-12);
        const double phi = Phi(t), w = PhiDot(t), a = kPhiDDot;
        double q[7], v[6], acc[6];
        rod->GetPosCoordinates(q);
        rod->GetVelCoordinates(v);
        rod->GetAccCoordinates(acc);
        const double rc[3] = {half * std::sin(phi), 1.5 - half * std::cos(phi), 0.0};
        const double vc[3] = {half * w * std::cos(phi), half * w * std::sin(phi), 0.0};
        const double ac[3] = {half * (a * std::cos(phi) - w * w * std::sin(phi)),
                              half * (a * std::sin(phi) + w * w * std::cos(phi)), 0.0};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(q[k], rc[k], 1e-9) << k;
            EXPECT_NEAR(v[k], vc[k], 1e-9) << k;
            EXPECT_NEAR(acc[k], ac[k], 1e-9) << k;
        }
        // The turn about z as an Euler parameter pair, whichever sign the solution took.
        EXPECT_NEAR(std::remainder(2.0 * std::atan2(q[6], q[3]) - phi, 2.0 * std::acos(-1.0)), 0.0, 1e-9);
        EXPECT_NEAR(q[4], 0.0, 1e-9);
        EXPECT_NEAR(q[5], 0.0, 1e-9);
        EXPECT_NEAR(v[5], w, 1e-9);
        EXPECT_NEAR(acc[5], a, 1e-9);
        // The reactions from the equilibrium of the rod.
        const std::vector<double> h = Values(hinge->GetFout());
        EXPECT_NEAR(h[0], kM * ac[0], 1e-8);
        EXPECT_NEAR(h[1], kM * (ac[1] + kG), 1e-8);
        EXPECT_NEAR(h[2], 0.0, 1e-8);
        EXPECT_NEAR(h[3], 0.0, 1e-8);
        EXPECT_NEAR(h[4], 0.0, 1e-8);
        EXPECT_NEAR(drive->GetFout().Data()[0], inertia * a + kM * kG * half * std::sin(phi), 1e-8);
        // The energies of the output update.
        const double ekin = study->GetEkinMember().Data()[0], epot = study->GetEpotMember().Data()[0];
        EXPECT_NEAR(ekin, 0.5 * inertia * w * w, 1e-9);
        EXPECT_NEAR(epot, kM * kG * (1.5 - half * std::cos(phi)), 1e-9);
        EXPECT_EQ(study->GetEmechMember().Data()[0], ekin + epot);
        EXPECT_NEAR(study->GetPmechMember().Data()[0], w * drive->GetFout().Data()[0], 1e-9);
    }
}

TEST_F(DrivenPendulumTest, TheMechanicalEnergyChangesWithThePowerTheDriverPutsIn) {
    KivMechStudyBase* study = LoadDriven();
    ASSERT_NE(study, nullptr);
    study->ResetUpdateStamps();
    study->MarkObjects();
    const double h = 1e-4;
    for (const double t : {0.05, 0.35, 0.8}) {
        SCOPED_TRACE(t);
        StepAt(*study, t + h);
        const double after = study->GetEmechMember().Data()[0];
        StepAt(*study, t - h);
        const double before = study->GetEmechMember().Data()[0];
        StepAt(*study, t);
        EXPECT_NEAR((after - before) / (2 * h), study->GetPmechMember().Data()[0], 1e-6);
        EXPECT_GT(std::fabs(study->GetPmechMember().Data()[0]), 0.1);
    }
}

TEST_F(DrivenPendulumTest, TheUndrivenPendulumIsKinematicallyIndeterminate) {
    KivMechStudyBase* study = LoadDriven("Free");
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(study->GetPosRowCount(), 6);
    // Off the hinge, with a small first step that keeps it off for more than six steps.
    std::vector<double> q = RodCoordinates(0.5, 0.1);
    q[1] += 0.05;
    study->SetPosCoordinates(q.data());
    try {
        study->KinematicAnalysis(0.0, 1e-12, 50, 1e-3, false, false, false);
        ADD_FAILURE() << "the analysis went through";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_NE(message.ToString().find("Model is kinematically indeterminate :  Position analysis failed"),
                  std::string::npos)
            << message.ToString();
    }
    const std::string text = log.Text();
    for (int attempt = 1; attempt <= 5; ++attempt)
        EXPECT_NE(text.find("(attempt no. " + std::to_string(attempt) + ")"), std::string::npos) << attempt;
    EXPECT_EQ(text.find("(attempt no. 6)"), std::string::npos);
}

TEST_F(KivMechStudyBaseTest, ViolatedHardRowsAndSegmentRowsAreListed) {
    KivMechStudyBase* study = LoadPendulum();
    ASSERT_NE(study, nullptr);
    std::vector<double> q = RodCoordinates(kTheta0);
    q[1] += 0.05; // the top node leaves the pivot along y
    for (int i = 3; i < 7; ++i)
        q[i] *= 1.1; // the Euler parameters lose their unit length, the orientation stays
    study->SetPosCoordinates(q.data());
    study->ReportConstraintViolations(1e-6);
    const std::string text = log.Text();
    EXPECT_NE(text.find("Constraint violations for study 'Main.Study' : "), std::string::npos) << text;
    EXPECT_NE(
        text.find("Constraint #1 is above tolerance 1e-06, error = 0.050000, constr. #1 in 'Main.Hinge'."),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("constr. #0 in 'Main.Hinge'"), std::string::npos) << text;
    EXPECT_NE(
        text.find("Constraint #6 is above tolerance 1e-06, error = 0.210000, segment constr. 'Main.Rod'."),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("in 'Main.Lock'"), std::string::npos) << text;
}

TEST_F(KivMechStudyBaseTest, TheStudysMembersHaveTheirDefaults) {
    ASSERT_EQ(LoadModel(StudyModel("KivSeg &Rod = Main.Rod; tArrayOnOff = On;")), "") << log.Text();
    KivMechStudyBase* study = Study("Main.Study");
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(Values(study->GetGravityMember()), (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(study->GetTStart().Data()[0], 0.0);
    EXPECT_EQ(study->GetTEnd().Data()[0], 1.0);
    EXPECT_EQ(study->GetNStep().Data()[0], 101);
    EXPECT_EQ(study->GetInertialRefFrame(), nullptr);
    auto* priority = dynamic_cast<KivEnumVar*>(Find("Main.Study.Replay.Settings.DisplayPriority"));
    ASSERT_NE(priority, nullptr);
    EXPECT_EQ(std::string(priority->GetStateName(0).GetView()), "PriorityLow");
    EXPECT_NE(log.Text().find("tArrayOnOff"), std::string::npos) << log.Text();
}

} // namespace

namespace {

int CounterValue(KivObject* counter) {
    auto* value = dynamic_cast<KivIntVar*>(counter);
    return value != nullptr ? value->Data()[0] : -1;
}

} // namespace

TEST_F(KivMechStudyBaseTest, AStepEvaluatesTheRecordedValuesAndWhatTheyNeedButNotCountersThatOnlyCount) {
    ASSERT_EQ(LoadModel(HangingChainModel(3)), "") << log.Text();
    KivMechStudyBase* study = Study("Main.Study");
    ASSERT_NE(study, nullptr);
    // Each counter, and whether a step runs its output update: the segment's (its energies are
    // recorded) at every step; those that only count (a drawing, a node, a joint, its constraints,
    // a driver, a reaction: their powers read the solve's forces) and those of the real measures
    // (whose approximate positions, the next step's first guess, the study's output update
    // stores), which nothing recorded reads, only at the first evaluation of the collection.
    const struct {
        const char* name;
        bool everyStep;
    } counters[] = {{"Main.S1.UpdOutput", true},
                    {"Main.J2.Linear.UpdOutput", false},
                    {"Main.J2.Orientation.UpdOutput", false},
                    {"Main.S1.viewInertia.UpdOutput", false},
                    {"Main.S1.Top.UpdOutput", false},
                    {"Main.J2.UpdOutput", false},
                    {"Main.J2.Constraints.UpdOutput", false},
                    {"Main.J2.Constraints.Reaction.UpdOutput", false},
                    {"Main.D2.UpdOutput", false},
                    {"Main.D2.Reaction.UpdOutput", false}};
    std::vector<KivObject*> objects;
    for (const auto& counter : counters) {
        objects.push_back(Find(counter.name));
        ASSERT_NE(objects.back(), nullptr) << counter.name;
    }
    std::vector<std::vector<int>> counts(objects.size());
    for (const double t : {0.0, 0.5, 1.0}) {
        ASSERT_LT(study->KinematicAnalysis(t, 1e-12, 50, 1.0, false, false, false), 1e-12);
        ASSERT_TRUE(study->CheckKineticDeterminacy(false));
        study->EvaluateOutputMoments();
        for (std::size_t i = 0; i < objects.size(); ++i)
            counts[i].push_back(CounterValue(objects[i]));
        // Every measure that keeps approximate positions keeps this step's positions.
        int kept = 0;
        for (const KivKinMeasureBase* base : study->GetKinMeasures()) {
            const auto* real = dynamic_cast<const KivKinMeasureReal*>(base);
            if (real == nullptr || real->GetApproxPos().empty())
                continue;
            const std::vector<double> approx = real->GetApproxPos();
            const AFloatData& pos = real->GetPosMember().Data();
            ASSERT_GE(pos.GetCount(), static_cast<int>(approx.size())) << KivObject::GetCompleteName(real);
            for (std::size_t k = 0; k < approx.size(); ++k)
                EXPECT_EQ(approx[k], pos[static_cast<int>(k)])
                    << KivObject::GetCompleteName(real) << " " << k << " at " << t;
            ++kept;
        }
        EXPECT_GT(kept, 0) << t;
        // The recorded energies are this step's: the study's sum of what each segment computed,
        // and its power the sum of the drivers' and the reactions' powers.
        double ekin = 0.0;
        for (const KivSeg* segment : study->GetSegments())
            ekin += segment->GetEkin();
        EXPECT_EQ(study->GetEkinMember().Data()[0], ekin) << t;
        EXPECT_GT(ekin, 0.0) << t;
        double pmech = 0.0, magnitude = 0.0;
        for (const KivObject* object : CollectObjectsOfClass(study, KivMechObject::GetRuntimeClass())) {
            const double power = static_cast<const KivMechObject*>(object)->GetPmech();
            pmech += power;
            magnitude += std::fabs(power);
        }
        EXPECT_GT(magnitude, 0.0) << t;
        // Summed in another order: within a rounding per term.
        EXPECT_NEAR(study->GetPmechMember().Data()[0], pmech,
                    64.0 * std::numeric_limits<double>::epsilon() * magnitude)
            << t;
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const int perStep = counters[i].everyStep ? 1 : 0;
        EXPECT_EQ(counts[i][1], counts[i][0] + perStep) << counters[i].name;
        EXPECT_EQ(counts[i][2], counts[i][0] + 2 * perStep) << counters[i].name;
    }
}

namespace {

// The driven pendulum of study_driven.kiv, with `extra` in Main and `studyExtra` in its study.
std::string DrivenModel(const std::string& extra, const std::string& studyExtra) {
    return "Main = {\n"
           "  KivFixedRefFrame Ground = { KivRefNode Pivot = { sRel = {0.0, 1.5, 0.0}; }; };\n"
           "  KivSeg Rod = { Axes0 = RotMat(0.4, z); r0 = {0.4*sin(0.4), 1.5 - 0.4*cos(0.4), 0.0};\n"
           "    Mass = 1.2; Jii = {0.064, 0.001, 0.064}; KivRefNode Top = { sRel = {0.0, 0.4, 0.0}; }; };\n"
           "  KivRevoluteJoint Hinge = { Axis = z; KivRefFrame &Pivot = Main.Ground.Pivot;\n"
           "    KivRefFrame &Top = Main.Rod.Top; };\n"
           "  KivKinEqSimpleDriver Drive = { KivKinMeasure &Angle = Main.Hinge; DriverPos = {0.3};\n"
           "    DriverVel = {0.5}; DriverAcc = {1.2}; };\n" +
           extra +
           "  KivMechStudyBase Study = { KivSeg &Rod = Main.Rod; KivRevoluteJoint &Hinge = Main.Hinge;\n"
           "    KivKinEqSimpleDriver &Drive = Main.Drive; Gravity = {0.0, -9.81, 0.0}; tEnd = 1.0; nStep = "
           "5;\n" +
           studyExtra + "  };\n};\n";
}

// The study's kinematic analysis at each of its time points from a fresh start, each followed by
// `atStep`.
template <class AtStep> void AnalyseEachTimePoint(KivMechStudyBase& study, AtStep atStep) {
    study.ResetUpdateStamps();
    study.MarkObjects();
    for (int i = 0; i < study.GetTimeStepCount(); ++i) {
        const double t = study.GetTimePoint(i);
        SCOPED_TRACE(t);
        ASSERT_LT(study.KinematicAnalysis(t, 1e-12, 50, 1.0, false, false, false), 1e-12);
        atStep();
    }
}

// A free box beside the pendulum, carried and turned by two drivers of three rows each.
const char* const kDrivenBox =
    "  KivSeg Box = { r0 = {1.0, 0.2, 0.0}; Mass = 2.0; Jii = {0.1, 0.2, 0.3};\n"
    "    KivRefNode Corner = { sRel = {0.1, 0.05, -0.2}; }; };\n"
    "  KivKinLinear BoxAt = { KivRefFrame &F = Main.Box; };\n"
    "  KivKinRotational BoxTurn = { Type = RotAxesAngles; KivRefFrame &F0 = Main.Ground;\n"
    "    KivRefFrame &F1 = Main.Box; };\n"
    "  KivKinEqSimpleDriver Carry = { KivKinMeasure &M = Main.BoxAt; DriverPos = {1.0, 0.2, 0.0};\n"
    "    DriverVel = {0.3, -0.2, 0.1}; DriverAcc = {0.5, 0.0, -0.4}; };\n"
    "  KivKinEqSimpleDriver Spin = { KivKinMeasure &M = Main.BoxTurn; DriverPos = {0.0, 0.0, 0.0};\n"
    "    DriverVel = {0.4, 0.7, -0.3}; DriverAcc = {0.0, 1.1, 0.2}; };\n";
const char* const kDrivenBoxInStudy =
    "    KivSeg &Box = Main.Box; KivKinEqSimpleDriver &Carry = Main.Carry;\n"
    "    KivKinEqSimpleDriver &Spin = Main.Spin;\n";
// The same box moved by one driver of its six coordinates.
const char* const kBoxDrivenWhole =
    "  KivSeg Box = { r0 = {1.0, 0.2, 0.0}; Mass = 2.0; Jii = {0.1, 0.2, 0.3}; };\n"
    "  KivKinLinear BoxAt = { KivRefFrame &F = Main.Box; };\n"
    "  KivKinRotational BoxTurn = { Type = RotAxesAngles; KivRefFrame &F0 = Main.Ground;\n"
    "    KivRefFrame &F1 = Main.Box; };\n"
    "  KivKinEqSimpleDriver Move = { KivKinMeasure &M = Main.BoxAt; KivKinMeasure &R = Main.BoxTurn;\n"
    "    DriverPos = {1.0, 0.2, 0.0, 0.0, 0.0, 0.0}; DriverVel = {0.3, -0.2, 0.1, 0.4, 0.7, -0.3};\n"
    "    DriverAcc = {0.5, 0.0, -0.4, 0.0, 1.1, 0.2}; };\n";
const char* const kBoxDrivenWholeInStudy =
    "    KivSeg &Box = Main.Box; KivKinEqSimpleDriver &Move = Main.Move;\n";

} // namespace

TEST_F(KivMechStudyBaseTest, TheLoadsBySegmentAreTheDenseLoads) {
    // The loads of the inverse dynamics, summed segment by segment, against the dense sum over
    // every coordinate: both take the same terms in the same order, so that without applied
    // forces they are the same bits; with them the dense sum also adds the products with the
    // Jacobian's zeros, zeros that may turn a -0.0 into +0.0: the same numbers.
    struct Case {
        const char* name;
        std::string extra, studyExtra;
    };
    const std::vector<Case> cases = {
        {"driven", "", ""},
        {"driven box", kDrivenBox, kDrivenBoxInStudy},
        {"driven and pushed", "  KivForce Push = { KivKinMeasure &Angle = Main.Hinge; F = {2.5}; };\n",
         "    KivForce &Push = Main.Push;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(LoadModel(DrivenModel(c.extra, c.studyExtra)), "") << log.Text();
        KivMechStudyBase* study = Study("Main.Study");
        ASSERT_NE(study, nullptr);
        const bool forced = !study->GetAppliedForces().empty();
        const auto nv = static_cast<std::size_t>(study->GetVelCoordinateCount());
        const auto components = static_cast<std::size_t>(study->GetAppliedForceComponentCount());
        AnalyseEachTimePoint(*study, [&] {
            std::vector<double> bySegment(nv, -1.0), dense(nv, -1.0), jacobian(components * nv);
            study->GetAppliedLoadsBySegment(bySegment.data());
            study->GetAppliedForceJacobian(jacobian.data());
            study->GetAppliedLoads(dense.data(), forced ? jacobian.data() : nullptr);
            EXPECT_TRUE(std::any_of(dense.begin(), dense.end(), [](double v) { return v != 0.0; }));
            for (std::size_t k = 0; k < nv; ++k) {
                if (forced)
                    EXPECT_EQ(bySegment[k], dense[k]) << k;
                else
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(bySegment[k]),
                              std::bit_cast<std::uint64_t>(dense[k]))
                        << k;
            }
        });
    }
}

TEST_F(KivMechStudyBaseTest, TheEnergiesAndPowerAreTheSumsOverEveryObjectOfTheStudy) {
    struct Case {
        const char* name;
        std::string extra, studyExtra;
        int forces; // applied forces in the study
    };
    // The second model is loaded after the first, its study holding one more force.
    const std::vector<Case> cases = {
        {"driven", "", "", 0},
        {"driven and pushed", "  KivForce Push = { KivKinMeasure &Angle = Main.Hinge; F = {2.5}; };\n",
         "    KivForce &Push = Main.Push;\n", 1},
        // Drivers of three rows (their drive values kept apart from the driver) on a free box.
        {"driven box", kDrivenBox, kDrivenBoxInStudy, 0},
        // A driver of six rows.
        {"box driven whole", kBoxDrivenWhole, kBoxDrivenWholeInStudy, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(LoadModel(DrivenModel(c.extra, c.studyExtra)), "") << log.Text();
        KivMechStudyBase* study = Study("Main.Study");
        ASSERT_NE(study, nullptr);
        EXPECT_EQ(static_cast<int>(study->GetAppliedForces().size()), c.forces);
        AnalyseEachTimePoint(*study, [&] {
            ASSERT_TRUE(study->CheckKineticDeterminacy(false));
            study->EvaluateOutputMoments();
            // Every object of the study asked, in the study's order, from +0.0.
            double ekin = 0.0, epot = 0.0, pmech = 0.0;
            for (const KivMechObject* object : study->GetMechObjects()) {
                ekin += object->GetEkin();
                epot += object->GetEpot();
                pmech += object->GetPmech();
            }
            EXPECT_EQ(std::bit_cast<std::uint64_t>(study->GetEkinMember().Data()[0]),
                      std::bit_cast<std::uint64_t>(ekin));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(study->GetEpotMember().Data()[0]),
                      std::bit_cast<std::uint64_t>(epot));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(study->GetPmechMember().Data()[0]),
                      std::bit_cast<std::uint64_t>(pmech));
            EXPECT_EQ(study->GetEmechMember().Data()[0], ekin + epot);
            EXPECT_GT(ekin, 0.0);
            EXPECT_NE(pmech, 0.0);
        });
    }
}

namespace {

using mechtest::Cross;
using mechtest::Mat3;
using mechtest::Vec3;

// A pendulum whose hinge the driver turns at 6 rad/s from 0, over 31 time points from 0 to 1: the
// hinge angle passes π after the sixteenth step.
const char* const kTurningPendulum =
    "Main = {\n"
    "  KivFixedRefFrame Ground = { KivRefNode Pivot = { sRel = {0.0, 1.5, 0.0}; }; };\n"
    "  KivSeg Rod = { r0 = {0.0, 1.1, 0.0}; Mass = 1.2; Jii = {0.064, 0.001, 0.064};\n"
    "    KivRefNode Top = { sRel = {0.0, 0.4, 0.0}; }; };\n"
    "  KivRevoluteJoint Hinge = { Axis = z; KivRefFrame &Pivot = Main.Ground.Pivot;\n"
    "    KivRefFrame &Top = Main.Rod.Top; };\n"
    "  KivKinEqSimpleDriver Drive = { KivKinMeasure &Angle = Main.Hinge; DriverPos = {0.0};\n"
    "    DriverVel = {6.0}; DriverAcc = {0.0}; };\n"
    "  KivMechStudyBase Study = { KivSeg &Rod = Main.Rod; KivRevoluteJoint &Hinge = Main.Hinge;\n"
    "    KivKinEqSimpleDriver &Drive = Main.Drive; Gravity = {0.0, -9.81, 0.0}; tEnd = 1.0; nStep = 31; };\n"
    "};\n";

} // namespace

TEST_F(KivMechStudyBaseTest, EachStepsOutputUpdateKeepsTheAnglesForTheNextStepsFirstGuess) {
    ASSERT_EQ(LoadModel(kTurningPendulum), "") << log.Text();
    KivMechStudyBase* study = Study("Main.Study");
    ASSERT_NE(study, nullptr);
    auto* hinge = dynamic_cast<KivRevoluteJoint*>(Find("Main.Hinge"));
    auto* rod = KivSeg::DynamicCast(Find("Main.Rod"));
    ASSERT_NE(hinge, nullptr);
    ASSERT_NE(rod, nullptr);
    KivKinRotational& orientation = hinge->GetOrientation();
    const int steps = study->GetTimeStepCount();
    ASSERT_EQ(steps, 31);
    const std::vector<double> none(orientation.GetApproxPos().size(), 0.0);
    ASSERT_EQ(none.size(), 3U);
    // The run goes on over a change of the design in its middle (the rod's mass, the segment's
    // design update) and starts again after the reset, each time through the half turn, which the
    // hinge's angle follows only from the angles the output update kept at the step before.
    struct Phase {
        const char* name;
        int first, last;
        bool reset;
        double mass; // 0: unchanged
    };
    const Phase phases[] = {{"first half of the run", 0, 15, true, 0.0},
                            {"second half after a design change", 16, 30, false, 2.0},
                            {"the whole run after a reset", 0, 30, true, 0.0}};
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.name);
        if (phase.reset) {
            study->ResetUpdateStamps();
            study->MarkObjects();
            EXPECT_EQ(orientation.GetApproxPos(), none);
        }
        if (phase.mass != 0.0) {
            const std::vector<double> kept = orientation.GetApproxPos();
            rod->GetMassMember().Data()[0] = phase.mass;
            rod->CountDesignUpdate();
            EXPECT_EQ(rod->GetMass(), phase.mass);
            EXPECT_EQ(orientation.GetApproxPos(), kept);
        }
        for (int i = phase.first; i <= phase.last; ++i) {
            const double t = study->GetTimePoint(i);
            SCOPED_TRACE(t);
            study->GetStepCounter().Data()[0] = i;
            ASSERT_LT(study->KinematicAnalysis(t, 1e-12, 50, 1.0, false, false, false), 1e-12);
            ASSERT_TRUE(study->CheckKineticDeterminacy(false));
            study->EvaluateOutputMoments();
            // The drive's angle on its own branch, to the analysis's tolerance on the constraint.
            double angle = 0.0;
            hinge->GetPos(&angle);
            EXPECT_NEAR(angle, 6.0 * t, 1e-9);
            std::vector<double> pos(3);
            orientation.GetPos(pos.data());
            EXPECT_EQ(orientation.GetApproxPos(), pos);
        }
    }
}

TEST_F(KivMechStudyBaseTest,
       TheEnergiesOfSegmentsWithAndWithoutACentreOfMassOffsetAreWhereTheirMembersReadThem) {
    ASSERT_EQ(
        LoadModel("Main = {\n"
                  "  KivVector Other = {1.0, 2.0};\n"
                  "  KivSeg Offset = { Mass = 1.5; Jii = {0.2, 0.3, 0.4}; Jij = {0.01, -0.02, 0.03};\n"
                  "    sCoM = {0.1, -0.2, 0.05}; };\n"
                  "  KivSeg Plain = { Mass = 2.5; Jii = {0.5, 0.6, 0.7}; };\n"
                  "  KivMechStudyBase Study = { KivSeg &Offset = Main.Offset; KivSeg &Plain = Main.Plain; "
                  "};\n};\n"),
        "")
        << log.Text();
    KivMechStudyBase* study = Study("Main.Study");
    ASSERT_NE(study, nullptr);
    ASSERT_EQ(study->GetSegments().size(), 2U);
    auto* other = dynamic_cast<KivFloat*>(Find("Main.Other"));
    ASSERT_NE(other, nullptr);
    study->ResetUpdateStamps();
    study->MarkObjects();
    struct Case {
        const char* name;
        Vec3 gravity;
        double offsetMass; // the mass of Offset given before the step
        bool storageMoved; // another value's elements moved since the step before
    };
    const Case cases[] = {{"no gravity", {0.0, 0.0, 0.0}, 1.5, false},
                          {"gravity", {0.5, -9.81, 1.25}, 1.5, false},
                          {"gravity and another mass", {0.5, -9.81, 1.25}, 3.0, false},
                          {"after another value's storage moved", {-2.0, 3.0, -9.0}, 0.75, true}};
    // Positions and velocities of each segment (r, unnormalised Euler parameters; rDot, ω').
    const double positions[2][7] = {{0.3, -0.4, 1.1, 0.9, 0.2, -0.3, 0.1},
                                    {-1.2, 0.5, 0.25, 0.4, -0.6, 0.5, 0.3}};
    const double velocities[2][6] = {{1.5, -0.5, 0.25, 2.0, -1.0, 0.5}, {-0.75, 2.5, 1.0, -0.3, 1.7, -2.2}};
    int moves = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int k = 0; k < 3; ++k)
            study->GetGravityMember().Data()[k] = c.gravity[k];
        auto* offset = KivSeg::DynamicCast(Find("Main.Offset"));
        ASSERT_NE(offset, nullptr);
        offset->GetMassMember().Data()[0] = c.offsetMass;
        offset->CountDesignUpdate();
        EXPECT_EQ(offset->GetMass(), c.offsetMass);
        if (c.storageMoved) {
            const std::uint64_t before = AFloatData::GetStorageMoveCount();
            other->Data().SetDimensions(std::vector<std::int32_t>{64 + 64 * ++moves});
            ASSERT_NE(AFloatData::GetStorageMoveCount(), before);
        }
        for (std::size_t s = 0; s < 2; ++s) {
            study->GetSegments()[s]->SetPosCoordinates(positions[s]);
            study->GetSegments()[s]->SetVelCoordinates(velocities[s]);
        }
        study->EvaluateOutputMoments();
        double ekinSum = 0.0, epotSum = 0.0;
        for (KivMechObject* object : study->GetMechObjects()) {
            ekinSum += object->GetEkin();
            epotSum += object->GetEpot();
        }
        EXPECT_EQ(std::bit_cast<std::uint64_t>(study->GetEkinMember().Data()[0]),
                  std::bit_cast<std::uint64_t>(ekinSum));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(study->GetEpotMember().Data()[0]),
                  std::bit_cast<std::uint64_t>(epotSum));
        for (std::size_t s = 0; s < 2; ++s) {
            KivSeg& segment = *study->GetSegments()[s];
            SCOPED_TRACE(KivObject::GetCompleteName(&segment));
            // What the members hold is what the segment answers.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(segment.GetEkinMember().Data()[0]),
                      std::bit_cast<std::uint64_t>(segment.GetEkin()));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(segment.GetEpotMember().Data()[0]),
                      std::bit_cast<std::uint64_t>(segment.GetEpot()));
            EXPECT_EQ(segment.GetMassMember().Data()[0], segment.GetMass());
            // The energies from the model's input: the centre of mass c = r + A·s moving at
            // ṙ + ω × A·s, and the inertia about it J - m·(|s|²·1 - s·sᵀ) (the input is about the
            // origin).
            const double m = segment.GetMass();
            const double* a = segment.GetAxes();
            const double* w = segment.GetOmega();
            const double* wl = segment.GetOmegaLocal();
            const double* jii = segment.GetJiiMember().Data().DoubleElements();
            const double* jij = segment.GetJijMember().Data().DoubleElements();
            const double* sc = segment.GetSCoMMember().Data().DoubleElements();
            const Vec3 s3{sc[0], sc[1], sc[2]};
            const Vec3 as{a[0] * s3[0] + a[1] * s3[1] + a[2] * s3[2],
                          a[3] * s3[0] + a[4] * s3[1] + a[5] * s3[2],
                          a[6] * s3[0] + a[7] * s3[1] + a[8] * s3[2]};
            const Vec3 wxas = Cross({w[0], w[1], w[2]}, as);
            const double* r = segment.GetPosition();
            const double* rDot = segment.GetVelocity();
            const Vec3 cm{r[0] + as[0], r[1] + as[1], r[2] + as[2]};
            const Vec3 vc{rDot[0] + wxas[0], rDot[1] + wxas[1], rDot[2] + wxas[2]};
            const double ss = s3[0] * s3[0] + s3[1] * s3[1] + s3[2] * s3[2];
            const Mat3 j{jii[0], jij[0], jij[2], jij[0], jii[1], jij[1], jij[2], jij[1], jii[2]};
            double rotation = 0.0, jBound = 0.0;
            for (int p = 0; p < 3; ++p)
                for (int q = 0; q < 3; ++q) {
                    const double jc = j[3 * p + q] - m * ((p == q ? ss : 0.0) - s3[p] * s3[q]);
                    rotation += wl[p] * jc * wl[q];
                    jBound += std::fabs(wl[p] * jc * wl[q]);
                }
            const double vv = vc[0] * vc[0] + vc[1] * vc[1] + vc[2] * vc[2];
            const double ekin = 0.5 * m * vv + 0.5 * rotation;
            const double cg = cm[0] * c.gravity[0] + cm[1] * c.gravity[1] + cm[2] * c.gravity[2];
            const double cgBound = std::fabs(cm[0] * c.gravity[0]) + std::fabs(cm[1] * c.gravity[1]) +
                                   std::fabs(cm[2] * c.gravity[2]);
            // Both sides sum the same few products in other orders (and the segment turns the
            // offset with axes from normalised Euler parameters): a few dozen roundings of the
            // terms' magnitudes.
            const double eps = std::numeric_limits<double>::epsilon();
            EXPECT_NEAR(segment.GetEkin(), ekin, 64 * eps * (m * vv + jBound));
            EXPECT_NEAR(segment.GetEpot(), -m * cg, 64 * eps * m * cgBound);
            if (cg == 0.0) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(segment.GetEpot()), std::bit_cast<std::uint64_t>(0.0));
            }
        }
    }
}

TEST_F(DrivenPendulumTest, ANonFiniteReactionFailsTheStepWithItsMessageOnTheReaction) {
    KivMechStudyBase* study = LoadDriven();
    ASSERT_NE(study, nullptr);
    study->ResetUpdateStamps();
    study->MarkObjects();
    ASSERT_EQ(study->GetReactionForces().size(), 2U);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Bad {
        std::size_t reaction;
        int element;
        double value;
    };
    struct Case {
        const char* name;
        std::vector<Bad> bad;
        std::size_t reported; // the index in `bad` of the value the message names
        bool resized;         // the first reaction's Fout has grown (its elements moved) first
        const char* valueText;
    };
    const Case cases[] = {
        {"NaN in the hinge", {{0, 3, nan}}, 0, false, "nan"},
        {"infinity in the drive", {{1, 0, inf}}, 0, false, "inf"},
        {"the hinge's before the drive's", {{1, 0, nan}, {0, 4, -inf}}, 1, false, "-inf"},
        {"after the hinge's Fout grew", {{0, 6, nan}}, 0, true, "nan"},
    };
    int i = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double t = study->GetTimePoint(i);
        study->GetStepCounter().Data()[0] = i;
        StepAt(*study, t);
        EXPECT_NO_THROW(study->CheckStepResults());
        if (c.resized) {
            AFloatData& fout = study->GetReactionForces()[0]->GetFout().Data();
            const std::vector<double> kept(fout.DoubleElements(), fout.DoubleElements() + fout.GetCount());
            fout.SetDimensions(std::vector<std::int32_t>{64});
            for (std::size_t k = 0; k < kept.size(); ++k)
                fout[static_cast<int>(k)] = kept[k];
            EXPECT_NO_THROW(study->CheckStepResults());
        }
        for (const Bad& bad : c.bad)
            study->GetReactionForces()[bad.reaction]->GetFout().Data()[bad.element] = bad.value;
        const KivReacForce* named = study->GetReactionForces()[c.bad[c.reported].reaction];
        try {
            study->CheckStepResults();
            ADD_FAILURE() << "the step passed";
        } catch (const AUsrIO::AStdUsrMsg& message) {
            const std::string text = message.ToString();
            EXPECT_NE(text.find("Analysis failed in time step " + std::to_string(i) + " (t = "),
                      std::string::npos)
                << text;
            EXPECT_NE(
                text.find("): the reaction force (Fout) is not finite: " + std::string(c.valueText) + "\n"),
                std::string::npos)
                << text;
            EXPECT_NE(text.find(KivObject::GetCompleteName(named)), std::string::npos) << text;
        }
        ++i;
    }
    // A finite step passes again.
    StepAt(*study, study->GetTimePoint(i));
    EXPECT_NO_THROW(study->CheckStepResults());
}

TEST_F(DrivenPendulumTest, ANonFiniteValueInAnyComponentOfAnyReactionFailsTheStep) {
    // Each component of each reaction's Fout in turn, at the reactions' own sizes and at grown ones
    // (odd and even, past the common sizes): one value that is not finite fails the step and is
    // named, and the step passes again once it is put back.
    KivMechStudyBase* study = LoadDriven();
    ASSERT_NE(study, nullptr);
    study->ResetUpdateStamps();
    study->MarkObjects();
    const std::vector<KivReacForce*>& reactions = study->GetReactionForces();
    ASSERT_EQ(reactions.size(), 2U);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double value;
        const char* text;
    } values[] = {{nan, "nan"}, {inf, "inf"}, {-inf, "-inf"}};
    // 0: the reaction's Fout as the step leaves it; otherwise grown to that many elements.
    const int sizes[] = {0, 7, 8};
    int step = 1;
    for (const int size : sizes) {
        for (std::size_t r = 0; r < reactions.size(); ++r) {
            StepAt(*study, study->GetTimePoint(step));
            study->GetStepCounter().Data()[0] = step;
            AFloatData& fout = reactions[r]->GetFout().Data();
            if (size > 0) {
                const std::vector<double> kept(fout.DoubleElements(),
                                               fout.DoubleElements() + fout.GetCount());
                fout.SetDimensions(std::vector<std::int32_t>{size});
                for (int k = 0; k < size; ++k)
                    fout[k] = k < static_cast<int>(kept.size()) ? kept[static_cast<std::size_t>(k)] : 0.5 * k;
            }
            ASSERT_NO_THROW(study->CheckStepResults());
            for (int element = 0; element < fout.GetCount(); ++element) {
                for (const auto& bad : values) {
                    SCOPED_TRACE("reaction " + std::to_string(r) + ", size " +
                                 std::to_string(fout.GetCount()) + ", element " + std::to_string(element) +
                                 ", " + bad.text);
                    const double kept = fout[element];
                    fout[element] = bad.value;
                    try {
                        study->CheckStepResults();
                        ADD_FAILURE() << "the step passed";
                    } catch (const AUsrIO::AStdUsrMsg& message) {
                        const std::string text = message.ToString();
                        EXPECT_NE(text.find("): the reaction force (Fout) is not finite: " +
                                            std::string(bad.text) + "\n"),
                                  std::string::npos)
                            << text;
                        EXPECT_NE(text.find(KivObject::GetCompleteName(reactions[r])), std::string::npos)
                            << text;
                    }
                    fout[element] = kept;
                    EXPECT_NO_THROW(study->CheckStepResults());
                }
            }
            ++step;
        }
    }
}
