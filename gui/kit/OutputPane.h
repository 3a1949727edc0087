#pragma once
// The "Output" pane: it shows what the program writes to its output log, rendered as markup with
// live links, reading the log in chunks of at most 65,535 bytes, and it copies every chunk it
// reads into the full log. Copy, Copy All, Clear All and Break dump are its commands, each run in
// the user-interface command guard; the main window's Copy reaches the pane through its copy
// route while the pane holds the focus. The text is read-only: a typed character beeps. Desktop
// sources only (Qt).

#include "gui/kit/CTextBrowserCtrl.h"
#include "gui/kit/Messages.h"

#include <QWidget>

#include <array>
#include <cstdio>
#include <functional>
#include <iosfwd>

class QMenu;

class OutputPane : public QWidget {
    Q_OBJECT
public:
    // The largest chunk one read takes.
    static constexpr std::size_t ChunkSize = 65535;

    explicit OutputPane(QWidget* parent = nullptr);
    ~OutputPane() override;

    // The log the pane reads (not owned) and the full log it copies into (not owned); null
    // handles make the pane read nothing.
    void AttachLogs(std::FILE* outputLog, std::ostream* fullLog);
    void DetachLogs() { AttachLogs(nullptr, nullptr); }
    // Reads what the output log gained since the last read, one chunk at most, shows it and
    // copies it to the full log; true when it read any bytes. A zero byte shows as a blank and
    // goes to the full log as it is.
    bool ReadNewOutput();

    CTextBrowserCtrl& GetBrowser() { return m_browser; }

    // The commands and their states. Each runs in the command guard: a run-time error is logged,
    // the pane stays as it was, and a state reads as disabled.
    bool IsCopyEnabled() const;
    void OnCopy();
    void OnCopyAll();
    void OnClearAll();
    bool IsBreakDumpEnabled() const;
    void OnBreakDump();
    // The copy route's handler: copies the selection and answers 1 while the pane is shown and
    // holds the focus; otherwise 0, which leaves the command to the other routes.
    int OnCopyCommand(unsigned int commandId);
    // How the pane asks the engine whether it may reset and asks it to; by default the
    // engine's own.
    void SetEngineReset(std::function<bool()> mayReset, std::function<void()> reset);

    // The context menu with its entries enabled as now; the caller owns it.
    QMenu* CreateContextMenu();
    // Where the context menu of an event opens, in screen coordinates: from the keyboard 5
    // pixels in from the top left corner of the pane.
    QPoint ContextMenuPosition(const QContextMenuEvent& event) const;
    // The place of the last context menu opened, for its owner's checks.
    const QPoint& GetLastMenuPosition() const { return m_lastMenuPosition; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CTextBrowserCtrl m_browser;
    std::FILE* m_outputLog = nullptr;
    std::ostream* m_fullLog = nullptr;
    std::array<char, ChunkSize + 1> m_buffer{};
    std::function<bool()> m_mayReset;
    std::function<void()> m_reset;
    QPoint m_lastMenuPosition;
    Messages m_routes;
};
