#pragma once
// The editor's frame of a model file: a sub-window of the main window's document area whose
// tab shows the document's title and load state, coloured by the load state. Desktop sources
// only (Qt).

#include <QColor>
#include <QMdiSubWindow>

class CExpScriptView;
class CScriptDocument;
class QAction;
class QLabel;

class CExpScriptFrm : public QMdiSubWindow {
    Q_OBJECT
public:
    CExpScriptFrm(CScriptDocument& document, CExpScriptView* view);

    CScriptDocument& GetDocument() const { return m_document; }
    CExpScriptView* GetView() const { return m_view; }
    // Shows the document's title and load state, and colours the tab.
    void Refresh();
    const QColor& GetTabColor() const { return m_tabColor; }

    // The status bar under the editor: 0 the load state in its colour, 1 a spacer, 2 and 3 the
    // caret's line ("Ln 12") and column ("Col 5").
    QLabel* GetStatusPane(int index) const;
    // Shows the caret's line and column of the view.
    void UpdateCaretPanes();
    // "&Load Model " and the document's title: loads the document's file as the model.
    QAction* GetLoadModelAction() const { return m_loadModel; }
    // "Close All But This": every other document closes after its save question.
    QAction* GetCloseOthersAction() const { return m_closeOthers; }
    // Ctrl+PageUp and Ctrl+PageDown: the tab before or after this frame's, round the ends.
    void SwitchEditorTab(bool next);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CScriptDocument& m_document;
    CExpScriptView* m_view;
    QColor m_tabColor;
    QLabel* m_panes[4] = {};
    QAction* m_loadModel = nullptr;
    QAction* m_closeOthers = nullptr;
};
