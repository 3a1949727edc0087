#pragma once
// The interval of the worker's step hand-off for one test, restored after it: 0 hands every step
// and every stage of a load to the windows, and has the status line, the job list and the replay
// bar's slider follow every step, as a test that watches each of them needs.

#include "gui/kit/PacedRefresh.h"
#include "gui/kit/StepHandoff.h"

class StepIntervalForTest {
public:
    explicit StepIntervalForTest(double seconds)
        : m_was(WorkerStepHandoff().GetInterval()), m_paceWas(PacedRefresh::GetInterval()) {
        WorkerStepHandoff().SetInterval(seconds);
        if (seconds == 0.0)
            PacedRefresh::SetInterval(0.0);
    }
    ~StepIntervalForTest() {
        WorkerStepHandoff().SetInterval(m_was);
        PacedRefresh::SetInterval(m_paceWas);
    }
    StepIntervalForTest(const StepIntervalForTest&) = delete;
    StepIntervalForTest& operator=(const StepIntervalForTest&) = delete;

private:
    double m_was;
    double m_paceWas;
};
