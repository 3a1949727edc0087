/*
 * Turns the recruitment settings and the muscle system of one time step into an optimisation
 * problem, solves it and reports the result. RecruitmentSettings::From and FindMuscleTermMembers
 * first read the model objects into plain settings and pointers to each muscle's own values.
 * SolveMuscleRecruitment then builds weights and bounds per variable with
 * BuildRecruitmentCriterion, has MakeRecruitmentSolver choose a solver by kind, and copies error
 * and solution into a RecruitmentOutcome. It raises no message for a failed solve, so the outcome
 * has to go through ReportRecruitmentOutcome, which warns or throws, before the solution is relied
 * on. The per-muscle members must be in the same order as the muscle variables of the record, as
 * the two are matched by position alone.
 */
#include "KivModelLib/studies/MuscleRecruitmentCriterion.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/studies/KivMuscleRecruitmentEnums.h"
#include "KivModelLib/studies/KivOprSetMuscleRecruitment.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/ObjectMessages.h"
#include "RUzod/ErrorValues.h"
#include "RUzod/optim/CMuscleRecruitmentIterativeMinMax.h"
#include "RUzod/optim/CMuscleRecruitmentIterativeMinMax_sparse.h"
#include "RUzod/optim/CMuscleRecruitmentLinearQuadratic.h"
#include "RUzod/optim/CMuscleRecruitmentLinearQuadratic_sparse.h"
#include "RUzod/optim/CMuscleRecruitmentMinMaxAux.h"
#include "RUzod/optim/CMuscleRecruitmentMinMaxAux_sparse.h"
#include "RUzod/optim/CMuscleRecruitmentPolynomial.h"
#include "RUzod/optim/CMuscleRecruitmentPolynomial_sparse.h"
#include "RUzod/optim/CMuscleSystemModel.h"

#include <cmath>
#include <string>

namespace {

// The smallest strength and factor the normalisation divides by.
constexpr double kEps = 1e-6;
// The min-max iteration's attempts and pivot tolerance.
constexpr int kMinMaxAttempts = 4;
constexpr double kMinMaxPivotTolerance = 1e-8;

using Vec = RecruitmentCriterionData::Vec;
using IntVec = RecruitmentCriterionData::IntVec;

// Copies into a single column of the solvers' matrix type. An empty input gives a column of 0
// rows, which is how a problem without upper bounds is passed on.
Vec ToVec(const std::vector<double>& values) {
    Vec vector(static_cast<int>(values.size()), 1);
    for (std::size_t i = 0; i < values.size(); ++i)
        vector.data[i] = values[i];
    return vector;
}

IntVec ToIntVec(const std::vector<int>& values) {
    IntVec vector(static_cast<int>(values.size()), 1);
    for (std::size_t i = 0; i < values.size(); ++i)
        vector.data[i] = values[i];
    return vector;
}

// A null pointer stands for a muscle without a value of its own and acts as factor 1. The pointer
// is read here, when the criterion is built, not when the member was looked up.
double Times(double value, const double* member) {
    return member != nullptr ? value * *member : value;
}

// Takes only the kind and weight, which are common to the muscles; the search names of the same
// folder are used separately by FindMuscleTermMembers.
RecruitmentTermSettings TermOf(const KivOprSetMuscleRecruitmentNormalization& folder) {
    return {folder.GetKind(), folder.GetWeight()};
}

const double* Find(KivObject& muscle, const std::string& name) {
    return FindRecruitmentValue(muscle, name.c_str());
}

} // namespace

// With these defaults both auxiliary terms vanish, since their weight 0 gives a scale of 0 / 1 =
// 0, while the bound terms have weight 1 and so divide the bounds by the normalisation factor
// alone.
RecruitmentSettings::RecruitmentSettings()
    : kind(MuscleRecruitmentKind::MR_Polynomial), primary{MuscleNormalizationKind::MR_CurrentStrength, 1.0},
      auxLinear{MuscleNormalizationKind::MR_CurrentStrength, 0.0},
      auxQuadratic{MuscleNormalizationKind::MR_CurrentStrength, 0.0},
      upperBoundVar{MuscleNormalizationKind::MR_CurrentStrength, 1.0},
      lowerBoundVar{MuscleNormalizationKind::MR_CurrentStrength, 1.0} {}

// Takes a snapshot of the folder: later changes to its members do not reach the returned settings,
// so it has to be called again to pick them up.
RecruitmentSettings RecruitmentSettings::From(const KivOprSetMuscleRecruitment& folder) {
    RecruitmentSettings settings;
    settings.kind = folder.GetKind();
    settings.power = folder.GetPower();
    settings.upperBoundOn = folder.IsUpperBoundOn();
    settings.upperBound = folder.GetUpperBound();
    settings.lowerBoundOn = folder.IsLowerBoundOn();
    settings.lowerBound = folder.GetLowerBound();
    settings.primary = TermOf(folder.GetPrimaryTerm());
    settings.auxLinear = TermOf(folder.GetAuxLinearTerm());
    settings.auxQuadratic = TermOf(folder.GetAuxQuadraticTerm());
    settings.upperBoundVar = TermOf(folder.GetUpperBoundVar());
    settings.lowerBoundVar = TermOf(folder.GetLowerBoundVar());
    settings.iterativeRefinementSteps = folder.GetIterativeRefinementSteps();
    // Selects the _sparse solver classes in MakeRecruitmentSolver; the multifrontal switch and the
    // refinement steps are passed to those classes only.
    settings.newSolvers = folder.IsNewRecruitmentSolversOn();
    settings.multifrontalCholesky = folder.IsMultifrontalCholeskyOn();
    return settings;
}

// Answers a pointer to the first number of the named member, or null when the object is no folder,
// the name is null or empty, the member is missing or no KivFloat, or it holds no numbers. Null is
// a normal answer that leaves the choice to the caller. Of a member with several numbers, only the
// first is used by the criterion.
const double* FindRecruitmentValue(KivObject& muscle, const char* name) {
    auto* folder = dynamic_cast<KivFolder*>(&muscle);
    if (folder == nullptr || name == nullptr || *name == '\0')
        return nullptr;
    // The cast turns both a failed lookup and a member of another type into null, so one test
    // covers the two cases.
    auto* value = dynamic_cast<KivFloat*>(folder->FindMemberByName(ACollectedStr::Collect(name)));
    if (value == nullptr)
        return nullptr;
    // Relies on the declaration order of EvalMoment: a moment after ForceVar is too late for the
    // recruitment to use. The test comes before the count, so a late member is refused even if it
    // is still empty, instead of silently passing as absent.
    if (value->GetMemberSpec().GetEvalMoment() > EvalMoment::ForceVar) {
        const KivErrorInObject_IncompleteCodedError message(
            value,
            "This variable has been selected for use in Muscle Recruitment, but it is evaluated too late for "
            "this "
            "type of usage.",
            AUsrIO::FatalError);
        message.Report(__FILE__, __LINE__);
        throw message;
    }
    if (value->Data().GetCount() < 1)
        return nullptr;
    return value->Data().DoubleElements();
}

// Looks up ten optional values per muscle, a factor and a weight for each of the five terms. Entry
// i belongs to muscles[i], and the pointers in that list must not be null. The results point into
// the muscles' members, so those must still exist when BuildRecruitmentCriterion reads them. A
// member evaluated too late makes the lookup throw, and no list is returned.
std::vector<MuscleTermMembers> FindMuscleTermMembers(const KivOprSetMuscleRecruitment& folder,
                                                     const std::vector<KivObject*>& muscles) {
    const auto& primary = folder.GetPrimaryTerm();
    const auto& linear = folder.GetAuxLinearTerm();
    const auto& quadratic = folder.GetAuxQuadraticTerm();
    const auto& upper = folder.GetUpperBoundVar();
    const auto& lower = folder.GetLowerBoundVar();
    std::vector<MuscleTermMembers> members(muscles.size());
    for (std::size_t i = 0; i < muscles.size(); ++i) {
        KivObject& muscle = *muscles[i];
        MuscleTermMembers& m = members[i];
        m.primaryFactor = Find(muscle, primary.GetNfactorSearchName());
        m.primaryWeight = Find(muscle, primary.GetWeightSearchName());
        m.auxLinearFactor = Find(muscle, linear.GetNfactorSearchName());
        m.auxLinearWeight = Find(muscle, linear.GetWeightSearchName());
        m.auxQuadraticFactor = Find(muscle, quadratic.GetNfactorSearchName());
        m.auxQuadraticWeight = Find(muscle, quadratic.GetWeightSearchName());
        m.upperBoundFactor = Find(muscle, upper.GetNfactorSearchName());
        m.upperBoundWeight = Find(muscle, upper.GetWeightSearchName());
        m.lowerBoundFactor = Find(muscle, lower.GetNfactorSearchName());
        m.lowerBoundWeight = Find(muscle, lower.GetWeightSearchName());
    }
    return members;
}

// The power applied to the primary normalisation factor. Only the polynomial kind reads
// settings.power; the quadratic kinds fix it at 2, and the linear and both min-max kinds use the
// factor as it is.
double CriterionExponent(const RecruitmentSettings& settings) {
    switch (settings.kind) {
    case MuscleRecruitmentKind::MR_Quadratic:
    case MuscleRecruitmentKind::MR_QuadraticAux:
        return 2.0;
    case MuscleRecruitmentKind::MR_Polynomial:
        return settings.power;
    default:
        return 1.0;
    }
}

// Fills three coefficient columns with one row per variable, and two bound lists that name their
// variable by index. Reactions keep coefficient 0 and so cost nothing in the criterion; they
// differ only in their bounds.
RecruitmentCriterionData BuildRecruitmentCriterion(const DArid::CMuscleSystemModel& record,
                                                   const RecruitmentSettings& settings,
                                                   const std::vector<MuscleTermMembers>& members) {
    const int n = record.nVariables;
    const double p = CriterionExponent(settings);
    // A lower bound that is switched off becomes 0 rather than no bound, so muscles still cannot
    // push.
    const double lower = settings.lowerBoundOn ? settings.lowerBound : 0.0;
    // The primary weight enters only through these ratios, leaving the primary term with
    // coefficient 1. With primary weight 2 and auxiliary weight 0.5 the scale is 0.25. It must
    // therefore not be 0.
    const double linearScale = settings.auxLinear.weight / settings.primary.weight;
    const double quadraticScale = settings.auxQuadratic.weight / settings.primary.weight;
    std::vector<double> weights(static_cast<std::size_t>(n), 0.0), linear(weights), quadratic(weights);
    std::vector<double> lowerValues, upperValues;
    std::vector<int> lowerIndices, upperIndices;
    const MuscleTermMembers none;
    // Counts muscles only, while j counts all variables. With the kinds reaction, muscle, muscle,
    // variable 1 takes entry 0 of the strengths and members, and variable 2 takes entry 1.
    int muscle = 0;
    for (int j = 0; j < n; ++j) {
        const int kind = record.variableKinds[static_cast<std::size_t>(j)];
        if (kind == DArid::kMuscle) {
            const MuscleTermMembers& own = static_cast<std::size_t>(muscle) < members.size()
                                               ? members[static_cast<std::size_t>(muscle)]
                                               : none;
            // A record without a strength array counts as strength 0; kEps is handed to the
            // normalisation below as its lower limit.
            const double strength = record.muscleStrengths ? record.muscleStrengths->data[muscle] : 0.0;
            const double nominal =
                record.muscleNominalStrengths ? record.muscleNominalStrengths->data[muscle] : 0.0;
            auto factor = [&](const RecruitmentTermSettings& term, const double* ownFactor) {
                return KivEnumMuscleRecruitmentNormalizationType::NormalizationFactor(
                    term.kind, strength, nominal, ownFactor, kEps);
            };
            const double nP = factor(settings.primary, own.primaryFactor);
            const double nL = factor(settings.auxLinear, own.auxLinearFactor);
            const double nQ = factor(settings.auxQuadratic, own.auxQuadraticFactor);
            const double nB = factor(settings.lowerBoundVar, own.lowerBoundFactor);
            const double nU = factor(settings.upperBoundVar, own.upperBoundFactor);
            const auto at = static_cast<std::size_t>(j);
            // The exponent applies to the factor but not to the muscle's own weight: a factor of
            // 0.1 with p = 3 and own weight 2 gives 0.001 * 2 = 0.002.
            weights[at] = Times(std::pow(nP, p), own.primaryWeight);
            linear[at] = Times(linearScale * nL, own.auxLinearWeight);
            // The factor is squared here whatever the kind of criterion, unlike the primary one:
            // scale 0.25 and factor 0.1 give 0.0025.
            quadratic[at] = Times(quadraticScale * nQ * nQ, own.auxQuadraticWeight);
            // A bound term of weight 0 would divide by 0: the activity keeps the lower bound 0
            // (never 0/0) and has no upper bound.
            const double lowerScale = Times(nB * settings.lowerBoundVar.weight, own.lowerBoundWeight);
            // Converts a bound on the normalised value into one on the variable itself: lower
            // bound 0.02 with a scale of 0.01 becomes 2. Each muscle gets an entry, even with the
            // bound switched off.
            lowerValues.push_back(lowerScale > 0.0 ? lower / lowerScale : 0.0);
            lowerIndices.push_back(j);
            const double upperScale = Times(nU * settings.upperBoundVar.weight, own.upperBoundWeight);
            // An upper bound of 1 with a scale of 0.002 becomes 500. Unlike the lower list, this
            // one skips muscles without a bound, so the position in the list is not the muscle
            // number; the index pushed with each value links them.
            if (settings.upperBoundOn && upperScale > 0.0) {
                upperValues.push_back(settings.upperBound / upperScale);
                upperIndices.push_back(j);
            }
            // Has to advance for each muscle variable, bounded or not, or the following muscles
            // would take their neighbour's strength and members.
            ++muscle;
        } else if (kind == DArid::kReactionNonNegative) {
            // One-sided reactions get a single bound at 0 on their closed side. Other reaction
            // kinds match no branch and stay unbounded in both directions.
            lowerValues.push_back(0.0);
            lowerIndices.push_back(j);
        } else if (kind == DArid::kReactionNonPositive) {
            upperValues.push_back(0.0);
            upperIndices.push_back(j);
        }
    }
    RecruitmentCriterionData data;
    data.weights = ToVec(weights);
    data.linear = ToVec(linear);
    data.quadratic = ToVec(quadratic);
    data.lowerBoundValues = ToVec(lowerValues);
    data.lowerBoundIndices = ToIntVec(lowerIndices);
    data.upperBoundValues = ToVec(upperValues);
    data.upperBoundIndices = ToIntVec(upperIndices);
    return data;
}

// Chooses the solver class by criterion kind, then dense or sparse by settings.newSolvers. Both
// variants receive the same coefficients and bounds, so a change to one call normally belongs in
// the other as well.
std::unique_ptr<DArid::CMuscleRecruitment> MakeRecruitmentSolver(const DArid::CMuscleSystemModel& record,
                                                                 const RecruitmentSettings& settings,
                                                                 const RecruitmentCriterionData& data) {
    const Vec& lv = data.lowerBoundValues;
    const IntVec& li = data.lowerBoundIndices;
    const Vec& uv = data.upperBoundValues;
    const IntVec& ui = data.upperBoundIndices;
    const bool sparse = settings.newSolvers;
    const bool mf = settings.multifrontalCholesky;
    const int steps = settings.iterativeRefinementSteps;
    const Vec zeros(data.weights.nRow, 1, 0.0);
    // The linear-quadratic solver with the given quadratic and linear parts.
    auto linearQuadratic = [&](const Vec& quadratic,
                               const Vec& linear) -> std::unique_ptr<DArid::CMuscleRecruitment> {
        if (sparse)
            return std::make_unique<DArid::CMuscleRecruitmentLinearQuadratic_sparse>(
                record, quadratic, linear, lv, li, uv, ui, kEps, mf, steps);
        return std::make_unique<DArid::CMuscleRecruitmentLinearQuadratic>(record, quadratic, linear, lv, li,
                                                                          uv, ui, kEps);
    };
    switch (settings.kind) {
    case MuscleRecruitmentKind::MR_MinMaxStrict:
        if (sparse)
            return std::make_unique<DArid::CMuscleRecruitmentIterativeMinMax_sparse>(
                record, data.weights, lv, li, uv, ui, kMinMaxAttempts, kMinMaxPivotTolerance, kEps, mf,
                steps);
        return std::make_unique<DArid::CMuscleRecruitmentIterativeMinMax>(
            record, data.weights, lv, li, uv, ui, kMinMaxAttempts, kMinMaxPivotTolerance, kEps);
    case MuscleRecruitmentKind::MR_MinMaxAux:
        if (sparse)
            return std::make_unique<DArid::CMuscleRecruitmentMinMaxAux_sparse>(
                record, data.weights, data.quadratic, data.linear, lv, li, uv, ui, kEps, mf, steps);
        return std::make_unique<DArid::CMuscleRecruitmentMinMaxAux>(record, data.weights, data.quadratic,
                                                                    data.linear, lv, li, uv, ui, kEps);
    case MuscleRecruitmentKind::MR_Linear:
        // The primary weights take the linear place here and the quadratic place in the next two
        // cases, with zeros filling the unused part. Auxiliary coefficients are dropped for the
        // kinds that do not pass them on: MR_QuadraticAux uses the linear one only, MR_MinMaxAux
        // uses both.
        return linearQuadratic(zeros, data.weights);
    case MuscleRecruitmentKind::MR_Quadratic:
        return linearQuadratic(data.weights, zeros);
    case MuscleRecruitmentKind::MR_QuadraticAux:
        return linearQuadratic(data.weights, data.linear);
    case MuscleRecruitmentKind::MR_Polynomial:
        // The weights already contain the factor raised to settings.power; the solver gets the
        // same power as an argument, so the two must come from the same settings.
        if (sparse)
            return std::make_unique<DArid::CMuscleRecruitmentPolynomial_sparse>(
                record, data.weights, lv, li, uv, ui, settings.power, kEps, mf, steps);
        return std::make_unique<DArid::CMuscleRecruitmentPolynomial>(record, data.weights, lv, li, uv, ui,
                                                                     settings.power, kEps);
    }
    // Reached only by a kind value that no case names. SolveMuscleRecruitment turns the null into
    // NoSolver, which is reported as a fatal error.
    return nullptr;
}

bool RecruitmentOutcome::IsOverloaded() const {
    return status == RecruitmentStatus::Solved && error == DArid::ERR_INFEASIBLE_UPPER_BOUNDS;
}

RecruitmentOutcome SolveMuscleRecruitment(const DArid::CMuscleSystemModel& record,
                                          const RecruitmentSettings& settings,
                                          const std::vector<MuscleTermMembers>& members) {
    RecruitmentOutcome outcome;
    // Tested before the count of unknowns, so a system with neither equations nor variables is a
    // normal, silent outcome. The solution stays empty in each of the early returns.
    if (record.nEquations == 0) {
        outcome.status = RecruitmentStatus::NoEquations;
        return outcome;
    }
    // Equal counts pass: 6 variables for 6 equations go to the solver, 5 are refused.
    if (record.nVariables < record.nEquations) {
        outcome.status = RecruitmentStatus::TooFewUnknowns;
        return outcome;
    }
    const RecruitmentCriterionData data = BuildRecruitmentCriterion(record, settings, members);
    std::unique_ptr<DArid::CMuscleRecruitment> solver = MakeRecruitmentSolver(record, settings, data);
    if (!solver) {
        outcome.status = RecruitmentStatus::NoSolver;
        return outcome;
    }
    outcome.error = solver->Solve();
    // Copied because the solver is destroyed on return. This happens whatever error Solve gave, so
    // a filled solution is no sign of success.
    outcome.solution.assign(solver->solution.data, solver->solution.data + solver->solution.nRow);
    return outcome;
}

// Separates outcomes that stop the run from those that let it continue: no equations, a solved
// step and a nearly optimal one return silently, an overload only warns, and the rest are reported
// and then thrown.
void ReportRecruitmentOutcome(const KivObject* operation, const RecruitmentOutcome& outcome) {
    switch (outcome.status) {
    case RecruitmentStatus::NoEquations:
        return;
    case RecruitmentStatus::TooFewUnknowns: {
        // No forces are found for the step: the run stops rather than recording zero muscle forces
        // as a valid step.
        const KivErrorInObject_IncompleteCodedError message(
            operation,
            "No solution found :  There are fewer unknown forces (muscles and reactions) than dynamic "
            "equations.",
            AUsrIO::FatalError);
        message.Report(__FILE__, __LINE__);
        throw message;
    }
    case RecruitmentStatus::NoSolver: {
        const KivErrorInObject_IncompleteCodedError message(
            operation, "No appropiate muscle recruitment solver was found. This is unexpected behaviour",
            AUsrIO::FatalError);
        message.Report(__FILE__, __LINE__);
        throw message;
    }
    case RecruitmentStatus::Solved:
        break;
    }
    // Tested ahead of the general error branch so that infeasible upper bounds lead to a warning
    // and the step goes on, instead of ending in the fatal message below.
    if (outcome.IsOverloaded()) {
        const AWarningMuscSystem_OverloadedMuscleConfiguration message(operation);
        message.Report(__FILE__, __LINE__);
    } else if (outcome.error.IsError() && !(outcome.error == RUzod::Opt::ERR_NEARLY_OPTIMAL)) {
        const AErrorMuscSystem_MuscleRecruitmentSolverMessage message(operation, outcome.error.what(),
                                                                      AUsrIO::FatalError);
        message.Report(__FILE__, __LINE__);
        throw message;
    }
}
