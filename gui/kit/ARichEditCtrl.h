#pragma once
// The read-only text control behind every markup view: it shows styled runs, keeps a link
// record for every tagged run, knows the link under a point, changes the cursor over links and
// shows a link's target as a tip once the mouse rests on it. Its text is bounded: once it holds
// more than 131,072 characters, the lines before the one holding character 8,192 go. Desktop sources only
// (Qt).

#include "gui/kit/AToolTipsCtrl.h"

#include <QPointer>
#include <QTextEdit>
#include <QTimer>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class AGUIText;

// One link run: its tag, its target, its line (-1 for none) and the first and last character
// positions of the run in the control.
struct ARichEditCtrlLinkRange {
    std::string tag;
    std::string target;
    std::int32_t line = -1;
    std::int64_t first = 0;
    std::int64_t last = 0;
};

class ARichEditCtrl : public QTextEdit {
    Q_OBJECT
public:
    // The size above which the text is trimmed, and the character whose line the trim keeps.
    static constexpr std::int64_t TrimThreshold = 131072;
    static constexpr std::int64_t TrimKeepFrom = 8192;
    // How long the mouse rests on a link before its tip shows, in milliseconds.
    static constexpr int TipDelay = 500;

    explicit ARichEditCtrl(AGUIText* owner, QWidget* parent = nullptr);
    ~ARichEditCtrl() override;

    // Appends a run: the 8-bit text with its numeric character references decoded, formatted by
    // its style code; with a tag, a link record whose target is the target text when not empty,
    // else the run's text, and whose line is the line text's decimal value, else -1.
    void AppendRun(std::string_view tag, std::string_view text, int style, std::string_view target,
                   std::string_view line);
    // The characters appended and trimmed from the front since creation or the last ClearAll;
    // their difference is the text's length.
    std::int64_t GetAppendedChars() const { return m_appendedChars; }
    std::int64_t GetTrimmedChars() const { return m_trimmedChars; }
    // Empties the text and the link records.
    void ClearAll();
    // Makes the view read-only again and shows the end (follow on and no focus) or the start.
    void Finish(bool follow);
    // Whether the control holds text: more than one line, or a first line not empty.
    bool HoldsText() const;

    // The link record under a point of the viewport: a single-underlined printable character
    // there and the record whose range holds it; null when there is none.
    const ARichEditCtrlLinkRange* GetLinkAt(const QPoint& point) const;
    const std::vector<ARichEditCtrlLinkRange>& GetLinks() const { return m_links; }
    // The tip of a link: "target (line)" with a line, else the target.
    static std::string TipTextOf(const ARichEditCtrlLinkRange& link);
    // The tip that shows once the tip timer runs out, and the timer itself (500 ms, one shot).
    const std::string& GetPendingTip() const { return m_pendingTip; }
    const QTimer& GetTipTimer() const { return m_tipTimer; }
    // Shows the pending tip (what the tip timer does when it runs out) over the viewport, beside
    // the point where the mouse last moved; the tip shown last.
    void ShowPendingTip();
    const std::string& GetShownTip() const { return m_shownTip; }

    // The character format of a style code on the control's default font.
    QTextCharFormat StyleFormat(int style) const;

    // Forgets its owner (the owner is going).
    void DetachOwner() { m_owner = nullptr; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Trim();
    void UpdateLinkHover(const QPoint& point);

    AGUIText* m_owner;
    std::vector<ARichEditCtrlLinkRange> m_links;
    std::int64_t m_appendedChars = 0; // since creation or the last ClearAll
    std::int64_t m_trimmedChars = 0;  // deleted from the front since then
    bool m_hovering = false;          // the pointer is over link text
    QTimer m_tipTimer;
    std::string m_pendingTip;
    std::string m_shownTip;
    // The tip window over the viewport, shown where the mouse last moved.
    AToolTipsCtrl m_tip;
    QPoint m_lastMouse;
};
