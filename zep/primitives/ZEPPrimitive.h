#pragma once
// ZEP::ZEPPrimitive: the base of every leaf that draws (markers, spheres, shapes, polylines,
// text, surfaces, handles). It owns the transform and the geode(s) that carry its drawables,
// keeps its display record per view, and turns the record of the current view into OpenSceneGraph
// state: material, face culling, light model, polygon mode, blending and render bins.
//
// Subclasses build their drawable, hand it to AddDrawable, and override Update, BuildNode and
// UpdateBoundingSpheres where they need to. A leaf shows both faces through two geodes (the
// geode culls back faces, the back geode front faces) unless it asks for one face.

#include "zep/scene/ZEPStateObject.h"

#include <osg/GL>
#include <osg/ref_ptr>

#include <cstdint>
#include <limits>
#include <optional>

namespace osg {
class Geometry;
class Shape;
class Drawable;
class Material;
class MatrixTransform;
class StateAttribute;
class StateSet;
} // namespace osg

namespace ZEP {

class OSGLinkGeode;

// A triangle mesh that a leaf exports in place of what it draws, with its colour, opacity and
// placement (the exporter writes it with WriteGeometryAsVrml / WriteGeometryAsX3d, ZEPExport.h).
struct ExportMesh {
    // Null: the leaf writes nothing.
    const osg::Geometry* geometry = nullptr;
    Vec3d colour{0.0, 0.0, 0.0};
    double opacity = 1.0;
    EulerParameters rotation{1.0, 0.0, 0.0, 0.0};
    Vec3d scale{1.0, 1.0, 1.0};
    Vec3d position{0.0, 0.0, 0.0};
};

class ZEPPrimitive : public ZEPStateObject {
public:
    ZEPPrimitive(ZEPContainer* container, ZEPCompositeObject* parent, bool part);
    ~ZEPPrimitive() override;
    ZEPPrimitive(const ZEPPrimitive&) = delete;
    ZEPPrimitive& operator=(const ZEPPrimitive&) = delete;

    // --- The scene object's protocol ---------------------------------------------------------
    // The per-view setters write the view's record and apply it when the view is current; a
    // write to any view but the common one sets that view on its own (SetSelected excepted).
    // Visibility and opacity react to filters 0 and 1 only.
    void SetVisible(bool visible, int view, int filter) override;
    void SetColor(const Vec3d& colour, double highlight, int view) override;
    void SetWireframe(bool wireframe, int view) override;
    void SetMaterial(const MaterialBlock& block, int view, int filter) override;
    void SetOpacity(double opacity, int view, int filter) override;
    bool IsVisible(int view) override { return GetViewRecord(view).visible; }
    // Sets built and answers the transform; subclasses build their geometry first.
    osg::Node* BuildNode() override;
    osg::Node* GetNode() override;
    bool IsSelected() override { return GetViewRecord(InteractiveView).selected; }
    void SetSelected(bool selected, int view) override;
    void RefreshMaterial() override;
    void UpdateFollowState(int view) override {}
    // What the leaf draws in the current view, as the view draws it: every triangle geometry
    // under its transform, placed in world coordinates, in the colour and opacity of its current
    // record (ZEPExport.h, WritePlacedGeometry). A hidden leaf writes nothing. A leaf with a mesh
    // of its own (GetExportMesh, a muscle tube) writes that mesh instead, shown or not. Leaves of
    // the libraries above with a writer of their own (surfaces, STL geometries) override these.
    void WriteVrml(std::ostream& out) override;
    void WriteX3d(std::ostream& out) override;
    // The mesh that the leaf exports in place of what it draws; none here.
    virtual std::optional<ExportMesh> GetExportMesh() const { return std::nullopt; }
    bool FollowsCommonView(int view) override;
    void AdoptViewRecords(const ViewRecordMap& records, int view) override;
    // Shows the view's record when it looks different from what is shown.
    void SetCurrentView(int view) override;
    void ResetView(int view, int filter) override;

    // --- The primitive's own operations ------------------------------------------------------
    virtual osg::Material* GetMaterialAttribute() const;
    virtual void SetMaterialAttribute(osg::Material* material);
    virtual void ApplyMaterialAttribute(osg::StateAttribute* material);
    // Lights the leaf up in its own colour (lines also lighter); twice changes nothing.
    virtual void SetHighlighted(bool highlighted);
    virtual void SetLighting(bool lighting);
    virtual void ApplyFaceMode(GLenum face);
    // 0: back faces, 1: front faces, anything else: both.
    virtual void SetFaceSelection(int side);
    virtual void SetFaceMode(GLenum face);
    virtual GLenum GetFaceMode() const { return m_requestedFace; }
    // Shows the drawable on the requested faces; the first one added is the main drawable
    // (GetDrawable), whose StateSet carries the material.
    virtual void AddDrawable(osg::Drawable* drawable);
    virtual void RemoveDrawable(osg::Drawable* drawable);
    virtual void ShowBothFaces(osg::Drawable* drawable);
    virtual void ShowOneFace(osg::Drawable* drawable, GLenum face);
    // Transparent leaves blend and sort by depth; opaque lines draw in the line bin.
    virtual void ApplyBlending();
    virtual Vec3d GetAxis() const { return {0.0, 0.0, 1.0}; }
    virtual void AssignViewRecords(const ViewRecordMap& records);
    virtual void SetVisibleInAllViews(bool visible);
    virtual void CopyVisibility(const ViewRecordMap& records);
    virtual bool HasViewRecord(int view) const { return m_viewRecords.contains(view); }
    // One sphere: the geode's bound placed by the transform.
    virtual void UpdateBoundingSpheres();
    virtual void ApplyVisible(bool visible);
    virtual void ApplyWireframe(bool wireframe);
    virtual void ApplyMaterialBlock(const MaterialBlock& block);
    virtual void ApplyOpacity(double opacity);
    virtual void ApplySelected(bool selected);

    void SetPosition(const Vec3d& position) { m_position = position; }
    Vec3d GetPosition() const { return m_position; }
    void SetOrientation(const EulerParameters& orientation) { m_orientation = orientation; }
    EulerParameters GetOrientation() const { return m_orientation; }
    ViewRecord& GetViewRecord(int view);
    // Equal flags and every colour component and scalar within 0.001.
    bool SameAppearance(const ViewRecord& record) const;
    const ViewRecord& GetCurrentRecord() const { return m_current; }
    int GetCurrentView() const { return m_currentView; }
    bool IsHighlighted() const { return m_highlighted; }
    osg::MatrixTransform* GetTransform() const;
    OSGLinkGeode* GetGeode() const;
    OSGLinkGeode* GetBackGeode() const;
    osg::Drawable* GetDrawable() const;

protected:
    bool IsShown() override { return GetViewRecord(m_currentView).visible; }
    void SetLineLike(bool lineLike) { m_lineLike = lineLike; }
    // The record that the OpenSceneGraph state shows.
    ViewRecord& AppliedRecord() { return m_current; }
    // The records of every view made so far.
    ViewRecordMap& ViewRecords() { return m_viewRecords; }
    // Names the main drawable before it is added (its StateSet then takes the material).
    void SetDrawable(osg::Drawable* drawable);
    // Draws `shape`, of unit size and scaled by the transform, in the primitives' grey: a
    // dynamic shape drawable with normalised normals under a dynamic transform.
    void SetUnitShape(osg::Shape* shape);
    // Says which faces the OpenSceneGraph state shows already (for leaves built two-sided).
    void SetAppliedFace(GLenum face) { m_appliedFace = face; }
    // Lines without lighting: no lighting, smooth and blended lines, on the geode and the back
    // geode.
    void SetUnlitLines();
    bool IsLineLike() const { return m_lineLike; }

private:
    // Writes the view's record, applies it when current and passes a common-view write on to
    // the views that follow it.
    template <typename Write, typename Apply>
    void SetPerView(int view, bool ownRecord, Write write, Apply apply);
    int ContainerView() const;
    // Whether writing the material into the view would change nothing: the view's record (and,
    // for the common view, every record that follows it) holds it already, the record would not
    // stop following the common view, and a view being shown shows it.
    bool HoldsMaterial(const MaterialBlock& block, int view) const;
    void ApplyRecord(const ViewRecord& record);
    osg::Material* MaterialOrNew();
    OSGLinkGeode* BackGeodeOrNew();
    // Culls `culledFace` (GL_FRONT or GL_BACK) with face culling on.
    void SetCullFaces(osg::StateSet* stateSet, GLenum culledFace);

    osg::ref_ptr<osg::MatrixTransform> m_transform;
    osg::ref_ptr<OSGLinkGeode> m_geode;
    osg::ref_ptr<OSGLinkGeode> m_backGeode;
    // When the geode and the back geode last came to hold no drawable, as the count of the model
    // views' searches for what draws nothing (ZEPDrawnOnlyCull::GetSearchesMade) then stood;
    // none yet at first.
    std::uint64_t m_geodeEmptiedAt = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t m_backGeodeEmptiedAt = std::numeric_limits<std::uint64_t>::max();
    Vec3d m_position{0.0, 0.0, 0.0};
    EulerParameters m_orientation{1.0, 0.0, 0.0, 0.0};
    osg::ref_ptr<osg::Material> m_material;
    osg::ref_ptr<osg::Drawable> m_drawable;
    GLenum m_requestedFace = GL_FRONT_AND_BACK;
    GLenum m_appliedFace = GL_FRONT;
    bool m_lineLike = false;
    bool m_highlighted = false;
    // The material last applied to the drawable, as ApplyMaterialBlock left it; any other change
    // of the drawable's material (opacity, selection, highlight, another material) voids it.
    struct ShownMaterial {
        const osg::Drawable* drawable = nullptr;
        const osg::StateSet* stateSet = nullptr;
        const osg::Material* material = nullptr;
        MaterialBlock block;
        bool valid = false;
    } m_shown;
    ViewRecordMap m_viewRecords;
    int m_currentView = 0;
    ViewRecord m_current;
};

} // namespace ZEP
