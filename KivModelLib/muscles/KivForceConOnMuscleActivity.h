#pragma once
// Constraints on muscle activities: rows over the activities of the muscles in "ForceArr" (the
// muscle members, or references to muscles, unless the model gives ForceArr), kept beside the
// force rows of KivForceConstraint, which an activity constraint has none of.
//
//   KivForceConOnMuscleActivity  the activity row store
//   KivMuscleActivityBound       LowerBound <= Σ a <= UpperBound, each bound switched on by its
//                                own switch (lower-bound row first)
//   KivMuscleActivityConstraint  nCon rows Coef·a + Const (= 0, <= 0 or >= 0 by CType):
//
//     KivMuscleActivityConstraint Equal = {
//       KivGeneralMuscle &A = Main.Flexor; KivGeneralMuscle &B = Main.Extensor;
//       nCon = 1; Coef = {{1.0, -1.0}}; Const = {0.0};
//     };

#include "KivModelLib/forces/KivForceConstraint.h"

class KivMatrix;
class KivMuscle;
class KivForceConstraintType;

class KivForceConOnMuscleActivity : public KivForceConstraint {
    KIV_RUNTIME_CLASS(KivForceConOnMuscleActivity)
    KivForceConOnMuscleActivity(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivForceConOnMuscleActivity() override;

    // --- The activity rows, as the recruitment reads them -------------------------------------------
    int GetActivityRowCount() const { return m_activityRowCount; }
    // The coefficient of ForceArr entry `column` in activity row `row`; 0.0 outside the rows.
    double ActivityCoefficient(int row, int column) const;
    // The right-hand side of activity row `row`; 0.0 outside the rows.
    double ActivityRhs(int row) const;

    // The muscle members in member order, each once, with component 0, unless the model gives
    // ForceArr (then nothing is filled, not even ForceIndexArr).
    void FillDefaultArrays() override;
    // No force rows; the entries checked as every constraint's; the activity rows sized to the
    // activity row count that the subclass set before calling this.
    void CountUpdate() override;

protected:
    void SetActivityRowCount(int count) { m_activityRowCount = count; }
    int GetPickedMuscleCount();
    RUzod::LinAlg::Vector<double>& ActivityCoefficients(int row);
    RUzod::LinAlg::Vector<double>& ActivityRhsVector();

private:
    // --- What the constraint is (members) ------------------------------------------------------------
    KivPick<KivMuscle, KivPickOnce_PickPolicy<KivMuscle>>* m_musclePick;

    // --- The activity rows (sized at configuration, refreshed at VelVar) ------------------------------
    int m_activityRowCount = 0;
    std::vector<RUzod::LinAlg::Vector<double>> m_activityRowCoefficients;
    std::unique_ptr<RUzod::LinAlg::Vector<double>> m_activityRowRhs;
};

class KivMuscleActivityBound : public KivForceConOnMuscleActivity {
    KIV_RUNTIME_CLASS(KivMuscleActivityBound)
    KivMuscleActivityBound(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivMuscleActivityBound() override;

    KivSwitchVar& GetLowerBoundOnOff() const { return *m_lowerOnOff; }
    KivVar& GetLowerBound() const { return *m_lower; }
    KivSwitchVar& GetUpperBoundOnOff() const { return *m_upperOnOff; }
    KivVar& GetUpperBound() const { return *m_upper; }

    int GetRowKind(int row) const override;
    // One activity row per bound switched on, the lower bound first.
    void CountUpdate() override;
    // At VelVar the right-hand sides follow the bounds.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

private:
    void RefreshRhs();

    KivSwitchVar* m_lowerOnOff;
    KivVar* m_lower;
    KivSwitchVar* m_upperOnOff;
    KivVar* m_upper;
};

class KivMuscleActivityConstraint : public KivForceConOnMuscleActivity {
    KIV_RUNTIME_CLASS(KivMuscleActivityConstraint)
    KivMuscleActivityConstraint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivMuscleActivityConstraint() override;

    KivForceConstraintType& GetCType() const { return *m_cType; }
    KivIntVar& GetNCon() const { return *m_nCon; }
    KivMatrix& GetCoef() const { return *m_coef; }
    KivVector& GetConst() const { return *m_const; }

    // 1 (inequality) for NonPositive and NonNegative, 2 (equation) for EqualToZero.
    int GetRowKind(int row) const override;
    // nCon checked; nCon activity rows of the kind CType gives.
    void CountUpdate() override;
    // At VelVar the shapes of Coef (nCon rows, one column per ForceArr entry) and Const (nCon
    // elements) are checked and the rows take them: Coef·a <= -Const or = -Const, and for
    // NonNegative -Coef·a <= Const.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

private:
    KivForceConstraintType* m_cType;
    KivIntVar* m_nCon;
    KivMatrix* m_coef;
    KivVector* m_const;

    // --- What the configuration derived from CType ---------------------------------------------------
    int m_rowKind = 0;
    bool m_negateRows = false;
};
