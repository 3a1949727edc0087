#include "KivModelLib/mechanics/KivRefFrame.h"

#include "KivModelLib/mechanics/KivDrawNode.h"
#include "KivModelLib/mechanics/KivDrawRefFrame.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivConfigRegistry.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/ObjectMessages.h"
#include "RUzod/linalg/EulerParameters.h"
#include "RUzod/linalg/Matrix3x3.h"
#include "core/Format.h"
#include "core/LogTarget.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Nodes are the most numerous frames of a model: a node fills a heap block of 1,024 bytes and no
// more.
static_assert(sizeof(KivRefNode) <= 1024,
              "a node outgrew its heap block: keep its cold members before its lines");

namespace {

constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr double kNoRotation[4] = {1, 0, 0, 0};

template <typename T>
T* MakeMember(KivFolder* owner, const char* name, InitDemand demand, EvalMoment moment) {
    return CreateMember<T>(owner, name, demand, moment);
}

// A member holding the identity matrix, counted as assigned.
KivMat33* MakeIdentityMember(KivFolder* owner, const char* name, InitDemand demand, EvalMoment moment) {
    auto* member = CreateMember<KivMat33>(owner, name, demand, moment);
    std::copy(kIdentity, kIdentity + 9, member->Data().DoubleElements());
    member->SetAssignmentState(1);
    return member;
}

// A Denied kinematic result, computed at `moment` from the object time.
template <typename T> T* MakeResult(KivMechObject* owner, const ACollectedStr& name, EvalMoment moment) {
    T* member = CreateMember<T>(owner, name, InitDemand::Denied, moment);
    member->AddValueDependency(&owner->GetTimeMember());
    return member;
}

// The elements of a state member, kept in `room` (`count` numbers of the frame's own storage) once
// the member holds exactly that many in storage of its own: the values a step computes for the
// frame then lie together in the frame object, where every pass over a large model meets them
// with a few adjacent memory accesses, instead of in a heap block per member spread over memory.
// The member's numbers are moved, not changed; elements that another block lends room to, or that
// grew to another size, are left where they are.
template <typename T> double* KeepInFrame(T& member, double* room, std::size_t count) {
    AFloatData& data = member.Data();
    if (data.DoubleElements() != room && data.GetCount() == static_cast<int>(count) &&
        !data.AreElementsLent())
        data.MoveElementsInto(room, count);
    return data.DoubleElements();
}

void Cross(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// out = A·s for A row by row.
void Rotate(const double a[9], const double s[3], double out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = a[3 * i] * s[0] + a[3 * i + 1] * s[1] + a[3 * i + 2] * s[2];
}

void SetColour(KivDrawObjectRigidFormatted& drawing, double r, double g, double b) {
    drawing.SetRGBOn(r, g, b);
}

// A default drawing of the frame: hidden, and made by the frame for itself.
void SetUpDefaultDrawing(KivDrawObject& drawing) {
    drawing.SetVisibleOn(false);
    drawing.SetBuiltIn(true);
}

KivSwitchVar* FindSwitch(KivObject* folder, const char* name) {
    return folder != nullptr ? dynamic_cast<KivSwitchVar*>(folder->FindMember(name)) : nullptr;
}

// The switches of the global root's System folder Drawing.DefaultVisibility, found once for each
// naming of the global root (every load names it) and each class switch asked for: the System
// tree is built with its root and keeps its members while the root lives. The switches' values
// are read at every question, so that a switch changed since is seen.
class DefaultVisibilitySwitches {
public:
    bool IsOn(const char* classSwitch) {
        if (m_naming != KivTreeRoots::GetGlobalRootNaming())
            Find();
        if (m_folder == nullptr)
            return false;
        // Off and On are asked for once: their table follows a root replaced since.
        const KivEnumStateTable& states = KivSwitchVar::GetSwitchStates();
        return HoldsOn(m_all, states) || HoldsOn(ClassSwitch(classSwitch), states);
    }

private:
    void Find() {
        m_naming = KivTreeRoots::GetGlobalRootNaming();
        m_byClass.clear();
        KivObject* folder = KivTreeRoots::GetGlobalRoot();
        for (const char* name : {"System", "Drawing", "DefaultVisibility"})
            folder = folder != nullptr ? folder->FindMember(name) : nullptr;
        m_folder = folder;
        m_all = FindSwitch(m_folder, "AllOnOff");
    }

    KivSwitchVar* ClassSwitch(const char* name) {
        for (const auto& [known, flag] : m_byClass)
            if (known == name)
                return flag;
        KivSwitchVar* flag = FindSwitch(m_folder, name);
        m_byClass.emplace_back(name, flag);
        return flag;
    }

    // As KivSwitchVar::IsOn, with the states of this question.
    static bool HoldsOn(const KivSwitchVar* flag, const KivEnumStateTable& states) {
        return flag != nullptr && states.size() == 2 && flag->Data().GetCount() == 1 &&
               flag->Data()[0] == states[1];
    }

    unsigned long m_naming = 0;
    KivObject* m_folder = nullptr;
    KivSwitchVar* m_all = nullptr;
    // Class switches by the name they were asked by.
    std::vector<std::pair<std::string, KivSwitchVar*>> m_byClass;
};

} // namespace

bool IsDefaultVisibilityOn(const char* classSwitch) {
    // The trees and their questions belong to the worker thread.
    static DefaultVisibilitySwitches switches;
    return switches.IsOn(classSwitch);
}

namespace {

// MultiplyEulerParameters, inline where a node's position update calls it.
[[gnu::always_inline]] inline void ProductOfEulerParameters(const double p[4], const double q[4],
                                                            double out[4]) {
    const double r0 = p[0] * q[0] - p[1] * q[1] - p[2] * q[2] - p[3] * q[3];
    const double r1 = p[0] * q[1] + q[0] * p[1] + p[2] * q[3] - p[3] * q[2];
    const double r2 = p[0] * q[2] + q[0] * p[2] + p[3] * q[1] - p[1] * q[3];
    const double r3 = p[0] * q[3] + q[0] * p[3] + p[1] * q[2] - p[2] * q[1];
    out[0] = r0;
    out[1] = r1;
    out[2] = r2;
    out[3] = r3;
}

} // namespace

void MultiplyEulerParameters(const double p[4], const double q[4], double out[4]) {
    ProductOfEulerParameters(p, q, out);
}

int CheckAxes(const KivObject& frame, double axes[9]) {
    const double coarse = 1e-4;
    int n = RUzod::OrthonormalizeAxes(axes, &coarse);
    if (n == 0)
        return 0;
    LogTargets::Kivlang.Warning.Log(FormatString("WARNING for %s: Non-orthogonal axes were adjusted.\n",
                                                 KivObject::GetCompleteName(&frame).c_str()));
    const double fine = 1e-9;
    return n + RUzod::OrthonormalizeAxes(axes, &fine);
}

void UpdateNodeChainPos(KivRefFrame& frame) {
    std::vector<KivRefFrame*> chain{&frame};
    for (KivRefFrame* current = &frame; current->GetRigidBody() != current;) {
        KivRefFrame* owner = KivRefFrame::DynamicCast(current->GetOwner());
        if (owner == nullptr)
            break;
        chain.push_back(owner);
        current = owner;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        (*it)->UpdatePos();
}

// --- KivRefFrame -------------------------------------------------------------------------------------

KivRefFrame::KivRefFrame(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMechObject(owner, name, std::move(spec)), m_rData(m_ownR), m_axesData(m_ownAxes),
      m_currentEuler(kNoRotation), m_omegaData(m_ownOmega), m_omegaDotData(m_ownOmegaDot),
      m_rDotData(m_ownRDot), m_rDDotData(m_ownRDDot) {
    // The lines of the frame's state, each with what its pass reads and writes (see the header).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    constexpr std::size_t kStateLine = offsetof(KivRefFrame, m_rData) / 64;
    static_assert(offsetof(KivRefFrame, m_rData) % 64 == 0);
    static_assert(offsetof(KivRefFrame, m_ownRoom) + sizeof(m_ownRoom) == 64 * (kStateLine + 1));
    static_assert(offsetof(KivRefFrame, m_ownR) == 64 * (kStateLine + 1));
    static_assert(offsetof(KivRefFrame, m_ownAxes) + sizeof(m_ownAxes) == 64 * (kStateLine + 3));
    static_assert(offsetof(KivRefFrame, m_ownRDot) == 64 * (kStateLine + 3));
    static_assert(offsetof(KivRefFrame, m_rDDotData) / 64 == kStateLine + 3);
    static_assert(offsetof(KivRefFrame, m_ownOmega) == 64 * (kStateLine + 4));
    static_assert(offsetof(KivRefFrame, m_ownExtra) + sizeof(m_ownExtra) == 64 * (kStateLine + 5));
#pragma GCC diagnostic pop
    MakeOrPutOffViews();
    ComponentClasses().push_back(KivDrawRefFrame::GetRuntimeClass());
}

void KivRefFrame::MakeOrPutOffViews() {
    const std::size_t place = GetPlaceOfNextMember();
    if (place < UINT16_MAX && PutOffMemberInPlace(kViewRefFrameSlot)) {
        PutOffMemberInPlace(kViewNodesSlot);
        m_viewsPlace = static_cast<std::uint16_t>(place);
        // Both drawings are configuration folders: a place for each.
        const std::size_t registryPlace = KivConfigRegistry::ReservePlace();
        KivConfigRegistry::ReservePlace();
        if (registryPlace < UINT32_MAX)
            m_viewsRegistryPlace = static_cast<std::uint32_t>(registryPlace);
        return;
    }
    m_viewRefFrame = MakeViewRefFrame();
    m_viewNodes = MakeViewNodes();
}

KivDrawRefFrame* KivRefFrame::MakeViewRefFrame() {
    if (m_viewsRegistryPlace != UINT32_MAX)
        KivConfigRegistry::TakePlaceNext(m_viewsRegistryPlace);
    // Every frame makes one: the name is collected once.
    static const ACollectedStr& name = ACollectedStr::Collect("viewRefFrame");
    auto* view = CreateMember<KivDrawRefFrame>(this, name, InitDemand::Optional, EvalMoment::Const);
    KivConfigRegistry::TakePlaceNext(SIZE_MAX);
    // In the constructor the frame's own settings; later those of every class of the frame.
    SetUpViewRefFrame(*view);
    if (m_viewShownWhenMade)
        view->SetVisibleOn(true);
    return view;
}

KivDrawRefFrameNodes* KivRefFrame::MakeViewNodes() {
    if (m_viewsRegistryPlace != UINT32_MAX)
        KivConfigRegistry::TakePlaceNext(m_viewsRegistryPlace + std::size_t{1});
    static const ACollectedStr& name = ACollectedStr::Collect("viewNodes");
    auto* nodes = CreateMember<KivDrawRefFrameNodes>(this, name, InitDemand::Optional, EvalMoment::Const);
    KivConfigRegistry::TakePlaceNext(SIZE_MAX);
    SetUpViewNodes(*nodes);
    return nodes;
}

void KivRefFrame::SetUpViewRefFrame(KivDrawRefFrame& view) const {
    SetUpDefaultDrawing(view);
    SetColour(view, 0.65, 0.65, 0.65);
}

void KivRefFrame::SetUpViewNodes(KivDrawRefFrameNodes& nodes) const {
    SetUpDefaultDrawing(nodes);
}

std::size_t KivRefFrame::MakeMemberPutOffInPlace(unsigned slot) {
    if (slot == kViewRefFrameSlot) {
        m_viewRefFrame = MakeViewRefFrame();
        return m_viewsPlace;
    }
    if (slot == kViewNodesSlot) {
        m_viewNodes = MakeViewNodes();
        return m_viewsPlace + std::size_t{1};
    }
    return KivMechObject::MakeMemberPutOffInPlace(slot);
}

std::string_view KivRefFrame::GetNameOfMemberPutOffInPlace(unsigned slot) const {
    if (slot == kViewRefFrameSlot)
        return "viewRefFrame";
    if (slot == kViewNodesSlot)
        return "viewNodes";
    return KivMechObject::GetNameOfMemberPutOffInPlace(slot);
}

void KivRefFrame::AddDrawObjects(KivDrawObjectSet& drawObjects) {
    drawObjects.Insert(&GetViewRefFrame());
    drawObjects.Insert(&GetViewNodes());
}

KivRefFrame* KivRefFrame::DynamicCast(KivObject* object) {
    if (object == nullptr)
        return nullptr;
    const KivRuntimeClass* runtimeClass = object->GetDynamicRuntimeClass();
    if (runtimeClass == nullptr || !runtimeClass->IsDerivedFrom(KivRefFrame::GetRuntimeClass()))
        return nullptr;
    return static_cast<KivRefFrame*>(object);
}

KivMechUpdateTiming KivRefFrame::GetUpdateTiming(int) const {
    return KivMechUpdateTiming::AfterDependencies;
}

void KivRefFrame::UpdateEulerParameters() {
    RUzod::Amatrix2eulerpar(m_axesData, m_eulerCache);
    m_currentEuler = m_eulerCache;
}

void KivRefFrame::ClearUpdateStamps() {
    KivMechObject::ClearUpdateStamps();
    if (GetConfigurationState() != 1)
        return;
    const KivMechForcedUpdate forced;
    UpdatePos();
    UpdateVel();
    UpdateAcc();
    UpdateForce();
}

void KivRefFrame::ConfigureHook() {
    // A drawing put off is named by nothing; it is shown when it is made.
    const bool putOff = HasMemberPutOffInPlace(kViewRefFrameSlot);
    if (putOff || !m_viewRefFrame->IsVisibleDefinedInModel()) {
        KivDrawObjectSet own;
        CollectOwnDrawObjects(own);
        if (own.empty() && IsDefaultVisibilityOn("KivRefFrameOnOff")) {
            if (putOff)
                m_viewShownWhenMade = true;
            else
                m_viewRefFrame->SetVisibleOn(true);
        }
    }
    KivMechObject::ConfigureHook();
}

// --- KivFixedRefFrame --------------------------------------------------------------------------------

KivFixedRefFrame::KivFixedRefFrame(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivRefFrame(owner, name, std::move(spec)),
      m_origin(MakeMember<KivVec3>(this, "Origin", InitDemand::Optional, EvalMoment::DesignVar)),
      m_axes(MakeIdentityMember(this, "Axes", InitDemand::Optional, EvalMoment::DesignVar)) {
    m_origin->SetAssignmentState(1);
    m_rData = m_origin->Data().DoubleElements();
    GetDesignCounter().AddValueDependency(m_origin);
    GetDesignCounter().AddValueDependency(m_axes);
}

void KivFixedRefFrame::CountDesignUpdate() {
    ++gMechPositionState;
    m_rData = m_origin->Data().DoubleElements();
    std::copy_n(m_axes->Data().DoubleElements(), 9, m_axesData);
    CheckAxes(*this, m_axesData);
    RUzod::Amatrix2eulerpar(m_axesData, m_ownEuler);
    m_currentEuler = m_ownEuler;
    KivRefFrame::CountDesignUpdate();
}

// --- KivPositionedRefFrame ---------------------------------------------------------------------------

KivPositionedRefFrame::KivPositionedRefFrame(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivRefFrame(owner, name, std::move(spec)),
      m_r(MakeResult<KivVec3>(this, CollectedName<"r">(), EvalMoment::PosVar)),
      m_rDot(MakeResult<KivVec3>(this, CollectedName<"rDot">(), EvalMoment::VelVar)),
      m_rDDot(MakeResult<KivVec3>(this, CollectedName<"rDDot">(), EvalMoment::AccVar)) {}

void KivPositionedRefFrame::ConfigureHook() {
    m_rData = KeepInFrame(*m_r, m_ownR, 3);
    m_rDotData = KeepInFrame(*m_rDot, m_ownRDot, 3);
    m_rDDotData = KeepInFrame(*m_rDDot, m_ownRDDot, 3);
    KivRefFrame::ConfigureHook();
}

// --- KivMovingRefFrame -------------------------------------------------------------------------------

KivMovingRefFrame::KivMovingRefFrame(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivPositionedRefFrame(owner, name, std::move(spec)),
      m_axes(MakeResult<KivMat33>(this, CollectedName<"Axes">(), EvalMoment::PosVar)),
      m_omega(MakeResult<KivVec3>(this, CollectedName<"omega">(), EvalMoment::VelVar)),
      m_omegaDot(MakeResult<KivVec3>(this, CollectedName<"omegaDot">(), EvalMoment::AccVar)) {
    std::copy(kIdentity, kIdentity + 9, m_axes->Data().DoubleElements());
    m_axes->SetAssignmentState(1);
}

void KivMovingRefFrame::ConfigureHook() {
    m_axesData = KeepInFrame(*m_axes, m_ownAxes, 9);
    m_omegaData = KeepInFrame(*m_omega, m_ownOmega, 3);
    m_omegaDotData = KeepInFrame(*m_omegaDot, m_ownOmegaDot, 3);
    KivPositionedRefFrame::ConfigureHook();
}

// --- KivRefNode --------------------------------------------------------------------------------------

const AAcceptedOwners* KivRefNode::GetClassAcceptedOwners() const {
    struct NodeOwners : AAcceptedOwners {
        NodeOwners() : AAcceptedOwners(nullptr) { Add(KivRefFrame::GetRuntimeClass(), true); }
    };
    static const NodeOwners owners;
    return &owners;
}

KivRefNode::KivRefNode(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivPositionedRefFrame(owner, name, std::move(spec)),
      m_sRel(MakeMember<KivVec3>(this, "sRel", InitDemand::Optional, EvalMoment::DesignVar)),
      m_aRel(MakeIdentityMember(this, "ARel", InitDemand::Optional, EvalMoment::DesignVar)),
      m_axes(MakeResult<KivMat33>(this, CollectedName<"Axes">(), EvalMoment::PosVar)) {
    m_sRel->SetAssignmentState(1);
    GetDesignCounter().AddValueDependency(m_sRel);
    GetDesignCounter().AddValueDependency(m_aRel);
    ComponentClasses().push_back(KivDrawNode::GetRuntimeClass());
    if (KivDrawRefFrame* view = GetViewRefFrameMade())
        SetUpNodeViewRefFrame(*view);
    if (KivDrawRefFrameNodes* nodes = GetViewNodesMade())
        SetUpNodeViewNodes(*nodes);
}

void KivRefNode::SetUpViewRefFrame(KivDrawRefFrame& view) const {
    KivPositionedRefFrame::SetUpViewRefFrame(view);
    SetUpNodeViewRefFrame(view);
}

void KivRefNode::SetUpViewNodes(KivDrawRefFrameNodes& nodes) const {
    KivPositionedRefFrame::SetUpViewNodes(nodes);
    SetUpNodeViewNodes(nodes);
}

void KivRefNode::SetUpNodeViewRefFrame(KivDrawRefFrame& view) {
    SetColour(view, 0.4, 0.4, 0.95);
    view.SetSceneFlag(true);
    view.SetSceneScale(0.1);
}

void KivRefNode::SetUpNodeViewNodes(KivDrawRefFrameNodes& nodes) {
    SetColour(nodes, 0.4, 0.4, 0.95);
}

std::array<double, 3> KivRefNode::GetDrawPosition() const {
    return {m_rData[0], m_rData[1], m_rData[2]};
}

std::array<double, 4> KivRefNode::GetDrawRotation() const {
    const double* e = GetEulerParameters();
    return {e[0], e[1], e[2], e[3]};
}

double KivRefNode::GetDrawSize() const {
    return m_rigidBody != nullptr && m_rigidBody != this ? m_rigidBody->GetDrawSize()
                                                         : KivRefFrame::GetDrawSize();
}

std::array<double, 3> KivRefNode::GetDefaultRGB() const {
    return {0.25, 0.25, static_cast<double>(0.85f)};
}

void KivRefNode::CountUpdate() {
    KivPositionedRefFrame::CountUpdate();
    KivRefFrame* owner = KivRefFrame::DynamicCast(GetOwner());
    if (owner == nullptr)
        throw AErrorInObject_OwnerNotAccepted(this, KivRefFrame::GetRuntimeClass(), true);
    m_parentFrame = owner;
    ReferencedObjects().push_back(owner);
}

void KivRefNode::CountDesignUpdate() {
    m_sRelData = m_sRel->Data().DoubleElements();
    std::copy_n(m_aRel->Data().DoubleElements(), 9, m_aRelAxes);
    CheckAxes(*this, m_aRelAxes);
    RUzod::Amatrix2eulerpar(m_aRelAxes, m_aRelEuler);
    NoteOffsetPlaces();
    KivPositionedRefFrame::CountDesignUpdate();
}

void KivRefNode::ConfigureHook() {
    KivRefFrame* owner = KivRefFrame::DynamicCast(GetOwner());
    if (owner == nullptr)
        throw AErrorInObject_OwnerNotAccepted(this, KivRefFrame::GetRuntimeClass(), true);
    ConfigureDependency(*owner);
    m_parentFrame = owner;
    // A frame that is not a node is its own rigid body; a node's is that of its parent.
    m_rigidBody = owner->GetRigidBody();
    m_axesData = KeepInFrame(*m_axes, m_ownAxes, 9);
    m_sRelData = KeepInFrame(*m_sRel, m_ownRoom, 3);
    NoteOffsetPlaces();
    KivPositionedRefFrame::ConfigureHook();
}

void KivRefNode::NoteOffsetPlaces() {
    m_sRelInRoom = m_sRelData == m_ownRoom;
    m_turned = !(m_aRelEuler[0] == 1.0);
}

KivMechUpdateTiming KivRefNode::GetUpdateTiming(int kind) const {
    return kind <= 2 ? KivMechUpdateTiming::BeforeDependencies : KivMechUpdateTiming::AfterDependencies;
}

void KivRefNode::UpdatePos() {
    ++gMechPositionState;
    const KivRefFrame& parent = *m_parentFrame;
    const double* parentAxes = parent.GetAxes();
    const double* parentR = parent.GetPosition();
    // The parent's numbers are read into locals before the node's are written, and each of the node's
    // arrays is written in a loop of its own: written as they are read, or several arrays in one
    // loop, the stores would have to be checked against each other and the storage they are read from.
    // sRel from the room of the frame's state where the configuration moved it (its place noted
    // beside the parent), without reading the line of where it lies.
    const double* sRel = m_ownRoom;
    if (!m_sRelInRoom) [[unlikely]]
        sRel = m_sRelData;
    double sGlobal[3], r[3];
    Rotate(parentAxes, sRel, sGlobal);
    for (int i = 0; i < 3; ++i)
        r[i] = parentR[i] + sGlobal[i];
    if (m_turned) {
        // The node's Euler parameters in locals too, from which its axes are written last.
        double euler[4];
        ProductOfEulerParameters(parent.GetEulerData(), m_aRelEuler, euler);
        for (int i = 0; i < 3; ++i)
            m_sGlobal[i] = sGlobal[i];
        for (int i = 0; i < 3; ++i)
            m_rData[i] = r[i];
        for (int i = 0; i < 4; ++i)
            m_ownEuler[i] = euler[i];
        AxesFromEulerParameters(euler, m_axesData);
    } else {
        // The parent's orientation copied whole, before the locals are written: a copy between
        // distinct storage that the compiler makes in a few wide moves, with nothing kept on the
        // stack between.
        std::memcpy(m_ownEuler, parent.GetEulerData(), 4 * sizeof(double));
        std::memcpy(m_axesData, parentAxes, 9 * sizeof(double));
        for (int i = 0; i < 3; ++i)
            m_sGlobal[i] = sGlobal[i];
        for (int i = 0; i < 3; ++i)
            m_rData[i] = r[i];
    }
    m_currentEuler = m_ownEuler;
    KivPositionedRefFrame::UpdatePos();
}

void KivRefNode::UpdateVel() {
    const KivRefFrame& parent = *m_parentFrame;
    const double* parentOmega = parent.GetOmega();
    const double* parentRDot = parent.GetVelocity();
    // Locals first, then the node's numbers, each array in a loop of its own, as in the position
    // update.
    // The acceleration's term ω × (ω × s) is made here once from the numbers the velocity pass
    // leaves, for the acceleration passes after it.
    double omega[3], omegaCrossS[3], omegaOmegaS[3], rDot[3];
    for (int i = 0; i < 3; ++i)
        omega[i] = parentOmega[i];
    Cross(omega, m_sGlobal, omegaCrossS);
    Cross(omega, omegaCrossS, omegaOmegaS);
    for (int i = 0; i < 3; ++i)
        rDot[i] = parentRDot[i] + omegaCrossS[i];
    // A node's angular velocity and acceleration always lie in its own storage (no member holds
    // them): written there, without the line of where they lie.
    for (int i = 0; i < 3; ++i)
        m_ownOmega[i] = omega[i];
    for (int i = 0; i < 3; ++i)
        m_omegaOmegaS[i] = omegaOmegaS[i];
    for (int i = 0; i < 3; ++i)
        m_rDotData[i] = rDot[i];
    KivPositionedRefFrame::UpdateVel();
}

void KivRefNode::UpdateAcc() {
    const KivRefFrame& parent = *m_parentFrame;
    const double* parentOmegaDot = parent.GetOmegaDot();
    const double* parentRDDot = parent.GetAcceleration();
    double omegaDot[3], omegaDotCrossS[3], rDDot[3];
    for (int i = 0; i < 3; ++i)
        omegaDot[i] = parentOmegaDot[i];
    Cross(omegaDot, m_sGlobal, omegaDotCrossS);
    for (int i = 0; i < 3; ++i)
        rDDot[i] = parentRDDot[i] + omegaDotCrossS[i] + m_omegaOmegaS[i];
    for (int i = 0; i < 3; ++i)
        m_ownOmegaDot[i] = omegaDot[i];
    for (int i = 0; i < 3; ++i)
        m_rDDotData[i] = rDDot[i];
    KivPositionedRefFrame::UpdateAcc();
}
