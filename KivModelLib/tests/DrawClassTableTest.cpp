// The model drawing classes as a table: each class's registered base, kind and description, the
// library that lists it, whether it draws a rigid object, the ancestor chains of the deepest
// drawings, the is-a answers between the muscle, polyline, node and frame drawings, the two
// surface drawings that share a description, the declarations a model may make of each, and the
// access level Detailed of a model's muscle drawings and of references typed with them.

#include "KivModelLib/tests/DriverTestSupport.h"

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivRuntimeClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

struct DrawClassRow {
    const char* name;
    const char* base;
    const char* description;
    // Derives from KivDrawObjectRigid (through KivDrawObjectRigidFormatted).
    bool rigid;
};

const DrawClassRow kDrawRows[] = {
    {"KivDrawForce", "KivDrawObject", "Force Drawing", false},
    {"KivDrawForceSurface", "KivDrawObject", "Force Surface Drawing", false},
    {"KivDrawKinMeasure", "KivDrawObject", "Kinematic Measure Drawing", false},
    {"KivDrawLine", "KivDrawObject", "Line Drawing", false},
    {"KivDrawMuscle", "KivDrawPLine", "Muscle Drawing", false},
    {"KivDrawNode", "KivDrawObjectRigidFormatted", "Node Drawing", true},
    {"KivDrawNodes", "KivDrawNode", "Nodes Drawing", true},
    {"KivDrawOverlayImage", "KivDrawObject", "Overlay Image Drawing", false},
    {"KivDrawParamSurf", "KivDrawObjectRigidFormatted", "Parameter Surface Drawing", true},
    {"KivDrawPLine", "KivDrawObject", "Polyline Drawing", false},
    {"KivDrawPointCloud", "KivDrawObjectRigidFormatted", "Point Cloud Drawing", true},
    {"KivDrawRefFrame", "KivDrawObjectRigidFormatted", "Reference Frame Drawing", true},
    {"KivDrawRefFrameNodes", "KivDrawRefFrame", "Segment Nodes Drawing", true},
    {"KivDrawSeg", "KivDrawRefFrame", "Segment Drawing", true},
    {"KivDrawSegInertia", "KivDrawRefFrame", "Segment Inertia Drawing", true},
    {"KivDrawSphere", "KivDrawObject", "Sphere Drawing", false},
    {"KivDrawStdJoint", "KivDrawObject", "Standard Joint Drawing", false},
    {"KivDrawSTL", "KivDrawObjectRigidFormatted", "", true},
    {"KivDrawSurf", "KivDrawObjectRigidFormatted", "Surface Drawing", true},
    {"KivDrawSurfDynShape", "KivDrawSurf", "Surface Drawing", true},
    {"KivDrawVector", "KivDrawObject", "Vector Drawing", false},
    {"KivDrawViaPointMuscle", "KivDrawPLine", "", false},
};

using DrawClassTableTest = drivertest::DriverAppTest;

} // namespace

TEST_F(DrawClassTableTest, EveryRowIsACreatableClassListedByTheMechanicalLibraryAlone) {
    ASSERT_EQ(std::size(kDrawRows), 22u);
    const LibraryListings listings = ListedClasses();
    const ALibraryRegistry::ClassSet& creatable = ALibraryRegistry::Instance().GetCreatableClasses();
    for (const DrawClassRow& row : kDrawRows) {
        SCOPED_TRACE(row.name);
        const KivRuntimeClass* descriptor = Descriptor(row.name);
        ASSERT_NE(descriptor, nullptr) << "not registered";
        ExpectDescriptor(*descriptor, row.name, KivClassKind::Creatable, row.base, row.description);
        EXPECT_FALSE(descriptor->IsExcludedFromClassLists());
        EXPECT_FALSE(descriptor->HasMembersDetailed());
        // The one class whose objects and typed references are Detailed.
        EXPECT_EQ(descriptor->IsDeclaredDetailed(), std::string(row.name) == "KivDrawMuscle");
        EXPECT_EQ(listings.mechanical.count(descriptor), 1u) << "not in the mechanical library's list";
        EXPECT_EQ(listings.other.count(descriptor), 0u) << "listed by another library";
        EXPECT_EQ(std::count(creatable.begin(), creatable.end(), descriptor), 1);
        EXPECT_NE(descriptor->GetScriptFactory(), nullptr);
        EXPECT_NE(descriptor->GetReferenceFactory(), nullptr);
    }
}

TEST_F(DrawClassTableTest, AncestorChainsRigidDrawingsAndIsAAnswers) {
    const std::vector<std::string> inertia = {"KivObjectGeneral",
                                              "KivObjectTreeElement",
                                              "KivObject",
                                              "KivRealObject",
                                              "KivFolder",
                                              "KivConfigFolder",
                                              "Kiv3DObject",
                                              "KivModelViewObject",
                                              "KivDrawObject",
                                              "KivDrawObjectRigid",
                                              "KivDrawObjectRigidFormatted",
                                              "KivDrawRefFrame",
                                              "KivDrawSegInertia"};
    ASSERT_EQ(inertia.size(), 13u);
    ASSERT_NE(Descriptor("KivDrawSegInertia"), nullptr);
    EXPECT_EQ(Names(Descriptor("KivDrawSegInertia")->GetAncestors()), inertia);
    // As deep: twelve classes above each.
    for (const char* name : {"KivDrawSeg", "KivDrawRefFrameNodes", "KivDrawNodes", "KivDrawSurfDynShape"}) {
        SCOPED_TRACE(name);
        const KivRuntimeClass* descriptor = Descriptor(name);
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(descriptor->GetAncestors().size(), 13u);
        EXPECT_EQ(descriptor->GetDepth(), 12);
        const std::vector<std::string> chain = Names(descriptor->GetAncestors());
        EXPECT_TRUE(std::equal(inertia.begin(), inertia.begin() + 9, chain.begin()))
            << "through KivDrawObject";
    }

    std::vector<IsA> cases = {
        {"KivDrawViaPointMuscle", "KivDrawPLine", true},   {"KivDrawViaPointMuscle", "KivDrawMuscle", false},
        {"KivDrawMuscle", "KivDrawPLine", true},           {"KivDrawMuscle", "KivDrawViaPointMuscle", false},
        {"KivDrawRefFrameNodes", "KivDrawRefFrame", true}, {"KivDrawRefFrameNodes", "KivDrawNode", false},
        {"KivDrawRefFrameNodes", "KivDrawNodes", false},   {"KivDrawNodes", "KivDrawNode", true},
        {"KivDrawNodes", "KivDrawRefFrame", false},        {"KivDrawSeg", "KivDrawRefFrame", true},
        {"KivDrawSegInertia", "KivDrawSeg", false},
    };
    // Eleven rigid drawings, through the formatted rigid drawing; the nine registered directly
    // under KivDrawObject and the two muscle drawings are none.
    int rigid = 0;
    for (const DrawClassRow& row : kDrawRows) {
        rigid += row.rigid;
        cases.push_back({row.name, "KivDrawObject", true});
        cases.push_back({row.name, "KivDrawObjectRigid", row.rigid});
        cases.push_back({row.name, "KivDrawObjectRigidFormatted", row.rigid});
    }
    EXPECT_EQ(rigid, 11);
    for (const IsA& c : cases)
        ExpectIsA(c);
}

// KivDrawSurf and KivDrawSurfDynShape share their description; each is filed and found by its own
// class name.
TEST_F(DrawClassTableTest, TheTwoSurfaceDrawingsAreFoundByTheirNames) {
    const KivRuntimeClass* surface = Descriptor("KivDrawSurf");
    const KivRuntimeClass* dynamic = Descriptor("KivDrawSurfDynShape");
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_NE(surface, dynamic);
    EXPECT_EQ(surface->GetClassName(), "KivDrawSurf");
    EXPECT_EQ(dynamic->GetClassName(), "KivDrawSurfDynShape");
    EXPECT_EQ(surface->GetDescription(), "Surface Drawing");
    EXPECT_EQ(dynamic->GetDescription(), surface->GetDescription());
    ExpectIsA({"KivDrawSurfDynShape", "KivDrawSurf", true});
    ExpectIsA({"KivDrawSurf", "KivDrawSurfDynShape", false});
}

// A declaration of every class passes the class-name check: whatever else the load
// reports (a missing frame, a missing owner), it is not about the class.
TEST_F(DrawClassTableTest, AModelMayDeclareEachClass) {
    for (const DrawClassRow& row : kDrawRows) {
        SCOPED_TRACE(row.name);
        const std::string error = LoadError("Main = {\n  " + std::string(row.name) + " X = {};\n};\n");
        EXPECT_EQ(error.find("Class name expected"), std::string::npos) << error;
        EXPECT_EQ(error.find("cannot be created"), std::string::npos) << error;
    }
}

// A model's muscle drawing, and a reference typed with its class, are Detailed; a polyline
// drawing and a reference typed with it stay Normal, as does the muscle that holds the drawing.
// (A muscle drawing is always declared in a muscle, whose members are Detailed too; the reference
// outside any muscle shows the drawing class's own mark.)
TEST_F(DrawClassTableTest, MuscleDrawingsAndReferencesTypedWithThemAreDetailed) {
    const std::string model = "Main = {\n"
                              "  KivFixedRefFrame A = {};\n"
                              "  KivFixedRefFrame B = { Origin = {0, 1, 0}; };\n"
                              "  KivViaPointMuscle M = {\n"
                              "    KivRefFrame &O = Main.A; KivRefFrame &I = Main.B;\n"
                              "    KivMuscleModel Model = { F0 = 100; };\n"
                              "    KivDrawMuscle Draw = {};\n"
                              "  };\n"
                              "  KivFolder Line = {\n"
                              "    KivRefFrame &P0 = Main.A; KivRefFrame &P1 = Main.B;\n"
                              "    KivDrawPLine Draw = {};\n"
                              "  };\n"
                              "  KivFolder Refs = {\n"
                              "    KivDrawMuscle &Muscle = Main.M.Draw;\n"
                              "    KivDrawPLine &Line = Main.Line.Draw;\n"
                              "  };\n"
                              "};\n";
    const auto stopped = LoadText(model);
    ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
    struct Case {
        const char* path;
        AccessLevel access;
    };
    const Case cases[] = {
        {"M.Draw", AccessLevel::Detailed},  {"Refs.Muscle", AccessLevel::Detailed},
        {"Line.Draw", AccessLevel::Normal}, {"Refs.Line", AccessLevel::Normal},
        {"Line", AccessLevel::Normal},      {"M", AccessLevel::Normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        KivObject* object = Find(c.path);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(std::string(object->GetName().GetView()),
                  std::string(c.path).substr(std::string(c.path).rfind('.') + 1))
            << "the object itself, not the one a reference points at";
        EXPECT_EQ(object->GetMemberSpec().GetAccess(), c.access);
    }
}
