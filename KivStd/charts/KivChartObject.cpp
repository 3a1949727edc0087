/*
 * Builds the parts that a chart is made of, such as its style, texts, cursors and series folder,
 * with their default values, and evaluates the series of the folder as a group.
 * KivChartSeriesFolder::EvaluateSeries first clears old results and cursor links, then checks the
 * colour matrix, evaluates the series in turn and, on request, links the cursors of series that
 * share their studies. A linked cursor reads its data index from its partner and writes it there
 * too, so the links must be rebuilt whenever the series are evaluated. The remaining queries tell
 * the chart's layout whether there is data and whether a second abscissa is in use.
 */
#include "KivStd/charts/KivChartObject.h"

#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "KivStd/styles/KivStyleFont.h"
#include "KivStd/styles/StyleSupport.h"
#include "KivStd/values/KivRGBs.h"
#include "KivStd/values/KivSwitch.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolderFilter.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"

#include <array>
#include <vector>

using stylesupport::StyleMember;
using stylesupport::SwitchMember;

namespace {

// The defaults of the cursor arrays, which a model may give fewer than two elements.
constexpr std::array<int, 2> kAbsIndexDefault = {0, 1};
constexpr std::array<int, 2> kDataIndexDefault = {0, 0};
constexpr std::array<int, 2> kVisualizeDefault = {10, 10};

KivIntArray* CursorArray(KivFolder* owner, const char* name, const std::array<int, 2>& values) {
    auto* member = StyleMember<KivIntArray>(owner, name);
    // The array gets its two elements before they are written. Cursor elements 0 and 1 go with the
    // first and second abscissa index.
    member->Data().SetDimensions(std::vector<std::int32_t>{2});
    member->Data()[0] = values[0];
    member->Data()[1] = values[1];
    return member;
}

// Element i of the array, or of the default where the array is too short.
int CursorElement(const KivIntArray& array, const std::array<int, 2>& defaults, int i) {
    // An index outside the pair gives 0 rather than a default, and keeps the lookup in defaults
    // within its two elements.
    if (i < 0 || i > 1)
        return 0;
    // An "AbsIndex" of just {7} gives 7 for element 0 and the default 1 for element 1; the array
    // itself is not changed.
    return i < array.Data().GetCount() ? array.Data()[i] : defaults[static_cast<std::size_t>(i)];
}

} // namespace

// --- KivChartStyle -------------------------------------------------------------------------------

void KivChartStyle::SetValue(Value value) {
    // The enumerator serves as a position in the state table, and the table's entry is what gets
    // stored. A position past the table, or a variable without elements, leaves the style
    // unchanged.
    const KivEnumStateTable& states = GetEnumStates();
    const auto index = static_cast<std::size_t>(value);
    if (index < states.size() && Data().GetCount() > 0)
        Data()[0] = states[index];
}

// --- Texts ---------------------------------------------------------------------------------------

KivChartText::KivChartText(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivChartObject(owner, name, std::move(spec)), m_visible(SwitchMember(this, "Visible", true)),
      m_font(StyleMember<KivStyleFont3DView>(this, "Font")) {}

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
    m_style->SetRuntimeClass(KivChartStyle::GetRuntimeClass());
    m_style->SetValue(KivChartStyle::CartesianChart3D);
    // The edge lengths of the chart box, which the layout uses while "AutoSizes" is Off, as it is
    // by default.
    for (int i = 0; i < 3; ++i)
        m_sizes->Data()[i] = 1.0;
    // White: colour components run from 0 to 1 here, not to 255.
    for (int i = 0; i < 3; ++i)
        m_axes->GetRGB().Data()[i] = 1.0;
}

KivChartLegendFolder::KivChartLegendFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivChartObject(owner, name, std::move(spec)) {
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
    // The class test is what makes the static_cast valid; a cursor with another owner gets no
    // series.
    if (kiv_detail::IsOfClass(owner, KivChartSerie::GetRuntimeClass()))
        m_ownerSerie = static_cast<KivChartSerie*>(owner);
}

int KivChartCursor::GetAbsIndex(int i) const {
    return CursorElement(*m_absIndex, kAbsIndexDefault, i);
}

int KivChartCursor::GetPreVisualize(int i) const {
    return CursorElement(*m_preVisualize, kVisualizeDefault, i);
}

int KivChartCursor::GetPostVisualize(int i) const {
    return CursorElement(*m_postVisualize, kVisualizeDefault, i);
}

int KivChartCursor::GetDataIndex(int i) {
    // Without a link the cursor's own array answers. An index out of range also goes this way and
    // comes back as 0, so the partner is not asked for it.
    if (m_link == nullptr || i < 0 || i > 1)
        return CursorElement(*m_dataIndex, kDataIndexDefault, i);
    const int value = m_link->GetDataIndex(i);
    // Keeps the partner's value in this cursor's own array, so it is still there after the link is
    // dropped. This is why the getter is not const. The store also writes the same value back to
    // the partner, which changes nothing.
    SetDataIndex(i, value);
    return value;
}

bool KivChartCursor::SetDataIndex(int i, int value) {
    if (i < 0 || i > 1)
        return false;
    // The partner is written first and then the own array. Cursors that link to the same partner
    // are not told; they pick the value up at their next GetDataIndex.
    if (m_link != nullptr)
        m_link->SetDataIndex(i, value);
    AIntData& data = m_dataIndex->Data();
    if (data.GetCount() < 2) {
        // A short array from the model grows to both elements; what it lacked is the default's.
        const int first = CursorElement(*m_dataIndex, kDataIndexDefault, 0);
        // The first element is saved before the resize and both are written after it, so nothing
        // depends on what SetDimensions keeps. An array {7} with SetDataIndex(1, 4) goes through
        // {7, 0} to {7, 4}.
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
    GetExpectedMembers().Expect(KivChartSerie::GetRuntimeClass(), 0, 0, 0);
    GetAcceptedOwners().Add(KivChart::GetRuntimeClass(), true);
    // A folder that a data file builds after the load's Const hooks has its colours too.
    SetDefaultColours();
}

namespace {

// The default colours of the curves, one row per curve in turn, each component out of 255.
constexpr int kDefaultColours[10][3] = {{31, 119, 180},  {255, 127, 14}, {44, 160, 44},   {214, 39, 40},
                                        {148, 103, 189}, {140, 86, 75},  {227, 119, 194}, {127, 127, 127},
                                        {188, 189, 34},  {23, 190, 207}};

constexpr const char* kBadDefaultColours =
    "Default colors for data series must be defined by a matrix with 3 "
    "columns (RGB values) and as many rows as you want colors.";

} // namespace

void KivChartSeriesFolder::SetDefaultColours() {
    // Ten rows by three columns, the shape that EvaluateSeries insists on. The elements are stored
    // row by row, so the green part of row 1 is element 4: 127 / 255, about 0.498.
    m_rgbDef->Data().SetDimensions(std::vector<std::int32_t>{10, 3});
    for (int row = 0; row < 10; ++row)
        for (int c = 0; c < 3; ++c)
            m_rgbDef->Data()[row * 3 + c] = kDefaultColours[row][c] / 255.0;
}

bool KivChartSeriesFolder::MomentHook(EvalMoment moment) {
    // Other moments are reported as not handled and leave the colours alone.
    if (moment != EvalMoment::Const)
        return false;
    // A matrix given in the model is kept; otherwise the defaults are written again over whatever
    // the array holds.
    if (!m_rgbDef->IsDefinedInModel())
        SetDefaultColours();
    return true;
}

void KivChartSeriesFolder::EvaluateSeries(bool linkCursors) {
    // A pass of its own ahead of the evaluation: if the colour check or a series throws, the
    // series not yet reached hold no results of an earlier pass.
    for (KivObject* member : KivFolder::FilterMembers<KivChartSerie>(this)) {
        auto* serie = static_cast<KivChartSerie*>(member);
        serie->ResetEvaluation();
        // No link may outlive this pass, even when a series stops it.
        serie->GetCursor().SetLink(nullptr);
    }
    m_totalCurveCount = 0;
    // Checks the shape, not just the number of elements: a plain vector of 3 numbers is refused, a
    // matrix of 1 row and 3 columns is accepted. It stands before the evaluation, as curves take
    // their colours from these rows.
    const ADimensions* shape = m_rgbDef->Data().GetDimensions();
    // Without a row no curve could take a colour from it.
    if (shape == nullptr || shape->GetRank() != 2 || shape->GetSize(1) != 3 || shape->GetSize(0) < 1) {
        const KivErrorInObject_IncompleteCodedError message(this, kBadDefaultColours, AUsrIO::FatalError);
        message.Report("KivStd/KivChartObject", __LINE__);
        throw message;
    }
    std::vector<KivChartSerie*> evaluated;
    for (KivObject* member : KivFolder::FilterMembers<KivChartSerie>(this)) {
        auto* serie = static_cast<KivChartSerie*>(member);
        serie->Evaluate();
        // Added after the series is evaluated, so during an evaluation the total covers the
        // earlier series: with 3 and 2 curves, the two series see 0 and 3, and the final total is
        // 5.
        m_totalCurveCount += serie->GetCurveCount();
        evaluated.push_back(serie);
    }
    // The first pass has already removed the links, so returning here leaves the cursors
    // independent.
    if (!linkCursors)
        return;
    // The abscissa folder of the study whose output an abscissa is.
    const auto abscissaFolder = [](KivOutputFloatLink* output) -> const KivAbscissaFolder* {
        KivOutputFolder* folder = output != nullptr ? output->GetOutputFolder() : nullptr;
        return folder != nullptr ? &folder->GetAbscissaFolder() : nullptr;
    };
    // Each pair is visited once, and links lead from an earlier series to a later one, so
    // following them cannot run in a circle. A later match replaces an earlier one: if A, B and C
    // all match, A and B both end up linked to C, whose own array then holds the shared index.
    for (std::size_t u = 0; u < evaluated.size(); ++u)
        for (std::size_t c = u + 1; c < evaluated.size(); ++c) {
            KivChartSerie& a = *evaluated[u];
            KivChartSerie& b = *evaluated[c];
            // Both series need two abscissas, taken from the same pair of studies in the same
            // order; that is what lets one data index serve both cursors.
            if (a.IsValid() && b.IsValid() && a.GetSecondaryAbscissa() != nullptr &&
                b.GetSecondaryAbscissa() != nullptr &&
                abscissaFolder(a.GetPrimaryAbscissa()) == abscissaFolder(b.GetPrimaryAbscissa()) &&
                abscissaFolder(a.GetSecondaryAbscissa()) == abscissaFolder(b.GetSecondaryAbscissa()))
                a.GetCursor().SetLink(&b.GetCursor());
        }
}

bool KivChartSeriesFolder::AnyValidSerieHasAbscissa2() const {
    for (KivObject* member : KivFolder::FilterMembers<KivChartSerie>(this)) {
        const auto* serie = static_cast<const KivChartSerie*>(member);
        // Non-empty text is enough; whether it leads to an output is left to IsValid. The layout
        // uses the answer to choose between a flat and a spatial chart.
        if (serie->IsValid() && !serie->GetAbscissa2().GetStringAt(0).GetView().empty())
            return true;
    }
    return false;
}

bool KivChartSeriesFolder::HasRecordedData() const {
    for (KivObject* member : KivFolder::FilterMembers<KivChartSerie>(this)) {
        const auto* serie = static_cast<const KivChartSerie*>(member);
        // The null checks run left to right, so the output is asked for its folder only when the
        // series is valid and has a primary abscissa.
        KivOutputFolder* folder = serie->IsValid() && serie->GetPrimaryAbscissa() != nullptr
                                      ? serie->GetPrimaryAbscissa()->GetOutputFolder()
                                      : nullptr;
        if (folder == nullptr)
            continue;
        const std::vector<std::int32_t>& index = folder->GetAbscissaFolder().GetIndexComponents();
        // One series with a recorded state is enough. An empty index, from a study without
        // abscissas, counts as recorded, and a negative first component as nothing recorded yet.
        if (index.empty() || index.front() >= 0)
            return true;
    }
    return false;
}

// --- KivChartSerieTitle --------------------------------------------------------------------------

int KivChartSerieTitle::AssignFromText(std::string_view text, int i, int assignState) {
    // Makes the title distinct among the series of the same folder by appending underscores before
    // it is stored. With "T" and "T_" already taken, "T" becomes "T_" and then "T__".
    std::string unique(text);
    const KivFolder* serie = GetOwner();
    const KivFolder* folder = serie != nullptr ? serie->GetOwner() : nullptr;
    for (bool clash = true; clash;) {
        clash = false;
        for (KivObject* member : KivFolder::FilterMembers<KivChartSerie>(folder)) {
            // The series' own title is skipped; otherwise assigning the same text again would
            // clash with itself and grow by an underscore.
            if (member == serie)
                continue;
            if (static_cast<KivChartSerie*>(member)->GetTitle().GetStringAt(0).GetView() == unique) {
                unique += "_";
                // Starts the search over, since the longer text may equal a title that was already
                // passed. The loop ends because the text grows with each clash while the other
                // titles stay as they are.
                clash = true;
                break;
            }
        }
    }
    // The base class does the actual assignment, with the adjusted text in place of the one passed
    // in.
    return KivStringVar::AssignFromText(unique, i, assignState);
}
