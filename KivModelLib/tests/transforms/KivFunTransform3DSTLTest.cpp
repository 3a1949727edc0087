// The STL-based morphing transform in loaded models: the identity onto its own surface, the
// vertex-to-vertex fit onto a scaled copy and onto a bent copy against numpy's fit of the same
// landmarks (tools/make_stl_transform_reference.py), the landmark counts over two source meshes,
// the refused inputs, the refit only after a target moved by more than 1e-5, and the class's
// place in the registry.

#include "KivModelLib/tests/FunctionCallSupport.h"
#include "KivModelLib/tests/MechTestSupport.h"
#include "KivModelLib/tests/StripMesh.h"

#include "KivModelLib/transforms/KivFunTransform3DSTL.h"
#include "KivModelLib/ALibInitKivModelLib.h"
#include "KivModelLib/surfaces/KivSurfFile.h"
#include "KivModelLib/surfaces/KivSurfSTL.h"
#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "RUzod/geometry/KivSurfFile.h"

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using mechtest::Vec;

// Surrounds the transform T with a source surface Src and a scalable target Tgt, loads the model,
// and checks the chosen landmarks, the map, the error texts and the refit counters. LoadTransform
// writes the model with T's members filled in; Map calls T as a function, while Transform gives
// access to its landmark data. Vertices reads the mesh a surface currently uses. SetScale changes
// Main.Sc, which scales Tgt, and evaluates the model again, so a test can move the target without
// a new load. Pointers from Transform belong to the current model and are fetched anew after each
// load.
class KivFunTransform3DSTLTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        // The model text names these files by the relative path stl_transform/, so they must be in
        // place before the first load.
        for (const char* name : {"source.stl", "scaled.stl", "bent.stl"})
            CopyFixture(std::string("stl_transform/") + name);
    }
    // A model with the STL surfaces Src (source.stl) and Tgt (the given file, scaled by Main.Sc)
    // in a fixed frame, and the transform T with the given members.
    std::optional<AUsrIO::AStdUsrMsg> LoadTransform(const std::string& members,
                                                    const std::string& target = "scaled.stl") {
        filetest::WriteFile(folder / "model.kiv",
                            "Main = {\n  KivVec3 Sc = DesignVar({1.0, 1.0, 1.0});\n"
                            "  KivFixedRefFrame F = {\n"
                            "    KivSurfSTL Src = { FileName = \"stl_transform/source.stl\"; };\n"
                            "    KivSurfSTL Tgt = { FileName = \"stl_transform/" +
                                target +
                                "\"; ScaleXYZ = Main.Sc; };\n  };\n"
                                "  KivFunTransform3DSTL T = {\n" +
                                members + "  };\n};\n");
        return Load((folder / "model.kiv").string());
    }
    // Gives null if T is missing or of another class; the tests call it after they have asserted
    // that the load succeeded.
    KivFunTransform3DSTL* Transform() { return dynamic_cast<KivFunTransform3DSTL*>(Find("T")); }
    // T at the points (rows of three).
    Vec Map(const Vec& points) {
        const functiontest::CallResult result = functiontest::Call(
            Find("T"), {builtintest::FM(static_cast<std::int32_t>(points.size() / 3), 3, points)});
        EXPECT_EQ(result.raised, "");
        return result.elements;
    }
    // The vertices of the mesh in use by an STL surface of the frame.
    Vec Vertices(const char* surface) {
        // The result is empty if the surface is not found, is not an STL surface or has no active
        // mesh. A caller that needs vertices must check the size, as the vertex-to-vertex test
        // does.
        auto* stl = dynamic_cast<KivSurfSTL*>(Find(surface));
        if (stl == nullptr || stl->GetActiveMesh() == nullptr)
            return {};
        RUzod::CKivSurfFile_Implementation& mesh = *stl->GetActiveMesh();
        // Three coordinates are stored per vertex. They are copied out, so the list stays valid
        // after the model is closed or scaled.
        return Vec(mesh.GetVertices(), mesh.GetVertices() + 3 * mesh.GetNumVertices());
    }
    // The factor is absolute: a call with 1.001 after one with 1.000001 leaves the scale at 1.001,
    // not at the product.
    void SetScale(double s) {
        auto* scale = dynamic_cast<KivVec3*>(Find("Sc"));
        ASSERT_NE(scale, nullptr);
        // The value is changed on a copy and then handed back through SetValue, so that the object
        // itself takes part in the change.
        std::unique_ptr<AData> changed = scale->NewDataCopy();
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(changed->SetDouble(s, k), IKivano::IADataDone);
        ASSERT_EQ(scale->SetValue(changed.get(), false), 0);
        // Setting the value is not the last step: the model is evaluated again so that Tgt and T
        // can take up the new scale before the caller looks at them.
        app->GetMainFolder().ReevaluateValues();
    }
};

double LargestDistance(const Vec& a, const Vec& b) {
    // A difference in size is reported without stopping, so the loop below runs only to the end of
    // the shorter list. Two empty lists give 0.
    EXPECT_EQ(a.size(), b.size());
    double largest = 0;
    for (std::size_t i = 0; i + 2 < std::min(a.size(), b.size()); i += 3)
        largest = std::max(largest, std::hypot(a[i] - b[i], a[i + 1] - b[i + 1], a[i + 2] - b[i + 2]));
    return largest;
}

// The generator is created anew with the same seed, so equal arguments give equal points at every
// call.
Vec SpreadPoints(int count, double spread) {
    std::mt19937 generator(4513);
    std::uniform_real_distribution<double> u(-spread, spread);
    Vec points(static_cast<std::size_t>(3 * count));
    for (double& x : points)
        x = u(generator);
    return points;
}

TEST_F(KivFunTransform3DSTLTest, OntoItsOwnSurfaceTheTransformIsTheIdentity) {
    for (const char* kernel : {"RBF_Biharmonic", "RBF_Triharmonic", "RBF_ThinPlate", "RBF_Gaussian"}) {
        // Adds the kernel's name to any failure message from this pass of the loop.
        SCOPED_TRACE(kernel);
        const auto failure =
            LoadTransform("    SurfaceObjects0 = {&Main.F.Src}; SurfaceObjects1 = {&Main.F.Src};\n"
                          "    NumPoints = 60; PolynomDegree = 1; RBFDef = { Type = " +
                          std::string(kernel) + "; };\n");
        // The error text is read only when the assertion fails, which is exactly when the optional
        // holds a value.
        ASSERT_FALSE(failure.has_value()) << failure->ToString();
        // A spread of 1.2 in each coordinate gives points away from the landmarks too, so the map
        // is tested between and beyond them.
        const Vec points = SpreadPoints(200, 1.2);
        EXPECT_LT(LargestDistance(Map(points), points), 1e-5);
        // Every landmark is its own target.
        const KivFunTransform3DSTL& t = *Transform();
        // Checked before the loop, because the loop reads 60 rows of the targets and of the
        // centres.
        ASSERT_EQ(t.GetTargets().nRow, 60);
        for (int i = 0; i < 60; ++i)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(t.GetTargets()(i, c), t.GetCentres()(i, c), 1e-12);
        Close();
    }
}

TEST_F(KivFunTransform3DSTLTest, VertexToVertexFitsMatchNumpy) {
    // Onto the copy scaled by 1.1: every source vertex lands on 1.1 p.
    const auto failure =
        LoadTransform("    SurfaceObjects0 = {&Main.F.Src}; SurfaceObjects1 = {&Main.F.Tgt};\n"
                      "    NumPoints = 40; PolynomDegree = 1; UseClosestPointMatchingOnOff = Off;\n"
                      "    RBFDef = { Type = RBF_ThinPlate; };\n");
    ASSERT_FALSE(failure.has_value()) << failure->ToString();
    const Vec source = Vertices("F.Src");
    // The count also rules out the empty list that Vertices returns for a surface without a mesh.
    ASSERT_EQ(source.size(), 3u * 162);
    Vec expected = source;
    for (double& x : expected)
        x *= 1.1;
    // Only 40 landmarks enter the fit, yet all 162 vertices are compared. Scaling is an affine
    // map, so the linear polynomial carries it to the vertices that are not landmarks.
    EXPECT_LT(LargestDistance(Map(source), expected), 1e-5);
    // Shows that the target's vertices are in the same order as the source's, which matching by
    // vertex number depends on.
    EXPECT_LT(LargestDistance(Vertices("F.Tgt"), expected), 1e-6);
    Close();

    // Onto the bent copy, against numpy's fit of the same landmarks at 200 points.
    const auto bent = LoadTransform(
        "    FileName0 = \"stl_transform/source.stl\"; FileName1 = \"stl_transform/bent.stl\";\n"
        "    NumPoints = 40; PolynomDegree = 1; UseClosestPointMatchingOnOff = Off;\n"
        "    RBFDef = { Type = RBF_ThinPlate; };\n",
        "bent.stl");
    ASSERT_FALSE(bent.has_value()) << bent->ToString();
    std::ifstream in(std::string(KIVANO_TEST_DATA_DIR) + "/stl_transform/reference.txt");
    Vec q, f;
    int stride = 0;
    // Each line starts with a tag: h holds the stride, q adds coordinates of query points and f
    // the values expected there. Lines with other tags are skipped.
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "h")
            words >> stride;
        // For a tag other than q this refers to f, but nothing is added unless the tag is q or f.
        Vec& target = tag == "q" ? q : f;
        if (tag == "q" || tag == "f")
            for (double x = 0; words >> x;)
                target.push_back(x);
    }
    // 200 points of three coordinates each. A reference file that could not be opened yields no
    // lines and fails here.
    ASSERT_EQ(q.size(), 600u);
    ASSERT_EQ(f.size(), 600u);
    EXPECT_LT(LargestDistance(Map(q), f), 1e-8);
    // The same stride means that the reference and the transform picked the same source vertices,
    // without which the two fits could not be compared so closely.
    EXPECT_EQ(Transform()->GetSourcePick().Stride, stride);
    Close();
}

TEST_F(KivFunTransform3DSTLTest, LandmarksAreTakenAtOneStrideThroughAllSourceMeshes) {
    // The two strips have 1000 and 10 vertices and are counted as one sequence of 1010, the small
    // one following the large one.
    const std::string large = meshtest::WriteStripSTL(folder, 1000, 0.0);
    const std::string small = meshtest::WriteStripSTL(folder, 10, 5.0);
    // For 100 landmarks the stride is 1010/100, rounded down to 10. The last one is vertex 99·10 =
    // 990, still in the first mesh, so the second gives none. A request for 1500 is cut to the
    // 1010 vertices there are, at stride 1, with a warning.
    const struct {
        int requested, landmarks, stride;
        std::vector<int> counts;
        bool warned;
    } cases[] = {{100, 100, 10, {100, 0}, false}, {1500, 1010, 1, {1000, 10}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        // The log keeps the text of earlier passes, so its length is noted here and only what this
        // load adds is searched for the warning.
        const std::size_t before = log.Text().size();
        // Surface correspondence is switched off because two source files meet a single target
        // surface, a pairing that is otherwise refused, as the next test shows.
        const auto failure = LoadTransform("    FileName0 = {\"" + large + "\", \"" + small +
                                           "\"}; SurfaceObjects1 = {&Main.F.Src};\n"
                                           "    UseSurfaceCorrespondence = Off; NumPoints = " +
                                           std::to_string(c.requested) + ";\n");
        ASSERT_FALSE(failure.has_value()) << failure->ToString();
        const STLLandmarks::SourcePick& pick = Transform()->GetSourcePick();
        EXPECT_EQ(pick.Points.nRow, c.landmarks);
        EXPECT_EQ(pick.Stride, c.stride);
        EXPECT_EQ(pick.Counts, c.counts);
        // Landmark k is strip vertex stride k: (0.01 i, i mod 2, ...).
        EXPECT_NEAR(pick.Points(7, 0), 0.01 * 7 * c.stride, 1e-6);
        const std::string text = log.Text().substr(before);
        const std::string warning = "Number of requested landmarks (1500) exceeds number of source surface "
                                    "vertices (1010). Using the latter one.";
        // The check works both ways: the warning must be present in the case that asks for too
        // many and absent in the other.
        EXPECT_EQ(text.find(warning) != std::string::npos, c.warned) << text;
        Close();
    }
}

TEST_F(KivFunTransform3DSTLTest, InputsThatCannotMakeLandmarksAreRefused) {
    // Each entry leaves out or breaks one input. The node-to-node case sets the 162 vertices of
    // Src against a strip of 30. In the case of the source without a partner, the file and the
    // object count together, so two sources face one target.
    const struct {
        const char* what;
        std::string members;
        const char* text;
    } cases[] = {
        {"no source", "    SurfaceObjects1 = {&Main.F.Tgt}; NumPoints = 10;\n",
         "Missing source surface objects/filenames. Please use SurfaceObjects0 or FileName0 to provide "
         "surfaces."},
        {"no target", "    SurfaceObjects0 = {&Main.F.Src}; NumPoints = 10;\n",
         "Missing target surface objects/filenames. Please use SurfaceObjects1 or FileName1 to provide "
         "surfaces."},
        {"a source that is not an STL surface",
         "    SurfaceObjects0 = {&Main.F}; SurfaceObjects1 = {&Main.F.Tgt}; NumPoints = 10;\n",
         "SurfacesObjects0 objects need to belong to the KivSurfSTL class."},
        {"unequal vertex totals node to node",
         "    SurfaceObjects0 = {&Main.F.Src}; FileName1 = \"strip30.stl\"; NumPoints = 10;\n"
         "    UseClosestPointMatchingOnOff = Off; UseSurfaceCorrespondence = Off;\n",
         "Node to node correspondence requires matching number of vertices. Please use "
         "UseClosestPointMatchingOnOff = On."},
        {"two sources and one target surface",
         "    SurfaceObjects0 = {&Main.F.Src, &Main.F.Tgt}; "
         "SurfaceObjects1 = {&Main.F.Tgt}; NumPoints = 10;\n",
         "Number of source and target surfaces needs to match to use this option"},
        {"a source file without a partner",
         "    FileName0 = \"strip30.stl\"; SurfaceObjects0 = {&Main.F.Src};\n"
         "    SurfaceObjects1 = {&Main.F.Tgt}; NumPoints = 10;\n",
         "Number of source and target surfaces needs to match to use this option"},
        {"no landmark",
         "    SurfaceObjects0 = {&Main.F.Src}; SurfaceObjects1 = {&Main.F.Tgt}; NumPoints = 0;\n",
         "NumPoints must be at least 1."},
    };
    // The strip is written before the loop because two of the cases name strip30.stl.
    meshtest::WriteStripSTL(folder, 30, 0.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto failure = LoadTransform(c.members);
        // Fatal, because the next line reads the error text out of the optional.
        ASSERT_TRUE(failure.has_value());
        EXPECT_NE(failure->ToString().find(c.text), std::string::npos) << failure->ToString();
        Close();
    }
}

TEST_F(KivFunTransform3DSTLTest, OnlyATargetMovedByMoreThanTheToleranceRefits) {
    const auto failure =
        LoadTransform("    SurfaceObjects0 = {&Main.F.Src}; SurfaceObjects1 = {&Main.F.Tgt};\n"
                      "    NumPoints = 40; PolynomDegree = 1;\n");
    ASSERT_FALSE(failure.has_value()) << failure->ToString();
    KivFunTransform3DSTL& t = *Transform();
    // The same points are mapped before and after each change, so a difference can only come from
    // the transform.
    const Vec points = SpreadPoints(20, 1.0);
    const Vec first = Map(points);
    // The first element counts how often the landmark targets were taken. It is 1 after the load
    // and one call, and serves as the base for the later comparisons.
    const int landmarks = t.GetUpdSurfaces().Data()[0];
    const int fitted = t.FittedVersion;
    EXPECT_EQ(landmarks, 1);
    // Evaluated again without a change, and with every target vertex moved by at most 1.1e-6.
    app->GetMainFolder().ReevaluateValues();
    // The scale changes by one part in a million, which moves the vertices by less than the 1e-5
    // that calls for new landmarks.
    SetScale(1.000001);
    // Compared for exact equality: with the old fit still in use the same numbers come out to the
    // last bit, while a new fit could differ slightly.
    EXPECT_EQ(Map(points), first);
    EXPECT_EQ(t.GetUpdSurfaces().Data()[0], landmarks);
    EXPECT_EQ(t.FittedVersion, fitted);
    // Moved by 1e-3: new landmark targets and a new fit.
    SetScale(1.001);
    // T is called before the counters are read, so they include work done at the call as well as
    // during the evaluation.
    const Vec moved = Map(points);
    // The count rises by exactly one over all three evaluations, so the two without a real move
    // added nothing.
    EXPECT_EQ(t.GetUpdSurfaces().Data()[0], landmarks + 1);
    EXPECT_NE(t.FittedVersion, fitted);
    // Confirms that the new fit reaches the mapped points and not just the counters.
    EXPECT_GT(LargestDistance(moved, first), 1e-4);
}

TEST_F(KivFunTransform3DSTLTest, TheClassIsACreatableTransformOfTheMechanicalLibrary) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    // The registry is asked for the name in three ways. It must be found among the creatable
    // classes and must not turn up as abstract or hidden.
    const KivRuntimeClass* found = registry.FindCreatable("KivFunTransform3DSTL");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(registry.FindAbstract("KivFunTransform3DSTL"), nullptr);
    EXPECT_EQ(registry.FindHidden("KivFunTransform3DSTL"), nullptr);
    // The addresses are compared, so the registry must hold the class's own runtime object and not
    // another one with the same name.
    EXPECT_EQ(found, KivFunTransform3DSTL::GetRuntimeClass());
    EXPECT_EQ(found->GetKind(), KivClassKind::Creatable);
    EXPECT_EQ(found->GetDescription(), "");
    ASSERT_NE(found->GetBaseClass(), nullptr);
    EXPECT_EQ(std::string(found->GetBaseClass()->GetClassName()), "KivFunTransform3D");
    // Stays false if no library lists the class. Where one does, the cast tells whether that
    // library is the mechanical one.
    bool listed = false;
    for (const std::unique_ptr<ALibraryInit>& library : registry.GetLibraries())
        for (const KivRuntimeClass* c : library->GetClasses())
            if (c == found)
                listed = dynamic_cast<const ALibInitKivModelLib*>(library.get()) != nullptr;
    EXPECT_TRUE(listed);
}

} // namespace
