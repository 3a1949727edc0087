#pragma once
// The two panes of operations: the operation status pane lists the worker's jobs, the current
// one first and then each job queued after it, one line per job in the job's own description
// ("KivOperation (2:9) : Main.Study.Kinematics : Running"); the operations pane hosts the
// operation tree (a placeholder window until the tree exists). Both contents fill their pane.

#include "gui/kit/DockablePaneWnd.h"

#include <QListWidget>

namespace IKivano {
class I2KivanoApp;
class IWorkerControl;
} // namespace IKivano

class COperationsList : public QListWidget {
    Q_OBJECT
public:
    explicit COperationsList(QWidget* parent);
    // Brings the lines in line with the engine's job chain: lines beyond the chain go, each line
    // of the chain is rewritten in place; a null engine or no current job empties the list.
    // True when a line changed.
    bool Refill(IKivano::I2KivanoApp* engine);
    // The same from the current job of a chain (newer jobs through GetPrevious); null empties it.
    bool Refill(const IKivano::IWorkerControl* current);
};

class OperationReportPane : public DockablePaneWnd {
    Q_OBJECT
public:
    static constexpr int ListId = 1607;
    OperationReportPane(const QString& caption, int id, QWidget* parent);
    COperationsList* GetList() const { return m_list; }
    // Refills the job list and repaints the pane at once when a line changed.
    void Refresh(IKivano::I2KivanoApp* engine);

private:
    COperationsList* m_list;
};

class OperationsPane : public DockablePaneWnd {
    Q_OBJECT
public:
    OperationsPane(const QString& caption, int id, QWidget* parent);
    // The operation tree's window (a placeholder until the tree exists).
    QWidget* GetOperationTree() const { return GetHostedWindow(); }
};
