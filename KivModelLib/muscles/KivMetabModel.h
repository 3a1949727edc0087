#pragma once
// Metabolic models: the metabolic power Pmet and the heat rates of one muscle from its
// mechanical state (Pm, activity, F0) and its muscle model's metabolic state.
//
//   KivMetabModelBase     abstract; two counted messages per analysis
//   KivMetabModelSimple   constant efficiencies EtaCon and EtaEcc
//   KivMetabModelB        basal, activation, maintenance and shortening-lengthening heat rates
//   KivMetabModelU        activation-maintenance and shortening-lengthening heat rates with a
//                         lower bound per mass
//
// One model may serve many muscles: it keeps no per-muscle state, only the message counters,
// which the study's reset at the start of an analysis sets back to 0.
//
//   KivMetabolicRates rates;
//   model.ComputeMetabolism(muscle, rates);   // muscle: a KivModelledMuscle
//   pmet = rates.metabolicPower;

#include "KivModelLib/mechanics/KivMechObject.h"

#include <cstdint>

class KivModelledMuscle;
class KivSwitchVar;
class KivVar;

// The results of ComputeMetabolism.
struct KivMetabolicRates {
    double metabolicPower = 0.0;
    double heatRate = 0.0;
    double basalHeatRate = 0.0;
    double activationHeatRate = 0.0;
    double maintenanceHeatRate = 0.0;
    double shorteningLengtheningHeatRate = 0.0;
};

class KivMetabModelBase : public KivConstitutiveModel {
    KIV_RUNTIME_CLASS(KivMetabModelBase)
    KivMetabModelBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivMetabModelBase() override;

    static KivMetabModelBase* DynamicCast(KivObject* object);

    // The rates of `muscle` in the current step; nothing here (all 0).
    virtual void ComputeMetabolism(KivModelledMuscle& muscle, KivMetabolicRates& rates);

    // The counted messages: the first of each kind per analysis is an error naming the muscle,
    // the second an important warning without a muscle, the rest are silent.
    void ReportZeroVolume(KivModelledMuscle& muscle, const char* text);
    void ReportFiberLengthIssue(KivModelledMuscle& muscle, const char* text);

    // Sets both message counters to 0 (and the stamps, as every mechanical object).
    void ClearUpdateStamps() override;

private:
    void ReportCounted(int& counter, KivModelledMuscle& muscle, const char* issue, const char* text);

    int m_zeroVolumeCount = 0;
    int m_fiberLengthCount = 0;
};

class KivMetabModelSimple : public KivMetabModelBase {
    KIV_RUNTIME_CLASS(KivMetabModelSimple)
    KivMetabModelSimple(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // Pmet = Pm / η with η = EtaEcc for Pm < 0, else EtaCon; heat rate Pmet − Pm; basal 0; the
    // other rates NaN.
    void ComputeMetabolism(KivModelledMuscle& muscle, KivMetabolicRates& rates) override;
    // Caches EtaCon and EtaEcc after counting.
    void CountDesignUpdate() override;

private:
    KivVar* m_etaCon;
    KivVar* m_etaEcc;
    double m_con = 0.25;
    double m_ecc = -1.2;
};

class KivMetabModelB : public KivMetabModelBase {
    KIV_RUNTIME_CLASS(KivMetabModelB)
    KivMetabModelB(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    void ComputeMetabolism(KivModelledMuscle& muscle, KivMetabolicRates& rates) override;
    // The maintenance factor g of the normalised fibre length L = Lf / Lf0 (not NaN).
    static double MaintenanceLengthFactor(double normalisedLength);

private:
    KivVar* m_basal;
    KivVar* m_slConIso;
    KivVar* m_slCon;
    KivVar* m_slEcc;
    KivVar* m_actPhi0;
    KivVar* m_actSlow;
    KivVar* m_actFast;
    KivVar* m_maintSlow;
    KivVar* m_maintFast;
    KivVar* m_density;
    KivSwitchVar* m_addEcc;
    KivVar* m_addEccCoef;
};

class KivMetabModelU : public KivMetabModelBase {
    KIV_RUNTIME_CLASS(KivMetabModelU)
    KivMetabModelU(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    void ComputeMetabolism(KivModelledMuscle& muscle, KivMetabolicRates& rates) override;

private:
    KivVar* m_amSlow;
    KivVar* m_amFast;
    KivVar* m_slEcc;
    KivVar* m_amAer;
    KivVar* m_heatMin;
    KivVar* m_density;
    KivSwitchVar* m_addEcc;
    KivVar* m_addEccCoef;
};
