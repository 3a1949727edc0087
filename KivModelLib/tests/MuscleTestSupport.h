#pragma once
// A muscle for driving muscle and metabolic models directly in tests: it names a model object
// for messages, serves one muscle model, and reports the activity, F0 and Pm the test sets.

#include "KivModelLib/muscles/KivMuscleModel.h"

namespace muscletest {

class TestMuscle final : public KivModelledMuscle {
public:
    TestMuscle(KivObject& object, KivMuscleModel& model) : m_object(object), m_model(model) {}

    KivObject& GetMuscleObject() override { return m_object; }
    KivMuscleModel& GetMuscleModel() override { return m_model; }
    double GetActivity() override { return activity; }
    double GetNominalStrength() override { return nominalStrength; }
    double GetMusclePower() override { return musclePower; }

    double activity = 0.0;
    double nominalStrength = 0.0;
    double musclePower = 0.0;

private:
    KivObject& m_object;
    KivMuscleModel& m_model;
};

} // namespace muscletest
