// Surface files and STL surfaces in a loaded model: which file each name loads (an STL file
// converted beside itself, an up-to-date or stale KIVSURF file, an older format upgraded, the
// missing files), the scale of an STL surface (doubled, mirrored and back to the file's own
// mesh) and the open-surface and degenerate-triangle reports.

#include "KivModelLib/tests/FunctionCallSupport.h"
#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/surfaces/KivSurfSTL.h"
#include "KivModelLib/surfaces/KivFunSurface.h"
#include "KivModelLib/surfaces/KivSurfFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "RUzod/geometry/KivSurfFile.h"
#include "RUzod/geometry/STLSurface.h"
#include "RUzod/tests/StlFixtures.h"

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

// One text STL facet with the given corners.
std::string Facet(const std::vector<double>& c) {
    std::string text = "  facet normal 0 0 0\n    outer loop\n";
    for (int k = 0; k < 3; ++k)
        text += "      vertex " + std::to_string(c[3 * k]) + " " + std::to_string(c[3 * k + 1]) + " " +
                std::to_string(c[3 * k + 2]) + "\n";
    return text + "    endloop\n  endfacet\n";
}

// The closed tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,top), outward facets.
std::string Tetra(double top = 1.0) {
    return "solid t\n" + Facet({0, 0, 0, 0, 1, 0, 1, 0, 0}) + Facet({0, 0, 0, 1, 0, 0, 0, 0, top}) +
           Facet({0, 0, 0, 0, 0, top, 0, 1, 0}) + Facet({1, 0, 0, 0, 1, 0, 0, 0, top}) + "endsolid t\n";
}

class KivSurfSTLTest : public mechtest::MechAppTest {
protected:
    std::filesystem::path Path(const std::string& name) const { return folder / name; }
    void Write(const std::string& name, const std::string& text, int ageSeconds) {
        filetest::WriteFile(Path(name), text);
        std::filesystem::last_write_time(Path(name), std::filesystem::file_time_type::clock::now() -
                                                         std::chrono::seconds(ageSeconds));
    }
    // Converts an STL text into a KIVSURF file of the given name, dated ageSeconds ago.
    void WriteKivSurf(const std::string& name, const std::string& stlText, int ageSeconds) {
        Write("source.stl", stlText, 0);
        RUzod::CKivSurfFile_Implementation mesh(u"");
        ASSERT_TRUE(mesh.LoadSTL(Path("source.stl").u16string()));
        const std::u16string target = Path(name).u16string();
        ASSERT_TRUE(mesh.SaveKivSurf(&target));
        std::filesystem::remove(Path("source.stl"));
        std::filesystem::last_write_time(Path(name), std::filesystem::file_time_type::clock::now() -
                                                         std::chrono::seconds(ageSeconds));
    }
    // A fixed frame holding the STL surface S of the given file name and scale expression.
    std::optional<AUsrIO::AStdUsrMsg> LoadSurface(const std::string& fileName,
                                                  const std::string& scale = "") {
        const std::filesystem::path file = folder / "model.kiv";
        filetest::WriteFile(file, "Main = {\n  KivVec3 Sc = DesignVar({1.0, 1.0, 1.0});\n"
                                  "  KivVec3 Shift = DesignVar({0.0, 0.0, 0.0});\n"
                                  "  KivFloat V = Main.F.S.GetVertices({{0, 3}, {1, 2}});\n"
                                  "  KivFixedRefFrame F = {\n    KivSurfSTL S = { FileName = \"" +
                                      fileName + "\"; " + scale + "};\n  };\n};\n");
        return Load(file.string());
    }
    // The value of V = S.GetVertices({{0, 3}, {1, 2}}): shape [2][2][3].
    std::vector<double> V() {
        auto* v = dynamic_cast<KivFloat*>(Find("V"));
        if (v == nullptr)
            return {};
        EXPECT_EQ(v->Data().GetDimensions()->SizeVector(), (std::vector<std::int32_t>{2, 2, 3}));
        return std::vector<double>(v->Data().DoubleElements(),
                                   v->Data().DoubleElements() + v->Data().GetCount());
    }
    KivSurfSTL* Surface() { return dynamic_cast<KivSurfSTL*>(Find("F.S")); }
    void SetScale(double x, double y, double z) { SetVector("Sc", x, y, z); }
    void SetVector(const char* name, double x, double y, double z) {
        auto* scale = dynamic_cast<KivVec3*>(Find(name));
        ASSERT_NE(scale, nullptr);
        std::unique_ptr<AData> changed = scale->NewDataCopy();
        const double values[3] = {x, y, z};
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(changed->SetDouble(values[k], k), IKivano::IADataDone);
        ASSERT_EQ(scale->SetValue(changed.get(), false), 0);
        app->GetMainFolder().ReevaluateValues();
    }
};

TEST_F(KivSurfSTLTest, EachNameLoadsTheRightFileConvertingOrUpgradingItOnce) {
    const std::string converting = "Converting STL file '";
    const std::string upgrading = "Converting KIVSURF file to newer format/extension. File '";
    const std::string deprecated = "The version of this kivsurf file is not the newest version.";
    const struct Case {
        const char* what;
        const char* name;
        bool stl;          // bone.stl, dated a minute ago
        double surf3Top;   // bone.kivsurf3 of the tetrahedron of this top (0: none), two minutes old
        bool surf;         // bone.kivsurf, two minutes old
        const char* error; // the message that stops the load, or null
        bool converts, upgrades, warns;
        const char* loaded; // the file the entry loads
    } cases[] = {
        {"an STL file alone converts", "bone.stl", true, 0, false, nullptr, true, false, false,
         "bone.kivsurf3"},
        {"an older matching KIVSURF file is kept", "bone", true, 1.0, false, nullptr, false, false, false,
         "bone.kivsurf3"},
        {"a vertex 2e-5 off converts again", "bone", true, 1.00002, false, nullptr, true, false, false,
         "bone.kivsurf3"},
        {"an older-format file alone is upgraded", "bone", false, 0, true, nullptr, false, true, false,
         "bone.kivsurf"},
        {"an older-format file named is used as it is", "bone.kivsurf", false, 0, true, nullptr, false, false,
         true, "bone.kivsurf"},
        {"the extension is compared without case", "bone.KIVSURF3", false, 1.0, false, nullptr, false, false,
         false, "bone.KIVSURF3"},
        {"neither file", "bone", false, 0, false, "Neither STL nor KIVSURF file is found.", false, false,
         false, nullptr},
        {"a named KIVSURF file that is missing", "bone.kivsurf3", true, 0, false,
         "KIVSURF file is not found.", false, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        if (c.stl)
            Write("bone.stl", Tetra(), 60);
        if (c.surf3Top != 0)
            WriteKivSurf(c.name == std::string("bone.KIVSURF3") ? "bone.KIVSURF3" : "bone.kivsurf3",
                         Tetra(c.surf3Top), 120);
        if (c.surf)
            WriteKivSurf("bone.kivsurf", Tetra(), 120);
        const std::size_t before = log.Text().size();
        const auto failure = LoadSurface(c.name);
        const std::string text = log.Text().substr(before);
        if (c.error != nullptr) {
            ASSERT_TRUE(failure.has_value());
            EXPECT_NE(failure->ToString().find(c.error), std::string::npos) << failure->ToString();
            Close();
            continue;
        }
        ASSERT_FALSE(failure.has_value()) << failure->ToString();
        KivSurfSTL* surface = Surface();
        ASSERT_NE(surface, nullptr);
        KivSurfFile& file = surface->GetFileNameMember();
        EXPECT_EQ(std::filesystem::path(file.GetSurfFileName(0)).filename().string(), c.loaded);
        EXPECT_EQ(text.find(converting) != std::string::npos, c.converts) << text;
        if (c.converts) {
            EXPECT_NE(text.find(converting + Path("bone.stl").string() + "' to KIVSURF file '" +
                                Path("bone.kivsurf3").string() + "' \n"),
                      std::string::npos)
                << text;
        }
        EXPECT_EQ(text.find(upgrading) != std::string::npos, c.upgrades) << text;
        EXPECT_EQ(text.find(deprecated) != std::string::npos, c.warns) << text;
        if (c.converts || c.upgrades) {
            EXPECT_TRUE(std::filesystem::exists(Path("bone.kivsurf3")));
        }
        // Every case holds the tetrahedron of height 1 in the end.
        ASSERT_NE(surface->GetActiveMesh(), nullptr);
        EXPECT_EQ(surface->GetActiveMesh()->GetNumVertices(), 4);
        EXPECT_EQ(surface->GetActiveMesh()->GetNumTriangles(), 4);
        double top = 0;
        for (int v = 0; v < 4; ++v)
            top = std::max(top, surface->GetActiveMesh()->GetVertices()[3 * v + 2]);
        if (c.surf3Top == 0 || c.converts) {
            EXPECT_EQ(top, 1.0);
        }
        Close();
    }
}

TEST_F(KivSurfSTLTest, ABrokenStlFileStopsTheLoadWithItsNameAndReasonAndLeavesNoKivSurfFile) {
    const std::array<float, 12> floor = {0, 0, -1, 0, 0, 0, 0, 1, 0, 1, 0, 0};
    std::array<float, 12> nanCorner = floor;
    nanCorner[5] = std::numeric_limits<float>::quiet_NaN();
    const std::string good = stlfixtures::BinaryStl({floor, floor, floor}, 3);
    std::string word = Tetra();
    word.replace(word.find("vertex 1.000000"), 15, "vertex one");
    const struct {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"a binary file cut short", good.substr(0, good.size() - 7),
         "the binary STL file declares 3 triangles, which take 84 + 50 x 3 = 234 bytes, but the file holds "
         "227 "
         "bytes"},
        {"a count of 2^31 in 234 bytes", stlfixtures::BinaryStl({floor, floor, floor}, 2147483648u),
         "the binary STL file declares 2147483648 triangles, which take 84 + 50 x 2147483648 = 107374182484 "
         "bytes, but the file holds 234 bytes"},
        {"bytes after the records", good + "extra",
         "the binary STL file declares 3 triangles, which take 84 + 50 x 3 = 234 bytes, but the file holds "
         "239 "
         "bytes"},
        {"a word for a number", word, "line 6: 'one' stands where a number belongs"},
        {"an empty file", "", "the file is empty"},
        {"a NaN corner", stlfixtures::BinaryStl({floor, nanCorner}, 2),
         "triangle 1 (the record at byte 134) has the corner coordinate nan, which is not a finite number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        Write("bone.stl", c.bytes, 60);
        for (const char* name : {"bone.stl", "bone"}) {
            const auto failure = LoadSurface(name);
            ASSERT_TRUE(failure.has_value()) << name;
            const std::string expected =
                "Error while reading STL file '" + Path("bone.stl").string() + "': " + std::string(c.reason);
            EXPECT_NE(failure->ToString().find(expected), std::string::npos) << failure->ToString();
            Close();
            // Nothing is written from the broken file, so nothing stale is left for the next load.
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                EXPECT_TRUE(entry.path().filename() == "bone.stl" || entry.path().filename() == "model.kiv")
                    << entry.path();
        }
        // Mended, the file loads.
        Write("bone.stl", Tetra(), 0);
        const auto mended = LoadSurface("bone");
        ASSERT_FALSE(mended.has_value()) << mended->ToString();
        ASSERT_NE(Surface(), nullptr);
        EXPECT_EQ(Surface()->GetActiveMesh()->GetNumTriangles(), 4);
        Close();
    }
}

TEST_F(KivSurfSTLTest, AConvertedFileIsReusedOnlyWhileItsStlFileIsTheOneItWasMadeFrom) {
    const std::string converting = "Converting STL file '";
    const auto kivsurf = Path("bone.kivsurf3");
    const auto clock = std::filesystem::file_time_type::clock::now();
    // Loads "bone" and answers whether it converted and the top of the tetrahedron loaded.
    const auto load = [&](bool& converted) {
        const std::size_t before = log.Text().size();
        const auto failure = LoadSurface("bone");
        converted = log.Text().find(converting, before) != std::string::npos;
        EXPECT_FALSE(failure.has_value()) << failure->ToString();
        double top = -1;
        if (Surface() != nullptr)
            for (int v = 0; v < Surface()->GetActiveMesh()->GetNumVertices(); ++v)
                top = std::max(top, Surface()->GetActiveMesh()->GetVertices()[3 * v + 2]);
        Close();
        return top;
    };
    bool converted = false;
    Write("bone.stl", Tetra(2.0), 60);
    EXPECT_EQ(load(converted), 2.0);
    EXPECT_TRUE(converted);
    ASSERT_TRUE(std::filesystem::exists(kivsurf));
    // Dated an hour back, a rewrite of the converted file would show in its date.
    const auto hourAgo = clock - std::chrono::hours(1);
    std::filesystem::last_write_time(kivsurf, hourAgo);
    const std::string cached = filetest::ReadFile(kivsurf);

    // The same STL file, even touched after the conversion: the converted file is read as it is.
    for (const int age : {60, 0}) {
        SCOPED_TRACE(age);
        std::filesystem::last_write_time(Path("bone.stl"), clock - std::chrono::seconds(age));
        EXPECT_EQ(load(converted), 2.0);
        EXPECT_FALSE(converted);
        EXPECT_EQ(std::filesystem::last_write_time(kivsurf), hourAgo);
        EXPECT_EQ(filetest::ReadFile(kivsurf), cached);
    }

    // Another STL file dated before the converted file (restored from a backup, say): made again.
    Write("bone.stl", Tetra(1.5), 7200);
    EXPECT_EQ(load(converted), 1.5);
    EXPECT_TRUE(converted);
    // One of the same size and date that differs in its bytes: made again.
    const auto stlTime = std::filesystem::last_write_time(Path("bone.stl"));
    ASSERT_EQ(Tetra(1.5).size(), Tetra(2.5).size());
    std::filesystem::last_write_time(kivsurf, stlTime + std::chrono::seconds(1));
    Write("bone.stl", Tetra(2.5), 0);
    std::filesystem::last_write_time(Path("bone.stl"), stlTime);
    EXPECT_EQ(load(converted), 2.5);
    EXPECT_TRUE(converted);

    // A converted file without a stamp (an older version's, here the empty one it wrote from a
    // broken STL file) is made again from the STL file, however new it is.
    RUzod::CKivSurfFile_Implementation empty(u"");
    const std::u16string target = kivsurf.u16string();
    ASSERT_TRUE(empty.SaveKivSurf(&target));
    EXPECT_EQ(load(converted), 2.5);
    EXPECT_TRUE(converted);

    // Named on its own, an empty KIVSURF file is refused.
    ASSERT_TRUE(empty.SaveKivSurf(&target));
    const auto failure = LoadSurface("bone.kivsurf3");
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->ToString().find("Error while loading KIVSURF file. File '" + kivsurf.string() +
                                       "': it holds no triangles."),
              std::string::npos)
        << failure->ToString();
    Close();
}

TEST_F(KivSurfSTLTest, AClosestPointNotFoundNamesTheSurfaceAndItsFileOncePerAnalysisAndAsker) {
    Write("bone.stl", Tetra(), 60);
    for (const char* name : {"bone", "bone.kivsurf3"}) {
        SCOPED_TRACE(name);
        const auto failure = LoadSurface(name);
        ASSERT_FALSE(failure.has_value()) << failure->ToString();
        KivSurfSTL* surface = Surface();
        ASSERT_NE(surface, nullptr);
        // The file the surface comes from: the STL file while it is there.
        const std::string file = Path(name == std::string("bone") ? "bone.stl" : "bone.kivsurf3").string();
        const std::string text =
            "Problems finding closest point on surface :  <kv:obj name=\"Main.F.S\">S</kv:obj> "
            ":  Closest point not found on STL surface! (surface file '" +
            file + "') This warning is given once per analysis.";
        // A reference point that is not a number has no closest point.
        const double p[3] = {std::numeric_limits<double>::quiet_NaN(), 0, 0};
        double q[4] = {0, 1, 0, 0};
        KivObject* asker = Find("V");
        KivObject* other = Find("Sc");
        ASSERT_NE(asker, nullptr);
        const int before = log.Count(text);
        const auto count = [&] { return log.Count(text) - before; };
        for (int step = 0; step < 100; ++step)
            surface->ClosestPoint(p, q, asker, false);
        EXPECT_EQ(count(), 1) << log.Text();
        // Another object that asks hears of it too, once.
        surface->ClosestPoint(p, q, other, false);
        surface->ClosestPoint(p, q, other, false);
        EXPECT_EQ(count(), 2);
        // The next analysis starts with the warning re-armed.
        surface->ClearUpdateStamps();
        surface->ClosestPoint(p, q, asker, false);
        surface->ClosestPoint(p, q, asker, false);
        EXPECT_EQ(count(), 3);
        Close();
    }
}

TEST_F(KivSurfSTLTest, TheScaleDoublesOrMirrorsTheMeshAndTheUnitScaleUsesTheFilesMeshAgain) {
    Write("bone.stl", Tetra(), 60);
    const auto failure = LoadSurface("bone.stl", "ScaleXYZ = Main.Sc;");
    ASSERT_FALSE(failure.has_value()) << failure->ToString();
    KivSurfSTL* surface = Surface();
    ASSERT_NE(surface, nullptr);
    RUzod::CKivSurfFile_Implementation* fileMesh = surface->GetFileNameMember().GetMesh(0);
    ASSERT_NE(fileMesh, nullptr);
    EXPECT_EQ(surface->GetActiveMesh(), fileMesh);
    ASSERT_NE(dynamic_cast<AMech::STLSurfacebarycentric*>(surface->GetSolverSurface()), nullptr);
    EXPECT_EQ(surface->GetChangeCount(), 1);
    const std::vector<double> original(fileMesh->GetVertices(), fileMesh->GetVertices() + 12);
    const bool orientation = fileMesh->GetOrientation();
    // The vertices in first-appearance order: (0,0,0), (0,1,0), (1,0,0), (0,0,1).
    EXPECT_EQ(V(), (std::vector<double>{0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0}));

    const int designCount = surface->GetDesignCounter().Data()[0];
    SetScale(2, 2, 2);
    EXPECT_EQ(surface->GetChangeCount(), 2);
    // "UpdDesign" counts the rebuild, so that users of the mesh follow it.
    EXPECT_EQ(surface->GetDesignCounter().Data()[0], designCount + 1);
    ASSERT_NE(surface->GetActiveMesh(), fileMesh);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(surface->GetActiveMesh()->GetVertices()[k], 2 * original[k]);
    // An expression calling GetVertices is evaluated again with the scaled vertices.
    EXPECT_EQ(V(), (std::vector<double>{0, 0, 0, 0, 0, 2, 0, 2, 0, 2, 0, 0}));
    // The solver surface answers on the scaled mesh: the corner (0, 0, 2) of triangle 1.
    double point[3];
    const double corner[3] = {0, 0, 1};
    surface->PointAt(point, 1, corner);
    EXPECT_EQ(point[2], 2.0);

    SetScale(1, 1, -1);
    EXPECT_EQ(surface->GetChangeCount(), 3);
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(surface->GetActiveMesh()->GetVertices()[3 * v], original[3 * v]);
        EXPECT_EQ(surface->GetActiveMesh()->GetVertices()[3 * v + 2], -original[3 * v + 2]);
    }
    EXPECT_NE(surface->GetActiveMesh()->GetOrientation(), orientation);
    EXPECT_EQ(V(), (std::vector<double>{0, 0, 0, 0, 0, -1, 0, 1, 0, 1, 0, 0}));
    // The file's mesh stays as read.
    EXPECT_EQ(std::vector<double>(fileMesh->GetVertices(), fileMesh->GetVertices() + 12), original);

    SetScale(1, 1, 1);
    EXPECT_EQ(surface->GetChangeCount(), 4);
    EXPECT_EQ(surface->GetActiveMesh(), fileMesh);
    EXPECT_EQ(std::vector<double>(surface->GetActiveMesh()->GetVertices(),
                                  surface->GetActiveMesh()->GetVertices() + 12),
              original);
    EXPECT_EQ(V(), (std::vector<double>{0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0}));
    // An unchanged scale rebuilds nothing.
    SetScale(1, 1, 1);
    EXPECT_EQ(surface->GetChangeCount(), 4);
    EXPECT_EQ(surface->GetDesignCounter().Data()[0], designCount + 3);
}

TEST_F(KivSurfSTLTest, OpenSurfacesAndDegenerateTrianglesAreReportedWithTheirTexts) {
    const std::string warning = "Degenerated triangles found in surface file : ";
    Write("closed.stl", Tetra(), 60);
    // The tetrahedron without its slanted facet.
    Write("open.stl",
          "solid o\n" + Facet({0, 0, 0, 0, 1, 0, 1, 0, 0}) + Facet({0, 0, 0, 1, 0, 0, 0, 0, 1}) +
              Facet({0, 0, 0, 0, 0, 1, 0, 1, 0}) + "endsolid o\n",
          60);
    Write("repeated.stl",
          Tetra().substr(0, Tetra().size() - 11) + Facet({0, 0, 0, 0, 0, 0, 1, 0, 0}) + "endsolid t\n", 60);
    const struct {
        const char* file;
        int open; // -1: not asked
        bool degenerate;
    } cases[] = {{"closed.stl", 0, false}, {"open.stl", 1, false}, {"repeated.stl", -1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto failure = LoadSurface(c.file);
        ASSERT_FALSE(failure.has_value()) << failure->ToString();
        KivSurfSTL* surface = Surface();
        ASSERT_NE(surface, nullptr);
        const std::size_t before = log.Text().size();
        if (c.open >= 0) {
            EXPECT_EQ(surface->CheckOpenSurface(), c.open == 1);
        }
        EXPECT_EQ(surface->CheckDegenerateTriangles(), c.degenerate);
        const std::string text = log.Text().substr(before);
        // The open-surface notice is not written (notices are not); the warning is, with a blank
        // of its own before the additional text.
        EXPECT_EQ(text.find(warning + " Degenerate triangels found.") != std::string::npos, c.degenerate)
            << text;
        Close();
    }
}

TEST_F(KivSurfSTLTest, GetVerticesTakesAnyShapeOfIndicesAndRefusesIndicesOutsideTheMesh) {
    Write("bone.stl", Tetra(), 60);
    const auto failure = LoadSurface("bone.stl", "ScaleXYZ = Main.Sc;");
    ASSERT_FALSE(failure.has_value()) << failure->ToString();
    KivSurfSTL* surface = Surface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->GetVerticesFunction().GetAcceptedOwners().Validate(), 1);
    SetScale(2, 2, 2);
    const auto indices = [](std::vector<std::int32_t> shape, std::vector<std::int32_t> values) {
        auto data = std::make_shared<AIntData>();
        data->SetDimensions(shape);
        for (std::size_t i = 0; i < values.size(); ++i)
            data->SetInt(values[i], static_cast<int>(i));
        return std::shared_ptr<AData>(data);
    };
    const struct {
        const char* what;
        std::shared_ptr<AData> indices;
        std::vector<int> sizes;
        std::vector<double> elements;
        const char* raised;
    } cases[] = {
        {"no index", indices({0}, {}), {0, 3}, {}, nullptr},
        {"one index", indices({1}, {3}), {1, 3}, {0, 0, 2}, nullptr},
        {"a matrix of indices", indices({2, 1}, {1, 2}), {2, 1, 3}, {0, 2, 0, 2, 0, 0}, nullptr},
        {"the vertex count",
         indices({2}, {0, 4}),
         {},
         {},
         "Vertex index should not exceed the total number of vertices (4, allowed indices: 0 to 3)!"},
        {"a negative index",
         indices({3}, {0, 1, -2}),
         {},
         {},
         "Negative indices are not allowed in the vertex indices array (-2, check requested index number: "
         "2)!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const functiontest::CallResult result =
            functiontest::Call(&surface->GetVerticesFunction(), {c.indices});
        if (c.raised != nullptr) {
            EXPECT_NE(result.raised.find(c.raised), std::string::npos) << result.raised;
            continue;
        }
        EXPECT_EQ(result.raised, "");
        EXPECT_EQ(result.sizes, c.sizes);
        EXPECT_EQ(result.elements, c.elements);
    }
}

TEST_F(KivSurfSTLTest, TrianglesBoundTheElementIndicesAndWeightTheirCornersNormals) {
    Write("bone.stl", Tetra(), 60);
    const auto failure = LoadSurface("bone.stl", "ScaleXYZ = Main.Sc;");
    ASSERT_FALSE(failure.has_value()) << failure->ToString();
    KivSurfSTL* surface = Surface();
    ASSERT_NE(surface, nullptr);
    double lower = -7, upper = -7;
    EXPECT_EQ(surface->GetElementIndexLowerBound(&lower), 0);
    EXPECT_EQ(surface->GetElementIndexUpperBound(&upper), 3);
    EXPECT_EQ(lower, 0.0);
    EXPECT_EQ(upper, 3.0);
    EXPECT_EQ(static_cast<KivSurface*>(surface)->GetElementIndexUpperBound(), 3);

    // Triangle 0 is the floor (0,0,0), (0,1,0), (1,0,0). The corner at the origin has the mean
    // of the three faces' normals that meet there, -(1, 1, 1)/sqrt(3).
    const double s3 = 1 / std::sqrt(3.0);
    double data[3] = {9, 9, 9};
    const double origin[3] = {1, 0, 0};
    surface->VertexDataAt(data, 0, origin);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(data[k], -s3, 1e-15);
    // Inside the triangle the corners' normals are weighted and not normalised.
    const double w[3] = {0.2, 0.3, 0.5};
    surface->VertexDataAt(data, 0, w);
    RUzod::CKivSurfFile_Implementation& mesh = *surface->GetActiveMesh();
    for (int k = 0; k < 3; ++k) {
        double expected = 0;
        for (int j = 0; j < 3; ++j)
            expected += w[j] * mesh.GetVertexNormals()[3 * mesh.GetTriangles()[j] + k];
        EXPECT_DOUBLE_EQ(data[k], expected);
    }
    EXPECT_LT(std::hypot(data[0], data[1], data[2]), 1.0);
    // Mirrored in z, the origin's normal follows: (-1, -1, 1)/sqrt(3).
    SetScale(1, 1, -1);
    surface->VertexDataAt(data, 0, origin);
    EXPECT_NEAR(data[0], -s3, 1e-15);
    EXPECT_NEAR(data[1], -s3, 1e-15);
    EXPECT_NEAR(data[2], s3, 1e-15);
    // A triangle outside the mesh leaves the output as it is.
    const double before[3] = {data[0], data[1], data[2]};
    surface->VertexDataAt(data, 4, w);
    EXPECT_EQ(std::vector<double>(data, data + 3), std::vector<double>(before, before + 3));
}

TEST_F(KivSurfSTLTest, AMemberTransformMovesTheScaledMeshAndTheIdentityIsLeftOut) {
    Write("bone.stl", Tetra(), 60);
    // A quarter turn about z that also doubles z, applied to p + Shift.
    const auto failure =
        LoadSurface("bone.stl", "ScaleXYZ = Main.Sc; KivFunTransform3DLin T = { ScaleMat = "
                                "{{0, -1, 0}, {1, 0, 0}, {0, 0, 2}}; Offset = Main.Shift; };");
    ASSERT_FALSE(failure.has_value()) << failure->ToString();
    KivSurfSTL* surface = Surface();
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(surface->GetTransform(), nullptr);
    RUzod::CKivSurfFile_Implementation* fileMesh = surface->GetFileNameMember().GetMesh(0);
    EXPECT_NE(surface->GetActiveMesh(), fileMesh);
    const std::int64_t builds = surface->GetChangeCount();
    // (0,0,0), (0,0,1), (0,1,0), (1,0,0) become (0,0,0), (0,0,2), (-1,0,0), (0,1,0).
    EXPECT_EQ(V(), (std::vector<double>{0, 0, 0, 0, 0, 2, -1, 0, 0, 0, 1, 0}));
    SetVector("Shift", 1, 0, 0);
    EXPECT_EQ(surface->GetChangeCount(), builds + 1);
    EXPECT_EQ(V(), (std::vector<double>{0, 1, 0, 0, 1, 2, -1, 1, 0, 0, 2, 0}));
    // The scale comes first, then the transform.
    SetVector("Shift", 0, 0, 0);
    SetScale(2, 2, 2);
    EXPECT_EQ(V(), (std::vector<double>{0, 0, 0, 0, 0, 4, -2, 0, 0, 0, 2, 0}));
    // The solver surface answers on the moved mesh: corner 2 of triangle 1 is (0, 0, 4).
    double point[3];
    const double corner[3] = {0, 0, 1};
    surface->PointAt(point, 1, corner);
    EXPECT_EQ(point[2], 4.0);
    // Nothing changed: nothing is rebuilt.
    const std::int64_t settled = surface->GetChangeCount();
    SetScale(2, 2, 2);
    EXPECT_EQ(surface->GetChangeCount(), settled);
    // The file's mesh stays as read.
    EXPECT_EQ(fileMesh->GetVertices()[5], 0.0);
    EXPECT_EQ(fileMesh->GetVertices()[11], 1.0);
    Close();

    const auto identity = LoadSurface("bone.stl", "KivFunTransform3DIdentity T = {};");
    ASSERT_FALSE(identity.has_value()) << identity->ToString();
    surface = Surface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->GetTransform(), nullptr);
    EXPECT_EQ(surface->GetActiveMesh(), surface->GetFileNameMember().GetMesh(0));
    EXPECT_EQ(V(), (std::vector<double>{0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0}));
    Close();

    const auto two =
        LoadSurface("bone.stl", "KivFunTransform3DIdentity T = {}; KivFunTransform3DIdentity U = {};");
    ASSERT_TRUE(two.has_value());
    Close();
}

} // namespace
