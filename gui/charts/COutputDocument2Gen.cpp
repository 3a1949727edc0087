/*
 * Keeps a chart together with its series, the number of the selected series and the data-view
 * settings, and copies values into it from another chart. The constructor creates the members,
 * adds a first series, evaluates the chart and then applies the desktop's settings. Series are
 * addressed by name, Series0, Series1 and so on without gaps: AddSerie takes the next number from
 * the count, RemoveSerie closes the gap it leaves, and GetSelectedSerie turns the stored number
 * back into such a name. Code that adds, removes or renames series must keep names, count and
 * selection in step.
 */
#include "gui/charts/COutputDocument2Gen.h"

#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/scene/KivScene.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolderFilter.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivlangApp.h"
#include "gui/charts/ZavuvChart.h"
#include "gui/kit/ZavuvGridViewData.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/ZavuvSettingsFolders.h"
#include "gui/views/ZavuvModelViewData.h"
#include "gui/views/ZavuvModelViewProperties.h"
#include "gui/workspace/CModelTreeViewAbstractData.h"

#include <boost/numeric/conversion/cast.hpp>

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

template <typename T> T* Member(KivFolder* owner, const char* name, InitDemand demand) {
    return CreateMember<T>(owner, name, demand, EvalMoment::Const);
}

// The desktop's chart settings; null when the application keeps other settings.
ZavuvSettingsKivChart_View* ChartSettings(KivlangApp* app) {
    auto* root = app != nullptr ? dynamic_cast<KivWinGUISettingsRoot*>(app->GetSettingsRoot(true)) : nullptr;
    return root != nullptr ? root->Chart : nullptr;
}

// The value's data into the other's when both have data of one kind.
void CopyData(KivValue& destination, const KivValue& source) {
    // The destination stays unchanged, without a report, when either side has no data or the kinds
    // do not match.
    const AData* data = source.GetData();
    if (data == nullptr || destination.GetData() == nullptr || !destination.CanAssign(*data))
        return;
    destination.AssignData(*data);
}

} // namespace

COutputDocument2Gen::COutputDocument2Gen(KivlangApp* application)
    : KivFolder(nullptr, ACollectedStr::Collect("COutputDocument2Gen"),
                MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal)),
      m_chart(Member<ZavuvChart>(this, "Chart", InitDemand::Optional)),
      m_dataViewOn(Member<KivSwitchVar>(this, "DataViewOn", InitDemand::Obligatory)),
      m_chartViewData(Member<ZavuvModelViewData>(this, "ChartViewData", InitDemand::Optional)),
      m_outputTreeData(Member<CModelTreeViewAbstractData>(this, "OutputTreeData", InitDemand::Optional)),
      m_axisSelGridData(Member<ZavuvGridViewData_1DScroll>(this, "AxisSelGridData", InitDemand::Obligatory)),
      m_chartGridData(Member<ZavuvGridViewData_2DScroll>(this, "ChartGridData", InitDemand::Obligatory)),
      m_chartSerieGridData(
          Member<CChartSerieGridViewData>(this, "ChartSerieGridData", InitDemand::Obligatory)),
      m_dataViewMaxHeight(Member<KivFloatVar>(this, "DataViewMaxHeight", InitDemand::Obligatory)),
      m_selectedSerieNum(Member<KivIntVar>(this, "SelectedSerieNum", InitDemand::Optional)) {
    SetRuntimeClass(KivFolder::GetRuntimeClass());
    m_colourCounter = 0;
    // Number 0 refers to Series0, which AddSerie creates further down.
    m_selectedSerieNum->Data()[0] = 0;
    m_seriesCount = 0;
    m_chart->GetView().SetApplication(application);
    ZavuvSettingsKivChart_View* settings = ChartSettings(application);
    if (settings != nullptr)
        for (int i = 0; i < 3; ++i)
            m_chart->GetView().GetScene().GetBackgroundColor().Data()[i] =
                settings->Chart_View->BackgroundColor->Data()[i];
    // Added without an automatic colour, so the colour counter is still 0 for the first series
    // that asks for one.
    AddSerie(false);
    // The three passes finish for one moment before the next moment starts. The loop relies on the
    // enumerators from SysConst to RuntimeVar being consecutive integers.
    for (int moment = static_cast<int>(EvalMoment::SysConst);
         moment <= static_cast<int>(EvalMoment::RuntimeVar); ++moment) {
        m_chart->RunMomentHooks(static_cast<EvalMoment>(moment));
        m_chart->RunReevaluationHooks(static_cast<EvalMoment>(moment));
        m_chart->RunMemberUpdates(static_cast<EvalMoment>(moment));
    }
    // Applied after the evaluation passes, so the user's settings replace whatever those passes
    // assigned to the same values.
    if (settings != nullptr)
        TakeSettings(*settings);
    m_chart->SetFonts("Microsoft Sans Serif", 32, 24, 20);
    m_chart->SetDefaultAxisTitles();
    m_chart->DoLoadPostProcess();
    m_dataViewMaxHeight->Data()[0] = 0.5;
}

void COutputDocument2Gen::TakeSettings(ZavuvSettingsKivChart_View& settings) {
    // The order must match the chart's axis index: 0 and 1 are the abscissas, 2 is the value axis.
    // Only the margin differs by axis; unit and title shortening come from shared settings.
    const ZavuvSettingsKivChart_AxisSetting* margins[3] = {settings.AbsAxis, settings.AbsAxis2,
                                                           settings.ValueAxis};
    for (int axis = 0; axis < 3; ++axis) {
        KivChartAxis& target = m_chart->GetAxis(axis);
        target.GetUnit1().CopyFrom(*settings.Axis_Unit);
        target.GetShortenTitleOnOff().SetOn(settings.ShortenTitleOnOff->IsOn());
    }
    for (int axis = 0; axis < 3; ++axis)
        CopyData(m_chart->GetAxis(axis).GetMargin(), *margins[axis]->Margin);
}

// --- Series ---------------------------------------------------------------------------------

KivChartSerie* COutputDocument2Gen::AddSerie(bool autoColour, std::optional<std::string_view> title) {
    KivChartSeriesFolder& series = m_chart->GetSeries();
    // The count is also the next free number, because names run from 0 without gaps: with Series0
    // to Series2 present, the new one is Series3.
    const int n = CountChartSeries(&series);
    m_seriesCount = n + 1;
    auto* serie = CreateMember<KivChartSerie>(&series, StringPrintf("Series%i", n).c_str(),
                                              InitDemand::Optional, EvalMoment::Const);
    serie->DoLoadPostProcess();
    // RemoveSerie does not lower the colour counter, so a series added after a removal gets a new
    // colour index, not the removed one's.
    if (autoColour) {
        serie->GetLines().SetAutoColourIndex(m_colourCounter);
        ++m_colourCounter;
    }
    if (title)
        serie->GetTitle().SetStringValue(ACollectedStr::Collect(std::string(*title)));
    return serie;
}

// Deletes the series, which must belong to this chart, so the caller's pointer is invalid
// afterwards. Other series may change their names, so a name or number kept from before can now
// mean another series.
void COutputDocument2Gen::RemoveSerie(KivChartSerie* serie) {
    if (serie == nullptr)
        return;
    KivChartSeriesFolder& series = m_chart->GetSeries();
    // The position has to be found before the deletion, as both it and the old count decide what
    // happens to the selection.
    const std::vector<KivChartSerie*> before = KivFolder::GetMembersOfClass<KivChartSerie>(&series);
    int position = -1;
    for (std::size_t k = 0; k < before.size(); ++k)
        if (before[k] == serie)
            position = static_cast<int>(k);
    const int count = static_cast<int>(before.size());
    delete serie;
    m_seriesCount = count - 1;
    // The selected series keeps its selection under its new number; a selected last series that
    // goes hands the selection to the one before it.
    const int selected = GetSelectedSerieNum();
    // With four series and number 2 selected, removing Series0 gives 1, the same series under its
    // new name, while removing Series3 changes nothing. Removing the only series gives -1, a
    // number for which GetSelectedSerie returns null.
    if ((position >= 0 && position < selected) || selected == count - 1)
        m_selectedSerieNum->Data()[0] = selected - 1;
    int k = 0;
    // Going upwards, each new name has already been given up: once Series1 is gone, Series2 takes
    // its name, and then Series3 becomes Series2.
    for (KivChartSerie* remaining : KivFolder::GetMembersOfClass<KivChartSerie>(&series)) {
        const std::string name = StringPrintf("Series%i", k++);
        if (remaining->GetName().GetView() != name)
            remaining->SetName(ACollectedStr::Collect(name));
    }
}

void COutputDocument2Gen::RemoveAllSeries() {
    KivChartSeriesFolder& series = m_chart->GetSeries();
    std::size_t index = 0;
    // The index advances only past members that are not series, because a removal moves the next
    // member into the same place.
    while (index < series.GetMemberCount()) {
        auto* serie = dynamic_cast<KivChartSerie*>(series.GetMember(index));
        if (serie != nullptr && IsChartSerie(serie))
            RemoveSerie(serie);
        else
            ++index;
    }
}

KivChartSerie* COutputDocument2Gen::GetSelectedSerie() const {
    KivObject* found = m_chart->GetSeries().FindMemberByName(ACollectedStr::Collect(GetSelectedSerieName()));
    return IsChartSerie(found) ? static_cast<KivChartSerie*>(found) : nullptr;
}

std::string COutputDocument2Gen::GetSelectedSerieName() const {
    return "Series" + std::to_string(GetSelectedSerieNum());
}

int COutputDocument2Gen::GetSelectedSerieNum() const {
    return m_selectedSerieNum->Data()[0];
}

void COutputDocument2Gen::SetSelectedSerieNum(std::uint64_t number) {
    // A number above 2147483647 throws here, before the write, so the old selection stays. Whether
    // a series with that number exists is not checked.
    const auto checked = boost::numeric_cast<std::int32_t>(number);
    m_selectedSerieNum->Data()[0] = checked;
}

bool COutputDocument2Gen::GetDataViewState(bool& on, double& maxHeight) const {
    on = m_dataViewOn->IsOn();
    // The height is filled in even when the data view is off.
    maxHeight = m_dataViewMaxHeight->Data()[0];
    return on;
}

void COutputDocument2Gen::SetDataViewOn(bool on) {
    m_dataViewOn->SetOn(on);
}

// --- Copies and helpers -----------------------------------------------------------------------

void COutputDocument2Gen::LoadChartDefinition(KivChart* source) {
    if (source == nullptr)
        return;
    const int wanted = CountChartSeries(&source->GetSeries());
    // Series are only added, never removed: a source with three series brings a chart with one up
    // to three, while a source with one leaves the chart's further series as they are.
    for (int count = CountChartSeries(&m_chart->GetSeries()); count < wanted; ++count)
        AddSerie(false);
    CopyChartValues(m_chart, source);
    // Set after the copy, which may have brought over a hidden state from the source.
    m_chart->GetVisible().SetOn(true);
}

// Walks both trees together, led by the destination: source members without a counterpart there
// are ignored, and no members are created.
void COutputDocument2Gen::CopyChartValues(KivObject* destination, KivObject* source) {
    if (destination == nullptr || source == nullptr)
        return;
    if (!destination->IsKindOfFolder() || !source->IsKindOfFolder()) {
        auto* to = KivValue::DynamicCast(destination);
        const auto* from = KivValue::DynamicCast(source);
        if (to == nullptr || from == nullptr)
            return;
        CopyData(*to, *from);
        // Data is copied whether or not the source is defined, but only a defined source changes
        // the destination's assignment state.
        if (source->IsDefined())
            destination->SetAssignmentState(3);
        return;
    }
    auto* toSeries = dynamic_cast<KivChartSeriesFolder*>(destination);
    auto* fromSeries = dynamic_cast<KivChartSeriesFolder*>(source);
    if (toSeries != nullptr && fromSeries != nullptr) {
        const std::vector<KivChartSerie*> to = KivFolder::GetMembersOfClass<KivChartSerie>(toSeries);
        const std::vector<KivChartSerie*> from = KivFolder::GetMembersOfClass<KivChartSerie>(fromSeries);
        // Series are paired by position, not by name, and the surplus on either side is left
        // alone.
        for (std::size_t i = 0; i < from.size() && i < to.size(); ++i) {
            // The source's name serves as title first; the recursive copy that follows can still
            // replace it with the source's own title.
            to[i]->GetTitle().SetStringValue(from[i]->GetName());
            CopyChartValues(to[i], from[i]);
        }
        return;
    }
    auto* folder = static_cast<KivFolder*>(destination);
    for (std::size_t i = 0; i < folder->GetMemberCount(); ++i) {
        KivObject* member = folder->GetMember(i);
        // Series are left to the positional pairing above, so matching by name skips them on both
        // sides.
        if (IsChartSerie(member))
            continue;
        KivObject* partner = source->FindMemberByName(member->GetName());
        if (partner != nullptr && !IsChartSerie(partner))
            CopyChartValues(member, partner);
    }
}

int COutputDocument2Gen::CountChartSeries(const KivFolder* folder) {
    return static_cast<int>(KivFolder::CountMembersOfClass<KivChartSerie>(folder));
}

bool COutputDocument2Gen::IsChartSerie(const KivObject* object) {
    // Null gives false, so a failed name lookup can be passed in directly. Classes derived from
    // the series class count too.
    return object != nullptr && object->GetDynamicRuntimeClass() != nullptr &&
           object->GetDynamicRuntimeClass()->IsDerivedFrom(KivChartSerie::GetRuntimeClass());
}

// The format must contain exactly one conversion, for an int.
std::string COutputDocument2Gen::StringPrintf(const char* format, int value) {
    thread_local char buffer[1024];
    const int needed = std::snprintf(buffer, sizeof buffer, format, value);
    if (needed < 0)
        return {};
    // The returned length excludes the terminator, so 1023 characters still fit the buffer and
    // 1024 do not. Longer text is formatted again into a string with one extra place for the
    // terminator, which the final resize drops.
    if (static_cast<std::size_t>(needed) < sizeof buffer)
        return std::string(buffer, static_cast<std::size_t>(needed));
    std::string text(static_cast<std::size_t>(needed) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, value);
    text.resize(static_cast<std::size_t>(needed));
    return text;
}
