/*
 * Turns a C3D or TRC motion-capture file into model members while the model loads, and writes the
 * same file out as Kivlang on request. The settings are created first, evaluated before the file
 * is opened, and then steer one pass that goes from header, labels and groups to the sampled
 * points and analog channels, and on to the marker model and the trajectory chart. The folders,
 * outputs and drivers made in that pass are kept in parallel lists, which the later filtering step
 * walks by index. Filtering happens at the design-variable moment: it fills the filtered outputs
 * and hands the marker positions to the interpolation functions and drivers. Export opens the file
 * again but takes point names and the choice of markers from the load, so it has to follow one.
 */
#include "KivModelLib/input/KivInputC3D.h"

#include "KivModelLib/input/C3DNames.h"
#include "KivModelLib/input/KivInputC3DExport.h"

#include "KivModelLib/input/ModelBuildSupport.h"
#include "KivModelLib/joints/DriverSupport.h"
#include "KivModelLib/joints/KivKinEqDriver.h"
#include "KivModelLib/joints/KivKinEqInterPolDriver.h"
#include "KivModelLib/mechanics/KivDrawNode.h"
#include "KivModelLib/mechanics/KivDrawRefFrame.h"
#include "KivModelLib/mechanics/KivKinLinear.h"
#include "KivModelLib/mechanics/KivKinRotational.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/studies/KivKinStudy.h"

#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/functions/KivFilterType.h"
#include "KivStd/functions/KivFunButterworthFilter.h"
#include "KivStd/functions/KivFunInterpol.h"
#include "KivStd/functions/KivFunSquareWaveThreshold.h"
#include "KivStd/functions/KivInterPolType.h"
#include "KivStd/outputs/KivOutputFile.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "KivStd/values/GlobalStates.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FileMessages.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "RUzod/dataio/c3dreader.h"
#include "RUzod/dataio/c3dreader_trc.h"
#include "core/LogStream.h"
#include "core/LogTarget.h"
#include "core/ProgramArgOption.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>

using modelbuild::MarkDefined;
using modelbuild::MemberOf;
using modelbuild::SetNumbers;
using RUzod::DataIO::C3DParameter;
using RUzod::DataIO::c3dreader;

namespace {

constexpr const char* kSaving = "Saving C3D data as Kivlang...";

// The member is optional, so the value set here is only the default that holds until the model
// gives its own.
KivSwitchVar* MakeSwitch(KivFolder* owner, const char* name, bool on) {
    auto* flag = CreateMember<KivSwitchVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
    flag->SetOn(on);
    return flag;
}

// Members made this way are filled by this class; InitDemand::Denied keeps the model from
// assigning them.
template <typename T> T* MakeDenied(KivFolder* owner, const std::string& name) {
    return CreateMember<T>(owner, name.c_str(), InitDemand::Denied, EvalMoment::Const);
}

KivStringVar* MakeText(KivFolder* owner, const char* name, const std::string& text) {
    auto* value = MakeDenied<KivStringVar>(owner, name);
    value->SetStringAt(ACollectedStr::Collect(text.c_str()), 0);
    return value;
}

// The number arrives as a double for integer and real members alike and goes into element 0, so T
// has to be a type that starts out with one element.
template <typename T> T* MakeNumber(KivFolder* owner, const char* name, double number) {
    auto* value = MakeDenied<T>(owner, name);
    value->Data()[0] = number;
    return value;
}

// Same as MakeNumber except for the init demand: the number is a default that the model may
// replace.
template <typename T> T* MakeSetting(KivFolder* owner, const char* name, double number) {
    auto* value = CreateMember<T>(owner, name, InitDemand::Optional, EvalMoment::Const);
    value->Data()[0] = number;
    return value;
}

// The variable gets no owner folder, so it is not a member of the model and lives exactly as long
// as the returned pointer. Such variables serve as abscissae, as shapes for outputs and as a
// private copy of a setting.
template <typename T> std::unique_ptr<T> MakeLinkVariable(const char* name) {
    return std::make_unique<T>(nullptr, ACollectedStr::Collect(name),
                               MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal));
}

// A name not yet taken in the folder: the name itself, else the name followed by the separator
// and the first free counter from 1.
std::string FreeMemberName(KivFolder* folder, const std::string& name, const std::string& separator) {
    std::string candidate = name;
    // The counter is added to the name as given, not to the previous candidate: with "A" and "A_1"
    // taken and "_" as separator the result is "A_2", not "A_1_2".
    for (int counter = 1; folder->FindMember(candidate) != nullptr; ++counter)
        candidate = name + separator + std::to_string(counter);
    return candidate;
}

// The positions of the interpolation types among their states.
constexpr int kConstantValue = 0;
// Both positions index the table from GetInterPolStates, so they have to follow its order. The
// B-spline position also decides whether a spline order is handed to functions and drivers.
constexpr int kBspline = 3;

// If the table has no state at the position, the type keeps what it held.
void SetInterPolType(KivInterPolType& type, int state) {
    const KivEnumStateTable& states = KivInterPolType::GetInterPolStates();
    if (static_cast<int>(states.size()) <= state)
        return;
    // An empty dimension list makes the value a scalar with one element; without it an unset type
    // has no element 0 to write to.
    if (type.Data().GetCount() == 0)
        type.Data().SetDimensions(std::vector<std::int32_t>{});
    type.Data()[0] = states[static_cast<std::size_t>(state)];
}

// The position of an interpolation type's state; -1 when it holds none of them.
int InterPolTypeIndex(const KivInterPolType& type) {
    const KivEnumStateTable& states = KivInterPolType::GetInterPolStates();
    // An unset type holds no elements, so this test has to come before the read of element 0.
    if (type.Data().GetCount() == 0)
        return -1;
    const auto found = std::find(states.begin(), states.end(), type.Data()[0]);
    return found == states.end() ? -1 : static_cast<int>(found - states.begin());
}

// An unset source leaves the target as it was, so a default already held there survives.
void CopyEnum(const KivEnum& from, KivEnum& to) {
    if (from.Data().GetCount() == 0)
        return;
    if (to.Data().GetCount() == 0)
        to.Data().SetDimensions(std::vector<std::int32_t>{});
    to.Data()[0] = from.Data()[0];
}

// A C3D parameter lists its fastest-running dimension first, while values here run fastest along
// the last one. Turning the list round lets elements be copied in file order: 10 labels of 4
// characters have dimensions {4, 10} and become shape {10, 4}, one label per row.
std::vector<std::int32_t> ReversedDimensions(const C3DParameter& parameter) {
    std::vector<std::int32_t> shape(parameter.dimensions.rbegin(), parameter.dimensions.rend());
    return shape;
}

} // namespace

// Creates the settings and the label arrays before any file is read, so that the model can assign
// the optional ones between construction and AfterDeclaredCreation. The body adds the defaults
// that need more than one number or a text.
KivInputC3D::KivInputC3D(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDataFileBase(owner, name, std::move(spec)),
      m_readAllData(MakeSwitch(this, "ReadAllDataOnOff", true)),
      m_truncateNames(MakeSwitch(this, "TruncateExtraCharsInNamesOnOff", true)),
      m_makeNameUnique(
          CreateMember<KivStringVar>(this, "MakeNameUniqueStr", InitDemand::Optional, EvalMoment::Const)),
      m_pointsScale(MakeSetting<KivVar>(this, "PointsScaleFactor", 1.0)),
      m_constructModel(MakeSwitch(this, "ConstructModelOnOff", true)),
      m_constructChart(MakeSwitch(this, "ConstructChartOnOff", true)),
      m_constructWeight(MakeSwitch(this, "ConstructWeightFunUsingResidualOnOff", false)),
      m_gapFill(MakeSwitch(this, "GapFillUsingResidualsOnOff", false)),
      m_useAllPoints(MakeSwitch(this, "MarkerUseAllPointsOnOff", false)),
      m_useCamMask(MakeSwitch(this, "MarkerUseCamMaskOnOff", true)),
      m_markerIndices(
          CreateMember<KivIntArray>(this, "MarkerIndices", InitDemand::Optional, EvalMoment::Const)),
      m_markerLabels(
          CreateMember<KivStringArray>(this, "MarkerLabels", InitDemand::Optional, EvalMoment::Const)),
      m_pointLabels(CreateMember<KivStringArray>(this, "PointLabels", InitDemand::Denied, EvalMoment::Const)),
      m_pointLabelsOriginal(
          CreateMember<KivStringArray>(this, "PointLabelsOriginal", InitDemand::Denied, EvalMoment::Const)),
      m_analogLabels(
          CreateMember<KivStringArray>(this, "AnalogLabels", InitDemand::Denied, EvalMoment::Const)),
      m_analogLabelsOriginal(
          CreateMember<KivStringArray>(this, "AnalogLabelsOriginal", InitDemand::Denied, EvalMoment::Const)),
      m_markerFilterIndex(MakeSetting<KivIntVar>(this, "MarkerFilterIndex", 0)),
      m_processedFilterIndex(MakeSetting<KivIntVar>(this, "ProcessedDataFilterIndex", 0)),
      m_analogFilterIndex(MakeSetting<KivIntVar>(this, "AnalogFilterIndex", -1)),
      m_filter(
          CreateMember<KivFunButterworthFilter>(this, "Filter", InitDemand::Optional, EvalMoment::Const)),
      m_weightThreshold(MakeSetting<KivVar>(this, "WeightThreshold", 0.0)),
      m_weightOutput(CreateMember<KivMatrix>(this, "WeightOutput", InitDemand::Optional, EvalMoment::Const)),
      m_weightTransitionTime(MakeSetting<KivVar>(this, "WeightTransitionTime", 0.1)),
      m_searchAndReplace(
          CreateMember<KivString>(this, "SearchAndReplace", InitDemand::Optional, EvalMoment::Const)),
      m_writeMarkerData(MakeSwitch(this, "WriteMarkerDataToFilesOnOff", false)),
      m_markerScaleXYZ(
          CreateMember<KivVec3>(this, "MarkerScaleXYZ", InitDemand::Optional, EvalMoment::Const)),
      m_markerRGB(CreateMember<KivRGB>(this, "MarkerRGB", InitDemand::Optional, EvalMoment::Const)),
      m_markerDraw(MakeSwitch(this, "MarkerDrawOnOff", true)),
      m_markerInterPolType(
          CreateMember<KivInterPolType>(this, "MarkerInterPolType", InitDemand::Optional, EvalMoment::Const)),
      m_markerBsplineOrder(MakeSetting<KivIntVar>(this, "MarkerBsplineOrder", 4)) {
    m_makeNameUnique->SetStringAt(ACollectedStr::Collect("_"), 0);
    // The empty lists name no markers, so IsMarker finds nothing in them until the model fills
    // them.
    m_markerIndices->Data().SetDimensions(std::vector<std::int32_t>{0});
    m_markerLabels->Data().SetDimensions(std::vector<std::int32_t>{0});
    // Each row is a pair of search text and replacement; zero rows leave names untouched by this
    // step.
    m_searchAndReplace->Data().SetDimensions(std::vector<std::int32_t>{0, 2});
    // Three rows of two output values, 0 and 1. BuildPointFunctions passes them to the weight
    // function of each point and works out the number of columns from the element count.
    SetNumbers(*m_weightOutput, {3, 2}, {0, 1, 0, 1, 0, 1}, 1);
    SetNumbers(*m_markerScaleXYZ, {3}, {0.025, 0.025, 0.025}, 0);
    SetNumbers(*m_markerRGB, {3}, {0.65, 0.65, 0.65}, 0);
    SetInterPolType(*m_markerInterPolType, kBspline);
    // The working copy is kept apart from the setting so that SettleInterpolation can switch the
    // type for a short file without changing what the model gave.
    m_interPolType = MakeLinkVariable<KivInterPolType>("MarkerInterPolType");
    CopyEnum(*m_markerInterPolType, *m_interPolType);
}

KivInputC3D::~KivInputC3D() = default;

// Loads the file. The order matters: the link variables must exist before outputs are registered
// against them, and the settings must hold the model's values before ReadFile uses them to decide
// what to build.
void KivInputC3D::AfterDeclaredCreation() {
    KivDataFileBase::AfterDeclaredCreation();
    // Points and analog data have different numbers of rows, so each output folder gets a sample
    // variable of its own, though both carry the same name.
    m_pointSample = MakeLinkVariable<KivVar>("Sample");
    m_analogSample = MakeLinkVariable<KivVar>("Sample");
    // The three dummies only lend their shape to outputs: one number, three coordinates, or a row
    // of camera flags.
    m_dummyVar = MakeLinkVariable<KivVar>("DummyVar");
    m_dummyVec3 = MakeLinkVariable<KivVec3>("DummyVec3");
    m_dummyVector = MakeLinkVariable<KivVector>("DummyVector");
    // Seven elements, one for each camera bit that BuildPointsAndAnalog unpacks from a sample.
    m_dummyVector->Data().SetDimensions(std::vector<std::int32_t>{7});
    // These values are needed while members are still being built, before the regular evaluation
    // moments, so they are evaluated here. A new setting that the load reads has to be evaluated
    // before ReadFile too. The filter indices are not in the list because only the later moments
    // use them.
    for (KivValue* setting : std::initializer_list<KivValue*>{
             &GetFileName(),      m_readAllData,     m_truncateNames,   m_makeNameUnique,
             m_pointsScale,       m_constructModel,  m_constructChart,  m_constructWeight,
             m_gapFill,           m_writeMarkerData, m_weightThreshold, m_weightTransitionTime,
             m_weightOutput,      m_useAllPoints,    m_useCamMask,      m_markerIndices,
             m_markerLabels,      m_markerDraw,      m_markerScaleXYZ,  m_markerRGB,
             m_markerInterPolType})
        setting->EvaluateAsPreprocessorVariable();
    // The constructor copied the default; this second copy takes over a type given by the model.
    CopyEnum(*m_markerInterPolType, *m_interPolType);
    m_markerBsplineOrder->EvaluateAsPreprocessorVariable();
    m_bsplineOrder = static_cast<int>(m_markerBsplineOrder->Data()[0]);
    m_searchAndReplace->EvaluateAsPreprocessorVariable();
    // Has to be set before the first name is built. Without this entry a blank would be written as
    // its character code, so "L KNE" would become "L_32_KNE" instead of "L_KNE".
    m_charMap[' '] = "_";
    ReadFile(ReadMode::Load);
    // The sample rate is the file's and the normalised cut-off follows from it: neither is the
    // model's to give.
    m_filter->GetW().GetMemberSpec().SetInitDemand(InitDemand::Denied);
    m_filter->GetFs().GetMemberSpec().SetInitDemand(InitDemand::Denied);
}

// The message is attached to the file name member, so the user is pointed at the setting that
// chose the file. Callers get no result to test, so a fatal report has to end the load by itself.
void KivInputC3D::Report(const std::string& text, bool fatal) const {
    AErrorInFile(static_cast<const KivObject*>(&GetFileName()), text.c_str(), std::nullopt,
                 fatal ? AUsrIO::FatalError : AUsrIO::Error)
        .Report(__FILE__, __LINE__);
}

// Returns a reader whose file has been opened and whose header data can be used; the samples are
// not read until ReadData. The caller owns the reader, and ReadFile lets it go when it ends.
std::unique_ptr<c3dreader> KivInputC3D::OpenReader() const {
    const std::string fileName(GetFileName().GetFileName().GetView());
    // The last four characters choose the reader. The size test comes first because size() - 4
    // would wrap round for a shorter name.
    const bool trc = fileName.size() >= 4 && fileName.compare(fileName.size() - 4, 4, ".trc") == 0;
    // Both readers are used through the c3dreader interface, so the rest of the code handles a TRC
    // file like a C3D file.
    std::unique_ptr<c3dreader> reader =
        trc ? std::make_unique<RUzod::DataIO::c3dreader_trc>() : std::make_unique<c3dreader>();
    StopOnFailure(*reader, reader->OpenFile(fileName));
    // Warnings are reported as plain errors, not fatal ones, so the load goes on with what the
    // reader could make of the file.
    for (const t_ErrVal& warning : reader->warnings)
        Report(warning.what(), false);
    return reader;
}

void KivInputC3D::StopOnFailure(const c3dreader& reader, const t_ErrVal& failure) const {
    // The reader answers with its failure and keeps it in lastError; either stops the load.
    if (failure.IsError())
        Report(failure.what(), true);
    if (reader.lastError.IsError())
        Report(reader.lastError.what(), true);
}

// Serves loading and export with the same opening and error handling. When loading, the steps
// build on each other: points need the labels, and the model and chart need the marker folders
// that BuildPointsAndAnalog fills.
void KivInputC3D::ReadFile(ReadMode mode) {
    std::unique_ptr<c3dreader> reader = OpenReader();
    if (mode == ReadMode::Export) {
        // Everything is read before the first file is written: a file that fails to read
        // writes nothing.
        if (m_readAllData->IsOn())
            StopOnFailure(*reader, reader->ReadData(false));
        WriteExport(*reader);
        return;
    }
    BuildHeaderFolder(*reader);
    BuildLabelsAndGroups(*reader);
    // With this switch off the object ends up with header, labels and groups only; there are no
    // outputs, and so no model or chart either.
    if (!m_readAllData->IsOn())
        return;
    StopOnFailure(*reader, reader->ReadData(false));
    BuildPointsAndAnalog(*reader);
    // Has to come after BuildPointsAndAnalog, whose position outputs supply the start position and
    // driver data of each marker.
    if (m_constructModel->IsOn())
        ConstructModel(*reader);
    if (m_constructChart->IsOn())
        ConstructChart();
}

// Turns any text into a usable member name: replacements first, then trimming, then a
// character-by-character rewrite. With the defaults, "2 Toe*  " loses its trailing blanks, gets a
// leading "_" because of the digit, and ends as "_2_Toe_42_" if m_charMap has no entry for '*',
// whose code is 42. The result need not be unique; callers see to that.
std::string KivInputC3D::MakeValidName(const std::string& text) const {
    std::string s = text;
    // The array is read as a flat list with two texts per row, so row 1 uses elements 2 and 3.
    const int rows = m_searchAndReplace->Data().GetCount() / 2;
    for (int row = 0; row < rows; ++row) {
        const std::string search(m_searchAndReplace->GetStringAt(2 * row).GetView());
        const std::string replacement(m_searchAndReplace->GetStringAt(2 * row + 1).GetView());
        // An empty search text would be found at each position without moving forward, and the
        // loop below would not end.
        if (search.empty())
            continue;
        // One pass from left to right over the text as it was: a replacement is never searched.
        std::string replaced;
        // With search "a" and replacement "aa", "banana" becomes "baanaanaa" and the loop ends. A
        // later row does work on the outcome of the earlier ones, so the order of the rows
        // matters.
        for (std::size_t at = 0;;) {
            const std::size_t found = s.find(search, at);
            replaced.append(s, at, found == std::string::npos ? std::string::npos : found - at);
            if (found == std::string::npos)
                break;
            replaced += replacement;
            at = found + search.size();
        }
        s = std::move(replaced);
    }
    // For a text of blanks only, find_last_not_of gives npos, and npos + 1 is 0, so the whole text
    // is erased.
    if (m_truncateNames->IsOn())
        s.erase(s.find_last_not_of(' ') + 1);
    std::string out;
    // A name may not begin with a digit. The test looks at the text after replacing and trimming,
    // since that is what the name is made from.
    if (!s.empty() && s[0] >= '0' && s[0] <= '9')
        out = "_";
    // The ranges are spelled out so that the outcome does not depend on the locale.
    for (const char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
            out += c;
        else if (const auto mapped = m_charMap.find(c); mapped != m_charMap.end())
            out += mapped->second;
        else
            out += "_" + std::to_string(static_cast<int>(static_cast<std::int8_t>(c))) + "_";
    }
    // A blank label still needs a name. Several of them all come out as "NoName" and are told
    // apart by the counters the callers add.
    return out.empty() ? std::string("NoName") : out;
}

// Builds the "Header" folder from what the reader knows after opening, so it is there even when no
// samples are read.
void KivInputC3D::BuildHeaderFolder(const c3dreader& reader) {
    auto* header = MakeDenied<KivFolder>(this, "Header");
    // Any other processor type leaves the text empty and does not stop the load.
    const char* fileType = reader.processorType == 84   ? "PC"
                           : reader.processorType == 85 ? "DEC"
                           : reader.processorType == 86 ? "MIPS"
                                                        : "";
    MakeText(header, "FileType", fileType);
    // C3D marks its storage format by the sign of the scale factor: a positive one means integer
    // samples, a negative one means floating-point samples.
    MakeText(header, "DataType", reader.scaleFactor > 0.0f ? "INT" : "REAL");
    MakeText(header, "DataSign", reader.analogUnsigned ? "UNSIGNED" : "SIGNED");
    MakeNumber<KivVar>(header, "No3DPoints", reader.pointCount);
    MakeNumber<KivIntVar>(header, "TotalNoAnalogMeas", reader.analogValuesPerFrame);
    MakeNumber<KivIntVar>(header, "FirstFrameNo", reader.firstFrame);
    MakeNumber<KivIntVar>(header, "LastFrameNo", reader.lastFrame);
    MakeNumber<KivIntVar>(header, "NoAnalogSamplesPer3DFrame", reader.analogSamplesPerFrame);
    // ConfigureDefaultFilter finds this member by its name to set the filter's sample rate, so the
    // two places have to use the same name.
    MakeNumber<KivVar>(header, "VideoFrameRate", reader.frameRate);
    auto* events = MakeDenied<KivFolder>(header, "Events");
    const std::string separator(m_makeNameUnique->GetStringAt(0).GetView());
    for (const RUzod::DataIO::C3DEvent& event : reader.events) {
        // The label is a fixed-size character array that need not end in a zero byte; strnlen
        // keeps the read inside it. WriteExport cuts the label in the same way.
        const std::string label(event.label, strnlen(event.label, sizeof(event.label)));
        // Events often share a label, such as one for each step, so the folder name gets a counter
        // when it is already taken.
        auto* folder = MakeDenied<KivFolder>(events, FreeMemberName(events, MakeValidName(label), separator));
        MakeText(folder, "DisplayFlag", event.displayed ? "ON" : "OFF");
        MakeNumber<KivVar>(folder, "EventTime", event.time);
    }
}

// Fills two arrays of the same length: the labels as the file has them and the names used for
// members. The file may spread its labels over several parameters, which are read one after the
// other as a single list. With 300 points and 255 labels in the first parameter, the second
// supplies entries 255 to 299. If there are fewer labels than count, the entries at the end are
// not written here.
void KivInputC3D::BuildLabels(const std::vector<C3DParameter*>& parameters, int count,
                              KivStringArray& original, KivStringArray& labels) {
    original.Data().SetDimensions(std::vector<std::int32_t>{count});
    labels.Data().SetDimensions(std::vector<std::int32_t>{count});
    const std::string separator(m_makeNameUnique->GetStringAt(0).GetView());
    std::vector<std::string> names;
    int remaining = count;
    for (const C3DParameter* parameter : parameters) {
        // A label parameter needs two dimensions: the length of a label and the number of labels.
        if (parameter == nullptr || parameter->dimensions.size() < 2)
            continue;
        const std::size_t length = parameter->dimensions[0];
        // Labels beyond the count from the header are ignored, which also keeps the index into
        // both arrays in range.
        const int c = std::min<int>(remaining, parameter->dimensions[1]);
        for (int k = 0; k < c; ++k) {
            // Labels lie end to end at a fixed length, so label 2 of length 4 starts at character
            // 8. The test after this covers parameters that hold fewer characters than their
            // dimensions promise; such a label is cut short or left empty.
            const std::size_t start = static_cast<std::size_t>(k) * length;
            std::string raw;
            if (start < parameter->charValues.size())
                raw.assign(parameter->charValues.data() + start,
                           std::min(length, parameter->charValues.size() - start));
            // Labels padded with zero bytes (as text-file readers store them) end at the first.
            raw.erase(std::min(raw.size(), raw.find('\0')));
            const std::string base = MakeValidName(raw);
            std::string name = base;
            // Names are compared with those given so far over the whole list, so three labels "A"
            // become "A", "A_1" and "A_2" with the default separator. Later code relies on this
            // and uses the names for folders without checking again.
            for (int counter = 1; std::find(names.begin(), names.end(), name) != names.end(); ++counter)
                name = base + separator + std::to_string(counter);
            // The number of names so far is the position in the whole list, which runs on across
            // parameters, unlike k.
            const int j = static_cast<int>(names.size());
            original.SetStringAt(ACollectedStr::Collect(raw.c_str()), j);
            labels.SetStringAt(ACollectedStr::Collect(name.c_str()), j);
            names.push_back(std::move(name));
        }
        remaining -= c;
    }
}

// Adds the parameter's values to its folder. The type codes are -1 for characters, 1 for bytes, 2
// for 16-bit integers and 4 for floats; with any other code the folder gets no data member. A
// parameter without dimensions becomes a scalar, others keep their shape with the dimensions
// turned round.
void KivInputC3D::BuildParameterData(KivFolder* folder, const C3DParameter& parameter) {
    const bool dimensioned = !parameter.dimensions.empty();
    const std::size_t count = parameter.ElementCount();
    switch (parameter.type) {
    case -1: {
        auto* data = MakeDenied<KivString>(folder, c3dnames::Data.GetString());
        if (!dimensioned) {
            data->Data().SetDimensions(std::vector<std::int32_t>{});
            const std::string first =
                parameter.charValues.empty() ? std::string() : std::string(1, parameter.charValues[0]);
            data->SetStringAt(ACollectedStr::Collect(first.c_str()), 0);
            break;
        }
        data->Data().SetDimensions(ReversedDimensions(parameter));
        // Each character becomes a string of its own, so a list of labels shows up as a table of
        // single characters. Labels as whole texts are found in the label arrays.
        for (std::size_t i = 0; i < count && i < parameter.charValues.size(); ++i)
            data->SetStringAt(ACollectedStr::Collect(std::string(1, parameter.charValues[i]).c_str()),
                              static_cast<int>(i));
        break;
    }
    case 1:
    case 2: {
        // Bytes are kept with the characters, so they are read from there and taken as signed. An
        // element the file does not supply counts as 0, so the full shape is filled even when
        // values run out.
        auto element = [&](std::size_t i) -> int {
            if (parameter.type == 1)
                return i < parameter.charValues.size() ? static_cast<std::int8_t>(parameter.charValues[i])
                                                       : 0;
            return i < parameter.int16Values.size() ? parameter.int16Values[i] : 0;
        };
        if (!dimensioned) {
            MakeNumber<KivIntVar>(folder, "Data", element(0));
            break;
        }
        auto* data = MakeDenied<KivInt>(folder, c3dnames::Data.GetString());
        data->Data().SetDimensions(ReversedDimensions(parameter));
        for (std::size_t i = 0; i < count; ++i)
            data->Data()[static_cast<int>(i)] = element(i);
        break;
    }
    case 4: {
        auto element = [&](std::size_t i) {
            return i < parameter.floatValues.size() ? static_cast<double>(parameter.floatValues[i]) : 0.0;
        };
        if (!dimensioned) {
            MakeNumber<KivVar>(folder, "Data", element(0));
            break;
        }
        auto* data = MakeDenied<KivFloat>(folder, c3dnames::Data.GetString());
        data->Data().SetDimensions(ReversedDimensions(parameter));
        for (std::size_t i = 0; i < count; ++i)
            data->Data()[static_cast<int>(i)] = element(i);
        break;
    }
    default:
        break;
    }
}

// Names the points and channels, then rebuilds the file's groups as folders with one subfolder per
// parameter. The label arrays have to be ready before BuildPointsAndAnalog asks for names.
void KivInputC3D::BuildLabelsAndGroups(const c3dreader& reader) {
    BuildLabels(reader.pointLabelParameters, reader.pointCount, *m_pointLabelsOriginal, *m_pointLabels);
    BuildLabels(reader.analogLabelParameters, reader.analogChannelCount, *m_analogLabelsOriginal,
                *m_analogLabels);
    auto* groups = MakeDenied<KivFolder>(this, c3dnames::Groups.GetString());
    const std::string separator(m_makeNameUnique->GetStringAt(0).GetView());
    // Shared by groups and parameters. The description member is made in both cases and left empty
    // when the file has none, so each folder has the same members.
    auto describe = [](KivFolder* folder, int id, bool locked, bool hasDescription, const std::string& text) {
        MakeNumber<KivIntVar>(folder, c3dnames::ID.GetString(), static_cast<std::int8_t>(id));
        MakeText(folder, c3dnames::Locked.GetString(), c3dnames::LockText(locked ? 1 : 0).GetString());
        MakeText(folder, c3dnames::Description.GetString(), hasDescription ? text : std::string());
    };
    for (const RUzod::DataIO::C3DGroup& group : reader.groups) {
        auto* folder =
            MakeDenied<KivFolder>(groups, FreeMemberName(groups, MakeValidName(group.name), separator));
        // Comes before the parameters so that the names of these members are already taken; a
        // parameter with the same valid name gets a counter instead of clashing.
        describe(folder, group.id, group.locked, group.hasDescription, group.description);
        for (const C3DParameter& parameter : reader.parameters) {
            // Group ids are negative and the ids in parameters are positive: group -3 owns the
            // parameters with groupId 3. A parameter whose group is not in the file ends up in no
            // folder.
            if (parameter.groupId != -group.id)
                continue;
            auto* member = MakeDenied<KivFolder>(
                folder, FreeMemberName(folder, MakeValidName(parameter.name), separator));
            describe(member, parameter.groupId, parameter.locked, parameter.hasDescription,
                     parameter.description);
            BuildParameterData(member, parameter);
        }
    }
}

// Decides whether a point goes under the markers or the processed data. The tests are
// alternatives, and the first that holds settles it. The camera test reads the samples, so it has
// to be called before BuildPointsAndAnalog releases them.
bool KivInputC3D::IsMarker(const c3dreader& reader, int point) const {
    if (m_useAllPoints->IsOn())
        return true;
    // One sample is enough. A mask of 0 names no camera, and one with all eight bits set, which is
    // -1 as a signed byte, is not counted as a measurement either.
    if (m_useCamMask->IsOn())
        for (const RUzod::DataIO::C3DPointSample& sample : reader.points[point].samples)
            if (sample.cameras != 0 && static_cast<std::uint8_t>(sample.cameras) != 255)
                return true;
    // The indices count from 0, in the order of the points in the file.
    for (int i = 0; i < m_markerIndices->Data().GetCount(); ++i)
        if (static_cast<int>(m_markerIndices->Data()[i]) == point)
            return true;
    // The comparison uses the valid, unique name, not the text from the file: a label "L KNE" has
    // to be given as "L_KNE" with the default settings.
    const ACollectedStr label = m_pointLabels->GetStringAt(point);
    for (int i = 0; i < m_markerLabels->Data().GetCount(); ++i)
        if (m_markerLabels->GetStringAt(i).GetView() == label.GetView())
            return true;
    return false;
}

// Creates an output in one folder and registers it with another: "where" decides where the member
// appears, while "folder" supplies the abscissa that sets its number of rows. The shape gives the
// size of one row. No storage is set aside yet; SizeStorage does that once the number of rows is
// known.
KivOutputFloat* KivInputC3D::AddOutput(KivOutputFolder* folder, KivFolder* where, const char* name,
                                       KivValue* shape, EvalMoment moment, const char* description) {
    auto* output = CreateMember<KivOutputFloat>(where, name, InitDemand::Denied, moment);
    output->SetDescription(description);
    folder->RegisterOutput(output, shape);
    return output;
}

// Works in two passes. The first creates the folders, outputs and functions for points and
// channels; the second sizes each output and moves the samples over. Whatever needs the reader's
// samples has to be done before the second pass releases them.
void KivInputC3D::BuildPointsAndAnalog(c3dreader& reader) {
    // First and last frame both count, so frames 1 to 100 give 100 rows. Numbers in the wrong
    // order give 0 instead of a negative size.
    const int frames = std::max(0, reader.lastFrame - reader.firstFrame + 1);
    // Values per frame over channels gives the analog samples per frame: 64 values on 16 channels
    // are 4 samples, so 100 frames give 400 rows. The test avoids dividing by zero when there are
    // no channels.
    const int analogRows =
        reader.analogChannelCount > 0 ? reader.analogValuesPerFrame / reader.analogChannelCount * frames : 0;
    auto makeOutputFolder = [&](const char* name, KivVar* sample, int rows) {
        auto* folder = MakeDenied<KivOutputFolder>(this, name);
        KivAbscissaFolder& abscissa = folder->GetAbscissaFolder();
        KivOutputFloat* output = abscissa.AddAbscissa(sample, nullptr);
        folder->SelectAbscissaOf(sample);
        abscissa.SetDimensionSize(abscissa.IndexOfOutput(output), rows);
        return folder;
    };
    KivOutputFolder* points = makeOutputFolder(c3dnames::Points.GetString(), m_pointSample.get(), frames);
    auto* markers = MakeDenied<KivFolder>(points, c3dnames::Markers.GetString());
    auto* processed = MakeDenied<KivFolder>(points, "ProcessedData");
    KivOutputFolder* analog = makeOutputFolder("Analog", m_analogSample.get(), analogRows);
    auto* data = MakeDenied<KivFolder>(analog, "Data");
    auto* filtered = MakeDenied<KivFolder>(analog, "DataFiltered");

    // Has to run before BuildPointFunctions, which takes over the settled type and spline order,
    // and before ConstructModel, which does the same for the drivers.
    SettleInterpolation(reader);
    // The rate of the analog rows: 100 frames per second with 4 samples per frame give 400.
    // ApplyFilters needs it because the default filter is set to the frame rate.
    m_analogRate = reader.analogChannelCount > 0
                       ? static_cast<double>(reader.frameRate) *
                             (reader.analogValuesPerFrame / reader.analogChannelCount)
                       : 0.0;
    // Done on the reader's samples before they are copied, so the outputs and all that is built
    // from them hold the filled positions.
    if (m_gapFill->IsOn())
        for (RUzod::DataIO::C3DPoint& point : reader.points)
            GapFillPoint(point);
    const std::vector<double> times = FrameTimes(reader);

    // Limited by the points really read, since the loops index reader.points.
    const int pointCount = std::min<int>(reader.pointCount, static_cast<int>(reader.points.size()));
    // The order of the five outputs is fixed: the second pass unpacks them by position into named
    // variables.
    std::vector<std::array<KivOutputFloat*, 5>> pointOutputs;
    for (int j = 0; j < pointCount; ++j) {
        const bool marker = IsMarker(reader, j);
        const std::string name(m_pointLabels->GetStringAt(j).GetView());
        // No search for a free name is needed, because BuildLabels made the labels unique.
        auto* folder = MakeDenied<KivFolder>(marker ? markers : processed, name);
        // One entry per point and in the same order, so that ConstructModel can use the position
        // to look up the label.
        m_pointFolders.push_back(folder);
        (marker ? m_markerFolders : m_processedFolders).push_back(folder);
        pointOutputs.push_back({
            AddOutput(points, folder, c3dnames::Pos.GetString(), m_dummyVec3.get(), EvalMoment::Const,
                      "Point motion imported from the C3D file."),
            AddOutput(points, folder, c3dnames::Residual.GetString(), m_dummyVar.get(), EvalMoment::Const,
                      "Residual values imported from the C3D file."),
            AddOutput(points, folder, c3dnames::CamMask.GetString(), m_dummyVector.get(), EvalMoment::Const,
                      "Camera mask data imported from the C3D file."),
            AddOutput(points, folder, c3dnames::Sign.GetString(), m_dummyVar.get(), EvalMoment::Const,
                      "Sign-bit value imported from the C3D file."),
            AddOutput(points, folder, c3dnames::PosFiltered.GetString(), m_dummyVec3.get(),
                      EvalMoment::DesignVar,
                      "Point motion filtered by the filter specified in the KivInputC3D object."),
        });
        // Called while the samples are still there, because the weight function copies their
        // residuals.
        BuildPointFunctions(folder, reader.points[j], times);
    }
    const int channelCount =
        std::min<int>(reader.analogChannelCount, static_cast<int>(reader.analogChannels.size()));
    for (int k = 0; k < channelCount; ++k) {
        const std::string name(m_analogLabels->GetStringAt(k).GetView());
        // The lists for raw and filtered channels grow together, so the same index means the same
        // channel in both.
        m_analogOutputs.push_back(AddOutput(analog, data, name.c_str(), m_dummyVar.get(), EvalMoment::Const,
                                            "Analog data imported from the C3D file."));
        m_analogFiltered.push_back(
            AddOutput(analog, filtered, name.c_str(), m_dummyVar.get(), EvalMoment::DesignVar,
                      "Analog daat filtered by the filter specified in the KivInputC3D object."));
    }

    // The abscissae first; then each output is sized just before it takes its samples, and the
    // reader lets go of each channel's and each point's samples once they are copied, so that
    // the file's values are not held twice over while the outputs fill.
    for (KivOutputFolder* folder : {points, analog}) {
        KivAbscissaFolder& abscissa = folder->GetAbscissaFolder();
        abscissa.SizeStorage();
        abscissa.SetStateIndexToLast();
        // The abscissa was given its size in makeOutputFolder; a folder without dimensions is
        // treated as having no rows.
        const int rows = abscissa.GetDimensionSizes().empty() ? 0 : abscissa.GetDimensionSizes()[0];
        KivOutputFloat* sample = abscissa.GetAbscissaAt(0);
        for (int i = 0; i < rows; ++i) {
            abscissa.SetIndexComponent(0, i);
            // Both sample variables are set, whichever folder is being filled, before the row is
            // recorded. Analog rows count on from the first frame number one by one, so 400 rows
            // from frame 1 run from 1 to 400 and number samples, not frames.
            m_pointSample->Data()[0] = reader.firstFrame + i;
            m_analogSample->Data()[0] = reader.firstFrame + i;
            abscissa.RecordRow(abscissa.GetCurrentRow());
            sample->Data()[i] = reader.firstFrame + i;
        }
    }

    for (int k = 0; k < channelCount; ++k) {
        std::vector<float>& samples = reader.analogChannels[k].samples;
        m_analogOutputs[k]->SizeStorage();
        m_analogFiltered[k]->SizeStorage();
        // Stops at the shorter of the two, so a channel with fewer samples than the header
        // promises is not read past its end.
        for (int s = 0; s < analogRows && s < static_cast<int>(samples.size()); ++s)
            m_analogOutputs[k]->Data()[s] = samples[s];
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
        std::vector<float>().swap(samples);
    }
    // The factor applies to the coordinates only; residuals are stored as the file has them.
    const double scale = m_pointsScale->Data()[0];
    for (int j = 0; j < pointCount; ++j) {
        auto& samples = reader.points[j].samples;
        const auto& [pos, residual, camMask, sign, posFiltered] = pointOutputs[j];
        for (KivOutputFloat* output : pointOutputs[j])
            output->SizeStorage();
        for (int i = 0; i < frames && i < static_cast<int>(samples.size()); ++i) {
            const RUzod::DataIO::C3DPointSample& s = samples[i];
            // A row holds x, y and z of one frame side by side, so frame 2 takes elements 6 to 8.
            // The functions and drivers want the coordinates in separate rows, which is why the
            // data is transposed later.
            pos->Data()[3 * i] = static_cast<double>(s.x) * scale;
            pos->Data()[3 * i + 1] = static_cast<double>(s.y) * scale;
            pos->Data()[3 * i + 2] = static_cast<double>(s.z) * scale;
            residual->Data()[i] = s.residual;
            // Only the low seven bits are camera flags; a value of 5 gives 1, 0, 1, 0, 0, 0, 0.
            // The top bit is the sign and has an output of its own.
            for (int k = 0; k < 7; ++k)
                camMask->Data()[7 * i + k] = (static_cast<std::uint8_t>(s.cameras) >> k) & 1;
            sign->Data()[i] = s.cameras > 0 ? 1.0 : s.cameras < 0 ? -1.0 : 0.0;
        }
        std::vector<RUzod::DataIO::C3DPointSample>().swap(samples);
    }
}

// --- Processing ----------------------------------------------------------------------------------

std::vector<double> KivInputC3D::FrameTimes(const c3dreader& reader) {
    // The time of a frame is its number divided by the frame rate, so a file that starts at frame
    // 1 with 100 frames per second begins at 0.01, not at 0.
    const int frames = std::max(0, reader.lastFrame - reader.firstFrame + 1);
    std::vector<double> times(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        times[static_cast<std::size_t>(i)] =
            static_cast<double>(reader.firstFrame + i) / static_cast<double>(reader.frameRate);
    return times;
}

// Fits the interpolation to the length of the file. Only the working type and order change; the
// model's settings stay as given.
void KivInputC3D::SettleInterpolation(const c3dreader& reader) {
    const int frames = std::max(0, reader.lastFrame - reader.firstFrame + 1);
    m_bsplineOrder = static_cast<int>(m_markerBsplineOrder->Data()[0]);
    // A single frame leaves nothing to interpolate between, so the position is held constant. The
    // spline order then no longer matters, because it is passed on only for the B-spline type.
    if (reader.firstFrame == reader.lastFrame) {
        SetInterPolType(*m_interPolType, kConstantValue);
    } else if (frames < m_bsplineOrder) {
        KivErrorInObject_IncompleteCodedError(
            m_markerBsplineOrder,
            "The order of the B-spline interpolation cannot exceed the number of data points. The order used "
            "internally has been decreased to the amount of data points.",
            AUsrIO::ImportantWarning)
            .Report(__FILE__, __LINE__);
        // With order 4 and 3 frames, order 3 is used and the warning tells the user so.
        m_bsplineOrder = frames;
    }
}

// Fills each run of invalid samples, marked by a negative residual, on a straight line between its
// valid neighbours. The residuals themselves stay negative, so the residual output and the weight
// function still show where the gaps were.
void KivInputC3D::GapFillPoint(RUzod::DataIO::C3DPoint& point) {
    auto& samples = point.samples;
    const int n = static_cast<int>(samples.size());
    const bool anyValid =
        std::any_of(samples.begin(), samples.end(),
                    [](const RUzod::DataIO::C3DPointSample& s) { return s.residual >= 0.0f; });
    // With no valid sample there is no neighbour to start from, and the indices below would fall
    // outside the samples. Such a point keeps its values.
    if (!anyValid)
        return;
    for (int j = 0; j < n; ++j) {
        if (samples[j].residual >= 0.0f)
            continue;
        // Afterwards b is the last sample of the gap that starts at j; a gap of one sample has b
        // equal to j.
        int b = j;
        while (b + 1 < n && samples[b + 1].residual < 0.0f)
            ++b;
        // The valid samples around the gap; at either end the one valid neighbour stands for both.
        const RUzod::DataIO::C3DPointSample& r = j > 0 ? samples[j - 1] : samples[b + 1];
        // The references point to samples outside j to b, so filling the gap does not change the
        // values it is computed from.
        const RUzod::DataIO::C3DPointSample& s = b < n - 1 ? samples[b + 1] : samples[j - 1];
        const std::array<float, 3> from = {r.x, r.y, r.z};
        const std::array<float, 3> to = {s.x, s.y, s.z};
        // The distance between the two neighbours in frames. For a gap of two samples between 10
        // and 16 the span is 3, and the samples become 12 and 14. At the start or end of the data
        // both neighbours are the same sample, so its position is repeated.
        const float span = static_cast<float>(b - j + 2);
        for (int i = j; i <= b; ++i) {
            const float d = static_cast<float>(i - j + 1);
            samples[i].x = (to[0] - from[0]) * d / span + from[0];
            samples[i].y = (to[1] - from[1]) * d / span + from[1];
            samples[i].z = (to[2] - from[2]) * d / span + from[2];
        }
        // Moves on past the gap. The residuals are still negative, so without this the next round
        // would take the filled samples for a new gap.
        j = b;
    }
}

// Gives a point's folder the interpolation of its position over time and, if asked for, a weight
// that follows the residual. With no frames it creates neither.
void KivInputC3D::BuildPointFunctions(KivFolder* folder, const RUzod::DataIO::C3DPoint& point,
                                      const std::vector<double>& times) {
    const auto n = static_cast<std::int32_t>(times.size());
    if (n == 0)
        return;
    auto* interpol = CreateMember<KivFunInterpol>(folder, c3dnames::PosInterpol.GetString(),
                                                  InitDemand::Denied, EvalMoment::DesignVar);
    CopyEnum(*m_interPolType, interpol->GetType());
    // Marks the type as given, since it was set here and not by the model.
    MarkDefined(interpol->GetType());
    if (InterPolTypeIndex(*m_interPolType) == kBspline)
        SetNumbers(interpol->GetBsplineOrder(), {}, {static_cast<double>(m_bsplineOrder)});
    SetNumbers(interpol->GetT(), {n}, times);
    // The zeros only fix the shape, three rows of n times. ApplyFilters later puts the filtered
    // positions of the markers in.
    SetNumbers(interpol->GetDataMember(), {3, n}, std::vector<double>(3 * static_cast<std::size_t>(n), 0.0));
    if (!m_constructWeight->IsOn())
        return;
    auto* weight = CreateMember<KivFunSquareWaveThreshold>(folder, c3dnames::Weight.GetString(),
                                                           InitDemand::Denied, EvalMoment::Const);
    // Two entries, one for each side of a transition, anchoring it at its start and at its end.
    if (auto* tType = MemberOf<KivEnum>(weight, "TType")) {
        tType->Data().SetDimensions(std::vector<std::int32_t>{2});
        tType->Data()[0] = GlobalState("TransitionStart");
        tType->Data()[1] = GlobalState("TransitionEnd");
        MarkDefined(*tType);
    }
    std::vector<double> residuals;
    for (const RUzod::DataIO::C3DPointSample& sample : point.samples)
        residuals.push_back(sample.residual);
    // Makes the list match the times one to one. Frames without a sample get -1, the sign that
    // also marks an invalid sample.
    residuals.resize(static_cast<std::size_t>(n), -1.0);
    SetNumbers(*MemberOf<KivFloat>(weight, "T"), {n}, times);
    SetNumbers(*MemberOf<KivFloat>(weight, "Data"), {n}, residuals);
    SetNumbers(*MemberOf<KivFloat>(weight, "Threshold"), {}, {m_weightThreshold->Data()[0]});
    // The second dimension follows from the element count: the default six values give shape {3,
    // 2}.
    SetNumbers(*MemberOf<KivFloat>(weight, "OutputValues"), {3, m_weightOutput->Data().GetCount() / 3},
               m_weightOutput->Data().ElementVector());
    SetNumbers(*MemberOf<KivFloat>(weight, "dT"), {1}, {m_weightTransitionTime->Data()[0]});
}

// Lists the filters in the order the index settings refer to: 0 is the built-in filter, and those
// added to this object follow from 1 in member order.
std::vector<KivFunLinFilterBase*> KivInputC3D::GetFilters() const {
    std::vector<KivFunLinFilterBase*> filters{m_filter};
    for (std::size_t i = 0; i < GetMemberCount(); ++i) {
        KivObject* member = GetMember(i);
        // Already in place 0; taking it again would shift the indices of the others.
        if (member == m_filter)
            continue;
        // A reference stands for the filter it points to, so a filter defined elsewhere can be
        // used here. If the target is null or no filter, the cast below gives null and it is left
        // out.
        if (member->IsReferenceFlagSet())
            member = member->GetLinkedTarget();
        if (auto* filter = dynamic_cast<KivFunLinFilterBase*>(member))
            filters.push_back(filter);
    }
    return filters;
}

// Writes the filtered source into the target, or a plain copy when the index is negative, so the
// target always gets values when the sizes agree. The sample rate matters only for the built-in
// filter.
void KivInputC3D::FilterData(KivOutputFloat* source, KivOutputFloat* target, int index, double sampleRate) {
    KivFunLinFilterBase* filter = nullptr;
    if (index >= 0) {
        const std::vector<KivFunLinFilterBase*> filters = GetFilters();
        // The check must come before the lookup, which would otherwise read past the end of the
        // list.
        if (index >= static_cast<int>(filters.size()))
            driver::Fatal(this, "filter index higher than the number of specified filters in the class");
        filter = filters[static_cast<std::size_t>(index)];
    }
    if (source == nullptr || target == nullptr || source->Data().GetCount() != target->Data().GetCount())
        return;
    const int count = source->Data().GetCount();
    if (filter != nullptr && count > 0) {
        // The default filter runs at the rate of the data it filters; the model's own keep theirs.
        const bool atOwnRate =
            filter == m_filter && sampleRate > 0.0 && sampleRate != m_filter->GetFs().Data()[0];
        // Kept so that the filter can be put back afterwards, since markers and processed data use
        // the same object at the frame rate.
        const double fileRate = m_filter->GetFs().Data()[0];
        // The cut-off is normalised by the sample rate, so a new rate takes effect only after
        // PrepareFilter. Analog data at 400 is filtered with a rate of 400, even though the filter
        // is set to 100 for the points.
        if (atOwnRate) {
            m_filter->GetFs().Data()[0] = sampleRate;
            m_filter->PrepareFilter();
        }
        // Dimension 0 counts the rows, so filtering runs along time and each coordinate is
        // filtered by itself.
        const int dimension = 0;
        KivValue* result =
            filter->Filter(filter->GetFilterFun1(), source->Data(), &dimension, nullptr, nullptr);
        if (atOwnRate) {
            m_filter->GetFs().Data()[0] = fileRate;
            m_filter->PrepareFilter();
        }
        auto* values = dynamic_cast<KivFloat*>(result);
        // The result is used only when it has as many elements as the target. Otherwise the error
        // below is reported and the data is copied unfiltered.
        if (values != nullptr && values->Data().GetCount() == count) {
            for (int i = 0; i < count; ++i)
                target->Data()[i] = values->Data()[i];
            return;
        }
        KivErrorInObject_IncompleteCodedError(
            target,
            "Filtering appears to change the data quantity to different size "
            "than expected. Maybe down-sampling was applied.\n  Data was "
            "transfered unfiltered bu mistake.",
            AUsrIO::Error)
            .Report(__FILE__, __LINE__);
    }
    for (int i = 0; i < count; ++i)
        target->Data()[i] = source->Data()[i];
}

// Refills the filtered outputs for markers, processed points and analog channels. For markers it
// also passes the result to the interpolation function and the driver, so both follow a change of
// filter. It can be run again at any time after the load, since it starts from the raw outputs.
void KivInputC3D::ApplyFilters() {
    const int markerIndex = static_cast<int>(m_markerFilterIndex->Data()[0]);
    for (std::size_t m = 0; m < m_markerFolders.size(); ++m) {
        KivFolder* folder = m_markerFolders[m];
        auto* filtered = MemberOf<KivOutputFloat>(folder, c3dnames::PosFiltered.GetString());
        FilterData(MemberOf<KivOutputFloat>(folder, c3dnames::Pos.GetString()), filtered, markerIndex);
        if (filtered == nullptr)
            continue;
        // From rows per frame to rows per coordinate: two frames x0 y0 z0 x1 y1 z1 become x0 x1 y0
        // y1 z0 z1.
        const int k = filtered->Data().GetCount() / 3;
        std::vector<double> transposed(3 * static_cast<std::size_t>(k));
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < k; ++i)
                transposed[static_cast<std::size_t>(c * k + i)] = filtered->Data()[3 * i + c];
        if (auto* interpol = MemberOf<KivFunInterpol>(folder, c3dnames::PosInterpol.GetString()))
            SetNumbers(interpol->GetDataMember(), {3, k}, transposed);
        // Drivers were added in the order of the marker folders, so the index fits both lists. The
        // list is empty when no model was constructed, hence the bound.
        if (m < m_markerDrivers.size())
            if (auto* data = MemberOf<KivFloat>(m_markerDrivers[m], "Data"))
                SetNumbers(*data, {3, k}, transposed);
    }
    const int processedIndex = static_cast<int>(m_processedFilterIndex->Data()[0]);
    for (KivFolder* folder : m_processedFolders)
        FilterData(MemberOf<KivOutputFloat>(folder, c3dnames::Pos.GetString()),
                   MemberOf<KivOutputFloat>(folder, c3dnames::PosFiltered.GetString()), processedIndex);
    // The default is -1, so analog data is copied unfiltered unless the model picks a filter.
    // Unlike the point data it is passed with a sample rate of its own.
    const int analogIndex = static_cast<int>(m_analogFilterIndex->Data()[0]);
    for (std::size_t k = 0; k < m_analogOutputs.size() && k < m_analogFiltered.size(); ++k)
        FilterData(m_analogOutputs[k], m_analogFiltered[k], analogIndex, m_analogRate);
}

// Sets the built-in filter to the frame rate of the file and supplies a cut-off of 10 where the
// model gives none.
void KivInputC3D::ConfigureDefaultFilter() {
    auto* header = MemberOf<KivFolder>(this, "Header");
    auto* rate = MemberOf<KivFloat>(header, "VideoFrameRate");
    if (rate == nullptr)
        return;
    const double frameRate = rate->Data()[0];
    SetNumbers(m_filter->GetFs(), {}, {frameRate});
    KivVector& fc = m_filter->GetFc();
    // The default cut-off is only used with the default filter type. A model that sets the type
    // has to give the cut-off as well, since other types may need different ones.
    if (m_filter->GetType().IsDefinedInModel() && !fc.IsDefinedInModel())
        driver::Fatal(&m_filter->GetW(),
                      "Filter cut-off frequency(ies) should also be provided when the filter is changed");
    // A digital filter cannot cut off at or above half the sample rate. At 20 frames per second
    // half the rate is 10 and the load stops; at 21 it is 10.5 and the default is accepted.
    if (!fc.IsDefinedInModel() && 0.5 * frameRate <= 10.0)
        driver::Fatal(m_filter,
                      "The default filter cutoff frequency is too high for the sample frequency in the "
                      "C3D file. Please change it using Fc");
    if (!fc.IsDefinedInModel())
        SetNumbers(fc, {1}, {10.0});
}

// Prepares the filter only; the filtering itself is done in EvaluateMembersAtMoment. The base
// class gets its turn first at each moment.
bool KivInputC3D::MomentHook(EvalMoment moment) {
    const bool handled = KivDataFileBase::MomentHook(moment);
    if (moment != EvalMoment::DesignVar)
        return handled;
    ConfigureDefaultFilter();
    return true;
}

// Filters the data again when the design variables are evaluated anew, so changed filter settings
// reach the outputs, functions and drivers. The samples come from the raw outputs and the file is
// not read again.
bool KivInputC3D::ReevaluationHook(EvalMoment moment) {
    const bool handled = KivDataFileBase::ReevaluationHook(moment);
    if (moment != EvalMoment::DesignVar)
        return handled;
    ApplyFilters();
    return true;
}

// The base class evaluates the members first; the checks and the filtering below rely on their
// values.
std::uint32_t KivInputC3D::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivDataFileBase::EvaluateMembersAtMoment(moment);
    if (moment == EvalMoment::Const) {
        // With the built-in filter alone the count is 1, so 0 is the highest index allowed.
        // Negative values pass, as they mean no filtering.
        const auto filters = static_cast<int>(GetFilters().size());
        for (KivIntVar* index : {m_markerFilterIndex, m_processedFilterIndex, m_analogFilterIndex})
            if (static_cast<int>(index->Data()[0]) >= filters)
                driver::Fatal(index, "The filter index is higher than the number of filters available.");
    }
    if (moment == EvalMoment::DesignVar) {
        // The filters' members hold this moment's values now; the functions and drivers below
        // take the filtered data when their own members are updated.
        ApplyFilters();
        // The segments start in the orientation of the model's fixed frame.
        if (m_globalRef != nullptr) {
            // The frame's axes are copied to each segment here, and the rotational drivers then
            // hold that orientation with zero velocity.
            const std::vector<double> axes = m_globalRef->GetAxesMember().Data().ElementVector();
            for (KivSeg* segment : m_markerSegments)
                if (auto* axes0 = MemberOf<KivFloat>(segment, "Axes0"))
                    SetNumbers(*axes0, {3, 3}, axes);
        }
    }
    return answer;
}

// --- The trajectory chart ------------------------------------------------------------------------

void KivInputC3D::ConstructChart() {
    // Has to be set before the loop, because AddChartSeries adds its series to this chart.
    m_chart = MakeDenied<KivChart>(this, "Chart");
    m_chart->SetAutoSizes(true);
    m_chart->SetAutoPosition(true);
    m_chart->SetLinkCursors(true);
    for (KivFolder* folder : m_markerFolders)
        if (auto* output = MemberOf<KivOutputFloat>(folder, c3dnames::PosFiltered.GetString()))
            AddChartSeries(*output);
}

// Adds one curve in space for a marker: elements 0, 1 and 2 of the filtered position serve as
// first abscissa, second abscissa and value. The series is named after the output's owner, which
// is the marker's folder.
void KivInputC3D::AddChartSeries(KivOutputFloat& output) {
    const std::string name(output.GetOwner()->GetName().GetView());
    auto* serie = CreateMember<KivChartSerie>(&m_chart->GetSeries(), name.c_str(), InitDemand::Optional,
                                              EvalMoment::Const);
    const std::string selection = GetCompleteName(&output);
    KivStringVar* texts[3] = {&serie->GetAbscissa(), &serie->GetAbscissa2(), &serie->GetValue()};
    for (int i = 0; i < 3; ++i) {
        texts[i]->SetStringAt(ACollectedStr::Collect(selection + "[" + std::to_string(i) + "]"), 0);
        texts[i]->SetAssignmentState(1);
        // The three texts tie the series to its marker, so the model may not replace them; the
        // series itself stays optional and can be adjusted.
        texts[i]->GetMemberSpec().SetInitDemand(InitDemand::Denied);
    }
    serie->GetCursor().GetVisible().SetOn(true);
}

// --- The marker model ----------------------------------------------------------------------------

void KivInputC3D::ConstructModel(const c3dreader& reader) {
    // Builds the "Model" folder with a fixed frame and one driven segment for each marker. The
    // frame is stored before the early return, so a file without frames still gets it.
    auto* model = MakeDenied<KivFolder>(this, "Model");
    auto* globalRef = MakeDenied<KivFixedRefFrame>(model, "GlobalRef");
    MakeDenied<KivDrawRefFrame>(globalRef, "drw");
    m_globalRef = globalRef;
    const std::vector<double> times = FrameTimes(reader);
    if (times.empty())
        return;
    // The markers' positions come from their "Pos" outputs (scaled and gap-filled): the reader
    // has let go of its samples by now.
    for (std::size_t j = 0; j < m_pointFolders.size(); ++j) {
        // The loop runs over all points, not just the markers, because j is also the position of
        // the point's label.
        KivFolder* pointFolder = m_pointFolders[j];
        if (std::find(m_markerFolders.begin(), m_markerFolders.end(), pointFolder) == m_markerFolders.end())
            continue;
        const auto* pos = MemberOf<KivOutputFloat>(pointFolder, c3dnames::Pos.GetString());
        // The first three numbers are read as the start position, so at least one frame has to be
        // present.
        if (pos == nullptr || pos->Data().GetCount() < 3)
            continue;
        const std::string label(m_pointLabels->GetStringAt(static_cast<int>(j)).GetView());
        auto* folder = MakeDenied<KivFolder>(model, label);
        const double r0[3] = {pos->Data()[0], pos->Data()[1], pos->Data()[2]};
        ConstructMarkerModel(folder, r0, *pos, label, times);
    }
    // A file without any points is not reported, as there is nothing the user could choose as a
    // marker.
    if (m_markerFolders.empty() && !m_pointFolders.empty())
        ReportNoMarkers(static_cast<int>(m_pointFolders.size()));
}

void KivInputC3D::ReportNoMarkers(int pointCount) const {
    // A TRC file has no camera masks, so without these settings none of its points is a marker
    // and the model gets no segments: say so, and how to choose the markers.
    const std::string text =
        "None of the " + std::to_string(pointCount) +
        " points of the file is taken as a marker, so \"Model\" holds no marker segments: "
        "MarkerUseAllPointsOnOff is Off, no point has a camera mask that marks it as measured (a TRC "
        "file has none, and MarkerUseCamMaskOnOff may be Off), and MarkerIndices and MarkerLabels name "
        "none of the points. Set MarkerUseAllPointsOnOff = On to take every point as a marker, or name "
        "the markers in MarkerLabels or MarkerIndices.";
    KivErrorInObject_IncompleteCodedError(this, text.c_str(), AUsrIO::ImportantWarning)
        .Report(__FILE__, __LINE__);
}

// Builds a segment that follows one marker. A rotational and a linear joint tie it to the global
// frame, and each has its own driver: the first keeps the orientation, the second moves the
// segment along the measured positions. The order of creation matters, since joints need the
// segment and drivers need their joint.
void KivInputC3D::ConstructMarkerModel(KivFolder* folder, const double r0[3], const KivOutputFloat& pos,
                                       const std::string& label, const std::vector<double>& times) {
    auto* seg = MakeDenied<KivSeg>(folder, "Seg");
    m_markerSegments.push_back(seg);
    SetNumbers(*MemberOf<KivFloat>(seg, "Mass"), {}, {1.0});
    SetNumbers(*MemberOf<KivFloat>(seg, "Jii"), {3}, {0.0, 0.0, 0.0});
    // The segment starts at the marker's first position, where the linear driver also begins.
    SetNumbers(*MemberOf<KivFloat>(seg, "r0"), {3}, {r0[0], r0[1], r0[2]});

    // The node sits at the segment's origin, so it is the marker position itself and the
    // sphere-like drawing can be attached to it.
    auto* node = MakeDenied<KivRefNode>(seg, "node");
    SetNumbers(node->GetSRel(), {3}, {0.0, 0.0, 0.0});
    if (m_markerDraw->IsOn()) {
        auto* drw = MakeDenied<KivDrawNode>(node, "drw");
        SetNumbers(*MemberOf<KivFloat>(drw, "ScaleXYZ"), {3}, m_markerScaleXYZ->Data().ElementVector());
        SetNumbers(*MemberOf<KivFloat>(drw, "RGB"), {3}, m_markerRGB->Data().ElementVector());
    }

    auto* rot = MakeDenied<KivKinRotational>(folder, "Rot");
    if (auto* type = MemberOf<KivEnum>(rot, "Type")) {
        if (type->Data().GetCount() == 0)
            type->Data().SetDimensions(std::vector<std::int32_t>{});
        type->Data()[0] = GlobalState("RotAxesAngles");
        MarkDefined(*type);
    }
    MakeUniqueMemberName(m_globalRef, rot, false, nullptr);
    MakeUniqueMemberName(seg, rot, false, nullptr);
    auto* lin = MakeDenied<KivKinLinear>(folder, "Lin");
    SetNumbers(*MemberOf<KivFloat>(lin, "Ref"), {}, {0.0});
    MakeUniqueMemberName(m_globalRef, lin, false, nullptr);
    MakeUniqueMemberName(seg, lin, false, nullptr);

    auto* rotDrv = MakeDenied<KivKinEqSimpleDriver>(folder, "RotDrv");
    // Zero velocity about three axes keeps the orientation that EvaluateMembersAtMoment gives the
    // segment at the start.
    SetNumbers(*MemberOf<KivFloat>(rotDrv, "DriverVel"), {3}, {0.0, 0.0, 0.0});
    MakeUniqueMemberName(rot, rotDrv, false, nullptr);

    auto* linDrv = MakeDenied<KivKinEqInterPolDriver>(folder, "LinDrv");
    if (auto* type = MemberOf<KivInterPolType>(linDrv, "Type")) {
        // Uses the settled type, not the setting, so that a file with a single frame gets a
        // constant position here as well.
        CopyEnum(*m_interPolType, *type);
        MarkDefined(*type);
    }
    if (InterPolTypeIndex(*m_interPolType) == kBspline)
        SetNumbers(*MemberOf<KivInt>(linDrv, "BsplineOrder"), {}, {static_cast<double>(m_bsplineOrder)});
    // Added in the order of the markers, which ApplyFilters relies on when it matches drivers to
    // folders.
    m_markerDrivers.push_back(linDrv);
    MakeUniqueMemberName(lin, linDrv, false, nullptr);

    if (m_writeMarkerData->IsOn()) {
        const struct {
            const char* name;
            const char* suffix;
            KivObject* value;
        } files[] = {{"OutputFilePos", "_pos.txt", &seg->GetR()},
                     {"OutputFileVel", "_vel.txt", &seg->GetRDot()},
                     {"OutputFileAcc", "_acc.txt", &seg->GetRDDot()}};
        // Each marker gets three text files named after its label, for example "LKNE_pos.txt",
        // "LKNE_vel.txt" and "LKNE_acc.txt".
        for (const auto& file : files) {
            auto* output = MakeDenied<KivOutputFile>(folder, file.name);
            if (auto* fileName = MemberOf<KivFileVar>(output, "FileName")) {
                fileName->ResetToDeclarationFolder();
                fileName->SetFileNameText((label + file.suffix).c_str());
                MarkDefined(*fileName);
            }
            if (auto* sep = MemberOf<KivString>(output, "SepSign")) {
                sep->SetStringAt(ACollectedStr::Collect(" "), 0);
                MarkDefined(*sep);
            }
            if (auto* search = MemberOf<KivString>(output, "Search")) {
                search->Data().SetDimensions(std::vector<std::int32_t>{1});
                // The full name of the segment's own vector limits the file to that one value.
                search->SetStringAt(ACollectedStr::Collect(GetCompleteName(file.value).c_str()), 0);
                MarkDefined(*search);
            }
        }
    }

    const auto n = static_cast<std::int32_t>(times.size());
    std::vector<double> data(3 * static_cast<std::size_t>(n), 0.0);
    // Limited by both the times and the stored positions; columns without a position stay 0.
    // ApplyFilters replaces this raw data with the filtered positions later.
    const std::int32_t rows = std::min(n, pos.Data().GetCount() / 3);
    for (std::int32_t i = 0; i < rows; ++i)
        for (std::int32_t c = 0; c < 3; ++c)
            data[static_cast<std::size_t>(c * n + i)] = pos.Data()[3 * i + c];
    SetNumbers(*MemberOf<KivFloat>(linDrv, "T"), {n}, times);
    SetNumbers(*MemberOf<KivFloat>(linDrv, "Data"), {3, n}, data);
}

// --- Export ------------------------------------------------------------------------------------

AClassOperations* KivInputC3D::GetClassOperations() {
    // The operation, its entry and the table are static because the table's address is returned
    // and must stay valid after the call.
    static const CDoClassOperationFunction<KivInputC3D> save(&KivInputC3D::SaveAsKivlang);
    static const ClassOperationEntry own[] = {
        MakeClassOperation(
            "Save as Kivlang", &save,
            {ArgumentSpec("f", "file", "Path of Kivlang export file", ProgramArgOption::Text, "kiv-file")}),
        {},
    };
    static AClassOperations table(KivFolder::GetClassOperations(), own);
    table.BuildInterfaceTable();
    return &table;
}

// Finds out where to save, splits the path into the parts the export needs, and reads the file in
// export mode. The path comes from the operation's arguments or, if they give none, from a file
// dialog.
void KivInputC3D::SaveAsKivlang(const ACollectedStr&, const IADataList* arguments, void* context) {
    LogStream(LogTargets::System.Info) << GetCompleteName(this) << " :  " << kSaving << "\n";
    std::string path;
    GetOperationFilePath(path, arguments, 0, context);
    // Without a running application there is no dialog, so the path stays empty and the export
    // ends as canceled.
    if (path.empty())
        if (IKivano::I2KivanoApp* app = IKivano::I2KivanoApp::Instance())
            app->FileRequest(path, kSaving, true, "kiv", "*.kiv", kSaving,
                             "Kivlang (*.kiv)|*.kiv| All Files (*.*)|*.*||");
    if (path.empty()) {
        LogStream(LogTargets::System.Info) << "...saving canceled\n";
        return;
    }
    // The bare name is the path's last part; the main include file goes beside the others.
    const std::filesystem::path chosen(path);
    const std::string bareName = chosen.filename().string();
    // A path that ends in a separator, such as "out/", has no last part and gives no name to write
    // to.
    if (bareName.empty()) {
        LogStream(LogTargets::System.Info) << "...saving canceled\n";
        return;
    }
    auto endsInKiv = [](const std::string& text) {
        // The length is tested first because size() - 4 would wrap round for a shorter text.
        return text.size() > 3 && text.compare(text.size() - 4, 4, ".kiv") == 0;
    };
    // "out/walk" and "out/walk.kiv" lead to the same result: base path "out/walk", main file
    // "walk.kiv" and base name "walk".
    m_exportBasePath = endsInKiv(path) ? path.substr(0, path.size() - 4) : path;
    m_exportMainName = endsInKiv(bareName) ? bareName : bareName + ".kiv";
    m_exportBaseName = endsInKiv(bareName) ? bareName.substr(0, bareName.size() - 4) : bareName;
    // The list belongs to one export, so paths from an earlier one are dropped first.
    m_exportPaths.clear();
    // The reader of the load is gone and its samples were released, so the file is opened and read
    // again.
    ReadFile(ReadMode::Export);
}

// Gathers what the writer needs into one settings object, so that WriteC3DExport works without
// access to this class. Names and settings come from the members, the samples from the reader.
void KivInputC3D::WriteExport(const c3dreader& reader) {
    C3DExportSettings settings;
    settings.basePath = m_exportBasePath;
    settings.baseName = m_exportBaseName;
    settings.mainName = m_exportMainName;
    settings.objectName = std::string(GetName().GetView());
    settings.readAllData = m_readAllData->IsOn();
    settings.constructModel = m_constructModel->IsOn();
    settings.pointsScale = m_pointsScale->Data()[0];
    // Maps each text from the file to its valid name. The same text always gives the same name, so
    // it does no harm that emplace keeps only the first entry. Names are not made unique here.
    auto addValidName = [&](const std::string& text) {
        settings.validNames.emplace(text, MakeValidName(text));
    };
    for (const RUzod::DataIO::C3DEvent& event : reader.events)
        addValidName(std::string(event.label, strnlen(event.label, sizeof(event.label))));
    for (const RUzod::DataIO::C3DGroup& group : reader.groups)
        addValidName(group.name);
    for (const C3DParameter& parameter : reader.parameters)
        addValidName(parameter.name);
    // Points and channels keep the names of their folders and outputs at load, so that the
    // exported model names them alike and two equal labels do not declare one name twice.
    for (std::int32_t j = 0; j < m_pointLabels->Data().GetCount(); ++j)
        settings.pointLabels.emplace_back(m_pointLabels->GetStringAt(j).GetView());
    for (std::int32_t k = 0; k < m_analogLabels->Data().GetCount(); ++k)
        settings.analogLabels.emplace_back(m_analogLabels->GetStringAt(k).GetView());
    // Which points are markers is taken from the folders of the load.
    for (const KivFolder* folder : m_markerFolders)
        settings.markerNames.emplace_back(folder->GetName().GetView());
    settings.markerDraw = m_markerDraw->IsOn();
    for (std::size_t i = 0; i < 3; ++i) {
        settings.markerScaleXYZ[i] = m_markerScaleXYZ->Data()[static_cast<std::int32_t>(i)];
        settings.markerRGB[i] = m_markerRGB->Data()[static_cast<std::int32_t>(i)];
    }
    // Type and order are those settled for this file at load, so a shortened spline order or a
    // constant position carries over to the export.
    settings.interpolationType = std::string(m_interPolType->GetFirstStateName().GetView());
    settings.bsplineOrder = m_bsplineOrder;
    // The writer returns a text when it fails, and that ends the export with a fatal report
    // against the file name member.
    if (const std::optional<std::string> failure = WriteC3DExport(reader, settings, m_exportPaths))
        Report(*failure, true);
}
