#include "gui/frame/CExpScriptFrm.h"

#include "gui/frame/CExpScriptView.h"
#include "gui/frame/CScriptDocument.h"

#include "core/LogSystem.h"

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
    try {
        setToolTip(QString::fromStdString(m_document.GetLoadStateText()));
        m_tabColor = m_document.GetTabColor();
    } catch (const std::exception& failure) {
        // A file that cannot be tested keeps its last colour; the reason shows as its tip.
        setToolTip(QString::fromStdString(failure.what()));
        LogSystem::Instance().Log(
            "UI", std::string("Cannot test the file of the editor tab: ") + failure.what(), LogError);
    }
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
