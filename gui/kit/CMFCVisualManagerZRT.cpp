/*
 * Holds the fixed colours of the desktop's look, derives the toolbar colour from the palette, and
 * puts font, palette and style sheet on the application in Apply.
 */
#include "gui/kit/CMFCVisualManagerZRT.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>

#include <cmath>

QColor CMFCVisualManagerZRT::HighlightColor() {
    return QColor(255, 232, 166);
}

QColor CMFCVisualManagerZRT::SecondColor() {
    return QColor(255, 252, 242);
}

QColor CMFCVisualManagerZRT::MixColors(const QColor& first, const QColor& second) {
    // The weights add up to 1, so a mix of two valid parts stays within 0 to 255. For 200 and 252
    // the sum is 194 + 7.56 = 201.56, which rounds to 202.
    const auto mix = [](int a, int b) { return static_cast<int>(std::lround(0.97 * a + 0.03 * b)); };
    return QColor(mix(first.red(), second.red()), mix(first.green(), second.green()),
                  mix(first.blue(), second.blue()));
}

QColor CMFCVisualManagerZRT::ToolBarColor() {
    return MixColors(QApplication::palette().color(QPalette::Button), SecondColor());
}

QColor CMFCVisualManagerZRT::StatusBarColor() {
    return QApplication::palette().color(QPalette::Window);
}

void CMFCVisualManagerZRT::Apply(QApplication& application) {
    QFont font("Sans Serif", 9);
    // The hint lets Qt choose another sans-serif font where no family of that name exists.
    font.setStyleHint(QFont::SansSerif);
    application.setFont(font);
    QPalette palette = application.palette();
    palette.setColor(QPalette::Highlight, HighlightColor());
    // Black reads on the light highlight.
    palette.setColor(QPalette::HighlightedText, Qt::black);
    application.setPalette(palette);
    // ToolBarColor reads the application's palette, so it is asked after the palette is set. The
    // style sheet stores the resulting colour as text; a later palette change needs another Apply.
    const QColor toolBar = ToolBarColor();
    // The document tabs keep the colours of their files' load states; the tab bar marks the
    // active one itself.
    application.setStyleSheet(
        QStringLiteral("QToolBar { background: %1; border: none; }\n").arg(toolBar.name()));
}
