/*
 * Builds the settings folders for a muscle recruitment criterion and refuses values outside the
 * allowed ranges. The constructors create the members with their defaults through the helpers at
 * the top, and the getters read the first element of those members directly. At the moment Const
 * the base class evaluates the members first, then the folder checks its own values; a bad one is
 * reported and thrown through Fatal or Indeterminate. The criterion folder also creates five term
 * folders and gives them weights that replace the term's own default. NormalizationFactor stands
 * apart: it calculates from its arguments alone and reads no folder.
 */
#include "KivModelLib/studies/KivOprSetMuscleRecruitment.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/studies/KivMuscleRecruitmentEnums.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"

#include <algorithm>

namespace {

// The Make helpers run in the initialiser lists, where the owner's base folder is already built
// but its later members are not. The value set here is a default, which stands unless the model
// gives its own.
KivVar* MakeVar(KivFolder* owner, const char* name, double value) {
    auto* number = CreateMember<KivVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
    number->Data()[0] = value;
    return number;
}

KivSwitchVar* MakeSwitch(KivFolder* owner, const char* name, bool on) {
    auto* onOff = CreateMember<KivSwitchVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
    onOff->SetOn(on);
    return onOff;
}

// The term's constructor has already set Weight to 1.0, and this replaces it. The two auxiliary
// terms get 0.0 this way, which CheckSettings reads as a term not in use.
KivOprSetMuscleRecruitmentNormalization* MakeTerm(KivFolder* owner, const char* name, double weight) {
    auto* term = CreateMember<KivOprSetMuscleRecruitmentNormalization>(owner, name, InitDemand::Optional,
                                                                       EvalMoment::Const);
    term->SetWeight(weight);
    return term;
}

// Makes the "Type" member with new and not through CreateMember, so the runtime class is set by
// hand. T needs this four-argument constructor and a static GetRuntimeClass.
template <typename T> T* MakeEnum(KivFolder* owner, KivEnumState* value) {
    auto* type = new T(owner, ACollectedStr::Collect("Type"),
                       MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal),
                       KivValueShapes::Scalar);
    type->SetRuntimeClass(T::GetRuntimeClass());
    // A null state is skipped, which leaves the value that T's constructor gave.
    if (value != nullptr)
        type->Data()[0] = value;
    return type;
}

// Copies the characters, so the result does not depend on the variable's later contents.
std::string Text(const KivStringVar& value) {
    return std::string(value.Data()[0].GetView());
}

// A fatal error of the general object kind, with the raiser's whole text.
[[noreturn]] void Fatal(const KivObject* owner, const char* text) {
    // Reported before the throw, so the message is issued even if a caller catches the exception.
    // File and line are those of this helper; only the text and the object tell which check
    // failed.
    const KivErrorInObject_IncompleteCodedError message(owner, text, AUsrIO::FatalError);
    message.Report(__FILE__, __LINE__);
    throw message;
}

// Takes the same path as Fatal but throws its own type, so a handler can tell an unusable
// criterion from a general object error.
[[noreturn]] void Indeterminate(const KivObject* owner, const char* text) {
    const AErrorMuscSystem_MuscleRecruitmentProblemIndeterminate message(owner, text);
    message.Report(__FILE__, __LINE__);
    throw message;
}

} // namespace

// --- KivEnumMuscleRecruitmentNormalizationType --------------------------------------------------

double KivEnumMuscleRecruitmentNormalizationType::NormalizationFactor(MuscleNormalizationKind kind,
                                                                      double strength, double nominal,
                                                                      const double* factor, double eps) {
    // The kind chooses the base, which is then divided by the optional factor. With
    // MR_NominalStrength, strength 300, nominal 200 and a factor of 2, the base is 1.5 and the
    // result 0.75. eps must be positive, since it can become the divisor.
    double base = 1.0;
    switch (kind) {
    case MuscleNormalizationKind::MR_CurrentStrength:
        base = 1.0;
        break;
    case MuscleNormalizationKind::MR_Constant:
        // The floor at eps keeps a muscle without strength from giving a zero base.
        base = std::max(strength, eps);
        break;
    case MuscleNormalizationKind::MR_NominalStrength:
        // A nominal strength below eps is replaced by eps as divisor: strength 300 with eps 0.001
        // gives 300000. If the strength is below eps too, the base stays at the neutral 1.0.
        if (nominal >= eps)
            base = strength / nominal;
        else if (strength >= eps)
            base = strength / eps;
        break;
    }
    // Null means that there is no factor. A factor below eps, zero and negative ones included,
    // counts as eps, so the division cannot flip the sign of the base.
    if (factor != nullptr)
        base /= *factor < eps ? eps : *factor;
    return base;
}

// --- KivOprSetMuscleRecruitmentNormalization ----------------------------------------------------

KivOprSetMuscleRecruitmentNormalization::KivOprSetMuscleRecruitmentNormalization(KivFolder* owner,
                                                                                 const ACollectedStr& name,
                                                                                 MemberSpec spec)
    : KivOprSetMechSolver(owner, name, std::move(spec)),
      m_type(
          MakeEnum<KivEnumMuscleRecruitmentNormalizationType>(this, KivEnumConstants::MR_CurrentStrength())),
      m_weight(MakeVar(this, "Weight", 1.0)), m_lowerLimit(MakeVar(this, "LowerLimit", 1.0)),
      m_nfactorSearchName(
          KivStringVar::CreateMember(this, "Nfactor_SearchName", InitDemand::Optional, EvalMoment::Const)),
      m_weightSearchName(
          KivStringVar::CreateMember(this, "Weight_SearchName", InitDemand::Optional, EvalMoment::Const)) {}

KivOprSetMuscleRecruitmentNormalization::~KivOprSetMuscleRecruitmentNormalization() = default;

std::uint32_t KivOprSetMuscleRecruitmentNormalization::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivOprSetMechSolver::EvaluateMembersAtMoment(moment);
    // Tested after the base call, so that the evaluated weight is seen. Zero must pass, because it
    // is the default of the auxiliary terms.
    if (moment == EvalMoment::Const && GetWeight() < 0.0)
        Fatal(m_weight, "Weight factor for a muscle recruitment criterion term must be nonnegative.");
    return answer;
}

MuscleNormalizationKind KivOprSetMuscleRecruitmentNormalization::GetKind() const {
    return m_type->GetKind();
}

double KivOprSetMuscleRecruitmentNormalization::GetWeight() const {
    return m_weight->Data()[0];
}

double KivOprSetMuscleRecruitmentNormalization::GetLowerLimit() const {
    return m_lowerLimit->Data()[0];
}

std::string KivOprSetMuscleRecruitmentNormalization::GetNfactorSearchName() const {
    return Text(*m_nfactorSearchName);
}

std::string KivOprSetMuscleRecruitmentNormalization::GetWeightSearchName() const {
    return Text(*m_weightSearchName);
}

// Writes the value unchecked; a negative weight is caught only when the moment Const is evaluated.
void KivOprSetMuscleRecruitmentNormalization::SetWeight(double weight) {
    m_weight->Data()[0] = weight;
}

// --- KivOprSetMuscleRecruitment -----------------------------------------------------------------

KivOprSetMuscleRecruitment::KivOprSetMuscleRecruitment(KivFolder* owner, const ACollectedStr& name,
                                                       MemberSpec spec)
    : KivOprSetMechSolver(owner, name, std::move(spec)),
      m_type(MakeEnum<KivEnumMuscleRecruitmentType>(this, KivEnumConstants::MR_Polynomial())),
      m_power(MakeVar(this, "Power", 3.0)), m_upperBoundOnOff(MakeSwitch(this, "UpperBoundOnOff", true)),
      m_upperBound(MakeVar(this, "UpperBound", 1.0)),
      m_lowerBoundOnOff(MakeSwitch(this, "LowerBoundOnOff", false)),
      m_lowerBound(MakeVar(this, "LowerBound", 0.0)), m_primaryTerm(MakeTerm(this, "PrimaryTerm", 1.0)),
      m_auxLinearTerm(MakeTerm(this, "AuxLinearTerm", 0.0)),
      m_auxQuadraticTerm(MakeTerm(this, "AuxQuadraticTerm", 0.0)),
      m_upperBoundVar(MakeTerm(this, "UpperBoundVar", 1.0)),
      m_lowerBoundVar(MakeTerm(this, "LowerBoundVar", 1.0)),
      m_iterativeRefinementSteps(
          KivIntVar::CreateMember(this, "IterativeRefinementSteps", InitDemand::Optional, EvalMoment::Const)),
      m_newRecruitmentSolvers(MakeSwitch(this, "NewRecruitmentSolversOnOff", true)),
      m_multifrontalCholesky(MakeSwitch(this, "MultifrontalCholeskyOnOff", false)) {
    // KivIntVar::CreateMember takes no value, so the default is written once the member exists.
    m_iterativeRefinementSteps->Data()[0] = 1;
}

KivOprSetMuscleRecruitment::~KivOprSetMuscleRecruitment() = default;

std::uint32_t KivOprSetMuscleRecruitment::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivOprSetMechSolver::EvaluateMembersAtMoment(moment);
    if (moment == EvalMoment::Const)
        CheckSettings();
    return answer;
}

// The first failing check throws, so a model with several wrong settings hears of one at a time.
// Both bounds are tested even when their switches are off.
void KivOprSetMuscleRecruitment::CheckSettings() const {
    // Stricter than the term's own check, which accepts a weight of zero.
    if (m_primaryTerm->GetWeight() <= 0.0)
        Indeterminate(this, "PrimaryTerm.Weight must be positive");
    if (GetUpperBound() <= 0.0)
        Indeterminate(this, "Upper bound must be positive");
    // Both auxiliary weights default to 0.0, so choosing MR_MinMaxAux alone stops the load;
    // setting AuxLinearTerm.Weight to 0.1 is enough to pass.
    if (GetKind() == MuscleRecruitmentKind::MR_MinMaxAux && m_auxLinearTerm->GetWeight() == 0.0 &&
        m_auxQuadraticTerm->GetWeight() == 0.0)
        Indeterminate(this,
                      "For MR_MinMaxAux recruitment either AuxLinearTerm.Weight or AuxQuadraticTerm.Weight "
                      "should be positive.");
    // Both ends of the range are accepted, and other criterion types may hold any power.
    if (GetKind() == MuscleRecruitmentKind::MR_Polynomial && (GetPower() < 2.0 || GetPower() > 5.0))
        Fatal(m_power, "The Polynomial criterion allows only Power values of 2.0..5.0");
    if (GetIterativeRefinementSteps() < 0)
        Fatal(m_iterativeRefinementSteps, "The number of iterative refinement steps must be non-negative");
    // Equal bounds are refused too: LowerBound 1.0 fails against the default UpperBound of 1.0.
    if (GetLowerBound() >= GetUpperBound())
        Indeterminate(this, "Lower bound must be less than upper bound");
    if (GetLowerBound() < 0.0)
        Indeterminate(this, "Lower bound must be positive");
}

MuscleRecruitmentKind KivOprSetMuscleRecruitment::GetKind() const {
    return m_type->GetKind();
}

double KivOprSetMuscleRecruitment::GetPower() const {
    return m_power->Data()[0];
}

bool KivOprSetMuscleRecruitment::IsUpperBoundOn() const {
    return m_upperBoundOnOff->IsOn();
}

// Returns the stored number even when the bound is switched off, so ask IsUpperBoundOn before
// applying it.
double KivOprSetMuscleRecruitment::GetUpperBound() const {
    return m_upperBound->Data()[0];
}

bool KivOprSetMuscleRecruitment::IsLowerBoundOn() const {
    return m_lowerBoundOnOff->IsOn();
}

// As with the upper bound, the number alone does not say whether the bound applies; IsLowerBoundOn
// does.
double KivOprSetMuscleRecruitment::GetLowerBound() const {
    return m_lowerBound->Data()[0];
}

int KivOprSetMuscleRecruitment::GetIterativeRefinementSteps() const {
    return m_iterativeRefinementSteps->Data()[0];
}

bool KivOprSetMuscleRecruitment::IsNewRecruitmentSolversOn() const {
    return m_newRecruitmentSolvers->IsOn();
}

bool KivOprSetMuscleRecruitment::IsMultifrontalCholeskyOn() const {
    return m_multifrontalCholesky->IsOn();
}
