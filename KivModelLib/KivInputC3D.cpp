/*
 * Loads a C3D motion file, or a ".trc" file through a derived reader, and turns its contents into
 * members of the model object. AfterDeclaredCreation evaluates the settings and then calls
 * ReadFile, which opens the file, builds the header, the labels and the parameter groups, and, if
 * asked to, reads the samples and builds the outputs. The labels must come before the samples,
 * because they name the point and analog outputs and help decide which points are markers. Texts
 * from the file pass through MakeValidName before they name a member, and a counter keeps equal
 * names apart.
 */
#include "KivModelLib/KivInputC3D.h"

#include "KivModelLib/C3DNames.h"

#include "KivStd/KivOutputFloat.h"
#include "KivStd/KivOutputFolder.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FileMessages.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "RUzod/c3dreader.h"
#include "RUzod/c3dreader_trc.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

using RUzod::DataIO::C3DParameter;
using RUzod::DataIO::c3dreader;

namespace {

// The given state is a default: the member is optional, so the model may set its own.
KivSwitchVar* MakeSwitch(KivFolder* owner, const char* name, bool on) {
    auto* flag = CreateMember<KivSwitchVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
    flag->SetOn(on);
    return flag;
}

// For members that the load fills itself and that the model may not initialise.
template <typename T> T* MakeDenied(KivFolder* owner, const std::string& name) {
    return CreateMember<T>(owner, name.c_str(), InitDemand::Denied, EvalMoment::Const);
}

KivStringVar* MakeText(KivFolder* owner, const char* name, const std::string& text) {
    auto* value = MakeDenied<KivStringVar>(owner, name);
    value->SetStringAt(ACollectedStr::Collect(text.c_str()), 0);
    return value;
}

template <typename T> T* MakeNumber(KivFolder* owner, const char* name, double number) {
    auto* value = MakeDenied<T>(owner, name);
    value->Data()[0] = number;
    return value;
}

// These variables have no owner folder, so they do not appear as members of the model; the unique
// pointer alone keeps them alive.
template <typename T> std::unique_ptr<T> MakeLinkVariable(const char* name) {
    return std::make_unique<T>(nullptr, ACollectedStr::Collect(name),
                               MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal));
}

// A name not yet taken in the folder: the name itself, else the name followed by the separator
// and the first free counter from 1.
std::string FreeMemberName(KivFolder* folder, const std::string& name, const std::string& separator) {
    std::string candidate = name;
    // The counter is added to the original name, not to the last candidate: if "Start" and
    // "Start_1" are taken, the next try is "Start_2".
    for (int counter = 1; folder->FindMember(candidate) != nullptr; ++counter)
        candidate = name + separator + std::to_string(counter);
    return candidate;
}

// C3D arrays run fastest along their first dimension, the values here along their last. Reversing
// the shape, {4, 10} to {10, 4}, lets the elements be copied in their flat order without
// rearranging them.
std::vector<std::int32_t> ReversedDimensions(const C3DParameter& parameter) {
    std::vector<std::int32_t> shape(parameter.dimensions.rbegin(), parameter.dimensions.rend());
    return shape;
}

} // namespace

KivInputC3D::KivInputC3D(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDataFileBase(owner, name, std::move(spec)),
      m_readAllData(MakeSwitch(this, "ReadAllDataOnOff", true)),
      m_truncateNames(MakeSwitch(this, "TruncateExtraCharsInNamesOnOff", true)),
      m_makeNameUnique(
          CreateMember<KivStringVar>(this, "MakeNameUniqueStr", InitDemand::Optional, EvalMoment::Const)),
      m_pointsScale(CreateMember<KivVar>(this, "PointsScaleFactor", InitDemand::Optional, EvalMoment::Const)),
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
      m_searchAndReplace(
          CreateMember<KivString>(this, "SearchAndReplace", InitDemand::Optional, EvalMoment::Const)) {
    // These defaults stand for settings the model leaves out, so they have to be in place before
    // AfterDeclaredCreation evaluates the settings.
    m_makeNameUnique->SetStringAt(ACollectedStr::Collect("_"), 0);
    m_pointsScale->Data()[0] = 1.0;
    m_markerIndices->Data().SetDimensions(std::vector<std::int32_t>{0});
    m_markerLabels->Data().SetDimensions(std::vector<std::int32_t>{0});
    // Each row is a pair of search text and replacement; with no rows MakeValidName replaces
    // nothing.
    m_searchAndReplace->Data().SetDimensions(std::vector<std::int32_t>{0, 2});
}

KivInputC3D::~KivInputC3D() = default;

void KivInputC3D::AfterDeclaredCreation() {
    KivDataFileBase::AfterDeclaredCreation();
    // Two separate variables with the same name: one drives the abscissa of the points, the other
    // that of the analog data.
    m_pointSample = MakeLinkVariable<KivVar>("Sample");
    m_analogSample = MakeLinkVariable<KivVar>("Sample");
    m_dummyVar = MakeLinkVariable<KivVar>("DummyVar");
    m_dummyVec3 = MakeLinkVariable<KivVec3>("DummyVec3");
    m_dummyVector = MakeLinkVariable<KivVector>("DummyVector");
    // One element for each of the seven camera bits that BuildPointsAndAnalog unpacks.
    m_dummyVector->Data().SetDimensions(std::vector<std::int32_t>{7});
    // The load below runs during creation and needs these values at once, so they are evaluated
    // early. A further setting that the load reads belongs in this list.
    for (KivValue* setting : std::initializer_list<KivValue*>{
             &GetFileName(), m_readAllData, m_truncateNames, m_makeNameUnique, m_pointsScale, m_useAllPoints,
             m_useCamMask, m_markerIndices, m_markerLabels, m_searchAndReplace})
        setting->EvaluateAsPreprocessorVariable();
    // Must be set before the load, or MakeValidName would write a space as its character code,
    // "_32_".
    m_charMap[' '] = "_";
    ReadFile(ReadMode::Load);
}

// The message is tied to the file name setting and carries no line number.
void KivInputC3D::Report(const std::string& text, bool fatal) const {
    AErrorInFile(static_cast<const KivObject*>(&GetFileName()), text.c_str(), std::nullopt,
                 fatal ? AUsrIO::FatalError : AUsrIO::Error)
        .Report(__FILE__, __LINE__);
}

void KivInputC3D::ReadFile(ReadMode) {
    const std::string fileName(GetFileName().GetFileName().GetView());
    // The comparison is exact, including case, and needs at least four characters, so that the
    // position passed to compare cannot wrap below zero.
    const bool trc = fileName.size() >= 4 && fileName.compare(fileName.size() - 4, 4, ".trc") == 0;
    std::unique_ptr<c3dreader> reader =
        trc ? std::make_unique<RUzod::DataIO::c3dreader_trc>() : std::make_unique<c3dreader>();
    // The reader answers with its failure and keeps it in lastError; either stops the load.
    auto stopOnFailure = [&](const t_ErrVal& failure) {
        if (failure.IsError())
            Report(failure.what(), true);
        if (reader->lastError.IsError())
            Report(reader->lastError.what(), true);
    };
    stopOnFailure(reader->OpenFile(fileName));
    // Warnings are reported as plain errors and the load goes on.
    for (const t_ErrVal& warning : reader->warnings)
        Report(warning.what(), false);
    BuildHeaderFolder(*reader);
    BuildLabelsAndGroups(*reader);
    // With the switch off the object still has its header, labels and groups, but no point or
    // analog folders.
    if (!m_readAllData->IsOn())
        return;
    stopOnFailure(reader->ReadData(false));
    BuildPointsAndAnalog(*reader);
}

// Works in a fixed order: replacements, trimming, a leading underscore, then character by
// character. With the default settings "1st Toe " loses its last space, gets "_" before the digit
// and "_" for the inner space, and becomes "_1st_Toe".
std::string KivInputC3D::MakeValidName(const std::string& text) const {
    std::string s = text;
    const int rows = m_searchAndReplace->Data().GetCount() / 2;
    // Rows apply in order, so a later row does see what an earlier one put in.
    for (int row = 0; row < rows; ++row) {
        const std::string search(m_searchAndReplace->GetStringAt(2 * row).GetView());
        const std::string replacement(m_searchAndReplace->GetStringAt(2 * row + 1).GetView());
        // An empty search text would match at every position without moving forward, and the loop
        // below would not end.
        if (search.empty())
            continue;
        // One pass from left to right over the text as it was: a replacement is never searched.
        std::string replaced;
        for (std::size_t at = 0;;) {
            const std::size_t found = s.find(search, at);
            // Adds the text between the last match and this one, or the whole rest when there is
            // no further match. Replacing "a" by "aa" in "aab" gives "aaaab".
            replaced.append(s, at, found == std::string::npos ? std::string::npos : found - at);
            if (found == std::string::npos)
                break;
            replaced += replacement;
            at = found + search.size();
        }
        s = std::move(replaced);
    }
    // A text made of spaces alone becomes empty here, since npos + 1 is 0, and ends up as
    // "NoName".
    if (m_truncateNames->IsOn())
        s.erase(s.find_last_not_of(' ') + 1);
    std::string out;
    // Checked after the replacements and the trimming, because these can change which character
    // comes first.
    if (!s.empty() && s[0] >= '0' && s[0] <= '9')
        out = "_";
    // A character that is neither allowed nor mapped is written as its code between underscores:
    // "A-B" becomes "A_45_B".
    for (const char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
            out += c;
        else if (const auto mapped = m_charMap.find(c); mapped != m_charMap.end())
            out += mapped->second;
        else
            out += "_" + std::to_string(static_cast<int>(static_cast<std::int8_t>(c))) + "_";
    }
    // Different texts can give the same name, as "A B" and "A_B" do, so callers have to make the
    // result unique themselves.
    return out.empty() ? std::string("NoName") : out;
}

void KivInputC3D::BuildHeaderFolder(const c3dreader& reader) {
    auto* header = MakeDenied<KivFolder>(this, "Header");
    // Any other processor code leaves the file type as an empty text.
    const char* fileType = reader.processorType == 84   ? "PC"
                           : reader.processorType == 85 ? "DEC"
                           : reader.processorType == 86 ? "MIPS"
                                                        : "";
    MakeText(header, "FileType", fileType);
    // The sign of the scale factor tells how the samples are stored: a positive one means
    // integers, otherwise they are floating point numbers.
    MakeText(header, "DataType", reader.scaleFactor > 0.0f ? "INT" : "REAL");
    MakeText(header, "DataSign", reader.analogUnsigned ? "UNSIGNED" : "SIGNED");
    MakeNumber<KivVar>(header, "No3DPoints", reader.pointCount);
    MakeNumber<KivIntVar>(header, "TotalNoAnalogMeas", reader.analogValuesPerFrame);
    MakeNumber<KivIntVar>(header, "FirstFrameNo", reader.firstFrame);
    MakeNumber<KivIntVar>(header, "LastFrameNo", reader.lastFrame);
    MakeNumber<KivIntVar>(header, "NoAnalogSamplesPer3DFrame", reader.analogSamplesPerFrame);
    MakeNumber<KivVar>(header, "VideoFrameRate", reader.frameRate);
    auto* events = MakeDenied<KivFolder>(header, "Events");
    const std::string separator(m_makeNameUnique->GetStringAt(0).GetView());
    for (const RUzod::DataIO::C3DEvent& event : reader.events) {
        // The label is a field of fixed size that may fill its last byte, so the length is limited
        // to the field and no closing zero is needed.
        const std::string label(event.label, strnlen(event.label, sizeof(event.label)));
        // Events of one kind often share a label: with the default separator a second "Foot
        // Strike" becomes "Foot_Strike_1".
        auto* folder = MakeDenied<KivFolder>(events, FreeMemberName(events, MakeValidName(label), separator));
        MakeText(folder, "DisplayFlag", event.displayed ? "ON" : "OFF");
        MakeNumber<KivVar>(folder, "EventTime", event.time);
    }
}

void KivInputC3D::BuildLabels(const std::vector<C3DParameter*>& parameters, int count,
                              KivStringArray& original, KivStringArray& labels) {
    original.Data().SetDimensions(std::vector<std::int32_t>{count});
    labels.Data().SetDimensions(std::vector<std::int32_t>{count});
    const std::string separator(m_makeNameUnique->GetStringAt(0).GetView());
    std::vector<std::string> names;
    // A label list can continue over several parameters, and this counts the labels still to be
    // taken. For 300 labels in two parameters of 255 each, the first gives 255 and the second
    // min(45, 255) = 45.
    int remaining = count;
    for (const C3DParameter* parameter : parameters) {
        // A label parameter needs two dimensions, the label length and the number of labels;
        // others are skipped.
        if (parameter == nullptr || parameter->dimensions.size() < 2)
            continue;
        const std::size_t length = parameter->dimensions[0];
        const int c = std::min<int>(remaining, parameter->dimensions[1]);
        for (int k = 0; k < c; ++k) {
            // Labels lie one after the other without separators: with length 4, label 2 starts at
            // character 8. If the text ends early, the label is cut short or stays empty.
            const std::size_t start = static_cast<std::size_t>(k) * length;
            std::string raw;
            if (start < parameter->charValues.size())
                raw.assign(parameter->charValues.data() + start,
                           std::min(length, parameter->charValues.size() - start));
            // Labels padded with zero bytes (as text-file readers store them) end at the first.
            raw.erase(std::min(raw.size(), raw.find('\0')));
            // The counter goes on the cleaned name, so two empty labels become "NoName" and
            // "NoName_1". The unchanged text is kept beside it in the other array.
            const std::string base = MakeValidName(raw);
            std::string name = base;
            for (int counter = 1; std::find(names.begin(), names.end(), name) != names.end(); ++counter)
                name = base + separator + std::to_string(counter);
            // The index runs on across parameters, so both arrays and the names seen so far stay
            // in step.
            const int j = static_cast<int>(names.size());
            original.SetStringAt(ACollectedStr::Collect(raw.c_str()), j);
            labels.SetStringAt(ACollectedStr::Collect(name.c_str()), j);
            names.push_back(std::move(name));
        }
        remaining -= c;
    }
}

void KivInputC3D::BuildParameterData(KivFolder* folder, const C3DParameter& parameter) {
    const bool dimensioned = !parameter.dimensions.empty();
    // This count follows from the dimensions; the stored values may be fewer, which is why each
    // branch checks the index before it reads one.
    const std::size_t count = parameter.ElementCount();
    // The code is the size of one element in bytes, with -1 for characters.
    switch (parameter.type) {
    case -1: {
        auto* data = MakeDenied<KivString>(folder, c3dnames::Data.GetString());
        // A parameter without dimensions is a single value; here it is one character, or an empty
        // text if nothing is stored.
        if (!dimensioned) {
            data->Data().SetDimensions(std::vector<std::int32_t>{});
            const std::string first =
                parameter.charValues.empty() ? std::string() : std::string(1, parameter.charValues[0]);
            data->SetStringAt(ACollectedStr::Collect(first.c_str()), 0);
            break;
        }
        // Each character becomes an element of its own: ten labels of length 4 give a 10 by 4
        // array of one-character strings, not ten strings.
        data->Data().SetDimensions(ReversedDimensions(parameter));
        for (std::size_t i = 0; i < count && i < parameter.charValues.size(); ++i)
            data->SetStringAt(ACollectedStr::Collect(std::string(1, parameter.charValues[i]).c_str()),
                              static_cast<int>(i));
        break;
    }
    case 1:
    case 2: {
        // Reads bytes as signed numbers, so 0xFF gives -1, and answers 0 for an element that is
        // not stored.
        auto element = [&](std::size_t i) -> int {
            if (parameter.type == 1)
                return i < parameter.charValues.size() ? static_cast<std::int8_t>(parameter.charValues[i])
                                                       : 0;
            return i < parameter.int16Values.size() ? parameter.int16Values[i] : 0;
        };
        // A single value becomes a scalar variable instead of an array with one element.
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
        // As for the integers, an element that is not stored reads as 0.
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
    // A parameter of another type keeps its ID, lock and description but gets no "Data".
    default:
        break;
    }
}

void KivInputC3D::BuildLabelsAndGroups(const c3dreader& reader) {
    // Fills the label arrays that BuildPointsAndAnalog and IsMarker read later.
    BuildLabels(reader.pointLabelParameters, reader.pointCount, *m_pointLabelsOriginal, *m_pointLabels);
    BuildLabels(reader.analogLabelParameters, reader.analogChannelCount, *m_analogLabelsOriginal,
                *m_analogLabels);
    auto* groups = MakeDenied<KivFolder>(this, c3dnames::Groups.GetString());
    const std::string separator(m_makeNameUnique->GetStringAt(0).GetView());
    // Groups and parameters share these three members. The id is narrowed to a signed byte, so 255
    // would show as -1, and a missing description gives an empty text.
    auto describe = [](KivFolder* folder, int id, bool locked, bool hasDescription, const std::string& text) {
        MakeNumber<KivIntVar>(folder, c3dnames::ID.GetString(), static_cast<std::int8_t>(id));
        MakeText(folder, c3dnames::Locked.GetString(), c3dnames::LockText(locked ? 1 : 0).GetString());
        MakeText(folder, c3dnames::Description.GetString(), hasDescription ? text : std::string());
    };
    for (const RUzod::DataIO::C3DGroup& group : reader.groups) {
        auto* folder =
            MakeDenied<KivFolder>(groups, FreeMemberName(groups, MakeValidName(group.name), separator));
        describe(folder, group.id, group.locked, group.hasDescription, group.description);
        for (const C3DParameter& parameter : reader.parameters) {
            // Groups carry the negative of the id their parameters use: group -3 takes the
            // parameters with id 3.
            if (parameter.groupId != -group.id)
                continue;
            // Names have to be unique within their own group; two groups may each have a "Labels".
            auto* member = MakeDenied<KivFolder>(
                folder, FreeMemberName(folder, MakeValidName(parameter.name), separator));
            describe(member, parameter.groupId, parameter.locked, parameter.hasDescription,
                     parameter.description);
            BuildParameterData(member, parameter);
        }
    }
}

// A point is a marker as soon as one of the tests passes: the switch for all points, the camera
// mask, the index list or the label list.
bool KivInputC3D::IsMarker(const c3dreader& reader, int point) const {
    if (m_useAllPoints->IsOn())
        return true;
    if (m_useCamMask->IsOn())
        for (const RUzod::DataIO::C3DPointSample& sample : reader.points[point].samples)
            if (sample.cameras != 0 && static_cast<std::uint8_t>(sample.cameras) != 255)
                return true;
    // The indices in the model count from 0, as the points do here.
    for (int i = 0; i < m_markerIndices->Data().GetCount(); ++i)
        if (static_cast<int>(m_markerIndices->Data()[i]) == point)
            return true;
    // Compared with the cleaned and unique label, so the model has to list "_1st_Toe" and not "1st
    // Toe".
    const ACollectedStr label = m_pointLabels->GetStringAt(point);
    for (int i = 0; i < m_markerLabels->Data().GetCount(); ++i)
        if (m_markerLabels->GetStringAt(i).GetView() == label.GetView())
            return true;
    return false;
}

// The output is created in "where", which may be a subfolder, but registered with "folder", whose
// abscissa it shares. "shape" stands for one row: a vector of three for positions, a scalar for
// residuals.
KivOutputFloat* KivInputC3D::AddOutput(KivOutputFolder* folder, KivFolder* where, const char* name,
                                       KivValue* shape, EvalMoment moment, const char* description) {
    auto* output = CreateMember<KivOutputFloat>(where, name, InitDemand::Denied, moment);
    output->SetDescription(description);
    folder->RegisterOutput(output, shape);
    return output;
}

void KivInputC3D::BuildPointsAndAnalog(const c3dreader& reader) {
    // Both ends count: frames 1 to 100 are 100 rows. A last frame before the first gives 0 rows,
    // not a negative number.
    const int frames = std::max(0, reader.lastFrame - reader.firstFrame + 1);
    // Values per frame divided by channels are the samples per frame: 24 values in 6 channels over
    // 100 frames make 4 * 100 = 400 rows. The test for channels also avoids a division by zero.
    const int analogRows =
        reader.analogChannelCount > 0 ? reader.analogValuesPerFrame / reader.analogChannelCount * frames : 0;
    auto makeOutputFolder = [&](const char* name, KivVar* sample, int rows) {
        auto* folder = MakeDenied<KivOutputFolder>(this, name);
        KivAbscissaFolder& abscissa = folder->GetAbscissaFolder();
        KivOutputFloat* output = abscissa.AddAbscissa(sample, nullptr);
        folder->SelectAbscissaOf(sample);
        // Fixes the number of rows on the abscissa; the outputs get their storage from it later,
        // in SizeOutputs.
        abscissa.SetDimensionSize(abscissa.IndexOfOutput(output), rows);
        return folder;
    };
    KivOutputFolder* points = makeOutputFolder(c3dnames::Points.GetString(), m_pointSample.get(), frames);
    auto* markers = MakeDenied<KivFolder>(points, c3dnames::Markers.GetString());
    auto* processed = MakeDenied<KivFolder>(points, "ProcessedData");
    KivOutputFolder* analog = makeOutputFolder("Analog", m_analogSample.get(), analogRows);
    auto* data = MakeDenied<KivFolder>(analog, "Data");
    auto* filtered = MakeDenied<KivFolder>(analog, "DataFiltered");

    // The header's count may differ from the points actually read, so the smaller one limits the
    // loops.
    const int pointCount = std::min<int>(reader.pointCount, static_cast<int>(reader.points.size()));
    std::vector<std::array<KivOutputFloat*, 4>> pointOutputs;
    for (int j = 0; j < pointCount; ++j) {
        const bool marker = IsMarker(reader, j);
        const std::string name(m_pointLabels->GetStringAt(j).GetView());
        // BuildLabels has already made the labels unique, so no free name is looked for here.
        auto* folder = MakeDenied<KivFolder>(marker ? markers : processed, name);
        // This list keeps every point in file order, while the next line sorts the same folders
        // into markers and the rest.
        m_pointFolders.push_back(folder);
        (marker ? m_markerFolders : m_processedFolders).push_back(folder);
        // The order of the four outputs must match the names they are unpacked into where the
        // samples are copied below.
        pointOutputs.push_back({
            AddOutput(points, folder, c3dnames::Pos.GetString(), m_dummyVec3.get(), EvalMoment::Const,
                      "Point motion imported from the C3D file."),
            AddOutput(points, folder, c3dnames::Residual.GetString(), m_dummyVar.get(), EvalMoment::Const,
                      "Residual values imported from the C3D file."),
            AddOutput(points, folder, c3dnames::CamMask.GetString(), m_dummyVector.get(), EvalMoment::Const,
                      "Camera mask data imported from the C3D file."),
            AddOutput(points, folder, c3dnames::Sign.GetString(), m_dummyVar.get(), EvalMoment::Const,
                      "Sign-bit value imported from the C3D file."),
        });
    }
    const int channelCount =
        std::min<int>(reader.analogChannelCount, static_cast<int>(reader.analogChannels.size()));
    for (int k = 0; k < channelCount; ++k) {
        const std::string name(m_analogLabels->GetStringAt(k).GetView());
        m_analogOutputs.push_back(AddOutput(analog, data, name.c_str(), m_dummyVar.get(), EvalMoment::Const,
                                            "Analog data imported from the C3D file."));
    }

    for (KivOutputFolder* folder : {points, analog}) {
        // Comes after all outputs are registered and before any value is written, so that the
        // element indices used below exist.
        folder->SizeOutputs();
        KivAbscissaFolder& abscissa = folder->GetAbscissaFolder();
        abscissa.SetStateIndexToLast();
        const int rows = abscissa.GetDimensionSizes().empty() ? 0 : abscissa.GetDimensionSizes()[0];
        KivOutputFloat* sample = abscissa.GetAbscissaAt(0);
        for (int i = 0; i < rows; ++i) {
            abscissa.SetIndexComponent(0, i);
            // The loop serves both folders, so both sample variables are set, whichever of them
            // the current abscissa uses.
            m_pointSample->Data()[0] = reader.firstFrame + i;
            m_analogSample->Data()[0] = reader.firstFrame + i;
            abscissa.RecordRow(abscissa.GetCurrentRow());
            sample->Data()[i] = reader.firstFrame + i;
        }
    }

    // The scale applies to the positions; residuals and analog values are copied without it.
    const double scale = m_pointsScale->Data()[0];
    for (int j = 0; j < pointCount; ++j) {
        const auto& samples = reader.points[j].samples;
        const auto& [pos, residual, camMask, sign] = pointOutputs[j];
        // A point with fewer samples than frames fills just its first rows.
        for (int i = 0; i < frames && i < static_cast<int>(samples.size()); ++i) {
            const RUzod::DataIO::C3DPointSample& s = samples[i];
            // Each row holds x, y and z side by side, so frame 2 uses elements 6 to 8.
            pos->Data()[3 * i] = static_cast<double>(s.x) * scale;
            pos->Data()[3 * i + 1] = static_cast<double>(s.y) * scale;
            pos->Data()[3 * i + 2] = static_cast<double>(s.z) * scale;
            residual->Data()[i] = s.residual;
            // Bit k of the mask goes to column k: a mask of 5 gives 1, 0, 1, 0, 0, 0, 0. The
            // eighth bit is left out, as it is the sign handled next.
            for (int k = 0; k < 7; ++k)
                camMask->Data()[7 * i + k] = (static_cast<std::uint8_t>(s.cameras) >> k) & 1;
            // Takes the byte as a signed number: 5 gives 1, -123 (the same low bits with the top
            // bit set) gives -1, and an empty mask gives 0.
            sign->Data()[i] = s.cameras > 0 ? 1.0 : s.cameras < 0 ? -1.0 : 0.0;
        }
    }
    for (int k = 0; k < channelCount; ++k) {
        // A channel's samples run on over all frames in one list, so the row is the sample index
        // itself; the loop stops at the shorter of the two.
        const std::vector<float>& samples = reader.analogChannels[k].samples;
        for (int s = 0; s < analogRows && s < static_cast<int>(samples.size()); ++s)
            m_analogOutputs[k]->Data()[s] = samples[s];
    }
    (void)filtered;
}
