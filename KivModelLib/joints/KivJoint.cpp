/*
 * Builds the standard joints by dividing six relative motions of two frames, three linear and
 * three rotational, between free coordinates and constraint rows. KivStdJoint owns the two
 * measures and starts with everything constrained; the derived joints choose their own division
 * through SetSplit, those with an axis member from EvaluateKinMeasureArr, which reads the axis
 * anew. The constructors declare the value dependencies behind that evaluation, and ConfigureHook
 * brings the measures up to date before the base class configures. The joint's drawing may be put
 * off, and what is decided about it meanwhile is kept in flags until it is made.
 */
#include "KivModelLib/joints/KivJoint.h"

#include "KivModelLib/joints/KivDrawStdJoint.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/mechanics/KivKinLinear.h"
#include "KivModelLib/mechanics/KivKinRotational.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivConfigRegistry.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivSwitchVar.h"

#include <algorithm>
#include <string>

namespace {

// Adds to `owner` a reference to `target` named after the target, made unique with "_" and a
// number; nothing when the target is among the owner's members already, itself or referred to.
void AddReferenceMember(KivFolder& owner, KivObject& target) {
    // A member put off in place (the constraint's reaction) is neither the target nor a reference.
    for (KivObject* member : owner.HasMembersPutOff() ? owner.GetMembers() : owner.GetMembersMade())
        if (member == &target || member->GetReferenceTarget() == &target)
            return;
    // The first free name wins: with "F" and "F_1" taken, the loop tries both and stops at "F_2".
    const std::string base(target.GetName().GetView());
    std::string name = base;
    for (int k = 1; owner.FindMemberByName(ACollectedStr::Collect(name)) != nullptr; ++k)
        name = base + "_" + std::to_string(k);
    KivRefObject* reference = KivRefObject::CreateReferenceObject(
        &owner, ACollectedStr::Collect(name),
        MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal),
        target.GetDynamicRuntimeClass());
    reference->SetTarget(&target);
}

// Every member of the measure, and the measure itself, Denied: a joint sets them. A drawing that
// the measure put off is Denied when it is made.
void DenyAll(KivKinMeasure& measure) {
    // Constructors that want a member open to the model must set its demand again after this call.
    measure.GetMemberSpec().SetInitDemand(InitDemand::Denied);
    for (KivObject* member : measure.GetMembersMade())
        member->GetMemberSpec().SetInitDemand(InitDemand::Denied);
    measure.DenyViewKinMeasure();
}

void SetComponents(KivKinMeasureBase& target, std::initializer_list<KivStdJoint::Component> components) {
    // The count is set before the entries, so the indices 0 to size - 1 exist when they are
    // filled. An empty list leaves a count of 0.
    target.SetKinMeasureCount(static_cast<int>(components.size()));
    int i = 0;
    for (const KivStdJoint::Component& component : components)
        target.SetKinMeasure(component.first, component.second, i++);
}

KivObject* Member(KivFolder& folder, const char* name) {
    return folder.FindMemberByName(ACollectedStr::Collect(name));
}

void SetEnum(KivObject* value, KivEnumState* state) {
    // A missing member, one that is not an enumeration, or a null state leaves the value as it is,
    // so callers can pass the results of Member and AxisState unchecked.
    if (auto* enumeration = dynamic_cast<KivEnum*>(value); enumeration != nullptr && state != nullptr)
        enumeration->Data()[0] = state;
}

void SetDemand(KivObject* value, InitDemand demand) {
    if (value != nullptr)
        value->GetMemberSpec().SetInitDemand(demand);
}

// Makes `value` depend on the joint's members that decide it, evaluated at `moment`.
void DependOn(KivObject* value, std::initializer_list<KivValue*> sources) {
    // A null `value`, or one that is not a KivValue, gets no dependencies and raises no error.
    auto* dependent = KivValue::DynamicCast(value);
    if (dependent == nullptr)
        return;
    for (KivValue* source : sources)
        dependent->AddValueDependency(source);
}

} // namespace

// --- KivJoint ----------------------------------------------------------------------------------

KivJoint::KivJoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinMeasureOrg(owner, name, std::move(spec)),
      m_constraints(CreateMember<KivKinEq>(this, "Constraints", InitDemand::Denied, EvalMoment::Const)) {
    GetExpectedMembers().Remove(KivKinMeasure::GetRuntimeClass());
    GetMeasureOrganizer().GetMemberSpec().SetInitDemand(InitDemand::Denied);
    UseKinMeasureArr(nullptr);
    // The constraints are tied to the joint's own measure array, the one whose evaluation in the
    // derived joints fills both sides of the split.
    m_constraints->UseKinMeasureArr(&GetKinMeasureArrMember());
    m_constraints->GetMeasureOrganizer().GetMemberSpec().SetInitDemand(InitDemand::Denied);
}

KivJoint::~KivJoint() = default;

// --- KivStdJoint -------------------------------------------------------------------------------

KivStdJoint::KivStdJoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivJoint(owner, name, std::move(spec)),
      m_linear(CreateMember<KivKinLinear>(this, "Linear", InitDemand::Optional, EvalMoment::Const)),
      m_orientation(
          CreateMember<KivKinRotational>(this, "Orientation", InitDemand::Optional, EvalMoment::Const)),
      m_viewJoint(MakeOrPutOffViewJoint()) {
    // By now the initialiser list has already made or put off the drawing. MakeOrPutOffViewJoint
    // also writes other fields of the joint, so a field with a default initialiser must be
    // initialised before m_viewJoint, or that initialiser would undo the write.
    ComponentClasses().push_back(KivDrawStdJoint::GetRuntimeClass());
    GetExpectedMembers().Expect(KivRefFrame::GetRuntimeClass(), 2, 2, 0);

    KivObjectPtrArray& frames = GetRefFramesMember();
    for (KivKinMeasure* measure :
         {static_cast<KivKinMeasure*>(m_linear), static_cast<KivKinMeasure*>(m_orientation)}) {
        DenyAll(*measure);
        // Both measures work on the joint's own frame array, so they always see the same frames,
        // and they no longer expect frames as members of their own.
        measure->UseRefFrames(&frames);
        FrameCopyTargets()[measure] = 1;
        measure->GetExpectedMembers().Remove(KivRefFrame::GetRuntimeClass());
    }
    KivObject* linearRef = Member(*m_linear, "Ref");
    if (auto* ref = KivValue::DynamicCast(linearRef))
        ref->SetFloatElement(0.0, 0);
    // DenyAll has just closed every made member of the measure; this reopens the reference choice
    // to the model and therefore has to follow it.
    SetDemand(linearRef, InitDemand::Optional);

    // The states are picked by index, giving the axis sequence 2, 1, 0. Derived joints may replace
    // both the type and the axes.
    SetEnum(Member(*m_orientation, "Type"), RotationTypeState(KivKinRotational::RotAxesAngles));
    SetEnum(Member(*m_orientation, "Axis1"), AxisState(2));
    SetEnum(Member(*m_orientation, "Axis2"), AxisState(1));
    SetEnum(Member(*m_orientation, "Axis3"), AxisState(0));

    // No coordinates: the two frames are fixed to each other.
    SetSplit({}, {{m_linear, 0},
                  {m_linear, 1},
                  {m_linear, 2},
                  {m_orientation, 0},
                  {m_orientation, 1},
                  {m_orientation, 2}});
}

KivStdJoint::~KivStdJoint() = default;

KivDrawStdJoint* KivStdJoint::MakeOrPutOffViewJoint() {
    // The place is read before the member is put off, so that the drawing can later be put where
    // it would have stood. A place that does not fit the 16-bit field makes the drawing at once,
    // since the test stops before PutOffMemberInPlace is called.
    const std::size_t place = GetPlaceOfNextMember();
    if (place <= UINT16_MAX && PutOffMemberInPlace(kViewJointSlot)) {
        m_viewJointPlace = static_cast<std::uint16_t>(place);
        const std::size_t registryPlace = KivConfigRegistry::ReservePlace();
        // A registry place too large for 32 bits is not kept, and MakeViewJoint then creates the
        // drawing without asking for a place.
        if (registryPlace < UINT32_MAX)
            m_viewJointRegistryPlace = static_cast<std::uint32_t>(registryPlace);
        return nullptr;
    }
    return MakeViewJoint();
}

KivDrawStdJoint* KivStdJoint::MakeViewJoint() {
    // UINT32_MAX means that no place was reserved, as when the drawing is made straight from the
    // constructor.
    if (m_viewJointRegistryPlace != UINT32_MAX)
        KivConfigRegistry::TakePlaceNext(m_viewJointRegistryPlace);
    auto* view = CreateMember<KivDrawStdJoint>(this, "viewJoint", InitDemand::Optional, EvalMoment::Const);
    KivConfigRegistry::TakePlaceNext(SIZE_MAX);
    view->SetVisibleOn(false);
    view->SetBuiltIn(true);
    // Follows the hidden default and the built-in mark, the same order as when ConfigureHook shows
    // a drawing that was made at once.
    if (m_viewJointShownWhenMade)
        view->SetVisibleOn(true);
    return view;
}

std::size_t KivStdJoint::MakeMemberPutOffInPlace(unsigned slot) {
    if (slot != kViewJointSlot)
        return KivJoint::MakeMemberPutOffInPlace(slot);
    // The pointer has to be set before SetDrawDefaults, which writes through it. Sizes asked for
    // while the drawing was put off are computed only now, from the frames as they are at this
    // moment.
    m_viewJoint = MakeViewJoint();
    if (m_viewJointSizesDue)
        SetDrawDefaults();
    return m_viewJointPlace;
}

std::string_view KivStdJoint::GetNameOfMemberPutOffInPlace(unsigned slot) const {
    // Must equal the name that MakeViewJoint gives the member, or a search by name would miss the
    // drawing while it is put off.
    return slot == kViewJointSlot ? "viewJoint" : KivJoint::GetNameOfMemberPutOffInPlace(slot);
}

KivEnumState* KivStdJoint::AxisState(int axis) {
    const KivEnumStateTable& axes = KivRefFrameAxis::GetEnumStates();
    // Gives null for an axis outside 0 to 2 or a table without exactly three states; SetEnum then
    // leaves the old axis standing.
    return axes.size() == 3 && axis >= 0 && axis < 3 ? axes[static_cast<std::size_t>(axis)] : nullptr;
}

KivEnumState* KivStdJoint::RotationTypeState(int type) {
    const KivEnumStateTable& types = KivKinRotationalType::GetEnumStates();
    return type >= 0 && static_cast<std::size_t>(type) < types.size() ? types[static_cast<std::size_t>(type)]
                                                                      : nullptr;
}

void KivStdJoint::SetSplit(std::initializer_list<Component> coordinates,
                           std::initializer_list<Component> rows) {
    // The joint's own measure list holds the coordinates and the constraints' list the rows. Each
    // split in the joints below names all six components once, so a motion is either free or
    // constrained, never both or neither. The cylindrical joint, for example, has 2 + 4.
    SetComponents(*this, coordinates);
    SetComponents(GetConstraints(), rows);
}

void KivStdJoint::SetLinearRef(int ref) {
    // Every value other than 0 counts as 1, so a `ref` of 5 selects the same reference as 1.
    if (auto* value = KivValue::DynamicCast(Member(*m_linear, "Ref")))
        value->SetFloatElement(ref != 0 ? 1.0 : 0.0, 0);
}

std::pair<KivStdJoint::Component, KivStdJoint::Component> KivStdJoint::OtherLinear(int axis) const {
    // The two remaining axes come in ascending order: 0 gives 1 and 2, 1 gives 0 and 2, and 2
    // gives 0 and 1.
    const int first = axis == 0 ? 1 : 0;
    const int second = axis == 2 ? 1 : 2;
    return {{m_linear, first}, {m_linear, second}};
}

void KivStdJoint::ConfigureHook() {
    KivKinEq& constraints = GetConstraints();
    // Running the hook again adds no second reference, because AddReferenceMember first looks for
    // the target among the members.
    AddReferenceMember(constraints, *m_linear);
    AddReferenceMember(constraints, *m_orientation);
    KivObjectPtrArray& frames = GetRefFramesMember();
    for (int i = 0; i < frames.Data().GetCount(); ++i) {
        KivObject* frame = frames.GetObjectAt(i);
        if (frame == nullptr)
            continue;
        AddReferenceMember(*m_linear, *frame);
        AddReferenceMember(*m_orientation, *frame);
    }
    // Shown by the default visibility when the model draws the joint in no other way; a drawing
    // put off is named by nothing, and shown when it is made.
    const bool putOff = HasMemberPutOffInPlace(kViewJointSlot);
    // `putOff` is tested first because m_viewJoint is null while the drawing is put off.
    if (putOff || !m_viewJoint->IsVisibleDefinedInModel()) {
        KivDrawObjectSet own;
        CollectOwnDrawObjects(own);
        // Any drawing object the joint collects as its own keeps the glyph hidden, whatever the
        // default visibility says.
        if (own.empty() && IsDefaultVisibilityOn("KivJointOnOff")) {
            if (putOff)
                m_viewJointShownWhenMade = true;
            else
                m_viewJoint->SetVisibleOn(true);
        }
    }
    KivJoint::ConfigureHook();
}

void KivStdJoint::AddDrawObjects(KivDrawObjectSet& drawObjects) {
    KivJoint::AddDrawObjects(drawObjects);
    // Goes through the accessor because m_viewJoint itself may still be null.
    drawObjects.Insert(&GetViewJoint());
}

double KivStdJoint::GetDrawSize() const {
    const KivObjectPtrArray& frames = GetRefFramesMember();
    // A frame that is absent or not a KivRefFrame counts as size 0, the same as a frame that
    // reports 0.
    double sizes[2] = {0.0, 0.0};
    for (int i = 0; i < 2 && i < frames.Data().GetCount(); ++i)
        if (const KivRefFrame* frame = AsRefFrame(frames.GetObjectAt(i)))
            sizes[i] = frame->GetDrawSize();
    const double hi = std::max(sizes[0], sizes[1]);
    const double lo = std::min(sizes[0], sizes[1]);
    // With two known sizes the smaller one decides; with one, that size capped at 0.18; with none,
    // 0.18. So 0.3 and 0.5 give 0.3, 0 and 0.5 give 0.18, and 0 and 0.1 give 0.1.
    if (hi == 0.0)
        return 0.18;
    if (lo == 0.0)
        return std::min(0.18, hi);
    return lo;
}

void KivStdJoint::SetDrawDefaults() {
    // Only the request is noted, not the size, so frames that change before the drawing is made
    // still count. MakeMemberPutOffInPlace calls this method again.
    if (HasMemberPutOffInPlace(kViewJointSlot)) {
        m_viewJointSizesDue = true;
        return;
    }
    // All six sizes scale with the draw size: 0.5 gives a diameter of 0.06, three parts of 0.12
    // and two gaps of 0.02.
    const double s = GetDrawSize();
    // D, L, L1, L2, G1 and G2.
    m_viewJoint->SetDefaultSizes({0.12 * s, 0.24 * s, 0.24 * s, 0.24 * s, 0.04 * s, 0.04 * s});
}

// --- KivSphericalJoint -------------------------------------------------------------------------

KivSphericalJoint::KivSphericalJoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivStdJoint(owner, name, std::move(spec)) {
    KivKinLinear& linear = GetLinear();
    KivKinRotational& orientation = GetOrientation();
    KivObject* linearRef = Member(linear, "Ref");
    SetDemand(linearRef, InitDemand::Optional);
    if (auto* ref = KivValue::DynamicCast(linearRef))
        ref->SetFloatElement(0.0, 0);
    // The KivStdJoint constructor denied these members. Here the model may choose how the
    // orientation is described, because all three rotations are free whichever type is used.
    for (const char* member : {"Type", "Axis1", "Axis2", "Axis3", "AngVelOnOff", "AngVelGlobal"})
        SetDemand(Member(orientation, member), InitDemand::Optional);
    SetEnum(Member(orientation, "Type"), RotationTypeState(KivKinRotational::RotVector));
    if (auto* angularVelocity = dynamic_cast<KivSwitchVar*>(Member(orientation, "AngVelOnOff")))
        angularVelocity->SetOn(false);
    // Frees the three rotations and holds the three translations. The division does not depend on
    // a member, so it is set once here and needs no evaluation.
    SetSplit({{&orientation, 0}, {&orientation, 1}, {&orientation, 2}},
             {{&linear, 0}, {&linear, 1}, {&linear, 2}});
}

KivSphericalJoint::~KivSphericalJoint() = default;

// --- KivTransSphericalJoint --------------------------------------------------------------------

KivTransSphericalJoint::KivTransSphericalJoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivSphericalJoint(owner, name, std::move(spec)),
      m_axis(DeclareRefFrameAxis(this, "Axis", InitDemand::Optional, EvalMoment::Const)),
      m_ref(KivIntVar::CreateMember(this, "Ref", InitDemand::Optional, EvalMoment::Const)) {
    SetEnum(m_axis, AxisState(2));
    m_ref->Data()[0] = 0;
    // A change of axis or reference makes the measure table out of date. The linear "Ref" in turn
    // depends on the table, because EvaluateKinMeasureArr writes it.
    KivObjectPtrArray& table = GetKinMeasureArrMember();
    table.AddValueDependency(m_axis);
    table.AddValueDependency(m_ref);
    KivObject* linearRef = Member(GetLinear(), "Ref");
    DependOn(linearRef, {m_ref, &table});
    linearRef->GetMemberSpec().SetEvalMoment(EvalMoment::ConfigVar);
}

KivTransSphericalJoint::~KivTransSphericalJoint() = default;

void KivTransSphericalJoint::EvaluateKinMeasureArr() {
    SetLinearRef(m_ref->Data()[0]);
    const int a = m_axis->GetValue();
    KivKinLinear& linear = GetLinear();
    KivKinRotational& orientation = GetOrientation();
    const auto [o1, o2] = OtherLinear(a);
    // The translation along the chosen axis joins the three free rotations. With axis 2 the
    // coordinates are linear 2 and orientation 0 to 2, and the rows are linear 0 and 1.
    SetSplit({{&linear, a}, {&orientation, 0}, {&orientation, 1}, {&orientation, 2}}, {o1, o2});
}

void KivTransSphericalJoint::ConfigureHook() {
    // The reference is written before the base class configures, without relying on the table
    // having been evaluated by then.
    SetLinearRef(m_ref->Data()[0]);
    KivSphericalJoint::ConfigureHook();
}

// --- KivCylindricalJoint -----------------------------------------------------------------------

KivCylindricalJoint::KivCylindricalJoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivStdJoint(owner, name, std::move(spec)),
      m_axis(DeclareRefFrameAxis(this, "Axis", InitDemand::Optional, EvalMoment::Const)),
      m_ref(KivIntVar::CreateMember(this, "Ref", InitDemand::Optional, EvalMoment::Const)) {
    SetEnum(m_axis, AxisState(2));
    m_ref->Data()[0] = 0;
    KivObjectPtrArray& table = GetKinMeasureArrMember();
    table.AddValueDependency(m_axis);
    table.AddValueDependency(m_ref);
    KivObject* linearRef = Member(GetLinear(), "Ref");
    DependOn(linearRef, {m_ref, &table});
    linearRef->GetMemberSpec().SetEvalMoment(EvalMoment::ConfigVar);
    KivKinRotational& orientation = GetOrientation();
    // The rotation axes follow the joint axis through the table, as the linear "Ref" follows the
    // joint's reference.
    for (const char* axis : {"Axis1", "Axis2", "Axis3"})
        DependOn(Member(orientation, axis), {m_axis, &table});
    // Replaces the axis-angle type set by the base constructor. No split is made here: the
    // revolute and prismatic constructors clear their flag only after this one has finished, so
    // the choice is left to EvaluateKinMeasureArr.
    SetEnum(Member(orientation, "Type"), RotationTypeState(KivKinRotational::PlanarAngles));
    if (auto* angularVelocity = dynamic_cast<KivSwitchVar*>(Member(orientation, "AngVelOnOff")))
        angularVelocity->SetOn(false);
}

KivCylindricalJoint::~KivCylindricalJoint() = default;

void KivCylindricalJoint::EvaluateKinMeasureArr() {
    SetLinearRef(m_ref->Data()[0]);
    const int a = m_axis->GetValue();
    KivKinLinear& linear = GetLinear();
    KivKinRotational& orientation = GetOrientation();
    // Orientation component 0 is the one that can be free, so its axis has to be the joint axis
    // along which the translation runs.
    SetEnum(Member(orientation, "Axis1"), AxisState(a));
    const auto [o1, o2] = OtherLinear(a);
    const Component la{&linear, a}, o0{&orientation, 0}, r1{&orientation, 1}, r2{&orientation, 2};
    const Component l0{&linear, 0}, l1{&linear, 1}, l2{&linear, 2};
    // With axis 1 and both flags set, linear 1 and orientation 0 are coordinates, while linear 0
    // and 2 and orientation 1 and 2 are rows. Clearing a flag moves its component to the rows, so
    // the total stays six; with both cleared nothing is free.
    if (transFree && rotFree)
        SetSplit({la, o0}, {o1, o2, r1, r2});
    else if (transFree)
        SetSplit({la}, {o1, o2, o0, r1, r2});
    else if (rotFree)
        SetSplit({o0}, {l0, l1, l2, r1, r2});
    else
        SetSplit({}, {l0, l1, l2, o0, r1, r2});
}

void KivCylindricalJoint::ConfigureHook() {
    SetLinearRef(m_ref->Data()[0]);
    // Only the reference and the first rotation axis are brought up to date here; the split itself
    // stays with EvaluateKinMeasureArr.
    SetEnum(Member(GetOrientation(), "Axis1"), AxisState(m_axis->GetValue()));
    KivStdJoint::ConfigureHook();
}

KivRevoluteJoint::KivRevoluteJoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivCylindricalJoint(owner, name, std::move(spec)) {
    // Leaves one coordinate, the rotation about the joint axis, and five constraint rows.
    transFree = false;
}

KivRevoluteJoint::~KivRevoluteJoint() = default;

KivPrismaticJoint::KivPrismaticJoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivCylindricalJoint(owner, name, std::move(spec)) {
    // Leaves one coordinate, the translation along the joint axis; orientation 0 becomes a
    // constraint row.
    rotFree = false;
}

KivPrismaticJoint::~KivPrismaticJoint() = default;

// --- KivUniversalJoint -------------------------------------------------------------------------

KivUniversalJoint::KivUniversalJoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivStdJoint(owner, name, std::move(spec)),
      m_axis1(DeclareRefFrameAxis(this, "Axis1", InitDemand::Obligatory, EvalMoment::Const)),
      m_axis2(DeclareRefFrameAxis(this, "Axis2", InitDemand::Obligatory, EvalMoment::Const)) {
    KivObjectPtrArray& table = GetKinMeasureArrMember();
    table.AddValueDependency(m_axis1);
    table.AddValueDependency(m_axis2);
    KivKinRotational& orientation = GetOrientation();
    KivObject* axis1 = Member(orientation, "Axis1");
    KivObject* axis2 = Member(orientation, "Axis2");
    KivObject* axis3 = Member(orientation, "Axis3");
    DependOn(axis1, {m_axis1, &table});
    // The middle axis is worked out from both joint axes and so depends on both, while the outer
    // two each copy one of them.
    DependOn(axis2, {m_axis1, m_axis2, &table});
    DependOn(axis3, {m_axis2, &table});
    for (KivObject* axis : {axis1, axis2, axis3})
        axis->GetMemberSpec().SetEvalMoment(EvalMoment::ConfigVar);
    if (auto* ref = KivValue::DynamicCast(Member(GetLinear(), "Ref")))
        ref->SetFloatElement(0.0, 0);
    SetEnum(Member(orientation, "Type"), RotationTypeState(KivKinRotational::RotAxesAngles));
    if (auto* angularVelocity = dynamic_cast<KivSwitchVar*>(Member(orientation, "AngVelOnOff")))
        angularVelocity->SetOn(false);
}

KivUniversalJoint::~KivUniversalJoint() = default;

void KivUniversalJoint::EvaluateKinMeasureArr() {
    const int a1 = m_axis1->GetValue();
    const int a2 = m_axis2->GetValue();
    // The third axis: the lowest index other than both (other than a1 when they are equal).
    int e = a1 == 0 ? 1 : 0;
    // The test against a2 must come before the one against a1, because the first step can land on
    // a1. With a1 = 1 and a2 = 0, `e` goes from 0 to 1 and then to 2; with a1 = 2 and a2 = 0 it
    // stops at 1. It never passes 2.
    if (e == a2)
        ++e;
    if (e == a1)
        ++e;
    KivKinRotational& orientation = GetOrientation();
    SetEnum(Member(orientation, "Axis1"), AxisState(a1));
    SetEnum(Member(orientation, "Axis2"), AxisState(e));
    SetEnum(Member(orientation, "Axis3"), AxisState(a2));
    KivKinLinear& linear = GetLinear();
    // The rotations about the two joint axes, components 0 and 2, are free. Component 1, about the
    // axis between them in the sequence, is held together with the three translations.
    SetSplit({{&orientation, 0}, {&orientation, 2}},
             {{&linear, 0}, {&linear, 1}, {&linear, 2}, {&orientation, 1}});
}

void KivUniversalJoint::ConfigureHook() {
    // Evaluates directly, so that the three rotation axes and the split already match Axis1 and
    // Axis2 when the base class configures.
    EvaluateKinMeasureArr();
    KivStdJoint::ConfigureHook();
}
