#pragma once
// The mechanical studies a model declares:
//
//   KivKinStudy     the study with the kinematic analyses InitialConditions (one step, run
//                   before Kinematics as its PreOperation) and Kinematics (every time step)
//   KivMechStudy    adds InverseDynamics (the kinematics, then the reactions from the equilibrium
//                   of the segments); Gravity must be given
//   KivMechStudy1   kept so that old models load: its operations do nothing
//
// KivMechStudyModelInfo writes the study's segments, joints, drivers, other constraints and
// reaction forces with their counts to the log.

#include "KivModelLib/studies/KivMechStudyBase.h"
#include "KivStd/operations/KivOperation.h"
#include "KivStd/values/MakeUniqueMemberName.h"

class KivMechOprDeprecated;
class KivMechOprInvDynAnl;
class KivMechOprKinAnl;

class KivKinStudy : public KivMechStudyBase {
    KIV_RUNTIME_CLASS(KivKinStudy)
    KivKinStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivKinStudy() override;

    KivMechOprKinAnl& GetInitialConditions() const { return *m_initialConditions; }
    KivMechOprKinAnl& GetKinematics() const { return *m_kinematics; }

    // The study's hook; then InitialConditions takes the solver of Kinematics unless the model
    // gives it its own.
    bool MomentHook(EvalMoment moment) override;

private:
    KivMechOprKinAnl* m_initialConditions;
    KivMechOprKinAnl* m_kinematics;
};

class KivMechStudyModelInfo : public KivOperation {
    KIV_RUNTIME_CLASS(KivMechStudyModelInfo)
    KivMechStudyModelInfo(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivMechStudyModelInfo() override;
    // "Model Information:", then one step per section.
    void Execute(AWorkerControl* record) override;
};

class KivMechStudy : public KivKinStudy {
    KIV_RUNTIME_CLASS(KivMechStudy)
    KivMechStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivMechStudy() override;

    KivMechOprInvDynAnl& GetInverseDynamics() const { return *m_inverseDynamics; }
    // At DesignVar the settings of the force-dependent kinematics are checked as well.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

private:
    KivMechOprInvDynAnl* m_inverseDynamics;
};

class KivMechStudy1 : public KivMechStudyBase {
    KIV_RUNTIME_CLASS(KivMechStudy1)
    KivMechStudy1(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivMechStudy1() override;
    // The deprecated members, then the class itself.
    void ReportDeprecatedMembers() override;
};
