/*
 * Builds the smaller parts of a chart, namely its style, texts, legend, cursor and series folder,
 * with their default members. The constructors create members owned by the new folder and keep
 * plain pointers to them. The cursor also gives access to its two-element arrays, with defaults
 * standing in for elements that a model left out. When a cursor is linked, its data index is read
 * from and written through to the link, and its own array follows as a copy.
 */
#include "KivStd/KivChartObject.h"

#include "KivStd/KivChart.h"
#include "KivStd/KivChartSerie.h"
#include "KivStd/KivRGBs.h"
#include "KivStd/KivStyleFont.h"
#include "KivStd/KivSwitch.h"
#include "KivStd/StyleSupport.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"

#include <array>
#include <vector>

using stylesupport::StyleMember;
using stylesupport::SwitchMember;

namespace {

// The defaults of the cursor arrays, which a model may give fewer than two elements.
constexpr std::array<int, 2> kAbsIndexDefault = {0, 1};
constexpr std::array<int, 2> kDataIndexDefault = {0, 0};
// Shared by "PreVisualize" and "PostVisualize".
constexpr std::array<int, 2> kVisualizeDefault = {10, 10};

// Creates the array with two elements. The dimension is set before the elements are written, since
// both must exist by then.
KivIntArray* CursorArray(KivFolder* owner, const char* name, const std::array<int, 2>& values) {
    auto* member = StyleMember<KivIntArray>(owner, name);
    member->Data().SetDimensions(std::vector<std::int32_t>{2});
    member->Data()[0] = values[0];
    member->Data()[1] = values[1];
    return member;
}

// Element i of the array, or of the default where the array is too short.
int CursorElement(const KivIntArray& array, const std::array<int, 2>& defaults, int i) {
    // Checked first, because `i` also indexes the defaults; outside 0..1 the answer is 0. An
    // "AbsIndex" holding just 7 reads as 7 and 1, the second from its default.
    if (i < 0 || i > 1)
        return 0;
    return i < array.Data().GetCount() ? array.Data()[i] : defaults[static_cast<std::size_t>(i)];
}

} // namespace

// --- KivChartStyle -------------------------------------------------------------------------------

void KivChartStyle::SetValue(Value value) {
    // The value serves as an index into the state table. If the table is too short, for instance
    // empty, or the data has no element, the old state stays. A negative value becomes a huge
    // index and fails the same test.
    const KivEnumStateTable& states = GetEnumStates();
    const auto index = static_cast<std::size_t>(value);
    if (index < states.size() && Data().GetCount() > 0)
        Data()[0] = states[index];
}

// --- Texts ---------------------------------------------------------------------------------------

KivChartText::KivChartText(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivChartObject(owner, name, std::move(spec)), m_visible(SwitchMember(this, "Visible", true)),
      m_font(StyleMember<KivStyleFont3DView>(this, "Font")) {}

// The base constructor runs first, so "Visible" and "Font" are created before "Text".
KivChartTextField::KivChartTextField(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivChartText(owner, name, std::move(spec)), m_text(StyleMember<KivStringVar>(this, "Text")) {}

// --- Style and legend folders --------------------------------------------------------------------

KivChartStyleFolder::KivChartStyleFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivChartObject(owner, name, std::move(spec)),
      m_style(new KivChartStyle(this, ACollectedStr::Collect("Style"),
                                MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal),
                                KivValueShapes::Scalar)),
      m_sizes(StyleMember<KivVec3>(this, "Sizes")), m_autoSizes(SwitchMember(this, "AutoSizes", false)),
      m_autoPosition(SwitchMember(this, "AutoPosition", false)),
      m_linkCursors(SwitchMember(this, "LinkCursors", false)),
      m_axes(StyleMember<KivStyleDrawLine>(this, "Axes")),
      m_title(StyleMember<KivChartTextField>(this, "Title")),
      m_messageFont(StyleMember<KivStyleFont3DView>(this, "MessageFont")) {
    // The style has its own class and enumeration states, so it is built directly and not through
    // the helpers. SetValue leaves it unchanged if its table does not reach the wanted state.
    m_style->SetRuntimeClass(KivChartStyle::GetRuntimeClass());
    m_style->SetValue(KivChartStyle::CartesianChart3D);
    for (int i = 0; i < 3; ++i)
        m_sizes->Data()[i] = 1.0;
    for (int i = 0; i < 3; ++i)
        m_axes->GetRGB().Data()[i] = 1.0;
}

KivChartLegendFolder::KivChartLegendFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivChartObject(owner, name, std::move(spec)) {
    // Built directly, unlike the "Visible" of texts and cursors, and given neither On nor Off
    // here.
    m_visible = new KivSwitch(this, ACollectedStr::Collect("Visible"),
                              MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal),
                              KivValueShapes::Scalar);
    m_visible->SetRuntimeClass(KivSwitch::GetRuntimeClass());
}

// --- KivChartCursor ------------------------------------------------------------------------------

KivChartCursor::KivChartCursor(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivChartObject(owner, name, std::move(spec)), m_visible(SwitchMember(this, "Visible", false)),
      m_absIndex(CursorArray(this, "AbsIndex", kAbsIndexDefault)),
      m_dataIndex(CursorArray(this, "DataIndex", kDataIndexDefault)),
      m_preVisualize(CursorArray(this, "PreVisualize", kVisualizeDefault)),
      m_postVisualize(CursorArray(this, "PostVisualize", kVisualizeDefault)) {
    GetAcceptedOwners().Add(KivChartSerie::GetRuntimeClass(), true);
    // The owner may be null or of another class, so its runtime class is tested before the
    // static_cast; otherwise m_ownerSerie is not set here. A serie creates its cursor while its
    // own constructor still runs, before "Surfaces" exists, so the pointer is just stored and the
    // serie's members are not touched.
    const KivRuntimeClass* ownerClass = owner != nullptr ? owner->GetDynamicRuntimeClass() : nullptr;
    if (ownerClass != nullptr && ownerClass->IsDerivedFrom(KivChartSerie::GetRuntimeClass()))
        m_ownerSerie = static_cast<KivChartSerie*>(owner);
}

// The second element falls back to 1, not 0, when the array is too short.
int KivChartCursor::GetAbsIndex(int i) const {
    return CursorElement(*m_absIndex, kAbsIndexDefault, i);
}

int KivChartCursor::GetPreVisualize(int i) const {
    return CursorElement(*m_preVisualize, kVisualizeDefault, i);
}

int KivChartCursor::GetPostVisualize(int i) const {
    return CursorElement(*m_postVisualize, kVisualizeDefault, i);
}

// Not const, because a linked read also stores the value in the cursor's own array. If the link is
// later gone, reading goes on from the last value fetched, unless the array was changed since.
// Without a link, or with `i` outside 0..1, the link is not asked.
int KivChartCursor::GetDataIndex(int i) {
    if (m_link == nullptr || i < 0 || i > 1)
        return CursorElement(*m_dataIndex, kDataIndexDefault, i);
    const int value = m_link->GetDataIndex(i);
    SetDataIndex(i, value);
    return value;
}

// Answers false for an index outside 0..1 and then changes neither the link nor the array.
// Otherwise the link is told first, and the own array is written in either case.
bool KivChartCursor::SetDataIndex(int i, int value) {
    if (i < 0 || i > 1)
        return false;
    if (m_link != nullptr)
        m_link->SetDataIndex(i, value);
    AIntData& data = m_dataIndex->Data();
    // The first element is read before the resize and put back after it, so nothing depends on
    // what resizing keeps. With the array 7, setting element 1 to 4 goes through 7, 0 to 7, 4; an
    // empty array ends as 0, 4.
    if (data.GetCount() < 2) {
        // A short array from the model grows to both elements; what it lacked is the default's.
        const int first = CursorElement(*m_dataIndex, kDataIndexDefault, 0);
        data.SetDimensions(std::vector<std::int32_t>{2});
        data[0] = first;
        data[1] = kDataIndexDefault[1];
    }
    data[i] = value;
    return true;
}

// --- KivChartSeriesFolder ------------------------------------------------------------------------

KivChartSeriesFolder::KivChartSeriesFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivChartObject(owner, name, std::move(spec)), m_rgbDef(StyleMember<KivRGBs>(this, "RGBdef")) {
    // Names the series class as the expected member and the chart as accepted owner. The serie's
    // constructor names this folder in turn, so a new class in this chain needs entries on both
    // sides.
    GetExpectedMembers().Expect(KivChartSerie::GetRuntimeClass(), 0, 0, 0);
    GetAcceptedOwners().Add(KivChart::GetRuntimeClass(), true);
}
