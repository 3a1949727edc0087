#pragma once
// The look of the desktop: the sans-serif font at 9 points, the highlight colour of selections,
// a second light colour, the toolbar colour (97 % of the button colour mixed with 3 % of the
// second colour) and the status bar colour, set on the application's palette and style sheet.
// User-interface thread.

class QApplication;
class QColor;

class CMFCVisualManagerZRT {
public:
    // Sets font, palette and style sheet of the application.
    static void Apply(QApplication& application);

    static QColor HighlightColor();
    static QColor SecondColor();
    // The toolbar background, which the replay slider also takes.
    static QColor ToolBarColor();
    // The background of the status line's panes.
    static QColor StatusBarColor();
    // 0.97 × first + 0.03 × second, each part rounded.
    static QColor MixColors(const QColor& first, const QColor& second);
};
