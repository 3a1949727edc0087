// The output-variable tree of a chart pane over the pendulum, loaded and run on the worker: its
// rows are the recorded outputs and the folders and references that lead to them, a press on an
// output makes it the "Value" of the chart document's selected series (Series0), a press on a
// folder changes no axis, and an output reached through two references shows under both.

#include "gui/browser/CExpTreeOutVarView.h"
#include "gui/charts/COutputDocument2Gen.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/kit/UpdateManager.h"
#include "gui/tests/EngineTestSupport.h"

#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "Kivlang/ANamePath.h"
#include "Kivlang/KivString.h"
#include "core/ACollectedStr.h"

#include <QApplication>
#include <QTest>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kHingeAngleOutput = "Main.Study.Output.Hinge.Pos";

// What the axis-selection grid does with an output handed to it: the selected series' selected
// axis ("Value", the row the grid selects after a load) names the output.
struct AxisPartner {
    COutputDocument2Gen* document = nullptr;
    std::vector<KivObject*> handed;
    std::string failure; // not empty: the grid refuses the output with this run-time error
    void AssignObject(KivObject* object) {
        if (!failure.empty())
            throw std::runtime_error(failure);
        handed.push_back(object);
        if (object == nullptr)
            return;
        document->GetSelectedSerie()->GetValue().SetStringValue(
            ACollectedStr::Collect(KivObject::GetCompleteName(object)));
    }
};

class OutputTreeTest : public enginetest::EngineTest {
protected:
    void TearDown() override {
        host.reset();
        enginetest::EngineTest::TearDown();
    }
    void MakeTree() {
        partner.document = &document;
        host = std::make_unique<QWidget>();
        host->resize(400, 900);
        tree = new CExpTreeOutVarView(&partner, host.get());
        tree->resize(400, 900);
        ASSERT_TRUE(tree->Create());
        updates.AddListener(tree, &CExpTreeOutVarView::OnUpdate);
        host->show();
    }
    // The pendulum with folders of its own before Main's end, loaded; its kinematic analysis run.
    bool LoadPendulum(const std::string& extra) {
        std::ifstream in(fs::path(KIVANO_EXAMPLES_DIR) / "pendulum" / "pendulum.kiv", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t end = text.rfind("};");
        if (end == std::string::npos)
            return false;
        text.insert(end, extra);
        const fs::path file = folder / "pendulum.kiv";
        std::ofstream(file, std::ios::binary) << text;
        const bool loaded = Load(file.string());
        QApplication::processEvents();
        return loaded;
    }
    bool RunKinematics() {
        KivObject* kinematics = worker->GetMainFolder()->FindMemberPath("Study.Kinematics");
        return ChooseAndRun(kinematics);
    }
    // The item of a dotted tree path, its branches opened.
    QTreeWidgetItem* Item(const std::string& path) {
        QTreeWidgetItem* item = tree->SelectItemByPath(ANamePath(path));
        if (item != nullptr)
            tree->GetTreeCtrl().scrollToItem(item);
        return item;
    }
    void Press(QTreeWidgetItem* item) {
        KivTreeCtrl& control = tree->GetTreeCtrl();
        control.scrollToItem(item);
        QTest::mouseClick(control.viewport(), Qt::LeftButton, {}, control.visualItemRect(item).center());
    }
    std::vector<std::string> Children(const std::string& path) {
        std::vector<std::string> names;
        QTreeWidgetItem* item = Item(path);
        if (item == nullptr)
            return {"<no item " + path + ">"};
        tree->GetTreeCtrl().TreeExpand(item, true);
        for (int i = 0; i < item->childCount(); ++i)
            names.emplace_back(tree->GetItemName(item->child(i)).GetView());
        return names;
    }
    std::string SeriesValue() const {
        return std::string(document.GetSelectedSerie()->GetValue().GetStringAt(0).GetView());
    }

    COutputDocument2Gen document;
    AxisPartner partner;
    std::unique_ptr<QWidget> host;
    CExpTreeOutVarView* tree = nullptr;
    UpdateController updates;
};

// Folders of the test's own: one without outputs, one whose outputs lie behind a reference, and
// a second reference to the same outputs.
constexpr const char* kFolders =
    "  KivFolder Plain = { KivVar Mass1 = 1.0; KivFolder Inner = { KivVar Mass2 = 2.0; }; };\n"
    "  KivFolder Behind = { KivVar Mass3 = 3.0; KivFolder &Out = Main.Study.Output; };\n"
    "  KivFolder Again = { KivFolder &Out = Main.Study.Output; };\n";

TEST_F(OutputTreeTest, ShowsOnlyOutputsAndWhatLeadsToThemUnderEveryReference) {
    MakeTree();
    ASSERT_TRUE(LoadPendulum(kFolders));
    KivTreeCtrl& control = tree->GetTreeCtrl();
    ASSERT_EQ(control.topLevelItemCount(), 1);
    EXPECT_EQ(tree->GetItemName(control.topLevelItem(0)).GetView(), "Main");
    // Only the study leads to outputs of the model's own members; "Plain" has none and is left out.
    EXPECT_EQ(Children("Main"), (std::vector<std::string>{"Study", "Behind", "Again"}));
    EXPECT_EQ(Children("Main.Study"), (std::vector<std::string>{"Output"}));
    const std::vector<std::string> outputs = Children("Main.Study.Output");
    ASSERT_FALSE(outputs.empty());
    EXPECT_NE(std::find(outputs.begin(), outputs.end(), "Hinge"), outputs.end());
    // The reference shows its target's members that lead to outputs, and so does the second one:
    // the outputs met before through the study still count.
    EXPECT_EQ(Children("Main.Behind"), (std::vector<std::string>{"Out"}));
    EXPECT_EQ(Children("Main.Behind.Out"), outputs);
    EXPECT_EQ(Children("Main.Again.Out"), outputs);
    for (const char* path :
         {"Main.Study.Output.Hinge.Pos", "Main.Behind.Out.Hinge.Pos", "Main.Again.Out.Hinge.Pos"}) {
        SCOPED_TRACE(path);
        QTreeWidgetItem* item = Item(path);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(CExpTreeOutVarView::IsOutputLink(tree->GetItemElement(item).GetObject()));
    }
    // Every row is an output or leads to one.
    for (QTreeWidgetItemIterator it(&control); *it != nullptr; ++it) {
        KivObject* object = tree->GetItemElement(*it).GetObject();
        EXPECT_TRUE(tree->ContainsOutput(object)) << tree->GetItemDottedPath(*it);
    }
}

TEST_F(OutputTreeTest, TheAnswersFollowTheNextLoad) {
    MakeTree();
    ASSERT_TRUE(LoadPendulum(kFolders));
    EXPECT_EQ(Children("Main"), (std::vector<std::string>{"Study", "Behind", "Again"}));
    // The next model: "Plain" now leads to the outputs, "Behind" and "Again" are gone; nothing of the first
    // model's answers is taken for it.
    ASSERT_TRUE(
        LoadPendulum("  KivFolder Plain = { KivVar Mass1 = 1.0; KivFolder &Out = Main.Study.Output; };\n"));
    EXPECT_EQ(Children("Main"), (std::vector<std::string>{"Study", "Plain"}));
    EXPECT_EQ(Children("Main.Plain"), (std::vector<std::string>{"Out"}));
    EXPECT_NE(Item("Main.Plain.Out.Hinge.Pos"), nullptr);
}

TEST_F(OutputTreeTest, PressingTheHingeAngleMakesItTheValueOfSeries0AndAFolderChangesNothing) {
    MakeTree();
    ASSERT_TRUE(LoadPendulum(kFolders));
    ASSERT_TRUE(RunKinematics());
    ASSERT_EQ(document.GetSelectedSerieName(), "Series0");
    EXPECT_EQ(SeriesValue(), "");

    QTreeWidgetItem* hinge = Item("Main.Study.Output.Hinge");
    QTreeWidgetItem* angle = Item("Main.Study.Output.Hinge.Pos");
    QTreeWidgetItem* viaReference = Item("Main.Again.Out.Hinge.Pos");
    ASSERT_NE(hinge, nullptr);
    ASSERT_NE(angle, nullptr);
    ASSERT_NE(viaReference, nullptr);

    // A folder: selected, no axis changed.
    Press(hinge);
    EXPECT_EQ(tree->GetCurrentItem(), hinge);
    EXPECT_TRUE(partner.handed.empty());
    EXPECT_EQ(SeriesValue(), "");

    Press(angle);
    EXPECT_EQ(tree->GetCurrentItem(), angle);
    EXPECT_EQ(tree->GetSelection().selected, (std::set<QTreeWidgetItem*>{angle}));
    ASSERT_EQ(partner.handed.size(), 1u);
    EXPECT_EQ(SeriesValue(), kHingeAngleOutput);

    // The series now plots the recorded hinge angle: θ(t) = θ0 + ω0 t + a t²/2 at the study's times.
    KivChartSerie& serie = *document.GetSelectedSerie();
    serie.Evaluate();
    ASSERT_TRUE(serie.IsValid());
    ASSERT_EQ(serie.GetValueOutputs().size(), 1u);
    EXPECT_EQ(KivObject::GetCompleteName(serie.GetValueOutputs()[0]), kHingeAngleOutput);
    ASSERT_EQ(serie.GetRowCount(), 11);
    ASSERT_EQ(serie.GetCurveCount(), 1);
    for (int row = 0; row < serie.GetRowCount(); ++row) {
        const double t = serie.GetAbscissaColumn(0).At(row);
        // The driver is met to the kinematic tolerance (1e-12).
        EXPECT_NEAR(serie.GetCurve(0).column.At(row), 0.5 + t - 0.3 * t * t, 1e-9) << "row " << row;
    }

    // A folder pressed afterwards keeps the axis; the same output through a reference names the output.
    document.GetSelectedSerie()->GetValue().SetStringValue(ACollectedStr::Collect(""));
    Press(hinge);
    EXPECT_EQ(SeriesValue(), "");
    EXPECT_EQ(tree->GetSelection().selected, (std::set<QTreeWidgetItem*>{hinge}));
    Press(viaReference);
    EXPECT_EQ(SeriesValue(), kHingeAngleOutput);
    EXPECT_EQ(partner.handed.size(), 2u);

    // A press beside the items leaves no current and no selected item, and hands nothing.
    KivTreeCtrl& control = tree->GetTreeCtrl();
    control.collapseAll();
    QTest::mouseClick(control.viewport(), Qt::LeftButton, {}, QPoint(10, control.viewport()->height() - 5));
    EXPECT_EQ(tree->GetCurrentItem(), nullptr);
    EXPECT_TRUE(tree->GetSelection().selected.empty());
    EXPECT_EQ(partner.handed.size(), 2u);
}

TEST_F(OutputTreeTest, AnOutputTheGridRefusesIsLoggedOnceAndTheNextPressGoesThrough) {
    MakeTree();
    ASSERT_TRUE(LoadPendulum(kFolders));
    ASSERT_TRUE(RunKinematics());
    QTreeWidgetItem* angle = Item("Main.Study.Output.Hinge.Pos");
    ASSERT_NE(angle, nullptr);
    partner.failure = "the axis grid is busy";
    ASSERT_NO_THROW(Press(angle));
    EXPECT_EQ(log.Count("UI CRITICAL  Error in user callback (std::runtime_error) : the axis grid is busy"),
              1)
        << log.Text();
    EXPECT_EQ(log.Count("Error in user callback"), 1) << log.Text();
    EXPECT_EQ(tree->GetCurrentItem(), angle) << "the press selected the item before the grid refused";
    EXPECT_EQ(SeriesValue(), "");

    partner.failure.clear();
    Press(Item("Main.Study.Output.Hinge"));
    Press(angle);
    EXPECT_EQ(SeriesValue(), kHingeAngleOutput);
    EXPECT_EQ(log.Count("Error in user callback"), 1) << log.Text();
}

} // namespace
