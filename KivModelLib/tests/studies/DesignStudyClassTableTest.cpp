// The design, optimisation and parameter study classes of the language as a table: each class's
// registered base, kind and description, the library that lists it, the ancestor chains of the
// deepest studies and optimiser settings, the is-a answers between studies, operations and
// design definitions, a model that declares one object of every creatable class, and the
// abstract classes that type references but create nothing.

#include "KivModelLib/tests/DriverTestSupport.h"

#include "KivModelLib/ALibInitKivModelLib.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivRuntimeClass.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// One row per class, read by every test below: the descriptor checks use name, base, kind and
// description, the loading tests use kind and declaration. The members are initialised by
// position, so reordering them means reordering every row of the table.
struct DesignClassRow {
    const char* name;
    // The immediate base only; the longer chains are spelled out in the ancestor test.
    const char* base;
    KivClassKind kind;
    // An empty string stands for no description; the descriptor test dereferences this pointer to
    // count the rows that have one, so it must not be null.
    const char* description;
    // A declaration of an object of the class named X; empty for classes a model cannot create.
    const char* declaration;
};

using drivertest::A;
using drivertest::C;

// The studies run the kinematics of the prelude's study St and vary its value v.
const DesignClassRow kDesignRows[] = {
    {"KivDesEvalStudy", "KivDesStudy", C, "",
     "KivDesEvalStudy X = { Analysis = { KivOperation &K = Main.St.Kinematics; }; "
     "KivDesVar V = { Val = Main.v; Min = 0; Max = 1; }; KivDesMeasure M = { Val = Main.v; }; };"},
    {"KivDesEvalStudyOpr", "KivOperation", A, "", ""},
    {"KivDesignDef", "KivFolder", C, "", "KivDesignDef X = {};"},
    {"KivDesMeasure", "KivDesignDef", C, "", "KivDesMeasure X = { Val = Main.v; };"},
    {"KivDesMeasureType", "KivEnum", C, "", "KivDesMeasureType X = EqualToZero;"},
    {"KivDesStudy", "KivStudy", A, "Design Study", ""},
    {"KivDesVar", "KivDesignDef", C, "", "KivDesVar X = { Val = Main.v; };"},
    {"KivEnumOptSolver", "KivEnum", C, "", "KivEnumOptSolver X = OptComplexPenalty;"},
    {"KivOprSetNRSimplex", "KivOprSetOptim", A, "", ""},
    {"KivOprSetZIVorQP", "KivOprSetOptim", A, "", ""},
    {"KivOprSetZIVorSimplex", "KivOprSetOptim", A, "", ""},
    {"KivOprSetOptim", "KivOprSetSolver", A, "", ""},
    {"KivOptKinStudy", "KivOptStudy", C, "",
     "KivOptKinStudy X = { Analysis = { KivOperation &K = Main.St.Kinematics; }; "
     "KivDesVar V = { Val = Main.v; }; };"},
    {"KivOptKinStudyOpr", "KivOperation", A, "", ""},
    {"KivOptStudy", "KivDesStudy", C, "",
     "KivOptStudy X = { Analysis = { KivOperation &K = Main.St.Kinematics; }; "
     "KivDesVar V = { Val = Main.v; Min = 0; Max = 1; }; "
     "KivDesMeasure M = { Val = Main.v^2; Type = ObjectiveFun; }; };"},
    {"KivOptStudyOpr", "KivOperation", A, "", ""},
    {"KivOptStudyOprSolverData", "KivOprData", A, "", ""},
    {"KivParamStudy", "KivParamStudyBase", C, "",
     "KivParamStudy X = { Analysis = { KivOperation &K = Main.St.Kinematics; }; "
     "KivDesVar V = { Val = Main.v; Min = 0; Max = 1; }; KivDesMeasure M = { Val = Main.v; }; "
     "nStep = {2}; };"},
    {"KivParamStudy1D", "KivParamStudyBase", C, "",
     "KivParamStudy1D X = { Analysis = { KivOperation &K = Main.St.Kinematics; }; "
     "KivDesVar V = { Val = Main.v; }; KivDesMeasure M = { Val = Main.v; }; DesignValues = {{0.5}}; };"},
    {"KivParamStudyBase", "KivDesStudy", A, "", ""},
    {"KivParamStudyOpr", "KivOperation", A, "", ""},
};

// Opens Main without closing it, so that callers can append further members before the final
// brace. The table's declarations refer to Main.v and Main.St.Kinematics by these names, so
// renaming v or St here breaks them.
const char* const kDesignPrelude = "Main = {\n"
                                   "  KivVar v = 0.5;\n"
                                   "  KivFixedRefFrame G = {};\n"
                                   "  KivSeg S = { Mass = 1; Jii = {1, 1, 1}; };\n"
                                   "  KivMechStudy St = { KivSeg &S = Main.S; Gravity = {0, -9.81, 0}; };\n";

using DesignStudyClassTableTest = drivertest::DriverAppTest;

// The prelude with one folder per creatable class of the table, each holding its object X; the
// closing brace of Main is left to the caller.
std::string CreatableObjects() {
    std::string model = kDesignPrelude;
    // A folder per class lets every object be called X without a name clash. The row of KivDesVar,
    // for example, becomes "KivFolder OfKivDesVar = { KivDesVar X = { Val = Main.v; }; };", and
    // its object is found at OfKivDesVar.X. The reference test relies on the same folder names.
    for (const DesignClassRow& row : kDesignRows)
        if (row.kind == C)
            model += std::string("  KivFolder Of") + row.name + " = { " + row.declaration + " };\n";
    return model;
}

} // namespace

TEST_F(DesignStudyClassTableTest, EveryRowHasItsDescriptorInTheMechanicalLibrary) {
    // Pins the size of the table, so a row dropped or added by accident is noticed; the tests
    // below split the same 21 rows into 10 creatable and 11 abstract ones.
    ASSERT_EQ(std::size(kDesignRows), 21u);
    const LibraryListings listings = ListedClasses();
    // Multisets keep repeated entries, so the count of exactly one below also catches a class that
    // the mechanical library lists twice. Both references point into the local listings, which has
    // to outlive the loop.
    const std::multiset<const KivRuntimeClass*>& mechanicalList = listings.mechanical;
    const std::multiset<const KivRuntimeClass*>& otherLists = listings.other;
    int described = 0;
    for (const DesignClassRow& row : kDesignRows) {
        SCOPED_TRACE(row.name);
        const KivRuntimeClass* descriptor = Descriptor(row.name);
        // Ends the whole test at the first unregistered class, because the checks after it
        // dereference the descriptor.
        ASSERT_NE(descriptor, nullptr) << "not registered";
        ExpectDescriptor(*descriptor, row.name, row.kind, row.base, row.description);
        described += *row.description != '\0' ? 1 : 0;
        EXPECT_FALSE(descriptor->IsExcludedFromClassLists());
        EXPECT_FALSE(descriptor->HasMembersDetailed());
        EXPECT_FALSE(descriptor->IsDeclaredDetailed());
        // Both factories are expected for abstract rows too: being abstract does not show as a
        // null factory here.
        EXPECT_NE(descriptor->GetInternalFactory(), nullptr);
        EXPECT_NE(descriptor->GetReferenceFactory(), nullptr);
        EXPECT_EQ(otherLists.count(descriptor), 0u) << "listed by another library";
        EXPECT_EQ(mechanicalList.count(descriptor), 1u);
    }
    // Only KivDesStudy carries a description. The count is over the table's own text, while
    // ExpectDescriptor is handed each row's description to check against the class.
    EXPECT_EQ(described, 1);
}

TEST_F(DesignStudyClassTableTest, OptimisationStudiesAndOptimiserSettingsAreTheDeepestClasses) {
    // The chains run from the root class down to the class itself. These five entries are shared
    // by the studies and the optimiser settings, which part ways after KivFolder.
    const std::vector<std::string> root = {"KivObjectGeneral", "KivObjectTreeElement", "KivObject",
                                           "KivRealObject", "KivFolder"};
    std::vector<std::string> study = root;
    study.insert(study.end(),
                 {"KivConfigFolder", "KivStudy", "KivDesStudy", "KivOptStudy", "KivOptKinStudy"});
    EXPECT_EQ(Names(Descriptor("KivOptKinStudy")->GetAncestors()), study);
    // Index 8 is the second to last of the ten entries, KivOptStudy until now. Replacing it and
    // then the last entry turns the optimisation chain into that of the parameter studies, which
    // have the same depth.
    study[8] = "KivParamStudyBase";
    for (const char* parameterStudy : {"KivParamStudy", "KivParamStudy1D"}) {
        study.back() = parameterStudy;
        EXPECT_EQ(Names(Descriptor(parameterStudy)->GetAncestors()), study);
    }

    std::vector<std::string> settings = root;
    // The empty last entry is a placeholder that the loop overwrites with each optimiser's name in
    // turn.
    settings.insert(settings.end(), {"KivOprBase", "KivOprSet", "KivOprSetSolver", "KivOprSetOptim", ""});
    for (const char* optimiser : {"KivOprSetNRSimplex", "KivOprSetZIVorQP", "KivOprSetZIVorSimplex"}) {
        settings.back() = optimiser;
        EXPECT_EQ(Names(Descriptor(optimiser)->GetAncestors()), settings);
    }
    // Ties the two expected chains to the limit of 10 used below, so that "deepest" means no class
    // of the table has a longer chain than these.
    ASSERT_EQ(study.size(), 10u);
    ASSERT_EQ(settings.size(), 10u);
    for (const DesignClassRow& row : kDesignRows)
        EXPECT_LE(Descriptor(row.name)->GetAncestors().size(), 10u) << row.name;
}

TEST_F(DesignStudyClassTableTest, IsAAnswersBetweenStudiesOperationsAndDesignDefinitions) {
    // Each case names a class, a possible base and the expected answer. The first two differ on
    // purpose: KivOptKinStudy derives from KivOptStudy, but its operation derives directly from
    // KivOperation and not from the other study's operation.
    std::vector<IsA> cases = {
        {"KivOptKinStudyOpr", "KivOptStudyOpr", false},
        {"KivOptKinStudy", "KivOptStudy", true},
        {"KivOptStudy", "KivOptKinStudy", false},
        {"KivParamStudy1D", "KivParamStudy", false},
    };
    for (const char* operation :
         {"KivDesEvalStudyOpr", "KivOptStudyOpr", "KivOptKinStudyOpr", "KivParamStudyOpr"}) {
        cases.push_back({operation, "KivOperation", true});
        cases.push_back({operation, "KivStudy", false});
    }
    // Together with the loop above, this keeps studies and operations apart in both directions:
    // neither kind answers as the other.
    for (const char* study : {"KivDesEvalStudy", "KivOptStudy", "KivOptKinStudy", "KivParamStudyBase",
                              "KivParamStudy", "KivParamStudy1D"}) {
        cases.push_back({study, "KivDesStudy", true});
        cases.push_back({study, "KivStudy", true});
        cases.push_back({study, "KivOperation", false});
    }
    // Design variables and measures are folders that hold a value in their Val member; they are
    // not values themselves.
    for (const char* definition : {"KivDesVar", "KivDesMeasure"}) {
        cases.push_back({definition, "KivDesignDef", true});
        cases.push_back({definition, "KivFolder", true});
        cases.push_back({definition, "KivStudy", false});
        cases.push_back({definition, "KivValue", false});
    }
    for (const IsA& c : cases)
        ExpectIsA(c);
}

TEST_F(DesignStudyClassTableTest, AModelWithOneObjectOfEveryCreatableClassLoads) {
    std::vector<const DesignClassRow*> created;
    for (const DesignClassRow& row : kDesignRows)
        if (row.kind == C)
            created.push_back(&row);
    EXPECT_EQ(created.size(), 10u);
    const auto stopped = LoadText(CreatableObjects() + "};\n");
    // The message is dereferenced only when the assertion fails, which is when the optional holds
    // one.
    ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
    for (const DesignClassRow* row : created) {
        SCOPED_TRACE(row->name);
        KivObject* object = Find((std::string("Of") + row->name + ".X").c_str());
        ASSERT_NE(object, nullptr);
        // The dynamic class shows that the object was created as the declared class itself and not
        // as one of its bases.
        EXPECT_EQ(object->GetDynamicRuntimeClass()->GetClassName(), row->name);
    }
}

// References typed by every abstract class of the table (the optimiser settings are members of
// the old study class KivanoStudy) load; declaring an object of one stops the load.
TEST_F(DesignStudyClassTableTest, AbstractClassesTypeReferencesButCreateNothing) {
    // Covers all eleven abstract rows with one reference each. The targets are the X objects of
    // CreatableObjects, and members of them such as Optimization.SolverData, so this text only
    // loads when appended to that model.
    const std::string references =
        "  KivanoStudy Old = { Gravity = {0, -9.81, 0}; };\n"
        "  KivFolder R = { KivDesStudy &D = Main.OfKivOptStudy.X; KivParamStudyBase &B = "
        "Main.OfKivParamStudy.X; "
        "KivDesEvalStudyOpr &E = Main.OfKivDesEvalStudy.X.UpdateDesign; "
        "KivOptStudyOpr &O = Main.OfKivOptStudy.X.Optimization; "
        "KivOptKinStudyOpr &K = Main.OfKivOptKinStudy.X.ParameterOptimization; "
        "KivParamStudyOpr &P = Main.OfKivParamStudy.X.ParameterStudy; "
        "KivOptStudyOprSolverData &S = Main.OfKivOptStudy.X.Optimization.SolverData; "
        "KivOprSetOptim &S0 = Main.Old.NRSimplex; KivOprSetNRSimplex &S1 = Main.Old.NRSimplex; "
        "KivOprSetZIVorQP &S2 = Main.Old.ZIVorQP; KivOprSetZIVorSimplex &S3 = Main.Old.ZIVorSimplex; };\n";
    // An empty error text means that the model loaded.
    EXPECT_EQ(LoadError(CreatableObjects() + references + "};\n"), "");
    int abstract = 0;
    for (const DesignClassRow& row : kDesignRows) {
        if (row.kind != A)
            continue;
        SCOPED_TRACE(row.name);
        ++abstract;
        // Each abstract class gets a model of its own, since the first error stops a load and
        // would hide the classes after it. The bare prelude is enough, and the last brace closes
        // Main.
        const std::string error = LoadError(std::string(kDesignPrelude) + "  " + row.name + " X = {};\n};\n");
        EXPECT_NE(error.find(std::string("Objects of class '") + row.name +
                             "' cannot be created because it is an abstract class"),
                  std::string::npos)
            << error;
    }
    // Makes sure the loop did meet the abstract rows; with none of them it would pass without
    // checking anything.
    EXPECT_EQ(abstract, 11);
}
