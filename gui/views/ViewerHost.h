#pragma once
// ViewerHost: what binds a 3-D view window to its OpenSceneGraph viewer. Every model view (and,
// later, every chart view) draws through one: a single-threaded viewer on an embedded graphics
// window that draws into the window's own OpenGL context, the scene container whose scene it
// shows, and an offscreen capture camera with its image for snapshots and image series. Model
// views show the application's shared scene container; a chart view's host makes a container
// of its own and deletes it with itself.
//
// All operations run on the user-interface thread, with the window's context current for
// CreateViewer and the frames.
//
// The viewer's scene is a group of the host's own, made with the viewer, whose one child is the
// scene root shown (none while no scene is): a new scene takes the place of the old one under
// it, and the viewer goes over a graph only to draw it (OpenSceneGraph walks the whole graph
// that becomes a viewer's scene data, which, for a large model, every load's first frame would
// pay). A new scene's OpenGL objects are made as the frames first draw them, not all at once at
// its first frame (which a whole pass over the scene would do). The group's cull callback
// (ZEP::ZEPDrawnOnlyCull) keeps the cull out of the parts of the scene that draw nothing.

#include <osg/ref_ptr>

#include <memory>

class KivObject;
class KivlangApp;
class QWidget;
namespace osg {
class Camera;
class Group;
class Image;
class Node;
} // namespace osg
namespace osgViewer {
class GraphicsWindowEmbedded;
class Viewer;
} // namespace osgViewer
namespace ZEP {
class ZEPContainer;
class ZEPPickHandler;
} // namespace ZEP

class ViewerHost {
public:
    // `chart` is the chart a chart view shows, null for a model view; with a chart the host makes
    // and owns its container, without one it takes the application's scene container (which may
    // not exist yet: AttachScene asks again). The desktop's settings are those of `application`.
    ViewerHost(QWidget* view, KivObject* chart, KivlangApp* application = nullptr);
    ~ViewerHost();
    ViewerHost(const ViewerHost&) = delete;
    ViewerHost& operator=(const ViewerHost&) = delete;

    // Makes the viewer and its embedded graphics window of the window's size, multisampled by
    // the desktop's "AntiAlias" setting (SamplesForAntiAlias); true when the window was made.
    bool CreateViewer(int width, int height);
    // Makes the capture camera (frame-buffer object, 512 x 512, clearing colour and depth, a
    // slave of the viewer that draws nothing until a capture enables it) and its image.
    void CreateCaptureCamera();
    // Makes the container's root node the viewer's scene.
    void AttachScene();
    // While a load builds the next model, the scene of the model closed before (cleared from the
    // container, shown no more) is let go: the viewer shows none until AttachScene, and the
    // scene, which may be large, goes once the user interface has handled the events waiting now
    // (while the worker goes on with the load), at the latest with the viewer's context. A
    // chart view's own scene stays.
    void LetGoOfClosedScene();
    // Builds the scene the view shows in its container: a chart view's chart anew, with the
    // view aids around it (overlay text, pivot point, trackball, zoom box); for a model view the
    // application's model scene with the model view's aids, when the model's data is free to
    // read and the scene is not built yet. True when the container then holds a built scene.
    bool CreateViewScene();
    // Stops the viewer and lets go of everything; an owned container goes too.
    void DestroyViewer();
    // Ends the viewer, its graphics window and its cameras while the window's context, which is
    // about to end, is current: what they made in it (the scene's buffers, textures and programs,
    // the state's record of what is bound and enabled) goes with it. The container and its scene
    // stay; CreateViewer and CreateCaptureCamera make the viewer of the window's next context.
    void EndViewerContext();

    // The "AntiAlias" setting of a chart view's or a model view's kind ("Chart_View" inside
    // "Chart", or "Model_View") in the application's settings; 0 without the desktop's settings.
    static int AntiAliasSetting(bool chart, KivlangApp* application);
    // The multisampling of an "AntiAlias" value: below 1 none, above 15 sixteen, else as given.
    static int SamplesForAntiAlias(int antiAlias);

    // The language application whose model and settings the view shows; null without one.
    KivlangApp* GetApplication() const { return m_application; }
    osgViewer::Viewer* GetViewer() const { return m_viewer.get(); }
    osgViewer::GraphicsWindowEmbedded* GetGraphicsWindow() const { return m_window.get(); }
    osg::Camera* GetMainCamera() const { return m_mainCamera.get(); }
    osg::Camera* GetCaptureCamera() const { return m_captureCamera.get(); }
    osg::Image* GetCaptureImage() const { return m_captureImage.get(); }
    osg::Node* GetSceneRoot() const { return m_sceneRoot.get(); }
    // The viewer's scene data: the group whose child is GetSceneRoot (null without a viewer).
    osg::Group* GetSceneHolder() const { return m_sceneHolder.get(); }
    ZEP::ZEPContainer* GetContainer() const { return m_container; }
    KivObject* GetChart() const { return m_chart; }
    // The view window the host draws into.
    QWidget* GetView() const { return m_view; }
    // The view's mouse handler, made with the host and registered with each viewer it makes.
    ZEP::ZEPPickHandler* GetPickHandler() const { return m_pickHandler.get(); }
    bool OwnsContainer() const { return m_ownsContainer; }
    // Width over height of the window when the viewer was made; 1.0 until then, and kept when
    // the window had no height.
    double GetAspectRatio() const { return m_aspectRatio; }
    // The samples the graphics window was asked for.
    int GetSamples() const { return m_samples; }

private:
    ZEP::ZEPContainer* FindContainer();
    // Has the camera's frames make the scene's OpenGL objects as they first draw them, never in
    // a pass over the whole scene.
    static void DrawOnFirstUse(osg::Camera& camera);
    // Puts the scene root (none when null) under the viewer's scene group.
    void ShowInViewer(osg::Node* root);

    QWidget* m_view;
    osg::ref_ptr<ZEP::ZEPPickHandler> m_pickHandler;
    std::unique_ptr<osgViewer::Viewer> m_viewer;
    osg::ref_ptr<osg::Node> m_sceneRoot;
    osg::ref_ptr<osg::Group> m_sceneHolder;
    // The scene let go of, until it goes (m_alive tells the posted release whether the host is
    // still there).
    osg::ref_ptr<osg::Node> m_closedRoot;
    std::shared_ptr<ViewerHost*> m_alive = std::make_shared<ViewerHost*>(this);
    osg::ref_ptr<osg::Camera> m_mainCamera;
    osg::ref_ptr<osg::Camera> m_captureCamera;
    osg::ref_ptr<osg::Image> m_captureImage;
    osg::ref_ptr<osgViewer::GraphicsWindowEmbedded> m_window;
    ZEP::ZEPContainer* m_container = nullptr;
    KivObject* m_chart;
    KivlangApp* m_application;
    bool m_ownsContainer;
    double m_aspectRatio = 1.0;
    int m_samples = 0;
};
