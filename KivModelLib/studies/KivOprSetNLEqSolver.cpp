/*
 * Creates the settings members of the nonlinear-equation solvers with their defaults and reads
 * them back. The base constructor makes the members common to all solvers, and the Newton and
 * continuation folders then add their own. The getters return the first element of a member as it
 * stands; no range is checked here, so code that uses a setting must cope with whatever the model
 * gave.
 */
#include "KivModelLib/studies/KivOprSetNLEqSolver.h"

#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"

namespace {

// Called from the initialiser lists with the folder under construction as owner. The value is a
// default that a model may replace.
KivIntVar* MakeInt(KivFolder* owner, const char* name, int value) {
    KivIntVar* number = KivIntVar::CreateMember(owner, name, InitDemand::Optional, EvalMoment::Const);
    number->Data()[0] = value;
    return number;
}

KivFloatVar* MakeFloat(KivFolder* owner, const char* name, double value) {
    auto* number = CreateMember<KivFloatVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
    number->Data()[0] = value;
    return number;
}

// Gives the type no value here, so the solver chosen by the enum's own constructor stands until a
// folder or the model sets another.
KivEnumNewtonSolver* MakeSolverType(KivFolder* owner) {
    auto* type = new KivEnumNewtonSolver(
        owner, ACollectedStr::Collect("Type"),
        MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal), KivValueShapes::Scalar);
    type->SetRuntimeClass(KivEnumNewtonSolver::GetRuntimeClass());
    return type;
}

// Five degrees in radians.
constexpr double kNomAngle = 0.08726646259971647;

} // namespace

// --- KivOprSetNLEqSolver ------------------------------------------------------------------------

KivOprSetNLEqSolver::KivOprSetNLEqSolver(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOprSetSolver(owner, name, std::move(spec)), m_maxIteration(MakeInt(this, "MaxIteration", 2000)),
      m_searchIntervalLength(MakeFloat(this, "SearchIntervalLength", 1.0)), m_type(MakeSolverType(this)) {}

int KivOprSetNLEqSolver::GetMaxIteration() const {
    return m_maxIteration->Data()[0];
}

double KivOprSetNLEqSolver::GetSearchIntervalLength() const {
    return m_searchIntervalLength->Data()[0];
}

// --- KivOprSetNLEqSolverNewton ------------------------------------------------------------------

KivOprSetNLEqSolverNewton::KivOprSetNLEqSolverNewton(KivFolder* owner, const ACollectedStr& name,
                                                     MemberSpec spec)
    : KivOprSetNLEqSolver(owner, name, std::move(spec)),
      m_maxLineSearchIteration(MakeInt(this, "MaxLineSearchIteration", 20)) {}

// The Newton and continuation folders are siblings, so each has its own member of this name; a
// change to one does not reach the other.
int KivOprSetNLEqSolverNewton::GetMaxLineSearchIteration() const {
    return m_maxLineSearchIteration->Data()[0];
}

// --- KivOprSetNLEqSolverCont --------------------------------------------------------------------

KivOprSetNLEqSolverCont::KivOprSetNLEqSolverCont(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOprSetNLEqSolver(owner, name, std::move(spec)),
      m_maxLineSearchIteration(MakeInt(this, "MaxLineSearchIteration", 20)),
      m_initStepSize(MakeFloat(this, "InitStepSize", 0.2)),
      m_nomAngle(MakeFloat(this, "NomAngle", kNomAngle)),
      m_nomContraction(MakeFloat(this, "NomContraction", 2.0)),
      m_nomDistance(MakeFloat(this, "NomDistance", 0.4)) {
    // The base constructor has already made "Type", so its value can be replaced here. If the
    // constant is null, the base default stays.
    if (KivEnumState* continuation = KivEnumConstants::CONTINUATION1())
        GetType().Data()[0] = continuation;
}

int KivOprSetNLEqSolverCont::GetMaxLineSearchIteration() const {
    return m_maxLineSearchIteration->Data()[0];
}

double KivOprSetNLEqSolverCont::GetInitStepSize() const {
    return m_initStepSize->Data()[0];
}

// The angle is in radians: the default of 5 degrees is 5 * pi / 180, about 0.0873.
double KivOprSetNLEqSolverCont::GetNomAngle() const {
    return m_nomAngle->Data()[0];
}

double KivOprSetNLEqSolverCont::GetNomContraction() const {
    return m_nomContraction->Data()[0];
}

double KivOprSetNLEqSolverCont::GetNomDistance() const {
    return m_nomDistance->Data()[0];
}
