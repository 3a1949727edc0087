// The settings, properties and data view panes of the real main window over a model loaded
// through the engine: their idle watchers fill the grids once per selected object, the
// properties pane follows the focus between its candidates, and the data view follows a tree's
// selection only while it is on show.

#include "gui/frame/DataViewPane.h"
#include "gui/frame/GuiUtilities.h"
#include "gui/frame/ObjectMemberGrid.h"
#include "gui/frame/PropertiesPane.h"
#include "gui/frame/SettingsPane.h"
#include "gui/frame/UpdateManager.h"
#include "gui/tests/EngineTestSupport.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivlangApp.h"

#include <QApplication>
#include <QListWidget>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// A tree that lists the direct members of its root, one row each; the tests select rows.
class MemberListTree : public QListWidget, public PaneObjectTree {
public:
    explicit MemberListTree(QWidget* parent) : QListWidget(parent) {}
    QWidget* GetTreeWindow() override { return this; }
    void SetRootObject(KivObject* root) override { m_root = root; }
    KivObject* GetRootObject() override { return m_root; }
    KivObject* GetSelectedObject() const override {
        const int row = currentRow();
        return row >= 0 && row < static_cast<int>(m_members.size()) ? m_members[row] : nullptr;
    }
    void OnUpdate(const void*, std::int64_t hint, void*) override {
        ++hints[hint];
        if (hint != HintValuesChanged)
            return;
        clear();
        m_members.clear();
        if (m_root != nullptr && m_root->IsKindOfFolder())
            for (KivObject* member : static_cast<KivFolder*>(m_root)->GetMembers()) {
                m_members.push_back(member);
                addItem(QString::fromUtf8(member->GetName().GetString()));
            }
    }
    // Selects the member of that name; false when the tree lists none.
    bool Select(const std::string& name) {
        for (std::size_t row = 0; row < m_members.size(); ++row)
            if (m_members[row]->GetName().GetView() == name) {
                setCurrentRow(static_cast<int>(row));
                return true;
            }
        return false;
    }

    std::map<std::int64_t, int> hints;

private:
    KivObject* m_root = nullptr;
    std::vector<KivObject*> m_members;
};

PaneObjectTree* MakeListTree(QWidget* parent) {
    return new MemberListTree(parent);
}

// The main window's panes, with member-list trees in the settings and properties panes.
class ListTreePanes : public PaneContentFactory {
public:
    DockablePaneBasicWnd* CreatePane(const PaneSpec& spec, QWidget* parent) override {
        const QString caption = QString::fromUtf8(spec.caption);
        const PaneIdleRegistrar registrar = [parent](std::function<bool()> watcher) {
            return static_cast<CMainFrame*>(parent)->AddIdleFunction(std::move(watcher));
        };
        if (spec.id == SettingsPane::PaneId)
            return new SettingsPane(caption, spec.id, parent, registrar, MakeListTree);
        if (spec.id == PropertiesPane::PaneId)
            return new PropertiesPane(caption, spec.id, parent, registrar, MakeListTree);
        return PaneContentFactory::CreatePane(spec, parent);
    }
};

class ObjectPanesTest : public enginetest::EngineTest {
protected:
    void SetUp() override {
        withFrame = false;
        enginetest::EngineTest::SetUp();
        FrameServices services = MakeFrameServices(*qt);
        services.configureLogs = [](const std::string&) {};
        services.paneFactory = &panes;
        frame = std::make_unique<CMainFrame>(services);
        ASSERT_TRUE(frame->Create(QSize(1400, 900)));
        qt->SetMainWindow(frame.get());
        frame->show();
        QApplication::setActiveWindow(frame.get());
        ASSERT_TRUE(Load((std::filesystem::path(KIVANO_TEST_DATA_DIR) / "pendulum10.kiv").string()));
        main = &KivlangApp::GetApp()->GetMainFolder();
    }
    template <typename Pane> Pane* GetPane(int id) const {
        auto* pane = qobject_cast<Pane*>(frame->GetPane(id));
        EXPECT_NE(pane, nullptr) << id;
        return pane;
    }
    KivObject* Find(const char* path) const {
        KivObject* found = main->FindByPath(path);
        EXPECT_NE(found, nullptr) << path;
        return found;
    }
    // Gives the focus to the window and checks that it has it.
    static void Focus(QWidget* window) {
        window->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), window);
    }

    ListTreePanes panes;
    KivMainFolder* main = nullptr;
};

TEST_F(ObjectPanesTest, TheSettingsGridFillsOncePerSelectedObject) {
    auto* pane = GetPane<SettingsPane>(SettingsPane::PaneId);
    ASSERT_NE(pane, nullptr);
    auto* tree = dynamic_cast<MemberListTree*>(pane->GetTree());
    ASSERT_NE(tree, nullptr);
    KivFolder* settings = KivlangApp::GetApp()->GetSettingsRoot(false);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(tree->GetRootObject(), settings);
    // The pane's first notice filled the tree: it lists the settings folders.
    EXPECT_EQ(tree->hints[HintValuesChanged], 1);
    ASSERT_TRUE(tree->Select("Model_View"));
    ObjectMemberGrid* grid = pane->GetGrid();
    const int fills = grid->GetFillCount();
    KivObject* modelView = settings->FindByPath("Model_View");
    KivObject* chart = settings->FindByPath("Chart");
    ASSERT_NE(modelView, nullptr);
    ASSERT_NE(chart, nullptr);

    // Each step selects (or not) and runs one idle pass of the application.
    struct Step {
        const char* select; // null: leave the selection
        KivObject* shown;
        int newFills;
    };
    const Step steps[] = {
        {nullptr, modelView, 1},      // the selection made above, on the next idle pass
        {nullptr, modelView, 0},      // nothing changed: no refill
        {"Model_View", modelView, 0}, // the same node again: no refill
        {"Chart", chart, 1},          {"Model_View", modelView, 1},
    };
    int expectedFills = fills;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.select != nullptr ? step.select : "(no change)");
        if (step.select != nullptr)
            ASSERT_TRUE(tree->Select(step.select));
        qt->OnIdle(0);
        expectedFills += step.newFills;
        EXPECT_EQ(grid->GetShownObject(), step.shown);
        EXPECT_EQ(grid->GetFillCount(), expectedFills);
    }
    // The grid lists the members of the folder, with their values.
    ASSERT_GE(grid->rowCount(), 1);
    bool background = false;
    for (int row = 0; row < grid->rowCount(); ++row)
        if (grid->item(row, 0)->text() == "BackgroundColor") {
            background = true;
            // The default colour (0.9, 0.9, 0.94) as model text writes it.
            EXPECT_EQ(grid->item(row, 1)->text().toStdString(), "{0.9, 0.9, 0.94}");
        }
    EXPECT_TRUE(background);
    // No selection: the grid keeps what it shows.
    tree->setCurrentRow(-1);
    qt->OnIdle(0);
    EXPECT_EQ(grid->GetShownObject(), modelView);
    EXPECT_EQ(grid->GetFillCount(), expectedFills);
}

TEST_F(ObjectPanesTest, AChangeInTheSettingsGridTellsEveryGroupOnce) {
    auto* pane = GetPane<SettingsPane>(SettingsPane::PaneId);
    ASSERT_NE(pane, nullptr);
    auto* tree = dynamic_cast<MemberListTree*>(pane->GetTree());
    ASSERT_NE(tree, nullptr);
    // Two groups of the bus, one with two members.
    std::map<std::string, std::vector<std::int64_t>> heard;
    int a = 0, b = 0, c = 0;
    UpdateController first;
    UpdateController second;
    first.AddListener(&a, [&heard](const void*, std::int64_t hint, void*) { heard["a"].push_back(hint); });
    first.AddListener(&b, [&heard](const void*, std::int64_t hint, void*) { heard["b"].push_back(hint); });
    second.AddListener(&c, [&heard](const void*, std::int64_t hint, void*) { heard["c"].push_back(hint); });

    pane->GetGrid()->OnValueChanged();
    const std::vector<std::int64_t> once = {HintSettingsChanged};
    EXPECT_EQ(heard["a"], once);
    EXPECT_EQ(heard["b"], once);
    EXPECT_EQ(heard["c"], once);
    // The pane's own tree is a member of a group of the bus too.
    EXPECT_EQ(tree->hints[HintSettingsChanged], 1);
}

TEST_F(ObjectPanesTest, ThePropertiesPaneFollowsTheFocusBetweenItsCandidates) {
    auto* pane = GetPane<PropertiesPane>(PropertiesPane::PaneId);
    ASSERT_NE(pane, nullptr);
    auto* tree = dynamic_cast<MemberListTree*>(pane->GetPropertyTree());
    ASSERT_NE(tree, nullptr);
    // The frame's candidates: the four chart panes, then the four model-view panes.
    ASSERT_EQ(pane->GetCandidates().size(), 8u);
    EXPECT_EQ(pane->GetCandidates().front().pane->windowTitle(), "Chart 1");
    EXPECT_EQ(pane->GetCandidates().back().pane->windowTitle(), "Model View 4");
    EXPECT_EQ(pane->windowTitle(), "Properties");

    // Two test candidates: "Chart 3" shows the rod, "Model View 1" the hinge.
    QWidget* chart3 = frame->GetPane(3003);
    QWidget* modelView1 = frame->GetPane(2001);
    chart3->show();
    modelView1->show();
    KivObject* rod = Find("Rod");
    KivObject* hinge = Find("Hinge");
    pane->SetCandidates({{chart3, [rod] { return rod; }}, {modelView1, [hinge] { return hinge; }}});
    int refreshes = 0;
    pane->SetRefreshAllViews([&refreshes] { ++refreshes; });
    QWidget* output = static_cast<DockablePaneWnd*>(frame->GetPane(154))->GetHostedWindow();
    QWidget* chart3Window = static_cast<DockablePaneWnd*>(chart3)->GetHostedWindow();
    QWidget* modelView1Window = static_cast<DockablePaneWnd*>(modelView1)->GetHostedWindow();
    chart3Window->setFocusPolicy(Qt::StrongFocus);
    modelView1Window->setFocusPolicy(Qt::StrongFocus);

    struct Step {
        const char* what;
        QWidget* focus;
        bool showedNew;
        KivObject* root;
        const char* title;
    };
    const Step steps[] = {
        {"into Model View 1", modelView1Window, true, hinge, "Model View 1 Properties"},
        {"no move", modelView1Window, false, hinge, "Model View 1 Properties"},
        {"to the output pane", output, false, hinge, "Model View 1 Properties"},
        {"to Chart 3", chart3Window, true, rod, "Chart 3 Properties"},
        {"back to Model View 1", modelView1Window, true, hinge, "Model View 1 Properties"},
        {"to the output pane again", output, false, hinge, "Model View 1 Properties"},
        {"back to the same candidate", modelView1Window, false, hinge, "Model View 1 Properties"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int rebuilds = tree->hints[HintValuesChanged];
        Focus(step.focus);
        EXPECT_EQ(pane->UpdateFromFocus(), step.showedNew);
        EXPECT_EQ(pane->GetShownObject(), step.root);
        EXPECT_EQ(tree->GetRootObject(), step.root);
        EXPECT_EQ(pane->windowTitle().toStdString(), step.title);
        // A new object rebuilds the tree (and the grid) once.
        EXPECT_EQ(tree->hints[HintValuesChanged], rebuilds + (step.showedNew ? 1 : 0));
    }

    // The watcher runs on the application's idle passes; the tree's selection reaches the grid
    // once.
    ObjectMemberGrid* grid = pane->GetGrid();
    ASSERT_TRUE(tree->Select("Axis"));
    const int fills = grid->GetFillCount();
    qt->OnIdle(0);
    EXPECT_EQ(grid->GetShownObject(), Find("Hinge.Axis"));
    EXPECT_EQ(grid->GetFillCount(), fills + 1);
    qt->OnIdle(0);
    EXPECT_EQ(grid->GetFillCount(), fills + 1);
    Focus(chart3Window);
    qt->OnIdle(0);
    EXPECT_EQ(tree->GetRootObject(), rod);

    // A change made in the grid refreshes the views.
    grid->OnValueChanged();
    EXPECT_EQ(refreshes, 1);
}

TEST_F(ObjectPanesTest, ShowPropertiesOfShowsThePaneFollowsTheWindowAndTakesTheFocusBack) {
    auto* pane = GetPane<PropertiesPane>(PropertiesPane::PaneId);
    ASSERT_NE(pane, nullptr);
    QWidget* modelView2 = frame->GetPane(2002);
    modelView2->show();
    KivObject* drive = Find("Drive");
    pane->SetCandidates({{modelView2, [drive] { return drive; }}});
    QWidget* output = static_cast<DockablePaneWnd*>(frame->GetPane(154))->GetHostedWindow();
    output->setFocus();
    pane->hide();

    // Nothing for no window.
    pane->ShowPropertiesOf(nullptr);
    EXPECT_FALSE(pane->isVisible());
    EXPECT_EQ(pane->GetShownObject(), nullptr);

    QWidget* window = static_cast<DockablePaneWnd*>(modelView2)->GetHostedWindow();
    window->setFocusPolicy(Qt::StrongFocus);
    pane->ShowPropertiesOf(window);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->GetShownObject(), drive);
    EXPECT_EQ(pane->GetPropertyTree()->GetRootObject(), drive);
    EXPECT_EQ(pane->windowTitle().toStdString(), "Model View 2 Properties");
    EXPECT_TRUE(WindowHasFocus(pane));
    EXPECT_FALSE(WindowHasFocus(window));
    // The focus inside the properties pane is no candidate: the next pass keeps the object.
    EXPECT_FALSE(pane->UpdateFromFocus());
    EXPECT_EQ(pane->GetShownObject(), drive);
}

TEST_F(ObjectPanesTest, TheDataViewFollowsTheTreeOnlyWhileShown) {
    auto* pane = GetPane<DataViewPane>(DataViewPane::PaneId);
    ASSERT_NE(pane, nullptr);
    pane->show();
    auto* tree = new MemberListTree(nullptr);
    std::unique_ptr<MemberListTree> owned(tree);
    tree->SetRootObject(main);
    tree->OnUpdate(nullptr, HintValuesChanged, nullptr);
    pane->FollowSelection([tree] { return tree->GetSelectedObject(); });
    ObjectMemberGrid* grid = pane->GetGrid();

    struct Step {
        const char* what;
        const char* select; // null: no selection; "": leave it
        bool shown;
        KivObject* expected;
        int newFills;
    };
    KivObject* rod = Find("Rod");
    KivObject* hinge = Find("Hinge");
    KivObject* ground = Find("Ground");
    const Step steps[] = {
        {"the selection", "Rod", true, rod, 1},
        {"the same selection", "", true, rod, 0},
        {"another selection", "Hinge", true, hinge, 1},
        {"hidden, the selection changes", "Ground", false, hinge, 0},
        {"still hidden", "", false, hinge, 0},
        {"shown again: the selection made meanwhile", "", true, ground, 1},
        {"no selection", nullptr, true, nullptr, 1},
        {"still none", nullptr, true, nullptr, 0},
        {"hidden and shown with the selection unchanged: filled again", "Rod", false, nullptr, 0},
        {"shown", "", true, rod, 1},
    };
    int expectedFills = grid->GetFillCount();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.select == nullptr)
            tree->setCurrentRow(-1);
        else if (*step.select != '\0')
            ASSERT_TRUE(tree->Select(step.select));
        pane->setVisible(step.shown);
        qt->OnIdle(0);
        expectedFills += step.newFills;
        EXPECT_EQ(grid->GetShownObject(), step.expected);
        EXPECT_EQ(grid->GetFillCount(), expectedFills);
    }
    // The grid lists the segment's members.
    bool mass = false;
    for (int row = 0; row < grid->rowCount(); ++row)
        mass = mass || grid->item(row, 0)->text() == "Mass";
    EXPECT_TRUE(mass);
}

} // namespace
