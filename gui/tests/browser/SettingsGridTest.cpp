// The GUI settings grid on the settings root of the desktop's application, in the settings pane
// of the real main window, and the properties tree of the settings and properties panes.

#include "gui/browser/CDataViewGridView.h"
#include "gui/browser/CExpTreePropertiesView.h"
#include "gui/browser/TreeImageList.h"
#include "gui/browser/ZavuvGridEditors.h"
#include "gui/kit/PropertiesPane.h"
#include "gui/kit/SettingsPane.h"
#include "gui/kit/UpdateManager.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/tests/EngineTestSupport.h"
#include "gui/views/ZavuvModelViewProperties.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/Parser/AData.h"

#include <QTest>
#include <QTreeWidgetItemIterator>

namespace {

// Drives the settings grid inside a shown main window with real key events, then checks its rows,
// the value written and the hints sent out. The fixture looks up the Model_View folder, its
// background colour and the grid of the settings pane, and collects the hints it hears in one
// list. EditRed walks from the folder to the editor of one colour element and clears that list
// just before the accepting key, so a test sees only the hints of the edit. The last two tests
// make properties trees of their own, feed them hints by hand and read back the top item's
// children.
class SettingsGridTest : public enginetest::EngineTest {
protected:
    void SetUp() override {
        enginetest::EngineTest::SetUp();
        frame->resize(1400, 900);
        frame->show();
        QApplication::setActiveWindow(frame.get());
        settings = KivlangApp::GetApp()->GetSettingsRoot(false);
        ASSERT_NE(settings, nullptr);
        modelView = settings->FindByPath("Model_View");
        ASSERT_NE(modelView, nullptr);
        background = KivValue::DynamicCast(settings->FindByPath("Model_View.BackgroundColor"));
        ASSERT_NE(background, nullptr);
        auto* pane = qobject_cast<SettingsPane*>(frame->GetPane(SettingsPane::PaneId));
        ASSERT_NE(pane, nullptr);
        grid = qobject_cast<CGUISettingsGridView*>(pane->GetGrid()->GetGridWindow());
        ASSERT_NE(grid, nullptr);
        // A docked pane takes its size from the main window's layout; floating, it keeps the size
        // given next.
        pane->setFloating(true);
        pane->resize(900, 500);
        pane->show();
        // Lets the pending show and layout events run before a test sends keys to the grid.
        QCoreApplication::processEvents();
        // Registered last, so hints sent while the fixture is being set up are not recorded.
        listener.AddListener(this, [this](const void*, std::int64_t hint, void*) { heard.push_back(hint); });
    }
    // Gives one entry for each row, in row order. A row without a cell in column 1 adds an empty
    // string instead of being skipped, so a position in the result is also a row number.
    static std::vector<std::string> Names(const ZavuvGridView& grid) {
        std::vector<std::string> names;
        for (const auto& row : grid.GetRows())
            names.push_back(row->GetCell(1) != nullptr ? row->GetCell(1)->text : "");
        return names;
    }
    // The first match wins when a name occurs twice; -1 means the name is not listed.
    static int RowOf(const ZavuvGridView& grid, const std::string& name) {
        const auto names = Names(grid);
        const auto found = std::find(names.begin(), names.end(), name);
        return found == names.end() ? -1 : static_cast<int>(found - names.begin());
    }
    // Opens the background colour's elements and types the text into its red element.
    void EditRed(const char* text) {
        grid->ShowObject(modelView);
        const int row = RowOf(*grid, "BackgroundColor");
        // Rules out both the -1 of a missing name and row 0, so the cast to unsigned below cannot
        // turn -1 into a huge row number. ASSERT macros return from the enclosing function, which
        // is why this helper must return void.
        ASSERT_GT(row, 0);
        grid->SelectRow(static_cast<std::uint64_t>(row));
        QTest::keyClick(grid, Qt::Key_Return);
        // Return on the colour replaced the listed members with its elements: element 0, the red
        // one, is now on row 1.
        ASSERT_EQ(RowOf(*grid, "BackgroundColor[0]"), 1);
        grid->SelectRow(1);
        QTest::keyClick(grid, Qt::Key_Return);
        CMenuEdit* editor = grid->GetCellEdit().GetWindow();
        ASSERT_NE(editor, nullptr);
        // With the old text selected, the typed text replaces it rather than being added to it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        heard.clear();
        QTest::keyClick(editor, Qt::Key_Return);
    }
    KivFolder* settings = nullptr;
    KivObject* modelView = nullptr;
    KivValue* background = nullptr;
    CGUISettingsGridView* grid = nullptr;
    UpdateController listener;
    // Keeps arrival order and duplicates, so one broadcast can be told from two.
    std::vector<std::int64_t> heard;
};

TEST_F(SettingsGridTest, AMemberOfAppearanceHiddenIsNotListed) {
    grid->ShowObject(modelView);
    const auto shown = Names(*grid);
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[0], "");
    EXPECT_NE(RowOf(*grid, "BackgroundColor"), -1);
    // A reference into the live setting, not a copy: the change below acts on the application's
    // own object. That is why the old spec is copied first and put back at the end of the test.
    MemberSpec& spec = background->GetMemberSpec();
    const MemberSpec kept = spec;
    spec.SetAccess(AccessLevel::Hidden, "");
    grid->ShowObject(modelView);
    EXPECT_EQ(RowOf(*grid, "BackgroundColor"), -1);
    // Exactly one row fewer shows that the other members are still listed.
    EXPECT_EQ(Names(*grid).size(), shown.size() - 1);
    spec = kept;
}

TEST_F(SettingsGridTest, AnAcceptedEditBroadcastsTheSettingsHintOnce) {
    EditRed("0.5");
    // A setting is no model value: it is written at once, without the engine.
    EXPECT_FALSE(grid->IsSetValuePending());
    // Exact comparison is sound here, since 0.5 has an exact binary form.
    EXPECT_EQ(background->GetData()->DoubleElements()[0], 0.5);
    EXPECT_EQ(heard, (std::vector<std::int64_t>{HintSettingsChanged}));
}

TEST_F(SettingsGridTest, ARefusedEditBroadcastsNothing) {
    const double red = background->GetData()->DoubleElements()[0];
    // Must exist before the edit, so that a message box raised by the refusal would be recorded.
    MessageBoxRecorder boxes;
    EditRed("abc");
    EXPECT_EQ(background->GetData()->DoubleElements()[0], red);
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(SettingsGridTest, HintZeroEmptiesTheGrid) {
    grid->ShowObject(modelView);
    ASSERT_FALSE(grid->GetRows().empty());
    // Handed straight to the grid rather than broadcast, so what follows is the grid's own
    // reaction.
    grid->OnSettingsUpdate(nullptr, HintValuesChanged, nullptr);
    EXPECT_TRUE(grid->GetRows().empty());
    EXPECT_EQ(grid->GetShownObject(), nullptr);
}

// The names of the top item's children.
std::vector<std::string> ChildNames(const CExpTreePropertiesView& tree) {
    std::vector<std::string> names;
    QTreeWidgetItem* top = tree.GetTreeCtrl().topLevelItem(0);
    // Testing top in the loop condition makes a tree without a top item give an empty list.
    for (int i = 0; top != nullptr && i < top->childCount(); ++i) {
        const TreeElement& element = tree.GetItemElement(top->child(i));
        if (element.IsObject() && element.GetObject() != nullptr)
            names.emplace_back(element.GetObject()->GetName().GetView());
    }
    return names;
}

TEST_F(SettingsGridTest, ThePropertiesTreeRebuildsOnItsHintsFromItsRoot) {
    CExpTreePropertiesView tree;
    tree.Create();
    // No root is set yet, so whatever a hint triggers, there is nothing to show.
    for (std::int64_t hint : {0, 110, 202, 210}) {
        tree.OnUpdate(nullptr, hint, nullptr);
        EXPECT_EQ(tree.GetTreeCtrl().topLevelItemCount(), 0) << hint;
    }
    ZavuvModelViewProperties properties(
        nullptr, ACollectedStr::Collect("Properties"),
        MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    tree.SetRootObject(&properties);
    EXPECT_EQ(tree.GetTreeCtrl().topLevelItemCount(), 0); // until the next rebuild
    struct Case {
        std::int64_t hint;
        int rebuilds;
    };
    for (const Case c : {Case{110, 1}, Case{210, 1}, Case{220, 0}, Case{HintModelLoadRequested, 0}}) {
        SCOPED_TRACE(c.hint);
        // Read anew for each case, so every row states only its own effect: 110 and 210 add one
        // rebuild each, 220 adds none.
        const int before = tree.GetRebuildCount();
        tree.OnUpdate(nullptr, c.hint, nullptr);
        EXPECT_EQ(tree.GetRebuildCount(), before + c.rebuilds);
    }
    EXPECT_EQ(ChildNames(tree), (std::vector<std::string>{"ViewPoint", "Viewer", "Scene", "ForceDrawing",
                                                          "CameraViewOnOff", "CameraName"}));
}

TEST_F(SettingsGridTest, ThePanesTreesAreModelBrowserTreesWithIconsAndEditableMarks) {
    for (int id : {SettingsPane::PaneId, PropertiesPane::PaneId}) {
        auto* pane = dynamic_cast<ObjectTreeGridPane*>(frame->GetPane(id));
        ASSERT_NE(pane, nullptr) << id;
        EXPECT_NE(dynamic_cast<CExpTreeExImageWnd*>(pane->GetTree()), nullptr) << id;
    }
    // A folder of the model as root: the base marks the values the engine lets the user set and
    // gives each item its element's icon.
    ASSERT_TRUE(Load((std::filesystem::path(KIVANO_TEST_DATA_DIR) / "grid.kiv").string()));
    KivObject* root = KivlangApp::GetApp()->GetMainFolder().FindByPath("F");
    ASSERT_NE(root, nullptr);
    CExpTreePropertiesView tree;
    tree.Create();
    tree.SetRootObject(root);
    // Setting the root builds nothing by itself; this hint causes the rebuild that creates the top
    // item.
    tree.OnUpdate(nullptr, HintSettingsChanged, nullptr);
    QTreeWidgetItem* top = tree.GetTreeCtrl().topLevelItem(0);
    ASSERT_NE(top, nullptr);
    std::vector<std::string> labels;
    for (int i = 0; i < top->childCount(); ++i) {
        QTreeWidgetItem* item = top->child(i);
        labels.push_back(item->text(0).toStdString());
        // Compared with the shared lookup for the same element, so the check does not depend on
        // particular icon numbers.
        EXPECT_EQ(tree.GetTreeCtrl().GetItemImage(item), GetTreeImageIndex(tree.GetItemElement(item)))
            << labels.back();
    }
    // The mark belongs to the item's text, not to the object's name: S, M and E carry it, while
    // Sub, Long and Q do not.
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Sub", "S (Editable)", "M (Editable)", "E (Editable)", "Long", "Q"}));
}

} // namespace
