/*
 * Checks the surface functions a model can call: STL_Size and STL_Vertices by name through Call,
 * and GetVertices on an object built by hand. Results are compared as text that gives the type,
 * the shape and then the elements, while a refused call comes back as text holding its message.
 * The fixture's SetUp runs before each test, so every test gets its own start-up and its own Main
 * folder.
 */
#include "KivModelLib/surfaces/KivFunSurface.h"

#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/Parser/AFileData.h"
#include "Kivlang/Parser/AToken.h"
#include "core/AStdUsrMsg.h"

#include <string>

using namespace builtintest;

namespace {

// The built-in function test, started with the mechanical model library as well.
class KivFunSurfaceTest : public BuiltinFunctionTest {
protected:
    void SetUp() override {
        // Calls the logger fixture's set-up directly and passes over the one of
        // BuiltinFunctionTest, so the three-module start-up below is the one in force.
        GlobalLoggerTest::SetUp();
        const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule()};
        KivanoStartup(modules);
        global = GetKivStdGlobalRoot();
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test
        // runs with main unset.
        ASSERT_NE(global, nullptr);
        main = std::make_unique<KivFolder>(nullptr, ACollectedStr::Collect("Main"), Spec());
    }
};

// The closed tetrahedron of the surface-file tests: 4 triangles, 12 corners, 4 points.
const std::string kTetra =
    std::string(KIVANO_TEST_DATA_DIR) + "/../../../RUzod/tests/data/stl/tetra_text.stl";

Arg File(const std::string& path) {
    auto files = std::make_shared<AFileData>();
    // An empty dimension list makes a scalar: one element, filled below as number 0.
    files->SetDimensions(std::vector<std::int32_t>{});
    files->ElementFromText(path.c_str(), 0);
    return files;
}

// The values are given flat, so their count must be the product of the shape: {2, 2} takes four,
// {0} takes none.
Arg Indices(std::vector<std::int32_t> shape, std::vector<std::int32_t> values) {
    return Make<AIntData, std::int32_t>(shape, values);
}

TEST_F(KivFunSurfaceTest, SizeCountsCornersOrMergedPoints) {
    // The second argument switches merging: with 0 each triangle counts its own 3 corners, 4 x 3 =
    // 12; with 1 a shared corner counts once.
    EXPECT_EQ(Call("STL_Size", {File(kTetra), I(0)}), "KivInt[1] {12}");
    EXPECT_EQ(Call("STL_Size", {File(kTetra), I(1)}), "KivInt[1] {4}");
    const std::string missing = std::string(KIVANO_TEST_DATA_DIR) + "/no_such_surface.stl";
    const std::string raised = Call("STL_Size", {File(missing), I(1)});
    EXPECT_NE(raised.find("\"" + missing + "\" could not be found, please check the file path."),
              std::string::npos)
        << raised;
    // Searching backwards from position 0 can match only at the start, so this is a "starts with"
    // test.
    EXPECT_EQ(raised.rfind("raised: ", 0), 0u) << raised;
}

TEST_F(KivFunSurfaceTest, VerticesTakeTheShapeOfTheIndices) {
    const std::string points = Call("STL_Vertices", {File(kTetra), Indices({2, 2}, {0, 1, 2, 3}), I(1)});
    EXPECT_EQ(points.rfind("KivFloat[2][2][3] ", 0), 0u) << points;
    // The first face (0, 2, 1) gives the points in the order (0,0,0), (0,1,0), (1,0,0), (0,0,1).
    EXPECT_NE(points.find("0, 0, 0"), std::string::npos) << points;
    // Merged points are numbered by first appearance, so index 1 is the second corner of the first
    // face.
    const std::string one = Call("STL_Vertices", {File(kTetra), Indices({1}, {1}), I(1)});
    EXPECT_EQ(one, "KivFloat[1][3] {{0, 1, 0}}");
    // Unmerged, corner c of triangle t has index 3t + c: 11 = 3 x 3 + 2.
    const std::string unmerged = Call("STL_Vertices", {File(kTetra), Indices({1}, {11}), I(0)});
    // The last corner of the last face (1, 2, 3).
    EXPECT_EQ(unmerged, "KivFloat[1][3] {{0, 0, 1}}");
    // An empty index list is no error: the result keeps its trailing dimension of 3 and has no
    // rows.
    EXPECT_EQ(Call("STL_Vertices", {File(kTetra), Indices({0}, {}), I(1)}).rfind("KivFloat[0][3]", 0), 0u);

    // The upper limit follows the merge flag: 4 is the first index refused with merging, 12 the
    // first without. For a negative index the message gives the value and then its position,
    // counted from 0.
    const struct {
        Arg indices;
        int merge;
        std::string message;
    } refused[] = {
        {Indices({2}, {0, 4}), 1,
         "Vertex index should not exceed the total number of vertices (4, allowed indices: 0 to 3)!"},
        {Indices({2}, {0, 12}), 0,
         "Vertex index should not exceed the total number of vertices (12, allowed indices: 0 to 11)!"},
        {Indices({3}, {0, 1, -1}), 1,
         "Negative indices are not allowed in the vertex number array (-1, check requested index number: "
         "2)!"},
    };
    for (const auto& c : refused) {
        const std::string raised = Call("STL_Vertices", {File(kTetra), c.indices, I(c.merge)});
        EXPECT_NE(raised.find(c.message), std::string::npos) << raised;
    }
}

TEST_F(KivFunSurfaceTest, GetVerticesBelongsToSurfacesOnly) {
    // Made by hand under a plain folder: its owner is refused, and without a surface to read the
    // function returns its result as it stands, the empty list of points.
    auto* misplaced = new KivFunSurfVertices(main.get(), ACollectedStr::Collect("GetVertices"), Spec());
    // Stays empty if Validate does not throw, and then the search for the message below fails the
    // test.
    std::string failure;
    try {
        misplaced->GetAcceptedOwners().Validate();
    } catch (const AUsrIO::AStdUsrMsg& message) {
        failure = message.ToString();
    }
    EXPECT_NE(failure.find("Wrong owner class for 'KivFunSurfVertices'.  Accepted owner(s): KivSurfFile or "
                           "derived, KivSurfSTL or derived"),
              std::string::npos)
        << failure;
    EXPECT_EQ(KivFunSurfVertices::SurfaceOf(main.get()), nullptr);
    KivArgumentList list;
    // The list gets only the bare pointer, so this local must live until the call has returned.
    const auto indices = Indices({2}, {0, 1});
    list.push_back(indices.get());
    const AToken token(261, "GetVertices", ACollectedStr::Collect("/m/model.kiv"), 3);
    const AToken scope(261, "Check", ACollectedStr::Collect("/m/model.kiv"), 3);
    KivValue* result = misplaced->Call(AUsrIO::CallPlace{&token, &scope}, list);
    ASSERT_NE(result, nullptr);
    // Two indices went in, yet the first dimension is 0 and not 2, which shows that they were not
    // looked up.
    EXPECT_EQ(Describe(*result->GetData()), "KivFloat[0][3] {}");
}

} // namespace
