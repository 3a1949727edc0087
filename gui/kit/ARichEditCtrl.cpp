#include "gui/kit/ARichEditCtrl.h"

#include "core/TextEncoding.h"
#include "gui/kit/AGUIText.h"
#include "gui/kit/MarkupParser.h"

#include <QAbstractTextDocumentLayout>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <climits>

namespace {

// 8-bit markup text to the control's text: references decoded (a malformed one stays as
// written), UTF-8 to UTF-16, and CR LF or a lone CR a line end, as a CR LF file shows its lines.
QString ToControlText(std::string_view text) {
    QString out;
    if (text.find('&') != std::string_view::npos) {
        if (const auto decoded = DecodeCharRefs(text))
            out = QString::fromUtf8(decoded->data(), static_cast<qsizetype>(decoded->size()));
    }
    if (out.isNull())
        out = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (out.contains(QLatin1Char('\r'))) {
        out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    return out;
}

// The decimal number at the start of a line text, as C's atoi reads it: blanks, a sign, the
// digits up to the first other character; 0 when there are none.
std::int32_t LeadingNumber(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    std::int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min<std::int64_t>(value * 10 + (text[at] - '0'), std::int64_t{1} << 31);
    if (negative)
        value = -value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

std::string ToText(std::string_view text) {
    if (text.find('&') != std::string_view::npos) {
        if (auto decoded = DecodeCharRefs(text))
            return std::move(*decoded);
    }
    return std::string(text);
}

} // namespace

ARichEditCtrl::ARichEditCtrl(AGUIText* owner, QWidget* parent) : QTextEdit(parent), m_owner(owner) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    m_tipTimer.setSingleShot(true);
    m_tipTimer.setInterval(TipDelay);
    connect(&m_tipTimer, &QTimer::timeout, this, [this] { ShowPendingTip(); });
}

ARichEditCtrl::~ARichEditCtrl() = default;

QTextCharFormat ARichEditCtrl::StyleFormat(int style) const {
    QTextCharFormat format;
    ApplyRichTextStyle(style, format, document()->defaultFont());
    return format;
}

void ARichEditCtrl::AppendRun(std::string_view tag, std::string_view text, int style, std::string_view target,
                              std::string_view line) {
    const QString run = ToControlText(text);
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    const std::int64_t first = cursor.position();
    cursor.insertText(run, StyleFormat(style));
    const std::int64_t end = cursor.position();
    if (!tag.empty()) {
        ARichEditCtrlLinkRange link;
        link.tag = std::string(tag);
        link.target = target.empty() ? ToText(text) : ToText(target);
        link.line = line.empty() ? -1 : LeadingNumber(line);
        link.first = first;
        link.last = end - 1;
        m_links.push_back(std::move(link));
    }
    m_appendedChars += end - first;
    if (m_appendedChars - m_trimmedChars > TrimThreshold)
        Trim();
}

void ARichEditCtrl::Trim() {
    // The cut falls at the start of the line that holds character 8,192: whole lines go, and a
    // first line that long keeps everything (the next append tries again).
    const QTextBlock block = document()->findBlock(static_cast<int>(TrimKeepFrom));
    if (!block.isValid() || block.position() == 0)
        return;
    const std::int64_t removed = block.position();
    m_trimmedChars += removed;
    QTextCursor cursor(document());
    cursor.setPosition(0);
    cursor.setPosition(static_cast<int>(removed), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    std::erase_if(m_links, [&](const ARichEditCtrlLinkRange& link) { return link.last < removed; });
    for (auto& link : m_links) {
        link.first = std::max<std::int64_t>(0, link.first - removed);
        link.last -= removed;
    }
}

void ARichEditCtrl::ClearAll() {
    clear();
    m_links.clear();
    m_appendedChars = 0;
    m_trimmedChars = 0;
    m_hovering = false;
    m_tipTimer.stop();
    m_pendingTip.clear();
}

bool ARichEditCtrl::HoldsText() const {
    const QTextDocument* doc = document();
    return doc->blockCount() > 1 || !doc->firstBlock().text().isEmpty();
}

void ARichEditCtrl::Finish(bool follow) {
    setReadOnly(true);
    // The whole text laid out now, so that the scroll range holds its end. A new width lays out
    // every line again; the same width only what was appended since.
    const qreal width = lineWrapMode() == NoWrap ? -1 : viewport()->width();
    if (document()->textWidth() != width)
        document()->setTextWidth(width);
    document()->pageCount();
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    ensureCursorVisible();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    if (!follow || hasFocus()) {
        cursor.movePosition(QTextCursor::Start);
        setTextCursor(cursor);
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
    }
}

const ARichEditCtrlLinkRange* ARichEditCtrl::GetLinkAt(const QPoint& point) const {
    const QPoint inDocument = point + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    int position = document()->documentLayout()->hitTest(inDocument, Qt::ExactHit);
    if (position < 0)
        return nullptr;
    // The hit is the caret position nearest the point: the character under the point is the
    // one before it when the point lies left of that caret.
    QTextCursor caret(document());
    caret.setPosition(position);
    if (position > 0 && point.x() < cursorRect(caret).left())
        --position;
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    const QString character = cursor.selectedText();
    if (character.size() != 1 || !character[0].isPrint() || character[0].isSpace())
        return nullptr;
    const QTextCharFormat format = cursor.charFormat();
    if (!format.fontUnderline() || format.underlineStyle() != QTextCharFormat::SingleUnderline)
        return nullptr;
    // A link's run ends at a line break: one whose text crosses a line is never hit.
    for (const auto& link : m_links) {
        if (link.first <= position && position <= link.last)
            return document()->findBlock(static_cast<int>(link.first)) ==
                           document()->findBlock(static_cast<int>(link.last))
                       ? &link
                       : nullptr;
    }
    return nullptr;
}

std::string ARichEditCtrl::TipTextOf(const ARichEditCtrlLinkRange& link) {
    if (link.line >= 0)
        return link.target + " (" + std::to_string(link.line) + ")";
    return link.target;
}

void ARichEditCtrl::UpdateLinkHover(const QPoint& point) {
    const ARichEditCtrlLinkRange* link = GetLinkAt(point);
    m_lastMouse = point;
    viewport()->setCursor(link ? Qt::PointingHandCursor : Qt::IBeamCursor);
    // One tip per entry into link text: moving on inside it, onto a neighbouring link too,
    // changes nothing.
    if ((link != nullptr) == m_hovering)
        return;
    m_hovering = link != nullptr;
    m_tipTimer.stop();
    if (!link) {
        m_pendingTip.clear();
        m_shownTip.clear();
        m_tip.HideTip();
        return;
    }
    m_pendingTip = TipTextOf(*link);
    m_tipTimer.start();
}

void ARichEditCtrl::ShowPendingTip() {
    m_tipTimer.stop();
    if (m_pendingTip.empty())
        return;
    m_shownTip = m_pendingTip;
    m_tip.ShowTip(m_shownTip, viewport(), m_lastMouse);
}

void ARichEditCtrl::mousePressEvent(QMouseEvent* event) {
    // The owner sees the click before the caret moves or a selection starts.
    if (event->button() == Qt::LeftButton && m_owner)
        m_owner->OnLButtonDown(event->position().toPoint());
    QTextEdit::mousePressEvent(event);
}

void ARichEditCtrl::mouseMoveEvent(QMouseEvent* event) {
    QTextEdit::mouseMoveEvent(event);
    UpdateLinkHover(event->position().toPoint());
}

void ARichEditCtrl::leaveEvent(QEvent* event) {
    QTextEdit::leaveEvent(event);
    UpdateLinkHover(QPoint(-1, -1));
}

void ARichEditCtrl::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    if (m_owner)
        m_owner->OnSetFocus();
}

void ARichEditCtrl::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    if (m_owner)
        m_owner->OnKillFocus();
}

void ARichEditCtrl::keyPressEvent(QKeyEvent* event) {
    if (m_owner && m_owner->OnKeyDown(event->key())) {
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void ARichEditCtrl::timerEvent(QTimerEvent* event) {
    QTextEdit::timerEvent(event);
    if (m_owner)
        m_owner->OnTimer(event->timerId());
}

void ARichEditCtrl::wheelEvent(QWheelEvent* event) {
    if (m_owner && m_owner->OnMouseWheel(event->angleDelta().y(), event->position().toPoint())) {
        event->accept();
        return;
    }
    QTextEdit::wheelEvent(event);
}

void ARichEditCtrl::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (m_owner && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        m_owner->OnSettingChange();
}
