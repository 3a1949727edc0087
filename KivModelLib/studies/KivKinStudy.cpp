/*
 * Builds the mechanical study classes on a common study base: a kinematic study with an
 * initial-conditions and a kinematics operation, a study that adds inverse dynamics, and a class
 * that holds only deprecated members and reports itself as deprecated. The constructors create the
 * member operations and preset them; the moment hooks then run the base class first and adjust or
 * check those members. The initial-conditions operation follows the kinematics operation's solver
 * unless the model defines its own. A separate operation prints the study's segments, constraints
 * and reactions to the info log, reading everything from the study that owns it.
 */
#include "KivModelLib/studies/KivKinStudy.h"

#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/joints/KivJoint.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/joints/KivKinEqDriver.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "KivStd/operations/KivOprSetUI.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/SystemMessages.h"
#include "core/LogStream.h"
#include "core/LogTarget.h"

#include <string>

namespace {

// Gives null when there is no global root, or when the name finds nothing that is an enum state,
// so a caller must test the result before using it.
KivEnumState* GlobalState(const char* name) {
    KivFolder* root = KivTreeRoots::GetGlobalRoot();
    if (root == nullptr)
        return nullptr;
    return dynamic_cast<KivEnumState*>(root->FindMemberByName(ACollectedStr::Collect(name)));
}

// Marks the object first and then, for a folder, goes down through its members at every depth.
// Only members that exist at the time of the call are reached, so call it after the object has
// been fully built.
void DeprecateAll(KivObject* object) {
    object->GetMemberSpec().SetAccess(AccessLevel::Deprecated, "");
    if (auto* folder = dynamic_cast<KivFolder*>(object))
        for (std::size_t i = 0; i < folder->GetMemberCount(); ++i)
            DeprecateAll(folder->GetMember(i));
}

// The operation's own members are deprecated with it, since its constructor has created them by
// the time DeprecateAll runs.
KivMechOprDeprecated* MakeDeprecatedOperation(KivFolder* owner, const char* name) {
    auto* operation = CreateMember<KivMechOprDeprecated>(owner, name, InitDemand::Denied, EvalMoment::Const);
    DeprecateAll(operation);
    return operation;
}

void MakeDeprecatedVar(KivFolder* owner, const char* name) {
    CreateMember<KivVar>(owner, name, InitDemand::Optional, EvalMoment::Const)
        ->GetMemberSpec()
        .SetAccess(AccessLevel::Deprecated, "");
}

} // namespace

// --- KivKinStudy ----------------------------------------------------------------------------------------

KivKinStudy::KivKinStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMechStudyBase(owner, name, std::move(spec)),
      m_initialConditions(
          CreateMember<KivMechOprKinAnl>(this, "InitialConditions", InitDemand::Optional, EvalMoment::Const)),
      m_kinematics(
          CreateMember<KivMechOprKinAnl>(this, "Kinematics", InitDemand::Optional, EvalMoment::Const)) {
    // Initial conditions are solved as one single step, so the small-step assumption is switched
    // off along with it.
    m_initialConditions->GetSingleStepOnOff().SetOn(true);
    m_initialConditions->GetSmallStepAssumptionOnOff().SetOn(false);
    // Without that global state the display priority keeps the value it was created with.
    if (KivEnumState* low = GlobalState("PriorityLow"))
        m_initialConditions->GetSettings().GetDisplayPriority().Data()[0] = low;
    MakeUniqueMemberName(m_initialConditions, &m_kinematics->GetPreOperation(), false, nullptr);
    // Gives both operations the same solver from the start; MomentHook repeats this at later
    // moments, because a model may set the kinematics solver after construction.
    m_initialConditions->GetSolver().Data()[0] = m_kinematics->GetSolver().Data()[0];
}

KivKinStudy::~KivKinStudy() = default;

// The base hook runs first and its answer is returned unchanged. A solver that the model defines
// for the initial conditions is left alone; otherwise the current kinematics solver is taken over
// again at each call, so a change there carries through.
bool KivKinStudy::MomentHook(EvalMoment moment) {
    const bool answer = KivMechStudyBase::MomentHook(moment);
    if (!m_initialConditions->GetSolver().IsDefinedInModel())
        m_initialConditions->GetSolver().Data()[0] = m_kinematics->GetSolver().Data()[0];
    return answer;
}

// --- KivMechStudy ----------------------------------------------------------------------------------------

KivMechStudy::KivMechStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinStudy(owner, name, std::move(spec)),
      m_inverseDynamics(CreateMember<KivMechOprInvDynAnl>(this, "InverseDynamics", InitDemand::Optional,
                                                          EvalMoment::Const)) {
    // These names stay available as deprecated members, so a model that refers to them still finds
    // something under each name.
    MakeDeprecatedVar(this, "KinematicTol");
    MakeDeprecatedVar(this, "KinematicMaxIteration");
    MakeDeprecatedVar(this, "KinematicRelax");
    auto* info =
        CreateMember<KivMechStudyModelInfo>(this, "ModelInformation", InitDemand::Denied, EvalMoment::Const);
    DeprecateAll(info);
    MakeDeprecatedOperation(this, "SetInitialConditions");
    MakeDeprecatedOperation(this, "KinematicAnalysis");
    MakeDeprecatedOperation(this, "InverseDynamicAnalysis");
    // Gravity has to be given for this study, whereas the KivKinStudy constructor leaves its
    // demand as the base set it.
    GetGravityMember().GetMemberSpec().SetInitDemand(InitDemand::Obligatory);
    MakeUniqueMemberName(&GetInitialConditions(), &m_inverseDynamics->GetPreOperation(), false, nullptr);
    MakeUniqueMemberName(&GetKinematics(), m_inverseDynamics, false, nullptr);
}

KivMechStudy::~KivMechStudy() = default;

// The force settings are checked at the DesignVar moment alone, and after the base has evaluated
// the members for that moment. The check does not alter the returned answer.
std::uint32_t KivMechStudy::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivKinStudy::EvaluateMembersAtMoment(moment);
    if (moment == EvalMoment::DesignVar)
        m_inverseDynamics->GetForceDepKin().CheckSettings();
    return answer;
}

// --- KivMechStudy1 ---------------------------------------------------------------------------------------

KivMechStudy1::KivMechStudy1(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMechStudyBase(owner, name, std::move(spec)) {
    // Here ModelInformation is a plain deprecated operation, not a KivMechStudyModelInfo as in
    // KivMechStudy, so it does not print the listing below.
    MakeDeprecatedOperation(this, "ModelInformation");
    MakeDeprecatedOperation(this, "SetInitialConditions");
    MakeDeprecatedOperation(this, "KinematicAnalysis");
    MakeDeprecatedOperation(this, "InverseDynamicAnalysis");
    MakeDeprecatedVar(this, "KinematicTol");
    MakeDeprecatedVar(this, "KinematicMaxIteration");
    MakeDeprecatedVar(this, "KinematicRelax");
}

KivMechStudy1::~KivMechStudy1() = default;

void KivMechStudy1::ReportDeprecatedMembers() {
    KivMechStudyBase::ReportDeprecatedMembers();
    ASystemMessages::AError_DeprecatedClass(this,
                                            "KivMechStudy1 and KivanoStudy1 are deprecated/non-functional "
                                            "classes, replace with KivMechStudy and KivanoStudy, "
                                            "respectively.")
        .Report("KivModelLib/KivMechStudy1", 44);
}

// --- KivMechStudyModelInfo ---------------------------------------------------------------------------------

KivMechStudyModelInfo::KivMechStudyModelInfo(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOperation(owner, name, std::move(spec)) {}

KivMechStudyModelInfo::~KivMechStudyModelInfo() = default;

// Writes a contents list and then one step per title. With an owner that is not a study, it begins
// and ends the execution without any step, so the two calls stay paired on both paths.
void KivMechStudyModelInfo::Execute(AWorkerControl* record) {
    KivMechStudyBase* study = KivMechStudyBase::DynamicCast(GetOwner());
    BeginExecution(record, "Model Information:");
    if (study == nullptr) {
        EndExecution(record, nullptr);
        return;
    }
    // The titles serve both the contents list and the step headings, so their order must match the
    // order of the steps below, and the loop bound of 3 must match their number.
    const char* titles[] = {"List of segments", "List of joints and kinematic constraints",
                            "List of reaction forces"};
    // Each call makes a new stream that lives until the end of its statement, so one statement
    // writes one piece of output.
    auto line = [] { return LogStream(LogTargets::System.Info); };

    BeginStep(record, "Contents");
    for (int i = 0; i < 3; ++i)
        line() << i + 1 << ") " << titles[i] << "\n";
    EndStep(record, nullptr, true);

    BeginStep(record, titles[0]);
    const auto& segments = study->GetSegments();
    for (std::size_t i = 0; i < segments.size(); ++i)
        line() << i << ": " << KivObject::GetCompleteName(segments[i]) << "\n";
    line() << "\n";
    line() << "Total number of rigid-body d.o.f.: " << study->GetVelCoordinateCount() << "\n";
    EndStep(record, nullptr, true);

    BeginStep(record, titles[1]);
    int jointRows = 0, driverRows = 0, otherRows = 0, coordinates = 0;
    line() << "Joints:\n";
    if (study->GetJoints().empty())
        line() << "- none!\n";
    for (std::size_t i = 0; i < study->GetJoints().size(); ++i) {
        // An entry that is not a KivJoint is still listed, but with 0 constraints and 0
        // coordinates, and adds nothing to the totals.
        auto* joint = dynamic_cast<KivJoint*>(study->GetJoints()[i]);
        const int rows = joint != nullptr ? joint->GetConstraints().GetDim() : 0;
        const int coords = joint != nullptr ? joint->GetDim() : 0;
        jointRows += rows;
        coordinates += coords;
        line() << i << ": " << KivObject::GetCompleteName(study->GetJoints()[i]) << " (" << rows
               << "constr., " << coords << "coords.)\n";
    }
    line() << "Total number of joint coordinates: " << coordinates << "\n";
    line() << "\n";
    line() << "Drivers:\n";
    if (study->GetDrivers().empty())
        line() << "- none!\n";
    for (std::size_t i = 0; i < study->GetDrivers().size(); ++i) {
        const int rows = study->GetDrivers()[i]->GetDim();
        driverRows += rows;
        line() << i << ": " << KivObject::GetCompleteName(study->GetDrivers()[i]) << " (" << rows
               << "constr.)\n";
    }
    line() << "\n";
    line() << "Other:\n";
    bool anyOther = false;
    const auto& constraints = study->GetKinConstraints();
    // The printed number is the place in the full constraint list, so numbers may skip: if entries
    // 0 and 1 belong to joints and entry 2 does not, the first line here starts with 2.
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        KivKinEq* constraint = constraints[i];
        // Constraints owned by a joint and drivers belong to the two sections above; counting them
        // here as well would put their rows into the total twice.
        if (dynamic_cast<KivJoint*>(constraint->GetOwner()) != nullptr ||
            dynamic_cast<KivKinEqDriver*>(constraint) != nullptr)
            continue;
        anyOther = true;
        otherRows += constraint->GetDim();
        line() << i << ": " << KivObject::GetCompleteName(constraint) << " (" << constraint->GetDim()
               << "constr.)\n";
    }
    // The constraint list can be non-empty while every entry was skipped, so a flag decides this
    // and not the list's size.
    if (!anyOther)
        line() << "- none!\n";
    line() << "\n";
    line() << "Total number of constraints:\n";
    line() << "Joints:  " << jointRows << "\n";
    line() << "Drivers: " << driverRows << "\n";
    line() << "Other:   " << otherRows << "\n";
    line() << "Total:   " << jointRows + driverRows + otherRows << "\n";
    EndStep(record, nullptr, true);

    BeginStep(record, titles[2]);
    const auto& reactions = study->GetReactionForces();
    for (std::size_t i = 0; i < reactions.size(); ++i) {
        KivReacForce* reaction = reactions[i];
        int active = 0;
        const auto& types = reaction->GetType().Data();
        // A reaction counts as active when its type is an enum state with a value other than zero:
        // values 1, 0 and 2 give 2 active. An entry that is null or of another class is not
        // counted.
        for (int k = 0; k < types.GetCount(); ++k)
            if (const auto* state = dynamic_cast<const KivEnumState*>(types[k]);
                state != nullptr && state->GetValue() != 0)
                ++active;
        line() << i << ": " << KivObject::GetCompleteName(reaction) << "(" << active << " active of "
               << reaction->GetDim() << " reactions)\n";
    }
    // Keep this ahead of the kind counts read below, which depend on how the reactions are
    // classified.
    study->ClassifyReactions();
    line() << "\n";
    // Sums four kinds by the study's classification, not by the active counts printed per reaction
    // above; a new kind that should count has to be added here.
    line() << "Total number of active reaction and driver forces: "
           << study->GetReactionKindCount(KivMechStudyBase::ReacOn) +
                  study->GetReactionKindCount(KivMechStudyBase::ReacForceConstraint) +
                  study->GetReactionKindCount(KivMechStudyBase::ReacNonNegative) +
                  study->GetReactionKindCount(KivMechStudyBase::ReacNonPositive)
           << "\n";
    EndStep(record, nullptr, true);
    EndExecution(record, nullptr);
}
