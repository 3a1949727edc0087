#pragma once
// A stand-in for the model view's pick handler in tests: a camera made from a ZEP::ZEPView, the
// frame passes with that camera's state, and a drag driven exactly in the widget protocol's
// calling order (picked handle, projector, local-to-world, projection of the pointer, press,
// drags with the remembered point, release), each step under the scene lock as the view holds it.

#include "zep/interaction/ZEPWidget.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPFrameUpdate.h"
#include "zep/scene/ZEPView.h"

#include <osg/Camera>
#include <osg/View>
#include <osg/Viewport>
#include <osgManipulator/Dragger>
#include <osgManipulator/Projector>

#include <mutex>

namespace zeptest {

class WidgetDragDriver {
public:
    // A perspective camera at `distance` on +z looking at the origin, `width` x `height` pixels.
    WidgetDragDriver(ZEP::ZEPContainer& container, float distance = 10.0f, int width = 400, int height = 300)
        : m_container(container) {
        m_view.distance = distance;
        m_view.focalDistance = distance;
        m_view.focalHeight = 0.4f * distance;
        m_view.SetViewport(0, 0, width, height);
        const ZEP::ZEPSnapFrame frame = m_view.Snap(width, height);
        m_camera = new osg::Camera;
        m_camera->setViewMatrix(ZEP::SnapViewMatrix(frame));
        m_camera->setProjectionMatrix(ZEP::SnapProjectionMatrix(frame));
        m_camera->setViewport(0, 0, width, height);
        m_osgView = new osg::View;
        m_osgView->setCamera(m_camera.get());
        m_state.eyePosition = ZEP::Vec3d(0.0, 0.0, distance);
        m_state.lookAtCentre = ZEP::Vec3d(0.0, 0.0, 0.0);
        m_state.heightToDistance = static_cast<double>(m_view.focalHeight) / m_view.focalDistance;
        m_state.perspective = true;
        m_state.viewportWidth = width;
        m_state.viewportHeight = height;
    }

    osg::Camera* Camera() const { return m_camera.get(); }
    osg::View* View() const { return m_osgView.get(); }
    const ZEP::ViewportState& CameraState() const { return m_state; }

    // The window point (pixels from the lower left) of a world point.
    osg::Vec3d WindowPoint(const ZEP::Vec3d& world) const {
        return world * m_camera->getViewMatrix() * m_camera->getProjectionMatrix() *
               m_camera->getViewport()->computeWindowMatrix();
    }

    // One frame's update with this camera; `dataLock` as the model view hands it.
    ZEP::FramePasses Frame(ADataLock* dataLock = nullptr, bool modelPass = false) {
        ZEP::FrameRequest request;
        request.camera = m_state;
        request.dataLock = dataLock;
        request.modelPass = modelPass;
        return ZEP::RunFramePasses(m_container, request);
    }

    // Press on the handle at the window point; false when the widget gave no projector or the
    // projection failed.
    bool Press(ZEP::ZEPWidget* widget, ZEP::ZEPIllustrator* handle, const osg::Vec3d& window) {
        std::lock_guard<ZEP::ZEPContainer> lock(m_container);
        m_widget = widget;
        m_handle = handle;
        widget->SetPickedIllustrator(handle);
        ZEP::Vec3d point;
        if (!Project(window, point))
            return false;
        widget->Press(point);
        m_remembered = m_usesWidgetFrame ? point * widget->GetWorldToLocal() : point;
        return true;
    }

    // A move with the button down to the window point.
    bool DragTo(const osg::Vec3d& window) {
        std::lock_guard<ZEP::ZEPContainer> lock(m_container);
        ZEP::Vec3d point;
        if (m_widget == nullptr || !Project(window, point))
            return false;
        if (m_usesWidgetFrame)
            point = point * m_widget->GetWorldToLocal();
        m_remembered = m_widget->Drag(m_remembered, point);
        return true;
    }

    void Release() {
        std::lock_guard<ZEP::ZEPContainer> lock(m_container);
        if (m_widget == nullptr)
            return;
        m_widget->Release(m_remembered);
        m_widget->SetPickedIllustrator(nullptr);
        m_widget = nullptr;
        m_handle = nullptr;
    }

    ZEP::Vec3d Remembered() const { return m_remembered; }

private:
    bool Project(const osg::Vec3d& window, ZEP::Vec3d& point) {
        m_usesWidgetFrame = false;
        osgManipulator::Projector* projector =
            m_widget->CreateProjector(m_osgView.get(), m_handle, m_usesWidgetFrame);
        if (projector == nullptr)
            return false;
        const osg::Matrixd localToWorld = m_widget->GetLocalToWorld();
        if (!m_usesWidgetFrame)
            projector->setLocalToWorld(localToWorld);
        osgManipulator::PointerInfo pointer;
        pointer.reset();
        pointer.setCamera(m_camera.get());
        pointer.setMousePosition(static_cast<float>(window.x()), static_cast<float>(window.y()));
        return projector->project(pointer, point);
    }

    ZEP::ZEPContainer& m_container;
    ZEP::ZEPView m_view;
    osg::ref_ptr<osg::Camera> m_camera;
    osg::ref_ptr<osg::View> m_osgView;
    ZEP::ViewportState m_state;
    ZEP::ZEPWidget* m_widget = nullptr;
    ZEP::ZEPIllustrator* m_handle = nullptr;
    ZEP::Vec3d m_remembered;
    bool m_usesWidgetFrame = false;
};

} // namespace zeptest
