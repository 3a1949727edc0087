#pragma once
// The muscle-recruitment problem of one time step of an inverse-dynamics analysis: the forces
// sought (muscle activities first, then reaction components), the equilibrium equations A·x = b,
// the muscles' strengths and the force constraints of the model (extra equality rows, inequality
// rows and linearised friction-like cones). The study fills it; the recruitment criteria
// (DArid::CMuscleRecruitment and its subclasses) read it.

#include "RUzod/linalg/CMechObject.h"
#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/linalg/MatrixFR.h"

#include <memory>
#include <vector>

namespace DArid {

// One linear force-constraint row: Σ coefficients[k]·x[indices[k]] (= or <=) rhs.
struct ForceConstraintRow {
    RUzod::LinAlg::MatrixFC<int> indices;         // k × 1
    RUzod::LinAlg::MatrixFC<double> coefficients; // k × 1, one per index
    double rhs = 0.0;
};

// A cone on a three-component force f = (x[indices[0]], x[indices[1]], x[indices[2]]): with
// u = axes·f + offset it states |(u1, u2)| <= u0, imposed as one half-plane
// cos a·u1 + sin a·u2 <= u0 per angle a.
struct ForceConstraintCone {
    RUzod::LinAlg::MatrixFC<int> indices;   // 3 × 1
    RUzod::LinAlg::MatrixFC<double> angles; // radians, one inequality row each
    RUzod::LinAlg::MatrixFC<double> axes;   // at least 3 × 3: row 0 the cone axis, rows 1, 2 the tangents
    RUzod::LinAlg::MatrixFC<double> offset; // 3 × 1
};

// Kinds of the variables (variableKinds).
enum VariableKind : int {
    kReactionNonPositive = -1,
    kReactionNonNegative = 1,
    kReactionFree = 2,
    kMuscle = 3,
};

class CMuscleSystemModel : public AMech::CMechObject {
public:
    // An empty record: counts 0, no matrices, no rows.
    CMuscleSystemModel();
    ~CMuscleSystemModel() override;
    CMuscleSystemModel(const CMuscleSystemModel&) = delete;
    CMuscleSystemModel& operator=(const CMuscleSystemModel&) = delete;

    // Fills the record for the current time step.
    virtual void BuildProblem() = 0;

    // --- The problem of the step ---
    int nVariables = 0; // forces sought: the muscles, then the reactions
    int nMuscles = 0;   // variables 0 .. nMuscles - 1
    int nEquations = 0;
    // One per variable: 3 muscle, 2 free reaction, 1 reaction >= 0, -1 reaction <= 0.
    std::vector<int> variableKinds;
    std::unique_ptr<RUzod::LinAlg::MatrixFR<double>> equilibriumMatrix;      // nEquations × nVariables
    std::unique_ptr<RUzod::LinAlg::MatrixFR<double>> equilibriumRhs;         // nEquations × 1
    std::unique_ptr<RUzod::LinAlg::MatrixFR<double>> muscleStrengths;        // nMuscles × 1
    std::unique_ptr<RUzod::LinAlg::MatrixFR<double>> muscleNominalStrengths; // nMuscles × 1
    // The force constraints of the model, sorted by row kind.
    std::vector<ForceConstraintRow> equalityRows;
    std::vector<ForceConstraintRow> inequalityRows;
    std::vector<ForceConstraintCone> cones;

    // Whether the record holds force constraints beyond the equilibrium (rows or cone angles).
    bool HasExtraConstraints() const;
};

} // namespace DArid
