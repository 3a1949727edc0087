#pragma once
// The interval of the worker's step hand-off for one test, restored after it: 0 hands every step
// and every stage of a load to the windows, as a test that watches each of them needs.

#include "gui/kit/StepHandoff.h"

class StepIntervalForTest {
public:
    explicit StepIntervalForTest(double seconds) : m_was(WorkerStepHandoff().GetInterval()) {
        WorkerStepHandoff().SetInterval(seconds);
    }
    ~StepIntervalForTest() { WorkerStepHandoff().SetInterval(m_was); }
    StepIntervalForTest(const StepIntervalForTest&) = delete;
    StepIntervalForTest& operator=(const StepIntervalForTest&) = delete;

private:
    double m_was;
};
