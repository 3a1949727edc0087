#pragma once
// The criterion settings of the muscle recruitment.
//   KivOprSetMuscleRecruitment               the criterion folder ("Criterion" of the muscle
//                                            inverse dynamics): "Type" (MR_Polynomial), "Power"
//                                            (3), the upper bound (On, 1) and the lower bound
//                                            (Off, 0) of the muscle activities, the five term
//                                            folders, and the options of the sparse solvers
//                                            ("NewRecruitmentSolversOnOff" On, one refinement
//                                            step, multifrontal Cholesky Off)
//   KivOprSetMuscleRecruitmentNormalization  one term of the criterion: its normalisation
//                                            "Type" (MR_CurrentStrength), "Weight", "LowerLimit"
//                                            and the names of per-muscle members that scale the
//                                            term ("Nfactor_SearchName", "Weight_SearchName")
// Both are made by code only; their settings are checked when the moment Const is evaluated and
// a wrong one stops the load.
//
//   Criterion = { Type = MR_MinMaxAux; AuxLinearTerm = { Weight = 0.1; }; };

#include "KivModelLib/studies/KivOprSetMechSolver.h"

#include <string>

class KivEnumMuscleRecruitmentNormalizationType;
class KivEnumMuscleRecruitmentType;
class KivIntVar;
class KivStringVar;
class KivVar;
enum class MuscleNormalizationKind : std::int32_t;
enum class MuscleRecruitmentKind : std::int32_t;

class KivOprSetMuscleRecruitmentNormalization : public KivOprSetMechSolver {
    KIV_RUNTIME_CLASS(KivOprSetMuscleRecruitmentNormalization)
    KivOprSetMuscleRecruitmentNormalization(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivOprSetMuscleRecruitmentNormalization() override;

    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

    MuscleNormalizationKind GetKind() const;
    double GetWeight() const;
    double GetLowerLimit() const;
    std::string GetNfactorSearchName() const;
    std::string GetWeightSearchName() const;
    // The default weight that the owning criterion folder gives this term.
    void SetWeight(double weight);

    KivEnumMuscleRecruitmentNormalizationType& GetType() const { return *m_type; }
    KivVar& GetWeightMember() const { return *m_weight; }
    KivVar& GetLowerLimitMember() const { return *m_lowerLimit; }
    KivStringVar& GetNfactorSearchNameMember() const { return *m_nfactorSearchName; }
    KivStringVar& GetWeightSearchNameMember() const { return *m_weightSearchName; }

private:
    KivEnumMuscleRecruitmentNormalizationType* m_type;
    KivVar* m_weight;
    KivVar* m_lowerLimit;
    KivStringVar* m_nfactorSearchName;
    KivStringVar* m_weightSearchName;
};

class KivOprSetMuscleRecruitment : public KivOprSetMechSolver {
    KIV_RUNTIME_CLASS(KivOprSetMuscleRecruitment)
    KivOprSetMuscleRecruitment(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivOprSetMuscleRecruitment() override;

    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

    MuscleRecruitmentKind GetKind() const;
    double GetPower() const;
    bool IsUpperBoundOn() const;
    double GetUpperBound() const;
    bool IsLowerBoundOn() const;
    double GetLowerBound() const;
    int GetIterativeRefinementSteps() const;
    bool IsNewRecruitmentSolversOn() const;
    bool IsMultifrontalCholeskyOn() const;

    KivEnumMuscleRecruitmentType& GetType() const { return *m_type; }
    KivVar& GetPowerMember() const { return *m_power; }
    KivSwitchVar& GetUpperBoundOnOff() const { return *m_upperBoundOnOff; }
    KivVar& GetUpperBoundMember() const { return *m_upperBound; }
    KivSwitchVar& GetLowerBoundOnOff() const { return *m_lowerBoundOnOff; }
    KivVar& GetLowerBoundMember() const { return *m_lowerBound; }
    KivOprSetMuscleRecruitmentNormalization& GetPrimaryTerm() const { return *m_primaryTerm; }
    KivOprSetMuscleRecruitmentNormalization& GetAuxLinearTerm() const { return *m_auxLinearTerm; }
    KivOprSetMuscleRecruitmentNormalization& GetAuxQuadraticTerm() const { return *m_auxQuadraticTerm; }
    KivOprSetMuscleRecruitmentNormalization& GetUpperBoundVar() const { return *m_upperBoundVar; }
    KivOprSetMuscleRecruitmentNormalization& GetLowerBoundVar() const { return *m_lowerBoundVar; }
    KivIntVar& GetIterativeRefinementStepsMember() const { return *m_iterativeRefinementSteps; }
    KivSwitchVar& GetNewRecruitmentSolversOnOff() const { return *m_newRecruitmentSolvers; }
    KivSwitchVar& GetMultifrontalCholeskyOnOff() const { return *m_multifrontalCholesky; }

private:
    void CheckSettings() const;

    KivEnumMuscleRecruitmentType* m_type;
    KivVar* m_power;
    KivSwitchVar* m_upperBoundOnOff;
    KivVar* m_upperBound;
    KivSwitchVar* m_lowerBoundOnOff;
    KivVar* m_lowerBound;
    KivOprSetMuscleRecruitmentNormalization* m_primaryTerm;
    KivOprSetMuscleRecruitmentNormalization* m_auxLinearTerm;
    KivOprSetMuscleRecruitmentNormalization* m_auxQuadraticTerm;
    KivOprSetMuscleRecruitmentNormalization* m_upperBoundVar;
    KivOprSetMuscleRecruitmentNormalization* m_lowerBoundVar;
    KivIntVar* m_iterativeRefinementSteps;
    KivSwitchVar* m_newRecruitmentSolvers;
    KivSwitchVar* m_multifrontalCholesky;
};
