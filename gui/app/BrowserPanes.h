#pragma once
// The main window's pane contents that the model browser gives: the model tree in the "Model"
// pane, the operation tree in the "Operations" pane, the six component trees ("Components",
// "Muscles", "Segments", "Kinematics", "Forces", "Data Files") and the file tree in the "Files"
// pane, each on the update bus; the model tree also shows objects for the rest of the program,
// the file tree locates files for the editor. The other panes are the frame's own. The main
// window of the application makes its panes here.

#include "gui/app/CMainFrame.h"

#include <vector>

class CKivanoApp;
class CModelView;

// The model views of the frame's "Model View" panes, in pane order: where the component trees'
// view actions go.
std::vector<CModelView*> FrameModelViews(const CMainFrame& frame);

// The pane of a row in the frame of the application: the model views and charts (where the
// platform draws with OpenGL), the file, globals, functions and class trees, the operations pane
// with its tree, the settings, properties and data view panes with the model browser's grids
// and properties tree; the frame's own (MakeFramePane) for the other rows.
DockablePaneBasicWnd* MakeBrowserPane(const PaneSpec& spec, CMainFrame& frame, CKivanoApp& application);
// The window a pane of the frame hosts: a component tree, the project tree or the model tree by
// the row's class; a placeholder (MakePlaceholderWindow) for a class the browser does not make.
QWidget* MakeBrowserHostedWindow(const PaneSpec& spec, DockablePaneWnd* pane, CMainFrame& frame,
                                 CKivanoApp& application);
