#pragma once
// The editor's frame of a model file: a sub-window of the main window's document area whose
// tab shows the document's title and load state, coloured by the load state. Desktop sources
// only (Qt).

#include <QColor>
#include <QMdiSubWindow>

class CExpScriptView;
class CScriptDocument;

class CExpScriptFrm : public QMdiSubWindow {
    Q_OBJECT
public:
    CExpScriptFrm(CScriptDocument& document, CExpScriptView* view);

    CScriptDocument& GetDocument() const { return m_document; }
    CExpScriptView* GetView() const { return m_view; }
    // Shows the document's title and load state, and colours the tab.
    void Refresh();
    const QColor& GetTabColor() const { return m_tabColor; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CScriptDocument& m_document;
    CExpScriptView* m_view;
    QColor m_tabColor;
};
