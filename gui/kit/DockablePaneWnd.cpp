/*
 * Gives a dock pane a caption of its own while it floats and takes it away when it docks. The
 * caption's buttons, menu and double click act on the pane; the pane's topLevelChanged signal then
 * leads to OnFloatingChanged, which swaps the caption and the features. The caption therefore
 * lives for one spell of floating, and its maximised state and saved rectangle go with it.
 */
#include "gui/kit/DockablePaneWnd.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

namespace {

QToolButton* MakeButton(QWidget* parent, const char* name, QStyle::StandardPixmap picture,
                        const QString& tip) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(parent->style()->standardIcon(picture));
    button->setToolTip(tip);
    return button;
}

} // namespace

CustomMultiPaneFrameWnd::CustomMultiPaneFrameWnd(QDockWidget* pane) : QWidget(pane), m_pane(pane) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 1, 1, 1);
    layout->setSpacing(1);
    auto* title = new QLabel(pane->windowTitle(), this);
    title->setObjectName("title");
    // The stretch gives the title all spare width, which pushes the buttons added later to the
    // right edge.
    layout->addWidget(title, 1);
}

// Rebuilds the buttons from the mask, in the fixed order maximise, position, close. The old ones
// are deleted at once, so this must not be called from a click of one of them.
void CustomMultiPaneFrameWnd::SetCaptionButtons(unsigned mask) {
    for (QToolButton* button : findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        delete button;
    // The button was just deleted; ToggleMaximise tests this pointer and would otherwise reach a
    // dead object when the new mask has no maximise button.
    m_maximise = nullptr;
    auto* layout = static_cast<QHBoxLayout*>(this->layout());
    if ((mask & ButtonMaximise) != 0) {
        m_maximise = MakeButton(this, "maximise", QStyle::SP_TitleBarMaxButton,
                                m_state == StateMaximised ? "Restore Down" : "Maximize");
        connect(m_maximise, &QToolButton::clicked, this, &CustomMultiPaneFrameWnd::ToggleMaximise);
        layout->addWidget(m_maximise);
    }
    if ((mask & ButtonPosition) != 0) {
        QToolButton* position =
            MakeButton(this, "position", QStyle::SP_TitleBarUnshadeButton, "Window Position");
        // A tool button does not own its menu, so the menu belongs to the caption, survives a
        // rebuild and is made only once.
        if (m_positionMenu == nullptr) {
            m_positionMenu = new QMenu(this);
            m_positionMenu->addAction("&Dock", m_pane, [pane = m_pane] { pane->setFloating(false); });
            m_positionMenu->addAction("&Hide", m_pane, [pane = m_pane] { pane->hide(); });
        }
        position->setMenu(m_positionMenu);
        position->setPopupMode(QToolButton::InstantPopup);
        layout->addWidget(position);
    }
    if ((mask & ButtonClose) != 0 && m_pane->features().testFlag(QDockWidget::DockWidgetClosable)) {
        QToolButton* close = MakeButton(this, "close", QStyle::SP_TitleBarCloseButton, "Close");
        connect(close, &QToolButton::clicked, m_pane, &QDockWidget::close);
        layout->addWidget(close);
    }
}

// Reads the layout, not the child list, so the names come in the order shown from left to right;
// the title label fails the cast and is left out.
std::vector<QString> CustomMultiPaneFrameWnd::GetCaptionButtonNames() const {
    std::vector<QString> names;
    auto* layout = this->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (auto* button = qobject_cast<QToolButton*>(layout->itemAt(i)->widget()))
            names.push_back(button->objectName());
    return names;
}

void CustomMultiPaneFrameWnd::ToggleMaximise() {
    if (m_state == StateMaximised) {
        m_pane->setGeometry(m_savedRect);
        m_state = StateNormal;
        if (m_maximise != nullptr) {
            m_maximise->setToolTip("Maximize");
            m_maximise->setIcon(style()->standardIcon(QStyle::SP_TitleBarMaxButton));
        }
        return;
    }
    m_savedRect = m_pane->geometry();
    // No screen is found when the pane's centre lies outside all of them; then the pane's own
    // screen serves, then the primary one. With none at all the pane stays as it is and the state
    // remains normal.
    QScreen* screen = QGuiApplication::screenAt(m_pane->geometry().center());
    if (screen == nullptr)
        screen = m_pane->screen() != nullptr ? m_pane->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    m_pane->setGeometry(screen->availableGeometry());
    m_state = StateMaximised;
    if (m_maximise != nullptr) {
        m_maximise->setToolTip("Restore Down");
        m_maximise->setIcon(style()->standardIcon(QStyle::SP_TitleBarNormalButton));
    }
}

void CustomMultiPaneFrameWnd::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click on the caption docks the pane again.
    if (event->button() == Qt::LeftButton) {
        m_pane->setFloating(false);
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

DockablePaneBasicWnd::DockablePaneBasicWnd(const QString& caption, int id, QWidget* parent)
    : QDockWidget(caption, parent), m_id(id) {
    // Qt's main window saves and restores docks by object name, so ids must differ within a
    // window; id 169 gives "Pane169".
    setObjectName(QStringLiteral("Pane%1").arg(id));
    // Not movable while docked: a drag of the caption does nothing; a double click floats it.
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetFloatable);
    setMinimumSize(30, 30);
    connect(this, &QDockWidget::topLevelChanged, this, &DockablePaneBasicWnd::OnFloatingChanged);
}

void DockablePaneBasicWnd::OnFloatingChanged(bool floating) {
    if (floating) {
        setFeatures(features() | QDockWidget::DockWidgetMovable);
        if (m_caption == nullptr) {
            m_caption = new CustomMultiPaneFrameWnd(this);
            m_caption->SetCaptionButtons(CustomMultiPaneFrameWnd::ButtonClose |
                                         CustomMultiPaneFrameWnd::ButtonPosition |
                                         CustomMultiPaneFrameWnd::ButtonMaximise);
            setTitleBarWidget(m_caption);
        }
        return;
    }
    setFeatures(features() & ~QDockWidget::DockWidgetMovable);
    if (m_caption != nullptr) {
        // Null brings back the standard title bar. Qt does not delete the widget it lets go, so
        // the caption is deleted here, and only later: its own double click or menu may have asked
        // for the docking and still be running.
        setTitleBarWidget(nullptr);
        m_caption->deleteLater();
        m_caption = nullptr;
    }
}

// The dock becomes the window's parent and so its owner; command routing reaches the window again
// through the dock's widget().
void DockablePaneWnd::SetHostedWindow(QWidget* window) {
    setWidget(window);
}

bool DockablePaneBasicWnd::SaveState(const std::u16string& /*profile*/, int /*index*/, unsigned int /*id*/) {
    return true;
}

bool DockablePaneBasicWnd::LoadState(const std::u16string& /*profile*/, int /*index*/, unsigned int /*id*/) {
    return true;
}
