// The solver settings of the mechanical operations: their defaults, what a model changes in them,
// the accessors through which the operations read them, and the enumeration types that choose the
// solvers.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/studies/KivMechSolverEnums.h"
#include "KivModelLib/studies/KivOprSetMechSolver.h"
#include "KivModelLib/studies/KivOprSetNLEqSolver.h"
#include "KivModelLib/studies/KivOprSetOptim.h"
#include "KivModelLib/transforms/KivEnumVTKLandmarkTransformType.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <variant>
#include <vector>

namespace {

// Model tests load a fixture model, or a one-line body wrapped in "Main", then look objects up by
// path and compare their members, states and accessor results with tables of expected values. Load
// returns an empty optional on success, so a message held in it means the load was stopped.
// Objects got from Find belong to the loaded model, so those tests leave it open while they
// inspect it. LoadBody closes its model before returning and hands back text only. The enumeration
// test needs no model and makes its objects from runtime class descriptors, under a folder of its
// own.
class MechSolverSettingsTest : public mechtest::MechAppTest {
protected:
    // The state names of an enumeration value, the complete names of a pointer's objects ("" for
    // none), joined by ", ".
    static std::string Text(const KivObject* object) {
        std::string text;
        // Puts the separator before a part, and only once there is text, so "A" then "B" gives "A,
        // B" with nothing trailing.
        auto append = [&text](std::string_view part) {
            if (!text.empty())
                text += ", ";
            text += part;
        };
        // A null object fails both casts and gives the empty text, as does an object that is
        // neither an enumeration nor a pointer. Callers check for null first, so that a missing
        // object is not taken for an empty pointer.
        if (const auto* value = dynamic_cast<const KivEnum*>(object)) {
            for (int i = 0; i < value->Data().GetCount(); ++i)
                append(value->GetStateName(i).GetView());
        } else if (const auto* pointer = dynamic_cast<const KivObjectPtr*>(object)) {
            // A pointer member may refer to several objects; their complete names come in the
            // order of the pointer's entries, starting with "Main.".
            for (int i = 0; i < pointer->Data().GetCount(); ++i)
                append(KivObject::GetCompleteName(pointer->GetObjectAt(i)));
        }
        return text;
    }

    // Loads a model with the given body in "Main": the message that stopped the load and the log,
    // or the empty text when it loaded.
    std::string LoadBody(const std::string& body) {
        // The body becomes the content of "Main", so references inside it need the full path, as
        // in "&Main.F". Repeated calls within one test use the same file name.
        filetest::WriteFile(folder / "one.kiv", "Main = {\n" + body + "\n};\n");
        const auto stopped = Load((folder / "one.kiv").string());
        // Message and log are joined, so a caller finds a piece of text in either one. When the
        // load succeeds the log is dropped, which keeps the empty text as the one sign of success.
        const std::string text = stopped.has_value() ? stopped->ToString() + log.Text() : std::string();
        // Closing here lets a test call this in a loop, each load starting after the previous
        // model is gone.
        Close();
        return text;
    }
};

// Keeps the order of GetMembers, so comparing the result with a list checks order and completeness
// as well as names. The names are copied into strings.
std::vector<std::string> MemberNames(const KivFolder& folder) {
    std::vector<std::string> names;
    for (const KivObject* member : folder.GetMembers())
        names.emplace_back(member->GetName().GetView());
    return names;
}

} // namespace

// Reads members through the object tree by path, not through the accessors. The "Plain" rows show
// that an iteration limit of 7 leaves the sibling SearchIntervalLength at its usual 1.0.
TEST_F(MechSolverSettingsTest, FoldersShowTheirDefaults) {
    ASSERT_FALSE(Load(CopyFixture("solver_settings.kiv")).has_value()) << log.Text();
    // An int for integer values, a double for float values, else the text of the states or of
    // the objects pointed to.
    using Expected = std::variant<int, double, std::string>;
    struct Case {
        const char* path;
        // The alternative held here also chooses the check made below, so the literal's type
        // matters: 1.0 looks for a KivFloat, while 1 would look for a KivIntVar and fail on a
        // float member.
        Expected expected;
    };
    // Paths are relative to "Main", whereas the expected pointer texts are complete names: the row
    // for "SolverOptions.KinSolDet1.Solver" expects "Main.SolverOptions.Newton1". An empty string
    // stands for a pointer without an object.
    const Case cases[] = {
        {"SolverOptions.Newton1.MaxIteration", 2000},
        {"SolverOptions.Newton1.SearchIntervalLength", 1.0},
        {"SolverOptions.Newton1.Type", std::string("NEWTON_RELAX")},
        {"SolverOptions.Newton1.MaxLineSearchIteration", 20},
        {"SolverOptions.Newton2.MaxIteration", 2000},
        {"SolverOptions.Newton2.Type", std::string("NEWTON_GSS")},
        {"SolverOptions.Newton2.MaxLineSearchIteration", 20},
        {"SolverOptions.Continuation1.MaxIteration", 2000},
        {"SolverOptions.Continuation1.SearchIntervalLength", 1.0},
        {"SolverOptions.Continuation1.Type", std::string("CONTINUATION1")},
        {"SolverOptions.Continuation1.MaxLineSearchIteration", 20},
        {"SolverOptions.Continuation1.InitStepSize", 0.2},
        // Five degrees.
        {"SolverOptions.Continuation1.NomAngle", 5.0 * std::numbers::pi / 180.0},
        {"SolverOptions.Continuation1.NomContraction", 2.0},
        {"SolverOptions.Continuation1.NomDistance", 0.4},
        {"SolverOptions.KinSolDet1.Type", std::string("KIN_SYS_DET1")},
        {"SolverOptions.KinSolDet1.Solver", std::string("Main.SolverOptions.Newton1")},
        {"SolverOptions.KinSolDet1.FallBackSolver", std::string()},
        {"SolverOptions.KinSolDet2.Type", std::string("KIN_SYS_DET2")},
        {"SolverOptions.KinSolDet2.Solver", std::string("Main.SolverOptions.Newton1")},
        {"SolverOptions.KinSolOverDet1.Type", std::string("KIN_SYS_OVER_DET1")},
        {"SolverOptions.KinSolOverDet1.Solver", std::string("Main.SolverOptions.Newton1")},
        {"SolverOptions.UseNormalizedEulerParInJacobianOnOff", std::string("Off")},
        {"Cont.Type", std::string("CONTINUATION1")},
        {"Cont.MaxLineSearchIteration", 20},
        {"Plain.Type", std::string("NEWTON_RELAX")},
        {"Plain.MaxIteration", 7},
        {"Plain.SearchIntervalLength", 1.0},
        {"Bare.Type", std::string("KIN_SYS_DET1")},
        {"Bare.Solver", std::string()},
        {"Bare.FallBackSolver", std::string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        KivObject* object = Find(c.path);
        // An ASSERT ends the whole test, not just this row, so the rows after a missing object are
        // not checked.
        ASSERT_NE(object, nullptr);
        // Demand and evaluation moment must be the same for every row, whatever the member's type.
        EXPECT_EQ(object->GetMemberSpec().GetInitDemand(), InitDemand::Optional);
        EXPECT_EQ(object->GetMemberSpec().GetEvalMoment(), EvalMoment::Const);
        if (const int* number = std::get_if<int>(&c.expected)) {
            auto* value = dynamic_cast<KivIntVar*>(object);
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->Data()[0], *number);
        } else if (const double* real = std::get_if<double>(&c.expected)) {
            auto* value = dynamic_cast<KivFloat*>(object);
            ASSERT_NE(value, nullptr);
            ASSERT_EQ(value->Data().GetCount(), 1);
            // The comparison is exact, so the expected expression must yield the same double as
            // the default. For the angle, 5.0 * pi / 180.0 multiplies first and gives about
            // 0.0873; another order of operations could differ in the last bit.
            EXPECT_EQ(value->Data()[0], *real);
        } else {
            // The get cannot throw, because the int and double alternatives were ruled out above.
            EXPECT_EQ(Text(object), std::get<std::string>(c.expected));
        }
    }
}

TEST_F(MechSolverSettingsTest, MembersComeInDeclarationOrderAndOnlyTheEulerSwitchIsDeprecated) {
    ASSERT_FALSE(Load(CopyFixture("solver_settings.kiv")).has_value()) << log.Text();
    struct Case {
        const char* path;
        std::vector<std::string> members;
    };
    // The solver lists extend one another: "Plain" has three members, "Gss" adds
    // MaxLineSearchIteration, and "Cont" adds four more after that. A new member therefore has to
    // be entered in each list that contains its neighbours.
    const Case cases[] = {
        {"SolverOptions",
         {"Newton1", "Newton2", "Continuation1", "KinSolDet1", "KinSolDet2", "KinSolOverDet1",
          "UseNormalizedEulerParInJacobianOnOff"}},
        {"Plain", {"MaxIteration", "SearchIntervalLength", "Type"}},
        {"Gss", {"MaxIteration", "SearchIntervalLength", "Type", "MaxLineSearchIteration"}},
        {"Cont",
         {"MaxIteration", "SearchIntervalLength", "Type", "MaxLineSearchIteration", "InitStepSize",
          "NomAngle", "NomContraction", "NomDistance"}},
        {"Bare", {"Type", "Solver", "FallBackSolver"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto* folder = dynamic_cast<KivFolder*>(Find(c.path));
        ASSERT_NE(folder, nullptr);
        // Vector equality fails on a missing, additional or moved member alike.
        EXPECT_EQ(MemberNames(*folder), c.members);
    }
    // The reference points into the loaded model and is valid only while that model stays open.
    const MemberSpec& euler = Find("SolverOptions.UseNormalizedEulerParInJacobianOnOff")->GetMemberSpec();
    EXPECT_EQ(euler.GetAccess(), AccessLevel::Deprecated);
    // The note is compared whole, so it must agree with the declared text character by character.
    EXPECT_EQ(euler.GetNote(), "Internal option. Use not recommeded!");
    // Samples the switch's sibling folders and members of separate folders, to show that the
    // deprecated level stays on the switch alone.
    for (const char* path :
         {"SolverOptions.Newton1", "SolverOptions.KinSolDet1", "Cont.NomAngle", "Bare.Solver"})
        EXPECT_EQ(Find(path)->GetMemberSpec().GetAccess(), AccessLevel::Normal) << path;
}

TEST_F(MechSolverSettingsTest, OperationsReadWhatTheModelChanged) {
    ASSERT_FALSE(Load(CopyFixture("solver_settings.kiv")).has_value()) << log.Text();
    auto* tuned = dynamic_cast<KivKinAnlSolverOptions*>(Find("Tuned"));
    ASSERT_NE(tuned, nullptr);
    // 50 and 0.5 replace the defaults 2000 and 1.0, while the solver kind on the same folder is
    // still the default one.
    EXPECT_EQ(tuned->GetNewton1().GetMaxIteration(), 50);
    EXPECT_EQ(tuned->GetNewton1().GetSearchIntervalLength(), 0.5);
    EXPECT_EQ(tuned->GetNewton1().GetSolverKind(), NewtonSolverKind::NEWTON_RELAX);
    EXPECT_EQ(tuned->GetNewton2().GetSolverKind(), NewtonSolverKind::NEWTON_GSS);
    EXPECT_EQ(tuned->GetContinuation1().GetSolverKind(), NewtonSolverKind::CONTINUATION2);
    EXPECT_EQ(tuned->GetContinuation1().GetNomAngle(), 0.1);
    EXPECT_TRUE(tuned->IsUseNormalizedEulerParInJacobianOn());
    // The presets still solve with the folder's own Newton1, changed or not.
    EXPECT_EQ(tuned->GetKinSolDet1().GetSolver(), &tuned->GetNewton1());
    EXPECT_EQ(tuned->GetKinSolDet1().GetSystemKind(), KinSysKind::KIN_SYS_DET1);
    EXPECT_EQ(tuned->GetKinSolOverDet1().GetSystemKind(), KinSysKind::KIN_SYS_OVER_DET1);
    const KivOprSetKinematics& changed = tuned->GetKinSolDet2();
    // The kind comes from the Type member and not from the preset's name: KinSolDet2 defaults to
    // KIN_SYS_DET2 but reports KIN_SYS_OVER_DET1 here.
    EXPECT_EQ(changed.GetSystemKind(), KinSysKind::KIN_SYS_OVER_DET1);
    // Compares addresses, so the accessor has to return the folder's own solver object and not an
    // equal copy.
    EXPECT_EQ(changed.GetSolver(), &tuned->GetNewton2());
    // The fallback list keeps its order, with Continuation1 before Newton1; the same two solvers
    // the other way round would fail.
    EXPECT_EQ(changed.GetFallBackSolvers(),
              (std::vector<KivOprSetNLEqSolver*>{&tuned->GetContinuation1(), &tuned->GetNewton1()}));

    // The second folder of the same class shows that the changes in "Tuned" do not reach it: its
    // switch is off, and its preset points to its own Newton1.
    auto* defaults = dynamic_cast<KivKinAnlSolverOptions*>(Find("SolverOptions"));
    ASSERT_NE(defaults, nullptr);
    EXPECT_FALSE(defaults->IsUseNormalizedEulerParInJacobianOn());
    EXPECT_EQ(defaults->GetKinSolDet2().GetSolver(), &defaults->GetNewton1());
    EXPECT_TRUE(defaults->GetKinSolDet2().GetFallBackSolvers().empty());

    auto* kin = dynamic_cast<KivOprSetKinematics*>(Find("Kin"));
    auto* gss = dynamic_cast<KivOprSetNLEqSolverNewton*>(Find("Gss"));
    auto* cont = dynamic_cast<KivOprSetNLEqSolverCont*>(Find("Cont"));
    ASSERT_TRUE(kin != nullptr && gss != nullptr && cont != nullptr);
    EXPECT_EQ(kin->GetSystemKind(), KinSysKind::KIN_SYS_DET2);
    EXPECT_EQ(kin->GetSolver(), gss);
    // A single reference still comes back as a list, here with one entry.
    EXPECT_EQ(kin->GetFallBackSolvers(), std::vector<KivOprSetNLEqSolver*>{cont});
    // 5 is the model's value; the continuation folder checked below keeps the default 20.
    EXPECT_EQ(gss->GetMaxLineSearchIteration(), 5);
    EXPECT_EQ(gss->GetSolverKind(), NewtonSolverKind::NEWTON_GSS);
    EXPECT_EQ(cont->GetSolverKind(), NewtonSolverKind::CONTINUATION1);
    EXPECT_EQ(cont->GetInitStepSize(), 0.2);
    EXPECT_EQ(cont->GetNomContraction(), 2.0);
    EXPECT_EQ(cont->GetNomDistance(), 0.4);
    EXPECT_EQ(cont->GetMaxLineSearchIteration(), 20);
    auto* bare = dynamic_cast<KivOprSetKinematics*>(Find("Bare"));
    ASSERT_NE(bare, nullptr);
    // With no solver linked the accessor returns null, so code that reads it must allow for that;
    // the fallback list is empty, not null.
    EXPECT_EQ(bare->GetSolver(), nullptr);
    EXPECT_TRUE(bare->GetFallBackSolvers().empty());

    auto* choice = dynamic_cast<KivKinSolverType*>(Find("Choice"));
    auto* fdk = dynamic_cast<KivFDKSolverType*>(Find("Fdk"));
    auto* mode = dynamic_cast<KivEnumVTKLandmarkTransformType*>(Find("Mode"));
    ASSERT_TRUE(choice != nullptr && fdk != nullptr && mode != nullptr);
    EXPECT_EQ(choice->GetKind(), KinSolverKind::KinSolSettingNotUsed);
    EXPECT_EQ(fdk->GetKind(), FDKSolverKind::FDK_Solver_Complex);
    // GetValue returns the state's own number: 7 is VTK_LANDMARK_SIMILARITY, which stands at
    // position 1 in its type.
    EXPECT_EQ(mode->GetValue(), 7);
}

TEST_F(MechSolverSettingsTest, EnumerationTypesListTheirStatesWithTheirNumbers) {
    struct Case {
        const char* className;
        std::vector<std::string> names;
        // Entry i belongs to entry i of the names. Only the landmark type has numbers that differ
        // from the positions: 6, 7 and 12 at positions 0, 1 and 2.
        std::vector<std::int32_t> values;
    };
    const Case cases[] = {
        {"KivKinSolverType",
         {"KinSolDeterminate", "KinSolOverDeterminate", "KinSolOff", "KinSolDeterminate2",
          "KinSolSettingNotUsed"},
         {0, 1, 2, 3, 4}},
        {"KivEnumKinSys", {"KIN_SYS_DET1", "KIN_SYS_DET2", "KIN_SYS_OVER_DET1"}, {0, 1, 2}},
        {"KivEnumNewtonSolver",
         {"NEWTON_RELAX", "NEWTON_GSS", "CONTINUATION1", "CONTINUATION2"},
         {0, 1, 2, 3}},
        {"KivFDKSolverType", {"FDK_Solver_Newton", "FDK_Solver_Complex"}, {0, 1}},
        {"KivEnumVTKLandmarkTransformType",
         {"VTK_LANDMARK_RIGIDBODY", "VTK_LANDMARK_SIMILARITY", "VTK_LANDMARK_AFFINE"},
         {6, 7, 12}},
    };
    // A folder without a parent serves as the owner that CreateObject asks for, as no model is
    // loaded. It is declared outside the loop so that it outlives every value made there.
    KivFolder owner(nullptr, ACollectedStr::Collect("Owner"),
                    MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    const MemberSpec spec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        // Every type is one a model may declare, and its descriptor makes its values.
        const KivRuntimeClass* type = ALibraryRegistry::Instance().FindCreatable(c.className);
        ASSERT_NE(type, nullptr);
        // Checks the direct base, so a class placed between KivEnum and one of these types would
        // fail here.
        EXPECT_EQ(type->GetBaseClass(), KivEnum::GetRuntimeClass());
        auto* value =
            dynamic_cast<KivEnum*>(type->CreateObject(&owner, ACollectedStr::Collect(c.className), spec));
        ASSERT_NE(value, nullptr);
        std::vector<std::string> names;
        value->GetStateNames(names);
        EXPECT_EQ(names, c.names);
        std::vector<std::int32_t> values;
        // Walks the states attached to the value's data, which are present even though the value
        // itself has no elements yet.
        for (const KivEnumState* state : *value->Data().GetEnumStates())
            values.push_back(state->GetValue());
        EXPECT_EQ(values, c.values);
        // A value made by the factory has no shape and holds nothing until a model assigns it.
        EXPECT_EQ(value->Data().GetCount(), 0);
    }
}

TEST_F(MechSolverSettingsTest, WrongValuesAreRefusedWithTheSystemsMessages) {
    struct Case {
        const char* body;
        // Each piece may occur anywhere in the message or the log; their order is not checked.
        std::vector<std::string> pieces;
    };
    // A state name is accepted only by its own enumeration, and an integer counts as a position.
    // So 3 fails for KivEnumKinSys, whose three states have positions 0 to 2, and 12 fails for the
    // landmark type although one of its states has that number. In the FallBackSolver case the
    // first reference is a solver and the second is not, so one wrong entry refuses the whole
    // list.
    const Case cases[] = {
        {"KivOprSetNLEqSolverNewton S = { Type = KIN_SYS_DET1; };",
         {"Illegal state value (KIN_SYS_DET1) in assignment of 'KivEnumNewtonSolver'.",
          "Allowed values  :  NEWTON_RELAX, NEWTON_GSS, CONTINUATION1, CONTINUATION2"}},
        {"KivKinAnlSolverOptions O = { KinSolDet1 = { Type = NEWTON_GSS; }; };",
         {"Illegal state value (NEWTON_GSS) in assignment of 'KivEnumKinSys'.",
          "KIN_SYS_DET1, KIN_SYS_DET2, KIN_SYS_OVER_DET1"}},
        {"KivOprSetKinematics K = { Type = 3; };",
         {"State value 3 is out of range of valid states while converting to 'KivEnumKinSys'."}},
        {"KivKinSolverType T = FDK_Solver_Newton;",
         {"Illegal state value (FDK_Solver_Newton) in assignment of 'KivKinSolverType'."}},
        {"KivFDKSolverType T = On;", {"Illegal state value (On) in assignment of 'KivFDKSolverType'."}},
        {"KivEnumVTKLandmarkTransformType M = 12;",
         {"State value 12 is out of range of valid states while converting to "
          "'KivEnumVTKLandmarkTransformType'."}},
        {"KivEnumVTKLandmarkTransformType M = 3;", {"State value 3 is out of range"}},
        {"KivFolder F = {}; KivOprSetKinematics K = { Solver = &Main.F; };",
         {"Type restricted object-pointer has been linked with object", "Allowed classes are: "}},
        {"KivOprSetNLEqSolverNewton N = {}; KivOprSetKinematics K = { FallBackSolver = {&Main.N, &Main.K}; "
         "};",
         {"Type restricted object-pointer has been linked with object"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string text = LoadBody(c.body);
        // Empty text means the model loaded, so the wrong value was accepted and there is no
        // message to search.
        ASSERT_FALSE(text.empty());
        for (const std::string& piece : c.pieces)
            EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
    }
}

// Position 2 is the third state, VTK_LANDMARK_AFFINE, whose number is 12. Name and number are both
// checked, since either alone would not show that the integer was taken as a position.
TEST_F(MechSolverSettingsTest, AnIntegerSelectsALandmarkModeByPositionNotByNumber) {
    filetest::WriteFile(folder / "two.kiv", "Main = { KivEnumVTKLandmarkTransformType M = 2; };\n");
    ASSERT_FALSE(Load((folder / "two.kiv").string()).has_value()) << log.Text();
    auto* mode = dynamic_cast<KivEnumVTKLandmarkTransformType*>(Find("M"));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->GetFirstStateName().GetView(), "VTK_LANDMARK_AFFINE");
    EXPECT_EQ(mode->GetValue(), 12);
}

TEST_F(MechSolverSettingsTest, OptimiserFoldersAreMadeOnlyByTheSystemWithTheirDefaults) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    KivFolder owner(nullptr, ACollectedStr::Collect("Owner"),
                    MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    const MemberSpec spec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
    struct Case {
        // The descriptor is held directly because a lookup by name among the creatable classes
        // gives null for such a class, as checked for KivOprSetNRSimplex further down.
        const KivRuntimeClass* type;
        std::vector<std::string> members;
        // Paired with the members by index: for KivOprSetNRSimplex, Zero is 1e-6 and CoefZeroRel
        // is 100.0.
        std::vector<double> values;
    };
    const Case cases[] = {
        {KivOprSetNRSimplex::GetRuntimeClass(), {"Zero", "CoefZeroRel"}, {1e-6, 100.0}},
        {KivOprSetZIVorQP::GetRuntimeClass(), {"Zero", "Pert"}, {1e-6, 0.0}},
        {KivOprSetZIVorSimplex::GetRuntimeClass(), {"Zero"}, {1e-6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->GetClassName());
        EXPECT_EQ(c.type->GetKind(), KivClassKind::Abstract);
        EXPECT_EQ(c.type->GetBaseClass(), KivOprSetOptim::GetRuntimeClass());
        // CreateObject, the way open to models, yields null for an abstract class, while
        // CreateInstance below still builds the folder. Both halves are needed to show that only
        // the system can make one.
        EXPECT_EQ(c.type->CreateObject(&owner, ACollectedStr::Collect("no"), spec), nullptr);
        auto* folder = dynamic_cast<KivFolder*>(
            c.type->CreateInstance(&owner, ACollectedStr::Collect(c.type->GetClassName()), spec));
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(MemberNames(*folder), c.members);
        for (std::size_t i = 0; i < c.members.size(); ++i) {
            // The cast to KivVar also fixes the member's type before its first element is read.
            auto* value = dynamic_cast<KivVar*>(folder->GetMembers()[i]);
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->Data()[0], c.values[i]);
        }
    }
    EXPECT_TRUE(KivOprSetOptim::GetRuntimeClass()->IsDerivedFrom(KivOprSetSolver::GetRuntimeClass()));
    EXPECT_TRUE(
        KivOprSetNLEqSolverCont::GetRuntimeClass()->IsDerivedFrom(KivOprSetSolver::GetRuntimeClass()));
    EXPECT_TRUE(
        KivOprSetKinematics::GetRuntimeClass()->IsDerivedFrom(KivOprSetMechSolver::GetRuntimeClass()));
    // Kinematic settings and equation solvers are separate branches: KivOprSetKinematics derives
    // from KivOprSetMechSolver but not from KivOprSetSolver.
    EXPECT_FALSE(KivOprSetKinematics::GetRuntimeClass()->IsDerivedFrom(KivOprSetSolver::GetRuntimeClass()));
    EXPECT_EQ(registry.FindCreatable("KivOprSetNRSimplex"), nullptr);
    // The continuation solver and the options folder are the contrast to the optimisers: both can
    // be looked up by name and so be declared in a model.
    EXPECT_NE(registry.FindCreatable("KivOprSetNLEqSolverCont"), nullptr);
    EXPECT_NE(registry.FindCreatable("KivKinAnlSolverOptions"), nullptr);
    // The abstract bases name classes of references only.
    for (const char* name : {"KivOprSetMechSolver", "KivOprSetNRSimplex"})
        EXPECT_NE(LoadBody(std::string(name) + " M = {};")
                      .find("Objects of class '" + std::string(name) +
                            "' cannot be created because it is an abstract class"),
                  std::string::npos)
            << name;
}
