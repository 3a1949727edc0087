#include "KivModelLib/KivMechOprInvMuscleDynAnl.h"

#include "KivModelLib/AMuscleSystemModel.h"
#include "KivModelLib/KivanoStudy.h"
#include "KivModelLib/MechanicalMessages.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/ObjectMessages.h"
#include "RUzod/CMuscleRecruitmentPolynomial_sparse.h"
#include "RUzod/ErrorValues.h"
#include "core/AUsrMsg.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The tolerance handed to the recruitment solvers.
constexpr double kSolverTolerance = 1e-6;

void Tell(const KivObject* owner, const char* text, int kind) {
    const KivErrorInObject_IncompleteCodedError message(owner, text, kind);
    message.Report(__FILE__, __LINE__);
    if (kind >= AUsrIO::FatalError)
        throw message;
}

} // namespace

KivMechOprInvMuscleDynAnl::KivMechOprInvMuscleDynAnl(KivFolder* owner, const ACollectedStr& name,
                                                     MemberSpec spec)
    : KivMechOprInvDynAnl(owner, name, std::move(spec)) {}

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
    DArid::CMuscleSystemModelForKivanoStudy model(*study, 1.0, forceDep);
    model.BuildProblem();
    if (model.nMuscles == 0 && !m_noMusclesReported) {
        m_noMusclesReported = true;
        Tell(this, "No muscles in the model.", AUsrIO::ImportantNotice);
    }
    if (model.BuildError().IsEmpty() && model.nEquations == 0) {
        model.StoreSolution(nullptr);
        return true;
    }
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
    using Vec = DArid::CMuscleRecruitment::Vec;
    using IntVec = DArid::CMuscleRecruitment::IntVec;
    const int n = model.nVariables;
    Vec weights(n, 1, 0.0);
    std::vector<std::pair<double, int>> lower, upper;
    for (int j = 0; j < n; ++j) {
        switch (model.variableKinds[static_cast<std::size_t>(j)]) {
        case DArid::kMuscle:
            weights(j, 0) = 1.0;
            lower.emplace_back(0.0, j);
            upper.emplace_back(1.0, j);
            break;
        case DArid::kReactionNonNegative:
            lower.emplace_back(0.0, j);
            break;
        case DArid::kReactionNonPositive:
            upper.emplace_back(0.0, j);
            break;
        default:
            break;
        }
    }
    const auto column = [](const std::vector<std::pair<double, int>>& bounds, Vec& values, IntVec& indices) {
        values.SetSize(static_cast<int>(bounds.size()), 1);
        indices.SetSize(static_cast<int>(bounds.size()), 1);
        for (std::size_t i = 0; i < bounds.size(); ++i) {
            values(static_cast<int>(i), 0) = bounds[i].first;
            indices(static_cast<int>(i), 0) = bounds[i].second;
        }
    };
    Vec lowerValues, upperValues;
    IntVec lowerIndices, upperIndices;
    column(lower, lowerValues, lowerIndices);
    column(upper, upperValues, upperIndices);
    DArid::CMuscleRecruitmentPolynomial_sparse solver(model, weights, lowerValues, lowerIndices, upperValues,
                                                      upperIndices, 3.0, kSolverTolerance, false, 1);
    const t_ErrVal error = solver.Solve();
    for (int j = 0; j < n && j < solver.solution.n; ++j)
        solution[static_cast<std::size_t>(j)] = solver.solution(j, 0);
    return error;
}
