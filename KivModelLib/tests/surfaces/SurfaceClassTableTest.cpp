// The surface and wrapping classes of the language as a table: each class's registered base, kind
// and description, the library that lists it, the ancestor chains of the fitted surfaces and the
// shortest-path line, the is-a answers between surfaces, files and path measures, and what a
// model may create or type a reference by.

#include "KivModelLib/tests/DriverTestSupport.h"

#include "KivModelLib/ALibInitKivModelLib.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivRuntimeClass.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Checks the registered surface classes against one hand-written table, so a change in
// registration has to be matched by a change here. The first test walks the table and compares
// each descriptor's base, kind, description, library list and factories. The next two follow
// inheritance, once as complete ancestor chains and once as yes-or-no questions between pairs of
// classes. The last one loads small model texts to see the class kinds take effect in the
// language. Rows marked as not built are passed over while their class is unregistered, and are
// checked in full as soon as it is registered.
struct SurfaceClassRow {
    const char* name;
    const char* base;
    // Decides which factories the first test expects: C has script and reference factories, A has
    // a reference factory but no script one, and H has neither. An internal factory is expected
    // for all three.
    KivClassKind kind;
    const char* description;
    // Whether the class is built yet; a row of a class still to come is checked once it is
    // registered.
    bool built;
};

using drivertest::A;
using drivertest::C;
using drivertest::H;

// Adding, removing or re-marking a row also means updating the totals in the first test: 24 rows,
// split 18 C, 3 A and 3 H, with at least 23 of them checked.
const SurfaceClassRow kSurfaceRows[] = {
    {"KivEnumBoundingBoxType", "KivEnum", C, "", true},
    {"KivFunSurfSTLSize", "KivFun3D", H, "", true},
    {"KivFunSurfSTLVertices", "KivFun3D", H, "", true},
    {"KivFunSurfVertices", "KivFun3D", H, "", true},
    {"KivKinPLine", "KivKinMeasureReal", C, "", true},
    {"KivKinPointSurface", "KivKinMeasureReal", C, "", true},
    {"KivKinSPLine", "KivKinPLine", C, "", true},
    {"KivKinSPSheet", "KivKinPLine", C, "", false},
    {"KivKinSPSheetSolverType", "KivEnum", C, "", true},
    {"KivParamSurf", "KivSurface", A, "", true},
    {"KivParamSurfAnalytical", "KivParamSurf", A, "", true},
    {"KivStyleBoundingBox", "KivStyle", C, "", true},
    {"KivSurface", "KivMechObject", A, "Surface", true},
    {"KivSurfCylinder", "KivParamSurfAnalytical", C, "", true},
    {"KivSurfCylinderFit", "KivSurfCylinder", C, "", true},
    {"KivSurfEllipsoid", "KivParamSurfAnalytical", C, "", true},
    {"KivSurfEllipsoidFit", "KivSurfEllipsoid", C, "", true},
    {"KivSurfFile", "KivFile", C, "Surface File", true},
    {"KivSurfFileArray", "KivSurfFile", C, "Surface File Array", true},
    {"KivSurfFileVar", "KivSurfFile", C, "", true},
    {"KivSurfPlaneFit", "KivSurfEllipsoid", C, "", true},
    {"KivSurfSphere", "KivParamSurfAnalytical", C, "", true},
    {"KivSurfSTL", "KivSurface", C, "", true},
    {"KivSurfTorus", "KivParamSurfAnalytical", C, "", true},
};

// Ordered from the root down, as GetAncestors is expected to return it. These eight names fill
// indices 0 to 7, and the ancestor test relies on that when it replaces an entry by index.
const std::vector<std::string> kMechanicalRoot = {
    "KivObjectGeneral", "KivObjectTreeElement", "KivObject",   "KivRealObject",
    "KivFolder",        "KivConfigFolder",      "Kiv3DObject", "KivMechObject"};

class SurfaceClassTableTest : public drivertest::DriverAppTest {
protected:
    // Whether the row is checked: a built class must be registered, a class still to come is
    // checked once it is.
    static bool Registered(const SurfaceClassRow& row) {
        // The order matters for built rows: they return true without a lookup, so a built class
        // that has lost its registration reaches the assertion in the test and fails there instead
        // of being skipped silently.
        return row.built || Descriptor(row.name) != nullptr;
    }
};

} // namespace

TEST_F(SurfaceClassTableTest, EveryRowHasItsBaseKindAndDescriptionInTheMechanicalLibrary) {
    // Guards the table itself, so that a dropped row cannot reduce the coverage unnoticed.
    ASSERT_EQ(std::size(kSurfaceRows), 24u);
    // Index 0 counts C, 1 counts A and 2 counts H. The counts come from the table alone, so
    // unregistered rows are included.
    int kinds[3] = {0, 0, 0};
    for (const SurfaceClassRow& row : kSurfaceRows)
        ++kinds[row.kind == C ? 0 : row.kind == A ? 1 : 2];
    EXPECT_EQ(kinds[0], 18);
    EXPECT_EQ(kinds[1], 3);
    EXPECT_EQ(kinds[2], 3);

    const LibraryListings listings = ListedClasses();
    // A multiset keeps duplicates, so the count of exactly 1 further down fails for a class listed
    // twice as well as for one not listed.
    const std::multiset<const KivRuntimeClass*>& mechanicalList = listings.mechanical;
    const std::multiset<const KivRuntimeClass*>& otherLists = listings.other;
    int checked = 0;
    for (const SurfaceClassRow& row : kSurfaceRows) {
        if (!Registered(row))
            continue;
        SCOPED_TRACE(row.name);
        ++checked;
        const KivRuntimeClass* descriptor = Descriptor(row.name);
        // Stops the whole test at the first missing class, because the descriptor is dereferenced
        // right after this.
        ASSERT_NE(descriptor, nullptr) << "not registered";
        ExpectDescriptor(*descriptor, row.name, row.kind, row.base, row.description);
        EXPECT_FALSE(descriptor->IsExcludedFromClassLists());
        EXPECT_FALSE(descriptor->HasMembersDetailed());
        EXPECT_FALSE(descriptor->IsDeclaredDetailed());
        EXPECT_EQ(mechanicalList.count(descriptor), 1u) << "not in the mechanical library's list";
        EXPECT_EQ(otherLists.count(descriptor), 0u) << "listed by another library";
        // Factories by kind: the hidden functions have only their internal one.
        EXPECT_EQ(descriptor->GetScriptFactory() != nullptr, row.kind == C);
        EXPECT_NE(descriptor->GetInternalFactory(), nullptr);
        // Abstract classes pass here although they have no script factory: a reference can be
        // typed by a class that cannot be created.
        EXPECT_EQ(descriptor->GetReferenceFactory() != nullptr, row.kind != H);
    }
    // Of the 24 rows one is marked as not built, so 23 must have been checked; the count becomes
    // 24 once that class is registered.
    EXPECT_GE(checked, 23);
}

TEST_F(SurfaceClassTableTest, FittedSurfacesAndTheShortestPathLineAreTheDeepestClasses) {
    std::vector<std::string> fitted = kMechanicalRoot;
    // The chain ends with the class itself, so 8 root names and these 5 make 13.
    fitted.insert(fitted.end(), {"KivSurface", "KivParamSurf", "KivParamSurfAnalytical", "KivSurfEllipsoid",
                                 "KivSurfPlaneFit"});
    ASSERT_EQ(fitted.size(), 13u);
    EXPECT_EQ(Names(Descriptor("KivSurfPlaneFit")->GetAncestors()), fitted);
    // Both fits share their first twelve ancestors, so exchanging the last entry is enough.
    fitted.back() = "KivSurfEllipsoidFit";
    EXPECT_EQ(Names(Descriptor("KivSurfEllipsoidFit")->GetAncestors()), fitted);
    // Index 11 is the direct parent of the fitted class: 8 root names, then KivSurface at 8,
    // KivParamSurf at 9, KivParamSurfAnalytical at 10 and the ellipsoid at 11. Changing the root
    // list would shift this index.
    fitted[11] = "KivSurfCylinder";
    fitted.back() = "KivSurfCylinderFit";
    EXPECT_EQ(Names(Descriptor("KivSurfCylinderFit")->GetAncestors()), fitted);

    std::vector<std::string> line = kMechanicalRoot;
    // The last entry is a placeholder that the loop overwrites with the class being examined.
    line.insert(line.end(), {"KivKinMeasureBase", "KivKinMeasure", "KivKinMeasureReal", "KivKinPLine", ""});
    for (const char* path : {"KivKinSPLine", "KivKinSPSheet"}) {
        // Absence is tolerated for KivKinSPSheet alone, the class whose row is marked as not
        // built.
        if (Descriptor(path) == nullptr && std::string(path) == "KivKinSPSheet")
            continue;
        line.back() = path;
        EXPECT_EQ(Names(Descriptor(path)->GetAncestors()), line);
    }
    ASSERT_EQ(line.size(), 13u);
    for (const SurfaceClassRow& row : kSurfaceRows) {
        // Unregistered rows have no chain to measure and are left out. For the others 13 is an
        // upper bound, counted with the class itself, so a deeper class added to the table fails
        // here.
        if (const KivRuntimeClass* descriptor = Descriptor(row.name)) {
            EXPECT_LE(descriptor->GetAncestors().size(), 13u) << row.name;
        }
    }
}

TEST_F(SurfaceClassTableTest, IsAAnswersBetweenSurfacesFilesAndPathMeasures) {
    // Many pairs are asked in the negative to pin down direction and siblings: a plane fit is an
    // ellipsoid but not an ellipsoid fit, and an ellipsoid is not a plane fit.
    std::vector<IsA> cases = {
        {"KivSurfPlaneFit", "KivSurfEllipsoid", true},
        {"KivSurfPlaneFit", "KivSurfEllipsoidFit", false},
        {"KivSurfCylinderFit", "KivSurfCylinder", true},
        {"KivSurfEllipsoid", "KivSurfPlaneFit", false},
        {"KivKinSPLine", "KivKinPLine", true},
        {"KivKinPLine", "KivKinSPLine", false},
        {"KivKinPointSurface", "KivKinPLine", false},
        {"KivKinPointSurface", "KivKinMeasure", true},
        {"KivStyleBoundingBox", "KivStyle", true},
        {"KivStyleBoundingBox", "KivMechObject", false},
        {"KivFunSurfSTLSize", "KivFun3D", true},
        {"KivFunSurfSTLVertices", "KivSurface", false},
        {"KivSurfSTL", "KivSurface", true},
        {"KivSurfSTL", "KivParamSurf", false},
        {"KivSurfFileArray", "KivFile", true},
        {"KivSurfFileArray", "KivMechObject", false},
        {"KivSurfFileVar", "KivSurfFile", true},
        {"KivSurfFileVar", "KivMechObject", false},
        {"KivFunSurfVertices", "KivFun3D", true},
        {"KivFunSurfVertices", "KivSurface", false},
    };
    // Seven surfaces with four questions each add 28 cases to the 20 above.
    for (const char* surface : {"KivSurfCylinder", "KivSurfEllipsoid", "KivSurfSphere", "KivSurfTorus",
                                "KivSurfCylinderFit", "KivSurfEllipsoidFit", "KivSurfPlaneFit"}) {
        cases.push_back({surface, "KivParamSurfAnalytical", true});
        cases.push_back({surface, "KivSurface", true});
        cases.push_back({surface, "KivMechObject", true});
        cases.push_back({surface, "KivKinMeasure", false});
    }
    // Rows of classes still to come, asked once they are registered.
    const IsA pending[] = {
        {"KivKinSPSheet", "KivKinPLine", true},
        {"KivKinSPSheet", "KivKinSPLine", false},
    };
    // Both names must be registered before the pair is asked, so a pending class neither fails the
    // test nor needs an edit here when it arrives.
    for (const IsA& c : pending)
        if (Descriptor(c.name) != nullptr && Descriptor(c.base) != nullptr)
            cases.push_back(c);
    for (const IsA& c : cases)
        ExpectIsA(c);
}

// The abstract surface bases type references but create nothing; the hidden functions can be
// named neither as an object's class nor as a reference's.
TEST_F(SurfaceClassTableTest, AbstractBasesTypeReferencesAndHiddenFunctionsNeither) {
    // The text leaves Main open; each case adds its declaration and the closing brace. The sphere
    // G.Ball gives the reference cases a real object to point to, one that derives from all three
    // abstract bases.
    const std::string prefix = "Main = {\n"
                               "  KivFixedRefFrame G = { KivSurfSphere Ball = { Radius = 1.0; }; };\n";
    struct Case {
        const char* declaration;
        const char* error; // empty: the model loads
    };
    // The two kinds of refusal differ in their message: an abstract class is recognised but cannot
    // be created, whereas a hidden function is not accepted as a class name at all, even for a
    // reference.
    const Case cases[] = {
        {"KivFolder F = { KivSurface &S = Main.G.Ball; KivParamSurf &P = Main.G.Ball; "
         "KivParamSurfAnalytical &A = Main.G.Ball; };",
         ""},
        {"KivSurface X = {};",
         "Objects of class 'KivSurface' cannot be created because it is an abstract class"},
        {"KivParamSurf X = {};",
         "Objects of class 'KivParamSurf' cannot be created because it is an abstract class"},
        {"KivParamSurfAnalytical X = {};",
         "Objects of class 'KivParamSurfAnalytical' cannot be created because it is an abstract class"},
        {"KivFunSurfSTLSize X = {};", "'KivFunSurfSTLSize'  :  Class name expected"},
        {"KivFolder F = { KivFunSurfSTLSize &S = Main.G.Ball; };",
         "'KivFunSurfSTLSize'  :  Class name expected"},
        {"KivFunSurfSTLVertices X = {};", "'KivFunSurfSTLVertices'  :  Class name expected"},
        {"KivFunSurfVertices X = {};", "'KivFunSurfVertices'  :  Class name expected"},
        {"KivFolder F = { KivFunSurfVertices &V = Main.G.Ball; };",
         "'KivFunSurfVertices'  :  Class name expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        // Each case is loaded as a separate model, so an error in one declaration cannot hide or
        // cause one in another.
        const std::string error = LoadError(prefix + "  " + c.declaration + "\n};\n");
        // A loading model must give exactly no error text, while a refused one is searched for the
        // expected message, which leaves room for other text around it.
        if (*c.error == '\0')
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}
