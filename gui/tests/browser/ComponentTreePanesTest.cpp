// The component trees in the main window's panes, on Qt's offscreen platform, over models loaded
// through the engine: the "Muscles" and "Segments" panes against a walk of the arm example, the
// free-text box typed into and polled on the application's idle passes, the "Components" pane's
// class filter menu opened and clicked, and the fault of a toolbar without its edit box.

#include "gui/app/BrowserPanes.h"
#include "gui/browser/KeyClassTables.h"
#include "gui/browser/ModelComponentTree.h"
#include "gui/kit/COperationToolBar.h"
#include "gui/kit/CommandIds.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/kit/WorkerNotifyArguments.h"
#include "gui/tests/EngineTestSupport.h"
#include "gui/tests/browser/ComponentTestClasses.h"
#include "gui/views/CModelView.h"
#include "gui/workspace/CModelTreeViewAbstractData.h"

#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/muscles/KivMuscle.h"
#include "Kivlang/ANamePath.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivlangApp.h"
#include "core/ProductVersionInfo.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QWidgetAction>

#include <algorithm>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Pane ids as the main frame knows them; the six-pane test lists the same numbers in its case
// table.
constexpr int ComponentsPane = 175;
constexpr int MusclesPane = 176;
constexpr int SegmentsPane = 178;

// The names of the objects a tree's grouping shows, with their complete names.
std::set<std::string> ShownNames(const ModelComponentTree& tree) {
    std::set<std::string> names;
    const VirtualTreeMap& map = tree.GetVirtualTree();
    // The root item has the empty path as its key. A map without a root gives an empty set, which
    // a caller sees as a failed comparison and not as a crash.
    const auto root = map.find("");
    if (root == map.end())
        return names;
    std::vector<KivObject*> objects;
    // The root's children may be objects or sub-items; CollectObjects is asked of both, so objects
    // deeper in the grouping are gathered too.
    for (const TreeElement& child : root->second->children)
        child.CollectObjects(objects);
    for (const KivObject* object : objects)
        names.insert(KivObject::GetCompleteName(object));
    return names;
}

// Reads the rows of the widget itself, not the virtual tree, and so also sees the placeholder
// rows, which stand for no object. The set drops the order of the rows and any repeated text.
std::set<std::string> TopTexts(const ModelComponentTree& tree) {
    std::set<std::string> texts;
    const KivTreeCtrl& control = tree.GetTreeCtrl();
    for (int i = 0; i < control.topLevelItemCount(); ++i)
        texts.insert(control.topLevelItem(i)->text(0).toStdString());
    return texts;
}

// Gives the first top-level row with this text, or null. The row belongs to the control, so look
// it up again after a rebuild and don't keep the pointer.
QTreeWidgetItem* TopItem(const ModelComponentTree& tree, const std::string& text) {
    const KivTreeCtrl& control = tree.GetTreeCtrl();
    for (int i = 0; i < control.topLevelItemCount(); ++i)
        if (control.topLevelItem(i)->text(0).toStdString() == text)
            return control.topLevelItem(i);
    return nullptr;
}

// The complete names of the model's folders whose class derives from one of the classes.
std::set<std::string> WalkedFolders(const std::vector<const KivRuntimeClass*>& classes) {
    std::set<std::string> names;
    // The expected side of the pane comparisons: it asks the model directly and takes no part in
    // the grouping. A folder that derives from two of the classes still enters the set once.
    for (const KivFolder* folder : WalkModelFolders(KivlangApp::GetApp()->GetMainFolder()))
        for (const KivRuntimeClass* runtimeClass : classes)
            if (folder->GetDynamicRuntimeClass()->IsDerivedFrom(runtimeClass))
                names.insert(KivObject::GetCompleteName(folder));
    return names;
}

// The fixture's helpers are used in a fixed order: LoadFile, then RunIdle so that the panes catch
// up with the model, then Pane to reach a tree and read it.
class ComponentTreePanesTest : public enginetest::EngineTest {
protected:
    bool LoadFile(const fs::path& source) {
        // The engine is given a copy in the fixture's folder, so the path it loads from is not the
        // one in the examples or the test data. An earlier copy of the same name is replaced.
        fs::copy_file(source, folder / source.filename(), fs::copy_options::overwrite_existing);
        return Load((folder / source.filename()).string());
    }

    ModelComponentTree& Pane(int id) {
        // The id must be that of a dockable pane that hosts a ModelComponentTree or a class
        // derived from it. The checks are EXPECT because gtest's ASSERT macros need a function
        // that returns void.
        auto* pane = dynamic_cast<DockablePaneWnd*>(frame->GetPane(id));
        EXPECT_NE(pane, nullptr);
        auto* tree = qobject_cast<ModelComponentTree*>(pane->GetHostedWindow());
        EXPECT_NE(tree, nullptr) << id;
        return *tree;
    }

    // Idle passes of the application until no task is queued.
    void RunIdle() {
        // One pass runs even when nothing is queued: typed text is noticed by a pass, so a loop on
        // the task count alone could end before the change was seen. The loop then drains what
        // that pass queued.
        qt->OnIdle(0);
        while (qt->GetIdle().GetTaskCount() > 0)
            qt->OnIdle(0);
    }

    static QLineEdit& Edit(ModelComponentTree& tree) {
        // The text box is not a child to search for by name; it is the default widget of the
        // toolbar action that carries the filter text command.
        auto* action =
            qobject_cast<QWidgetAction*>(tree.GetToolBar().GetAction(ModelComponentTree::CmdFilterText));
        EXPECT_NE(action, nullptr);
        return *qobject_cast<QLineEdit*>(action->defaultWidget());
    }
};

TEST_F(ComponentTreePanesTest, TheSixPanesHoldTheirTreesWithTheirClassesInMode1) {
    struct Case {
        int pane;
        const char* className;
        std::vector<std::string> classes;
    };
    // The class names are compared as a vector, so each row must list them in the order in which
    // the tree's class set iterates.
    const Case cases[] = {
        {175, "ModelComponentTreeFiltered", {"KivSeg"}},
        {176, "ModelComponentTree", {"KivMuscle"}},
        {178, "ModelComponentTree", {"KivFixedRefFrame", "KivSeg"}},
        {177, "ModelComponentTree", {"KivJoint", "KivKinEq"}},
        {179, "ModelComponentTree", {"KivForceBase"}},
        {180, "ModelComponentTree", {"KivDataFileBase"}},
    };
    // No model has been loaded here; the passes let the trees reach their unloaded state before it
    // is read.
    RunIdle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pane);
        ModelComponentTree& tree = Pane(c.pane);
        // Pane accepts derived trees as well, so the Qt class name is what tells the filtered tree
        // of pane 175 from the plain ones.
        EXPECT_STREQ(tree.metaObject()->className(), c.className);
        std::vector<std::string> names;
        for (const KivRuntimeClass* runtimeClass : tree.GetClasses())
            names.push_back(runtimeClass->GetClassName());
        EXPECT_EQ(names, c.classes);
        EXPECT_EQ(tree.GetMode(), 1);
        EXPECT_TRUE(tree.classFilterActive);
        // The toolbar shows sorting, back, forward, filter, the view menu and the text box.
        const std::set<int> visible = tree.GetToolBar().GetVisibleCommands();
        // The whole set is compared, so a button that is visible but not listed fails just like a
        // missing one.
        EXPECT_EQ(visible,
                  (std::set<int>{CommandId::OperationBarAlphabeticalSorting,
                                 CommandId::OperationBarNavigateBackward,
                                 CommandId::OperationBarNavigateForward, CommandId::OperationBarFilter,
                                 CommandId::OperationBarModelViewMenu, CommandId::OperationBarFilterText}));
        // Without a model: "Not Loaded".
        EXPECT_EQ(TopTexts(tree), (std::set<std::string>{"Not Loaded"}));
    }
}

TEST_F(ComponentTreePanesTest, ViewActionsGoToTheModelViewsOfTheFramesPanesInPaneOrder) {
    EXPECT_TRUE(FrameModelViews(*frame).empty());
    // Views in the third and the first "Model View" pane (made, not drawn: no OpenGL here).
    auto* third = new CModelView();
    // The third pane is filled before the first, so a result in order of creation would be {third,
    // first} and fail the check below.
    dynamic_cast<DockablePaneWnd*>(frame->GetPane(2003))->SetHostedWindow(third);
    auto* first = new CModelView();
    dynamic_cast<DockablePaneWnd*>(frame->GetPane(2001))->SetHostedWindow(first);
    EXPECT_EQ(FrameModelViews(*frame), (std::vector<CModelView*>{first, third}));
}

TEST_F(ComponentTreePanesTest, MusclesAndSegmentsPanesShowTheModelsFoldersOfTheirClasses) {
    ASSERT_TRUE(LoadFile(fs::path(KIVANO_EXAMPLES_DIR) / "arm" / "muscles.kiv"));
    RunIdle();
    ModelComponentTree& muscles = Pane(MusclesPane);
    const std::set<std::string> walkedMuscles = WalkedFolders({KivMuscle::GetRuntimeClass()});
    // The walk itself is pinned to literal names first. Without this an empty walk and an empty
    // pane would agree and the comparison below would pass.
    EXPECT_EQ(walkedMuscles, (std::set<std::string>{"Main.Muscle1", "Main.Muscle2"}));
    EXPECT_EQ(ShownNames(muscles), walkedMuscles);
    EXPECT_EQ(TopTexts(muscles), (std::set<std::string>{"Muscle1", "Muscle2"}));

    ModelComponentTree& segments = Pane(SegmentsPane);
    // The ground frame is not found through KivSeg, so both classes of the pane go into the walk;
    // together they give Main.Ground and Main.Arm.
    const std::set<std::string> walkedSegments =
        WalkedFolders({KivSeg::GetRuntimeClass(), KivFixedRefFrame::GetRuntimeClass()});
    EXPECT_EQ(walkedSegments, (std::set<std::string>{"Main.Ground", "Main.Arm"}));
    EXPECT_EQ(ShownNames(segments), walkedSegments);
    EXPECT_EQ(TopTexts(segments), (std::set<std::string>{"Ground", "Arm"}));
    // One walk served every pane of this load.
    EXPECT_EQ(ComponentFolderCache::Instance().GetLoadCount(), GetWorkerNotifyCount());
}

// Brings the "Components" pane into a state in which real mouse clicks and key presses reach its
// tree: model loaded, tree grouped, pane shown, floating and laid out.
class ComponentFilterTest : public ComponentTreePanesTest {
protected:
    void SetUp() override {
        ComponentTreePanesTest::SetUp();
        // A fatal failure in SetUp makes gtest skip the test's body, so the tests below can rely
        // on a loaded model.
        ASSERT_TRUE(LoadFile(fs::path(KIVANO_TEST_DATA_DIR) / "components.kiv"));
        // A dot separates the parts of a path, so the object is found under its dotless name and
        // renamed afterwards. Its complete name is then "Main.Xa.bY", the counterpart of
        // "Main.axb" in the free-text checks.
        ANamePath("Main.XadotbY").Resolve()->SetName(ACollectedStr::Collect("Xa.bY"));
        // The rename comes before these passes, so the first grouping already sees the new name.
        RunIdle();
        auto* pane = dynamic_cast<DockablePaneWnd*>(frame->GetPane(ComponentsPane));
        frame->show();
        ShowAndActivatePane(pane);
        // Floating, at a size that shows the rows to click.
        pane->setFloating(true);
        pane->resize(400, 700);
        // Showing, floating and resizing take effect through events; the height checked below is
        // meaningful after they have been handled.
        QApplication::processEvents();
        ModelComponentTree& tree = Pane(ComponentsPane);
        ASSERT_GT(tree.GetTreeCtrl().height(), 100) << tree.height();
    }
};

TEST_F(ComponentFilterTest, TypedTextNarrowsTheTreeOnTheIdlePassesAndKeepsItsState) {
    ModelComponentTree& tree = Pane(ComponentsPane);
    // Every folder class, up to the root class: the free text alone decides.
    tree.GetClasses() = {KivFolder::GetRuntimeClass()};
    tree.SetMode(2);
    // The class set was changed through the reference that GetClasses returns, so the change is
    // reported here before the passes regroup the tree.
    tree.ReportFilterChange();
    RunIdle();
    ASSERT_NE(TopItem(tree, "RightSegment"), nullptr);
    // The state to keep: the selected item and an opened segment.
    QTreeWidgetItem* right = TopItem(tree, "RightSegment");
    KivTreeCtrl& control = tree.GetTreeCtrl();
    // The click goes to the centre of the row's rectangle in the viewport, so the row must be
    // scrolled into view first.
    control.scrollToItem(right);
    QTest::mouseClick(control.viewport(), Qt::LeftButton, {}, control.visualItemRect(right).center());
    ASSERT_EQ(tree.GetCurrentItem(), right);
    QTreeWidgetItem* pelvis = TopItem(tree, "Pelvis");
    ASSERT_NE(pelvis, nullptr);
    tree.GetTreeCtrl().TreeExpand(pelvis, true);
    QApplication::processEvents();
    ASSERT_TRUE(pelvis->isExpanded());

    QLineEdit& edit = Edit(tree);
    // Setup and the filter change above have already caused rebuilds, so the later checks count
    // from this value.
    const std::int64_t before = tree.GetRebuildCount();
    // The three keys arrive with no idle pass between them. The poll therefore sees one change,
    // from no text to "seg", and the count rises by 1, not by 3.
    QTest::keyClicks(&edit, "seg");
    ASSERT_EQ(edit.text(), QStringLiteral("seg"));
    RunIdle();
    EXPECT_EQ(tree.GetRebuildCount(), before + 1);
    const std::set<std::string> shown = ShownNames(tree);
    EXPECT_EQ(shown.count("Main.RightSegment"), 1u);
    // Segments such as Pelvis don't hold "seg" in their own name; they stay because the class name
    // KivSeg does. Main.Lonely has it in neither and goes.
    for (const std::string& segment : WalkedFolders({KivSeg::GetRuntimeClass()}))
        EXPECT_EQ(shown.count(segment), 1u) << segment;
    EXPECT_EQ(shown.count("Main.Lonely"), 0u);
    // The state came back.
    ASSERT_NE(tree.GetCurrentItem(), nullptr);
    // The row is found anew and compared by text, since the item pointers taken before the rebuild
    // need not be valid any more.
    EXPECT_EQ(tree.GetCurrentItem()->text(0).toStdString(), "RightSegment");
    ASSERT_NE(TopItem(tree, "Pelvis"), nullptr);
    EXPECT_TRUE(TopItem(tree, "Pelvis")->isExpanded());

    // An unchanged text rebuilds nothing, however many passes.
    RunIdle();
    RunIdle();
    // The poll compares the text with the one it last used; "seg" is still "seg", so the count
    // stays at before + 1.
    EXPECT_EQ(tree.GetRebuildCount(), before + 1);
    // A literal text: "a.b" keeps Xa.bY and drops axb.
    edit.clear();
    // Clearing and typing happen between two passes, so the empty text in the middle is not seen:
    // "seg" to "a.b" is one change and the count goes to before + 2.
    QTest::keyClicks(&edit, "a.b");
    RunIdle();
    EXPECT_EQ(tree.GetRebuildCount(), before + 2);
    // Read as a pattern, the dot would match the x of "axb" as well; that Main.axb is gone shows
    // that the text is taken literally.
    EXPECT_EQ(ShownNames(tree).count("Main.Xa.bY"), 1u);
    EXPECT_EQ(ShownNames(tree).count("Main.axb"), 0u);
    // Clearing rebuilds once, without a filter.
    edit.clear();
    RunIdle();
    RunIdle();
    // Of the two passes the first sees the cleared box and rebuilds, the second finds nothing new:
    // before + 3.
    EXPECT_EQ(tree.GetRebuildCount(), before + 3);
    EXPECT_FALSE(tree.HasFreeTextFilter());
    EXPECT_EQ(ShownNames(tree).count("Main.axb"), 1u);
}

TEST_F(ComponentTreePanesTest, ATreeToolbarWithoutTheEditBoxIsAConstructionFault) {
    ModelComponentTree tree(ComponentClassSet{KivSeg::GetRuntimeClass()}, 1);
    ASSERT_TRUE(tree.GetToolBar().RemoveButton(ModelComponentTree::CmdFilterText));
    // The expected text contains the source position and function of the failing check, so moving
    // that check in the tree's source means changing this text too.
    const std::string expected =
        "Unexpected error:\n\neditBox\n\n\nDetailed information:\n" + GetVersionText(1) +
        "\nModelComponentTree\nLine:  348\nFunction:  ModelComponentTree::FreeTextFilter";
    try {
        tree.FreeTextFilter();
        // Reached when FreeTextFilter returns normally; without it a missing error would let the
        // test pass.
        ADD_FAILURE() << "no error";
    } catch (const ExceptionDecl<1>& error) {
        EXPECT_EQ(error.what(), expected);
    }
    // With the box in place the poll reads it.
    ModelComponentTree whole(ComponentClassSet{KivSeg::GetRuntimeClass()}, 1);
    // The box of a new tree is empty, so reading it succeeds and reports no filter.
    EXPECT_FALSE(whole.FreeTextFilter());
}

// --- The class filter menu of the "Components" pane ---------------------------------------------------

// The popup of the pane's filter menu as the user opens it, and its entries by their texts.
class FilterMenu {
public:
    // Opens the menu at once and keeps the popup it is handed. A temporary such as
    // FilterMenu(tree).Click(...) therefore opens the menu, triggers an entry and closes the menu
    // again within one statement.
    explicit FilterMenu(ModelComponentTree& tree)
        : m_popup(tree.ShowClassFilterMenu(QPoint(10, 10), false)) {}
    ~FilterMenu() {
        // Triggering an entry may already have ended the popup; the guarded pointer is null if it
        // has been deleted, and there is nothing left to close.
        if (!m_popup.isNull())
            m_popup->close();
    }
    QMenu* Popup() const { return m_popup.data(); }
    // The entries of the menu (or of a submenu along the texts), separators as "-".
    std::vector<std::string> Texts(const std::vector<std::string>& submenus = {}) const {
        std::vector<std::string> texts;
        for (QAction* action : Level(submenus))
            texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
        return texts;
    }
    std::vector<std::string> Checked(const std::vector<std::string>& submenus = {}) const {
        std::vector<std::string> texts;
        for (QAction* action : Level(submenus))
            if (action->isChecked())
                texts.push_back(action->text().toStdString());
        return texts;
    }
    QAction* Find(const std::vector<std::string>& path) const {
        // The last text names the entry and those before it the submenus, so the path must not be
        // empty. {"All Classes", segment} looks in the submenu "All Classes"; a path of one text
        // looks in the menu itself.
        std::vector<std::string> submenus(path.begin(), path.end() - 1);
        for (QAction* action : Level(submenus))
            if (action->text().toStdString() == path.back())
                return action;
        return nullptr;
    }
    void Click(const std::vector<std::string>& path) const {
        QAction* action = Find(path);
        // ASSERT leaves Click only, not the test that called it; it keeps the trigger below from
        // running on a null action.
        ASSERT_NE(action, nullptr) << path.back();
        action->trigger();
    }

private:
    // Follows the texts down from the popup. A text without a submenu turns the menu null, the
    // remaining steps then see no actions, and the result is an empty list: Texts and Checked come
    // back empty and Find gives null.
    QList<QAction*> Level(const std::vector<std::string>& submenus) const {
        QMenu* menu = m_popup.data();
        for (const std::string& text : submenus) {
            QMenu* next = nullptr;
            for (QAction* action : menu != nullptr ? menu->actions() : QList<QAction*>())
                if (action->text().toStdString() == text)
                    next = action->menu();
            menu = next;
        }
        return menu != nullptr ? menu->actions() : QList<QAction*>();
    }
    // A QPointer turns null by itself when the menu is deleted, which is what the destructor and
    // Popup rely on.
    QPointer<QMenu> m_popup;
};

// Keeps the order in which the set iterates, so the expected lists below must follow it.
std::vector<std::string> ClassNames(const ComponentClassSet& classes) {
    std::vector<std::string> names;
    for (const KivRuntimeClass* runtimeClass : classes)
        names.push_back(runtimeClass->GetClassName());
    return names;
}

TEST_F(ComponentFilterTest, TheClassFilterMenuOffersModesQuickSelectionsAndClasses) {
    ModelComponentTree& tree = Pane(ComponentsPane);
    // The index in this list equals the mode number, so modes[1] is the text of mode 1 and
    // modes[2] that of mode 2.
    const std::vector<std::string> modes = {"Exactly the Same", "Include Sub Classes in Same Major Group",
                                            "Include All Sub Classes"};
    // An entry's text is the title, six spaces and the class name in brackets. It is matched
    // character by character, so the spelling here has to equal the menu's.
    const std::string kinEq = "Kinematic constraintss      (KivKinEq)";
    const std::string segment = "Segments      (KivSeg)";
    {
        // The block limits the menu's life: it is closed before the clicks further down open menus
        // of their own.
        FilterMenu menu(tree);
        ASSERT_NE(menu.Popup(), nullptr);
        const std::vector<std::string> top = menu.Texts();
        // The range below ends at top.begin() + 11, so a shorter menu has to stop the test here.
        ASSERT_GE(top.size(), 11u);
        // The trees' view filters, "Filter Type", separator, the five quick selections, separator,
        // the selected class.
        EXPECT_EQ(top.front(), "View");
        // Covers the entries 1 to 10. The last of them is put in as itself, so its text is left
        // open and the fixed part ends with the selected class.
        EXPECT_EQ(std::vector<std::string>(top.begin() + 1, top.begin() + 11),
                  (std::vector<std::string>{
                      "Filter Type", "-", "Quick Select  Segments (Segments + Fixed Reference Frames)",
                      "Quick Select  Kinematics (Joints + Drivers)", "Quick Select  Forces",
                      "Quick Select  Muscles", "Quick Select  Data Files", "-", segment, top[10]}));
        EXPECT_EQ(top.back(), "All Classes");
        EXPECT_EQ(top[top.size() - 2], "-");
        EXPECT_EQ(menu.Texts({"Filter Type"}), modes);
        EXPECT_EQ(menu.Checked({"Filter Type"}), (std::vector<std::string>{modes[1]}));
        EXPECT_EQ(menu.Checked(), (std::vector<std::string>{segment}));
        // The major groups not selected follow, unchecked; KivKinEq among them by its title.
        EXPECT_NE(std::find(top.begin(), top.end(), kinEq), top.end());
        // A selected class has its entry above and is not repeated among the major groups, which
        // hold the classes not selected.
        EXPECT_EQ(std::count(top.begin(), top.end(), segment), 1);
        // "All Classes": the folder classes of the registry, by class name, the selected checked.
        const std::vector<std::string> all = menu.Texts({"All Classes"});
        std::vector<std::string> expectedNames;
        for (const KivRuntimeClass* runtimeClass : AllFilterClasses())
            if (runtimeClass->IsDerivedFrom(KivFolder::GetRuntimeClass()))
                expectedNames.push_back(runtimeClass->GetClassName());
        ASSERT_EQ(all.size(), expectedNames.size());
        // The loop below pairs menu entries and names by index, so it also proves the menu's order
        // once the names are known to be sorted.
        EXPECT_TRUE(std::is_sorted(expectedNames.begin(), expectedNames.end()));
        for (std::size_t i = 0; i < all.size(); ++i) {
            const std::string& text = all[i];
            const std::string tail = "(" + expectedNames[i] + ")";
            // An entry is either the bare class name or a titled text that ends in the name in
            // brackets, as "Segments      (KivSeg)" ends in "(KivSeg)". The size is tested first
            // because the subtraction is unsigned and would wrap for a shorter text.
            EXPECT_TRUE(text == expectedNames[i] ||
                        (text.size() >= tail.size() &&
                         text.compare(text.size() - tail.size(), tail.size(), tail) == 0))
                << text;
        }
        EXPECT_NE(std::find(all.begin(), all.end(), kinEq), all.end());
        EXPECT_EQ(std::find(all.begin(), all.end(), "KivVar"), all.end()) << "a value class";
        EXPECT_EQ(std::find(all.begin(), all.end(), "Values      (KivValue)"), all.end());
        EXPECT_EQ(menu.Checked({"All Classes"}), (std::vector<std::string>{segment}));
    }

    // "Quick Select  Muscles", then the segment entry of "All Classes".
    FilterMenu(tree).Click({"Quick Select  Muscles"});
    // The click's effect is read after the idle passes, as everywhere in these tests.
    RunIdle();
    // A quick selection replaces the set: KivSeg was selected before and is gone.
    EXPECT_EQ(ClassNames(tree.GetClasses()), (std::vector<std::string>{"KivMuscle"}));
    FilterMenu(tree).Click({"All Classes", segment});
    RunIdle();
    // A class entry toggles its own class and leaves the others: KivMuscle stays and KivSeg joins
    // it.
    EXPECT_EQ(ClassNames(tree.GetClasses()), (std::vector<std::string>{"KivMuscle", "KivSeg"}));
    EXPECT_TRUE(tree.GetToolBar().IsButtonChecked(COperationToolBar::CmdFilter));

    // The only selected class unchecked: no class, no class filter, "Filter" unchecked, "Empty".
    FilterMenu(tree).Click({"Quick Select  Data Files"});
    RunIdle();
    // The quick selection left KivDataFileBase as the one class, so its checked entry takes it out
    // again and the set becomes empty.
    FilterMenu(tree).Click({"Data Files      (KivDataFileBase)"});
    RunIdle();
    EXPECT_TRUE(tree.GetClasses().empty());
    EXPECT_FALSE(tree.classFilterActive);
    EXPECT_FALSE(tree.GetToolBar().IsButtonChecked(COperationToolBar::CmdFilter));
    EXPECT_EQ(TopTexts(tree), (std::set<std::string>{"Empty"}));

    // A filter type chosen: the menu shows it checked next time.
    FilterMenu(tree).Click({"Filter Type", modes[2]});
    RunIdle();
    EXPECT_EQ(tree.GetMode(), 2);
    EXPECT_EQ(FilterMenu(tree).Checked({"Filter Type"}), (std::vector<std::string>{modes[2]}));
}

TEST_F(ComponentFilterTest, ExactlyTheSameLooksThroughHiddenClassesOnly) {
    KivMainFolder& main = KivlangApp::GetApp()->GetMainFolder();
    MakeTestObject<TestHiddenForce>(&main, "HiddenForce");
    MakeTestObject<KivReacForce>(&main, "Reaction");
    ComponentFolderCache::Instance().Clear(); // the model changed without a load
    ModelComponentTree& tree = Pane(ComponentsPane);
    // Selects the force classes' common base. Both clicks come before RunIdle, so the tree is read
    // with the class and the mode already changed.
    FilterMenu(tree).Click({"Quick Select  Forces"});
    FilterMenu(tree).Click({"Filter Type", "Include All Sub Classes"});
    RunIdle();
    // Mode 2 admits both objects, which shows that they are in the model and that the next check
    // drops one because of its class.
    EXPECT_EQ(ShownNames(tree), (std::set<std::string>{"Main.HiddenForce", "Main.Reaction"}));
    FilterMenu(tree).Click({"Filter Type", "Exactly the Same"});
    RunIdle();
    // The class of Main.HiddenForce is hidden and is looked through to its registered base
    // KivForceBase, which is selected. KivReacForce is not looked through, so Main.Reaction does
    // not count as exactly the same.
    EXPECT_EQ(ShownNames(tree), (std::set<std::string>{"Main.HiddenForce"}));
}

} // namespace
