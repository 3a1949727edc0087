/*
 * Builds toolbars whose actions carry their command number as action data, by which buttons are
 * found, removed and enabled. The button classes run a stored callback when triggered, a label
 * makes its widget on request, and a menu button builds its popup once and keeps it. Icon images
 * are loaded once per path into a process-wide list and addressed by index until the application
 * object goes.
 */
#include "gui/kit/ToolBar.h"

#include "gui/kit/FixedTexts.h"
#include "gui/kit/GuiUtilities.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <map>

ToolBar::ToolBar(const QString& title, int id, QWidget* parent) : QToolBar(title, parent), m_id(id) {
    setObjectName(QStringLiteral("ToolBar%1").arg(id));
}

void ToolBar::SetImageSize(DpiSize imageSize96, bool locked, DpiPair dpi, int stripHeight) {
    const DpiSize scaled = ScaleForDpi(imageSize96, dpi);
    const int height = stripHeight > 0 ? stripHeight : scaled.cy;
    // The width keeps the proportions of the scaled image, and the added 0.5 rounds it: a scaled
    // 24 by 16 with a strip height of 21 gives 31.5, so 32. The button sizes below come from the
    // scaled size, not from the strip height.
    const int width = static_cast<int>(static_cast<double>(scaled.cx) * height / scaled.cy + 0.5);
    m_locked = locked;
    if (locked) {
        const DpiSize margin = ToolBarButtonMarginFor(dpi);
        m_buttonSize = {scaled.cx + margin.cx, scaled.cy + margin.cy};
    } else {
        m_buttonSize = {scaled.cx + 6, scaled.cy + 6};
    }
    m_imageSize = {width, height};
    setIconSize(QSize(width, height));
    ApplyButtonSize();
}

void ToolBar::LoadStripImages(const std::vector<QImage>& cells, int stripHeight, bool locked, DpiPair dpi) {
    m_scaledImages = true;
    SetImageSize({16, 16}, locked, dpi, stripHeight);
    std::size_t cell = 0;
    for (QAction* action : actions()) {
        // Separators and widget actions use up no cell: in button, separator, button, the second
        // button gets cell 1. Buttons beyond the last cell keep the icon they have.
        if (action->isSeparator() || qobject_cast<QWidgetAction*>(action) != nullptr)
            continue;
        if (cell < cells.size())
            action->setIcon(QIcon(QPixmap::fromImage(cells[cell])));
        ++cell;
    }
}

QToolButton* ToolBar::GetButton(int commandId) const {
    // The first action with the number decides; if its widget is no QToolButton, as with a label,
    // the answer is null.
    for (QAction* action : actions())
        if (CommandIdOf(action) == commandId)
            return qobject_cast<QToolButton*>(widgetForAction(action));
    return nullptr;
}

std::vector<int> ToolBar::GetCommandIds() const {
    std::vector<int> ids;
    // A separator is listed as 0 whatever its data holds.
    for (QAction* action : actions())
        ids.push_back(action->isSeparator() ? 0 : CommandIdOf(action));
    return ids;
}

bool ToolBar::RemoveButton(int commandId) {
    for (QAction* action : actions()) {
        if (CommandIdOf(action) == commandId) {
            // Takes the action off the toolbar without deleting it, and stops there: a second
            // action with the same number stays.
            removeAction(action);
            return true;
        }
    }
    return false;
}

void ToolBar::UpdateButtonStates(const std::function<bool(int commandId)>& ruled) {
    if (m_keepEnabledStates)
        return;
    for (QAction* action : actions()) {
        if (action->isSeparator() || qobject_cast<QWidgetAction*>(action) != nullptr)
            continue;
        // Menu buttons keep the state they have; neither `ruled` nor the default below touches
        // them.
        if (qobject_cast<MenuButton*>(action) != nullptr)
            continue;
        // A true answer leaves the action's state as it now is. Otherwise a ToolBarButton is
        // enabled, and a plain action only if SetCommandHandler has marked it.
        if (ruled && ruled(CommandIdOf(action)))
            continue;
        action->setEnabled(qobject_cast<ToolBarButton*>(action) != nullptr ||
                           action->property("handled").toBool());
    }
}

void ToolBar::ApplyButtonSize() {
    if (m_buttonSize.cx <= 0)
        return;
    // Reaches only the buttons present now; one added later needs another call.
    for (QAction* action : actions())
        if (auto* button = qobject_cast<QToolButton*>(widgetForAction(action)))
            button->setMinimumSize(m_buttonSize.cx, m_buttonSize.cy);
}

void SetCommandHandler(QAction& action, std::function<void()> handler) {
    // A second call adds a handler beside the first instead of replacing it, and both then run.
    QObject::connect(&action, &QAction::triggered, &action, [handler = std::move(handler)] { handler(); });
    action.setProperty("handled", true);
}

int CommandIdOf(const QAction* action) {
    // A null action and an action without data both give 0, so 0 cannot tell a command apart.
    return action != nullptr ? action->data().toInt() : 0;
}

ToolBarButton::ToolBarButton(int commandId, const QIcon& icon, const QString& text, QObject* parent)
    : QAction(icon, text, parent) {
    setData(commandId);
    // The callback is looked up at each trigger, so it may be set or replaced after construction.
    connect(this, &QAction::triggered, this, [this] {
        if (m_callback)
            m_callback();
    });
}

void ToolBarButton::SetTooltipText(const QString& text) {
    setToolTip(text.isEmpty() ? this->text() : text);
}

ToolBarLabelButton::ToolBarLabelButton(int commandId, const QString& text, QObject* parent, char sizingChar,
                                       int sizingLength)
    : QWidgetAction(parent), m_text(text), m_sizingChar(sizingChar), m_sizingLength(sizingLength) {
    setData(commandId);
    setText(text);
}

void ToolBarLabelButton::SetText(const QString& text) {
    m_text = text;
    setText(text);
    // Labels already made hold their own text and must be updated one by one; those made later
    // start from m_text.
    for (QWidget* widget : createdWidgets())
        if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(text);
}

QWidget* ToolBarLabelButton::createWidget(QWidget* parent) {
    auto* label = new QLabel(m_text, parent);
    label->setObjectName(QStringLiteral("label%1").arg(data().toInt()));
    label->setEnabled(isEnabled());
    label->setContentsMargins(3, 0, 3, 0);
    // With '0' and 5 the minimum width is that of "00000", so that the label does not shrink below
    // it for a shorter text.
    if (m_sizingChar != 0 && m_sizingLength > 0)
        label->setMinimumWidth(
            label->fontMetrics().horizontalAdvance(QString(m_sizingLength, QChar(m_sizingChar))));
    // With the label as context the connection ends when the label is deleted, so the lambda
    // cannot reach a dead one.
    connect(this, &QAction::changed, label, [this, label] { label->setEnabled(isEnabled()); });
    return label;
}

MenuButton::MenuButton(int commandId, const QIcon& icon, const QString& text, QObject* parent)
    : QAction(icon, text, parent) {
    setData(commandId);
    connect(this, &QAction::triggered, this, [this] {
        if (m_callback)
            m_callback();
    });
}

void MenuButton::AddSeparator() {
    auto* separator = new QAction(this);
    separator->setData(-1);
    separator->setSeparator(true);
    AddItem(separator);
}

MenuButton& MenuButton::SetCallback(std::function<void()> callback) {
    m_callback = std::move(callback);
    return *this;
}

void MenuButton::AddItem(QAction* item) {
    m_items.push_back(item);
    // Before the popup exists the item just waits in the list; afterwards it must be added here,
    // because CreatePopupMenu fills the menu only once.
    if (m_menu != nullptr)
        m_menu->addAction(item);
}

QMenu* MenuButton::CreatePopupMenu() {
    if (m_menu == nullptr) {
        m_menu = new QMenu();
        // The menu goes with the button. Only a menu that is open (the button removed by one of
        // its own items) waits for the event loop: a deferred deletion that no later pass of the
        // loop takes, as at the program's end, would never free it.
        connect(this, &QObject::destroyed, [menu = QPointer<QMenu>(m_menu)] {
            if (menu.isNull())
                return;
            if (menu->isVisible())
                menu->deleteLater();
            else
                delete menu.data();
        });
        for (QAction* item : m_items) {
            // A nested menu button with items gets its own popup first and so opens as a submenu;
            // one without items stays a plain entry.
            if (auto* holder = qobject_cast<MenuButton*>(item); holder != nullptr && !holder->m_items.empty())
                holder->CreatePopupMenu();
            m_menu->addAction(item);
        }
        setMenu(m_menu);
    }
    return m_menu;
}

namespace {

struct IconImages {
    std::vector<QImage> images;
    std::map<std::string, int> byPath;
    bool cleanupRegistered = false;
};

IconImages& Images() {
    static IconImages images;
    // The clean-up can be registered only once an application object exists. It runs when that
    // object is destroyed, empties the list and resets the flag, so that a later application in
    // the same process registers again; indices given out before are then void.
    if (!images.cleanupRegistered && QCoreApplication::instance() != nullptr) {
        qAddPostRoutine([] {
            Images().images.clear();
            Images().byPath.clear();
            Images().cleanupRegistered = false;
        });
        images.cleanupRegistered = true;
    }
    return images;
}

} // namespace

int AddIconImage(const std::string& path) {
    IconImages& images = Images();
    if (const auto found = images.byPath.find(path); found != images.byPath.end())
        return found->second;
    QImage image(QString::fromStdString(path));
    // A failed load is not remembered, so the same path is tried again at the next call.
    if (image.isNull())
        return -1;
    // Icons without an alpha channel come with alpha 0 everywhere: they draw opaque.
    image = image.convertToFormat(QImage::Format_ARGB32);
    ProcessBitmapPixels(image, [](std::uint32_t* pixels, int height, int width) {
        const std::size_t count = static_cast<std::size_t>(height) * static_cast<std::size_t>(width);
        // A single pixel with alpha above 0 ends the lambda and leaves the picture as it is.
        for (std::size_t i = 0; i < count; ++i)
            if (qAlpha(pixels[i]) != 0)
                return;
        for (std::size_t i = 0; i < count; ++i)
            pixels[i] |= 0xFF000000u;
    });
    // The scaling happens only at the first load; later calls for the path get the index of this
    // stored size.
    const DpiSize size = ScaleForDpi(DpiSize{16, 16});
    image = image.scaled(size.cx, size.cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32);
    images.images.push_back(image);
    const int index = static_cast<int>(images.images.size()) - 1;
    images.byPath.emplace(path, index);
    return index;
}

QImage GetToolBarImage(int index) {
    const IconImages& images = Images();
    // The -1 of a failed AddIconImage may be passed in and gives a null image.
    if (index < 0 || index >= static_cast<int>(images.images.size()))
        return {};
    return images.images[static_cast<std::size_t>(index)];
}

int GetToolBarImageCount() {
    return static_cast<int>(Images().images.size());
}
