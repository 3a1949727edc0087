/*
 * Builds the right-click menu of a model tree and carries out the command picked from it. Each
 * menu entry holds a plain command number, and one handler on the top menu passes that number to a
 * dispatcher, which sorts it by range into class operations, model-view actions or the tree's own
 * commands. A model-view number packs a group and an action; it is unpacked into a request for
 * each folder and offered to the view targets. The selection must be settled before the menu is
 * built, since its anchor decides which entries appear.
 */
#include "gui/browser/ObjectContextMenu.h"

#include "gui/browser/CModelTreeViewAbstract.h"
#include "gui/browser/ModelTreeWnd.h"
#include "gui/browser/ObjectClassOperations.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/kit/ToolBar.h"

#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/SystemMessages.h"
#include "core/AStdUsrMsg.h"
#include "core/CrashHandler.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <array>
#include <cstdio>

namespace {

// Indexed by group number, so the order is fixed: 0 and 1 are handled specially in
// MakeModelViewRequest, and 2 to 7 go to CollectObjectsOfGroup as they stand.
constexpr std::array<const char*, ModelViewGroupCount> GroupLabels = {
    "This object", "This object + all levels", "Segments", "Muscles", "Joints",
    "Forces",      "Kinematic Measures",       "Refframes"};
struct GroupAction {
    int action;
    const char* text;
};
// Each number is the offset added to a group's first command and comes back as `n % 20`, so it
// must stay below 20.
constexpr std::array<GroupAction, 5> GroupActions = {
    {{0, "Reset"}, {1, "Select"}, {3, "Transparent"}, {8, "Show"}, {9, "Hide"}}};

// The object of an element, linked references followed.
KivObject* ElementObject(const TreeElement& element) {
    if (!element.IsObject())
        return nullptr;
    // The bound of 64 steps ends a cycle of references; the result is then still a reference. A
    // chain that ends in null gives null.
    KivObject* object = element.GetObject();
    for (int depth = 0; object != nullptr && object->IsReference() && depth < 64; ++depth)
        object = object->GetReferenceTarget();
    return object;
}

// The loadState callback decides alone when it is set; without it the application is asked, and no
// application counts as not loaded.
bool ModelCompletelyLoaded(const CModelTreeViewAbstract& tree) {
    if (tree.GetServices().loadState)
        return tree.GetServices().loadState() == WorkerProtocol::Loaded;
    KivlangApp* app = tree.GetServices().application ? tree.GetServices().application() : nullptr;
    return app != nullptr && app->IsModelLoaded();
}

IKivano::I2KivanoApp* Engine(const CModelTreeViewAbstract& tree) {
    return tree.GetServices().engine ? tree.GetServices().engine() : IKivano::I2KivanoApp::Instance();
}

// The number stored as the action's data is all the triggered handler reads, so an entry without
// it does nothing there.
QAction* AddCommand(QMenu& menu, int command, const char* text) {
    QAction* action = menu.addAction(QString::fromUtf8(text));
    action->setData(command);
    return action;
}

} // namespace

std::optional<ComponentViewRequest> MakeModelViewRequest(int command, KivFolder* folder) {
    if (folder == nullptr || command < FirstModelViewCommand || command > LastModelViewCommand)
        return std::nullopt;
    // Command 4341 gives n = 43, hence group 2 and action 3: make the segments transparent.
    const int n = command - FirstModelViewCommand;
    const int group = n / 20;
    const int action = n % 20;
    ComponentViewRequest request;
    request.recursive = 0;
    if (group == 0) {
        request.objects.push_back(folder);
    } else if (group == 1) {
        CollectObjectsOfGroup(folder, request.objects, 0);
        request.allLevels = true;
    } else if (group < ModelViewGroupCount) {
        CollectObjectsOfGroup(folder, request.objects, group);
    }
    // A group past the last label leaves the object list empty and recursive at 0.
    if (group < ModelViewGroupCount)
        request.recursive = 1;
    // Action 2 and those from 12 up become 0, the reset. Actions 10 and 11 must pass, because in
    // group 0 they are Center Viewport (4308) and Zoom Viewport (4309).
    request.action = action == 1 || (action >= 3 && action <= 11) ? action : 0;
    return request;
}

bool ApplyModelViewAction(ComponentViewTargets& targets, int command, KivFolder* folder) {
    // Exceptions end here as a log entry and false, so one failing folder does not keep
    // RunModelViewCommand from the folders after it.
    try {
        const std::optional<ComponentViewRequest> request = MakeModelViewRequest(command, folder);
        return request && targets.Apply(*request);
    } catch (const AUsrIO::AStdUsrMsg& message) {
        AUsrIO::AUsrMsg::WriteToLog(message);
        std::printf("  %s\n", "Model View Interaction");
        std::fflush(stdout);
    } catch (...) {
        const std::optional<std::string> text = GetCurrentExceptionMessage();
        AUsrIO::AUsrMsg::WriteToLog(ASystemMessages::AError_UnknownError(
            text ? std::optional<std::string_view>(*text) : std::nullopt,
            "Treeview Context Menu interaction failed.", "Model View Interaction"));
    }
    return false;
}

void RunModelViewCommand(ComponentViewTargets& targets, const std::vector<TreeElement>& elements,
                         int command) {
    // Elements without a folder are skipped by the null cast, and a false result does not stop the
    // loop.
    for (const TreeElement& element : elements)
        if (auto* folder = dynamic_cast<KivFolder*>(ElementObject(element)))
            ApplyModelViewAction(targets, command, folder);
    // Runs even when no element held a folder or no target took the command.
    targets.PushViewState();
    targets.RedrawViews();
}

QMenu* ShowObjectContextMenu(CModelTreeViewAbstract& tree, QPoint screenPoint, bool control) {
    QTreeWidgetItem* hit = tree.GetTreeCtrl().GetDropHighlightItem();
    if (hit != nullptr && !control && tree.GetSelection().selected.count(hit) == 0)
        tree.SetCurrentItem(hit);
    // Must come before the anchor is read, so that the menu is built for the item just made
    // current.
    tree.ApplySelection();
    QTreeWidgetItem* anchor = tree.GetSelection().anchor;
    if (anchor == nullptr)
        return nullptr;
    const TreeElement element = tree.GetItemElement(anchor);
    const bool loaded = ModelCompletelyLoaded(tree);

    auto* menu = new QMenu(&tree);
    // The menu deletes itself on closing, so a caller must not keep the returned pointer beyond
    // that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    AddCommand(*menu, CModelTreeViewAbstract::CmdLocateInScript, "Locate in Kivlang");
    AddCommand(*menu, CModelTreeViewAbstract::CmdInsertObjectName, "Insert Object Name");
    QMenu* copy = menu->addMenu(QStringLiteral("Copy"));
    AddCommand(*copy, CModelTreeViewAbstract::CmdCopyName, "Copy Name \tCtrl+C");
    AddCommand(*copy, CModelTreeViewAbstract::CmdCopyCompleteName, "Copy Complete Name");
    AddCommand(*menu, CModelTreeViewAbstract::CmdHelp, "Help\tF1");
    tree.UpdateMenuItems(*menu);

    auto* view = new QMenu(QStringLiteral("Model View"), menu);
    // An element without an object gets only the "This object" group.
    const int groups = element.IsObject() ? ModelViewGroupCount : 1;
    for (int group = 0; group < groups; ++group) {
        if (group == 2)
            view->addSeparator();
        QMenu* actions = view->addMenu(QString::fromUtf8(GroupLabels[static_cast<std::size_t>(group)]));
        // Hide for group 3 becomes 4298 + 60 + 9 = 4367.
        for (const GroupAction& action : GroupActions)
            AddCommand(*actions, FirstModelViewCommand + 20 * group + action.action, action.text);
    }
    view->addSeparator();
    AddCommand(*view, CenterViewportCommand, "Center Viewport");
    AddCommand(*view, ZoomViewportCommand, "Zoom Viewport");
    menu->addSeparator();
    menu->addMenu(view)->setEnabled(loaded);

    if (element.IsObject())
        AppendClassOperationsToMenu(*menu, CollectClassOperations(Engine(tree), element.GetObject()),
                                    !loaded);

    // Actions of the submenus arrive here too. With the tree as context object, the connection
    // ends with the tree, which keeps the captured reference valid.
    QObject::connect(menu, &QMenu::triggered, &tree, [&tree](QAction* action) {
        bool ok = false;
        const int command = action->data().toInt(&ok);
        if (ok)
            RunObjectMenuCommand(tree, command);
    });
    // popup returns at once, so the rest runs while the menu is open.
    menu->popup(screenPoint);

    // The Multi Plot button of the whole selection (Plot Value for one object), after a
    // separator, at position 7.
    const QList<QAction*> actions = menu->actions();
    // A null `before` makes insertAction append at the end. Separator and button both go before
    // the same action, which leaves the separator first.
    QAction* before = actions.size() > 6 ? actions[6] : nullptr;
    KivlangApp* application = tree.GetServices().application ? tree.GetServices().application() : nullptr;
    if (MenuButton* plot = MakeTreePlotButton(application, tree.GetSelectedElements(), menu)) {
        auto* separator = new QAction(menu);
        separator->setSeparator(true);
        menu->insertAction(before, separator);
        menu->insertAction(before, plot);
    }

    // The selection is drawn again at the next idle pass, once the menu has taken the focus.
    QTimer::singleShot(0, &tree, [watched = QPointer<CModelTreeViewAbstract>(&tree)] {
        // The pointer is null when the tree was destroyed before the timer fired.
        if (watched)
            watched->ApplySelection();
    });
    return menu;
}

void RunObjectMenuCommand(CModelTreeViewAbstract& tree, int command) {
    if (command >= ClassOperationMenuFirst && command <= ClassOperationMenuLast) {
        RunClassOperationByIndex(Engine(tree), command, tree.GetSelectedObject());
        return;
    }
    if (command >= FirstModelViewCommand && command <= LastModelViewCommand) {
        // Other kinds of tree drop the command here; it does not fall through to RunCommand.
        if (auto* modelTree = dynamic_cast<ModelTreeWnd*>(&tree))
            modelTree->OnModelViewAction(command);
        return;
    }
    tree.RunCommand(command);
}
