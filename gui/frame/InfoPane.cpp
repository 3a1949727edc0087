/*
 * Switches the single visible view as the focus moves between registered source windows. ShowFor
 * and TrackFocus pick a row, ask its provider for the view and leave the swap to ShowView. The
 * pane connects to no focus signal, so TrackFocus has to be called repeatedly; the last focus and
 * source are kept to make calls without a change cheap.
 */
#include "gui/frame/InfoPane.h"

#include <QApplication>

InfoPane::InfoPane(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Information"));
}

// A view left as a child would be deleted by QWidget's destructor while shared pointers still own
// it.
InfoPane::~InfoPane() {
    // The view belongs to its tree, not to the pane.
    if (m_shown)
        m_shown->setParent(nullptr);
}

void InfoPane::AddSource(QWidget* source, Provider provider) {
    m_rows.push_back({source, std::move(provider)});
}

void InfoPane::ShowFor(QWidget* source) {
    for (const Row& row : m_rows) {
        if (row.source != source)
            continue;
        ShowView(row.provider ? row.provider() : nullptr);
        // Recording the present focus keeps the next TrackFocus from replacing this view at once.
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
        // A deleted source reads as null through its QPointer and its row is skipped. When sources
        // are nested, the row added first wins.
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
    m_lastFocus = nullptr;
    m_currentSource = nullptr;
    return TrackFocus();
}

void InfoPane::ShowView(std::shared_ptr<QWidget> view) {
    // A null view leaves the old one on show.
    if (!view || view == m_shown)
        return;
    if (m_shown) {
        m_shown->hide();
        m_shown->setParent(nullptr);
    }
    // Changing the parent hides a widget in Qt, hence the explicit show afterwards.
    view->setParent(this);
    view->setGeometry(0, 0, width(), height());
    view->show();
    m_shown = std::move(view);
}

void InfoPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_shown)
        m_shown->setGeometry(0, 0, width(), height());
}
