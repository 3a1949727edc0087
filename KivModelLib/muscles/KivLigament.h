#pragma once
// Ligaments: passive applied forces along one one-dimensional kinematic measure (typically the
// length of a string). The force follows from the measure's position through a ligament model,
// before the muscle recruitment, so it enters the equilibrium as a given force:
//
//   KivLigament Lig = {
//     KivKinMeasureNorm Len = { KivKinLinear &Lin = Main.Lin; };
//     KivLigamentModelPol Model = { L0 = 0.1; eps1 = 0.05; F1 = 500; };
//   };
//
//   KivLigament          "Pos" is the measure's position at the last force stage; "Fin"[0] is
//                        minus the model's force
//   KivLigamentModel     the abstract law: the length in, the force out (0 in the base)
//   KivLigamentModelPol  a cubic from the slack length L0 to L1 = (1 + eps1)·L0, F1 at L1, with
//                        the relative stiffnesses a0 at L0 and a1 at L1, then (LinRegionOnOff On)
//                        the line through (L1, F1) of slope a1·F1/(L1 - L0); eps1 must be
//                        positive
//   KivLigamentViaPoint  its measure is its own polyline "Line" through the reference frames
//                        declared in it (at least two, in member order, a frame declared twice
//                        is a via point twice); KivViaPointLigament is the same class

#include "KivModelLib/forces/KivForce.h"

class KivKinPLine;
class KivSwitchVar;
class KivVar;

class KivLigamentModel : public KivConstitutiveModel {
    KIV_RUNTIME_CLASS(KivLigamentModel)
    using KivConstitutiveModel::KivConstitutiveModel;

    virtual void SetLength(double length) { m_length = length; }
    virtual double GetForce() { return 0.0; }
    virtual void LigamentHook() {}
    double GetLength() const { return m_length; }

protected:
    double m_length = 0.0;
};

class KivLigamentModelPol : public KivLigamentModel {
    KIV_RUNTIME_CLASS(KivLigamentModelPol)
    KivLigamentModelPol(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // At DesignVar the polynomial's coefficients; eps1 not above 0 is refused (a fatal range
    // error), since the law has no length range then.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    // The law at the stored length: 0 up to L0, the cubic up to L1, then the line (when on).
    double GetForce() override;

    // The slack length member, which the ligament calibration writes.
    KivVar& GetL0Member() const { return *m_l0Member; }
    double GetL1() const { return m_l1; }
    double GetK0() const { return m_k0; }
    double GetK1() const { return m_k1; }

private:
    KivVar* m_l0Member;
    KivVar* m_eps1Member;
    KivVar* m_f1Member;
    KivVar* m_a0Member;
    KivVar* m_a1Member;
    KivSwitchVar* m_linRegionMember;

    // --- Cached at DesignVar --------------------------------------------------------------------
    double m_f1 = 0.0, m_l0 = 0.0, m_l1 = 0.0, m_k0 = 0.0, m_k1 = 0.0;
    double m_c0 = 0.0, m_c1 = 0.0, m_c2 = 0.0, m_c3 = 0.0;
    int m_linRegion = 1;
};

class KivLigament : public KivAppliedForce {
    KIV_RUNTIME_CLASS(KivLigament)
    KivLigament(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The measure's position to the model, "Pos", the model's force stage, then "Fin"[0] = -F.
    void UpdateForce() override;

    KivVar& GetPosMember() const { return *m_ligPos; }
    KivLigamentModel* GetLigamentModel() const { return m_model; }

protected:
    // The force's configuration, then: a one-dimensional measure, exactly one ligament model used
    // (the first of several, with a warning), the models configured before the ligament.
    void ConfigureHook() override;

private:
    KivVar* m_ligPos;
    KivLigamentModel* m_model = nullptr;
};

class KivLigamentViaPoint : public KivLigament {
    KIV_RUNTIME_CLASS(KivLigamentViaPoint)
    KivLigamentViaPoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // One component: the length of "Line".
    void EvaluateKinMeasureArr() override;

    KivKinPLine& GetLine() const { return *m_line; }

private:
    KivKinPLine* m_line;
};

class KivViaPointLigament : public KivLigamentViaPoint {
    KIV_RUNTIME_CLASS(KivViaPointLigament)
    using KivLigamentViaPoint::KivLigamentViaPoint;
};
