#include "zep/output/ZEPExport.h"

#include "Kivlang/FileMessages.h"
#include "core/AUsrMsg.h"
#include "core/CrashHandler.h"
#include "core/FileReplacement.h"
#include "zep/primitives/ZEPPrimitive.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Camera>
#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osg/NodeVisitor>
#include <osg/PrimitiveSet>
#include <osg/Quat>
#include <osg/Transform>
#include <osgDB/FileNameUtils>
#include <osgDB/Options>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>

#include <osg/TriangleIndexFunctor>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace ZEP {

namespace {

// Numbers as printf's %g writes them in the "C" locale (six significant digits), whatever the
// stream's locale and settings: the stream only receives characters.
void WriteNumber(std::ostream& out, double value) {
    char text[64];
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    out.write(text, written.ptr - text);
}

void WriteIndex(std::ostream& out, unsigned value) {
    char text[16];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    out.write(text, written.ptr - text);
}

void WriteText(std::ostream& out, std::string_view text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void WriteTriple(std::ostream& out, const Vec3d& v) {
    WriteNumber(out, v.x());
    WriteText(out, " ");
    WriteNumber(out, v.y());
    WriteText(out, " ");
    WriteNumber(out, v.z());
}

bool IsFinite(const Vec3d& v) {
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

// Three components per element of a vertex or normal array of floats or doubles (of three or
// four components); no elements for another array.
class CTripleReader {
public:
    CTripleReader() = default;
    explicit CTripleReader(const osg::Array* array) {
        if (array == nullptr || (array->getDataSize() != 3 && array->getDataSize() != 4))
            return;
        if (array->getDataType() == GL_FLOAT)
            m_floats = static_cast<const float*>(array->getDataPointer());
        else if (array->getDataType() == GL_DOUBLE)
            m_doubles = static_cast<const double*>(array->getDataPointer());
        else
            return;
        m_stride = array->getDataSize();
        m_count = array->getNumElements();
    }
    unsigned Count() const { return m_count; }
    Vec3d At(unsigned element) const {
        const unsigned at = element * m_stride;
        if (m_floats != nullptr)
            return {m_floats[at], m_floats[at + 1], m_floats[at + 2]};
        return {m_doubles[at], m_doubles[at + 1], m_doubles[at + 2]};
    }

private:
    const float* m_floats = nullptr;
    const double* m_doubles = nullptr;
    unsigned m_stride = 3;
    unsigned m_count = 0;
};

// The arrays of a geometry as the writers read them: the vertices, and the normals only when
// there is one for every vertex.
struct MeshArrays {
    CTripleReader vertices;
    CTripleReader normals;
    bool hasNormals = false;

    explicit MeshArrays(const osg::Geometry& geometry) : vertices(geometry.getVertexArray()) {
        const osg::Array* normalArray = geometry.getNormalArray();
        if (normalArray == nullptr)
            return;
        const osg::Array::Binding binding = normalArray->getBinding();
        if (binding != osg::Array::BIND_PER_VERTEX && binding != osg::Array::BIND_UNDEFINED)
            return;
        normals = CTripleReader(normalArray);
        hasNormals = normals.Count() >= vertices.Count() && normals.Count() > 0;
    }
};

// Where the placement comes from, ready to write.
struct Placement {
    Vec3d axis{0.0, 0.0, 1.0};
    double angle = 0.0;
    Vec3d scale{1.0, 1.0, 1.0};
    Vec3d translation{0.0, 0.0, 0.0};
    bool mirrored = false;
};

Placement PlacementOf(const osg::MatrixTransform* transform, const EulerParameters& rotation,
                      const Vec3d& scale, const Vec3d& position) {
    Placement placement;
    placement.translation = transform != nullptr ? transform->getMatrix().getTrans() : position;
    const double w = rotation[0];
    const Vec3d v(rotation[1], rotation[2], rotation[3]);
    const double s = v.length();
    if (s > 0.0)
        placement.axis = v / s;
    // Twice the half angle, never reduced: (-1, 0, 0, 0) turns by 2 pi.
    placement.angle = 2.0 * std::atan2(s, w);
    placement.scale = scale;
    placement.mirrored = scale.x() * scale.y() * scale.z() < 0.0;
    return placement;
}

// The orders in which a triangle's indices are written. Every order keeps the triangles of a
// strip wound as OpenGL draws them (the odd ones with their first two corners swapped), so that
// a mesh that faces outwards on the screen faces outwards in the file; a mirroring placement
// reverses each triangle, since the mirror turns the winding over.
enum class Order { Vrml, X3d, X3dMirrored };

// Calls emit(a, b, c, strip) for every triangle of a primitive set in the order's index order;
// strip tells a triangle of a strip. An index list of any type is read through its indices, a
// vertex range as its consecutive indices, each length of an osg::DrawArrayLengths as a run of
// its own.
template <typename Emit> void ForEachTriangle(const osg::PrimitiveSet& set, Order order, Emit&& emit) {
    const GLenum mode = set.getMode();
    if (mode != GL_TRIANGLES && mode != GL_TRIANGLE_STRIP && mode != GL_TRIANGLE_FAN)
        return;
    const bool mirrored = order == Order::X3dMirrored;
    const auto run = [&](unsigned first, unsigned m) {
        const auto at = [&](unsigned place) { return set.index(first + place); };
        if (mode == GL_TRIANGLES) {
            for (unsigned k = 0; k + 2 < m; k += 3) {
                if (mirrored)
                    emit(at(k + 2), at(k + 1), at(k), false);
                else
                    emit(at(k), at(k + 1), at(k + 2), false);
            }
        } else if (mode == GL_TRIANGLE_STRIP) {
            for (unsigned k = 0; k + 2 < m; ++k) {
                const bool even = k % 2 == 0;
                const unsigned a = even ? at(k) : at(k + 1);
                const unsigned b = even ? at(k + 1) : at(k);
                if (mirrored)
                    emit(at(k + 2), b, a, true);
                else
                    emit(a, b, at(k + 2), true);
            }
        } else {
            for (unsigned k = 2; k < m; ++k) {
                if (mirrored)
                    emit(at(k), at(k - 1), at(0), false);
                else
                    emit(at(0), at(k - 1), at(k), false);
            }
        }
    };
    if (set.getType() == osg::PrimitiveSet::DrawArrayLengthsPrimitiveType) {
        unsigned offset = 0;
        for (const GLsizei length : static_cast<const osg::DrawArrayLengths&>(set)) {
            if (length <= 0)
                continue;
            run(offset, static_cast<unsigned>(length));
            offset += static_cast<unsigned>(length);
        }
        return;
    }
    run(0, set.getNumIndices());
}

// One triangle as written: its corners and whether it ends its line in X3D (a strip's).
struct Triangle {
    unsigned a, b, c;
    bool strip;
};

// A shape ready to be written in either format: everything is read and checked before the first
// character goes out, so that a shape with a coordinate that is not a finite number writes
// nothing.
struct ShapeText {
    Placement placement;
    Vec3d colour;
    double opacity = 1.0;
    std::vector<Vec3d> vertices;
    std::vector<Vec3d> normals; // empty: none written
    std::vector<Triangle> triangles;

    void Check() const {
        const Placement& p = placement;
        if (!IsFinite(p.axis) || !std::isfinite(p.angle) || !IsFinite(p.scale) || !IsFinite(p.translation))
            throw NonFiniteCoordinate("");
        for (const Vec3d& v : vertices)
            if (!IsFinite(v))
                throw NonFiniteCoordinate("");
        for (const Vec3d& n : normals)
            if (!IsFinite(n))
                throw NonFiniteCoordinate("");
    }
};

ShapeText ShapeOf(const osg::Geometry& geometry, Order order, const Placement& placement) {
    ShapeText shape;
    shape.placement = placement;
    const MeshArrays arrays(geometry);
    const unsigned n = arrays.vertices.Count();
    shape.vertices.reserve(n);
    for (unsigned i = 0; i < n; ++i)
        shape.vertices.push_back(arrays.vertices.At(i));
    if (arrays.hasNormals) {
        shape.normals.reserve(n);
        for (unsigned i = 0; i < n; ++i)
            shape.normals.push_back(arrays.normals.At(i));
    }
    for (unsigned i = 0; i < geometry.getNumPrimitiveSets(); ++i)
        if (const osg::PrimitiveSet* set = geometry.getPrimitiveSet(i))
            ForEachTriangle(*set, order, [&](unsigned a, unsigned b, unsigned c, bool strip) {
                shape.triangles.push_back({a, b, c, strip});
            });
    return shape;
}

void WriteVrmlShape(std::ostream& out, const ShapeText& shape) {
    shape.Check();
    const Placement& placement = shape.placement;
    WriteText(out, "Transform {\ncenter 0.000000 0.000000 0.000000\nrotation ");
    WriteTriple(out, placement.axis);
    WriteText(out, " ");
    WriteNumber(out, placement.angle);
    WriteText(out, "\nscale ");
    WriteTriple(out, placement.scale);
    WriteText(out, "\nscaleOrientation 0.000000 0.000000 1.000000 0.000000\ntranslation ");
    WriteTriple(out, placement.translation);
    WriteText(out, "\nchildren [\nShape {\ngeometry IndexedFaceSet {\n");

    WriteText(out, "coord Coordinate { point [\n");
    for (const Vec3d& v : shape.vertices) {
        WriteTriple(out, v);
        WriteText(out, ",\n");
    }
    WriteText(out, "] }\n");
    if (!shape.normals.empty()) {
        WriteText(out, "normal Normal{ vector [\n");
        for (const Vec3d& v : shape.normals) {
            WriteTriple(out, v);
            WriteText(out, ",\n");
        }
        WriteText(out, "] }\n");
    }
    WriteText(out, "color Color{ color [\n");
    WriteTriple(out, shape.colour);
    WriteText(out, "\n] }\n");

    const auto writeIndices = [&] {
        for (const Triangle& t : shape.triangles) {
            WriteIndex(out, t.a);
            WriteText(out, ", ");
            WriteIndex(out, t.b);
            WriteText(out, ", ");
            WriteIndex(out, t.c);
            WriteText(out, ", -1,\n");
        }
    };
    WriteText(out, "coordIndex [\n");
    writeIndices();
    WriteText(out, "]\n");
    if (!shape.normals.empty()) {
        WriteText(out, "normalIndex [\n");
        writeIndices();
        WriteText(out, "]\n");
    }
    WriteText(out, "colorIndex [\n");
    for (std::size_t i = 0; i < shape.triangles.size(); ++i)
        WriteText(out, "0, 0, 0, -1,\n");
    WriteText(out, "]\nccw TRUE\nsolid FALSE\n}\n");

    WriteText(out, "appearance Appearance {\nmaterial Material {\nambientIntensity 0.125000\ndiffuseColor ");
    WriteTriple(out, shape.colour);
    WriteText(out, "\nemissiveColor 0.000000 0.000000 0.000000\nshininess 0.006250\n"
                   "specularColor 0.300000 0.300000 0.300000\ntransparency ");
    WriteNumber(out, 1.0 - shape.opacity);
    WriteText(out, "\n}\n}\n}\n]}\n");
}

void WriteX3dShape(std::ostream& out, const ShapeText& shape) {
    shape.Check();
    const Placement& placement = shape.placement;
    WriteText(out, "<Transform center='0.0000 0.0000 0.0000' rotation='");
    WriteTriple(out, placement.axis);
    WriteText(out, " ");
    WriteNumber(out, placement.angle);
    WriteText(out, "' scale='");
    WriteTriple(out, placement.scale);
    WriteText(out, "' translation='");
    WriteTriple(out, placement.translation);
    WriteText(out, "'>\n<Shape>\n<Appearance>\n<Material diffuseColor='");
    WriteTriple(out, shape.colour);
    WriteText(out, "'/>\n</Appearance>\n");

    // Triangles of triangle sets and fans run on in one line, each triangle of a strip ends its
    // line.
    const auto writeTriangle = [&](const Triangle& t) {
        WriteIndex(out, t.a);
        WriteText(out, " ");
        WriteIndex(out, t.b);
        WriteText(out, " ");
        WriteIndex(out, t.c);
        WriteText(out, " -1 ");
    };
    WriteText(out, "<IndexedFaceSet convex='false' solid='true' coordIndex='");
    for (const Triangle& t : shape.triangles) {
        writeTriangle(t);
        if (t.strip)
            WriteText(out, "\n");
    }
    if (!shape.normals.empty()) {
        WriteText(out, "' normalIndex='");
        for (const Triangle& t : shape.triangles) {
            writeTriangle(t);
            WriteText(out, "\n");
        }
    }
    WriteText(out, "'>\n<Coordinate point='");
    for (const Vec3d& v : shape.vertices) {
        WriteTriple(out, v);
        WriteText(out, " ");
    }
    WriteText(out, "\n'/>\n");
    if (!shape.normals.empty()) {
        WriteText(out, "<Normal vector='");
        for (const Vec3d& v : shape.normals) {
            WriteTriple(out, v);
            WriteText(out, " \n");
        }
        WriteText(out, "'/>\n");
    }
    WriteText(out, "</IndexedFaceSet>\n</Shape>\n</Transform>\n");
}

// Collects the triangles of any primitive set as OpenGL draws them (quads and polygons included).
struct TriangleCollector {
    std::vector<Triangle>* triangles = nullptr;
    void operator()(unsigned a, unsigned b, unsigned c) {
        if (triangles != nullptr)
            triangles->push_back({a, b, c, false});
    }
};

// The placement of a matrix that scales, then turns, then moves (as the scene's transforms do):
// its Transform fields; none for a matrix that shears or is flat.
std::optional<Placement> PlacementOfMatrix(const osg::Matrixd& matrix) {
    osg::Vec3d translation, scale;
    osg::Quat rotation, scaleOrientation;
    matrix.decompose(translation, rotation, scale, scaleOrientation);
    const osg::Matrixd again =
        osg::Matrixd::scale(scale) * osg::Matrixd::rotate(rotation) * osg::Matrixd::translate(translation);
    double size = 0.0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            size = std::max(size, std::abs(matrix(i, j)));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            if (!(std::abs(again(i, j) - matrix(i, j)) <= 1e-12 * size))
                return std::nullopt;
    if (scale.x() == 0.0 || scale.y() == 0.0 || scale.z() == 0.0)
        return std::nullopt;
    return PlacementOf(nullptr, {rotation.w(), rotation.x(), rotation.y(), rotation.z()}, scale, translation);
}

// The drawn shape of one geometry placed by `matrix` (the local-to-world matrix of OpenSceneGraph,
// for row vectors), with every triangle that OpenGL draws of it. A matrix that scales, turns and
// moves becomes the Transform's fields over the geometry's own vertices and normals, which keep
// their digits however small the drawing and however far from the origin; another one places the
// vertices and normals in world coordinates under an identity placement. A mirroring placement
// turns every triangle over.
ShapeText PlacedShapeOf(const osg::Geometry& geometry, const osg::Matrixd& matrix) {
    ShapeText shape;
    const MeshArrays arrays(geometry);
    const unsigned n = arrays.vertices.Count();
    const std::optional<Placement> placement = PlacementOfMatrix(matrix);
    osg::Matrixd normalMatrix;
    const bool invertible = normalMatrix.invert(matrix);
    shape.vertices.reserve(n);
    for (unsigned i = 0; i < n; ++i)
        shape.vertices.push_back(placement ? arrays.vertices.At(i) : arrays.vertices.At(i) * matrix);
    if (arrays.hasNormals) {
        shape.normals.reserve(n);
        for (unsigned i = 0; i < n; ++i) {
            // World normals go with the inverse transpose; a flat matrix leaves them as they are.
            Vec3d normal = arrays.normals.At(i);
            if (!placement && invertible)
                normal = osg::Matrixd::transform3x3(normalMatrix, normal);
            const double length = normal.length();
            if (length > 0.0)
                normal /= length;
            shape.normals.push_back(normal);
        }
    }
    osg::TriangleIndexFunctor<TriangleCollector> collector;
    collector.triangles = &shape.triangles;
    const_cast<osg::Geometry&>(geometry).accept(collector);
    const osg::Vec3d x(matrix(0, 0), matrix(0, 1), matrix(0, 2));
    const osg::Vec3d y(matrix(1, 0), matrix(1, 1), matrix(1, 2));
    const osg::Vec3d z(matrix(2, 0), matrix(2, 1), matrix(2, 2));
    if ((x ^ y) * z < 0.0)
        for (Triangle& t : shape.triangles)
            std::swap(t.a, t.c);
    if (placement)
        shape.placement = *placement;
    return shape;
}

} // namespace

void WriteGeometryAsVrml(std::ostream& out, const osg::Geometry& geometry, const Vec3d& colour,
                         double opacity, const osg::MatrixTransform* transform,
                         const EulerParameters& rotation, const Vec3d& scale, const Vec3d& position) {
    ShapeText shape = ShapeOf(geometry, Order::Vrml, PlacementOf(transform, rotation, scale, position));
    shape.colour = colour;
    shape.opacity = opacity;
    WriteVrmlShape(out, shape);
}

void WriteGeometryAsX3d(std::ostream& out, const osg::Geometry& geometry, const Vec3d& colour,
                        const osg::MatrixTransform* transform, const EulerParameters& rotation,
                        const Vec3d& scale, const Vec3d& position) {
    const Placement placement = PlacementOf(transform, rotation, scale, position);
    ShapeText shape = ShapeOf(geometry, placement.mirrored ? Order::X3dMirrored : Order::X3d, placement);
    shape.colour = colour;
    WriteX3dShape(out, shape);
}

void WritePlacedGeometry(std::ostream& out, SceneFormat format, const osg::Geometry& geometry,
                         const osg::Matrixd& matrix, const Vec3d& colour, double opacity) {
    ShapeText shape = PlacedShapeOf(geometry, matrix);
    if (shape.triangles.empty())
        return;
    shape.colour = colour;
    shape.opacity = opacity;
    if (format == SceneFormat::X3d)
        WriteX3dShape(out, shape);
    else
        WriteVrmlShape(out, shape);
}

// --- A leaf as the view draws it ----------------------------------------------------------------

namespace {

// The triangle geometries below a node, each once for each placement (a leaf shows its drawable
// through two geodes, one per face), with the matrices that place them; hidden nodes are passed
// over.
class DrawnGeometries : public osg::NodeVisitor {
public:
    explicit DrawnGeometries(const osg::Matrixd& start)
        : osg::NodeVisitor(TRAVERSE_ACTIVE_CHILDREN), m_matrix(start) {}
    void apply(osg::Transform& transform) override {
        const osg::Matrixd before = m_matrix;
        transform.computeLocalToWorldMatrix(m_matrix, this);
        traverse(transform);
        m_matrix = before;
    }
    void apply(osg::Geometry& geometry) override {
        for (const Found& found : m_found)
            if (found.geometry == &geometry && found.matrix == m_matrix)
                return;
        m_found.push_back({&geometry, m_matrix});
    }
    struct Found {
        const osg::Geometry* geometry;
        osg::Matrixd matrix;
    };
    const std::vector<Found>& GetFound() const { return m_found; }

private:
    osg::Matrixd m_matrix;
    std::vector<Found> m_found;
};

void WriteDrawnLeaf(std::ostream& out, SceneFormat format, osg::MatrixTransform* transform,
                    const ViewRecord& record) {
    if (transform == nullptr)
        return;
    // Where the leaf's transform stands in the scene: the transforms of the scene above it, from
    // the top down. A camera that shows the scene (a view's, a recorder's) is no part of it: the
    // path starts below the last one.
    osg::Matrixd start;
    const osg::NodePathList paths = transform->getParentalNodePaths();
    if (!paths.empty()) {
        const osg::NodePath& path = paths.front();
        std::size_t first = 0;
        for (std::size_t i = 0; i + 1 < path.size(); ++i)
            if (path[i]->asCamera() != nullptr)
                first = i + 1;
        for (std::size_t i = first; i + 1 < path.size(); ++i) {
            if (path[i]->getNodeMask() == 0)
                return;
            if (osg::Transform* placing = path[i]->asTransform())
                placing->computeLocalToWorldMatrix(start, nullptr);
        }
    }
    DrawnGeometries drawn(start);
    transform->accept(drawn);
    for (const DrawnGeometries::Found& found : drawn.GetFound())
        WritePlacedGeometry(out, format, *found.geometry, found.matrix, record.diffuse, record.opacity);
}

} // namespace

void ZEPPrimitive::WriteVrml(std::ostream& out) {
    if (const std::optional<ExportMesh> mesh = GetExportMesh()) {
        if (mesh->geometry != nullptr)
            WriteGeometryAsVrml(out, *mesh->geometry, mesh->colour, mesh->opacity, nullptr, mesh->rotation,
                                mesh->scale, mesh->position);
        return;
    }
    if (IsShown())
        WriteDrawnLeaf(out, SceneFormat::Vrml, GetTransform(), GetCurrentRecord());
}

void ZEPPrimitive::WriteX3d(std::ostream& out) {
    if (const std::optional<ExportMesh> mesh = GetExportMesh()) {
        if (mesh->geometry != nullptr)
            WriteGeometryAsX3d(out, *mesh->geometry, mesh->colour, nullptr, mesh->rotation, mesh->scale,
                               mesh->position);
        return;
    }
    if (IsShown())
        WriteDrawnLeaf(out, SceneFormat::X3d, GetTransform(), GetCurrentRecord());
}

// --- The container's exports -----------------------------------------------------------------

namespace {

// The X3D 3.0 document type and schema, named by their public identifiers and published
// locations; a reader that validates fetches them itself, the writer never does.
constexpr const char* x3dDocumentStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE X3D PUBLIC \"ISO//Web3D//DTD X3D 3.0//EN\"   "
    "\"http://www.web3d.org/specifications/x3d-3.0.dtd\">\n"
    "<X3D profile='Immersive' version='3.0' xmlns:xsd='http://www.w3.org/2001/XMLSchema-instance' "
    "xsd:noNamespaceSchemaLocation=' http://www.web3d.org/specifications/x3d-3.0.xsd '>\n"
    "<head>\n"
    "<meta name='description' content='Kivano Modeling System - X3D Export'/>\n"
    "</head>\n"
    "<Scene>\n"
    "<Background skyColor='0.9 0.9 0.94'/>\n"
    "<Group>\n";

constexpr const char* x3dDocumentEnd = "</Group>\n</Scene>\n</X3D>\n";

void ReportFileError(const std::string& path, const std::string& explanation) {
    AErrorInFile(path.c_str(), explanation.c_str(), std::nullopt, true).Report(__FILE__, __LINE__);
}

// The part of the scene that shows the model: the model sub-root, or the whole tree before the
// container has one.
ZEPCompositeObject* ExportedRoot(ZEPCompositeObject* model, ZEPCompositeObject* root) {
    return model != nullptr ? model : root;
}

// Writes nothing anywhere: the X3D walk run only for its checks.
class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

} // namespace

bool ZEPContainer::ExportX3d(std::string_view path, std::string* failure) const {
    const std::string file(path);
    const auto fail = [&](const std::string& explanation) {
        ReportFileError(file, explanation);
        if (failure != nullptr)
            *failure = explanation;
        return false;
    };
    std::string reason;
    FileReplaceResult result = FileReplaceResult::Done;
    try {
        result = ReplaceFileByWriting(
            file,
            [this](std::ostream& out) {
                WriteText(out, x3dDocumentStart);
                if (ZEPCompositeObject* exported = ExportedRoot(m_model, m_root))
                    exported->WriteX3d(out);
                WriteText(out, x3dDocumentEnd);
            },
            reason);
    } catch (const AUsrIO::AUsrMsg& message) {
        // A message that a scene object raised: it goes to the log first, the file's after it.
        AUsrIO::AUsrMsg::WriteToLog(message);
        return fail("The X3D snapshot could not be written.");
    } catch (...) {
        const std::optional<std::string> text = GetCurrentExceptionMessage();
        return fail("The X3D snapshot could not be written: " + text.value_or("unknown error"));
    }
    if (result == FileReplaceResult::Done)
        return true;
    if (result == FileReplaceResult::OpenFailed)
        return fail("The X3D snapshot could not be opened for writing. " + reason + ".");
    return fail("The X3D snapshot could not be written. " + DescribeFileReplaceFailure(result, reason));
}

bool ZEPContainer::ExportNodeFile(std::string_view fileName, std::string* failure) const {
    const auto fail = [failure](const std::string& explanation) {
        if (failure != nullptr)
            *failure = explanation;
        return false;
    };
    if (m_model == nullptr || m_model->GetGroup() == nullptr)
        return fail("The model view shows no model.");
    const std::string file(fileName);
    osgDB::Registry* registry = osgDB::Registry::instance();
    const std::string extension = osgDB::getLowerCaseFileExtension(file);
    osgDB::ReaderWriter* writer = registry->getReaderWriterForExtension(extension);
    if (extension.empty() || writer == nullptr)
        return fail("No scene file format is known for the extension \"" + extension + "\".");
    // A drawing with a coordinate that is no finite number stops the export before any file is
    // touched, as the X3D export does.
    try {
        NullBuffer nothing;
        std::ostream out(&nothing);
        m_model->WriteX3d(out);
    } catch (const NonFiniteCoordinate& error) {
        return fail(error.what());
    }
    // The file-name form of the plug-ins tells text from binary by the extension; the stream form
    // is told it.
    osg::ref_ptr<osgDB::Options> options =
        registry->getOptions() != nullptr ? new osgDB::Options(*registry->getOptions()) : new osgDB::Options;
    if (extension == "osgt")
        options->setPluginStringData("fileType", "Ascii");
    else if (extension == "osgx")
        options->setPluginStringData("fileType", "XML");
    else if (extension == "osgb")
        options->setPluginStringData("fileType", "Binary");
    bool written = false;
    std::string reason;
    const FileReplaceResult result = ReplaceFileByWriting(
        file,
        [&](std::ostream& out) {
            written = writer->writeNode(*m_model->GetGroup(), out, options.get()).success();
        },
        reason);
    if (result != FileReplaceResult::Done)
        return fail(DescribeFileReplaceFailure(result, reason));
    if (!written) {
        return fail("The scene could not be written in the format of \"" + extension + "\".");
    }
    return true;
}

} // namespace ZEP
