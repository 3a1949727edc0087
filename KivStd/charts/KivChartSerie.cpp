/*
 * Turns the selection texts of a series into curves over one or two abscissae and completes the
 * styles that draw them. Update finds the owning folder and chart, whose members ParseSelection
 * searches by path. Evaluate then resolves the values first, the abscissae second, fills up the
 * styles per curve and builds the abscissa columns. It appends to the lists that ResetEvaluation
 * empties, so a reset has to precede each evaluation. A refused selection throws, and the series
 * becomes valid in the last step alone, which is what DrawLegendSample checks before reading any
 * style.
 */
#include "KivStd/charts/KivChartSerie.h"

#include "KivStd/ChartMessages.h"
#include "KivStd/charts/KivChart.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "KivStd/styles/KivStyleEnums.h"
#include "KivStd/styles/StyleSupport.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolderFilter.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ModelTextOptions.h"
#include "Kivlang/ObjectMessages.h"
#include "core/Format.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <ostream>
#include <sstream>

using stylesupport::StyleMember;

namespace {

constexpr const char* kChartUnit = "KivStd/KivChartSerie";

// Reports the refusal against the member whose text is wrong. Callers rely on it not returning:
// they use pointers and indices right after their checks without testing them again.
[[noreturn]] void RefuseSelection(const KivObject* member, const char* reason, int line) {
    const AErrorInChart_InvalidSerieSelection message(member, reason);
    message.Report(kChartUnit, line);
    // A fatal message throws when reported; this is never reached.
    throw message;
}

constexpr const char* kNoValues = "Value selection gave no values.";
constexpr const char* kNotAnOutput =
    "Value selection found a non-KivOutputFloatLink object. Only KivOutputFloatLink can be selected.";
constexpr const char* kValuesOfTwoStudies = "Value selection found values from different output folder (i.e. "
                                            "different studies); this is illegal. All "
                                            "data in one data series must have the same abscissa values to "
                                            "form a proper selection. Use for instance two "
                                            "series.";
constexpr const char* kValueIndexCount =
    "Value selection's indices does not match the dimensionality of a value found with the search criteria.";
constexpr const char* kValueIndexRange =
    "An index in value selection outside the valid range for a value found with the search criteria.";
constexpr const char* kAbscissaNone =
    "Abscissa selection gave no values. Only one single KivFloat is valid as abscissa.";
constexpr const char* kAbscissaTooMany =
    "Abscissa selection gave too many values. Only one single KivFloat can be selected.";
constexpr const char* kAbscissaNotFloat =
    "Abscissa selection found one non-KivFloat object. Only an KivFloat can be selected.";
constexpr const char* kAbscissaMatrix =
    "Abscissa selection found multi-dimensional KivFloat, only a scalar is "
    "allowed. Use e.g. indices to make the search accurate.";
// Serves two refusals in SelectAbscissa: a wrong number of indices and an index beyond its
// dimension.
constexpr const char* kAbscissaIndexCount = "Indices in selection does not match dimensions of the output.";
constexpr const char* kAbscissaeOfTwoStudies =
    "The abscissa selection found values from different output folders (i.e. different studies) for the two "
    "abscissa; this is illegal. All data in one data series must have the same abscissa values to form a "
    "proper "
    "selection. Use for instance two series.";
constexpr const char* kValuesAndAbscissaOfTwoStudies =
    "Value selection found values from different output folders (i.e. different studies) than the abscissas; "
    "this is illegal. All data in one data series must have the same abscissa values to form a proper "
    "selection. "
    "Use for instance two series.";
constexpr const char* kIndexTooLong = "Abscissa or value selection use indices of wrong format.";
constexpr const char* kIndexNotNumeric =
    "Abscissa or value selection contains non-numeric or negative indices.";
constexpr const char* kNotBracketed =
    "Abscissa or value selection use indices that are not properly bracketed.";
constexpr const char* kOutsideChart = "KivChartSerie objects must be owned by an KivChart object";

// The longest index text that a selection may hold between its brackets.
constexpr std::size_t kMaxIndexText = 256;

// The runtime class is tested before the static_cast, so an object of another class gives null
// instead of a wrongly typed pointer.
template <typename T> T* AsClass(KivObject* object) {
    return kiv_detail::IsOfClass(object, T::GetRuntimeClass()) ? static_cast<T*>(object) : nullptr;
}

// The variable's sizes of an output (its size list ends with a negative entry).
std::vector<std::int32_t> VariableSizes(const KivOutputFloatLink& output) {
    std::vector<std::int32_t> sizes;
    const std::int32_t* list = output.GetVariableDimensions();
    // The rank sets the length, not the negative end mark. A missing list gives no sizes, which
    // the functions below treat as a scalar.
    for (int i = 0; list != nullptr && i < output.GetVariableRank(); ++i)
        sizes.push_back(list[i]);
    return sizes;
}

// The flat row-major position of the indices in a variable of those sizes.
int FlatIndex(const std::vector<std::int32_t>& sizes, const std::vector<std::int32_t>& indices) {
    // For sizes {2, 3} and indices {1, 2} the steps are 0 * 2 + 1 = 1 and 1 * 3 + 2 = 5. A scalar
    // has no dimensions and stays at 0. Nothing is checked here: callers must have matched the
    // number of indices and their ranges first.
    int flat = 0;
    for (std::size_t d = 0; d < sizes.size(); ++d)
        flat = flat * sizes[d] + indices[d];
    return flat;
}

// "[i][j]" of element `flat` of a variable of those sizes; nothing for a scalar.
std::string Subscript(const std::vector<std::int32_t>& sizes, int flat) {
    std::vector<int> parts(sizes.size());
    // Runs from the last dimension, which varies fastest, and so reverses FlatIndex: with sizes
    // {2, 3}, flat 5 gives 5 % 3 = 2, then 5 / 3 = 1 and 1 % 2 = 1, hence "[1][2]".
    for (std::size_t d = sizes.size(); d-- > 0;) {
        // A size of zero or less counts as 1, which keeps the modulo and the division below from
        // dividing by zero.
        const int size = sizes[d] > 0 ? sizes[d] : 1;
        parts[d] = flat % size;
        flat /= size;
    }
    std::string text;
    for (int part : parts)
        text += "[" + std::to_string(part) + "]";
    return text;
}

// The start of an output's recorded data; null without data.
const double* RecordedData(KivOutputFloatLink& output) {
    // An output without records is no error: its curves and columns are still made, with a null
    // data pointer.
    const AData* data = output.GetData();
    return data != nullptr && data->GetCount() > 0 ? data->DoubleElements() : nullptr;
}

// Counts single numbers, not rows; Evaluate divides by the elements of the variable to get rows.
int RecordedCount(KivOutputFloatLink& output) {
    const AData* data = output.GetData();
    return data != nullptr ? data->GetCount() : 0;
}

// The output folder of an output, or of the study that an abscissa output records for.
KivOutputFolder* FolderOf(KivOutputFloatLink* output) {
    return output != nullptr ? output->GetOutputFolder() : nullptr;
}

} // namespace

// The selections and styles are created as members, so a model can set them. "Value" is the one
// created here as obligatory; Evaluate can fill in empty abscissae by itself.
KivChartSerie::KivChartSerie(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivChartObject(owner, name, std::move(spec)), m_title(StyleMember<KivChartSerieTitle>(this, "Title")),
      m_abscissa(StyleMember<KivStringVar>(this, "Abscissa")),
      m_abscissa2(StyleMember<KivStringVar>(this, "Abscissa2")),
      m_value(CreateMember<KivStringVar>(this, "Value", InitDemand::Obligatory, EvalMoment::Const)),
      m_lines(StyleMember<KivStyleDrawLines>(this, "Lines")),
      m_pointMarkers(StyleMember<KivStyleDrawPointMarkers>(this, "PointMarkers")),
      m_cursor(StyleMember<KivChartCursor>(this, "Cursor")),
      m_surfaces(StyleMember<KivStyleDrawSurfaces>(this, "Surfaces")) {
    // The series' own name stands as its title until another is assigned.
    m_title->SetStringAt(name, 0);
    m_pointMarkers->GetVisible().SetOn(false);
    GetAcceptedOwners().Add(KivChartSeriesFolder::GetRuntimeClass(), true);
}

KivChartSerie::~KivChartSerie() = default;

void KivChartSerie::Update() {
    // The folder is looked for in the direct owner alone, whereas the chart may be any number of
    // owners further up; the loop stops at the nearest one.
    m_ownerFolder = AsClass<KivChartSeriesFolder>(GetOwner());
    m_ownerChart = nullptr;
    for (KivFolder* owner = GetOwner(); owner != nullptr && m_ownerChart == nullptr;
         owner = owner->GetOwner())
        m_ownerChart = AsClass<KivChart>(owner);
    // Without a chart there is nothing to search selections in, so this is fatal and the update of
    // the base class is not reached.
    if (m_ownerChart == nullptr) {
        const KivErrorInObject_IncompleteCodedError message(this, kOutsideChart, AUsrIO::FatalError);
        message.Report(kChartUnit, __LINE__);
        throw message;
    }
    KivChartObject::Update();
}

void KivChartSerie::WriteModelText(std::ostream& out, int level, const ModelTextOptions& options) const {
    // The definition goes into a string first, because its first character decides whether a blank
    // follows the "=".
    std::ostringstream definition;
    WriteDefinition(definition, level + 1, &options);
    const std::string text = definition.str();
    WriteIndent(out, level);
    // A definition on the same line stands one blank after the "=".
    out << "KivChartSerie " << GetName().GetView() << (text.empty() || text.front() == '\n' ? " =" : " = ")
        << text << ";\n";
    out.flush();
}

// --- Evaluation ----------------------------------------------------------------------------------

void KivChartSerie::ResetEvaluation() {
    // Evaluate does not clear anything itself and returns early for an empty "Value", so without
    // this reset the curves and the valid mark of the previous evaluation would remain.
    m_valid = false;
    m_rowCount = 0;
    m_abscissaCount = 0;
    m_abscissaOutputs[0] = nullptr;
    m_abscissaOutputs[1] = nullptr;
    m_abscissaColumns.clear();
    m_valueOutputs.clear();
    m_curvesPerOutput.clear();
    m_curves.clear();
}

void KivChartSerie::ParseSelection(const KivObject* member, KivChart* chart, const std::string& text,
                                   std::vector<KivObject*>& objects, std::vector<std::int32_t>& indices) {
    // Both results are emptied first, so SelectAbscissa can parse again into the same vectors. As
    // an example, "Run.X[1][2]" gives the path "Run.X" and the indices {1, 2}.
    objects.clear();
    indices.clear();
    bool inside = false;
    std::size_t firstBracket = std::string::npos;
    std::string index;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '[') {
            // Kept from the first "[" alone, since that is where the path ends; later brackets add
            // indices but do not move it.
            if (firstBracket == std::string::npos)
                firstBracket = at;
            inside = true;
            index.clear();
        } else if (c == ']') {
            // A "]" without an open "[" cannot close an index.
            if (!inside)
                RefuseSelection(member, kNotBracketed, __LINE__);
            // Leading white space and one sign are skipped, digits are read up to the first
            // other character; a text without leading digits reads as 0.
            const long value = std::strtol(index.c_str(), nullptr, 10);
            // A zero is accepted only when written exactly as "0". That refuses "[]" and "[abc]",
            // which also read as 0, but "[00]" as well. "[2x]" passes as 2, and "[-1]" fails as
            // negative.
            if (value < 0 || (value == 0 && index != "0") || value > INT32_MAX)
                RefuseSelection(member, kIndexNotNumeric, __LINE__);
            indices.push_back(static_cast<std::int32_t>(value));
            inside = false;
        } else if (inside) {
            index += c;
            // The text is refused on reaching the limit, so the longest index accepted has 255
            // characters.
            if (index.size() >= kMaxIndexText)
                RefuseSelection(member, kIndexTooLong, __LINE__);
        }
    }
    // Still inside at the end means that the last "[" was never closed, as in "X[3".
    if (inside)
        RefuseSelection(member, kNotBracketed, __LINE__);
    // Without a bracket the position is npos and substr takes the whole text. A text with indices
    // alone, such as "[1]", has an empty path and finds no objects, which the callers refuse.
    const std::string name = text.substr(0, firstBracket);
    if (chart != nullptr && !name.empty())
        chart->CollectByPath(objects, name);
}

void KivChartSerie::SetDefaultAbscissa() {
    // The first value output decides the study, so the values must have been collected before this
    // is called. Without an output folder or an abscissa in it the member keeps its text.
    KivOutputFolder* folder = m_valueOutputs.empty() ? nullptr : FolderOf(m_valueOutputs.front());
    if (folder == nullptr || folder->GetAbscissaFolder().GetAbscissaCount() < 1)
        return;
    KivValue* first = folder->GetAbscissaFolder().GetOutputAt(0);
    // The name is written into the member itself, so from then on it reads like a text given by
    // the model.
    m_abscissa->SetStringAt(ACollectedStr::Collect(GetCompleteName(first)), 0);
}

// Resolves one abscissa text to a single scalar element and refuses everything else. Null comes
// back in one case, an empty secondary text; the primary must resolve. The indices are handed back
// for Evaluate to locate the element in each row.
KivOutputFloatLink* KivChartSerie::SelectAbscissa(KivStringVar& member, bool primary,
                                                  std::vector<std::int32_t>& indices) {
    std::vector<KivObject*> found;
    const std::string text(member.GetStringAt(0).GetView());
    ParseSelection(&member, m_ownerChart, text, found, indices);
    if (primary && !found.empty() && !m_valueOutputs.empty()) {
        // An abscissa of another study than the values gives way to the values' own.
        KivOutputFloatLink* output = AsClass<KivOutputFloatLink>(found.front());
        // This is limited to the primary. A secondary abscissa of another study is not replaced,
        // and Evaluate refuses it.
        if (output != nullptr && FolderOf(output) != FolderOf(m_valueOutputs.front())) {
            SetDefaultAbscissa();
            ParseSelection(&member, m_ownerChart, std::string(member.GetStringAt(0).GetView()), found,
                           indices);
        }
    }
    if (found.empty()) {
        // No second abscissa is a normal case, but a secondary text that finds nothing is an
        // error.
        if (!primary && text.empty())
            return nullptr;
        RefuseSelection(&member, kAbscissaNone, __LINE__);
    }
    if (found.size() > 1)
        RefuseSelection(&member, kAbscissaTooMany, __LINE__);
    KivOutputFloatLink* output = AsClass<KivOutputFloatLink>(found.front());
    if (output == nullptr)
        RefuseSelection(&member, kAbscissaNotFloat, __LINE__);
    // Tested before the count so that a matrix named without indices gets the more helpful
    // message. A rank of 2 with no index stops here; a rank of 1 with no index, or a rank of 2
    // with one, stops at the count below.
    if (indices.empty() && output->GetVariableRank() > 1)
        RefuseSelection(&member, kAbscissaMatrix, __LINE__);
    if (static_cast<int>(indices.size()) != output->GetVariableRank())
        RefuseSelection(&member, kAbscissaIndexCount, __LINE__);
    const std::vector<std::int32_t> sizes = VariableSizes(*output);
    // Only the upper bound is tested, because ParseSelection has already refused negative indices.
    for (std::size_t d = 0; d < indices.size(); ++d)
        if (indices[d] >= sizes[d])
            RefuseSelection(&member, kAbscissaIndexCount, __LINE__);
    return output;
}

void KivChartSerie::Evaluate() {
    const std::string valueText(m_value->GetStringAt(0).GetView());
    // A series without a value selection is left as the reset made it: invalid, but without an
    // error.
    if (valueText.empty())
        return;
    std::vector<KivObject*> found;
    std::vector<std::int32_t> indices;
    ParseSelection(m_value, m_ownerChart, valueText, found, indices);
    // Among several objects those that are not outputs are dropped. If none is an output the list
    // stays as found, so the loop below refuses it as a wrong class and not as an empty selection.
    // A single object of another class is refused there too.
    if (found.size() > 1) {
        std::vector<KivObject*> outputs;
        for (KivObject* object : found)
            if (AsClass<KivOutputFloatLink>(object) != nullptr)
                outputs.push_back(object);
        if (!outputs.empty())
            found.swap(outputs);
    }
    if (found.empty())
        RefuseSelection(m_value, kNoValues, __LINE__);
    for (KivObject* object : found) {
        KivOutputFloatLink* output = AsClass<KivOutputFloatLink>(object);
        if (output == nullptr)
            RefuseSelection(m_value, kNotAnOutput, __LINE__);
        m_valueOutputs.push_back(output);
        // Comparing each output with the one before it is enough: if all neighbours share a
        // folder, all outputs do.
        if (m_valueOutputs.size() > 1 &&
            FolderOf(output) != FolderOf(m_valueOutputs[m_valueOutputs.size() - 2]))
            RefuseSelection(m_value, kValuesOfTwoStudies, __LINE__);
        const std::vector<std::int32_t> sizes = VariableSizes(*output);
        const int elements = output->GetVariableElementCount();
        const double* data = RecordedData(*output);
        // Indices pick one element and so one curve per output, named by the selection text. They
        // apply to every output found, so each must have that many dimensions.
        if (!indices.empty()) {
            if (indices.size() != sizes.size())
                RefuseSelection(m_value, kValueIndexCount, __LINE__);
            for (std::size_t d = 0; d < sizes.size(); ++d)
                if (indices[d] >= sizes[d])
                    RefuseSelection(m_value, kValueIndexRange, __LINE__);
            const int flat = FlatIndex(sizes, indices);
            // The stride is the element count of the variable, the distance between rows. For
            // sizes {2, 3} and indices {1, 2}, flat is 5 and the stride 6, so rows 0, 1 and 2 are
            // read at 5, 11 and 17.
            m_curves.push_back(
                {output, {data != nullptr ? data + flat : nullptr, elements, valueText}, flat});
            m_curvesPerOutput.push_back(1);
        } else {
            // Without indices each element becomes a curve of its own: sizes {3} give three curves
            // whose names end in "[0]", "[1]" and "[2]". A scalar's name gets no subscript.
            for (int j = 0; j < elements; ++j)
                m_curves.push_back({output,
                                    {data != nullptr ? data + j : nullptr, elements,
                                     GetCompleteName(output) + Subscript(sizes, j)},
                                    j});
            m_curvesPerOutput.push_back(elements);
        }
        // 60 recorded numbers at 6 elements each make 10 rows. With several outputs the count of
        // the last one stands.
        m_rowCount = elements > 0 ? RecordedCount(*output) / elements : 0;
    }

    // Has to follow the loop above, since the default is taken from the folder of the first value
    // output.
    if (m_abscissa->GetStringAt(0).GetView().empty())
        SetDefaultAbscissa();
    std::vector<std::int32_t> primaryIndices;
    KivOutputFloatLink* primary = SelectAbscissa(*m_abscissa, true, primaryIndices);
    m_abscissaOutputs[0] = primary;

    KivOutputFolder* valueFolder = FolderOf(m_valueOutputs.front());
    // An empty second selection is filled from the study's second abscissa when there is one, so a
    // study with two abscissae gives a series over both without the model naming them.
    if (m_abscissa2->GetStringAt(0).GetView().empty() && valueFolder != nullptr &&
        valueFolder->GetAbscissaFolder().GetAbscissaCount() > 1)
        m_abscissa2->SetStringAt(
            ACollectedStr::Collect(GetCompleteName(valueFolder->GetAbscissaFolder().GetOutputAt(1))), 0);
    std::vector<std::int32_t> secondaryIndices;
    KivOutputFloatLink* secondary = SelectAbscissa(*m_abscissa2, false, secondaryIndices);
    if (secondary != nullptr) {
        m_abscissaOutputs[1] = secondary;
        if (FolderOf(secondary) != FolderOf(primary))
            RefuseSelection(m_abscissa2, kAbscissaeOfTwoStudies, __LINE__);
    }
    // SelectAbscissa has already tried the values' own abscissa in place of a foreign one, so this
    // stops the cases in which that did not bring the folders together.
    if (valueFolder != FolderOf(primary))
        RefuseSelection(m_value, kValuesAndAbscissaOfTwoStudies, __LINE__);

    // Placed after the last check, so a refused selection leaves the style arrays as they were,
    // and after the loop over the values, which settles the number of curves.
    CompleteStyles(GetCurveCount());

    m_abscissaCount = secondary != nullptr ? 2 : 1;
    const std::vector<std::int32_t>* abscissaIndices[2] = {&primaryIndices, &secondaryIndices};
    for (int a = 0; a < m_abscissaCount; ++a) {
        KivOutputFloatLink& output = *m_abscissaOutputs[a];
        const std::vector<std::int32_t>& at = *abscissaIndices[a];
        KivChartColumn column;
        // Row r of the abscissa is read r strides after the column's start, just as for the
        // curves.
        column.stride = output.GetVariableElementCount();
        column.name = GetCompleteName(&output);
        for (std::int32_t i : at)
            column.name += "[" + std::to_string(i) + "]";
        const double* data = RecordedData(output);
        column.data = data != nullptr ? data + FlatIndex(VariableSizes(output), at) : nullptr;
        m_abscissaColumns.push_back(std::move(column));
    }
    // Set last: every refusal above throws, so a series that is only partly filled does not become
    // valid.
    m_valid = true;
}

// --- Styles --------------------------------------------------------------------------------------

namespace {

// Reshapes a colour matrix to `rows` rows of three, keeping the first `kept` rows; row k from
// `kept` on takes row (k modulo the source's rows) of `source`.
void CompleteColours(KivRGBs& colours, int kept, int rows, const AFloatData& source, int sourceRows) {
    // The kept rows are copied out before the matrix is reshaped, so the result does not depend on
    // what SetDimensions leaves in it.
    std::vector<double> old(colours.Data().DoubleElements(),
                            colours.Data().DoubleElements() + static_cast<std::size_t>(kept) * 3);
    colours.Data().SetDimensions(std::vector<std::int32_t>{rows, 3});
    // With kept 1, rows 3 and sourceRows 2, row 0 keeps its colour, row 1 takes source row 1 and
    // row 2 takes source row 0. The source needs at least one row, or the modulo divides by zero;
    // both callers test for that.
    for (int k = 0; k < rows; ++k)
        for (int c = 0; c < 3; ++c)
            colours.Data()[k * 3 + c] =
                k < kept ? old[static_cast<std::size_t>(k * 3 + c)] : source[(k % sourceRows) * 3 + c];
}

// An array of one element per curve: a defined array shorter than the curves repeats its last
// element; one not defined (or empty) gets the default in every element.
template <typename Value, typename Element>
void CompletePerCurve(Value& array, int curves, Element defaultValue) {
    auto& data = array.Data();
    // An array not defined counts as having no elements, whatever it holds, so all of its elements
    // become the default.
    const int given = array.IsDefined() ? data.GetCount() : 0;
    // An array with more elements than curves is left whole; it is not cut down.
    if (given >= curves && given >= 1)
        return;
    std::vector<Element> old;
    for (int i = 0; i < given; ++i)
        old.push_back(data[i]);
    data.SetDimensions(std::vector<std::int32_t>{curves});
    // The values {1, 3} for four curves become {1, 3, 3, 3}: the index stops at given - 1.
    for (int i = 0; i < curves; ++i)
        data[i] = given >= 1 ? old[static_cast<std::size_t>(std::min(i, given - 1))] : defaultValue;
}

// Colours not defined count as no rows and are thus replaced entirely. The division drops an
// incomplete last row: 7 numbers make 2 rows.
int ColourRows(const KivRGBs& colours) {
    return colours.IsDefined() ? colours.Data().GetCount() / 3 : 0;
}

} // namespace

void KivChartSerie::CompleteStyles(int curveCount) {
    // Covers a call made before Update has recorded the folder.
    if (m_ownerFolder == nullptr)
        m_ownerFolder = AsClass<KivChartSeriesFolder>(GetOwner());
    const KivRGBs& defaults = m_ownerFolder->GetRGBdef();
    const int defaultRows = defaults.Data().GetCount() / 3;
    KivRGBs& lines = m_lines->GetRGB();
    // Rows given by the model are kept and the missing ones come from "RGBdef", repeating from its
    // start. With ten default rows and none given, curve 10 gets the colour of row 10 % 10 = 0.
    const int lineRows = ColourRows(lines);
    if (lineRows < curveCount && defaultRows > 0)
        CompleteColours(lines, lineRows, curveCount, defaults.Data(), defaultRows);
    KivRGBs& surfaces = m_surfaces->GetRGB();
    const int surfaceRows = ColourRows(surfaces);
    // Must follow the line colours, because a surface without its own colour takes that of the
    // line of the same curve. The test on the lines ensures that the source has a row for each
    // curve.
    if (surfaceRows < curveCount && lines.Data().GetCount() >= curveCount * 3)
        CompleteColours(surfaces, surfaceRows, curveCount, lines.Data(), curveCount);
    // From here on each array has at least one element per curve, which the getters below count
    // on, as they index by curve without a check.
    CompletePerCurve(m_lines->GetThickness(), curveCount, 2.0);
    CompletePerCurve(m_lines->GetStyle(), curveCount, KivEnumConstants::LineStyleFull());
    CompletePerCurve(m_pointMarkers->GetStyle(), curveCount, KivEnumConstants::PointStyleBox());
    CompletePerCurve(m_pointMarkers->GetSize(), curveCount, 0.03);
    CompletePerCurve(m_pointMarkers->GetSkipPoints(), curveCount, std::int32_t{0});
}

// Points at three consecutive numbers inside the style's own matrix, not at a copy. The curve
// number must lie below the curve count after CompleteStyles has run; the same holds for the other
// getters here.
const double* KivChartSerie::GetCurveLineRGB(int k) const {
    return &m_lines->GetRGB().Data()[k * 3];
}

const double* KivChartSerie::GetCurveSurfaceRGB(int k) const {
    return &m_surfaces->GetRGB().Data()[k * 3];
}

double KivChartSerie::GetCurveThickness(int k) const {
    return m_lines->GetThickness().Data()[k];
}

std::int32_t KivChartSerie::GetCurveLineStyle(int k) const {
    return m_lines->GetStyle().GetStateValue(k);
}

std::int32_t KivChartSerie::GetCurveMarkerStyle(int k) const {
    return m_pointMarkers->GetStyle().GetStateValue(k);
}

double KivChartSerie::GetCurveMarkerSize(int k) const {
    return m_pointMarkers->GetSize().Data()[k];
}

std::int32_t KivChartSerie::GetCurveMarkerSkip(int k) const {
    return m_pointMarkers->GetSkipPoints().Data()[k];
}

// --- Legend sample -------------------------------------------------------------------------------

void KivChartSerie::DrawLegendSample(KivChartLegendSampleDrawer& drawer, int valueRow, double x, double y,
                                     double depth, double length) const {
    constexpr int lineStyleNone = 0;
    constexpr int pointStyleNone = 0;
    // The getters check neither validity nor range, so both are settled here; a row without a
    // curve draws nothing.
    if (!m_valid || valueRow < 0 || valueRow >= GetCurveCount())
        return;
    const double* rgb = GetCurveLineRGB(valueRow);
    const int lineStyle = GetCurveLineStyle(valueRow);
    // The line and the marker are decided separately, each by its own switch and style, so a
    // sample may show both, one or neither.
    if (m_lines->GetVisible().IsOn() && lineStyle != lineStyleNone)
        drawer.DrawLine(x, x + length, y, depth, rgb, GetCurveThickness(valueRow), lineStyle);
    const int markerStyle = GetCurveMarkerStyle(valueRow);
    // The marker sits in the middle of the line: x = 2 and length = 4 put it at 4. It takes the
    // line's colour.
    if (m_pointMarkers->GetVisible().IsOn() && markerStyle != pointStyleNone)
        drawer.DrawMarker(x + 0.5 * length, y, depth, rgb, markerStyle);
}
