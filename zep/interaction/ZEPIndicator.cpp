/*
 * Shows how far a drag has gone, as a sector, a frame, a trail or a vector. A setter stores the
 * new value, and the next Update that passes CommonUpdate turns it into geometry and a transform.
 * CommonUpdate comes first in each derived Update, since it switches the visibility and settles
 * the draw size that the rest divides and scales by. The rotate and translate indicators also ask
 * the widget which handle was picked, to choose plane, sign or box position. Each Update ends in
 * the base version, which brings the visibility record in line with m_shown.
 */
#include "zep/interaction/ZEPIndicator.h"

#include "zep/interaction/ZEPHandles.h"
#include "zep/interaction/ZEPIllustrator.h"
#include "zep/interaction/ZEPWidget.h"
#include "zep/primitives/ZEPPLine2D.h"
#include "zep/primitives/ZEPPrimitiveShapes.h"
#include "zep/scene/ZEPFirstShow.h"
#include "zep/scene/ZEPLink.h"

#include <osg/MatrixTransform>

#include <cmath>

namespace ZEP {

// --- Base --------------------------------------------------------------------------------------

ZEPIndicator::ZEPIndicator(ZEPContainer* container, ZEPWidget* widget, double maxDrawSize, double minDrawSize,
                           ZEPCompositeObject* parent, bool constructionFlag, bool part)
    : ZEPCompositeObject(container, parent, constructionFlag, part), m_widget(widget),
      m_maxDrawSize(maxDrawSize), m_minDrawSize(minDrawSize) {}

ZEPIndicator::~ZEPIndicator() = default;

// Other filters and views change the records but not the wish in m_shown. The class's own calls go
// straight to the base version with FilterAll and so do not pass through here.
void ZEPIndicator::SetVisible(bool visible, int view, int filter) {
    if (filter == FilterParts && GetContainer() != nullptr && view == GetContainer()->GetCurrentView())
        m_shown = visible;
    ZEPCompositeObject::SetVisible(visible, view, filter);
}

// m_shown is the wish and the record is the state. If another call, say one on the parent, has
// changed the record, this sets it back before the children are updated.
void ZEPIndicator::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (m_shown != GetCurrentRecord().visible)
        ZEPCompositeObject::SetVisible(m_shown, InteractiveView, FilterAll);
    ZEPCompositeObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

// Adds nothing to the list, so a long trail or vector cannot enlarge the bounds gathered from its
// parent.
void ZEPIndicator::AppendBoundingSpheres(std::vector<BoundingSphere>&, bool, double) {}

std::vector<BoundingSphere> ZEPIndicator::GetBoundingSpheres(bool, double) {
    InvalidateBoundingSpheres();
    return {};
}

// The shared body of the derived OnFirstShow methods; BuildGeometry is virtual, so each class
// makes its own parts.
bool ZEPIndicator::FirstShow() {
    BuildGeometry(GetCurrentRecord().visible);
    FinishFirstShow(*this);
    return true;
}

// Returns false before touching anything when neither a rebuild nor the widget pass is under way.
bool ZEPIndicator::CommonUpdate(bool rebuildGeometry) {
    const ZEPContainer* container = GetContainer();
    if (!rebuildGeometry && (container == nullptr || !container->IsWidgetUpdateRunning()))
        return false;
    if (m_widget == nullptr)
        return true;
    const bool dragging = m_widget->IsDragging();
    // Acts only when the drag starts or ends. A drag that goes on with m_shown already true makes
    // no further visibility call.
    if (dragging && !m_shown) {
        ZEPCompositeObject::SetVisible(true, InteractiveView, FilterAll);
        m_shown = true;
    } else if (!dragging && m_shown) {
        ZEPCompositeObject::SetVisible(false, InteractiveView, FilterAll);
        m_shown = false;
    }
    // The size is fixed while dragging, so geometry that was divided by it keeps matching the
    // scale in the transform.
    if (!dragging && container != nullptr && dynamic_cast<ZEPLink*>(m_widget->GetOwner()) != nullptr)
        m_drawSize = ScreenConstantDrawSize(*container, m_widget->GetOwner()->GetPosition(), m_minDrawSize,
                                            m_maxDrawSize);
    return true;
}

// --- Rotate ------------------------------------------------------------------------------------

ZEPRotateIndicator::~ZEPRotateIndicator() = default;

// Safe to call again: once built it returns at once and adds no second set of parts.
bool ZEPRotateIndicator::BuildGeometry(bool visible) {
    if (IsBuilt())
        return true;
    ZEPContainer* container = GetContainer();
    m_pieSlice = new ZEPPrimitivePieSlice(container, this, GetIndicatorColour(), true);
    m_pieSlice->SetOpacity(0.5, CommonView, FilterAll);
    AddChild(m_pieSlice);
    m_pieSlice->SetVisible(visible, CommonView, FilterAll);
    m_arcHandle =
        new ZEPCircleArcHandle(container, this, 0.035, 0.3, GetIndicatorColour(), true, false, true);
    AddChild(m_arcHandle);
    // The identity, w first. The arc needs no turn of its own, because the indicator's transform
    // turns it together with the sector.
    m_arcHandle->SetRotation({1.0, 0.0, 0.0, 0.0});
    m_arcHandle->SetVisible(visible, CommonView, FilterAll);
    SetBuilt();
    SetShownOnce(true);
    return true;
}

void ZEPRotateIndicator::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    // CommonUpdate must stay on the left: it switches the visibility too, and && would skip it
    // whenever the rotation has not changed. The flag survives until an update gets this far.
    if (CommonUpdate(rebuildGeometry) && m_rotationChanged) {
        double angle = 0.0;
        Vec3d axis;
        // OSG answers an angle that is not negative and puts the direction of the turn into the
        // axis.
        ToQuat(m_rotation).getRotate(angle, axis);
        // Clears rounding noise, so that a component such as 0.0004 cannot decide the sign of the
        // angle below.
        for (int i = 0; i < 3; ++i)
            if (std::fabs(axis[i]) < 0.001)
                axis[i] = 0.0;
        osg::Quat base;
        // With the axis as its own reference the product below is not negative, so the angle stays
        // unsigned for the free rotation and when no ring was picked.
        Vec3d reference = axis;
        const auto* ring = dynamic_cast<ZEPRotateIllustrator*>(GetWidget()->GetPickedIllustrator());
        if (ring != nullptr) {
            switch (ring->GetKind()) {
            case 0:
                // Takes +z to +x, as the x ring's own rotation does.
                base = osg::Quat(0.5, 0.5, 0.5, 0.5);
                reference = Vec3d(1, 0, 0);
                break;
            case 1:
                // The y ring's rotation from the illustrator's table, {0.5, -0.5, -0.5, -0.5},
                // written with w last. It takes +z to +y.
                base = osg::Quat(-0.5, -0.5, -0.5, 0.5);
                reference = Vec3d(0, 1, 0);
                break;
            case 2:
                reference = Vec3d(0, 0, 1);
                break;
            case 3:
            case 4:
                base.makeRotate(Vec3d(0, 1, 0), axis);
                // The half turn about x first, then the turn onto the axis.
                base = osg::Quat(M_PI, Vec3d(1, 0, 0)) * base;
                break;
            default:
                break;
            }
        }
        // A turn of -0.5 about z arrives as 0.5 about (0, 0, -1). Its product with the reference
        // (0, 0, 1) is -1, so the angle shown becomes -0.5.
        if (reference * axis < 0.0)
            angle = -angle;
        m_shownAngle = angle;
        if (m_pieSlice != nullptr)
            m_pieSlice->SetAngle(angle);
        // The arc leads in the direction of the turn: 0.5 gives 0.8 and -0.5 gives -0.8.
        if (m_arcHandle != nullptr)
            m_arcHandle->SetAngle(angle >= 0.0 ? angle + 0.3 : angle - 0.3);
        m_rotationChanged = false;
        const double s = GetDrawSize();
        // Scale first, then the turn into the ring's plane, then the frame of the axis, and the
        // translation last, so that the turns go about the indicator's centre.
        osg::Matrixd matrix = osg::Matrixd::scale(s, s, s) * osg::Matrixd::rotate(base);
        if (m_hasAxisRotation)
            matrix = matrix * osg::Matrixd::rotate(ToQuat(m_axisRotation));
        GetTransform()->setMatrix(matrix * osg::Matrixd::translate(GetPosition()));
    }
    ZEPIndicator::Update(rebuildGeometry, stateChanged, fullRedraw);
}

// --- Reference frame ---------------------------------------------------------------------------

ZEPRefFrameIndicator::~ZEPRefFrameIndicator() = default;

bool ZEPRefFrameIndicator::BuildGeometry(bool visible) {
    if (IsBuilt())
        return true;
    // Fixed grey axes; the orientation is not put into the frame itself but into the indicator's
    // transform by Update.
    m_frame = new ZEPRefFrame(GetContainer(), this, Vec3d(0.4, 0.4, 0.4), false, true);
    AddChild(m_frame);
    m_frame->SetOpacity(0.5, CommonView, FilterAll);
    m_frame->SetVisible(visible, CommonView, FilterAll);
    SetBuilt();
    SetShownOnce(true);
    return true;
}

// Has no change flag: the transform is written in each pass that CommonUpdate lets through, so
// position and size are followed even if the rotation stays the same.
void ZEPRefFrameIndicator::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (CommonUpdate(rebuildGeometry)) {
        const double s = GetDrawSize();
        osg::Matrixd matrix = osg::Matrixd::scale(s, s, s);
        // Until SetRotation has been called the axes stay parallel to the parent's.
        if (m_hasRotation)
            matrix = matrix * osg::Matrixd::rotate(ToQuat(m_rotation));
        GetTransform()->setMatrix(matrix * osg::Matrixd::translate(GetPosition()));
    }
    ZEPIndicator::Update(rebuildGeometry, stateChanged, fullRedraw);
}

// --- Translate ---------------------------------------------------------------------------------

ZEPTranslateIndicator::~ZEPTranslateIndicator() = default;

bool ZEPTranslateIndicator::BuildGeometry(bool visible) {
    if (IsBuilt())
        return true;
    ZEPContainer* container = GetContainer();
    m_triad = BuildAxisTriad(*this, m_shaftRadius, m_length, visible);
    m_trail = new ZEPPLine2D(container, this, 0, true);
    AddChild(m_trail);
    m_trail->SetVisible(visible, CommonView, FilterAll);
    // The same three turns as the illustrator's plane markers, in the order x-y, x-z, y-z.
    constexpr EulerParameters markerRotations[3] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 0, -1, 0}};
    for (std::size_t i = 0; i < 3; ++i) {
        m_planeHandles[i] = new ZEPPrimitiveAngleHandle(container, this, GetIndicatorColour(), true);
        AddChild(m_planeHandles[i]);
        m_planeHandles[i]->SetOrientation(markerRotations[i]);
        m_planeHandles[i]->SetVisible(visible, CommonView, FilterAll);
    }
    SetColor(GetIndicatorColour(), 1.0, CommonView);
    SetOpacity(0.5, CommonView, FilterAll);
    // Made after the colour and opacity calls on the whole indicator; its own colour comes through
    // the constructor.
    m_boxHandle = new ZEPPrimitiveBoxHandle(container, this, GetIndicatorColour(), true);
    AddChild(m_boxHandle);
    m_boxHandle->SetSize(0.07, 0.07, 0.07);
    m_boxHandle->SetPosition(Vec3d(0, 0, 0));
    m_boxHandle->SetVisible(visible, CommonView, FilterAll);
    SetBuilt();
    SetShownOnce(true);
    return true;
}

// Keeps the indicator at the dragged position and draws the trail back from there. As in the
// rotate version, CommonUpdate has to be evaluated first.
void ZEPTranslateIndicator::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (CommonUpdate(rebuildGeometry) && m_offsetChanged) {
        const double s = GetDrawSize();
        // Guards the division by s and the parts, which do not exist before the first show.
        if (IsBuilt() && s != 0.0) {
            const Vec3d colour = GetIndicatorColour();
            m_trail->ClearPoints();
            // The transform scales by s and then shifts by the offset, so the start point is
            // divided by s and negated. With s = 0.5 and an offset of (2, 0, 0) it is (-4, 0, 0),
            // which scales to (-2, 0, 0) and lands back where the drag began.
            m_trail->AppendPoint(-m_offset / s, 1.0, colour);
            m_trail->AppendPoint(Vec3d(0, 0, 0), 1.0, colour);
            m_trail->MarkGeometryChanged(true);
            // Indexed by the translate kind. The plane and origin entries equal the illustrator's
            // grip positions; the arrow entries lie at 1.1 instead of 1.05.
            static const Vec3d boxPositions[7] = {{1.1, 0, 0},     {0, 1.1, 0},     {0, 0, 1.1},
                                                  {0.85, 0.85, 0}, {0.85, 0, 0.85}, {0, 0.85, 0.85},
                                                  {0, 0, 0}};
            const auto* handle = dynamic_cast<ZEPTranslateIllustrator*>(GetWidget()->GetPickedIllustrator());
            if (handle != nullptr && handle->GetKind() >= 0 && handle->GetKind() <= 6) {
                m_boxHandle->SetPosition(boxPositions[handle->GetKind()]);
                m_boxHandle->SetVisible(true, InteractiveView, FilterAll);
                m_boxHandle->SetHighlighted(true);
                m_boxHandle->MarkGeometryChanged(true);
            } else {
                // Needed because the indicator is reused: the box could still be lit from an
                // earlier drag with another handle.
                m_boxHandle->SetVisible(false, InteractiveView, FilterAll);
                m_boxHandle->SetHighlighted(false);
            }
        }
        m_offsetChanged = false;
        // The scale has to come first; placed after the offset it would shrink or stretch the
        // displacement.
        GetTransform()->setMatrix(osg::Matrixd::scale(s, s, s) * osg::Matrixd::translate(GetPosition()) *
                                  osg::Matrixd::translate(m_offset));
    }
    ZEPIndicator::Update(rebuildGeometry, stateChanged, fullRedraw);
}

// --- Vector ------------------------------------------------------------------------------------

ZEPVectorIndicator::~ZEPVectorIndicator() = default;

bool ZEPVectorIndicator::BuildGeometry(bool visible) {
    if (IsBuilt())
        return true;
    m_glyph = new ZEPVector(GetContainer(), this, Vec3d(0.4, 0.4, 0.4), 1, false, true);
    AddChild(m_glyph);
    m_glyph->SetVisible(visible, CommonView, FilterAll);
    SetOpacity(0.5, CommonView, FilterAll);
    SetBuilt();
    SetShownOnce(true);
    return true;
}

void ZEPVectorIndicator::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (CommonUpdate(rebuildGeometry) && m_vectorChanged) {
        const double s = GetDrawSize();
        // Divided by the size so that the scale below cancels out: (3, 0, 0) at s = 0.5 becomes a
        // glyph of length 6, drawn 3 long.
        if (IsBuilt() && s != 0.0)
            m_glyph->SetVector(m_vector.x() / s, m_vector.y() / s, m_vector.z() / s);
        m_vectorChanged = false;
        const Vec3d p = GetWidget()->GetPosition();
        const osg::Quat q = ToQuat(GetWidget()->GetOrientation());
        // Expresses the glyph relative to the widget: shift by the widget's position, then undo
        // its orientation. With the indicator at the origin and the widget at (2, 0, 0), turned a
        // quarter about z, the glyph's origin goes to (-2, 0, 0) and then to (0, 2, 0).
        GetTransform()->setMatrix(osg::Matrixd::scale(s, s, s) * osg::Matrixd::translate(GetPosition() - p) *
                                  osg::Matrixd::inverse(osg::Matrixd::rotate(q)));
    }
    ZEPIndicator::Update(rebuildGeometry, stateChanged, fullRedraw);
}

} // namespace ZEP
