#pragma once
// ModelViewSurface: the OpenGL window a model view (or a chart view) draws into, made when the
// view is first to be seen. It is a window of its own, embedded over the whole of the view (its
// holder, a child widget of the view, carries it), so that the main window stays a plain window:
// a window holding an OpenGL widget is composed through OpenGL at each repaint of any of its
// widgets, which costs a software rasteriser much of the time it draws the status line, and Qt
// would make the main window anew when its first OpenGL widget appeared. The surface hands its
// context's start, its paints and its size changes to the view, which owns it, and passes the
// mouse, the wheel and the keys to the view.
//
// For the desktop's sources only: it is a Qt window.

#include <QOpenGLWindow>

class CModelView;

class ModelViewSurface : public QOpenGLWindow {
public:
    // The surface of `view`, multisampled as `format` says.
    ModelViewSurface(CModelView& view, const QSurfaceFormat& format);
    ~ModelViewSurface() override;

    // Whether the surface has painted once: its context and its frame buffer are made.
    bool HasPainted() const { return m_painted; }
    // A paint asked for by the view: the view's paint runs. A paint that only shows the surface
    // again (uncovered, mapped anew) shows the picture its frame buffer keeps, unless the view
    // missed a frame meanwhile or the surface changed its size.
    void AskPaint();

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int width, int height) override;
    bool event(QEvent* event) override;

private:
    CModelView& m_view;
    bool m_painted = false;
    bool m_asked = false;
    bool m_resized = false;
};
