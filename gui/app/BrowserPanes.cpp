/*
 * Builds the contents of the main window's panes and wires them to the application and the frame
 * with callbacks. MakeBrowserPane chooses a pane by the row's id and leaves unmatched rows to
 * MakeFramePane, while MakeBrowserHostedWindow chooses a window by the class text of the row. Both
 * fill service structures with lambdas, so a tree asks for the selected operation when it needs it
 * and holds no copy that could go stale. The callbacks that look up model views or charts watch
 * the frame through a QPointer and give an empty result once it is destroyed.
 */
#include "gui/app/BrowserPanes.h"

#include "gui/app/CKivanoApp.h"
#include "gui/app/LoadModelInGui.h"
#include "gui/browser/BrowserPaneGrids.h"
#include "gui/browser/CExpTreePropertiesView.h"
#include "gui/browser/CFileTreeView.h"
#include "gui/browser/COperationTreeView.h"
#include "gui/browser/ClassTreePane.h"
#include "gui/browser/GlobalTreePanes.h"
#include "gui/browser/KeyClassTables.h"
#include "gui/browser/ModelComponentTree.h"
#include "gui/browser/ModelTreeWnd.h"
#include "gui/browser/ModelViewTargets.h"
#include "gui/browser/ObjectContextMenu.h"
#include "gui/charts/CChartPane.h"
#include "gui/charts/ChartPaneGrids.h"
#include "gui/charts/ChartPaneList.h"
#include "gui/editor/CExpScriptFrm.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/OperationsPanes.h"
#include "gui/project/CProjectTreeView.h"
#include "gui/views/CModelView.h"
#include "gui/views/CModelViewPane.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QPointer>

#include <cstring>
#include <memory>
#include <vector>

namespace {
// The chart panes of the main window that are not hidden, in its order, with their captions.
std::vector<ChartPaneEntry> ShownChartPanes(const CMainFrame& frame) {
    std::vector<ChartPaneEntry> entries;
    // The cast passes over entries that are no CChartPane, such as the panes made instead of
    // charts on a platform without OpenGL. isHidden is Qt's explicit hide state, not visibility: a
    // pane that was shown inside a parent not on screen still counts.
    for (DockablePaneBasicWnd* pane : frame.chartPanes) {
        auto* chartPane = dynamic_cast<CChartPane*>(pane);
        if (chartPane != nullptr && !chartPane->isHidden())
            entries.push_back({chartPane->windowTitle().toStdString(), chartPane});
    }
    return entries;
}

// Whether the window system makes OpenGL contexts, which the model views and charts draw with;
// asked once. A platform without them (Qt's offscreen platform) gets the panes' placeholders
// instead of views that cannot draw.
// Whether the model and chart views can be made: an OpenGL context can be created, on a platform
// that composes OpenGL widgets into its windows. Qt's raster-only platforms (offscreen, minimal,
// vnc, linuxfb) do not, even where the display beside them gives contexts.
bool PlatformHasOpenGL() {
    // The first call fixes the answer for the whole run. It has to come after the application
    // object exists, because a QOpenGLContext cannot be created before that.
    static const bool has = [] {
        const QString platform = QGuiApplication::platformName();
        for (const char* rasterOnly : {"offscreen", "minimal", "vnc", "linuxfb"})
            if (platform == QLatin1String(rasterOnly))
                return false;
        QOpenGLContext context;
        return context.create();
    }();
    return has;
}
} // namespace

DockablePaneBasicWnd* MakeBrowserPane(const PaneSpec& spec, CMainFrame& frame, CKivanoApp& application) {
    QWidget* parent = &frame;
    const bool views = PlatformHasOpenGL();
    // Both id ranges depend on OpenGL. Without it they match none of the id checks meant for views
    // and charts and reach MakeFramePane below, so row 2002 on the offscreen platform becomes
    // whatever pane the frame makes for it.
    if (views && spec.id >= 2001 && spec.id <= 2004) {
        ModelViewServices services;
        services.application = frame.GetApplication();
        // The application is captured by reference here and in the other services, so it must
        // outlive the panes that hold these callbacks.
        services.addIdleFunction = [&application](std::function<bool()> callback) {
            return application.GetIdle().AddIdleFunction(0, std::move(callback));
        };
        services.removeIdleFunction = [&application](std::int64_t id) {
            application.GetIdle().RemoveIdleFunction(id);
        };
        return new CModelViewPane(QString::fromUtf8(spec.caption), spec.id, parent, services);
    }
    if (views && spec.id >= 3001 && spec.id <= 3004) {
        // Every chart pane made sets the provider again. That does no harm, since the lambda holds
        // only the frame and lists its panes at each call: the four panes of one frame set four
        // equal providers.
        auto* pane = new CChartPane(QString::fromUtf8(spec.caption), spec.id, parent, MakeChartPaneWindows,
                                    frame.GetApplication());
        // The plot menus reach the chart panes of the newest main window.
        SetChartPaneProvider([watched = QPointer<CMainFrame>(&frame)] {
            return watched.isNull() ? std::vector<ChartPaneEntry>() : ShownChartPanes(*watched);
        });
        return pane;
    }
    if (spec.id == CFileTreeView::PaneId) {
        auto* files = new CFileTreeView(QString::fromUtf8(spec.caption), parent);
        files->ListenToUpdates();
        // The hook is a free function and not bound to this view, so the editor gains it when a
        // file pane is made.
        GetScriptFrameHooks().locateFileInFilesTree = LocateFileInFilesTree;
        return files;
    }
    if (spec.id == GlobalsTreePane::PaneId)
        return new GlobalsTreePane(QString::fromUtf8(spec.caption), parent);
    if (spec.id == GlobalFunctionsTreePane::PaneId)
        return new GlobalFunctionsTreePane(QString::fromUtf8(spec.caption), parent);
    if (spec.id == ClassTreePane::PaneId)
        return new ClassTreePane(
            QString::fromUtf8(spec.caption), parent,
            std::vector<const KivRuntimeClass*>(KeyClasses().begin(), KeyClasses().end()));
    DockablePaneBasicWnd* pane = MakeFramePane(spec, frame, MakeBrowserPaneGrid, MakePropertiesTree);
    // Only the operations pane gets a tree here; the cast tells it from the other panes of
    // MakeFramePane, which are returned as they came.
    auto* operations = dynamic_cast<OperationsPane*>(pane);
    if (operations == nullptr)
        return pane;
    OperationTreeServices services;
    // This writes the name that selectedOperation below reads, so the tree and the application
    // work on one selection.
    services.setSelectedOperationName = [&application](const std::string& name) {
        application.SetSelectedOperationName(name);
    };
    TreeViewServices treeServices;
    treeServices.selectedOperation = [&application] { return application.GetSelectedOperationName(); };
    // The language application is read from the frame now and kept by value. The frame must have
    // it before its panes are made, as a later change would not reach this tree.
    treeServices.application = [language = frame.GetApplication()] { return language; };
    auto* tree = new COperationTreeView(nullptr, std::move(treeServices), std::move(services));
    operations->SetHostedWindow(tree);
    // The tree is put into its pane before its window is created, and it listens to updates only
    // when that creation succeeded.
    if (tree->CreateWindow())
        tree->ListenToUpdates();
    return pane;
}

std::vector<CModelView*> FrameModelViews(const CMainFrame& frame) {
    std::vector<CModelView*> views;
    // A missing pane is skipped and a pane without model views adds nothing, so the result can be
    // empty. With 2002 missing, the views of 2001, 2003 and 2004 follow each other without a gap;
    // an index in the list is therefore no pane number.
    for (const int id : {2001, 2002, 2003, 2004})
        if (DockablePaneBasicWnd* pane = frame.GetPane(id))
            for (CModelView* view : pane->findChildren<CModelView*>())
                views.push_back(view);
    return views;
}

namespace {

// The component tree of one of the six component panes, with its classes and mode.
ModelComponentTree* MakeComponentTree(const PaneSpec& spec, DockablePaneWnd* pane, CMainFrame& frame,
                                      CKivanoApp& application) {
    // The row's hosted text must not be null here, which the caller checks. Null as the result
    // means "not a component tree" and lets the caller try the other classes.
    const bool filtered = std::strcmp(spec.hosted, "class ModelComponentTreeFiltered") == 0;
    if (!filtered && std::strcmp(spec.hosted, "class ModelComponentTree") != 0)
        return nullptr;
    TreeViewServices services;
    services.application = [language = frame.GetApplication()] { return language; };
    ComponentTreeServices componentServices;
    componentServices.majorGroups = &MajorGroupClasses();
    services.selectedOperation = [&application] { return application.GetSelectedOperationName(); };
    services.postTask = [&application](std::function<void()> task) {
        application.GetIdle().PostTask(std::move(task));
    };
    componentServices.addIdleFunction = [&frame](std::function<bool()> poll) {
        return frame.AddIdleFunction(std::move(poll));
    };
    // The view actions go to the frame's model views.
    auto targets = std::make_shared<ModelViewTargets>([watched = QPointer<CMainFrame>(&frame)] {
        return watched.isNull() ? std::vector<CModelView*>() : FrameModelViews(*watched);
    });
    // The lambda shares ownership of the targets, so the plain pointer it returns stays valid as
    // long as the tree keeps this service.
    componentServices.viewTargets = [targets]() -> ComponentViewTargets* { return targets.get(); };
    // The class text decides only between the filtered and the plain tree; the pane id decides
    // which model classes it shows. A new component pane therefore needs both a hosted text and an
    // entry for its id.
    const std::vector<const KivRuntimeClass*> found = ComponentTreeClasses(spec.id);
    ComponentClassSet classes(found.begin(), found.end());
    ModelComponentTree* tree =
        filtered ? new ModelComponentTreeFiltered(std::move(classes), ComponentTreeFilterMode, pane,
                                                  std::move(services), std::move(componentServices))
                 : new ModelComponentTree(std::move(classes), ComponentTreeFilterMode, pane,
                                          std::move(services), std::move(componentServices));
    tree->setObjectName(QString::fromUtf8(spec.caption));
    // A tree whose window could not be created is still returned, but it receives no updates.
    if (tree->CreateWindow())
        tree->ListenToUpdates();
    return tree;
}

// The project tree of the "Projects" pane, its item views acting on the frame's panes.
CProjectTreeView* MakeProjectTree(DockablePaneWnd* pane, CMainFrame& frame, CKivanoApp& application) {
    TreeViewServices services;
    services.application = [language = frame.GetApplication()] { return language; };
    ProjectTreeServices projectServices;
    services.selectedOperation = [&application] { return application.GetSelectedOperationName(); };
    projectServices.lastLoadedMainFile = [&application] { return application.GetMainFile(); };
    projectServices.items.loadModel = [](const std::string& path, const char* argument) {
        LoadModelInGui(path.c_str(), 0, argument);
    };
    // One watched pointer is copied into the callbacks below. Qt clears each copy when the frame
    // is destroyed, and that is why each callback tests it first.
    QPointer<CMainFrame> watched(&frame);
    projectServices.items.modelViews = [watched] {
        return watched.isNull() ? std::vector<CModelView*>() : FrameModelViews(*watched);
    };
    // With the frame gone the caller gets a null handle and its callback is not registered, so it
    // must not count on being polled.
    projectServices.items.addIdleFunction = [watched](std::function<bool()> callback) {
        return watched.isNull() ? std::unique_ptr<OnIdleFunction>()
                                : watched->AddIdleFunction(std::move(callback));
    };
    projectServices.items.showModelViewPane = [watched] {
        if (!watched.isNull() && !watched->modelViewPanes.empty())
            ShowPaneOnScreen(watched->modelViewPanes.front());
    };
    // The first chart pane the user shows, else the first, brought on screen.
    projectServices.items.chartPane = [watched]() -> CChartPane* {
        if (watched.isNull())
            return nullptr;
        // With the first pane hidden and the second shown, the second is returned and nothing
        // moves. With all hidden, the first is brought on screen and returned. Null comes back
        // when the frame is gone, has no chart panes, or its first one is no CChartPane.
        const std::vector<ChartPaneEntry> shown = ShownChartPanes(*watched);
        if (!shown.empty())
            return shown.front().pane;
        auto* first =
            watched->chartPanes.empty() ? nullptr : dynamic_cast<CChartPane*>(watched->chartPanes.front());
        if (first != nullptr)
            ShowPaneOnScreen(first);
        return first;
    };
    auto* tree = new CProjectTreeView(pane, std::move(services), std::move(projectServices));
    tree->CreateWindow();
    return tree;
}

} // namespace

// The component trees are tried first because MakeComponentTree answers null for other classes. A
// row without a class text skips both comparisons and ends at the placeholder, so strcmp does not
// see a null pointer.
QWidget* MakeBrowserHostedWindow(const PaneSpec& spec, DockablePaneWnd* pane, CMainFrame& frame,
                                 CKivanoApp& application) {
    if (spec.hosted != nullptr)
        if (ModelComponentTree* tree = MakeComponentTree(spec, pane, frame, application))
            return tree;
    if (spec.hosted != nullptr && std::strcmp(spec.hosted, "class CProjectTreeView") == 0)
        return MakeProjectTree(pane, frame, application);
    if (spec.hosted == nullptr || std::strcmp(spec.hosted, "class ModelTree") != 0)
        return MakePlaceholderWindow(spec, pane);
    TreeViewServices services;
    services.selectedOperation = [&application] { return application.GetSelectedOperationName(); };
    services.application = [language = frame.GetApplication()] { return language; };
    auto* tree = new ModelTree(pane, std::move(services));
    tree->setObjectName(QStringLiteral("ModelTree"));
    // The object menu's view actions go to the frame's model views.
    auto targets = std::make_shared<ModelViewTargets>([watched = QPointer<CMainFrame>(&frame)] {
        return watched.isNull() ? std::vector<CModelView*>() : FrameModelViews(*watched);
    });
    tree->viewTargets = [targets]() -> ComponentViewTargets* { return targets.get(); };
    // Updates and hooks wait for a created window, so the rest of the program is not led to a tree
    // that has none.
    if (tree->CreateWindow()) {
        tree->ListenToUpdates();
        tree->InstallModelTreeHooks();
    }
    return tree;
}
