/*
 * Keeps a polyline as parallel lists of points, widths and colours and turns them into one
 * OpenSceneGraph line strip. The point operations change only the lists and mark nothing as
 * changed, so the drawing follows at the next RebuildGeometry, which BuildNode runs at once and
 * Update runs when told to or when the geometry is marked. RebuildGeometry takes the old drawable
 * out, has the virtual BuildGeometry make a new one and hands it to the base class. With a mode
 * other than 0 the lists stay empty and no strip is built.
 */
#include "zep/primitives/ZEPPLine2D.h"

#include "zep/scene/OSGLinkGeode.h"

#include <osg/Geometry>
#include <osg/LineStipple>
#include <osg/LineWidth>

#include <algorithm>
#include <stdexcept>

namespace ZEP {

ZEPPLine2D::ZEPPLine2D(ZEPContainer* container, ZEPCompositeObject* parent, int mode, bool part)
    : ZEPPrimitive(container, parent, part), m_mode(mode) {
    SetLineLike(true);
    SetGeodeMode(GL_LIGHTING, false);
    SetGeodeMode(GL_LINE_SMOOTH, true);
    SetGeodeMode(GL_BLEND, true);
    SetDrawable(nullptr);
    MarkGeometryChanged(false);
    SetPosition(Vec3d(0.0, 0.0, 0.0));
}

ZEPPLine2D::~ZEPPLine2D() = default;

void ZEPPLine2D::SetGeodeMode(GLenum mode, bool on) {
    // The back geode is null until both faces are first shown. It then starts with a deep copy of
    // the front geode's state, so modes set before that carry over.
    for (OSGLinkGeode* geode : {GetGeode(), GetBackGeode()})
        if (geode != nullptr)
            geode->getOrCreateStateSet()->setMode(mode,
                                                  on ? osg::StateAttribute::ON : osg::StateAttribute::OFF);
}

void ZEPPLine2D::SetSubclassNode(osg::Object* node) {
    m_subclassNode = node;
}

osg::Node* ZEPPLine2D::BuildNode() {
    RebuildGeometry();
    return ZEPPrimitive::BuildNode();
}

void ZEPPLine2D::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (rebuildGeometry || IsGeometryChanged())
        RebuildGeometry();
    MarkGeometryChanged(false);
}

void ZEPPLine2D::UpdateBoundingSpheres() {
    ClearBoundingSpheres();
    for (const Vec3d& point : m_points)
        AddBoundingSphere({point, 0.0, 0.0});
}

void ZEPPLine2D::RebuildGeometry() {
    if (osg::Drawable* old = GetDrawable())
        RemoveDrawable(old);
    osg::ref_ptr<osg::Geometry> geometry = BuildGeometry();
    // Set before AddDrawable, which records a drawable only when none is held. Without geometry
    // this leaves null, so nothing stale is kept.
    SetDrawable(geometry.get());
    if (geometry != nullptr)
        AddDrawable(geometry.get());
}

osg::ref_ptr<osg::Geometry> ZEPPLine2D::BuildGeometry() {
    // A strip needs two vertices. The widths can stand for the points here because the three lists
    // grow and shrink together.
    if (m_widths.size() < 2)
        return nullptr;
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    if (m_mode == 0)
        for (const Vec3d& point : m_points)
            vertices->push_back(osg::Vec3(point));
    // The opacity is baked into each vertex colour, so with lighting off a new opacity shows only
    // after the next rebuild.
    const float alpha = static_cast<float>(GetCurrentRecord().opacity);
    for (const Vec3d& colour : m_colours)
        colours->push_back(osg::Vec4(osg::Vec3(colour), alpha));
    geometry->setVertexArray(vertices.get());
    geometry->setColorArray(colours.get(), osg::Array::BIND_PER_VERTEX);
    auto* strip = new osg::DrawElementsUInt(GL_LINE_STRIP);
    for (std::size_t i = 0; i < m_widths.size(); ++i) {
        if (i > 4294967295ULL)
            throw std::overflow_error("a polyline index does not fit in 32 bits");
        strip->push_back(static_cast<unsigned int>(i));
    }
    geometry->addPrimitiveSet(strip);
    // A strip has a single width, the largest. Widths of -0.5 or less only refer to an earlier
    // point and must not give a negative result: {-1, 3, -1} gives 3, {-1, -1} gives 0.
    const double width = std::max(0.0, *std::max_element(m_widths.begin(), m_widths.end()));
    geometry->getOrCreateStateSet()->setAttribute(new osg::LineWidth(static_cast<float>(width)),
                                                  osg::StateAttribute::ON);
    UpdateBoundingSpheres();
    return geometry;
}

// --- Points --------------------------------------------------------------------------------------

bool ZEPPLine2D::AppendPoint(const Vec3d& point, double width, const Vec3d& colour) {
    if (m_mode != 0)
        return false;
    m_points.push_back(point);
    m_widths.push_back(width);
    m_colours.push_back(colour);
    return true;
}

bool ZEPPLine2D::InsertPoint(const Vec3d& point, int index, double width, const Vec3d& colour) {
    if (m_mode != 0)
        return false;
    const int count = static_cast<int>(m_points.size());
    if (index == count)
        return AppendPoint(point, width, colour);
    if (index > count)
        return false;
    if (index < 0)
        return true;
    m_points.insert(m_points.begin() + index, point);
    m_widths.insert(m_widths.begin() + index, width);
    m_colours.insert(m_colours.begin() + index, colour);
    return true;
}

bool ZEPPLine2D::RemovePoint(int index) {
    // HasIndex is also false for a mode other than 0, so such a line answers as if the index were
    // out of range.
    if (!HasIndex(index))
        return false;
    m_points.erase(m_points.begin() + index);
    m_widths.erase(m_widths.begin() + index);
    m_colours.erase(m_colours.begin() + index);
    return true;
}

bool ZEPPLine2D::SetPoint(int index, const Vec3d& point, double width, const Vec3d& colour) {
    if (!HasIndex(index))
        return false;
    m_points[index] = point;
    m_widths[index] = width;
    m_colours[index] = colour;
    return true;
}

Vec3d ZEPPLine2D::GetPoint(int index) const {
    return HasIndex(index) ? m_points[index] : Vec3d(0.0, 0.0, 0.0);
}

Vec3d ZEPPLine2D::GetColour(int index) const {
    return index >= 0 && index < static_cast<int>(m_colours.size()) ? m_colours[index]
                                                                    : Vec3d(-1.0, -1.0, -1.0);
}

double ZEPPLine2D::GetWidth(int index) const {
    // The -2 for a missing width lies below -0.5, so a caller that tests for inherited widths
    // treats it as one of them.
    return index >= 0 && index < static_cast<int>(m_widths.size()) ? m_widths[index] : -2.0;
}

double ZEPPLine2D::GetEffectiveWidth(int index) const {
    double width = -2.0;
    // Scans forward and keeps the latest real width: with {2, -1, -1, 5}, index 2 gives 2 and
    // index 3 gives 5. An index past the end gives the last real width, a negative one -2.
    for (int i = 0; i <= index && i < static_cast<int>(m_widths.size()); ++i)
        if (m_widths[i] > -0.5)
            width = m_widths[i];
    return width;
}

void ZEPPLine2D::SetWidth(int index, double width) {
    if (index >= 0 && index < static_cast<int>(m_widths.size()))
        m_widths[index] = width;
}

bool ZEPPLine2D::ClearPoints() {
    m_points.clear();
    m_widths.clear();
    m_colours.clear();
    return true;
}

void ZEPPLine2D::SetSmooth(bool smooth) {
    m_smooth = smooth;
    SetGeodeMode(GL_LINE_SMOOTH, smooth);
}

void ZEPPLine2D::SetBlend(bool blend) {
    m_blend = blend;
    SetGeodeMode(GL_BLEND, blend);
}

void ZEPPLine2D::SetStipple(bool stipple) {
    m_stipple = stipple;
    for (OSGLinkGeode* geode : {GetGeode(), GetBackGeode()})
        if (geode != nullptr)
            geode->getOrCreateStateSet()->setAttributeAndModes(new osg::LineStipple(1, 0x007F),
                                                               stipple ? osg::StateAttribute::ON
                                                                       : osg::StateAttribute::OFF);
}

// Walks the points in runs. A run starts at the anchor and its first segment fixes the direction;
// each later segment is compared with that direction, not with the segment before it, so a slow
// curve is cut once it strays by more than 0.001. For (0,0,0), (1,0,0), (2,0,0), (2,1,0) the third
// point drops index 1, the fourth turns at index 2, and three points remain.
void ZEPPLine2D::RemoveRedundantPoints() {
    if (m_mode != 0)
        return;
    std::vector<std::size_t> dropped;
    Vec3d anchor, previous, direction;
    std::size_t anchorIndex = 0;
    bool hasDirection = false;
    const auto normalise = [](Vec3d& v, double& length) {
        length = v.length();
        // Written this way round so that a NaN length is refused as well as zero, before the
        // division.
        if (!(length > 0.0))
            return false;
        v /= length;
        return true;
    };
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        const Vec3d& x = m_points[i];
        if (i == 0) {
            anchor = x;
            anchorIndex = 0;
        } else if (i - anchorIndex >= 2 && hasDirection) {
            Vec3d turn = x - previous;
            double length = 0.0;
            const bool unit = normalise(turn, length);
            const bool differs = std::abs(turn.x() - direction.x()) > 0.001 ||
                                 std::abs(turn.y() - direction.y()) > 0.001 ||
                                 std::abs(turn.z() - direction.z()) > 0.001;
            if (unit && length > 1e-6 && differs) {
                // The corner is the previous point: it is kept and anchors the next run, whose
                // direction is already known from this segment.
                anchor = previous;
                anchorIndex = i - 1;
                direction = turn;
            } else {
                // Either the run goes on straight or this point repeats the previous one; in both
                // cases the previous point is the one to lose.
                dropped.push_back(i - 1);
            }
        } else {
            direction = x - anchor;
            double length = 0.0;
            // A point that coincides with the anchor gives no direction. It is dropped, and the
            // next point is measured from the same anchor again.
            hasDirection = normalise(direction, length) && length > 1e-6;
            if (!hasDirection)
                dropped.push_back(i);
        }
        previous = x;
    }
    dropped.erase(std::unique(dropped.begin(), dropped.end()), dropped.end());
    // Erasing from the highest index down keeps the remaining indices valid, and all three lists
    // lose the same entries.
    for (auto index = dropped.rbegin(); index != dropped.rend(); ++index) {
        m_points.erase(m_points.begin() + static_cast<std::ptrdiff_t>(*index));
        m_widths.erase(m_widths.begin() + static_cast<std::ptrdiff_t>(*index));
        m_colours.erase(m_colours.begin() + static_cast<std::ptrdiff_t>(*index));
    }
}

} // namespace ZEP
