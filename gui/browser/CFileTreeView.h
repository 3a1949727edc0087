#pragma once
// The "Files" pane: how the loaded model is composed of source files. Under the root "Main" stand
// the main file and, for each file the main file includes, an include item (the path relative to
// the including file) holding the included file's item and, below it, that file's own includes,
// in the order of the include statements; the virtual file of system and load-argument
// definitions is among them. Selecting a file previews it in the information pane; a double
// click opens the file, or the including file at the include line, in the editor. The open
// branches, the selected file and the scroll positions survive model loads in the pane's state.
// Desktop sources only (Qt).

#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/kit/Messages.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class AIncludeTreeItem2Gen;
class CFilePreviewView;
class KivlangApp;
class UpdateController;
class ZavuvFileTreeData;

class CFileTreeView : public DockablePaneWnd, public virtual TreeCtrlListenerI {
    Q_OBJECT
public:
    static constexpr int PaneId = 160;
    static constexpr std::int64_t HintLocateFile = 111;
    static constexpr int LocateCommand = 285;
    // The title stored as the selection while the virtual definitions file is selected.
    static constexpr const char* VirtualFileTitle = "System and load argument definitions (Virtual File)";

    // The pane with its tree, preview and state; `state` null: the pane's own.
    CFileTreeView(const QString& caption, QWidget* parent, ZavuvFileTreeData* state = nullptr);
    ~CFileTreeView() override;

    // The update-bus listener: hint 111 locates the file the argument names (a std::string), a
    // load's begin empties the tree, hint 0 and a load's end fill it.
    void OnUpdate(const void* sender, std::int64_t hint, void* object);
    // Registers the pane on the update bus.
    void ListenToUpdates();
    // Finds the items below (and including) `start` whose text is `name`; with several the user
    // chooses by the including file. The chosen item is made visible, selected and bold. False
    // when none is found or the choice is cancelled.
    bool LocateFile(QTreeWidgetItem* start, const std::string& name);
    // Opens the item's file in the editor, or for an include item the including file at the
    // include line.
    void OpenItem(QTreeWidgetItem* item);
    // "Locate in Kivlang" is enabled while an item is selected.
    bool CanLocate() const;
    // Copies the selected item's text to the clipboard; false without a selected item.
    bool Copy();
    // Saves the scroll positions into the state.
    void SaveScrollPositions();

    KivTreeCtrl& GetTreeCtrl() const { return *m_tree; }
    ZavuvFileTreeData& GetState() const { return *m_state; }
    const std::shared_ptr<CFilePreviewView>& GetPreview() const { return m_preview; }
    const std::string& GetDefinitionsText() const { return m_definitionsText; }
    QTreeWidgetItem* GetLocatedItem() const { return m_located; }
    // The include-tree node an item stands for; null for the root and unknown items.
    std::shared_ptr<AIncludeTreeItem2Gen> GetNode(QTreeWidgetItem* item) const;
    // The icons of images 0 (file), 1 (include) and 2 (root).
    static QIcon Image(int index);

    // TreeCtrlListenerI: presses are ignored and no item has a tip.
    void OnItemClicked(unsigned flags, QPoint point, QTreeWidgetItem* hit,
                       QTreeWidgetItem* caretBefore) override;
    void OnSelectionChanged(QTreeWidgetItem* item, QTreeWidgetItem* previous,
                            TreeSelectAction action) override;
    void OnItemExpanded(QTreeWidgetItem* item, bool expanded) override;
    void OnTreeMessage(unsigned message, QTreeWidgetItem* item) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillTree();
    void InsertBranch(QTreeWidgetItem* parent, const std::shared_ptr<AIncludeTreeItem2Gen>& node,
                      const std::string& includingName);
    QTreeWidgetItem* InsertFileItem(QTreeWidgetItem* parent,
                                    const std::shared_ptr<AIncludeTreeItem2Gen>& node);

    // The language application whose model's files the pane shows: its main window's.
    KivlangApp* m_application = nullptr;
    Messages m_routes;
    std::shared_ptr<CFilePreviewView> m_preview;
    KivTreeCtrl* m_tree = nullptr;
    std::string m_definitionsText;
    std::string m_keptSelection;
    bool m_selectionFound = false;
    std::unique_ptr<ZavuvFileTreeData> m_ownState;
    ZavuvFileTreeData* m_state = nullptr;
    std::map<QTreeWidgetItem*, std::shared_ptr<AIncludeTreeItem2Gen>> m_items;
    QTreeWidgetItem* m_located = nullptr;
    std::unique_ptr<UpdateController> m_updates;
};

// Shows the "Files" pane of the main window and asks it, through the update bus, to locate the
// file of that path (the editor's "Locate in Files Tree").
void LocateFileInFilesTree(const std::string& path);
