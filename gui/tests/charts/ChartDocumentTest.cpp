// The chart document of a chart pane: a new document with its series, separators and the
// settings' axes, adding, removing and selecting series, the selection's range check, and the
// copy of a model's chart into the document.

#include "gui/tests/GuiTestSupport.h"
#include "gui/tests/views/ModelViewTestSupport.h"

#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/scene/KivScene.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "KivStd/styles/KivStyleFont.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolderFilter.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "gui/charts/COutputDocument2Gen.h"
#include "gui/charts/ZavuvChart.h"
#include "gui/views/ZavuvModelViewProperties.h"

#include <boost/numeric/conversion/cast.hpp>

#include <string>
#include <vector>

namespace {

// Each test makes a COutputDocument2Gen on an app that holds the GUI settings and inspects the
// chart inside it. Series and Names read the chart anew at each call, so they show the state after
// the latest change. The tests rest on two rules: a series is named after its position, and the
// selection is stored as a number, so a removal can change both. The documents are local to the
// tests and are gone before TearDown releases the app they were given.
class ChartDocumentTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        guitest::GuiTest::SetUp();
        // The base fixture's app is released before the new one is made, so the two never exist at
        // the same time. TearDown goes the opposite way: this app first, then the base.
        app.reset();
        guiApp = std::make_unique<viewtest::GuiSettingsApp>();
        // The strings behind these pointers are temporaries that last only until the end of this
        // statement.
        guiApp->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                           (folder / "tmp").string().c_str(), nullptr, nullptr);
    }
    void TearDown() override {
        guiApp.reset();
        guitest::GuiTest::TearDown();
    }
    static std::vector<KivChartSerie*> Series(const COutputDocument2Gen& document) {
        // The series folder holds other members as well, so the series are picked out by class;
        // they come in member order, which the tests use as the series number.
        return KivFolder::GetMembersOfClass<KivChartSerie>(&document.GetChart()->GetSeries());
    }
    static std::vector<std::string> Names(const COutputDocument2Gen& document) {
        std::vector<std::string> names;
        for (KivChartSerie* serie : Series(document))
            names.emplace_back(serie->GetName().GetView());
        return names;
    }
    // Reads the first element only and copies it, so the result doesn't depend on the variable
    // afterwards.
    static std::string Text(const KivStringVar& value) { return std::string(value.GetStringAt(0).GetView()); }

    std::unique_ptr<viewtest::GuiSettingsApp> guiApp;
};

TEST_F(ChartDocumentTest, ANewDocumentHoldsSeries0SelectedAndTheDefaultSeparators) {
    COutputDocument2Gen document(guiApp.get());
    EXPECT_EQ(Names(document), std::vector<std::string>{"Series0"});
    EXPECT_EQ(document.GetSelectedSerieNum(), 0);
    EXPECT_EQ(document.GetSelectedSerieName(), "Series0");
    EXPECT_EQ(document.GetSelectedSerie(), Series(document).at(0));
    EXPECT_EQ(document.GetSeriesCount(), 1);
    // Series0, which comes with the document, takes no automatic colour: the counter is still 0.
    EXPECT_EQ(document.GetColourCounter(), 0);
    const ZavuvChartTextExport& text = document.GetChart()->GetExport().GetTextExport();
    EXPECT_EQ(Text(text.GetSepSignForTxtFile()), ";");
    EXPECT_EQ(Text(text.GetSepSignForClipboard()), "\t");
    EXPECT_EQ(Text(text.GetSepSignForCSV()), ",");
    // Both start with values other than the expected ones (true against false, 0.0 against 0.5),
    // which proves that the call writes them.
    bool on = true;
    double height = 0.0;
    EXPECT_FALSE(document.GetDataViewState(on, height));
    EXPECT_FALSE(on);
    EXPECT_EQ(height, 0.5);
    document.SetDataViewOn(true);
    EXPECT_TRUE(document.GetDataViewState(on, height));
    EXPECT_TRUE(on);

    // The members in their order, with their classes.
    const char* const members[][2] = {{"Chart", "ZavuvChart"},
                                      {"DataViewOn", "KivSwitchVar"},
                                      {"ChartViewData", "ZavuvModelViewData"},
                                      {"OutputTreeData", "CModelTreeViewAbstractData"},
                                      {"AxisSelGridData", "ZavuvGridViewData_1DScroll"},
                                      {"ChartGridData", "ZavuvGridViewData_2DScroll"},
                                      {"ChartSerieGridData", "CChartSerieGridViewData"},
                                      {"DataViewMaxHeight", "KivFloatVar"},
                                      {"SelectedSerieNum", "KivIntVar"}};
    // This has to stop the test on a mismatch, since the loop uses each table position as a member
    // index. A member added to the document, removed or moved must be changed in the table too.
    ASSERT_EQ(document.GetMemberCount(), std::size(members));
    for (std::size_t i = 0; i < std::size(members); ++i) {
        const KivObject* member = document.GetMember(i);
        EXPECT_EQ(member->GetName().GetView(), members[i][0]);
        EXPECT_EQ(member->GetDynamicRuntimeClass()->GetClassName(), members[i][1]);
    }
    EXPECT_EQ(ZavuvChart::GetRuntimeClass()->GetBaseClass(), KivChart::GetRuntimeClass());
    EXPECT_EQ(ZavuvChartExport::GetRuntimeClass()->GetBaseClass(), KivFolder::GetRuntimeClass());
    EXPECT_EQ(ZavuvChartTextExport::GetRuntimeClass()->GetBaseClass(), KivFolder::GetRuntimeClass());
}

// Removing one series of three: the names that remain (the former ones' objects in their old
// order) and the selection, which stays on the series it named or, when that series goes,
// passes to the one before it when it was the last.
TEST_F(ChartDocumentTest, RemovingASeriesRenamesTheOthersAndTheSelectionFollowsItsSeries) {
    struct Case {
        int selected;
        int removed;
        int selectedAfter;
        int selectedObject; // position before the removal of the series selected afterwards; -1 none
    };
    const Case cases[] = {
        {2, 0, 1, 2}, // a series below the selected one goes: the same series stays selected
        {2, 1, 1, 2}, //
        {2, 2, 1, 1}, // the selected last series goes: the one before it
        {1, 0, 0, 1}, //
        {1, 1, 1, 2}, // the selected series goes: its number now names the next one
        {0, 2, 0, 0}, // a series above the selected one goes: nothing changes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("selected " + std::to_string(c.selected) + ", removed " + std::to_string(c.removed));
        COutputDocument2Gen document(guiApp.get());
        // Together with the Series0 of a new document this makes three series.
        document.AddSerie(false);
        document.AddSerie(false);
        // Names can't identify a series here, because a removal renames those behind it. The
        // pointers taken beforehand can: with 1 removed, the former Series2 becomes Series1 but is
        // still before[2].
        const std::vector<KivChartSerie*> before = Series(document);
        ASSERT_EQ(before.size(), 3U);
        document.SetSelectedSerieNum(static_cast<std::uint64_t>(c.selected));
        document.RemoveSerie(before[static_cast<std::size_t>(c.removed)]);
        EXPECT_EQ(Names(document), (std::vector<std::string>{"Series0", "Series1"}));
        std::vector<KivChartSerie*> expected = before;
        // What remains must be the same objects in the same order, not new series with the right
        // names.
        expected.erase(expected.begin() + c.removed);
        EXPECT_EQ(Series(document), expected);
        EXPECT_EQ(document.GetSeriesCount(), 2);
        EXPECT_EQ(document.GetSelectedSerieNum(), c.selectedAfter);
        // The removed series is still in this list, but its pointer is only compared, and no case
        // expects it as the selected one.
        EXPECT_EQ(document.GetSelectedSerie(), before[static_cast<std::size_t>(c.selectedObject)]);
    }
}

TEST_F(ChartDocumentTest, RemovingNullDoesNothingAndRemovingAllKeepsOtherMembers) {
    COutputDocument2Gen document(guiApp.get());
    document.AddSerie(false);
    document.RemoveSerie(nullptr);
    EXPECT_EQ(Names(document), (std::vector<std::string>{"Series0", "Series1"}));
    KivChartSeriesFolder& series = document.GetChart()->GetSeries();
    // Series0 and Series1 are the two series; the rest of the count is the folder's other members,
    // which must outlast the removal.
    const std::size_t others = series.GetMemberCount() - 2;
    document.RemoveAllSeries();
    EXPECT_TRUE(Names(document).empty());
    EXPECT_EQ(series.GetMemberCount(), others);
    // With no series left, the selection has nothing to name and gives null.
    EXPECT_EQ(document.GetSelectedSerie(), nullptr);
    EXPECT_EQ(document.GetSeriesCount(), 0);
}

TEST_F(ChartDocumentTest, AddedSeriesTakeAutomaticColoursAndTitlesWhenAsked) {
    COutputDocument2Gen document(guiApp.get());
    KivChartSerie* first = document.AddSerie(true);
    KivChartSerie* second = document.AddSerie(true, "Knee angle");
    // Each automatic colour takes the counter's value and then raises it: the first series gets 0,
    // the second 1, and the counter ends at 2.
    EXPECT_EQ(document.GetColourCounter(), 2);
    KivChartSerie* plain = document.AddSerie(false);
    EXPECT_EQ(document.GetColourCounter(), 2);
    EXPECT_EQ(first->GetLines().GetAutoColourIndex(), 0);
    EXPECT_EQ(second->GetLines().GetAutoColourIndex(), 1);
    // This series was added without an automatic colour: it shows index 0 although the counter
    // stood at 2, and it leaves the counter alone.
    EXPECT_EQ(plain->GetLines().GetAutoColourIndex(), 0);
    EXPECT_EQ(document.GetSeriesCount(), 4);
    EXPECT_EQ(Names(document), (std::vector<std::string>{"Series0", "Series1", "Series2", "Series3"}));
    EXPECT_EQ(Text(second->GetTitle()), "Knee angle");
    // Without a title in the call, a series is titled with its own name.
    EXPECT_EQ(Text(first->GetTitle()), "Series1");
    EXPECT_EQ(Text(plain->GetTitle()), "Series3");
}

TEST_F(ChartDocumentTest, ASelectionBeyondThe32BitRangeIsAnOverflowAndStoresNothing) {
    COutputDocument2Gen document(guiApp.get());
    // The largest 32-bit value is accepted although the document has a single series: the setter
    // checks the range of the number, not whether such a series exists.
    document.SetSelectedSerieNum(2147483647ULL);
    EXPECT_EQ(document.GetSelectedSerieNum(), 2147483647);
    document.SetSelectedSerieNum(1);
    // One more than the maximum throws before anything is stored, so the earlier 1 remains.
    EXPECT_THROW(document.SetSelectedSerieNum(2147483648ULL), boost::numeric::positive_overflow);
    EXPECT_EQ(document.GetSelectedSerieNum(), 1);
    // Number 1 names no series in a document that holds only Series0, hence null.
    EXPECT_EQ(document.GetSelectedSerie(), nullptr);
}

TEST_F(ChartDocumentTest, TheChartTakesTheSettingsUnitsMarginsTitlesAndBackground) {
    // The settings must be changed before the document is made, as its constructor is what brings
    // them into the chart.
    ZavuvSettingsKivChart_View& settings = *guiApp->Settings().Chart;
    settings.ShortenTitleOnOff->SetOn(false);
    settings.Axis_Unit->GetDivisions().Data()[0] = 7;
    settings.Axis_Unit->GetGridLines().SetOn(true);
    // These margins and the colours below are exact binary fractions, so they can be compared with
    // EXPECT_EQ without a tolerance.
    const double margins[3] = {0.125, 0.25, 0.375};
    // The order is that of the chart's axis numbers: 0 and 1 for the two abscissas, 2 for the
    // value axis. Each axis has its own margin, while the one Axis_Unit above serves all three.
    ZavuvSettingsKivChart_AxisSetting* axes[3] = {settings.AbsAxis, settings.AbsAxis2, settings.ValueAxis};
    for (int i = 0; i < 3; ++i)
        axes[i]->Margin->SetFloatElement(margins[i], 0);
    for (int i = 0; i < 3; ++i)
        settings.Chart_View->BackgroundColor->Data()[i] = 0.25 * (i + 1);

    COutputDocument2Gen document(guiApp.get());
    ZavuvChart& chart = *document.GetChart();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        KivChartAxis& axis = chart.GetAxis(i);
        EXPECT_FALSE(axis.GetShortenTitleOnOff().IsOn());
        EXPECT_EQ(axis.GetUnit1().GetDivisions().Data()[0], 7);
        EXPECT_TRUE(axis.GetUnit1().GetGridLines().IsOn());
        EXPECT_EQ(axis.GetMargin().Data()[0], margins[i]);
        // The loop's index serves here as the colour component, not as an axis: 0.25, 0.5 and
        // 0.75.
        EXPECT_EQ(chart.GetView().GetScene().GetBackgroundColor().Data()[i], 0.25 * (i + 1));
    }

    // The opposite settings reach a second document.
    settings.ShortenTitleOnOff->SetOn(true);
    settings.Axis_Unit->GetGridLines().SetOn(false);
    COutputDocument2Gen second(guiApp.get());
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(second.GetChart()->GetAxis(i).GetShortenTitleOnOff().IsOn());
        EXPECT_FALSE(second.GetChart()->GetAxis(i).GetUnit1().GetGridLines().IsOn());
    }
}

// Each series differs in what it sets: First has a title and a thickness, Second only a value,
// Third an abscissa and a title, Fourth visible point markers. A value copied to the wrong series,
// or not at all, therefore shows up.
constexpr const char* kFourSeries = R"(Main = {
  KivVar A = 1.0;
  KivChart Chart = {
    Style = { Style = CartesianChart2D; };
    Series = {
      KivChartSerie First = { Value = "Main.A"; Title = "one"; Lines = { Thickness = 3.0; }; };
      KivChartSerie Second = { Value = "Main.A"; };
      KivChartSerie Third = { Abscissa = "Main.A"; Value = "Main.A"; Title = "three"; };
      KivChartSerie Fourth = { Value = "Main.A"; PointMarkers = { Visible = On; }; };
    };
    ValueAxis = { Min = -2.0; Max = 5.0; };
  };
};
)";

TEST_F(ChartDocumentTest, CopyingAModelsFourSeriesChartIntoThreeAddedSeriesCopiesEveryValue) {
    const std::filesystem::path file = folder / "chart.kiv";
    filetest::WriteFile(file, kFourSeries);
    ASSERT_NO_THROW(guiApp->LoadModel(nullptr, ACollectedStr::Collect(file.string()), nullptr)) << log.Text();
    auto* source = dynamic_cast<KivChart*>(guiApp->GetMainFolder().FindMember("Main.Chart"));
    // The cast gives null both when the path finds nothing and when it finds an object of another
    // class; the log then tells what the loading reported.
    ASSERT_NE(source, nullptr) << log.Text();

    COutputDocument2Gen document(guiApp.get());
    // Three added series and the document's Series0 match the four of the model.
    for (int i = 0; i < 3; ++i)
        document.AddSerie(false);
    // The destination comes first, the source second.
    COutputDocument2Gen::CopyChartValues(document.GetChart(), source);

    const std::vector<KivChartSerie*> to = Series(document);
    const std::vector<KivChartSerie*> from =
        KivFolder::GetMembersOfClass<KivChartSerie>(&source->GetSeries());
    // Both counts must hold before the loop below may index the two lists.
    ASSERT_EQ(to.size(), 4U);
    ASSERT_EQ(from.size(), 4U);
    // A given title arrives as written; an untitled series brings its own name.
    const char* const titles[] = {"one", "Second", "three", "Fourth"};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Text(to[i]->GetTitle()), titles[i]);
        EXPECT_EQ(Text(to[i]->GetValue()), "Main.A");
        // Only Third sets an abscissa, so the others are compared with whatever the source has.
        EXPECT_EQ(Text(to[i]->GetAbscissa()), Text(from[i]->GetAbscissa()));
        EXPECT_EQ(to[i]->GetLines().GetThickness().Data()[0], from[i]->GetLines().GetThickness().Data()[0]);
        EXPECT_EQ(to[i]->GetPointMarkers().GetVisible().IsOn(),
                  from[i]->GetPointMarkers().GetVisible().IsOn());
        // The copy leaves the document's own names in place: the model's Second arrives as Series1
        // with the title "Second".
        EXPECT_EQ(to[i]->GetName().GetView(), "Series" + std::to_string(i));
    }
    // The loop compares the copy with its source only, which would also pass if both held
    // defaults. These fixed numbers from the model text show that the values were really read and
    // copied.
    EXPECT_EQ(to[0]->GetLines().GetThickness().Data()[0], 3.0);
    EXPECT_TRUE(to[3]->GetPointMarkers().GetVisible().IsOn());
    // Axis 2 is the value axis, the one given limits in the model.
    EXPECT_EQ(document.GetChart()->GetAxis(2).GetMin().Data()[0], -2.0);
    EXPECT_EQ(document.GetChart()->GetAxis(2).GetMax().Data()[0], 5.0);
    // A defined source value counts as assigned in the document.
    EXPECT_EQ(document.GetChart()->GetAxis(2).GetMin().GetAssignmentState(), 3);
    EXPECT_FALSE(document.GetChart()->Uses3D());
    // Unlike kinds do nothing.
    COutputDocument2Gen::CopyChartValues(&document.GetChart()->GetAxis(2).GetMin(), source);
    EXPECT_EQ(document.GetChart()->GetAxis(2).GetMin().Data()[0], -2.0);
}

TEST_F(ChartDocumentTest, StringPrintfFormatsOneIntegerOfAnyLength) {
    EXPECT_EQ(COutputDocument2Gen::StringPrintf("Series%i", 12), "Series12");
    // 2000 characters and "-3" make a result of 2002, so a formatter that cuts the text at a
    // shorter fixed buffer would fail here.
    const std::string longFormat = std::string(2000, 'x') + "%i";
    EXPECT_EQ(COutputDocument2Gen::StringPrintf(longFormat.c_str(), -3), std::string(2000, 'x') + "-3");
}

} // namespace
