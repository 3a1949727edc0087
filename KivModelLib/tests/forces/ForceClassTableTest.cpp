// The force, muscle and ligament classes of the language as a table: each class's registered
// base, kind, description, flag and access mark, the library that lists it, the is-a answers
// between forces, muscles, measures and constraints, what a model may create or type a
// reference by, and a model that declares one object of every creatable class. Classes whose
// implementation has not joined the mechanical library yet are left out of the checks and
// listed in the test's output.

#include "KivModelLib/tests/DriverTestSupport.h"

#include "KivModelLib/ALibInitKivModelLib.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivRuntimeClass.h"

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace {

// One row is the expected registration of one class. Base names the direct parent only; the longer
// chains are checked by the is-a and ancestor tests.
struct ForceClassRow {
    const char* name;
    const char* base;
    // A marks an abstract class, which a model can use only as the type of a reference; C marks
    // one that a model can create.
    KivClassKind kind;
    const char* description;
    // Expected answer of IsExcludedFromClassLists. In the table it is true just for
    // KivShortestPathMuscle and KivViaPointMuscle, and not for the classes they derive from.
    bool flag;
    // Expected answer of HasMembersDetailed: whether objects declared inside one of this class get
    // Detailed access. It is true for KivMuscle and the classes below it, and false for the
    // ligaments.
    bool membersDetailed;
    // A declaration of an object of the class named X; empty for classes a model cannot create.
    const char* declaration;
};

using drivertest::A;
using drivertest::C;

// The declarations use the fixture's segment S with node S.N, the fixed frame G, the length Lin
// from G to S.N, the hinge angle J, the muscle Up and the cylinder W.Cyl across the line from G
// to S.N.
const ForceClassRow kForceRows[] = {
    {"KivAppliedForce", "KivForceBase", A, "Applied Force", false, false, ""},
    {"KivConstitutiveModel", "KivMechObject", A, "Constitutive Model", false, false, ""},
    {"KivForce", "KivAppliedForce", C, "", false, false,
     "KivForce X = { KivKinMeasure &M = Main.Lin; F = {1}; };"},
    {"KivForce3D", "KivAppliedForce", C, "", false, false,
     "KivForce3D X = { KivRefFrame &At = Main.S; F = {1, 0, 0}; };"},
    {"KivForceBase", "KivKinMeasureUsr", A, "Force", false, false, ""},
    {"KivForceConBasisCone", "KivForceConstraint", C, "", false, false,
     "KivForceConBasisCone X = { KivReacForce &R = Main.J.Constraints.Reaction; };"},
    {"KivForceConOnMuscleActivity", "KivForceConstraint", A, "", false, false, ""},
    {"KivForceConSimpleBound", "KivForceConstraint", C, "", false, false,
     "KivForceConSimpleBound X = { KivReacForce &R = Main.J.Constraints.Reaction; };"},
    {"KivForceConstraint", "KivMechObject", A, "", false, false, ""},
    {"KivForceConstraintType", "KivEnum", C, "", false, false, "KivForceConstraintType X = NonNegative;"},
    {"KivForceMeasure", "KivMechObject", A, "Force Measure", false, false, ""},
    {"KivForceMomentMeasure", "KivForceMeasure", C, "", false, false,
     "KivForceMomentMeasure X = { IncludeForces = {&Main.Up}; RefPoint = &Main.S; };"},
    {"KivForceMomentMeasure2", "KivForceMomentMeasure", C, "", false, false,
     "KivForceMomentMeasure2 X = { IncludeSegments = {&Main.S}; RefPoint = &Main.G; };"},
    {"KivForceSurfaceContact", "KivAppliedForce", C, "", false, false,
     "KivFixedRefFrame F = { KivSurfSTL A = { FileName = \"tetra.stl\"; }; KivSurfSTL B = { FileName = "
     "\"tetra.stl\"; }; }; KivForceSurfaceContact X = { KivSurface &A = Main.OfKivForceSurfaceContact.F.A; "
     "KivSurface &B = Main.OfKivForceSurfaceContact.F.B; "
     "PressureModule = 1e3; };"},
    {"KivGeneralMuscle", "KivMuscle", C, "General Muscle", false, true,
     "KivGeneralMuscle X = { KivKinMeasure &M = Main.J; KivMuscleModel Model = { F0 = 10; }; };"},
    {"KivLigament", "KivAppliedForce", C, "Ligament", false, false,
     "KivLigament X = { KivKinMeasure &M = Main.Lin; KivLigamentModelPol Model = { L0 = 1; eps1 = 0.1; F1 = "
     "10; }; };"},
    {"KivLigamentModel", "KivConstitutiveModel", A, "Ligament Model", false, false, ""},
    {"KivLigamentModelPol", "KivLigamentModel", C, "", false, false,
     "KivLigamentModelPol X = { L0 = 1; eps1 = 0.1; F1 = 10; };"},
    {"KivLigamentViaPoint", "KivLigament", C, "", false, false,
     "KivLigamentViaPoint X = { KivRefFrame &A = Main.G; KivRefFrame &B = Main.S.N; "
     "KivLigamentModelPol Model = { L0 = 1; eps1 = 0.1; F1 = 10; }; };"},
    {"KivMetabModelB", "KivMetabModelBase", C, "", false, false, "KivMetabModelB X = {};"},
    {"KivMetabModelBase", "KivConstitutiveModel", A, "Metabolic Energy Model", false, false, ""},
    {"KivMetabModelSimple", "KivMetabModelBase", C, "", false, false, "KivMetabModelSimple X = {};"},
    {"KivMetabModelU", "KivMetabModelBase", C, "", false, false, "KivMetabModelU X = {};"},
    {"KivMoment3D", "KivAppliedForce", C, "", false, false,
     "KivMoment3D X = { KivRefFrame &At = Main.S; M = {0, 0, 1}; };"},
    {"KivMuscle", "KivRecruitedForce", A, "Muscle", false, true, ""},
    {"KivMuscleActivityBound", "KivForceConOnMuscleActivity", C, "", false, false,
     "KivMuscleActivityBound X = { KivGeneralMuscle &M = Main.Up; };"},
    {"KivMuscleActivityConstraint", "KivForceConOnMuscleActivity", C, "", false, false,
     "KivMuscleActivityConstraint X = { KivGeneralMuscle &M = Main.Up; Coef = {{1}}; Const = {0}; };"},
    {"KivMuscleModel", "KivConstitutiveModel", C, "Muscle Model", false, false,
     "KivMuscleModel X = { F0 = 10; };"},
    {"KivMuscleModel2ELin", "KivMuscleModel", C, "", false, false,
     "KivMuscleModel2ELin X = { F0 = 100; Lf0 = 0.1; Lt0 = 0.28; Epsilon0 = 0.05; V0 = 1.0; };"},
    {"KivMuscleModel3E", "KivMuscleModel", C, "", false, false,
     "KivMuscleModel3E X = { F0 = 1000; Lf0 = 0.1; Lt0 = 0.2; Fcfast = 0.3; Epsilon0 = 0.05; Vol0 = 0.002; "
     "};"},
    {"KivMuscleModelUsr1", "KivMuscleModel", C, "", false, false,
     "KivMuscleModelUsr1 X = { F0 = 10; S = 1; };"},
    {"KivMuscleSheet", "KivMuscleViaPointBase", C, "Muscle Sheet", false, true,
     "KivMuscleSheet X = { KivKinSPSheet Sheet = { RefFrames = {{&Main.G}, {&Main.S.N}}; MeshLong = {3}; }; "
     "KivMuscleModel Model = { F0 = 10; }; };"},
    {"KivMuscleShortestPath", "KivMuscleViaPointBase", C, "", false, true,
     "KivMuscleShortestPath X = { KivRefFrame &A = Main.G; KivRefFrame &B = Main.S.N; "
     "KivSurface &C = Main.W.Cyl; SPLine.StringMesh = 4; KivMuscleModel Model = { F0 = 10; }; };"},
    {"KivMuscleViaPoint", "KivMuscleViaPointBase", C, "", false, true,
     "KivMuscleViaPoint X = { KivRefFrame &A = Main.G; KivRefFrame &B = Main.S.N; "
     "KivMuscleModel Model = { F0 = 10; }; };"},
    {"KivMuscleViaPointBase", "KivMuscle", A, "Physiological Muscle", false, true, ""},
    {"KivReacForce", "KivForceBase", C, "Reaction Force", false, false,
     "KivKinLinear M = { KivRefFrame &A = Main.S; KivReacForce X = {}; };"},
    {"KivReacForceType", "KivEnum", C, "", false, false, "KivReacForceType X = {On, Off};"},
    {"KivRecruitedForce", "KivAppliedForce", A, "", false, false, ""},
    {"KivShortestPathMuscle", "KivMuscleShortestPath", C, "Shortest Path Muscle", true, true,
     "KivShortestPathMuscle X = { KivRefFrame &A = Main.G; KivRefFrame &B = Main.S.N; "
     "KivSurface &C = Main.W.Cyl; SPLine.StringMesh = 4; KivMuscleModel Model = { F0 = 10; }; };"},
    {"KivViaPointLigament", "KivLigamentViaPoint", C, "", false, false,
     "KivViaPointLigament X = { KivRefFrame &A = Main.G; KivRefFrame &B = Main.S.N; "
     "KivLigamentModelPol Model = { L0 = 1; eps1 = 0.1; F1 = 10; }; };"},
    {"KivViaPointMuscle", "KivMuscleViaPoint", C, "", true, true,
     "KivViaPointMuscle X = { KivRefFrame &A = Main.G; KivRefFrame &B = Main.S.N; "
     "KivMuscleModel Model = { F0 = 10; }; };"},
};

// The text stops inside Main: each test appends its own declarations and then the closing brace. S
// starts at (0, 1, 0) and its node N lies a further (0, 1, 0) from it, so with S unrotated N is at
// (0, 2, 0) and the line from G passes (0, 1, 0), where the cylinder's frame W also has its x and
// y. Moving S, N or W changes what the wrapping muscles of the table meet.
const char* const kForcePrelude =
    "Main = {\n"
    "  KivFixedRefFrame G = {};\n"
    "  KivSeg S = { Mass = 1; Jii = {1, 1, 1}; r0 = {0, 1, 0}; KivRefNode N = { sRel = {0, 1, 0}; }; };\n"
    "  KivFixedRefFrame H = { KivRefNode N = {}; };\n"
    "  KivFixedRefFrame W = { Origin = {0, 1, -0.5}; KivSurfCylinder Cyl = { Radius = 0.1; Length = 1; }; "
    "};\n"
    "  KivRevoluteJoint J = { Axis = z; KivRefFrame &A = Main.H.N; KivRefFrame &B = Main.S; };\n"
    "  KivKinLinear Lin3 = { KivRefFrame &A = Main.G; KivRefFrame &B = Main.S.N; };\n"
    "  KivKinMeasureNormComb Lin = { KivKinMeasure &M = Main.Lin3; };\n"
    "  KivGeneralMuscle Up = { KivKinMeasure &M = Main.J; KivMuscleModel Model = { F0 = 10; }; };\n";

// Adds the choice of rows to the shared fixture. The tests go through ImplementedRows where they
// walk the table, so a class without a descriptor is passed over there instead of failing each of
// them.
class ForceClassTableTest : public drivertest::DriverAppTest {
protected:
    // The rows whose class the mechanical library implements; the others are listed.
    static std::vector<const ForceClassRow*> ImplementedRows() {
        // The pointers lead into the constant table, so they stay valid after the vector is gone,
        // and the rows keep the table's order.
        std::vector<const ForceClassRow*> rows;
        std::string missing;
        for (const ForceClassRow& row : kForceRows) {
            // A null descriptor is the sign that the class is not registered; the row is then
            // reported by name and left out.
            if (Descriptor(row.name) != nullptr)
                rows.push_back(&row);
            else
                missing += std::string(" ") + row.name;
        }
        // The output is only a notice and fails nothing. The lower limit on the row count in the
        // first test is what stops the checks from quietly shrinking.
        if (!missing.empty())
            std::cout << "Force classes not implemented yet:" << missing << '\n';
        return rows;
    }
};

} // namespace

// Holds every implemented row against its descriptor and against the class lists of the libraries.
// The table's own size is checked first, so that a row lost in an edit is noticed before the loop.
TEST_F(ForceClassTableTest, EveryImplementedRowHasItsDescriptorInTheMechanicalLibrary) {
    // Adding or removing a row means changing this number, and the count of creatable classes
    // below when the row's kind is C: 41 rows are 30 creatable and 11 abstract classes.
    ASSERT_EQ(std::size(kForceRows), 41u);
    int creatable = 0;
    for (const ForceClassRow& row : kForceRows)
        creatable += row.kind == C ? 1 : 0;
    EXPECT_EQ(creatable, 30);
    // The lists are multisets, so a class listed twice shows up as a count of 2 and fails the
    // check for exactly 1 below; a set would hide the duplicate.
    const LibraryListings listings = ListedClasses();
    const std::multiset<const KivRuntimeClass*>& mechanicalList = listings.mechanical;
    const std::multiset<const KivRuntimeClass*>& otherLists = listings.other;
    const std::vector<const ForceClassRow*> rows = ImplementedRows();
    // With 41 rows in the table, at most 8 may lack a descriptor before this fails.
    EXPECT_GE(rows.size(), 33u);
    for (const ForceClassRow* row : rows) {
        SCOPED_TRACE(row->name);
        // ImplementedRows has already found this descriptor, so the assertion mainly guards the
        // dereferences that follow.
        const KivRuntimeClass* descriptor = Descriptor(row->name);
        ASSERT_NE(descriptor, nullptr) << "not registered";
        ExpectDescriptor(*descriptor, row->name, row->kind, row->base, row->description);
        EXPECT_EQ(descriptor->IsExcludedFromClassLists(), row->flag);
        EXPECT_EQ(descriptor->HasMembersDetailed(), row->membersDetailed);
        // The class itself is never declared Detailed, even where its members are; the two marks
        // are separate, and KivGeneralMuscle has the second without the first.
        EXPECT_FALSE(descriptor->IsDeclaredDetailed());
        EXPECT_EQ(mechanicalList.count(descriptor), 1u) << "not in the mechanical library's list";
        EXPECT_EQ(otherLists.count(descriptor), 0u) << "listed by another library";
        // Being creatable in a model comes down to having a script factory: the C rows must have
        // one and the A rows must not. The two factories checked next are required of abstract
        // classes as well.
        EXPECT_EQ(descriptor->GetScriptFactory() != nullptr, row->kind == C);
        EXPECT_NE(descriptor->GetInternalFactory(), nullptr);
        EXPECT_NE(descriptor->GetReferenceFactory(), nullptr);
    }
}

// Pairs true answers with false ones, so that a class hung under the wrong parent is caught from
// both sides. Reaction forces are forces but not applied ones, ligaments are applied but not
// recruited, and models, measures and constraints are mechanical objects outside the force branch.
TEST_F(ForceClassTableTest, IsAAnswersBetweenForcesMeasuresAndConstraints) {
    // Several answers need more than one step up. KivForceMomentMeasure2, for example, reaches
    // KivForceMeasure through KivForceMomentMeasure. The type classes descend from KivEnum and so
    // are not mechanical objects at all.
    const IsA cases[] = {
        {"KivReacForce", "KivForceBase", true},
        {"KivReacForce", "KivKinMeasureUsr", true},
        {"KivReacForce", "KivAppliedForce", false},
        {"KivGeneralMuscle", "KivRecruitedForce", true},
        {"KivGeneralMuscle", "KivAppliedForce", true},
        {"KivGeneralMuscle", "KivMuscle", true},
        {"KivLigament", "KivRecruitedForce", false},
        {"KivViaPointLigament", "KivRecruitedForce", false},
        {"KivForce3D", "KivRecruitedForce", false},
        {"KivMuscleModel3E", "KivMechObject", true},
        {"KivMuscleModel3E", "KivForceBase", false},
        {"KivMetabModelU", "KivMechObject", true},
        {"KivMetabModelU", "KivForceBase", false},
        {"KivLigamentModelPol", "KivMechObject", true},
        {"KivLigamentModelPol", "KivForceBase", false},
        {"KivForceMomentMeasure2", "KivMechObject", true},
        {"KivForceMomentMeasure2", "KivForceBase", false},
        {"KivForceMomentMeasure2", "KivForceMomentMeasure", true},
        {"KivForceMomentMeasure2", "KivForceMeasure", true},
        {"KivMuscleActivityBound", "KivMechObject", true},
        {"KivMuscleActivityBound", "KivForceBase", false},
        {"KivMuscleActivityBound", "KivForceConstraint", true},
        {"KivForceConstraintType", "KivEnum", true},
        {"KivForceConstraintType", "KivMechObject", false},
        {"KivReacForceType", "KivEnum", true},
        {"KivReacForceType", "KivMechObject", false},
    };
    for (const IsA& c : cases)
        ExpectIsA(c);
}

// The via-point muscles are the deepest classes of the table.
TEST_F(ForceClassTableTest, ViaPointMusclesHaveTheLongestAncestorChains) {
    // Both descriptors are required by name here, without the allowance for unregistered classes,
    // since the test has nothing to compare without them.
    const KivRuntimeClass* viaPoint = Descriptor("KivMuscleViaPoint");
    const KivRuntimeClass* twin = Descriptor("KivViaPointMuscle");
    ASSERT_NE(viaPoint, nullptr) << "KivMuscleViaPoint is not registered";
    ASSERT_NE(twin, nullptr) << "KivViaPointMuscle is not registered";
    // The ancestors run from the root down and end with the class itself: 16 names for
    // KivMuscleViaPoint. A class inserted anywhere on this path changes the list, and with it the
    // depth limit below.
    const std::vector<std::string> chain = {"KivObjectGeneral",
                                            "KivObjectTreeElement",
                                            "KivObject",
                                            "KivRealObject",
                                            "KivFolder",
                                            "KivConfigFolder",
                                            "Kiv3DObject",
                                            "KivMechObject",
                                            "KivKinMeasureBase",
                                            "KivKinMeasureUsr",
                                            "KivForceBase",
                                            "KivAppliedForce",
                                            "KivRecruitedForce",
                                            "KivMuscle",
                                            "KivMuscleViaPointBase",
                                            "KivMuscleViaPoint"};
    EXPECT_EQ(Names(viaPoint->GetAncestors()), chain);
    // KivViaPointMuscle is a class of its own, one level below KivMuscleViaPoint, so its chain is
    // the same list with its own name added: 17 names.
    std::vector<std::string> longer = chain;
    longer.push_back("KivViaPointMuscle");
    EXPECT_EQ(Names(twin->GetAncestors()), longer);
    // The relation runs one way. An object of the derived class fits where KivMuscleViaPoint is
    // asked for, but not the reverse.
    EXPECT_TRUE(twin->IsDerivedFrom(viaPoint));
    EXPECT_FALSE(viaPoint->IsDerivedFrom(twin));
    EXPECT_TRUE(twin->IsExcludedFromClassLists());
    EXPECT_FALSE(viaPoint->IsExcludedFromClassLists());
    // A chain of 17 names lies 16 steps below the root, which is the limit here. By the bases in
    // the table KivShortestPathMuscle is just as deep, so neither branch may grow by a level
    // without changing the number.
    for (const ForceClassRow* row : ImplementedRows())
        EXPECT_LE(Descriptor(row->name)->GetDepth(), 16) << row->name;
}

// Loads one model with references typed by abstract classes, which must succeed, and three that
// try to create an object of such a class, which must stop with the message naming it.
TEST_F(ForceClassTableTest, AbstractClassesTypeReferencesButCreateNothing) {
    struct Case {
        const char* declaration;
        const char* error; // empty: the model loads
    };
    // In the first case each reference is typed by an abstract class and points at an object of a
    // creatable class below it: Main.Lig.Model, for instance, is a KivLigamentModelPol seen as a
    // KivLigamentModel.
    const Case cases[] = {
        {"KivFolder F = { KivMuscle &M = Main.Up; KivLigamentModel &L = Main.Lig.Model; "
         "KivAppliedForce &A = Main.Up; KivMetabModelBase &B = Main.Metab; };",
         ""},
        {"KivMuscle X = {};",
         "Objects of class 'KivMuscle' cannot be created because it is an abstract class"},
        {"KivLigamentModel X = {};",
         "Objects of class 'KivLigamentModel' cannot be created because it is an abstract class"},
        {"KivForceMeasure X = {};",
         "Objects of class 'KivForceMeasure' cannot be created because it is an abstract class"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        // Every case gets the same surroundings. Lig and Metab are there for the references of the
        // first case, and the last piece closes the Main that the prelude left open.
        const std::string error = LoadError(
            std::string(kForcePrelude) +
            "  KivLigament Lig = { KivKinMeasure &M = Main.Lin; KivLigamentModelPol Model = { L0 = 1; "
            "eps1 = 0.1; F1 = 10; }; };\n  KivMetabModelSimple Metab = {};\n  " +
            c.declaration + "\n};\n");
        // An empty expectation demands an empty error. Otherwise the expected words need only
        // occur somewhere in the message, so text around them does not matter; a model that loads
        // after all gives an empty error, in which nothing is found, and fails too.
        if (*c.error == '\0')
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// Builds a single model from the declarations of the table, loads it once, and then looks up each
// object by its path. The surface file has to be written before the load, because the declaration
// of KivForceSurfaceContact names it.
TEST_F(ForceClassTableTest, AModelWithOneObjectOfEveryCreatableClassLoads) {
    // The surfaces of the contact: tetrahedra.
    filetest::WriteFile(folder / "tetra.stl", "solid t\n"
                                              "facet normal 0 0 -1\nouter loop\nvertex 0 0 0\nvertex 0 1 0\n"
                                              "vertex 1 0 0\nendloop\nendfacet\n"
                                              "facet normal 0 -1 0\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                                              "vertex 0 0 1\nendloop\nendfacet\n"
                                              "facet normal -1 0 0\nouter loop\nvertex 0 0 0\nvertex 0 0 1\n"
                                              "vertex 0 1 0\nendloop\nendfacet\n"
                                              "facet normal 1 1 1\nouter loop\nvertex 1 0 0\nvertex 0 1 0\n"
                                              "vertex 0 0 1\nendloop\nendfacet\nendsolid t\n");
    // Starts from the shared prelude, whose objects the declarations refer to by full paths such
    // as Main.Up.
    std::string model = kForcePrelude;
    std::vector<const ForceClassRow*> created;
    for (const ForceClassRow* row : ImplementedRows()) {
        if (row->kind != C)
            continue;
        // A creatable row without a declaration would otherwise add an empty folder and fail only
        // later, at the lookup, with a less clear message.
        ASSERT_NE(std::string(row->declaration), "") << row->name;
        created.push_back(row);
        // Nearly every object is called X, so each declaration gets a folder of its own to keep
        // the names apart. The folder's name matters as well: the row of KivForceSurfaceContact
        // refers to its surfaces as Main.OfKivForceSurfaceContact.F.A and .B, and breaks if the
        // prefix changes.
        model += std::string("  KivFolder Of") + row->name + " = { " + row->declaration + " };\n";
    }
    model += "};\n";
    const auto stopped = LoadText(model);
    // One faulty declaration stops the whole model, so the message and the log are printed to show
    // which one it was.
    ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
    for (const ForceClassRow* row : created) {
        SCOPED_TRACE(row->name);
        // The reaction force is declared inside the measure M, so it sits one level deeper than
        // the others: OfKivReacForce.M.X instead of, say, OfKivForce.X.
        const std::string path =
            std::string("Of") + row->name + (std::string(row->name) == "KivReacForce" ? ".M.X" : ".X");
        KivObject* object = Find(path.c_str());
        ASSERT_NE(object, nullptr);
        // The class must be the declared one exactly. A derived or base class in its place would
        // load but fail here.
        EXPECT_EQ(object->GetDynamicRuntimeClass()->GetClassName(), row->name);
    }
    // An object declared inside a general muscle is Detailed, one inside a ligament Normal.
    ASSERT_NE(Find("OfKivGeneralMuscle.X.Model"), nullptr);
    // The model itself is declared the same way in both objects; the access comes from the class
    // around it, true in the membersDetailed column for KivGeneralMuscle and false for
    // KivLigament. Both classes must be implemented for this part, even though the loop above
    // tolerates absent ones.
    EXPECT_EQ(Find("OfKivGeneralMuscle.X.Model")->GetMemberSpec().GetAccess(), AccessLevel::Detailed);
    ASSERT_NE(Find("OfKivLigament.X.Model"), nullptr);
    EXPECT_EQ(Find("OfKivLigament.X.Model")->GetMemberSpec().GetAccess(), AccessLevel::Normal);
}
