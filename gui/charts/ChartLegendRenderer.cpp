/*
 * Turns rows of chart series into one picture by way of a hidden OpenGL context. Render makes the
 * context on its first call, sizes a frame buffer to the rows, sets the lights, then hands one
 * drawer to each series in turn, moving down a row each time. The series calls back into the
 * drawer, which issues the actual lines and markers. No projection is set, so positions are in
 * OpenGL's own -1 to 1 range, and row height and aspect are converted to it. The drawer needs the
 * context current and the frame bound.
 */
#include "gui/charts/ChartLegendRenderer.h"

#include "KivStd/charts/KivChartSerie.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_1_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurfaceFormat>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// The one line style that is drawn dashed; all other values give a solid line.
constexpr int kLineStyleHidden = 2;
enum MarkerStyle { Box = 1, Sphere = 2, Star = 3, Cross = 4, DiagonalCross = 5 };

// Draws legend samples with OpenGL 1.x into the current context; `aspect` is the picture's
// height over its width, so that markers come out square.
class GLLegendSampleDrawer : public KivChartLegendSampleDrawer {
public:
    // The row height is in picture units, where the whole picture is 2 high. The function table is
    // only referenced, so it must outlive the drawer.
    GLLegendSampleDrawer(QOpenGLFunctions_1_1& gl, double rowHeight, double aspect)
        : m_gl(gl), m_rowHeight(rowHeight), m_aspect(aspect) {}

    void DrawLine(double x0, double x1, double y, double depth, const double* rgb, double thickness,
                  int lineStyle) override {
        // With lighting off the line shows exactly its colour, since a line has no surface to
        // shade.
        m_gl.glDisable(GL_LIGHTING);
        // OpenGL rejects a width of zero or less and would keep the previous one, so thin lines
        // are raised to 1.
        m_gl.glLineWidth(static_cast<GLfloat>(std::max(1.0, thickness)));
        if (lineStyle == kLineStyleHidden) {
            // The pattern gives four pixels on, four off.
            m_gl.glLineStipple(1, 0x0F0F);
            m_gl.glEnable(GL_LINE_STIPPLE);
        }
        m_gl.glColor3d(rgb[0], rgb[1], rgb[2]);
        m_gl.glBegin(GL_LINES);
        m_gl.glVertex3d(x0, y, depth);
        m_gl.glVertex3d(x1, y, depth);
        m_gl.glEnd();
        // Switched off even after a solid line, so that no dash pattern reaches the lines of a
        // later marker.
        m_gl.glDisable(GL_LINE_STIPPLE);
        m_gl.glEnable(GL_LIGHTING);
    }

    void DrawMarker(double x, double y, double depth, const double* rgb, int markerStyle) override {
        // Three tenths of a row high on either side, as wide in pixels.
        const double hy = 0.3 * m_rowHeight;
        // The picture is 2 units wide and 2 high whatever its pixels, so the width is scaled by
        // the aspect. For rows of 20 pixels both half sizes come to 0.3 * 20 = 6 pixels.
        const double hx = hy * m_aspect;
        // Filled shapes are lit; those made of lines show their plain colour. An unknown style
        // draws nothing but still gets its lighting back at the end.
        const bool lit = markerStyle == Box || markerStyle == Sphere;
        if (!lit)
            m_gl.glDisable(GL_LIGHTING);
        m_gl.glColor3d(rgb[0], rgb[1], rgb[2]);
        // The flat shapes face the viewer; without this normal their shading would depend on
        // whatever was set last.
        m_gl.glNormal3d(0.0, 0.0, 1.0);
        switch (markerStyle) {
        case Box:
            m_gl.glBegin(GL_QUADS);
            m_gl.glVertex3d(x - hx, y - hy, depth);
            m_gl.glVertex3d(x + hx, y - hy, depth);
            m_gl.glVertex3d(x + hx, y + hy, depth);
            m_gl.glVertex3d(x - hx, y + hy, depth);
            m_gl.glEnd();
            break;
        case Sphere: {
            constexpr int segments = 24;
            m_gl.glBegin(GL_TRIANGLE_FAN);
            m_gl.glVertex3d(x, y, depth);
            // The last step repeats the angle of the first (0 and a full turn), which closes the
            // disc.
            for (int i = 0; i <= segments; ++i) {
                const double angle = 2.0 * std::numbers::pi * i / segments;
                m_gl.glVertex3d(x + hx * std::cos(angle), y + hy * std::sin(angle), depth);
            }
            m_gl.glEnd();
            break;
        }
        case Star:
        case Cross:
        case DiagonalCross:
            // An earlier DrawLine may have left a thick line width in force.
            m_gl.glLineWidth(1.0f);
            m_gl.glBegin(GL_LINES);
            // The star is both crosses together, so each test leaves out only the style that lacks
            // that pair of strokes.
            if (markerStyle != DiagonalCross) {
                Segment(x - hx, y, x + hx, y, depth);
                Segment(x, y - hy, x, y + hy, depth);
            }
            if (markerStyle != Cross) {
                Segment(x - hx, y - hy, x + hx, y + hy, depth);
                Segment(x - hx, y + hy, x + hx, y - hy, depth);
            }
            m_gl.glEnd();
            break;
        default:
            break;
        }
        m_gl.glEnable(GL_LIGHTING);
    }

private:
    // Adds two vertices only, so it must be called between glBegin(GL_LINES) and glEnd.
    void Segment(double x0, double y0, double x1, double y1, double depth) {
        m_gl.glVertex3d(x0, y0, depth);
        m_gl.glVertex3d(x1, y1, depth);
    }

    QOpenGLFunctions_1_1& m_gl;
    double m_rowHeight;
    double m_aspect;
};

// The lighting of the legend pictures: two white lights above, in front of and behind the
// picture, colour material for ambient and diffuse light, a faint highlight.
void SetUpLegendLighting(QOpenGLFunctions_1_1& gl) {
    gl.glEnable(GL_NORMALIZE);
    gl.glEnable(GL_LIGHTING);
    const GLfloat ambient[] = {0.23f, 0.23f, 0.23f, 1.0f};
    const GLfloat diffuse[] = {0.5f, 0.5f, 0.5f, 1.0f};
    const GLfloat specular[] = {0.5f, 0.5f, 0.5f, 1.0f};
    const GLfloat position0[] = {0.0f, 150.0f, -150.0f, 1.0f};
    const GLfloat position1[] = {0.0f, 150.0f, 150.0f, 1.0f};
    // OpenGL transforms a light's position by the model-view matrix in force at this call, so
    // these places hold only while that matrix is the identity.
    for (const auto& [light, position] : {std::pair{GL_LIGHT0, position0}, std::pair{GL_LIGHT1, position1}}) {
        gl.glLightfv(light, GL_AMBIENT, ambient);
        gl.glLightfv(light, GL_DIFFUSE, diffuse);
        gl.glLightfv(light, GL_SPECULAR, specular);
        gl.glLightfv(light, GL_POSITION, position);
        gl.glEnable(light);
    }
    // Lets glColor3d reach the lit markers, which would otherwise take the default grey material.
    // A marker facing the viewer gets about its full colour: 0.2 default ambient, twice 0.23 from
    // the lights, and 0.5 * 0.71 diffuse from the light in front, together about 1.01.
    gl.glEnable(GL_COLOR_MATERIAL);
    gl.glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    const GLfloat materialSpecular[] = {0.1f, 0.1f, 0.1f, 1.0f};
    gl.glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, materialSpecular);
    gl.glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 128.0f);
    gl.glEnable(GL_DITHER);
    gl.glShadeModel(GL_SMOOTH);
    gl.glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    gl.glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
}

} // namespace

// What is kept between renderings. The frame belongs to the context and can only be freed while
// that is current. Once failed is set, later renderings give up at once instead of trying again.
struct ChartLegendRenderer::Context {
    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<QOpenGLFramebufferObject> frame;
    bool failed = false;
};

ChartLegendRenderer::ChartLegendRenderer() = default;

// The frame must go while its context is current, hence before the members end by themselves.
ChartLegendRenderer::~ChartLegendRenderer() {
    if (m_context != nullptr && m_context->context.isValid() &&
        m_context->context.makeCurrent(&m_context->surface)) {
        m_context->frame.reset();
        m_context->context.doneCurrent();
    }
}

QImage ChartLegendRenderer::Render(const std::vector<std::pair<const KivChartSerie*, int>>& rows, int width,
                                   int rowHeight) {
    // The product is tested in 64 bits before it is narrowed: 200,000,000 rows of 20 pixels would
    // not fit an int.
    if (rows.empty() || width <= 0 || rowHeight <= 0 ||
        static_cast<long long>(rowHeight) * static_cast<long long>(rows.size()) >
            std::numeric_limits<int>::max())
        return {};
    const int height = rowHeight * static_cast<int>(rows.size());
    if (m_context == nullptr) {
        m_context = std::make_unique<Context>();
        QSurfaceFormat format;
        format.setRenderableType(QSurfaceFormat::OpenGL);
        // glBegin, the matrix stacks and fixed lighting exist only in the compatibility profile,
        // not in a core one.
        format.setProfile(QSurfaceFormat::CompatibilityProfile);
        format.setVersion(2, 1);
        format.setDepthBufferSize(24);
        m_context->surface.setFormat(format);
        m_context->surface.create();
        m_context->context.setFormat(format);
        m_context->failed = !m_context->surface.isValid() || !m_context->context.create();
    }
    if (m_context->failed || !m_context->context.makeCurrent(&m_context->surface))
        return {};
    QOpenGLFunctions_1_1* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_1_1>(&m_context->context);
    if (gl == nullptr) {
        m_context->context.doneCurrent();
        return {};
    }
    // A frame of the right size is reused. Otherwise the old one is freed first, so that two are
    // not held at once.
    if (m_context->frame == nullptr || m_context->frame->size() != QSize(width, height)) {
        m_context->frame.reset();
        m_context->frame = std::make_unique<QOpenGLFramebufferObject>(
            width, height, QOpenGLFramebufferObject::CombinedDepthStencil);
    }
    QImage image;
    if (m_context->frame->isValid() && m_context->frame->bind()) {
        gl->glViewport(0, 0, width, height);
        SetUpLegendLighting(*gl);
        gl->glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // With three rows of 20 pixels s is 40 / 60 = 0.667, and the row centres lie at 0.667, 0
        // and -0.667.
        const double s = 2.0 * rowHeight / height;
        double y = 1.0 - s * 0.5;
        GLLegendSampleDrawer drawer(*gl, s, static_cast<double>(height) / width);
        for (const auto& [serie, row] : rows) {
            // Resetting both matrices for each row keeps a change made while drawing one series
            // from shifting the next.
            gl->glMatrixMode(GL_PROJECTION);
            gl->glLoadIdentity();
            gl->glMatrixMode(GL_MODELVIEW);
            gl->glLoadIdentity();
            // A null series leaves its row white but still takes up its height, so the later rows
            // keep their places.
            if (serie != nullptr)
                serie->DrawLegendSample(drawer, row, -0.8, y, 0.0, 1.6);
            y -= s;
        }
        gl->glFinish();
        // The picture is read while the frame and context are still in use; toImage also turns
        // OpenGL's bottom-up rows the right way up.
        image = m_context->frame->toImage().convertToFormat(QImage::Format_RGB32);
        m_context->frame->release();
    }
    m_context->context.doneCurrent();
    return image;
}
