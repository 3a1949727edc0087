#pragma once
// The tube builder of the polylines, muscles, lines, vectors and measures: a lit tube through a
// list of rings (position, colour, full width), with a ring of twelve vertices around every
// point, triangle strips between consecutive rings and a flat fan closing each end. At a bend a
// ring turns half way and widens across the bend, so the tube keeps its width; a reversal
// keeps its frame from its neighbours; segments much shorter than the longest take their
// neighbours' directions.
//
// The builder emits vertices, primitive starts and indices into a sink (CGeometryBase);
// CGeometryOSG fills the arrays and primitive sets of an osg::Geometry with them.

#include "zep/scene/ZEPTypes.h"

#include <osg/Array>
#include <osg/PrimitiveSet>
#include <osg/ref_ptr>

#include <array>
#include <cstdint>
#include <vector>

namespace osg {
class Geometry;
}

namespace ZEP {

// Red, green, blue, alpha.
using Colour4 = std::array<double, 4>;

// One cross-section of a tube.
struct TubeRing {
    Vec3d position{0.0, 0.0, 0.0};
    Colour4 colour{0.0, 0.0, 0.0, 0.0};
    // The tube's full width at this ring.
    double width = 0.0;
};

struct GeometryVertex {
    Vec3d position;
    Vec3d normal;
    Colour4 colour;
};

// Where the builder puts a tube. Types of primitives: 0 triangles, 1 triangle fan, 2 triangle
// strip.
class CGeometryBase {
public:
    // The new vertex's index.
    virtual std::int64_t AddVertex(const GeometryVertex& vertex) = 0;
    virtual void BeginPrimitive(int type, std::int64_t reserve) = 0;
    virtual void AddIndex(std::int64_t index) = 0;

    std::int32_t hasColours = 0;

protected:
    ~CGeometryBase() = default;
};

// A sink that fills single-precision vertex, normal and colour arrays and one
// osg::DrawElementsUInt per primitive.
class CGeometryOSG : public CGeometryBase {
public:
    CGeometryOSG(osg::Vec3Array* vertices, osg::Vec3Array* normals, osg::Vec4Array* colours);
    std::int64_t AddVertex(const GeometryVertex& vertex) override;
    void BeginPrimitive(int type, std::int64_t reserve) override;
    // Throws std::overflow_error for an index beyond 32 bits.
    void AddIndex(std::int64_t index) override;
    const std::vector<osg::ref_ptr<osg::DrawElementsUInt>>& GetPrimitiveSets() const {
        return m_primitiveSets;
    }

private:
    osg::ref_ptr<osg::Vec3Array> m_vertices;
    osg::ref_ptr<osg::Vec3Array> m_normals;
    osg::ref_ptr<osg::Vec4Array> m_colours;
    std::vector<osg::ref_ptr<osg::DrawElementsUInt>> m_primitiveSets;
    osg::ref_ptr<osg::DrawElementsUInt> m_current;
};

// The rings of a polyline: per point its width, or the previous ring's when the width is -0.01
// or less (1.0 before the first); its colour with the opacity as alpha when per-point colours are
// on (a colour list whose first red is not below -0.5), else (0, 0, 0, 0).
std::vector<TubeRing> TubeRingsOf(const std::vector<Vec3d>& points, const std::vector<double>& widths,
                                  const std::vector<Vec3d>& colours, double opacity);

// Builds tubes, keeping its work arrays from tube to tube.
class TubeBuilder {
public:
    // Vertex kinds of the frames.
    enum Kind : std::int32_t { Bent = 0, Straight = 1, Reversed = 2 };

    // A tube of n rings has 12 n + 2 vertices, n - 1 strips of 26 indices and two fans of 14;
    // fewer than two rings, or all within 1e-6 of each other, give nothing.
    void BuildTube(const std::vector<TubeRing>& rings, CGeometryBase& sink);
    // The tube as a geometry with per-vertex normals and colours.
    osg::ref_ptr<osg::Geometry> BuildTubeGeometry(const std::vector<TubeRing>& rings);

    // The frames of the last tube, per ring.
    const std::vector<Vec3d>& Tangents() const { return m_tangents; }
    const std::vector<Vec3d>& Normals() const { return m_normals; }
    const std::vector<Vec3d>& Binormals() const { return m_binormals; }
    const std::vector<Vec3d>& Directions() const { return m_directions; }
    const std::vector<double>& HalfAngles() const { return m_halfAngles; }
    const std::vector<std::int32_t>& Kinds() const { return m_kinds; }

private:
    void Directions(std::size_t n);
    void Frames(std::size_t n);
    void Rings(const std::vector<TubeRing>& rings, CGeometryBase& sink);
    void Strips(std::size_t n, CGeometryBase& sink);

    std::vector<Vec3d> m_points;
    std::vector<Vec3d> m_directions;
    std::vector<Vec3d> m_tangents;
    std::vector<Vec3d> m_normals;
    std::vector<Vec3d> m_binormals;
    std::vector<double> m_lengths;
    std::vector<double> m_halfAngles;
    std::vector<std::int32_t> m_kinds;
    std::vector<std::array<std::int64_t, 13>> m_ringCircles;
};

} // namespace ZEP
