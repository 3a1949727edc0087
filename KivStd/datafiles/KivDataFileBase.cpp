/*
 * Gives each file object a counter that depends on its file name, so that evaluating the counter
 * is the hook through which derived classes load their data.
 */
#include "KivStd/datafiles/KivDataFileBase.h"

#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivInt.h"

KivDataFileBase::KivDataFileBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)),
      m_updData(KivIntVar::CreateMember(this, "UpdData", InitDemand::Denied, EvalMoment::DesignVar,
                                        AccessLevel::System)),
      m_fileName(CreateMember<KivFileVar>(this, "FileName", InitDemand::Obligatory, EvalMoment::DesignVar)) {
    // The count starts at 0, which KivInputFile takes to mean that nothing is loaded yet.
    m_updData->Data()[0] = 0;
    m_updData->AddDependency(m_fileName);
    m_updData->SetEvaluationFunction(this, &KivDataFileBase::UpdateData);
}

void KivDataFileBase::UpdateData() {
    ++m_updData->Data()[0];
}
