/*
 * Builds and places two composite drawings, a straight arrow and a set of angle slices, out of
 * primitive children. The setters for lengths, widths, angles and radius only store values.
 * OnFirstShow creates the children once and asks the container, if there is one, for a rebuild
 * pass; Update then carries the stored values into the children and writes the glyph's own
 * transform. Pointers stay null for parts that the style or type leaves out. The base class's
 * Update runs last, when the children already have their new sizes, places and change marks.
 */
#include "zep/primitives/ZEPArrow.h"

#include "zep/primitives/ZEPPLine2D.h"
#include "zep/primitives/ZEPPrimitiveCylinder.h"
#include "zep/primitives/ZEPPrimitiveShapes.h"
#include "zep/primitives/ZEPPrimitiveText.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPGeometry.h"

#include <osg/MatrixTransform>

#include <cmath>

namespace ZEP {

namespace {

// EulerParameters keep the scalar first and osg::Quat takes it last, so {1, 0, 0, 0} becomes
// Quat(0, 0, 0, 1), which is no rotation.
osg::Quat ToQuat(const EulerParameters& e) {
    return osg::Quat(e[1], e[2], e[3], e[0]);
}

// Adds the child, shows it as the glyph is shown and answers it.
template <typename Child> Child* AddShown(ZEPCompositeObject& parent, Child* child, bool visible) {
    parent.AddChild(child);
    child->SetVisible(visible, CommonView, FilterAll);
    return child;
}

// The glyph's first-show steps: build, take the container's view, ask for a rebuild pass and
// attach the new children.
template <typename Glyph> void FinishFirstBuild(Glyph& glyph) {
    ZEPContainer* container = glyph.GetContainer();
    // The view is set in both cases; without a container the glyph's own view is set again and no
    // pass is requested.
    if (container == nullptr) {
        glyph.SetCurrentView(glyph.GetCurrentView());
    } else {
        glyph.SetCurrentView(container->GetCurrentView());
        container->SetRebuildGeometry(true);
        container->SetSceneChanged(true);
    }
    glyph.AttachPendingChildren();
}

} // namespace

// --- Arrow ---------------------------------------------------------------------------------------

ZEPArrow::ZEPArrow(ZEPContainer* container, ZEPCompositeObject* parent, const Vec3d& bodyColour, int style,
                   bool tipCone, bool constructionFlag, bool part)
    : ZEPCompositeObject(container, parent, constructionFlag, part), m_style(style), m_bodyColour(bodyColour),
      m_hasTipCone(tipCone) {}

ZEPArrow::~ZEPArrow() = default;

bool ZEPArrow::OnFirstShow() {
    // Later calls stop here, so the children are created once. Each new child is given the
    // visibility read below as it is added.
    if (m_built)
        return false;
    Build(GetViewRecord(SceneCurrentView()).visible);
    FinishFirstBuild(*this);
    return true;
}

void ZEPArrow::Build(bool visible) {
    ZEPContainer* container = GetContainer();
    // Style 0 has the shaft and the line alone, style 1 adds one head and style 2 a second one.
    // The tip cone depends on its own flag and not on the style.
    if (m_style >= 0 && m_style <= 2) {
        m_shaft = AddShown(*this, new ZEPPrimitiveCylinder(container, this, true), visible);
        m_line = AddShown(*this, new ZEPPLine2D(container, this, 0, true), visible);
        m_line->SetSmooth(true);
    }
    if (m_hasTipCone)
        m_tipCone = AddShown(*this, new ZEPPrimitiveCone(container, this, true), visible);
    if (m_style == 1 || m_style == 2)
        m_head = AddShown(*this, new ZEPPrimitiveCone(container, this, true), visible);
    if (m_style == 2)
        m_secondHead = AddShown(*this, new ZEPPrimitiveCone(container, this, true), visible);
    // The glyph's body colour is set first and the tip colour after it, so that the tip cone ends
    // with its own colour.
    SetColor(m_bodyColour, 1.0, CommonView);
    ApplyTipColor();
    m_built = true;
}

// SetTipColor only stores the colour, so a change after the build needs this call too. Before the
// build there is no cone and nothing happens; Build then applies the stored colour.
void ZEPArrow::ApplyTipColor() {
    if (m_tipCone != nullptr)
        m_tipCone->SetColor(m_tipColour, 1.0, CommonView);
}

// Lays the solid parts along m_direction up to m_length, with radii and cone heights as multiples
// of the head width w. Each cone present overwrites shaftHeight, so the last block that applies
// decides it, and the shaft is therefore sized at the end. With l = 1, w = 0.05 and no tip cone,
// the shaft is 1 long in style 0, 0.85 in style 1 and 0.75 in style 2.
void ZEPArrow::UpdateGeometry() {
    const double l = m_length;
    const double w = m_headWidth;
    const Vec3d d = m_direction;
    // The turn is computed afresh from the primitive's axis to d, not added to the previous one.
    // m_direction starts as zero, so SetDirection has to come before the first geometry pass.
    auto turn = [&d](ZEPPrimitive* primitive) {
        primitive->SetOrientation(RotationBetweenVectors(primitive->GetAxis(), d));
        primitive->MarkGeometryChanged(true);
    };
    double shaftHeight = l;
    // The thin line is rebuilt only when it changes: a camera move changes the solid arrow's
    // length, not the value length the line shows.
    const Vec3d lineEnd = d * m_valueLength;
    // The point count is tested first, so points and widths are read only when both points exist.
    // The colour needs no comparison because m_bodyColour is set only in the constructor.
    const bool lineUnchanged = m_line != nullptr && m_line->GetPointCount() == 2 &&
                               m_line->GetPoint(0) == Vec3d(0, 0, 0) && m_line->GetPoint(1) == lineEnd &&
                               m_line->GetWidth(0) == m_lineWidth && m_line->GetWidth(1) == m_lineWidth;
    if (m_line != nullptr && !lineUnchanged) {
        m_line->ClearPoints();
        m_line->AppendPoint(Vec3d(0, 0, 0), m_lineWidth, m_bodyColour);
        m_line->AppendPoint(lineEnd, m_lineWidth, m_bodyColour);
        m_line->MarkGeometryChanged(true);
    }
    // This cone has the shaft's radius and so continues its outline. The shaft gives up 1.49 w,
    // slightly less than the cone's height of 1.5 w: with l = 1 and w = 0.05 it is 0.9255 long
    // when no head follows.
    if (m_tipCone != nullptr) {
        m_tipCone->SetHeight(1.5 * w);
        m_tipCone->SetRadius(0.5 * w);
        m_tipCone->SetPosition(d * (l - 0.75 * 1.49 * w));
        turn(m_tipCone);
        shaftHeight = l - 1.49 * w;
    }
    if (m_head != nullptr) {
        m_head->SetHeight(3.0 * w);
        m_head->SetRadius(w);
        m_head->SetPosition(d * (l - 0.75 * 3.0 * w));
        turn(m_head);
        shaftHeight = l - 3.0 * w;
    }
    // The second head sits 2 w behind the first while each is 3 w high, so they overlap by w. With
    // l = 1 and w = 0.05 their positions are 0.8875 and 0.7875 along d.
    if (m_secondHead != nullptr) {
        m_secondHead->SetHeight(3.0 * w);
        m_secondHead->SetRadius(w);
        m_secondHead->SetPosition(d * (l - 0.75 * 3.0 * w - 2.0 * w));
        turn(m_secondHead);
        shaftHeight = l - 5.0 * w;
    }
    if (m_shaft != nullptr) {
        m_shaft->SetHeight(shaftHeight);
        m_shaft->SetRadius(0.5 * w);
        m_shaft->SetPosition(d * (shaftHeight / 2.0));
        turn(m_shaft);
    }
}

void ZEPArrow::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    const ZEPContainer* container = GetContainer();
    const bool viewportPass =
        m_viewportDependent && container != nullptr && container->IsViewportUpdateRunning();
    if (rebuildGeometry || viewportPass) {
        UpdateGeometry();
        // OSG transforms row vectors, so the left factor acts first: the arrow turns about its own
        // origin and is then moved. Swapped, the position would be rotated too.
        GetTransform()->setMatrix(osg::Matrixd::rotate(ToQuat(GetRotation())) *
                                  osg::Matrixd::translate(GetPosition()));
    }
    ZEPCompositeObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

// --- Rotation indicator --------------------------------------------------------------------------

ZEPRotation::ZEPRotation(ZEPContainer* container, ZEPCompositeObject* parent, const Vec3d& colour, int type,
                         bool constructionFlag, bool part)
    : ZEPCompositeObject(container, parent, constructionFlag, part), m_type(type), m_colour(colour) {}

ZEPRotation::~ZEPRotation() = default;

bool ZEPRotation::OnFirstShow() {
    if (m_built)
        return false;
    Build(GetViewRecord(SceneCurrentView()).visible);
    FinishFirstBuild(*this);
    return true;
}

// The radius is read here for the slices' scale and the labels' size and places, and not again
// later, so SetRadius has to come before the first show. Other types count as built too, though
// they create nothing.
void ZEPRotation::Build(bool visible) {
    if (m_type == 0) {
        ZEPContainer* container = GetContainer();
        for (ZEPPrimitivePieSlice*& slice : m_slices)
            slice = AddShown(*this, new ZEPPrimitivePieSlice(container, this, m_colour, true), visible);
        const char* names[3] = {"x", "y", "z"};
        const Vec3d positions[3] = {Vec3d(0, 0, -1.1 * m_radius), Vec3d(0, 1.1 * m_radius, 0),
                                    Vec3d(1.1 * m_radius, 0, 0)};
        for (int i = 0; i < 3; ++i)
            m_labels[i] = AddShown(*this,
                                   new ZEPPrimitiveText(container, this, "arial.ttf", m_colour, 1.0, 128,
                                                        m_radius / 5.0, positions[i], 15, true, true,
                                                        names[i], true, 1.0, false, false, 0.0, false),
                                   visible);
        // These turns take a slice's own z axis to x, to -y and to z in that order; the last one
        // is the identity.
        m_slices[0]->SetOrientation({0.5, 0.5, 0.5, 0.5});
        m_slices[1]->SetOrientation({-0.5, -0.5, -0.5, 0.5});
        m_slices[2]->SetOrientation({1.0, 0.0, 0.0, 0.0});
        for (ZEPPrimitivePieSlice* slice : m_slices)
            slice->SetScale(m_radius);
    }
    m_built = true;
}

void ZEPRotation::UpdateAngles() {
    if (!m_built || m_type != 0)
        return;
    // Slice 1 shows the third angle, slice 3 the first.
    for (int i = 0; i < 3; ++i) {
        // The angles are taken in reverse and a missing one counts as 0, which hides its slice.
        // With angles {0.3, 0, 0.5} the slices get 0.5, 0 and 0.3, and the middle one is hidden.
        const std::size_t index = static_cast<std::size_t>(2 - i);
        const double angle = index < m_angles.size() ? m_angles[index] : 0.0;
        m_slices[i]->SetAngle(angle);
        const bool shown = std::abs(angle) >= 0.001 && m_visible;
        m_slices[i]->SetVisible(shown, CommonView, FilterAll);
        m_labels[i]->SetVisible(shown, CommonView, FilterAll);
    }
}

void ZEPRotation::SetVisible(bool visible, int view, int filter) {
    ZEPContainer* container = GetContainer();
    const int currentView = container != nullptr ? container->GetCurrentView() : GetCurrentView();
    // The flag is only remembered here; UpdateAngles combines it with each angle's size in the
    // rebuild pass. Before the build no pass is requested, and the remembered flag is used once
    // the slices exist.
    if ((filter == FilterAll || filter == FilterParts) && (view == currentView || view == CommonView)) {
        m_visible = visible;
        if (m_built && container != nullptr)
            container->SetRebuildGeometry(true);
    }
    ZEPCompositeObject::SetVisible(visible, view, filter);
}

void ZEPRotation::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (rebuildGeometry) {
        UpdateAngles();
        // The factors act from left to right: the offset places the drawing within the glyph's
        // frame, and the glyph's own rotation and position then carry the result along.
        GetTransform()->setMatrix(
            osg::Matrixd::rotate(ToQuat(GetOffsetRotation())) * osg::Matrixd::translate(GetOffsetPosition()) *
            osg::Matrixd::rotate(ToQuat(GetRotation())) * osg::Matrixd::translate(GetPosition()));
    }
    ZEPCompositeObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

} // namespace ZEP
