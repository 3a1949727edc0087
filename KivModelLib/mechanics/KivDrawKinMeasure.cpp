/*
 * Implements a kinematic measure's drawing: its members with their defaults, the checks on its
 * frame indices, its place and extent, and its scene object. The members may be put off at
 * construction, and until they are made the colour getters answer from the table of defaults while
 * the reset and the evaluation pass the members by. Once made, they are reset and evaluated moment
 * by moment, and the two Ref indices are checked against the RefFrames of the owning measure. The
 * scene object can be put off separately, through m_sceneWait, which the scene getter, setter and
 * builder share.
 */
#include "KivModelLib/mechanics/KivDrawKinMeasure.h"

#include "KivModelLib/mechanics/KivKinMeasure.h"
#include "KivModelLib/mechanics/ZEPDrawKinMeasure.h"
#include "KivStd/scene/DrawingScenePutOff.h"
#include "KivStd/styles/KivStyleNumeric2.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "core/AUsrMsg.h"
#include "zep/interaction/ZEPSceneBuild.h"

#include <array>

namespace {

// The colours that RGB1 to RGB4 hold when the drawing makes them.
constexpr std::array<std::array<double, 3>, 4> kColours = {
    {{0.8, 0.3, 0.3}, {0.3, 0.8, 0.3}, {0.3, 0.3, 0.8}, {0.8, 0.5, 0.2}}};

// Colours are the only members here evaluated at ModelSceneVar; the others are Const or
// RuntimeVar.
KivRGB* MakeColour(KivFolder* owner, const char* name, const std::array<double, 3>& rgb) {
    auto* colour = CreateMember<KivRGB>(owner, name, InitDemand::Optional, EvalMoment::ModelSceneVar);
    for (int i = 0; i < 3; ++i)
        colour->Data()[i] = rgb[i];
    return colour;
}

KivSwitchVar* MakeSwitch(KivFolder* owner, const char* name, bool on) {
    auto* flag = CreateMember<KivSwitchVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
    flag->SetOn(on);
    return flag;
}

KivVar* MakeNumber(KivFolder* owner, const char* name, double value) {
    auto* number = CreateMember<KivVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
    number->Data()[0] = value;
    return number;
}

// Starts at -2, the lowest value CheckRef accepts. RefFrameAt finds no frame for it, so an
// illustration index left alone draws at the global origin.
KivIntVar* MakeIndex(KivFolder* owner, const char* name) {
    KivIntVar* index = KivIntVar::CreateMember(owner, name, InitDemand::Optional, EvalMoment::Const);
    index->Data()[0] = -2;
    return index;
}

KivObjectPtrVar* MakePointer(KivFolder* owner, const char* name, const KivRuntimeClass* target) {
    auto* pointer = CreateMember<KivObjectPtrVar>(owner, name, InitDemand::Optional, EvalMoment::RuntimeVar);
    pointer->AllowClass(target);
    return pointer;
}

std::array<double, 3> Colour(const KivRGB& colour) {
    return {colour.Data()[0], colour.Data()[1], colour.Data()[2]};
}

} // namespace

// The base is built first, and only then can HasMembersPutOff answer. With members put off,
// m_members stays unmade here, so code that reads it directly has to ask HasMembersPutOff first.
KivDrawKinMeasure::KivDrawKinMeasure(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObject(owner, name, std::move(spec), PutOff{}) {
    if (!HasMembersPutOff())
        MakeKinMeasureMembers();
}

// The list is a function-local static: built on the first call, shared by all drawings of this
// class and alive until the program ends, so the pointer handed out stays valid.
const AAcceptedOwners* KivDrawKinMeasure::GetClassAcceptedOwners() const {
    struct MeasureDrawingOwners : AAcceptedOwners {
        MeasureDrawingOwners() : AAcceptedOwners(nullptr) { Add(KivKinMeasureBase::GetRuntimeClass(), true); }
    };
    static const MeasureDrawingOwners owners;
    return &owners;
}

// The colours come from the same table that GetRGB1 to GetRGB4 read while the members are put off.
// Change a default there, not here, or a drawing's colour would depend on whether its members were
// made.
void KivDrawKinMeasure::MakeKinMeasureMembers() {
    Members& members = m_members.Make();
    members.rgb[0] = MakeColour(this, "RGB1", kColours[0]);
    members.rgb[1] = MakeColour(this, "RGB2", kColours[1]);
    members.rgb[2] = MakeColour(this, "RGB3", kColours[2]);
    members.rgb[3] = MakeColour(this, "RGB4", kColours[3]);
    members.label = MakeSwitch(this, "Label", true);
    members.size = MakeNumber(this, "Size", 0.02);
    members.line = MakeSwitch(this, "Line", true);
    members.text = CreateMember<KivStringVar>(this, "Text", InitDemand::Optional, EvalMoment::Const);
    members.textSize = MakeNumber(this, "TextSize", 30.0);
    members.showIllustration = MakeSwitch(this, "ShowIllustration", true);
    members.showLabelLines = MakeSwitch(this, "ShowLabelLines", true);
    members.showValue = MakeSwitch(this, "ShowValue", false);
    members.showLabelBorder = MakeSwitch(this, "ShowLabelBorder", true);
    members.illustrationPositionOffset =
        MakePointer(this, "IllustrationPositionOffset", KivVec3::GetRuntimeClass());
    members.illustrationRotationOffset =
        MakePointer(this, "IllustrationRotationOffset", KivMat33::GetRuntimeClass());
    members.refIllustration = MakeIndex(this, "RefIllustration");
    members.refLabel = MakeIndex(this, "RefLabel");
    members.labelPositionOffset = MakePointer(this, "LabelPositionOffset", KivVec3::GetRuntimeClass());
    members.valueScaling =
        CreateMember<KivFloat>(this, "ValueScaling", InitDemand::Optional, EvalMoment::Const);
    members.valueStyle =
        KivStyleNumeric2::CreatePutOffMember(this, "ValueStyle", InitDemand::Optional, EvalMoment::Const);
    // Unlike the plain numbers from MakeNumber, this member is given its shape before its value is
    // written. The factor 1 leaves a value unscaled.
    members.valueScaling->Data().SetDimensions(KivValueShapes::Scalar);
    members.valueScaling->Data()[0] = 1.0;
}

// Null when the owner is not a measure; the callers here all handle that case.
KivKinMeasureBase* KivDrawKinMeasure::GetMeasure() const {
    return KivKinMeasureBase::DynamicCast(GetOwner());
}

// A ShowLabelLines set in the model is kept; otherwise it copies Label. With Label off and
// ShowLabelLines unset, the lines go off too. HasMembersPutOff is tested before m_members is
// dereferenced.
void KivDrawKinMeasure::ResetForMoment(EvalMoment moment) {
    KivDrawObject::ResetForMoment(moment);
    // Members put off hold their defaults, where ShowLabelLines follows Label already. (A drawing
    // made late relies on it: its catch-up passes this reset by, see KivModelLibModule.cpp.)
    if (moment == EvalMoment::RuntimeVar && !HasMembersPutOff() &&
        !m_members->showLabelLines->IsDefinedInModel())
        m_members->showLabelLines->SetOn(m_members->label->IsOn());
}

std::uint32_t KivDrawKinMeasure::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivDrawObject::EvaluateMembersAtMoment(moment);
    // Members put off are set by no model. (A drawing made late relies on it, as on the reset.)
    if (moment == EvalMoment::DesignVar && !HasMembersPutOff()) {
        CheckRef(*m_members->refIllustration,
                 "Valid values for RefIllustration must be in the range -2 to number of "
                 "RefFrames in the parent kinematic measure minus 1.");
        CheckRef(*m_members->refLabel,
                 "Valid values for RefLabel must be in the range -2 to number of RefFrames in the "
                 "parent kinematic measure minus 1.");
    }
    return answer;
}

// An index the model leaves undefined is not checked. Without a measure the frame count is 0, so
// only -2 and -1 pass.
void KivDrawKinMeasure::CheckRef(KivIntVar& ref, const char* text) {
    if (!ref.IsDefinedInModel())
        return;
    const KivKinMeasureBase* measure = GetMeasure();
    const int frames = measure != nullptr ? measure->GetRefFramesMember().Data().GetCount() : 0;
    const int value = ref.Data()[0];
    // With three RefFrames the count is 3 and -2 to 2 pass; 3 is reported as a fatal error.
    if (value < -2 || value > frames - 1)
        KivErrorInObject_IncompleteCodedError(&ref, text, AUsrIO::FatalError).Report(__FILE__, __LINE__);
}

// The table counts from 0 and GetRGBMember from 1, so colour 1 is entry 0; the other three getters
// keep the same shift.
std::array<double, 3> KivDrawKinMeasure::GetRGB1() const {
    return HasMembersPutOff() ? kColours[0] : Colour(GetRGBMember(1));
}

std::array<double, 3> KivDrawKinMeasure::GetRGB2() const {
    return HasMembersPutOff() ? kColours[1] : Colour(GetRGBMember(2));
}

std::array<double, 3> KivDrawKinMeasure::GetRGB3() const {
    return HasMembersPutOff() ? kColours[2] : Colour(GetRGBMember(3));
}

std::array<double, 3> KivDrawKinMeasure::GetRGB4() const {
    return HasMembersPutOff() ? kColours[3] : Colour(GetRGBMember(4));
}

namespace {

// The entry of the measure's RefFrames at the index as a 3-D object; null otherwise.
const Kiv3DObject* RefFrameAt(const KivKinMeasureBase* measure, int index) {
    // The negative values that CheckRef allows end here as null, as does an index past the last
    // frame. An entry that is no Kiv3DObject gives null through the cast.
    if (measure == nullptr || index < 0 || index >= measure->GetRefFramesMember().Data().GetCount())
        return nullptr;
    return Kiv3DObject::DynamicCast(measure->GetRefFramesMember().GetObjectAt(index));
}

} // namespace

int KivDrawKinMeasure::CountDrawables() const {
    return 1 + KivFolder::CountSceneObjects();
}

std::array<double, 3> KivDrawKinMeasure::GetDrawPosition() const {
    const Kiv3DObject* frame = RefFrameAt(GetMeasure(), GetRefIllustration().Data()[0]);
    return frame != nullptr ? frame->GetDrawPosition() : std::array<double, 3>{0.0, 0.0, 0.0};
}

// Without a frame the answer is the identity rotation, matching the zero position of
// GetDrawPosition.
std::array<double, 4> KivDrawKinMeasure::GetDrawRotation() const {
    const Kiv3DObject* frame = RefFrameAt(GetMeasure(), GetRefIllustration().Data()[0]);
    return frame != nullptr ? frame->GetDrawRotation() : std::array<double, 4>{1.0, 0.0, 0.0, 0.0};
}

void KivDrawKinMeasure::GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) {
    // The box is centred on the first RefFrame, whatever RefIllustration says; the illustration's
    // position serves only when there is no such frame.
    const Kiv3DObject* frame = RefFrameAt(GetMeasure(), 0);
    const std::array<double, 3> centre = frame != nullptr ? frame->GetDrawPosition() : GetDrawPosition();
    // Size is half the cube's edge: 0.02 around x = 1 gives 0.98 to 1.02.
    const double half = GetSize().Data()[0];
    for (int i = 0; i < 3; ++i) {
        min[i] = centre[i] - half;
        max[i] = centre[i] + half;
    }
}

ZEP::ZEPObject* KivDrawKinMeasure::GetSceneComposite() const {
    return m_sceneWait.SceneOf(*this);
}

// Any call ends the wait, one with null included, before the base takes the object.
void KivDrawKinMeasure::SetSceneComposite(ZEP::ZEPObject* sceneObject) {
    m_sceneWait.End();
    KivDrawObject::SetSceneComposite(sceneObject);
}

ZEP::ZEPObject* KivDrawKinMeasure::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                       ZEP::ZEPCompositeObject* parent, bool part) {
    // Null here means that the scene was put off, not that building failed; nothing has been
    // created yet.
    if (m_sceneWait.PutOff(*this, ZEP::FilterKinMeasures, parent, part))
        return nullptr;
    KivKinMeasureBase* measure = GetMeasure();
    // The measure chooses the kind of scene object; the general drawing is used only when there is
    // no measure.
    ZEP::ZEPCompositeObject* sceneObject =
        measure != nullptr ? measure->CreateDrawingSceneObject(container, parent, this, part)
                           : ZEP::CreateKinMeasureDrawing(container, parent, nullptr, this, part);
    if (ZEP::ZEPLink* link = sceneObject != nullptr ? sceneObject->AsLink() : nullptr)
        link->SetObject(this);
    // Start comes before the member scenes and CatchUp after them, so that the catch-up finds the
    // composite with its members' scenes already built. A scene that never waited skips it.
    const bool waited = m_sceneWait.Start(*this, *sceneObject);
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    if (waited)
        DrawingScenePutOff::CatchUp(*sceneObject);
    return sceneObject;
}
