#pragma once
// AOffscreenRenderer: draws a scene without a window, for the camera recorders, which write an
// image of the model at every recorded step, and for the tests that look at rendered pixels. It
// keeps one single-buffered pixel-buffer context on the X display (Xvfb will do), one
// single-threaded viewer whose camera draws into a frame-buffer object, and the image that every
// frame is read back into (RGB, or RGBA with the alpha option; the bottom row first, rows packed
// without gaps).
//
// Multisampling: with samples above 0 the scene is drawn into a multisampled frame buffer of its
// own, which is resolved (blitted) into the single-sampled one that the image is read from, so
// that edges get the intermediate colours of the covered samples. The count is limited to what
// the context offers (GL_MAX_SAMPLES).
//
// The context, camera, image and viewer are made once; a frame changes only the matrices and the
// clear colour. The image's format and the multisampling can be changed afterwards without a new
// context (SetAttachment).

#include <osg/Matrixd>
#include <osg/Vec3d>
#include <osg/Vec4>
#include <osg/ref_ptr>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace osg {
class Camera;
class GraphicsContext;
class Image;
class Node;
} // namespace osg
namespace osgViewer {
class Viewer;
}

namespace ZEP {

class ZEPContainer;

class AOffscreenRenderer {
public:
    AOffscreenRenderer(int width, int height, bool alpha, int samples);
    ~AOffscreenRenderer();
    AOffscreenRenderer(const AOffscreenRenderer&) = delete;
    AOffscreenRenderer& operator=(const AOffscreenRenderer&) = delete;

    // The X display the context is made on ("host:display.screen"); empty, the default, for the
    // one DISPLAY names. Takes effect at the next CreateContext.
    void SetDisplayName(std::string name) { m_displayName = std::move(name); }
    // Makes the context, the viewer, its frame-buffer camera and the image, and realises the
    // viewer: true when all of that worked. False without an X display (DISPLAY unset or
    // empty, and no display name set) or when the display gives no pixel-buffer context.
    bool CreateContext();
    // Gives the camera a new image of the same size, RGBA with `alpha` and RGB otherwise, drawn
    // with `samples` multisamples (0 none), in the context made before: the next frame sets the
    // camera's frame buffers up again. False before a successful CreateContext.
    bool SetAttachment(bool alpha, int samples);
    // The largest width and height a frame may have in this context (the smaller of the render
    // buffer and viewport limits); 0 before a successful CreateContext. A frame of a larger
    // picture is refused.
    int GetMaxSize() const { return m_maxSize; }
    bool HasAlpha() const { return m_alpha; }
    // The scene container's root node becomes the viewer's scene (AttachRootNode, or the node a
    // model view attached before).
    void AttachScene(ZEPContainer& container);
    // Any node as the viewer's scene (tests, benchmarks).
    void SetScene(osg::Node* scene);
    // The viewer's scene; null before AttachScene or SetScene.
    osg::Node* GetScene() const { return m_sceneRoot.get(); }
    // Near and far planes as the projection gives them (on), or computed from the scene's bounds
    // each frame (off, the default: a recorder's orthographic far plane is a nominal one).
    void SetKeepNearFar(bool keep);

    // Draws one frame with these matrices on the clear colour (r, g, b; alpha 0) and reads it
    // back into the image. False before a successful CreateContext and for a picture larger than
    // GetMaxSize (nothing is drawn then).
    bool RenderFrame(const osg::Matrixd& projection, const osg::Matrixd& view, const osg::Vec4& clearColour);
    // Detaches the image, stops the viewer and releases the context.
    void Shutdown();

    const osg::Image* GetImage() const { return m_image.get(); }
    osgViewer::Viewer* GetViewer() const { return m_viewer.get(); }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // The sample count drawn with: 0 without multisampling, else the asked count limited to the
    // context's largest (known after the first frame).
    int GetSamples() const { return m_samples; }

    // The red, green and blue bytes of a pixel of the last frame, (0, 0) the bottom left.
    std::array<std::uint8_t, 3> Pixel(int x, int y) const;
    // The window coordinates of a point under the last frame's matrices.
    osg::Vec3d WindowPoint(const osg::Vec3d& point) const;
    // The nodes on the path to the nearest drawable under a window point (empty when none is
    // hit), as the last frame drew them.
    std::vector<osg::Node*> Pick(double x, double y) const;
    // The node paths to every drawable under a window point, nearest first (empty when none is
    // hit), as the last frame drew them.
    std::vector<std::vector<osg::Node*>> PickAll(double x, double y) const;

private:
    class MultisampleDraw;

    // Allocates the image for the size and alpha choice and attaches it to the camera, directly
    // or through the multisampled frame buffers.
    void Attach();
    // Releases the multisampled frame buffers and detaches the image.
    void Detach();

    int m_width;
    int m_height;
    bool m_alpha;
    int m_samples;
    osg::ref_ptr<osgViewer::Viewer> m_viewer;
    osg::ref_ptr<osg::Node> m_sceneRoot;
    osg::ref_ptr<osg::Camera> m_camera;
    osg::ref_ptr<osg::Image> m_image;
    osg::ref_ptr<osg::GraphicsContext> m_context;
    osg::ref_ptr<MultisampleDraw> m_multisample;
    osg::Matrixd m_view;
    osg::Matrixd m_projection;
    std::string m_displayName;
    int m_maxSize = 0;
};

} // namespace ZEP
