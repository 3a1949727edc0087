// A chart pane made with the main window's window factory (the output tree and the real grids)
// on the loaded pendulum, on Qt's offscreen platform: the heights the real axis-selection and data
// grids need drive the layout of the pane's right side.

#include "gui/charts/CAxisSelGridView.h"
#include "gui/charts/CChartDataGridView.h"
#include "gui/charts/CChartPane.h"
#include "gui/charts/CChartToolBarView.h"
#include "gui/charts/CExplorerChartView2Gen.h"
#include "gui/charts/COutputDocument2Gen.h"
#include "gui/charts/ChartPaneGrids.h"
#include "gui/tests/EngineTestSupport.h"

#include "KivStd/charts/KivChartSerie.h"
#include "Kivlang/KivString.h"
#include "core/ACollectedStr.h"

#include <QFont>
#include <QSplitter>

#include <filesystem>
#include <memory>
#include <string>

namespace {

class ChartPaneLayoutTest : public enginetest::EngineTest {
protected:
    void SetUp() override {
        withFrame = false;
        enginetest::EngineTest::SetUp();
    }
    void TearDown() override {
        pane.reset();
        enginetest::EngineTest::TearDown();
    }
    std::unique_ptr<CChartPane> pane;
};

// The data grid's need is its rows and header at its row height (no scroll bar shows on a pane
// off screen); the right side of cx by cy gives it d = min(cy / 2, need), 0 with the data view
// off, the axis-selection grid its need plus 4 at the top, the toolbar its height below it and the
// chart view the rest.
TEST_F(ChartPaneLayoutTest, TheRealGridsNeedsDriveTheRightSide) {
    ASSERT_TRUE(Load((std::filesystem::path(KIVANO_TEST_DATA_DIR) / "pendulum10.kiv").string()))
        << log.Text();
    // A pane given no window factory makes its own tree and grids.
    pane = std::make_unique<CChartPane>("Chart 1", 3001, nullptr, ChartPaneWindowFactory(), guiApp);
    CChartDataGridView& data = *pane->GetDataGridView();
    CAxisSelGridView& axes = *pane->GetAxisSelGridView();
    ASSERT_EQ(pane->GetDataGridWindow(), &data);
    ASSERT_EQ(pane->GetAxisSelGridWindow(), &axes);
    pane->GetDocument().GetSelectedSerie()->GetValue().SetStringValue(
        ACollectedStr::Collect("Main.Study.Output.Hinge.Pos"));
    pane->Refresh();
    // The series' three rows: data abscissa, axis abscissa, the angle; the axis grid's three.
    ASSERT_EQ(data.GetRows().size(), 3u);
    ASSERT_EQ(axes.GetRows().size(), 3u);
    const int a = axes.GetRowHeight() * 4;
    EXPECT_EQ(pane->GetAxisSelGridNeededHeight(), a);
    const int b = pane->GetToolBar().GetToolBarSize().height();
    ASSERT_GT(b, 0);
    EXPECT_EQ(pane->GetToolBarHeight(), b);

    // Font pixel sizes whose row heights (trunc(1.4 size)) make the data grid's need: 72 gives
    // rows of 100, four of them 400.
    struct Case {
        const char* what;
        bool dataView;
        int fontPixels;
        int cy;
        int need;
        int dataHeight;
    };
    const Case cases[] = {
        {"600 high, data view off", false, 72, 600, 0, 0},
        {"a data grid needing 400 of 600 gets 300", true, 72, 600, 400, 300},
        {"a data grid needing 76 gets 76", true, 14, 600, 4 * 19, 4 * 19},
        {"half of an odd height rounds down", true, 72, 601, 400, 300},
    };
    const int cx = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFont font = data.GetGridFont();
        font.setPixelSize(c.fontPixels);
        data.SetGridFont(font);
        ASSERT_EQ(data.GetRowHeight(), CChartDataGridView::RowHeightForPixelSize(c.fontPixels));
        pane->GetDocument().SetDataViewOn(c.dataView);
        pane->UpdateDataView();
        EXPECT_EQ(GridNeededHeight(data), data.GetRowHeight() * 4);
        EXPECT_EQ(pane->GetDataGridNeededHeight(), c.need);
        pane->GetRightSide().OnSize(cx, c.cy);
        EXPECT_EQ(pane->GetInnerSplitter().geometry(), QRect(0, 0, cx, a + 4));
        EXPECT_EQ(pane->GetToolBar().geometry(), QRect(0, a + 4, cx, b));
        EXPECT_EQ(pane->GetChartView().geometry(),
                  QRect(0, a + 4 + b, cx, c.cy - c.dataHeight - b - (a + 4)));
        EXPECT_EQ(data.geometry(), QRect(0, c.cy - c.dataHeight, cx, c.dataHeight));
        EXPECT_EQ(data.isVisibleTo(&pane->GetRightSide()), c.dataView);
    }
}

} // namespace
