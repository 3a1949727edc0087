#pragma once
// KivMechOprInvMuscleDynAnl: the inverse dynamics of a KivanoStudy. It runs like the plain
// inverse dynamics (the kinematics of every time step, force-dependent kinematics when switched
// on), but finds the forces of a step by muscle recruitment: the study's recruitment problem is
// built (DArid::CMuscleSystemModelForKivanoStudy), a recruitment criterion solves it, and the
// muscle forces, the largest activity and the reactions are handed back to the model.
//
// A step whose problem has fewer unknown forces than equilibrium equations stops the analysis;
// one whose reactions carry the whole load leaves the muscles unloaded. A solution that exceeds
// the activities' upper bounds is kept (the min-max solution without them) with the
// overloaded-configuration warning; any other failure of the solver stops the analysis.
//
// "Criterion" (KivOprSetMuscleRecruitment) chooses the recruitment criterion, its bounds and the
// normalisation of its terms; the search names of its terms find per-muscle factors and weights
// among each muscle's members before every run.

#include "KivModelLib/KivMechOpr.h"

#include <vector>

class KivOprSetMuscleRecruitment;
struct MuscleTermMembers;
namespace DArid {
class CMuscleSystemModelForKivanoStudy;
}

class KivMechOprInvMuscleDynAnl : public KivMechOprInvDynAnl {
    KIV_RUNTIME_CLASS(KivMechOprInvMuscleDynAnl)
    KivMechOprInvMuscleDynAnl(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivMechOprInvMuscleDynAnl() override;

    // The no-muscles notice may appear again.
    void PrepareRun() override;
    // Creates the study's equilibrium export file when it is missing (an existing file is left
    // as it is) and finds the muscles' own members of the criterion's terms; false without a
    // muscle study.
    bool PrepareInverseDynamics() override;
    // The recruitment of one time step; false without a muscle study.
    bool SolveInverseDynamics(bool forceDep) override;

    // Solves the built problem of a step with the recruitment criterion into `solution`
    // (nVariables values) with the criterion of "Criterion"; answers the criterion's error value.
    virtual t_ErrVal Recruit(DArid::CMuscleSystemModelForKivanoStudy& model, std::vector<double>& solution);

    KivOprSetMuscleRecruitment& GetCriterion() const { return *m_criterion; }

private:
    bool m_noMusclesReported = false;
    KivOprSetMuscleRecruitment* m_criterion;
    // One entry per muscle of the study's muscle list, found before each run.
    std::vector<MuscleTermMembers> m_muscleMembers;
};
