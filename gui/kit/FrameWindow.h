#pragma once
// The main window as the windows inside it see it: the language application whose model it shows,
// its panes by id, the Information pane, the panes of the model views and of the charts, and its
// status line. The application's main window
// (CMainFrame) is the one; a pane or view finds it through FrameWindow::Find and needs to know
// nothing more of it. User-interface thread.

#include <QMainWindow>

#include <stdexcept>
#include <string>
#include <vector>

class DockablePaneBasicWnd;
class InfoPane;
class KivlangApp;

// The error of a pane or hosted window that cannot be made; it ends the frame's creation.
template <int N> class ExceptionDecl : public std::runtime_error {
public:
    explicit ExceptionDecl(std::string text) : std::runtime_error(std::move(text)) {}
};

class FrameWindow : public QMainWindow {
    Q_OBJECT
public:
    FrameWindow() = default;

    // The language application whose model the window shows; null without one.
    virtual KivlangApp* GetApplication() const = 0;
    // The pane of an id, or null.
    virtual DockablePaneBasicWnd* GetPane(int id) const = 0;
    // The "Information" pane's contents, or null.
    virtual InfoPane* GetInfoPane() const = 0;
    // Rewrites the status line from the engine's state; while replaying, at the replay's step.
    virtual void UpdateOperationStatus(int replayPosition, bool replaying) = 0;

    // The frame that `from` lies in; without one (or outside every frame) the first top-level
    // frame; null when there is none.
    static FrameWindow* Find(const QWidget* from = nullptr);

    // The model-view panes and the chart panes, in the order of creation.
    std::vector<DockablePaneBasicWnd*> modelViewPanes;
    std::vector<DockablePaneBasicWnd*> chartPanes;
};
