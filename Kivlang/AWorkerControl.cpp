/*
 * Keeps the step, step text and state of one job and renders them as text. The step and its text
 * change together under one lock, while the step is also atomic, so it can be read without that
 * lock. Restart puts the progress back to before the first step, and SetStepText counts up from
 * there as the work reports.
 */
#include "Kivlang/AWorkerControl.h"

#include "core/Format.h"

#include <ostream>

using namespace WorkerProtocol;

AWorkerControl::AWorkerControl(AWorker* owner, JobKind kind, JobSelection selection, KivObject* object,
                               const ACollectedStr& name)
    : m_kind(kind), m_selection(selection), m_object(object), m_name(name), m_owner(owner) {}

ACollectedStr AWorkerControl::GetDescription() const {
    const char* kindName = KindName(m_kind);
    const char* stateName = StateName(GetState());
    const std::string name(m_name.GetView());
    const std::int32_t step = m_step.load();
    const std::int32_t count = m_stepCount.load();
    if (count == 0)
        return ACollectedStr::Collect(StringPrintf("%s (%i) : %s : %s", kindName, step, name.c_str(), stateName));
    // Steps count from 0, so with a count of 5 the last is 4: step 2 gives (2:4), step -1 gives
    // (0:4).
    return ACollectedStr::Collect(
        StringPrintf("%s (%i:%i) : %s : %s", kindName, step < 0 ? 0 : step, count - 1, name.c_str(), stateName));
}

void AWorkerControl::SetStep(std::int32_t step) {
    std::lock_guard text(m_stepTextLock);
    m_step.store(step);
    m_stepText.clear();
}

void AWorkerControl::SetStepText(std::string text) {
    std::lock_guard lock(m_stepTextLock);
    // Counting starts at -1, so the first text after a restart belongs to step 0.
    if (m_stepCounting == 1)
        ++m_step;
    m_stepText = std::move(text);
}

std::string AWorkerControl::GetStepText() const {
    std::lock_guard text(m_stepTextLock);
    return m_stepText;
}

std::ostream& AWorkerControl::WriteStepPath(std::ostream& out) const {
    // The recursion writes the outermost operation first and stops at an older job of another
    // kind.
    if (m_next != nullptr && m_next->GetKind() == KindOperation) {
        m_next->WriteStepPath(out);
        out << '.';
    }
    const std::int32_t step = m_step.load();
    return out << (step < 0 ? 0 : step);
}

void AWorkerControl::Restart() {
    SetState(StateInitial);
    m_macroLevel = 0;
    m_stepCounting = 1;
    m_flag = 1;
    m_stepCount.store(0);
    SetStep(-1);
}
