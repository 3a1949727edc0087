#pragma once
// The toolbars of the main window and its panes: buttons from the command actions with pictures
// cut from an image strip, scaled to the screen; label, command and menu buttons; and the shared
// pictures that tool buttons add by icon file.

#include "gui/shell/DpiHelpers.h"

#include <QAction>
#include <QToolBar>
#include <QWidgetAction>

#include <functional>
#include <string>
#include <vector>

class QMenu;
class QToolButton;

class ToolBar : public QToolBar {
    Q_OBJECT
public:
    ToolBar(const QString& title, int id, QWidget* parent);
    int GetId() const { return m_id; }

    // Buttons keep their enabled state even without a command handler.
    void SetKeepEnabledStates(bool keep) { m_keepEnabledStates = keep; }
    bool GetKeepEnabledStates() const { return m_keepEnabledStates; }
    bool HasScaledImages() const { return m_scaledImages; }

    // Sizes the bar for images of `imageSize96` at 96 dots per inch on a screen of `dpi`, whose
    // strip is `stripHeight` pixels high: the images become (size × height / size.cy, height),
    // the buttons the scaled size plus the margin of a toolbar button when locked, plus 6 pixels
    // otherwise.
    void SetImageSize(DpiSize imageSize96, bool locked, DpiPair dpi, int stripHeight);
    // Sets the scaled-images flag, sizes the bar for 16 × 16 images whose strip is `stripHeight`
    // high at the resolution, and gives the bar's buttons the cells in order.
    void LoadStripImages(const std::vector<QImage>& cells, int stripHeight, bool locked, DpiPair dpi);
    DpiSize GetButtonSize() const { return m_buttonSize; }
    DpiSize GetImageSize() const { return m_imageSize; }
    bool IsLocked() const { return m_locked; }

    // The button of a command, null when the bar has none.
    QToolButton* GetButton(int commandId) const;
    // The command ids of the bar's actions in order, 0 for a separator.
    std::vector<int> GetCommandIds() const;
    // Removes the button of a command; false when there was none.
    bool RemoveButton(int commandId);
    // The idle update of the buttons: a command without a handler (SetCommandHandler) is disabled,
    // unless the bar keeps its buttons' states; a handled one, and a button with its own callback,
    // is enabled. A command for which `ruled` answers true keeps the state its own update rule
    // gave it (set twice in one pass, the state would change back and forth, and every change
    // lays the window out and draws it again).
    void UpdateButtonStates(const std::function<bool(int commandId)>& ruled = {});
    // Applies the button size to every button; called after buttons are added.
    void ApplyButtonSize();

private:
    int m_id;
    bool m_keepEnabledStates = false;
    bool m_scaledImages = false;
    bool m_locked = false;
    DpiSize m_buttonSize;
    DpiSize m_imageSize;
};

// Runs the handler when the command's action is triggered; the command counts as handled.
void SetCommandHandler(QAction& action, std::function<void()> handler);

// The command id an action carries (its data), 0 for none.
int CommandIdOf(const QAction* action);

// A command button with an optional click callback, which runs before the command goes out, and
// its own tooltip.
class ToolBarButton : public QAction {
    Q_OBJECT
public:
    ToolBarButton(int commandId, const QIcon& icon, const QString& text, QObject* parent);
    void SetClickCallback(std::function<void()> callback) { m_callback = std::move(callback); }
    void SetTooltipText(const QString& text);

private:
    std::function<void()> m_callback;
};

// A text-only button, never highlighted or pressed; with a sizing character and length it is as
// wide as that many of the character.
class ToolBarLabelButton : public QWidgetAction {
    Q_OBJECT
public:
    ToolBarLabelButton(int commandId, const QString& text, QObject* parent, char sizingChar = 0,
                       int sizingLength = 0);
    QString GetText() const { return m_text; }
    void SetText(const QString& text);

protected:
    QWidget* createWidget(QWidget* parent) override;

private:
    QString m_text;
    char m_sizingChar;
    int m_sizingLength;
};

// A button that opens a drop-down menu of its items.
class MenuButton : public QAction {
    Q_OBJECT
public:
    MenuButton(int commandId, const QIcon& icon, const QString& text, QObject* parent);
    void AddItem(QAction* item);
    // Appends a separator (command id -1).
    void AddSeparator();
    // The callable that runs when the button is chosen in a popup, before its command goes out;
    // replaces an earlier one.
    MenuButton& SetCallback(std::function<void()> callback);
    bool HasCallback() const { return static_cast<bool>(m_callback); }
    // The drop-down menu, made on first use with every item of the list in order; an item that is
    // a menu button with items of its own becomes a submenu.
    QMenu* CreatePopupMenu();
    const std::vector<QAction*>& GetItems() const { return m_items; }

private:
    std::vector<QAction*> m_items;
    QMenu* m_menu = nullptr;
    std::function<void()> m_callback;
};

// The pictures that toolbars add from icon files, shared by all bars: an icon file added twice
// gives the same index; an icon whose alpha is 0 everywhere draws opaque. Emptied when the
// application object ends.
int AddIconImage(const std::string& path);
// The picture at an index; a null image for an index that has none.
QImage GetToolBarImage(int index);
int GetToolBarImageCount();
