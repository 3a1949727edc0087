#pragma once
// The recruitment problem of one time step of a muscle study: the loaded muscles' activities and
// the constrained reaction components as variables, the study's equilibrium equations with the
// plain reactions eliminated, and the rows of the study's force constraints. After the solve it
// hands the muscle forces, the largest activity and every reaction component back to the study.
//
//   DArid::CMuscleSystemModelForKivanoStudy model(study, lowerLimit, false);
//   model.BuildProblem();              // then check model.BuildError()
//   ... solve a criterion on the record ...
//   model.StoreSolution(solution);     // or StoreSolution(nullptr): all zeros

#include "RUzod/optim/CMuscleSystemModel.h"
#include "core/t_ErrVal.h"

#include <vector>

class KivanoStudy;

namespace DArid {

class CMuscleSystemModelForKivanoStudy : public CMuscleSystemModel {
public:
    // `lowerLimit` is accepted and not used.
    CMuscleSystemModelForKivanoStudy(KivanoStudy& study, double lowerLimit, bool includeForceDependent);
    ~CMuscleSystemModelForKivanoStudy() override;

    // Fills the record for the current state of the study. A fault of a force constraint stops it
    // with a fatal message; a system with more equations than unknowns is left unreduced and
    // BuildError answers why.
    void BuildProblem() override;
    // Empty after a build that gave a problem the recruitment can solve.
    const t_ErrVal& BuildError() const { return m_buildError; }
    // `values` holds nVariables numbers in variable order; null stands for all zeros.
    void StoreSolution(const double* values);

    // The error value of a step with fewer unknowns than equilibrium equations.
    static const t_ErrVal& FewerUnknownsError();

    KivanoStudy& study;
    bool includeForceDependent;
    int nFullEquations = 0;
    std::vector<double> fullEquilibriumMatrix; // nFullEquations × nVariables, row-major, transformed
    std::vector<double> fullRhs;               // nFullEquations, transformed
    int nAllUnknowns = 0;
    int nEliminated = 0;
    std::vector<int> rowOrder, columnOrder;

private:
    void BuildConstraintRows();

    t_ErrVal m_buildError;
    // The variable of each reaction component of the study; -1 for components without one.
    std::vector<int> m_reactionVariables;
    int m_counts[6] = {};
};

} // namespace DArid
