#include "zep/output/AOffscreenRenderer.h"

#include "zep/scene/ZEPContainer.h"

#include <osg/Camera>
#include <osg/GLExtensions>
#include <osg/GraphicsContext>
#include <osg/Image>
#include <osg/Notify>
#include <osgUtil/IntersectionVisitor>
#include <osgUtil/LineSegmentIntersector>
#include <osgUtil/RenderStage>
#include <osgUtil/SceneView>
#include <osgViewer/Renderer>
#include <osgViewer/Viewer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#ifndef GL_MAX_SAMPLES
#define GL_MAX_SAMPLES 0x8D57
#endif
#ifndef GL_RGBA8
#define GL_RGBA8 0x8058
#endif
#ifndef GL_MAX_RENDERBUFFER_SIZE
#define GL_MAX_RENDERBUFFER_SIZE 0x84E8
#endif
#ifndef GL_DEPTH_COMPONENT24
#define GL_DEPTH_COMPONENT24 0x81A6
#endif

namespace ZEP {

namespace {
constexpr int kContextAttempts = 3;
}

// The multisampled drawing: before the camera draws, a multisampled frame buffer (colour and
// depth render buffers) is bound, so that the scene is drawn into it; after it has drawn, the
// samples are resolved by a blit into a single-sampled frame buffer, whose pixels are read into
// the image. The frame buffers are made at the first frame, in the context of the drawing.
class AOffscreenRenderer::MultisampleDraw : public osg::Referenced {
public:
    MultisampleDraw(osg::Image* image, int width, int height, int samples)
        : m_image(image), m_width(width), m_height(height), m_samples(samples) {}

    struct Begin : osg::Camera::DrawCallback {
        explicit Begin(MultisampleDraw* owner) : owner(owner) {}
        void operator()(osg::RenderInfo& info) const override { owner->BindForDrawing(info); }
        MultisampleDraw* owner;
    };
    struct End : osg::Camera::DrawCallback {
        explicit End(MultisampleDraw* owner) : owner(owner) {}
        void operator()(osg::RenderInfo& info) const override { owner->ResolveAndRead(info); }
        MultisampleDraw* owner;
    };

    int Samples() const { return m_samples; }

    void BindForDrawing(osg::RenderInfo& info) {
        osg::GLExtensions* gl = info.getState()->get<osg::GLExtensions>();
        if (m_drawBuffer == 0)
            MakeBuffers(*gl);
        gl->glBindFramebuffer(GL_FRAMEBUFFER_EXT, m_drawBuffer);
    }

    void ResolveAndRead(osg::RenderInfo& info) {
        osg::GLExtensions* gl = info.getState()->get<osg::GLExtensions>();
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER_EXT, m_drawBuffer);
        gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER_EXT, m_resolveBuffer);
        gl->glBlitFramebuffer(0, 0, m_width, m_height, 0, 0, m_width, m_height, GL_COLOR_BUFFER_BIT,
                              GL_NEAREST);
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER_EXT, m_resolveBuffer);
        glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, m_width, m_height, m_image->getPixelFormat(), GL_UNSIGNED_BYTE, m_image->data());
        m_image->dirty();
        gl->glBindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
    }

    // Deletes the buffers; needs the context current.
    void Release(osg::GLExtensions& gl) {
        if (m_drawBuffer == 0)
            return;
        gl.glDeleteFramebuffers(1, &m_drawBuffer);
        gl.glDeleteFramebuffers(1, &m_resolveBuffer);
        GLuint renderBuffers[3] = {m_colour, m_depth, m_resolveColour};
        gl.glDeleteRenderbuffers(3, renderBuffers);
        m_drawBuffer = m_resolveBuffer = 0;
    }

private:
    void MakeBuffers(osg::GLExtensions& gl) {
        GLint largest = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &largest);
        m_samples = std::clamp(m_samples, 1, std::max(1, static_cast<int>(largest)));
        gl.glGenRenderbuffers(1, &m_colour);
        gl.glBindRenderbuffer(GL_RENDERBUFFER_EXT, m_colour);
        gl.glRenderbufferStorageMultisample(GL_RENDERBUFFER_EXT, m_samples, GL_RGBA8, m_width, m_height);
        gl.glGenRenderbuffers(1, &m_depth);
        gl.glBindRenderbuffer(GL_RENDERBUFFER_EXT, m_depth);
        gl.glRenderbufferStorageMultisample(GL_RENDERBUFFER_EXT, m_samples, GL_DEPTH_COMPONENT24, m_width,
                                            m_height);
        gl.glGenFramebuffers(1, &m_drawBuffer);
        gl.glBindFramebuffer(GL_FRAMEBUFFER_EXT, m_drawBuffer);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                                     m_colour);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                     m_depth);

        gl.glGenRenderbuffers(1, &m_resolveColour);
        gl.glBindRenderbuffer(GL_RENDERBUFFER_EXT, m_resolveColour);
        gl.glRenderbufferStorage(GL_RENDERBUFFER_EXT, GL_RGBA8, m_width, m_height);
        gl.glGenFramebuffers(1, &m_resolveBuffer);
        gl.glBindFramebuffer(GL_FRAMEBUFFER_EXT, m_resolveBuffer);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                                     m_resolveColour);
        gl.glBindRenderbuffer(GL_RENDERBUFFER_EXT, 0);
    }

    osg::Image* m_image;
    int m_width;
    int m_height;
    int m_samples;
    GLuint m_colour = 0, m_depth = 0, m_resolveColour = 0;
    GLuint m_drawBuffer = 0, m_resolveBuffer = 0;
};

AOffscreenRenderer::AOffscreenRenderer(int width, int height, bool alpha, int samples)
    : m_width(width), m_height(height), m_alpha(alpha), m_samples(std::max(0, samples)) {}

AOffscreenRenderer::~AOffscreenRenderer() {
    Shutdown();
}

bool AOffscreenRenderer::CreateContext() {
    // Without an X display there is no GLX pixel buffer; asking for one would fall back to ":0".
    const char* display = std::getenv("DISPLAY");
    if (m_displayName.empty() && (display == nullptr || *display == '\0'))
        return false;
    m_viewer = new osgViewer::Viewer;
    // OpenSceneGraph's own notes would only repeat what the recorder reports.
    osg::setNotifyLevel(osg::ALWAYS);
    m_viewer->setThreadingModel(osgViewer::Viewer::SingleThreaded);
    // The viewer leaves the calling thread's processor affinity alone (it would pin the worker
    // to the first processor for the rest of the run).
    m_viewer->setUseConfigureAffinity(false);

    osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits;
    if (m_displayName.empty())
        traits->readDISPLAY();
    else
        traits->setScreenIdentifier(m_displayName);
    traits->setUndefinedScreenDetailsToDefaultScreen();
    traits->x = 0;
    traits->y = 0;
    traits->width = m_width;
    traits->height = m_height;
    traits->windowDecoration = false;
    // The pixel buffer keeps 8 alpha bits also for RGB pictures: Mesa's GLX under Xvfb fails now
    // and then to make a pixel buffer without alpha (about one in three test runs, measured),
    // never one with. The picture's own format (the image) decides whether alpha is read.
    traits->red = traits->green = traits->blue = traits->alpha = 8;
    traits->pbuffer = true;
    traits->doubleBuffer = false;
    traits->sharedContext = nullptr;
    // Mesa's GLX under a loaded Xvfb refuses a pixel buffer now and then and gives the next one:
    // a few tries before giving up.
    for (int attempt = 0; attempt < kContextAttempts && (m_context == nullptr || !m_context->valid());
         ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_context = osg::GraphicsContext::createGraphicsContext(traits.get());
    }
    if (m_context == nullptr || !m_context->valid()) {
        m_context = nullptr;
        m_viewer = nullptr;
        return false;
    }

    m_camera = m_viewer->getCamera();
    m_camera->setGraphicsContext(m_context.get());
    m_camera->setViewport(0, 0, m_width, m_height);
    Attach();
    m_viewer->setCameraManipulator(nullptr);
    m_viewer->realize();
    if (!m_viewer->isRealized()) {
        Shutdown();
        return false;
    }
    // The limits of this context's frame buffers.
    if (m_context->makeCurrent()) {
        GLint renderBuffer = 0;
        GLint viewport[2] = {0, 0};
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderBuffer);
        glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
        m_maxSize = std::min(
            {static_cast<int>(renderBuffer), static_cast<int>(viewport[0]), static_cast<int>(viewport[1])});
        m_context->releaseContext();
    }
    return true;
}

void AOffscreenRenderer::Attach() {
    m_image = new osg::Image;
    const GLenum format = m_alpha ? GL_RGBA : GL_RGB;
    m_image->allocateImage(m_width, m_height, 1, format, GL_UNSIGNED_BYTE, 1);
    m_image->setInternalTextureFormat(format);
    if (m_samples > 0) {
        // The camera draws into the frame buffer that the callbacks bind (see MultisampleDraw).
        m_multisample = new MultisampleDraw(m_image.get(), m_width, m_height, m_samples);
        m_camera->setRenderTargetImplementation(osg::Camera::FRAME_BUFFER);
        m_camera->setDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
        m_camera->setReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
        m_camera->setInitialDrawCallback(new MultisampleDraw::Begin(m_multisample.get()));
        m_camera->setFinalDrawCallback(new MultisampleDraw::End(m_multisample.get()));
    } else {
        m_camera->setRenderTargetImplementation(osg::Camera::FRAME_BUFFER_OBJECT);
        m_camera->setDrawBuffer(GL_FRONT);
        m_camera->setReadBuffer(GL_FRONT);
        m_camera->attach(osg::Camera::COLOR_BUFFER, m_image.get());
    }
}

void AOffscreenRenderer::Detach() {
    if (m_multisample != nullptr && m_context != nullptr && m_context->makeCurrent()) {
        m_multisample->Release(*m_context->getState()->get<osg::GLExtensions>());
        m_context->releaseContext();
    }
    if (m_camera != nullptr) {
        m_camera->detach(osg::Camera::COLOR_BUFFER);
        m_camera->setInitialDrawCallback(nullptr);
        m_camera->setFinalDrawCallback(nullptr);
    }
    m_multisample = nullptr;
}

bool AOffscreenRenderer::SetAttachment(bool alpha, int samples) {
    if (m_viewer == nullptr || m_camera == nullptr)
        return false;
    Detach();
    m_alpha = alpha;
    m_samples = std::max(0, samples);
    Attach();
    // The renderer set the camera's frame buffers up at its first frame: it does so again, and
    // the frame-buffer object made for the old image goes.
    if (auto* renderer = dynamic_cast<osgViewer::Renderer*>(m_camera->getRenderer())) {
        for (unsigned int i = 0; i < 2; ++i) {
            osgUtil::SceneView* sceneView = renderer->getSceneView(i);
            osgUtil::RenderStage* stage = sceneView != nullptr ? sceneView->getRenderStage() : nullptr;
            if (stage == nullptr)
                continue;
            stage->setCameraRequiresSetUp(true);
            stage->setFrameBufferObject(nullptr);
            stage->setMultisampleResolveFramebufferObject(nullptr);
        }
    }
    return true;
}

void AOffscreenRenderer::AttachScene(ZEPContainer& container) {
    osg::Node* root = container.AttachRootNode();
    SetScene(root != nullptr ? root : container.GetRootNode());
}

void AOffscreenRenderer::SetScene(osg::Node* scene) {
    m_sceneRoot = scene;
    if (m_viewer != nullptr)
        m_viewer->setSceneData(scene);
}

void AOffscreenRenderer::SetKeepNearFar(bool keep) {
    if (m_camera != nullptr)
        m_camera->setComputeNearFarMode(keep ? osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR
                                             : osg::CullSettings::COMPUTE_NEAR_FAR_USING_BOUNDING_VOLUMES);
}

bool AOffscreenRenderer::RenderFrame(const osg::Matrixd& projection, const osg::Matrixd& view,
                                     const osg::Vec4& clearColour) {
    if (m_viewer == nullptr || m_width > m_maxSize || m_height > m_maxSize)
        return false;
    m_projection = projection;
    m_view = view;
    m_camera->setProjectionMatrix(projection);
    m_camera->setViewMatrix(view);
    m_camera->setClearColor(osg::Vec4(clearColour.r(), clearColour.g(), clearColour.b(), 0.0f));
    m_viewer->frame(USE_REFERENCE_TIME);
    if (m_multisample != nullptr)
        m_samples = m_multisample->Samples();
    return true;
}

void AOffscreenRenderer::Shutdown() {
    if (m_viewer == nullptr)
        return;
    Detach();
    m_viewer->setDone(true);
    m_viewer->stopThreading();
    m_context = nullptr;
    m_image = nullptr;
    m_maxSize = 0;
    m_camera = nullptr;
    m_sceneRoot = nullptr;
    m_viewer = nullptr;
}

std::array<std::uint8_t, 3> AOffscreenRenderer::Pixel(int x, int y) const {
    const unsigned char* data = m_image->data(x, y);
    return {data[0], data[1], data[2]};
}

osg::Vec3d AOffscreenRenderer::WindowPoint(const osg::Vec3d& point) const {
    const osg::Matrixd window =
        osg::Matrixd::translate(1.0, 1.0, 1.0) * osg::Matrixd::scale(0.5 * m_width, 0.5 * m_height, 0.5);
    return point * m_view * m_projection * window;
}

std::vector<osg::Node*> AOffscreenRenderer::Pick(double x, double y) const {
    std::vector<std::vector<osg::Node*>> paths = PickAll(x, y);
    return paths.empty() ? std::vector<osg::Node*>{} : std::move(paths.front());
}

std::vector<std::vector<osg::Node*>> AOffscreenRenderer::PickAll(double x, double y) const {
    osg::ref_ptr<osgUtil::LineSegmentIntersector> intersector =
        new osgUtil::LineSegmentIntersector(osgUtil::Intersector::WINDOW, x, y);
    osgUtil::IntersectionVisitor visitor(intersector.get());
    m_camera->accept(visitor);
    // The intersections are ordered by their distance along the ray.
    std::vector<std::vector<osg::Node*>> paths;
    for (const osgUtil::LineSegmentIntersector::Intersection& hit : intersector->getIntersections())
        paths.emplace_back(hit.nodePath.begin(), hit.nodePath.end());
    return paths;
}

} // namespace ZEP
