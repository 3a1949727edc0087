/*
 * Shows in one pane the view that belongs to the source window in use. Windows register under a
 * row with a provider; an explicit request or a change of focus then finds the row, calls the
 * provider and puts its view in place of the former one. The last focus and the current source are
 * remembered, so that repeated focus checks do no work until something changes.
 */
#include "gui/kit/InfoPane.h"

#include <QApplication>
#include <QDockWidget>

namespace {

// InfoSource values index this array, so its order must follow the enumeration.
constexpr std::array<const char*, InfoSourceCount> kCaptions = {
    "Projects", "Model",  "Components", "Muscles",    "Kinematics",
    "Segments", "Forces", "Data Files", "Operations", "Files",
};

// The caption of the window, or of the nearest docking pane that holds it.
QString CaptionOf(const QWidget& window) {
    for (const QWidget* w = &window; w != nullptr; w = w->parentWidget()) {
        // A docking pane ends the search even when its title is empty.
        if (qobject_cast<const QDockWidget*>(w) != nullptr || !w->windowTitle().isEmpty())
            return w->windowTitle();
    }
    return {};
}

} // namespace

const char* InfoSourceCaption(InfoSource row) {
    return kCaptions.at(static_cast<std::size_t>(row));
}

std::optional<InfoSource> InfoSourceOfCaption(std::string_view caption) {
    for (std::size_t i = 0; i < kCaptions.size(); ++i)
        if (caption == kCaptions[i])
            return static_cast<InfoSource>(i);
    return std::nullopt;
}

InfoPane::InfoPane(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Information"));
}

InfoPane::~InfoPane() {
    // The view belongs to its tree, not to the pane.
    if (m_shown)
        m_shown->setParent(nullptr);
}

void InfoPane::AddSource(InfoSource row, QWidget* source, Provider provider) {
    m_rows.at(static_cast<std::size_t>(row)) = {source, std::move(provider)};
}

bool InfoPane::AddSource(QWidget* source, Provider provider) {
    if (source == nullptr)
        return false;
    const std::optional<InfoSource> row = InfoSourceOfCaption(CaptionOf(*source).toStdString());
    if (!row)
        return false;
    AddSource(*row, source, std::move(provider));
    return true;
}

QWidget* InfoPane::GetSource(InfoSource row) const {
    return m_rows.at(static_cast<std::size_t>(row)).source;
}

void InfoPane::ShowFor(QWidget* source) {
    if (source == nullptr)
        return;
    for (const Row& row : m_rows) {
        if (row.source != source)
            continue;
        ShowView(row.provider ? row.provider() : nullptr);
        // Recorded after the swap, which may itself move the focus; otherwise the next TrackFocus
        // could take that for a move to another source.
        m_lastFocus = QApplication::focusWidget();
        m_currentSource = source;
        return;
    }
}

bool InfoPane::TrackFocus() {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus == m_lastFocus)
        return false;
    m_lastFocus = focus;
    for (const Row& row : m_rows) {
        QWidget* source = row.source;
        // isAncestorOf stays within one window, so focus in a separate dialog does not count; with
        // nested sources the first matching row wins.
        if (!source || !source->isVisible() || !(source == focus || source->isAncestorOf(focus)))
            continue;
        if (source == m_currentSource)
            return false;
        ShowView(row.provider ? row.provider() : nullptr);
        m_currentSource = source;
        return true;
    }
    return false;
}

bool InfoPane::Refresh() {
    // Forgetting both makes TrackFocus search again and ask the provider afresh, though the focus
    // has not moved.
    m_lastFocus = nullptr;
    m_currentSource = nullptr;
    return TrackFocus();
}

void InfoPane::ShowView(std::shared_ptr<QWidget> view) {
    // A provider that gives no view leaves the former one in place.
    if (!view || view == m_shown)
        return;
    if (m_shown) {
        m_shown->hide();
        m_shown->setParent(nullptr);
    }
    view->setParent(this);
    view->setGeometry(0, 0, width(), height());
    // Needed because setParent hides the widget.
    view->show();
    m_shown = std::move(view);
}

void InfoPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_shown)
        m_shown->setGeometry(0, 0, width(), height());
}
