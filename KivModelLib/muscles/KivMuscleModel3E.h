#pragma once
// KivMuscleModel3E: the three-element muscle model. A contractile element and a parallel
// elastic element act along pennated fibres of constant height h = sin(γ0) · Lf0, in series
// with an elastic tendon. Its strength depends on length and shortening velocity: each strength
// update solves the force equilibrium of fibres and tendon, cos(γ) · (Fa + Fpe) = Ft(Lt), for
// the tendon length at activity 0 and at activity 1 by a safeguarded Newton–bisection search;
// the state update inverts the tendon law at the recruited tendon force.
//
// One model serves exactly one muscle: AttachMuscle refuses a second one. The System value
// Compatibility.CompatibilityMode_Kivano5_3 = 1, read at DesignVar, selects the legacy
// pennation mode of the force-length factor and of the fibre force.
//
// The laws are static so that they can be checked on their own:
//
//   KivMuscleModel3E::Laws laws = model.GetLaws();
//   double ft = KivMuscleModel3E::TendonForceLaw(laws, lt);

#include "KivModelLib/muscles/KivMuscleModel.h"

class KivMuscleModel3E : public KivMuscleModel {
    KIV_RUNTIME_CLASS(KivMuscleModel3E)
    KivMuscleModel3E(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivMuscleModel3E() override;

    // The cached parameters of the laws (filled at DesignVar).
    struct Laws {
        bool legacy = false; // legacy pennation mode
        double f0 = 0.0;
        double lf0 = 0.0;
        double gamma0 = 0.0;
        double eps0 = 0.0;
        double lt0 = 0.0;
        double jt = 0.0;
        double jpe = 0.0;
        double k1 = 0.0;
        double k2 = 0.0;
        double peFactor = 0.0;
        double fcFast = 0.0;
        double ia = 1.0; // architecture index, fixed
    };

    // fL(Lf, Lf0, γ): 0 for Lf ≤ 0; exp(−u²) with the logarithmic u (normal mode) or the power
    // form (legacy mode, γ = 0 replaced by a quarter degree).
    static double ForceLengthFactor(const Laws& laws, double lf, double lf0, double gamma);
    // fV(v) for the fibre velocity v (negative when shortening), capped at 0.3 · V0.
    static double ForceVelocityFactor(const Laws& laws, double v);
    // Ft(Lt): a straight slack branch below Lt0, exponential up to Lt1 = (1 + ε0) · Lt0, the
    // straight continuation with the slope at Lt1 above.
    static double TendonForceLaw(const Laws& laws, double lt);
    // The tendon length at the tendon force (inverse of TendonForceLaw on F ≥ 0; Lt0 for F ≤ 0).
    static double TendonLengthAtForce(const Laws& laws, double force);
    // Fpe(Lf): 0 below Lf0, exponential above.
    static double PassiveFiberForce(const Laws& laws, double lf);
    // The integral from x0 of F0 · (exp(J · (x − x0) / (x1 − x0)) − 1) / (e^J − 1).
    static double SpringEnergy(double x, double x0, double x1, double f0, double j);

    // R(a, Lt) = cos(γ) · (Fa + Fpe) − Ft(Lt) at the stored Lmt and LmtDot; overwrites the
    // stored state (tendon force, Fpe and Fa clamped at 0, γ, fibre length, fibre velocity).
    double EquilibriumResidual(double activity, double lt);
    // The safeguarded Newton–bisection search for R(a, ·) = 0 in [lower, upper]; 0 after a
    // failure (reported once per analysis as a fatal error).
    double SolveTendonLength(double activity, double lower, double upper, double tolerance);
    // The state for the tendon force stored by SetForce.
    void EvaluateAtTendonForce();

    void AttachMuscle(KivModelledMuscle& muscle) override;
    KivModelledMuscle* GetMuscle() const { return m_muscle; }
    void WriteCalibratedFiberLength(KivCalibratedValueWriter& calibration, double value) override;
    void WriteCalibratedTendonLength(KivCalibratedValueWriter& calibration, double value) override;
    void UpdateStrength() override;
    void UpdateState() override;
    // Re-arms the two one-shot messages (stretch, convergence failure).
    void ClearUpdateStamps() override;
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

    const Laws& GetLaws() const { return m_laws; }
    double GetFiberLength() const { return m_lf; }
    double GetFiberVelocity() const { return m_fiberVelocity; }
    double GetActiveFiberForce() const { return m_fa; }
    double GetPassiveFiberForce() const { return m_fpe; }
    // The number of residual evaluations since construction (benchmarks and diagnostics).
    std::int64_t GetResidualCount() const { return m_residualCount; }

private:
    [[noreturn]] void ReportConvergenceFailure();
    bool ArmedFailure();

    // --- Members -----------------------------------------------------------------------------------
    KivVar* m_lt0;
    KivVar* m_gamma0;
    KivVar* m_epsilon0;
    KivVar* m_fcFast;
    KivVar* m_jt;
    KivVar* m_jpe;
    KivVar* m_k1;
    KivVar* m_k2;
    KivVar* m_peFactor;
    KivVar* m_lfbar;
    KivVar* m_gammabar;
    KivVar* m_epsilonbar;

    // --- Derived at DesignVar ----------------------------------------------------------------------
    Laws m_laws;
    double m_bracket0[2] = {0.0, 0.0};
    double m_bracket1[2] = {0.0, 0.0};

    // --- The state of the current step -------------------------------------------------------------
    double m_lf = 0.0; // fibre length along the fibres
    double m_fiberVelocity = 0.0;
    double m_fpe = 0.0; // passive fibre force along the fibres
    double m_fa = 0.0;  // active fibre force
    std::int64_t m_residualCount = 0;

    // --- One-shot messages, re-armed when an analysis starts ---------------------------------------
    bool m_stretchArmed = true;
    bool m_failureArmed = true;

    KivModelledMuscle* m_muscle = nullptr;
};
