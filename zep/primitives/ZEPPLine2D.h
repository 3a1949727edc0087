#pragma once
// ZEP::ZEPPLine2D: a polyline drawn as one unlit line strip with a colour per point, in the
// parent composite's coordinates. It keeps the points, a width per point (-0.5 or less: the
// width of an earlier point) and a colour per point in three lists of equal length; the geometry
// follows them at the next rebuild (BuildNode, an update with RebuildGeometry, or an update after
// MarkGeometryChanged). The strip is drawn with the largest width. Chart series and cursors,
// line and vector drawings and widget indicators use it; ZEPPLine3D draws the same points as a
// tube. A mode other than 0 (subclasses only) turns the point operations off.

#include "zep/primitives/ZEPPrimitive.h"

#include <vector>

namespace osg {
class Geometry;
class Object;
} // namespace osg

namespace ZEP {

class ZEPPLine2D : public ZEPPrimitive {
public:
    ZEPPLine2D(ZEPContainer* container, ZEPCompositeObject* parent, int mode, bool part);
    ~ZEPPLine2D() override;

    osg::Node* BuildNode() override;
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    // One sphere of radius 0 per point.
    void UpdateBoundingSpheres() override;

    // Replaces the drawable with a new geometry of the points (none below two).
    virtual void RebuildGeometry();
    virtual osg::ref_ptr<osg::Geometry> BuildGeometry();
    virtual bool AppendPoint(const Vec3d& point, double width, const Vec3d& colour);
    // An index equal to the number of points appends; a larger one fails; a negative one
    // inserts nothing (and answers true).
    virtual bool InsertPoint(const Vec3d& point, int index, double width, const Vec3d& colour);
    virtual bool RemovePoint(int index);
    virtual bool SetPoint(int index, const Vec3d& point, double width, const Vec3d& colour);
    virtual Vec3d GetPoint(int index) const;
    // (-1, -1, -1) without such a colour.
    Vec3d GetColour(int index) const;
    // -2 without such a width.
    virtual double GetWidth(int index) const;
    // The last width above -0.5 among those up to the index; -2 without one.
    virtual double GetEffectiveWidth(int index) const;
    virtual void SetWidth(int index, double width);
    virtual bool ClearPoints();
    virtual void SetSmooth(bool smooth);
    virtual void SetBlend(bool blend);
    // Dashed: seven pixels on, nine off.
    virtual void SetStipple(bool stipple);
    // Drops the points inside straight runs (directions within 0.001 per component) and the
    // points that repeat the one before; the first point stays.
    virtual void RemoveRedundantPoints();

    int GetMode() const { return m_mode; }
    std::size_t GetPointCount() const { return m_points.size(); }

protected:
    const std::vector<Vec3d>& Points() const { return m_points; }
    const std::vector<double>& Widths() const { return m_widths; }
    const std::vector<Vec3d>& Colours() const { return m_colours; }
    void SetSubclassNode(osg::Object* node);
    // Sets a mode on the geode's and the back geode's StateSets.
    void SetGeodeMode(GLenum mode, bool on);

private:
    bool HasIndex(int index) const {
        return m_mode == 0 && index >= 0 && index < static_cast<int>(m_points.size());
    }

    int m_mode;
    std::vector<Vec3d> m_points;
    std::vector<double> m_widths;
    std::vector<Vec3d> m_colours;
    osg::ref_ptr<osg::Object> m_subclassNode;
    bool m_smooth = false;
    bool m_blend = false;
    bool m_stipple = false;
};

} // namespace ZEP
