#pragma once
// CModelViewPane: a "Model View" pane of the main window. It shows one model view under a row of
// two toolbars: the view toolbar (activity, property window, the navigation modes, the fixed
// orientations and the view-action history) and the video toolbar (record, stop, export and the
// REC counter). The toolbars' commands go to the view. The pane keeps the view's properties
// ("ModelViewProperties") with the window layout, shows the recording state of the view's image
// series, and answers the Copy command while it holds the keyboard focus.
//
// For the desktop's sources only: it is a Qt widget.

#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/Messages.h"
#include "gui/kit/UpdateManager.h"

#include <QSize>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CModelView;
class CVideoRecorderToolBar;
class QTimer;
class ToolBar;
struct ModelViewServices;

class CModelViewPane : public DockablePaneBasicWnd {
    Q_OBJECT
public:
    static constexpr const char* ClassName = "CModelViewPane";
    // The toolbars' resources and the id of the recording indicator's timer.
    static constexpr int ViewToolBarId = 135;
    static constexpr int VideoToolBarId = 221;
    static constexpr int RecordingTimerId = 101;
    static constexpr int RecordingTimerPeriodMs = 500;

    // The pane with its view and toolbars, the view on the pane's update group, the Copy route
    // registered.
    CModelViewPane(const QString& caption, int id, QWidget* parent, const ModelViewServices& services);
    ~CModelViewPane() override;

    CModelView& GetView() const { return *m_view; }
    ToolBar& GetViewToolBar() const { return *m_viewToolBar; }
    CVideoRecorderToolBar& GetVideoToolBar() const { return *m_videoToolBar; }
    UpdateController& GetUpdateController() { return m_updateController; }
    // The recording indicator's timer; running only while a recording runs.
    QTimer& GetRecordingTimer() const { return *m_recordingTimer; }

    // The button order of the two toolbars, 0 for a separator.
    static const std::vector<int>& ViewToolBarButtons();
    static const std::vector<int>& VideoToolBarButtons();
    // The image strip of a toolbar (ViewToolBarId or VideoToolBarId) at a resolution step; 0 for
    // a step outside 0 to 8.
    static int ToolBarImageId(int toolBarId, int step);

    // The view's properties written as the pane's record, then the layout's own state.
    bool SaveState(const std::u16string& profile, int index, unsigned int id) override;
    // The pane's record read back into the view's properties, then the layout's own state.
    bool LoadState(const std::u16string& profile, int index, unsigned int id) override;
    // The view evaluates its properties again and redraws.
    void Refresh() override;

    // A recording of the view's image series starts or stops: the video toolbar's counter and
    // the blink timer follow.
    void SetRecording(bool on);
    // The Copy command: the view copies its picture when the pane holds the focus (1); 0 leaves
    // the command to other handlers.
    int OnCopy(unsigned int commandId);
    // Lays out the toolbars side by side at the top and the view below the taller one, over a
    // client area of cx by cy.
    void OnSize(int cx, int cy);
    // A tick of the recording timer.
    void OnTimer(int timerId);

    // Runs when the pane's Copy is taken; the view's copy of its picture unless a test sets
    // another.
    void SetCopyHandler(std::function<void()> handler) { m_copyHandler = std::move(handler); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool CreatePaneToolBar(ToolBar& toolBar, const std::vector<int>& buttons, int imageId);

    UpdateController m_updateController;
    Messages m_messages;
    QWidget* m_client;
    CModelView* m_view;
    ToolBar* m_viewToolBar;
    CVideoRecorderToolBar* m_videoToolBar;
    QTimer* m_recordingTimer;
    int m_timerId = 0;
    std::function<void()> m_copyHandler;
};
