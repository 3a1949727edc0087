/*
 * Finds the forces of a time step by muscle recruitment. PrepareInverseDynamics looks up each
 * muscle's own members for the criterion's terms and keeps them in m_muscleMembers, so it has to
 * run before SolveInverseDynamics for them to take effect. SolveInverseDynamics builds a fresh
 * model on each call, lets Recruit fill a solution vector and hands that vector back through the
 * model. Fatal outcomes leave as thrown messages; a false answer means that the owner is no
 * KivanoStudy.
 */
#include "KivModelLib/KivMechOprInvMuscleDynAnl.h"

#include "KivModelLib/AMuscleSystemModel.h"
#include "KivModelLib/KivMuscle.h"
#include "KivModelLib/KivOprSetMuscleRecruitment.h"
#include "KivModelLib/KivanoStudy.h"
#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/MuscleRecruitmentCriterion.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/ObjectMessages.h"
#include "RUzod/ErrorValues.h"
#include "core/AUsrMsg.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Kinds are compared by order: one at or above AUsrIO::FatalError is thrown after it has been
// reported, so such a call does not return, while a lower one lets the caller go on.
void Tell(const KivObject* owner, const char* text, int kind) {
    const KivErrorInObject_IncompleteCodedError message(owner, text, kind);
    message.Report(__FILE__, __LINE__);
    if (kind >= AUsrIO::FatalError)
        throw message;
}

} // namespace

KivMechOprInvMuscleDynAnl::KivMechOprInvMuscleDynAnl(KivFolder* owner, const ACollectedStr& name,
                                                     MemberSpec spec)
    : KivMechOprInvDynAnl(owner, name, std::move(spec)),
      m_criterion(CreateMember<KivOprSetMuscleRecruitment>(this, "Criterion", InitDemand::Optional,
                                                           EvalMoment::Const)) {}

KivMechOprInvMuscleDynAnl::~KivMechOprInvMuscleDynAnl() = default;

void KivMechOprInvMuscleDynAnl::PrepareRun() {
    KivMechOprInvDynAnl::PrepareRun();
    m_noMusclesReported = false;
}

bool KivMechOprInvMuscleDynAnl::PrepareInverseDynamics() {
    KivanoStudy* study = KivanoStudy::DynamicCast(GetStudy());
    if (study == nullptr)
        return false;
    m_noMusclesReported = false;
    const std::vector<KivMuscle*>& muscles = study->GetMuscles();
    // The entries follow the order of the study's full muscle list; Recruit relies on this when it
    // looks a muscle up by its index.
    m_muscleMembers =
        FindMuscleTermMembers(*m_criterion, std::vector<KivObject*>(muscles.begin(), muscles.end()));
    KivFileVar& exportName = study->GetEquilEqExportFileName();
    if (exportName.IsDefinedInModel()) {
        const std::string path(exportName.GetFileName().GetView());
        // Appending creates a missing file and never shortens an existing one.
        if (!path.empty())
            std::ofstream(std::filesystem::path(path), std::ios::app);
    }
    return true;
}

bool KivMechOprInvMuscleDynAnl::SolveInverseDynamics(bool forceDep) {
    KivanoStudy* study = KivanoStudy::DynamicCast(GetStudy());
    if (study == nullptr)
        return false;
    DArid::CMuscleSystemModelForKivanoStudy model(*study, m_criterion->GetPrimaryTerm().GetLowerLimit(),
                                                  forceDep);
    model.BuildProblem();
    if (model.nMuscles == 0 && !m_noMusclesReported) {
        m_noMusclesReported = true;
        Tell(this, "No muscles in the model.", AUsrIO::ImportantNotice);
    }
    // Without equations there is nothing to balance, so the step succeeds with a null solution and
    // the criterion is not run on an empty problem.
    if (model.BuildError().IsEmpty() && model.nEquations == 0) {
        model.StoreSolution(nullptr);
        return true;
    }
    // Five unknowns against six equations end here, for example; equal counts still go on to the
    // criterion.
    if (model.BuildError().IsError() || model.nVariables < model.nEquations) {
        // Zero forces are not a solution of the step: the analysis stops here.
        model.StoreSolution(nullptr);
        Tell(this,
             "No solution found :  There are fewer unknown forces (muscles and reactions) than dynamic "
             "equations.",
             AUsrIO::FatalError);
    }
    std::vector<double> solution(static_cast<std::size_t>(model.nVariables), 0.0);
    const t_ErrVal error = Recruit(model, solution);
    // Stored before the error is examined, so an overloaded step keeps its forces and only warns.
    // ERR_NEARLY_OPTIMAL counts as success and gives no message here.
    model.StoreSolution(solution.data());
    if (error == DArid::ERR_INFEASIBLE_UPPER_BOUNDS) {
        AWarningMuscSystem_OverloadedMuscleConfiguration(this).Report(__FILE__, __LINE__);
    } else if (error.IsError() && !(error == RUzod::Opt::ERR_NEARLY_OPTIMAL)) {
        const AErrorMuscSystem_MuscleRecruitmentSolverMessage message(this, error.what(), AUsrIO::FatalError);
        message.Report(__FILE__, __LINE__);
        throw message;
    }
    return true;
}

t_ErrVal KivMechOprInvMuscleDynAnl::Recruit(DArid::CMuscleSystemModelForKivanoStudy& model,
                                            std::vector<double>& solution) {
    // The step's muscles are the study's loaded ones, in the order of its muscle list.
    std::vector<MuscleTermMembers> members;
    const std::vector<KivMuscle*>& all = model.study.GetMuscles();
    for (KivMuscle* muscle : model.study.GetActiveMuscles()) {
        // A muscle that is not in the list gets the index all.size(), which is past the last
        // entry, and so receives empty members instead of another muscle's.
        const auto at = std::find(all.begin(), all.end(), muscle);
        const auto index = static_cast<std::size_t>(at - all.begin());
        members.push_back(index < m_muscleMembers.size() ? m_muscleMembers[index] : MuscleTermMembers{});
    }
    const RecruitmentOutcome outcome =
        SolveMuscleRecruitment(model, RecruitmentSettings::From(*m_criterion), members);
    if (outcome.status != RecruitmentStatus::Solved)
        ReportRecruitmentOutcome(this, outcome);
    // Copies up to the shorter length; values the outcome does not supply keep the zeros the
    // caller put there.
    for (std::size_t j = 0; j < solution.size() && j < outcome.solution.size(); ++j)
        solution[j] = outcome.solution[j];
    return outcome.error;
}
