/*
 * Gives a study its time variable and step counter, and recomputes what depends on time.
 * ConfigureHook collects the handler that SetTime and EvaluateTimeValues evaluate; SetTime stores
 * a new time first, while EvaluateTimeValues recomputes at the time already held.
 */
#include "KivStd/KivTimeStudy.h"

#include "KivStd/KivOutputFolder.h"
#include "Kivlang/AExpressionHandler.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"

KivTimeStudy::KivTimeStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivStudy(owner, name, std::move(spec)),
      m_time(CreateMember<KivVar>(this, "t", InitDemand::Denied, EvalMoment::TimeVar)),
      m_step(CreateMember<KivIntVar>(this, "iStep", InitDemand::Denied, EvalMoment::TimeVar)),
      m_timeHandler(std::make_unique<AExpressionHandler>(EvalMoment::TimeVar, this)) {
    m_step->AddDependency(m_time);
    // The static_cast does no check of its own, so IsValue guards it; without such a value no
    // dependency is added.
    if (KivObject* counter = FindMemberByName(ACollectedStr::Collect("UpdOutput"));
        counter && counter->IsValue())
        static_cast<KivValue*>(counter)->AddDependency(m_time);
    KivOutputFolder& output = GetOutputFolder();
    output.GetAbscissaFolder().AddAbscissa(m_time, nullptr);
    output.SelectAbscissaOf(m_time);
}

KivTimeStudy::~KivTimeStudy() = default;

void KivTimeStudy::ConfigureHook() {
    KivStudy::ConfigureHook();
    CollectHandler(*m_timeHandler);
}

bool KivTimeStudy::IsAbscissaSource(const KivObject* object) const {
    return object == m_time;
}

void KivTimeStudy::SetTime(double time) {
    // Stored before evaluating, or the handler would compute from the old time.
    m_time->Data()[0] = time;
    m_timeHandler->Evaluate();
}

void KivTimeStudy::EvaluateTimeValues() {
    m_timeHandler->Evaluate();
}
