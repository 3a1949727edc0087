#pragma once
// The handles of the drag widgets: visible, pickable composites that the widget makes as children
// of its owner. A pick on any of their primitives finds the illustrator (FindIllustrator), which
// answers the projector that maps the mouse onto the drag's constraint (a circle, a line, a
// plane). They keep a constant size on the screen, a fifth of the view's height at the owner's
// depth within the widget's bounds, and hide their grip while their widget is dragged.
//
//   ZEPRotateIllustrator     kinds 0, 1, 2: a ring about x, y or z (a circle with an arc grip);
//                            kinds 3, 4: the free rotation, a box around the owner.
//   ZEPTranslateIllustrator  kinds 0, 1, 2: an arrow along x, y or z; 3, 4, 5: a corner marker in
//                            the x-y, x-z or y-z plane; 6: a box at the origin, dragged in the
//                            view plane. Each has a box grip.

#include "zep/scene/ZEPCompositeObject.h"

#include <osg/ref_ptr>

namespace osg {
class View;
}
namespace osgManipulator {
class Projector;
}

namespace ZEP {

class ZEPCircleArcHandle;
class ZEPPrimitiveAngleHandle;
class ZEPPrimitiveBoundingBox;
class ZEPPrimitiveBoxHandle;
class ZEPPrimitiveCircle;
class ZEPPrimitiveCone;
class ZEPPrimitiveCylinder;
class ZEPWidgetBase;

// The size that keeps a widget part a fifth of the view's height: with a perspective camera the
// height at the distance from the eye to `anchor`, else at the eye's distance to the centre it
// looks at; bounded by minSize and maxSize (minSize wins when they cross).
double ScreenConstantDrawSize(const ZEPContainer& container, const Vec3d& anchor, double minSize,
                              double maxSize);

class ZEPIllustrator : public ZEPCompositeObject {
public:
    ZEPIllustrator(ZEPContainer* container, ZEPWidgetBase* widget, double maxDrawSize, double minDrawSize,
                   ZEPCompositeObject* parent, bool constructionFlag, bool part);
    ~ZEPIllustrator() override;
    ZEPCompositeObject* FindIllustrator() override { return this; }

    // The projector of a drag with this handle; null here.
    virtual osgManipulator::Projector* CreateProjector(osg::View* view, bool& usesWidgetFrame);
    virtual ZEPWidgetBase* GetWidget() const { return m_widget; }
    virtual void SetWidget(ZEPWidgetBase* widget) { m_widget = widget; }
    virtual bool BuildGeometry(bool visible) { return true; }

    double GetDrawSize() const { return m_drawSize; }
    double GetMaxDrawSize() const { return m_maxDrawSize; }
    double GetMinDrawSize() const { return m_minDrawSize; }

protected:
    // Whether the widget pass or a rebuild asks the handle to follow its owner, and the owner is
    // a scene object of a model drawing.
    bool ShouldPlace(ZEPWidgetBase* widget, bool rebuildGeometry) const;
    void UpdateDrawSize(ZEPWidgetBase* widget);
    void SetDrawSize(double size) { m_drawSize = size; }

private:
    ZEPWidgetBase* m_widget;
    double m_drawSize = 0.1;
    double m_maxDrawSize;
    double m_minDrawSize;
};

class ZEPRotateIllustrator : public ZEPIllustrator {
public:
    ZEPRotateIllustrator(ZEPContainer* container, ZEPWidgetBase* widget, double maxDrawSize,
                         double minDrawSize, int kind, ZEPCompositeObject* parent, bool constructionFlag,
                         bool part);
    ~ZEPRotateIllustrator() override;
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    bool OnFirstShow() override;
    // Kinds 0 to 2: one circle projector, made on the first call and kept; kinds 3, 4: none.
    osgManipulator::Projector* CreateProjector(osg::View* view, bool& usesWidgetFrame) override;
    bool BuildGeometry(bool visible) override;

    int GetKind() const { return m_kind; }
    void SetAxisNumber(int axisNumber) { m_axisNumber = axisNumber; }
    int GetAxisNumber() const { return m_axisNumber; }
    Vec3d GetAxisVector() const { return m_axisVector; }
    // The rotation of the frame this axis turns in (set from the angles of the axes before it).
    void SetAxisRotation(const EulerParameters& rotation) {
        m_axisRotation = rotation;
        m_hasAxisRotation = true;
    }
    bool HasAxisRotation() const { return m_hasAxisRotation; }
    EulerParameters GetAxisRotation() const { return m_axisRotation; }
    ZEPPrimitiveCircle* GetCircle() const { return m_circle; }
    ZEPCircleArcHandle* GetArcHandle() const { return m_arcHandle; }
    ZEPPrimitiveBoundingBox* GetBoundingBoxHandle() const { return m_boundingBox; }

private:
    ZEPWidgetBase* m_rotateWidget;
    osg::ref_ptr<osgManipulator::Projector> m_projector;
    int m_kind;
    ZEPPrimitiveCircle* m_circle = nullptr;
    ZEPPrimitiveBoundingBox* m_boundingBox = nullptr;
    ZEPCircleArcHandle* m_arcHandle = nullptr;
    int m_axisNumber = 0;
    Vec3d m_axisVector{1.0, 0.0, 0.0};
    bool m_hasAxisRotation = false;
    EulerParameters m_axisRotation{1.0, 0.0, 0.0, 0.0};
    bool m_built = false;
};

class ZEPTranslateIllustrator : public ZEPIllustrator {
public:
    ZEPTranslateIllustrator(ZEPContainer* container, ZEPWidgetBase* widget, double maxDrawSize,
                            double minDrawSize, int kind, ZEPCompositeObject* parent, bool constructionFlag,
                            bool part);
    ~ZEPTranslateIllustrator() override;
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    bool OnFirstShow() override;
    // A new projector on every call (the held one is replaced): a line along the kind's axis, the
    // kind's plane, or for kind 6 the plane through the owner facing the camera of the view.
    osgManipulator::Projector* CreateProjector(osg::View* view, bool& usesWidgetFrame) override;
    bool BuildGeometry(bool visible) override;

    int GetKind() const { return m_kind; }
    ZEPPrimitiveCylinder* GetShaft() const { return m_shaft; }
    ZEPPrimitiveCone* GetHead() const { return m_head; }
    ZEPPrimitiveAngleHandle* GetPlaneHandle() const { return m_planeHandle; }
    ZEPPrimitiveBoxHandle* GetBoxHandle() const { return m_boxHandle; }

private:
    ZEPWidgetBase* m_translateWidget;
    osg::ref_ptr<osgManipulator::Projector> m_projector;
    int m_kind;
    ZEPPrimitiveCylinder* m_shaft = nullptr;
    ZEPPrimitiveCone* m_head = nullptr;
    ZEPPrimitiveAngleHandle* m_planeHandle = nullptr;
    ZEPPrimitiveBoxHandle* m_boxHandle = nullptr;
    bool m_built = false;
};

} // namespace ZEP
