// The mechanical study and analysis classes of the language as a table: each class's registered
// base, kind and description, the library that lists it, the ancestor chains of the deepest
// studies and analyses, the is-a answers between studies, operations and settings, a model that
// declares one object of every creatable class, and the old study classes a model cannot name.

#include "KivModelLib/tests/DriverTestSupport.h"

#include "KivModelLib/ALibInitKivModelLib.h"
#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivanoStudy.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivRuntimeClass.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// One expected class, read by three tests: one compares the registered data with the row, one
// bounds the length of its ancestor chain, and one puts the declaration into a model and looks the
// object up again.
struct StudyClassRow {
    const char* name;
    // The direct base only; longer chains are spelled out separately in the ancestor test.
    const char* base;
    KivClassKind kind;
    // The exact registered text. An empty string is itself an expectation, so a class that gains a
    // description fails until its row is changed.
    const char* description;
    // A declaration of an object of the class named X; empty for classes a model cannot create.
    const char* declaration;
};

using drivertest::A;
using drivertest::C;

// The tests keep totals of this table, so a new row also changes them: 39 rows, 37 of them listed,
// 1 with a description, 23 created in a model. A row of kind C needs a declaration unless Unlisted
// names it. A declaration that refers to its own study must spell the folder the model test wraps
// it in, "Of" plus the class name, as in Main.OfKivMechOprInvDynAnl.S.Kinematics.
const StudyClassRow kStudyRows[] = {
    {"KivanoCalibrationStudy", "KivKinStudy", C, "", "KivanoCalibrationStudy X = {};"},
    {"KivanoLigamentLenCalOpr", "KivMechOpr", A, "", ""},
    {"KivanoMusFibAndTenLenCalOpr", "KivMechOpr", A, "", ""},
    {"KivanoMusTenLenCalOpr", "KivMechOpr", A, "", ""},
    {"KivanoStudy", "KivKinStudy", C, "", "KivanoStudy X = { Gravity = {0, -9.81, 0}; };"},
    {"KivanoStudy1", "KivMechStudy1", C, "", ""},
    {"KivEnumKinSys", "KivEnum", C, "", "KivEnumKinSys X = KIN_SYS_DET2;"},
    {"KivEnumMuscleRecruitmentNormalizationType", "KivEnum", C, "",
     "KivEnumMuscleRecruitmentNormalizationType X = MR_NominalStrength;"},
    {"KivEnumMuscleRecruitmentType", "KivEnum", C, "", "KivEnumMuscleRecruitmentType X = MR_Quadratic;"},
    {"KivEnumNewtonSolver", "KivEnum", C, "", "KivEnumNewtonSolver X = NEWTON_GSS;"},
    {"KivFDKSolverType", "KivEnum", C, "", "KivFDKSolverType X = FDK_Solver_Complex;"},
    {"KivKinAnlSolverOptions", "KivOprSetMechSolver", C, "", "KivKinAnlSolverOptions X = {};"},
    {"KivKinSolverType", "KivEnum", C, "", "KivKinSolverType X = KinSolOff;"},
    {"KivKinStudy", "KivMechStudyBase", C, "", "KivKinStudy X = { Gravity = {0, -9.81, 0}; };"},
    {"KivMechObjectExcluder", "KivOprSetMechSolver", C, "", "KivMechObjectExcluder X = {};"},
    {"KivMechOpr", "KivMechOprBase", A, "", ""},
    {"KivMechOprBase", "KivOperation", A, "", ""},
    {"KivMechOprDeprecated", "KivMechOprBase", A, "", ""},
    {"KivMechOprInvDynAnl", "KivMechOpr", C, "",
     "KivMechStudy S = { KivMechOprInvDynAnl X = { KivMechOprKinAnl &K = "
     "Main.OfKivMechOprInvDynAnl.S.Kinematics; }; Gravity = {0, -9.81, 0}; };"},
    {"KivMechOprInvMuscleDynAnl", "KivMechOprInvDynAnl", C, "",
     "KivMechStudy S = { KivMechOprInvMuscleDynAnl X = { KivMechOprKinAnl &K = "
     "Main.OfKivMechOprInvMuscleDynAnl.S.Kinematics; }; Gravity = {0, -9.81, "
     "0}; };"},
    {"KivMechOprKinAnl", "KivMechOpr", C, "",
     "KivMechStudy S = { KivMechOprKinAnl X = {}; Gravity = {0, -9.81, 0}; };"},
    {"KivMechOprSubProcess", "KivMechOprBase", A, "", ""},
    {"KivMechOutputFileBase", "KivOutputFileBase", A, "Mechanical Output File", ""},
    {"KivMechOutputFileEquilEqExport", "KivMechOutputFileBase", C, "",
     "KivMechStudy S = { KivMechOutputFileEquilEqExport X = { FileName = \"eq.txt\"; }; Gravity = {0, -9.81, "
     "0}; };"},
    {"KivMechOutputFileForceExport", "KivMechOutputFileBase", C, "",
     "KivMechStudy S = { KivMechOutputFileForceExport X = { FileName = \"forces.txt\"; }; Gravity = {0, "
     "-9.81, 0}; };"},
    {"KivMechStudy", "KivKinStudy", C, "", "KivMechStudy X = { Gravity = {0, -9.81, 0}; };"},
    {"KivMechStudy1", "KivMechStudyBase", C, "", ""},
    {"KivMechStudyBase", "KivTimeStudy", C, "", "KivMechStudyBase X = { Gravity = {0, -9.81, 0}; };"},
    {"KivMechStudyModelInfo", "KivOperation", A, "", ""},
    {"KivMuscleRecruitmentSolver", "KivEnum", C, "", "KivMuscleRecruitmentSolver X = MinMaxZIVorQP;"},
    {"KivOprSetForceDepKin", "KivOprSetMechSolver", A, "", ""},
    {"KivOprSetKinematics", "KivOprSetMechSolver", C, "", "KivOprSetKinematics X = {};"},
    {"KivOprSetMechSolver", "KivOprSet", A, "", ""},
    {"KivOprSetMechStudyRefFrame", "KivOprSetMechSolver", A, "", ""},
    {"KivOprSetMuscleRecruitment", "KivOprSetMechSolver", A, "", ""},
    {"KivOprSetMuscleRecruitmentNormalization", "KivOprSetMechSolver", A, "", ""},
    {"KivOprSetNLEqSolver", "KivOprSetSolver", C, "", "KivOprSetNLEqSolver X = {};"},
    {"KivOprSetNLEqSolverCont", "KivOprSetNLEqSolver", C, "", "KivOprSetNLEqSolverCont X = {};"},
    {"KivOprSetNLEqSolverNewton", "KivOprSetNLEqSolver", C, "", "KivOprSetNLEqSolverNewton X = {};"},
};

// Marks the two rows that break the table's general rules: the library list must not hold them,
// and the model test skips them although their kind is C.
bool Unlisted(const StudyClassRow& row) {
    // The copy into a std::string makes the comparisons below compare characters; two const char
    // pointers would compare addresses.
    const std::string name = row.name;
    return name == "KivMechStudy1" || name == "KivanoStudy1";
}

// The opening of a model, with Main left unclosed on purpose. Whoever appends to it must end the
// text with the closing "};", as both model tests do.
const char* const kStudyPrelude = "Main = {\n"
                                  "  KivFixedRefFrame G = {};\n"
                                  "  KivSeg S = { Mass = 1; Jii = {1, 1, 1}; };\n";

// Adds only a wider class lookup to the driver fixture; loading, finding objects and the log come
// from the base.
class StudyClassTableTest : public drivertest::DriverAppTest {
protected:
    // The old study classes are filed under no name; their accessors still answer.
    static const KivRuntimeClass* Descriptor(const std::string& name) {
        // The two names are answered from the classes themselves before any lookup by name,
        // because a search in the registry would not find them and every test that walks the whole
        // table would get null.
        if (name == "KivMechStudy1")
            return KivMechStudy1::GetRuntimeClass();
        if (name == "KivanoStudy1")
            return KivanoStudy1::GetRuntimeClass();
        // This function hides the base's function of the same name, so the qualified call is what
        // keeps it from calling itself.
        if (const KivRuntimeClass* found = DriverAppTest::Descriptor(name))
            return found;
        // Last resort for names the base lookup does not find. The result can still be null, which
        // the callers that assert on it report as a missing class.
        return ALibraryRegistry::Instance().FindDeclarable(name.c_str());
    }
};

} // namespace

TEST_F(StudyClassTableTest, EveryRowHasItsDescriptorInTheMechanicalLibrary) {
    // Guards the totals further down: a row added or dropped fails here first, with a plain count.
    ASSERT_EQ(std::size(kStudyRows), 39u);
    // Kept in a local because the two references below point into it and are used until the end of
    // the loop.
    const LibraryListings listings = ListedClasses();
    // A multiset keeps repeats, so a class listed twice counts as 2 and fails the comparison with
    // 1; a plain set would hide the repeat.
    const std::multiset<const KivRuntimeClass*>& mechanicalList = listings.mechanical;
    const std::multiset<const KivRuntimeClass*>& otherLists = listings.other;
    int listed = 0;
    int described = 0;
    for (const StudyClassRow& row : kStudyRows) {
        SCOPED_TRACE(row.name);
        const KivRuntimeClass* descriptor = Descriptor(row.name);
        // Stops the whole test, not just this row, since the next lines dereference the pointer.
        ASSERT_NE(descriptor, nullptr) << "not registered";
        ExpectDescriptor(*descriptor, row.name, row.kind, row.base, row.description);
        described += *row.description != '\0' ? 1 : 0;
        // Holds for the two unlisted classes as well, so their absence from the list cannot be
        // read from this flag.
        EXPECT_FALSE(descriptor->IsExcludedFromClassLists());
        EXPECT_FALSE(descriptor->HasMembersDetailed());
        EXPECT_FALSE(descriptor->IsDeclaredDetailed());
        // Both factories must be present for every row, including the kinds a model cannot create;
        // a non-null factory therefore does not tell that a class is creatable.
        EXPECT_NE(descriptor->GetInternalFactory(), nullptr);
        EXPECT_NE(descriptor->GetReferenceFactory(), nullptr);
        EXPECT_EQ(otherLists.count(descriptor), 0u) << "listed by another library";
        EXPECT_EQ(mechanicalList.count(descriptor), Unlisted(row) ? 0u : 1u);
        listed += static_cast<int>(mechanicalList.count(descriptor));
    }
    // 39 rows less the two that Unlisted names.
    EXPECT_EQ(listed, 37);
    // The one described class is KivMechOutputFileBase, "Mechanical Output File".
    EXPECT_EQ(described, 1);
    // The old study classes are filed under no name.
    EXPECT_EQ(ALibraryRegistry::Instance().FindCreatable("KivMechStudy1"), nullptr);
    EXPECT_EQ(ALibraryRegistry::Instance().FindCreatable("KivanoStudy1"), nullptr);
}

TEST_F(StudyClassTableTest, StudiesAndInverseMuscleAnalysesAreTheDeepestClasses) {
    // The six classes that studies and operations share, outermost first. Chains run from the root
    // down to the class itself.
    const std::vector<std::string> root = {"KivObjectGeneral", "KivObjectTreeElement",
                                           "KivObject",        "KivRealObject",
                                           "KivFolder",        "KivConfigFolder"};
    std::vector<std::string> study = root;
    study.insert(study.end(), {"KivStudy", "KivTimeStudy", "KivMechStudyBase", "KivKinStudy", "KivanoStudy"});
    EXPECT_EQ(Names(Descriptor("KivanoStudy")->GetAncestors()), study);
    // KivanoStudy, KivMechStudy and KivanoCalibrationStudy share the base KivKinStudy, so only the
    // last entry changes between these checks.
    study.back() = "KivMechStudy";
    EXPECT_EQ(Names(Descriptor("KivMechStudy")->GetAncestors()), study);
    study.back() = "KivanoCalibrationStudy";
    EXPECT_EQ(Names(Descriptor("KivanoCalibrationStudy")->GetAncestors()), study);
    // Six root entries put KivStudy at index 6 and KivKinStudy at index 9. Replacing that one
    // gives the other branch: KivMechStudyBase, KivMechStudy1, KivanoStudy1. A class added to the
    // root list would shift this index.
    study[9] = "KivMechStudy1";
    study.back() = "KivanoStudy1";
    EXPECT_EQ(Names(Descriptor("KivanoStudy1")->GetAncestors()), study);

    std::vector<std::string> analysis = root;
    analysis.insert(analysis.end(), {"KivOperation", "KivMechOprBase", "KivMechOpr", "KivMechOprInvDynAnl",
                                     "KivMechOprInvMuscleDynAnl"});
    EXPECT_EQ(Names(Descriptor("KivMechOprInvMuscleDynAnl")->GetAncestors()), analysis);
    // Six root entries plus five make 11, the same length as the study chains, and the loop below
    // uses it as the upper limit for every row.
    ASSERT_EQ(analysis.size(), 11u);
    for (const StudyClassRow& row : kStudyRows)
        EXPECT_LE(Descriptor(row.name)->GetAncestors().size(), 11u) << row.name;
}

TEST_F(StudyClassTableTest, IsAAnswersBetweenStudiesOperationsAndSettings) {
    // The false answers matter as much as the true ones. KivanoStudy1 and KivKinStudy meet only at
    // KivMechStudyBase, so neither is the other. KivOprSetNLEqSolverNewton reaches KivOprSetSolver
    // in two steps, through KivOprSetNLEqSolver, and never passes KivOprSetMechSolver.
    const IsA cases[] = {
        {"KivanoStudy1", "KivKinStudy", false},
        {"KivanoStudy1", "KivanoStudy", false},
        {"KivanoStudy1", "KivMechStudy1", true},
        {"KivanoStudy1", "KivMechStudyBase", true},
        {"KivanoLigamentLenCalOpr", "KivMechOpr", true},
        {"KivanoLigamentLenCalOpr", "KivMechOprKinAnl", false},
        {"KivanoMusFibAndTenLenCalOpr", "KivMechOpr", true},
        {"KivanoMusFibAndTenLenCalOpr", "KivMechOprKinAnl", false},
        {"KivanoMusTenLenCalOpr", "KivMechOpr", true},
        {"KivanoMusTenLenCalOpr", "KivMechOprKinAnl", false},
        {"KivMechOprInvMuscleDynAnl", "KivMechOprInvDynAnl", true},
        {"KivOprSetKinematics", "KivOprSetMechSolver", true},
        {"KivOprSetKinematics", "KivOprSet", true},
        {"KivOprSetKinematics", "KivOperation", false},
        {"KivKinAnlSolverOptions", "KivOprSetMechSolver", true},
        {"KivKinAnlSolverOptions", "KivOprSet", true},
        {"KivKinAnlSolverOptions", "KivOperation", false},
        {"KivMechObjectExcluder", "KivOprSetMechSolver", true},
        {"KivMechObjectExcluder", "KivOprSet", true},
        {"KivMechObjectExcluder", "KivOperation", false},
        {"KivOprSetNLEqSolverNewton", "KivOprSetSolver", true},
        {"KivOprSetNLEqSolverNewton", "KivOprSetMechSolver", false},
        {"KivOprSetNLEqSolverCont", "KivOprSetSolver", true},
        {"KivOprSetNLEqSolverCont", "KivOprSetMechSolver", false},
    };
    for (const IsA& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " is a " + c.base);
        const KivRuntimeClass* derived = Descriptor(c.name);
        const KivRuntimeClass* base = Descriptor(c.base);
        ASSERT_NE(derived, nullptr);
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(derived->IsDerivedFrom(base), c.answer);
    }
}

TEST_F(StudyClassTableTest, AModelWithOneObjectOfEveryCreatableClassLoads) {
    std::string model = kStudyPrelude;
    std::vector<const StudyClassRow*> created;
    for (const StudyClassRow& row : kStudyRows) {
        // Of the 25 rows of kind C the two unlisted ones drop out, which leaves the 23 expected
        // below.
        if (row.kind != C || Unlisted(row))
            continue;
        // Catches a row without a declaration here, by name; otherwise it would only give an empty
        // folder and a failed lookup later.
        ASSERT_NE(std::string(row.declaration), "") << row.name;
        created.push_back(&row);
        // Each object gets a folder of its own, so all of them can be called X, or S for the
        // enclosing study, without clashing.
        model += std::string("  KivFolder Of") + row.name + " = { " + row.declaration + " };\n";
    }
    // KivMechOprBase and KivMechOpr cannot be created, but a reference can be typed by them: both
    // are bound here to the Kinematics member of the KivMechStudy object. The text then closes the
    // folder and Main.
    model += "  KivFolder Refs = { KivMechOprBase &B = Main.OfKivMechStudy.X.Kinematics; "
             "KivMechOpr &O = Main.OfKivMechStudy.X.Kinematics; };\n};\n";
    EXPECT_EQ(created.size(), 23u);
    const auto stopped = LoadText(model);
    // The message is only built when the assertion fails, that is when stopped holds a value, so
    // dereferencing it there is valid.
    ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
    for (const StudyClassRow* row : created) {
        SCOPED_TRACE(row->name);
        const std::string name = row->name;
        // Analyses and exports live inside a study S.
        const bool inStudy = std::string(row->declaration).starts_with("KivMechStudy S");
        // KivanoStudy gives "OfKivanoStudy.X", and KivMechOprKinAnl gives
        // "OfKivMechOprKinAnl.S.X".
        const std::string path = "Of" + name + (inStudy ? ".S.X" : ".X");
        KivObject* object = Find(path.c_str());
        ASSERT_NE(object, nullptr);
        // Compares the object's own class, so an object of a base or derived class does not pass.
        EXPECT_EQ(object->GetDynamicRuntimeClass()->GetClassName(), name);
    }
}

TEST_F(StudyClassTableTest, AbstractAndOldStudyClassesCreateNothing) {
    struct Case {
        const char* declaration;
        // A part of the message, searched for as a substring, so text around it does not matter.
        const char* error;
    };
    // Two different refusals: the old classes fail as if the name were unknown, while an abstract
    // class is recognised and refused by name.
    const Case cases[] = {
        {"KivMechStudy1 X = {};", "Class name expected"},
        {"KivanoStudy1 X = {};", "Class name expected"},
        {"KivMechOpr X = {};",
         "Objects of class 'KivMechOpr' cannot be created because it is an abstract class"},
        {"KivanoMusTenLenCalOpr X = {};",
         "Objects of class 'KivanoMusTenLenCalOpr' cannot be created because it is an abstract class"},
        {"KivOprSetMechSolver X = {};",
         "Objects of class 'KivOprSetMechSolver' cannot be created because it is an abstract class"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        // Each case is a complete model with a single bad declaration, so one error cannot mask
        // another.
        const std::string error = LoadError(std::string(kStudyPrelude) + "  " + c.declaration + "\n};\n");
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}
