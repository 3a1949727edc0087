#pragma once
// The "Globals" and "Functions" panes: the global root "Global" of the language, built once when
// the pane is made. "Globals" shows every folder and value below it that holds values (functions
// left out); "Functions" the folders that hold functions, each function and, below it, one item
// per overload labelled with the argument classes. Both insert a name into the active editor,
// copy names, remember their expanded items and scroll positions; "Globals" runs class
// operations, "Functions" opens the reference manual at F1.
//
// ObjectTreePane is the frame they share with the "Classes" pane: a docking pane hosting one
// tree control, its context menu at the item row's centre and its Copy shortcut, which only the
// focused pane takes. Desktop sources only (Qt).

#include "gui/kit/CommandIds.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/kit/Messages.h"

#include <functional>
#include <memory>
#include <string>

class KivFolder;
class KivIntVar;
class KivlangApp;
class KivObject;
class QMenu;
class ZavuvCompositeNameVector;
class ZavuvGlobalFunctionsViewData;
class ZavuvGlobalsViewData;

class ObjectTreePane : public DockablePaneWnd, public virtual TreeCtrlListenerI {
    Q_OBJECT
public:
    static constexpr int CmdLocate = CommandId::TreeLocate;
    static constexpr int CmdInsertObjectName = CommandId::TreeInsertObjectName;
    static constexpr int CmdCopyName = CommandId::EditCopy;
    static constexpr int CmdCopyCompleteName = CommandId::TreeCopyCompleteName;
    static constexpr int CmdHelp = CommandId::TreeHelp;

    ObjectTreePane(const QString& caption, int id, QWidget* parent);
    ~ObjectTreePane() override;

    KivTreeCtrl& GetTreeCtrl() const { return *m_tree; }
    // The item a command acts on: the drop-highlighted item, else the caret item; null: none.
    QTreeWidgetItem* GetSelectedItem() const;
    // The object an item shows; null for an item without one.
    static KivObject* ItemObject(const QTreeWidgetItem* item);
    // Runs a command of the pane's menus inside the user-callback guard; false when unknown.
    bool RunCommand(int command);
    // Shows the context menu of the selected item at its row's centre; the menu, or null.
    QMenu* ShowContextMenu();
    // Copy Name when the pane or a window in it has the focus; false otherwise (not handled).
    bool CopySelectedName();
    // Saves the scroll positions into the state (when the pane has one).
    void SaveScrollPositions();

    // TreeCtrlListenerI: presses do nothing and no item has a tip.
    void OnItemClicked(unsigned flags, QPoint point, QTreeWidgetItem* hit,
                       QTreeWidgetItem* caretBefore) override;
    void OnItemExpanded(QTreeWidgetItem* item, bool expanded) override;
    void OnRightClick(QPoint screenPoint) override;
    void OnTreeMessage(unsigned message, QTreeWidgetItem* item) override;

protected:
    // The state's members; null: the pane keeps nothing.
    void SetState(KivIntVar* hScroll, KivIntVar* vScroll, ZavuvCompositeNameVector* expansions);
    // Appends an item for the object: its name, its icon, the object as data, expanded when a
    // stored path resolves to it.
    QTreeWidgetItem* InsertObjectItem(QTreeWidgetItem* parent, KivObject* object);
    QTreeWidgetItem* InsertItem(QTreeWidgetItem* parent, const QString& text, const void* data, int image,
                                bool expanded);
    // Restores the scroll positions after the tree is built.
    void RestoreScrollPositions();
    // The root paths are resolved from (the global root).
    virtual KivObject* GetPathRoot() const;
    // The language application whose global objects the pane shows: its main window's; null
    // without one.
    KivlangApp* GetApplication() const { return m_application; }
    // Whether the item has a menu at all.
    virtual bool HasMenu(QTreeWidgetItem*) const { return true; }
    // The menu entries of the selected item.
    virtual void FillMenu(QMenu& menu, QTreeWidgetItem* item) = 0;
    // A command of the menus; false when the pane does not know it.
    virtual bool OnCommand(int command) = 0;
    // The object whose name Copy Name copies.
    virtual KivObject* CopyNameObject(QTreeWidgetItem* item) const { return ItemObject(item); }
    // A double click on the selected item: by default OnLeafDoubleClick when it has no children.
    virtual void OnItemDoubleClick(QTreeWidgetItem* item);
    // A double click on an item without children.
    virtual void OnLeafDoubleClick() {}
    // Adds an action whose data is its command, run by RunCommand.
    QAction* AddCommand(QMenu& menu, int command, const char* text);
    // Adds "Insert Object Name" and the "Copy " popup.
    void AddNameCommands(QMenu& menu);
    // Inserts the text into the active model-file editor, replacing and then selecting it; the
    // text is also kept as the last inserted text.
    void InsertIntoEditor(const std::string& text);

    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    // The text the last Insert Object Name built (also without an editor to take it).
    const std::string& GetLastInsertedText() const { return m_lastInserted; }

private:
    KivlangApp* m_application = nullptr;
    Messages m_routes;
    KivTreeCtrl* m_tree = nullptr;
    KivIntVar* m_hScroll = nullptr;
    KivIntVar* m_vScroll = nullptr;
    ZavuvCompositeNameVector* m_expansions = nullptr;
    std::string m_lastInserted;
};

class GlobalsTreePane : public ObjectTreePane {
    Q_OBJECT
public:
    static constexpr int PaneId = 167;
    GlobalsTreePane(const QString& caption, QWidget* parent);
    ~GlobalsTreePane() override;

    ZavuvGlobalsViewData& GetState() const { return *m_state; }
    // The selected item's object; the item becomes the caret.
    KivObject* GetSelectedObject();
    // Insert Object Name: the name relative to "Global" (empty for the root itself).
    void OnInsertObjectName();
    void OnCopyCompleteName();

protected:
    void FillMenu(QMenu& menu, QTreeWidgetItem* item) override;
    bool OnCommand(int command) override;
    void OnLeafDoubleClick() override { OnInsertObjectName(); }

private:
    void InsertBranch(QTreeWidgetItem* parent, KivObject* object);
    std::unique_ptr<ZavuvGlobalsViewData> m_state;
};

class GlobalFunctionsTreePane : public ObjectTreePane {
    Q_OBJECT
public:
    static constexpr int PaneId = 168;
    GlobalFunctionsTreePane(const QString& caption, QWidget* parent);
    ~GlobalFunctionsTreePane() override;

    ZavuvGlobalFunctionsViewData& GetState() const { return *m_state; }
    // The label of an overload item: the function's name and the argument classes in brackets.
    static std::string OverloadText(KivObject& overload);
    // Insert Object Name: for an overload the function's name relative to "Global" with the
    // argument-list text in brackets, else the object's name relative to "Global".
    void OnInsertObjectName();
    void OnCopyCompleteName();
    // F1: the reference page of the caret item's function; false (not handled) without one.
    bool OnHelpInfo();
    // What opens a reference page (kind, name, anchor); by default the shell's OpenReferenceManual.
    void SetReferenceManualOpener(std::function<bool(int, std::string, std::string)> opener) {
        m_openReference = std::move(opener);
    }

protected:
    void FillMenu(QMenu& menu, QTreeWidgetItem* item) override;
    bool OnCommand(int command) override;
    void OnLeafDoubleClick() override { OnInsertObjectName(); }

private:
    void InsertBranch(QTreeWidgetItem* parent, KivObject* object);
    std::unique_ptr<ZavuvGlobalFunctionsViewData> m_state;
    std::function<bool(int, std::string, std::string)> m_openReference;
};

// True for a value, or a folder with a value at any depth.
bool ContainsValue(KivObject* object);
// True for a function, or a folder with a function at any depth.
bool ContainsFunction(KivObject* object);
