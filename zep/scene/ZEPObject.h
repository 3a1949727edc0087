#pragma once
// ZEP::ZEPObject: a node of the scene tree that the model views draw. Inner nodes are composites
// (ZEPCompositeObject), which mirror the model's folders and drawings; leaves are primitives,
// which own the geometry. Every scene object keeps one display record per view (ZEPTypes.h) and
// mirrors the record of the container's current view.
//
// Scene objects are not thread-safe: whoever reads or changes a tree that a container holds
// takes that container's scene lock (ZEPContainer::Lock).

#include "zep/scene/ZEPTypes.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace osg {
class Node;
}

namespace ZEP {

class ZEPCompositeObject;
class ZEPContainer;

class ZEPObject {
public:
    virtual ~ZEPObject() = default;

    // The recursive setters write the field in the view's record; a write to the common view
    // (1) reaches every other view that still follows it. The filter says which descendants
    // change (ZEPTypes.h).
    virtual void SetVisible(bool visible, int view, int filter) = 0;
    // Ambient and diffuse colour, specular colour + (1 - colour) * highlight, no emission and the
    // shininess of coloured objects; the opacity stays.
    virtual void SetColor(const Vec3d& colour, double highlight, int view) = 0;
    virtual void SetWireframe(bool wireframe, int view) = 0;
    virtual void SetMaterial(const MaterialBlock& block, int view, int filter) = 0;
    virtual void SetOpacity(double opacity, int view, int filter) = 0;
    virtual bool IsVisible(int view) = 0;

    // The scene-graph node of the object, built (anew) by BuildNode; GetNode builds it once.
    virtual osg::Node* BuildNode() = 0;
    virtual osg::Node* GetNode() = 0;
    virtual ZEPContainer* GetContainer() const = 0;

    // Follows the model: the container's three update flags (ZEPContainer.h).
    virtual void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) = 0;
    virtual void MarkGeometryChanged(bool changed) = 0;

    // The bounding spheres of the subtree in the coordinates of the object's parent; with
    // visibleOnly, only those of leaves visible in the current view; with minLevel above 0, only
    // those of that level or more.
    virtual void AppendBoundingSpheres(std::vector<BoundingSphere>& spheres, bool visibleOnly,
                                       double minLevel) = 0;
    virtual std::vector<BoundingSphere> GetBoundingSpheres(bool visibleOnly, double minLevel) = 0;
    virtual void SetBoundingSphereLevel(double level) = 0;
    virtual void InvalidateBoundingSpheres() = 0;

    virtual void SetParent(ZEPCompositeObject* parent) = 0;
    virtual ZEPCompositeObject* GetParent() const = 0;
    // The nearest scene object at or above this one that mirrors a language object (null when
    // none does).
    virtual ZEPCompositeObject* FindLink() = 0;
    virtual ZEPCompositeObject* FindIllustrator() = 0;
    // The text a pick shows: the complete name of the mirrored language object. The arguments
    // are the scene object hit, the pointer in normalised device coordinates, the hit point and
    // the index of the element hit; objects that show more than the name read them.
    virtual std::string GetLinkedName(ZEPObject* picked, double x, double y, const Vec3d& hitPoint,
                                      int elementIndex) = 0;

    // Selected in the interactive view.
    virtual bool IsSelected() = 0;
    virtual void SetSelected(bool selected, int view) = 0;
    virtual void RefreshMaterial() = 0;
    // Recomputes whether the view's record still follows the common view.
    virtual void UpdateFollowState(int view) = 0;
    virtual bool FollowsCommonView(int view) = 0;
    virtual void AdoptViewRecords(const ViewRecordMap& records, int view) = 0;
    // Whether the object is this one or lies below it.
    virtual bool Contains(const ZEPObject* object) = 0;
    virtual void WriteVrml(std::ostream& out) = 0;
    virtual void WriteX3d(std::ostream& out) = 0;
    // Mirrors the view's record into the current record, down the tree.
    virtual void SetCurrentView(int view) = 0;
    // The view's record becomes the common view's again (nothing for the common view itself).
    virtual void ResetView(int view, int filter) = 0;

    // A part belongs to its parent's drawing: filter 1 reaches it, the view history skips it.
    virtual bool IsPart() const = 0;
    virtual void SetPart(bool part) = 0;
    virtual void SetMarked(bool marked) = 0;
    // Whether a recursive setter with this filter changes this object and all below it.
    virtual bool MatchesFilter(int filter) const = 0;
    // Set by the scene objects of reference frames, segments, measures, vectors and arc handles.
    virtual bool IsFrameObject() const = 0;
    // The object as a composite, null for a leaf: what a cast to ZEPCompositeObject answers,
    // without a search of the class hierarchy (the view history walks ask it of every object).
    virtual ZEPCompositeObject* AsComposite() { return nullptr; }
};

} // namespace ZEP
