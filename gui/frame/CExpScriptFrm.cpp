#include "gui/frame/CExpScriptFrm.h"

#include "gui/frame/CExpScriptView.h"
#include "gui/frame/CScriptDocument.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QTabBar>

CExpScriptFrm::CExpScriptFrm(CScriptDocument& document, CExpScriptView* view)
    : m_document(document), m_view(view) {
    setWidget(view);
    setAttribute(Qt::WA_DeleteOnClose);
    Refresh();
}

void CExpScriptFrm::Refresh() {
    setWindowTitle(QString::fromStdString(m_document.GetTitle()));
    setToolTip(QString::fromStdString(m_document.GetLoadStateText()));
    m_tabColor = m_document.GetTabColor();
    if (QMdiArea* area = mdiArea()) {
        if (auto* tabs = area->findChild<QTabBar*>()) {
            const int index = area->subWindowList().indexOf(this);
            if (index >= 0 && index < tabs->count()) {
                tabs->setTabToolTip(index, toolTip());
                tabs->setTabData(index, m_tabColor);
            }
        }
    }
}

void CExpScriptFrm::closeEvent(QCloseEvent* event) {
    m_document.OnCloseDocument();
    QMdiSubWindow::closeEvent(event);
}
