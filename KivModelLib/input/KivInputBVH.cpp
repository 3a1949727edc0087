/*
 * Reads a BVH motion file into header values and per-joint motion series and, if asked, builds a
 * stick-figure model driven by them, with virtual markers. AfterDeclaredCreation evaluates the
 * settings and calls Build, which flattens the joint tree into m_records, parents before children;
 * the later passes rely on that order. UpdateData then carries the numbers along: Motion is posed
 * through the model into ProcessedMotion, filtered into FilteredMotion and copied into the
 * function that drives the joints. Compatibility mode changes the layout of the series, the choice
 * of filters and the kind of driver, so index calculations must ask for it.
 */
#include "KivModelLib/input/KivInputBVH.h"

#include "KivModelLib/input/BVHNames.h"
#include "KivModelLib/input/KivVirtualMarkerBVH.h"
#include "KivModelLib/input/ModelBuildSupport.h"
#include "KivModelLib/joints/KivKinDriver.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/joints/KivKinEqInterPolDriver.h"
#include "KivModelLib/mechanics/KivDrawRefFrame.h"
#include "KivModelLib/mechanics/KivDrawSeg.h"
#include "KivModelLib/mechanics/KivKinLinear.h"
#include "KivModelLib/mechanics/KivKinMeasureOrg.h"
#include "KivModelLib/mechanics/KivKinRotational.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/studies/KivKinStudy.h"

#include "KivStd/functions/KivFunButterworthFilter.h"
#include "KivStd/functions/KivFunInterpol.h"
#include "KivStd/functions/KivFunLinFilter.h"
#include "KivStd/functions/KivInterPolType.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FileMessages.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "RUzod/dataio/CBVHReader.h"
#include "RUzod/linalg/EulerParameters.h"
#include "core/LogStream.h"
#include "core/LogTarget.h"
#include "core/TextEncoding.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>

using modelbuild::MarkDefined;
using modelbuild::MemberOf;
using modelbuild::SetNumbers;
using RUzod::DataIO::CBVHJoint;
using RUzod::DataIO::CBVHReader;

const char* const DeprecatedMarkerNamesNote =
    "Defining virtual markers by 'MarkerNames' is deprecated from Kivano version v.7.3. Please create "
    "virtual markers by class 'KivVirtualMarkerBVH' in the 'Markers' folder.";
const char* const DeprecatedFunctionalityNote = "This functionality is deprecated from ZRT v7.3.";

namespace {

// Positions in the state table of KivInterPolType, used as indices by SetInterPolType; they have
// to follow the order of that table.
constexpr int kConstantValue = 0;
constexpr int kBspline = 3;

KivSwitchVar* MakeSwitch(KivFolder* owner, const char* name, bool on, EvalMoment moment = EvalMoment::Const) {
    auto* flag = CreateMember<KivSwitchVar>(owner, name, InitDemand::Optional, moment);
    flag->SetOn(on);
    return flag;
}

// The number is passed as a double for integer settings too; the element assignment converts it,
// so an integer setting should be given a whole number.
template <typename T> T* MakeSetting(KivFolder* owner, const char* name, double value) {
    auto* setting = CreateMember<T>(owner, name, InitDemand::Optional, EvalMoment::Const);
    setting->Data()[0] = value;
    return setting;
}

// Makes a member that the code fills and the model text may not set, such as the header values,
// the series and the parts of the model.
template <typename T>
T* MakeDenied(KivFolder* owner, const std::string& name, EvalMoment moment = EvalMoment::Const) {
    return CreateMember<T>(owner, name.c_str(), InitDemand::Denied, moment);
}

// The pointer may name a linear filter or the None object. PointedFilter turns None into a null
// filter, which means that the data is copied unfiltered.
KivObjectPtrVar* MakeFilterPointer(KivFolder* owner, const char* name) {
    auto* pointer = CreateMember<KivObjectPtrVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
    pointer->AllowClass(KivFunLinFilterBase::GetRuntimeClass());
    pointer->AllowClass(KivObjectPtrNone::GetRuntimeClass());
    return pointer;
}

// Compares the whole name without regard to case, so "Zrotation" and "ZROTATION" both count. The
// cast to unsigned char is needed because toupper is undefined for negative character values,
// which bytes above 127 can be.
bool IsRotationChannel(const std::string& name) {
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper == "XROTATION" || upper == "YROTATION" || upper == "ZROTATION";
}

// The value moved by whole multiples of `period` towards `previous`: added while that brings it
// closer, then subtracted while that does.
double MoveTowards(double value, double previous, double period) {
    // With a period of 6.283, a value of 3.5 and a previous value of -3.0 are 6.5 apart; one
    // subtraction gives -2.783, which is 0.217 away, and the next would be worse. The comparison
    // is strict, so a value exactly half a period away stays where it is and the loops end.
    while (std::abs(value - previous) > std::abs(value - previous + period))
        value += period;
    while (std::abs(value - previous) > std::abs(value - previous - period))
        value -= period;
    return value;
}

// A one-element value holding the state of that number; nothing while the states are missing.
void SetInterPolType(KivInterPolType& type, int state) {
    const KivEnumStateTable& states = KivInterPolType::GetInterPolStates();
    if (state < 0 || state >= static_cast<int>(states.size()))
        return;
    // An empty value has no element to write to, so it is first given the shape of a single
    // number.
    if (type.Data().GetCount() < 1)
        type.Data().SetDimensions(std::vector<std::int32_t>{});
    if (type.Data().GetCount() >= 1)
        type.Data()[0] = states[state];
}

// Copies as many elements as both series have, so neither is read or written past its end; further
// elements of a longer target keep their values.
void CopySeries(const KivFloat& from, KivFloat& to) {
    std::copy_n(from.Data().DoubleElements(), std::min(from.Data().GetCount(), to.Data().GetCount()),
                to.Data().DoubleElements());
}

// The joints below and with `root` in file order (each before its children).
std::vector<const CBVHJoint*> JointsInFileOrder(const CBVHJoint* root) {
    std::vector<const CBVHJoint*> joints;
    std::vector<const CBVHJoint*> pending;
    if (root != nullptr)
        pending.push_back(root);
    while (!pending.empty()) {
        const CBVHJoint* joint = pending.back();
        pending.pop_back();
        joints.push_back(joint);
        // Children go on the stack last to first, so that the first child is taken off next. A
        // root with children A and B, where A has a child A1, is visited as root, A, A1, B.
        for (auto child = joint->children.rbegin(); child != joint->children.rend(); ++child)
            pending.push_back(child->get());
    }
    return joints;
}

// The levels of the joint tree: 1 for a lone root, 0 for none.
int JointLevels(const CBVHJoint* root) {
    int levels = 0;
    std::vector<std::pair<const CBVHJoint*, int>> pending;
    if (root != nullptr)
        pending.emplace_back(root, 1);
    while (!pending.empty()) {
        const auto [joint, level] = pending.back();
        pending.pop_back();
        levels = std::max(levels, level);
        // The children need no reversing here, since the largest level does not depend on the
        // order of the visit. A root with a child and a grandchild gives 3.
        for (const auto& child : joint->children)
            pending.emplace_back(child.get(), level + 1);
    }
    return levels;
}

constexpr const char* kDummyNote =
    "This is a hidden dummy variable that only functions to define size of output "
    "containers (KivOutputFloat) such as 'Motion'";

} // namespace

// Creates the settings with their defaults and the folders that Build fills later; the file is not
// read yet. By default the whole file is used, because the start frame is 0 and a negative end
// frame stands for the last one.
KivInputBVH::KivInputBVH(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDataFileBase(owner, name, std::move(spec)),
      m_compatibilityMode(MakeSwitch(this, "CompatibilityMode_72", false)),
      m_translationScale(MakeSetting<KivVar>(this, "TranslationScale", 1.0)),
      m_rotationScale(MakeSetting<KivVar>(this, "RotationScale", 1.0)),
      m_startFrame(MakeSetting<KivIntVar>(this, "StartFrame", 0)),
      m_endFrame(MakeSetting<KivIntVar>(this, "EndFrame", -1)),
      m_startTime(MakeSetting<KivVar>(this, "StartTime", 0.0)),
      m_constructModel(MakeSwitch(this, "ConstructModelOnOff", true)),
      m_markerNames(
          CreateMember<KivStringArray>(this, "MarkerNames", InitDemand::Optional, EvalMoment::Const)),
      m_markerFilter(MakeFilterPointer(this, "MarkerFilter")),
      m_translationalFilter(MakeFilterPointer(this, "TranslationalDataFilter")),
      m_rotationalFilter(MakeFilterPointer(this, "RotationalDataFilter")),
      m_addTranslationsToOffset(MakeSwitch(this, "AddTranslationsToOffsetOnOff", false)),
      m_modelDraw(MakeSwitch(this, "ModelDrawOnOff", true)),
      m_modelDrawRGBs(CreateMember<KivRGBs>(this, "ModelDrawRGBs", InitDemand::Optional, EvalMoment::Const)),
      m_modelDrawScale(MakeSetting<KivVar>(this, "ModelDrawScale", 0.1)),
      m_interPolTypeMember(
          CreateMember<KivInterPolType>(this, "InterPolType", InitDemand::Optional, EvalMoment::Const)),
      m_interPolBsplineOrder(MakeSetting<KivIntVar>(this, "InterPolBsplineOrder", 4)),
      m_initialPosFrameNo(
          CreateMember<KivIntVar>(this, "InitialPos_FrameNo", InitDemand::Optional, EvalMoment::DesignVar)),
      m_translationalFilterIndex(MakeSetting<KivIntVar>(this, "TranslationalDataFilterIndex", 0)),
      m_rotationalFilterIndex(MakeSetting<KivIntVar>(this, "RotationalDataFilterIndex", 0)),
      m_rotation2PiFix(MakeSwitch(this, "Rotation2PiFixOnOff", true)),
      m_rotation1PiFix(MakeSwitch(this, "Rotation1PiFixOnOff", true)),
      m_rotationFixByModel(MakeSwitch(this, "RotationFixByModelOnOff", true, EvalMoment::DesignVar)),
      m_updInitialPos(KivIntVar::CreateMember(this, "UpdInitialPos", InitDemand::Denied,
                                              EvalMoment::DesignVar, AccessLevel::System)),
      m_header(MakeDenied<KivFolder>(this, "Header")), m_data(MakeDenied<KivOutputFolder>(this, "Data")),
      m_model(MakeDenied<KivFolder>(this, "Model")), m_markers(MakeDenied<KivOutputFolder>(this, "Markers")),
      m_filter(
          CreateMember<KivFunButterworthFilter>(this, "Filter", InitDemand::Optional, EvalMoment::Const)) {
    SetInterPolType(*m_interPolTypeMember, kBspline);
    m_initialPosFrameNo->Data()[0] = 0;
    m_updInitialPos->Data()[0] = 0;
    // A length of zero makes the count test in Build skip the creation of markers from names
    // unless the model gives some.
    m_markerNames->Data().SetDimensions(std::vector<std::int32_t>{0});
    // Markers are filtered by the object's own Filter unless the model points elsewhere. The
    // pointers for the translational and rotational data get no such default here.
    m_markerFilter->Data()[0].object = m_filter;
    m_globalRef = CreateMember<KivFixedRefFrame>(m_model, "GlobalRef", InitDemand::Denied, EvalMoment::Const);
    m_markerNames->GetMemberSpec().SetAccess(AccessLevel::Deprecated, DeprecatedMarkerNamesNote);
    // The data update starts its poses from GlobalRef, so the design of that frame has to be ready
    // first.
    GetUpdData().AddDependency(&m_globalRef->GetDesignCounter());
    GetUpdData().AddDependency(m_rotationFixByModel);
    // Initial positions are taken from the filtered motion at a chosen frame, so they are due
    // again after a change of the frame number or of the data. The segments' initial values depend
    // on this counter in turn.
    m_updInitialPos->AddDependency(m_initialPosFrameNo);
    m_updInitialPos->AddDependency(&GetUpdData());
    m_updInitialPos->SetEvaluationFunction(this, &KivInputBVH::UpdateInitialPositions);
    m_markers->GetExpectedMembers().Expect(KivVirtualMarkerBVH::GetRuntimeClass(), 0, 0, 0);
}

KivInputBVH::~KivInputBVH() = default;

// Evaluates the settings ahead of the normal evaluation, because their values decide which members
// Build creates. Compatibility mode comes first, since it decides the defaults of the angle fixes
// below.
void KivInputBVH::AfterDeclaredCreation() {
    KivDataFileBase::AfterDeclaredCreation();
    m_sample =
        std::make_unique<KivVar>(nullptr, ACollectedStr::Collect("Sample"),
                                 MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal));
    m_compatibilityMode->EvaluateAsPreprocessorVariable();
    m_compatibility = m_compatibilityMode->IsOn();
    if (!m_compatibility) {
        for (KivIntVar* index : {m_translationalFilterIndex, m_rotationalFilterIndex})
            index->GetMemberSpec().SetAccess(AccessLevel::Deprecated, DeprecatedFunctionalityNote);
        // Set before these switches are evaluated further down, so that this serves as the default
        // outside compatibility mode and a value from the model can still replace it.
        m_rotation2PiFix->SetOn(false);
        m_rotation1PiFix->SetOn(false);
    }
    m_startTime->EvaluateAsPreprocessorVariable();
    m_startFrame->EvaluateAsPreprocessorVariable();
    // The initial pose follows the start frame unless the model says otherwise. With a StartFrame
    // of 50 a default of 0 would lie outside the imported range and UpdateInitialPositions would
    // warn.
    m_initialPosFrameNo->Data()[0] = m_startFrame->Data()[0];
    for (KivValue* setting : std::initializer_list<KivValue*>{
             m_endFrame, m_constructModel, m_markerNames, m_addTranslationsToOffset, &GetFileName(),
             m_modelDrawRGBs, m_translationScale, m_rotationScale, m_modelDraw, m_modelDrawScale})
        setting->EvaluateAsPreprocessorVariable();
    m_interPolTypeMember->EvaluateAsPreprocessorVariable();
    // Kept as a copy, like the spline order below, because BuildFrameRange may have to change both
    // for short data while the user's settings stay as written.
    m_interPolType = m_interPolTypeMember->GetValue();
    m_interPolBsplineOrder->EvaluateAsPreprocessorVariable();
    m_bsplineOrder = m_interPolBsplineOrder->Data()[0];
    m_rotation2PiFix->EvaluateAsPreprocessorVariable();
    m_rotation1PiFix->EvaluateAsPreprocessorVariable();
    Build();
}

void KivInputBVH::ReportInFile(const std::string& text, int kind, std::optional<std::int64_t> line,
                               std::optional<std::int64_t> column) const {
    AErrorInFile(static_cast<const KivObject*>(&GetFileName()), text.c_str(), line,
                 static_cast<AUsrIO::MessageKind>(kind), column)
        .Report(__FILE__, __LINE__);
}

void KivInputBVH::Warn(KivObject* on, const char* text) const {
    KivErrorInObject_IncompleteCodedError(on, text, AUsrIO::ImportantWarning).Report(__FILE__, __LINE__);
}

// Undoes the scaling of a rotation value: with a RotationScale of 0.5 a series value of 10 gives
// back 20. The scale must not be zero.
double KivInputBVH::RotationScaleInverse(double x) const {
    return x / m_rotationScale->Data()[0];
}

double KivInputBVH::TranslationScaleInverse(double x) const {
    return x / m_translationScale->Data()[0];
}

// Collects the drawing colours, one per level of the joint tree. A list of shape {2, 3} gives two
// colours and a plain triple gives one. At least one colour results in each case, which
// BuildJointModel relies on when it indexes the list without a check.
void KivInputBVH::BuildColours() {
    m_colours.clear();
    const AFloatData& rgbs = m_modelDrawRGBs->Data();
    const std::vector<std::int32_t> shape = m_modelDrawRGBs->GetData()->GetDimensions()->SizeVector();
    if (shape.size() == 2 && shape[1] == 3 && shape[0] > 0) {
        for (int i = 0; i < shape[0]; ++i)
            m_colours.push_back({rgbs[3 * i], rgbs[3 * i + 1], rgbs[3 * i + 2]});
    } else if (shape.size() == 1 && shape[0] == 3) {
        m_colours.push_back({rgbs[0], rgbs[1], rgbs[2]});
    } else {
        // Any other shape falls back to one grey, which is also written into the setting so that
        // the member shows the colour in use.
        m_colours.push_back({0.65, 0.65, 0.65});
        m_modelDrawRGBs->Data().SetDimensions(std::vector<std::int32_t>{1, 3});
        for (int i = 0; i < 3; ++i)
            m_modelDrawRGBs->Data()[i] = 0.65;
    }
}

// Reads the file and builds what depends on it. The checks that end in a fatal error come before
// the first folder is made, so a refused file leaves no half-built tree behind.
void KivInputBVH::Build() {
    BuildColours();
    CBVHReader reader(1, true);
    const std::string path(GetFileName().GetFileName().GetView());
    const bool read = reader.Read(Utf8ToWide(path));
    // The reader can leave a text even when it succeeded, so the text is reported in both cases
    // and the return value decides how severe it is.
    if (reader.errorText != nullptr)
        ReportInFile(reader.errorText, read ? AUsrIO::Error : AUsrIO::FatalError);
    if (!read)
        return;
    if (reader.frameTime <= 0.0) {
        // Rates and frame times would be infinite or negative; nothing sensible can be built.
        ReportInFile(
            "The frame time of the BVH file must be larger than zero (\"Frame Time:\" line missing or "
            "not positive).",
            AUsrIO::FatalError);
        return;
    }
    const char* mismatch = "Number of frames specified in the file does not match the number of data lines.";
    const auto rows = static_cast<std::int64_t>(reader.rowCount);
    char text[512];
    // Five declared frames with eight data lines means that three lines are skipped; eight
    // declared with five lines means that five are used. A negative declared count raises neither
    // message. The casts to int match the %i of the format.
    if (reader.declaredFrames < rows && reader.declaredFrames >= 0) {
        std::snprintf(text, sizeof text,
                      "%s Only the specified %i frames are used, %i data lines are skipped.", mismatch,
                      static_cast<int>(reader.declaredFrames),
                      static_cast<int>(rows - reader.declaredFrames));
        ReportInFile(text, AUsrIO::Error);
    } else if (rows < reader.declaredFrames) {
        std::snprintf(text, sizeof text, "%s Only %i frames were found but %i were specified.", mismatch,
                      static_cast<int>(rows), static_cast<int>(reader.declaredFrames));
        ReportInFile(text, AUsrIO::Error);
    }
    // Every pass over the joints below keeps its own stack; the folder tree mirroring them is
    // bounded here, before anything of it is built.
    const int levels = JointLevels(reader.root.get());
    if (levels > kMaxJointLevels) {
        ReportInFile("The joints of the BVH file are nested " + std::to_string(levels) +
                         " levels deep; a BVH input takes at most " + std::to_string(kMaxJointLevels) +
                         " levels.",
                     AUsrIO::FatalError);
        return;
    }
    // With a model, every joint with channels must name distinct axes.
    const std::vector<const CBVHJoint*> joints =
        m_constructModel->IsOn() ? JointsInFileOrder(reader.root.get()) : std::vector<const CBVHJoint*>{};
    // Joints with index -1 have no channels and are passed over. With the model switched off the
    // list is empty, so unusual channel names are then no reason to refuse the file.
    if (std::any_of(joints.begin(), joints.end(), [](const CBVHJoint* joint) {
            return joint->index != -1 && !ParseChannelAxes(joint->channels).valid;
        })) {
        ReportInFile("Wrong format of the channels in the BVH file.", AUsrIO::FatalError);
        return;
    }
    m_frameTime = reader.frameTime;
    // The frame range has to be settled first, because the header values and the sizes of all
    // series are taken from it. The records are cleared before BuildData appends to them.
    BuildFrameRange(reader);
    m_records.clear();
    BuildHeader(reader);
    BuildData(reader);
    m_hierarchyText = reader.hierarchyText;
    // The axes are worked out for the records with channels. Without a model the result may be
    // invalid, but then no model code reads it.
    for (const auto& record : m_records)
        if (record->channelNames != nullptr)
            record->axes = ParseChannelAxes(record->channels);
    // BuildModel starts at record 0, so there has to be one. Markers from names come after it and
    // outside compatibility mode alone.
    if (m_constructModel->IsOn() && !m_records.empty()) {
        BuildModel();
        if (!m_compatibility && m_markerNames->Data().GetCount() > 0)
            CreateMarkersFromNames();
    }
    // The joints belong to the local reader and go with it at the end of this method, so the
    // records must not keep pointing at them.
    for (auto& record : m_records)
        record->joint = nullptr;
}

// Settles the first and last frame, both inclusive and counted as in the file. With 100 frames, a
// start of 10 and an end of -1, frames 10 to 99 are used, 90 in number. An end before the start is
// raised to the start and leaves a single frame.
void KivInputBVH::BuildFrameRange(const CBVHReader& reader) {
    const int n = static_cast<int>(reader.frameCount);
    m_firstFrame = std::max<int>(0, m_startFrame->Data()[0]);
    if (m_firstFrame >= n) {
        Warn(m_startFrame,
             "Start-frame value is larger than the number of frames. The last frame is selected.");
        m_firstFrame = n - 1;
    }
    const int end = m_endFrame->Data()[0];
    m_lastFrame = std::max(end >= 0 ? end : n - 1, m_firstFrame);
    if (m_lastFrame >= n) {
        Warn(m_endFrame, "End-frame value is larger than the number of frames. The last frame is selected.");
        m_lastFrame = n - 1;
    }
    m_frameCount = m_lastFrame - m_firstFrame + 1;
    // A single frame gives nothing to interpolate between, so the value is held constant.
    // Otherwise a spline order above the number of frames is lowered: three frames with order 4
    // use order 3.
    if (m_frameCount == 1) {
        m_interPolType = kConstantValue;
    } else if (m_frameCount < m_bsplineOrder) {
        Warn(
            m_interPolBsplineOrder,
            "The order of the B-spline interpolation cannot exceed the number of data points. The order used "
            "internally has been decreased to the amount of data points.");
        m_bsplineOrder = m_frameCount;
    }
}

void KivInputBVH::BuildHeader(const CBVHReader& reader) {
    // The null pointer passed in carries nothing but the type of the member to create; it is not
    // read.
    auto number = [&](auto* value, const char* name, double x) {
        using T = std::remove_pointer_t<decltype(value)>;
        MakeDenied<T>(m_header, name)->Data()[0] = x;
    };
    number(static_cast<KivIntVar*>(nullptr), "BVHJointsNo", static_cast<double>(reader.jointCount));
    // Counts the frames in use, whereas FramesNoInFile counts those the reader found.
    number(static_cast<KivIntVar*>(nullptr), "FramesNo", m_frameCount);
    number(static_cast<KivIntVar*>(nullptr), "FramesNoInFile", static_cast<double>(reader.frameCount));
    number(static_cast<KivFloatVar*>(nullptr), "FrameTime", reader.frameTime);
    number(static_cast<KivIntVar*>(nullptr), "FirstFrameNo", m_firstFrame);
    number(static_cast<KivIntVar*>(nullptr), "LastFrameNo", m_lastFrame);
    // The frame rate is the inverse of the frame time, so 0.01 gives 100. Build has already
    // refused a frame time of zero or less, so the division is defined.
    number(static_cast<KivFloatVar*>(nullptr), "VideoFrameRate", 1.0 / reader.frameTime);
}

// Creates the data folders and records of the joints and fills the Motion series. The order
// matters: the abscissa is chosen before the series are registered, the series get their size in
// FillFrameAbscissa, and ScaleChannels can write into them after that.
void KivInputBVH::BuildData(const CBVHReader& reader) {
    m_frameNumbers.resize(static_cast<std::size_t>(m_frameCount));
    m_frameTimes.resize(static_cast<std::size_t>(m_frameCount));
    // Frame numbers and times count from the beginning of the file, not of the range. With first
    // frame 10, a frame time of 0.01 and a StartTime of 2, the first entry is frame 10 at time
    // 2.1.
    for (int k = 0; k < m_frameCount; ++k) {
        m_frameNumbers[k] = m_firstFrame + k;
        m_frameTimes[k] = (m_firstFrame + k) * m_frameTime + m_startTime->Data()[0];
    }
    PrepareFrameAbscissa(*m_data, *m_sample);
    // Depth first in file order, so that the records keep the order of the data columns.
    struct Pending {
        const CBVHJoint* joint;
        KivFolder* parentFolder;
        int parent;
        int level;
    };
    std::vector<Pending> pending;
    if (reader.root)
        pending.push_back({reader.root.get(), m_data, -1, 0});
    while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        KivFolder* folder = BuildJointData(*next.joint, next.parentFolder, next.parent, next.level);
        // BuildJointData has just appended this joint's record, so the last index is its own; the
        // children keep it as their parent.
        const int self = static_cast<int>(m_records.size()) - 1;
        // Pushed in reverse so that the first child in the file comes off the stack next.
        for (auto child = next.joint->children.rbegin(); child != next.joint->children.rend(); ++child)
            pending.push_back({child->get(), folder, self, next.level + 1});
    }
    FillFrameAbscissa(*m_data, *m_sample);
    ScaleChannels();
}

// Ties the outputs of a folder to the frame axis. An abscissa of the same name is looked for
// first, because SetUpMarkers can run more than once and must not add a second axis.
void KivInputBVH::PrepareFrameAbscissa(KivOutputFolder& folder, KivVar& sample) {
    KivAbscissaFolder& abscissa = folder.GetAbscissaFolder();
    KivOutputFloat* output = nullptr;
    for (int i = 0; i < abscissa.GetAbscissaCount() && output == nullptr; ++i)
        if (abscissa.GetAbscissaAt(i)->GetName() == sample.GetName())
            output = abscissa.GetAbscissaAt(i);
    if (output == nullptr)
        output = abscissa.AddAbscissa(&sample, nullptr);
    folder.SelectAbscissaOf(&sample);
    // The length is set before outputs are sized, so that they get one row per used frame.
    abscissa.SetDimensionSize(abscissa.IndexOfOutput(output), m_frameCount);
}

// Sizes the outputs of the folder and writes the frame numbers along its axis, by setting the
// sample value and recording it row by row. Outputs have to be registered before this call to be
// sized by it.
void KivInputBVH::FillFrameAbscissa(KivOutputFolder& folder, KivVar& sample) {
    KivAbscissaFolder& abscissa = folder.GetAbscissaFolder();
    folder.SizeOutputs();
    abscissa.SetStateIndexToLast();
    for (int k = 0; k < m_frameCount; ++k) {
        abscissa.SetIndexComponent(0, k);
        sample.Data()[0] = m_frameNumbers[k];
        abscissa.RecordRow(abscissa.GetCurrentRow());
    }
    // The folder is left standing on its last row instead of wherever the loop ended.
    abscissa.SetStateIndexToLast();
}

// Creates one joint's folder and record. A joint without channels gets its offset alone; its
// series pointers stay null, and the later passes test for that. Returns the folder, in which the
// children's folders are made.
KivFolder* KivInputBVH::BuildJointData(const CBVHJoint& joint, KivFolder* parentFolder, int parent,
                                       int level) {
    auto record = std::make_unique<BVHJointRecord>();
    record->joint = &joint;
    record->name = joint.name;
    record->index = joint.index;
    record->offset = joint.offset;
    record->parent = parent;
    record->level = level;
    auto* folder = MakeDenied<KivFolder>(parentFolder, MakeIdentifier(joint.name));
    auto* offset = MakeDenied<KivVec3>(folder, bvhnames::OFFSET.GetString());
    for (int c = 0; c < 3; ++c)
        offset->Data()[c] = joint.offset[c];
    if (joint.index != -1) {
        const int n = static_cast<int>(joint.channels.size());
        record->channels = joint.channels;
        for (const std::string& channel : joint.channels)
            record->rotationFlags.push_back(IsRotationChannel(channel));
        auto* names = MakeDenied<KivStringArray>(folder, bvhnames::CHANNELS.GetString());
        names->Data().SetDimensions(std::vector<std::int32_t>{n});
        for (int i = 0; i < n; ++i)
            names->SetStringAt(ACollectedStr::Collect(joint.channels[i].c_str()), i);
        record->channelNames = names;
        auto* dummy = MakeDenied<KivFloat>(folder, "MotionDUMMY");
        dummy->Data().SetDimensions(std::vector<std::int32_t>{n});
        dummy->GetMemberSpec().SetAccess(AccessLevel::Hidden, kDummyNote);
        // The layout depends on the mode. Compatibility series hold one row per channel, {n,
        // frames}; otherwise an output holds one row per frame with n values, n being taken from
        // the dummy. Code that indexes a series has to make the same distinction.
        auto output = [&](const char* name, EvalMoment moment, const char* description) -> KivFloat* {
            if (m_compatibility) {
                auto* series = MakeDenied<KivFloat>(folder, name, moment);
                series->Data().SetDimensions(std::vector<std::int32_t>{n, m_frameCount});
                return series;
            }
            auto* series = MakeDenied<KivOutputFloat>(folder, name, moment);
            series->SetDescription(description);
            m_data->RegisterOutput(series, dummy);
            return series;
        };
        record->motion = output(bvhnames::Motion.GetString(), EvalMoment::Const,
                                "Motion data imported from BVH file and scaled with 'TranslationScale' and "
                                "'RotationScale' depending on the channel type.");
        // In compatibility mode both names mean the same series. Later code compares the two
        // pointers to avoid copying a series onto itself.
        if (m_compatibility) {
            record->processedMotion = record->motion;
        } else {
            record->processedMotion =
                output(bvhnames::ProcessedMotion.GetString(), EvalMoment::DesignVar,
                       "Motion data from 'Motion' processed by the BVH model to improve "
                       "angle values.");
            // These dependencies, with those of the filtered series and the function's data, make
            // a reader of a later stage wait for the data update that fills it.
            record->processedMotion->AddDependency(record->motion);
            record->processedMotion->AddDependency(&GetUpdData());
        }
        record->filteredMotion = output(bvhnames::FilteredMotion.GetString(), EvalMoment::DesignVar,
                                        "Filtered motion data from 'ProcessedMotion'. Filters are given by "
                                        "'TranslationDataFilter' and 'RotationDataFilter' depending on the "
                                        "channel type.");
        record->filteredMotion->AddDependency(&GetUpdData());
        if (!m_compatibility)
            record->filteredMotion->AddDependency(record->processedMotion);

        auto* function =
            MakeDenied<KivFunInterpol>(folder, bvhnames::MotionFunction.GetString(), EvalMoment::DesignVar);
        SetInterPolType(function->GetType(), m_interPolType);
        function->GetType().SetAssignmentState(3);
        // Set here, never in the model text.
        function->GetType().GetMemberSpec().SetInitDemand(InitDemand::Denied);
        // The order matters to the B-spline alone, so it is set just for that type. The value is
        // the lowered one if there are few frames.
        if (m_interPolType == kBspline) {
            function->GetBsplineOrder().Data()[0] = m_bsplineOrder;
            function->GetBsplineOrder().SetAssignmentState(3);
        }
        KivVector& t = function->GetT();
        t.GetMemberSpec().SetInitDemand(InitDemand::Denied);
        t.Data().SetDimensions(std::vector<std::int32_t>{m_frameCount});
        for (int k = 0; k < m_frameCount; ++k)
            t.Data()[k] = m_frameTimes[k];
        t.SetAssignmentState(3);
        // The function's data has one row per channel in both modes, unlike the output series. It
        // is given its shape here and its numbers by UpdateData.
        KivMatrix& data = function->GetDataMember();
        data.GetMemberSpec().SetInitDemand(InitDemand::Denied);
        data.Data().SetDimensions(std::vector<std::int32_t>{n, m_frameCount});
        data.SetAssignmentState(3);
        data.AddDependency(&GetUpdData());
        data.AddDependency(record->filteredMotion);
        record->motionFunction = function;
    }
    // The record is added last and moved from, so it must not be used after this; BuildData finds
    // it at the end of the list.
    m_records.push_back(std::move(record));
    return folder;
}

// Fills Motion from the file columns with the scales applied and, if switched on, removes jumps in
// the angles. The fixes work with multiples of pi, so they expect rotations to be in radians after
// scaling.
void KivInputBVH::ScaleChannels() {
    const bool fix2 = m_rotation2PiFix->IsOn();
    const bool fix1 = m_rotation1PiFix->IsOn();
    const double translationScale = m_translationScale->Data()[0];
    const double rotationScale = m_rotationScale->Data()[0];
    constexpr double pi = std::numbers::pi;
    // Holds, for each frame, the shift that the first angle of the current joint got. The second
    // and third angles of that joint read it, so it is reset for every joint with channels.
    std::vector<double> jump(static_cast<std::size_t>(m_frameCount));
    bool reported = false;
    int columnBase = 0;
    for (const auto& record : m_records) {
        // Joints without channels have no columns in the file, so the column base need not move on
        // for them.
        if (record->motion == nullptr)
            continue;
        const CBVHJoint& joint = *record->joint;
        const int n = static_cast<int>(record->channels.size());
        std::fill(jump.begin(), jump.end(), 0.0);
        // Element (frame k, channel i) of the series in the object's layout.
        auto at = [&](int k, int i) { return m_compatibility ? i * m_frameCount + k : k * n + i; };
        // Turns a frame of the range into a row of the file: with first frame 10, frame 0 reads
        // row 10. A missing row or column reads as zero.
        auto raw = [&](int k, int i) {
            const std::size_t row = static_cast<std::size_t>(m_firstFrame + k);
            return row < joint.motion.size() && static_cast<std::size_t>(i) < joint.motion[row].size()
                       ? joint.motion[row][i]
                       : 0.0;
        };
        AFloatData& motion = record->motion->Data();
        int rotationNumber = 0;
        for (int i = 0; i < n; ++i) {
            if (!record->rotationFlags[i]) {
                for (int k = 0; k < m_frameCount; ++k)
                    motion[at(k, i)] = translationScale * raw(k, i);
                continue;
            }
            // Counts the rotations in channel order, whatever their axes, because the fix by pi
            // treats the first, second and third angle differently.
            const int rotation = rotationNumber++;
            if (!fix1 && !fix2) {
                for (int k = 0; k < m_frameCount; ++k)
                    motion[at(k, i)] = rotationScale * raw(k, i);
                continue;
            }
            // The first frame is kept as it is and serves as the reference that later frames are
            // moved towards.
            double previous = rotationScale * raw(0, i);
            motion[at(0, i)] = previous;
            for (int k = 1; k < m_frameCount; ++k) {
                double v = rotationScale * raw(k, i);
                if (fix2)
                    v = MoveTowards(v, previous, 2.0 * pi);
                // A shift of pi is not a full turn, so it may not be applied to one angle alone:
                // the frames where the first angle moved decide what happens to the other two.
                if (fix1) {
                    if (rotation == 0) {
                        const double w = MoveTowards(v, previous, pi);
                        // The shift is remembered as old minus new. A first angle going from 0.1
                        // to 3.2 is moved to 0.058, which leaves about 3.142 for this frame.
                        jump[k] = v - w;
                        v = w;
                    } else if (rotation == 2) {
                        const double w = MoveTowards(v, previous, pi);
                        // The first angle moved in this frame but the third did not, so the two
                        // disagree. One message is given per file, however many frames are
                        // affected.
                        if (jump[k] != 0.0 && std::abs(v - w) < 0.1 && !reported) {
                            reported = true;
                            ReportInFile(
                                "Error in Euler angle discontinuity filtering. Jumps in third angle do "
                                "not match jumps in first angle. (line# refers to the data section of "
                                "BHV file)",
                                AUsrIO::Error, m_firstFrame + k, columnBase + i);
                        }
                        v = w;
                    } else if (std::abs(jump[k]) > 0.001) {
                        // A jump of the first angle by pi in either direction mirrors the second one.
                        v = -v;
                    }
                }
                motion[at(k, i)] = v;
                // The corrected value becomes the next reference, so a correction carries on
                // through the following frames instead of jumping back.
                previous = v;
            }
        }
        columnBase += n;
        // The filtered and processed series start as copies of Motion, so they hold usable numbers
        // before the first data update.
        CopySeries(*record->motion, *record->filteredMotion);
        if (record->processedMotion != record->motion)
            CopySeries(*record->motion, *record->processedMotion);
    }
}

// Gives null when the pointer holds None or something other than a linear filter; ApplyFilter then
// copies the data as it is.
KivFunLinFilterBase* KivInputBVH::PointedFilter(const KivObjectPtrVar& pointer) const {
    return dynamic_cast<KivFunLinFilterBase*>(pointer.GetObjectAt(0));
}

// Picks a filter by its place among the members that are linear filters, in member order; other
// members are not counted. A negative index turns filtering off, and one beyond the last filter is
// a fatal error.
KivFunLinFilterBase* KivInputBVH::GetFilterByIndex(int index) {
    if (index < 0)
        return nullptr;
    std::vector<KivFunLinFilterBase*> filters;
    for (std::size_t i = 0; i < GetMemberCount(); ++i)
        if (auto* filter = dynamic_cast<KivFunLinFilterBase*>(GetMember(i)))
            filters.push_back(filter);
    if (index < static_cast<int>(filters.size()))
        return filters[index];
    KivErrorInObject_IncompleteCodedError(
        this, "The filter index higher than the number of available filters in this object",
        AUsrIO::FatalError)
        .Report(__FILE__, __LINE__);
    return nullptr;
}

// Filters source into target, which must have the same number of elements; otherwise the target is
// left alone. The dimension tells the filter which index runs over the frames: 1 for the {1,
// frames} rows of the joints, 0 for the {frames, 3} positions of the markers.
void KivInputBVH::ApplyFilter(KivFloat& source, KivFloat& target, KivFunLinFilterBase* filter,
                              int dimension) {
    if (source.Data().GetCount() != target.Data().GetCount())
        return;
    if (filter == nullptr) {
        std::copy_n(source.Data().DoubleElements(), source.Data().GetCount(), target.Data().DoubleElements());
        return;
    }
    KivValue* result = filter->Filter(filter->GetFilterFun1(), source.Data(), &dimension, nullptr, nullptr);
    auto* filtered = dynamic_cast<KivFloat*>(result);
    // A result of another size could not be stored frame by frame, so it is reported and the
    // unfiltered data is used instead.
    if (filtered != nullptr && filtered->Data().GetCount() == target.Data().GetCount()) {
        std::copy_n(filtered->Data().DoubleElements(), filtered->Data().GetCount(),
                    target.Data().DoubleElements());
        return;
    }
    KivErrorInObject_IncompleteCodedError(
        &target,
        "Filtering appears to change the data quantity to different size than "
        "expected. Maybe down-sampling was applied.\n  Data was transfered "
        "unfiltered by mistake.",
        AUsrIO::Error)
        .Report(__FILE__, __LINE__);
    std::copy_n(source.Data().DoubleElements(), source.Data().GetCount(), target.Data().DoubleElements());
}

// Carries the motion through its stages. The model pass comes first because it fills the processed
// series and the marker positions; then each channel is filtered and copied into its function, and
// the markers are filtered last.
void KivInputBVH::UpdateData() {
    if (m_constructModel->IsOn())
        ProcessByModel();
    KivFunLinFilterBase* translational = nullptr;
    KivFunLinFilterBase* rotational = nullptr;
    // Compatibility mode chooses the filters by index among the members, the other mode by the
    // filter pointers.
    if (m_compatibility) {
        translational = GetFilterByIndex(m_translationalFilterIndex->Data()[0]);
        rotational = GetFilterByIndex(m_rotationalFilterIndex->Data()[0]);
    } else {
        translational = PointedFilter(*m_translationalFilter);
        rotational = PointedFilter(*m_rotationalFilter);
    }
    // Fewer than four frames are passed on unfiltered. FilterMarkers keeps the same limit.
    if (m_frameCount < 4)
        translational = rotational = nullptr;
    // The two work series are made once and reused; their shape is set on each update so that it
    // fits the frame count.
    if (!m_filterSource) {
        m_filterSource = std::make_unique<KivFloat>(
            nullptr, bvhnames::TMPDATA,
            MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal));
        m_filterTarget = std::make_unique<KivFloat>(
            nullptr, bvhnames::TMPDATAFILTERED,
            MemberSpec(InitDemand::Denied, EvalMoment::DesignVar, AccessLevel::Normal));
    }
    for (KivFloat* series : {m_filterSource.get(), m_filterTarget.get()})
        series->Data().SetDimensions(std::vector<std::int32_t>{1, m_frameCount});
    for (const auto& record : m_records) {
        if (record->motion == nullptr)
            continue;
        const int n = static_cast<int>(record->channels.size());
        // With 3 channels and 100 frames, channel 1 at frame 2 is element 102 in compatibility
        // mode (1 * 100 + 2) and element 7 otherwise (2 * 3 + 1).
        auto at = [&](int k, int i) { return m_compatibility ? i * m_frameCount + k : k * n + i; };
        const AFloatData& processed = record->processedMotion->Data();
        AFloatData& filtered = record->filteredMotion->Data();
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < m_frameCount; ++k)
                m_filterSource->Data()[k] = processed[at(k, i)];
            const std::string& name = record->channels[i];
            // The second letter tells the kinds apart: "Xrotation" has an r there and "Xposition"
            // a p.
            const bool rotationalFilter = name.size() > 1 && (name[1] == 'R' || name[1] == 'r');
            ApplyFilter(*m_filterSource, *m_filterTarget, rotationalFilter ? rotational : translational, 1);
            for (int k = 0; k < m_frameCount; ++k)
                filtered[at(k, i)] = m_filterTarget->Data()[k];
        }
        // The function expects one row per channel, so outside compatibility mode this copy also
        // transposes the series.
        AFloatData& data = record->motionFunction->GetDataMember().Data();
        data.SetDimensions(std::vector<std::int32_t>{n, m_frameCount});
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < m_frameCount; ++k)
                data[i * m_frameCount + k] = filtered[at(k, i)];
        // The compatibility driver holds its own copy of the data and is refreshed here if the
        // sizes agree. The other driver refers to the function and needs no copy.
        if (m_compatibility && record->driver != nullptr)
            if (auto* driverData = MemberOf<KivFloat>(dynamic_cast<KivFolder*>(record->driver), "Data"))
                if (driverData->Data().GetCount() == data.GetCount())
                    std::copy_n(data.DoubleElements(), data.GetCount(), driverData->Data().DoubleElements());
    }
    FilterMarkers();
    KivDataFileBase::UpdateData();
}

// Prepares the default filter when its turn for evaluation comes, and the marker records at Const.
// Both are done before the base class handles the moment.
bool KivInputBVH::MomentHook(EvalMoment moment) {
    if (moment == m_filter->GetW().GetMemberSpec().GetEvalMoment() && m_frameTime > 0.0) {
        // The sampling rate follows from the file, so the filter need not be told it: a frame time
        // of 0.01 gives 100.
        m_filter->GetFs().Data()[0] = 1.0 / m_frameTime;
        m_filter->GetFs().SetAssignmentState(3);
        KivObject* type = m_filter->FindMember("Type");
        // A filter type without a cut-off is refused. With neither given, the default of 10 has to
        // lie below half the sampling rate: a frame time of 0.01 gives a limit of 50 and passes,
        // while 0.05 gives exactly 10 and is refused.
        KivVector& fc = m_filter->GetFc();
        if (type != nullptr && type->IsDefinedInModel() && !fc.IsDefinedInModel()) {
            KivErrorInObject_IncompleteCodedError(
                &m_filter->GetW(),
                "Filter cut-off frequency(ies) should also be provided for these filter-settings",
                AUsrIO::FatalError)
                .Report(__FILE__, __LINE__);
        } else if (!fc.IsDefinedInModel() && 10.0 >= 0.5 / m_frameTime) {
            KivErrorInObject_IncompleteCodedError(
                m_filter,
                "The default filter cutoff frequency is too high for the sample "
                "frequency in the C3D file. Please change it using Fc",
                AUsrIO::FatalError)
                .Report(__FILE__, __LINE__);
        }
        if (!fc.IsDefinedInModel()) {
            fc.Data().SetDimensions(std::vector<std::int32_t>{1});
            fc.Data()[0] = 10.0;
            fc.SetAssignmentState(3);
        }
    }
    // The records are collected afresh from the members that the Markers folder has by now.
    if (moment == EvalMoment::Const)
        SetUpMarkers();
    return KivDataFileBase::MomentHook(moment);
}

// Turns channel names into measure indices: 0 to 2 for a position along X, Y or Z, and 3 to 5 for
// the first, second and third rotation. Channels Xposition, Yposition, Zposition, Zrotation,
// Xrotation, Yrotation give the order {2, 0, 1} and the indices 0 to 5. An unknown name or a
// repeated axis returns early, with valid not set.
BVHChannelAxes KivInputBVH::ParseChannelAxes(const std::vector<std::string>& channels) {
    BVHChannelAxes axes;
    bool freePosition[3] = {true, true, true};
    bool freeRotation[3] = {true, true, true};
    std::vector<int> rotations;
    std::vector<bool> isRotation;
    std::vector<int> positionAxes;
    for (const std::string& channel : channels) {
        std::string upper = channel;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Both kinds of name have nine letters, such as XROTATION and XPOSITION, so the length
        // test rejects others before the axis letter is read.
        if (upper.size() != 9 || upper[0] < 'X' || upper[0] > 'Z')
            return axes;
        const int axis = upper[0] - 'X';
        const std::string kind = upper.substr(1);
        if (kind == "ROTATION") {
            if (!freeRotation[axis])
                return axes;
            freeRotation[axis] = false;
            rotations.push_back(axis);
            isRotation.push_back(true);
        } else if (kind == "POSITION") {
            if (!freePosition[axis])
                return axes;
            freePosition[axis] = false;
            positionAxes.push_back(axis);
            isRotation.push_back(false);
        } else {
            return axes;
        }
    }
    std::vector<int> rotationIndices;
    // A repeated axis has been refused above, so there are at most three rotations. The measure
    // needs three axes even if fewer are driven; the cases below fill in the rest.
    switch (rotations.size()) {
    case 3:
        axes.order = {rotations[0], rotations[1], rotations[2]};
        rotationIndices = {3, 4, 5};
        break;
    case 2:
        // The axis numbers add up to 3, which gives the missing one: for Z then X it is 3 - 2 - 0
        // = 1, so Y goes in the middle. Its index 4 is left out of the list, and BuildJointModel
        // constrains that angle.
        axes.order = {rotations[0], 3 - rotations[0] - rotations[1], rotations[1]};
        rotationIndices = {3, 5};
        break;
    case 1: {
        // The driven axis comes first and the other two follow in ascending order, so a lone
        // Yrotation gives {1, 0, 2}.
        std::vector<int> order{rotations[0]};
        for (int a = 0; a < 3; ++a)
            if (a != rotations[0])
                order.push_back(a);
        axes.order = {order[0], order[1], order[2]};
        rotationIndices = {3};
        break;
    }
    default:
        axes.order = {0, 1, 2};
        break;
    }
    // The indices are put together in channel order, so that entry i belongs to data column i even
    // when positions and rotations are mixed.
    std::size_t nextRotation = 0;
    std::size_t nextPosition = 0;
    for (const bool rotation : isRotation)
        axes.indices.push_back(rotation ? rotationIndices[nextRotation++] : positionAxes[nextPosition++]);
    axes.valid = true;
    return axes;
}

namespace {

using Mat3 = std::array<double, 9>;

// Matrices are stored row by row, so element (i, j) is at 3 * i + j. The result must start at zero
// because the loop adds to it.
Mat3 Multiply(const Mat3& a, const Mat3& b) {
    Mat3 c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                c[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    return c;
}

// The rotation about one axis by an angle in radians, for column vectors. About axis 2 by a
// quarter turn it takes (1, 0, 0) to (0, 1, 0).
Mat3 Elementary(int axis, double a) {
    const double c = std::cos(a);
    const double s = std::sin(a);
    switch (axis) {
    case 0:
        return {1, 0, 0, 0, c, -s, 0, s, c};
    case 1:
        return {c, 0, s, 0, 1, 0, -s, 0, c};
    default:
        return {c, -s, 0, s, c, 0, 0, 0, 1};
    }
}

} // namespace

// Computes a joint's pose from its channel values and its parent's pose. The values must be in the
// order of axes.indices; coordinates without a channel stay at zero.
BVHPose KivInputBVH::JointPose(const BVHChannelAxes& axes, const double* values, const BVHPose& parent,
                               const std::array<double, 3>* offset) {
    std::array<double, 3> t{0.0, 0.0, 0.0};
    std::array<double, 3> angles{0.0, 0.0, 0.0};
    std::array<bool, 3> present{false, false, false};
    for (std::size_t i = 0; i < axes.indices.size(); ++i) {
        const int d = axes.indices[i];
        if (d < 3) {
            t[d] = values[i];
        } else {
            angles[d - 3] = values[i];
            present[d - 3] = true;
        }
    }
    // Multiplying on the right in axis order makes each rotation act about axes already turned by
    // the ones before it. Reversing the factors would give a different pose.
    Mat3 r{1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int a = 0; a < 3; ++a)
        if (present[a])
            r = Multiply(r, Elementary(axes.order[a], angles[a]));
    BVHPose pose;
    pose.rotation = Multiply(parent.rotation, r);
    // The offset is added before the parent's rotation is applied, since it is given in the
    // parent's axes, like the translation.
    if (offset != nullptr)
        for (int c = 0; c < 3; ++c)
            t[c] += (*offset)[c];
    // The translation is turned by the parent's rotation and added to its position. A parent at
    // (1, 0, 0) turned a quarter about Z with a translation of (0, 2, 0) puts the joint at (-1, 0,
    // 0).
    for (int i = 0; i < 3; ++i) {
        pose.position[i] = parent.position[i];
        for (int j = 0; j < 3; ++j)
            pose.position[i] += parent.rotation[3 * i + j] * t[j];
    }
    return pose;
}

// --- The stick-figure model ----------------------------------------------------------------------

namespace {

// Adds a reference to `target` in `folder` unless it holds one already.
void Refer(KivObject* target, KivFolder* folder) {
    MakeUniqueMemberName(target, folder, false, nullptr);
}

// Stores which of the combined measures are used, in this order. An empty list is allowed and
// gives a length of zero, as for the constraints of a joint with six channels.
void SetOrganizer(KivKinMeasureOrg& measure, const std::vector<int>& indices) {
    KivIntArray& organizer = measure.GetMeasureOrganizer();
    organizer.Data().SetDimensions(std::vector<std::int32_t>{static_cast<std::int32_t>(indices.size())});
    for (std::size_t i = 0; i < indices.size(); ++i)
        organizer.Data()[static_cast<int>(i)] = indices[i];
    MarkDefined(organizer);
}

// Sets an axis of the rotational measure from its number. The number is an index into the axis
// states, so these have to begin with X, Y and Z; a missing member or a number out of range
// changes nothing.
void SetAxis(KivKinRotational& orientation, const char* name, int axis) {
    auto* member = MemberOf<KivEnum>(&orientation, name);
    const KivEnumStateTable& states = KivRefFrameAxis::GetEnumStates();
    if (member == nullptr || axis < 0 || axis >= static_cast<int>(states.size()))
        return;
    if (member->Data().GetCount() == 0)
        member->Data().SetDimensions(std::vector<std::int32_t>{});
    member->Data()[0] = states[static_cast<std::size_t>(axis)];
    MarkDefined(*member);
}

// Takes the frame's position as it stands, so the frame has to be updated before the call.
BVHPose PoseOf(const KivRefFrame& frame) {
    BVHPose pose;
    std::copy_n(frame.GetPosition(), 3, pose.position.begin());
    std::copy_n(frame.GetAxes(), 9, pose.rotation.begin());
    return pose;
}

} // namespace

// Builds the model from the records, parents first, because a joint attaches to the segment its
// parent's record already holds.
void KivInputBVH::BuildModel() {
    std::vector<std::vector<int>> children(m_records.size());
    for (std::size_t r = 1; r < m_records.size(); ++r)
        if (m_records[r]->parent >= 0)
            children[static_cast<std::size_t>(m_records[r]->parent)].push_back(static_cast<int>(r));
    // Depth first in file order, as the data: each joint's nodes on its parent's segment come in
    // the order of its children.
    struct Pending {
        int record;
        KivFolder* parentFolder;
        int level;
    };
    std::vector<Pending> pending{{0, m_model, 0}};
    // The number of colours limits the level, which is used as a colour index here and not as a
    // depth.
    const int levels = static_cast<int>(m_colours.size());
    while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        BVHJointRecord& record = *m_records[static_cast<std::size_t>(next.record)];
        // A record without channels gets a node on its parent's segment and no segment of its own.
        // The root is the exception and gets a segment in either case, since the rest hangs from
        // it.
        if (next.record != 0 && record.channelNames == nullptr) {
            BuildEndSiteModel(record, next.level);
            continue;
        }
        KivFolder* folder = BuildJointModel(next.record, next.parentFolder, next.level);
        // The colours repeat when the tree is deeper than the list: with two colours the levels
        // run 0, 1, 0, 1.
        const int level = next.level + 1 >= levels ? 0 : next.level + 1;
        const std::vector<int>& below = children[static_cast<std::size_t>(next.record)];
        for (auto child = below.rbegin(); child != below.rend(); ++child)
            pending.push_back({*child, folder, level});
    }
}

// Builds one joint: a massless segment, a node on the parent, the linear and rotational measures
// between parent and segment, constraints on the undriven coordinates and a driver on the others.
// The record keeps the pointers that the pose passes need later.
KivFolder* KivInputBVH::BuildJointModel(int recordIndex, KivFolder* parentFolder, int level) {
    BVHJointRecord& record = *m_records[static_cast<std::size_t>(recordIndex)];
    const BVHChannelAxes& axes = record.axes;
    const std::array<double, 3>& colour = m_colours[static_cast<std::size_t>(level)];
    const double translationScale = m_translationScale->Data()[0];
    KivSeg* parentSeg =
        record.parent >= 0 ? m_records[static_cast<std::size_t>(record.parent)]->seg : nullptr;

    auto* folder = MakeDenied<KivFolder>(parentFolder, MakeIdentifier(record.name));
    record.modelFolder = folder;
    auto* seg = MakeDenied<KivSeg>(folder, "Seg");
    // Mass and inertia are zero, since the segment is there to follow the recorded motion.
    SetNumbers(seg->GetMassMember(), {}, {0.0});
    SetNumbers(seg->GetJiiMember(), {3}, {0.0, 0.0, 0.0});
    // The segment's initial position and axes are written by UpdateInitialPositions, so they must
    // wait for it.
    for (const char* initial : {"r0", "Axes0"})
        if (auto* value = MemberOf<KivFloat>(seg, initial))
            value->AddDependency(m_updInitialPos);
    if (m_modelDraw->IsOn()) {
        auto* drw = MakeDenied<KivDrawSeg>(seg, "Drw");
        if (auto* scale = MemberOf<KivFloat>(drw, "InertiaScale")) {
            SetNumbers(*scale, {}, {m_modelDrawScale->Data()[0]});
            scale->AddDependency(m_modelDrawScale);
        }
        if (auto* rgb = MemberOf<KivFloat>(drw, "RGB")) {
            SetNumbers(*rgb, {3}, {colour[0], colour[1], colour[2]});
            rgb->AddDependency(m_modelDrawRGBs);
        }
    }

    // The root has no parent segment and is measured from GlobalRef.
    KivRefFrame* linearFrom = m_globalRef;
    KivRefFrame* orientationFrom = m_globalRef;
    if (parentSeg != nullptr) {
        auto* node = MakeDenied<KivRefNode>(parentSeg, folder->GetName().GetView().data());
        SetNumbers(node->GetSRel(), {3},
                   {record.offset[0] * translationScale, record.offset[1] * translationScale,
                    record.offset[2] * translationScale});
        node->GetSRel().AddDependency(m_translationScale);
        record.node = node;
        // More than three channels means that some are translations. They then replace the offset
        // and are measured from the parent's segment, unless the switch asks for them to be added
        // to it. The record version of JointPose applies the same rule, and the two have to stay
        // in step.
        const bool fromSegment = record.channels.size() > 3 && !m_addTranslationsToOffset->IsOn();
        linearFrom = fromSegment ? static_cast<KivRefFrame*>(parentSeg) : node;
        orientationFrom = parentSeg;
    }
    auto* linear = MakeDenied<KivKinLinear>(folder, "Linear");
    Refer(linearFrom, linear);
    Refer(seg, linear);
    auto* orientation = MakeDenied<KivKinRotational>(folder, "Orientation");
    Refer(orientationFrom, orientation);
    Refer(seg, orientation);
    if (auto* type = MemberOf<KivEnum>(orientation, "Type")) {
        if (type->Data().GetCount() == 0)
            type->Data().SetDimensions(std::vector<std::int32_t>{});
        type->Data()[0] = KivKinRotationalType::GetEnumStates()[KivKinRotational::RotAxesAngles];
        MarkDefined(*type);
    }
    SetAxis(*orientation, "Axis1", axes.order[0]);
    SetAxis(*orientation, "Axis2", axes.order[1]);
    SetAxis(*orientation, "Axis3", axes.order[2]);
    if (auto* ref = MemberOf<KivFloat>(linear, "Ref"))
        SetNumbers(*ref, {}, {0.0});

    // Coordinates without a channel are collected for the constraints. A joint with three
    // rotations has the indices 3, 4 and 5, so 0, 1 and 2 are constrained and the segment stays at
    // the node.
    std::vector<int> free;
    for (int d = 0; d < 6; ++d)
        if (std::find(axes.indices.begin(), axes.indices.end(), d) == axes.indices.end())
            free.push_back(d);
    // The constraints and the driven coordinates list the linear measure before the rotational
    // one. This order makes 0 to 2 translations and 3 to 5 angles, as ParseChannelAxes numbers
    // them.
    auto* constraints = MakeDenied<KivKinEq>(folder, "Constraints");
    Refer(linear, constraints);
    Refer(orientation, constraints);
    SetOrganizer(*constraints, free);
    auto* dof = MakeDenied<KivKinMeasureOrg>(folder, "DOF");
    Refer(linear, dof);
    Refer(orientation, dof);
    SetOrganizer(*dof, axes.indices);

    const int n = static_cast<int>(record.channels.size());
    if (m_compatibility) {
        auto* driver = MakeDenied<KivKinEqInterPolDriver>(folder, "Driver");
        Refer(dof, driver);
        if (auto* type = MemberOf<KivInterPolType>(driver, "Type")) {
            SetInterPolType(*type, m_interPolType);
            MarkDefined(*type);
        }
        if (m_interPolType == kBspline)
            if (auto* order = MemberOf<KivInt>(driver, "BsplineOrder"))
                SetNumbers(*order, {}, {static_cast<double>(m_bsplineOrder)});
        // These times count from the beginning of the file by the frame time alone; StartTime,
        // which m_frameTimes contains, is not added.
        std::vector<double> t(m_frameTimes.size());
        for (int k = 0; k < m_frameCount; ++k)
            t[k] = (m_firstFrame + k) * m_frameTime;
        if (auto* times = MemberOf<KivFloat>(driver, "T")) {
            SetNumbers(*times, {m_frameCount}, t);
            times->GetMemberSpec().SetInitDemand(InitDemand::Denied);
        }
        if (auto* data = MemberOf<KivFloat>(driver, "Data")) {
            // In compatibility mode the series already has one row per channel, so its elements
            // are taken over without reordering.
            SetNumbers(*data, {n, m_frameCount}, record.filteredMotion->Data().ElementVector());
            data->GetMemberSpec().SetInitDemand(InitDemand::Denied);
            data->AddDependency(&GetUpdData());
            data->AddDependency(record.filteredMotion);
        }
        record.driver = driver;
    } else {
        // This driver refers to the joint's function and so follows its data without a copy of its
        // own.
        auto* driver = MakeDenied<KivKinDriver>(folder, "Driver");
        Refer(dof, driver);
        Refer(record.motionFunction, driver);
        record.driver = driver;
    }
    record.parentSeg = parentSeg;
    record.seg = seg;
    record.linear = linear;
    record.orientation = orientation;
    record.dof = dof;
    return folder;
}

// A joint without channels becomes a node on its parent's segment, at the scaled offset and drawn
// as a frame if drawing is on. Its seg stays null, which makes the pose passes skip it.
void KivInputBVH::BuildEndSiteModel(BVHJointRecord& record, int level) {
    KivSeg* parentSeg = m_records[static_cast<std::size_t>(record.parent)]->seg;
    if (parentSeg == nullptr)
        return;
    const double translationScale = m_translationScale->Data()[0];
    auto* node = MakeDenied<KivRefNode>(parentSeg, MakeIdentifier(record.name));
    SetNumbers(node->GetSRel(), {3},
               {record.offset[0] * translationScale, record.offset[1] * translationScale,
                record.offset[2] * translationScale});
    node->GetSRel().AddDependency(m_translationScale);
    if (m_modelDraw->IsOn()) {
        auto* drw = MakeDenied<KivDrawRefFrame>(node, "Drw");
        const double s = m_modelDrawScale->Data()[0];
        if (auto* scale = MemberOf<KivFloat>(drw, "ScaleXYZ"))
            SetNumbers(*scale, {3}, {s, s, s});
        const std::array<double, 3>& colour = m_colours[static_cast<std::size_t>(level)];
        if (auto* rgb = MemberOf<KivFloat>(drw, "RGB"))
            SetNumbers(*rgb, {3}, {colour[0], colour[1], colour[2]});
    }
    record.parentSeg = parentSeg;
    record.node = node;
}

void KivInputBVH::ResetForMoment(EvalMoment moment) {
    // The drivers compute their drive values at their current time when positions are reset; a
    // time outside the imported frames (time 0 of the load with a start time or frame) has no
    // value in the motion functions, so such a driver stands at the nearest imported frame until
    // a study sets its time.
    if (moment == EvalMoment::PosVar && !m_frameTimes.empty())
        for (const auto& record : m_records)
            if (auto* driver = dynamic_cast<KivKinDriver*>(record->driver)) {
                // With imported times from 2.1 to 3.0, a current time of 0 becomes 2.1. The list
                // ascends because the frame time is larger than zero, as clamp needs it to.
                double& t = driver->GetTimeMember().Data()[0];
                t = std::clamp(t, m_frameTimes.front(), m_frameTimes.back());
            }
    KivDataFileBase::ResetForMoment(moment);
}

// The dependencies on the model are added before the base class collects its own.
void KivInputBVH::CollectDependencies() {
    if (m_constructModel->IsOn())
        AddModelDependencies();
    KivDataFileBase::CollectDependencies();
}

void KivInputBVH::AddModelDependencies() {
    // The data update poses the model, so the model's design comes first; segments excepted,
    // their initial positions come from the data.
    std::vector<KivFolder*> pending{m_model};
    while (!pending.empty()) {
        KivFolder* folder = pending.back();
        pending.pop_back();
        for (std::size_t i = 0; i < folder->GetMemberCount(); ++i) {
            KivObject* member = folder->GetMember(i);
            // References point at objects that belong elsewhere in the tree, so following them
            // would leave the model or visit an object twice.
            if (member == nullptr || member->IsReference())
                continue;
            // GlobalRef is left out because the constructor has already added its dependency.
            if (auto* mechanical = KivMechObject::DynamicCast(member);
                mechanical != nullptr && KivSeg::DynamicCast(member) == nullptr &&
                mechanical != static_cast<KivObject*>(m_globalRef))
                GetUpdData().AddDependency(&mechanical->GetDesignCounter());
            // Segments are searched as well, although they add no dependency themselves, since the
            // nodes made on them count as part of the design.
            if (auto* sub = dynamic_cast<KivFolder*>(member))
                pending.push_back(sub);
        }
    }
}

// The parent's current pose, so in a pass over the frames the parent must have been posed for this
// frame before its children ask.
BVHPose KivInputBVH::ParentPose(const BVHJointRecord& record) const {
    return PoseOf(record.parentSeg != nullptr ? *static_cast<const KivRefFrame*>(record.parentSeg)
                                              : *static_cast<const KivRefFrame*>(m_globalRef));
}

std::optional<BVHPose> KivInputBVH::JointPose(const BVHJointRecord& record, const BVHPose& parent, int k,
                                              const KivFloat& series) const {
    // Valid channels name each axis at most once: six at most.
    const int n = static_cast<int>(record.channels.size());
    if (record.seg == nullptr || record.dof == nullptr || record.orientation == nullptr ||
        !record.axes.valid || n > 6)
        return std::nullopt;
    std::array<double, 6> values{};
    const AFloatData& data = series.Data();
    // Collects the joint's values for frame k, counted within the used range, from either layout
    // of the series.
    for (int i = 0; i < n; ++i)
        values[i] = data[m_compatibility ? i * m_frameCount + k : k * n + i];
    std::array<double, 3> offset{0.0, 0.0, 0.0};
    // The same condition as in BuildJointModel: the offset counts for up to three channels or when
    // the switch adds the translations to it. It is read from the node, where it is already
    // scaled. The root has no node and so no offset.
    const bool withOffset = record.node != nullptr && (n < 4 || m_addTranslationsToOffset->IsOn());
    if (withOffset)
        std::copy_n(record.node->GetSRel().Data().DoubleElements(), 3, offset.begin());
    return JointPose(record.axes, values.data(), parent, withOffset ? &offset : nullptr);
}

// Computes the segments' initial poses from the filtered motion at the chosen frame. It runs as
// the evaluation function of UpdInitialPos, whose value it raises by one on each run.
void KivInputBVH::UpdateInitialPositions() {
    ++m_updInitialPos->Data()[0];
    if (m_frameCount < 1)
        return;
    int f = m_initialPosFrameNo->Data()[0];
    // The frame number counts as in the file and is brought into the imported range with a
    // warning.
    if (f < m_firstFrame) {
        Warn(m_initialPosFrameNo, "The frame number for initial positioning is lower than the start-frame. "
                                  "First frame is used.");
        f = m_firstFrame;
    } else if (f > m_lastFrame) {
        Warn(m_initialPosFrameNo, "The frame number for initial positioning is larger than the end-frame. "
                                  "Last frame is used.");
        f = m_lastFrame;
    }
    // The records hold parents before children, so the parent's r0 and Axes0 read here are already
    // those of the chosen frame.
    for (const auto& record : m_records) {
        if (record->seg == nullptr)
            continue;
        BVHPose parent = PoseOf(*m_globalRef);
        if (record->parentSeg != nullptr) {
            const AFloatData& r0 = MemberOf<KivFloat>(record->parentSeg, "r0")->Data();
            const AFloatData& axes0 = MemberOf<KivFloat>(record->parentSeg, "Axes0")->Data();
            std::copy_n(r0.DoubleElements(), 3, parent.position.begin());
            std::copy_n(axes0.DoubleElements(), 9, parent.rotation.begin());
        }
        // The series start at the first used frame: with first frame 10, frame 12 is entry 2.
        const std::optional<BVHPose> pose =
            JointPose(*record, parent, f - m_firstFrame, *record->filteredMotion);
        if (!pose)
            continue;
        SetNumbers(*MemberOf<KivFloat>(record->seg, "r0"), {3},
                   std::vector<double>(pose->position.begin(), pose->position.end()));
        SetNumbers(*MemberOf<KivFloat>(record->seg, "Axes0"), {3, 3},
                   std::vector<double>(pose->rotation.begin(), pose->rotation.end()));
    }
}

// Poses the model at each frame in turn to read back the angles and record the markers, then puts
// the segments back where they were.
void KivInputBVH::ProcessByModel() {
    const bool fix = m_rotationFixByModel->IsOn();
    GroupMarkers();
    // The pass moves the model's own segments, so their coordinates are saved here for the end of
    // the method.
    for (const auto& record : m_records)
        if (record->seg != nullptr)
            record->seg->GetPosCoordinates(record->savedCoordinates.data());
    for (int k = 0; k < m_frameCount; ++k) {
        // Raised once per frame, before the segments get their new poses, and once more before
        // they are put back.
        ++gMechUpdateStamp;
        for (const auto& record : m_records) {
            if (record->seg == nullptr || record->linear == nullptr || record->orientation == nullptr ||
                record->dof == nullptr || record->processedMotion == nullptr)
                continue;
            // Starts from the unfiltered Motion and from the parent's pose of this same frame,
            // which holds because parents come first in the records.
            const std::optional<BVHPose> pose = JointPose(*record, ParentPose(*record), k, *record->motion);
            if (!pose)
                continue;
            // Seven coordinates describe a segment: three for the position and four Euler
            // parameters for the rotation.
            double coordinates[7];
            std::copy_n(pose->position.begin(), 3, coordinates);
            RUzod::Amatrix2eulerpar(pose->rotation.data(), coordinates + 3);
            record->seg->SetPosCoordinates(coordinates);
            record->seg->UpdatePos();
            // The node sits on the parent's segment, which already has its pose for this frame. It
            // has to follow before the linear measure that may start from it is updated.
            if (record->node != nullptr)
                record->node->UpdatePos();
            const int n = static_cast<int>(record->channels.size());
            auto at = [&](int i) { return m_compatibility ? i * m_frameCount + k : k * n + i; };
            AFloatData& processed = record->processedMotion->Data();
            if (fix) {
                record->linear->UpdatePos();
                record->orientation->UpdatePos();
                double angles[3];
                // The angles found are handed back as the approximate ones, so that those of the
                // next frame are looked for near them and the series stays continuous.
                record->orientation->GetPos(angles);
                for (int a = 0; a < 3; ++a)
                    record->orientation->SetApproxPos(angles[a], a);
                record->dof->UpdatePos();
                std::array<double, 6> values{};
                // The buffer holds six values, so a larger measure must not be read into it. The
                // values come in channel order because the organizer was set from axes.indices.
                if (record->dof->GetDim() <= 6) {
                    record->dof->GetPos(values.data());
                    for (int i = 0; i < n && i < record->dof->GetDim(); ++i)
                        processed[at(i)] = values[i];
                }
            } else if (record->processedMotion != record->motion) {
                const AFloatData& motion = record->motion->Data();
                for (int i = 0; i < n; ++i)
                    processed[at(i)] = motion[at(i)];
            }
            // Markers on this segment are recorded while it stands at frame k. The record's index
            // is its distance from the start of the list, so the loop variable has to stay a
            // reference to the element.
            RecordMarkers(static_cast<std::size_t>(&record - m_records.data()), k);
        }
    }
    ++gMechUpdateStamp;
    for (const auto& record : m_records) {
        if (record->seg == nullptr)
            continue;
        // Back to the saved pose, and the objects that depend on it are updated too; otherwise
        // they would keep the values of the last frame. The records run parents first here as
        // well.
        record->seg->SetPosCoordinates(record->savedCoordinates.data());
        record->seg->UpdatePos();
        for (KivMechObject* object :
             {static_cast<KivMechObject*>(record->node), static_cast<KivMechObject*>(record->linear),
              static_cast<KivMechObject*>(record->orientation), static_cast<KivMechObject*>(record->dof)})
            if (object != nullptr)
                object->UpdatePos();
    }
    // Recording moved the marker frames along with their segments, so they have to follow the
    // segments back.
    for (const BVHMarkerRecord& marker : m_markerRecords)
        if (marker.refFrame != nullptr)
            UpdateNodeChainPos(*marker.refFrame);
}

// --- Virtual markers -----------------------------------------------------------------------------

void KivInputBVH::CreateMarkersFromNames() {
    // Makes a marker for each distinct name. A repeated name is warned about and skipped, since
    // two members of the folder cannot share it.
    std::vector<std::string> seen;
    for (int i = 0; i < m_markerNames->Data().GetCount(); ++i) {
        const std::string name(m_markerNames->GetStringAt(i).GetView());
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
            Warn(m_markerNames, "Dublicate marker names found. All marker names must be unique.");
            continue;
        }
        seen.push_back(name);
        auto* marker = MakeDenied<KivVirtualMarkerBVH>(m_markers, name);
        // Made here without a value: set up to None, the model may point it later.
        marker->GetRefFramePtr().GetMemberSpec().SetInitDemand(InitDemand::Optional);
    }
}

// Collects the markers into records and gives their interpolation functions the frame times and
// the same type as the joints. Earlier records are dropped, and with them the reference frames and
// segments that GroupMarkers had looked up.
void KivInputBVH::SetUpMarkers() {
    if (!m_markerSample)
        m_markerSample =
            std::make_unique<KivVar>(nullptr, ACollectedStr::Collect("Sample"),
                                     MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal));
    PrepareFrameAbscissa(*m_markers, *m_markerSample);
    m_markerRecords.clear();
    for (std::size_t i = 0; i < m_markers->GetMemberCount(); ++i) {
        auto* marker = dynamic_cast<KivVirtualMarkerBVH*>(m_markers->GetMember(i));
        if (marker == nullptr)
            continue;
        BVHMarkerRecord record;
        record.name = std::string(marker->GetName().GetView());
        record.marker = marker;
        record.refFramePtr = &marker->GetRefFramePtr();
        record.pos = &marker->GetPos();
        record.posFiltered = &marker->GetPosFiltered();
        record.posInterpol = &marker->GetPosInterpol();
        record.refFramePtr->Data()[0].object = nullptr;
        record.pos->SetDescription("Marker motion generated by the BVH model.");
        record.posFiltered->SetDescription("Filtered marker motion. The filter is given by 'MarkerFilter'.");
        KivFunInterpol& function = *record.posInterpol;
        SetNumbers(function.GetT(), {m_frameCount}, m_frameTimes);
        // Sets the shape, one row per coordinate, without giving numbers; FilterMarkers fills them
        // in.
        SetNumbers(function.GetDataMember(), {3, m_frameCount}, {});
        SetInterPolType(function.GetType(), m_interPolType);
        MarkDefined(function.GetType());
        if (m_interPolType == kBspline) {
            KivIntVar& order = function.GetBsplineOrder();
            for (int e = 0; e < order.Data().GetCount(); ++e)
                order.Data()[e] = m_bsplineOrder;
            MarkDefined(order);
        }
        m_markerRecords.push_back(record);
    }
    FillFrameAbscissa(*m_markers, *m_markerSample);
}

// Sorts the markers by the record whose segment carries them, so that RecordMarkers need not
// search in each frame. The list has one group more than there are records: with 20 records, group
// 20 takes the markers without a segment. ProcessByModel passes record indices alone, so that
// group is not recorded.
void KivInputBVH::GroupMarkers() {
    m_markerGroups.assign(m_records.size() + 1, {});
    for (std::size_t m = 0; m < m_markerRecords.size(); ++m) {
        BVHMarkerRecord& marker = m_markerRecords[m];
        // The frame and segment are looked up when still unknown and then kept in the record. A
        // pointer without a frame is warned about.
        if (marker.refFrame == nullptr) {
            marker.refFrame = AsRefFrame(marker.refFramePtr->GetObjectAt(0));
            if (marker.refFrame == nullptr)
                Warn(marker.refFramePtr, "A marker does not point to an actual reference frame.");
        }
        if (marker.seg == nullptr && marker.refFrame != nullptr)
            marker.seg = KivSeg::DynamicCast(marker.refFrame->GetRigidBody());
        if (marker.seg == nullptr) {
            m_markerGroups.back().push_back(m);
            continue;
        }
        for (std::size_t r = 0; r < m_records.size(); ++r)
            if (m_records[r]->seg == marker.seg)
                m_markerGroups[r].push_back(m);
    }
}

// Writes the positions of one segment's markers for frame k. The segment must already have its
// pose for that frame.
void KivInputBVH::RecordMarkers(std::size_t recordIndex, int k) {
    if (recordIndex >= m_markerGroups.size())
        return;
    for (const std::size_t m : m_markerGroups[recordIndex]) {
        BVHMarkerRecord& marker = m_markerRecords[m];
        if (marker.refFrame == nullptr)
            continue;
        // A marker may sit on a node that itself sits on other nodes, so the whole chain is
        // updated before the position is read.
        UpdateNodeChainPos(*marker.refFrame);
        AFloatData& pos = marker.pos->Data();
        // Frame k fills elements 3k to 3k + 2, so frame 4 needs 15 elements. A series that is too
        // short is left as it is.
        if (pos.GetCount() < 3 * (k + 1))
            continue;
        for (int c = 0; c < 3; ++c)
            pos[3 * k + c] = marker.refFrame->GetPosition()[c];
    }
}

// Filters the marker positions and hands them to the interpolation functions. Positions hold one
// row per frame and the functions one row per coordinate: with 100 frames, y at frame 7 goes from
// element 22 to element 107.
void KivInputBVH::FilterMarkers() {
    KivFunLinFilterBase* filter = m_frameCount < 4 ? nullptr : PointedFilter(*m_markerFilter);
    for (BVHMarkerRecord& marker : m_markerRecords) {
        ApplyFilter(*marker.pos, *marker.posFiltered, filter, 0);
        AFloatData& data = marker.posInterpol->GetDataMember().Data();
        const AFloatData& filtered = marker.posFiltered->Data();
        // The copy below assumes both sizes, so a marker whose series do not have them is skipped.
        if (data.GetCount() != 3 * m_frameCount || filtered.GetCount() != 3 * m_frameCount)
            continue;
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < m_frameCount; ++k)
                data[c * m_frameCount + k] = filtered[3 * k + c];
    }
}

namespace {

// Ten decimals without an exponent, so 0.5 becomes 0.5000000000. Smaller digits are rounded off.
std::string Real(double x) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10f", x);
    return text;
}

// A text between double quotes that no character of it can end.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text)
        out += c == '"' ? '\'' : c;
    return out + "\"";
}

// Opens the joint's folder and writes its lines but not the closing brace, which WriteJointText
// adds after the children. The values go out as the file has them, unscaled and for all rows read.
void WriteJointLines(const CBVHJoint& joint, std::ostream& out) {
    out << "KivFolder " << MakeIdentifier(joint.name) << " = {\n";
    out << "KivFloat OFFSET = {" << Real(joint.offset[0]) << "," << Real(joint.offset[1]) << ","
        << Real(joint.offset[2]) << "};\n";
    if (joint.index == -1)
        return;
    out << "KivString CHANNELS = {";
    for (std::size_t i = 0; i < joint.channels.size(); ++i)
        out << (i > 0 ? "," : "") << Quoted(joint.channels[i]);
    out << "};\n";
    out << "KivFloat Motion = {";
    for (std::size_t k = 0; k < joint.motion.size(); ++k) {
        out << (k > 0 ? "," : "") << "{";
        for (std::size_t i = 0; i < joint.motion[k].size(); ++i)
            out << (i > 0 ? "," : "") << Real(joint.motion[k][i]);
        out << "}";
    }
    out << "};\n";
}

// Each joint's folder holds its lines, then its children's folders.
void WriteJointText(const CBVHJoint& root, std::ostream& out) {
    // A null joint closes the folder opened before its children.
    std::vector<const CBVHJoint*> pending{&root};
    while (!pending.empty()) {
        const CBVHJoint* joint = pending.back();
        pending.pop_back();
        if (joint == nullptr) {
            out << "};\n";
            continue;
        }
        WriteJointLines(*joint, out);
        // The null entry lies below the children on the stack and comes off after them. For a root
        // with one child this gives: open root, open child, close child, close root.
        pending.push_back(nullptr);
        for (auto child = joint->children.rbegin(); child != joint->children.rend(); ++child)
            pending.push_back(child->get());
    }
}

} // namespace

// Exports the file as a main text that includes a header and a groups text. The path out/run.kiv,
// like out/run, gives run.kiv, run.Header.kiv and run.Groups.kiv in the folder out.
void KivInputBVH::SaveAsKivlang(const std::string& path) {
    const std::filesystem::path chosen(path);
    std::string fileName = chosen.filename().string();
    std::string base = path;
    if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".kiv") == 0)
        base.erase(base.size() - 4);
    std::string includeBase = fileName;
    if (includeBase.size() >= 4 && includeBase.compare(includeBase.size() - 4, 4, ".kiv") == 0)
        includeBase.erase(includeBase.size() - 4);
    else
        fileName += ".kiv";
    const std::string headerPath = base + ".Header.kiv";
    const std::string groupsPath = base + ".Groups.kiv";
    // The main file lies beside the other two, so that its include lines find them.
    const std::string mainPath = (chosen.parent_path() / fileName).string();

    // The file is read again instead of using the series, which are scaled and cut to the chosen
    // frames. A failed read ends the export before an output file is opened.
    CBVHReader reader(1, true);
    const bool read = reader.Read(Utf8ToWide(std::string(GetFileName().GetFileName().GetView())));
    if (reader.errorText != nullptr)
        ReportInFile(reader.errorText, read ? AUsrIO::Error : AUsrIO::FatalError);
    if (!read)
        return;
    {
        std::ofstream header(headerPath, std::ios::trunc);
        if (!header) {
            ReportInFile("Failed to open the specified output header file\n", AUsrIO::FatalError);
            return;
        }
        header << "KivFolder Header = {\n"
               << "KivInt BVHJointsNo = " << reader.jointCount << ";\n"
               << "KivInt FramesNo = " << reader.frameCount << ";\n"
               << "KivFloat FrameTime = " << Real(reader.frameTime) << ";\n"
               << "};";
    }
    {
        std::ofstream groups(groupsPath, std::ios::trunc);
        if (!groups) {
            ReportInFile("Failed to open the specified output group file\n", AUsrIO::FatalError);
            return;
        }
        groups << "KivFolder Groups = {\n";
        if (reader.root)
            WriteJointText(*reader.root, groups);
        groups << "};";
    }
    std::ofstream main(mainPath, std::ios::trunc);
    if (!main) {
        ReportInFile("Failed to open the specified output file\n", AUsrIO::FatalError);
        return;
    }
    // The includes use plain file names without a folder, so the three files can be moved
    // together.
    main << " KivFolder " << GetName().GetView() << " ={ \n"
         << "#include \"" << includeBase << ".Header.kiv\" \n"
         << "#include \"" << includeBase << ".Groups.kiv\" \n"
         << " }; \n";
    m_hierarchyText = reader.hierarchyText;
}

// The tables are static, so they are made on the first call and shared by the objects of this
// class. The empty entry closes the list.
AClassOperations* KivInputBVH::GetClassOperations() {
    static const CDoClassOperationFunction<KivInputBVH> save(&KivInputBVH::SaveAsKivlangOperation);
    static const ClassOperationEntry own[] = {
        MakeClassOperation(
            "Save as Kivlang", &save,
            {ArgumentSpec("f", "file", "Path of Kivlang export files", ProgramArgOption::Text, "kiv-file")}),
        {},
    };
    static AClassOperations table(KivFolder::GetClassOperations(), own);
    table.BuildInterfaceTable();
    return &table;
}

// Takes the path from the operation's arguments and asks for it if there is none, provided the
// application exists and asking is allowed. If the path is still empty, the export is given up
// with a note in the log and nothing is written.
void KivInputBVH::SaveAsKivlangOperation(const ACollectedStr&, const IADataList* arguments, void* context) {
    LogStream(LogTargets::System.Info) << GetCompleteName(this) << " :  Saving BVH data as Kivlang...\n";
    std::string path;
    GetOperationFilePath(path, arguments, 0, context);
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (path.empty() && engine != nullptr && IKivano::I2KivanoApp::AskingIsAllowed()) {
        std::string fileName;
        engine->AskFileName(fileName, path, false, "kiv", "Saving BVH data as Kivlang...", 6,
                            "Kivlang (*.kiv)|*.kiv| All Files (*.*)|*.*||");
    }
    if (path.empty()) {
        LogTargets::System.Info.Log("...saving canceled\n");
        return;
    }
    SaveAsKivlang(path);
}
