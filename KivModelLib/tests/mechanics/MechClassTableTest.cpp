// The mechanical and kinematic classes of the language as a table: each class's registered base,
// kind and description, the library that lists it, the depth of the class tree, the is-a
// answers, what a model may create or type a reference by, and a model that declares one object
// of every creatable class.

#include "KivModelLib/tests/DriverTestSupport.h"

#include "KivModelLib/ALibInitKivModelLib.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivRuntimeClass.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// One expected class. The first test holds the name, base, kind and description against the
// registered descriptor, the ancestor test needs just the name to measure depth, and the last test
// pastes the declaration into a generated model and looks the object up again. A new class
// therefore takes a row in the table below plus a new value for the asserted row count, and for
// the creatable count as well if its kind is C.
struct ClassRow {
    // Serves as the lookup key for the descriptor, as the tail of the folder name in the generated
    // model and as the expected runtime class name, so it has to match the registered spelling
    // exactly.
    const char* name;
    // The direct base, not just some ancestor: KivSeg gives KivMovingRefFrame, although
    // KivPositionedRefFrame and KivRefFrame are above it as well.
    const char* base;
    // Selects which factories the first test expects and whether the last test creates an object:
    // C rows need a declaration that loads, while A and H rows are skipped there.
    KivClassKind kind;
    // The text registered for this very class. It stays empty for a class without one, even where
    // the base has a text, as with KivKinDriver under KivKinEqDriver.
    const char* description;
    // A declaration of an object of the class named X in the fixture below; empty for classes a
    // model cannot create.
    const char* declaration;
};

using drivertest::A;
using drivertest::C;
using drivertest::H;

// The rows, in the table's order. The declarations use the fixture's segments S and T (with
// nodes S.N and T.N), the fixed frame G and the measure Lin.
const ClassRow kMechRows[] = {
    {"KivCylindricalJoint", "KivStdJoint", C, "",
     "KivCylindricalJoint X = { Axis = z; KivRefFrame &A = Main.S.N; KivRefFrame &B = Main.T.N; };"},
    {"KivEnumFourierSerieType", "KivEnum", C, "", "KivEnumFourierSerieType X = Sin;"},
    {"KivFixedRefFrame", "KivRefFrame", C, "Fixed Reference Frame",
     "KivFixedRefFrame X = { Origin = {1, 0, 0}; };"},
    {"KivJoint", "KivKinMeasureOrg", A, "Joint", ""},
    {"KivKinCoM", "KivKinLinear", C, "", "KivKinCoM X = { KivSeg &A = Main.S; KivSeg &B = Main.T; };"},
    {"KivKinDriver", "KivKinEqDriver", C, "", "KivKinDriver X = { KivKinMeasure &M = Main.Lin; };"},
    {"KivKinDriverMarker", "KivKinDriver", C, "", "KivKinDriverMarker X = { KivRefFrame &F = Main.S.N; };"},
    {"KivKinEq", "KivKinMeasureOrg", C, "Kinematic constraints",
     "KivKinEq X = { KivKinMeasure &M = Main.Lin; };"},
    {"KivKinEqDriver", "KivKinEq", C, "Driver", "KivKinEqDriver X = { KivKinMeasure &M = Main.Lin; };"},
    {"KivKinEqFourierDriver", "KivKinEqDriver", C, "",
     "KivKinEqFourierDriver X = { KivKinMeasure &M = Main.Lin; MeasureOrganizer = {0}; Type = Cos; Freq = 1; "
     "A = {{1, 2}}; B = {{0, 0}}; };"},
    {"KivKinEqInterPolDriver", "KivKinEqDriver", C, "",
     "KivKinEqInterPolDriver X = { KivKinMeasure &M = Main.Lin; MeasureOrganizer = {0}; Type = "
     "PiecewiseLinear; "
     "T = {0, 1}; Data = {{0, 1}}; };"},
    {"KivKinEqPolynomialDriver", "KivKinEqDriver", C, "",
     "KivKinEqPolynomialDriver X = { KivKinMeasure &M = Main.Lin; MeasureOrganizer = {1}; PolyCoef = {{1, "
     "2}}; };"},
    {"KivKinEqSimpleDriver", "KivKinEqDriver", C, "",
     "KivKinEqSimpleDriver X = { KivKinMeasure &M = Main.Lin; DriverVel = {0, 0, 0}; };"},
    {"KivKinEqType", "KivEnum", C, "", "KivKinEqType X = {Hard, Soft};"},
    {"KivKinLinear", "KivKinMeasureReal", C, "",
     "KivKinLinear X = { KivRefFrame &A = Main.S; KivRefFrame &B = Main.T; };"},
    {"KivKinLinear2", "KivKinMeasureReal", C, "", "KivKinLinear2 X = { KivRefFrame &A = Main.S.N; };"},
    {"KivKinLinearType", "KivEnum", C, "", "KivKinLinearType X = SphericalCoord;"},
    {"KivKinMeasure", "KivKinMeasureBase", A, "Kinematic Measure", ""},
    {"KivKinMeasureBase", "KivMechObject", H, "", ""},
    {"KivKinMeasureCombBase", "KivKinMeasure", A, "Combined Kinematic Measure", ""},
    {"KivKinMeasureFunComb1", "KivKinMeasureCombBase", C, "",
     "KivKinMeasureFunComb1 X = { Functions = {&None, &None, &None}; KivKinMeasure &M = Main.Lin; };"},
    {"KivKinMeasureLinComb", "KivKinMeasureCombBase", C, "",
     "KivKinMeasureLinComb X = { OutDim = 1; Coef = {{1, 1, 1}}; KivKinMeasure &M = Main.Lin; };"},
    {"KivKinMeasureNormComb", "KivKinMeasureCombBase", C, "",
     "KivKinMeasureNormComb X = { KivKinMeasure &M = Main.Lin; };"},
    {"KivKinMeasureOrg", "KivKinMeasureCombBase", C, "",
     "KivKinMeasureOrg X = { MeasureOrganizer = {2, 0}; KivKinMeasure &M = Main.Lin; };"},
    {"KivKinMeasureProd", "KivKinMeasureCombBase", C, "",
     "KivKinMeasureProd X = { OutDim = 1; Coef = {{0, 0, 0}}; Type = PiecewiseLinear; T = {0, 1}; Data = "
     "{{1, 2}}; "
     "KivKinMeasure &M = Main.Lin; };"},
    {"KivKinMeasureQuadComb", "KivKinMeasureLinComb", C, "",
     "KivKinMeasureQuadComb X = { OutDim = 1; CoefQuadTensor = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; "
     "KivKinMeasure &M = Main.Lin; };"},
    {"KivKinMeasureReal", "KivKinMeasure", A, "Real Kinematic Measure", ""},
    {"KivKinMeasureUsr", "KivKinMeasureBase", A, "", ""},
    {"KivKinMotion", "KivKinDriver", C, "", "KivKinMotion X = { KivKinMeasure &M = Main.Lin; };"},
    {"KivKinRotational", "KivKinMeasureReal", C, "",
     "KivKinRotational X = { Type = RotAxesAngles; KivRefFrame &A = Main.G; KivRefFrame &B = Main.S; };"},
    {"KivKinRotationalType", "KivEnum", C, "", "KivKinRotationalType X = PlanarAngles;"},
    {"KivMechObject", "Kiv3DObject", A, "", ""},
    {"KivMovingRefFrame", "KivPositionedRefFrame", A, "", ""},
    {"KivPositionedRefFrame", "KivRefFrame", A, "Positioned Reference Frame", ""},
    {"KivPrismaticJoint", "KivCylindricalJoint", C, "",
     "KivPrismaticJoint X = { Axis = x; KivRefFrame &A = Main.S.N; KivRefFrame &B = Main.T.N; };"},
    {"KivRefFrame", "KivMechObject", A, "Reference Frame", ""},
    {"KivRefFrameAxis", "KivEnum", C, "", "KivRefFrameAxis X = {x, z};"},
    {"KivRefNode", "KivPositionedRefFrame", C, "",
     "KivSeg X = { Mass = 1; Jii = {1, 1, 1}; KivRefNode N = {}; };"},
    {"KivRevoluteJoint", "KivCylindricalJoint", C, "",
     "KivRevoluteJoint X = { Axis = z; KivRefFrame &A = Main.S.N; KivRefFrame &B = Main.T.N; };"},
    {"KivSeg", "KivMovingRefFrame", C, "Segment", "KivSeg X = { Mass = 2; Jii = {1, 2, 3}; };"},
    {"KivSphericalJoint", "KivStdJoint", C, "",
     "KivSphericalJoint X = { KivRefFrame &A = Main.S.N; KivRefFrame &B = Main.T.N; };"},
    {"KivStdJoint", "KivJoint", C, "Standard Joint",
     "KivStdJoint X = { KivRefFrame &A = Main.S.N; KivRefFrame &B = Main.T.N; };"},
    {"KivTransSphericalJoint", "KivSphericalJoint", C, "",
     "KivTransSphericalJoint X = { KivRefFrame &A = Main.S.N; KivRefFrame &B = Main.T.N; };"},
    {"KivUniversalJoint", "KivStdJoint", C, "",
     "KivUniversalJoint X = { Axis1 = x; Axis2 = y; KivRefFrame &A = Main.S.N; KivRefFrame &B = Main.T.N; "
     "};"},
    {"KivVarRef", "KivVar", C, "", "KivVar Target = 2; KivVarRef X = Main.OfKivVarRef.Target;"},
};

using MechClassTableTest = drivertest::DriverAppTest;

} // namespace

// Checks each row in two directions: the descriptor found by name must carry the row's data, and
// that same descriptor must turn up in the listing of the mechanical library and in no other.
TEST_F(MechClassTableTest, EveryRowHasItsBaseKindAndOwnDescriptionInTheMechanicalLibrary) {
    // Pins the table's size, so that a row dropped by accident fails here instead of silently
    // shrinking what the loops below cover.
    ASSERT_EQ(std::size(kMechRows), 45u);
    // Kept in a named local because the two references below point into it and are used until the
    // end of the loop.
    const LibraryListings listings = ListedClasses();
    // A multiset keeps duplicates, so a class the library lists twice counts as 2 and fails the
    // comparison with 1; a plain set would hide that.
    const std::multiset<const KivRuntimeClass*>& mechanicalList = listings.mechanical;
    const std::multiset<const KivRuntimeClass*>& otherLists = listings.other;
    for (const ClassRow& row : kMechRows) {
        SCOPED_TRACE(row.name);
        const KivRuntimeClass* descriptor = Descriptor(row.name);
        // The descriptor is dereferenced from here on, so a missing class has to stop the test.
        // That ends the whole test, not just this row: the rows after it go unchecked until the
        // class is registered.
        ASSERT_NE(descriptor, nullptr) << "not registered";
        ExpectDescriptor(*descriptor, row.name, row.kind, row.base, row.description);
        // The count goes by pointer, so the list must hold the very descriptor that the lookup by
        // name returned; another descriptor with the same name would not count.
        EXPECT_EQ(mechanicalList.count(descriptor), 1u) << "not in the mechanical library's list";
        EXPECT_EQ(otherLists.count(descriptor), 0u) << "listed by another library";
        // Factories by kind: the hidden base has only its internal one.
        EXPECT_EQ(descriptor->GetScriptFactory() != nullptr, row.kind == C);
        // Required whatever the kind. Together with the checks around it this gives a C class
        // three factories, an A class the internal and the reference one, and the H class the
        // internal one alone.
        EXPECT_NE(descriptor->GetInternalFactory(), nullptr);
        EXPECT_EQ(descriptor->GetReferenceFactory() != nullptr, row.kind != H);
    }
}

// Follows two full chains from the root, then measures depth over the whole table and finally asks
// is-a questions within and across the branches. Inserting or removing a class between the root
// and the table's classes shifts the chains and the depths together.
TEST_F(MechClassTableTest, AncestorChainsAndIsAAnswers) {
    // Root first and ending with the class itself: twelve names for KivSeg. The order matters,
    // since the vectors are compared element by element.
    const std::vector<std::string> segment = {
        "KivObjectGeneral", "KivObjectTreeElement",  "KivObject",         "KivRealObject",
        "KivFolder",        "KivConfigFolder",       "Kiv3DObject",       "KivMechObject",
        "KivRefFrame",      "KivPositionedRefFrame", "KivMovingRefFrame", "KivSeg"};
    ASSERT_NE(Descriptor("KivSeg"), nullptr);
    EXPECT_EQ(Names(Descriptor("KivSeg")->GetAncestors()), segment);
    // Shares its first eight names with the chain above and parts from it after KivMechObject:
    // measures and joints continue through KivKinMeasureBase, frames through KivRefFrame. The
    // negative is-a answers between the two families below follow from this split.
    const std::vector<std::string> joint = {"KivObjectGeneral",
                                            "KivObjectTreeElement",
                                            "KivObject",
                                            "KivRealObject",
                                            "KivFolder",
                                            "KivConfigFolder",
                                            "Kiv3DObject",
                                            "KivMechObject",
                                            "KivKinMeasureBase",
                                            "KivKinMeasure",
                                            "KivKinMeasureCombBase",
                                            "KivKinMeasureOrg",
                                            "KivJoint",
                                            "KivStdJoint",
                                            "KivCylindricalJoint",
                                            "KivRevoluteJoint"};
    ASSERT_NE(Descriptor("KivRevoluteJoint"), nullptr);
    EXPECT_EQ(Names(Descriptor("KivRevoluteJoint")->GetAncestors()), joint);
    // KivPrismaticJoint is a sibling of KivRevoluteJoint under KivCylindricalJoint, so its chain
    // differs in the last name alone and can be made from a copy.
    std::vector<std::string> prismatic = joint;
    prismatic.back() = "KivPrismaticJoint";
    EXPECT_EQ(Names(Descriptor("KivPrismaticJoint")->GetAncestors()), prismatic);
    int deepest = 0;
    // An unregistered class is passed over here rather than dereferenced; the first test is the
    // one that reports it.
    for (const ClassRow& row : kMechRows)
        if (const KivRuntimeClass* descriptor = Descriptor(row.name))
            deepest = std::max(deepest, descriptor->GetDepth());
    // Depth counts the steps below the root, which itself has depth 0. KivRevoluteJoint has
    // sixteen names in its chain and so depth 15.
    EXPECT_EQ(deepest, 15); // sixteen classes root first
    // The maximum alone would be met by a single class. These three reach it along other paths:
    // KivTransSphericalJoint through KivSphericalJoint, the other two through KivKinEq and
    // KivKinDriver.
    for (const char* name : {"KivTransSphericalJoint", "KivKinDriverMarker", "KivKinMotion"})
        EXPECT_EQ(Descriptor(name)->GetDepth(), 15) << name;

    // Each entry gives a class, a possible ancestor and the expected answer. The false ones mark
    // where branches part: KivKinMeasureUsr derives straight from KivKinMeasureBase and so
    // bypasses KivKinMeasure, and KivRefNode shares KivPositionedRefFrame with KivSeg but not
    // KivMovingRefFrame.
    const IsA cases[] = {
        {"KivRevoluteJoint", "KivKinMeasure", true},
        {"KivRevoluteJoint", "KivKinMeasureOrg", true},
        {"KivRevoluteJoint", "KivRefFrame", false},
        {"KivKinEq", "KivKinMeasure", true},
        {"KivKinEq", "KivKinMeasureOrg", true},
        {"KivKinEq", "KivRefFrame", false},
        {"KivKinMotion", "KivKinMeasure", true},
        {"KivKinMotion", "KivKinMeasureOrg", true},
        {"KivKinMotion", "KivRefFrame", false},
        {"KivKinDriver", "KivKinEqDriver", true},
        {"KivKinDriver", "KivKinEq", true},
        {"KivKinCoM", "KivKinLinear", true},
        {"KivKinMeasureQuadComb", "KivKinMeasureLinComb", true},
        {"KivKinMeasureUsr", "KivKinMeasureBase", true},
        {"KivKinMeasureUsr", "KivKinMeasure", false},
        {"KivSeg", "KivMovingRefFrame", true},
        {"KivSeg", "KivPositionedRefFrame", true},
        {"KivSeg", "KivRefFrame", true},
        {"KivSeg", "KivKinMeasure", false},
        {"KivRefNode", "KivPositionedRefFrame", true},
        {"KivRefNode", "KivMovingRefFrame", false},
        {"KivFixedRefFrame", "KivPositionedRefFrame", false},
        {"KivFixedRefFrame", "KivMovingRefFrame", false},
        {"KivVarRef", "KivVar", true},
        {"KivVarRef", "KivMechObject", false},
    };
    for (const IsA& c : cases)
        ExpectIsA(c);
}

// Walks up two lines of descent in which a class and its ancestors differ in their text, so a
// lookup that fell back to the base would show. KivKinDriver would then answer "Driver", and
// KivRevoluteJoint, past the equally empty KivCylindricalJoint, "Standard Joint".
TEST_F(MechClassTableTest, DescriptionsAreNotInherited) {
    EXPECT_EQ(Descriptor("KivKinDriver")->GetDescription(), "");
    EXPECT_EQ(Descriptor("KivKinEqDriver")->GetDescription(), "Driver");
    EXPECT_EQ(Descriptor("KivKinEq")->GetDescription(), "Kinematic constraints");
    EXPECT_EQ(Descriptor("KivRevoluteJoint")->GetDescription(), "");
    EXPECT_EQ(Descriptor("KivStdJoint")->GetDescription(), "Standard Joint");
}

// Separates three outcomes: an abstract class may type a reference but not create an object, and
// the hidden base can do neither, because its name is not accepted as a class name at all.
TEST_F(MechClassTableTest, AbstractClassesTypeReferencesAndTheHiddenBaseNeither) {
    // Opens Main without closing it; the loop appends one declaration and the closing brace. S, J
    // and Lin are concrete objects for the references in the cases to point at, and S.N and T.N
    // are the frames that the attempted KivJoint would connect.
    const std::string prefix =
        "Main = {\n"
        "  KivSeg S = { Mass = 1; Jii = {1, 1, 1}; KivRefNode N = { sRel = {0, 1, 0}; }; };\n"
        "  KivSeg T = { Mass = 1; Jii = {1, 1, 1}; r0 = {0, 1, 0}; KivRefNode N = {}; };\n"
        "  KivRevoluteJoint J = { Axis = z; KivRefFrame &A = Main.S.N; KivRefFrame &B = Main.T.N; };\n"
        "  KivKinLinear Lin = { KivRefFrame &A = Main.S; };\n";
    struct Case {
        const char* declaration;
        const char* error; // empty: the model loads
    };
    // The first case binds references of three abstract classes to objects of derived classes. For
    // KivKinMeasureBase the creation and the reference give the same message, which differs from
    // the one for abstract classes.
    const Case cases[] = {
        {"KivFolder F = { KivRefFrame &R = Main.S; KivJoint &J = Main.J; KivKinMeasure &M = Main.Lin; };",
         ""},
        {"KivRefFrame R = {};",
         "Objects of class 'KivRefFrame' cannot be created because it is an abstract class"},
        {"KivJoint J2 = { KivRefFrame &A = Main.S.N; KivRefFrame &B = Main.T.N; };",
         "Objects of class 'KivJoint' cannot be created because it is an abstract class"},
        {"KivKinMeasureBase B = {};", "'KivKinMeasureBase'  :  Class name expected"},
        {"KivFolder F = { KivKinMeasureBase &M = Main.Lin; };",
         "'KivKinMeasureBase'  :  Class name expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        // Every case is a complete model of its own, so a declaration that is refused has no
        // effect on the next one.
        const std::string error = LoadError(prefix + "  " + c.declaration + "\n};\n");
        // The split is needed because searching for an empty text succeeds in any string: without
        // it, the case that must load would pass with whatever error came back. Expected errors
        // are matched as a part of the message, so text around them may vary.
        if (*c.error == '\0')
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// Builds one text from all C rows, loads it once and then looks up every object by path. This
// shows that the declarations are valid side by side, not just that each class has a factory.
TEST_F(MechClassTableTest, AModelWithOneObjectOfEveryCreatableClassLoads) {
    // These four objects carry the names the declarations refer to as Main.G, Main.S, Main.T and
    // Main.Lin; renaming one breaks the rows that use it.
    std::string model = "Main = {\n"
                        "  KivFixedRefFrame G = {};\n"
                        "  KivSeg S = { Mass = 1; Jii = {1, 1, 1}; KivRefNode N = { sRel = {0, 1, 0}; }; };\n"
                        "  KivSeg T = { Mass = 3; Jii = {1, 1, 1}; r0 = {0, 1, 0}; KivRefNode N = {}; };\n"
                        "  KivKinLinear Lin = { KivRefFrame &A = Main.S; };\n";
    int creatable = 0;
    for (const ClassRow& row : kMechRows) {
        if (row.kind != C)
            continue;
        // Converted to a string so that the text is compared and not the pointers. A C row without
        // a declaration would otherwise add an empty folder and fail later with a less direct
        // message.
        ASSERT_NE(std::string(row.declaration), "") << row.name;
        ++creatable;
        // Each object in a folder of its own: the declarations all name their object X.
        model += std::string("  KivFolder Of") + row.name + " = { " + row.declaration + " };\n";
    }
    model += "};\n";
    // The 45 rows less nine of kind A and one of kind H.
    EXPECT_EQ(creatable, 35);
    ASSERT_FALSE(LoadText(model).has_value()) << log.Text();
    // A second pass, since no object exists until the complete text has been loaded.
    for (const ClassRow& row : kMechRows) {
        if (row.kind != C)
            continue;
        SCOPED_TRACE(row.name);
        // A KivRefNode is declared inside a segment, so there X is the KivSeg and the object
        // wanted is its member N: OfKivRefNode.X.N, against OfKivSeg.X for a segment. The path
        // starts below Main.
        const std::string path =
            std::string("Of") + row.name + (std::string(row.name) == "KivRefNode" ? ".X.N" : ".X");
        KivObject* object = Find(path.c_str());
        ASSERT_NE(object, nullptr);
        // Asks the object for its dynamic class, so an object made as one of the row's base
        // classes would fail.
        EXPECT_EQ(object->GetDynamicRuntimeClass()->GetClassName(), row.name);
    }
}
