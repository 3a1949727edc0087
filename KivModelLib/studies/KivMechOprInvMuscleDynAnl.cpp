/*
 * Finds the muscle forces and reactions of each time step by recruitment. The preparation pairs
 * the study's muscles with the members that the criterion searches for, and the step solver looks
 * these pairs up again, so it has to run first. A step builds the problem, stops on too few
 * unknowns, solves, checks the activities for finite values, stores the result in the model and
 * then reports the outcome. A failed solve is stored as a null solution.
 */
#include "KivModelLib/studies/KivMechOprInvMuscleDynAnl.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/muscles/KivMuscle.h"
#include "KivModelLib/studies/AMuscleSystemModel.h"
#include "KivModelLib/studies/KivOprSetMuscleRecruitment.h"
#include "KivModelLib/studies/KivanoStudy.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/ObjectMessages.h"
#include "core/AUsrMsg.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Reports first and throws afterwards, so a message of kind FatalError or above is on record
// before control leaves the caller. Lower kinds return and the step goes on.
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
    // Entry i of m_termMembers belongs to entry i of m_termMuscles, and the step solver relies on
    // this pairing. Both lists have to be rebuilt together.
    m_termMuscles.assign(study->GetMuscles().begin(), study->GetMuscles().end());
    m_termMembers = FindMuscleTermMembers(*m_criterion, m_termMuscles);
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
    // The flag limits the notice to one per run instead of one per time step. There is no return
    // here, because a problem without muscles may still be solved by its reactions.
    if (model.nMuscles == 0 && !m_noMusclesReported) {
        m_noMusclesReported = true;
        Tell(this, "No muscles in the model.", AUsrIO::ImportantNotice);
    }
    if (model.BuildError().IsError()) {
        // Zero forces are not a solution of the step: the analysis stops here.
        model.StoreSolution(nullptr);
        // This call throws, so the null solution has to be stored before it.
        Tell(this,
             "No solution found :  There are fewer unknown forces (muscles and reactions) than dynamic "
             "equations.",
             AUsrIO::FatalError);
    }
    // The own members of the loaded muscles, in the record's muscle order.
    std::vector<MuscleTermMembers> members;
    members.reserve(study->GetActiveMuscles().size());
    for (KivMuscle* muscle : study->GetActiveMuscles()) {
        // The active muscles may be fewer than the study's, so each is found by its address and
        // not by position. One that is not found gets an empty entry, which keeps members in step
        // with the active muscles.
        std::size_t i = 0;
        while (i < m_termMuscles.size() && m_termMuscles[i] != static_cast<KivObject*>(muscle))
            ++i;
        members.push_back(i < m_termMembers.size() ? m_termMembers[i] : MuscleTermMembers());
    }
    const RecruitmentOutcome outcome =
        SolveMuscleRecruitment(model, RecruitmentSettings::From(*m_criterion), members);
    // The size test keeps StoreSolution from being handed an array shorter or longer than the
    // model's variables.
    const bool solved = outcome.status == RecruitmentStatus::Solved &&
                        outcome.solution.size() == static_cast<std::size_t>(model.nVariables);
    if (solved)
        CheckMuscleActivities(*study, outcome.solution);
    model.StoreSolution(solved ? outcome.solution.data() : nullptr);
    ReportRecruitmentOutcome(this, outcome);
    return true;
}

void KivMechOprInvMuscleDynAnl::CheckMuscleActivities(const KivanoStudy& study,
                                                      const std::vector<double>& solution) const {
    // The solution starts with the activities of the active muscles, in their order, one per
    // coordinate of each.
    std::size_t at = 0;
    for (const KivMuscle* muscle : study.GetActiveMuscles()) {
        // A muscle takes at least one place even when its dimension is 0. Dimensions 1, 0 and 2
        // give the starts 0, 1 and 2, and four places in all.
        const auto count = static_cast<std::size_t>(std::max(muscle->GetDim(), 1));
        for (std::size_t k = at; k < at + count && k < solution.size(); ++k)
            if (!std::isfinite(solution[k]))
                study.ReportNonFiniteResult(*muscle, "muscle activity", solution[k]);
        at += count;
    }
}
