/*
 * Turns a polyline into a closed tube of twelve-sided rings. TubeRingsOf gives every point a
 * position, width and colour; BuildTube then runs Directions, Frames, Rings and Strips in that
 * order, since the later steps read arrays the earlier ones filled, and closes both ends with
 * fans. Vertices and indices go out through a sink, here CGeometryOSG, whose arrays
 * BuildTubeGeometry puts into an osg::Geometry. The work arrays are members refilled on each call,
 * so one builder handles one tube at a time.
 */
#include "zep/primitives/ZEPTube.h"

#include <osg/Geometry>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ZEP {

namespace {

constexpr double ShortestTube = 1e-6;  // all points closer: no tube
constexpr double UsableSegment = 1e-4; // relative to the longest segment; also the least bend
// A vertex turning by more than pi - 1e-4 is a reversal: its half angle lies above this. (The
// half angle of a turn is at most pi / 2, so the bound is on the half angle of the largest turn,
// not on the turn itself; a full reversal must not reach the bent-vertex formulas, whose
// tangent (a + b) / |a + b| would divide by zero.)
constexpr double LargestBend = (M_PI - 1e-4) / 2.0;
constexpr double Step = M_PI / 6.0; // ring step and twist step

// Unit length within 1e-4 stays as it is; anything else is divided by its length.
Vec3d NearlyUnit(const Vec3d& v) {
    const double length = v.length();
    return (length < 0.9999 || length > 1.0001) ? v / length : v;
}

osg::Vec4 Single(const Colour4& colour) {
    return osg::Vec4(static_cast<float>(colour[0]), static_cast<float>(colour[1]),
                     static_cast<float>(colour[2]), static_cast<float>(colour[3]));
}

double Clamped(double value) {
    return std::clamp(value, -1.0, 1.0);
}

} // namespace

// --- The sink ------------------------------------------------------------------------------------

CGeometryOSG::CGeometryOSG(osg::Vec3Array* vertices, osg::Vec3Array* normals, osg::Vec4Array* colours)
    : m_vertices(vertices), m_normals(normals), m_colours(colours) {}

std::int64_t CGeometryOSG::AddVertex(const GeometryVertex& vertex) {
    m_vertices->push_back(osg::Vec3(vertex.position));
    m_normals->push_back(osg::Vec3(vertex.normal));
    m_colours->push_back(Single(vertex.colour));
    return static_cast<std::int64_t>(m_vertices->size()) - 1;
}

// AddIndex appends to the set begun last, so this has to come first. Type 1 is a fan, 2 a strip,
// any other value separate triangles; the reservation is no limit.
void CGeometryOSG::BeginPrimitive(int type, std::int64_t reserve) {
    const GLenum mode = type == 1 ? GL_TRIANGLE_FAN : type == 2 ? GL_TRIANGLE_STRIP : GL_TRIANGLES;
    m_current = new osg::DrawElementsUInt(mode);
    m_current->reserve(static_cast<std::size_t>(std::max<std::int64_t>(reserve, 0)));
    m_primitiveSets.push_back(m_current);
}

void CGeometryOSG::AddIndex(std::int64_t index) {
    if (index < 0 || index > 4294967295LL)
        throw std::overflow_error("a tube vertex index does not fit in 32 bits");
    m_current->push_back(static_cast<unsigned int>(index));
}

// --- Rings of a polyline -------------------------------------------------------------------------

std::vector<TubeRing> TubeRingsOf(const std::vector<Vec3d>& points, const std::vector<double>& widths,
                                  const std::vector<Vec3d>& colours, double opacity) {
    // A first colour with x below -0.5 switches point colours off for the whole line, and the
    // rings then keep their default colour.
    const bool pointColours = !colours.empty() && !(colours.front().x() < -0.5);
    std::vector<TubeRing> rings;
    rings.reserve(points.size());
    double width = 1.0;
    for (std::size_t k = 0; k < points.size(); ++k) {
        // A width of -0.01 or less, or a missing one, repeats the width before, starting from 1:
        // widths 2, -1, 3 for four points give 2, 2, 3, 3.
        if (k < widths.size() && widths[k] > -0.01)
            width = widths[k];
        TubeRing ring;
        ring.position = points[k];
        ring.width = width;
        if (pointColours && k < colours.size())
            ring.colour = {colours[k].x(), colours[k].y(), colours[k].z(), opacity};
        rings.push_back(ring);
    }
    return rings;
}

// --- The builder ---------------------------------------------------------------------------------

void TubeBuilder::BuildTube(const std::vector<TubeRing>& rings, CGeometryBase& sink) {
    sink.hasColours = 1;
    const std::size_t n = rings.size();
    m_points.resize(n);
    // Directions and lengths belong to segments, entry k running from point k to k + 1, so their
    // last entry stays zero; the other arrays hold one entry per point.
    m_directions.assign(n, Vec3d());
    m_tangents.assign(n, Vec3d());
    m_normals.assign(n, Vec3d());
    m_binormals.assign(n, Vec3d());
    m_lengths.assign(n, 0.0);
    m_halfAngles.assign(n, 0.0);
    m_kinds.assign(n, Straight);
    m_ringCircles.resize(n);
    for (std::size_t k = 0; k < n; ++k)
        m_points[k] = rings[k].position;
    if (n < 2)
        return;
    double longest = 0.0;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        m_directions[k] = m_points[k + 1] - m_points[k];
        m_lengths[k] = m_directions[k].length();
        longest = std::max(longest, m_lengths[k]);
    }
    if (longest < ShortestTube)
        return;
    Directions(n);
    Frames(n);
    Rings(rings, sink);
    Strips(n, sink);
    // Two fans close the ends. The circle runs the other way round as seen from outside the far
    // end, so that both caps face outwards.
    for (std::size_t end : {std::size_t{0}, n - 1}) {
        sink.BeginPrimitive(1, 7);
        const Vec3d normal = end == 0 ? -m_directions[0] : m_directions[n - 2];
        // Just the centre is a new vertex, with a normal along the tube. The rim reuses the ring's
        // vertices, whose thirteenth index repeats the first and so closes the fan.
        sink.AddIndex(sink.AddVertex({m_points[end], normal, rings[end].colour}));
        const std::array<std::int64_t, 13>& circle = m_ringCircles[end];
        if (end == 0)
            for (auto index = circle.begin(); index != circle.end(); ++index)
                sink.AddIndex(*index);
        else
            for (auto index = circle.rbegin(); index != circle.rend(); ++index)
                sink.AddIndex(*index);
    }
}

void TubeBuilder::Directions(std::size_t n) {
    double longest = 0.0;
    for (std::size_t k = 0; k + 1 < n; ++k)
        longest = std::max(longest, m_lengths[k]);
    const double usable = UsableSegment * longest;
    // Usable segments are scaled to unit length first, so that the short ones below can borrow
    // finished directions. With a longest segment of 10, anything under 0.001 is short.
    for (std::size_t k = 0; k + 1 < n; ++k)
        if (m_lengths[k] >= usable)
            m_directions[k] /= m_lengths[k];
    // A short segment takes the direction of the usable one after it, averaged with the one
    // before (weights 1 and the distance in segments); at the end, the one before.
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (m_lengths[k] >= usable)
            continue;
        std::size_t g = k + 1;
        while (g + 1 < n && m_lengths[g] < usable)
            ++g;
        if (g + 1 < n) {
            const double weight = static_cast<double>(g - k);
            m_directions[k] =
                k > 0 ? (m_directions[k - 1] + m_directions[g] * weight) / (1.0 + weight) : m_directions[g];
        } else {
            // k is above 0 here: the longest segment is always usable, so if no usable one
            // follows, one came before.
            m_directions[k] = m_directions[k - 1];
        }
    }
}

void TubeBuilder::Frames(std::size_t n) {
    m_tangents[0] = m_directions[0];
    m_halfAngles[0] = 0.0;
    m_kinds[0] = Straight;
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const Vec3d& a = m_directions[k - 1];
        const Vec3d& b = m_directions[k];
        // atan2 needs no unit vectors and stays accurate near 0 and pi, where an arc cosine would
        // lose digits. A right-angled turn gives pi / 4.
        m_halfAngles[k] = std::atan2((a ^ b).length(), a * b) / 2.0;
        if (m_halfAngles[k] > UsableSegment && m_halfAngles[k] < LargestBend) {
            m_kinds[k] = Bent;
            // The tangent halves the corner, the normal points to its inside and the binormal
            // stands across both segments. Going from +x to +y, the normal is (-1, 1, 0) / √2 and
            // the binormal +z.
            m_tangents[k] = (a + b) / (a + b).length();
            m_normals[k] = (b - a) / (b - a).length();
            m_binormals[k] = NearlyUnit(m_tangents[k] ^ m_normals[k]);
        } else if (m_halfAngles[k] < UsableSegment) {
            m_kinds[k] = Straight;
            m_tangents[k] = a;
        } else {
            m_kinds[k] = Reversed;
            // The path folds back on itself, so its two segments span no usable plane: the normal
            // is set here and the tangent waits for a binormal in the loop below.
            m_normals[k] = -a;
        }
    }
    m_halfAngles[n - 1] = 0.0;
    m_tangents[n - 1] = m_directions[n - 2];
    m_kinds[n - 1] = Straight;

    // Vertices that are not bent take their binormal from the bent vertices around them.
    for (std::size_t k = 0; k < n; ++k) {
        if (m_kinds[k] == Bent)
            continue;
        // l is the next bent vertex, or n. Going upwards means that k - 1 already has its final
        // binormal when k needs it.
        std::size_t l = k + 1;
        while (l < n && m_kinds[l] != Bent)
            ++l;
        if (k == 0 && l < n) {
            m_binormals[0] = m_binormals[l];
        } else if (k == 0) {
            // With no bend anywhere, a coordinate axis that cannot be parallel to t starts the
            // frame, or the cross product would have no length. For t = +x this is y, and the
            // binormal comes out as +y.
            const Vec3d& t = m_tangents[0];
            const Vec3d axis = std::abs(t.y()) > std::abs(t.z())   ? Vec3d(0, 0, 1)
                               : std::abs(t.x()) > std::abs(t.y()) ? Vec3d(0, 1, 0)
                                                                   : Vec3d(1, 0, 0);
            Vec3d normal = axis ^ t;
            normal /= normal.length();
            m_binormals[0] = t ^ normal;
        } else if (l < n) {
            double beyond = 0.0;
            for (std::size_t i = k + 1; i < l; ++i)
                beyond += m_lengths[i];
            const double total = beyond + m_lengths[k];
            // Two coincident points between: keep the frame before.
            m_binormals[k] = total > 0.0
                                 ? (m_binormals[l] * beyond + m_binormals[k - 1] * m_lengths[k]) / total
                                 : m_binormals[k - 1];
        } else {
            m_binormals[k] = m_binormals[k - 1];
        }
        m_binormals[k] = NearlyUnit(m_binormals[k]);
        if (m_kinds[k] == Straight)
            m_normals[k] = NearlyUnit(m_binormals[k] ^ m_tangents[k]);
        else
            m_tangents[k] = NearlyUnit(m_normals[k] ^ m_binormals[k]);
    }
}

void TubeBuilder::Rings(const std::vector<TubeRing>& rings, CGeometryBase& sink) {
    for (std::size_t k = 0; k < rings.size(); ++k) {
        const Vec3d& p = m_points[k];
        const Vec3d& binormal = m_binormals[k];
        const Colour4& colour = rings[k].colour;
        const double r = rings[k].width / 2.0;
        const double widening = std::cos(m_halfAngles[k] / 2.0);
        std::array<std::int64_t, 13>& circle = m_ringCircles[k];
        const std::int64_t f = sink.AddVertex({p + binormal * r, binormal, colour});
        const std::int64_t g = sink.AddVertex({p - binormal * r, -binormal, colour});
        // Entry i lies (i - 6) * 30 degrees from the binormal towards the normal, leaving aside
        // the stretch along the normal: 6 is at +binormal, while 0 and 12 are the same vertex at
        // -binormal. A ring thus adds twelve vertices for thirteen entries.
        circle[0] = g;
        circle[6] = f;
        circle[12] = g;
        for (int j = 1; j <= 5; ++j) {
            const Vec3d d = binormal * std::cos(j * Step) + m_normals[k] * (std::sin(j * Step) / widening);
            circle[6 + j] = sink.AddVertex({p + d * r, d, colour});
            circle[j] = sink.AddVertex({p - d * r, -d, colour});
        }
    }
}

void TubeBuilder::Strips(std::size_t n, CGeometryBase& sink) {
    for (std::size_t k = 0; k + 1 < n; ++k) {
        sink.BeginPrimitive(2, 30);
        // beta is how far this ring's binormal is turned in the next ring's frame. Its whole steps
        // become an index shift, so that the strip runs straight instead of wringing: 75 degrees
        // gives twist 2 with 15 left over, joining entry 6 to entry 8.
        double beta = std::atan2(Clamped(m_binormals[k] * m_normals[k + 1]),
                                 Clamped(m_binormals[k] * m_binormals[k + 1]));
        int twist = 0;
        while (beta > Step) {
            beta -= Step;
            ++twist;
        }
        while (beta < -Step) {
            beta += Step;
            --twist;
        }
        for (int i = 0; i <= 12; ++i) {
            sink.AddIndex(m_ringCircles[k][i]);
            // C++ keeps the sign of a remainder, so 12 is added before the second one: i = 1 with
            // twist -3 gives 10. i = 0 and i = 12 land on the same entry, which closes the strip.
            sink.AddIndex(m_ringCircles[k + 1][((i + twist) % 12 + 12) % 12]);
        }
    }
}

osg::ref_ptr<osg::Geometry> TubeBuilder::BuildTubeGeometry(const std::vector<TubeRing>& rings) {
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    // Twelve vertices per ring and one centre per cap: 3 rings need 38.
    const std::size_t vertexCount = 12 * rings.size() + 2;
    vertices->reserve(vertexCount);
    normals->reserve(vertexCount);
    colours->reserve(vertexCount);
    CGeometryOSG sink(vertices.get(), normals.get(), colours.get());
    BuildTube(rings, sink);
    geometry->setVertexArray(vertices.get());
    geometry->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);
    if (sink.hasColours == 1)
        geometry->setColorArray(colours.get(), osg::Array::BIND_PER_VERTEX);
    for (const osg::ref_ptr<osg::DrawElementsUInt>& primitive : sink.GetPrimitiveSets())
        geometry->addPrimitiveSet(primitive.get());
    return geometry;
}

} // namespace ZEP
