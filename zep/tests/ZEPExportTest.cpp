// The scene's exports without a GL context: the geometry writers' texts against golden files
// written by hand from the writers' rules, their triangle counts for every kind of primitive
// set, the X3D snapshot checked by xmllint and re-encoded by tovrmlx3d with its triangles
// counted by tools/count_x3d_triangles.py, and the model sub-root as an osgDB file read back
// through osgconv. The tests that need a tool skip with a message when it is missing
// (scripts/install-deps installs them). A leaf with a mesh of its own is written as that mesh.

#include "zep/output/ZEPExport.h"

#include "Kivlang/FileMessages.h"
#include "Kivlang/tests/RegistryTestSupport.h"
#include "zep/primitives/ZEPPrimitive.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/primitives/ZEPTube.h"
#include "zep/scene/ZEPComposite.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osg/NodeVisitor>
#include <osgDB/ReadFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <limits>
#include <locale>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace ZEP;
using registrytest::RunCommand;

namespace {

// --- Geometries ----------------------------------------------------------------------------

osg::ref_ptr<osg::Vec3Array> Vec3s(std::initializer_list<osg::Vec3> values) {
    return new osg::Vec3Array(values.begin(), values.end());
}

osg::ref_ptr<osg::Vec3dArray> Vec3ds(std::initializer_list<osg::Vec3d> values) {
    return new osg::Vec3dArray(values.begin(), values.end());
}

// n copies of one vector.
osg::ref_ptr<osg::Vec3Array> Repeated(std::size_t n, const osg::Vec3& value) {
    osg::ref_ptr<osg::Vec3Array> array = new osg::Vec3Array;
    array->assign(n, value);
    return array;
}

osg::ref_ptr<osg::Geometry> GeometryOf(osg::Array* vertices, osg::Array* normals,
                                       std::initializer_list<osg::PrimitiveSet*> sets) {
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(vertices);
    if (normals != nullptr)
        geometry->setNormalArray(normals, osg::Array::BIND_PER_VERTEX);
    for (osg::PrimitiveSet* set : sets)
        geometry->addPrimitiveSet(set);
    return geometry;
}

template <typename Elements> Elements* IndexList(GLenum mode, std::initializer_list<unsigned> indices) {
    auto* set = new Elements(mode);
    for (unsigned index : indices)
        set->push_back(static_cast<typename Elements::value_type>(index));
    return set;
}

osg::DrawElementsUInt* UIntElements(GLenum mode, std::initializer_list<unsigned> indices) {
    return IndexList<osg::DrawElementsUInt>(mode, indices);
}

osg::DrawArrayLengths* Lengths(GLenum mode, GLint first, std::initializer_list<GLsizei> lengths) {
    auto* set = new osg::DrawArrayLengths(mode, first);
    for (GLsizei length : lengths)
        set->push_back(length);
    return set;
}

// Three vertices with normals along z, one strip of the indices 0, 1, 2.
osg::ref_ptr<osg::Geometry> StripGeometry(bool withNormals) {
    return GeometryOf(Vec3s({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                      withNormals ? Vec3s({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}).get() : nullptr,
                      {UIntElements(GL_TRIANGLE_STRIP, {0, 1, 2})});
}

// Eight vertices and every kind of set: GL_TRIANGLES of seven indices (two triangles and one
// index left over), a strip of 16-bit indices, a fan as a vertex range, a line set, a strip of
// two indices, and strips of two runs as vertex-range lengths: ten triangles.
osg::ref_ptr<osg::Geometry> MixedGeometry() {
    return GeometryOf(
        Vec3s({{0, 0, 0},
               {1, 0, 0},
               {1, 1, 0},
               {0, 1, 0},
               {0.5f, 0.25f, 1},
               {-1.5f, 0.25f, 1},
               {-1.5f, 2, 1},
               {0.125f, 2, -1}}),
        Vec3s({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, -1, 0}, {0, -1, 0}, {0, -1, 0}, {0, -1, 0}}),
        {UIntElements(GL_TRIANGLES, {0, 1, 2, 2, 3, 0, 7}),
         IndexList<osg::DrawElementsUShort>(GL_TRIANGLE_STRIP, {4, 5, 6, 7}),
         new osg::DrawArrays(GL_TRIANGLE_FAN, 3, 5), UIntElements(GL_LINES, {0, 1}),
         UIntElements(GL_TRIANGLE_STRIP, {0, 1}), Lengths(GL_TRIANGLE_STRIP, 0, {3, 4})});
}

// --- Writing ---------------------------------------------------------------------------------

struct Placing {
    Vec3d colour{1.0, 0.5, 0.25};
    double opacity = 1.0;
    osg::ref_ptr<osg::MatrixTransform> transform;
    EulerParameters rotation{1.0, 0.0, 0.0, 0.0};
    Vec3d scale{1.0, 1.0, 1.0};
    Vec3d position{0.5, -2.0, 3.0};
};

std::string Vrml(const osg::Geometry& geometry, const Placing& placing = {}) {
    std::ostringstream out;
    WriteGeometryAsVrml(out, geometry, placing.colour, placing.opacity, placing.transform.get(),
                        placing.rotation, placing.scale, placing.position);
    return out.str();
}

std::string X3d(const osg::Geometry& geometry, const Placing& placing = {}) {
    std::ostringstream out;
    WriteGeometryAsX3d(out, geometry, placing.colour, placing.transform.get(), placing.rotation,
                       placing.scale, placing.position);
    return out.str();
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Golden(const std::string& name) {
    return ReadText(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "export" / name);
}

// The lines of a VRML list ("coordIndex [" up to "]").
std::vector<std::string> VrmlList(const std::string& text, const std::string& opening) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (inside && line == "]")
            break;
        if (inside)
            lines.push_back(line);
        inside = inside || line == opening;
    }
    return lines;
}

// The first line that starts with the prefix.
std::string LineStarting(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            return line;
    return {};
}

// --- The golden texts --------------------------------------------------------------------------

struct GoldenCase {
    const char* name;
    osg::ref_ptr<osg::Geometry> (*geometry)();
    Placing placing;
    const char* vrml; // null: not compared
    const char* x3d;
};

Placing MixedPlacing(const Vec3d& scale) {
    Placing placing;
    placing.colour = {0.2, 0.4, 0.6};
    placing.opacity = 0.25;
    placing.transform = new osg::MatrixTransform(osg::Matrix::translate(1, 2, 3));
    placing.rotation = {0.0, 0.0, 0.0, 1.0};
    placing.scale = scale;
    placing.position = {9.0, 9.0, 9.0}; // the transform's translation wins
    return placing;
}

TEST(GeometryWritersTest, TextsEqualTheGoldenFiles) {
    const GoldenCase cases[] = {
        {"a strip of three indices", [] { return StripGeometry(true); }, {}, "strip.wrl", "strip.x3d"},
        {"no normal array",
         [] { return StripGeometry(false); },
         {},
         "strip_no_normals.wrl",
         "strip_no_normals.x3d"},
        {"every kind of set, mirrored", MixedGeometry, MixedPlacing({1, 1, -1}), "mixed_mirrored.wrl",
         "mixed_mirrored.x3d"},
        {"two negative scales do not mirror", MixedGeometry, MixedPlacing({1, -1, -1}), nullptr, "mixed.x3d"},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const osg::ref_ptr<osg::Geometry> geometry = c.geometry();
        if (c.vrml != nullptr) {
            EXPECT_EQ(Vrml(*geometry, c.placing), Golden(c.vrml));
        }
        EXPECT_EQ(X3d(*geometry, c.placing), Golden(c.x3d));
    }
}

// The VRML orders do not change with the scale.
TEST(GeometryWritersTest, MirroringLeavesTheVrmlOrders) {
    const osg::ref_ptr<osg::Geometry> geometry = MixedGeometry();
    const std::string mirrored = Vrml(*geometry, MixedPlacing({1, 1, -1}));
    const std::string plain = Vrml(*geometry, MixedPlacing({1, 1, 1}));
    EXPECT_EQ(VrmlList(mirrored, "coordIndex ["), VrmlList(plain, "coordIndex ["));
    EXPECT_EQ(VrmlList(mirrored, "normalIndex ["), VrmlList(plain, "normalIndex ["));
}

struct RotationCase {
    const char* name;
    EulerParameters rotation;
    double opacity;
    const char* axisAngle;
    const char* transparency;
};

TEST(GeometryWritersTest, RotationAsAxisAndAngleAndTransparency) {
    const RotationCase cases[] = {
        {"identity", {1, 0, 0, 0}, 1.0, "0 0 1 0", "0"},
        {"half turn about z", {0, 0, 0, 1}, 0.25, "0 0 1 3.14159", "0.75"},
        {"minus identity turns by 2 pi", {-1, 0, 0, 0}, 0.0, "0 0 1 6.28319", "1"},
        {"not of unit length", {0, 0, 0, 3}, 1.0, "0 0 1 3.14159", "0"},
        {"quarter turn about y, unit",
         {0.7071067811865476, 0, 0.7071067811865476, 0},
         1.0,
         "0 1 0 1.5708",
         "0"},
        {"quarter turn about y, length 2.83", {2, 0, 2, 0}, 1.0, "0 1 0 1.5708", "0"},
        {"a third of a turn about the diagonal",
         {0.5, 0.5, 0.5, 0.5},
         0.5,
         "0.57735 0.57735 0.57735 2.0944",
         "0.5"},
    };
    const osg::ref_ptr<osg::Geometry> geometry = StripGeometry(true);
    for (const RotationCase& c : cases) {
        SCOPED_TRACE(c.name);
        Placing placing;
        placing.rotation = c.rotation;
        placing.opacity = c.opacity;
        const std::string vrml = Vrml(*geometry, placing);
        EXPECT_EQ(LineStarting(vrml, "rotation "), std::string("rotation ") + c.axisAngle);
        EXPECT_EQ(LineStarting(vrml, "transparency "), std::string("transparency ") + c.transparency);
        const std::string x3d = X3d(*geometry, placing);
        EXPECT_NE(x3d.find(std::string(" rotation='") + c.axisAngle + "' "), std::string::npos) << x3d;
        EXPECT_EQ(x3d.find("transparency"), std::string::npos);
    }
}

struct CountCase {
    const char* name;
    osg::PrimitiveSet* set;
    std::size_t triangles;
};

// Ten vertices; the VRML lists one triangle per line, one colour-index line for each.
TEST(GeometryWritersTest, TrianglesOfEveryKindOfSet) {
    const CountCase cases[] = {
        {"GL_TRIANGLES of six indices", UIntElements(GL_TRIANGLES, {0, 1, 2, 3, 4, 5}), 2},
        {"GL_TRIANGLES of eight indices", UIntElements(GL_TRIANGLES, {0, 1, 2, 3, 4, 5, 6, 7}), 2},
        {"GL_TRIANGLES of two indices", UIntElements(GL_TRIANGLES, {0, 1}), 0},
        {"a strip of five", UIntElements(GL_TRIANGLE_STRIP, {0, 1, 2, 3, 4}), 3},
        {"a fan of five", UIntElements(GL_TRIANGLE_FAN, {0, 1, 2, 3, 4}), 3},
        {"a strip of two", UIntElements(GL_TRIANGLE_STRIP, {0, 1}), 0},
        {"a fan of two", UIntElements(GL_TRIANGLE_FAN, {0, 1}), 0},
        {"an empty strip", UIntElements(GL_TRIANGLE_STRIP, {}), 0},
        {"GL_LINES", UIntElements(GL_LINES, {0, 1, 2, 3}), 0},
        {"GL_POINTS", UIntElements(GL_POINTS, {0, 1, 2}), 0},
        {"8-bit indices", IndexList<osg::DrawElementsUByte>(GL_TRIANGLES, {0, 1, 2, 3, 4, 5}), 2},
        {"a range of triangles", new osg::DrawArrays(GL_TRIANGLES, 0, 9), 3},
        {"a strip range", new osg::DrawArrays(GL_TRIANGLE_STRIP, 2, 6), 4},
        {"a fan range", new osg::DrawArrays(GL_TRIANGLE_FAN, 0, 10), 8},
        {"a range of quads", new osg::DrawArrays(GL_QUADS, 0, 8), 0},
        {"fan lengths 5, 2 and 3", Lengths(GL_TRIANGLE_FAN, 0, {5, 2, 3}), 4},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
        for (int i = 0; i < 10; ++i)
            vertices->push_back({static_cast<float>(i), static_cast<float>(i * i), 0});
        const osg::ref_ptr<osg::Geometry> geometry = GeometryOf(vertices.get(), nullptr, {c.set});
        const std::string vrml = Vrml(*geometry);
        EXPECT_EQ(VrmlList(vrml, "coordIndex [").size(), c.triangles);
        EXPECT_EQ(VrmlList(vrml, "colorIndex [").size(), c.triangles);
        for (const std::string& line : VrmlList(vrml, "colorIndex ["))
            EXPECT_EQ(line, "0, 0, 0, -1,");
        std::size_t x3dTriangles = 0;
        const std::string x3d = X3d(*geometry);
        for (auto at = x3d.find(" -1 "); at != std::string::npos; at = x3d.find(" -1 ", at + 1))
            ++x3dTriangles;
        EXPECT_EQ(x3dTriangles, c.triangles);
    }
}

// The consecutive indices of a range, read with the rules of its mode: the strip from vertex 2
// (its odd triangle turned as OpenGL draws it) and the fan from vertex 3.
TEST(GeometryWritersTest, RangesGiveTheirConsecutiveIndices) {
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array(8);
    const osg::ref_ptr<osg::Geometry> geometry = GeometryOf(
        vertices.get(), nullptr,
        {new osg::DrawArrays(GL_TRIANGLE_STRIP, 2, 4), new osg::DrawArrays(GL_TRIANGLE_FAN, 3, 4)});
    EXPECT_EQ(VrmlList(Vrml(*geometry), "coordIndex ["),
              (std::vector<std::string>{"2, 3, 4, -1,", "4, 3, 5, -1,", "3, 4, 5, -1,", "3, 5, 6, -1,"}));
    EXPECT_NE(X3d(*geometry).find("coordIndex='2 3 4 -1 \n4 3 5 -1 \n3 4 5 -1 3 5 6 -1 '>\n"),
              std::string::npos)
        << X3d(*geometry);
}

TEST(GeometryWritersTest, AnIndexPastTheVerticesIsWrittenAsItIs) {
    const osg::ref_ptr<osg::Geometry> geometry = GeometryOf(Vec3s({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), nullptr,
                                                            {UIntElements(GL_TRIANGLE_STRIP, {0, 1, 12})});
    EXPECT_EQ(VrmlList(Vrml(*geometry), "coordIndex ["), (std::vector<std::string>{"0, 1, 12, -1,"}));
    EXPECT_NE(X3d(*geometry).find("coordIndex='0 1 12 -1 \n'>"), std::string::npos);
}

struct ArrayCase {
    const char* name;
    std::function<osg::ref_ptr<osg::Geometry>()> geometry;
    const char* vrml;
    const char* x3d;
};

// Arrays of double precision write as single-precision ones do; normals that are not one per
// vertex, and vertices that are not three-vectors, are left out without failing.
TEST(GeometryWritersTest, ArraysOfOtherKinds) {
    const auto stripWith = [](osg::Array* vertices, osg::Array* normals, osg::Array::Binding binding) {
        osg::ref_ptr<osg::Geometry> geometry =
            GeometryOf(vertices, nullptr, {UIntElements(GL_TRIANGLE_STRIP, {0, 1, 2})});
        if (normals != nullptr)
            geometry->setNormalArray(normals, binding);
        return geometry;
    };
    const ArrayCase cases[] = {
        {"double precision",
         [&] {
             return stripWith(Vec3ds({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).get(),
                              Vec3ds({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}).get(), osg::Array::BIND_PER_VERTEX);
         },
         "strip.wrl", "strip.x3d"},
        {"one normal overall",
         [&] {
             return stripWith(Vec3s({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).get(), Vec3s({{0, 0, 1}}).get(),
                              osg::Array::BIND_OVERALL);
         },
         "strip_no_normals.wrl", "strip_no_normals.x3d"},
        {"fewer normals than vertices",
         [&] {
             return stripWith(Vec3s({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).get(),
                              Vec3s({{0, 0, 1}, {0, 0, 1}}).get(), osg::Array::BIND_PER_VERTEX);
         },
         "strip_no_normals.wrl", "strip_no_normals.x3d"},
    };
    for (const ArrayCase& c : cases) {
        SCOPED_TRACE(c.name);
        const osg::ref_ptr<osg::Geometry> geometry = c.geometry();
        EXPECT_EQ(Vrml(*geometry), Golden(c.vrml));
        EXPECT_EQ(X3d(*geometry), Golden(c.x3d));
    }
    // Two-vectors and no vertex array at all: no coordinates, the triangles' indices as they are.
    for (osg::Array* vertices :
         {static_cast<osg::Array*>(new osg::Vec2Array(3)), static_cast<osg::Array*>(nullptr)}) {
        const osg::ref_ptr<osg::Geometry> geometry = stripWith(vertices, nullptr, osg::Array::BIND_OVERALL);
        EXPECT_NE(Vrml(*geometry).find("coord Coordinate { point [\n] }\n"), std::string::npos);
        EXPECT_NE(X3d(*geometry).find("<Coordinate point='\n'/>\n"), std::string::npos);
    }
}

// A decimal comma that a user's locale would bring.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(GeometryWritersTest, WriteInTheCLocaleAndGiveTheStreamItsSettingsBack) {
    const std::locale comma(std::locale::classic(), new CommaDecimal);
    const osg::ref_ptr<osg::Geometry> geometry = StripGeometry(true);
    for (const bool x3d : {false, true}) {
        std::ostringstream out;
        out.imbue(comma);
        out << std::fixed << std::setprecision(3);
        const Placing placing;
        if (x3d)
            WriteGeometryAsX3d(out, *geometry, placing.colour, nullptr, placing.rotation, placing.scale,
                               placing.position);
        else
            WriteGeometryAsVrml(out, *geometry, placing.colour, placing.opacity, nullptr, placing.rotation,
                                placing.scale, placing.position);
        EXPECT_EQ(out.str(), Golden(x3d ? "strip.x3d" : "strip.wrl"));
        out.str("");
        out << 0.5;
        EXPECT_EQ(out.str(), "0,500");
    }
}

// A stream buffer that counts the locales it is given and can refuse every character, as a
// file on a full disk does.
class WatchedBuffer : public std::stringbuf {
public:
    explicit WatchedBuffer(bool failing) : m_failing(failing) {}
    int imbued = 0;

protected:
    void imbue(const std::locale& locale) override {
        ++imbued;
        std::stringbuf::imbue(locale);
    }
    int_type overflow(int_type ch) override {
        return m_failing ? traits_type::eof() : std::stringbuf::overflow(ch);
    }
    std::streamsize xsputn(const char* text, std::streamsize n) override {
        return m_failing ? 0 : std::stringbuf::xsputn(text, n);
    }

private:
    bool m_failing;
};

// The writers format their numbers themselves: the stream's locale is never replaced (a stream
// whose writes fail may have no locale left to restore), and a stream that refuses every
// character only ends bad.
TEST(GeometryWritersTest, TheStreamsLocaleIsNeverReplacedAndAFailingStreamEndsBad) {
    const osg::ref_ptr<osg::Geometry> geometry = MixedGeometry();
    for (const bool failing : {false, true}) {
        for (const bool x3d : {false, true}) {
            SCOPED_TRACE(std::string(failing ? "failing, " : "") + (x3d ? "X3D" : "VRML"));
            WatchedBuffer buffer(failing);
            std::ostream out(&buffer);
            const Placing placing = MixedPlacing({1, 1, -1});
            EXPECT_NO_THROW({
                if (x3d)
                    WriteGeometryAsX3d(out, *geometry, placing.colour, placing.transform.get(),
                                       placing.rotation, placing.scale, placing.position);
                else
                    WriteGeometryAsVrml(out, *geometry, placing.colour, placing.opacity,
                                        placing.transform.get(), placing.rotation, placing.scale,
                                        placing.position);
            });
            EXPECT_EQ(buffer.imbued, 0);
            EXPECT_EQ(out.bad(), failing);
            if (!failing) {
                EXPECT_EQ(buffer.str(), Golden(x3d ? "mixed_mirrored.x3d" : "mixed_mirrored.wrl"));
            }
        }
    }
}

// A vertex, a normal or a placement number that is not finite stops either writer before it
// writes anything.
TEST(GeometryWritersTest, ANumberThatIsNotFiniteStopsTheWriterBeforeItWrites) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        osg::ref_ptr<osg::Geometry> geometry;
        Placing placing;
    };
    Placing scaled;
    scaled.scale = {nan, 1.0, 1.0};
    Placing moved;
    moved.position = {0.0, inf, 0.0};
    Placing turned;
    turned.rotation = {nan, 0.0, 0.0, 1.0};
    const Case cases[] = {
        {"a vertex",
         GeometryOf(Vec3ds({{0, 0, 0}, {1, nan, 0}, {0, 1, 0}}).get(), nullptr,
                    {UIntElements(GL_TRIANGLE_STRIP, {0, 1, 2})}),
         {}},
        {"a normal",
         GeometryOf(Vec3s({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).get(),
                    Vec3ds({{0, 0, 1}, {0, 0, -inf}, {0, 0, 1}}).get(),
                    {UIntElements(GL_TRIANGLE_STRIP, {0, 1, 2})}),
         {}},
        {"the scale", StripGeometry(true), scaled},
        {"the position", StripGeometry(true), moved},
        {"the rotation", StripGeometry(true), turned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream vrml, x3d;
        EXPECT_THROW(WriteGeometryAsVrml(vrml, *c.geometry, c.placing.colour, c.placing.opacity, nullptr,
                                         c.placing.rotation, c.placing.scale, c.placing.position),
                     NonFiniteCoordinate);
        EXPECT_THROW(WriteGeometryAsX3d(x3d, *c.geometry, c.placing.colour, nullptr, c.placing.rotation,
                                        c.placing.scale, c.placing.position),
                     NonFiniteCoordinate);
        EXPECT_EQ(vrml.str(), "");
        EXPECT_EQ(x3d.str(), "");
    }
}

// --- The scene -------------------------------------------------------------------------------

// A leaf holding one triangle geometry, as the surface, muscle-tube and STL primitives do: it
// answers the scene walk with the geometry writers.
class MeshLeaf : public ZEPPrimitive {
public:
    MeshLeaf(ZEPContainer* container, ZEPCompositeObject* parent, osg::ref_ptr<osg::Geometry> geometry,
             const Vec3d& scale = {1, 1, 1})
        : ZEPPrimitive(container, parent, true), m_geometry(std::move(geometry)), m_scale(scale) {
        AddDrawable(m_geometry.get());
    }
    void WriteVrml(std::ostream& out) override {
        WriteGeometryAsVrml(out, *m_geometry, {0.8, 0.3, 0.3}, 0.5, nullptr, GetOrientation(), m_scale,
                            GetPosition());
    }
    void WriteX3d(std::ostream& out) override {
        WriteGeometryAsX3d(out, *m_geometry, {0.8, 0.3, 0.3}, nullptr, GetOrientation(), m_scale,
                           GetPosition());
    }

private:
    osg::ref_ptr<osg::Geometry> m_geometry;
    Vec3d m_scale;
};

// A leaf whose writing fails with a standard exception, or with a message of the system.
class FailingWriteLeaf : public ZEPPrimitive {
public:
    FailingWriteLeaf(ZEPContainer* container, ZEPCompositeObject* parent, bool withMessage)
        : ZEPPrimitive(container, parent, true), m_withMessage(withMessage) {}
    void WriteX3d(std::ostream&) override {
        if (m_withMessage)
            throw AErrorInFile("/m/leaf.stl", "The leaf's mesh is gone.", 4, false);
        throw std::runtime_error("the leaf broke");
    }

private:
    bool m_withMessage;
};

// A leaf with a mesh of its own (as the muscle tube has), which the exporter writes in place of
// what the leaf draws; a leaf without a geometry in its mesh.
class OwnMeshLeaf : public ZEPPrimitive {
public:
    OwnMeshLeaf(ZEPContainer* container, osg::ref_ptr<osg::Geometry> geometry, const Placing& placing)
        : ZEPPrimitive(container, nullptr, false), m_geometry(std::move(geometry)), m_placing(placing) {}
    std::optional<ExportMesh> GetExportMesh() const override {
        return ExportMesh{m_geometry.get(),   m_placing.colour, m_placing.opacity,
                          m_placing.rotation, m_placing.scale,  m_placing.position};
    }

private:
    osg::ref_ptr<osg::Geometry> m_geometry;
    Placing m_placing;
};

// The exporter writes a leaf's own mesh with the geometry writers, in the mesh's colour and
// placement, whether the view shows the leaf or not (a leaf written as the view draws it writes
// nothing while hidden); a mesh without geometry writes nothing.
TEST(LeafExportTest, AnExportMeshIsWrittenInPlaceOfTheDrawingShownOrHidden) {
    ZEPContainer container;
    container.SetCurrentView(CommonView);
    Placing placing;
    placing.colour = {0.25, 0.5, 0.75};
    placing.opacity = 0.5;
    placing.rotation = {0.5, 0.5, 0.5, 0.5};
    placing.scale = {2.0, 1.0, 1.0};
    const osg::ref_ptr<osg::Geometry> mesh = StripGeometry(true);
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown);
        OwnMeshLeaf leaf(&container, mesh, placing);
        leaf.SetVisible(shown, CommonView, FilterAll);
        leaf.SetCurrentView(CommonView);
        std::ostringstream vrml, x3d;
        leaf.WriteVrml(vrml);
        leaf.WriteX3d(x3d);
        EXPECT_EQ(vrml.str(), Vrml(*mesh, placing));
        EXPECT_EQ(x3d.str(), X3d(*mesh, placing));

        OwnMeshLeaf empty(&container, nullptr, placing);
        empty.SetVisible(shown, CommonView, FilterAll);
        std::ostringstream nothing;
        empty.WriteVrml(nothing);
        empty.WriteX3d(nothing);
        EXPECT_EQ(nothing.str(), "");
    }
}

// A grid of 2 x columns vertices in the plane z = 0 with normals along z.
osg::ref_ptr<osg::Geometry> Grid(int columns, osg::PrimitiveSet* set, bool withNormals = true) {
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    for (int i = 0; i < columns; ++i) {
        vertices->push_back({static_cast<float>(i), 0, 0});
        vertices->push_back({static_cast<float>(i), 1, 0});
    }
    osg::ref_ptr<osg::Vec3Array> normals = Repeated(vertices->size(), osg::Vec3(0, 0, 1));
    return GeometryOf(vertices.get(), withNormals ? normals.get() : nullptr, {set});
}

// A regular pentagon around a centre (vertex 0) in the plane z = 0, normals along z.
osg::ref_ptr<osg::Geometry> Pentagon(osg::PrimitiveSet* set) {
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    vertices->push_back({0, 0, 0});
    for (int i = 0; i < 5; ++i)
        vertices->push_back(
            {static_cast<float>(std::cos(1.2566 * i)), static_cast<float>(std::sin(1.2566 * i)), 0});
    osg::ref_ptr<osg::Vec3Array> normals = Repeated(vertices->size(), osg::Vec3(0, 0, 1));
    return GeometryOf(vertices.get(), normals.get(), {set});
}

// The triangles of each face set of the scene below, in order, counted by hand: a tube of four
// rings (three strips of 26 indices, 24 triangles each, and two fans of 14, 12 each), two
// triangles of six indices, strips and fans as index lists and as ranges, triangles without
// normals, strips of two lengths.
const std::vector<int> sceneTriangles = {96, 2, 6, 4, 3, 6, 4, 2, 5};

// Root { Model { tube, meshes }, Overlay }.
struct ExportScene {
    ZEPContainer container;
    ZEPCompositeObject* root;
    ZEPComposite* model;

    ExportScene() {
        auto owned = std::make_unique<ZEPCompositeObject>(&container, nullptr, false, false);
        root = owned.get();
        model = new ZEPComposite(&container, root, false, false);
        auto* overlay = new ZEPCompositeObject(&container, root, false, false);
        root->AddChild(model);
        root->AddChild(overlay);
        TubeBuilder builder;
        Add(builder.BuildTubeGeometry({{{0, 0, 0}, {1, 0, 0, 1}, 0.1},
                                       {{1, 0, 0}, {1, 0, 0, 1}, 0.1},
                                       {{1, 1, 0}, {1, 0, 0, 1}, 0.1},
                                       {{1, 1, 1}, {1, 0, 0, 1}, 0.1}}));
        Add(Grid(2, UIntElements(GL_TRIANGLES, {0, 2, 1, 1, 2, 3})));
        Add(Grid(4, UIntElements(GL_TRIANGLE_STRIP, {0, 2, 1, 3, 4, 5, 6, 7})));
        Add(Pentagon(UIntElements(GL_TRIANGLE_FAN, {0, 1, 2, 3, 4, 5})));
        Add(Grid(5, new osg::DrawArrays(GL_TRIANGLES, 0, 9)));
        Add(Grid(4, new osg::DrawArrays(GL_TRIANGLE_STRIP, 0, 8)), {1, 1, -1});
        Add(Pentagon(new osg::DrawArrays(GL_TRIANGLE_FAN, 0, 6)));
        Add(Grid(3, new osg::DrawArrays(GL_TRIANGLES, 0, 6), false));
        Add(Grid(5, Lengths(GL_TRIANGLE_STRIP, 0, {4, 5})));
        container.SetRoots(std::move(owned), model, overlay);
    }

    void Add(osg::ref_ptr<osg::Geometry> geometry, const Vec3d& scale = {1, 1, 1}) {
        auto* leaf = new MeshLeaf(&container, model, std::move(geometry), scale);
        leaf->SetPosition({0.0, 0.0, 0.1 * model->GetChildren().size()});
        model->AddChild(leaf);
    }
};

bool HasTool(const char* tool) {
    return std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0;
}

std::string CountScript() {
    return std::string(KIVANO_TEST_DATA_DIR) + "/../tools/count_x3d_triangles.py";
}

std::string Quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// The triangles (and those facing along their normals) of each face set of an X3D document in
// the XML encoding.
struct FaceSetCount {
    int triangles;
    int facing;
};

std::vector<FaceSetCount> CountTriangles(const std::filesystem::path& x3d) {
    const registrytest::CommandResult run =
        RunCommand("/usr/bin/python3 " + CountScript() + " " + Quoted(x3d) + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<FaceSetCount> counts;
    std::istringstream in(run.output);
    for (FaceSetCount count{}; in >> count.triangles >> count.facing;)
        counts.push_back(count);
    return counts;
}

// Re-encodes a VRML or X3D file as X3D in the XML encoding; what tovrmlx3d said on its standard
// error (it exits with 0 after a parse error, so its messages are the verdict).
std::string Reencode(const std::filesystem::path& source, const std::filesystem::path& target) {
    const std::filesystem::path messages = target.string() + ".err";
    const registrytest::CommandResult run = RunCommand("tovrmlx3d --encoding xml " + Quoted(source) + " > " +
                                                       Quoted(target) + " 2> " + Quoted(messages));
    EXPECT_EQ(run.status, 0);
    return ReadText(messages);
}

class SceneExportTest : public ::testing::Test {
protected:
    void SetUp() override { folder = registrytest::FreshFolder("zep-export"); }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
};

TEST_F(SceneExportTest, TheSnapshotIsValidXmlAndKeepsEveryTriangle) {
    if (!HasTool("xmllint") || !HasTool("tovrmlx3d"))
        GTEST_SKIP() << "xmllint (libxml2-utils) or tovrmlx3d (view3dscene) is not installed";
    ExportScene scene;
    const std::filesystem::path file = folder / "scene.x3d";
    ASSERT_TRUE(scene.container.ExportX3d(file.string()));
    // --nonet: the document type and schema are named, never fetched.
    const registrytest::CommandResult lint = RunCommand("xmllint --noout --nonet " + Quoted(file) + " 2>&1");
    EXPECT_EQ(lint.status, 0) << lint.output;
    EXPECT_EQ(lint.output, "");

    const std::filesystem::path reencoded = folder / "reencoded.x3d";
    const std::string messages = Reencode(file, reencoded);
    EXPECT_EQ(messages.find("Error"), std::string::npos) << messages;
    const std::vector<FaceSetCount> counts = CountTriangles(reencoded);
    ASSERT_EQ(counts.size(), sceneTriangles.size());
    for (std::size_t i = 0; i < counts.size(); ++i) {
        SCOPED_TRACE("face set " + std::to_string(i));
        EXPECT_EQ(counts[i].triangles, sceneTriangles[i]);
    }
    // Triangle sets and fans keep their winding: counter-clockwise along their normals, as the
    // face sets' solid='true' needs. The mesh without normals has no side to face.
    for (const std::size_t set : {1, 3, 6})
        EXPECT_EQ(counts[set].facing, counts[set].triangles) << "face set " << set;
    EXPECT_EQ(counts[7].facing, -1);
}

TEST_F(SceneExportTest, TheSceneAsVrmlParsesAndKeepsEveryTriangle) {
    if (!HasTool("tovrmlx3d"))
        GTEST_SKIP() << "tovrmlx3d (view3dscene) is not installed";
    ExportScene scene;
    const std::filesystem::path file = folder / "scene.wrl";
    {
        std::ofstream out(file);
        out << "#VRML V2.0 utf8\n";
        scene.container.GetRoot()->WriteVrml(out);
    }
    const std::filesystem::path reencoded = folder / "reencoded.x3d";
    const std::string messages = Reencode(file, reencoded);
    EXPECT_EQ(messages.find("Error"), std::string::npos) << messages;
    const std::vector<FaceSetCount> counts = CountTriangles(reencoded);
    ASSERT_EQ(counts.size(), sceneTriangles.size());
    for (std::size_t i = 0; i < counts.size(); ++i)
        EXPECT_EQ(counts[i].triangles, sceneTriangles[i]) << "face set " << i;
}

// The check itself: a broken document makes tovrmlx3d say "Error", a face of four corners makes
// the counting script fail.
TEST_F(SceneExportTest, TheChecksCatchABrokenFile) {
    if (!HasTool("tovrmlx3d"))
        GTEST_SKIP() << "tovrmlx3d (view3dscene) is not installed";
    const std::filesystem::path broken = folder / "broken.wrl";
    std::ofstream(broken) << "#VRML V2.0 utf8\nTransform { children [ Shape { geometry IndexedFaceSet {\n";
    EXPECT_NE(Reencode(broken, folder / "broken.x3d").find("Error"), std::string::npos);

    const std::filesystem::path quad = folder / "quad.x3d";
    std::ofstream(quad) << "<X3D><Scene><IndexedFaceSet coordIndex='0 1 2 3 -1'>"
                           "<Coordinate point='0 0 0 1 0 0 1 1 0 0 1 0'/></IndexedFaceSet></Scene></X3D>\n";
    const registrytest::CommandResult run =
        RunCommand("/usr/bin/python3 " + CountScript() + " " + Quoted(quad) + " 2>&1");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("4 corners"), std::string::npos) << run.output;
}

TEST_F(SceneExportTest, AnEmptySceneWritesTheDocumentFrameAndASecondSnapshotReplacesTheFirst) {
    const std::filesystem::path file = folder / "snapshot.x3d";
    ExportScene scene;
    ASSERT_TRUE(scene.container.ExportX3d(file.string()));
    EXPECT_GT(std::filesystem::file_size(file), Golden("empty_scene.x3d").size());
    ZEPContainer empty;
    ASSERT_TRUE(empty.ExportX3d(file.string()));
    EXPECT_EQ(ReadText(file), Golden("empty_scene.x3d"));
}

// Goes into a folder and back out at the end.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::filesystem::path& folder) : m_before(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~CurrentFolder() { std::filesystem::current_path(m_before); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::filesystem::path m_before;
};

TEST_F(SceneExportTest, TheDefaultNameIsSnapshotX3dInTheCurrentFolder) {
    ExportScene scene;
    {
        const CurrentFolder inside(folder);
        ASSERT_TRUE(scene.container.ExportX3d());
    }
    const std::string text = ReadText(folder / "snapshot.x3d");
    EXPECT_EQ(text.rfind(Golden("empty_scene.x3d").substr(0, 200), 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 7), "</X3D>\n");
}

TEST_F(SceneExportTest, ASnapshotThatCannotBeOpenedIsReportedAndAnswersFalse) {
    registrytest::LogCapture log;
    const std::filesystem::path missing = folder / "no such folder" / "snapshot.x3d";
    ExportScene scene;
    EXPECT_FALSE(scene.container.ExportX3d(missing.string()));
    EXPECT_EQ(log.Count("The X3D snapshot could not be opened for writing."), 1) << log.Text();
    EXPECT_EQ(log.Count(missing.string()), 1) << log.Text();
    EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
}

TEST_F(SceneExportTest, AFailureWhileWritingIsReportedAndAnswersFalse) {
    for (const bool withMessage : {false, true}) {
        SCOPED_TRACE(withMessage ? "a message" : "a standard exception");
        registrytest::LogCapture log;
        ExportScene scene;
        scene.model->AddChild(new FailingWriteLeaf(&scene.container, scene.model, withMessage));
        const std::filesystem::path file = folder / "snapshot.x3d";
        EXPECT_FALSE(scene.container.ExportX3d(file.string()));
        if (withMessage) {
            EXPECT_EQ(log.Count("The leaf's mesh is gone."), 1) << log.Text();
            EXPECT_EQ(log.Count("The X3D snapshot could not be written."), 1) << log.Text();
        } else {
            EXPECT_EQ(log.Count("The X3D snapshot could not be written: the leaf broke"), 1) << log.Text();
        }
    }
}

// One mesh of an X3D document as tools/read_x3d_meshes.py reads it back.
struct ReadMesh {
    int triangles = 0;
    int proper = 0;
    int facing = 0;
    bool closed = false;
    double volume = 0.0;
    Vec3d min, max;
};

// The meshes of an X3D document in document order, read by tools/read_x3d_meshes.py (one JSON
// object per line, whose numbers are read here by their keys).
std::vector<ReadMesh> ReadMeshes(const std::filesystem::path& x3d) {
    const std::string script = std::string(KIVANO_TEST_DATA_DIR) + "/../tools/read_x3d_meshes.py";
    const registrytest::CommandResult run =
        RunCommand("/usr/bin/python3 " + script + " " + Quoted(x3d) + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    const auto value = [](const std::string& line, const std::string& key) {
        const std::size_t at = line.find("\"" + key + "\": ");
        return at == std::string::npos ? std::string() : line.substr(at + key.size() + 4);
    };
    const auto triple = [&](const std::string& line, const std::string& key) {
        std::string text = value(line, key);
        std::replace(text.begin(), text.end(), '[', ' ');
        std::replace(text.begin(), text.end(), ',', ' ');
        Vec3d v;
        std::istringstream(text) >> v.x() >> v.y() >> v.z();
        return v;
    };
    std::vector<ReadMesh> meshes;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);) {
        ReadMesh mesh;
        std::istringstream(value(line, "triangles")) >> mesh.triangles;
        std::istringstream(value(line, "proper")) >> mesh.proper;
        std::istringstream(value(line, "facing")) >> mesh.facing;
        mesh.closed = value(line, "closed").rfind("true", 0) == 0;
        std::istringstream(value(line, "volume")) >> mesh.volume;
        mesh.min = triple(line, "min");
        mesh.max = triple(line, "max");
        meshes.push_back(mesh);
    }
    return meshes;
}

// The scene's tube closes a surface that faces outwards in both formats: a positive volume and
// every triangle wound counter-clockwise about its normals; the triangle set and the fans that
// are wound so keep their winding. (The scene's strips are index runs of no particular winding.)
TEST_F(SceneExportTest, EveryMeshFacesOutwardsAndTheTubeEnclosesAPositiveVolume) {
    if (!HasTool("tovrmlx3d"))
        GTEST_SKIP() << "tovrmlx3d (view3dscene) is not installed";
    ExportScene scene;
    const std::filesystem::path x3d = folder / "scene.x3d";
    ASSERT_TRUE(scene.container.ExportX3d(x3d.string()));
    const std::filesystem::path wrl = folder / "scene.wrl";
    {
        std::ofstream out(wrl);
        out << "#VRML V2.0 utf8\n";
        scene.container.GetRoot()->WriteVrml(out);
    }
    const std::filesystem::path reencoded = folder / "reencoded.x3d";
    EXPECT_EQ(Reencode(wrl, reencoded).find("Error"), std::string::npos);
    for (const bool vrml : {false, true}) {
        SCOPED_TRACE(vrml ? "VRML" : "X3D");
        const std::vector<ReadMesh> meshes = ReadMeshes(vrml ? reencoded : x3d);
        ASSERT_EQ(meshes.size(), sceneTriangles.size());
        EXPECT_TRUE(meshes[0].closed);
        // Four rings of radius 0.05 along three unit segments at right angles: the tube's
        // volume lies near 3 x 3 r^2 (its bends add and take away less than a fifth).
        EXPECT_GT(meshes[0].volume, 0.8 * 9 * 0.05 * 0.05);
        EXPECT_LT(meshes[0].volume, 1.2 * 9 * 0.05 * 0.05);
        for (const std::size_t i : {0, 1, 3, 6}) {
            SCOPED_TRACE("face set " + std::to_string(i));
            EXPECT_EQ(meshes[i].facing, meshes[i].proper);
        }
    }
}

// A leaf without a writer of its own (a sphere here) is written as the view draws it: its
// triangles in world coordinates, placed by its transform and by the composite's above it, as
// a closed mesh facing outwards. A hidden leaf is left out.
TEST_F(SceneExportTest, ALeafIsWrittenAsTheViewDrawsItInWorldCoordinates) {
    ExportScene scene;
    auto* group = new ZEPCompositeObject(&scene.container, scene.model, false, false);
    scene.model->AddChild(group);
    auto* sphere = new ZEPPrimitiveSphere(&scene.container, group, false);
    group->AddChild(sphere);
    auto* hidden = new ZEPPrimitiveSphere(&scene.container, group, false);
    group->AddChild(hidden);
    ASSERT_NE(scene.container.AttachRootNode(), nullptr);
    group->GetTransform()->setMatrix(osg::Matrixd::translate(1.0, 2.0, 3.0));
    sphere->SetSize(0.5);
    sphere->SetPosition({0.25, 0.0, 0.0});
    sphere->Update(true, true, true);
    hidden->SetPosition({-5.0, 0.0, 0.0});
    hidden->Update(true, true, true);
    hidden->SetVisibleInAllViews(false);
    const std::filesystem::path file = folder / "scene.x3d";
    ASSERT_TRUE(scene.container.ExportX3d(file.string()));
    const std::vector<ReadMesh> meshes = ReadMeshes(file);
    ASSERT_EQ(meshes.size(), sceneTriangles.size() + 1);
    const ReadMesh& ball = meshes.back();
    EXPECT_TRUE(ball.closed);
    EXPECT_EQ(ball.facing, ball.proper);
    // Below the volume of the ball, above that of the inscribed octahedron.
    EXPECT_GT(ball.volume, 4.0 / 3.0 * 0.125);
    EXPECT_LT(ball.volume, 4.0 / 3.0 * osg::PI * 0.125);
    // The corners' box is the drawable's own, moved by the two transforms; six significant
    // digits of numbers below 4 are within 5e-6.
    const osg::BoundingBox box = sphere->GetDrawable()->asGeometry()->getBoundingBox();
    const Vec3d offset(1.25, 2.0, 3.0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(ball.min[k], 0.5 * box._min[k] + offset[k], 5e-6) << k;
        EXPECT_NEAR(ball.max[k], 0.5 * box._max[k] + offset[k], 5e-6) << k;
    }
}

// A leaf whose drawing holds a number that is not finite, a link to a device, a folder that
// takes no files: the export answers false with the reason in the log, and a file of that name
// from before is kept as it was.
TEST_F(SceneExportTest, AFailedSnapshotIsReportedAndLeavesTheEarlierFile) {
    const std::filesystem::path file = folder / "snapshot.x3d";
    const std::string earlier = "an earlier snapshot\n";
    std::ofstream(file) << earlier;
    {
        registrytest::LogCapture log;
        ExportScene scene;
        scene.Add(GeometryOf(Vec3ds({{0, 0, 0}, {std::nan(""), 0, 0}, {0, 1, 0}}).get(), nullptr,
                             {UIntElements(GL_TRIANGLES, {0, 1, 2})}));
        EXPECT_FALSE(scene.container.ExportX3d(file.string()));
        EXPECT_EQ(log.Count("not a finite number"), 1) << log.Text();
        EXPECT_EQ(ReadText(file), earlier);
        std::string failure;
        ASSERT_NE(scene.container.AttachRootNode(), nullptr);
        EXPECT_FALSE(scene.container.ExportNodeFile((folder / "m.osgt").string(), &failure));
        EXPECT_NE(failure.find("not a finite number"), std::string::npos) << failure;
        EXPECT_FALSE(std::filesystem::exists(folder / "m.osgt"));
    }
    {
        registrytest::LogCapture log;
        ExportScene scene;
        const std::filesystem::path link = folder / "full.x3d";
        std::filesystem::create_symlink("/dev/full", link);
        EXPECT_FALSE(scene.container.ExportX3d(link.string()));
        EXPECT_EQ(log.Count("not a regular file"), 1) << log.Text();
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        const std::filesystem::path osgLink = folder / "full.osgt";
        std::filesystem::create_symlink("/dev/full", osgLink);
        std::string failure;
        ASSERT_NE(scene.container.AttachRootNode(), nullptr);
        EXPECT_FALSE(scene.container.ExportNodeFile(osgLink.string(), &failure));
        EXPECT_NE(failure.find("not a regular file"), std::string::npos) << failure;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 3) << "no file left behind";
}

// Every node below a node, itself included.
int CountNodes(osg::Node& node) {
    struct Counter : osg::NodeVisitor {
        Counter() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Node& visited) override {
            ++count;
            traverse(visited);
        }
        int count = 0;
    } counter;
    node.accept(counter);
    return counter.count;
}

TEST_F(SceneExportTest, TheModelSubRootGoesToAnOsgFileThatOsgconvReadsBack) {
    if (!HasTool("osgconv"))
        GTEST_SKIP() << "osgconv (openscenegraph) is not installed";
    ExportScene scene;
    ASSERT_NE(scene.container.AttachRootNode(), nullptr);
    const int nodes = CountNodes(*scene.model->GetGroup());
    ASSERT_GT(nodes, 2 * 9); // the group, and a transform and geodes for each of the nine leaves
    const std::filesystem::path file = folder / "m.osgt";
    const std::filesystem::path copy = folder / "m2.osgt";
    ASSERT_TRUE(scene.container.ExportNodeFile(file.string()));
    const registrytest::CommandResult run =
        RunCommand("osgconv " + Quoted(file) + " " + Quoted(copy) + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    const osg::ref_ptr<osg::Node> readBack = osgDB::readRefNodeFile(copy.string());
    ASSERT_NE(readBack, nullptr);
    EXPECT_EQ(CountNodes(*readBack), nodes);
}

TEST_F(SceneExportTest, ExportNodeFileAnswersFalseWhenNothingCanBeWritten) {
    ExportScene scene;
    ASSERT_NE(scene.container.AttachRootNode(), nullptr);
    EXPECT_FALSE(scene.container.ExportNodeFile((folder / "m.nosuchformat").string()));
    EXPECT_FALSE(std::filesystem::exists(folder / "m.nosuchformat"));
    EXPECT_FALSE(scene.container.ExportNodeFile((folder / "no such folder" / "m.osgt").string()));
    ZEPContainer empty;
    EXPECT_FALSE(empty.ExportNodeFile((folder / "empty.osgt").string()));
    EXPECT_FALSE(std::filesystem::exists(folder / "empty.osgt"));
}

} // namespace
