#pragma once
// The tip that shows a link's target over a text control: a small light-yellow box with a frame,
// below and right of the mouse, kept inside the control's width. The control shows it when the
// mouse rests on a link and hides it when the mouse leaves the link. Desktop sources only (Qt).

#include <QPointer>
#include <QRect>

#include <string>
#include <string_view>

class QLabel;
class QFont;
class QTextCharFormat;
class QWidget;

class AToolTipsCtrl {
public:
    AToolTipsCtrl() = default;
    ~AToolTipsCtrl();
    AToolTipsCtrl(const AToolTipsCtrl&) = delete;
    AToolTipsCtrl& operator=(const AToolTipsCtrl&) = delete;

    // Shows the text over the owner, the mouse at `mouse` in the owner's coordinates; a tip
    // shown before goes.
    void ShowTip(std::string_view text, QWidget* owner, const QPoint& mouse);
    // Takes the tip away.
    void HideTip();
    // The tip's window while it shows, or null.
    QLabel* GetTip() const;

    // Where a tip of the text's size goes: from x + 15 to x + width + 17 across, from y + 1 with
    // height + 2 down; moved left to end at the client's right edge when it passes it, but not
    // further left than the client's left edge.
    static QRect TipRect(const QPoint& mouse, const QSize& textSize, int clientWidth);

private:
    QPointer<QLabel> m_tip;
};

// Applies a markup style code to a character format: first the base font in black, then the
// code's look (1 to 3 headings at 1.5, 1.25 and 1.1 times the base size in bold, 4 bold,
// 5 italic, 6 Courier, 7 Courier green, 8 Courier blue, 9 a blue underlined link; 0 and others
// nothing more). Answers 1.
int ApplyRichTextStyle(int code, QTextCharFormat& format, const QFont& base);
