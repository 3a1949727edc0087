#pragma once
// Muscle models: the constitutive law of one muscle. Given the muscle-tendon length Lmt and its
// rate LmtDot a model supplies the muscle's strength and the tendon force at zero activity with
// its gradient (Ft = Ft0 + Ft0Grad · activity); given the tendon force that the recruitment
// produced it supplies the internal state (fibre and tendon lengths, pennation, passive force,
// energies, corrected activity) and the metabolic state that the metabolic models read.
//
//   KivMuscleModel        constant strength F0 (a usable model of its own)
//   KivMuscleModelUsr1    strength S given by an expression (evaluated at VelVar)
//   KivMuscleModel2ELin   two elements: a linear tendon and a linear force-velocity law
//   KivMuscleModel3E      three elements (KivMuscleModel3E.h)
//
// The muscle drives its model once per stage of a step:
//
//   model.SetLengthAndVelocity(lmt, lmtDot, true);    // force stage: always UpdateStrength
//   ... strength, Ft0, Ft0Grad go to the recruitment ...
//   model.SetLengthAndVelocity(lmt, lmtDot, false);   // output stage: only when changed
//   model.SetForce(tendonForce);                      // UpdateState
//
// A model knows the muscle it serves through KivModelledMuscle, which the muscle implements and
// hands to AttachMuscle at its configuration; the metabolic models read the muscle through it
// too. The members are evaluated at DesignVar; the derived constants follow right after.

#include "KivModelLib/mechanics/KivMechObject.h"

#include <cstdint>

class KivCalibratedValueWriter;
class KivMuscleModel;
class KivVar;

// The muscle as its muscle and metabolic models see it.
class KivModelledMuscle {
public:
    virtual ~KivModelledMuscle() = default;
    // The muscle as a model object: messages about it name it.
    virtual KivObject& GetMuscleObject() = 0;
    // The model that serves the muscle.
    virtual KivMuscleModel& GetMuscleModel() = 0;
    // The muscle's activity and nominal strength (F0) of the current step.
    virtual double GetActivity() = 0;
    virtual double GetNominalStrength() = 0;
    // Pm, the power of the muscle's fibre unit in the current step.
    virtual double GetMusclePower() = 0;
};

// The process-wide muscle constants: the normalised maximal contraction velocity of slow fibres
// (K1), the extra normalised velocity of fast fibres (K2) and the fraction of fast fibres. They
// are the defaults of the three-element model and are used directly by the simpler models.
struct KivMuscleConstants {
    double k1;
    double k2;
    double fastFraction;
};
inline constexpr KivMuscleConstants kMuscleConstants{2.0, 8.0, 0.5};

// What the metabolic models read of the fibres after UpdateState.
struct KivMuscleMetabolicState {
    double f0 = 0.0;      // maximal isometric force
    double fIso = 0.0;    // isometric strength at the current fibre length
    double fIsoVel = 0.0; // strength at the current fibre length and velocity
    double lf = 0.0;      // fibre length
    double vf = 0.0;      // fibre velocity (positive when lengthening)
    double ff = 0.0;      // fibre force
};

class KivMuscleModel : public KivConstitutiveModel {
    KIV_RUNTIME_CLASS(KivMuscleModel)
    KivMuscleModel(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivMuscleModel() override;

    static KivMuscleModel* DynamicCast(KivObject* object);

    // --- The protocol the muscle drives ------------------------------------------------------------

    // Stores Lmt and LmtDot when they differ from the stored values (NaN counts as different)
    // and runs UpdateStrength when either changed or when `forced`.
    void SetLengthAndVelocity(double lmt, double lmtDot, bool forced);
    // Stores the tendon force and runs UpdateState.
    void SetForce(double tendonForce);
    // 0 for a force not above 0; force / strength otherwise; a NaN quotient gives 0 and, for a
    // force of at least 1e-6, the error "Bad muscle activity calculation: ..." on the model.
    double ComputeActivity(double force, double strength);

    // The muscle's configuration attaches it; a model that serves one muscle only refuses a
    // second one with a fatal error. Here any number of muscles is accepted.
    virtual void AttachMuscle(KivModelledMuscle& muscle);

    // Calibration: the fibre length goes into Lf0 (and Lfbar in the two- and three-element
    // models), the tendon length into Lt0 where the model has one, each through the calibration
    // study, which writes them as KivCalibratedValueWriter. ReservedHook runs after a muscle's
    // calibration.
    virtual void WriteCalibratedFiberLength(KivCalibratedValueWriter& calibration, double value);
    virtual void WriteCalibratedTendonLength(KivCalibratedValueWriter& calibration, double value);
    virtual void ReservedHook() {}
    // Strength, Ft0Grad and Ft0 from the stored Lmt and LmtDot.
    virtual void UpdateStrength();
    // The internal state for the stored tendon force.
    virtual void UpdateState();

    // --- What the model is (members and derived constants) -------------------------------------------

    KivVar& GetF0Member() const { return *m_f0; }
    KivVar& GetLf0Member() const { return *m_lf0; }
    KivVar& GetVol0Member() const { return *m_vol0; }
    double GetF0() const;
    // The fibre length from the fibre-length source (Lf0, or Lfbar where a model points it there).
    double GetLf0() const;
    double GetVol0() const;
    double GetFastFraction() const { return m_fastFraction; }
    double GetSlowMaxVelocity() const { return m_slowMaxVelocity; }
    double GetFastMaxVelocity() const { return m_fastMaxVelocity; }
    // The efficiencies a muscle without metabolic model divides Pm by.
    double GetConcentricEfficiency() const { return 0.25; }
    double GetEccentricEfficiency() const { return -1.25; }

    // --- What the last updates computed ---------------------------------------------------------------

    double GetStrength() const { return m_strength; }
    double GetFt0() const { return m_ft0; }
    double GetFt0Grad() const { return m_ft0Grad; }
    double GetLmt() const { return m_lmt; }
    double GetLmtDot() const { return m_lmtDot; }
    double GetTendonForce() const { return m_tendonForce; }
    double GetPennationAngle() const { return m_pennation; }
    double GetPassiveForce() const { return m_fp; }
    double GetLm() const { return m_lm; }
    double GetLmDot() const { return m_lmDot; }
    double GetLt() const { return m_lt; }
    double GetCorrectedActivity() const { return m_correctedActivity; }
    const KivMuscleMetabolicState& GetMetabolicState() const { return m_metab; }
    double GetEPOTt() const { return m_epotT; }
    double GetEPOTp() const { return m_epotP; }
    double GetEPOTmt() const { return m_epotMT; }
    // How often UpdateStrength ran since construction (diagnostics and tests).
    std::int64_t GetStrengthUpdateCount() const { return m_strengthUpdates; }

    // --- Configuration folder hooks ------------------------------------------------------------------

    // DesignVar: F0 refused when not finite and warned about when negative (once for each value),
    // then the derived constants after the members.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    // The hook of "UpdConfig": clears the process-wide deprecation flag (ClearDeprecationFlag)
    // and does not count.
    void CountUpdate() override;
    static void ClearDeprecationFlag();

protected:
    // The one process-wide flag telling that a deprecated member was reported since the last
    // evaluation of a muscle model's "UpdConfig": one deprecation warning per model load.
    static bool IsDeprecationReported();
    static void SetDeprecationReported();
    // The deprecation warning on `member` (an important warning).
    static void ReportDeprecated(const KivObject& member, const char* text);
    // The unsatisfied definition of `member` (AErrorInObject_DefineDemandUnsatisfied).
    static void ReportUndefined(const KivObject& member);
    // Picks the value of `current` or, when only `legacy` is defined in the model, of `legacy`,
    // with the deprecation rules of the two- and three-element models: "<legacy> is ignored,
    // <current> is used." when both are defined, else `generalText`; an undefined pair reports
    // `current` as unsatisfied when `required`. Answers the member that gives the value.
    static KivVar* ChooseMember(KivVar* current, KivVar* legacy, const char* ignoredText,
                                const char* generalText, bool required);

    void SetFiberLengthSource(KivVar* source) { m_fiberLengthSource = source; }
    void SetFastFraction(double value) { m_fastFraction = value; }
    void SetMaxVelocities(double slow, double fast) {
        m_slowMaxVelocity = slow;
        m_fastMaxVelocity = fast;
    }

    // --- The state of the current step (written by the updates) --------------------------------------
    double m_strength = 0.0;
    double m_ft0Grad = 0.0;
    double m_ft0 = 0.0;
    double m_pennation = 0.0;
    double m_fp = 0.0;
    double m_tendonForce = 0.0;
    double m_tendonForceCopy = 0.0;
    double m_lm = 0.0;
    double m_lmDot = 0.0;
    double m_lmt = 0.0;
    double m_lmtDot = 0.0;
    double m_lt = 0.0;
    double m_correctedActivity = 0.0;
    KivMuscleMetabolicState m_metab;
    double m_epotT = 0.0;
    double m_epotP = 0.0;
    double m_epotMT = 0.0;

private:
    // --- What the model is ----------------------------------------------------------------------------
    KivVar* m_f0;
    KivVar* m_lf0;
    KivVar* m_vol0;
    KivVar* m_fiberLengthSource;
    double m_slowMaxVelocity = 0.0;
    double m_fastMaxVelocity = 0.0;
    double m_fastFraction = 0.5;
    // The negative F0 last warned about (0: none): each design evaluation takes F0 again.
    double m_warnedF0 = 0.0;

    std::int64_t m_strengthUpdates = 0;
};

class KivMuscleModelUsr1 : public KivMuscleModel {
    KIV_RUNTIME_CLASS(KivMuscleModelUsr1)
    KivMuscleModelUsr1(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivVar& GetS() const { return *m_s; }
    // Strength = Ft0Grad = S, Ft0 = 0.
    void UpdateStrength() override;

private:
    KivVar* m_s;
};

class KivMuscleModel2ELin : public KivMuscleModel {
    KIV_RUNTIME_CLASS(KivMuscleModel2ELin)
    KivMuscleModel2ELin(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    void WriteCalibratedFiberLength(KivCalibratedValueWriter& calibration, double value) override;
    void WriteCalibratedTendonLength(KivCalibratedValueWriter& calibration, double value) override;
    void UpdateStrength() override;
    void UpdateState() override;

    // The cached constants of the last DesignVar evaluation.
    double GetLf() const { return m_lf; }
    double GetLt0() const { return m_lt0; }
    double GetEpsilon0() const { return m_eps0; }
    double GetV0() const { return m_v0; }
    double GetTendonStiffness() const { return m_kt; }

private:
    // --- Members -----------------------------------------------------------------------------------
    KivVar* m_lfbar;
    KivVar* m_lt0Member;
    KivVar* m_epsilon0;
    KivVar* m_epsilonbar;
    KivVar* m_v0Member;
    // --- Derived at DesignVar ----------------------------------------------------------------------
    double m_f0 = 0.0;
    double m_lf = 0.0;
    double m_lt0 = 0.0;
    double m_eps0 = 0.0;
    double m_v0 = 0.0;
    double m_kt = 0.0;
};
