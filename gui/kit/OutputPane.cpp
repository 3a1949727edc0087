/*
 * Moves text from the output log to a read-only rich edit control and to the full log, and offers
 * the commands that act on that text. ReadNewOutput has nothing to read until AttachLogs has given
 * it a log; each call then takes one chunk from the log's current position, so it has to be called
 * repeatedly to keep up. The constructor wires the copy route, the key filter and the default
 * reset functions. The context menu is built afresh for each opening from the present command
 * states.
 */
#include "gui/kit/OutputPane.h"

#include "Kivlang/I2KivanoApp.h"
#include "core/LogSystem.h"
#include "gui/kit/ARichEditCtrl.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/shell/UserCallbackGuard.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTextCursor>

#include <algorithm>
#include <ostream>
#include <string>

OutputPane::OutputPane(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Output"));
    m_browser.Configure(1, 0, 0);
    ARichEditCtrl* control = m_browser.Create(this);
    // With this policy Qt leaves a context menu request to the parent, so a right click on the
    // text arrives in this pane's contextMenuEvent.
    control->setContextMenuPolicy(Qt::NoContextMenu);
    control->setGeometry(rect());
    control->installEventFilter(this);
    Messages::Add(m_routes, WmCommand, IdEditCopy, [this](unsigned int id) { return OnCopyCommand(id); });
    // The engine is looked up at each call rather than kept, so the pane may be built before there
    // is one; until then the answer is false.
    m_mayReset = [] {
        IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
        return engine && engine->MayReset();
    };
    m_reset = [] {
        if (IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance())
            engine->ResetOperation();
    };
}

OutputPane::~OutputPane() {
    // The text control goes with the browser member, after this window's own part: its last
    // events must not reach this window's filter.
    if (ARichEditCtrl* control = m_browser.GetRichEdit())
        control->removeEventFilter(this);
    // Without this pane nothing copies the output log into the full log.
    if (m_outputLog != nullptr && m_fullLog != nullptr)
        LogSystem::Instance().SetStandardOutputEcho(true);
}

// DetachLogs comes through here with two nulls, which turns the echo back on.
void OutputPane::AttachLogs(std::FILE* outputLog, std::ostream* fullLog) {
    m_outputLog = outputLog;
    m_fullLog = fullLog;
    // The logger's records reach the full log once: through the output log, whose text this pane
    // copies there, not a second time through standard output (which the full log also receives).
    LogSystem::Instance().SetStandardOutputEcho(m_outputLog == nullptr || m_fullLog == nullptr);
}

bool OutputPane::ReadNewOutput() {
    if (!m_outputLog || !m_browser.GetRichEdit())
        return false;
    const std::size_t count = std::fread(m_buffer.data(), 1, ChunkSize, m_outputLog);
    if (count < ChunkSize)
        std::clearerr(m_outputLog); // what the logger appends later is read by a later call
    if (count == 0)
        return false;
    // The buffer has one byte more than a chunk, so a full read of 65,535 bytes still leaves index
    // 65,535 for the terminator.
    m_buffer[count] = '\0';
    // The blanks are put into a copy because the full log is written from m_buffer, which must
    // keep its zero bytes.
    std::string shown(m_buffer.data(), count);
    std::replace(shown.begin(), shown.end(), '\0', ' ');
    m_browser.AppendMarkup(shown);
    if (m_fullLog) {
        m_fullLog->write(m_buffer.data(), static_cast<std::streamsize>(count));
        m_fullLog->flush();
    }
    return true;
}

namespace {

// A typed character: printable text without a command modifier.
bool IsTypedCharacter(const QKeyEvent& event) {
    // The empty test must come first, since at(0) needs a character. Backspace and Enter carry
    // unprintable text and so do not count as typed.
    if (event.text().isEmpty() || !event.text().at(0).isPrint())
        return false;
    return (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
}

} // namespace

bool OutputPane::IsCopyEnabled() const {
    bool enabled = false;
    UserCallbackGuard([&] {
        const ARichEditCtrl* control = m_browser.GetRichEdit();
        enabled = control && control->textCursor().hasSelection();
    });
    return enabled;
}

void OutputPane::OnCopy() {
    UserCallbackGuard([&] {
        if (ARichEditCtrl* control = m_browser.GetRichEdit())
            control->copy();
    });
}

int OutputPane::OnCopyCommand(unsigned int /*commandId*/) {
    int handled = 0;
    UserCallbackGuard([&] {
        if (!WindowHasFocus(this))
            return;
        if (ARichEditCtrl* control = m_browser.GetRichEdit())
            control->copy();
        handled = 1;
    });
    return handled;
}

void OutputPane::OnCopyAll() {
    UserCallbackGuard([&] {
        ARichEditCtrl* control = m_browser.GetRichEdit();
        if (!control)
            return;
        // selectAll replaces the control's cursor, so the user's selection and caret are saved
        // here and put back after the copy.
        const QTextCursor kept = control->textCursor();
        control->selectAll();
        control->copy();
        control->setTextCursor(kept);
    });
}

void OutputPane::OnClearAll() {
    UserCallbackGuard([&] {
        if (ARichEditCtrl* control = m_browser.GetRichEdit())
            control->selectAll();
        m_browser.Clear();
    });
}

bool OutputPane::IsBreakDumpEnabled() const {
    bool enabled = false;
    // An unset function reads as disabled; calling an empty std::function would throw.
    UserCallbackGuard([&] { enabled = m_mayReset && m_mayReset(); });
    return enabled;
}

void OutputPane::OnBreakDump() {
    UserCallbackGuard([&] {
        if (m_reset)
            m_reset();
    });
}

void OutputPane::SetEngineReset(std::function<bool()> mayReset, std::function<void()> reset) {
    m_mayReset = std::move(mayReset);
    m_reset = std::move(reset);
}

QMenu* OutputPane::CreateContextMenu() {
    auto* menu = new QMenu(this);
    // The text after the tab is shown in the shortcut column; it registers no shortcut.
    QAction* copy = menu->addAction(QStringLiteral("&Copy\tCtrl+C"), this, [this] { OnCopy(); });
    copy->setEnabled(IsCopyEnabled());
    copy->setStatusTip(QStringLiteral("Copy the selection and put it on the Clipboard."));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Copy All"), this, [this] { OnCopyAll(); })
        ->setStatusTip(QStringLiteral("Copy all and put it on the Clipboard."));
    menu->addAction(QStringLiteral("Clear All"), this, [this] { OnClearAll(); })
        ->setStatusTip(QStringLiteral("Erase everything."));
    menu->addSeparator();
    QAction* breakDump = menu->addAction(QStringLiteral("Break dump"), this, [this] { OnBreakDump(); });
    breakDump->setEnabled(IsBreakDumpEnabled());
    return menu;
}

QPoint OutputPane::ContextMenuPosition(const QContextMenuEvent& event) const {
    // A pane whose corner is at (100, 200) on the screen opens the menu at (105, 205).
    if (event.reason() == QContextMenuEvent::Keyboard)
        return mapToGlobal(QPoint(5, 5));
    return event.globalPos();
}

void OutputPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (ARichEditCtrl* control = m_browser.GetRichEdit())
        control->setGeometry(0, 0, width(), height());
}

void OutputPane::contextMenuEvent(QContextMenuEvent* event) {
    m_lastMenuPosition = ContextMenuPosition(*event);
    QMenu* menu = CreateContextMenu();
    // popup returns while the menu is still open, so the menu cannot be deleted here; without this
    // attribute each one would stay a child until the pane goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_lastMenuPosition);
    event->accept();
}

void OutputPane::keyPressEvent(QKeyEvent* event) {
    if (!IsTypedCharacter(*event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    MessageBeep();
    event->accept();
}

bool OutputPane::eventFilter(QObject* watched, QEvent* event) {
    // The text is read-only: a character typed into it beeps and goes no further.
    if (watched == m_browser.GetRichEdit() && event->type() == QEvent::KeyPress &&
        IsTypedCharacter(*static_cast<QKeyEvent*>(event))) {
        // Returning true afterwards keeps the key from the control; Ctrl+C is no typed character
        // and passes through.
        MessageBeep();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
