#pragma once
// The main window's pane contents that the model browser gives: the model tree in the "Model"
// pane, the operation tree in the "Operations" pane, the six component trees ("Components",
// "Muscles", "Segments", "Kinematics", "Forces", "Data Files") and the file tree in the "Files"
// pane, each on the update bus; the model tree also shows objects for the rest of the program,
// the file tree locates files for the editor. The other panes are the frame's own.

#include "gui/app/CMainFrame.h"

#include <vector>

class CKivanoApp;
class CModelView;

// The model views of the frame's "Model View" panes, in pane order: where the component trees'
// view actions go.
std::vector<CModelView*> FrameModelViews(const CMainFrame& frame);

class BrowserPaneFactory : public PaneContentFactory {
public:
    explicit BrowserPaneFactory(CKivanoApp* application = nullptr) : m_application(application) {}
    DockablePaneBasicWnd* CreatePane(const PaneSpec& spec, QWidget* parent) override;
    QWidget* CreateHostedWindow(const PaneSpec& spec, DockablePaneWnd* pane) override;

private:
    CKivanoApp* m_application;
};
