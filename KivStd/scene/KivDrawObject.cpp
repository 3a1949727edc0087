#include "KivStd/scene/KivDrawObject.h"

#include "KivStd/scene/ZEPDrawObject.h"
#include "KivStd/styles/KivStyleDrawMaterial.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivClassTests.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolderMakingBatch.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/KivSwitchVar.h"
#include "core/ATex.h"
#include "zep/interaction/ZEPSceneBuild.h"

#include <cstdint>
#include <ostream>

namespace {

KivSwitchVar* MakeSwitchOn(KivFolder* owner, const char* name) {
    auto* flag = CreateMember<KivSwitchVar>(owner, name, InitDemand::Optional, EvalMoment::RuntimeVar);
    flag->SetOn(true);
    return flag;
}

// Every drawing expects its materials: any number of them among its own members. The bases
// expect nothing, so a drawing's list starts as this one, made once and taken whole.
void ExpectMaterials(KivFolder& drawing) {
    static const AExpectedMembers* const materials = [] {
        auto* expected = new AExpectedMembers(nullptr);
        expected->Expect(KivStyleDrawMaterial::GetRuntimeClass(), 0, 0, 0);
        return expected;
    }();
    AExpectedMembers& expected = drawing.GetExpectedMembers();
    if (expected.GetCount() == 0)
        expected.TakeExpectations(*materials);
    else
        expected.Expect(KivStyleDrawMaterial::GetRuntimeClass(), 0, 0, 0);
}

} // namespace

KivDrawObject::KivDrawObject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivModelViewObject(owner, name, std::move(spec)) {
    MakeDrawMembers();
    m_materials = KivMaterialPick::Create(this);
    ExpectMaterials(*this);
}

KivDrawObject::KivDrawObject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, PutOff)
    : KivModelViewObject(owner, name, std::move(spec), CountersPutOff{}) {
    ExpectMaterials(*this);
    if (!PutOffMembers()) {
        m_materials = KivMaterialPick::Create(this);
        MakeDrawMembers();
    }
}

void KivDrawObject::MakeDrawMembers() {
    m_visible = MakeSwitchOn(this, "Visible");
    m_opacity = CreateMember<KivVar>(this, "Opacity", InitDemand::Optional, EvalMoment::RuntimeVar);
    m_pickable = MakeSwitchOn(this, "Pickable");
    m_pickableZOrdering =
        CreateMember<KivIntVar>(this, "PickableZOrdering", InitDemand::Optional, EvalMoment::RuntimeVar);
    m_opacity->Data()[0] = kDefaultOpacity;
    m_pickableZOrdering->Data()[0] = kDefaultPickableZOrdering;
}

void KivDrawObject::MakeMembersPutOff() {
    m_materials = KivMaterialPick::Create(this);
    MakeCountersPutOff();
    MakeDrawingMembers();
    ApplySettingsWhenMade();
}

void KivDrawObject::ApplySettingsWhenMade() {
    if (!m_visibleWhenMade)
        m_visible->SetOn(false);
}

void KivDrawObject::SetVisibleOn(bool on) {
    if (HasMembersPutOff())
        m_visibleWhenMade = on;
    else
        m_visible->SetOn(on);
}

bool KivDrawObject::IsVisibleSetOn() const {
    return HasMembersPutOff() ? m_visibleWhenMade : m_visible->IsOn();
}

double KivDrawObject::GetOpacitySetting() const {
    return HasMembersPutOff() ? kDefaultOpacity : m_opacity->Data()[0];
}

bool KivDrawObject::IsPickableSetOn() const {
    return HasMembersPutOff() || m_pickable->IsOn();
}

int KivDrawObject::GetPickableZOrderingSetting() const {
    return HasMembersPutOff() ? kDefaultPickableZOrdering : m_pickableZOrdering->Data()[0];
}

bool KivDrawObject::IsVisibleDefinedInModel() const {
    return !HasMembersPutOff() && m_visible->IsDefinedInModel();
}

KivDrawObject* KivDrawObject::DynamicCast(KivObject* object) {
    if (object == nullptr)
        return nullptr;
    // Asked of every member in the scene's and the drawings' walks: the descriptor is looked up once.
    static const KivRuntimeClass* const drawingClass = KivDrawObject::GetRuntimeClass();
    const KivRuntimeClass* runtimeClass = object->GetDynamicRuntimeClass();
    if (runtimeClass == nullptr || !runtimeClass->IsDerivedFrom(drawingClass))
        return nullptr;
    return static_cast<KivDrawObject*>(object);
}

const KivDrawObject* KivDrawObject::DynamicCast(const KivObject* object) {
    return DynamicCast(const_cast<KivObject*>(object));
}

void KivDrawObject::GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) {
    min = GetDrawPosition();
    max = min;
}

ZEP::ZEPObject* KivDrawObject::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                   ZEP::ZEPCompositeObject* parent, bool part) {
    auto* sceneObject = new ZEP::ZEPDrawObject(container, parent, this, false, part);
    sceneObject->SetObject(this);
    SetSceneComposite(sceneObject);
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    return sceneObject;
}

namespace {

// The leaves of a drawing's scene object, without the scene objects of the other model objects
// (the drawings inside it) that hang below it.
void WriteOwnLeaves(const ZEP::ZEPCompositeObject& composite, const KivObject* drawing, std::ostream& out) {
    for (ZEP::ZEPObject* child : composite.GetChildren()) {
        if (const auto* link = dynamic_cast<const ZEP::ZEPLink*>(child);
            link != nullptr && link->GetObject() != nullptr && link->GetObject() != drawing)
            continue;
        if (const auto* inner = dynamic_cast<const ZEP::ZEPCompositeObject*>(child))
            WriteOwnLeaves(*inner, drawing, out);
        else
            child->WriteVrml(out);
    }
}

} // namespace

void KivDrawObject::WriteVrml(std::ostream& out) {
    if (const auto* sceneObject = dynamic_cast<const ZEP::ZEPCompositeObject*>(GetSceneComposite()))
        WriteOwnLeaves(*sceneObject, this, out);
}

void KivDrawObject::WriteConfigurationDependencies(std::ostream& out, int mode) const {
    // The interactive view's record stops following the model when the user changes the drawing
    // there; the model view's reset makes it follow again. A scene object that waits to be built
    // follows it (and stays waiting).
    auto* sceneObject = dynamic_cast<ZEP::ZEPCompositeObject*>(KivFolder::GetSceneComposite());
    if (sceneObject != nullptr && sceneObject->HasViewRecord(ZEP::InteractiveView) &&
        !sceneObject->FollowsCommonView(ZEP::InteractiveView)) {
        for (const char* line :
             {"This drawing object has been been modified", "through a user interface operation,",
              "and its visual representation is no longer", "linked to its state in the Model Tree.",
              "This link can be reestablised by using", "the Model View Reset action."}) {
            out << line;
            ATex::TagLineBreak().Write(out, mode, ATex::NormalView);
        }
    }
    KivModelViewObject::WriteConfigurationDependencies(out, mode);
}

namespace {

// `tests` holds the drawing class, then the folder class. Members put off are a drawing's own
// settings (values and styles), no drawings; members put off in place (the default drawings of
// model objects, a constraint's reaction) are made when `make`, as the scene draws them, and
// passed over otherwise. Answers whether a folder on the way had members put off in place.
bool CollectDrawObjects(const KivFolder& folder, std::vector<KivDrawObject*>& drawObjects,
                        KivClassTests& tests, bool make) {
    bool putOff = folder.HasMemberPutOffInPlace();
    const KivMemberList& members = make && putOff ? folder.GetMembers() : folder.GetMembersMade();
    for (std::size_t i = 0; i < members.size(); ++i) {
        KivObject* member = members[i];
        const KivRuntimeClass* stamped = member->GetStampedRuntimeClass();
        if (stamped == nullptr) {
            if (KivDrawObject* drawing = KivDrawObject::DynamicCast(member))
                drawObjects.push_back(drawing);
            if (const KivFolder* inner = KivFolder::DynamicCast(member))
                putOff = CollectDrawObjects(*inner, drawObjects, tests, make) || putOff;
            continue;
        }
        const std::uint32_t bits = tests.Of(stamped);
        if ((bits & 1u) != 0)
            drawObjects.push_back(static_cast<KivDrawObject*>(member));
        if ((bits & 2u) != 0)
            putOff = CollectDrawObjects(*static_cast<const KivFolder*>(member), drawObjects, tests, make) ||
                     putOff;
    }
    return putOff;
}

} // namespace

void CollectDrawObjects(const KivFolder& folder, std::vector<KivDrawObject*>& drawObjects) {
    KivClassTests tests{KivDrawObject::GetRuntimeClass(), KivFolder::GetRuntimeClass()};
    // The walk makes the drawings of a whole model: one batch of makings.
    const KivFolderMakingBatch batch;
    CollectDrawObjects(folder, drawObjects, tests, true);
}

bool CollectDrawObjectsMade(const KivFolder& folder, std::vector<KivDrawObject*>& drawObjects) {
    KivClassTests tests{KivDrawObject::GetRuntimeClass(), KivFolder::GetRuntimeClass()};
    return CollectDrawObjects(folder, drawObjects, tests, false);
}
