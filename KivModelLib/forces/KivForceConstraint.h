#pragma once
// Force constraints: side conditions that a model adds to the muscle recruitment of a mechanical
// study. A constraint names the forces it acts on by force members (or references to forces) or
// directly by "ForceArr", and the component of each by "ForceIndexArr"; it keeps a set of rows
// ready for the study's recruitment problem:
//
//   kind 1  coefficients · x <= rhs
//   kind 2  coefficients · x  = rhs
//   kind 3  a cone y = A·x + b with sqrt(y1² + y2²) <= y0, imposed by the recruitment as one
//           inequality cos θ·y1 + sin θ·y2 <= y0 per angle θ of the row
//
// where x holds the constrained components: entry k is component ForceIndexArr[k] of force
// ForceArr[k] (for activity rows: the activity of muscle ForceArr[k]). Row counts and kinds are
// fixed when the constraint is configured; the right-hand sides and cone data follow their
// members at every VelVar evaluation.
//
//   KivForceConstraintType  EqualToZero, NonPositive or NonNegative (the "CType" of activity rows)
//   KivForceConstraint      the force and index arrays and the row store
//   KivForceConSimpleBound  LowerBound <= f <= UpperBound on one component, each bound switched
//                           on by its own switch (lower-bound row first):
//
//     KivForceConSimpleBound Push = {
//       KivReacForce &R = Main.Hinge.Constraints.Reaction; Findex = 1;
//       LowerBoundOnOff = On; LowerBound = 0.0;
//     };
//
//   KivForceConBasisCone    one cone on three components (of one to three forces)

#include "KivModelLib/mechanics/KivMechObject.h"
#include "Kivlang/KivEnum.h"

#include "RUzod/linalg/MatrixForward.h"

#include <memory>
#include <vector>

class KivForceBase;
class KivIntArray;
class KivIntVar;
class KivMat33;
class KivObjectPtrArray;
class KivSwitchVar;
class KivVar;
class KivVec3;
class KivVector;
template <typename T> class KivPickOnce_PickPolicy;

class KivForceConstraintType : public KivEnum {
    KIV_RUNTIME_CLASS(KivForceConstraintType)
    KivForceConstraintType(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                           const std::int32_t* sizes = nullptr);

    // The global constants EqualToZero, NonPositive and NonNegative, in that order; empty while
    // there is no global root.
    static const KivEnumStateTable& GetEnumStates();
};

class KivForceConstraint : public KivMechObject {
    KIV_RUNTIME_CLASS(KivForceConstraint)
    KivForceConstraint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivForceConstraint() override;

    KivObjectPtrArray& GetForceArr() const { return *m_forceArr; }
    KivIntArray& GetForceIndexArr() const { return *m_forceIndexArr; }
    // The force of entry i of ForceArr; null for none or outside the entries.
    KivForceBase* GetForce(int i) const;

    // --- The rows, as the recruitment reads them ---------------------------------------------------
    // The number of force rows; -1 until configured.
    int GetRowCount() const { return m_rowCount; }
    // The kind of row `row` (1 inequality, 2 equation, 3 cone; 0 none).
    virtual int GetRowKind(int row) const;
    // The coefficient of ForceArr entry `column` in force row `row`; 0.0 outside the rows and
    // the entries.
    double RowCoefficient(int row, int column) const;
    // The right-hand side of force row `row`; 0.0 outside the rows.
    double RowRhs(int row) const;
    // The cone matrix (n × n, row by row), offset and angles of force row `row`; none outside the
    // rows.
    const RUzod::LinAlg::MatrixFR<double>* RowAxes(int row) const;
    const RUzod::LinAlg::Vector<double>* RowOffsets(int row) const;
    const RUzod::LinAlg::Vector<double>* RowAngles(int row) const;

    // --- Operations of the load --------------------------------------------------------------------
    // Fills ForceArr and ForceIndexArr from the members where the model leaves them out; runs when
    // either is evaluated. Nothing here.
    virtual void FillDefaultArrays() {}
    // The dependency phase: without a ForceArr of the model's, ForceArr is evaluated after the
    // sizes of the force members; a ForceIndexArr without ForceArr stops the load.
    void CollectDependencies() override;
    // The configuration of the rows: the index check of every entry, then the row storage sized
    // to the row count that the subclass set (SetRowCount) before calling this.
    void CountUpdate() override;

protected:
    // The forces of ForceArr are configured before the constraint.
    void ConfigureHook() override;

    void SetRowCount(int count) { m_rowCount = count; }
    // The force members, each once, in member order.
    int GetPickedForceCount();
    KivForceBase* GetPickedForce(int i);
    // The number of ForceArr entries.
    int GetEntryCount() const;
    // The nDim of a force, evaluated first when the force's constants are not evaluated yet.
    static int ForceDim(KivForceBase& force);

    // Write access to the row store for the subclasses.
    RUzod::LinAlg::Vector<double>& RowCoefficients(int row);
    RUzod::LinAlg::Vector<double>& RowRhsVector();
    RUzod::LinAlg::MatrixFR<double>& RowAxesAt(int row);
    RUzod::LinAlg::Vector<double>& RowOffsetsAt(int row);
    RUzod::LinAlg::Vector<double>& RowAnglesAt(int row);

private:
    // --- What the constraint is (members) ------------------------------------------------------------
    KivObjectPtrArray* m_forceArr;
    KivIntArray* m_forceIndexArr;
    KivPick<KivForceBase, KivPickOnce_PickPolicy<KivForceBase>>* m_forcePick;

    // --- The rows (sized at configuration, refreshed at VelVar) --------------------------------------
    int m_rowCount = -1;
    std::vector<RUzod::LinAlg::Vector<double>> m_rowCoefficients;
    std::unique_ptr<RUzod::LinAlg::Vector<double>> m_rowRhs;
    std::vector<RUzod::LinAlg::MatrixFR<double>> m_rowAxes;
    std::vector<RUzod::LinAlg::Vector<double>> m_rowOffsets;
    std::vector<RUzod::LinAlg::Vector<double>> m_rowAngles;
};

class KivForceConSimpleBound : public KivForceConstraint {
    KIV_RUNTIME_CLASS(KivForceConSimpleBound)
    KivForceConSimpleBound(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivForceConSimpleBound() override;

    KivIntVar& GetFindex() const { return *m_findex; }
    KivSwitchVar& GetLowerBoundOnOff() const { return *m_lowerOnOff; }
    KivVar& GetLowerBound() const { return *m_lower; }
    KivSwitchVar& GetUpperBoundOnOff() const { return *m_upperOnOff; }
    KivVar& GetUpperBound() const { return *m_upper; }

    int GetRowKind(int row) const override;
    // The first force member and Findex.
    void FillDefaultArrays() override;
    // Findex checked; one row per bound switched on, the lower bound first (-1 and -LowerBound,
    // +1 and UpperBound).
    void CountUpdate() override;
    // At VelVar the right-hand sides follow the bounds.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

private:
    void RefreshRhs();

    KivIntVar* m_findex;
    KivSwitchVar* m_lowerOnOff;
    KivVar* m_lower;
    KivSwitchVar* m_upperOnOff;
    KivVar* m_upper;
};

class KivForceConBasisCone : public KivForceConstraint {
    KIV_RUNTIME_CLASS(KivForceConBasisCone)
    KivForceConBasisCone(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivForceConBasisCone() override;

    KivIntArray& GetFindex() const { return *m_findex; }
    KivVector& GetLinAngleStep() const { return *m_linAngleStep; }
    KivMat33& GetAmat() const { return *m_amat; }
    KivVec3& GetBvec() const { return *m_bvec; }

    int GetRowKind(int row) const override;
    // The force members in turn (one force fills all three entries) and the three Findex values.
    void FillDefaultArrays() override;
    // Findex checked; one cone row sized to the entries and the angles.
    void CountUpdate() override;
    // At VelVar the cone takes Amat, bvec and LinAngleStep.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

private:
    KivIntArray* m_findex;
    KivVector* m_linAngleStep;
    KivMat33* m_amat;
    KivVec3* m_bvec;
};
