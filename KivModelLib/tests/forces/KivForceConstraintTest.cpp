// Force constraints: the rows they keep for the recruitment (bounds, cones and activity rows),
// their defaults from the members, the right-hand sides that follow the bounds at every VelVar
// evaluation, the getters outside the rows and the messages of bad indices and shapes.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/forces/KivForceConstraint.h"
#include "KivModelLib/forces/KivForce.h"
#include "KivModelLib/muscles/KivForceConOnMuscleActivity.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "RUzod/linalg/MatrixFR.h"
#include "RUzod/linalg/Vector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The pendulum's hinge (a reaction of 5 components) and two muscles on its angle.
const char* const kHingePrelude =
    "Main = {\n"
    "  KivFixedRefFrame Ground = { KivRefNode Pivot = { sRel = {0.0, 1.5, 0.0}; }; };\n"
    "  KivSeg Rod = { Axes0 = RotMat(0.4, z); r0 = {0.4*sin(0.4), 1.5 - 0.4*cos(0.4), 0.0};\n"
    "    Mass = 1.2; Jii = {0.064, 0.001, 0.064}; KivRefNode Top = { sRel = {0.0, 0.4, 0.0}; }; };\n"
    "  KivRevoluteJoint Hinge = { Axis = z; KivRefFrame &Pivot = Main.Ground.Pivot;\n"
    "    KivRefFrame &Top = Main.Rod.Top; };\n"
    "  KivGeneralMuscle Up = { ForceDirection = 1; KivKinMeasure &Angle = Main.Hinge;\n"
    "    KivMuscleModel Model = { F0 = 10; }; };\n"
    "  KivGeneralMuscle Down = { KivKinMeasure &Angle = Main.Hinge; KivMuscleModel Model = { F0 = 10; }; "
    "};\n";

// The fixture turns a piece of model script into a loaded model and reads a constraint back as
// plain vectors, so a test can compare whole lists at once. LoadConstraints has to run first,
// because Constraint and Reaction look their objects up by name in the model it loaded. Folder,
// log, Find, Load and Close come from the base fixture.
class KivForceConstraintTest : public mechtest::MechAppTest {
protected:
    // Loads the prelude with the constraints; the message that stopped the load, or "".
    std::string LoadConstraints(const std::string& constraints) {
        // The file name is the same at each call, so a later load in the same test writes its text
        // over the earlier one; a test that loads repeatedly closes the model in between.
        const std::filesystem::path file = folder / "constraints.kiv";
        // The prelude leaves the block of Main open and the last "};" closes it, so the
        // constraints passed in must be complete members of Main and can refer to Main.Hinge,
        // Main.Up and Main.Down.
        filetest::WriteFile(file, std::string(kHingePrelude) + constraints + "\n};\n");
        const auto stopped = Load(file.string());
        // An empty string stands for a load that went through, which lets the tests compare the
        // result with "" and print the message when the two differ.
        return stopped ? stopped->ToString() : std::string();
    }
    // The cast makes an object of another class fail the same way as a name that is not found. The
    // check is an EXPECT because the ASSERT macros of GoogleTest work only in functions that
    // return void.
    template <typename T> T& Constraint(const char* name) {
        auto* constraint = dynamic_cast<T*>(Find(name));
        EXPECT_NE(constraint, nullptr) << name;
        return *constraint;
    }
    KivObject* Reaction() { return Find("Hinge.Constraints.Reaction"); }
    // The entries are returned as pointers, so comparisons are by identity: a force listed three
    // times has to show up as the same pointer three times.
    static std::vector<KivObject*> Entries(const KivForceConstraint& constraint) {
        std::vector<KivObject*> entries;
        for (int i = 0; i < constraint.GetForceArr().Data().GetCount(); ++i)
            entries.push_back(constraint.GetForceArr().GetObjectAt(i));
        return entries;
    }
    static std::vector<int> Indices(const KivForceConstraint& constraint) {
        const AIntData& data = constraint.GetForceIndexArr().Data();
        std::vector<int> indices;
        for (int i = 0; i < data.GetCount(); ++i)
            indices.push_back(data[i]);
        return indices;
    }
    // Copies the elements in storage order. A null matrix and one with no elements both give an
    // empty vector, so a test that must tell them apart checks the pointer itself.
    static std::vector<double> Elements(const RUzod::LinAlg::MatrixF<double>* matrix) {
        if (matrix == nullptr)
            return {};
        return std::vector<double>(matrix->data, matrix->data + matrix->Size());
    }
};

// Rows of a loaded constraint: kind, coefficients by entry and right-hand side, per row.
struct ExpectedRow {
    // Kind 1 is an inequality, the sum of coefficient times value being at most rhs. Kind 2 is the
    // equality of the same two sides, and kind 3 is the cone row, which is checked through its
    // matrices instead of this struct.
    int kind;
    // One number per entry of the constraint, in entry order. Coefficients beyond the listed ones
    // are not compared, so a row should be written out in full.
    std::vector<double> coefficients;
    double rhs;
};

// The row count is an ASSERT so that a wrong count ends the helper before rows are compared one by
// one; the calling test still goes on. Numbers are compared exactly, which works because the
// expected values are plain copies or sign changes of the decimals in the script.
void ExpectForceRows(const KivForceConstraint& constraint, const std::vector<ExpectedRow>& rows) {
    ASSERT_EQ(constraint.GetRowCount(), static_cast<int>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int row = static_cast<int>(r);
        EXPECT_EQ(constraint.GetRowKind(row), rows[r].kind) << "row " << r;
        for (std::size_t c = 0; c < rows[r].coefficients.size(); ++c)
            EXPECT_EQ(constraint.RowCoefficient(row, static_cast<int>(c)), rows[r].coefficients[c])
                << "row " << r;
        EXPECT_EQ(constraint.RowRhs(row), rows[r].rhs) << "row " << r;
    }
    // Outside the rows (and the entries) the getters answer 0.0 and none.
    const int count = constraint.GetRowCount();
    // With no rows at all this tries -1, 0 and 1, so an empty constraint has to answer for row 0
    // as well.
    for (const int row : {-1, count, count + 1}) {
        EXPECT_EQ(constraint.RowCoefficient(row, 0), 0.0) << row;
        EXPECT_EQ(constraint.RowRhs(row), 0.0) << row;
        EXPECT_EQ(constraint.RowAxes(row), nullptr) << row;
        EXPECT_EQ(constraint.RowOffsets(row), nullptr) << row;
        EXPECT_EQ(constraint.RowAngles(row), nullptr) << row;
    }
    // The column tried is the first one past the entries, for example column 1 of a constraint on
    // a single force. It needs an existing row 0, otherwise the zero would come from the row check
    // and prove nothing about columns.
    if (count > 0) {
        EXPECT_EQ(constraint.RowCoefficient(0, constraint.GetForceArr().Data().GetCount()), 0.0);
    }
}

// The counterpart of ExpectForceRows for constraints on muscle activity. Their rows have a count,
// coefficients and right-hand sides of their own, while GetRowKind is shared and takes the
// activity row number here.
void ExpectActivityRows(const KivForceConOnMuscleActivity& constraint, const std::vector<ExpectedRow>& rows) {
    // Activity constraints must add nothing to the force rows, so the ordinary count stays 0 even
    // when activity rows exist.
    EXPECT_EQ(constraint.GetRowCount(), 0);
    ASSERT_EQ(constraint.GetActivityRowCount(), static_cast<int>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int row = static_cast<int>(r);
        EXPECT_EQ(constraint.GetRowKind(row), rows[r].kind) << "row " << r;
        for (std::size_t c = 0; c < rows[r].coefficients.size(); ++c)
            EXPECT_EQ(constraint.ActivityCoefficient(row, static_cast<int>(c)), rows[r].coefficients[c])
                << "row " << r;
        EXPECT_EQ(constraint.ActivityRhs(row), rows[r].rhs) << "row " << r;
    }
    const int count = constraint.GetActivityRowCount();
    for (const int row : {-1, count}) {
        EXPECT_EQ(constraint.ActivityCoefficient(row, 0), 0.0) << row;
        EXPECT_EQ(constraint.ActivityRhs(row), 0.0) << row;
    }
}

} // namespace

TEST_F(KivForceConstraintTest, ClassesAreRegisteredByKind) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    // The two base classes have to be known to the registry as abstract and must not be found
    // among the classes it can create.
    for (const char* name : {"KivForceConstraint", "KivForceConOnMuscleActivity"}) {
        EXPECT_NE(registry.FindAbstract(name), nullptr) << name;
        EXPECT_EQ(registry.FindCreatable(name), nullptr) << name;
    }
    for (const char* name : {"KivForceConSimpleBound", "KivForceConBasisCone", "KivMuscleActivityBound",
                             "KivMuscleActivityConstraint", "KivForceConstraintType"})
        EXPECT_NE(registry.FindCreatable(name), nullptr) << name;
    std::vector<std::string> states;
    // Empty slots in the state list are skipped. The names are compared as a list, so their order
    // counts as well as their spelling.
    for (KivEnumState* state : KivForceConstraintType::GetEnumStates())
        if (state != nullptr)
            states.push_back(std::string(state->GetName().GetView()));
    EXPECT_EQ(states, (std::vector<std::string>{"EqualToZero", "NonPositive", "NonNegative"}));
}

// One model with a constraint of every kind, its rows and defaults, then the bounds changed
// between two VelVar evaluations.
TEST_F(KivForceConstraintTest, RowsOfEveryConstraintKind) {
    // All the constraints share one load, so an error in one of them stops the test for all.
    // Several leave members out on purpose, such as Findex in Neither, UpperBound in Upper and
    // CType in Equal, so that the checks below also cover the defaults.
    const std::string stopped = LoadConstraints(
        "  KivForceConSimpleBound Neither = { KivReacForce &R = Main.Hinge.Constraints.Reaction; };\n"
        "  KivForceConSimpleBound Both = { KivReacForce &R = Main.Hinge.Constraints.Reaction; Findex = 2;\n"
        "    LowerBoundOnOff = On; LowerBound = -3.0; UpperBoundOnOff = On; UpperBound = 4.0; };\n"
        "  KivForceConSimpleBound Upper = { KivReacForce &R = Main.Hinge.Constraints.Reaction;\n"
        "    UpperBoundOnOff = On; };\n"
        "  KivForceConBasisCone Cone = { KivReacForce &R = Main.Hinge.Constraints.Reaction;\n"
        "    Amat = {{1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, {0.0, 2.0, 0.0}}; bvec = {0.5, 0.0, -1.0}; };\n"
        "  KivForceConBasisCone Stepped = { KivReacForce &R = Main.Hinge.Constraints.Reaction; Findex = {3, "
        "4, 0};\n"
        "    LinAngleStep = {0.0, 1.5, 3.0}; };\n"
        "  KivMuscleActivityBound Bound = { KivGeneralMuscle &M = Main.Up; LowerBoundOnOff = On; LowerBound "
        "= 0.1;\n"
        "    UpperBoundOnOff = On; UpperBound = 0.8; };\n"
        "  KivMuscleActivityConstraint Positive = { KivGeneralMuscle &A = Main.Up; KivGeneralMuscle &B = "
        "Main.Down;\n"
        "    CType = NonNegative; nCon = 2; Coef = {{1.0, 2.0}, {3.0, -1.0}}; Const = {0.5, -1.0}; };\n"
        "  KivMuscleActivityConstraint Negative = { KivGeneralMuscle &A = Main.Up; KivGeneralMuscle &B = "
        "Main.Down;\n"
        "    CType = NonPositive; Coef = {{1.0, -1.0}}; Const = {0.25}; };\n"
        "  KivMuscleActivityConstraint Equal = { KivGeneralMuscle &A = Main.Down;\n"
        "    Coef = {{2.0}}; Const = {-0.5}; };\n"
        "  KivMuscleActivityConstraint Empty = { KivGeneralMuscle &A = Main.Down; nCon = 0;\n"
        "    Coef = {{1.0}}; Const = {0.0}; };\n"
        "  KivMuscleActivityConstraint Listed = { KivGeneralMuscle &A = Main.Up;\n"
        "    ForceArr = {&Main.Up, &Main.Down, &Main.Up}; ForceIndexArr = {0, 0, 0};\n"
        "    Coef = {{1.0, 2.0, 3.0}}; Const = {1.0}; };\n");
    ASSERT_EQ(stopped, "") << log.Text();
    KivObject* reaction = Reaction();
    ASSERT_NE(reaction, nullptr);

    // Simple bounds: no rows with both switches Off; with both On the lower bound is row 0.
    auto& neither = Constraint<KivForceConSimpleBound>("Neither");
    // The script gives no ForceArr, so the single entry comes from the force member R, and index 0
    // is the default of Findex.
    EXPECT_EQ(Entries(neither), std::vector<KivObject*>{reaction});
    EXPECT_EQ(Indices(neither), std::vector<int>{0});
    ExpectForceRows(neither, {});
    auto& both = Constraint<KivForceConSimpleBound>("Both");
    EXPECT_EQ(Indices(both), std::vector<int>{2});
    // The lower bound is turned round to fit the "at most" form: F >= -3 becomes -F <= 3, hence
    // coefficient -1 and right-hand side 3. The upper bound F <= 4 goes in as it is.
    ExpectForceRows(both, {{1, {-1.0}, 3.0}, {1, {1.0}, 4.0}});
    // With the lower switch left alone the upper bound moves up to row 0. Its right-hand side of
    // 1.0 is the default, since the script sets no UpperBound.
    ExpectForceRows(Constraint<KivForceConSimpleBound>("Upper"), {{1, {1.0}, 1.0}});

    // The cone holds its single force three times with the components of Findex.
    auto& cone = Constraint<KivForceConBasisCone>("Cone");
    EXPECT_EQ(Entries(cone), (std::vector<KivObject*>{reaction, reaction, reaction}));
    EXPECT_EQ(Indices(cone), (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(cone.GetRowCount(), 1);
    EXPECT_EQ(cone.GetRowKind(0), 3);
    // Amat is expected row by row: its second row {0, 0, 1} supplies elements 3 to 5. Stored by
    // columns, the 2.0 and the last 1.0 would change places.
    EXPECT_EQ(Elements(cone.RowAxes(0)), (std::vector<double>{1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 2.0, 0.0}));
    EXPECT_EQ(Elements(cone.RowOffsets(0)), (std::vector<double>{0.5, 0.0, -1.0}));
    // Elements would give an empty vector for a null matrix too, so the pointer is checked first:
    // the matrix of angles must exist and have no elements.
    ASSERT_NE(cone.RowAngles(0), nullptr);
    EXPECT_EQ(cone.RowAngles(0)->Size(), 0) << "no angles: no inequality";
    auto& stepped = Constraint<KivForceConBasisCone>("Stepped");
    EXPECT_EQ(Indices(stepped), (std::vector<int>{3, 4, 0}));
    EXPECT_EQ(Elements(stepped.RowAngles(0)), (std::vector<double>{0.0, 1.5, 3.0}));
    // A cone is one row however many angles it has, so row 1 is already outside.
    EXPECT_EQ(stepped.RowAxes(1), nullptr);

    // Activity rows: bounds, negated rows for NonNegative, -Const for the others.
    auto& bound = Constraint<KivMuscleActivityBound>("Bound");
    EXPECT_EQ(Entries(bound), std::vector<KivObject*>{Find("Up")});
    // An activity a between 0.1 and 0.8 becomes -a <= -0.1 and a <= 0.8.
    ExpectActivityRows(bound, {{1, {-1.0}, -0.1}, {1, {1.0}, 0.8}});
    auto& positive = Constraint<KivMuscleActivityConstraint>("Positive");
    EXPECT_EQ(Entries(positive), (std::vector<KivObject*>{Find("Up"), Find("Down")}));
    EXPECT_EQ(Indices(positive), (std::vector<int>{0, 0}));
    // NonNegative means Coef times the activities plus Const is at least 0. Row 0, a + 2b + 0.5 >=
    // 0, turns into -a - 2b <= 0.5, and row 1, 3a - b - 1 >= 0, into -3a + b <= -1, so Const keeps
    // its sign here.
    ExpectActivityRows(positive, {{1, {-1.0, -2.0}, 0.5}, {1, {-3.0, 1.0}, -1.0}});
    // NonPositive needs no change of sign in the coefficients: a - b + 0.25 <= 0 gives a - b <=
    // -0.25.
    ExpectActivityRows(Constraint<KivMuscleActivityConstraint>("Negative"), {{1, {1.0, -1.0}, -0.25}});
    // Without a CType the row is an equality: 2a - 0.5 = 0 gives 2a = 0.5.
    ExpectActivityRows(Constraint<KivMuscleActivityConstraint>("Equal"), {{2, {2.0}, 0.5}});
    // An nCon of 0 loads and gives no rows, although Coef and Const each hold one row; a negative
    // nCon is refused in the next test.
    ExpectActivityRows(Constraint<KivMuscleActivityConstraint>("Empty"), {});
    // With ForceArr given, one coefficient per entry, whatever the members.
    ExpectActivityRows(Constraint<KivMuscleActivityConstraint>("Listed"), {{2, {1.0, 2.0, 3.0}, -1.0}});

    // New bounds reach the right-hand sides at the next VelVar evaluation; the rows stay.
    both.GetLowerBound().Data()[0] = -5.0;
    both.GetUpperBound().Data()[0] = 7.0;
    bound.GetUpperBound().Data()[0] = 0.6;
    positive.GetConst().Data()[0] = 2.0;
    cone.GetBvec().Data()[2] = 3.0;
    // The right-hand side is still the 3.0 made from the old bound of -3, which shows that the
    // rows hold their own numbers and do not read the members when asked.
    EXPECT_EQ(both.RowRhs(0), 3.0) << "only at VelVar";
    // The evaluation is called through the common base class, so force bounds, activity rows and
    // the cone are all refreshed by the same call.
    for (KivForceConstraint* constraint : std::vector<KivForceConstraint*>{&both, &bound, &positive, &cone})
        constraint->EvaluateMembersAtMoment(EvalMoment::VelVar);
    ExpectForceRows(both, {{1, {-1.0}, 5.0}, {1, {1.0}, 7.0}});
    ExpectActivityRows(bound, {{1, {-1.0}, -0.1}, {1, {1.0}, 0.6}});
    // Const of a NonNegative row is taken over with its sign, so the new 2.0 appears unchanged.
    EXPECT_EQ(positive.ActivityRhs(0), 2.0);
    EXPECT_EQ(Elements(cone.RowOffsets(0)), (std::vector<double>{0.5, 0.0, 3.0}));
}

// Bad indices and shapes stop the load with their messages.
TEST_F(KivForceConstraintTest, BadIndicesAndShapesStopTheLoad) {
    // All the expected texts must occur somewhere in the message of the load; they are fragments,
    // so the wording around them is free. The name only labels a failure.
    struct Case {
        const char* name;
        const char* constraint;
        std::vector<const char*> expected;
    };
    // In the range texts the closing "[" leaves the upper limit out: the hinge reaction has 5
    // components, so 0 to 4 are valid and 5 is refused. A muscle has a single component, so the 1
    // inside the cone's Findex {0, 1, 0} is already too large.
    const Case cases[] = {
        {"index equal to nDim",
         "KivForceConSimpleBound X = { KivReacForce &R = Main.Hinge.Constraints.Reaction;\n"
         "  ForceArr = {&Main.Hinge.Constraints.Reaction}; ForceIndexArr = {5}; };",
         {"Numerical value of 'ForceIndexArr'[0] is out of range :  [0..5["}},
        {"index negative",
         "KivForceConSimpleBound X = { KivReacForce &R = Main.Hinge.Constraints.Reaction;\n"
         "  ForceArr = {&Main.Hinge.Constraints.Reaction}; ForceIndexArr = {-1}; };",
         {"Numerical value of 'ForceIndexArr'[0] is out of range :  [0..5["}},
        {"index without force array",
         "KivForceConSimpleBound X = { KivReacForce &R = Main.Hinge.Constraints.Reaction; ForceIndexArr = "
         "{1}; };",
         {"'ForceIndexArr' cannot be initialized without 'ForceArr' also being set"}},
        {"Findex beyond the force",
         "KivForceConSimpleBound X = { KivReacForce &R = Main.Hinge.Constraints.Reaction; Findex = 5; };",
         {"Numerical value of 'Findex' is out of range :  [0..5["}},
        {"cone Findex beyond the force",
         "KivForceConBasisCone X = { KivGeneralMuscle &M = Main.Up; Findex = {0, 1, 0}; };",
         {"Numerical value of 'Findex' is out of range :  [0..1["}},
        {"nCon negative",
         "KivMuscleActivityConstraint X = { KivGeneralMuscle &A = Main.Up; nCon = -1; Coef = {{1.0}}; "
         "Const = {0.0}; };",
         {"Numerical value of 'nCon' is out of range :  [1..Inf["}},
        {"Coef columns",
         "KivMuscleActivityConstraint X = { KivGeneralMuscle &A = Main.Up; KivGeneralMuscle &B = Main.Down;\n"
         "  Coef = {{1.0, 2.0, 3.0}}; Const = {0.0}; };",
         {"Number of rows of Coef must match number of constraints (nCon) and number of columns must match "
          "number of muscles."}},
        {"Coef rows",
         "KivMuscleActivityConstraint X = { KivGeneralMuscle &A = Main.Up; nCon = 2; Coef = {{1.0}}; "
         "Const = {0.0, 1.0}; };",
         {"Number of rows of Coef must match number of constraints (nCon)"}},
        {"Coef against the picked muscles only",
         "KivMuscleActivityConstraint X = { KivGeneralMuscle &A = Main.Up;\n"
         "  ForceArr = {&Main.Up, &Main.Down}; ForceIndexArr = {0, 0}; Coef = {{1.0}}; Const = {0.0}; };",
         {"Number of rows of Coef must match number of constraints (nCon)"}},
        {"no force at all",
         "KivForceConSimpleBound X = { LowerBoundOnOff = On; };",
         {"Member expectations are not satisfied", "'KivForceBase'"}},
        {"ForceArr without ForceIndexArr",
         "KivMuscleActivityConstraint X = { KivGeneralMuscle &A = Main.Up; ForceArr = {&Main.Up, "
         "&Main.Down};\n"
         "  Coef = {{1.0, 1.0}}; Const = {0.0}; };",
         {"'ForceIndexArr' must have one element for each element of 'ForceArr'"}},
        {"Const length",
         "KivMuscleActivityConstraint X = { KivGeneralMuscle &A = Main.Up; Coef = {{1.0}}; Const = {0.0, "
         "1.0}; };",
         {"Number of elements in Const must match number of constraints (nCon)."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stopped = LoadConstraints(c.constraint);
        // A load that goes through by mistake gives an empty string; this check reports that case
        // on its own and prints the log.
        EXPECT_NE(stopped, "") << log.Text();
        for (const char* text : c.expected)
            EXPECT_NE(stopped.find(text), std::string::npos) << stopped;
        // The model is closed before the next case loads. The log is read again after the loop, so
        // closing must not clear what the index cases wrote to it.
        Close();
    }
    // The range error of an index comes after the logged error that says what to check.
    EXPECT_NE(log.Text().find("All index values in 'ForceIndexArr' must be less than the associated force "
                              "object's number of force components. Check 'ForceIndexArr[i]' versus 'nDim' "
                              "in 'ForceArr[i]' ."),
              std::string::npos)
        << log.Text();
}
