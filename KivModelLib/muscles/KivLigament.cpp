/*
 * Computes the tension of a ligament from its length with a force law held in a separate model
 * object. Configuration finds the model among the ligament's members; each force update then reads
 * the length from the kinematic measure, passes it to the model and stores the negated force in
 * Fin. The polynomial law derives its constants at DesignVar, so that step must come before its
 * force is asked for. The via-point variant supplies its own line as the measure and otherwise
 * uses the same path.
 */
#include "KivModelLib/muscles/KivLigament.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/ObjectReferences.h"
#include "KivModelLib/wrapping/KivKinPLine.h"
#include "KivStd/values/DeclareMember.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "core/AUsrMsg.h"
#include "core/Format.h"
#include "core/LogTarget.h"

#include <vector>

namespace {

// Reports the message and then throws it, so callers can rely on the code after the check not
// being reached.
[[noreturn]] void Fatal(const KivObject* object, const char* text) {
    const KivErrorInObject_IncompleteCodedError message(object, text, AUsrIO::FatalError);
    message.Report(__FILE__, __LINE__);
    throw message;
}

// The law's parameters share the DesignVar moment, the one at which EvaluateMembersAtMoment turns
// them into constants.
KivVar* LawMember(KivFolder* owner, const char* name, InitDemand demand) {
    return DeclareMember<KivVar>({owner, name, demand, EvalMoment::DesignVar, AccessLevel::Normal, false});
}

} // namespace

// --- KivLigamentModelPol -------------------------------------------------------------------------

KivLigamentModelPol::KivLigamentModelPol(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivLigamentModel(owner, name, std::move(spec)),
      m_l0Member(LawMember(this, "L0", InitDemand::Obligatory)),
      m_eps1Member(LawMember(this, "eps1", InitDemand::Obligatory)),
      m_f1Member(LawMember(this, "F1", InitDemand::Obligatory)),
      m_a0Member(LawMember(this, "a0", InitDemand::Optional)),
      m_a1Member(LawMember(this, "a1", InitDemand::Optional)),
      m_linRegionMember(DeclareMember<KivSwitchVar>({this, "LinRegionOnOff", InitDemand::Optional,
                                                     EvalMoment::DesignVar, AccessLevel::Normal, false})) {
    // With a0 = a1 = 1 both end stiffnesses equal F1 / (L1 - L0), the square and cubic terms
    // vanish, and the law is a straight line from L0 to L1.
    m_a0Member->Data()[0] = 1.0;
    m_a1Member->Data()[0] = 1.0;
    m_linRegionMember->SetOn(true);
}

std::uint32_t KivLigamentModelPol::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t result = KivLigamentModel::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::DesignVar)
        return result;
    const double eps1 = m_eps1Member->Data()[0];
    // eps1 = 0 gives L1 = L0: the stiffnesses and the cubic would not be finite.
    if (!(eps1 > 0.0)) {
        const AErrorInObject_FloatValueOutOfRange message(m_eps1Member, 0.0, false, false, 0.0, false, true);
        message.Report(__FILE__, __LINE__);
        throw message;
    }
    m_f1 = m_f1Member->Data()[0];
    m_l0 = m_l0Member->Data()[0];
    // eps1 is the strain at which the force reaches F1. For L0 = 0.1, eps1 = 0.05 and F1 = 100, L1
    // is 0.105, d is 0.005 and the default stiffnesses are 20000.
    m_l1 = (1.0 + eps1) * m_l0;
    const double d = m_l1 - m_l0;
    m_k0 = m_a0Member->Data()[0] * m_f1 / d;
    m_k1 = m_a1Member->Data()[0] * m_f1 / d;
    // Coefficients of a cubic in x = length - L0. It is zero at x = 0 with slope k0, and equals F1
    // at x = d whatever a0 and a1 are, so it meets the linear part without a jump in force.
    m_c0 = 0.0;
    m_c1 = m_k0;
    m_c2 = (2.0 * m_f1 / d - 1.5 * m_k0 - 0.5 * m_k1) / d;
    m_c3 = ((m_k0 + m_k1) / 2.0 - m_f1 / d) / (d * d);
    m_linRegion = m_linRegionMember->IsOn() ? 1 : 0;
    return result;
}

double KivLigamentModelPol::GetForce() {
    const double x = m_length - m_l0;
    // A ligament at or below L0 is slack and carries no force; the cubic is not evaluated for
    // negative x.
    if (x <= 0.0)
        return 0.0;
    // With the linear region off, the cubic continues beyond L1. With it on, the force grows from
    // F1 with slope k1: in the example above, length 0.106 gives 0.001 * 20000 + 100 = 120.
    if (m_length < m_l1 || m_linRegion == 0)
        return ((m_c3 * x + m_c2) * x + m_c1) * x;
    return (m_length - m_l1) * m_k1 + m_f1;
}

// --- KivLigament ---------------------------------------------------------------------------------

KivLigament::KivLigament(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivAppliedForce(owner, name, std::move(spec)),
      m_ligPos(DeclareMember<KivVar>(
          {this, "Pos", InitDemand::Denied, EvalMoment::ForceVar, AccessLevel::Normal, false})) {}

void KivLigament::ConfigureHook() {
    KivAppliedForce::ConfigureHook();
    if (GetDim() > 1)
        Fatal(this, "Only a single 1-dimensional kinematic measure is allowed inside a ligament (YET !!!!)");

    std::vector<KivLigamentModel*> models;
    for (std::size_t i = 0; i < GetMemberCount(); ++i) {
        // References are followed, so a model declared elsewhere can serve this ligament; members
        // that resolve to no object are skipped.
        KivObject* object = ReferencedObject(GetMember(i));
        if (object != nullptr && object->IsDerivedFrom(KivLigamentModel::GetRuntimeClass()))
            models.push_back(static_cast<KivLigamentModel*>(object));
    }
    if (models.empty())
        Fatal(this,
              "A ligament model (KivLigamentModel) or a reference to one must be declared in this object");
    if (models.size() > 1)
        LogTargets::Kivlang.Warning.Log("WARNING - More than one ligament model inside a ligament -  the one "
                                        "declared first will be used by "
                                        "default\n");
    // The list follows member order, so the front is the model declared first; the check for an
    // empty list above makes this access valid.
    m_model = models.front();
    // Dependencies are set up for each model found, including those that are not used.
    for (KivLigamentModel* model : models)
        ConfigureDependency(*model);
    m_ligPos->AddDependency(&GetTimeMember());
}

// The length must reach the model before its force is read. Without a usable measure or component
// the length stays 0, and Pos shows 0 as well.
void KivLigament::UpdateForce() {
    double length = 0.0;
    if (GetDim() > 0) {
        const KivKinMeasure* measure = GetKinMeasure(0);
        const KivIntArray& indices = GetKinMeasureIndexArrMember();
        // An empty index array means component 0.
        const int k = indices.Data().GetCount() > 0 ? indices.Data()[0] : 0;
        if (measure != nullptr && k >= 0 && k < measure->GetDim())
            length = measure->GetPosValues()[k];
    }
    if (m_model != nullptr)
        m_model->SetLength(length);
    m_ligPos->Data()[0] = length;
    KivAppliedForce::UpdateForce();
    if (m_model == nullptr)
        return;
    m_model->UpdateForce();
    if (GetFin().Data().GetCount() > 0) {
        // Written after the base update, so this is the last value the method puts in Fin. The
        // sign turns the law's positive tension against growing length.
        GetFin().Data()[0] = -m_model->GetForce();
        GetFin().SetAssignmentState(1);
    }
}

// --- KivLigamentViaPoint -------------------------------------------------------------------------

KivLigamentViaPoint::KivLigamentViaPoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivLigament(owner, name, std::move(spec)),
      m_line(CreateMember<KivKinPLine>(this, "Line", InitDemand::Denied, EvalMoment::Const)) {
    // The via points are the frames declared in the ligament; the line takes them as its own.
    GetExpectedMembers().Remove(KivKinMeasure::GetRuntimeClass());
    GetExpectedMembers().Expect(KivRefFrame::GetRuntimeClass(), 2, 0, 0);
    // The line must exist before it can take the frames, and before the measure entry below points
    // at it.
    TakeFramesIntoPath(*m_line);
    UseKinMeasureArr(nullptr);
    // Called from the constructor, this runs the version of this class, even when a further
    // derived class is being built.
    EvaluateKinMeasureArr();
}

// The ligament's single measure is component 0 of its own line, so UpdateForce reads the length
// from there.
void KivLigamentViaPoint::EvaluateKinMeasureArr() {
    SetKinMeasureCount(1);
    SetKinMeasure(m_line, 0, 0);
}
