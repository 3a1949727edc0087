/*
 * Draws a coordinate frame as three lettered arrows and a ball, and keeps it at the pose of the
 * object it belongs to. OnFirstShow builds the primitives once, in the frame's own coordinates,
 * and requests a geometry rebuild; Update then puts the pose into the transform, so the shafts,
 * heads and ball need no repositioning. Update can also run before anything is built, and the ball
 * pointer serves as the sign that the primitives exist. For a screen-scaled frame the camera's
 * scale goes into the same transform.
 */
#include "KivModelLib/mechanics/ZEPDrawRefFrame.h"

#include "KivStd/scene/Kiv3DObject.h"
#include "zep/primitives/ZEPPrimitiveCylinder.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/primitives/ZEPPrimitiveText.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/MatrixTransform>
#include <osg/Quat>

#include <algorithm>

namespace ZEP {

namespace {

// Unnormalised Euler parameters (w first) that turn a primitive's own axis (z) onto x, y and z.
constexpr EulerParameters kAxisTurns[3] = {{0.0, 1.0, 0.0, 1.0}, {0.0, 0.0, 1.0, 1.0}, {1.0, 0.0, 0.0, 1.0}};
constexpr const char* kLetters[3] = {"x", "y", "z"};

Vec3d Along(int axis, double length) {
    Vec3d v(0.0, 0.0, 0.0);
    v[axis] = length;
    return v;
}

} // namespace

ZEPDrawRefFrame::ZEPDrawRefFrame(ZEPContainer* container, ZEPCompositeObject* parent, double size,
                                 double axisRadius, const Vec3d& scale, const Vec3d& colour,
                                 KivDrawObject* drawObject, bool constructionFlag, bool part)
    : ZEPDrawObject(container, parent, drawObject, constructionFlag, part), m_axisRadius(axisRadius),
      m_size(size), m_scale(scale), m_colour(colour) {
    SetFrameObject(true);
}

ZEPDrawRefFrame::~ZEPDrawRefFrame() = default;

bool ZEPDrawRefFrame::MatchesFilter(int filter) const {
    return filter == FilterRefFrames || ZEPDrawObject::MatchesFilter(filter);
}

bool ZEPDrawRefFrame::OnFirstShow() {
    // A second call must not get past this test, since BuildGeometry would create and add another
    // set of primitives.
    if (IsGeometryBuilt())
        return false;
    BuildGeometry(GetCurrentRecord().visible);
    if (ZEPContainer* container = GetContainer()) {
        SetCurrentView(container->GetCurrentView());
        container->SetRebuildGeometry(true);
        container->SetSceneChanged(true);
    }
    AttachPendingChildren();
    SetShownOnce(true);
    return true;
}

void ZEPDrawRefFrame::BuildGeometry(bool visible) {
    ZEPContainer* container = GetContainer();
    // Update rescales with the camera only while the container runs its viewport update, so a
    // screen-scaled frame has to have that pass enabled.
    if (IsScreenScaled() && container != nullptr)
        container->SetViewportPassEnabled(true);
    double radius[3], length[3];
    for (int i = 0; i < 3; ++i) {
        // Each axis scales both its length and its thickness by its own factor. Size 1, axis
        // radius 0.015 and scale 2 give a shaft of length 2 and radius 0.03, a head of radius 0.09
        // and height 0.15, and a letter at 2 + 6 x 0.03 = 2.18.
        radius[i] = m_axisRadius * m_scale[i];
        length[i] = m_size * m_scale[i];
    }
    // The thickest shaft sets the ball's radius, so that no shaft is wider than the joint under
    // unequal scales.
    const double ballRadius = std::max(radius[2], std::max(radius[1], radius[0]));

    for (int i = 0; i < 3; ++i)
        m_labels[i] = new ZEPPrimitiveText(container, this, "Times New Roman", m_colour, 1.0, 128,
                                           8.0 * radius[i], Along(i, length[i] + 6.0 * radius[i]), 15, true,
                                           true, kLetters[i], true, 1.0, false, false, 0.0, false);
    for (int i = 0; i < 3; ++i)
        m_shafts[i] = new ZEPPrimitiveCylinder(container, this, true);
    for (int i = 0; i < 3; ++i)
        m_heads[i] = new ZEPPrimitiveCone(container, this, true);
    m_ball = new ZEPPrimitiveSphere(container, this, true);

    for (ZEPPrimitiveCylinder* shaft : m_shafts)
        AddChild(shaft);
    for (ZEPPrimitiveCone* head : m_heads)
        AddChild(head);
    AddChild(m_ball);
    for (ZEPPrimitiveText* label : m_labels)
        AddChild(label);

    for (int i = 0; i < 3; ++i) {
        m_shafts[i]->SetRadius(radius[i]);
        m_shafts[i]->SetHeight(length[i]);
        m_heads[i]->SetRadius(3.0 * radius[i]);
        m_heads[i]->SetHeight(5.0 * radius[i]);
    }
    m_ball->SetSize(ballRadius);
    SetColor(m_colour, 1.0, CommonView);

    // The first two turns are half-turns about the diagonals x+z and y+z, which swap z with x and
    // z with y; the third is a quarter-turn about z and leaves the axis alone. Positions are given
    // in the frame's coordinates, so the shaft's middle goes to half its length along the axis.
    for (int i = 0; i < 3; ++i) {
        m_shafts[i]->SetOrientation(kAxisTurns[i]);
        m_heads[i]->SetOrientation(kAxisTurns[i]);
        m_shafts[i]->SetPosition(Along(i, length[i] / 2.0));
        m_heads[i]->SetPosition(Along(i, length[i] + radius[i]));
    }
    m_ball->SetPosition(Vec3d(0.0, 0.0, 0.0));

    for (ZEPPrimitiveText* label : m_labels)
        label->SetVisible(visible, CommonView, FilterAll);
    for (ZEPPrimitiveCylinder* shaft : m_shafts)
        shaft->SetVisible(visible, CommonView, FilterAll);
    for (ZEPPrimitiveCone* head : m_heads)
        head->SetVisible(visible, CommonView, FilterAll);
    m_ball->SetVisible(visible, CommonView, FilterAll);
}

void ZEPDrawRefFrame::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    const ZEPContainer* container = GetContainer();
    // Without screen scaling nothing here depends on the camera, so a viewport pass alone leaves
    // the transform as it is.
    const bool viewportPass =
        container != nullptr && container->IsViewportUpdateRunning() && IsScreenScaled();
    if (rebuildGeometry || viewportPass) {
        // If the object is not a Kiv3DObject, the rotation and position set earlier stay in use.
        if (const auto* drawing = Kiv3DObject::DynamicCast(GetObject())) {
            const std::array<double, 4> rotation = drawing->GetDrawRotation();
            const std::array<double, 3> position = drawing->GetDrawPosition();
            SetRotation({rotation[0], rotation[1], rotation[2], rotation[3]});
            SetPosition(Vec3d(position[0], position[1], position[2]));
        }
        const EulerParameters e = GetRotation();
        const osg::Matrixd placement =
            osg::Matrixd::rotate(osg::Quat(e[1], e[2], e[3], e[0])) * osg::Matrixd::translate(GetPosition());
        if (IsScreenScaled() && container != nullptr) {
            // The distance runs from the eye to the look-at centre, not to this frame. A distance
            // of 10, a ratio of 0.5 and a factor of 0.1 give k = 0.5; doubling the distance
            // doubles k.
            const ViewportState& camera = container->GetCameraState();
            const double k = (camera.eyePosition - camera.lookAtCentre).length() * camera.heightToDistance *
                             GetScreenScaleFactor();
            // The labels are null until the first show, while Update may already run for a hidden
            // frame.
            if (IsGeometryBuilt())
                for (int i = 0; i < 3; ++i)
                    m_labels[i]->SetCharacterSize(15.0 * m_axisRadius * m_scale[i] * k, 1.0);
            // The scale stands leftmost and so acts first, about the frame's own origin. Placed
            // after the translation it would also multiply the frame's position.
            GetTransform()->setMatrix(osg::Matrixd::scale(k, k, k) * placement);
        } else {
            GetTransform()->setMatrix(placement);
        }
    }
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

} // namespace ZEP
