#pragma once
// A job of the worker: what the worker is doing for the user (a model load, an operation, a
// class operation), how the job came about, its state and its progress in steps. The worker
// keeps its jobs as a stack: the newest job is the head, the oldest (normally the load of the
// current model) the bottom. Running code reports its steps through the job it runs for.

#include "Kivlang/AWorkerCommandTable.h"
#include "core/ACollectedStr.h"

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>

class AWorker;
class KivObject;

namespace IKivano {

// A job as running code and the user interface see it.
class IWorkerControl {
public:
    // "<kind> (<step>:<last step>) : <name> : <state>", or "<kind> (<step>) : <name> : <state>"
    // while no step count is set.
    virtual ACollectedStr GetDescription() const = 0;
    // The next older job (null at the bottom) and the next newer one (null at the head).
    virtual IWorkerControl* GetNext() const = 0;
    virtual IWorkerControl* GetPrevious() const = 0;
    virtual KivObject* GetObject() const = 0;
    virtual std::int32_t GetFlag() const = 0;
    virtual std::int32_t GetStep() const = 0;
    // Sets the step and empties the step text.
    virtual void SetStep(std::int32_t step) = 0;
    virtual void ResetStep() = 0;
    // Advances the step when the job counts steps, then stores the text of the step.
    virtual void SetStepText(std::string text) = 0;
    // The step as a path through nested operations ("2.5"); a step before the first is 0.
    virtual std::ostream& WriteStepPath(std::ostream& out) const = 0;
    virtual void SetStepCount(std::int32_t count) = 0;
    virtual void ClearStepCount() = 0;
    virtual std::int32_t GetStepCount() const = 0;

protected:
    ~IWorkerControl() = default;
};

class I2WorkerControl : public IWorkerControl {
protected:
    ~I2WorkerControl() = default;
};

} // namespace IKivano

class AWorkerControl final : public IKivano::I2WorkerControl {
public:
    AWorkerControl(AWorker* owner, WorkerProtocol::JobKind kind, WorkerProtocol::JobSelection selection,
                   KivObject* object, const ACollectedStr& name);
    AWorkerControl(const AWorkerControl&) = delete;
    AWorkerControl& operator=(const AWorkerControl&) = delete;
    ~AWorkerControl() = default;

    ACollectedStr GetDescription() const override;
    AWorkerControl* GetNext() const override { return m_next; }
    AWorkerControl* GetPrevious() const override { return m_previous; }
    KivObject* GetObject() const override { return m_object; }
    std::int32_t GetFlag() const override { return m_flag; }
    // Step, step count and step text are written by the worker while other threads read them.
    std::int32_t GetStep() const override { return m_step.load(); }
    void SetStep(std::int32_t step) override;
    void ResetStep() override { SetStep(-1); }
    void SetStepText(std::string text) override;
    std::ostream& WriteStepPath(std::ostream& out) const override;
    void SetStepCount(std::int32_t count) override { m_stepCount.store(count); }
    void ClearStepCount() override { m_stepCount.store(0); }
    std::int32_t GetStepCount() const override { return m_stepCount.load(); }

    WorkerProtocol::JobKind GetKind() const { return m_kind; }
    // State and selection are read by the user interface's questions while the worker runs.
    WorkerProtocol::JobState GetState() const { return m_state.load(); }
    void SetState(WorkerProtocol::JobState state) { m_state.store(state); }
    WorkerProtocol::JobSelection GetSelection() const { return m_selection.load(); }
    void SetSelection(WorkerProtocol::JobSelection selection) { m_selection.store(selection); }
    const ACollectedStr& GetName() const { return m_name; }
    std::string GetStepText() const;
    std::int64_t GetMacroLevel() const { return m_macroLevel; }
    void SetMacroLevel(std::int64_t level) { m_macroLevel = level; }
    AWorker* GetOwner() const { return m_owner; }

    // A fresh start: state Initial, macro level 0, step counting on, step -1, no step count, no
    // step text; kind, selection, object, name and links stay.
    void Restart();

private:
    friend class AWorker; // keeps the links of its stack

    WorkerProtocol::JobKind m_kind;
    std::atomic<WorkerProtocol::JobState> m_state{WorkerProtocol::StateInitial};
    std::atomic<WorkerProtocol::JobSelection> m_selection;
    std::int64_t m_macroLevel = 0;
    KivObject* m_object;
    ACollectedStr m_name;
    std::int32_t m_stepCounting = 1;
    std::int32_t m_flag = 1;
    std::atomic<std::int32_t> m_step{-1};
    std::atomic<std::int32_t> m_stepCount{0};
    mutable std::mutex m_stepTextLock;
    std::string m_stepText;
    AWorker* m_owner;
    AWorkerControl* m_next = nullptr;
    AWorkerControl* m_previous = nullptr;
};

// A job as another thread reads it: copied under the worker's job lock while the job is on the
// stack, so that the copy stays whole when the job ends while it is read.
struct JobStatus {
    WorkerProtocol::JobKind kind = WorkerProtocol::KindNoOperation;
    WorkerProtocol::JobSelection selection = WorkerProtocol::SelectionCPPSelected;
    // The job's target, to compare only: it may be gone by the time the copy is read.
    const KivObject* object = nullptr;
    std::string objectName;     // the target's name; empty without one
    bool replaysOutput = false; // the target is an operation's replay (KivOperationReplay)
    std::int32_t step = -1;
    std::int32_t stepCount = 0;
    std::string stepText;
};
