/*
 * Sums the loads of listed forces into one resultant force and one moment about a reference frame.
 * The counts of members and pointers are checked on the reset for ConfigVar, ConfigureHook builds
 * the lists and ties the output counter to the forces' results, and CountOutputUpdate turns those
 * results into "F" and "M". Derived hooks call their base hook first, so the force list, the
 * reference frame and the segment list are built in that order. The two moment measures differ in
 * which frames count: one climbs parent links to the reference frame, the other asks whether the
 * frame's rigid body is a listed segment. The inclusion operations fill a separate object list
 * that the sums do not read.
 */
#include "KivModelLib/forces/KivForceMeasure.h"

#include "KivModelLib/forces/KivForce.h"
#include "KivModelLib/mechanics/KivKinLinear.h"
#include "KivModelLib/mechanics/KivKinMeasure.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/mechanics/MechStudyGravity.h"
#include "KivModelLib/mechanics/ObjectReferences.h"
#include "KivStd/functions/RotationMatrices.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "core/AUsrMsg.h"

#include <algorithm>

namespace {

// A null object, or one without a runtime class, answers false. The loops that climb parent links
// rely on this to stop at the end of a chain.
bool IsA(const KivObject* object, const KivRuntimeClass* runtimeClass) {
    const KivRuntimeClass* own = object != nullptr ? object->GetDynamicRuntimeClass() : nullptr;
    return own != nullptr && own->IsDerivedFrom(runtimeClass);
}

// The elements of a pointer member that are objects of class T (references followed), each once.
template <typename T> std::vector<T*> PointedObjects(const KivObjectPtr& pointer) {
    std::vector<T*> objects;
    for (int i = 0; i < pointer.Data().GetCount(); ++i) {
        KivObject* object = ReferencedObject(pointer.GetObjectAt(i));
        // The class test must come before the static_cast below, which checks nothing itself.
        // Elements of another class are passed over without a message.
        if (!IsA(object, T::GetRuntimeClass()))
            continue;
        T* typed = static_cast<T*>(object);
        // The first occurrence decides the position, so the result keeps the model's order.
        // Without this test, a force reached through two references would be summed twice.
        if (std::find(objects.begin(), objects.end(), typed) == objects.end())
            objects.push_back(typed);
    }
    return objects;
}

// Calls visit(frame, f, m) for each frame the force acts on, with the force f and the moment m it
// puts there, as long as the force holds rows for the frame.
template <typename Visit> void ForEachFrameLoad(KivForceBase& force, Visit visit) {
    const std::vector<KivRefFrame*>& frames = force.GetDepRefFrames();
    const AFloatData& fj = force.GetFrameForces().Data();
    const AFloatData& mj = force.GetFrameMoments().Data();
    for (std::size_t j = 0; j < frames.size(); ++j) {
        const int row = static_cast<int>(j) * 3;
        // Frame j owns entries 3j to 3j+2 of both arrays: frame 2 needs entries 6, 7 and 8, so
        // each array must hold at least 9. When they run short, later frames would need still
        // higher entries, so the loop ends rather than skips.
        if (row + 3 > fj.GetCount() || row + 3 > mj.GetCount())
            break;
        const double f[3] = {fj[row], fj[row + 1], fj[row + 2]};
        const double m[3] = {mj[row], mj[row + 1], mj[row + 2]};
        visit(frames[j], f, m);
    }
}

// The pointer is optional for the model and fixed at Const, so it is available to the count checks
// and the configuration, which come later.
template <typename T> T* CreatePointer(KivFolder* owner, const char* name, const KivRuntimeClass* accepted) {
    T* pointer = CreateMember<T>(owner, name, InitDemand::Optional, EvalMoment::Const);
    pointer->AllowClass(accepted);
    return pointer;
}

} // namespace

// --- KivForceMeasure -----------------------------------------------------------------------------

KivForceMeasure::KivForceMeasure(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMechObject(owner, name, std::move(spec)),
      m_includeForces(CreatePointer<KivObjectPtr>(this, "IncludeForces", KivForceBase::GetRuntimeClass())),
      m_forcePick(KivPick<KivForceBase, KivPick_PickPolicy<KivForceBase>>::Create(this)) {
    GetExpectedMembers().Expect(KivForceBase::GetRuntimeClass(), 0, 0, 0);
    // The configuration reads the pointer, and the output needs the configured list. Chaining the
    // counters this way keeps the totals from being computed before the forces are known.
    GetConfigCounter().AddValueDependency(m_includeForces);
    GetOutputCounter().AddValueDependency(&GetConfigCounter());
}

KivForceMeasure::~KivForceMeasure() = default;

void KivForceMeasure::CheckMemberCount(const KivObjectPtr& pointer, const KivRuntimeClass* expected,
                                       int picked, int minimum, int maximum,
                                       bool rangeOnlyWithoutPointer) const {
    // A defined pointer together with even one picked member is a conflict, because ConfigureHook
    // reads one source and would drop the other. Having neither is an error only when the minimum
    // is above 0.
    const bool defined = pointer.IsDefinedInModel();
    if ((defined && picked > 0) || (minimum > 0 && !defined && picked == 0))
        AErrorInObject_MemberExpectationNotSatisfied(this, &pointer, expected,
                                                     static_cast<std::uint64_t>(picked))
            .Report(__FILE__, __LINE__);
    if (defined && rangeOnlyWithoutPointer)
        return;
    // The range test counts pointer elements as written, before repeats are removed. With a range
    // of 1 to 1, two picked members give 2 and are reported; with a maximum of 0, any number from
    // the minimum up passes.
    const int given = defined ? pointer.Data().GetCount() : picked;
    if (given < minimum || (maximum != 0 && given > maximum))
        AErrorInObject_MemberExpectationNotSatisfied(this, &pointer, expected,
                                                     static_cast<std::uint64_t>(given), minimum, maximum, 0)
            .Report(__FILE__, __LINE__);
}

void KivForceMeasure::ResetForMoment(EvalMoment moment) {
    KivMechObject::ResetForMoment(moment);
    // The check waits for ConfigVar because the constructor cannot know yet what the model
    // defines. By then a subclass constructor has also had the chance to change the minimum from
    // its default of 1.
    if (moment == EvalMoment::ConfigVar)
        CheckMemberCount(*m_includeForces, KivForceBase::GetRuntimeClass(), m_forcePick->GetSize(),
                         m_forceMinimum, 0, false);
}

void KivForceMeasure::ConfigureHook() {
    KivMechObject::ConfigureHook();
    // Cleared first so that a repeated configuration rebuilds the list instead of appending to it.
    m_forces.clear();
    if (m_includeForces->IsDefinedInModel()) {
        m_forces = PointedObjects<KivForceBase>(*m_includeForces);
    } else {
        for (int i = 0; i < m_forcePick->GetSize(); ++i) {
            KivForceBase* force = m_forcePick->GetAt(i);
            // Repeats are removed here as well, so that both sources give a list in which a force
            // occurs once and is summed once.
            if (std::find(m_forces.begin(), m_forces.end(), force) == m_forces.end())
                m_forces.push_back(force);
        }
    }
    for (KivForceBase* force : m_forces) {
        // The force is configured before this measure goes on. The two value dependencies below
        // make its frame forces and moments current before the output update reads them.
        ConfigureDependency(*force);
        ReferencedObjects().push_back(force);
        GetOutputCounter().AddValueDependency(&force->GetFrameForces());
        GetOutputCounter().AddValueDependency(&force->GetFrameMoments());
    }
}

// --- KivForceMomentMeasure -------------------------------------------------------------------------

KivForceMomentMeasure::KivForceMomentMeasure(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivForceMeasure(owner, name, std::move(spec)),
      m_refPoint(CreatePointer<KivObjectPtrVar>(this, "RefPoint", KivRefFrame::GetRuntimeClass())),
      m_f(CreateMember<KivVec3>(this, "F", InitDemand::Denied, EvalMoment::OutputVar)),
      m_m(CreateMember<KivVec3>(this, "M", InitDemand::Denied, EvalMoment::OutputVar)),
      m_framePick(KivPick<KivRefFrame, KivPick_PickPolicy<KivRefFrame>>::Create(this)) {
    GetExpectedMembers().Expect(KivRefFrame::GetRuntimeClass(), 0, 0, 0);
    GetConfigCounter().AddValueDependency(m_refPoint);
    // The model may not assign "F" or "M". Both hang on the output counter, so reading either one
    // brings the totals up to date first.
    m_f->AddValueDependency(&GetOutputCounter());
    m_m->AddValueDependency(&GetOutputCounter());
}

KivForceMomentMeasure::~KivForceMomentMeasure() = default;

int KivForceMomentMeasure::GetFrameMemberCount() {
    return m_framePick->GetSize();
}

void KivForceMomentMeasure::ResetForMoment(EvalMoment moment) {
    KivForceMeasure::ResetForMoment(moment);
    // The last argument skips the range test when "RefPoint" is defined, so the limits then apply
    // to frame members only. The conflict test between the two sources still runs.
    if (moment == EvalMoment::ConfigVar)
        CheckMemberCount(*m_refPoint, KivRefFrame::GetRuntimeClass(), m_framePick->GetSize(), m_frameMinimum,
                         m_frameMaximum, true);
}

void KivForceMomentMeasure::ConfigureHook() {
    KivForceMeasure::ConfigureHook();
    // Both results of an earlier configuration are dropped, since objects included for an old
    // reference frame need not lie below the new one.
    m_referenceFrame = nullptr;
    m_included.clear();
    for (int i = 0; i < m_framePick->GetSize(); ++i) {
        KivRefFrame* frame = m_framePick->GetAt(i);
        ConfigureDependency(*frame);
        // The first frame member becomes the reference; further ones are configured but otherwise
        // unused here.
        if (m_referenceFrame == nullptr)
            m_referenceFrame = frame;
    }
    // "RefPoint" overrides a frame member. If it does not lead to a frame, the choice made above
    // stays, which is null when there was no frame member.
    if (m_refPoint->IsDefinedInModel())
        if (KivRefFrame* frame = AsRefFrame(ReferencedObject(m_refPoint->GetObjectAt(0)))) {
            m_referenceFrame = frame;
            ConfigureDependency(*frame);
            ReferencedObjects().push_back(frame);
        }
}

void KivForceMomentMeasure::AddWrench(const double f[3], const double m[3], const double r[3],
                                      double forceSum[3], double momentSum[3]) const {
    // The reference frame must not be null here; both output updates test it before they call.
    const double* rRef = m_referenceFrame->GetPosition();
    const double arm[3] = {r[0] - rRef[0], r[1] - rRef[1], r[2] - rRef[2]};
    double lever[3];
    CrossProduct(arm, f, lever);
    for (int k = 0; k < 3; ++k) {
        // Moving a force to the reference point leaves it unchanged but adds arm × f to the
        // moment. With the reference at the origin, f = (0, 2, 0) at r = (1, 0, 0) adds (0, 0, 2)
        // to the moment.
        forceSum[k] += f[k];
        momentSum[k] += m[k] + lever[k];
    }
}

void KivForceMomentMeasure::StoreTotals(const double forceSum[3], const double momentSum[3]) {
    for (int k = 0; k < 3; ++k) {
        m_f->Data()[k] = forceSum[k];
        m_m->Data()[k] = momentSum[k];
    }
    m_f->SetAssignmentState(1);
    m_m->SetAssignmentState(1);
}

// Without a reference frame the sums stay zero and are still stored, so "F" and "M" do not keep
// values from an earlier update.
void KivForceMomentMeasure::CountOutputUpdate() {
    KivForceMeasure::CountOutputUpdate();
    double forceSum[3] = {0.0, 0.0, 0.0};
    double momentSum[3] = {0.0, 0.0, 0.0};
    if (m_referenceFrame != nullptr) {
        for (KivForceBase* force : GetForces())
            ForEachFrameLoad(*force, [&](KivRefFrame* on, const double f[3], const double m[3]) {
                KivRefFrame* frame = on;
                // Climbs from the loaded frame towards the root and stops at the reference frame
                // or at null. A load on the reference frame itself counts at once; one on a frame
                // outside its branch ends at null and is left out.
                while (frame != nullptr && frame != m_referenceFrame)
                    frame = frame->GetParentFrame();
                // The lever arm uses the frame where the load acts, not the frame the climb ended
                // on, which is the reference and would give an arm of zero.
                if (frame != nullptr)
                    AddWrench(f, m, on->GetPosition(), forceSum, momentSum);
            });
    }
    StoreTotals(forceSum, momentSum);
}

bool KivForceMomentMeasure::IncludeMeasureObjects(KivKinMeasureBase* measure) {
    if (measure == nullptr)
        return false;
    // Sub-measures go in before their parent. Their answers are not used, so a sub-measure that
    // adds nothing does not hold back the rest.
    for (int i = 0; i < measure->GetSubMeasureCount(); ++i)
        IncludeMeasureObjects(measure->GetSubMeasure(i));
    if (IsA(measure, KivKinMeasureReal::GetRuntimeClass())) {
        // The frames, and the surfaces a measure keeps beside them (the point-to-surface measure),
        // whose frames carry a share of the measure's force too.
        for (const KivObjectPtrArray* list : {&measure->GetRefFramesMember(), &measure->GetSurfacesMember()})
            for (int i = 0; i < list->Data().GetCount(); ++i) {
                KivObject* object = ReferencedObject(list->GetObjectAt(i));
                if (KivRefFrame* frame = AsRefFrame(object))
                    IncludeFrameChain(frame);
                else if (object != nullptr && object->IsDerivedFromName("KivSurface"))
                    IncludeSurface(KivMechObject::DynamicCast(object));
            }
    }
    // The measure is listed even when none of its frame chains could be included; only a null
    // measure answers false.
    m_included.push_back(measure);
    return true;
}

bool KivForceMomentMeasure::IncludeFrameChain(KivRefFrame* frame) {
    if (frame == nullptr)
        return false;
    if (frame == m_referenceFrame)
        return true;
    // The chain is gathered in a scratch list and copied once the reference frame is reached. A
    // climb that meets something other than a node therefore leaves the included objects
    // untouched.
    m_work.clear();
    for (KivRefFrame* at = frame; at != m_referenceFrame; at = at->GetParentFrame()) {
        if (!IsA(at, KivRefNode::GetRuntimeClass()))
            return false;
        m_work.push_back(at);
    }
    m_included.insert(m_included.end(), m_work.begin(), m_work.end());
    return true;
}

bool KivForceMomentMeasure::IncludeSurface(KivMechObject* surface) {
    // The surface is listed only after its frame's chain was accepted, so it follows the nodes
    // that carry it.
    if (surface == nullptr || !IncludeFrameChain(surface->GetRefFrame()))
        return false;
    m_included.push_back(surface);
    return true;
}

// --- KivForceMomentMeasure2 ------------------------------------------------------------------------

KivForceMomentMeasure2::KivForceMomentMeasure2(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivForceMomentMeasure(owner, name, std::move(spec)),
      m_includeSegments(CreatePointer<KivObjectPtr>(this, "IncludeSegments", KivSeg::GetRuntimeClass())),
      m_includeGravity(
          CreateMember<KivSwitchVar>(this, "IncludeGravity", InitDemand::Optional, EvalMoment::Const)),
      m_includeInertiaForces(
          CreateMember<KivSwitchVar>(this, "IncludeInertiaForces", InitDemand::Optional, EvalMoment::Const)),
      m_cutSystem(CreateMember<KivSwitchVar>(this, "CutSystem", InitDemand::Optional, EvalMoment::DesignVar)),
      m_cutSystemNormal(
          DeclareRefFrameAxis(this, "CutSystemNormal", InitDemand::Optional, EvalMoment::DesignVar)),
      m_segmentPick(KivPick<KivSeg, KivPickOnce_PickPolicy<KivSeg>>::Create(this)) {
    // All three switches start off, so a model that sets none of them gets the plain sum of the
    // listed forces on its segments.
    m_includeGravity->SetOn(false);
    m_includeInertiaForces->SetOn(false);
    m_cutSystem->SetOn(false);
    const KivEnumStateTable& axes = KivRefFrameAxis::GetEnumStates();
    // The size test guards the index, since the state table may not hold the axes yet. The third
    // axis is the default normal.
    if (axes.size() == 3)
        m_cutSystemNormal->Data()[0] = axes[2];
    // Forces are optional here because weight and inertia alone can make up the total. At least
    // one reference frame is still required, with no upper limit.
    SetForceMinimum(0);
    SetFrameRange(1, 0);
    GetExpectedMembers().Expect(KivSeg::GetRuntimeClass(), 0, 0, 0);
    for (KivValue* value :
         {static_cast<KivValue*>(m_includeGravity), static_cast<KivValue*>(m_includeInertiaForces),
          static_cast<KivValue*>(m_includeSegments)})
        GetConfigCounter().AddValueDependency(value);
    // The cut settings do not affect the lists, so they feed the output counter directly and not
    // the configuration.
    GetOutputCounter().AddValueDependency(m_cutSystem);
    GetOutputCounter().AddValueDependency(m_cutSystemNormal);
}

KivForceMomentMeasure2::~KivForceMomentMeasure2() = default;

void KivForceMomentMeasure2::ResetForMoment(EvalMoment moment) {
    KivForceMomentMeasure::ResetForMoment(moment);
    // At least one segment is needed, from one source or the other but not both, with no upper
    // limit.
    if (moment == EvalMoment::ConfigVar)
        CheckMemberCount(*m_includeSegments, KivSeg::GetRuntimeClass(), m_segmentPick->GetSize(), 1, 0,
                         false);
}

void KivForceMomentMeasure2::ConfigureHook() {
    KivForceMomentMeasure::ConfigureHook();
    m_segments.clear();
    if (m_includeSegments->IsDefinedInModel()) {
        m_segments = PointedObjects<KivSeg>(*m_includeSegments);
    } else {
        // Picked segments are added without a test for repeats; that is left to the pick's policy.
        // A segment listed twice would have its weight and inertia forces added twice.
        for (int i = 0; i < m_segmentPick->GetSize(); ++i)
            m_segments.push_back(m_segmentPick->GetAt(i));
    }
    for (KivSeg* segment : m_segments) {
        ConfigureDependency(*segment);
        ReferencedObjects().push_back(segment);
    }
}

// A linear search by identity: only the very segment object matches, not a node attached to it.
bool KivForceMomentMeasure2::IsListed(const KivRefFrame* frame) const {
    return std::find(m_segments.begin(), m_segments.end(), frame) != m_segments.end();
}

// Unlike the base version, the climb ends at the first frame that is not a node, and that frame
// must be a listed segment. The nodes are added on success only, and the segment itself is not
// added. Passing a listed segment directly answers true and adds nothing.
bool KivForceMomentMeasure2::IncludeFrameChain(KivRefFrame* frame) {
    std::vector<KivMechObject*> nodes;
    KivRefFrame* at = frame;
    while (IsA(at, KivRefNode::GetRuntimeClass())) {
        nodes.push_back(at);
        at = at->GetParentFrame();
    }
    if (at == nullptr || !IsListed(at))
        return false;
    IncludedObjects().insert(IncludedObjects().end(), nodes.begin(), nodes.end());
    return true;
}

void KivForceMomentMeasure2::CountOutputUpdate() {
    // Calls past KivForceMomentMeasure on purpose: its update would sum by the parent-link rule
    // and store totals that do not belong to the segment set.
    KivForceMeasure::CountOutputUpdate();
    bool gravity = m_includeGravity->IsOn();
    bool inertia = m_includeInertiaForces->IsOn();
    const bool cut = m_cutSystem->IsOn();
    // Keeps the axis a valid column index for the 3 × 3 axes used in the cut test.
    const int axis = std::clamp(m_cutSystemNormal->GetValue(), 0, 2);
    if (inertia && cut) {
        KivErrorInObject_IncompleteCodedError(m_includeInertiaForces,
                                              "Inertia forces cannot be included for a cut system "
                                              "(CutSystem=On). IncludeInertiaForces is ignored.",
                                              AUsrIO::Error)
            .Report(__FILE__, __LINE__);
        // Only the local copy is switched off; the member keeps the model's value, so the message
        // comes again at the next update.
        inertia = false;
    }
    if (gravity && cut) {
        KivErrorInObject_IncompleteCodedError(m_includeGravity,
                                              "Gravitational forces cannot be included for a cut system "
                                              "(CutSystem=On). IncludeGravity is ignored.",
                                              AUsrIO::Error)
            .Report(__FILE__, __LINE__);
        gravity = false;
    }
    double forceSum[3] = {0.0, 0.0, 0.0};
    double momentSum[3] = {0.0, 0.0, 0.0};
    KivRefFrame* reference = GetReferenceFrame();
    if (reference == nullptr) {
        StoreTotals(forceSum, momentSum);
        return;
    }
    // The segments' own loads: a wrench of a global force and a moment in the segment's axes.
    if (gravity || inertia) {
        double g[3];
        GravityOf(GetGravitySource(), g);
        for (KivSeg* segment : m_segments) {
            // Gravity and inertia add into the same six numbers, so they must start at zero for
            // each segment. Entries 0 to 2 are the force, 3 to 5 the moment.
            double wrench[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
            if (gravity && GetCollectingStudy() != nullptr)
                segment->AddGravityForce(wrench, g);
            if (inertia)
                segment->AddInertiaForces(wrench);
            const double* a = segment->GetAxes();
            double m[3];
            // Turns the moment into global axes, as AddWrench expects, with the axes stored row by
            // row. For rows (0, -1, 0), (1, 0, 0), (0, 0, 1), a local moment (5, 0, 0) becomes (0,
            // 5, 0).
            for (int i = 0; i < 3; ++i)
                m[i] = a[i * 3] * wrench[3] + a[i * 3 + 1] * wrench[4] + a[i * 3 + 2] * wrench[5];
            // AddWrench reads three entries of its first argument, so passing the whole wrench
            // hands over just the force part.
            AddWrench(wrench, m, segment->GetPosition(), forceSum, momentSum);
        }
    }
    const double* rRef = reference->GetPosition();
    const double* aRef = reference->GetAxes();
    for (KivForceBase* force : GetForces())
        ForEachFrameLoad(*force, [&](KivRefFrame* frame, const double f[3], const double m[3]) {
            // The test is on the body that carries the frame, so a load on a node counts for the
            // segment the node belongs to.
            if (!IsListed(frame->GetRigidBody()))
                return;
            const double* r = frame->GetPosition();
            if (cut) {
                // The frame's position in the reference frame's axes, along the cut normal.
                double along = 0.0;
                // Column `axis` of the reference axes is the cut normal in global coordinates, so
                // this sum is the signed distance from the cut plane.
                for (int i = 0; i < 3; ++i)
                    along += aRef[i * 3 + axis] * (r[i] - rRef[i]);
                // Frames on the plane count. With the normal (0, 0, 1) and the reference at the
                // origin, a frame at height -0.1 is left out, while one at 0 or 0.1 is summed.
                if (along < 0.0)
                    return;
            }
            AddWrench(f, m, r, forceSum, momentSum);
        });
    StoreTotals(forceSum, momentSum);
}
