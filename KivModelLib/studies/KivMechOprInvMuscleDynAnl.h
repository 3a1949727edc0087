#pragma once
// KivMechOprInvMuscleDynAnl: the inverse dynamics of a KivanoStudy. It runs like the plain
// inverse dynamics (the kinematics of every time step, force-dependent kinematics when switched
// on), but finds the forces of a step by muscle recruitment: the study's recruitment problem is
// built (DArid::CMuscleSystemModelForKivanoStudy), the criterion of its "Criterion" folder solves it, and the
// muscle forces, the largest activity and the reactions are handed back to the model.
//
// A step whose problem has fewer unknown forces than equilibrium equations stops the analysis;
// one whose reactions carry the whole load leaves the muscles unloaded. A solution that exceeds
// the activities' upper bounds is kept (the min-max solution without them) with the
// overloaded-configuration warning; any other failure of the solver stops the analysis, and so
// does a solution with an activity that is NaN or infinite.

#include "KivModelLib/studies/KivMechOpr.h"
#include "KivModelLib/studies/MuscleRecruitmentCriterion.h"

#include <vector>

class KivOprSetMuscleRecruitment;
class KivanoStudy;

class KivMechOprInvMuscleDynAnl : public KivMechOprInvDynAnl {
    KIV_RUNTIME_CLASS(KivMechOprInvMuscleDynAnl)
    KivMechOprInvMuscleDynAnl(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivMechOprInvMuscleDynAnl() override;

    // The no-muscles notice may appear again.
    void PrepareRun() override;
    // Creates the study's equilibrium export file when it is missing (an existing file is left
    // as it is); false without a muscle study.
    bool PrepareInverseDynamics() override;
    // The recruitment of one time step; false without a muscle study.
    bool SolveInverseDynamics(bool forceDep) override;

    KivOprSetMuscleRecruitment& GetCriterion() const { return *m_criterion; }

private:
    // Fails the step at the first active muscle whose activity in the solution is not finite.
    void CheckMuscleActivities(const KivanoStudy& study, const std::vector<double>& solution) const;

    KivOprSetMuscleRecruitment* m_criterion;
    // The members of the criterion's search names in each muscle of the study, in list order.
    std::vector<MuscleTermMembers> m_termMembers;
    std::vector<KivObject*> m_termMuscles;
    bool m_noMusclesReported = false;
};
