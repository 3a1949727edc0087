/*
 * Gives a rigidly attached drawing its colour, scale and font members and takes its frame from its
 * owner. The members are made in the constructor or, when put off, later through
 * MakeDrawingMembers, after which ApplySettingsWhenMade lays the stored colour over the defaults.
 * At the Const moment a model's "Transparency" moves to "Opacity". ConfigureHook must run before
 * RefreshDrawingFrame, because it finds the owner whose position and axes the refresh takes.
 */
#include "KivStd/scene/KivDrawObjectRigidFormatted.h"

#include "KivStd/scene/ZEPDrawObjectRigidFormatted.h"
#include "KivStd/styles/KivStyleFont.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/SystemMessages.h"
#include "zep/interaction/ZEPSceneBuild.h"

namespace {

// Whether this load has told that "Transparency" is deprecated; worker thread only. Every new
// formatted drawing clears it, and a model's objects are all made before its Const moment.
bool g_transparencyReported = false;

constexpr const char* kTransparencyDeprecated =
    "KivDrawObjectRigidFormatted::Transparency is deprecated and will be removed in a future version; its "
    "value is being transferred to the 'Opacity' attribute. Alternatively use this parameter for future "
    "compatibility.\n  This message will only be shown once; there may be more occurances.";
constexpr const char* kOpacityOverrides =
    "The 'Opacity' setting overrides the value of 'Transparency'. 'Transparency' is deprecated and will be "
    "removed in a future version of Kivano.";

} // namespace

KivDrawObjectRigidFormatted::KivDrawObjectRigidFormatted(KivFolder* owner, const ACollectedStr& name,
                                                         MemberSpec spec)
    : KivDrawObjectRigid(owner, name, std::move(spec)) {
    MakeFormattedMembers();
    g_transparencyReported = false;
}

KivDrawObjectRigidFormatted::KivDrawObjectRigidFormatted(KivFolder* owner, const ACollectedStr& name,
                                                         MemberSpec spec, PutOff putOff)
    : KivDrawObjectRigid(owner, name, std::move(spec), putOff) {
    // The base constructor makes only its own members, so this level makes its own here when
    // putting off was not allowed.
    if (!HasMembersPutOff())
        MakeFormattedMembers();
    g_transparencyReported = false;
}

const AAcceptedOwners* KivDrawObjectRigidFormatted::GetClassAcceptedOwners() const {
    struct DrawingOwners : AAcceptedOwners {
        DrawingOwners() : AAcceptedOwners(nullptr) { Add(Kiv3DObject::GetRuntimeClass(), true); }
    };
    // Built on the first call and kept from then on, so the returned pointer stays valid.
    static const DrawingOwners owners;
    return &owners;
}

// The design counter is looked up by name at the end, so the counters must exist before this runs;
// MakeMembersPutOff makes them ahead of the drawing's members. When the lookup yields no value,
// the dependency is skipped silently.
void KivDrawObjectRigidFormatted::MakeFormattedMembers() {
    Members& members = m_members.Make();
    members.rgb = CreateMember<KivRGB>(this, "RGB", InitDemand::Optional, EvalMoment::RuntimeVar);
    members.scaleXYZ = CreateMember<KivVec3>(this, "ScaleXYZ", InitDemand::Optional, EvalMoment::DesignVar);
    members.transparency =
        CreateMember<KivVar>(this, "Transparency", InitDemand::Optional, EvalMoment::Const);
    members.face = CreateMember<KivVar>(this, "Face", InitDemand::Optional, EvalMoment::Const);
    members.textFont =
        KivStyleFont3DView::CreatePutOffMember(this, "TextFont", InitDemand::Optional, EvalMoment::Const);
    // The grey must match GetDefaultRGB, which answers for the colour while the members are put
    // off; otherwise making them would change the colour shown.
    for (int i = 0; i < 3; ++i) {
        members.rgb->Data()[i] = kDefaultGrey;
        members.scaleXYZ->Data()[i] = 1.0;
    }
    members.transparency->Data()[0] = 1.0;
    members.face->Data()[0] = 2.0;
    // A new scale runs the design-stage update again.
    if (KivValue* designCounter =
            KivValue::DynamicCast(FindMemberByName(ACollectedStr::Collect("UpdDesign"))))
        designCounter->AddDependency(members.scaleXYZ);
}

void KivDrawObjectRigidFormatted::SetRGBOn(double r, double g, double b) {
    if (HasMembersPutOff()) {
        // The flag tells a stored black (0, 0, 0) from no colour set at all. A later call before
        // the making replaces the earlier colour.
        m_rgbSetWhilePutOff = true;
        m_rgbWhenMade = {r, g, b};
        return;
    }
    m_members->rgb->Data()[0] = r;
    m_members->rgb->Data()[1] = g;
    m_members->rgb->Data()[2] = b;
}

// Runs last in MakeMembersPutOff, when the block exists and holds its defaults. The base call
// comes along so that a "Visible" switched Off meanwhile is kept too.
void KivDrawObjectRigidFormatted::ApplySettingsWhenMade() {
    KivDrawObjectRigid::ApplySettingsWhenMade();
    if (m_rgbSetWhilePutOff)
        for (int i = 0; i < 3; ++i)
            m_members->rgb->Data()[i] = m_rgbWhenMade[i];
}

bool KivDrawObjectRigidFormatted::MomentHook(EvalMoment moment) {
    if (moment != EvalMoment::Const)
        return false;
    // Members put off hold their defaults: nothing to do. (The catch-up of a drawing made late
    // passes the hook by while they are, where its class is declared quiet.)
    if (HasMembersPutOff() || !m_members->transparency->IsDefinedInModel())
        return true;
    // The hooks run before the moment's values: "Transparency" is computed here first.
    m_members->transparency->Evaluate(EvalMoment::Const, true);
    // The mark is shared by all drawings of this class and those derived from it, so only the
    // first one to get here reports.
    if (!g_transparencyReported) {
        g_transparencyReported = true;
        ASystemMessages::AError_DeprecatedObject(m_members->transparency, kTransparencyDeprecated,
                                                 AUsrIO::ImportantWarning)
            .Report(__FILE__, __LINE__);
    }
    // The warning below has no such mark: it is reported for each drawing that defines both
    // settings, and "Opacity" is left as the model set it.
    KivVar& opacity = GetOpacity();
    if (opacity.IsDefinedInModel()) {
        KivErrorInObject_IncompleteCodedError(m_members->transparency, kOpacityOverrides,
                                              AUsrIO::ImportantWarning)
            .Report(__FILE__, __LINE__);
        return true;
    }
    // The number is copied, not inverted: a "Transparency" of 0.25 gives an "Opacity" of 0.25.
    opacity.Data()[0] = m_members->transparency->Data()[0];
    return true;
}

// The cached opacity is a copy taken here; a later change of "Opacity" does not reach it by
// itself. Reading it through GetOpacitySetting leaves members that are put off unmade.
void KivDrawObjectRigidFormatted::ConfigureHook() {
    m_owner = Kiv3DObject::DynamicCast(GetOwner());
    // A 3-D owner is a configuration folder; another owner is asked.
    if (KivConfigFolder* owner = m_owner != nullptr ? m_owner : KivConfigFolder::DynamicCast(GetOwner()))
        ConfigureDependency(*owner);
    // Members put off hold the default opacity.
    SetCachedOpacity(GetOpacitySetting());
}

// The sources are pointers into the owner's data, taken anew on each pass. Without a 3-D owner
// both become null, which also drops earlier ones. UpdateDrawing comes last so that a derived
// drawing works with the new frame.
void KivDrawObjectRigidFormatted::RefreshDrawingFrame() {
    SetPositionSource(m_owner != nullptr ? m_owner->GetPosition() : nullptr);
    SetRotationSource(m_owner != nullptr ? m_owner->GetAxes() : nullptr);
    UpdateDrawing();
}

// Replaces the base's builder without calling it, since that would create a second node for the
// same drawing.
ZEP::ZEPObject* KivDrawObjectRigidFormatted::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                                 ZEP::ZEPCompositeObject* parent, bool part) {
    auto* sceneObject = new ZEP::ZEPDrawObjectRigidFormatted(container, parent, this, false, part);
    sceneObject->SetObject(this);
    SetSceneComposite(sceneObject);
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    return sceneObject;
}
