/*
 * Shows a growing log file in a rich edit control. Each ReadNewOutput call takes at most one chunk
 * from the log, appends it to the browser and copies the raw bytes to the full log when one is
 * attached. The context menu drives the copy, clear and break-dump methods; the last of these goes
 * through two replaceable callbacks that by default ask the engine instance.
 */
#include "gui/frame/OutputPane.h"

#include "Kivlang/I2KivanoApp.h"
#include "gui/frame/ARichEditCtrl.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTextCursor>

#include <algorithm>
#include <ostream>
#include <string>

OutputPane::OutputPane(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Output"));
    m_browser.Configure(1, 0, 0);
    ARichEditCtrl* control = m_browser.Create(this);
    // With this policy Qt leaves the menu event to the parent, so a right click on the text
    // arrives in contextMenuEvent below.
    control->setContextMenuPolicy(Qt::NoContextMenu);
    control->setGeometry(rect());
    // The engine is looked up at each call and not captured, so the pane can be built before one
    // exists.
    m_mayReset = [] {
        IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
        return engine && engine->MayReset();
    };
    m_reset = [] {
        if (IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance())
            engine->ResetOperation();
    };
}

OutputPane::~OutputPane() = default;

void OutputPane::AttachLogs(std::FILE* outputLog, std::ostream* fullLog) {
    // Both pointers are borrowed: the pane does not close them, and they must stay valid while
    // attached. A null outputLog stops the reading.
    m_outputLog = outputLog;
    m_fullLog = fullLog;
}

bool OutputPane::ReadNewOutput() {
    if (!m_outputLog || !m_browser.GetRichEdit())
        return false;
    // A long backlog needs several calls; a true result means that text was added and more may
    // wait.
    const std::size_t count = std::fread(m_buffer.data(), 1, ChunkSize, m_outputLog);
    if (count < ChunkSize)
        std::clearerr(m_outputLog); // what the logger appends later is read by a later call
    if (count == 0)
        return false;
    // count can equal ChunkSize, so the buffer needs room for ChunkSize + 1 bytes.
    m_buffer[count] = '\0';
    std::string shown(m_buffer.data(), count);
    // Only the shown copy has its zero bytes turned into spaces; the full log gets the bytes as
    // read.
    std::replace(shown.begin(), shown.end(), '\0', ' ');
    m_browser.AppendMarkup(shown);
    if (m_fullLog) {
        m_fullLog->write(m_buffer.data(), static_cast<std::streamsize>(count));
        m_fullLog->flush();
    }
    return true;
}

bool OutputPane::IsCopyEnabled() const {
    const ARichEditCtrl* control = const_cast<CTextBrowserCtrl&>(m_browser).GetRichEdit();
    return control && control->textCursor().hasSelection();
}

void OutputPane::OnCopy() {
    if (ARichEditCtrl* control = m_browser.GetRichEdit())
        control->copy();
}

void OutputPane::OnCopyAll() {
    ARichEditCtrl* control = m_browser.GetRichEdit();
    if (!control)
        return;
    // copy takes just the selection, so everything is selected for a moment; the saved cursor then
    // brings back the user's own selection.
    const QTextCursor kept = control->textCursor();
    control->selectAll();
    control->copy();
    control->setTextCursor(kept);
}

void OutputPane::OnClearAll() {
    if (ARichEditCtrl* control = m_browser.GetRichEdit())
        control->selectAll();
    // Runs with or without a control, since the condition above covers selectAll alone.
    m_browser.Clear();
}

bool OutputPane::IsBreakDumpEnabled() const {
    return m_mayReset && m_mayReset();
}

void OutputPane::OnBreakDump() {
    if (m_reset)
        m_reset();
}

void OutputPane::SetEngineReset(std::function<bool()> mayReset, std::function<void()> reset) {
    // Either function may be empty: an empty mayReset keeps the menu entry disabled, an empty
    // reset makes it do nothing.
    m_mayReset = std::move(mayReset);
    m_reset = std::move(reset);
}

QMenu* OutputPane::CreateContextMenu() {
    auto* menu = new QMenu(this);
    // The part after the tab is only displayed as the shortcut; it binds no key.
    QAction* copy = menu->addAction(QStringLiteral("&Copy\tCtrl+C"), this, [this] { OnCopy(); });
    // Enabled states are read once, here, so the menu has to be built anew for each showing.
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
    // A menu key press has no click point, so the menu opens 5 pixels inside the pane's top left
    // corner.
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
    // popup returns at once, so the menu must outlive this call. Deleting it on close keeps old
    // menus from piling up as children of the pane.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_lastMenuPosition);
    event->accept();
}
