#pragma once
// The base of the grid views: a canvas larger than the window, scrolled in lines of 60 pixels and
// in pages; bars that cannot scroll stay visible, disabled, at position 0. The derived class
// paints the canvas shifted by the scroll position; the client area beyond the canvas is filled
// with the window colour.

#include <QAbstractScrollArea>
#include <QSize>

class CScrollWnd : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CScrollWnd(QWidget* parent = nullptr);

    void SetCanvasSize(int width, int height);
    QSize GetCanvasSize() const { return m_canvas; }
    QSize GetPageSize() const { return m_page; }
    QPoint GetScrollPosition() const { return m_position; }
    // Recomputes pages, positions and ranges from the client and canvas sizes.
    void UpdateScrollBars();
    // Moves the painter's origin to (−x, −y).
    void PrepareDC(class QPainter& painter) const;
    // The lines one wheel notch scrolls (the system setting; −1 scrolls whole pages).
    void SetWheelScrollLines(int lines) { m_wheelLines = lines; }

    static constexpr int LineStep = 60;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    // Paints the canvas; the painter is prepared. Nothing here.
    virtual void PaintCanvas(QPainter& painter);

private:
    void ScrollLines(int lines);

    QSize m_canvas{0, 0};
    QSize m_page{0, 0};
    QPoint m_position{0, 0};
    int m_wheelLines;
    bool m_updating = false;
};
