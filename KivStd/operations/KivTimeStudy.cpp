/*
 * Adds the running time to a study and keeps what depends on it up to date. The constructor
 * creates "t" and "iStep" and hands "t" to the output folder as abscissa. ConfigureHook must have
 * collected the time values before SetTime can evaluate them. The step messages read both
 * variables at the moment a message is written, so they tell the current state.
 */
#include "KivStd/operations/KivTimeStudy.h"

#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/AExpressionHandler.h"
#include "Kivlang/ATexObjectBlocks.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "core/ATexTextObjectArray.h"
#include "core/Format.h"

#include <vector>

KivTimeStudy::KivTimeStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivStudy(owner, name, std::move(spec)),
      m_time(CreateMember<KivVar>(this, "t", InitDemand::Denied, EvalMoment::TimeVar)),
      m_step(CreateMember<KivIntVar>(this, "iStep", InitDemand::Denied, EvalMoment::TimeVar)),
      m_timeHandler(std::make_unique<AExpressionHandler>(EvalMoment::TimeVar, this)) {
    m_step->AddDependency(m_time);
    // The counter is looked up by name and may be absent or no value, so both are tested before
    // the cast.
    if (KivObject* counter = FindMemberByName(ACollectedStr::Collect("UpdOutput"));
        counter && counter->IsValue())
        static_cast<KivValue*>(counter)->AddDependency(m_time);
    KivOutputFolder& output = GetOutputFolder();
    output.GetAbscissaFolder().AddAbscissa(m_time, nullptr);
    output.SelectAbscissaOf(m_time);
}

KivTimeStudy::~KivTimeStudy() = default;

void KivTimeStudy::ConfigureHook() {
    CollectSetUpValuesWith({});
}

void KivTimeStudy::CollectSetUpValuesWith(std::initializer_list<AExpressionHandler*> also) {
    // The design values (the set-up of every study) and the time values lie in the same folder:
    // one walk of its tree collects both.
    std::vector<AExpressionHandler*> handlers{&GetDesignHandler(), m_timeHandler.get()};
    handlers.insert(handlers.end(), also.begin(), also.end());
    AExpressionHandler::CollectTogether(handlers);
}

bool KivTimeStudy::IsAbscissaSource(const KivObject* object) const {
    return object == m_time;
}

void KivTimeStudy::SetTime(double time) {
    // The time must be stored before the evaluation, whose expressions read it. The flag is set
    // before it too, so a message raised by the evaluation already names the new time.
    m_time->Data()[0] = time;
    m_stepMessages.timeSet = true;
    m_timeHandler->Evaluate();
}

void KivTimeStudy::EvaluateTimeValues() {
    m_timeHandler->Evaluate();
}

const AUsrIO::MessageContext* KivTimeStudy::BeginStepMessages() {
    m_stepMessages.timeSet = false;
    return &m_stepMessages;
}

void KivTimeStudy::StepMessages::AppendTo(ATex::TextObjectArray& text) const {
    if (!timeSet)
        return;
    text.AppendText("\n  In study ");
    text.AppendObject(ATex::CompleteNameOf(&m_study));
    // Ten significant digits tell the time points of a study apart without the last bits of
    // their sums (0.3 rather than 0.30000000000000004).
    text.AppendText(StringPrintf(" at step %d, t = %.10g", static_cast<int>(m_study.m_step->Data()[0]),
                                 m_study.m_time->Data()[0]));
}
