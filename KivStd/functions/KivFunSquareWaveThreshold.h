#pragma once
// KivFunSquareWaveThreshold: a square wave whose transitions come from a measured data series: its
// components take one value of "OutputValues" while the data "Data" (sampled at "T") lie below
// "Threshold" and another while they lie at or above it. Every crossing of the threshold becomes
// a transition; "TType" says whether a rise (entry 0) and a fall (entry 1) complete their step at
// the crossing sample (TransitionEnd) or begin it there (TransitionStart). Two crossings closer
// than the step duration are both dropped.

#include "KivStd/functions/KivFunSquareWave.h"

class AValueDependencyCache;
class KivFloatVar;
class KivFunTransitionType;

class KivFunSquareWaveThreshold : public KivFunSquareWave {
    KIV_RUNTIME_CLASS(KivFunSquareWaveThreshold)
    KivFunSquareWaveThreshold(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivFunSquareWaveThreshold() override;

    // The evaluation of "Ts": detects the transitions again when they may be out of date and the
    // data they come from changed.
    virtual void UpdateTransitions();
    // Fills "Ts", "Values" and, when the model does not give it, "InitialValues" from the data.
    virtual void DetectTransitions();

    void ResetForMoment(EvalMoment moment) override;
    bool ReevaluationHook(EvalMoment moment) override;

private:
    KivFunTransitionType* m_tType; // "TType"
    KivFloatVar* m_threshold;      // "Threshold"
    KivVector* m_t;                // "T"
    KivVector* m_data;             // "Data"
    KivMatrix* m_outputValues;     // "OutputValues"

    std::vector<KivValue*> m_transitionSources;
    EvalMoment m_transitionMoment = EvalMoment::NotDefined;
    bool m_transitionsUpToDate = false;
    std::unique_ptr<AValueDependencyCache> m_transitionCache;
};
