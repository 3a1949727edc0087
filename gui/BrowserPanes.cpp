/*
 * Builds the browser panes' trees and connects them to the application through callbacks, so the
 * trees get the selected operation without holding the application themselves. Both factory
 * methods fall back on PaneContentFactory for panes they don't handle.
 */
#include "gui/BrowserPanes.h"

#include "gui/CKivanoApp.h"
#include "gui/browser/COperationTreeView.h"
#include "gui/browser/ModelTreeWnd.h"
#include "gui/frame/OperationsPanes.h"

#include <cstring>

DockablePaneBasicWnd* BrowserPaneFactory::CreatePane(const PaneSpec& spec, QWidget* parent) {
    DockablePaneBasicWnd* pane = PaneContentFactory::CreatePane(spec, parent);
    auto* operations = dynamic_cast<OperationsPane*>(pane);
    if (operations == nullptr)
        return pane;
    // Without an application the callbacks stay unset; otherwise they hold its raw pointer, so it
    // must outlive the tree.
    OperationTreeServices services;
    if (CKivanoApp* application = m_application)
        services.setSelectedOperationName = [application](const std::string& name) {
            application->SetSelectedOperationName(name);
        };
    TreeViewServices treeServices;
    if (CKivanoApp* application = m_application)
        treeServices.selectedOperation = [application] { return application->GetSelectedOperationName(); };
    // Made without a parent and then handed to the pane, before its window is created.
    auto* tree = new COperationTreeView(nullptr, std::move(treeServices), std::move(services));
    operations->SetHostedWindow(tree);
    if (tree->CreateWindow())
        tree->ListenToUpdates();
    return pane;
}

QWidget* BrowserPaneFactory::CreateHostedWindow(const PaneSpec& spec, DockablePaneWnd* pane) {
    // The null test must come first, as strcmp may not be given a null pointer.
    if (spec.hosted == nullptr || std::strcmp(spec.hosted, "class ModelTree") != 0)
        return PaneContentFactory::CreateHostedWindow(spec, pane);
    TreeViewServices services;
    if (CKivanoApp* application = m_application)
        services.selectedOperation = [application] { return application->GetSelectedOperationName(); };
    auto* tree = new ModelTree(pane, std::move(services));
    tree->setObjectName(QStringLiteral("ModelTree"));
    // Updates and hooks are connected only once the window exists; on failure the tree is still
    // returned, without them.
    if (tree->CreateWindow()) {
        tree->ListenToUpdates();
        tree->InstallModelTreeHooks();
    }
    return tree;
}
