#pragma once
// KivOperationReplay: copies the data that its time study recorded back into the model, step by
// step, so that the model view and the values show each recorded state again. With
// "PostProcessingOnOff" On each step also evaluates the post-processing values (those of moments
// TimeVar to RuntimeVar declared in the operation) and the study's outputs, and records and files
// the step again. A replay operation must be a direct member of a time study.

#include "KivStd/operations/KivOperation.h"

#include <memory>

class AExpressionHandler;
class KivAbscissaFolder;
class KivOutputFolder;
class KivSwitchVar;
class KivTimeStudy;

class KivOperationReplay : public KivOperation {
    KIV_RUNTIME_CLASS(KivOperationReplay)
    KivOperationReplay(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivOperationReplay() override;

    // The owning time study; null when the owner is not one (the model load refuses that).
    KivTimeStudy* GetStudy() const { return m_study; }
    KivSwitchVar& GetPostProcessing() const { return *m_postProcessing; }

    // The study's recorded states: the first dimension of "StateCountData".
    int GetStepCount() override;
    // "StateCountCurrent" is above 0.
    bool HasStepData() override;
    // Row i was recorded in the current run.
    bool IsStepAvailable(int i) override;
    // Copies recorded row i back into the model; false when it is not available.
    bool LoadStep(int i) override;
    // "Total replay time: " and a line end.
    void PrintSummary(std::ostream& out) override;
    // "Replay Operation": one step per recorded state; a state whose data is not ready ends the
    // run with the fatal error "Replaying data failed in time step i. Data is not ready.".
    void Execute(AWorkerControl* record) override;

private:
    KivOutputFolder* GetOutput() const;
    KivAbscissaFolder* GetAbscissa() const;

    KivTimeStudy* m_study = nullptr;
    KivSwitchVar* m_postProcessing;
    std::unique_ptr<AExpressionHandler> m_postHandler;
};
