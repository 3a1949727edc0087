#pragma once
// The "Projects" pane: the project objects of the loaded model, each project with its "Tasks",
// "Views", "Files", "Autos" and "Output", their tasks, model-view definitions, charts and file
// values, and the ordinary folders that lead down to them (ProjectTreeFilter decides); a
// reference is a leaf. For the selected item one project item view is current, and the
// information pane shows it while the Projects pane is the one worked in last. When the loaded
// model's main file is a project's own, the load unfolds its view definitions and tasks and
// selects and marks its first task; the pane comes forward when that file differs from the one
// it came forward for last. The context menu adds the object's class operations (a reference's
// own and its target's). User-interface thread only.

#include "gui/browser/ModelTreeWnd.h"
#include "gui/project/CProjectItemViews.h"
#include "gui/project/ProjectTreeFilter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CObjectDescriptionView;
class InfoPane;
class KivMainFolder;
class KivProject;
class QMenu;
class UpdateController;

// What the tree reaches beyond itself; each unset entry has a default (in brackets).
struct ProjectTreeServices {
    // The item views' services.
    ProjectItemServices items;
    // The main file of the last model load started from the user interface [none].
    std::function<std::string()> lastLoadedMainFile;
    // Brings the Projects pane on screen [the pane that holds the tree].
    std::function<void()> showProjectsPane;
    // The information pane [the one of the tree's main window].
    std::function<InfoPane*()> infoPane;
    // The reload generation [the worker's load-notification count].
    std::function<std::uint64_t()> generation;
};

class CProjectTreeView : public CExpTreeExImageWnd {
    Q_OBJECT
public:
    explicit CProjectTreeView(QWidget* parent = nullptr, TreeViewServices services = {},
                              ProjectTreeServices projectServices = {});
    ~CProjectTreeView() override;

    // Creates the tree window and the item views (hidden, in the information pane when there is
    // one), registers the tree with the information pane and the update bus. False when the tree
    // window cannot be made.
    bool CreateWindow();

    KivObject* GetRootObject() override;
    VirtualTreeMap preTreeReload_MakeVirtualTree() override { return MakeEmptyVirtualTree(); }
    // The members of a folder that the project filter shows; nothing for other objects.
    std::vector<KivObject*> GetChildObjects(KivObject* object) override;
    bool ShowsObject(KivObject* object);

    // The view the information pane shows for this tree.
    std::shared_ptr<QWidget> GetCurrentView() const { return m_currentView; }
    // Makes the item view of the object current (the description view for any other object, or
    // none) and refreshes the information pane.
    void ShowItemView(KivObject* object);

    void OnSelectionChanged(QTreeWidgetItem* item, QTreeWidgetItem* previous,
                            TreeSelectAction action) override;
    void OnRightClick(QPoint screenPoint) override;
    // The context menu with the class operations of the selected object; null without one.
    QMenu* ShowProjectContextMenu(QPoint screenPoint);
    // Runs class operation (command - 4097) of the selected object.
    bool OnClassOperation(int commandId);
    // The update-bus entry: the base's rebuild, then after a finished load the project reveal.
    void OnProjectUpdate(const void* sender, std::int64_t hint, void* object);

    // Finds the item of the path below `parent` (null: the top) from component `position` on,
    // filling branches on the way; the item found is selected and drop-highlighted. False when
    // there is none.
    bool RevealPath(QTreeWidgetItem* parent, const ANamePath& path, std::size_t position);
    QTreeWidgetItem* GetHighlightedItem() const { return m_highlighted; }
    const std::string& GetProjectFilePath() const { return m_projectFilePath; }

    // The item views.
    CProjectModelView& GetModelView() const { return *m_modelView; }
    CProjectChartView& GetChartView() const { return *m_chartView; }
    CProjectTaskLoadView& GetLoadTaskView() const { return *m_loadTaskView; }
    CProjectTaskOperationView& GetOperationTaskView() const { return *m_operationTaskView; }
    CProjectTaskDefaultBaseView& GetDefaultTaskView() const { return *m_defaultTaskView; }
    CObjectDescriptionView& GetDescriptionView() const { return *m_descriptionView; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The model root's active project, else the first project the tree shows whose main file is
    // the loaded one; null for none.
    KivProject* FindActiveProject(KivMainFolder& main);
    bool RevealPathBelow(QTreeWidgetItem* parent, const ANamePath& path, std::size_t position);
    void PopulateItem(QTreeWidgetItem* item);
    InfoPane* FindInfoPane() const;

    ProjectTreeServices m_projectServices;
    ProjectTreeFilter m_filter;
    std::unique_ptr<UpdateController> m_updates;
    std::string m_projectFilePath;
    std::shared_ptr<CProjectModelView> m_modelView;
    std::shared_ptr<CProjectChartView> m_chartView;
    std::shared_ptr<CProjectTaskLoadView> m_loadTaskView;
    std::shared_ptr<CProjectTaskOperationView> m_operationTaskView;
    std::shared_ptr<CProjectTaskDefaultBaseView> m_defaultTaskView;
    std::shared_ptr<CProjectDefaultView> m_defaultView;
    std::shared_ptr<CObjectDescriptionView> m_descriptionView;
    std::shared_ptr<QWidget> m_currentView;
    QTreeWidgetItem* m_highlighted = nullptr;
};
