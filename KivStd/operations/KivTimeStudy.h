#pragma once
// KivTimeStudy: a study over time. It adds the study time "t" and the step counter "iStep" and
// makes the time the first abscissa of the recorded data: its output folder holds, from
// construction on, the abscissa output "t" in its "Abscissa" folder, selected. Whatever depends on
// "t" is recorded. The mechanical studies derive from it.

#include "KivStd/operations/KivStudy.h"
#include "core/MessageContext.h"

#include <initializer_list>

class KivFloatVar;
class KivIntVar;

class KivTimeStudy : public KivStudy {
    KIV_RUNTIME_CLASS(KivTimeStudy)
    KivTimeStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivTimeStudy() override;

    KivFloatVar& GetTime() const { return *m_time; }
    KivIntVar& GetStepCounter() const { return *m_step; }
    AExpressionHandler& GetTimeHandler() const { return *m_timeHandler; }

    // Collects the design values and the time values.
    void ConfigureHook() override;
    // True exactly for "t".
    bool IsAbscissaSource(const KivObject* object) const override;
    // Its states are steps in time.
    bool HasTimeDependence() const override { return true; }

    // "t" becomes `time`; then the time values are evaluated.
    virtual void SetTime(double time);
    virtual void EvaluateTimeValues();

    // What ConfigureHook does: collects the design values and the time values, and then, in the
    // same walk of the study's tree, the values of `also` (handlers of the study's folder), as
    // the collections of all of them one after the other would.
    void CollectSetUpValuesWith(std::initializer_list<AExpressionHandler*> also);

    // The study as the context of the messages raised while an operation runs its steps: made
    // current with an AUsrIO::MessageContextScope, it has each message end with the line
    //   In study 'Main.Study' at step 3, t = 0.3
    // (iStep and t), from the study's first SetTime after this call on; until then the step
    // counter may still hold an earlier run's, and nothing is told.
    const AUsrIO::MessageContext* BeginStepMessages();

private:
    // The step and time of the study, as messages tell them.
    class StepMessages : public AUsrIO::MessageContext {
    public:
        explicit StepMessages(const KivTimeStudy& study) : m_study(study) {}
        void AppendTo(ATex::TextObjectArray& text) const override;

        bool timeSet = false;

    private:
        const KivTimeStudy& m_study;
    };

    KivFloatVar* m_time;
    KivIntVar* m_step;
    std::unique_ptr<AExpressionHandler> m_timeHandler;
    StepMessages m_stepMessages{*this};
};
