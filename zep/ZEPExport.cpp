/*
 * Writes geometry as VRML or X3D text and exports a container's scene to a file. Both geometry
 * writers fix the stream's number format, work out a placement, wrap the vertex and normal arrays,
 * and then walk the triangles once for each index list. They write vertices in array order,
 * because the index lists refer to them by position. ExportX3d puts a document frame around what
 * the root object writes, while ExportNodeFile hands the model's group to the OSG file writers.
 */
#include "zep/ZEPExport.h"

#include "Kivlang/FileMessages.h"
#include "core/AUsrMsg.h"
#include "core/CrashHandler.h"
#include "zep/ZEPCompositeObject.h"
#include "zep/ZEPContainer.h"

#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osg/PrimitiveSet>
#include <osgDB/Registry>
#include <osgDB/WriteFile>

#include <cmath>
#include <fstream>
#include <locale>
#include <optional>
#include <ostream>
#include <string>

namespace ZEP {

namespace {

// Writes numbers in the "C" locale with the default six significant digits while it lives, and
// gives the stream its own settings back afterwards.
class CNumberFormat {
public:
    // imbue returns the locale it replaces, so the old locale is saved and the classic one set in
    // a single step.
    explicit CNumberFormat(std::ostream& out)
        : m_out(out), m_flags(out.flags()), m_precision(out.precision()), m_width(out.width()),
          m_locale(out.imbue(std::locale::classic())) {
        // Replaces the whole flag set, so a fixed, scientific or showpos left by the caller is
        // cleared: 0.1234567 comes out as 0.123457 and 1000000 as 1e+06.
        out.flags(std::ios_base::dec | std::ios_base::skipws);
        out.precision(6);
        // A pending width would pad the first item written.
        out.width(0);
    }
    // Runs on an exception as well, so the caller's settings come back however the writer ends.
    ~CNumberFormat() {
        m_out.imbue(m_locale);
        m_out.width(m_width);
        m_out.precision(m_precision);
        m_out.flags(m_flags);
    }
    // A copy would restore the stream a second time, when its own lifetime ends.
    CNumberFormat(const CNumberFormat&) = delete;
    CNumberFormat& operator=(const CNumberFormat&) = delete;

private:
    std::ostream& m_out;
    std::ios_base::fmtflags m_flags;
    std::streamsize m_precision;
    std::streamsize m_width;
    std::locale m_locale;
};

// Three components per element of a vertex or normal array of floats or doubles (of three or
// four components); no elements for another array.
class CTripleReader {
public:
    CTripleReader() = default;
    explicit CTripleReader(const osg::Array* array) {
        // The data size is the number of components per element; arrays of two-component elements,
        // for instance, are refused.
        if (array == nullptr || (array->getDataSize() != 3 && array->getDataSize() != 4))
            return;
        // The pointer is borrowed from the array, which must stay alive and unresized while the
        // reader is in use.
        if (array->getDataType() == GL_FLOAT)
            m_floats = static_cast<const float*>(array->getDataPointer());
        else if (array->getDataType() == GL_DOUBLE)
            m_doubles = static_cast<const double*>(array->getDataPointer());
        else
            return;
        // Set only once the type is accepted, so a refused array keeps a count of 0 and loops over
        // it do nothing.
        m_stride = array->getDataSize();
        m_count = array->getNumElements();
    }
    unsigned Count() const { return m_count; }
    // Writes the element's components separated by blanks.
    void Write(std::ostream& out, unsigned element) const {
        // Element 2 of a four-component array starts at 8 and the fourth component is skipped. The
        // element must be below Count(), since a reader without an array has no data pointer to
        // read through.
        const unsigned at = element * m_stride;
        if (m_floats != nullptr)
            out << m_floats[at] << ' ' << m_floats[at + 1] << ' ' << m_floats[at + 2];
        else
            out << m_doubles[at] << ' ' << m_doubles[at + 1] << ' ' << m_doubles[at + 2];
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
        // An undefined binding is taken as per vertex; the count test below then decides whether
        // the normals are used.
        if (binding != osg::Array::BIND_PER_VERTEX && binding != osg::Array::BIND_UNDEFINED)
            return;
        normals = CTripleReader(normalArray);
        // Surplus normals do no harm, since the writers stop at the vertex count. The second test
        // rejects an empty or refused normal array when there are no vertices either.
        hasNormals = normals.Count() >= vertices.Count() && normals.Count() > 0;
    }
};

// Where the placement comes from, ready to write.
struct Placement {
    // The axis written when there is no rotation, as the formats need a direction even for an
    // angle of 0.
    Vec3d axis{0.0, 0.0, 1.0};
    double angle = 0.0;
    Vec3d scale{1.0, 1.0, 1.0};
    Vec3d translation{0.0, 0.0, 0.0};
    bool mirrored = false;
};

Placement PlacementOf(const osg::MatrixTransform* transform, const EulerParameters& rotation,
                      const Vec3d& scale, const Vec3d& position) {
    Placement placement;
    // Only the translation is read from the transform's matrix; rotation and scale come from the
    // arguments even when a transform is given.
    placement.translation = transform != nullptr ? transform->getMatrix().getTrans() : position;
    // The first parameter is the cosine of half the angle, the other three are the axis times its
    // sine. (0.7071, 0, 0, 0.7071) gives s = 0.7071, the z axis and an angle of 2 * 0.7854 =
    // 1.5708.
    const double w = rotation[0];
    const Vec3d v(rotation[1], rotation[2], rotation[3]);
    const double s = v.length();
    // A zero vector part has no direction; the default axis stays and the division by zero is
    // avoided.
    if (s > 0.0)
        placement.axis = v / s;
    // Twice the half angle, never reduced: (-1, 0, 0, 0) turns by 2 pi.
    placement.angle = 2.0 * std::atan2(s, w);
    placement.scale = scale;
    // An odd number of negative factors mirrors the shape: (-1, 1, 1) gives -1 and counts, while
    // (-1, -1, 1) gives 1 and amounts to a half turn.
    placement.mirrored = scale.x() * scale.y() * scale.z() < 0.0;
    return placement;
}

void WriteTriple(std::ostream& out, const Vec3d& v) {
    out << v.x() << ' ' << v.y() << ' ' << v.z();
}

// The orders in which a triangle's indices are written.
enum class Order { Vrml, X3d, X3dMirrored };

// Calls emit(a, b, c, strip) for every triangle of a primitive set in the order's index order;
// strip tells a triangle of a strip. An index list of any type is read through its indices, a
// vertex range as its consecutive indices, each length of an osg::DrawArrayLengths as a run of
// its own.
template <typename Emit> void ForEachTriangle(const osg::PrimitiveSet& set, Order order, Emit&& emit) {
    const GLenum mode = set.getMode();
    // Sets of other modes, such as lines, points or quads, contribute no triangles.
    if (mode != GL_TRIANGLES && mode != GL_TRIANGLE_STRIP && mode != GL_TRIANGLE_FAN)
        return;
    const bool mirrored = order == Order::X3dMirrored;
    // Handles m consecutive places of the set starting at first. Places are positions within the
    // set, and index() turns them into vertex numbers.
    const auto run = [&](unsigned first, unsigned m) {
        const auto at = [&](unsigned place) { return set.index(first + place); };
        if (mode == GL_TRIANGLES) {
            // Adding 2 to k, instead of subtracting from the unsigned m, keeps runs shorter than
            // three from wrapping round. Leftover indices are dropped: m = 7 gives triangles at 0
            // and 3 and ignores place 6.
            for (unsigned k = 0; k + 2 < m; k += 3) {
                if (mirrored)
                    emit(at(k + 2), at(k + 1), at(k), false);
                else
                    emit(at(k), at(k + 1), at(k + 2), false);
            }
        } else if (mode == GL_TRIANGLE_STRIP) {
            for (unsigned k = 0; k + 2 < m; ++k) {
                // Neighbouring strip triangles wind in opposite directions as stored. Vrml keeps
                // that order; the X3D orders swap indices by parity so that the whole strip winds
                // one way. Places 0 to 3 give (1, 0, 2) and (1, 2, 3) for X3d, and the reverse
                // winding, (2, 0, 1) and (3, 2, 1), for X3dMirrored.
                const bool even = k % 2 == 0;
                if (order == Order::Vrml || (order == Order::X3d && !even))
                    emit(at(k), at(k + 1), at(k + 2), true);
                else if (order == Order::X3d)
                    emit(at(k + 1), at(k), at(k + 2), true);
                else if (even)
                    emit(at(k + 2), at(k), at(k + 1), true);
                else
                    emit(at(k + 2), at(k + 1), at(k), true);
            }
        } else {
            // Each fan triangle shares place 0: five places give (0, 1, 2), (0, 2, 3) and (0, 3,
            // 4), each reversed when mirrored.
            for (unsigned k = 2; k < m; ++k) {
                if (mirrored)
                    emit(at(k), at(k - 1), at(0), false);
                else
                    emit(at(0), at(k - 1), at(k), false);
            }
        }
    };
    // Running the lengths together would join the end of one strip or fan to the start of the
    // next. Lengths 4 and 3 become runs starting at 0 and 4.
    if (set.getType() == osg::PrimitiveSet::DrawArrayLengthsPrimitiveType) {
        unsigned offset = 0;
        for (const GLsizei length : static_cast<const osg::DrawArrayLengths&>(set)) {
            // A negative length would turn into a huge unsigned count.
            if (length <= 0)
                continue;
            run(offset, static_cast<unsigned>(length));
            offset += static_cast<unsigned>(length);
        }
        return;
    }
    run(0, set.getNumIndices());
}

// Visits the sets in stored order and skips null entries. Repeated calls with one order yield the
// same sequence, which keeps separately written index lists in step.
template <typename Emit> void ForEachTriangle(const osg::Geometry& geometry, Order order, Emit&& emit) {
    for (unsigned i = 0; i < geometry.getNumPrimitiveSets(); ++i)
        if (const osg::PrimitiveSet* set = geometry.getPrimitiveSet(i))
            ForEachTriangle(*set, order, emit);
}

} // namespace

void WriteGeometryAsVrml(std::ostream& out, const osg::Geometry& geometry, const Vec3d& colour,
                         double opacity, const osg::MatrixTransform* transform,
                         const EulerParameters& rotation, const Vec3d& scale, const Vec3d& position) {
    // Must come before the first number is written and live until the last.
    const CNumberFormat format(out);
    const Placement placement = PlacementOf(transform, rotation, scale, position);
    const MeshArrays arrays(geometry);
    const unsigned n = arrays.vertices.Count();

    out << "Transform {\n";
    out << "center 0.000000 0.000000 0.000000\n";
    out << "rotation ";
    WriteTriple(out, placement.axis);
    out << ' ' << placement.angle << '\n';
    out << "scale ";
    WriteTriple(out, placement.scale);
    // The zero angle leaves the scale acting along the shape's own axes.
    out << "\nscaleOrientation 0.000000 0.000000 1.000000 0.000000\n";
    out << "translation ";
    WriteTriple(out, placement.translation);
    out << "\nchildren [\nShape {\ngeometry IndexedFaceSet {\n";

    out << "coord Coordinate { point [\n";
    for (unsigned i = 0; i < n; ++i) {
        arrays.vertices.Write(out, i);
        out << ",\n";
    }
    out << "] }\n";
    if (arrays.hasNormals) {
        out << "normal Normal{ vector [\n";
        for (unsigned i = 0; i < n; ++i) {
            arrays.normals.Write(out, i);
            out << ",\n";
        }
        out << "] }\n";
    }
    // The list holds a single colour, which the colour indices below refer to as entry 0.
    out << "color Color{ color [\n";
    WriteTriple(out, colour);
    out << "\n] }\n";

    const auto writeIndices = [&](unsigned a, unsigned b, unsigned c, bool) {
        // The -1 ends a face, so each triangle is a face of its own.
        out << a << ", " << b << ", " << c << ", -1,\n";
    };
    out << "coordIndex [\n";
    ForEachTriangle(geometry, Order::Vrml, writeIndices);
    out << "]\n";
    // There is one normal per vertex, so the normal indices repeat the coordinate indices.
    if (arrays.hasNormals) {
        out << "normalIndex [\n";
        ForEachTriangle(geometry, Order::Vrml, writeIndices);
        out << "]\n";
    }
    out << "colorIndex [\n";
    // The triangle's own indices are ignored, but the walk is still needed to write one group per
    // face of coordIndex.
    ForEachTriangle(geometry, Order::Vrml,
                    [&](unsigned, unsigned, unsigned, bool) { out << "0, 0, 0, -1,\n"; });
    out << "]\n";
    // With solid FALSE both sides of a face are shown, so the alternating winding of strip
    // triangles hides none of them.
    out << "ccw TRUE\nsolid FALSE\n}\n";

    out << "appearance Appearance {\nmaterial Material {\nambientIntensity 0.125000\n";
    out << "diffuseColor ";
    WriteTriple(out, colour);
    out << "\nemissiveColor 0.000000 0.000000 0.000000\nshininess 0.006250\n"
           "specularColor 0.300000 0.300000 0.300000\n";
    // VRML states transparency, the complement of opacity: 0.75 is written as 0.25.
    out << "transparency " << 1.0 - opacity << '\n';
    out << "}\n}\n}\n]}\n";
}

void WriteGeometryAsX3d(std::ostream& out, const osg::Geometry& geometry, const Vec3d& colour,
                        const osg::MatrixTransform* transform, const EulerParameters& rotation,
                        const Vec3d& scale, const Vec3d& position) {
    const CNumberFormat format(out);
    const Placement placement = PlacementOf(transform, rotation, scale, position);
    const MeshArrays arrays(geometry);
    const unsigned n = arrays.vertices.Count();
    // A mirroring scale turns every face's winding round. Reversing the index order makes up for
    // it, which matters because solid='true' lets a viewer cull back faces.
    const Order order = placement.mirrored ? Order::X3dMirrored : Order::X3d;

    out << "<Transform center='0.0000 0.0000 0.0000' rotation='";
    WriteTriple(out, placement.axis);
    out << ' ' << placement.angle << "' scale='";
    WriteTriple(out, placement.scale);
    out << "' translation='";
    WriteTriple(out, placement.translation);
    out << "'>\n<Shape>\n<Appearance>\n<Material diffuseColor='";
    WriteTriple(out, colour);
    out << "'/>\n</Appearance>\n";

    // Triangles of triangle sets and fans run on in one line, each triangle of a strip ends its
    // line.
    out << "<IndexedFaceSet convex='false' solid='true' coordIndex='";
    ForEachTriangle(geometry, order, [&](unsigned a, unsigned b, unsigned c, bool strip) {
        out << a << ' ' << b << ' ' << c << " -1 ";
        if (strip)
            out << '\n';
    });
    // The coordIndex attribute is still open here. Its closing quote comes with the normalIndex
    // attribute or, without normals, with the end of the tag.
    if (arrays.hasNormals) {
        out << "' normalIndex='";
        ForEachTriangle(geometry, order, [&](unsigned a, unsigned b, unsigned c, bool) {
            out << a << ' ' << b << ' ' << c << " -1 \n";
        });
    }
    out << "'>\n";

    out << "<Coordinate point='";
    // Points follow array order, unused ones included, because coordIndex counts them from 0.
    for (unsigned i = 0; i < n; ++i) {
        arrays.vertices.Write(out, i);
        out << ' ';
    }
    out << "\n'/>\n";
    if (arrays.hasNormals) {
        out << "<Normal vector='";
        for (unsigned i = 0; i < n; ++i) {
            arrays.normals.Write(out, i);
            out << " \n";
        }
        out << "'/>\n";
    }
    out << "</IndexedFaceSet>\n</Shape>\n</Transform>\n";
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
    "<Background Color='0.9 0.9 0.94' skyColor='0.9 0.9 0.94'/>\n"
    "<Group>\n";

// Closes the three elements that the document start leaves open, innermost first.
constexpr const char* x3dDocumentEnd = "</Group>\n</Scene>\n</X3D>\n";

// The source position reported is the one in this helper, the same for each caller; the path and
// explanation tell the failures apart.
void ReportFileError(const std::string& path, const std::string& explanation) {
    AErrorInFile(path.c_str(), explanation.c_str(), std::nullopt, true).Report(__FILE__, __LINE__);
}

} // namespace

bool ZEPContainer::ExportX3d(std::string_view path) const {
    // A string_view need not end in a null character, so the name is copied into a string for the
    // stream and the messages.
    const std::string file(path);
    // Opening empties an existing file, so its old contents are lost even when a later step fails.
    std::ofstream out(file, std::ios::out | std::ios::trunc);
    if (!out) {
        ReportFileError(file, "The X3D snapshot could not be opened for writing.");
        return false;
    }
    try {
        out << x3dDocumentStart;
        // Without a root the document is still complete, with an empty group, and counts as a
        // success.
        if (m_root != nullptr)
            m_root->WriteX3d(out);
        out << x3dDocumentEnd;
    } catch (const AUsrIO::AUsrMsg& message) {
        // A message that a scene object raised: it goes to the log first, the file's after it.
        AUsrIO::AUsrMsg::WriteToLog(message);
        ReportFileError(file, "The X3D snapshot could not be written.");
        return false;
    } catch (...) {
        // Nothing thrown while writing leaves this function; the partly written file stays on
        // disk.
        const std::optional<std::string> text = GetCurrentExceptionMessage();
        ReportFileError(file, "The X3D snapshot could not be written: " + text.value_or("unknown error"));
        return false;
    }
    // The stream does not throw on a failed write, it only records it. Closing flushes the last
    // buffered text, so the test after it covers earlier writes and the flush, such as on a full
    // disk.
    out.close();
    if (!out) {
        ReportFileError(file, "The X3D snapshot could not be written completely.");
        return false;
    }
    return true;
}

bool ZEPContainer::ExportNodeFile(std::string_view fileName) const {
    // No model or no group gives false without a message, unlike the failures of ExportX3d.
    if (m_model == nullptr || m_model->GetGroup() == nullptr)
        return false;
    // OSG picks the writer by the file name's extension, so the name decides the format; the
    // result is false when no writer takes it.
    return osgDB::writeNodeFile(*m_model->GetGroup(), std::string(fileName),
                                osgDB::Registry::instance()->getOptions());
}

} // namespace ZEP
