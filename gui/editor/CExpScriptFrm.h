#pragma once
// The editor's frame of a model file: a sub-window of the main window's document area whose
// tab shows the document's title and load state, coloured by the load state, with the editor's
// frame commands (load, comment, format, locate, print, the tab commands) and the context menu
// of its tab. Desktop sources only (Qt).

#include "gui/kit/CommandIds.h"

#include <QColor>
#include <QMdiSubWindow>

#include <functional>
#include <string>

class CExpScriptView;
class CScriptDocument;
class QAction;
class QLabel;
class QMenu;
class QPrinter;

// What the frame's commands ask of the trees, which stand above the editor: installed by the
// files tree when there is one. A command whose hook is missing does nothing.
struct ScriptFrameHooks {
    // Selects the file of that path in the files tree.
    std::function<void(const std::string& path)> locateFileInFilesTree;
};
ScriptFrameHooks& GetScriptFrameHooks();

class CExpScriptFrm : public QMdiSubWindow {
    Q_OBJECT
public:
    // The frame's commands, by the main window's command ids.
    enum Command : int {
        LoadModelCommand = CommandId::EditorLoadModel,
        CommentCommand = CommandId::CommentSelection,
        UncommentCommand = CommandId::UncommentSelection,
        FormatCommand = CommandId::FormatSelection,
        OpenFolderCommand = CommandId::EditorOpenFolder,
        LocateInFilesTreeCommand = CommandId::LocateInFilesTree,
        FindInModelTreeCommand = CommandId::FindInModelTree,
        CloseOthersCommand = CommandId::EditorCloseOthers,
        PreviousTabCommand = CommandId::EditorPreviousTab,
        NextTabCommand = CommandId::EditorNextTab,
        SaveCommand = CommandId::FileSave,
        CloseCommand = CommandId::FileClose,
        PrintCommand = CommandId::FilePrint,
        PrintPreviewCommand = CommandId::FilePrintPreview,
    };

    CExpScriptFrm(CScriptDocument& document, CExpScriptView* view);

    CScriptDocument& GetDocument() const { return m_document; }
    CExpScriptView* GetView() const { return m_view; }
    // Shows the document's title and load state, colours the tab and moves the tab to its
    // remembered position.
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

    // The frame's action of a command, or null for a command the frame does not have.
    QAction* GetAction(int id) const;
    // Runs the command when the frame has it (its state brought up to date first, a disabled
    // one does nothing): true when the frame took it. A run-time error of the command is logged
    // and the frame goes on.
    bool OnCmdMsg(int id);
    // Brings the enabled state and text of the frame's actions up to date.
    void UpdateActions();
    // A new context menu of the frame's tab: Load Model, Open Containing Folder, Locate in Files
    // tree, Save, Close and Close All But This, each of the first three followed by a separator;
    // the caller owns it.
    QMenu* CreateTabContextMenu();

    // The tab moves to this index at the next title update (Refresh), one place at a time; -1:
    // it stays where it is.
    void SetTabPosition(int index) { m_pendingTabPosition = index; }
    int GetPendingTabPosition() const { return m_pendingTabPosition; }

    // Prints the text with half-inch margins; false when the printer failed.
    bool PrintTo(QPrinter& printer);
    // The print dialog, then the printout.
    void Print();
    // The print preview dialog, from which the user may print.
    void PrintPreview();

    // Closes the frame without the save question, which the caller has asked already. Any other
    // close asks it for a modified document, and a cancelled question keeps the frame open.
    void CloseWithoutQuestion();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* AddCommand(int id, const QString& text, std::function<void()> handler);
    // Runs the function on the document's editor view.
    void ForEachView(const std::function<void(CExpScriptView&)>& function);
    void OpenContainingFolder();
    void LocateInFilesTree();
    void MoveTabToPendingPosition();

    CScriptDocument& m_document;
    CExpScriptView* m_view;
    QColor m_tabColor;
    QLabel* m_panes[4] = {};
    QAction* m_loadModel = nullptr;
    QAction* m_closeOthers = nullptr;
    int m_pendingTabPosition = -1;
    bool m_saveAsked = false;
};
