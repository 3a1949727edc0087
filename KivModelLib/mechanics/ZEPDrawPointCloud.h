#pragma once
// ZEP::ZEPDrawPointCloud: the scene object of a point cloud (KivDrawPointCloud), placed at the
// frame the cloud belongs to and turned with it. With "Points3D" On it holds a marker at every
// (SkipPoints + 1)-th point, otherwise one point set of all points (which follows the point list
// at every rebuild); with "ShowNames" On, a label with the name of each such point that has one.
// Markers and labels are made once, for the points and names there are at scene building; later
// updates move the markers to the current points, and a marker whose point is gone stays where it
// was.
//
// A pick of a marker while the names are not shown tells the drawing's name, a line break and
// "PointName: " with the name of the marker's point (the name at the point's own index), or
// "PointName not found." beyond the names.

#include "KivStd/scene/ZEPDrawObject.h"

#include <map>
#include <vector>

class KivDrawPointCloud;

namespace ZEP {

class ZEPPrimitiveMarker;
class ZEPPrimitivePointCloudGeometry;
class ZEPPrimitiveText;

class ZEPDrawPointCloud : public ZEPDrawObject {
public:
    // `points` (x, y, z per point) belongs to the drawing and is read at every build and update.
    ZEPDrawPointCloud(ZEPContainer* container, ZEPCompositeObject* parent, const Vec3d& scale,
                      const Vec3d& colour, const std::vector<double>* points, KivDrawPointCloud* drawing,
                      bool constructionFlag, bool part);
    ~ZEPDrawPointCloud() override;

    // With RebuildGeometry: the markers to their points, the object to the frame's pose.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    std::string GetLinkedName(ZEPObject* picked, double x, double y, const Vec3d& hitPoint,
                              int elementIndex) override;
    bool OnFirstShow() override;
    // The children without the name labels.
    std::vector<ZEPObject*> GetChildren() const override;
    // Makes the markers or the point set and the labels (see above); the point set is shown as
    // `visible` says.
    virtual bool BuildGeometry(bool visible);
    // Every marker to its point, while the point list still holds it.
    virtual void UpdateMarkers();

    ZEPPrimitivePointCloudGeometry* GetPointSet() const { return m_pointSet; }
    const std::map<int, ZEPPrimitiveMarker*>& GetMarkers() const { return m_markers; }
    const std::map<int, ZEPPrimitiveText*>& GetLabels() const { return m_labels; }

private:
    ZEPPrimitivePointCloudGeometry* m_pointSet = nullptr; // child
    KivDrawPointCloud* m_drawing;
    const std::vector<double>* m_points;
    Vec3d m_scale;
    Vec3d m_colour;
    std::map<int, ZEPPrimitiveText*> m_labels;    // children
    std::map<int, ZEPPrimitiveMarker*> m_markers; // children
};

} // namespace ZEP
