/*
 * Holds the scene graph part of a drawing and its appearance in each view. A transform carries a
 * front geode and, once both faces are wanted, a back geode that shares the drawable. The setters
 * write a view's record first and pass the value to an Apply method only when that view is the
 * current one; the Apply methods update m_current and the OpenSceneGraph state. m_shown remembers
 * which material was last written to which drawable, so that repeated refreshes cost nothing, and
 * code that alters the material by another way must invalidate it. Changes that could make an
 * empty or hidden branch draw again are reported to ZEPDrawnOnlyCull.
 */
#include "zep/primitives/ZEPPrimitive.h"

#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPDrawnOnlyCull.h"

#include <osg/CopyOp>
#include <osg/CullFace>
#include <osg/LightModel>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/PolygonMode>
#include <osg/Shape>
#include <osg/ShapeDrawable>

#include <cmath>

namespace ZEP {

namespace {

osg::Vec4 Colour(const Vec3d& rgb, double alpha) {
    return osg::Vec4(static_cast<float>(rgb.x()), static_cast<float>(rgb.y()), static_cast<float>(rgb.z()),
                     static_cast<float>(alpha));
}

// Compares each component on its own, so 0.5 and 0.5005 count as the same colour.
bool Near(const Vec3d& a, const Vec3d& b) {
    return std::abs(a.x() - b.x()) <= 0.001 && std::abs(a.y() - b.y()) <= 0.001 &&
           std::abs(a.z() - b.z()) <= 0.001;
}

osg::LightModel* TwoSidedLightModel(bool twoSided) {
    auto* model = new osg::LightModel;
    model->setTwoSided(twoSided);
    return model;
}

// Tells the model views' cull, when the guard ends, of a geode of the primitive that came to
// hold drawables: a search that found it empty may have listed it (or a subtree around it) as
// drawing nothing. A geode that holds none any more needs no word (the cull goes into it and
// finds nothing to draw), but when it last became empty is kept: filled again before any search
// saw it empty (a drawing's geometry replaced by a new one), it was listed by none.
class GeodesWatch {
public:
    struct Geode {
        // A reference to the primitive's own pointer, not a copy: the back geode may be null when
        // the guard starts and be created before it ends.
        const osg::ref_ptr<OSGLinkGeode>& geode;
        std::uint64_t& emptiedAt;
        // Evaluated when the guard is built, so it keeps the state from before the change.
        bool held = Holds(geode);
    };
    GeodesWatch(Geode front, Geode back) : m_geodes{front, back} {}
    ~GeodesWatch() {
        bool filled = false;
        for (Geode& watched : m_geodes) {
            const bool holds = Holds(watched.geode);
            // The search count serves as a clock. Emptied at count 12 and filled while it is still
            // 12, the geode was never seen empty and no note is sent; filled at 13, a search may
            // have listed it.
            if (watched.held && !holds)
                watched.emptiedAt = ZEPDrawnOnlyCull::GetSearchesMade();
            else if (!watched.held && holds && watched.emptiedAt != ZEPDrawnOnlyCull::GetSearchesMade())
                filled = true;
        }
        if (filled)
            ZEPDrawnOnlyCull::NoteGraphChanged();
    }
    GeodesWatch(const GeodesWatch&) = delete;
    GeodesWatch& operator=(const GeodesWatch&) = delete;

private:
    static bool Holds(const osg::ref_ptr<OSGLinkGeode>& geode) {
        return geode != nullptr && geode->getNumDrawables() > 0;
    }

    Geode m_geodes[2];
};

} // namespace

ZEPPrimitive::ZEPPrimitive(ZEPContainer* container, ZEPCompositeObject* parent, bool part)
    : ZEPStateObject(container, parent, part) {
    m_geode = new OSGLinkGeode;
    m_geode->SetLinkedObject(this);
    m_transform = new osg::MatrixTransform;
    m_transform->addChild(m_geode.get());
}

ZEPPrimitive::~ZEPPrimitive() {
    m_viewRecords.clear();
    m_drawable = nullptr;
    m_material = nullptr;
    m_backGeode = nullptr;
    m_geode = nullptr;
    m_transform = nullptr;
}

osg::MatrixTransform* ZEPPrimitive::GetTransform() const {
    return m_transform.get();
}

OSGLinkGeode* ZEPPrimitive::GetGeode() const {
    return m_geode.get();
}

// Null until both faces are first asked for, so callers have to test it.
OSGLinkGeode* ZEPPrimitive::GetBackGeode() const {
    return m_backGeode.get();
}

osg::Drawable* ZEPPrimitive::GetDrawable() const {
    return m_drawable.get();
}

// Only records the pointer; AddDrawable is what puts a drawable under the geodes.
void ZEPPrimitive::SetDrawable(osg::Drawable* drawable) {
    m_drawable = drawable;
}

void ZEPPrimitive::SetUnlitLines() {
    for (OSGLinkGeode* geode : {m_geode.get(), m_backGeode.get()}) {
        if (geode == nullptr)
            continue;
        osg::StateSet* stateSet = geode->getOrCreateStateSet();
        stateSet->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
        stateSet->setMode(GL_LINE_SMOOTH, osg::StateAttribute::ON);
        stateSet->setMode(GL_BLEND, osg::StateAttribute::ON);
    }
}

osg::Node* ZEPPrimitive::BuildNode() {
    SetBuilt();
    return m_transform.get();
}

osg::Node* ZEPPrimitive::GetNode() {
    return IsBuilt() ? m_transform.get() : BuildNode();
}

// --- Records ---------------------------------------------------------------------------------

ViewRecord& ZEPPrimitive::GetViewRecord(int view) {
    // A view asked for the first time gets a copy of the common record, which is itself created on
    // demand. Asking is therefore a write: afterwards the view has a record of its own in the map.
    if (auto found = m_viewRecords.find(view); found != m_viewRecords.end())
        return found->second;
    ViewRecord record;
    if (view != CommonView)
        record = GetViewRecord(CommonView);
    record.view = view;
    return m_viewRecords.emplace(view, record).first->second;
}

int ZEPPrimitive::ContainerView() const {
    // The container decides which view is current; the primitive's own number counts only when it
    // has no container.
    return GetContainer() != nullptr ? GetContainer()->GetCurrentView() : m_currentView;
}

// The common path of the per-view setters: write changes a record, apply changes the drawing and
// runs only for the current view. Setting a single view with ownRecord makes it stop following the
// common view. Setting the common view also writes to each view that still follows: with view 1
// following, view 2 on its own and view 1 current, the value reaches the common record and view 1
// and is applied once, while view 2 keeps its own.
template <typename Write, typename Apply>
void ZEPPrimitive::SetPerView(int view, bool ownRecord, Write write, Apply apply) {
    ViewRecord& record = GetViewRecord(view);
    write(record);
    const int current = ContainerView();
    if (view == current)
        apply();
    if (view != CommonView) {
        if (ownRecord)
            record.followsCommon = false;
        return;
    }
    for (auto& [otherView, other] : m_viewRecords) {
        if (otherView == CommonView || !other.followsCommon)
            continue;
        write(other);
        if (otherView == current)
            apply();
    }
}

void ZEPPrimitive::SetVisible(bool visible, int view, int filter) {
    // A filter above FilterParts leaves both the records and the drawing as they are.
    if (filter > FilterParts)
        return;
    SetPerView(
        view, true, [visible](ViewRecord& record) { record.visible = visible; },
        [&] { ApplyVisible(visible); });
}

void ZEPPrimitive::SetOpacity(double opacity, int view, int filter) {
    if (filter > FilterParts)
        return;
    SetPerView(
        view, true, [opacity](ViewRecord& record) { record.opacity = opacity; },
        [&] { ApplyOpacity(opacity); });
}

void ZEPPrimitive::SetWireframe(bool wireframe, int view) {
    SetPerView(
        view, true, [wireframe](ViewRecord& record) { record.wireframe = wireframe; },
        [&] { ApplyWireframe(wireframe); });
}

// Tells whether SetMaterial would change nothing. The records are not enough: the current view's
// material must also be the one in m_current.
bool ZEPPrimitive::HoldsMaterial(const MaterialBlock& block, int view) const {
    const auto found = m_viewRecords.find(view);
    if (found == m_viewRecords.end() || !(found->second.GetMaterial() == block))
        return false;
    // A view that still follows the common one has to be written even with an equal material,
    // because the write is what ends the following.
    if (view != CommonView && found->second.followsCommon)
        return false;
    const int current = ContainerView();
    if (view == current && !(m_current.GetMaterial() == block))
        return false;
    if (view != CommonView)
        return true;
    // Setting the common view would also write its followers, so each of them must hold the block
    // already.
    for (const auto& [otherView, other] : m_viewRecords) {
        if (otherView == CommonView || !other.followsCommon)
            continue;
        if (!(other.GetMaterial() == block) || (otherView == current && !(m_current.GetMaterial() == block)))
            return false;
    }
    return true;
}

void ZEPPrimitive::SetMaterial(const MaterialBlock& block, int view, int filter) {
    // The step ends write every drawing's colour again: the same material leaves the drawing as
    // it is.
    if (HoldsMaterial(block, view))
        return;
    SetPerView(
        view, true, [&block](ViewRecord& record) { record.SetMaterial(block); },
        [&] { ApplyMaterialBlock(block); });
}

void ZEPPrimitive::SetSelected(bool selected, int view) {
    // Passing false for ownRecord lets a view be selected while it goes on following the common
    // view in everything else.
    SetPerView(
        view, false, [selected](ViewRecord& record) { record.selected = selected; },
        [&] { ApplySelected(selected); });
}

void ZEPPrimitive::SetColor(const Vec3d& colour, double highlight, int view) {
    MaterialBlock block;
    block.ambient = colour;
    block.diffuse = colour;
    // Moves the specular colour from the base colour towards white by the highlight: a component
    // of 0.8 gives 0.9 at 0.5 and 1.0 at 1.
    for (int i = 0; i < 3; ++i)
        block.specular[i] = colour[i] + (1.0 - colour[i]) * highlight;
    block.emission = Vec3d(0.0, 0.0, 0.0);
    block.shininess = 0.7;
    // The block carries an opacity too, so the view's present one is passed on to keep a colour
    // change from resetting it.
    block.opacity = GetViewRecord(view).opacity;
    SetMaterial(block, view, FilterAll);
}

bool ZEPPrimitive::FollowsCommonView(int view) {
    // Looks the view up without creating a record; an unknown view answers false.
    auto found = m_viewRecords.find(view);
    return found != m_viewRecords.end() && found->second.followsCommon;
}

bool ZEPPrimitive::SameAppearance(const ViewRecord& record) const {
    return m_current.selected == record.selected && m_current.visible == record.visible &&
           m_current.wireframe == record.wireframe && Near(m_current.ambient, record.ambient) &&
           Near(m_current.diffuse, record.diffuse) && Near(m_current.specular, record.specular) &&
           Near(m_current.emission, record.emission) &&
           std::abs(m_current.shininess - record.shininess) <= 0.001 &&
           std::abs(m_current.opacity - record.opacity) <= 0.001;
}

// Selection comes last. When the drawing becomes selected its material must replace the one just
// written, and when it stops being selected ApplySelected restores m_current's material, which by
// then is the new one.
void ZEPPrimitive::ApplyRecord(const ViewRecord& record) {
    ApplyVisible(record.visible);
    ApplyWireframe(record.wireframe);
    ApplyMaterialBlock(record.GetMaterial());
    ApplySelected(record.selected);
}

void ZEPPrimitive::SetCurrentView(int view) {
    if (view == m_currentView)
        return;
    // Makes sure the view being left has a record, copied from the common one if it had none.
    GetViewRecord(m_currentView);
    const ViewRecord record = GetViewRecord(view);
    // Compares with what is applied now, not with the record of the view being left, so equal
    // views switch without touching any state.
    if (!SameAppearance(record))
        ApplyRecord(record);
    m_currentView = view;
}

void ZEPPrimitive::ResetView(int view, int filter) {
    if (filter > FilterParts || view == CommonView)
        return;
    // The whole common record is copied, its followsCommon flag included; only the view number is
    // put back.
    ViewRecord reset = GetViewRecord(CommonView);
    reset.view = view;
    GetViewRecord(view) = reset;
    if (view == ContainerView())
        ApplyRecord(reset);
}

void ZEPPrimitive::AdoptViewRecords(const ViewRecordMap& records, int view) {
    m_currentView = view;
    AssignViewRecords(records);
    const ViewRecord record = GetViewRecord(view);
    if (!SameAppearance(record))
        ApplyRecord(record);
}

void ZEPPrimitive::AssignViewRecords(const ViewRecordMap& records) {
    if (&records != &m_viewRecords)
        m_viewRecords = records;
}

void ZEPPrimitive::SetVisibleInAllViews(bool visible) {
    // The numbers are gathered first so that the loop does not walk the map while SetVisible works
    // on it. Each single view set this way stops following the common view.
    std::vector<int> views;
    for (const auto& [view, record] : m_viewRecords)
        views.push_back(view);
    for (int view : views)
        SetVisible(visible, view, FilterAll);
}

void ZEPPrimitive::CopyVisibility(const ViewRecordMap& records) {
    const ViewRecordMap copy = records; // may be the primitive's own map
    // SetVisible creates a record for a view this primitive does not have yet, and a single view
    // written here no longer follows the common one.
    for (const auto& [view, record] : copy)
        SetVisible(record.visible, record.view, FilterAll);
}

// --- OpenSceneGraph state --------------------------------------------------------------------

osg::Material* ZEPPrimitive::GetMaterialAttribute() const {
    return m_material.get();
}

void ZEPPrimitive::SetMaterialAttribute(osg::Material* material) {
    // A replaced material no longer matches what was noted as shown, so the next refresh of an
    // unselected drawing writes it again.
    m_shown.valid = false;
    m_material = material;
}

void ZEPPrimitive::ApplyMaterialAttribute(osg::StateAttribute* material) {
    // An attribute of another type leaves m_material null though it still goes on the drawable;
    // MaterialOrNew then makes a new material when one is needed.
    m_material = dynamic_cast<osg::Material*>(material);
    if (m_drawable != nullptr && material != nullptr)
        m_drawable->getOrCreateStateSet()->setAttribute(material, osg::StateAttribute::ON);
}

osg::Material* ZEPPrimitive::MaterialOrNew() {
    if (m_material == nullptr)
        m_material = new osg::Material;
    return m_material.get();
}

void ZEPPrimitive::ApplyMaterialBlock(const MaterialBlock& block) {
    // Comes first because ApplyBlending further down reads the opacity from m_current.
    m_current.SetMaterial(block);
    osg::Material* material = MaterialOrNew();
    const auto faces = osg::Material::FRONT_AND_BACK;
    // With the colour mode off, lighting uses the material's colours and ignores the vertex
    // colours.
    material->setColorMode(osg::Material::OFF);
    material->setDiffuse(faces, Colour(block.diffuse, block.opacity));
    material->setAmbient(faces, Colour(block.ambient, block.opacity));
    material->setSpecular(faces, Colour(block.specular, block.opacity));
    // The block's shininess is a fraction of OpenGL's upper limit of 128: 0.7 becomes 89.6.
    material->setShininess(faces, static_cast<float>(128.0 * block.shininess));
    material->setTransparency(faces, static_cast<float>(1.0 - block.opacity));
    material->setEmission(faces, Colour(block.emission, block.opacity));
    if (m_drawable != nullptr)
        ApplyBlending();
    ApplyMaterialAttribute(material);
    // What the drawable shows now: a refresh of the same material on the same drawing is spared.
    m_shown.drawable = m_drawable.get();
    // Read after ApplyMaterialAttribute, which may have created the state set.
    m_shown.stateSet = m_drawable != nullptr ? m_drawable->getStateSet() : nullptr;
    m_shown.material = material;
    m_shown.block = block;
    // Without a drawable nothing was shown, so the first refresh after one arrives must write the
    // material.
    m_shown.valid = m_drawable != nullptr;
}

void ZEPPrimitive::ApplyOpacity(double opacity) {
    // The material's alpha changes here without a full block being written, so the note of what is
    // shown no longer holds.
    m_shown.valid = false;
    m_current.opacity = opacity;
    osg::Material* material = MaterialOrNew();
    material->setTransparency(osg::Material::FRONT_AND_BACK, static_cast<float>(1.0 - opacity));
    if (m_drawable != nullptr)
        ApplyBlending();
    ApplyMaterialAttribute(material);
}

void ZEPPrimitive::ApplyVisible(bool visible) {
    const osg::Node::NodeMask mask = visible ? ~0u : 0u;
    // A node mask of 0 hides the transform and what lies below it. The cull is told only of a real
    // change, so repeating the same visibility costs nothing.
    if (m_transform->getNodeMask() != mask) {
        m_transform->setNodeMask(mask);
        ZEPDrawnOnlyCull::NoteGraphChanged();
    }
    m_current.visible = visible;
}

void ZEPPrimitive::ApplyWireframe(bool wireframe) {
    m_current.wireframe = wireframe;
    if (m_drawable == nullptr)
        return;
    m_drawable->getOrCreateStateSet()->setAttribute(new osg::PolygonMode(
        osg::PolygonMode::FRONT_AND_BACK, wireframe ? osg::PolygonMode::LINE : osg::PolygonMode::FILL));
}

void ZEPPrimitive::ApplySelected(bool selected) {
    // The selection material takes the place of the drawing's own in the state set. On
    // deselecting, ApplyMaterialBlock below makes the note valid again.
    m_shown.valid = false;
    if (selected && !m_current.selected && m_drawable != nullptr && GetContainer() != nullptr)
        m_drawable->getOrCreateStateSet()->setAttribute(GetContainer()->GetSelectionMaterial(),
                                                        osg::StateAttribute::ON);
    else if (!selected && m_current.selected)
        ApplyMaterialBlock(m_current.GetMaterial());
    // Written last, since the tests above compare the new value with the old one.
    m_current.selected = selected;
}

void ZEPPrimitive::RefreshMaterial() {
    if (!m_current.selected) {
        // Every step end refreshes every drawing: one that shows its material already (on the
        // same drawable and state set, not highlighted) is left as it is.
        const MaterialBlock block = m_current.GetMaterial();
        if (m_shown.valid && !m_highlighted && m_shown.drawable == m_drawable.get() &&
            m_drawable != nullptr && m_shown.stateSet == m_drawable->getStateSet() &&
            m_shown.material == m_material.get() && m_shown.block == block)
            return;
        ApplyMaterialBlock(block);
        return;
    }
    // Selected drawings get the selection material again at each refresh, which also covers a
    // drawable replaced since the selection.
    if (m_drawable != nullptr && GetContainer() != nullptr)
        m_drawable->getOrCreateStateSet()->setAttribute(GetContainer()->GetSelectionMaterial(),
                                                        osg::StateAttribute::ON);
}

void ZEPPrimitive::SetHighlighted(bool highlighted) {
    if (highlighted == m_highlighted)
        return;
    m_shown.valid = false;
    osg::Material* material = MaterialOrNew();
    const auto faces = osg::Material::FRONT_AND_BACK;
    const double opacity = m_current.opacity;
    if (highlighted) {
        material->setColorMode(osg::Material::AMBIENT_AND_DIFFUSE);
        // The emission takes the diffuse colour, so the drawing seems to glow whatever the lights
        // do.
        material->setEmission(faces, Colour(m_current.diffuse, opacity));
        if (m_lineLike) {
            Vec3d lighter;
            for (int i = 0; i < 3; ++i)
                lighter[i] = m_current.diffuse[i] + (1.0 - m_current.diffuse[i]) * 0.5;
            material->setDiffuse(faces, Colour(lighter, opacity));
            material->setAmbient(faces, Colour(lighter, opacity));
            material->setSpecular(faces, Colour(lighter, opacity));
        }
    } else {
        material->setColorMode(osg::Material::OFF);
        // This takes the glow off but does not rewrite the whole block. As m_shown was
        // invalidated, the next RefreshMaterial of an unselected drawing brings back its exact
        // colours.
        material->setEmission(faces, osg::Vec4(0.0f, 0.0f, 0.0f, static_cast<float>(opacity)));
        if (m_lineLike) {
            material->setDiffuse(faces, Colour(m_current.diffuse, opacity));
            material->setAmbient(faces, Colour(m_current.diffuse, opacity));
            material->setSpecular(faces, Colour(m_current.diffuse, opacity));
        }
    }
    ApplyMaterialAttribute(material);
    m_highlighted = highlighted;
}

void ZEPPrimitive::SetLighting(bool lighting) {
    if (m_drawable != nullptr)
        m_drawable->getOrCreateStateSet()->setMode(GL_LIGHTING, lighting ? osg::StateAttribute::ON
                                                                         : osg::StateAttribute::OFF);
}

// --- Faces, blending and bins ------------------------------------------------------------------

void ZEPPrimitive::SetCullFaces(osg::StateSet* stateSet, GLenum culledFace) {
    // A state set holds one cull face, replaced by the next one set.
    const auto mode = culledFace == GL_FRONT ? osg::CullFace::FRONT : osg::CullFace::BACK;
    stateSet->setAttributeAndModes(new osg::CullFace(mode), osg::StateAttribute::ON);
}

OSGLinkGeode* ZEPPrimitive::BackGeodeOrNew() {
    if (m_backGeode == nullptr) {
        m_backGeode = new OSGLinkGeode;
        m_backGeode->SetLinkedObject(this);
        m_transform->addChild(m_backGeode.get());
        // The transform has a new child, which an earlier search of the graph could not have taken
        // into account.
        ZEPDrawnOnlyCull::NoteGraphChanged();
        // The back geode starts with a copy of what the geode's state says (a fresh state when
        // the geode has none yet, which is what a copy of an empty one would be).
        const osg::StateSet* front = m_geode->getStateSet();
        // The copy must be deep: the two geodes cull opposite faces and may go into different
        // render bins, so they cannot share a state set.
        m_backGeode->setStateSet(front != nullptr
                                     ? static_cast<osg::StateSet*>(front->clone(osg::CopyOp::DEEP_COPY_ALL))
                                     : new osg::StateSet);
        if (front == nullptr)
            m_geode->getOrCreateStateSet();
    }
    return m_backGeode.get();
}

void ZEPPrimitive::AddDrawable(osg::Drawable* drawable) {
    if (drawable == nullptr)
        return;
    // Must exist before the switch, which may create the back geode and fills the geodes; the
    // guard compares their state before and after.
    const GeodesWatch watch({m_geode, m_geodeEmptiedAt}, {m_backGeode, m_backGeodeEmptiedAt});
    // A drawable already recorded stays the main one, so more drawables can be added beside it.
    if (m_drawable == nullptr)
        m_drawable = drawable;
    switch (m_requestedFace) {
    case GL_FRONT_AND_BACK: {
        OSGLinkGeode* back = BackGeodeOrNew();
        drawable->getOrCreateStateSet()->setAttributeAndModes(TwoSidedLightModel(true),
                                                              osg::StateAttribute::ON);
        // The same drawable hangs under both geodes. The back one culls front faces and the front
        // one culls back faces, so each side is drawn once and can be sorted separately when
        // transparent.
        back->addDrawable(drawable);
        m_geode->addDrawable(drawable);
        SetCullFaces(back->getOrCreateStateSet(), GL_FRONT);
        SetCullFaces(m_geode->getOrCreateStateSet(), GL_BACK);
        break;
    }
    case GL_FRONT:
        m_geode->addDrawable(drawable);
        drawable->getOrCreateStateSet()->setAttributeAndModes(TwoSidedLightModel(true),
                                                              osg::StateAttribute::ON);
        SetCullFaces(m_geode->getOrCreateStateSet(), GL_BACK);
        break;
    case GL_BACK:
        m_geode->addDrawable(drawable);
        SetCullFaces(m_geode->getOrCreateStateSet(), GL_FRONT);
        break;
    default:
        break;
    }
    m_appliedFace = m_requestedFace;
    ApplyBlending();
}

void ZEPPrimitive::RemoveDrawable(osg::Drawable* drawable) {
    if (drawable == nullptr)
        return;
    // The geodes may hold the last references, and the drawable is still needed for releasing its
    // GL objects below. m_drawable itself is not cleared here.
    osg::ref_ptr<osg::Drawable> keep = drawable;
    const GeodesWatch watch({m_geode, m_geodeEmptiedAt}, {m_backGeode, m_backGeodeEmptiedAt});
    m_geode->removeDrawable(drawable);
    if (m_backGeode != nullptr)
        m_backGeode->removeDrawable(drawable);
    drawable->releaseGLObjects(nullptr);
}

// Expects the drawable to be under the front geode already: it is only added to the back one, and
// the cull faces are then split between the two.
void ZEPPrimitive::ShowBothFaces(osg::Drawable* drawable) {
    if (drawable == nullptr)
        return;
    const GeodesWatch watch({m_geode, m_geodeEmptiedAt}, {m_backGeode, m_backGeodeEmptiedAt});
    OSGLinkGeode* back = BackGeodeOrNew();
    back->addDrawable(drawable);
    SetCullFaces(back->getOrCreateStateSet(), GL_FRONT);
    SetCullFaces(m_geode->getOrCreateStateSet(), GL_BACK);
    m_appliedFace = GL_FRONT_AND_BACK;
}

void ZEPPrimitive::ShowOneFace(osg::Drawable* drawable, GLenum face) {
    if (drawable == nullptr || (face != GL_FRONT && face != GL_BACK))
        return;
    const GeodesWatch watch({m_geode, m_geodeEmptiedAt}, {m_backGeode, m_backGeodeEmptiedAt});
    if (m_backGeode != nullptr)
        m_backGeode->removeDrawable(drawable);
    // The drawable stays under the front geode; which side shows depends only on the face culled
    // there.
    if (face == GL_FRONT)
        SetCullFaces(m_geode->getOrCreateStateSet(), GL_BACK);
    else
        SetCullFaces(m_geode->getOrCreateStateSet(), GL_FRONT);
    m_appliedFace = face;
}

void ZEPPrimitive::ApplyFaceMode(GLenum face) {
    // Skipping an unchanged mode keeps the drawable from being added to the back geode twice.
    // Without a drawable the Show methods return early and m_appliedFace stays, and AddDrawable
    // later uses the requested face.
    if (face != m_appliedFace) {
        if (face == GL_FRONT || face == GL_BACK)
            ShowOneFace(m_drawable.get(), face);
        else if (face == GL_FRONT_AND_BACK)
            ShowBothFaces(m_drawable.get());
    }
    ApplyBlending();
}

void ZEPPrimitive::SetFaceSelection(int side) {
    // 0 shows the back and 1 the front; other values, such as -1 or 2, show both.
    m_requestedFace = side == 0 ? GL_BACK : side == 1 ? GL_FRONT : GL_FRONT_AND_BACK;
    if (m_drawable != nullptr) {
        const bool twoSided = side >= -1 && side <= 2;
        m_drawable->getOrCreateStateSet()->setAttributeAndModes(
            TwoSidedLightModel(twoSided), twoSided ? osg::StateAttribute::ON : osg::StateAttribute::OFF);
    }
    ApplyFaceMode(m_requestedFace);
}

void ZEPPrimitive::SetFaceMode(GLenum face) {
    // Kept even without a drawable, so that one added later gets this face mode.
    m_requestedFace = face;
    ApplyFaceMode(face);
}

void ZEPPrimitive::ApplyBlending() {
    osg::StateSet* back = m_backGeode != nullptr ? m_backGeode->getOrCreateStateSet() : nullptr;
    // A back geode in bin 101 leaves the blending and bins of both geodes untouched.
    if (back != nullptr && back->getBinNumber() == 101)
        return;
    osg::StateSet* front = m_geode->getOrCreateStateSet();
    // The small margin treats an opacity such as 0.9995 as opaque, which avoids sorting for a
    // difference nobody sees.
    if (m_current.opacity < 0.999) {
        if (back != nullptr) {
            back->setMode(GL_BLEND, osg::StateAttribute::ON);
            // Bin 9 is drawn before OpenSceneGraph's transparent bin, 10, so the back faces are
            // blended first and the front faces over them.
            if (m_appliedFace == GL_FRONT_AND_BACK)
                back->setRenderBinDetails(9, "DepthSortedBin", osg::StateSet::USE_RENDERBIN_DETAILS);
            else
                back->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
        }
        front->setMode(GL_BLEND, osg::StateAttribute::ON);
        front->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
        return;
    }
    for (osg::StateSet* stateSet : {back, front}) {
        if (stateSet == nullptr)
            continue;
        // Undoes the transparent settings, so a drawing that becomes opaque again leaves the
        // sorted bins.
        stateSet->setMode(GL_BLEND, osg::StateAttribute::OFF);
        if (m_lineLike)
            stateSet->setRenderBinDetails(2, "LineBin", osg::StateSet::USE_RENDERBIN_DETAILS);
        else
            stateSet->setRenderingHint(osg::StateSet::DEFAULT_BIN);
    }
}

void ZEPPrimitive::UpdateBoundingSpheres() {
    ClearBoundingSpheres();
    const osg::BoundingSphere& bound = m_geode->getBound();
    BoundingSphere sphere;
    // The geode's bound is in local coordinates; the transform's matrix takes its centre into the
    // parent's.
    sphere.centre = m_transform->getMatrix().preMult(Vec3d(bound.center()));
    sphere.radius = bound.radius();
    AddBoundingSphere(sphere);
}

void ZEPPrimitive::SetUnitShape(osg::Shape* shape) {
    shape->setDataVariance(osg::Object::DYNAMIC);
    osg::ref_ptr<osg::ShapeDrawable> drawable = new osg::ShapeDrawable(shape);
    drawable->setDataVariance(osg::Object::DYNAMIC);
    // Recorded before SetColor, so that a material applied there has a drawable to go on;
    // AddDrawable then puts it under the geodes.
    SetDrawable(drawable.get());
    SetColor(Vec3d(0.8, 0.8, 0.8), 1.0, CommonView);
    AddDrawable(drawable.get());
    SetFaceMode(GetFaceMode());
    GetTransform()->setDataVariance(osg::Object::DYNAMIC);
    // Has OpenGL bring the normals back to unit length, so that a scale in the transform does not
    // change the shading.
    drawable->getOrCreateStateSet()->setMode(GL_NORMALIZE, osg::StateAttribute::ON);
}

} // namespace ZEP
