#include "gui/views/ViewerHost.h"

#include "KivStd/scene/KivSceneHost.h"
#include "Kivlang/ADataLock.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivlangApp.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/ZavuvSettingsFolders.h"
#include "gui/views/ZEPPickHandler.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPDrawnOnlyCull.h"

#include <QTimer>

#include <osg/Camera>
#include <osg/Group>
#include <osg/Image>
#include <osg/Node>
#include <osg/Notify>
#include <osgViewer/GraphicsWindow>
#include <osgViewer/Renderer>
#include <osgViewer/Viewer>

#include <chrono>
#include <thread>

int ViewerHost::AntiAliasSetting(bool chart, KivlangApp* app) {
    auto* root = app != nullptr ? dynamic_cast<KivWinGUISettingsRoot*>(app->GetSettingsRoot(true)) : nullptr;
    if (root == nullptr)
        return 0;
    if (chart)
        return root->Chart->Chart_View->AntiAlias->Data()[0];
    return root->Model_View->AntiAlias->Data()[0];
}

ViewerHost::ViewerHost(QWidget* view, KivObject* chart, KivlangApp* application)
    : m_view(view), m_chart(chart), m_application(application), m_ownsContainer(chart != nullptr),
      m_samples(SamplesForAntiAlias(AntiAliasSetting(chart != nullptr, application))) {
    m_pickHandler = new ZEP::ZEPPickHandler(this);
    if (m_ownsContainer)
        m_container = new ZEP::ZEPContainer();
    else
        m_container = FindContainer();
}

ViewerHost::~ViewerHost() {
    m_alive.reset();
    DestroyViewer();
}

ZEP::ZEPContainer* ViewerHost::FindContainer() {
    KivSceneHost* host = KivSceneHost::Get();
    return host != nullptr ? host->PeekSceneContainer() : nullptr;
}

int ViewerHost::SamplesForAntiAlias(int antiAlias) {
    if (antiAlias < 1)
        return 0;
    if (antiAlias > 15)
        return 16;
    return antiAlias;
}

bool ViewerHost::CreateViewer(int width, int height) {
    m_viewer = std::make_unique<osgViewer::Viewer>();
    osg::setNotifyLevel(osg::ALWAYS);
    m_viewer->setThreadingModel(osgViewer::ViewerBase::SingleThreaded);
    m_viewer->setKeyEventSetsDone(0);
    // The viewer draws into the window's context, which the widget makes current; it never
    // changes the thread's current context itself.
    m_viewer->setReleaseContextAtEndOfFrameHint(false);

    osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits;
    traits->x = 0;
    traits->y = 0;
    traits->width = width;
    traits->height = height;
    if (height != 0)
        m_aspectRatio = static_cast<double>(width) / height;
    traits->windowDecoration = false;
    traits->supportsResize = true;
    traits->red = traits->green = traits->blue = traits->alpha = 8;
    traits->doubleBuffer = true;
    traits->sharedContext = nullptr;
    traits->samples = m_samples;
    traits->sampleBuffers = m_samples != 0 ? 1 : 0;
    m_window = new osgViewer::GraphicsWindowEmbedded(traits.get());
    if (!m_window->valid())
        return false;

    m_mainCamera = m_viewer->getCamera();
    m_mainCamera->setGraphicsContext(m_window.get());
    m_mainCamera->setReferenceFrame(osg::Transform::ABSOLUTE_RF);
    m_mainCamera->setViewport(new osg::Viewport(traits->x, traits->y, traits->width, traits->height));
    // The view sets the projection and view matrices itself at every frame.
    m_mainCamera->setProjectionResizePolicy(osg::Camera::FIXED);
    m_viewer->setCameraManipulator(nullptr);
    m_viewer->addEventHandler(m_pickHandler.get());
    m_sceneHolder = new osg::Group;
    // The cull goes only into the parts of the scene that draw something.
    m_sceneHolder->setCullCallback(new ZEP::ZEPDrawnOnlyCull);
    m_viewer->setSceneData(m_sceneHolder.get());
    DrawOnFirstUse(*m_mainCamera);
    ShowInViewer(m_sceneRoot.get());
    return true;
}

void ViewerHost::DrawOnFirstUse(osg::Camera& camera) {
    // A viewer's first frame would otherwise make the OpenGL objects of its whole scene, hidden
    // drawings and all, before it draws.
    if (auto* renderer = dynamic_cast<osgViewer::Renderer*>(camera.getRenderer()))
        renderer->setCompileOnNextDraw(false);
}

void ViewerHost::ShowInViewer(osg::Node* root) {
    if (!m_viewer || m_sceneHolder == nullptr)
        return;
    if (m_sceneHolder->getNumChildren() == 1 && m_sceneHolder->getChild(0) == root)
        return;
    m_sceneHolder->removeChildren(0, m_sceneHolder->getNumChildren());
    // What the cull found in the scene shown so far goes with it: the cull holds none of a scene
    // let go of.
    if (auto* cull = dynamic_cast<ZEP::ZEPDrawnOnlyCull*>(m_sceneHolder->getCullCallback()))
        cull->Forget();
    if (root == nullptr)
        return;
    // The scene's OpenGL objects are made as the frames first draw them: a drawing that stays
    // hidden (most of a large model's) never makes any.
    m_sceneHolder->addChild(root);
}

void ViewerHost::CreateCaptureCamera() {
    if (!m_viewer)
        return;
    m_captureCamera = new osg::Camera;
    m_captureCamera->setGraphicsContext(m_window.get());
    m_captureCamera->setRenderTargetImplementation(osg::Camera::FRAME_BUFFER_OBJECT);
    m_captureCamera->setReferenceFrame(osg::Transform::ABSOLUTE_RF);
    m_captureCamera->setViewport(0, 0, 512, 512);
    m_captureCamera->setClearMask(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    m_viewer->addSlave(m_captureCamera.get(), true);
    DrawOnFirstUse(*m_captureCamera);
    m_captureCamera->setNodeMask(0);
    m_captureImage = new osg::Image;
}

void ViewerHost::AttachScene() {
    if (m_container == nullptr)
        m_container = FindContainer();
    if (m_container == nullptr)
        return;
    // The first to attach builds the node; everyone else shares it.
    osg::Node* root = m_container->AttachRootNode();
    m_sceneRoot = root != nullptr ? root : m_container->GetRootNode();
    ShowInViewer(m_sceneRoot.get());
}

void ViewerHost::LetGoOfClosedScene() {
    if (m_ownsContainer || m_sceneRoot == nullptr || m_closedRoot != nullptr)
        return;
    ShowInViewer(nullptr);
    m_closedRoot = std::move(m_sceneRoot);
    m_sceneRoot = nullptr;
    QTimer::singleShot(0, m_view, [alive = std::weak_ptr<ViewerHost*>(m_alive)] {
        if (const std::shared_ptr<ViewerHost*> host = alive.lock())
            (*host)->m_closedRoot = nullptr;
    });
}

bool ViewerHost::CreateViewScene() {
    if (m_chart != nullptr) {
        if (m_container == nullptr)
            return false;
        m_container->ClearScene();
        // The chart scene's definitions and view history walk the model's main folder.
        return ZEP::BuildObjectScene(m_container, m_chart,
                                     m_application != nullptr ? &m_application->GetMainFolder() : nullptr);
    }
    // The application builds the shared scene on the first request after a load; it reads the
    // model, so only while the worker does not hold the model's data.
    KivSceneHost* host = KivSceneHost::Get();
    if (host == nullptr)
        return false;
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    ADataLock* dataLock = engine != nullptr ? &engine->GetDataLock() : nullptr;
    if (dataLock == nullptr || dataLock->try_lock()) {
        m_container = host->GetSceneContainer();
        if (dataLock != nullptr)
            dataLock->unlock();
    } else if (m_container == nullptr) {
        m_container = host->PeekSceneContainer();
    }
    return m_container != nullptr && m_container->IsSceneBuilt();
}

void ViewerHost::DestroyViewer() {
    if (m_viewer) {
        m_viewer->setDone(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_viewer->stopThreading();
    }
    if (m_ownsContainer) {
        delete m_container;
        m_ownsContainer = false;
    }
    m_container = nullptr;
    m_window = nullptr;
    m_captureImage = nullptr;
    m_captureCamera = nullptr;
    m_mainCamera = nullptr;
    m_sceneRoot = nullptr;
    m_closedRoot = nullptr;
    m_sceneHolder = nullptr;
    m_viewer.reset();
}

void ViewerHost::EndViewerContext() {
    if (!m_viewer)
        return;
    // The viewer closes its graphics window as it goes, which releases every GL object of the
    // scene and of the cameras in the context current now; a scene let go of, no longer the
    // viewer's, releases its own first.
    if (m_closedRoot != nullptr && m_window != nullptr)
        m_closedRoot->releaseGLObjects(m_window->getState());
    m_closedRoot = nullptr;
    m_captureImage = nullptr;
    m_captureCamera = nullptr;
    m_mainCamera = nullptr;
    m_window = nullptr;
    m_viewer.reset();
    m_sceneHolder = nullptr;
}
