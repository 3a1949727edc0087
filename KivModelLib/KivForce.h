#pragma once
// Forces of the modelling language. A force is a generalised force along the components of the
// kinematic measures it uses (it is a measure user): "Fin" is what it applies in the force stage
// of a step, "Fout" what it reports in the output stage, both of nDim elements. From "Fout" it
// derives the resultant force and moment on every frame of its Jacobians ("F" and "M" of
// "RefFrameOutput", one row of 3 per frame: Jᵀ·Fout) and its mechanical power (Fout · Vel).
//
//   KivForceBase      the base of every force; its drawing "viewForce" is hidden unless the
//                     default visibility (AllOnOff or KivForceOnOff) shows it and the force holds
//                     no drawing of its own
//   KivAppliedForce   a force whose output is its input: "Fout" is a copy of "Fin"
//   KivForce          "F", one element per component, applied as given:
//
//     KivForce Push = { KivKinLinear &Lin = Main.Lin; F = {0.0, -9.81, 0.0}; };

#include "KivModelLib/KivKinMeasureUsr.h"

class KivDrawForce;
class KivFloat;
class KivVector;

class KivForceBase : public KivKinMeasureUsr {
    KIV_RUNTIME_CLASS(KivForceBase)
    KivForceBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivForceBase() override;

    KivDrawForce& GetViewForce() const { return *m_viewForce; }
    KivVector& GetFin() const { return *m_fin; }
    KivVector& GetFout() const { return *m_fout; }
    KivFloat& GetFrameForces() const { return *m_frameF; }
    KivFloat& GetFrameMoments() const { return *m_frameM; }

    // Fills "F" and "M" of "RefFrameOutput" from "Fout" and the frame Jacobians: for frame j,
    // the sums over the components l of Fout[l] times the linear (F) and angular (M) parts of
    // row l of frame j. The evaluation of "F" (and, through it, of "M").
    virtual void FrameForces();
    // The power of the reported force: Fout · Vel of the components.
    virtual double MechanicalPower() const;
    double GetPmech() const override { return MechanicalPower(); }

    // At ForceVar "Fin" becomes 0 unless the model defines it, at OutputVar "Fout" becomes 0.
    void ResetForMoment(EvalMoment moment) override;

protected:
    // The measure user's configuration, then the default visibility and the sizes of "Fin",
    // "Fout", "F" and "M".
    void ConfigureHook() override;

private:
    KivDrawForce* m_viewForce;
    KivVector* m_fin;
    KivVector* m_fout;
    KivFloat* m_frameF;
    KivFloat* m_frameM;
};

class KivAppliedForce : public KivForceBase {
    KIV_RUNTIME_CLASS(KivAppliedForce)
    KivAppliedForce(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // Counts, then copies "Fin" into "Fout"; runs when "Fout" is evaluated.
    void CountOutputUpdate() override;
};

class KivForce : public KivAppliedForce {
    KIV_RUNTIME_CLASS(KivForce)
    KivForce(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivVector& GetF() const { return *m_f; }

    // "Fin" becomes a copy of "F".
    void UpdateForce() override;
    // Also, at VelVar, "F" becomes nDim zeros unless the model defines it.
    void ResetForMoment(EvalMoment moment) override;
    // At VelVar a model's "F" must have nDim elements.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

private:
    KivVector* m_f;
};
