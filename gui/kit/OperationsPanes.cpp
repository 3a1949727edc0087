#include "gui/kit/OperationsPanes.h"

#include "Kivlang/AWorkerControl.h"
#include "Kivlang/I2KivanoApp.h"

#include <QLabel>

COperationsList::COperationsList(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("COperationsList"));
    setSelectionMode(QAbstractItemView::SingleSelection);
}

bool COperationsList::Refill(IKivano::I2KivanoApp* engine) {
    return Refill(engine != nullptr ? static_cast<const IKivano::IWorkerControl*>(engine->GetCurrentControl())
                                    : nullptr);
}

bool COperationsList::Refill(const IKivano::IWorkerControl* current) {
    int count = 0;
    for (const IKivano::IWorkerControl* job = current; job != nullptr; job = job->GetPrevious())
        ++count;
    bool changed = false;
    for (int line = this->count() - 1; line >= count; --line) {
        delete takeItem(line);
        changed = true;
    }
    int line = 0;
    for (const IKivano::IWorkerControl* job = current; job != nullptr; job = job->GetPrevious(), ++line) {
        const QString text = QString::fromUtf8(job->GetDescription().GetString());
        if (QListWidgetItem* existing = item(line)) {
            if (existing->text() == text)
                continue;
            existing->setText(text);
        } else {
            insertItem(line, text);
        }
        changed = true;
    }
    return changed;
}

OperationReportPane::OperationReportPane(const QString& caption, int id, QWidget* parent)
    : DockablePaneWnd(caption, id, parent), m_list(new COperationsList(this)) {
    m_list->setProperty("controlId", ListId);
    SetHostedWindow(m_list);
}

void OperationReportPane::Refresh(IKivano::I2KivanoApp* engine) {
    // A line that stays as it was is not drawn again, and one that changed is drawn with the
    // window's next paint, not while the worker waits for the notification: a repaint of the
    // window costs more than the step it reports.
    if (m_list->Refill(engine))
        m_list->viewport()->update();
}

OperationsPane::OperationsPane(const QString& caption, int id, QWidget* parent)
    : DockablePaneWnd(caption, id, parent) {
    // The operation tree takes this place when it exists.
    auto* tree = new QLabel(QStringLiteral("Operation Tree"), this);
    tree->setObjectName(QStringLiteral("COperationTreeView"));
    tree->setAlignment(Qt::AlignCenter);
    SetHostedWindow(tree);
}
