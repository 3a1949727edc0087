/*
 * Keeps a scroll position for a canvas and paints the part of it that the viewport shows. Resizing
 * or a new canvas size goes through UpdateScrollBars, which sets page, position and bars together;
 * moving a bar comes back through scrollContentsBy, which copies the bar values into the position.
 * Painting fills the area outside the canvas, then shifts the painter and calls PaintCanvas.
 */
#include "gui/kit/CScrollWnd.h"

#include "gui/kit/GuiUtilities.h"

#include <QApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

CScrollWnd::CScrollWnd(QWidget* parent)
    : QAbstractScrollArea(parent), m_wheelLines(QApplication::wheelScrollLines()) {
    // Bars that are always shown keep the viewport size independent of whether the canvas scrolls,
    // so the ranges computed from it do not feed back into it.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    horizontalScrollBar()->setSingleStep(LineStep);
    verticalScrollBar()->setSingleStep(LineStep);
}

void CScrollWnd::SetCanvasSize(int width, int height) {
    m_canvas = QSize(width, height);
    UpdateScrollBars();
}

void CScrollWnd::UpdateScrollBars() {
    const QSize client = viewport()->size();
    const auto axis = [](int c, int n, int& page, int& x, QScrollBar* bar) {
        if (c < n) {
            // The position is scaled with the page: at page 200 and position 300, a new page of
            // 400 gives 600, which a canvas of 1000 then limits to 599. A page of 0 means the axis
            // did not scroll before, so nothing is scaled. The product is 64-bit to avoid
            // overflow.
            if (page > 0 && x > 0)
                x = static_cast<int>(static_cast<long long>(x) * c / page);
            page = c;
            x = std::max(0, std::min(x, n - c - 1));
            bar->setRange(0, n - c);
            bar->setPageStep(c);
            bar->setEnabled(true);
        } else {
            page = 0;
            x = 0;
            bar->setRange(0, 0);
            bar->setPageStep(std::max(c, 1));
            bar->setEnabled(false);
        }
    };
    // Work is done on local copies, since setRange may move a bar and so run scrollContentsBy,
    // which overwrites m_position.
    int pageX = m_page.width(), pageY = m_page.height();
    int x = m_position.x(), y = m_position.y();
    axis(client.width(), m_canvas.width(), pageX, x, horizontalScrollBar());
    axis(client.height(), m_canvas.height(), pageY, y, verticalScrollBar());
    m_page = QSize(pageX, pageY);
    // Without the flag, setting the horizontal bar would store a position read from a vertical bar
    // not yet updated.
    m_updating = true;
    horizontalScrollBar()->setValue(x);
    verticalScrollBar()->setValue(y);
    m_updating = false;
    m_position = QPoint(x, y);
    viewport()->update();
}

void CScrollWnd::PrepareDC(QPainter& painter) const {
    painter.translate(-m_position.x(), -m_position.y());
}

void CScrollWnd::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const QSize client = viewport()->size();
    // Until a canvas size is set, the first non-empty client size serves as the canvas, so nothing
    // scrolls at first.
    if (m_canvas.isNull() && !client.isEmpty())
        m_canvas = client;
    UpdateScrollBars();
}

void CScrollWnd::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QSize client = viewport()->size();
    // Beyond the canvas: the band to its right over the full height, and the band below it.
    FillWindowBackground(painter,
                         QRect(m_canvas.width() - m_position.x(), 0,
                               client.width() - (m_canvas.width() - m_position.x()), client.height()));
    FillWindowBackground(painter,
                         QRect(0, m_canvas.height() - m_position.y(), m_canvas.width() - m_position.x(),
                               client.height() - (m_canvas.height() - m_position.y())));
    // The shift comes after the fills, which use viewport coordinates.
    PrepareDC(painter);
    PaintCanvas(painter);
}

void CScrollWnd::PaintCanvas(QPainter&) {}

void CScrollWnd::scrollContentsBy(int, int) {
    if (m_updating)
        return;
    m_position = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    viewport()->update();
}

void CScrollWnd::ScrollLines(int lines) {
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(
        std::clamp(bar->value() + lines * LineStep, 0, std::max(0, m_canvas.height() - m_page.height())));
}

void CScrollWnd::wheelEvent(QWheelEvent* event) {
    // Accepted even when nothing can scroll, so the wheel does not move a parent widget.
    event->accept();
    QScrollBar* bar = verticalScrollBar();
    if (bar->maximum() <= bar->minimum())
        return;
    const int delta = event->angleDelta().y();
    if (m_wheelLines == -1) {
        bar->setValue(std::clamp(bar->value() + (delta > 0 ? -m_page.height() : m_page.height()), 0,
                                 std::max(0, m_canvas.height() - m_page.height())));
        return;
    }
    const int n = m_wheelLines * (std::abs(delta) / 120);
    const int steps = n > 2 ? n / 3 : 1;
    if (steps == 0)
        return;
    ScrollLines(delta > 0 ? -steps : steps);
}
