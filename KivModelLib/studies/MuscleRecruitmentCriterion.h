#pragma once
// The criterion of one muscle recruitment step: the settings of a criterion folder
// (KivOprSetMuscleRecruitment), together with per-muscle members that scale each term, turn the
// problem record of the step (DArid::CMuscleSystemModel) into weights, auxiliary coefficients
// and bound lists, pick the recruitment solver that the criterion type names (dense, or sparse
// when "NewRecruitmentSolversOnOff" is On) and solve. The record may be hand-built; nothing here
// needs a study.
//
//   const RecruitmentSettings settings = RecruitmentSettings::From(criterionFolder);
//   std::vector<MuscleTermMembers> members = FindMuscleTermMembers(criterionFolder, muscles);
//   record.BuildProblem();
//   RecruitmentOutcome outcome = SolveMuscleRecruitment(record, settings, members);
//   ReportRecruitmentOutcome(operation, outcome);  // warns of overload, stops on solver failure

#include "RUzod/linalg/MatrixFC.h"
#include "core/t_ErrVal.h"

#include <cstdint>
#include <memory>
#include <vector>

class KivObject;
class KivOprSetMuscleRecruitment;
enum class MuscleNormalizationKind : std::int32_t;
enum class MuscleRecruitmentKind : std::int32_t;
namespace DArid {
class CMuscleRecruitment;
class CMuscleSystemModel;
} // namespace DArid

// The settings of one term folder of the criterion.
struct RecruitmentTermSettings {
    MuscleNormalizationKind kind;
    double weight = 1.0;
};

// The values of a criterion folder that the recruitment reads.
struct RecruitmentSettings {
    MuscleRecruitmentKind kind;
    double power = 3.0;
    bool upperBoundOn = true;
    double upperBound = 1.0;
    bool lowerBoundOn = false;
    double lowerBound = 0.0;
    RecruitmentTermSettings primary, auxLinear, auxQuadratic, upperBoundVar, lowerBoundVar;
    int iterativeRefinementSteps = 1;
    bool newSolvers = true;
    bool multifrontalCholesky = false;

    // The defaults of a new criterion folder: the polynomial criterion of power 3 in activities.
    RecruitmentSettings();
    static RecruitmentSettings From(const KivOprSetMuscleRecruitment& folder);
};

// One muscle's own factors and weights of the terms (each null when the muscle has no such
// member): pointers at the first element of a member's data, valid while the model is loaded.
struct MuscleTermMembers {
    const double* primaryWeight = nullptr;
    const double* auxLinearFactor = nullptr;
    const double* auxLinearWeight = nullptr;
    const double* auxQuadraticFactor = nullptr;
    const double* auxQuadraticWeight = nullptr;
    const double* primaryFactor = nullptr;
    const double* upperBoundFactor = nullptr;
    const double* upperBoundWeight = nullptr;
    const double* lowerBoundFactor = nullptr;
    const double* lowerBoundWeight = nullptr;
};

// The member `name` of `muscle` as a recruitment value: null for an empty name, no such member
// or a member that is not a float value. A float member evaluated later than the forces stops the
// run with a fatal error naming the member.
const double* FindRecruitmentValue(KivObject& muscle, const char* name);

// The members that the search names of the folder's terms find in each muscle, in order.
std::vector<MuscleTermMembers> FindMuscleTermMembers(const KivOprSetMuscleRecruitment& folder,
                                                     const std::vector<KivObject*>& muscles);

// The criterion data of one step: one entry per recruited variable in the vectors (0 for
// reactions), the bound lists ascending by variable.
struct RecruitmentCriterionData {
    using Vec = RUzod::LinAlg::MatrixFC<double>;
    using IntVec = RUzod::LinAlg::MatrixFC<int>;
    Vec weights;
    Vec linear;
    Vec quadratic;
    Vec lowerBoundValues;
    IntVec lowerBoundIndices;
    Vec upperBoundValues;
    IntVec upperBoundIndices;
};

// The exponent of the criterion: 1 for the min-max and linear criteria, 2 for the quadratic
// ones, the power for the polynomial one.
double CriterionExponent(const RecruitmentSettings& settings);

// Weights, auxiliary coefficients and bounds for the record's variables. `members` has one entry
// per muscle of the record or is empty (no muscle has own members).
RecruitmentCriterionData BuildRecruitmentCriterion(const DArid::CMuscleSystemModel& record,
                                                   const RecruitmentSettings& settings,
                                                   const std::vector<MuscleTermMembers>& members);

// The recruitment solver of the settings' criterion type, built over the record and the data;
// null for a type no solver handles.
std::unique_ptr<DArid::CMuscleRecruitment> MakeRecruitmentSolver(const DArid::CMuscleSystemModel& record,
                                                                 const RecruitmentSettings& settings,
                                                                 const RecruitmentCriterionData& data);

enum class RecruitmentStatus {
    Solved,         // the solver ran; `error` holds its answer
    NoEquations,    // nothing to balance: the solution is empty
    TooFewUnknowns, // fewer recruited variables than equations: no solution
    NoSolver,       // the criterion type has no solver
};

struct RecruitmentOutcome {
    RecruitmentStatus status = RecruitmentStatus::Solved;
    t_ErrVal error; // the solver's answer
    // One value per recruited variable (muscle activities first); empty unless solved.
    std::vector<double> solution;
    // Whether the muscles' upper bounds could not be met and the solution disregards them.
    bool IsOverloaded() const;
};

// Solves the recruitment of the built record with the settings.
RecruitmentOutcome SolveMuscleRecruitment(const DArid::CMuscleSystemModel& record,
                                          const RecruitmentSettings& settings,
                                          const std::vector<MuscleTermMembers>& members);

// Reports the outcome for `operation`: the overload warning (logged, the run goes on), a solver
// failure, too few unknowns or a missing solver (thrown). Nothing for a success, also not for a
// nearly optimal solution.
void ReportRecruitmentOutcome(const KivObject* operation, const RecruitmentOutcome& outcome);
