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

#include "KivModelLib/KivMechOpr.h"

#include <vector>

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
    // as it is); false without a muscle study.
    bool PrepareInverseDynamics() override;
    // The recruitment of one time step; false without a muscle study.
    bool SolveInverseDynamics(bool forceDep) override;

    // Solves the built problem of a step with the recruitment criterion into `solution`
    // (nVariables values); answers the criterion's error value. The operation's own criterion is
    // the polynomial one of power 3 on the activities, bounded to [0, 1], reactions unweighted.
    virtual t_ErrVal Recruit(DArid::CMuscleSystemModelForKivanoStudy& model, std::vector<double>& solution);

private:
    bool m_noMusclesReported = false;
};
