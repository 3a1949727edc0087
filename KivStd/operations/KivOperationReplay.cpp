/*
 * Walks through the rows its time study recorded and restores each into the model, with the scene
 * updated at the end of every step. The study's output folder and its abscissa supply the number
 * of rows, the current run number and the marks that tell which rows belong to that run. Execute
 * sets the study's counters, checks the row's mark, loads the row and, on request, evaluates and
 * records again. The first row that cannot be loaded stops the loop. The query methods answer 0,
 * false or null when there is no study.
 */
#include "KivStd/operations/KivOperationReplay.h"

#include "KivStd/operations/KivTimeStudy.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/AExpressionHandler.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"

#include <chrono>
#include <cstdint>
#include <iostream>

KivOperationReplay::KivOperationReplay(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOperation(owner, name, std::move(spec)),
      m_postProcessing(CreateMember<KivSwitchVar>(this, "PostProcessingOnOff", InitDemand::Optional,
                                                  EvalMoment::DesignVar)),
      m_postHandler(std::make_unique<AExpressionHandler>(EvalMoment::TimeVar, EvalMoment::RuntimeVar, this)) {
    GetAcceptedOwners().Add(KivTimeStudy::GetRuntimeClass(), true);
    // The cast is made only after the class test; with another owner or none, m_study stays null
    // and the methods below rely on that.
    if (owner != nullptr && owner->IsDerivedFrom(KivTimeStudy::GetRuntimeClass()))
        m_study = static_cast<KivTimeStudy*>(owner);
}

KivOperationReplay::~KivOperationReplay() = default;

KivOutputFolder* KivOperationReplay::GetOutput() const {
    return m_study != nullptr ? &m_study->GetOutputFolder() : nullptr;
}

KivAbscissaFolder* KivOperationReplay::GetAbscissa() const {
    return m_study != nullptr ? &m_study->GetOutputFolder().GetAbscissaFolder() : nullptr;
}

int KivOperationReplay::GetStepCount() {
    const KivAbscissaFolder* abscissa = GetAbscissa();
    if (abscissa == nullptr)
        return 0;
    const ADimensions* shape = abscissa->GetStateCountData().Data().GetDimensions();
    // Data without dimensions counts as no recorded states, so GetSize is not asked for a
    // dimension that does not exist.
    return shape->GetRank() > 0 ? shape->GetSize(0) : 0;
}

bool KivOperationReplay::HasStepData() {
    const KivAbscissaFolder* abscissa = GetAbscissa();
    return abscissa != nullptr && abscissa->GetCurrentRunNumber() > 0;
}

bool KivOperationReplay::IsStepAvailable(int i) {
    const KivOutputFolder* output = GetOutput();
    return output != nullptr && output->IsStateDataComplete(i);
}

bool KivOperationReplay::LoadStep(int i) {
    // Rows that are incomplete are refused before anything is copied, so the model keeps its
    // values.
    if (!IsStepAvailable(i))
        return false;
    return RestoreOutputRow(GetOutput(), i);
}

void KivOperationReplay::PrintSummary(std::ostream& out) {
    out << "Total replay time: "
        << "\n";
}

void KivOperationReplay::Execute(AWorkerControl* record) {
    BeginExecution(record, "Replay Operation");
    const bool postProcessing = m_postProcessing->IsOn();
    if (postProcessing) {
        // Cleared first, so that a repeated run does not start from the expressions gathered for
        // the last one.
        m_postHandler->Clear();
        m_postHandler->Collect();
    }
    const int n = GetStepCount();
    if (record != nullptr)
        record->SetStepCount(n);
    // A steady clock, so a change of the system time during the replay does not distort the
    // measured duration. Collecting the expressions above is not included.
    const auto start = std::chrono::steady_clock::now();
    KivAbscissaFolder* abscissa = GetAbscissa();
    int i = 0;
    bool stoppedEarly = false;
    for (; i < n; ++i) {
        BeginStep(record, nullptr);
        // n is 0 without a study, so inside the loop m_study and abscissa are not null. Counter
        // and state index are set before the current row is read.
        m_study->GetStepCounter().Data()[0] = i;
        m_study->SetStateIndex(0, i);
        const AIntData& counts = abscissa->GetStateCountData().Data();
        const int row = abscissa->GetCurrentRow();
        // The bound is tested first, as counts may be shorter than the row asks for. A row marked
        // 2 while the current run is 3 stems from an earlier run and is not loaded.
        const bool ready = row < counts.GetCount() && counts[row] == abscissa->GetCurrentRunNumber();
        const bool loaded = ready && LoadStep(i);
        if (postProcessing) {
            m_postHandler->Evaluate();
            m_study->EvaluateOutputs();
            m_study->RecordStep(true);
        }
        // Called before the test of loaded, so that a step that was begun is also ended when the
        // replay stops.
        EndStep(record, nullptr, true);
        if (!loaded) {
            stoppedEarly = true;
            break;
        }
    }
    // The break skips the increment, so i is still the failing step: with 5 states and the third
    // not ready, it is 2. An empty recording is reported as step 0.
    if (stoppedEarly || n < 1)
        AErrorInOperationReplay(this, n < 1 ? 0 : i).Report(__FILE__, __LINE__);
    EndExecution(record, "Replay Operation completed");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "Elapsed Time :" << seconds << "\n";
}
