#include "gui/views/ModelViewSurface.h"

#include "gui/views/CModelView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPlatformSurfaceEvent>

ModelViewSurface::ModelViewSurface(CModelView& view, const QSurfaceFormat& format)
    // A frame that the time budget skips leaves the last picture in place.
    : QOpenGLWindow(QOpenGLWindow::PartialUpdateBlit), m_view(view) {
    setObjectName(QStringLiteral("ModelViewSurface"));
    setFormat(format);
}

ModelViewSurface::~ModelViewSurface() {
    // As the surface goes, Qt makes its context current and binds the frame buffer that the first
    // paint makes: a surface that never painted, or whose window went first, lets its context go
    // beforehand, as when its window ends.
    if (!m_painted || handle() == nullptr) {
        QPlatformSurfaceEvent end(QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed);
        QOpenGLWindow::event(&end);
    }
}

void ModelViewSurface::initializeGL() {
    m_view.initializeGL();
}

void ModelViewSurface::AskPaint() {
    m_asked = true;
    update();
}

void ModelViewSurface::paintGL() {
    if (m_painted && !m_asked && !m_resized && !m_view.GetDrawing().IsFrameMissed())
        return;
    m_painted = true;
    m_asked = false;
    m_resized = false;
    m_view.paintGL();
}

void ModelViewSurface::resizeGL(int width, int height) {
    // The frame buffer is made anew at the new size.
    m_resized = true;
    m_view.resizeGL(width, height);
}

bool ModelViewSurface::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // The view covers the surface: the positions are the view's own.
        return QCoreApplication::sendEvent(&m_view, event);
    case QEvent::Expose:
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::Resize:
        // A paint or a size that reaches the surface while it has no window (before the view's
        // window makes it, after the main window closing took it) has nothing to draw into: the
        // context is made with the window.
        if (handle() == nullptr)
            return true;
        return QOpenGLWindow::event(event);
    default:
        return QOpenGLWindow::event(event);
    }
}
