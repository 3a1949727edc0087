/*
 * Builds and places the handles a drag widget offers for picking, and supplies the projector that
 * ties the mouse to a circle, a line or a plane. A handle starts without parts: its first show
 * runs BuildGeometry, which makes those its kind needs. Update then writes one transform that
 * scales the parts to the draw size, turns them and moves them to the handle's position. At rest
 * the draw size follows the camera; during a drag it stays frozen. The kind number indexes the
 * tables and steers the branches of BuildGeometry and CreateProjector, so a change to one kind has
 * to be made in all of them.
 */
#include "zep/interaction/ZEPIllustrator.h"

#include "zep/interaction/OSGCircleProjector.h"
#include "zep/interaction/ZEPHandles.h"
#include "zep/primitives/ZEPPrimitiveCylinder.h"
#include "zep/primitives/ZEPPrimitiveShapes.h"
#include "zep/scene/ZEPFirstShow.h"
#include "zep/scene/ZEPLink.h"
#include "zep/scene/ZEPWidgetBase.h"

#include <osg/Camera>
#include <osg/MatrixTransform>
#include <osg/View>
#include <osgManipulator/Projector>

#include <algorithm>

namespace ZEP {

namespace {

// One row for each ring, indexed by kinds 0 to 2. EulerParameters lists w first and osg::Quat
// lists it last, so the identity of the z row reads {1, 0, 0, 0} in one and (0, 0, 0, 1) in the
// other. In the y row the two turns differ within the circle's plane, yet both carry +z to +y.
struct RotateKind {
    Vec3d colour;
    EulerParameters rotation; // of the circle and the arc (w, x, y, z)
    Vec3d axis;
    osg::Quat projector;
};
// Rings about x, y and z; the rotations take the circle's +z to the ring's axis.
const RotateKind rotateKinds[3] = {
    {{0.9, 0.1, 0.1}, {0.5, 0.5, 0.5, 0.5}, {1, 0, 0}, osg::Quat(0.5, 0.5, 0.5, 0.5)},
    {{0.1, 0.9, 0.1}, {0.5, -0.5, -0.5, -0.5}, {0, 1, 0}, osg::Quat(0.5, -0.5, -0.5, -0.5)},
    {{0.1, 0.1, 0.9}, {1, 0, 0, 0}, {0, 0, 1}, osg::Quat(0, 0, 0, 1)},
};

// Colour and grip position of a translate kind, in units of the draw size.
struct TranslateKind {
    Vec3d colour;
    Vec3d boxPosition;
};
// Indexed by kinds 0 to 6. A plane kind takes the colour of the axis normal to it: the x-y plane
// of kind 3 is blue like z. The grips of the arrows sit at 1.05, just past the tip at 1.0. The
// black of the last row is not used, as kind 6 has only the box, which gets its own colour.
const TranslateKind translateKinds[7] = {
    {{0.9, 0.1, 0.1}, {1.05, 0, 0}},
    {{0.1, 0.9, 0.1}, {0, 1.05, 0}},
    {{0.1, 0.1, 0.9}, {0, 0, 1.05}},
    {{0.1, 0.1, 0.9}, {0.85, 0.85, 0}},
    {{0.1, 0.9, 0.1}, {0.85, 0, 0.85}},
    {{0.9, 0.1, 0.1}, {0, 0.85, 0.85}},
    {{0, 0, 0}, {0, 0, 0}},
};
// The corner markers of the plane kinds 3, 4, 5 (a quarter turn about x, about -y).
constexpr EulerParameters planeMarkerRotations[3] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 0, -1, 0}};
// The arrows of kinds 0, 1, 2: the shapes' +z turned to the axis.
constexpr EulerParameters arrowRotations[3] = {{0, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, 0, 1}};

// The index must be 0, 1 or 2, since the vector's subscript is not range checked.
Vec3d UnitAxis(int i) {
    Vec3d axis(0.0, 0.0, 0.0);
    axis[i] = 1.0;
    return axis;
}

} // namespace

double ScreenConstantDrawSize(const ZEPContainer& container, const Vec3d& anchor, double minSize,
                              double maxSize) {
    // In a parallel view an object's depth does not change its size on the screen, so the anchor
    // plays no part there.
    const double distance = container.IsPerspective()
                                ? (container.GetEyePosition() - anchor).length()
                                : (container.GetEyePosition() - container.GetLookAtCentre()).length();
    // With a distance of 10 and a height-to-distance ratio of 0.5 the view is 5 high and the size
    // is 0.2 * 5 = 1. Bounds of 0.1 and 0.8 would cut that to 0.8.
    return std::max(minSize, std::min(maxSize, 0.2 * distance * container.GetHeightToDistance()));
}

// --- Base --------------------------------------------------------------------------------------

ZEPIllustrator::ZEPIllustrator(ZEPContainer* container, ZEPWidgetBase* widget, double maxDrawSize,
                               double minDrawSize, ZEPCompositeObject* parent, bool constructionFlag,
                               bool part)
    : ZEPCompositeObject(container, parent, constructionFlag, part), m_widget(widget),
      m_maxDrawSize(maxDrawSize), m_minDrawSize(minDrawSize) {}

ZEPIllustrator::~ZEPIllustrator() = default;

// The base has no constraint to offer and leaves the caller's flag as it was.
osgManipulator::Projector* ZEPIllustrator::CreateProjector(osg::View*, bool&) {
    return nullptr;
}

// True also promises the caller a widget and an owner that are not null: the cast of a null owner
// gives null and so false. Both Update methods rely on this when they use the widget unchecked.
// Without a container only a rebuild can pass.
bool ZEPIllustrator::ShouldPlace(ZEPWidgetBase* widget, bool rebuildGeometry) const {
    const ZEPContainer* container = GetContainer();
    const bool pass = rebuildGeometry || (container != nullptr && container->IsWidgetUpdateRunning());
    return pass && widget != nullptr && dynamic_cast<ZEPLink*>(widget->GetOwner()) != nullptr;
}

// Call only after ShouldPlace has answered true, because the owner is used unchecked. Without a
// container the last size stays, which is 0.1 at the start.
void ZEPIllustrator::UpdateDrawSize(ZEPWidgetBase* widget) {
    // The owner stands where its language widget's reference frame stands: its position is the
    // point whose depth sets the size.
    if (GetContainer() != nullptr)
        m_drawSize = ScreenConstantDrawSize(*GetContainer(), widget->GetOwner()->GetPosition(), m_minDrawSize,
                                            m_maxDrawSize);
}

// --- Rotate ------------------------------------------------------------------------------------

ZEPRotateIllustrator::ZEPRotateIllustrator(ZEPContainer* container, ZEPWidgetBase* widget, double maxDrawSize,
                                           double minDrawSize, int kind, ZEPCompositeObject* parent,
                                           bool constructionFlag, bool part)
    : ZEPIllustrator(container, widget, maxDrawSize, minDrawSize, parent, constructionFlag, part),
      m_rotateWidget(widget), m_kind(kind) {}

// Defined here, not in the header, because releasing m_projector needs the full Projector type,
// which the header only declares.
ZEPRotateIllustrator::~ZEPRotateIllustrator() = default;

// The parts are made here rather than in the constructor, and take over the visibility the handle
// has at this moment.
bool ZEPRotateIllustrator::OnFirstShow() {
    BuildGeometry(GetCurrentRecord().visible);
    FinishFirstShow(*this);
    return true;
}

// Runs once; later calls return at m_built, so no part is added twice. A kind outside 0 to 4 gets
// no parts but still counts as built.
bool ZEPRotateIllustrator::BuildGeometry(bool visible) {
    if (m_built)
        return true;
    ZEPContainer* container = GetContainer();
    if (m_kind >= 0 && m_kind <= 2) {
        const RotateKind& kind = rotateKinds[m_kind];
        m_circle = new ZEPPrimitiveCircle(container, this, true);
        AddChild(m_circle);
        SetColor(kind.colour, 1.0, CommonView);
        m_circle->SetOrientation(kind.rotation);
        m_circle->SetVisible(visible, CommonView, FilterAll);
        // The arc grip is made after SetColor has run and receives the ring's colour through its
        // constructor.
        m_arcHandle = new ZEPCircleArcHandle(container, this, 0.035, 0.3, kind.colour, true, false, true);
        AddChild(m_arcHandle);
        // The same rotation as the circle's keeps the grip in the plane of the ring.
        m_arcHandle->SetRotation(kind.rotation);
        m_arcHandle->SetVisible(visible, CommonView, FilterAll);
        // Set for the rings only; kinds 3 and 4 keep the default of (1, 0, 0).
        m_axisVector = kind.axis;
    } else if (m_kind == 3 || m_kind == 4) {
        m_boundingBox = new ZEPPrimitiveBoundingBox(
            container, this, Vec3d(1.0, 0.8, 0.1),
            m_rotateWidget != nullptr ? m_rotateWidget->GetOwner() : nullptr, true);
        AddChild(m_boundingBox);
        m_boundingBox->SetVisible(visible, CommonView, FilterAll);
    }
    m_built = true;
    SetShownOnce(true);
    return true;
}

// The illustrator holds the reference and hands out a bare pointer, so a caller that keeps the
// projector beyond the illustrator's life must take a reference of its own. The flag is left
// untouched.
osgManipulator::Projector* ZEPRotateIllustrator::CreateProjector(osg::View*, bool&) {
    if (m_kind >= 0 && m_kind <= 2) {
        if (m_projector == nullptr)
            m_projector =
                new OSGCircleProjector(Vec3d(0, 0, 0), rotateKinds[m_kind].projector, GetDrawSize());
    } else if (m_kind == 3 || m_kind == 4) {
        m_projector = nullptr;
    }
    return m_projector.get();
}

// The handle follows its position during a drag as well; only the size and the grip depend on
// whether the widget is dragged. The base update runs on every call, also when nothing is placed.
void ZEPRotateIllustrator::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (ShouldPlace(m_rotateWidget, rebuildGeometry)) {
        if (m_rotateWidget->IsDragging()) {
            if (m_arcHandle != nullptr)
                m_arcHandle->SetVisible(false, InteractiveView, FilterAll);
        } else {
            // Only at rest: a ring that changed its size in mid-drag would slide away under the
            // mouse.
            UpdateDrawSize(m_rotateWidget);
            if (m_arcHandle != nullptr)
                m_arcHandle->SetVisible(GetCurrentRecord().visible, InteractiveView, FilterAll);
        }
        const double s = GetDrawSize();
        // OSG matrices act on row vectors, so the leftmost factor works first. With s = 2, a
        // quarter turn about z and position (5, 0, 0), the point (1, 0, 0) goes to (2, 0, 0), then
        // (0, 2, 0), then (5, 2, 0).
        osg::Matrixd matrix = osg::Matrixd::scale(s, s, s) * osg::Matrixd::rotate(ToQuat(GetRotation()));
        // Comes before the translation, so that it turns the ring about its own centre and not
        // about the parent's origin.
        if (m_hasAxisRotation)
            matrix = matrix * osg::Matrixd::rotate(ToQuat(m_axisRotation));
        GetTransform()->setMatrix(matrix * osg::Matrixd::translate(GetPosition()));
    }
    ZEPCompositeObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

// --- Translate ---------------------------------------------------------------------------------

ZEPTranslateIllustrator::ZEPTranslateIllustrator(ZEPContainer* container, ZEPWidgetBase* widget,
                                                 double maxDrawSize, double minDrawSize, int kind,
                                                 ZEPCompositeObject* parent, bool constructionFlag, bool part)
    : ZEPIllustrator(container, widget, maxDrawSize, minDrawSize, parent, constructionFlag, part),
      m_translateWidget(widget), m_kind(kind) {}

ZEPTranslateIllustrator::~ZEPTranslateIllustrator() = default;

bool ZEPTranslateIllustrator::OnFirstShow() {
    BuildGeometry(GetCurrentRecord().visible);
    FinishFirstShow(*this);
    return true;
}

// Like the rotate version this adds its parts once. All lengths below are for a draw size of 1;
// Update scales them, so at 0.5 an arrow is 0.5 long.
bool ZEPTranslateIllustrator::BuildGeometry(bool visible) {
    if (m_built)
        return true;
    ZEPContainer* container = GetContainer();
    if (m_kind >= 0 && m_kind <= 2) {
        m_shaft = new ZEPPrimitiveCylinder(container, this, true);
        m_head = new ZEPPrimitiveCone(container, this, true);
        AddChild(m_shaft);
        AddChild(m_head);
        m_shaft->SetRadius(0.008);
        m_shaft->SetHeight(0.88);
        m_head->SetRadius(0.04);
        m_head->SetHeight(0.12);
        SetColor(translateKinds[m_kind].colour, 1.0, CommonView);
        m_shaft->SetOrientation(arrowRotations[m_kind]);
        m_head->SetOrientation(arrowRotations[m_kind]);
        // The shaft spans 0 to 0.88, the head's base is at 0.88 and its apex at 1.0.
        m_shaft->SetPosition(UnitAxis(m_kind) * 0.44);
        // An OSG cone is placed by a point a quarter of its height above the base: 0.88 + 0.12 / 4
        // = 0.91.
        m_head->SetPosition(UnitAxis(m_kind) * 0.91);
        m_shaft->SetVisible(visible, CommonView, FilterAll);
        m_head->SetVisible(visible, CommonView, FilterAll);
    } else if (m_kind >= 3 && m_kind <= 5) {
        m_planeHandle = new ZEPPrimitiveAngleHandle(container, this, translateKinds[m_kind].colour, true);
        AddChild(m_planeHandle);
        // Kind 4 turns the marker's y side to z and kind 5 its x side to z, which gives the x-z
        // and y-z planes.
        m_planeHandle->SetOrientation(planeMarkerRotations[m_kind - 3]);
        m_planeHandle->SetVisible(visible, CommonView, FilterAll);
    }
    if (m_kind >= 0 && m_kind <= 6) {
        // The one part that kinds 0 to 6 share, and the only one of kind 6.
        m_boxHandle = new ZEPPrimitiveBoxHandle(container, this, Vec3d(1.0, 0.8, 0.2), true);
        AddChild(m_boxHandle);
        m_boxHandle->SetSize(0.07, 0.07, 0.07);
        m_boxHandle->SetPosition(translateKinds[m_kind].boxPosition);
        m_boxHandle->SetVisible(visible, CommonView, FilterAll);
    }
    m_built = true;
    SetShownOnce(true);
    return true;
}

// The held reference is replaced when a new projector is made, so a bare pointer from an earlier
// call may then be dangling unless the caller took a reference.
osgManipulator::Projector* ZEPTranslateIllustrator::CreateProjector(osg::View* view, bool& usesWidgetFrame) {
    if (m_kind >= 0 && m_kind <= 2) {
        m_projector = new osgManipulator::LineProjector(Vec3d(0, 0, 0), UnitAxis(m_kind));
    } else if (m_kind >= 3 && m_kind <= 5) {
        // The planes z = 0, y = 0 and x = 0, in the order of kinds 3, 4 and 5.
        static const osg::Plane planes[3] = {osg::Plane(0, 0, 1, 0), osg::Plane(0, 1, 0, 0),
                                             osg::Plane(1, 0, 0, 0)};
        m_projector = new osgManipulator::PlaneProjector(planes[m_kind - 3]);
    } else if (m_kind == 6 && m_translateWidget != nullptr && m_translateWidget->GetOwner() != nullptr &&
               view != nullptr && view->getCamera() != nullptr) {
        Vec3d eye;
        Vec3d centre;
        Vec3d up;
        view->getCamera()->getViewMatrixAsLookAt(eye, centre, up, 1.0);
        // Points from the scene towards the viewer. With the eye at (0, 0, 10) looking down -z the
        // centre is (0, 0, 9) and the normal (0, 0, 1); an owner at (2, 3, 4) then gives the plane
        // z = 4.
        Vec3d normal = eye - centre;
        if (normal.length() > 0.0)
            normal.normalize();
        m_projector = new osgManipulator::PlaneProjector(
            osg::Plane(normal, m_translateWidget->GetOwner()->GetPosition()));
        // Only this branch sets the flag, so the caller must initialise it. The plane here passes
        // through the owner's position, while the other kinds use lines and planes through the
        // origin.
        usesWidgetFrame = true;
    }
    return m_projector.get();
}

// Places the arrow, marker or box as the rotate version does, but without an axis rotation.
void ZEPTranslateIllustrator::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (ShouldPlace(m_translateWidget, rebuildGeometry)) {
        if (m_translateWidget->IsDragging()) {
            if (m_boxHandle != nullptr)
                m_boxHandle->SetVisibleInAllViews(false);
        } else {
            UpdateDrawSize(m_translateWidget);
            // The drag hid the grip in all views, so it is restored from the handle's own records
            // view by view, not with one value for all.
            if (m_boxHandle != nullptr)
                m_boxHandle->CopyVisibility(GetViewRecords());
        }
        const double s = GetDrawSize();
        GetTransform()->setMatrix(osg::Matrixd::scale(s, s, s) * osg::Matrixd::rotate(ToQuat(GetRotation())) *
                                  osg::Matrixd::translate(GetPosition()));
    }
    ZEPCompositeObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

} // namespace ZEP
