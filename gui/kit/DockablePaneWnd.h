#pragma once
// The docking panes of the main window. A docked pane is never torn off by a drag of its caption:
// a double click on the caption or the window-position menu floats it. A floating pane gets a
// caption of its own with close, window position and maximise buttons; maximise fills the
// available area of its screen and "Restore Down" gives the earlier rectangle back. A pane's
// object name comes from its id, so that saved window states find it again.

#include <QDockWidget>
#include <QRect>

#include <string>
#include <vector>

class QMenu;
class QToolButton;

// The caption of a floating pane.
class CustomMultiPaneFrameWnd : public QWidget {
    Q_OBJECT
public:
    // Caption buttons, as bits of a mask.
    enum : unsigned { ButtonPin = 0x1, ButtonClose = 0x2, ButtonPosition = 0x4, ButtonMaximise = 0x8 };
    // Window states.
    enum : int { StateNormal = 1, StateMaximised = 3 };

    explicit CustomMultiPaneFrameWnd(QDockWidget* pane);
    // Rebuilds the buttons: maximise and window position first, then close (when the pane can be
    // closed). Pin has no meaning here.
    void SetCaptionButtons(unsigned mask);
    // The buttons' object names, left to right: "maximise", "position", "close".
    std::vector<QString> GetCaptionButtonNames() const;
    int GetWindowState() const { return m_state; }
    // Maximise or restore, as the maximise button does.
    void ToggleMaximise();
    QToolButton* GetMaximiseButton() const { return m_maximise; }
    // The window-position menu: dock the pane again, or hide it.
    QMenu* GetPositionMenu() const { return m_positionMenu; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QDockWidget* m_pane;
    QToolButton* m_maximise = nullptr;
    QMenu* m_positionMenu = nullptr;
    QRect m_savedRect;
    int m_state = StateNormal;
};

class DockablePaneBasicWnd : public QDockWidget {
    Q_OBJECT
public:
    DockablePaneBasicWnd(const QString& caption, int id, QWidget* parent);
    int GetId() const { return m_id; }

    // The pane's own part of a window layout (the profile, its index and the pane's id), written
    // when the layout is saved and read back once the pane exists when it is loaded; true when it
    // went well. Panes that keep nothing of their own answer true.
    virtual bool SaveState(const std::u16string& profile, int index, unsigned int id);
    virtual bool LoadState(const std::u16string& profile, int index, unsigned int id);
    // Shows its data again, as the main window's RefreshAllViews asks of the view panes; nothing
    // for other panes.
    virtual void Refresh() {}
    // The caption of the pane while it floats; null while docked.
    CustomMultiPaneFrameWnd* GetFloatingCaption() const { return m_caption; }

private:
    void OnFloatingChanged(bool floating);

    int m_id;
    CustomMultiPaneFrameWnd* m_caption = nullptr;
};

// A pane that hosts one window, which fills its client area.
class DockablePaneWnd : public DockablePaneBasicWnd {
    Q_OBJECT
public:
    using DockablePaneBasicWnd::DockablePaneBasicWnd;
    void SetHostedWindow(QWidget* window);
    QWidget* GetHostedWindow() const { return widget(); }
};
