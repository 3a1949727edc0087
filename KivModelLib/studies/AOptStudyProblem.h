#pragma once
// AOptStudyProblem: an optimisation study as the optimisers see it. The variables are the design
// values of the study's design variables (with their bounds); every evaluation writes them into
// the model, runs the study's analysis and reads the objective and the constraints back from the
// design measures: f[0] the objective, then the equality constraints, then the inequality
// constraints, a GreaterThanZero measure negated so that every inequality wants at most 0.
// Gradients are forward differences with one perturbation per variable.

#include "RUzod/optim/COptProb.h"

#include <vector>

class AWorkerControl;
class KivOperation;
class KivOptStudy;

class AOptStudyProblem : public RUzod::Opt::COptProb {
public:
    AOptStudyProblem(KivOptStudy& study, std::uint64_t nVar, std::uint64_t nEq, std::uint64_t nIneq);
    ~AOptStudyProblem() override;

    void SetVariables(const double* values) override;
    void SetVariable(std::uint64_t i, double value) override;
    // The analysis at the current design; false after a failed analysis.
    bool Evaluate() override;
    bool EvaluateGradients() override;

    // The running operation and its control record, under which the analyses run.
    void Attach(KivOperation* operation, AWorkerControl* record) {
        m_operation = operation;
        m_record = record;
    }
    std::vector<double>& GetPerturbations() { return m_perturbations; }

private:
    KivOptStudy& m_study;
    KivOperation* m_operation = nullptr;
    AWorkerControl* m_record = nullptr;
    std::vector<double> m_perturbations;
};
