#pragma once
// ZEP::ZEPCompositeObject: an inner node of the scene tree. It owns its child scene objects and
// its drag widgets, and shows them under an osg::MatrixTransform with an osg::Group beneath it.
// Subclasses that place their node compose the transform's matrix from position, rotation and
// scale; the composite itself never sets it.
//
// A child added with AddChild waits in the pending list until the first GetNode up the tree
// builds every group (BuildNode) or its parent's AttachPendingChildren adds its node.
//
// A member folder hidden when the scene is built may leave its scene object unbuilt
// (PutOffChild, ZEPPutOffScene.h): the composite keeps the folder in the place the object would
// take and builds it there when a walk needs it (a show or an interactive-view change through a
// filter it matches, a colour, material or wireframe change, a selection, a mark, adopted view
// records, an export, the model showing it at an update); the other walks pass it as the hidden
// object it would be, and the view history takes the state it would give.

#include "zep/scene/ZEPObject.h"

#include <osg/ref_ptr>

#include <memory>
#include <unordered_set>
#include <vector>

class KivFolder;
class KivObject;

namespace osg {
class Group;
class MatrixTransform;
} // namespace osg

namespace ZEP {

class ZEPLink;
class ZEPPutOffScene;
class ZEPWidgetBase;

class ZEPCompositeObject : public ZEPObject {
public:
    ZEPCompositeObject(ZEPContainer* container, ZEPCompositeObject* parent, bool constructionFlag, bool part);
    // Deletes the children and the widgets.
    ~ZEPCompositeObject() override;
    ZEPCompositeObject(const ZEPCompositeObject&) = delete;
    ZEPCompositeObject& operator=(const ZEPCompositeObject&) = delete;

    // --- The scene object's protocol ---------------------------------------------------------
    void SetVisible(bool visible, int view, int filter) override;
    void SetColor(const Vec3d& colour, double highlight, int view) override;
    void SetWireframe(bool wireframe, int view) override;
    void SetMaterial(const MaterialBlock& block, int view, int filter) override;
    void SetOpacity(double opacity, int view, int filter) override;
    // Whether any child is visible in the view.
    bool IsVisible(int view) override;
    osg::Node* BuildNode() override;
    osg::Node* GetNode() override;
    ZEPContainer* GetContainer() const override { return m_container; }
    // Drops the bounding-sphere caches when the container rebuilds geometry, then updates the
    // children in order.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    void MarkGeometryChanged(bool changed) override { m_geometryChanged = changed; }
    void AppendBoundingSpheres(std::vector<BoundingSphere>& spheres, bool visibleOnly,
                               double minLevel) override;
    // Cached per visibleOnly value until an update that rebuilds geometry, SetBoundingSphereLevel
    // or InvalidateBoundingSpheres; a request with minLevel above 0 passes the cache by.
    std::vector<BoundingSphere> GetBoundingSpheres(bool visibleOnly, double minLevel) override;
    void SetBoundingSphereLevel(double level) override;
    void InvalidateBoundingSpheres() override;
    void SetParent(ZEPCompositeObject* parent) override { m_parent = parent; }
    ZEPCompositeObject* GetParent() const override { return m_parent; }
    ZEPCompositeObject* FindLink() override;
    ZEPCompositeObject* FindIllustrator() override;
    std::string GetLinkedName(ZEPObject* picked, double x, double y, const Vec3d& hitPoint,
                              int elementIndex) override;
    bool IsSelected() override;
    void SetSelected(bool selected, int view) override;
    void RefreshMaterial() override;
    void UpdateFollowState(int view) override;
    bool FollowsCommonView(int view) override;
    void AdoptViewRecords(const ViewRecordMap& records, int view) override;
    bool Contains(const ZEPObject* object) override;
    void WriteVrml(std::ostream& out) override;
    void WriteX3d(std::ostream& out) override;
    void SetCurrentView(int view) override;
    void ResetView(int view, int filter) override;
    bool IsPart() const override { return m_part; }
    void SetPart(bool part) override { m_part = part; }
    void SetMarked(bool marked) override;
    bool MatchesFilter(int filter) const override;
    bool IsFrameObject() const override { return m_frameObject; }
    ZEPCompositeObject* AsComposite() final { return this; }
    // The object as the link to its model object; null for a composite that is none.
    virtual ZEPLink* AsLink() { return nullptr; }

    // --- The composite's own operations ------------------------------------------------------
    // Called once, the first time the object is made visible through a filter it matches;
    // drawings build their geometry lazily here. The composite does nothing.
    virtual bool OnFirstShow() { return true; }
    virtual void SetPosition(const Vec3d& position) { m_position = position; }
    virtual Vec3d GetPosition() const { return m_position; }
    virtual void SetRotation(const EulerParameters& rotation) { m_rotation = rotation; }
    virtual EulerParameters GetRotation() const { return m_rotation; }
    virtual void SetScale(const Vec3d& scale) { m_scale = scale; }
    virtual Vec3d GetScale() const { return m_scale; }
    // The box around GetBoundingSpheres; the unit cube around the origin when they enclose no
    // volume.
    virtual BoundingBox GetBoundingBox(bool visibleOnly, double minLevel);
    // The scene object that a language object built (null for a null object or a non-folder).
    virtual ZEPObject* GetSceneObjectOf(KivObject* object) const;
    // CreateGeometry on this object when it matches the filter, then on the composite children
    // (with filter 0 below a match). UnloadGeometry the same with DiscardGeometry.
    virtual void LoadGeometry(int filter);
    virtual void UnloadGeometry(int filter);
    virtual void CreateGeometry() {}
    virtual void DiscardGeometry() {}
    virtual bool GetConstructionFlag() const { return m_constructionFlag; }
    virtual osg::MatrixTransform* GetTransform() const;
    // The widget one of whose handles contains the object, else the single widget when this
    // object contains the object, else null.
    virtual ZEPWidgetBase* FindWidget(const ZEPCompositeObject* object);
    virtual osg::Group* GetGroup() const;
    virtual Vec3d GetOffsetPosition() const { return m_offsetPosition; }
    virtual EulerParameters GetOffsetRotation() const { return m_offsetRotation; }
    virtual void SetOffsetPosition(const Vec3d& position) { m_offsetPosition = position; }
    virtual void SetOffsetRotation(const EulerParameters& rotation) { m_offsetRotation = rotation; }
    // The composite owns the widgets it is given.
    virtual void AddWidget(std::unique_ptr<ZEPWidgetBase> widget);
    virtual void SetWidget(std::unique_ptr<ZEPWidgetBase> widget);
    // Shows or hides the whole node (its node mask).
    virtual void SetNodeShown(bool shown);
    virtual void SetScreenScaled(bool screenScaled) { m_screenScaled = screenScaled; }
    virtual void SetScreenScaleFactor(double factor) { m_screenScaleFactor = factor; }
    // The state of the linked descendants for the view history (unlinked composites between
    // them are skipped: their linked descendants stand in their place).
    virtual void GetViewState(ViewState& state);
    // Applies a history entry to the scene objects of the folder's member folders, matched by
    // complete name; false when one of them failed.
    virtual bool ApplyViewState(const ViewState& state, KivFolder* folder);
    virtual void CaptureViewState();
    virtual ViewRecordMap& GetViewRecords() { return m_viewRecords; }
    virtual bool HasViewRecord(int view) const { return m_viewRecords.contains(view); }
    // Shows the subtree's bounding spheres as translucent blue markers, children of this object
    // made by the container's marker factory (ZEPContainer::SetBoundingSphereMarkerFactory),
    // replacing those of an earlier call. Without a container or a factory it shows none: it
    // only takes away the markers of an earlier call.
    virtual void ShowBoundingSpheres();
    // Shows (hides) the vertex normals of the surfaces drawn in the subtree; the composite itself
    // has none and passes the request on to its children.
    virtual void ShowNormals();
    virtual void HideNormals();
    virtual std::vector<ZEPObject*> GetChildren() const { return m_children; }

    // --- Children ----------------------------------------------------------------------------
    // Adds an owned child (queued as pending); false when it is a child already. The child's
    // parent link is the caller's to set.
    bool AddChild(ZEPObject* child);
    // Makes room for this many more children, to be added one by one, when the first of them is
    // added.
    void ReserveChildren(std::size_t count);
    // Adds the nodes of the pending children to the group.
    void AttachPendingChildren();
    // Deselects the child in the interactive view, removes its node and deletes it; false when
    // it is no child.
    bool RemoveChild(ZEPObject* child);
    // Gives the child up without deleting it; false when it is no child.
    bool ReleaseChild(ZEPObject* child);
    bool DeleteChildren();
    const std::vector<ZEPObject*>& GetPendingChildren() const { return m_pending; }
    // Whether the group holds the children's nodes (BuildNode has run).
    bool IsNodeBuilt() const { return m_nodeBuilt; }

    // --- Children whose scene objects wait (ZEPPutOffScene.h) ---------------------------------
    // Keeps the scene object of the member folder unbuilt, in the place among the children that
    // it would take now, until something needs it; false (the folder builds it now) while the
    // composite is building such a child.
    bool PutOffChild(KivFolder& folder, bool part, const ZEPPutOffScene& answers);
    // Whether the folder's scene object waits here.
    bool HoldsPutOffChild(const KivFolder& folder) const;
    // Builds the folder's scene object that waits here (its BuildSceneComposite under this
    // composite) and places it, its node and its current view as if built with the scene;
    // nothing when none waits.
    void BuildPutOffChild(KivFolder& folder);
    // Builds every one that waits here.
    void BuildPutOffChildren();
    std::size_t GetPutOffChildCount() const;
    // The record of the view, made on first request: view 1's from the defaults, any other as a
    // copy of view 1's.
    ViewRecord& GetViewRecord(int view);
    // The copy of the current view's record that the object draws.
    const ViewRecord& GetCurrentRecord() const { return m_current; }
    int GetCurrentView() const { return m_currentView; }
    bool IsMarked() const { return m_marked; }
    bool IsGeometryChanged() const { return m_geometryChanged; }
    bool IsScreenScaled() const { return m_screenScaled; }
    double GetScreenScaleFactor() const { return m_screenScaleFactor; }

protected:
    // Writes a field of the view's record, of the current record when the view is current, and,
    // for the common view, of every record that follows it.
    template <typename Write> void WriteRecords(int view, Write write);
    // Writes the colour into the records as SetColor does, without passing it on to the children
    // or telling whether the view still follows the common view: for an object that has neither
    // children nor a record that could stop following (a scene object being made).
    void WriteColour(const Vec3d& colour, double highlight, int view);
    // The view whose record the current record mirrors: the container's, else the object's own.
    int SceneCurrentView() const;
    void SetFrameObject(bool frameObject) { m_frameObject = frameObject; }
    // Says that the object was shown once already (its OnFirstShow has nothing left to do).
    void SetShownOnce(bool shownOnce) { m_shownOnce = shownOnce; }

    std::vector<ZEPObject*> m_children; // owned
    std::vector<ZEPObject*> m_pending;

private:
    // Whether the child is listed: a look-up in the index for a composite of many children (a
    // model's folder of a thousand segments), a search of the list for the others.
    bool Lists(const ZEPObject* child) const;
    void Unlist(const ZEPObject* child);
    void Index(const ZEPObject* child);

    // A member folder whose scene object waits, and the index among the children it will take.
    struct PutOffChildEntry {
        KivFolder* folder;
        const ZEPPutOffScene* answers;
        std::size_t position;
        bool part;
    };
    struct PutOffChildren {
        std::vector<PutOffChildEntry> entries; // by position
        bool building = false;
    };
    void BuildPutOffAt(std::size_t entry);
    // The list of children is about to take or lose the child: the container's view history
    // hears of it (NoteViewStateChange) when GetViewState may answer otherwise (the child has an
    // entry there, or it moves the places of the children that wait).
    void NoteChildChange(ZEPObject* child) const;
    // Builds those waiting that a recursive setter with the filter would change below this
    // composite (`matches`: this composite matches it).
    void BuildPutOffMatching(int filter, bool matches);
    // The children's entries after `removed` move up one place.
    void MovePutOffUp(std::size_t removed);

    // The children as a set, made when the list grows long and kept with it from then on.
    std::unique_ptr<std::unordered_set<const ZEPObject*>> m_childIndex;
    // Made for the first child put off.
    std::unique_ptr<PutOffChildren> m_putOff;
    std::vector<std::unique_ptr<ZEPWidgetBase>> m_widgets;
    std::unique_ptr<ZEPWidgetBase> m_widget;
    Vec3d m_offsetPosition{0.0, 0.0, 0.0};
    EulerParameters m_offsetRotation{1.0, 0.0, 0.0, 0.0};
    osg::ref_ptr<osg::Group> m_group;
    ZEPContainer* m_container;
    ZEPCompositeObject* m_parent;
    Vec3d m_position{0.0, 0.0, 0.0};
    EulerParameters m_rotation{1.0, 0.0, 0.0, 0.0};
    Vec3d m_scale{1.0, 1.0, 1.0};
    osg::ref_ptr<osg::MatrixTransform> m_transform;
    bool m_constructionFlag;
    bool m_part;
    std::vector<BoundingSphere> m_sphereCache;
    std::vector<BoundingSphere> m_visibleSphereCache;
    bool m_sphereCacheValid = false;
    bool m_visibleSphereCacheValid = false;
    std::vector<ZEPObject*> m_sphereMarkers; // children too
    // The length the children's list makes room for at the next AddChild (ReserveChildren).
    std::size_t m_childRoom = 0;
    bool m_nodeBuilt = false;
    bool m_shownOnce = false;
    bool m_marked = false;
    bool m_frameObject = false;
    bool m_geometryChanged = false;
    bool m_screenScaled = false;
    double m_screenScaleFactor = 1.0;
    ViewRecordMap m_viewRecords;
    int m_currentView = 0;
    ViewRecord m_current;
};

} // namespace ZEP
